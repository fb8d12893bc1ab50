/*
 * Formats the distance between two times as clock-like text. Each entry point first decides the
 * direction and takes the difference as a non-negative number of seconds, so the sign is only a
 * prefix and the divisions never see a negative value. clockFields splits anything below a day;
 * longer spans are split into days and a full hh, mm, ss.
 */
#include "support/extras/timediff.h"

#include "support/formatsettings.h"
#include "support/numtext.h"
#include "support/strbuild.h"

#include <QStringList>

#include <cmath>

static QString two(qint64 n)
{
  return eda(sysfmt.locale->toString(n));
}

// The magnitude of a difference as whole seconds, kept inside 64 bits.
static qint64 wholeSeconds(double d)
{
  // Written as a negation so that NaN, which fails every comparison, also gives 0.
  if (!(d >= 0))
    return 0;
  // The cap lies just below 2^63, about 9.223e18; casting a larger double to qint64 would be
  // undefined.
  return d >= 9.2e18 ? qint64(9200000000000000000LL) : qint64(d);
}

// The clock fields of n seconds below a day: [mm, ss] or [hh, mm, ss],
// "00" standing for the minutes below a minute.
static QStringList clockFields(qint64 n)
{
  if (n < 60)
    return QStringList{QStringLiteral("00"), two(n)};
  if (n < 3600)
    return QStringList{two(n / 60), two(n % 60)};
  return QStringList{two(n / 3600), two(n % 3600 / 60), two(n % 60)};
}

QString t2minust1(double t1, double t2, bool withSign, bool withSeparators, int precision)
{
  // Equal times count as forward and get "+".
  const bool forward = !(t1 > t2);
  const qint64 n = wholeSeconds(forward ? t2 - t1 : t1 - t2);
  const QString sign = !withSign ? QString() : forward ? QStringLiteral("+") : QStringLiteral("-");
  if (precision == 2 && n < 3600)
    return QStringLiteral("00");
  QString days;
  QStringList fields;
  // 90061 seconds are 1 day and 3661 seconds, so the fields are 01, 01, 01.
  if (n >= 86400) {
    days = sysfmt.locale->toString(n / 86400) + QLatin1Char('d');
    if (withSeparators)
      days += QLatin1Char(' ');
    const qint64 rest = n % 86400;
    fields = QStringList{two(rest / 3600), two(rest % 3600 / 60), two(rest % 60)};
  } else {
    fields = clockFields(n);
  }
  // Fields are dropped from the end: 7325 seconds, 02:02:05, become 02:02 with precision 1 and 02
  // with precision 2. For the latter the early return above guarantees three fields.
  if (precision == 1)
    fields.removeLast();
  else if (precision == 2)
    fields = fields.mid(0, fields.size() - 2);
  return sign + days + fields.join(withSeparators ? QStringLiteral(":") : QString());
}

static QString diffText(qint64 n, const QString& sign)
{
  if (n < 86400)
    return sign + clockFields(n).join(QLatin1Char(':'));
  const qint64 rest = n % 86400;
  return sign + two(n / 86400) + QStringLiteral("д ") + two(rest / 3600) + QLatin1Char(':') +
         two(rest % 3600 / 60) + QLatin1Char(':') + two(rest % 60);
}

QString dt2minusdt1(double t1, double t2, int withSign)
{
  const bool forward = !(t1 > t2);
  const double d = forward ? t2 - t1 : t1 - t2;
  // round264 rounds as round2 does, and keeps differences beyond 68 years.
  const qint64 n = std::isfinite(d) && d < 9.2e18 ? round264(d) : 0;
  const QString sign = withSign == 0 ? QString() : forward ? QStringLiteral("+") : QStringLiteral("-");
  return diffText(n, sign);
}

QString dt2minusdt1(const QDateTime& t1, const QDateTime& t2, int withSign)
{
  const bool back = t2 < t1;
  // The earlier time is always the one asked, which keeps n from being negative.
  const qint64 n = back ? t2.secsTo(t1) : t1.secsTo(t2);
  const QString sign = withSign == 0 ? QString() : back ? QStringLiteral("-") : QStringLiteral("+");
  return diffText(n, sign);
}
