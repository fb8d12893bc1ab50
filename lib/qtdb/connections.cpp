// Library start and stop, numbered connections, their settings, errors and
// code pages, and the text conversion every function follows.
#include "qtdb/private.h"

#include "support/files.h"
#include "support/formatsettings.h"
#include "support/numtext.h"
#include "support/qnsettings.h"
#include "support/strbuild.h"

#include <QSqlError>
#include <QStringList>
#include <QTextCodec>

#include <cstring>
#include <cwchar>

// Keeps a list of connection records and works on them by handle. findcon turns a handle into a
// list position; the settings and code page are stored in the record there, and qtdb_connect
// builds the Qt connection from them. Disconnecting deletes the connection's queries from the
// shared list before the database is closed. Incoming text passes through decstr, and outgoing
// text through encstr or encstrW into buffers from the caller's memory manager, so qtdb_startLib
// comes first. The lists and globals are used here without a lock, so calls must not overlap.
QVector<tcninfo> cons;
int conind = 0;
tqtdb_settings_ set0;
// Holds an error that has no connection record to go into, as when findcon fails.
QString gerr;

static const QString kPrefix = QStringLiteral("qtdb library, ");

QTextCodec* cp1251()
{
  static QTextCodec* const codec = QTextCodec::codecForName("windows-1251");
  return codec;
}

QString decimalText(long long n)
{
  return sysfmt.locale->toString(n);
}

int findcon(int handle, const QString& function)
{
  // A negative handle is the complement of a position and skips the search: -3 is ~2, the third
  // record. Removing a record shifts later ones down, so such a handle goes stale after
  // qtdb_deleteC.
  if (handle < 0) {
    const int pos = ~handle;
    return pos < cons.size() ? pos : -1;
  }
  for (int i = cons.size() - 1; i >= 0; --i)
    if (cons.at(i).cindex == handle)
      return i;
  gerr = kPrefix + function + QStringLiteral(": A connection with an index ") + decimalText(handle) +
         QStringLiteral(" was not found");
  return -1;
}

QTextCodec* getinfc_i(int position)
{
  return position < 0 ? cp1251() : cons.at(position).codec;
}

// Null with ok true is a valid result and stands for wide text in decstr and encstr. An unknown
// name gives the cp1251 codec with ok false.
QTextCodec* getcodec_(const char* name, bool* ok)
{
  if (!name) {
    if (ok)
      *ok = true;
    return nullptr;
  }
  QTextCodec* c = QTextCodec::codecForName(name);
  if (ok)
    *ok = c != nullptr;
  return c ? c : cp1251();
}

// len counts bytes with a codec and wchar_t units without one. 0 means up to the terminator, so it
// cannot ask for an empty piece of a longer text.
QString decstr(const void* data, unsigned len, QTextCodec* codec)
{
  if (!data)
    return QString();
  if (!codec) {
    const wchar_t* w = static_cast<const wchar_t*>(data);
    const size_t n = len ? len : std::wcslen(w);
    return QString::fromWCharArray(w, int(n));
  }
  const char* s = static_cast<const char*>(data);
  const size_t n = len ? len : std::strlen(s);
  return codec->toUnicode(s, int(n));
}

char* encstr(const QString& text, QTextCodec* codec, int* bufno)
{
  if (!codec)
    return reinterpret_cast<char*>(encstrW(text, bufno));
  const QByteArray b = codec->fromUnicode(text);
  char* p = gmem ? gmem(b.size() + 4, bufno) : nullptr;
  if (!p) {
    if (bufno)
      *bufno = -1;
    return nullptr;
  }
  std::memcpy(p, b.constData(), size_t(b.size()));
  // Four zero bytes end the text even in an encoding with 2-byte or 4-byte units.
  std::memset(p + b.size(), 0, 4);
  return p;
}

wchar_t* encstrW(const QString& text, int* bufno)
{
  const std::wstring w = text.toStdWString();
  // Three characters with a 4-byte wchar_t take (3 + 1) * 4 = 16 bytes.
  const int bytes = int((w.size() + 1) * sizeof(wchar_t));
  char* p = gmem ? gmem(bytes, bufno) : nullptr;
  if (!p) {
    if (bufno)
      *bufno = -1;
    return nullptr;
  }
  std::memcpy(p, w.c_str(), size_t(bytes)); // c_str() carries the zero
  return reinterpret_cast<wchar_t*>(p);
}

