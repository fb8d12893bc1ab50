// ArcLink inventory exchange: poll the status of the placed request until
// it is ready, download the volume to its end marker, release the request.
#include "nrtsinfo.h"

#include "settings/krsets.h"
#include "seedlink/seedlink.h"

#include <QtGlobal>

void CNRTSINFO::arclinkExchange(slcd_s* conn, int& result)
{
  const QByteArray server(conn->server_address);
  if (!sl_pause(conn, 1000000UL)) {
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
        if (!sl_pause(conn, 1000000UL)) {
          result = NRTS_FAILED;
          break;
        }
        continue;
      }
      if (++checks >= krsets.alchtimes) {
        result = NRTS_TIMEOUT;
        break;
      }
      if (!sl_pause(conn, static_cast<unsigned long>(qMax(0, krsets.alchperiod)) * 1000000UL)) {
        result = NRTS_FAILED;
        break;
      }
      continue;
    }
    if (s == 0) {
      conn->buflen = 0;
      int empty = 0;
      int length = -1;
      int failed = 0;  // the client's result of a download that failed
      for (;;) {
        const int r = al_dload(conn, 0);
        if (r > 0) {
          if (conn->end_seen) {
            length = conn->buflen - conn->end_len;
            break;
          }
          empty = 0;
        } else if (r == 0) {
          if (++empty >= 21) {
            // The server stopped sending the list: a time-out.
            failed = -4;
            break;
          }
          if (!sl_pause(conn, 250000UL))
            break;
        } else {
          failed = r;
          break;
        }
      }
      if (length >= 1 && result == NRTS_OK) {
        if (!alink_packet_handler(conn->buf, length))
          result = NRTS_BADLIST;
      } else if (failed != 0) {
        result = arclinkFailure(conn, server, failed);
      } else {
        result = NRTS_FAILED;
      }
      break;
    }
    if (s == -2 && conn->buf != nullptr && conn->buflen > 0)
      // The server's own text of the status error goes with the message.
      arclinkFailure(conn, server, s);
    result = s == -3 ? NRTS_ENCRYPTED : s == -4 ? NRTS_TIMEOUT : NRTS_STATUSERR;
    break;
  }
  al_purge(conn);
}
