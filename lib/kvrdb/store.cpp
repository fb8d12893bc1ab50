// The KVR store: parameters, connection, prepared statements and writing
// segments in one data file per block of at most an hour.
#include "kvrdb/kvrdb.h"
#include "kvrdb/datafile.h"
#include "kvrdb/headertext.h"

#include "support/epoch.h"
#include "support/files.h"
#include "support/qtlanguage.h"
#include "support/sysreason.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTextCodec>

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

long long (*kvr_freespace)(const QString& folder) = getpathfreespace;
void (*kvr_writestep)(int step) = nullptr;

static void step(int n)
{
  if (kvr_writestep)
    kvr_writestep(n);
}

bool WriteStringToLogFile(const char* text, bool flag);

// The store's log: its callers learn of database errors through the return
// codes only.
bool WriteStringToLogFile(const char*, bool)
{
  return true;
}

static QByteArray fmt(const char* format, ...)
{
  char buf[1024];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  return QByteArray(buf);
}

static char* mallocText(const QByteArray& s)
{
  char* p = static_cast<char*>(std::malloc(size_t(s.size()) + 1));
  if (p) {
    std::memcpy(p, s.constData(), size_t(s.size()));
    p[s.size()] = '\0';
  }
  return p;
}

// Values go into the table with as many decimals as its format keeps.
static double decimals(double x, int n)
{
  return QByteArray::number(x, 'f', n).toDouble();
}

// A code used as a folder or file name keeps the path inside the data
// folder: no separators, no control characters, not "." or "..".
static QByteArray pathcode(const QByteArray& code)
{
  QByteArray s = code;
  for (char& c : s)
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20)
      c = '_';
  if (!s.isEmpty() && s.count('.') == s.size())
    s.fill('_');
  return s;
}

double round(double x, int n)
{
  const double p = std::pow(10.0, n);
  return std::floor(x * p) / p;
}

CKVRdb::CKVRdb()
{
  if (qtdb.qtdb_startLib)
    qtdb.qtdb_startLib(getmemCB_qtdb);
}

CKVRdb::~CKVRdb()
{
  delfiles.clear();
  if (dbCheckConnect())
    dbDisconnect();
  if (qtdb.qtdb_stopLib)
    qtdb.qtdb_stopLib();
}

int CKVRdb::SetParam(const tqtdb_settings_& s)
{
  dbtype = static_cast<signed char>(s.dbtype);
  host = s.host;
  port = s.port;
  src = s.src;
  user = s.user;
  password = s.password;
  return 0;
}

int CKVRdb::SetParam(const char* key, const char* value)
{
  if (!key)
    return -113;
  const QByteArray k = QByteArray(key).toLower();
  const QByteArray v(value ? value : "");
  if (k == "dbtype")
    dbtype = static_cast<signed char>(v.trimmed().toInt());
  else if (k == "host" || k == "serv" || k == "server")
    host = QString::fromLatin1(v);
  else if (k == "port")
    port = v.trimmed().toInt();
  else if (k == "odbc" || k == "src")
    src = QString::fromLatin1(v);
  else if (k == "user")
    user = QString::fromLatin1(v);
  else if (k == "password")
    password = QString::fromLatin1(v);
  else if (k == "data") {
    datadir = v;
    datadir.replace('\\', '/');
  } else if (k == "useseed2kvrhack")
    useseed2kvrhack = v.trimmed().toInt() != 0;
  else if (k == "maxsizebyte")
    maxsizebyte = v.trimmed().toLongLong();
  else if (k == "maxsizemb") {
    const int mb = v.trimmed().toInt();
    maxsizebyte = mb > 0 ? static_cast<long long>(mb) * 1048576 : mb;
  } else if (k == "use_tend") {
    use_tend = v.trimmed().toInt() != 0;
    if (use_tend && conn >= 0)
      use_tend = fieldexists(conn, tables.FILELIST.name, tables.FILELIST.TEND);
  } else
    return -113;
  return 0;
}

void CKVRdb::SetWriteMode(int mode) { writemode = mode; }
int CKVRdb::GetWriteMode() const { return writemode; }
void CKVRdb::SetMaxSizeByte(long long bytes) { maxsizebyte = bytes; }
long long CKVRdb::GetMaxSizeByte() const { return maxsizebyte; }
void CKVRdb::SetMaxSizeMB(long long mb) { maxsizebyte = mb > 0 ? mb * 1048576 : mb; }
long long CKVRdb::GetMaxSizeMB() const { return maxsizebyte > 0 ? maxsizebyte / 1048576 : maxsizebyte; }

char* CKVRdb::GetErrorText(int of_query, int index)
{
  int b = -1;
  const char* e = of_query == 0 ? qtdb.qtdb_getCError(index, &b) : qtdb.qtdb_getQError(index, nullptr, &b, nullptr);
  if (!e)
    return nullptr;
  char* copy = mallocText(QByteArray(e));
  freememCB_qtdb(b);
  return copy;
}

int CKVRdb::GetDbType(char* name, char* version)
{
  static const char* const names[] = {"ODBC",         "SQLite 3",    "MySQL / MariaDb",      "PostgreSQL", "Oracle",
                                      "Sybase / MSSQL", "SQLite 2", "Interbase / Firebird", "IBMDB2"};
  if (name)
    std::strcpy(name, dbtype >= 0 && dbtype <= 8 ? names[int(dbtype)] : "Unknown DB type");
  if (version)
    std::strcpy(version, "0.0");
  return 0;
}

// The Qt SQL driver a database type is opened with, as the SQL library
// picks it; null for the Access file, whose driver this platform never has.
static const char* driverOf(int type)
{
  switch (type) {
  case 1: return "QSQLITE";
  case 2: return "QMYSQL";
  case 3: return "QPSQL";
  case 4: return "QOCI";
  case 5: return "QTDS";
  case 6: return "QSQLITE2";
  case 7: return "QIBASE";
  case 8: return "QDB2";
  case 9: return nullptr;
  default: return "QODBC";
  }
}

