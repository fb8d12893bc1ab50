// Deleting a window: rows inside go with their files, rows reaching in keep
// their parts outside it at advanced offsets, a spanning row is split into
// two rows of one file, and a failing statement rolls everything back.
#include "storefixture.h"

// 2011-02-03 04:05:06 UTC
static const double T0 = 1296705906.0;

class Delete : public SchemaStore
{
protected:
  void SetUp() override
  {
    SchemaStore::SetUp();
    if (IsSkipped() || HasFatalFailure())
      return;
    // Each segment in a file of its own, even where it would continue one.
    db->SetParam("useseed2kvrhack", "1");
  }

  int del(double from, double to, const char* creator = "korblin_Qt")
  {
    return db->dbDelete("OBN", "BHZ", "", T0 + from, T0 + to, creator);
  }

  // The floats of a row's file from its FOFF on.
  std::vector<float> dataOf(const Row& r, int n)
  {
    const QByteArray file = fileOf(r);
    return samplesOf(QByteArray(512, '\0') + file.mid(int(r.foff), n * 4));
  }

  static bool exists(const std::string& p)
  {
    return QFile::exists(QString::fromStdString(p));
  }

  // Makes every update of FILELIST fail.
  void refuseUpdates()
  {
    if (kind == Kind::psql) {
      qtdb_deleteQ(run("CREATE FUNCTION refuse() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'refused'; END $$ "
                       "LANGUAGE plpgsql"));
      qtdb_deleteQ(run("CREATE TRIGGER refuse BEFORE UPDATE ON FILELIST FOR EACH ROW EXECUTE PROCEDURE refuse()"));
    } else
      qtdb_deleteQ(run("CREATE TRIGGER refuse BEFORE UPDATE ON FILELIST BEGIN SELECT RAISE(ABORT, 'refused'); END"));
  }

  // Rows [0, 150), [150, 180) and [180, 300) at 20 samples per second.
  void threeRows()
  {
    ASSERT_EQ(write(ramp(3000), "OBN", "BHZ", "", T0), 0);
    ASSERT_EQ(write(ramp(600, 10000), "OBN", "BHZ", "", T0 + 150), 0);
    ASSERT_EQ(write(ramp(2400, 20000), "OBN", "BHZ", "", T0 + 180), 0);
    ASSERT_EQ(rows().size(), 3u);
  }
};

TEST_P(Delete, InsideGoesHeadAndTailStay)
{
  threeRows();
  const std::vector<Row> before = rows();
  ASSERT_EQ(del(100, 200), 0);
  const std::vector<Row> r = rows();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_FALSE(exists(before[1].cpath));
  EXPECT_DOUBLE_EQ(r[0].tbegin, T0);
  EXPECT_DOUBLE_EQ(r[0].tqty, 100);
  EXPECT_EQ(r[0].foff, 512);
  EXPECT_EQ(r[1].cpath, before[2].cpath);
  EXPECT_DOUBLE_EQ(r[1].tbegin, T0 + 200);
  EXPECT_DOUBLE_EQ(r[1].tqty, 100);
  EXPECT_EQ(r[1].foff, 512 + 4 * 20 * 20);
  // The kept tail is the same samples, and it reads back as such.
  const std::vector<float> tail = ramp(2400, 20000);
  EXPECT_EQ(dataOf(r[1], 2000), std::vector<float>(tail.begin() + 400, tail.end()));
  std::vector<float> out(2000);
  double tb = T0 + 200, te = T0 + 300;
  ASSERT_EQ(db->dbRead(out.data(), "OBN", "BHZ", "", tb, te), 0);
  EXPECT_EQ(out, std::vector<float>(tail.begin() + 400, tail.end()));

  DEL_FILES rec;
  EXPECT_EQ(db->GetDeleteInfo(rec), 0);
  EXPECT_EQ(std::string(rec.filename), before[1].cpath);
  EXPECT_TRUE(rec.removed);
}

// A row spanning the window becomes two rows of one file; the file stays
// while either of them needs it.
TEST_P(Delete, SpanningRowIsSplit)
{
  const std::vector<float> v = ramp(72000);
  ASSERT_EQ(write(v, "OBN", "BHZ", "", T0), 0);
  const int q0 = run("SELECT LDDATE FROM FILELIST");
  ASSERT_TRUE(qtdb_gotoNext(q0));
  const long long lddate = qtdb_getDate(q0, 0);
  qtdb_deleteQ(q0);

  ASSERT_EQ(del(100, 200), 0);
  std::vector<Row> r = rows();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_DOUBLE_EQ(r[0].tqty, 100);
  EXPECT_EQ(r[0].foff, 512);
  EXPECT_DOUBLE_EQ(r[1].tbegin, T0 + 200);
  EXPECT_DOUBLE_EQ(r[1].tqty, 3400);
  EXPECT_DOUBLE_EQ(r[1].tend, T0 + 3600);
  EXPECT_EQ(r[1].foff, 512 + 4 * 20 * 200);
  EXPECT_EQ(r[1].cpath, r[0].cpath);
  EXPECT_EQ(r[1].creater, "korblin_Qt");
  EXPECT_TRUE(r[1].lcodeNull);
  EXPECT_EQ(dataOf(r[1], 68000), std::vector<float>(v.begin() + 4000, v.end()));
  const int q1 = run("SELECT LDDATE FROM FILELIST");
  while (qtdb_gotoNext(q1))
    EXPECT_EQ(qtdb_getDate(q1, 0), lddate);
  qtdb_deleteQ(q1);

  // The tail row goes; its file still holds the head's data.
  ASSERT_EQ(del(150, 3600), 0);
  r = rows();
  ASSERT_EQ(r.size(), 1u);
  ASSERT_TRUE(exists(r[0].cpath));
  EXPECT_EQ(dataOf(r[0], 2000), std::vector<float>(v.begin(), v.begin() + 2000));
  // The last row goes with it.
  const std::string file = r[0].cpath;
  ASSERT_EQ(del(0, 100), 0);
  EXPECT_TRUE(rows().empty());
  EXPECT_FALSE(exists(file));
}

