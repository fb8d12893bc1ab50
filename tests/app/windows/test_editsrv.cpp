// The server-list editor: renumbering, moving and removing servers with
// their selection files carried out on OK only, the protocol cell, and the
// server list it writes.
#include "windows/editSrvDlg.h"

#include "settings/krsets.h"
#include "support/qetable.h"
#include "support/showmess.h"
#include "support/tablecells.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCodec>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Texts passed to recordMessage, in call order. SetUp empties the list, and tests that check it
// over several cases clear it again so that each case can expect exactly one entry.
QStringList shown;
// Installed through showmess_g, it keeps the text and returns at once, so no test waits for a user
// to close a box.
int recordMessage(QWidget*, QString text, int)
{
  shown.append(text);
  return 0;
}

// Each test gets its own folder as krsets.inidir, four servers srv1 to srv4 in source, and one
// file per server whose text names its first owner. After a move the content still tells where a
// file came from, whatever it is called now.
class EditSrv : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a folder
    // that could not be made.
    ASSERT_TRUE(dir.isValid());
    initkrsets();
    krsets.lang = 0;
    // With the trailing slash, inidir plus a file name gives the same string as path(name).
    krsets.inidir = dir.path() + "/";
    krsets.codec1251 = QTextCodec::codecForName("windows-1251");
    shown.clear();
    // The old function must be saved before it is replaced; TearDown puts it back so that
    // recordMessage does not stay installed for other tests.
    oldShow = showmess_g;
    showmess_g = recordMessage;
    source = std::make_unique<QETableWidget>();
    source->setHorizontalHeader(new QEHeaderView(Qt::Horizontal, source.get()));
    // The tests address the columns by index: 0 number, 1 name, 2 address, 3 port, 4 protocol.
    source->setColumnCount(5);
    QVector<tabsorting> keys{{0, 2, true}};
    // The unchecked cast holds only because a QEHeaderView was installed as the horizontal header
    // a few lines above.
    static_cast<QEHeaderView*>(source->horizontalHeader())->setSortColumns(keys);
    // All four share one address, but the ports run from 40001 to 40004, so a port in the written
    // list shows which server's record ended up under a number.
    for (int n = 1; n <= 4; ++n) {
      tnrts_server s;
      s.id = n;
      s.name = QString("srv%1").arg(n);
      s.address = "127.0.0.1";
      s.port = 40000 + n;
      s.protocol = 0;
      addTabRow(source.get(), s, false);
    }
    writeFiles();
  }

  // Each per-server file names its server; dremol.ini holds an old list.
  void writeFiles()
  {
    for (int n = 1; n <= 4; ++n)
      write(QString("korblin_serv%1.ini").arg(n), QByteArray("[-stations-]\nn=0\n; file of server ") +
                                                      QByteArray::number(n) + "\n");
    // FailedSaveMovesNoFileAndKeepsTheDialogOpen puts a folder or a link under this name. remove()
    // takes a file or a link, removeRecursively() a folder, so the write below starts from nothing
    // whichever stood there.
    QFile::remove(path("dremol.ini"));
    QDir(path("dremol.ini")).removeRecursively();
    // The old list lies between two other sections, which lets a test see that saving drops
    // server1=old and still keeps winx=3.
    write("dremol.ini", "[-config-]\nlang=0\n[IDA SERVERS]\nserver1=old\n[window]\nwinx=3\n");
  }

  void TearDown() override { showmess_g = oldShow; }

  QString path(const QString& name) const { return dir.path() + "/" + name; }
  void write(const QString& name, const QByteArray& text)
  {
    QFile f(path(name));
    // On failure the ASSERT marks the test as failed but returns from write() only; the caller
    // goes on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
  }
  QByteArray read(const QString& name) const
  {
    QFile f(path(name));
    // A file that cannot be opened reads as empty, the same as an empty one, so tests that need to
    // know whether a file is gone ask QFile::exists.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  // Which server's file a per-server file holds now; 0 when it is gone.
  int owner(int n) const
  {
    const QByteArray t = read(QString("korblin_serv%1.ini").arg(n));
    const int at = t.indexOf("file of server ");
    // The searched text is 15 characters long, so at + 15 is the digit after it. One character is
    // enough for servers 1 to 4.
    return at < 0 ? 0 : t.mid(at + 15, 1).toInt();
  }
  // The position is the number in the file name, the value the server the file was written for:
  // {3, 2, 1, 4} means that files 1 and 3 have changed places.
  QList<int> owners() const { return {owner(1), owner(2), owner(3), owner(4)}; }

  std::unique_ptr<editSrvDlg> open(int currentRow = 0, int currentColumn = 1)
  {
    // Must come before the dialog is built, which starts from the current cell of source: with row
    // 0 its curserv.id is 1.
    source->setCurrentCell(currentRow, currentColumn);
    auto d = std::make_unique<editSrvDlg>(nullptr, source.get());
    // Cells are set directly here, so no editor is opened over them.
    d->tab->setEditTriggers(QAbstractItemView::NoEditTriggers);
    return d;
  }
  static int rowOf(editSrvDlg& d, const QString& name)
  {
    for (int r = 0; r < d.tab->rowCount(); ++r)
      if (d.tab->item(r, 1)->text() == name)
        return r;
    // number() and typeNumber() use the row without a check, and item() gives null for row -1, so
    // call them only for names still in the table.
    return -1;
  }
  static int number(editSrvDlg& d, const QString& name)
  {
    // Reads the stored value, not the text shown; the refusal test checks that both agree.
    return d.tab->item(rowOf(d, name), 0)->data(Qt::UserRole).toInt();
  }
  // Typing into a server's "#" cell and leaving it.
  static void typeNumber(editSrvDlg& d, const QString& name, const char* text)
  {
    // The order is that of a user: enter the "#" cell, change its text, then leave it, which is
    // what starts the renumbering. Rows are looked up by name because the table is sorted again
    // after a renumbering.
    const int row = rowOf(d, name);
    d.tab->setCurrentCell(row, 0);
    d.tab->item(row, 0)->setText(text);
    d.tab->setCurrentCell(rowOf(d, name), 1);
  }
  // click() runs the connected slots before it returns, needs no visible window, and does nothing
  // on a disabled button.
  static void click(QPushButton* b) { b->click(); }

  QTemporaryDir dir;
  showmess_t oldShow = nullptr;
  // The dialogs hold this pointer. Each test's dialog is a local of the test body and so is gone
  // before the fixture frees the table.
  std::unique_ptr<QETableWidget> source;
};

} // namespace

