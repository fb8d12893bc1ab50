/*
 * Checks the conversions between epoch seconds, always UTC, and the texts and calendar parts used
 * on screen, in file names, in server requests and in wfdisc lines. The functions treat fractions
 * differently: some cut them off, some carry them into the next second, and the tests pin down
 * which does what. Two helper classes change process-wide state, the TZ variable and the sysfmt
 * locale, and restore it in their destructors, so a failing assertion cannot leave it changed for
 * later tests.
 */
#include "settings/timetext.h"

#include "support/formatsettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <limits>

namespace {

// Runs the test body under another local time zone.
class LocalZone {
public:
  // Both members are initialised before the body overwrites TZ. The flag is kept apart from the
  // value because qgetenv returns an empty array for an unset variable as well as for an empty
  // one.
  explicit LocalZone(const char* tz) : old_(qgetenv("TZ")), had_(qEnvironmentVariableIsSet("TZ"))
  {
    qputenv("TZ", tz);
    // The C library keeps its own zone data, so it is told to read TZ again after each change,
    // here and in the destructor.
    tzset();
  }
  ~LocalZone()
  {
    if (had_)
      qputenv("TZ", old_);
    else
      qunsetenv("TZ");
    tzset();
  }

private:
  QByteArray old_;
  bool had_;
};

// sysfmt switched to a locale for the test's lifetime.
class SysLocale {
public:
  // The old locale is copied before set replaces it in place. sysfmt.locale is a pointer, so
  // saving only the pointer would keep nothing.
  explicit SysLocale(const QLocale& loc) : saved_(*sysfmt.locale) { set(loc); }
  ~SysLocale() { set(saved_); }

private:
  static void set(const QLocale& loc)
  {
    *sysfmt.locale = loc;
    sysfmt.locale->setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    // The separators are stored in sysfmt apart from the locale, so they have to be derived again
    // after the locale changes. Otherwise DecimalSeparator would still be the previous one.
    sysfmt.getlocalefmt(sysfmt.locale);
  }
  QLocale saved_;
};

}  // namespace

TEST(TimeText, FiveKindsThreeParts)
{
  // Kind 0 puts the month first, 1 uses the day of the year, 2 puts the time first, 3 the day
  // first and 4 the year first. For 29 February 2000 the day of the year is 31 + 29 = 60, written
  // 060. The last case is the latest second that still gives a text.
  struct Case {
    double t;
    int kind;
    const char* both;
    const char* date;
    const char* time;
  } cases[] = {
      {0.0, 0, "01.01.1970 00:00:00", "01.01.1970", "00:00:00"},
      {0.0, 1, "1970.001-00:00:00", "1970.001", "00:00:00"},
      {0.0, 2, "00:00:00 01.01.1970", "01.01.1970", "00:00:00"},
      {0.0, 3, "01.01.1970 00:00:00", "01.01.1970", "00:00:00"},
      {0.0, 4, "1970-01-01 00:00:00", "1970-01-01", "00:00:00"},
      {951782400.0, 1, "2000.060-00:00:00", "2000.060", "00:00:00"},
      // 29 February 2000, 01:02:03.9: month and day apart, millisecond hidden
      {951786123.9, 0, "02.29.2000 01:02:03", "02.29.2000", "01:02:03"},
      {951786123.9, 1, "2000.060-01:02:03", "2000.060", "01:02:03"},
      {951786123.9, 2, "01:02:03 29.02.2000", "29.02.2000", "01:02:03"},
      {951786123.9, 3, "29.02.2000 01:02:03", "29.02.2000", "01:02:03"},
      {951786123.9, 4, "2000-02-29 01:02:03", "2000-02-29", "01:02:03"},
      {-1.0, 4, "1969-12-31 23:59:59", "1969-12-31", "23:59:59"},
      {253402300799.0, 1, "9999.365-23:59:59", "9999.365", "23:59:59"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TimeToString(c.t, c.kind, 0), QString(c.both)) << c.t << " kind " << c.kind;
    EXPECT_EQ(TimeToString(c.t, c.kind, 1), QString(c.date)) << c.t << " kind " << c.kind;
    EXPECT_EQ(TimeToString(c.t, c.kind, 2), QString(c.time)) << c.t << " kind " << c.kind;
    // Part 7 stands for values other than 0, 1 and 2: it yields the time, just as 2 does.
    EXPECT_EQ(TimeToString(c.t, c.kind, 7), QString(c.time)) << c.t << " kind " << c.kind;
  }
}

