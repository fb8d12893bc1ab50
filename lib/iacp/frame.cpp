// Sending and receiving one frame: "IACP", sequence number, type, payload
// length, payload, signature id, signature length, signature bytes.
#include "iacp/internal.h"

#include <errno.h>
#include <string.h>

// Clears whatever signature the caller set, so iacpSendFrame writes a signature preamble of two
// zeros and no signature bytes after it.
bool iacpSignFrame(IACP_HANDLE *iacp, IACP_FRAME *frame)
{
    (void)iacp;
    if (frame != NULL) {
        frame->sigid = 0;
        frame->siglen = 0;
    }
    return true;
}

// No signature scheme is known here, so only a frame without signature
// bytes counts as verified; signed frames are accepted but never claimed
// authentic.
bool iacpVerifyFrame(IACP_FRAME *frame)
{
    if (frame == NULL)
        return true;
    frame->verified = frame->siglen == 0;
    return true;
}

bool iacpSignatureOK(const IACP_FRAME *frame)
{
    if (frame == NULL)
        return false;
    // An unsigned frame passes without a look at verified. A signed one depends on that flag,
    // which iacpVerifyFrame leaves false, so it does not pass after a normal receive.
    return frame->siglen == 0 ? true : frame->verified;
}

bool iacpAuthInit(void)
{
    return true;
}

// Must be called with the mutex held, and releases it for the caller. The errno of the write is
// saved first because logging and unlocking may change it.
static bool sendFailed(IACP_HANDLE *iacp, const char *part, UINT32 size)
{
    int error = errno;
    logioMsg(iacp->lp, iacpFailLevel(iacp), "%s: %s: error sending %ld byte %s: %s", iacp->peer_ident,
             "iacpSendFrame", (long)size, part, strerror(error));
    // Part of the frame may already be on the wire, and the peer could not tell where a next one
    // starts, so all later sends are refused.
    iacp->disabled = true;
    pthread_mutex_unlock(&iacp->mutex);
    errno = error;
    return false;
}

bool iacpSendFrame(IACP_HANDLE *iacp, IACP_FRAME *frame)
{
    if (iacp == NULL || frame == NULL) {
        errno = EINVAL;
        return false;
    }

    // Held across all four writes: parts of frames from two threads cannot mix, and sequence
    // numbers go out in the order they were given.
    pthread_mutex_lock(&iacp->mutex);
    if (iacp->disabled) {
        pthread_mutex_unlock(&iacp->mutex);
        return false;
    }
    frame->seqno = iacp->seqno++;
    iacpSignFrame(iacp, frame);

    // The tag lies at offset 0, the sequence number at 4, the type at 8 and the length at 12;
    // iacpRecvFrame reads the same offsets, so both must change together.
    UINT8 preamble[IACP_PREAMBLE_LEN];
    UINT8 *p = preamble;
    p += utilPackBytes(p, (const UINT8 *)IACP_TAG, 4);
    p += utilPackUINT32(p, frame->seqno);
    p += utilPackUINT32(p, frame->type);
    utilPackUINT32(p, frame->len);
    iacpDumpDataPreamble(iacp, frame, "SEND preamble", preamble, IACP_PREAMBLE_LEN);
    if (!iacpWriteTo(iacp, preamble, IACP_PREAMBLE_LEN))
        return sendFailed(iacp, "message preamble", IACP_PREAMBLE_LEN);

    iacpDumpDataPayload(iacp, frame, "SEND payload");
    // An empty message comes here with a null payload and length 0, so a write of no bytes has to
    // succeed or the link would be disabled.
    if (!iacpWriteTo(iacp, frame->payload, frame->len))
        return sendFailed(iacp, "message", frame->len);

    UINT8 sigpre[IACP_SIG_PREAMBLE_LEN];
    utilPackUINT32(sigpre, frame->sigid);
    utilPackUINT32(sigpre + 4, frame->siglen);
    iacpDumpSignaturePreamble(iacp, frame, "SEND signature preamble", sigpre, IACP_SIG_PREAMBLE_LEN);
    if (!iacpWriteTo(iacp, sigpre, IACP_SIG_PREAMBLE_LEN))
        return sendFailed(iacp, "signature preamble", IACP_SIG_PREAMBLE_LEN);
    if (!iacpWriteTo(iacp, frame->sig, frame->siglen))
        return sendFailed(iacp, "signature", frame->siglen);

    // Counted only after the last part is written, and still under the lock.
    iacpUpdateFrameStats(&iacp->send_stats, frame->len, true);
    pthread_mutex_unlock(&iacp->mutex);
    return true;
}

static bool recvFailed(IACP_HANDLE *iacp, const char *part)
{
    int error = errno;
    // A read ended by the caller's stop is no failure of the link: nothing
    // to say that would read as an error.
    if (error != ECANCELED)
        logioMsg(iacp->lp, LOG_INFO, "%s: ERROR: read_to (%s): %s", "iacpRecvFrame", part, strerror(error));
    errno = error;
    return false;
}

static bool tooBig(IACP_HANDLE *iacp, bool signature, UINT32 len, UINT32 limit)
{
    // The receive path does not hold the mutex here, so it is taken just for the two status
    // fields. The oversized block stays unread in the stream, so the next read would not start at
    // a frame; hence the fatal status.
    pthread_mutex_lock(&iacp->mutex);
    iacp->recv_error = EBADMSG;
    iacp->recv_status = IACP_ERR_FATAL;
    pthread_mutex_unlock(&iacp->mutex);
    if (signature) {
        logioMsg(iacp->lp, LOG_INFO, "%s: %s: signature block too big (len=%lu, IACP_MAXSIGLEN=%lu)!",
                 iacp->peer_ident, "iacpRecvFrame", (unsigned long)len, (unsigned long)limit);
    } else {
        logioMsg(iacp->lp, LOG_INFO, "%s: %s: payload too big (len=%lu, buflen=%lu)!", iacp->peer_ident,
                 "iacpRecvFrame", (unsigned long)len, (unsigned long)limit);
    }
    errno = EBADMSG;
    return false;
}

