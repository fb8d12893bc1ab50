#include "gdt_isi.h"

#include "inventory/nrtsinfo.h"
#include "readfilecache.h"
#include "output/wfdiscwriter.h"
#include "settings/krsets.h"
#include "settings/reasons.h"

#include "support/formatsettings.h"

#include <QFile>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

namespace {

// The spool record header, field by field. The client's in-memory record
// has another layout on 64-bit builds (padding, the sample rate's double),
// so it is never written as a whole.
enum SpoolOffset {
  kSta = 0,        // char[8]
  kChn = 8,        // char[4]
  kLoc = 12,       // char[3]
  kChnLoc = 15,    // char[6]
  kFactor = 24,    // int16
  kMultiplier = 26,
  kTofs = 36,      // double
  kTofsStatus = 44,
  kTols = 48,
  kTolsStatus = 56,
  kStatusFlags = 60,  // 4 bytes
  kStatusValue = 64,  // double
  kStatusCount = 72,  // uint32
  kNsamp = 76,
  kComp = 80,
  kType = 81,
  kOrder = 82,
  kSize = 83,
  kNbytes = 84,
};

template <typename T>
void put(unsigned char* h, int at, T v)
{
  std::memcpy(h + at, &v, sizeof v);
}

template <typename T>
T get(const unsigned char* h, int at)
{
  T v;
  std::memcpy(&v, h + at, sizeof v);
  return v;
}

// A text field copied with its terminator kept inside the field.
void putText(unsigned char* h, int at, const char* s, size_t width)
{
  size_t n = strnlen(s, width - 1);
  std::memcpy(h + at, s, n);
}

void getText(const unsigned char* h, int at, char* s, size_t width)
{
  std::memcpy(s, h + at, width);
  s[width - 1] = '\0';
}

void packHeader(const ISI_GENERIC_TSHDR& hdr, unsigned char* h)
{
  std::memset(h, 0, ISI_SPOOL_HDRLEN);
  putText(h, kSta, hdr.name.sta, sizeof hdr.name.sta);
  putText(h, kChn, hdr.name.chn, sizeof hdr.name.chn);
  putText(h, kLoc, hdr.name.loc, sizeof hdr.name.loc);
  putText(h, kChnLoc, hdr.name.chnloc, sizeof hdr.name.chnloc);
  put<qint16>(h, kFactor, hdr.srate.factor);
  put<qint16>(h, kMultiplier, hdr.srate.multiplier);
  put<double>(h, kTofs, hdr.tofs.value);
  put<quint16>(h, kTofsStatus, hdr.tofs.status);
  put<double>(h, kTols, hdr.tols.value);
  put<quint16>(h, kTolsStatus, hdr.tols.status);
  std::memcpy(h + kStatusFlags, hdr.status.flags, 4);
  put<double>(h, kStatusValue, hdr.status.value);
  put<quint32>(h, kStatusCount, hdr.status.count);
  put<quint32>(h, kNsamp, hdr.nsamp);
  h[kComp] = hdr.desc.comp;
  h[kType] = hdr.desc.type;
  h[kOrder] = hdr.desc.order;
  h[kSize] = hdr.desc.size;
  put<quint32>(h, kNbytes, hdr.nbytes);
}

void unpackHeader(const unsigned char* h, ISI_GENERIC_TSHDR& hdr)
{
  getText(h, kSta, hdr.name.sta, sizeof hdr.name.sta);
  getText(h, kChn, hdr.name.chn, sizeof hdr.name.chn);
  getText(h, kLoc, hdr.name.loc, sizeof hdr.name.loc);
  getText(h, kChnLoc, hdr.name.chnloc, sizeof hdr.name.chnloc);
  hdr.srate.factor = get<qint16>(h, kFactor);
  hdr.srate.multiplier = get<qint16>(h, kMultiplier);
  hdr.srate.sps = 0.0;
  hdr.tofs.value = get<double>(h, kTofs);
  hdr.tofs.status = get<quint16>(h, kTofsStatus);
  hdr.tols.value = get<double>(h, kTols);
  hdr.tols.status = get<quint16>(h, kTolsStatus);
  std::memcpy(hdr.status.flags, h + kStatusFlags, 4);
  hdr.status.value = get<double>(h, kStatusValue);
  hdr.status.count = get<quint32>(h, kStatusCount);
  hdr.nsamp = get<quint32>(h, kNsamp);
  hdr.desc.comp = h[kComp];
  hdr.desc.type = h[kType];
  hdr.desc.order = h[kOrder];
  hdr.desc.size = h[kSize];
  hdr.nbytes = get<quint32>(h, kNbytes);
}

// Bytes per sample and the integer flag of the datum types converted here;
// false for any other type.
bool sampleKind(int type, int& dsz, int& isint)
{
  switch (type) {
  case ISI_TYPE_INT16: dsz = 2; isint = 1; return true;
  case ISI_TYPE_INT32: dsz = 4; isint = 1; return true;
  case ISI_TYPE_REAL32: dsz = 4; isint = 0; return true;
  case ISI_TYPE_REAL64: dsz = 8; isint = 0; return true;
  default: return false;
  }
}

QString trimmed(const char* s)
{
  return QString::fromLatin1(s).trimmed();
}

// STA.CHN, and .LOC when the packet has a location.
QString streamName(const ISI_GENERIC_TS* ts)
{
  QString name = trimmed(ts->hdr.name.sta) + QLatin1Char('.') + trimmed(ts->hdr.name.chn);
  if (!utilIsNoLocation(ts->hdr.name.loc))
    name += QLatin1Char('.') + trimmed(ts->hdr.name.loc);
  return name;
}

// How many of the n samples of a packet starting at tofs, si apart, lie at
// or before last (a sample less than half an interval after it is the
// same one).
qint64 alreadyWritten(double tofs, qint64 n, double si, double last)
{
  if (!(si > 0.0))
    return tofs <= last ? n : 0;
  // Counted as a double first: only a count within the packet is cast.
  const double d = last - tofs < -0.5 * si ? 0.0 : std::floor((last - tofs) / si + 0.5) + 1.0;
  return d >= static_cast<double>(n) ? n : d > 0.0 ? static_cast<qint64>(d) : 0;
}

// Whether samples lie si apart on a grid: a rate of nothing, or of no
// number, was damaged, and leaves them no place.
bool spaced(double si)
{
  return si > 0.0 && std::isfinite(si);
}

// A spool record that stands for a packet the client could not decode: no
// sample bytes, its header as far as it was read, this compression.
constexpr UINT8 kUndecodable = 0xFF;

// Samples of one stream kept for storing, first at first, si apart: no two
// kept samples of a stream lie within half an interval of each other.
struct KeptRun {
  double last;
  double si;
  quint32 conn;  // the connection that brought them
};

// What the conversion stores of one spooled packet: n samples from sample
// j0 on, the first at first.
struct Piece {
  qint64 offset;  // of the packet's spool record
  size_t order;   // of arrival, among the pieces
  int writer;
  quint32 j0, n;
  double first, si;
};

// Spool records are gathered and written in pieces of exactly this size,
// like the blocks they are read back in: a few large sequential writes
// instead of two small ones per packet, each starting on a page boundary
// (a write that ends inside a page makes the next one cost more).
constexpr size_t kSpoolChunk = 512 * 1024;

// A status line goes out at most this often; the texts of the packets in
// between are never built.
constexpr qint64 kStatusIntervalMs = 250;

}  // namespace