TEST_F(EditSrv, TypingANumberExchangesTwoServersAndTheirFilesOnOk)
{
  auto d = open(0, 1);
  EXPECT_EQ(d->curserv.id, 1);
  // An exchange, not a shift: srv1 takes 3, srv3 gets the freed 1, and srv2 between them keeps its
  // number.
  typeNumber(*d, "srv1", "3");
  EXPECT_EQ(number(*d, "srv1"), 3);
  EXPECT_EQ(number(*d, "srv3"), 1);
  EXPECT_EQ(number(*d, "srv2"), 2);
  EXPECT_EQ(d->curserv.id, 3);
  // The table is sorted again by number.
  EXPECT_EQ(d->tab->item(0, 1)->text(), "srv3");
  EXPECT_EQ(d->tab->item(2, 1)->text(), "srv1");
  // Files move only on OK.
  EXPECT_EQ(owners(), (QList<int>{1, 2, 3, 4}));
  click(d->ButtonOK);
  EXPECT_EQ(d->result(), QDialog::Accepted);
  EXPECT_EQ(owners(), (QList<int>{3, 2, 1, 4}));
  // Two files can only change names by way of a third, here the .tmp name; it must not be left
  // behind.
  EXPECT_FALSE(QFile::exists(path("korblin_serv1.ini.tmp")));
  const QByteArray ini = read("dremol.ini");
  // Port 40003 was given to srv3, so the whole record has moved to number 1, not just its name.
  EXPECT_TRUE(ini.contains("server1_name=srv3\nserver1=127.0.0.1\nserver1_port=40003\nserver1_protocol=0\n"))
      << ini.toStdString();
  EXPECT_TRUE(ini.contains("server3_name=srv1\nserver3=127.0.0.1\nserver3_port=40001\n"));
  EXPECT_FALSE(ini.contains("server1=old"));
  EXPECT_TRUE(ini.contains("[window]\nwinx=3"));
  EXPECT_TRUE(shown.isEmpty());
}

