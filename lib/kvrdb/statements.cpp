/*
 * Prepares the SQL statements of the file list, event list and calibration tables once, then runs
 * them repeatedly with new values. Each prepare() gets queries from qtdb, composes their text from
 * the configured table and column names and binds them to buffers inside the object, so it must
 * succeed before a select, insert or delete. A later call copies its arguments into those buffers,
 * executes, and reads at most the first row; the reading calls then close the result so that the
 * statement can run again. Failures are kept as text in the object, readable through
 * get_error_msg(). CSiteChan has the same outer shape but prepares no statement here.
 */
#include "kvrdb/statements.h"

#include "kvrdb/kvrtables.h"
#include "qtdb/qtdb.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

// Statement texts are at most 1023 characters.
static QByteArray fmt(const char* format, ...)
{
  // vsnprintf cuts longer text without reporting it, so a longer statement would reach the
  // database incomplete. The configured table and column names count towards the limit.
  char buf[1024];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  return QByteArray(buf);
}

static QByteArray queryerror(int query)
{
  int b = -1;
  const char* e = qtdb.qtdb_getQError(query, nullptr, &b, nullptr);
  // The text is copied before its buffer is given back through the number in b; the pointer must
  // not be used after that.
  const QByteArray text = e ? QByteArray(e) : QByteArray();
  freememCB_qtdb(b);
  return text;
}

// Joins the context and the database's own message as "context : message", or gives the context
// alone when the query reports nothing.
static QByteArray withcontext(int query, const char* context)
{
  const QByteArray e = queryerror(query);
  return e.isEmpty() ? QByteArray(context) : QByteArray(context) + " : " + e;
}

// The store's codes and paths are UTF-8 in every statement, so a value
// written by one statement is found by another.
static void utf8(int query)
{
  // A query number that could not be allocated also comes through here, before the caller tests
  // it, so a negative one is passed over.
  if (query >= 0) {
    qtdb.qtdb_setQCodecIn(query, "UTF-8");
    qtdb.qtdb_setQCodecOut(query, "UTF-8");
  }
}

// Copies as much of the text as fits and always ends it with a zero byte: with a size of 16, a
// 20-byte text leaves its first 15 bytes. A null buffer or a size of 0 or less writes nothing. The
// cut counts bytes, not characters.
static void cuttext(const QByteArray& text, char* buf, int size)
{
  if (!buf || size <= 0)
    return;
  const int n = qMin(text.size(), size - 1);
  std::memcpy(buf, text.constData(), size_t(n));
  buf[n] = '\0';
}

// Copies a bound text and sets its length as the indicator (an empty text
// binds NULL); false when it does not fit.
static bool setbound(char* dst, size_t size, int& ind, const char* src)
{
  const size_t n = src ? std::strlen(src) : 0;
  // The terminating zero needs a place too, so a buffer of 8 takes at most 7 bytes. A text that
  // does not fit is refused rather than cut, since a shortened code or path could match another
  // stream's rows. The buffer and its indicator then keep their former values.
  if (n >= size)
    return false;
  if (n)
    std::memcpy(dst, src, n);
  dst[n] = '\0';
  ind = int(n);
  return true;
}

// A failed step of a statement (rc or query below 0): the error text with
// its context, the query closed and released. False when nothing failed.
static bool releaseOnError(QByteArray& error, int& query, int rc, const char* context)
{
  if (rc >= 0 && query >= 0)
    return false;
  // The message is read first, while the query still exists. Setting the caller's number to -1
  // marks the statement as gone, which run() tests before it uses a file list statement again.
  error = withcontext(query, context);
  qtdb.qtdb_closeQ(query);
  qtdb.qtdb_deleteQ(query);
  query = -1;
  return true;
}

// ---- CFileList

CFileList::CFileList() = default;
CFileList::~CFileList() = default;

void CFileList::set_use_tend(bool v)
{
  use_tend = v;
}

QByteArray CFileList::get_error_msg() const
{
  return error_text;
}

void CFileList::get_error_msg(char* buf, int size) const
{
  cuttext(error_text, buf, size);
}

void CFileList::set_error_msg(int query, const char* context)
{
  error_text = withcontext(query, context);
}

bool CFileList::is_error(int& query, int rc, const char* context)
{
  return releaseOnError(error_text, query, rc, context);
}

