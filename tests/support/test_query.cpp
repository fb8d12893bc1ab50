/*
 * Runs qact2 against a temporary SQLite database and readodbc_dsns against temporary ini files.
 * The qact2 tests share one QSqlQuery, and qact2 works on its state: an empty text means the
 * statement the query already holds. Its first flag picks the bare driver text over the long
 * message that names the statement, and its second prepares instead of running. The ODBC tests
 * steer the lookup through environment variables, which the fixture saves and restores around each
 * test.
 */
#include "support/query.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QTemporaryDir>
#include <QVariant>
#include <QVector>

// Gives each test a new database file with an empty table t. The connection is looked up by name
// wherever it is needed, so no QSqlDatabase handle is kept that would block its removal.
class QueryRunner : public ::testing::Test {
protected:
  void SetUp() override
  {
    ASSERT_TRUE(dir.isValid());
    {
      QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "qact2");
      db.setDatabaseName(dir.filePath("t.db"));
      ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
    }
    query = new QSqlQuery(QSqlDatabase::database("qact2"));
    QString err;
    ASSERT_TRUE(qact2(query, "CREATE TABLE t (a INTEGER, b TEXT)", err, true, false)) << err.toStdString();
  }
  void TearDown() override
  {
    // The query has to go first: removeDatabase expects no query or handle of the connection to be
    // in use. The handle used for close() is a temporary and is gone by the next statement.
    delete query;
    QSqlDatabase::database("qact2").close();
    QSqlDatabase::removeDatabase("qact2");
  }
  // Counts through a query of its own, so the shared one keeps its last statement and error for
  // the checks. A failed count gives -1, which no real count can equal.
  int rows()
  {
    QSqlQuery q(QSqlDatabase::database("qact2"));
    q.exec("SELECT COUNT(*) FROM t");
    return q.next() ? q.value(0).toInt() : -1;
  }

  QTemporaryDir dir;
  QSqlQuery* query = nullptr;
};

TEST_F(QueryRunner, RunsAndReportsErrors)
{
  QString err = "untouched";
  EXPECT_TRUE(qact2(query, "INSERT INTO t VALUES (1, 'x')", err, false, false));
  // Success leaves err as it was, so the return value tells whether a call worked, not an empty
  // text.
  EXPECT_EQ(err, "untouched");
  EXPECT_TRUE(qact2(query, QString(), err, false, false));  // the last statement again
  EXPECT_EQ(rows(), 2);

  EXPECT_FALSE(qact2(query, "SELEKT 1", err, true, false));
  EXPECT_EQ(err, sqlErrorText(query->lastError()));
  EXPECT_FALSE(err.isEmpty());

  // With the first flag false, err gets the whole message: the statement as it was sent, then the
  // same text that sqlErrorText gives for the query's last error.
  EXPECT_FALSE(qact2(query, "SELECT nope FROM t", err, false, false));
  EXPECT_EQ(err, QString::fromUtf8("QAct2: Запрос\n\nSELECT nope FROM t\nвызвал ошибку!\n\nСообщение об ошибке: ") +
                     sqlErrorText(query->lastError()));

  // Run again with an empty text: the message names the last statement.
  EXPECT_FALSE(qact2(query, QString(), err, false, false));
  EXPECT_TRUE(err.contains("\n\nSELECT nope FROM t\n")) << err.toStdString();
}

