// Unattended ISI jobs against servers that misbehave in every phase of a
// job without ever sending a sample: each ends by itself within its bound,
// exit 1, naming the server and a reason, with nothing stored. And a server
// that drops the link every few thousand bytes of new data: the job goes
// on as long as samples come, and completes with every sample exact.
#include "test_gdt_fixture.h"
#include "unattended.h"

#include "budget/budget.h"
#include "peers/tcp_peer.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>

using namespace gdttest;
using peers::IacpScript;
using peers::IacpServer;
using peers::IacpStep;
using peers::IsiName;

namespace {

// Scripts enough for more connections than any bound allows.
std::vector<IacpScript> every(const IacpScript& s)
{
  return std::vector<IacpScript>(4 * BUDGET_ATTEMPTS, s);
}

IacpScript steps(std::vector<IacpStep> st)
{
  return script(std::move(st));
}

// Every resumed request is answered with one packet of the stream named,
// each later than the one before, and the link drops: new samples, though
// none the job can store.
IacpScript laterEachTime(const IsiName& name, double from, std::shared_ptr<std::atomic<int>> sent)
{
  return steps({peers::isiAckThen([name, from, sent](peers::IacpConn& conn, const peers::IsiRequest&) {
    peers::IsiPacket p;
    p.name = name;
    p.tofs = from + sent->fetch_add(1);
    p.samples = ramp(100, 0);
    conn.sendFrame(peers::kIsiGenericTs, peers::isiPacketBytes(p));
    return false;
  })});
}

// Every request is acknowledged, then a data frame of many samples comes
// a byte at a time, each byte well within the client's read time-out: the
// frame would take far longer than any budget to arrive.
IacpScript trickling()
{
  return steps({peers::isiAck(), IacpStep::call([](peers::IacpConn& conn) {
    peers::IsiPacket p;
    p.name = {"ABC", "BHZ", "00"};
    p.tofs = kT0;
    p.samples = ramp(4000, 0);
    const std::vector<uint8_t> frame = peers::iacpFrameBytes(2, peers::kIsiGenericTs, peers::isiPacketBytes(p));
    for (uint8_t b : frame) {
      if (!conn.sendRaw({b}))
        return false;  // the client gave up
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  })});
}

// One test a mode, so that the long waits of several modes run side by side.
constexpr int kModes = 10;

class GdtIsiModes : public ::testing::TestWithParam<int>
{
};

}  // namespace

TEST_P(GdtIsiModes, ServerWithoutSamplesEndsTheJobWithinItsBound)
{
  setupKrsets();
  CNRTSINFO info;
  fillInventory(info, {{"ABC", "BHZ", "00", 100.0}});
  IacpScript unanswered;  // takes the connection, never a word
  unanswered.handshake.answer = false;
  unanswered.steps = {IacpStep::untilClosed(40000)};
  unanswered.lingerMs = 0;
  IacpScript closing;  // takes the connection and closes it
  closing.handshake.skip = true;
  closing.steps = {IacpStep::close()};
  closing.lingerMs = 0;
  // Bounds: the client's waits as they stand (the handshake's time-out of
  // 30 s, the 10 s between connection attempts, the 5 s before a request
  // is sent again, the test server's handshake cutting read time-outs to
  // 300 ms), plus a margin of 10 s.
  const int margin = 10000;
  // A close meets the client's write or its read.
  const QStringList dropped{QStringLiteral("Connection reset by peer"), QStringLiteral("Broken pipe")};
  // A server that answered and kept the link open, but sent nothing that
  // could be stored, is not one that never answered.
  const QStringList unusable{QStringLiteral(" sent nothing usable for ")};
  struct Mode {
    const char* name;
    std::function<std::unique_ptr<IacpServer>()> server;  // null: a refusing port
    int boundMs;
    QStringList reasons;  // the line holds one of them
  };
  const std::vector<Mode> modes{
      {"refuse", nullptr, margin, QStringList{QStringLiteral("Connection refused")}},
      {"accept and never answer", [&] { return std::make_unique<IacpServer>(every(unanswered), 60000); },
       IACP_MAX_SILENT_ATTEMPTS * IACP_MINTIMEO + 10000 + margin, QStringList{QStringLiteral("Connection timeout")}},
      {"accept and close", [&] { return std::make_unique<IacpServer>(every(closing), 20000); },
       (IACP_MAX_CONNECT_ATTEMPTS - 1) * 10000 + margin, dropped},
      {"close after the handshake",
       [&] { return std::make_unique<IacpServer>(every(steps({IacpStep::close()})), 20000); },
       (ISI_MAX_REQUEST_ATTEMPTS - 1) * ISI_RECONNECT_WAIT + margin, dropped},
      {"close after the acknowledgement",
       [&] { return std::make_unique<IacpServer>(every(steps({peers::isiAck(), IacpStep::close()})), 20000); },
       BUDGET_ATTEMPTS * ISI_RECONNECT_WAIT + margin, dropped},
      {"busy every time",
       [&] { return std::make_unique<IacpServer>(every(steps({peers::isiAck(IACP_ALERT_SERVER_BUSY)})), 20000); },
       margin, QStringList{QStringLiteral("too many active connections")}},
      {"one heartbeat, then nothing",
       [&] {
         return std::make_unique<IacpServer>(
             every(steps({peers::isiAck(), IacpStep::frame(peers::kIacpHeartbeat), IacpStep::untilClosed(5000)})),
             20000);
       },
       BUDGET_ATTEMPTS * (ISI_RECONNECT_WAIT + 1000) + margin, unusable},
      {"a stream not asked for, later each time",
       [&] {
         return std::make_unique<IacpServer>(
             every(laterEachTime({"XYZ", "BHZ", "00"}, kT0, std::make_shared<std::atomic<int>>(0))), 20000);
       },
       BUDGET_ATTEMPTS * (ISI_RECONNECT_WAIT + 1000) + margin, dropped},
      {"the stream asked for, before the window, later each time",
       [&] {
         return std::make_unique<IacpServer>(
             every(laterEachTime({"ABC", "BHZ", "00"}, kT0 - 3600, std::make_shared<std::atomic<int>>(0))), 20000);
       },
       BUDGET_ATTEMPTS * (ISI_RECONNECT_WAIT + 1000) + margin, dropped},
      {"a data frame a byte at a time", [&] { return std::make_unique<IacpServer>(every(trickling()), 20000); },
       BUDGET_LIMIT_MSEC + margin, unusable},
  };
  ASSERT_EQ(modes.size(), static_cast<size_t>(kModes));
  {
    const Mode& m = modes[static_cast<size_t>(GetParam())];
    SCOPED_TRACE(m.name);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::unique_ptr<IacpServer> server = m.server ? m.server() : nullptr;
    const int port = server ? server->port() : peers::refusedPort();
    const unattended::End end = unattended::run(isiParams(&info, port, dir.path(), kT0, kT0 + 100), m.boundMs);
    EXPECT_TRUE(end.byItself) << "still running after " << m.boundMs << " ms";
    EXPECT_LT(end.ms, m.boundMs);
    EXPECT_EQ(end.exitCode, 1);
    const QString server_ = QStringLiteral("127.0.0.1:%1").arg(port);
    EXPECT_TRUE(end.line.contains(server_)) << end.line.toStdString();
    EXPECT_TRUE(std::any_of(m.reasons.begin(), m.reasons.end(), [&](const QString& r) { return end.line.contains(r); }))
        << end.line.toStdString();
    // Nothing arrived, so nothing is said to be saved and nothing stored.
    EXPECT_FALSE(end.line.contains(QStringLiteral("saved"))) << end.line.toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("job.wfdisc"))));
    EXPECT_TRUE(spoolFiles(dir.path()).isEmpty());
  }
}

