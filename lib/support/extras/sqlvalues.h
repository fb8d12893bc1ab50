// Database values as text and back: display text or SQL literals of a
// typed value, reading a typed value from text with a message when it does
// not fit, string expressions free of double and back quotes, and the
// condition on one column. The literals are for display and export texts.
#ifndef SUPPORT_EXTRAS_SQLVALUES_H
#define SUPPORT_EXTRAS_SQLVALUES_H

#include <QString>
#include <QVariant>

class TFormatSettings;

// Writes value, read as type, into text: with sql as an SQL literal, else
// as display text after format. With round an integer type takes a value
// that is no integer, rounded. False, text unchanged, when it does not fit.
bool vtos(const QVariant& value, QVariant::Type type, QString& text, TFormatSettings* format, bool sql, bool round);
// Reads text as type into value; an empty text gives a null Int. False,
// value unchanged and the message in error, when the text does not fit.
bool stov(const QString& text, QVariant::Type type, QVariant& value, TFormatSettings* format, QString& error,
          bool round);
// The message of stov for text and a description of what the cell takes.
QString stov_shem(const QString& text, const QString& description);
// text as an SQL string expression in which '"' and '`' appear only as
// character codes: 'a'||chr(34)||'b', 'a'+{fn CHAR(34)}+'b'.
QString oraclequotedstr(QString text);
QString odbcquotedstr(QString text);
// The WHERE condition on one column; with marker a null value and the text
// "??" match both a NULL column and one holding "??".
QString fld2sql(const QString& name, const QVariant& value, bool marker);

#endif
