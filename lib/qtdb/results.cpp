// Reading what a query produced: position, values of the current row,
// column descriptions, and the names of tables and columns.
#include "qtdb/private.h"

#include <QSqlField>
#include <QSqlRecord>
#include <QStringList>
#include <QTextCodec>
#include <QVariant>

namespace {

// Gives C-style access to a query's cursor, row values and column descriptions, and to the table
// and column names of a connection. A call turns its number into a position in qrs or cons through
// findqr or findcon and returns a neutral result when that is negative. Values go through cell, so
// the cursor has to stand on a row first. Text leaves through encstr or encstrW along with a
// buffer number; plain and wide variants share their lookups and differ in the coding.
const QString kSep = QStringLiteral("###");

QSqlQuery* queryof(int query, const char* function)
{
  const int p = findqr(query, QLatin1String(function));
  return p < 0 ? nullptr : qrs.at(p).query;
}

// The value of a column of the current row; invalid when there is no row or
// no such column, so every conversion gives its empty result (and Qt warns
// about nothing).
QVariant cell(QSqlQuery* q, int field)
{
  if (!q->isActive() || !q->isValid() || field < 0 || field >= q->record().count())
    return QVariant();
  return q->value(field);
}

// Column names use the codec of the connection whose cindex matches the query's, while cell texts
// use getoc_i. With no match the fallback is cp1251.
QTextCodec* connectioncodec(int qposition)
{
  const int number = qrs.at(qposition).cindex;
  for (int i = cons.size() - 1; i >= 0; --i)
    if (cons.at(i).cindex == number)
      return cons.at(i).codec;
  return cp1251();
}

// Signed and unsigned integers share a code. Codes must stay below 0x100, because
// qtdb_getFieldInfo_i puts its flags in the bits above.
int typecode(QVariant::Type t)
{
  switch (t) {
  case QVariant::Int:
  case QVariant::UInt: return 1;
  case QVariant::LongLong:
  case QVariant::ULongLong: return 2;
  case QVariant::Double: return 5;
  case QVariant::Date:
  case QVariant::Time:
  case QVariant::DateTime: return 6;
  case QVariant::Char:
  case QVariant::String: return 7;
  case QVariant::Bool: return 9;
  default: return 0;
  }
}

struct tqtdb_fieldInfo_ {
  int type = 0;
  int length = -1;
  int precision = -1;
  QString name;
  QString typeName;
};

// The caller must have checked position; a field outside the record just yields an empty
// description. Name and type come from the record, but typeName comes from the current value and
// stays empty when the query is not on a row.
void qtdb_getFieldInfo_i(int position, int field, tqtdb_fieldInfo_* info)
{
  QSqlQuery* q = qrs.at(position).query;
  const QSqlRecord rec = q->record();
  const QSqlField f = rec.field(field);
  const QVariant v = cell(q, field);
  info->name = f.name();
  info->typeName = v.isValid() ? QString::fromLatin1(v.typeName()) : QString();
  info->type = typecode(f.type());
  if (f.isAutoValue())
    info->type |= 0x100;
  // The flag covers a missing row as well as a NULL value. A NULL in a read-only integer column
  // without auto value gives 1 | 0x200 | 0x400 = 0x601.
  if (!v.isValid() || v.isNull())
    info->type |= 0x200;
  if (f.isReadOnly())
    info->type |= 0x400;
  info->length = f.length();
  info->precision = f.precision();
}

int fieldinfo(int query, int field, tqtdb_fieldDesc_* desc, int* nameBufno, int* typeBufno, bool wide,
              const char* function)
{
  const int p = findqr(query, QLatin1String(function));
  if (p < 0 || !desc)
    return 0;
  tqtdb_fieldInfo_ info;
  qtdb_getFieldInfo_i(p, field, &info);
  // A null codec asks for wide text, so the pointers stored in desc then lead to wide characters.
  QTextCodec* codec = wide ? nullptr : connectioncodec(p);
  char* name = encstr(info.name, codec, nameBufno);
  if (!name)
    return 0;
  char* typeName = encstr(info.typeName, codec, typeBufno);
  if (!typeName)
    return 0;
  // desc is written only once both texts exist, so a failed call leaves it as it was.
  desc->type = info.type;
  desc->length = info.length;
  desc->precision = info.precision;
  desc->name = name;
  desc->typeName = typeName;
  return 1;
}

int findfield(int query, const void* name, bool wide, const char* function)
{
  const int p = findqr(query, QLatin1String(function));
  if (p < 0)
    return -1;
  const QString wanted = decstr(name, 0, wide ? nullptr : connectioncodec(p));
  const QSqlRecord rec = qrs.at(p).query->record();
  // Going down from the last column makes the highest index win among equal names: with id, name,
  // ID a search for id returns 2.
  for (int i = rec.count() - 1; i >= 0; --i)
    if (rec.fieldName(i).compare(wanted, Qt::CaseInsensitive) == 0)
      return i;
  return -1;
}

QString tablefields(int c, const QString& table)
{
  const QSqlRecord rec = cons.at(c).db->record(table);
  QStringList names;
  for (int i = 0; i < rec.count(); ++i)
    names << rec.fieldName(i);
  // Columns a and b give a###b. fieldexists splits the list at the same separator, so the two must
  // change together.
  return names.join(kSep);
}

} // namespace

