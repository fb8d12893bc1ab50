// Per-direction frame and byte statistics, and the handle queries, all under
// the handle's mutex.
#include "iacp/iacp.h"

#include <errno.h>
#include <math.h>
#include <string.h>

// Keeps running frame and byte totals in an IACP_STATS and hands out copies of them, and of single
// handle fields, taken under a lock. iacpInitStats must run before the counters are used, since it
// zeroes them and stores the mutex the updaters lock. The updaters lock stats->mutex while the
// getters lock the handle's own mutex, so the two exclude each other only if the handle's mutex
// was the one passed in. The attribute printer and the incoming-record helpers at the end take no
// lock.
void iacpInitStats(IACP_STATS *stats, pthread_mutex_t *mutex)
{
    if (stats == NULL)
        return;
    memset(stats, 0, sizeof(*stats));
    stats->mutex = mutex;
}

// A true locked means the caller already holds the mutex, and a null mutex means no locking at
// all. The same flag must go to unlockStats, or the mutex is left held or released twice.
static void lockStats(IACP_STATS *stats, bool locked)
{
    if (!locked && stats->mutex != NULL)
        pthread_mutex_lock(stats->mutex);
}

static void unlockStats(IACP_STATS *stats, bool locked)
{
    if (!locked && stats->mutex != NULL)
        pthread_mutex_unlock(stats->mutex);
}

void iacpIncrByteCounter(IACP_STATS *stats, UINT32 n, bool locked)
{
    if (stats == NULL)
        return;
    lockStats(stats, locked);
    stats->nbytes += n;
    unlockStats(stats, locked);
}

// Truncated square root, exact for every 64-bit value, held within 32 bits.
static UINT32 isqrt(UINT64 x)
{
    // A double has 53 bits of precision, so for large x the root can be slightly off in either
    // direction; the loops below correct it. For x = 2^64 - 1 the conversion rounds up to 2^64 and
    // the root comes out as 2^32.
    UINT64 r = (UINT64)sqrt((double)x);
    // With r at most 2^32 - 1, r * r fits in 64 bits and the comparison below cannot wrap.
    if (r > 0xFFFFFFFFULL)
        r = 0xFFFFFFFFULL;
    while (r > 0 && r * r > x)
        --r;
    // The bound on r comes first so that (r + 1) * (r + 1) cannot overflow either.
    while (r < 0xFFFFFFFFULL && (r + 1) * (r + 1) <= x)
        ++r;
    return (UINT32)r;
}

void iacpUpdateFrameStats(IACP_STATS *stats, UINT32 len, bool locked)
{
    if (stats == NULL)
        return;
    lockStats(stats, locked);
    ++stats->nframes;
    // The first frame sets both limits; minlen starts at 0, so a plain comparison would never
    // raise it.
    if (stats->nframes == 1) {
        stats->maxlen = len;
        stats->minlen = len;
    } else {
        if (len > stats->maxlen)
            stats->maxlen = len;
        if (len < stats->minlen)
            stats->minlen = len;
    }
    stats->sum += len;
    // Widening before the multiplication matters: in 32 bits the square would wrap from a length
    // of 65536 on.
    stats->sumsq += (UINT64)len * len;
    // Both divisions truncate, and nframes was raised above, before it divides. Lengths 3 and 4
    // give sum 7 and mean 3, then sumsq 25, 25 / 2 = 12 and an rms of 3.
    stats->meanlen = (UINT32)(stats->sum / stats->nframes);
    stats->rmslen = isqrt(stats->sumsq / stats->nframes);
    unlockStats(stats, locked);
}

// Copies the whole structure under one lock, so the counts, limits and means in it belong
// together. The copy also carries the mutex pointer of the original.
static IACP_STATS *copyStats(IACP_HANDLE *iacp, const IACP_STATS *stats, IACP_STATS *out)
{
    if (iacp == NULL || out == NULL) {
        errno = EINVAL;
        return NULL;
    }
    pthread_mutex_lock(&iacp->mutex);
    *out = *stats;
    pthread_mutex_unlock(&iacp->mutex);
    return out;
}

IACP_STATS *iacpGetSendStats(IACP_HANDLE *iacp, IACP_STATS *out)
{
    // The null test comes before the member address is formed; copyStats then reports the null
    // handle with EINVAL.
    return copyStats(iacp, iacp == NULL ? NULL : &iacp->send_stats, out);
}

