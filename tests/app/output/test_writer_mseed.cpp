// The output writer's Mini-SEED side. Every record written is read back with
// libmseed's own reader and compared with what went in: samples, start
// times, rates, sequence numbers, encodings and byte orders.
#include "settings/krsets.h"
#include "retrieval/gdt_seed.h"
#include "output/wfdiscwriter.h"

#include "seedlink/seedlink.h"
#include "util/util.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <libmseed.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

const double t0 = 1330837567.0;  // 2012-03-04 05:06:07 UTC
// The cast comes first, so the multiplication is done in integers and no microsecond is lost to
// rounding. Start times can then be compared for exact equality.
const hptime_t t0us = hptime_t(t0) * HPTMODULUS;

// Holds the decoded header values and its own copy of the samples, so it stays valid after the
// libmseed record it came from is freed.
struct Record {
  int seq;
  hptime_t start;
  double rate;
  int encoding;
  int byteorder;
  std::vector<qint32> samples;
};

// Every 512-byte record of a file, decoded by libmseed.
std::vector<Record> readRecords(const QString& name)
{
  std::vector<Record> out;
  QFile f(name);
  // A file that cannot be opened gives an empty list and no failure here; the caller's check of
  // the record count or samples has to notice it.
  if (!f.open(QIODevice::ReadOnly))
    return out;
  QByteArray bytes = f.readAll();
  // The loop below skips a trailing piece shorter than 512 bytes, so this check is what reports a
  // file that ends in the middle of a record.
  EXPECT_EQ(bytes.size() % 512, 0);
  for (int off = 0; off + 512 <= bytes.size(); off += 512) {
    MSRecord* m = nullptr;
    // The fourth argument asks libmseed to decode the data as well as the header. Starting from a
    // null pointer makes it allocate the record, which is freed at the end of each pass.
    if (msr_unpack(bytes.data() + off, 512, &m, 1, 0) != MS_NOERROR) {
      ADD_FAILURE() << "record at " << off << " does not decode";
      break;
    }
    Record r{m->sequence_number, m->starttime, m->samprate, m->encoding, m->byteorder, {}};
    // INT32, STEIM1 and STEIM2 data all decode to 32-bit integers, which is what makes this cast
    // valid for the encodings used in these tests.
    const qint32* s = static_cast<const qint32*>(m->datasamples);
    r.samples.assign(s, s + m->numsamples);
    out.push_back(r);
    msr_free(&m);
  }
  return out;
}

std::vector<qint32> allSamples(const std::vector<Record>& recs)
{
  std::vector<qint32> all;
  for (const Record& r : recs)
    all.insert(all.end(), r.samples.begin(), r.samples.end());
  return all;
}

// A 20 Hz broadband-like signal: microseism, a higher tone and a burst.
std::vector<qint32> signal(int n)
{
  std::vector<qint32> s(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const double t = i / 20.0;
    // The burst depends on n as well as i, so signal(300) is not a prefix of signal(310). Tests
    // must cut their packets from one generated vector, not generate each piece anew.
    const double burst = (i > n / 2 && i < n / 2 + 200) ? 150000.0 * std::sin(2.3 * t) : 0.0;
    s[size_t(i)] = qint32(3000.0 * std::sin(0.94 * t) + 400.0 * std::sin(6.9 * t) + burst + (i * 37) % 11);
  }
  return s;
}

// Owns the samples that ts.data points to. The pointer refers to this object's own vector, so a
// copied packet would still point into the original's buffer.
struct IsiPacket {
  ISI_GENERIC_TS ts;
  std::vector<qint32> data;
  IsiPacket(const qint32* v, int n, double tofs) : data(v, v + n)
  {
    // Header fields that are not set below must read as zero, not as stack garbage.
    std::memset(&ts, 0, sizeof ts);
    ts.hdr.nsamp = UINT32(n);
    ts.hdr.nbytes = UINT32(n * 4);
    ts.hdr.tofs.value = tofs;
    ts.data = reinterpret_cast<UINT8*>(data.data());
  }
};

