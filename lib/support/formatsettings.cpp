/*
 * Writes and reads decimal numbers and dates by a record of separators and format strings. Each
 * record owns a QLocale that handles digits and signs, while the decimal separator comes from the
 * record, so a fraction is treated as a second integer, joined or split by hand. A new record is
 * first filled from its locale; TFormatSettingsStd then overwrites three of the fields. Assignment
 * copies the texts and leaves each record its own locale.
 */
#include "support/formatsettings.h"

#include <cmath>
#include <limits>

const double tens_double[15] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6, 1e7,
                                1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14};

TFormatSettings sysfmt;
TFormatSettingsStd stdfmt(QStringLiteral("dd.MM.yyyy"), QStringLiteral("HH:mm:ss"), QLatin1Char('.'));

static double powerOfTen(int n)
{
  if (n >= 0 && n <= 14)
    return tens_double[n];
  return std::pow(10.0, n);
}

TFormatSettings::TFormatSettings()
    : locale(new QLocale())
{
  // Set on the record's own QLocale, so the default locale stays as it is. Without the reject
  // option "1,234" would read as 1234 where ',' groups digits.
  locale->setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
  getlocalefmt(locale);
}

TFormatSettings::~TFormatSettings()
{
  // Two records holding the same pointer would delete it twice, so copyfmtfrom must keep leaving
  // the locale out.
  delete locale;
}

TFormatSettings& TFormatSettings::operator=(const TFormatSettings& other)
{
  copyfmtfrom(other);
  return *this;
}

void TFormatSettings::getlocalefmt(QLocale* loc)
{
  ThousandSeparator = loc->groupSeparator();
  DecimalSeparator = loc->decimalPoint();
  ShortDateFormat = loc->dateFormat(QLocale::ShortFormat);
  LongDateFormat = loc->dateFormat(QLocale::LongFormat);
  TimeAMString = loc->amText();
  TimePMString = loc->pmText();
  ShortTimeFormat = loc->timeFormat(QLocale::ShortFormat);
  LongTimeFormat = loc->timeFormat(QLocale::LongFormat);
  for (int m = 0; m < 12; ++m) {
    ShortMonthNames[m] = loc->monthName(m + 1, QLocale::ShortFormat);
    LongMonthNames[m] = loc->monthName(m + 1, QLocale::LongFormat);
  }
  for (int d = 0; d < 7; ++d) {
    ShortDayNames[d] = loc->dayName(d + 1, QLocale::ShortFormat);
    LongDayNames[d] = loc->dayName(d + 1, QLocale::LongFormat);
  }
}

void TFormatSettings::copyfmtfrom(const TFormatSettings& other)
{
  if (&other == this)
    return;
  ThousandSeparator = other.ThousandSeparator;
  DecimalSeparator = other.DecimalSeparator;
  ShortDateFormat = other.ShortDateFormat;
  LongDateFormat = other.LongDateFormat;
  TimeAMString = other.TimeAMString;
  TimePMString = other.TimePMString;
  ShortTimeFormat = other.ShortTimeFormat;
  LongTimeFormat = other.LongTimeFormat;
  for (int m = 0; m < 12; ++m) {
    ShortMonthNames[m] = other.ShortMonthNames[m];
    LongMonthNames[m] = other.LongMonthNames[m];
  }
  for (int d = 0; d < 7; ++d) {
    ShortDayNames[d] = other.ShortDayNames[d];
    LongDayNames[d] = other.LongDayNames[d];
  }
}

QString TFormatSettings::toString(double x, short decimals) const
{
  // Beyond the 64-bit integer range the split below has no meaning; such
  // values never reach here from the program, but must not be undefined.
  if (!std::isfinite(x) || std::fabs(x) >= 9.2e18)
    return locale->toString(x, 'f', 0);
  const int d = qBound(0, int(decimals), 14);
  const double ip = std::trunc(x);
  qint64 whole = qint64(ip);
  const qint64 unit = qint64(tens_double[d]);
  qint64 frac = qint64(std::floor(std::fabs(x - ip) * tens_double[d] + 0.5));
  // The fraction can round up to a full unit: 1.996 with 2 decimals gives frac 100, so whole
  // becomes 2 and no fraction is left. With 0 decimals unit is 1, and this step does all the
  // rounding.
  if (frac >= unit) {
    whole += x < 0 ? -1 : 1;
    frac = 0;
  }
  // Must come before the loop below, which would never end on 0. It also makes -0.001 with 2
  // decimals a plain "0".
  if (frac == 0)
    return locale->toString(qlonglong(whole));
  // Each zero dropped narrows the field too: 2.05 with 3 decimals starts as 50 in width 3 and ends
  // as 5 in width 2, padded to "05".
  int width = d;
  while (frac % 10 == 0) {
    frac /= 10;
    --width;
  }
  QString text = locale->toString(qlonglong(whole)) + DecimalSeparator
                 + extends_int(locale->toString(qlonglong(frac)), width);
  // For -0.5 whole is 0 and has no sign of its own.
  if (x < 0 && whole == 0)
    text.prepend(locale->negativeSign());
  return text;
}

