#include "gdt_msrec.h"

#include "gdt.h"
#include "output/wfdiscwriter.h"

#include "seedlink/seedlink.h"
#include "util/util.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace gdtrec {

QString trimmedField(const char* field, int width)
{
  return QString::fromLatin1(field, static_cast<int>(strnlen(field, static_cast<size_t>(width)))).trimmed();
}

QString rawSourceName(const char* raw)
{
  auto f = [raw](int at, int width) { return trimmedField(raw + at, width); };
  return f(18, 2) + QLatin1Char('_') + f(8, 5) + QLatin1Char('_') + f(13, 2) + QLatin1Char('_') + f(15, 3);
}

namespace {

// The encodings the record decoder knows.
bool decodable(int encoding)
{
  switch (encoding) {
  case 1:   // INT16
  case 3:   // INT32
  case 4:   // FLOAT32
  case 5:   // FLOAT64
  case 10:  // Steim-1
  case 11:  // Steim-2
    return true;
  default:
    return false;
  }
}

bool checkable(const SLMSrecord_s* msr)
{
  return msr->blk1000 != nullptr && msr->header.num_samples != 0 && decodable(msr->blk1000->encoding);
}

uint16_t u16(const char* p, bool swap)
{
  uint16_t v;
  memcpy(&v, p, 2);
  return swap ? static_cast<uint16_t>(v << 8 | v >> 8) : v;
}

// The start of a record whose header did not parse, read as the parser
// would; false when its fields cannot be a time.
bool rawStart(const char* raw, double& t)
{
  bool swap = false;
  int year = u16(raw + 20, false), day = u16(raw + 22, false);
  if (!(year >= 1900 && year <= 2100 && day >= 1 && day <= 366)) {
    swap = true;
    year = u16(raw + 20, true);
    day = u16(raw + 22, true);
  }
  const auto hour = static_cast<unsigned char>(raw[24]), min = static_cast<unsigned char>(raw[25]),
             sec = static_cast<unsigned char>(raw[26]);
  const int fract = u16(raw + 28, swap);
  if (!(year >= 1900 && year <= 2100 && day >= 1 && day <= 366) || hour > 23 || min > 59 || sec > 60 ||
      fract > 9999)
    return false;
  t = (year - 1970) * 31536000.0 + ((year - 1969) / 4) * 86400.0 + (day - 1) * 86400.0 + hour * 3600.0 +
      min * 60.0 + sec + fract / 10000.0;
  return true;
}

}  // namespace

QString recordLabel(const char* raw, SLMSrecord_s* msr)
{
  double t = 0.0;
  const bool known = msr != nullptr ? (t = sl_msr_depochstime(msr), true) : rawStart(raw, t);
  if (!known || !std::isfinite(t))
    return rawSourceName(raw);
  char text[64];
  utilDttostr(t, 0, text);
  return rawSourceName(raw) + QLatin1Char(' ') + QString::fromLatin1(text);
}

SLMSrecord_s* parseRecord(SLlogpar* log, SLMSrecord_s** msr, const char* raw, bool rawOutput)
{
  if (sl_msr_parse(log, raw, msr, 1, rawOutput ? 0 : 1) == nullptr)
    return nullptr;
  if (rawOutput && checkable(*msr))
    return sl_msr_parse(log, raw, msr, 1, 1);
  return *msr;
}

Fitness fitness(const SLMSrecord_s* msr, bool rawOutput)
{
  // Only whole 512-byte records are stored.
  if (msr->blk1000 != nullptr && msr->blk1000->rec_len != 9)
    return Fitness::Damaged;
  if (msr->header.num_samples == 0)
    return Fitness::Empty;
  if (rawOutput && !checkable(msr))
    return Fitness::Good;
  // Some dataloggers write a wrong reverse integration constant on good
  // data: frames that decode to the header's count are good, whatever the
  // constant says.
  if (msr->sample_count >= 0)
    return Fitness::Good;
  if (msr->blk1000 != nullptr && !decodable(msr->blk1000->encoding))
    return Fitness::Undecodable;
  return Fitness::Damaged;
}