// Allocates, prepares and binds one file list statement. The markers are filled strictly in the
// order station, channel, location code, path, so the question marks in sql must follow that order
// and the two flags must say which of the last two are present. With a path but no location code,
// for example, the path is at position 2; with both it is at position 3.
bool CFileList::bindone(tkvr_filestmt& st, const char* name, const QByteArray& sql, bool withLc, bool withPath)
{
  // The record is reset before binding because the binds below pass the addresses of its buffers
  // and indicators. run() later changes only their contents, so the record has to stay at the same
  // address while its query is in use.
  st = tkvr_filestmt();
  st.query = qtdb.qtdb_getQIndex(conn);
  utf8(st.query);
  if (is_error(st.query, st.query, (QByteArray("[") + name + "] Statement handle allocation error").constData()))
    return false;
  if (is_error(st.query, qtdb.qtdb_execp1(st.query, sql.constData()) ? 0 : -1,
               (QByteArray("[") + name + "] Prepare statement error").constData()))
    return false;
  unsigned pos = 0;
  qtdb.qtdb_bindmPosStr(st.query, pos++, st.sta, &st.sta_ind);
  qtdb.qtdb_bindmPosStr(st.query, pos++, st.ch, &st.ch_ind);
  if (withLc)
    qtdb.qtdb_bindmPosStr(st.query, pos++, st.lc, &st.lc_ind);
  if (withPath)
    qtdb.qtdb_bindmPosStr(st.query, pos++, st.cpath, &st.cpath_ind);
  return true;
}

// Stops at the first statement that cannot be prepared; those after it are not attempted, and the
// error text names the one that failed.
bool CFileList::prepare(int connection, CKvrTables* t)
{
  conn = connection;
  tables = t;
  return bind_sel_last_foff() && bind_sel_max_foff() && bind_sel_last_time();
}

bool CFileList::bind_sel_last_foff()
{
  const tkvr_FILELIST& f = tables->FILELIST;
  return bindone(last_foff, "bind_sel_last_foff",
                 fmt("select %s,%s,%s,%s,%s,%s from %s where %s=? and %s=? and (%s='?\?' or %s is null) and %s=? order "
                     "by %s desc,%s desc",
                     f.FOFF, f.SPS, f.TBEGIN, f.TQTY, f.DATATYPE, f.CREATER, f.name, f.STA, f.CH, f.LCODE, f.LCODE, f.CPATH,
                     f.LDDATE, f.FOFF),
                 false, true) &&
         bindone(last_foff_lc, "bind_sel_last_foff_lc",
                 fmt("select %s,%s,%s,%s,%s,%s from %s where %s=? and %s=? and %s=? and %s=? order by %s desc,%s desc",
                     f.FOFF, f.SPS, f.TBEGIN, f.TQTY, f.DATATYPE, f.CREATER, f.name, f.STA, f.CH, f.LCODE, f.CPATH, f.LDDATE,
                     f.FOFF),
                 true, true);
}

// Orders by offset alone, so the answer is the row furthest into the file, not the latest one.
// After a ring has wrapped the two differ: with an old row at 9000 and the newest at 1024, this
// statement gives 9000 and the one for the last offset gives 1024.
bool CFileList::bind_sel_max_foff()
{
  const tkvr_FILELIST& f = tables->FILELIST;
  return bindone(max_foff, "bind_sel_max_foff",
                 fmt("select %s,%s,%s,%s from %s where %s=? and %s=? and (%s='?\?' or %s is null) and %s=? order by %s "
                     "desc",
                     f.FOFF, f.SPS, f.TQTY, f.DATATYPE, f.name, f.STA, f.CH, f.LCODE, f.LCODE, f.CPATH, f.FOFF),
                 false, true) &&
         bindone(max_foff_lc, "bind_sel_max_foff_lc",
                 fmt("select %s,%s,%s,%s from %s where %s=? and %s=? and %s=? and %s=? order by %s desc", f.FOFF,
                     f.SPS, f.TQTY, f.DATATYPE, f.name, f.STA, f.CH, f.LCODE, f.CPATH, f.FOFF),
                 true, true);
}

