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

// Which samples of a row a stretch takes: [first, past) of its count, on
// the row's own time grid. A sample whose time lies closer than half a
// sample interval to one of the stretch's is the same sample; what is left
// before and after keeps every sample at its own time.
struct Cut {
  long long count = 0, first = 0, past = 0;
};

Cut cutOf(const CKVRdb& s, const SReturnValue& r, double from, double to)
{
  Cut c;
  if (!(r.sps > 0))
    return c;
  c.count = s.rowCount(r.tqty, r.sps);
  const double half = 0.5 / r.sps;
  c.first = qBound(0LL, static_cast<long long>(std::floor((from - half - r.tbegin) * r.sps)) + 1, c.count);
  c.past = qBound(0LL, static_cast<long long>(std::ceil((to - half - r.tbegin) * r.sps)), c.count);
  return c;
}

} // namespace

// The stretch [from, to] of one stream and creator, removed in one
// transaction: rows inside it go, rows reaching into it keep the samples
// outside it.
class KvrDeletion
{
public:
  explicit KvrDeletion(CKVRdb& s) : s(s), f(s.tables.FILELIST), from(s.tbeg), to(s.tend) {}
  // Inside the transaction of a write: files are left as they are and the
  // names of those that lost a row go to freed, for the write to unlink
  // after its commit those that no row names any more.
  KvrDeletion(CKVRdb& s, double from, double to, QVector<QByteArray>* freed)
      : s(s), f(s.tables.FILELIST), from(from), to(to), freed(freed)
  {
  }

  int run();
  // The rows of the stretch; a failure has rolled the transaction back.
  int body();
  bool changed = false;

private:
  int fail(int code);
  // Runs the prepared statement sql with its values bound by bind; the
  // query, or -1 when it fails (the transaction is then rolled back).
  int exec(const QByteArray& sql, const std::function<void(int, unsigned&)>& bind);
  QByteArray ident() const;
  void bindident(int q, unsigned& p, const SReturnValue& r) const;
  int removeFile(const SReturnValue& r, bool& keepRow);
  int change(const SReturnValue& r);

  CKVRdb& s;
  const tkvr_FILELIST& f;
  const double from, to;
  QVector<QByteArray>* freed = nullptr;
  QVector<Aside> aside;
  QVector<DEL_FILES> records;
  int result = 0;
};

int KvrDeletion::fail(int code)
{
  qtdb.qtdb_rollbackTrans(s.conn);
  for (const Aside& a : aside)
    std::rename(a.moved.constData(), a.name.constData());
  aside.clear();
  return code;
}

int KvrDeletion::exec(const QByteArray& sql, const std::function<void(int, unsigned&)>& bind)
{
  const int q = s.prepared(sql);
  if (q < 0)
    return -1;
  unsigned p = 0;
  bind(q, p);
  if (qtdb.qtdb_execp2(q, false))
    return q;
  s.queryError(0, q);
  qtdb.qtdb_closeQ(q);
  return -1;
}

// The where part naming one row by its own values, after the stream.
QByteArray KvrDeletion::ident() const
{
  return streamcnd(s) + fmt(" and %s between ? and ? and %s between ? and ? and %s=? and %s=?", f.TBEGIN, f.TQTY,
                            f.CPATH, f.CREATER);
}

void KvrDeletion::bindident(int q, unsigned& p, const SReturnValue& r) const
{
  p = bindstream(s, q, p);
  qtdb.qtdb_bindPosDouble(q, p++, r.tbegin - kEps);
  qtdb.qtdb_bindPosDouble(q, p++, r.tbegin + kEps);
  qtdb.qtdb_bindPosDouble(q, p++, r.tqty - kEps);
  qtdb.qtdb_bindPosDouble(q, p++, r.tqty + kEps);
  qtdb.qtdb_bindPosStr(q, p++, r.cpath.constData());
  qtdb.qtdb_bindPosStr(q, p++, s.creator.constData());
}

