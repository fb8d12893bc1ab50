// Binding values to the placeholders of a prepared statement: by value at
// once, or by reference, read again at every execution.
#include "qtdb/private.h"

#include <QSqlQuery>
#include <QTextCodec>
#include <QVariant>

#include <cstdint>
#include <cstring>

namespace {

// Where a value goes: by position, or by name when pos is negative.
struct target {
  int pos;
  QString name;
};

// qp is a position in qrs, not the handle a caller holds; lookup turns one into the other.
void bindto(int qp, const target& t, const QVariant& v)
{
  QSqlQuery* q = qrs.at(qp).query;
  if (t.pos < 0)
    q->bindValue(t.name, v, QSql::In);
  else
    q->bindValue(t.pos, v, QSql::In);
}

// The instant as the connection takes a date: text in local time on SQLite,
// which has no date type, a date-time everywhere else.
QVariant datevalue(int dbtype, const QDateTime& dt)
{
  if (isSqliteType(dbtype))
    return dt.toString(QLatin1String(qtdb_datefmt));
  return dt;
}

// SQLite gets the text untouched, so its format is up to the caller; for other databases dstoqdt
// turns it into a date-time.
QVariant datetextvalue(int dbtype, const QString& text)
{
  if (isSqliteType(dbtype))
    return text;
  return dstoqdt(text);
}

// Resolves the query and the target; -1 when the query is not found.
int lookup(int query, const char* function)
{
  return findqr(query, QLatin1String(function));
}

// The bind helpers share one pattern: find the query by its handle first and bind nothing when
// there is none. They return nothing, so the call itself does not show the failure.
void bindvalue(int query, const char* function, const target& t, const QVariant& v)
{
  const int p = lookup(query, function);
  if (p >= 0)
    bindto(p, t, v);
}

// The position is needed before the value can be built, because the database type decides between
// text and date-time.
void bindmsecs(int query, const char* function, const target& t, long long ms)
{
  const int p = lookup(query, function);
  if (p >= 0)
    bindto(p, t, datevalue(querydbtype(p), d64mstoqdt(ms)));
}

// Length 0 makes decstr measure the text up to its terminator. A null codec makes it read wchar_t,
// which is how wide text is told apart; narrow text uses the codec from getic_i.
void bindstr(int query, const char* function, const target& t, const void* text, bool wide)
{
  const int p = lookup(query, function);
  if (p >= 0)
    bindto(p, t, decstr(text, 0, wide ? nullptr : getic_i(p)));
}

// Decodes as bindstr does, then lets datetextvalue choose between the text and a parsed date.
void binddatestr(int query, const char* function, const target& t, const void* text, bool wide)
{
  const int p = lookup(query, function);
  if (p >= 0)
    bindto(p, t, datetextvalue(querydbtype(p), decstr(text, 0, wide ? nullptr : getic_i(p))));
}

target at(unsigned int pos)
{
  return target{int(pos), QString()};
}

// The -1 marks a target by name, since bindto tests the sign of pos. A null name becomes an empty
// one.
target named(const char* name)
{
  return target{-1, QString::fromLatin1(name ? name : "")};
}

// Records addresses, not values: rereadbound reads through them at each execution, so the variable
// and its indicator must stay alive as long as the query may run.
void bndqrval(int query, const char* function, const target& t, void* data, int* ind, char type)
{
  const int p = lookup(query, function);
  if (p < 0)
    return;
  QVector<tboundval>& bound = qrs[p].bound;
  for (int i = bound.size() - 1; i >= 0; --i) {
    tboundval& b = bound[i];
    // Binding a slot again replaces the addresses in its entry. Positions and names are compared
    // separately, so a placeholder bound both ways has two entries and rereadbound binds both.
    const bool same = t.pos < 0 ? (b.pos < 0 && b.name == t.name) : b.pos == t.pos;
    if (same) {
      b.data = data;
      b.ind = ind;
      b.type = type;
      return;
    }
  }
  tboundval b;
  b.pos = t.pos;
  b.name = t.pos < 0 ? t.name : QString();
  b.data = data;
  b.ind = ind;
  b.type = type;
  bound.append(b);
}

// A null still carries a type, so the driver can tell what kind of value is missing. The default
// covers the date codes 11 to 16, including those passed as text.
QVariant nullof(char type)
{
  switch (type) {
  case 1:
  case 10: return QVariant(QVariant::Bool);
  case 2:
  case 7: return QVariant(QVariant::Int);
  case 3:
  case 8: return QVariant(QVariant::Double);
  case 6: return QVariant(QVariant::LongLong);
  case 5:
  case 9: return QVariant(QVariant::String);
  default: return QVariant(QVariant::DateTime);
  }
}

// memcpy works at any address, while reading through a cast pointer would need data aligned for T.
template <typename T> T readas(const void* data)
{
  T v;
  std::memcpy(&v, data, sizeof v);
  return v;
}

QVariant readvalue(int qp, int dbtype, bool odbc, const tboundval& b)
{
  // rereadbound has ruled out n <= 0; a length of 0 would make decstr look for a terminator. For
  // text n is the length, so 3 with "hello" binds "hel"; for the other types it just means not
  // null.
  const int n = *b.ind;
  QTextCodec* in = getic_i(qp);
  switch (b.type) {
  case 1: return QVariant(readas<std::uint8_t>(b.data) != 0);
  case 2: return QVariant(readas<std::int32_t>(b.data));
  case 3:
    // Qt's ODBC driver has no binding for a float and stores 0: widen it
    // there, which keeps every value exactly.
    if (odbc)
      return QVariant(double(readas<float>(b.data)));
    return QVariant(readas<float>(b.data));
  case 5: return decstr(b.data, unsigned(n), in);
  case 6: return QVariant(qlonglong(readas<std::int64_t>(b.data)));
  case 7: return QVariant(int(readas<std::int16_t>(b.data)));
  case 8: return QVariant(readas<double>(b.data));
  // For wide text n counts wchar_t units, not bytes.
  case 9: return decstr(b.data, unsigned(n), nullptr);
  case 10: return QVariant(readas<std::int32_t>(b.data) != 0);
  // Codes 11 to 14 differ in how the variable holds the instant; datevalue then makes text or a
  // date-time of it, as the database needs.
  case 11: return datevalue(dbtype, d32stoqdt(readas<std::int32_t>(b.data)));
  case 12: return datevalue(dbtype, d64stoqdt(readas<std::int64_t>(b.data)));
  case 13: return datevalue(dbtype, d64mstoqdt(readas<std::int64_t>(b.data)));
  case 14: return datevalue(dbtype, d64mstoqdt(ddbltod64ms(readas<double>(b.data))));
  case 15: return datetextvalue(dbtype, decstr(b.data, unsigned(n), in));
  case 16: return datetextvalue(dbtype, decstr(b.data, unsigned(n), nullptr));
  default: return QVariant();
  }
}

} // namespace

