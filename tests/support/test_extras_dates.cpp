/*
 * Checks conversions between Qt dates and day counts, texts, SQLite values, settings entries, mail
 * dates, time differences and field type codes. Tests that depend on the zone first create an
 * InZone, which changes TZ for the whole process, and then build their expected values with
 * local(); in the other order a value could be reckoned in the machine's own zone. The ExtrasDates
 * suite runs each body for UTC and for Moscow. As TZ is shared by the process, bodies that use
 * InZone must not run on parallel threads.
 */
#include "support/extras/dates.h"
#include "support/extras/timediff.h"

#include "support/formatsettings.h"
#include "support/qnsettings.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTemporaryDir>

#include <ctime>

// Runs a test body in the time zone named by TZ, restoring the old one.
class InZone {
public:
  // The old value and the flag are taken in the initialiser list, before the body overwrites TZ.
  // tzset() makes the C library read the variable again; without it local time could go on
  // following the earlier zone.
  explicit InZone(const char* zone) : old(qgetenv("TZ")), had(qEnvironmentVariableIsSet("TZ"))
  {
    qputenv("TZ", zone);
    tzset();
  }
  // An unset TZ differs from an empty one, so the flag picks between writing the old value back
  // and removing the variable.
  ~InZone()
  {
    if (had)
      qputenv("TZ", old);
    else
      qunsetenv("TZ");
    tzset();
  }

private:
  QByteArray old;
  bool had;
};

static QDateTime local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
  return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::LocalTime);
}

class ExtrasDates : public ::testing::TestWithParam<const char*> {
};

INSTANTIATE_TEST_SUITE_P(Zones, ExtrasDates, ::testing::Values("UTC", "Europe/Moscow"));

// Day 0 is 30.12.1899. The whole part counts days and the fraction is the clock, added away from
// zero on both sides: 29.12.1899 06:00 is day -1 plus a quarter, so it reads -1.25 and not -0.75.
TEST_P(ExtrasDates, DayCountsBothWays)
{
  InZone zone(GetParam());
  struct Case {
    QDateTime dt;
    double days;
  } cases[] = {
      {local(1899, 12, 30), 0.0},
      {local(1899, 12, 31, 12), 1.5},
      {local(1899, 12, 29, 6), -1.25},
      {local(1899, 12, 30, 18), 0.75},
      {local(2024, 3, 5, 7, 8, 9), 45356.0 + (7 * 3600 + 8 * 60 + 9) / 86400.0},
      {local(1800, 1, 1, 23, 59, 59, 999), -36522.0 - 86399999 / 86400000.0},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(qdatetoddate(c.dt), c.days) << c.dt.toString().toStdString();
    EXPECT_EQ(ddatetoqdate(c.days), c.dt) << c.days;
    EXPECT_EQ(ddatetoqdate(c.days).timeSpec(), Qt::LocalTime);
  }
  // Every millisecond of a day comes back as it went in, also where the
  // double cannot hold the fraction exactly.
  for (const QDate& day : {QDate(2024, 3, 5), QDate(1850, 7, 1), QDate(2999, 12, 31)}) {
    // The step of 997 shares no factor with 1000, so the loop meets each millisecond remainder
    // from 0 to 999 with about 86,660 values per day instead of 86.4 million.
    for (int ms = 0; ms < 86400000; ms += 997) {
      const QDateTime dt(day, QTime(0, 0).addMSecs(ms), Qt::LocalTime);
      ASSERT_EQ(ddatetoqdate(qdatetoddate(dt)), dt) << dt.toString(Qt::ISODateWithMs).toStdString();
    }
  }
  // Day 0 takes either sign for the same clock, so -0.25 would be written back as 0.25.
  EXPECT_EQ(ddatetoqdate(-0.25), local(1899, 12, 30, 6));
  EXPECT_EQ(ddatetoqdate(0.25), local(1899, 12, 30, 6));
  EXPECT_EQ(ddatetoqdate(0.9 / 86400000.0), local(1899, 12, 30));  // cut, not rounded
  EXPECT_EQ(ddatetoqdate(1.0 + 1999.9 / 86400000.0), local(1899, 12, 31, 0, 0, 1, 999));
}