GDT_isi::GDT_isi(const GDT_params& p, QObject* parent) : GDT_thread(p, parent)
{
  conn_msg = lng("Connecting to a server...", "Подключение к серверу...");
  alloc_sdr_error = lng("Alloc Simple Data Request error", "Ошибка при выполнении isiAllocSimpleDataRequest");
  init_dr_error = lng("Initiate Data Request error", "Ошибка при выполнении isiInitiateDataRequest");
  unsup_type = lng("Unsupported packet's datatype: ", "Тип данных пакета не поддерживается: ");
  not_requested = lng("Packet of a stream that was not requested skipped: ",
                      "Пропущен пакет потока, который не запрашивался: ");
  resent_dropped = lng("Samples received before and sent again by the server dropped: %1, %2",
                       "Отброшены отсчёты, полученные ранее и присланные сервером повторно: %1, %2");
  held_dropped = lng("Samples at times already stored dropped: %1, %2 from %3 to %4",
                     "Отброшены отсчёты на уже записанные моменты времени: %1, %2 с %3 по %4");
  bad_packet = lng("Packet that cannot be decoded skipped: ", "Пропущен пакет, который не удаётся декодировать: ");
  damaged_times = lng("Packet with damaged times skipped: ", "Пропущен пакет с повреждённым временем: ");
  transfer_broken = txt.transfer_failed + txt.saved_before;
}

