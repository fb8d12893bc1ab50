/*
 * Converts date-times to day counts, calendar parts, text and numeric type codes, and back again.
 * The day counts rest on mdate0, the day numbered 0; ddatetoqdate and qdatetoddate mirror each
 * other and must keep the same sign rule for earlier dates. SQLite and settings text use fixed
 * patterns, so what one function writes its partner can read, while display text takes its numbers
 * through the shared sysfmt. The builders and splitters report unusable parts by returning false.
 */
#include "support/extras/dates.h"

#include "support/formatsettings.h"
#include "support/qnsettings.h"
#include "support/strbuild.h"

#include <QLocale>

#include <climits>
#include <cmath>

static const double msPerDay = 86400000.0;

bool tryencodedatetime(int year, int month, int day, int hour, int minute, int second, int msec, QDateTime& out)
{
  // QDate and QTime do the range checks, so 30 February or hour 24 ends in false.
  const QDate d(year, month, day);
  const QTime t(hour, minute, second, msec);
  if (!d.isValid() || !t.isValid())
    return false;
  out = QDateTime(d, t, Qt::LocalTime);
  return true;
}

bool tryencodedate(int year, int month, int day, QDate& out)
{
  out = QDate(year, month, day);
  return out.isValid();
}

bool tryencodetime(int hour, int minute, int second, int msec, QTime& out)
{
  out = QTime(hour, minute, second, msec);
  return out.isValid();
}

bool decodedatetime(const QDateTime& dt, int& year, int& month, int& day, int& hour, int& minute, int& second,
                    int& msec)
{
  if (!dt.isValid())
    return false;
  const QDate d = dt.date();
  const QTime t = dt.time();
  year = d.year();
  month = d.month();
  day = d.day();
  hour = t.hour();
  minute = t.minute();
  second = t.second();
  msec = t.msec();
  return true;
}

bool decodedatetime(const QDateTime& dt, int& year, int& month, int& day, int& hour, int& minute, double& seconds)
{
  int second, msec;
  if (!decodedatetime(dt, year, month, day, hour, minute, second, msec))
    return false;
  // 8 seconds and 250 milliseconds give 8.25.
  seconds = second + msec / 1000.0;
  return true;
}

bool decodetime(const QDateTime& dt, int& hour, int& minute, int& second, int& msec)
{
  if (!dt.isValid())
    return false;
  return decodetime(dt.time(), hour, minute, second, msec);
}

bool decodetime(const QTime& t, int& hour, int& minute, int& second, int& msec)
{
  if (!t.isValid())
    return false;
  hour = t.hour();
  minute = t.minute();
  second = t.second();
  msec = t.msec();
  return true;
}

bool zerodate(const QDateTime& dt)
{
  return zerodate(dt.date());
}

bool zerodate(const QDate& d)
{
  return d == mdate0;
}

bool zerotime(const QDateTime& dt)
{
  return zerotime(dt.time());
}

// An invalid time does not count as zero, since QTime returns -1 for its parts.
bool zerotime(const QTime& t)
{
  return t.hour() == 0 && t.minute() == 0 && t.second() == 0 && t.msec() == 0;
}

QDateTime ddatetoqdate(double days)
{
  // NaN and infinity have no whole part that could become a day number, so they give an invalid
  // date-time.
  if (!std::isfinite(days))
    return QDateTime();
  double whole;
  // modf gives both parts the sign of days: -2.75 splits into -2 and -0.75. Without fabs the time
  // of day would be negative; with it the result is 28 December 1899, 18:00.
  const double fraction = std::fabs(std::modf(days, &whole));
  // Clamped before the cast, because converting a double outside the range of int is undefined.
  const int n = whole >= double(INT_MAX) ? INT_MAX : whole <= double(INT_MIN) ? INT_MIN : int(whole);
  // Milliseconds are cut, but only after allowing for the rounding of the
  // double itself: a count made from 07:08:09 holds 07:08:08.99999... and
  // must give 07:08:09 back. Two units in the last place of the count cover
  // that error and stay far below a millisecond for any calendar date.
  const double a = std::fabs(days);
  // For a count near 45000 neighbouring doubles lie about 7.3e-12 days apart, which makes the
  // slack roughly 0.0013 ms.
  const double slack = 2.0 * (std::nextafter(a, HUGE_VAL) - a) * msPerDay;
  // The fraction is a clock reading of that day: it is set as the time of
  // day, so a change to or from summer time in between moves no hour.
  // Bounded as a double first: far from any calendar date the slack alone
  // exceeds an int.
  const int ms = int(std::min(fraction * msPerDay + slack, 86399999.0));
  return QDateTime(mdate0.addDays(n), QTime(0, 0).addMSecs(ms), Qt::LocalTime);
}

