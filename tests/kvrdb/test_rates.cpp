// Every sample of a block lies, when read back by the time its row gives
// it (TBEGIN + k / SPS), within half a sample interval of the time it was
// sent with, at any rate a server gives; none is lost or stored twice.
// Checked by decoding every data file byte by byte, counting each row's
// samples as every reader does (SPS * TQTY, cut to a whole number), and
// through the store's own reader.
#include "storefixture.h"

#include <cmath>
#include <sstream>

// 2011-03-11 05:46:00 UTC
static const double T0 = 1299822360.0;

namespace {

// The samples read back of a stretch whose sample i holds i (+ 0.5) and
// was sent for t0 + i / rate: how often each was found, and how many were
// read back half an interval or more off that time, and how many hold a
// whole number.
struct Tally {
  Tally(long long n, double t0, double rate) : seen(size_t(n), 0), t0(t0), rate(rate) {}

  // Samples read back from tbegin at sps.
  void add(const float* s, long long count, double tbegin, double sps)
  {
    for (long long k = 0; k < count; ++k) {
      const long long i = static_cast<long long>(std::floor(s[k]));
      if (i < 0 || i >= (long long)seen.size()) {
        ++foreign;
        continue;
      }
      ++seen[size_t(i)];
      whole += s[k] == float(i);
      const double err = std::fabs(tbegin + double(k) / sps - (t0 + double(i) / rate));
      worst = std::max(worst, err * rate);
      if (err >= 0.5 / rate)
        ++misplaced;
    }
  }

  void expectEachOnce(const char* how) const
  {
    long long found = 0, twice = 0;
    for (const int k : seen) {
      found += k > 0;
      twice += k > 1;
    }
    EXPECT_EQ(found, (long long)seen.size()) << how << ": samples found";
    EXPECT_EQ(twice, 0) << how << ": samples stored twice";
    EXPECT_EQ(foreign, 0) << how;
    EXPECT_EQ(misplaced, 0) << how << ": samples more than half an interval off, the worst by " << worst
                            << " intervals";
  }

  std::vector<int> seen;
  double t0, rate;
  long long misplaced = 0, foreign = 0, whole = 0;
  double worst = 0;
};

} // namespace

class Rates : public SchemaStore
{
protected:
  // An empty store: no rows, no data files.
  void emptyStore()
  {
    qtdb_deleteQ(run("DELETE FROM FILELIST"));
    QDir data(QString::fromStdString(datadir));
    ASSERT_TRUE(data.removeRecursively() && data.mkpath(QStringLiteral(".")));
    makeStore();
  }

  // Stores v from t0 at rate; one call, or two where the second continues
  // the first; into the ring file ring when one is given.
  void store(const std::vector<float>& v, double t0, double rate, int parts, const std::string& ring = "")
  {
    const long long n = (long long)v.size(), half = parts == 1 ? n : n / 2;
    float* p = const_cast<float*>(v.data());
    ASSERT_EQ(db->dbWrite(p, int(half), "AAA", "BHZ", "", ring.c_str(), t0, t0 + double(half - 1) / rate, "korblin_Qt", rate,
                          0, 0),
              0);
    if (half < n) {
      ASSERT_EQ(db->dbWrite(p + half, int(n - half), "AAA", "BHZ", "", ring.c_str(), t0 + double(half) / rate,
                            t0 + double(n - 1) / rate, "korblin_Qt", rate, 0, 0),
                0);
    }
  }

  // What the store's reader gives of the stream around [t0, t0 + 1 h].
  void readBack(Tally& t)
  {
    QVector<KVR_DATA> blocks;
    ASSERT_EQ(db->dbReadBlocks("AAA", "BHZ", "", T0 - 100, T0 + 3700, blocks), 0);
    for (const KVR_DATA& b : blocks) {
      EXPECT_EQ(b.count, b.samples.size()) << b.path;
      t.add(b.samples.data(), b.samples.size(), b.tbeg, b.sps);
    }
  }
};