TEST_F(EditSrv, NumbersOutsideTheListAreRefused)
{
  // Above the four servers, below the first, and no number at all. Each gets a new dialog, and a
  // refusal must restore the cell and plan no file operation.
  for (const char* bad : {"9", "0", "x"}) {
    auto d = open(0, 1);
    typeNumber(*d, "srv2", bad);
    EXPECT_EQ(number(*d, "srv2"), 2) << bad;
    EXPECT_EQ(d->tab->item(rowOf(*d, "srv2"), 0)->text(), "2") << bad;
    EXPECT_TRUE(d->fileops.isEmpty()) << bad;
  }
}

TEST_F(EditSrv, MovesExchangeTwoNumbersOnly)
{
  auto d = open(1, 1); // srv2
  // Moving srv2 to the end exchanges 2 and 4. A shift would have made srv3 number 2 and srv4
  // number 3.
  click(d->lstButton);
  EXPECT_EQ(number(*d, "srv2"), 4);
  EXPECT_EQ(number(*d, "srv4"), 2);
  EXPECT_EQ(number(*d, "srv3"), 3);
  click(d->upButton); // srv2 is now 4: up makes it 3
  EXPECT_EQ(number(*d, "srv2"), 3);
  EXPECT_EQ(number(*d, "srv3"), 4);
  click(d->fstButton);
  EXPECT_EQ(number(*d, "srv2"), 1);
  EXPECT_EQ(number(*d, "srv1"), 3);
  const int ops = d->fileops.size();
  click(d->upButton); // already first
  EXPECT_EQ(d->fileops.size(), ops);
  click(d->ButtonOK);
  // 2<->4, then 3<->4, then 1<->3: srv2 has number 1 and its own file.
  EXPECT_EQ(owner(rowOf(*d, "srv2") + 1), 2);
  // The digit in the name is the first number: srv1, srv3 and srv4 end as 3, 4 and 2, so files 3,
  // 4 and 2 must hold 1, 3 and 4. This works only if OK replays the exchanges in the order they
  // were made.
  for (const char* s : {"srv1", "srv2", "srv3", "srv4"})
    EXPECT_EQ(owner(number(*d, s)), QString(s).mid(3).toInt()) << s;
}

TEST_F(EditSrv, MovingWhileInTheNumberCellStartsNoSecondRenumbering)
{
  auto d = open(0, 0); // the "#" cell of srv1 is current when the dialog opens
  EXPECT_EQ(d->oldind, 1);
  click(d->downButton);
  EXPECT_EQ(number(*d, "srv1"), 2);
  // oldind has to follow the button. If it stayed 1, leaving the cell would look like a 2 typed
  // over a 1 and would exchange the two servers back.
  EXPECT_EQ(d->oldind, 2);
  d->tab->setCurrentCell(d->tab->currentRow(), 1);
  EXPECT_EQ(number(*d, "srv1"), 2);
  EXPECT_EQ(number(*d, "srv2"), 1);
  EXPECT_EQ(d->fileops.size(), 1);
}

TEST_F(EditSrv, RemovingAServerKeepsTheOthersFiles)
{
  auto d = open(1, 1); // srv2 of 4
  // The last server fills the gap: srv4 goes from 4 to 2 while srv3 keeps 3. On OK file 4
  // therefore takes the name of file 2, whose old content goes with srv2.
  click(d->delSButton);
  ASSERT_EQ(d->tab->rowCount(), 3);
  EXPECT_EQ(rowOf(*d, "srv2"), -1);
  EXPECT_EQ(number(*d, "srv4"), 2);
  EXPECT_EQ(d->tab->currentRow(), 1);
  EXPECT_EQ(owners(), (QList<int>{1, 2, 3, 4}));
  click(d->ButtonOK);
  EXPECT_EQ(owners(), (QList<int>{1, 4, 3, 0}));
  EXPECT_FALSE(QFile::exists(path("korblin_serv4.ini")));
  const QByteArray ini = read("dremol.ini");
  EXPECT_TRUE(ini.contains("server2_name=srv4\n")) << ini.toStdString();
  // Covers every key of number 4, as server4_name and server4_port start the same way. The name
  // srv4 does not match.
  EXPECT_FALSE(ini.contains("server4"));
}

