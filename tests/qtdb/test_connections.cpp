// Connection handles, settings, opening and its error texts, closing and
// transactions.
#include "backends.h"
#include "qtdb/private.h"

#include <QSqlDatabase>
#include <QTextCodec>

// Drives connections through the exported functions and checks the results both by return value
// and by looking into the cons records. The Handles tests load and unload the library themselves,
// while the Connections tests build on the Backend fixture and use its con, open, run and
// configure. A call on a connection that does not exist writes the library-wide text read by
// gerrText, whereas a failed opening writes the text of its own connection, read by cerror. These
// texts stay until something replaces them, so many checks depend on the order of the calls before
// them.
class Handles : public ::testing::Test
{
protected:
  void SetUp() override
  {
    QString err;
    // A fatal failure in SetUp makes googletest skip the test body, so no test runs against a
    // library that did not load; TearDown still runs.
    ASSERT_TRUE(load_qtdb(err));
  }
  void TearDown() override { unload_qtdb(); }
};

TEST_F(Handles, NumbersPositionsAndTheNotFoundText)
{
  // Numbers count up from 0, while position handles are negative: position p is written as -1 - p,
  // so the record at position 1 has the handle -2.
  EXPECT_EQ(qtdb_getCIndex(), 0);
  EXPECT_EQ(qtdb_getCIndex(), 1);
  EXPECT_EQ(qtdb_getCIndex(), 2);
  EXPECT_EQ(qtdb_regetCIndex(1), -2);
  // A value that already is a position handle comes back unchanged.
  EXPECT_EQ(qtdb_regetCIndex(-2), -2);

  EXPECT_FALSE(qtdb_connect(7));
  EXPECT_EQ(gerrText(), "qtdb library, qtdb_connect: A connection with an index 7 was not found");
  // 0 can mean "not found" because position handles start at -1.
  EXPECT_EQ(qtdb_regetCIndex(7), 0);
  EXPECT_EQ(gerrText(), "qtdb library, qtdb_regetCIndex: A connection with an index 7 was not found");

  // A position beyond the last record fails and leaves the text alone.
  EXPECT_FALSE(qtdb_disconnect(-4));
  // Three records occupy the handles -1 to -3, so -4 would be position 3 and -100 position 99.
  EXPECT_FALSE(qtdb_startTrans(-100));
  EXPECT_EQ(gerrText(), "qtdb library, qtdb_regetCIndex: A connection with an index 7 was not found");

  // Removing a record closes up the positions behind it.
  EXPECT_TRUE(qtdb_deleteC(0));
  // Number 2 moves from position 2 to position 1, from handle -3 to -2. Numbers survive a
  // deletion, but a position handle obtained earlier may now mean another record.
  EXPECT_EQ(qtdb_regetCIndex(2), -2);
  EXPECT_FALSE(qtdb_deleteC(0));
  EXPECT_EQ(gerrText(), "qtdb library, qtdb_deleteC: A connection with an index 0 was not found");

  // Stopping drops the records and restarts the numbering at 0. Number 5 is therefore unknown, and
  // the failed request for a query still leaves its text.
  qtdb_stopLib();
  EXPECT_EQ(qtdb_getCIndex(), 0);
  EXPECT_EQ(qtdb_getQIndex(5), -1);
  EXPECT_EQ(gerrText(), "qtdb library, qtdb_getQIndex: A connection with an index 5 was not found");
}

