// Ending a query of the main window: Esc, or closing the window, while a
// server accepts and never answers. The query ends within a second and
// leaves the lists and the selection as they were.
#include "mainwin_fixture.h"
#include "stdout_capture.h"

#include "windows/korblinDlg_texts.h"
#include "peers/tcp_peer.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <functional>

using mwtest::MainWinTest;
using mwtest::messages;

namespace {

const QByteArray oneServer = "[-config-]\nlang=%1\nserverind=1\nserver=127.0.0.1\nport=%2\nprotocol=%3\n"
                             "[IDA SERVERS]\n"
                             "server1=127.0.0.1\nserver1_name=A\nserver1_port=%2\nserver1_protocol=%3\n";

// What the window shows and holds: every station with its channels and
// their selection, and the row counts of both tables.
QStringList state(korblinDlg& w)
{
  QStringList out;
  for (CNRTSSTAINFO* s : w.nrtsinfo.stations)
    for (CNRTSCHANINFO* c : s->chans)
      out << QString("%1%2.%3%4 %5 %6").arg(s->name).arg(s->selected).arg(c->chan).arg(c->selected).arg(c->sps).arg(c->tend);
  out << QString("rows %1 %2").arg(w.IDC_STA->rowCount()).arg(w.IDC_CHAN->rowCount());
  return out;
}

// The seconds of the status bar's text while a query of address waits; -1
// when the text is another.
int waitedSeconds(const QString& shown, const QString& address)
{
  const QStringList parts = querying_esc.split("%2");
  if (parts.size() != 2)
    return -1;
  const QString head = QString(parts[0]).replace("%1", address);
  if (!shown.startsWith(head) || !shown.endsWith(parts[1]))
    return -1;
  bool ok = false;
  const int n = shown.mid(head.size(), shown.size() - head.size() - parts[1].size()).toInt(&ok);
  return ok ? n : -1;
}

} // namespace

TEST_F(MainWinTest, StatusBarCountsTheSecondsAQueryWaits)
{
  for (int lang : {0, 1}) {
    SCOPED_TRACE(lang);
    writeIni(QString::fromLatin1(oneServer).arg(lang).arg(40001).arg(0).toLatin1());
    auto w = make();
    w->show();
    korblinDlg::serverquery_g = mwtest::heldQuery;
    mwtest::answerNow = false;
    QStringList seen;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, w.get(), [&] {
      const QString text = w->statusBar()->currentMessage();
      if (seen.isEmpty() || seen.last() != text)
        seen << text;
      if (waitedSeconds(text, "127.0.0.1:40001") >= 2)
        mwtest::answerNow = true;
    });
    poll.start(20);
    QElapsedTimer all;
    all.start();
    w->queryButton->click();
    const qint64 elapsed = all.elapsed();
    poll.stop();
    ASSERT_TRUE(mwtest::answerNow) << seen.join('\n').toStdString();
    // From 0 on, one second after the other (a busy machine may skip one),
    // never ahead of the time that passed.
    int last = -1;
    for (const QString& text : seen) {
      const int n = waitedSeconds(text, "127.0.0.1:40001");
      ASSERT_GE(n, last == -1 ? 0 : last) << text.toStdString();
      EXPECT_LE(n * 1000, elapsed) << text.toStdString();
      last = n;
    }
    EXPECT_EQ(waitedSeconds(seen.first(), "127.0.0.1:40001"), 0) << seen.first().toStdString();
    EXPECT_GE(seen.size(), 3) << seen.join('\n').toStdString();
    EXPECT_TRUE(seen.first().contains(lang == 0 ? " s ... Esc stops" : " с ... Esc прерывает"))
        << seen.first().toStdString();
    EXPECT_EQ(w->statusBar()->currentMessage(), QString());
    EXPECT_EQ(w->IDC_STA->rowCount(), 2);
  }
}