GDT_isi::~GDT_isi()
{
  wait();
}

void GDT_isi::abortWaits()
{
  // The connection shares this byte from its first attempt on.
  __atomic_store_n(&stopByte, 1, __ATOMIC_RELEASE);
}

qint64 GDT_isi::writeISIpk(QFile* file, ISI_GENERIC_TS* ts)
{
  unsigned char h[ISI_SPOOL_HDRLEN];
  packHeader(ts->hdr, h);
  if (file->write(reinterpret_cast<const char*>(h), ISI_SPOOL_HDRLEN) != ISI_SPOOL_HDRLEN)
    return -1;
  const qint64 n = ts->hdr.nbytes;
  if (n > 0 && (ts->data == nullptr || file->write(reinterpret_cast<const char*>(ts->data), n) != n))
    return -1;
  return ISI_SPOOL_HDRLEN + n;
}

qint64 GDT_isi::readISIpk(CReadFileCache& cache, ISI_GENERIC_TS* ts)
{
  unsigned char h[ISI_SPOOL_HDRLEN];
  qint64 got = 0;
  if (!cache.ReadFile(h, ISI_SPOOL_HDRLEN, &got))
    return -1;
  if (got == 0)
    return -1000;
  unpackHeader(h, ts->hdr);
  const qint64 n = ts->hdr.nbytes;
  if (n == 0)
    return ISI_SPOOL_HDRLEN;
  // A buffer the record does not own (nalloc 0) is never grown in place.
  if (ts->data == nullptr || ts->nalloc == 0) {
    auto* p = static_cast<UINT8*>(std::malloc(static_cast<size_t>(n)));
    if (p == nullptr)
      return -2000;
    ts->data = p;
    ts->nalloc = static_cast<UINT32>(n);
  } else if (ts->nalloc < n) {
    auto* p = static_cast<UINT8*>(std::realloc(ts->data, static_cast<size_t>(n)));
    if (p == nullptr)
      return -2000;
    ts->data = p;
    ts->nalloc = static_cast<UINT32>(n);
  }
  if (!cache.ReadFile(ts->data, n, &got) || got != n)
    return -1;
  return ISI_SPOOL_HDRLEN + n;
}

bool GDT_isi::spoolPacket(const ISI_GENERIC_TS* ts)
{
  const size_t n = ts->hdr.nbytes;
  if (n > 0 && ts->data == nullptr)
    return false;
  const size_t at = spoolBuf.size();
  spoolBuf.resize(at + ISI_SPOOL_HDRLEN + n);
  packHeader(ts->hdr, spoolBuf.data() + at);
  if (n > 0)
    std::memcpy(spoolBuf.data() + at + ISI_SPOOL_HDRLEN, ts->data, n);
  // Whole pieces go out; the rest waits for the next packets.
  return spoolBuf.size() < kSpoolChunk || flushSpool(spoolBuf.size() / kSpoolChunk * kSpoolChunk);
}

bool GDT_isi::flushSpool(size_t n)
{
  const bool ok = n == 0 || spool->write(reinterpret_cast<const char*>(spoolBuf.data()), qint64(n)) == qint64(n);
  spoolBuf.erase(spoolBuf.begin(), spoolBuf.begin() + std::ptrdiff_t(n));
  return ok;
}

void GDT_isi::notePacket(const ISI_GENERIC_TS* ts)
{
  meterBytes += ts->hdr.nbytes;
  pendTs.hdr.name = ts->hdr.name;
  pendTs.hdr.tols = ts->hdr.tols;
  statusPending = true;
  if (!statusClock.isValid() || statusClock.elapsed() >= kStatusIntervalMs)
    flushStatus();
}

void GDT_isi::flushStatus()
{
  if (!statusPending)
    return;
  statusPending = false;
  statusClock.restart();
  TypeStatus(&pendTs, feedMeter(meterBytes));
  meterBytes = 0;
}