namespace {

// A code field up to its first blank or NUL, as a NUL-terminated text.
void codeText(const char* field, int width, char* out)
{
  int n = 0;
  while (n < width && field[n] != ' ' && field[n] != '\0') {
    out[n] = field[n];
    ++n;
  }
  out[n] = '\0';
}

// At most this many streams are remembered: a server sending ever new
// streams must not make the cache grow without end.
constexpr size_t kCachedStreams = 256;

}  // namespace

int findRecordWriter(const QList<QWfdiscWriter*>& writers, const SLMSrecord_s* msr)
{
  char net[3], sta[6], chan[4], loc[3];
  codeText(msr->header.network, 2, net);
  codeText(msr->header.station, 5, sta);
  codeText(msr->header.channel, 3, chan);
  memcpy(loc, msr->header.location, 2);
  loc[2] = '\0';
  int wi = findWfdisc(writers, net, sta, chan, loc);
  // A station without network code was asked for in any network ("*"):
  // its records carry the network they come from.
  if (wi < 0)
    wi = findWfdisc(writers, "", sta, chan, loc);
  return wi;
}

int WriterCache::find(const QList<QWfdiscWriter*>& writers, const SLMSrecord_s* msr, bool& fresh)
{
  // station[5] location[2] channel[3] network[2] follow each other in the
  // header, as in the record.
  static_assert(offsetof(SLfsdh, network) - offsetof(SLfsdh, station) == 10, "header codes are not contiguous");
  const char* key = msr->header.station;
  fresh = false;
  if (last < entries.size() && memcmp(entries[last].key, key, sizeof entries[last].key) == 0)
    return entries[last].writer;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (memcmp(entries[i].key, key, sizeof entries[i].key) == 0) {
      last = i;
      return entries[i].writer;
    }
  }
  fresh = true;
  const int wi = findRecordWriter(writers, msr);
  if (entries.size() < kCachedStreams) {
    Entry e;
    memcpy(e.key, key, sizeof e.key);
    e.writer = wi;
    entries.push_back(e);
    last = entries.size() - 1;
  }
  return wi;
}

LentRecord::LentRecord(SLMSrecord_s* msr, const char* raw) : msr_(msr)
{
  msr_->sample_count = msr_->header.num_samples;
  msr_->samples = reinterpret_cast<int32_t*>(const_cast<char*>(raw));
}

LentRecord::~LentRecord()
{
  msr_->samples = nullptr;
  msr_->sample_count = -1;
}

}  // namespace gdtrec

namespace {

bool unset(double t)
{
  return t > -1e-6 && t < 1e-6;
}

}  // namespace

bool GDT_thread::skipRecord(const QString& text, const char* raw, const SLMSrecord_s* msr)
{
  if (!text.isEmpty())
    TypeNotice(text + QStringLiteral(": ") + gdtrec::recordLabel(raw, const_cast<SLMSrecord_s*>(msr)));
  // A header that did not parse names no stream and no time to trust; one
  // that did may name a stream the job did not ask for.
  if (msr == nullptr) {
    skipUnknownRecord();
    return false;
  }
  const int wi = gdtrec::findRecordWriter(writers, msr);
  if (wi < 0)
    return false;
  const QWfdiscWriter* w = writers[wi];
  SLMSrecord_s* m = const_cast<SLMSrecord_s*>(msr);
  const double start = sl_msr_depochstime(m);
  SkipHole& h = skipHoles[w];
  double rate = 0.0;
  if (sl_msr_dsamprate(m, &rate) != 0 && rate > 0.0 && msr->header.num_samples > 0)
    h.reach = std::max(h.reach, start + msr->header.num_samples / rate);
  if (w->iswfinited()) {
    // A record sent again, within what is stored already, leaves no hole.
    const double rate = w->wfd.samprate;
    if (rate <= 0.0 || start > w->gett2() + 0.5 / rate)
      h.tail = true;
  } else if (!h.head || start < h.headStart) {
    h.head = true;
    h.headStart = start;
  }
  return true;
}

