#include "support/extras/htmltable.h"

#include <gtest/gtest.h>

typedef QVector<QVector<int> > Grid;

static std::string show(const Grid& g)
{
  std::string s;
  for (const QVector<int>& r : g) {
    s += "(";
    for (int i = 0; i < r.size(); ++i)
      s += (i ? "," : "") + std::to_string(r.at(i));
    s += ")";
  }
  return s;
}

static std::string show(const QStringList& l)
{
  std::string s;
  for (const QString& t : l)
    s += "[" + t.toStdString() + "]";
  return s;
}

TEST(ExtrasHtml, TablesToCellsAndGrid)
{
  struct Case {
    const char* html;
    int count;
    const char* cells;
    const char* grid;
  } cases[] = {
      {"<table><tr><td>a</td><td>b</td></tr><tr><td colspan=2>c</td></tr></table>", 3, "[a][b][c]",
       "(1,2)(3,3)"},
      {"<table><tr><td rowspan=\"2\">a</td><td>b</td></tr><tr><td>c</td></tr></table>", 3, "[a][b][c]",
       "(1,2)(1,3)"},
      {"<table><tr><td rowspan='3'>a</td></tr><tr></tr><tr></tr><tr><td>b</td></tr></table>", 2, "[a][b]",
       "(1)(1)(1)(2)"},
      {"<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>", 3, "[a][b][c]", "(1,2)(3,0)"},
      // Text: a '<' that starts no tag, the two entities, br joining, line feeds.
      {"<table><tr><td>1<2</td><td>&lt;x&gt;</td><td>a<br>b</td><td>p\nq</td></tr></table>", 4,
       "[1<2][<x>][ab][pq]", "(1,2,3,4)"},
      // A formatting tag ends the reading: its cell keeps the text before it.
      {"<table><tr><td>x <b>bold</b></td><td>y</td></tr></table>", 1, "[x ]", "(1)"},
      // No closing tags at all: the last cell keeps its text.
      {"<table><tr><td>a<td>b", 2, "[a][b]", "(1,2)"},
      // Upper case tags, attributes with spaces around '=', a repeated one.
      {"<TABLE border=1><TR><TD COLSPAN = 2 colspan=3>w</TD></TR><tr><td>z</td></tr></TABLE>", 2, "[w][z]",
       "(1,1,1)(2,0,0)"},
      // A td before any tr opens the first row.
      {"<table><td>a</td><td>b</td><tr><td>c</td></table>", 3, "[a][b][c]", "(1,2)(3,0)"},
      // Spans below 1 or not a number count as 1.
      {"<table><tr><td colspan=0>a</td><td rowspan=-4>b</td><td colspan=x>c</td></tr></table>", 3,
       "[a][b][c]", "(1,2,3)"},
      // A cell that finds its row full up to a rowspan goes right of it.
      {"<table><tr><td>a</td><td rowspan=2>b</td></tr><tr><td colspan=2>c</td></tr></table>", 3, "[a][b][c]",
       "(1,2,0,0)(0,2,3,3)"},
      // A '=' before any attribute: the cell is placed, its text never read.
      {"<table><tr><td>a</td><td =3>b</td></tr></table>", 2, "[a]", "(1,2)"},
      {"no table at all", 0, "", ""},
  };
  for (const Case& c : cases) {
    Grid grid{{9}};
    QStringList cells{"old"};
    EXPECT_EQ(gethtmltable(QString::fromUtf8(c.html), grid, &cells), c.count) << c.html;
    EXPECT_EQ(show(cells), c.cells) << c.html;
    EXPECT_EQ(show(grid), c.grid) << c.html;
    for (const QVector<int>& r : grid)
      EXPECT_EQ(r.size(), grid.first().size()) << c.html;
  }
}

TEST(ExtrasHtml, TagReaderAttributesAndResult)
{
  struct Case {
    const char* text;
    bool result;
    const char* name;
    const char* params;  // name=value;...
    int position;
    const char* before;
  } cases[] = {
      {"ab<TD Width = 5 ALIGN='Left Top' nowrap>rest", true, "td", "width=5;align=left top;nowrap=;", 40,
       "ab"},
      {"<td a=\"x\" b='y'>", true, "td", "a=x;b=y;", -1, ""},
      {"<td>>x", true, "td", "", 4, ""},
      {"<td =5>", false, "td", "", -1, ""},
      {"<td a =5>", true, "td", "a=5;", -1, ""},
      {"<b>x", false, "b", "", 3, ""},
      {"<b>", true, "b", "", -1, ""},  // cut off by the end: taken as it is
      {"<td", false, "td", "", -1, ""},
      {"x&gt;y", false, "unchanged", "", -1, "x>y"},
  };
  const QVector<QString> names{"td", "tr"};
  for (const Case& c : cases) {
    THTMLcommand cmd;
    cmd.name = "unchanged";
    QString before;
    int pos = 0;
    const QString text = QString::fromUtf8(c.text);
    EXPECT_EQ(readhtmlcomm(text, text.size(), pos, cmd, before, names), c.result) << c.text;
    EXPECT_EQ(cmd.name, QString(c.name)) << c.text;
    std::string params;
    for (const THTMLparam& p : cmd.params)
      params += (p.name + "=" + p.value + ";").toStdString();
    EXPECT_EQ(params, c.params) << c.text;
    EXPECT_EQ(pos, c.position) << c.text;
    EXPECT_EQ(before, QString(c.before)) << c.text;
  }

  THTMLcommand cmd;
  cmd.params = {{"a", "1"}, {"b", "2"}, {"a", "3"}};
  EXPECT_EQ(findhtmlparam(cmd, "A"), 2);
  EXPECT_EQ(findhtmlparam(cmd, "c"), -1);
  EXPECT_EQ(clearctrlsymb("a\nb\r\n"), QString("ab\r"));
}

// Spans are held to the limits browsers apply, so one tag cannot ask for
// billions of entries nor overflow column + span.
TEST(ExtrasHtml, HugeSpansAreBounded)
{
  Grid grid;
  QStringList cells;
  EXPECT_EQ(gethtmltable("<tr><td colspan=2147483647 rowspan=3>a</td><td colspan=2147483647>b</td>", grid, &cells),
            2);
  ASSERT_EQ(grid.size(), 3);
  EXPECT_EQ(grid.at(0).size(), 2000);
  EXPECT_EQ(grid.at(2).size(), 2000);
  EXPECT_EQ(grid.at(2).at(999), 1);
  EXPECT_EQ(grid.at(0).at(1000), 2);
}
