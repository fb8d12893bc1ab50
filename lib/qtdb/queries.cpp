// Numbered queries: creation, plain, prepared and repeated execution, their
// error texts, and the date conversions the binders use.
#include "qtdb/private.h"

#include "support/formatsettings.h"
#include "support/query.h"

#include <QTextCodec>

// Keeps the query records in one vector and runs their statements. Calls turn the handle into a
// position with findqr, then work on the record there. The execution calls meet in exec_i, which
// leaves a failure's text and statement in the record for qtdb_getQError and qtdb_getQErrorW to
// fetch later. A failed lookup by number has no record to write to, so its text goes to the shared
// gerr.
QVector<tqrinfo> qrs;
int qrind = 0;

const char* const qtdb_datefmt = "yyyy-MM-dd hh:mm:ss.zzz";

void rereadbound(int position); // binding.cpp

// A negative handle is the complement of a position: -1 is position 0 and -3 is position 2. One
// past the end gives -1 and leaves gerr as it was, unlike an unknown number.
int findqr(int handle, const QString& function)
{
  if (handle < 0) {
    const int pos = ~handle;
    return pos < qrs.size() ? pos : -1;
  }
  for (int i = qrs.size() - 1; i >= 0; --i)
    if (qrs.at(i).qindex == handle)
      return i;
  gerr = QStringLiteral("qtdb library, ") + function + QStringLiteral(": A query with an index ") +
         decimalText(handle) + QStringLiteral(" was not found");
  return -1;
}

QTextCodec* getic_i(int position)
{
  return position < 0 ? cp1251() : qrs.at(position).codecIn;
}

QTextCodec* getoc_i(int position)
{
  return position < 0 ? cp1251() : qrs.at(position).codecOut;
}

bool isSqliteType(int dbtype)
{
  return dbtype == 1 || dbtype == 6;
}

int querydbtype(int qposition)
{
  const int number = qrs.at(qposition).cindex;
  for (int i = cons.size() - 1; i >= 0; --i)
    if (cons.at(i).cindex == number)
      return cons.at(i).dbtype;
  return -1;
}

int qtdb_getQIndex(int cindex)
{
  const int p = findcon(cindex, QStringLiteral("qtdb_getQIndex"));
  if (p < 0)
    return -1;
  tqrinfo q;
  q.query = new QSqlQuery(*cons.at(p).db);
  q.cindex = cons.at(p).cindex;
  // The counter only moves forward here, so deleting a query does not free its number for the next
  // one.
  q.qindex = qrind++;
  q.codecIn = cp1251();
  q.codecOut = cp1251();
  qrs.append(q);
  return q.qindex;
}

int qtdb_regetQIndex(int qindex)
{
  if (qindex < 0)
    return qindex;
  const int p = findqr(qindex, QStringLiteral("qtdb_regetQIndex"));
  // Position 0 becomes -1, so a found query gives a negative handle; 0 means the number is
  // unknown.
  return p < 0 ? 0 : ~p;
}

static void reperr(int position, const QString& function, const QString& sql)
{
  tqrinfo& q = qrs[position];
  const QString head = QStringLiteral("qtdb library, ") + function + QStringLiteral(": ");
  // Wraps the text already in the record, so it must run once per failure, after q.error is set.
  q.error = q.error.isEmpty() ? head + QStringLiteral("Unspecified error") : head + q.error;
  q.errsql = sql;
}

static bool exec_i(int position, const QString& sql, bool first, bool prepared)
{
  // Prepared with empty text means running the earlier statement again, so the bound variables are
  // read afresh before it executes.
  if (prepared && sql.isEmpty() && !qrs.at(position).bound.isEmpty())
    rereadbound(position);
  tqrinfo& q = qrs[position];
  // qact2 writes the error text only on failure; start from none so an
  // earlier failure is not reported again as this one's.
  QString err;
  if (!qact2(q.query, sql, err, true, prepared)) {
    q.error = err;
    reperr(position, QStringLiteral("exec_i"), sql);
    return false;
  }
  // Moves to the first row after a plain or repeated execution, but not after a mere prepare. The
  // result of next() is ignored, so an empty result set still counts as success.
  if (first && (sql.isEmpty() || !prepared) && q.query->isSelect())
    q.query->next();
  return true;
}

bool qtdb_exec(int qindex, const char* sql, bool first)
{
  const int p = findqr(qindex, QStringLiteral("qtdb_exec"));
  return p >= 0 && exec_i(p, decstr(sql, 0, getic_i(p)), first, false);
}

bool qtdb_execW(int qindex, const wchar_t* sql, bool first)
{
  const int p = findqr(qindex, QStringLiteral("qtdb_execW"));
  return p >= 0 && exec_i(p, decstr(sql, 0, nullptr), first, false);
}

bool qtdb_execp1(int qindex, const char* sql)
{
  const int p = findqr(qindex, QStringLiteral("qtdb_execp1"));
  return p >= 0 && exec_i(p, decstr(sql, 0, getic_i(p)), false, true);
}

bool qtdb_execp1W(int qindex, const wchar_t* sql)
{
  const int p = findqr(qindex, QStringLiteral("qtdb_execp1W"));
  return p >= 0 && exec_i(p, decstr(sql, 0, nullptr), false, true);
}