// A data file goes only when no other row points into it; one that cannot
// be moved keeps its row.
int KvrDeletion::removeFile(const SReturnValue& r, bool& keepRow)
{
  keepRow = false;
  if (freed) {
    // Until the write commits, a rollback gives the row back: the file
    // must still be there.
    freed->append(r.cpath);
    return 0;
  }
  const long long refs = s.rowsNaming(r.cpath);
  if (refs < 0)
    return -101;
  if (refs > 1)
    return 0;
  const QByteArray name = s.fullName(r.cpath);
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

// One row the stretch reaches: removed, cut at its start or its end, or
// split in two rows over its file.
int KvrDeletion::change(const SReturnValue& r)
{
  const Cut c = cutOf(s, r, from, to);
  if (c.past <= c.first)
    return 0; // no sample of the row lies in the stretch
  changed = true;
  const bool head = c.first > 0, tail = c.past < c.count;
  if (!head && !tail) {
    bool keepRow = false;
    // The ring file holds other rows' data and keeps its bytes.
    if (s.writemode == 0) {
      const int rc = removeFile(r, keepRow);
      if (rc < 0)
        return rc;
    }
    if (keepRow)
      return 0;
    const int q = exec(fmt("delete from %s where ", f.name) + ident(), [&](int q, unsigned& p) { bindident(q, p, r); });
    if (q < 0)
      return -105;
    qtdb.qtdb_closeQ(q);
    return 0;
  }
  const double headqty = CKVRdb::rowQty(c.first, r.sps);
  const double tailbeg = r.tbegin + double(c.past) / r.sps;
  const double tailqty = CKVRdb::rowQty(c.count - c.past, r.sps);
  const long long tailfoff = r.foff + s.GetDataLen(r.datatype) * c.past;
  if (head && tail) {
    QByteArray cols = fmt("insert into %s (%s,%s,%s,%s,%s,%s,%s,%s,%s,%s,%s,%s,%s,%s", f.name, f.STA, f.CH, f.LCODE,
                          f.TBEGIN, f.TQTY, f.FOFF, f.SPS, f.GAIN, f.CPATH, f.DATATYPE, f.CREATER, f.CALIB, f.CALPER,
                          f.LDDATE);
    cols += s.tendcolumn ? fmt(",%s) values (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)", f.TEND)
                         : QByteArray(") values (?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
    const int q = exec(cols, [&](int q, unsigned& p) {
      qtdb.qtdb_bindPosStr(q, p++, s.sta.constData());
      qtdb.qtdb_bindPosStr(q, p++, s.chan.constData());
      if (r.lcodeNull)
        qtdb.qtdb_bindPosNull(q, p++);
      else
        qtdb.qtdb_bindPosStr(q, p++, r.lcode.constData());
      qtdb.qtdb_bindPosDouble(q, p++, decimals(tailbeg, 4));
      qtdb.qtdb_bindPosDouble(q, p++, decimals(tailqty, 4));
      qtdb.qtdb_bindPosInt64(q, p++, tailfoff);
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
      if (s.tendcolumn)
        qtdb.qtdb_bindPosDouble(q, p++, decimals(r.end, 4));
    });
    if (q < 0)
      return -103;
    qtdb.qtdb_closeQ(q);
  }
  int q;
  if (head) {
    const QByteArray sql = (s.tendcolumn ? fmt("update %s set %s=?,%s=? where ", f.name, f.TQTY, f.TEND)
                                         : fmt("update %s set %s=? where ", f.name, f.TQTY)) +
                           ident();
    q = exec(sql, [&](int q, unsigned& p) {
      qtdb.qtdb_bindPosDouble(q, p++, decimals(headqty, 4));
      if (s.tendcolumn)
        qtdb.qtdb_bindPosDouble(q, p++, decimals(r.tbegin + headqty, 4));
      bindident(q, p, r);
    });
  } else {
    q = exec(fmt("update %s set %s=?,%s=?,%s=? where ", f.name, f.TQTY, f.TBEGIN, f.FOFF) + ident(),
             [&](int q, unsigned& p) {
               qtdb.qtdb_bindPosDouble(q, p++, decimals(tailqty, 4));
               qtdb.qtdb_bindPosDouble(q, p++, decimals(tailbeg, 4));
               qtdb.qtdb_bindPosInt64(q, p++, tailfoff);
               bindident(q, p, r);
             });
  }
  if (q < 0)
    return -104;
  qtdb.qtdb_closeQ(q);
  return 0;
}

int KvrDeletion::body()
{
  // Every row of the stream and creator that overlaps the stretch in time;
  // which of its samples go is decided on its own grid. Where none does,
  // this one indexed look-up is all.
  const QByteArray end = s.use_tend ? QByteArray(f.TEND) : fmt("%s+%s", f.TBEGIN, f.TQTY);
  const QByteArray sql = fmt("select %s,%s,%s,%s,%s,%s,%s,%s,%s,%s,%s from %s where ", f.CPATH, f.TBEGIN, f.TQTY,
                             f.FOFF, f.SPS, f.GAIN, f.DATATYPE, f.CALIB, f.CALPER, f.LDDATE, f.LCODE, f.name) +
                         streamcnd(s) + fmt(" and %s=? and %s<? and %s>?", f.CREATER, f.TBEGIN, end.constData());
  const int q = exec(sql, [&](int q, unsigned& p) {
    p = bindstream(s, q, p);
    qtdb.qtdb_bindPosStr(q, p++, s.creator.constData());
    qtdb.qtdb_bindPosDouble(q, p++, to);
    qtdb.qtdb_bindPosDouble(q, p++, from);
  });
  if (q < 0)
    return fail(-101);
  QVector<SReturnValue> rows;
  while (qtdb.qtdb_gotoNext(q)) {
    SReturnValue r;
    int b = -1;
    const char* p = qtdb.qtdb_getStr(q, 0, &b);
    r.cpath = p ? p : "";
    freememCB_qtdb(b);
    r.tbegin = qtdb.qtdb_getDouble(q, 1);
    r.tqty = qtdb.qtdb_getDouble(q, 2);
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
    b = -1;
    const char* l = qtdb.qtdb_getStr(q, 10, &b);
    r.lcode = l ? l : "";
    freememCB_qtdb(b);
    rows.append(r);
  }
  qtdb.qtdb_closeQ(q);
  for (int i = rows.size() - 1; i >= 0; --i) {
    const int rc = change(rows[i]);
    if (rc < 0)
      return fail(rc);
  }
  return 0;
}

int KvrDeletion::run()
{
  if (!qtdb.qtdb_startTrans(s.conn))
    return -101;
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
  return KvrDeletion(*this).run();
}

int CKVRdb::removeStretch(double from, double to, QVector<QByteArray>& freed, bool& changed)
{
  KvrDeletion d(*this, from, to, &freed);
  const int rc = d.body();
  changed = d.changed;
  return rc;
}