// Why the store cannot connect when the database type's driver is not
// installed, in the user's language and the store's code page; empty when
// it is installed.
static QByteArray missingDriver(int type)
{
  const char* driver = driverOf(type);
  if (driver != nullptr) {
    int b = -1;
    const char* list = qtdb.qtdb_getDBDrivers(&b);
    const bool installed = list != nullptr && QByteArray(list).split(' ').contains(driver);
    if (list != nullptr)
      freememCB_qtdb(b);
    if (installed)
      return QByteArray();
  }
  const QString name = driver != nullptr ? QString::fromLatin1(driver) : QStringLiteral("Microsoft Access");
  const QString text = qtLanguage() == 0 ? QStringLiteral("Driver not loaded (%1)")
                                         : QString::fromUtf8("Драйвер не загружен (%1)");
  QTextCodec* codec = QTextCodec::codecForName("windows-1251");
  return codec != nullptr ? codec->fromUnicode(text.arg(name)) : text.arg(name).toLatin1();
}

bool CKVRdb::dbConnect(char** err)
{
  releasePrepared();
  check_query = -1;
  conn = qtdb.qtdb_getCIndex();
  if (conn < 0)
    return false;
  const std::wstring h = host.toStdWString(), s = src.toStdWString(), u = user.toStdWString(),
                     p = password.toStdWString();
  tqtdb_setupinfo_ info{};
  info.dbtype = char(dbtype);
  info.host = h.c_str();
  info.port = port;
  info.database = s.c_str();
  info.user = u.c_str();
  info.password = p.c_str();
  qtdb.qtdb_setupW(conn, &info);
  // Without its driver no database name or source could help: that is the
  // reason, whatever else the settings lack.
  const QByteArray noDriver = missingDriver(dbtype);
  if (!noDriver.isEmpty()) {
    if (err)
      *err = mallocText(noDriver);
    return false;
  }
  if (!qtdb.qtdb_connect(conn)) {
    if (err)
      *err = GetErrorText(0, conn);
    return false;
  }
  if (dbtype == 1) {
    // An SQLite store commits without waiting for the disk (write-ahead log,
    // synchronous NORMAL): the database stays consistent after a crash of
    // the program, and a power loss can lose only the last commits, as it
    // can the data files, which are never synced either. Waiting for every
    // commit made storing several times slower and bought nothing for the
    // samples. Where the mode cannot be had the defaults stay.
    const int q = qtdb.qtdb_getQIndex(conn);
    if (q >= 0) {
      qtdb.qtdb_exec(q, "PRAGMA journal_mode=WAL", true);
      qtdb.qtdb_closeQ(q);
      qtdb.qtdb_exec(q, "PRAGMA synchronous=NORMAL", false);
      qtdb.qtdb_deleteQ(q);
    }
  }
  tables.Init(conn);
  tendcolumn = fieldexists(conn, tables.FILELIST.name, tables.FILELIST.TEND);
  if (use_tend)
    use_tend = tendcolumn;
  QByteArray msg;
  if (bind_queries(msg) == -101) {
    if (err)
      *err = mallocText(fmt("In CKVRdb::dbConnect, bind_queries() returned: %d, err=%s\n", -101, msg.constData()));
    return false;
  }
  return true;
}

int CKVRdb::bind_dbCheckConnect()
{
  if (check_query >= 0)
    return 0;
  check_query = qtdb.qtdb_getQIndex(conn);
  const QByteArray sql = fmt("select %s from %s where 1=0", tables.FILELIST.TBEGIN, tables.FILELIST.name);
  if (check_query < 0 || !qtdb.qtdb_execp1(check_query, sql.constData())) {
    if (check_query >= 0)
      qtdb.qtdb_deleteQ(check_query);
    check_query = -1;
    return -1000;
  }
  return 0;
}

int CKVRdb::bind_queries(QByteArray& msg)
{
  bind_dbCheckConnect();
  bind_dbRead();
  msg.clear();
  if (!eventlist.prepare(conn, &tables))
    msg = "eventlist, message=" + eventlist.get_error_msg().left(1023);
  else if (!filelist.prepare(conn, &tables))
    msg = "filelist, message=" + filelist.get_error_msg().left(1023);
  else if (!calibration.prepare(conn, &tables))
    msg = "calibration, message=" + calibration.get_error_msg().left(1023);
  else if (!sitechan.prepare(conn, &tables))
    msg = "sitechan, message=" + sitechan.get_error_msg().left(1023);
  else
    return 0;
  WriteStringToLogFile(msg.constData(), false);
  return -101;
}

bool CKVRdb::dbCheckConnect()
{
  if (check_query < 0)
    return false;
  const bool ok = qtdb.qtdb_execp2(check_query, false);
  qtdb.qtdb_closeQ(check_query);
  return ok;
}

void CKVRdb::dbDisconnect()
{
  releasePrepared();
  for (int* q : {&check_query, &read_query, &read_query_lc}) {
    if (*q >= 0)
      qtdb.qtdb_deleteQ(*q);
    *q = -1;
  }
  qtdb.qtdb_disconnect(conn);
  qtdb.qtdb_deleteC(conn);
  conn = -1;
}

double CKVRdb::kvr_ceil(double x, double rate) const
{
  const double f = std::floor(x);
  return x - f < 1.0 / rate ? f : f + 1;
}

long long CKVRdb::GetSampleCounts(double seconds, double rate) const
{
  return static_cast<long long>(std::floor(rate * seconds));
}

int CKVRdb::GetDataLen(int type) const
{
  return type == 0 ? 1 : (type == 1 || type == 5) ? 2 : 4;
}

int CKVRdb::reverse_backslash(char* s)
{
  int n = 0;
  for (; s && s[n]; ++n)
    if (s[n] == '\\')
      s[n] = '/';
  return n;
}

int CKVRdb::reverse_slash(char* s)
{
  int n = 0;
  for (; s && s[n]; ++n)
    if (s[n] == '/')
      s[n] = '\\';
  return n;
}

QByteArray CKVRdb::makecndLcode(QByteArray& lc_out, const QByteArray& lc) const
{
  const char* L = tables.FILELIST.LCODE;
  if (lc.isEmpty() || lc == "??") {
    lc_out = "??";
    return fmt("(%s='?\?' or %s is null)", L, L);
  }
  lc_out = lc;
  // The code comes from a server and goes into the text as a string
  // literal: its quotes doubled, it can neither end the literal nor add to
  // the statement. Not through fmt, whose cut at its buffer could end the
  // literal early.
  QByteArray quoted = lc;
  quoted.replace('\'', "''");
  return QByteArray(L) + "='" + quoted + "'";
}

char* CKVRdb::makecndLcode(char* buf, char* lc_out, const char* lc) const
{
  QByteArray out;
  const QByteArray cnd = makecndLcode(out, QByteArray(lc ? lc : ""));
  std::strcpy(buf, cnd.constData());
  if (lc_out)
    std::strcpy(lc_out, out.constData());
  return buf;
}

