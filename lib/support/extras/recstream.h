// Table rows through a QDataStream in the library's own compact form, and
// small helpers over Qt SQL objects: a field as bool, the name of a field's
// type, running one statement with a uniform error text, and the column
// list that copies a query's fields into a new table.
//
// A row is its fields in record order, without header, count, names or
// types. Each field is a null flag byte (not 0: null, nothing follows),
// then the raw value by the field's type in the machine's byte order: Bool
// 1 byte, Int and UInt 4, LongLong, ULongLong and Double 8, String and
// ByteArray a signed 32-bit length and that many bytes (text in UTF-8 or in
// windows-1251 as the call says), Date, Time and DateTime their day count as
// a double.
#ifndef SUPPORT_EXTRAS_RECSTREAM_H
#define SUPPORT_EXTRAS_RECSTREAM_H

#include <QString>
#include <QStringList>
#include <QVariant>

class QDataStream;
class QSqlField;
class QSqlQuery;
class QSqlRecord;

// While set, every text value read from a record stream comes back in
// single quotes. False unless a caller sets it.
extern bool u_quoteparam;

// Writes the query's current row. False on a short write, or with the
// reason in error for a field of a type the stream cannot carry.
bool writerec2stream(QDataStream* stream, QSqlQuery* query, bool utf8, QString& error);
// Reads one row into the record's fields. False with an empty error when
// the stream ends early or holds a length that cannot be right; the fields
// read before keep their new values.
bool readrecstream(QDataStream* stream, QSqlRecord* record, bool utf8, QString& error);
// One field of the given type as a value (invalid for a null field) or as
// display text (empty for a null field).
bool readvariantstream(QDataStream* stream, QVariant::Type type, QVariant& value, bool utf8, QString& error);
bool readvarstream(QDataStream* stream, QVariant::Type type, QString& text, bool utf8, QString& error);

bool getdbbool(QSqlField* field);
// Qt's name of the field's type (of type when field is null); "???" for none.
QString namefieldtype(QSqlField* field, QVariant::Type* type);
// Runs sql, or with prepareOnly prepares it (an empty sql runs what was
// prepared, or without prepareOnly the last statement again). A SELECT that
// ran is placed on its first row. error changes only on failure.
bool qact(QSqlQuery* query, const QString& sql, QString& error, bool shortError, bool prepareOnly);
bool qact(QSqlQuery* query, QStringList* lines, QString& error, bool shortError, bool prepareOnly);
// Whether the statement runs.
bool checkfldpres(QSqlQuery* query, const QString& sql);
// "name type,name type..." of the query's fields for an ODBC (Microsoft
// Access, kind 0) or SQLite (kind 1) table; empty and true for other kinds.
bool copytablestruc(QSqlQuery* query, QString& columns, QString& error, int databaseKind);

#endif