void GDT_thread::countSkippedHoles()
{
  for (auto it = skipHoles.begin(); it != skipHoles.end(); ++it) {
    if (it.value().head || it.value().tail) {
      ++gaps;
      const_cast<QWfdiscWriter*>(it.key())->incgaps();
    }
  }
  skipHoles.clear();
  if (strayHole && gaps == 0)
    ++gaps;
  strayHole = false;
}

bool GDT_thread::storeRecord(QWfdiscWriter* w, SLMSrecord_s* msr, const char* raw, bool rawOutput, unsigned order,
                             double start)
{
  cssio_wfdisc64q& wfd = w->wfd;
  bool newseg = false;
  const bool began = w->iswfinited();
  if (!began) {
    double rate = -1.0;
    if (sl_msr_dsamprate(msr, &rate) == 0)
      rate = -1.0;
    wfd.samprate = rate;
    if (rate > 0.0)
      w->SetNSCL(w->getnet(), w->getsta(), w->getchan(), w->getlcode(), rate);
    wfd.calib = -1.0;
    wfd.calper = -1.0;
    wfd.nsamp = 0;
    wfd.endtime = 0.0;
    w->setwfinited(true);
  } else {
    const double interval = 1.0 / wfd.samprate;
    const double dt = std::fabs(start - wfd.endtime);
    if (dt > 1.1 * interval || dt < 0.9 * interval) {
      newseg = true;
      if (!closeSegment(w))
        return false;
      wfd.nsamp = 0;
      wfd.time = 0.0;
      wfd.endtime = 0.0;
    }
  }

  removeOldOutputs();
  QString err;
  qint64 written;
  if (rawOutput) {
    gdtrec::LentRecord lent(msr, raw);
    written = w->WriteData(4, order, 1, msr, SL_RECORD_SIZE, newseg, err);
  } else {
    // Floats go to the writer as floats: a float output type keeps them
    // exactly, the store takes them as they are.
    written = w->WriteData(msr->sample_type == 'd' ? 8 : 4, order, msr->sample_type == 'i', msr, 0, newseg, err);
  }
  if (written < 0) {
    error = err;
    return false;
  }

  // A hole left by skipped records: after the stream's last record the gap
  // rule has just judged it; before its first one it is a gap when that
  // first record starts later.
  auto hole = skipHoles.find(w);
  if (hole != skipHoles.end()) {
    const double half = wfd.samprate > 0.0 ? 0.5 / wfd.samprate : 1e-6;
    if (!began && hole.value().head && start > hole.value().headStart + half) {
      ++gaps;
      w->incgaps();
    }
    skipHoles.erase(hole);
  }

  if (unset(w->gett2()) || w->gett2() < wfd.endtime)
    w->sett2(wfd.endtime);
  if (unset(w->gett1()) || w->gett1() > start)
    w->sett1(start);
  return true;
}

GDT_msthread::GDT_msthread(const GDT_params& p, QObject* parent, bool strayEnds_)
    : GDT_thread(p, parent), strayEnds(strayEnds_)
{
  rec_skipped = lng("Unreadable record skipped", "Пропущена нечитаемая запись");
  not_requested = lng("Record of a stream that was not requested skipped",
                      "Пропущена запись потока, который не запрашивался");
  xn_wrong = lng("Records whose last sample differs from their reverse integration constant stored as received",
                 "Записи, последний отсчёт которых отличается от обратной константы интегрирования, сохранены "
                 "как получены");
  enc_unfit = lng("Records of an encoding this output cannot take skipped",
                  "Пропущены записи в кодировке, которую этот формат вывода не принимает");
}

namespace {

enum : unsigned { kNoticedXn = 1, kNoticedEncoding = 2 };

}  // namespace

