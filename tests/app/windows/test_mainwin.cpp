// The main window: its widget tree and tab order, the start choice of the
// server, and its texts in both languages.
#include "mainwin_fixture.h"

#include "windows/datetimeedit.h"
#include "windows/korblinDlg_texts.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

using mwtest::MainWinTest;

namespace {

// Three servers on this machine, numbered 1..3 and kept in that order.
const QByteArray threeServers = "[-config-]\n"
                                "serverind=1\nserver=127.0.0.1\nport=40001\nprotocol=0\n"
                                "serv_sort=0,asc\n"
                                "[IDA SERVERS]\n"
                                "server1=127.0.0.1\nserver1_name=one\nserver1_port=40001\nserver1_protocol=0\n"
                                "server2=127.0.0.1\nserver2_name=X\nserver2_port=40002\nserver2_protocol=1\n"
                                "server3=127.0.0.1\nserver3_name=X\nserver3_port=40003\nserver3_protocol=2\n";

// cserv() takes a row of the server table, or -1 for the current server.
int currentId(korblinDlg& w)
{
  return w.cserv(-1).id;
}

} // namespace

TEST_F(MainWinTest, EveryWidgetAndLayoutCarriesItsName)
{
  auto w = make();
  EXPECT_EQ(w->objectName(), "korblinDlg");
  EXPECT_EQ(mainf, w.get());
  // inherits() also accepts derived classes, so startTime may be listed as a QLineEdit although it
  // has a dtformat of its own. findChild() searches the whole tree, and layouts are found as well
  // because they are QObjects.
  const struct {
    const char* name;
    const char* cls;
  } objects[] = {
      {"servers", "QETableWidget"},        {"groupBox1", "QGroupBox"},       {"IDC_STA", "QETableWidget"},
      {"SelectAllStaButton", "QPushButton"}, {"UnSelectAllStaButton", "QPushButton"},
      {"groupBox2", "QGroupBox"},          {"IDC_CHAN", "QETableWidget"},    {"selectWildButton", "QPushButton"},
      {"showWildButton", "QPushButton"},   {"resetButton3", "QPushButton"},  {"queryTimeButton", "QPushButton"},
      {"groupBox4", "QGroupBox"},          {"configButton", "QPushButton"},  {"exitButton", "QPushButton"},
      {"groupBox3", "QGroupBox"},          {"timeFormattextLabel", "QLabel"}, {"startTimeLabel", "QLabel"},
      {"startTime", "QLineEdit"},          {"endTimeLabel", "QLabel"},       {"endTime", "QLineEdit"},
      {"destLabel", "QLabel"},             {"dest", "QComboBox"},            {"getDataButton", "QPushButton"},
      {"servLeft", "QWidget"},             {"editServ", "QPushButton"},      {"servpan", "QWidget"},
      {"svs", "QComboBox"},                {"svsl1", "QLabel"},              {"svsl2", "QLabel"},
      {"svsl3", "QLabel"},                 {"queryButton", "QPushButton"},   {"VLayout0", "QVBoxLayout"},
      {"HLayout1", "QHBoxLayout"},         {"VLayoutSta", "QVBoxLayout"},    {"VLayoutStaChan", "QVBoxLayout"},
      {"HStaChanButtonLayout", "QHBoxLayout"}, {"VLayout3", "QVBoxLayout"},  {"HButtonLayout0", "QHBoxLayout"},
      {"VLayoutTimeDate", "QGridLayout"},  {"HLayout2", "QHBoxLayout"},      {"slLO", "QGridLayout"},
      {"spLO", "QGridLayout"},
  };
  for (const auto& o : objects) {
    QObject* found = w->findChild<QObject*>(o.name);
    // Fatal, since the next line dereferences the pointer; a wrong class only adds a failure, so
    // all of them are reported in one run.
    ASSERT_NE(found, nullptr) << o.name;
    EXPECT_TRUE(found->inherits(o.cls)) << o.name << " is " << found->metaObject()->className();
  }
  EXPECT_EQ(w->IDC_STA->columnCount(), 2);
  EXPECT_EQ(w->IDC_CHAN->columnCount(), 7);
  EXPECT_EQ(w->servers->columnCount(), 5);
  // The combo box uses the servers table itself as its list and shows column 1, the name. That is
  // why its index and the table's current row can be compared in the tests below.
  EXPECT_EQ(w->svs->view(), w->servers);
  EXPECT_EQ(w->svs->modelColumn(), 1);
  EXPECT_TRUE(w->queryButton->isDefault());
  EXPECT_EQ(w->startTime->dtformat, krsets.timeformat);
  // Icons appear at their pictures' sizes.
  EXPECT_EQ(w->selectWildButton->iconSize(), QSize(32, 32));
  EXPECT_EQ(w->SelectAllStaButton->iconSize(), QSize(16, 16));
  EXPECT_EQ(w->pxflag.size(), QSize(10, 10));
  EXPECT_TRUE(w->exitButton->text().isEmpty());
}

