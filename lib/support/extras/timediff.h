// The difference between two times (the second minus the first) as a
// short clock-like text: seconds, minutes and seconds, hours, minutes and
// seconds, or days followed by hours, minutes and seconds.
#ifndef SUPPORT_EXTRAS_TIMEDIFF_H
#define SUPPORT_EXTRAS_TIMEDIFF_H

#include <QDateTime>
#include <QString>

// t1 and t2 in seconds; fractions of a second are cut. Precision 1 drops
// the seconds, precision 2 the minutes as well ("00" below an hour); the
// day mark is "d".
QString t2minust1(double t1, double t2, bool withSign, bool withSeparators, int precision);
// Rounded to whole seconds, always with separators, days of two digits
// marked "д ".
QString dt2minusdt1(double t1, double t2, int withSign);
QString dt2minusdt1(const QDateTime& t1, const QDateTime& t2, int withSign);

#endif
