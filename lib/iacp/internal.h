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
// Every wait on the peer is cut into slices of this length, the stop byte
// looked at between them, so that a stop ends it within a tenth of a second.
#define IACP_STOP_SLICE_MSEC 100
// True when the caller's stop byte holds 1.
bool iacpAborted(const IACP_HANDLE *iacp);
