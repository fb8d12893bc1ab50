// Numbered queries: plain, prepared and repeated execution, positioning
// after execution, and the error texts.
#include "backends.h"
#include "qtdb/private.h"

// Runs statements through numbered queries on an open connection whose table T starts with the
// rows 1 and 2. A statement either runs at once through qtdb_exec, or is prepared by qtdb_execp1,
// given its values by the bind functions and run by qtdb_execp2; rows are then read from the same
// query. The error text and statement of a failure stay with the query and are read by qerror.
// Some checks look into the qrs list to see what the functions do not report.
class Queries : public Backend
{
protected:
  void SetUp() override
  {
    Backend::SetUp();
    // A skip or fatal failure inside Backend::SetUp only returns from that function, so without
    // this test the code would go on to open and fill a database that may not be there.
    if (IsSkipped() || HasFatalFailure())
      return;
    open();
    run("CREATE TABLE T (N INTEGER, S VARCHAR(20))");
    run("INSERT INTO T VALUES (1, 'one')");
    run("INSERT INTO T VALUES (2, 'two')");
  }
};

TEST_P(Queries, FirstPositionsASelectOnly)
{
  const int q = qtdb_getQIndex(con);
  ASSERT_TRUE(qtdb_exec(q, "SELECT N FROM T ORDER BY N", true));
  EXPECT_EQ(qtdb_isValid(q), 1);
  EXPECT_EQ(qtdb_getInt32(q, 0), 1);
  ASSERT_TRUE(qtdb_exec(q, "SELECT N FROM T ORDER BY N", false));
  // Without positioning, the query stands before the first row, which is -1, and one step forward
  // reaches row 0.
  EXPECT_EQ(qtdb_whereX(q), -1);
  EXPECT_EQ(qtdb_gotoNext(q), 1);
  EXPECT_EQ(qtdb_getInt32(q, 0), 1);
  // Asking for the first row does no harm here: a statement without rows still succeeds and is
  // just not positioned.
  ASSERT_TRUE(qtdb_exec(q, "UPDATE T SET N = N + 10", true));
  EXPECT_EQ(qtdb_isValid(q), 0);
  EXPECT_EQ(qtdb_rowsAffected(q), 2);
  // An empty text runs the last statement again.
  ASSERT_TRUE(qtdb_exec(q, "", false));
  const int c = run("SELECT MIN(N) FROM T");
  ASSERT_EQ(qtdb_gotoNext(c), 1);
  // The smallest N was 1 and the update adds 10, so 21 shows that it ran twice; 11 would mean that
  // the empty text ran nothing.
  EXPECT_EQ(qtdb_getInt32(c, 0), 21);
}

TEST_P(Queries, FailureKeepsTextAndStatementUntilTheNextFailure)
{
  const int q = qtdb_getQIndex(con);
  EXPECT_TRUE(qerror(q).empty());
  ASSERT_FALSE(qtdb_exec(q, "SELECT NOPE FROM T", false));
  std::string sql;
  const std::string e = qerror(q, &sql);
  EXPECT_EQ(e.rfind("qtdb library, exec_i: ", 0), 0u) << e;
  EXPECT_GT(e.size(), std::string("qtdb library, exec_i: ").size()) << e;
  EXPECT_EQ(sql, "SELECT NOPE FROM T");
  ASSERT_TRUE(qtdb_exec(q, "SELECT N FROM T", true));
  // Success does not clear the old error, so a caller must go by the return value and not by
  // whether there is a text.
  EXPECT_EQ(qerror(q, &sql), e);
  EXPECT_EQ(sql, "SELECT NOPE FROM T");
  // A failed prepared execution keeps no statement text.
  if (kind != Kind::odbc) { // the SQLite ODBC driver checks the statement only when it runs
    ASSERT_FALSE(qtdb_execp1(q, "INSERT INTO NOTABLE VALUES (?)"));
    EXPECT_EQ(qerror(q, &sql).rfind("qtdb library, exec_i: ", 0), 0u);
    EXPECT_EQ(sql, "INSERT INTO NOTABLE VALUES (?)");
  }
  // Preparing succeeds because the value is not known yet; a server that insists on an integer can
  // refuse it only when the statement runs.
  ASSERT_TRUE(qtdb_execp1(q, "INSERT INTO T (N) VALUES (?)"));
  qtdb_bindPosStr(q, 0, "not a number");
  if (kind == Kind::psql) { // SQLite stores the text as it is
    ASSERT_FALSE(qtdb_execp2(q, false));
    EXPECT_EQ(qerror(q, &sql).rfind("qtdb library, exec_i: ", 0), 0u);
    EXPECT_EQ(sql, "");
  }
}

