// Every sample of a block lies, when read back by the time its row gives
// it (TBEGIN + k / SPS), within half a sample interval of the time it was
// sent with, at any rate a server gives; none is lost or stored twice.
// Checked by decoding every data file byte by byte.
#include "storefixture.h"

#include <cmath>
#include <sstream>

// 2011-03-11 05:46:00 UTC
static const double T0 = 1299822360.0;

class Rates : public SchemaStore
{
};

// One hour at each rate, stored in one call or in two halves (the second
// continuing the first); sample i holds i.
TEST_P(Rates, EverySampleLiesWithinHalfAnIntervalOfItsTime)
{
  const struct {
    double rate;
    int rows; // the rows one hour gives, 0 where they are not asserted
  } cases[] = {
      {1.0 / 3, 0}, {1.0 / 6, 0}, {0.1, 1}, {0.01, 1}, {20, 1}, {40, 1}, {200, 1}, {19.99985, 0},
  };
  for (const auto& c : cases) {
    for (const int parts : {1, 2}) {
      std::ostringstream name;
      name.precision(10);
      name << c.rate << " Hz in " << parts << " part(s)";
      SCOPED_TRACE(name.str());
      qtdb_deleteQ(run("DELETE FROM FILELIST"));
      QDir data(QString::fromStdString(datadir));
      ASSERT_TRUE(data.removeRecursively() && data.mkpath(QStringLiteral(".")));
      makeStore();

      const long long n = static_cast<long long>(c.rate * 3600);
      std::vector<float> v(static_cast<size_t>(n));
      for (long long i = 0; i < n; ++i)
        v[size_t(i)] = float(i);
      const long long half = parts == 1 ? n : n / 2;
      ASSERT_EQ(db->dbWrite(v.data(), int(half), "AAA", "BHZ", "", "", T0, T0 + double(half - 1) / c.rate,
                            "korblin_Qt", c.rate, 0, 0),
                0);
      if (half < n) {
        ASSERT_EQ(db->dbWrite(v.data() + half, int(n - half), "AAA", "BHZ", "", "", T0 + double(half) / c.rate,
                              T0 + double(n - 1) / c.rate, "korblin_Qt", c.rate, 0, 0),
                  0);
      }

      std::vector<int> seen(static_cast<size_t>(n), 0);
      long long misplaced = 0, foreign = 0;
      double worst = 0;
      const std::vector<Row> r = rows();
      for (const Row& row : r) {
        const QByteArray file = fileOf(row);
        const long long count = std::llround(row.tqty * row.sps);
        EXPECT_EQ(file.size(), 512 + 4 * count) << row.cpath;
        const std::vector<float> s = samplesOf(file);
        for (long long k = 0; k < count && size_t(k) < s.size(); ++k) {
          const long long i = std::llround(s[size_t(k)]);
          if (i < 0 || i >= n) {
            ++foreign;
            continue;
          }
          ++seen[size_t(i)];
          const double err = std::fabs(row.tbegin + double(k) / row.sps - (T0 + double(i) / c.rate));
          worst = std::max(worst, err * c.rate);
          if (err >= 0.5 / c.rate)
            ++misplaced;
        }
      }
      long long found = 0, twice = 0;
      for (const int k : seen) {
        found += k > 0;
        twice += k > 1;
      }
      EXPECT_EQ(found, n) << "samples found";
      EXPECT_EQ(twice, 0) << "samples stored twice";
      EXPECT_EQ(foreign, 0);
      EXPECT_EQ(misplaced, 0) << "samples more than half an interval off, the worst by " << worst << " intervals";
      if (c.rows) {
        EXPECT_EQ(int(r.size()), c.rows);
      }
    }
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
