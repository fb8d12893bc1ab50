#include "gdt_msrec.h"

#include "gdt.h"
#include "settings/krsets.h"
#include "output/wfdiscwriter.h"

#include "seedlink/seedlink.h"
#include "util/util.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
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

namespace {

// The log whose parse runs on this thread.
thread_local RecordLog* tParsing = nullptr;

// Marks the library puts before its lines in the log of a parse, so that
// the level of a line it printed is known again.
const char kNormalMark[] = "\x01", kErrorMark[] = "\x02";

// Lines about one stream's records that a log remembers at most: a server
// sending ever new streams must not make it grow without end.
constexpr int kGivenLines = 4096;

}  // namespace

RecordLog::RecordLog() : log_(sl_loginit_rl(nullptr, 0, printNormal, kNormalMark, printDiag, kErrorMark)) {}

RecordLog::~RecordLog()
{
  free(log_);
}

SLMSrecord_s* RecordLog::parse(SLlogpar* down, SLMSrecord_s** msr, const char* raw, bool rawOutput)
{
  if (log_ == nullptr)
    return parseRecord(down, msr, raw, rawOutput);
  RecordLog* outer = tParsing;
  tParsing = this;
  down_ = down;
  raw_ = raw;
  SLMSrecord_s* m = parseRecord(log_, msr, raw, rawOutput);
  tParsing = outer;
  return m;
}

void RecordLog::printNormal(const char* text)
{
  if (tParsing != nullptr)
    tParsing->pass(0, text);
}

void RecordLog::printDiag(const char* text)
{
  if (tParsing != nullptr)
    tParsing->pass(text[0] == kErrorMark[0] ? 2 : 1, text);
}

void RecordLog::pass(int level, const char* text)
{
  if (text[0] == kNormalMark[0] || text[0] == kErrorMark[0])
    ++text;
  // The cause is the line without its numbers (sample values, counts, the
  // encoding's number), the stream the record's header codes.
  QByteArray key(raw_ + 8, 12);
  key += static_cast<char>('0' + level);
  for (const char* c = text; *c != '\0'; ++c)
    if (*c < '0' || *c > '9')
      key += *c;
  if (given_.contains(key))
    return;
  if (given_.size() < kGivenLines)
    given_.insert(key);
  sl_log_rl(down_, level, 0, "%s", text);
}

