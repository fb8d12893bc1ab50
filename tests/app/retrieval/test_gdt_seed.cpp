// The SeedLink retrieval thread against the scripted SeedLink server, with
// records packed by libmseed and outputs read back by plain decoding and by
// libmseed's reader.
#include "retrieval/gdt_seed.h"
#include "test_gdt_seed_fixture.h"
#include "output/wfdiscwriter.h"

#include "peers/seedlink_server.h"
#include "peers/tcp_peer.h"
#include "seedlink/seedlink.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>

using namespace sljob;
using peers::SeedLinkServer;
using peers::SeedLinkSession;
using peers::slDataPacket;

namespace {

using SeedJob = Job<GDT_seed>;
using Lines = std::vector<std::string>;

const Stream kZ{"GE", "APE", "00", "BHZ", 20.0};
const Stream kN{"GE", "APE", "00", "BHN", 20.0};
const Stream kStu{"XX", "STU", "  ", "BHZ", 20.0};

// The records as one SeedLink stream, numbered from seq, "END" after them.
std::string stream(const std::vector<std::string>& recs, unsigned seq = 1, bool end = true)
{
  std::string s;
  for (const std::string& r : recs)
    s += slDataPacket(seq++, r);
  return end ? s + "END" : s;
}

std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string>& b)
{
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class GdtSeed : public ::testing::Test
{
protected:
  void SetUp() override
  {
    setupKrsets();
    ASSERT_TRUE(dir.isValid());
    path = dir.path() + '/';
  }
  // A job into output writeTo, in a folder of its own (at), over one
  // connection that serves s, run to its end.
  struct Served {
    QTemporaryDir out;
    QString at = out.path() + '/';
    std::unique_ptr<SeedJob> job;
  };
  std::unique_ptr<Served> runServed(const std::string& s, int writeTo)
  {
    auto r = std::make_unique<Served>();
    EXPECT_TRUE(r->out.isValid());
    SeedLinkSession ses;
    ses.data = {s};
    SeedLinkServer server({ses});
    r->job = std::make_unique<SeedJob>(params(&info, server.port(), r->at, 2, writeTo));
    r->job->run();
    return r;
  }
  // A job started on its own thread into path against a server that sends
  // the records and then falls silent for 15 s.
  struct Silent {
    std::unique_ptr<SeedLinkServer> server;
    std::atomic<int> stop{0};
    std::unique_ptr<SeedJob> job;
    // As the results window stops a job: the flag, then the waits cut short.
    void stopNow()
    {
      stop = 1;
      job->abortWaits();
    }
  };
  std::unique_ptr<Silent> startSilent(const std::vector<std::string>& recs)
  {
    auto r = std::make_unique<Silent>();
    SeedLinkSession ses;
    ses.data = {stream(recs, 1, false)};
    ses.holdMs = 15000;
    r->server = std::make_unique<SeedLinkServer>(std::vector<SeedLinkSession>{ses});
    GDT_params p = params(&info, r->server->port(), path, 2);
    p.stop = &r->stop;
    r->job = std::make_unique<SeedJob>(p);
    r->job->start();
    return r;
  }
  QTemporaryDir dir;
  QString path;
  CNRTSINFO info;
};

}  // namespace

