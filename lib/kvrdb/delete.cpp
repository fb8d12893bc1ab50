// Deleting a time window of one stream and creator from the KVR store, in
// one transaction: rows inside the window go, rows reaching into it keep
// only their parts outside it.
#include "kvrdb/kvrdb.h"
#include "kvrdb/sqltext.h"

#include <QFile>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>

using namespace kvrsql;

// A part of a row outside the window shorter than this is no part.
static const double kPart = 0.00009;
// Tolerance of the times that identify a row.
static const double kEps = 0.00001;

namespace {

// One row read for a change.
struct SReturnValue {
  QByteArray cpath;
  QByteArray lcode;
  bool lcodeNull = true;
  double tbegin = 0, end = 0, tqty = 0;
  long long foff = 0;
  double sps = 0, gain = 0, calib = 0, calper = 0;
  int datatype = 0;
  long long lddate = 0;
  bool lddateNull = true;
};

// A data file moved aside while the transaction runs: put back on a
// rollback, unlinked after the commit.
struct Aside {
  QByteArray name, moved;
};

class Deletion
{
public:
  explicit Deletion(CKVRdb& s) : s(s), f(s.tables.FILELIST), from(s.tbeg), to(s.tend) {}
  // The stretch [from, to] of the stream, removed inside the transaction
  // of a write: files are left as they are and their names go to freed,
  // for the write to unlink after its commit those that no row names.
  Deletion(CKVRdb& s, double from, double to, QVector<QByteArray>* freed)
      : s(s), f(s.tables.FILELIST), from(from), to(to), freed(freed)
  {
  }

  int run();
  // The rows of the stretch; a failure has rolled the transaction back.
  int body();

private:
  int fail(int code);
  // A select of the stream's rows, its values after the stream's bound by
  // bind; positioned on the first row.
  bool select(const QByteArray& sql, const std::function<void(unsigned)>& bind);
  QByteArray ident() const;
  unsigned bindident(unsigned p, const SReturnValue& r) const;
  // CPATH, TBEGIN and TQTY of the current row, from its first three columns.
  SReturnValue rowHead() const;
  int insideRows();
  int reachingRows();
  int removeFile(const SReturnValue& r, bool& keepRow);

  CKVRdb& s;
  const tkvr_FILELIST& f;
  const double from, to;
  QVector<QByteArray>* freed = nullptr;
  int q = -1;
  QByteArray end;
  // TEND is kept right wherever the table has it, as the writer keeps it,
  // whether or not this store takes its end times from it.
  bool tendcol = false;
  QVector<Aside> aside;
  QVector<DEL_FILES> records;
  int result = 0;
};

} // namespace

bool Deletion::select(const QByteArray& sql, const std::function<void(unsigned)>& bind)
{
  return s.sqlSelTr(s.conn, q, sql.constData(), true, 0, [&](int query) { bind(bindstream(s, query, 0)); });
}

int Deletion::fail(int code)
{
  qtdb.qtdb_rollbackTrans(s.conn);
  for (const Aside& a : aside)
    std::rename(a.moved.constData(), a.name.constData());
  if (q >= 0)
    qtdb.qtdb_deleteQ(q);
  return code;
}

// The where part naming one row by its own values, after the stream.
QByteArray Deletion::ident() const
{
  return streamcnd(s) + fmt(" and %s between ? and ? and %s between ? and ? and %s=? and %s=?", f.TBEGIN, f.TQTY,
                            f.CPATH, f.CREATER);
}

unsigned Deletion::bindident(unsigned p, const SReturnValue& r) const
{
  p = bindstream(s, q, p);
  qtdb.qtdb_bindPosDouble(q, p++, r.tbegin - kEps);
  qtdb.qtdb_bindPosDouble(q, p++, r.tbegin + kEps);
  qtdb.qtdb_bindPosDouble(q, p++, r.tqty - kEps);
  qtdb.qtdb_bindPosDouble(q, p++, r.tqty + kEps);
  qtdb.qtdb_bindPosStr(q, p++, r.cpath.constData());
  qtdb.qtdb_bindPosStr(q, p++, s.creator.constData());
  return p;
}