// Gives each test a fresh temporary directory and known settings. It also owns the common file
// that one-file writers open through the shared pointer.
class MseedTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // They would override the byte order the settings choose.
    unsetenv("PACK_HEADER_BYTEORDER");
    unsetenv("PACK_DATA_BYTEORDER");
    initkrsets();
    // Language 0 gives the English error texts that the tests compare literally. One test switches
    // it, so it is set again for each test.
    krsets.lang = 0;
    ASSERT_TRUE(dir.isValid());
    folder = dir.path() + QLatin1Char('/');
  }
  // Writers are locals of the test bodies and are gone by now. When no common file was opened the
  // pointer is null and the delete does nothing.
  void TearDown() override { delete shared; }

  // A packing writer as the ISI and XFER threads set one up; the encoding
  // and byte order come from krsets when it is made.
  std::unique_ptr<QWfdiscWriter> writer(int msenc, int big, const char* sta = "ANMO", bool one = false)
  {
    krsets.msenc = msenc;
    krsets.outputbyteorder = big;
    std::unique_ptr<QWfdiscWriter> w(new QWfdiscWriter);
    w->SetOneFile(one);
    w->SetDestination(2);
    w->SetWorkingFile(QStringLiteral("job"));
    // The writer gets the address of the pointer, not the file, so whichever writer opens the
    // common file first makes it visible to the others.
    w->SetGlobalFile(one ? &shared : nullptr);
    w->SetWorkingDir(dir.path());
    w->SetNSCL("IU", sta, "BHZ", "00", 20.0);
    w->wfd.dfile = QStringLiteral("IU_%1.BHZ.00.20120304050607").arg(QString::fromLatin1(sta));
    w->wfd.samprate = 20.0;
    w->wfd.time = 0.0;
    w->wfd.nsamp = 0;
    return w;
  }

  // Sends one packet and returns the bytes of finished records it caused to be written: 0 while
  // samples are merely pending, negative on error. The error text must be set exactly when the
  // result is negative, and it is kept in lastError.
  qint64 put(QWfdiscWriter& w, const qint32* v, int n, double tofs, bool newseg, qint64* fix = nullptr)
  {
    // The packet is destroyed when this method returns, so samples left pending for a later call
    // must have been copied by the writer.
    IsiPacket p(v, n, tofs);
    QString err;
    const qint64 r = w.WriteData(4, util_order(), 1, &p.ts, fix, newseg, err);
    EXPECT_EQ(r < 0, !err.isEmpty()) << err.toStdString();
    lastError = err;
    return r;
  }

  QByteArray rawFile(const QString& name)
  {
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  QTemporaryDir dir;
  QString folder;
  QFile* shared = nullptr;
  QString lastError;
};

}  // namespace

TEST_F(MseedTest, Int32RecordsAreFullUntilTheLastFlush)
{
  auto w = writer(2, 1);
  const std::vector<qint32> s = signal(310);
  // A packet that starts a segment is stored but not packed yet: 300 samples exceed two records,
  // and the call still returns 0. The next continuing packet triggers the packing.
  EXPECT_EQ(put(*w, s.data(), 300, t0, true), 0);
  // An INT32 record has 512 - 56 = 456 data bytes, or 114 samples. The 310 samples now pending
  // fill two records (228 samples) and leave 82.
  EXPECT_EQ(put(*w, s.data() + 300, 10, t0 + 15.0, false), 1024);
  // The leftover text proves that a successful call clears the error string.
  QString err = QStringLiteral("stale");
  EXPECT_EQ(w->WriteLastData(err), 512);
  EXPECT_TRUE(err.isEmpty());
  // The job's end puts every record on disk, the file still open.
  EXPECT_EQ(rawFile(w->wfd_fname()).size(), 1536);
  EXPECT_EQ(w->WriteLastData(err), 0);  // nothing left
  w->CloseFileHandle();

  const std::vector<Record> recs = readRecords(folder + QStringLiteral("job_IU_ANMO.BHZ.00.20120304050607.mseed"));
  ASSERT_EQ(recs.size(), 3u);
  const size_t counts[] = {114, 114, 82};
  // At 20 Hz, 114 samples last 5.7 s, so the records start 5700000 and 11400000 microseconds after
  // the first.
  const hptime_t starts[] = {t0us, t0us + 5700000, t0us + 11400000};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(recs[i].samples.size(), counts[i]) << i;
    EXPECT_EQ(recs[i].start, starts[i]) << i;
    EXPECT_EQ(recs[i].seq, int(i) + 1);
    EXPECT_EQ(recs[i].encoding, DE_INT32);
    EXPECT_EQ(recs[i].rate, 20.0);
  }
  EXPECT_EQ(allSamples(recs), s);
}