// The inverse of ddatetoqdate. Before day 0 the time is subtracted, so 28 December 1899, 18:00
// becomes -2 - 0.75 = -2.75. An invalid date-time gives 0, the same as the zero date at midnight,
// because daysTo and msecsTo return 0 for invalid operands.
double qdatetoddate(const QDateTime& dt)
{
  const double d = double(mdate0.daysTo(dt.date()));
  const double ms = QTime(0, 0).msecsTo(dt.time());
  return d >= 0 ? d + ms / msPerDay : d - ms / msPerDay;
}

QVariant d2sqlite(const QDate& d)
{
  return QVariant(d.toString(QStringLiteral("yyyy-MM-dd")));
}

QVariant dt2sqlite(const QDateTime& dt)
{
  return QVariant(dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
}

QDate sqlite2d(const QVariant& v)
{
  return QDate::fromString(v.toString(), QStringLiteral("yyyy-MM-dd"));
}

// The pattern must match in full: text without the milliseconds gives an invalid date-time.
QDateTime sqlite2dt(const QVariant& v)
{
  return QDateTime::fromString(v.toString(), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

static const QString iniDateFormat = QStringLiteral("dd.MM.yyyy hh:mm:ss");

QDateTime ini2datetime(QNSettings* settings, const QString& key, const QDateTime& def)
{
  if (!settings)
    return def;
  const QString text = settings->value(key, QString()).toString();
  if (text.isEmpty())
    return def;
  // def stands in for a missing or empty value, not for an unreadable one; that comes back as an
  // invalid date-time.
  return QDateTime::fromString(text, iniDateFormat);
}

void datetime2ini(QNSettings* settings, const QString& key, const QDateTime& dt)
{
  // An invalid date-time is stored as empty text, which ini2datetime later answers with its def.
  // Milliseconds are not kept.
  if (settings)
    settings->setValue(key, dt.isValid() ? dt.toString(iniDateFormat) : QString());
}

static QString two(int n)
{
  return eda(sysfmt.locale->toString(n));
}

QString datetimetostr2(const QDateTime& dt)
{
  QString text;
  const QDate d = dt.date();
  if (d.isValid())
    text = two(d.day()) + QLatin1Char('.') + two(d.month()) + QLatin1Char('.') + two(d.year());
  const QTime t = dt.time();
  // Milliseconds are left out of the test as they are never shown: half a second past midnight
  // prints the date alone.
  if (t.isValid() && (t.hour() != 0 || t.minute() != 0 || t.second() != 0)) {
    if (!text.isEmpty())
      text += QLatin1Char(' ');
    text += two(t.hour()) + QLatin1Char(':') + two(t.minute()) + QLatin1Char(':') + two(t.second());
  }
  // Reached when there is neither a valid date nor a time to show; the zero date is printed
  // instead.
  if (text.isEmpty())
    text = QStringLiteral("30.12.1899");
  return text;
}

QString utcdelta(QDateTime dt)
{
  if (!dt.isValid())
    dt = QDateTime::currentDateTime();
  // The same clock reading is relabelled as UTC and compared with the true UTC moment, so the
  // difference is the offset. For 17:04 at three hours ahead, UTC is 14:04 and s is 10800, giving
  // 3 hours. Minutes of an offset are cut.
  const QDateTime clockAsUtc(dt.date(), dt.time(), Qt::UTC);
  const qint64 s = dt.toUTC().secsTo(clockAsUtc);
  const qint64 hours = (s < 0 ? -s : s) / 3600;
  return (s < 0 ? QStringLiteral("-") : QStringLiteral("+")) + eda(sysfmt.locale->toString(hours)) +
         QStringLiteral("00");
}

QString getmaildate()
{
  // One reading of the clock serves both parts, so the offset belongs to the printed time. The C
  // locale keeps day and month names English, as mail headers require.
  const QDateTime now = QDateTime::currentDateTime();
  return QLocale::c().toString(now, QStringLiteral("ddd, d MMM yyyy HH:mm:ss ")) + utcdelta(now);
}

void maxnmind(QStringList* texts, QDateTime* latest, QDateTime* earliest, int* latestIndex, int* earliestIndex,
              TFormatSettings* format)
{
  // Start values at the far ends let the first ordinary date replace both. If no text can be read,
  // the callers receive these two values and the indexes stay -1.
  QDateTime hi(QDate(1, 1, 1), QTime(0, 0));
  QDateTime lo(QDate(4000, 1, 1), QTime(0, 0));
  if (latestIndex)
    *latestIndex = -1;
  if (earliestIndex)
    *earliestIndex = -1;
  const TFormatSettings* f = format ? format : &sysfmt;
  const QString layout = f->ShortDateFormat + QLatin1Char(' ') + f->ShortTimeFormat;
  if (texts) {
    for (int i = 0; i < texts->size(); ++i) {
      const QString& s = texts->at(i);
      if (s.isEmpty())
        continue;
      const QDateTime v = f->locale->toDateTime(s, layout);
      if (!v.isValid())
        continue;
      // Strict comparison keeps the index of the first among equal date-times.
      if (v > hi) {
        hi = v;
        if (latestIndex)
          *latestIndex = i;
      }
      if (v < lo) {
        lo = v;
        if (earliestIndex)
          *earliestIndex = i;
      }
    }
  }
  if (latest)
    *latest = hi;
  if (earliest)
    *earliest = lo;
}

// Several codes share one type, so a round trip through qvtypetodftype may change the code: 2
// becomes Int and returns as 3. Unlisted codes become ByteArray, which returns as 15.
QVariant::Type dftypetoqvtype(unsigned char code)
{
  switch (code) {
  case 0:
    return QVariant::Invalid;
  case 1:
  case 16:
  case 23:
  case 24:
    return QVariant::String;
  case 2:
  case 3:
  case 14:
    return QVariant::Int;
  case 4:
    return QVariant::UInt;
  case 5:
    return QVariant::Bool;
  case 6:
    return QVariant::Double;
  case 9:
    return QVariant::Date;
  case 10:
    return QVariant::Time;
  case 11:
    return QVariant::DateTime;
  case 25:
    return QVariant::LongLong;
  default:
    return QVariant::ByteArray;
  }
}

unsigned char qvtypetodftype(QVariant::Type type)
{
  switch (type) {
  case QVariant::Invalid:
  case QVariant::UserType:
    return 0;
  case QVariant::Bool:
    return 5;
  // Signedness is lost here: UInt gives 3, which dftypetoqvtype reads as Int. The 64-bit pair
  // below behaves the same way.
  case QVariant::Int:
  case QVariant::UInt:
    return 3;
  case QVariant::LongLong:
  case QVariant::ULongLong:
    return 25;
  case QVariant::Double:
    return 6;
  case QVariant::Char:
  case QVariant::String:
    return 1;
  case QVariant::ByteArray:
    return 15;
  case QVariant::Date:
    return 9;
  case QVariant::Time:
    return 10;
  case QVariant::DateTime:
    return 11;
  default:
    return 13;
  }
}
