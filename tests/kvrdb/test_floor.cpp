// The free-space floor and the size limit take a file only with every row
// that names it, whatever rows a re-fetch split it into or trimmed it to;
// no row is left naming a file that is gone, and a read that meets such a
// row says so. Checked by reading the rows back and looking at the files.
#include "storefixture.h"

#include <cmath>

// 2011-03-11 05:46:00 UTC
static const double T0 = 1299822360.0;

namespace {

// 9 MiB free until `after` files were removed, 11 MiB from then on: the
// floor is measured once before the removals and once after each.
int measured, after;
long long freeAfter(const QString&)
{
  return measured++ >= after ? 11ll << 20 : 9ll << 20;
}

} // namespace

class Floor : public SchemaStore
{
protected:
  // Seconds after T0 and their length, sample k from T0 holding base + k.
  int put(double from, double seconds, float base = 0)
  {
    const long long k0 = std::llround(from * 20);
    std::vector<float> v(size_t(std::llround(seconds * 20)));
    for (size_t i = 0; i < v.size(); ++i)
      v[i] = base + float(k0 + long(i));
    return write(v, "AAA", "BHZ", "", T0 + from);
  }

  // The rows that name a file which is not there.
  std::vector<std::string> rowsWithoutFiles()
  {
    std::vector<std::string> out;
    for (const Row& r : rows())
      if (!QFile::exists(QString::fromStdString(r.cpath)))
        out.push_back(r.cpath);
    return out;
  }

  // A later job (the files above are older ones) below the floor until
  // `files` files are removed.
  void floorFor(int files)
  {
    makeStore();
    db->SetMaxSizeByte(-1);
    measured = 0;
    after = files;
    kvr_freespace = freeAfter;
  }
};

// A re-fetch inside an hour leaves its file as a head row and a tail row
// with the new block's file between them. The floor takes the older file
// with both its rows and reports the span of both.
TEST_P(Floor, ASplitFileGoesWithAllItsRows)
{
  ASSERT_EQ(put(0, 3600), 0);
  ASSERT_EQ(put(1200, 600, 100000), 0);
  ASSERT_EQ(rows().size(), 3u);
  const std::string split = rows()[0].cpath;

  floorFor(1);
  ASSERT_EQ(put(7200, 60), 0);
  const std::vector<Row> r = rows();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_DOUBLE_EQ(r[0].tbegin, T0 + 1200);
  EXPECT_DOUBLE_EQ(r[1].tbegin, T0 + 7200);
  EXPECT_FALSE(QFile::exists(QString::fromStdString(split)));
  EXPECT_TRUE(rowsWithoutFiles().empty()) << rowsWithoutFiles()[0];
  const QVector<tkvr_removed> gone = db->TakeRemovals();
  ASSERT_EQ(gone.size(), 1);
  EXPECT_EQ(gone[0].files, 1);
  EXPECT_DOUBLE_EQ(gone[0].tbeg, T0);
  EXPECT_DOUBLE_EQ(gone[0].tend, T0 + 3600);
}

// A file whose only row was trimmed at its start (a re-fetch from before it
// reached into it) is the oldest file and goes first; with it and the
// re-fetch's file gone the floor is kept.
TEST_P(Floor, AFileTrimmedAtItsStartIsTakenToo)
{
  ASSERT_EQ(put(0, 600), 0);
  ASSERT_EQ(put(-300, 600, 100000), 0);
  std::vector<Row> r = rows();
  ASSERT_EQ(r.size(), 2u);
  ASSERT_GT(r[1].foff, 512);

  floorFor(2);
  ASSERT_EQ(put(7200, 60), 0) << db->GetLastErrorText().toStdString();
  r = rows();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_DOUBLE_EQ(r[0].tbegin, T0 + 7200);
  const QVector<tkvr_removed> gone = db->TakeRemovals();
  ASSERT_EQ(gone.size(), 1);
  EXPECT_EQ(gone[0].files, 2);
  EXPECT_DOUBLE_EQ(gone[0].tbeg, T0 - 300);
  EXPECT_DOUBLE_EQ(gone[0].tend, T0 + 600);
}

// Where only the job's own files are left, the blocks are stored beyond the
// limit and the stream is named once, with the largest size it reached.
TEST_P(Floor, TheSizeLimitNotKeptIsNamedOncePerStream)
{
  kvr_freespace = [](const QString&) -> long long { return 1ll << 40; };
  db->SetMaxSizeByte(1400);
  ASSERT_EQ(put(0, 10), 0);
  EXPECT_TRUE(db->TakeOverLimits().isEmpty()) << "the first block's file of 1312 bytes fits";
  ASSERT_EQ(put(100, 10), 0);
  ASSERT_EQ(put(200, 10), 0);
  ASSERT_EQ(rows().size(), 3u);
  const QVector<tkvr_overlimit> over = db->TakeOverLimits();
  ASSERT_EQ(over.size(), 1);
  EXPECT_EQ(over[0].sta, "AAA");
  EXPECT_EQ(over[0].chan, "BHZ");
  EXPECT_EQ(over[0].limit, 1400);
  // Three files of 512 + 800 bytes, the last one's block included.
  EXPECT_EQ(over[0].size, 3 * 1312);
  EXPECT_TRUE(db->TakeOverLimits().isEmpty());
}

// A row whose file is gone: both reads fail with the file and the reason
// instead of leaving its samples out.
TEST_P(Floor, AReadThatMeetsAMissingFileSaysSo)
{
  ASSERT_EQ(put(0, 10), 0);
  ASSERT_EQ(put(100, 10), 0);
  const std::string lost = rows()[1].cpath;
  ASSERT_TRUE(QFile::remove(QString::fromStdString(lost)));

  QVector<KVR_DATA> blocks;
  EXPECT_EQ(db->dbReadBlocks("AAA", "BHZ", "", T0, T0 + 200, blocks), -107);
  EXPECT_EQ(db->GetLastErrorText().toStdString(), lost + ": No such file or directory");
  ASSERT_EQ(blocks.size(), 1);
  EXPECT_EQ(blocks[0].count, 200);

  std::vector<float> out(4000);
  double tb = T0, te = T0 + 200;
  EXPECT_EQ(db->dbRead(out.data(), "AAA", "BHZ", "", tb, te), -107);
  EXPECT_EQ(db->GetLastErrorText().toStdString(), lost + ": No such file or directory");
}

QTDB_ON_ALL_BACKENDS(Floor);
