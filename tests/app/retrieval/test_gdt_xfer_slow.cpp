// XFER jobs through the client's own waits: a server that accepts and never
// says a word, and servers that misbehave in every phase of a job without
// sending a packet, run as unattended jobs.
#include "retrieval/gdt_xfer.h"
#include "silent_server.h"
#include "test_gdt_seed_fixture.h"
#include "unattended.h"

#include "budget/budget.h"
#include "peers/tcp_peer.h"
#include "peers/xfer_server.h"
#include "xfer/xfer.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace sljob;
using peers::XferStep;

TEST(GdtXferSlow, ServerThatNeverAnswersEndsTheJob)
{
  setupKrsets();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  CNRTSINFO info;
  info.AddStaChan(QStringLiteral("ABC"), QString(), QStringLiteral("BHZ"), QString(), 40.0, true, true, nullptr);
  peers::MuteServer mute(XFER_MAXATTEMPTS, 240000);
  // The one 120 s wait for the reply, and a margin of 10 s.
  silent::expectTimeOutNamingTheServer<GDT_xfer>(params(&info, mute.port(), dir.path(), 1), mute, 120000 + 10000,
                                                 1);
}

// Each ends by itself within its bound (the client's waits as they stand,
// plus 10 s), exit 1, naming the server and a reason, with nothing stored.
TEST(GdtXferSlow, ServerWithoutPacketsEndsTheJobWithinItsBound)
{
  setupKrsets();
  CNRTSINFO info;
  info.AddStaChan(QStringLiteral("ABC"), QString(), QStringLiteral("BHZ"), QString(), 40.0, true, true, nullptr);
  peers::XferWireConfig wire;
  peers::XferWireStation s;
  s.name = "ABC";
  peers::XferWireChannel bhz;
  bhz.name = "BHZ";
  bhz.instype = "STS1";
  bhz.wrdsiz = 4;
  bhz.sintUsec = 25000;
  s.chn = {bhz};
  wire.sta.push_back(s);
  const XferStep config = XferStep::raw(peers::xferMessage(peers::xferConfigBody(wire)));
  const int margin = 10000;
  // Heartbeats 5 s apart for longer than any job may wait without samples.
  std::vector<XferStep> heartbeats{XferStep::request(), config};
  for (int ms = 0; ms < BUDGET_LIMIT_MSEC + 2 * margin; ms += 5000) {
    heartbeats.push_back(XferStep::raw(peers::xferBreak(XFER_HEARTBEAT)));
    heartbeats.push_back(XferStep::silence(5000));
  }
  struct Mode {
    const char* name;
    std::vector<XferStep> steps;  // empty: a refusing port
    int boundMs;
    const char* job;  // the job's own words
  };
  const std::vector<Mode> modes{
      {"refuse", {}, margin, "Couldn't connect to server"},
      {"accept and close", {XferStep::close()}, margin, "Couldn't connect to server"},
      {"close after the request", {XferStep::request(), XferStep::close()}, margin, "Couldn't connect to server"},
      {"close after the reply", {XferStep::request(), config, XferStep::close()}, margin, "Server i/o error"},
      {"busy", {XferStep::request(), XferStep::raw(peers::xferBreak(XFER_EBUSY))}, margin,
       "Couldn't connect to server"},
      {"one heartbeat, then nothing",
       {XferStep::request(), config, XferStep::raw(peers::xferBreak(XFER_HEARTBEAT)), XferStep::silence(150000)},
       120000 + margin, "Connection timeout, no response from server"},
      // It answered and keeps the link open: not the line of a server that
      // never answered.
      {"heartbeat every few seconds for ever", heartbeats, BUDGET_LIMIT_MSEC + margin, "The server"},
  };
  for (const Mode& m : modes) {
    SCOPED_TRACE(m.name);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::unique_ptr<peers::XferServer> server =
        m.steps.empty() ? nullptr
                        : std::make_unique<peers::XferServer>(
                              std::vector<std::vector<XferStep>>(XFER_MAXATTEMPTS, m.steps), 5000);
    const int port = server ? server->port() : peers::refusedPort();
    const unattended::End end = unattended::run(params(&info, port, dir.path(), 1), m.boundMs);
    EXPECT_TRUE(end.byItself) << "still running after " << m.boundMs << " ms";
    EXPECT_LT(end.ms, m.boundMs);
    EXPECT_EQ(end.exitCode, 1);
    EXPECT_TRUE(end.line.startsWith(QString::fromLatin1(m.job))) << end.line.toStdString();
    EXPECT_TRUE(end.line.contains(QStringLiteral("127.0.0.1:%1").arg(port))) << end.line.toStdString();
    // The reason: the time-out, what the server sent, or the client's text
    // after the server.
    const int reason = end.line.indexOf(QStringLiteral(". Xfer_ErrStr(): "));
    EXPECT_TRUE(end.line.startsWith(krsets.txt_timeout) ||
                end.line.startsWith(QStringLiteral("The server 127.0.0.1:%1 sent nothing usable for ").arg(port)) ||
                (reason > 0 && reason + 17 < end.line.size()))
        << end.line.toStdString();
    EXPECT_FALSE(end.line.contains(QStringLiteral("saved"))) << end.line.toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("job.wfdisc"))));
  }
}
