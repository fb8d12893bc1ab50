/*
 * Checks how format records turn numbers and dates into text and back, and how they depend on the
 * locale. A record takes its locale data from the default locale when it is built, so each test
 * sets that default first and then creates its records. TFormatSettingsStd is given fixed date and
 * time formats and a decimal separator, while TFormatSettings follows the locale throughout.
 * Running the same tables under the C and a Russian locale shows that the fixed record does not
 * change with it.
 */
#include "support/formatsettings.h"
#include "../common/qt_print.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

// Makes loc the default locale for the records built in its scope.
struct DefaultLocale {
  explicit DefaultLocale(const QLocale& loc) { QLocale::setDefault(loc); }
  // This resets to the C locale, not to the one active before, so nested scopes would not restore
  // the outer locale.
  ~DefaultLocale() { QLocale::setDefault(QLocale::c()); }
};

const QLocale kRussian(QLocale::Russian, QLocale::Russia);

} // namespace

// The same texts in the C and a Russian locale: the fixed record always
// writes '.', the locale's record its own decimal separator, neither a group
// separator.
TEST(Formats, NumberToText)
{
  // The second field is the largest number of decimals; trailing zeros are dropped. Halves round
  // away from zero: 2.5 with none gives 3 and -2.5 gives -3. With 8 decimals 2.25e-7 is 22.5 units
  // of the last place and becomes 0.00000023. A negative value that rounds to zero loses its minus
  // sign.
  struct Case {
    double x;
    short d;
    const char* text;
  } cases[] = {
      {1.5, 8, "1.5"},
      {2.25e-7, 8, "0.00000023"},
      {-0.25, 8, "-0.25"},
      {2.999999999, 8, "3"},
      {10, 8, "10"},
      {0.000000004, 8, "0"},
      {0.000000005, 8, "0.00000001"},
      {-0.0000000001, 8, "0"},
      {1.999999996, 8, "2"},
      {-1.999999996, 8, "-2"},
      {-0.5, 8, "-0.5"},
      {123456.125, 8, "123456.125"},
      {1234567890.5, 8, "1234567890.5"},
      {0.05, 8, "0.05"},
      {2.5, 0, "3"},
      {-2.5, 0, "-3"},
      {2.9999, 3, "3"},
      {-2.9999, 3, "-3"},
      {1e12 + 0.25, 2, "1000000000000.25"},
  };
  for (const QLocale& loc : {QLocale::c(), kRussian}) {
    DefaultLocale l(loc);
    // Both records must be created after the default locale is set, because they pick it up in
    // their constructors.
    TFormatSettingsStd fmt("dd.MM.yyyy", "HH:mm:ss", '.');
    TFormatSettings sys;
    for (const Case& t : cases) {
      EXPECT_EQ(fmt.toString(t.x, t.d), QString(t.text))
          << t.x << " with " << t.d << " decimals in " << loc.name().toStdString();
      // Only the decimal separator may differ, so the expected text is derived from the same table
      // entry.
      EXPECT_EQ(sys.toString(t.x, t.d), QString(t.text).replace('.', sys.DecimalSeparator))
          << t.x << " with " << t.d << " decimals in " << loc.name().toStdString();
    }
  }
}

TEST(Formats, TextToNumber)
{
  // A number needs digits before the separator, while those after it may be missing: "7." is valid
  // and ".5" is not. The sign must survive a zero whole part, as in "-0.5". A hexadecimal whole
  // part may have a decimal fraction, so "-0x10.5" is -(16 + 0.5). Outer blanks are accepted,
  // exponents and inner blanks are not.
  struct Case {
    const char* s;
    bool ok;
    double v;
  } cases[] = {
      {"12.050", true, 12.05},
      {"0.000", true, 0},
      {"7.", true, 7},
      {"7", true, 7},
      {"-1.25", true, -1.25},
      {"-0.5", true, -0.5},
      {"0.05", true, 0.05},
      // Leading zeros are decimal, "0x" is hexadecimal.
      {"010.5", true, 10.5},
      {"08", true, 8},
      {"09.25", true, 9.25},
      {"0x1F", true, 31},
      {"-0x10.5", true, -16.5},
      {" -0.5 ", true, -0.5},
      {"1.5 ", true, 1.5},
      {"1,5", false, 0},
      {"1.5e3", false, 0},
      {"1.-5", false, 0},
      {"1.+5", false, 0},
      {"1.2.3", false, 0},
      {".5", false, 0},
      {"", false, 0},
      {"abc", false, 0},
      {"1 000.5", false, 0},
      {"0x", false, 0},
      {"0.1234567890123456789", true, 0.1234567890123456789},
  };
  // The fixed record reads the same in the C and a Russian locale.
  for (const QLocale& loc : {QLocale::c(), kRussian}) {
    DefaultLocale l(loc);
    TFormatSettingsStd fmt("dd.MM.yyyy", "HH:mm:ss", '.');
    for (const Case& t : cases) {
      // The flag starts as the opposite of the expected result, so a call that never sets it fails
      // the check.
      bool ok = !t.ok;
      const double v = fmt.toDouble(t.s, &ok);
      EXPECT_EQ(ok, t.ok) << "'" << t.s << "' in " << loc.name().toStdString();
      // The value is compared only for valid text; what a failed conversion returns is left open.
      if (t.ok) {
        EXPECT_DOUBLE_EQ(v, t.v) << "'" << t.s << "' in " << loc.name().toStdString();
      }
    }
    // The success flag is optional, and a null pointer is accepted.
    EXPECT_DOUBLE_EQ(fmt.toDouble("2.5", nullptr), 2.5);
  }
}

