/*
 * Works out which two INI files hold the settings, reads them into the fields of one object and
 * hands the values out as text buffers, by key or as a settings struct. The constructors only find
 * the paths; load_main_params and load_log_params do the reading, so until they run the getters
 * give starting values. Setters change the fields alone, and the save methods write them to the
 * local INI, never to the global one. Text for callers' buffers goes through copyout, and folders
 * are kept with forward slashes.
 */
#include "kvrdb/mysettings.h"

#include "support/qnsettings.h"

#include <QDir>
#include <QFile>
#include <QTextCodec>

#include <cstdlib>
#include <cstring>

static const char* const kLocal = "local ini";
static const char* const kGlobal = "KVR.ini";

static QByteArray slashes(QByteArray s)
{
  s.replace('\\', '/');
  return s;
}

// Writes at most 1023 bytes and a closing zero, so a buffer of 1024 bytes holds any result. A null
// buffer is skipped, which lets a caller of the methods with several buffers leave out those it
// does not want.
static void copyout(char* out, const QByteArray& v)
{
  if (!out)
    return;
  const int n = qMin(v.size(), 1023);
  std::memcpy(out, v.constData(), size_t(n));
  out[n] = '\0';
}

// Adds the separator only when it is missing: C:/kvr and C:/kvr/ both give C:/kvr/kvr.ini. A
// closing backslash counts too, because findfiles passes the environment's text before slashes has
// changed it.
static QByteArray joinini(const QByteArray& dir)
{
  if (dir.endsWith('/') || dir.endsWith('\\'))
    return dir + "kvr.ini";
  return dir + "/kvr.ini";
}

void CMySettings::findfiles(const char* name)
{
  ini_file = slashes(QByteArray(name ? name : "") + ".ini").left(1023);
  // A bare name is tied to the working folder: app becomes ./app.ini. The two-argument constructor
  // relies on this folder part when it swaps the file name.
  if (!ini_file.contains('/'))
    ini_file.prepend("./");
  // An empty variable is skipped like an unset one.
  const QByteArray kvr = qgetenv("KVR");
  const QByteArray windir = qgetenv("WINDIR");
  kvr_ini_file.clear();
  if (!kvr.isEmpty()) {
    // Opening the file is the test: KVR counts only if its kvr.ini can be read, otherwise the
    // choice falls to WINDIR and then to the working folder. Those two paths are taken without a
    // test.
    QFile f(QString::fromLocal8Bit(slashes(joinini(kvr))));
    if (f.open(QIODevice::ReadOnly))
      kvr_ini_file = joinini(kvr);
  }
  if (kvr_ini_file.isEmpty())
    kvr_ini_file = windir.isEmpty() ? QByteArray("./kvr.ini") : joinini(windir);
  kvr_ini_file = slashes(kvr_ini_file);
}

CMySettings::CMySettings(const char* name)
    : src(QLatin1String(kvr_default_credential)), user(QLatin1String(kvr_default_credential)),
      pwd(QLatin1String(kvr_default_credential))
{
  findfiles(name);
}

// The other constructor must run first, since the folder is cut from the path it made: name
// C:/kvr/app with ini site.ini gives C:/kvr/site.ini. The global path stays as found.
CMySettings::CMySettings(const char* name, const char* ini) : CMySettings(name)
{
  const int cut = qMax(ini_file.lastIndexOf('/'), ini_file.lastIndexOf('\\'));
  ini_file = ini_file.left(cut + 1) + QByteArray(ini ? ini : "");
}

CMySettings::~CMySettings() = default;

static QString text(QNSettings& s, const char* key, const QString& def = QString())
{
  return s.value(QLatin1String(key), def).toString();
}

// Spaces around the number are dropped, while text such as 12.5 gives def. For a local key def is
// the mark for "not given", so unreadable local text passes the question on to the global file.
static long long number(QNSettings& s, const char* key, long long def)
{
  bool ok = false;
  const long long v = text(s, key, QString::number(def)).trimmed().toLongLong(&ok);
  // A value that is no number counts as not given: read as 0 it would be a
  // size limit of 0, which removes every file of a stream.
  return ok ? v : def;
}

