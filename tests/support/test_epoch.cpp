/*
 * Checks the conversions between seconds since 1970-01-01 00:00 UTC, held in a double, and
 * calendar fields or QDateTime values. The fixture first puts the process into a zone with
 * daylight saving, so a conversion that used local time would be off by one or two hours. etoh and
 * htoe are tested against fixed instants and against Qt's calendar over the years 1 to 9999.
 * Several later tests build their input or expected values with htoe, so when it breaks they fail
 * as well and the htoe tests are the ones to look at first.
 */
#include "support/epoch.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QTime>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>

namespace {

// The conversions must not depend on the zone the process runs in: run them
// under one with daylight saving.
class Epoch : public ::testing::Test {
protected:
  // Runs once before the first test of the suite. The zone is not put back afterwards, so it stays
  // in force for whatever runs later in the same process.
  static void SetUpTestSuite()
  {
    // The rule is spelled out in the string: one hour ahead of UTC, summer time from the last
    // Sunday in March to the last Sunday in October. It therefore needs no zone files on the
    // machine.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
  }
};

// A plain aggregate, so that the case tables can fill it with braces. The seconds carry the
// fraction.
struct Fields {
  int year, month, day, hour, minute;
  double seconds;
};

// All members start at zero, so a field that etoh leaves unwritten reads as 0. The verdict is
// handed on only if the caller passes a pointer.
Fields fieldsOf(double t, bool* ok = nullptr)
{
  Fields f{};
  const bool r = etoh(t, f.year, f.month, f.day, f.hour, f.minute, f.seconds);
  if (ok)
    *ok = r;
  return f;
}

// Checks etoh(t) against Qt's own UTC calendar and htoe against etoh.
void checkWholeSecond(long long t)
{
  // The assertions leave only this function, not the test that called it. A caller that loops has
  // to ask HasFatalFailure itself or it would go on after a failure.
  bool ok = false;
  const Fields f = fieldsOf(double(t), &ok);
  const QDateTime q = QDateTime::fromSecsSinceEpoch(t, Qt::UTC);
  ASSERT_TRUE(ok) << t;
  ASSERT_EQ(f.year, q.date().year()) << t;
  ASSERT_EQ(f.month, q.date().month()) << t;
  ASSERT_EQ(f.day, q.date().day()) << t;
  ASSERT_EQ(f.hour, q.time().hour()) << t;
  ASSERT_EQ(f.minute, q.time().minute()) << t;
  ASSERT_EQ(f.seconds, q.time().second()) << t;
  // Exact comparison is fine here: whole seconds in this range stay far below 2^53, so a double
  // holds them without rounding.
  ASSERT_EQ(htoe(f.year, f.month, f.day, f.hour, f.minute, f.seconds), double(t)) << t;
}

} // namespace

TEST_F(Epoch, FixedInstants)
{
  // Several rows are pairs one second or half a second either side of a boundary. 1900 and 2100
  // have no 29 February, so -2203891201 is still the 28th and the next second is 1 March, while
  // 2000 and 2004 do have one.
  struct Case {
    double t;
    Fields f;
  } cases[] = {
      {0, {1970, 1, 1, 0, 0, 0.0}},
      {951782400, {2000, 2, 29, 0, 0, 0.0}},
      {951868799.5, {2000, 2, 29, 23, 59, 59.5}},
      {-1, {1969, 12, 31, 23, 59, 59.0}},
      {-2203891200.0, {1900, 3, 1, 0, 0, 0.0}},
      {-2203891201.0, {1900, 2, 28, 23, 59, 59.0}},
      {-62135596800.0, {1, 1, 1, 0, 0, 0.0}},
      {253402300799.0, {9999, 12, 31, 23, 59, 59.0}},
      {1078012800, {2004, 2, 29, 0, 0, 0.0}},
      {978220800, {2000, 12, 31, 0, 0, 0.0}},
      {4107542399.0, {2100, 2, 28, 23, 59, 59.0}},
      {4107542400.0, {2100, 3, 1, 0, 0, 0.0}},
  };
  for (const Case& c : cases) {
    bool ok = false;
    const Fields f = fieldsOf(c.t, &ok);
    EXPECT_TRUE(ok) << c.t;
    EXPECT_EQ(f.year, c.f.year) << c.t;
    EXPECT_EQ(f.month, c.f.month) << c.t;
    EXPECT_EQ(f.day, c.f.day) << c.t;
    EXPECT_EQ(f.hour, c.f.hour) << c.t;
    EXPECT_EQ(f.minute, c.f.minute) << c.t;
    // The split seconds may be off by a hundredth of a millisecond, but the way back has to hit
    // the number exactly.
    EXPECT_NEAR(f.seconds, c.f.seconds, 1e-5) << c.t;
    EXPECT_EQ(htoe(c.f.year, c.f.month, c.f.day, c.f.hour, c.f.minute, c.f.seconds), c.t) << c.t;
  }
}

