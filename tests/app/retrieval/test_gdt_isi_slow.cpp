// A link that drops in the middle of an ISI job sits through the client's
// pause before its reconnection: one that then fails for good, and one that
// resumes the window.
#include "settings/gretcode.h"
#include "windows/korbResults.h"
#include "test_gdt_fixture.h"
#include "test_gdt_seed_fixture.h"
#include "silent_server.h"
#include "budget/budget.h"
#include "unattended.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

using namespace gdttest;
using peers::IacpServer;
using peers::IacpStep;
using peers::IsiName;

namespace {

// An automatic run of one channel whose first connection delivers
// ramp(100, 3) and then drops, the reconnections meeting later: the run
// fails (exit 1) with the line last (%1 the server's port), and keeps the
// samples that arrived. The connections made and the run's milliseconds.
std::pair<int, qint64> failsAfterTheDrop(std::vector<peers::IacpScript> later, const QString& last,
                                         int acceptTimeoutMs = 60000, bool lastIsPrefix = false)
{
  setupKrsets();
  krsets.autorun = true;
  krsets.txt_timeout = QStringLiteral("Connection timeout, no response from server");  // as the window sets it
  gretcode = 0;
  QTemporaryDir dir;
  EXPECT_TRUE(dir.isValid());
  CNRTSINFO info;
  fillInventory(info, {{"ABC", "BHZ", "00", 100.0}});
  later.insert(later.begin(),
               script({peers::isiAck(), int32Frame({"ABC", "BHZ", "00"}, kT0, ramp(100, 3)), IacpStep::close()}));
  IacpServer server(later, acceptTimeoutMs);

  korblinResults w(isiParams(&info, server.port(), dir.path(), kT0, kT0 + 100));
  QElapsedTimer clock;
  clock.start();
  QTimer::singleShot(120000, &w, [&w] { w.done(99); });  // ends a hung test only
  EXPECT_EQ(w.exec(), QDialog::Rejected);
  const qint64 ms = clock.elapsed();
  server.join();

  EXPECT_EQ(gretcode, 1);
  if (lastIsPrefix) {
    EXPECT_TRUE(w.outputLog1->text().startsWith(last.arg(server.port()))) << w.outputLog1->text().toStdString();
  } else {
    EXPECT_EQ(w.outputLog1->text(), last.arg(server.port()));
  }
  QStringList wf = lines(readAll(dir.path() + "/job.wfdisc"));
  EXPECT_EQ(wf.size(), 1);
  EXPECT_TRUE(wf.value(0).startsWith(QStringLiteral("ABC    BHZ00"))) << wf.value(0).toStdString();
  EXPECT_EQ(i4(readAll(dir.path() + "/ABC.BHZ.00.20120105134507.w")), ramp(100, 3));
  EXPECT_TRUE(spoolFiles(dir.path()).isEmpty());
  krsets.autorun = false;
  gretcode = 0;
  return {server.accepted(), ms};
}

}  // namespace

TEST(GdtIsiSlow, DroppedLinkConvertsWhatArrivedAndFailsTheAutomaticRun)
{
  // The reconnection meets a handshake it cannot decode: a protocol error,
  // which the client does not retry, named with the server like any other.
  peers::IacpScript refuse;
  refuse.handshake.payload = {0, 0, 0, 9};
  refuse.steps = {IacpStep::close()};
  refuse.lingerMs = 0;
  const auto run = failsAfterTheDrop(
      {refuse}, QStringLiteral("Data transfer from the server failed; the data received before the failure was saved: "
                               "127.0.0.1:%1: Protocol error"));
  EXPECT_EQ(run.first, 2);
}