// Called by the execution of a prepared statement. Last to first, so a
// newer entry's value is bound ahead of an older one for the same slot.
void rereadbound(int position)
{
  const int dbtype = querydbtype(position);
  bool odbc = false;
  // The driver name is looked up once for all values, for the float case in readvalue. A
  // connection without a database object counts as not ODBC.
  for (const tcninfo& c : cons)
    if (c.cindex == qrs.at(position).cindex)
      odbc = c.db && c.db->driverName() == QLatin1String("QODBC");
  const QVector<tboundval> bound = qrs.at(position).bound;
  for (int i = bound.size() - 1; i >= 0; --i) {
    const tboundval& b = bound.at(i);
    // The choice is made anew at every execution: an indicator of 0 or less binds a typed null and
    // the data is not read. The indicator is read each time, so its address must be valid.
    const QVariant v = *b.ind <= 0 ? nullof(b.type) : readvalue(position, dbtype, odbc, b);
    bindto(position, target{b.pos, b.name}, v);
  }
}

// By value, by position.
void qtdb_bindPosStr(int q, unsigned int pos, const char* text) { bindstr(q, "qtdb_bindPosStr", at(pos), text, false); }
// A null pointer decodes to a null QString, which Qt binds as NULL.
void qtdb_bindPosStrW(int q, unsigned int pos, const wchar_t* text) { bindstr(q, "qtdb_bindPosStrW", at(pos), text, true); }
void qtdb_bindPosInt(int q, unsigned int pos, long long v) { bindvalue(q, "qtdb_bindPosInt", at(pos), qlonglong(v)); }
void qtdb_bindPosInt64(int q, unsigned int pos, long long v) { bindvalue(q, "qtdb_bindPosInt64", at(pos), qlonglong(v)); }
void qtdb_bindPosInt32(int q, unsigned int pos, int v) { bindvalue(q, "qtdb_bindPosInt32", at(pos), v); }
void qtdb_bindPosDouble(int q, unsigned int pos, double v) { bindvalue(q, "qtdb_bindPosDouble", at(pos), v); }
void qtdb_bindPosBool(int q, unsigned int pos, int v) { bindvalue(q, "qtdb_bindPosBool", at(pos), v != 0); }
void qtdb_bindPosDate(int q, unsigned int pos, long long ms) { bindmsecs(q, "qtdb_bindPosDate", at(pos), ms); }
// Widened before the multiplication: 2000000000 * 1000 does not fit in 32 bits.
void qtdb_bindPosDateInt32(int q, unsigned int pos, int s) { bindmsecs(q, "qtdb_bindPosDateInt32", at(pos), static_cast<long long>(s) * 1000); }
void qtdb_bindPosDateInt64(int q, unsigned int pos, long long s) { bindmsecs(q, "qtdb_bindPosDateInt64", at(pos), s * 1000); }
void qtdb_bindPosDateDouble(int q, unsigned int pos, double s) { bindmsecs(q, "qtdb_bindPosDateDouble", at(pos), ddbltod64ms(s)); }
void qtdb_bindPosDateStr(int q, unsigned int pos, const char* text) { binddatestr(q, "qtdb_bindPosDateStr", at(pos), text, false); }
void qtdb_bindPosDateStrW(int q, unsigned int pos, const wchar_t* text) { binddatestr(q, "qtdb_bindPosDateStrW", at(pos), text, true); }
// A null by value comes without a type code, so it is bound as a null string.
void qtdb_bindPosNull(int q, unsigned int pos) { bindvalue(q, "qtdb_bindPosNull", at(pos), QVariant(QVariant::String)); }

