// The ISI spool file: the record layout, reading it back through the block
// cache across refills, and the ends a read can meet.
#include "retrieval/gdt_isi.h"
#include "retrieval/readfilecache.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryFile>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Checks the spool format by writing synthetic records to a temporary file and reading them back,
// first as raw bytes at fixed offsets, then through readISIpk and the block cache. The helpers
// build a record with known header values and a predictable sample payload, so that the expected
// bytes can be regenerated for comparison. Each record takes 88 header bytes plus its samples.
// Writing leaves the file position at the end, so the tests seek to 0 before they read.
template <typename T>
T at(const QByteArray& b, int off)
{
  T v;
  // Copying avoids an unaligned access: the double at offset 36, for one, is not on an 8-byte
  // boundary.
  std::memcpy(&v, b.constData() + off, sizeof v);
  return v;
}

// A record owning a copy of the given sample bytes.
ISI_GENERIC_TS* record(const char* sta, const char* chn, const char* loc, const std::vector<char>& bytes)
{
  ISI_GENERIC_TS* ts = isiCreateGenericTS();
  // snprintf writes one terminator and does not pad, so this clearing is what makes the rest of
  // each name field zero, as the layout test expects.
  std::memset(&ts->hdr, 0, sizeof ts->hdr);
  snprintf(ts->hdr.name.sta, sizeof ts->hdr.name.sta, "%s", sta);
  snprintf(ts->hdr.name.chn, sizeof ts->hdr.name.chn, "%s", chn);
  snprintf(ts->hdr.name.loc, sizeof ts->hdr.name.loc, "%s", loc);
  snprintf(ts->hdr.name.chnloc, sizeof ts->hdr.name.chnloc, "%s%s", chn, loc);
  ts->hdr.srate.factor = 40;
  ts->hdr.srate.multiplier = -2;
  // The fractions .25 and .5 are exact in binary, so the tests can compare these times with plain
  // equality.
  ts->hdr.tofs.value = 1325771107.25;
  ts->hdr.tofs.status = 0x1234;
  ts->hdr.tols.value = 1325771108.5;
  ts->hdr.tols.status = 0xbeef;
  memcpy(ts->hdr.status.flags, "\x01\x02\x03\x04", 4);
  ts->hdr.status.value = -0.5;
  ts->hdr.status.count = 77;
  // Whole samples only: a 10-byte payload gives nsamp 2, while nbytes keeps the full 10.
  ts->hdr.nsamp = static_cast<UINT32>(bytes.size() / 4);
  ts->hdr.desc = {ISI_COMP_NONE, ISI_TYPE_INT32, ISI_ORDER_LTLENDIAN, 4};
  ts->hdr.nbytes = static_cast<UINT32>(bytes.size());
  if (!bytes.empty()) {
    ts->data = static_cast<UINT8*>(malloc(bytes.size()));
    memcpy(ts->data, bytes.data(), bytes.size());
    ts->nalloc = static_cast<UINT32>(bytes.size());
  }
  return ts;
}

// Byte i is (7 * i + seed) mod 256, so pattern(3, 3) holds 3, 10, 17. A different seed per record
// shows up a payload returned for the wrong record.
std::vector<char> pattern(size_t n, int seed)
{
  std::vector<char> v(n);
  for (size_t i = 0; i < n; ++i)
    v[i] = static_cast<char>((i * 7 + seed) & 0xff);
  return v;
}

}  // namespace

TEST(GdtSpool, RecordLayout)
{
  QTemporaryFile f;
  ASSERT_TRUE(f.open());
  ISI_GENERIC_TS* ts = record("ANMO", "BHZ", "00", pattern(12, 3));
  EXPECT_EQ(GDT_isi::writeISIpk(&f, ts), 100);
  f.seek(0);
  QByteArray b = f.readAll();
  // Fatal on mismatch, because the checks below read at fixed offsets up to byte 99.
  ASSERT_EQ(b.size(), 100);
  // The explicit lengths keep the zero bytes in the comparison; without them the literal would end
  // at its first zero.
  EXPECT_EQ(QByteArray(b.constData(), 8), QByteArray("ANMO\0\0\0\0", 8));
  EXPECT_EQ(QByteArray(b.constData() + 8, 4), QByteArray("BHZ\0", 4));
  EXPECT_EQ(QByteArray(b.constData() + 12, 3), QByteArray("00\0", 3));
  EXPECT_EQ(QByteArray(b.constData() + 15, 6), QByteArray("BHZ00\0", 6));
  EXPECT_EQ(at<int16_t>(b, 24), 40);
  EXPECT_EQ(at<int16_t>(b, 26), -2);
  EXPECT_EQ(at<double>(b, 36), 1325771107.25);
  EXPECT_EQ(at<uint16_t>(b, 44), 0x1234);
  EXPECT_EQ(at<double>(b, 48), 1325771108.5);
  EXPECT_EQ(at<uint16_t>(b, 56), 0xbeef);
  EXPECT_EQ(QByteArray(b.constData() + 60, 4), QByteArray("\x01\x02\x03\x04"));
  EXPECT_EQ(at<double>(b, 64), -0.5);
  EXPECT_EQ(at<uint32_t>(b, 72), 77u);
  EXPECT_EQ(at<uint32_t>(b, 76), 3u);
  EXPECT_EQ(QByteArray(b.constData() + 80, 4), QByteArray("\x01\x03\x00\x04", 4));
  EXPECT_EQ(at<uint32_t>(b, 84), 12u);
  std::vector<char> want = pattern(12, 3);
  EXPECT_EQ(QByteArray(b.constData() + 88, 12), QByteArray(want.data(), 12));
  isiDestroyGenericTS(ts);
}

