/*
 * Wraps text to a width, escapes control characters, reads zero-terminated strings, and passes
 * settings and data source names on to parameter lists and combo boxes. fitstrtowid splits at line
 * feeds and hands each line to wrapLine, which works out the pieces without touching the list.
 * readdss collects the names once and fills all boxes from them, using readora_dsns for Oracle.
 * The remaining functions stand alone.
 */
#include "support/extras/textlist.h"

#include "support/extras/codepage.h"
#include "support/formatsettings.h"
#include "support/qnsettings.h"
#include "support/query.h"
#include "support/widgethelpers.h"

#include <QComboBox>
#include <QFile>
#include <QSettings>

#include <climits>

// Wraps one line that is too long; out empty or of one line means the
// line stays as it is.
static QStringList wrapLine(const QString& line, int width)
{
  int indentWidth = 0;
  while (indentWidth < line.size() && line.at(indentWidth) == QLatin1Char(' '))
    ++indentWidth;
  // A line of blanks only has no indent; its trimmed rest is empty.
  if (indentWidth == line.size())
    indentWidth = 0;
  QString rest = line.trimmed();
  QStringList out;
  if (indentWidth + rest.size() <= width)
    return out;

  // current is the output line being filled, column the position where the next word would start.
  // The indent takes up room on the first line only. At width 7, "aaa bbb ccc" gives "aaa bbb",
  // which fills the line exactly, and then "ccc".
  QString current;
  int column = indentWidth;
  bool lineStart = true;
  int p;
  while ((p = rest.indexOf(QLatin1Char(' '))) >= 0) {
    const QString word = rest.left(p);
    int running;
    // Strictly less: a word ending exactly at width is handled below, where it closes the line at
    // once.
    if (column + p < width) {
      current += word;
      lineStart = false;
      running = column + p;
    } else if (lineStart) {
      // A word too long for a fresh line gets a line of its own and is not cut, so an output line
      // can exceed width.
      out << word;
      running = 0;
    } else if (column + p == width) {
      current += word;
      out << current;
      current.clear();
      running = 0;
    } else {
      out << current.trimmed();
      current = word;
      running = word.size();
    }
    int spaces = 0;
    while (p + spaces < rest.size() && rest.at(p + spaces) == QLatin1Char(' '))
      ++spaces;
    if (p + spaces >= rest.size()) {
      rest.clear();
      break;
    }
    column = running + spaces;
    if (column >= width) {
      out << current;
      current.clear();
      column = 0;
      // The line was just closed, so the blanks after it are dropped and the next word starts at
      // column 0.
      lineStart = true;
    } else if (running <= 0) {
      column = running;
    } else {
      // Blanks inside a line are kept in their original number.
      current += QString(spaces, QLatin1Char(' '));
    }
    rest.remove(0, p + spaces);
  }

  if (!current.isEmpty())
    out << current;
  // The loop takes only words followed by a blank, so the last word is always left over for this
  // step.
  if (!rest.isEmpty()) {
    if (out.isEmpty()) {
      out << rest;
    } else {
      // The last word joins the line before only with a blank between them:
      // a line stored without trailing spaces gets one.
      QString& last = out.last();
      const bool blank = last.endsWith(QLatin1Char(' '));
      if (last.size() + (blank ? 0 : 1) + rest.size() <= width) {
        if (!blank)
          last += QLatin1Char(' ');
        last += rest;
      } else {
        last = last.trimmed();
        out << rest;
      }
    }
  }
  // Only the first line gets the indent back. If it no longer fits, the indent becomes a line of
  // blanks of its own: "  abcde" at width 5 gives a line of two blanks and then "abcde".
  if (indentWidth > 0 && !out.isEmpty()) {
    const QString indent(indentWidth, QLatin1Char(' '));
    if (indentWidth + out.first().size() > width)
      out.prepend(indent);
    else
      out.first().prepend(indent);
  }
  return out;
}

int fitstrtowid(const QString& text, bool wrap, int width, QStringList& lines)
{
  // An empty text still splits into one empty line, so the result is never 0.
  lines = text.split(QLatin1Char('\n'));
  if (!wrap)
    return lines.size();
  // From the last line up, so that replacing one line by several leaves the
  // indexes of the lines still to come as they were.
  for (int i = lines.size() - 1; i >= 0; --i) {
    const QStringList out = wrapLine(lines.at(i), width);
    if (out.size() <= 1)
      continue;
    lines.removeAt(i);
    for (int k = 0; k < out.size(); ++k)
      lines.insert(i + k, out.at(k));
  }
  return lines.size();
}

