// Unattended SeedLink jobs against servers that misbehave in every phase of
// a job without ever sending a record: each ends by itself within its
// bound, exit 1, naming the server and a reason, with nothing stored. (A
// server that accepts and never answers, and one that closes after every
// negotiation, have tests of their own in test_gdt_seed_slow.cpp.)
#include "test_gdt_seed_fixture.h"
#include "unattended.h"

#include "peers/seedlink_server.h"
#include "peers/tcp_peer.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <memory>

using namespace sljob;
using peers::SeedLinkServer;
using peers::SeedLinkSession;

TEST(GdtSeedModesSlow, ServerWithoutRecordsEndsTheJobWithinItsBound)
{
  setupKrsets();
  CNRTSINFO info;
  fillInventory(info, {{"GE", "APE", "BHZ", "00"}});
  auto session = [](std::vector<std::pair<std::string, std::string>> replies, std::vector<std::string> data = {}) {
    SeedLinkSession s;
    s.replies = std::move(replies);
    s.data = std::move(data);
    s.holdMs = 40000;
    return s;
  };
  const std::string close = SeedLinkSession::kClose;
  // Bounds: the client's waits as they stand (a failed connection, then
  // the reconnect delay of 30 s before the one that passes the 20 s
  // time-out; 20 s without data after a negotiation), plus 10 s.
  const int margin = 10000;
  struct Mode {
    const char* name;
    SeedLinkSession session;
    bool refusing;  // a port that refuses, no server
    int boundMs;
    QStringList reasons;  // the line holds one of them
  };
  const std::vector<Mode> modes{
      {"refuse", {}, true, margin, {QStringLiteral("Connection refused")}},
      {"accept and close", session({{"HELLO", close}}), false, 30000 + margin,
       {QStringLiteral("Connection timeout")}},
      {"close after the greeting", session({{"STATION", close}}), false, 30000 + margin,
       {QStringLiteral("Connection timeout")}},
      {"every station refused", session({{"STATION", "ERROR\r\n"}}), false, margin,
       {QStringLiteral("station not accepted")}},
      {"one keep-alive answer, then nothing", session({}, {peers::slInfoPacket(false, "<seedlink/>")}), false,
       20000 + margin, {QStringLiteral("Connection timeout")}},
  };
  for (const Mode& m : modes) {
    SCOPED_TRACE(m.name);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::unique_ptr<SeedLinkServer> server =
        m.refusing ? nullptr
                   : std::make_unique<SeedLinkServer>(std::vector<SeedLinkSession>(4, m.session), m.boundMs);
    const int port = server ? server->port() : peers::refusedPort();
    const unattended::End end = unattended::run(params(&info, port, dir.path(), 2), m.boundMs);
    EXPECT_TRUE(end.byItself) << "still running after " << m.boundMs << " ms";
    EXPECT_LT(end.ms, m.boundMs);
    EXPECT_EQ(end.exitCode, 1);
    EXPECT_TRUE(end.line.contains(QStringLiteral("127.0.0.1:%1").arg(port))) << end.line.toStdString();
    EXPECT_TRUE(std::any_of(m.reasons.begin(), m.reasons.end(), [&](const QString& r) { return end.line.contains(r); }))
        << end.line.toStdString();
    EXPECT_FALSE(end.line.contains(QStringLiteral("saved"))) << end.line.toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("job.wfdisc"))));
  }
}
