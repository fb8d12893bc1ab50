/*
 * Turns typed database values into display text or SQL literals, reads typed text back into
 * values, and builds quoted SQL expressions and column conditions. vtos and stov both switch on
 * the requested type, not on the type the value happens to hold, and fall back on the shared
 * sysfmt when the caller passes no format. Integers are always written with the locale of sysfmt,
 * while dates and times follow the chosen format. quoteWalk serves both dialects, which differ
 * just in the operator and the wrapping of a character code.
 */
#include "support/extras/sqlvalues.h"

#include "support/formatsettings.h"
#include "support/numtext.h"
#include "support/strbuild.h"
#include "support/strsearch.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

static QString num(qlonglong n)
{
  return sysfmt.locale->toString(n);
}

static QString two(int n)
{
  return eda(sysfmt.locale->toString(n));
}

static QString sqlString(const QString& s)
{
  // The enclosing quotes are added here, whereas quoteWalk uses the result of ansiquotedstr as a
  // complete literal.
  return QLatin1Char('\'') + ansiquotedstr2(s, QLatin1Char('\'')) + QLatin1Char('\'');
}

// The value as an integer of the type's width, kept in 64 bits; with round
// a real number is rounded half away from zero on its 8-decimal text.
static bool integerOf(const QVariant& value, QVariant::Type type, bool round, qint64& out)
{
  bool ok = false;
  // The plain conversion comes first, so rounding is tried only for a value it refuses. The text
  // "2.6" as Int fails here, is then read as the double 2.6 and ends up as 3.
  switch (type) {
  case QVariant::Int:
    out = value.toInt(&ok);
    break;
  case QVariant::UInt:
    out = value.toUInt(&ok);
    break;
  case QVariant::LongLong:
    out = value.toLongLong(&ok);
    break;
  default:
    // A value above the signed range keeps its bits: 18446744073709551615 is held as -1, and vtos
    // casts it back to unsigned before writing.
    out = qint64(value.toULongLong(&ok));
    break;
  }
  if (ok)
    return true;
  if (!round)
    return false;
  const double d = value.toDouble(&ok);
  if (!ok)
    return false;
  // The 64-bit types need the wider rounding function.
  const bool wide = type == QVariant::LongLong || type == QVariant::ULongLong;
  out = wide ? round264(d) : round2(d);
  return true;
}

