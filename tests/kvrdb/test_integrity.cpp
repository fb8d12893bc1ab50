// What a FILELIST row claims is in its file, whatever happens to a write: a
// file-size limit cutting a block short, the same window stored twice,
// bytes a lost continuation left behind, and a program killed while it
// stores. Checked by reading the rows back and decoding the files byte by
// byte.
#include "storefixture.h"

#include <QElapsedTimer>
#include <QThread>

#include <cmath>
#include <csignal>

class Integrity : public SchemaStore
{
protected:
  static std::vector<float> constant(int n, float v) { return std::vector<float>(size_t(n), v); }

  // Stores v in a child of its own whose files may grow to limit bytes; the
  // store's result (a code's absolute value) or 200 when it did not
  // connect. The child's reason text goes to why.
  int writeLimited(const std::vector<float>& v, double tbeg, rlim_t limit, int mode = 0, const char* ring = "")
  {
    const std::string why = dir.filePath(QStringLiteral("why")).toStdString();
    const int rc = inChildStore(
        [&] {
          db->SetWriteMode(mode);
          const int r = db->dbWrite(const_cast<float*>(v.data()), int(v.size()), "OBN", "BHZ", "", ring, tbeg,
                                    tbeg + (v.size() - 1) / 20.0, "korblin_Qt", 20, 0, 0);
          QFile f(QString::fromStdString(why));
          if (f.open(QIODevice::WriteOnly))
            f.write(db->GetLastErrorText());
          f.close();
          return -r;
        },
        limit);
    QFile f(QString::fromStdString(why));
    reason = f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
    return rc;
  }

  // Every row's samples lie within its file.
  void expectRowsWithinFiles()
  {
    for (const Row& r : rows()) {
      const qint64 claimed = r.foff + 4 * std::llround(r.tqty * r.sps);
      EXPECT_GE(fileOf(r).size(), claimed) << r.cpath << " TQTY " << r.tqty;
    }
  }

  std::string reason;
};

// 2011-02-03 04:05:06 UTC
static const double T0 = 1296705906.0;

// A file-size limit of 8192 bytes: a block of 3000 samples (12512 bytes)
// fails whole, with the reason, and no row claims it; a continuation that
// fails leaves its file as it was, so the next one lands at the right time.
TEST_P(Integrity, AShortWriteFailsAndNoRowClaimsIt)
{
  EXPECT_EQ(writeLimited(ramp(3000), T0, 8192), 115);
  EXPECT_NE(reason.find("20110203-040506-BHZ.OBN: File too large"), std::string::npos) << reason;
  EXPECT_TRUE(rows().empty());
  EXPECT_FALSE(QFile::exists(QString::fromStdString(datadir + "/OBN/04/20110203-040506-BHZ.OBN")));

  ASSERT_EQ(write(ramp(100), "OBN", "BHZ", "", T0), 0);
  const std::string file = rows()[0].cpath;
  ASSERT_EQ(sizeOf(file), 912);
  EXPECT_EQ(writeLimited(ramp(3000, 1000), T0 + 5, 8192), 115);
  std::vector<Row> r = rows();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_DOUBLE_EQ(r[0].tqty, 5.0);
  EXPECT_EQ(sizeOf(file), 912);

  ASSERT_EQ(write(ramp(20, 50), "OBN", "BHZ", "", T0 + 5), 0);
  r = rows();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_DOUBLE_EQ(r[0].tqty, 6.0);
  const std::vector<float> got = samplesOf(fileOf(r[0]));
  ASSERT_EQ(got.size(), 120u);
  EXPECT_EQ(got[99], ramp(100)[99]);
  EXPECT_EQ(got[100], 50.0f);

  // The ring file's block is refused the same way; the ring file keeps its
  // length and gains no row.
  const std::string ring = datadir + "/ring.dat";
  QFile rf(QString::fromStdString(ring));
  ASSERT_TRUE(rf.open(QIODevice::WriteOnly));
  rf.close();
  EXPECT_EQ(writeLimited(ramp(3000), T0 + 100, 8192, 1, ring.c_str()), 115);
  EXPECT_EQ(rows().size(), 1u);
  EXPECT_LE(sizeOf(ring), 1024);
}

// A shorter store from the same start replaces what the first one held of
// its span, in place in the file of their common name, and leaves the rest:
// 3000 samples of 1.5, then 1000 of 2.5, leave 50 s of 2.5 and, in the same
// file after them, 100 s of 1.5.
TEST_P(Integrity, TheSameStartAgainReplacesItsSpanAndKeepsTheRest)
{
  ASSERT_EQ(write(constant(3000, 1.5f), "OBN", "BHZ", "", T0), 0);
  ASSERT_EQ(write(constant(1000, 2.5f), "OBN", "BHZ", "", T0), 0);
  const std::vector<Row> r = rows();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].cpath, r[1].cpath);
  EXPECT_DOUBLE_EQ(r[0].tqty, 50.0);
  EXPECT_EQ(r[0].foff, 512);
  EXPECT_DOUBLE_EQ(r[1].tbegin, T0 + 50);
  EXPECT_DOUBLE_EQ(r[1].tqty, 100.0);
  EXPECT_EQ(r[1].foff, 512 + 1000 * 4);
  const QByteArray file = fileOf(r[0]);
  EXPECT_NE(file.indexOf("Time duration=000 00 00 50.0000\r\n"), -1);
  std::vector<float> want = constant(1000, 2.5f);
  const std::vector<float> rest = constant(2000, 1.5f);
  want.insert(want.end(), rest.begin(), rest.end());
  EXPECT_EQ(samplesOf(file), want);
}

