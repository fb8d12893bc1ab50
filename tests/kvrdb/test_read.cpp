// Reading back: rows at their time offsets in one buffer, every sample type
// of DATATYPE, blocks cut by the window, FOFF NULL, and the sample rates of
// SITECHAN.
#include "storefixture.h"

#include <cstdint>

// 2011-02-03 04:05:06 UTC
static const double T0 = 1296705906.0;

class Read : public SchemaStore
{
protected:
  // A data file of its own with a FILELIST row pointing at it; foff < 0
  // leaves FOFF NULL.
  void addRow(const char* name, const QByteArray& samples, int type, int count, double tbegin, long long foff,
              const char* sta = "HND")
  {
    const std::string p = datadir + "/" + name;
    QFile f(QString::fromStdString(p));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(512, 'H')); // a header that is not samples
    f.write(samples);
    f.close();
    const double tqty = count / 20.0;
    const QByteArray sql = QByteArray("INSERT INTO FILELIST (STA, CH, TBEGIN, TQTY, SPS, DATATYPE, FOFF, CPATH, "
                                      "CREATER, TEND) VALUES ('") +
                           sta + "', 'BHZ', " + QByteArray::number(tbegin, 'f', 4) + ", " +
                           QByteArray::number(tqty, 'f', 4) + ", 20, " + QByteArray::number(type) + ", " +
                           (foff < 0 ? QByteArray("NULL") : QByteArray::number(foff)) + ", '" + p.c_str() +
                           "', 'test', " + QByteArray::number(tbegin + tqty, 'f', 4) + ")";
    qtdb_deleteQ(run(sql.constData()));
  }

  template <typename T>
  static QByteArray raw(const std::vector<T>& v)
  {
    return QByteArray(reinterpret_cast<const char*>(v.data()), int(v.size() * sizeof(T)));
  }
};

// Rows [0, 50) and [60, 100) into one buffer for [0, 100]: the second row
// starts at index 1200, the gap keeps what the caller put there.
TEST_P(Read, RowsLandAtTheirTimeOffsets)
{
  const std::vector<float> a = ramp(1000), b = ramp(800, 5000);
  ASSERT_EQ(write(a, "OBN", "BHZ", "", T0), 0);
  ASSERT_EQ(write(b, "OBN", "BHZ", "", T0 + 60), 0);
  std::vector<float> out(2000, -7.0f);
  double tb = T0, te = T0 + 100;
  ASSERT_EQ(db->dbRead(out.data(), "OBN", "BHZ", "", tb, te), 0);
  EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 1000), a);
  EXPECT_EQ(std::vector<float>(out.begin() + 1000, out.begin() + 1200), std::vector<float>(200, -7.0f));
  EXPECT_EQ(std::vector<float>(out.begin() + 1200, out.end()), b);
  EXPECT_DOUBLE_EQ(tb, T0);
  EXPECT_DOUBLE_EQ(te, T0 + 100);

  // A window inside the first row only.
  std::vector<float> part(100, -7.0f);
  tb = T0 + 10;
  te = T0 + 15;
  ASSERT_EQ(db->dbRead(part.data(), "OBN", "BHZ", "??", tb, te), 0);
  EXPECT_EQ(part, std::vector<float>(a.begin() + 200, a.begin() + 300));
}

TEST_P(Read, Errors)
{
  ASSERT_EQ(write(ramp(200), "OBN", "BHZ", "", T0), 0);
  std::vector<float> out(400);
  struct {
    const char *name, *sta, *lc;
    double tb, te;
    int rc;
  } const cases[] = {
      {"window after the data", "OBN", "", T0 + 20, T0 + 30, -114},
      {"window before the data", "OBN", "", T0 - 30, T0 - 20, -114},
      {"other station", "OBX", "", T0, T0 + 10, -114},
      {"other location", "OBN", "10", T0, T0 + 10, -114},
      {"empty window", "OBN", "", T0 + 5, T0 + 5, -112},
      {"station too long for the statement", "OBNOBNOBN", "", T0, T0 + 10, -101},
  };
  for (const auto& c : cases) {
    double tb = c.tb, te = c.te;
    EXPECT_EQ(db->dbRead(out.data(), c.sta, "BHZ", c.lc, tb, te), c.rc) << c.name;
    QVector<KVR_DATA> blocks;
    EXPECT_EQ(db->dbReadBlocks(c.sta, "BHZ", c.lc, c.tb, c.te, blocks), c.rc) << c.name;
    EXPECT_TRUE(blocks.isEmpty()) << c.name;
  }
  // A row whose data file has gone: both reads say so.
  QFile::remove(QString::fromStdString(rows()[0].cpath));
  double tb = T0, te = T0 + 10;
  EXPECT_EQ(db->dbRead(out.data(), "OBN", "BHZ", "", tb, te), -107);
  QVector<KVR_DATA> blocks;
  EXPECT_EQ(db->dbReadBlocks("OBN", "BHZ", "", T0, T0 + 10, blocks), -107);
  EXPECT_TRUE(blocks.isEmpty());
}