bool vtos(const QVariant& value, QVariant::Type type, QString& text, TFormatSettings* format, bool sql, bool round)
{
  // Null is settled before the type is looked at, so it gives the same result for every type, and
  // an invalid QVariant counts as null too.
  if (value.isNull()) {
    text = sql ? QStringLiteral("null") : QString();
    return true;
  }
  const TFormatSettings* f = format ? format : &sysfmt;
  switch (type) {
  case QVariant::Bool:
    text = value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    return true;
  case QVariant::Int:
  case QVariant::UInt:
  case QVariant::LongLong:
  case QVariant::ULongLong: {
    qint64 n;
    // text is assigned only after the conversion has succeeded, which keeps the caller's old text
    // on failure.
    if (!integerOf(value, type, round, n))
      return false;
    // Each type writes its own reading of its width's bits.
    if (type == QVariant::Int)
      text = num(qint32(n));
    else if (type == QVariant::UInt)
      text = sysfmt.locale->toString(quint32(n));
    else if (type == QVariant::LongLong)
      text = num(n);
    else
      text = sysfmt.locale->toString(qulonglong(n));
    return true;
  }
  case QVariant::Double: {
    bool ok = false;
    const double d = value.toDouble(&ok);
    if (!ok)
      return false;
    text = f->toString(d, 8);
    return true;
  }
  case QVariant::Date: {
    const QDate d = value.toDate();
    if (!d.isValid())
      return false;
    // The literal puts the month before the day and pads neither, whatever the display format
    // says: 5 March starts as #3/5/.
    if (sql)
      text = QLatin1Char('#') + num(d.month()) + QLatin1Char('/') + num(d.day()) + QLatin1Char('/') +
             num(d.year()) + QLatin1Char('#');
    else
      text = f->locale->toString(d, f->ShortDateFormat);
    return true;
  }
  case QVariant::Time: {
    const QTime t = value.toTime();
    if (!t.isValid())
      return false;
    // A time literal needs a date, and 30 December 1899 is day zero of the Access date count, so
    // the value is the time of day alone.
    if (sql)
      text = QStringLiteral("#12/30/1899 ") + two(t.hour()) + QLatin1Char(':') + two(t.minute()) +
             QLatin1Char(':') + two(t.second()) + QLatin1Char('#');
    else
      text = f->locale->toString(t, f->ShortTimeFormat);
    return true;
  }
  case QVariant::DateTime: {
    const QDateTime dt = value.toDateTime();
    if (!dt.isValid())
      return false;
    if (sql) {
      const QDate d = dt.date();
      const QTime t = dt.time();
      QString r = QLatin1Char('#') + num(d.month()) + QLatin1Char('/') + num(d.day()) + QLatin1Char('/') +
                  num(d.year());
      // Midnight is written as a bare date. Milliseconds are not looked at, so half a second past
      // midnight also loses its time part.
      if (t.hour() > 0 || t.minute() > 0 || t.second() > 0)
        r += QLatin1Char(' ') + two(t.hour()) + QLatin1Char(':') + two(t.minute()) + QLatin1Char(':') +
             two(t.second());
      text = r + QLatin1Char('#');
    } else {
      text = f->toString(dt);
    }
    return true;
  }
  default:
    // Strings and every type without a case of its own end here, and this branch cannot fail.
    text = sql ? sqlString(value.toString()) : value.toString();
    return true;
  }
}

static QString quotedFormat(const QString& what, const char* form)
{
  return what + QLatin1Char('"') + QString::fromUtf8(form) + QLatin1Char('"');
}

bool stov(const QString& text, QVariant::Type type, QVariant& value, TFormatSettings* format, QString& error,
          bool round)
{
  // Cleared at once, so a message left from an earlier call does not survive a successful one.
  error.clear();
  // The requested type plays no part here: an empty text for a Date is a null Int as well. Test
  // the result with isNull, not by its type; vtos writes it back as an empty text or as null.
  if (text.isEmpty()) {
    value = QVariant(QVariant::Int);
    return true;
  }
  const TFormatSettings* f = format ? format : &sysfmt;
  switch (type) {
  case QVariant::Double: {
    double d;
    // No format is passed on, so the caller's format has no influence on how a real number is
    // read.
    if (!trystrtofloat2(text, d)) {
      error = stov_shem(text, QStringLiteral("вещественное число"));
      return false;
    }
    value = QVariant(d);
    return true;
  }
  case QVariant::DateTime: {
    // The text must hold both parts in the order date, one blank, time; a date alone does not
    // match the joined pattern.
    const QDateTime dt = f->locale->toDateTime(text, f->ShortDateFormat + QLatin1Char(' ') + f->ShortTimeFormat);
    if (!dt.isValid()) {
      error = stov_shem(text, quotedFormat(QStringLiteral("дата/время в формате "),
                                           "день.месяц.год час:минута:секунда"));
      return false;
    }
    value = QVariant(dt);
    return true;
  }
  case QVariant::Date: {
    const QDate d = f->locale->toDate(text, f->ShortDateFormat);
    if (!d.isValid()) {
      error = stov_shem(text, quotedFormat(QStringLiteral("дата в формате "), "день.месяц.год"));
      return false;
    }
    value = QVariant(d);
    return true;
  }
  case QVariant::Time: {
    const QTime t = f->locale->toTime(text, f->ShortTimeFormat);
    if (!t.isValid()) {
      error = stov_shem(text, quotedFormat(QStringLiteral("время в формате "), "час:минута:секунда"));
      return false;
    }
    value = QVariant(t);
    return true;
  }
  default:
    break;
  }
  // Integers, Bool, strings and the remaining types rely on Qt's own conversion. It works on the
  // copy v, since a failed convert wipes the variant it is called on.
  QVariant v(text);
  if (v.convert(int(type))) {
    value = v;
    return true;
  }
  const bool integer = type == QVariant::Int || type == QVariant::UInt || type == QVariant::LongLong ||
                       type == QVariant::ULongLong;
  // Reached only when the text is no integer as it stands. If trystrtofloat2 reads 2.6, the
  // conversion from double to Int rounds it to 3.
  if (round && integer) {
    double d;
    if (trystrtofloat2(text, d)) {
      QVariant r(d);
      if (r.convert(int(type))) {
        value = r;
        return true;
      }
    }
    error = stov_shem(text, QStringLiteral("вещественное число, округлённое до целого"));
    return false;
  }
  // A text the type does not take leaves the empty value of the failed
  // conversion.
  value = v;
  return true;
}