// Bytes past what the newest row claims (a continuation whose row update
// never came) are overwritten by the next continuation, not followed.
TEST_P(Integrity, AContinuationFollowsTheRowNotTheFileEnd)
{
  ASSERT_EQ(write(ramp(100), "OBN", "BHZ", "", T0), 0);
  const Row first = rows()[0];
  QFile f(QString::fromStdString(first.cpath));
  ASSERT_TRUE(f.open(QIODevice::Append));
  f.write(QByteArray(4 * 30, '\x7f'));
  f.close();
  ASSERT_EQ(write(ramp(20, 500), "OBN", "BHZ", "", T0 + 5), 0);
  const std::vector<float> got = samplesOf(fileOf(rows()[0]));
  ASSERT_EQ(got.size(), 120u);
  EXPECT_EQ(got[100], 500.0f);
  expectRowsWithinFiles();
}

// A delete inside a row leaves two rows over one file, the later one past
// the file's start. Storing the deleted stretch again must keep both rows'
// samples where they are, and put the new ones where their row says.
TEST_P(Integrity, RestoringADeletedStretchKeepsTheRowsOfItsSplitFile)
{
  ASSERT_EQ(write(ramp(100), "OBN", "BHZ", "", T0), 0);
  ASSERT_EQ(db->dbDelete("OBN", "BHZ", "", T0 + 1, T0 + 2, "korblin_Qt"), 0);
  ASSERT_EQ(rows().size(), 2u);
  ASSERT_EQ(write(ramp(20, 500), "OBN", "BHZ", "", T0 + 1), 0);
  expectRowsWithinFiles();
  // Sample k of the first store held k / 2; the stretch from 1 s to 2 s now
  // holds 500 + j / 2.
  long long covered = 0;
  for (const Row& r : rows()) {
    const std::vector<float> file = samplesOf(fileOf(r));
    const long long n = std::llround(r.tqty * r.sps);
    const long long first = std::llround((r.tbegin - T0) * 20);
    const size_t at = size_t((r.foff - 512) / 4);
    ASSERT_GE(file.size(), at + size_t(n)) << r.cpath;
    for (long long i = 0; i < n; ++i) {
      const long long k = first + i;
      const float want = (k >= 20 && k < 40) ? 500 + float(k - 20) * 0.5f : float(k) * 0.5f;
      EXPECT_EQ(file[at + size_t(i)], want) << r.cpath << " sample " << k;
    }
    covered += n;
  }
  EXPECT_EQ(covered, 100);
}

// A program killed while it stores leaves rows that lie within their files
// and hold the samples of their times; the next run continues right there.
TEST_P(Integrity, AStoreKilledMidJobLeavesEveryRowWithinItsFile)
{
  // Blocks of 10 s at 20 per second, continuing each other; sample k of the
  // stream holds the value k.
  auto child = [&](long long first) {
    return [this, first] {
      std::string text;
      std::unique_ptr<CKVRdb> s = connectStore(text);
      if (!s)
        return 200;
      CKVRdb* store = s.release(); // never destroyed: see writeLimited
      std::vector<float> v(200);
      for (long long k = first; k < first + 200000; k += 200) {
        for (int i = 0; i < 200; ++i)
          v[size_t(i)] = float(k + i);
        const double t = T0 + double(k) / 20;
        if (store->dbWrite(v.data(), 200, "OBN", "BHZ", "", "", t, t + 199 / 20.0, "korblin_Qt", 20, 0, 0) < 0)
          return 100;
      }
      return 0;
    };
  };
  long long next = 0;
  for (int round = 0; round < 3; ++round) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0)
      ::_exit(child(next)());
    ASSERT_GT(pid, 0);
    // Killed once some more blocks of this run are committed.
    const double want = double(next) / 20 + 60;
    QElapsedTimer clock;
    clock.start();
    double stored = 0;
    while (stored < want && clock.elapsed() < 30000) {
      stored = 0;
      for (const Row& r : rows())
        stored = std::max(stored, r.tbegin + r.tqty - T0);
      QThread::msleep(5);
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself: " << WEXITSTATUS(status);
    ASSERT_GE(stored, want) << "round " << round;

    double end = 0;
    for (const Row& r : rows()) {
      const long long n = std::llround(r.tqty * 20);
      const QByteArray file = fileOf(r);
      ASSERT_GE(file.size(), r.foff + 4 * n) << r.cpath;
      const std::vector<float> got = samplesOf(file);
      const long long k0 = std::llround((r.tbegin - T0) * 20);
      for (long long i = 0; i < n; i += 37)
        ASSERT_EQ(got[size_t(i)], float(k0 + i)) << r.cpath << " sample " << i;
      ASSERT_EQ(got[size_t(n - 1)], float(k0 + n - 1)) << r.cpath;
      end = std::max(end, r.tbegin + r.tqty - T0);
    }
    next = std::llround(end * 20);
  }
}

KVR_ON_BACKENDS(Integrity);
