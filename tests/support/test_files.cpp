/*
 * Exercises the file, folder, environment and library helpers against the real system, mostly
 * inside temporary folders. Two small helpers write and read back whole files, so a test can
 * compare the disk before and after a call. Many checks build on the state left by the previous
 * one, such as a file created, then emptied, then removed, so their order matters. Some rely on a
 * Unix system with /proc, the df command and libz.
 */
#include "support/files.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include <cstdlib>

// The ASSERT macros return from this helper only, which is why it returns void; the calling test
// carries on after a failure. The file is closed on return.
static void writeFile(const QString& path, const QByteArray& data)
{
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  ASSERT_EQ(f.write(data), data.size());
}

// The marker text keeps a file that cannot be opened distinct from an empty one.
static QByteArray readFile(const QString& path)
{
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

TEST(Files, CompletePath)
{
  // An empty path stays empty, since adding a slash would turn it into the root. A closing
  // backslash already counts as complete, and inner "./" parts are not resolved.
  const char* cases[][2] = {{"", ""}, {"/data", "/data/"}, {"/data/", "/data/"}, {"c:\\data\\", "c:\\data\\"},
                            {"a/./b", "a/./b/"}};
  for (auto& c : cases) {
    QString p = c[0];
    complpath(p);
    EXPECT_EQ(p, QString(c[1])) << c[0];
  }
}

TEST(Files, OpenAndRemove)
{
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString name = dir.filePath("data.w");

  // With neither reading nor writing requested the result is null and no file is created.
  EXPECT_EQ(opnFile(name, false, false), nullptr);
  EXPECT_FALSE(QFile::exists(name));

  // The caller owns the returned QFile. Deleting it closes the file and flushes "abc", which the
  // next open relies on.
  QFile* f = opnFile(name, true, true);
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(f->isOpen());
  EXPECT_EQ(f->openMode(), QIODevice::ReadWrite);
  f->write("abc");
  delete f;

  f = opnFile(name, true, false);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->readAll(), "abc");
  delete f;

  f = opnFile(name, false, true);  // write-only empties the file
  ASSERT_NE(f, nullptr);
  delete f;
  EXPECT_EQ(readFile(name), "");

  EXPECT_EQ(opnFile(dir.filePath("no/such/folder/x"), true, true), nullptr);
  // Nobody may create files in /proc, not even the super-user.
  EXPECT_EQ(opnFile("/proc/korblin_probe", false, true), nullptr);
  // Opening only for reading does not create a missing file.
  EXPECT_EQ(opnFile(dir.filePath("missing"), true, false), nullptr);

  EXPECT_TRUE(remFile(name));
  EXPECT_FALSE(QFile::exists(name));
  EXPECT_FALSE(remFile(name));
}

TEST(Files, FreeSpaceMatchesDf)
{
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QProcess df;
  // The -B1 option makes df report bytes, the unit expected from getpathfreespace.
  df.start("df", {"-B1", "--output=avail", dir.path()});
  ASSERT_TRUE(df.waitForFinished(10000));
  // df prints a header first, so at least two lines are required and the last one holds the
  // number.
  const QList<QByteArray> lines = df.readAllStandardOutput().trimmed().split('\n');
  ASSERT_GE(lines.size(), 2);
  bool ok = false;
  const long long expected = lines.last().trimmed().toLongLong(&ok);
  ASSERT_TRUE(ok);
  const long long got = getpathfreespace(dir.path());
  // Other programs write to the same disk between the two readings; a wrong
  // unit or a wrapped product is off by far more than this.
  EXPECT_LE(std::llabs(got - expected), 16ll << 20) << got << " vs " << expected;

  EXPECT_EQ(getpathfreespace(dir.filePath("does/not/exist")), -1);
}

TEST(Files, ErrorTexts)
{
  EXPECT_EQ(getFileError(QFile::NoError), "QFile::NoError");
  EXPECT_EQ(getFileError(QFile::OpenError), "QFile::OpenError");
  EXPECT_EQ(getFileError(QFile::CopyError), "QFile::CopyError");
  // The one value of QFile::FileError (0 to 15) without a name; a negative
  // one cannot be made without undefined behaviour.
  EXPECT_EQ(getFileError(static_cast<QFile::FileError>(15)), "Unknown QFile error code");

  QTemporaryDir dir;
  QFile f(dir.path());  // a folder cannot be opened as a file
  EXPECT_FALSE(f.open(QIODevice::WriteOnly));
  EXPECT_EQ(getFileError(f), "QFile::OpenError");
  // The description is the error name, a colon and a blank, then Qt's own message.
  EXPECT_EQ(getFileEDesc(f), "QFile::OpenError: " + f.errorString());
  EXPECT_FALSE(f.errorString().isEmpty());
}

