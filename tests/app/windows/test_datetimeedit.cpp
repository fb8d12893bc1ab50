// The date-time field: its five layouts written and read back, the day of
// the year, partial input and the calendar checks.
#include "windows/datetimeedit.h"

#include <gtest/gtest.h>

#include <QRegExp>

namespace {

struct Six {
  int y, mo, d, h, mi, s;
};

// GetDateTime fills its arguments by reference, so a field it does not assign keeps its start
// value. The default -7 cannot be mistaken for a zero that was really read.
Six read(const dateTimeEdit& e, Six start = {-7, -7, -7, -7, -7, -7})
{
  Six v = start;
  e.GetDateTime(v.y, v.mo, v.d, v.h, v.mi, v.s);
  return v;
}

void expectSix(const Six& got, const Six& want, const std::string& what)
{
  EXPECT_EQ(got.y, want.y) << what;
  EXPECT_EQ(got.mo, want.mo) << what;
  EXPECT_EQ(got.d, want.d) << what;
  EXPECT_EQ(got.h, want.h) << what;
  EXPECT_EQ(got.mi, want.mi) << what;
  EXPECT_EQ(got.s, want.s) << what;
}

} // namespace

TEST(DateTimeEdit, EveryLayoutShowsAndReadsBackTheSameSixValues)
{
  // Layout 0 puts the month before the day, layouts 2 and 3 the day first. Layout 1 shows the day
  // of the year: 2012 is a leap year, so December 31 is day 366.
  const struct {
    int format;
    const char* shown;
  } cases[] = {
      {0, "12.31.2012 23:59:59"}, {1, "2012.366 23:59:59"}, {2, "23:59:59 31/12/2012"},
      {3, "31.12.2012 23:59:59"}, {4, "2012-12-31 23:59:59"},
  };
  for (const auto& c : cases) {
    dateTimeEdit e;
    e.SetFormat(c.format);
    e.SetDateTime(2012, 12, 31, 23, 59, 59);
    EXPECT_EQ(e.text().toStdString(), c.shown) << "layout " << c.format;
    expectSix(read(e), {2012, 12, 31, 23, 59, 59}, "layout " + std::to_string(c.format));
    EXPECT_EQ(e.Validate(), 1) << "layout " << c.format;
  }
}

TEST(DateTimeEdit, TemplateReadsAsZerosAndFailsValidation)
{
  for (int format = 0; format <= 4; ++format) {
    dateTimeEdit e;
    e.SetFormat(format);
    EXPECT_EQ(e.Validate(), 0) << "layout " << format;
  }
  dateTimeEdit e;
  e.SetFormat(0);
  EXPECT_EQ(e.text(), "00.00.0000 00:00:00");
  expectSix(read(e), {0, 0, 0, 0, 0, 0}, "template of layout 0");
}