TEST_F(QueryRunner, ErrorTextSeparatesTheDriversPartFromTheDatabasesReason)
{
  // Qt's own text runs the two together ("refused Unable to fetch row").
  QString err;
  ASSERT_TRUE(qact2(query, "CREATE TRIGGER refuse BEFORE INSERT ON t BEGIN SELECT RAISE(ABORT, 'refused'); END", err,
                    true, false))
      << err.toStdString();
  EXPECT_FALSE(qact2(query, "INSERT INTO t VALUES (1, 'x')", err, true, false));
  EXPECT_EQ(err, "Unable to fetch row: refused");

  // The separator ": " appears only when both parts have text. A line break at the end is dropped,
  // while inner breaks and double spaces stay, as the PostgreSQL case shows.
  const struct {
    const char* driver;
    const char* database;
    const char* text;
  } cases[] = {
      {"Unable to fetch row", "refused", "Unable to fetch row: refused"},
      {"QPSQL: Unable to create query", "ERROR:  refused\n(P0001)\n", "QPSQL: Unable to create query: ERROR:  refused\n(P0001)"},
      {"Driver not loaded", "", "Driver not loaded"},
      {"", "no such table: t2", "no such table: t2"},
      {"", "", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(sqlErrorText(QSqlError(c.driver, c.database)), QString(c.text)) << c.driver << " / " << c.database;
}

TEST_F(QueryRunner, PreparesAndRunsWithBoundValues)
{
  QString err;
  ASSERT_TRUE(qact2(query, "INSERT INTO t VALUES (?, ?)", err, true, true)) << err.toStdString();
  EXPECT_EQ(rows(), 0);  // prepared, not run
  query->bindValue(0, 7);
  // The quote and the semicolon travel as data: the row comes back with this exact text and t
  // still exists.
  query->bindValue(1, QString("it's; DROP TABLE t"));
  // A null text with the prepare flag set runs the prepared statement with the bound values; it
  // doesn't prepare again.
  ASSERT_TRUE(qact2(query, QString(), err, true, true)) << err.toStdString();
  QSqlQuery q(QSqlDatabase::database("qact2"));
  ASSERT_TRUE(q.exec("SELECT a, b FROM t"));
  ASSERT_TRUE(q.next());
  EXPECT_EQ(q.value(0).toInt(), 7);
  EXPECT_EQ(q.value(1).toString(), "it's; DROP TABLE t");
  EXPECT_FALSE(q.next());

  // SQLite resolves table names while preparing, so this fails before any value is bound.
  EXPECT_FALSE(qact2(query, "INSERT INTO missing VALUES (?)", err, true, true));
}

TEST_F(QueryRunner, StatementAsLines)
{
  QString err;
  QStringList lines{"INSERT INTO t", "VALUES (3, 'y')"};
  EXPECT_TRUE(qact2(query, &lines, err, false, false));
  // The lines are joined with a single line break and none is added at the end. The error message
  // below shows the statement in the same joined form.
  EXPECT_EQ(query->lastQuery(), "INSERT INTO t\nVALUES (3, 'y')");
  EXPECT_EQ(rows(), 1);
  QStringList bad{"SELECT", "nope FROM t"};
  EXPECT_FALSE(qact2(query, &bad, err, false, false));
  EXPECT_TRUE(err.contains("\n\nSELECT\nnope FROM t\n")) << err.toStdString();
}

// A home folder and a system folder of their own, and no ODBCINI: the
// lists come from unixODBC's places in them.
class OdbcList : public ::testing::Test {
protected:
  void SetUp() override
  {
    ASSERT_TRUE(home.isValid());
    ASSERT_TRUE(sys.isValid());
    for (const char* name : {"HOME", "ODBCINI", "ODBCSYSINI"})
      saved.append({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
    qputenv("HOME", home.path().toLocal8Bit());
    qunsetenv("ODBCINI");
    qputenv("ODBCSYSINI", sys.path().toLocal8Bit());
  }
  // If SetUp stopped before saving anything, the list is empty and the environment stays
  // untouched.
  void TearDown() override
  {
    for (const Saved& v : saved)
      v.set ? qputenv(v.name, v.value) : qunsetenv(v.name);
  }
  // A failed ASSERT in here returns from this function only; the calling test is marked as failed
  // but goes on.
  static void write(const QString& file, const QByteArray& text)
  {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << file.toStdString();
    f.write(text);
  }
  void writeUserIni(const QByteArray& text) { write(home.filePath(".odbc.ini"), text); }

  struct Saved {
    const char* name;
    QByteArray value;
    // Kept apart from the value because qgetenv gives an empty array for an unset variable as well
    // as for an empty one.
    bool set;
  };
  QVector<Saved> saved;
  QTemporaryDir home, sys;
};

TEST_F(OdbcList, UserSourcesWithDriversSorted)
{
  writeUserIni("[ODBC Data Sources]\nB=x\na=y\nx=z\n"
               "[B]\ndriver=/usr/lib/libb.so\n"
               "[x]\nDescription=no driver\n"
               "[a]\nDriver=/usr/lib/liba.so\n");
  QStringList list{"old"};
  readodbc_dsns(&list);
  // B and a have a driver, the key matching in either case; x has none and is left out. The order
  // is case-sensitive, so B comes before a, and the earlier content "old" is gone.
  EXPECT_EQ(list, QStringList({"--- USER ---", "B", "a"}));
}

TEST_F(OdbcList, UserThenSystemFromUnixOdbcsPlaces)
{
  writeUserIni("[mine]\nDriver=SQLite3\nDatabase=/tmp/x.db\n");
  write(sys.filePath("odbc.ini"), "[ODBC Data Sources]\nkvr=x\n[kvr]\nDriver=PostgreSQL\n[archive]\nDriver=SQLite3\n");
  // The other platform's places are no longer read.
  ASSERT_TRUE(QDir(home.path()).mkpath("Library/ODBC"));
  write(home.filePath("Library/ODBC/odbc.ini"), "[elsewhere]\nDriver=x\n");
  QStringList list;
  readodbc_dsns(&list);
  // A section with a driver is enough: mine and archive aren't named under [ODBC Data Sources].
  // Each group is sorted by itself, so archive precedes kvr although the file has them the other
  // way round.
  EXPECT_EQ(list, QStringList({"--- USER ---", "mine", "--- SYSTEM ---", "archive", "kvr"}));

  // ODBCINI names the user's file itself.
  const QString other = home.filePath("other.ini");
  write(other, "[theirs]\nDriver=x\n");
  qputenv("ODBCINI", QFile::encodeName(other));
  readodbc_dsns(&list);
  // The named file takes the place of .odbc.ini, so mine disappears while the system group stays.
  EXPECT_EQ(list, QStringList({"--- USER ---", "theirs", "--- SYSTEM ---", "archive", "kvr"}));
  // A system folder without the file lists the user's sources alone.
  qputenv("ODBCSYSINI", QFile::encodeName(home.filePath("nowhere")));
  readodbc_dsns(&list);
  EXPECT_EQ(list, QStringList({"--- USER ---", "theirs"}));
}

TEST_F(OdbcList, NothingConfigured)
{
  QStringList list{"old"};
  readodbc_dsns(&list);
  EXPECT_TRUE(list.isEmpty());
  // Neither section has a driver, so there is no source to list and the heading is left out too.
  writeUserIni("[odbc data sources]\nq=w\n[nodriver]\nx=1\n");
  readodbc_dsns(&list);
  EXPECT_TRUE(list.isEmpty());
}