void GDT_isi::TypeStatus(ISI_GENERIC_TS* ts, const QString& detail)
{
  TypeStreamStatus(trimmed(ts->hdr.name.sta), trimmed(ts->hdr.name.chn), ts->hdr.tols.value, detail);
}

QString GDT_isi::linkFailure(const QString& what, int failure, UINT32 refusal) const
{
  const QString server = serverAddress(params.server);
  if (failure == ETIMEDOUT)
    return what == transfer_broken ? withReason(what, timeoutText(server)) : timeoutText(server);
  if (failure == ECONNABORTED && refusal != 0)
    return withReason(what, withReason(server, QString::fromLatin1(iacpAlertString(refusal))));
  // Any other failure, of the link or of what the server sent, is named
  // with the server and the system's reason; a packet that could not be
  // unpacked may leave no errno, and is a bad message then.
  return withReason(what, withReason(server, connectReason(failure != 0 ? failure : EBADMSG)));
}

bool GDT_isi::placeable(const ISI_GENERIC_TSHDR& hdr) const
{
  return isiGenericTSTimesPlausible(&hdr) && hdr.tofs.value <= params.timeend && hdr.tols.value >= params.timebeg;
}

void GDT_isi::skippedOfNoStream(const ISI_GENERIC_TSHDR& hdr)
{
  const double si = isiSrateToSint(&hdr.srate);
  if (hdr.nsamp > 0 && spaced(si) && placeable(hdr))
    account.skippedTimed(hdr.tofs.value, hdr.tols.value, si);
  else
    account.skippedUnplaced(-1);
}

bool GDT_isi::bringsNewSamples(const ISI_GENERIC_TS* ts)
{
  const ISI_GENERIC_TSHDR& hdr = ts->hdr;
  int dsz = 0, isint = 0;
  if (hdr.nsamp == 0 || hdr.nbytes == 0 || !sampleKind(hdr.desc.type, dsz, isint) || !placeable(hdr))
    return false;
  const int i = findWfdisc(writers, "", hdr.name.sta, hdr.name.chn, hdr.name.loc);
  if (i < 0)
    return false;
  const size_t wi = static_cast<size_t>(i);
  if (newestSample.empty())
    newestSample.assign(static_cast<size_t>(writers.size()), -HUGE_VAL);
  const double si = isiSrateToSint(&hdr.srate);
  if (!spaced(si))
    return false;
  if (alreadyWritten(hdr.tofs.value, hdr.nsamp, si, newestSample[wi]) >= hdr.nsamp)
    return false;
  newestSample[wi] = hdr.tols.value;
  return true;
}

bool GDT_isi::ofItsRate(const ISI_GENERIC_TS* ts) const
{
  const int i = findWfdisc(writers, "", ts->hdr.name.sta, ts->hdr.name.chn, ts->hdr.name.loc);
  const double rate = i >= 0 ? writers.at(i)->wfd.samprate : 0.0;
  const double si = isiSrateToSint(&ts->hdr.srate);
  if (!spaced(si))
    return ts->hdr.nsamp == 0;
  return !(rate > 0.0) || std::fabs(si * rate - 1.0) <= 1e-4;
}

QString GDT_isi::brokenText(bool saved) const
{
  const QString server = serverAddress(params.server);
  if (brokenFailure != ETIMEDOUT)
    return linkFailure(saved ? transfer_broken : init_dr_error, brokenFailure, brokenRefusal);
  const QString silent = txt.silent1 + server + txt.silent_usable +
                         seconds2hstr((unusableMs + 500) / 1000, krsets.unit_sec, krsets.unit_min, krsets.unit_hour);
  return saved ? withReason(transfer_broken, silent) : silent;
}