// A data file goes only when no other row points into it; one that cannot
// be moved keeps its row.
SReturnValue Deletion::rowHead() const
{
  SReturnValue r;
  int b = -1;
  const char* p = qtdb.qtdb_getStr(q, 0, &b);
  r.cpath = p ? p : "";
  freememCB_qtdb(b);
  r.tbegin = qtdb.qtdb_getDouble(q, 1);
  r.tqty = qtdb.qtdb_getDouble(q, 2);
  return r;
}

int Deletion::removeFile(const SReturnValue& r, bool& keepRow)
{
  keepRow = false;
  const QByteArray sql = fmt("select count(*) from %s where %s=?", f.name, f.CPATH);
  if (!s.sqlSelTr(s.conn, q, sql.constData(), true, 0,
                  [&](int query) { qtdb.qtdb_bindPosStr(query, 0, r.cpath.constData()); }))
    return -101;
  const long long refs = qtdb.qtdb_isValid(q) ? qtdb.qtdb_getInt64(q, 0) : 0;
  qtdb.qtdb_closeQ(q);
  if (refs > 1)
    return 0;
  const QByteArray keep = s.path;
  s.path = r.cpath;
  const QByteArray name = s.ConcateFilename();
  s.path = keep;
  if (freed) {
    // Until the write commits, a rollback gives the row back: the file
    // must still be there.
    freed->append(r.cpath);
    return 0;
  }
  DEL_FILES rec;
  rec.time = std::time(nullptr);
  std::strncpy(rec.filename, name.constData(), sizeof rec.filename - 1);
  const QByteArray moved = name + ".deleting";
  rec.removed = std::rename(name.constData(), moved.constData()) == 0;
  if (rec.removed)
    aside.append({name, moved});
  else {
    keepRow = true;
    result = 1;
  }
  records.append(rec);
  return 0;
}

int Deletion::insideRows()
{
  const double t1 = QByteArray::number(from, 'f', 4).toDouble();
  const double t2 = QByteArray::number(to, 'f', 4).toDouble();
  const QByteArray sql = fmt("select %s,%s,%s from %s where ", f.CPATH, f.TBEGIN, f.TQTY, f.name) + streamcnd(s) +
                         fmt(" and %s>? and %s<? and %s=?", f.TBEGIN, end.constData(), f.CREATER);
  if (!select(sql, [&](unsigned p) {
        qtdb.qtdb_bindPosDouble(q, p++, t1 - kEps);
        qtdb.qtdb_bindPosDouble(q, p++, t2 + kEps);
        qtdb.qtdb_bindPosStr(q, p++, s.creator.constData());
      }))
    return -101;
  QVector<SReturnValue> rows;
  for (bool row = qtdb.qtdb_isValid(q); row; row = qtdb.qtdb_gotoNext(q))
    rows.append(rowHead());
  qtdb.qtdb_closeQ(q);

  const QByteArray del = fmt("delete from %s where ", f.name) + ident();
  for (int i = rows.size() - 1; i >= 0; --i) {
    const SReturnValue& r = rows[i];
    bool keepRow = false;
    // The ring file holds other rows' data and keeps its bytes.
    if (s.writemode == 0) {
      const int rc = removeFile(r, keepRow);
      if (rc < 0)
        return rc;
    }
    if (keepRow)
      continue;
    if (!s.sqlDelTr(s.conn, q, del.constData(), true, 0, [&](int) { bindident(0, r); }))
      return -105;
  }
  return 0;
}

