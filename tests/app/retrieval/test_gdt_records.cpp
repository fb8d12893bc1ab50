// What the SeedLink thread makes of records beside plain Steim ones: float
// records, records without samples, records with a wrong last-sample
// constant, and records that cannot be stored, compared sample by sample
// with what the scripted server sent (CSS by plain decoding, Mini-SEED with
// libmseed's reader).
#include "retrieval/gdt_seed.h"
#include "test_gdt_records_fixture.h"
#include "output/wfdiscwriter.h"

#include "peers/seedlink_server.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>

#include <unistd.h>

using namespace sljob;
using namespace recfix;
using peers::SeedLinkServer;
using peers::SeedLinkSession;

namespace {

using SeedJob = Job<GDT_seed>;

const Stream kZ{"GE", "APE", "00", "BHZ", 20.0};
const char* const kZfile = "GE_APE.BHZ.00.20110704000000.w";
const char* const kZmseed = "job_GE_APE.BHZ.00.20110704000000.mseed";

std::string stream(const std::vector<std::string>& recs, bool end = true)
{
  std::string s;
  unsigned seq = 1;
  for (const std::string& r : recs)
    s += peers::slDataPacket(seq++, r);
  return end ? s + "END" : s;
}

class GdtRecords : public ::testing::Test
{
protected:
  void SetUp() override
  {
    setupKrsets();
    fillInventory(info, {{"GE", "APE", "BHZ", "00"}});
  }
  void TearDown() override { krsets.wfdfmt = 0; }

  // Runs a job over the records into a fresh folder (kept in out).
  std::unique_ptr<SeedJob> run(const std::vector<std::string>& recs, int writeTo)
  {
    out.reset(new QTemporaryDir);
    EXPECT_TRUE(out->isValid());
    SeedLinkSession ses;
    ses.data = {stream(recs)};
    SeedLinkServer server({ses});
    std::unique_ptr<SeedJob> job(new SeedJob(params(&info, server.port(), out->path(), 2, writeTo)));
    job->run();
    return job;
  }
  // recs served without END by a server that then stays silent longer
  // than the client waits, for the window up to timeend; ms: how long the
  // job took.
  std::unique_ptr<SeedJob> runSilent(const std::vector<std::string>& recs, int writeTo, double timeend, qint64& ms)
  {
    out.reset(new QTemporaryDir);
    EXPECT_TRUE(out->isValid());
    SeedLinkSession ses;
    ses.data = {stream(recs, false)};
    ses.holdMs = 30000;
    SeedLinkServer server({ses});
    GDT_params p = params(&info, server.port(), out->path(), 2, writeTo);
    p.timeend = timeend;
    std::unique_ptr<SeedJob> job(new SeedJob(p));
    QElapsedTimer clock;
    clock.start();
    job->run();
    ms = clock.elapsed();
    return job;
  }
  QString file(const char* name) const { return out->path() + '/' + name; }

  CNRTSINFO info;
  std::unique_ptr<QTemporaryDir> out;
};

// "2011:185-hh:mm:ss.sss" of a time on the day of kT0, as the notices
// write it.
QString onDay(double t)
{
  const double s = t - kT0;
  const int h = static_cast<int>(s / 3600), m = static_cast<int>(s / 60) % 60;
  return QString::asprintf("2011:185-%02d:%02d:%06.3f", h, m, s - h * 3600 - m * 60);
}

// Wfdisc rows as (time, nsamp).
std::vector<std::pair<double, int>> segments(const QString& wfdisc)
{
  std::vector<std::pair<double, int>> v;
  for (const QStringList& r : wfdiscRows(wfdisc))
    v.emplace_back(r[kTime].toDouble(), r[kNsamp].toInt());
  return v;
}

}  // namespace

