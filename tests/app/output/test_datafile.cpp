// The data file's own write buffer: bytes, positions and reads as a plain
// file gives them, write-outs in whole buffers only, and failures reported
// with the system's reason by the write or by the checked write-out.
#include "output/datafile.h"
#include "output/wfdiscwriter.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <vector>

namespace {

const qint64 kBuf = qint64(DataFile::kBufferSize);

std::vector<char> pattern(qint64 n, unsigned seed)
{
  std::vector<char> v(static_cast<size_t>(n));
  for (qint64 i = 0; i < n; ++i)
    v[size_t(i)] = char((i * 131 + seed * 7) >> 3);
  return v;
}

// The size on disk, as another reader of the file sees it.
qint64 sizeOnDisk(const QString& name)
{
  struct stat st;
  return stat(name.toLocal8Bit().constData(), &st) == 0 ? qint64(st.st_size) : -1;
}

QByteArray readAll(const QString& name)
{
  QFile f(name);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
}

struct PieceCase
{
  const char* what;
  qint64 piece;
  int count;
};

TEST(DataFile, WritesThePiecesItIsGivenByteForByte)
{
  const PieceCase cases[] = {
      {"one byte at a time", 1, 3000},
      {"a packet of samples", 4000, 200},
      {"one short of the buffer", kBuf - 1, 3},
      {"exactly the buffer", kBuf, 3},
      {"one past the buffer", kBuf + 1, 3},
      {"several buffers at once", 3 * kBuf + 7, 2},
  };
  for (const PieceCase& c : cases) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString name = dir.filePath(QStringLiteral("data.w"));
    QByteArray expected;
    {
      DataFile f(name);
      ASSERT_TRUE(f.open(QIODevice::ReadWrite)) << c.what;
      for (int i = 0; i < c.count; ++i) {
        const std::vector<char> p = pattern(c.piece, unsigned(i));
        ASSERT_EQ(f.write(p.data(), c.piece), c.piece) << c.what;
        expected.append(p.data(), int(c.piece));
        // The position counts what was handed over, buffered or not, as
        // the wfdisc line's offset needs it.
        ASSERT_EQ(f.pos(), qint64(expected.size())) << c.what;
        // Before the end only whole buffers reach the file.
        ASSERT_EQ(sizeOnDisk(name) % kBuf, 0) << c.what << ", piece " << i;
      }
      EXPECT_EQ(f.size(), qint64(expected.size())) << c.what;
      QString err;
      EXPECT_TRUE(FlushDataFile(&f, err)) << c.what << ": " << err.toStdString();
      EXPECT_EQ(sizeOnDisk(name), qint64(expected.size())) << c.what;
    }
    EXPECT_EQ(readAll(name), expected) << c.what;
  }
}

TEST(DataFile, ClosingWritesOutAndReadsSeeTheBufferedBytes)
{
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString name = dir.filePath(QStringLiteral("stage.f"));
  const std::vector<char> head = pattern(5000, 1), tail = pattern(300, 2);
  {
    DataFile f(name);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_EQ(f.write(head.data(), 5000), 5000);
    // A store reads its staging file back from the start.
    ASSERT_TRUE(f.seek(0));
    char back[5000];
    ASSERT_EQ(f.read(back, 5000), 5000);
    EXPECT_EQ(QByteArray(back, 5000), QByteArray(head.data(), 5000));
    // Writing on where the read ended, then closing without a write-out.
    ASSERT_EQ(f.write(tail.data(), 300), 300);
    f.close();
  }
  QByteArray expected(head.data(), 5000);
  expected.append(tail.data(), 300);
  EXPECT_EQ(readAll(name), expected);

  // An existing file is written from its start; resize() cuts what the
  // file holds, buffered bytes included.
  {
    DataFile f(name);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_EQ(f.write("abc", 3), 3);
    ASSERT_TRUE(f.resize(2));
    EXPECT_EQ(f.size(), 2);
  }
  EXPECT_EQ(readAll(name), QByteArray("ab"));
}

TEST(DataFile, AFullDiskFailsTheWriteOrTheCheckedWriteOutWithItsReason)
{
  if (sizeOnDisk(QStringLiteral("/dev/full")) < 0)
    GTEST_SKIP() << "no /dev/full here";
  // What fits in the buffer is taken; the write-out then names the reason.
  {
    DataFile f(QStringLiteral("/dev/full"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write("12345678", 8), 8);
    QString err;
    EXPECT_FALSE(FlushDataFile(&f, err));
    EXPECT_TRUE(err.contains(QStringLiteral("/dev/full"))) << err.toStdString();
    EXPECT_TRUE(err.contains(QString::fromLocal8Bit(std::strerror(ENOSPC)))) << err.toStdString();
  }
  // A write that fills the buffer fails at once, with errno set for the
  // writer's message.
  {
    DataFile f(QStringLiteral("/dev/full"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    const std::vector<char> p = pattern(kBuf + 10, 3);
    errno = 0;
    EXPECT_EQ(f.write(p.data(), kBuf + 10), -1);
    EXPECT_EQ(errno, ENOSPC);
  }
}

}  // namespace