void GDT_msthread::noticeOnce(int wi, unsigned kind, const QString& text)
{
  if (noticed.size() != static_cast<size_t>(writers.size()))
    noticed.assign(static_cast<size_t>(writers.size()), 0);
  unsigned& given = noticed[static_cast<size_t>(wi)];
  if (given & kind)
    return;
  given |= kind;
  flushStatus();
  TypeNotice(text);
}

bool GDT_msthread::seenBefore(int wi, double start, const char* raw)
{
  if (stored.size() != static_cast<size_t>(writers.size()))
    stored.assign(static_cast<size_t>(writers.size()), {});
  // The record's own sequence number, not the packet's: a server may
  // number its packets afresh on a new connection.
  quint64 recseq = 0;
  memcpy(&recseq, raw, 6);
  const std::pair<qint64, quint64> key(std::llround(start * 1e6), recseq);
  std::deque<std::pair<qint64, quint64>>& keys = stored[static_cast<size_t>(wi)];
  if (keys.empty() || keys.back() < key) {
    keys.push_back(key);
    return false;
  }
  auto at = std::lower_bound(keys.begin(), keys.end(), key);
  if (*at == key)
    return true;
  keys.insert(at, key);
  return false;
}

bool GDT_msthread::keepEmpty(QWfdiscWriter* w, const char* raw)
{
  if (!rawOutput)
    return true;
  removeOldOutputs();
  QString err;
  gdtrec::LentRecord lent(msr, raw);
  if (w->WriteData(4, order, 1, msr, SL_RECORD_SIZE, false, err) < 0) {
    error = err;
    return false;
  }
  return true;
}

bool GDT_msthread::takeRecord(SLlogpar* log, const char* raw, bool& kept)
{
  kept = false;
  if (gdtrec::parseRecord(log, &msr, raw, rawOutput) == nullptr) {
    flushStatus();
    skipRecord(rec_skipped, raw, nullptr);
    lastUnnamed = true;
    return true;
  }
  const gdtrec::Fitness fit = gdtrec::fitness(msr, rawOutput);
  if (fit == gdtrec::Fitness::Damaged) {
    flushStatus();
    lastUnnamed = !skipRecord(rec_skipped, raw, msr);
    return true;
  }

  bool fresh = false;
  const int wi = streams.find(writers, msr, fresh);
  if (wi < 0) {
    if (strayEnds) {
      error = txt.wfdnotfound;
      return false;
    }
    if (fresh) {
      flushStatus();
      TypeNotice(not_requested + QStringLiteral(": ") + gdtrec::rawSourceName(raw));
    }
    return true;
  }
  QWfdiscWriter* w = writers[wi];

  if (fit == gdtrec::Fitness::Undecodable) {
    char name[64];
    encoding_hash(static_cast<char>(msr->blk1000->encoding), name);
    noticeOnce(wi, kNoticedEncoding,
               enc_unfit + QStringLiteral(": ") + gdtrec::rawSourceName(raw) + QStringLiteral(", ") +
                   QString::fromLatin1(name));
    skipRecord(QString(), raw, msr);
    lastUnnamed = false;
    return true;
  }
  const double start = sl_msr_depochstime(msr);
  if (seenBefore(wi, start, raw))
    return true;
  // A record without samples says nothing about the segment: no gap, no
  // new row, whatever its time.
  if (fit == gdtrec::Fitness::Empty)
    return keepEmpty(w, raw);
  if (msr->xn_mismatch)
    noticeOnce(wi, kNoticedXn, xn_wrong + QStringLiteral(": ") + gdtrec::rawSourceName(raw));
  if (!storeRecord(w, msr, raw, rawOutput, order, start))
    return false;
  double rate = 0.0;
  recordSpan[w] = sl_msr_dsamprate(msr, &rate) != 0 && rate > 0.0 ? msr->header.num_samples / rate : 0.0;
  lastUnnamed = false;
  kept = true;
  return true;
}