// By value, by name.
void qtdb_bindStr(int q, const char* name, const char* text) { bindstr(q, "qtdb_bindStr", named(name), text, false); }
void qtdb_bindStrW(int q, const char* name, const wchar_t* text) { bindstr(q, "qtdb_bindStrW", named(name), text, true); }
void qtdb_bindInt(int q, const char* name, long long v) { bindvalue(q, "qtdb_bindInt", named(name), qlonglong(v)); }
void qtdb_bindInt64(int q, const char* name, long long v) { bindvalue(q, "qtdb_bindInt64", named(name), qlonglong(v)); }
void qtdb_bindInt32(int q, const char* name, int v) { bindvalue(q, "qtdb_bindInt32", named(name), v); }
void qtdb_bindDouble(int q, const char* name, double v) { bindvalue(q, "qtdb_bindDouble", named(name), v); }
void qtdb_bindBool(int q, const char* name, int v) { bindvalue(q, "qtdb_bindBool", named(name), v != 0); }
void qtdb_bindDate(int q, const char* name, long long ms) { bindmsecs(q, "qtdb_bindDate", named(name), ms); }
void qtdb_bindDateInt32(int q, const char* name, int s) { bindmsecs(q, "qtdb_bindDateInt32", named(name), static_cast<long long>(s) * 1000); }
void qtdb_bindDateInt64(int q, const char* name, long long s) { bindmsecs(q, "qtdb_bindDateInt64", named(name), s * 1000); }
void qtdb_bindDateDouble(int q, const char* name, double s) { bindmsecs(q, "qtdb_bindDateDouble", named(name), ddbltod64ms(s)); }
void qtdb_bindDateStr(int q, const char* name, const char* text) { binddatestr(q, "qtdb_bindDateStr", named(name), text, false); }
void qtdb_bindDateStrW(int q, const char* name, const wchar_t* text) { binddatestr(q, "qtdb_bindDateStrW", named(name), text, true); }
void qtdb_bindNull(int q, const char* name) { bindvalue(q, "qtdb_bindNull", named(name), QVariant(QVariant::String)); }

// By reference: the type codes are fixed by the interface.
#define QTDB_BINDM(kind, code)                                                                     \
  void qtdb_bindmPos##kind(int q, unsigned int pos, void* variable, int* indicator)                \
  {                                                                                                \
    bndqrval(q, "qtdb_bindmPos" #kind, at(pos), variable, indicator, code);                        \
  }                                                                                                \
  void qtdb_bindm##kind(int q, const char* name, void* variable, int* indicator)                   \
  {                                                                                                \
    bndqrval(q, "qtdb_bindm" #kind, named(name), variable, indicator, code);                       \
  }

// Each line makes two functions, here qtdb_bindmPosBool1 and qtdb_bindmBool1. The code must match
// what readvalue reads: Int shares 6 with Int64, so its variable must be 8 bytes wide, not an int.
QTDB_BINDM(Bool1, 1)
QTDB_BINDM(Int32, 2)
QTDB_BINDM(Float, 3)
QTDB_BINDM(Str, 5)
QTDB_BINDM(Int, 6)
QTDB_BINDM(Int64, 6)
QTDB_BINDM(Int16, 7)
QTDB_BINDM(Double, 8)
QTDB_BINDM(StrW, 9)
QTDB_BINDM(Bool32, 10)
QTDB_BINDM(DateInt32, 11)
QTDB_BINDM(DateInt64, 12)
QTDB_BINDM(Date, 13)
QTDB_BINDM(DateDouble, 14)
QTDB_BINDM(DateStr, 15)
QTDB_BINDM(DateStrW, 16)