// On success frame->payload points into buf, so the frame's data lasts only until the caller
// reuses that buffer. On failure errno tells the reason, for example EPROTO for a missing tag or
// EBADMSG for a block that is too big.
bool iacpRecvFrame(IACP_HANDLE *iacp, IACP_FRAME *frame, UINT8 *buf, UINT32 buflen)
{
    if (iacp == NULL || frame == NULL) {
        errno = EINVAL;
        return false;
    }
    // Cleared first so that a failed preamble read leaves no header values of an earlier frame
    // behind.
    frame->seqno = 0;
    frame->type = 0;
    frame->len = 0;

    UINT8 preamble[IACP_PREAMBLE_LEN];
    if (!iacpReadTo(iacp, preamble, IACP_PREAMBLE_LEN)) {
        // A timeout or a reset while waiting for a frame is passed on without a log line. The same
        // errors later, in the middle of a frame, go through recvFailed and are logged.
        if (errno == ETIMEDOUT || errno == ECONNRESET)
            return false;
        return recvFailed(iacp, "data preamble");
    }
    // No search for a later tag: a stream that lost its framing is dead.
    if (memcmp(preamble, IACP_TAG, 4) != 0) {
        logioMsg(iacp->lp, LOG_INFO, "%s: ERROR: IACP tag missing", "iacpRecvFrame");
        errno = EPROTO;
        return false;
    }
    utilUnpackUINT32(preamble + 4, &frame->seqno);
    utilUnpackUINT32(preamble + 8, &frame->type);
    utilUnpackUINT32(preamble + 12, &frame->len);
    iacpDumpDataPreamble(iacp, frame, "RECV preamble", preamble, IACP_PREAMBLE_LEN);
    // Checked before anything is read, so the caller's buffer is never overrun.
    if (frame->len > buflen || (frame->len > 0 && buf == NULL))
        return tooBig(iacp, false, frame->len, buflen);

    frame->payload = buf;
    if (!iacpReadTo(iacp, buf, frame->len))
        return recvFailed(iacp, "data payload");
    iacpDumpDataPayload(iacp, frame, "RECV payload");

    UINT8 sigpre[IACP_SIG_PREAMBLE_LEN];
    if (!iacpReadTo(iacp, sigpre, IACP_SIG_PREAMBLE_LEN))
        return recvFailed(iacp, "sig preamble");
    utilUnpackUINT32(sigpre, &frame->sigid);
    utilUnpackUINT32(sigpre + 4, &frame->siglen);
    iacpDumpSignaturePreamble(iacp, frame, "RECV signature preamble", sigpre, IACP_SIG_PREAMBLE_LEN);
    // The length comes from the peer and is checked before the read into frame->sig; a length
    // equal to IACP_MAXSIGLEN is still accepted.
    if (frame->siglen > IACP_MAXSIGLEN)
        return tooBig(iacp, true, frame->siglen, IACP_MAXSIGLEN);
    if (!iacpReadTo(iacp, frame->sig, frame->siglen))
        return recvFailed(iacp, "sig payload");

    // The result does not stop the frame: a signed one is still returned as received, and the
    // caller has to ask iacpSignatureOK about it.
    iacpVerifyFrame(frame);
    iacpUpdateFrameStats(&iacp->recv_stats, frame->len, false);
    // Set only once the whole frame is in, so a broken frame never changes the last sequence
    // number known.
    iacp->rseqno = frame->seqno;
    iacp->rseqnoKnown = true;
    errno = 0;
    return true;
}

static bool sendPayload(IACP_HANDLE *iacp, UINT32 type, UINT8 *payload, UINT32 len)
{
    IACP_FRAME frame;
    // Only type, length and payload are set here; iacpSendFrame fills in the sequence number and
    // the signature fields.
    memset(&frame, 0, sizeof(frame));
    frame.type = type;
    frame.len = len;
    frame.payload = payload;
    return iacpSendFrame(iacp, &frame);
}

bool iacpSendEmptyMessage(IACP_HANDLE *iacp, UINT32 type)
{
    return sendPayload(iacp, type, NULL, 0);
}

bool iacpSendUINT16(IACP_HANDLE *iacp, UINT32 type, UINT16 value)
{
    UINT8 buf[2];
    utilPackUINT16(buf, value);
    return sendPayload(iacp, type, buf, sizeof(buf));
}

bool iacpSendUINT32(IACP_HANDLE *iacp, UINT32 type, UINT32 value)
{
    UINT8 buf[4];
    utilPackUINT32(buf, value);
    return sendPayload(iacp, type, buf, sizeof(buf));
}

bool iacpSendNrtsFrame(IACP_HANDLE *iacp, IACP_FRAME *frame)
{
    (void)iacp;
    (void)frame;
    // Nothing is written and the link stays usable; the caller just gets ENOTSUP.
    errno = ENOTSUP;
    return false;
}

UINT32 iacpAlertCauseCode(const IACP_FRAME *frame)
{
    UINT32 cause;
    // Payload bytes after the first four are ignored. A cause of 0xFFFFFFFF looks the same as the
    // error result, and errno is not cleared on success, so a caller who must tell them apart has
    // to clear it before the call.
    if (frame == NULL || frame->type != IACP_TYPE_ALERT || frame->len < 4 || frame->payload == NULL) {
        errno = EINVAL;
        return 0xFFFFFFFF;
    }
    utilUnpackUINT32(frame->payload, &cause);
    return cause;
}
