// A link that drops in the middle of an ISI job sits through the client's
// pause before its reconnection: one that then fails for good, and one that
// resumes the window.
#include "settings/gretcode.h"
#include "windows/korbResults.h"
#include "test_gdt_fixture.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <mutex>

using namespace gdttest;
using peers::IacpServer;
using peers::IacpStep;
using peers::IsiName;

TEST(GdtIsiSlow, DroppedLinkConvertsWhatArrivedAndFailsTheAutomaticRun)
{
  setupKrsets();
  krsets.autorun = true;
  gretcode = 0;
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  CNRTSINFO info;
  fillInventory(info, {{"ABC", "BHZ", "00", 100.0}});

  // The reconnection meets a handshake it cannot decode: a protocol error,
  // which the client does not retry.
  peers::IacpScript refuse;
  refuse.handshake.payload = {0, 0, 0, 9};
  refuse.steps = {IacpStep::close()};
  refuse.lingerMs = 0;
  IacpServer server({script({peers::isiAck(), int32Frame({"ABC", "BHZ", "00"}, kT0, ramp(100, 3)), IacpStep::close()}),
                     refuse});

  korblinResults w(isiParams(&info, server.port(), dir.path(), kT0, kT0 + 100));
  QTimer::singleShot(30000, &w, [&w] { w.done(99); });  // ends a hung test only
  EXPECT_EQ(w.exec(), QDialog::Rejected);
  server.join();
  EXPECT_EQ(server.accepted(), 2);

  EXPECT_EQ(gretcode, 1);
  EXPECT_EQ(w.outputLog1->text(),
            QStringLiteral("Data transfer from the server failed; the data received before the failure was saved"));
  QStringList wf = lines(readAll(dir.path() + "/job.wfdisc"));
  ASSERT_EQ(wf.size(), 1);
  EXPECT_TRUE(wf[0].startsWith(QStringLiteral("ABC    BHZ00"))) << wf[0].toStdString();
  EXPECT_EQ(i4(readAll(dir.path() + "/ABC.BHZ.00.20120105134507.w")), ramp(100, 3));
  EXPECT_TRUE(spoolFiles(dir.path()).isEmpty());
  krsets.autorun = false;
  gretcode = 0;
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

// The server is restarted after the link drops: it refuses connections for
// 12 s, then serves the resumed window. The refusal is retried like the
// drop, and every sample arrives once.
TEST(GdtIsiSlow, ServerRestartedAfterADropLosesNothing)
{
  setupKrsets();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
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
  IacpServer server({script(first), script({serve})}, 60000);
  server.refuseAfter(0, 12000);

  IsiJob job(isiParams(&info, server.port(), dir.path(), kT0, kT0 + 10));
  job.run();
  server.join();
  ASSERT_TRUE(server.failures().empty()) << server.failures()[0];
  EXPECT_EQ(server.accepted(), 2);
  EXPECT_TRUE(job.last().text.startsWith(QStringLiteral("Done (no gaps"))) << job.last().text.toStdString();
  QStringList wf = lines(readAll(dir.path() + "/job.wfdisc"));
  ASSERT_EQ(wf.size(), 1) << readAll(dir.path() + "/job.wfdisc").toStdString();
  EXPECT_EQ(i4(readAll(dir.path() + "/ABC.BHZ.00.20120105134507.w")), ramp(held, 0));
}