// A server that sends an empty location as NUL bytes, while the request
// names it with two blanks: after the link drops, the resumed request must
// start one sample after the last one received, so that no sample is
// written twice.
TEST(GdtIsiSlow, ResumedWindowOfAnEmptyLocationStartsAfterTheLastSampleReceived)
{
  setupKrsets();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  CNRTSINFO info;
  fillInventory(info, {{"ABC", "BHN", "", 100.0}});
  const IsiName nul{"ABC", "BHN", std::string(2, '\0')};
  const int held = 1000;  // the server holds kT0 .. kT0 + 9.99, sample i is i

  // First connection: three packets, then the link drops.
  std::vector<IacpStep> first{peers::isiAck()};
  for (int k = 0; k < 3; ++k)
    first.push_back(int32Frame(nul, kT0 + k, ramp(100, 100 * k)));
  first.push_back(IacpStep::close());
  // Second connection: whatever the resumed window asks for.
  std::vector<double> resumedAt;
  std::mutex lock;
  IacpStep serve = peers::isiAckThen([&](peers::IacpConn& conn, const peers::IsiRequest& req) {
    for (const peers::IsiWindow& w : req.windows) {
      {
        std::lock_guard<std::mutex> g(lock);
        resumedAt.push_back(w.beg);
      }
      int i = std::max(0, static_cast<int>(std::ceil((w.beg - kT0) * 100.0 - 1e-6)));
      while (i < held) {
        peers::IsiPacket p;
        p.name = nul;
        p.tofs = kT0 + i / 100.0;
        p.samples = ramp(std::min(100, held - i), i);
        if (!conn.sendFrame(peers::kIsiGenericTs, peers::isiPacketBytes(p)))
          return false;
        i += static_cast<int>(p.samples.size());
      }
    }
    return conn.sendFrame(peers::kIacpAlert, peers::be32(IACP_ALERT_REQUEST_COMPLETE));
  });
  IacpServer server({script(first), script({serve})});

  IsiJob job(isiParams(&info, server.port(), dir.path(), kT0, kT0 + 10));
  job.run();
  server.join();
  ASSERT_TRUE(server.failures().empty()) << server.failures()[0];
  EXPECT_EQ(server.accepted(), 2);
  {
    std::lock_guard<std::mutex> g(lock);
    ASSERT_EQ(resumedAt.size(), 1u);
    EXPECT_NEAR(resumedAt[0], kT0 + 3.0, 1e-6);
  }
  EXPECT_TRUE(job.last().text.startsWith(QStringLiteral("Done (no gaps"))) << job.last().text.toStdString();

  // One segment holding every sample once, in order.
  QStringList wf = lines(readAll(dir.path() + "/job.wfdisc"));
  ASSERT_EQ(wf.size(), 1) << readAll(dir.path() + "/job.wfdisc").toStdString();
  EXPECT_EQ(wf[0].split(QLatin1Char(' '), Qt::SkipEmptyParts).value(7), QStringLiteral("1000")) << wf[0].toStdString();
  EXPECT_EQ(i4(readAll(dir.path() + "/ABC.BHN.__.20120105134507.w")), ramp(held, 0));
}

// A server that resumes a window with the whole packet holding its start
// sends samples again that were stored already: each is stored once, and
// the job says how many it dropped, once per stream.
TEST(GdtIsiSlow, SamplesAResumeSendsAgainAreStoredOnce)
{
  setupKrsets();
  const IsiName bhz{"ABC", "BHZ", "00"}, bhn{"ABC", "BHN", "00"};
  const std::vector<int32_t> z = ramp(1000, 0), n = ramp(1000, 5000, -3);
  auto part = [](const std::vector<int32_t>& v, int from, int count) {
    return std::vector<int32_t>(v.begin() + from, v.begin() + from + count);
  };
  // The first connection hands out packets of one second, and drops after
  // three of BHZ and two of BHN.
  std::vector<IacpStep> first{peers::isiAck()};
  for (int k = 0; k < 3; ++k) {
    first.push_back(int32Frame(bhz, kT0 + k, part(z, 100 * k, 100)));
    if (k < 2)
      first.push_back(int32Frame(bhn, kT0 + k, part(n, 100 * k, 100)));
  }
  first.push_back(IacpStep::close());
  // Its store holds packets of 2.5 s: the resumes at 3.0 s and 2.0 s get
  // the packets from 2.5 s and 0.0 s on.
  std::vector<peers::IsiPacket> held;
  for (int k = 0; k < 4; ++k) {
    for (const IsiName* name : {&bhz, &bhn}) {
      peers::IsiPacket p;
      p.name = *name;
      p.tofs = kT0 + 2.5 * k;
      p.samples = part(name == &bhz ? z : n, 250 * k, 250);
      held.push_back(p);
    }
  }

  for (int writeTo : {1, 2}) {
    SCOPED_TRACE(writeTo);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    CNRTSINFO info;
    fillInventory(info, {{"ABC", "BHZ", "00", 100.0}, {"ABC", "BHN", "00", 100.0}});
    IacpServer server({script(first), script({peers::isiServeHeld(held)})});
    GDT_params p = isiParams(&info, server.port(), dir.path(), kT0, kT0 + 10);
    p.write_to = writeTo;
    if (writeTo == 2)
      p.file = QStringLiteral("job");
    IsiJob job(p);
    job.run();
    server.join();
    ASSERT_TRUE(server.failures().empty()) << server.failures()[0];
    EXPECT_EQ(server.accepted(), 2);
    EXPECT_TRUE(job.last().text.startsWith(QStringLiteral("Done (no gaps"))) << job.last().text.toStdString();
    EXPECT_EQ(job.count(QStringLiteral("Samples received before and sent again by the server dropped: ABC.BHZ.00, 50"), 3),
              1);
    EXPECT_EQ(
        job.count(QStringLiteral("Samples received before and sent again by the server dropped: ABC.BHN.00, 200"), 3), 1);

    if (writeTo == 1) {
      // One segment per stream holding every sample once, in order.
      QStringList wf = lines(readAll(dir.path() + "/job.wfdisc"));
      ASSERT_EQ(wf.size(), 2) << readAll(dir.path() + "/job.wfdisc").toStdString();
      for (const QString& row : wf)
        EXPECT_EQ(row.split(QLatin1Char(' '), Qt::SkipEmptyParts).value(7), QStringLiteral("1000")) << row.toStdString();
      EXPECT_EQ(i4(readAll(dir.path() + "/ABC.BHZ.00.20120105134507.w")), z);
      EXPECT_EQ(i4(readAll(dir.path() + "/ABC.BHN.00.20120105134507.w")), n);
    } else {
      EXPECT_EQ(sljob::decoded(readAll(dir.path() + "/job_ABC.BHZ.00.20120105134507.mseed").toStdString()), z);
      EXPECT_EQ(sljob::decoded(readAll(dir.path() + "/job_ABC.BHN.00.20120105134507.mseed").toStdString()), n);
    }
  }
}

