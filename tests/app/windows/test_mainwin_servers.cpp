// The main window's server list and server choice: the list read from the
// settings file, the change of server with each server's own selection
// file, the query's messages, the editor hand-off and sorting.
#include "mainwin_fixture.h"
#include "../../common/qt_print.h"

#include "windows/editSrvDlg.h"
#include "windows/korblinDlg_texts.h"
#include "peers/isi_server.h"
#include "peers/tcp_peer.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <functional>
#include <ostream>

using mwtest::MainWinTest;
using mwtest::messages;
using mwtest::queries;

namespace {

// Servers A (1) and B (2), A saved as current, English texts.
const QByteArray twoServers = "[-config-]\nlang=0\nserverind=1\nserver=127.0.0.1\nport=40001\nprotocol=0\n"
                              "serv_sort=0,asc\n"
                              "[IDA SERVERS]\n"
                              "server1=127.0.0.1\nserver1_name=A\nserver1_port=40001\nserver1_protocol=0\n"
                              "server2=127.0.0.1\nserver2_name=B\nserver2_port=40002\nserver2_protocol=0\n";

QStringList ticked(korblinDlg& w)
{
  QStringList out;
  for (CNRTSSTAINFO* s : w.nrtsinfo.stations)
    for (CNRTSCHANINFO* c : s->chans)
      if (s->selected && c->selected)
        out << s->name + "." + c->chan;
  return out;
}

void tick(korblinDlg& w, const QString& station, const QString& chan)
{
  for (int r = 0; r < w.IDC_STA->rowCount(); ++r)
    if (w.IDC_STA->item(r, 1)->text() == station)
      w.IDC_STA->item(r, 1)->setCheckState(Qt::Checked);
  for (int r = 0; r < w.IDC_CHAN->rowCount(); ++r)
    if (w.IDC_CHAN->item(r, 1)->text() == station && w.IDC_CHAN->item(r, 2)->text() == chan)
      w.IDC_CHAN->item(r, 0)->setCheckState(Qt::Checked);
}

// Runs the editor from the window's button; act works on the open dialog
// and closes it.
void runEditor(korblinDlg& w, const std::function<void(editSrvDlg&)>& act)
{
  QTimer::singleShot(0, &w, [act]() {
    auto* dlg = qobject_cast<editSrvDlg*>(QApplication::activeModalWidget());
    ASSERT_NE(dlg, nullptr);
    act(*dlg);
  });
  w.editServ->click();
}

} // namespace

