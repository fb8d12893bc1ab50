// The handshake: each side sends its process id, I/O time-out and socket
// buffer sizes; the client adopts the server's values.
#include "iacp/internal.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

// Parameter count and four parameters of type, length 4 and a UINT32.
#define HANDSHAKE_LEN (4 + 4 * 12)

// Exchanges one handshake frame in each direction. The client sends first and the server receives
// first, so the two sides do not both wait to read. Both run the same decoder, which stores what
// it read in the handle; the server therefore takes over the client's values before it answers,
// and its answer carries them back. A failed step ends the exchange with false and the reason in
// errno.
static bool sendHandshake(IACP_HANDLE *iacp, const char *fid)
{
    UINT8 buf[HANDSHAKE_LEN];
    UINT8 *p = buf;
    const UINT32 params[4][2] = {
        {IACP_PARAM_PID, (UINT32)getpid()},
        {IACP_PARAM_TIMEO, iacp->attr.at_timeo},
        {IACP_PARAM_SNDBUF, iacp->attr.at_sndbuf},
        {IACP_PARAM_RCVBUF, iacp->attr.at_rcvbuf},
    };
    p += utilPackUINT32(p, 4);
    for (int i = 0; i < 4; ++i) {
        p += utilPackUINT32(p, params[i][0]);
        p += utilPackUINT32(p, 4);
        p += utilPackUINT32(p, params[i][1]);
    }

    IACP_FRAME frame;
    memset(&frame, 0, sizeof(frame));
    frame.type = IACP_TYPE_HANDSHAKE;
    frame.len = (UINT32)(p - buf);
    frame.payload = buf;
    if (!iacpSendFrame(iacp, &frame)) {
        // Logging may change errno, and iacpConnect decides from it whether to try again.
        int error = errno;
        logioMsg(iacp->lp, iacpFailLevel(iacp), "%s: iacpSendFrame failed", fid);
        errno = error;
        return false;
    }
    return true;
}

// Always returns false, so that a check can log, set errno and leave in one statement.
static bool refuse(IACP_HANDLE *iacp, const char *fid, const char *what)
{
    logioMsg(iacp->lp, iacpFailLevel(iacp), "%s: protocol error (%s)", fid, what);
    errno = EPROTO;
    return false;
}