// Has no path condition: it looks through all the stream's files, but only at rows whose offset is
// 512, and returns the path of the one found. Equal LDDATE values are settled by the later TBEGIN.
bool CFileList::bind_sel_last_time()
{
  const tkvr_FILELIST& f = tables->FILELIST;
  return bindone(last_time, "bind_sel_last_time",
                 fmt("select %s,%s,%s from %s where %s=? and %s=? and (%s='?\?' or %s is null) and %s=512 order by %s "
                     "desc,%s desc",
                     f.CPATH, f.TBEGIN, f.TQTY, f.name, f.STA, f.CH, f.LCODE, f.LCODE, f.FOFF, f.LDDATE, f.TBEGIN),
                 false, false) &&
         bindone(last_time_lc, "bind_sel_last_time_lc",
                 fmt("select %s,%s,%s from %s where %s=? and %s=? and %s=? and %s=512 order by %s desc,%s desc",
                     f.CPATH, f.TBEGIN, f.TQTY, f.name, f.STA, f.CH, f.LCODE, f.FOFF, f.LDDATE, f.TBEGIN),
                 true, false);
}

// Returns 1 with the statement standing on its first row, 0 when there is no row, and -1 on
// failure. After 1 the result is still open, and the caller must read it and close it. A null lc
// or cpath means that the statement has no such marker, so its buffer is left alone.
int CFileList::run(tkvr_filestmt& st, const char* name, const char* sta, const char* ch, const char* lc,
                   const char* cpath)
{
  const QByteArray context = QByteArray("[") + name + "] Execute statement error";
  // A statement that failed earlier was released and its number set to -1, so further calls end
  // here until prepare() is run again. Only the context is reported, as there is no query left to
  // ask for a reason.
  if (st.query < 0) {
    error_text = context;
    return -1;
  }
  // Nothing is executed unless every text fits. This failure does not go through is_error, so the
  // prepared statement survives and can be used with the next, shorter values.
  if (!setbound(st.sta, sizeof st.sta, st.sta_ind, sta) || !setbound(st.ch, sizeof st.ch, st.ch_ind, ch) ||
      (lc && !setbound(st.lc, sizeof st.lc, st.lc_ind, lc)) ||
      (cpath && !setbound(st.cpath, sizeof st.cpath, st.cpath_ind, cpath))) {
    error_text = QByteArray("[") + name + "] A code or path is too long";
    return -1;
  }
  if (is_error(st.query, qtdb.qtdb_execp2(st.query, true) ? 0 : -1, context.constData()))
    return -1;
  // An empty result is not an error. It is closed here because the callers read and close only
  // after a 1.
  if (!qtdb.qtdb_isValid(st.query)) {
    qtdb.qtdb_closeQ(st.query);
    return 0;
  }
  return 1;
}

// The column numbers follow the select list in bind_sel_last_foff, so both must change together.
static void readlastfoff(int q, long long& foff, double& sps, double& tbegin, double& tqty, int& datatype,
                         QByteArray& creater)
{
  foff = qtdb.qtdb_getInt64(q, 0);
  sps = qtdb.qtdb_getDouble(q, 1);
  tbegin = qtdb.qtdb_getDouble(q, 2);
  tqty = qtdb.qtdb_getDouble(q, 3);
  datatype = qtdb.qtdb_getInt32(q, 4);
  int b = -1;
  const char* c = qtdb.qtdb_getStr(q, 5, &b);
  // The string is copied into creater before its buffer is released. A null becomes an empty
  // creator.
  creater = c ? c : "";
  freememCB_qtdb(b);
  qtdb.qtdb_closeQ(q);
}

// For streams without a location code. The outputs are written only when 1 is returned; after 0 or
// -1 they hold what the caller put there. cpath must not be null, because run() would take that as
// a statement without a path and leave the previous call's path bound.
int CFileList::select_last_foff(const char* sta, const char* ch, const char* cpath, long long& foff, double& sps,
                                double& tbegin, double& tqty, int& datatype, QByteArray& creater)
{
  const int rc = run(last_foff, "select_last_foff", sta, ch, nullptr, cpath);
  if (rc == 1)
    readlastfoff(last_foff.query, foff, sps, tbegin, tqty, datatype, creater);
  return rc;
}