bool qtdb_execp2(int qindex, bool first)
{
  const int p = findqr(qindex, QStringLiteral("qtdb_execp2"));
  return p >= 0 && exec_i(p, QString(), first, true);
}

int qtdb_rowsAffected(int qindex)
{
  const int p = findqr(qindex, QStringLiteral("qtdb_rowsAffected"));
  // Qt also returns -1 when the count cannot be determined, so -1 does not prove the handle
  // unknown.
  return p < 0 ? -1 : qrs.at(p).query->numRowsAffected();
}

bool qtdb_closeQ(int qindex)
{
  const int p = findqr(qindex, QStringLiteral("qtdb_closeQ"));
  if (p < 0)
    return false;
  qrs[p].query->finish();
  return true;
}

bool qtdb_deleteQ(int qindex)
{
  const int p = findqr(qindex, QStringLiteral("qtdb_deleteQ"));
  if (p < 0)
    return false;
  qrs[p].query->finish();
  qrs[p].bound.clear();
  delete qrs[p].query;
  // Later records move down one position, so negative handles to them go stale: after position 0
  // is deleted, -3 names the record that was at position 3.
  qrs.remove(p);
  return true;
}

bool qtdb_setQCodecIn(int qindex, const char* codecName)
{
  const int p = findqr(qindex, QStringLiteral("qtdb_setQCodecIn"));
  if (p < 0)
    return false;
  bool ok = false;
  qrs[p].codecIn = getcodec_(codecName, &ok);
  return ok;
}

bool qtdb_setQCodecOut(int qindex, const char* codecName)
{
  const int p = findqr(qindex, QStringLiteral("qtdb_setQCodecOut"));
  if (p < 0)
    return false;
  bool ok = false;
  qrs[p].codecOut = getcodec_(codecName, &ok);
  return ok;
}

const char* qtdb_getQError(int qindex, char** sqlText, int* bufno, int* sqlBufno)
{
  // The lookups below may overwrite gerr with their own not-found text, so the error being asked
  // about is saved first and put back afterwards.
  const QString kept = gerr;
  const int p = findqr(qindex, QStringLiteral("qtdb_getQError"));
  QString error = kept, sql;
  QTextCodec* codec = cp1251();
  if (p >= 0) {
    const int c = findcon(qrs.at(p).cindex, QStringLiteral("qtdb_getQError"));
    error = qrs.at(p).error;
    sql = qrs.at(p).errsql;
    // Error texts use the connection's codec, not the query's own; a null one makes the buffer
    // hold wchar_t text.
    codec = c >= 0 ? cons.at(c).codec : cp1251();
  }
  gerr = kept;
  if (sqlText)
    *sqlText = encstr(sql, codec, sqlBufno);
  return encstr(error, codec, bufno);
}

const wchar_t* qtdb_getQErrorW(int qindex, wchar_t** sqlText, int* bufno, int* sqlBufno)
{
  const QString kept = gerr;
  const int p = findqr(qindex, QStringLiteral("qtdb_getQErrorW"));
  gerr = kept;
  const QString error = p >= 0 ? qrs.at(p).error : kept;
  const QString sql = p >= 0 ? qrs.at(p).errsql : QString();
  if (sqlText)
    *sqlText = encstrW(sql, sqlBufno);
  return encstrW(error, bufno);
}

QDateTime d32stoqdt(int s)
{
  // Widened before multiplying, since the product exceeds an int once s passes about 2.1 million.
  return QDateTime::fromMSecsSinceEpoch(static_cast<long long>(s) * 1000);
}

QDateTime d64stoqdt(long long s)
{
  return QDateTime::fromMSecsSinceEpoch(s * 1000);
}

QDateTime d64mstoqdt(long long ms)
{
  return QDateTime::fromMSecsSinceEpoch(ms);
}

QDateTime dstoqdt(const QString& text)
{
  return QDateTime::fromString(text, QLatin1String(qtdb_datefmt));
}

// Through the 8-decimal text, so a value such as 1.0005 that the double
// holds as 1.000499... still rounds up: only the fourth decimal decides.
long long ddbltod64ms(double x)
{
  // For 1.0005 the fraction is cut to 0005: the 5 sets roundup, the digits become 1000 and the
  // result is 1001.
  const QString t = stdfmt.toString(x, 8);
  const int dot = t.indexOf(QLatin1Char('.'));
  QString digits;
  bool roundup = false;
  if (dot < 0) {
    digits = t + QStringLiteral("000");
  } else {
    QString f = t.mid(dot + 1, 4);
    if (f.size() == 4) {
      roundup = f.at(3) >= QLatin1Char('5') && f.at(3) <= QLatin1Char('9');
      f.truncate(3);
    }
    // Short fractions are padded to milliseconds: 2.5 gives 2500.
    while (f.size() < 3)
      f += QLatin1Char('0');
    digits = t.left(dot) + f;
  }
  bool ok = false;
  long long ms = sysfmt.locale->toLongLong(digits, &ok);
  if (!ok)
    return 0;
  if (roundup)
    ms += x < 0 ? -1 : 1;
  return ms;
}