TEST_F(MainWinTest, TabOrderRunsThroughTheWindowInItsOrder)
{
  auto w = make();
  // The 17 widgets in the order Tab should reach them. The count is repeated in the loop and the
  // checks below, so a new entry means changing those as well.
  QWidget* order[] = {w->IDC_STA,       w->SelectAllStaButton, w->UnSelectAllStaButton, w->IDC_CHAN,
                      w->selectWildButton, w->showWildButton,  w->resetButton3,         w->queryTimeButton,
                      w->configButton,  w->exitButton,         w->startTime,            w->endTime,
                      w->dest,          w->getDataButton,      w->editServ,             w->svs,
                      w->queryButton};
  QList<QWidget*> seen;
  QWidget* x = w->IDC_STA;
  // The focus chain is a ring that also runs through labels, boxes and other widgets not listed
  // above; those are passed over. The test comes after the step because the walk starts on
  // IDC_STA, where a leading test would end it at once.
  do {
    for (QWidget* o : order)
      if (o == x && !seen.contains(x))
        seen.append(x);
    x = x->nextInFocusChain();
  } while (x != w->IDC_STA && seen.size() < 17);
  // Fewer than 17 means that a listed widget is not in the ring. It is fatal because the loop
  // below indexes seen up to 16.
  ASSERT_EQ(seen.size(), 17);
  for (int i = 0; i < 17; ++i)
    EXPECT_EQ(seen[i], order[i]) << "position " << i << ": " << seen[i]->objectName().toStdString();
}

