#include "support/files.h"

#include "support/words.h"

#include <QFileInfo>
#include <QProcess>

#include <sys/statvfs.h>

void complpath(QString& path)
{
  if (path.isEmpty())
    return;
  const QChar last = path.at(path.size() - 1);
  if (last != QLatin1Char('/') && last != QLatin1Char('\\'))
    path += QLatin1Char('/');
}

QFile* opnFile(const QString& name, bool read, bool write)
{
  QIODevice::OpenMode mode;
  if (read && write)
    mode = QIODevice::ReadWrite;
  else if (read)
    mode = QIODevice::ReadOnly;
  else if (write)
    mode = QIODevice::WriteOnly;
  else
    return nullptr;
  QFile* f = new QFile(name);
  if (!f->open(mode)) {
    delete f;
    return nullptr;
  }
  return f;
}

bool remFile(const QString& name)
{
  return QFile::remove(name);
}

long long getpathfreespace(const QString& path)
{
  struct statvfs st;
  if (statvfs(path.toUtf8().constData(), &st) != 0)
    return -1;
  // The block counts are in units of the fragment size. The product is
  // taken in 64 bits: in 32 bits it wraps above 16 TiB with 4 KiB blocks,
  // and the database deletes files by this figure.
  const unsigned long long unit = st.f_frsize ? st.f_frsize : st.f_bsize;
  return static_cast<long long>(unit * static_cast<unsigned long long>(st.f_bavail));
}

bool am_I_64bit()
{
  return sizeof(void*) == 8;
}

bool rewrite(QFile& file, bool text)
{
  if (file.exists() && !file.remove())
    return false;
  QIODevice::OpenMode mode = QIODevice::WriteOnly;
  if (text)
    mode |= QIODevice::Text;
  return file.open(mode);
}

QString oshomedir()
{
  return QStringLiteral("/");
}

QString getFileError(QFile::FileError code)
{
  static const char* const texts[] = {
      "QFile::NoError",       "QFile::ReadError",     "QFile::WriteError",    "QFile::FatalError",
      "QFile::ResourceError", "QFile::OpenError",     "QFile::AbortError",    "QFile::TimeOutError",
      "QFile::UnspecifiedError", "QFile::RemoveError", "QFile::RenameError",  "QFile::PositionError",
      "QFile::ResizeError",   "QFile::PermissionsError", "QFile::CopyError",
  };
  const int i = static_cast<int>(code);
  if (i < 0 || i >= static_cast<int>(sizeof texts / sizeof texts[0]))
    return QStringLiteral("Unknown QFile error code");
  return QString::fromLatin1(texts[i]);
}

QString getFileError(const QFile& file)
{
  return getFileError(file.error());
}

QString getFileEDesc(const QFile& file)
{
  return getFileError(file) + QStringLiteral(": ") + file.errorString();
}

QString extractfilename(const QString& path, QString* folder)
{
  const QFileInfo fi(path);
  if (folder) {
    *folder = fi.path();
    complpath(*folder);
  }
  return fi.fileName();
}

bool readLine2(QFile& file, QByteArray& line, bool& error)
{
  // A line longer than this is handed out in pieces of this size.
  static const int kStep = 1024;
  static const int kMaxSteps = 64;
  error = false;
  line.clear();
  int got = 0;
  for (int step = 0; step < kMaxSteps; ++step) {
    line.resize(got + kStep + 1);
    const qint64 n = file.readLine(line.data() + got, kStep + 1);
    if (n < 0) {
      error = true;
      line.resize(got);
      return false;
    }
    got += static_cast<int>(n);
    const bool atEnd = file.atEnd();
    const bool lineFeed = got > 0 && line.at(got - 1) == '\n';
    if (atEnd || lineFeed) {
      line.resize(lineFeed ? got - 1 : got);
      return atEnd;
    }
  }
  line.resize(got);
  return false;
}

bool emptydir(QString folder)
{
  // An empty name is no folder: the toolkit would list the working folder,
  // while the paths built below would point into the root.
  if (folder.isEmpty())
    return true;
  const QFileInfoList entries =
      QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
  for (const QFileInfo& e : entries) {
    const QString path = folder + QLatin1Char('/') + e.fileName();
    // A link is removed as such: following a link to a folder would empty a
    // tree that does not lie below this one.
    if (e.isDir() && !e.isSymLink()) {
      if (!emptydir(path) || !QDir().rmdir(path))
        return false;
    } else if (!QFile::remove(path)) {
      return false;
    }
  }
  return true;
}

