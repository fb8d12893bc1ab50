// The XFER connection: request encoding, connecting with retries, the
// configuration reply and the receiving of waveform messages.
#include "xfer/xfer.h"
#include "xfer/private.h"

#include "util/util.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

static pthread_mutex_t lookup_lock = PTHREAD_MUTEX_INITIALIZER;
static const std::atomic<int> *stop_flag = nullptr;
static RETRY_BUDGET *retry_budget = nullptr;

int XferLibInit(void)
{
    return pthread_mutex_init(&lookup_lock, nullptr);
}

void Xfer_SetStopFlag(const std::atomic<int> *flag)
{
    stop_flag = flag;
}

void Xfer_SetBudget(RETRY_BUDGET *budget)
{
    retry_budget = budget;
}

RETRY_BUDGET *xfer_Budget(void)
{
    return retry_budget;
}

bool xfer_StopRequested(void)
{
    return stop_flag != nullptr && stop_flag->load() != 0;
}

static bool stop_requested(void)
{
    return xfer_StopRequested();
}

static bool stop_func(const void *)
{
    return stop_requested();
}

// Sleeps ms milliseconds; false when the stop flag ends it.
static bool pause_ms(long ms)
{
    return utilPauseMsec(static_cast<UINT32>(ms), stop_func, nullptr);
}

void Xfer_Exit(int sd, int status)
{
    if (sd > 0)
        utilCloseSocket(sd);
    util_log(1, "exit %d", status);
    exit(status);
}

// ---- Request encoding ------------------------------------------------------

static UINT8 *pack_name(UINT8 *p, const char *name)
{
    // Names travel as 8 NUL-padded bytes, so at most 7 characters.
    UINT8 field[XFER_NAMLEN] = {};
    memcpy(field, name, strnlen(name, XFER_NAMLEN - 1));
    return p + utilPackBytes(p, field, XFER_NAMLEN);
}

static UINT8 *pack_time(UINT8 *p, double t)
{
    struct xfer_time_pair *pair = xfer_time(t);
    p += utilPackINT32(p, pair->sec);
    return p + utilPackUINT32(p, pair->usec);
}

static UINT8 *xfer_EncodePreamble(UINT8 *p, const struct xfer_req *req)
{
    p += utilPackINT16(p, static_cast<INT16>(req->protocol));
    p += utilPackINT32(p, req->type);
    p += utilPackINT16(p, static_cast<INT16>(req->timeout));
    p += utilPackINT32(p, req->sndbuf);
    p += utilPackINT32(p, req->rcvbuf);
    p += utilPackINT32(p, req->client_id);
    return p + utilPackINT16(p, static_cast<INT16>(req->preamble_flag));
}

static UINT8 *xfer_EncodeChnReq(UINT8 *p, const struct xfer_chnreq *chn)
{
    p = pack_name(p, chn->name);
    p = pack_time(p, chn->beg);
    return pack_time(p, chn->end);
}

static UINT8 *xfer_EncodeStaReq(UINT8 *p, const struct xfer_stareq *sta)
{
    p = pack_name(p, sta->name);
    p += utilPackINT16(p, static_cast<INT16>(sta->nchn));
    for (int i = 0; i < sta->nchn; i++)
        p = xfer_EncodeChnReq(p, &sta->chn[i]);
    return p;
}

static UINT8 *xfer_EncodeWavReq(UINT8 *p, const struct xfer_req *req)
{
    p += utilPackINT16(p, static_cast<INT16>(req->option1));
    p += utilPackINT16(p, static_cast<INT16>(req->option2));
    p += utilPackINT16(p, static_cast<INT16>(req->option3));
    p += utilPackINT16(p, static_cast<INT16>(req->nsta));
    for (int i = 0; i < req->nsta; i++)
        p = xfer_EncodeStaReq(p, &req->sta[i]);
    return p;
}

// Encodes the request body into buf; its length, or -1 with xfer_errno.
static int xfer_EncodeReq(UINT8 *buf, const struct xfer_req *req)
{
    static const char *fid = "xfer_EncodeReq";
    if (req->protocol != XFER_PROTOCOL) {
        xfer_errno = XFER_EPROTOCOL;
        return -1;
    }
    if (req->type != XFER_CNFREQ && req->type != XFER_WAVREQ) {
        xfer_errno = XFER_EREQUEST;
        return -1;
    }
    if (req->type == XFER_WAVREQ) {
        // The counts index the request's own arrays: refuse what they cannot hold.
        if (req->nsta < 0 || req->nsta > XFER_MAXSTA) {
            util_log(1, "%s: nsta %d outside 0 .. %d", fid, req->nsta, XFER_MAXSTA);
            xfer_errno = XFER_ELIMIT;
            return -1;
        }
        for (int i = 0; i < req->nsta; i++) {
            if (req->sta[i].nchn < 0 || req->sta[i].nchn > XFER_MAXCHN) {
                util_log(1, "%s: nchn %d outside 0 .. %d", fid, req->sta[i].nchn, XFER_MAXCHN);
                xfer_errno = XFER_ELIMIT;
                return -1;
            }
        }
    }
    UINT8 *p = xfer_EncodePreamble(buf, req);
    if (req->type == XFER_WAVREQ)
        p = xfer_EncodeWavReq(p, req);
    return static_cast<int>(p - buf);
}

