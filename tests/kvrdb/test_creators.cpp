// Several programs share one store, each under its own creator name: the
// program continues, cuts, re-fetches and counts only its own rows, and
// the rows and samples of another creator of the same stream stay as that
// creator wrote them, also where a file of the program's would take the
// name of one of theirs. Checked by decoding every data file byte by byte.
#include "storefixture.h"

#include <QDirIterator>

#include <cmath>
#include <map>

// 2011-03-11 05:46:00 UTC
static const double T0 = 1299822360.0;

namespace {

const char* const kOwn = "korblin_Qt";
const char* const kOther = "other";

// One store of a stretch by one creator: seconds after T0 and their length
// at 20 Hz, sample k (counted from T0) holding base + k.
struct Stretch {
  const char* creator;
  double from, seconds;
  float base;
};

// The samples one creator's rows claim, by index from T0, with their
// values.
using Samples = std::map<long long, float>;

} // namespace

class Creators : public SchemaStore
{
protected:
  // The stretch, into the ring file ring when one is given.
  int put(const Stretch& s, const std::string& ring = std::string())
  {
    const long long k0 = std::llround(s.from * 20);
    std::vector<float> v(size_t(std::llround(s.seconds * 20)));
    for (size_t i = 0; i < v.size(); ++i)
      v[i] = s.base + float(k0 + long(i));
    return db->dbWrite(v.data(), int(v.size()), "AAA", "BHZ", "", ring.c_str(), T0 + s.from,
                       T0 + s.from + (v.size() - 1) / 20.0, s.creator, 20, 0, 0);
  }

  // What a creator's rows must hold after the stretches: for every sample
  // the value of that creator's last stretch covering it.
  static Samples model(const std::vector<Stretch>& list, const std::string& creator)
  {
    Samples want;
    for (const Stretch& s : list)
      if (creator == s.creator) {
        const long long k0 = std::llround(s.from * 20), n = std::llround(s.seconds * 20);
        for (long long k = k0; k < k0 + n; ++k)
          want[k] = s.base + float(k);
      }
    return want;
  }

  // Every sample a creator's rows claim; a sample claimed twice fails.
  Samples stored(const std::string& creator)
  {
    Samples got;
    for (const Row& r : rows()) {
      if (r.creater != creator)
        continue;
      const QByteArray file = fileOf(r);
      const long long n = std::llround(r.tqty * r.sps), k0 = std::llround((r.tbegin - T0) * 20);
      EXPECT_GE(file.size(), r.foff + 4 * n) << r.cpath << " claims bytes it lacks";
      const std::vector<float> v = samplesOf(QByteArray(512, '\0') + file.mid(int(r.foff), int(4 * n)));
      for (long long i = 0; i < n && size_t(i) < v.size(); ++i)
        EXPECT_TRUE(got.emplace(k0 + i, v[size_t(i)]).second)
            << creator << ": sample " << k0 + i << " stored twice, again in " << r.cpath;
    }
    return got;
  }

  void expectHolds(const std::vector<Stretch>& list, const std::string& creator)
  {
    const Samples want = model(list, creator), got = stored(creator);
    EXPECT_EQ(got.size(), want.size()) << creator;
    for (const auto& w : want) {
      const auto g = got.find(w.first);
      if (g == got.end() || g->second != w.second) {
        ADD_FAILURE() << creator << ": sample " << w.first << " holds "
                      << (g == got.end() ? std::string("nothing") : std::to_string(g->second)) << ", sent "
                      << w.second;
        return;
      }
    }
  }

  void clear()
  {
    qtdb_deleteQ(run("DELETE FROM FILELIST"));
    QDir data(QString::fromStdString(datadir));
    ASSERT_TRUE(data.removeRecursively() && data.mkpath(QStringLiteral(".")));
  }
};

