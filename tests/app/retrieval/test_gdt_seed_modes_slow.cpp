// Unattended SeedLink jobs against servers that misbehave in every phase of
// a job: each ends by itself within its bound, exit 1, naming the server
// and a reason, after exactly the connections its waits allow, keeping
// what it stored; and a server that keeps dropping the link but brings new
// samples every time is followed to the end of its data.
#include "test_gdt_seed_fixture.h"
#include "unattended.h"

#include "budget/budget.h"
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
using peers::slDataPacket;

namespace {

std::string stream(const std::vector<std::string>& recs, unsigned seq)
{
  std::string s;
  for (const std::string& r : recs)
    s += slDataPacket(seq++, r);
  return s;
}

enum Peer { Scripted, Refusing, Mute };
struct Mode {
  const char* name;
  Peer peer;
  std::vector<SeedLinkSession> sessions;  // one per connection the server takes
  int connections;                        // the job's connections (not for a refusing port)
  int boundMs;
  int exitCode;
  QStringList reasons;          // the line holds one of them
  std::vector<int32_t> saved;   // the samples stored; none: no output at all
};

// Every mode, built anew for each test; a test of its own each, so that the
// long waits of several modes run side by side.
std::vector<Mode> modes()
{
  auto session = [](std::vector<std::pair<std::string, std::string>> replies, std::vector<std::string> data = {}) {
    SeedLinkSession s;
    s.replies = std::move(replies);
    s.data = std::move(data);
    s.holdMs = 40000;
    return s;
  };
  auto times = [](int n, const SeedLinkSession& s) { return std::vector<SeedLinkSession>(static_cast<size_t>(n), s); };
  const std::string close = SeedLinkSession::kClose;
  // Bounds: the client's waits as they stand (the reconnect delay of 30 s
  // before the attempt that passes the 20 s time-out, a greeting awaited
  // 30 s, 20 s without data after a negotiation, the retry budget), plus
  // a margin.
  const int margin = 10000;

  // A few records, then for ever a keep-alive answer or a record of a
  // stream not asked for every few seconds: neither brings new samples.
  const std::vector<int32_t> first = ramp(600, 5);
  const auto stored = records(Stream{}, kT0 + 60, first);
  const auto stray = records(Stream{"GE", "APE", "00", "BHE", 20.0}, kT0 + 60, ramp(6000, 7));
  SeedLinkSession chatter;
  chatter.data = {stream(stored, 1)};
  for (unsigned i = 0; i < 150; ++i)
    chatter.data.push_back(i % 2 ? slDataPacket(100 + i, stray[i % stray.size()])
                                 : peers::slInfoPacket(false, "<seedlink/>"));
  chatter.writeGapMs = 3000;
  chatter.maxMs = BUDGET_LIMIT_MSEC + 60000;

  // A server that completes every negotiation and closes at once.
  SeedLinkSession closing;
  closing.holdMs = 0;

  // A link dropped after every few thousand bytes of new data: each new
  // connection starts again at the last record received (the requested
  // time lies inside it), then brings four new ones. More connections than
  // the budget has attempts, and longer than its time limit: only a
  // connection that brings nothing new counts.
  const std::vector<int32_t> all = ramp(20000, 5);
  const auto br = records(Stream{}, kT0 + 125, all);
  const int drops = 10;
  if (br.size() <= static_cast<size_t>(4 * drops + 1))
    return {};  // too few records for the drops: no modes, which the test reports
  std::vector<SeedLinkSession> dropping;
  for (int k = 0; k <= drops; ++k) {
    const size_t from = k == 0 ? 0 : static_cast<size_t>(4 * k);
    const size_t to = k == drops ? br.size() : static_cast<size_t>(4 * k + 5);
    SeedLinkSession s;
    s.data = {stream(std::vector<std::string>(br.begin() + static_cast<std::ptrdiff_t>(from),
                                              br.begin() + static_cast<std::ptrdiff_t>(to)),
                     static_cast<unsigned>(from + 1)) +
              (k == drops ? "END" : "")};
    s.closeAfterData = k < drops;
    dropping.push_back(s);
  }
  dropping.push_back(session({}, {"END"}));  // one more connection would be counted

  const QString reset = QStringLiteral("Connection reset by peer"), timeout = QStringLiteral("Connection timeout");
  return {
      {"refuse", Refusing, {}, 0, margin, 1, {QStringLiteral("Connection refused")}, {}},
      {"accept and close", Scripted, times(4, session({{"HELLO", close}})), 2, 30000 + margin, 1, {reset}, {}},
      {"close after the greeting", Scripted, times(4, session({{"STATION", close}})), 2, 30000 + margin, 1, {reset},
       {}},
      {"every station refused", Scripted, times(4, session({{"STATION", "ERROR\r\n"}})), 1, margin, 1,
       {QStringLiteral("station not accepted")}, {}},
      {"one keep-alive answer, then nothing", Scripted,
       times(4, session({}, {peers::slInfoPacket(false, "<seedlink/>")})), 1, 20000 + margin, 1, {timeout}, {}},
      {"accept and never answer", Mute, {}, 2, 2 * 30000 + 30000 + margin, 1, {timeout}, {}},
      {"close after every negotiation", Scripted, times(4 * BUDGET_ATTEMPTS, closing), BUDGET_ATTEMPTS,
       BUDGET_LIMIT_MSEC, 1, {reset}, {}},
      {"keep-alive and records never kept every few seconds for ever", Scripted, times(2, chatter), 1,
       BUDGET_LIMIT_MSEC + margin, 1,
       {QStringLiteral("Data transfer from the server failed; the data received before the failure was saved: "
                       "Connection timeout")},
       first},
      {"link dropped after every few thousand bytes of new data", Scripted, dropping, drops + 1,
       drops * 30000 + 2 * margin, 0, {QStringLiteral("Done (no gaps")}, all},
  };
}

constexpr int kModes = 9;

class GdtSeedModesSlow : public ::testing::TestWithParam<int>
{
};

}  // namespace

