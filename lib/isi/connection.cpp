// The data-request connection: opening, sending a request and collecting
// its acknowledgement, reading packets, and resuming after a broken
// connection with the windows that are still unfinished.
#include "isi/isi.h"
#include "isi/openpar.h"

#include <errno.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

static const char* ACK_FID = "isiSendDataRequest:ReceiveDataRequestAcknowledgment";

static bool Aborted(ISI_HANDLE* handle)
{
    return __atomic_load_n(handle->abortp, __ATOMIC_ACQUIRE) == 1;
}

static bool StopFunc(const void* handle)
{
    return Aborted((ISI_HANDLE*) handle);
}

// Waits msec milliseconds on the abort byte; false when it was set.
static bool WaitOnFlag(ISI_HANDLE* handle, UINT32 msec)
{
    return utilPauseMsec(msec, StopFunc, handle);
}

// The longest a new connection waits on the server before it has its
// acknowledgement: the connect, the handshake and the acknowledgement, one
// time-out each.
static INT64 ConnectMsec(const ISI_HANDLE* handle)
{
    return 3 * (INT64) handle->attr.at_timeo;
}

static void CloseConnection(ISI_HANDLE* handle)
{
    handle->iacp = iacpClose(handle->iacp);
    handle->lostOnLink = 0;
}

static const char* PeerIdent(ISI_HANDLE* handle)
{
    return iacpPeerIdent(handle->iacp);
}

int isiSetFlag(ISI_HANDLE* handle, int value)
{
    if (handle != NULL)
        __atomic_store_n(handle->abortp, (UINT8) value, __ATOMIC_RELEASE);
    return value;
}

int isiGetFlag(ISI_HANDLE* handle)
{
    return handle == NULL ? 0 : __atomic_load_n(handle->abortp, __ATOMIC_ACQUIRE);
}

void isiLogMsg(ISI_HANDLE* handle, int level, const char* format, ...)
{
    char text[1023];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof(text), format, ap);
    va_end(ap);
    logioMsg(handle == NULL ? NULL : handle->log, level, "%s", text);
}

void isiLogMsgLevel(ISI_HANDLE* handle, int level)
{
    if (handle != NULL)
        logioSetThreshold(handle->log, level);
}

ISI_HANDLE* isiFree(ISI_HANDLE* handle)
{
    if (handle == NULL)
        return NULL;
    free(handle->server);
    isiClearDataRequest(&handle->datreq);
    iacpResetIncoming(&handle->incoming);
    isiDestroyGenericTS(handle->ts);
    isiDestroyGenericTS(handle->dcmp);
    free(handle);
    return NULL;
}

ISI_HANDLE* isiClose(ISI_HANDLE* handle)
{
    if (handle == NULL)
        return NULL;
    CloseConnection(handle);
    return isiFree(handle);
}

static ISI_HANDLE* OpenHandle(const char* server, int port, const IACP_ATTR* attr, LOGIO* lp, int debug,
                              UINT8* abort, RETRY_BUDGET* budget)
{
    if (server == NULL) {
        errno = EINVAL;
        return NULL;
    }
    ISI_HANDLE* handle = (ISI_HANDLE*) calloc(1, sizeof(ISI_HANDLE));
    if (handle == NULL)
        return NULL;
    handle->port = port;
    handle->attr = attr != NULL ? *attr : IACP_DEFAULT_ATTR;
    handle->log = lp;
    handle->debug = debug;
    handle->decompress = true;
    handle->abortp = abort != NULL ? abort : &handle->abort;
    handle->budget = budget;
    handle->reconnectWait = ISI_RECONNECT_WAIT;
    isiInitDataRequest(&handle->datreq);
    iacpInitIncoming(&handle->incoming);
    handle->ts = isiCreateGenericTS();
    handle->dcmp = isiCreateGenericTS();
    handle->server = strdup(server);
    if (handle->ts == NULL || handle->dcmp == NULL || handle->server == NULL) {
        int error = errno;
        isiFree(handle);
        errno = error;
        return NULL;
    }
    handle->iacp = iacpOpenBudgeted(server, port, &handle->attr, lp, debug, handle->abortp, budget);
    if (handle->iacp == NULL) {
        int error = errno;
        isiFree(handle);
        errno = error;
        return NULL;
    }
    return handle;
}

