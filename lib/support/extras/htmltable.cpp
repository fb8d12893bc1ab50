/*
 * Reads table markup tag by tag and lays its cells out on a numbered grid. gethtmltable drives the
 * loop: readhtmlcomm returns the text before the next tag and the tag itself, findnp places a cell
 * for each td, and the collected text goes to the cell list. The position, the current row and
 * column and the grid bounds live in gethtmltable and are passed by reference, so each call
 * continues where the last one stopped. The bounds must match the grid's real size at every call.
 */
#include "support/extras/htmltable.h"

#include "support/strbuild.h"
#include "support/strsearch.h"
#include "support/words.h"

// The limits browsers apply to spans. Beyond them a single tag could ask
// for a grid of billions of entries, and column + span would overflow.
static const int maxColSpan = 1000;
static const int maxRowSpan = 65534;

// Moves position back to just after the first of the count '>' that end at
// it; the tag ends there.
static bool endAfterRun(int& position, int length, const QString& text, int count)
{
  backlt(position, length, text, count);
  return true;
}

bool readhtmlcomm(QString text, int length, int& position, THTMLcommand& command, QString& before,
                  const QVector<QString>& names)
{
  length = qBound(0, length, text.size());
  before.clear();
  if (position < 0 || position >= length) {
    position = -1;
    return false;
  }
  // From here position is -1 once the text is used up, which callers take as the end.
  int lt = text.indexOf(QLatin1Char('<'), position);
  if (lt < 0 || lt >= length) {
    before = text.mid(position, length - position);
    replss(before);
    position = -1;
    return false;
  }
  before = text.mid(position, lt - position);
  replss(before);

  QString name;
  QString tail;
  bool wanted = true;
  for (;;) {
    position = lt + 1;
    name = getword(text, length, position, QStringLiteral(" >"), QString(), &tail).toLower();
    if (names.isEmpty() || iofstra(names, name) >= 0)
      break;
    // A '<' inside the supposed tag means the first one started no tag: it
    // is text, and the tag is read again from the second.
    const int q = text.indexOf(QLatin1Char('<'), lt + 1);
    const int end = position < 0 ? length : position;
    if (q >= 0 && q < end) {
      // In "1<2<td>" the word after the first '<' runs into the second one, so "<2" joins before,
      // making it "1<2", and the next round reads td.
      before += text.midRef(lt, q - lt);
      lt = q;
      continue;
    }
    // An unwanted tag is still read through its attributes, so that position ends up behind it.
    wanted = false;
    break;
  }
  command.name = name;
  command.params.clear();

  int closers = tail.count(QLatin1Char('>'));
  // Several '>' in a row were taken as one separator. Just the first closes the tag; the others
  // are handed back as text.
  if (closers > 1)
    return endAfterRun(position, length, text, closers);
  if (position < 0)
    return closers == 1;
  if (closers == 1)
    return wanted;

  bool valueNext = false;  // the word before was a lone '='
  for (;;) {
    const QString word =
        getword(text, length, position, QStringLiteral(" >"), QStringLiteral("\"'"), &tail).toLower();
    if (valueNext) {
      command.params.last().value = word;
      valueNext = false;
    } else {
      // Four shapes of word: "nowrap" is a name without value, "width=5" holds both, "=5" gives
      // its value to the attribute before it, and a lone "=" makes the next word that value.
      const int eq = word.indexOf(QLatin1Char('='));
      if (eq < 0) {
        command.params.append(THTMLparam{word, QString()});
      } else if (eq > 0) {
        command.params.append(THTMLparam{word.left(eq), word.mid(eq + 1)});
      } else {
        if (command.params.isEmpty())
          return false;
        if (word.size() == 1)
          valueNext = true;
        else
          command.params.last().value = word.mid(1);
      }
    }
    closers = tail.count(QLatin1Char('>'));
    if (closers > 1)
      return endAfterRun(position, length, text, closers);
    if (position < 0)
      return closers == 1;
    if (closers == 1)
      return wanted;
  }
}

int findhtmlparam(const THTMLcommand& command, const QString& name)
{
  const QString wanted = name.toLower();
  for (int i = command.params.size() - 1; i >= 0; --i)
    if (command.params.at(i).name.toLower() == wanted)
      return i;
  return -1;
}

QString clearctrlsymb(const QString& text)
{
  QString r = text;
  r.remove(QLatin1Char('\n'));
  return r;
}

// While the grid has no columns, lastColumn is -1 and the new rows are empty; widen fills them
// later.
int addsy(int count, QVector<QVector<int> >& grid, int lastColumn, int& lastRow)
{
  for (int i = 0; i < count; ++i)
    grid.append(QVector<int>(qMax(0, lastColumn + 1), 0));
  lastRow = grid.size() - 1;
  return lastRow;
}

// resize fills the added entries with 0, so new columns start out free. width must not be below
// the present one, or cells would be cut off.
static void widen(QVector<QVector<int> >& grid, int width, int& lastColumn)
{
  for (QVector<int>& r : grid)
    r.resize(width);
  lastColumn = width - 1;
}

