// Reading results: position, values, column descriptions, and the names of
// tables and columns, on each back end.
#include "backends.h"
#include "qtdb/private.h"

#include <QSet>
#include <QStringList>

// Reads back what a query or the database catalogue offers, from single values to lists of tables.
// SetUp lays down two tables, a view and two rows, the later of which has a NULL in CPATH, and the
// expected counts and orders rest on them. Back ends spell names in different case, which filelist
// and names even out. Texts arrive in numbered buffers that have to be given back, and the last
// test but the macro checks this for fieldexists.
class Results : public Backend
{
protected:
  void SetUp() override
  {
    Backend::SetUp();
    // No tables can be created when the back end was skipped or its own SetUp failed.
    if (IsSkipped() || HasFatalFailure())
      return;
    open();
    run("CREATE TABLE FILELIST (CPATH VARCHAR(80), TBEGIN REAL, TEND REAL, STA VARCHAR(8))");
    run("CREATE TABLE SITECHAN (STA VARCHAR(8), N INTEGER)");
    run("CREATE VIEW V1 AS SELECT STA FROM SITECHAN");
    run("INSERT INTO FILELIST VALUES ('a/b', 1.5, 2.5, 'OBN')");
    run("INSERT INTO FILELIST VALUES (NULL, 3.5, 4.5, 'ARU')");
  }

  std::string filelist() const { return kind == Kind::psql ? "filelist" : "FILELIST"; }

  // Upper case makes the comparison independent of the back end's spelling. An empty list splits
  // into one empty string, not into no strings.
  static QStringList names(const std::string& list)
  {
    return QString::fromStdString(list).toUpper().split(QStringLiteral("###"));
  }
};

TEST_P(Results, PositionCodesAndNullTests)
{
  // The result has three values: 0 for a value, 1 for NULL or nothing to read, 2 for a missing
  // query.
  EXPECT_EQ(qtdb_isNull(99, 0), 2);
  EXPECT_EQ(qtdb_whereX(99), -3);
  const int q = qtdb_getQIndex(con);
  EXPECT_EQ(qtdb_isNull(q, 0), 1); // never executed
  // The order by TBEGIN puts 'a/b' with 1.5 first and the row with the NULL path second.
  ASSERT_TRUE(qtdb_exec(q, "SELECT CPATH, TBEGIN FROM FILELIST ORDER BY TBEGIN", false));
  EXPECT_EQ(qtdb_isActive(q), 1);
  EXPECT_EQ(qtdb_whereX(q), -1);
  EXPECT_EQ(qtdb_isNull(q, 0), 1); // before the first row
  // Reading before the first row gives a plain 0, which looks like a stored zero; only the
  // position or the null test tells them apart.
  EXPECT_EQ(qtdb_getInt32(q, 1), 0);
  ASSERT_EQ(qtdb_gotoNext(q), 1);
  EXPECT_EQ(qtdb_whereX(q), 0);
  EXPECT_EQ(qtdb_isNull(q, 0), 0);
  EXPECT_EQ(str(q, 0), "a/b");
  EXPECT_EQ(qtdb_isNull(q, 7), 1); // no such column
  EXPECT_EQ(str(q, 7), "");
  ASSERT_EQ(qtdb_gotoNext(q), 1);
  EXPECT_EQ(qtdb_isNull(q, 0), 1);
  EXPECT_EQ(str(q, 0), ""); // NULL text: an empty buffer
  EXPECT_DOUBLE_EQ(qtdb_getDouble(q, 1), 3.5);
  EXPECT_EQ(qtdb_gotoNext(q), 0);
  // Positions count from 0; -1 is before the first row, -2 after the last and -3 a missing query.
  EXPECT_EQ(qtdb_whereX(q), -2);

  ASSERT_TRUE(qtdb_exec(q, "INSERT INTO SITECHAN VALUES ('OBN', 1)", false));
  // The same query, reused for a statement without a result, must no longer report the two columns
  // of the SELECT.
  EXPECT_EQ(qtdb_fieldsCount(q), 0);
}

TEST_P(Results, ScrollingAndRandomAccess)
{
  const int q = run("SELECT TBEGIN FROM FILELIST ORDER BY TBEGIN");
  EXPECT_EQ(qtdb_isForwardOnly(q), 0);
  EXPECT_EQ(qtdb_gotoLast(q), 1);
  EXPECT_DOUBLE_EQ(qtdb_getDouble(q, 0), 3.5);
  EXPECT_EQ(qtdb_gotoPrev(q), 1);
  EXPECT_DOUBLE_EQ(qtdb_getDouble(q, 0), 1.5);
  if (kind != Kind::odbc) { // the SQLite ODBC driver has no relative fetch
    // A last argument of 1 makes the move relative: one step from row 0 leads to row 1. With 0, as
    // below, the number is the row itself.
    EXPECT_EQ(qtdb_gotoX(q, 1, 1), 1);
    EXPECT_EQ(qtdb_whereX(q), 1);
  }
  EXPECT_EQ(qtdb_gotoX(q, 0, 0), 1);
  EXPECT_EQ(qtdb_whereX(q), 0);
  EXPECT_EQ(qtdb_gotoFirst(q), 1);
  // Only rows 0 and 1 exist, so moving to row 5 fails.
  EXPECT_EQ(qtdb_gotoX(q, 5, 0), 0);
}