void CMySettings::load_main_params()
{
  // Every main field is reset, so nothing from an earlier load or setter survives. Type, host and
  // port are not read from either file below and keep these values after a load.
  dbtype = 0;
  host = QStringLiteral("localhost");
  port = -1;
  src.clear();
  user.clear();
  pwd.clear();
  data_dir.clear();
  src_origin.clear();
  user_origin.clear();
  pwd_origin.clear();
  data_dir_origin.clear();
  tend_origin.clear();
  size_origin.clear();
  tend_usage = false;
  max_size_byte = -100;

  QNSettings local(QString::fromLocal8Bit(ini_file), true);
  QNSettings global(QString::fromLocal8Bit(kvr_ini_file), true);
  const QString cred = QLatin1String(kvr_default_credential);
  local.beginGroup(QStringLiteral("DATABASE"));
  global.beginGroup(QStringLiteral("DATABASE"));
  const struct {
    const char* key;
    QString* field;
    QByteArray* origin;
  } texts[] = {{"ODBC", &src, &src_origin}, {"USER", &user, &user_origin}, {"PASSWORD", &pwd, &pwd_origin}};
  // Each key is decided by itself, so a local USER can go with a global PASSWORD. The global label
  // also covers the case where the built-in credential fills in for a key the global file lacks.
  for (const auto& t : texts) {
    const QString v = text(local, t.key);
    if (!v.isEmpty()) {
      *t.field = v;
      *t.origin = kLocal;
    } else {
      *t.field = text(global, t.key, cred);
      *t.origin = kGlobal;
    }
  }
  // Here -1 means not given, so a local 0 is a real answer and switches the option off even when
  // the global file has 1.
  long long useTend = number(local, "USE_TEND", -1);
  if (useTend < 0) {
    useTend = number(global, "USE_TEND", 0);
    tend_origin = kGlobal;
  } else {
    tend_origin = kLocal;
  }
  tend_usage = useTend > 0;

  local.beginGroup(QStringLiteral("DATA"));
  global.beginGroup(QStringLiteral("DATA"));
  QString dir = text(local, "DIR");
  if (!dir.isEmpty()) {
    data_dir_origin = kLocal;
  } else {
    dir = text(global, "DIR", QStringLiteral("~/DATA"));
    data_dir_origin = kGlobal;
  }
  // Must come before the test for "~", so that ~\DATA is recognised as well and becomes the home
  // folder plus /DATA.
  dir.replace(QLatin1Char('\\'), QLatin1Char('/'));
  // "~" is the home folder, never a folder of that name.
  if (dir == QLatin1String("~") || dir.startsWith(QLatin1String("~/")))
    dir = QDir::homePath() + dir.mid(1);
  data_dir = dir.toUtf8();

  local.beginGroup(QStringLiteral("SYSTEM"));
  global.beginGroup(QStringLiteral("SYSTEM"));
  // A local value of -100 or less counts as not given; -1 or 0 is kept as a local choice. With
  // neither file giving a size, the limit is 100 MB.
  long long mb = number(local, "SIZEMB", -100);
  if (mb > -100) {
    size_origin = kLocal;
  } else {
    mb = number(global, "SIZEMB", 100);
    size_origin = kGlobal;
  }
  // Only positive sizes are scaled: 50 becomes 52428800 bytes, while -1 stays -1.
  max_size_byte = mb > 0 ? mb * 1048576 : mb;
}

void CMySettings::load_main_params(tqtdb_settings_* settings, char* dataDir, bool& useTend)
{
  load_main_params();
  get_main_params(settings, dataDir, useTend);
}

void CMySettings::load_main_params(tqtdb_settings_* settings, char* dataDir, bool& useTend, long long& maxSizeByte)
{
  load_main_params();
  get_main_params(settings, dataDir, useTend, maxSizeByte);
}

void CMySettings::load_log_params()
{
  // Cleared first, so both stay empty when the local INI reports an error; the defaults below
  // serve only a file without one. The global file is not asked for log settings.
  log_dir.clear();
  log_level.clear();
  QNSettings local(QString::fromLocal8Bit(ini_file), true);
  if (!local.noError())
    return;
  local.beginGroup(QStringLiteral("LOG"));
  log_dir = slashes(text(local, "DIR", QStringLiteral("D:/LOG")).toUtf8());
  log_level = text(local, "LEVEL", QStringLiteral("ERROR")).toUtf8();
}

void CMySettings::load_log_params(char* dir, char* level)
{
  load_log_params();
  get_log_params(dir, level);
}