TEST_F(GdtSeed, WritesCssFromTheRecordsWithGapsAndOverlaps)
{
  // APE.BHZ: three records that follow on; APE.BHN: one sample missing
  // between its two records (a new segment, one gap); STU (no
  // network, a location of two blanks, lower-case code): one record.
  fillInventory(info, {{"GE", "ape", "BHZ", "00"}, {"GE", "ape", "BHN", "00"}, {"", "stu", "BHZ", "  "}});
  const std::vector<int32_t> z = ramp(300, 10), n1 = ramp(100, -5), n2 = ramp(100, 7), s = ramp(50, 1000);
  const auto zr = records(kZ, kT0 + 60, z);
  const auto n1r = records(kN, kT0 + 60, n1);
  const auto n2r = records(kN, kT0 + 60 + 101 * 0.05, n2);
  const auto sr = records(kStu, kT0 + 100, s);
  ASSERT_GE(zr.size(), 2u);
  SeedLinkSession ses;
  ses.data = {stream(join(join(join(zr, n1r), n2r), sr))};
  SeedLinkServer server({ses});

  SeedJob job(params(&info, server.port(), path, 2));
  job.run();
  EXPECT_EQ(job.last().type, 1);
  EXPECT_TRUE(doneWith(job.last().text, "1")) << job.last().text.toStdString();
  server.join();
  EXPECT_EQ(server.lines(0), (Lines{"HELLO", "CAPABILITIES SLPROTO:3.1 CAP EXTREPLY NSWILDCARD BATCH",
                                    "STATION APE GE", "SELECT 00BHN.D", "TIME 2011,7,4,0,0,0 2011,7,4,1,0,0",
                                    "STATION APE GE", "SELECT 00BHZ.D", "TIME 2011,7,4,0,0,0 2011,7,4,1,0,0",
                                    "STATION STU *", "SELECT --BHZ.D", "TIME 2011,7,4,0,0,0 2011,7,4,1,0,0", "END"}));

  const auto rows = wfdiscRows(path + "job.wfdisc");
  ASSERT_EQ(rows.size(), 4u);
  struct Want {
    const char* chan;
    const char* dfile;
    double time;
    int nsamp;
    int foff;
    const std::vector<int32_t>* samples;
  } want[] = {
      // The gap closes the first BHN segment at once; the final pass
      // writes the rest in inventory order (channels sorted by code).
      {"BHN00", "GE_ape.BHN.00.20110704000000.w", kT0 + 60, 100, 0, &n1},
      {"BHN00", "GE_ape.BHN.00.20110704000000.w", kT0 + 60 + 101 * 0.05, 100, 400, &n2},
      {"BHZ00", "GE_ape.BHZ.00.20110704000000.w", kT0 + 60, 300, 0, &z},
      {"BHZ", "stu.BHZ.__.20110704000000.w", kT0 + 100, 50, 0, &s},
  };
  for (int i = 0; i < 4; ++i) {
    const QStringList& r = rows[static_cast<size_t>(i)];
    const Want& w = want[i];
    ASSERT_GE(r.size(), 18) << i;
    EXPECT_EQ(r[kChan].toStdString(), w.chan) << i;
    EXPECT_EQ(r[kDfile].toStdString(), w.dfile) << i;
    EXPECT_NEAR(r[kTime].toDouble(), w.time, 1e-4) << i;
    EXPECT_EQ(r[kNsamp].toInt(), w.nsamp) << i;
    EXPECT_EQ(r[kFoff].toInt(), w.foff) << i;
    EXPECT_EQ(r[kRate].toDouble(), 20.0) << i;
    EXPECT_EQ(r[kJdate].toStdString(), "2011185") << i;
    EXPECT_EQ(i4(readAll(path + w.dfile), w.foff, w.nsamp), *w.samples) << i;
  }
  // The results table shows each channel's first sample and data span.
  ASSERT_EQ(job.writers.size(), 3);
  EXPECT_EQ(job.writers[0]->getgaps(), 1);
  EXPECT_EQ(job.writers[1]->getgaps(), 0);
  EXPECT_NEAR(job.writers[0]->wfd.time, kT0 + 60, 1e-6);
  EXPECT_NEAR(job.writers[0]->wfd.endtime, kT0 + 60 + 101 * 0.05 + 99 * 0.05, 1e-6);
}

