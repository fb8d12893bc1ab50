/*
 * Checks the text, parameter and data-source helpers by feeding them small literal inputs and
 * comparing whole results. Binary and settings input goes through files in temporary folders that
 * vanish with each test. The Oracle tests share a fixture: writeTns creates a home with its
 * tnsnames.ora, setHomes registers such homes in the settings store, and only then do readora_dsns
 * and readdss look them up. Output arguments often start with stale content, so a helper that
 * appended instead of replacing would fail.
 */
#include "support/extras/textlist.h"

#include "support/qnsettings.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

// Brackets make blanks and empty entries visible: a list holding one empty string gives "[]",
// while an empty list gives "".
static std::string show(const QStringList& l)
{
  std::string s;
  for (const QString& t : l)
    s += "[" + t.toStdString() + "]";
  return s;
}

TEST(ExtrasText, FitToWidth)
{
  // The width is a target, not a hard cap: a 14-letter word stays whole at width 5. Trailing
  // blanks do not count, so " a  b   " fits in 5 although it has 8 characters. Indentation stays
  // on the first line; with seven blanks at width 7 it fills a line alone and x moves down.
  // Without wrap, only newlines split the text and the width is ignored.
  struct Case {
    const char* text;
    bool wrap;
    int width;
    const char* lines;
  } cases[] = {
      {"aaa bbb ccc ddd", true, 10, "[aaa bbb][ccc ddd]"},
      {"the quick brown fox jumps over", true, 10, "[the quick][brown fox][jumps over]"},
      {"  indented line that is long", true, 10, "[  indented][line that][is long]"},
      {"       x y z w v", true, 7, "[       ][x][y z w v]"},
      {"abcdefghijklmn xy", true, 5, "[abcdefghijklmn][xy]"},
      // A line that fits is left alone, inner and outer spaces included.
      {" a  b   ", true, 5, "[ a  b   ]"},
      {"aaa bbb ccc ddd\n  short", true, 10, "[aaa bbb][ccc ddd][  short]"},
      {"one\n\ntwo", false, 1, "[one][][two]"},
      {"", true, 10, "[]"},
      // A word stored on its own line never runs into the last word.
      {"  abcd e", true, 5, "[  ][abcd][e]"},
      {"aaaa bbbb          c", true, 10, "[aaaa bbbb][c]"},
      {"ab          cd          e", true, 10, "[ab][cd e]"},
      {"aaa          b", true, 10, "[aaa          b]"},  // one line out: kept as it was
  };
  for (const Case& c : cases) {
    QStringList lines{"old"};
    const int n = fitstrtowid(QString::fromUtf8(c.text), c.wrap, c.width, lines);
    EXPECT_EQ(show(lines), c.lines) << c.text;
    // The return value must match the list size, and even empty text yields one line, never zero.
    EXPECT_EQ(n, lines.size()) << c.text;
  }
}

TEST(ExtrasText, ControlCharactersAsMarkers)
{
  // Each control character becomes its decimal code between markers, tab being 9 and 0x1f being
  // 31. The blank and the Cyrillic letter pass through unchanged.
  EXPECT_EQ(setnl(QString::fromUtf8("a\tb\nв \x1f")), QString::fromUtf8("a@#$9$#@b@#$10$#@в @#$31$#@"));
  EXPECT_EQ(setnl(QString(QChar(0)) + "x"), QString("@#$0$#@x"));
}

