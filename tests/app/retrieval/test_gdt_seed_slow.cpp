// The SeedLink retrieval thread through the client's fixed waits: the
// 20-second time-out and the 30-second reconnect delay.
#include "retrieval/gdt_seed.h"
#include "test_gdt_seed_fixture.h"
#include "output/wfdiscwriter.h"

#include "peers/seedlink_server.h"
#include "seedlink/seedlink.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using namespace sljob;
using peers::SeedLinkServer;
using peers::SeedLinkSession;
using peers::slDataPacket;

namespace {

using SeedJob = Job<GDT_seed>;

std::string stream(const std::vector<std::string>& recs, unsigned seq)
{
  std::string s;
  for (const std::string& r : recs)
    s += slDataPacket(seq++, r);
  return s;
}

class GdtSeedSlow : public ::testing::Test
{
protected:
  void SetUp() override
  {
    setupKrsets();
    ASSERT_TRUE(dir.isValid());
    path = dir.path() + '/';
  }
  QTemporaryDir dir;
  QString path;
  CNRTSINFO info;
};

// Two connections over the records br: the first sends three of them and
// drops the link; after the reconnect the server starts again at the
// requested time, which lies inside the last record received, so the third
// comes again before the rest.
std::vector<SeedLinkSession> dropThenResume(const std::vector<std::string>& br)
{
  SeedLinkSession first;
  first.data = {stream({br[0], br[1], br[2]}, 1)};
  first.closeAfterData = true;
  SeedLinkSession second;
  second.data = {stream(std::vector<std::string>(br.begin() + 2, br.end()), 3) + "END"};
  return {first, second};
}

}  // namespace

TEST_F(GdtSeedSlow, SilenceBeforeTheWindowsEndNamesWhereEachStreamEndsAfterTheFinalPass)
{
  // The server answered and sent what it had: the line says so, which
  // stream ends short and where, which has nothing; not a time-out.
  fillInventory(info, {{"GE", "APE", "BHZ", "00"}, {"GE", "APE", "BHN", "00"}});
  const std::vector<int32_t> b = ramp(100, 5);
  SeedLinkSession ses;
  ses.data = {stream(records(Stream{}, kT0, b), 1)};
  ses.holdMs = 30000;
  SeedLinkServer server({ses});
  GDT_params p = params(&info, server.port(), path, 2);
  p.timeend = kT0 + 60;
  SeedJob job(p);
  job.run();
  EXPECT_EQ(job.last().type, 2);
  EXPECT_EQ(job.last().text.toStdString(),
            "The server 127.0.0.1:" + std::to_string(server.port()) +
                " sent nothing more for 20 sec.; the data received was saved. Ending short of the window: "
                "APE.BHZ.00 up to 2011:185-00:00:04.950. Without data: APE.BHN.00");
  const auto rows = wfdiscRows(path + "job.wfdisc");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(i4(readAll(path + rows[0][kDfile])), b);
}

TEST_F(GdtSeedSlow, DropMidWindowResumesAndWritesEachRecordOnce)
{
  fillInventory(info, {{"GE", "APE", "BHZ", "00"}});
  const std::vector<int32_t> b = ramp(2500, 5);
  const auto br = records(Stream{}, kT0 + 125, b);
  ASSERT_GE(br.size(), 5u);
  SeedLinkServer server(dropThenResume(br), 60000);
  SeedJob job(params(&info, server.port(), path, 2));
  job.run();
  EXPECT_EQ(job.last().text.left(13), QStringLiteral("Done (no gaps"));
  server.join();
  ASSERT_EQ(server.accepted(), 2);
  // The third record starts at 0:02:05 plus its first two records' samples.
  MSRecord* third = nullptr;
  std::string rec = br[2];
  ASSERT_EQ(msr_parse(&rec[0], 512, &third, 512, 0, 0), MS_NOERROR);
  const double start = MS_HPTIME2EPOCH(double(third->starttime));
  msr_free(&third);
  const int sec = static_cast<int>(start - kT0);
  const std::string time = "TIME 2011,7,4,0," + std::to_string(sec / 60) + ',' + std::to_string(sec % 60) +
                           " 2011,7,4,1,0,0";
  EXPECT_EQ(server.lines(1).at(4), time);
  const auto rows = wfdiscRows(path + "job.wfdisc");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(i4(readAll(path + rows[0][kDfile])), b);
}