TEST_F(GdtSeed, MiniSeedOutputIsTheServedRecordsByteForByte)
{
  fillInventory(info, {{"GE", "APE", "BHZ", "00"}, {"GE", "APE", "BHN", "00"}});
  const auto zr = records(kZ, kT0 + 60, ramp(500, 3));
  const auto nr = records(kN, kT0 + 60, ramp(300, -9));
  for (bool one : {false, true}) {
    SeedLinkSession ses;
    ses.data = {stream(join(zr, nr))};
    SeedLinkServer server({ses});
    GDT_params p = params(&info, server.port(), path, 2, 2);
    p.msonems = one;
    // An old output of the same name is replaced, not appended to.
    const QString zname = one ? path + "job.mseed" : path + "job_GE_APE.BHZ.00.20110704000000.mseed";
    QFile old(zname);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write(QByteArray(5000, 'x'));
    old.close();
    SeedJob job(p);
    job.run();
    EXPECT_TRUE(job.last().text.startsWith(QStringLiteral("Done (no gaps"))) << job.last().text.toStdString();
    std::string all;
    for (const auto& r : join(zr, nr))
      all += r;
    if (one) {
      EXPECT_EQ(readAll(zname).toStdString(), all);
    } else {
      std::string z, n;
      for (const auto& r : zr)
        z += r;
      for (const auto& r : nr)
        n += r;
      EXPECT_EQ(readAll(zname).toStdString(), z);
      EXPECT_EQ(readAll(path + "job_GE_APE.BHN.00.20110704000000.mseed").toStdString(), n);
      EXPECT_EQ(decoded(n), ramp(300, -9));
    }
    // The progress line shows the time of the record's last sample.
    EXPECT_TRUE(job.has(QStringLiteral("APE : BHN 2011:185-00:01:")));
  }
}

// A clean two-hour window whose server sends its data and then stays
// silent, as one does when the window reaches the present: every stream's
// own records reach the window's end, so the job ends with its last
// packet in every output, well before the quiet spell (20 s) that would
// otherwise end it; a stream's last record, which seldom fills its frames,
// is proven as every other record is.
TEST_F(GdtSeed, CompleteWindowEndsWithItsLastPacket)
{
  fillInventory(info, {{"GE", "APE", "BHZ", "00"}, {"GE", "APE", "BHN", "00"}});
  const int n = 2 * 3600 * 20;
  const auto zr = records(kZ, kT0 + 60, ramp(n, 3));
  const auto nr = records(kN, kT0 + 60, ramp(n, -9));
  std::vector<std::string> both;
  for (size_t i = 0; i < std::max(zr.size(), nr.size()); ++i) {
    if (i < zr.size())
      both.push_back(zr[i]);
    if (i < nr.size())
      both.push_back(nr[i]);
  }
  for (int writeTo : {2, 1}) {
    SeedLinkSession ses;
    ses.data = {stream(both, 1, false)};
    ses.holdMs = 30000;
    SeedLinkServer server({ses});
    GDT_params p = params(&info, server.port(), path, 2, writeTo);
    p.timebeg = kT0 + 60;
    p.timeend = kT0 + 60 + n * 0.05;
    SeedJob job(p);
    QElapsedTimer clock;
    clock.start();
    job.run();
    EXPECT_LT(clock.elapsed(), 1000 * job.quietSeconds / 4) << writeTo;
    EXPECT_TRUE(doneWith(job.last().text, "no")) << writeTo << ": " << job.last().text.toStdString();
    if (writeTo == 2) {
      std::string z;
      for (const auto& r : zr)
        z += r;
      EXPECT_EQ(readAll(path + "job_GE_APE.BHZ.00.20110704000100.mseed").toStdString(), z);
    }
  }
}

TEST_F(GdtSeed, ReconnectedServerSendingRecordsAgainWritesEachOnce)
{
  // The same records a second time, as a server does after a reconnect
  // inside the window (same start, same record sequence number, whatever
  // the packets' numbers), are dropped.
  fillInventory(info, {{"GE", "APE", "BHZ", "00"}});
  const std::vector<int32_t> z = ramp(1500, 1);
  const auto zr = records(kZ, kT0 + 60, z);
  ASSERT_GE(zr.size(), 3u);
  SeedLinkSession ses;
  ses.data = {stream({zr[0], zr[1]}, 1, false) + stream(zr, 100)};
  SeedLinkServer server({ses});
  SeedJob job(params(&info, server.port(), path, 2));
  job.run();
  EXPECT_TRUE(doneWith(job.last().text, "no")) << job.last().text.toStdString();
  const auto rows = wfdiscRows(path + "job.wfdisc");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][kNsamp].toInt(), 1500);
  EXPECT_EQ(i4(readAll(path + rows[0][kDfile])), z);
}

