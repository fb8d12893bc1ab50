/*
 * Checks how text is cut into words, by separators and quotes, by fixed spans or as name and value
 * pairs. The single-word reader works as a cursor: the caller passes a position, which moves to
 * the start of the next word or becomes -1 when the text is used up. Output containers often start
 * with a leftover entry, which shows whether a call replaces or extends what is there.
 */
#include "support/words.h"

#include <gtest/gtest.h>

// Brackets and bars make empty words visible in a failure message: a, an empty word and b print as
// [a||b].
static QString show(const QStringList& l)
{
  return "[" + l.join("|") + "]";
}

TEST(Words, FieldSplitting)
{
  // With a comma each separator ends a field, so a trailing one leaves an empty last word. Runs of
  // spaces merge, and trailing spaces add nothing. A doubled quote inside quotes stands for one
  // quote character, and an unclosed quote yields an empty word.
  struct Case {
    const char* s;
    const char* seps;
    QStringList want;
  } cases[] = {
      {"a,,b", ",", {"a", "", "b"}},
      {"a, b", ", ", {"a", "b"}},
      {"a,b,", ",", {"a", "b", ""}},
      {"a,b,,", ",", {"a", "b", "", ""}},
      {",a", ",", {"", "a"}},
      {" a b", " ", {"", "a", "b"}},
      {"a   b  ", " ", {"a", "b"}},
      {"a ; b", " ;", {"a", "b"}},
      {"one", ",", {"one"}},
      {"\"x,y\",z", ",", {"x,y", "z"}},
      {"\"a\"\"b\",c", ",", {"a\"b", "c"}},
      {"\"\"\"\"", ",", {"\""}},
      {"a,\"bc", ",", {"a", ""}},
      {"\"a, b\" c", " ,", {"a, b", "c"}},
      {"x\"y z\"w", " ", {"xy zw"}},
      {"", ",", {}},
  };
  for (const Case& c : cases) {
    QStringList out{"old"};
    // The last argument asks for the output to be cleared first, so "old" must vanish here; with
    // false, words are appended.
    getwords(c.s, c.seps, "\"", out, true);
    EXPECT_EQ(show(out), show(c.want)) << c.s;
    QVector<QString> vout;
    getwords(c.s, c.seps, "\"", vout, false);
    EXPECT_EQ(show(QStringList(vout.toList())), show(c.want)) << c.s;
  }
  QStringList keep{"old"};
  getwords("a", ",", "\"", keep, false);
  EXPECT_EQ(keep, QStringList({"old", "a"}));
}

TEST(Words, SingleWords)
{
  QString run = "x";
  int pos = 3;
  // Starting at the end of the text still resets both outputs: the position becomes -1 and the old
  // run "x" is emptied.
  EXPECT_EQ(getword("abc", 3, pos, ",", "\"", &run), "");
  EXPECT_EQ(pos, -1);
  EXPECT_EQ(run, "");

  pos = 0;
  // The run covers indexes 2 to 5, so the next word starts at 6.
  EXPECT_EQ(getword("ab ,; cd", 8, pos, " ,;", "", &run), "ab");
  EXPECT_EQ(run, " ,; ");
  EXPECT_EQ(pos, 6);
  EXPECT_EQ(getword("ab ,; cd", 8, pos, " ,;", "", &run), "cd");
  EXPECT_EQ(pos, -1);

  // A quote of another kind right after a closing candidate spoils the word.
  pos = 0;
  EXPECT_EQ(getword("'a\"'b,c", 7, pos, ",", "'\"", nullptr), "");
  EXPECT_EQ(pos, -1);
  // A quote of another kind inside the span is dropped.
  pos = 0;
  EXPECT_EQ(getword("'a\"b',c", 7, pos, ",", "'\"", nullptr), "ab");
  EXPECT_EQ(pos, 6);
  // len limits what is read.
  pos = 0;
  // The comma at index 3 lies beyond the length of 2, so the text ends after "ab".
  EXPECT_EQ(getword("abc,d", 2, pos, ",", "", nullptr), "ab");
  EXPECT_EQ(pos, -1);
}

TEST(Words, WordsWithTheirSeparatorRuns)
{
  QVector<QString> words{"old"}, runs;
  // Each word is paired with the separators that follow it; the whole ";;" belongs to "b" and no
  // empty word comes after it.
  getwords3("a;b;;", ";", "\"", words, runs);
  EXPECT_EQ(words, QVector<QString>({"a", "b"}));
  EXPECT_EQ(runs, QVector<QString>({";", ";;"}));

  runs.clear();
  getwords3("a;\"b", ";", "\"", words, runs);  // an empty last word is left out
  EXPECT_EQ(words, QVector<QString>({"a"}));
  EXPECT_EQ(runs, QVector<QString>({";"}));

  runs.clear();
  getwords3(";a", ";", "", words, runs);
  EXPECT_EQ(words, QVector<QString>({"", "a"}));
  EXPECT_EQ(runs, QVector<QString>({";", ""}));
}

TEST(Words, FixedSpans)
{
  // Both ends of a span are inclusive. An end of -1 means up to the last character and is written
  // back as the real index, here 5.
  QVector<tpoint> spans{{0, 1}, {3, -1}};
  QVector<QString> out;
  EXPECT_TRUE(getwords2("abcdef", spans, out, false));
  EXPECT_EQ(out, QVector<QString>({"ab", "def"}));
  EXPECT_EQ(spans[1].y, 5);

  QVector<tpoint> trimmed{{0, 3}, {4, 7}};
  out.clear();
  EXPECT_TRUE(getwords2(" ab  cd ", trimmed, out, true));
  EXPECT_EQ(out, QVector<QString>({"ab", "cd"}));

  // One bad span fails the whole call, and not even the valid "ab" before it is delivered.
  QVector<tpoint> bad{{0, 1}, {2, 9}};
  out.clear();
  EXPECT_FALSE(getwords2("abcdef", bad, out, false));
  EXPECT_TRUE(out.isEmpty());
  QVector<tpoint> past{{6, -1}};
  EXPECT_FALSE(getwords2("abcdef", past, out, false));

  QVector<tpoint> none;
  out = {"kept"};
  EXPECT_TRUE(getwords2("abc", none, out, false));
  EXPECT_EQ(out, QVector<QString>({"kept"}));
}

TEST(Words, Parameters)
{
  // Names and values alternate in the output, so a lone last name gets an empty value. Only the
  // first equals sign splits, which keeps "a=b" whole as the value of x.
  struct Case {
    const char* s;
    bool upper;
    QVector<QString> want;
  } cases[] = {
      {"a=1", false, {"a", "1"}},
      {"a = 1", false, {"a", "1"}},
      {"a =1", false, {"a", "1"}},
      {"a= 1", false, {"a", "1"}},
      {"a b c", false, {"a", "b", "c", ""}},
      {"a=1 b=2", false, {"a", "1", "b", "2"}},
      {"x=a=b", false, {"x", "a=b"}},
      {"a=", false, {"a", ""}},
      {"name=\"two words\"", false, {"name", "two words"}},
      {"  Host=srv  ", true, {"HOST", "SRV"}},
      {"", false, {}},
  };
  for (const Case& c : cases) {
    QVector<QString> out{"old"};
    parsepms(c.s, out, c.upper);
    EXPECT_EQ(out, c.want) << c.s;
  }
}