ISI_HANDLE* isiOpen(const char* server, int port, const IACP_ATTR* attr, LOGIO* lp, int debug)
{
    return OpenHandle(server, port, attr, lp, debug, NULL, NULL);
}

ISI_HANDLE* isiOpenWithPar(const char* server, ISI_PARAM* par)
{
    ISI_PARAM defaults;
    if (par == NULL) {
        isiInitDefaultPar(&defaults);
        par = &defaults;
    }
    ISI_HANDLE* handle = OpenHandle(server != NULL ? server : ISI_DEFAULT_SERVER, par->port, &par->attr, par->log,
                                    par->debug, par->abort, par->budget);
    if (handle != NULL) {
        handle->decompress = par->decompress;
        if (par->reconnectWait != 0)
            handle->reconnectWait = par->reconnectWait;
    }
    return handle;
}

bool isiIacpSendDataRequest(IACP_HANDLE* iacp, ISI_DATA_REQUEST* req)
{
    if (iacp == NULL || req == NULL) {
        errno = EINVAL;
        return false;
    }
    if (!iacpSendUINT32(iacp, ISI_IACP_REQ_FORMAT, (UINT32) req->format))
        return false;
    if (!iacpSendUINT32(iacp, ISI_IACP_REQ_COMPRESS, (UINT32) req->compress))
        return false;
    if (req->options != 0 && !iacpSendUINT32(iacp, ISI_IACP_REQ_OPTIONS, req->options))
        return false;
    if (!iacpSendUINT32(iacp, ISI_IACP_REQ_POLICY, (UINT32) req->policy))
        return false;

    IACP_FRAME frame;
    UINT8 buf[ISI_SEQNO_REQUEST_SIZE + ISI_TWIND_REQUEST_SIZE];
    memset(&frame, 0, sizeof(frame));
    frame.payload = buf;
    if (req->type == ISI_REQUEST_TYPE_TWIND) {
        frame.type = ISI_IACP_REQ_TWIND;
        for (int i = 0; i < req->nreq && req->twind != NULL; ++i) {
            frame.len = (UINT32) isiPackTwindRequest(buf, &req->twind[i]);
            if (!iacpSendFrame(iacp, &frame))
                return false;
        }
    } else if (req->type == ISI_REQUEST_TYPE_SEQNO) {
        frame.type = ISI_IACP_REQ_SEQNO;
        for (int i = 0; i < req->nreq && req->seqno != NULL; ++i) {
            frame.len = (UINT32) isiPackSeqnoRequest(buf, &req->seqno[i]);
            if (!iacpSendFrame(iacp, &frame))
                return false;
        }
        frame.type = ISI_IACP_REQ_SLIST;
        for (LIST_NODE* node = listFirstNode(req->slist); node != NULL; node = listNextNode(node)) {
            frame.len = (UINT32) isiPackStreamName(buf, (const ISI_STREAM_NAME*) node->payload);
            if (!iacpSendFrame(iacp, &frame))
                return false;
        }
    }
    isiLogDatreq(iacpGetLogio(iacp), LOG_DEBUG, req);
    return iacpSendUINT32(iacp, IACP_TYPE_NULL, 0);
}

// The UINT32 payload of a request field echoed by the server.
static bool EchoedValue(const IACP_FRAME* frame, UINT32* value)
{
    if (frame->len < 4)
        return false;
    utilUnpackUINT32(frame->payload, value);
    return true;
}

