// The ArcLink thread behind a proxy that damages the volume it downloads,
// over random damage of every kind a link or a server can do to it: bytes
// changed, put in or taken out, header fields and Blockette 1000 garbled or
// set to values a record cannot have, a record sent twice, two records
// swapped, a record in place of another, a stream's last record damaged,
// several edits in one record, the connection cut. What was stored is
// compared record by record and sample by sample with what was served, and
// the final line with the holes the damage left.
#include "retrieval/gdt_arc.h"
#include "test_gdt_seed_fixture.h"
#include "seeds.h"
#include "output/wfdiscwriter.h"

#include "peers/arclink_server.h"
#include "peers/damaging_proxy.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <sstream>

using namespace sljob;
using peers::ArclinkServer;
using peers::ArclinkStep;
using peers::Damage;
using peers::DamagingProxy;

namespace {

using ArcJob = Job<GDT_arc>;

const Stream kArcStreams[] = {
    {"GE", "APE", "00", "BHZ", 20.0},
    {"GE", "APE", "00", "BHN", 20.0},
    {"XX", "STU", "  ", "BHZ", 20.0},
};
constexpr int kStreamCount = 3;

// One record of the volume: its stream, its bytes, and the samples it holds
// by their index from kT0 at 20 Hz.
struct VolumeRecord {
  int stream;
  std::string bytes;
  long first;
  std::vector<int32_t> samples;
};

// Each stream's records in turn, as an ArcLink volume holds them: a few
// hundred samples of a random walk each.
std::vector<VolumeRecord> volumeRecords(int samplesEach)
{
  std::vector<VolumeRecord> out;
  for (int s = 0; s < kStreamCount; ++s) {
    std::mt19937 walk(100u + static_cast<unsigned>(s));
    std::vector<int32_t> v;
    int32_t x = 0;
    for (int i = 0; i < samplesEach; ++i)
      v.push_back(x += static_cast<int32_t>(walk() % 1025) - 512);
    long at = 60 * 20;
    for (const std::string& r : records(kArcStreams[s], kT0 + 60, v)) {
      const std::vector<int32_t> got = decoded(r);
      out.push_back({s, r, at, got});
      at += static_cast<long>(got.size());
    }
  }
  return out;
}

// What a job stored: per stream, sample index to value and how often each
// index was written; for Mini-SEED output the records as written. Problems
// found while reading go to bad.
struct Kept {
  // Sample indexes of the window; value and write count of each.
  static constexpr long kSamples = 3600 * 20;
  std::vector<std::vector<int32_t>> value =
      std::vector<std::vector<int32_t>>(kStreamCount, std::vector<int32_t>(kSamples));
  std::vector<std::vector<uint8_t>> writes =
      std::vector<std::vector<uint8_t>>(kStreamCount, std::vector<uint8_t>(kSamples));
  std::vector<std::string> records;
  std::ostringstream bad;
  // Streams whose samples are taken as stored: only a sample stored twice
  // is wrong there.
  std::vector<bool> asReceived = std::vector<bool>(kStreamCount);
  // first in samples from kT0; a time that lies between two sample times,
  // or outside the window, is a time never served.
  void add(int s, double first, const std::vector<int32_t>& v)
  {
    const long at = std::lround(first);
    if (std::fabs(first - static_cast<double>(at)) > 0.01 || at < 0 ||
        at + static_cast<long>(v.size()) > kSamples) {
      if (asReceived[static_cast<size_t>(s)])
        return;
      bad << "stream " << s << ": samples stored at " << first << " sample intervals after the hour, a time never served\n";
      return;
    }
    for (size_t k = 0; k < v.size(); ++k) {
      value[static_cast<size_t>(s)][static_cast<size_t>(at) + k] = v[k];
      uint8_t& n = writes[static_cast<size_t>(s)][static_cast<size_t>(at) + k];
      n = static_cast<uint8_t>(std::min(n + 1, 255));
    }
  }
  bool has(int s, long i) const { return i >= 0 && i < kSamples && writes[static_cast<size_t>(s)][static_cast<size_t>(i)] > 0; }
  int32_t at(int s, long i) const { return value[static_cast<size_t>(s)][static_cast<size_t>(i)]; }
};

// A record as libmseed reads it: codes, start, rate and samples; empty
// when it does not read.
std::string readAs(std::string rec)
{
  MSRecord* m = nullptr;
  if (msr_parse(&rec[0], 512, &m, 512, 1, 0) != MS_NOERROR)
    return std::string();
  std::ostringstream key;
  key << m->network << '.' << m->station << '.' << m->location << '.' << m->channel << ' ' << m->starttime << ' '
      << m->samprate << ' ' << m->numsamples << ' ' << m->sampletype << ' ';
  std::string out = key.str();
  if (m->datasamples != nullptr && m->sampletype == 'i')
    out.append(static_cast<const char*>(m->datasamples), static_cast<size_t>(m->numsamples) * 4);
  msr_free(&m);
  return out;
}

// The stream whose station and channel a text names ("STA.CHAN." in a
// data-file name), or -1.
int streamOf(const QString& text)
{
  for (int s = 0; s < kStreamCount; ++s)
    if (text.contains(QStringLiteral("%1.%2.").arg(QLatin1String(kArcStreams[s].sta), QLatin1String(kArcStreams[s].chan))))
      return s;
  return -1;
}

void readKept(const QString& at, int writeTo, Kept& k)
{
  if (writeTo == 2) {
    for (const QString& name : QDir(at).entryList({"*.mseed"}, QDir::Files)) {
      const QByteArray file = readAll(at + name);
      if (file.size() % 512 != 0)
        k.bad << name.toStdString() << " holds " << file.size() << " bytes, no whole number of records\n";
      for (int off = 0; off + 512 <= file.size(); off += 512) {
        std::string rec(file.constData() + off, 512);
        k.records.push_back(rec);
        MSRecord* m = nullptr;
        if (msr_parse(&rec[0], 512, &m, 512, 1, 0) != MS_NOERROR) {
          k.bad << "a stored record that libmseed cannot read, in " << name.toStdString() << " at " << off << "\n";
          continue;
        }
        const int s = streamOf(QStringLiteral("%1.%2.").arg(QLatin1String(m->station), QLatin1String(m->channel)));
        if (s < 0 || m->sampletype != 'i' || m->numsamples != m->samplecnt)
          k.bad << "a stored record whose samples libmseed does not read as served, in " << name.toStdString()
                << " at " << off << "\n";
        else {
          const auto* d = static_cast<const int32_t*>(m->datasamples);
          k.add(s, (MS_HPTIME2EPOCH(static_cast<double>(m->starttime)) - kT0) * 20.0,
                std::vector<int32_t>(d, d + m->numsamples));
        }
        msr_free(&m);
      }
    }
    return;
  }
  for (const QStringList& row : wfdiscRows(at + "job.wfdisc")) {
    const int s = streamOf(row[kDfile]);
    if (s < 0)
      k.bad << "a wfdisc line of no stream served: " << row.join(' ').toStdString() << "\n";
    else
      k.add(s, (row[kTime].toDouble() - kT0) * 20.0, i4(readAll(at + row[kDfile]), row[kFoff].toInt(), row[kNsamp].toInt()));
  }
}

// What a seed draws: the damages the proxy does to the volume's bytes
// (offsets from the volume's first byte), where the server cuts the
// connection (0: it does not), and the records the damage reaches, which
// alone may be missing from what was stored.
struct Draw {
  std::vector<Damage> damages;
  size_t cut = 0;
  std::vector<bool> hit;
  // Records a damage changed, also where an unchanged copy lies elsewhere.
  std::vector<bool> touched;
  std::string text;
  // A stream none of whose records reached the program intact has nothing
  // of its own to judge a damaged start, rate or count by. The fixed shapes
  // ask what the program tells from the station's other streams as well;
  // the random draws, which such a stream cannot show, let its samples be
  // stored as received, where only a sample stored twice is wrong.
  bool loneAsReceived = false;
};

// A record's header fields set to values a record cannot have or to a
// false time that still reads as one: offset in the record, the bytes.
struct FieldSet {
  size_t at;
  std::string bytes;
  const char* name;
};

std::string be16(unsigned v)
{
  return std::string{static_cast<char>(v >> 8 & 0xff), static_cast<char>(v & 0xff)};
}

Draw drawDamage(uint32_t seed, const std::vector<VolumeRecord>& vol)
{
  std::mt19937 rng(seed * 2654435761u + 17u);
  auto pick = [&rng](size_t lo, size_t hi) { return std::uniform_int_distribution<size_t>(lo, hi)(rng); };
  const size_t n = vol.size(), size = n * 512;
  Draw d;
  std::ostringstream text;
  // Which served record's bytes lie at each record position, and the
  // positions whose bytes a damage changed.
  std::vector<size_t> at(n);
  for (size_t k = 0; k < n; ++k)
    at[k] = k;
  std::vector<bool> spoilt(n, false);
  // The last record of each stream.
  std::vector<size_t> lastOf(kStreamCount, 0);
  for (size_t k = 0; k < n; ++k)
    lastOf[static_cast<size_t>(vol[k].stream)] = k;
  auto unit = [&]() {
    // A stream's last record one time in four.
    return pick(0, 3) == 0 ? lastOf[pick(0, kStreamCount - 1)] : pick(0, n - 1);
  };
  // Bytes [b, e) of the volume changed.
  auto spoil = [&](size_t b, size_t e) {
    for (size_t k = b / 512; k < n && k * 512 < e; ++k)
      spoilt[k] = true;
  };
  // Damages whose ranges overlap would not keep their offsets those of the
  // served bytes (a removal shifts what an overwrite after it covers):
  // bytes taken out overlap nothing else, and whole records put in place
  // of others overlap no other whole record.
  struct Range {
    size_t b, e;
    bool removal, whole;
  };
  std::vector<Range> ranges;
  auto fits = [&](size_t b, size_t e, bool removal, bool whole) {
    for (const Range& r : ranges)
      if (b < r.e + (removal || r.removal) && r.b < e + (removal || r.removal) && (removal || r.removal || (whole && r.whole)))
        return false;
    ranges.push_back({b, e, removal, whole});
    return true;
  };
  // One edit inside record position k: bytes overwritten, a header field
  // garbled or set to a value it cannot have.
  auto edit = [&](size_t k, std::ostringstream& t) {
    Damage g;
    g.seed = seed + static_cast<uint32_t>(d.damages.size());
    const VolumeRecord& r = vol[at[k]];
    const size_t kind = pick(0, 2);
    if (kind == 0) {
      g.kind = Damage::Overwrite;
      g.at = k * 512 + pick(0, 511);
      g.bytes.assign(std::min(pick(1, 64), size - g.at), static_cast<char>(pick(0, 255)));
      t << "overwrite at " << g.at << " len " << g.bytes.size();
    } else if (kind == 1) {
      // Station code, fixed header from the time on, Blockette 1000.
      static const size_t from[] = {8, 20, 48}, to[] = {12, 47, 55};
      const size_t f = pick(0, 2);
      g.kind = Damage::Garble;
      g.at = k * 512 + pick(from[f], to[f]);
      g.len = pick(1, 4);
      t << "garble at " << g.at << " len " << g.len;
    } else {
      const uint16_t count = static_cast<uint16_t>(r.samples.size());
      const FieldSet sets[] = {
          {30, be16(0), "sample count 0"},
          {30, be16(count + 1u), "sample count one more"},
          {30, be16(count - 1u), "sample count one less"},
          {30, be16(0xffff), "sample count 65535"},
          {32, be16(40), "rate factor 40"},
          {32, be16(0), "rate factor 0"},
          {34, be16(0xffff), "rate multiplier -1"},
          {39, std::string(1, '\xff'), "blockette count 255"},
          {39, std::string(1, '\0'), "blockette count 0"},
          {44, be16(56), "data offset 56"},
          {44, be16(600), "data offset 600"},
          {46, be16(0), "first blockette 0"},
          {46, be16(500), "first blockette 500"},
          {52, std::string(1, '\x12'), "encoding 18"},
          {52, std::string(1, '\x03'), "encoding INT32"},
          {52, std::string(1, '\x0a'), "encoding Steim-1"},
          {52, std::string(1, '\x00'), "encoding ASCII"},
          {53, std::string(1, '\xff'), "byte order 255"},
          {53, std::string(1, '\0'), "byte order little-endian"},
          {54, std::string(1, '\x0c'), "record length 4096"},
          {54, std::string(1, '\x08'), "record length 256"},
          {25, std::string(1, static_cast<char>(r.bytes[25] + 1)), "minute one later"},
          {26, std::string(1, static_cast<char>(r.bytes[26] ^ 1)), "second changed"},
          {28, be16((static_cast<uint8_t>(r.bytes[28]) << 8 | static_cast<uint8_t>(r.bytes[29])) + 250u),
           "fraction 25 ms later"},
          {40, std::string("\0\0\xfd\xe8", 4), "time correction 6.5 s"},
      };
      const FieldSet& f = sets[pick(0, sizeof sets / sizeof sets[0] - 1)];
      g.kind = Damage::Overwrite;
      g.at = k * 512 + f.at;
      g.bytes = f.bytes;
      t << f.name << " at " << g.at;
    }
    const size_t e = g.at + (g.kind == Damage::Garble ? g.len : g.bytes.size());
    if (!fits(g.at, e, false, false)) {
      t << " (overlaps, not made)";
      return;
    }
    spoil(g.at, e);
    d.damages.push_back(g);
  };
  for (size_t i = pick(0, 7) == 0 ? 0 : pick(1, 3); i > 0; --i) {
    text << "; ";
    const size_t k = unit();
    const size_t kind = pick(0, 8);
    if (k == lastOf[static_cast<size_t>(vol[k].stream)])
      text << "last record of stream " << vol[k].stream << ": ";
    if (kind <= 1) {
      edit(k, text);
    } else if (kind == 2) {
      Damage g;
      g.kind = Damage::Insert;
      g.at = k * 512 + pick(0, 511);
      for (size_t b = pick(1, 600); b > 0; --b)
        g.bytes += static_cast<char>(pick(0, 255));
      text << "insert at " << g.at << " len " << g.bytes.size();
      if (!fits(g.at, g.at, false, false)) {
        text << " (overlaps, not made)";
        continue;
      }
      // Bytes put into a record split it; at a record's start they hit none.
      if (g.at % 512 != 0)
        spoil(g.at, g.at + 1);
      d.damages.push_back(g);
    } else if (kind == 3) {
      Damage g;
      g.kind = Damage::Remove;
      g.at = k * 512 + pick(0, 511);
      g.len = std::min(pick(1, 600), size - g.at);
      text << "remove at " << g.at << " len " << g.len;
      if (!fits(g.at, g.at + g.len, true, false)) {
        text << " (overlaps, not made)";
        continue;
      }
      spoil(g.at, g.at + g.len);
      d.damages.push_back(g);
    } else if (kind == 4) {
      // Sent twice: a copy of the record after it or a few records later.
      const size_t after = std::min(n - 1, k + pick(0, 3));
      Damage g;
      g.kind = Damage::Insert;
      g.at = (after + 1) * 512;
      g.bytes = vol[at[k]].bytes;
      text << "record " << at[k] << " sent again after position " << after;
      if (!fits(g.at, g.at, false, false)) {
        text << " (overlaps, not made)";
        continue;
      }
      d.damages.push_back(g);
    } else if (kind == 5) {
      const size_t j = std::min(n - 1, k + pick(1, 3));
      if (j == k) {
        text << "nothing";
        continue;
      }
      text << "records at " << k << " and " << j << " swapped";
      if (!fits(k * 512, k * 512 + 512, false, true)) {
        text << " (overlaps, not made)";
        continue;
      }
      if (!fits(j * 512, j * 512 + 512, false, true)) {
        ranges.pop_back();
        text << " (overlaps, not made)";
        continue;
      }
      Damage a, b;
      a.kind = b.kind = Damage::Overwrite;
      a.at = k * 512;
      a.bytes = vol[at[j]].bytes;
      b.at = j * 512;
      b.bytes = vol[at[k]].bytes;
      std::swap(at[k], at[j]);
      d.damages.push_back(a);
      d.damages.push_back(b);
    } else if (kind == 6) {
      // Another stream's or another time's record in place of this one.
      size_t j = pick(0, n - 2);
      j += j >= k;
      text << "record " << j << " in place of position " << k;
      if (!fits(k * 512, k * 512 + 512, false, true)) {
        text << " (overlaps, not made)";
        continue;
      }
      Damage g;
      g.kind = Damage::Overwrite;
      g.at = k * 512;
      g.bytes = vol[j].bytes;
      at[k] = j;
      d.damages.push_back(g);
    } else if (kind == 7) {
      text << "edits in record " << at[k] << ":";
      for (size_t e = pick(2, 4); e > 0; --e) {
        text << " ";
        edit(k, text);
      }
    } else if (d.cut == 0) {
      d.cut = pick(1, size - 1);
      text << "connection cut after " << d.cut << " bytes";
    } else {
      text << "nothing";
    }
  }
  // What the cut leaves out.
  if (d.cut > 0)
    spoil(d.cut / 512 * 512, size);
  // Bytes put in push records past the announced size, which is not read
  // beyond.
  for (size_t k = 0; k < n; ++k) {
    long moved = 0;
    for (const Damage& g : d.damages)
      if (g.at < (k + 1) * 512)
        moved += g.kind == Damage::Insert ? static_cast<long>(g.bytes.size())
                 : g.kind == Damage::Remove ? -static_cast<long>(std::min(g.len, (k + 1) * 512 - g.at))
                                            : 0;
    if (static_cast<long>((k + 1) * 512) + moved > static_cast<long>(size))
      spoilt[k] = true;
  }
  // A served record is reached unless its bytes lie unchanged somewhere.
  d.hit.assign(n, true);
  d.touched.assign(n, false);
  for (size_t k = 0; k < n; ++k) {
    if (!spoilt[k])
      d.hit[at[k]] = false;
    else
      d.touched[at[k]] = true;
  }
  for (size_t k = 0; k < n; ++k)
    d.touched[k] = d.touched[k] || d.hit[k];
  d.text = text.str().empty() ? "; no damage" : text.str();
  d.loneAsReceived = true;
  return d;
}

// A whole record of one of the streams as it may have reached the program:
// where it lies, what it holds, its number, and the sample its frames lead
// on from (a packer that carries the first difference across records takes
// it from its stream's record before).
struct WholeRecord {
  int stream = -1;
  long first = 0, last = 0;
  std::vector<int32_t> samples;
  long number = 0;
  bool leads = false;
  int32_t ledFrom = 0;
  std::string as;
};

uint32_t bigEndian32(const char* p)
{
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 | static_cast<uint32_t>(b[2]) << 8 | b[3];
}

// The first difference of Steim-2 frames: the leading field of their first
// data word, the frame's fourth.
bool firstSteim2Difference(const char* frame, int32_t& d)
{
  const uint32_t w = bigEndian32(frame + 12);
  const uint32_t code = bigEndian32(frame) >> 24 & 3u;
  auto field = [w](int bits, int shift) {
    const uint32_t v = w >> shift & ((1u << bits) - 1u);
    return static_cast<int32_t>(v & (1u << (bits - 1)) ? v | ~((1u << bits) - 1u) : v);
  };
  const uint32_t dnib = w >> 30;
  if (code == 1)
    d = field(8, 24);
  else if (code == 2 && dnib != 0)
    d = dnib == 1 ? field(30, 0) : dnib == 2 ? field(15, 15) : field(10, 20);
  else if (code == 3 && dnib != 3)
    d = dnib == 0 ? field(6, 24) : dnib == 1 ? field(5, 25) : field(4, 24);
  else
    return false;
  return true;
}

// The 512 bytes as a whole Steim-2 record of a stream at a sample time of
// it: its frames decode to its count and end on their last-sample constant.
bool readWhole(const std::string& bytes, WholeRecord& u)
{
  if (bytes.size() != 512 || !std::isdigit(static_cast<unsigned char>(bytes[0])) ||
      std::string("DRQM").find(bytes[6]) == std::string::npos)
    return false;
  std::string rec = bytes;
  MSRecord* m = nullptr;
  // libmseed decodes Steim frames within the record alone: its other
  // decoders trust the count.
  const bool steim2 = msr_parse(&rec[0], 512, &m, 512, 0, 0) == MS_NOERROR && m->encoding == DE_STEIM2 &&
                      m->reclen == 512 && m->samplecnt > 0 && m->samplecnt <= 7 * 15 * 7;
  msr_free(&m);
  if (!steim2 || msr_parse(&rec[0], 512, &m, 512, 1, 0) != MS_NOERROR)
    return false;
  bool ok = false;
  const int s = streamOf(QStringLiteral("%1.%2.").arg(QLatin1String(m->station), QLatin1String(m->channel)));
  const double first = (MS_HPTIME2EPOCH(static_cast<double>(m->starttime)) - kT0) * 20.0;
  const int offset = m->fsdh != nullptr ? m->fsdh->data_offset : 0;
  if (s >= 0 && m->encoding == DE_STEIM2 && m->byteorder == 1 && m->sampletype == 'i' && m->numsamples > 0 &&
      m->numsamples == m->samplecnt && std::fabs(m->samprate - 20.0) < 1e-9 &&
      std::fabs(first - std::round(first)) < 0.01 && offset >= 48 && offset + 64 <= 512 &&
      !std::strcmp(m->network, kArcStreams[s].net) && !std::strcmp(m->location, QByteArray(kArcStreams[s].loc).trimmed().constData())) {
    const auto* d = static_cast<const int32_t*>(m->datasamples);
    u.stream = s;
    u.first = std::lround(first);
    u.samples.assign(d, d + m->numsamples);
    u.last = u.first + static_cast<long>(u.samples.size()) - 1;
    u.number = std::atol(rec.substr(0, 6).c_str());
    int32_t d0 = 0;
    u.leads = firstSteim2Difference(rec.data() + offset, d0) && d0 != 0;
    u.ledFrom = static_cast<int32_t>(static_cast<uint32_t>(u.samples[0]) - static_cast<uint32_t>(d0));
    u.leads = u.leads && u.ledFrom != 0;
    ok = static_cast<int32_t>(bigEndian32(rec.data() + offset + 8)) == u.samples.back();
    u.as = readAs(bytes);
  }
  msr_free(&m);
  return ok;
}

// Whether two records of one stream say different things of where they
// lie: they overlap, one's frames lead on from the other's last sample
// while its start does not follow that sample, or their numbers run
// against their times.
bool disagree(const WholeRecord& a, const WholeRecord& b)
{
  return (a.first <= b.last && b.first <= a.last) || (a.leads && a.ledFrom == b.samples.back() && a.first != b.last + 1) ||
         (b.leads && b.ledFrom == a.samples.back() && b.first != a.last + 1) ||
         (a.number < b.number && a.first > b.first) || (a.number > b.number && a.first < b.first);
}

// Whether two records of one stream confirm each other: one follows on
// from the other in time, and in samples or by number.
bool confirm(const WholeRecord& a, const WholeRecord& b)
{
  auto after = [](const WholeRecord& x, const WholeRecord& y) {
    return x.first == y.last + 1 && ((x.leads && x.ledFrom == y.samples.back()) || x.number == y.number + 1);
  };
  return after(a, b) || after(b, a);
}

// What the damaged volume tells of the records it holds that are none of
// those served: a whole record of a stream that no record reached intact
// disagrees with is one a server could have sent so; it may be stored as it
// came. Where such a record disagrees with one intact record alone, and
// no other intact record confirms that one, nothing that came tells which
// of the two moved: the intact one may be lost with it.
struct Arrived {
  std::vector<WholeRecord> asSent;       // may be stored as they came
  std::set<size_t> mayBeLost;     // intact records (volume indexes)