char* CKVRdb::makecndTend(char* buf, bool useTend) const
{
  const tkvr_FILELIST& f = tables.FILELIST;
  if (useTend)
    std::strcpy(buf, f.TEND);
  else
    std::sprintf(buf, "%s+%s", f.TBEGIN, f.TQTY);
  return buf;
}

QByteArray CKVRdb::TruncFilename(const QByteArray& p) const
{
  QByteArray s = p;
  s.replace('\\', '/');
  if (!s.startsWith('/') && s.left(datadir.size()).toLower() == datadir.toLower())
    return s.mid(datadir.size() + 1);
  return s;
}

QByteArray CKVRdb::ConcateFilename() const
{
  QByteArray out = path;
  out.replace('\\', '/');
  if (out.left(datadir.size()).toLower() == datadir.toLower() || out.startsWith("//") ||
      (out.size() > 1 && out.at(1) == ':'))
    return out;
  if (datadir.endsWith('/') || out.startsWith('/'))
    return datadir + out;
  return datadir + "/" + out;
}

bool CKVRdb::hasLcode() const
{
  return !lcode.isEmpty() && lcode != "??";
}

int CKVRdb::newquery()
{
  const int q = qtdb.qtdb_getQIndex(conn);
  if (q >= 0) {
    // Codes and paths are UTF-8 both ways.
    qtdb.qtdb_setQCodecIn(q, "UTF-8");
    qtdb.qtdb_setQCodecOut(q, "UTF-8");
  }
  return q;
}

// The stream's condition with its values bound from position `first` on:
// station, channel, then the location code when the stream has one.
static QByteArray streamcnd(const CKVRdb& s)
{
  const tkvr_FILELIST& f = s.tables.FILELIST;
  if (!s.lcode.isEmpty() && s.lcode != "??")
    return fmt("%s=? and %s=? and %s=?", f.STA, f.CH, f.LCODE);
  return fmt("%s=? and %s=? and (%s='?\?' or %s is null)", f.STA, f.CH, f.LCODE, f.LCODE);
}

static unsigned bindstream(const CKVRdb& s, int q, unsigned pos)
{
  qtdb.qtdb_bindPosStr(q, pos++, s.sta.constData());
  qtdb.qtdb_bindPosStr(q, pos++, s.chan.constData());
  if (!s.lcode.isEmpty() && s.lcode != "??")
    qtdb.qtdb_bindPosStr(q, pos++, s.lcode.constData());
  return pos;
}

int CKVRdb::GetLastTime(tkvr_last& last)
{
  last = tkvr_last();
  const tkvr_FILELIST& f = tables.FILELIST;
  const QByteArray sql = fmt("select %s,%s,%s,%s from %s where ", f.CPATH, f.TBEGIN, f.TQTY, f.SPS, f.name) +
                         streamcnd(*this) +
                         fmt(" and %s=? and %s=512 order by %s desc,%s desc", f.CREATER, f.FOFF, f.LDDATE, f.TBEGIN);
  const int q = prepared(sql);
  if (q < 0)
    return -101;
  const unsigned p = bindstream(*this, q, 0);
  qtdb.qtdb_bindPosStr(q, p, creator.constData());
  if (!qtdb.qtdb_execp2(q, false)) {
    qtdb.qtdb_closeQ(q);
    return queryError(-101, q);
  }
  if (qtdb.qtdb_gotoNext(q)) {
    int b = -1;
    const char* c = qtdb.qtdb_getStr(q, 0, &b);
    last.cpath = c ? c : "";
    freememCB_qtdb(b);
    last.tbegin = qtdb.qtdb_getDouble(q, 1);
    last.tqty = qtdb.qtdb_getDouble(q, 2);
    last.sps = qtdb.qtdb_getDouble(q, 3);
  }
  qtdb.qtdb_closeQ(q);
  return 0;
}

QByteArray CKVRdb::filename(bool withFolder, int alt) const
{
  const QDateTime t = dbtodt(tbeg);
  const int y = t.date().year(), mo = t.date().month(), d = t.date().day();
  const int h = t.time().hour(), mi = t.time().minute(), s = t.time().second();
  const QByteArray st = pathcode(sta), ch = pathcode(chan), lc = pathcode(lcode);
  // A name of its own adds "-" and its number before the station.
  const QByteArray own = alt > 0 ? "-" + QByteArray::number(alt) : QByteArray();
  const QByteArray name =
      hasLcode() ? fmt("%04d%02d%02d-%02d%02d%02d-%3s_%2s%s.%3s", y, mo, d, h, mi, s, ch.constData(), lc.constData(),
                       own.constData(), st.constData())
                 : fmt("%04d%02d%02d-%02d%02d%02d-%3s%s.%3s", y, mo, d, h, mi, s, ch.constData(), own.constData(),
                       st.constData());
  if (!withFolder)
    return name;
  return datadir + "/" + st + "/" + fmt("%02d", h) + "/" + name;
}

int CKVRdb::prepared(const QByteArray& sql)
{
  const auto it = statements.constFind(sql);
  if (it != statements.constEnd())
    return it.value();
  const int q = newquery();
  if (q < 0)
    return -1;
  if (!qtdb.qtdb_execp1(q, sql.constData())) {
    queryError(0, q);
    qtdb.qtdb_deleteQ(q);
    return -2;
  }
  statements.insert(sql, q);
  return q;
}

void CKVRdb::releasePrepared()
{
  for (const int q : statements)
    qtdb.qtdb_deleteQ(q);
  statements.clear();
  lastfolder.clear();
}

QByteArray CKVRdb::GetLastErrorText() const
{
  return errortext;
}

int CKVRdb::fileError(int code, const QByteArray& name)
{
  errortext = name + ": " + systemReason(errno).toUtf8();
  return code;
}

int CKVRdb::queryError(int code, int query)
{
  char* e = GetErrorText(1, query);
  errortext = e ? QByteArray(e) : QByteArray();
  std::free(e);
  // A driver may repeat the connection's settings in its text.
  const QByteArray secret = password.toUtf8();
  if (!secret.isEmpty())
    errortext.replace(secret, "****");
  return code;
}