TEST_F(MainWinTest, ServerListStopsAtTheFirstMissingAddress)
{
  struct Row {
    const char* what;
    QByteArray list;
    QStringList names;
  };
  const Row rows[] = {
      {"server 3 missing", "server1=h1\nserver1_name=one\nserver2=h2\nserver2_name=two\nserver4=h4\n",
       {"one", "two"}},
      {"server 2 empty", "server1=h1\nserver1_name=one\nserver2=\nserver3=h3\n", {"one"}},
      {"empty name", "server1=h1\n", {""}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    writeIni("[-config-]\nlang=0\nserv_sort=0,asc\n[IDA SERVERS]\n" + r.list);
    auto w = make();
    QStringList names;
    for (int i = 0; i < w->svs->count(); ++i)
      names << w->svs->itemText(i);
    EXPECT_EQ(names, r.names);
    EXPECT_TRUE(queries.ids.isEmpty());
  }
}

TEST_F(MainWinTest, ServerRecordsOfTheRows)
{
  writeIni("[-config-]\nlang=0\nserverind=1\nserver=h1\nserv_sort=0,asc\n[IDA SERVERS]\n"
           "server1=h1\nserver2=h2\nserver2_port=abc\nserver2_protocol=2\n"
           "server3=h3\nserver3_port=18000\nserver3_protocol=7\n");
  auto w = make();
  ASSERT_EQ(w->servers->rowCount(), 3);
  const tnrts_server s1 = w->cserv(0), s2 = w->cserv(1), s3 = w->cserv(2);
  EXPECT_EQ(s1.port, 39136);
  EXPECT_EQ(s1.protocol, 0);
  EXPECT_EQ(s2.port, 0);
  EXPECT_EQ(s2.protocol, 2);
  EXPECT_EQ(s3.protocol, 7);
  EXPECT_EQ(w->servers->item(2, 4)->text(), "");
  EXPECT_EQ(w->servers->item(2, 4)->data(Qt::UserRole).toInt(), 7);
  EXPECT_EQ(w->servers->item(1, 4)->text(), "SEEDLINK");
  // The chosen server is described.
  w->svs->setCurrentIndex(2);
  EXPECT_EQ(w->svsl1->text().toStdString(), "h3");
  EXPECT_EQ(w->svsl2->text().toStdString(), "Port: 18000");
  EXPECT_EQ(w->svsl3->text().toStdString(), "Prot.: ");
  const tnrts_server out = w->cserv(5);
  EXPECT_EQ(out.id, 1);
  EXPECT_EQ(out.address, QString::fromLatin1(DEFAULT_SERVER_HOST));
  EXPECT_EQ(out.port, 39136);
}

TEST_F(MainWinTest, QueryMessagesFollowTheResultCode)
{
  writeIni(twoServers);
  auto w = make();
  krsets.txt_timeout = "timed out, in the current language";
  const struct {
    int result;
    QString text;
  } rows[] = {
      // Every failure names the server it is about.
      {2, krsets.txt_timeout + ": 127.0.0.1:40001"},
      {3, load_confserv_incresp + ": 127.0.0.1:40001"},
      {4, load_confserv_alst + ": 127.0.0.1:40001"},
      {5, load_confserv_alenc + ": 127.0.0.1:40001"},
      {0, load_confserv_error + ": 127.0.0.1:40001"},
      {9, load_confserv_error + ": 127.0.0.1:40001"},
  };
  EXPECT_EQ(load_confserv_error, "Error loading config from server");
  for (const auto& r : rows) {
    messages = mwtest::Messages();
    queries.result = r.result;
    w->queryButton->click();
    ASSERT_EQ(messages.texts.size(), 1) << r.result;
    EXPECT_EQ(messages.texts[0], r.text) << r.result;
    EXPECT_EQ(messages.kinds[0], 1);
    EXPECT_EQ(w->IDC_STA->rowCount(), 0);
    EXPECT_TRUE(w->nrtsinfo.stations.isEmpty());
    // The failed server stays current, so that a retry asks it again.
    EXPECT_EQ(w->cursrvrow, 0);
  }
  queries.result = 1;
  messages = mwtest::Messages();
  w->queryButton->click();
  EXPECT_TRUE(messages.texts.isEmpty());
  EXPECT_EQ(w->IDC_STA->rowCount(), 2);
}

TEST_F(MainWinTest, QueryingTheIsiTestServerFillsBothTables)
{
  korblinDlg::serverquery_g = korblinDlg::defaultServerQuery;
  nrtsSetIsiRetryWait(20);
  auto cnf = [](const char* sta, const char* chn, int16_t factor) {
    peers::IsiCnf c;
    c.name = {sta, chn, "  "};
    c.factor = factor;
    return peers::IacpStep::frame(peers::kIsiCnf, peers::isiCnfBytes(c));
  };
  peers::IacpScript script;
  script.steps = {peers::IacpStep::await(peers::kIsiReqCnf), cnf("ABC", "BHZ", 20), cnf("XYZ", "LHZ", 1),
                  cnf("ABC", "BHE", 40), peers::IacpStep::frame(0)};
  script.lingerMs = 500;
  peers::IacpServer srv({script});
  writeIni(QByteArray(twoServers).replace("40001", QByteArray::number(srv.port())));
  auto w = make();
  EXPECT_EQ(w->IDC_STA->rowCount(), 0);
  w->queryButton->click();
  srv.join();
  nrtsSetIsiRetryWait(0);
  EXPECT_TRUE(srv.failures().empty());
  EXPECT_TRUE(messages.texts.isEmpty()) << messages.texts.join('\n').toStdString();
  ASSERT_EQ(w->IDC_STA->rowCount(), 2);
  EXPECT_EQ(w->groupBox1->title(), "Stations (2)");
  tick(*w, "ABC", "BHZ");
  ASSERT_EQ(w->IDC_CHAN->rowCount(), 2);
  EXPECT_EQ(w->IDC_CHAN->item(0, 2)->text(), "BHE");
  EXPECT_EQ(w->IDC_CHAN->item(0, 4)->text(), "40.00");
  EXPECT_EQ(w->IDC_CHAN->item(1, 2)->text(), "BHZ");
  EXPECT_EQ(w->IDC_CHAN->item(1, 0)->checkState(), Qt::Checked);
  EXPECT_EQ(ticked(*w), QStringList{"ABC.BHZ"});
}

TEST_F(MainWinTest, EachServerKeepsItsOwnSelection)
{
  writeIni(twoServers);
  auto w = make();
  ASSERT_EQ(w->cserv(-1).id, 1);
  w->queryButton->click();
  tick(*w, "AAA", "BHZ");
  ASSERT_EQ(ticked(*w), QStringList{"AAA.BHZ"});

  w->svs->setCurrentIndex(1);  // B: a new query, nothing of A's ticks
  EXPECT_EQ(w->cserv(-1).id, 2);
  EXPECT_EQ(w->cursrvrow, 1);
  EXPECT_TRUE(ticked(*w).isEmpty());
  tick(*w, "BBB", "HHZ");

  w->svs->setCurrentIndex(0);  // back to A: its ticks return
  EXPECT_EQ(ticked(*w), QStringList{"AAA.BHZ"});
  EXPECT_EQ(queries.ids, (QList<int>{1, 2, 1}));

  // Choosing the server already loaded runs nothing; "Query server" saves
  // and asks it again.
  w->svs->setCurrentIndex(0);
  EXPECT_EQ(queries.ids.size(), 3);
  tick(*w, "BBB", "HHZ");
  w->queryButton->click();
  EXPECT_EQ(queries.ids.size(), 4);
  EXPECT_EQ(ticked(*w), (QStringList{"AAA.BHZ", "BBB.HHZ"}));
  w->svs->setCurrentIndex(1);
  EXPECT_EQ(ticked(*w), QStringList{"BBB.HHZ"});
}

TEST_F(MainWinTest, FailedQueryKeepsTheStoredSelection)
{
  writeIni(twoServers);
  {
    auto w = make();
    w->queryButton->click();
    tick(*w, "AAA", "BHN");
    w->svs->setCurrentIndex(1);  // A's selection goes into A's file
    w->svs->setCurrentIndex(0);
    ASSERT_EQ(ticked(*w), QStringList{"AAA.BHN"});

    queries.result = 0;  // A fails: empty tables ...
    w->queryButton->click();
    EXPECT_TRUE(w->nrtsinfo.stations.isEmpty());
    queries.result = 1;
    w->svs->setCurrentIndex(1);  // ... and leaving A must not store them
    w->svs->setCurrentIndex(0);
    EXPECT_EQ(ticked(*w), QStringList{"AAA.BHN"});

    queries.result = 0;
    w->queryButton->click();
  } // closing after the failure must not store them either
  queries.result = 1;
  auto w = make();
  w->queryButton->click();
  EXPECT_EQ(ticked(*w), QStringList{"AAA.BHN"});
}

TEST_F(MainWinTest, SortingTheServersKeepsTheCurrentOneWithoutAQuery)
{
  writeIni(twoServers);
  auto w = make();
  w->svs->setCurrentIndex(1);
  const int asked = queries.ids.size();
  auto* h = static_cast<QEHeaderView*>(w->servers->horizontalHeader());
  h->sortcols = {tabsorting{0, 2, false}};
  h->applySorting();
  EXPECT_EQ(w->servers->item(0, 1)->text(), "B");
  EXPECT_EQ(w->cserv(-1).id, 2);
  EXPECT_EQ(w->svs->currentIndex(), 0);
  EXPECT_EQ(w->cursrvrow, 0);
  EXPECT_EQ(queries.ids.size(), asked);
}

TEST_F(MainWinTest, OpeningTheServerListDoesNotSortIt)
{
  // The press on the closed box opens the list with its header under the
  // pointer; the release there is no click on the header.
  writeIni(twoServers);
  auto w = make();
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
  auto* h = static_cast<QEHeaderView*>(w->servers->horizontalHeader());
  QTest::mousePress(w->svs, Qt::LeftButton, Qt::NoModifier, w->svs->rect().center());
  ASSERT_TRUE(w->svs->view()->isVisible());
  ASSERT_TRUE(h->isVisible());
  const QPoint port(h->sectionViewportPosition(3) + h->sectionSize(3) / 2, h->height() / 2);
  QTest::mouseRelease(h->viewport(), Qt::LeftButton, Qt::NoModifier, port);
  ASSERT_EQ(h->sortcols.size(), 1);
  EXPECT_EQ(h->sortcols[0].column, 0);
  EXPECT_EQ(w->servers->item(0, 1)->text(), "A");

  // A click on the open list's header sorts it.
  QTest::mouseClick(h->viewport(), Qt::LeftButton, Qt::NoModifier, port);
  ASSERT_EQ(h->sortcols.size(), 1);
  EXPECT_EQ(h->sortcols[0].column, 3);
  w->svs->hidePopup();
  w.reset();
  EXPECT_TRUE(readFile("dremol.ini").toLower().contains("serv_sort=3,asc")) << readFile("dremol.ini").toStdString();
}

TEST_F(MainWinTest, EditorHandOff)
{
  writeIni(twoServers);
  auto w = make();
  w->svs->setCurrentIndex(1);
  const int asked = queries.ids.size();

  // Accepted without changes: no rows come back, but its sort keys and
  // widths do, and B stays current where the sort moves it.
  runEditor(*w, [](editSrvDlg& d) {
    auto* h = static_cast<QEHeaderView*>(d.tab->horizontalHeader());
    h->sortcols = {tabsorting{0, 2, false}};
    d.tab->setColumnWidth(2, 323); // wider than its texts need: no fit changes it
    d.changed = false;
    d.accept();
  });
  EXPECT_EQ(w->servers->rowCount(), 2);
  EXPECT_EQ(w->servers->columnWidth(2), 323);
  EXPECT_EQ(w->servers->item(0, 1)->text(), "B");
  EXPECT_EQ(w->cserv(-1).id, 2);
  EXPECT_EQ(w->cursrvrow, w->svs->currentIndex());
  EXPECT_EQ(queries.ids.size(), asked);

  // Every server removed: the built-in server is the only one and current.
  runEditor(*w, [](editSrvDlg& d) {
    d.tab->setRowCount(0);
    d.changed = true;
    d.accept();
  });
  ASSERT_EQ(w->servers->rowCount(), 1);
  EXPECT_EQ(w->cserv(-1).address, QString::fromLatin1(DEFAULT_SERVER_HOST));
  EXPECT_EQ(w->cursrvrow, 0);
  EXPECT_EQ(w->svsl1->text(), QString::fromLatin1(DEFAULT_SERVER_HOST));
  EXPECT_EQ(queries.ids.size(), asked + 1);
}

TEST_F(MainWinTest, RefusedConnectionEndsTheQueryAtOnceNamingTheServer)
{
  // Nobody listens at the port: no retries, and the message names the
  // address, the port and the system's reason, for every protocol.
  korblinDlg::serverquery_g = korblinDlg::defaultServerQuery;
  const int port = peers::refusedPort();
  for (int protocol = 0; protocol < 4; ++protocol) {
    SCOPED_TRACE(protocol);
    writeIni(QByteArray(twoServers)
                 .replace("40001", QByteArray::number(port))
                 .replace("server1_protocol=0", "server1_protocol=" + QByteArray::number(protocol)));
    auto w = make();
    krsets.aluser = "guest";
    messages = mwtest::Messages();
    QElapsedTimer t;
    t.start();
    w->queryButton->click();
    // A retry would pause 10 s first; the bound leaves room for a busy machine.
    EXPECT_LT(t.elapsed(), 5000);
    ASSERT_EQ(messages.texts.size(), 1);
    EXPECT_EQ(messages.texts[0],
              QString("Error loading config from server: 127.0.0.1:%1: Connection refused").arg(port));
    EXPECT_EQ(w->IDC_STA->rowCount(), 0);
  }
}

TEST_F(MainWinTest, ArclinkQueryThatCannotBeSentSaysWhy)
{
  // No user name, or one the connection cannot hold: nothing is sent, and
  // the message names the server and what is wrong with the settings.
  korblinDlg::serverquery_g = korblinDlg::defaultServerQuery;
  const int port = peers::refusedPort();
  const struct {
    const char* user;
    const char* en;
    const char* ru;
  } cases[] = {
      {"", "ARCLINK user is not specified (empty)", "Пользователь ARCLINK не задан (пустой)"},
      {nullptr, "ARCLINK user or password is too long (at most 127 characters)",
       "Пользователь или пароль ARCLINK слишком длинный (не более 127 символов)"},
  };
  for (int lang : {0, 1})
    for (const auto& c : cases) {
      SCOPED_TRACE(c.en);
      writeIni(QByteArray(twoServers)
                   .replace("lang=0", "lang=" + QByteArray::number(lang))
                   .replace("40001", QByteArray::number(port))
                   .replace("server1_protocol=0", "server1_protocol=3"));
      auto w = make();
      krsets.aluser = c.user ? QString(c.user) : QString(128, 'u');
      messages = mwtest::Messages();
      w->queryButton->click();
      ASSERT_EQ(messages.texts.size(), 1);
      EXPECT_EQ(messages.texts[0], load_confserv_error + QString(": 127.0.0.1:%1: ").arg(port) +
                                       QString::fromUtf8(lang == 0 ? c.en : c.ru));
    }
}

TEST_F(MainWinTest, RefusedConnectionIsSaidInRussianThroughout)
{
  // The program's part and the system's reason in the same language.
  korblinDlg::serverquery_g = korblinDlg::defaultServerQuery;
  const int port = peers::refusedPort();
  writeIni(QByteArray(twoServers).replace("lang=0", "lang=1").replace("40001", QByteArray::number(port)));
  auto w = make();
  messages = mwtest::Messages();
  w->queryButton->click();
  ASSERT_EQ(messages.texts.size(), 1);
  EXPECT_EQ(messages.texts[0],
            QString::fromUtf8("Ошибка при загрузке конфигурации с сервера: 127.0.0.1:%1: В соединении отказано").arg(port));
  krsets.lang = 0;
}

namespace {

// Set by the GUI thread's timer while a query waits; the query answers then.
std::atomic<bool>& timerRan = mwtest::answerNow;
std::atomic<bool> waitCursorShown{false};

} // namespace

TEST_F(MainWinTest, WindowKeepsItsEventsGoingWhileAQueryWaits)
{
  writeIni(twoServers);
  auto w = make();
  w->show();
  korblinDlg::serverquery_g = mwtest::heldQuery;
  timerRan = false;
  waitCursorShown = false;
  QElapsedTimer sinceAnswer;
  QTimer::singleShot(0, w.get(), [&sinceAnswer] {
    const QCursor* c = QApplication::overrideCursor();
    waitCursorShown = c != nullptr && c->shape() == Qt::WaitCursor;
    sinceAnswer.start();
    timerRan = true;
  });
  w->queryButton->click();
  EXPECT_TRUE(timerRan);
  EXPECT_TRUE(waitCursorShown);
  // The held query answers only once the timer ran: a window whose events
  // stop while it waits sits out the query's 20 s bound. Once it may
  // answer, the query ends at once (a few seconds allowed for a busy
  // machine).
  ASSERT_TRUE(sinceAnswer.isValid());
  EXPECT_LT(sinceAnswer.elapsed(), 3000);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(w->IDC_STA->rowCount(), 2);
  EXPECT_TRUE(messages.texts.isEmpty());

  // A server chosen in the open list: the list is gone while the query
  // waits, not left painted over the window.
  w->svs->showPopup();
  ASSERT_TRUE(w->svs->view()->isVisible());
  timerRan = false;
  bool listShown = true;
  QTimer::singleShot(0, w.get(), [&w, &listShown] {
    listShown = w->svs->view()->isVisible();
    timerRan = true;
  });
  w->svs->setCurrentIndex(1);
  EXPECT_TRUE(timerRan);
  EXPECT_FALSE(listShown);
  EXPECT_EQ(w->cserv(-1).id, 2);
}

namespace {

// What the server description said while a query ran and while its
// failure was on the screen.
struct Described {
  QStringList during, atMessage;
};
Described described;
korblinDlg* describedWindow = nullptr;

QStringList description(korblinDlg& w)
{
  return {w.svsl1->text(), w.svsl2->text(), w.svsl3->text()};
}

int recordDescription(QWidget* parent, QString text, int kind)
{
  described.atMessage = description(*describedWindow);
  return mwtest::recordMessage(parent, text, kind);
}

} // namespace

TEST_F(MainWinTest, DescriptionNamesTheServerBeingAsked)
{
  writeIni(QByteArray(twoServers).replace("server2_protocol=0", "server2_protocol=2"));
  auto w = make();
  w->show();
  describedWindow = w.get();
  showmess_g = recordDescription;
  const QStringList a{"127.0.0.1", "Port: 40001", "Prot.: ISI"};
  const QStringList b{"127.0.0.1", "Port: 40002", "Prot.: SEEDLINK"};
  ASSERT_EQ(description(*w), a);

  // B chosen, and its query fails: B is described from the start to the
  // end of its error box.
  korblinDlg::serverquery_g = mwtest::heldQuery;
  queries.result = 0;
  timerRan = false;
  described = Described();
  QTimer::singleShot(0, w.get(), [&w] {
    described.during = description(*w);
    timerRan = true;
  });
  w->svs->setCurrentIndex(1);
  ASSERT_TRUE(timerRan);
  EXPECT_EQ(described.during, b);
  EXPECT_EQ(described.atMessage, b);
  EXPECT_EQ(description(*w), b);

  // A chosen and its query ended with Esc: B stays chosen, and so does its
  // description.
  queries.result = 1;
  timerRan = false;
  described = Described();
  QTimer::singleShot(0, w.get(), [&w] {
    described.during = description(*w);
    QTest::keyClick(w.get(), Qt::Key_Escape);
    timerRan = true;
  });
  w->svs->setCurrentIndex(0);
  ASSERT_TRUE(timerRan);
  EXPECT_EQ(described.during, a);
  EXPECT_EQ(w->svs->currentIndex(), 1);
  EXPECT_EQ(description(*w), b);
}