// The server is restarted after the link drops: it refuses connections for
// a while, up to the 55 s a restart may take, then serves the resumed
// window. The refusal is retried like the drop, and every sample arrives
// once.
TEST(GdtIsiSlow, ServerRestartedAfterADropLosesNothing)
{
  setupKrsets();
  CNRTSINFO info;
  fillInventory(info, {{"ABC", "BHZ", "00", 100.0}});
  const IsiName name{"ABC", "BHZ", "00"};
  const int held = 1000;  // kT0 .. kT0 + 9.99, sample i is i

  std::vector<IacpStep> first{peers::isiAck()};
  for (int k = 0; k < 3; ++k)
    first.push_back(int32Frame(name, kT0 + k, ramp(100, 100 * k)));
  first.push_back(IacpStep::close());
  IacpStep serve = peers::isiAckThen([&](peers::IacpConn& conn, const peers::IsiRequest& req) {
    for (const peers::IsiWindow& w : req.windows) {
      int i = std::max(0, static_cast<int>(std::ceil((w.beg - kT0) * 100.0 - 1e-6)));
      while (i < held) {
        peers::IsiPacket p;
        p.name = name;
        p.tofs = kT0 + i / 100.0;
        p.samples = ramp(std::min(100, held - i), i);
        if (!conn.sendFrame(peers::kIsiGenericTs, peers::isiPacketBytes(p)))
          return false;
        i += static_cast<int>(p.samples.size());
      }
    }
    return conn.sendFrame(peers::kIacpAlert, peers::be32(IACP_ALERT_REQUEST_COMPLETE));
  });
  for (int awayMs : {12000, 55000}) {
    SCOPED_TRACE(awayMs);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    IacpServer server({script(first), script({serve})}, awayMs + 30000);
    server.refuseAfter(0, awayMs);
    const unattended::End end =
        unattended::run(isiParams(&info, server.port(), dir.path(), kT0, kT0 + 10), awayMs + 60000);
    server.join();
    ASSERT_TRUE(server.failures().empty()) << server.failures()[0];
    EXPECT_TRUE(end.byItself);
    EXPECT_EQ(end.exitCode, 0);
    EXPECT_EQ(server.accepted(), 2);
    EXPECT_TRUE(end.line.startsWith(QStringLiteral("Done (no gaps"))) << end.line.toStdString();
    QStringList wf = lines(readAll(dir.path() + "/job.wfdisc"));
    ASSERT_EQ(wf.size(), 1) << readAll(dir.path() + "/job.wfdisc").toStdString();
    EXPECT_EQ(i4(readAll(dir.path() + "/ABC.BHZ.00.20120105134507.w")), ramp(held, 0));
  }
}