// Reads the acknowledgement into handle->datreq; *alerted tells whether the
// server ended it with an alert (whose cause is then in *status).
static bool ReceiveAcknowledgment(ISI_HANDLE* handle, int* status, bool* alerted)
{
    iacpResetIncoming(&handle->incoming);
    isiClearDataRequest(&handle->datreq);
    ISI_DATA_REQUEST* datreq = &handle->datreq;
    IACP_FRAME* frame = &handle->frame;

    for (bool done = false; !done;) {
        // Heartbeats in place of the acknowledgement bring nothing: the
        // budget ends them as it ends any wait without samples.
        if (!budgetAllows(handle->budget, handle->iacp->attr.at_timeo)) {
            *status = ISI_ACK_IO_ERROR;
            errno = ETIMEDOUT;
            return false;
        }
        if (!iacpRecvFrame(handle->iacp, frame, handle->buf, sizeof(handle->buf))) {
            int error = errno;
            logioMsg(handle->log, LOG_INFO, "%s: iacpRecvFrame: %s", ACK_FID, strerror(error));
            *status = ISI_ACK_IO_ERROR;
            errno = error;
            return false;
        }
        UINT32 value;
        int rc = ISI_ACK_OK;
        switch (frame->type) {
        case IACP_TYPE_HEARTBEAT:
            break;
        case ISI_IACP_REQ_FORMAT:
        case ISI_IACP_REQ_COMPRESS:
        case ISI_IACP_REQ_POLICY:
        case ISI_IACP_REQ_OPTIONS:
            if (!EchoedValue(frame, &value)) {
                logioMsg(handle->log, LOG_INFO, "%s: type %lu frame of %lu bytes", ACK_FID,
                         (unsigned long) frame->type, (unsigned long) frame->len);
                *status = ISI_ACK_STORE_FAILED;
                errno = EBADMSG;
                return false;
            }
            if (frame->type == ISI_IACP_REQ_FORMAT)
                datreq->format = (int) value;
            else if (frame->type == ISI_IACP_REQ_COMPRESS)
                datreq->compress = (int) value;
            else if (frame->type == ISI_IACP_REQ_POLICY)
                datreq->policy = (int) value;
            else
                datreq->options = value;
            break;
        case ISI_IACP_REQ_TWIND:
            if ((rc = isiAppendTwindReq(&handle->incoming, frame)) != ISI_ACK_OK) {
                logioMsg(handle->log, LOG_INFO, "%s: isiAppendTwindReq: %s", ACK_FID, strerror(errno));
                *status = rc;
                return false;
            }
            datreq->type = ISI_REQUEST_TYPE_TWIND;
            break;
        case ISI_IACP_REQ_SEQNO:
            if ((rc = isiAppendSeqnoReq(&handle->incoming, frame)) != ISI_ACK_OK) {
                logioMsg(handle->log, LOG_INFO, "%s: isiAppendSeqnoReq: %s", ACK_FID, strerror(errno));
                *status = rc;
                return false;
            }
            datreq->type = ISI_REQUEST_TYPE_SEQNO;
            break;
        case ISI_IACP_REQ_SLIST:
            if ((rc = isiAppendSeqnoSlist(datreq, frame)) != ISI_ACK_OK) {
                logioMsg(handle->log, LOG_INFO, "%s: isiAppendSeqnoSlist: %s", ACK_FID, strerror(errno));
                *status = rc;
                return false;
            }
            break;
        case IACP_TYPE_NULL:
            done = true;
            break;
        case IACP_TYPE_ALERT:
            *status = (int) iacpAlertCauseCode(frame);
            *alerted = true;
            done = true;
            break;
        default:
            logioMsg(handle->log, LOG_INFO, "%s: unexpected type %lu frame received", ACK_FID,
                     (unsigned long) frame->type);
            *status = ISI_ACK_UNEXPECTED;
            errno = EPROTO;
            return false;
        }
    }

    if (datreq->type == ISI_REQUEST_TYPE_TWIND) {
        if (!isiCopyTwindListToDataRequest(&handle->incoming.list, datreq)) {
            logioMsg(handle->log, LOG_INFO, "%s: isiCopyTwindListToDataRequest: %s", ACK_FID, strerror(errno));
            *status = ISI_ACK_BAD_ARGUMENTS;
            return false;
        }
        for (int i = 0; i < datreq->nreq; ++i)
            datreq->twind[i].status = ISI_INCOMPLETE;
    } else if (datreq->type == ISI_REQUEST_TYPE_SEQNO) {
        if (!isiCopySeqnoListToDataRequest(&handle->incoming.list, datreq)) {
            logioMsg(handle->log, LOG_INFO, "%s: isiCopySeqnoListToDataRequest: %s", ACK_FID, strerror(errno));
            *status = ISI_ACK_BAD_ARGUMENTS;
            return false;
        }
        for (int i = 0; i < datreq->nreq; ++i)
            datreq->seqno[i].status = ISI_INCOMPLETE;
    }
    iacpResetIncoming(&handle->incoming);
    return true;
}

