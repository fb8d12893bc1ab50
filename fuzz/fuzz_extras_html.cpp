// The HTML table reader over arbitrary text: every cell number in the grid
// names a cell that was counted, and every row has the table's width.
#include "support/extras/htmltable.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  // Spans of three digits and more let a short input ask for a grid of
  // hundreds of megabytes, which says nothing about the reader.
  if (size > 1024)
    return 0;
  int digits = 0;
  for (size_t i = 0; i < size; ++i) {
    digits = (data[i] >= '0' && data[i] <= '9') ? digits + 1 : 0;
    if (digits > 2)
      return 0;
  }
  const QString html = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));

  QVector<QVector<int> > grid;
  QStringList cells;
  const int count = gethtmltable(html, grid, &cells);
  if (count < 0 || (count == 0 && !grid.isEmpty()))
    abort();
  for (const QVector<int>& row : grid) {
    if (row.size() != grid.first().size())
      abort();
    for (int n : row)
      if (n < 0 || n > count)
        abort();
  }

  // The tag reader alone, every tag wanted, to the end of the text.
  int position = 0;
  for (int steps = 0; position >= 0; ++steps) {
    if (steps > int(size) + 1)
      abort();  // no progress
    THTMLcommand command;
    QString before;
    const int last = position;
    readhtmlcomm(html, html.size(), position, command, before, QVector<QString>());
    if (position >= 0 && position <= last)
      abort();
    findhtmlparam(command, QStringLiteral("colspan"));
  }
  return 0;
}
