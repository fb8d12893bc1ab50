/*
 * Checks the conversions between time values, texts and calendar fields, then the clock, timer and
 * sleep helpers. Times are seconds since 1970 as REAL64 or nanoseconds as UINT64, and a numeric
 * code selects the text format; adding 1000 counts from 1999 instead, and for utilTimeString
 * adding 100 drops the milliseconds. Formatting and parsing work in UTC, while utilToday follows
 * the local zone. Round trips with seeded random times back up the fixed tables.
 */
#include <gtest/gtest.h>

#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <random>
#include <string>

#include "util/util.h"

namespace {

const REAL64 INSTANT = 1325771107.123; // 2012-01-05 13:45:07.123, a Thursday
// Codes 2 and 8 show elapsed days, so five days read 005 where a calendar code would give day 006.
const REAL64 DURATION = 5 * 86400 + 3;

struct CodeCase {
    int code;
    REAL64 t;
    const char *text;
    // Listed because it can differ from the length of the text: code 3 gives 17 characters but 16
    // blanks, code 5 gives 14 and 16.
    int blanks; // width of the blank text, -1 for none
};

// Code 9 packs two digits of the year, the day of the year and the hour: 12, 005, 13.
const CodeCase CODES[] = {
    {0, INSTANT, "2012:005-13:45:07.123", 21},
    {1, INSTANT, "Jan 05, 2012 13:45:07.123", 25},
    {2, DURATION, "00:005-00:00:03.000", 19},
    {3, INSTANT, "2012005134507.123", 16},
    {4, INSTANT, "2012005", 7},
    {5, INSTANT, "Thu 01/05/2012", 16},
    {6, INSTANT, "20120105134507", 14},
    {7, INSTANT, "2012 01 05 13 45 07", 19},
    {8, DURATION, "005-00:00:03.000", 16},
    {9, INSTANT, "1200513", 7},
    {14, INSTANT, "05 Jan 2012 (005)", 17},
    {15, INSTANT, "13:45:07", 8},
};

TEST(Time, FormatCodes)
{
    for (const CodeCase &c : CODES) {
        char buf[48];
        memset(buf, 'x', sizeof buf);
        EXPECT_STREQ(utilDttostr(c.t, c.code, buf), c.text) << "code " << c.code;
        // The same text with the 1999 epoch.
        EXPECT_STREQ(utilDttostr(c.t - 915148800.0, c.code + 1000, buf), c.text) << "code " << c.code + 1000;
        EXPECT_STREQ(util_dttostr(c.t, c.code), c.text) << "code " << c.code;
        EXPECT_STREQ(utilDttostr(c.t, c.code, nullptr), c.text) << "code " << c.code;
        // The undefined time stamp gives the blank text.
        EXPECT_EQ(std::string(utilTimeString(UTIL_UNDEFINED_TIMESTAMP, c.code, buf, sizeof buf)),
                  std::string(c.blanks, ' '))
            << "code " << c.code;
        // A time without calendar fields gives it too.
        EXPECT_EQ(std::string(utilDttostr(1e300, c.code, buf)), std::string(c.blanks, ' ')) << "code " << c.code;
        EXPECT_EQ(std::string(utilDttostr(NAN, c.code, buf)), std::string(c.blanks, ' ')) << "code " << c.code;
    }
    // The error text is returned but not written to buf, so callers must use the return value.
    // Code 100 works with utilTimeString and is refused here.
    for (int code : {-1, 10, 13, 16, 999, 1016, 100}) {
        char buf[48] = "untouched";
        EXPECT_STREQ(utilDttostr(0.0, code, buf), "<UNSUPPORTED FORMAT CODE>") << code;
        EXPECT_STREQ(buf, "untouched") << code;
    }
}

TEST(Time, FormatEdges)
{
    // The time is rounded to milliseconds before it is split: 59.9996 becomes 60.000 and moves to
    // the next minute, while 59.9994 stays in its second.
    struct {
        REAL64 t;
        int code;
        const char *text;
    } cases[] = {
        {0.0, 0, "1970:001-00:00:00.000"},
        {0.0, 1000, "1999:001-00:00:00.000"},
        {0.9996, 8, "000-00:00:01.000"},
        // Rounding carries into the minute, the day and the year.
        {59.9996, 0, "1970:001-00:01:00.000"},
        {59.9994, 0, "1970:001-00:00:59.999"},
        {86399.9996, 1, "Jan 02, 1970 00:00:00.000"},
        {1325375999.9999, 3, "2012001000000.000"},
        // Before 1970.
        {-1.5, 0, "1969:365-23:59:58.500"},
        {-315619200.0, 0, "1960:001-00:00:00.000"},
        {-315619200.0 + 59 * 86400, 6, "19600229000000"},
        {-315619200.0, 5, "Fri 01/01/1960"},
        {951782400.0, 14, "29 Feb 2000 (060)"},
    };
    for (auto &c : cases) {
        char buf[48];
        EXPECT_STREQ(utilDttostr(c.t, c.code, buf), c.text) << c.t << " code " << c.code;
    }
}

TEST(Time, WholeSecondTexts)
{
    char buf[48];
    EXPECT_STREQ(utilLttostr(0, 0, buf), "1970:001-00:00:00");
    EXPECT_STREQ(utilLttostr(0, 4, buf), "1970001");
    EXPECT_STREQ(utilLttostr(0, 1000, buf), "1999:001-00:00:00");
    EXPECT_STREQ(util_lttostr(5 * 86400 + 3, 8), "005-00:00:03");
    EXPECT_STREQ(util_lttostr(0, 11), "<UNSUPPORTED FORMAT CODE>");

    const UINT64 ns = 1325771107123000000ULL;
    EXPECT_STREQ(utilTimeString(ns, 0, buf, sizeof buf), "2012:005-13:45:07.123");
    EXPECT_STREQ(utilTimeString(ns, 100, buf, sizeof buf), "2012:005-13:45:07");
    EXPECT_STREQ(utilTimeString(ns - 915148800000000000ULL, 1100, buf, sizeof buf), "2012:005-13:45:07");
    EXPECT_STREQ(utilTimeString(ns, 0, buf, 5), "2012");
    EXPECT_STREQ(utilTimeString(ns, 4, nullptr, 0), "2012005");
    // Code 100 leaves out the four characters of ".123", so the blank text shrinks from 21 to 17.
    // Like any text it is cut to the buffer size less one, as the next check shows.
    EXPECT_EQ(std::string(utilTimeString(UTIL_UNDEFINED_TIMESTAMP, 100, buf, sizeof buf)), std::string(17, ' '));
    EXPECT_EQ(std::string(utilTimeString(UTIL_UNDEFINED_TIMESTAMP, 4, buf, 4)), std::string(3, ' '));
}

TEST(Time, Split)
{
    // The fields are year, day of year, hour, minute, second and milliseconds. For -1.5 the
    // seconds truncate to -1, which is 23:59:59, and -500 ms remain; the formatter shows the same
    // time as 58.500.
    struct {
        REAL64 t;
        INT32 f[6];
    } cases[] = {
        {0.9996, {1970, 1, 0, 0, 1, 0}},
        {1325771107.1234, {2012, 5, 13, 45, 7, 123}},
        {59.9994, {1970, 1, 0, 0, 59, 999}},
        {951868799.0, {2000, 60, 23, 59, 59, 0}},
        {-1.5, {1969, 365, 23, 59, 59, -500}}, // splits at the truncated second
    };
    for (auto &c : cases) {
        INT32 f[6];
        utilTsplit(c.t, &f[0], &f[1], &f[2], &f[3], &f[4], &f[5]);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(f[i], c.f[i]) << c.t << " field " << i;
        util_tsplit(c.t, &f[0], &f[1], &f[2], &f[3], &f[4], &f[5]);
        EXPECT_EQ(f[5], c.f[5]) << c.t;
    }
}

TEST(Time, BrokenDownFields)
{
    UTIL_HTIME ht;
    memset(&ht, 0, sizeof ht);
    // util_etoh reads epoch and fills the other fields; yyyyddd is 2012 * 1000 + 5.
    ht.epoch = INSTANT;
    util_etoh(&ht);
    EXPECT_EQ(ht.yyyyddd, 2012005);
    EXPECT_EQ(ht.year, 2012);
    EXPECT_EQ(ht.month, 1);
    EXPECT_STREQ(ht.mname, "Jan");
    EXPECT_EQ(ht.day, 5);
    EXPECT_EQ(ht.doy, 5);
    EXPECT_EQ(ht.hour, 13);
    EXPECT_EQ(ht.minute, 45);
    EXPECT_NEAR(ht.second, 7.123, 1e-5);

    // -1.5 is day -1 plus 86398.5 seconds, hence 23:59:58.5.
    ht.epoch = -1.5; // a negative remainder moves a day back
    util_etoh(&ht);
    EXPECT_EQ(ht.yyyyddd, 1969365);
    EXPECT_EQ(ht.month, 12);
    EXPECT_EQ(ht.day, 31);
    EXPECT_EQ(ht.hour, 23);
    EXPECT_EQ(ht.minute, 59);
    EXPECT_FLOAT_EQ(ht.second, 58.5f);

    // util_month_day works from year and doy: day 60 less the 31 of January is February 29.
    ht.year = 2012;
    ht.doy = 60;
    util_month_day(&ht);
    EXPECT_EQ(ht.month, 2);
    EXPECT_EQ(ht.day, 29);
    EXPECT_STREQ(ht.mname, "Feb");

    // Round trips through the fields, before and after 1970.
    std::mt19937_64 rng(7);
    for (int i = 0; i < 500; ++i) {
        // Covers -3e9 to 5e9 seconds, about 1874 to 2128, and so 1900 and 2100 without a leap day
        // and 2000 with one. The cast to a signed type must precede the subtraction, or negative
        // times would wrap.
        REAL64 t = (REAL64)((INT64)(rng() % 8000000000ULL) - 3000000000LL) + (rng() % 1000) / 1000.0;
        memset(&ht, 0, sizeof ht);
        ht.epoch = t;
        util_etoh(&ht);
        REAL64 back = ht.epoch;
        // Cleared so that util_htoe has to rebuild it from the fields.
        ht.epoch = 0;
        util_htoe(&ht);
        ASSERT_NEAR(ht.epoch, back, 1e-5) << t;
        ASSERT_EQ(utilYmdtojd(ht.year, ht.month, ht.day), ht.doy) << t;
    }
}

TEST(Time, CalendarHelpers)
{
    // In 2000 March 1 is day 31 + 29 + 1 = 61. 1900 is divisible by 100 but not by 400, so it has
    // no leap day and gives 60.
    EXPECT_EQ(utilYmdtojd(2000, 3, 1), 61);
    EXPECT_EQ(util_ymdtojd(1900, 3, 1), 60);
    EXPECT_EQ(utilYmdtojd(2012, 12, 31), 366);
    INT32 m, d;
    utilJdtomd(2011, 365, &m, &d);
    EXPECT_EQ(m, 12);
    EXPECT_EQ(d, 31);
    EXPECT_EQ(util_jdtomd(2000, 60, &m, &d), 0);
    EXPECT_EQ(m, 2);
    EXPECT_EQ(d, 29);
    utilJdtomd(1900, 60, &m, &d);
    EXPECT_EQ(m, 3);
    EXPECT_EQ(d, 1);

    EXPECT_DOUBLE_EQ(utilYdhmsmtod(2012, 5, 13, 45, 7, 0), 1325771107.0);
    EXPECT_DOUBLE_EQ(util_ydhmsmtod(2012, 0, 0, 0, 0, 0), 1325376000.0) << "day 0 counts as day 1";
    EXPECT_DOUBLE_EQ(utilYdhmsmtod(1969, 365, 23, 59, 59, 0), -1.0);
}

TEST(Time, ParseText)
{
    // -2.0 reports a refused field and -1.0 a text without any, but both are also real times just
    // before 1970, so errno must be cleared first and checked afterwards. Missing fields mean day
    // 1 and midnight: "2012/5" is 1325376000 + 4 * 86400.
    struct {
        const char *text;
        REAL64 want;
        bool einval;
    } cases[] = {
        {"2012:005-13:45:07.123", 1325771107.123, false},
        {"2012", 1325376000.0, false},
        {"2012/5", 1325721600.0, false},
        {"2012:005-13:45:07.5", 1325771107.005, false}, // the last field counts milliseconds
        {"70:001", 0.0, false},                         // two digits: 1900s
        {"PRESENT", 2147483647.0, false},
        {"present", 2147483647.0, false},
        {"12:005", -2.0, true},
        {"2012:367", -2.0, true},
        {"2012:000", -2.0, true},
        {"2012:001-24", -2.0, true},
        {"2012:001-00:60", -2.0, true},
        {"2012:001-00:00:60", -2.0, true},
        {"2012:001-00:00:00:1000", -2.0, true},
        {"99999999999999:001", -2.0, true},
        {"", -1.0, true},
        {"-/.:", -1.0, true},
    };
    for (auto &c : cases) {
        errno = 0;
        REAL64 got = utilAttodt(c.text);
        EXPECT_NEAR(got, c.want, 1e-5) << c.text;
        EXPECT_EQ(errno == EINVAL, c.einval) << c.text;
    }
    EXPECT_DOUBLE_EQ(util_attodt("2012"), 1325376000.0);
    // Only the first 31 characters are read.
    EXPECT_NEAR(utilAttodt("2012:005-13:45:07.123          :99"), 1325771107.123, 1e-5);

    std::mt19937 rng(11);
    for (int i = 0; i < 300; ++i) {
        REAL64 t = (REAL64)(rng() % 2000000000u) + (rng() % 1000) / 1000.0;
        char buf[48];
        ASSERT_NEAR(utilAttodt(utilDttostr(t, 0, buf)), t, 1e-5) << buf;
    }
}

TEST(Time, TextsAreUtcUnderAnyZone)
{
    const char *old = getenv("TZ");
    // Copied at once, since setenv may invalidate the pointer from getenv. In POSIX notation
    // XYZ-5:30 lies east of UTC, with local time ahead.
    std::string saved = old ? old : "";
    setenv("TZ", "XYZ-5:30", 1);
    tzset();
    char buf[48];
    EXPECT_STREQ(utilDttostr(INSTANT, 0, buf), "2012:005-13:45:07.123");
    EXPECT_STREQ(utilDttostr(INSTANT, 7, buf), "2012 01 05 13 45 07");
    EXPECT_NEAR(utilAttodt("2012:005-13:45:07.123"), INSTANT, 1e-5);
    time_t now = time(nullptr);
    struct tm tm;
    localtime_r(&now, &tm);
    INT32 today = utilToday();
    EXPECT_EQ(util_today(), today);
    // tm_yday starts at 0 and tm_year at 1900, hence the two additions.
    EXPECT_EQ(today, (tm.tm_year + 1900) * 1000 + tm.tm_yday + 1);
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// Does nothing, yet must be installed: by default SIGALRM would end the process, and an ignored
// signal would not interrupt the sleep.
void onAlarm(int) {}

TEST(Time, StampsTimersAndSleep)
{
    UINT64 a = utilTimeStamp();
    UINT64 sec = utilCurrentSecond();
    EXPECT_EQ(sec % 1000000000ULL, 0u);
    // The values are unsigned, so the smaller is taken from the larger.
    EXPECT_LE(sec > a ? sec - a : a - sec, 1000000000ULL);
    EXPECT_GE(a, 1600000000ULL * 1000000000ULL);

    struct timeval tv;
    utilMsecToTimeval(&tv, 1500);
    EXPECT_EQ(tv.tv_sec, 1);
    EXPECT_EQ(tv.tv_usec, 500000);
    utilMsecToTimeval(&tv, 999);
    EXPECT_EQ(tv.tv_sec, 0);
    EXPECT_EQ(tv.tv_usec, 999000);

    UTIL_TIMER timer;
    utilInitTimer(&timer);
    // Durations are in nanoseconds, here one minute; the timer has to be initialized before it is
    // started.
    utilStartTimer(&timer, 60ULL * 1000000000ULL);
    EXPECT_FALSE(utilTimerExpired(&timer));

    // A signal in the middle of the sleep does not shorten it.
    struct sigaction sa, old;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = onAlarm;
    sigaction(SIGALRM, &sa, &old);
    struct itimerval it;
    memset(&it, 0, sizeof it);
    // Fires once, 5 ms into the 40 ms sleep, as it_interval stays zero.
    it.it_value.tv_usec = 5000;
    utilStartTimer(&timer, 0);
    setitimer(ITIMER_REAL, &it, nullptr);
    utilDelayMsec(40);
    sigaction(SIGALRM, &old, nullptr);
    UINT64 elapsed = utilElapsedTime(&timer);
    EXPECT_GE(elapsed, 40ULL * 1000000ULL);
    EXPECT_TRUE(utilTimerExpired(&timer));
    // A reset restarts the measurement, so the new reading must be below the one taken after the
    // sleep.
    utilResetTimer(&timer);
    EXPECT_LT(utilElapsedTime(&timer), elapsed);
    // The timer contains a pthread mutex, destroyed here after the last timer call.
    pthread_mutex_destroy(&timer.mutex);
}

} // namespace