TEST(TimeText, OutOfRangeGivesEmptyTexts)
{
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (int part = 0; part < 3; ++part) {
    EXPECT_EQ(TimeToString(0.0, 5, part), "");
    EXPECT_EQ(TimeToString(0.0, -1, part), "");
    for (int kind = 0; kind <= 4; ++kind) {
      // The first two values lie one second outside the range on either side: before year 1 and at
      // the start of year 10000. NaN needs its own case because it compares false with both
      // limits.
      for (double t : {-62135596801.0, 253402300800.0, -1e13, 1e300, nan, inf, -inf}) {
        EXPECT_EQ(TimeToString(t, kind, part), "") << t << " kind " << kind << " part " << part;
        EXPECT_EQ(TimeToStringAm(t), "") << t;
      }
    }
  }
  EXPECT_EQ(TimeToString(-62135596800.0, 4, 0), "0001-01-01 00:00:00");
}

TEST(TimeText, FileNameStamp)
{
  EXPECT_EQ(TimeToStringAm(0.0), "19700101000000");
  // The fraction .75 is cut off, so the stamp does not move on to second 08.
  EXPECT_EQ(TimeToStringAm(1330837567.75), "20120304050607");
}

TEST(TimeText, PartsOfATime)
{
  // Milliseconds are cut, not rounded: 12.3456789 gives 345 and 59.9996 gives 999. Before 1970 the
  // parts still count forward, so -0.5 is 23:59:59 and 500 ms of the previous day.
  struct Case {
    double t;
    int y, mo, d, h, mi, s, ms;
  } cases[] = {
      {12.3456789, 1970, 1, 1, 0, 0, 12, 345},
      {59.9996, 1970, 1, 1, 0, 0, 59, 999},
      {59.9999999, 1970, 1, 1, 0, 1, 0, 0},  // the text reaches 60: carried
      {-0.5, 1969, 12, 31, 23, 59, 59, 500},
      {951868799.5, 2000, 2, 29, 23, 59, 59, 500},
      {1330837567.0, 2012, 3, 4, 5, 6, 7, 0},
  };
  for (const Case& c : cases) {
    int y, mo, d, h, mi, s, ms;
    epochtoparts(c.t, &y, &mo, &d, &h, &mi, &s, &ms);
    EXPECT_EQ(QVector<int>({y, mo, d, h, mi, s, ms}), QVector<int>({c.y, c.mo, c.d, c.h, c.mi, c.s, c.ms}))
        << c.t;
  }
  EXPECT_EQ(partstoepoch(1970, 1, 1, 0, 0, 1, 500), 1.5);
  EXPECT_EQ(partstoepoch(2012, 3, 4, 5, 6, 7, 0), 1330837567.0);
}

TEST(TimeText, MillisecondsSurviveARoundTrip)
{
  // The main window writes its fields back through these two; a field must
  // not lose a millisecond on the way (up to the 23rd century, where a
  // double still holds the second to half a microsecond).
  for (int year : {1970, 2012, 2200}) {
    for (int ms = 0; ms < 1000; ++ms) {
      // The nearest double may lie just below the wanted millisecond, where plain cutting would
      // give one less. Second 59 makes the opposite mistake visible too: rounding .999 up would
      // change the minute, which is compared below.
      const double t = partstoepoch(year, 3, 4, 5, 6, 59, ms);
      int y, mo, d, h, mi, s, m;
      epochtoparts(t, &y, &mo, &d, &h, &mi, &s, &m);
      ASSERT_EQ(QVector<int>({y, mi, s, m}), QVector<int>({year, 6, 59, ms})) << year << " ms " << ms;
    }
  }
}