// Works in three steps: choose the row if a new one is due, find colSpan free columns in it, then
// mark the rectangle. With a first cell of rowspan 2, a second beside it and a third after the
// next tr, the grid becomes 1 2 over 1 3: the third finds column 0 taken from above and settles in
// column 1.
void findnp(int& cellCount, bool& newRow, int& column, int& lastColumn, int& colSpan, int& lastRow,
            QVector<QVector<int> >& grid, int& row, int rowSpan)
{
  colSpan = qBound(1, colSpan, maxColSpan);
  rowSpan = qBound(1, rowSpan, maxRowSpan);
  const int number = ++cellCount;
  if (row < 0)
    newRow = true;

  if (newRow) {
    newRow = false;
    bool found = false;
    // A row wholly covered by rowspans from above has no free place and is passed over.
    for (int r = row + 1; r <= lastRow && !found; ++r) {
      for (int c = 0; c <= lastColumn; ++c) {
        if (grid.at(r).at(c) == 0) {
          row = r;
          column = c;
          found = true;
          break;
        }
      }
    }
    if (!found) {
      row = lastRow + 1;
      // row equals the grid's size here, so exactly rowSpan rows are added.
      addsy(row + rowSpan - grid.size(), grid, lastColumn, lastRow);
      column = 0;
    }
  }

  int at;
  if (column > lastColumn) {
    at = column;
    widen(grid, at + colSpan, lastColumn);
    column = at + colSpan;
  } else {
    // Looks for colSpan free entries side by side. In a row 0 0 3 0 0 a span of 3 starting at
    // column 0 meets the 3, restarts behind it at column 3 and widens the grid to 6 columns. The
    // loop ends because column grows on every restart.
    for (;;) {
      if (grid.at(row).at(column) != 0) {
        int free = column + 1;
        while (free <= lastColumn && grid.at(row).at(free) != 0)
          ++free;
        if (free > lastColumn) {
          // No room left in the row: the cell goes to the right of the table.
          at = lastColumn + 1;
          widen(grid, at + colSpan, lastColumn);
          column = at + colSpan;
          break;
        }
        column = free;
      }
      int taken = -1;
      for (int k = column; k < column + colSpan; ++k) {
        // Whatever lies beyond the right edge will be new and free, so the rest of the span needs
        // no check.
        if (k > lastColumn) {
          widen(grid, column + colSpan, lastColumn);
          break;
        }
        if (grid.at(row).at(k) != 0) {
          taken = k;
          break;
        }
      }
      if (taken < 0) {
        // The column stays on the cell's first one; the next cell finds it
        // taken and moves on.
        at = column;
        break;
      }
      column = taken;
    }
  }

  if (row + rowSpan - 1 > lastRow)
    addsy(row + rowSpan - 1 - lastRow, grid, lastColumn, lastRow);
  // Checking row alone was enough: earlier cells start in this row or above it, so one that covers
  // a lower place also covers the same column here.
  for (int r = row; r < row + rowSpan; ++r)
    for (int c = at; c < at + colSpan; ++c)
      grid[r][c] = number;
}

// A span attribute as a decimal number; 1 when missing or not a number.
static int spanOf(const THTMLcommand& command, const QString& name)
{
  const int i = findhtmlparam(command, name);
  if (i < 0)
    return 1;
  bool ok = false;
  // A value such as "2px" fails to convert and counts as 1; zero and negative numbers pass through
  // and are raised to 1 by findnp.
  const int v = command.params.at(i).value.toInt(&ok, 10);
  return ok ? v : 1;
}

int gethtmltable(QString html, QVector<QVector<int> >& grid, QStringList* cells)
{
  grid.clear();
  if (!cells)
    return 0;
  cells->clear();
  // "/table" is not listed, so readhtmlcomm returns false on it and the loop stops at the end of
  // the first table.
  static const QVector<QString> names{QStringLiteral("table"), QStringLiteral("tr"),  QStringLiteral("td"),
                                      QStringLiteral("/tr"),   QStringLiteral("/td"), QStringLiteral("br")};
  int cellCount = 0;
  bool newRow = false;
  int row = -1;
  int column = 0;
  int lastRow = -1;
  int lastColumn = -1;
  int position = 0;
  QString text;  // of the current cell

  // Stores the text of a cell whose /td was left out, recognised by cellCount being ahead of the
  // list. In "<td>A<td>B</td>" the second td stores "A". It has to run before findnp raises
  // cellCount.
  auto storePending = [&]() {
    if (cellCount > 0 && cellCount != cells->size())
      cells->append(clearctrlsymb(text));
  };

  for (;;) {
    // Asked before the read moves position. Without a further tag, the remaining text belongs to
    // the last open cell.
    const bool tagAhead = position >= 0 && html.indexOf(QLatin1Char('<'), position) >= 0;
    THTMLcommand command;
    QString before;
    const bool ok = readhtmlcomm(html, html.size(), position, command, before, names);
    text += before;
    if (!tagAhead) {
      storePending();
      break;
    }
    // br leaves text uncleared, so "a<br>b" within a cell becomes "ab".
    if (command.name != QLatin1String("br")) {
      if (command.name == QLatin1String("tr")) {
        storePending();
        // The row itself is chosen when its first cell arrives, so a tr without cells leaves no
        // row in the grid.
        newRow = true;
      } else if (command.name == QLatin1String("td")) {
        storePending();
        const int rowSpan = spanOf(command, QStringLiteral("rowspan"));
        int colSpan = spanOf(command, QStringLiteral("colspan"));
        findnp(cellCount, newRow, column, lastColumn, colSpan, lastRow, grid, row, rowSpan);
      } else if (command.name == QLatin1String("/td")) {
        cells->append(clearctrlsymb(text));
      } else {
        storePending();
      }
      text.clear();
    }
    if (!ok || position == -1)
      break;
  }
  return cellCount;
}
