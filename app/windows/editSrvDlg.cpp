/*
 * Edits a copy of the server list and on OK writes it to dremol.ini. Servers are numbered from 1
 * to the row count, and a file belonging to each server is named by that number. Renumbering
 * therefore swaps two numbers and queues a matching swap of files in fileops. checkInd does this
 * for typed numbers as well as for the arrow and delete buttons, with oldind as the number before
 * the edit. The queue is run only after the list has been saved, so neither Cancel nor a failed
 * save touches the files.
 */
#include "editSrvDlg.h"

#include "settings/krsets.h"
#include "support/formatsettings.h"
#include "support/qetable.h"
#include "support/qnsettings.h"
#include "support/showmess.h"
#include "support/tablecells.h"

#include <QComboBox>
#include <QFile>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>

#include <algorithm>

namespace {

// Filled by languageChange, which the constructor calls before any of them can be shown.
QString inier1;
QString inier2;
QString inier3;
QString badport;

// Cells, searches and ini keys all use this one form of a number. findTabItem is given text, so a
// number formatted in another way might not be found.
QString numText(int n)
{
  return sysfmt.toString(n, 0);
}

// Reads a row's number either from the text on display or from the value kept under UserRole. The
// result counts only when ok is true, and ok must not be null.
int cellNumber(QTableWidget* t, int row, bool display, bool* ok)
{
  QTableWidgetItem* it = t->item(row, 0);
  if (!it) {
    *ok = false;
    return -1;
  }
  return display ? it->text().toInt(ok, 10) : it->data(Qt::UserRole).toString().toInt(ok, 10);
}

// The cases follow the order of the protocol names in the combo box. An unknown protocol gets -1,
// which portsValid turns down.
int defaultPort(int protocol)
{
  switch (protocol) {
  case 0:
    return 39136;
  case 1:
    return 14002;
  case 2:
    return 18000;
  case 3:
    return 18001;
  default:
    return -1;
  }
}

QPushButton* panelButton(QWidget* parent, const char* name)
{
  QPushButton* b = new QPushButton(parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setFixedSize(32, 32);
  return b;
}

// The protocol cell is edited through its combo box alone: a text editor
// opened behind the combo would stay open when the cell is left and keep
// every other cell from opening its editor.
class NoTextEditor : public QStyledItemDelegate
{
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QWidget* createEditor(QWidget*, const QStyleOptionViewItem&, const QModelIndex&) const override { return nullptr; }
};

} // namespace

// Builds the widgets, copies the rows of the source table and connects the signals last. The
// source is only copied from; it may be null, which gives an empty list.
editSrvDlg::editSrvDlg(QWidget* parent, QTableWidget* source) : QDialog(parent)
{
  setModal(true);
  setObjectName(QStringLiteral("editSrvDlg"));
  upPixmap.load(QStringLiteral(":/res/tb_up.png"), "PNG");
  downPixmap.load(QStringLiteral(":/res/tb_down.png"), "PNG");
  fstPixmap.load(QStringLiteral(":/res/tb_fst.png"), "PNG");
  lstPixmap.load(QStringLiteral(":/res/tb_lst.png"), "PNG");
  changed = false;
  oldind = -1;
  srctab = source;
  curserv.id = -1;
  curserv.protocol = -1;

  QGridLayout* gridLO = new QGridLayout(this);
  gridLO->setObjectName(QStringLiteral("gridLO"));
  gridLO->setSpacing(8);
  lab = new QLabel(this);
  lab->setObjectName(QStringLiteral("lab"));
  lab->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  QWidget* panel = new QWidget(this);
  panel->setObjectName(QStringLiteral("panel"));
  QGridLayout* wgridLO = new QGridLayout(panel);
  wgridLO->setObjectName(QStringLiteral("wgridLO"));
  wgridLO->setContentsMargins(0, 0, 0, 0);
  wgridLO->setSpacing(5);
  addSButton = panelButton(panel, "addSButton");
  delSButton = panelButton(panel, "delSButton");
  for (QPushButton* b : {addSButton, delSButton}) {
    QFont f = b->font();
    f.setFamily(QStringLiteral("Courier New"));
    f.setPointSize(f.pointSize() + 5);
    f.setWeight(75);
    b->setFont(f);
  }
  upButton = panelButton(panel, "upButton");
  downButton = panelButton(panel, "downButton");
  fstButton = panelButton(panel, "fstButton");
  lstButton = panelButton(panel, "lstButton");
  const QPixmap* pics[] = {&upPixmap, &downPixmap, &fstPixmap, &lstPixmap};
  QPushButton* arrows[] = {upButton, downButton, fstButton, lstButton};
  for (int i = 0; i < 4; ++i) {
    arrows[i]->setIcon(QIcon(*pics[i]));
    arrows[i]->setIconSize(pics[i]->size());
  }
  QWidget* gap = new QWidget(panel);
  gap->setFixedWidth(16);
  QWidget* rest = new QWidget(panel);
  rest->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  QWidget* row[] = {addSButton, delSButton, gap, upButton, downButton, fstButton, lstButton, rest};
  for (int c = 0; c < 8; ++c)
    wgridLO->addWidget(row[c], 0, c);

  tab = new QTableWidget(this);
  tab->setObjectName(QStringLiteral("tab"));
  QEHeaderView* h = new QEHeaderView(Qt::Horizontal, tab);
  h->setSectionsClickable(true);
  h->setHighlightSections(false);
  tab->setHorizontalHeader(h);
  tab->setColumnCount(5);
  h->setColType(0, 2);
  h->setColType(3, 2);
  h->setColType(4, 2);
  tab->setSelectionBehavior(QAbstractItemView::SelectRows);
  tab->setSelectionMode(QAbstractItemView::SingleSelection);
  tab->setShowGrid(true);
  tab->setTabKeyNavigation(false);
  // An editor opens as soon as a cell becomes current, so an edit can begin without a click. That
  // is why the old number is recorded on arrival at a cell and not at the first key press.
  tab->setEditTriggers(QAbstractItemView::CurrentChanged | QAbstractItemView::SelectedClicked |
                       QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
  tab->verticalHeader()->hide();
  tab->setItemDelegateForColumn(4, new NoTextEditor(tab));
  // If the table's own font is wider than the dialog's, the table takes the dialog's font one
  // point smaller.
  const QString probe = QStringLiteral("WWWWWWWWWW");
  if (QFontMetrics(tab->font()).horizontalAdvance(probe) > QFontMetrics(font()).horizontalAdvance(probe)) {
    QFont f = font();
    f.setPointSize(f.pointSize() - 1);
    tab->setFont(f);
  }
  // A row is one line of text plus 4 pixels, so a line spacing of 15 gives rows of 19.
  const int rowh = QFontMetrics(tab->font()).lineSpacing() + 4;
  tab->verticalHeader()->setMinimumSectionSize(rowh);
  tab->verticalHeader()->setDefaultSectionSize(rowh);

  ButtonOK = new QPushButton(this);
  ButtonOK->setObjectName(QStringLiteral("ButtonOK"));
  ButtonOK->setDefault(true);
  ButtonCANCEL = new QPushButton(this);
  ButtonCANCEL->setObjectName(QStringLiteral("ButtonCANCEL"));

  gridLO->addWidget(lab, 0, 0, 1, 3);
  gridLO->addWidget(panel, 1, 0, 1, 3);
  gridLO->addWidget(tab, 2, 0, 1, 3);
  gridLO->addWidget(ButtonOK, 3, 0);
  gridLO->addWidget(ButtonCANCEL, 3, 1);

  languageChange();

  if (srctab) {
    copyTab2Tab(srctab, tab, true, true, true, &curserv);
    // Every cell is made editable whatever flags it had in the source. tab_currentCellChanged
    // relies on this, as it offers the protocol list only on an editable cell.
    for (int r = 0; r < tab->rowCount(); ++r)
      for (int c = 0; c < 5; ++c)
        getSafeItem(tab, r, c)->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable);
  }
  fitProtocolColumn();
  // The number of a "#" cell that is already current is the one an edit
  // starts from.
  recordOldind();

  // The connections follow the filling of the table on purpose. Made earlier, the copying would
  // run through tab_cellChanged and mark an untouched list as changed.
  connect(ButtonOK, &QPushButton::clicked, this, &editSrvDlg::ButtonOK_clicked);
  connect(ButtonCANCEL, &QPushButton::clicked, this, &QDialog::reject);
  connect(addSButton, &QPushButton::clicked, this, &editSrvDlg::addSButton_clicked);
  connect(delSButton, &QPushButton::clicked, this, &editSrvDlg::delSButton_clicked);
  connect(upButton, &QPushButton::clicked, this, &editSrvDlg::up_clicked);
  connect(downButton, &QPushButton::clicked, this, &editSrvDlg::down_clicked);
  connect(fstButton, &QPushButton::clicked, this, &editSrvDlg::fst_clicked);
  connect(lstButton, &QPushButton::clicked, this, &editSrvDlg::lst_clicked);
  connect(tab, &QTableWidget::currentCellChanged, this, &editSrvDlg::tab_currentCellChanged);
  connect(tab, &QTableWidget::cellChanged, this, &editSrvDlg::tab_cellChanged);
  tab->installEventFilter(this);
  adjustSize();
}

editSrvDlg::~editSrvDlg() = default;

void editSrvDlg::fitProtocolColumn()
{
  // The widths come from the main window's list, whose protocol column
  // need only show the names: the cell's combo box needs its arrow and
  // frame beside the longest of them as well.
  QComboBox probe;
  probe.setFont(tab->font());
  // nameProtocol returns an empty string after the last protocol, which ends the loop; a new
  // protocol is picked up without a change here.
  for (int p = 0; !nameProtocol(p).isEmpty(); ++p)
    probe.addItem(nameProtocol(p));
  const int grid = tab->showGrid() ? 1 : 0;
  const int need = std::max(probe.sizeHint().width() + grid, tab->horizontalHeader()->sectionSizeHint(4));
  // The column is only ever widened, so a larger width taken from the source stays.
  if (tab->columnWidth(4) < need)
    tab->setColumnWidth(4, need);
}

void editSrvDlg::languageChange()
{
  const bool en = krsets.lang == 0;
  auto t = [en](const char* e, const char* r) { return QString::fromUtf8(en ? e : r); };
  setWindowTitle(t("List of servers", "Список серверов"));
  lab->setText(t("A list of servers can be edited here.\n"
                 "# - an order of the server in the list, which can be specified by a user.\n"
                 "Server's name - a server's description, which should be understandable for a user.\n"
                 "Server's address - a server's IP address or its name in the network.\n\n"
                 "Buttons with arrows - change the selected server's position in the list (\"#\" field).",
                 "Здесь можно отредактировать список серверов.\n"
                 "№ - порядок сервера в списке, который может быть назначен пользователем.\n"
                 "Имя сервера - описание сервера, которое должно быть понятно пользователю.\n"
                 "Адрес сервера - IP-адрес или сетевое имя сервера.\n\n"
                 "Кнопки со стрелками - меняют позицию выбранного сервера в списке (поле \"№\")."));
  // The five labels follow the column numbers used throughout: 0 number, 1 name, 2 address, 3
  // port, 4 protocol.
  tab->setHorizontalHeaderLabels(
      en ? QStringList{QStringLiteral("#"), QStringLiteral("Server's name"), QStringLiteral("Server's address"),
                       QStringLiteral("Port"), QStringLiteral("Protocol")}
         : QStringList{QString::fromUtf8("№"), QString::fromUtf8("Имя сервера"), QString::fromUtf8("Адрес сервера"),
                       QString::fromUtf8("Порт"), QString::fromUtf8("Протокол")});
  ButtonOK->setText(QStringLiteral("OK"));
  ButtonCANCEL->setText(t("Cancel", "Отмена"));
  addSButton->setText(QStringLiteral("+"));
  delSButton->setText(QStringLiteral("-"));
  addSButton->setToolTip(t("Add a new server", "Добавить новый сервер"));
  delSButton->setToolTip(t("Remove a selected server", "Удалить выбранный сервер"));
  upButton->setToolTip(t("Move the selected server up (-1 to its \"#\" field)",
                         "Передвинуть выбранный сервер выше (-1 к полю \"№\")"));
  downButton->setToolTip(t("Move the selected server down (+1 to its \"#\" field)",
                           "Передвинуть выбранный сервер ниже (+1 к полю \"№\")"));
  fstButton->setToolTip(t("Make the selected server first in the list (its \"#\" = 1)",
                          "Сделать выбранный сервер первым в списке (поле \"№\" = 1)"));
  lstButton->setToolTip(t("Make the selected server last in the list (its \"#\" = maximum)",
                          "Сделать выбранный сервер последним в списке (поле \"№\" = максимум)"));
  inier1 = t("Couldn't rename file ", "Не удалось переименовать файл ");
  inier2 = t(" to ", " в ");
  inier3 = t("Couldn't delete file ", "Не удалось удалить файл ");
  // The places %1, %2 and %3 are filled by portsValid with the server's number, its name and the
  // text found in the port cell.
  badport = t("Server %1 (%2): the port must be a number from 1 to 65535, not \"%3\"",
              "Сервер %1 (%2): порт должен быть числом от 1 до 65535, а не \"%3\"");
}

// Stops at the first row whose port is unusable, reports it and returns false. An empty cell or
// 80a is no number, and 70000 is one but lies outside the range.
bool editSrvDlg::portsValid()
{
  for (int r = 0; r < tab->rowCount(); ++r) {
    const QString text = getSafeItem(tab, r, 3)->text();
    bool ok = false;
    const int port = text.toInt(&ok, 10);
    if (ok && port >= 1 && port <= 65535)
      continue;
    // A port outside TCP's range would only come back from the server as
    // "Connection refused" or a name that does not resolve.
    showmess_g(this, badport.arg(getSafeItem(tab, r, 0)->text(), getSafeItem(tab, r, 1)->text(), text), 2);
    // Takes the user to the faulty cell, ready for typing.
    tab->setCurrentCell(r, 3);
    return false;
  }
  return true;
}

// Only the number is filled in, since it is all this dialog uses to tell the files apart.
QString editSrvDlg::iniName(int number) const
{
  tnrts_server s;
  s.id = number;
  return getIniName(s, false);
}

// Notes the number an edit starts from, or -1 when the current cell is not in the number column or
// holds no readable number. checkInd takes -1 to mean that there is nothing to swap with.
void editSrvDlg::recordOldind()
{
  oldind = -1;
  if (tab->currentColumn() == 0 && tab->currentRow() >= 0) {
    bool ok = false;
    const int n = cellNumber(tab, tab->currentRow(), false, &ok);
    if (ok)
      oldind = n;
  }
}

// Finds the smallest number from 1 to the row count that no row shows. With four rows showing 1,
// 2, 9 and 4 it is 3. Whenever a row holds a duplicate or a number out of range, one is sure to be
// free; -1 comes back only when all are taken.
int editSrvDlg::findFreeInd()
{
  for (int n = 1; n <= tab->rowCount(); ++n)
    if (findTabItem(tab, 0, numText(n), -1) < 0)
      return n;
  return -1;
}

// Keeps the value under UserRole in step with the text. Storing it raises the same signal once
// more, but the second pass stores an equal value, which the item ignores, so it ends there.
void editSrvDlg::tab_cellChanged(int row, int column)
{
  if (row < 0 || row >= tab->rowCount() || column < 0 || column >= tab->columnCount())
    return;
  QTableWidgetItem* it = tab->item(row, column);
  if (!it)
    return;
  // The protocol column is left out because cb_changed stores the protocol's index there itself.
  if (column == 1 || column == 2) {
    it->setData(Qt::UserRole, it->text());
  } else if (column == 0 || column == 3) {
    bool ok = false;
    const int v = it->text().toInt(&ok, 10);
    // Text that is no number is stored as 0, which is neither a valid server number nor a valid
    // port.
    it->setData(Qt::UserRole, ok ? v : 0);
  }
  changed = true;
}

// Finishes the cell that was left, then prepares the one arrived at. Leaving a number settles it
// through checkInd, and leaving a protocol removes its combo box.
void editSrvDlg::tab_currentCellChanged(int currentRow, int currentColumn, int previousRow, int previousColumn)
{
  // Rows moved by a re-sort are no cell the user left.
  if (sorting)
    return;
  if (previousColumn == 0 && previousRow >= 0)
    checkInd(previousRow);
  else if (previousColumn == 4 && previousRow >= 0)
    tab->removeCellWidget(previousRow, 4);
  // A renumbering re-sorts the table and may have moved the current cell.
  currentRow = tab->currentRow();
  currentColumn = tab->currentColumn();
  if (currentColumn == 0) {
    recordOldind();
  } else if (currentColumn == 4 && currentRow >= 0) {
    QTableWidgetItem* it = tab->item(currentRow, 4);
    if (!it || !(it->flags() & Qt::ItemIsEditable) || !(it->flags() & Qt::ItemIsEnabled))
      return;
    QComboBox* cb = new QComboBox();
    cb->setEditable(false);
    for (int p = 0; !nameProtocol(p).isEmpty(); ++p)
      cb->addItem(nameProtocol(p));
    // A text that matches no protocol gives -1 and leaves the box without a choice.
    cb->setCurrentIndex(cb->findText(it->text(), Qt::MatchExactly | Qt::MatchCaseSensitive));
    // Connected after the index is set. The other way round, just entering the cell would call
    // cb_changed and replace the user's port with the default one.
    connect(cb, qOverload<int>(&QComboBox::currentIndexChanged), this, &editSrvDlg::cb_changed);
    // The table takes ownership of the box, and removeCellWidget disposes of it when the cell is
    // left.
    tab->setCellWidget(currentRow, 4, cb);
    cb->setFocus();
  }
}

// Stores both the name and the index of the chosen protocol, then sets its usual port. A port
// typed earlier is overwritten: choosing protocol 2 puts 18000 into the port cell.
void editSrvDlg::cb_changed(int ind)
{
  const int row = tab->currentRow();
  if (row < 0 || ind < 0)
    return;
  auto* cb = qobject_cast<QComboBox*>(sender());
  QTableWidgetItem* it = getSafeItem(tab, row, 4);
  it->setText(cb ? cb->currentText() : nameProtocol(ind));
  it->setData(Qt::UserRole, ind);
  getSafeItem(tab, row, 3)->setText(QString::number(defaultPort(ind)));
}

// Settles the number shown in a row so that the numbers stay unique and run from 1 to the row
// count. A new number is an exchange, not a shift: when server 4 is given number 2, the former 2
// becomes 4 and number 3 is untouched. The table is then sorted again and the exchange is queued
// for the files.
void editSrvDlg::checkInd(int row)
{
  if (row < 0 || row >= tab->rowCount())
    return;
  bool ok = false;
  const int b = cellNumber(tab, row, true, &ok);
  QTableWidgetItem* cell = tab->item(row, 0);
  if (!cell)
    return;
  // Text that is no number, or one outside the list, is undone. The old number returns if it is
  // known, otherwise a free one is used.
  if (!ok || b < 1 || b > tab->rowCount()) {
    cell->setText(numText(oldind >= 1 ? oldind : findFreeInd()));
    return;
  }
  // Nothing was renumbered. This also makes a second call for the same edit harmless.
  if (b == oldind)
    return;
  const int other = findTabItem(tab, 0, numText(b), row);
  if (oldind < 1) {
    // No number to exchange with: a number another row holds gives way to
    // a free one, so the numbers stay 1 to the row count.
    if (other >= 0)
      cell->setText(numText(findFreeInd()));
    return;
  }
  // The old number is kept in a local because recordOldind replaces oldind before the end.
  const int was = oldind;
  // curserv follows its server through the exchange, whichever side of it that server is on.
  if (curserv.id == was)
    curserv.id = b;
  else if (curserv.id == b)
    curserv.id = was;
  if (other >= 0)
    tab->item(other, 0)->setText(numText(was));
  // Sorting moves the current cell, and without the flag tab_currentCellChanged would take that
  // for leaving a cell and call checkInd again in the middle of this exchange.
  sorting = true;
  customTabSort(tab);
  sorting = false;
  exchangeInis(b, was);
  // If the number cell is still current, its new number becomes the start of the next edit.
  recordOldind();
}

// Only queues the exchange; runFileOps carries it out after the list has been saved.
void editSrvDlg::exchangeInis(int first, int second)
{
  fileops.append({first, second});
}

// Takes -1 for up, -2 for down, 1 for first and 0 for last, and turns the code into a number. For
// server 3 of 5 these give 2, 4, 1 and 5. A move that leads nowhere, such as up from 1, becomes 0
// and ends the method.
void editSrvDlg::moveTo(int target)
{
  // A number still being edited is settled first. That may sort the table, so the row is read only
  // afterwards.
  if (tab->currentColumn() == 0 && tab->currentRow() >= 0)
    checkInd(tab->currentRow());
  const int row = tab->currentRow();
  if (row < 0)
    return;
  bool ok = false;
  const int a = cellNumber(tab, row, false, &ok);
  if (!ok)
    return;
  const int n = tab->rowCount();
  if (target == -1) // up
    target = a >= 2 ? a - 1 : 0;
  else if (target == -2) // down
    target = a < n ? a + 1 : 0;
  else if (target == 1)
    target = a >= 2 ? 1 : 0;
  else // last
    target = a < n ? n : 0;
  if (target < 1)
    return;
  // checkInd swaps only when it knows the old number, and oldind is -1 while another column is
  // current. It is therefore set here before the new number is shown.
  oldind = a;
  tab->item(row, 0)->setText(numText(target));
  checkInd(row);
}

void editSrvDlg::up_clicked()
{
  moveTo(-1);
}

void editSrvDlg::down_clicked()
{
  moveTo(-2);
}

void editSrvDlg::fst_clicked()
{
  moveTo(1);
}

void editSrvDlg::lst_clicked()
{
  moveTo(0);
}

void editSrvDlg::addSButton_clicked()
{
  changed = true;
  tnrts_server s;
  // The next number after the last keeps the series unbroken.
  s.id = tab->rowCount() + 1;
  s.name = QStringLiteral("");
  s.address = QStringLiteral("");
  s.port = DEFAULT_SERVER_PORT;
  s.protocol = 0;
  const int row = addTabRow(tab, s, true);
  // The cursor goes to the address, as the name may stay empty: SaveServersList then uses the
  // address for it.
  tab->setCurrentCell(row, 2);
}

// The server is first exchanged with the last one, so removing it leaves no gap. Deleting 2 of 5
// gives the old 5 the number 2 and drops number 5. The queue then holds the swap of 5 and 2,
// followed by the deletion of 5.
void editSrvDlg::delSButton_clicked()
{
  const int r = tab->currentRow();
  lst_clicked();
  if (tab->rowCount() > 0 && tab->currentRow() >= 0) {
    changed = true;
    // Read before the row goes, because its number is needed for the queue.
    const tnrts_server gone = getSafeItem(tab, tab->currentRow());
    tab->removeRow(tab->currentRow());
    fileops.append({gone.id, -1});
  }
  // The cursor returns to the row position it had, or to the last row if that position no longer
  // exists.
  if (r >= 0 && tab->rowCount() > 0)
    tab->setCurrentCell(r < tab->rowCount() ? r : tab->rowCount() - 1, 1);
}

// Swaps two files, either of which may be missing. If only one exists it simply takes the other's
// name, and if neither exists there is nothing to do and the result is true.
bool editSrvDlg::doExchange(const QString& f1, const QString& f2)
{
  const bool e1 = QFile::exists(f1), e2 = QFile::exists(f2);
  auto fail = [this](const QString& from, const QString& to) {
    showmess_g(this, inier1 + from + inier2 + to, 1);
    return false;
  };
  if (e1 && e2) {
    // QFile::rename does not overwrite, so with both files present the first must step aside under
    // a temporary name.
    const QString tmp = f1 + QStringLiteral(".tmp");
    if (!QFile::rename(f1, tmp))
      return fail(f1, tmp + QStringLiteral("!"));
    if (!QFile::rename(f2, f1)) {
      // The second step failed, so the first file gets its own name back and both are as before.
      QFile::rename(tmp, f1);
      return fail(f2, f1 + QStringLiteral("!"));
    }
    if (!QFile::rename(tmp, f2))
      return fail(tmp, f2 + QStringLiteral("!"));
    return true;
  }
  if (e1 && !QFile::rename(f1, f2))
    return fail(f1, f2 + QStringLiteral("!"));
  if (e2 && !QFile::rename(f2, f1))
    return fail(f2, f1 + QStringLiteral("!"));
  return true;
}

// The operations must run in the order they were recorded, because each names the numbers valid at
// that moment. After swaps of 1 with 2 and 2 with 3, the first file ends as 3; in reverse order it
// would end as 2. A failure is reported and the rest still run.
void editSrvDlg::runFileOps()
{
  for (const tfileop& op : fileops) {
    // A negative second number marks a deletion and not an exchange.
    if (op.second < 0) {
      const QString f = iniName(op.first);
      if (QFile::exists(f) && !QFile::remove(f))
        showmess_g(this, inier3 + f + QStringLiteral("!"), 1);
    } else {
      doExchange(iniName(op.first), iniName(op.second));
    }
  }
  // Emptied so that no exchange can be applied twice.
  fileops.clear();
}

// Writes the list to the ida servers group and returns false, with a message, if the file cannot
// be read or written.
bool editSrvDlg::SaveServersList()
{
  if (tab->currentColumn() == 0 && tab->currentRow() >= 0)
    checkInd(tab->currentRow());
  const bool en = krsets.lang == 0;
  auto fail = [this](const QString& what, const QString& why) {
    showmess_g(this, QStringLiteral("editSrvDlg::SaveServersList(): ") + what + QStringLiteral(":\n") + why, 1);
    return false;
  };
  QNSettings ini(krsets.inidir + QStringLiteral("dremol.ini"), false);
  if (!ini.noError())
    return fail(en ? QStringLiteral("Error while reading ini-file")
                   : QString::fromUtf8("Ошибка во время чтения ini-файла"),
                ini.getError());
  // The old group is emptied first. After a list shrinks from five servers to four, the keys of
  // server5 would otherwise remain.
  ini.clearGroup(QStringLiteral("ida servers"), false);
  ini.beginGroup(QStringLiteral("ida servers"));
  // Goes by server number and not by row, so the keys are right however the table is sorted. The
  // first number not found ends the list.
  for (int n = 1; n <= tab->rowCount(); ++n) {
    const int row = findTabItem(tab, 0, numText(n), -1);
    if (row < 0)
      break;
    tnrts_server s = getSafeItem(tab, row);
    if (s.name.isEmpty()) {
      // A server without a name is listed under its address, and the table is given the same text.
      s.name = s.address;
      getSafeItem(tab, row, 1)->setText(s.address);
    }
    const QString key = QStringLiteral("server") + numText(n);
    ini.setValue(key + QStringLiteral("_name"), s.name);
    ini.setValue(key, s.address);
    ini.setValue(key + QStringLiteral("_port"), s.port);
    ini.setValue(key + QStringLiteral("_protocol"), s.protocol);
  }
  ini.endGroup();
  QString why;
  // Saved explicitly here, so that a failed write reaches ButtonOK_clicked as false.
  if (!ini.save(&why))
    return fail(en ? QStringLiteral("Error while writing ini-file")
                   : QString::fromUtf8("Ошибка во время записи ini-файла"),
                why);
  return true;
}

void editSrvDlg::ButtonOK_clicked()
{
  // An untouched list is neither checked nor written, and the dialog just closes.
  if (changed) {
    // A number still being typed is settled before portsValid, which may move the cursor to
    // another cell.
    if (tab->currentColumn() == 0 && tab->currentRow() >= 0)
      checkInd(tab->currentRow());
    if (!portsValid())
      return;
    // The selection files follow the numbers of the saved list only: when
    // the list cannot be written, moving them would put every selection
    // under another server, so they stay and the dialog stays open.
    if (!SaveServersList())
      return;
    // The list on disk now carries the new numbers, so the files can follow.
    runFileOps();
  }
  accept();
}

bool editSrvDlg::eventFilter(QObject* watched, QEvent* event)
{
  // Enter in the table finishes the cell being edited (its editor has
  // already taken it) and is kept from the dialog, which would take it for
  // its OK button and save a row typed only half.
  if (watched == tab && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      event->accept();
      return true;
    }
  }
  // Every other event takes the dialog's normal course.
  return QDialog::eventFilter(watched, event);
}
