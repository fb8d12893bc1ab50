// The main window against servers that accept and never answer (ISI and
// ArcLink): the query and "Update times" sit through the client's reply
// waits, the status bar counting, and then say that the server did not
// answer in time, naming it, not that no connection could be made.
#include "mainwin_fixture.h"
#include "stdout_capture.h"

#include "windows/korblinDlg_texts.h"
#include "iacp/iacp.h"
#include "peers/tcp_peer.h"
#include "settings/reasons.h"

#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

#include <cerrno>

using mwtest::MainWinTest;
using mwtest::messages;

namespace {

QByteArray serverIni(int lang, int port, int protocol = 0)
{
  return QString("[-config-]\nlang=%1\nserverind=1\nserver=127.0.0.1\nport=%2\nprotocol=%3\n"
                 "[IDA SERVERS]\nserver1=127.0.0.1\nserver1_name=A\nserver1_port=%2\nserver1_protocol=%3\n")
      .arg(lang)
      .arg(port)
      .arg(protocol)
      .toLatin1();
}

class SilentIsi : public MainWinTest
{
protected:
  void SetUp() override
  {
    MainWinTest::SetUp();
    nrtsSetIsiRetryWait(20);
  }
  void TearDown() override
  {
    nrtsSetIsiRetryWait(0);
    MainWinTest::TearDown();
  }

  // Clicks button and notes the highest count of seconds the status bar
  // showed meanwhile.
  int clickCounting(korblinDlg& w, QPushButton* button)
  {
    int most = -1;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &w, [&] {
      const QString text = w.statusBar()->currentMessage();
      const QStringList parts = querying_esc.split("%2");
      if (parts.size() != 2)
        return;
      const QString head = QString(parts[0]).replace("%1", serverAddress(w.cserv(-1)));
      if (text.startsWith(head) && text.endsWith(parts[1]))
        most = qMax(most, text.mid(head.size(), text.size() - head.size() - parts[1].size()).toInt());
    });
    poll.start(50);
    button->click();
    return most;
  }
};

} // namespace

TEST_F(SilentIsi, QueryOfASilentServerEndsWithTheTimeOutText)
{
  peers::MuteServer mute(IACP_MAX_CONNECT_ATTEMPTS, 200000);
  writeIni(serverIni(1, mute.port()));
  auto w = make();
  w->show();
  korblinDlg::serverquery_g = korblinDlg::defaultServerQuery;
  StdoutCapture out;
  const int counted = clickCounting(*w, w->queryButton);
  const QStringList lines = out.lines();
  ASSERT_EQ(messages.texts.size(), 1);
  EXPECT_EQ(messages.texts[0], timeoutText(QString("127.0.0.1:%1").arg(mute.port())));
  EXPECT_EQ(krsets.txt_timeout, QString::fromUtf8("Время ожидания истекло, сервер не отвечает"));
  EXPECT_FALSE(messages.texts[0].contains(reasonText(ETIMEDOUT))) << messages.texts[0].toStdString();
  EXPECT_GE(counted, 30);
  EXPECT_GE(mute.accepted(), 1);
  // A connection was made: the library does not say it could not connect.
  EXPECT_TRUE(lines.filter("unable to connect").isEmpty()) << lines.join('\n').toStdString();
  EXPECT_EQ(lines.filter(QString("127.0.0.1:%1 connected, no handshake").arg(mute.port())).size(), 1)
      << lines.join('\n').toStdString();
}

TEST_F(SilentIsi, UpdateTimesOfASilentServerEndsWithTheTimeOutText)
{
  peers::MuteServer mute(IACP_MAX_CONNECT_ATTEMPTS, 200000);
  writeIni(serverIni(0, mute.port()));
  auto w = make();
  w->show();
  // Lists from an earlier query, with data times.
  w->queryButton->click();
  ASSERT_EQ(w->nrtsinfo.stations.size(), 2);
  for (CNRTSSTAINFO* s : w->nrtsinfo.stations)
    for (CNRTSCHANINFO* c : s->chans) {
      c->tbeg = 1765800000.0;
      c->tend = 1765888496.0;
    }
  w->LoadStaList();
  w->SelectAllStaButton->click();
  ASSERT_GT(w->IDC_CHAN->rowCount(), 0);
  const QString shown = w->IDC_CHAN->item(0, 6)->text();
  ASSERT_FALSE(shown.isEmpty());
  messages = mwtest::Messages();
  const int counted = clickCounting(*w, w->queryTimeButton);
  ASSERT_EQ(messages.texts.size(), 1);
  EXPECT_EQ(messages.texts[0], timeoutText(QString("127.0.0.1:%1").arg(mute.port())));
  EXPECT_EQ(messages.kinds[0], 1);
  EXPECT_GE(counted, 30);
  EXPECT_EQ(w->IDC_CHAN->item(0, 6)->text(), shown);
}

TEST_F(SilentIsi, ArclinkQueryOfASilentServerEndsWithTheTimeOutText)
{
  // The greeting is never answered: the client gives the reply up after
  // its fixed wait, and the message is the time-out naming the server, as
  // for every other protocol.
  peers::MuteServer mute(1, 60000);
  writeIni(serverIni(0, mute.port(), 3));
  auto w = make();
  w->show();
  krsets.aluser = "guest";
  korblinDlg::serverquery_g = korblinDlg::defaultServerQuery;
  messages = mwtest::Messages();
  const int counted = clickCounting(*w, w->queryButton);
  ASSERT_EQ(messages.texts.size(), 1);
  EXPECT_EQ(messages.texts[0], QString("Connection timeout, no response from server: 127.0.0.1:%1").arg(mute.port()));
  EXPECT_EQ(messages.kinds[0], 1);
  EXPECT_GE(counted, 25);
  EXPECT_EQ(mute.accepted(), 1);
}