TEST(ExtrasText, ZeroTerminatedStrings)
{
  QTemporaryDir dir;
  QFile f(dir.filePath("z.bin"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // The explicit length of 11 is needed because the data contains zeros: 2 letters, a zero, 3
  // bytes, a zero and 4 letters. The high bytes are Windows-1251 letters, which the expected UTF-8
  // strings below spell out.
  f.write(QByteArray("ab\0\xC6\xE5\xF1\0tail", 11));
  f.close();
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  QString s = "old";
  // A limit of 0 succeeds, clears the string and leaves the file position alone.
  EXPECT_TRUE(readasciiz(&f, s, 0));
  EXPECT_EQ(s, QString());
  EXPECT_EQ(f.pos(), 0);
  // A limit of -1 means no limit. The zero is consumed too, so the next read starts at the first
  // high byte.
  EXPECT_TRUE(readasciiz(&f, s, -1));
  EXPECT_EQ(s, QString("ab"));
  EXPECT_TRUE(readasciiz(&f, s, 2));  // stops at the limit, zero not reached
  EXPECT_EQ(s, QString::fromUtf8("Же"));
  EXPECT_TRUE(readasciiz(&f, s, 10));
  EXPECT_EQ(s, QString::fromUtf8("с"));
  EXPECT_FALSE(readasciiz(&f, s, 10));  // the file ends before a zero
  EXPECT_EQ(s, QString("tail"));
  EXPECT_FALSE(readasciiz(&f, s, 10));
  EXPECT_EQ(s, QString());
  f.close();
  EXPECT_FALSE(readasciiz(&f, s, 10));  // not open
}

TEST(ExtrasText, ParametersFromSettings)
{
  QTemporaryDir dir;
  {
    // The inner scope destroys the QFile, which closes and flushes it before QNSettings reads the
    // same path.
    QFile f(dir.filePath("p.ini"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[run]\nLang=1\nbo=big\n");
  }
  QNSettings ini(dir.filePath("p.ini"), true);
  QVector<trunparam> params(1);
  params[0].fromcmd = true;
  params[0].name = "lang";
  params[0].value = "0";

  // The result is the index of the parameter in the list, whether it was found or just appended,
  // and -1 when the settings lack the key.
  EXPECT_EQ(readrpm(&ini, params, "lang", "run", "-", false), 0);  // the command line wins
  EXPECT_EQ(params[0].value, QString("0"));
  EXPECT_TRUE(params[0].fromcmd);
  // Key and group match regardless of case. Replacing also clears fromcmd, since the value now
  // comes from the settings.
  EXPECT_EQ(readrpm(&ini, params, "LANG", "RUN", "-", true), 0);  // unless replace
  EXPECT_EQ(params[0].value, QString("1"));
  EXPECT_FALSE(params[0].fromcmd);
  EXPECT_EQ(readrpm(&ini, params, "bo", "run", "--", false), 1);
  EXPECT_EQ(params[1].value, QString("big"));
  EXPECT_EQ(params[1].prefix, QString("--"));
  EXPECT_TRUE(params[1].isopt);
  // A missing group leaves the list as it was, even with replace set.
  EXPECT_EQ(readrpm(&ini, params, "lang", "other", "-", true), -1);
  EXPECT_EQ(params.size(), 2);
  EXPECT_EQ(params[0].value, QString("1"));

  // The older container keeps names and values in parallel lists but follows the same index and
  // replace rules.
  trpms_old old;
  old.names << "bo";
  old.values << "little";
  EXPECT_EQ(readrpm(&ini, &old, "bo", "run", false), 0);
  EXPECT_EQ(old.values, QStringList{"little"});
  EXPECT_EQ(readrpm(&ini, &old, "bo", "run", true), 0);
  EXPECT_EQ(old.values, QStringList{"big"});
  EXPECT_EQ(readrpm(&ini, &old, "Lang", "run", false), 1);
  EXPECT_EQ(readrpm(&ini, &old, "none", "run", true), -1);
  EXPECT_EQ(old.names.size(), 2);
}

// The Oracle homes live in the platform's settings store; the test points
// its system scope at a temporary folder.
class OracleHomes : public ::testing::Test {
protected:
  void SetUp() override
  {
    ASSERT_TRUE(dir.isValid());
    // The path affects only QSettings objects created afterwards, so it must be set before a test
    // stores or reads homes.
    QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, dir.filePath("etc"));
  }
  // A null counter or home leaves that value out of the store, which differs from storing an empty
  // one. Each QSettings object writes its changes when destroyed, so the store is complete on
  // return. HOME entries beyond the given list survive from an earlier call.
  void setHomes(const QString& counter, const QStringList& homes)
  {
    QSettings all(QSettings::NativeFormat, QSettings::SystemScope, "ORACLE", "ALL_HOMES");
    all.clear();
    if (!counter.isNull())
      all.setValue("HOME_COUNTER", counter);
    for (int i = 0; i < homes.size(); ++i) {
      QSettings h(QSettings::NativeFormat, QSettings::SystemScope, "ORACLE", "HOME" + QString::number(i));
      h.clear();
      if (!homes.at(i).isNull())
        h.setValue("ORACLE_HOME", homes.at(i));
    }
  }
  QString writeTns(const QString& name, const QByteArray& body)
  {
    const QString home = dir.filePath(name);
    QDir().mkpath(home + "/network/admin");
    QFile f(home + "/network/admin/tnsnames.ora");
    f.open(QIODevice::WriteOnly);
    f.write(body);
    return home;
  }
  QTemporaryDir dir;
};

TEST_F(OracleHomes, ServiceNamesOfEveryHomeSorted)
{
  // Only ZED and alpha.world count as names here: indentation is allowed, but comments, lines
  // opening with a parenthesis and lines without an equals sign are skipped.
  const QString a = writeTns("a", "# comment\nZED =\n  (DESCRIPTION =\n    (ADDRESS = (HOST = h))\n  )\n"
                                  "  alpha.world = (DESCRIPTION=)\nnoequals\n");
  const QString b = writeTns("b", "Beta=\nalpha.world =\n");
  // The counter covers HOME0 to HOME3. The home without a path and the one with a missing folder
  // are passed over without ending the search, so b is still read.
  setHomes("4", {a, QString(), dir.filePath("missing"), b});
  QStringList names{"old"};
  readora_dsns(&names);
  // Sorting is case-sensitive, which puts capitals first, and a name found in two homes appears
  // twice.
  EXPECT_EQ(show(names), "[Beta][ZED][alpha.world][alpha.world]");

  // A zero, non-numeric or negative counter empties the list even though a usable home is
  // registered.
  for (const char* counter : {"0", "x", "-2"}) {
    setHomes(counter, {a});
    readora_dsns(&names);
    EXPECT_TRUE(names.isEmpty()) << counter;
  }
  setHomes(QString(), {});
  readora_dsns(&names);
  EXPECT_TRUE(names.isEmpty());
}

TEST_F(OracleHomes, ComboBoxesKeepTheirSelection)
{
  setHomes("1", {writeTns("a", "one=\nTWO=\nthree=\n")});
  QComboBox first, second, third;
  first.addItems({"x", "two"});
  first.setCurrentIndex(1);
  second.addItems({"gone"});
  third.addItems({"three"});
  // With true, each box looks up its former text in the new list, ignoring case: "two" selects
  // "TWO". "gone" has no match, so that box ends with no selection.
  readdss(true, {&first, &second}, 1);
  EXPECT_EQ(first.count(), 3);
  EXPECT_EQ(first.currentText(), QString("TWO"));
  EXPECT_EQ(second.currentIndex(), -1);
  // With false, the former choice "three" is dropped although the new list contains it.
  readdss(false, {&third}, 1);
  EXPECT_EQ(third.itemText(0), QString("TWO"));
  EXPECT_EQ(third.currentIndex(), 0);  // a filled box selects its first entry
  // A last argument of 7 yields no names here, and the box is still cleared.
  readdss(true, {&third}, 7);
  EXPECT_EQ(third.count(), 0);
}
