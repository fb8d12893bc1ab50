// Binding by value and by reference, typed NULLs and the date forms, on
// each back end. The local zone is Moscow (UTC+3 in 1970), so a date bound
// as local text differs visibly from its UTC form.
#include "backends.h"
#include "qtdb/private.h"

#include <cstdlib>
#include <ctime>

namespace {
// Runs during static initialization, before main, so the zone is in force before any test loads
// the library.
const bool moscow = [] {
  setenv("TZ", "Europe/Moscow", 1);
  tzset();
  return true;
}();
}

// Gives each test an open connection, an empty table B and the query q, not yet prepared. Tests
// insert through q and read back through row.
class Binding : public Backend
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(moscow);
    Backend::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so it has to be
    // looked for here; going on would use a connection that was never configured.
    if (IsSkipped() || HasFatalFailure())
      return;
    open();
    // Dates are instants: with a time zone where the database has that type.
    const std::string ts = kind == Kind::psql ? "TIMESTAMPTZ" : "TIMESTAMP";
    run(("CREATE TABLE B (K INTEGER, S VARCHAR(40), I BIGINT, D DOUBLE PRECISION, T " + ts + ")").c_str());
    q = qtdb_getQIndex(con);
  }

  // The row of key k, read back.
  int row(int k)
  {
    // Each call takes a fresh query, so the insert prepared in q survives and several rows can be
    // read side by side. The checks are EXPECT because ASSERT cannot be used in a function that
    // returns a value.
    const int r = qtdb_getQIndex(con);
    const std::string sql = "SELECT S, I, D, T FROM B WHERE K = " + std::to_string(k);
    EXPECT_TRUE(qtdb_exec(r, sql.c_str(), true)) << qerror(r);
    EXPECT_EQ(qtdb_isValid(r), 1) << "no row " << k;
    return r;
  }

  int q = -1;
};

TEST_P(Binding, IndicatorZeroOrLessBindsTypedNulls)
{
  ASSERT_TRUE(qtdb_execp1(q, "INSERT INTO B (K, S, I, D, T) VALUES (?, ?, ?, ?, ?)"));
  int k = 1, kind1 = 1;
  char s[8] = "";
  long long i = 0;
  double d = 0;
  long long t = 0;
  // Both forms of a missing value are covered: zero for four of the columns' indicators or a
  // negative number for D, except that K has its own indicator of 1.
  int sind = 0, iind = 0, dind = -1, tind = 0; // an empty text is a NULL too
  qtdb_bindmPosInt32(q, 0, &k, &kind1);
  qtdb_bindmPosStr(q, 1, s, &sind);
  qtdb_bindmPosInt64(q, 2, &i, &iind);
  qtdb_bindmPosDouble(q, 3, &d, &dind);
  qtdb_bindmPosDate(q, 4, &t, &tind);
  ASSERT_TRUE(qtdb_execp2(q, false)) << qerror(q);
  const int r = row(1);
  // K is not selected, so fields 0 to 3 are S, I, D and T.
  for (int f = 0; f < 4; ++f)
    EXPECT_EQ(qtdb_isNull(r, f), 1) << "column " << f;
  // The str helper turns a null pointer into "<null>", so an empty result shows that a real buffer
  // came back.
  EXPECT_EQ(str(r, 0), ""); // a buffer, not null
  qtdb_bindPosNull(q, 1);   // by value: overridden by the reference entry
  // Only the variables change from here on; the references bound before the first execution must
  // pick up the new values and indicators. D keeps its indicator of -1 and so is NULL again in row
  // 2.
  k = 2;
  std::strcpy(s, "NS");
  sind = 2;
  iind = 1;
  i = (1ll << 40) + 3;
  ASSERT_TRUE(qtdb_execp2(q, false)) << qerror(q);
  const int r2 = row(2);
  EXPECT_EQ(str(r2, 0), "NS");
  EXPECT_EQ(qtdb_getInt64(r2, 1), (1ll << 40) + 3);
  EXPECT_EQ(qtdb_isNull(r2, 2), 1);
}