int CFileList::select_last_foff(const char* sta, const char* ch, const char* lc, const char* cpath,
                                long long& foff, double& sps, double& tbegin, double& tqty, int& datatype,
                                QByteArray& creater)
{
  // A null lc is turned into an empty text, since this statement does have a location marker and
  // run() must fill it. An empty text binds NULL, and an SQL comparison with NULL matches no row,
  // so such a call finds nothing.
  const int rc = run(last_foff_lc, "select_last_foff_lc", sta, ch, lc ? lc : "", cpath);
  if (rc == 1)
    readlastfoff(last_foff_lc.query, foff, sps, tbegin, tqty, datatype, creater);
  return rc;
}

int CFileList::select_max_foff(const char* sta, const char* ch, const char* cpath, long long& foff, double& sps,
                               double& tqty, int& datatype)
{
  const int rc = run(max_foff, "select_max_foff", sta, ch, nullptr, cpath);
  // Both 0 and -1 are passed on with the outputs untouched; run() has already closed or released
  // what was needed.
  if (rc != 1)
    return rc;
  const int q = max_foff.query;
  foff = qtdb.qtdb_getInt64(q, 0);
  sps = qtdb.qtdb_getDouble(q, 1);
  tqty = qtdb.qtdb_getDouble(q, 2);
  datatype = qtdb.qtdb_getInt32(q, 3);
  qtdb.qtdb_closeQ(q);
  return 1;
}

int CFileList::select_max_foff(const char* sta, const char* ch, const char* lc, const char* cpath, long long& foff,
                               double& sps, double& tqty, int& datatype)
{
  const int rc = run(max_foff_lc, "select_max_foff_lc", sta, ch, lc ? lc : "", cpath);
  if (rc != 1)
    return rc;
  const int q = max_foff_lc.query;
  foff = qtdb.qtdb_getInt64(q, 0);
  sps = qtdb.qtdb_getDouble(q, 1);
  tqty = qtdb.qtdb_getDouble(q, 2);
  datatype = qtdb.qtdb_getInt32(q, 3);
  qtdb.qtdb_closeQ(q);
  return 1;
}

// cpath_out must have room for 1024 bytes, as that size is assumed here and not passed in. A
// longer path is cut to 1023 bytes.
static void readlasttime(int q, char* cpath_out, double& tbegin, double& tqty)
{
  int b = -1;
  const char* p = qtdb.qtdb_getStr(q, 0, &b);
  cuttext(p ? QByteArray(p) : QByteArray(), cpath_out, 1024);
  freememCB_qtdb(b);
  tbegin = qtdb.qtdb_getDouble(q, 1);
  tqty = qtdb.qtdb_getDouble(q, 2);
  qtdb.qtdb_closeQ(q);
}

int CFileList::select_last_time(const char* sta, const char* ch, char* cpath_out, double& tbegin, double& tqty)
{
  // The two nulls match a statement bound with neither a location code nor a path.
  const int rc = run(last_time, "select_last_time", sta, ch, nullptr, nullptr);
  if (rc == 1)
    readlasttime(last_time.query, cpath_out, tbegin, tqty);
  return rc;
}

int CFileList::select_last_time(const char* sta, const char* ch, const char* lc, char* cpath_out, double& tbegin,
                                double& tqty)
{
  const int rc = run(last_time_lc, "select_last_time_lc", sta, ch, lc ? lc : "", nullptr);
  if (rc == 1)
    readlasttime(last_time_lc.query, cpath_out, tbegin, tqty);
  return rc;
}

// ---- CSiteChan

CSiteChan::CSiteChan() = default;
CSiteChan::~CSiteChan() = default;

// Only stores the connection and tables and clears the last error, so it cannot fail.
bool CSiteChan::prepare(int c, CKvrTables* t)
{
  conn = c;
  tables = t;
  error_text.clear();
  return true;
}

QByteArray CSiteChan::get_error_msg() const
{
  return error_text;
}

void CSiteChan::get_error_msg(char* buf, int size) const
{
  cuttext(error_text, buf, size);
}

void CSiteChan::set_error_msg(int query, const char* context)
{
  error_text = withcontext(query, context);
}

bool CSiteChan::is_error(int& query, int rc, const char* context)
{
  return releaseOnError(error_text, query, rc, context);
}

// ---- CEventList

CEventList::CEventList() = default;
CEventList::~CEventList() = default;

QByteArray CEventList::get_error_msg() const
{
  return error_msg;
}

void CEventList::get_error_msg(char* dst, int size) const
{
  cuttext(error_msg, dst, size);
}

void CEventList::set_error_msg(int query, const char* text)
{
  error_msg = withcontext(query, text);
}

