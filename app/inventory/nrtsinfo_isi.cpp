// ISI inventory: the configuration list gives the stations and channels,
// the state-of-health list the span of data held for each stream.
#include "nrtsinfo.h"

#include "isi/isi.h"

#include <cerrno>
#include <cmath>
#include <cstring>

static int isiRetryWaitMs = 0;

void nrtsSetIsiRetryWait(int msec)
{
  isiRetryWaitMs = msec;
}

// A fixed name field read up to its NUL, never past the field.
template <size_t N>
static QString fieldText(const char (&field)[N])
{
  return QString::fromLatin1(field, static_cast<int>(strnlen(field, N)));
}

// A pair of zero factor or multiplier names no rate: unknown, not infinite.
static double isiSps(const ISI_SRATE& rate)
{
  const double sint = isiSrateToSint(&rate);
  if (!std::isfinite(sint) || sint <= 0.0)
    return -1.0;
  return 1.0 / sint;
}

int CNRTSINFO::isiQuery(const QByteArray& host, int port, bool times)
{
  ISI_PARAM par;
  isiInitDefaultPar(&par);
  par.port = port;
  if (isiRetryWaitMs > 0)
    isiSetRetryInterval(&par, isiRetryWaitMs);
  if (stop)
    par.abort = &stop->isi;
  const QByteArray hostPort = host + ':' + QByteArray::number(port);
  // A server that did not answer in time is a time-out, said as the other
  // protocols say it; any other failure keeps the system's reason.
  auto failed = [this, &hostPort](int error) {
    if (error == ETIMEDOUT)
      return int(NRTS_TIMEOUT);
    noteFailure(hostPort, error);
    return int(NRTS_FAILED);
  };
  errno = 0;
  if (!times) {
    ISI_CNF_REPORT* report = isiCnf(host.constData(), &par);
    if (!report)
      return failed(errno);
    Clear();
    for (int i = 0; i < report->count; ++i) {
      const ISI_STREAM_CNF& e = report->entries[i];
      AddStaChan(fieldText(e.name.sta), QString(), fieldText(e.name.chn), fieldText(e.name.loc),
                 isiSps(e.srate), false, false, nullptr);
    }
    isiFreeCnf(report);
    return NRTS_OK;
  }
  ISI_SOH_REPORT* report = isiSoh(host.constData(), &par);
  if (!report)
    return failed(errno);
  for (int i = 0; i < report->count; ++i) {
    const ISI_STREAM_SOH& e = report->entries[i];
    CNRTSSTAINFO* station = LookupStation(fieldText(e.name.sta), QString());
    if (!station)
      continue;
    CNRTSCHANINFO* channel = station->LookupChannel(fieldText(e.name.chn), fieldText(e.name.loc));
    if (!channel)
      continue;
    channel->tbeg = e.tofs.value;
    channel->tend = e.tols.value;
  }
  isiFreeSoh(report);
  return NRTS_OK;
}