TEST_F(MseedTest, ExactlyOneRecordsWorthPacksOneRecord)
{
  auto w = writer(2, 0);
  const std::vector<qint32> s = signal(228);
  EXPECT_EQ(put(*w, s.data(), 113, t0, true), 0);
  // The 114th sample completes the record, which must go out at once instead of waiting for a
  // 115th. The repeated t0 does not matter, because this test compares samples and not start
  // times.
  EXPECT_EQ(put(*w, s.data() + 113, 1, t0, false), 512);
  EXPECT_EQ(put(*w, s.data() + 114, 114, t0, false), 512);
  QString err;
  // Both records were exactly full, so the final flush must not add an empty one.
  EXPECT_EQ(w->WriteLastData(err), 0);
  w->CloseFileHandle();
  EXPECT_EQ(allSamples(readRecords(w->wfd_fname())), s);
}

TEST_F(MseedTest, SteimRecordsCarryTheSignal)
{
  const struct {
    int msenc, encoding, big;
  } cases[] = {{0, DE_STEIM2, 1}, {1, DE_STEIM1, 1}, {0, DE_STEIM2, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoding);
    auto w = writer(c.msenc, c.big, c.big ? "BIG" : "LTL");
    const std::vector<qint32> s = signal(5000);
    // 734 pending samples are not a STEIM2 record yet.
    EXPECT_EQ(put(*w, s.data(), c.msenc == 0 ? 734 : 419, t0, true), 0);
    int at = c.msenc == 0 ? 734 : 419;
    while (at < 5000) {
      const int n = qMin(250, 5000 - at);
      // A continuing packet may or may not complete a record, since the number of samples that fit
      // depends on how well they compress. Zero is therefore as good as a positive count.
      EXPECT_GE(put(*w, s.data() + at, n, t0 + at / 20.0, false), 0);
      at += n;
    }
    QString err;
    EXPECT_GT(w->WriteLastData(err), 0);
    w->CloseFileHandle();
    const std::vector<Record> recs = readRecords(w->wfd_fname());
    ASSERT_GT(recs.size(), 6u);
    EXPECT_EQ(allSamples(recs), s);
    qint64 before = 0;
    for (size_t i = 0; i < recs.size(); ++i) {
      EXPECT_EQ(recs[i].encoding, c.encoding);
      EXPECT_EQ(recs[i].byteorder, c.big);
      EXPECT_EQ(recs[i].seq, int(i) + 1);
      // Each start follows from the number of samples in the records before it: 721 earlier
      // samples give 36.05 s, or 36050000 microseconds. Adding 0.5 keeps the cast from cutting a
      // value just below a whole microsecond.
      EXPECT_EQ(recs[i].start, t0us + hptime_t(before / 20.0 * 1e6 + 0.5)) << i;
      // After a 64-byte header, 448 bytes remain: 7 frames of 16 words. Less one control word per
      // frame and two words for the first and last sample values, 103 words carry differences. At
      // 7 per word STEIM2 holds 721, at 4 per word STEIM1 holds 412.
      EXPECT_LE(recs[i].samples.size(), c.msenc == 0 ? 721u : 412u);
      before += qint64(recs[i].samples.size());
    }
  }
}