// One hour at each rate, stored in one call or in two halves (the second
// continuing the first); sample i holds i.
TEST_P(Rates, EverySampleLiesWithinHalfAnIntervalOfItsTime)
{
  const struct {
    double rate;
    int rows; // the rows one hour gives, 0 where they are not asserted
  } cases[] = {
      {1.0 / 3, 0}, {1.0 / 6, 0}, {0.1, 1}, {0.01, 1}, {0.0333, 0}, {20, 1}, {40, 1}, {200, 1}, {19.99985, 0},
  };
  for (const auto& c : cases) {
    for (const int parts : {1, 2}) {
      std::ostringstream name;
      name.precision(10);
      name << c.rate << " Hz in " << parts << " part(s)";
      SCOPED_TRACE(name.str());
      emptyStore();
      const long long n = static_cast<long long>(c.rate * 3600);
      std::vector<float> v(static_cast<size_t>(n));
      for (long long i = 0; i < n; ++i)
        v[size_t(i)] = float(i);
      store(v, T0, c.rate, parts);

      Tally files(n, T0, c.rate);
      const std::vector<Row> r = rows();
      for (const Row& row : r) {
        const QByteArray file = fileOf(row);
        const long long count = static_cast<long long>(std::floor(row.sps * row.tqty));
        EXPECT_EQ(file.size(), 512 + 4 * count) << row.cpath;
        const std::vector<float> s = samplesOf(file);
        files.add(s.data(), std::min(count, (long long)s.size()), row.tbegin, row.sps);
      }
      files.expectEachOnce("the files");
      Tally reader(n, T0, c.rate);
      readBack(reader);
      reader.expectEachOnce("the reader");
      if (c.rows) {
        EXPECT_EQ(int(r.size()), c.rows);
      }
    }
  }
}

// One hour into a ring file, in one call or in two halves: the rows
// continue and are cut as in a file of their own.
TEST_P(Rates, RingRowsKeepEverySampleAtItsTime)
{
  for (const double rate : {1.0 / 3, 1.0 / 6, 0.0333, 20.0}) {
    for (const int parts : {1, 2}) {
      std::ostringstream name;
      name.precision(10);
      name << rate << " Hz in " << parts << " part(s)";
      SCOPED_TRACE(name.str());
      emptyStore();
      db->SetWriteMode(1);
      const std::string ring = datadir + "/ring.dat";
      QFile f(QString::fromStdString(ring));
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.close();
      const long long n = static_cast<long long>(rate * 3600);
      std::vector<float> v(static_cast<size_t>(n));
      for (long long i = 0; i < n; ++i)
        v[size_t(i)] = float(i);
      store(v, T0, rate, parts, ring);
      Tally t(n, T0, rate);
      readBack(t);
      t.expectEachOnce("the reader");
    }
  }
}

// The same hour fetched again, 60 µs later: where the SPS column does not
// hold the rate exactly, the second fetch still replaces every sample of
// the first, and the store holds each sample time once.
TEST_P(Rates, ARefetchReplacesEverySampleOnce)
{
  for (const double rate : {1.0 / 3, 1.0 / 6, 0.0333}) {
    SCOPED_TRACE(rate);
    emptyStore();
    const long long n = static_cast<long long>(rate * 3600);
    std::vector<float> first(static_cast<size_t>(n)), again(static_cast<size_t>(n));
    for (long long i = 0; i < n; ++i) {
      first[size_t(i)] = float(i);
      again[size_t(i)] = float(i) + 0.5f;
    }
    store(first, T0, rate, 1);
    store(again, T0 + 60e-6, rate, 1);
    Tally t(n, T0, rate);
    readBack(t);
    t.expectEachOnce("the reader");
    EXPECT_EQ(t.whole, 0) << "samples of the first fetch left";
  }
}

// The normal rates keep their rows: one file of the hour, its SPS and TQTY
// exact, its name after its start.
TEST_P(Rates, NormalRatesKeepOneRowAnHour)
{
  for (const double rate : {20.0, 40.0, 200.0, 0.1}) {
    SCOPED_TRACE(rate);
    qtdb_deleteQ(run("DELETE FROM FILELIST"));
    const std::vector<float> v = ramp(int(rate * 3600));
    ASSERT_EQ(write(v, "AAA", "BHZ", "", T0, rate), 0);
    const std::vector<Row> r = rows();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_DOUBLE_EQ(r[0].sps, rate);
    EXPECT_DOUBLE_EQ(r[0].tqty, 3600);
    EXPECT_DOUBLE_EQ(r[0].tend, T0 + 3600);
    EXPECT_EQ(r[0].cpath, datadir + "/AAA/05/20110311-054600-BHZ.AAA");
    EXPECT_EQ(samplesOf(fileOf(r[0])), v);
  }
}

QTDB_ON_ALL_BACKENDS(Rates);
