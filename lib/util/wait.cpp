// Waits on a socket and pauses that the caller's stop request ends: each is
// cut into slices, the stop looked at between them.
#include "util/util.h"

#include <errno.h>
#include <poll.h>
#include <time.h>

static INT64 nowMsec(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (INT64)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

static bool stopped(UTIL_STOP_FUNC stop, const void *context)
{
    return stop != NULL && stop(context);
}

int utilWaitReady(int fd, short events, INT64 msec, UTIL_STOP_FUNC stop, const void *context)
{
    if (fd < 0) {
        // poll() would ignore the descriptor and sit out the whole wait.
        errno = ENOTCONN;
        return -1;
    }
    const INT64 deadline = nowMsec() + msec;
    for (;;) {
        if (stopped(stop, context)) {
            errno = ECANCELED;
            return -1;
        }
        INT64 left = deadline - nowMsec();
        if (left <= 0)
            return 0;
        struct pollfd pfd;
        pfd.fd = fd;
        pfd.events = events;
        pfd.revents = 0;
        int rc = poll(&pfd, 1, left < UTIL_STOP_SLICE_MSEC ? (int)left : UTIL_STOP_SLICE_MSEC);
        if (rc < 0 && errno == EINTR)
            continue;  // the same deadline holds
        if (rc < 0)
            return -1;
        if (rc > 0 && (pfd.revents & POLLNVAL)) {
            errno = EBADF;
            return -1;
        }
        if (rc > 0)
            return 1;
    }
}

bool utilPauseMsec(UINT32 msec, UTIL_STOP_FUNC stop, const void *context)
{
    const INT64 deadline = nowMsec() + msec;
    for (;;) {
        if (stopped(stop, context))
            return false;
        INT64 left = deadline - nowMsec();
        if (left <= 0)
            return true;
        utilDelayMsec((UINT32)(left < UTIL_STOP_SLICE_MSEC ? left : UTIL_STOP_SLICE_MSEC));
    }
}