// FLOAT32 and FLOAT64 records into CSS files of the chosen sample type and
// into Mini-SEED: one row with every sample, float types exact, integer
// types truncated; Mini-SEED byte for byte.
TEST_F(GdtRecords, FloatRecordsAreStoredInEveryOutput)
{
  const std::vector<float> f = wave<float>(500, 3.0e4f);
  const std::vector<double> d = wave<double>(300, 1.0e7);
  const auto fr = floatRecords(kZ, kT0 + 60, f);
  const auto dr = floatRecords(kZ, kT0 + 60, d);
  ASSERT_GE(fr.size(), 2u);
  ASSERT_GE(dr.size(), 2u);
  std::vector<double> fAsDouble(f.begin(), f.end()), dTrunc;
  std::vector<float> dAsFloat(d.begin(), d.end());
  std::vector<int32_t> fTrunc;
  for (float v : f)
    fTrunc.push_back(static_cast<int32_t>(v));
  struct Case {
    const char* name;
    const std::vector<std::string>* recs;
    int wfdfmt;  // 3 f4, 2 f8, 0 i4
    size_t n;
  } cases[] = {
      {"FLOAT32 as f4", &fr, 3, f.size()}, {"FLOAT32 as f8", &fr, 2, f.size()}, {"FLOAT32 as i4", &fr, 0, f.size()},
      {"FLOAT64 as f8", &dr, 2, d.size()}, {"FLOAT64 as f4", &dr, 3, d.size()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    krsets.wfdfmt = c.wfdfmt;
    const auto job = run(*c.recs, 1);
    EXPECT_TRUE(doneWith(job->last().text, "no")) << job->last().text.toStdString();
    EXPECT_EQ(job->countStarting(QStringLiteral("Unreadable")), 0);
    // Values an integer type cannot hold are changed: once said per stream.
    EXPECT_EQ(job->countStarting(QStringLiteral("Float samples the integer output type cannot hold changed"), 3),
              c.wfdfmt == 0 ? 1 : 0);
    const auto rows = wfdiscRows(file("job.wfdisc"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][kNsamp].toInt(), static_cast<int>(c.n));
    const QByteArray data = readAll(file(kZfile));
    const bool isF = c.recs == &fr;
    if (c.wfdfmt == 3)
      EXPECT_TRUE(sameBits(leValues<float>(data), isF ? f : dAsFloat));
    else if (c.wfdfmt == 2)
      EXPECT_TRUE(sameBits(leValues<double>(data), isF ? fAsDouble : d));
    else
      EXPECT_EQ(i4(data), fTrunc);
  }
  krsets.wfdfmt = 0;
  for (const auto* recs : {&fr, &dr}) {
    const auto job = run(*recs, 2);
    EXPECT_TRUE(doneWith(job->last().text, "no")) << job->last().text.toStdString();
    const std::string stored = readAll(file(kZmseed)).toStdString();
    EXPECT_EQ(stored, joined(*recs));
    if (recs == &fr)
      EXPECT_TRUE(sameBits(mseedValues<float>(stored), f));
    else
      EXPECT_TRUE(sameBits(mseedValues<double>(stored), d));
  }
}

// Records without samples, dated where the next sample lies and inside the
// record before them, first and last in the stream: nothing is missing, so
// no gap and one row; Mini-SEED keeps every record as served.
TEST_F(GdtRecords, RecordsWithoutSamplesAreNoGap)
{
  const std::vector<int32_t> z = ramp(1500, 4);
  const auto zr = records(kZ, kT0 + 60, z);
  ASSERT_GE(zr.size(), 3u);
  const int n0 = static_cast<int>(be16(zr[0], 30));
  const double next = kT0 + 60 + n0 * 0.05;  // the start of zr[1]
  std::vector<std::string> sent = {
      emptyAt(zr[0], kT0 + 60, "000901"),     // before the first, at its time
      zr[0],
      emptyAt(zr[0], next, "000902"),         // where the next sample lies
      zr[1],
      emptyAt(zr[0], next + 1.05, "000903"),  // inside the record before it
  };
  sent.insert(sent.end(), zr.begin() + 2, zr.end());
  sent.push_back(emptyAt(zr[0], kT0 + 3000, "000904"));  // after the last, far later
  for (int writeTo : {1, 2}) {
    SCOPED_TRACE(writeTo == 1 ? "CSS" : "Mini-SEED");
    const auto job = run(sent, writeTo);
    EXPECT_TRUE(doneWith(job->last().text, "no")) << job->last().text.toStdString();
    EXPECT_EQ(job->countStarting(QStringLiteral("Unreadable")), 0);
    ASSERT_EQ(job->writers.size(), 1);
    EXPECT_EQ(job->writers[0]->getgaps(), 0);
    EXPECT_NEAR(job->writers[0]->wfd.time, kT0 + 60, 1e-6);
    EXPECT_NEAR(job->writers[0]->wfd.endtime, kT0 + 60 + (z.size() - 1) * 0.05, 1e-6);
    if (writeTo == 1) {
      EXPECT_EQ(segments(file("job.wfdisc")), (std::vector<std::pair<double, int>>{{kT0 + 60, 1500}}));
      EXPECT_EQ(i4(readAll(file(kZfile))), z);
    } else {
      const std::string stored = readAll(file(kZmseed)).toStdString();
      EXPECT_EQ(stored, joined(sent));
      EXPECT_EQ(decoded(stored), z);
    }
  }
}

// Frames that decode to the header's count but end on another value than
// the reverse integration constant: stored in every output, named once
// for the stream.
TEST_F(GdtRecords, WrongLastSampleConstantIsStoredAndNamedOnce)
{
  const std::vector<int32_t> z = ramp(1500, -20);
  auto zr = records(kZ, kT0 + 60, z);
  ASSERT_GE(zr.size(), 3u);
  zr[0] = wrongXn(zr[0]);
  zr[2] = wrongXn(zr[2]);
  const QString notice = QStringLiteral(
      "Records whose last sample differs from their reverse integration constant stored as received: GE_APE_00_BHZ");
  for (int writeTo : {1, 2}) {
    SCOPED_TRACE(writeTo == 1 ? "CSS" : "Mini-SEED");
    const auto job = run(zr, writeTo);
    EXPECT_TRUE(doneWith(job->last().text, "no")) << job->last().text.toStdString();
    EXPECT_EQ(job->count(notice, 3), 1);
    if (writeTo == 1) {
      EXPECT_EQ(segments(file("job.wfdisc")), (std::vector<std::pair<double, int>>{{kT0 + 60, 1500}}));
      EXPECT_EQ(i4(readAll(file(kZfile))), z);
    } else {
      EXPECT_EQ(readAll(file(kZmseed)).toStdString(), joined(zr));
    }
  }
}

// Records that are not stored as served: each damaged one named with its
// stream and time, an encoding no decoder knows named once for the
// stream; the hole is a gap in the final line.
TEST_F(GdtRecords, RecordsThatCannotBeStoredAreNamedAndCountedAsAGap)
{
  const std::vector<int32_t> z = ramp(2000, 9);
  const auto zr = records(kZ, kT0 + 60, z);
  ASSERT_GE(zr.size(), 4u);
  const int n0 = static_cast<int>(be16(zr[0], 30));
  std::string shortOf = zr[1];
  putBe16(shortOf, 30, be16(zr[1], 30) + 200);  // more samples than its frames hold
  std::string steim3a = zr[1], steim3b = zr[2];
  steim3a[48 + 4] = 19;
  steim3b[48 + 4] = 19;
  struct Case {
    const char* name;
    std::vector<std::string> recs;
    QString notice;             // given exactly once where the records are skipped
    std::vector<int32_t> css;   // the samples of the CSS data file
    std::string mseed;          // the Mini-SEED file
    bool mseedAsServed;         // Mini-SEED output stores every record
  } cases[] = {
      {"fewer samples than announced",
       {zr[0], shortOf, zr[2], zr[3]},
       QStringLiteral("Unreadable record skipped: GE_APE_00_BHZ ") + onDay(kT0 + 60 + n0 * 0.05),
       decoded(zr[0] + zr[2] + zr[3]),
       zr[0] + zr[2] + zr[3],
       false},
      {"STEIM 3",
       {zr[0], steim3a, steim3b, zr[3]},
       QStringLiteral("Records of an encoding this output cannot take skipped: GE_APE_00_BHZ, "
                      "STEIM 3 Compression (val:19)"),
       decoded(zr[0] + zr[3]),
       zr[0] + zr[3],
       false},
  };
  for (const Case& c : cases) {
    for (int writeTo : {1, 2}) {
      SCOPED_TRACE(std::string(c.name) + (writeTo == 1 ? ", CSS" : ", Mini-SEED"));
      const auto job = run(c.recs, writeTo);
      const bool whole = writeTo == 2 && c.mseedAsServed;
      EXPECT_TRUE(doneWith(job->last().text, whole ? "no" : "1")) << job->last().text.toStdString();
      EXPECT_EQ(job->count(c.notice, 3), whole ? 0 : 1) << c.notice.toStdString();
      if (writeTo == 1)
        EXPECT_EQ(i4(readAll(file(kZfile))), c.css);
      else
        EXPECT_EQ(readAll(file(kZmseed)).toStdString(), c.mseed);
    }
  }
}

namespace {

// What the thread's libraries write to standard error while fn runs.
QStringList stderrOf(const std::function<void()>& fn)
{
  QTemporaryFile file;
  if (!file.open())
    return {QStringLiteral("no capture file")};
  fflush(stderr);
  const int saved = dup(STDERR_FILENO);
  dup2(file.handle(), STDERR_FILENO);
  fn();
  fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  QFile f(file.fileName());
  if (!f.open(QIODevice::ReadOnly))
    return {QStringLiteral("capture file unreadable")};
  return QString::fromLocal8Bit(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

}  // namespace

// Twenty records of each of two streams, each stream's records of an
// encoding no decoder knows and with a wrong last-sample constant: the
// library says each once for each stream, as the thread's notices do,
// not once per record (nor twice for the last one, held for the framing).
TEST_F(GdtRecords, LibraryLinesComeOncePerStreamAndCause)
{
  const Stream kN{"GE", "APE", "00", "BHN", 20.0};
  fillInventory(info, {{"GE", "APE", "BHN", "00"}});
  std::vector<std::string> recs;
  for (const Stream& s : {kZ, kN}) {
    const auto r = records(s, kT0 + 60, ramp(6000, 3));
    ASSERT_GE(r.size(), 20u);
    for (size_t i = 0; i < 20; ++i) {
      std::string one = r[i];
      if (i % 2 == 0)
        one[48 + 4] = 19;  // STEIM 3
      else
        one = wrongXn(one);
      recs.push_back(one);
    }
  }
  std::unique_ptr<SeedJob> job;
  const QStringList err = stderrOf([&] { job = run(recs, 1); });
  for (const char* chan : {"BHZ", "BHN"}) {
    for (const char* cause : {"Unable to unpack format 19", "Data integrity check for Steim2 failed"}) {
      SCOPED_TRACE(std::string(chan) + ": " + cause);
      int n = 0;
      for (const QString& l : err)
        n += l.contains(QLatin1String(cause)) && l.contains(QLatin1String(chan));
      EXPECT_EQ(n, 1) << err.join('\n').toStdString();
    }
  }
  EXPECT_EQ(job->countStarting(QStringLiteral("Records of an encoding this output cannot take skipped"), 3), 2);
}

namespace {

// A copy of a record whose frames after its data hold what an earlier
// record left there, as a packer that re-uses its buffer leaves them: the
// frames that decode to the header's count are the same.
std::string staleTail(std::string r, const std::string& before)
{
  const size_t data = be16(r, 44);
  size_t end = r.size();
  while (end > data && r[end - 1] == '\0')
    --end;
  end = data + (end - data + 63) / 64 * 64;  // the last frame used, whole
  r.replace(end, r.size() - end, before, end, r.size() - end);
  return r;
}

}  // namespace

// A clean window into Mini-SEED from a server that sends its data and then
// stays silent, each stream's last record short, its unused frames not
// zero: each last record is proven by its frames, as every other record
// is, so the job ends with its last packet. Nothing else would end it
// before the quiet spell after which the client gives up.
TEST_F(GdtRecords, CleanWindowIntoMiniSeedEndsWithItsLastPacket)
{
  const Stream kN{"GE", "APE", "00", "BHN", 20.0};
  fillInventory(info, {{"GE", "APE", "BHN", "00"}});
  const int n = 3000;
  std::vector<std::string> zr = records(kZ, kT0, ramp(n, 3)), nr = records(kN, kT0, ramp(n, -9));
  ASSERT_GE(zr.size(), 3u);
  ASSERT_GE(nr.size(), 3u);
  zr.back() = staleTail(zr.back(), zr[zr.size() - 2]);
  nr.back() = staleTail(nr.back(), nr[nr.size() - 2]);
  ASSERT_NE(zr.back(), records(kZ, kT0, ramp(n, 3)).back());
  std::vector<std::string> both;
  for (size_t i = 0; i < std::max(zr.size(), nr.size()); ++i) {
    if (i < zr.size())
      both.push_back(zr[i]);
    if (i < nr.size())
      both.push_back(nr[i]);
  }
  qint64 ms = 0;
  const auto job = runSilent(both, 2, kT0 + n * 0.05, ms);
  EXPECT_LT(ms, 1000 * job->quietSeconds / 2);
  EXPECT_TRUE(doneWith(job->last().text, "no")) << job->last().text.toStdString();
  EXPECT_EQ(readAll(file(kZmseed)).toStdString(), joined(zr));
  EXPECT_EQ(readAll(file("job_GE_APE.BHN.00.20110704000000.mseed")).toStdString(), joined(nr));
}

// A record whose sample count was raised so far that it would reach past
// the window's end, before its stream's intact last record, the other
// stream complete before it, and a server that sends no END: the count its
// frames contradict does not stand for the stream's end, so the last
// record is still read, and the job then ends with it.
TEST_F(GdtRecords, CountRaisedPastTheWindowsEndDoesNotEndTheStream)
{
  const Stream kN{"GE", "APE", "00", "BHN", 20.0};
  fillInventory(info, {{"GE", "APE", "BHN", "00"}});
  const int n = 3000;
  const std::vector<std::string> zr = records(kZ, kT0, ramp(n, 3)), nr = records(kN, kT0, ramp(n, -9));
  ASSERT_GE(zr.size(), 3u);
  std::vector<std::string> sent = nr;
  sent.insert(sent.end(), zr.begin(), zr.end() - 2);
  std::string raised = zr[zr.size() - 2];
  putBe16(raised, 30, 3000);  // 150 s at 20 Hz
  sent.push_back(raised);
  sent.push_back(zr.back());
  for (int writeTo : {1, 2}) {
    SCOPED_TRACE(writeTo == 1 ? "CSS" : "Mini-SEED");
    qint64 ms = 0;
    const auto job = runSilent(sent, writeTo, kT0 + n * 0.05, ms);
    // Nothing but every stream's data at the window's end ends the job
    // before the quiet spell after which the client gives up.
    EXPECT_LT(ms, 1000 * job->quietSeconds / 2);
    EXPECT_TRUE(doneWith(job->last().text, "1")) << job->last().text.toStdString();
    if (writeTo == 1) {
      const std::vector<int32_t> z = i4(readAll(file(kZfile)));
      const std::vector<int32_t> tail = decoded(zr.back());
      ASSERT_GE(z.size(), tail.size());
      EXPECT_EQ(std::vector<int32_t>(z.end() - static_cast<long>(tail.size()), z.end()), tail);
    } else {
      const std::string stored = readAll(file(kZmseed)).toStdString();
      ASSERT_GE(stored.size(), 512u);
      EXPECT_EQ(stored.substr(stored.size() - 512), zr.back());
    }
  }
}

// A copy of a stream's second record's packet in place of its first, in a
// window that begins before the data: the second comes again in its own
// place, intact or damaged. One of the two places held the lost first
// record, so the final line counts its hole, and every other record is
// stored once.
TEST_F(GdtRecords, PacketSplicedInPlaceOfAFirstOneLeavesItsHole)
{
  const Stream kN{"GE", "APE", "00", "BHN", 20.0};
  fillInventory(info, {{"GE", "APE", "BHN", "00"}});
  const std::vector<std::string> zr = records(kZ, kT0 + 60, ramp(1200, 3)),
                                 nr = records(kN, kT0 + 60, ramp(1200, -9));
  ASSERT_GE(zr.size(), 3u);
  ASSERT_EQ(nr.size(), zr.size());
  std::string garbled = zr[1];
  garbled.replace(192, 64, 64, '\xff');  // a frame of impossible Steim-2 codes
  for (const bool intact : {true, false}) {
    // Z0 N0 Z1 N1 ..., numbered from 1, Z0's packet replaced by Z1's.
    std::string data;
    for (size_t i = 0; i < zr.size(); ++i) {
      const unsigned seq = static_cast<unsigned>(2 * i + 1);
      data += i == 0 ? peers::slDataPacket(seq + 2, zr[1])
                     : peers::slDataPacket(seq, i == 1 && !intact ? garbled : zr[i]);
      data += peers::slDataPacket(seq + 1, nr[i]);
    }
    for (int writeTo : {1, 2}) {
      SCOPED_TRACE(std::string(intact ? "intact" : "damaged") + (writeTo == 1 ? ", CSS" : ", Mini-SEED"));
      out.reset(new QTemporaryDir);
      SeedLinkSession ses;
      ses.data = {data + "END"};
      SeedLinkServer server({ses});
      SeedJob job(params(&info, server.port(), out->path(), 2, writeTo));
      job.run();
      EXPECT_TRUE(doneWith(job.last().text, "1")) << job.last().text.toStdString();
      if (writeTo == 2) {
        EXPECT_EQ(readAll(file(kZmseed)).toStdString(), joined({zr.begin() + 1, zr.end()}));
        EXPECT_EQ(readAll(file("job_GE_APE.BHN.00.20110704000000.mseed")).toStdString(), joined(nr));
      }
    }
  }
}

// A record whose sample count was made smaller: its frames hold more
// differences than that count, so its header cannot be true and it is
// skipped as damage. The stream's last record, numbered right after it,
// then lies past the gap it leaves: it is stored, and the gap counted.
TEST_F(GdtRecords, CountLoweredBeforeAStreamsLastRecordKeepsThatRecord)
{
  const std::vector<int32_t> z = ramp(1500, 4);
  std::vector<std::string> zr = records(kZ, kT0 + 60, z);
  ASSERT_GE(zr.size(), 3u);
  const size_t k = zr.size() - 2;
  putBe16(zr[k], 30, be16(zr[k], 30) - 40);
  for (int writeTo : {1, 2}) {
    SCOPED_TRACE(writeTo == 1 ? "CSS" : "Mini-SEED");
    const auto job = run(zr, writeTo);
    EXPECT_TRUE(doneWith(job->last().text, "1")) << job->last().text.toStdString();
    if (writeTo == 1) {
      const std::vector<int32_t> stored = i4(readAll(file(kZfile))), tail = decoded(zr.back());
      ASSERT_GE(stored.size(), tail.size());
      EXPECT_EQ(std::vector<int32_t>(stored.end() - static_cast<long>(tail.size()), stored.end()), tail);
    } else {
      std::vector<std::string> kept = zr;
      kept.erase(kept.begin() + static_cast<long>(k));
      EXPECT_EQ(readAll(file(kZmseed)).toStdString(), joined(kept));
    }
  }
}

// Readers of Mini-SEED apply a record's time correction unless its
// activity flags say it was applied: a correction damaged on one record
// moves it off its stream's grid by less than the writer's tolerance,
// and its neighbours, on the grid, show it false. A correction all the
// records from one on share is the stream's clock stepping, and one the
// flags mark applied moves nothing.
TEST_F(GdtRecords, TimeCorrectionsAreJudgedAsReadersApplyThem)
{
  const std::vector<std::string> zr = records(kZ, kT0 + 60, ramp(3000, 3));
  ASSERT_GE(zr.size(), 5u);
  const size_t last = zr.size() - 1;
  auto corrected = [](std::string r, uint32_t tenthsOfMs, bool applied = false) {
    putBe32(r, 40, tenthsOfMs);
    if (applied)
      r[36] = static_cast<char>(r[36] | 0x02);
    return r;
  };
  struct Case {
    const char* name;
    std::vector<std::string> sent;
    std::vector<std::string> stored;
    const char* gaps;
  };
  std::vector<Case> cases;
  for (const uint32_t c : {20u, 0xffffffffu}) {
    Case in{c == 20 ? "a record 2 ms late" : "a record 0.1 ms early", zr, zr, "1"};
    in.sent[2] = corrected(zr[2], c);
    in.stored.erase(in.stored.begin() + 2);
    cases.push_back(in);
  }
  Case end{"the last record 2 ms late", zr, zr, nullptr};
  end.sent[last] = corrected(zr[last], 20);
  end.stored.pop_back();
  cases.push_back(end);
  Case step{"the clock stepping 2 ms", zr, {}, "no"};
  for (size_t k = 2; k <= last; ++k)
    step.sent[k] = corrected(zr[k], 20);
  step.stored = step.sent;
  cases.push_back(step);
  Case applied{"a correction marked applied", zr, {}, "no"};
  applied.sent[2] = corrected(zr[2], 20, true);
  applied.stored = applied.sent;
  cases.push_back(applied);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto job = run(c.sent, 2);
    if (c.gaps != nullptr)
      EXPECT_TRUE(doneWith(job->last().text, c.gaps)) << job->last().text.toStdString();
    EXPECT_EQ(readAll(file(kZmseed)).toStdString(), joined(c.stored));
  }
}

namespace {

// A stream's records of a random walk, a few hundred samples each.
std::vector<std::string> walkRecords(int n)
{
  std::mt19937 walk(7u);
  std::vector<int32_t> v;
  int32_t x = 0;
  for (int i = 0; i < n; ++i)
    v.push_back(x += static_cast<int32_t>(walk() % 1025) - 512);
  return records(kZ, kT0 + 60, v);
}

// The 512-byte records of a Mini-SEED file, in any order.
std::multiset<std::string> recordSet(const std::string& bytes)
{
  std::multiset<std::string> out;
  for (size_t at = 0; at + 512 <= bytes.size(); at += 512)
    out.insert(bytes.substr(at, 512));
  return out;
}

// The gap count of a "Done (" line: 0 for "no", -1 for another line.
long gapsClaimed(const QString& text)
{
  if (doneWith(text, "no"))
    return 0;
  return text.startsWith("Done (") ? text.mid(6).section(' ', 0, 0).toLong() : -1;
}

}  // namespace

// A stream's records out of order, more of them in doubt at once than two:
// each waits until the stream's data reach it, however many earlier ones
// come after it, and the download's end keeps those that nothing stored
// contradicts. Every record sent is stored once; the final line counts no
// fewer gaps than the holes of the records never sent.
TEST_F(GdtRecords, RecordsOutOfOrderWaitForTheirStream)
{
  const std::vector<std::string> zr = walkRecords(1500);
  ASSERT_GE(zr.size(), 5u);
  struct Case {
    const char* name;
    std::vector<size_t> order;  // the records sent, by index
    long holes;
    bool unnumbered = false;  // sequence numbers blank, as some dataloggers send
  } cases[] = {
      // The last one early, the first after it, then one that follows on
      // from neither: the last one waits behind all three.
      {"the last one first, the first, the third", {4, 0, 2, 3, 1}, 0},
      {"the last one first, the third, the first", {4, 2, 0, 1, 3}, 0},
      // Two ahead of the stream's first, apart from it and from each other,
      // and nothing after them: both are the stream's.
      {"two ahead of the first, the ones between never sent", {0, 4, 2}, 2},
      {"two ahead of the first, the ones between never sent, unnumbered", {0, 4, 2}, 2, true},
      // Two sent late, the first of them waiting when the second comes:
      // neither shows the other false.
      {"the second and third after the fourth and fifth", {0, 3, 4, 1, 2}, 0},
  };
  for (const Case& c : cases) {
    std::vector<std::string> sent;
    std::multiset<std::string> want;
    for (const size_t k : c.order) {
      std::string r = zr[k];
      if (c.unnumbered)
        r.replace(0, 6, 6, ' ');
      sent.push_back(r);
      want.insert(r);
    }
    for (int writeTo : {1, 2}) {
      SCOPED_TRACE(std::string(c.name) + (writeTo == 1 ? ", CSS" : ", Mini-SEED"));
      const auto job = run(sent, writeTo);
      EXPECT_GE(gapsClaimed(job->last().text), c.holes) << job->last().text.toStdString();
      if (writeTo == 2)
        EXPECT_EQ(recordSet(readAll(file(kZmseed)).toStdString()), want);
    }
  }
}

// A stream's second record moved by its time correction past its fourth,
// a few milliseconds off the grid of whole seconds, and nothing else of the
// stream to tell which of the two moved: the one exactly on the grid is the
// stream's.
TEST_F(GdtRecords, RecordMovedOffTheExactGridLosesToAnIntactOne)
{
  const std::vector<std::string> zr = walkRecords(1500);
  ASSERT_GE(zr.size(), 5u);
  std::string moved = zr[1];
  putBe32(moved, 40, 600040);  // 60.004 s
  for (const int writeTo : {1, 2}) {
    SCOPED_TRACE(writeTo == 1 ? "CSS" : "Mini-SEED");
    const auto job = run({moved, zr[3]}, writeTo);
    EXPECT_GE(gapsClaimed(job->last().text), 1) << job->last().text.toStdString();
    if (writeTo == 2) {
      EXPECT_EQ(readAll(file(kZmseed)).toStdString(), zr[3]);
    } else {
      const std::vector<std::pair<double, int>> segs = segments(file("job.wfdisc"));
      ASSERT_EQ(segs.size(), 1u);
      const auto u = [&](size_t at) { return static_cast<unsigned char>(zr[3][at]); };
      const double start = kT0 + u(24) * 3600 + u(25) * 60 + u(26) + (u(28) << 8 | u(29)) / 1e4;
      EXPECT_NEAR(segs[0].first, start, 1e-3);
    }
  }
}

// A stream's first record a millisecond late by its time correction, within
// a tenth of a sample of the records after it, which lie exactly on the
// grid of whole seconds: its time is damaged, and the others are stored.
TEST_F(GdtRecords, FirstRecordTicksOffTheGridOfTheOnesAfterItIsDamage)
{
  const std::vector<std::string> zr = walkRecords(1500);
  ASSERT_GE(zr.size(), 5u);
  std::vector<std::string> sent = zr;
  putBe32(sent[0], 40, 10);  // 1 ms
  const auto job = run(sent, 2);
  std::multiset<std::string> want(zr.begin() + 1, zr.end());
  EXPECT_EQ(recordSet(readAll(file(kZmseed)).toStdString()), want) << job->last().text.toStdString();
}

// A stretch of one byte written over a record's frames, whose differences
// add up to its last-sample constant (made to agree here, as damage may
// by chance): its samples are no server's, and the record is damage,
// named and counted as a hole in every output.
TEST_F(GdtRecords, FramesWrittenOverWithOneByteAreDamageThoughTheyAddUp)
{
  // Noise, as a datalogger gives it: each word three 10-bit differences.
  std::vector<int32_t> z;
  uint32_t x = 77;
  int32_t s = 0;
  for (int i = 0; i < 1200; ++i) {
    x = x * 1664525u + 1013904223u;
    s += static_cast<int32_t>(x >> 22) - 512;
    z.push_back(s);
  }
  const auto zr = records(kZ, kT0 + 60, z);
  ASSERT_GE(zr.size(), 3u);
  const int n0 = static_cast<int>(be16(zr[0], 30));
  std::string over = zr[1];
  const int data = static_cast<int>(be16(over, 44));
  const int frame = data + 3 * 64;
  const uint32_t codes = static_cast<uint32_t>(be16(over, frame)) << 16 | be16(over, frame + 2);
  // Words 2 to 13 of the frame, 0xcf put over them: the same form, the
  // same count.
  for (int w = 2; w <= 13; ++w) {
    ASSERT_EQ((codes >> (30 - 2 * w)) & 3, 2u) << w;
    ASSERT_EQ(static_cast<uint8_t>(over[frame + 4 * w]) >> 6, 3u) << w;
  }
  over.replace(static_cast<size_t>(frame + 8), 48, 48, '\xcf');
  const std::vector<int32_t> got = decoded(over);
  ASSERT_EQ(got.size(), be16(over, 30));
  putBe32(over, data + 8, static_cast<uint32_t>(got.back()));
  const QString notice = QStringLiteral("Unreadable record skipped: GE_APE_00_BHZ ") + onDay(kT0 + 60 + n0 * 0.05);
  for (int writeTo : {1, 2}) {
    SCOPED_TRACE(writeTo == 1 ? "CSS" : "Mini-SEED");
    const auto job = run({zr[0], over, zr[2]}, writeTo);
    EXPECT_TRUE(doneWith(job->last().text, "1")) << job->last().text.toStdString();
    EXPECT_EQ(job->count(notice, 3), 1) << notice.toStdString();
    if (writeTo == 1)
      EXPECT_EQ(i4(readAll(file(kZfile))), decoded(zr[0] + zr[2]));
    else
      EXPECT_EQ(readAll(file(kZmseed)).toStdString(), zr[0] + zr[2]);
  }
}

// A record a tenth of a millisecond early by its time correction follows
// on within the writer's tolerance and is stored into CSS: its stream's
// records then share no correction, and a record past a hole after it,
// carrying none, is no record a correction of its own moved.
TEST_F(GdtRecords, RecordPastAHoleIsNotJudgedByACorrectionItsStreamDoesNotShare)
{
  const std::vector<std::string> zr = walkRecords(1500);
  ASSERT_GE(zr.size(), 4u);
  std::string early = zr[1];
  putBe32(early, 40, 0xffffffffu);
  const auto job = run({zr[0], early, zr[3]}, 1);
  EXPECT_TRUE(doneWith(job->last().text, "1")) << job->last().text.toStdString();
  const std::vector<int32_t> want = concat(concat(decoded(zr[0]), decoded(zr[1])), decoded(zr[3]));
  EXPECT_EQ(i4(readAll(file(kZfile))), want);
}

// Damage at a stream's head, before anything of it is stored: the records
// the others agree with are stored, the odd ones are damage, and no
// intact record is lost to a damaged one.
TEST_F(GdtRecords, DamagedRecordsAtAStreamsHeadLoseToTheIntactOnes)
{
  const std::vector<std::string> zr = walkRecords(1500);
  ASSERT_GE(zr.size(), 5u);
  const auto u = [](const std::string& r, int at) { return static_cast<unsigned char>(r[at]); };
  auto startOf = [&u](const std::string& r) {
    return kT0 + u(r, 24) * 3600 + u(r, 25) * 60 + u(r, 26) + (u(r, 28) << 8 | u(r, 29)) / 1e4;
  };
  std::string fastMultiplier = zr[0], fastFactor = zr[1];
  putBe16(fastMultiplier, 34, 187);  // 3740 Hz
  putBe16(fastFactor, 32, 4720);     // 4720 Hz
  std::string late = zr[1];
  putBe32(late, 40, 230);  // 23 ms
  // Its seconds 12 on and the byte after them garbled.
  std::string garbledStart = zr[0];
  garbledStart[26] = static_cast<char>(u(zr[0], 26) + 12);
  garbledStart[27] = '\x5a';
  struct Case {
    const char* name;
    std::vector<std::string> sent;
    std::vector<std::string> intact;  // stored as served, in time order
    long holes;
  } cases[] = {
      // Neither of the two first ones follows on from the other at its own
      // rate, yet each lies where the next one's rate puts it.
      {"the first two records at two damaged rates", {fastMultiplier, fastFactor, zr[2], zr[3], zr[4]},
       {zr[2], zr[3], zr[4]}, 1},
      // A copy of the third one ahead of the first, then the second moved
      // off the grid the two share by its time correction.
      {"the second record off the grid of a copy sent early and of the first",
       {zr[2], zr[0], late, zr[2], zr[3], zr[4]}, {zr[0], zr[2], zr[3], zr[4]}, 1},
      // Nothing after the second to tell which of the two moved but the
      // first one's start, garbled.
      {"the first record's start garbled, nothing after the second", {garbledStart, zr[1]}, {zr[1]}, 1},
      // The two disagree, and the next one, past a lost record, follows on
      // from neither: the garbled start tells.
      {"the first record's start garbled, the third lost", {garbledStart, zr[1], zr[3], zr[4]}, {zr[1], zr[3], zr[4]},
       2},
  };
  for (const Case& c : cases)
    for (const int writeTo : {1, 2}) {
      SCOPED_TRACE(std::string(c.name) + (writeTo == 1 ? ", CSS" : ", Mini-SEED"));
      const auto job = run(c.sent, writeTo);
      EXPECT_GE(gapsClaimed(job->last().text), c.holes) << job->last().text.toStdString();
      if (writeTo == 2) {
        const std::multiset<std::string> stored = recordSet(readAll(file(kZmseed)).toStdString());
        for (const std::string& r : c.intact)
          EXPECT_EQ(stored.count(r), 1u) << "record at " << std::fixed << startOf(r) - kT0;
        continue;
      }
      // Each intact record's samples at its times.
      std::map<long, int32_t> at;
      const QByteArray data = readAll(file(kZfile));
      for (const QStringList& row : wfdiscRows(file("job.wfdisc"))) {
        const long from = std::lround((row[kTime].toDouble() - kT0) * 20.0);
        const std::vector<int32_t> v = i4(data, row[kFoff].toInt(), row[kNsamp].toInt());
        for (size_t i = 0; i < v.size(); ++i)
          at[from + static_cast<long>(i)] = v[i];
      }
      for (const std::string& r : c.intact) {
        const long from = std::lround((startOf(r) - kT0) * 20.0);
        const std::vector<int32_t> want = decoded(r);
        bool whole = true;
        for (size_t i = 0; i < want.size() && whole; ++i) {
          const auto v = at.find(from + static_cast<long>(i));
          whole = v != at.end() && v->second == want[i];
        }
        EXPECT_TRUE(whole) << "record at " << std::fixed << startOf(r) - kT0;
      }
    }
}

// A stream's record past a lost one, moved by its time correction a few
// sample intervals and a little, within the writer's tolerance of the grid
// yet off the exact one its stream's records share: its time is damaged
// unless the record after it follows on from it, and only the intact
// records are stored, in every output, whether one comes after it (which
// follows on from neither) or none.
TEST_F(GdtRecords, RecordApartOffTheExactGridByLessThanTheWritersToleranceIsDamage)
{
  const std::vector<std::string> zr = walkRecords(1500);
  ASSERT_GE(zr.size(), 5u);
  const struct {
    const char* name;
    int32_t correction;  // ten-thousandths of a second
    bool next;           // the stream's record after it sent
  } cases[] = {
      {"4.096 intervals back", -2048, false},
      {"131.072 intervals back", -65536, false},
      {"4.096 intervals back, the next one after it", -2048, true},
      {"131.072 intervals back, the next one after it", -65536, true},
  };
  for (const auto& c : cases) {
    std::string moved = zr[3];
    putBe32(moved, 40, static_cast<uint32_t>(c.correction));
    std::vector<std::string> sent = {zr[0], zr[1], moved};
    std::string intact = zr[0] + zr[1];
    if (c.next) {
      sent.push_back(zr[4]);
      intact += zr[4];
    }
    for (const int writeTo : {1, 2}) {
      SCOPED_TRACE(std::string(c.name) + (writeTo == 1 ? ", CSS" : ", Mini-SEED"));
      const auto job = run(sent, writeTo);
      EXPECT_GE(gapsClaimed(job->last().text), 1) << job->last().text.toStdString();
      if (writeTo == 2) {
        EXPECT_EQ(readAll(file(kZmseed)).toStdString(), intact);
      } else {
        EXPECT_EQ(segments(file("job.wfdisc")).size(), c.next ? 2u : 1u);
        EXPECT_EQ(i4(readAll(file(kZfile))), decoded(intact));
      }
    }
  }
}

// A record whose first frame codes its first sample and its last-sample
// constant as differences: its samples decode as sent, since a reader
// takes those words whatever their codes, but its bytes are not the
// server's. CSS stores its samples; Mini-SEED, which stores the bytes,
// skips it as damage and counts its hole.
TEST_F(GdtRecords, FirstFrameCodingItsConstantsIsDamageToMiniSeedOnly)
{
  const std::vector<std::string> zr = walkRecords(1500);
  ASSERT_GE(zr.size(), 3u);
  std::string coded = zr[1];
  const int data = static_cast<int>(be16(coded, 44));
  ASSERT_EQ(static_cast<unsigned char>(coded[data]) >> 2, 0u);
  coded[data] = static_cast<char>(coded[data] | 0x2c);
  ASSERT_EQ(decoded(coded), decoded(zr[1]));
  for (const int writeTo : {1, 2}) {
    SCOPED_TRACE(writeTo == 1 ? "CSS" : "Mini-SEED");
    const auto job = run({zr[0], coded, zr[2]}, writeTo);
    if (writeTo == 2) {
      EXPECT_TRUE(doneWith(job->last().text, "1")) << job->last().text.toStdString();
      EXPECT_EQ(readAll(file(kZmseed)).toStdString(), zr[0] + zr[2]);
    } else {
      EXPECT_TRUE(doneWith(job->last().text, "no")) << job->last().text.toStdString();
      EXPECT_EQ(i4(readAll(file(kZfile))), decoded(zr[0] + zr[1] + zr[2]));
    }
  }
}