TEST_F(MseedTest, HeaderFieldsInBothByteOrders)
{
  // This host is little-endian: big-endian output swaps every field.
  ASSERT_FALSE(ms_bigendianhost());
  const struct {
    int msenc, big;
    int dataOffset, encoding;
  } cases[] = {{2, 1, 56, 3}, {0, 1, 64, 11}, {2, 0, 56, 3}, {1, 0, 64, 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.msenc) + (c.big ? " big" : " little"));
    // All four cases write to the same file name, so the size check of 512 below also requires a
    // new writer to replace the old contents, not append to them.
    auto w = writer(c.msenc, c.big);
    const std::vector<qint32> s = signal(40);
    EXPECT_EQ(put(*w, s.data(), 40, t0, true), 0);
    QString err;
    ASSERT_EQ(w->WriteLastData(err), 512);
    w->CloseFileHandle();
    const QByteArray r = rawFile(w->wfd_fname());
    ASSERT_EQ(r.size(), 512);
    auto u16 = [&](int at) {
      // The bytes go through uchar because a plain char may be signed, and values of 128 and up
      // would then turn negative and spoil the combined number.
      const int a = uchar(r[at]), b = uchar(r[at + 1]);
      return c.big ? (a << 8) | b : (b << 8) | a;
    };
    // Six digits of sequence number, the quality letter D and a reserved blank.
    EXPECT_EQ(r.left(8), QByteArray("000001D "));
    // Fixed-width fields: station padded to 5 characters, location 2, channel 3, network 2.
    EXPECT_EQ(r.mid(8, 12), QByteArray("ANMO 00BHZIU"));
    EXPECT_EQ(u16(30), 40);
    // Blockette 1000 takes the 8 bytes from 48 to 55, so INT32 data can begin at 56. STEIM frames
    // begin at 64, which leaves 8 filler bytes that must be zero.
    EXPECT_EQ(u16(44), c.dataOffset);
    EXPECT_EQ(u16(46), 48);
    EXPECT_EQ(u16(48), 1000);
    EXPECT_EQ(int(r[52]), c.encoding);
    EXPECT_EQ(int(r[53]), c.big);
    // The record length is stored as a power of two: 2 to the 9th is 512.
    EXPECT_EQ(int(r[54]), 9);
    if (c.dataOffset == 64) {
      EXPECT_EQ(r.mid(56, 8), QByteArray(8, '\0'));
    }
  }
}

TEST_F(MseedTest, GapFlushesTheOldRunFirst)
{
  auto w = writer(2, 1);
  const std::vector<qint32> s = signal(70);
  EXPECT_EQ(put(*w, s.data(), 50, t0, true), 0);
  // The gap: the 50 pending samples go out in one short record.
  EXPECT_EQ(put(*w, s.data() + 50, 20, t0 + 100.0, true), 512);
  QString err;
  EXPECT_EQ(w->WriteLastData(err), 512);
  w->CloseFileHandle();
  const std::vector<Record> recs = readRecords(w->wfd_fname());
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0].samples, std::vector<qint32>(s.begin(), s.begin() + 50));
  EXPECT_EQ(recs[0].start, t0us);
  EXPECT_EQ(recs[1].samples, std::vector<qint32>(s.begin() + 50, s.end()));
  EXPECT_EQ(recs[1].start, t0us + 100 * HPTMODULUS);
  // Numbering runs on across the gap; a new segment does not restart it.
  EXPECT_EQ(recs[1].seq, 2);
}

TEST_F(MseedTest, SequenceNumbersWrapAfter999999)
{
  auto w = writer(2, 0);
  ASSERT_NE(w->msrecord(), nullptr);
  // Set before the first write, this becomes the number of the first record, so the wrap is
  // reached without writing a million records.
  w->msrecord()->sequence_number = 999998;
  const std::vector<qint32> s = signal(456);
  // The packet is deliberately not marked as a new segment, so its 4 * 114 samples are packed
  // within this call.
  EXPECT_EQ(put(*w, s.data(), 456, t0, false), 4 * 512);
  w->CloseFileHandle();
  const std::vector<Record> recs = readRecords(w->wfd_fname());
  ASSERT_EQ(recs.size(), 4u);
  EXPECT_EQ(recs[0].seq, 999998);
  EXPECT_EQ(recs[1].seq, 999999);
  // The header field has six digits, and the count restarts at 1, not 0.
  EXPECT_EQ(recs[2].seq, 1);
  EXPECT_EQ(recs[3].seq, 2);
}

