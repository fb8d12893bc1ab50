// Fixed texts and the error levels that decide whether a connection
// attempt is retried.
#include "iacp/iacp.h"

#include <errno.h>
#include <stdio.h>

const IACP_ATTR IACP_DEFAULT_ATTR = {
    30000,              // at_timeo
    0,                  // at_sndbuf
    0,                  // at_rcvbuf
    IACP_ERR_NONFATAL,  // at_maxerr
    true,               // at_retry
    10000,              // at_wait
    NULL,               // no traffic dump
    0,                  // IACP handshake
    false,              // a refusal ends the attempts
};

const char *iacpAlertString(UINT32 code)
{
    static const char *texts[] = {
        "no error",
        "normal disconnect",
        "request complete",
        "I/O error",
        "server fault",
        "too many active connections",
        "frame signature failed to verify",
        "access to server refused",
        "client request refused",
        "shutdown in progress",
        "illegal frame received",
        "unexpected frame data",
    };
    // Shared by every caller, as the interface says.
    static char other[32];

    if (code < sizeof(texts) / sizeof(texts[0]))
        return texts[code];
    snprintf(other, sizeof(other), "alert code %lu", (unsigned long)code);
    return other;
}

int iacpErrorLevel(int error)
{
    switch (error) {
    case EINTR:
    case ENETDOWN:
    case ENETUNREACH:
    case ENETRESET:
    case ECONNRESET:
    case ETIMEDOUT:
    case ECONNREFUSED:
    case EHOSTDOWN:
    case EHOSTUNREACH:
        return IACP_ERR_TRANSIENT;
    default:
        return IACP_ERR_FATAL;
    }
}

const char *iacpMaxerrString(UINT32 level)
{
    switch (level) {
    case IACP_ERR_NONE:
        return "NONE";
    case IACP_ERR_TRANSIENT:
        return "TRANSIENT";
    case IACP_ERR_NONFATAL:
        return "NON-FATAL";
    case IACP_ERR_FATAL:
        return "FATAL";
    default:
        return "UNKNOWN?";
    }
}

const char *iacpPeerIdent(IACP_HANDLE *iacp)
{
    return iacp == NULL ? "NULL" : iacp->peer_ident;
}
