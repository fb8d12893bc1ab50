/*
 * Builds and rewrites short strings: padding, joining, quoting, trimming, replacing characters and
 * changing case outside quotes. A few functions change the caller's string or buffer in place,
 * while the rest return a new one. List joining, quote doubling and case conversion each have one
 * shared routine behind several public functions, so a change there reaches all of its callers. No
 * state is kept between calls, but omiz depends on the default QLocale.
 */
#include "support/strbuild.h"

#include "support/strsearch.h"

#include <QLocale>

// These objects are built during static initialisation, so initialisers in other source files
// cannot count on them being ready.
const QDate mdate0(1899, 12, 30);
const QDateTime mdatetime0(QDate(1899, 12, 30), QTime(0, 0), Qt::LocalTime);
const QString adbquotes[2] = {QStringLiteral("34"), QStringLiteral("96")};
// lt_ss and lt_cs are paired by index; replss relies on that order.
const QString lt_ss[2] = {QStringLiteral("&lt"), QStringLiteral("&gt")};
const QString lt_cs[2] = {QStringLiteral("<"), QStringLiteral(">")};

QString extends(const QString& s, const QChar& fill, int width, bool left)
{
  // Text already at or over the width is returned whole, never cut.
  if (s.size() >= width)
    return s;
  const QString pad(width - s.size(), fill);
  return left ? pad + s : s + pad;
}

QByteArray extends(const QByteArray& s, char fill, int width, bool left)
{
  if (s.size() >= width)
    return s;
  const QByteArray pad(width - s.size(), fill);
  return left ? pad + s : s + pad;
}

QString eda(const QString& s)
{
  // "7" becomes "07"; "123" stays.
  return extends(s, QLatin1Char('0'), 2, true);
}

QByteArray eda(const QByteArray& s)
{
  return extends(s, '0', 2, true);
}

void memrepl(char* buf, unsigned long len, char from, char to)
{
  for (unsigned long i = 0; i < len; ++i)
    if (buf[i] == from)
      buf[i] = to;
}

QString replaceChars(const QString& s, const QString& from, QString to, Qt::CaseSensitivity cs)
{
  if (from.isEmpty())
    return s;
  // to is brought up to the length of from, so that to.at(k) below stays in range. With from "abc"
  // and to "xy", c becomes y as well; an empty to turns every match into '_'.
  if (to.isEmpty())
    to = QString(from.size(), QLatin1Char('_'));
  else if (to.size() < from.size())
    to += QString(from.size() - to.size(), to.at(to.size() - 1));
  QString r = s;
  // Each position is looked up once, so a replacement is not replaced again: from "ab" with to
  // "ba" swaps the two letters.
  for (int i = 0; i < r.size(); ++i) {
    const int k = from.indexOf(r.at(i), 0, cs);
    if (k >= 0)
      r[i] = to.at(k);
  }
  return r;
}

QString emprepl(QString a, QString b)
{
  return a.isEmpty() ? b : a;
}

// Joins list with sep, writing each element through quote().
template <typename Quote>
static QString joinList(const QStringList* list, const QString& sep, bool trailing, Quote quote)
{
  QString r;
  if (list) {
    for (int i = 0; i < list->size(); ++i) {
      if (i > 0)
        r += sep;
      r += quote(list->at(i));
    }
  }
  // Written even for a null or empty list, which then gives the separator alone.
  if (trailing)
    r += sep;
  return r;
}

QString makelist(QStringList* list, QString sep, bool trailing)
{
  return joinList(list, sep, trailing, [](const QString& e) { return e; });
}

QString makelistq(QStringList* list, QString sep, QChar q, bool trailing)
{
  return joinList(list, sep, trailing, [q](const QString& e) { return ansiquotedstr(e, q); });
}

QString divsp(QString a, QString b)
{
  if (b.isEmpty())
    return a;
  if (a.isEmpty())
    return b;
  return a + QLatin1Char(' ') + b;
}

QString strbool(bool c, QString t, QString f)
{
  return c ? t : f;
}

QString nlstr(bool c, QString s)
{
  // The sense is reversed: s is returned when c is false.
  return c ? QString() : s;
}

QString empcell(QString s)
{
  return s.isEmpty() ? QStringLiteral("&nbsp") : s;
}

QString addkla(QString s)
{
  return s.isEmpty() ? QString() : QStringLiteral("K=") + s;
}

void replacestrnew(QString& s, QString t, int pos, int len)
{
  s.replace(pos, len, t);
}

void replacestreq(QString& s, QString t, int pos)
{
  if (s.isEmpty() || t.isEmpty() || pos < 0 || pos > s.size())
    return;
  // Overwrites rather than inserts, but the result can grow when t passes the end: "abcd" with
  // "xyz" at 3 gives "abcxyz". A pos equal to the size appends.
  s.replace(pos, qMin(t.size(), s.size() - pos), t);
}