TEST_P(Binding, ByValueKindsAndPlaceholderNames)
{
  ASSERT_TRUE(qtdb_execp1(q, "INSERT INTO B (K, S, I, D) VALUES (:k, :s, :i, :d)"));
  // Needs more than 32 bits, so a binder that narrowed its argument would fail the comparison.
  const long long big = (1ll << 40) + 7;
  const struct {
    int k;
    void (*bind)(int, long long);
  } ints[] = {{1, [](int q, long long v) { qtdb_bindInt(q, ":i", v); }},
              {2, [](int q, long long v) { qtdb_bindInt64(q, ":i", v); }}};
  for (const auto& c : ints) {
    qtdb_bindInt32(q, ":k", c.k);
    qtdb_bindStr(q, ":s", "\xD2\xEE\xEA"); // windows-1251
    c.bind(q, big);
    qtdb_bindDouble(q, ":d", 2.5);
    ASSERT_TRUE(qtdb_execp2(q, false)) << qerror(q);
    const int r = row(c.k);
    EXPECT_EQ(qtdb_getInt64(r, 1), big);
    EXPECT_DOUBLE_EQ(qtdb_getDouble(r, 2), 2.5);
    int b = -1;
    // The wide read proves that the three bytes were decoded to the right letters, and the narrow
    // read after it that they are encoded back to the same bytes.
    EXPECT_EQ(takeW(qtdb_getStrW(r, 0, &b), b), std::wstring(L"\u0422\u043E\u043A"));
    EXPECT_EQ(str(r, 0), "\xD2\xEE\xEA");
  }
  // The same name twice by reference is one entry; a position is another.
  short i16 = -2;
  int ind = 1, k = 3;
  qtdb_bindmInt32(q, ":k", &k, &ind);
  // This entry points at a four-byte int and must be replaced before the query runs. The next bind
  // of the same name does that, which the size of 3 and the type check confirm.
  qtdb_bindmInt64(q, ":i", &k, &ind);
  qtdb_bindmInt16(q, ":i", &i16, &ind);
  wchar_t ws[] = L"\u0444x";
  int wind = 2;
  qtdb_bindmStrW(q, ":s", ws, &wind);
  ASSERT_EQ(qrs.at(~qtdb_regetQIndex(q)).bound.size(), 3);
  EXPECT_EQ(qrs.at(~qtdb_regetQIndex(q)).bound.at(1).type, 7);
  ASSERT_TRUE(qtdb_execp2(q, false)) << qerror(q);
  const int r = row(3);
  EXPECT_EQ(qtdb_getInt64(r, 1), -2);
  int b = -1;
  EXPECT_EQ(takeW(qtdb_getStrW(r, 0, &b), b), std::wstring(L"\u0444x"));
  qtdb_bindmPosInt32(q, 0, &k, &ind);
  EXPECT_EQ(qrs.at(~qtdb_regetQIndex(q)).bound.size(), 4);
}

TEST_P(Binding, WideTextWhenTheQueryHasNoInputCodePage)
{
  // With no input code page, the narrow functions take wchar_t text through a cast, the SQL
  // statement included.
  ASSERT_TRUE(qtdb_setQCodecIn(q, nullptr));
  EXPECT_FALSE(qtdb_setQCodecOut(q, "no-such-code-page"));
  ASSERT_TRUE(qtdb_execp1(q, reinterpret_cast<const char*>(L"INSERT INTO B (K, S) VALUES (?, ?)")));
  int k = 1, ind = 1;
  wchar_t w[] = L"\u0410\u0411";
  // Counts characters, not bytes: two letters, though each wchar_t takes four bytes on Linux.
  int wind = 2;
  qtdb_bindmPosInt32(q, 0, &k, &ind);
  qtdb_bindmPosStr(q, 1, w, &wind); // narrow binder, wide text: no input code page
  ASSERT_TRUE(qtdb_execp2(q, false)) << qerror(q);
  const int r = row(1);
  // The code page belongs to one query, and r is a new one from row, so it needs its own setting
  // before its text is read as wide characters.
  ASSERT_TRUE(qtdb_setQCodecOut(r, nullptr));
  int b = -1;
  EXPECT_EQ(takeW(reinterpret_cast<wchar_t*>(qtdb_getStr(r, 0, &b)), b), std::wstring(L"\u0410\u0411"));
}

