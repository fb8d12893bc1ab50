/*
 * Feeds the string-building helpers literal inputs and compares the exact text that comes back.
 * Most tests walk a local table of cases with EXPECT, so one failing row does not hide the rows
 * after it. The padding helpers run the same rows through their QString and QByteArray overloads,
 * which therefore have to agree. No test leaves state behind for another, but the in-place helpers
 * change one string step by step, so the order of steps inside those tests matters.
 */
#include "support/strbuild.h"

#include <gtest/gtest.h>

#include <QLocale>

TEST(StrBuild, PaddingAndTwoDigitFields)
{
  // With left set, the fill goes in front of the text, otherwise behind it. A width no greater
  // than the text's length, zero and negative included, returns the text whole: "123456" at width
  // 5 keeps its six characters.
  struct Case {
    const char* s;
    int width;
    bool left;
    const char* want;
  } cases[] = {
      {"42", 5, true, "   42"}, {"42", 5, false, "42   "}, {"123456", 5, true, "123456"},
      {"42", 0, true, "42"},    {"42", -3, false, "42"},   {"", 2, true, "  "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(extends(QString(c.s), ' ', c.width, c.left), QString(c.want)) << c.s << " " << c.width;
    EXPECT_EQ(extends(QByteArray(c.s), ' ', c.width, c.left), QByteArray(c.want)) << c.s << " " << c.width;
  }
  EXPECT_EQ(extends(QString("5"), '0', 3, false), "500");

  // Short text gets leading zeros up to two characters, so empty gives "00"; longer text such as
  // "123" is not cut.
  const char* edas[][2] = {{"", "00"}, {"7", "07"}, {"12", "12"}, {"123", "123"}};
  for (auto& e : edas) {
    EXPECT_EQ(eda(QString(e[0])), QString(e[1]));
    EXPECT_EQ(eda(QByteArray(e[0])), QByteArray(e[1]));
  }
}

TEST(StrBuild, MemreplTurnsBlankPaddingIntoNul)
{
  char buf[7] = {'A', 'B', ' ', ' ', ' ', 'C', ' '};
  memrepl(buf, 5, ' ', '\0');
  // Both byte arrays need the explicit length 7, since a length taken from the first NUL would
  // compare only "AB".
  EXPECT_EQ(QByteArray(buf, 7), QByteArray("AB\0\0\0C ", 7));  // stops at len
  memrepl(buf, 0, 'A', 'x');
  EXPECT_EQ(buf[0], 'A');
}

TEST(StrBuild, ReplaceCharsMapsLikeATable)
{
  const QString fileChars = ":/\\?*\"><|";
  // The character at position i of from becomes the one at position i of to. If to is shorter, its
  // last character serves the rest, so "abc" with "xy" gives x, y, y; an empty to stands for
  // underscores, and surplus characters in to are ignored.
  struct Case {
    const char* s;
    QString from;
    const char* to;
    Qt::CaseSensitivity cs;
    const char* want;
  } cases[] = {
      {"srv:80/x", fileChars, "_________", Qt::CaseSensitive, "srv_80_x"},
      {"srv:80/x", fileChars, "", Qt::CaseSensitive, "srv_80_x"},
      {"a|b<c>\"d", fileChars, "", Qt::CaseSensitive, "a_b_c__d"},
      {"abc", "abc", "x", Qt::CaseSensitive, "xxx"},
      {"abc", "abc", "xy", Qt::CaseSensitive, "xyy"},
      {"abc", "ab", "xyz", Qt::CaseSensitive, "xyc"},
      {"aAb", "a", "z", Qt::CaseInsensitive, "zzb"},
      {"aAb", "a", "z", Qt::CaseSensitive, "zAb"},
      {"abca", "aa", "xy", Qt::CaseSensitive, "xbcx"},  // first occurrence in from
      {"abc", "", "x", Qt::CaseSensitive, "abc"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(replaceChars(c.s, c.from, c.to, c.cs), QString(c.want)) << c.s << " / " << c.to;
}

TEST(StrBuild, JoinsAndChoices)
{
  QStringList two{"a", "b"}, one{"a"}, none;
  EXPECT_EQ(makelist(&two, ",", false), "a,b");
  EXPECT_EQ(makelist(&two, ",", true), "a,b,");
  EXPECT_EQ(makelist(&one, ",", false), "a");
  EXPECT_EQ(makelist(&none, ",", false), "");
  EXPECT_EQ(makelist(&none, ",", true), ",");
  // Quotes inside an entry are doubled and the separator stays outside the quotes.
  QStringList q{"it's", "x"};
  EXPECT_EQ(makelistq(&q, ", ", '\'', false), "'it''s', 'x'");

  EXPECT_EQ(emprepl("", "x"), "x");
  EXPECT_EQ(emprepl(" ", "x"), " ");
  EXPECT_EQ(divsp("a", ""), "a");
  EXPECT_EQ(divsp("", "b"), "b");
  EXPECT_EQ(divsp("a", "b"), "a b");
  EXPECT_EQ(strbool(false, "t", "f"), "f");
  EXPECT_EQ(nlstr(true, "s"), "");
  EXPECT_EQ(empcell(""), "&nbsp");
  EXPECT_EQ(addkla("7"), "K=7");
  EXPECT_EQ(addkla(""), "");
}

TEST(StrBuild, InPlaceReplacing)
{
  QString s = "abcdef";
  // Three characters from index 1, "bcd", give way to the two of "XY", so the string shrinks by
  // one.
  replacestrnew(s, "XY", 1, 3);
  EXPECT_EQ(s, "aXYef");
  s = "abcdef";
  // This form overwrites as many characters as the new text has. An index equal to the length
  // appends, as 8 does below, while one beyond it, such as 20, changes nothing.
  replacestreq(s, "XY", 2);
  EXPECT_EQ(s, "abXYef");
  replacestreq(s, "1234", 4);
  EXPECT_EQ(s, "abXY1234");  // grows past its end
  replacestreq(s, "Z", 8);
  EXPECT_EQ(s, "abXY1234Z");
  replacestreq(s, "Q", 20);
  EXPECT_EQ(s, "abXY1234Z");
  QString e;
  // An empty string stays empty, even though index 0 equals its length.
  replacestreq(e, "Q", 0);
  EXPECT_EQ(e, "");
}

TEST(StrBuild, TrimmingAndCleaning)
{
  // The decimal point comes from the default locale, so the expected texts also hold where it is a
  // comma.
  const QString dp = QLocale().decimalPoint();
  EXPECT_EQ(omiz("12" + dp + "500"), "12" + dp + "5");
  EXPECT_EQ(omiz("12" + dp + "000"), "12");
  EXPECT_EQ(omiz("100"), "100");

  EXPECT_EQ(trimright("ab  "), "ab");
  EXPECT_EQ(trimright("   "), "");
  EXPECT_EQ(trimright("a b\t\n"), "a b");
  EXPECT_EQ(cleanstrend(QString("ab\r\n\x01")), "ab");
  EXPECT_EQ(cleanstrend(QString("\r\n")), "");
  // Only control characters are cut from the end here; a trailing blank stays, unlike with
  // trimright.
  EXPECT_EQ(cleanstrend("ab "), "ab ");
  EXPECT_EQ(cleanstr("a\tb\nc", true), "a b c");
  EXPECT_EQ(cleanstr("a\tb\nc", false), "abc");
}

TEST(StrBuild, Odometer)
{
  // The last character moves up one code. A '~' wraps to '!' and carries to the left, so "a~"
  // gives "b!"; a string of nothing but '~' restarts as a single '!'.
  const char* cases[][2] = {{"", "!"}, {"~", "!"}, {"a", "b"}, {"a~", "b!"}, {"~~", "!"}, {" ", "!"}, {"a}", "a~"}};
  for (auto& c : cases)
    EXPECT_EQ(addstr1(c[0]), QString(c[1])) << "'" << c[0] << "'";
}

TEST(StrBuild, CharacterCodeMarkers)
{
  // A marker is a decimal character code between "@#$" and "$#@", so 65 gives "A". Malformed
  // markers stay as text and the scan goes on behind them. 65601 is 65536 + 65 and so also gives
  // "A".
  const char* cases[][2] = {
      {"abc", "abc"},
      {"x@#$65$#@y", "xAy"},
      {"a@#$13$#@@#$10$#@b", "a\r\nb"},
      {"a@#$zz$#@b", "a@#$zz$#@b"},
      {"a@#$zz$#@b@#$66$#@", "a@#$zz$#@bB"},
      {"a@#$13 b", "a@#$13 b"},
      {"a@#$$#@b", "a@#$$#@b"},  // no digits between: no marker
      {"@#$65601$#@", "A"},       // low 16 bits
  };
  for (auto& c : cases)
    EXPECT_EQ(getnl(c[0]), QString(c[1])) << c[0];
}

TEST(StrBuild, Quoting)
{
  EXPECT_EQ(ansiquotedstr("it's", '\''), "'it''s'");
  EXPECT_EQ(ansiquotedstr2("it's", '\''), "it''s");
  EXPECT_EQ(doublequotes("a\"b`c", "\"`"), "a\"\"b``c");
  EXPECT_EQ(adbquotes[0], "34");
  EXPECT_EQ(adbquotes[1], "96");
  QString s = "a &lt;b&gt; &ltc";
  replss(s);
  EXPECT_EQ(s, "a <b> <c");
  EXPECT_EQ(mdate0, QDate(1899, 12, 30));
}

TEST(StrBuild, CaseConversionSparesQuotedSpans)
{
  // A span closes at the next quote of any kind, so the ' after eF opens a
  // new span that never closes.
  const char* cases[][2] = {
      {"ABC \"DeF\" GHI", "abc \"DeF\" ghi"},
      {"AB \"CD", "ab \"CD"},
      {"Ab 'Cd\" eF' Gh", "ab 'Cd\" ef' Gh"},
      {"", ""},
  };
  for (auto& c : cases)
    EXPECT_EQ(ansilowercaseq(c[0], "\"'"), QString(c[1])) << c[0];
  EXPECT_EQ(ansiuppercaseq("ab \"cd\" ef", "\""), "AB \"cd\" EF");
}
