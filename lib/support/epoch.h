// Epoch seconds (a double counting seconds since 1970-01-01 00:00:00 UTC)
// to and from calendar fields in the proleptic Gregorian calendar, with no
// time zone anywhere: fields are always the UTC reading.
#ifndef SUPPORT_EPOCH_H
#define SUPPORT_EPOCH_H

#include <QDateTime>

// Days of a common year before month m (1..12); index 0 unused.
extern const int ndays[13];
// Length of month m in a common year; index 0 unused.
extern const int mdays_eh[13];

// Fractional part with the sign of x.
double frac(double x);
// False, with month and day 0, when the date lies outside the calendar
// (before 0001-01-01 or not a finite time).
bool etoh(double t, int& year, int& month, int& day, int& hour, int& minute, double& seconds);
// Day of year (1-based) to month and day; false with both 0 when out of range.
bool dom(int dayOfYear, int year, int& month, int& day);
// Day, hour and minute may lie outside their ranges: they add their seconds.
double htoe(int year, int month, int day, int hour, int minute, double seconds);
// The UTC fields of t to the nearest millisecond, as a Qt::UTC date-time;
// invalid for t < -999999999.
QDateTime dbtodt(double t);
// The date-time's own fields as epoch seconds (no zone conversion);
// -1000000000.0 for an invalid one.
double dttodb(const QDateTime& dt);
// year * 1000 + day of year.
int jdate(int year, int month, int day);
// etoh with the seconds split into whole seconds and tenths (kind 1),
// hundredths (kind 2) or thousandths (any other kind), carried upward.
void etohr(double t, int& year, int& month, int& day, int& hour, int& minute, int& second,
           int& subsecond, int kind, double* seconds);

#endif
