/*
 * Moves database rows through a binary stream, field by field, and runs SQL statements with
 * uniform error texts. Each field is a one-byte null flag followed, unless null, by its value; no
 * types, names or counts are stored, so the reader must ask for the same types in the same order
 * as the writer used. The three readers share readFlag and readValue and differ in where the value
 * goes: a record, a variant or display text. In these functions a false result with an empty error
 * means a failed transfer or a missing argument, while an unsupported type fills error. The qact
 * pair leads to one routine that prepares or executes and fetches the first row.
 */
#include "support/extras/recstream.h"

#include "support/codepagetext.h"
#include "support/extras/codepage.h"
#include "support/extras/dates.h"
#include "support/formatsettings.h"
#include "support/query.h"
#include "support/strbuild.h"

#include <QDataStream>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

// When set, readValue puts single quotes round each string it reads, so the three public readers
// all return quoted text. Writing does not look at it.
bool u_quoteparam = false;

static const QString unsupportedEnd = QStringLiteral("\" в таблице не поддерживается!");

static QString unsupported(const char* function, const QString& typeName)
{
  return QString::fromUtf8(function) + QStringLiteral(": операция прервана.\nТип данных \"") + typeName +
         unsupportedEnd;
}

// True when the stream took all n bytes; a partial write counts as failure.
static bool writeRaw(QDataStream* stream, const void* data, int n)
{
  return stream->writeRawData(static_cast<const char*>(data), n) == n;
}

static bool readRaw(QDataStream* stream, void* data, int n)
{
  return stream->readRawData(static_cast<char*>(data), n) == n;
}

static QString decodeText(const QByteArray& b, bool utf8)
{
  return utf8 ? QString::fromUtf8(b) : cp1251tou(b);
}

template <typename T>
static bool writeNumber(QDataStream* stream, T v)
{
  return writeRaw(stream, &v, int(sizeof v));
}

template <typename T>
static bool readNumber(QDataStream* stream, T& v)
{
  return readRaw(stream, &v, int(sizeof v));
}

// Writes the row on which query stands. An Int takes 5 bytes, the flag 0 and four for the number;
// a null one takes just the flag 1. After a failure the fields already written stay in the stream.
bool writerec2stream(QDataStream* stream, QSqlQuery* query, bool utf8, QString& error)
{
  error.clear();
  if (!stream || !query)
    return false;
  const QSqlRecord record = query->record();
  for (int i = 0; i < record.count(); ++i) {
    const bool null = query->isNull(i);
    const unsigned char flag = null ? 1 : 0;
    writeRaw(stream, &flag, 1);
    if (null)
      continue;
    const QVariant v = query->value(i);
    bool ok;
    // The declared field type decides the layout, not the type of the value, because readrecstream
    // also goes by the field type of its record.
    switch (record.field(i).type()) {
    case QVariant::Bool:
      ok = writeNumber<unsigned char>(stream, v.toBool() ? 1 : 0);
      break;
    case QVariant::Int:
      ok = writeNumber<qint32>(stream, v.toInt());
      break;
    case QVariant::UInt:
      ok = writeNumber<quint32>(stream, v.toUInt());
      break;
    case QVariant::LongLong:
      ok = writeNumber<qint64>(stream, v.toLongLong());
      break;
    case QVariant::ULongLong:
      ok = writeNumber<quint64>(stream, v.toULongLong());
      break;
    case QVariant::Double:
      ok = writeNumber<double>(stream, v.toDouble());
      break;
    case QVariant::String:
      ok = writestr2stream(stream, v.toString(), utf8);
      break;
    case QVariant::ByteArray: {
      QByteArray bytes = v.toByteArray();
      ok = writebta2stream(stream, bytes);
      break;
    }
    case QVariant::Date:
      // Dates travel as day counts at midnight: 1 January 1900 is 2.0.
      ok = writeNumber<double>(stream, qdatetoddate(QDateTime(v.toDate(), QTime(0, 0))));
      break;
    case QVariant::Time:
      // Placed on the zero date, a time becomes the bare fraction of a day: 06:00 is 0.25.
      ok = writeNumber<double>(stream, qdatetoddate(QDateTime(mdate0, v.toTime())));
      break;
    case QVariant::DateTime:
      ok = writeNumber<double>(stream, qdatetoddate(v.toDateTime()));
      break;
    default:
      // Leaves the row half written, with the flag of this field already in the stream.
      error = unsupported("WriteRec2Stream", QString::fromLatin1(v.typeName()));
      return false;
    }
    if (!ok)
      return false;
  }
  return true;
}