bool qtdb_startLib(tqtdb_memman manager)
{
  if (!manager)
    return false;
  // encstr and encstrW return null until gmem is set.
  gmem = manager;
  set0 = tqtdb_settings_();
  set0.dbtype = 0;
  set0.port = 0;
  return true;
}

// The Qt connection name is withdrawn once no record holds it, so a later
// registration under the same name does not replace a live one.
static void dropdb(int position)
{
  tcninfo& c = cons[position];
  if (!c.db)
    return;
  // The name is read before the delete, and the QSqlDatabase goes before removeDatabase, since Qt
  // expects no copy of a connection to remain when it is removed.
  const QString name = c.db->connectionName();
  delete c.db;
  c.db = nullptr;
  if (name.isEmpty())
    return;
  for (const tcninfo& other : cons)
    if (other.db && other.db->connectionName() == name)
      return;
  QSqlDatabase::removeDatabase(name);
}

static void delallcon()
{
  for (int i = cons.size() - 1; i >= 0; --i) {
    qtdb_disconnect_i(i);
    dropdb(i);
  }
  cons.clear();
  // Numbering restarts, so a number kept from before may later name a new connection.
  conind = 0;
  qrind = 0;
}

bool qtdb_stopLib()
{
  delallcon();
  return true;
}

int qtdb_getCIndex()
{
  tcninfo c;
  // An unconnected database object rather than a null pointer, so that functions such as
  // qtdb_startTrans can call through db before any connect.
  c.db = new QSqlDatabase();
  c.cindex = conind++;
  c.dbtype = set0.dbtype;
  c.host = set0.host;
  c.port = set0.port;
  c.src = set0.src;
  c.user = set0.user;
  c.password = set0.password;
  c.codec = cp1251();
  cons.append(c);
  return c.cindex;
}

// Turns a number into the position form that findcon need not search for, so position 0 comes back
// as -1. A negative handle already has that form.
int qtdb_regetCIndex(int cindex)
{
  if (cindex < 0)
    return cindex;
  const int p = findcon(cindex, QStringLiteral("qtdb_regetCIndex"));
  return p < 0 ? 0 : ~p;
}

// A null codec makes decstr read the pointers in info as wide text, which is how qtdb_setupW uses
// the same structure. New settings take effect at the next qtdb_connect.
static void setupfrom(int p, const tqtdb_setupinfo_* info, QTextCodec* codec)
{
  if (!info)
    return;
  tcninfo& c = cons[p];
  c.dbtype = info->dbtype;
  c.host = info->host ? decstr(info->host, 0, codec) : QStringLiteral("localhost");
  c.port = info->port;
  c.src = decstr(info->database, 0, codec);
  c.user = decstr(info->user, 0, codec);
  c.password = decstr(info->password, 0, codec);
  // A null text reads as an empty one, not as a null QString.
  if (c.src.isNull())
    c.src = QLatin1String("");
  if (c.user.isNull())
    c.user = QLatin1String("");
  if (c.password.isNull())
    c.password = QLatin1String("");
}

void qtdb_setup(int cindex, const tqtdb_setupinfo_* info)
{
  const int p = findcon(cindex, QStringLiteral("qtdb_setup"));
  if (p >= 0)
    setupfrom(p, info, cons.at(p).codec);
}

void qtdb_setupW(int cindex, const tqtdb_setupinfo_* info)
{
  const int p = findcon(cindex, QStringLiteral("qtdb_setupW"));
  if (p >= 0)
    setupfrom(p, info, nullptr);
}

static int intvalue(QNSettings& ini, const char* key)
{
  int v = 0;
  if (!trystrtoint(ini.value(QLatin1String(key), QStringLiteral("0")).toString().trimmed(), v))
    v = 0;
  return v;
}