static bool SendRequest(ISI_HANDLE* handle, ISI_DATA_REQUEST* req, int* status, bool* alerted)
{
    static const char* fid = "isiSendDataRequest";

    *alerted = false;
    if (handle == NULL || req == NULL) {
        *status = ISI_ACK_BAD_ARGUMENTS;
        errno = EINVAL;
        return false;
    }
    *status = ISI_ACK_OK;
    if (!isiIacpSendDataRequest(handle->iacp, req)) {
        int error = errno;
        logioMsg(handle->log, LOG_INFO, "%s: isiIacpSendDataRequest failed", fid);
        *status = ISI_ACK_IO_ERROR;
        errno = error;
        return false;
    }
    if (!ReceiveAcknowledgment(handle, status, alerted)) {
        int error = errno;
        logioMsg(handle->log, LOG_INFO, "%s: ReceiveDataRequestAcknowledgment failed", fid);
        errno = error;
        return false;
    }
    return true;
}

bool isiSendDataRequest(ISI_HANDLE* handle, ISI_DATA_REQUEST* req, int* status)
{
    if (status == NULL) {
        errno = EINVAL;
        return false;
    }
    bool alerted;
    return SendRequest(handle, req, status, &alerted);
}

// Whether a request that was not acknowledged is worth sending again: the
// link broke (a drop, a close, a reset) and, when refusals are retried, the
// server refused it. A stop ends the attempts, and so does a server that
// took the request and said nothing for a whole time-out: asking it again
// would only multiply the wait.
static bool WorthResending(int ackStatus, bool alerted, int error, bool retryRefusal)
{
    if (alerted)
        return retryRefusal;
    return ackStatus == ISI_ACK_IO_ERROR && error != ETIMEDOUT && error != ECANCELED;
}

// Sends req on the handle's connection until the server acknowledges it,
// connecting again (attr) after the handle's reconnect pause when WorthResending says
// so, at most ISI_MAX_REQUEST_ATTEMPTS times (once for the request that
// follows one the server called complete). True once acknowledged; false
// with the connection closed and errno set (ECANCELED for a stop,
// ECONNABORTED for a refusal, whose cause is then in handle->refusal).
static bool RequestUntilAcknowledged(ISI_HANDLE* handle, ISI_DATA_REQUEST* req, const IACP_ATTR* attr,
                                     bool retryRefusal)
{
    for (int attempt = 1;; ++attempt) {
        if (handle->iacp == NULL) {
            logioMsg(handle->log, LOG_DEBUG, "contacting %s:%d", handle->server, handle->port);
            handle->iacp = iacpOpenBudgeted(handle->server, handle->port, attr, handle->log, handle->debug,
                                            handle->abortp, handle->budget);
            if (handle->iacp == NULL)
                return false;
            logioMsg(handle->log, LOG_INFO, "reconnected to %s", PeerIdent(handle));
        }
        int ackStatus;
        bool alerted;
        bool sent = SendRequest(handle, req, &ackStatus, &alerted);
        if (sent && !alerted)
            return true;
        int error = Aborted(handle) ? ECANCELED : alerted ? ECONNABORTED : errno;
        if (alerted)
            handle->refusal = (UINT32) ackStatus;
        logioMsg(handle->log, LOG_INFO, "error sending request to %s: %s", PeerIdent(handle),
                 alerted ? iacpAlertString((UINT32) ackStatus) : strerror(error));
        CloseConnection(handle);
        budgetNoteFailure(handle->budget, error);
        if (attempt >= ISI_MAX_REQUEST_ATTEMPTS || handle->resumedComplete == 1 ||
            !WorthResending(ackStatus, alerted, error, retryRefusal)) {
            errno = error;
            return false;
        }
        if (!budgetCanRetry(handle->budget, handle->reconnectWait, ConnectMsec(handle))) {
            errno = error;
            return false;
        }
        if (!WaitOnFlag(handle, handle->reconnectWait)) {
            errno = ECANCELED;
            return false;
        }
    }
}