INSTANTIATE_TEST_SUITE_P(Slow, GdtIsiModes, ::testing::Range(0, kModes));

// Every connection serves five packets of the resumed window and then
// drops: ten connections, more than the budget holds, each bringing new
// samples that give it back.
TEST(GdtIsiModesSlow, DropAfterEveryFewThousandBytesCompletesWithEverySample)
{
  setupKrsets();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  CNRTSINFO info;
  fillInventory(info, {{"ABC", "BHZ", "00", 100.0}});
  const IsiName name{"ABC", "BHZ", "00"};
  const int perConnection = 5, perPacket = 100, connections = 2 + BUDGET_ATTEMPTS;
  const int held = connections * perConnection * perPacket;
  IacpStep serve = peers::isiAckThen([&](peers::IacpConn& conn, const peers::IsiRequest& req) {
    for (const peers::IsiWindow& w : req.windows) {
      int i = std::max(0, static_cast<int>(std::ceil((w.beg - kT0) * 100.0 - 1e-6)));
      for (int k = 0; k < perConnection && i < held; ++k) {
        peers::IsiPacket p;
        p.name = name;
        p.tofs = kT0 + i / 100.0;
        p.samples = ramp(std::min(perPacket, held - i), i);
        if (!conn.sendFrame(peers::kIsiGenericTs, peers::isiPacketBytes(p)))
          return false;
        i += static_cast<int>(p.samples.size());
      }
      if (i >= held)
        return conn.sendFrame(peers::kIacpAlert, peers::be32(IACP_ALERT_REQUEST_COMPLETE));
    }
    return false;  // the link drops
  });
  IacpServer server(std::vector<IacpScript>(connections, script({serve})), 30000);
  const int bound = connections * (ISI_RECONNECT_WAIT + 1000) + 10000;
  const unattended::End end =
      unattended::run(isiParams(&info, server.port(), dir.path(), kT0, kT0 + held / 100.0), bound);
  server.join();
  EXPECT_TRUE(end.byItself);
  EXPECT_EQ(end.exitCode, 0);
  EXPECT_EQ(server.accepted(), connections);
  EXPECT_TRUE(end.line.startsWith(QStringLiteral("Done (no gaps"))) << end.line.toStdString();
  EXPECT_EQ(i4(readAll(dir.path() + "/ABC.BHZ.00.20120105134507.w")), ramp(held, 0));
}