static bool qtdb_setupIni_i(int p, const QString& file)
{
  QNSettings ini(file, true);
  tcninfo& c = cons[p];
  if (!ini.noError()) {
    c.error = QStringLiteral("qtdb library, qtdb_setupIni_i: ") + ini.getError();
    return false;
  }
  ini.beginGroup(QStringLiteral("database"));
  c.dbtype = char(intvalue(ini, "dbtype"));
  c.host = ini.value(QStringLiteral("host"), QStringLiteral("localhost")).toString();
  c.port = intvalue(ini, "port");
  c.src = ini.value(QStringLiteral("src"), QString()).toString();
  // odbc is a second key for the same setting, read when src is empty.
  if (c.src.isEmpty())
    c.src = ini.value(QStringLiteral("odbc"), QString()).toString();
  c.user = ini.value(QStringLiteral("user"), QString()).toString();
  c.password = ini.value(QStringLiteral("password"), QString()).toString();
  ini.endGroup();
  return true;
}

bool qtdb_setupIni(int cindex, const char* file)
{
  const int p = findcon(cindex, QStringLiteral("qtdb_setupIni"));
  if (p < 0)
    return false;
  return qtdb_setupIni_i(p, decstr(file, 0, cons.at(p).codec));
}

bool qtdb_setupIniW(int cindex, const wchar_t* file)
{
  const int p = findcon(cindex, QStringLiteral("qtdb_setupIniW"));
  if (p < 0)
    return false;
  return qtdb_setupIni_i(p, decstr(file, 0, nullptr));
}

bool qtdb_setCCodecInfo(int cindex, const char* codecName)
{
  const int p = findcon(cindex, QStringLiteral("qtdb_setCCodecInfo"));
  if (p < 0)
    return false;
  bool ok = false;
  // The codec changes even when the name is unknown: it becomes cp1251 and the result is false.
  cons[p].codec = getcodec_(codecName, &ok);
  return ok;
}

static const char* drivername(int dbtype)
{
  switch (dbtype) {
  case 1: return "QSQLITE";
  case 2: return "QMYSQL";
  case 3: return "QPSQL";
  case 4: return "QOCI";
  case 5: return "QTDS";
  case 6: return "QSQLITE2";
  case 7: return "QIBASE";
  case 8: return "QDB2";
  default: return "QODBC"; // 0, 9 (Access through ODBC) and unknown codes
  }
}

static bool opendb(int p)
{
  tcninfo& c = cons[p];
  if (c.src.isEmpty()) {
    c.error = QStringLiteral("qtdb library, opendb: Data source is not specified");
    return false;
  }
  qtdb_disconnect_i(p);
  c.db->setHostName(c.host);
  if (c.dbtype == 9) {
    c.db->setDatabaseName((am_I_64bit() ? QStringLiteral("DRIVER={Microsoft Access Driver (*.mdb, *.accdb)};FIL={MS Access};DBQ=")
                                        : QStringLiteral("DRIVER={Microsoft Access Driver (*.mdb)};FIL={MS Access};DBQ=")) +
                          c.src);
  } else {
    c.db->setDatabaseName(c.src);
  }
  c.db->setPort(c.port);
  // The Access driver exists only on another platform: fail as a missing
  // driver does instead of asking the ODBC manager for it.
  const bool opened = c.dbtype != 9 && c.db->open(c.user, c.password);
  if (opened) {
    c.error.clear();
    return true;
  }
  QString e = QStringLiteral("qtdb library, opendb: Couldn't connect to ");
  // Host and port are named for the server databases; ODBC, SQLite and Access leave them out.
  if (c.dbtype != 0 && c.dbtype != 1 && c.dbtype != 6 && c.dbtype != 9)
    e += c.host + QLatin1Char(':') + decimalText(c.port) + QStringLiteral(", ");
  e += QStringLiteral("database \"") + c.src + QStringLiteral("\" (connection \"") + c.db->connectionName() +
       QStringLiteral("\"). Error message: ") +
       (c.dbtype == 9 ? QStringLiteral("Driver not loaded") : c.db->lastError().databaseText());
  c.error = e;
  return false;
}

