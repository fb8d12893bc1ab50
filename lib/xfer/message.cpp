// Message framing of the XFER protocol: the shared buffer and error code,
// bounded reads and writes, length-prefixed messages and wire times.
#include "xfer/xfer.h"
#include "xfer/private.h"

#include "util/util.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

static char xfer_buffer[XFER_BUFLEN];

char *Xfer_Buffer = xfer_buffer;
int Xfer_Buflen = XFER_BUFLEN;
int xfer_errno = 0;

static int retry_unit_ms = XFER_RETRY_UNIT_MS;
static int send_wait_ms = XFER_SEND_WAIT_MS;
static int recv_wait_ms = XFER_RECV_WAIT_MS;

void Xfer_SetWaits(int retry_unit, int send_ms, int recv_ms)
{
    retry_unit_ms = retry_unit > 0 ? retry_unit : XFER_RETRY_UNIT_MS;
    send_wait_ms = send_ms > 0 ? send_ms : XFER_SEND_WAIT_MS;
    recv_wait_ms = recv_ms > 0 ? recv_ms : XFER_RECV_WAIT_MS;
}

int xfer_RetryUnitMs(void)
{
    return retry_unit_ms;
}

int xfer_SendWaitMs(void)
{
    return send_wait_ms;
}

int xfer_RecvWaitMs(void)
{
    return recv_wait_ms;
}

const char *Xfer_ErrStr(void)
{
    static const char *const texts[] = {
        nullptr,
        "unsupported protocol",
        "unrecognized request code",
        "unsupported format",
        "none of the requested stations/channels are available",
        "server fault",
        "server busy",
        "unauthorized connection refused by server",
        "request rejected by server",
        "unable to install signal handler",
        "implementation defined limit exceeded",
        "illegal data received",
        "message too large to receive",
        "connection timed out",
        "no connection with peer",
        "no peer",
        "I/O error",
        "can't resolve hostname/address",
    };
    static char unknown[41];
    if (xfer_errno >= 1 && xfer_errno <= XFER_ECONNECT)
        return texts[xfer_errno];
    snprintf(unknown, sizeof unknown, "unknown error 0x%x", static_cast<unsigned>(xfer_errno));
    return unknown;
}

static bool stop_func(const void *)
{
    return xfer_StopRequested();
}

// One wait of a transfer step: 1 ready, -1 failed with xfer_errno set (13
// when ms ran out, 16 for other errors and for a stop, which the wait looks
// at between its slices).
static int wait_step(int sd, short events, int ms)
{
    int rc = utilWaitReady(sd, events, ms, stop_func, nullptr);
    if (rc > 0)
        return 1;
    if (rc == 0) {
        errno = ETIMEDOUT;
        xfer_errno = XFER_ETIMEDOUT;
        return -1;
    }
    xfer_errno = XFER_EIO;
    return -1;
}

// The result of one read or write: true when the transfer goes on.
static bool io_step(ssize_t r, bool *retry)
{
    *retry = r < 0 && (errno == EINTR || errno == EAGAIN);
    if (r < 0 && !*retry) {
        xfer_errno = XFER_EIO;
        return false;
    }
    return true;
}

// Reads exactly n bytes. Every wait has its own limit, so a slow but steady
// server never times out.
static bool xfer_Read(int sd, char *buf, long n)
{
    long got = 0;
    while (got < n) {
        // A server that sends a byte now and then never lets one wait run
        // out: the budget bounds the whole message.
        if (!budgetAllows(xfer_Budget(), recv_wait_ms)) {
            util_log(1, "xfer_Read: retry budget spent");
            errno = ETIMEDOUT;
            xfer_errno = XFER_ETIMEDOUT;
            return false;
        }
        int rc = wait_step(sd, POLLIN, recv_wait_ms);
        if (rc < 0)
            return false;
        ssize_t r = recv(sd, buf + got, static_cast<size_t>(n - got), 0);
        if (r == 0) {
            errno = ECONNRESET;
            xfer_errno = XFER_EHANGUP;
            return false;
        }
        bool retry;
        if (!io_step(r, &retry))
            return false;
        if (!retry)
            got += r;
    }
    return true;
}

// Writes exactly n bytes. MSG_NOSIGNAL keeps a peer that went away from
// ending the process with SIGPIPE; the write then fails like any other.
// MSG_DONTWAIT makes each write take only what fits now, so that a peer
// that stops reading is caught by the wait instead of blocking the write.
static bool xfer_Write(int sd, const char *buf, long n)
{
    long done = 0;
    while (done < n) {
        int rc = wait_step(sd, POLLOUT, send_wait_ms);
        if (rc < 0)
            return false;
        ssize_t w = send(sd, buf + done, static_cast<size_t>(n - done), MSG_NOSIGNAL | MSG_DONTWAIT);
        bool retry;
        if (!io_step(w, &retry))
            return false;
        if (!retry)
            done += w;
    }
    return true;
}

int xfer_SendMsg(int sd, char *buf, int len)
{
    utilPackINT32(reinterpret_cast<UINT8 *>(buf), len);
    return xfer_Write(sd, buf, static_cast<long>(len) + 4) ? 0 : -1;
}

int xfer_RecvMsg(int sd, char *buf, int maxlen, int *len)
{
    static const char *fid = "xfer_RecvMsg";
    if (maxlen < 4) {
        util_log(1, "%s: message buffer too small (%d < %d)", fid, maxlen, 4);
        xfer_errno = XFER_ELIMIT;
        return -1;
    }
    char head[4];
    if (!xfer_Read(sd, head, 4))
        return -1;
    INT32 n;
    utilUnpackINT32(reinterpret_cast<const UINT8 *>(head), &n);
    *len = n;
    if (n == 0) {
        util_log(3, "BREAK received");
        return 0;
    }
    if (n > maxlen) {
        util_log(1, "%s: incoming message too big (msglen=%d, maxlen=%d)", fid, n, maxlen);
        xfer_errno = XFER_ETOOBIG;
        return -1;
    }
    if (n < 0) {
        xfer_errno = XFER_EIO;
        return -1;
    }
    return xfer_Read(sd, buf, n) ? 0 : -1;
}

struct xfer_time_pair *xfer_time(double t)
{
    static struct xfer_time_pair pair;
    // Clamp to the field's range: a time outside it cannot travel anyway,
    // and the conversion of such a value would be undefined.
    double whole = std::trunc(t);
    if (!(whole >= -2147483648.0))
        whole = -2147483648.0;
    if (whole > 2147483647.0)
        whole = 2147483647.0;
    pair.sec = static_cast<int32_t>(whole);
    double usec = (t - whole) * 1000000.0;
    if (!(usec >= 0.0))
        usec = 0.0;
    if (usec > 4294967295.0)
        usec = 4294967295.0;
    pair.usec = static_cast<uint32_t>(usec);
    return &pair;
}

double xfer_dtime(const struct xfer_time_pair *pair)
{
    return static_cast<double>(pair->sec) + static_cast<double>(pair->usec) / 1000000.0;
}