int xfer_SendReq(int sd, struct xfer_req *req)
{
    int len = xfer_EncodeReq(reinterpret_cast<UINT8 *>(Xfer_Buffer) + 4, req);
    if (len < 0)
        return -1;
    return xfer_SendMsg(sd, Xfer_Buffer, len);
}

// ---- Receiving -------------------------------------------------------------

// After a break: reads the message that carries the code. False on failure
// (xfer_errno set); a message too short for a code is illegal data.
static bool recv_break_code(int sd, INT32 *code)
{
    int len = 0;
    if (xfer_RecvMsg(sd, Xfer_Buffer, Xfer_Buflen, &len) != 0)
        return false;
    if (len < 4) {
        util_log(1, "xfer_RecvMsg: break code message of %d bytes", len);
        xfer_errno = XFER_EINVAL;
        return false;
    }
    utilUnpackINT32(reinterpret_cast<const UINT8 *>(Xfer_Buffer), code);
    return true;
}

int xfer_RecvCnf(int sd, struct xfer_cnf *cnf)
{
    int len = 0;
    if (xfer_RecvMsg(sd, Xfer_Buffer, Xfer_Buflen, &len) != 0)
        return -1;
    if (len == 0) {
        // In place of the reply even a heartbeat or end of data is a failure.
        INT32 code;
        if (recv_break_code(sd, &code))
            xfer_errno = code;
        return -1;
    }
    return xfer_DecodeCnf(cnf, Xfer_Buffer, len);
}

int Xfer_RecvWav(int sd, struct xfer_cnf *cnf, struct xfer_wav *wav)
{
    // Only samples give the budget back, and every wait of xfer_RecvMsg
    // asks it first: a server that sends heartbeats and nothing else is
    // given up once the next wait would pass the budget's limit.
    for (;;) {
        int len = 0;
        if (xfer_RecvMsg(sd, Xfer_Buffer, Xfer_Buflen, &len) != 0)
            return -1;
        // A message that came whole leaves the next one where it begins:
        // one that does not decode costs only itself.
        if (len > 0)
            return xfer_DecodeWav(cnf, wav, Xfer_Buffer, len) == 0 ? 0 : 2;
        INT32 code;
        if (!recv_break_code(sd, &code))
            return -1;
        if (code == XFER_FINISHED) {
            xfer_errno = 0;
            return 1;
        }
        if (code != XFER_HEARTBEAT) {
            xfer_errno = code;
            return -1;
        }
        util_log(2, "HEARTBEAT received");
    }
}

// ---- Connecting --------------------------------------------------------------

// Errors after which another connection attempt may succeed.
static bool transient(int error)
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
        return true;
    default:
        return false;
    }
}

// Connects the socket within the send wait, the stop flag looked at between
// the wait's slices: a host that drops every packet would otherwise hold a
// blocking connect for the kernel's two minutes. The socket is blocking
// again afterwards, as the transfer steps expect. 0 when connected, else
// the reason (ECANCELED for a stop).
static int connect_bounded(int sd, const struct sockaddr_in *sa)
{
    int flags = fcntl(sd, F_GETFL);
    fcntl(sd, F_SETFL, flags | O_NONBLOCK);
    int error = 0;
    if (connect(sd, reinterpret_cast<const struct sockaddr *>(sa), sizeof *sa) != 0) {
        error = errno;
        if (error == EINPROGRESS || error == EINTR) {
            int rc = utilWaitReady(sd, POLLOUT, xfer_SendWaitMs(), stop_func, nullptr);
            if (rc == 0) {
                error = ETIMEDOUT;
            } else if (rc < 0) {
                error = errno;
            } else {
                socklen_t len = sizeof error;
                if (getsockopt(sd, SOL_SOCKET, SO_ERROR, &error, &len) != 0)
                    error = errno;
            }
        }
    }
    fcntl(sd, F_SETFL, flags);
    return error;
}