// A freshly executed query stands before its first row, so the first call moves to row 0. The
// result 0 means the end, a failure or an unknown query alike.
int qtdb_gotoNext(int query)
{
  QSqlQuery* q = queryof(query, "qtdb_gotoNext");
  return q && q->next() ? 1 : 0;
}

int qtdb_gotoPrev(int query)
{
  QSqlQuery* q = queryof(query, "qtdb_gotoPrev");
  return q && q->previous() ? 1 : 0;
}

int qtdb_gotoFirst(int query)
{
  QSqlQuery* q = queryof(query, "qtdb_gotoFirst");
  return q && q->first() ? 1 : 0;
}

int qtdb_gotoLast(int query)
{
  QSqlQuery* q = queryof(query, "qtdb_gotoLast");
  return q && q->last() ? 1 : 0;
}

// Rows count from 0. With relative set, index is a step: from row 4, -2 leads to row 2, while
// without it 2 names that row directly.
int qtdb_gotoX(int query, int index, int relative)
{
  QSqlQuery* q = queryof(query, "qtdb_gotoX");
  return q && q->seek(index, relative != 0) ? 1 : 0;
}

int qtdb_whereX(int query)
{
  QSqlQuery* q = queryof(query, "qtdb_whereX");
  return q ? q->at() : -3; // QSql::BeforeFirstRow -1, AfterLastRow -2
}

int qtdb_isValid(int query)
{
  QSqlQuery* q = queryof(query, "qtdb_isValid");
  return q && q->isValid() ? 1 : 0;
}

int qtdb_isActive(int query)
{
  QSqlQuery* q = queryof(query, "qtdb_isActive");
  return q && q->isActive() ? 1 : 0;
}

int qtdb_isForwardOnly(int query)
{
  QSqlQuery* q = queryof(query, "qtdb_isForwardOnly");
  return q && q->isForwardOnly() ? 1 : 0;
}

// 2 marks an unknown query. A missing row or column counts as NULL, so a caller that needs the
// difference has to ask qtdb_isValid and qtdb_fieldsCount.
int qtdb_isNull(int query, int field)
{
  QSqlQuery* q = queryof(query, "qtdb_isNull");
  if (!q)
    return 2;
  const QVariant v = cell(q, field);
  return !v.isValid() || v.isNull() ? 1 : 0;
}

int qtdb_getInt32(int query, int field)
{
  QSqlQuery* q = queryof(query, "qtdb_getInt32");
  return q ? cell(q, field).toInt() : 0;
}

long long qtdb_getInt64(int query, int field)
{
  QSqlQuery* q = queryof(query, "qtdb_getInt64");
  return q ? cell(q, field).toLongLong() : 0;
}

double qtdb_getDouble(int query, int field)
{
  QSqlQuery* q = queryof(query, "qtdb_getDouble");
  return q ? cell(q, field).toDouble() : 0.0;
}

int qtdb_getBool(int query, int field)
{
  QSqlQuery* q = queryof(query, "qtdb_getBool");
  return q && cell(q, field).toBool() ? 1 : 0;
}

char* qtdb_getStr(int query, int field, int* bufno)
{
  const int p = findqr(query, QStringLiteral("qtdb_getStr"));
  if (p < 0)
    return nullptr;
  return encstr(cell(qrs.at(p).query, field).toString(), getoc_i(p), bufno);
}

wchar_t* qtdb_getStrW(int query, int field, int* bufno)
{
  QSqlQuery* q = queryof(query, "qtdb_getStrW");
  return q ? encstrW(cell(q, field).toString(), bufno) : nullptr;
}

// The result is in milliseconds since the epoch, and 0 stands for no date as well as for the epoch
// itself. A value of 12:00 counts as 12:00 local time even when the driver marked it UTC.
long long qtdb_getDate(int query, int field)
{
  QSqlQuery* q = queryof(query, "qtdb_getDate");
  if (!q)
    return 0;
  const QDateTime dt = cell(q, field).toDateTime();
  if (!dt.isValid())
    return 0;
  // The stored date and time are the local ones, whatever zone the driver
  // attached.
  return QDateTime(dt.date(), dt.time(), Qt::LocalTime).toMSecsSinceEpoch();
}