// A resumed request that the server refuses every time, or drops before it
// is acknowledged, ends the automatic run after the bounded attempts with
// exit 1 and the refusal's reason; what arrived before is kept.
TEST(GdtIsiSlow, ResumeRefusedEveryTimeEndsWithTheReason)
{
  std::vector<peers::IacpScript> scripts;
  // Drops and refusals by turns, the last attempt refused.
  for (int i = ISI_MAX_REQUEST_ATTEMPTS - 1; i >= 0; --i)
    scripts.push_back(script({i % 2 ? peers::isiAckCut(1) : peers::isiAck(IACP_ALERT_REQUEST_DENIED)}));
  const auto run = failsAfterTheDrop(
      scripts, QStringLiteral("Data transfer from the server failed; the data received before the failure was saved: "
                              "127.0.0.1:%1: client request refused"));
  EXPECT_EQ(run.first, 1 + ISI_MAX_REQUEST_ATTEMPTS);
  // A pause of 5 s before each of the attempts, and no more.
  EXPECT_LT(run.second, (ISI_MAX_REQUEST_ATTEMPTS + 3) * ISI_RECONNECT_WAIT);
}

// A server that accepts and never says a word: the job ends after the
// client's waits and a small margin, saying that the server did not answer
// and naming it.
TEST(GdtIsiSlow, ServerThatNeverAnswersEndsTheJob)
{
  setupKrsets();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  CNRTSINFO info;
  fillInventory(info, {{"ABC", "BHZ", "00", 100.0}});
  peers::MuteServer mute(IACP_MAX_CONNECT_ATTEMPTS, 240000);
  // Two handshakes of 30 s with the 10 s pause between them, and a margin
  // of 10 s.
  silent::expectTimeOutNamingTheServer<GDT_isi>(isiParams(&info, mute.port(), dir.path(), kT0, kT0 + 100), mute,
                                                IACP_MAX_SILENT_ATTEMPTS * IACP_MINTIMEO + 10000 + 10000,
                                                IACP_MAX_SILENT_ATTEMPTS);
}

// Servers that take every resumed request and then fail, without a new
// sample: the job ends by itself once its retry budget is spent, exit 1,
// naming the server and the last reason, with what arrived before kept.
// Each later connection costs the client's pause before it (the server's
// handshake keeps its time-outs short), and the first connection's samples
// gave the budget back in full.
TEST(GdtIsiSlow, ServerThatFailsEveryResumedRequestEndsWithinTheBudget)
{
  const QString saved =
      QStringLiteral("Data transfer from the server failed; the data received before the failure was saved: ");
  struct Mode {
    const char* name;
    std::vector<IacpStep> steps;
    QString reason;
  };
  const std::vector<Mode> modes{
      {"closed after the acknowledgement", {peers::isiAck(), IacpStep::close()},
       QStringLiteral("127.0.0.1:%1: Connection reset by peer")},
      {"busy after the acknowledgement",
       {peers::isiAck(), IacpStep::frame(peers::kIacpAlert, peers::be32(IACP_ALERT_SERVER_BUSY))},
       QStringLiteral("127.0.0.1:%1: too many active connections")},
      // It answered every request: a server that sends nothing usable,
      // not one that never answered.
      {"one heartbeat, then silence",
       {peers::isiAck(), IacpStep::frame(peers::kIacpHeartbeat), IacpStep::untilClosed(5000)},
       QStringLiteral("The server 127.0.0.1:%1 sent nothing usable for ")},
  };
  for (const Mode& m : modes) {
    SCOPED_TRACE(m.name);
    // Far more connections than the budget allows: the port must not start
    // refusing before the budget ends the job.
    std::vector<peers::IacpScript> later(4 * BUDGET_ATTEMPTS, script(m.steps));
    // The connections come a pause apart: a port idle for three pauses
    // has seen the last one.
    const auto run = failsAfterTheDrop(later, saved + m.reason, 3 * ISI_RECONNECT_WAIT, m.reason.endsWith(' '));
    EXPECT_EQ(run.first, 1 + BUDGET_ATTEMPTS);
    EXPECT_LT(run.second, (BUDGET_ATTEMPTS + 4) * ISI_RECONNECT_WAIT);
  }
}