TEST_P(Results, ColumnsByNameTypeAndDescription)
{
  // TBEGIN is selected twice, at 1 and 2, so that the search by name has to choose between them.
  const int q = run("SELECT STA, TBEGIN, TBEGIN, CPATH FROM FILELIST ORDER BY TBEGIN");
  EXPECT_EQ(qtdb_fieldsCount(q), 4);
  EXPECT_EQ(qtdb_findField(q, "sta"), 0);
  EXPECT_EQ(qtdb_findField(q, "TBEGIN"), 2); // of two, the higher index
  EXPECT_EQ(qtdb_findFieldW(q, L"cpath"), 3);
  EXPECT_EQ(qtdb_findField(q, "nope"), -1);
  EXPECT_EQ(qtdb_findField(99, "sta"), -1);
  int b = -1;
  EXPECT_EQ(QString::fromStdString(take(qtdb_getFieldName(q, 0, &b), b)).toUpper(), QStringLiteral("STA"));
  EXPECT_EQ(take(qtdb_getFieldName(q, 9, &b), b), "");
  // Type 5 is the one described as "double" further down, and 7 is what the text columns give; 0
  // stands for a column that does not exist.
  EXPECT_EQ(qtdb_getFieldType(q, 1), 5);
  EXPECT_EQ(qtdb_getFieldType(q, 0), 7);
  EXPECT_EQ(qtdb_getFieldType(q, 9), 0);

  ASSERT_EQ(qtdb_gotoNext(q), 1);
  ASSERT_EQ(qtdb_gotoNext(q), 1); // the row whose CPATH is NULL
  tqtdb_fieldDesc_ d{};
  // nb and tb receive the numbers of the buffers behind d.name and d.typeName. The names must be
  // read before these are freed, and freed before the next call overwrites the numbers.
  int nb = -1, tb = -1;
  ASSERT_EQ(qtdb_getFieldInfo(q, 3, &d, &nb, &tb), 1);
  // The low byte holds the type and bit 0x200 says that the current row has NULL there: set for
  // CPATH in this row, clear for TBEGIN.
  EXPECT_EQ(d.type & 0xff, 7);
  EXPECT_TRUE(d.type & 0x200);
  EXPECT_EQ(QString::fromLatin1(static_cast<char*>(d.name)).toUpper(), QStringLiteral("CPATH"));
  freememCB_qtdb(nb);
  freememCB_qtdb(tb);
  ASSERT_EQ(qtdb_getFieldInfoW(q, 1, &d, &nb, &tb), 1);
  EXPECT_EQ(d.type & 0xff, 5);
  EXPECT_FALSE(d.type & 0x200);
  EXPECT_EQ(std::wstring(static_cast<wchar_t*>(d.typeName)), L"double");
  freememCB_qtdb(nb);
  freememCB_qtdb(tb);
  EXPECT_EQ(qtdb_getFieldInfo(99, 0, &d, &nb, &tb), 0);
}

TEST_P(Results, TablesThenViewsAndTheColumnsOfATable)
{
  int b = -1;
  const QStringList all = names(take(qtdb_getTables(con, &b), b));
  // Fatal, because the lines below take the first two names and the last one without checking the
  // size.
  ASSERT_EQ(all.size(), 3) << all.join(QLatin1Char(',')).toStdString();
  if (isSqlite())
    EXPECT_EQ(all, QStringList({"FILELIST", "SITECHAN", "V1"}));
  else // the driver's order of tables, then the views
    EXPECT_EQ(QSet<QString>(all.begin(), all.begin() + 2), QSet<QString>({"FILELIST", "SITECHAN"}));
  EXPECT_EQ(all.last(), QStringLiteral("V1"));
  EXPECT_EQ(qtdb_getTables(99, &b), nullptr);

  // Tables go by the database's own spelling (PostgreSQL folds to lower case).
  EXPECT_EQ(names(take(qtdb_getTableFields(con, filelist().c_str(), &b), b)),
            QStringList({"CPATH", "TBEGIN", "TEND", "STA"}));
  // An unknown table gives an empty list, while an unknown connection gave a null pointer above.
  EXPECT_EQ(take(qtdb_getTableFields(con, "NOSUCHTABLE", &b), b), "");
  const std::wstring sitechan = kind == Kind::psql ? L"sitechan" : L"SITECHAN";
  EXPECT_EQ(QString::fromStdWString(takeW(qtdb_getTableFieldsW(con, sitechan.c_str(), &b), b)).toUpper(),
            QStringLiteral("STA###N"));
}

// fieldexists gives its list back in both outcomes: the number it used is
// the next one handed out.
TEST_P(Results, FieldExistsFindsCaseFreeAndReleasesItsBuffer)
{
  // TEN is the beginning of TEND and must not be found, so the whole name has to match and not a
  // part of the list.
  for (const auto& c : {std::make_pair("tend", true), std::make_pair("TEND", true), std::make_pair("TEN", false),
                        std::make_pair("NINDEX", false)}) {
    int before = -1;
    // Taking and freeing a buffer shows which number comes next. If fieldexists kept its buffer,
    // that number would still be in use and the second request would get another.
    getmemCB_qtdb(1, &before);
    freememCB_qtdb(before);
    EXPECT_EQ(fieldexists(con, filelist().c_str(), c.first), c.second) << c.first;
    int after = -1;
    getmemCB_qtdb(1, &after);
    EXPECT_EQ(after, before) << c.first;
    freememCB_qtdb(after);
  }
  // A missing connection gives the same false as a missing column, so the result alone does not
  // tell which it was.
  EXPECT_FALSE(fieldexists(99, "FILELIST", "TEND"));
}

QTDB_ON_ALL_BACKENDS(Results);
