/*
 * Runs QNSettings on small files in a temporary folder and compares the bytes on disk with what
 * each edit should leave. A test usually writes its input with put(), works on a QNSettings object
 * inside an inner block, and calls get() after the block, because the destructor writes pending
 * changes. Tests that need the outcome of a write call save() themselves. Listing the folder
 * afterwards shows whether a write left extra files behind.
 */
#include "support/qnsettings.h"
#include "../common/qt_print.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextCodec>

#include <cstring>
#include <functional>
#include <ostream>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Each test gets a new fixture object and so an empty folder of its own, which QTemporaryDir
// removes at the end.
class Ini : public ::testing::Test {
protected:
  QTemporaryDir dir;
  QString path(const char* name = "test.ini") const { return dir.filePath(name); }

  // Writes the bytes as given; without QIODevice::Text no line end is translated, which the CRLF
  // case relies on. The file is closed on return, so a QNSettings opened next sees all of it. A
  // failed ASSERT leaves this function only, not the calling test.
  void put(const QByteArray& bytes, const char* name = "test.ini") const
  {
    QFile f(path(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }

  QByteArray get(const char* name = "test.ini") const
  {
    QFile f(path(name));
    // A marker instead of an empty result, so a missing file is not taken for an empty one.
    if (!f.open(QIODevice::ReadOnly))
      return "<missing>";
    return f.readAll();
  }

  // Hidden entries are listed too, so a temporary file with a leading dot would be noticed.
  QStringList entries() const { return QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden); }
};

// The default tells a missing key from an empty value. Reading is not free of effects: asking for
// a key in an unknown group creates that group in memory.
QString text(QNSettings& s, const char* key)
{
  return s.value(key, "<none>").toString();
}

} // namespace

