// Writing segments: data files of one block each, their rows, headers and
// continuation, the size limit and the free-space floor; checked by reading
// the rows back and decoding the files byte by byte.
#include "storefixture.h"

#include <QDirIterator>

#include <algorithm>
#include <cmath>

#include <sys/stat.h>

class Write : public SchemaStore
{
protected:
  // Every stored sample with its time, from the rows and the bytes their
  // offsets point at, in the order of time.
  std::vector<std::pair<double, float>> timedSamples(const std::vector<Row>& rows)
  {
    std::vector<std::pair<double, float>> out;
    for (const Row& r : rows) {
      const std::vector<float> v = samplesOf(fileOf(r));
      const long long first = (r.foff - 512) / 4, n = std::llround(r.tqty * r.sps);
      for (long long i = 0; i < n && first + i < (long long)v.size(); ++i)
        out.emplace_back(r.tbegin + double(i) / r.sps, v[size_t(first + i)]);
    }
    std::sort(out.begin(), out.end());
    return out;
  }
};

// 2011-02-03 04:05:06 UTC
static const double T0 = 1296705906.0;

TEST_P(Write, NewFileRowHeaderAndSamples)
{
  const std::vector<float> v = ramp(200);
  ASSERT_EQ(write(v, "OBN", "BHZ", "", T0), 0);
  const std::vector<Row> r = rows();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].sta, "OBN");
  EXPECT_EQ(r[0].ch, "BHZ");
  EXPECT_TRUE(r[0].lcodeNull);
  EXPECT_EQ(r[0].creater, "korblin_Qt");
  EXPECT_DOUBLE_EQ(r[0].tbegin, T0);
  EXPECT_DOUBLE_EQ(r[0].tqty, 10.0);
  EXPECT_DOUBLE_EQ(r[0].tend, T0 + 10);
  EXPECT_DOUBLE_EQ(r[0].sps, 20.0);
  EXPECT_EQ(r[0].foff, 512);
  EXPECT_EQ(r[0].cpath, datadir + "/OBN/04/20110203-040506-BHZ.OBN");
  const QByteArray file = fileOf(r[0]);
  ASSERT_EQ(file.size(), 512 + 200 * 4);
  const QByteArray header("[KVR5.x]\r\nData offset=512\r\nStart time=04:05:06\r\nStart date=03-02-2011\r\n"
                          "Time duration=000 00 00 10.0000\r\nData type=FLOAT\r\nSpS=20.00\r\nGain=1\r\n"
                          "Station=OBN\r\nChannel=BHZ\r\nLC=\r\n");
  EXPECT_EQ(file.left(header.size()), header);
  EXPECT_EQ(file.mid(header.size(), 512 - header.size()), QByteArray(512 - header.size(), '\0'));
  EXPECT_EQ(samplesOf(file), v);
  struct stat st;
  ASSERT_EQ(::stat(r[0].cpath.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A block joins the newest file only where its first sample is that file's
// next one, closer than half an interval; any further off it starts a file,
// and every sample keeps its own time either way.
TEST_P(Write, ContinuesOnlyOnTheStreamsSampleGrid)
{
  static const struct {
    const char* name;
    int stored;       // samples of the stream at T0, 20 sps
    double late;      // the block's start after the stream's end, in intervals
    const char* file; // the block's file
  } cases[] = {
      {"at the end", 20, 0, "20110203-040506-BHZ.OBN"},
      {"a fifth of an interval late", 20, 0.2, "20110203-040506-BHZ.OBN"},
      {"one sample missing", 20, 1, "20110203-040507-BHZ.OBN"},
      {"0.7 of an interval late", 20, 0.7, "20110203-040507-BHZ.OBN"},
      // Named as the stream's file, on another grid: a name of its own.
      {"0.7 late in the same second", 10, 0.7, "20110203-040506-BHZ-1.OBN"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qtdb_deleteQ(run("DELETE FROM FILELIST"));
    ASSERT_TRUE(QDir(QString::fromStdString(datadir + "/OBN")).removeRecursively());
    makeStore();
    const double tb = T0 + (c.stored + c.late) / 20;
    ASSERT_EQ(write(ramp(c.stored), "OBN", "BHZ", "", T0), 0);
    ASSERT_EQ(write(ramp(20, 100), "OBN", "BHZ", "", tb), 0);
    const std::vector<Row> r = rows();
    const bool joined = c.late < 0.5;
    const size_t files = joined ? 1 : 2;
    EXPECT_EQ(r.size(), files);
    EXPECT_EQ(r.back().cpath, datadir + "/OBN/04/" + c.file);
    if (r.size() == files && joined) {
      EXPECT_DOUBLE_EQ(r[0].tqty, (c.stored + 20) / 20.0);
      const QByteArray file = fileOf(r[0]);
      EXPECT_EQ(file.size(), 512 + (c.stored + 20) * 4);
      EXPECT_NE(file.indexOf("Time duration=000 00 00 02.0000\r\n"), -1);
    } else if (r.size() == files) {
      EXPECT_NEAR(r[1].tbegin, tb, 1e-4);
      EXPECT_EQ(fileOf(r[0]).size(), 512 + c.stored * 4);
    }
    std::vector<std::pair<double, float>> want;
    for (int i = 0; i < c.stored; ++i)
      want.emplace_back(T0 + i / 20.0, ramp(c.stored)[size_t(i)]);
    for (int i = 0; i < 20; ++i)
      want.emplace_back(tb + i / 20.0, ramp(20, 100)[size_t(i)]);
    const std::vector<std::pair<double, float>> got = timedSamples(r);
    EXPECT_EQ(got.size(), want.size());
    // The same sample: closer than half an interval, the same value.
    for (size_t i = 0; i < std::min(got.size(), want.size()); ++i)
      if (std::fabs(got[i].first - want[i].first) >= 0.5 / 20 || got[i].second != want[i].second) {
        ADD_FAILURE() << "sample " << i << ": " << got[i].second << " at T0+" << got[i].first - T0 << ", wanted "
                      << want[i].second << " at T0+" << want[i].first - T0;
        break;
      }
  }
}

TEST_P(Write, AFullHourIsNeverContinued)
{
  ASSERT_EQ(write(ramp(72000), "OBN", "BHZ", "", T0), 0);
  ASSERT_EQ(write(ramp(20), "OBN", "BHZ", "", T0 + 3600 + 0.05), 0);
  const std::vector<Row> r = rows();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_DOUBLE_EQ(r[0].tqty, 3600.0);
  EXPECT_NE(fileOf(r[0]).indexOf("Time duration=000 01 00 00.0000\r\n"), -1);
  EXPECT_DOUBLE_EQ(r[1].tbegin, T0 + 3600.05);
  EXPECT_EQ(r[1].cpath, datadir + "/OBN/05/20110203-050506-BHZ.OBN");
}

// An empty location code and "??" both mean none in names and conditions;
// "??" is still written, a real code goes into the name.
TEST_P(Write, LocationCodes)
{
  ASSERT_EQ(write(ramp(20), "AA", "BHZ", "", T0), 0);
  ASSERT_EQ(write(ramp(20), "AA", "BHZ", "??", T0 + 1.0), 0); // continues the first
  ASSERT_EQ(write(ramp(20), "AA", "BHZ", "10", T0 + 2.0), 0);
  const std::vector<Row> r = rows();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_TRUE(r[0].lcodeNull);
  EXPECT_DOUBLE_EQ(r[0].tqty, 2.0);
  EXPECT_EQ(r[0].cpath, datadir + "/AA/04/20110203-040506-BHZ. AA");
  EXPECT_EQ(r[1].lcode, "10");
  EXPECT_EQ(r[1].cpath, datadir + "/AA/04/20110203-040508-BHZ_10. AA");
  EXPECT_NE(fileOf(r[1]).indexOf("LC=10\r\n"), -1);
  ASSERT_EQ(write(ramp(20), "AB", "BHZ", "??", T0 + 5), 0);
  EXPECT_EQ(rows().back().sta, "AB");
  EXPECT_EQ(rows().back().lcode, "??");
}

TEST_P(Write, CodesAreStoredIntactAndKeptInsideTheDataFolder)
{
  ASSERT_EQ(write(ramp(20), "O'B", "B\"Z", "", T0), 0);
  ASSERT_EQ(write(ramp(20), "..", "../", "", T0), 0);
  const std::vector<Row> r = rows();
  ASSERT_EQ(r.size(), 2u);
  bool quote = false, dots = false;
  for (const Row& row : r) {
    EXPECT_EQ(row.cpath.rfind(datadir + "/", 0), 0u) << row.cpath;
    EXPECT_EQ(row.cpath.find("/../"), std::string::npos) << row.cpath;
    EXPECT_EQ(fileOf(row).size(), 512 + 80) << row.cpath;
    quote |= row.sta == "O'B" && row.ch == "B\"Z";
    dots |= row.sta == ".." && row.ch == "../";
  }
  EXPECT_TRUE(quote);
  EXPECT_TRUE(dots);

  // A station in Cyrillic letters (UTF-8) is found again and continued.
  ASSERT_EQ(write(ramp(20), "\xD0\x9E\xD0\x91\xD0\x9D", "BHZ", "", T0), 0);
  ASSERT_EQ(write(ramp(20), "\xD0\x9E\xD0\x91\xD0\x9D", "BHZ", "", T0 + 1), 0);
  const std::vector<Row> all = rows();
  ASSERT_EQ(all.size(), 3u);
  bool cyrillic = false;
  for (const Row& row : all)
    if (row.sta == "\xD0\x9E\xD0\x91\xD0\x9D") {
      cyrillic = true;
      EXPECT_DOUBLE_EQ(row.tqty, 2.0);
    }
  EXPECT_TRUE(cyrillic);
}

TEST_P(Write, TheSameWindowAgainKeepsOneRow)
{
  const std::vector<float> v = ramp(200);
  ASSERT_EQ(write(v, "OBN", "BHZ", "", T0), 0);
  ASSERT_EQ(write(v, "OBN", "BHZ", "", T0), 0);
  const std::vector<Row> r = rows();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_DOUBLE_EQ(r[0].tqty, 10.0);
  EXPECT_EQ(samplesOf(fileOf(r[0])), v);
}

TEST_P(Write, OneSampleAndNoSample)
{
  ASSERT_EQ(db->dbWrite(nullptr, 0, "OBN", "BHZ", "", "", T0, T0 + 1, "korblin_Qt", 20, 0, 0), 0);
  EXPECT_TRUE(rows().empty());
  float one = 3.25f;
  ASSERT_EQ(db->dbWrite(&one, 1, "OBN", "BHZ", "", "", T0, T0, "korblin_Qt", 20, 0, 0), 0);
  const std::vector<Row> r = rows();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_DOUBLE_EQ(r[0].tqty, 0.05);
  EXPECT_EQ(samplesOf(fileOf(r[0])), std::vector<float>{3.25f});
  EXPECT_EQ(db->dbWrite(&one, 1, "OBN", "BHZ", "", "", T0, T0 - 1, "korblin_Qt", 20, 0, 0), -112);
  EXPECT_EQ(db->dbWrite(&one, 5), -111);
}

// The limit counts the stream and creator only; the oldest files go first.
TEST_P(Write, SizeLimitRemovesTheOldestFilesOfTheStreamAndCreator)
{
  kvr_freespace = [](const QString&) -> long long { return 1ll << 40; };
  ASSERT_EQ(write(ramp(200), "OBN", "BHZ", "", T0 - 50, 20, "other"), 0);
  ASSERT_EQ(write(ramp(200), "OBN", "BHZ", "", T0), 0);
  ASSERT_EQ(write(ramp(200), "OBN", "BHZ", "", T0 + 100), 0);
  // A later job: the files above are older ones. Two files of 512 + 800
  // bytes and the next block's file pass the limit.
  makeStore();
  db->SetMaxSizeByte(2 * 1312 + 800);
  ASSERT_EQ(write(ramp(200), "OBN", "BHZ", "", T0 + 200), 0);
  std::vector<Row> r = rows();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].creater, "other");
  EXPECT_DOUBLE_EQ(r[1].tbegin, T0 + 100);
  EXPECT_DOUBLE_EQ(r[2].tbegin, T0 + 200);
  DEL_FILES gone;
  EXPECT_EQ(db->GetDeleteInfo(gone), 0);
  EXPECT_TRUE(gone.removed);
  EXPECT_STREQ(gone.filename, (datadir + "/OBN/04/20110203-040506-BHZ.OBN").c_str());
  EXPECT_FALSE(QFile::exists(QString::fromUtf8(gone.filename)));
  EXPECT_EQ(fileOf(r[0]).size(), 1312); // the other creator's file stays

  // A limit of 0 empties the stream of older files before each block, the
  // newest file too: the block then starts a file of its own. The job's own
  // files stay, though the limit is still exceeded.
  makeStore();
  db->SetMaxSizeByte(0);
  ASSERT_EQ(write(ramp(20), "OBN", "BHZ", "", T0 + 210), 0);
  r = rows();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_DOUBLE_EQ(r[1].tbegin, T0 + 210);
  EXPECT_DOUBLE_EQ(r[1].tqty, 1.0);
  ASSERT_EQ(write(ramp(20), "OBN", "BHZ", "", T0 + 300), 0);
  r = rows();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_DOUBLE_EQ(r[1].tbegin, T0 + 210);
  // One stream, two files, from the first one's start to the last one's
  // end; handed out once.
  const QVector<tkvr_removed> gone2 = db->TakeRemovals();
  ASSERT_EQ(gone2.size(), 1);
  EXPECT_EQ(gone2[0].sta, "OBN");
  EXPECT_EQ(gone2[0].chan, "BHZ");
  EXPECT_EQ(gone2[0].files, 2);
  EXPECT_DOUBLE_EQ(gone2[0].tbeg, T0 + 100);
  EXPECT_DOUBLE_EQ(gone2[0].tend, T0 + 210);
  EXPECT_TRUE(db->TakeRemovals().isEmpty());
}

// The limit counts what the stream holds with the block about to be
// written: its samples, and a header when it starts a file.
TEST_P(Write, SizeLimitCountsTheBlockAboutToBeWritten)
{
  kvr_freespace = [](const QString&) -> long long { return 1ll << 40; };
  static const struct {
    const char* name;
    int second;      // samples of the older job's second file, at T0 + 100
    double block;    // the block's start
    int samples;     // and its samples
    long long limit; // the bytes the stream may reach
    bool removed;    // the first file, at T0, goes
  } cases[] = {
      // 1312 + 8512 + a file of 592.
      {"under the limit with a short block", 2000, T0 + 300, 20, 10417, false},
      // 1312 + 592 + a file of 8512.
      {"a long block passes the limit", 20, T0 + 300, 2000, 10000, true},
      // 1312 + 592 + 80 appended to the second file.
      {"a continuation adds no header", 20, T0 + 101, 20, 1985, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qtdb_deleteQ(run("DELETE FROM FILELIST"));
    ASSERT_TRUE(QDir(QString::fromStdString(datadir + "/OBN")).removeRecursively());
    makeStore();
    ASSERT_EQ(write(ramp(200), "OBN", "BHZ", "", T0), 0);
    ASSERT_EQ(write(ramp(c.second), "OBN", "BHZ", "", T0 + 100), 0);
    makeStore(); // a later job: the files above are older ones
    db->SetMaxSizeByte(c.limit);
    ASSERT_EQ(write(ramp(c.samples, 7), "OBN", "BHZ", "", c.block), 0);
    const std::vector<Row> r = rows();
    std::vector<double> starts; // after T0
    for (const Row& row : r)
      starts.push_back(row.tbegin - T0);
    std::vector<double> want = {0, 100};
    if (c.block > T0 + 200)
      want.push_back(c.block - T0);
    if (c.removed)
      want.erase(want.begin());
    EXPECT_EQ(starts, want);
    EXPECT_EQ(QFile::exists(QString::fromStdString(datadir + "/OBN/04/20110203-040506-BHZ.OBN")), !c.removed);
    EXPECT_TRUE(db->TakeOverLimits().isEmpty());
  }
}

TEST_P(Write, FreeSpaceFloorRemovesUntilEnoughIsFree)
{
  ASSERT_EQ(write(ramp(200), "OBN", "BHZ", "", T0), 0);
  ASSERT_EQ(write(ramp(200), "OBN", "BHZ", "", T0 + 100), 0);
  ASSERT_EQ(write(ramp(200), "OBN", "BHZ", "", T0 + 200), 0);
  // 9 MiB free, 11 MiB from the third measurement on: the first before any
  // removal, one after each removed file. No size limit.
  static int measured;
  measured = 0;
  kvr_freespace = [](const QString&) -> long long { return ++measured > 2 ? 11ll << 20 : 9ll << 20; };
  makeStore(); // a later job
  db->SetMaxSizeByte(-1);
  ASSERT_EQ(write(ramp(200), "OBN", "BHZ", "", T0 + 300), 0);
  const std::vector<Row> r = rows();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_DOUBLE_EQ(r[0].tbegin, T0 + 200);
  EXPECT_DOUBLE_EQ(r[1].tbegin, T0 + 300);
}

// A disk with room bytes above the floor before the data folder's files.
static long long room;
static std::string roomDir;
static long long freeOfRoom(const QString&)
{
  long long used = 0;
  QDirIterator it(QString::fromStdString(roomDir), QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    used += it.fileInfo().size();
  }
  return 10485760 + room - used;
}

// The floor takes older files only: when the job's own would have to go,
// the block fails with the reason and the job's blocks stay.
TEST_P(Write, TheFloorNeverTakesTheJobsOwnFiles)
{
  ASSERT_EQ(write(ramp(200), "OBN", "BHZ", "", T0 - 1000), 0); // an older job's file of 1312 bytes
  makeStore();
  roomDir = datadir;
  room = 3 * 1312 + 500;
  kvr_freespace = freeOfRoom;
  for (int i = 0; i < 4; ++i)
    ASSERT_EQ(write(ramp(200, float(i)), "OBN", "BHZ", "", T0 + 100 * i), 0) << i;
  EXPECT_EQ(write(ramp(200), "OBN", "BHZ", "", T0 + 400), -118);
  EXPECT_EQ(db->GetLastErrorText().toStdString(),
            "Not enough free space in " + datadir + ": " + std::to_string(10485760 + 500 - 1312) +
                " bytes free, 10 MiB needed");
  EXPECT_EQ(db->LastFreeSpace(), 10485760 + 500 - 1312);
  const std::vector<Row> r = rows();
  ASSERT_EQ(r.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_DOUBLE_EQ(r[size_t(i)].tbegin, T0 + 100 * i);
    EXPECT_EQ(samplesOf(fileOf(r[size_t(i)])), ramp(200, float(i)));
  }
  const QVector<tkvr_removed> gone = db->TakeRemovals();
  ASSERT_EQ(gone.size(), 1);
  EXPECT_EQ(gone[0].files, 1);
  EXPECT_DOUBLE_EQ(gone[0].tbeg, T0 - 1000);
  EXPECT_DOUBLE_EQ(gone[0].tend, T0 - 990);
}

// A refused insert leaves no file without a row behind.
TEST_P(Write, AFailedInsertRemovesItsFile)
{
  if (kind != Kind::sqlite)
    GTEST_SKIP() << "the refusal is an SQLite trigger";
  run("CREATE TRIGGER REFUSE BEFORE INSERT ON FILELIST WHEN NEW.STA = 'BAD' BEGIN SELECT RAISE(ABORT, 'refused'); "
      "END");
  EXPECT_EQ(write(ramp(20), "BAD", "BHZ", "", T0), -103);
  EXPECT_TRUE(rows().empty());
  EXPECT_FALSE(QFile::exists(QString::fromStdString(datadir + "/BAD/04/20110203-040506-BHZ.BAD")));
}

KVR_ON_BACKENDS(Write);

class Connect : public Store
{
};

TEST_P(Connect, FailuresAndTheTendColumn)
{
  db.reset(new CKVRdb);
  tqtdb_settings_ s;
  s.dbtype = dbtype;
  s.host = QString::fromStdString(host);
  s.port = port;
  s.src = kind == Kind::psql   ? QStringLiteral("no_such_database")
          : kind == Kind::odbc ? QStringLiteral("no_such_dsn")
                               : dir.filePath(QStringLiteral("x/y.db"));
  s.user = QString::fromStdString(user);
  s.password = QString::fromStdString(password);
  db->SetParam(s);
  char* err = nullptr;
  EXPECT_FALSE(db->dbConnect(&err));
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(std::string(err).rfind("qtdb library, opendb: Couldn't connect to ", 0), 0u) << err;
  EXPECT_EQ(std::string(err).find(password.empty() ? "\x01" : password), std::string::npos);
  std::free(err);
  // Writing without a connection.
  float x = 1;
  EXPECT_EQ(db->dbWrite(&x, 1, "OBN", "BHZ", "", "", 10, 11, "korblin_Qt", 20, 0, 0), -100);

  // A FILELIST without TEND turns the flag off.
  createSchema();
  run("ALTER TABLE FILELIST DROP COLUMN TEND");
  makeStore();
  EXPECT_EQ(db->SetParam("use_tend", "1"), 0);
  EXPECT_FALSE(db->use_tend);
  EXPECT_EQ(db->SetParam("nosuchkey", "1"), -113);
  EXPECT_EQ(db->SetParam("MaxSizeMb", "2"), 0);
  EXPECT_EQ(db->GetMaxSizeByte(), 2097152);
  EXPECT_EQ(db->SetParam("data", "C:\\KVR\\DATA"), 0);
  EXPECT_EQ(db->datadir, QByteArray("C:/KVR/DATA"));
  char name[64], version[8];
  db->dbtype = 9;
  db->GetDbType(name, version);
  EXPECT_STREQ(name, "Unknown DB type");
  EXPECT_STREQ(version, "0.0");
}

QTDB_ON_ALL_BACKENDS(Connect);

TEST(StoreHelpers, RoundingAndCeiling)
{
  QString err;
  ASSERT_TRUE(load_qtdb(err));
  CKVRdb s;
  EXPECT_DOUBLE_EQ(round(2.99999, 4), 2.9999);
  EXPECT_EQ(s.kvr_ceil(10.02, 20), 10);
  EXPECT_EQ(s.kvr_ceil(10.05, 20), 11);
  s.SetMaxSizeByte(1572864);
  EXPECT_EQ(s.GetMaxSizeMB(), 1);
  s.SetMaxSizeByte(0);
  EXPECT_EQ(s.GetMaxSizeMB(), 0);
  EXPECT_EQ(s.GetDataLen(0), 1);
  EXPECT_EQ(s.GetDataLen(5), 2);
  EXPECT_EQ(s.GetDataLen(3), 4);
}