TEST_F(EditSrv, CancelLeavesEveryFileAsItWas)
{
  QByteArray before[5];
  for (int n = 1; n <= 4; ++n)
    before[n] = read(QString("korblin_serv%1.ini").arg(n));
  const QByteArray ini = read("dremol.ini");
  auto d = open(1, 1);
  // A typed number, a move and a removal are all pending when the dialog is cancelled.
  typeNumber(*d, "srv2", "4");
  click(d->fstButton);
  click(d->delSButton);
  click(d->ButtonCANCEL);
  EXPECT_EQ(d->result(), QDialog::Rejected);
  for (int n = 1; n <= 4; ++n)
    EXPECT_EQ(read(QString("korblin_serv%1.ini").arg(n)), before[n]) << n;
  EXPECT_EQ(read("dremol.ini"), ini);
  // The removal took place in the dialog's own table, so the one handed in keeps its four rows.
  EXPECT_EQ(source->rowCount(), 4);
}

TEST_F(EditSrv, BlockedTemporaryNameIsReportedAndNothingMoves)
{
  ASSERT_TRUE(QDir(dir.path()).mkdir("korblin_serv1.ini.tmp"));
  auto d = open(0, 1);
  // Exchanges 1 and 3, which begins by renaming file 1 to the .tmp name. The folder made above
  // occupies that name, so the first step fails and no later one may run.
  typeNumber(*d, "srv3", "1");
  click(d->ButtonOK);
  ASSERT_EQ(shown.size(), 1);
  const QString f1 = path("korblin_serv1.ini");
  EXPECT_EQ(shown[0], "Couldn't rename file " + f1 + " to " + f1 + ".tmp!");
  EXPECT_EQ(owners(), (QList<int>{1, 2, 3, 4}));
}

TEST_F(EditSrv, ProtocolChoiceSetsTheDefaultPort)
{
  auto d = open(0, 1);
  // Index 0 comes last on purpose: the cell starts with it, and QComboBox signals only a change,
  // so choosing it first would leave port 40001 in place.
  const struct {
    int index;
    const char* port;
  } cases[] = {{2, "18000"}, {3, "18001"}, {1, "14002"}, {0, "39136"}};
  // The combo box exists only while the protocol cell is current; moving to column 1 below takes
  // it away again.
  d->tab->setCurrentCell(0, 4);
  auto* cb = qobject_cast<QComboBox*>(d->tab->cellWidget(0, 4));
  ASSERT_NE(cb, nullptr);
  EXPECT_EQ(cb->count(), 4);
  EXPECT_EQ(cb->currentText(), "ISI");
  for (const auto& c : cases) {
    cb->setCurrentIndex(c.index);
    EXPECT_EQ(d->tab->item(0, 3)->text(), c.port);
    EXPECT_EQ(d->tab->item(0, 3)->data(Qt::UserRole).toInt(), QString(c.port).toInt());
    EXPECT_EQ(d->tab->item(0, 4)->data(Qt::UserRole).toInt(), c.index);
    EXPECT_EQ(d->tab->item(0, 4)->text(), nameProtocol(c.index));
  }
  d->tab->setCurrentCell(0, 1);
  EXPECT_EQ(d->tab->cellWidget(0, 4), nullptr);

  // A cell holding no protocol name shows no choice.
  d->tab->item(1, 4)->setText("???");
  // The text must be set before the cell becomes current, since the box takes its choice from it.
  // -1 keeps an unknown name from turning into the first protocol.
  d->tab->setCurrentCell(1, 4);
  cb = qobject_cast<QComboBox*>(d->tab->cellWidget(1, 4));
  ASSERT_NE(cb, nullptr);
  EXPECT_EQ(cb->currentIndex(), -1);
}

TEST_F(EditSrv, AddedServerAndEmptyNames)
{
  auto d = open(0, 1);
  click(d->addSButton);
  ASSERT_EQ(d->tab->rowCount(), 5);
  EXPECT_EQ(d->tab->currentRow(), 4);
  EXPECT_EQ(d->tab->currentColumn(), 2);
  const tnrts_server s = getSafeItem(d->tab, 4);
  EXPECT_EQ(s.id, 5);
  EXPECT_EQ(s.port, 39136);
  EXPECT_EQ(s.protocol, 0);
  // Only the address is filled in. OK uses it as the name too, both in the table and in the file.
  d->tab->item(4, 2)->setText("10.0.0.1");
  click(d->ButtonOK);
  EXPECT_EQ(d->tab->item(4, 1)->text(), "10.0.0.1");
  EXPECT_TRUE(read("dremol.ini").contains("server5_name=10.0.0.1\nserver5=10.0.0.1\nserver5_port=39136\n"));
}