TEST(TimeText, SplitTimeStoresOnlyWhatIsAskedFor)
{
  // Hour and second start at -1, a value no valid time yields, so the second call's results must
  // really have been stored. A null pointer skips that part: the minute, 2 here, is not returned.
  int y = 0, mo = 0, d = 0, h = -1, s = -1;
  SplitTime(951786123.25, &y, &mo, &d, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(QVector<int>({y, mo, d}), QVector<int>({2000, 2, 29}));
  int ms = -1;
  SplitTime(951786123.25, &y, &mo, &d, &h, nullptr, &s, &ms);
  EXPECT_EQ(QVector<int>({h, s, ms}), QVector<int>({1, 3, 250}));
}

TEST(TimeText, ServerTimeTexts)
{
  // Milliseconds are accepted after slashes and required after a T. Text that does not match
  // exactly, down to a trailing blank, gives 0.0, which a caller cannot tell from the epoch
  // itself. The value -1.5 becomes -1.0, so cutting goes toward zero, not down.
  struct Case {
    const char* text;
    double want;
  } cases[] = {
      {"2012-03-04 05:06:07", 1330837567.0},
      {"2012/03/04 05:06:07.890", 1330837567.0},
      {"2012-03-04T05:06:07.890", 1330837567.0},
      {"1969-12-31 23:59:59", -1.0},
      {"1969/12/31 23:59:58.500", -1.0},  // milliseconds dropped toward zero
      {"", 0.0},
      {"2012-03-04", 0.0},
      {"2012-03-04 05:06", 0.0},
      {"2012-02-30 05:06:07", 0.0},
      {"2012-03-04 25:06:07", 0.0},
      {"2012-03-04T05:06:07", 0.0},
      {"2012-03-04 05:06:07 ", 0.0},
      {"garbage", 0.0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(StringToTime(c.text), c.want) << c.text;
}

TEST(TimeText, ServerTimesInALocalDaylightSavingGap)
{
  // 02:30 on 25 March 2012 does not exist on a Berlin clock; as a UTC time
  // from a server it does.
  LocalZone berlin("Europe/Berlin");
  // Berlin clocks jump from 02:00 to 03:00 that night, so reading the text as local time would
  // find no such moment.
  EXPECT_EQ(StringToTime("2012-03-25 02:30:00"), 1332642600.0);
  EXPECT_EQ(StringToTime("2012-03-25T02:30:00.000"), 1332642600.0);
  EXPECT_EQ(getSeedTime(1332642600.0), "2012,3,25,2,30,0");
  EXPECT_EQ(TimeToString(1332642600.0, 4, 0), "2012-03-25 02:30:00");
}

TEST(TimeText, RequestTimes)
{
  EXPECT_EQ(getSeedTime(1330837567.0), "2012,3,4,5,6,7");
  // Here 10.9996 becomes 11 and 59.9996 carries into the next minute, whereas epochtoparts leaves
  // 59.9996 at second 59. The fields are not padded with zeros.
  EXPECT_EQ(getSeedTime(1330837560.0 + 10.9996), "2012,3,4,5,6,11");
  EXPECT_EQ(getSeedTime(1330837560.0 + 59.9996), "2012,3,4,5,7,0");
  EXPECT_EQ(getSeedTime(0.0), "1970,1,1,0,0,0");
  // -1e10 seconds falls in the 17th century, which TimeToString still accepts, so request times
  // have a narrower range.
  EXPECT_EQ(getSeedTime(-1e10), "");
  EXPECT_EQ(getSeedTime(std::numeric_limits<double>::quiet_NaN()), "");
  const QDateTime d = TimeToQtime(1330837567.25);
  EXPECT_EQ(d.date(), QDate(2012, 3, 4));
  EXPECT_EQ(d.time(), QTime(5, 6, 7, 250));
}

TEST(TimeText, WfdiscNumbers)
{
  // The number is rounded to the given decimals, loses its trailing zeros and is padded on the
  // left to the width. A longer text is cut on the right: 1234567.25 at width 5 leaves 12345. The
  // last case guards the rounding: 0.29 * 100 is slightly below 29 in doubles, so cutting would
  // write 0.28.
  struct Case {
    double x;
    int width, decimals;
    const char* want;
  } cases[] = {
      {1.5, 11, 7, "        1.5"},
      {1234567.25, 5, 2, "12345"},
      {2.0, 11, 7, "          2"},
      {1.23456789, 11, 5, "    1.23457"},
      {-0.25, 8, 3, "   -0.25"},
      {1330837567.123456, 17, 5, " 1330837567.12346"},
      {0.0000004, 11, 6, "          0"},
      {40.0, 16, 7, "              40"},
      // Epoch times whose nearest double lies just below the decimal value.
      {1330837567.123, 17, 5, "   1330837567.123"},
      {1330837567.12345, 17, 5, " 1330837567.12345"},
      {1700000000.1, 17, 5, "     1700000000.1"},
      {0.29, 8, 2, "    0.29"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(wfddbl(c.x, c.width, c.decimals), QByteArray(c.want)) << c.x;
}

TEST(TimeText, WfdiscNumbersUnderACommaLocale)
{
  SysLocale german(QLocale(QLocale::German, QLocale::Germany));
  // If the comma were not in force, the checks below would pass without showing that wfddbl keeps
  // the point.
  ASSERT_EQ(sysfmt.DecimalSeparator, QChar(','));
  EXPECT_EQ(wfddbl(1.5, 11, 7), "        1.5");
  // The value .125 is exact in binary, so this is a true tie, and it is rounded away from zero to
  // .13.
  EXPECT_EQ(wfddbl(-1234.125, 10, 2), "  -1234.13");
}

TEST(TimeText, WfdiscNumbersBeyondTheDigitRange)
{
  // Twelve integer digits and eight decimals do not fit the rounding's
  // 64-bit digit string: the value is written unrounded, not as "nan".
  const QByteArray big = wfddbl(123456789012.123456789, 20, 7);
  // Doubles of this size are about 0.000015 apart, so digits after the fifth decimal are not
  // compared. Twelve digits, the point and seven decimals fill the 20 characters without padding.
  EXPECT_TRUE(big.startsWith("123456789012.12345")) << big.constData();
  EXPECT_EQ(big.size(), 20);
  EXPECT_EQ(wfddbl(1e14, 11, 7), "10000000000");  // cut to its width
  EXPECT_EQ(wfddbl(std::numeric_limits<double>::quiet_NaN(), 5, 2).size(), 5);
}