// Input bytes, what is done to them, and the bytes written back.
TEST_F(Ini, EditsAndTheBytesWrittenBack)
{
  // ops runs on the open object, and output is compared once the object is gone. Cases that mainly
  // check reading also set a value, because an unchanged file is not rewritten and the input would
  // simply come back. removeGroups() takes the groups to keep, not those to drop; the empty name
  // stands for the lines before the first header, so {"", "b"} keeps ";c" and [B], while {"a",
  // "B"} loses ";c".
  struct Case {
    const char* name;
    QByteArray input;
    std::function<void(QNSettings&)> ops;
    QByteArray output;
  } cases[] = {
      {"comments and blank lines before any header, last line unterminated", ";a\n\n; b\n;c",
       [](QNSettings& s) { s.setValue("g/k", "v"); }, ";a\n\n; b\n;c\n[g]\nk=v\n"},
      {"a repeated header joins the first section; empty sections vanish",
       "[A]\nk=1\n[B]\n[a]\nk=2\n",
       [](QNSettings& s) {
         // Group and key names ignore case, and of two equal keys the last one is read: k=2 from
         // [a], not k=1 from [A].
         EXPECT_EQ(text(s, "A/k"), QString("2"));
         EXPECT_EQ(text(s, "a/K"), QString("2"));
         s.setValue("A/n", 3);
       },
       "[A]\nk=1\nk=2\nn=3\n\n"},
      {"spaces around '=': the key is trimmed, the value is not", "[s]\nk = v\n",
       [](QNSettings& s) {
         // The space after '=' belongs to the value, so the line is written back as "k= v".
         EXPECT_EQ(text(s, "s/k"), QString(" v"));
         s.setValue("s/z", 1);
       },
       "[s]\nk= v\nz=1\n"},
      {"a line starting with '=' has an empty key", "[s]\n=x\nk=1\n",
       [](QNSettings& s) { s.setValue("s/k", 2); }, "[s]\nx\nk=2\n"},
      {"quoted values are unquoted and written back bare",
       "[q]\na=\"he said \"\"hi\"\"\"\nb=\"\"\nc=\"\nd=\"x\n",
       [](QNSettings& s) {
         // The outer quotes go and each doubled quote inside becomes one.
         EXPECT_EQ(text(s, "q/a"), QString("he said \"hi\""));
         EXPECT_EQ(text(s, "q/b"), QString(""));
         // A single quote is both the first and the last character here, yet it is no pair and
         // stays, as does the unclosed quote of d.
         EXPECT_EQ(text(s, "q/c"), QString("\""));
         EXPECT_EQ(text(s, "q/d"), QString("\"x"));
         s.setValue("q/e", "1");
       },
       "[q]\na=he said \"hi\"\nb=\nc=\"\nd=\"x\ne=1\n"},
      {"text after a header's ']' is dropped", "[sec] ; note\nk=1\n",
       [](QNSettings& s) {
         EXPECT_EQ(text(s, "SEC/k"), QString("1"));
         s.setValue("sec/z", 2);
       },
       "[sec]\nk=1\nz=2\n"},
      {"blank lines survive before the first header only, space lines everywhere",
       "\n;c\n\n[a]\nk=1\n\n  \n[b]\nk=2\n", [](QNSettings& s) { s.setValue("b/z", 1); },
       "\n;c\n\n[a]\nk=1\n  \n\n[b]\nk=2\nz=1\n"},
      {"CRLF line ends read like LF", "[a]\r\nk=1\r\nm=x\ry\r\n",
       [](QNSettings& s) {
         // A lone carriage return does not end a line. It stays in the value when read and becomes
         // a space when written.
         EXPECT_EQ(text(s, "a/m"), QString("x\ry"));
         s.setValue("a/k", 5);
       },
       "[a]\nk=5\nm=x y\n"},
      {"verbatim lines keep their place; unknown lines stay", "[a]\n;c\nno equals\n[x\nk=1\n",
       [](QNSettings& s) { s.setValue("a/k", 9); }, "[a]\n;c\nno equals\n[x\nk=9\n"},
      {"moving a group ahead of the leading comments", ";top\n[a]\nk=1\n[b]\nk=2\n",
       [](QNSettings& s) { EXPECT_TRUE(s.moveGroupToTop("B")); }, "[b]\nk=2\n\n;top\n[a]\nk=1\n"},
      {"a cleared group that gets nothing again disappears", "[A]\nk=1\n[B]\nk=2\n",
       [](QNSettings& s) { EXPECT_TRUE(s.clearGroup("a", false)); }, "[B]\nk=2\n"},
      {"a cleared group written afresh keeps its place", "[A]\nk=1\n[B]\nk=2\n",
       [](QNSettings& s) {
         // With false the group is emptied but keeps its position, so the new key appears ahead of
         // [B]. Left empty, it would not be written at all.
         EXPECT_TRUE(s.clearGroup("A", false));
         s.setValue("a/x", 1);
       },
       "[A]\nx=1\n\n[B]\nk=2\n"},
      {"removing a group", "[A]\nk=1\n[B]\nk=2\n",
       [](QNSettings& s) {
         // With true the group itself goes. The result tells whether the group was found, as the
         // next call shows.
         EXPECT_TRUE(s.clearGroup("B", true));
         EXPECT_FALSE(s.clearGroup("C", true));
       },
       "[A]\nk=1\n"},
      {"keeping a list of groups", ";c\n[A]\nk=1\n[B]\nk=2\n[C]\nk=3\n",
       [](QNSettings& s) { s.removeGroups({"", "b"}); }, ";c\n[B]\nk=2\n"},
      {"removing groups also drops the leading lines", ";c\n[A]\nk=1\n[B]\nk=2\n",
       [](QNSettings& s) { s.removeGroups({"a", "B"}); }, "[A]\nk=1\n\n[B]\nk=2\n"},
      {"removing keys by key (the last match) and by value text",
       "[s]\na=x\nb=y\nc=x\nb=z\n",
       [](QNSettings& s) {
         // Removes the last match, b=z, so b=y becomes visible again.
         EXPECT_TRUE(s.removeKey("s/B"));
         EXPECT_EQ(text(s, "s/b"), QString("y"));
         // With false the part after the slash is compared with the values, not the keys. One call
         // removes both a=x and c=x.
         EXPECT_TRUE(s.removeKey("s/x", false));
         EXPECT_FALSE(s.removeKey("s/nothing"));
         EXPECT_FALSE(s.removeKey("none/b"));
       },
       "[s]\nb=y\n"},
      {"the last of repeated keys is the one changed", "[s]\nk=1\nk=2\n",
       [](QNSettings& s) { s.setValue("s/K", 3); }, "[s]\nk=1\nk=3\n"},
      {"value texts of variants", "",
       [](QNSettings& s) {
         s.beginGroup("v");
         s.setValue("i", -12);
         s.setValue("b", true);
         s.setValue("d", 0.1);
         // Must come out in plain digits; an exponent or fewer digits would lose the milliseconds.
         s.setValue("t", 1700000000.123);
         // Doubles are written with at most 15 significant digits, which also keeps 0.1 short.
         s.setValue("third", 1.0 / 3.0);
         s.setValue("s", QString("text"));
       },
       "[v]\ni=-12\nb=true\nd=0.1\nt=1700000000.123\nthird=0.333333333333333\ns=text\n"},
      {"a line break in a value cannot add lines", "[s]\nk=1\n",
       [](QNSettings& s) {
         // Each line break character becomes one space, so "\r\n" leaves two. Otherwise the value
         // would open a [database] section when the file is read again.
         s.setValue("s/k", "a\n[database]\r\npassword=x");
         // Group and key names get the same treatment.
         s.setValue("new\ngroup/key\nx", 1);
       },
       "[s]\nk=a [database]  password=x\n\n[new group]\nkey x=1\n"},
  };
  for (const Case& c : cases) {
    // Names the table row in every failure reported below, including those raised inside ops.
    SCOPED_TRACE(c.name);
    put(c.input);
    {
      // The block matters: the file is written when s is destroyed, before get() reads it.
      QNSettings s(path());
      ASSERT_TRUE(s.noError());
      c.ops(s);
    }
    EXPECT_EQ(get(), c.output);
  }
}

