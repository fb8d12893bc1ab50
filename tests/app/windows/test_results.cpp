// The results window offscreen, running real ISI jobs against the scripted
// server: dismissal refused while the thread runs, stop and its line, the
// results table, error lines in red, both languages, and an automatic run
// closing itself with exit code 1 after an error.
#include "autorun_fixture.h"
#include "short_job.h"
#include "windows/korbResults.h"
#include "settings/gretcode.h"
#include "support/qtlanguage.h"
#include "../retrieval/test_gdt_fixture.h"

#include "iacp/iacp.h"
#include "peers/tcp_peer.h"
#include "peers/xfer_server.h"
#include "xfer/xfer.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace gdttest;
using peers::IacpServer;
using peers::IacpStep;

namespace {

const peers::IsiName kBHZ{"ABC", "BHZ", "00"};

QColor logColor(const korblinResults& w)
{
  return w.outputLog1->palette().color(QPalette::Active, QPalette::WindowText);
}

QString cell(const korblinResults& w, int row, int col)
{
  const QTableWidgetItem* it = w.IDC_CHAN->item(row, col);
  return it == nullptr ? QString() : it->text();
}

class Results : public ::testing::Test
{
protected:
  void SetUp() override
  {
    setupKrsets();
    gretcode = 0;
    ASSERT_TRUE(dir.isValid());
    fillInventory(info, {{"ABC", "BHZ", "00", 100.0}});
  }
  void TearDown() override
  {
    krsets.autorun = false;
    gretcode = 0;
  }
  GDT_params job(int port, int writeTo = 1)
  {
    GDT_params p = isiParams(&info, port, dir.path(), kT0, kT0 + 100);
    p.write_to = writeTo;
    return p;
  }
  static bool waitFinished(korblinResults& w, int ms = 10000)
  {
    return QTest::qWaitFor([&w] { return w.finishedJob(); }, ms);
  }

  QTemporaryDir dir;
  CNRTSINFO info;
};

}  // namespace

TEST_F(Results, RunningRefusesDismissalUntilStopped)
{
  // After one packet the server falls silent: the thread waits in the read,
  // for the whole time-out of 30 s the handshake leaves it.
  peers::IacpScript silent =
      script({peers::isiAck(), int32Frame(kBHZ, kT0, ramp(100, 7)), IacpStep::untilClosed(30000)});
  silent.handshake.timeoMs = 30000;
  IacpServer server({silent});
  korblinResults w(job(server.port()));
  w.show();
  ASSERT_TRUE(QTest::qWaitFor([&w] { return w.outputLog1->text().startsWith(QStringLiteral("ABC : BHZ")); }, 5000))
      << w.outputLog1->text().toStdString();
  EXPECT_TRUE(w.outputLog2->isVisible());
  EXPECT_TRUE(w.outputLog2->text().endsWith(QStringLiteral(" received"))) << w.outputLog2->text().toStdString();

  w.close();
  QTest::keyClick(&w, Qt::Key_Escape);
  w.reject();
  QTest::qWait(50);
  EXPECT_TRUE(w.isVisible());
  EXPECT_FALSE(w.PushButtonCANCEL->isEnabled());
  EXPECT_TRUE(w.PushButtonSTOP->isVisible());
  EXPECT_FALSE(w.PushButtonOK->isVisible());

  QElapsedTimer t;
  t.start();
  QTest::mouseClick(w.PushButtonSTOP, Qt::LeftButton);
  QTest::mouseClick(w.PushButtonSTOP, Qt::LeftButton);
  ASSERT_TRUE(waitFinished(w));
  // The server stays silent until the client closes, for 30 s at most:
  // the waiting read was ended within the second a stop may take, not sat
  // out (a few seconds allowed for a busy machine).
  EXPECT_LT(t.elapsed(), 3000);
  // A stopped job never reads as complete; what arrived was written.
  EXPECT_EQ(w.outputLog1->text(), QStringLiteral("Stopped by the user; the data received before the stop was saved"));
  EXPECT_LT(w.progressBar1->value(), 100);
  EXPECT_EQ(logColor(w), w.normalColor);
  EXPECT_EQ(autorun::expectWfdiscPointsInside(dir.filePath(QStringLiteral("job.wfdisc"))), 1);
  EXPECT_TRUE(spoolFiles(dir.path()).isEmpty());

  ASSERT_EQ(w.IDC_CHAN->rowCount(), 1);
  EXPECT_EQ(cell(w, 0, 0), QStringLiteral("ABC"));
  EXPECT_EQ(cell(w, 0, 1), QStringLiteral("BHZ"));
  EXPECT_EQ(cell(w, 0, 2), QStringLiteral("00"));
  EXPECT_EQ(cell(w, 0, 3), QStringLiteral("100.000"));
  EXPECT_EQ(cell(w, 0, 4), QStringLiteral("2012-01-05 13:45:07"));
  EXPECT_EQ(cell(w, 0, 5), QStringLiteral("2012-01-05 13:45:07"));
  EXPECT_EQ(cell(w, 0, 6), QStringLiteral("0"));
  EXPECT_EQ(w.IDC_CHAN->item(0, 4)->data(Qt::UserRole).toDouble(), kT0);

  EXPECT_FALSE(w.PushButtonSTOP->isVisible());
  EXPECT_TRUE(w.PushButtonOK->isVisible());
  EXPECT_TRUE(w.PushButtonOK->isEnabled());
  EXPECT_TRUE(w.PushButtonCANCEL->isEnabled());
  QTest::keyClick(&w, Qt::Key_Escape);
  EXPECT_FALSE(w.isVisible());
  EXPECT_EQ(gretcode, 0);
}