bool qtdb_connect(int cindex)
{
  const int p = findcon(cindex, QStringLiteral("qtdb_connect"));
  if (p < 0)
    return false;
  // Without a source opendb just sets the error and returns, so a connection that is already open
  // stays as it was.
  if (cons.at(p).src.isEmpty())
    return opendb(p);
  // The old registration goes with its queries before the new one is made.
  qtdb_disconnect_i(p);
  dropdb(p);
  const QString name = QStringLiteral("qtdblibcon_") + decimalText(cindex);
  bool held = false;
  for (const tcninfo& other : cons)
    if (other.db && other.db->connectionName() == name)
      held = true;
  // Clears a registration left under this name when no record uses it any more.
  if (!held && QSqlDatabase::contains(name))
    QSqlDatabase::removeDatabase(name);
  cons[p].db = new QSqlDatabase(QSqlDatabase::addDatabase(QLatin1String(drivername(cons.at(p).dbtype)), name));
  return opendb(p);
}

bool qtdb_disconnect_i(int position)
{
  const int number = cons.at(position).cindex;
  // Runs backwards because removing an entry shifts those after it. Queries refer to their
  // connection by number, which stays right when positions move.
  for (int i = qrs.size() - 1; i >= 0; --i) {
    if (qrs.at(i).cindex != number)
      continue;
    qrs[i].query->finish();
    delete qrs[i].query;
    qrs.remove(i);
  }
  QSqlDatabase* db = cons[position].db;
  if (db && db->isOpen())
    db->close();
  // The record and its settings stay, so qtdb_connect can follow.
  return true;
}

bool qtdb_disconnect(int cindex)
{
  const int p = findcon(cindex, QStringLiteral("qtdb_disconnect"));
  return p >= 0 && qtdb_disconnect_i(p);
}

static bool delcon(int p)
{
  qtdb_disconnect_i(p);
  dropdb(p);
  cons.remove(p);
  return true;
}

bool qtdb_deleteC(int cindex)
{
  const int p = findcon(cindex, QStringLiteral("qtdb_deleteC"));
  return p >= 0 && delcon(p);
}

bool qtdb_startTrans(int cindex)
{
  const int p = findcon(cindex, QStringLiteral("qtdb_startTrans"));
  return p >= 0 && cons[p].db->transaction();
}

bool qtdb_commitTrans(int cindex)
{
  const int p = findcon(cindex, QStringLiteral("qtdb_commitTrans"));
  return p >= 0 && cons[p].db->commit();
}

bool qtdb_rollbackTrans(int cindex)
{
  const int p = findcon(cindex, QStringLiteral("qtdb_rollbackTrans"));
  return p >= 0 && cons[p].db->rollback();
}

const char* qtdb_getCError(int cindex, int* bufno)
{
  // findcon would replace gerr with its own message. Keeping the old text lets qtdb_getCError(7),
  // after a failed qtdb_connect(7) on an unknown number, report the qtdb_connect error, and do so
  // again on a second call.
  const QString kept = gerr;
  const int p = findcon(cindex, QStringLiteral("qtdb_getCError"));
  gerr = kept;
  if (p < 0)
    return encstr(kept, cp1251(), bufno);
  return encstr(cons.at(p).error, cons.at(p).codec, bufno);
}

const wchar_t* qtdb_getCErrorW(int cindex, int* bufno)
{
  const QString kept = gerr;
  const int p = findcon(cindex, QStringLiteral("qtdb_getCErrorW"));
  gerr = kept;
  return encstrW(p < 0 ? kept : cons.at(p).error, bufno);
}

const char* qtdb_getDBDrivers(int* bufno)
{
  QStringList names = QSqlDatabase::drivers();
  return encstr(makelist(&names, QStringLiteral(" "), false), cp1251(), bufno);
}

char* qtdb_txtconv(const char* data, int len, const char* fromCodec, const char* toCodec, int* bufno)
{
  bool okFrom = false, okTo = false;
  QTextCodec* from = getcodec_(fromCodec, &okFrom);
  QTextCodec* to = getcodec_(toCodec, &okTo);
  // An unknown code page is refused here, as the cp1251 fallback of getcodec_ would convert the
  // text wrongly without notice. A null name passes and means wchar_t, and len then counts those
  // units; a len of 0 reads up to the terminator.
  if (!okFrom || !okTo || !data || len < 0) {
    if (bufno)
      *bufno = -1;
    return nullptr;
  }
  return encstr(decstr(data, unsigned(len), from), to, bufno);
}