TEST_F(Ini, NothingChangedNothingWritten)
{
  // Each of these would be reformatted by a write ("k = v" becomes "k= v").
  const QByteArray input = "[s]\nk = v\n\n;c\n[t]\nx=\"q\"\n";
  put(input);
  {
    QNSettings s(path());
    // Setting a value equal to the one read is no change. The comparison uses the value as read,
    // with its leading space here and without its quotes in the next line.
    s.setValue("s/K", " v");
    s.setValue("t/x", "q");
    // This read creates the group in memory, which is why clearGroup() finds it below. Empty
    // groups do not count as something to write.
    EXPECT_EQ(text(s, "nogroup/k"), QString("<none>"));
    EXPECT_FALSE(s.contains("other/k"));
    EXPECT_TRUE(s.clearGroup("nogroup", false)) << "value() made it in memory";
    // Moving the nameless group succeeds and leaves nothing to write.
    EXPECT_TRUE(s.moveGroupToTop(""));
  }
  EXPECT_EQ(get(), input);
  EXPECT_EQ(entries(), QStringList{"test.ini"});
}

TEST_F(Ini, KeyPathsAndGroups)
{
  put("[global]\nx=g\n[g]\nk=in g\n;c2\n[h]\nk=in h\n");
  // Opened read-only, so groups made by the reads below cannot reach the file.
  QNSettings s(path(), true);
  // Without a group in the key and without beginGroup(), the key is looked up in [global].
  EXPECT_EQ(text(s, "x"), QString("g"));
  EXPECT_EQ(text(s, " x "), QString("g"));
  s.beginGroup(" g ");
  EXPECT_EQ(text(s, "k"), QString("in g"));
  EXPECT_EQ(text(s, "h/k"), QString("in h")) << "a named group is not prefixed";
  EXPECT_EQ(text(s, " h / k "), QString("in h"));
  // Comments are kept as entries with an empty key inside their group, so asking for an empty key
  // returns the comment's text.
  EXPECT_EQ(text(s, "g/"), QString(";c2")) << "an empty key finds the last verbatim line";
  // An empty name before the slash means [global], even while beginGroup() is in force.
  EXPECT_EQ(text(s, "/x"), QString("g"));
  s.endGroup();
  EXPECT_EQ(text(s, "x"), QString("g"));
  EXPECT_TRUE(s.contains("G/K"));
  EXPECT_FALSE(s.contains("g/missing"));
  EXPECT_FALSE(s.moveGroupToTop("nothere"));
  EXPECT_EQ(s.value("h/none", 7).toInt(), 7);
  EXPECT_EQ(s.value("a/b/c", "d").toString(), QString("d"));
}