bool CKVRdb::makePath(const QByteArray& folder)
{
  for (int at = folder.indexOf('/', 1); ; at = folder.indexOf('/', at + 1)) {
    const QByteArray part = at < 0 ? folder : folder.left(at);
    if (!part.isEmpty() && ::mkdir(part.constData(), 0777) != 0 && errno != EEXIST)
      return false;
    if (at < 0)
      break;
  }
  struct stat st;
  if (::stat(folder.constData(), &st) != 0)
    return false;
  if (!S_ISDIR(st.st_mode)) {
    errno = ENOTDIR;
    return false;
  }
  return true;
}

int CKVRdb::MakeDataFolder()
{
  errortext.clear();
  if (!makePath(datadir))
    return fileError(-107, datadir);
  return 0;
}

void CKVRdb::makeFolder(bool always)
{
  const QByteArray station = datadir + "/" + pathcode(sta);
  const QByteArray folder = station + fmt("/%02d", dbtodt(tbeg).time().hour());
  // Blocks of a stream mostly go into the folder of the block before.
  if (!always && folder == lastfolder)
    return;
  // A data folder not made yet (a new machine) is made as the ones in it.
  if (::mkdir(station.constData(), 0777) != 0 && errno == ENOENT)
    makePath(station);
  ::mkdir(folder.constData(), 0777);
  lastfolder = folder;
}

// The bytes [at, at + len) of an open file as far as it holds them.
static QByteArray bytesAt(int fd, long long at, long long len, long long size)
{
  const long long n = qMax(0LL, qMin(len, size - at));
  QByteArray out(int(n), '\0');
  long long got = 0;
  while (got < n) {
    const ssize_t r = ::pread(fd, out.data() + got, size_t(n - got), off_t(at + got));
    if (r < 0 && errno == EINTR)
      continue;
    if (r <= 0)
      break;
    got += r;
  }
  out.truncate(int(got));
  return out;
}

void CKVRdb::undoFile(const tkvr_undo& u)
{
  if (u.name.isEmpty())
    return;
  if (u.fresh) {
    ::unlink(u.name.constData());
    return;
  }
  const int e = errno;
  const int fd = ::open(u.name.constData(), O_WRONLY | O_CLOEXEC);
  if (fd >= 0) {
    bool ok = kvrfile::writeAt(fd, u.head.constData(), size_t(u.head.size()), 0) &&
              kvrfile::writeAt(fd, u.over.constData(), size_t(u.over.size()), off_t(u.at));
    ok = ::ftruncate(fd, off_t(u.size)) == 0 && ok;
    kvrfile::finish(fd, ok);
  }
  errno = e;
}