TEST_F(Handles, SettingsFileDefaultsAndOdbcName)
{
  QTemporaryDir dir;
  const int c = qtdb_getCIndex();
  // A missing settings file is no error: the call succeeds and the connection gets the defaults
  // checked below.
  ASSERT_TRUE(qtdb_setupIni(c, dir.filePath(QStringLiteral("missing.ini")).toLocal8Bit().constData()));
  EXPECT_EQ(cons.at(0).dbtype, 0);
  EXPECT_EQ(cons.at(0).host, QStringLiteral("localhost"));
  EXPECT_EQ(cons.at(0).port, 0);
  EXPECT_TRUE(cons.at(0).src.isEmpty() && cons.at(0).user.isEmpty() && cons.at(0).password.isEmpty());

  const QString name = dir.filePath(QStringLiteral("db.ini"));
  QFile f(name);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("[Database]\nDBTYPE=3\nhost=127.0.0.1\nport=x5432\nodbc=fromodbc\nuser=u\npassword=p\n");
  // Closing writes out the buffered text before the library opens the same file by name.
  f.close();
  ASSERT_TRUE(qtdb_setupIniW(c, name.toStdWString().c_str()));
  EXPECT_EQ(cons.at(0).dbtype, 3);
  EXPECT_EQ(cons.at(0).host, QStringLiteral("127.0.0.1"));
  EXPECT_EQ(cons.at(0).port, 0); // not an integer
  EXPECT_EQ(cons.at(0).src, QStringLiteral("fromodbc"));
  EXPECT_EQ(cons.at(0).user, QStringLiteral("u"));
  EXPECT_EQ(cons.at(0).password, QStringLiteral("p"));

  // A file that exists but cannot be read keeps the settings.
  ASSERT_FALSE(qtdb_setupIni(c, dir.path().toLocal8Bit().constData()));
  // rfind with start 0 can match only at the beginning, so this tests the prefix and leaves the
  // rest of the text open. The path given is the directory itself, which exists but is no readable
  // settings file.
  EXPECT_EQ(cerror(c).rfind("qtdb library, qtdb_setupIni_i: ", 0), 0u) << cerror(c);
  EXPECT_EQ(cons.at(0).src, QStringLiteral("fromodbc"));
  EXPECT_FALSE(qtdb_setupIni(9, "x.ini"));
}

TEST_F(Handles, CodePagesOfTheNarrowFunctions)
{
  const int c = qtdb_getCIndex();
  // An unknown code page is refused, and the connection is then on windows-1251.
  EXPECT_FALSE(qtdb_setCCodecInfo(c, "no-such-code-page"));
  EXPECT_EQ(cons.at(0).codec, QTextCodec::codecForName("windows-1251"));
  ASSERT_FALSE(qtdb_connect(c)); // no source: an error text to read back
  // A null name switches the narrow functions of this connection to wchar_t text. The char pointer
  // from qtdb_getCError therefore points to wide characters and has to be cast before reading.
  EXPECT_TRUE(qtdb_setCCodecInfo(c, nullptr));
  int b = -1;
  const char* p = qtdb_getCError(c, &b);
  EXPECT_EQ(takeW(reinterpret_cast<const wchar_t*>(p), b),
            std::wstring(L"qtdb library, opendb: Data source is not specified"));

  // qtdb_setup reads wide text now; qtdb_setupW always does.
  tqtdb_setupinfo_ info{};
  info.dbtype = 1;
  // The text fields take narrow and wide pointers alike, so the compiler cannot catch a mismatch:
  // the function called and the connection's code page decide how the bytes are read.
  info.database = L"\u0444.db";
  qtdb_setup(c, &info);
  EXPECT_EQ(cons.at(0).src, QString::fromWCharArray(L"\u0444.db"));
  // host is null in the zeroed structure and becomes localhost.
  EXPECT_EQ(cons.at(0).host, QStringLiteral("localhost"));
  EXPECT_TRUE(qtdb_setCCodecInfo(c, "windows-1251"));
  // Byte F4 is U+0444 in windows-1251, so the narrow text must give the same name as the wide one
  // above. The escape ends at the dot, which is no hex digit.
  info.database = "\xF4.db";
  qtdb_setup(c, &info);
  EXPECT_EQ(cons.at(0).src, QString::fromWCharArray(L"\u0444.db"));
}

