/*
 * Checks the conversions between numbers and text with tables of inputs and expected results.
 * Where a result could depend on the decimal separator, the test runs its table once for each
 * entry of kLocales and holds a GlobalLocale meanwhile, so calls that fall back on sysfmt see that
 * locale's record. The records are shared by the whole process, so these tests must not run in
 * parallel threads.
 */
#include "support/formatsettings.h"
#include "support/numtext.h"
#include "../common/qt_print.h"

#include <gtest/gtest.h>

#include <new>
#include <ostream>

namespace {

// Rebuilds the process-wide records as a program started under loc would
// have them, and back to the C locale afterwards.
struct GlobalLocale {
  explicit GlobalLocale(const QLocale& loc) { rebuild(loc); }
  // Goes back to the C locale, not to whatever was set before, so later tests start from a known
  // state.
  ~GlobalLocale() { rebuild(QLocale::c()); }
  static void rebuild(const QLocale& loc)
  {
    // The default locale has to be set first, because the records built below take their settings
    // from it.
    QLocale::setDefault(loc);
    // The record is destroyed and built again in the same storage, so pointers and references to
    // sysfmt stay usable. Without the destructor call the old members would never be released.
    sysfmt.~TFormatSettings();
    new (&sysfmt) TFormatSettings();
    stdfmt.~TFormatSettingsStd();
    new (&stdfmt) TFormatSettingsStd("dd.MM.yyyy", "HH:mm:ss", '.');
  }
};

// The two differ in the decimal separator: a point in C, a comma in Russian.
const QLocale kLocales[] = {QLocale::c(), QLocale(QLocale::Russian, QLocale::Russia)};

} // namespace

TEST(NumText, RoundingOnTheText)
{
  // Halves go away from zero: 2.5 gives 3 and -2.5 gives -3. The near misses fit a text of eight
  // decimals: 2.499999996 becomes 2.50000000 and rounds to 3, while 2.49999999 stays below the
  // half and gives 2. Truncation sees the same text, so 2.999999996 gives 3.
  struct Case {
    double x;
    long long round;
    long long trunc;
  } cases[] = {
      {2.5, 3, 2},          {-2.5, -3, -2},      {2.499999996, 3, 2}, {2.49999999, 2, 2},
      {0.5, 1, 0},          {0.49, 0, 0},        {-0.49, 0, 0},       {2.999999996, 3, 3},
      {-2.999999996, -3, -3}, {7, 7, 7},         {0, 0, 0},           {-0.000000001, 0, 0},
      {2147483646.5, 2147483647, 2147483646},
  };
  for (const QLocale& loc : kLocales) {
    GlobalLocale g(loc);
    for (const Case& c : cases) {
      EXPECT_EQ(round2(c.x), c.round) << c.x << " in " << loc.name().toStdString();
      EXPECT_EQ(round264(c.x), c.round) << c.x;
      EXPECT_EQ(trunc2(c.x), c.trunc) << c.x;
      EXPECT_EQ(trunc264(c.x), c.trunc) << c.x;
    }
    // These values lie beyond the range of int, so only the 64-bit functions are asked.
    EXPECT_EQ(round264(5000000000.5), 5000000001LL);
    EXPECT_EQ(trunc264(-5000000000.75), -5000000000LL);
  }
}

TEST(NumText, RoundToPowerOfTen)
{
  // p is the exponent of the last place kept: -3 keeps thousandths, 0 rounds to whole numbers. A
  // carry may run through all the digits, as in 9.9996 to 10.0.
  struct Case {
    double x;
    int p;
    double expect;
  } cases[] = {
      {1.2345, -3, 1.235},   {1.234, -3, 1.234},   {0.0005, -3, 0.001}, {0.0004, -3, 0},
      {-1.2345, -3, -1.235}, {2.45, -1, 2.5},      {2.44999, -1, 2.4},  {0.001234, -3, 0.001},
      {9.9996, -3, 10.0},    {0.9996, -3, 1.0},    {2.5, 0, 3},         {-2.5, 0, -3},
      {12, -3, 12},          {1234567890.1235, -3, 1234567890.124},     {3.14159, -2, 3.14},
  };
  for (const QLocale& loc : kLocales) {
    GlobalLocale g(loc);
    for (const Case& c : cases)
      EXPECT_DOUBLE_EQ(roundto2(c.x, c.p), c.expect)
          << c.x << " to 10^" << c.p << " in " << loc.name().toStdString();
  }
  // The unchanged case hands back the very argument.
  const double x = 1.234;
  // An exact comparison, unlike EXPECT_DOUBLE_EQ, which would let a difference in the last bits
  // pass.
  EXPECT_EQ(roundto2(x, -3), x);
  // Scaled by 1000 this value would no longer fit a 64-bit integer.
  EXPECT_EQ(roundto2(9.0e18, -3), 9.0e18) << "no decimals: unchanged";
}