int CKVRdb::Write2file(const float* samples, int count, bool append, const QByteArray& cpath, long long held,
                       tkvr_blockfile& how)
{
  makeFolder(false);
  const size_t bytes = size_t(count) * 4;
  how.trim = false;
  how.undo = tkvr_undo();
  // Before a file that was there is changed: its length, its header and the
  // bytes the block covers, so that a block that fails later gives them back.
  const auto keep = [&](int fd, const QByteArray& name, long long at) {
    how.undo.name = name;
    how.undo.size = kvrfile::sizeOf(fd);
    how.undo.head = bytesAt(fd, 0, 512, how.undo.size);
    how.undo.at = at;
    how.undo.over = bytesAt(fd, at, (long long)bytes, how.undo.size);
  };
  if (append) {
    path = cpath;
    const QByteArray name = ConcateFilename();
    const int fd = ::open(name.constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
      return fileError(-107, name);
    // The block goes right after the samples the row claims: bytes that a
    // continuation left behind without its row (a program killed between
    // the two), or that a row held before this block's span was removed
    // from it, are overwritten, so every sample keeps its time.
    const off_t at = off_t(512 + 4 * held);
    const off_t size = kvrfile::sizeOf(fd);
    if (size < at) {
      ::close(fd);
      errortext = name + ": the file is shorter than its row";
      return -115;
    }
    keep(fd, name, at);
    const bool ok = kvrfile::writeAt(fd, samples, bytes, at);
    // Bytes past the block are cut only after the commit: until then a
    // rollback may give them their row back.
    how.trim = size > at + off_t(bytes);
    if (!ok)
      // Back to its old length, so the file holds what its row says and
      // the next continuation lands at the right time.
      kvrfile::cutBack(fd, size);
    if (!kvrfile::finish(fd, ok)) {
      fileError(-115, name);
      undoFile(how.undo);
      return -115;
    }
    return 0;
  }
  const int flags = O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC;
  int fd = -1;
  // A file of the block's name: an earlier store of the same start, or one
  // a killed run left without its row. On the block's time grid the block
  // is written over it in place, never cut: rows of the file outside the
  // span keep their bytes where they are. On another grid its rows would
  // claim the wrong samples were the block written there, and samples of
  // another stream or creator are not the block's to replace: the block
  // then gets a name of its own, and the rows of the old file stay right
  // whether the transaction commits or not.
  for (int alt = 0; alt < 100 && fd < 0; ++alt) {
    path = filename(true, alt);
    fd = ::open(path.constData(), flags, 0600);
    if (fd < 0 && errno == ENOENT) {
      makeFolder(true);
      fd = ::open(path.constData(), flags, 0600);
    }
    if (fd >= 0) {
      how.undo.name = path;
      how.undo.fresh = true;
    } else if (errno == EEXIST && alt == 0 && how.overwrite) {
      fd = ::open(path.constData(), O_RDWR | O_CLOEXEC);
      if (fd >= 0)
        keep(fd, path, 512);
      how.trim = true;
    } else if (errno != EEXIST)
      break;
  }
  if (fd < 0)
    return fileError(-107, path);
  // The header goes out with the samples, made from the values the block's
  // row gets: the bytes are those the row would give it afterwards, and the
  // file is written once.
  const double t0 = decimals(tbeg, 4), dur = rowQty(count, storedRate());
  const double D = use_tend ? decimals(tbeg + dur, 4) - t0 : dur;
  const QByteArray header = kvrsql::headerBlock(*this, t0, D, 512);
  const bool ok = kvrfile::writeAt(fd, header.constData(), size_t(header.size()), 0) &&
                  kvrfile::writeAt(fd, samples, bytes, 512);
  if (!kvrfile::finish(fd, ok)) {
    fileError(-115, path);
    // Nothing of the block stays: a file it made goes, one it wrote over
    // gets its bytes back.
    undoFile(how.undo);
    how.undo = tkvr_undo();
    return -115;
  }
  return 0;
}

int CKVRdb::Insert(long long foff, double tqty)
{
  const tkvr_FILELIST& f = tables.FILELIST;
  const bool lc = !lcode.isEmpty();
  QByteArray sql = fmt("insert into %s(%s,%s,%s,%s,%s,%s,%s,%s,%s,%s,%s,%s,%s,%s", f.name, f.STA, f.TBEGIN, f.TQTY,
                       f.SPS, f.GAIN, f.CPATH, f.DATATYPE, f.CH, f.CREATER, f.LDDATE, f.FOFF, f.CALIB, f.CALPER, f.TEND);
  sql += lc ? fmt(",%s) values(?,?,?,?,1,?,3,?,?,?,?,?,?,?,?)", f.LCODE) : QByteArray(") values(?,?,?,?,1,?,3,?,?,?,?,?,?,?)");
  const int q = prepared(sql);
  if (q == -1)
    return -101;
  if (q < 0) {
    WriteStringToLogFile(sql.constData(), false);
    WriteStringToLogFile(errortext.constData(), false);
    return -103;
  }
  const QByteArray cpath = TruncFilename(path);
  unsigned p = 0;
  qtdb.qtdb_bindPosStr(q, p++, sta.constData());
  qtdb.qtdb_bindPosDouble(q, p++, decimals(tbeg, 4));
  qtdb.qtdb_bindPosDouble(q, p++, decimals(tqty, 4));
  qtdb.qtdb_bindPosDouble(q, p++, storedRate());
  qtdb.qtdb_bindPosStr(q, p++, cpath.constData());
  qtdb.qtdb_bindPosStr(q, p++, chan.constData());
  qtdb.qtdb_bindPosStr(q, p++, creator.constData());
  qtdb.qtdb_bindPosDate(q, p++, QDateTime::currentMSecsSinceEpoch());
  qtdb.qtdb_bindPosInt64(q, p++, foff);
  qtdb.qtdb_bindPosDouble(q, p++, decimals(calib, 2));
  qtdb.qtdb_bindPosDouble(q, p++, decimals(calper, 2));
  qtdb.qtdb_bindPosDouble(q, p++, decimals(tbeg + tqty, 4));
  if (lc)
    qtdb.qtdb_bindPosStr(q, p++, lcode.constData());
  const bool ok = qtdb.qtdb_execp2(q, false);
  qtdb.qtdb_closeQ(q);
  return ok ? 0 : queryError(-103, q);
}

int CKVRdb::Update(const QByteArray& cpath, double tbegin, double tqty, long long foff, double newqty)
{
  const tkvr_FILELIST& f = tables.FILELIST;
  // The row is named by its file and creator too: another creator's row of
  // the same stream and span is theirs.
  const QByteArray sql = fmt("update %s set %s=?,%s=?,%s=? where ", f.name, f.TQTY, f.LDDATE, f.TEND) +
                         streamcnd(*this) +
                         fmt(" and %s=? and %s=? and %s=? and %s=? and %s=?", f.TBEGIN, f.TQTY, f.FOFF, f.CREATER,
                             f.CPATH);
  const int q = prepared(sql);
  if (q == -1)
    return -101;
  if (q < 0) {
    WriteStringToLogFile(sql.constData(), false);
    WriteStringToLogFile(errortext.constData(), false);
    return -104;
  }
  qtdb.qtdb_bindPosDouble(q, 0, decimals(newqty, 4));
  qtdb.qtdb_bindPosDate(q, 1, QDateTime::currentMSecsSinceEpoch());
  qtdb.qtdb_bindPosDouble(q, 2, decimals(tbegin + newqty, 4));
  unsigned p = bindstream(*this, q, 3);
  qtdb.qtdb_bindPosDouble(q, p++, tbegin);
  qtdb.qtdb_bindPosDouble(q, p++, tqty);
  qtdb.qtdb_bindPosInt64(q, p++, foff);
  qtdb.qtdb_bindPosStr(q, p++, creator.constData());
  qtdb.qtdb_bindPosStr(q, p++, cpath.constData());
  const bool ok = qtdb.qtdb_execp2(q, false);
  qtdb.qtdb_closeQ(q);
  return ok ? 0 : queryError(-104, q);
}

long long CKVRdb::rowsNaming(const QByteArray& cpath)
{
  const tkvr_FILELIST& f = tables.FILELIST;
  const int q = prepared(fmt("select count(*) from %s where %s=?", f.name, f.CPATH));
  if (q < 0)
    return -1;
  qtdb.qtdb_bindPosStr(q, 0, cpath.constData());
  if (!qtdb.qtdb_execp2(q, false)) {
    qtdb.qtdb_closeQ(q);
    queryError(0, q);
    return -1;
  }
  const long long n = qtdb.qtdb_gotoNext(q) ? qtdb.qtdb_getInt64(q, 0) : 0;
  qtdb.qtdb_closeQ(q);
  return n;
}

int CKVRdb::mayWriteOver(const QByteArray& cpath)
{
  const tkvr_FILELIST& f = tables.FILELIST;
  const int q = prepared(fmt("select %s,%s,%s,%s,%s,%s,%s,%s from %s where %s=?", f.TBEGIN, f.FOFF, f.SPS,
                             f.DATATYPE, f.STA, f.CH, f.LCODE, f.CREATER, f.name, f.CPATH));
  if (q < 0)
    return -101;
  qtdb.qtdb_bindPosStr(q, 0, cpath.constData());
  if (!qtdb.qtdb_execp2(q, false)) {
    qtdb.qtdb_closeQ(q);
    return queryError(-101, q);
  }
  const auto text = [q](int field) {
    int b = -1;
    const char* p = qtdb.qtdb_getStr(q, field, &b);
    const QByteArray out(p ? p : "");
    freememCB_qtdb(b);
    return out;
  };
  const QByteArray ownlc = hasLcode() ? lcode : QByteArray();
  int may = 1;
  while (qtdb.qtdb_gotoNext(q)) {
    // Samples another stream or creator keeps in the file are theirs: a
    // block whose name that file has gets a name of its own.
    QByteArray lc = text(6);
    if (lc == "??")
      lc.clear();
    if (text(4) != sta || text(5) != chan || lc != ownlc || text(7) != creator) {
      may = 0;
      continue;
    }
    const double t = qtdb.qtdb_getDouble(q, 0), rate = qtdb.qtdb_getDouble(q, 2);
    const long long foff = qtdb.qtdb_getInt64(q, 1);
    const int len = GetDataLen(qtdb.qtdb_getInt32(q, 3));
    // The time of the row's sample at offset 512, where the block's first
    // one goes: the same sample when closer than half an interval.
    const double origin = rate > 0 ? t - double(foff - 512) / len / rate : 0;
    if (len != 4 || std::fabs(rate - storedRate()) > 0.0005 || std::fabs(origin - tbeg) >= 0.5 / sps)
      may = 0;
  }
  qtdb.qtdb_closeQ(q);
  return may;
}

void CKVRdb::trimToRows(const QByteArray& cpath)
{
  const tkvr_FILELIST& f = tables.FILELIST;
  const int q = prepared(fmt("select %s,%s,%s,%s from %s where %s=?", f.FOFF, f.TQTY, f.SPS, f.DATATYPE, f.name,
                             f.CPATH));
  if (q < 0)
    return;
  qtdb.qtdb_bindPosStr(q, 0, cpath.constData());
  if (!qtdb.qtdb_execp2(q, false)) {
    qtdb.qtdb_closeQ(q);
    return;
  }
  long long extent = 0;
  while (qtdb.qtdb_gotoNext(q)) {
    const long long end = qtdb.qtdb_getInt64(q, 0) + GetDataLen(qtdb.qtdb_getInt32(q, 3)) *
                                                         rowCount(qtdb.qtdb_getDouble(q, 1), qtdb.qtdb_getDouble(q, 2));
    extent = std::max(extent, end);
  }
  qtdb.qtdb_closeQ(q);
  const QByteArray name = fullName(cpath);
  struct stat st;
  // Bytes no row claims are never read; cutting them is tidiness only, and
  // a file that cannot be cut stays as it is.
  if (extent >= 512 && ::stat(name.constData(), &st) == 0 && st.st_size > extent)
    (void)::truncate(name.constData(), extent);
}

QByteArray CKVRdb::fullName(const QByteArray& cpath)
{
  const QByteArray keep = path;
  path = cpath;
  const QByteArray name = ConcateFilename();
  path = keep;
  return name;
}

int CKVRdb::rollback(int code)
{
  qtdb.qtdb_rollbackTrans(conn);
  return code;
}

int CKVRdb::MakePHHeader()
{
  const tkvr_FILELIST& f = tables.FILELIST;
  const QByteArray sql = fmt("select %s,%s from %s where ", f.TBEGIN, use_tend ? f.TEND : f.TQTY, f.name) +
                         streamcnd(*this) + fmt(" and %s=? and %s=?", f.CREATER, f.CPATH);
  const int q = prepared(sql);
  if (q < 0)
    return -101;
  unsigned p = bindstream(*this, q, 0);
  qtdb.qtdb_bindPosStr(q, p++, creator.constData());
  qtdb.qtdb_bindPosStr(q, p++, TruncFilename(path).constData());
  if (!qtdb.qtdb_execp2(q, true))
    return queryError(-101, q);
  if (!qtdb.qtdb_isValid(q)) {
    qtdb.qtdb_closeQ(q);
    return 0;
  }
  const double t0 = qtdb.qtdb_getDouble(q, 0);
  const double second = qtdb.qtdb_getDouble(q, 1);
  qtdb.qtdb_closeQ(q);
  const double D = use_tend ? second - t0 : second;

  const QByteArray block = kvrsql::headerBlock(*this, t0, D, 512);
  const QByteArray name = ConcateFilename();
  const int fd = ::open(name.constData(), O_WRONLY | O_CLOEXEC);
  if (fd < 0)
    return fileError(-107, name);
  const bool ok = kvrfile::writeAt(fd, block.constData(), size_t(block.size()), 0);
  return kvrfile::finish(fd, ok) ? 0 : fileError(-115, name);
}

int CKVRdb::DeletePH(long long block, bool& removed)
{
  removed = false;
  const tkvr_FILELIST& f = tables.FILELIST;
  const QByteArray where = streamcnd(*this) + fmt(" and %s=?", f.CREATER);
  // Runs the prepared sql with the where part bound from position first on;
  // the query, or -1 when it does not run.
  auto runwhere = [&](const QByteArray& sql, unsigned first, const QByteArray& cpath) {
    const int q = prepared(sql);
    if (q < 0)
      return -1;
    if (first > 0)
      qtdb.qtdb_bindPosStr(q, 0, cpath.constData());
    const unsigned p = bindstream(*this, q, first);
    qtdb.qtdb_bindPosStr(q, p, creator.constData());
    if (qtdb.qtdb_execp2(q, false))
      return q;
    queryError(0, q);
    return -1;
  };
  // A file counts with the bytes its rows reach, however many rows a
  // re-fetch or a delete split it into.
  const QByteArray extent = fmt("max(%s+%s*%s*4)", f.FOFF, f.TQTY, f.SPS);
  const QByteArray sumsql = fmt("select sum(x.size) from (select %s as size from %s where ", extent.constData(),
                                f.name) +
                            where + fmt(" group by %s) x", f.CPATH);
  int q = runwhere(sumsql, 0, QByteArray());
  if (q < 0)
    return -105;
  long long size = qtdb.qtdb_gotoNext(q) ? static_cast<long long>(qtdb.qtdb_getDouble(q, 0)) : 0;
  qtdb.qtdb_closeQ(q);
  long long free = kvr_freespace(QString::fromUtf8(datadir));
  double need = double(size + block);
  auto over = [&]() { return (free >= 0 && free < kvr_floor) || (maxsizebyte >= 0 && need >= double(maxsizebyte)); };
  if (!over())
    return 0;
  // Every file of the stream and creator, in the order it was stored, with
  // the span and the number of its rows.
  const QByteArray candsql = fmt("select %s,count(*),min(%s),max(%s+%s),%s from %s where ", f.CPATH, f.TBEGIN,
                                 f.TBEGIN, f.TQTY, extent.constData(), f.name) +
                             where + fmt(" group by %s order by min(%s),min(%s)", f.CPATH, f.LDDATE, f.TBEGIN);
  q = runwhere(candsql, 0, QByteArray());
  if (q < 0)
    return -105;
  struct candidate {
    QByteArray cpath;
    long long rows;
    double from, to;
    long long size;
  };
  QVector<candidate> cands;
  while (qtdb.qtdb_gotoNext(q)) {
    int b = -1;
    const char* p = qtdb.qtdb_getStr(q, 0, &b);
    const QByteArray cpath(p ? p : "");
    freememCB_qtdb(b);
    // The running job's own blocks stay, whatever the figures say.
    if (!written.contains(cpath))
      cands.append({cpath, qtdb.qtdb_getInt64(q, 1), qtdb.qtdb_getDouble(q, 2), qtdb.qtdb_getDouble(q, 3),
                    static_cast<long long>(qtdb.qtdb_getDouble(q, 4))});
  }
  qtdb.qtdb_closeQ(q);

  int result = 0;
  const QByteArray delsql = fmt("delete from %s where %s=? and ", f.name, f.CPATH) + where;
  for (const candidate& c : cands) {
    // A file goes only with every row that names it: one that rows of
    // another stream or creator name too is not this stream's to take.
    const long long named = rowsNaming(c.cpath);
    if (named < 0)
      return -105;
    if (named != c.rows)
      continue;
    // The rows go first: a file no row names costs disk space only, a row
    // naming a file that is gone loses its samples.
    const int d = runwhere(delsql, 1, c.cpath);
    if (d < 0)
      return -105;
    qtdb.qtdb_closeQ(d);
    removed = true;
    const QByteArray name = fullName(c.cpath);
    DEL_FILES rec;
    rec.time = std::time(nullptr);
    std::strncpy(rec.filename, name.constData(), sizeof rec.filename - 1);
    rec.removed = ::unlink(name.constData()) == 0;
    if (!rec.removed)
      result = 1;
    delfiles.append(rec);
    noteRemoval(c.from, c.to);
    size -= c.size;
    free = kvr_freespace(QString::fromUtf8(datadir));
    need = double(size + block);
    if (!((free >= 0 && free <= kvr_floor) || (maxsizebyte >= 0 && need >= double(maxsizebyte))))
      break;
  }
  lastfree = free;
  // Nothing older is left to remove: the block is not stored rather than
  // taking the place of the job's own data. Above the size limit it is
  // stored anyway, and the job says so.
  if (free >= 0 && free < kvr_floor) {
    errortext = "Not enough free space in " + datadir + ": " + QByteArray::number(free) + " bytes free, " +
                QByteArray::number(kvr_floor / 1048576) + " MiB needed";
    return -118;
  }
  if (maxsizebyte >= 0 && need >= double(maxsizebyte))
    noteOverLimit(static_cast<long long>(need));
  return result;
}

// The record of one stream in a list, appended when there is none yet;
// fresh tells which.
template <typename T>
static T& streamRecord(QVector<T>& list, const QByteArray& sta, const QByteArray& chan, const QByteArray& lcode,
                       bool& fresh)
{
  fresh = false;
  for (T& r : list)
    if (r.sta == sta && r.chan == chan && r.lcode == lcode)
      return r;
  fresh = true;
  T r;
  r.sta = sta;
  r.chan = chan;
  r.lcode = lcode;
  list.append(r);
  return list.last();
}

template <typename T>
static QVector<T> takeAll(QVector<T>& list)
{
  QVector<T> out;
  out.swap(list);
  return out;
}

void CKVRdb::noteOverLimit(long long need)
{
  bool fresh;
  tkvr_overlimit& o = streamRecord(overlimits, sta, chan, lcode, fresh);
  o.limit = maxsizebyte;
  o.size = fresh ? need : std::max(o.size, need);
}

QVector<tkvr_overlimit> CKVRdb::TakeOverLimits()
{
  return takeAll(overlimits);
}

void CKVRdb::noteRemoval(double from, double to)
{
  bool fresh;
  tkvr_removed& r = streamRecord(removals, sta, chan, lcode, fresh);
  ++r.files;
  r.tbeg = fresh ? from : std::min(r.tbeg, from);
  r.tend = fresh ? to : std::max(r.tend, to);
}

QVector<tkvr_removed> CKVRdb::TakeRemovals()
{
  return takeAll(removals);
}

int CKVRdb::dbWrite(float* samples, int n, const char* s, const char* c, const char* lc, const char* p, double tb,
                    double te, const char* cr, double rate, double cal, double calp)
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
  // The rate as given: the rows place every sample by it, and where their
  // SPS column cannot carry it exactly they are cut short (rowSamples).
  sps = rate;
  duration = sps > 0 ? n / sps : 0;
  // A single sample has no span of its own: it lasts one sample interval.
  if (n == 1 && tend == tbeg && sps > 0)
    tend = tbeg + 1 / sps;
  path = ConcateFilename();
  return write_(samples, n);
}