TEST_F(Ini, Windows1251RoundTrip)
{
  QTextCodec* cp = QTextCodec::codecForName("windows-1251");
  ASSERT_NE(cp, nullptr);
  // "[\xC0\xE1]" is "[Аб]" in windows-1251.
  put(QByteArray("[\xC0\xE1]\n") + cp->fromUnicode(QString::fromUtf8("имя=Значение\n")));
  {
    QNSettings s(path());
    // Case is ignored for Cyrillic letters as well, which needs the bytes decoded before names are
    // compared.
    EXPECT_EQ(s.value(QString::fromUtf8("аБ/ИМЯ")).toString(), QString::fromUtf8("Значение"));
    s.setValue(QString::fromUtf8("АБ/ключ"), QString::fromUtf8("Текст ё"));
  }
  // The header keeps the spelling of the file although the value was set under another one.
  EXPECT_EQ(get(), QByteArray("[\xC0\xE1]\n") + cp->fromUnicode(QString::fromUtf8("имя=Значение\nключ=Текст ё\n")));
}

TEST_F(Ini, MissingFileIsEmptyAndCreatedOwnerOnly)
{
  {
    QNSettings s(path("new.ini"));
    // A missing file counts as an empty one, not as a read error.
    EXPECT_TRUE(s.noError());
    EXPECT_EQ(s.getError(), QString());
    EXPECT_EQ(text(s, "a/b"), QString("<none>"));
    s.setValue("a/b", "c");
    QString err = "untouched";
    EXPECT_TRUE(s.save(&err));
    // On success the caller's error text is left alone.
    EXPECT_EQ(err, QString("untouched"));
  }
  EXPECT_EQ(get("new.ini"), QByteArray("[a]\nb=c\n"));
  // User, group and other bits: read and write for the owner only.
  EXPECT_EQ(int(QFile::permissions(path("new.ini"))) & 0x0777, int(QFile::ReadUser | QFile::WriteUser));
  EXPECT_EQ(entries(), QStringList{"new.ini"});
}

TEST_F(Ini, ExistingPermissionsKept)
{
  put("[a]\nk=1\n");
  // Qt reports the owner's rights under both the Owner and the User flags, so both are set for the
  // comparison below. ReadGroup is the bit that would be lost if the file were treated as newly
  // created.
  const QFile::Permissions perms = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser | QFile::ReadGroup;
  ASSERT_TRUE(QFile::setPermissions(path(), perms));
  {
    QNSettings s(path());
    s.setValue("a/k", 2);
    EXPECT_TRUE(s.save());
  }
  EXPECT_EQ(get(), QByteArray("[a]\nk=2\n"));
  EXPECT_EQ(int(QFile::permissions(path())), int(perms));
  EXPECT_EQ(entries(), QStringList{"test.ini"});
}

TEST_F(Ini, WritesThroughALink)
{
  put("[a]\nk=1\n", "real.ini");
  ASSERT_TRUE(QFile::link(path("real.ini"), path("link.ini")));
  {
    QNSettings s(path("link.ini"));
    s.setValue("a/k", 2);
  }
  // Renaming a new file over the link's own path would have replaced the link and left real.ini
  // with the old value.
  EXPECT_TRUE(QFileInfo(path("link.ini")).isSymLink());
  EXPECT_EQ(get("real.ini"), QByteArray("[a]\nk=2\n"));
}

TEST_F(Ini, ReadFailureLeavesTheFileAlone)
{
  // A folder under the file's name makes opening fail for every user, root included, which
  // permissions would not.
  ASSERT_TRUE(QDir(dir.path()).mkdir("test.ini"));
  QNSettings s(path());
  EXPECT_FALSE(s.noError());
  EXPECT_TRUE(s.getError().startsWith("QFile::OpenError: ")) << s.getError().toStdString();
  // A failed read switches the object to read-only by itself.
  EXPECT_TRUE(s.isReadOnly());
  EXPECT_EQ(text(s, "a/b"), QString("<none>"));
  s.setValue("a/b", "c");
  QString err;
  // Unlike a plain read-only object, whose save() returns true, this one reports failure and
  // passes on the read error.
  EXPECT_FALSE(s.save(&err));
  EXPECT_TRUE(err.startsWith("QFile::OpenError"));
  EXPECT_TRUE(QFileInfo(path()).isDir());
  EXPECT_EQ(entries(), QStringList{"test.ini"});
}