TEST(GdtSpool, RecordsReadBackAcrossBlockRefills)
{
  QTemporaryFile f;
  ASSERT_TRUE(f.open());
  // A record above one 512000-byte block, one without samples between two
  // small ones.
  const std::vector<size_t> sizes{10, 600001, 0, 5};
  for (size_t i = 0; i < sizes.size(); ++i) {
    ISI_GENERIC_TS* ts = record("ABC", "BHZ", "", pattern(sizes[i], int(i)));
    ASSERT_EQ(GDT_isi::writeISIpk(&f, ts), qint64(88 + sizes[i]));
    isiDestroyGenericTS(ts);
  }
  f.seek(0);
  CReadFileCache cache;
  cache.SetFileObj(&f);
  // One record is reused for all the reads, so its buffer has to grow for the 600001-byte payload
  // and then serve smaller ones.
  ISI_GENERIC_TS* back = isiCreateGenericTS();
  for (size_t i = 0; i < sizes.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(GDT_isi::readISIpk(cache, back), qint64(88 + sizes[i]));
    EXPECT_STREQ(back->hdr.name.sta, "ABC");
    EXPECT_EQ(back->hdr.tols.value, 1325771108.5);
    EXPECT_EQ(back->hdr.nbytes, sizes[i]);
    std::vector<char> want = pattern(sizes[i], int(i));
    if (!want.empty()) {
      EXPECT_EQ(memcmp(back->data, want.data(), want.size()), 0);
    }
  }
  // The last record held only 5 bytes, so this shows that the buffer keeps its largest size.
  EXPECT_GE(back->nalloc, 600001u);
  // A read that starts exactly at the end of the file gives -1000, distinct from the -1 for a
  // record cut short.
  EXPECT_EQ(GDT_isi::readISIpk(cache, back), -1000);
  isiDestroyGenericTS(back);
}

TEST(GdtSpool, CutAndEmptyFiles)
{
  QTemporaryFile f;
  ASSERT_TRUE(f.open());
  ISI_GENERIC_TS* ts = record("ABC", "BHZ", "", pattern(40, 1));
  GDT_isi::writeISIpk(&f, ts);
  GDT_isi::writeISIpk(&f, ts);
  isiDestroyGenericTS(ts);
  // Two records of 88 + 40 bytes, so 256.
  const qint64 whole = f.size();

  struct Case {
    qint64 size;
    std::vector<qint64> results;
  } cases[] = {
      {whole, {128, 128, -1000}},
      {whole - 1, {128, -1}},        // samples cut short
      {128 + 50, {128, -1}},         // header cut short
      {0, {-1000}},                  // nothing was received
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    // The sizes must run downwards (256, 255, 178, 0): growing the file again would not bring back
    // the bytes cut off.
    ASSERT_TRUE(f.resize(c.size));
    f.seek(0);
    // A new cache for each case, so no block buffered from the longer file is left over.
    CReadFileCache cache;
    cache.SetFileObj(&f);
    ISI_GENERIC_TS* back = isiCreateGenericTS();
    for (qint64 want : c.results)
      EXPECT_EQ(GDT_isi::readISIpk(cache, back), want);
    isiDestroyGenericTS(back);
  }
}

TEST(GdtSpool, CacheReadsAcrossSmallBlocks)
{
  QTemporaryFile f;
  ASSERT_TRUE(f.open());
  f.write("abcdefghij");
  f.seek(0);
  CReadFileCache cache;
  cache.blocksize = 4;
  cache.SetFileObj(&f);
  char out[16] = {};
  qint64 got = -1;
  ASSERT_TRUE(cache.ReadFile(out, 3, &got));
  EXPECT_EQ(QByteArray(out, int(got)), "abc");
  // The first block, abcd, still holds d; efgh and then ij are loaded to reach i.
  ASSERT_TRUE(cache.ReadFile(out, 6, &got));  // two refills
  EXPECT_EQ(QByteArray(out, int(got)), "defghi");
  // A short read returns false but still delivers and counts the remaining j, and failed() stays
  // false because running out of data is no i/o error.
  EXPECT_FALSE(cache.ReadFile(out, 2, &got));  // one byte left
  EXPECT_EQ(got, 1);
  EXPECT_FALSE(cache.failed());
  // With nothing left, the call succeeds with a count of 0, so a caller must check the count to
  // see the end.
  ASSERT_TRUE(cache.ReadFile(out, 1, &got));
  EXPECT_EQ(got, 0);
}