// Connections made again for a request the server took before: a refusal
// of the connection then means a server being restarted, retried within the
// connection's bounds.
static IACP_ATTR ResumeAttr(const ISI_HANDLE* handle)
{
    IACP_ATTR attr = handle->attr;
    attr.at_retry_refused = true;
    return attr;
}

ISI_HANDLE* isiInitiateDataRequest(const char* server, ISI_PARAM* par, ISI_DATA_REQUEST* req)
{
    static const char* fid = "isiInitiateDataRequest";

    if (par != NULL)
        par->refusal = 0;
    ISI_HANDLE* handle = isiOpenWithPar(server, par);
    if (handle == NULL)
        return NULL;
    ISI_DATA_REQUEST* own = NULL;
    if (req == NULL && (req = own = isiAllocDefaultDataRequest()) == NULL) {
        int error = errno;
        isiClose(handle);
        errno = error;
        return NULL;
    }
    // A refusal is not retried here: without a request acknowledged before,
    // it is the server's answer to this one, not a restart.
    IACP_ATTR attr = ResumeAttr(handle);
    bool ok = RequestUntilAcknowledged(handle, req, &attr, false);
    int error = errno;
    isiFreeDataRequest(own);
    if (!ok) {
        if (handle->refusal != 0) {
            logioMsg(handle->log, LOG_INFO, "%s: request refused: %s", fid, iacpAlertString(handle->refusal));
            if (par != NULL)
                par->refusal = handle->refusal;
        } else {
            logioMsg(handle->log, LOG_INFO, "%s: isiSendDataRequest: %s", fid, strerror(error));
        }
        isiClose(handle);
        errno = error;
        return NULL;
    }
    return handle;
}

static bool IsSpecialTime(double t)
{
    return t == ISI_OLDEST || t == ISI_NEWEST || t == ISI_KEEPUP;
}

// Advances the acknowledged window of the packet's stream past its last
// sample, and marks it complete once the packet reaches the window's end.
static void UpdateWindow(ISI_HANDLE* handle, const ISI_GENERIC_TS* ts)
{
    // Damaged times would move the window anywhere, or end it early.
    if (handle->datreq.type != ISI_REQUEST_TYPE_TWIND || !isiGenericTSTimesPlausible(&ts->hdr))
        return;
    ISI_TWIND_REQUEST* twind = isiLocateTwindRequest(&ts->hdr.name, &handle->datreq);
    if (twind == NULL)
        return;
    // Times can be self-consistent and still wrong, from a server clock off
    // by a day: the program drops a packet that starts after the window, so
    // it must not end the window either, or a resumed request would never
    // ask for the rest.
    if (!IsSpecialTime(twind->end) && ts->hdr.tofs.value > twind->end)
        return;
    if (handle->datreq.policy == ISI_RECONNECT_POLICY_MIN_DELAY) {
        twind->beg = ISI_NEWEST;
    } else {
        const double si = isiSrateToSint(&ts->hdr.srate);
        const double half = si > 0.0 ? 0.5 * si : 0.0;
        const double tofs = ts->hdr.tofs.value;
        const double next = ts->hdr.tols.value + si;
        // A packet that jumps past the window's next time (the requested
        // start, for the first one) may have come out of order: the
        // packets before it may still come, and a link lost before they
        // did resumes at the hole. A packet that starts in the hole fills
        // it from its start.
        if (!IsSpecialTime(twind->beg)) {
            if (!twind->holeOpen && tofs > twind->beg + half) {
                twind->holeOpen = true;
                twind->hole = twind->beg;
                twind->holeEnd = tofs;
            } else if (twind->holeOpen && tofs <= twind->hole + half && next > twind->hole) {
                twind->hole = next;
                if (twind->hole >= twind->holeEnd - half)
                    twind->holeOpen = false;
            }
        }
        // Only forward: a packet sent again, or stamped long ago, would
        // otherwise have the resumed request fetch again what arrived.
        if (IsSpecialTime(twind->beg) || next > twind->beg)
            twind->beg = next;
    }
    if (!IsSpecialTime(twind->end) && ts->hdr.tols.value >= twind->end)
        twind->reachedEnd = true;
    if (twind->reachedEnd && !twind->holeOpen)
        twind->status = ISI_COMPLETE;
}