// A row that claims far more samples than its file holds is refused, not
// read into a buffer too small for it.
TEST_P(Read, ARowClaimingTooManySamples)
{
  addRow("huge", raw(std::vector<float>{1, 2, 3, 4}), 3, 4, T0, 512);
  qtdb_deleteQ(run("UPDATE FILELIST SET TQTY = 1e12, TEND = 1e12"));
  std::vector<float> out(4, 0);
  double tb = T0, te = T0 + 1e9;
  EXPECT_EQ(db->dbRead(out.data(), "HND", "BHZ", "", tb, te), -109);
  QVector<KVR_DATA> blocks;
  EXPECT_EQ(db->dbReadBlocks("HND", "BHZ", "", T0, T0 + 1e9, blocks), 0);
  EXPECT_TRUE(blocks.isEmpty());
  // A window over its first samples reads what the file has.
  tb = T0;
  te = T0 + 0.2;
  EXPECT_EQ(db->dbRead(out.data(), "HND", "BHZ", "", tb, te), 0);
  EXPECT_EQ(out, (std::vector<float>{1, 2, 3, 4}));
}

// Every DATATYPE converts to floats of the same values; type 4 and unknown
// types are read but leave the buffer alone.
TEST_P(Read, SampleTypes)
{
  struct {
    const char* name;
    int type;
    QByteArray bytes;
    std::vector<float> want;
  } const cases[] = {
      {"int8", 0, raw(std::vector<int8_t>{-128, -1, 0, 127}), {-128, -1, 0, 127}},
      {"int16", 1, raw(std::vector<int16_t>{-32768, -300, 1, 32767}), {-32768, -300, 1, 32767}},
      {"int32", 2, raw(std::vector<int32_t>{-2000000, -1, 7, 2000000}), {-2000000, -1, 7, 2000000}},
      {"float", 3, raw(std::vector<float>{-1.5f, 0.25f, 3e7f, -0.0f}), {-1.5f, 0.25f, 3e7f, -0.0f}},
      {"type4", 4, raw(std::vector<float>{1, 2, 3, 4}), {-9, -9, -9, -9}},
      {"uint16", 5, raw(std::vector<uint16_t>{0, 1, 40000, 65535}), {0, 1, 40000, 65535}},
      {"unknown", 9, raw(std::vector<float>{1, 2, 3, 4}), {-9, -9, -9, -9}},
  };
  double t = T0;
  for (const auto& c : cases) {
    addRow(c.name, c.bytes, c.type, 4, t, 512, c.name);
    std::vector<float> out(4, -9.0f);
    double tb = t, te = t + 0.2;
    EXPECT_EQ(db->dbRead(out.data(), c.name, "BHZ", "", tb, te), 0) << c.name;
    EXPECT_EQ(out, c.want) << c.name;
    QVector<KVR_DATA> blocks;
    ASSERT_EQ(db->dbReadBlocks(c.name, "BHZ", "", t, t + 0.2, blocks), 0) << c.name;
    ASSERT_EQ(blocks.size(), 1) << c.name;
    EXPECT_EQ(blocks[0].sampletype, c.type) << c.name;
    t += 10;
  }
}