QString stov_shem(const QString& text, const QString& description)
{
  return QStringLiteral("Введённое значение (\"") + text + QStringLiteral("\") не подходит\nдля ячейки этого типа (") +
         description + QStringLiteral(")!\nИзменение не будет записано в базу данных.");
}

// The walk over the double and back quotes of both dialects: join is the
// concatenation operator, open and close enclose a character code.
static QString quoteWalk(const QString& text, const QString& join, const QString& open, const QString& close)
{
  static const QString specials = QStringLiteral("\"`");
  int p = ansichsposn(specials, text, 0);
  // Without a special character the whole text, even an empty one, is a single literal.
  if (p < 0)
    return ansiquotedstr(text, QLatin1Char('\''));
  QString r;
  // q is the position of the previous quote character; -1 means none yet, which makes the length
  // formula p - q - 1 hold for the first piece too.
  int q = -1;
  while (p >= 0) {
    const QString& code = text.at(p) == QLatin1Char('"') ? adbquotes[0] : adbquotes[1];
    if (q >= 0)
      r += join;
    // A literal is written only when there is text between two quote characters, so no empty ''
    // appears. For a"b, p is 1 and q is -1, giving 'a'||chr(34), and the tail after the loop adds
    // ||'b'. Two double quotes alone give chr(34)||chr(34).
    if (p - q > 1)
      r += ansiquotedstr(text.mid(q + 1, p - q - 1), QLatin1Char('\'')) + join;
    r += open + code + close;
    q = p;
    p = ansichsposn(specials, text, p + 1);
  }
  // Skipped when the text ends in a quote character, as the expression would otherwise end in an
  // empty literal.
  if (q < text.size() - 1)
    r += join + ansiquotedstr(text.mid(q + 1), QLatin1Char('\''));
  return r;
}

QString oraclequotedstr(QString text)
{
  return quoteWalk(text, QStringLiteral("||"), QStringLiteral("chr("), QStringLiteral(")"));
}

QString odbcquotedstr(QString text)
{
  // The braces are the ODBC escape for a scalar function, which the driver translates into the
  // database's own syntax.
  return quoteWalk(text, QStringLiteral("+"), QStringLiteral("{fn CHAR("), QStringLiteral(")}"));
}

QString fld2sql(const QString& name, const QVariant& value, bool marker)
{
  // The literal is split in the source because two question marks followed by a single quote form
  // a trigraph; the compiler joins the halves again.
  if (marker && (value.isNull() || value.toString() == QLatin1String("??")))
    return QLatin1Char('(') + name + QStringLiteral(" is null or ") + name + QStringLiteral("='?" "?')");
  // In SQL a comparison with NULL by = is never true, hence the separate form.
  if (!marker && value.isNull())
    return name + QStringLiteral(" is null");
  // The value is compared as a quoted string whatever its type: the number 5 gives name='5'.
  return name + QLatin1Char('=') + sqlString(value.toString());
}