// The request a reconnection sends: the acknowledged one's type, policy,
// format and compression, no options, and every unfinished window.
static ISI_DATA_REQUEST* RebuildRequest(ISI_HANDLE* handle, int incomplete)
{
    const ISI_DATA_REQUEST* acked = &handle->datreq;
    ISI_DATA_REQUEST* req = (ISI_DATA_REQUEST*) malloc(sizeof(ISI_DATA_REQUEST));
    if (req == NULL)
        return NULL;
    isiInitDataRequest(req);
    req->type = acked->type;
    req->policy = acked->policy;
    req->format = acked->format;
    req->compress = acked->compress;
    req->twind = (ISI_TWIND_REQUEST*) calloc((size_t) incomplete, sizeof(ISI_TWIND_REQUEST));
    if (req->twind == NULL)
        return isiFreeDataRequest(req);
    for (int i = 0; i < acked->nreq; ++i) {
        if (acked->twind[i].status == ISI_COMPLETE)
            continue;
        ISI_TWIND_REQUEST* twind = &req->twind[req->nreq++];
        *twind = acked->twind[i];
        // Minimal delay resumes every stream at the newest data.
        if (req->policy == ISI_RECONNECT_POLICY_MIN_DELAY)
            twind->beg = ISI_NEWEST;
        else if (twind->holeOpen)
            twind->beg = twind->hole;
        twind->status = ISI_INCOMPLETE;
        twind->holeOpen = twind->reachedEnd = false;
    }
    return req;
}

// What a broken connection leaves to resume: true with the number of
// unfinished windows, or false with the read status set (complete when no
// window is left, failed for a request that has no time windows to resume).
static bool CanResume(ISI_HANDLE* handle, int* status, int* incomplete)
{
    // Only time windows can be resumed; any other request cannot be asked
    // for again without repeating what already arrived.
    if (handle->datreq.type != ISI_REQUEST_TYPE_TWIND) {
        logioMsg(handle->log, LOG_INFO, "%s: %s request cannot be resumed", "isiReadGenericTS",
                 isiRequestTypeString(handle->datreq.type));
        *status = ISI_READ_FAILED;
        errno = ENOTSUP;
        return false;
    }
    *incomplete = 0;
    for (int i = 0; i < handle->datreq.nreq; ++i) {
        if (handle->datreq.twind[i].status != ISI_COMPLETE)
            ++*incomplete;
    }
    if (*incomplete == 0) {
        *status = ISI_READ_COMPLETE;
        errno = 0;
        return false;
    }
    return true;
}

// After a broken connection or a server alert: closes the connection and,
// when something is left to resume, waits before the next attempt. False
// with the read status set when the read ends here.
static bool LinkLost(ISI_HANDLE* handle, int* status)
{
    CloseConnection(handle);
    int incomplete;
    if (!CanResume(handle, status, &incomplete))
        return false;
    if (!budgetCanRetry(handle->budget, handle->reconnectWait, ConnectMsec(handle))) {
        *status = ISI_READ_FAILED;
        errno = budgetLastError(handle->budget, ETIMEDOUT);
        return false;
    }
    if (!WaitOnFlag(handle, handle->reconnectWait)) {
        *status = ISI_READ_ABORTED;
        errno = 0;
        return false;
    }
    return true;
}