// A day count's fraction is the clock of that day, also on the day summer
// time begins: 12:00 stays 12:00 although only 11 hours have passed.
TEST(ExtrasDatesSummerTime, FractionIsTheClockOfThatDay)
{
  InZone zone("Europe/Berlin");
  // 45382 is 31.03.2024 and the half is 12:00. Counting the time passed since midnight would give
  // 11/24, about 0.458.
  const QDateTime noon = local(2024, 3, 31, 12);
  const double days = qdatetoddate(noon);
  EXPECT_DOUBLE_EQ(days, 45382.5);
  EXPECT_EQ(ddatetoqdate(days).time(), QTime(12, 0));
  EXPECT_EQ(ddatetoqdate(45590.75).time(), QTime(18, 0));  // 27 October, back to winter time
}

// The builders treat failure differently: tryencodedate() and tryencodetime() set their target to
// null, while tryencodedatetime() leaves it as it was, whether the date or the clock is at fault.
// The targets start with valid values so that both effects show.
TEST_P(ExtrasDates, BuildersAndSplitters)
{
  InZone zone(GetParam());
  QDate d(2000, 1, 1);
  EXPECT_FALSE(tryencodedate(2023, 2, 29, d));
  EXPECT_TRUE(d.isNull());
  EXPECT_TRUE(tryencodedate(2024, 2, 29, d));
  EXPECT_EQ(d, QDate(2024, 2, 29));
  QTime t(1, 1);
  EXPECT_FALSE(tryencodetime(24, 0, 0, 0, t));
  EXPECT_TRUE(t.isNull());
  EXPECT_TRUE(tryencodetime(23, 59, 59, 999, t));

  const QDateTime before = local(2001, 2, 3);
  QDateTime out = before;
  EXPECT_FALSE(tryencodedatetime(2024, 3, 5, 24, 0, 0, 0, out));
  EXPECT_EQ(out, before);
  EXPECT_FALSE(tryencodedatetime(2024, 2, 30, 1, 0, 0, 0, out));
  EXPECT_EQ(out, before);
  EXPECT_TRUE(tryencodedatetime(2024, 3, 5, 7, 8, 9, 250, out));
  EXPECT_EQ(out, local(2024, 3, 5, 7, 8, 9, 250));
  EXPECT_EQ(out.timeSpec(), Qt::LocalTime);

  int y = -1, mo = -1, dd = -1, h = -1, mi = -1, s = -1, ms = -1;
  EXPECT_FALSE(decodedatetime(QDateTime(), y, mo, dd, h, mi, s, ms));
  EXPECT_EQ(y, -1);
  EXPECT_TRUE(decodedatetime(out, y, mo, dd, h, mi, s, ms));
  EXPECT_EQ(QVector<int>({y, mo, dd, h, mi, s, ms}), QVector<int>({2024, 3, 5, 7, 8, 9, 250}));
  double secs = 0;
  EXPECT_TRUE(decodedatetime(out, y, mo, dd, h, mi, secs));
  EXPECT_DOUBLE_EQ(secs, 9.25);
  EXPECT_FALSE(decodetime(QTime(), h, mi, s, ms));
  EXPECT_FALSE(decodetime(QDateTime(), h, mi, s, ms));
  EXPECT_TRUE(decodetime(QTime(1, 2, 3, 4), h, mi, s, ms));
  EXPECT_EQ(QVector<int>({h, mi, s, ms}), QVector<int>({1, 2, 3, 4}));

  // Each check looks at one half only: 05:00 on day 0 still has a zero date. A null QTime is not
  // midnight and does not count as zero.
  EXPECT_TRUE(zerodate(local(1899, 12, 30, 5)));
  EXPECT_FALSE(zerodate(QDate(1899, 12, 31)));
  EXPECT_TRUE(zerotime(local(2020, 1, 1)));
  EXPECT_FALSE(zerotime(QTime(0, 0, 0, 1)));
  EXPECT_FALSE(zerotime(QTime()));
}