TEST(Files, FileNameAndFolder)
{
  QString folder;
  // The folder part keeps its final slash, so folder and name join back into the full path. A null
  // folder pointer is accepted.
  EXPECT_EQ(extractfilename("/data/out/x.wfdisc", &folder), "x.wfdisc");
  EXPECT_EQ(folder, "/data/out/");
  EXPECT_EQ(extractfilename("x.wfdisc", nullptr), "x.wfdisc");
  EXPECT_EQ(oshomedir(), "/");
  EXPECT_EQ(am_I_64bit(), sizeof(void*) == 8);
}

TEST(Files, ReadLineWithLimit)
{
  QTemporaryDir dir;
  const QString name = dir.filePath("lines");
  writeFile(name, "ab\r\ncd");
  QFile f(name);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  QByteArray line;
  // Starting from true shows that a successful read resets the flag.
  bool error = true;
  // The result tells whether the end of the file was reached, not whether a line was read. The
  // newline is removed but a carriage return stays.
  EXPECT_FALSE(readLine2(f, line, error));
  EXPECT_EQ(line, "ab\r");
  EXPECT_FALSE(error);
  EXPECT_TRUE(readLine2(f, line, error));
  EXPECT_EQ(line, "cd");
  EXPECT_FALSE(error);
  f.close();

  // One call returns at most 65536 bytes, and the rest of the line comes with the next call: 70000
  // is split into 65536 and 4464. A returned piece is therefore not necessarily a complete line.
  const QByteArray longLine(70000, 'x');
  writeFile(name, longLine + "\nlast\n");
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_FALSE(readLine2(f, line, error));
  EXPECT_EQ(line, longLine.left(65536));
  EXPECT_FALSE(error);
  EXPECT_FALSE(readLine2(f, line, error));
  EXPECT_EQ(line, QByteArray(70000 - 65536, 'x'));
  // The final newline ends the file, so true arrives together with "last". A loop must use the
  // line before it stops on the result.
  EXPECT_TRUE(readLine2(f, line, error));
  EXPECT_EQ(line, "last");
  EXPECT_FALSE(error);
}

TEST(Files, ProbeReadWrite)
{
  QTemporaryDir dir;
  bool r = false, w = false;
  QString err = "old";

  const QString existing = dir.filePath("existing");
  writeFile(existing, "Zdata");
  // The write probe must leave existing content untouched, and an empty file must remain empty.
  EXPECT_TRUE(try_file_rw(existing, true, true, false, r, w, err));
  EXPECT_TRUE(r);
  EXPECT_TRUE(w);
  EXPECT_EQ(err, "");
  EXPECT_EQ(readFile(existing), "Zdata");

  const QString empty = dir.filePath("empty");
  writeFile(empty, "");
  EXPECT_TRUE(try_file_rw(empty, true, true, false, r, w, err));
  EXPECT_TRUE(r && w);
  EXPECT_EQ(readFile(empty), "");

  const QString fresh = dir.filePath("fresh");
  // A file that did not exist is created for the probe and removed afterwards.
  EXPECT_TRUE(try_file_rw(fresh, true, true, false, r, w, err));
  EXPECT_TRUE(r && w);
  EXPECT_FALSE(QFile::exists(fresh));
  // With the fourth argument true the newly created file stays behind, empty. Reading was not
  // requested, so r is false although the call succeeds.
  EXPECT_TRUE(try_file_rw(fresh, false, true, true, r, w, err));
  EXPECT_FALSE(r);
  EXPECT_TRUE(w);
  EXPECT_EQ(readFile(fresh), "");

  EXPECT_FALSE(try_file_rw(dir.filePath("no/folder/x"), true, true, false, r, w, err));
  EXPECT_FALSE(r || w);
  EXPECT_TRUE(err.startsWith("QFile::OpenError: ")) << err.toStdString();

  // Requesting neither access fails without an error text, and the message from the previous call
  // is cleared.
  EXPECT_FALSE(try_file_rw(existing, false, false, false, r, w, err));
  EXPECT_EQ(err, "");
}