// A server that acknowledged the request and then only trickles bytes, each
// within the link's time-out, is not one that never answered: once the
// budget's time without new samples is spent (shortened here, but never
// below what the first connection may take), the line says that it sent
// nothing usable for so long, after what was saved when something was. One
// that sends only packets that cannot be decoded, each skipped, ends then
// too, with the reason they could not be.
TEST(GdtIsiSlow, ServerThatTricklesBytesSentNothingUsable)
{
  setupKrsets();
  krsets.txt_timeout = QStringLiteral("Connection timeout, no response from server");
  const IsiName bhz{"ABC", "BHZ", "00"};
  auto trickle = [bhz](peers::IacpConn& conn) {
    peers::IsiPacket p;
    p.name = bhz;
    p.tofs = kT0 + 1;
    p.samples = ramp(2000, 1);
    p.compressed = false;
    const Bytes frame = peers::iacpFrameBytes(9, peers::kIsiGenericTs, peers::isiPacketBytes(p));
    for (uint8_t b : frame) {
      if (!conn.sendRaw({b}) || conn.closedByClient())
        return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
  };
  peers::IsiPacket p;
  p.name = bhz;
  p.tofs = kT0 + 1;
  p.samples = ramp(100, 101);
  Bytes bad = peers::isiPacketBytes(p);
  bad[60] = 9;  // no compression known
  auto undecodable = [bad](peers::IacpConn& conn) {
    while (!conn.closedByClient()) {
      if (!conn.sendFrame(peers::kIsiGenericTs, bad))
        return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  };
  const std::function<bool(peers::IacpConn&)> tricklesBytes = trickle, sendsUndecodable = undecodable;
  const QString unusable = QStringLiteral(" sent nothing usable for 1 min.");
  const QString unsupported = QStringLiteral(": Operation not supported");
  struct Case {
    const char* name;
    bool first;  // a whole packet comes first
    const char* start;
    const std::function<bool(peers::IacpConn&)>& serve;
    const QString& end;  // after the server
  } cases[] = {
      {"nothing stored", false, "The server 127.0.0.1:", tricklesBytes, unusable},
      {"a packet stored first", true,
       "Data transfer from the server failed; the data received before the failure was saved: The server 127.0.0.1:",
       tricklesBytes, unusable},
      {"undecodable packets, nothing stored", false, "Initiate Data Request error: 127.0.0.1:", sendsUndecodable,
       unsupported},
      {"undecodable packets after one stored", true,
       "Data transfer from the server failed; the data received before the failure was saved: 127.0.0.1:",
       sendsUndecodable, unsupported},
  };
  // Both jobs side by side: each sits through the budget's time.
  std::vector<std::unique_ptr<IacpServer>> servers;
  std::vector<std::unique_ptr<QTemporaryDir>> outs;
  std::vector<std::unique_ptr<IsiJob>> jobs;
  CNRTSINFO info;
  fillInventory(info, {{"ABC", "BHZ", "00", 100.0}});
  for (const Case& c : cases) {
    std::vector<IacpStep> steps{peers::isiAck()};
    if (c.first)
      steps.push_back(int32Frame(bhz, kT0, ramp(100, 1)));
    steps.push_back(IacpStep::call(c.serve));
    servers.push_back(std::make_unique<IacpServer>(std::vector<peers::IacpScript>{script(steps)}, 5000));
    outs.push_back(std::make_unique<QTemporaryDir>());
    jobs.push_back(std::make_unique<IsiJob>(isiParams(&info, servers.back()->port(), outs.back()->path(), kT0, kT0 + 3)));
    jobs.back()->budgetLimitMs = 2 * IACP_MINTIMEO + 2000;
    jobs.back()->start();
  }
  for (size_t k = 0; k < jobs.size(); ++k) {
    SCOPED_TRACE(cases[k].name);
    ASSERT_TRUE(jobs[k]->wait(120000));
    const QString last = jobs[k]->last().text;
    EXPECT_TRUE(last.startsWith(QString::fromLatin1(cases[k].start) + QString::number(servers[k]->port()) +
                                cases[k].end))
        << last.toStdString();
    EXPECT_EQ(readAll(outs[k]->path() + "/job.wfdisc").isEmpty(), !cases[k].first);
    EXPECT_FALSE(last.contains(QStringLiteral("no response from server"))) << last.toStdString();
  }
}
