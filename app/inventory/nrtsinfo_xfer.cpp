// XFER inventory: one configuration request; the reply lists every station
// and channel with its sample interval and the span of data held.
#include "nrtsinfo.h"
#include "settings/reasons.h"

#include "util/util.h"
#include "xfer/xfer.h"

#include <QtGlobal>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

static QString nameText(const char* field)
{
  return QString::fromLatin1(field, static_cast<int>(strnlen(field, XFER_NAMLEN)));
}

int CNRTSINFO::xferQuery(const QByteArray& host, int port, bool times)
{
  // Both records hold room for every station and channel (megabytes): on
  // the heap, never on the GUI thread's stack.
  std::unique_ptr<xfer_req, void (*)(void*)> req(static_cast<xfer_req*>(calloc(1, sizeof(xfer_req))), free);
  std::unique_ptr<xfer_cnf, void (*)(void*)> cnf(static_cast<xfer_cnf*>(calloc(1, sizeof(xfer_cnf))), free);
  if (!req || !cnf)
    return NRTS_FAILED;
  req->protocol = XFER_PROTOCOL;
  req->type = XFER_CNFREQ;
  req->timeout = 60;
  req->sndbuf = 0;
  req->rcvbuf = 0;
  req->client_id = static_cast<int>(getpid());
  req->preamble_flag = 1;
  errno = 0;
  Xfer_SetStopFlag(stop ? &stop->xfer : nullptr);
  const int sock = Xfer_Connect2(host.constData(), nullptr, port, "tcp", req.get(), cnf.get(), 1, 30);
  Xfer_SetStopFlag(nullptr);
  if (sock < 0) {
    // No answer in time is said as every protocol's time-out is.
    if (xfer_errno == XFER_ETIMEDOUT)
      return NRTS_TIMEOUT;
    const QByteArray hostPort = host + ':' + QByteArray::number(port);
    // A failed connect keeps the system's reason; the client names the rest.
    failure = withReason(QString::fromLatin1(hostPort), xferReason(errno));
    return NRTS_FAILED;
  }
  shutdown(sock, SHUT_RDWR);
  utilCloseSocket(sock);

  if (!times)
    Clear();
  const int nsta = qBound(0, cnf->nsta, XFER_MAXSTA);
  for (int i = 0; i < nsta; ++i) {
    const xfer_stacnf& sta = cnf->sta[i];
    const QString staName = nameText(sta.name);
    const int nchn = qBound(0, sta.nchn, XFER_MAXCHN);
    for (int j = 0; j < nchn; ++j) {
      const xfer_chncnf& chn = sta.chn[j];
      if (!times) {
        // A zero interval names no rate: unknown, not infinite.
        const double sps = xfer_SampleRate(chn.sint);
        AddStaChan(staName, QString(), nameText(chn.name), QString(), sps, false, false, nullptr);
        continue;
      }
      CNRTSSTAINFO* station = LookupStation(staName, QString());
      if (!station)
        continue;
      CNRTSCHANINFO* channel = station->LookupChannel(nameText(chn.name), QString());
      if (!channel)
        continue;
      channel->tbeg = chn.beg;
      channel->tend = chn.end;
    }
  }
  return NRTS_OK;
}
