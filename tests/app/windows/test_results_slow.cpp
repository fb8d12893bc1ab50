// The results window through the SeedLink client's fixed 20-second wait: a
// job whose server falls silent after it sent data ends short of the
// window, and the window shows that end as a warning with the bar where
// the saved data reaches.
#include "windows/korbResults.h"
#include "settings/gretcode.h"
#include "../retrieval/test_gdt_seed_fixture.h"

#include "peers/seedlink_server.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace sljob;

TEST(ResultsSlow, SeedlinkJobThatEndsShortAfterDataKeepsItsBarAndWarns)
{
  setupKrsets();
  krsets.timeformat = 4;
  gretcode = 0;
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  CNRTSINFO info;
  fillInventory(info, {{"GE", "APE", "BHZ", "00"}});
  // Five seconds of data, of the 5.5 asked for; then the server holds the
  // connection without a word.
  std::string data;
  unsigned seq = 1;
  for (const std::string& r : records(Stream{}, kT0, ramp(100, 5)))
    data += peers::slDataPacket(seq++, r);
  peers::SeedLinkSession ses;
  ses.data = {data};
  ses.holdMs = 30000;
  peers::SeedLinkServer server({ses});
  GDT_params p = params(&info, server.port(), dir.path() + '/', 2);
  p.timeend = kT0 + 5.5;
  korblinResults w(p);
  w.show();
  ASSERT_TRUE(QTest::qWaitFor([&w] { return w.finishedJob(); }, 40000));
  const QString line = w.outputLog1->text();
  EXPECT_TRUE(line.startsWith(QString("The server 127.0.0.1:%1 sent nothing more for 20 sec.; the data received "
                                      "was saved. Ending short of the window: APE.BHZ.00 up to ")
                                  .arg(server.port())))
      << line.toStdString();
  // The last sample at 4.95 s of the 5.5.
  EXPECT_EQ(w.progressBar1->value(), 90);
  const QColor shown = w.outputLog1->palette().color(QPalette::Active, QPalette::WindowText);
  EXPECT_NE(shown, QColor(Qt::red));
  EXPECT_NE(shown, w.normalColor);
  ASSERT_EQ(w.IDC_CHAN->rowCount(), 1);
  EXPECT_EQ(w.IDC_CHAN->item(0, 0)->text(), QStringLiteral("APE (GE)"));
  EXPECT_EQ(w.IDC_CHAN->item(0, 4)->text(), QStringLiteral("2011-07-04 00:00:00"));
  EXPECT_TRUE(w.PushButtonOK->isEnabled());
}