TEST_P(ExtrasDates, TextForms)
{
  InZone zone(GetParam());
  EXPECT_EQ(d2sqlite(QDate(2024, 3, 5)).toString(), QString("2024-03-05"));
  EXPECT_EQ(dt2sqlite(local(2024, 3, 5, 7, 8, 9)).toString(), QString("2024-03-05 07:08:09.000"));
  EXPECT_EQ(sqlite2d(QVariant("2024-03-05")), QDate(2024, 3, 5));
  EXPECT_FALSE(sqlite2d(QVariant("05.03.2024")).isValid());
  EXPECT_EQ(sqlite2dt(QVariant("2020-01-02 03:04:05.678")), local(2020, 1, 2, 3, 4, 5, 678));
  EXPECT_FALSE(sqlite2dt(QVariant("2020-01-02 03:04:05")).isValid());

  struct Case {
    QDateTime dt;
    const char* text;
  } cases[] = {
      {local(2024, 3, 5), "05.03.2024"},
      {local(2024, 3, 5, 10), "05.03.2024 10:00:00"},
      {local(2024, 3, 5, 7, 8, 9, 250), "05.03.2024 07:08:09"},
      {local(2024, 3, 5, 0, 0, 0, 500), "05.03.2024"},
      {QDateTime(), "30.12.1899"},
  };
  // The clock is left out when hours, minutes and seconds are zero; milliseconds do not count, so
  // 00:00:00.500 prints as a bare date.
  for (const Case& c : cases)
    EXPECT_EQ(datetimetostr2(c.dt), QString(c.text)) << c.text;

  QTemporaryDir dir;
  const QDateTime def = local(1999, 9, 9, 9, 9, 9);
  {
    QNSettings ini(dir.filePath("d.ini"));
    datetime2ini(&ini, "g/when", local(2024, 3, 5, 17, 4, 30, 999));
    datetime2ini(&ini, "g/none", QDateTime());
    ini.setValue("g/iso", "2020-12-31");
    EXPECT_EQ(ini.value("g/when").toString(), QString("05.03.2024 17:04:30"));
    EXPECT_EQ(ini.value("g/none", "x").toString(), QString());
    ASSERT_TRUE(ini.save());
  }
  QNSettings ini(dir.filePath("d.ini"), true);
  // The text holds whole seconds, so the 999 ms are lost in the file. A missing or empty entry
  // yields the default, but text in another form, such as 2020-12-31, yields an invalid date
  // instead.
  EXPECT_EQ(ini2datetime(&ini, "g/when", def), local(2024, 3, 5, 17, 4, 30));
  EXPECT_EQ(ini2datetime(&ini, "g/missing", def), def);
  EXPECT_EQ(ini2datetime(&ini, "g/none", def), def);
  EXPECT_FALSE(ini2datetime(&ini, "g/iso", def).isValid());
  ini.beginGroup("G");
  EXPECT_EQ(ini2datetime(&ini, "when", def), local(2024, 3, 5, 17, 4, 30));
}

TEST_P(ExtrasDates, OffsetFromUtcAndMailDate)
{
  InZone zone(GetParam());
  const QString here = QString(GetParam()) == "UTC" ? "+0000" : "+0300";
  EXPECT_EQ(utcdelta(local(2024, 6, 1, 12)), here);
  EXPECT_EQ(utcdelta(QDateTime()), here);
  EXPECT_EQ(utcdelta(QDateTime(QDate(2024, 6, 1), QTime(12, 0), Qt::UTC)), QString("+0000"));
  EXPECT_EQ(utcdelta(QDateTime(QDate(2024, 6, 1), QTime(12, 0), Qt::OffsetFromUTC, -5 * 3600)), QString("-0500"));
  // Only whole hours are printed, cut toward zero: 19800 s is 5.5 h and gives +0500, its negative
  // -0500 and not -0600.
  EXPECT_EQ(utcdelta(QDateTime(QDate(2024, 6, 1), QTime(12, 0), Qt::OffsetFromUTC, 19800)), QString("+0500"));
  EXPECT_EQ(utcdelta(QDateTime(QDate(2024, 6, 1), QTime(12, 0), Qt::OffsetFromUTC, -19800)), QString("-0500"));
  EXPECT_EQ(utcdelta(QDateTime(QDate(2024, 6, 1), QTime(12, 0), Qt::OffsetFromUTC, 11 * 3600)), QString("+1100"));

  const QString mail = getmaildate();
  const QRegularExpression form("^(Mon|Tue|Wed|Thu|Fri|Sat|Sun), [1-9][0-9]? "
                                "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-9]{4} "
                                "[0-2][0-9]:[0-5][0-9]:[0-5][0-9] ([+-][0-9]{4})$");
  const QRegularExpressionMatch m = form.match(mail);
  ASSERT_TRUE(m.hasMatch()) << mail.toStdString();
  EXPECT_EQ(m.captured(3), here);
  // The last six characters are the space and the offset. The rest is read as local time, in the C
  // locale because the day and month names are English.
  const QDateTime read = QLocale::c().toDateTime(mail.left(mail.size() - 6), "ddd, d MMM yyyy HH:mm:ss");
  EXPECT_LE(qAbs(read.secsTo(QDateTime::currentDateTime())), 5);
}