TEST_F(GdtSeed, RefusedServerIsNamedWithTheSystemsReason)
{
  fillInventory(info, {{"GE", "ape", "BHZ", "00"}});
  const int port = peers::refusedPort();
  QElapsedTimer clock;
  clock.start();
  SeedJob refused(params(&info, port, path, 1));
  refused.run();
  EXPECT_LT(clock.elapsed(), 2000);
  EXPECT_EQ(refused.last().type, 2);
  EXPECT_EQ(refused.last().text,
            QStringLiteral("Cannot connect to the server: 127.0.0.1:%1: Connection refused").arg(port));
}

TEST_F(GdtSeed, RefusedRequestEndsAtOnceWithTheServersTextAndKeepsOldOutputs)
{
  fillInventory(info, {{"GE", "APE", "BHZ", "00"}, {"GE", "STU", "BHZ", "00"}});
  QFile old(path + "job.wfdisc");
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.write("previous result\n");
  old.close();

  SeedLinkSession ses;
  ses.replies = {{"STATION", "ERROR\rno such station\r\n"}};
  SeedLinkServer server({ses});
  SeedJob job(params(&info, server.port(), path, 2));
  QElapsedTimer clock;
  clock.start();
  job.run();
  EXPECT_LT(clock.elapsed(), 5000);
  EXPECT_EQ(job.last().type, 2);
  EXPECT_EQ(job.last().text, QStringLiteral("The server refused the request: 127.0.0.1:%1: [GE_APE] station not "
                                            "accepted {no such station}; [GE_STU] station not accepted {no such "
                                            "station}")
                                 .arg(server.port()));
  EXPECT_EQ(readAll(path + "job.wfdisc"), QByteArray("previous result\n"));

  // One station refused: a status line names it, the other one is fetched.
  const auto zr = records(kZ, kT0 + 60, ramp(100, 1));
  SeedLinkSession part;
  part.replies = {{"STATION STU", "ERROR\rno such station\r\n"}};
  part.data = {stream(zr)};
  SeedLinkServer second({part});
  SeedJob partly(params(&info, second.port(), path, 2));
  partly.run();
  EXPECT_TRUE(partly.has(QStringLiteral("The server refused part of the request: [GE_STU] station not accepted "
                                        "{no such station}")));
  EXPECT_TRUE(doneWith(partly.last().text, "no")) << partly.last().text.toStdString();
}

TEST_F(GdtSeed, BlankLocationIsSelectedAsDashesAndOtherStreamsAreSkipped)
{
  // The server holds LHZ at a blank location and at 00, and sends both, as
  // a server does for a selector that names no location. Only the blank
  // LHZ is stored.
  fillInventory(info, {{"IU", "COLA", "LHZ", "  "}});
  const Stream blank{"IU", "COLA", "  ", "LHZ", 1.0};
  const Stream loc00{"IU", "COLA", "00", "LHZ", 1.0};
  const std::vector<int32_t> b = ramp(300, 1), z = ramp(300, 500);
  const auto br = records(blank, kT0 + 60, b);
  const auto zr = records(loc00, kT0 + 60, z);
  ASSERT_GE(br.size(), 2u);
  ASSERT_GE(zr.size(), 2u);
  std::vector<std::string> mixed;
  for (size_t i = 0; i < std::max(br.size(), zr.size()); ++i) {
    if (i < zr.size())
      mixed.push_back(zr[i]);
    if (i < br.size())
      mixed.push_back(br[i]);
  }
  SeedLinkSession ses;
  ses.data = {stream(mixed)};
  SeedLinkServer server({ses});
  SeedJob job(params(&info, server.port(), path, 2));
  job.run();
  server.join();

  const Lines sent = server.lines(0);
  EXPECT_NE(std::find(sent.begin(), sent.end(), "SELECT --LHZ.D"), sent.end());
  EXPECT_EQ(job.last().type, 1);
  EXPECT_TRUE(doneWith(job.last().text, "no")) << job.last().text.toStdString();
  int skipped = 0;
  for (const Line& l : job.lines())
    skipped += l.text == QStringLiteral("Record of a stream that was not requested skipped: IU_COLA_00_LHZ");
  EXPECT_EQ(skipped, 1);  // one line per stream, not per record
  const auto rows = wfdiscRows(path + "job.wfdisc");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][kChan].toStdString(), "LHZ");
  EXPECT_EQ(rows[0][kNsamp].toInt(), 300);
  EXPECT_EQ(rows[0][kDfile].toStdString(), "IU_COLA.LHZ.__.20110704000000.w");
  EXPECT_EQ(i4(readAll(path + rows[0][kDfile])), b);
}

