// The KVR store's ring-file mode: one existing data file per stream, a
// 1024-byte header, stretches of samples that wrap to the start of the data
// at the end of the file or at the size limit.
#include "kvrdb/kvrdb.h"
#include "kvrdb/sqltext.h"
#include "kvrdb/headertext.h"
#include "kvrdb/datafile.h"

#include "support/epoch.h"
#include "support/sysreason.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cmath>
#include <new>

using namespace kvrsql;

// The first sample of a ring file: after its header.
static const long long kRingStart = 1024;

// The byte after a row's last sample, as far as a reader counts them.
static long long nextOffset(const CKVRdb& s, long long foff, double tqty, double rate)
{
  return foff + 4 * s.rowCount(tqty, rate);
}

long long CKVRdb::GetLastFOFF(long long& next, double& tbegin, double& tqty, double& rate, bool& own)
{
  long long foff = 0;
  int type = 0;
  QByteArray creater;
  const QByteArray cpath = TruncFilename(path);
  const int rc = kvrsql::hasLcode(lcode)
                     ? filelist.select_last_foff(sta.constData(), chan.constData(), lcode.constData(),
                                                 cpath.constData(), foff, rate, tbegin, tqty, type, creater)
                     : filelist.select_last_foff(sta.constData(), chan.constData(), cpath.constData(), foff, rate,
                                                 tbegin, tqty, type, creater);
  if (rc < 0)
    return -101;
  if (rc == 0)
    return -102;
  next = nextOffset(*this, foff, tqty, rate);
  own = creater == creator;
  return foff;
}

long long CKVRdb::GetMaxFOFF(long long& next)
{
  long long foff = 0;
  double rate = 0, tqty = 0;
  int type = 0;
  const QByteArray cpath = TruncFilename(path);
  const int rc = kvrsql::hasLcode(lcode) ? filelist.select_max_foff(sta.constData(), chan.constData(), lcode.constData(),
                                                             cpath.constData(), foff, rate, tqty, type)
                                 : filelist.select_max_foff(sta.constData(), chan.constData(), cpath.constData(),
                                                             foff, rate, tqty, type);
  if (rc < 0)
    return -101;
  if (rc == 0)
    return -102;
  next = nextOffset(*this, foff, tqty, rate);
  return foff;
}

int CKVRdb::CheckFile()
{
  QFile f(QString::fromUtf8(ConcateFilename()));
  // Opened for writing but never created: the ring file must exist.
  if (!f.exists() || !f.open(QIODevice::ReadWrite))
    return -110;
  f.close();
  return 0;
}

int CKVRdb::MakeDLHeader()
{
  const int q = kvrsql::newquery(conn);
  if (q < 0)
    return -101;
  const tkvr_FILELIST& f = tables.FILELIST;
  const QByteArray maxT = use_tend ? QByteArray(f.TEND) : fmt("%s+%s", f.TBEGIN, f.TQTY);
  const QByteArray sql = fmt("select min(%s) as minT,max(%s) as maxT from %s where ", f.TBEGIN, maxT.constData(),
                             f.name) +
                         streamcnd(*this) + fmt(" and %s=? and %s=?", f.CREATER, f.CPATH);
  if (!qtdb.qtdb_execp1(q, sql.constData())) {
    qtdb.qtdb_deleteQ(q);
    return -101;
  }
  unsigned p = bindstream(*this, q, 0);
  qtdb.qtdb_bindPosStr(q, p++, creator.constData());
  qtdb.qtdb_bindPosStr(q, p++, TruncFilename(path).constData());
  if (!qtdb.qtdb_execp2(q, true)) {
    qtdb.qtdb_deleteQ(q);
    return -101;
  }
  if (!qtdb.qtdb_isValid(q)) {
    qtdb.qtdb_deleteQ(q);
    return 0;
  }
  // A ring file without rows gives NULLs, read as 0: the epoch and no
  // duration.
  const double t0 = qtdb.qtdb_getDouble(q, 0);
  const double t1 = qtdb.qtdb_getDouble(q, 1);
  qtdb.qtdb_deleteQ(q);
  const double D = t1 - t0;

  const QByteArray block = kvrsql::headerBlock(*this, t0, D, int(kRingStart));
  const QByteArray name = ConcateFilename();
  const int fd = ::open(name.constData(), O_WRONLY | O_CLOEXEC);
  if (fd < 0)
    return -107;
  const bool ok = kvrfile::writeAt(fd, block.constData(), size_t(block.size()), 0);
  if (!kvrfile::finish(fd, ok)) {
    errortext = name + ": " + systemReason(errno).toUtf8();
    return -115;
  }
  return 0;
}

