// The ArcLink retrieval thread against the scripted ArcLink server, through
// its fixed waits (2 s before the first status request, the polling period,
// the client's 5-second read pauses).
#include "retrieval/gdt_arc.h"
#include "test_gdt_seed_fixture.h"
#include "output/wfdiscwriter.h"

#include "budget/budget.h"
#include "peers/arclink_server.h"
#include "peers/tcp_peer.h"
#include "support/formatsettings.h"
#include "unattended.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using namespace sljob;
using peers::ArclinkServer;
using peers::ArclinkStep;

namespace {

using ArcJob = Job<GDT_arc>;
using Lines = std::vector<std::string>;

const char* const kLine = "2011,7,4,0,0,0 2011,7,4,1,0,0 GE APE BHZ 00";

std::vector<ArclinkStep> requested(int channels = 1)
{
  std::vector<ArclinkStep> v{ArclinkServer::hello(), ArclinkServer::user()};
  v += ArclinkServer::request("REQUEST WAVEFORM format=MSEED", channels);
  return v;
}

std::string status(const std::string& request, const std::string& volume = "size=\"1024\" encrypted=\"false\"")
{
  return ArclinkServer::statusReply(request, volume, "status=\"OK\"");
}

const std::string kReady = "ready=\"true\" encrypted=\"false\"";

std::string download(const std::string& data)
{
  return std::to_string(data.size()) + "\r\n" + data + "END\r\n";
}

class GdtArcSlow : public ::testing::Test
{
protected:
  void SetUp() override
  {
    setupKrsets();
    krsets.aluser = QStringLiteral("guest");
    krsets.alchperiod = 1;
    krsets.alchtimes = 90;
    ASSERT_TRUE(dir.isValid());
    path = dir.path() + '/';
    fillInventory(info, {{"GE", "APE", "BHZ", "00"}});
  }
  GDT_params job(const ArclinkServer& server, int writeTo = 1)
  {
    const QString a = QString::fromStdString(server.address());
    GDT_params p = params(&info, a.section(':', -1).toInt(), path, 3, writeTo);
    return p;
  }
  QTemporaryDir dir;
  QString path;
  CNRTSINFO info;
};

}  // namespace

TEST_F(GdtArcSlow, TwoRecordsIntoCssAndMiniSeedThenPurge)
{
  const std::vector<int32_t> z = ramp(1000, 7);
  const auto recs = records(Stream{}, sljob::kT0 + 60, z);
  ASSERT_GE(recs.size(), 2u);
  const std::string data = recs[0] + recs[1];
  for (int writeTo : {1, 2}) {
    auto script = requested();
    script.push_back({"STATUS 42", status(kReady), true});
    script.push_back({"DOWNLOAD 42", download(data)});
    script.push_back({"PURGE 42", "OK\r\n"});
    ArclinkServer server(script);
    ArcJob j(job(server, writeTo));
    j.run();
    server.join();
    EXPECT_TRUE(doneWith(j.last().text, "no")) << j.last().text.toStdString();
    EXPECT_EQ(server.lines(), (Lines{"HELLO", "USER guest", "REQUEST WAVEFORM format=MSEED", kLine, "END",
                                     "STATUS 42", "DOWNLOAD 42", "PURGE 42"}));
    EXPECT_TRUE(server.mismatches().empty());
    if (writeTo == 2) {
      EXPECT_EQ(readAll(path + "job_GE_APE.BHZ.00.20110704000000.mseed").toStdString(), data);
    } else {
      const auto rows = wfdiscRows(path + "job.wfdisc");
      ASSERT_EQ(rows.size(), 1u);
      EXPECT_EQ(i4(readAll(path + rows[0][kDfile])), decoded(data));
      EXPECT_EQ(rows[0][kNsamp].toInt(), static_cast<int>(decoded(data).size()));
      EXPECT_NEAR(rows[0][kTime].toDouble(), sljob::kT0 + 60, 1e-4);
    }
  }
}