// Unlike the other classes' is_error, this one records the message but neither releases the query
// nor changes its number. After a failed execution the next call therefore runs the same prepared
// statement again.
bool CEventList::is_error(int& query, int result, const char* text)
{
  if (result >= 0 && query >= 0)
    return false;
  set_error_msg(query, text);
  return true;
}

// Does the steps shared by the three event statements up to the prepare. Binding is left to the
// caller, since each statement has its own buffers and types.
static bool prepareone(CEventList* e, int& query, const char* name, const QByteArray& sql)
{
  query = qtdb.qtdb_getQIndex(e->connection);
  utf8(query);
  if (e->is_error(query, query, (QByteArray("[") + name + "] Statement handle allocation error").constData()))
    return false;
  return !e->is_error(query, qtdb.qtdb_execp1(query, sql.constData()) ? 0 : -1,
                      (QByteArray("[") + name + "] Prepare statement error").constData());
}

// Removes only rows with EVENT_TYPE 1 whose TBEGIN lies strictly before the limit; a row exactly
// at the limit stays.
bool CEventList::bind_del_evlst_data()
{
  del = decltype(del)();
  const tkvr_EVENTLIST& t = tables->EVENTLIST;
  if (!prepareone(this, del.query, "bind_del_evlst_data",
                  fmt("delete from %s where %s=1 and %s<?", t.name, t.EVENT_TYPE, t.TBEGIN)))
    return false;
  qtdb.qtdb_bindmPosDouble(del.query, 0, &del.tbegin, &del.tbegin_ind);
  return true;
}

// TBEGIN is compared for equality, so an event is found only under the very time it is stored
// with, not under a nearby one.
bool CEventList::bind_is_data_exist()
{
  exists = decltype(exists)();
  const tkvr_EVENTLIST& t = tables->EVENTLIST;
  if (!prepareone(this, exists.query, "bind_is_data_exist",
                  fmt("select %s from %s where %s=? and %s=? and %s=1", t.STA, t.name, t.STA, t.TBEGIN, t.EVENT_TYPE)))
    return false;
  qtdb.qtdb_bindmPosStr(exists.query, 0, exists.sta, &exists.sta_ind);
  qtdb.qtdb_bindmPosDouble(exists.query, 1, &exists.tbegin, &exists.tbegin_ind);
  return true;
}

bool CEventList::bind_ins_evlst_data()
{
  ins = decltype(ins)();
  const tkvr_EVENTLIST& t = tables->EVENTLIST;
  // The event type is written into the text as 1, so the six columns have only five markers and
  // LDDATE is bound at position 4.
  if (!prepareone(this, ins.query, "bind_ins_evlst_data",
                  fmt("insert into %s(%s,%s,%s,%s,%s,%s) values (?,?,?,?,1,?)", t.name, t.STA, t.TBEGIN, t.AMP, t.PER,
                      t.EVENT_TYPE, t.LDDATE)))
    return false;
  qtdb.qtdb_bindmPosStr(ins.query, 0, ins.sta, &ins.sta_ind);
  qtdb.qtdb_bindmPosDouble(ins.query, 1, &ins.tbegin, &ins.tbegin_ind);
  qtdb.qtdb_bindmPosDouble(ins.query, 2, &ins.amp, &ins.amp_ind);
  qtdb.qtdb_bindmPosDouble(ins.query, 3, &ins.per, &ins.per_ind);
  qtdb.qtdb_bindmPosDate(ins.query, 4, &ins.lddate, &ins.lddate_ind);
  return true;
}

bool CEventList::prepare(int c, CKvrTables* t)
{
  connection = c;
  tables = t;
  return bind_del_evlst_data() && bind_is_data_exist() && bind_ins_evlst_data();
}

