/*
 * Checks how command-line arguments become trunparam records, and how those are found, added and
 * read. getrunparams skips the program name and splits each argument at its first '='. findrpm
 * then gives an index or -1, which goes straight into the value readers; they answer with the
 * caller's default when the index is outside the list. The last test covers the older form, which
 * keeps names and values in two parallel lists and has no record of the prefix.
 */
#include "support/runparams.h"
#include "../common/qt_print.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <ostream>

namespace {

// Puts a program path in front, since getrunparams drops the first argument. An empty args
// therefore stands for a program started without parameters.
QVector<trunparam> parse(const QStringList& args)
{
  QVector<trunparam> list;
  getrunparams(list, QStringList{"/opt/prog/korblin"} + args);
  return list;
}

} // namespace

TEST(RunParams, ArgumentToRecord)
{
  // At most two leading dashes go into the prefix and the rest stays in the name, so "---x" gives
  // "--" and "-x". Only the ASCII dash counts: U+2212 remains part of the name, as does a slash.
  // The split is at the first '=', so "a=b=c" has the value "b=c".
  struct Case {
    QString arg;
    bool isopt;
    const char* prefix;
    const char* name;
    const char* value;
  } cases[] = {
      {"-s=h:1:i", true, "-", "s", "h:1:i"},
      {"--lang=ru", true, "--", "lang", "ru"},
      {"-ugi", true, "-", "ugi", ""},
      {"out.wfdisc", false, "", "out.wfdisc", ""},
      {"a=b=c", false, "", "a", "b=c"},
      {"-", true, "-", "", ""},
      {"--", true, "--", "", ""},
      {"", false, "", "", ""},
      {"-=5", true, "-", "", "5"},
      {"-x=", true, "-", "x", ""},
      {"---x", true, "--", "-x", ""},
      {"/x=1", false, "", "/x", "1"},
      {QString::fromUtf8("-имя=значение"), true, "-", "имя", "значение"},
      {QString(QChar(0x2212)) + "x", false, "", "\xE2\x88\x92x", ""},
  };
  for (const Case& c : cases) {
    const QVector<trunparam> list = parse({c.arg});
    ASSERT_EQ(list.size(), 1) << c.arg.toStdString();
    const trunparam& p = list.at(0);
    EXPECT_TRUE(p.fromcmd) << c.arg.toStdString();
    EXPECT_EQ(p.isopt, c.isopt) << c.arg.toStdString();
    EXPECT_EQ(p.prefix, QString::fromUtf8(c.prefix)) << c.arg.toStdString();
    EXPECT_EQ(p.name, QString::fromUtf8(c.name)) << c.arg.toStdString();
    EXPECT_EQ(p.value, QString::fromUtf8(c.value)) << c.arg.toStdString();
  }
  EXPECT_TRUE(parse({}).isEmpty());
}

TEST(RunParams, ParseReplacesTheList)
{
  QVector<trunparam> list = parse({"-a", "b"});
  getrunparams(list, {"prog", "-c"});
  ASSERT_EQ(list.size(), 1);
  EXPECT_EQ(list.at(0).name, QString("c"));
  // A list without even a program name is accepted and still clears the old records.
  getrunparams(list, {});
  EXPECT_TRUE(list.isEmpty());
}

TEST(RunParams, ProcessArguments)
{
  // The test program's own arguments: whatever gtest was given, the parsed
  // list mirrors QCoreApplication::arguments() after the program name.
  QVector<trunparam> list;
  getrunparams(list);
  const QStringList args = QCoreApplication::arguments();
  ASSERT_EQ(list.size(), args.size() - 1);
  // Prefix and name together are the text before the first '=': "--gtest_filter=A.*" has to give
  // back "--gtest_filter".
  for (int i = 0; i < list.size(); ++i)
    EXPECT_EQ(list.at(i).prefix + list.at(i).name, args.at(i + 1).section('=', 0, 0));
}

TEST(RunParams, FindByName)
{
  // The number passed to findrpm is where the search starts, and the flag makes it case-sensitive.
  // The name d sits at 0, 1 and 2 whatever its prefix, so a search from 3 finds nothing. A
  // negative start counts as 0, and one past the end gives -1.
  const QVector<trunparam> list = parse({"-d=w", "--d=x", "d=y", "-Lang=en", "plain"});
  EXPECT_EQ(findrpm(list, "d", 0, true), 0);
  EXPECT_EQ(findrpm(list, "d", 1, true), 1);
  EXPECT_EQ(findrpm(list, "d", 2, true), 2);
  EXPECT_EQ(findrpm(list, "d", 3, true), -1);
  EXPECT_EQ(findrpm(list, "d", 99, true), -1);
  EXPECT_EQ(findrpm(list, "d", -4, true), 0);
  EXPECT_EQ(findrpm(list, "lang", 0, true), -1);
  EXPECT_EQ(findrpm(list, "lang", 0, false), 3);
  EXPECT_EQ(findrpm(list, "plain"), 4);
  EXPECT_EQ(findrpm(list, "-d"), -1) << "names are found without their prefix";
  EXPECT_TRUE(list.at(0).isopt);
  EXPECT_FALSE(list.at(2).isopt);
}

