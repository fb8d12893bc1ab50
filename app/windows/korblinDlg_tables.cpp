// The station and channel tables: filling them from the inventory, the
// check boxes written through into the inventory, the counts in the group
// titles, the station table's widths and the masks under their buttons.
#include "korblinDlg.h"
#include "korblinWcard.h"

#include "settings/krsets.h"
#include "support/formatsettings.h"
#include "support/strsearch.h"
#include "support/tablecells.h"
#include "settings/timetext.h"

#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QLayout>
#include <QPushButton>

namespace {

// Fills the station and channel tables from nrtsinfo and writes the user's check marks back into
// its selected flags. Rows keep no pointer into the inventory, so after a sort a row is tied to
// its station or channel by the text in its cells. A station's check box adds or removes its
// channel rows; a channel's check box sets that channel's flag and refreshes the station's icon.
// Code that builds rows turns the table's connection off first and on again afterwards, so that
// its own edits are not taken for the user's.
QString cellText(QTableWidget* t, int row, int col)
{
  QTableWidgetItem* it = t->item(row, col);
  return it ? it->text() : QString();
}

// Name and network must match exactly, case included. The result points into the inventory, which
// keeps owning it; null means no such station.
CNRTSSTAINFO* exactStation(CNRTSINFO& info, const QString& station, const QString& net)
{
  for (CNRTSSTAINFO* s : info.stations)
    if (s->name == station && s->net == net)
      return s;
  return nullptr;
}

// An absent location code comes as an empty string or as two spaces, and SetChanDrawState must
// take the two as equal.
bool emptyLcode(const QString& l)
{
  return l.isEmpty() || l == QStringLiteral("  ");
}

} // namespace

void korblinDlg::ClearChanList()
{
  IDC_CHAN->clearContents();
  IDC_CHAN->setRowCount(0);
}

void korblinDlg::ClearStaChanList()
{
  ClearChanList();
  connectStaTable(false);
  IDC_STA->clearContents();
  IDC_STA->setRowCount(0);
  // The rows go before the inventory does, and both while the station table is disconnected, so no
  // row is left that names a station already dropped.
  nrtsinfo.Clear();
  connectStaTable(true);
  cntStaChan(true);
  cntStaChan(false);
}

void korblinDlg::LoadStaList()
{
  ClearChanList();
  connectStaTable(false);
  IDC_STA->clearContents();
  IDC_STA->setRowCount(nrtsinfo.stations.size());
  // One station with a network code is enough to clear this; setNonet then gives the column its
  // caption.
  nonet = true;
  for (int r = 0; r < nrtsinfo.stations.size(); ++r) {
    CNRTSSTAINFO* s = nrtsinfo.stations[r];
    auto* sta = new QTableWidgetItem(s->name);
    sta->setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
    IDC_STA->setItem(r, 1, sta);
    auto* net = new QTableWidgetItem(QIcon(bHasSelectedChan(s) ? pxflag : pxblank), s->net);
    net->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    IDC_STA->setItem(r, 0, net);
    if (!s->net.isEmpty())
      nonet = false;
  }
  // From here on row r need not be nrtsinfo.stations[r], so the loop below finds each station by
  // its cells.
  customTabSort(IDC_STA);
  connectStaTable(true);
  cntStaChan(true);
  setNonet();

  int first = -1;
  for (int r = 0; r < IDC_STA->rowCount(); ++r) {
    CNRTSSTAINFO* s = nrtsinfo.LookupStation(cellText(IDC_STA, r, 1), cellText(IDC_STA, r, 0));
    const bool on = s && s->selected;
    if (on && first < 0)
      first = r;
    // The boxes are set with the table connected again, unlike the cells above, which were built
    // while it was disconnected.
    IDC_STA->item(r, 1)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
  }
  if (first >= 0)
    IDC_STA->setCurrentCell(first, 1);
  // The check boxes are part of the station column's width.
  setNonet();
}

