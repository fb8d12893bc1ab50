// Time texts and time parts over epoch seconds; every broken-down time is
// the UTC reading of the epoch value.
#ifndef APP_TIMETEXT_H
#define APP_TIMETEXT_H

#include <QByteArray>
#include <QDateTime>
#include <QString>

double partstoepoch(int year, int month, int day, int hour, int minute, int second, int millisecond);
// Calendar fields of t, the millisecond truncated. A t that is not finite or
// lies tens of thousands of years away gives zero fields.
void epochtoparts(double t, int* year, int* month, int* day, int* hour, int* minute, int* second,
                  int* millisecond);
// As epochtoparts; hour, minute, second and millisecond may be null.
void SplitTime(double t, int* year, int* month, int* day, int* hour, int* minute, int* second,
               int* millisecond);
// kind: the display format 0..4; part 0 date and time, 1 the date alone,
// any other the time alone. Empty when kind or a field is out of range.
QString TimeToString(double t, int kind, int part);
// The 14-digit stamp of data-file names, e.g. 20120304050607.
QString TimeToStringAm(double t);
// Sort value of time cells: the UTC fields to the millisecond.
QDateTime TimeToQtime(double t);
// A stream time from a server's list, read as UTC, the milliseconds
// dropped; 0.0 for a text in none of the known forms.
double StringToTime(const QString& text);
// "year,month,day,hour,minute,second" of t rounded to the millisecond, as
// requests want it; empty for a time outside what TimeToQtime covers.
QByteArray getSeedTime(double t);
// x with at most decimals decimals, '.' as the point, no trailing zeros,
// right-aligned in width characters (cut when longer).
QByteArray wfddbl(double x, int width, int decimals);

#endif