bool GDT_isi::fetch()
{
  utilNetworkInit();
  ISI_PARAM par;
  isiInitDefaultPar(&par);
  par.port = params.server.port;
  par.abort = &stopByte;
  if (linkTimeoutMs > 0)
    par.attr.at_timeo = static_cast<UINT32>(linkTimeoutMs);
  par.reconnectWait = reconnectWaitMs > 0 ? static_cast<UINT32>(reconnectWaitMs) : 0;
  budgetInit(&budget, BUDGET_ATTEMPTS, budgetLimitMs > 0 ? budgetLimitMs : BUDGET_LIMIT_MSEC);
  par.budget = &budget;
  // A stop pressed before the thread got here.
  if (stopRequested())
    abortWaits();

  QByteArray list;
  makeWriters(false, [&list](const CNRTSSTAINFO& st, const CNRTSCHANINFO& ch) {
    list += '+' + st.name.toLatin1() + '.' + ch.chan.toLatin1() + '.' + ch.lcode.toLatin1();
  });
  if (writers.isEmpty()) {
    error = txt.no_data_avail;
    return false;
  }

  TypeString(conn_msg);
  ISI_DATA_REQUEST* dreq = isiAllocSimpleDataRequest(params.timebeg, params.timeend, list.constData());
  if (dreq == nullptr) {
    error = alloc_sdr_error;
    return false;
  }
  isiSetDatreqFormat(dreq, ISI_FORMAT_GENERIC);
  isiSetDatreqCompress(dreq, ISI_COMP_IDA);
  const QByteArray address = params.server.address.toLatin1();
  errno = 0;
  ISI_HANDLE* h = isiInitiateDataRequest(address.constData(), &par, dreq);
  const int failure = errno;
  isiFreeDataRequest(dreq);
  if (h == nullptr && stopRequested()) {
    // Stopped while connecting or waiting for the acknowledgement.
    error = txt.no_data_avail;
    return false;
  }
  if (h == nullptr) {
    error = linkFailure(init_dr_error, failure, par.refusal);
    return false;
  }
  usableClock.start();
  startMeter();
  spoolBuf.reserve(kSpoolChunk + 65536);
  const IACP_HANDLE* lastIacp = h->iacp;
  time_t lastConnect = h->iacp != nullptr ? h->iacp->connect : 0;
  quint32 connection = 0;
  UINT32 passedOver = 0;
  const ISI_GENERIC_TS blank{};
  // The windows as they stood before the last packet.
  std::vector<ISI_TWIND_REQUEST> windows;
  if (h->datreq.nreq > 0 && h->datreq.twind != nullptr)
    windows.assign(h->datreq.twind, h->datreq.twind + h->datreq.nreq);
  for (;;) {
    int status = ISI_READ_FAILED;
    ISI_GENERIC_TS* ts = isiReadGenericTS(h, &status);
    const int readFailure = errno;
    // A frame the read passed over may have been a packet whose type was
    // damaged: it leaves a record without name or samples in its place
    // among the packets, which the conversion accounts for.
    for (; passedOver < h->ignored && error.isEmpty(); ++passedOver) {
      packetConnection.push_back(connection);
      errno = 0;
      if (!spoolPacket(&blank))
        error = spoolFailure(txt.temp_file_wrerror);
    }
    if (!error.isEmpty())
      break;
    if (status == ISI_READ_COMPLETE || status == ISI_READ_ABORTED)
      break;
    if (stopRequested())
      break;
    if (status == ISI_READ_SKIPPED) {
      // A packet that could not be decoded: its header, as far as it was
      // read, holds its place among the packets, without samples.
      ISI_GENERIC_TS bad{};
      bad.hdr = h->bad;
      bad.hdr.nbytes = 0;
      bad.hdr.desc.comp = kUndecodable;
      packetConnection.push_back(connection);
      errno = 0;
      if (!spoolPacket(&bad)) {
        error = spoolFailure(txt.temp_file_wrerror);
        break;
      }
      continue;
    }
    if (status != ISI_READ_PACKET || ts == nullptr) {
      broken = true;
      brokenFailure = readFailure;
      brokenRefusal = h->refusal;
      unusableMs = usableClock.elapsed();
      break;
    }
    // A new connection (a resumed request) may send again what an earlier
    // one sent; within one connection nothing is sent twice.
    bool sameLink = true;
    if (h->iacp != lastIacp || (h->iacp != nullptr && h->iacp->connect != lastConnect)) {
      if (lastIacp != nullptr || !packetConnection.empty())
        ++connection;
      lastIacp = h->iacp;
      lastConnect = h->iacp != nullptr ? h->iacp->connect : 0;
      sameLink = false;
    }
    // A packet at another rate than its stream's has a damaged code or
    // rate, and is no packet of that stream: the window a resumed request
    // asks for must not have moved past it.
    const size_t nreq = h->datreq.nreq > 0 && h->datreq.twind != nullptr ? static_cast<size_t>(h->datreq.nreq) : 0;
    if (sameLink && nreq == windows.size() && !ofItsRate(ts)) {
      const ISI_TWIND_REQUEST* w = isiLocateTwindRequest(&ts->hdr.name, &h->datreq);
      if (w != nullptr)
        h->datreq.twind[w - h->datreq.twind] = windows[static_cast<size_t>(w - h->datreq.twind)];
    }
    windows.assign(h->datreq.twind, h->datreq.twind + nreq);
    packetConnection.push_back(connection);
    errno = 0;
    if (!spoolPacket(ts)) {
      error = spoolFailure(txt.temp_file_wrerror);
      break;
    }
    // Only samples the conversion will store give the budget back: a
    // server that sends streams never asked for, or times outside the
    // window, must not hold the job for ever.
    if (bringsNewSamples(ts)) {
      budgetRefill(&budget);
      usableClock.restart();
    }
    notePacket(ts);
  }
  flushStatus();
  errno = 0;
  if (!flushSpool(spoolBuf.size()) && error.isEmpty())
    error = spoolFailure(txt.temp_file_wrerror);
  std::vector<unsigned char>().swap(spoolBuf);

  isiSetFlag(h, 1);
  isiClose(h);
  return error.isEmpty();
}