void korblinDlg::OnClickStaListTableItem(int row, int col)
{
  (void)col;
  QTableWidgetItem* sta = IDC_STA->item(row, 1);
  if (!sta)
    return;
  const QString net = cellText(IDC_STA, row, 0);
  // The new state of the box decides, not the column, so a call for any cell of the row brings the
  // channel rows in line with the box.
  if (sta->checkState() == Qt::Checked)
    LoadChanList(sta->text(), net);
  else
    RemoveChanList(sta->text(), net);
}

void korblinDlg::LoadChanList(const QString& station, const QString& net)
{
  connectChanTable(false);
  if (CNRTSSTAINFO* s = exactStation(nrtsinfo, station, net)) {
    s->selected = true;
    // The new rows go in at the top and are filled by index: with 3 channels and 5 rows already
    // there, rows 0 to 2 are filled and the old ones become 3 to 7. The sort then puts them in
    // place.
    insertTabRows(IDC_CHAN, 0, s->chans.size());
    for (int i = 0; i < s->chans.size(); ++i)
      addChanToTab(station, net, s->chans[i], i);
    customTabSort(IDC_CHAN);
  }
  cntStaChan(false);
  connectChanTable(true);
}

void korblinDlg::RemoveChanList(const QString& station, const QString& net)
{
  IDC_CHAN->setUpdatesEnabled(false);
  // Runs from the bottom up, because removing row 2 turns row 3 into row 2 and a loop going down
  // would skip it.
  for (int r = IDC_CHAN->rowCount() - 1; r >= 0; --r)
    if (cellText(IDC_CHAN, r, 1) == station && cellText(IDC_CHAN, r, 0) == net)
      IDC_CHAN->removeRow(r);
  IDC_CHAN->setUpdatesEnabled(true);
  // Only the station's flag is cleared. The channels keep theirs, so checking the station again
  // brings its rows back with the same boxes checked.
  if (CNRTSSTAINFO* s = exactStation(nrtsinfo, station, net))
    s->selected = false;
  cntStaChan(false);
}

// A negative row appends a new one; any other row must exist already. Callers disconnect the
// channel table first, since each setItem here changes a cell.
void korblinDlg::addChanToTab(const QString& station, const QString& net, CNRTSCHANINFO* chan, int row)
{
  if (row < 0) {
    row = IDC_CHAN->rowCount();
    IDC_CHAN->insertRow(row);
  }
  const Qt::ItemFlags plain = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
  auto* n = new QTableWidgetItem(net);
  n->setFlags(plain | Qt::ItemIsUserCheckable);
  n->setCheckState(chan->selected ? Qt::Checked : Qt::Unchecked);
  IDC_CHAN->setItem(row, 0, n);
  const QString texts[3] = {station, chan->chan, chan->lcode};
  for (int c = 0; c < 3; ++c) {
    auto* it = new QTableWidgetItem(texts[c]);
    it->setFlags(plain);
    IDC_CHAN->setItem(row, c + 1, it);
  }
  auto* sps = new QTableWidgetItem(chan->sps > 0 ? QString::asprintf("%.2f", chan->sps) : QStringLiteral("-"));
  sps->setFlags(plain);
  // The cell shows two decimals or a dash, while the unrounded rate stays under UserRole.
  sps->setData(Qt::UserRole, chan->sps);
  IDC_CHAN->setItem(row, 4, sps);
  const double times[2] = {chan->tbeg, chan->tend};
  for (int c = 0; c < 2; ++c) {
    // A time of zero or less means no data time: the cell gets empty text and a null QDateTime,
    // not a date in 1970.
    const bool has = times[c] > 0;
    setSafeItem(IDC_CHAN, row, 5 + c, has ? TimeToString(times[c], krsets.timeformat, 0) : QString(),
                has ? QVariant(TimeToQtime(times[c])) : QVariant(QDateTime()), false);
  }
}