// Another creator's row before, after, around and at the start of the
// program's blocks, then the program's window fetched again.
TEST_P(Creators, AnotherCreatorsRowsStayAsTheyWereWritten)
{
  const struct {
    const char* name;
    std::vector<Stretch> stretches;
  } cases[] = {
      // The program's block starts where the other's row ends.
      {"before", {{kOther, 0, 10, 0}, {kOwn, 10, 10, 1000}, {kOwn, 10, 10, 2000}}},
      // The other's row, stored last, ends where the program's next block
      // starts.
      {"after", {{kOwn, 0, 10, 1000}, {kOther, 10, 10, 0}, {kOwn, 20, 10, 1000}, {kOwn, 0, 30, 2000}}},
      // The other's row spans the program's block on both sides.
      {"around", {{kOther, 0, 60, 0}, {kOwn, 20, 10, 1000}, {kOwn, 20, 10, 2000}}},
      {"around, stored after", {{kOwn, 20, 10, 1000}, {kOther, 0, 60, 0}, {kOwn, 30, 10, 1000}, {kOwn, 20, 20, 2000}}},
      // The program's first file would take the name of the other's file.
      {"the same start", {{kOther, 0, 10, 0}, {kOwn, 0, 10, 1000}, {kOwn, 0, 20, 2000}}},
      {"the same start, stored first", {{kOwn, 0, 10, 1000}, {kOther, 0, 30, 0}, {kOwn, 0, 10, 2000}}},
      // The program's row is inside the other's hour: its span goes from
      // the program's rows only.
      {"a re-fetch across both", {{kOther, 5, 10, 0}, {kOwn, 0, 5, 1000}, {kOwn, 15, 5, 1000}, {kOwn, 0, 20, 2000}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clear();
    std::vector<Stretch> done;
    for (const Stretch& s : c.stretches) {
      ASSERT_EQ(put(s), 0) << s.creator << " " << s.from;
      done.push_back(s);
      expectHolds(done, kOther);
      expectHolds(done, kOwn);
    }
  }
}

// In a ring file both creators write to: a block goes on after the newest
// stretch, and a row grows only by its own creator's block, whichever
// creator's row came first in time. Bytes the ring wraps over are gone,
// whoever wrote them: no row claims them afterwards.
TEST_P(Creators, RingRowsStayTheirCreators)
{
  const struct {
    const char* name;
    long long limit;  // the ring's size limit in bytes, or -1
    int wraps;        // the stretch that wraps over every earlier one, or -1
    std::vector<Stretch> stretches;
  } cases[] = {
      {"before", -1, -1, {{kOther, 0, 10, 0}, {kOwn, 10, 10, 1000}, {kOwn, 20, 10, 1000}}},
      {"after", -1, -1, {{kOwn, 0, 10, 1000}, {kOther, 10, 10, 0}, {kOwn, 20, 10, 1000}, {kOther, 30, 10, 0}}},
      {"wrapping over theirs", 1500, 1, {{kOther, 0, 10, 0}, {kOwn, 10, 10, 1000}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clear();
    makeStore();
    db->SetWriteMode(1);
    db->SetMaxSizeByte(c.limit);
    const std::string ring = datadir + "/ring.dat";
    QFile f(QString::fromStdString(ring));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    std::vector<Stretch> done;
    for (size_t i = 0; i < c.stretches.size(); ++i) {
      const Stretch& s = c.stretches[i];
      ASSERT_EQ(put(s, ring), 0) << s.creator << " " << s.from;
      if (int(i) == c.wraps)
        done.clear();
      done.push_back(s);
      expectHolds(done, kOther);
      expectHolds(done, kOwn);
    }
  }
}

// The size limit and the free-space floor count and take only the
// program's own files: another creator's older files stay, whatever the
// figures say.
TEST_P(Creators, TheLimitAndTheFloorTakeOnlyTheProgramsFiles)
{
  const struct {
    const char* name;
    long long limit;   // bytes, or -1
    long long free;    // free bytes the disk reports, or -1
  } cases[] = {
      {"size limit", 1312 + 800, -1},
      {"free-space floor", -1, 9ll << 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clear();
    makeStore();
    kvr_freespace = [](const QString&) -> long long { return 1ll << 40; };
    const std::vector<Stretch> older = {{kOther, 0, 10, 0}, {kOwn, 100, 10, 1000}, {kOther, 200, 10, 0}};
    for (const Stretch& s : older)
      ASSERT_EQ(put(s), 0);
    makeStore(); // a later job: the files above are older ones
    db->SetMaxSizeByte(c.limit);
    static long long free;
    free = c.free;
    kvr_freespace = [](const QString&) -> long long { return free; };
    const int rc = put({kOwn, 300, 10, 2000});
    // Below the floor with none of its own older files left, the block is
    // refused rather than taking another's.
    EXPECT_EQ(rc, c.free >= 0 ? -118 : 0);
    expectHolds(older, kOther);
    std::vector<Stretch> own;
    if (rc == 0)
      own.push_back({kOwn, 300, 10, 2000});
    expectHolds(own, kOwn);
    const QVector<tkvr_removed> gone = db->TakeRemovals();
    ASSERT_EQ(gone.size(), 1);
    EXPECT_EQ(gone[0].files, 1);
    EXPECT_DOUBLE_EQ(gone[0].tbeg, T0 + 100);
  }
}

QTDB_ON_ALL_BACKENDS(Creators);
