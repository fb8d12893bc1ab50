// Day-first date and time texts, read and written in a zone with daylight
// saving time.
#include "support/datetext.h"
#include "../common/qt_print.h"

#include "support/formatsettings.h"

#include <gtest/gtest.h>

#include <ostream>

#include <stdlib.h>
#include <time.h>

namespace {

// Before QApplication and every test: Berlin, with its clock change on
// 2021-03-28 from 02:00 to 03:00.
struct BerlinTime {
    BerlinTime()
    {
        // The last argument replaces a TZ that is already set, and tzset makes the C library take
        // up the new value.
        setenv("TZ", "Europe/Berlin", 1);
        tzset();
    }
} berlin;

// A date that none of the texts below contains, so getting it back can only mean that the default
// was used.
const QDateTime kDef(QDate(1999, 9, 9), QTime(9, 9, 9), Qt::UTC);

}  // namespace

TEST(DateText, StrictReaderFallsBackToTheDefault)
{
    // A date alone means midnight and needs no leading zeros, but a clock part needs all three
    // fields, so 12:30 is refused. Nothing is clamped here: 30.2. and hour 25 count as errors.
    // 28.03.2021 02:30 depends on the flag, as that half hour does not exist on the local clock.
    struct Case {
        const char* text;
        bool utc;
        QDateTime want;  // invalid: the default comes back
    } cases[] = {
        {"31.12.2020", false, QDateTime(QDate(2020, 12, 31), QTime(0, 0), Qt::LocalTime)},
        {"31.12.2020 23:59:59", false, QDateTime(QDate(2020, 12, 31), QTime(23, 59, 59), Qt::LocalTime)},
        {"31.12.2020 23:59:59", true, QDateTime(QDate(2020, 12, 31), QTime(23, 59, 59), Qt::UTC)},
        {"1.7.2021", true, QDateTime(QDate(2021, 7, 1), QTime(0, 0), Qt::UTC)},
        // Skipped by the local clock, but a plain UTC time.
        {"28.03.2021 02:30:00", true, QDateTime(QDate(2021, 3, 28), QTime(2, 30), Qt::UTC)},
        {"28.03.2021 02:30:00", false, QDateTime()},
        {"31.12.2020 25:00:00", false, QDateTime()},
        {"31.12.2020 12:30", false, QDateTime()},
        {"31-12-2020", false, QDateTime()},
        {"", false, QDateTime()},
        {"30.2.2021", false, QDateTime()},
        {"x.12.2020", false, QDateTime()},
        {"31.12", false, QDateTime()},
        {"31.12.20x0 1:2:3", false, QDateTime()},
        {"12:3x:00", false, QDateTime()},
    };
    for (const Case& c : cases) {
        bool error = false;
        const QDateTime got = strtodatetime2(QString::fromLatin1(c.text), &error, kDef, c.utc);
        // An invalid expectation stands for a refused text: the default has to come back and the
        // flag has to be set, and the field checks further down do not apply.
        if (!c.want.isValid()) {
            EXPECT_EQ(got, kDef) << c.text;
            EXPECT_TRUE(error) << c.text;
            continue;
        }
        EXPECT_FALSE(error) << c.text;
        // Comparing two QDateTime values only compares the instants, so the spec, the date and the
        // clock time are checked one by one.
        EXPECT_EQ(got.timeSpec(), c.want.timeSpec()) << c.text;
        EXPECT_EQ(got.date(), c.want.date()) << c.text;
        EXPECT_EQ(got.time(), c.want.time()) << c.text;
        EXPECT_EQ(got.toMSecsSinceEpoch(), c.want.toMSecsSinceEpoch()) << c.text;
    }

    // A time alone carries no date.
    bool error = true;
    // The flag goes in as true, so a successful read has to clear it and not merely leave it
    // alone.
    const QDateTime t = strtodatetime2(QStringLiteral("12:30:00"), &error, kDef, false);
    EXPECT_FALSE(error);
    // With its date part invalid the whole QDateTime is invalid too, so a caller can use only
    // time() from such a result.
    EXPECT_FALSE(t.date().isValid());
    EXPECT_EQ(t.time(), QTime(12, 30, 0));
    // CET: the local reading lies an hour before the UTC one.
    EXPECT_EQ(strtodatetime2(QStringLiteral("31.12.2020 23:59:59"), nullptr, kDef, false).toMSecsSinceEpoch(),
              1609455599000LL);
}