void korblinDlg::OnClickChanListTableItem(int row, int col)
{
  (void)col;
  // The first four cells identify the channel, so a row that still lacks one of them is passed
  // over.
  for (int c = 0; c < 4; ++c)
    if (!IDC_CHAN->item(row, c))
      return;
  SetChanDrawState(cellText(IDC_CHAN, row, 1), cellText(IDC_CHAN, row, 0), cellText(IDC_CHAN, row, 2),
                   cellText(IDC_CHAN, row, 3), IDC_CHAN->item(row, 0)->checkState() == Qt::Checked);
}

void korblinDlg::SetChanDrawState(const QString& station, const QString& net, const QString& chan,
                                  const QString& lcode, bool selected)
{
  CNRTSSTAINFO* s = exactStation(nrtsinfo, station, net);
  if (!s)
    return;
  for (CNRTSCHANINFO* c : s->chans) {
    // Chan must match exactly, but an empty lcode and one of two spaces count as the same. The
    // first match is taken and the search ends.
    if (c->chan == chan && (c->lcode == lcode || (emptyLcode(c->lcode) && emptyLcode(lcode)))) {
      c->selected = selected;
      SetStationCheck(s);
      return;
    }
  }
}

// Shows in the network cell's icon whether any channel of the station is selected; the check box
// is left alone. Setting an icon changes the item, hence the disconnection, and the table is left
// connected whatever its state was before.
void korblinDlg::SetStationCheck(CNRTSSTAINFO* station)
{
  for (int r = 0; r < IDC_STA->rowCount(); ++r) {
    if (cellText(IDC_STA, r, 1) == station->name && cellText(IDC_STA, r, 0) == station->net) {
      connectStaTable(false);
      IDC_STA->item(r, 0)->setIcon(QIcon(bHasSelectedChan(station) ? pxflag : pxblank));
      connectStaTable(true);
      return;
    }
  }
}

// Ignores case in the network, station and channel, unlike exactStation. Returns -1 when the
// channel has no row. The row number holds only until the next sort, insertion or removal.
int korblinDlg::LookupChannel(const QString& station, const QString& net, const QString& chan, const QString& lcode)
{
  for (int r = IDC_CHAN->rowCount() - 1; r >= 0; --r) {
    if (cellText(IDC_CHAN, r, 0).compare(net, Qt::CaseInsensitive) == 0 &&
        cellText(IDC_CHAN, r, 1).compare(station, Qt::CaseInsensitive) == 0 &&
        cellText(IDC_CHAN, r, 2).compare(chan, Qt::CaseInsensitive) == 0 &&
        twoCharsCompare(cellText(IDC_CHAN, r, 3), lcode))
      return r;
  }
  return -1;
}

void korblinDlg::cntStaChan(bool stations)
{
  QGroupBox* box = stations ? groupBox1 : groupBox2;
  const int n = stations ? IDC_STA->rowCount() : IDC_CHAN->rowCount();
  QString title = box->title();
  // A title without a count gets one: "Stations" becomes "Stations (12)". Later calls keep the
  // text up to and including " (" and replace the rest, so 7 rows give "Stations (7)".
  const int at = title.indexOf(QStringLiteral(" ("));
  if (at < 0) {
    title += QStringLiteral(" (") + sysfmt.toString(n, 0) + QStringLiteral(")");
  } else {
    const bool closed = title.mid(at + 2).contains(QLatin1Char(')'));
    title = title.left(at + 2) + (closed ? sysfmt.toString(n, 0) + QStringLiteral(")") : QStringLiteral("?\?\?)"));
  }
  box->setTitle(title);
}

// Both flags must be set: a channel still marked under an unchecked station does not count.
// startJob refuses to run when the result is 0.
int korblinDlg::NumOfSelectedChan()
{
  int n = 0;
  for (CNRTSSTAINFO* s : nrtsinfo.stations)
    if (s->selected)
      for (CNRTSCHANINFO* c : s->chans)
        if (c->selected)
          ++n;
  return n;
}