TEST_P(GdtSeedModesSlow, MisbehavingServerEndsTheJobWithinItsBound)
{
  setupKrsets();
  CNRTSINFO info;
  fillInventory(info, {{"GE", "APE", "BHZ", "00"}});
  const std::vector<Mode> all = modes();
  ASSERT_EQ(all.size(), static_cast<size_t>(kModes));
  const Mode& m = all[static_cast<size_t>(GetParam())];
  SCOPED_TRACE(m.name);
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  std::unique_ptr<SeedLinkServer> server =
      m.peer == Scripted ? std::make_unique<SeedLinkServer>(m.sessions, m.boundMs) : nullptr;
  std::unique_ptr<peers::MuteServer> mute = m.peer == Mute ? std::make_unique<peers::MuteServer>(4, m.boundMs) : nullptr;
  const int port = server ? server->port() : mute ? mute->port() : peers::refusedPort();
  const unattended::End end = unattended::run(params(&info, port, dir.path(), 2), m.boundMs);
  EXPECT_TRUE(end.byItself) << "still running after " << m.boundMs << " ms";
  EXPECT_LT(end.ms, m.boundMs);
  EXPECT_EQ(end.exitCode, m.exitCode);
  if (m.peer != Refusing)
    EXPECT_EQ(server ? server->accepted() : mute->accepted(), m.connections);
  if (m.exitCode != 0)
    EXPECT_TRUE(end.line.contains(QStringLiteral("127.0.0.1:%1").arg(port))) << end.line.toStdString();
  EXPECT_TRUE(std::any_of(m.reasons.begin(), m.reasons.end(), [&](const QString& r) { return end.line.contains(r); }))
      << end.line.toStdString();
  if (m.saved.empty()) {
    EXPECT_FALSE(end.line.contains(QStringLiteral("saved"))) << end.line.toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("job.wfdisc"))));
    return;
  }
  const auto rows = wfdiscRows(dir.filePath(QStringLiteral("job.wfdisc")));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(i4(readAll(dir.filePath(rows[0][kDfile]))), m.saved);
}

INSTANTIATE_TEST_SUITE_P(Modes, GdtSeedModesSlow, ::testing::Range(0, kModes));
