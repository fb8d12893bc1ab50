/*
 * Checks searches in strings, lists and vectors by the exact index or value they return, with much
 * weight on what a miss gives. Depending on the helper, a miss returns -1 or the caller's default,
 * and an output argument is either overwritten or left alone. The tests preset outputs to marker
 * values such as 99, 42 or "keep" to tell these apart. Some variables pass from one call to the
 * next, so the order of calls inside a test matters.
 */
#include "support/strsearch.h"

#include <gtest/gtest.h>

#include <climits>

TEST(StrSearch, TwoCharsCompare)
{
  // A '*' on either side matches anything, even an empty string. Two blanks, two underscores and
  // the empty string are equal to one another, but a single blank or underscore does not equal the
  // empty string. Case is ignored.
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"*", "XX", true},   {"", "*", true},    {"  ", "__", true}, {"", "  ", true},
      {"__", "", true},    {"ii", "II", true}, {" ", "", false},   {"00", "0", false},
      {"_", "", false},    {"IU", "II", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(twoCharsCompare(c.a, c.b), c.same) << "'" << c.a << "' vs '" << c.b << "'";
}

TEST(StrSearch, CompareWithWildcard)
{
  // The mask has to cover the whole string, case ignored: "BH" does not match "BHZ", and '?' takes
  // exactly one character, so "BH?" fails on "BHZZ".
  struct Case {
    const char* s;
    const char* mask;
    bool match;
  } cases[] = {
      {"BHZ", "bh?", true},         {"BHZ", "B*", true},         {"BHZ", "H*", false},
      {"LHZ", "[BL]H[ZNE]", true},  {"SHZ", "[BL]H[ZNE]", false}, {"BH1", "BH[0-9]", true},
      {"", "", true},               {"BHZ", "", false},          {"BHZ", "*", true},
      {"BHZ", "BH", false},         {"bhz", "BHZ", true},        {"BHZZ", "BH?", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(compareWithWC(c.s, c.mask), c.match) << c.s << " ~ " << c.mask;
}

TEST(StrSearch, FindInStringList)
{
  const QStringList l{"x", "ODBC Data Sources", "y"};
  EXPECT_EQ(findstsstr(l, "odbc data sources", false, -1), 1);
  // The last argument is what a miss returns; -7 cannot be mistaken for an index.
  EXPECT_EQ(findstsstr(l, "odbc data sources", true, -7), -7);
  EXPECT_EQ(findstsstr(l, "y", true, -1), 2);
}

TEST(StrSearch, CharacterPositions)
{
  const QString s = "ab, cd";
  EXPECT_EQ(ansichsposn(" ,", s, 0), 2);
  EXPECT_EQ(ansichsposn(" ,", s, 4), -1);
  EXPECT_EQ(ansichsposn(" ,", s, 6), -1);
  EXPECT_EQ(ansichsposnnot(" ,", s, 2), 4);
  // Backward searches take -1 as the last character. With six characters, -7 lies before the first
  // and finds nothing.
  EXPECT_EQ(ansichsposnb(" ,", s, -1), 3);
  EXPECT_EQ(ansichsposnb(" ,", s, 1), -1);
  EXPECT_EQ(ansichsposnb(" ,", s, -7), -1);
  EXPECT_EQ(ansichsposnnotb(" ,", s, 3), 1);
  EXPECT_EQ(ansichposnb('c', s, -1), 4);
  EXPECT_EQ(ansichposnnot('a', "aab", 0), 2);
  // The found character is written only on a hit, so '?' survives the second search.
  QChar found('?');
  EXPECT_EQ(ansiposq("key=\"v\"", "'\"", found), 4);
  EXPECT_EQ(found, QChar('"'));
  found = '?';
  EXPECT_EQ(ansiposq("plain", "'\"", found), -1);
  EXPECT_EQ(found, QChar('?'));
  // getrcha counts from the right, starting at 0; an index out of range gives a null QChar.
  EXPECT_EQ(getrcha("abc", 0), QChar('c'));
  EXPECT_EQ(getcha("abc", 3), QChar());
  EXPECT_EQ(getcha("abc", -1), QChar());
  EXPECT_EQ(getrcha("abc", 3), QChar());
  EXPECT_EQ(nonspaces(" a\tb "), 3);
}

TEST(StrSearch, BackwardTagScan)
{
  // "<a><b>" : scanning from the end with depth 2 stops at the first '>'.
  int pos = -1, depth = 2;
  EXPECT_TRUE(backlt(pos, 6, "<a><b>", depth));
  EXPECT_EQ(pos, 3);
  EXPECT_EQ(depth, 0);
  pos = 4;
  depth = 3;
  // A failed scan leaves pos alone but still changes depth, here from 3 to 2, so both are set
  // again before the next call.
  EXPECT_FALSE(backlt(pos, 6, "<a><b>", depth));
  EXPECT_EQ(pos, 4);
  EXPECT_EQ(depth, 2);
  pos = -1;
  depth = 1;
  EXPECT_FALSE(backlt(pos, 0, "", depth));
}

TEST(StrSearch, VectorAndListSearches)
{
  EXPECT_EQ(iofstra({"a", "Bc", "bc"}, "BC"), 1);
  EXPECT_EQ(iofint2({"x", "012", "12"}, 12), 1);
  QStringList ints{"", "x", "7", "7"};
  EXPECT_EQ(iofint(&ints, 7), 2);
  // Entries that are not numbers are skipped, not read as 0, so 0 is not found.
  EXPECT_EQ(iofint(&ints, 0), -1);
  EXPECT_EQ(iofint(nullptr, 0), -1);
  // The third argument limits how far the search goes: 1 ends it before index 2, while -1 and 9
  // let it get there.
  EXPECT_EQ(iofinta({1, 2, 3, 2}, 3, 1), -1);
  EXPECT_EQ(iofinta({1, 2, 3, 2}, 3, -1), 2);
  EXPECT_EQ(iofinta({1, 2, 3, 2}, 3, 9), 2);

  QVector<QString> pm{"a", "1", "B", "2", "b"};
  QString v = "keep";
  EXPECT_TRUE(findpm(&pm, "B", v));
  EXPECT_EQ(v, "2");
  v = "keep";
  EXPECT_FALSE(findpm(&pm, "b", v));  // a name without its value is no pair
  EXPECT_EQ(v, "keep");
}

TEST(StrSearch, FindAlikeJudgesFirstOccurrence)
{
  QStringList l{"abab"};
  // With -1 the first occurrence has to end the entry. In "abab" it ends at index 2, so the second
  // "ab" does not help; in "zab" further down it does.
  EXPECT_EQ(findalike(&l, "ab", -1), -1);
  EXPECT_EQ(findalike(&l, "ab", 1), 0);
  EXPECT_EQ(findalike(&l, "ba", 2), 0);
  EXPECT_EQ(findalike(&l, "ba", 0), 0);
  QStringList l2{"xx", "zab"};
  EXPECT_EQ(findalike(&l2, "ab", -1), 1);
  EXPECT_EQ(findalike(nullptr, "ab", 0), -1);
}

TEST(StrSearch, FindLikeLowersHayAndSearchesFromTheEnd)
{
  QVector<QString> hay{"MySQL Driver", "SQLite3", "sqlite"};
  QVector<QString> needles{"mysql", "sqlite", "Sqlite"};
  int where = 99;
  // The result is the needle's index and where is the index in hay. Hay is lowered in place but
  // the needles are not, which is why the capital S cannot match.
  EXPECT_EQ(findlikestr(hay, needles, &where), 1);  // "Sqlite" never matches
  EXPECT_EQ(where, 2);
  EXPECT_EQ(hay.at(0), "mysql driver");
  QVector<QString> none{"ORACLE"};
  EXPECT_EQ(findlikestr(hay, none, &where), -1);
  EXPECT_EQ(where, -1);
}

TEST(StrSearch, AddSortedGoesAfterEqual)
{
  QStringList l{"A", "B", "c"};
  // The order ignores case, so "b" lands behind "B". The list keeps each insertion, and the next
  // call sees four entries.
  EXPECT_EQ(addsorted(&l, "b"), 2);
  EXPECT_EQ(l, QStringList({"A", "B", "b", "c"}));
  EXPECT_EQ(addsorted(&l, "z"), 4);
  EXPECT_EQ(addsorted(&l, ""), 0);
}

TEST(StrSearch, MaxAndMin)
{
  QStringList l{"", "5", "x", "-3", "5", "-3"};
  int mx = 0, mn = 0, imx = 0, imn = 0;
  // Entries that are not numbers are skipped, and of equal values the first gives the index.
  maxnmin(&l, mx, mn, &imx, &imn);
  EXPECT_EQ(mx, 5);
  EXPECT_EQ(imx, 1);
  EXPECT_EQ(mn, -3);
  EXPECT_EQ(imn, 3);
  QStringList empty;
  // With no numbers the limits come back as the extremes of int, so only the index -1 tells that
  // nothing was found.
  maxnmin(&empty, mx, mn, &imx, &imn);
  EXPECT_EQ(mx, INT_MIN);
  EXPECT_EQ(mn, INT_MAX);
  EXPECT_EQ(imx, -1);
  EXPECT_EQ(imn, -1);

  bool found = true;
  EXPECT_EQ(maxi({3, 9, -1}, &found), 9);
  EXPECT_TRUE(found);
  EXPECT_EQ(maxi({INT_MIN}, &found), INT_MIN);
  EXPECT_FALSE(found);
}

TEST(StrSearch, ValueCounts)
{
  // Each point holds a value in x and its count in y; a new value is appended with count 1.
  QVector<tpoint> v;
  cntfilli(&v, 5);
  cntfilli(&v, 7);
  cntfilli(&v, 5);
  ASSERT_EQ(v.size(), 2);
  EXPECT_EQ(v[0].x, 5);
  EXPECT_EQ(v[0].y, 2);
  EXPECT_EQ(v[1].x, 7);
  EXPECT_EQ(v[1].y, 1);
  int rest = -1;
  // Returns the index of the highest count and puts the sum of the other counts in rest. If no
  // count qualifies, rest is not written.
  EXPECT_EQ(cntmaxcnti(&v, &rest), 0);
  EXPECT_EQ(rest, 1);
  EXPECT_EQ(cntfindi(&v, 7), 1);
  EXPECT_EQ(cntfindi(&v, 6), -1);

  // Equal counts: the first wins; zero counts never qualify.
  QVector<tpoint> ties{{1, 0}, {2, 3}, {3, 3}};
  EXPECT_EQ(cntmaxcnti(&ties, &rest), 1);
  EXPECT_EQ(rest, 3);
  QVector<tpoint> zeros{{1, 0}};
  rest = 42;
  EXPECT_EQ(cntmaxcnti(&zeros, &rest), -1);
  EXPECT_EQ(rest, 42);
}