TEST_F(EditSrv, HelpTextSpellsServerWithOneS)
{
  auto d = open(0, 1);
  // The newlines at both ends make this a match of one whole line of the help.
  EXPECT_TRUE(d->lab->text().contains("\nServer's address - a server's IP address or its name in the network.\n"))
      << d->lab->text().toStdString();
}

TEST_F(EditSrv, OkWithoutAChangeWritesNothing)
{
  // The list on disk, server1=old, differs from the four servers in the table, so any write would
  // show in the comparison.
  const QByteArray ini = read("dremol.ini");
  auto d = open(0, 1);
  click(d->ButtonOK);
  EXPECT_EQ(d->result(), QDialog::Accepted);
  EXPECT_EQ(read("dremol.ini"), ini);
}

TEST_F(EditSrv, FailedSaveMovesNoFileAndKeepsTheDialogOpen)
{
  const struct {
    const char* name;
    const char* message;
    bool (*spoil)(const QString& ini);
  } cases[] = {
      // A folder in place of the file: it cannot be read.
      {"unreadable", "editSrvDlg::SaveServersList(): Error while reading ini-file:\n",
       [](const QString& ini) { return QFile::remove(ini) && QDir().mkdir(ini); }},
      // A link into a folder that does not exist: it reads as a new file,
      // but no new file can be written there (also as root).
      {"unwritable", "editSrvDlg::SaveServersList(): Error while writing ini-file:\n",
       [](const QString& ini) { return QFile::remove(ini) && QFile::link(ini + ".gone/dremol.ini", ini); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous case ended with moved files and a new list, so every case starts from fresh
    // ones.
    writeFiles();
    ASSERT_TRUE(c.spoil(path("dremol.ini")));
    auto d = open(1, 1);
    d->show();
    typeNumber(*d, "srv2", "4");
    // srv2 and srv4 have just changed numbers, so this removes srv2 as number 4 and leaves srv4 as
    // 2. The list is saved before any file moves, which is why a failed save must leave the owners
    // at 1, 2, 3, 4.
    click(d->delSButton);
    click(d->ButtonOK);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].startsWith(c.message)) << shown[0].toStdString();
    EXPECT_TRUE(d->isVisible());
    EXPECT_NE(d->result(), QDialog::Accepted);
    EXPECT_EQ(owners(), (QList<int>{1, 2, 3, 4}));
    // Still planned: a second OK after the file is mended carries them out.
    EXPECT_FALSE(d->fileops.isEmpty());
    // Mended here means that no dremol.ini exists at all; the second OK creates it.
    QFile::remove(path("dremol.ini"));
    QDir(path("dremol.ini")).removeRecursively();
    shown.clear();
    d->hide();
    click(d->ButtonOK);
    EXPECT_TRUE(shown.isEmpty()) << shown.join("|").toStdString();
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_EQ(owners(), (QList<int>{1, 4, 3, 0}));
    EXPECT_TRUE(read("dremol.ini").contains("server2_name=srv4\n"));
  }
}