TEST_P(ExtrasDates, LatestAndEarliestOfTexts)
{
  InZone zone(GetParam());
  QStringList texts{"", "05.03.2024 10:00:00", "junk", "01.01.2020 00:00:00", "05.03.2024 10:00:00",
                    "31.12.2019 23:59:59", "31.02.2019 00:00:00"};
  QDateTime hi, lo;
  int ihi = 7, ilo = 7;
  // Empty, unreadable and impossible texts such as 31.02.2019 are passed over but still count in
  // the index, so the earliest value is at 5.
  maxnmind(&texts, &hi, &lo, &ihi, &ilo, &stdfmt);
  EXPECT_EQ(hi, local(2024, 3, 5, 10));
  EXPECT_EQ(ihi, 1);  // the first of two equal latest values
  EXPECT_EQ(lo, local(2019, 12, 31, 23, 59, 59));
  EXPECT_EQ(ilo, 5);
  maxnmind(&texts, nullptr, &lo, nullptr, nullptr, &stdfmt);
  EXPECT_EQ(lo, local(2019, 12, 31, 23, 59, 59));

  for (QStringList none : {QStringList(), QStringList{"junk", ""}}) {
    // With no readable text the outputs are still overwritten, the latest with year 1 and the
    // earliest with year 4000; the index -1 tells that nothing was found.
    maxnmind(&none, &hi, &lo, &ihi, &ilo, &stdfmt);
    EXPECT_EQ(hi, QDateTime(QDate(1, 1, 1), QTime(0, 0)));
    EXPECT_EQ(lo, QDateTime(QDate(4000, 1, 1), QTime(0, 0)));
    EXPECT_EQ(ihi, -1);
    EXPECT_EQ(ilo, -1);
  }
  // Without a record the system's formats read the texts.
  QStringList own{sysfmt.toString(local(2021, 7, 8, 9, 10, 11))};
  maxnmind(&own, &hi, nullptr, &ihi, nullptr, nullptr);
  EXPECT_EQ(ihi, 0);
  EXPECT_EQ(hi.date(), QDate(2021, 7, 8));
}

TEST(ExtrasDatesTypes, FieldTypeCodes)
{
  for (int code = 0; code < 256; ++code) {
    QVariant::Type want = QVariant::ByteArray;
    switch (code) {
    case 0: want = QVariant::Invalid; break;
    case 1: case 16: case 23: case 24: want = QVariant::String; break;
    case 2: case 3: case 14: want = QVariant::Int; break;
    case 4: want = QVariant::UInt; break;
    case 5: want = QVariant::Bool; break;
    case 6: want = QVariant::Double; break;
    case 9: want = QVariant::Date; break;
    case 10: want = QVariant::Time; break;
    case 11: want = QVariant::DateTime; break;
    case 25: want = QVariant::LongLong; break;
    }
    EXPECT_EQ(dftypetoqvtype(static_cast<unsigned char>(code)), want) << code;
  }
  // The way back is not an exact inverse: UInt gives 3, which reads as Int, and ULongLong gives
  // 25, which reads as LongLong.
  const struct {
    QVariant::Type type;
    int code;
  } back[] = {{QVariant::Invalid, 0}, {QVariant::UserType, 0}, {QVariant::Bool, 5},      {QVariant::Int, 3},
              {QVariant::UInt, 3},     {QVariant::LongLong, 25}, {QVariant::ULongLong, 25}, {QVariant::Double, 6},
              {QVariant::Char, 1},     {QVariant::String, 1},    {QVariant::ByteArray, 15}, {QVariant::Date, 9},
              {QVariant::Time, 10},    {QVariant::DateTime, 11}, {QVariant::StringList, 13}, {QVariant::Point, 13}};
  for (const auto& b : back)
    EXPECT_EQ(qvtypetodftype(b.type), b.code) << QVariant::typeToName(int(b.type));
}