// Fills the buffers bound by bind_ins_evlst_data and executes. It does not look for an existing
// row itself; is_exist() is there for a caller that needs to know first.
bool CEventList::insert_data(const char* sta, double tbegin, double amp, double per)
{
  if (!setbound(ins.sta, sizeof ins.sta, ins.sta_ind, sta)) {
    error_msg = "[insert_data] A station code is too long";
    return false;
  }
  ins.tbegin = tbegin;
  // Amplitude and period are stored only as a pair: 2.5 with a period of 0 is written as 0 and 0,
  // as is any pair with a negative member.
  const bool both = amp > 0 && per > 0;
  ins.amp = both ? amp : 0;
  ins.per = both ? per : 0;
  ins.lddate = QDateTime::currentMSecsSinceEpoch();
  // The numeric values need a nonzero indicator, because 0 is what setbound leaves for an empty
  // text that binds NULL.
  ins.tbegin_ind = ins.amp_ind = ins.per_ind = ins.lddate_ind = 8;
  return !is_error(ins.query, qtdb.qtdb_execp2(ins.query, false) ? 0 : -1, "[insert_data] Execute statement error");
}

// The result is not a truth value: 0 means the event exists, 1 that it does not, and -1 that the
// query failed.
int CEventList::is_exist(const char* sta, double tbegin)
{
  if (!setbound(exists.sta, sizeof exists.sta, exists.sta_ind, sta)) {
    error_msg = "[is_exist] A station code is too long";
    return -1;
  }
  exists.tbegin = tbegin;
  exists.tbegin_ind = 8;
  if (is_error(exists.query, qtdb.qtdb_execp2(exists.query, true) ? 0 : -1, "[is_exist] Execute statement error"))
    return -1;
  // Whether there is a row is all that matters, so no column is read. The answer is taken before
  // the result is closed.
  const bool found = qtdb.qtdb_isValid(exists.query) != 0;
  qtdb.qtdb_closeQ(exists.query);
  return found ? 0 : 1;
}

bool CEventList::delete_data(double tbegin)
{
  del.tbegin = tbegin;
  del.tbegin_ind = 8;
  return !is_error(del.query, qtdb.qtdb_execp2(del.query, false) ? 0 : -1, "[delete_data] Execute statement error");
}

// ---- CCalibration

CCalibration::CCalibration() = default;
CCalibration::~CCalibration() = default;

QByteArray CCalibration::get_error_msg() const
{
  return error_msg;
}

void CCalibration::get_error_msg(char* dst, int size) const
{
  cuttext(error_msg, dst, size);
}

void CCalibration::set_error_msg(int query, const char* text)
{
  error_msg = withcontext(query, text);
}

bool CCalibration::is_error(int& query, int result, const char* text)
{
  return releaseOnError(error_msg, query, result, text);
}

// Builds one of eight variants: the SAC or the FAP column, each with or without a location and a
// network condition. A condition that is left out does not restrict the rows, so the variant
// without a location accepts any location. The validity range includes both its ends, and a NULL
// ENDDATE means it has no end.
bool CCalibration::bindone(tkvr_calibstmt& st, const char* name, bool sac, bool loc, bool net)
{
  st = tkvr_calibstmt();
  st.query = qtdb.qtdb_getQIndex(connection);
  utf8(st.query);
  if (is_error(st.query, st.query, (QByteArray("[") + name + "] Statement handle allocation error").constData()))
    return false;
  const tkvr_CALIBRATION& t = tables->CALIBRATION;
  const char* col = sac ? t.SAC : t.FAP;
  QByteArray sql;
  // The order of conditions here must match the binds below. When just one of location and network
  // is used, it takes position 2 in either case, so one text serves both.
  if (loc && net)
    sql = fmt("select %s from %s where %s=? and %s=? and %s=? and %s=? and %s<=? and (%s>=? or %s is null)", col,
              t.name, t.STA, t.CHAN, t.LOCATION, t.NETWORK, t.STARTDATE, t.ENDDATE, t.ENDDATE);
  else if (loc || net)
    sql = fmt("select %s from %s where %s=? and %s=? and %s=? and %s<=? and (%s>=? or %s is null)", col, t.name,
              t.STA, t.CHAN, loc ? t.LOCATION : t.NETWORK, t.STARTDATE, t.ENDDATE, t.ENDDATE);
  else
    sql = fmt("select %s from %s where %s=? and %s=? and %s<=? and (%s>=? or %s is null)", col, t.name, t.STA, t.CHAN,
              t.STARTDATE, t.ENDDATE, t.ENDDATE);
  if (is_error(st.query, qtdb.qtdb_execp1(st.query, sql.constData()) ? 0 : -1,
               (QByteArray("[") + name + "] Prepare statement error").constData()))
    return false;
  unsigned pos = 0;
  qtdb.qtdb_bindmPosStr(st.query, pos++, st.sta, &st.sta_ind);
  qtdb.qtdb_bindmPosStr(st.query, pos++, st.chan, &st.chan_ind);
  if (loc)
    qtdb.qtdb_bindmPosStr(st.query, pos++, st.loc, &st.loc_ind);
  if (net)
    qtdb.qtdb_bindmPosStr(st.query, pos++, st.net, &st.net_ind);
  // The same field is bound twice, once against STARTDATE and once against ENDDATE, so select()
  // sets the date in one place. The positions shift with the optional codes: 2 and 3 with neither,
  // 3 and 4 with one, 4 and 5 with both.
  qtdb.qtdb_bindmPosDate(st.query, pos++, &st.date, &st.date_ind);
  qtdb.qtdb_bindmPosDate(st.query, pos++, &st.date, &st.date_ind);
  return true;
}

