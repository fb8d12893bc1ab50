// The three real databases every case runs on: an SQLite file, an ODBC data
// source over the SQLite ODBC driver, and a database of its own in the
// PostgreSQL cluster that scripts/test starts (KORBLIN_PG_* variables).
#ifndef TESTS_QTDB_BACKENDS_H
#define TESTS_QTDB_BACKENDS_H

#include "qtdb/qtdb.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>
#include <cstring>
#include <cwchar>
#include <memory>
#include <string>

// A text result of the library, copied and released.
inline std::string take(const char* p, int bufno)
{
  std::string s = p ? std::string(p) : std::string("<null>");
  freememCB_qtdb(bufno);
  return s;
}

inline std::wstring takeW(const wchar_t* p, int bufno)
{
  std::wstring s = p ? std::wstring(p) : std::wstring(L"<null>");
  freememCB_qtdb(bufno);
  return s;
}

inline std::string cerror(int cindex)
{
  int b = -1;
  const char* p = qtdb_getCError(cindex, &b);
  return take(p, b);
}

inline std::string qerror(int qindex, std::string* sql = nullptr)
{
  int b = -1, sb = -1;
  char* s = nullptr;
  const char* p = qtdb_getQError(qindex, &s, &b, &sb);
  const std::string text = take(p, b);
  const std::string stext = take(s, sb);
  if (sql)
    *sql = stext;
  return text;
}

inline std::string str(int q, int field)
{
  int b = -1;
  char* p = qtdb_getStr(q, field, &b);
  return take(p, b);
}

// The library-wide error text: the connection error of a number no
// connection has.
inline std::string gerrText()
{
  return cerror(1 << 30);
}

enum class Kind { sqlite, odbc, psql };

inline const char* kindName(Kind k)
{
  switch (k) {
  case Kind::sqlite: return "sqlite";
  case Kind::odbc: return "odbc";
  default: return "psql";
  }
}

inline const char* sqliteOdbcDriver()
{
  static const char* const candidates[] = {"/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so",
                                           "/usr/lib/aarch64-linux-gnu/odbc/libsqlite3odbc.so",
                                           "/usr/lib/odbc/libsqlite3odbc.so"};
  for (const char* c : candidates)
    if (QFile::exists(QLatin1String(c)))
      return c;
  return nullptr;
}

// The library started, one connection set up for the back end (not opened).
class Backend : public ::testing::TestWithParam<Kind>
{
protected:
  void SetUp() override
  {
    QString err;
    ASSERT_TRUE(load_qtdb(err)) << err.toStdString();
    ASSERT_TRUE(dir.isValid());
    kind = GetParam();
    switch (kind) {
    case Kind::sqlite:
      dbtype = 1;
      src = dir.filePath(QStringLiteral("test.db")).toStdString();
      break;
    case Kind::odbc: setUpOdbc(); break;
    case Kind::psql: setUpPsql(); break;
    }
    if (IsSkipped() || HasFatalFailure())
      return;
    con = qtdb_getCIndex();
    configure(con);
  }

  void TearDown() override
  {
    unload_qtdb();
    if (!pgdb.empty())
      dropPsql();
  }

  // Settings of this back end into connection c.
  void configure(int c)
  {
    tqtdb_setupinfo_ info{};
    info.dbtype = dbtype;
    info.host = host.c_str();
    info.port = port;
    info.database = src.c_str();
    info.user = user.c_str();
    info.password = password.c_str();
    qtdb_setup(c, &info);
  }

  void open()
  {
    ASSERT_TRUE(qtdb_connect(con)) << cerror(con);
  }

  // A query on the open connection that has run sql.
  int run(const char* sql)
  {
    const int q = qtdb_getQIndex(con);
    EXPECT_TRUE(qtdb_exec(q, sql, false)) << sql << ": " << qerror(q);
    return q;
  }

  bool isSqlite() const { return kind == Kind::sqlite; }