QString setnl(QString text)
{
  QString r;
  r.reserve(text.size());
  for (const QChar c : text) {
    // A line feed, code 10, becomes @#$10$#@. Tabs are replaced as well.
    if (c.unicode() < 32)
      r += QStringLiteral("@#$") + sysfmt.locale->toString(int(c.unicode())) + QStringLiteral("$#@");
    else
      r += c;
  }
  return r;
}

bool readasciiz(QFile* file, QString& text, int maximum)
{
  text.clear();
  if (maximum < 0)
    maximum = INT_MAX;
  // Nothing is asked for, so this succeeds even without a file.
  if (maximum == 0)
    return true;
  if (!file)
    return false;
  for (;;) {
    char c;
    // Reading single bytes leaves the file position right behind the string, ready for the next
    // one.
    if (file->read(&c, 1) != 1)
      return false;
    if (c == 0)
      return true;
    text += cp1251tou_ch(static_cast<unsigned char>(c));
    // The zero byte is not consumed when the limit ends the read: with maximum 3 and "abc" plus a
    // zero byte, the next call starts at that zero and returns an empty text.
    if (text.size() >= maximum)
      return true;
  }
}

int readrpm(QNSettings* settings, QVector<trunparam>& parameters, const QString& name, const QString& group,
            const QString& prefix, bool replace)
{
  const QString key = group + QLatin1Char('/') + name;
  // Asking for the key first tells a missing entry, -1, from one that is present but empty, which
  // is still added.
  if (!settings || !settings->contains(key))
    return -1;
  const QString value = settings->value(key, QString()).toString();
  return addrpm(parameters, name, value, prefix, replace, false);
}

int readrpm(QNSettings* settings, trpms_old* parameters, const QString& name, const QString& group, bool replace)
{
  const QString key = group + QLatin1Char('/') + name;
  if (!settings || !parameters || !settings->contains(key))
    return -1;
  const QString value = settings->value(key, QString()).toString();
  return addrpm(parameters, name, value, replace);
}

void readdss(bool keepSelection, const QList<QComboBox*>& boxes, int kind)
{
  // The texts are noted before clear() discards them. A null box adds an empty entry, which keeps
  // noted and boxes at the same indexes.
  QStringList noted;
  if (keepSelection)
    for (QComboBox* box : boxes)
      noted << (box ? box->currentText() : QString());
  // Stays empty for any other kind, and the boxes are then just emptied.
  QStringList names;
  if (kind == 0)
    readodbc_dsns(&names);
  else if (kind == 1)
    readora_dsns(&names);
  for (int i = 0; i < boxes.size(); ++i) {
    QComboBox* box = boxes.at(i);
    if (!box)
      continue;
    box->clear();
    box->addItems(names);
    if (keepSelection)
      setcombo(box, noted.at(i));
  }
}

void readora_dsns(QStringList* names)
{
  if (!names)
    return;
  // Cleared before anything can fail, so every early return leaves an empty list and not the
  // previous names.
  names->clear();
  QSettings homes(QSettings::NativeFormat, QSettings::SystemScope, QStringLiteral("ORACLE"),
                  QStringLiteral("ALL_HOMES"));
  // Without this QSettings would also search the places shared by the whole organization and could
  // return a value that belongs elsewhere.
  homes.setFallbacksEnabled(false);
  bool ok = false;
  const int count = homes.value(QStringLiteral("HOME_COUNTER")).toString().toInt(&ok);
  if (!ok || count <= 0)
    return;
  QStringList found;
  // The homes are numbered from 0: a counter of 2 means HOME0 and HOME1. One that lacks a folder
  // or a readable file is skipped.
  for (int i = 0; i < count; ++i) {
    QSettings home(QSettings::NativeFormat, QSettings::SystemScope, QStringLiteral("ORACLE"),
                   QStringLiteral("HOME") + QString::number(i));
    home.setFallbacksEnabled(false);
    const QString folder = home.value(QStringLiteral("ORACLE_HOME")).toString();
    // A home without a folder would point at "/network/admin" of the root.
    if (folder.isEmpty())
      continue;
    QFile file(folder + QStringLiteral("/network/admin/tnsnames.ora"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
      continue;
    while (!file.atEnd()) {
      const QString line = QString::fromLocal8Bit(file.readLine()).trimmed();
      // Only lines that begin with a name count. "ORCL = (DESCRIPTION =" yields ORCL, while
      // continuation lines starting with a parenthesis are passed over.
      if (line.isEmpty() || line.startsWith(QLatin1Char('(')) || line.startsWith(QLatin1Char(')')) ||
          line.startsWith(QLatin1Char('#')))
        continue;
      const int eq = line.indexOf(QLatin1Char('='));
      if (eq < 0)
        continue;
      found << line.left(eq).trimmed();
    }
  }
  if (found.isEmpty())
    return;
  // A name found in several homes stays in the list once for each.
  found.sort(Qt::CaseSensitive);
  names->append(found);
}