int CKVRdb::dbWrite(float* samples, int n)
{
  path = ConcateFilename();
  return write_(samples, n);
}

int CKVRdb::write_(const float* samples, int n)
{
  errortext.clear();
  if (!(sps > 0) || std::fabs(sps * duration - n) > 1.5 / sps)
    return -111;
  if (tbeg >= tend)
    return -112;
  if (!dbCheckConnect())
    return -100;
  if (n <= 0)
    return 0;
  if (writemode != 0)
    return writeRing_(samples, n, false, 0);
  // Each row's start follows from the block's, so no rounding adds up from
  // row to row and no sample falls between two.
  const long long perrow = rowLength();
  const double start = tbeg;
  int result = 0;
  for (long long first = 0; first < n;) {
    const int count = int(std::min(perrow, n - first));
    const float* block = samples + first;
    const double blockdur = count / sps;
    tbeg = start + double(first) / sps;
    duration = double(n - first) / sps;
    tkvr_last last;
    if (GetLastTime(last) < 0)
      return -101;
    bool removed = false;
    // The limit counts the bytes the block adds: its samples, and the
    // header of a file of its own unless it continues the newest one.
    const int del = DeletePH(4LL * count + (continues(last, count) ? 0 : 512), removed);
    if (del < 0)
      return del;
    if (del == 1)
      result = 1;
    if (removed && GetLastTime(last) < 0)
      return -101;
    const int rc = storeBlock(block, count, blockdur, last);
    if (rc < 0)
      return rc;
    first += count;
  }
  tbeg = start + n / sps;
  duration = 0;
  return result;
}

