// Reading a stream back from the KVR store, in one buffer for a window or
// in one block per FILELIST row, and the sample rates SITECHAN gives.
#include "kvrdb/kvrdb.h"
#include "kvrdb/sqltext.h"

#include <QFile>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

using namespace kvrsql;

// The offset of a row's first sample when FOFF holds none: after the text
// header of a one-file-per-block data file.
static const long long kDataStart = 512;
// More samples than one read takes: a row that claims them is bad data.
static const long long kMaxSamples = 1LL << 28;

static bool setbound(char* dst, size_t size, int& ind, const char* src)
{
  const size_t n = src ? std::strlen(src) : 0;
  if (n >= size)
    return false;
  if (n)
    std::memcpy(dst, src, n);
  dst[n] = '\0';
  ind = int(n);
  return true;
}

// Samples in the byte order of this (little-endian) machine.
template <typename T>
static void convert(float* out, const char* raw, int count)
{
  for (int i = 0; i < count; ++i) {
    T v;
    std::memcpy(&v, raw + size_t(i) * sizeof(T), sizeof(T));
    out[i] = float(v);
  }
}

int CKVRdb::bind_dbRead()
{
  const tkvr_FILELIST& f = tables.FILELIST;
  const QByteArray end = use_tend ? QByteArray(f.TEND) : fmt("%s+%s", f.TBEGIN, f.TQTY);
  const QByteArray cols = fmt("select %s,%s,%s,%s,%s,%s from %s where ", f.TBEGIN, f.SPS, f.TQTY, f.DATATYPE, f.FOFF,
                              f.CPATH, f.name);
  const QByteArray tail = fmt(" and %s>? and %s<? order by %s", end.constData(), f.TBEGIN, f.TBEGIN);
  struct {
    int* query;
    tkvr_readstmt* buf;
    bool lc;
  } const stmts[] = {{&read_query_lc, &readbuf_lc, true}, {&read_query, &readbuf, false}};
  for (const auto& s : stmts) {
    if (*s.query >= 0)
      qtdb.qtdb_deleteQ(*s.query);
    *s.buf = tkvr_readstmt();
    *s.query = kvrsql::newquery(conn);
    if (*s.query < 0)
      return -1001;
    const QByteArray sql = cols + streamcnd(f.STA, f.CH, f.LCODE, s.lc ? "lc" : "") + tail;
    if (!qtdb.qtdb_execp1(*s.query, sql.constData())) {
      qtdb.qtdb_closeQ(*s.query);
      return -1001;
    }
    unsigned p = 0;
    qtdb.qtdb_bindmPosStr(*s.query, p++, s.buf->sta, &s.buf->sta_ind);
    qtdb.qtdb_bindmPosStr(*s.query, p++, s.buf->ch, &s.buf->ch_ind);
    if (s.lc)
      qtdb.qtdb_bindmPosStr(*s.query, p++, s.buf->lc, &s.buf->lc_ind);
    qtdb.qtdb_bindmPosDouble(*s.query, p++, &s.buf->t0, &s.buf->t0_ind);
    qtdb.qtdb_bindmPosDouble(*s.query, p++, &s.buf->t1, &s.buf->t1_ind);
  }
  return 0;
}

// Fills the read statement for the stream and window the store holds and
// runs it; the query on success, -101 when it fails or a code is too long.
static int runread(CKVRdb& s)
{
  const bool lc = hasLcode(s.lcode);
  const int q = lc ? s.read_query_lc : s.read_query;
  tkvr_readstmt& b = lc ? s.readbuf_lc : s.readbuf;
  if (q < 0)
    return -101;
  if (!setbound(b.sta, sizeof b.sta, b.sta_ind, s.sta.constData()) ||
      !setbound(b.ch, sizeof b.ch, b.ch_ind, s.chan.constData()) ||
      (lc && !setbound(b.lc, sizeof b.lc, b.lc_ind, s.lcode.constData())))
    return -101;
  b.t0 = s.tbeg;
  b.t1 = s.tend;
  b.t0_ind = b.t1_ind = 8;
  if (!qtdb.qtdb_execp2(q, false)) {
    qtdb.qtdb_closeQ(q);
    return -101;
  }
  return q;
}