// Every error path of opening, in the two forms of the text.
TEST_F(Handles, OpenFailureTexts)
{
  QTemporaryDir dir;
  const std::string nofolder = dir.filePath(QStringLiteral("no/such/folder/x.db")).toStdString();
  // Types 2, 4 and 8 name host and port in the text; types 6, 9 and 1 name only the database,
  // although host and port are filled in for them too.
  const struct {
    char dbtype;
    const char* host;
    int port;
    std::string src;
    std::string expectedHead; // up to "Error message: "
    const char* driverText;   // empty: any non-empty text
  } cases[] = {
      {2, "127.0.0.1", 3306, "kvr",
       "qtdb library, opendb: Couldn't connect to 127.0.0.1:3306, database \"kvr\" (connection \"qtdblibcon_0\"). "
       "Error message: ",
       "Driver not loaded"},
      {4, "127.0.0.1", 1521, "kvr",
       "qtdb library, opendb: Couldn't connect to 127.0.0.1:1521, database \"kvr\" (connection \"qtdblibcon_0\"). "
       "Error message: ",
       "Driver not loaded"},
      {8, "127.0.0.1", 50000, "kvr",
       "qtdb library, opendb: Couldn't connect to 127.0.0.1:50000, database \"kvr\" (connection \"qtdblibcon_0\"). "
       "Error message: ",
       "Driver not loaded"},
      {6, "127.0.0.1", 1, "old.db",
       "qtdb library, opendb: Couldn't connect to database \"old.db\" (connection \"qtdblibcon_0\"). Error message: ",
       "Driver not loaded"},
      {9, "127.0.0.1", 1, "c:/kvr.mdb",
       "qtdb library, opendb: Couldn't connect to database \"c:/kvr.mdb\" (connection \"qtdblibcon_0\"). "
       "Error message: ",
       "Driver not loaded"},
      {1, "127.0.0.1", 1, nofolder,
       "qtdb library, opendb: Couldn't connect to database \"" + nofolder +
           "\" (connection \"qtdblibcon_0\"). Error message: ",
       ""},
  };
  for (const auto& c : cases) {
    // Restarting the numbering makes each case connection 0 again, which the name qtdblibcon_0 in
    // the expected texts relies on.
    qtdb_stopLib();
    const int h = qtdb_getCIndex();
    tqtdb_setupinfo_ info{};
    info.dbtype = c.dbtype;
    info.host = c.host;
    info.port = c.port;
    info.database = c.src.c_str();
    info.user = "korblin";
    info.password = "s3cret-pw";
    qtdb_setup(h, &info);
    EXPECT_FALSE(qtdb_connect(h)) << int(c.dbtype);
    const std::string e = cerror(h);
    EXPECT_EQ(e.substr(0, c.expectedHead.size()), c.expectedHead) << int(c.dbtype);
    // substr throws when its start lies beyond the end, so a text shorter than the expected head
    // gives an empty tail and the test fails normally.
    const std::string tail = e.size() > c.expectedHead.size() ? e.substr(c.expectedHead.size()) : "";
    if (*c.driverText)
      EXPECT_EQ(tail, c.driverText) << int(c.dbtype);
    else
      EXPECT_FALSE(tail.empty()) << int(c.dbtype);
    // The password set above must not turn up anywhere in the text, including the part that comes
    // from the driver.
    EXPECT_EQ(e.find("s3cret-pw"), std::string::npos);
  }
  qtdb_stopLib();
  const int h = qtdb_getCIndex();
  // Nothing was set up on this connection, so the text is the library's own sentence without an
  // "Error message" part.
  EXPECT_FALSE(qtdb_connect(h));
  EXPECT_EQ(cerror(h), "qtdb library, opendb: Data source is not specified");
}

// Adds nothing to Backend, but gives the tests below a suite name of their own.
class Connections : public Backend
{
};

TEST_P(Connections, OpensUnderItsQtNameAndDeleteWithdrawsIt)
{
  // con already holds position 0, so this record gets position 1 and the handle -2.
  const int other = qtdb_getCIndex();
  configure(other);
  qtdb_getCIndex();
  ASSERT_EQ(qtdb_regetCIndex(other), -2);
  // The Qt connection name is built from the handle as it was passed in. Connecting by -2 gives
  // qtdblibcon_-2, not a name with the connection's number.
  ASSERT_TRUE(qtdb_connect(-2)) << cerror(other);
  EXPECT_TRUE(QSqlDatabase::contains(QStringLiteral("qtdblibcon_-2")));
  EXPECT_TRUE(cerror(other).empty());
  // The deletion goes by number while the Qt name was made from -2, so a name rebuilt from this
  // argument would miss the open connection.
  EXPECT_TRUE(qtdb_deleteC(other));
  EXPECT_FALSE(QSqlDatabase::contains(QStringLiteral("qtdblibcon_-2")));

  open();
  EXPECT_TRUE(QSqlDatabase::contains(QStringLiteral("qtdblibcon_0")));
  const int q1 = run("CREATE TABLE T1 (N INTEGER)");
  // q1 has run a statement and q2 has only been created; closing the connection must remove both.
  const int q2 = qtdb_getQIndex(con);
  ASSERT_TRUE(qtdb_disconnect(con));
  // Its queries went with it; the record stays and opens again.
  EXPECT_FALSE(qtdb_exec(q1, "SELECT 1", false));
  EXPECT_EQ(gerrText(), "qtdb library, qtdb_exec: A query with an index " + std::to_string(q1) + " was not found");
  EXPECT_FALSE(qtdb_isActive(q2));
  EXPECT_EQ(gerrText(), "qtdb library, qtdb_isActive: A query with an index " + std::to_string(q2) + " was not found");
  open();
  // The table made before the disconnect is found again with no rows, so opening the same record a
  // second time reached the same database.
  const int q = run("SELECT COUNT(*) FROM T1");
  EXPECT_EQ(qtdb_gotoNext(q), 1);
  EXPECT_EQ(qtdb_getInt32(q, 0), 0);
}