// The server called the request complete on a link that lost frames whole
// on the way: whether the windows it leaves unfinished are asked for again,
// once, within the budget (after the pause). False with the read status
// aborted when a stop came during the pause; else the server's word stands
// and what was lost is only counted.
static bool ResumeAfterLoss(ISI_HANDLE* handle, int* status)
{
    *status = ISI_READ_COMPLETE;
    if (handle->datreq.type != ISI_REQUEST_TYPE_TWIND)
        return false;
    int incomplete = 0;
    for (int i = 0; i < handle->datreq.nreq; ++i) {
        if (handle->datreq.twind[i].status != ISI_COMPLETE)
            ++incomplete;
    }
    if (incomplete == 0 || !budgetCanRetry(handle->budget, handle->reconnectWait, ConnectMsec(handle)))
        return false;
    logioMsg(handle->log, LOG_INFO, "%s: request complete with frames lost, resumed", "isiReadGenericTS");
    if (!WaitOnFlag(handle, handle->reconnectWait)) {
        *status = ISI_READ_ABORTED;
        errno = 0;
        return false;
    }
    return true;
}

// Connects again and sends the rebuilt request until it is acknowledged,
// within ISI_MAX_REQUEST_ATTEMPTS. False with the read status set.
static bool Reconnect(ISI_HANDLE* handle, int* status)
{
    int incomplete;
    if (!CanResume(handle, status, &incomplete))
        return false;
    ISI_DATA_REQUEST* req = RebuildRequest(handle, incomplete);
    if (req == NULL) {
        *status = ISI_READ_FAILED;
        return false;
    }
    // The server acknowledged a request of this job before: a refusal now
    // may be a server being restarted, so it is tried again like a drop.
    // A server that called the request complete is asked once, with one
    // connection: it owes nothing more.
    const bool once = handle->resumedComplete == 1;
    IACP_ATTR attr = ResumeAttr(handle);
    if (once)
        attr.at_retry = attr.at_retry_refused = false;
    bool ok = RequestUntilAcknowledged(handle, req, &attr, !once);
    int error = errno;
    isiFreeDataRequest(req);
    if (!ok) {
        *status = Aborted(handle) ? ISI_READ_ABORTED : ISI_READ_FAILED;
        errno = Aborted(handle) ? 0 : error;
        return false;
    }
    return true;
}