// Keeps a stream that ran out apart from a type that cannot be read, since callers compose an
// error text just for the latter.
enum treadresult { readOk, readShort, readUnsupported };

// One value of type after its null flag.
static treadresult readValue(QDataStream* stream, QVariant::Type type, QVariant& value, bool utf8)
{
  switch (type) {
  case QVariant::Bool: {
    unsigned char b;
    if (!readNumber(stream, b))
      return readShort;
    // Any non-zero byte reads as true, although the writer uses 1.
    value = QVariant(b != 0);
    return readOk;
  }
  case QVariant::Int: {
    qint32 n;
    if (!readNumber(stream, n))
      return readShort;
    value = QVariant(int(n));
    return readOk;
  }
  case QVariant::UInt: {
    quint32 n;
    if (!readNumber(stream, n))
      return readShort;
    value = QVariant(uint(n));
    return readOk;
  }
  case QVariant::LongLong: {
    qint64 n;
    if (!readNumber(stream, n))
      return readShort;
    value = QVariant(qlonglong(n));
    return readOk;
  }
  case QVariant::ULongLong: {
    quint64 n;
    if (!readNumber(stream, n))
      return readShort;
    value = QVariant(qulonglong(n));
    return readOk;
  }
  case QVariant::Double: {
    double d;
    if (!readNumber(stream, d))
      return readShort;
    value = QVariant(d);
    return readOk;
  }
  case QVariant::String: {
    QString s;
    if (!readstrstream(stream, s, utf8))
      return readShort;
    if (u_quoteparam)
      s = QLatin1Char('\'') + s + QLatin1Char('\'');
    value = QVariant(s);
    return readOk;
  }
  case QVariant::ByteArray: {
    QByteArray b;
    if (!readbtastream(stream, b))
      return readShort;
    value = QVariant(b);
    return readOk;
  }
  case QVariant::Date:
  case QVariant::Time:
  case QVariant::DateTime: {
    double d;
    if (!readNumber(stream, d))
      return readShort;
    // The three types share one stored form, a day count; the half that the type does not ask for
    // is dropped.
    const QDateTime dt = ddatetoqdate(d);
    if (type == QVariant::Date)
      value = QVariant(dt.date());
    else if (type == QVariant::Time)
      value = QVariant(dt.time());
    else
      value = QVariant(dt);
    return readOk;
  }
  default:
    return readUnsupported;
  }
}

// The null flag: false when the stream has ended.
static bool readFlag(QDataStream* stream, bool& null)
{
  unsigned char flag;
  // A missing stream is treated like one that has ended, which spares the readers a check of their
  // own.
  if (!stream || !readRaw(stream, &flag, 1))
    return false;
  null = flag != 0;
  return true;
}

// The record supplies the number and types of the fields and receives the values. They are set one
// by one, so after a false result the earlier fields already hold new data.
bool readrecstream(QDataStream* stream, QSqlRecord* record, bool utf8, QString& error)
{
  error.clear();
  if (!record)
    return false;
  for (int i = 0; i < record->count(); ++i) {
    bool null;
    if (!readFlag(stream, null))
      return false;
    if (null) {
      record->setNull(i);
      continue;
    }
    QVariant v;
    switch (readValue(stream, record->field(i).type(), v, utf8)) {
    case readShort:
      return false;
    case readUnsupported:
      error = unsupported("ReadRecStream", QString::fromLatin1(record->value(i).typeName()));
      return false;
    case readOk:
      record->setValue(i, v);
      break;
    }
  }
  return true;
}

