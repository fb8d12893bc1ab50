// The ArcLink thread behind a proxy that damages the volume it downloads:
// a randomized run over a fixed list of seeds. What was stored is compared
// record by record and sample by sample with what was served, and the gap
// count with the holes the damage left.
#include "retrieval/gdt_arc.h"
#include "test_gdt_seed_fixture.h"
#include "output/wfdiscwriter.h"

#include "peers/arclink_server.h"
#include "peers/damaging_proxy.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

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
// index was written; for Mini-SEED output the records as written.
struct Kept {
  std::vector<std::map<long, int32_t>> value = std::vector<std::map<long, int32_t>>(kStreamCount);
  std::vector<std::map<long, int>> writes = std::vector<std::map<long, int>>(kStreamCount);
  std::vector<std::string> records;
  void add(int s, long first, const std::vector<int32_t>& v)
  {
    for (size_t k = 0; k < v.size(); ++k) {
      value[static_cast<size_t>(s)][first + static_cast<long>(k)] = v[k];
      ++writes[static_cast<size_t>(s)][first + static_cast<long>(k)];
    }
  }
};

// The stream whose station and channel a text names ("STA.CHAN." in a
// data-file name), or -1.
int streamOf(const QString& text)
{
  for (int s = 0; s < kStreamCount; ++s)
    if (text.contains(QStringLiteral("%1.%2.").arg(QLatin1String(kArcStreams[s].sta), QLatin1String(kArcStreams[s].chan))))
      return s;
  return -1;
}

Kept readKept(const QString& at, int writeTo)
{
  Kept k;
  if (writeTo == 2) {
    for (const QString& name : QDir(at).entryList({"*.mseed"}, QDir::Files)) {
      const QByteArray file = readAll(at + name);
      for (int off = 0; off + 512 <= file.size(); off += 512) {
        std::string rec(file.constData() + off, 512);
        k.records.push_back(rec);
        MSRecord* m = nullptr;
        if (msr_parse(&rec[0], 512, &m, 512, 1, 0) != MS_NOERROR) {
          ADD_FAILURE() << "a stored record that libmseed cannot read, in " << name.toStdString();
          continue;
        }
        const int s = streamOf(QStringLiteral("%1.%2.").arg(QLatin1String(m->station), QLatin1String(m->channel)));
        if (s >= 0 && m->sampletype == 'i') {
          const auto* d = static_cast<const int32_t*>(m->datasamples);
          k.add(s, std::lround((MS_HPTIME2EPOCH(static_cast<double>(m->starttime)) - kT0) * 20.0),
                std::vector<int32_t>(d, d + m->numsamples));
        }
        msr_free(&m);
      }
    }
    return k;
  }
  for (const QStringList& row : wfdiscRows(at + "job.wfdisc")) {
    const int s = streamOf(row[kDfile]);
    EXPECT_GE(s, 0) << row.join(' ').toStdString();
    if (s >= 0)
      k.add(s, std::lround((row[kTime].toDouble() - kT0) * 20.0),
            i4(readAll(at + row[kDfile]), row[kFoff].toInt(), row[kNsamp].toInt()));
  }
  return k;
}

// The records a damage reaches: any byte of theirs changed, the record
// after bytes taken out (its beginning is pulled into the damaged one), and
// those that bytes put in push past the volume's announced size, which the
// thread does not read beyond.
std::vector<bool> reached(const std::vector<VolumeRecord>& vol, const std::vector<Damage>& damages)
{
  const size_t n = vol.size();
  std::vector<bool> hit(n, false);
  std::vector<long> shift(n, 0);
  for (const Damage& d : damages) {
    const size_t len = d.kind == Damage::Insert ? 1 : d.kind == Damage::Overwrite ? d.bytes.size() : d.len;
    for (size_t k = 0; k < n; ++k) {
      const size_t b = k * 512, e = b + 512;
      if (d.at < e && d.at + len > b) {
        hit[k] = true;
        if (d.kind == Damage::Remove && k + 1 < n)
          hit[k + 1] = true;
      }
      if (d.kind == Damage::Insert && d.at < e)
        shift[k] += static_cast<long>(d.bytes.size());
      if (d.kind == Damage::Remove && d.at < e)
        shift[k] -= static_cast<long>(std::min(d.len, e - d.at));
    }
  }
  for (size_t k = 0; k < n; ++k)
    if (static_cast<long>((k + 1) * 512) + shift[k] > static_cast<long>(n * 512))
      hit[k] = true;
  return hit;
}

// The gap count of a "Done (" line: 0 for "no", -1 for another line.
long gapsClaimed(const QString& text)
{
  if (doneWith(text, "no"))
    return 0;
  return text.startsWith("Done (") ? text.mid(6).section(' ', 0, 0).toLong() : -1;
}