TEST_F(Epoch, FieldsToEpoch)
{
  EXPECT_EQ(htoe(1970, 1, 1, 0, 0, 0.0), 0.0);
  EXPECT_EQ(htoe(2000, 3, 1, 0, 0, 0.0), 951868800.0);
  EXPECT_EQ(htoe(1900, 3, 1, 0, 0, 0.0), -2203891200.0);
  // Day, hour and minute outside their ranges add their seconds.
  EXPECT_EQ(htoe(2000, 3, 0, 0, 0, 0.0), htoe(2000, 2, 29, 0, 0, 0.0));
  // Day 0 is the day before the first, so it follows the length of February: the 29th in 2000 but
  // the 28th in 2001.
  EXPECT_EQ(htoe(2001, 3, 0, 0, 0, 0.0), htoe(2001, 2, 28, 0, 0, 0.0));
  // 25 hours and 61 minutes are one day, two hours and one minute.
  EXPECT_EQ(htoe(2000, 1, 1, 25, 61, 0.0), htoe(2000, 1, 2, 2, 1, 0.0));
  EXPECT_EQ(htoe(2000, 1, 1, 0, 0, 90.25), htoe(2000, 1, 1, 0, 1, 30.25));
  // A month outside 1..12 moves into the neighbouring year.
  EXPECT_EQ(htoe(2000, 13, 1, 0, 0, 0.0), htoe(2001, 1, 1, 0, 0, 0.0));
  // Month 0 is the December before, just as month 13 is the January after.
  EXPECT_EQ(htoe(2000, 0, 1, 0, 0, 0.0), htoe(1999, 12, 1, 0, 0, 0.0));
}

TEST_F(Epoch, RoundTripFromYearOneToYear9999)
{
  const long long first = -62135596800LL;  // 0001-01-01 00:00:00
  const long long last = 253402300799LL;   // 9999-12-31 23:59:59
  // A fixed start value, so each run tests the same 200000 instants and a failure can be repeated.
  std::uint64_t state = 0x9E3779B97F4A7C15ULL;
  for (int i = 0; i < 200000; ++i) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    // The low bits of such a generator repeat after short periods, so eleven of them are shifted
    // out. The 53 bits left are far more than the range needs, and the + 1 lets the last second be
    // drawn too.
    const long long t = first + (long long)((state >> 11) % std::uint64_t(last - first + 1));
    checkWholeSecond(t);
    if (::testing::Test::HasFatalFailure())
      return;
  }
  // Around every year, February end and century boundary.
  for (int y = 1; y <= 9999; ++y) {
    const long long jan1 = (long long)htoe(y, 1, 1, 0, 0, 0.0);
    const long long mar1 = (long long)htoe(y, 3, 1, 0, 0, 0.0);
    // The two values near mar1 - 86400 lie either side of the midnight that begins the last day of
    // February, whether that is the 28th or the 29th.
    for (long long t : {jan1 - 1, jan1, mar1 - 86401, mar1 - 86400, mar1 - 1, mar1}) {
      // Applies to year 1 alone, where the second before 1 January falls outside the calendar.
      if (t < first)
        continue;
      checkWholeSecond(t);
      if (::testing::Test::HasFatalFailure())
        return;
    }
  }
  // The loop ends in March 9999, so the very last second is checked separately.
  checkWholeSecond(last);
}

TEST_F(Epoch, FractionCarried)
{
  const double t = htoe(2013, 7, 4, 12, 30, 15.0) + 0.25;
  const Fields f = fieldsOf(t);
  EXPECT_EQ(f.minute, 30);
  EXPECT_NEAR(f.seconds, 15.25, 1e-5);
  EXPECT_DOUBLE_EQ(frac(2.75), 0.75);
  // The fraction keeps the sign of its number, as cutting towards zero gives. Rounding down would
  // make it 0.25.
  EXPECT_DOUBLE_EQ(frac(-2.75), -0.75);
  EXPECT_EQ(frac(3.0), 0.0);
}