bool readvariantstream(QDataStream* stream, QVariant::Type type, QVariant& value, bool utf8, QString& error)
{
  error.clear();
  // value stays an invalid variant both for a stored null and after a failure; the return value
  // tells the two apart.
  value = QVariant();
  bool null;
  if (!readFlag(stream, null))
    return false;
  if (null)
    return true;
  // Read into a local first, so that value is assigned after complete success alone.
  QVariant v;
  switch (readValue(stream, type, v, utf8)) {
  case readShort:
    return false;
  case readUnsupported:
    error = unsupported("ReadVariantStream", QString::fromLatin1(QVariant::typeToName(int(type))));
    return false;
  case readOk:
    break;
  }
  value = v;
  return true;
}

// Like readvariantstream, but gives display text in the formats of sysfmt. A stored null is a
// success with empty text.
bool readvarstream(QDataStream* stream, QVariant::Type type, QString& text, bool utf8, QString& error)
{
  error.clear();
  text.clear();
  bool null;
  if (!readFlag(stream, null))
    return false;
  if (null)
    return true;
  QVariant v;
  switch (readValue(stream, type, v, utf8)) {
  case readShort:
    return false;
  case readUnsupported:
    error = unsupported("ReadVarStream", QString::fromLatin1(QVariant::typeToName(int(type))));
    return false;
  case readOk:
    break;
  }
  const QLocale* loc = sysfmt.locale;
  switch (type) {
  case QVariant::Bool:
    text = v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    break;
  case QVariant::Int:
  case QVariant::LongLong:
    // Both signed widths pass through the 64-bit call; the unsigned pair below has its own, so
    // large values do not turn negative.
    text = loc->toString(v.toLongLong());
    break;
  case QVariant::UInt:
  case QVariant::ULongLong:
    text = loc->toString(v.toULongLong());
    break;
  case QVariant::Double:
    text = sysfmt.toString(v.toDouble(), 8);
    break;
  case QVariant::ByteArray:
    // Bytes are stored without regard to a character set, so the utf8 flag is applied here; for
    // strings readValue has already passed it on.
    text = decodeText(v.toByteArray(), utf8);
    break;
  case QVariant::Date:
    text = loc->toString(v.toDate(), sysfmt.ShortDateFormat);
    break;
  case QVariant::Time:
    text = loc->toString(v.toTime(), sysfmt.ShortTimeFormat);
    break;
  case QVariant::DateTime:
    text = sysfmt.toString(v.toDateTime());
    break;
  default:
    // String is the one type left for this branch, as readValue has turned away the unsupported
    // ones.
    text = v.toString();
    break;
  }
  return true;
}

bool getdbbool(QSqlField* field)
{
  // A null field counts as false, just like a missing one.
  if (!field || field->isNull())
    return false;
  return field->value().toBool();
}

QString namefieldtype(QSqlField* field, QVariant::Type* type)
{
  QString name;
  if (field)
    name = QString::fromLatin1(QVariant::typeToName(int(field->type())));
  else if (type)
    name = QString::fromLatin1(QVariant::typeToName(int(*type)));
  return name.isEmpty() ? QStringLiteral("???") : name;
}

