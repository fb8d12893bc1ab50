// A stream keeps one copy of each sample time: a window stored again, in
// whole or overlapping what is there, replaces what the store held for its
// span and leaves the rest; also when the program is killed between the
// removal and the new rows. Checked by decoding every data file byte by
// byte against what was written.
#include "storefixture.h"

#include <QDirIterator>

#include <cmath>
#include <csignal>
#include <map>
#include <set>

// 2011-03-11 05:46:00 UTC
static const double T0 = 1299822360.0;
static const double kRate = 20;

namespace {

// One store of a stretch: seconds after T0, length in seconds; sample k
// (counted from T0) holds base + k.
struct Piece {
  double from, seconds;
  float base;
};

} // namespace

class Refetch : public SchemaStore
{
protected:
  int put(const Piece& p)
  {
    const long long k0 = std::llround(p.from * kRate);
    const int n = int(std::llround(p.seconds * kRate));
    std::vector<float> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
      v[size_t(i)] = p.base + float(k0 + i);
    return write(v, "AAA", "BHZ", "", T0 + p.from, kRate);
  }

  // What the stream must hold after the pieces: for every sample the value
  // of the last piece that covered it.
  static std::map<long long, float> model(const std::vector<Piece>& pieces)
  {
    std::map<long long, float> want;
    for (const Piece& p : pieces) {
      const long long k0 = std::llround(p.from * kRate), n = std::llround(p.seconds * kRate);
      for (long long k = k0; k < k0 + n; ++k)
        want[k] = p.base + float(k);
    }
    return want;
  }

  // Every sample the rows claim, by its index from T0, with its value as the
  // file holds it; a sample claimed twice fails the test.
  std::map<long long, float> stored()
  {
    std::map<long long, float> got;
    for (const Row& r : rows()) {
      const QByteArray file = fileOf(r);
      const long long n = std::llround(r.tqty * r.sps);
      const long long k0 = std::llround((r.tbegin - T0) * kRate);
      EXPECT_GE(file.size(), r.foff + 4 * n) << r.cpath << " claims bytes it lacks";
      const std::vector<float> v = samplesOf(QByteArray(512, '\0') + file.mid(int(r.foff), int(4 * n)));
      long long twice = 0, first = -1;
      for (long long i = 0; i < n && size_t(i) < v.size(); ++i)
        if (!got.emplace(k0 + i, v[size_t(i)]).second && twice++ == 0)
          first = k0 + i;
      EXPECT_EQ(twice, 0) << "samples stored twice, from sample " << first << " on, again in " << r.cpath
                          << " from " << std::fixed << r.tbegin;
    }
    return got;
  }

  // The data files on disk that no row names.
  std::vector<std::string> unnamedFiles()
  {
    std::set<std::string> named;
    for (const Row& r : rows())
      named.insert(r.cpath);
    std::vector<std::string> out;
    QDirIterator it(QString::fromStdString(datadir), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const std::string p = it.next().toStdString();
      if (!named.count(p))
        out.push_back(p);
    }
    return out;
  }

  // The stream holds the samples of want, each once, with want's values or,
  // where or is given, the value or gives the same time.
  void expectHolds(const std::map<long long, float>& want, const std::map<long long, float>* or_ = nullptr)
  {
    const std::map<long long, float> got = stored();
    EXPECT_EQ(got.size(), want.size());
    for (const auto& w : want) {
      const auto g = got.find(w.first);
      if (g == got.end()) {
        ADD_FAILURE() << "sample " << w.first << " missing";
        return;
      }
      const auto alt = or_ ? or_->find(w.first) : std::map<long long, float>::const_iterator();
      if (g->second != w.second && !(or_ && alt != or_->end() && g->second == alt->second)) {
        ADD_FAILURE() << "sample " << w.first << " holds " << g->second << ", sent " << w.second;
        return;
      }
    }
  }
};