TEST_F(GdtSeed, UnreadableRecordsAreSkippedWithAStatusLine)
{
  fillInventory(info, {{"GE", "APE", "BHZ", "00"}});
  const auto zr = records(kZ, kT0 + 60, ramp(1000, 1));
  ASSERT_GE(zr.size(), 2u);
  std::string badQuality = zr[0];
  badQuality[6] = 'X';
  std::string longer = zr[0];
  longer[48 + 6] = 12;  // Blockette 1000 says 4096 bytes
  std::string undecodable = zr[0];
  undecodable[48 + 4] = 19;  // Steim-3: no output can prove it
  undecodable.replace(0, 6, "000009");  // another record, at the same time
  struct Case {
    int writeTo;
    const char* file;
  } cases[] = {{2, "job_GE_APE.BHZ.00.20110704000000.mseed"}, {1, "GE_APE.BHZ.00.20110704000000.w"}};
  for (const Case& c : cases) {
    SeedLinkSession ses;
    ses.data = {stream({badQuality, longer, undecodable, zr[0], zr[1]})};
    SeedLinkServer server({ses});
    SeedJob job(params(&info, server.port(), path, 2, c.writeTo));
    job.run();
    // Each named with its time where its header gives one; the Steim-3
    // record, which no output can prove, is named once for its stream.
    EXPECT_EQ(job.count(QStringLiteral("Unreadable record skipped: GE_APE_00_BHZ 2011:185-00:01:00.000"), 3), 2)
        << c.writeTo;
    EXPECT_EQ(job.count(QStringLiteral("Records of an encoding this output cannot take skipped: GE_APE_00_BHZ, "
                                       "STEIM 3 Compression (val:19)"),
                        3),
              1)
        << c.writeTo;
    // The float record starts where the first good one does: one gap when
    // it is stored. A record whose header does not parse could have been
    // anywhere: the job does not say it has no gaps.
    EXPECT_TRUE(doneWith(job.last().text, "1")) << c.writeTo << ": " << job.last().text.toStdString();
    const QByteArray out = readAll(path + c.file);
    if (c.writeTo == 2)
      EXPECT_EQ(out.toStdString(), zr[0] + zr[1]);
    else
      EXPECT_EQ(i4(out), decoded(zr[0] + zr[1]));
  }
}

TEST_F(GdtSeed, MalformedStreamListAndEmptyWindow)
{
  // A station code that cannot be written NET_STA is refused before any
  // contact or file.
  fillInventory(info, {{"GE", "A_B", "BHZ", "00"}});
  SeedJob bad(params(&info, 1, path, 2));
  bad.run();
  EXPECT_EQ(bad.last().type, 2);
  EXPECT_EQ(bad.last().text, QStringLiteral("Invalid list of requested data: GE_A_B:00BHZ.D"));

  CNRTSINFO ok;
  fillInventory(ok, {{"GE", "APE", "BHZ", "00"}});
  SeedLinkSession ses;
  ses.data = {"END"};
  SeedLinkServer server({ses});
  SeedJob empty(params(&ok, server.port(), path, 2));
  empty.run();
  EXPECT_EQ(empty.last().type, 2);
  EXPECT_EQ(empty.last().text, QStringLiteral("No data available"));
}