TEST_F(MainWinTest, StartChoiceQueriesOnlyAServerTheCommandLineNamesAnew)
{
  // The start queries a server only if the command line picks one other than the saved one: -s=3
  // with serverind=1 asks server 3, with serverind=3 it asks nobody. A failed query falls back to
  // server 1, and of the two servers named X the later one wins.
  const struct {
    const char* what;
    QByteArray ini;
    std::vector<std::string> args;
    int result;            // what the stand-in answers
    QList<int> asked;      // ids queried during construction
    int current;           // id of the current server afterwards
    int rows;
    int stations;          // rows of the station table
  } cases[] = {
      {"no list", "", {}, 1, {}, 1, 1, 0},
      {"saved server missing", QByteArray(threeServers).replace("serverind=1", "serverind=7"), {}, 1, {}, 1, 3, 0},
      {"-s=3 names another server", threeServers, {"-s=3"}, 1, {3}, 3, 3, 2},
      {"s=3 without hyphen", threeServers, {"s=3"}, 1, {3}, 3, 3, 2},
      {"-s=3 is the saved server",
       QByteArray(threeServers).replace("serverind=1\nserver=127.0.0.1\nport=40001\nprotocol=0",
                                        "serverind=3\nserver=127.0.0.1\nport=40003\nprotocol=2"),
       {"-s=3"}, 1, {}, 3, 3, 0},
      {"-s=3 fails", threeServers, {"-s=3"}, 0, {3}, 1, 3, 0},
      {"-sport=abc is no choice", threeServers, {"-sport=abc"}, 1, {}, 1, 3, 0},
      {"-sname=X takes the last X", threeServers, {"-sname=X"}, 1, {3}, 3, 3, 2},
      {"-sname=one is the saved server", threeServers, {"-sname=one"}, 1, {}, 1, 3, 0},
      {"-sprot=1 picks server 2", threeServers, {"-sprot=1"}, 1, {2}, 2, 3, 2},
      {"-s=9 matches nothing", threeServers, {"-s=9"}, 1, {}, 1, 3, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // An empty ini stands for no file at all, so the one left by the previous case has to go
    // first.
    QFile::remove(path("dremol.ini"));
    if (!c.ini.isEmpty())
      writeIni(c.ini);
    // The counters and the answer must be set before make(), because the query under test happens
    // while the window is being built.
    mwtest::queries = mwtest::Queries();
    mwtest::queries.result = c.result;
    mwtest::messages = mwtest::Messages();
    auto w = make(c.args);
    EXPECT_EQ(mwtest::queries.ids, c.asked);
    EXPECT_EQ(currentId(*w), c.current);
    EXPECT_EQ(w->servers->rowCount(), c.rows);
    // The current server is held in three places, cursrvrow, the combo box and the table; after
    // construction they must agree.
    EXPECT_EQ(w->cursrvrow, w->svs->currentIndex());
    EXPECT_EQ(w->servers->currentRow(), w->svs->currentIndex());
    EXPECT_EQ(w->IDC_STA->rowCount(), c.stations);
    // Only the failed query may show a message. An argument that is malformed or matches no server
    // is passed over silently.
    EXPECT_EQ(mwtest::messages.texts.size(), c.result == 1 ? 0 : 1);
    const tnrts_server cur = w->cserv(-1);
    EXPECT_EQ(w->svsl1->text(), cur.address);
    // Only the end is compared, so the check does not depend on the label's wording.
    EXPECT_TRUE(w->svsl2->text().endsWith(": " + QString::number(cur.port))) << w->svsl2->text().toStdString();
  }
}

TEST_F(MainWinTest, BuiltInServerIsShownButNeverAsked)
{
  // No ini file is written, so the list is empty and the window supplies the one default server
  // itself.
  auto w = make();
  ASSERT_EQ(w->servers->rowCount(), 1);
  const tnrts_server s = w->cserv(-1);
  EXPECT_EQ(s.id, 1);
  EXPECT_EQ(s.address, QString::fromLatin1(DEFAULT_SERVER_HOST));
  EXPECT_EQ(s.port, 39136);
  EXPECT_EQ(s.protocol, 0);
  EXPECT_TRUE(mwtest::queries.ids.isEmpty());
  // The part before the colon is taken from the label itself, which leaves only the protocol name
  // to be checked.
  EXPECT_EQ(w->svsl3->text(), w->svsl3->text().section(':', 0, 0) + ": ISI");
}

TEST_F(MainWinTest, ServerNamesAreReadInWindows1251)
{
  const QString name = QString::fromUtf8("Обнинск");
  // The name is stored as Windows-1251 bytes; decoded as UTF-8 or Latin-1 it would not compare
  // equal to the original.
  writeIni("[IDA SERVERS]\nserver1=127.0.0.1\nserver1_name=" + krsets.codec1251->fromUnicode(name) +
           "\nserver1_port=40001\n");
  auto w = make();
  ASSERT_EQ(w->servers->rowCount(), 1);
  EXPECT_EQ(w->cserv(0).name, name);
  EXPECT_EQ(w->svs->currentText(), name);
}

TEST_F(MainWinTest, TextsFollowTheLanguage)
{
  // Each probe reads one text from a window. The later ones ignore the window and read global
  // strings, which have to follow the language too.
  struct Probe {
    const char* what;
    std::function<QString(korblinDlg&)> get;
    const char* en;
    const char* ru;
  };
  // The doubled ampersand is how Qt writes a plain one in a title; title() returns it undoubled by
  // nothing, so the expected text has both.
  const Probe probes[] = {
      {"title", [](korblinDlg& w) { return w.windowTitle(); }, "korblin_Qt v1.5.0.26", "korblin_Qt v1.5.0.26"},
      {"groupBox2", [](korblinDlg& w) { return w.groupBox2->title(); }, "Stations && Channels (0)",
       "Станции и каналы (0)"},
      {"groupBox3", [](korblinDlg& w) { return w.groupBox3->title(); }, "Time interval", "Временной интервал"},
      {"queryButton", [](korblinDlg& w) { return w.queryButton->text(); }, "Query\nserver", "Запросить\nсервер"},
      {"dest 2", [](korblinDlg& w) { return w.dest->itemText(2); }, "Mini-Seed file", "файл Mini-Seed"},
      {"dest tip", [](korblinDlg& w) { return w.dest->toolTip(); }, "Choose where to write received data",
       "Выберите, куда нужно записывать полученные данные"},
      {"exit tip", [](korblinDlg& w) { return w.exitButton->toolTip(); }, "Exit", "Выйти"},
      {"editServ", [](korblinDlg& w) { return w.editServ->text(); }, "Edit ->", "Редактировать ->"},
      {"servers 0", [](korblinDlg& w) { return w.servers->horizontalHeaderItem(0)->text(); }, "#", "№"},
      {"chan 5", [](korblinDlg& w) { return w.IDC_CHAN->horizontalHeaderItem(5)->text(); }, "Tbeg",
       "Начало данных"},
      {"sta 1", [](korblinDlg& w) { return w.IDC_STA->horizontalHeaderItem(1)->text(); }, "Station", "Станция"},
      {"select mask", [](korblinDlg& w) { return w.selectWildButton->text(); }, "Wildcard Select:\n<not set>",
       "Выбр. по шаблону:\n<не задано>"},
      {"hint", [](korblinDlg& w) { return w.timeFormattextLabel->text(); }, "DD.MM.YYYY hour:min:sec",
       "ДД.ММ.ГГГГ час:мин:сек"},
      {"caption", [](korblinDlg&) { return _mb_estr; }, "Error", "Ошибка"},
      {"no channel", [](korblinDlg&) { return no_chan_selected; }, "No channel selected", "Ни один канал не выбран"},
      {"incresp", [](korblinDlg&) { return load_confserv_incresp; },
       "Incorrect list of stations & channels (empty or incomplete)",
       "Неправильный список станций и каналов (пустой или незавершённый)"},
      {"timeout", [](korblinDlg&) { return krsets.txt_timeout; }, "Connection timeout, no response from server",
       "Время ожидания истекло, сервер не отвечает"},
      {"kbytes", [](korblinDlg&) { return krsets.unit_kbytes; }, " Kbytes", " Кб"},
      {"speed", [](korblinDlg&) { return krsets.txt_speed; }, ", speed: ", ", скорость: "},
  };
  // Only 0 gives English; 2 is there to show that any other of these values gives Russian.
  for (const char* lang : {"0", "1", "2"}) {
    writeIni(QByteArray("[-config-]\nlang=") + lang + "\n");
    // The language is read from the ini file during construction, so each one needs a window of
    // its own, made after the file is written.
    auto w = make();
    const bool en = QByteArray(lang) == "0";
    for (const Probe& p : probes)
      EXPECT_EQ(p.get(*w), QString::fromUtf8(en ? p.en : p.ru)) << "lang " << lang << ": " << p.what;
  }
}

TEST_F(MainWinTest, SwitchingTheLanguageKeepsSelectionCountsAndMasks)
{
  // Server 2 is the saved one, so that -s=1 counts as a new choice and is queried at the start.
  // Without that query the station table would be empty and there would be nothing to tick.
  writeIni(QByteArray(threeServers).replace("serverind=1", "serverind=2") +
           "[-config-]\nlang=0\nch_mask=BH?\ntimeformat=0\n");
  auto w = make({"-s=1"});
  ASSERT_EQ(mwtest::queries.ids, QList<int>{1});
  ASSERT_EQ(w->IDC_STA->rowCount(), 2);
  // Tick AAA: its two channels appear; untick one of them.
  w->IDC_STA->item(0, 1)->setCheckState(Qt::Checked);
  // The channel table lists the channels of ticked stations only, so it fills when the station is
  // ticked.
  ASSERT_EQ(w->IDC_CHAN->rowCount(), 2);
  w->IDC_CHAN->item(0, 0)->setCheckState(Qt::Checked);
  EXPECT_EQ(w->NumOfSelectedChan(), 1);
  EXPECT_EQ(w->groupBox1->title(), "Stations (2)");
  EXPECT_EQ(w->selectWildButton->text(), "Wildcard Select:\nBH?");
  EXPECT_EQ(w->svsl2->text(), "Port: 40001");
  EXPECT_EQ(w->svsl3->text(), "Prot.: ISI");
  // Taken before the switch, to show later that the column was measured again for the new hint
  // text.
  const int widthEn = w->groupBox3->maximumWidth();

  // Both settings must be in place before languageChange runs, as it takes the language and the
  // time layout from krsets.
  krsets.lang = 1;
  krsets.timeformat = 1;
  // Called by name through the meta-object, which works whatever the slot's access is and returns
  // false if there is no such slot. On the same thread it has finished when the call returns.
  ASSERT_TRUE(QMetaObject::invokeMethod(w.get(), "languageChange"));
  EXPECT_EQ(w->groupBox1->title(), QString::fromUtf8("Станции (2)"));
  // The counts are part of the titles, so new titles must be built with the current numbers: two
  // stations and two channels here, not the 0 of a new window.
  EXPECT_EQ(w->groupBox2->title(), QString::fromUtf8("Станции и каналы (2)"));
  EXPECT_EQ(w->selectWildButton->text(), QString::fromUtf8("Выбр. по шаблону:\nBH?"));
  EXPECT_EQ(w->showWildButton->text(), QString::fromUtf8("Показ. по шаблону:\n<не задано>"));
  EXPECT_EQ(w->svsl2->text(), QString::fromUtf8("Порт: 40001"));
  EXPECT_EQ(w->svsl3->text(), QString::fromUtf8("Прот.: ISI"));
  EXPECT_EQ(w->IDC_STA->item(0, 1)->checkState(), Qt::Checked);
  // One channel ticked and one not: a table that was refilled or reset during the switch would
  // lose this difference.
  EXPECT_EQ(w->IDC_CHAN->item(0, 0)->checkState(), Qt::Checked);
  EXPECT_EQ(w->IDC_CHAN->item(1, 0)->checkState(), Qt::Unchecked);
  EXPECT_EQ(w->NumOfSelectedChan(), 1);
  // The entries get new texts, but the chosen one must remain the same.
  EXPECT_EQ(w->dest->currentIndex(), 1);
  EXPECT_EQ(w->startTime->dtformat, 1);
  // Layout 1 writes the year and the day of the year, so 1970.001 is 1 January 1970.
  EXPECT_EQ(w->startTime->text(), "1970.001 00:00:00");
  // The right column follows the hint text; both boxes share its width.
  EXPECT_NE(w->groupBox3->maximumWidth(), widthEn);
  // Equal minimum and maximum fix the width, and the two boxes must get the same value to stay
  // aligned in the column.
  EXPECT_EQ(w->groupBox3->minimumWidth(), w->groupBox3->maximumWidth());
  EXPECT_EQ(w->groupBox4->maximumWidth(), w->groupBox3->maximumWidth());
  EXPECT_EQ(w->groupBox4->minimumWidth(), w->groupBox3->maximumWidth());
}
