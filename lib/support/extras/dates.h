// Dates as day counts (days from 30 December 1899, the fraction being the
// time of day), the text forms of SQLite columns and settings files, a
// day-first display text, the offset from UTC and the date line of a mail,
// small builders and splitters, and the field-type codes of record streams.
// Every date-time built here is local time.
#ifndef SUPPORT_EXTRAS_DATES_H
#define SUPPORT_EXTRAS_DATES_H

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QVariant>

class QNSettings;
class TFormatSettings;

// out changes only when the date and the time are both valid.
bool tryencodedatetime(int year, int month, int day, int hour, int minute, int second, int msec, QDateTime& out);
// out always receives what was built (null when invalid).
bool tryencodedate(int year, int month, int day, QDate& out);
bool tryencodetime(int hour, int minute, int second, int msec, QTime& out);
bool decodedatetime(const QDateTime& dt, int& year, int& month, int& day, int& hour, int& minute, int& second,
                    int& msec);
bool decodedatetime(const QDateTime& dt, int& year, int& month, int& day, int& hour, int& minute, double& seconds);
bool decodetime(const QDateTime& dt, int& hour, int& minute, int& second, int& msec);
bool decodetime(const QTime& t, int& hour, int& minute, int& second, int& msec);

bool zerodate(const QDateTime& dt);
bool zerodate(const QDate& d);
bool zerotime(const QDateTime& dt);
bool zerotime(const QTime& t);

// Before the zero date the time still runs forward from that day's
// midnight: 29 December 1899 06:00 is -1.25.
QDateTime ddatetoqdate(double days);
double qdatetoddate(const QDateTime& dt);

QVariant d2sqlite(const QDate& d);
QVariant dt2sqlite(const QDateTime& dt);
QDate sqlite2d(const QVariant& v);
QDateTime sqlite2dt(const QVariant& v);

// "dd.MM.yyyy hh:mm:ss" under key; a missing or empty value gives def.
QDateTime ini2datetime(QNSettings* settings, const QString& key, const QDateTime& def);
void datetime2ini(QNSettings* settings, const QString& key, const QDateTime& dt);

// Day "." month "." year, and the time when it is not midnight.
QString datetimetostr2(const QDateTime& dt);
// "+HH00" or "-HH00": the whole hours of the offset from UTC of dt (of now
// when dt is invalid).
QString utcdelta(QDateTime dt);
// Now as in a mail header: "Mon, 14 Dec 2026 17:04:30 +0300".
QString getmaildate();
// The latest and earliest date-time among texts in format's (or sysfmt's)
// short date and time format; unreadable texts are skipped.
void maxnmind(QStringList* texts, QDateTime* latest, QDateTime* earliest, int* latestIndex, int* earliestIndex,
              TFormatSettings* format);

QVariant::Type dftypetoqvtype(unsigned char code);
unsigned char qvtypetodftype(QVariant::Type type);

#endif