// named is the statement the long error text quotes.
static bool runStatement(QSqlQuery* query, const QString& sql, const QString& named, QString& error,
                         bool shortError, bool prepareOnly)
{
  if (!query)
    return false;
  // On success error is left as it was, so callers must go by the return value.
  bool ok;
  bool ran = true;
  if (prepareOnly) {
    if (sql.isEmpty()) {
      // Second half of a two-step use: a first call with prepareOnly and a statement prepares it,
      // the caller binds values, and a call with prepareOnly and empty text executes it.
      ok = query->exec();
    } else {
      // Releases the previous result set before the query object takes a new statement.
      query->finish();
      ok = query->prepare(sql);
      // A statement that was merely prepared has no rows yet, so the step to the first row must be
      // skipped.
      ran = false;
    }
  } else {
    query->finish();
    // Empty text repeats the last statement.
    ok = query->exec(sql.isEmpty() ? query->lastQuery() : sql);
  }
  if (ok) {
    // Puts the query on its first row, ready for reading values. A select that finds nothing still
    // returns true, so callers have to check for a row themselves.
    if (ran && query->isSelect())
      query->first();
    return true;
  }
  const QString text = sqlErrorText(query->lastError());
  if (shortError)
    error = text;
  else
    error = QStringLiteral("QAct: Запрос\n\n") + emprepl(named, query->lastQuery()) +
            QStringLiteral("\nвызвал ошибку!\n\nСообщение об ошибке: ") + text;
  return false;
}

bool qact(QSqlQuery* query, const QString& sql, QString& error, bool shortError, bool prepareOnly)
{
  return runStatement(query, sql, sql, error, shortError, prepareOnly);
}

bool qact(QSqlQuery* query, QStringList* lines, QString& error, bool shortError, bool prepareOnly)
{
  // The line feeds keep words at line ends apart. A missing list gives empty text, which runs the
  // earlier statement again.
  const QString sql = lines ? lines->join(QLatin1Char('\n')) : QString();
  return runStatement(query, sql, QString(), error, shortError, prepareOnly);
}

// Finds out by executing sql, so the result set that query held is lost and a select leaves it on
// the first row. The error text is dropped.
bool checkfldpres(QSqlQuery* query, const QString& sql)
{
  QString error;
  return qact(query, sql, error, true, false);
}

// Builds the column list of a create statement from the query's record. A text field a of length
// 50 and a byte field b give "a varchar(50),b memo" for kind 0, and blob in place of memo for kind
// 1.
bool copytablestruc(QSqlQuery* query, QString& columns, QString& error, int databaseKind)
{
  columns.clear();
  error.clear();
  // Other kinds succeed with an empty list, so true alone does not mean that there are columns.
  if (databaseKind != 0 && databaseKind != 1)
    return true;
  if (!query)
    return false;
  const bool access = databaseKind == 0;
  const QSqlRecord record = query->record();
  for (int i = 0; i < record.count(); ++i) {
    const QSqlField f = record.field(i);
    columns += f.name() + QLatin1Char(' ');
    QString type;
    // Tested before the type, because a self-numbering column needs its own declaration and not a
    // plain integer.
    if (f.isAutoValue()) {
      type = access ? QStringLiteral("counter") : QStringLiteral("integer primary key not null unique");
    } else {
      switch (f.type()) {
      case QVariant::Bool:
      case QVariant::Int:
      case QVariant::UInt:
      case QVariant::LongLong:
      case QVariant::ULongLong:
        type = QStringLiteral("integer");
        break;
      case QVariant::Double:
        type = QStringLiteral("float");
        break;
      case QVariant::String:
        type = QStringLiteral("varchar(") + sysfmt.locale->toString(f.length()) + QLatin1Char(')');
        break;
      case QVariant::ByteArray:
        type = access ? QStringLiteral("memo") : QStringLiteral("blob");
        break;
      case QVariant::Date:
        type = QStringLiteral("date");
        break;
      case QVariant::Time:
        type = access ? QStringLiteral("date") : QStringLiteral("time");
        break;
      case QVariant::DateTime:
        type = access ? QStringLiteral("date") : QStringLiteral("datetime");
        break;
      default:
        // columns keeps what was built so far, ending in the name of the failing field, and is not
        // usable after false.
        error = unsupported("copytablestruc", QString::fromLatin1(f.value().typeName()));
        return false;
      }
    }
    columns += type;
    if (i < record.count() - 1)
      columns += QLatin1Char(',');
  }
  return true;
}