TEST(NumText, ReadingIntegers)
{
  for (const QLocale& loc : kLocales) {
    GlobalLocale g(loc);
    const std::string where = loc.name().toStdString();
    int v = 0;
    EXPECT_TRUE(trystrtoint("42", v)) << where;
    EXPECT_EQ(v, 42);
    EXPECT_TRUE(trystrtoint("-7", v));
    EXPECT_EQ(v, -7);
    EXPECT_TRUE(trystrtoint("08", v)) << "decimal, not octal";
    EXPECT_EQ(v, 8);
    EXPECT_FALSE(trystrtoint("12a", v));
    EXPECT_FALSE(trystrtoint("", v));
    // Thousands separators are refused under both locales, the no-break space here and the comma
    // below.
    EXPECT_FALSE(trystrtoint(QString::fromUtf8("1\u00A0000"), v)) << where;
    EXPECT_FALSE(trystrtoint("1,000", v)) << where;
    EXPECT_FALSE(trystrtoint("12", v, 0, 10));
    EXPECT_EQ(v, 12) << "set even outside the range";
    // The upper bound belongs to the range.
    EXPECT_TRUE(trystrtoint("10", v, 0, 10));
    long long w = 0;
    EXPECT_TRUE(trystrtoint("-9000000000", w));
    EXPECT_EQ(w, -9000000000LL);
  }
}

