#include "timetext.h"

#include "support/epoch.h"
#include "support/formatsettings.h"
#include "support/numtext.h"
#include "support/strbuild.h"

#include <cmath>

// Beyond this the calendar arithmetic leaves the range of its integers;
// such times are about 31700 years away and have no text anyway.
static const double kFarTime = 1e12;

double partstoepoch(int year, int month, int day, int hour, int minute, int second, int millisecond)
{
  return htoe(year, month, day, hour, minute, second + millisecond / 1000.0);
}

void epochtoparts(double t, int* year, int* month, int* day, int* hour, int* minute, int* second,
                  int* millisecond)
{
  *year = *month = *day = *hour = *minute = *second = *millisecond = 0;
  if (!std::isfinite(t) || std::fabs(t) > kFarTime)
    return;
  // The fraction comes from t itself: shifted to year 1, as the calendar
  // arithmetic does, it would lose its last bits and a time set to the
  // millisecond would read back one millisecond less. Six decimals absorb
  // the binary error of t; the millisecond is then truncated.
  double whole = std::floor(t);
  const QString fraction = QString::number(t - whole, 'f', 6);
  if (fraction.startsWith(QLatin1Char('1'))) {  // "1.000000": the next second
    whole += 1.0;
    *millisecond = 0;
  } else {
    *millisecond = fraction.midRef(2, 3).toInt();
  }
  double seconds = 0.0;
  etoh(whole, *year, *month, *day, *hour, *minute, seconds);
  *second = static_cast<int>(seconds);
}

void SplitTime(double t, int* year, int* month, int* day, int* hour, int* minute, int* second,
               int* millisecond)
{
  int h, mi, s, ms;
  epochtoparts(t, year, month, day, &h, &mi, &s, &ms);
  if (hour)
    *hour = h;
  if (minute)
    *minute = mi;
  if (second)
    *second = s;
  if (millisecond)
    *millisecond = ms;
}

static bool timeInRange(int year, int hour, int minute, int second)
{
  return year >= 1 && year <= 9999 && hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 &&
         second >= 0 && second <= 59;
}

static bool dateInRange(int month, int day)
{
  return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

QString TimeToString(double t, int kind, int part)
{
  if (kind < 0 || kind > 4)
    return QString();
  int y, mo, d, h, mi, s, ms;
  epochtoparts(t, &y, &mo, &d, &h, &mi, &s, &ms);
  if (!timeInRange(y, h, mi, s))
    return QString();
  const QString time = QString::asprintf("%02d:%02d:%02d", h, mi, s);
  if (kind == 1) {
    const int doy = QDate(y, mo, d).dayOfYear();
    if (doy < 1 || doy > 366)
      return QString();
    const QString date = QString::asprintf("%04d.%03d", y, doy);
    return part == 0 ? date + QLatin1Char('-') + time : part == 1 ? date : time;
  }
  if (!dateInRange(mo, d))
    return QString();
  QString date;
  switch (kind) {
  case 0:
    date = QString::asprintf("%02d.%02d.%04d", mo, d, y);
    break;
  case 4:
    date = QString::asprintf("%04d-%02d-%02d", y, mo, d);
    break;
  default:  // 2 and 3
    date = QString::asprintf("%02d.%02d.%04d", d, mo, y);
    break;
  }
  if (part == 1)
    return date;
  if (part != 0)
    return time;
  return kind == 2 ? time + QLatin1Char(' ') + date : date + QLatin1Char(' ') + time;
}

QString TimeToStringAm(double t)
{
  int y, mo, d, h, mi, s, ms;
  epochtoparts(t, &y, &mo, &d, &h, &mi, &s, &ms);
  if (!timeInRange(y, h, mi, s) || !dateInRange(mo, d))
    return QString();
  return QString::asprintf("%04d%02d%02d%02d%02d%02d", y, mo, d, h, mi, s);
}

QDateTime TimeToQtime(double t)
{
  return dbtodt(t);
}

double StringToTime(const QString& text)
{
  if (text.isEmpty())
    return 0.0;
  // Date and time are read apart and joined as UTC: read as local time
  // first, a server time that falls into the local clock's daylight-saving
  // gap would not exist and be lost.
  static const struct {
    const char* date;
    char sep;
    const char* time;
  } forms[] = {
      {"yyyy-MM-dd", ' ', "HH:mm:ss"},
      {"yyyy/MM/dd", ' ', "HH:mm:ss.zzz"},
      {"yyyy-MM-dd", 'T', "HH:mm:ss.zzz"},
  };
  for (const auto& f : forms) {
    const int p = text.indexOf(QLatin1Char(f.sep));
    if (p < 0)
      continue;
    const QDate date = QDate::fromString(text.left(p), QLatin1String(f.date));
    const QTime time = QTime::fromString(text.mid(p + 1), QLatin1String(f.time));
    if (!date.isValid() || !time.isValid())
      continue;
    const qint64 ms = QDateTime(date, time, Qt::UTC).toMSecsSinceEpoch();
    return static_cast<double>(ms / 1000);
  }
  return 0.0;
}

QByteArray getSeedTime(double t)
{
  if (!std::isfinite(t))
    return QByteArray();
  const QDateTime d = TimeToQtime(t);
  // The fields, not the local-time value: those of a time in the local
  // daylight-saving gap are kept although such a date-time is not valid.
  const QDate date = d.date();
  const QTime time = d.time();
  if (!date.isValid() || !time.isValid())
    return QByteArray();
  return QString::asprintf("%d,%d,%d,%d,%d,%d", date.year(), date.month(), date.day(), time.hour(),
                           time.minute(), time.second())
      .toLatin1();
}

QByteArray wfddbl(double x, int width, int decimals)
{
  // Rounding works on the digits as one 64-bit integer; a value with more
  // digits than that (not a sensible wfdisc value, but one may come from a
  // server) is written unrounded, cut to its decimals below all the same.
  double r = roundto2(x, -decimals);
  if (std::isnan(r) && !std::isnan(x))
    r = x;
  // Printed with its own number of decimals: eight would show the binary
  // value's tail (1330837567.123 is 1330837567.12299990...), and the cut
  // below would keep a last digit one too low.
  QByteArray text = sysfmt.toString(r, short(decimals)).toLatin1();
  text.replace(',', '.');
  const int p = text.indexOf('.');
  if (p >= 0)
    text.truncate(p + 1 + decimals);
  if (text.size() > width)
    return text.left(width);
  return extends(text, ' ', width, true);
}
