// Creating, connecting (with retries and the handshake) and closing a handle.
#include "iacp/internal.h"

#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

static bool aborted(const IACP_HANDLE *iacp)
{
    return iacpAborted(iacp);
}

// Connects the non-blocking socket within the handle's I/O time-out, the
// stop byte looked at between the wait's slices: a host that drops every
// packet would otherwise hold a blocking connect for the kernel's two
// minutes. 0 when connected, else the reason (ECANCELED for a stop).
static int connectBounded(IACP_HANDLE *iacp, const struct sockaddr_in *addr)
{
    utilSetNonBlockingSocket(iacp->sd);
    if (connect(iacp->sd, (const struct sockaddr *)addr, sizeof(*addr)) == 0)
        return 0;
    if (errno != EINPROGRESS && errno != EINTR)
        return errno;
    int rc = utilWaitReady(iacp->sd, POLLOUT, (INT64)iacp->attr.at_timeo, iacpStopped, iacp);
    if (rc == 0)
        return ETIMEDOUT;
    if (rc < 0)
        return errno;
    int error = 0;
    socklen_t len = sizeof(error);
    if (getsockopt(iacp->sd, SOL_SOCKET, SO_ERROR, &error, &len) != 0)
        return errno;
    return error;
}

// Sleeps at_wait milliseconds; false when the stop byte ended the pause.
static bool pauseBetweenAttempts(IACP_HANDLE *iacp)
{
    return utilPauseMsec(iacp->attr.at_wait, iacpStopped, iacp);
}

static void closeSocket(IACP_HANDLE *iacp)
{
    if (iacp->sd >= 0) {
        shutdown(iacp->sd, SHUT_RDWR);
        close(iacp->sd);
    }
    iacp->sd = -1;
}

static void copyText(char *dst, const char *src, size_t size)
{
    if (src == NULL)
        src = "";
    snprintf(dst, size, "%s", src);
}

bool iacpInitHandle(IACP_HANDLE *iacp, const char *server, int port, const IACP_ATTR *attr, LOGIO *lp, int debug)
{
    static const char *fid = "iacpInitHandle";

    if (iacp == NULL) {
        errno = EINVAL;
        return false;
    }
    memset(iacp, 0, sizeof(*iacp));
    iacp->attr = attr != NULL ? *attr : IACP_DEFAULT_ATTR;
    if (iacp->attr.at_timeo < IACP_MINTIMEO)
        iacp->attr.at_timeo = IACP_MINTIMEO;
    iacp->attr.at_dbgpath = NULL;
    iacp->sd = -1;
    iacp->port = port;
    copyText(iacp->peer_name, server, sizeof(iacp->peer_name));
    pthread_mutex_init(&iacp->mutex, NULL);
    iacpInitStats(&iacp->recv_stats, &iacp->mutex);
    iacpInitStats(&iacp->send_stats, &iacp->mutex);
    iacp->lp = lp;
    iacp->debug = debug;

    if (attr != NULL && attr->at_dbgpath != NULL) {
        iacp->attr.at_dbgpath = strdup(attr->at_dbgpath);
        if (iacp->attr.at_dbgpath != NULL)
            iacp->dbgfp = fopen(iacp->attr.at_dbgpath, "a");
        if (iacp->dbgfp != NULL) {
            logioMsg(lp, LOG_INFO, "logging traffic to %s", iacp->attr.at_dbgpath);
        } else {
            logioMsg(lp, LOG_WARNING, "%s: fopen: %s: %s (ignored)", fid, attr->at_dbgpath, strerror(errno));
        }
    }
    return true;
}