  Arrived(const std::vector<VolumeRecord>& vol, const std::vector<bool>& hit, const std::string& received)
  {
    std::vector<WholeRecord> served(vol.size());
    std::set<std::string> servedAs;
    for (size_t k = 0; k < vol.size(); ++k) {
      readWhole(vol[k].bytes, served[k]);
      servedAs.insert(readAs(vol[k].bytes));
    }
    // Most places hold no record: libmseed is not to say so for each.
    ms_loginit([](char*) {}, nullptr, [](char*) {}, nullptr);
    for (size_t at = 0; at + 512 <= received.size(); ++at) {
      WholeRecord u;
      if (!readWhole(received.substr(at, 512), u) || servedAs.count(u.as))
        continue;
      std::vector<size_t> against;
      for (size_t k = 0; k < vol.size(); ++k)
        if (!hit[k] && served[k].stream == u.stream && disagree(u, served[k]))
          against.push_back(k);
      if (against.empty()) {
        asSent.push_back(u);
        continue;
      }
      if (against.size() != 1)
        continue;
      const size_t k = against[0];
      bool confirmed = false;
      for (size_t j = 0; j < vol.size(); ++j)
        confirmed = confirmed || (j != k && !hit[j] && served[j].stream == u.stream && confirm(served[j], served[k]));
      if (!confirmed)
        mayBeLost.insert(k);
    }
    ms_loginit([](char* m) { fputs(m, stdout); }, nullptr, [](char* m) { fputs(m, stderr); }, nullptr);
  }
  // Whether sample i of stream s may be stored as v.
  bool mayHold(int s, long i, int32_t v) const
  {
    for (const WholeRecord& u : asSent)
      if (u.stream == s && i >= u.first && i <= u.last && u.samples[static_cast<size_t>(i - u.first)] == v)
        return true;
    return false;
  }
  bool mayBeStored(const std::string& as) const
  {
    for (const WholeRecord& u : asSent)
      if (u.as == as)
        return true;
    return false;
  }
};

// The gap count of a "Done (" line: 0 for "no", -1 for another line.
long gapsClaimed(const QString& text)
{
  if (doneWith(text, "no"))
    return 0;
  return text.startsWith("Done (") ? text.mid(6).section(' ', 0, 0).toLong() : -1;
}

// The longest a job may take: the client's download gives up after 5 s
// without a byte (10 empty reads, 0.5 s apart); no seed waits for that.
constexpr qint64 kJobBoundMs = 5000;

// One seed's run; what was wrong, or nothing.
std::string checkRun(const std::vector<VolumeRecord>& vol, const Draw& draw, int writeTo)
{
  std::ostringstream bad;
  std::string data;
  for (const VolumeRecord& r : vol)
    data += r.bytes;
  std::vector<ArclinkStep> script{ArclinkServer::hello(), ArclinkServer::user()};
  script += ArclinkServer::request("REQUEST WAVEFORM format=MSEED", kStreamCount);
  const std::string size = std::to_string(data.size());
  script.push_back({"STATUS 42",
                    ArclinkServer::statusReply("ready=\"true\" encrypted=\"false\"",
                                               "size=\"" + size + "\" encrypted=\"false\"", "status=\"OK\""),
                    true});
  ArclinkStep dl{"DOWNLOAD 42", size + "\r\n" + data + "END\r\n"};
  if (draw.cut > 0) {
    dl.cutAt = size.size() + 2 + draw.cut;
    dl.close = true;
  }
  script.push_back(dl);
  script.push_back({"PURGE 42", "OK\r\n"});
  ArclinkServer server(script);
  const int serverPort = QString::fromStdString(server.address()).section(':', -1).toInt();
  DamagingProxy proxy(serverPort, draw.damages, 1, data.substr(0, 20));
  CNRTSINFO info;
  std::vector<Chan> chans;
  for (const Stream& s : kArcStreams)
    chans.push_back({s.net, s.sta, s.chan, s.loc});
  fillInventory(info, chans);
  QTemporaryDir dir;
  const QString at = dir.path() + '/';
  ArcJob job(params(&info, proxy.port(), at, 3, writeTo));
  job.setStatusPause(0);
  QElapsedTimer clock;
  clock.start();
  job.run();
  const qint64 took = clock.elapsed();
  if (took > kJobBoundMs)
    bad << "the job took " << took << " ms, beyond " << kJobBoundMs << " ms\n";
  const QString last = job.last().text;
  // The streams of which no record reached the program intact.
  std::vector<bool> unjudged(kStreamCount, draw.loneAsReceived);
  for (size_t k = 0; k < vol.size(); ++k)
    if (!draw.hit[k])
      unjudged[static_cast<size_t>(vol[k].stream)] = false;
  Kept kept;
  kept.asReceived = unjudged;
  readKept(at, writeTo, kept);
  bad << kept.bad.str();
  const Arrived arrived(vol, draw.hit,
                        peers::applyDamages(draw.cut > 0 ? data.substr(0, draw.cut) : data, draw.damages).substr(0, data.size()));

  const std::vector<bool>& hit = draw.hit;
  // Samples of records whose frames a damage may have changed while they
  // still decode to the header's count: such a record cannot be told from
  // one whose datalogger wrote a wrong reverse integration constant, and is
  // stored as received when the job names its stream for it.
  std::vector<bool> named(kStreamCount);
  for (int s = 0; s < kStreamCount; ++s) {
    const Stream& st = kArcStreams[s];
    named[static_cast<size_t>(s)] =
        job.has(QStringLiteral("Records whose last sample differs from their reverse integration constant stored as "
                               "received: %1_%2_%3_%4")
                    .arg(QLatin1String(st.net), QLatin1String(st.sta), QString::fromLatin1(st.loc).trimmed(),
                         QLatin1String(st.chan)));
  }
  // Per stream and sample index: 0 never served, 1 served, 2 served in a
  // record that may be stored as received.
  std::vector<std::vector<uint8_t>> served(kStreamCount, std::vector<uint8_t>(Kept::kSamples));
  std::vector<std::vector<int32_t>> servedValue(kStreamCount, std::vector<int32_t>(Kept::kSamples));
  // Sequence number, quality and codes of the records that may be stored
  // as received.
  std::set<std::string> mayDifferHeads;
  for (size_t k = 0; k < vol.size(); ++k) {
    const VolumeRecord& r = vol[k];
    const bool differ = draw.touched[k] && named[static_cast<size_t>(r.stream)];
    if (differ)
      mayDifferHeads.insert(r.bytes.substr(0, 20));
    for (size_t i = 0; i < r.samples.size(); ++i) {
      const size_t at = static_cast<size_t>(r.first) + i;
      servedValue[static_cast<size_t>(r.stream)][at] = r.samples[i];
      served[static_cast<size_t>(r.stream)][at] = differ ? 2 : 1;
    }
  }
  for (int s = 0; s < kStreamCount; ++s) {
    for (long i = 0; i < Kept::kSamples; ++i) {
      if (!kept.has(s, i))
        continue;
      const int n = kept.writes[static_cast<size_t>(s)][static_cast<size_t>(i)];
      const uint8_t sv = served[static_cast<size_t>(s)][static_cast<size_t>(i)];
      if (n != 1)
        bad << "stream " << s << ": sample " << i << " stored " << n << " times\n";
      if (unjudged[static_cast<size_t>(s)])
        continue;
      if (arrived.mayHold(s, i, kept.at(s, i)))
        continue;
      if (sv == 0)
        bad << "stream " << s << ": sample " << i << " was never served\n";
      else if (sv == 1 && kept.at(s, i) != servedValue[static_cast<size_t>(s)][static_cast<size_t>(i)])
        bad << "stream " << s << ": sample " << i << " stored as " << kept.at(s, i) << ", served as "
            << servedValue[static_cast<size_t>(s)][static_cast<size_t>(i)] << "\n";
    }
  }
  // A record stored byte for byte is one served as a reader takes it: the
  // same codes, start, rate and samples (flags, reserved bytes and padding,
  // which no reader takes, may differ).
  auto unjudgedRecord = [&unjudged](const std::string& r) {
    const int s = streamOf(QStringLiteral("%1.%2.").arg(QString::fromLatin1(r.substr(8, 5).c_str()).trimmed(),
                                                        QString::fromLatin1(r.substr(15, 3).c_str())));
    return s >= 0 && unjudged[static_cast<size_t>(s)];
  };
  std::map<std::string, size_t> sentAs;
  for (size_t k = 0; k < vol.size(); ++k)
    sentAs[readAs(vol[k].bytes)] = k;
  std::set<size_t> storedExact;
  std::set<std::string> storedHeads;
  for (const std::string& r : kept.records) {
    storedHeads.insert(r.substr(0, 20));
    const std::string as = readAs(r);
    const auto it = as.empty() ? sentAs.end() : sentAs.find(as);
    if (it != sentAs.end())
      storedExact.insert(it->second);
    else if (!mayDifferHeads.count(r.substr(0, 20)) && !unjudgedRecord(r) && !arrived.mayBeStored(as))
      bad << "a stored record that was never served: " << r.substr(0, 20) << "\n";
  }

  long holes = 0;
  std::vector<bool> inHole(kStreamCount, false);
  for (size_t k = 0; k < vol.size(); ++k) {
    const VolumeRecord& r = vol[k];
    bool whole = writeTo != 2 || storedExact.count(k) > 0;
    bool present = writeTo != 2 || storedHeads.count(r.bytes.substr(0, 20)) > 0;
    // Stored under the notice, a record may also have lost samples to a
    // damaged count.
    bool any = false;
    for (size_t i = 0; i < r.samples.size(); ++i) {
      const long at = r.first + static_cast<long>(i);
      any = any || kept.has(r.stream, at);
      whole = whole && kept.has(r.stream, at) && kept.at(r.stream, at) == r.samples[i];
    }
    present = present && any;
    // A record stored as received under the notice is no hole.
    const bool asReceived = draw.touched[k] && named[static_cast<size_t>(r.stream)] && present;
    if (!hit[k] && !whole && !asReceived && !arrived.mayBeLost.count(k))
      bad << "record " << k << " (stream " << r.stream << ") untouched but not stored as served\n";
    const bool kept = whole || asReceived;
    if (!kept && !inHole[static_cast<size_t>(r.stream)])
      ++holes;
    inHole[static_cast<size_t>(r.stream)] = !kept;
  }
  // The final line claims no fewer gaps than the holes. A volume whose
  // length the damage changed, or whose connection was cut, ends with the
  // line that says so instead; the streams' gaps (the results table) then
  // count the holes all the same.
  long gaps = gapsClaimed(last);
  // A job whose connection was cut says it failed: it claims nothing of
  // what it holds.
  if (gaps < 0 && draw.cut > 0 && job.last().type == 2)
    return bad.str();
  bool resized = false;
  for (const Damage& g : draw.damages)
    resized = resized || g.kind == Damage::Insert || g.kind == Damage::Remove;
  if (gaps < 0 && resized && job.last().type == 2) {
    gaps = 0;
    for (const QWfdiscWriter* w : job.writers)
      gaps += w->getgaps();
  }
  if (gaps < 0)
    bad << "final line: " << last.toStdString() << "\n";
  else if (gaps < holes)
    bad << holes << " holes, but the final line says: " << last.toStdString() << "\n";
  if (!bad.str().empty() && getenv("DAMAGE_DEBUG")) {
    size_t offset = 0;
    for (size_t k = 0; k < vol.size(); ++k) {
      const VolumeRecord& r = vol[k];
      bad << "  record " << k << " at " << offset << ": stream " << r.stream << ", samples " << r.first << "-"
          << r.first + static_cast<long>(r.samples.size()) - 1 << (hit[k] ? ", hit" : "")
          << (draw.touched[k] ? ", touched" : "") << (storedExact.count(k) ? ", stored" : "") << "\n";
      offset += r.bytes.size();
    }
    for (const auto& l : job.lines())
      bad << "  | " << l.text.toStdString() << "\n";
  }
  return bad.str();
}

}  // namespace

