// The INI reader over arbitrary bytes: read, look up, change, write back and
// read the written file again. Needs no application object.
#include "support/qnsettings.h"

#include <QDir>
#include <QFile>
#include <QRegExp>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

static QString baseDir()
{
  return QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
}

static QTemporaryDir* workDir()
{
  static QTemporaryDir dir(baseDir() + QStringLiteral("/fuzz_ini_XXXXXX"));
  return &dir;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const QString in = workDir()->filePath(QStringLiteral("in.ini"));
  const QString out = workDir()->filePath(QStringLiteral("out.ini"));
  {
    QFile f(in);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
      abort();
    f.write(reinterpret_cast<const char*>(data), qint64(size));
  }

  // Key paths taken from the input itself reach the matching code paths.
  const QString text = QString::fromLatin1(reinterpret_cast<const char*>(data), int(qMin<size_t>(size, 64)));
  const QStringList words = text.split(QRegExp(QStringLiteral("[\\n\\[\\]=]")), Qt::SkipEmptyParts);
  {
    QNSettings s(in, true);
    if (!s.noError())
      abort();
    for (const QString& w : words) {
      s.value(w);
      s.contains(w);
    }
    s.setReadOnly(false);
    for (const QString& w : words) {
      s.setValue(w, w);
      s.beginGroup(w);
      s.value(QStringLiteral("k"));
    }
    s.endGroup();
    if (!words.isEmpty()) {
      s.moveGroupToTop(words.last());
      s.removeKey(words.first(), size % 2 == 0);
      s.clearGroup(words.first(), size % 3 == 0);
      s.removeGroups(words.mid(1));
    }
    if (!s.save())
      abort();
  }
  // What was written reads again, and writes again.
  QNSettings again(in);
  if (!again.noError())
    abort();
  again.setValue(QStringLiteral("fuzz/key"), QStringLiteral("w"));
  if (!again.setFileName(out) || !QFile::exists(in))
    abort();
  return 0;
}