TEST(Files, EmptyFolder)
{
  QTemporaryDir dir, outside;
  QDir d(dir.path());
  ASSERT_TRUE(d.mkpath("sub/deeper"));
  writeFile(dir.filePath("a.txt"), "a");
  writeFile(dir.filePath("sub/b.txt"), "b");
  writeFile(dir.filePath("sub/deeper/c.txt"), "c");
  writeFile(outside.filePath("keep.txt"), "keep");
  // The link leads to a folder outside the tree, so following it during deletion would destroy
  // keep.txt.
  ASSERT_TRUE(QFile::link(outside.path(), dir.filePath("link")));

  EXPECT_TRUE(emptydir(dir.path()));
  EXPECT_TRUE(d.exists());
  EXPECT_TRUE(d.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
  // The link is removed, not followed.
  EXPECT_EQ(readFile(outside.filePath("keep.txt")), "keep");
  // Emptying a folder that is already empty counts as success.
  EXPECT_TRUE(emptydir(dir.path()));
}

TEST(Files, EmptyFolderNameNamesNoFolder)
{
  // An empty name would list the working folder while the entries' paths
  // ("/" + name) point into the root: nothing may be touched.
  QTemporaryDir work;
  const QString entry = QFileInfo(work.path()).fileName() + "_entry";
  // The name is built from the unique temporary folder name, and the test stops if the root
  // happens to hold such an entry.
  ASSERT_FALSE(QFileInfo::exists("/" + entry));
  writeFile(work.filePath(entry), "keep");
  const QString oldCwd = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(work.path()));
  const bool emptied = emptydir("");
  // The working folder is process-wide, so it is restored before the checks and before the
  // temporary folder is deleted.
  QDir::setCurrent(oldCwd);
  EXPECT_TRUE(emptied);
  EXPECT_EQ(readFile(work.filePath(entry)), "keep");
}

TEST(Files, ListEntries)
{
  QTemporaryDir dir;
  for (const char* n : {"b.txt", "A.txt", "c.ini", "d.dat"})
    writeFile(dir.filePath(n), "x");
  // A folder whose name matches *.txt shows which filters let folders through: faAnyCFile leaves
  // it out, faAnyFile includes it.
  QDir(dir.path()).mkdir("z.txt");
  QStringList out{"old"};
  listdirentries(dir.path(), &out, false, "*.txt;*.ini", QDir::Filters(faAnyCFile));
  EXPECT_EQ(out, QStringList({"A.txt", "b.txt", "c.ini"}));
  // With true the entries carry their full path, and a folder given with a closing slash does not
  // get a second one. Folders come before files, and names sort without regard to case.
  listdirentries(dir.path() + "/", &out, true, "*.txt", QDir::Filters(faAnyFile));
  EXPECT_EQ(out, QStringList({dir.filePath("z.txt"), dir.filePath("A.txt"), dir.filePath("b.txt")}));
  // Every entry, but never the folder itself or its parent.
  listdirentries(dir.path(), &out, false, "", QDir::Filters(faAnyFile));
  EXPECT_EQ(out, QStringList({"z.txt", "A.txt", "b.txt", "c.ini", "d.dat"}));
}

TEST(Files, EnvironmentLookup)
{
  // Only the first equals sign separates name from value, so the others must survive. The lookup
  // ignores the case of the name.
  qputenv("KORBLIN_TEST_VAR", "value=with=eq");
  bool ok = false;
  EXPECT_EQ(getenvvar("korblin_test_var", &ok), "value=with=eq");
  EXPECT_TRUE(ok);
  qunsetenv("KORBLIN_TEST_VAR");
  ok = false;
  EXPECT_EQ(getenvvar("KORBLIN_TEST_VAR", &ok), "");
  EXPECT_TRUE(ok);  // ok tells only that the environment was read
  EXPECT_EQ(getenvvar("home", nullptr), QString::fromLocal8Bit(qgetenv("HOME")));
}

TEST(Files, LibrarySymbols)
{
  QStringList errors;
  // A known non-null address shows whether gpa writes to the pointer. For a library that is not
  // loaded it does not.
  void* fn = reinterpret_cast<void*>(&errors);
  QLibrary notLoaded("/no/such/libmissing.so");
  EXPECT_FALSE(gpa(notLoaded, "f", &fn, errors, false));
  ASSERT_EQ(errors.size(), 1);
  EXPECT_EQ(errors[0], QString::fromUtf8("gpa(f): Библиотека libmissing.so не загружена!"));
  EXPECT_EQ(fn, reinterpret_cast<void*>(&errors));

  QLibrary z("z", 1);
  ASSERT_TRUE(z.load()) << z.errorString().toStdString();
  errors.clear();
  EXPECT_TRUE(gpa(z, "compress2", &fn, errors, false));
  EXPECT_NE(fn, nullptr);
  // With the last argument true the function is optional: a missing one gives success, a null
  // pointer and no error text. Callers must test the pointer before calling through it.
  EXPECT_TRUE(gpa(z, "no_such_function", &fn, errors, true));
  EXPECT_EQ(fn, nullptr);
  EXPECT_TRUE(errors.isEmpty());
  // A missing required function adds an error and also unloads the library, so addresses obtained
  // from it earlier must no longer be used.
  EXPECT_FALSE(gpa(z, "no_such_function", &fn, errors, false));
  ASSERT_EQ(errors.size(), 1);
  const QString file = QFileInfo(z.fileName()).fileName();
  EXPECT_EQ(errors[0], QString::fromUtf8("Обязательная функция no_such_function не найдена в библиотеке ") + file + "!");
  EXPECT_FALSE(z.isLoaded());
}