int CKVRdb::ReadData(float* out, double& start, double& dur, double rate, int type, long long foff, int& count,
                     bool own_buffer)
{
  if (start > tend || tbeg > start + dur)
    return -111;
  if (!(rate > 0))
    return -111;
  if (!own_buffer && start > tbeg)
    out += static_cast<long long>(kvr_ceil((start - tbeg) * rate, rate));
  const double a = qMax(start, tbeg);
  const double b = qMin(start + dur, tend);
  // Times near 1e9 s carry noise of a few 1e-7 s: cut to 4 decimals only
  // after allowing for it, or a window's last sample would be lost.
  const double d = round(b - a + 1e-6, 4); // dbReadBlocks sizes its buffers alike
  const int len = GetDataLen(type);
  const long long n = GetSampleCounts(d, rate);
  // A row claiming more samples than any file of the store holds.
  if (n > kMaxSamples)
    return -109;
  count = int(qMax(0LL, n));
  const QByteArray name = ConcateFilename();
  QFile f(QString::fromUtf8(name));
  if (!f.open(QIODevice::ReadOnly)) {
    // A row whose file is gone: its samples are lost, and the reader is told
    // which file it was, and why, rather than getting less than the rows
    // claim.
    return fileError(-107, name);
  }
  try {
    std::vector<char> raw(size_t(count) * size_t(len));
    const long long at = foff + len * static_cast<long long>(kvr_ceil((a - start) * rate, rate));
    qint64 got = 0;
    if (f.seek(at))
      got = f.read(raw.data(), qint64(raw.size()));
    f.close();
    // A file shorter than its row gives only the samples it holds; the rest
    // of the buffer stays as the caller left it.
    count = got > 0 ? int(got / len) : 0;
    switch (type) {
    case 0: convert<int8_t>(out, raw.data(), count); break;
    case 1: convert<int16_t>(out, raw.data(), count); break;
    case 2: convert<int32_t>(out, raw.data(), count); break;
    case 3: convert<float>(out, raw.data(), count); break;
    case 5: convert<uint16_t>(out, raw.data(), count); break;
    default: break; // no known conversion: read, not stored
    }
  } catch (const std::bad_alloc&) {
    f.close();
    return -109;
  }
  if (own_buffer) {
    start = a;
    dur = d;
  } else {
    start = qMin(a, tbeg);
    dur = b - a;
  }
  return 0;
}

int CKVRdb::dbRead(float* out, const char* s, const char* c, const char* lc, double& tb, double& te)
{
  errortext.clear();
  sta = s ? s : "";
  chan = c ? c : "";
  lcode = lc ? lc : "";
  tbeg = tb;
  tend = te;
  duration = tend - tbeg;
  path = ConcateFilename();
  if (tbeg >= tend)
    return -112;
  if (!dbCheckConnect())
    return -100;
  const int q = runread(*this);
  if (q < 0)
    return q;
  if (!qtdb.qtdb_gotoNext(q)) {
    qtdb.qtdb_closeQ(q);
    return -114;
  }
  const double window = tbeg;
  double dataend = tbeg;
  while (qtdb.qtdb_isValid(q)) {
    int bufno = -1;
    const char* p = qtdb.qtdb_getStr(q, 5, &bufno);
    path = p ? p : "";
    freememCB_qtdb(bufno);
    const double rowstart = qtdb.qtdb_getDouble(q, 0);
    double start = rowstart;
    double dur = qtdb.qtdb_getDouble(q, 2);
    const double rate = qtdb.qtdb_getDouble(q, 1);
    const int type = qtdb.qtdb_getInt32(q, 3);
    long long foff = qtdb.qtdb_getInt64(q, 4);
    // A row without an offset starts after the 512-byte header, as in
    // dbReadBlocks; reading its header as samples would corrupt the output.
    if (foff <= 0)
      foff = kDataStart;
    int count = 0;
    const int rc = ReadData(out, start, dur, rate, type, foff, count, false);
    if (rc != 0) {
      qtdb.qtdb_closeQ(q);
      return rc;
    }
    dataend = qMax(rowstart, tbeg) + dur;
    qtdb.qtdb_gotoNext(q);
  }
  qtdb.qtdb_closeQ(q);
  tbeg = window;
  duration = dataend - tbeg;
  tend = tbeg + duration;
  tb = tbeg;
  te = tend;
  return 0;
}