// After the drop the server is being restarted and refuses connections for
// a while; the client reconnects once it is back, and the resumed window
// brings every record once.
TEST_F(GdtSeedSlow, ServerRestartedAfterADropLosesNothing)
{
  fillInventory(info, {{"GE", "APE", "BHZ", "00"}});
  const std::vector<int32_t> b = ramp(2500, 5);
  const auto br = records(Stream{}, kT0 + 125, b);
  ASSERT_GE(br.size(), 5u);
  // 12 s ends before the first reconnect, 30 s after the drop; 45 s
  // outlasts it, and the job tries again a reconnect delay later.
  for (int refuseMs : {12000, 45000}) {
    SCOPED_TRACE(refuseMs);
    QDir(path).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(path));
    SeedLinkServer server(dropThenResume(br), 60000);
    server.refuseAfter(0, refuseMs);
    SeedJob job(params(&info, server.port(), path, 2));
    job.run();
    EXPECT_EQ(job.last().text.left(13), QStringLiteral("Done (no gaps")) << job.last().text.toStdString();
    server.join();
    ASSERT_EQ(server.accepted(), 2);
    const auto rows = wfdiscRows(path + "job.wfdisc");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(i4(readAll(path + rows[0][kDfile])), b);
  }
}

TEST_F(GdtSeedSlow, DroppedLinkSaysSoAndKeepsWhatArrived)
{
  // The link breaks after some records and the server goes away before the
  // client's reconnect: the line says the connection was lost, not that
  // the server never answered, and what arrived is written.
  fillInventory(info, {{"GE", "ape", "BHZ", "00"}});
  const auto recs = records(Stream{}, kT0 + 60, ramp(100, 1));
  SeedLinkSession ses;
  ses.data = {stream(recs, 1)};
  ses.closeAfterData = true;
  auto server = std::make_unique<SeedLinkServer>(std::vector<SeedLinkSession>{ses});
  const int port = server->port();
  SeedJob job(params(&info, port, path, 1));
  std::thread closer([&server] {
    server->join();
    server.reset();
  });
  job.run();
  closer.join();
  EXPECT_EQ(job.last().type, 2);
  EXPECT_EQ(job.last().text,
            QStringLiteral("The connection to the server was lost; the data received before the failure was saved: "
                           "127.0.0.1:%1: Connection refused")
                .arg(port));
  const auto rows = wfdiscRows(path + "job.wfdisc");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][kNsamp].toInt(), 100);
}

// A damaged record, then a server that falls silent. A record whose
// header names no stream stands for no stream's end, even where it was the
// window's last: the stream's own records end short, and the job says the
// server stopped answering and where the stream ends, instead of ending as
// if the data were complete, whether the damaged record's header still
// names its stream and time or not.
TEST_F(GdtSeedSlow, DamagedRecordBeforeSilenceNeverStandsForTheStreamsEnd)
{
  fillInventory(info, {{"GE", "APE", "BHZ", "00"}});
  const auto br = records(Stream{}, kT0, ramp(1200, 5));
  ASSERT_GE(br.size(), 4u);
  const struct {
    const char* name;
    size_t sent;     // records served, the last of them damaged
    size_t at, len;  // where garbage goes in it
  } cases[] = {
      {"last record overwritten whole", br.size(), 0, SL_RECORD_SIZE},
      {"third record's samples damaged", 3, 100, 400},
      {"third record overwritten whole", 3, 0, SL_RECORD_SIZE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> sent(br.begin(), br.begin() + static_cast<std::ptrdiff_t>(c.sent));
    std::string s = stream(sent, 1);
    std::string kept;
    for (size_t i = 0; i + 1 < c.sent; ++i)
      kept += br[i];
    uint32_t x = 777;
    for (size_t i = 0; i < c.len; ++i) {
      x = x * 1103515245u + 12345u;
      s[(c.sent - 1) * SL_PACKET_SIZE + SL_HEADER_SIZE + c.at + i] = static_cast<char>(x >> 23);
    }
    SeedLinkSession ses;
    ses.data = {s};
    ses.holdMs = 40000;
    SeedLinkServer server({ses});
    GDT_params p = params(&info, server.port(), path, 2);
    p.timeend = kT0 + 60;
    SeedJob job(p);
    job.run();
    // The server did send data: the line names where it ends.
    EXPECT_EQ(job.last().type, 2) << job.last().text.toStdString();
    EXPECT_TRUE(job.last().text.startsWith(
        QStringLiteral("The server 127.0.0.1:%1 sent nothing more for 20 sec.; the data received was saved. "
                       "Ending short of the window: APE.BHZ.00 up to 2011:185-00:00:")
            .arg(server.port())))
        << job.last().text.toStdString();
    EXPECT_EQ(job.countStarting(QStringLiteral("Unreadable record skipped"), 3), 1);
    const auto rows = wfdiscRows(path + "job.wfdisc");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(i4(readAll(path + rows[0][kDfile])), decoded(kept));
  }
}
