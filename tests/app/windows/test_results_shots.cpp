// Renders the results window after a finished job offscreen into PNG files
// in both languages (scripts/screenshots DIR); without KORBLIN_SHOTS_DIR
// the pictures go to a temporary folder and only their rendering is checked.
// The window is opened over the main window, as in the program, whose
// language switch sets the texts the job's progress lines are made of.
#include "mainwin_fixture.h"

#include "windows/korbResults.h"
#include "../retrieval/test_gdt_fixture.h"
#include "shots_dir.h"
#include "short_job.h"
#include "iacp/iacp.h"
#include "peers/tcp_peer.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

using mwtest::MainWinTest;
using namespace gdttest;

TEST_F(MainWinTest, ShotsOfAFinishedJob)
{
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  const QString out = shotsDir(tmp);
  for (int lang : {0, 1}) {
    writeIni(QByteArray("[-config-]\nlang=") + QByteArray::number(lang) + "\ntimeformat=0\n");
    auto main = make();
    ASSERT_EQ(krsets.unit_sec, QString::fromUtf8(lang ? " сек." : " sec."));
    CNRTSINFO info;
    fillInventory(info, {{"ABC", "BHZ", "00", 100.0}, {"ABCDE", "HHN", "", 100.0}});
    peers::IacpServer server(
        {script({peers::isiAck(), int32Frame({"ABC", "BHZ", "00"}, kT0, ramp(100, 7)), complete()})});
    korblinResults w(isiParams(&info, server.port(), tmp.path(), kT0, kT0 + 100), main.get(), nullptr, false,
                     Qt::WindowFlags());
    w.show();
    ASSERT_TRUE(QTest::qWaitFor([&w] { return w.finishedJob(); }, 10000));
    QApplication::processEvents();
    // No English unit in a Russian window.
    if (lang) {
      for (const QLabel* l : w.findChildren<QLabel*>())
        EXPECT_FALSE(l->text().contains("sec.")) << l->text().toStdString();
    }
    const QString file = out + (lang ? "/results_ru.png" : "/results_en.png");
    ASSERT_TRUE(w.grab().save(file, "PNG"));
    EXPECT_GT(QImage(file).width(), 600);
    server.join();
  }
}

// A job whose server never answers, once the window says how long it has
// waited.
TEST_F(MainWinTest, ShotsOfAWaitingJob)
{
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  const QString out = shotsDir(tmp);
  for (int lang : {0, 1}) {
    writeIni(QByteArray("[-config-]\nlang=") + QByteArray::number(lang) + "\ntimeformat=0\n");
    auto main = make();
    CNRTSINFO info;
    fillInventory(info, {{"ABC", "BHZ", "00", 100.0}});
    peers::MuteServer mute(IACP_MAX_CONNECT_ATTEMPTS, 60000);
    korblinResults w(isiParams(&info, mute.port(), tmp.path(), kT0, kT0 + 100), main.get(), nullptr, false,
                     Qt::WindowFlags());
    w.show();
    ASSERT_TRUE(QTest::qWaitFor([&w] { return w.outputLog2->isVisible() && !w.outputLog2->text().isEmpty(); },
                                15000));
    QApplication::processEvents();
    const QString file = out + (lang ? "/results_waiting_ru.png" : "/results_waiting_en.png");
    ASSERT_TRUE(w.grab().save(file, "PNG"));
    EXPECT_GT(QImage(file).width(), 600);
    w.PushButtonSTOP->click();
    ASSERT_TRUE(QTest::qWaitFor([&w] { return w.finishedJob(); }, 10000));
  }
}

// A job whose transfer broke after data was saved: the end as a warning,
// the bar where the saved data reaches.
TEST_F(MainWinTest, ShotsOfAJobThatEndedShort)
{
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  const QString out = shotsDir(tmp);
  for (int lang : {0, 1}) {
    writeIni(QByteArray("[-config-]\nlang=") + QByteArray::number(lang) + "\ntimeformat=0\n");
    auto main = make();
    CNRTSINFO info;
    shortjob::fillInventory(info);
    peers::XferServer server({shortjob::droppedAfterAPacket(kT0)});
    korblinResults w(shortjob::params(&info, server.port(), tmp.path(), kT0, kT0 + 1.2), main.get(), nullptr, false,
                     Qt::WindowFlags());
    w.show();
    ASSERT_TRUE(QTest::qWaitFor([&w] { return w.finishedJob(); }, 10000));
    QApplication::processEvents();
    EXPECT_GT(w.progressBar1->value(), 0);
    const QString file = out + (lang ? "/results_short_ru.png" : "/results_short_en.png");
    ASSERT_TRUE(w.grab().save(file, "PNG"));
    EXPECT_GT(QImage(file).width(), 600);
    server.join();
  }
}