IACP_STATS *iacpGetRecvStats(IACP_HANDLE *iacp, IACP_STATS *out)
{
    return copyStats(iacp, iacp == NULL ? NULL : &iacp->recv_stats, out);
}

// One field read under the mutex; a null handle gives the fallback with EINVAL.
#define QUERY(handle, field, fallback)                 \
    do {                                               \
        if ((handle) == NULL) {                        \
            errno = EINVAL;                            \
            return (fallback);                         \
        }                                              \
        pthread_mutex_lock(&(handle)->mutex);          \
        auto value_ = (handle)->field;                 \
        pthread_mutex_unlock(&(handle)->mutex);        \
        return value_;                                 \
    } while (0)

time_t iacpGetStartTime(IACP_HANDLE *iacp)
{
    // QUERY returns from this function on both paths, so a statement placed after it would not
    // run.
    QUERY(iacp, connect, 0);
}

int iacpGetSendError(IACP_HANDLE *iacp)
{
    QUERY(iacp, send_error, -1);
}

time_t iacpGetSendTstamp(IACP_HANDLE *iacp)
{
    QUERY(iacp, send_tstamp, -1);
}

int iacpGetRecvError(IACP_HANDLE *iacp)
{
    QUERY(iacp, recv_error, -1);
}

int iacpGetRecvStatus(IACP_HANDLE *iacp)
{
    QUERY(iacp, recv_status, -1);
}

time_t iacpGetRecvTstamp(IACP_HANDLE *iacp)
{
    QUERY(iacp, recv_tstamp, -1);
}

int iacpGetDebug(IACP_HANDLE *iacp)
{
    QUERY(iacp, debug, 0);
}

INT64 iacpGetTimeoutInterval(IACP_HANDLE *iacp)
{
    QUERY(iacp, attr.at_timeo, -1);
}

INT64 iacpGetRetryInterval(IACP_HANDLE *iacp)
{
    QUERY(iacp, attr.at_wait, -1);
}

UINT32 iacpGetMaxError(IACP_HANDLE *iacp)
{
    QUERY(iacp, attr.at_maxerr, 0xFFFFFFFF);
}

bool iacpGetRetry(IACP_HANDLE *iacp)
{
    QUERY(iacp, attr.at_retry, false);
}

bool iacpGetDisabled(IACP_HANDLE *iacp)
{
    // A null handle reads the same as one that is not disabled; only errno tells them apart.
    QUERY(iacp, disabled, false);
}

LOGIO *iacpGetLogio(IACP_HANDLE *iacp)
{
    // The mutex covers reading the pointer, not later use of the object it points to.
    QUERY(iacp, lp, NULL);
}

IACP_ATTR *iacpGetAttr(IACP_HANDLE *iacp, IACP_ATTR *out)
{
    if (iacp == NULL || out == NULL) {
        errno = EINVAL;
        return NULL;
    }
    pthread_mutex_lock(&iacp->mutex);
    *out = iacp->attr;
    pthread_mutex_unlock(&iacp->mutex);
    return out;
}

// Reads attr without a lock, so a handle that other threads may change should be printed from a
// copy made by iacpGetAttr.
void iacpPrintAttr(FILE *fp, const IACP_ATTR *attr)
{
    if (fp == NULL || attr == NULL)
        return;
    fprintf(fp, "Socket I/O timeout, msecs (at_timeo)  = %lu\n", (unsigned long)attr->at_timeo);
    fprintf(fp, "TCP/IP transmit buffer    (at_sndbuf) = %lu\n", (unsigned long)attr->at_sndbuf);
    fprintf(fp, "TCP/IP receive  buffer    (at_rcvbuf) = %lu\n", (unsigned long)attr->at_rcvbuf);
    fprintf(fp, "I/O error tolerance       (at_maxerr) = %s\n", iacpMaxerrString(attr->at_maxerr));
    fprintf(fp, "Retry flag                (at_retry)  = %s\n", utilBoolToString(attr->at_retry));
    fprintf(fp, "Retry interval, msecs     (at_wait)   = %lu\n", (unsigned long)attr->at_wait);
}

void iacpInitIncoming(IACP_INCOMING *incoming)
{
    if (incoming == NULL)
        return;
    incoming->type = 0;
    listInit(&incoming->list);
}

// Meant for reuse: the list must already have been set up by iacpInitIncoming.
void iacpResetIncoming(IACP_INCOMING *incoming)
{
    if (incoming == NULL)
        return;
    incoming->type = 0;
    listClear(&incoming->list);
}