TEST_P(Delete, OtherCreatorsStreamsAndBadWindows)
{
  threeRows();
  EXPECT_EQ(del(100, 200, "someone"), 0);
  EXPECT_EQ(db->dbDelete("OBN", "BHZ", "10", T0 + 100, T0 + 200, "korblin_Qt"), 0);
  EXPECT_EQ(db->dbDelete("OBN", "BHN", "", T0 + 100, T0 + 200, "korblin_Qt"), 0);
  EXPECT_EQ(rows().size(), 3u);
  EXPECT_EQ(del(200, 100), -112);
  EXPECT_EQ(del(100, 100), -112);
  EXPECT_EQ(rows().size(), 3u);
}

// A file that cannot be removed keeps its row, and the result says so.
TEST_P(Delete, AFileThatCannotBeRemovedKeepsItsRow)
{
  threeRows();
  const std::string middle = rows()[1].cpath;
  ASSERT_TRUE(QFile::remove(QString::fromStdString(middle)));
  EXPECT_EQ(del(100, 200), 1);
  const std::vector<Row> r = rows();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[1].cpath, middle);
  EXPECT_DOUBLE_EQ(r[0].tqty, 100);
  DEL_FILES rec;
  EXPECT_EQ(db->GetDeleteInfo(rec), 0);
  EXPECT_FALSE(rec.removed);
}

// A data file that can be set aside but not removed once the rows are
// committed (here a folder that is not empty stands in its place): the
// result says so, the record names it, and nothing is left under a name no
// reader knows.
TEST_P(Delete, AFileNotRemovedAfterTheCommitIsReported)
{
  threeRows();
  const std::string middle = rows()[1].cpath;
  const QString m = QString::fromStdString(middle);
  ASSERT_TRUE(QFile::remove(m));
  ASSERT_TRUE(QDir().mkpath(m + QStringLiteral("/inside")));
  EXPECT_EQ(del(100, 200), 1);
  EXPECT_EQ(rows().size(), 2u);
  DEL_FILES rec;
  EXPECT_EQ(db->GetDeleteInfo(rec), 0);
  EXPECT_FALSE(rec.removed);
  EXPECT_STREQ(rec.filename, middle.c_str());
  EXPECT_TRUE(QFileInfo::exists(m));
  EXPECT_FALSE(QFileInfo::exists(m + QStringLiteral(".deleting")));
}

// The update after the inside row's deletion fails: the row and its file
// are back, nothing changed.
TEST_P(Delete, AFailingStatementRollsEverythingBack)
{
  threeRows();
  const std::vector<Row> before = rows();
  refuseUpdates();
  EXPECT_EQ(del(100, 200), -104);
  const std::vector<Row> r = rows();
  ASSERT_EQ(r.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(r[i].cpath, before[i].cpath);
    EXPECT_DOUBLE_EQ(r[i].tqty, before[i].tqty);
    EXPECT_EQ(r[i].foff, before[i].foff);
    EXPECT_TRUE(exists(r[i].cpath)) << r[i].cpath;
  }
  DEL_FILES rec;
  EXPECT_EQ(db->GetDeleteInfo(rec), -1);
}

// Ring-file mode: rows change, the ring file keeps every byte.
TEST_P(Delete, RingFileRowsOnly)
{
  ASSERT_EQ(db->SetParam("use_tend", "1"), 0);
  db->SetWriteMode(1);
  const std::string ring = datadir + "/ring.dat";
  {
    QFile f(QString::fromStdString(ring));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  auto put = [&](int n, double from) {
    const std::vector<float> v = ramp(n);
    return db->dbWrite(const_cast<float*>(v.data()), n, "OBN", "BHZ", "", ring.c_str(), T0 + from,
                       T0 + from + (n - 1) / 20.0, "korblin_Qt", 20, 0, 0);
  };
  ASSERT_EQ(put(2000, 50), 0);   // [50, 150)
  ASSERT_EQ(put(1200, 120), 0);  // [120, 180)
  ASSERT_EQ(put(4000, 300), 0);  // [300, 500)
  QFile f(QString::fromStdString(ring));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray bytes = f.readAll();
  f.close();

  ASSERT_EQ(del(100, 200), 0);
  std::vector<Row> r = rows();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_DOUBLE_EQ(r[0].tbegin, T0 + 50);
  EXPECT_DOUBLE_EQ(r[0].tqty, 50);
  EXPECT_DOUBLE_EQ(r[0].tend, T0 + 100);
  EXPECT_EQ(r[0].foff, 1024);

  // A row spanning the window keeps its tail as a row of its own.
  ASSERT_EQ(del(350, 400), 0);
  r = rows();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_DOUBLE_EQ(r[1].tqty, 50);
  EXPECT_DOUBLE_EQ(r[1].tend, T0 + 350);
  EXPECT_DOUBLE_EQ(r[2].tbegin, T0 + 400);
  EXPECT_DOUBLE_EQ(r[2].tqty, 100);
  EXPECT_DOUBLE_EQ(r[2].tend, T0 + 500);
  EXPECT_EQ(r[2].foff, r[1].foff + 4 * 20 * 100);
  EXPECT_EQ(r[2].cpath, ring);

  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), bytes);
}

KVR_ON_BACKENDS(Delete);