QString omiz(QString s)
{
  // The point is the default locale's. Text without it is left alone, so "100" keeps its zeros.
  const int p = s.lastIndexOf(QLocale().decimalPoint());
  if (p < 0)
    return s;
  int end = s.size();
  while (end > p + 1 && s.at(end - 1) == QLatin1Char('0'))
    --end;
  // No decimals are left, so the point goes too: "2.00" gives "2", while "1.50" gives "1.5".
  if (end == p + 1)
    end = p;
  return s.left(end);
}

QString cleanstrend(const QString& s)
{
  int end = s.size();
  // Removes tabs and line ends but stops at a blank, unlike trimright.
  while (end > 0 && s.at(end - 1).unicode() < 32)
    --end;
  return s.left(end);
}

QString trimright(const QString& s)
{
  int end = s.size();
  while (end > 0 && s.at(end - 1).isSpace())
    --end;
  return s.left(end);
}

QString cleanstr(const QString& s, bool replace)
{
  QString r;
  r.reserve(s.size());
  for (const QChar c : s) {
    // With replace each control character becomes one blank, so the length is kept; without it
    // they are dropped.
    if (c.unicode() >= 32)
      r += c;
    else if (replace)
      r += QLatin1Char(' ');
  }
  return r;
}

QString addstr1(const QString& s)
{
  if (s.isEmpty())
    return QStringLiteral("!");
  QString r = s;
  // Counts up from the last character, carrying to the left: "ab" gives "ac", and "a~" gives "b!"
  // since '~' is 126. If the carry passes the first character, the result is a single "!".
  for (int i = r.size() - 1; i >= 0; --i) {
    const ushort c = r.at(i).unicode();
    if (c + 1 <= 126) {
      r[i] = QChar(ushort(c + 1));
      return r;
    }
    r[i] = QLatin1Char('!');
  }
  return QStringLiteral("!");
}

QString getnl(QString s)
{
  static const QString open = QStringLiteral("@#$");
  static const QString close = QStringLiteral("$#@");
  QString r;
  int p = 0;
  for (;;) {
    const int a = s.indexOf(open, p);
    if (a < 0)
      break;
    // The search starts one past the opening mark, so at least one character must stand between
    // the marks. An unclosed mark ends the loop and is copied with the rest.
    const int d = s.indexOf(close, a + 4);
    if (d < 0)
      break;
    bool ok = false;
    // "a@#$10$#@b" gives a, a line feed and b.
    const int n = s.mid(a + 3, d - a - 3).toInt(&ok, 10);
    if (ok) {
      r += s.midRef(p, a - p);
      // Only the low 16 bits are used: 65546 gives character 10.
      r += QChar(ushort(n & 0xFFFF));
    } else {
      // Not a number: the marks and what they enclose are copied unchanged.
      r += s.midRef(p, d + 3 - p);
    }
    p = d + 3;
  }
  r += s.midRef(p);
  return r;
}

QString ansiquotedstr2(QString s, QChar q)
{
  return s.replace(q, QString(2, q));
}

QString ansiquotedstr(QString s, QChar q)
{
  // O'Neil quoted with ' becomes 'O''Neil'; an empty s gives just the two quotes.
  return q + ansiquotedstr2(s, q) + q;
}

QString doublequotes(QString s, QString chars)
{
  // The passes follow one another, so a character listed twice in chars ends up four times in the
  // text.
  for (const QChar c : chars)
    s.replace(c, QString(2, c));
  return s;
}

void replss(QString& s)
{
  if (s.isEmpty())
    return;
  for (int i = 1; i >= 0; --i) {
    // The form with the semicolon goes first; otherwise "&lt;" would become "<;".
    s.replace(lt_ss[i] + QLatin1Char(';'), lt_cs[i]);
    s.replace(lt_ss[i], lt_cs[i]);
  }
}

// Converts s outside the quoted spans; a span runs from a quote character to
// the next quote character of any kind, and an unclosed span stays as it is.
static QString caseOutsideQuotes(QString rest, const QString& quotes, bool upper)
{
  QString r;
  for (;;) {
    QChar q;
    // A negative p means no quote is left; otherwise q receives the one found, which is put back
    // below. Upper case turns "ab'Cd'eF" into "AB'Cd'EF".
    int p = ansiposq(rest, quotes, q);
    if (p < 0) {
      r += upper ? rest.toUpper() : rest.toLower();
      return r;
    }
    const QString before = rest.left(p);
    r += upper ? before.toUpper() : before.toLower();
    r += q;
    rest.remove(0, p + 1);
    p = ansiposq(rest, quotes, q);
    if (p < 0) {
      r += rest;
      return r;
    }
    // leftRef() is a view into rest, so it must be appended before rest is shortened. A doubled
    // quote inside a span closes it and opens the next at once, so the text around it keeps its
    // case.
    r += rest.leftRef(p + 1);
    rest.remove(0, p + 1);
  }
}

QString ansilowercaseq(QString s, QString quotes)
{
  return caseOutsideQuotes(s, quotes, false);
}

QString ansiuppercaseq(QString s, QString quotes)
{
  return caseOutsideQuotes(s, quotes, true);
}
