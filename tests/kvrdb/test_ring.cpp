// Ring-file mode: stretches after a 1024-byte header, continuation of the
// newest row, the wrap at the size limit and at the file's end, rows of
// overwritten stretches, and placing the first block with a chosen offset.
// Checked by reading the rows back and decoding the ring file's bytes.
#include "storefixture.h"

// 2011-02-03 04:05:06 UTC
static const double T0 = 1296705906.0;

class Ring : public SchemaStore
{
protected:
  void SetUp() override
  {
    SchemaStore::SetUp();
    if (IsSkipped() || HasFatalFailure())
      return;
    db->SetWriteMode(1);
    ring = datadir + "/ring.dat";
    QFile f(QString::fromStdString(ring));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }

  int put(const std::vector<float>& v, double tbeg, const char* file = nullptr)
  {
    return db->dbWrite(const_cast<float*>(v.data()), int(v.size()), "OBN", "BHZ", "", file ? file : ring.c_str(),
                       tbeg, tbeg + (v.size() - 1) / 20.0, "korblin_Qt", 20, 0, 0);
  }

  int putAt(const std::vector<float>& v, double tbeg, long long foff)
  {
    return db->dbWriteFromFOFF(const_cast<float*>(v.data()), int(v.size()), "OBN", "BHZ", "", ring.c_str(), tbeg,
                               tbeg + v.size() / 20.0, "korblin_Qt", 20, foff, 0, 0);
  }

  QByteArray ringBytes()
  {
    QFile f(QString::fromStdString(ring));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  // The floats of the ring file from byte offset `at` on.
  std::vector<float> floatsAt(long long at, int n)
  {
    const QByteArray file = ringBytes();
    return samplesOf(QByteArray(512, '\0') + file.mid(int(at), n * 4));
  }

  std::string ring;
};

static QByteArray header(const char* time, const char* date, const char* duration)
{
  return QByteArray("[KVR5.x]\r\nData offset=1024\r\nStart time=") + time + "\r\nStart date=" + date +
         "\r\nTime duration=" + duration +
         "\r\nData type=FLOAT\r\nSpS=20.00\r\nGain=1\r\nStation=OBN\r\nChannel=BHZ\r\nLC=\r\n";
}

TEST_P(Ring, FirstBlockThenContinuation)
{
  const std::vector<float> a = ramp(200), b = ramp(200, 1000);
  ASSERT_EQ(put(a, T0), 0);
  std::vector<Row> r = rows();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].foff, 1024);
  EXPECT_EQ(r[0].cpath, ring);
  EXPECT_DOUBLE_EQ(r[0].tqty, 10.0);
  QByteArray file = ringBytes();
  ASSERT_EQ(file.size(), 1024 + 800);
  // Written before the first row existed.
  const QByteArray h0 = header("00:00:00", "01-01-1970", "000 00 00 00.0000");
  EXPECT_EQ(file.left(h0.size()), h0);
  EXPECT_EQ(file.mid(h0.size(), 1024 - h0.size()), QByteArray(1024 - h0.size(), '\0'));
  EXPECT_EQ(floatsAt(1024, 200), a);

  // One sample interval after the row's end: right after its last sample,
  // and the row grows.
  ASSERT_EQ(put(b, T0 + 10), 0);
  r = rows();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].foff, 1024);
  EXPECT_DOUBLE_EQ(r[0].tqty, 20.0);
  file = ringBytes();
  ASSERT_EQ(file.size(), 1024 + 1600);
  const QByteArray h1 = header("04:05:06", "03-02-2011", "000 00 00 10.0000");
  EXPECT_EQ(file.left(h1.size()), h1);
  EXPECT_EQ(floatsAt(1824, 200), b);

  // A gap starts a new row after the newest one.
  ASSERT_EQ(put(ramp(20), T0 + 100), 0);
  r = rows();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[1].foff, 2624);
}

// Limit 200000: after a full hour at 1024 the next position, 289024, lies
// beyond it, so the next block wraps to 1024 and the hour's row goes.
TEST_P(Ring, WrapsAtTheSizeLimit)
{
  db->SetMaxSizeByte(200000);
  ASSERT_EQ(put(ramp(72000), T0), 0);
  ASSERT_EQ(ringBytes().size(), 1024 + 288000);
  const std::vector<float> b = ramp(200, 7);
  ASSERT_EQ(put(b, T0 + 3600), 0);
  const std::vector<Row> r = rows();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].foff, 1024);
  EXPECT_DOUBLE_EQ(r[0].tbegin, T0 + 3600);
  EXPECT_DOUBLE_EQ(r[0].tqty, 10.0);
  EXPECT_EQ(floatsAt(1024, 200), b);
  EXPECT_EQ(ringBytes().size(), 1024 + 288000);
}

TEST_P(Ring, AFileShorterThanTheNextPositionRestartsAtItsStart)
{
  ASSERT_EQ(put(ramp(200), T0), 0);
  ASSERT_TRUE(QFile::resize(QString::fromStdString(ring), 1024));
  const std::vector<float> b = ramp(200, 3);
  ASSERT_EQ(put(b, T0 + 10), 0);
  const std::vector<Row> r = rows();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].foff, 1024);
  EXPECT_DOUBLE_EQ(r[0].tbegin, T0 + 10);
  EXPECT_EQ(floatsAt(1024, 200), b);
}

TEST_P(Ring, MissingRingFile)
{
  const std::string none = datadir + "/none.dat";
  EXPECT_EQ(put(ramp(20), T0, none.c_str()), -110);
  EXPECT_FALSE(QFile::exists(QString::fromStdString(none)));
  EXPECT_TRUE(rows().empty());
}

// A given offset, the highest offset (0) and the newest row (negative).
TEST_P(Ring, FirstBlockFromAChosenOffset)
{
  // Room up to 8000: a position beyond the file's end would wrap.
  ASSERT_TRUE(QFile::resize(QString::fromStdString(ring), 8000));
  ASSERT_EQ(putAt(ramp(200), T0, -1), 0);        // no row yet: 1024
  ASSERT_EQ(putAt(ramp(200), T0 + 100, 5000), 0); // highest FOFF
  ASSERT_EQ(putAt(ramp(200), T0 + 200, 2000), 0); // newest row
  const std::vector<float> d = ramp(200, 40);
  ASSERT_EQ(putAt(d, T0 + 300, 0), 0);
  ASSERT_EQ(putAt(ramp(200), T0 + 400, -1), 0);
  std::vector<long long> foffs;
  for (const Row& row : rows())
    foffs.push_back(row.foff);
  EXPECT_EQ(foffs, (std::vector<long long>{1024, 5000, 2000, 5800, 6600}));
  EXPECT_EQ(floatsAt(5800, 200), d);

  // In one-file-per-block mode only the checks run.
  db->SetWriteMode(0);
  EXPECT_EQ(putAt(ramp(200), T0 + 500, 0), 0);
  EXPECT_EQ(rows().size(), 5u);
  EXPECT_EQ(db->dbWriteFromFOFF(nullptr, 10, "OBN", "BHZ", "", ring.c_str(), T0, T0 + 100, "korblin_Qt", 20, 0, 0,
                                0),
            -111);
}

KVR_ON_BACKENDS(Ring);