TEST(RunParams, AddOrReplace)
{
  QVector<trunparam> list = parse({"-lang=ru", "-x=1"});
  EXPECT_EQ(addrpm(list, "lang", "en", "--", false, true), 0);
  EXPECT_EQ(list.at(0).value, QString("ru"));
  EXPECT_TRUE(list.at(0).fromcmd) << "replace false changes nothing";

  // Ignoring case, LANG matches the record lang. Replacing rewrites the value, the prefix and both
  // flags but not the name; isopt turns false because the new prefix is empty.
  EXPECT_EQ(addrpm(list, "LANG", "en", "", true, false), 0);
  EXPECT_EQ(list.at(0).name, QString("lang")) << "the old spelling stays";
  EXPECT_EQ(list.at(0).value, QString("en"));
  EXPECT_EQ(list.at(0).prefix, QString(""));
  EXPECT_FALSE(list.at(0).isopt);
  EXPECT_FALSE(list.at(0).fromcmd);

  EXPECT_EQ(addrpm(list, "LANG", "de", "-", true, true), 2) << "case-sensitive: a new record";
  // This refers into the list itself, so nothing may be added to the list while p is in use.
  const trunparam& p = list.at(2);
  EXPECT_FALSE(p.fromcmd);
  EXPECT_TRUE(p.isopt);
  EXPECT_EQ(p.prefix, QString("-"));
  EXPECT_EQ(p.name, QString("LANG"));
  EXPECT_EQ(p.value, QString("de"));
  EXPECT_EQ(list.size(), 3);
}

TEST(RunParams, ValueReaders)
{
  const QVector<trunparam> list = parse({"-x", "-x0=0", "-xs= 0 ", "-xf=false", "-xn=no", "-n=12", "-ns= 12",
                                         "-na=12a", "-ne=", "-nn=-9000000000", "-f=", "-g=text"});
  // Gives -1 for "missing", so the tables below also cover a failed lookup passed on to a reader.
  auto at = [&](const char* name) { return findrpm(list, name, 0, true); };
  // A parameter that is present ignores the default: "0", even with spaces around it, reads as
  // false, while no value, "false" and "no" read as true.
  struct BoolCase {
    const char* name;
    bool def;
    bool expect;
  } bools[] = {
      {"x", false, true},   {"x0", true, false}, {"xs", true, false}, {"xf", false, true},
      {"xn", false, true},  {"missing", true, true}, {"missing", false, false},
  };
  for (const BoolCase& c : bools)
    EXPECT_EQ(getboolrpm(list, at(c.name), c.def), c.expect) << c.name;

  // Spaces around the number are accepted, but the whole value has to be numeric, so "12a" falls
  // back to -1. The value -9000000000 doesn't fit in 32 bits and needs the qint64 result.
  struct IntCase {
    const char* name;
    qint64 expect;
  } ints[] = {
      {"n", 12}, {"ns", 12}, {"na", -1}, {"ne", -1}, {"nn", -9000000000LL}, {"missing", -1}, {"g", -1},
  };
  for (const IntCase& c : ints)
    EXPECT_EQ(getintrpm(list, at(c.name), -1), c.expect) << c.name;

  // An empty value counts as absent here, so "-f=" gives the default.
  EXPECT_EQ(getstrrpm(list, at("f"), "def"), QString("def"));
  EXPECT_EQ(getstrrpm(list, at("f"), ""), QString(""));
  EXPECT_EQ(getstrrpm(list, at("g"), "def"), QString("text"));
  EXPECT_EQ(getstrrpm(list, at("missing"), "def"), QString("def"));
  // An index from elsewhere must not reach past the list.
  EXPECT_EQ(getstrrpm(list, 1000, "def"), QString("def"));
  EXPECT_EQ(getintrpm(list, 1000, 5), 5);
  EXPECT_TRUE(getboolrpm(list, 1000, true));
}

TEST(RunParams, OlderForm)
{
  QStringList names, values;
  getrunparams(&names, &values, {"prog", "/x=1", "-y=2", "--z=3", "plain", "a=b=c", "-"});
  // One leading slash or dash is removed and no more: "--z=3" is stored as "-z", and a lone "-"
  // becomes an empty name. An argument without '=' still adds an empty value, which keeps the two
  // lists in step.
  EXPECT_EQ(names, (QStringList{"x", "y", "-z", "plain", "a", ""}));
  EXPECT_EQ(values, (QStringList{"1", "2", "3", "", "b=c", ""}));

  getrunparams(&names, nullptr, {"prog", "-q"});
  EXPECT_EQ(names.size(), 6) << "nothing happens unless both lists are given";

  trpms_old old;
  old.names = names;
  old.values = values;
  EXPECT_EQ(findrpm(&old, "-z"), 2);
  EXPECT_EQ(findrpm(&old, "X"), -1);
  EXPECT_EQ(getintrpm(old, findrpm(&old, "y"), 0), 2);
  // The empty value of plain gives the default as a number or a string, but true as a boolean.
  EXPECT_EQ(getintrpm(old, findrpm(&old, "plain"), 7), 7);
  EXPECT_EQ(getstrrpm(old, findrpm(&old, "plain"), "d"), QString("d"));
  EXPECT_EQ(getstrrpm(old, findrpm(&old, "a"), "d"), QString("b=c"));
  EXPECT_TRUE(getboolrpm(old, findrpm(&old, "plain"), false));
  EXPECT_FALSE(getboolrpm(old, findrpm(&old, "nothere"), false));
  EXPECT_EQ(getintrpm(old, 99, 4), 4);

  EXPECT_EQ(addrpm(&old, "y", "5", false), 1);
  EXPECT_EQ(old.values.at(1), QString("2"));
  EXPECT_EQ(addrpm(&old, "y", "5", true), 1);
  EXPECT_EQ(old.values.at(1), QString("5"));
  // An unknown name is appended even with replace false; the flag matters only for a name already
  // there. Both lists must grow together, because one index serves both.
  EXPECT_EQ(addrpm(&old, "new", "v", false), 6);
  EXPECT_EQ(old.names.size(), old.values.size());
  EXPECT_EQ(old.values.at(6), QString("v"));
}
