// Epoch seconds, calendar fields, time texts, time stamps, timers and the
// millisecond sleep. Calendar fields are always UTC, Gregorian, without
// leap seconds.
#include "util/util.h"

#include <errno.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <time.h>

// Converts between seconds since 1970, calendar fields and texts, and builds timers and time
// stamps on the wall clock. Going to calendar fields, yearOfDay finds the year and day of year and
// utilJdtomd the month; going back, util_htoe relies on daysFromCivil. The text calls end in
// utilDttostr, which picks the format by code. Epochs are REAL64 seconds, while time stamps and
// timer intervals are UINT64 nanoseconds. Text calls without a caller's buffer share static ones,
// and a timer must pass through utilInitTimer before its other calls.
static const INT32 MONTH_DAYS[2][12] = {
    {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
    {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
};
static const char *const MONTH_NAMES[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
static const char *const DAY_NAMES[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

static const char UNSUPPORTED[] = "<UNSUPPORTED FORMAT CODE>";

// Epochs beyond this many seconds (about a million years) have no calendar
// fields that fit the records; they come only from corrupt input.
static const double MAX_FIELD_EPOCH = 3.0e13;
// Time texts are given for the years 1 to 9999, so that every text fits its
// buffer; other times get the code's blank text.
static const double MIN_TEXT_EPOCH = -62135596800.0;  // 0001-01-01
static const double MAX_TEXT_EPOCH = 253402300799.0;  // 9999-12-31 23:59:59

// 2000 is a leap year and 1900 is not. The result also serves as the row index into MONTH_DAYS.
static bool isLeap(INT64 year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Days from 1970-01-01 to the given date (proleptic Gregorian).
static INT64 daysFromCivil(INT64 y, INT64 m, INT64 d)
{
    // January and February count as part of the year before, so that a leap day falls at the very
    // end of the counted year.
    y -= m <= 2;
    // Eras are blocks of 400 years, each 146097 days long. The adjustment makes the division round
    // down for negative years.
    INT64 era = (y >= 0 ? y : y - 399) / 400;
    INT64 yoe = y - era * 400;
    // The fraction gives the days before each month counted from March: 0 for March, 31 for April,
    // 61 for May.
    INT64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    INT64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the number of days from 0000-03-01 to 1970-01-01, so 1970-01-01 itself gives 0.
    return era * 146097 + doe - 719468;
}

// The year that holds day number z (days from 1970-01-01), and the 1-based
// day of that year.
static void yearOfDay(INT64 z, INT64 *year, INT64 *doy)
{
    z += 719468;
    INT64 era = (z >= 0 ? z : z - 146096) / 146097;
    INT64 doe = z - era * 146097;
    // Taking out the leap days first makes the division by 365 land on the right year of the era,
    // 0 to 399. For 1970-01-01 doe is 135080 and yoe is 369, the year from March 1969.
    INT64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    INT64 y = yoe + era * 400;
    INT64 doyMar = doe - (365 * yoe + yoe / 4 - yoe / 100);
    INT64 mp = (5 * doyMar + 2) / 153;
    INT64 m = mp + (mp < 10 ? 3 : -9);
    // Moves January and February back into the civil year they belong to; in the same example 1969
    // becomes 1970.
    y += m <= 2;
    *year = y;
    *doy = (z - 719468) - daysFromCivil(y, 1, 1) + 1;
}

// UTC calendar fields of whole seconds.
struct Civil {
    INT32 year, month, day, doy, hour, minute, second, wday;
};

static void civilOf(INT64 s, Civil *c)
{
    // Rounds down, so that r is never negative: s = -1 gives day -1 and r = 86399, which is
    // 23:59:59 on 1969-12-31.
    INT64 d = s >= 0 ? s / 86400 : -((-s + 86399) / 86400);
    INT64 r = s - d * 86400;
    INT64 year, doy;
    yearOfDay(d, &year, &doy);
    c->year = (INT32)year;
    c->doy = (INT32)doy;
    utilJdtomd(c->year, c->doy, &c->month, &c->day);
    c->hour = (INT32)(r / 3600);
    c->minute = (INT32)(r % 3600 / 60);
    c->second = (INT32)(r % 60);
    INT64 w = (d + 4) % 7; // 1970-01-01 was a Thursday
    // The remainder is negative for days well before 1970; adding 7 brings it back to 0 for Sunday
    // through 6 for Saturday.
    c->wday = (INT32)(w < 0 ? w + 7 : w);
}

// Takes off whole months until the day fits: day 60 is 1 March in 2023 but 29 February in 2024.
// Either output may be null.
void utilJdtomd(INT32 year, INT32 doy, INT32 *month, INT32 *day)
{
    const INT32 *len = MONTH_DAYS[isLeap(year)];
    INT32 m = 0;
    // Stopping at December keeps the index inside the table; a day number past the end of the year
    // shows up as a December day above 31.
    while (m < 11 && doy > len[m]) {
        doy -= len[m];
        ++m;
    }
    if (month != nullptr)
        *month = m + 1;
    if (day != nullptr)
        *day = doy;
}

int util_jdtomd(INT32 year, INT32 doy, INT32 *month, INT32 *day)
{
    utilJdtomd(year, doy, month, day);
    return 0;
}

INT32 utilYmdtojd(INT32 year, INT32 month, INT32 day)
{
    const INT32 *len = MONTH_DAYS[isLeap(year)];
    INT32 doy = day;
    // Adds the lengths of the months before this one: 1 March 2024 gives 31 + 29 + 1 = 61. The
    // bound of 12 keeps a larger month from reading past the table.
    for (INT32 m = 1; m < month && m <= 12; ++m)
        doy += len[m - 1];
    return doy;
}

INT32 util_ymdtojd(INT32 year, INT32 month, INT32 day)
{
    return utilYmdtojd(year, month, day);
}

// year and doy must be set beforehand; the month, day and month name are derived from them.
void util_month_day(UTIL_HTIME *ht)
{
    if (ht == nullptr)
        return;
    utilJdtomd(ht->year, ht->doy, &ht->month, &ht->day);
    strcpy(ht->mname, MONTH_NAMES[ht->month - 1]);
}

void util_etoh(UTIL_HTIME *ht)
{
    if (ht == nullptr)
        return;
    REAL64 epoch = ht->epoch;
    // Written as a negated test so that NaN is caught too. Such a record keeps its epoch and has
    // every other field cleared.
    if (!(fabs(epoch) <= MAX_FIELD_EPOCH)) {
        memset(ht, 0, sizeof *ht);
        ht->epoch = epoch;
        return;
    }
    INT64 d = (INT64)(epoch / 86400.0);
    REAL64 r = epoch - (REAL64)d * 86400.0;
    ht->hour = ht->minute = 0;
    ht->second = 0;
    if (r != 0) {
        // The cast above rounds towards zero, so a time before 1970 leaves a negative rest.
        // Borrowing one day turns epoch -1 into 23:59:59 of the day before.
        if (r < 0) {
            d -= 1;
            r += 86400.0;
        }
        ht->hour = (INT32)(r / 3600.0);
        ht->minute = (INT32)((r - ht->hour * 3600.0) / 60.0);
        ht->second = (REAL32)(r - ht->hour * 3600.0 - ht->minute * 60.0);
    }
    INT64 year, doy;
    yearOfDay(d, &year, &doy);
    ht->year = (INT32)year;
    ht->doy = (INT32)doy;
    // Year and day of year share one number: day 61 of 2024 is 2024061. util_htoe reads this
    // field, not year and doy.
    ht->yyyyddd = (INT32)(year * 1000 + doy);
    util_month_day(ht);
}

// Only yyyyddd and the time of day count here; changes to year, month, day or doy have no effect
// on the epoch.
void util_htoe(UTIL_HTIME *ht)
{
    if (ht == nullptr)
        return;
    INT64 year = ht->yyyyddd / 1000;
    // Subtracting 1 before the remainder gives days from 0, so 1970001 yields epoch day 0. A day
    // beyond the year's end runs on into the next year.
    INT64 days = daysFromCivil(year, 1, 1) + ((INT64)ht->yyyyddd - 1) % 1000;
    ht->epoch = (REAL64)days * 86400.0 + ht->hour * 3600.0 + ht->minute * 60.0 + (REAL64)ht->second;
}

REAL64 utilYdhmsmtod(INT32 year, INT32 day, INT32 hour, INT32 minute, INT32 second, INT32 msec)
{
    UTIL_HTIME ht;
    memset(&ht, 0, sizeof ht);
    // Day 0 is taken as day 1, because util_htoe would read a day part of 000 as 999 days.
    ht.yyyyddd = (INT32)((INT64)year * 1000 + (day == 0 ? 1 : day));
    ht.hour = hour;
    ht.minute = minute;
    ht.second = (REAL32)second + (REAL32)msec / 1000.0f;
    util_htoe(&ht);
    return ht.epoch;
}

REAL64 util_ydhmsmtod(INT32 year, INT32 day, INT32 hour, INT32 minute, INT32 second, INT32 msec)
{
    return utilYdhmsmtod(year, day, hour, minute, second, msec);
}

// Milliseconds rounded half up; 1000 carries into the second.
static INT32 roundMsec(REAL64 fraction)
{
    REAL64 f = fraction * 1000.0;
    // A fraction of 0.9996 gives 1000, which is no valid millisecond field, so callers have to
    // test for it and carry.
    INT32 ms = (INT32)f;
    if (f - ms >= 0.5)
        ++ms;
    return ms;
}

void utilTsplit(REAL64 t, INT32 *year, INT32 *doy, INT32 *hour, INT32 *minute, INT32 *second, INT32 *msec)
{
    Civil c;
    INT32 ms = 0;
    // The comparison is false for NaN, so NaN and times out of range both give fields of zero.
    // Null outputs are skipped.
    if (fabs(t) <= MAX_FIELD_EPOCH) {
        INT64 s = (INT64)t;
        ms = roundMsec(t - (REAL64)s);
        if (ms >= 1000) {
            s += 1;
            ms = 0;
        }
        civilOf(s, &c);
    } else {
        memset(&c, 0, sizeof c);
    }
    if (year) *year = c.year;
    if (doy) *doy = c.doy;
    if (hour) *hour = c.hour;
    if (minute) *minute = c.minute;
    if (second) *second = c.second;
    if (msec) *msec = ms;
}

void util_tsplit(REAL64 t, INT32 *year, INT32 *doy, INT32 *hour, INT32 *minute, INT32 *second, INT32 *msec)
{
    utilTsplit(t, year, doy, hour, minute, second, msec);
}

INT32 utilToday(void)
{
    time_t now = time(nullptr);
    struct tm tm;
    if (localtime_r(&now, &tm) == nullptr)
        return 0;
    // This is the local date, unlike the UTC fields elsewhere. tm_year counts from 1900 and
    // tm_yday from 0, so 1 March 2024 is 124 and 60, giving 2024061.
    return (tm.tm_year + 1900) * 1000 + tm.tm_yday + 1;
}

INT32 util_today(void)
{
    return utilToday();
}

// Width of the blank text of each code; -1 for the codes without a format.
static int blankWidth(int code)
{
    // A negative width is also how the text calls recognise an unsupported code, so a new format
    // needs its entry here.
    static const int widths[16] = {21, 25, 19, 16, 7, 16, 14, 19, 16, 7, -1, -1, -1, -1, 17, 8};
    return code >= 0 && code < 16 ? widths[code] : -1;
}

// Codes whose text ends in a point and three digits of milliseconds.
static bool hasMsecTail(int code)
{
    return code == 0 || code == 1 || code == 2 || code == 3 || code == 8;
}

// Callers must have checked that the code has a width, since -1 would turn into a huge size for
// memset.
static char *blankText(int code, char *buffer)
{
    int width = blankWidth(code);
    memset(buffer, ' ', (size_t)width);
    buffer[width] = 0;
    return buffer;
}

// Room of every text buffer: 41 characters and the terminator.
#define TEXT_SIZE 42

// The text is copied afresh on each call because callers get a writable pointer and may have
// changed it. The caller's own buffer is not filled in this case.
static char *unsupported()
{
    static char text[sizeof UNSUPPORTED];
    memcpy(text, UNSUPPORTED, sizeof UNSUPPORTED);
    return text;
}

// The buffer of utilDttostr and utilTimeString for callers that pass none.
static char sharedText[TEXT_SIZE];

char *utilDttostr(REAL64 t, int code, char *buffer)
{
    if (buffer == nullptr)
        buffer = sharedText;
    // Codes from 1000 up use the same formats for times counted from another origin: 1004 adds the
    // offset and then formats as code 4.
    if (code >= 1000) {
        code -= 1000;
        t += UTIL_1999_OFFSET;
    }
    if (blankWidth(code) < 0)
        return unsupported();
    // The negated test sends NaN to the blank text as well.
    if (!(t >= MIN_TEXT_EPOCH && t <= MAX_TEXT_EPOCH))
        return blankText(code, buffer);

    if (code == 2 || code == 8) {
        INT64 s = (INT64)t;
        INT32 ms = roundMsec(t - (REAL64)s);
        if (ms >= 1000) {
            s += 1;
            ms -= 1000;
        }
        // These two codes show a length of time, not a date, and a year here is always 365 days.
        // For 31622400 seconds, which is 366 days, code 2 gives 01:001-00:00:00.000, while code 8
        // puts all days in one count.
        INT64 years = s / 31536000, rest = code == 2 ? s % 31536000 : s;
        INT64 days = rest / 86400;
        rest %= 86400;
        INT32 h = (INT32)(rest / 3600), m = (INT32)(rest % 3600 / 60), sec = (INT32)(rest % 60);
        if (code == 2)
            snprintf(buffer, TEXT_SIZE, "%2.2d:%3.3d-%2.2d:%2.2d:%2.2d.%3.3d", (int)years, (int)days, h, m, sec, ms);
        else
            snprintf(buffer, TEXT_SIZE, "%3.3d-%2.2d:%2.2d:%2.2d.%3.3d", (int)days, h, m, sec, ms);
        return buffer;
    }

    Civil c;
    if (code == 0 || code == 1 || code == 3) {
        // Rounded to the millisecond, carrying into the minute and beyond, so
        // that 59.9996 s reads as the next minute and never as 60.000.
        INT64 s = (INT64)floor(t);
        INT32 ms = roundMsec(t - (REAL64)s);
        if (ms >= 1000) {
            s += 1;
            ms -= 1000;
        }
        civilOf(s, &c);
        if (code == 0)
            snprintf(buffer, TEXT_SIZE, "%4.4d:%3.3d-%2.2d:%2.2d:%2.2d.%3.3d", c.year, c.doy, c.hour, c.minute,
                     c.second, ms);
        else if (code == 1)
            snprintf(buffer, TEXT_SIZE, "%s %2.2d, %4.4d %2.2d:%2.2d:%2.2d.%3.3d", MONTH_NAMES[c.month - 1], c.day,
                     c.year, c.hour, c.minute, c.second, ms);
        else
            snprintf(buffer, TEXT_SIZE, "%4.4d%3.3d%2.2d%2.2d%2.2d.%3.3d", c.year, c.doy, c.hour, c.minute, c.second,
                     ms);
        return buffer;
    }

    // The remaining codes show whole seconds and drop the fraction, so 59.9996 s reads as 59 with
    // code 15.
    civilOf((INT64)t, &c);
    switch (code) {
    case 4:
        snprintf(buffer, TEXT_SIZE, "%4.4d%3.3d", c.year, c.doy);
        break;
    case 5:
        snprintf(buffer, TEXT_SIZE, "%s %2.2d/%2.2d/%4.4d", DAY_NAMES[c.wday], c.month, c.day, c.year);
        break;
    case 6:
        snprintf(buffer, TEXT_SIZE, "%4.4d%2.2d%2.2d%2.2d%2.2d%2.2d", c.year, c.month, c.day, c.hour, c.minute,
                 c.second);
        break;
    case 7:
        snprintf(buffer, TEXT_SIZE, "%4.4d %2.2d %2.2d %2.2d %2.2d %2.2d", c.year, c.month, c.day, c.hour, c.minute,
                 c.second);
        break;
    case 9:
        snprintf(buffer, TEXT_SIZE, "%2.2d%3.3d%2.2d", c.year - 2000, c.doy, c.hour);
        break;
    case 14:
        snprintf(buffer, TEXT_SIZE, "%02d %s %04d (%03d)", c.day, MONTH_NAMES[c.month - 1], c.year, c.doy);
        break;
    // Only 15 can arrive here: codes without a width were turned away above, and 0 to 3 and 8 have
    // already returned.
    default: // 15
        snprintf(buffer, TEXT_SIZE, "%02d:%02d:%02d", c.hour, c.minute, c.second);
        break;
    }
    return buffer;
}

char *util_dttostr(REAL64 t, int code)
{
    // A buffer of its own, so this result survives later utilDttostr calls that use sharedText.
    static char shared[TEXT_SIZE];
    return utilDttostr(t, code, shared);
}

// The code without the 1999 offset, for the choice of format.
static int baseCode(int code)
{
    return code >= 1000 ? code - 1000 : code;
}

static void cutMsecTail(char *text, int code)
{
    size_t len = strlen(text);
    // Takes off the point and three digits, for codes above 1000 too. Whole seconds would show
    // only .000 there.
    if (hasMsecTail(baseCode(code)) && len >= 4)
        text[len - 4] = 0;
}

char *utilLttostr(long seconds, int code, char *buffer)
{
    char *text = utilDttostr((REAL64)seconds, code, buffer);
    if (strcmp(text, UNSUPPORTED) != 0)
        cutMsecTail(text, code);
    return text;
}

char *util_lttostr(long seconds, int code)
{
    static char shared[TEXT_SIZE];
    return utilLttostr(seconds, code, shared);
}

// Formats a nanosecond time stamp. Adding 100 to a code asks for whole seconds, so 100 is code 0
// without milliseconds, and 1100 is the same with the 1999 offset. Texts longer than the buffer
// are cut to length - 1 characters.
char *utilTimeString(UINT64 timestamp, int code, char *buffer, int length)
{
    if (buffer == nullptr) {
        buffer = sharedText;
        length = TEXT_SIZE;
    }
    if (length <= 0)
        return buffer;
    bool whole = false;
    int base = baseCode(code);
    if (base >= 100 && base < 200) {
        whole = true;
        code -= 100;
    }
    char text[TEXT_SIZE];
    // An undefined time gives blanks as wide as the code's blank text, so that columns stay
    // aligned.
    if (timestamp == UTIL_UNDEFINED_TIMESTAMP) {
        if (blankWidth(baseCode(code)) < 0)
            snprintf(text, sizeof text, "%s", UNSUPPORTED);
        else
            blankText(baseCode(code), text);
        if (whole)
            cutMsecTail(text, code);
    } else {
        char *result = whole ? utilLttostr((long)(timestamp / 1000000000ULL), code, text)
                             : utilDttostr((REAL64)timestamp / 1e9, code, text);
        // For an unsupported code the result points to that static text and not to the local
        // buffer, so it is copied over.
        if (result != text)
            snprintf(text, sizeof text, "%s", result);
    }
    snprintf(buffer, (size_t)length, "%s", text);
    return buffer;
}

// Reads a field as a whole number; false when it is out of the int range.
static bool field(const char *text, long *value)
{
    // strtol sets errno on overflow but never clears it, so an old ERANGE would otherwise be
    // mistaken for a new one.
    errno = 0;
    long v = strtol(text, nullptr, 10);
    if (errno == ERANGE || v > 2147483647L || v < -2147483647L)
        return false;
    *value = v;
    return true;
}

// Reads year, day of year, hour, minute, second and millisecond, in that order: 2024-061/12:30 is
// 12:30 on 1 March 2024. Fields left out default to day 1 and zero. Returns -1 when there is
// nothing to read and -2 when a field is out of range, both with errno set to EINVAL.
REAL64 utilAttodt(const char *text)
{
    if (text == nullptr) {
        errno = EINVAL;
        return -1.0;
    }
    if (strcasecmp(text, "present") == 0)
        return 2147483647.0;
    char copy[32];
    // utilParse writes into its text, so it gets a copy, of which at most 31 characters are kept.
    snprintf(copy, sizeof copy, "%s", text);
    char *tokens[6];
    int count = utilParse(copy, tokens, "-/.:(),;", 6, 0);
    if (count < 1 || count > 6) {
        errno = EINVAL;
        return -1.0;
    }
    long v[6] = {0, 1, 0, 0, 0, 0};
    for (int i = 0; i < count; ++i) {
        if (!field(tokens[i], &v[i])) {
            errno = EINVAL;
            return -2.0;
        }
    }
    // Two-character years belong to the 1900s: 99 is 1999, while 24 becomes 1924 and fails the
    // range test below.
    if (strlen(tokens[0]) == 2)
        v[0] += 1900;
    // The upper bound on the year keeps year * 1000 + day within INT32.
    if (v[0] < 1970 || v[0] > 2147482 || v[1] < 1 || v[1] > 366 || v[2] < 0 || v[2] > 23 || v[3] < 0 ||
        v[3] > 59 || v[4] < 0 || v[4] > 59 || v[5] < 0 || v[5] > 999) {
        errno = EINVAL;
        return -2.0;
    }
    return utilYdhmsmtod((INT32)v[0], (INT32)v[1], (INT32)v[2], (INT32)v[3], (INT32)v[4], (INT32)v[5]);
}

REAL64 util_attodt(const char *text)
{
    return utilAttodt(text);
}

UINT64 utilTimeStamp(void)
{
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return (UINT64)tv.tv_sec * 1000000000ULL + (UINT64)tv.tv_usec * 1000ULL;
}

UINT64 utilCurrentSecond(void)
{
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    // Rounds to the nearest second; exactly half a second stays with the lower one.
    UINT64 s = (UINT64)tv.tv_sec + (tv.tv_usec > 500000 ? 1 : 0);
    return s * 1000000000ULL;
}

// Creates the mutex, so it has to run once before the timer is shared. With an interval of 0 the
// timer counts as expired as soon as the clock moves on.
void utilInitTimer(UTIL_TIMER *timer)
{
    if (timer == nullptr)
        return;
    pthread_mutex_init(&timer->mutex, nullptr);
    timer->start = utilTimeStamp();
    timer->interval = 0;
}

void utilStartTimer(UTIL_TIMER *timer, UINT64 interval)
{
    pthread_mutex_lock(&timer->mutex);
    timer->interval = interval;
    timer->start = utilTimeStamp();
    pthread_mutex_unlock(&timer->mutex);
}

// Starts the measurement again and keeps the interval given to utilStartTimer.
void utilResetTimer(UTIL_TIMER *timer)
{
    pthread_mutex_lock(&timer->mutex);
    timer->start = utilTimeStamp();
    pthread_mutex_unlock(&timer->mutex);
}

static UINT64 elapsedSince(UINT64 start)
{
    UINT64 now = utilTimeStamp();
    return now > start ? now - start : 0; // the clock may be set back
}

UINT64 utilElapsedTime(UTIL_TIMER *timer)
{
    pthread_mutex_lock(&timer->mutex);
    UINT64 elapsed = elapsedSince(timer->start);
    pthread_mutex_unlock(&timer->mutex);
    return elapsed;
}

bool utilTimerExpired(UTIL_TIMER *timer)
{
    pthread_mutex_lock(&timer->mutex);
    // Expiry needs more than the interval to have passed; exactly the interval is not enough. If
    // the clock is set back behind the start, the elapsed time is 0 and the timer runs on.
    bool expired = elapsedSince(timer->start) > timer->interval;
    pthread_mutex_unlock(&timer->mutex);
    return expired;
}

void utilDelayMsec(UINT32 ms)
{
    struct timespec want, left;
    want.tv_sec = ms / 1000;
    want.tv_nsec = (long)(ms % 1000) * 1000000L;
    // When a signal interrupts the sleep, nanosleep stores the time still to go, and only that is
    // slept next. Restarting with the full time could prolong the delay without end.
    while (nanosleep(&want, &left) != 0 && errno == EINTR)
        want = left;
}

void utilMsecToTimeval(struct timeval *tv, UINT32 ms)
{
    if (tv == nullptr)
        return;
    tv->tv_sec = ms / 1000;
    // The remainder keeps the microseconds below one million: 1500 ms becomes 1 s and 500000
    // microseconds.
    tv->tv_usec = (suseconds_t)(ms % 1000) * 1000;
}