// An integer as the locale reads it (surrounding blanks and a sign allowed,
// no group separators) in base 10, or hexadecimal after "0x". Leading zeros
// are decimal: "08" is 8, not a failed octal number.
static qint64 readInteger(const QLocale* loc, const QString& text, bool* ok)
{
  const QString t = text.trimmed();
  int pos = 0;
  bool negative = false;
  if (t.startsWith(loc->negativeSign()) || t.startsWith(QLatin1Char('-'))) {
    negative = true;
    pos = 1;
  } else if (t.startsWith(loc->positiveSign()) || t.startsWith(QLatin1Char('+'))) {
    pos = 1;
  }
  if (t.midRef(pos, 2).compare(QLatin1String("0x"), Qt::CaseInsensitive) == 0) {
    const QString digits = t.mid(pos + 2);
    bool valid = !digits.isEmpty();
    // Checked digit by digit because toULongLong would also accept a sign, blanks or a second
    // "0x".
    for (QChar c : digits)
      if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f'))))
        valid = false;
    quint64 v = valid ? digits.toULongLong(&valid, 16) : 0;
    const quint64 limit = negative ? quint64(std::numeric_limits<qint64>::max()) + 1 : quint64(std::numeric_limits<qint64>::max());
    if (valid && v > limit)
      valid = false;
    *ok = valid;
    if (!valid)
      return 0;
    // Negated as unsigned: 2^63 has no positive qint64 form, but wraps to the smallest qint64.
    return negative ? qint64(0 - v) : qint64(v);
  }
  return loc->toLongLong(t, ok);
}

double TFormatSettings::toDouble(const QString& s, bool* ok) const
{
  bool okdummy;
  if (!ok)
    ok = &okdummy;
  // Trimmed first: a blank before the minus sign or after the last fraction
  // digit would otherwise change the value ("1.5 " is not 1.05).
  const QString t = s.trimmed();
  const int sep = t.indexOf(DecimalSeparator);
  if (sep < 0)
    return double(readInteger(locale, t, ok));
  const QString intText = t.left(sep);
  if (sep == t.size() - 1)
    return double(readInteger(locale, intText, ok));
  bool ok1 = false;
  const double whole = double(readInteger(locale, intText, &ok1));
  QString fracText = t.mid(sep + 1);
  const int k = fracText.size();
  // Only digits may follow the separator: a sign or a second separator there
  // is no number.
  bool ok2 = true;
  for (QChar c : fracText)
    if (!c.isDigit())
      ok2 = false;
  int skip = 0;
  while (skip < fracText.size() && fracText.at(skip) == QLatin1Char('0'))
    ++skip;
  // All zeros: keep them, as an empty text does not read as a number.
  if (skip == fracText.size())
    skip = 0;
  fracText = fracText.mid(skip);
  // More digits than a 64-bit integer holds add nothing a double can show.
  int scale = k;
  // Each digit cut lowers the scale by one, so the others keep their place: 20 digits without
  // leading zeros become 18 over 10^18.
  if (fracText.size() > 18) {
    scale -= fracText.size() - 18;
    fracText.truncate(18);
  }
  double fraction = 0;
  if (ok2) {
    const qint64 f = locale->toLongLong(fracText, &ok2);
    fraction = double(f) / powerOfTen(scale);
  }
  *ok = ok1 && ok2;
  // The sign is taken from the text because "-0" reads as plain 0: "-0.5" must become 0 - 0.5.
  if (intText.startsWith(locale->negativeSign()) || intText.startsWith(QLatin1Char('-')))
    return whole - fraction;
  return whole + fraction;
}

QString TFormatSettings::toString(const QDateTime& dt) const
{
  return locale->toString(dt, ShortDateFormat + QLatin1Char(' ') + ShortTimeFormat);
}

static QChar firstNonFormatChar(const QString& format, const QString& letters)
{
  // In "HH:mm:ss" the first character outside "hmszap" is the ':' at index 2. A format of letters
  // only gives a null QChar, on which the setters change nothing.
  const int i = chsposnot(letters, format);
  return i < 0 ? QChar() : format.at(i);
}

QChar TFormatSettings::TimeSeparator() const
{
  return firstNonFormatChar(ShortTimeFormat, QStringLiteral("hmszap"));
}

QChar TFormatSettings::DateSeparator() const
{
  return firstNonFormatChar(ShortDateFormat, QStringLiteral("dmy"));
}

// Replaces every occurrence in the short format; the long format keeps its separator.
void TFormatSettings::setTimeSeparator(const QChar& c)
{
  const QChar old = TimeSeparator();
  if (!old.isNull())
    ShortTimeFormat.replace(old, c);
}

void TFormatSettings::setDateSeparator(const QChar& c)
{
  const QChar old = DateSeparator();
  if (!old.isNull())
    ShortDateFormat.replace(old, c);
}

TFormatSettingsStd::TFormatSettingsStd(const QString& dateFormat, const QString& timeFormat, QChar decimal)
{
  // The base constructor has already filled the record from the default locale, so the long
  // formats and the names remain that locale's.
  ShortDateFormat = dateFormat;
  ShortTimeFormat = timeFormat;
  DecimalSeparator = decimal;
}

QString extends_int(const QString& s, int width)
{
  return s.rightJustified(width, QLatin1Char('0'));
}

int chsposnot(const QString& set, const QString& text)
{
  for (int i = 0; i < text.size(); ++i)
    if (!set.contains(text.at(i), Qt::CaseInsensitive))
      return i;
  return -1;
}
