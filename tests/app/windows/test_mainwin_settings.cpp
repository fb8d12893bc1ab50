// The main window's settings file: defaults, the special key forms, what a
// save keeps and drops, an unreadable file, the sort-order texts and the
// window geometry.
#include "mainwin_fixture.h"

#include "windows/datetimeedit.h"

#include <QComboBox>
#include <QDate>
#include <QDialog>
#include <QDir>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

using mwtest::MainWinTest;

// These tests check how the main window loads, applies and saves its settings. The usual path is
// to prepare the settings file, build the window with make(), which loads it into the global
// krsets and the widgets, and then compare those. Closing the window saves, so a test that
// examines the written file keeps the window in an inner block and reads the file after that block
// ends. Values a test puts into krsets by hand are set after make(), because loading fills the
// same global.
TEST_F(MainWinTest, NoSettingsFileGivesTheDefaults)
{
  auto w = make();
  EXPECT_TRUE(mwtest::messages.texts.isEmpty());
  EXPECT_EQ(krsets.outputbyteorder, 1);
  EXPECT_EQ(krsets.timeformat, 3);
  EXPECT_EQ(krsets.lang, 0);
  EXPECT_EQ(krsets.alyear1, 1990);
  EXPECT_EQ(krsets.alyear2, QDate::currentDate().year() + 1);
  EXPECT_EQ(krsets.alchperiod, 10);
  EXPECT_EQ(krsets.alchtimes, 90);
  EXPECT_EQ(krsets.wfddir, "./");
  EXPECT_EQ(krsets.utildir, "./");
  EXPECT_EQ(krsets.datadir, "~/DATA");
  EXPECT_EQ(krsets.timebeg, 0.0);
  EXPECT_EQ(krsets.timeend, 1.0);
  EXPECT_EQ(krsets.write_to, 1);
  EXPECT_EQ(w->dest->currentIndex(), 1);
  EXPECT_TRUE(krsets.useglobalini);
  EXPECT_EQ(krsets.aluser, "anonymous");
  // Only the column numbers are compared with this list; the directions show up in the save test,
  // where the same default is written as "1,ASC,2,ASC,0,ASC".
  QVector<tabsorting> want{{1, 0, true}, {2, 0, true}, {0, 0, true}};
  ASSERT_EQ(w->chan_sort.size(), 3);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(w->chan_sort[i].column, want[i].column);
  EXPECT_EQ(w->getSorting(w->servers), "2,ASC");
  EXPECT_EQ(w->getSorting(w->IDC_STA), "1,ASC,0,ASC");
}

TEST_F(MainWinTest, LanguageKeyTakesNumbersAndWords)
{
  // Words match in either letter case, and a number counts even with text behind it: "1:x" gives
  // 1.
  const struct {
    const char* text;
    int lang;
  } cases[] = {{"RU", 1}, {"ru", 1}, {"1:x", 1}, {"2", 2}, {"en", 0}, {"0", 0}};
  for (const auto& c : cases) {
    writeIni(QByteArray("[-config-]\nlang=") + c.text + "\n");
    auto w = make();
    EXPECT_EQ(krsets.lang, c.lang) << c.text;
    // The text read is kept for the configuration dialog, marked as not
    // given on the command line.
    const int i = findrpm(krsets.runparams, "lang", 0, true);
    // A negative index would mean the key was not recorded, so the test stops here before using it
    // as a subscript.
    ASSERT_GE(i, 0) << c.text;
    EXPECT_EQ(krsets.runparams[i].value, c.text);
    EXPECT_FALSE(krsets.runparams[i].fromcmd);
  }
  // A language given on the command line wins over the file.
  writeIni("[-config-]\nlang=ru\n");
  auto w = make({"lang=en"});
  EXPECT_EQ(krsets.lang, 0);
}