TEST_F(MseedTest, Steim2FixClampsDifferencesAlsoAcrossPackets)
{
  auto w = writer(0, 1);
  w->SetFixST2(true);
  qint64 fixed = 0;
  const qint32 a[] = {0, 600000000, 0};
  // A STEIM2 difference has at most 30 bits, so the step is cut to 2^29 - 1 = 536870911. The next
  // step is measured from the cut value: down to 0 it is -536870911, which fits, so one sample is
  // changed and not two.
  EXPECT_EQ(put(*w, a, 3, t0, true, &fixed), 0);
  EXPECT_EQ(fixed, 1);
  // The step into the next packet of the segment is clamped too.
  const qint32 b[] = {-600000000, -600000001};
  // From 0 to -600000000 is cut to -536870911. The following step to -600000001 is then just
  // -63129090 and passes unchanged. The counter adds up over calls, hence 2.
  EXPECT_EQ(put(*w, b, 2, t0 + 0.15, false, &fixed), 0);
  EXPECT_EQ(fixed, 2);
  // A new segment starts its own chain: its first sample stays.
  const qint32 c[] = {600000000};
  // The 512 bytes are the five samples of the old segment being flushed; the new sample stays
  // pending until WriteLastData.
  EXPECT_EQ(put(*w, c, 1, t0 + 60.0, true, &fixed), 512);
  EXPECT_EQ(fixed, 2);
  QString err;
  EXPECT_EQ(w->WriteLastData(err), 512);
  w->CloseFileHandle();
  const std::vector<Record> recs = readRecords(w->wfd_fname());
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0].samples, std::vector<qint32>({0, 536870911, 0, -536870911, -600000001}));
  EXPECT_EQ(recs[1].samples, std::vector<qint32>({600000000}));

  // Without the fix the same samples cannot be packed.
  auto plain = writer(0, 1);
  // The oversized step is not noticed here, because the opening packet is merely stored. The
  // failure appears when the last data is packed.
  EXPECT_EQ(put(*plain, a, 3, t0, true), 0);
  EXPECT_EQ(plain->WriteLastData(err), -1);
  EXPECT_EQ(err, QStringLiteral("Error while packing Mini-SEED (msr_pack_here(): Error packing record), "
                                "info about last packet: min val=0, max val=600000000, max delta=600000000"));
}

TEST_F(MseedTest, PackingErrorsAndTheirTexts)
{
  auto w = writer(2, 0);
  QString err = QStringLiteral("inner");
  // With no samples the minimum, maximum and largest difference keep their starting values, which
  // is why the text shows the limits of a 32-bit integer and -1.
  w->minmaxl32(nullptr, 0, err);
  EXPECT_EQ(err, QStringLiteral("Error while packing Mini-SEED (inner), info about last packet: "
                                "min val=2147483647, max val=-2147483648, max delta=-1"));
  const qint32 v[] = {5, -7, 3};
  krsets.lang = 1;
  err = QStringLiteral("x");
  // The passed error text is wrapped in place. The differences are 12 (5 to -7) and 10 (-7 to 3),
  // so 12 is reported.
  w->minmaxl32(v, 3, err);
  EXPECT_EQ(err, QString::fromUtf8("Ошибка при упаковке в Mini-SEED (x), сведения о последнем пакете: "
                                   "мин. знач.=-7, макс. знач.=5, макс. разница=12"));
  // The texts expected below are English again.
  krsets.lang = 0;
  EXPECT_EQ(w->msr_pack_here(nullptr, nullptr, 0, 0, true, err), -1);
  EXPECT_EQ(err, QStringLiteral("msr_pack_here(): msr is NULL"));

  // No sample rate: refused, never packed as a period.
  auto norate = writer(2, 0);
  norate->SetNSCL("IU", "ANMO", "BHZ", "00", 0.0);
  const std::vector<qint32> s = signal(120);
  // 120 samples are more than one record's worth and continue a segment, so packing is attempted
  // in this call and the zero rate is met at once.
  EXPECT_EQ(put(*norate, s.data(), 120, t0, false), -1);
  EXPECT_TRUE(lastError.startsWith(QStringLiteral("Error while packing Mini-SEED (msr_pack_here(): "))) << lastError.toStdString();
  norate->CloseFileHandle();
  // A file that was never created also counts as size 0 here, because rawFile returns an empty
  // array for it.
  EXPECT_EQ(rawFile(norate->wfd_fname()).size(), 0);
}

