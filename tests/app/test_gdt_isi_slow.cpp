// A link that drops in the middle of an ISI job sits through the client's
// pause before its reconnection, which then fails for good.
#include "gretcode.h"
#include "korbResults.h"
#include "test_gdt_fixture.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTimer>

using namespace gdttest;
using peers::IacpServer;
using peers::IacpStep;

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