TEST_P(Connections, ServerFormNamesHostAndPortWithoutThePassword)
{
  if (kind != Kind::psql)
    GTEST_SKIP() << "only a database server has a host and port";
  tqtdb_setupinfo_ info{};
  info.dbtype = 3;
  info.host = "127.0.0.1";
  info.port = 1; // nothing listens there
  info.database = src.c_str();
  info.user = user.c_str();
  info.password = password.c_str();
  qtdb_setup(con, &info);
  EXPECT_FALSE(qtdb_connect(con));
  const std::string head = "qtdb library, opendb: Couldn't connect to 127.0.0.1:1, database \"" + src +
                           "\" (connection \"qtdblibcon_0\"). Error message: ";
  const std::string e = cerror(con);
  EXPECT_EQ(e.substr(0, head.size()), head);
  EXPECT_GT(e.size(), head.size());
  // A wrong password is refused and not repeated.
  configure(con);
  // With the real port back and the other fields unchanged, the password is the only wrong
  // setting.
  info.port = port;
  info.password = "wrong-password-here";
  qtdb_setup(con, &info);
  EXPECT_FALSE(qtdb_connect(con));
  EXPECT_EQ(cerror(con).find("wrong-password-here"), std::string::npos);
  configure(con);
  open();
  // A successful opening clears the text that the two failures above left.
  EXPECT_TRUE(cerror(con).empty());
}

TEST_P(Connections, FileAndOdbcFormsOfTheText)
{
  if (kind == Kind::psql)
    GTEST_SKIP() << "the file and data-source form";
  tqtdb_setupinfo_ info{};
  info.dbtype = dbtype;
  // SQLite creates a missing file but not a missing folder, so the path has to go through the
  // absent folder x for the opening to fail.
  const std::string bad = kind == Kind::odbc ? "no_such_dsn" : dir.filePath(QStringLiteral("x/y.db")).toStdString();
  info.database = bad.c_str();
  qtdb_setup(con, &info);
  EXPECT_FALSE(qtdb_connect(con));
  const std::string head =
      "qtdb library, opendb: Couldn't connect to database \"" + bad + "\" (connection \"qtdblibcon_0\"). Error message: ";
  EXPECT_EQ(cerror(con).substr(0, head.size()), head);
}

TEST_P(Connections, TransactionsCommitAndRollBack)
{
  open();
  run("CREATE TABLE T (N INTEGER)");
  ASSERT_TRUE(qtdb_startTrans(con));
  run("INSERT INTO T VALUES (1)");
  ASSERT_TRUE(qtdb_rollbackTrans(con));
  ASSERT_TRUE(qtdb_startTrans(con));
  run("INSERT INTO T VALUES (2)");
  ASSERT_TRUE(qtdb_commitTrans(con));
  // The 1 was rolled back and the 2 committed, so exactly one row may come back, holding 2.
  const int q = run("SELECT N FROM T");
  ASSERT_EQ(qtdb_gotoNext(q), 1);
  EXPECT_EQ(qtdb_getInt32(q, 0), 2);
  EXPECT_EQ(qtdb_gotoNext(q), 0);
  EXPECT_FALSE(qtdb_commitTrans(99));
}

// A TEST_P suite has to be instantiated with its parameters, otherwise its bodies do not run.
QTDB_ON_ALL_BACKENDS(Connections);