// The shapes the random runs found, each on its own: what the damage did
// not reach is stored as served, and the holes are counted.
TEST(GdtArcDamage, ShapesKeepEveryIntactRecordAndCountTheHoles)
{
  setupKrsets();
  krsets.aluser = QStringLiteral("guest");
  const std::vector<VolumeRecord> vol = volumeRecords(1500);
  ASSERT_EQ(vol.size(), 15u);
  auto overwrite = [](size_t at, const std::string& bytes) {
    Damage d;
    d.kind = Damage::Overwrite;
    d.at = at;
    d.bytes = bytes;
    return d;
  };
  auto removal = [](size_t at, size_t len) {
    Damage d;
    d.kind = Damage::Remove;
    d.at = at;
    d.len = len;
    return d;
  };
  Damage removed;
  removed.kind = Damage::Remove;
  removed.at = 512 + 100;
  removed.len = 50;
  Damage twice;
  twice.kind = Damage::Insert;
  twice.at = 4 * 512;
  twice.bytes = vol[3].bytes;
  Damage copyOf2 = twice;
  copyOf2.at = 3 * 512;
  copyOf2.bytes = vol[2].bytes;
  const Damage minuteLate4 = overwrite(4 * 512 + 25, std::string(1, static_cast<char>(vol[4].bytes[25] + 1)));
  Damage copyOf12 = twice;
  copyOf12.at = 13 * 512;
  copyOf12.bytes = vol[12].bytes;
  Damage copyOf4 = twice;
  copyOf4.at = 7 * 512;
  copyOf4.bytes = vol[4].bytes;
  struct Case {
    const char* name;
    std::vector<Damage> damages;
    std::vector<size_t> hit;
    size_t cut = 0;  // the connection cut after so many bytes
  } cases[] = {
      // The record behind one cut short is found right after its start.
      {"bytes taken out of a record", {removed}, {1}},
      // Another stream's record in place of a stream's last one: the copy
      // is dropped, and what it took the place of is a hole.
      {"a record in place of a stream's last record", {overwrite(9 * 512, vol[4].bytes)}, {9}},
      // A record that comes after a later one of its stream lies on no
      // time the stream holds.
      {"two records of a stream swapped", {overwrite(512, vol[2].bytes), overwrite(1024, vol[1].bytes)}, {}},
      // The record sent late fills the hole the two ahead of it left: the
      // records on both sides of it follow on from it.
      {"two records of a stream swapped, one between them",
       {overwrite(512, vol[3].bytes), overwrite(3 * 512, vol[1].bytes)},
       {}},
      // Its third record before a stream's first, and its first before its
      // fourth: each waits for the records before it.
      {"a stream's first and third records swapped",
       {overwrite(0, vol[2].bytes), overwrite(2 * 512, vol[0].bytes)},
       {}},
      {"two records of a stream swapped, two between them",
       {overwrite(512, vol[4].bytes), overwrite(4 * 512, vol[1].bytes)},
       {}},
      // Half a sample interval late: off the stream's grid, whatever
      // follows.
      // Moved onto the times of the record after it: that one and the
      // one after it agree, and the moved one is damage.
      {"a start 6.5 s late by the time correction",
       {overwrite(3 * 512 + 40, std::string("\0\0\xfd\xe8", 4))},
       {3}},
      {"a record unreadable, the one after the next with its second changed",
       {overwrite(11 * 512 + 39, std::string(1, '\0')),
        overwrite(13 * 512 + 26, std::string(1, static_cast<char>(vol[13].bytes[26] ^ 1)))},
       {11, 13}},
      // A stream's later record early, its first sent apart from it, and
      // nothing after them: both are kept.
      {"a stream's first record after a later one, the connection cut",
       {overwrite(5 * 512, vol[8].bytes), overwrite(8 * 512, vol[5].bytes)},
       {5, 7, 9, 10, 11, 12, 13, 14},
       7 * 512 + 85},
      // A stream's last record early, overtaken by the ones before it, and
      // the connection cut before the one between: it lies ahead of its
      // stream, numbered so that the lost one fills the gap, and is kept.
      {"a stream's last record early, the connection cut before the one ahead of it",
       {overwrite(3 * 512, vol[14].bytes)},
       {3, 13},
       13 * 512 + 200},
      // A stream's later record early, its first, then one that follows
      // on from neither: the first stays.
      {"a stream's first record after a later one, the next one missing",
       {overwrite(512, vol[8].bytes), overwrite(6 * 512, vol[0].bytes)},
       {1, 6}},
      {"a start half a sample interval late",
       {overwrite(3 * 512 + 28, be16((uint8_t(vol[3].bytes[28]) << 8 | uint8_t(vol[3].bytes[29])) + 250u))},
       {3}},
      // A stream's first record off the grid of the records after it: they
      // agree with each other across a record of another stream in place
      // of one of theirs, and the first one is damage.
      {"a stream's first record half a sample interval late, its third replaced",
       {overwrite(10 * 512 + 28, be16((uint8_t(vol[10].bytes[28]) << 8 | uint8_t(vol[10].bytes[29])) + 250u)),
        overwrite(12 * 512, vol[0].bytes)},
       {10, 12}},
      // Nothing after the two to settle them: the one off the second's grid
      // is damage.
      {"a stream's first record 1.025 s late, the connection cut in its third",
       {overwrite(10 * 512 + 26, std::string(1, static_cast<char>(vol[10].bytes[26] ^ 1))),
        overwrite(10 * 512 + 28, be16((uint8_t(vol[10].bytes[28]) << 8 | uint8_t(vol[10].bytes[29])) + 250u))},
       {10, 12, 13, 14},
       12 * 512 + 214},
      {"a stream's first record a second late at a rate with no grid of whole seconds, the connection cut in its third",
       {overwrite(10 * 512 + 26, std::string(1, static_cast<char>(vol[10].bytes[26] ^ 1))),
        overwrite(10 * 512 + 34, be16(0x10000 - 5428))},
       {10, 12, 13, 14},
       12 * 512 + 214},
      // Its rate damaged, a second late, over the next one: the records
      // after them share the next one's rate.
      {"a stream's first record a second late at another rate, its third naming no stream",
       {overwrite(5 * 512 + 34, "\x07"), overwrite(5 * 512 + 26, std::string(1, static_cast<char>(vol[5].bytes[26] ^ 1))),
        overwrite(7 * 512 + 12, "\x8f\x8f\x8f")},
       {5, 7}},
      // The third follows on from neither of the first two: the second,
      // numbered before it, lies after it, and is damage.
      {"a stream's second record a minute late, its fourth unreadable",
       {overwrite(1 * 512 + 25, std::string(1, static_cast<char>(vol[1].bytes[25] + 1))),
        overwrite(3 * 512 + 39, std::string(1, '\0'))},
       {1, 3}},
      // Nothing after the two: numbered one after the other, they cannot
      // both be true, and the first is kept.
      {"a stream's second record a minute late, the connection cut in its third",
       {overwrite(6 * 512 + 25, std::string(1, static_cast<char>(vol[6].bytes[25] + 1)))},
       {6, 7, 8, 9, 10, 11, 12, 13, 14},
       7 * 512 + 230},
      // Nothing after the two that came whole: two rates cannot both be
      // the stream's, and the first is kept.
      {"a stream's third record at another rate, the others after its first unreadable",
       {overwrite(1 * 512 + 39, std::string(1, '\0')), overwrite(2 * 512 + 35, "\x19"),
        overwrite(3 * 512 + 39, std::string(1, '\0')), overwrite(4 * 512 + 39, std::string(1, '\0'))},
       {1, 2, 3, 4}},
      // The only two readable records of a stream off each other's grid:
      // the first is kept, and the later one goes.
      {"a stream's second record intact, its fourth a fraction late, the others unreadable",
       {overwrite(0 * 512 + 39, std::string(1, '\0')), overwrite(2 * 512 + 39, std::string(1, '\0')),
        overwrite(3 * 512 + 28, be16((uint8_t(vol[3].bytes[28]) << 8 | uint8_t(vol[3].bytes[29])) + 250u)),
        overwrite(4 * 512 + 39, std::string(1, '\0'))},
       {0, 2, 3, 4}},
      // A stream's last record sent early, and in its own place 6.5 s late
      // by its time correction, after a record that names no time: one
      // record numbered between the stream's data and the two cannot fill
      // the later one's gap.
      {"a stream's last record early, then 6.5 s late in its place after an unreadable one",
       {overwrite(2 * 512, vol[9].bytes), overwrite(8 * 512 + 39, std::string(1, '\0')),
        overwrite(9 * 512 + 40, std::string("\0\0\xfd\xe8", 4))},
       {2, 8, 9}},
      // A damaged start of the next record does not make this one doubtful.
      {"the next record's start damaged", {overwrite(2 * 512 + 20, std::string(2, '\xff'))}, {2}},
      // A record sent twice pushes the volume's last one past the announced
      // size: not stored, but counted.
      {"a record sent twice", {twice}, {14}},
      // A record whose rate was damaged is skipped; its intact copy after
      // it is no record sent again.
      {"a damaged record, then its intact copy", {overwrite(2 * 512 + 33, "\x15"), copyOf2}, {14}},
      // A damaged record, its intact copy in place of another stream's
      // last record: the copy is stored, and the record it took the place
      // of is a hole.
      {"a damaged record, its copy in place of another",
       {overwrite(4 * 512 + 200, std::string(40, '\x5a')), overwrite(9 * 512, vol[4].bytes)},
       {9}},
      // A code field with a stray byte after its code names no stream.
      {"a stray byte after the station code", {overwrite(4 * 512 + 12, "\x8f")}, {4}},
      // A stream's last record numbered on from the one before it, apart
      // from it in time, and nothing after it to show it true: its start
      // was moved, and it is damage.
      {"a stream's last record a minute late",
       {overwrite(4 * 512 + 25, std::string(1, static_cast<char>(vol[4].bytes[25] + 1)))},
       {4}},
      // One record numbered between the last one and the stream's data
      // cannot fill the minute between them.
      {"another stream's record in place of one, the stream's last a minute late",
       {overwrite(3 * 512, vol[13].bytes),
        overwrite(4 * 512 + 25, std::string(1, static_cast<char>(vol[4].bytes[25] + 1)))},
       {3, 4}},
      // Numbered after the stream's first record, yet before it in time.
      {"a stream's second record a minute early", {overwrite(1 * 512 + 25, std::string(1, '\0'))}, {1}},
      {"a stream's last record 6.5 s late by the time correction",
       {overwrite(9 * 512 + 40, std::string("\0\0\xfd\xe8", 4))},
       {9}},
      // The record between it and the stream's data skipped for its
      // count: the gap could be that one's, yet only the time correction
      // of the last one, which no other record of its stream carries,
      // puts it there.
      {"a stream's last record 6.5 s late by the time correction, the one before it with a damaged count",
       {overwrite(8 * 512 + 30, be16(0xffff)), overwrite(9 * 512 + 40, std::string("\0\0\xfd\xe8", 4))},
       {8, 9}},
      // The record after it lies over it: the one its own correction
      // moved ahead is the damaged one, whatever gap lies before it.
      {"a stream's record 6.5 s late by the time correction, the one before it replaced by another stream's",
       {overwrite(7 * 512, vol[1].bytes), overwrite(8 * 512 + 40, std::string("\0\0\xfd\xe8", 4))},
       {7, 8}},
      // A stream's first record moved by a time correction the records
      // after it do not carry: the next one intact does not follow on from
      // it, yet lies after it, past the one between.
      {"a stream's first record 6.5 s late by the time correction, its second damaged",
       {overwrite(10 * 512 + 40, std::string("\0\0\xfd\xe8", 4)), overwrite(11 * 512 + 200, std::string(40, '\x5a'))},
       {10, 11}},
      // The correction on the later one, which its stream's stored records
      // do not carry: the one before it, past a lost record, is intact.
      {"a stream's record replaced by another stream's, its last 6.5 s late by the time correction",
       {overwrite(12 * 512, vol[0].bytes), overwrite(14 * 512 + 40, std::string("\0\0\xfd\xe8", 4))},
       {12, 14}},
      // Nothing settles the first two, over each other: the one a time
      // correction moved there, which the other does not carry, is damage.
      {"a stream's first record 6.5 s late by the time correction, its third damaged, the volume cut after it",
       {overwrite(10 * 512 + 40, std::string("\0\0\xfd\xe8", 4)), overwrite(12 * 512 + 200, std::string(40, '\x5a'))},
       {10, 12, 13, 14},
       13 * 512 + 100},
      // Nothing of its own stream after it: the other channel of its
      // station, on the same clock, carries no correction.
      {"a stream's only record 6.5 s late by the time correction, the connection cut after it",
       {overwrite(5 * 512 + 40, std::string("\0\0\xfd\xe8", 4))},
       {5, 6, 7, 8, 9, 10, 11, 12, 13, 14},
       6 * 512 + 100},
      // A stream's first record moved over its second by a time
      // correction the others do not carry, the two after them damaged:
      // the next one shares the second's correction, and the first is the
      // odd one.
      {"a stream's first record 6.5 s late by the time correction, its third and fourth damaged",
       {overwrite(40, std::string("\0\0\xfd\xe8", 4)), overwrite(2 * 512 + 200, std::string(40, '\x5a')),
        overwrite(3 * 512 + 200, std::string(40, '\x5a'))},
       {0, 2, 3}},
      // The first record is sent late behind the third, the second is
      // damage: the first lies on no time the others hold, and waits.
      {"a stream's first and third records swapped, the second damaged",
       {overwrite(10 * 512, vol[12].bytes), overwrite(12 * 512, vol[10].bytes),
        overwrite(11 * 512 + 200, std::string(40, '\x5a'))},
       {11}},
      // The last record's copy sent early waits; the record itself, come
      // in its place after a damaged one, is judged there.
      {"a stream's last record in place of another's first, the one before it damaged",
       {overwrite(0, vol[9].bytes), overwrite(8 * 512 + 200, std::string(40, '\x5a'))},
       {0, 8}},
      // The gap before the intact record is the one of no known stream
      // before it; the last one, its second changed, lies over it.
      {"a record naming no stream, then an intact one, then the last with its second changed",
       {overwrite(2 * 512 + 10, "\x8f\x8f\x8f"),
        overwrite(4 * 512 + 26, std::string(1, static_cast<char>(vol[4].bytes[26] ^ 1)))},
       {2, 4}},
      // Records that come ahead of their stream wait for its data to
      // reach them, however many earlier ones of other places come after
      // them: a swap or a copy in another's place makes none of them look
      // like the odd one.
      {"a stream's last record early, its first after it, its own place cut off",
       {overwrite(8 * 512, vol[14].bytes), overwrite(11 * 512 + 200, std::string(40, '\x5a'))},
       {8, 11},
       14 * 512 + 100},
      {"two records of a stream swapped, a copy of its last one before both",
       {overwrite(512, vol[14].bytes), overwrite(9 * 512, vol[12].bytes), overwrite(12 * 512, vol[9].bytes)},
       {1}},
      {"another stream's last record in place of a first, two of its records swapped",
       {overwrite(0, vol[9].bytes), overwrite(4 * 512, vol[7].bytes), overwrite(7 * 512, vol[4].bytes)},
       {0}},
      // Two ahead of their stream's first, apart from each other, and the
      // volume cut before the records between: both are kept.
      {"two records of a stream swapped, the volume cut before the last two",
       {overwrite(11 * 512, vol[14].bytes), overwrite(14 * 512, vol[11].bytes)},
       {11, 13},
       13 * 512 + 100},
      // A damaged record moved a minute later lies over what its stream
      // stored after it: its place is told by when it came, the stream's
      // head, and not the tail its moved times reach, where the last
      // record left its own hole.
      {"a stream's first record a minute late and damaged, its last of an encoding no output takes",
       {overwrite(10 * 512 + 25, std::string(1, static_cast<char>(vol[10].bytes[25] + 1))),
        overwrite(10 * 512 + 338, std::string(5, '\x26')), overwrite(14 * 512 + 52, "\x12")},
       {10, 14}},
      // A stream's first record at a rate its next one does not share, and
      // the record between them lost: the next ones agree with each other,
      // and the first is the odd one.
      {"a stream's first record at a damaged rate, its second replaced by another stream's",
       {overwrite(5 * 512 + 32, be16(40)), overwrite(6 * 512, vol[1].bytes)},
       {5, 6}},
      // As odd is a first record half a sample interval late, off the grid
      // its next ones share.
      {"a stream's first record half a sample interval late, its second damaged",
       {overwrite(10 * 512 + 28, be16((uint8_t(vol[10].bytes[28]) << 8 | uint8_t(vol[10].bytes[29])) + 250u)),
        overwrite(11 * 512 + 200, std::string(40, '\x5a'))},
       {10, 11}},
      // Nothing after the two: the earlier is kept, the one at another
      // rate after it is damage.
      {"a stream's only intact record, then one at another rate",
       {overwrite(11 * 512 + 200, std::string(40, '\x5a')), overwrite(12 * 512 + 200, std::string(40, '\x5a')),
        overwrite(13 * 512 + 34, be16(2)), overwrite(14 * 512 + 200, std::string(40, '\x5a'))},
       {11, 12, 13, 14}},
      // A third record on the grid of the second alone settles the two:
      // the first is the odd one.
      {"a stream's first record half a sample interval late, its third damaged",
       {overwrite(5 * 512 + 28, be16((uint8_t(vol[5].bytes[28]) << 8 | uint8_t(vol[5].bytes[29])) + 250u)),
        overwrite(7 * 512 + 200, std::string(40, '\x5a'))},
       {5, 7}},
      // And where nothing comes after the two, the first is kept and the
      // one off its grid is damage.
      {"a stream's second record off the grid of its first, the volume cut after them",
       {overwrite(11 * 512 + 40, std::string("\0\0\x01\x00", 4))},
       {11, 12, 13, 14},
       12 * 512 + 100},
      // Once the first is stored, the one off its grid is damage, and the
      // stream's last record, come after the records between were lost, is
      // kept.
      {"a stream's second record moved past its last, off its grid, the two after it replaced",
       {overwrite(512 + 40, std::string("\0\x0a\xaf\x08", 4)), overwrite(2 * 512, vol[12].bytes),
        overwrite(3 * 512, vol[13].bytes)},
       {1, 2, 3}},
      // A stream's last record a minute late, its intact copy later: the
      // copy follows on and is stored, and the moved one, numbered as it,
      // is damage.
      {"a stream's last record a minute late, its intact copy after another stream's", {minuteLate4, copyOf4}, {4, 14}},
      // A stream's last record early and stored once the ones before it
      // came, its fourth a minute late after it: numbered before the last
      // one, it lies past it, and is damage.
      {"a stream's last record early in another's place, its fourth a minute late",
       {overwrite(8 * 512, vol[14].bytes),
        overwrite(13 * 512 + 25, std::string(1, static_cast<char>(vol[13].bytes[25] + 1)))},
       {8, 13}},
      // Numbered right after the record before it, a second apart from
      // it: the copy of that one, counted as a hole, fills no time
      // between two records numbered one after the other.
      {"a record sent twice, the next one a second late",
       {copyOf12, overwrite(13 * 512 + 26, std::string(1, static_cast<char>(vol[13].bytes[26] ^ 1)))},
       {13, 14}},
      {"a stream's records swapped two by two",
       {overwrite(11 * 512, vol[13].bytes), overwrite(13 * 512, vol[11].bytes), overwrite(12 * 512, vol[14].bytes),
        overwrite(14 * 512, vol[12].bytes)},
       {}},
      // A station code with a lower-case letter is no stream asked for,
      // whatever its letters say when case is ignored: the record is
      // damage, and its place a hole.
      {"a lower-case letter in a station code",
       {overwrite(3 * 512 + 8, std::string(1, static_cast<char>(vol[3].bytes[8] | 0x20)))},
       {3}},
      // Bytes taken out across one stream's last record and the next
      // one's first, the other streams' last records damaged: the record
      // lost whole lay where the framing broke, at the head of a stream
      // whose tail is counted already.
      {"a stream's last record and the next one's first cut out, the other last records damaged",
       {removal(4 * 512 + 201, 532),
        overwrite(9 * 512 + 200, std::string(40, '\x5a')), overwrite(14 * 512 + 200, std::string(40, '\x5a'))},
       {4, 5, 9, 14}},
      // A stream's first record cut out whole, the streams' last records
      // damaged: the framing never broke, and the record lost may have
      // lain anywhere.
      {"a stream's first record cut out whole, the last records damaged",
       {removal(5 * 512, 512),
        overwrite(4 * 512 + 200, std::string(40, '\x5a')), overwrite(9 * 512 + 200, std::string(40, '\x5a')),
        overwrite(14 * 512 + 200, std::string(40, '\x5a'))},
       {4, 5, 9, 14}},
      // The record before it, skipped for its frames, followed on from the
      // stream as numbered: the last one, a second apart from where that
      // one puts it, moved.
      {"a stream's record damaged in its frames, its last with its second changed",
       {overwrite(3 * 512 + 128, std::string("\x2a\xaa\xaa\xaa\0\0\0\0", 8)),
        overwrite(4 * 512 + 26, std::string(1, static_cast<char>(vol[4].bytes[26] ^ 1)))},
       {3, 4}},
      // A stream's first record a second late, over its second: nothing
      // stored tells which of the two moved, but the third, skipped for its
      // frames, begins right where the second ends, as numbered.
      {"a stream's first record a second late, its third and fourth damaged in their frames",
       {overwrite(5 * 512 + 26, std::string(1, static_cast<char>(vol[5].bytes[26] ^ 1))),
        overwrite(7 * 512 + 128, std::string("\x2a\xaa\xaa\xaa\0\0\0\0", 8)), overwrite(8 * 512 + 200, std::string(40, '\x5a'))},
       {5, 7, 8}},
      // A header no reader takes for its data offset, yet following on
      // from its stream as numbered: the next record, a second past where
      // that one ends, moved.
      {"a stream's record with a data offset past its end, the next with its second changed",
       {overwrite(2 * 512 + 44, be16(600)),
        overwrite(3 * 512 + 26, std::string(1, static_cast<char>(vol[3].bytes[26] ^ 1)))},
       {2, 3}},
      // Two of a stream's first records numbered one after the other, a
      // second apart, and nothing after them: the one before them, skipped
      // for its frames, ends where the later one of the two follows on,
      // and the earlier one, lying over it, moved.
      {"a stream's first record damaged in its frames, its second a second early, the volume cut after its third",
       {overwrite(10 * 512 + 128, std::string("\x2a\xaa\xaa\xaa\0\0\0\0", 8)),
        overwrite(11 * 512 + 26, std::string(1, static_cast<char>(vol[11].bytes[26] ^ 1)))},
       {10, 11, 13, 14},
       13 * 512 + 100},
      // A stream's first record at a damaged rate, its third intact, the
      // rest damaged: the skipped fourth begins right where the third ends.
      {"a stream's first record at a damaged rate, its second, fourth and fifth damaged",
       {overwrite(10 * 512 + 32, be16(40)), overwrite(11 * 512 + 200, std::string(40, '\x5a')),
        overwrite(13 * 512 + 128, std::string("\x2a\xaa\xaa\xaa\0\0\0\0", 8)),
        overwrite(14 * 512 + 200, std::string(40, '\x5a'))},
       {10, 11, 13, 14}},
      // The first record comes after the third, which came after the last:
      // the second, skipped for a count its frames do not hold, begins
      // right after the first, which waits for the stream to reach it.
      {"a stream's last record early, its first and third swapped, its second's count one more",
       {overwrite(3 * 512, vol[9].bytes), overwrite(5 * 512, vol[7].bytes), overwrite(7 * 512, vol[5].bytes),
        overwrite(6 * 512 + 30, be16(static_cast<unsigned>(vol[6].samples.size()) + 1u))},
       {3, 6}},
      // A stream's first record a second late, over its second, its third
      // of a record length no reader takes: that one's fixed header still
      // puts its start right after the second.
      {"a stream's first record a second late, its third of a record length no reader takes",
       {overwrite(5 * 512 + 26, std::string(1, static_cast<char>(vol[5].bytes[26] ^ 1))),
        overwrite(7 * 512 + 54, std::string(1, '\x81'))},
       {5, 7}},
      // A stream's record a second late after the one numbered before it,
      // the one numbered after it damaged in its frames: both put it where
      // it does not lie, and the last, after them, does not tell.
      {"a stream's third record a second late, its fourth damaged in its frames",
       {overwrite(2 * 512 + 26, std::string(1, static_cast<char>(vol[2].bytes[26] ^ 1))),
        overwrite(3 * 512 + 128, std::string("\x2a\xaa\xaa\xaa\0\0\0\0", 8))},
       {2, 3}},
      // A stream's first record a second late, over its second, and its
      // third and fourth swapped: the fourth, come first, follows on from
      // neither and waits; the third then settles the two.
      {"a stream's first record a second late, its third and fourth swapped",
       {overwrite(10 * 512 + 26, std::string(1, static_cast<char>(vol[10].bytes[26] ^ 1))),
        overwrite(12 * 512, vol[13].bytes), overwrite(13 * 512, vol[12].bytes)},
       {10}},
      // A stream's first record at a rate its band code cannot have, the
      // next intact, and the connection cut before a third: the one at a
      // rate its channel can have is the stream's.
      {"a stream's first record at an impossible rate, the connection cut after its next",
       {overwrite(10 * 512 + 32, be16(20000) + be16(30000))},
       {10, 12, 13, 14},
       12 * 512 + 150},
      // The record after a damaged one begins a segment of its own a few
      // milliseconds off its stream's grid, and the next one lies on the
      // grid: the moved start is damage, not the next record's time.
      {"a stream's record damaged, the next a time correction of 4 ms late",
       {overwrite(2 * 512 + 200, std::string(40, '\x5a')), overwrite(3 * 512 + 40, std::string("\0\0\0\x28", 4))},
       {2, 3}},
      // A code field padded with a blank and then a NUL reads as another
      // code than the stream's.
      {"a station code padded with a blank and a NUL", {overwrite(6 * 512 + 12, std::string(1, '\0'))}, {6}},
      // A stream's later record ahead of its first, and its second 2 ms
      // early, following on within the writer's tolerance: its moved start
      // waits for the next record, which shows it off the grid.
      {"a stream's later record ahead of its first, its second 2 ms early",
       {overwrite(0, vol[7].bytes), overwrite(6 * 512 + 28, be16(4480))},
       {0, 6}},
      // A stream's first record a second late, over its second, its third
      // of an encoding no output takes: that one's header still puts its
      // start right after the second, which is the stream's.
      {"a stream's first record a second late, its third of an encoding no output takes",
       {overwrite(26, std::string(1, static_cast<char>(vol[0].bytes[26] ^ 1))),
        overwrite(2 * 512 + 52, std::string(1, '\0'))},
       {0, 2}},
      // A stream's first record a second late, its second and third
      // swapped: the third, come first, waits for the one between, which
      // lies over the first and which the third follows on from as
      // numbered; the first is the one that moved.
      {"a stream's first record a second late, its second and third swapped",
       {overwrite(5 * 512 + 26, std::string(1, static_cast<char>(vol[5].bytes[26] ^ 1))),
        overwrite(6 * 512, vol[7].bytes), overwrite(7 * 512, vol[6].bytes)},
       {5}},
      // A stream's record a second late, the next one's day garbled: its
      // frames go on from the last sample of the record before it, which
      // it lies a second apart from; its time is damaged.
      {"a stream's third record a second late, its fourth's day garbled",
       {overwrite(2 * 512 + 26, std::string(1, static_cast<char>(vol[2].bytes[26] + 1))),
        overwrite(3 * 512 + 23, "\xf2")},
       {2, 3}},
      // A stream's second record a second early, over its first, its third
      // come ahead of its first: the second, come last, goes on from the
      // first one's last sample, the third from its own, and the times of
      // the two leave room for exactly its samples between them.
      {"a stream's second record a second early, its third ahead of its first",
       {overwrite(6 * 512 + 26, std::string(1, static_cast<char>(vol[6].bytes[26] - 1))),
        overwrite(4 * 512, vol[7].bytes), overwrite(7 * 512, vol[4].bytes)},
       {6}},
      // A stream's third record a second early after its second was
      // destroyed: the fourth goes on from its last sample, yet begins a
      // second after its end, and the last follows on from the fourth: the
      // third moved.
      {"a stream's third record a second early, its second destroyed",
       {overwrite(12 * 512 + 26, std::string(1, static_cast<char>(vol[12].bytes[26] ^ 1))),
        overwrite(11 * 512 + 39, std::string(1, '\0'))},
       {11, 12}},
      // So, with the connection cut before the last: nothing tells which of
      // the third and the fourth moved, and neither is stored.
      {"a stream's third record a second early, its second destroyed, the connection cut before its last",
       {overwrite(12 * 512 + 26, std::string(1, static_cast<char>(vol[12].bytes[26] ^ 1))),
        overwrite(11 * 512 + 39, std::string(1, '\0'))},
       {11, 12, 13, 14},
       14 * 512 + 100},
      // A stream's first record a second late, its second, over it, going
      // on from its last sample, the connection cut in its third: nothing
      // tells which of the two moved, and neither is stored.
      {"a stream's first record a second late, the connection cut in its third",
       {overwrite(26, std::string(1, static_cast<char>(vol[0].bytes[26] ^ 1)))},
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14},
       2 * 512 + 100},
      // A stream's last record a second early, over the one before it,
      // which follows on from a record waiting behind a lost one: its
      // frames go on from that one's last sample, and it moved.
      {"a stream's second record replaced by another stream's, its last a second early",
       {overwrite(6 * 512, vol[13].bytes),
        overwrite(9 * 512 + 26, std::string(1, static_cast<char>(vol[9].bytes[26] ^ 1)))},
       {6, 9}},
      // A stream's first record, its second skipped for a count of 0 under
      // its frames, its third numbered 0: the fourth follows on from the
      // third, numbered as the first allows and not as the third does, so
      // the third's number, not the first record, is what is wrong.
      {"a stream's second record of count 0, its third numbered 0",
       {overwrite(6 * 512 + 30, be16(0)), overwrite(6 * 512 + 32, be16(40)), overwrite(7 * 512, "000000")},
       {6, 7}},
      // A stream's second record's header on its third's time and frames:
      // numbered as the second, it lies a whole record past where the first
      // ends, and the fourth follows on from it as numbered from the first.
      {"a stream's second record's header on its third's samples",
       {removal(512 + 16, 512)},
       {1, 2}},
      // A stream's last record early, its third ahead of its first, its
      // second unreadable: the first lies before the third as numbered,
      // and the fourth following on from the third says nothing against
      // it.
      {"a stream's last record early, its third ahead of its first, its second unreadable",
       {overwrite(3 * 512, vol[14].bytes), overwrite(9 * 512, vol[12].bytes), overwrite(12 * 512, vol[9].bytes),
        overwrite(11 * 512 + 39, std::string(1, '\0'))},
       {3, 11}},
      // A stream's third record early, in another's place, the records
      // before it lost where the framing broke, then the third again at its
      // place with a damaged rate: the same start and number at another
      // rate is no copy of the one held, and the next record shows which
      // of the two keeps the stream's rate.
      {"a stream's third record early, its first two cut, the third again at its place at a damaged rate",
       {overwrite(2 * 512, vol[7].bytes), overwrite(7 * 512 + 32, be16(40)),
        removal(5 * 512 + 302, 219)},
       {2, 5, 6}},
      // A stream's last record early, its first no record at all, its third
      // 6.5 s late by a time correction of its own: lying apart from its
      // second against their numbers, the third judges neither the second
      // nor the last, since its own correction may be what moved it.
      {"a stream's last record early, its first no record, its third late by a time correction of its own",
       {overwrite(5 * 512, vol[14].bytes), overwrite(10 * 512, std::string(8, '\xff')),
        overwrite(12 * 512 + 40, std::string("\0\0\xfd\xe8", 4))},
       {5, 10, 12}},
      // A stream's fourth record first, its second, then its third 6.5 s
      // late by a time correction of its own, over the fourth: without it
      // the third lies right between the two, and the fourth stays.
      {"a stream's first and fourth records swapped, its third late by a time correction of its own",
       {overwrite(0, vol[3].bytes), overwrite(3 * 512, vol[0].bytes),
        overwrite(2 * 512 + 40, std::string("\0\0\xfd\xe8", 4))},
       {2}},
      // A stream's second record sent twice, its third a second late, its
      // last of an encoding its frames are not: numbered right after the
      // second, the third has no record between to fill the gap before it,
      // whatever the copy may have taken the place of, and the fourth over
      // it stays. The copy pushes the volume's last record past the
      // announced size.
      {"a stream's second record sent twice, its third a second late, its last of another encoding",
       {[&vol] {
          Damage d;
          d.kind = Damage::Insert;
          d.at = 2 * 512;
          d.bytes = vol[1].bytes;
          return d;
        }(),
        overwrite(2 * 512 + 26, std::string(1, static_cast<char>(vol[2].bytes[26] + 1))),
        overwrite(4 * 512 + 52, std::string(1, '\x0a'))},
       {2, 4, 14}},
      // A stream's third record a second late, its fourth after its last:
      // numbered right after the second, the third lies apart from it, and
      // the last, which does not follow on from it, does not show it true.
      {"a stream's third record a second late, its fourth after its last",
       {overwrite(7 * 512 + 26, std::string(1, static_cast<char>(vol[7].bytes[26] + 1))),
        overwrite(8 * 512, vol[10].bytes), overwrite(10 * 512, vol[8].bytes)},
       {7}},
      // A stream's first record a second late, its second going on from its
      // last sample over its end, and its third replaced by another
      // stream's: the fourth follows on from neither, and nothing tells
      // which of the two moved.
      {"a stream's first record a second late, its third replaced by another stream's",
       {overwrite(10 * 512 + 26, std::string(1, static_cast<char>(vol[10].bytes[26] + 1))),
        overwrite(12 * 512, vol[7].bytes)},
       {10, 12}},
      // A stream's first record a second late, its second and fourth
      // swapped: the third waits behind the fourth for the second, which
      // goes on from the first one's last sample over its end, and which
      // the third follows on from: the first is the one that moved.
      {"a stream's first record a second late, its second and fourth swapped",
       {overwrite(10 * 512 + 26, std::string(1, static_cast<char>(vol[10].bytes[26] + 1))),
        overwrite(11 * 512, vol[13].bytes), overwrite(13 * 512, vol[11].bytes)},
       {10}},
      // A stream's first readable record a second early, the next going on
      // from its last sample a second past its end, the last damaged:
      // nothing tells which of the two moved.
      {"a stream's first two records cut, its third a second early, its last damaged",
       {removal(10 * 512 + 501, 230),
        overwrite(12 * 512 + 26, std::string(1, static_cast<char>(vol[12].bytes[26] - 1))),
        overwrite(14 * 512 + 200, std::string(40, '\x5a'))},
       {10, 11, 12, 14}},
      // A stream's record skipped as damage, the next one a second late,
      // then its last record: the late one lies past a gap, its frames
      // lead on from the skipped one, and the last one's frames lead on
      // from it while their times disagree. Nothing intact confirms the
      // late one: it is not stored, and the last one may go with it.
      {"a stream's record with no samples, the next one a second late",
       {overwrite(2 * 512 + 30, be16(0)),
        overwrite(3 * 512 + 26, std::string(1, static_cast<char>(vol[3].bytes[26] ^ 1)))},
       {2, 3}},
      {"a stream's record with its frames written over, the next one a second late",
       {overwrite(12 * 512 + 300, std::string(24, '\x5a')),
        overwrite(13 * 512 + 26, std::string(1, static_cast<char>(vol[13].bytes[26] ^ 1)))},
       {12, 13}},
      // A copy of a stream's fourth record ahead of its first, its second a
      // second early, over the first: the second goes on from the first
      // one's last sample and the third from its own, and the times of the
      // two leave room for exactly its samples between them. The copy come
      // first changes nothing of that: the first is kept.
      {"a copy of a stream's fourth record ahead of its first, its second a second early",
       {overwrite(4 * 512, vol[8].bytes), overwrite(6 * 512 + 26, std::string(1, static_cast<char>(vol[6].bytes[26] - 1)))},
       {4, 6}},
      // A stream's last record a second early, over its intact fourth,
      // whose last sample its frames lead on from, and its third in
      // another's place: the fourth lies past a gap, the two disagree and
      // nothing after them tells which moved, so neither is stored.
      {"a stream's last record a second early over the one before it, its third in another's place",
       {overwrite(7 * 512, vol[13].bytes),
        overwrite(9 * 512 + 26, std::string(1, static_cast<char>(vol[9].bytes[26] ^ 1)))},
       {7, 9}},
      // So where its first and fourth records are swapped and its third is
      // unreadable: the fourth, come first, waits past the gap.
      {"a stream's last record a second early over the one before it, its first and fourth swapped, its third "
       "unreadable",
       {overwrite(0, vol[3].bytes), overwrite(3 * 512, vol[0].bytes), overwrite(2 * 512 + 39, std::string(1, '\0')),
        overwrite(4 * 512 + 26, std::string(1, static_cast<char>(vol[4].bytes[26] ^ 1)))},
       {2, 4}},
      // A stream's last record a second early, come before its intact
      // fourth, which arrives in another stream's place: the fourth follows
      // on from the third in time and samples, and the last, lying over its
      // end while its frames go on from the fourth's last sample, moved.
      {"a stream's last record a second early, before its fourth come in another's place",
       {overwrite(8 * 512, vol[11].bytes), overwrite(11 * 512, vol[8].bytes),
        overwrite(9 * 512 + 26, std::string(1, static_cast<char>(vol[9].bytes[26] - 1)))},
       {9}},
      // A stream's second record's whole fixed header on its third's
      // blockette and frames: it follows on from the first in time and by
      // number, but its frames do not go on from the first's last sample,
      // and the fourth's frames go on from its own last sample while the
      // fourth lies a whole record past it. Its samples and its time
      // disagree: it is damage, and the fourth is kept.
      {"a stream's second record's fixed header on its third's frames",
       {removal(11 * 512 + 47, 512)},
       {11, 12}},
      // A stream's last record counting one sample more than it holds, a
      // stretch of one byte over its frames that happens to add just that
      // one difference: its last sample is not its constant, and nothing
      // after it shows its count, yet the stretch proves its frames damaged.
      {"a stream's last record with a count one more, a stretch of one byte over its frames",
       {overwrite(14 * 512 + 30, be16(static_cast<uint16_t>(vol[14].samples.size() + 1))),
        overwrite(14 * 512 + 241, std::string(44, '\x65'))},
       {14}},
      // A stream's record replaced by another stream's, its last a minute
      // late and damaged in its frames, which go on from the last sample of
      // the one before it: that one lies past the lost record where its
      // number puts it, the last one farther than the records numbered
      // between can fill, and it is the one that moved.
      {"a stream's record replaced by another stream's, its last a minute late and damaged in its frames",
       {overwrite(7 * 512, vol[4].bytes), overwrite(9 * 512 + 25, std::string(1, static_cast<char>(vol[9].bytes[25] + 1))),
        overwrite(9 * 512 + 358, "\x5a")},
       {7, 9}},
      // A stream's first record a minute late, the connection cut in its
      // third: the second lies before it, numbered after it, its frames
      // going on from its last sample. Nothing tells which of the two
      // moved, and the first is not stored at a time the second belies.
      {"a stream's first record a minute late, the connection cut in its third",
       {overwrite(5 * 512 + 25, std::string(1, static_cast<char>(vol[5].bytes[25] + 1)))},
       {5, 7, 8, 9, 10, 11, 12, 13, 14},
       7 * 512 + 197},
  };
  for (const Case& c : cases) {
    for (const int writeTo : {1, 2}) {
      Draw d;
      d.damages = c.damages;
      d.cut = c.cut;
      d.hit.assign(vol.size(), false);
      for (const size_t k : c.hit)
        d.hit[k] = true;
      d.touched = d.hit;
      const std::string bad = checkRun(vol, d, writeTo);
      EXPECT_EQ(bad, "") << c.name << (writeTo == 2 ? ", Mini-SEED" : ", CSS");
    }
  }
}