TEST_F(EditSrv, PortOutsideTheTcpRangeIsRefusedAndTheDialogStaysOpen)
{
  const QByteArray ini = read("dremol.ini");
  // Just below and just above the range, far above it, digits followed by a letter, and an empty
  // cell. The message quotes the text as typed, and both languages are covered.
  const struct {
    const char* port;
    int lang;
    const char* message;
  } cases[] = {
      {"0", 0, "Server 2 (srv2): the port must be a number from 1 to 65535, not \"0\""},
      {"65536", 1, "Сервер 2 (srv2): порт должен быть числом от 1 до 65535, а не \"65536\""},
      {"99999", 0, "Server 2 (srv2): the port must be a number from 1 to 65535, not \"99999\""},
      {"18000a", 1, "Сервер 2 (srv2): порт должен быть числом от 1 до 65535, а не \"18000a\""},
      {"", 0, "Server 2 (srv2): the port must be a number from 1 to 65535, not \"\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.port);
    krsets.lang = c.lang;
    shown.clear();
    auto d = open(0, 1);
    d->show();
    d->tab->item(1, 3)->setText(c.port);
    click(d->ButtonOK);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0], QString::fromUtf8(c.message));
    EXPECT_TRUE(d->isVisible());
    EXPECT_NE(d->result(), QDialog::Accepted);
    // The dialog opened on row 0, column 1; the refusal has moved the current cell to the port at
    // fault.
    EXPECT_EQ(d->tab->currentRow(), 1);
    EXPECT_EQ(d->tab->currentColumn(), 3);
    EXPECT_EQ(read("dremol.ini"), ini);
  }
  krsets.lang = 0;

  // The ends of the range are ports.
  shown.clear();
  auto d = open(0, 1);
  d->tab->item(0, 3)->setText("1");
  d->tab->item(1, 3)->setText("65535");
  click(d->ButtonOK);
  EXPECT_TRUE(shown.isEmpty()) << shown.join("|").toStdString();
  EXPECT_EQ(d->result(), QDialog::Accepted);
  EXPECT_TRUE(read("dremol.ini").contains("server1_port=1\n")) << read("dremol.ini").toStdString();
  EXPECT_TRUE(read("dremol.ini").contains("server2_port=65535\n"));
}

TEST_F(EditSrv, EnterInTheTableFinishesTheCellNotTheDialog)
{
  auto d = open(0, 1);
  // open() switched the editors off; this test needs them, as Enter has to be handled by a real
  // editor first.
  d->tab->setEditTriggers(QAbstractItemView::CurrentChanged | QAbstractItemView::SelectedClicked |
                          QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
  d->show();
  QApplication::setActiveWindow(d.get());
  // The focus widget is looked up at every press because it changes: first the cell editor, then
  // the table. Events are processed so that the effects of the key are in place before the checks.
  auto press = [](int key) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
    QApplication::processEvents();
  };
  // A new server: its address cell is being edited. Enter ends the edit, a
  // second Enter (now on the table itself) must not save it nameless.
  QTest::mouseClick(d->addSButton, Qt::LeftButton);
  QTest::keyClicks(QApplication::focusWidget(), "10.1.1.1");
  for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Return}) {
    press(key);
    EXPECT_TRUE(d->isVisible()) << key;
    EXPECT_NE(d->result(), QDialog::Accepted) << key;
  }
  EXPECT_EQ(d->tab->item(4, 2)->text(), "10.1.1.1");
  EXPECT_EQ(d->tab->item(4, 1)->text(), "");
  // The protocol choice in its cell.
  d->tab->setCurrentCell(4, 4);
  ASSERT_NE(qobject_cast<QComboBox*>(d->tab->cellWidget(4, 4)), nullptr);
  // Focus has to be given to the combo box itself, or the key would not be sent to it.
  d->tab->cellWidget(4, 4)->setFocus();
  press(Qt::Key_Enter);
  EXPECT_TRUE(d->isVisible());
  // The name typed into its cell, after the protocol cell.
  d->tab->setFocus();
  d->tab->setCurrentCell(4, 1);
  QTest::keyClicks(QApplication::focusWidget(), "north");
  press(Qt::Key_Return);
  EXPECT_EQ(d->tab->item(4, 1)->text(), "north");
  EXPECT_TRUE(d->isVisible());
  EXPECT_TRUE(shown.isEmpty());
  click(d->ButtonOK);
  EXPECT_EQ(d->result(), QDialog::Accepted);
  EXPECT_TRUE(read("dremol.ini").contains("server5_name=north\nserver5=10.1.1.1\n"));
}

TEST_F(EditSrv, CyrillicNameIsWrittenInWindows1251)
{
  auto d = open(0, 1);
  const QString name = QString::fromUtf8("Обнинск");
  d->tab->item(0, 1)->setText(name);
  click(d->ButtonOK);
  const QByteArray bytes = read("dremol.ini");
  // One byte per letter, 7 for this name, where UTF-8 needs 14; the two encodings cannot be
  // mistaken for each other.
  const QByteArray cp1251 = krsets.codec1251->fromUnicode(name);
  EXPECT_TRUE(bytes.contains("server1_name=" + cp1251 + "\n")) << bytes.toHex().toStdString();
  EXPECT_FALSE(bytes.contains(name.toUtf8()));
}