// A job whose server falls silent, before any data (a server that accepts
// and never answers) or after the first packet: a few seconds after the
// thread's last line the detail line says how long the job has waited for
// the server, in the user's language, counting on; the line goes once the
// job has ended.
TEST_F(Results, SilentServerShowsHowLongTheJobHasWaited)
{
  const struct {
    const char* name;
    int lang;
    bool packetFirst;
  } cases[] = {{"silent from the start, Russian", 1, false}, {"silent after a packet, English", 0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    krsets.lang = c.lang;
    std::unique_ptr<peers::MuteServer> mute;
    std::unique_ptr<IacpServer> server;
    if (c.packetFirst)
      server = std::make_unique<IacpServer>(std::vector<peers::IacpScript>{
          script({peers::isiAck(), int32Frame(kBHZ, kT0, ramp(100, 7)), IacpStep::untilClosed(30000)})});
    else
      mute = std::make_unique<peers::MuteServer>(IACP_MAX_CONNECT_ATTEMPTS, 60000);
    const int port = c.packetFirst ? server->port() : mute->port();
    korblinResults w(job(port));
    w.show();
    const QString pattern =
        c.lang == 0 ? QString("Waiting for the server 127\\.0\\.0\\.1:%1: nothing received for (\\d+) s$")
                    : QString::fromUtf8("Ожидание сервера 127\\.0\\.0\\.1:%1: ничего не получено (\\d+) с$");
    const QRegularExpression waiting(pattern.arg(port));
    auto seconds = [&] {
      const QRegularExpressionMatch m = waiting.match(w.outputLog2->text());
      return m.hasMatch() && w.outputLog2->isVisible() ? m.captured(1).toInt() : -1;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return seconds() >= korblinResults::waitShownAfter; }, 15000))
        << w.outputLog1->text().toStdString() << " / " << w.outputLog2->text().toStdString();
    const int first = seconds();
    const QString lastLine = w.outputLog1->text();
    ASSERT_FALSE(lastLine.isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return seconds() > first; }, 5000)) << w.outputLog2->text().toStdString();
    // The thread's own lines stay as they were, its detail line above the
    // waiting line.
    EXPECT_EQ(w.outputLog1->text(), lastLine);
    if (c.packetFirst) {
      EXPECT_TRUE(w.outputLog2->text().section('\n', 0, 0).endsWith(" received")) << w.outputLog2->text().toStdString();
    }
    QTest::mouseClick(w.PushButtonSTOP, Qt::LeftButton);
    ASSERT_TRUE(waitFinished(w));
    EXPECT_EQ(seconds(), -1) << w.outputLog2->text().toStdString();
    EXPECT_FALSE(w.outputLog2->text().contains(c.lang == 0 ? QString("Waiting") : QString::fromUtf8("Ожидание")));
  }
  krsets.lang = 0;
}

TEST_F(Results, ErrorLineInRedAndAnAutomaticRunExitsWith1)
{
  for (bool autorun : {false, true}) {
    SCOPED_TRACE(autorun);
    krsets.autorun = autorun;
    gretcode = 0;
    IacpServer server({script({peers::isiAck(IACP_ALERT_REQUEST_DENIED)})});
    korblinResults w(job(server.port()));
    if (autorun) {
      // The window closes itself; the guard only ends a hung test.
      QTimer::singleShot(15000, &w, [&w] { w.done(99); });
      EXPECT_EQ(w.exec(), QDialog::Rejected);
      EXPECT_EQ(gretcode, 1);
    } else {
      w.show();
      ASSERT_TRUE(waitFinished(w));
      QTest::qWait(20);
      EXPECT_TRUE(w.isVisible());
      EXPECT_EQ(gretcode, 0);
    }
    EXPECT_TRUE(w.finishedJob());
    EXPECT_EQ(w.outputLog1->text(),
              QStringLiteral("Initiate Data Request error: 127.0.0.1:%1: client request refused").arg(server.port()));
    EXPECT_EQ(logColor(w), QColor(Qt::red));
    EXPECT_FALSE(w.outputLog2->isVisibleTo(&w));
    EXPECT_EQ(w.progressBar1->value(), 0);
    ASSERT_EQ(w.IDC_CHAN->rowCount(), 1);
    EXPECT_EQ(cell(w, 0, 3), QStringLiteral("100.000"));
    EXPECT_EQ(cell(w, 0, 4), QStringLiteral("No data"));
    EXPECT_EQ(cell(w, 0, 5), QStringLiteral("No data"));
    EXPECT_FALSE(w.PushButtonOK->isEnabled());
    EXPECT_TRUE(w.PushButtonCANCEL->isEnabled());
    server.join();
  }
}