void listdirentries(QString folder, QStringList* out, bool fullPaths, const QString& masks,
                    QFlags<QDir::Filter> filter)
{
  if (!out)
    return;
  QStringList patterns;
  getwords(masks, QStringLiteral(";,"), QStringLiteral("\""), patterns, true);
  complpath(folder);
  out->clear();
  // The listing flags keep their historical values, in which 0x1000 leaves
  // out "." and ".."; the toolkit now ignores that bit and has its own pair.
  if (filter & QDir::Filter(0x1000))
    filter |= QDir::NoDotAndDotDot;
  *out = QDir(folder).entryList(patterns, filter, QDir::SortFlags(defsort));
  if (fullPaths)
    for (QString& name : *out)
      name.prepend(folder);
}

// Probe of a file that exists: its contents and size are the same after it.
static bool probeExisting(QFile& f, bool testRead, bool testWrite, bool& canRead, bool& canWrite,
                          QString& errorText)
{
  const qint64 size = f.size();
  char probe = 'A';
  bool byteRead = false;
  if (testRead) {
    if (!f.open(QIODevice::ReadOnly)) {
      errorText = getFileEDesc(f);
    } else {
      if (size == 0) {
        canRead = true;
      } else if (f.read(&probe, 1) == 1) {
        canRead = true;
        byteRead = true;
      } else {
        errorText = getFileEDesc(f);
      }
      f.close();
    }
  }
  if (testWrite) {
    // Read-write neither truncates nor appends.
    if (!f.open(QIODevice::ReadWrite)) {
      if (errorText.isEmpty())
        errorText = getFileEDesc(f);
    } else if (size == 0) {
      if (f.write(&probe, 1) == 1) {
        canWrite = true;
        f.close();
        f.resize(0);
      } else {
        if (errorText.isEmpty())
          errorText = getFileEDesc(f);
        f.close();
      }
    } else {
      if (byteRead) {
        if (f.seek(0) && f.write(&probe, 1) == 1)
          canWrite = true;
        else if (errorText.isEmpty())
          errorText = getFileEDesc(f);
      } else {
        canWrite = true;
      }
      f.close();
    }
    if (!canWrite)
      return false;
  }
  return testRead ? canRead : true;
}

// Probe of a file that does not exist: it is created, written, read, and
// then removed, or kept empty with keepCreated.
static bool probeCreated(QFile& f, bool testRead, bool keepCreated, bool& canRead, bool& canWrite,
                         QString& errorText)
{
  char probe = 'A';
  if (!f.open(QIODevice::WriteOnly)) {
    errorText = getFileEDesc(f);
    return false;
  }
  if (f.write(&probe, 1) != 1) {
    errorText = getFileEDesc(f);
    f.close();
    if (!keepCreated)
      f.remove();
    return false;
  }
  canWrite = true;
  f.close();
  if (testRead) {
    if (!f.open(QIODevice::ReadOnly)) {
      errorText = getFileEDesc(f);
    } else {
      canRead = f.read(&probe, 1) == 1;
      errorText = canRead ? QString() : getFileEDesc(f);
      f.close();
    }
  }
  if (keepCreated)
    f.resize(0);
  else
    f.remove();
  return testRead ? canWrite && canRead : canWrite;
}

bool try_file_rw(const QString& name, bool testRead, bool testWrite, bool keepCreated, bool& canRead,
                 bool& canWrite, QString& errorText)
{
  canRead = false;
  canWrite = false;
  errorText.clear();
  if (!testRead && !testWrite)
    return false;
  QFile f(name);
  if (f.exists())
    return probeExisting(f, testRead, testWrite, canRead, canWrite, errorText);
  return probeCreated(f, testRead, keepCreated, canRead, canWrite, errorText);
}

QString getenvvar(const QString& name, bool* ok)
{
  if (ok)
    *ok = true;
  const QStringList env = QProcess::systemEnvironment();
  if (env.isEmpty()) {
    if (ok)
      *ok = false;
    return QString();
  }
  for (int i = env.size() - 1; i >= 0; --i) {
    const QString& e = env.at(i);
    const int eq = e.indexOf(QLatin1Char('='));
    if (eq < 0) {
      if (QString::compare(e, name, Qt::CaseInsensitive) == 0)
        return QString();
      continue;
    }
    if (QString::compare(e.left(eq), name, Qt::CaseInsensitive) == 0)
      return e.mid(eq + 1);
  }
  return QString();
}

bool gpa(QLibrary& library, const QString& name, void** function, QStringList& errors, bool optional)
{
  const QString file = QFileInfo(library.fileName()).fileName();
  if (!library.isLoaded()) {
    errors.append(QStringLiteral("gpa(") + name + QStringLiteral("): Библиотека ") + file +
                  QStringLiteral(" не загружена!"));
    return false;
  }
  *function = reinterpret_cast<void*>(library.resolve(name.toLatin1().constData()));
  if (*function || optional)
    return true;
  library.unload();
  errors.append(QStringLiteral("Обязательная функция ") + name + QStringLiteral(" не найдена в библиотеке ") +
                file + QStringLiteral("!"));
  return false;
}