bool CCalibration::prepare(int c, CKvrTables* t)
{
  connection = c;
  tables = t;
  return bindone(fap_loc_net, "bind_sel_fap_loc_net", false, true, true) &&
         bindone(fap_loc, "bind_sel_fap_loc", false, true, false) &&
         bindone(fap_net, "bind_sel_fap_net", false, false, true) &&
         bindone(fap_, "bind_sel_fap_", false, false, false) &&
         bindone(sac_loc_net, "bind_sel_sac_loc_net", true, true, true) &&
         bindone(sac_loc, "bind_sel_sac_loc", true, true, false) &&
         bindone(sac_net, "bind_sel_sac_net", true, false, true) &&
         bindone(sac_, "bind_sel_sac_", true, false, false);
}

// Returns 1 when an entry was found, 0 when there is none and -1 on failure. The statements have
// no ordering, so if several rows cover the date, the entry comes from whichever the database
// returns first.
int CCalibration::select(bool sac, const char* sta, const char* chan, const char* loc, const char* net,
                         const QDateTime& when, std::string& entry)
{
  // A null and an empty code are treated alike: the variant without that condition is chosen,
  // instead of binding a NULL that could match nothing.
  const bool hasLoc = loc && *loc, hasNet = net && *net;
  tkvr_calibstmt& st = sac ? (hasLoc ? (hasNet ? sac_loc_net : sac_loc) : (hasNet ? sac_net : sac_))
                           : (hasLoc ? (hasNet ? fap_loc_net : fap_loc) : (hasNet ? fap_net : fap_));
  const char* context = sac ? "[select_sac] Execute statement error" : "[select_fap] Execute statement error";
  if (!setbound(st.sta, sizeof st.sta, st.sta_ind, sta) || !setbound(st.chan, sizeof st.chan, st.chan_ind, chan) ||
      (hasLoc && !setbound(st.loc, sizeof st.loc, st.loc_ind, loc)) ||
      (hasNet && !setbound(st.net, sizeof st.net, st.net_ind, net))) {
    error_msg = sac ? "[select_sac] A code is too long" : "[select_fap] A code is too long";
    return -1;
  }
  st.date = when.toMSecsSinceEpoch();
  st.date_ind = 8;
  int q = st.query; // a copy: the record keeps its number after a failure
  if (is_error(q, qtdb.qtdb_execp2(q, false) ? 0 : -1, context))
    return -1;
  // Executed with false, so the first row has to be fetched here, while run() passes true and only
  // asks whether a row is there. A row whose column is NULL counts as no entry, and entry is left
  // as it was.
  if (!qtdb.qtdb_gotoNext(q) || qtdb.qtdb_isNull(q, 0)) {
    qtdb.qtdb_closeQ(q);
    return 0;
  }
  int b = -1;
  const char* v = qtdb.qtdb_getStr(q, 0, &b);
  // The text is appended, not assigned, so a caller that wants this entry alone must pass an empty
  // string.
  if (v)
    entry += v;
  freememCB_qtdb(b);
  qtdb.qtdb_closeQ(q);
  return 1;
}

int CCalibration::select_sac(const char* sta, const char* chan, const char* loc, const char* net,
                             const QDateTime& when, std::string& entry)
{
  return select(true, sta, chan, loc, net, when, entry);
}

int CCalibration::select_fap(const char* sta, const char* chan, const char* loc, const char* net,
                             const QDateTime& when, std::string& entry)
{
  return select(false, sta, chan, loc, net, when, entry);
}