// Seconds by which a stored TBEGIN or TQTY may stand off the value it was
// given: four decimals, and the precision of a double at epoch times.
static const double kStoredTime = 1e-4;

bool CKVRdb::readsBack(double e0, long long from, long long to) const
{
  const double S = storedRate();
  if (S == sps)
    return std::fabs(e0) < 0.5 / sps;
  if (!(S > 0))
    return false;
  // Read back at TBEGIN + k / SPS, sample k of the row drifts by
  // k * (1 / SPS - 1 / rate) from its time; the drift grows with k, so the
  // first and the last sample bound it. It stays under half an interval,
  // and under what would make the removal of the next sample's stretch,
  // decided on the row's grid, take it too.
  const double drift = 1 / S - 1 / sps;
  const double tolerance = std::min(0.5 / sps, 1 / sps - 0.5 / S) - kStoredTime;
  return std::fabs(e0 + double(from) * drift) < tolerance && std::fabs(e0 + double(to - 1) * drift) < tolerance;
}

long long CKVRdb::rowCount(double tqty, double rate) const
{
  return GetSampleCounts(tqty, rate);
}

double CKVRdb::rowQty(long long count, double rate)
{
  if (count <= 0 || !(rate > 0))
    return 0;
  // A reader counts SPS * TQTY cut to a whole number, some after cutting
  // both to four decimals first: the row's TQTY is the least that gives
  // its count either way, whether SPS is above the rate or below it.
  const auto counted = [&](double q) {
    return static_cast<long long>(std::floor(rate * q)) == count &&
           static_cast<long long>(std::floor(round(rate, 4) * round(q, 4))) == count;
  };
  const double least = std::ceil(double(count) / rate * 1e4);
  for (double d = least - 1; d <= least + 2; ++d)
    if (counted(decimals(d / 1e4, 4)))
      return decimals(d / 1e4, 4);
  return decimals(least / 1e4, 4);
}

