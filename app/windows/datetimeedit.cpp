/*
 * Shows a date and time in one of five text layouts and reads it back. dtformat selects the layout
 * and is shared by all the methods, so SetFormat has to come before SetDateTime for mask and text
 * to agree. GetDateTime scans the text into six integers, and Validate works on what GetDateTime
 * returns.
 */
#include "datetimeedit.h"

#include <QDate>

#include <cstdio>

namespace {

// February has its ordinary 28 days here; Validate raises it to 29 in a leap year.
const int mdays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

struct tlayout {
  const char* mask;
  const char* templ;
};

// The index is the format number. Rows 0 and 3 look the same because only the meaning of the first
// two fields differs, month first or day first.
const tlayout layouts[5] = {
    {"NN.NN.NNNN NN:NN:NN", "00.00.0000 00:00:00"},
    {"NNNN.NNN NN:NN:NN", "0000.000 00:00:00"},
    {"NN:NN:NN NN/NN/NNNN", "00:00:00 00/00/0000"},
    {"NN.NN.NNNN NN:NN:NN", "00.00.0000 00:00:00"},
    {"NNNN-NN-NN NN:NN:NN", "0000-00-00 00:00:00"},
};

// 2024 and 2000 are leap years; 1900 is not, being divisible by 100 but not by 400.
bool isleap(int year)
{
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

} // namespace

dateTimeEdit::dateTimeEdit(QWidget* parent) : QLineEdit(parent) {}

dateTimeEdit::~dateTimeEdit() = default;

void dateTimeEdit::SetFormat(int format)
{
  dtformat = format;
  if (format < 0 || format > 4)
    return;
  // The mask goes first, because the text set next is fitted to the mask in force.
  setInputMask(QString::fromLatin1(layouts[format].mask));
  setText(QString::fromLatin1(layouts[format].templ));
}

void dateTimeEdit::SetDateTime(int year, int month, int day, int hour, int minute, int second)
{
  char buf[64];
  switch (dtformat) {
  case 0:
    std::snprintf(buf, sizeof buf, "%02d.%02d.%04d %02d:%02d:%02d", month, day, year, hour, minute, second);
    break;
  case 1: {
    QDate d(year, month, day);
    // An impossible date has no day of the year and is shown as day 000.
    int doy = d.isValid() ? d.dayOfYear() : 0;
    std::snprintf(buf, sizeof buf, "%04d.%03d %02d:%02d:%02d", year, doy, hour, minute, second);
    break;
  }
  case 2:
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d %02d/%02d/%04d", hour, minute, second, day, month, year);
    break;
  case 3:
    std::snprintf(buf, sizeof buf, "%02d.%02d.%04d %02d:%02d:%02d", day, month, year, hour, minute, second);
    break;
  case 4:
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
    break;
  default:
    buf[0] = '\0';
  }
  setText(QString::fromLatin1(buf));
}

void dateTimeEdit::GetDateTime(int& year, int& month, int& day, int& hour, int& minute, int& second) const
{
  // Serves layouts 0 and 3, which pass month and day in opposite order. Each bracket set skips one
  // or more separators, and scanning ends at the first field that does not fit.
  static const char format_str03[] = "%2d%*[., ]%2d%*[., ]%4d%*[:, ]%2d%*[:,// ]%2d%*[:,// ]%2d";
  static const char format_str1[] = "%4d%*[., ]%3d%*[ ]%2d%*[: ]%2d%*[: ]%2d";
  static const char format_str2[] = "%2d%*[:, ]%2d%*[,: ]%2d%*[:, ]%2d%*[:,// ]%2d%*[:,// ]%4d";
  static const char format_str4[] = "%4d%*[-., ]%2d%*[-., ]%2d%*[:, ]%2d%*[:,// ]%2d%*[:,// ]%2d";

  // The mask drops the positions left blank and keeps the separators.
  const QByteArray text = this->text().toLatin1();
  const char* s = text.constData();
  switch (dtformat) {
  case 0:
    std::sscanf(s, format_str03, &month, &day, &year, &hour, &minute, &second);
    break;
  case 1: {
    int doy = 0;
    std::sscanf(s, format_str1, &year, &doy, &hour, &minute, &second);
    QDate d(year, 1, 1);
    if (!d.isValid()) {
      // Year 0 has no calendar date; leave a month and day that fail Validate.
      month = 0;
      day = 0;
      break;
    }
    // Day 60 adds 59 days to 1 January: 1 March in 2023, 29 February in 2024. A number beyond the
    // year's end runs into the next year, so the year is written back too.
    if (doy > 1)
      d = d.addDays(doy - 1);
    year = d.year();
    month = d.month();
    day = d.day();
    break;
  }
  case 2:
    std::sscanf(s, format_str2, &hour, &minute, &second, &day, &month, &year);
    break;
  case 3:
    std::sscanf(s, format_str03, &day, &month, &year, &hour, &minute, &second);
    break;
  case 4:
    std::sscanf(s, format_str4, &year, &month, &day, &hour, &minute, &second);
    break;
  default:
    break;
  }
}

int dateTimeEdit::Validate() const
{
  // The zeros stand in for fields the text lacks; a missing month then fails the test below.
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  GetDateTime(year, month, day, hour, minute, second);
  // The month is checked before it is used as an index into mdays.
  if (month < 1 || month > 12 || hour > 23 || minute > 59 || second > 59)
    return 0;
  int last = mdays[month - 1];
  if (month == 2 && isleap(year))
    last = 29;
  return day > last ? 0 : 1;
}
