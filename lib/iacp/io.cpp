// Reading and writing a number of bytes on the non-blocking socket, each
// readiness wait bounded by the connection's I/O time-out.
#include "iacp/internal.h"

#include <errno.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

// A read that keeps meeting EINTR or EAGAIN gives up after this many.
#define MAX_READ_RETRIES 1000
#define READ_RETRY_PAUSE_MSEC 10

int iacpFailLevel(const IACP_HANDLE *iacp)
{
    return iacp->debug == 0 ? LOG_DEBUG : LOG_INFO;
}

void iacpSetSocketBuffers(IACP_HANDLE *iacp)
{
    int value;
    if (iacp->attr.at_sndbuf != 0) {
        value = (int)iacp->attr.at_sndbuf;
        setsockopt(iacp->sd, SOL_SOCKET, SO_SNDBUF, &value, sizeof(value));
    }
    if (iacp->attr.at_rcvbuf != 0) {
        value = (int)iacp->attr.at_rcvbuf;
        setsockopt(iacp->sd, SOL_SOCKET, SO_RCVBUF, &value, sizeof(value));
    }
}

bool iacpAborted(const IACP_HANDLE *iacp)
{
    return iacp->abort != NULL && __atomic_load_n(iacp->abort, __ATOMIC_ACQUIRE) == 1;
}

bool iacpStopped(const void *iacp)
{
    return iacpAborted((const IACP_HANDLE *)iacp);
}

// poll() rather than select(): a select() set cannot hold every descriptor.
// The wait is sliced so that the stop byte ends it. Returns 1 ready, 0
// timed out, -1 error (errno set, ECANCELED for a stop).
static int waitReady(const IACP_HANDLE *iacp, short events, UINT32 timeo)
{
    return utilWaitReady(iacp->sd, events, (INT64)timeo, iacpStopped, iacp);
}

static void setRecvResult(IACP_HANDLE *iacp, int error, int status)
{
    pthread_mutex_lock(&iacp->mutex);
    iacp->recv_error = error;
    iacp->recv_status = status;
    pthread_mutex_unlock(&iacp->mutex);
}

bool iacpWriteTo(IACP_HANDLE *iacp, const UINT8 *buf, UINT32 n)
{
    static const char *fid = "write_to";

    if (n == 0)
        return true;
    if (buf == NULL) {
        logioMsg(iacp->lp, iacpFailLevel(iacp), "%s: NULL buf!", iacp->peer_ident);
        errno = EINVAL;
        return false;
    }

    UINT32 timeo = iacp->attr.at_timeo;
    int sec = (int)(timeo / 1000);
    int usec = (int)((timeo % 1000) * 1000);
    UINT32 done = 0;
    bool wait = false;  // as for reading: wait only once the socket is full
    while (done < n) {
        if (!wait) {
            ssize_t sent = send(iacp->sd, buf + done, n - done, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent > 0) {
                done += (UINT32)sent;
                continue;
            }
            if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                wait = true;
                continue;
            }
            // Anything else is reported by the wait and send below.
        }
        wait = false;
        int ready = waitReady(iacp, POLLOUT, timeo);
        iacp->send_error = ready < 0 ? errno : 0;
        if (ready == 0) {
            iacp->send_error = ETIMEDOUT;
            logioMsg(iacp->lp, iacpFailLevel(iacp), "%s: %s: select: %s: to=%d.%06d", iacp->peer_ident, fid,
                     strerror(ETIMEDOUT), sec, usec);
            errno = ETIMEDOUT;
            return false;
        }
        if (ready < 0) {
            int error = errno;
            if (error == EINTR || error == EAGAIN) {
                logioMsg(iacp->lp, LOG_INFO, "%s: %s: select: %s (IGNORED): to=%d.%06d", iacp->peer_ident, fid,
                         strerror(error), sec, usec);
                continue;
            }
            logioMsg(iacp->lp, iacpFailLevel(iacp), "%s: %s: select: %s: to=%d.%06d", iacp->peer_ident, fid,
                     strerror(error), sec, usec);
            errno = error;
            return false;
        }

        ssize_t sent = send(iacp->sd, buf + done, n - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            iacp->send_error = 0;
            done += (UINT32)sent;
            continue;
        }
        int error = sent == 0 ? ECONNRESET : errno;
        iacp->send_error = error;
        if (sent < 0 && (error == EINTR || error == EAGAIN)) {
            logioMsg(iacp->lp, LOG_INFO, "%s: %s: send: %s (IGNORED): to=%d.%06d", iacp->peer_ident, fid,
                     strerror(error), sec, usec);
            continue;
        }
        logioMsg(iacp->lp, iacpFailLevel(iacp), "%s: %s: send: %s: to=%d.%06d", iacp->peer_ident, fid,
                 strerror(error), sec, usec);
        errno = error;
        return false;
    }

    iacp->send_error = 0;
    iacp->send_tstamp = time(NULL);
    iacpIncrByteCounter(&iacp->send_stats, n, true);
    return true;
}

void iacpDropReadAhead(IACP_HANDLE *iacp)
{
    iacp->rpos = 0;
    iacp->rlen = 0;
}