TEST_F(Results, LinesOutputKindsAndLanguages)
{
  struct Case {
    int writeTo;
    int lang;
    const char* ok;
    const char* title;
  } cases[] = {
      {2, 0, "View Data (unavailable for Mini-Seed)", "Results"},
      {0, 0, "View Data (unavailable for KVR)", "Results"},
      {2, 1, "Посмотреть данные (недоступно для Mini-Seed)", "Результаты"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ok);
    krsets.lang = c.lang;
    IacpServer server({script({peers::isiAck(), complete()})});
    korblinResults w(job(server.port(), c.writeTo));
    ASSERT_TRUE(waitFinished(w));
    EXPECT_EQ(w.PushButtonOK->text(), QString::fromUtf8(c.ok));
    EXPECT_EQ(w.windowTitle(), QString::fromUtf8(c.title));
    EXPECT_FALSE(w.PushButtonOK->isEnabled());
  }
  EXPECT_EQ(QStringLiteral("Разрывов"), [] {
    krsets.lang = 1;
    IacpServer server({script({peers::isiAck(), complete()})});
    CNRTSINFO none;
    GDT_params p;
    p.info = &none;
    p.server.address = QStringLiteral("127.0.0.1");
    p.server.port = server.port();
    korblinResults w(p);
    waitFinished(w);
    return w.IDC_CHAN->horizontalHeaderItem(6)->text();
  }());

  // The slots themselves: an unknown line type, then a status line again.
  krsets.lang = 0;
  IacpServer server({script({peers::isiAck(), complete()})});
  korblinResults w(job(server.port()));
  ASSERT_TRUE(waitFinished(w));
  w.theventhnd1(QStringLiteral("ignored"), 40, 4);  // 3 is a notice
  EXPECT_EQ(w.outputLog1->text(), QStringLiteral("Unknown custom event type: "));
  EXPECT_EQ(logColor(w), QColor(Qt::red));
  w.theventhnd2(QStringLiteral("status"), QStringLiteral("detail"), 50, 1);
  EXPECT_EQ(logColor(w), w.normalColor);
  EXPECT_EQ(w.outputLog2->text(), QStringLiteral("detail"));
  EXPECT_TRUE(w.outputLog2->isVisibleTo(&w));
  EXPECT_EQ(w.progressBar1->value(), 50);
  w.theventhnd2(QStringLiteral("status"), QString(), 150, 1);
  EXPECT_EQ(w.progressBar1->value(), 50);
  EXPECT_FALSE(w.outputLog2->isVisibleTo(&w));
}

TEST_F(Results, XferJobRunsOnAnEightMegabyteStack)
{
  peers::XferWireConfig cnf;
  peers::XferWireStation st;
  st.name = "ABC";
  peers::XferWireChannel ch;
  ch.name = "BHZ";
  st.chn = {ch};
  cnf.sta = {st};
  const peers::XferStep reply = peers::XferStep::raw(peers::xferMessage(peers::xferConfigBody(cnf)));
  peers::XferServer server({{peers::XferStep::request(), reply, peers::XferStep::raw(peers::xferBreak(XFER_FINISHED))}});
  GDT_params p = job(server.port());
  p.server.protocol = 1;
  korblinResults w(p);
  ASSERT_NE(w.xferThread, nullptr);
  EXPECT_EQ(w.isiThread, nullptr);
  EXPECT_EQ(w.jobThread()->stackSize(), 8388608u);
  ASSERT_TRUE(waitFinished(w));
  EXPECT_TRUE(w.PushButtonCANCEL->isEnabled());
}