long long CKVRdb::rowSamples(long long most) const
{
  // readsBack holds for a new row up to some length and not beyond it.
  if (readsBack(0, 0, most))
    return most;
  long long good = 1, bad = most;
  while (bad - good > 1) {
    const long long mid = good + (bad - good) / 2;
    (readsBack(0, 0, mid) ? good : bad) = mid;
  }
  return good;
}

long long CKVRdb::rowLength() const
{
  // At most an hour a row, and no more samples than its stored rate keeps
  // each within half an interval of its time.
  return rowSamples(std::max(1LL, static_cast<long long>(sps * blocklen)));
}

double CKVRdb::storedRate() const
{
  return decimals(sps, 3);
}

double CKVRdb::grownQty(const tkvr_last& last, long long count) const
{
  return rowQty(rowCount(last.tqty, last.sps) + count, last.sps);
}

bool CKVRdb::continues(const tkvr_last& last, long long count) const
{
  return !last.cpath.isEmpty() && !useseed2kvrhack && continuesRow(last, count);
}

bool CKVRdb::continuesRow(const tkvr_last& last, long long count) const
{
  // The block is appended right after the row's samples and read back by
  // the row's rate, so only a block of that rate whose first sample is the
  // row's next one continues it: closer than half an interval, the same
  // sample time. One a sample late or off the grid would have every sample
  // stored at a wrong time; where the stored rate is not the true one, the
  // row must stay short enough to keep its last sample in place too.
  if (std::fabs(last.sps - storedRate()) > 0.0001)
    return false;
  // The row's span at the rate it was sent with: a full hour takes no more.
  const long long held = rowCount(last.tqty, last.sps);
  if (double(held) / sps >= blocklen)
    return false;
  return readsBack(last.tbegin + double(held) / sps - tbeg, held, held + count);
}

int CKVRdb::storeBlock(const float* block, int count, double blockdur, tkvr_last last)
{
  tkvr_blockfile how;
  // Whether a file of the block's name, if there is one, may be written
  // over inside the transaction: asked of the rows as they stand before it.
  const QByteArray ownname = filename(true);
  struct stat st;
  if (::stat(ownname.constData(), &st) == 0) {
    const int may = mayWriteOver(TruncFilename(ownname));
    if (may < 0)
      return may;
    how.overwrite = may == 1;
  }
  if (!qtdb.qtdb_startTrans(conn))
    return -101;
  // The stream keeps one copy of each sample time: what it holds of the
  // block's span goes, and a re-fetch replaces it, leaving the rest.
  QVector<QByteArray> freed;
  bool changed = false;
  int rc = removeStretch(tbeg, tbeg + blockdur, freed, changed);
  if (rc < 0)
    return rc;
  step(1);
  if (changed && GetLastTime(last) < 0)
    return rollback(-101);
  bool cont = continues(last, count);
  if (cont) {
    // A file that a delete split holds another row's samples after this
    // row's: the block goes into a file of its own instead.
    const long long named = rowsNaming(last.cpath);
    if (named < 0)
      return rollback(-101);
    cont = named == 1;
  }
  QByteArray cpath;
  if (!cont) {
    rc = Write2file(block, count, false, QByteArray(), 0, how);
    if (rc < 0)
      return rollback(rc);
    step(2);
    cpath = TruncFilename(path);
    rc = Insert(512, rowQty(count, storedRate()));
  } else {
    const long long held = rowCount(last.tqty, last.sps);
    rc = Write2file(block, count, true, last.cpath, held, how);
    if (rc < 0)
      return rollback(rc);
    step(2);
    cpath = last.cpath;
    rc = Update(last.cpath, last.tbegin, last.tqty, 512, grownQty(last, count));
    if (rc == 0)
      rc = MakePHHeader();
  }
  if (rc == 0 && !qtdb.qtdb_commitTrans(conn)) {
    char* e = GetErrorText(0, conn);
    errortext = e ? QByteArray(e) : QByteArray("the database did not commit the block");
    std::free(e);
    const QByteArray secret = password.toUtf8();
    if (!secret.isEmpty())
      errortext.replace(secret, "****");
    rc = -101;
  }
  if (rc < 0) {
    rollback(rc);
    // The rows are as they were: so is every byte the block wrote.
    undoFile(how.undo);
    return rc;
  }
  step(3);
  written.insert(cpath);
  path = cpath;
  if (how.trim)
    trimToRows(cpath);
  // Files whose last row went with the removal, unless the block's own row
  // names them again.
  for (const QByteArray& f : freed)
    if (rowsNaming(f) == 0)
      ::unlink(fullName(f).constData());
  return 0;
}

int CKVRdb::GetDeleteInfo(DEL_FILES& out)
{
  if (delfiles.isEmpty())
    return -1;
  out = delfiles.takeLast();
  return delfiles.size();
}