TEST_F(GdtSeed, StopWhileTheServerIsSilentEndsWithinASecond)
{
  fillInventory(info, {{"GE", "APE", "BHZ", "00"}});
  const auto run = startSilent(records(kZ, kT0 + 60, ramp(100, 1)));
  SeedJob& job = *run->job;
  // The stop comes once the record is stored and the server has gone
  // silent.
  const bool stored = QTest::qWaitFor([&job] { return job.has(QStringLiteral("APE : BHZ")); }, 20000);
  QElapsedTimer clock;
  clock.start();
  run->stopNow();
  ASSERT_TRUE(stored) << "the record never reached the job";
  ASSERT_TRUE(job.wait(5000));
  EXPECT_LT(clock.elapsed(), 3000);
  EXPECT_EQ(job.last().text, QStringLiteral("Stopped by the user; the data received before the stop was saved"));
  const auto rows = wfdiscRows(path + "job.wfdisc");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][kNsamp].toInt(), 100);
}

// Records faster than status lines are shown, then a silent server: the
// line held back for the busy link goes out once it is quiet, long before
// the silence ends the job, so that the line shown names the last record.
TEST_F(GdtSeed, StatusLineOfTheLastRecordIsShownOnceTheLinkIsQuiet)
{
  fillInventory(info, {{"GE", "APE", "BHZ", "00"}});
  const auto zr = records(kZ, kT0, ramp(1000, 1));
  ASSERT_GE(zr.size(), 3u);
  const auto run = startSilent(zr);
  SeedJob& job = *run->job;
  const QString lastRecord = QStringLiteral("APE : BHZ 2011:185-00:00:49.950");
  const bool shown = QTest::qWaitFor([&job, &lastRecord] { return job.last().text == lastRecord; }, 5000);
  const QString seen = job.last().text;
  run->stopNow();
  ASSERT_TRUE(job.wait(5000));
  EXPECT_TRUE(shown) << "the line shown last: " << seen.toStdString();
}