TEST_P(Refetch, EachSampleTimeIsStoredOnce)
{
  const struct {
    const char* name;
    std::vector<Piece> pieces;
    size_t rows;
  } cases[] = {
      // 05:46:00 to 05:47:00 and 05:47:30 to 05:56:00, then the whole window.
      {"gapped then complete", {{0, 60, 0}, {90, 510, 0}, {0, 600, 100000}}, 1},
      // 05:36+10m, then 05:46+10m twice: the second continues the first.
      {"overlapping windows", {{-600, 600, 0}, {0, 600, 100000}, {0, 600, 200000}}, 1},
      {"a stretch inside an hour", {{0, 3600, 0}, {1200, 600, 100000}}, 3},
      {"the start of an hour", {{0, 3600, 0}, {0, 600, 100000}}, 2},
      // The first file is continued over its old bytes, the second keeps
      // its tail.
      {"across two files", {{0, 600, 0}, {900, 600, 0}, {300, 900, 100000}}, 2},
      {"complete then gapped", {{0, 600, 0}, {0, 60, 100000}, {90, 510, 100000}}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    run("DELETE FROM FILELIST");
    QDir data(QString::fromStdString(datadir));
    ASSERT_TRUE(data.removeRecursively() && data.mkpath(QStringLiteral(".")));
    for (const Piece& p : c.pieces)
      ASSERT_EQ(put(p), 0) << p.from;
    expectHolds(model(c.pieces));
    EXPECT_EQ(rows().size(), c.rows);
    EXPECT_TRUE(unnamedFiles().empty()) << unnamedFiles()[0];
  }
}

// The issue's own figures: the complete window leaves one row from 05:46:00
// over 600 s, and the file of 05:47:30 is gone.
TEST_P(Refetch, TheCompleteWindowReplacesTheGappedOne)
{
  ASSERT_EQ(put({0, 60, 0}), 0);
  ASSERT_EQ(put({90, 510, 0}), 0);
  ASSERT_EQ(put({0, 600, 0}), 0);
  const std::vector<Row> r = rows();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_DOUBLE_EQ(r[0].tbegin, 1299822360.0);
  EXPECT_DOUBLE_EQ(r[0].tqty, 600.0);
  EXPECT_EQ(r[0].cpath, datadir + "/AAA/05/20110311-054600-BHZ.AAA");
  EXPECT_EQ(fileOf(r[0]).size(), 512 + 600 * 20 * 4);
  EXPECT_FALSE(QFile::exists(QString::fromStdString(datadir + "/AAA/05/20110311-054730-BHZ.AAA")));
}

// A file of the block's name whose samples lie half a second later than the
// block's: the block gets a name of its own, and the old file's rows keep
// what lies outside the block, or go with their file when it covers them.
TEST_P(Refetch, AFileOfTheSameNameOnAnotherGrid)
{
  ASSERT_EQ(put({0.5, 5, 0}), 0);
  ASSERT_EQ(put({0, 10, 100000}), 0);
  expectHolds(model({{0.5, 5, 0}, {0, 10, 100000}}));
  ASSERT_EQ(rows().size(), 1u);
  EXPECT_EQ(rows()[0].cpath, datadir + "/AAA/05/20110311-054600-BHZ-1.AAA");
  EXPECT_EQ(fileOf(rows()[0]).size(), 512 + 200 * 4);
  EXPECT_TRUE(unnamedFiles().empty()) << unnamedFiles()[0];

  run("DELETE FROM FILELIST");
  QDir data(QString::fromStdString(datadir));
  ASSERT_TRUE(data.removeRecursively() && data.mkpath(QStringLiteral(".")));
  ASSERT_EQ(put({0.5, 100, 0}), 0);
  ASSERT_EQ(put({0, 10, 100000}), 0);
  expectHolds(model({{0.5, 100, 0}, {0, 10, 100000}}));
  EXPECT_EQ(rows().size(), 2u);
}

// Sample times closer than half an interval are one sample: the same window
// stored again a little later or earlier, as servers stamp one stream,
// replaces the old row whatever is left of it, and one partly over it
// keeps the rest of the old one.
TEST_P(Refetch, TimesWithinHalfAnIntervalAreOneSample)
{
  const struct {
    const char* name;
    double first, again;  // seconds after T0 of the two stores of 600 s
    size_t rows;
  } cases[] = {
      {"60 us later", 0, 0.00006, 1},
      {"200 us later", 0, 0.0002, 1},
      {"60 us earlier", 0.00006, 0, 1},
      {"20 ms later", 0, 0.02, 1},
      // The head left of the old row is continued by the block.
      {"half the window and 60 us later", 0, 300.00006, 1},
      {"half the window and 60 us earlier", 300.00006, 0, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    run("DELETE FROM FILELIST");
    QDir data(QString::fromStdString(datadir));
    ASSERT_TRUE(data.removeRecursively() && data.mkpath(QStringLiteral(".")));
    ASSERT_EQ(put({c.first, 600, 0}), 0);
    ASSERT_EQ(put({c.again, 600, 100000}), 0);
    expectHolds(model({{c.first, 600, 0}, {c.again, 600, 100000}}));
    EXPECT_EQ(rows().size(), c.rows);
    EXPECT_TRUE(unnamedFiles().empty()) << unnamedFiles()[0];
  }
}

// A block whose data write fails, over a file of its name on its own grid
// or beside one on another grid, leaves every row and every byte of the
// store as they were before it.
TEST_P(Refetch, AFailedWriteLeavesTheStoreAsItWas)
{
  const struct {
    const char* name;
    Piece before, again;
  } cases[] = {
      {"over a file on its own grid", {0, 600, 0}, {0, 600, 100000}},
      {"beside a file on another grid", {0.5, 5, 0}, {0, 600, 100000}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    run("DELETE FROM FILELIST");
    QDir data(QString::fromStdString(datadir));
    ASSERT_TRUE(data.removeRecursively() && data.mkpath(QStringLiteral(".")));
    ASSERT_EQ(put(c.before), 0);
    const std::vector<Row> before = rows();
    ASSERT_EQ(before.size(), 1u);
    const QByteArray bytes = fileOf(before[0]);
    // Every file of the child may grow to 20000 bytes: the block's write
    // fails part way.
    const int rc = inChildStore([&] { return -put(c.again); }, 20000);
    EXPECT_EQ(rc, 115);
    const std::vector<Row> after = rows();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].cpath, before[0].cpath);
    EXPECT_DOUBLE_EQ(after[0].tbegin, before[0].tbegin);
    EXPECT_DOUBLE_EQ(after[0].tqty, before[0].tqty);
    EXPECT_TRUE(fileOf(after[0]) == bytes) << "the file changed";
    EXPECT_TRUE(unnamedFiles().empty()) << unnamedFiles()[0];
  }
}

// Killed after the removal of the block's span, after its data file is
// written, or after the commit: the rows claim only bytes their files hold,
// each sample once and with a value sent for its time. Before the commit the
// store holds the samples it held (a block written in place over a file of
// its name may already have given some of them the re-fetched values of the
// same times), after it the new block. Storing the window again then leaves
// each sample once.
TEST_P(Refetch, AKillBetweenTheRemovalAndTheNewRowsLeavesOneConsistentStore)
{
  const struct {
    const char* name;
    std::vector<Piece> before;
    Piece again;
  } cases[] = {
      {"gapped then complete", {{0, 60, 0}, {90, 510, 0}}, {0, 600, 100000}},
      {"into the newest file", {{-600, 1200, 0}}, {0, 600, 100000}},
      {"inside an hour", {{0, 3600, 0}}, {1200, 600, 100000}},
  };
  for (const auto& c : cases) {
    for (int at = 1; at <= 3; ++at) {
      SCOPED_TRACE(std::string(c.name) + ", killed at step " + std::to_string(at));
      run("DELETE FROM FILELIST");
      QDir data(QString::fromStdString(datadir));
      ASSERT_TRUE(data.removeRecursively() && data.mkpath(QStringLiteral(".")));
      for (const Piece& p : c.before)
        ASSERT_EQ(put(p), 0);
      const std::map<long long, float> old = model(c.before);
      std::vector<Piece> all = c.before;
      all.push_back(c.again);
      const std::map<long long, float> renewed = model(all);

      static int killAt;
      killAt = at;
      const int rc = inChildStore([&] {
        kvr_writestep = [](int step) {
          if (step == killAt)
            ::raise(SIGKILL);
        };
        put(c.again);
        return 0;
      });
      ASSERT_EQ(rc, 256 + SIGKILL);
      if (at < 3)
        expectHolds(old, &renewed);
      else
        expectHolds(renewed);

      ASSERT_EQ(put(c.again), 0);
      expectHolds(renewed);
      // A kill after the commit can leave a file whose rows went, never read
      // again; before it, a new file without its row is taken over by the
      // next store of its block.
      if (at < 3) {
        EXPECT_TRUE(unnamedFiles().empty()) << unnamedFiles()[0];
      }
    }
  }
}

QTDB_ON_ALL_BACKENDS(Refetch);
