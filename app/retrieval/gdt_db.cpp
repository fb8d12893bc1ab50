// The database start and end of a retrieval with database output: the SQL
// library, the connection settings, the job's own connected store.
#include "gdt.h"

#include "settings/krsets.h"
#include "settings/timetext.h"

#include "kvrdb/kvrdb.h"
#include "qtdb/qtdb.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QTextCodec>

#include <cstdlib>

namespace {

// A text the store handed back, in the windows-1251 code page.
QString fromStore(const char* text)
{
  if (text == nullptr)
    return QString();
  if (krsets.codec1251 != nullptr)
    return krsets.codec1251->toUnicode(text);
  return QString::fromLatin1(text);
}

// Which database the settings name, for the user: its type, where it is
// and the source; never the user's password.
QString describeDatabase(const tqtdb_settings_& s)
{
  static const char* const types[] = {"ODBC",   "SQLite", "MySQL",     "PostgreSQL", "Oracle",
                                      "Sybase", "SQLite 2", "InterBase", "IBM DB2",  "MS Access"};
  const int t = static_cast<unsigned char>(s.dbtype);
  const QString type = t < 10 ? QString::fromLatin1(types[t]) : QStringLiteral("type %1").arg(t);
  const QString source = QLatin1Char('"') + s.src + QLatin1Char('"');
  switch (t) {
  case 0:
    return type + QStringLiteral(" data source ") + source;
  case 1:
  case 6:
  case 9:
    return type + QStringLiteral(" file ") + source;
  default:
    return type + QStringLiteral(" at ") + (s.host.isEmpty() ? QStringLiteral("localhost") : s.host) +
           (s.port > 0 ? QLatin1Char(':') + QString::number(s.port) : QString()) + QStringLiteral(", database ") +
           source;
  }
}

// The driver's own reason out of the store's connection error, without the
// library's function and connection names, which mean nothing to a user.
QString driverReason(QString text)
{
  text = text.trimmed();
  int at = text.indexOf(QLatin1String("Error message: "));
  if (at >= 0) {
    text = text.mid(at + 15);
  } else if ((at = text.indexOf(QLatin1String(", err="))) >= 0) {
    text = text.mid(at + 6);
  }
  text.remove(QRegularExpression(QStringLiteral("\\s*\\(connection \"[^\"]*\"\\)")));
  text.remove(QRegularExpression(QStringLiteral("qtdb library, \\w+: ")));
  return text.simplified();
}

} // namespace

// Runs on the retrieval thread, before any writer or file exists. False when
// the job already ended with its error line.
bool GDT_thread::dbStart()
{
  QString err;
  if (!load_qtdb(err)) {
    ThreadErrorExit(txt.kvrdb_conn_error + QStringLiteral(": ") + err);
    return false;
  }

  tqtdb_settings_ settings;
  QByteArray folder;
  bool useTend = false;
  if (krsets.useglobalini) {
    // The settings files of the KVR system; the folder's buffer is the one
    // those files are read into.
    char dataDir[1024] = {};
    CMySettings files(QCoreApplication::applicationName().toLatin1().constData());
    files.load_main_params(&settings, dataDir, useTend);
    folder = dataDir;
  } else {
    settings.dbtype = char(krsets.dbtype);
    settings.host = krsets.dbhost;
    settings.port = krsets.dbport;
    settings.src = krsets.dbodbc;
    settings.user = krsets.dbuser;
    settings.password = krsets.dbpassword;
    QString dir = krsets.datadir;
    // "~" is the home folder, never a folder of that name.
    if (dir == QLatin1String("~") || dir.startsWith(QLatin1String("~/")))
      dir = QDir::homePath() + dir.mid(1);
    // The store names its files from the folder as UTF-8.
    folder = dir.toUtf8();
  }

  kvrdb = new CKVRdb;
  kvrdb->SetParam(settings);
  kvrdb->SetParam("data", folder.constData());
  kvrdb->SetParam("use_tend", useTend ? "1" : "0");

  // Without a data folder the store would put its files under the root.
  if (folder.trimmed().isEmpty()) {
    ThreadErrorExit(txt.kvrdb_conn_error + QStringLiteral(": ") +
                    lng("the data folder is not set", "не задана папка данных"));
    return false;
  }

  // A data folder that is not there yet (the default one on a new machine)
  // is made now, so that a folder that cannot be made ends the job before
  // any server is asked rather than after the whole window was fetched.
  if (kvrdb->MakeDataFolder() < 0) {
    ThreadErrorExit(lng("The KVR data folder cannot be created", "Не удаётся создать папку данных KVR") +
                    QStringLiteral(": ") + QString::fromUtf8(kvrdb->GetLastErrorText()));
    return false;
  }

  char* text = nullptr;
  if (!kvrdb->dbConnect(&text)) {
    const QString why = driverReason(fromStore(text));
    std::free(text);
    // A connection that opened but could not prepare its statements is
    // closed here, on the thread that opened it.
    dbClose();
    ThreadErrorExit(txt.kvrdb_conn_error + QStringLiteral(": ") + describeDatabase(settings) +
                    (why.isEmpty() ? QString() : QStringLiteral(": ") + why));
    return false;
  }
  return true;
}

// End of run: the connection is closed on the thread that opened it. The
// store itself stays until the thread object goes.
void GDT_thread::dbClose()
{
  if (kvrdb != nullptr && kvrdb->conn >= 0)
    kvrdb->dbDisconnect();
}

// First of the destructor's steps. Deleting the store stops the library's
// use by it; unload_qtdb then ends every connection of the process, which
// is right because only one retrieval runs at a time.
void GDT_thread::dbEnd()
{
  if (kvrdb == nullptr)
    return;
  delete kvrdb;
  kvrdb = nullptr;
  unload_qtdb();
}

// Runs on the retrieval thread, while the store is still there; the store
// hands each stream out once.
void GDT_thread::reportRemovals()
{
  if (kvrdb == nullptr)
    return;
  const auto at = [](double t) { return TimeToQtime(t).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); };
  const auto streamName = [](const QByteArray& sta, const QByteArray& chan, const QByteArray& lcode) {
    QString stream = QString::fromUtf8(sta) + QLatin1Char(' ') + QString::fromUtf8(chan);
    if (!lcode.isEmpty() && lcode != "??")
      stream += QLatin1Char(' ') + QString::fromUtf8(lcode);
    return stream;
  };
  const QString floorMiB = QString::number(kvr_floor / 1048576);
  for (const tkvr_removed& r : kvrdb->TakeRemovals())
    TypeNotice(lng("Older files removed from the KVR database (size limit or %5 MiB free-space floor): "
                   "%1, files: %2, %3 - %4",
                   "Из БД KVR удалены старые файлы (предел размера или %5 МиБ свободного места): "
                   "%1, файлов: %2, %3 - %4")
                   .arg(streamName(r.sta, r.chan, r.lcode), QString::number(r.files), at(r.tbeg), at(r.tend),
                        floorMiB));
  for (const tkvr_overlimit& o : kvrdb->TakeOverLimits())
    TypeNotice(lng("Size limit of the KVR database exceeded, no older file could be removed: "
                   "%1, %2 bytes allowed, %3 bytes needed",
                   "Превышен предел размера БД KVR, старых файлов для удаления нет: "
                   "%1, допустимо %2 байт, нужно %3 байт")
                   .arg(streamName(o.sta, o.chan, o.lcode), QString::number(o.limit), QString::number(o.size)));
}