ISI_GENERIC_TS* isiReadGenericTS(ISI_HANDLE* handle, int* status)
{
    static const char* fid = "isiReadGenericTS";

    if (status == NULL) {
        errno = EINVAL;
        return NULL;
    }
    if (handle == NULL) {
        *status = ISI_READ_FAILED;
        errno = EINVAL;
        return NULL;
    }

    for (;;) {
        if (Aborted(handle)) {
            *status = ISI_READ_ABORTED;
            errno = 0;
            return NULL;
        }
        if (handle->iacp == NULL && !Reconnect(handle, status)) {
            // The server called the request complete before: a link that
            // cannot be had again leaves its word standing.
            if (handle->resumedComplete == 1 && *status == ISI_READ_FAILED) {
                handle->resumedComplete = 2;
                *status = ISI_READ_COMPLETE;
                errno = 0;
            }
            return NULL;
        }
        if (handle->resumedComplete == 1)
            handle->resumedComplete = 2;
        // Only samples give the budget back: a server that sends heartbeats
        // and nothing else, or resends what arrived, is given up once the
        // next wait would pass the budget's limit.
        if (!budgetAllows(handle->budget, handle->iacp->attr.at_timeo)) {
            CloseConnection(handle);
            *status = ISI_READ_FAILED;
            errno = budgetLastError(handle->budget, ETIMEDOUT);
            return NULL;
        }

        IACP_FRAME* frame = &handle->frame;
        const bool numbered = handle->iacp->rseqnoKnown;
        const UINT32 previous = handle->iacp->rseqno;
        if (!iacpRecvFrame(handle->iacp, frame, handle->buf, sizeof(handle->buf))) {
            const int error = errno;
            // A read that the caller's stop ended is no failure of the link:
            // nothing that reads as an error is written for it.
            if (error != ECANCELED)
                budgetNoteFailure(handle->budget, error);
            logioMsg(handle->log, error == ECANCELED ? LOG_DEBUG : LOG_INFO, "%s: %s: %s", PeerIdent(handle),
                     "isiReadGenericTS:ReadNextFrame", strerror(error));
            errno = error;
            if (!LinkLost(handle, status))
                return NULL;
            continue;
        }

        // The server numbers its frames one by one: frames that a damaged
        // link lost whole, their neighbours joining up, show as numbers
        // skipped, and are passed over as frames of unknown type are. A
        // number far off is a damaged one, not lost frames.
        if (numbered) {
            const UINT32 lost = frame->seqno - previous - 1;
            if (lost > 0 && lost <= ISI_MAX_LOST_FRAMES) {
                handle->ignored += lost;
                handle->lostOnLink += lost;
            }
        }
        switch (frame->type) {
        case IACP_TYPE_HEARTBEAT:
            logioMsg(handle->log, LOG_DEBUG, "%s: %s: heartbeat", fid, PeerIdent(handle));
            break;
        case ISI_IACP_GENERIC_TS: {
            // A packet that cannot be decoded costs only itself: the frame
            // around it was whole, so reading goes on after it. The budget
            // keeps the reason, for a server that sends nothing better.
            memset(&handle->bad, 0, sizeof handle->bad);
            if (frame->len >= ISI_GENERIC_TSHDR_SIZE)
                isiUnpackGenericTSHDR(frame->payload, &handle->bad);
            ISI_GENERIC_TS* plain = NULL;
            if (isiUnpackGenericTSChecked(frame->payload, frame->len, handle->ts) >= 0)
                plain = !handle->decompress ? handle->ts : isiDecompressGenericTS(handle->ts, handle->dcmp);
            if (plain == NULL) {
                int error = errno != 0 ? errno : EBADMSG;
                logioMsg(handle->log, LOG_INFO, "%s: %s: packet of %lu bytes skipped: %s", fid, PeerIdent(handle),
                         (unsigned long) frame->len, strerror(error));
                budgetNoteFailure(handle->budget, error);
                *status = ISI_READ_SKIPPED;
                errno = error;
                return NULL;
            }
            UpdateWindow(handle, plain);
            *status = ISI_READ_PACKET;
            return plain;
        }
        case IACP_TYPE_ALERT: {
            UINT32 cause = iacpAlertCauseCode(frame);
            logioMsg(handle->log, LOG_DEBUG, "%s: %s: %s", fid, PeerIdent(handle), iacpAlertString(cause));
            if (cause == IACP_ALERT_REQUEST_COMPLETE) {
                const bool lost = handle->lostOnLink > 0;
                CloseConnection(handle);
                if (lost && handle->resumedComplete == 0 && ResumeAfterLoss(handle, status)) {
                    handle->resumedComplete = 1;
                    break;
                }
                if (*status == ISI_READ_ABORTED)
                    return NULL;
                *status = ISI_READ_COMPLETE;
                errno = 0;
                return NULL;
            }
            // Any other alert ends this connection as a refusal would.
            handle->refusal = cause;
            budgetNoteFailure(handle->budget, ECONNABORTED);
            if (!LinkLost(handle, status))
                return NULL;
            break;
        }
        default:
            logioMsg(handle->log, LOG_DEBUG, "%s: %s: frame type %lu ignored", fid, PeerIdent(handle),
                     (unsigned long) frame->type);
            ++handle->ignored;
            break;
        }
    }
}

bool isiGetIacpStats(ISI_HANDLE* handle, IACP_STATS* send, IACP_STATS* receive)
{
    if (handle == NULL || send == NULL || receive == NULL || handle->iacp == NULL) {
        errno = EINVAL;
        return false;
    }
    return iacpGetSendStats(handle->iacp, send) != NULL && iacpGetRecvStats(handle->iacp, receive) != NULL;
}