// Random damage, none to three kinds per run, anywhere in the volume.
TEST(RandomDamage, ArcLink)
{
  ASSERT_FALSE(seeds::malformed()) << "KORBLIN_SEEDS is not FIRST:COUNT";
  setupKrsets();
  krsets.aluser = QStringLiteral("guest");
  const std::vector<VolumeRecord> vol = volumeRecords(1500);
  ASSERT_GE(vol.size(), 12u);
  for (const uint32_t seed : seeds::chosen(500, {301759, 310444, 5000008, 5000242, 5000323, 5000329, 5000620, 5001418,
                                                  5001469, 6000237, 6000419, 6001029, 6001434, 7001350, 8000811,
                                                  8000931, 1308410228, 1308411152, 1308411201,
                                                  1308411595, 1308412262,
                                                  1501918466, 1501920655, 1501921301, 1501922713,
                                                  1501922570,
                                                  1501918950, 1501920059, 1501922194, 1501922306, 1501920709,
                                                  1501922047, 1501919101, 1308412071, 1308412042, 1308412535,
                                                  1308410775,
                                                  1501919324,
                                                  1308411636, 1308412564,
                                                  1541896037, 1541897320,
                                                  1644840073,
                                                  1687454792,
                                                  1687452934,
                                                  1913480251,
                                                  1913488533,
                                                  1913483680,
                                                  1913486438,
                                                  1687456573,
                                                  1884975321,
                                                  1758631440,
                                                  1899146481,
                                                  1758630521,
                                                  1914938840, 1758629638,
                                                  1955257142, 1955258836, 1914940889,
                                                  1758629316,
                                                  2234171776,
                                                  2126237964, 2093902362, 2126239172, 2092408120,
                                                  2204699307,
                                                  1944045263,
                                                  2193901513, 2206718645,
                                                  2224069097,
                                                  2267872616,
                                                  2224065964,
                                                  2253003293,
                                                  2349036980,
                                                  2556119258, 2460018299, 2500068363, 2500070472,
                                                  2537553705,
                                                  2585728000,
                                                  2341942515, 2500062747, 2092406958, 2366886961, 2040050560,
                                                  1687456715, 2234172621, 1914941269, 2341943726, 2025069538,
                                                  2556115951, 2434017694, 2434019443, 1955255611,
                                                  2596088316, 2583968157,
                                                  2555422641,
                                                  2585946756,
                                                  2585944742,
                                                  2617044406,
                                                  2629617266,
                                                  2644539875,
                                                  2743404577,
                                                  2583963423,
                                                  2366891304,
                                                  2583965786, 2598854532,
                                                  2341944075,
                                                  2622760441, 2579240193,
                                                  2862872421,
                                                  2862875661,
                                                  2851002058,
                                                  2896331927,
                                                  2855352894,
                                                  2817874486, 2885732713, 2926775663, 2964773092, 2996107971})) {
    const Draw draw = drawDamage(seed, vol);
    const int writeTo = seed % 2 ? 1 : 2;
    const std::string bad = checkRun(vol, draw, writeTo);
    if (!bad.empty())
      ADD_FAILURE() << "seed " << seed << ": " << (writeTo == 2 ? "Mini-SEED" : "CSS") << draw.text << "\n" << bad;
  }
}