TEST_F(MseedTest, OneFileForAllChannelsOrOnePerChannel)
{
  const std::vector<qint32> s = signal(300);
  {
    auto a = writer(2, 0, "AAA", true);
    auto b = writer(2, 0, "BBB", true);
    EXPECT_EQ(a->wfd_fname(), folder + QStringLiteral("job.mseed"));
    EXPECT_EQ(b->wfd_fname(), a->wfd_fname());
    EXPECT_EQ(put(*a, s.data(), 120, t0, true), 0);
    ASSERT_NE(shared, nullptr);  // the first write opened the common file
    QFile* common = shared;
    EXPECT_EQ(put(*b, s.data(), 200, t0, true), 0);
    EXPECT_EQ(shared, common);
    // Channel BBB now has 210 samples pending: one record of 114 goes out and 96 remain. AAA then
    // has 130, so 16 remain. These leftovers are the last two counts checked below.
    EXPECT_EQ(put(*b, s.data() + 200, 10, t0 + 10.0, false), 512);
    EXPECT_EQ(put(*a, s.data() + 120, 10, t0 + 6.0, false), 512);
    QString err;
    EXPECT_EQ(a->WriteLastData(err), 512);
    EXPECT_EQ(b->WriteLastData(err), 512);
    // Closing a one-file writer must leave the common file open, since other channels may still
    // write to it.
    a->CloseFileHandle();  // the shared file is the thread's
    EXPECT_TRUE(shared->isOpen());
    // Closing also pushes out what QFile still buffers, so the file can be read back complete.
    shared->close();
  }
  const std::vector<Record> recs = readRecords(folder + QStringLiteral("job.mseed"));
  ASSERT_EQ(recs.size(), 4u);
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({QStringLiteral("job.mseed")}));
  // In the order they were finished, each channel numbering its own.
  const int seqs[] = {1, 1, 2, 2};
  const size_t counts[] = {114, 114, 16, 96};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(recs[i].seq, seqs[i]) << i;
    EXPECT_EQ(recs[i].samples.size(), counts[i]) << i;
  }

  auto c = writer(2, 0, "CCC");
  auto d = writer(2, 0, "DDD");
  EXPECT_EQ(put(*c, s.data(), 114, t0, false), 512);
  EXPECT_EQ(put(*d, s.data(), 114, t0, false), 512);
  c->CloseFileHandle();
  d->CloseFileHandle();
  EXPECT_EQ(readRecords(folder + QStringLiteral("job_IU_CCC.BHZ.00.20120304050607.mseed")).size(), 1u);
  EXPECT_EQ(readRecords(folder + QStringLiteral("job_IU_DDD.BHZ.00.20120304050607.mseed")).size(), 1u);
  EXPECT_TRUE(c->DelWfdFile());  // no wfdisc file for Mini-SEED
  EXPECT_TRUE(c->WriteWfdisc(lastError));
}

TEST_F(MseedTest, ServerRecordsAreStoredByteForByte)
{
  // Records as a server sends them: STEIM2, big-endian, 512 bytes; the
  // writer is set to INT32 little-endian and must not touch them.
  std::vector<char> records;
  {
    MSRecord* m = msr_init(nullptr);
    std::strcpy(m->network, "GE");
    std::strcpy(m->station, "APE");
    std::strcpy(m->channel, "BHZ");
    m->dataquality = 'D';
    m->starttime = t0us;
    m->samprate = 20.0;
    m->reclen = 512;
    m->encoding = DE_STEIM2;
    m->byteorder = 1;
    std::vector<qint32> s = signal(1500);
    m->datasamples = s.data();
    m->numsamples = int64_t(s.size());
    m->sampletype = 'i';
    int64_t done = 0;
    // The handler copies each finished record out of the buffer libmseed lends it. The flush flag
    // makes the last, partly filled record come out too.
    msr_pack(m, [](char* r, int len, void* out) { static_cast<std::vector<char>*>(out)->insert(static_cast<std::vector<char>*>(out)->end(), r, r + len); },
             &records, &done, 1, 0);
    // The samples belong to the vector. msr_free would otherwise try to free them as its own.
    m->datasamples = nullptr;
    msr_free(&m);
  }
  // At least two records are needed for the reversed order to mean anything.
  ASSERT_GE(records.size(), 1024u);
  const int nrec = int(records.size() / 512);

  auto w = writer(2, 0, "APE");
  QFile::remove(w->wfd_fname());
  SLMSrecord* parsed = nullptr;
  qint64 nsamp = 0;
  // The records in reverse order: the segment starts at the earliest.
  for (int i = nrec - 1; i >= 0; --i) {
    const char* raw = records.data() + i * 512;
    // The data is not unpacked, just the header and blockettes, so the sample count has to be
    // filled in from the header afterwards.
    ASSERT_NE(sl_msr_parse(nullptr, raw, &parsed, 1, 0), nullptr);
    // What the threads do: point the samples at the raw record.
    parsed->samples = reinterpret_cast<int32_t*>(const_cast<char*>(raw));
    parsed->sample_count = parsed->header.num_samples;
    nsamp += parsed->sample_count;
    QString err;
    // The whole record is written immediately, so each call returns 512 and the final
    // WriteLastData finds nothing pending.
    EXPECT_EQ(w->WriteData(4, util_order(), 1, parsed, 512, i == nrec - 1, err), 512) << err.toStdString();
    // The pointer leads into the records vector. It must be cleared before the parser reuses or
    // frees the structure, which would otherwise free memory it does not own.
    parsed->samples = nullptr;
  }
  sl_msr_free(&parsed);
  QString err;
  EXPECT_EQ(w->WriteLastData(err), 0);
  w->CloseFileHandle();

  // The expected file keeps the order of arrival, latest record first; the writer does not sort by
  // time.
  QByteArray want;
  for (int i = nrec - 1; i >= 0; --i)
    want.append(records.data() + i * 512, 512);
  EXPECT_EQ(rawFile(w->wfd_fname()), want);
  EXPECT_EQ(w->wfd.nsamp, 1500);
  EXPECT_EQ(nsamp, 1500);
  EXPECT_DOUBLE_EQ(w->wfd.time, t0);
  // The end time is that of the last sample, so 1500 samples span 1499 intervals, or 74.95 s.
  EXPECT_DOUBLE_EQ(w->wfd.endtime, t0 + 1499 / 20.0);
  // Year and day of year: 4 March 2012 is day 31 + 29 + 4 = 64.
  EXPECT_EQ(w->wfd.jdate, 2012064);
}