// A bound local socket exists and cannot be opened for reading, not even by
// root, while a rename over it would still succeed: only the read failure
// itself keeps it from being replaced.
TEST_F(Ini, UnreadableFileNeverReplaced)
{
  const QByteArray where = QFile::encodeName(path());
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // sun_path is a short fixed array. The strict comparison leaves room for the terminating zero,
  // which comes from the zeroed addr.
  ASSERT_LT(size_t(where.size()), sizeof addr.sun_path);
  std::memcpy(addr.sun_path, where.constData(), size_t(where.size()));
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  // bind() is what creates the socket's entry in the folder.
  ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  {
    QNSettings s(path());
    EXPECT_FALSE(s.noError());
    // Lifts the read-only state set by the failed read, so that state cannot be what prevents the
    // write.
    s.setReadOnly(false);
    s.setValue("a/b", "c");
  }
  // Closing the descriptor leaves the socket's entry in the folder, so it can still be examined.
  close(fd);
  struct stat st {};
  ASSERT_EQ(lstat(where.constData(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode)) << "the unreadable file was replaced";
  // Sockets are listed only with QDir::System, which entries() does not ask for.
  const QStringList all = QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
  EXPECT_EQ(all, QStringList{"test.ini"});
}

TEST_F(Ini, WriteFailureReported)
{
  // The folders do not exist either: reading finds no file, which is no error, but writing cannot
  // create one.
  const QString nowhere = dir.filePath("no/such/folder/x.ini");
  QNSettings s(nowhere);
  ASSERT_TRUE(s.noError());
  s.setValue("a/b", 1);
  QString err;
  EXPECT_FALSE(s.save(&err));
  EXPECT_TRUE(err.startsWith("QFile::")) << err.toStdString();
  // Write errors are reported through save() alone; noError() and getError() speak of reading.
  EXPECT_TRUE(s.noError()) << "a failed write is not a read error";
  EXPECT_EQ(s.getError(), QString());
  EXPECT_FALSE(QFile::exists(nowhere));

  QNSettings nofile;
  nofile.setValue("a/b", 1);
  // Without a file name there is nowhere to write, so save() fails.
  EXPECT_FALSE(nofile.save(&err));
}

TEST_F(Ini, ReadOnlyAndFileSwitch)
{
  put("[a]\nk=1\n", "one.ini");
  put("[b]\nk=2\n", "two.ini");
  {
    QNSettings s(path("one.ini"), true);
    // The change stays in memory and is dropped with the object.
    s.setValue("a/k", 5);
    EXPECT_TRUE(s.save()) << "nothing to write counts as done";
  }
  EXPECT_EQ(get("one.ini"), QByteArray("[a]\nk=1\n"));
  {
    QNSettings s(path("one.ini"));
    s.setValue("a/k", 5);
    // Pending changes go to the old file before the new one is loaded: one.ini gets k=5, two.ini
    // stays as it was, and the keys of one.ini are gone from memory.
    EXPECT_TRUE(s.setFileName(path("two.ini")));
    EXPECT_EQ(s.getFileName(), path("two.ini"));
    EXPECT_EQ(text(s, "a/k"), QString("<none>"));
    EXPECT_EQ(text(s, "b/k"), QString("2"));
  }
  EXPECT_EQ(get("one.ini"), QByteArray("[a]\nk=5\n"));
  EXPECT_EQ(get("two.ini"), QByteArray("[b]\nk=2\n"));
}

TEST(IniErrors, FileErrorNames)
{
  // Plain numbers are used so that a code without an enumerator can be tried as well.
  struct Case {
    int code;
    const char* name;
  } cases[] = {
      {0, "QFile::NoError"},      {5, "QFile::OpenError"},        {9, "QFile::RemoveError"},
      {10, "QFile::RenameError"}, {13, "QFile::PermissionsError"}, {14, "QFile::CopyError"},
      {15, "??? (unknown QFile error code)"},
  };
  // 15 is the one value of QFile::FileError (0 to 15) without a name; a
  // negative one cannot be made without undefined behaviour.
  for (const Case& c : cases)
    EXPECT_EQ(QNSettings::getFileError(QFile::FileError(c.code)), QString(c.name)) << c.code;
}