void CMySettings::get_main_params(tqtdb_settings_* settings, char* dataDir, bool& useTend)
{
  if (settings) {
    settings->dbtype = dbtype;
    settings->host = host;
    settings->port = port;
    settings->src = src;
    settings->user = user;
    settings->password = pwd;
  }
  copyout(dataDir, data_dir);
  useTend = tend_usage;
}

void CMySettings::get_main_params(tqtdb_settings_* settings, char* dataDir, bool& useTend, long long& maxSizeByte)
{
  get_main_params(settings, dataDir, useTend);
  maxSizeByte = max_size_byte;
}

// Null settings keep the present connection fields, but a null dataDir is not skipped:
// set_data_dir turns it into an empty folder.
void CMySettings::set_main_params(const tqtdb_settings_* settings, const char* dataDir, bool useTend)
{
  if (settings) {
    dbtype = settings->dbtype;
    host = settings->host;
    port = settings->port;
    src = settings->src;
    user = settings->user;
    pwd = settings->password;
  }
  set_data_dir(dataDir);
  tend_usage = useTend;
}

void CMySettings::set_main_params(const tqtdb_settings_* settings, const char* dataDir, bool useTend,
                                  long long maxSizeByte)
{
  set_main_params(settings, dataDir, useTend);
  max_size_byte = maxSizeByte;
}

// Writes all main values, also those that came from the global file. The non-empty texts among
// them then win over the global file at the next load, even if that file changes.
void CMySettings::save_main_params()
{
  QNSettings local(QString::fromLocal8Bit(ini_file), false);
  if (!local.noError())
    return;
  local.setValue(QStringLiteral("DATABASE/ODBC"), src);
  local.setValue(QStringLiteral("DATABASE/USER"), user);
  local.setValue(QStringLiteral("DATABASE/PASSWORD"), pwd);
  local.setValue(QStringLiteral("DATABASE/USE_TEND"), tend_usage ? 1 : 0);
  local.setValue(QStringLiteral("DATA/DIR"), QString::fromUtf8(data_dir));
  // Stored in megabytes, the unit load_main_params expects: 104857600 bytes are written as 100.
  local.setValue(QStringLiteral("SYSTEM/SIZEMB"), GetMaxSizeMB());
}

void CMySettings::save_main_params(const tqtdb_settings_* settings, const char* dataDir, bool useTend)
{
  set_main_params(settings, dataDir, useTend);
  save_main_params();
}

void CMySettings::save_main_params(const tqtdb_settings_* settings, const char* dataDir, bool useTend,
                                   long long maxSizeByte)
{
  set_main_params(settings, dataDir, useTend, maxSizeByte);
  save_main_params();
}

void CMySettings::save_log_params()
{
  QNSettings local(QString::fromLocal8Bit(ini_file), false);
  if (!local.noError())
    return;
  local.setValue(QStringLiteral("LOG/DIR"), QString::fromUtf8(log_dir));
  local.setValue(QStringLiteral("LOG/LEVEL"), QString::fromUtf8(log_level));
}

void CMySettings::save_log_params(char* dir, char* level)
{
  set_log_params(dir, level);
  save_log_params();
}

// Tells where the last load_main_params found each value, and gives empty text before the first
// load. Setters do not update these labels.
void CMySettings::get_file_status(char* s, char* u, char* p, char* d)
{
  copyout(s, src_origin);
  copyout(u, user_origin);
  copyout(p, pwd_origin);
  copyout(d, data_dir_origin);
}

void CMySettings::get_file_status(char* s, char* u, char* p, char* d, char* t)
{
  get_file_status(s, u, p, d);
  copyout(t, tend_origin);
}

void CMySettings::get_file_status(char* s, char* u, char* p, char* d, char* t, char* size)
{
  get_file_status(s, u, p, d, t);
  copyout(size, size_origin);
}

// Keys match in any letter case, and some fields answer to several, such as host, serv and server.
// A key that matches none leaves value untouched.
void CMySettings::get_param(const char* key, char* value)
{
  if (!key) {
    copyout(value, "Unknown param");
    return;
  }
  const QByteArray k = QByteArray(key).toLower();
  if (k == "dbtype")
    copyout(value, QByteArray::number(int(dbtype)));
  else if (k == "host" || k == "serv" || k == "server")
    copyout(value, host.toUtf8());
  else if (k == "port")
    copyout(value, QByteArray::number(port));
  else if (k == "odbc" || k == "src")
    copyout(value, src.toUtf8());
  else if (k == "user")
    copyout(value, user.toUtf8());
  else if (k == "password")
    copyout(value, pwd.toUtf8());
  else if (k == "data_dir")
    copyout(value, data_dir);
  else if (k == "use_tend")
    copyout(value, tend_usage ? "1" : "0");
  else if (k == "maxsizebyte")
    copyout(value, QByteArray::number(max_size_byte));
  else if (k == "maxsizemb")
    copyout(value, QByteArray::number(GetMaxSizeMB()));
  else if (k == "log_dir")
    copyout(value, log_dir);
  else if (k == "log_level")
    copyout(value, log_level);
}