int CKVRdb::dbReadBlocks(const char* s, const char* c, const char* lc, double tb, double te, QVector<KVR_DATA>& out)
{
  sta = s ? s : "";
  chan = c ? c : "";
  lcode = lc ? lc : "";
  tbeg = tb;
  tend = te;
  duration = tend - tbeg;
  out.clear();
  errortext.clear();
  if (tbeg >= tend)
    return -112;
  if (!dbCheckConnect())
    return -100;
  blocks.clear();
  const int q = runread(*this);
  if (q < 0)
    return q;
  if (!qtdb.qtdb_gotoNext(q)) {
    qtdb.qtdb_closeQ(q);
    return -114;
  }
  while (qtdb.qtdb_isValid(q)) {
    KVR_DATA k;
    k.tbeg = round(qtdb.qtdb_getDouble(q, 0), 4);
    k.tqty = round(qtdb.qtdb_getDouble(q, 2), 4);
    k.tend = k.tbeg + k.tqty;
    k.sps = round(qtdb.qtdb_getDouble(q, 1), 4);
    k.sampletype = short(qtdb.qtdb_getInt32(q, 3));
    k.foff = qtdb.qtdb_getInt64(q, 4);
    if (k.foff <= 0)
      k.foff = kDataStart;
    int bufno = -1;
    const char* p = qtdb.qtdb_getStr(q, 5, &bufno);
    std::strncpy(k.path, p ? p : "", sizeof k.path - 1);
    freememCB_qtdb(bufno);
    const double n = k.tqty * k.sps;
    k.count = n > 0 && n <= kMaxSamples ? int(n) : 0;
    if (!(n <= kMaxSamples)) {
      qtdb.qtdb_gotoNext(q);
      continue; // bad data: no block could hold it
    }
    blocks.append(k);
    qtdb.qtdb_gotoNext(q);
  }
  qtdb.qtdb_closeQ(q);

  const QByteArray keep = path;
  for (int i = 0; i < blocks.size();) {
    KVR_DATA& k = blocks[i];
    path = k.path;
    int got = 0;
    int rc = -109;
    try {
      // Room for what ReadData takes from the part inside the window.
      const double a = qMax(k.tbeg, tbeg), b = qMin(k.tbeg + k.tqty, tend);
      const long long room = GetSampleCounts(round(b - a + 1e-6, 4), k.sps);
      k.samples.resize(int(qBound(0LL, room, kMaxSamples)) + 1);
      rc = ReadData(k.samples.data(), k.tbeg, k.tqty, k.sps, k.sampletype, k.foff, got, true);
    } catch (const std::bad_alloc&) {
    }
    if (rc == -107) {
      // A row naming a file that is not there: said, never skipped.
      blocks.resize(i);
      path = keep;
      out = blocks;
      blocks.clear();
      return rc;
    }
    if (rc != 0) {
      blocks.remove(i);
      continue;
    }
    k.count = qMin(got, k.samples.size());
    k.samples.resize(k.count);
    ++i;
  }
  path = keep;
  out = blocks;
  blocks.clear();
  return 0;
}

double CKVRdb::GetSpSfromSITECHAN(const char* s, const char* c, const char* lc)
{
  const int q = kvrsql::newquery(conn);
  if (q < 0)
    return -1;
  const tkvr_SITECHAN& t = tables.SITECHAN;
  const QByteArray code(lc ? lc : "");
  const QByteArray sql = fmt("select %s from %s where ", t.SPS, t.name) + streamcnd(t.STA, t.CHAN, t.LCODE, code);
  double rate = -1;
  if (qtdb.qtdb_execp1(q, sql.constData())) {
    qtdb.qtdb_bindPosStr(q, 0, s ? s : "");
    qtdb.qtdb_bindPosStr(q, 1, c ? c : "");
    if (kvrsql::hasLcode(code))
      qtdb.qtdb_bindPosStr(q, 2, code.constData());
    if (qtdb.qtdb_execp2(q, true))
      rate = qtdb.qtdb_isValid(q) ? qtdb.qtdb_getDouble(q, 0) : 0;
  }
  qtdb.qtdb_deleteQ(q);
  return rate;
}

int CKVRdb::dbCheckSitechan(const QByteArray& s, const QByteArray& c, const QByteArray& lc, double rate,
                            double& found)
{
  if (!dbCheckConnect())
    return -100;
  const int q = kvrsql::newquery(conn);
  if (q < 0)
    return -101;
  const tkvr_SITECHAN& t = tables.SITECHAN;
  const QByteArray sql = fmt("select %s from %s where ", t.SPS, t.name) + streamcnd(t.STA, t.CHAN, t.LCODE, lc);
  int rc = -101;
  if (qtdb.qtdb_execp1(q, sql.constData())) {
    qtdb.qtdb_bindPosStr(q, 0, s.constData());
    qtdb.qtdb_bindPosStr(q, 1, c.constData());
    if (kvrsql::hasLcode(lc))
      qtdb.qtdb_bindPosStr(q, 2, lc.constData());
    if (qtdb.qtdb_execp2(q, true)) {
      if (!qtdb.qtdb_isValid(q))
        rc = -116;
      else {
        found = qtdb.qtdb_getDouble(q, 0);
        rc = std::fabs(found - rate) > 1e-7 ? -117 : 0;
      }
    }
  }
  qtdb.qtdb_deleteQ(q);
  return rc;
}