int Deletion::reachingRows()
{
  const QByteArray sql =
      fmt("select %s,%s,%s,%s,%s,%s,%s,%s,%s,%s,%s from %s where ", f.CPATH, f.TBEGIN, f.TQTY, f.FOFF, f.SPS, f.GAIN,
          f.DATATYPE, f.CALIB, f.CALPER, f.LDDATE, f.LCODE, f.name) +
      streamcnd(s) +
      fmt(" and ((%s<? and %s>?) or (%s<? and %s>?)) and %s=?", f.TBEGIN, end.constData(), f.TBEGIN, end.constData(),
          f.CREATER);
  if (!select(sql, [&](unsigned p) {
        qtdb.qtdb_bindPosDouble(q, p++, from);
        qtdb.qtdb_bindPosDouble(q, p++, from);
        qtdb.qtdb_bindPosDouble(q, p++, to);
        qtdb.qtdb_bindPosDouble(q, p++, to);
        qtdb.qtdb_bindPosStr(q, p++, s.creator.constData());
      }))
    return -101;
  QVector<SReturnValue> rows;
  for (bool row = qtdb.qtdb_isValid(q); row; row = qtdb.qtdb_gotoNext(q)) {
    SReturnValue r = rowHead();
    r.end = r.tbegin + r.tqty;
    r.foff = qtdb.qtdb_getInt64(q, 3);
    r.sps = qtdb.qtdb_getDouble(q, 4);
    r.gain = qtdb.qtdb_getDouble(q, 5);
    r.datatype = qtdb.qtdb_getInt32(q, 6);
    r.calib = qtdb.qtdb_getDouble(q, 7);
    r.calper = qtdb.qtdb_getDouble(q, 8);
    r.lddateNull = qtdb.qtdb_isNull(q, 9) != 0;
    r.lddate = qtdb.qtdb_getDate(q, 9);
    r.lcodeNull = qtdb.qtdb_isNull(q, 10) != 0;
    int b = -1;
    const char* l = qtdb.qtdb_getStr(q, 10, &b);
    r.lcode = l ? l : "";
    freememCB_qtdb(b);
    rows.append(r);
  }
  qtdb.qtdb_closeQ(q);

  for (int i = rows.size() - 1; i >= 0; --i) {
    const SReturnValue& r = rows[i];
    const double head = from - r.tbegin;
    const double tail = r.end - to;
    const bool hasHead = head > kPart, hasTail = tail > kPart;
    // The tail's first sample: a whole number of samples past the row's
    // start, so the offset never lands inside a sample.
    const long long foff =
        r.foff + s.GetDataLen(r.datatype) * std::llround(r.sps * (to - r.tbegin));
    if (hasHead && hasTail) {
      QByteArray cols = fmt("insert into %s (%s,%s,%s,%s,%s,%s,%s,%s,%s,%s,%s,%s,%s,%s", f.name, f.STA, f.CH, f.LCODE,
                            f.TBEGIN, f.TQTY, f.FOFF, f.SPS, f.GAIN, f.CPATH, f.DATATYPE, f.CREATER, f.CALIB,
                            f.CALPER, f.LDDATE);
      cols += tendcol ? fmt(",%s) values (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)", f.TEND)
                         : QByteArray(") values (?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
      if (!s.sqlExeTr(s.conn, q, cols.constData(), true, 0, [&](int) {
            unsigned p = 0;
            qtdb.qtdb_bindPosStr(q, p++, s.sta.constData());
            qtdb.qtdb_bindPosStr(q, p++, s.chan.constData());
            if (r.lcodeNull)
              qtdb.qtdb_bindPosNull(q, p++);
            else
              qtdb.qtdb_bindPosStr(q, p++, r.lcode.constData());
            qtdb.qtdb_bindPosDouble(q, p++, decimals(to, 4));
            qtdb.qtdb_bindPosDouble(q, p++, decimals(tail, 4));
            qtdb.qtdb_bindPosInt64(q, p++, foff);
            qtdb.qtdb_bindPosDouble(q, p++, r.sps);
            qtdb.qtdb_bindPosDouble(q, p++, r.gain);
            qtdb.qtdb_bindPosStr(q, p++, r.cpath.constData());
            qtdb.qtdb_bindPosInt32(q, p++, r.datatype);
            qtdb.qtdb_bindPosStr(q, p++, s.creator.constData());
            qtdb.qtdb_bindPosDouble(q, p++, r.calib);
            qtdb.qtdb_bindPosDouble(q, p++, r.calper);
            if (r.lddateNull)
              qtdb.qtdb_bindPosNull(q, p++);
            else
              qtdb.qtdb_bindPosDate(q, p++, r.lddate);
            if (tendcol)
              qtdb.qtdb_bindPosDouble(q, p++, decimals(r.end, 4));
          }))
        return -103;
    }
    if (hasHead) {
      const QByteArray sql = (tendcol ? fmt("update %s set %s=?,%s=? where ", f.name, f.TQTY, f.TEND)
                                         : fmt("update %s set %s=? where ", f.name, f.TQTY)) +
                             ident();
      if (!s.sqlExeTr(s.conn, q, sql.constData(), true, 0, [&](int) {
            unsigned p = 0;
            qtdb.qtdb_bindPosDouble(q, p++, decimals(head, 4));
            if (tendcol)
              qtdb.qtdb_bindPosDouble(q, p++, decimals(from, 4));
            bindident(p, r);
          }))
        return -104;
    } else if (hasTail) {
      const QByteArray sql = fmt("update %s set %s=?,%s=?,%s=? where ", f.name, f.TQTY, f.TBEGIN, f.FOFF) + ident();
      if (!s.sqlExeTr(s.conn, q, sql.constData(), true, 0, [&](int) {
            qtdb.qtdb_bindPosDouble(q, 0, decimals(tail, 4));
            qtdb.qtdb_bindPosDouble(q, 1, decimals(to, 4));
            qtdb.qtdb_bindPosInt64(q, 2, foff);
            bindident(3, r);
          }))
        return -104;
    }
  }
  return 0;
}

int Deletion::body()
{
  if (q < 0)
    q = newquery(s.conn);
  if (q < 0) {
    qtdb.qtdb_rollbackTrans(s.conn);
    return -101;
  }
  end = s.use_tend ? QByteArray(f.TEND) : fmt("%s+%s", f.TBEGIN, f.TQTY);
  tendcol = s.use_tend || fieldexists(s.conn, f.name, f.TEND);
  int rc = insideRows();
  if (rc == 0)
    rc = reachingRows();
  if (rc < 0)
    return fail(rc);
  qtdb.qtdb_deleteQ(q);
  q = -1;
  return 0;
}

int Deletion::run()
{
  q = newquery(s.conn);
  if (q < 0)
    return -101;
  if (!qtdb.qtdb_startTrans(s.conn)) {
    qtdb.qtdb_deleteQ(q);
    return -101;
  }
  const int rc = body();
  if (rc < 0)
    return rc;
  if (!qtdb.qtdb_commitTrans(s.conn))
    return fail(-101);
  for (const Aside& a : aside) {
    if (std::remove(a.moved.constData()) == 0)
      continue;
    // The row is gone, the file stays: the result says so, and the file
    // keeps its own name rather than one no reader knows, or the record
    // names where it lies.
    result = 1;
    for (DEL_FILES& rec : records)
      if (a.name == rec.filename) {
        rec.removed = false;
        if (std::rename(a.moved.constData(), a.name.constData()) != 0)
          std::strncpy(rec.filename, a.moved.constData(), sizeof rec.filename - 1);
      }
  }
  s.delfiles += records;
  return result;
}

bool CKVRdb::sqlExeTr(int& c, int& query, const char* sql, bool prepared, long long ms, const tkvr_binder& bind)
{
  bool ok;
  if (prepared) {
    ok = qtdb.qtdb_execp1(query, sql);
    if (ok) {
      if (bind)
        bind(query);
      else
        qtdb.qtdb_bindPosDate(query, 0, ms);
      ok = qtdb.qtdb_execp2(query, true);
    }
  } else {
    ok = qtdb.qtdb_exec(query, sql, true);
  }
  if (ok)
    return true;
  queryError(0, query);
  qtdb.qtdb_rollbackTrans(c);
  qtdb.qtdb_deleteQ(query);
  query = -1;
  return false;
}

bool CKVRdb::sqlDelTr(int& c, int& query, const char* sql, bool prepared, long long ms, const tkvr_binder& bind)
{
  return sqlExeTr(c, query, sql, prepared, ms, bind);
}

bool CKVRdb::sqlSelTr(int& c, int& query, const char* sql, bool prepared, long long ms, const tkvr_binder& bind)
{
  return sqlExeTr(c, query, sql, prepared, ms, bind);
}

int CKVRdb::dbDelete(const char* st, const char* ch, const char* lc, double tb, double te, const char* cr)
{
  sta = st ? st : "";
  chan = ch ? ch : "";
  lcode = lc ? lc : "";
  tbeg = tb;
  tend = te;
  duration = tend - tbeg;
  creator = cr ? cr : "";
  path = ConcateFilename();
  return dbDelete();
}

int CKVRdb::dbDelete()
{
  errortext.clear();
  if (tbeg >= tend)
    return -112;
  if (!dbCheckConnect())
    return -100;
  return Deletion(*this).run();
}

int CKVRdb::removeStretch(double from, double to, QVector<QByteArray>& freed)
{
  return Deletion(*this, from, to, &freed).body();
}