namespace {

// Words alike in a run that only a stretch of one byte put over the
// frames makes.
constexpr int kOneByteWords = 4;

// A Steim-2 record whose used frames hold a run of data words that are
// each one byte four times, all alike, and not a steady slope (which a
// packer writes so, a byte of the same difference four times): a stretch
// of one byte written over the frames. Ground motion repeats no pattern
// of unequal differences word for word, and such a stretch may still add
// up to the record's last-sample constant by chance. Steim-1 is not
// looked at: there a word of one byte is always a steady slope. A Steim-2
// word of one byte that holds a single difference holds one of at least
// 2^22 counts: four alike on end would climb past a 24-bit digitiser's
// whole range in four samples, which no packer's slope does.
bool framesWrittenOver(const SLMSrecord_s* msr)
{
  if (msr->blk1000 == nullptr || msr->blk1000->encoding != 11 || msr->record == nullptr)
    return false;
  const int begin = msr->header.begin_data;
  int end = sl_msr_dataend(msr);
  if (end < 0 || end > SL_RECORD_SIZE)
    end = SL_RECORD_SIZE;
  const auto* data = reinterpret_cast<const unsigned char*>(msr->record);
  int run = 0;
  uint32_t runWord = 0;
  unsigned runCode = 0;
  for (int f = begin; f >= 48 && f + 64 <= SL_RECORD_SIZE && f < end; f += 64) {
    uint32_t codes;
    memcpy(&codes, data + f, 4);
    if (msr->data_swap)
      codes = codes >> 24 | (codes >> 8 & 0xff00) | (codes << 8 & 0xff0000) | codes << 24;
    for (int w = 1; w < 16 && f + 4 * w < end; ++w) {
      const unsigned char* p = data + f + 4 * w;
      const unsigned code = (codes >> (30 - 2 * w)) & 3;
      // The first frame's first two words are the first sample and the
      // constant, no differences.
      if ((f == begin && w < 3) || code == 0 || p[0] != p[1] || p[1] != p[2] || p[2] != p[3]) {
        run = 0;
        continue;
      }
      // One byte four times reads the same in either byte order.
      uint32_t word;
      memcpy(&word, p, 4);
      int32_t d[7];
      const int n = sl_steim_word(p, code, 0, 2, d);
      const bool slope = n > 1 && std::all_of(d, d + n, [&d](int32_t v) { return v == d[0]; });
      if (n <= 0 || slope) {
        run = 0;
        continue;
      }
      run = run > 0 && word == runWord && code == runCode ? run + 1 : 1;
      runWord = word;
      runCode = code;
      if (run >= kOneByteWords)
        return true;
    }
  }
  return false;
}

// A Steim record whose first frame gives its own control word, the first
// sample or the last-sample constant a code other than 0: a packer codes
// only the differences after them, and a reader takes the three words
// whatever their codes say, so the samples still decode as sent while the
// bytes are not the server's.
bool constantsCoded(const SLMSrecord_s* msr)
{
  if (msr->blk1000 == nullptr || (msr->blk1000->encoding != 10 && msr->blk1000->encoding != 11) ||
      msr->record == nullptr)
    return false;
  const int begin = msr->header.begin_data;
  if (begin < 48 || begin + 64 > SL_RECORD_SIZE)
    return false;
  uint32_t codes;
  memcpy(&codes, msr->record + begin, 4);
  if (msr->data_swap)
    codes = codes >> 24 | (codes >> 8 & 0xff00) | (codes << 8 & 0xff0000) | codes << 24;
  return (codes >> 26) != 0;
}

// Each code field of a raw fixed header is padded after its code with
// blanks alone or NULs alone, as writers pad it: a reader takes a field up
// to its first NUL, so a blank and then a NUL read as another code than
// the stream's.
bool paddedAlike(const char* raw)
{
  static const int from[] = {8, 13, 15, 18}, width[] = {5, 2, 3, 2};
  for (int f = 0; f < 4; ++f) {
    char pad = 0;
    bool padding = false;
    for (int i = from[f]; i < from[f] + width[f]; ++i) {
      const char c = raw[i];
      if (c == ' ' || c == '\0') {
        if (padding && c != pad)
          return false;
        padding = true;
        pad = c;
      } else if (padding && pad == '\0') {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

Fitness fitness(const SLMSrecord_s* msr, bool rawOutput)
{
  // Only whole 512-byte records are stored.
  if (msr->blk1000 != nullptr && msr->blk1000->rec_len != 9)
    return Fitness::Damaged;
  // Stored as it came, a record must name its stream as it is read.
  if (rawOutput && msr->record != nullptr && !paddedAlike(msr->record))
    return Fitness::Damaged;
  if (msr->header.num_samples == 0) {
    // No samples is true only of a record without data: frames behind a
    // count of 0 are a count damaged.
    const unsigned data = msr->header.begin_data;
    for (unsigned i = data == 0 ? SL_RECORD_SIZE : data; i < SL_RECORD_SIZE; ++i)
      if (msr->record[i] != 0)
        return Fitness::Damaged;
    return Fitness::Empty;
  }
  // Mini-SEED output stores a record only where it is proven, which takes
  // an encoding that can be decoded.
  if (rawOutput && msr->blk1000 != nullptr && !decodable(msr->blk1000->encoding))
    return Fitness::Undecodable;
  // Some dataloggers write a wrong reverse integration constant on good
  // data: frames that decode to the header's count are good, whatever the
  // constant says; frames a stretch of one byte was written over are not.
  if (msr->sample_count >= 0)
    return framesWrittenOver(msr) || (rawOutput && constantsCoded(msr)) ? Fitness::Damaged : Fitness::Good;
  if (msr->blk1000 != nullptr && !decodable(msr->blk1000->encoding))
    return Fitness::Undecodable;
  return Fitness::Damaged;
}

namespace {

// A code field up to its first blank or NUL, as a NUL-terminated text.
// False when anything but blanks or NULs follows the code in its field:
// such a field names no stream, whatever its first characters say.
bool codeText(const char* field, int width, char* out)
{
  int n = 0;
  while (n < width && field[n] != ' ' && field[n] != '\0') {
    out[n] = field[n];
    ++n;
  }
  out[n] = '\0';
  for (int i = n; i < width; ++i)
    if (field[i] != ' ' && field[i] != '\0')
      return false;
  return true;
}

// At most this many streams are remembered: a server sending ever new
// streams must not make the cache grow without end.
constexpr size_t kCachedStreams = 256;

}  // namespace

int findRecordWriter(const QList<QWfdiscWriter*>& writers, const SLMSrecord_s* msr)
{
  char net[3], sta[6], chan[4], loc[3];
  if (!codeText(msr->header.network, 2, net) || !codeText(msr->header.station, 5, sta) ||
      !codeText(msr->header.channel, 3, chan))
    return -1;
  memcpy(loc, msr->header.location, 2);
  loc[2] = '\0';
  int wi = findWfdisc(writers, net, sta, chan, loc);
  // A station without network code was asked for in any network ("*"):
  // its records carry the network they come from.
  if (wi < 0)
    wi = findWfdisc(writers, "", sta, chan, loc);
  return wi;
}

int findRawWriter(const QList<QWfdiscWriter*>& writers, const char* raw)
{
  char net[3], sta[6], chan[4], loc[3];
  if (!codeText(raw + 18, 2, net) || !codeText(raw + 8, 5, sta) || !codeText(raw + 15, 3, chan))
    return -1;
  memcpy(loc, raw + 13, 2);
  loc[2] = '\0';
  const int wi = findWfdisc(writers, net, sta, chan, loc);
  return wi >= 0 ? wi : findWfdisc(writers, "", sta, chan, loc);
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

LentRecord::LentRecord(SLMSrecord_s* msr, const char* raw)
    : msr_(msr), samples_(msr->samples), count_(msr->sample_count)
{
  msr_->sample_count = msr_->header.num_samples;
  msr_->samples = reinterpret_cast<int32_t*>(const_cast<char*>(raw));
}

LentRecord::~LentRecord()
{
  // Its decoded samples, if any, are its own again: they still tell what
  // the record's frames hold.
  msr_->samples = samples_;
  msr_->sample_count = count_;
}


bool endsInNextPacket(const char* raw, int from, int size)
{
  // What may follow a data packet: its 8-byte header ("SL" and six hex
  // digits) and a record's sequence number and quality code, or a reply.
  auto fits = [](int i, char c) {
    if (i == 0)
      return c == 'S';
    if (i == 1)
      return c == 'L';
    if (i < 8)
      return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    if (i < 14)
      return (c >= '0' && c <= '9') || c == ' ' || c == '\0';
    if (i == 14)
      return c == 'D' || c == 'R' || c == 'Q' || c == 'M';
    return true;
  };
  for (int at = from; at < size; ++at) {
    bool all = true;
    for (int i = 0; at + i < size && all; ++i)
      all = fits(i, raw[at + i]);
    if (all)
      return true;
    for (const char* reply : {"END", "ERROR"}) {
      const int n = std::min(static_cast<int>(strlen(reply)), size - at);
      if (strncmp(raw + at, reply, static_cast<size_t>(n)) == 0)
        return true;
    }
  }
  return false;
}

bool framesLeadOn(const SLMSrecord_s* msr, qint32& led)
{
  const int encoding = msr->blk1000 != nullptr ? msr->blk1000->encoding : 0;
  const int begin = msr->header.begin_data;
  if ((encoding != 10 && encoding != 11) || begin < 48 || begin + 16 > SL_RECORD_SIZE || msr->sample_type != 'i' ||
      msr->samples == nullptr || msr->sample_count <= 0)
    return false;
  const uint8_t* frame = reinterpret_cast<const uint8_t*>(msr->record) + begin;
  uint32_t w0 = 0;
  memcpy(&w0, frame, 4);
  if (msr->data_swap)
    w0 = __builtin_bswap32(w0);
  // The first data word is the frame's fourth: its code is the fourth of
  // the control word's.
  const uint32_t code = (w0 >> 24) & 3u;
  int32_t d[7] = {};
  if (code == 0 || sl_steim_word(frame + 12, code, msr->data_swap, encoding == 10 ? 1 : 2, d) <= 0 || d[0] == 0)
    return false;
  led = static_cast<qint32>(static_cast<quint32>(msr->samples[0]) - static_cast<quint32>(d[0]));
  return led != 0;
}

bool bandRates(char band, double& lo, double& hi)
{
  static const struct {
    char band;
    double lo, hi;
  } bands[] = {{'F', 1000, 5000}, {'G', 1000, 5000}, {'D', 250, 1000}, {'C', 250, 1000}, {'E', 80, 250},
               {'H', 80, 250},    {'S', 10, 80},     {'B', 10, 80},    {'M', 1, 10},      {'L', 1, 1},
               {'V', 0.1, 0.1},   {'U', 0.01, 0.01}, {'R', 1e-4, 1e-3}, {'P', 1e-5, 1e-4}, {'T', 1e-6, 1e-5}};
  for (const auto& b : bands)
    if (b.band == band) {
      lo = b.lo;
      hi = b.hi;
      return true;
    }
  return false;
}

}  // namespace gdtrec

namespace {

bool unset(double t)
{
  return t > -1e-6 && t < 1e-6;
}

// A record follows on from another when it starts within this part of a
// sample interval of the sample after the other's last, as the writer
// takes it into the same segment.
constexpr double kOnTime = 0.1;

// The span of a parsed record's samples; false when its rate is unknown.
bool recordSpan(SLMSrecord_s* msr, double& first, double& last, double& si)
{
  double rate = 0.0;
  first = sl_msr_depochstime(msr);
  if (sl_msr_dsamprate(msr, &rate) == 0 || !(rate > 0.0) || !std::isfinite(rate) || msr->header.num_samples <= 0)
    return false;
  si = 1.0 / rate;
  last = first + (msr->header.num_samples - 1) * si;
  return std::isfinite(first) && std::isfinite(last);
}

}  // namespace

int GDT_thread::skipRecord(const QString& text, const char* raw, const SLMSrecord_s* msr, bool trusted)
{
  SLMSrecord_s* m = const_cast<SLMSrecord_s*>(msr);
  if (!text.isEmpty())
    TypeNotice(text + QStringLiteral(": ") + gdtrec::recordLabel(raw, trusted ? m : nullptr));
  // A header that did not parse names no stream and no time to trust; one
  // that did may name a station the job never asked for, which, when the
  // job asked for stations by name, is damage to one of its own.
  const int wi = msr == nullptr ? -1 : gdtrec::findRecordWriter(writers, msr);
  double first = 0.0, last = 0.0, si = 0.0;
  if (wi >= 0 && trusted && recordSpan(m, first, last, si))
    account.skipped(wi, first, last);
  else
    account.skippedUnplaced(wi);
  return wi;
}

bool GDT_thread::storeRecord(QWfdiscWriter* w, SLMSrecord_s* msr, const char* raw, bool rawOutput, unsigned order,
                             double start)
{
  cssio_wfdisc64q& wfd = w->wfd;
  bool newseg = false;
  const bool began = w->iswfinited();
  double own = -1.0;
  if (began && sl_msr_dsamprate(msr, &own) != 0 && own > 0.0 && wfd.samprate > 0.0 &&
      std::fabs(own - wfd.samprate) > 1e-6 * wfd.samprate) {
    // The stream's one record so far carried a damaged rate, which this
    // record, following on from it at its own rate, shows.
    const int wi = static_cast<int>(writers.indexOf(w));
    wfd.samprate = own;
    w->SetNSCL(w->getnet(), w->getsta(), w->getchan(), w->getlcode(), own);
    wfd.endtime = wfd.time + (wfd.nsamp - 1) / own;
    w->sett2(wfd.endtime);
    account.restate(wi, 1.0 / own);
  }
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

  double first = start, last = start, si = 0.0;
  recordSpan(msr, first, last, si);
  account.stored(static_cast<int>(writers.indexOf(w)), start, last, si);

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

GDT_msthread::~GDT_msthread()
{
  wait();
  for (Held& h : held)
    sl_msr_free(&h.m);
  for (Held& h : rival)
    sl_msr_free(&h.m);
  for (Held& h : joined)
    sl_msr_free(&h.m);
  for (std::vector<Held>& line : waiting)
    for (Held& h : line)
      sl_msr_free(&h.m);
}

namespace {

enum : unsigned { kNoticedXn = 1, kNoticedEncoding = 2, kNoticedInexact = 4 };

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

namespace {

// A record's key among its stream's stored ones: its start and its own
// sequence number, not the packet's, since a server may number its
// packets afresh on a new connection.
std::pair<qint64, quint64> storedKey(double start, const char* raw)
{
  quint64 recseq = 0;
  memcpy(&recseq, raw, 6);
  return {std::llround(start * 1e6), recseq};
}

}  // namespace

bool GDT_msthread::seenBefore(int wi, double start, const char* raw)
{
  if (stored.size() != static_cast<size_t>(writers.size()))
    return false;
  const std::pair<qint64, quint64> key = storedKey(start, raw);
  const std::deque<StoredKey>& keys = stored[static_cast<size_t>(wi)];
  auto at = std::lower_bound(keys.begin(), keys.end(), key,
                             [](const StoredKey& k, const std::pair<qint64, quint64>& v) { return k.key < v; });
  if (at == keys.end() || at->key != key)
    return false;
  // A server sends a record again after a new connection, or numbered
  // afresh; a copy of the same packet took the place of one that may have
  // been any stream's.
  if (at->tag == copyTag(raw))
    account.unplacedAt(at->arrival, account.reserveArrival());
  return true;
}

void GDT_msthread::dropHeldCopy(int wi, double start, const char* raw)
{
  const std::pair<qint64, quint64> key = storedKey(start, raw);
  for (std::vector<Held>* slot : {&held, &rival}) {
    if (static_cast<size_t>(wi) >= slot->size())
      continue;
    Held& h = (*slot)[static_cast<size_t>(wi)];
    if (h.raw.isEmpty() || storedKey(sl_msr_depochstime(h.m), h.raw.constData()) != key)
      continue;
    // The same start and number at another rate is no copy of it: one of
    // the two has a damaged rate field, and the next record shows which.
    double first = 0.0, last = 0.0, si = 0.0;
    if (recordSpan(msr, first, last, si) && si > 0.0 && std::fabs(h.si - si) > 1e-6 * si)
      continue;
    // The same record twice: as with one stored, a copy of the same packet
    // took the place of one that may have been any stream's. The one held
    // came out of its place or waits for it; this one is judged in its
    // place, and the held one goes.
    if (h.tag == copyTag(raw))
      account.unplacedAt(h.arrival, account.arrivalCount() + 1);
    h.raw.clear();
    Held& r = rival[static_cast<size_t>(wi)];
    if (slot == &held && !r.raw.isEmpty())
      std::swap(h, r);
    return;
  }
  if (static_cast<size_t>(wi) >= waiting.size())
    return;
  std::vector<Held>& line = waiting[static_cast<size_t>(wi)];
  for (auto at = line.begin(); at != line.end(); ++at) {
    if (storedKey(sl_msr_depochstime(at->m), at->raw.constData()) != key)
      continue;
    if (at->tag == copyTag(raw))
      account.unplacedAt(at->arrival);
    sl_msr_free(&at->m);
    line.erase(at);
    return;
  }
}

void GDT_msthread::markStored(int wi, double start, const char* raw, qint64 arrival, qint64 tag)
{
  if (stored.size() != static_cast<size_t>(writers.size()))
    stored.assign(static_cast<size_t>(writers.size()), {});
  const StoredKey k{storedKey(start, raw), tag, arrival};
  std::deque<StoredKey>& keys = stored[static_cast<size_t>(wi)];
  if (keys.empty() || keys.back().key < k.key) {
    keys.push_back(k);
    return;
  }
  auto at = std::lower_bound(keys.begin(), keys.end(), k, [](const StoredKey& a, const StoredKey& b) { return a.key < b.key; });
  if (at == keys.end() || at->key != k.key)
    keys.insert(at, k);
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

namespace {

// A fixed header that libmseed's reader, and so any reader of the output,
// takes for one: a sequence number, a quality code, a start time whose
// fields are in range.
bool readableHeader(const char* raw, const SLMSrecord_s* msr)
{
  for (int i = 0; i < 6; ++i)
    if (!((raw[i] >= '0' && raw[i] <= '9') || raw[i] == ' ' || raw[i] == '\0'))
      return false;
  if (!(raw[7] == ' ' || raw[7] == '\0'))
    return false;
  const SLbtime& t = msr->header.start_time;
  if (!(t.year >= 1900 && t.year <= 2100 && t.day >= 1 && t.day <= 366 && t.hour <= 23 && t.min <= 59 &&
        t.sec <= 60 && t.fract <= 9999 && msr->blk1000 != nullptr))
    return false;
  // A byte order a reader knows.
  if (msr->blk1000->word_swap > 1)
    return false;
  // The blockettes the header counts, each inside the record and before
  // the data, in the header's byte order.
  uint16_t rawYear;
  memcpy(&rawYear, raw + 20, 2);
  const bool swap = rawYear != t.year;
  int count = 0;
  unsigned end = 48;
  for (unsigned at = msr->header.begin_blockette; at != 0; ++count) {
    if (count >= 255 || at < end || at + 4 > SL_RECORD_SIZE)
      return false;
    const unsigned type = gdtrec::u16(raw + at, swap), next = gdtrec::u16(raw + at + 2, swap);
    end = at + (type == 100 ? 12 : type == 1000 || type == 1001 ? 8 : 4);
    if (end > SL_RECORD_SIZE || (next != 0 && next < end))
      return false;
    at = next;
  }
  if (count != msr->header.num_blockettes)
    return false;
  const unsigned data = msr->header.begin_data;
  return msr->header.num_samples == 0 ? (data == 0 || (data >= end && data <= SL_RECORD_SIZE))
                                      : data >= end && data < SL_RECORD_SIZE;
}

}  // namespace

namespace {

// The sample count of a record that did not decode can be true: its frames
// did not end before the count (-1 is the decoder's failure for frames
// that end early or hold no whole frame; impossible Steim-2 codes, -2 and
// -3, are damage inside frames under a header that may be intact).
bool countTrusted(const SLMSrecord_s* msr)
{
  if (msr->blk1000 == nullptr || msr->sample_count >= 0 || msr->header.num_samples == 0)
    return true;
  const int encoding = msr->blk1000->encoding;
  return !((encoding == 10 || encoding == 11) && (msr->unpack_error == 0 || msr->unpack_error == -1));
}

}  // namespace

bool GDT_msthread::askedStation(const SLMSrecord_s* m) const
{
  // A station is asked for by network and name, and the server sends its
  // records under that network only.
  const QString net = gdtrec::trimmedField(m->header.network, 2), sta = gdtrec::trimmedField(m->header.station, 5);
  for (const QWfdiscWriter* w : writers)
    if (QString::fromLatin1(w->getsta()).trimmed().compare(sta, Qt::CaseInsensitive) == 0 &&
        QString::fromLatin1(w->getnet()).trimmed().compare(net, Qt::CaseInsensitive) == 0)
      return true;
  return false;
}

namespace {

// Codes a stream can have: upper-case letters, digits and blanks. Any
// other byte in them is damage, not a stream the server sends besides
// those asked for.
bool readableCodes(const SLMSrecord_s* m)
{
  const SLfsdh& h = m->header;
  const char* fields[] = {h.network, h.station, h.location, h.channel};
  const int widths[] = {2, 5, 2, 3};
  for (int f = 0; f < 4; ++f)
    for (int i = 0; i < widths[f]; ++i) {
      const unsigned char c = static_cast<unsigned char>(fields[f][i]);
      if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '\0'))
        return false;
    }
  return true;
}

}  // namespace

void GDT_msthread::skipNameless(const char* raw, bool trusted)
{
  // The same record as one a stream stored, from the same packet: one of
  // the two is a copy, which took the place of a unit of any stream, there
  // or where the one stored came.
  const std::pair<qint64, quint64> key = storedKey(sl_msr_depochstime(msr), raw);
  for (const std::deque<StoredKey>& keys : stored) {
    auto at = std::lower_bound(keys.begin(), keys.end(), key,
                               [](const StoredKey& k, const std::pair<qint64, quint64>& v) { return k.key < v; });
    if (at != keys.end() && at->key == key && at->tag == copyTag(raw)) {
      account.unplacedAt(at->arrival, account.reserveArrival());
      return;
    }
  }
  // So is one held, to be stored once its stream shows it true.
  for (const std::vector<Held>* slot : {&held, &rival})
    for (const Held& h : *slot)
      if (!h.raw.isEmpty() && h.tag == copyTag(raw) &&
          storedKey(sl_msr_depochstime(h.m), h.raw.constData()) == key) {
        account.unplacedAt(h.arrival, account.reserveArrival());
        return;
      }
  // Else it lies where a stream of its rate misses its times, if they can
  // be trusted.
  double first = 0.0, last = 0.0, si = 0.0;
  if (trusted && recordSpan(msr, first, last, si))
    account.skippedTimed(first, last, si);
  else
    account.skippedUnplaced(-1);
}

void GDT_msthread::noteUnasked(bool trusted)
{
  double first = 0.0, last = 0.0, si = 0.0;
  if (trusted && msr->sample_type == 'i' && msr->samples != nullptr && msr->sample_count > 0 &&
      recordSpan(msr, first, last, si)) {
    if (leadsOnFromStored(first, last, si))
      return;
    unasked.push_back({first, last, si, msr->samples[msr->sample_count - 1]});
    while (unasked.size() > 16)
      unasked.erase(unasked.begin());
  }
}

bool GDT_msthread::leadsOnFromStored(double first, double last, double si)
{
  qint32 led = 0;
  if (!gdtrec::framesLeadOn(msr, led))
    return false;
  for (size_t wi = 0; wi < storedLast.size(); ++wi) {
    const std::map<double, qint32>& ends = storedLast[wi];
    const auto before = ends.lower_bound(first - 1.5 * si);
    if (before != ends.end() && std::fabs(before->first + si - first) <= kOnTime * si && before->second == led) {
      account.skipped(static_cast<int>(wi), first, last);
      return true;
    }
  }
  return false;
}

void GDT_msthread::claimUnasked(int wi)
{
  qint32 led = 0;
  if (unasked.empty() || !gdtrec::framesLeadOn(msr, led))
    return;
  const double start = sl_msr_depochstime(msr);
  for (auto u = unasked.begin(); u != unasked.end(); ++u)
    if (u->lastSample == led && std::fabs(start - (u->last + u->si)) <= 0.5 * u->si) {
      account.skipped(wi, u->first, u->last);
      unasked.erase(u);
      return;
    }
}

SLMSrecord_s* GDT_msthread::parseOwn(SLlogpar* log, const char* raw)
{
  return recordLog.parse(log, &msr, raw, rawOutput);
}

bool GDT_msthread::takeRecord(SLlogpar* log, const char* raw, bool& kept, bool inDoubt)
{
  kept = false;
  if (parseOwn(log, raw) == nullptr) {
    flushStatus();
    // Its codes may still name a stream of the job: a record of that
    // stream, whose times cannot be trusted, lies where it came among the
    // stream's own (a copy of it stored before took another's place).
    const int named = strayEnds ? -1 : gdtrec::findRawWriter(writers, raw);
    if (named < 0) {
      skipRecord(rec_skipped, raw, nullptr);
    } else {
      TypeNotice(rec_skipped + QStringLiteral(": ") + gdtrec::recordLabel(raw, nullptr));
      account.skippedUnplaced(named);
    }
    // Its fixed header may still tell where its neighbours lie.
    const int mine = holdUnproven ? gdtrec::findRawWriter(writers, raw) : -1;
    if (mine >= 0)
      noteRawStart(mine, raw);
    return true;
  }
  // A header no reader would take, or a record cut short or damaged in its
  // frames, is damage; its times are trusted only where they can be true.
  const bool readable = readableHeader(raw, msr);
  const gdtrec::Fitness fit = readable ? gdtrec::fitness(msr, rawOutput) : gdtrec::Fitness::Damaged;
  if (fit == gdtrec::Fitness::Damaged || (inDoubt && !provenWhole())) {
    flushStatus();
    const bool placed = readable && countTrusted(msr) && plausibleSpan(msr);
    if (readable)
      skippedCopyOfStored(raw);
    skipRecord(rec_skipped, raw, msr, placed && rateMayBeStreams(msr));
    // Its rate is checked against the records it is set beside. A header
    // no reader would take may still follow on from its stream as
    // numbered, which its times then show true.
    if (holdUnproven && (placed || (!readable && plausibleSpan(msr))))
      noteSkippedNumbered(raw, placed);
    if (holdUnproven && readable && !placed)
      noteSkippedStart(raw);
    return true;
  }

  bool fresh = false;
  const int wi = streams.find(writers, msr, fresh);
  if (wi < 0) {
    // The job asked for every station by name: a record of a station it
    // never asked for is one of its own with a damaged code. So is any
    // stray record of an ArcLink volume, which holds only what was asked.
    if (strayEnds) {
      flushStatus();
      skipRecord(rec_skipped, raw, nullptr);
      return true;
    }
    const bool trusted = countTrusted(msr) && plausibleSpan(msr);
    if (!askedStation(msr)) {
      flushStatus();
      TypeNotice(rec_skipped + QStringLiteral(": ") + gdtrec::recordLabel(raw, nullptr));
      skipNameless(raw, trusted);
      return true;
    }
    if (fresh) {
      flushStatus();
      TypeNotice(not_requested + QStringLiteral(": ") + gdtrec::rawSourceName(raw));
    }
    // Codes no stream has are one of the job's own, damaged; so are those
    // of a record whose frames are damaged as well, its last sample not
    // its constant: a stream sent besides those asked for comes whole.
    if (!readableCodes(msr) || msr->xn_mismatch)
      skipNameless(raw, trusted);
    else
      noteUnasked(trusted);
    return true;
  }
  // Streams are matched whatever the case of their codes, yet a server
  // sends them as asked: a byte no stream code has makes the record one of
  // the job's own, damaged, and no record of the stream it resembles.
  if (!readableCodes(msr)) {
    flushStatus();
    TypeNotice(rec_skipped + QStringLiteral(": ") + gdtrec::recordLabel(raw, nullptr));
    skipNameless(raw, countTrusted(msr) && plausibleSpan(msr));
    return true;
  }
  claimUnasked(wi);
  QWfdiscWriter* w = writers[wi];

  if (fit == gdtrec::Fitness::Undecodable) {
    char name[64];
    encoding_hash(static_cast<char>(msr->blk1000->encoding), name);
    noticeOnce(wi, kNoticedEncoding,
               enc_unfit + QStringLiteral(": ") + gdtrec::rawSourceName(raw) + QStringLiteral(", ") +
                   QString::fromLatin1(name));
    skipRecord(QString(), raw, msr, plausibleSpan(msr));
    // Its header is whole: its start still tells where the record
    // numbered right before it ends.
    if (holdUnproven && plausibleSpan(msr))
      noteSkippedStart(raw);
    return true;
  }
  const double start = sl_msr_depochstime(msr);
  // A record without samples says nothing about the segment: no gap, no
  // new row, whatever its time.
  if (fit == gdtrec::Fitness::Empty)
  {
    if (seenBefore(wi, start, raw))
      return true;
    const qint64 before = account.arrivalCount();
    if (!releaseHeldOf(wi) || !keepEmpty(w, raw))
      return false;
    markStored(wi, start, raw, before, copyTag(raw));
    return true;
  }
  // Samples outside the window, or on times the stream holds already, are
  // no samples the server meant: the record's times are damaged, unless it
  // is the same record sent again.
  if (!plausibleSpan(msr)) {
    // Only a record stored makes its identity seen: a damaged one skipped
    // here must not make its intact copy look like one sent again.
    if (seenBefore(wi, start, raw))
      return true;
    flushStatus();
    skipRecord(rec_skipped, raw, msr, false);
    // At another rate than its stream's, its start and count may still
    // tell where the record numbered right after it begins.
    if (holdUnproven && readableHeader(raw, msr))
      noteSkippedAtOtherRate(raw);
    return true;
  }
  if (seenBefore(wi, start, raw))
    return true;
  dropHeldCopy(wi, start, raw);
  if (msr->xn_mismatch)
    noticeOnce(wi, kNoticedXn, xn_wrong + QStringLiteral(": ") + gdtrec::rawSourceName(raw));
  const int intBytes = integerSampleBytes();
  if (intBytes > 0 && (msr->sample_type == 'f' || msr->sample_type == 'd') && msr->samples != nullptr &&
      !floatsExactIn(msr->samples, msr->sample_count, msr->sample_type == 'd', intBytes))
    noticeOnce(wi, kNoticedInexact, txt.inexact + QStringLiteral(": ") + gdtrec::rawSourceName(raw));
  if (holdUnproven) {
    double first = start, last = start, si = 0.0;
    recordSpan(msr, first, last, si);
    // Samples decide: one that goes on from the held one's last sample
    // belongs right after it, whatever their times say. This one, following
    // on from it, shows the held one moved; else the joined one is judged
    // first, as if it came now, and this one after it.
    if (static_cast<size_t>(wi) < joined.size() && !joined[static_cast<size_t>(wi)].raw.isEmpty()) {
      if (followsJoined(wi, first, si)) {
        dropHeld(wi);
        std::swap(held[static_cast<size_t>(wi)], joined[static_cast<size_t>(wi)]);
      } else {
        const QByteArray again(raw, SL_RECORD_SIZE);
        return retakeJoined(wi, log) && takeRecord(log, again.constData(), kept, inDoubt);
      }
    }
    // Two held records of a stream that holds nothing yet agree on its
    // grid: one off it has a damaged time, and judges neither of them.
    if (offHeldPairGrid(wi, first, si)) {
      flushStatus();
      skipRecord(rec_skipped, raw, msr, false);
      return true;
    }
    // This one lies between the stream's two held records by their
    // samples, and where their times leave room for it, but not where its
    // own times put it: it moved. So did one over one of two held records
    // that share a time correction, by one of its own without which it
    // lies right next to one of them, on no time of either: it judges
    // neither.
    if (heldAround(wi, first, last, si) || movedOverHeldPair(wi, first, last, si)) {
      flushStatus();
      skipRecord(rec_skipped, raw, msr, false);
      return true;
    }
    // Past two held records that lie over each other, following on from
    // neither and telling nothing of which is the stream's: it waits for
    // the stream's data to reach it, and a record after it, come late, may
    // still settle the two. A stream's first record has no neighbour
    // before it: one past it with records numbered between waits for
    // those, which tell whether the first one moved.
    if (waitsForDisputedPair(wi, first, last, si) || waitsPastFirst(wi, first, last, si, raw)) {
      Held ahead;
      holdAs(ahead, log, raw);
      if (!ahead.raw.isEmpty())
        park(wi, ahead);
      return true;
    }
    // The one that came after it follows on from this one as numbered:
    // this one is the stream's, and the first one, over it, moved.
    if (firstBelied(wi, first, last, si, raw)) {
      dropHeld(wi);
      const qint64 before = account.arrivalCount();
      if (!storeRecord(w, msr, raw, rawOutput, order, start))
        return false;
      noteSpan(wi, msr);
      markStored(wi, start, raw, before, copyTag(raw));
      kept = true;
      return afterStore(wi);
    }
    // The held record follows on from the stream's data in time only,
    // its frames leading on from another sample, and this one goes on
    // from its last sample while lying apart from it: the held one's
    // header is not its frames'. It is damage, and this one is judged as
    // if it came alone.
    if (heldLedOnFromElsewhere(wi, first, si))
      dropHeld(wi);
    // The held record follows on from the stream's data, and this one
    // goes on from its last sample, yet does not begin right after it:
    // this one moved.
    if (ledOnFromHeldApart(wi, first, si)) {
      flushStatus();
      skipRecord(rec_skipped, raw, msr, false);
      return true;
    }
    if (joinsHeld(wi, first, si)) {
      if (joined.size() != static_cast<size_t>(writers.size()))
        joined.resize(static_cast<size_t>(writers.size()));
      holdAs(joined[static_cast<size_t>(wi)], log, raw);
      return true;
    }
    // This one follows on from the stream's stored data in time and in
    // samples, and the held one goes on from its last sample while lying
    // over it: the held one moved, and this one takes its place.
    if (heldOverFollowing(wi, first, last, si))
      dropHeld(wi);
    bool heldStored = false, heldNext = false, rivalled = false;
    if (!settleHeld(wi, first, last, si, heldStored, heldNext, rivalled))
      return false;
    if (rivalled) {
      holdAs(rival[static_cast<size_t>(wi)], log, raw);
      // Of two that disagree, the one whose start holds a byte no writer
      // puts there was damaged in it.
      const Held& h = held[static_cast<size_t>(wi)];
      const Held& r = rival[static_cast<size_t>(wi)];
      if (startGarbled(h) != startGarbled(r))
        dropHeldOrRival(wi, startGarbled(h));
      return true;
    }
    if (heldNext) {
      // The held record follows on from this one: both are the stream's.
      const qint64 before = account.arrivalCount();
      if (!storeRecord(w, msr, raw, rawOutput, order, start))
        return false;
      noteSpan(wi, msr);
      markStored(wi, start, raw, before, copyTag(raw));
      kept = true;
      return storeHeld(wi) && afterStore(wi);
    }
    // The held record, now stored, may hold this one's times.
    if (heldStored && !plausibleSpan(msr)) {
      if (seenBefore(wi, start, raw))
        return true;
      flushStatus();
      skipRecord(rec_skipped, raw, msr, false);
      return true;
    }
    // Ending where the stream's first record begins, but numbered after
    // it: it fills no place, and is held as any record apart is.
    if (!followsOn(wi, first, si) &&
        (!fillsHole(wi, first, last, si) || numberedAfterFirst(wi, last, si, raw))) {
      // One stream's samples lie on one grid, also across a gap in what
      // the server holds: a record off it has a damaged time. So has one
      // whose samples go on from a record it lies apart from.
      if (offGrid(wi, first, si) || ledOnFromApart(wi, first, si)) {
        flushStatus();
        skipRecord(rec_skipped, raw, msr, false);
        return true;
      }
      // Nor does it lie where a skipped record numbered next to it, which
      // followed on from the stream, puts it.
      if (skippedNeighbourBelies(wi, first, last, si, raw)) {
        flushStatus();
        skipRecord(rec_skipped, raw, msr, false);
        return true;
      }
      hold(wi, log, raw);
      return true;
    }
    // Within the writer's tolerance, but not where readers of Mini-SEED
    // take the stream to go on: the next record tells whether its time
    // is damaged or the stream's clock stepped.
    if (followsOn(wi, first, si) && offSharedGrid(wi, first, si) && held[static_cast<size_t>(wi)].raw.isEmpty() &&
        rival[static_cast<size_t>(wi)].raw.isEmpty()) {
      hold(wi, log, raw);
      return true;
    }
    // So where the one held lies ahead of it, on no time of it, and may
    // wait for the stream's data to reach it: that one waits, this one is
    // held.
    if (followsOn(wi, first, si) && offSharedGrid(wi, first, si) && rival[static_cast<size_t>(wi)].raw.isEmpty() &&
        aheadMayWait(wi, last, si)) {
      hold(wi, log, raw);
      return true;
    }
    // Following on in time, but its frames leading on from another sample
    // than the stream's last: its header may be one record's and its
    // frames another's. Nothing stored tells which; the next record does.
    if (followsOn(wi, first, si) && held[static_cast<size_t>(wi)].raw.isEmpty() &&
        rival[static_cast<size_t>(wi)].raw.isEmpty() && ledOnFromElsewhere(wi, msr, first, si)) {
      hold(wi, log, raw);
      return true;
    }
    // Stored byte for byte, a record numbered out of line with the one
    // before it may carry a damaged number: the next record tells.
    if (rawOutput && followsOn(wi, first, si) && numberOutOfLine(wi, raw) &&
        held[static_cast<size_t>(wi)].raw.isEmpty() && rival[static_cast<size_t>(wi)].raw.isEmpty()) {
      hold(wi, log, raw);
      return true;
    }
  }
  const qint64 before = account.arrivalCount();
  if (!storeRecord(w, msr, raw, rawOutput, order, start))
    return false;
  noteSpan(wi, msr);
  markStored(wi, start, raw, before, copyTag(raw));
  kept = true;
  return !holdUnproven || afterStore(wi);
}

void GDT_msthread::skipDamaged(const char* raw)
{
  flushStatus();
  const bool placed = readableHeader(raw, msr) && countTrusted(msr) && plausibleSpan(msr);
  skipRecord(rec_skipped, raw, msr, placed && rateMayBeStreams(msr));
  if (holdUnproven && placed)
    noteSkippedNumbered(raw, placed);
}

bool GDT_msthread::dropHeldFirstEndingAt(int wi, double last, double si)
{
  if (static_cast<size_t>(wi) >= held.size() || account.hasData(wi))
    return false;
  const Held& h = held[static_cast<size_t>(wi)];
  if (h.raw.isEmpty() || !rival[static_cast<size_t>(wi)].raw.isEmpty() || std::fabs(h.last - last) > 0.25 * si)
    return false;
  // One at another rate is right after it only by that rate, which may be
  // damaged: at a long interval its start lies near the held one's end
  // wherever it belongs, and its frames say nothing of the held one.
  if (std::fabs(h.si - si) > 1e-6 * si)
    return false;
  dropHeld(wi);
  return true;
}

void GDT_msthread::skippedCopyOfStored(const char* raw)
{
  if (stored.size() != static_cast<size_t>(writers.size()) || !readableCodes(msr))
    return;
  const int wi = gdtrec::findRecordWriter(writers, msr);
  if (wi < 0)
    return;
  const std::pair<qint64, quint64> key = storedKey(sl_msr_depochstime(msr), raw);
  const std::deque<StoredKey>& keys = stored[static_cast<size_t>(wi)];
  auto at = std::lower_bound(keys.begin(), keys.end(), key,
                             [](const StoredKey& k, const std::pair<qint64, quint64>& v) { return k.key < v; });
  // The same packet twice on one connection, as seenBefore takes it: the
  // one stored took the place of one that may have been any stream's,
  // there or where this one comes.
  if (at != keys.end() && at->key == key && at->tag == copyTag(raw))
    account.unplacedAt(at->arrival, account.arrivalCount() + 1);
}

bool GDT_msthread::afterStore(int wi)
{
  if (static_cast<size_t>(wi) >= held.size())
    return true;
  Held& h = held[static_cast<size_t>(wi)];
  Held& r = rival[static_cast<size_t>(wi)];
  if (h.raw.isEmpty() && !r.raw.isEmpty() && r.overtaken)
    std::swap(h, r);
  // A record sent early that follows on from what was just stored is the
  // stream's.
  if (!h.raw.isEmpty() && followsOn(wi, h.first, h.si) && !storeHeld(wi))
    return false;
  return settleWaiting(wi);
}

bool GDT_msthread::followsOn(int wi, double first, double si) const
{
  if (!account.hasData(wi) || !(si > 0.0))
    return false;
  const double rate = writers[wi]->wfd.samprate;
  if (rate > 0.0 && std::fabs(1.0 / si - rate) > 1e-6 * rate)
    return account.restatable(wi, first, 1.0 / si);
  return std::fabs(first - (account.lastStored(wi) + si)) <= kOnTime * si;
}

bool GDT_msthread::fillsHole(int wi, double first, double last, double si) const
{
  if (static_cast<size_t>(wi) >= spans.size() || !(si > 0.0))
    return false;
  const double rate = writers[wi]->wfd.samprate;
  if (!(rate > 0.0) || std::fabs(1.0 / si - rate) > 1e-6 * rate)
    return false;
  const std::map<double, double>& mine = spans[static_cast<size_t>(wi)];
  auto after = mine.upper_bound(first);
  if (after == mine.end() || std::fabs(after->first - (last + si)) > kOnTime * si)
    return false;
  // Before the stream's first data nothing needs to follow on.
  return after == mine.begin() || std::fabs(first - (std::prev(after)->second + si)) <= kOnTime * si;
}

bool GDT_msthread::apart(const Held& a, double first, double last)
{
  const double half = 0.5 * a.si;
  return a.last + half < first || last + half < a.first;
}

bool GDT_msthread::apart(const Held& a, const Held& b)
{
  return apart(a, b.first, b.last);
}

namespace {

// The time correction a record's start takes (ten-thousandths of a
// second): its own, unless its flags mark it applied.
qint32 pendingCorrection(const SLMSrecord_s* m)
{
  return m->header.act_flags & 0x02 ? 0 : m->header.time_correct;
}

// A record's own sequence number, -1 where its six characters are none.
int recordSequence(const char* raw)
{
  int n = 0;
  bool digits = false;
  for (int i = 0; i < 6; ++i) {
    const char c = raw[i];
    if (c >= '0' && c <= '9') {
      n = n * 10 + (c - '0');
      digits = true;
    } else if (c != ' ' && c != '\0') {
      return -1;
    }
  }
  return digits ? n : -1;
}

}  // namespace

bool GDT_msthread::numberedAfterLast(int wi, const Held& h) const
{
  if (static_cast<size_t>(wi) >= stored.size() || stored[static_cast<size_t>(wi)].empty())
    return false;
  char text[6];
  memcpy(text, &stored[static_cast<size_t>(wi)].back().key.second, 6);
  const int from = recordSequence(text), to = recordSequence(h.raw.constData());
  const int steps = (to - from + 999999) % 999999;
  return from >= 0 && to >= 0 && steps >= 1 && steps < 1000;
}

namespace {

// b starts off the grid of a record starting at a, si apart.
bool offGridOf(double a, double b, double si)
{
  if (!(si > 0.0))
    return false;
  const double steps = (b - a) / si;
  return std::fabs(steps - std::round(steps)) > kOnTime;
}

}  // namespace

bool GDT_msthread::misnumbered(const Held& a, double first, double last, double si, const char* raw)
{
  const int from = recordSequence(a.raw.constData()), to = recordSequence(raw);
  if (from < 0 || to < 0 || !(si > 0.0))
    return false;
  const double longest = std::max(a.last - a.first, last - first) + si;
  // The one numbered later lies after the other, no farther than the
  // records numbered between them can fill.
  auto contradicts = [&](int earlier, int later, double earlierLast, double laterFirst) {
    const int between = (later - earlier + 999999) % 999999 - 1;
    if (between < 0 || between >= 1000)
      return false;
    const double gap = laterFirst - (earlierLast + si);
    return gap < -0.5 * si || gap > between * longest * 1.01 + kOnTime * si;
  };
  return contradicts(from, to, a.last, first) || contradicts(to, from, last, a.first);
}

bool GDT_msthread::disagreeAhead(const Held& h, double first, double last, double si, const char* raw)
{
  if (!(si > 0.0))
    return false;
  // At another rate, and not following on from it at its own (a rate
  // damaged on a true start): which of the two is damaged, the next
  // record tells.
  return std::fabs(h.si - si) > 1e-6 * si || offGridOf(h.first, first, si) || misnumbered(h, first, last, si, raw);
}

int GDT_msthread::theOddOne(const Held& h, const Held& r, double first, double last, double si, const char* raw)
{
  auto sameRate = [si](const Held& a) { return std::fabs(a.si - si) <= 1e-6 * si; };
  if (sameRate(h) != sameRate(r))
    return sameRate(h) ? 1 : 0;
  const bool offHeld = offGridOf(h.first, first, si), offRival = offGridOf(r.first, first, si);
  if (offHeld != offRival)
    return offHeld ? 0 : 1;
  const bool badHeld = misnumbered(h, first, last, si, raw), badRival = misnumbered(r, first, last, si, raw);
  if (badHeld == badRival)
    return -1;
  return badHeld ? 0 : 1;
}

bool GDT_msthread::startGarbled(const Held& h)
{
  // The byte between the start's seconds and its fraction is unused and
  // written as zero.
  return h.raw.size() > 27 && h.raw.at(27) != 0;
}

bool GDT_msthread::onSecondGrid(double first, double si)
{
  if (!(si > 0.0))
    return false;
  const double perSecond = 1.0 / si;
  if (std::fabs(perSecond - std::round(perSecond)) < 1e-9 * perSecond)
    return !offGridOf(0.0, first, si);
  return std::fabs(si - std::round(si)) < 1e-9 * si && !offGridOf(0.0, first, 1.0);
}

namespace {

// A start is given to a ten-thousandth of a second: a record of a stream
// lies within half of that of its grid (a rate whose interval is no whole
// number of them rounds each start), one moved by a step of it lies off.
double exactness(double si)
{
  return std::min(0.95e-4, kOnTime * si);
}

// A start on the grid of whole seconds as exactly as a start is given (at
// a rate whose interval is a whole number of seconds, on whole seconds).
bool onExactSecondGrid(double first, double si)
{
  if (!(si > 0.0))
    return false;
  const double perSecond = 1.0 / si;
  const double step = std::fabs(perSecond - std::round(perSecond)) < 1e-9 * perSecond ? si
                      : std::fabs(si - std::round(si)) < 1e-9 * si                     ? 1.0
                                                                                       : 0.0;
  if (step == 0.0)
    return false;
  const double whole = std::floor(first);
  const double part = first - whole;
  return std::fabs(part - std::round(part / step) * step) <= exactness(si);
}

}  // namespace

bool GDT_msthread::numberedAfterFirst(int wi, double last, double si, const char* raw) const
{
  if (!account.hasData(wi) || !(last + 0.5 * si < account.firstStored(wi)) ||
      static_cast<size_t>(wi) >= stored.size() || stored[static_cast<size_t>(wi)].empty())
    return false;
  char text[6];
  memcpy(text, &stored[static_cast<size_t>(wi)].front().key.second, 6);
  const int from = recordSequence(text), to = recordSequence(raw);
  const int steps = (to - from + 999999) % 999999;
  return from >= 0 && to >= 0 && steps >= 1 && steps < 1000;
}

bool GDT_msthread::offExactGrid(int wi, double first, double si) const
{
  if (static_cast<size_t>(wi) >= spans.size() || spans[static_cast<size_t>(wi)].empty() || !(si > 0.0))
    return false;
  const double from = spans[static_cast<size_t>(wi)].begin()->first;
  return std::fabs(first - (from + std::round((first - from) / si) * si)) > exactness(si);
}

bool GDT_msthread::storedOnExactGrid(int wi, double si) const
{
  const double rate = writers[wi]->wfd.samprate;
  if (!(rate > 0.0) || std::fabs(1.0 / si - rate) > 1e-6 * rate)
    return false;
  // A stream whose records lie apart from one grid by more than that has
  // a clock of its own: its neighbours show nothing.
  for (const auto& sp : spans[static_cast<size_t>(wi)])
    if (offExactGrid(wi, sp.first, si))
      return false;
  return true;
}

bool GDT_msthread::offSharedGrid(int wi, double first, double si) const
{
  return rawOutput && account.hasData(wi) && offExactGrid(wi, first, si) && storedOnExactGrid(wi, si);
}

bool GDT_msthread::offStoredGrid(int wi, double first, double si) const
{
  return account.hasData(wi) && !followsOn(wi, first, si) && offExactGrid(wi, first, si) &&
         storedOnExactGrid(wi, si);
}

bool GDT_msthread::gapAccounted(int wi, const Held& h) const
{
  if (!account.hasData(wi) || !(h.si > 0.0))
    return false;
  const double gap = h.first - (account.lastStored(wi) + h.si);
  if (gap < kOnTime * h.si)
    return false;
  // Records skipped between the stream's last stored one and this one may
  // have filled the gap: then the gap is theirs, and this one follows on.
  const double span = std::max(h.last - h.first + h.si, account.lastSpan(wi));
  const qint64 lost = account.skippedAfterLast(wi, h.arrival);
  return lost > 0 && lost * span * 1.5 >= gap;
}

bool GDT_msthread::contradicted(int wi, const Held& h) const
{
  if (!account.hasData(wi) || !(h.si > 0.0) || static_cast<size_t>(wi) >= stored.size() ||
      stored[static_cast<size_t>(wi)].empty())
    return false;
  const int seq = recordSequence(h.raw.constData());
  if (seq < 0)
    return false;
  auto seqOf = [](const StoredKey& k) {
    char text[6];
    memcpy(text, &k.key.second, 6);
    return recordSequence(text);
  };
  const std::deque<StoredKey>& keys = stored[static_cast<size_t>(wi)];
  // The longest record the stream stored: how much time each record
  // numbered between this one and the stream's data could fill.
  double longest = h.last - h.first + h.si;
  if (static_cast<size_t>(wi) < spans.size())
    for (const auto& sp : spans[static_cast<size_t>(wi)])
      longest = std::max(longest, sp.second - sp.first + h.si);
  // The records numbered between this one and the stream's data cannot
  // fill the time between them: a start moved.
  auto tooFar = [&](int from, int to, double gap) {
    if (from < 0 || to < 0)
      return false;
    const int between = (to - from + 999999) % 999999 - 1;
    return between >= 0 && between < 1000 && gap > between * longest * 1.01 + kOnTime * h.si;
  };
  // Numbered after a record it lies before: a start moved back.
  auto after = [](int from, int to) {
    const int steps = (to - from + 999999) % 999999;
    return from >= 0 && to >= 0 && steps >= 1 && steps < 1000;
  };
  if (h.last + h.si * (1.0 + kOnTime) < account.firstStored(wi))
    return after(seqOf(keys.front()), seq) ||
           tooFar(seq, seqOf(keys.front()), account.firstStored(wi) - (h.last + h.si));
  // Ending right where the stream's data begins, numbered after it.
  if (numberedAfterFirst(wi, h.last, h.si, h.raw.constData()))
    return true;
  const double gap = h.first - (account.lastStored(wi) + h.si);
  // The stream's last stored record ends on a sample other than its
  // constant: its count may have been made smaller, and the gap be its own.
  const bool unsure = static_cast<size_t>(wi) < endUnsure.size() && endUnsure[static_cast<size_t>(wi)];
  if (gap > kOnTime * h.si && !gapAccounted(wi, h) && !unsure)
    return tooFar(seqOf(keys.back()), seq, gap);
  return false;
}

bool GDT_msthread::fartherThanNumbered(int wi, const Held& h) const
{
  if (!account.hasData(wi) || !(h.si > 0.0) || static_cast<size_t>(wi) >= stored.size() ||
      stored[static_cast<size_t>(wi)].empty() || static_cast<size_t>(wi) >= spans.size())
    return false;
  char text[6];
  memcpy(text, &stored[static_cast<size_t>(wi)].back().key.second, 6);
  const int from = recordSequence(text), to = recordSequence(h.raw.constData());
  if (from < 0 || to < 0)
    return false;
  double longest = h.last - h.first + h.si;
  for (const auto& sp : spans[static_cast<size_t>(wi)])
    longest = std::max(longest, sp.second - sp.first + h.si);
  const int between = (to - from + 999999) % 999999 - 1;
  const double gap = h.first - (account.lastStored(wi) + h.si);
  return between >= 0 && between < 1000 && gap > between * longest * 1.01 + kOnTime * h.si;
}

bool GDT_msthread::offGrid(int wi, double first, double si) const
{
  if (!account.hasData(wi) || !(si > 0.0))
    return false;
  const double steps = (first - account.firstStored(wi)) / si;
  return std::fabs(steps - std::round(steps)) > kOnTime;
}

bool GDT_msthread::settleHeld(int wi, double first, double last, double si, bool& stored, bool& heldNext,
                              bool& rivalled)
{
  if (held.size() != static_cast<size_t>(writers.size()))
    held.resize(static_cast<size_t>(writers.size()));
  if (rival.size() != static_cast<size_t>(writers.size()))
    rival.resize(static_cast<size_t>(writers.size()));
  Held& h = held[static_cast<size_t>(wi)];
  Held& r = rival[static_cast<size_t>(wi)];
  bool late = false;  // the rival is one sent late: it waits alone
  // The held one and its rival keep other grids or rates, and this one
  // keeps the rival's alone: the held one is the odd one.
  auto onGridOf = [first, si](const Held& a) {
    const double steps = si > 0.0 ? (first - a.first) / si : 0.5;
    return std::fabs(a.si - si) <= 1e-6 * si && std::fabs(steps - std::round(steps)) <= kOnTime;
  };
  if (!r.raw.isEmpty() && !h.raw.isEmpty() && !account.hasData(wi) && onGridOf(r) && !onGridOf(h)) {
    dropHeld(wi);
    std::swap(h, r);
  }
  // Both at other rates than this one, which lies where the rival's start
  // and count put it at this one's rate: the rival's rate is damaged on
  // true times, and the held one, at a third rate, is damage.
  if (!r.raw.isEmpty() && !h.raw.isEmpty() && !account.hasData(wi) && std::fabs(h.si - si) > 1e-6 * si &&
      leadsOnAt(r, first, si)) {
    dropHeld(wi);
    std::swap(h, r);
  }
  if (!r.raw.isEmpty()) {
    // Two records of a stream disagree: the one this record follows on
    // from is the stream's, the other damage.
    const bool fromRival = std::fabs(first - (r.last + r.si)) <= kOnTime * si;
    const bool fromFirst = !h.raw.isEmpty() && std::fabs(first - (h.last + h.si)) <= kOnTime * si;
    // The rival follows on from this one, which comes before both: the two
    // agree and are stored, the first one waits for the records before it.
    const bool rivalNext = !fromRival && !fromFirst && si > 0.0 && std::fabs(r.si - si) <= 1e-6 * si &&
                           std::fabs(r.first - (last + si)) <= kOnTime * si &&
                           (h.raw.isEmpty() || h.first > r.last + 0.5 * si);
    if (rivalNext) {
      std::swap(h, r);
      r.overtaken = true;
      heldNext = true;
      return true;
    }
    if (fromRival && !fromFirst) {
      // A first one that lies ahead of this record may be one sent early:
      // it stays held once the rival is stored, overtaken.
      if (h.raw.isEmpty()) {
        std::swap(h, r);
      } else if (h.first > last + 0.5 * si) {
        std::swap(h, r);
        r.overtaken = true;
      } else if (h.last + 0.5 * h.si < r.first && !misnumbered(h, r.first, r.last, r.si, r.raw.constData()) &&
                 (skippedNeighbourConfirms(wi, h) || skippedStartConfirms(wi, h)) && mayWait(wi, h, si)) {
        // One before the rival, apart from it as their numbers allow, and
        // right where a skipped record numbered next to it puts it: it
        // waits for the stream's data to reach it.
        park(wi, h);
        std::swap(h, r);
      } else if (!account.hasData(wi) && rivalNumberBelied(h, r, first, last, si, msr->record)) {
        // The rival's number is out of line with its time, as this one
        // shows, while the first one's agrees with this one: nothing of the
        // rival that can be true disagrees with the first one, which is the
        // stream's first record and goes first.
        if (!storeHeld(wi))
          return false;
        stored = true;
        std::swap(h, r);
      } else if (!account.hasData(wi) && numberedBefore(h, r) && mayWait(wi, h, si)) {
        // The two do not disagree: the held one lies before the rival on
        // its grid, with records numbered between them to fill the time
        // between, as a stream's first record comes beside a later one
        // sent early. Nothing shows it false, and it waits for the
        // stream's data to reach it.
        park(wi, h);
        std::swap(h, r);
      } else {
        dropHeld(wi);
        std::swap(h, r);
      }
    } else if (fromFirst && !fromRival && r.last < h.first && apart(r, h) && apart(r, first, last)) {
      // This one follows on from the first one, and the rival lies before
      // both, on no time of theirs: it disagreed with nothing but their
      // order, as a record sent late does.
      late = true;
    } else if (!fromRival && !fromFirst && !h.raw.isEmpty() && oddCorrection(h, r, pendingCorrection(msr)) >= 0) {
      // Two of the three share a time correction, and the third carries
      // one of its own, without which it lies apart from the other held
      // one: the correction moved it over that one, and it is damage.
      dropHeldOrRival(wi, oddCorrection(h, r, pendingCorrection(msr)) == 0);
    } else if (!fromRival && !fromFirst && !h.raw.isEmpty() && apart(r, h) && apart(r, first, last) &&
               apart(h, first, last) && ownCorrection(h, r, msr, si)) {
      // Apart from both, at their rate, it carries a time correction the
      // two do not share: its own correction may be what moved it, and
      // its grid and number judge neither of them. The rival stays.
    } else if (!fromRival && !fromFirst && !h.raw.isEmpty() && theOddOne(h, r, first, last, si, msr->record) == 0) {
      // This one agrees with the rival in rate and grid, and the held one
      // does not: two of the stream agree, and the held one is damage.
      dropHeld(wi);
      std::swap(h, r);
    } else if (!fromRival && !fromFirst && !h.raw.isEmpty() && theOddOne(h, r, first, last, si, msr->record) == 1) {
      dropRecord(r);
    } else if (!fromRival && !fromFirst && !h.raw.isEmpty() && !apart(r, h) &&
               skippedNeighbourConfirms(wi, h) != skippedNeighbourConfirms(wi, r)) {
      // The two lie over each other, and a skipped record numbered next to
      // one of them puts it where it lies: the other one moved.
      dropHeldOrRival(wi, skippedNeighbourConfirms(wi, r));
    } else if (!fromRival && !fromFirst && !h.raw.isEmpty() && !apart(r, h) &&
               skippedStartConfirms(wi, h) != skippedStartConfirms(wi, r)) {
      // So does the start of one skipped for a count or a header its
      // frames or blockettes belie.
      dropHeldOrRival(wi, skippedStartConfirms(wi, r));
    } else if (!fromRival && !fromFirst && pastJoinedPair(wi, first, si)) {
      // The stream's first two records, one going on from the other's last
      // sample while their times disagree, and this one past both tells
      // nothing of which moved: neither is stored at a time the other
      // contradicts.
      dropHeld(wi);
      dropRecord(r);
    } else if (!fromRival && !fromFirst && sentEarlyPastRival(wi, first, last, si)) {
      // The held one is a later record sent early: it waits for the
      // stream's data to reach it, and the rival is judged against this
      // one alone, as if the early one had not come.
      park(wi, h);
      std::swap(h, r);
    } else if (fromRival || fromFirst || (!h.raw.isEmpty() && !apart(r, h)) || !apart(r, first, last)) {
      // A rival ahead of both, on no time of theirs, disagrees with
      // nothing but their order: it waits for the stream to reach it.
      if ((h.raw.isEmpty() || apart(r, h)) && r.first > last + 0.5 * si && mayWait(wi, r, si))
        park(wi, r);
      else
        dropRecord(r);
    }
    // Else this one follows on from neither and lies apart from both: the
    // rival stays, as nothing shows it false.
  }
  // The held one lies off the grid its stream shares, and this one lies
  // on it, not where the held one leads: the held one's time is damaged.
  if (!h.raw.isEmpty() && std::fabs(h.si - si) <= 1e-6 * si && offSharedGrid(wi, h.first, h.si) &&
      !offExactGrid(wi, first, si) && std::fabs(first - (h.last + h.si)) > exactness(si))
    dropHeld(wi);
  // In any output, so is one off the exact grid its stream's stored
  // records share that begins a segment of its own, where this one lies
  // on that grid and not where the held one leads: a start moved by a
  // whole number of intervals and a little is within a tenth of a sample
  // of the grid, and this one, taken into that segment, would lie off its
  // own time.
  if (!h.raw.isEmpty() && std::fabs(h.si - si) <= 1e-6 * si && offStoredGrid(wi, h.first, h.si) &&
      !offExactGrid(wi, first, si) && std::fabs(first - (h.last + h.si)) > exactness(si))
    dropHeld(wi);
  // So is a stream's first record off the grid of whole seconds by more
  // than a start's precision, where this one lies exactly on it and does
  // not lead on from it: a time correction damaged by a few ticks.
  if (!h.raw.isEmpty() && !account.hasData(wi) && std::fabs(h.si - si) <= 1e-6 * si &&
      !onExactSecondGrid(h.first, h.si) && onExactSecondGrid(first, si) &&
      std::fabs(first - (h.last + h.si)) > exactness(si))
    dropHeld(wi);
  // A held record before the stream's stored data and apart from it is
  // one sent late, or one whose start moved back: a record after it that
  // follows on from the stream says nothing about it, and it waits.
  if (!h.raw.isEmpty() && account.hasData(wi) && h.last + 0.5 * h.si < account.lastStored(wi) &&
      first > h.last + 0.5 * si && plausibleHeld(wi, h))
    return true;
  if (!h.raw.isEmpty()) {
    // The held record is true when this one follows on from it. It is
    // damage when this one follows on from the data before it instead, or
    // comes before it: a start damaged forward leaves a hole where the
    // record belongs, and the next true record follows on from that hole.
    const bool fromHeld = std::fabs(first - (h.last + h.si)) <= kOnTime * si;
    // Following on at this one's rate shows the held one's rate damaged:
    // its samples are right, but its bytes are not what a reader should
    // take.
    const qint64 count = h.si > 0.0 ? std::llround((h.last - h.first) / h.si) + 1 : 0;
    const bool rateDamaged =
        std::fabs(h.si - si) > 1e-6 * si && std::fabs(first - (h.first + count * si)) <= kOnTime * si;
    // Following on from it in time alone, at another rate, its frames
    // going on from another sample than the held one's last, with nothing
    // stored: it shows neither the held one's rate nor its time, and the
    // two disagree; the next record tells which is the stream's.
    if (fromHeld && !account.hasData(wi) && r.raw.isEmpty() && std::fabs(h.si - si) > 1e-6 * si &&
        framesLeadElsewhere(h)) {
      rivalled = true;
      return true;
    }
    // The held one follows on from this one, which comes before it: a
    // record sent late, both the stream's.
    if (!fromHeld && si > 0.0 && std::fabs(h.si - si) <= 1e-6 * si &&
        std::fabs(h.first - (last + si)) <= kOnTime * si) {
      heldNext = true;
      return true;
    }
    // One that comes before the held one and follows on from the stream's
    // data fills the place before it: a record of the place ahead may
    // well be the true one, sent early, so it stays held.
    if (!fromHeld && !rateDamaged && first < h.first && h.first - first > 0.5 * si && followsOn(wi, first, si))
      return true;
    // Before the held one or over it, with nothing stored: nothing tells
    // which of the two is the stream's; the next record will.
    if (!fromHeld && !rateDamaged && !account.hasData(wi) && r.raw.isEmpty() && first < h.last + 0.5 * si) {
      rivalled = true;
      return true;
    }
    // After the held one, with nothing stored, but not where it leads:
    // a stream's first record is taken only where the next one agrees
    // with it, and which of the two moved the record after them tells.
    if (!fromHeld && !rateDamaged && !account.hasData(wi) && r.raw.isEmpty() && first >= h.last + 0.5 * si &&
        disagreeAhead(h, first, last, si, msr->record)) {
      rivalled = true;
      return true;
    }
    // Before the held one or over it, following on from nothing stored:
    // the held one may be sent early or have a start damaged forward, or
    // this one damaged; the next record tells which of the two follows on.
    if (!fromHeld && !rateDamaged && r.raw.isEmpty() && first < h.last + 0.5 * si && !followsOn(wi, first, si) &&
        !fillsHole(wi, first, last, si)) {
      rivalled = true;
      return true;
    }
    // At another rate than the held one, following on from it at neither,
    // or off its grid, with nothing stored: one stream has one rate and one
    // grid, and nothing tells which of the two keeps them; the next record
    // will.
    const double steps = si > 0.0 ? (first - h.first) / si : 0.0;
    const bool offHeldGrid = std::fabs(steps - std::round(steps)) > kOnTime;
    if (!fromHeld && !rateDamaged && !account.hasData(wi) && r.raw.isEmpty() &&
        (std::fabs(h.si - si) > 1e-6 * si || offHeldGrid)) {
      rivalled = true;
      return true;
    }
    if ((!fromHeld && !rateDamaged && (first < h.first || followsOn(wi, first, si))) || (rateDamaged && rawOutput)) {
      // One that lies ahead of this record, on no time of it or of the
      // stream's data, is no less the stream's for an earlier record
      // coming after it: it waits for the stream's data to reach it.
      if (!rateDamaged && h.first > last + 0.5 * si && mayWait(wi, h, si))
        park(wi, h);
      else
        dropHeld(wi);
    } else if (!fromHeld && !rateDamaged && correctedApart(wi, h, first, si)) {
      dropHeld(wi);
    } else if (!fromHeld && numberedNextApart(wi, h) && skippedNeighbourContradicts(wi, h)) {
      // Its numbered neighbours on both sides, the record stored before it
      // and a skipped one whose times can be trusted, put it elsewhere:
      // its start moved.
      dropHeld(wi);
    } else if (!fromHeld && !rateDamaged && numberedNextApart(wi, h)) {
      // Numbered right after the stream's latest record, yet apart from
      // it, and this one does not follow on from it either: nothing shows
      // it true, and no record is numbered between to fill the gap before
      // it. Its start moved.
      dropHeld(wi);
    } else if (fromHeld && rawOutput && numberDamagedBetween(wi, h, msr->record)) {
      dropHeld(wi);
    } else if (!fromHeld && skippedChainBelies(wi, h)) {
      // This one does not show it true, and the skipped records numbered
      // between put its start later than it lies.
      dropHeld(wi);
    } else if (!fromHeld && skippedAtOtherRateBelies(wi, h)) {
      // So does a skipped one at a damaged rate, taken at the stream's.
      dropHeld(wi);
    } else {
      if (!storeHeld(wi))
        return false;
      stored = true;
      // The stream holds data now: a rival off its grid or at another
      // rate, held while nothing told which of the two kept them, is
      // damage.
      const double rate = writers[wi]->wfd.samprate;
      if (!r.raw.isEmpty() && r.si > 0.0 &&
          (offGrid(wi, r.first, r.si) || (rate > 0.0 && std::fabs(1.0 / r.si - rate) > 1e-6 * rate)))
        dropRecord(r);
    }
  }
  // The one sent early waits for the records before it; so does one sent
  // late for the end.
  if (!r.raw.isEmpty() && (r.overtaken || (late && h.raw.isEmpty())))
    std::swap(h, r);
  return true;
}

bool GDT_msthread::sentEarlyPastRival(int wi, double first, double last, double si) const
{
  const Held& h = held[static_cast<size_t>(wi)];
  const Held& r = rival[static_cast<size_t>(wi)];
  // The held one is judged against the rival alone: this one, over the
  // rival, may be the one whose times moved, and its number set against
  // them says nothing of the held one.
  return !account.hasData(wi) && !h.raw.isEmpty() && !r.raw.isEmpty() && si > 0.0 &&
         std::fabs(r.si - si) <= 1e-6 * si && !apart(r, first, last) && h.first > last + 0.5 * si &&
         numberedBefore(r, h) && mayWait(wi, h, si);
}

bool GDT_msthread::offHeldPairGrid(int wi, double first, double si) const
{
  if (static_cast<size_t>(wi) >= held.size() || static_cast<size_t>(wi) >= rival.size() || account.hasData(wi) ||
      !(si > 0.0))
    return false;
  const Held& h = held[static_cast<size_t>(wi)];
  const Held& r = rival[static_cast<size_t>(wi)];
  return !h.raw.isEmpty() && !r.raw.isEmpty() && std::fabs(h.si - si) <= 1e-6 * si &&
         std::fabs(r.si - si) <= 1e-6 * si && !offGridOf(h.first, r.first, si) && offGridOf(h.first, first, si);
}

bool GDT_msthread::leadsOnAt(const Held& a, double first, double si)
{
  if (!(si > 0.0) || !(a.si > 0.0) || std::fabs(a.si - si) <= 1e-6 * si)
    return false;
  const qint64 count = std::llround((a.last - a.first) / a.si) + 1;
  return std::fabs(first - (a.first + count * si)) <= kOnTime * si;
}

bool GDT_msthread::plausibleHeld(int wi, const Held& h) const
{
  // On no time the stream holds.
  if (static_cast<size_t>(wi) >= spans.size())
    return true;
  const std::map<double, double>& mine = spans[static_cast<size_t>(wi)];
  const double half = 0.5 * h.si;
  auto at = mine.upper_bound(h.last + half);
  return at == mine.begin() || std::prev(at)->second < h.first - half;
}

void GDT_msthread::hold(int wi, SLlogpar* log, const char* raw)
{
  Held& h = held[static_cast<size_t>(wi)];
  if (!h.raw.isEmpty()) {
    // One held apart from this record, on no time of the stream's data,
    // is not shown false by it (a record sent late waits so): it waits
    // beside it for the stream's data to reach it.
    double first = 0.0, last = 0.0, si = 0.0;
    if (recordSpan(msr, first, last, si) && apart(h, first, last) && mayWait(wi, h, si))
      park(wi, h);
    else
      dropHeld(wi);
  }
  holdAs(h, log, raw);
}

void GDT_msthread::holdAs(Held& h, SLlogpar* log, const char* raw)
{
  recordSpan(msr, h.first, h.last, h.si);
  h.raw = QByteArray(raw, SL_RECORD_SIZE);
  h.arrival = account.arrivalCount();
  account.reserveArrival();  // h.arrival + 1, its place among the others
  h.tag = copyTag(raw);
  h.overtaken = false;
  // A parse of its own, kept until the next record settles it: msr stays
  // the record just taken.
  if (recordLog.parse(log, &h.m, h.raw.constData(), rawOutput) == nullptr)
    h.raw.clear();
}

bool GDT_msthread::releaseHeldOf(int wi)
{
  return static_cast<size_t>(wi) >= held.size() || held[static_cast<size_t>(wi)].raw.isEmpty() || storeHeld(wi);
}

bool GDT_msthread::storeHeld(int wi)
{
  return storeWaiter(wi, held[static_cast<size_t>(wi)]);
}

bool GDT_msthread::storeWaiter(int wi, Held& h)
{
  const QByteArray raw = h.raw;
  h.raw.clear();
  account.placeNext(h.arrival + 1);
  const bool ok = storeRecord(writers[wi], h.m, raw.constData(), rawOutput, order, h.first);
  account.placeNext(0);
  if (!ok)
    return false;
  noteSpan(wi, h.m);
  markStored(wi, sl_msr_depochstime(h.m), raw.constData(), h.arrival, h.tag);
  heldStored();
  noteStatus(SL_RECORD_SIZE, h.m);
  return true;
}

void GDT_msthread::dropHeld(int wi)
{
  dropRecord(held[static_cast<size_t>(wi)]);
}

void GDT_msthread::dropHeldOrRival(int wi, bool theHeld)
{
  Held& h = held[static_cast<size_t>(wi)];
  Held& r = rival[static_cast<size_t>(wi)];
  if (theHeld) {
    dropHeld(wi);
    std::swap(h, r);
  } else {
    dropRecord(r);
  }
}

void GDT_msthread::dropRecord(Held& h)
{
  const QByteArray raw = h.raw;
  h.raw.clear();
  flushStatus();
  account.placeNext(h.arrival + 1);
  skipRecord(rec_skipped, raw.constData(), h.m, false);
  account.placeNext(0);
}

bool GDT_msthread::releaseHeld(bool ended)
{
  for (int wi = 0; wi < static_cast<int>(joined.size()); ++wi) {
    Held& j = joined[static_cast<size_t>(wi)];
    Held& h = held[static_cast<size_t>(wi)];
    if (j.raw.isEmpty())
      continue;
    // The held one lies past the stream's data where the records numbered
    // between can fill the gap, the joined one farther than they can: its
    // times moved, and the held one is judged alone.
    if (!h.raw.isEmpty() && j.first > h.last + 1.5 * h.si && fartherThanNumbered(wi, j) &&
        !fartherThanNumbered(wi, h)) {
      dropRecord(j);
      continue;
    }
    // Nothing came to tell which of the two moved: the held one's end
    // short of where the joined one begins, or the joined one's start past
    // where the held one ends. Neither is stored at a time the other
    // contradicts. (A time correction one of them carries alone tells.)
    if (!h.raw.isEmpty() && j.first > h.last + 1.5 * h.si && pendingCorrection(h.m) == pendingCorrection(j.m)) {
      dropHeld(wi);
      dropRecord(j);
    } else if (!retakeJoined(wi, nullptr)) {
      return false;
    }
  }
  // So for a stream's first two records, held while it stored nothing.
  for (int wi = 0; ended && joinOnSamples && wi < static_cast<int>(rival.size()); ++wi)
    if (!account.hasData(wi) && (pairJoined(held[static_cast<size_t>(wi)], rival[static_cast<size_t>(wi)]) ||
                                 pairJoined(rival[static_cast<size_t>(wi)], held[static_cast<size_t>(wi)]) ||
                                 pairLedApart(held[static_cast<size_t>(wi)], rival[static_cast<size_t>(wi)]) ||
                                 pairLedApart(rival[static_cast<size_t>(wi)], held[static_cast<size_t>(wi)]))) {
      dropHeld(wi);
      dropRecord(rival[static_cast<size_t>(wi)]);
    }
  // So where the later numbered one, going on from the other's last
  // sample, lies wholly before it: one of the two moved, and nothing
  // after them tells which.
  for (int wi = 0; ended && joinOnSamples && wi < static_cast<int>(rival.size()); ++wi)
    if (!account.hasData(wi) && (pairLedBack(held[static_cast<size_t>(wi)], rival[static_cast<size_t>(wi)]) ||
                                 pairLedBack(rival[static_cast<size_t>(wi)], held[static_cast<size_t>(wi)]))) {
      dropHeld(wi);
      dropRecord(rival[static_cast<size_t>(wi)]);
    }
  // And for two past the stream's data, the earlier of which does not
  // follow on from them: a gap that skipped records might fill shows
  // neither true, and the earlier one is not kept just for lying first.
  for (int wi = 0; ended && joinOnSamples && wi < static_cast<int>(rival.size()); ++wi)
    if (pairJoinedApart(wi)) {
      dropHeld(wi);
      dropRecord(rival[static_cast<size_t>(wi)]);
    }
  if (!releaseHeldPairs(ended))
    return false;
  for (int wi = 0; wi < static_cast<int>(waiting.size()); ++wi)
    if (!releaseWaiting(wi, ended))
      return false;
  return true;
}

bool GDT_msthread::releaseHeldPairs(bool ended)
{
  for (int wi = 0; wi < static_cast<int>(held.size()); ++wi) {
    // Two that disagreed and no record came to settle which is true: the
    // first is kept as a stream's first record is, the other is damage.
    // Where the stream holds data, the held one came before its rival
    // that lies before it: out of its stream's order with nothing to show
    // it true, it is damage, and the rival is kept.
    Held& h = held[static_cast<size_t>(wi)];
    // Two of a stream that holds nothing yet that lie apart can both be
    // true: the earlier one goes first.
    if (static_cast<size_t>(wi) < rival.size() && !rival[static_cast<size_t>(wi)].raw.isEmpty()) {
      Held& r = rival[static_cast<size_t>(wi)];
      // Until reception ends, the next record may still settle the two.
      if (!ended)
        continue;
      // Two apart from each other and from the stream's data: each is
      // judged by what the stream stored around it, the later one after
      // the earlier one.
      if (!h.raw.isEmpty() && account.hasData(wi) && apart(r, h)) {
        if (r.first > h.first && mayWait(wi, r, h.si)) {
          park(wi, r);
        } else if (h.first > r.first && mayWait(wi, h, r.si)) {
          park(wi, h);
          std::swap(h, r);
        }
      }
    }
    if (static_cast<size_t>(wi) < rival.size() && !rival[static_cast<size_t>(wi)].raw.isEmpty()) {
      Held& r = rival[static_cast<size_t>(wi)];
      // At two rates, on two grids or numbered so that they cannot both be
      // true, they are not both kept.
      if (h.raw.isEmpty() || (!account.hasData(wi) && apart(r, h) && std::fabs(r.si - h.si) <= 1e-6 * h.si &&
                              !offGridOf(h.first, r.first, h.si) &&
                              !misnumbered(h, r.first, r.last, r.si, r.raw.constData()))) {
        // The held one earlier: it goes first.
        if (!h.raw.isEmpty() && h.first < r.first && !releaseHeldOf(wi))
          return false;
        std::swap(h, r);
        if (!releaseHeldOf(wi))
          return false;
        std::swap(h, r);
      } else if (account.hasData(wi) && !apart(r, h) && movedByCorrection(wi, h) != movedByCorrection(wi, r)) {
        // Over each other past the stream's data: the one a time
        // correction of its own moved there is damage.
        dropHeldOrRival(wi, movedByCorrection(wi, h));
      } else if (account.hasData(wi) && !apart(r, h) && std::fabs(r.si - h.si) <= 1e-6 * h.si &&
                 offStoredGrid(wi, h.first, h.si) != offStoredGrid(wi, r.first, r.si)) {
        // Over each other past the stream's data, and one of them lies on
        // the exact grid the stream's records share: the other one's start
        // moved, however small the gap before it.
        dropHeldOrRival(wi, offStoredGrid(wi, h.first, h.si));
      } else if (gapAccounted(wi, h) && !apart(r, h) && numberedNextApart(wi, h)) {
        // Records skipped before it could fill the gap before it, yet it is
        // numbered right after the stream's latest record: none of them
        // lay between, and its start moved. The rival is judged alone.
        dropHeld(wi);
        std::swap(h, r);
      } else if (gapAccounted(wi, h) && !apart(r, h)) {
        // The held one lies past a gap that records skipped before it
        // account for: it follows on through them, and the later one over
        // it is out of its stream's order.
        dropRecord(r);
      } else if (account.hasData(wi) && !apart(r, h) && !fartherThanNumbered(wi, h) &&
                 fartherThanNumbered(wi, r)) {
        // Over each other past the stream's data: the one that lies
        // farther from it than the records numbered between can fill
        // moved, whatever came before it.
        dropRecord(r);
      } else if (skippedNeighbourContradicts(wi, h) != skippedNeighbourContradicts(wi, r)) {
        // A skipped record numbered next to one of them, whose times can
        // be trusted, puts it elsewhere: that one moved.
        dropHeldOrRival(wi, skippedNeighbourContradicts(wi, h));
      } else if (skippedNeighbourConfirms(wi, h) != skippedNeighbourConfirms(wi, r)) {
        // Or one of them lies right where such a record puts it.
        dropHeldOrRival(wi, skippedNeighbourConfirms(wi, r));
      } else if (joinOnSamples && account.hasData(wi) && (pairJoined(h, r) || pairJoined(r, h))) {
        // Past the stream's data, one goes on from the other's last sample
        // while beginning over its end: either may have moved, and no
        // record after them tells which. Neither is stored at a time the
        // other contradicts.
        dropHeld(wi);
        dropRecord(r);
      } else if (account.hasData(wi)) {
        dropHeld(wi);
        std::swap(h, r);
      } else if (rateBelied(wi, h.si) != rateBelied(wi, r.si)) {
        // Nothing followed to tell which of the two is the stream's: the
        // one at a rate its band cannot have, where another component of
        // the instrument keeps one it can, has a damaged rate.
        dropHeldOrRival(wi, rateBelied(wi, h.si));
      } else if (rateUnfit(wi, h.si) != rateUnfit(wi, r.si)) {
        // Nor any other component: the one at a rate neither its channel's
        // band code nor the inventory allows has a damaged rate field.
        dropHeldOrRival(wi, rateUnfit(wi, h.si));
      } else if (!apart(r, h) && oddCorrection(h, r, 0) >= 0) {
        // Over each other with nothing stored: the one a time correction
        // moved there, which the other does not carry, is damage.
        dropHeldOrRival(wi, oddCorrection(h, r, 0) == 0);
      } else if (startGarbled(h) != startGarbled(r)) {
        // Nothing followed to tell which of the two moved: the one whose
        // start time holds a byte no writer puts there was damaged in it.
        dropHeldOrRival(wi, startGarbled(h));
      } else if (!onSecondGrid(h.first, h.si) && onSecondGrid(r.first, r.si)) {
        // Nothing followed to tell which of the two moved: a digitizer
        // samples on the grid of whole seconds, and the one off it (or at
        // a rate that has none) is the damaged one.
        dropHeld(wi);
        std::swap(h, r);
      } else if (!onExactSecondGrid(h.first, h.si) && onExactSecondGrid(r.first, r.si)) {
        // Both within a tenth of a sample of that grid: the one off it by
        // more than a start's last digit was moved by a damaged time
        // correction.
        dropHeld(wi);
        std::swap(h, r);
      } else {
        dropRecord(r);
      }
    }
    // Overtaken by records before it, and none of them showed it true:
    // where it lies ahead of all its stream stored, on no time of it, and
    // is numbered after the stream's latest record, the records between
    // may have been lost (a download cut before them), and it is judged by
    // its grid and number as any record held ahead is.
    // Elsewhere nothing can show it true.
    if (!h.raw.isEmpty() && h.overtaken &&
        !(account.hasData(wi) && h.first > account.lastStored(wi) + 0.5 * h.si && plausibleHeld(wi, h) &&
          numberedAfterLast(wi, h))) {
      dropHeld(wi);
      continue;
    }
    // No next record came to settle it. One stream's samples lie on one
    // grid, also across a gap in what the server holds: a record off its
    // stream's grid has a damaged time.
    if (!h.raw.isEmpty() && offGrid(wi, h.first, h.si)) {
      dropHeld(wi);
      continue;
    }
    // Off the grid its stream shares by less than the writer's tolerance,
    // and no record after it showed the stream's clock stepping.
    if (!h.raw.isEmpty() && offSharedGrid(wi, h.first, h.si)) {
      if (ended)
        dropHeld(wi);
      continue;
    }
    // Apart from its stream's data and off the exact grid its records
    // share, and no record after it showed the stream's clock stepping:
    // its start moved by damage, also where the writer would take it.
    if (!h.raw.isEmpty() && offStoredGrid(wi, h.first, h.si)) {
      if (ended)
        dropHeld(wi);
      continue;
    }
    // Stored byte for byte, a record whose number runs against the
    // stream it follows on from in time and samples would be one the
    // server never sent; nothing came after it to show that number true.
    if (!h.raw.isEmpty() && ended && rawOutput && numberRunsAgainst(wi, h)) {
      dropHeld(wi);
      continue;
    }
    // Numbered as a record of its stream stored at another time: one of
    // the two has a damaged time, and the one stored agrees with the
    // stream.
    if (!h.raw.isEmpty() && ended && numberTaken(wi, h)) {
      dropHeld(wi);
      continue;
    }
    // Numbered as its stream's next (or previous) record, yet apart from
    // its data in time, and no record of the stream came after it to show
    // it true: a start moved by damage looks so. A record past a gap in
    // the server's data is numbered on from what came before it only where
    // the server lost none; records numbered anew, or a gap that records
    // skipped account for, leave it true. Until reception ends the next
    // record may still come.
    if (!h.raw.isEmpty() && contradicted(wi, h)) {
      if (ended)
        dropHeld(wi);
      continue;
    }
    // A stream's only record, and nothing came after it to show its rate:
    // one its channel's band cannot have, where another component of the
    // same instrument keeps one it can, is a damaged rate field.
    if (!h.raw.isEmpty() && ended && !account.hasData(wi) && rateBelied(wi, h.si)) {
      dropHeld(wi);
      continue;
    }
    // Ahead of its stream by a time correction of its own, and nothing
    // after it to show the stream's clock stepping: a gap that skipped
    // records might fill does not make its moved time true. Nor does a
    // stream holding nothing else, where its station's other channels
    // carry another correction.
    if (!h.raw.isEmpty() && ended && (movedByCorrection(wi, h) || unlikeItsStation(wi, h))) {
      dropHeld(wi);
      continue;
    }
    // Numbered right after the latest record its stream stored, yet
    // apart from it: no record, skipped or not, is numbered between to
    // fill the time between them.
    if (!h.raw.isEmpty() && ended && numberedNextApart(wi, h)) {
      dropHeld(wi);
      continue;
    }
    // The skipped records numbered between it and the stream's data lie
    // one right after another and put its start later than it lies, and
    // no record came after it to show it true. So does a skipped one
    // numbered between at a damaged rate, taken at the stream's.
    if (!h.raw.isEmpty() && (skippedChainBelies(wi, h) || skippedAtOtherRateBelies(wi, h))) {
      if (ended)
        dropHeld(wi);
      continue;
    }
    // Past all its stream stored, yet numbered before the latest record
    // of it: the numbers put it before that one, and its start moved.
    if (!h.raw.isEmpty() && ended && account.hasData(wi) && h.first > account.lastStored(wi) + 0.5 * h.si &&
        numberedApart(wi) && numberedBeforeLast(wi, h)) {
      dropHeld(wi);
      continue;
    }
    // Its start holds a byte no writer puts there, and it neither follows
    // on from its stream's data nor fills a hole of theirs exactly: the
    // damage that wrote that byte may have moved its start, and nothing
    // came after it to show where it lies.
    if (!h.raw.isEmpty() && ended && account.hasData(wi) && startGarbled(h) && !followsOn(wi, h.first, h.si) &&
        !fillsHole(wi, h.first, h.last, h.si)) {
      dropHeld(wi);
      continue;
    }
    if (!releaseHeldOf(wi))
      return false;
  }
  return true;
}

namespace {

// The rates a SEED band code stands for, the bounds taken as belonging.
// Unknown band codes allow any rate.
bool inBand(char band, double rate)
{
  double lo = 0.0, hi = 0.0;
  return !gdtrec::bandRates(band, lo, hi) || (rate >= lo * (1.0 - 1e-6) && rate <= hi * (1.0 + 1e-6));
}

}  // namespace

bool GDT_msthread::rateBelied(int wi, double si) const
{
  if (!(si > 0.0) || !rateUnfit(wi, si))
    return false;
  const double rate = 1.0 / si;
  const QWfdiscWriter* w = writers[wi];
  const QByteArray chan = w->getchan().toUpper();
  if (chan.size() < 2)
    return false;
  // The components of one instrument (one location, the channel's band
  // and instrument codes) are sampled at one rate.
  for (int j = 0; j < writers.size(); ++j) {
    const QWfdiscWriter* o = writers[j];
    if (j == wi || o->getnet() != w->getnet() || o->getsta() != w->getsta() || o->getlcode() != w->getlcode() ||
        o->getchan().toUpper().left(2) != chan.left(2))
      continue;
    double own = 0.0;
    if (account.hasData(j))
      own = o->wfd.samprate;
    else if (static_cast<size_t>(j) < held.size() && !held[static_cast<size_t>(j)].raw.isEmpty() &&
             held[static_cast<size_t>(j)].si > 0.0)
      own = 1.0 / held[static_cast<size_t>(j)].si;
    if (own > 0.0 && std::fabs(own - rate) > 1e-6 * own && inBand(chan.at(0), own))
      return true;
  }
  return false;
}

bool GDT_msthread::rateUnfit(int wi, double si) const
{
  if (!(si > 0.0))
    return true;
  const double rate = 1.0 / si;
  const QWfdiscWriter* w = writers[wi];
  // The inventory's rate, kept until the stream's first record is stored.
  const double listed = w->iswfinited() ? 0.0 : w->wfd.samprate;
  if (listed > 0.0 && std::fabs(rate - listed) <= 1e-6 * listed)
    return false;
  const QByteArray chan = w->getchan().toUpper();
  return !chan.isEmpty() && !inBand(chan.at(0), rate);
}

bool GDT_msthread::rateMayBeStreams(SLMSrecord_s* m) const
{
  double first = 0.0, last = 0.0, si = 0.0;
  if (!recordSpan(m, first, last, si) || !(si > 0.0))
    return false;
  const int wi = gdtrec::findRecordWriter(writers, m);
  if (wi < 0)
    return true;
  const QWfdiscWriter* w = writers[wi];
  const double rate = 1.0 / si, own = w->wfd.samprate;
  // Until the stream's first record is stored, its writer keeps the rate
  // the inventory lists (0 where it lists none), given to a few digits.
  // Where it lists none, nothing tells a damaged rate from the stream's
  // own until the stream's records after it do.
  if (!account.hasData(wi) && !(own > 0.0 && std::fabs(rate - own) <= 0.01 * own))
    return false;
  if (own > 0.0 && std::fabs(rate - own) <= 1e-6 * own)
    return true;
  const QByteArray chan = w->getchan().toUpper();
  return chan.isEmpty() || inBand(chan.at(0), rate);
}

bool GDT_msthread::plausibleSpan(SLMSrecord_s* m) const
{
  double first = 0.0, last = 0.0, si = 0.0;
  if (!recordSpan(m, first, last, si))
    return false;
  const double half = 0.5 * si;
  if (last < params.timebeg - half || first > params.timeend)
    return false;
  const int wi = gdtrec::findRecordWriter(writers, m);
  if (wi < 0)
    return true;
  const QWfdiscWriter* w = writers[wi];
  if (!w->iswfinited() || unset(w->gett2()))
    return true;
  // One stream has one rate: another one is a damaged rate field, unless
  // the stream holds a single record so far whose own rate may be the
  // damaged one (restateRate tells).
  const double rate = w->wfd.samprate;
  if (rate > 0.0 && std::fabs(1.0 / si - rate) > 1e-6 * rate)
    return account.restatable(wi, first, 1.0 / si);
  // The stored spans do not overlap, so the one that begins last before
  // this record ends is the only one it can overlap.
  if (static_cast<size_t>(wi) >= spans.size())
    return true;
  const std::map<double, double>& mine = spans[static_cast<size_t>(wi)];
  auto at = mine.upper_bound(last + half);
  return at == mine.begin() || std::prev(at)->second < first - half;
}

void GDT_msthread::noteSpan(int wi, SLMSrecord_s* m)
{
  double first = 0.0, last = 0.0, si = 0.0;
  if (!recordSpan(m, first, last, si))
    return;
  if (spans.size() != static_cast<size_t>(writers.size()))
    spans.resize(static_cast<size_t>(writers.size()));
  std::map<double, double>& mine = spans[static_cast<size_t>(wi)];
  mine[first] = last;
  if (endUnsure.size() != static_cast<size_t>(writers.size()))
    endUnsure.resize(static_cast<size_t>(writers.size()), false);
  if (mine.rbegin()->first == first)
    endUnsure[static_cast<size_t>(wi)] = m->xn_mismatch != 0;
  // A record stored as received, its last sample unlike its constant, has
  // frames that are not the server's: its last sample places nothing.
  if (m->sample_type == 'i' && m->samples != nullptr && m->sample_count > 0 && m->xn_mismatch == 0) {
    if (storedLast.size() != static_cast<size_t>(writers.size()))
      storedLast.resize(static_cast<size_t>(writers.size()));
    // One whose frames go on from another sample than the last of the
    // record stored right before it may carry another record's frames
    // under its header: its last sample places nothing.
    std::map<double, qint32>& ends = storedLast[static_cast<size_t>(wi)];
    const auto prev = ends.lower_bound(first - 1.25 * si);
    qint32 led = 0;
    if (prev == ends.end() || prev->first > first - 0.75 * si || !gdtrec::framesLeadOn(m, led) ||
        led == prev->second)
      ends[last] = m->samples[m->sample_count - 1];
  }
  if (correction.size() != static_cast<size_t>(writers.size())) {
    correction.resize(static_cast<size_t>(writers.size()), 0);
    correctionMixed.resize(static_cast<size_t>(writers.size()), false);
  }
  // A damaged correction by less than the writer's tolerance is stored as
  // following on: a stream whose records disagree shows no correction of
  // its own.
  const qint32 c = pendingCorrection(m);
  if (mine.size() == 1)
    correction[static_cast<size_t>(wi)] = c;
  else if (c != correction[static_cast<size_t>(wi)])
    correctionMixed[static_cast<size_t>(wi)] = true;
}

namespace {

// The last sample a held parse decoded; false where it decoded none.
bool lastSample(const SLMSrecord_s* m, qint32& v)
{
  if (m == nullptr || m->sample_type != 'i' || m->samples == nullptr || m->sample_count <= 0)
    return false;
  v = m->samples[m->sample_count - 1];
  return true;
}

// The frames of parse b lead on from the last sample of parse a.
bool goesOnFrom(const SLMSrecord_s* b, const SLMSrecord_s* a)
{
  qint32 end = 0, led = 0;
  return lastSample(a, end) && gdtrec::framesLeadOn(b, led) && led == end;
}

}  // namespace

bool GDT_msthread::heldAround(int wi, double first, double last, double si) const
{
  if (static_cast<size_t>(wi) >= rival.size() || static_cast<size_t>(wi) >= held.size() || !(si > 0.0) ||
      msr->sample_type != 'i' || msr->samples == nullptr || msr->sample_count <= 0)
    return false;
  const Held& h = held[static_cast<size_t>(wi)];
  const Held& r = rival[static_cast<size_t>(wi)];
  if (h.raw.isEmpty() || r.raw.isEmpty())
    return false;
  for (int x = 0; x < 2; ++x) {
    const Held& before = x == 0 ? h : r;
    const Held& after = x == 0 ? r : h;
    if (std::fabs(after.si - si) > 1e-6 * si || std::fabs(before.si - si) > 1e-6 * si || !goesOnFrom(msr, before.m) ||
        !goesOnFrom(after.m, msr))
      continue;
    const double room = after.first - before.last - si * (msr->sample_count + 1);
    if (std::fabs(first - (before.last + si)) > kOnTime * si && std::fabs(after.first - (last + si)) > kOnTime * si &&
        std::fabs(room) <= kOnTime * si)
      return true;
  }
  return false;
}

bool GDT_msthread::ledOnFromHeldApart(int wi, double first, double si) const
{
  if (static_cast<size_t>(wi) >= held.size() || static_cast<size_t>(wi) >= rival.size() ||
      !rival[static_cast<size_t>(wi)].raw.isEmpty() || !(si > 0.0))
    return false;
  const Held& h = held[static_cast<size_t>(wi)];
  if (h.raw.isEmpty() || std::fabs(h.si - si) > 1e-6 * si || std::fabs(first - (h.last + h.si)) <= kOnTime * si ||
      !goesOnFrom(msr, h.m))
    return false;
  if (followsOn(wi, h.first, h.si))
    return true;
  // So where it follows on, in time and samples, from a record that waits
  // for the stream's data to reach it.
  if (static_cast<size_t>(wi) >= waiting.size())
    return false;
  qint32 heldLed = 0, waiterEnd = 0;
  const bool heldLeads = gdtrec::framesLeadOn(h.m, heldLed);
  for (const Held& w : waiting[static_cast<size_t>(wi)])
    if (std::fabs(w.si - si) <= 1e-6 * si && std::fabs(h.first - (w.last + w.si)) <= kOnTime * si &&
        (!heldLeads || (lastSample(w.m, waiterEnd) && waiterEnd == heldLed)))
      return true;
  return false;
}

bool GDT_msthread::ledOnFromElsewhere(int wi, const SLMSrecord_s* m, double first, double si) const
{
  if (static_cast<size_t>(wi) >= storedLast.size() || !(si > 0.0) || !followsOn(wi, first, si))
    return false;
  // Only a latest record whose last sample was noted tells: one that did
  // not lead on itself places nothing.
  const std::map<double, qint32>& ends = storedLast[static_cast<size_t>(wi)];
  const auto latest = ends.lower_bound(account.lastStored(wi) - 0.25 * si);
  qint32 led = 0;
  return latest != ends.end() && std::fabs(latest->first - account.lastStored(wi)) <= 0.25 * si &&
         gdtrec::framesLeadOn(m, led) && led != latest->second;
}

bool GDT_msthread::heldLedOnFromElsewhere(int wi, double first, double si) const
{
  if (static_cast<size_t>(wi) >= held.size() || static_cast<size_t>(wi) >= rival.size() ||
      !rival[static_cast<size_t>(wi)].raw.isEmpty() || !(si > 0.0))
    return false;
  const Held& h = held[static_cast<size_t>(wi)];
  return !h.raw.isEmpty() && std::fabs(h.si - si) <= 1e-6 * si && std::fabs(first - (h.last + h.si)) > kOnTime * si &&
         goesOnFrom(msr, h.m) && ledOnFromElsewhere(wi, h.m, h.first, h.si);
}

bool GDT_msthread::joinsHeld(int wi, double first, double si) const
{
  if (!joinOnSamples || replaying || static_cast<size_t>(wi) >= held.size() ||
      static_cast<size_t>(wi) >= rival.size() || !account.hasData(wi) ||
      !rival[static_cast<size_t>(wi)].raw.isEmpty() || !(si > 0.0))
    return false;
  const Held& h = held[static_cast<size_t>(wi)];
  return !h.raw.isEmpty() && std::fabs(h.si - si) <= 1e-6 * si && !followsOn(wi, h.first, h.si) &&
         std::fabs(first - (h.last + h.si)) > kOnTime * si && goesOnFrom(msr, h.m);
}

namespace {

// Numbered right after from, as a stream numbers its records.
bool numberedNext(int from, int to)
{
  return from >= 0 && to >= 0 && (to - from + 999999) % 999999 == 1;
}

}  // namespace

bool GDT_msthread::pairJoined(const Held& a, const Held& b)
{
  if (a.raw.isEmpty() || b.raw.isEmpty() || !(a.si > 0.0) || std::fabs(a.si - b.si) > 1e-6 * a.si ||
      b.first > a.last + 0.5 * a.si || b.last < a.last || offGridOf(a.first, b.first, a.si) ||
      pendingCorrection(a.m) != pendingCorrection(b.m) || startGarbled(a) != startGarbled(b))
    return false;
  return goesOnFrom(b.m, a.m);
}

bool GDT_msthread::pairLedApart(const Held& a, const Held& b)
{
  if (a.raw.isEmpty() || b.raw.isEmpty() || !(a.si > 0.0) || std::fabs(a.si - b.si) > 1e-6 * a.si ||
      b.first <= a.last + 1.5 * a.si || offGridOf(a.first, b.first, a.si) ||
      pendingCorrection(a.m) != pendingCorrection(b.m) || startGarbled(a) != startGarbled(b))
    return false;
  return goesOnFrom(b.m, a.m);
}

bool GDT_msthread::pairLedBack(const Held& a, const Held& b)
{
  if (a.raw.isEmpty() || b.raw.isEmpty() || !(a.si > 0.0) || std::fabs(a.si - b.si) > 1e-6 * a.si ||
      b.last + 0.5 * a.si >= a.first || offGridOf(a.first, b.first, a.si) ||
      pendingCorrection(a.m) != pendingCorrection(b.m) || startGarbled(a) != startGarbled(b))
    return false;
  return numberedNext(recordSequence(a.raw.constData()), recordSequence(b.raw.constData())) && goesOnFrom(b.m, a.m);
}

bool GDT_msthread::pastJoinedPair(int wi, double first, double si) const
{
  if (!joinOnSamples || account.hasData(wi) || static_cast<size_t>(wi) >= held.size() ||
      static_cast<size_t>(wi) >= rival.size() || !(si > 0.0))
    return false;
  const Held& h = held[static_cast<size_t>(wi)];
  const Held& r = rival[static_cast<size_t>(wi)];
  if (!pairJoined(h, r) && !pairJoined(r, h))
    return false;
  return std::fabs(h.si - si) <= 1e-6 * si && !offGridOf(h.first, first, si) &&
         first > std::max(h.last, r.last) + 0.5 * si && std::fabs(first - (h.last + h.si)) > kOnTime * si &&
         std::fabs(first - (r.last + r.si)) > kOnTime * si;
}

bool GDT_msthread::followsStoredData(int wi, const Held& a) const
{
  if (!account.hasData(wi) || !(a.si > 0.0) || static_cast<size_t>(wi) >= spans.size())
    return false;
  // The stored record it would follow on from in time: the one it comes
  // right after, whether the stream's latest or one before a hole.
  const std::map<double, double>& mine = spans[static_cast<size_t>(wi)];
  auto before = mine.lower_bound(a.first);
  if (before == mine.begin())
    return false;
  --before;
  if (std::fabs(a.first - (before->second + a.si)) > kOnTime * a.si)
    return false;
  qint32 led = 0;
  if (static_cast<size_t>(wi) < storedLast.size() && gdtrec::framesLeadOn(a.m, led)) {
    const std::map<double, qint32>& ends = storedLast[static_cast<size_t>(wi)];
    const auto end = ends.find(before->second);
    if (end != ends.end() && end->second == led)
      return true;
  }
  if (static_cast<size_t>(wi) >= stored.size())
    return false;
  const std::deque<StoredKey>& keys = stored[static_cast<size_t>(wi)];
  const qint64 at = std::llround(before->first * 1e6);
  auto k = std::lower_bound(keys.begin(), keys.end(), at,
                            [](const StoredKey& x, qint64 t) { return x.key.first < t; });
  if (k == keys.end() || k->key.first != at)
    return false;
  char text[6];
  memcpy(text, &k->key.second, 6);
  return numberedNext(recordSequence(text), recordSequence(a.raw.constData()));
}

bool GDT_msthread::pairJoinedApart(int wi) const
{
  if (!account.hasData(wi) || static_cast<size_t>(wi) >= held.size() || static_cast<size_t>(wi) >= rival.size())
    return false;
  const Held& h = held[static_cast<size_t>(wi)];
  const Held& r = rival[static_cast<size_t>(wi)];
  return (pairJoined(h, r) && !followsStoredData(wi, h)) || (pairJoined(r, h) && !followsStoredData(wi, r));
}

bool GDT_msthread::followsJoined(int wi, double first, double si) const
{
  const Held& j = joined[static_cast<size_t>(wi)];
  qint32 end = 0, led = 0;
  return !held[static_cast<size_t>(wi)].raw.isEmpty() && rival[static_cast<size_t>(wi)].raw.isEmpty() &&
         std::fabs(j.si - si) <= 1e-6 * si && std::fabs(first - (j.last + j.si)) <= kOnTime * si &&
         (!gdtrec::framesLeadOn(msr, led) || (lastSample(j.m, end) && led == end));
}

bool GDT_msthread::retakeJoined(int wi, SLlogpar* log)
{
  Held& j = joined[static_cast<size_t>(wi)];
  const QByteArray raw = j.raw;
  j.raw.clear();
  replaying = true;
  account.placeNext(j.arrival + 1);
  bool kept = false;
  const bool ok = takeRecord(log, raw.constData(), kept);
  account.placeNext(0);
  replaying = false;
  return ok;
}

bool GDT_msthread::heldOverFollowing(int wi, double first, double last, double si) const
{
  if (static_cast<size_t>(wi) >= held.size() || static_cast<size_t>(wi) >= rival.size() ||
      static_cast<size_t>(wi) >= storedLast.size() || !rival[static_cast<size_t>(wi)].raw.isEmpty() ||
      !(si > 0.0) || !followsOn(wi, first, si))
    return false;
  const Held& h = held[static_cast<size_t>(wi)];
  if (h.raw.isEmpty() || std::fabs(h.si - si) > 1e-6 * si || apart(h, first, last) || !goesOnFrom(h.m, msr))
    return false;
  // The record stored right before it ends on the sample its frames lead
  // on from: its place is sure by its samples, not by its times alone.
  const std::map<double, qint32>& ends = storedLast[static_cast<size_t>(wi)];
  const auto before = ends.lower_bound(first - 1.5 * si);
  qint32 led = 0;
  return before != ends.end() && std::fabs(before->first + si - first) <= kOnTime * si &&
         gdtrec::framesLeadOn(msr, led) && led == before->second;
}

bool GDT_msthread::ledOnFromApart(int wi, double first, double si) const
{
  if (static_cast<size_t>(wi) >= storedLast.size())
    return false;
  const std::map<double, qint32>& ends = storedLast[static_cast<size_t>(wi)];
  auto before = ends.lower_bound(first - 0.5 * si);
  if (before == ends.begin())
    return false;
  --before;
  qint32 led = 0;
  return std::fabs(before->first + si - first) > 0.25 * si && gdtrec::framesLeadOn(msr, led) &&
         led == before->second;
}

bool GDT_msthread::steadyCorrection(int wi, qint32& c) const
{
  if (!account.hasData(wi) || static_cast<size_t>(wi) >= correction.size() ||
      correctionMixed[static_cast<size_t>(wi)])
    return false;
  c = correction[static_cast<size_t>(wi)];
  return true;
}

int GDT_msthread::oddCorrection(const Held& h, const Held& r, qint32 shared)
{
  if (h.m == nullptr || r.m == nullptr)
    return -1;
  const qint32 ch = pendingCorrection(h.m), cr = pendingCorrection(r.m);
  if (ch == cr)
    return -1;
  // The odd one moved back by what its own correction adds.
  auto apartWithout = [](const Held& odd, qint32 own, qint32 common, const Held& other) {
    Held back = odd;
    back.first -= (own - common) / 10000.0;
    back.last -= (own - common) / 10000.0;
    back.m = nullptr;
    return apart(back, other);
  };
  if (cr == shared)
    return apartWithout(h, ch, shared, r) ? 0 : -1;
  if (ch == shared)
    return apartWithout(r, cr, shared, h) ? 1 : -1;
  return -1;
}

bool GDT_msthread::ownCorrection(const Held& h, const Held& r, const SLMSrecord_s* m, double si)
{
  if (h.m == nullptr || r.m == nullptr || !(si > 0.0) || std::fabs(h.si - si) > 1e-6 * si ||
      std::fabs(r.si - si) > 1e-6 * si)
    return false;
  const qint32 shared = pendingCorrection(h.m);
  return pendingCorrection(r.m) == shared && pendingCorrection(m) != shared;
}

bool GDT_msthread::movedOverHeldPair(int wi, double first, double last, double si) const
{
  if (static_cast<size_t>(wi) >= held.size() || static_cast<size_t>(wi) >= rival.size() || account.hasData(wi))
    return false;
  const Held& h = held[static_cast<size_t>(wi)];
  const Held& r = rival[static_cast<size_t>(wi)];
  if (h.raw.isEmpty() || r.raw.isEmpty() || !ownCorrection(h, r, msr, si) ||
      (apart(h, first, last) && apart(r, first, last)))
    return false;
  const double shift = (pendingCorrection(msr) - pendingCorrection(h.m)) / 10000.0;
  const double from = first - shift, to = last - shift;
  if (!apart(h, from, to) || !apart(r, from, to))
    return false;
  auto nextTo = [from, to, si](const Held& a) {
    return std::fabs(from - (a.last + a.si)) <= kOnTime * si || std::fabs(a.first - (to + si)) <= kOnTime * si;
  };
  return nextTo(h) || nextTo(r);
}

bool GDT_msthread::correctedApart(int wi, const Held& h, double first, double si) const
{
  if (h.m == nullptr || !(si > 0.0) || std::fabs(h.si - si) > 1e-6 * si)
    return false;
  const qint32 own = pendingCorrection(h.m), next = pendingCorrection(msr);
  // This one carries the correction its stream's stored records carry
  // (none, where it stored nothing), and the held one another.
  qint32 usual = 0;
  if (account.hasData(wi) && !steadyCorrection(wi, usual))
    return false;
  if (own == next || next != usual)
    return false;
  // Without the correction only it carries, it lies before this one and
  // on no time the stream holds: the correction is what moved it.
  const double moved = (own - next) / 10000.0;
  Held back = h;
  back.first -= moved;
  back.last -= moved;
  back.m = nullptr;
  return back.last + si <= first + kOnTime * si && plausibleHeld(wi, back) &&
         (!account.hasData(wi) || back.first > account.lastStored(wi) + (1.0 - kOnTime) * si);
}

bool GDT_msthread::unlikeItsStation(int wi, const Held& h) const
{
  if (account.hasData(wi) || h.m == nullptr || (h.m->header.act_flags & 0x02) || h.m->header.time_correct == 0)
    return false;
  // The channels of one station and location share one clock, and so one
  // correction: a first record whose own no stream of theirs stored
  // carries has a damaged field.
  const QWfdiscWriter* mine = writers[wi];
  bool others = false;
  for (int j = 0; j < writers.size(); ++j) {
    const QWfdiscWriter* w = writers[j];
    if (j == wi || !account.hasData(j) || w->getnet() != mine->getnet() || w->getsta() != mine->getsta() ||
        w->getlcode() != mine->getlcode())
      continue;
    qint32 theirs = 0;
    if (!steadyCorrection(j, theirs) || theirs == h.m->header.time_correct)
      return false;
    others = true;
  }
  return others;
}

bool GDT_msthread::movedByCorrection(int wi, const Held& h) const
{
  qint32 usual = 0;
  if (!(h.si > 0.0) || h.m == nullptr || !steadyCorrection(wi, usual))
    return false;
  const qint32 own = pendingCorrection(h.m);
  if (own == usual)
    return false;
  // What the correction moved it by, against the one its stream's stored
  // records share: a datalogger keeps one correction over many records,
  // and one record's own is a damaged field.
  const double moved = (own - usual) / 10000.0;
  const double from = account.lastStored(wi) + h.si;
  const double gap = h.first - from, without = gap - moved;
  if (gap <= kOnTime * h.si || without < -kOnTime * h.si || std::fabs(without) >= std::fabs(gap))
    return false;
  Held back = h;
  back.first -= moved;
  back.last -= moved;
  back.m = nullptr;
  return plausibleHeld(wi, back);
}

bool GDT_msthread::provenWhole() const
{
  // Bytes lost inside a packet shift the next packet's beginning into its
  // end: only frames that decode to the header's count and end on the
  // record's last-sample constant show the record as sent.
  // Unused frames after them carry nothing a reader of the samples takes.
  if (msr->sample_count < 0 || msr->xn_mismatch || msr->sample_count != msr->header.num_samples)
    return false;
  // Stored byte for byte, a record must also be shown not to end in what
  // followed it on the link: bytes lost inside its packet pull the next
  // packet's beginning (or the server's closing reply) into its unused
  // frames. What a packer left there (zeros, or an earlier record's frames
  // where it re-uses its buffer) is no such beginning, so a stream's last
  // record, seldom full, is proven as any other.
  if (!rawOutput)
    return true;
  const int end = sl_msr_dataend(msr);
  if (end < 0 || end > SL_RECORD_SIZE)
    return false;
  return !gdtrec::endsInNextPacket(msr->record, end, SL_RECORD_SIZE);
}

void GDT_msthread::noteStatus(qint64 bytes, SLMSrecord_s* m)
{
  if (m == nullptr)
    m = msr;
  meterBytes += bytes;
  double rate = 0.0;
  if (sl_msr_dsamprate(m, &rate) == 0 || !(rate > 0.0))
    rate = 20.0;
  pendEnd = sl_msr_depochstime(m) + (m->header.num_samples - 1) / rate;
  memcpy(pendSta, m->header.station, 5);
  memcpy(pendChan, m->header.channel, 3);
  statusPending = true;
  if (!statusClock.isValid() || statusClock.elapsed() >= 200)
    flushStatus();
}

void GDT_msthread::flushStatus()
{
  if (!statusPending)
    return;
  statusPending = false;
  statusClock.restart();
  const QString detail = meterBytes > 0 ? feedMeter(meterBytes) : meterDetail();
  meterBytes = 0;
  TypeStreamStatus(gdtrec::trimmedField(pendSta, 5), gdtrec::trimmedField(pendChan, 3), pendEnd, detail);
}

void GDT_msthread::linkQuiet()
{
  flushStatus();
  flushProgress();
}

namespace {

// Records of one stream that wait at most for its data to reach them: a
// server sending ever more records out of order must not make them grow
// without end.
constexpr size_t kWaitingMost = 16;

}  // namespace

bool GDT_msthread::mayWait(int wi, const Held& h, double si) const
{
  return !h.raw.isEmpty() && si > 0.0 && std::fabs(h.si - si) <= 1e-6 * si && plausibleHeld(wi, h) &&
         !offGrid(wi, h.first, h.si);
}

bool GDT_msthread::aheadMayWait(int wi, double last, double si) const
{
  if (static_cast<size_t>(wi) >= held.size())
    return false;
  const Held& h = held[static_cast<size_t>(wi)];
  return !h.raw.isEmpty() && h.first > last + 0.5 * si && mayWait(wi, h, si);
}

void GDT_msthread::park(int wi, Held& h)
{
  if (waiting.size() != static_cast<size_t>(writers.size()))
    waiting.resize(static_cast<size_t>(writers.size()));
  std::vector<Held>& line = waiting[static_cast<size_t>(wi)];
  Held w;
  std::swap(w, h);
  w.overtaken = false;
  auto at = std::upper_bound(line.begin(), line.end(), w.first,
                             [](double t, const Held& o) { return t < o.first; });
  line.insert(at, w);
  if (line.size() > kWaitingMost) {
    // The one furthest ahead has the least to show it true.
    dropRecord(line.back());
    sl_msr_free(&line.back().m);
    line.pop_back();
  }
}

bool GDT_msthread::settleWaiting(int wi)
{
  if (static_cast<size_t>(wi) >= waiting.size())
    return true;
  std::vector<Held>& line = waiting[static_cast<size_t>(wi)];
  for (size_t i = 0; i < line.size();) {
    Held& w = line[i];
    // The stream's data reached it: where they lie over it, it is damage;
    // where it follows on from them, or fills a hole of theirs exactly,
    // it is the stream's.
    const bool over = !plausibleHeld(wi, w);
    const bool fits = !over && (followsOn(wi, w.first, w.si) || fillsHole(wi, w.first, w.last, w.si));
    if (!over && !fits) {
      ++i;
      continue;
    }
    if (over)
      dropRecord(w);
    else if (!storeWaiter(wi, w))
      return false;
    sl_msr_free(&w.m);
    line.erase(line.begin() + static_cast<std::ptrdiff_t>(i));
    // What it filled may let the held one, or one waiting before it,
    // follow on.
    Held& h = held[static_cast<size_t>(wi)];
    if (fits && !h.raw.isEmpty() && followsOn(wi, h.first, h.si) && !storeHeld(wi))
      return false;
    i = 0;
  }
  return true;
}

bool GDT_msthread::releaseWaiting(int wi, bool ended)
{
  if (!settleWaiting(wi))
    return false;
  if (!ended)
    return true;
  std::vector<Held>& line = waiting[static_cast<size_t>(wi)];
  while (!line.empty()) {
    Held& w = line.front();
    // No record came to settle it: it is judged by what the stream stored
    // around it, as a held one is. One ahead of the stream's data is
    // numbered after the stream's latest record, where the stream numbers
    // its records apart.
    const bool ahead = account.hasData(wi) && w.first > account.lastStored(wi) + 0.5 * w.si &&
                       numberedApart(wi) && recordSequence(w.raw.constData()) >= 0;
    if (!plausibleHeld(wi, w) || offGrid(wi, w.first, w.si) || contradicted(wi, w) || numberTaken(wi, w) ||
        (ahead && !numberedAfterLast(wi, w))) {
      dropRecord(w);
    } else if (!storeWaiter(wi, w)) {
      return false;
    }
    sl_msr_free(&w.m);
    line.erase(line.begin());
  }
  return true;
}

bool GDT_msthread::numberTaken(int wi, const Held& h) const
{
  if (static_cast<size_t>(wi) >= stored.size())
    return false;
  if (!numberedApart(wi))
    return false;
  const std::deque<StoredKey>& keys = stored[static_cast<size_t>(wi)];
  quint64 seq = 0;
  memcpy(&seq, h.raw.constData(), 6);
  if (recordSequence(h.raw.constData()) < 0)
    return false;
  const qint64 start = std::llround(h.first * 1e6), half = std::llround(0.5 * h.si * 1e6);
  for (const StoredKey& k : keys)
    if (k.key.second == seq && std::llabs(k.key.first - start) > half)
      return true;
  return false;
}

bool GDT_msthread::numberedBeforeLast(int wi, const Held& h) const
{
  if (static_cast<size_t>(wi) >= stored.size() || stored[static_cast<size_t>(wi)].empty())
    return false;
  char text[6];
  memcpy(text, &stored[static_cast<size_t>(wi)].back().key.second, 6);
  const int from = recordSequence(h.raw.constData()), to = recordSequence(text);
  const int steps = (to - from + 999999) % 999999;
  return from >= 0 && to >= 0 && steps >= 1 && steps < 1000;
}

bool GDT_msthread::numberedNextApart(int wi, const Held& h) const
{
  if (!account.hasData(wi) || !(h.si > 0.0) || !numberedApart(wi) ||
      (static_cast<size_t>(wi) < endUnsure.size() && endUnsure[static_cast<size_t>(wi)]))
    return false;
  char text[6];
  memcpy(text, &stored[static_cast<size_t>(wi)].back().key.second, 6);
  const int from = recordSequence(text), to = recordSequence(h.raw.constData());
  const double gap = h.first - (account.lastStored(wi) + h.si);
  return from >= 0 && to >= 0 && (to - from + 999999) % 999999 == 1 && gap > kOnTime * h.si;
}

bool GDT_msthread::numberedApart(int wi) const
{
  if (static_cast<size_t>(wi) >= stored.size())
    return false;
  // A stream whose latest records share one number, or carry none,
  // numbers none apart.
  const std::deque<StoredKey>& keys = stored[static_cast<size_t>(wi)];
  if (keys.size() < 2 || keys.back().key.second == keys[keys.size() - 2].key.second)
    return false;
  char text[6];
  memcpy(text, &keys.back().key.second, 6);
  return recordSequence(text) >= 0;
}

bool GDT_msthread::rivalNumberBelied(const Held& h, const Held& r, double first, double last, double si,
                                     const char* raw)
{
  if (!(si > 0.0) || std::fabs(h.si - si) > 1e-6 * si || std::fabs(r.si - si) > 1e-6 * si ||
      offGridOf(h.first, first, si) || !(h.last + 0.5 * si < r.first) ||
      std::fabs(first - (r.last + r.si)) > kOnTime * si)
    return false;
  const int from = recordSequence(h.raw.constData()), mid = recordSequence(r.raw.constData()),
            to = recordSequence(raw);
  // Right after the rival in time, a record is numbered as it or right
  // after it.
  if (from < 0 || mid < 0 || to < 0 || mid == to || numberedNext(mid, to))
    return false;
  const int steps = (to - from + 999999) % 999999;
  return steps >= 2 && steps < 1000 && !misnumbered(h, first, last, si, raw);
}

bool GDT_msthread::numberedBefore(const Held& a, const Held& b)
{
  if (!(b.si > 0.0) || std::fabs(a.si - b.si) > 1e-6 * b.si || offGridOf(a.first, b.first, b.si) ||
      !(a.last + 0.5 * b.si < b.first))
    return false;
  const int from = recordSequence(a.raw.constData()), to = recordSequence(b.raw.constData());
  const int steps = (to - from + 999999) % 999999;
  return from >= 0 && to >= 0 && steps >= 2 && steps < 1000 &&
         !misnumbered(a, b.first, b.last, b.si, b.raw.constData());
}

bool GDT_msthread::numberOutOfLine(int wi, const char* raw) const
{
  if (static_cast<size_t>(wi) >= stored.size() || stored[static_cast<size_t>(wi)].empty())
    return false;
  char text[6];
  memcpy(text, &stored[static_cast<size_t>(wi)].back().key.second, 6);
  const int from = recordSequence(text), to = recordSequence(raw);
  // A stream whose records share one number keeps it.
  return from >= 0 && to != from && !numberedNext(from, to);
}

bool GDT_msthread::numberRunsAgainst(int wi, const Held& h) const
{
  if (static_cast<size_t>(wi) >= stored.size() || stored[static_cast<size_t>(wi)].size() < 2 ||
      static_cast<size_t>(wi) >= storedLast.size() || storedLast[static_cast<size_t>(wi)].empty() ||
      h.m == nullptr || !followsOn(wi, h.first, h.si))
    return false;
  const std::deque<StoredKey>& keys = stored[static_cast<size_t>(wi)];
  const StoredKey& latest = keys.back();
  if (latest.tag >> 32 != h.tag >> 32)
    return false;
  char text[6], before[6];
  memcpy(text, &latest.key.second, 6);
  memcpy(before, &keys[keys.size() - 2].key.second, 6);
  const int from = recordSequence(text), to = recordSequence(h.raw.constData());
  if (!numberedNext(recordSequence(before), from) || to < 0)
    return false;
  // A server that skips numbers skips a few; one whose numbering starts
  // anew starts it from the beginning.
  constexpr int kFar = 1000;
  const int ahead = (to - from + 999999) % 999999, back = (from - to + 999999) % 999999;
  if (ahead < kFar || back < kFar || (to < from && to < kFar))
    return false;
  const std::map<double, qint32>& ends = storedLast[static_cast<size_t>(wi)];
  qint32 led = 0;
  return std::fabs(ends.rbegin()->first - account.lastStored(wi)) <= 0.25 * h.si && gdtrec::framesLeadOn(h.m, led) &&
         led == ends.rbegin()->second;
}

bool GDT_msthread::numberDamagedBetween(int wi, const Held& h, const char* raw) const
{
  if (static_cast<size_t>(wi) >= stored.size() || stored[static_cast<size_t>(wi)].empty() ||
      !followsOn(wi, h.first, h.si))
    return false;
  char text[6];
  memcpy(text, &stored[static_cast<size_t>(wi)].back().key.second, 6);
  const int from = recordSequence(text), to = recordSequence(raw);
  return from >= 0 && to >= 0 && (to - from + 999999) % 999999 == 2 &&
         !numberedNext(from, recordSequence(h.raw.constData()));
}

void GDT_msthread::noteSkippedNumbered(const char* raw, bool placed)
{
  const int wi = gdtrec::findRecordWriter(writers, msr);
  const int seq = recordSequence(raw);
  if (wi < 0 || seq < 0)
    return;
  double first = 0.0, last = 0.0, si = 0.0;
  if (!recordSpan(msr, first, last, si))
    return;
  if (skippedNumbered.size() != static_cast<size_t>(writers.size()))
    skippedNumbered.resize(static_cast<size_t>(writers.size()));
  bool anchored = false;
  if (account.hasData(wi) && static_cast<size_t>(wi) < stored.size() && !stored[static_cast<size_t>(wi)].empty()) {
    char text[6];
    memcpy(text, &stored[static_cast<size_t>(wi)].back().key.second, 6);
    // A count larger than its stream's records hold is damaged too.
    double longest = 0.0;
    if (static_cast<size_t>(wi) < spans.size())
      for (const auto& sp : spans[static_cast<size_t>(wi)])
        longest = std::max(longest, sp.second - sp.first);
    anchored = numberedNext(recordSequence(text), seq) &&
               std::fabs(first - (account.lastStored(wi) + si)) <= kOnTime * si && last - first <= 1.25 * longest;
  }
  if (placed || anchored) {
    skippedNumbered[static_cast<size_t>(wi)].push_back({first, last, si, seq, anchored, placed});
  } else {
    if (skippedHeaders.size() != static_cast<size_t>(writers.size()))
      skippedHeaders.resize(static_cast<size_t>(writers.size()));
    skippedHeaders[static_cast<size_t>(wi)].push_back({first, last, si, seq, false, false});
  }
}

bool GDT_msthread::framesLeadElsewhere(const Held& h) const
{
  qint32 end = 0, led = 0;
  return lastSample(h.m, end) && gdtrec::framesLeadOn(msr, led) && led != end;
}

bool GDT_msthread::skippedChainBelies(int wi, const Held& h) const
{
  const size_t w = static_cast<size_t>(wi);
  const int seq = recordSequence(h.raw.constData());
  if (seq < 0 || !(h.si > 0.0) || !account.hasData(wi) || w >= stored.size() || stored[w].empty() ||
      w >= skippedHeaders.size() || skippedHeaders[w].empty() || h.first <= account.lastStored(wi))
    return false;
  const double si = h.si;
  char text[6];
  memcpy(text, &stored[w].back().key.second, 6);
  int at = recordSequence(text);
  double end = account.lastStored(wi);
  bool throughHeader = false;
  // A count larger than its stream's records hold is damaged too.
  double longest = 0.0;
  if (w < spans.size())
    for (const auto& sp : spans[w])
      longest = std::max(longest, sp.second - sp.first);
  // Each link begins right after the one before it and is numbered right
  // after it: the counts before the last link are shown by their
  // successors' starts.
  auto nextOf = [&](const std::vector<SkippedNumbered>& list) -> const SkippedNumbered* {
    for (const SkippedNumbered& k : list)
      if (numberedNext(at, k.seq) && std::fabs(k.si - si) <= 1e-6 * si &&
          std::fabs(k.first - (end + si)) <= kOnTime * si && k.last - k.first <= 1.25 * longest)
        return &k;
    return nullptr;
  };
  for (int links = 0; at >= 0 && links < 16; ++links) {
    const SkippedNumbered* k = w < skippedNumbered.size() ? nextOf(skippedNumbered[w]) : nullptr;
    if (k == nullptr) {
      k = nextOf(skippedHeaders[w]);
      throughHeader = throughHeader || k != nullptr;
    }
    if (k == nullptr)
      return false;
    at = k->seq;
    end = k->last;
    // Where it ends is sure only so far that one lying over more than
    // its last sample lies over it: its count may have been made smaller.
    if (numberedNext(at, seq))
      return throughHeader && h.first - (end + si) < -1.5 * si;
  }
  return false;
}

void GDT_msthread::noteSkippedAtOtherRate(const char* raw)
{
  const int wi = gdtrec::findRecordWriter(writers, msr);
  const int seq = recordSequence(raw);
  double first = 0.0, last = 0.0, si = 0.0;
  if (wi < 0 || seq < 0 || !recordSpan(msr, first, last, si))
    return;
  const double rate = writers[wi]->wfd.samprate;
  if (!(rate > 0.0) || std::fabs(1.0 / si - rate) <= 1e-6 * rate)
    return;
  if (skippedRates.size() != static_cast<size_t>(writers.size()))
    skippedRates.resize(static_cast<size_t>(writers.size()));
  skippedRates[static_cast<size_t>(wi)].push_back({first, msr->header.num_samples, seq});
}

bool GDT_msthread::skippedAtOtherRateBelies(int wi, const Held& h) const
{
  const size_t w = static_cast<size_t>(wi);
  const int seq = recordSequence(h.raw.constData());
  const double rate = wi >= 0 && wi < writers.size() ? writers[wi]->wfd.samprate : 0.0;
  if (seq < 0 || !(h.si > 0.0) || !(rate > 0.0) || std::fabs(1.0 / h.si - rate) > 1e-6 * rate ||
      !account.hasData(wi) || w >= stored.size() || stored[w].empty() || h.first <= account.lastStored(wi))
    return false;
  const double si = h.si, end = account.lastStored(wi);
  char text[6];
  memcpy(text, &stored[w].back().key.second, 6);
  const int at = recordSequence(text);
  double longest = 0.0;
  if (w < spans.size())
    for (const auto& sp : spans[w])
      longest = std::max(longest, sp.second - sp.first);
  if (w < skippedRates.size()) {
    for (const SkippedAtRate& k : skippedRates[w]) {
      if (!numberedNext(at, k.seq) || !numberedNext(k.seq, seq) || std::fabs(k.first - (end + si)) > kOnTime * si)
        continue;
      // A count larger than its stream's records hold is damaged too; one
      // made smaller is shown only by a record lying over more than its
      // last sample.
      const double last = k.first + (k.count - 1) * si;
      if (last - k.first <= 1.25 * longest && h.first - (last + si) < -1.5 * si)
        return true;
    }
  }
  return false;
}

bool GDT_msthread::skippedNeighbourBelies(int wi, double first, double last, double si, const char* raw) const
{
  const int seq = recordSequence(raw);
  if (seq < 0 || !(si > 0.0) || static_cast<size_t>(wi) >= skippedNumbered.size())
    return false;
  for (const SkippedNumbered& k : skippedNumbered[static_cast<size_t>(wi)]) {
    if (!k.anchored || std::fabs(k.si - si) > 1e-6 * si)
      continue;
    // A damaged record's count may have been made smaller: where it ends
    // is sure only so far that one lying over more than its last sample
    // lies over it (where its header is one a reader takes), and one a
    // whole number of seconds past it is moved.
    const double gap = first - (k.last + si);
    if (numberedNext(k.seq, seq) &&
        ((k.placed && gap < -1.5 * si) || (gap > 1.0 - kOnTime * si && std::fabs(gap - std::round(gap)) <= kOnTime * si)))
      return true;
    if (numberedNext(seq, k.seq) && std::fabs(k.first - (last + si)) > kOnTime * si)
      return true;
  }
  return false;
}

bool GDT_msthread::skippedNeighbourConfirms(int wi, const Held& h) const
{
  const int seq = recordSequence(h.raw.constData());
  if (seq < 0 || !(h.si > 0.0) || static_cast<size_t>(wi) >= skippedNumbered.size())
    return false;
  for (const SkippedNumbered& k : skippedNumbered[static_cast<size_t>(wi)]) {
    if (std::fabs(k.si - h.si) > 1e-6 * h.si)
      continue;
    if (numberedNext(k.seq, seq) && std::fabs(h.first - (k.last + h.si)) <= kOnTime * h.si)
      return true;
    if (numberedNext(seq, k.seq) && std::fabs(k.first - (h.last + h.si)) <= kOnTime * h.si)
      return true;
  }
  return false;
}

bool GDT_msthread::skippedNeighbourContradicts(int wi, const Held& h) const
{
  const int seq = recordSequence(h.raw.constData());
  if (seq < 0 || !(h.si > 0.0) || static_cast<size_t>(wi) >= skippedNumbered.size())
    return false;
  const double si = h.si;
  for (const SkippedNumbered& k : skippedNumbered[static_cast<size_t>(wi)]) {
    if (!k.placed || std::fabs(k.si - si) > 1e-6 * si)
      continue;
    // Numbered right after it, it begins right after its last sample.
    if (numberedNext(seq, k.seq) && std::fabs(k.first - (h.last + si)) > kOnTime * si)
      return true;
    // Numbered right before it, it lies before it: where it ends is sure
    // only so far that one lying over more than its last sample lies over
    // it (its count may have been made smaller).
    if (numberedNext(k.seq, seq) && (h.first < k.first + 0.5 * si || h.first - (k.last + si) < -1.5 * si))
      return true;
  }
  return false;
}

void GDT_msthread::noteSkippedStart(const char* raw)
{
  const int wi = gdtrec::findRecordWriter(writers, msr);
  const int seq = recordSequence(raw);
  double rate = 0.0;
  if (wi < 0 || seq < 0 || sl_msr_dsamprate(msr, &rate) == 0 || !(rate > 0.0) || !std::isfinite(rate))
    return;
  const double first = sl_msr_depochstime(msr);
  if (!std::isfinite(first))
    return;
  if (skippedStarts.size() != static_cast<size_t>(writers.size()))
    skippedStarts.resize(static_cast<size_t>(writers.size()));
  skippedStarts[static_cast<size_t>(wi)].push_back({first, 1.0 / rate, seq});
}

bool GDT_msthread::skippedStartConfirms(int wi, const Held& h) const
{
  const int seq = recordSequence(h.raw.constData());
  if (seq < 0 || !(h.si > 0.0) || static_cast<size_t>(wi) >= skippedStarts.size())
    return false;
  for (const SkippedStart& k : skippedStarts[static_cast<size_t>(wi)])
    if (std::fabs(k.si - h.si) <= 1e-6 * h.si && numberedNext(seq, k.seq) &&
        std::fabs(k.first - (h.last + h.si)) <= kOnTime * h.si)
      return true;
  return false;
}

void GDT_msthread::noteRawStart(int wi, const char* raw)
{
  const int seq = recordSequence(raw);
  double first = 0.0;
  if (seq < 0 || !gdtrec::rawStart(raw, first))
    return;
  // The rate factor and multiplier, in the byte order the start reads in.
  const bool swap = !(gdtrec::u16(raw + 20, false) >= 1900 && gdtrec::u16(raw + 20, false) <= 2100);
  const int factor = static_cast<int16_t>(gdtrec::u16(raw + 32, swap)),
            mult = static_cast<int16_t>(gdtrec::u16(raw + 34, swap));
  double rate = 0.0;
  if (factor > 0 && mult > 0)
    rate = static_cast<double>(factor) * mult;
  else if (factor > 0 && mult < 0)
    rate = -static_cast<double>(factor) / mult;
  else if (factor < 0 && mult > 0)
    rate = -static_cast<double>(mult) / factor;
  else if (factor < 0 && mult < 0)
    rate = 1.0 / (static_cast<double>(factor) * mult);
  if (!(rate > 0.0))
    return;
  if (skippedStarts.size() != static_cast<size_t>(writers.size()))
    skippedStarts.resize(static_cast<size_t>(writers.size()));
  skippedStarts[static_cast<size_t>(wi)].push_back({first, 1.0 / rate, seq});
}

bool GDT_msthread::waitsForDisputedPair(int wi, double first, double last, double si) const
{
  if (static_cast<size_t>(wi) >= held.size() || static_cast<size_t>(wi) >= rival.size() || !(si > 0.0))
    return false;
  const Held& h = held[static_cast<size_t>(wi)];
  const Held& r = rival[static_cast<size_t>(wi)];
  if (h.raw.isEmpty() || r.raw.isEmpty() || apart(r, h) || r.overtaken || h.overtaken)
    return false;
  // One record waits so at a time: the next one that does not settle the
  // two is judged as before.
  if (static_cast<size_t>(wi) < waiting.size() && !waiting[static_cast<size_t>(wi)].empty())
    return false;
  auto leadsTo = [first, si](const Held& a) { return std::fabs(first - (a.last + a.si)) <= kOnTime * si; };
  auto sameGrid = [first, si](const Held& a) {
    return std::fabs(a.si - si) <= 1e-6 * si && !offGridOf(a.first, first, si);
  };
  if (leadsTo(h) || leadsTo(r) || !sameGrid(h) || !sameGrid(r) || first <= std::max(h.last, r.last) + 0.5 * si)
    return false;
  // Nothing else tells the two apart.
  if (oddCorrection(h, r, pendingCorrection(msr)) >= 0 || theOddOne(h, r, first, last, si, msr->record) >= 0 ||
      skippedNeighbourConfirms(wi, h) != skippedNeighbourConfirms(wi, r) ||
      skippedStartConfirms(wi, h) != skippedStartConfirms(wi, r) || startGarbled(h) != startGarbled(r))
    return false;
  // It lies on no time the stream holds, on its grid.
  return mayWaitAt(wi, first, last, si);
}

bool GDT_msthread::waitsPastFirst(int wi, double first, double last, double si, const char* raw) const
{
  if (account.hasData(wi) || static_cast<size_t>(wi) >= held.size() || !(si > 0.0))
    return false;
  const Held& h = held[static_cast<size_t>(wi)];
  if (h.raw.isEmpty() || h.overtaken ||
      (static_cast<size_t>(wi) < rival.size() && !rival[static_cast<size_t>(wi)].raw.isEmpty()))
    return false;
  // One record waits so at a time: the next one is judged as before,
  // unless the one waiting follows on from it, and the two wait together
  // for the records between. So where something skipped since the first
  // one came may have been a record between: the two are judged by what
  // was skipped.
  if (static_cast<size_t>(wi) < waiting.size() && !waiting[static_cast<size_t>(wi)].empty() &&
      !leadsIntoWaiting(wi, last, si, raw))
    return false;
  if (account.skippedAfterLast(wi, account.arrivalCount()) != account.skippedAfterLast(wi, h.arrival))
    return false;
  if (std::fabs(h.si - si) > 1e-6 * si || offGridOf(h.first, first, si) || first <= h.last + 0.5 * si ||
      std::fabs(first - (h.last + h.si)) <= kOnTime * si || misnumbered(h, first, last, si, raw))
    return false;
  const int from = recordSequence(h.raw.constData()), to = recordSequence(raw);
  const int steps = (to - from + 999999) % 999999;
  if (from < 0 || to < 0 || steps < 2 || steps >= 1000)
    return false;
  return mayWaitAt(wi, first, last, si);
}

bool GDT_msthread::leadsIntoWaiting(int wi, double last, double si, const char* raw) const
{
  if (static_cast<size_t>(wi) >= waiting.size())
    return false;
  const int seq = recordSequence(raw);
  qint32 end = 0, led = 0;
  for (const Held& w : waiting[static_cast<size_t>(wi)])
    if (std::fabs(w.si - si) <= 1e-6 * si && std::fabs(w.first - (last + si)) <= kOnTime * si &&
        numberedNext(seq, recordSequence(w.raw.constData())) &&
        (!gdtrec::framesLeadOn(w.m, led) || (lastSample(msr, end) && led == end)))
      return true;
  return false;
}

bool GDT_msthread::mayWaitAt(int wi, double first, double last, double si) const
{
  Held probe;
  probe.first = first;
  probe.last = last;
  probe.si = si;
  probe.raw = QByteArray(1, '\0');
  return mayWait(wi, probe, si);
}

bool GDT_msthread::firstBelied(int wi, double first, double last, double si, const char* raw) const
{
  if (account.hasData(wi) || static_cast<size_t>(wi) >= held.size() || static_cast<size_t>(wi) >= waiting.size() ||
      !(si > 0.0))
    return false;
  const Held& h = held[static_cast<size_t>(wi)];
  if (h.raw.isEmpty() || h.overtaken ||
      (static_cast<size_t>(wi) < rival.size() && !rival[static_cast<size_t>(wi)].raw.isEmpty()))
    return false;
  if (first >= h.last + 0.5 * si || std::fabs(h.first - (last + si)) <= kOnTime * si ||
      std::fabs(first - (h.last + h.si)) <= kOnTime * si || !misnumbered(h, first, last, si, raw))
    return false;
  const int seq = recordSequence(raw);
  for (const Held& w : waiting[static_cast<size_t>(wi)])
    if (std::fabs(w.si - si) <= 1e-6 * si && std::fabs(w.first - (last + si)) <= kOnTime * si &&
        numberedNext(seq, recordSequence(w.raw.constData())))
      return true;
  return false;
}