  Kind kind = Kind::sqlite;
  char dbtype = 1;
  std::string host = "localhost", src, user, password, pgdb;
  int port = 0;
  int con = -1;
  QTemporaryDir dir;

private:
  void setUpOdbc()
  {
    const char* driver = sqliteOdbcDriver();
    if (!driver)
      GTEST_SKIP() << "the SQLite ODBC driver (Debian package libsqliteodbc) is not installed";
    // One data source per process, defined in a folder of its own; unixODBC
    // reads these variables when a connection is made.
    static QTemporaryDir odbcdir;
    static bool written = false;
    const QString db = odbcdir.filePath(QStringLiteral("odbc.db"));
    if (!written) {
      // Kept loaded for the life of the process: the driver manager unloads
      // drivers with the last connection, and the sanitizer then spends many
      // seconds on the state they left behind, in a module it can no longer
      // name.
      dlopen(driver, RTLD_NOW | RTLD_NODELETE);
      dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_NODELETE);
      QFile inst(odbcdir.filePath(QStringLiteral("odbcinst.ini")));
      ASSERT_TRUE(inst.open(QIODevice::WriteOnly));
      inst.write(QByteArray("[KorblinSQLite3]\nDriver=") + driver + "\n");
      inst.close();
      QFile ini(odbcdir.filePath(QStringLiteral("odbc.ini")));
      ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
      ini.write("[korblin_test]\nDriver=KorblinSQLite3\nDatabase=" + db.toUtf8() + "\n");
      ini.close();
      qputenv("ODBCSYSINI", odbcdir.path().toUtf8());
      qputenv("ODBCINI", odbcdir.filePath(QStringLiteral("odbc.ini")).toUtf8());
      written = true;
    }
    QFile::remove(db); // every case starts on an empty database
    dbtype = 0;
    src = "korblin_test";
  }

  void setUpPsql()
  {
    if (qEnvironmentVariableIsEmpty("KORBLIN_PG_PORT"))
      GTEST_SKIP() << "no PostgreSQL cluster: KORBLIN_PG_HOST/PORT/USER/PASSWORD are set by scripts/test "
                      "(scripts/pg start)";
    host = qEnvironmentVariable("KORBLIN_PG_HOST").toStdString();
    port = qEnvironmentVariableIntValue("KORBLIN_PG_PORT");
    user = qEnvironmentVariable("KORBLIN_PG_USER").toStdString();
    password = qEnvironmentVariable("KORBLIN_PG_PASSWORD").toStdString();
    dbtype = 3;
    // A database per case: the cases of one program run side by side.
    pgdb = "korblin_" + QUuid::createUuid().toString(QUuid::Id128).left(16).toStdString();
    ASSERT_TRUE(admin(("CREATE DATABASE " + pgdb).c_str()));
    src = pgdb;
  }

  void dropPsql() { admin(("DROP DATABASE IF EXISTS " + pgdb).c_str()); }

  bool admin(const char* sql)
  {
    bool ok = false;
    {
      QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("test_admin"));
      db.setHostName(QString::fromStdString(host));
      db.setPort(port);
      db.setDatabaseName(QStringLiteral("postgres"));
      if (db.open(QString::fromStdString(user), QString::fromStdString(password))) {
        QSqlQuery q(db);
        ok = q.exec(QLatin1String(sql));
        if (!ok)
          ADD_FAILURE() << sql << ": " << q.lastError().text().toStdString();
      } else {
        ADD_FAILURE() << "admin connection: " << db.lastError().text().toStdString();
      }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("test_admin"));
    return ok;
  }
};

inline std::string backendName(const ::testing::TestParamInfo<Kind>& info)
{
  return kindName(info.param);
}

#define QTDB_ON_ALL_BACKENDS(suite)                                                                \
  INSTANTIATE_TEST_SUITE_P(All, suite, ::testing::Values(Kind::sqlite, Kind::odbc, Kind::psql), backendName)

#endif