TEST_F(MainWinTest, WidthListsGetTheirFirstColumnPutInFront)
{
  // Six channel widths for seven columns: 48 goes in front and 10 moves to the second column. In
  // the server list, "a" and the empty entry become -1 instead of being dropped, so 5 still
  // belongs to the third column.
  writeIni("[columns width]\nwidth=10,20,30,40,50,60\nserv_width=a,,5\n");
  {
    auto w = make();
    EXPECT_EQ(w->chanwidths, (QList<int>{48, 10, 20, 30, 40, 50, 60}));
    EXPECT_EQ(w->servwidths, (QList<int>{-1, -1, 5}));
  }
  // Widths the header allows are applied; -1 leaves a column alone.
  writeIni("[columns width]\nwidth=100,110,120,130,140,150,160\nserv_width=a,,95\n");
  // The first window had to be closed before the file was rewritten, since its save on closing
  // would have replaced these widths. Seven channel widths are a full list, so nothing is put in
  // front and column 0 gets 100.
  auto w = make();
  EXPECT_EQ(w->IDC_CHAN->columnWidth(0), 100);
  EXPECT_EQ(w->IDC_CHAN->columnWidth(6), 160);
  EXPECT_EQ(w->servers->columnWidth(2), 95);
  EXPECT_EQ(w->servers->columnWidth(0), w->servers->horizontalHeader()->defaultSectionSize());
}

TEST_F(MainWinTest, SaveWritesItsKeysAndDropsForeignGroups)
{
  writeIni("; a comment\n"
           "[-config-]\ntimeformat=4\nwfddir=./out\nch_mask=BH?\nindivbe=0\n"
           "[my own group]\nkey=value\n"
           "[database]\ntype=1\n"
           "[-stations-]\nn=1\nstation0=IU:ANMO\n"
           "[IU:ANMO]\nselected=1\nn=1\nch0=BHZ\nch0.lcode=00\nch0.sps=20\nch0.selected=1\n");
  {
    auto w = make();
    // Loading adds the closing slash to the directory, and the save below writes that completed
    // form.
    EXPECT_EQ(krsets.wfddir, "./out/");
    EXPECT_EQ(w->startTime->dtformat, 4);
    krsets.timebeg = 1300000000;
    // The half second must not reach the file: the check below expects timeend=1300007200 followed
    // directly by the line end.
    krsets.timeend = 1300007200.5;
    w->SetStartTime(1300000000);
    w->SetEndTime(1300007200);
    w->dest->setCurrentIndex(2);
  }
  const QByteArray ini = readFile("dremol.ini");
  EXPECT_FALSE(ini.contains("my own group")) << ini.toStdString();
  EXPECT_FALSE(ini.contains("a comment"));
  EXPECT_TRUE(ini.contains("[database]\ntype=1\n")) << ini.toStdString();
  EXPECT_TRUE(ini.contains("wfddir=./out/\n"));
  EXPECT_TRUE(ini.contains("timebeg=1300000000\n"));
  EXPECT_TRUE(ini.contains("timeend=1300007200\n"));
  EXPECT_TRUE(ini.contains("write_to=2\n"));
  EXPECT_TRUE(ini.contains("ch_mask=BH?\n"));
  EXPECT_TRUE(ini.contains("chan_sort=1,ASC,2,ASC,0,ASC\n"));
  EXPECT_TRUE(ini.contains("serverind=1\n"));
  // No query ran in this test, so the selection written here is the one loaded from the file.
  EXPECT_TRUE(ini.contains("[IU:ANMO]\nselected=1\nn=1\nch0=BHZ\nch0.lcode=00\nch0.sps=20\nch0.selected=1\n"))
      << ini.toStdString();
  EXPECT_TRUE(ini.contains("[window]\nwinstate=norm\n")) << ini.toStdString();
  EXPECT_TRUE(ini.contains("width=")) << ini.toStdString();
  // The current server's own file holds its selection.
  EXPECT_TRUE(readFile("korblin_serv1.ini").contains("[IU:ANMO]\nn=1\nch0=BHZ\nch0.lcode=00\n"));
}

TEST_F(MainWinTest, PerServerTimeWindowIsNeitherReadNorWrittenByTheWindow)
{
  // With indivbe=1 the times in the server's own file win, so 7000 and 8000 are loaded in place of
  // 5000 and 6000.
  writeIni("[-config-]\nindivbe=1\ntimebeg=5000\ntimeend=6000\n");
  writeFile("korblin_serv1.ini", "[-config-]\ntimebeg=7000\ntimeend=8000\n");
  {
    auto w = make();
    EXPECT_EQ(krsets.timebeg, 7000.0);
    EXPECT_EQ(krsets.timeend, 8000.0);
    // Only the start is moved. The server's file must then hold 9000 with the untouched end 8000,
    // while the main file keeps its 5000 and 6000.
    w->SetStartTime(9000);
  }
  EXPECT_TRUE(readFile("dremol.ini").contains("timebeg=5000\ntimeend=6000\n"));
  const QByteArray own = readFile("korblin_serv1.ini");
  EXPECT_TRUE(own.startsWith("[-config-]\ntimebeg=9000\ntimeend=8000\n")) << own.toStdString();
}