long long CKVRdb::DeleteDL(long long from, long long to)
{
  const int q = kvrsql::newquery(conn);
  if (q < 0)
    return -101;
  const tkvr_FILELIST& f = tables.FILELIST;
  const QByteArray sql = fmt("delete from %s where ", f.name) + streamcnd(*this) +
                         fmt(" and %s=? and %s>=? and %s<?", f.CPATH, f.FOFF, f.FOFF);
  bool ok = false;
  if (qtdb.qtdb_execp1(q, sql.constData())) {
    unsigned p = bindstream(*this, q, 0);
    qtdb.qtdb_bindPosStr(q, p++, TruncFilename(path).constData());
    qtdb.qtdb_bindPosInt64(q, p++, from);
    qtdb.qtdb_bindPosInt64(q, p++, to);
    ok = qtdb.qtdb_execp2(q, false);
  }
  qtdb.qtdb_deleteQ(q);
  return ok ? 0 : -105;
}

int CKVRdb::Write2ring(const float* samples, int count, long long pos)
{
  if (CheckFile() < 0)
    return -110;
  // The header shows the rows as they are before this block; only a header
  // the file could not take stops the block.
  if (MakeDLHeader() == -115)
    return -115;
  const QByteArray name = ConcateFilename();
  const int fd = ::open(name.constData(), O_WRONLY | O_CLOEXEC);
  if (fd < 0)
    return -107;
  const off_t size = kvrfile::sizeOf(fd);
  const size_t bytes = size_t(count) * 4;
  const bool ok = kvrfile::writeAt(fd, samples, bytes, off_t(pos));
  if (!ok && size >= 0 && size < off_t(pos) + off_t(bytes))
    kvrfile::cutBack(fd, size);
  if (!kvrfile::finish(fd, ok)) {
    errortext = name + ": " + systemReason(errno).toUtf8();
    // The stretch may be overwritten in part: the rows of its old data go
    // as after a whole write, and no new row claims it.
    DeleteDL(pos, pos + qint64(bytes));
    return -115;
  }
  return 0;
}

int CKVRdb::writeRing_(const float* samples, int n, bool fromfoff, long long foff)
{
  // Rows as in a store of one file per block: whole samples, each row's
  // start from the block's.
  const long long perrow = rowLength();
  const double start = tbeg;
  for (long long first = 0; first < n; first += perrow) {
    const int count = int(std::min(perrow, n - first));
    const float* block = samples + first;
    const bool placed = first == 0 && fromfoff;
    tbeg = start + double(first) / sps;
    duration = double(n - first) / sps;

    long long pos = kRingStart, last = kRingStart;
    tkvr_last newest;
    // Without the newest row's times at hand, a placed block starts a row,
    // and so does one after another creator's row: the file's next bytes
    // are the block's, the row is theirs.
    bool known = true, own = true;
    if (placed && foff > 0) {
      pos = last = foff;
      known = false;
    } else {
      long long next = 0;
      const long long rc = placed && foff == 0 ? GetMaxFOFF(next)
                                               : GetLastFOFF(next, newest.tbegin, newest.tqty, newest.sps, own);
      if (rc == -101)
        return -101;
      if (rc >= 0) {
        pos = next;
        last = rc;
        known = !placed || foff < 0;
      }
    }
    // Wrap at the file's end (a file emptied by hand) and at the size limit;
    // only a block's start is tested.
    const qint64 size = QFileInfo(QString::fromUtf8(ConcateFilename())).size();
    if (size < pos)
      pos = kRingStart;
    if (maxsizebyte >= 0 && pos > maxsizebyte)
      pos = last = kRingStart;

    const int w = Write2ring(block, count, pos);
    if (w < 0)
      return w;
    const long long del = DeleteDL(pos, pos + qint64(count) * 4);
    if (del < 0)
      return int(del);
    const bool newrow = !known || !own || pos == kRingStart || !continuesRow(newest, count);
    const int rc = newrow ? Insert(pos, rowQty(count, storedRate()))
                          : Update(TruncFilename(path), newest.tbegin, newest.tqty, last, grownQty(newest, count));
    if (rc < 0)
      return rc;
  }
  tbeg = start + n / sps;
  duration = 0;
  return 0;
}

int CKVRdb::dbWriteFromFOFF(float* samples, int n, const char* s, const char* c, const char* lc, const char* p,
                            double tb, double te, const char* cr, double rate, long long foff, double cal, double calp)
{
  sta = s ? s : "";
  chan = c ? c : "";
  lcode = lc ? lc : "";
  path = p ? p : "";
  tbeg = tb;
  tend = te;
  creator = cr ? cr : "";
  calib = cal;
  calper = calp;
  // The rate as given, as in dbWrite.
  sps = rate;
  duration = tend - tbeg;
  path = ConcateFilename();
  if (!(sps > 0) || std::fabs(sps * duration - n) > 1.5 / sps)
    return -111;
  if (tbeg >= tend)
    return -112;
  if (!dbCheckConnect())
    return -100;
  if (n <= 0 || writemode == 0)
    return 0;
  return writeRing_(samples, n, true, foff);
}