// SQLite has no date type: there the local text is stored, elsewhere a
// date-time; either way the instant reads back.
TEST_P(Binding, DatesAsInstantsAndAsLocalText)
{
  ASSERT_TRUE(qtdb_execp1(q, "INSERT INTO B (K, T) VALUES (?, ?)"));
  // All cases expect milliseconds since 1970 in UTC. Seconds given as a double round to the
  // nearest millisecond, with halves away from zero: 1.0005 gives 1001 and -1.0005 gives -1001.
  // Text is local time, so 04:05:06.789 in case 10 is the instant 01:05:06.789 UTC. A null
  // sqliteText leaves out the check of the stored text.
  const struct {
    int k;
    void (*bind)(int q);
    long long ms;
    const char* sqliteText;
  } cases[] = {
      {1, [](int q) { qtdb_bindPosDate(q, 1, 0); }, 0, "1970-01-01 03:00:00.000"},
      {2, [](int q) { qtdb_bindPosDate(q, 1, 1500); }, 1500, "1970-01-01 03:00:01.500"},
      {3, [](int q) { qtdb_bindPosDate(q, 1, -500); }, -500, nullptr},
      {4, [](int q) { qtdb_bindPosDate(q, 1, -1500); }, -1500, nullptr},
      {5, [](int q) { qtdb_bindPosDateDouble(q, 1, 1.0005); }, 1001, nullptr},
      {6, [](int q) { qtdb_bindPosDateDouble(q, 1, 1.0004); }, 1000, nullptr},
      {7, [](int q) { qtdb_bindPosDateDouble(q, 1, -1.0005); }, -1001, nullptr},
      {8, [](int q) { qtdb_bindPosDateInt32(q, 1, 1300000000); }, 1300000000000ll, nullptr},
      {9, [](int q) { qtdb_bindPosDateInt64(q, 1, 4102444800ll); }, 4102444800000ll, nullptr},
      {10, [](int q) { qtdb_bindPosDateStr(q, 1, "2011-02-03 04:05:06.789"); }, 1296695106789ll,
       "2011-02-03 04:05:06.789"},
  };
  for (const auto& c : cases) {
    qtdb_bindPosInt32(q, 0, c.k);
    c.bind(q);
    ASSERT_TRUE(qtdb_execp2(q, false)) << c.k << ": " << qerror(q);
    const int r = row(c.k);
    EXPECT_EQ(qtdb_getDate(r, 3), c.ms) << c.k;
    if (isSqlite() && c.sqliteText) {
      EXPECT_EQ(str(r, 3), c.sqliteText) << c.k;
    }
  }
  const int r = row(2);
  EXPECT_DOUBLE_EQ(qtdb_getDateDouble(r, 3), 1.5);
  int b = -1;
  EXPECT_EQ(take(qtdb_getDateStr(r, 3, &b), b), "1970-01-01 03:00:01.500");
  const int r3 = row(3);
  EXPECT_DOUBLE_EQ(qtdb_getDateDouble(r3, 3), -0.5);
  const int r4 = row(4);
  EXPECT_DOUBLE_EQ(qtdb_getDateDouble(r4, 3), -1.5);
  // Whole seconds are cut toward zero, so -1500 ms reads as -1 and not -2.
  EXPECT_EQ(qtdb_getDateInt32(r4, 3), -1);
  EXPECT_EQ(qtdb_getDateInt64(r4, 3), -1);

  // A date text in another form is stored as it is on SQLite only.
  qtdb_bindPosInt32(q, 0, 11);
  qtdb_bindPosDateStr(q, 1, "03.02.2011");
  ASSERT_TRUE(qtdb_execp2(q, false)) << qerror(q);
  const int r11 = row(11);
  // Text that does not parse is no error: the insert succeeds everywhere, and the other back ends
  // store NULL.
  if (isSqlite())
    EXPECT_EQ(str(r11, 3), "03.02.2011");
  else
    EXPECT_EQ(qtdb_isNull(r11, 3), 1);
}