TEST_F(MainWinTest, CommandLineJobLeavesTheInteractiveStateInTheFile)
{
  const QByteArray before = "[-config-]\nserverind=2\nserver=127.0.0.1\nport=40002\nprotocol=1\n"
                            "timebeg=100\ntimeend=200\nwrite_to=2\n"
                            "[IDA SERVERS]\nserver1=127.0.0.1\nserver1_port=40001\n"
                            "server2=127.0.0.1\nserver2_port=40002\nserver2_protocol=1\n"
                            "[-stations-]\nn=1\nstation0=AAA\n[AAA]\nselected=1\nn=1\nch0=BHZ\nch0.lcode=\n"
                            "ch0.sps=-1\nch0.selected=1\n";
  writeIni(before);
  {
    auto w = make();
    // What a complete job and an output kind on the command line set.
    krsets.cmd_times = true;
    krsets.cmd_dest = true;
    // From here every piece of state is made to differ from the file: another station, server 1
    // instead of 2, start 1000 instead of 100, output 0 instead of 2. Anything the save wrongly
    // took from the window would therefore show.
    w->nrtsinfo.Clear();
    w->nrtsinfo.AddStaChan("JOB", "", "HHZ", "", -1, true, true, nullptr);
    w->svs->setCurrentIndex(0);
    w->SetStartTime(1000);
    w->dest->setCurrentIndex(0);
  }
  const QByteArray after = readFile("dremol.ini");
  for (const char* kept : {"serverind=2\n", "port=40002\n", "timebeg=100\n", "timeend=200\n", "write_to=2\n",
                           "station0=AAA\n", "[AAA]\n"})
    EXPECT_TRUE(after.contains(kept)) << kept << "\n" << after.toStdString();
  EXPECT_FALSE(after.contains("JOB"));
  // A change of server normally stores the selection in the old server's own file; during a
  // command line job neither server gets one.
  EXPECT_FALSE(QFile::exists(path("korblin_serv1.ini")));
  EXPECT_FALSE(QFile::exists(path("korblin_serv2.ini")));
}

TEST_F(MainWinTest, UnreadableSettingsFileIsReportedAndNotReplaced)
{
  // A directory under the file's name can be neither read nor written as a file, so both loading
  // and saving fail.
  ASSERT_TRUE(QDir(dir.path()).mkdir("dremol.ini"));
  {
    auto w = make();
    ASSERT_GE(mwtest::messages.texts.size(), 1);
    EXPECT_TRUE(mwtest::messages.texts[0].startsWith("korblinDlg::LoadParams(): "))
        << mwtest::messages.texts[0].toStdString();
    EXPECT_TRUE(mwtest::messages.texts[0].contains(":\n"));
    EXPECT_EQ(mwtest::messages.kinds[0], 1);
    // The built-in defaults stand.
    EXPECT_EQ(krsets.lang, 1);
    // These differ from the values for a missing file, where the language is 0 and the time format
    // 3.
    EXPECT_EQ(krsets.timeformat, 0);
    EXPECT_EQ(w->servers->rowCount(), 1);
    // Emptied so that the single message counted after the block can only come from the save on
    // closing.
    mwtest::messages = mwtest::Messages();
  }
  ASSERT_EQ(mwtest::messages.texts.size(), 1);
  // The language known so far (the built-in Russian) words the message.
  EXPECT_TRUE(mwtest::messages.texts[0].startsWith(QString::fromUtf8("korblinDlg::SaveParams(): Ошибка во время записи")))
      << mwtest::messages.texts[0].toStdString();
  EXPECT_TRUE(QFileInfo(path("dremol.ini")).isDir());
}