bool iacpConnect(IACP_HANDLE *iacp)
{
    static const char *fid = "iacpConnect";

    if (iacp == NULL) {
        errno = EINVAL;
        return false;
    }

    struct sockaddr_in addr;
    if (!utilSetHostAddr(&addr, iacp->peer_name, iacp->port)) {
        int error = errno;
        logioMsg(iacp->lp, LOG_INFO, "%s: server %s: %s", fid, iacp->peer_name, strerror(error));
        errno = error;
        return false;
    }

    // The connect and the handshake each wait at most one time-out.
    const INT64 attemptMsec = 2 * (INT64)iacp->attr.at_timeo;
    int silent = 0;
    for (int attempt = 1;; ++attempt) {
        if (!budgetTake(iacp->budget, attemptMsec)) {
            logioMsg(iacp->lp, LOG_INFO, "%s: retry budget spent", fid);
            errno = budgetLastError(iacp->budget, ETIMEDOUT);
            return false;
        }
        iacp->sd = socket(AF_INET, SOCK_STREAM, 0);
        if (iacp->sd < 0) {
            int error = errno;
            logioMsg(iacp->lp, LOG_INFO, "%s: socket: %s", fid, strerror(error));
            errno = error;
            return false;
        }
        int one = 1;
        setsockopt(iacp->sd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof(one));
        // A frame goes out in parts (preamble, payload, signature) and a
        // request in several small frames: without this each part after the
        // first would wait for the peer's delayed acknowledgement.
        setsockopt(iacp->sd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        iacpSetSocketBuffers(iacp);

        int error = connectBounded(iacp, &addr);
        if (error != 0) {
            // Stopped while connecting needs no line: the caller knows why.
            if (!aborted(iacp)) {
                int level = iacpErrorLevel(error) == IACP_ERR_TRANSIENT ? LOG_DEBUG : LOG_INFO;
                logioMsg(iacp->lp, level, "%s: connect: %s", fid, strerror(error));
            }
        } else {
            pthread_mutex_lock(&iacp->mutex);
            iacp->connect = time(NULL);
            pthread_mutex_unlock(&iacp->mutex);
            if (utilPeerAddr(iacp->sd, iacp->peer_addr, sizeof(iacp->peer_addr)) == NULL)
                iacp->peer_addr[0] = 0;
            char name[sizeof(iacp->peer_name)];
            if (utilPeerName(iacp->sd, name, sizeof(name)) != NULL)
                copyText(iacp->peer_name, name, sizeof(iacp->peer_name));
            copyText(iacp->peer_ident, "pid?@", sizeof(iacp->peer_ident));
            if (iacpClientHandshake(iacp))
                return true;
            error = errno;
            if (error == ETIMEDOUT)
                ++silent;
        }
        closeSocket(iacp);
        budgetNoteFailure(iacp->budget, error);

        // A refusal means nobody listens at that port: unlike a time-out or
        // a dropped connection it will not mend itself within the retries,
        // and waiting them out only hides the reason from the user. Unless
        // the peer served this client before: then it is being restarted.
        int level = iacpErrorLevel(error);
        if (!iacp->attr.at_retry || (UINT32)level > iacp->attr.at_maxerr || attempt >= IACP_MAX_CONNECT_ATTEMPTS ||
            silent >= IACP_MAX_SILENT_ATTEMPTS ||
            (error == ECONNREFUSED && !iacp->attr.at_retry_refused) || aborted(iacp) ||
            !budgetCanRetry(iacp->budget, iacp->attr.at_wait, attemptMsec)) {
            errno = aborted(iacp) ? ECANCELED : error;
            return false;
        }
        logioMsg(iacp->lp, LOG_DEBUG, "%s: delay %lu msec", fid, (unsigned long)iacp->attr.at_wait);
        if (!pauseBetweenAttempts(iacp)) {
            errno = ECANCELED;
            return false;
        }
    }
}

bool iacpReconnect(IACP_HANDLE *iacp)
{
    if (iacp == NULL) {
        errno = EINVAL;
        return false;
    }
    closeSocket(iacp);
    return iacpConnect(iacp);
}

IACP_HANDLE *iacpOpenAbortable(const char *server, int port, const IACP_ATTR *attr, LOGIO *lp, int debug,
                               const UINT8 *abort)
{
    return iacpOpenBudgeted(server, port, attr, lp, debug, abort, NULL);
}

IACP_HANDLE *iacpOpenBudgeted(const char *server, int port, const IACP_ATTR *attr, LOGIO *lp, int debug,
                              const UINT8 *abort, RETRY_BUDGET *budget)
{
    static const char *fid = "iacpOpen";

    if (server == NULL || port <= 0) {
        logioMsg(lp, LOG_INFO, "%s: invalid argument(s)", fid);
        errno = EINVAL;
        return NULL;
    }
    IACP_HANDLE *iacp = (IACP_HANDLE *)malloc(sizeof(IACP_HANDLE));
    if (iacp == NULL) {
        int error = errno;
        logioMsg(lp, LOG_INFO, "%s: malloc: %s", fid, strerror(error));
        errno = error;
        return NULL;
    }
    iacpInitHandle(iacp, server, port, attr, lp, debug);
    iacp->abort = abort;
    iacp->budget = budget;
    if (debug > 0 && lp != NULL)
        logioSetThreshold(lp, LOG_DEBUG);

    if (!iacpConnect(iacp)) {
        int error = errno;
        // The line says what became of the attempts: no connection at all,
        // or one that was made and then failed (a peer that did not answer
        // the handshake, or dropped it). A stop is the caller's own wish
        // and needs no line.
        if (error != ECANCELED && iacp->connect == 0)
            logioMsg(lp, LOG_INFO, "%s: unable to connect to %s:%d", fid, server, port);
        else if (error != ECANCELED)
            logioMsg(lp, LOG_INFO, "%s: %s:%d connected, no handshake: %s", fid, server, port, strerror(error));
        iacpClose(iacp);
        errno = error;
        return NULL;
    }
    return iacp;
}

IACP_HANDLE *iacpOpen(const char *server, int port, const IACP_ATTR *attr, LOGIO *lp, int debug)
{
    return iacpOpenAbortable(server, port, attr, lp, debug, NULL);
}

IACP_HANDLE *iacpDisconnect(IACP_HANDLE *iacp, UINT32 cause)
{
    if (iacp == NULL) {
        errno = EINVAL;
        return NULL;
    }
    if (!iacpSendUINT32(iacp, IACP_TYPE_ALERT, cause))
        return iacp;
    return iacpClose(iacp);
}

IACP_HANDLE *iacpClose(IACP_HANDLE *iacp)
{
    if (iacp == NULL)
        return NULL;
    closeSocket(iacp);
    logioMsg(iacp->lp, LOG_DEBUG, "%s: %s: connection closed", iacp->peer_ident, "iacpClose");
    return iacpFree(iacp);
}

IACP_HANDLE *iacpFree(IACP_HANDLE *iacp)
{
    if (iacp == NULL)
        return NULL;
    // The dump file goes with the handle; leaving it open would leak it.
    if (iacp->dbgfp != NULL)
        fclose(iacp->dbgfp);
    pthread_mutex_destroy(&iacp->mutex);
    free(iacp->attr.at_dbgpath);
    free(iacp);
    return NULL;
}