void checkRun(const std::vector<VolumeRecord>& vol, const std::vector<Damage>& damages, int writeTo,
              const std::string& what)
{
  SCOPED_TRACE(what);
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
  script.push_back({"DOWNLOAD 42", size + "\r\n" + data + "END\r\n"});
  script.push_back({"PURGE 42", "OK\r\n"});
  ArclinkServer server(script);
  const int serverPort = QString::fromStdString(server.address()).section(':', -1).toInt();
  DamagingProxy proxy(serverPort, damages, 1, data.substr(0, 20));
  CNRTSINFO info;
  std::vector<Chan> chans;
  for (const Stream& s : kArcStreams)
    chans.push_back({s.net, s.sta, s.chan, s.loc});
  fillInventory(info, chans);
  QTemporaryDir dir;
  const QString at = dir.path() + '/';
  ArcJob job(params(&info, proxy.port(), at, 3, writeTo));
  job.run();
  const QString last = job.last().text;
  const Kept kept = readKept(at, writeTo);

  const std::vector<bool> hit = reached(vol, damages);
  std::vector<std::map<long, int32_t>> served(kStreamCount);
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
  std::vector<std::set<long>> mayDiffer(kStreamCount);
  std::set<std::string> mayDifferHeaders;
  for (size_t k = 0; k < vol.size(); ++k) {
    const VolumeRecord& r = vol[k];
    const bool differ = hit[k] && named[static_cast<size_t>(r.stream)];
    if (differ)
      mayDifferHeaders.insert(r.bytes.substr(0, 36));
    for (size_t i = 0; i < r.samples.size(); ++i) {
      served[static_cast<size_t>(r.stream)][r.first + static_cast<long>(i)] = r.samples[i];
      if (differ)
        mayDiffer[static_cast<size_t>(r.stream)].insert(r.first + static_cast<long>(i));
    }
  }
  for (int s = 0; s < kStreamCount; ++s) {
    for (const auto& w : kept.writes[static_cast<size_t>(s)])
      EXPECT_EQ(w.second, 1) << "stream " << s << ": sample " << w.first << " stored " << w.second << " times";
    for (const auto& v : kept.value[static_cast<size_t>(s)]) {
      const auto it = served[static_cast<size_t>(s)].find(v.first);
      if (it == served[static_cast<size_t>(s)].end())
        ADD_FAILURE() << "stream " << s << ": sample " << v.first << " was never served";
      else if (!mayDiffer[static_cast<size_t>(s)].count(v.first))
        EXPECT_EQ(v.second, it->second) << "stream " << s << ": sample " << v.first;
    }
  }
  // A record stored byte for byte is one served; only its activity, clock
  // and quality flags, which nothing checks, may differ.
  std::set<std::string> sent;
  auto flagless = [](std::string r) { return r.replace(36, 3, 3, '\0'); };
  for (const VolumeRecord& r : vol)
    sent.insert(flagless(r.bytes));
  for (const std::string& r : kept.records)
    EXPECT_TRUE(sent.count(flagless(r)) || mayDifferHeaders.count(r.substr(0, 36)))
        << "a stored record that was never served: " << r.substr(0, 20);
  const std::set<std::string> keptRecords(kept.records.begin(), kept.records.end());

  long holes = 0;
  std::vector<bool> inHole(kStreamCount, false);
  for (size_t k = 0; k < vol.size(); ++k) {
    const VolumeRecord& r = vol[k];
    const auto& mine = kept.value[static_cast<size_t>(r.stream)];
    bool whole = writeTo != 2 || keptRecords.count(r.bytes) > 0;
    for (size_t i = 0; i < r.samples.size() && whole; ++i) {
      const auto v = mine.find(r.first + static_cast<long>(i));
      whole = v != mine.end() && v->second == r.samples[i];
    }
    if (!hit[k]) {
      EXPECT_TRUE(whole) << "record " << k << " (stream " << r.stream << ") untouched but not stored as served";
    }
    if (!whole && !inHole[static_cast<size_t>(r.stream)])
      ++holes;
    inHole[static_cast<size_t>(r.stream)] = !whole;
  }
  // The final line claims no fewer gaps than the holes; a volume whose
  // length the damage changed may end with the line that says so instead,
  // the streams' gaps (the results table) counted all the same.
  long gaps = gapsClaimed(last);
  bool resized = false;
  for (const Damage& d : damages)
    resized = resized || d.kind == Damage::Insert || d.kind == Damage::Remove;
  if (gaps < 0 && resized && last.startsWith("The downloaded data differ in size")) {
    gaps = 0;
    for (const QWfdiscWriter* w : job.writers)
      gaps += w->getgaps();
  }
  EXPECT_GE(gaps, 0) << "final line: " << last.toStdString();
  if (gaps >= 0) {
    EXPECT_GE(gaps, holes) << "final line: " << last.toStdString();
  }
}

}  // namespace

// Random damage, 0 to 3 per run, anywhere in the volume but its last two
// records, so that the end marker still ends the download at once.
TEST(GdtArcDamage, RandomDamageStoresOnlyWhatWasServedAndCountsTheRest)
{
  setupKrsets();
  krsets.aluser = QStringLiteral("guest");
  const std::vector<VolumeRecord> vol = volumeRecords(1500);
  ASSERT_GE(vol.size(), 12u);
  const size_t span = (vol.size() - 2) * 512;
  // A station code; a header field: time, count, rate, time correction,
  // offsets.
  const std::vector<peers::HeaderField> fields{{8, 8, 1, 5}, {20, 47, 1, 4}};
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    const std::vector<Damage> damages = peers::randomDamages(seed, span, 512, vol.size() - 2, fields);
    const int writeTo = seed % 2 ? 1 : 2;
    checkRun(vol, damages, writeTo,
             "seed " + std::to_string(seed) + (writeTo == 2 ? ", Mini-SEED" : ", CSS") +
                 peers::describeDamages(damages));
    if (HasFailure())
      return;
  }
}