TEST(Formats, RussianLocale)
{
  DefaultLocale ru(kRussian);
  TFormatSettings sys;
  TFormatSettingsStd std_("dd.MM.yyyy", "HH:mm:ss", '.');
  EXPECT_EQ(sys.DecimalSeparator, QChar(','));
  EXPECT_EQ(sys.ThousandSeparator, QChar(0x00A0));
  EXPECT_TRUE(sys.LongMonthNames[0].toLower().startsWith(QString::fromUtf8("январ")));
  EXPECT_EQ(sys.toString(1.5, 8), QString("1,5"));
  EXPECT_EQ(sys.toString(-1234567.25, 8), QString("-1234567,25"));
  EXPECT_EQ(std_.toString(1.5, 8), QString("1.5"));
  // Only the decimal separator is fixed in this record; the group separator, a no-break space,
  // still comes from the locale.
  EXPECT_EQ(std_.ThousandSeparator, QChar(0x00A0));

  bool ok = false;
  EXPECT_DOUBLE_EQ(sys.toDouble("1,5", &ok), 1.5);
  EXPECT_TRUE(ok);
  sys.toDouble("1.5", &ok);
  EXPECT_FALSE(ok);
  // The group separator is refused even where it is the locale's own, matching the output, which
  // never contains one.
  sys.toDouble(QString::fromUtf8("1\u00A0000,5"), &ok);
  EXPECT_FALSE(ok) << "group separators are rejected";
  sys.toDouble(QString::fromUtf8("1\u00A0000"), &ok);
  EXPECT_FALSE(ok);
  EXPECT_DOUBLE_EQ(std_.toDouble("-12.75", &ok), -12.75);
  EXPECT_TRUE(ok);
}

TEST(Formats, AssignmentKeepsOwnLocale)
{
  // The pointer lets the Russian record outlive the scope of its default locale, so the two
  // records are built under different defaults.
  TFormatSettings* ru;
  {
    DefaultLocale l(kRussian);
    ru = new TFormatSettings;
  }
  DefaultLocale c(QLocale::c());
  TFormatSettings plain;
  QLocale* own = plain.locale;
  // Assignment copies separators, names and formats but keeps the target's own locale object.
  // Afterwards plain has a comma as its separator field while its locale is still C.
  plain = *ru;
  EXPECT_EQ(plain.locale, own);
  EXPECT_EQ(plain.locale->language(), QLocale::C);
  EXPECT_EQ(plain.DecimalSeparator, QChar(','));
  EXPECT_EQ(plain.LongDayNames[6], ru->LongDayNames[6]);
  EXPECT_EQ(plain.ShortMonthNames[11], ru->ShortMonthNames[11]);
  EXPECT_EQ(plain.ShortDateFormat, ru->ShortDateFormat);
  delete ru;
}

TEST(Formats, Separators)
{
  DefaultLocale c(QLocale::c());
  TFormatSettingsStd fmt("dd.MM.yyyy", "HH:mm:ss", '.');
  // The separators are not stored apart but read from the short formats, and setting one rewrites
  // the format string.
  EXPECT_EQ(fmt.TimeSeparator(), QChar(':'));
  EXPECT_EQ(fmt.DateSeparator(), QChar('.'));
  fmt.setDateSeparator('/');
  EXPECT_EQ(fmt.ShortDateFormat, QString("dd/MM/yyyy"));
  fmt.setTimeSeparator('-');
  EXPECT_EQ(fmt.ShortTimeFormat, QString("HH-mm-ss"));

  // A format without a separator yields a null character. Setting one then has nothing to replace
  // and leaves the format unchanged.
  fmt.ShortTimeFormat = "HHmmss";
  EXPECT_TRUE(fmt.TimeSeparator().isNull());
  fmt.setTimeSeparator(':');
  EXPECT_EQ(fmt.ShortTimeFormat, QString("HHmmss"));
  fmt.ShortDateFormat = "yyyyMMdd";
  EXPECT_TRUE(fmt.DateSeparator().isNull());

  const QDateTime dt(QDate(2004, 2, 29), QTime(7, 5, 9), Qt::UTC);
  fmt.ShortDateFormat = "dd.MM.yyyy";
  fmt.ShortTimeFormat = "HH:mm:ss";
  // Date and time are joined by one blank, and single digits are padded as the formats demand.
  EXPECT_EQ(fmt.toString(dt), QString("29.02.2004 07:05:09"));
}

TEST(Formats, GlobalRecords)
{
  EXPECT_EQ(stdfmt.DecimalSeparator, QChar('.'));
  EXPECT_EQ(stdfmt.ShortDateFormat, QString("dd.MM.yyyy"));
  EXPECT_EQ(stdfmt.ShortTimeFormat, QString("HH:mm:ss"));
  // Omitting governs output and rejecting governs input, so both options are needed for text
  // without group separators in either direction.
  EXPECT_TRUE(sysfmt.locale->numberOptions() & QLocale::OmitGroupSeparator);
  EXPECT_TRUE(sysfmt.locale->numberOptions() & QLocale::RejectGroupSeparator);
  EXPECT_EQ(stdfmt.toString(1234567.5, 8), QString("1234567.5"));
}

TEST(Formats, PadAndSetScan)
{
  // The width is a minimum: shorter text is filled with zeros on the left, longer text is never
  // cut.
  EXPECT_EQ(extends_int("7", 3), QString("007"));
  EXPECT_EQ(extends_int("1234", 3), QString("1234"));
  EXPECT_EQ(extends_int("", 2), QString("00"));
  // The result is the index of the first character outside the set, here the colon at 2. Case is
  // ignored, since H matches h. When no such character exists, as in an empty text, the result is
  // -1.
  EXPECT_EQ(chsposnot("hms", "HH:mm"), 2);
  EXPECT_EQ(chsposnot("hms", "HHmm"), -1);
  EXPECT_EQ(chsposnot("abc", ""), -1);
}