TEST(NumText, IntegerCharacterTest)
{
  // Spaces may stand before the sign, after it and at the end, but not between digits, and a tab
  // is no space here. One sign at most, and it needs a digit. The 30-digit row passes because this
  // form does not ask whether the number fits a type.
  struct Case {
    const char* s;
    bool is;
  } cases[] = {
      {" - 12 ", true}, {"12", true},  {"+5", true},  {"  7", true},   {"-0", true},
      {"12 3", false},  {"1-", false}, {"", false},   {"   ", false},  {"-", false},
      {"--1", false},   {"+-1", false}, {"1.5", false}, {"a1", false}, {"12\t", false},
      {"123456789012345678901234567890", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(isinteger(c.s), c.is) << "'" << c.s << "'";
  int v = 0;
  EXPECT_TRUE(isinteger(" 15", v));
  EXPECT_EQ(v, 15);
  // With a result to fill, the number must also fit an int.
  EXPECT_FALSE(isinteger("99999999999", v));
}

TEST(NumText, Hexadecimal)
{
  bool ok = false;
  EXPECT_EQ(hextoint("FF", &ok), 255);
  EXPECT_TRUE(ok);
  // All 32 bits are accepted and read as two's complement.
  EXPECT_EQ(hextoint("ffffffff", &ok), -1);
  EXPECT_TRUE(ok);
  hextoint("G1", &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(hextoint("10", nullptr), 16);
  EXPECT_EQ(hextoint64("-1A", &ok), -26);
  EXPECT_TRUE(ok);
  EXPECT_EQ(hextoint64("7fffffffffffffff", &ok), 9223372036854775807LL);

  // The width pads with zeros but does not count the sign: -255 at width 4 gives -00FF. Longer
  // numbers lose their high digits: 74565 is 12345 in hexadecimal and leaves 2345.
  struct Case {
    long long v;
    int width;
    const char* text;
  } cases[] = {
      {255, 4, "00FF"}, {-255, 4, "-00FF"}, {74565, 4, "2345"}, {0, 3, "000"},
      {0xABCDEF, 6, "ABCDEF"}, {(-9223372036854775807LL - 1), 16, "-8000000000000000"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(inttohex(c.v, c.width), QString(c.text)) << c.v;
}

TEST(NumText, FloatWithEitherSeparator)
{
  struct Case {
    const char* s;
    bool ok;
    double v;
  } cases[] = {
      {"1,5", true, 1.5},   {"1.5", true, 1.5},     {"-0,25", true, -0.25}, {"3", true, 3},
      {"1.234,5", false, 0}, {"1,234.5", false, 0}, {"x", false, 0},        {"", false, 0},
  };
  for (const QLocale& loc : kLocales) {
    GlobalLocale g(loc);
    for (const Case& c : cases) {
      double v = -1;
      EXPECT_EQ(trystrtofloat2(c.s, v), c.ok) << c.s << " in " << loc.name().toStdString();
      EXPECT_EQ(trystrtofloat2(QString(c.s)), c.ok) << c.s;
      // Starts as the opposite of the expected answer, so a call that leaves the flag alone fails.
      bool ok = !c.ok;
      const double w = strtofloat2(c.s, &ok);
      EXPECT_EQ(ok, c.ok) << c.s;
      if (c.ok) {
        EXPECT_DOUBLE_EQ(v, c.v) << c.s;
        EXPECT_DOUBLE_EQ(w, c.v) << c.s;
      }
    }
    EXPECT_FALSE(trystrtofloat2(QString::fromUtf8("1\u00A0234,5")));
  }
  // An explicit record in place of sysfmt.
  QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
  // The record keeps the Russian settings it was built under. The default is put back before it is
  // used, so the checks below depend on the record passed in.
  TFormatSettings ru;
  QLocale::setDefault(QLocale::c());
  double v = 0;
  EXPECT_TRUE(isfloat("2.75", v, &ru));
  EXPECT_DOUBLE_EQ(v, 2.75);
  EXPECT_TRUE(trystrtofloat2("2,75", v, &ru));
  EXPECT_DOUBLE_EQ(strtofloat2("-1.5", nullptr, &ru), -1.5);
}

TEST(NumText, CheckNum)
{
  // A null pointer drops the condition it stands for. With both null, the text still has to be a
  // number.
  int i = 0;
  double d = 0;
  EXPECT_TRUE(checknum("12", &i, &d));
  EXPECT_EQ(i, 12);
  EXPECT_DOUBLE_EQ(d, 12);
  EXPECT_FALSE(checknum("1.5", &i, &d)) << "both conditions must hold";
  EXPECT_DOUBLE_EQ(d, 1.5) << "the double is still read";
  EXPECT_TRUE(checknum("1.5", nullptr, &d));
  EXPECT_FALSE(checknum("1.5", &i, nullptr));
  EXPECT_TRUE(checknum("1,5", nullptr, nullptr));
  EXPECT_FALSE(checknum("z", nullptr, nullptr));
}

TEST(NumText, SmallConversions)
{
  // Digits are cut toward zero: 1.2399 times 100 is 123.99, cut to 123, giving 1.23. A negative
  // count cuts before the point, so 157 becomes 150.
  EXPECT_DOUBLE_EQ(cutdouble(1.2399, 2), 1.23);
  EXPECT_DOUBLE_EQ(cutdouble(-1.2399, 2), -1.23);
  EXPECT_DOUBLE_EQ(cutdouble(1.99, 0), 1);
  EXPECT_DOUBLE_EQ(cutdouble(157.0, -1), 150);
  EXPECT_DOUBLE_EQ(cutdouble(1.2399, 2, 1000), 1.239) << "a given scale wins";
  EXPECT_DOUBLE_EQ(cutdouble(1.2399, 1, 0.5), 1.2) << "a scale below 1 is not used";

  // The percentage is clamped to 0..100, and the result is cut toward zero: half of 7 gives 3.
  EXPECT_EQ(getpercent(200, 150), 200);
  EXPECT_EQ(getpercent(200, -5), 0);
  EXPECT_EQ(getpercent(7, 50), 3);
  EXPECT_EQ(getpercent(-7, 50), -3);

  // The third decade runs to the end of the month, so leap years matter: 29 days in February 2004,
  // 28 in 2003. Decade 0 is answered with the last decade too.
  struct Decade {
    int decade, year, month, first, last;
  } decades[] = {
      {1, 2004, 2, 1, 10}, {2, 2004, 2, 11, 20}, {3, 2004, 2, 21, 29},
      {3, 2003, 2, 21, 28}, {0, 2003, 12, 21, 31}, {3, 2000, 4, 21, 30},
  };
  for (const Decade& c : decades) {
    int first = 0, last = 0;
    getdecadedays(c.decade, c.year, c.month, first, last);
    EXPECT_EQ(first, c.first) << c.decade << " " << c.year << "-" << c.month;
    EXPECT_EQ(last, c.last) << c.decade << " " << c.year << "-" << c.month;
  }

  // 12 + 30/60 + 36/3600 is 12.51. South and west make it negative, and the letter may be lower
  // case.
  EXPECT_DOUBLE_EQ(gmstofloat(12, 30, 36, 'N'), 12.51);
  EXPECT_DOUBLE_EQ(gmstofloat(12, 30, 36, 's'), -12.51);
  EXPECT_DOUBLE_EQ(gmstofloat(12, 30, 36, 'W'), -12.51);
  EXPECT_DOUBLE_EQ(gmstofloat(12, 30, 36, 'E'), 12.51);
}

TEST(NumText, DegreesMinutesSeconds)
{
  // 12.51 leaves 0.51 * 60 = 30.6 minutes, and 0.6 * 60 = 36 seconds. Seconds are rounded with a
  // carry: 133.999999 is 3599.9964 seconds past 133 degrees, which becomes 134 0 0 and not 133 59
  // 60.
  struct Case {
    double x;
    tlatlon kind;
    int deg, min, sec;
    char hemisphere;
  } cases[] = {
      {-12.5, tlatitude, 12, 30, 0, 'S'},
      {12.51, tlatitude, 12, 30, 36, 'N'},
      {0, tlatitude, 0, 0, 0, 'N'},
      {-77.0125, tlongitude, 77, 0, 45, 'W'},
      {133.999999, tlongitude, 134, 0, 0, 'E'},
  };
  for (const Case& c : cases) {
    // No expected value is negative, so an output left unset shows up.
    int deg = -1, min = -1, sec = -1;
    QChar h;
    const QChar r = floattogms(c.x, c.kind, deg, min, sec, h);
    EXPECT_EQ(deg, c.deg) << c.x;
    EXPECT_EQ(min, c.min) << c.x;
    EXPECT_EQ(sec, c.sec) << c.x;
    EXPECT_EQ(h, QChar(c.hemisphere)) << c.x;
    EXPECT_EQ(r, h) << c.x;
  }
}