TEST_F(GdtSeed, DamagedRecordsAreSkippedCountedAsAGapAndNeverStored)
{
  fillInventory(info, {{"GE", "APE", "BHZ", "00"}, {"GE", "APE", "BHN", "00"}});
  const auto zr = records(kZ, kT0 + 60, ramp(2000, 1));
  const auto nr = records(kN, kT0 + 60, ramp(2000, -7));
  ASSERT_GE(nr.size(), 6u);
  const size_t pz = zr.size();  // BHN's packets follow BHZ's
  const size_t last = nr.size() - 1;
  struct Case {
    const char* name;
    size_t at, len;            // where garbage goes, how much
    std::vector<size_t> lost;  // BHN records that cannot be stored
    bool badPacket;            // a SeedLink header hit as well
    size_t rows;               // wfdisc rows of both streams
    bool named = true;         // the damaged record's header still names its stream
    // The final line's count: what names no stream inside BHN could as
    // well have been a BHZ record after BHZ's last one.
    const char* gaps = "1";
  } cases[] = {
      // One packet's worth over the end of one record and the SeedLink
      // header of the next: a hole inside the stream.
      {"across two packets", (pz + 2) * 520 + 300, 520, {2, 3}, true, 3, true, "2"},
      // Holes at the start and at the end, which no later record shows.
      {"first record", pz * 520 + 8 + 100, 400, {0}, false, 2},
      {"last record", (pz + last) * 520 + 8 + 100, 400, {last}, false, 2},
      // A record overwritten whole behind its intact SeedLink header names
      // no stream, yet it is still named by a notice and counted.
      {"first record whole", pz * 520 + 8, 512, {0}, false, 2, false},
      {"middle record whole", (pz + 3) * 520 + 8, 512, {3}, false, 3, false, "2"},
      {"last record whole", (pz + last) * 520 + 8, 512, {last}, false, 2, false},
  };
  for (const Case& c : cases) {
    std::string s = stream(join(zr, nr));
    uint32_t x = 12345;
    for (size_t i = 0; i < c.len; ++i) {
      x = x * 1103515245u + 12345u;
      s[c.at + i] = static_cast<char>(x >> 23);
    }
    std::string kept;
    for (size_t i = 0; i < nr.size(); ++i)
      if (std::find(c.lost.begin(), c.lost.end(), i) == c.lost.end())
        kept += nr[i];
    for (int writeTo : {2, 1}) {
      SCOPED_TRACE(std::string(c.name) + (writeTo == 2 ? ", Mini-SEED" : ", CSS"));
      const auto served = runServed(s, writeTo);
      SeedJob& job = *served->job;
      const QString& at = served->at;
      EXPECT_TRUE(doneWith(job.last().text, c.gaps)) << job.last().text.toStdString();
      EXPECT_EQ(job.countStarting(QStringLiteral("Unreadable record skipped: GE_APE_00_BHN 2011:185-00:0"), 3),
                c.named ? 1 : 0);
      EXPECT_EQ(job.countStarting(QStringLiteral("Unreadable record skipped"), 3), 1);
      EXPECT_EQ(job.countStarting(QStringLiteral("Data that are not SeedLink packets skipped, bytes: "), 3),
                c.badPacket ? 1 : 0);
      std::string z;
      for (const auto& r : zr)
        z += r;
      if (writeTo == 2) {
        // Exactly the good records, each of which libmseed's reader decodes.
        const std::string n = readAll(at + "job_GE_APE.BHN.00.20110704000000.mseed").toStdString();
        EXPECT_EQ(n, kept);
        EXPECT_EQ(decoded(n), decoded(kept));
        EXPECT_EQ(readAll(at + "job_GE_APE.BHZ.00.20110704000000.mseed").toStdString(), z);
      } else {
        const auto rows = wfdiscRows(at + "job.wfdisc");
        ASSERT_EQ(rows.size(), c.rows);
        EXPECT_EQ(i4(readAll(at + "GE_APE.BHN.00.20110704000000.w")), decoded(kept));
        EXPECT_EQ(i4(readAll(at + "GE_APE.BHZ.00.20110704000000.w")), decoded(z));
      }
    }
  }
}

namespace {

// Pseudo-random bytes that neither begin a SeedLink packet nor parse as a
// record.
std::string garbage(size_t n, uint32_t seed)
{
  std::string g(n, '\0');
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    g[i] = static_cast<char>(seed >> 23);
  }
  if (n > 0)
    g[0] = 'x';
  return g;
}

std::string all(const std::vector<std::string>& recs, size_t except = SIZE_MAX)
{
  std::string s;
  for (size_t i = 0; i < recs.size(); ++i)
    if (i != except)
      s += recs[i];
  return s;
}

}  // namespace

// Bytes inserted into the stream shift the framing of every later packet:
// the job finds the packets again and stores every record as served.
TEST_F(GdtSeed, BytesInsertedIntoTheStreamLoseNoRecord)
{
  fillInventory(info, {{"GE", "APE", "BHZ", "00"}});
  const auto zr = records(kZ, kT0 + 60, ramp(6000, 1));
  ASSERT_GE(zr.size(), 10u);
  struct Case {
    const char* name;
    size_t at;
    size_t lost;  // the record the inserted bytes fall into, SIZE_MAX none
    const char* gaps;
  } cases[] = {
      {"between two packets", 3 * SL_PACKET_SIZE, SIZE_MAX, "no"},
      {"inside a record", 3 * SL_PACKET_SIZE + 300, 3, "1"},
  };
  for (const Case& c : cases) {
    std::string s = stream(zr);
    s.insert(c.at, garbage(512, 7));
    for (int writeTo : {2, 1}) {
      SCOPED_TRACE(std::string(c.name) + (writeTo == 2 ? ", Mini-SEED" : ", CSS"));
      const auto served = runServed(s, writeTo);
      SeedJob& job = *served->job;
      const QString& at = served->at;
      EXPECT_TRUE(doneWith(job.last().text, c.gaps)) << job.last().text.toStdString();
      if (c.lost == SIZE_MAX)
        EXPECT_EQ(job.count(QStringLiteral("Data that are not SeedLink packets skipped, bytes: 512"), 3), 1);
      else
        EXPECT_EQ(job.countStarting(QStringLiteral("Unreadable record skipped: GE_APE_00_BHZ 2011:185-"), 3), 1);
      const std::string kept = all(zr, c.lost);
      if (writeTo == 2)
        EXPECT_EQ(readAll(at + "job_GE_APE.BHZ.00.20110704000000.mseed").toStdString(), kept);
      else
        EXPECT_EQ(i4(readAll(at + "GE_APE.BHZ.00.20110704000000.w")), decoded(kept));
    }
  }
}