TEST(DateText, LenientReaderCompletesAndClamps)
{
    // Missing date fields are completed from the current date, so the expected texts are built
    // from the same clock.
    const QString today = QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"));
    const QString thisYear = QString::number(QDate::currentDate().year());
    // An empty expectation means the text is refused. Fields that are too large are pulled back to
    // their limit: in 5.13.20 25:61:61 the month becomes 12, the hour 23, and minute and second
    // 59. The day follows the month's length, so 31.2.2021 gives the 28th. Two-digit years up to
    // 49 belong to 2000 and those from 50 to 1900. A minus sign is refused rather than clamped.
    struct Case {
        const char* text;
        QString want;
    } cases[] = {
        {"5.13.20 25:61:61", QStringLiteral("05.12.2020 23:59:59")},
        {"31.2.2021 1:2:3", QStringLiteral("28.02.2021 01:02:03")},
        {"29.2.2024 0:0:0", QStringLiteral("29.02.2024 00:00:00")},
        {" 31 . 4 .99  7 : 8 : 9 ", QStringLiteral("30.04.1999 07:08:09")},
        {"0.0.49 0:0:0", QStringLiteral("01.01.2049 00:00:00")},
        {"1.1.50 0:0:0", QStringLiteral("01.01.1950 00:00:00")},
        {".. ::", today + QStringLiteral(" 00:00:00")},
        {"3.. 1:2:3", QStringLiteral("03.") + QDate::currentDate().toString(QStringLiteral("MM.yyyy")) +
                          QStringLiteral(" 01:02:03")},
        {"3.4. 1:2:3", QStringLiteral("03.04.") + thisYear + QStringLiteral(" 01:02:03")},
        // The clock fields as typed, also in the hour the local clock skips.
        {"28.3.2021 2:30:00", QStringLiteral("28.03.2021 02:30:00")},
        {"1.1. 2020 1:2:3", QStringLiteral("01.01.") + thisYear + QStringLiteral(" 00:02:03")},  // cut at the first blank
        {".4. 1:2:3", QString()},    // a day that no default fills in
        {"1..2020 1:2:3", QString()},  // a month with a year given
        {"1.1.2020 -1:0:0", QString()},
        {"1.1.2020 12:00", QString()},
        {"1.1.2020", QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(correctdate(QString::fromLatin1(c.text), true), c.want) << c.text;
}

TEST(DateText, DayCountAndFieldTexts)
{
    // The argument is a Julian day number. The two numbers lie 44197 days apart, as do the two
    // dates.
    EXPECT_EQ(getdatem2(2459216, stdfmt), QStringLiteral("01.01.2021"));
    EXPECT_EQ(getdatem2(2415019, stdfmt), QStringLiteral("30.12.1899"));

    // The fraction is cut to tenths, not rounded: 890 ms gives .8 and 999 ms gives .9. With 50 ms
    // no tenth is left, and the flag decides whether the bare dot stays. Years are padded to four
    // digits but never shortened, so 12345 keeps its five.
    struct Case {
        int year, msec;
        bool dot;
        const char *yearText, *withFraction;
    } cases[] = {
        {2021, 890, false, "2021", "07.8"},
        {2021, 50, false, "2021", "07"},
        {2021, 50, true, "2021", "07."},
        {7, 0, false, "0007", "07"},
        {12345, 999, true, "12345", "07.9"},
    };
    for (const Case& c : cases) {
        QString y, mo, d, h, mi, s, sf;
        getextstrdate(c.year, 3, 4, 5, 6, 7, c.msec, y, mo, d, h, mi, s, sf, c.dot);
        EXPECT_EQ(y, QString::fromLatin1(c.yearText)) << c.year;
        // The five middle fields come out with two digits in every row, whatever the year and the
        // flag are.
        EXPECT_EQ(QStringList({mo, d, h, mi, s}).join(QLatin1Char(' ')), QStringLiteral("03 04 05 06 07"));
        EXPECT_EQ(sf, QString::fromLatin1(c.withFraction)) << c.year << " " << c.msec << " " << c.dot;
    }
}