TEST_F(GdtArcSlow, StatusIsAskedAtMostAlchtimesTimes)
{
  krsets.alchtimes = 3;
  auto script = requested();
  script.push_back({"STATUS 42", status("ready=\"false\""), true});
  script.push_back({"STATUS 42", status("ready=\"false\"")});
  script.push_back({"STATUS 42", status("ready=\"false\"")});
  script.push_back({"PURGE 42", "OK\r\n"});
  ArclinkServer server(script);
  ArcJob j(job(server));
  j.run();
  server.join();
  EXPECT_EQ(j.last().type, 2);
  EXPECT_EQ(j.last().text, QStringLiteral("Connection timeout, no response from server: ") +
                               QString::fromStdString(server.address()));
  EXPECT_TRUE(j.has(QStringLiteral("Awaiting data. Status of request checked 2 of 3 times")));
  EXPECT_EQ(server.lines(), (Lines{"HELLO", "USER guest", "REQUEST WAVEFORM format=MSEED", kLine, "END",
                                   "STATUS 42", "STATUS 42", "STATUS 42", "PURGE 42"}));
}

TEST_F(GdtArcSlow, FailuresAfterTheRequestStillPurge)
{
  const auto recs = records(Stream{}, sljob::kT0 + 60, ramp(1000, 7));
  struct Case {
    const char* name;
    std::string status;
    std::string download;  // empty: no download
    QString message;       // %1: the server
    std::string showerr = std::string();  // the answer to SHOWERR after the failing step, if asked
  } cases[] = {
      {"1000-byte block", status(kReady), download(std::string(recs[0] + recs[1], 0, 1000)),
       QStringLiteral("Wrong size of block of downloaded data (should be 512*n)")},
      {"no encrypted attribute", status("ready=\"true\""), "",
       QStringLiteral("Requested data is encrypted, decryption not supported")},
      {"volume encrypted", status(kReady, "size=\"1024\" encrypted=\"true\""), "",
       QStringLiteral("Requested data is encrypted, decryption not supported")},
      {"not a status answer", "<nothing/>\r\nEND\r\n", "", QStringLiteral("Error parsing status of request")},
      {"status refused", "ERROR\r\n", "",
       QStringLiteral("Error checking status of request on ARCLINK server: %1: STATUS command error, no such request"),
       "no such request\r\n"},
      {"download refused", status(kReady), "ERROR\r\n",
       QStringLiteral("Error while downloading requested data: %1: DOWNLOAD command error, no data"), "no data\r\n"},
  };
  for (const Case& c : cases) {
    auto script = requested();
    script.push_back({"STATUS 42", c.status, true});
    if (!c.download.empty())
      script.push_back({"DOWNLOAD 42", c.download});
    if (!c.showerr.empty())
      script.push_back({"SHOWERR", c.showerr});
    script.push_back({"PURGE 42", "OK\r\n"});
    ArclinkServer server(script);
    ArcJob j(job(server));
    j.run();
    server.join();
    EXPECT_EQ(j.last().type, 2) << c.name;
    EXPECT_EQ(j.last().text, QString(c.message).replace(QStringLiteral("%1"), QString::fromStdString(server.address())))
        << c.name;
    EXPECT_EQ(server.lines().back(), "PURGE 42") << c.name;
  }
}

