// ArcLink inventory exchange: poll the status of the placed request until
// it is ready, download the volume to its end marker, release the request.
#include "nrtsinfo.h"

#include "settings/krsets.h"
#include "seedlink/seedlink.h"

#include <QtGlobal>

// Sleeps ms in slices of 100 ms; false as soon as the query's stop is set.
static bool pauseMs(const slcd_s* conn, long ms)
{
  for (; ms > 0; ms -= 100) {
    if (conn->stop && __atomic_load_n(conn->stop, __ATOMIC_SEQ_CST) != 0)
      return false;
    slp_usleep(static_cast<unsigned long>(ms < 100 ? ms : 100) * 1000UL);
  }
  return !(conn->stop && __atomic_load_n(conn->stop, __ATOMIC_SEQ_CST) != 0);
}

void CNRTSINFO::arclinkExchange(slcd_s* conn, int& result)
{
  if (!pauseMs(conn, 1000)) {
    result = NRTS_FAILED;
    return;
  }
  int notReady = 0;
  int checks = 0;
  for (;;) {
    const int s = al_status(conn);
    if (s == 1) {
      // The first answers come soon after the request; only later ones
      // count against the user's number of checks.
      if (notReady < 4) {
        ++notReady;
        if (!pauseMs(conn, 1000)) {
          result = NRTS_FAILED;
          break;
        }
        continue;
      }
      if (++checks >= krsets.alchtimes) {
        result = NRTS_TIMEOUT;
        break;
      }
      if (!pauseMs(conn, qMax(0, krsets.alchperiod) * 1000L)) {
        result = NRTS_FAILED;
        break;
      }
      continue;
    }
    if (s == 0) {
      conn->buflen = 0;
      int empty = 0;
      int length = -1;
      for (;;) {
        const int r = al_dload(conn, 0);
        if (r > 0) {
          if (conn->end_seen) {
            length = conn->buflen - conn->end_len;
            break;
          }
          empty = 0;
        } else if (r == 0) {
          if (++empty >= 21 || !pauseMs(conn, 250))
            break;
        } else {
          break;
        }
      }
      if (length >= 1 && result == NRTS_OK) {
        if (!alink_packet_handler(conn->buf, length))
          result = NRTS_BADLIST;
      } else {
        result = NRTS_FAILED;
      }
      break;
    }
    result = s == -3 ? NRTS_ENCRYPTED : s == -4 ? NRTS_TIMEOUT : NRTS_STATUSERR;
    break;
  }
  al_purge(conn);
}