long long qtdb_getDateInt64(int query, int field)
{
  return qtdb_getDate(query, field) / 1000;
}

// Only the low 32 bits of the seconds survive: 2147483647 passes unchanged, while 2147483648 comes
// out as -2147483648.
int qtdb_getDateInt32(int query, int field)
{
  return static_cast<int>(static_cast<unsigned long long>(qtdb_getDate(query, field) / 1000) & 0xffffffffu);
}

double qtdb_getDateDouble(int query, int field)
{
  const long long m = qtdb_getDate(query, field);
  // Whole seconds and remainder carry the same sign, so -1500 splits into -1 and -500 and sums to
  // -1.5.
  const long long w = m / 1000;
  const long long r = m % 1000;
  return double(w) + double(r) / 1000.0;
}

// Formats the value as the driver delivered it, without the local-time step of qtdb_getDate. No
// valid date gives an empty text.
static QString datetext(QSqlQuery* q, int field)
{
  const QDateTime dt = cell(q, field).toDateTime();
  return dt.isValid() ? dt.toString(QLatin1String(qtdb_datefmt)) : QString();
}

char* qtdb_getDateStr(int query, int field, int* bufno)
{
  const int p = findqr(query, QStringLiteral("qtdb_getDateStr"));
  if (p < 0)
    return nullptr;
  return encstr(datetext(qrs.at(p).query, field), getoc_i(p), bufno);
}

wchar_t* qtdb_getDateStrW(int query, int field, int* bufno)
{
  QSqlQuery* q = queryof(query, "qtdb_getDateStrW");
  return q ? encstrW(datetext(q, field), bufno) : nullptr;
}

int qtdb_fieldsCount(int query)
{
  QSqlQuery* q = queryof(query, "qtdb_fieldsCount");
  if (!q || !q->isSelect())
    return 0;
  return q->record().count();
}

// Returns the bare type code without the flag bits of qtdb_getFieldInfo, and needs no current row.
// 0 also covers a bad index and types that typecode does not map.
int qtdb_getFieldType(int query, int field)
{
  QSqlQuery* q = queryof(query, "qtdb_getFieldType");
  if (!q)
    return 0;
  const QSqlRecord rec = q->record();
  if (field < 0 || field >= rec.count())
    return 0;
  return typecode(rec.field(field).type());
}

char* qtdb_getFieldName(int query, int field, int* bufno)
{
  const int p = findqr(query, QStringLiteral("qtdb_getFieldName"));
  if (p < 0)
    return nullptr;
  return encstr(qrs.at(p).query->record().fieldName(field), connectioncodec(p), bufno);
}

wchar_t* qtdb_getFieldNameW(int query, int field, int* bufno)
{
  QSqlQuery* q = queryof(query, "qtdb_getFieldNameW");
  return q ? encstrW(q->record().fieldName(field), bufno) : nullptr;
}

int qtdb_findField(int query, const char* name)
{
  return findfield(query, name, false, "qtdb_findField");
}

int qtdb_findFieldW(int query, const wchar_t* name)
{
  return findfield(query, name, true, "qtdb_findFieldW");
}

int qtdb_getFieldInfo(int query, int field, tqtdb_fieldDesc_* desc, int* nameBufno, int* typeBufno)
{
  return fieldinfo(query, field, desc, nameBufno, typeBufno, false, "qtdb_getFieldInfo");
}

int qtdb_getFieldInfoW(int query, int field, tqtdb_fieldDesc_* desc, int* nameBufno, int* typeBufno)
{
  return fieldinfo(query, field, desc, nameBufno, typeBufno, true, "qtdb_getFieldInfoW");
}

char* qtdb_getTables(int conn, int* bufno)
{
  const int c = findcon(conn, QStringLiteral("qtdb_getTables"));
  if (c < 0)
    return nullptr;
  QSqlDatabase* db = cons.at(c).db;
  // Views follow the tables with nothing to mark where they start: tables a and b with view v give
  // a###b###v.
  const QStringList names = db->tables(QSql::Tables) + db->tables(QSql::Views);
  return encstr(names.join(kSep), cons.at(c).codec, bufno);
}

char* qtdb_getTableFields(int conn, const char* table, int* bufno)
{
  const int c = findcon(conn, QStringLiteral("qtdb_getTableFields"));
  if (c < 0)
    return nullptr;
  return encstr(tablefields(c, decstr(table, 0, cons.at(c).codec)), cons.at(c).codec, bufno);
}

wchar_t* qtdb_getTableFieldsW(int conn, const wchar_t* table, int* bufno)
{
  const int c = findcon(conn, QStringLiteral("qtdb_getTableFieldsW"));
  if (c < 0)
    return nullptr;
  return encstrW(tablefields(c, decstr(table, 0, nullptr)), bufno);
}