// Resolves host (a name or a dotted address) to an IPv4 address under the
// process-wide look-up lock.
static bool resolve(const char *host, struct in_addr *addr)
{
    struct addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo *res = nullptr;
    pthread_mutex_lock(&lookup_lock);
    bool ok = host != nullptr && getaddrinfo(host, nullptr, &hints, &res) == 0 && res != nullptr;
    if (ok)
        *addr = reinterpret_cast<struct sockaddr_in *>(res->ai_addr)->sin_addr;
    if (res != nullptr)
        freeaddrinfo(res);
    pthread_mutex_unlock(&lookup_lock);
    return ok;
}

int Xfer_Connect2(const char *host, const char *service, int port, const char *protocol_name,
                  struct xfer_req *req, struct xfer_cnf *cnf, int retry, int spare)
{
    static const char *fid = "Xfer_Connect2";
    (void)protocol_name;
    (void)spare;

    req->timeout = XFER_SEND_TIMEOUT;
    if (req->sndbuf <= 0)
        req->sndbuf = XFER_SOCKBUF;
    if (req->rcvbuf <= 0)
        req->rcvbuf = XFER_SOCKBUF;

    if (service != nullptr) {
        pthread_mutex_lock(&lookup_lock);
        struct servent *se = getservbyname(service, "tcp");
        if (se != nullptr)
            port = ntohs(static_cast<uint16_t>(se->s_port));
        pthread_mutex_unlock(&lookup_lock);
    }

    // The Part's pattern of pauses (0, 30, 60, 90 s, ...) holds, but the
    // attempts are bounded and a stop request ends them, so that a query of
    // a refusing server cannot block its caller for ever.
    for (int attempt = 0; attempt < XFER_MAXATTEMPTS; ) {
        if (attempt > 0 && stop_requested())
            return -1;
        long pause = static_cast<long>(attempt % 4) * xfer_RetryUnitMs();
        // The connect, the request and its reply each wait at most their
        // time-out. An attempt the budget would refuse after its pause is
        // not paused for.
        const int64_t attemptMs = 2 * static_cast<int64_t>(xfer_SendWaitMs()) + xfer_RecvWaitMs();
        const bool worthIt = budgetCanRetry(retry_budget, pause, attemptMs);
        if (worthIt && pause > 0 && !pause_ms(pause))
            return -1;
        if (!worthIt || !budgetTake(retry_budget, attemptMs)) {
            util_log(1, "%s: retry budget spent", fid);
            if (xfer_errno == 0)
                xfer_errno = XFER_ETIMEDOUT;
            return -1;
        }
        ++attempt;
        bool again = retry != 0 && attempt < XFER_MAXATTEMPTS;

        struct sockaddr_in sa;
        memset(&sa, 0, sizeof sa);
        sa.sin_family = AF_INET;
        sa.sin_port = htons(static_cast<uint16_t>(port));
        if (!resolve(host, &sa.sin_addr)) {
            util_log(1, "%s: can't resolve %s", fid, host != nullptr ? host : "(null)");
            xfer_errno = XFER_ECONNECT;
            return -1;
        }

        int sd = socket(AF_INET, SOCK_STREAM, 0);
        if (sd < 0) {
            perror("socket");
            xfer_errno = XFER_EIO;
            return -1;
        }
        int one = 1;
        setsockopt(sd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
        if (req->sndbuf > 0)
            setsockopt(sd, SOL_SOCKET, SO_SNDBUF, &req->sndbuf, sizeof req->sndbuf);
        if (req->rcvbuf > 0)
            setsockopt(sd, SOL_SOCKET, SO_RCVBUF, &req->rcvbuf, sizeof req->rcvbuf);

        int error = connect_bounded(sd, &sa);
        if (error != 0) {
            errno = error;
            perror("connect");
            utilCloseSocket(sd);
            xfer_errno = XFER_EHANGUP;
            errno = error;
            // A refusal means nobody listens at that port: retrying it would
            // only keep the caller waiting for the same answer.
            if (transient(error) && error != ECONNREFUSED && again)
                continue;
            return -1;
        }

        util_log(1, "sending request");
        if (xfer_SendReq(sd, req) == 0) {
            util_log(1, "waiting for acknowledgment");
            if (xfer_RecvCnf(sd, cnf) == 0) {
                util_log(1, "request accepted");
                return sd;
            }
            util_log(2, "%s: xfer_RecvCnf failed: %s", fid, Xfer_ErrStr());
        } else {
            util_log(2, "%s: xfer_SendReq failed: %s", fid, Xfer_ErrStr());
        }
        utilCloseSocket(sd);
        // A server that took the connection and let the whole send or reply
        // wait pass without a word is not answering: trying it again would
        // keep the caller for minutes to no end.
        if (again && retry < 0)
            continue;
        return -1;
    }
    return -1;
}