// A transfer that breaks after data was saved: the end is a warning, with
// the bar where the saved data reaches, not a failure with nothing; the
// table lists what was stored.
TEST_F(Results, JobThatEndsShortAfterDataKeepsItsBarAndWarns)
{
  // The link drops after one packet, which holds 0.99 s of the two asked
  // for.
  CNRTSINFO one;
  shortjob::fillInventory(one);
  peers::XferServer server({shortjob::droppedAfterAPacket(kT0)});
  korblinResults w(shortjob::params(&one, server.port(), dir.path(), kT0, kT0 + 2));
  w.show();
  ASSERT_TRUE(waitFinished(w));
  EXPECT_EQ(w.outputLog1->text(),
            QStringLiteral("Server i/o error; the data received before the failure was saved: 127.0.0.1:%1. "
                           "Xfer_ErrStr(): ")
                    .arg(server.port()) +
                QString::fromLatin1((xfer_errno = XFER_EHANGUP, Xfer_ErrStr())));
  EXPECT_EQ(w.progressBar1->value(), 49);
  // Neither the red of a failure nor the colour of a plain status line.
  EXPECT_NE(logColor(w), QColor(Qt::red));
  EXPECT_NE(logColor(w), w.normalColor);
  ASSERT_EQ(w.IDC_CHAN->rowCount(), 1);
  EXPECT_EQ(cell(w, 0, 4), QStringLiteral("2012-01-05 13:45:07"));
  EXPECT_TRUE(w.PushButtonOK->isEnabled());
  server.join();
}

// The waiting line is the job's wait for its server only: once the job
// says it converts what the server sent, and through the notices of the
// conversion, no line says that it waits.
TEST_F(Results, NoWaitingLineWhileTheJobConverts)
{
  const int shownAfter = korblinResults::waitShownAfter;
  korblinResults::waitShownAfter = 1;
  IacpServer server(
      {script({peers::isiAck(), int32Frame(kBHZ, kT0, ramp(100, 7)), IacpStep::untilClosed(30000)})});
  korblinResults w(job(server.port()));
  w.show();
  auto waiting = [&w] { return w.outputLog2->isVisible() && w.outputLog2->text().contains(QStringLiteral("Waiting")); };
  // While the server holds the job the line comes.
  ASSERT_TRUE(QTest::qWaitFor(waiting, 10000)) << w.outputLog2->text().toStdString();
  // The job's own lines once the server has finished: the conversion, then
  // a notice of it.
  GDT_texts texts;
  texts.load();
  w.theventhnd1(texts.conv_tmpfile, 0, 1);
  EXPECT_FALSE(waiting());
  // Each lies more than the second of the waiting line behind by the next
  // ticks of the window's clock, which come a second apart.
  QElapsedTimer t;
  t.start();
  bool seen = false, noticed = false;
  while (t.elapsed() < 4500 && !seen) {
    if (!noticed && t.elapsed() > 1500) {
      w.theventhnd1(QStringLiteral("Packet out of order skipped"), 0, 3);
      noticed = true;
    }
    QTest::qWait(50);
    seen = waiting();
  }
  EXPECT_FALSE(seen) << w.outputLog2->text().toStdString();
  EXPECT_EQ(w.outputLog1->text(), QStringLiteral("Packet out of order skipped"));
  QTest::mouseClick(w.PushButtonSTOP, Qt::LeftButton);
  ASSERT_TRUE(waitFinished(w));
  korblinResults::waitShownAfter = shownAfter;
}

// A KVR job whose database driver is not installed: the line names the
// missing driver, in the window's language, also when no database name is
// set.
TEST_F(Results, KvrJobOnAMissingDriverNamesIt)
{
  QTemporaryDir data;
  const struct {
    int lang;
    const char* name;
    const char* reason;
  } cases[] = {
      {1, "", "Драйвер не загружен (QMYSQL)"},
      {0, "kvr", "Driver not loaded (QMYSQL)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lang);
    krsets.lang = c.lang;
    setQtLanguage(c.lang);
    krsets.codec1251 = QTextCodec::codecForName("windows-1251");  // as the program sets it
    krsets.useglobalini = false;
    krsets.dbtype = 2;  // MySQL, whose driver is not installed here
    krsets.dbhost = QStringLiteral("127.0.0.1");
    krsets.dbodbc = QString::fromLatin1(c.name);
    krsets.datadir = data.path();
    IacpServer server({script({peers::isiAck(), complete()})});
    korblinResults w(job(server.port(), 0));
    ASSERT_TRUE(waitFinished(w));
    EXPECT_TRUE(w.outputLog1->text().startsWith(QString::fromUtf8(c.lang == 0 ? "Can't connect to a KVR DB: "
                                                                               : "Не удаётся подключиться к БД KVR: ")))
        << w.outputLog1->text().toStdString();
    EXPECT_TRUE(w.outputLog1->text().endsWith(QString::fromUtf8(c.reason))) << w.outputLog1->text().toStdString()
                                                                             << " / " << c.reason;
    EXPECT_EQ(logColor(w), QColor(Qt::red));
  }
  krsets.lang = 0;
  setQtLanguage(0);
}
