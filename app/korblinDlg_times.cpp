// The time window fields, the time layout and the time cells of the
// channel table; the slots of the data times and of "Get data".
#include "korblinDlg.h"

#include "datetimeedit.h"
#include "krsets.h"
#include "support/tablecells.h"
#include "timetext.h"

#include <QLabel>

namespace {

void showTime(dateTimeEdit* field, double t)
{
  // The field holds whole seconds: a fraction in t is not passed on, so a time written here and
  // read back with readTime comes without it.
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  SplitTime(t, &y, &mo, &d, &h, &mi, &s, nullptr);
  field->SetDateTime(y, mo, d, h, mi, s);
}

double readTime(dateTimeEdit* field)
{
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  field->GetDateTime(y, mo, d, h, mi, s);
  return partstoepoch(y, mo, d, h, mi, s, 0);
}

} // namespace

void korblinDlg::SetStartTime(double t)
{
  showTime(startTime, t);
}

void korblinDlg::SetEndTime(double t)
{
  showTime(endTime, t);
}

double korblinDlg::GetStartTime()
{
  return readTime(startTime);
}

double korblinDlg::GetEndTime()
{
  return readTime(endTime);
}

void korblinDlg::SetTime()
{
  static const char* const hints[5][2] = {
      {"MM.DD.YYYY hour:min:sec", "ММ.ДД.ГГГГ час:мин:сек"},
      {"YYYY.DDD-hour:min:sec", "ГГГГ.ДДД-час:мин:сек"},
      {"hour:min:sec DD/MM/YYYY", "час:мин:сек ДД/ММ/ГГГГ"},
      {"DD.MM.YYYY hour:min:sec", "ДД.ММ.ГГГГ час:мин:сек"},
      {"YYYY-MM-DD hour:min:sec", "ГГГГ-ММ-ДД час:мин:сек"},
  };
  const int f = krsets.timeformat;
  // The format number picks the row and the language the column: format 4 with lang 0 shows
  // "YYYY-MM-DD hour:min:sec". A number outside 0 to 4 would read past the table, so the label
  // then keeps its text.
  if (f >= 0 && f <= 4)
    timeFormattextLabel->setText(tr(hints[f][krsets.lang ? 1 : 0]));
  startTime->SetFormat(f);
  endTime->SetFormat(f);
  // The fields are refilled from krsets, so an edit not yet stored there is lost when the layout
  // changes.
  SetStartTime(krsets.timebeg);
  SetEndTime(krsets.timeend);
  UpdateTimeInChanList();
}

void korblinDlg::UpdateTimeInChanList()
{
  bool any = false;
  for (int r = 0; r < IDC_CHAN->rowCount(); ++r) {
    auto text = [this, r](int c) {
      QTableWidgetItem* it = IDC_CHAN->item(r, c);
      return it ? it->text() : QString();
    };
    // Columns 0 to 3 hold network, station, channel and location, while the lookups take the
    // station or channel name first. A row without a match keeps its cells.
    CNRTSSTAINFO* s = nrtsinfo.LookupStation(text(1), text(0));
    CNRTSCHANINFO* ch = s ? s->LookupChannel(text(2), text(3)) : nullptr;
    if (!ch)
      continue;
    const double times[2] = {ch->tbeg, ch->tend};
    for (int c = 0; c < 2; ++c) {
      // A time of zero or less means unknown: the cell gets empty text and a null date as its
      // value.
      const bool has = times[c] > 0;
      setSafeItem(IDC_CHAN, r, 5 + c, has ? TimeToString(times[c], krsets.timeformat, 0) : QString(),
                  has ? QVariant(TimeToQtime(times[c])) : QVariant(QDateTime()), false);
    }
    any = true;
  }
  // The cast is unchecked, so the table must have a QEHeaderView as its horizontal header.
  auto* h = static_cast<QEHeaderView*>(IDC_CHAN->horizontalHeader());
  // Sorting waits until the loop is done, since it moves rows while r still counts them. It is
  // skipped when neither time column takes part in the order.
  if (any && (h->indexOfSCol(5) >= 0 || h->indexOfSCol(6) >= 0))
    customTabSort(IDC_CHAN);
}

void korblinDlg::queryTimeButton_clicked() {}

void korblinDlg::getDataButton_clicked() {}

void korblinDlg::IDC_CHAN_mouseRClick(int row, int col)
{
  (void)row;
  (void)col;
}

void korblinDlg::OnDblClickChanListTableItem(int row, int col)
{
  (void)row;
  (void)col;
}