// The result is t2 - t1 with fractions of a second cut off. 100000 s is 86400 + 13600, hence 1 day
// and 03:46:40. At precision 0 zero hours are left out unless days stand before them; precision 1
// drops the seconds and 2 the minutes as well.
TEST(ExtrasTimeDiff, ClockTexts)
{
  struct Case {
    double t1, t2;
    bool sign, separators;
    int precision;
    const char* want;
  } cases[] = {
      {0, 5, true, true, 0, "+00:05"},
      {0, 75, true, true, 0, "+01:15"},
      {0, 3725, true, true, 0, "+01:02:05"},
      {100000, 0, true, true, 0, "-1d 03:46:40"},
      {0, 5, true, false, 0, "+0005"},
      {0, 75, true, false, 0, "+0115"},
      {0, 3725, true, false, 0, "+010205"},
      {100000, 0, true, false, 0, "-1d034640"},
      {75, 0, false, true, 0, "01:15"},
      {0, 59.9, true, true, 0, "+00:59"},
      {0, 3725, true, true, 1, "+01:02"},
      {0, 3725, true, false, 1, "+0102"},
      {0, 3725, true, true, 2, "+01"},
      {0, 75, true, true, 2, "00"},
      {0, 100000, true, true, 1, "+1d 03:46"},
      {0, 100000, true, true, 2, "+1d 03"},
      {0, 86400 * 12 + 30, true, true, 0, "+12d 00:00:30"},
      {0, 86400 * 2 + 600, true, true, 0, "+2d 00:10:00"},
      {7, 7, true, true, 0, "+00:00"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(t2minust1(c.t1, c.t2, c.sign, c.separators, c.precision), QString(c.want))
        << c.t1 << " " << c.t2 << " " << c.precision;

  // dt2minusdt1() rounds, so 59.5 becomes 01:00, where t2minust1() cuts 59.9 to 00:59. 3e9 s is
  // beyond a signed 32-bit integer: 34722 days leave 19200 s, which is 05:20:00.
  struct Rounded {
    double t1, t2;
    int sign;
    const char* want;
  } rounded[] = {
      {0, 59.5, 1, "+01:00"},        {0, 100000, 1, "+01д 03:46:40"}, {0, 86400, 1, "+01д 00:00:00"},
      {0, 86399, 1, "+23:59:59"},    {10, 0, 1, "-00:10"},            {10, 0, 0, "00:10"},
      {0, 86400.0 * 400, 1, "+400д 00:00:00"}, {0, 3e9, 1, "+34722д 05:20:00"},
  };
  for (const Rounded& r : rounded)
    EXPECT_EQ(dt2minusdt1(r.t1, r.t2, r.sign), QString::fromUtf8(r.want)) << r.t1 << " " << r.t2;

  const QDateTime a(QDate(2024, 3, 5), QTime(10, 0), Qt::UTC);
  EXPECT_EQ(dt2minusdt1(a, a, 1), QString("+00:00"));
  EXPECT_EQ(dt2minusdt1(a, a, 0), QString("00:00"));
  EXPECT_EQ(dt2minusdt1(a, a.addSecs(3725), 1), QString("+01:02:05"));
  EXPECT_EQ(dt2minusdt1(a.addSecs(100000), a, 1), QString::fromUtf8("-01д 03:46:40"));
}