TEST_F(Epoch, OutsideTheCalendar)
{
  // Starts as true, so the first refusal has to be reported by etoh.
  bool ok = true;
  Fields f = fieldsOf(-62135596801.0, &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(f.month, 0);
  EXPECT_EQ(f.day, 0);
  // NaN compares false with everything, so a range check that only asks whether a value is too
  // small or too large would let it pass.
  fieldsOf(NAN, &ok);
  EXPECT_FALSE(ok);
  // Far beyond what a 64-bit integer holds, so it has to be refused before any cast to one.
  fieldsOf(1e300, &ok);
  EXPECT_FALSE(ok);
  EXPECT_FALSE(dbtodt(1e300).isValid());
}

TEST_F(Epoch, DayOfYear)
{
  // Day 60 is 31 + 29 in a leap year, hence 29 February 2004, but 31 + 28 + 1 in 2003, hence 1
  // March. Day 366 exists only in leap years, and 1900 is not one. A refused number gives month
  // and day 0.
  struct Case {
    int n, year;
    bool ok;
    int month, day;
  } cases[] = {
      {60, 2004, true, 2, 29}, {60, 2003, true, 3, 1},  {366, 2003, false, 0, 0},
      {366, 2004, true, 12, 31}, {365, 2003, true, 12, 31}, {1, 1900, true, 1, 1},
      {0, 2004, false, 0, 0},  {-3, 2004, false, 0, 0}, {367, 2000, false, 0, 0},
      {60, 1900, true, 3, 1},  {60, 2000, true, 2, 29},
  };
  for (const Case& c : cases) {
    // Starting at -1 shows that the zeros of a refused day were really written.
    int month = -1, day = -1;
    EXPECT_EQ(dom(c.n, c.year, month, day), c.ok) << c.n << "/" << c.year;
    EXPECT_EQ(month, c.month) << c.n << "/" << c.year;
    EXPECT_EQ(day, c.day) << c.n << "/" << c.year;
  }
}

TEST_F(Epoch, ToDateTime)
{
  // This number is reserved for "no date", and dttodb returns it for an invalid QDateTime. The
  // instant it would otherwise name, 22:13:20 on 24 April 1938, cannot be expressed; one second
  // later is an ordinary time again.
  EXPECT_FALSE(dbtodt(-1000000000.0).isValid());
  EXPECT_FALSE(dbtodt(NAN).isValid());
  const QDateTime edge = dbtodt(-999999999.0);
  ASSERT_TRUE(edge.isValid());
  EXPECT_EQ(edge.date(), QDate(1938, 4, 24));
  EXPECT_EQ(edge.time(), QTime(22, 13, 21));
  EXPECT_EQ(edge.timeSpec(), Qt::UTC);

  struct Case {
    double t;
    long long ms;
  } cases[] = {
      // Halves are decided on the 8-decimal text: 1.0005 reads as such, while
      // the double nearest 1700000000.0005 lies visibly below it.
      {1700000000.123, 1700000000123LL}, {1.0005, 1001LL}, {1700000000.0005, 1700000000000LL},
      {1700000000.0004, 1700000000000LL}, {1700000000.9996, 1700000001000LL},
      {-0.5, -500LL},                    {951868799.999, 951868799999LL},
      {0, 0},                            {253402300799.999, 253402300799999LL},
  };
  for (const Case& c : cases) {
    const QDateTime dt = dbtodt(c.t);
    ASSERT_TRUE(dt.isValid()) << c.t;
    EXPECT_EQ(dt.toMSecsSinceEpoch(), c.ms) << std::fixed << c.t;
  }
  // Every millisecond of a second comes out as itself, not one low.
  const double base = htoe(2021, 6, 30, 23, 59, 59.0);
  for (int ms = 0; ms < 1000; ++ms) {
    // Most thousandths have no exact binary form, so the sum often lies a little below the
    // millisecond it stands for. Cutting instead of rounding would then lose one.
    const double t = base + ms / 1000.0;
    ASSERT_EQ(dbtodt(t).toMSecsSinceEpoch(), (long long)base * 1000 + ms) << ms;
    ASSERT_EQ(dttodb(dbtodt(t)), htoe(2021, 6, 30, 23, 59, 59.0 + ms / 1000.0)) << ms;
  }
}

TEST_F(Epoch, FromDateTime)
{
  EXPECT_EQ(dttodb(QDateTime()), -1000000000.0);
  const QDateTime utc(QDate(2000, 2, 29), QTime(23, 59, 59, 500), Qt::UTC);
  // A half second is exact in binary, so no tolerance is needed.
  EXPECT_EQ(dttodb(utc), 951868799.5);
  // The fields themselves, whatever the spec: a local date-time is not moved
  // by the zone.
  const QDateTime local(QDate(2010, 7, 1), QTime(12, 0, 0), Qt::LocalTime);
  // Noon on this day is 10:00 UTC in the fixture's zone. The expected value is that of 12:00, so a
  // shift by the zone would show as 7200 seconds.
  EXPECT_EQ(dttodb(local), htoe(2010, 7, 1, 12, 0, 0.0));
}

TEST_F(Epoch, JulianDayCode)
{
  // The code is the year times 1000 plus the day of the year: 31 + 29 + 1 gives 061 here, and one
  // less in 2003.
  EXPECT_EQ(jdate(2004, 3, 1), 2004061);
  EXPECT_EQ(jdate(2003, 3, 1), 2003060);
  EXPECT_EQ(jdate(2004, 2, 29), 2004060);
  EXPECT_EQ(jdate(2004, 12, 31), 2004366);
  EXPECT_EQ(jdate(1900, 12, 31), 1900365);
  EXPECT_EQ(jdate(1970, 1, 1), 1970001);
}

TEST_F(Epoch, SplitSecondsWithCarry)
{
  // Kinds 1 to 3 give the number of decimals, and 7 acts like 3 here. sub is the rounded fraction
  // in those units: 12.346 with kind 2 gives 35 and seconds of 12.35. Rounding comes before the
  // split, so 59.9996 becomes 60.000 and carries into the minute, and from there as far as the
  // year: the last moment of 2003 turns into 1 January 2004.
  struct Case {
    double t;
    int kind;
    int year, month, day, hour, minute, second, sub;
    double seconds;
  } cases[] = {
      {htoe(2005, 5, 5, 10, 20, 59.9996), 3, 2005, 5, 5, 10, 21, 0, 0, 0.0},
      {htoe(2003, 12, 31, 23, 59, 59.9996), 3, 2004, 1, 1, 0, 0, 0, 0, 0.0},
      {htoe(2004, 2, 28, 23, 59, 59.96), 1, 2004, 2, 29, 0, 0, 0, 0, 0.0},
      {htoe(2003, 2, 28, 23, 59, 59.996), 2, 2003, 3, 1, 0, 0, 0, 0, 0.0},
      {htoe(2005, 5, 5, 10, 20, 12.96), 1, 2005, 5, 5, 10, 20, 13, 0, 13.0},
      {htoe(2005, 5, 5, 10, 20, 12.346), 2, 2005, 5, 5, 10, 20, 12, 35, 12.35},
      {htoe(2005, 5, 5, 10, 20, 12.3456), 7, 2005, 5, 5, 10, 20, 12, 346, 12.346},
      {htoe(2005, 5, 5, 10, 59, 59.9999), 3, 2005, 5, 5, 11, 0, 0, 0, 0.0},
  };
  for (const Case& c : cases) {
    int year, month, day, hour, minute, second, sub;
    // -1 cannot be a result, so rows that expect 0.0 prove that the value was written.
    double seconds = -1;
    etohr(c.t, year, month, day, hour, minute, second, sub, c.kind, &seconds);
    const std::string what = std::to_string(c.t) + " kind " + std::to_string(c.kind);
    EXPECT_EQ(year, c.year) << what;
    EXPECT_EQ(month, c.month) << what;
    EXPECT_EQ(day, c.day) << what;
    EXPECT_EQ(hour, c.hour) << what;
    EXPECT_EQ(minute, c.minute) << what;
    EXPECT_EQ(second, c.second) << what;
    EXPECT_EQ(sub, c.sub) << what;
    EXPECT_DOUBLE_EQ(seconds, c.seconds) << what;
  }
  int y, mo, d, h, mi, s, sub;
  // The pointer for the seconds may be null. Half a second with kind 3 is 500 thousandths.
  etohr(0.5, y, mo, d, h, mi, s, sub, 3, nullptr);
  EXPECT_EQ(sub, 500);
}