TEST_P(Queries, ErrorOfAMissingQueryIsTheLibraryText)
{
  EXPECT_FALSE(qtdb_closeQ(77));
  const std::string before = gerrText();
  EXPECT_EQ(before, "qtdb library, qtdb_closeQ: A query with an index 77 was not found");
  std::string sql = "x";
  EXPECT_EQ(qerror(77, &sql), before);
  EXPECT_EQ(sql, "");
  // Reading the error of a missing query must not replace the library text that it returns.
  EXPECT_EQ(gerrText(), before);
  int b = -1;
  EXPECT_EQ(takeW(qtdb_getQErrorW(77, nullptr, &b, nullptr), b), QString::fromStdString(before).toStdWString());
}

TEST_P(Queries, PreparedOnceExecutedTwiceWithNewValues)
{
  const int q = qtdb_getQIndex(con);
  ASSERT_TRUE(qtdb_execp1(q, "INSERT INTO T (N, S) VALUES (?, ?)"));
  // The bindm functions keep addresses, not values: n, s and the two indicators are read again at
  // each execution. They must stay alive as long as the query may run.
  long long n = 5;
  char s[8] = "five";
  int nind = 1, sind = 4;
  qtdb_bindmPosInt64(q, 0, &n, &nind);
  qtdb_bindmPosStr(q, 1, s, &sind);
  ASSERT_TRUE(qtdb_execp2(q, false)) << qerror(q);
  n = 6;
  std::strcpy(s, "six");
  // The indicator of a text is its length, so it has to change with the text: 4 for "five", 3 for
  // "six", 5 for "seven".
  sind = 3;
  ASSERT_TRUE(qtdb_execp2(q, false)) << qerror(q);
  // execp1 with an empty text runs the prepared statement too.
  n = 7;
  std::strcpy(s, "seven");
  sind = 5;
  ASSERT_TRUE(qtdb_execp1(q, "")) << qerror(q);
  // N > 4 leaves out the two rows from SetUp, so only the three prepared executions are counted.
  const int r = run("SELECT N, S FROM T WHERE N > 4 ORDER BY N");
  for (const auto& row : {std::make_pair(5, "five"), std::make_pair(6, "six"), std::make_pair(7, "seven")}) {
    ASSERT_EQ(qtdb_gotoNext(r), 1);
    EXPECT_EQ(qtdb_getInt32(r, 0), row.first);
    EXPECT_EQ(str(r, 1), row.second);
  }
  EXPECT_EQ(qtdb_gotoNext(r), 0);

  // A prepared SELECT: execp2 positions when asked, execp1 with "" never.
  const int sel = qtdb_getQIndex(con);
  ASSERT_TRUE(qtdb_execp1(sel, "SELECT S FROM T WHERE N = ?"));
  qtdb_bindmPosInt64(sel, 0, &n, &nind);
  // Changed after binding, from 7 to 6; finding "six" shows that the value is read when the query
  // runs.
  n = 6;
  ASSERT_TRUE(qtdb_execp2(sel, true)) << qerror(sel);
  EXPECT_EQ(qtdb_isValid(sel), 1);
  EXPECT_EQ(str(sel, 0), "six");
  // A null text acts like an empty one. It runs the statement again but leaves the query before
  // its first row, so a step is needed before reading.
  ASSERT_TRUE(qtdb_execp1(sel, nullptr));
  EXPECT_EQ(qtdb_isValid(sel), 0);
  EXPECT_EQ(qtdb_gotoNext(sel), 1);
  EXPECT_EQ(str(sel, 0), "six");

  // The by-reference list outlives a new preparation.
  ASSERT_TRUE(qtdb_execp1(q, "SELECT S FROM T WHERE N = ?"));
  // The ~ turns a position handle into a list index, for example -2 into 1. The new statement has
  // one placeholder, yet both entries bound for the INSERT are still there.
  EXPECT_EQ(qrs.at(~qtdb_regetQIndex(q)).bound.size(), 2);
}

TEST_P(Queries, PositionHandlesAndDeletion)
{
  const int a = qtdb_getQIndex(con);
  // A query can be requested by the connection's position handle too, but its record must store
  // the lasting number, as positions shift when connections are deleted.
  const int b = qtdb_getQIndex(qtdb_regetCIndex(con));
  EXPECT_EQ(b, a + 1);
  EXPECT_EQ(qrs.last().cindex, con); // the number, not the position handle
  const int pb = qtdb_regetQIndex(b);
  ASSERT_TRUE(qtdb_exec(pb, "SELECT N FROM T ORDER BY N", true));
  EXPECT_EQ(qtdb_getInt32(b, 0), 1);
  EXPECT_TRUE(qtdb_deleteQ(a));
  EXPECT_FALSE(qtdb_isValid(a));
  // Deleting a moved b one position forward, which makes pb out of date, so the position is asked
  // for again.
  EXPECT_EQ(qtdb_getInt32(qtdb_regetQIndex(b), 0), 1);
  // A position beyond the list gives -3, the code for a missing query, rather than a row position.
  EXPECT_EQ(qtdb_whereX(-50), -3);
  ASSERT_TRUE(qtdb_closeQ(b));
  EXPECT_EQ(qtdb_isActive(b), 0);
}

QTDB_ON_ALL_BACKENDS(Queries);
