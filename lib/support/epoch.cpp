/*
 * Converts between epoch seconds and calendar fields by integer day arithmetic, without a time
 * zone. etoh and htoe are the two directions, and the QDateTime functions and etohr are built on
 * them. etoh counts days from year 1 and leaves the month to dom, while htoe uses a closed day
 * formula with the ndays table. The two origins are separate constants and must keep describing
 * the same day.
 */
#include "support/epoch.h"

#include "support/numtext.h"

#include <QDate>
#include <QTime>

#include <cmath>

const int ndays[13] = {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
const int mdays_eh[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Seconds from 0001-01-01 00:00:00 to 1970-01-01 00:00:00 (719162 days).
static const double kEpochFromYear1 = 62135596800.0;
// Day number of 1970-01-01 in 365*Y + Y/4 - Y/100 + Y/400 + day of year.
static const long long kEpochDayNumber = 719528;
// Beyond this many seconds after year 1 the year no longer fits an int.
static const double kMaxSecondsFromYear1 = 6.0e16;

static bool isLeap(long long y)
{
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// A month outside 1..12 moves into the neighbouring years, so that the
// tables are never read outside their bounds.
static void foldMonth(long long& year, int& month)
{
  // Counting months from 0 lets division yield the years to carry. Month 14 becomes February of
  // the next year; month 0 gives -1, which is lifted to 11 with one year taken back, so December
  // of the year before.
  long long m0 = (long long)month - 1;
  long long carry = m0 / 12;
  m0 %= 12;
  if (m0 < 0) {
    m0 += 12;
    --carry;
  }
  year += carry;
  month = int(m0) + 1;
}

double frac(double x)
{
  return x - std::trunc(x);
}

bool dom(int dayOfYear, int year, int& month, int& day)
{
  const bool leap = isLeap(year);
  if (dayOfYear < 1 || dayOfYear > (leap ? 366 : 365)) {
    month = day = 0;
    return false;
  }
  // Month lengths are taken off until the rest fits: day 60 is February 29 in a leap year and
  // March 1 in a common one.
  int n = dayOfYear;
  for (int m = 1; m <= 12; ++m) {
    const int len = (m == 2 && leap) ? 29 : mdays_eh[m];
    if (n <= len) {
      month = m;
      day = n;
      return true;
    }
    n -= len;
  }
  month = day = 0;
  return false;
}

bool etoh(double t, int& year, int& month, int& day, int& hour, int& minute, double& seconds)
{
  const double s = t + kEpochFromYear1;
  // Written as a negated range so that NaN fails too. From here on s is not negative, so the
  // divisions below round down as the calendar needs.
  if (!(s >= 0 && s < kMaxSecondsFromYear1)) {
    year = month = day = hour = minute = 0;
    seconds = 0;
    return false;
  }
  const double f = frac(s);
  const long long n = (long long)s;
  const long long days = n / 86400;
  const long long r = n % 86400;
  hour = int(r / 3600);
  minute = int((r - hour * 3600LL) / 60);
  seconds = double((r - hour * 3600LL) % 60) + f;

  const long long q400 = days / 146097;
  const long long d400 = days % 146097;
  long long centuries, d100;
  // A 400-year cycle has one day more than four times 36524, so its last day would fall into a
  // fifth century. It is kept in the fourth, with d100 = 36524, and leads to December 31 of year
  // 400 of the cycle.
  if (d400 == 146096) {
    centuries = 3;
    d100 = d400 - 109572;
  } else {
    centuries = d400 / 36524;
    d100 = d400 - centuries * 36524;
  }
  const long long q4 = d100 / 1461;
  const long long d4 = d100 % 1461;
  long long y = d4 / 365;
  long long d1;
  // The same happens on the last day of a four-year group: 1460 / 365 is 4, but the day is the
  // 366th of the group's fourth year.
  if (y == 4) {
    y = 3;
    d1 = d4 - 1095;
  } else {
    d1 = d4 - y * 365;
  }
  year = int(q400 * 400 + centuries * 100 + q4 * 4 + y + 1);
  return dom(int(d1 + 1), year, month, day);
}

double htoe(int year, int month, int day, int hour, int minute, double seconds)
{
  long long y = year;
  foldMonth(y, month);
  long long d = 365 * y + y / 4 - y / 100 + y / 400 + ndays[month] + day;
  // The formula already counts the leap day of y itself, which January and February have not
  // reached. For 2000-01-01 it gives 730486, less 1, and minus 719528 that is day 10957.
  if (isLeap(y) && month <= 2)
    --d;
  d -= kEpochDayNumber;
  const long long i = d * 86400 + hour * 3600LL + minute * 60LL;
  return seconds + double(i);
}

QDateTime dbtodt(double t)
{
  if (!(t >= -999999999.0))
    return QDateTime();
  const double r = roundto2(t, -3);
  if (!(std::fabs(r) < kMaxSecondsFromYear1))
    return QDateTime();
  // The nearest millisecond of the rounded value: the seconds that etoh
  // returns carry only about 7.6 microseconds, so their first three decimals
  // can read one millisecond low.
  long long ms = std::llround(r * 1000.0);
  long long whole = ms / 1000;
  int msec = int(ms % 1000);
  // Times before 1970 borrow a second to keep the milliseconds positive: -0.25 becomes -1 second
  // and 750 ms, which is 23:59:59.750.
  if (msec < 0) {
    msec += 1000;
    --whole;
  }
  int year, month, day, hour, minute;
  double seconds;
  if (!etoh(double(whole), year, month, day, hour, minute, seconds))
    return QDateTime();
  return QDateTime(QDate(year, month, day), QTime(hour, minute, int(seconds), msec), Qt::UTC);
}

double dttodb(const QDateTime& dt)
{
  // This value lies below the lower limit in dbtodt, so an invalid date-time comes back as
  // invalid.
  if (!dt.isValid())
    return -1000000000.0;
  const QDate d = dt.date();
  const QTime tm = dt.time();
  return htoe(d.year(), d.month(), d.day(), tm.hour(), tm.minute(), tm.second() + tm.msec() / 1000.0);
}

int jdate(int year, int month, int day)
{
  long long y = year;
  foldMonth(y, month);
  // 2024-03-01 gives 2024000 + 59 + 1, and one more for the leap day: 2024061.
  long long v = y * 1000 + ndays[month] + day;
  if (isLeap(y) && month > 2)
    ++v;
  return int(v);
}

void etohr(double t, int& year, int& month, int& day, int& hour, int& minute, int& second,
           int& subsecond, int kind, double* seconds)
{
  double s = 0;
  etoh(t, year, month, day, hour, minute, s);
  second = int(std::trunc(s));
  const int scale = kind == 1 ? 10 : kind == 2 ? 100 : 1000;
  subsecond = round2(frac(s) * scale);
  // Rounding can fill the fraction up: with kind 1, 59.96 seconds give 10 tenths. The carry then
  // runs as far as needed, so the last such moment of a year becomes January 1, 00:00:00.0.
  if (subsecond >= scale) {
    ++second;
    subsecond = 0;
    if (second > 59) {
      second = 0;
      ++minute;
      if (minute > 59) {
        minute = 0;
        ++hour;
        if (hour > 23) {
          hour = 0;
          ++day;
          if (day > QDate(year, month, 1).daysInMonth()) {
            day = 1;
            ++month;
            if (month > 12) {
              month = 1;
              ++year;
            }
          }
        }
      }
    }
  }
  // Built from the carried fields, so it agrees with second and subsecond and not with the
  // unrounded time.
  if (seconds)
    *seconds = second + double(subsecond) / scale;
}
