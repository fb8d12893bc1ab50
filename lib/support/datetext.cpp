/*
 * Reads day-first date and time texts in two ways and writes dates and their fields as text.
 * strtodatetime2 accepts or rejects a text as a whole and hands back the caller's default on
 * failure, while correctdate repairs what it can and returns text again. Both find the separators
 * first and then convert the pieces between them. The field texts are formatted through sysfmt's
 * locale, which must be set before getextstrdate is called.
 */
#include "support/datetext.h"

#include "support/formatsettings.h"
#include "support/numtext.h"
#include "support/strbuild.h"

static bool readDecimal(const QString& text, int& v)
{
    bool ok = false;
    v = text.toInt(&ok, 10);
    return ok;
}

// Hours, minutes and seconds of "h:m:s"; false when a ':' is missing or a
// part is not a number.
static bool readTime(const QString& text, QTime& time)
{
    const int c1 = text.indexOf(QLatin1Char(':'));
    if (c1 < 0)
        return false;
    const int c2 = text.indexOf(QLatin1Char(':'), c1 + 1);
    if (c2 < 0)
        return false;
    int h, m, s;
    if (!readDecimal(text.left(c1), h) || !readDecimal(text.mid(c1 + 1, c2 - c1 - 1), m) ||
        !readDecimal(text.mid(c2 + 1), s))
        return false;
    // Numbers outside the clock's range still return true here, with an invalid QTime, so callers
    // test isValid() themselves.
    time = QTime(h, m, s, 0);
    return true;
}

QDateTime strtodatetime2(QString text, bool* error, QDateTime def, bool utc)
{
    // Raised first, so that each early return reports failure without further code; it is cleared
    // only just before a successful return.
    if (error != nullptr)
        *error = true;
    if (text.isEmpty())
        return def;
    const Qt::TimeSpec spec = utc ? Qt::UTC : Qt::LocalTime;

    const int d1 = text.indexOf(QLatin1Char('.'));
    if (d1 < 0) {
        QTime time;
        if (!readTime(text, time) || !time.isValid())
            return def;
        // A time alone has no date, so isValid() is false on this result although *error is false.
        // Callers have to go by *error and take the time part.
        QDateTime result(QDate(), time, spec);
        if (error != nullptr)
            *error = false;
        return result;
    }
    const int d2 = text.indexOf(QLatin1Char('.'), d1 + 1);
    if (d2 < 0)
        return def;
    int day, month, year;
    if (!readDecimal(text.left(d1), day) || !readDecimal(text.mid(d1 + 1, d2 - d1 - 1), month))
        return def;

    // Without a blank the whole rest is the year and the time stays midnight. In "05.03.2024
    // 7:08:09" the dots are at 2 and 5 and the blank at 10, so the year is the four characters
    // between.
    const int blank = text.indexOf(QLatin1Char(' '), d2 + 1);
    QTime time(0, 0, 0, 0);
    if (blank < 0) {
        if (!readDecimal(text.mid(d2 + 1), year))
            return def;
    } else {
        if (!readDecimal(text.mid(d2 + 1, blank - d2 - 1), year) || !readTime(text.mid(blank + 1), time))
            return def;
    }
    // Built in its own time spec: a UTC result keeps the clock fields even
    // where local time skips them.
    const QDateTime result(QDate(year, month, day), time, spec);
    // The time needs its own test because QDateTime turns an invalid time on a valid date into
    // midnight, and 25:00:00 would otherwise pass as 00:00:00.
    if (!time.isValid() || !result.isValid())
        return def;
    if (error != nullptr)
        *error = false;
    return result;
}