// Looks at the channel flags alone, so an unchecked station can still show the flag icon.
bool korblinDlg::bHasSelectedChan(CNRTSSTAINFO* station)
{
  for (CNRTSCHANINFO* c : station->chans)
    if (c->selected)
      return true;
  return false;
}

void korblinDlg::setNonet()
{
  // A header item made here passes to the table, which deletes it.
  QTableWidgetItem* h0 = IDC_STA->horizontalHeaderItem(0);
  if (!h0) {
    h0 = new QTableWidgetItem();
    IDC_STA->setHorizontalHeaderItem(0, h0);
  }
  h0->setText(nonet ? QStringLiteral("  ") : (krsets.lang ? QString::fromUtf8("Сеть") : QStringLiteral("Net.")));
  // Each column as wide as its header (with the sort mark's room) or its
  // widest cell (icon, check box and code) needs.
  const int w0 = columnFitWidth(IDC_STA, 0);
  const int w1 = columnFitWidth(IDC_STA, 1);
  IDC_STA->setColumnWidth(0, w0);
  IDC_STA->setColumnWidth(1, w1);
  const QFontMetrics bfm(SelectAllStaButton->font());
  // Both columns, the room of a vertical scroll bar and the table's frame.
  int m = w0 + w1 + sbarwidth + 2 * IDC_STA->frameWidth();
  // The widest need wins: columns of 40 and 70, a scroll bar of 16 and a frame of 1 on each side
  // make 128, and a button with a 16 pixel icon and 75 pixels of text needs only 103, so m stays
  // 128.
  m = qMax(m, pxunselectallsta.width() + bfm.horizontalAdvance(UnSelectAllStaButton->text()) + 12);
  m = qMax(m, pxselectallsta.width() + bfm.horizontalAdvance(SelectAllStaButton->text()) + 12);
  IDC_STA->setMinimumWidth(m);
  SelectAllStaButton->setMinimumWidth(m);
  UnSelectAllStaButton->setMinimumWidth(m);
  // The box around them: its layout's margins and the style's frame.
  const int bw = groupBox1->minimumSizeHint().width();
  groupBox1->setMinimumWidth(bw);
  groupBox1->resize(bw, groupBox1->height());
}

void korblinDlg::setSelWC(bool select)
{
  QPushButton* b = select ? selectWildButton : showWildButton;
  const QString& mask = select ? ch_mask : sh_mask;
  QString text = b->text();
  // The first colon ends the caption, so a repeated call replaces the old mask instead of adding a
  // second one. "Wildcard Select" becomes "Wildcard Select:" with the mask on the next line.
  const int colon = text.indexOf(QLatin1Char(':'));
  if (colon >= 0)
    text.truncate(colon + 1);
  else
    text += QLatin1Char(':');
  text += QLatin1Char('\n');
  text += mask.isEmpty() ? (krsets.lang ? QString::fromUtf8("<не задано>") : QStringLiteral("<not set>")) : mask;
  b->setText(text);
}

// Boxes already checked are left untouched, so their channel rows are not asked for a second time.
void korblinDlg::SelectAllStaButton_clicked()
{
  for (int r = 0; r < IDC_STA->rowCount(); ++r)
    if (QTableWidgetItem* it = IDC_STA->item(r, 1))
      if (it->checkState() != Qt::Checked)
        it->setCheckState(Qt::Checked);
}

void korblinDlg::UnSelectAllStaButton_clicked()
{
  for (int r = 0; r < IDC_STA->rowCount(); ++r)
    if (QTableWidgetItem* it = IDC_STA->item(r, 1))
      if (it->checkState() == Qt::Checked)
        it->setCheckState(Qt::Unchecked);
}

// Goes by the row's text, so it holds after any sort. Null means that the inventory has no such
// channel. Use the pointer at once: rebuilding the inventory ends its life.
CNRTSCHANINFO* korblinDlg::chanOfRow(int row)
{
  CNRTSSTAINFO* s = nrtsinfo.LookupStation(cellText(IDC_CHAN, row, 1), cellText(IDC_CHAN, row, 0));
  return s ? s->LookupChannel(cellText(IDC_CHAN, row, 2), cellText(IDC_CHAN, row, 3)) : nullptr;
}

