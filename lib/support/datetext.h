// Day-first date and time texts ("dd.mm.yyyy hh:mm:ss"): a strict reader
// with a default, a lenient one that completes and clamps, the text of a
// day count, and the fixed-width field texts of a date and time.
#ifndef SUPPORT_DATETEXT_H
#define SUPPORT_DATETEXT_H

#include <QDateTime>
#include <QString>

class TFormatSettings;

// A date, a date with a time, or a time alone (no date in the result); def
// when the text does not read or is no valid date or time. *error (when
// given) is false exactly when the text was read and valid. utc: the fields
// are UTC fields; otherwise local time.
QDateTime strtodatetime2(QString text, bool* error, QDateTime def, bool utc);
// "dd.MM.yyyy hh:mm:ss" of a date and time with missing date parts taken
// from today (local or UTC date) and every part clamped into its range; the
// empty text when the separators are missing or the result is invalid. The
// text holds the clock fields as typed, also where local time skips them.
QString correctdate(const QString& text, bool local);
// The date of Julian day days in fmt's short date format.
QString getdatem2(int days, TFormatSettings& fmt);
// Field texts: year at least 4 digits, the others 2; secondsWithFraction
// adds '.' and the tenths of msec (or only '.' when dot is set).
void getextstrdate(int year, int month, int day, int hour, int minute, int second, int msec, QString& yearText,
                   QString& monthText, QString& dayText, QString& hourText, QString& minuteText,
                   QString& secondText, QString& secondsWithFraction, bool dot);

#endif