TEST_F(GdtArcSlow, StopWhileWaitingSaysNothingArrivedAndPurges)
{
  std::atomic<int> stop{0};
  auto script = requested();
  script.push_back({"STATUS 42", status("ready=\"false\""), true});
  script.push_back({"PURGE 42", "OK\r\n"});
  ArclinkServer server(script);
  GDT_params p = job(server);
  p.stop = &stop;
  // The stop comes once the job waits for its request to be ready.
  std::thread stopper([&server, &stop] {
    for (int i = 0; i < 3000 && stop.load() == 0; ++i) {
      const auto seen = server.lines();
      if (std::find(seen.begin(), seen.end(), "STATUS 42") != seen.end())
        stop = 1;
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  ArcJob j(p);
  j.run();
  stopper.join();
  server.join();
  EXPECT_EQ(j.last().type, 1);
  EXPECT_EQ(j.last().text, QStringLiteral("Stopped by the user; no data had arrived before the stop"));
  EXPECT_EQ(server.lines(), (Lines{"HELLO", "USER guest", "REQUEST WAVEFORM format=MSEED", kLine, "END",
                                   "STATUS 42", "PURGE 42"}));
}

TEST_F(GdtArcSlow, DownloadOfAnotherSizeThanAnnouncedFailsWithBothSizes)
{
  const auto recs = records(Stream{}, sljob::kT0 + 60, ramp(1000, 7));
  ASSERT_GE(recs.size(), 2u);
  const std::string data = recs[0] + recs[1];
  // A record of the same stream later on: bytes past the announced size
  // that would be stored if they were taken for the volume's.
  const std::string extra = records(Stream{}, sljob::kT0 + 600, ramp(50, 1))[0];
  const QString n1024 = sysfmt.locale->toString(1024), n1536 = sysfmt.locale->toString(1536);
  struct Case {
    const char* name;
    std::string reply;
    QString announced, received;
  } cases[] = {
      {"longer", "1024\r\n" + data + extra + "END\r\n", n1024, n1536},
      {"shorter", "1536\r\n" + data + "END\r\n", n1536, n1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto script = requested();
    script.push_back({"STATUS 42", status(kReady), true});
    script.push_back({"DOWNLOAD 42", c.reply});
    script.push_back({"PURGE 42", "OK\r\n"});
    ArclinkServer server(script);
    ArcJob j(job(server, 2));
    j.run();
    server.join();
    EXPECT_EQ(j.last().type, 2);
    EXPECT_EQ(j.last().text, QStringLiteral("The downloaded data differ in size from what the server announced: %1 bytes "
                                            "announced, %2 bytes received")
                                 .arg(c.announced, c.received));
    EXPECT_EQ(server.lines().back(), "PURGE 42");
    // What lies within the announced size is kept, nothing past it.
    EXPECT_EQ(readAll(path + "job_GE_APE.BHZ.00.20110704000000.mseed").toStdString(), data);
  }
}

// A server that accepts and never answers: the job ends within its bound
// and says that the server did not answer, naming it, rather than that it
// could not connect.
TEST_F(GdtArcSlow, ServerThatNeverAnswersEndsSayingSo)
{
  peers::MuteServer mute(4, 200000);
  ArcJob j(params(&info, mute.port(), path, 3));
  QElapsedTimer clock;
  clock.start();
  j.run();
  // One connection, whose greeting the client awaits for 30 s, and a
  // margin of 10 s.
  EXPECT_LT(clock.elapsed(), 30000 + 10000);
  EXPECT_EQ(mute.accepted(), 1);
  EXPECT_EQ(j.last().type, 2);
  EXPECT_EQ(j.last().text, QStringLiteral("Error while requesting data: Connection timeout, no response from "
                                          "server: 127.0.0.1:") +
                               QString::number(mute.port()));
}

// A record overwritten whole in the volume names no stream: it is named by
// a notice and counted as a gap, at the volume's start and at its end, and
// every other record is stored as served.
// A record overwritten whole, or one whose station code is damaged (a
// station never asked for, in a volume that holds only what was asked):
// damage at the stream's head or tail, named and counted, the job going on.
TEST_F(GdtArcSlow, RecordOverwrittenWholeIsNamedAndCounted)
{
  const auto recs = records(Stream{}, sljob::kT0 + 60, ramp(2000, 7));
  ASSERT_GE(recs.size(), 3u);
  for (int k = 0; k < 4; ++k) {
    const bool whole = k < 2;
    const size_t lost = k % 2 ? recs.size() - 1 : 0;
    SCOPED_TRACE(std::to_string(lost) + (whole ? " whole" : " station code"));
    std::string data, kept;
    for (size_t i = 0; i < recs.size(); ++i) {
      std::string bad = recs[i];
      if (whole)
        bad = std::string(512, '\x5a');
      else
        bad.replace(8, 5, "QQQQQ");
      data += i == lost ? bad : recs[i];
      if (i != lost)
        kept += recs[i];
    }
    auto script = requested();
    script.push_back({"STATUS 42", status(kReady, "size=\"" + std::to_string(data.size()) + "\" encrypted=\"false\""),
                      true});
    script.push_back({"DOWNLOAD 42", download(data)});
    script.push_back({"PURGE 42", "OK\r\n"});
    ArclinkServer server(script);
    ArcJob j(job(server, 2));
    j.run();
    server.join();
    EXPECT_TRUE(doneWith(j.last().text, "1")) << j.last().text.toStdString();
    // Bytes that begin no record are passed over up to the next record.
    EXPECT_EQ(j.countStarting(whole ? QStringLiteral("Bytes of the volume that were no records skipped: 512")
                                    : QStringLiteral("Unreadable record skipped"),
                              3),
              1);
    EXPECT_EQ(readAll(path + "job_GE_APE.BHZ.00.20110704000000.mseed").toStdString(), kept);
    QFile::remove(path + "job_GE_APE.BHZ.00.20110704000000.mseed");
  }
}

// Unattended jobs against ArcLink servers that misbehave in every phase of
// the exchange without sending a record: each ends by itself within its
// bound, exit 1, naming the server and a reason, with nothing stored. (A
// server that accepts and never answers has a test of its own above.)
TEST_F(GdtArcSlow, ServerWithoutRecordsEndsTheJobWithinItsBound)
{
  // Bounds: the client's waits as they stand (2 s before the first status
  // check, then alchperiod between checks; a download gives up after 5 s
  // without a byte; a reply line is awaited 30 s), plus 10 s.
  const int margin = 10000;
  auto with = [](std::vector<ArclinkStep> v, std::vector<ArclinkStep> more) {
    v += more;
    return v;
  };
  const std::string notReady = status("ready=\"false\" encrypted=\"false\"");
  auto closing = [](const std::string& command) {
    ArclinkStep s;
    s.command = command;
    s.close = true;
    return s;
  };
  struct Mode {
    const char* name;
    std::vector<ArclinkStep> script;
    bool refusing;
    int boundMs;
    QString reason;
    int checks = 3;  // status checks allowed (alchtimes)
  };
  // Each status query answered "not ready" just before the client's last
  // read of it (25 s after the query), and the server asked as often as it
  // answers: the job's retry budget alone ends it.
  std::vector<ArclinkStep> slowStatus = requested();
  for (int i = 0; i < 20; ++i) {
    ArclinkStep s{"STATUS 42", notReady};
    s.delayMs = 22000;
    slowStatus.push_back(s);
  }
  const std::vector<Mode> modes{
      {"refuse", {}, true, margin, QStringLiteral("Couldn't connect to ARCLINK server")},
      {"accept and close", {closing("HELLO")}, false, margin, QStringLiteral("Couldn't connect to ARCLINK server")},
      {"close after the greeting", {ArclinkServer::hello(), closing("USER")}, false, margin,
       QStringLiteral("Connection reset by peer")},
      {"close after the request's acknowledgement", with(requested(), {closing("STATUS 42")}), false, 2000 + margin,
       QStringLiteral("Connection reset by peer")},
      {"refuse every login",
       {ArclinkServer::hello(), ArclinkServer::user("ERROR\r\n"), {"SHOWERR", "no such user\r\n"}}, false, margin,
       QStringLiteral("USER command error, no such user")},
      {"never ready",
       with(requested(), {{"STATUS 42", notReady, true}, {"STATUS 42", notReady}, {"STATUS 42", notReady},
                          {"PURGE 42", "OK\r\n"}}),
       false, 2000 + 3 * 1000 + margin, QStringLiteral("Connection timeout")},
      {"ready, then silent in the download",
       with(requested(), {{"STATUS 42", status(kReady), true}, {"DOWNLOAD 42", "", false, 0, 0, 0, true}}), false,
       // The size line awaited 5 s; the request is then purged, and the
       // silent server's answer to that awaited 30 s.
       2000 + 5000 + 30000 + margin, QStringLiteral("Timeout while downloading requested data")},
      {"status answered slowly for ever", slowStatus, false, BUDGET_LIMIT_MSEC + margin,
       QStringLiteral("Connection timed out"), 1000},
  };
  for (const Mode& m : modes) {
    SCOPED_TRACE(m.name);
    QDir(path).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(path));
    std::unique_ptr<ArclinkServer> server = m.refusing ? nullptr : std::make_unique<ArclinkServer>(m.script);
    const int port = server ? QString::fromStdString(server->address()).section(':', -1).toInt()
                            : peers::refusedPort();
    krsets.alchtimes = m.checks;
    const unattended::End end = unattended::run(params(&info, port, path, 3), m.boundMs);
    EXPECT_TRUE(end.byItself) << "still running after " << m.boundMs << " ms";
    EXPECT_LT(end.ms, m.boundMs);
    EXPECT_EQ(end.exitCode, 1);
    EXPECT_TRUE(end.line.contains(QStringLiteral("127.0.0.1:%1").arg(port))) << end.line.toStdString();
    EXPECT_TRUE(end.line.contains(m.reason)) << end.line.toStdString();
    EXPECT_FALSE(end.line.contains(QStringLiteral("saved"))) << end.line.toStdString();
    EXPECT_FALSE(QFile::exists(path + "job.wfdisc"));
  }
}

// A volume sent slowly that ends early: the job is stopped in the middle,
// the server stalls, or it drops the connection, each inside a record.
// Every record that came whole is stored as served, the one cut short and
// what never came are counted as missing, and the job says why it ended.
TEST_F(GdtArcSlow, VolumeEndingEarlyKeepsEveryWholeRecord)
{
  std::vector<int32_t> samples;
  for (int i = 0; i < 40000; ++i)
    samples.push_back(static_cast<int32_t>((i * 7919) % 4001) - 2000);
  auto recs = records(Stream{}, sljob::kT0 + 60, samples);
  ASSERT_GE(recs.size(), 87u);
  recs.resize(87);
  std::string data;
  for (const std::string& r : recs)
    data += r;
  const std::string sizeLine = std::to_string(data.size()) + "\r\n";
  const QString mseed = path + "job_GE_APE.BHZ.00.20110704000000.mseed";
  struct Mode {
    const char* name;
    size_t whole;  // records sent whole before the end
    size_t part;   // bytes of the next record sent
    bool stop, close;
    QString line;  // the final line; %1 the server
  } modes[] = {
      {"stopped", 38, 200, true, false, QStringLiteral("Stopped by the user; the data received before the stop was saved")},
      {"stalled", 70, 100, false, false, QStringLiteral("Timeout while downloading requested data: %1")},
      {"cut", 50, 300, false, true, QStringLiteral("Error while downloading requested data: %1: Connection reset by peer")},
  };
  for (const Mode& m : modes) {
    SCOPED_TRACE(m.name);
    QFile::remove(mseed);
    auto script = requested();
    script.push_back({"STATUS 42", status(kReady, "size=\"" + std::to_string(data.size()) + "\" encrypted=\"false\""),
                      true});
    ArclinkStep dl{"DOWNLOAD 42", sizeLine + data + "END\r\n"};
    dl.chunk = 1500;
    dl.chunkMs = 10;
    dl.cutAt = sizeLine.size() + m.whole * 512 + m.part;
    dl.close = m.close;
    script.push_back(dl);
    ArclinkServer server(script);
    std::atomic<int> stop{0};
    GDT_params p = job(server, 2);
    p.stop = &stop;
    ArcJob j(p);
    // The stop comes once the server has sent what it sends.
    std::thread stopper([&] {
      for (int i = 0; m.stop && i < 3000 && !server.cutReached(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (m.stop) {
        stop = 1;
        j.abortWaits();
      }
    });
    j.run();
    stopper.join();
    server.join();
    const QString address = QString::fromStdString(server.address());
    EXPECT_EQ(j.last().text, QString(m.line).replace(QStringLiteral("%1"), address));
    EXPECT_EQ(j.last().type, m.stop ? 1 : 2);
    std::string kept;
    for (size_t i = 0; i < m.whole; ++i)
      kept += recs[i];
    EXPECT_TRUE(readAll(mseed).toStdString() == kept)
        << readAll(mseed).size() / 512 << " records stored, " << m.whole << " came whole";
    // The stream's data end short of the window: what is missing lies there.
    ASSERT_EQ(j.writers.size(), 1);
    EXPECT_EQ(j.writers[0]->getgaps(), 1);
    // Unattended, the same end is a failure of the job.
    if (!m.stop) {
      QFile::remove(mseed);
      ArclinkServer again(script);
      const unattended::End end = unattended::run(job(again, 2), 20000);
      again.join();
      EXPECT_EQ(end.exitCode, 1);
      EXPECT_EQ(end.line, QString(m.line).replace(QStringLiteral("%1"), QString::fromStdString(again.address())));
      EXPECT_EQ(readAll(mseed).size(), static_cast<int>(kept.size()));
    }
  }
}