void korblinDlg::resetButton_clicked()
{
  // Only channels with a row are reached; marks kept under unchecked stations stay.
  for (int r = 0; r < IDC_CHAN->rowCount(); ++r) {
    CNRTSCHANINFO* c = chanOfRow(r);
    QTableWidgetItem* box = IDC_CHAN->item(r, 0);
    if (c && box && c->selected) {
      c->selected = false;
      box->setCheckState(Qt::Unchecked);
    }
  }
}

void korblinDlg::selectWildButton_clicked()
{
  korblinWcard dlg(this);
  dlg.setWcard(ch_mask);
  if (dlg.exec() != QDialog::Accepted)
    return;
  ch_mask = dlg.getWcard();
  setSelWC(true);
  // An empty mask selects as "*", but ch_mask itself stays empty so that the button goes on saying
  // that none is set.
  const QString mask = ch_mask.isEmpty() ? QStringLiteral("*") : ch_mask;
  for (int r = 0; r < IDC_CHAN->rowCount(); ++r) {
    if (!compareWithWC(cellText(IDC_CHAN, r, 2), mask))
      continue;
    CNRTSCHANINFO* c = chanOfRow(r);
    QTableWidgetItem* box = IDC_CHAN->item(r, 0);
    // The mask only adds to the selection: channels that do not fit keep the state they had.
    if (c && box && !c->selected) {
      c->selected = true;
      box->setCheckState(Qt::Checked);
    }
  }
}

void korblinDlg::showWildButton_clicked()
{
  korblinWcard dlg(this);
  dlg.setWcard(sh_mask);
  if (dlg.exec() != QDialog::Accepted)
    return;
  sh_mask = dlg.getWcard();
  setSelWC(false);
  const QString mask = sh_mask.isEmpty() ? QStringLiteral("*") : sh_mask;

  connectChanTable(false);
  for (int r = 0; r < IDC_STA->rowCount(); ++r) {
    CNRTSSTAINFO* s = nrtsinfo.LookupStation(cellText(IDC_STA, r, 1), cellText(IDC_STA, r, 0));
    if (!s || !s->selected)
      continue;
    bool cleared = false;
    for (CNRTSCHANINFO* c : s->chans) {
      // Looked up afresh for each channel, because the rows added and removed in this loop shift
      // the others.
      const int row = LookupChannel(s->name, s->net, c->chan, c->lcode);
      if (compareWithWC(c->chan, mask)) {
        if (row < 0)
          addChanToTab(s->name, s->net, c, -1);
        continue;
      }
      // A hidden channel must lose its mark too, since NumOfSelectedChan counts flags and not
      // rows. With a mask that fits BHZ but not HHZ, BHZ gets a row if it has none, while HHZ
      // loses its row and its mark. A wider mask later brings HHZ back unchecked.
      if (c->selected) {
        c->selected = false;
        cleared = true;
      }
      if (row >= 0)
        IDC_CHAN->removeRow(row);
    }
    if (cleared)
      SetStationCheck(s);
  }
  customTabSort(IDC_CHAN);
  cntStaChan(false);
  connectChanTable(true);
}

// Must be paired with IDC_STA_afterSorting, or the station table stays disconnected and its check
// boxes no longer reach the inventory.
void korblinDlg::IDC_STA_beforeSorting()
{
  connectStaTable(false);
}

void korblinDlg::IDC_STA_afterSorting()
{
  connectStaTable(true);
}

// The same pair for the channel table: cells moved by the sort must not be written back as changed
// marks.
void korblinDlg::IDC_CHAN_beforeSorting()
{
  connectChanTable(false);
}

void korblinDlg::IDC_CHAN_afterSorting()
{
  connectChanTable(true);
}