TEST_P(Binding, DatesByReferenceAreReadAtEachExecution)
{
  ASSERT_TRUE(qtdb_execp1(q, "INSERT INTO B (K, T, D) VALUES (?, ?, ?)"));
  int k = 0, ind = 1;
  double secs = 0;
  float f = 1.5f;
  qtdb_bindmPosInt32(q, 0, &k, &ind);
  qtdb_bindmPosDateDouble(q, 1, &secs, &ind);
  qtdb_bindmPosFloat(q, 2, &f, &ind);
  const double values[] = {1.0005, 86400.25, -1.0005};
  const long long expected[] = {1001, 86400250, -1001};
  // Nothing is bound again inside the loop, so three different rows can only come from reading the
  // variables at each execution. The multiples 1.5, 3 and 4.5 are exact in a float, which lets
  // them be compared as doubles.
  for (int i = 0; i < 3; ++i) {
    k = i + 1;
    secs = values[i];
    f = 1.5f * float(i + 1);
    ASSERT_TRUE(qtdb_execp2(q, false)) << qerror(q);
  }
  for (int i = 0; i < 3; ++i) {
    const int r = row(i + 1);
    EXPECT_EQ(qtdb_getDate(r, 3), expected[i]) << i;
    EXPECT_DOUBLE_EQ(qtdb_getDouble(r, 2), 1.5 * (i + 1)) << i;
  }
  // Text dates by reference: the indicator is the length.
  const int q2 = qtdb_getQIndex(con);
  ASSERT_TRUE(qtdb_execp1(q2, "INSERT INTO B (K, T) VALUES (?, ?)"));
  char text[] = "2011-02-03 04:05:06.789 and more";
  // The date with its milliseconds is 23 characters long, so " and more" must not be read.
  int tind = 23;
  k = 9;
  qtdb_bindmPosInt32(q2, 0, &k, &ind);
  qtdb_bindmPosDateStr(q2, 1, text, &tind);
  ASSERT_TRUE(qtdb_execp2(q2, false)) << qerror(q2);
  EXPECT_EQ(qtdb_getDate(row(9), 3), 1296695106789ll);
}

TEST_P(Binding, UnknownQueryBindsNothing)
{
  int v = 1, ind = 1;
  qtdb_bindmPosInt32(q, 0, &v, &ind);
  qtdb_bindmPosStr(99, 0, &v, &ind);
  EXPECT_EQ(gerrText(), "qtdb library, qtdb_bindmPosStr: A query with an index 99 was not found");
  qtdb_bindDateStrW(98, ":x", L"");
  EXPECT_EQ(gerrText(), "qtdb library, qtdb_bindDateStrW: A query with an index 98 was not found");
  // The list also holds the query that created the table; only q may have an entry, so the failed
  // binds must not have landed elsewhere.
  for (const tqrinfo& r : qrs)
    EXPECT_EQ(r.bound.size(), r.qindex == q ? 1 : 0);
  // The type is still that of the first bind, so the failed text bind at the same position 0 did
  // not replace it.
  EXPECT_EQ(qrs.at(~qtdb_regetQIndex(q)).bound.at(0).type, 2);
}

// Where the ODBC driver or the PostgreSQL settings are absent, the cases for that back end are
// skipped and do not fail.
QTDB_ON_ALL_BACKENDS(Binding);