namespace {

// The job's end as every thread runs it, opened up for the test.
class JobEnd : public GDT_seed
{
public:
  using GDT_seed::GDT_seed;
  using GDT_thread::cleanup;
  using GDT_thread::error;
  using GDT_thread::finishJob;
};

} // namespace

// Bytes that only the job's end writes out (records without samples end no
// segment, so nothing wrote them out before): a disk that does not take
// them ends the job with the write error, for a writer's own data file and
// for the shared Mini-SEED file alike.
TEST(MiniSeedJobEnd, AFailedLastWriteOutEndsTheJobWithItsError)
{
  // On Linux this device accepts being opened but fails each write with "No space left on device".
  if (!QFile::exists(QStringLiteral("/dev/full")))
    GTEST_SKIP() << "no /dev/full";
  initkrsets();
  krsets.lang = 0;
  const QString want =
      QStringLiteral("Error while writting file /dev/full (wrong number of bytes written): No space left on device");
  for (const bool shared : {false, true}) {
    JobEnd job(GDT_params(), nullptr);
    QString line;
    int kind = 0;
    QObject::connect(&job, &GDT_thread::Thread_signal1, [&](const QString& s, int, int k) {
      line = s;
      kind = k;
    });
    const char record[512] = {};
    if (shared) {
      job.msfile = new QFile(QStringLiteral("/dev/full"));
      ASSERT_TRUE(job.msfile->open(QIODevice::ReadWrite));
      // The write succeeds because 512 bytes stay in QFile's buffer; the device is not reached
      // until the file is flushed or closed.
      ASSERT_EQ(job.msfile->write(record, sizeof record), qint64(sizeof record));
    } else {
      QWfdiscWriter* w = new QWfdiscWriter;
      job.writers.append(w);
      // Destination 1 writes the samples straight to the data file without packing, so the
      // directory and dfile together name /dev/full.
      w->SetDestination(1);
      w->SetWorkingDir(QStringLiteral("/dev"));
      w->wfd.dfile = QStringLiteral("full");
      w->wfd.samprate = 20.0;
      w->wfd.nsamp = 0;
      const qint32 v[] = {1, 2, 3};
      ISI_GENERIC_TS ts;
      std::memset(&ts, 0, sizeof ts);
      ts.hdr.nsamp = 3;
      ts.hdr.nbytes = 12;
      ts.data = reinterpret_cast<UINT8*>(const_cast<qint32*>(v));
      QString err;
      // Three samples of 4 bytes are reported as written although they are still buffered, so the
      // error is left for the job's end.
      ASSERT_EQ(w->WriteData(4, util_order(), 1, &ts, nullptr, true, err), 12) << err.toStdString();
    }
    // Here the buffered bytes finally go to the device, and the failure must end up in the job's
    // error text.
    job.cleanup();
    EXPECT_EQ(job.error, want) << shared;
    // Although 0 is passed, the signal must carry the stored write error and kind 2.
    job.finishJob(0);
    EXPECT_EQ(kind, 2) << shared;
    EXPECT_EQ(line, want) << shared;
  }
}