TEST_F(MainWinTest, EscEndsAQueryOfASilentServerAndKeepsTheLists)
{
  krsets.aluser = "guest";
  const struct {
    const char* name;
    int protocol;
    int lang;
    bool times;  // "Update times" instead of the server query
  } cases[] = {
      {"ISI", 0, 0, false}, {"XFER", 1, 1, false}, {"SeedLink", 2, 0, false}, {"ArcLink", 3, 1, false},
      {"ISI update times", 0, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    peers::MuteServer mute;
    writeIni(QString::fromLatin1(oneServer).arg(c.lang).arg(mute.port()).arg(c.protocol).toLatin1());
    auto w = make();
    w->show();
    // Lists from an earlier query, one channel chosen.
    korblinDlg::serverquery_g = mwtest::fakeQuery;
    w->queryButton->click();
    ASSERT_EQ(w->nrtsinfo.stations.size(), 2);
    w->nrtsinfo.stations[0]->selected = true;
    w->nrtsinfo.stations[0]->chans[0]->selected = true;
    w->LoadStaList();
    const QStringList before = state(*w);
    messages = mwtest::Messages();

    korblinDlg::serverquery_g = korblinDlg::defaultServerQuery;
    QString shown;
    QElapsedTimer sinceEsc;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, w.get(), [&] {
      if (mute.accepted() == 0 || sinceEsc.isValid())
        return;
      shown = w->statusBar()->currentMessage();
      sinceEsc.start();
      QTest::keyClick(w.get(), Qt::Key_Escape);
    });
    poll.start(20);
    QElapsedTimer all;
    all.start();
    StdoutCapture out;
    (c.times ? w->queryTimeButton : w->queryButton)->click();
    poll.stop();
    // The user's own stop needs no line of the protocol client.
    const QStringList lines = out.lines();
    EXPECT_TRUE(lines.isEmpty()) << lines.join('\n').toStdString();
    ASSERT_TRUE(sinceEsc.isValid()) << all.elapsed();
    // The stop is seen within 100 ms; the bound leaves room for a busy
    // machine and stays far below the 30 s a silent server would hold it.
    EXPECT_LT(sinceEsc.elapsed(), 3000);
    EXPECT_GE(waitedSeconds(shown, QString("127.0.0.1:%1").arg(mute.port())), 0) << shown.toStdString();
    EXPECT_TRUE(shown.contains(c.lang == 0 ? "Esc stops" : "Esc прерывает")) << shown.toStdString();
    EXPECT_EQ(state(*w), before);
    ASSERT_EQ(messages.texts.size(), 1);
    EXPECT_EQ(messages.texts[0], query_ended);
    EXPECT_EQ(messages.kinds[0], 3);  // the user's stop is told as an information
    EXPECT_EQ(w->statusBar()->currentMessage(), QString());
  }
}

namespace {

// The server line under the server box when a message box comes up.
QStringList g_linesAtBox;
korblinDlg* g_boxWindow = nullptr;

int recordWithServerLine(QWidget*, QString text, int kind)
{
  if (g_boxWindow)
    g_linesAtBox << g_boxWindow->svsl1->text() + " " + g_boxWindow->svsl2->text();
  return mwtest::recordMessage(nullptr, text, kind);
}

} // namespace

// Esc on the query of another server chosen in the box: by the time the
// user is told, the box and the line under it name the server whose lists
// are shown again, not the one abandoned.
TEST_F(MainWinTest, EscRestoresTheServerLineBeforeTheBox)
{
  peers::MuteServer mute;
  const QByteArray ini = QString("[-config-]\nlang=0\nserverind=1\nserver=127.0.0.1\nport=40001\nprotocol=0\n"
                                 "[IDA SERVERS]\nserver1=127.0.0.1\nserver1_name=A\nserver1_port=40001\n"
                                 "server2=127.0.0.1\nserver2_name=B\nserver2_port=%1\n")
                             .arg(mute.port())
                             .toLatin1();
  writeIni(ini);
  auto w = make();
  w->show();
  korblinDlg::serverquery_g = mwtest::fakeQuery;
  w->queryButton->click();
  ASSERT_EQ(w->svsl2->text(), "Port: 40001");
  korblinDlg::serverquery_g = korblinDlg::defaultServerQuery;
  g_linesAtBox.clear();
  g_boxWindow = w.get();
  showmess_g = recordWithServerLine;
  bool escSent = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, w.get(), [&] {
    if (mute.accepted() == 0 || escSent)
      return;
    escSent = true;
    QTest::keyClick(w.get(), Qt::Key_Escape);
  });
  poll.start(20);
  w->svs->setCurrentIndex(1);
  poll.stop();
  g_boxWindow = nullptr;
  ASSERT_TRUE(escSent);
  ASSERT_EQ(messages.texts, QStringList{query_ended});
  EXPECT_EQ(g_linesAtBox, QStringList{"127.0.0.1 Port: 40001"});
  EXPECT_EQ(w->svs->currentIndex(), 0);
  EXPECT_EQ(w->cursrvrow, 0);
}

TEST_F(MainWinTest, ClosingTheWindowEndsItsQueryAndThenCloses)
{
  peers::MuteServer mute;
  writeIni(QString::fromLatin1(oneServer).arg(0).arg(mute.port()).arg(1).toLatin1());
  auto w = make();
  w->show();
  korblinDlg::serverquery_g = korblinDlg::defaultServerQuery;
  QElapsedTimer sinceClose;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, w.get(), [&] {
    if (mute.accepted() == 0 || sinceClose.isValid())
      return;
    sinceClose.start();
    w->close();
  });
  poll.start(20);
  w->queryButton->click();
  poll.stop();
  ASSERT_TRUE(sinceClose.isValid());
  EXPECT_LT(sinceClose.elapsed(), 3000);  // as for Esc
  EXPECT_TRUE(messages.texts.isEmpty()) << messages.texts.join('\n').toStdString();
  QElapsedTimer t;
  t.start();
  while (w->isVisible() && t.elapsed() < 5000)
    QTest::qWait(20);
  EXPECT_FALSE(w->isVisible());
}