void GDT_isi::convert(qint64& fixed)
{
  if (!rewindSpool())
    return;
  CReadFileCache cache;
  cache.SetFileObj(spool);
  removeOldOutputs();
  const unsigned order = util_order();
  fixed = 0;
  TypeString(txt.conv_tmpfile);
  ISI_GENERIC_TS* cts = isiCreateGenericTS();
  if (cts == nullptr) {
    error = txt.temp_file_rderror;
    return;
  }
  const size_t nw = static_cast<size_t>(writers.size());
  auto timeText = [this](double t) {
    utilDttostr(t, 0, timebuf);  // blank when not a time at all
    return QString::fromLatin1(timebuf).trimmed();
  };

  // First the plan, in the order the packets came: which samples of each
  // are stored. A sample is stored unless its stream already keeps one
  // within half an interval of it, from a packet that came earlier; then
  // only that sample is dropped, not the packet.
  QSet<QString> skipped;  // streams not asked for, reported once each
  std::vector<std::map<double, KeptRun>> kept(nw);
  std::vector<Piece> pieces;
  // Per writer: samples a resume sent again, dropped since the last ones
  // kept; and the samples on times already kept that no resume explains,
  // with their span, named once at the end.
  std::vector<qint64> resent(nw, 0), held(nw, 0);
  std::vector<double> heldFrom(nw, HUGE_VAL), heldTo(nw, -HUGE_VAL);
  std::vector<QString> name(nw);
  auto reportResent = [&](size_t wi) {
    if (resent[wi] > 0)
      TypeNotice(resent_dropped.arg(name[wi], sysfmt.locale->toString(resent[wi])));
    resent[wi] = 0;
  };
  // Float samples an integer data file cannot hold: said once per stream.
  const int intBytes = integerSampleBytes();
  std::vector<bool> inexactNamed(nw, false);
  std::vector<bool> drop;
  std::vector<double> rate(nw);
  for (size_t k = 0; k < nw; ++k)
    rate[k] = writers.at(static_cast<int>(k))->wfd.samprate;
  size_t packetNo = 0;
  qint64 offset = 0;
  bool ok = true;
  for (;;) {
    const qint64 r = readISIpk(cache, cts);
    const quint32 conn = packetNo < packetConnection.size() ? packetConnection[packetNo] : 0;
    ++packetNo;
    if (r == -1000)
      break;
    if (r < 0) {
      error = txt.temp_file_rderror;
      ok = false;
      break;
    }
    const qint64 at = offset;
    offset += r;
    const bool undecodable = cts->hdr.desc.comp == kUndecodable;
    // A record without samples or name stands for a frame passed over
    // while receiving, which may have held a packet of any stream.
    if (cts->hdr.nbytes == 0 && !undecodable) {
      if (cts->hdr.name.sta[0] == '\0')
        account.skippedUnplaced(-1);
      continue;
    }
    const int i = undecodable && cts->hdr.name.sta[0] == '\0'
                      ? -1
                      : findWfdisc(writers, "", cts->hdr.name.sta, cts->hdr.name.chn, cts->hdr.name.loc);
    if (undecodable) {
      // Named with what of its header could be read.
      QString what = cts->hdr.name.sta[0] != '\0' ? streamName(cts) : QString();
      const QString t = isiGenericTSTimesPlausible(&cts->hdr) ? timeText(cts->hdr.tofs.value) : QString();
      if (!t.isEmpty())
        what += (what.isEmpty() ? QString() : QStringLiteral(", ")) + t;
      TypeNotice(bad_packet + what);
      // Some field of its header was damaged, which may have been its code:
      // it may have been a packet of any stream, at its times where they
      // hold together.
      skippedOfNoStream(cts->hdr);
      continue;
    }
    if (i < 0) {
      // A server may send streams besides those asked for: they are no
      // reason to lose the requested ones. One line per stream. Such a
      // packet may as well be one of a requested stream with a damaged
      // code: the account lays it where a stream of its rate misses its
      // times, or else at an end of a stream it could have filled, by when
      // it came.
      const QString n = streamName(cts);
      if (!skipped.contains(n)) {
        skipped.insert(n);
        TypeNotice(not_requested + n);
      }
      skippedOfNoStream(cts->hdr);
      continue;
    }
    // Damaged times are never taken for a sample's place: a packet whose
    // times do not hold together or lie beyond the window is named and
    // skipped, and counted in the account, where the hole it leaves is
    // found by when it came, among its stream's packets.
    if (!placeable(cts->hdr)) {
      const QString t = timeText(cts->hdr.tofs.value);
      TypeNotice(damaged_times + streamName(cts) + (t.isEmpty() ? QString() : QStringLiteral(", ") + t));
      account.skippedUnplaced(i);
      continue;
    }
    int dsz = 0, isint = 0;
    // The writer reads nsamp samples of the type's size: they must all lie
    // within the bytes the record carries.
    if (!sampleKind(cts->hdr.desc.type, dsz, isint) ||
        static_cast<quint64>(cts->hdr.nsamp) * static_cast<quint64>(dsz) > cts->hdr.nbytes) {
      TypeNotice(unsup_type + sysfmt.locale->toString(static_cast<int>(cts->hdr.desc.type)) +
                 QStringLiteral(", ") + streamName(cts) + QStringLiteral(", ") + timeText(cts->hdr.tofs.value));
      account.skipped(i, cts->hdr.tofs.value, cts->hdr.tols.value);
      continue;
    }
    const size_t wi = static_cast<size_t>(i);
    const double si = isiSrateToSint(&cts->hdr.srate);
    // A stream keeps one rate, its own or that of its first packet: the
    // samples of a packet at another rate, or at none, have no place on its
    // grid. Its rate or its code was damaged, so it may be a packet of any
    // stream.
    if (!spaced(si) || (rate[wi] > 0.0 && std::fabs(si * rate[wi] - 1.0) > 1e-4)) {
      const QString t = timeText(cts->hdr.tofs.value);
      TypeNotice(damaged_times + streamName(cts) + (t.isEmpty() ? QString() : QStringLiteral(", ") + t));
      account.skippedUnplaced(-1);
      continue;
    }
    if (!(rate[wi] > 0.0) && si > 0.0)
      rate[wi] = 1.0 / si;
    name[wi] = streamName(cts);
    const double tofs = cts->hdr.tofs.value;
    const quint32 n = cts->hdr.nsamp;
    // The samples on times the stream keeps already.
    drop.assign(n, false);
    bool lastFromResume = false;  // samples dropped that a resume sent again
    bool collided = false;        // samples dropped that no resume explains
    std::map<double, KeptRun>& mine = kept[wi];
    const double half = si > 0.0 ? 0.5 * si : 0.0;
    const double last = tofs + (n > 0 ? (n - 1) * si : 0.0);
    for (auto it = mine.upper_bound(last + half); it != mine.begin();) {
      --it;
      const double a = it->first, b = it->second.last;
      const double h = std::max(half, 0.5 * it->second.si);
      if (b < tofs - h - std::max(si, it->second.si))
        break;
      for (quint32 j = 0; j < n; ++j) {
        const double t = tofs + j * si;
        if (drop[j] || !(si > 0.0 ? t > a - h && t < b + h : t >= a && t <= b))
          continue;
        drop[j] = true;
        if (it->second.conn < conn) {
          lastFromResume = true;
          ++resent[wi];
        } else {
          collided = true;
          ++held[wi];
          heldFrom[wi] = std::min(heldFrom[wi], t);
          heldTo[wi] = std::max(heldTo[wi], t);
        }
      }
    }
    bool any = false;
    for (quint32 j = 0; j < n;) {
      if (drop[j]) {
        ++j;
        continue;
      }
      quint32 e = j;
      while (e < n && !drop[e])
        ++e;
      const double first = tofs + j * si;
      const double end = tofs + (e - 1) * si;
      pieces.push_back({at, pieces.size(), i, j, e - j, first, si});
      mine[first] = {end, si, conn};
      account.stored(i, first, end, si);
      if (intBytes > 0 && !isint && !inexactNamed[wi] &&
          !floatsExactIn(cts->data + static_cast<size_t>(j) * dsz, e - j, dsz == 8, intBytes)) {
        inexactNamed[wi] = true;
        TypeNotice(txt.inexact + QStringLiteral(": ") + name[wi]);
      }
      any = true;
      j = e;
    }
    if (any)
      reportResent(wi);
    // Within one connection a server sends no time twice: of two packets
    // on the same times of a stream, one may be of another stream whose
    // code was damaged, which lost it.
    if (collided || (!any && !lastFromResume))
      account.skippedUnplaced(-1);
  }
  for (size_t k = 0; k < nw; ++k) {
    // Samples sent again at the very end of a stream.
    reportResent(k);
    if (held[k] > 0)
      TypeNotice(held_dropped.arg(name[k], sysfmt.locale->toString(held[k]), timeText(heldFrom[k]),
                                  timeText(heldTo[k])));
  }

  // Then the samples kept go to the writers in the order of their times,
  // so that a packet that came late joins the data around it.
  std::stable_sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return a.first < b.first; });
  qint64 loaded = -1, next = -1;  // the record in cts; the one the cache reads next
  for (const Piece& p : pieces) {
    if (!ok)
      break;
    if (p.offset != loaded) {
      if (p.offset != next) {
        errno = 0;
        if (!spool->seek(p.offset) || !cache.SetFileObj(spool)) {
          error = spoolFailure(txt.temp_file_rderror);
          ok = false;
          break;
        }
      }
      const qint64 r = readISIpk(cache, cts);
      if (r < 0) {
        error = txt.temp_file_rderror;
        ok = false;
        break;
      }
      loaded = p.offset;
      next = p.offset + r;
    }
    int dsz = 0, isint = 0;
    sampleKind(cts->hdr.desc.type, dsz, isint);
    QWfdiscWriter* w = writers.at(p.writer);
    ISI_GENERIC_TS part = *cts;
    part.data = cts->data + static_cast<size_t>(p.j0) * dsz;
    part.nalloc = 0;
    part.hdr.nsamp = p.n;
    part.hdr.nbytes = p.n * static_cast<UINT32>(dsz);
    part.hdr.tofs.value = p.first;
    part.hdr.tols.value = p.first + (p.n - 1) * p.si;
    bool newseg = false;
    if (!gapRule(w, p.first, p.si, newseg)) {
      ok = false;
      break;
    }
    QString err;
    if (w->WriteData(dsz, order, isint, &part, &fixed, newseg, err) < 0) {
      error = err;
      ok = false;
      break;
    }
    noteFirstSample(w, p.first);
  }
  if (ok)
    endPass(true);
  cts->isstatic = 0;
  isiDestroyGenericTS(cts);
}

void GDT_isi::run()
{
  if (!startJob())
    return;
  qint64 fixed = 0;
  if (openSpool() && fetch())
    convert(fixed);
  // A transfer that broke part way keeps what was converted, but the job
  // must not look complete; it says that data was saved only when some was.
  if (broken && (error.isEmpty() || error == txt.no_data_avail))
    error = brokenText(error.isEmpty());
  cleanup();
  finishJob(fixed);
}