QString correctdate(const QString& text, bool local)
{
    // Each search starts behind the separator before it and hands on -1 when that one was missing,
    // so testing c2 alone proves that all five are there in order.
    const int d1 = text.indexOf(QLatin1Char('.'));
    const int d2 = d1 < 0 ? -1 : text.indexOf(QLatin1Char('.'), d1 + 1);
    const int sp = d2 < 0 ? -1 : text.indexOf(QLatin1Char(' '), d2 + 1);
    const int c1 = sp < 0 ? -1 : text.indexOf(QLatin1Char(':'), sp + 1);
    const int c2 = c1 < 0 ? -1 : text.indexOf(QLatin1Char(':'), c1 + 1);
    if (c2 < 0)
        return QString();

    int day, month, year, hour, minute, second;
    const bool hasDay = trystrtoint(text.left(d1).trimmed(), day);
    bool hasMonth = trystrtoint(text.mid(d1 + 1, d2 - d1 - 1).trimmed(), month);
    const bool hasYear = trystrtoint(text.mid(d2 + 1, sp - d2 - 1).trimmed(), year);
    const bool hasHour = trystrtoint(text.mid(sp + 1, c1 - sp - 1).trimmed(), hour);
    const bool hasMinute = trystrtoint(text.mid(c1 + 1, c2 - c1 - 1).trimmed(), minute);
    const bool hasSecond = trystrtoint(text.mid(c2 + 1).trimmed(), second);

    bool dayKnown = hasDay;
    // Gaps are filled from the year downwards: the month comes from today only if the year is
    // missing too, and the day only if both are. So "15.. 10::" becomes the 15th of the current
    // month at 10:00:00, whereas a missing day beside a given month gives the empty text.
    if (!hasYear) {
        const QDate today = local ? QDate::currentDate() : QDateTime::currentDateTimeUtc().date();
        year = today.year();
        if (!hasMonth) {
            month = today.month();
            hasMonth = true;
            if (!hasDay) {
                day = today.day();
                dayKnown = true;
            }
        }
    }
    if (!dayKnown || !hasMonth)
        return QString();

    if (!hasHour)
        hour = 0;
    else if (hour > 23)
        hour = 23;
    if (!hasMinute)
        minute = 0;
    else if (minute > 59)
        minute = 59;
    if (!hasSecond)
        second = 0;
    else if (second > 59)
        second = 59;
    month = qBound(1, month, 12);
    // Two-digit years pivot at 50: 49 becomes 2049 and 50 becomes 1950.
    if (year <= 99)
        year += year <= 49 ? 2000 : 1900;
    if (day < 1)
        day = 1;
    // The day is limited last, since the length of the month depends on the final year and month:
    // 31.02.24 becomes 29.02.2024, and 31.02.23 becomes 28.02.2023.
    const int last = QDate(year, month, 1).daysInMonth();
    if (day > last)
        day = last;

    // The text holds the clock fields as given: they are put together in
    // UTC, so a local hour skipped by a clock change still comes back.
    const QDate date(year, month, day);
    const QTime time(hour, minute, second, 0);
    if (!date.isValid() || !time.isValid())
        return QString();
    return QDateTime(date, time, Qt::UTC).toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
}

QString getdatem2(int days, TFormatSettings& fmt)
{
    const QDate date = QDate::fromJulianDay(days);
    if (fmt.locale == nullptr)
        return date.toString(fmt.ShortDateFormat);
    return fmt.locale->toString(date, fmt.ShortDateFormat);
}

void getextstrdate(int year, int month, int day, int hour, int minute, int second, int msec, QString& yearText,
                   QString& monthText, QString& dayText, QString& hourText, QString& minuteText,
                   QString& secondText, QString& secondsWithFraction, bool dot)
{
    const QLocale& loc = *sysfmt.locale;
    yearText = extends(loc.toString(year), QLatin1Char('0'), 4, true);
    monthText = eda(loc.toString(month));
    dayText = eda(loc.toString(day));
    hourText = eda(loc.toString(hour));
    minuteText = eda(loc.toString(minute));
    secondText = eda(loc.toString(second));
    // Tenths are cut, not rounded: 7 seconds and 250 ms give "07.2", while 99 ms counts as no
    // fraction.
    const int tenths = msec / 100;
    if (tenths > 0)
        secondsWithFraction = secondText + QLatin1Char('.') + loc.toString(tenths);
    else
        secondsWithFraction = dot ? secondText + QLatin1Char('.') : secondText;
}