TEST_F(MainWinTest, SortOrderTexts)
{
  auto w = make();
  // The text is read in pairs of column and direction. Without one full pair, as in "" or "2",
  // both text and keys fall back to "0,asc". A pair with a bad column is skipped, and a leftover
  // "2" at the end is ignored. "x,asc" is a full pair, so there is no fallback and the keys end up
  // empty.
  const struct {
    const char* text;
    const char* replaced; // the text afterwards
    QVector<tabsorting> keys;
  } cases[] = {
      {"", "0,asc", {{0, 0, true}}},
      {"2", "0,asc", {{0, 0, true}}},
      {"1,DESC,x,asc,2,Asc", "1,DESC,x,asc,2,Asc", {{1, 0, false}, {2, 0, true}}},
      {"1,asc,2", "1,asc,2", {{1, 0, true}}},
      {"x,asc", "x,asc", {}},
  };
  for (const auto& c : cases) {
    QString text = c.text;
    // Starts with a stale key of type 1, which shows that setSorting replaces the list, even with
    // an empty one, and sets type 0.
    QVector<tabsorting> keys{{5, 1, true}};
    w->setSorting(text, keys);
    EXPECT_EQ(text, c.replaced) << c.text;
    ASSERT_EQ(keys.size(), c.keys.size()) << c.text;
    for (int i = 0; i < keys.size(); ++i) {
      EXPECT_EQ(keys[i].column, c.keys[i].column) << c.text;
      EXPECT_EQ(keys[i].ascending, c.keys[i].ascending) << c.text;
      EXPECT_EQ(keys[i].type, 0) << c.text;
    }
  }
  QVector<tabsorting> keys{{2, 0, true}, {0, 0, false}};
  static_cast<QEHeaderView*>(w->IDC_CHAN->horizontalHeader())->setSortColumns(keys);
  EXPECT_EQ(w->getSorting(w->IDC_CHAN), "2,ASC,0,DESC");
}

TEST_F(MainWinTest, GeometryIsFittedIntoTheScreenAndRestoredAfterMaximising)
{
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  writeIni(QByteArray("[window]\nwinstate=norm\nmonitor=0\nwinx=-40\nwiny=-30\nwinwidth=") +
           QByteArray::number(area.width() + 2000) + "\nwinheight=300\n");
  auto w = make();
  // Too wide for the screen: cut, kept at its minimum and moved left, but
  // never past the screen's left or top edge.
  EXPECT_EQ(w->x(), area.left());
  EXPECT_EQ(w->y(), area.top());
  EXPECT_GE(w->width(), 915);

  // Shown, as the program shows it: its layout's minimum binds from then on.
  w->show();
  w->resize(950, 500);
  w->move(area.left(), area.top());
  QApplication::processEvents();
  // The size is read back, not assumed to be 950 by 500, because the layout's minimum may have
  // enlarged it.
  const QSize normal = w->size();
  w->showMaximized();
  QApplication::processEvents();
  // The resize caused by maximising must not overwrite the remembered normal size, or there would
  // be nothing to return to.
  EXPECT_EQ(w->normw, normal.width());
  EXPECT_EQ(w->normh, normal.height());
  w->showNormal();
  // The normal place comes back from a timer: bounded.
  EXPECT_TRUE(QTest::qWaitFor([&] { return w->size() == normal; }, 10000))
      << w->width() << "x" << w->height() << ", not " << normal.width() << "x" << normal.height();
  EXPECT_EQ(w->property("nomaxevent").toInt(), 0);
}

TEST_F(MainWinTest, ConfigurationDialogAppliesItsSettingsOnlyWhenAccepted)
{
  writeIni("[-config-]\nlang=0\n");
  auto w = make();
  QPushButton* config = w->findChild<QPushButton*>("configButton");
  ASSERT_NE(config, nullptr);
  // The dialog is modal; a timer plays the user once it is up.
  auto answer = [](bool ok) {
    // The timer must be set before the click: click() returns only after the modal dialog closes,
    // and the dialog's own event loop runs the timer.
    QTimer::singleShot(0, [ok] {
      QDialog* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(d, nullptr);
      EXPECT_TRUE(d->inherits("configDlg"));
      krsets.lang = 1;
      if (ok)
        d->accept();
      else
        d->reject();
    });
  };
  answer(false);
  config->click();
  // The language in krsets was already switched while the dialog was open, yet the button stays
  // English, as rejecting does not reword the window.
  EXPECT_EQ(w->getDataButton->text(), "Get data");
  answer(true);
  config->click();
  EXPECT_EQ(w->getDataButton->text(), QString::fromUtf8("Получить данные"));
}