// Decodes the peer's handshake; nothing outside the received payload is read.
static bool decodeHandshake(IACP_HANDLE *iacp, const IACP_FRAME *frame, const char *fid)
{
    char what[96];
    if (frame->type != IACP_TYPE_HANDSHAKE)
        return refuse(iacp, fid, "not IACP_TYPE_HANDSHAKE");
    if (frame->len < 4)
        return refuse(iacp, fid, "handshake without parameter count");

    const UINT8 *p = frame->payload;
    const UINT8 *end = frame->payload + frame->len;
    UINT32 count;
    p += utilUnpackUINT32(p, &count);
    // A count of 0 passes: the loop is skipped and the handle keeps its values.
    if (count > IACP_MAX_HANDSHAKE_PARAMS) {
        snprintf(what, sizeof(what), "illegal handshake parameter count %lu", (unsigned long)count);
        return refuse(iacp, fid, what);
    }

    // Parameters are collected in copies that start from the handle's values. One that is absent
    // keeps its old value, the last of a repeated type wins, and a payload refused halfway leaves
    // the handle unchanged.
    UINT32 pid = iacp->peer_pid;
    IACP_ATTR attr = iacp->attr;
    for (UINT32 i = 0; i < count; ++i) {
        UINT32 type, len, value = 0;
        if (end - p < 8) {
            snprintf(what, sizeof(what), "handshake parameter %lu cut short", (unsigned long)i + 1);
            return refuse(iacp, fid, what);
        }
        p += utilUnpackUINT32(p, &type);
        p += utilUnpackUINT32(p, &len);
        bool known = type >= IACP_PARAM_PID && type <= IACP_PARAM_RCVBUF;
        // A known value is read as its first 4 bytes, so they too must lie
        // inside the payload.
        if ((UINT32)(end - p) < len || (known && end - p < 4)) {
            snprintf(what, sizeof(what), "handshake parameter %lu runs past the payload", (unsigned long)i + 1);
            return refuse(iacp, fid, what);
        }
        if (known)
            utilUnpackUINT32(p, &value);
        switch (type) {
        case IACP_PARAM_PID:
            pid = value;
            break;
        case IACP_PARAM_TIMEO:
            attr.at_timeo = value;
            break;
        case IACP_PARAM_SNDBUF:
            attr.at_sndbuf = value;
            break;
        case IACP_PARAM_RCVBUF:
            attr.at_rcvbuf = value;
            break;
        default:
            logioMsg(iacp->lp, LOG_WARNING, "%s: skip unknown handshake parameter: type %lu, len=%lu", iacp->peer_ident,
                     (unsigned long)type, (unsigned long)len);
            break;
        }
        // Steps by the declared length, not by the 4 bytes read: a known parameter of length 8
        // gives its first 4 bytes and the rest is skipped. The check above keeps p from passing
        // end.
        p += len;
    }

    // The queries read these fields under the same mutex. The copy brings at_dbgpath back
    // unchanged, so the handle still owns its path.
    pthread_mutex_lock(&iacp->mutex);
    iacp->peer_pid = pid;
    iacp->attr = attr;
    // The longest prefix, "pid4294967295@", takes 14 characters; with 1000 of the name and the
    // terminator that is 1015 of the 1024 bytes.
    snprintf(iacp->peer_ident, sizeof(iacp->peer_ident), "pid%lu@%.1000s", (unsigned long)pid,
             iacp->peer_name);
    pthread_mutex_unlock(&iacp->mutex);
    // Must follow the store, since it reads the sizes from the handle.
    iacpSetSocketBuffers(iacp);
    return true;
}

static bool recvHandshake(IACP_HANDLE *iacp, const char *fid)
{
    // Room for the count and five parameters of 12 bytes: 4 + 5 * 12 = 64.
    UINT8 buf[IACP_HANDSHAKE_BUFLEN];
    IACP_FRAME frame;
    memset(&frame, 0, sizeof(frame));
    if (!iacpRecvFrame(iacp, &frame, buf, sizeof(buf))) {
        int error = errno;
        logioMsg(iacp->lp, iacpFailLevel(iacp), "%s: iacpRecvFrame failed", fid);
        errno = error;
        return false;
    }
    return decodeHandshake(iacp, &frame, fid);
}

bool iacpClientHandshake(IACP_HANDLE *iacp)
{
    static const char *fid = "iacpClientHandshake";

    if (iacp == NULL) {
        errno = EINVAL;
        return false;
    }
    if (iacp->attr.at_nrts == 1) {
        errno = ENOTSUP;
        return false;
    }
    // A reconnect reuses the handle, and bytes left from the old connection would be taken for the
    // start of the peer's answer.
    iacpDropReadAhead(iacp);
    return sendHandshake(iacp, fid) && recvHandshake(iacp, fid);
}

bool iacpServerHandshake(IACP_HANDLE *iacp)
{
    static const char *fid = "iacpServerHandshake";

    if (iacp == NULL) {
        errno = EINVAL;
        return false;
    }
    iacpDropReadAhead(iacp);
    return recvHandshake(iacp, fid) && sendHandshake(iacp, fid);
}

bool iacpNrtsClientHandshake(IACP_HANDLE *iacp)
{
    errno = iacp == NULL ? EINVAL : ENOTSUP;
    return false;
}

bool iacpNrtsServerHandshake(IACP_HANDLE *iacp)
{
    errno = iacp == NULL ? EINVAL : ENOTSUP;
    return false;
}
