#include "support/numtext.h"

#include "support/formatsettings.h"

#include <QDate>

#include <climits>
#include <cmath>
#include <limits>

bool trystrtoint(const QString& s, int& v)
{
  bool ok = false;
  v = sysfmt.locale->toInt(s, &ok);
  return ok;
}

bool trystrtoint(const QString& s, int& v, int min, int max)
{
  return trystrtoint(s, v) && v >= min && v <= max;
}

bool trystrtoint(const QString& s, long long& v)
{
  bool ok = false;
  v = sysfmt.locale->toLongLong(s, &ok);
  return ok;
}

bool isinteger(const QString& s, int& v)
{
  bool ok = false;
  v = s.toInt(&ok, 10);
  return ok;
}

static bool isAsciiDigit(QChar c)
{
  return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Judges the shape only, so a run of digits too long for any integer type still passes.
bool isinteger(const QString& s)
{
  const int n = s.size();
  int i = 0;
  bool signSeen = false;
  for (; i < n && !isAsciiDigit(s.at(i)); ++i) {
    const QChar c = s.at(i);
    if (c == QLatin1Char(' '))
      continue;
    if ((c == QLatin1Char('+') || c == QLatin1Char('-')) && !signSeen) {
      signSeen = true;
      continue;
    }
    return false;
  }
  if (i == n)
    return false;
  while (i < n && isAsciiDigit(s.at(i)))
    ++i;
  for (; i < n; ++i)
    if (s.at(i) != QLatin1Char(' '))
      return false;
  return true;
}

// Read as unsigned and then converted, so "FFFFFFFF" gives -1; hextoint64 reads signed and fails
// above 7FFFFFFFFFFFFFFF.
int hextoint(QString s, bool* ok)
{
  return int(s.toUInt(ok, 16));
}

long long hextoint64(QString s, bool* ok)
{
  return s.toLongLong(ok, 16);
}

double strtofloat2(QString s, bool* ok, TFormatSettings* fs)
{
  if (!fs)
    fs = &sysfmt;
  const QChar other = fs->DecimalSeparator == QLatin1Char('.') ? QLatin1Char(',') : QLatin1Char('.');
  const int i = s.indexOf(other);
  if (i >= 0)
    s[i] = fs->DecimalSeparator;
  return fs->toDouble(s, ok);
}

double strtofloat2(QString s, bool* ok)
{
  return strtofloat2(s, ok, &sysfmt);
}

bool trystrtofloat2(QString s, double& v, TFormatSettings* fs)
{
  bool ok = false;
  v = strtofloat2(s, &ok, fs);
  return ok;
}

bool trystrtofloat2(QString s, double& v)
{
  return trystrtofloat2(s, v, &sysfmt);
}

bool trystrtofloat2(QString s)
{
  double v;
  return trystrtofloat2(s, v, &sysfmt);
}

bool isfloat(const QString& s, double& v, TFormatSettings* fs)
{
  return trystrtofloat2(s, v, fs);
}

bool checknum(const QString& s, int* i, double* d)
{
  if (!i && !d)
    return trystrtofloat2(s);
  bool result = true;
  if (i && !trystrtoint(s, *i))
    result = false;
  if (d && !trystrtofloat2(s, *d))
    result = false;
  return result;
}

// The 8-decimal text of |x| and the position of its decimal separator.
static QString magnitudeText(double x, int* sep)
{
  const QString t = stdfmt.toString(std::fabs(x), 8);
  *sep = t.indexOf(stdfmt.DecimalSeparator);
  return t;
}

// |x| rounded half up on its text; false when the digits do not read.
static bool roundMagnitude(double x, long long* out)
{
  int sep;
  const QString t = magnitudeText(x, &sep);
  bool ok = false;
  if (sep < 0) {
    *out = sysfmt.locale->toLongLong(t, &ok);
    return ok;
  }
  // The first decimal joins the whole digits: "2.5" becomes 25, giving 2 + 1. 2.499999999 also
  // gives 3, since its 8-decimal text is already "2.5".
  const long long n = sysfmt.locale->toLongLong(t.left(sep) + t.mid(sep + 1, 1), &ok);
  *out = n / 10 + (n % 10 >= 5 ? 1 : 0);
  return ok;
}

long long round264(double x)
{
  long long v = 0;
  if (!roundMagnitude(x, &v))
    return 0;
  return x < 0 ? -v : v;
}

// The 32-bit forms: a result outside int has no meaning and gives 0.
static int narrow(long long v)
{
  return (v < INT_MIN || v > INT_MAX) ? 0 : int(v);
}

int round2(double x)
{
  return narrow(round264(x));
}

double roundto2(double x, int p)
{
  if (p > 0) {
    // Rounding to tens and above: the same rule on x / 10^p.
    const double scale = std::pow(10.0, p);
    return double(round264(x / scale)) * scale;
  }
  const int k = -p;
  int sep;
  const QString t = magnitudeText(x, &sep);
  if (sep < 0 || t.size() - sep - 1 <= k)
    return x;
  // One digit beyond those kept decides the rounding: 2.675 to 2 places gives "2675", then 267 + 1
  // = 268 and "2.68", although the double lies just below 2.675.
  const QString digits = t.left(sep) + t.mid(sep + 1, k + 1);
  bool ok = false;
  const long long n = sysfmt.locale->toLongLong(digits, &ok);
  if (!ok)
    return std::numeric_limits<double>::quiet_NaN();
  const long long q = n / 10 + (n % 10 >= 5 ? 1 : 0);
  double v;
  if (k == 0) {
    v = double(q);
  } else {
    // Leading zeros count: 0.001234 to 3 places is "0001" -> "0.001", and a
    // carry that adds a digit moves the separator with it.
    const QString qt = extends_int(stdfmt.locale->toString(q), digits.size() - 1);
    const QString text = qt.left(qt.size() - k) + stdfmt.DecimalSeparator + qt.right(k);
    v = stdfmt.toDouble(text, &ok);
    if (!ok)
      return std::numeric_limits<double>::quiet_NaN();
  }
  return x < 0 ? -v : v;
}

long long trunc264(double x)
{
  int sep;
  QString t = magnitudeText(x, &sep);
  // 0.29 * 100 is slightly under 29 as a double, but its text is "29", so the result is 29 where
  // std::trunc would give 28.
  if (sep >= 0)
    t.truncate(sep);
  bool ok = false;
  const long long v = sysfmt.locale->toLongLong(t, &ok);
  if (!ok)
    return 0;
  return x < 0 ? -v : v;
}

int trunc2(double x)
{
  return narrow(trunc264(x));
}

double cutdouble(double x, int digits, double scale)
{
  if (std::trunc(scale) == 0)
    scale = std::pow(10.0, digits);
  // NaN fails both comparisons below and so gives 0. With 2 digits the 32-bit limit allows |x| up
  // to about 21 million.
  const double scaled = std::trunc(x * scale);
  // The product must fit 32 bits; outside that the result is not meaningful,
  // but it stays defined.
  if (!(scaled >= double(INT_MIN) && scaled <= double(INT_MAX)))
    return 0;
  return double(int(scaled)) / scale;
}

int getpercent(int total, int percent)
{
  percent = qBound(0, percent, 100);
  // Divided as a double, since percent / 100 in integers would be 0 below 100. The product is cut
  // toward zero: 33 percent of 250 is 82.
  return int(total * (percent / 100.0));
}

void getdecadedays(int decade, int year, int month, int& first, int& last)
{
  if (decade == 1) {
    first = 1;
    last = 10;
  } else if (decade == 2) {
    first = 11;
    last = 20;
  } else {
    first = 21;
    // Any decade other than 1 and 2 ends here; leap years count, so February 2024 gives 29.
    last = QDate(year, month, 1).daysInMonth();
  }
}

// The hemisphere alone sets the sign, so deg must not be negative: -10 degrees and 30 minutes
// would add up to -9.5.
double gmstofloat(int deg, int min, int sec, QChar hemisphere)
{
  const double v = deg + min / 60.0 + sec / 3600.0;
  const char h = hemisphere.toLatin1();
  if (h == 'S' || h == 's' || h == 'W' || h == 'w')
    return -v;
  return v;
}

QChar floattogms(double x, tlatlon kind, int& deg, int& min, int& sec, QChar& hemisphere)
{
  const double a = std::fabs(x);
  const double whole = std::trunc(a);
  deg = (whole >= double(INT_MIN) && whole <= double(INT_MAX)) ? int(whole) : 0;
  // Rounded as total seconds before the split, which keeps sec below 60: 10.5125 gives 1845, that
  // is 30 minutes and 45 seconds.
  const int s = round2((a - whole) * 3600.0);
  min = s / 60;
  sec = s % 60;
  // A fraction that rounds to a full degree carries into the degrees rather
  // than showing 60 minutes.
  if (min >= 60) {
    min -= 60;
    ++deg;
  }
  if (kind == tlatitude)
    hemisphere = x >= 0 ? QLatin1Char('N') : QLatin1Char('S');
  else
    hemisphere = x >= 0 ? QLatin1Char('E') : QLatin1Char('W');
  return hemisphere;
}

// width counts digits without the minus sign: -255 in width 4 is "-00FF", while 0x12345 in width 4
// keeps its low digits, "2345".
QString inttohex(long long v, int width)
{
  // Negated as unsigned, because the smallest long long has no positive counterpart.
  const unsigned long long mag = v < 0 ? 0ULL - (unsigned long long)v : (unsigned long long)v;
  QString hex = QString::number(mag, 16).toUpper();
  if (width <= 0)
    hex.clear();
  else if (hex.size() > width)
    hex = hex.right(width);
  else
    hex = extends_int(hex, width);
  if (v < 0)
    hex.prepend(QLatin1Char('-'));
  return hex;
}