// A null value is ignored here, whereas set_host and the other text setters take null as empty
// text. Folders go through their setters so that backslashes are changed.
void CMySettings::set_param(const char* key, const char* value)
{
  if (!key || !value)
    return;
  const QByteArray k = QByteArray(key).toLower();
  const QByteArray v(value);
  if (k == "dbtype")
    dbtype = char(v.trimmed().toInt());
  else if (k == "host" || k == "serv" || k == "server")
    host = QString::fromUtf8(v);
  else if (k == "port")
    port = v.trimmed().toInt();
  else if (k == "odbc" || k == "src")
    src = QString::fromUtf8(v);
  else if (k == "user")
    user = QString::fromUtf8(v);
  else if (k == "password")
    pwd = QString::fromUtf8(v);
  else if (k == "data_dir")
    set_data_dir(value);
  else if (k == "use_tend")
    tend_usage = v != "0";
  else if (k == "maxsizebyte")
    max_size_byte = v.trimmed().toLongLong();
  else if (k == "maxsizemb")
    SetMaxSizeMB(v.trimmed().toInt());
  else if (k == "log_dir")
    set_log_dir(value);
  else if (k == "log_level")
    log_level = v;
}

void CMySettings::get_host(char* out) { copyout(out, host.toUtf8()); }
void CMySettings::get_src(char* out) { copyout(out, src.toUtf8()); }
void CMySettings::get_user(char* out) { copyout(out, user.toUtf8()); }
void CMySettings::get_pwd(char* out) { copyout(out, pwd.toUtf8()); }
void CMySettings::get_data_dir(char* out) { copyout(out, data_dir); }
void CMySettings::get_log_dir(char* out) { copyout(out, log_dir); }
void CMySettings::get_log_level(char* out) { copyout(out, log_level); }
void CMySettings::get_log_params(char* dir, char* level)
{
  copyout(dir, log_dir);
  copyout(level, log_level);
}
void CMySettings::get_ini_file(char* out) { copyout(out, ini_file); }
void CMySettings::get_kvr_ini_file(char* out) { copyout(out, kvr_ini_file); }
QByteArray CMySettings::get_ini_file() const { return ini_file; }
QByteArray CMySettings::get_kvr_ini_file() const { return kvr_ini_file; }
bool CMySettings::get_tend_usage() const { return tend_usage; }
long long CMySettings::GetMaxSizeByte() const { return max_size_byte; }
int CMySettings::GetMaxSizeMB() const
{
  return max_size_byte > 0 ? int(max_size_byte / 1048576) : int(max_size_byte);
}

void CMySettings::set_host(const char* v) { host = QString::fromUtf8(v ? v : ""); }
void CMySettings::set_src(const char* v) { src = QString::fromUtf8(v ? v : ""); }
void CMySettings::set_user(const char* v) { user = QString::fromUtf8(v ? v : ""); }
void CMySettings::set_pwd(const char* v) { pwd = QString::fromUtf8(v ? v : ""); }
void CMySettings::set_log_level(const char* v) { log_level = QByteArray(v ? v : ""); }
void CMySettings::set_data_dir(const char* v) { data_dir = slashes(QByteArray(v ? v : "")); }
void CMySettings::set_log_dir(const char* v) { log_dir = slashes(QByteArray(v ? v : "")); }
void CMySettings::set_log_params(const char* dir, const char* level)
{
  set_log_dir(dir);
  set_log_level(level);
}
void CMySettings::set_tend_usage(bool v) { tend_usage = v; }
void CMySettings::SetMaxSizeByte(long long v) { max_size_byte = v; }
// The cast comes before the multiplication because 4096 MB is 4294967296 bytes, too large for a
// 32-bit int. Zero and negative values are stored unscaled, as GetMaxSizeMB returns them.
void CMySettings::SetMaxSizeMB(int mb) { max_size_byte = mb > 0 ? static_cast<long long>(mb) * 1048576 : mb; }
