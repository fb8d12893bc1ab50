// Helpers shared by the IACP sources; not part of the library's interface.
#pragma once

#include "iacp/iacp.h"

// Writes n bytes, every wait bounded by at_timeo ("write_to"). The caller
// holds the handle's mutex.
bool iacpWriteTo(IACP_HANDLE *iacp, const UINT8 *buf, UINT32 n);
// Reads n bytes, every wait bounded by at_timeo ("read_to"). Takes the
// mutex itself for the fields it updates. Bytes the socket holds beyond the
// n are kept in the handle for the next call.
bool iacpReadTo(IACP_HANDLE *iacp, UINT8 *buf, UINT32 n);
// Forgets the bytes read ahead: a new connection's stream begins.
void iacpDropReadAhead(IACP_HANDLE *iacp);
// Level of the send, receive and handshake failure lines.
int iacpFailLevel(const IACP_HANDLE *iacp);
// Requests the attribute buffer sizes on the socket, each only when not 0.
void iacpSetSocketBuffers(IACP_HANDLE *iacp);
// True when the caller's stop byte holds 1. Every wait on the peer and every
// pause looks at it between slices of UTIL_STOP_SLICE_MSEC.
bool iacpAborted(const IACP_HANDLE *iacp);
// iacpAborted for the sliced waits of the utilities (UTIL_STOP_FUNC).
bool iacpStopped(const void *iacp);