TEST(DateTimeEdit, DayOfYearRunsIntoTheCalendar)
{
  // Day 60 is February 29 in 2012 (31 + 29), but March 1 in 2011 (31 + 28 = 59). Day 366 of 2011
  // runs over into January 1, 2012, and day 000 reads the same as day 001.
  const struct {
    const char* text;
    Six want;
  } cases[] = {
      {"2012.060 01:02:03", {2012, 2, 29, 1, 2, 3}},
      {"2011.060 00:00:00", {2011, 3, 1, 0, 0, 0}},
      {"2011.366 00:00:00", {2012, 1, 1, 0, 0, 0}},
      {"2011.000 00:00:00", {2011, 1, 1, 0, 0, 0}},
      {"2011.001 00:00:00", {2011, 1, 1, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    dateTimeEdit e;
    e.SetFormat(1);
    e.setText(c.text);
    expectSix(read(e), c.want, c.text);
  }
  // An invalid date shows day 000.
  dateTimeEdit e;
  e.SetFormat(1);
  e.SetDateTime(2011, 2, 30, 0, 0, 0);
  EXPECT_EQ(e.text(), "2011.000 00:00:00");
}

TEST(DateTimeEdit, ScanStopsAtTheFirstUnreadableField)
{
  dateTimeEdit e;
  e.SetFormat(0);
  e.setText("05.06.2011 x1:22:33");
  // The month, day and year before the bad hour are assigned. The minute and second keep 41 and 42
  // although "22:33" is readable, because nothing after the failed field is scanned.
  expectSix(read(e, {-1, -1, -1, 40, 41, 42}), {2011, 5, 6, 40, 41, 42}, "letter in the hour");

  // A blank position left in the month drops out of the text.
  e.setText("10.05.2011 10:20:30");
  // With the cursor after the "1", del() removes the "0" of month 10. The text then reads as month
  // 1, day 5.
  e.setCursorPosition(1);
  e.del();
  EXPECT_EQ(e.text(), "1.05.2011 10:20:30");
  expectSix(read(e), {2011, 1, 5, 10, 20, 30}, "one-digit month");
}

TEST(DateTimeEdit, ValidateChecksTheCalendar)
{
  // 1900 is divisible by 100 but not by 400, so it has no February 29, while 2000 has one. Day 0
  // passes within a valid month; hour 24, minute 60 and second 60 are each one past their limit.
  const struct {
    Six v;
    int ok;
  } cases[] = {
      {{2000, 2, 29, 0, 0, 0}, 1}, {{2012, 2, 29, 0, 0, 0}, 1}, {{1900, 2, 29, 0, 0, 0}, 0},
      {{2011, 2, 29, 0, 0, 0}, 0}, {{2011, 4, 31, 0, 0, 0}, 0}, {{2011, 4, 30, 0, 0, 0}, 1},
      {{2011, 5, 1, 24, 0, 0}, 0}, {{2011, 5, 1, 0, 60, 0}, 0}, {{2011, 5, 1, 0, 0, 60}, 0},
      {{2011, 5, 0, 0, 0, 0}, 1}, {{2011, 13, 1, 0, 0, 0}, 0}, {{2011, 12, 31, 23, 59, 59}, 1},
  };
  for (int format = 0; format <= 4; ++format) {
    for (const auto& c : cases) {
      // An invalid date such as February 30 would be shown there as day 000, which reads back as
      // January 1, so the values of this table would be lost.
      if (format == 1)
        continue; // layout 1 rebuilds the date from the day of the year
      dateTimeEdit e;
      e.SetFormat(format);
      e.SetDateTime(c.v.y, c.v.mo, c.v.d, c.v.h, c.v.mi, c.v.s);
      EXPECT_EQ(e.Validate(), c.ok) << "layout " << format << ": " << e.text().toStdString();
    }
  }
}

TEST(DateTimeEdit, UnknownLayoutKeepsTheFieldAndAssignsNothing)
{
  dateTimeEdit e;
  e.SetFormat(0);
  e.SetDateTime(2011, 5, 6, 7, 8, 9);
  // The unknown number is stored, but the text stays until the next SetDateTime, which leaves no
  // digits in the field. Reading then assigns none of the six values, so all stay at -7.
  e.SetFormat(7);
  EXPECT_EQ(e.dtformat, 7);
  EXPECT_EQ(e.text(), "05.06.2011 07:08:09");
  e.SetDateTime(2011, 5, 6, 7, 8, 9);
  EXPECT_EQ(e.text().count(QRegExp("[0-9]")), 0) << e.text().toStdString();
  expectSix(read(e), {-7, -7, -7, -7, -7, -7}, "layout 7");

  // Switching to another layout replaces what was typed by its template.
  dateTimeEdit f;
  f.SetFormat(0);
  f.SetDateTime(2011, 5, 6, 7, 8, 9);
  f.SetFormat(4);
  EXPECT_EQ(f.text(), "0000-00-00 00:00:00");
}