// Moves up to n bytes read ahead into buf; returns how many.
static UINT32 takeReadAhead(IACP_HANDLE *iacp, UINT8 *buf, UINT32 n)
{
    UINT32 have = iacp->rlen - iacp->rpos;
    if (have > n)
        have = n;
    memcpy(buf, iacp->rbuf + iacp->rpos, have);
    iacp->rpos += have;
    if (iacp->rpos == iacp->rlen)
        iacpDropReadAhead(iacp);
    return have;
}

bool iacpReadTo(IACP_HANDLE *iacp, UINT8 *buf, UINT32 n)
{
    static const char *fid = "read_to";

    if (n == 0)
        return true;
    if (buf == NULL) {
        setRecvResult(iacp, EINVAL, iacpErrorLevel(EINVAL));
        errno = EINVAL;
        return false;
    }

    int retries = 0;
    UINT32 done = takeReadAhead(iacp, buf, n);
    // Bytes already waiting are taken without a readiness wait; the wait
    // comes only once the socket has nothing more, which halves the system
    // calls of a busy stream.
    bool wait = false;
    while (done < n) {
        if (wait) {
            pthread_mutex_lock(&iacp->mutex);
            UINT32 timeo = iacp->attr.at_timeo;
            pthread_mutex_unlock(&iacp->mutex);

            // Waiting for the rest of a frame brings no samples either: a
            // server that trickles its frames a byte at a time, each byte
            // within the time-out, must not hold a job past its budget.
            if (!budgetAllows(iacp->budget, timeo)) {
                logioMsg(iacp->lp, LOG_INFO, "%s: %s: retry budget spent", iacp->peer_ident, fid);
                setRecvResult(iacp, ETIMEDOUT, IACP_ERR_TRANSIENT);
                errno = ETIMEDOUT;
                return false;
            }
            int ready = waitReady(iacp, POLLIN, timeo);
            if (ready == 0) {
                setRecvResult(iacp, ETIMEDOUT, IACP_ERR_TRANSIENT);
                errno = ETIMEDOUT;
                return false;
            }
            if (ready < 0) {
                int error = errno;
                if (error == EINTR || error == EAGAIN) {
                    logioMsg(iacp->lp, LOG_INFO, "%s: %s: select: %s (IGNORED)", iacp->peer_ident, fid,
                             strerror(error));
                    continue;
                }
                logioMsg(iacp->lp, iacpFailLevel(iacp), "%s: %s: select: %s", iacp->peer_ident, fid, strerror(error));
                setRecvResult(iacp, error, iacpErrorLevel(error));
                errno = error;
                return false;
            }
        }

        // MSG_DONTWAIT: never block, whatever mode the descriptor is in.
        // What is left of a short read goes through the handle's buffer, with
        // whatever the socket holds after it; a long one straight into the
        // caller's buffer. Either way a read gives back at most what the
        // socket already holds, so no wait changes.
        UINT32 want = n - done;
        bool ahead = want < sizeof(iacp->rbuf);
        ssize_t got = ahead ? recv(iacp->sd, iacp->rbuf, sizeof(iacp->rbuf), MSG_DONTWAIT)
                            : recv(iacp->sd, buf + done, want, MSG_DONTWAIT);
        if (got > 0) {
            if (ahead) {
                iacp->rpos = 0;
                iacp->rlen = (UINT32)got;
                done += takeReadAhead(iacp, buf + done, want);
            } else {
                done += (UINT32)got;
            }
            wait = true;  // a short read emptied the socket
            continue;
        }
        if (got < 0 && !wait && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            wait = true;
            continue;
        }
        if (got == 0) {
            int error = ECONNRESET;
            setRecvResult(iacp, error, iacpErrorLevel(error));
            logioMsg(iacp->lp, iacpFailLevel(iacp), "%s: read: %s", iacp->peer_ident, strerror(error));
            logioMsg(iacp->lp, iacpFailLevel(iacp), "%s: %s: ReadBytes: %s, return FALSE", iacp->peer_ident, fid,
                     strerror(error));
            errno = error;
            return false;
        }
        int error = errno;
        if ((error == EINTR || error == EAGAIN) && ++retries <= MAX_READ_RETRIES) {
            logioMsg(iacp->lp, LOG_INFO, "%s: %s: ReadBytes: %s (IGNORED), return FALSE", iacp->peer_ident, fid,
                     strerror(error));
            utilDelayMsec(READ_RETRY_PAUSE_MSEC);
            continue;
        }
        logioMsg(iacp->lp, iacpFailLevel(iacp), "%s: %s: ReadBytes: %s, return FALSE", iacp->peer_ident, fid,
                 strerror(error));
        setRecvResult(iacp, error, iacpErrorLevel(error));
        errno = error;
        return false;
    }

    if (retries > 0)
        logioMsg(iacp->lp, LOG_INFO, "%s: %s: loops on EAGAIN=%d", iacp->peer_ident, fid, retries);
    pthread_mutex_lock(&iacp->mutex);
    iacp->recv_tstamp = time(NULL);
    iacp->recv_error = 0;
    iacp->recv_status = 0;
    pthread_mutex_unlock(&iacp->mutex);
    iacpIncrByteCounter(&iacp->recv_stats, n, false);
    errno = 0;
    return true;
}