// A packet whose SeedLink header alone is damaged is passed over: the
// notice names the record it held, from the record's own header.
TEST_F(GdtSeed, GarbledSequenceNumberNamesTheRecordPassedOver)
{
  fillInventory(info, {{"GE", "APE", "BHZ", "00"}});
  const auto zr = records(kZ, kT0 + 60, ramp(3000, 1));
  ASSERT_GE(zr.size(), 5u);
  std::string s = stream(zr);
  s.replace(3 * SL_PACKET_SIZE + 3, 2, "zz");
  const auto served = runServed(s, 1);
  SeedJob& job = *served->job;
  EXPECT_TRUE(doneWith(job.last().text, "1")) << job.last().text.toStdString();
  MSRecord* m = nullptr;
  std::string rec = zr[3];
  ASSERT_EQ(msr_parse(&rec[0], 512, &m, 512, 0, 0), MS_NOERROR);
  const double t = MS_HPTIME2EPOCH(static_cast<double>(m->starttime)) - kT0;
  msr_free(&m);
  const QString time = QString::asprintf("2011:185-00:%02d:%06.3f", static_cast<int>(t / 60), t - 60 * int(t / 60));
  EXPECT_EQ(job.count(QStringLiteral("Data that are not SeedLink packets skipped, bytes: 520: GE_APE_00_BHZ ") + time, 3),
            1)
      << time.toStdString();
  EXPECT_EQ(i4(readAll(served->at + "GE_APE.BHZ.00.20110704000000.w")), decoded(all(zr, 3)));
}

TEST_F(GdtSeed, CompleteWindowEndsWithoutWaitingForTheServersEnd)
{
  // The 0.1 Hz channel's one record reaches past the window's end; the
  // server then stays silent, sending no END.
  fillInventory(info, {{"GE", "APE", "BHZ", "00"}, {"GE", "APE", "LHZ", "00"}});
  const std::vector<int32_t> b = ramp(1200, 5), l = ramp(7, 100);
  const auto br = records(Stream{"GE", "APE", "00", "BHZ", 20.0}, kT0, b);
  const auto lr = records(Stream{"GE", "APE", "00", "LHZ", 0.1}, kT0, l);
  SeedLinkSession ses;
  ses.data = {stream(join(br, lr), 1, false)};
  ses.holdMs = 30000;
  SeedLinkServer server({ses});
  GDT_params p = params(&info, server.port(), path, 2);
  p.timeend = kT0 + 60;
  SeedJob job(p);
  QElapsedTimer clock;
  clock.start();
  job.run();
  // The client's no-data time-out is 20 s.
  EXPECT_LT(clock.elapsed(), 10000);
  EXPECT_EQ(job.last().type, 1);
  EXPECT_TRUE(doneWith(job.last().text, "no")) << job.last().text.toStdString();
  const auto rows = wfdiscRows(path + "job.wfdisc");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][kNsamp].toInt(), 1200);
  EXPECT_EQ(rows[1][kNsamp].toInt(), 7);
  EXPECT_EQ(rows[1][kRate].toDouble(), 0.1);
  EXPECT_EQ(i4(readAll(path + rows[1][kDfile])), l);
}