// A window that cuts a row in half gives its second half, tbeg at the
// window start and the row's own end.
TEST_P(Read, BlocksCutByTheWindow)
{
  const std::vector<float> a = ramp(200), b = ramp(100, 900);
  ASSERT_EQ(write(a, "OBN", "BHZ", "", T0), 0);
  ASSERT_EQ(write(b, "OBN", "BHZ", "", T0 + 20), 0);
  QVector<KVR_DATA> blocks;
  ASSERT_EQ(db->dbReadBlocks("OBN", "BHZ", "", T0 + 5, T0 + 40, blocks), 0);
  ASSERT_EQ(blocks.size(), 2);
  EXPECT_DOUBLE_EQ(blocks[0].tbeg, T0 + 5);
  EXPECT_DOUBLE_EQ(blocks[0].tqty, 5);
  EXPECT_DOUBLE_EQ(blocks[0].tend, T0 + 10);
  EXPECT_DOUBLE_EQ(blocks[0].sps, 20);
  EXPECT_EQ(blocks[0].sampletype, 3);
  EXPECT_EQ(blocks[0].foff, 512);
  EXPECT_EQ(std::string(blocks[0].path), rows()[0].cpath);
  ASSERT_EQ(blocks[0].count, 100);
  EXPECT_EQ(std::vector<float>(blocks[0].samples.begin(), blocks[0].samples.end()),
            std::vector<float>(a.begin() + 100, a.end()));
  EXPECT_DOUBLE_EQ(blocks[1].tbeg, T0 + 20);
  ASSERT_EQ(blocks[1].count, 100);
  EXPECT_EQ(std::vector<float>(blocks[1].samples.begin(), blocks[1].samples.end()), b);
}

// A row without FOFF starts after the 512-byte header, in both reads.
TEST_P(Read, NullOffsetReadsFrom512)
{
  const std::vector<float> v{1, 2, 3, 4};
  addRow("nullfoff", raw(v), 3, 4, T0, -1);
  std::vector<float> out(4, 0);
  double tb = T0, te = T0 + 0.2;
  ASSERT_EQ(db->dbRead(out.data(), "HND", "BHZ", "", tb, te), 0);
  EXPECT_EQ(out, v);
  QVector<KVR_DATA> blocks;
  ASSERT_EQ(db->dbReadBlocks("HND", "BHZ", "", T0, T0 + 0.2, blocks), 0);
  ASSERT_EQ(blocks.size(), 1);
  EXPECT_EQ(blocks[0].foff, 512);
  EXPECT_EQ(std::vector<float>(blocks[0].samples.begin(), blocks[0].samples.end()), v);
}

TEST_P(Read, SampleRatesFromSitechan)
{
  qtdb_deleteQ(run("INSERT INTO SITECHAN (STA, CHAN, SPS, LCODE) VALUES ('OBN', 'BHZ', 20, NULL)"));
  qtdb_deleteQ(run("INSERT INTO SITECHAN (STA, CHAN, SPS, LCODE) VALUES ('OBN', 'BHZ', 40, '10')"));
  qtdb_deleteQ(run("INSERT INTO SITECHAN (STA, CHAN, SPS, LCODE) VALUES ('O''B', 'BHN', 1, '?\?')"));
  EXPECT_DOUBLE_EQ(db->GetSpSfromSITECHAN("OBN", "BHZ", ""), 20);
  EXPECT_DOUBLE_EQ(db->GetSpSfromSITECHAN("OBN", "BHZ", "10"), 40);
  EXPECT_DOUBLE_EQ(db->GetSpSfromSITECHAN("O'B", "BHN", "??"), 1);
  EXPECT_DOUBLE_EQ(db->GetSpSfromSITECHAN("OBN", "BHE", ""), 0);

  struct {
    const char *sta, *chan, *lc;
    double sps;
    int rc;
    double found;
  } const cases[] = {
      {"OBN", "BHZ", "", 20, 0, 20},         {"OBN", "BHZ", "??", 20 + 1e-8, 0, 20},
      {"OBN", "BHZ", "10", 20, -117, 40},    {"O'B", "BHN", "", 1, 0, 1},
      {"OBN", "BHE", "", 20, -116, -1},      {"OBN", "BHZ", "20", 20, -116, -1},
  };
  for (const auto& c : cases) {
    double found = -1;
    EXPECT_EQ(db->dbCheckSitechan(c.sta, c.chan, c.lc, c.sps, found), c.rc) << c.sta << c.chan << "/" << c.lc;
    EXPECT_DOUBLE_EQ(found, c.found) << c.sta << c.chan << "/" << c.lc;
  }
  db->dbDisconnect();
  double found = 0;
  EXPECT_EQ(db->dbCheckSitechan("OBN", "BHZ", "", 20, found), -100);
}

KVR_ON_BACKENDS(Read);
