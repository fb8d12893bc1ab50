// The output writer's CSS 3.0 side: conversions to every sample code in both
// byte orders, read back by plain byte decoding; wfdisc lines; the list
// helpers; failing writes and names that would leave the output folder.
#include "output/cssio.h"
#include "settings/krsets.h"
#include "output/wfdiscwriter.h"

#include "support/formatsettings.h"
#include "util/util.h"
#include "xfer/xfer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// NaN differs from every value, itself included, so expected samples holding it are checked with
// std::isnan and not with EXPECT_EQ.
const double nan_ = std::numeric_limits<double>::quiet_NaN();

// Shared ground of the writer tests: default settings, a temporary output folder, a CSS writer
// ready to take packets, and a way to read back what it left on disk.
class WriterTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // krsets is a global that the tests change freely, so it is set up again before each one.
    // Language 0 gives the English messages that the tests compare literally.
    initkrsets();
    krsets.lang = 0;
    ASSERT_TRUE(dir.isValid());
    folder = dir.path() + QLatin1Char('/');
  }

  // A CSS writer as the retrieval threads set one up.
  std::unique_ptr<QWfdiscWriter> cssWriter(const QString& dfile)
  {
    // krsets.wfdfmt and krsets.outputbyteorder must be set before this helper is called: the
    // record already carries its datatype code when the writer is returned.
    std::unique_ptr<QWfdiscWriter> w(new QWfdiscWriter);
    w->SetDestination(1);
    w->SetWorkingFile(QStringLiteral("job.wfdisc"));
    w->SetGlobalFile(nullptr);
    w->SetWorkingDir(dir.path());
    w->SetNSCL("IU", "ANMO", "BHZ", "", 20.0);
    w->wfd.sta = "ANMO";
    w->wfd.chan = "BHZ";
    w->wfd.dir = QStringLiteral(".");
    w->wfd.dfile = dfile;
    w->wfd.foff = 0;
    w->wfd.samprate = 20.0;
    // A time of zero marks a segment that has no start yet. The first ISI packet then dates it,
    // and later ones leave the start alone.
    w->wfd.time = 0.0;
    w->wfd.nsamp = 0;
    w->wfd.endtime = 0.0;
    return w;
  }

  QByteArray readFile(const QString& name)
  {
    // A file that cannot be opened and an empty one both come back as an empty array, so a check
    // for size 0 accepts either.
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly))
      return QByteArray();
    return f.readAll();
  }

  // The folder and all that is in it go when the fixture is destroyed, after the writers local to
  // a test body have closed their files.
  QTemporaryDir dir;
  QString folder;
};

// Makes the system locale record another locale for the scope.
class SysLocale
{
public:
  // The copy is taken before set() overwrites the shared locale, so the destructor can put the old
  // one back even when an ASSERT leaves the test early.
  explicit SysLocale(const QLocale& loc) : saved(*sysfmt.locale) { set(loc); }
  ~SysLocale() { set(saved); }

private:
  static void set(const QLocale& loc)
  {
    *sysfmt.locale = loc;
    // Assigning a QLocale replaces its number options too, so they are set again after each
    // assignment. getlocalefmt() then has to run last, to refresh fields such as DecimalSeparator
    // from the new locale.
    sysfmt.locale->setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    sysfmt.getlocalefmt(sysfmt.locale);
  }
  QLocale saved;
};

// One ISI packet over caller-owned bytes.
struct IsiPacket {
  // ts.data points into bytes, so the two must live together. A copy of this struct would still
  // point at the buffer of the one it was copied from.
  ISI_GENERIC_TS ts;
  std::vector<char> bytes;

  IsiPacket(const void* data, int n, int dsz, double tofs)
  {
    std::memset(&ts, 0, sizeof ts);
    // The samples are copied, so a test can compare the packet with its source array afterwards.
    // With n = 0 the range is empty and a null data pointer is fine.
    bytes.assign(static_cast<const char*>(data), static_cast<const char*>(data) + n * dsz);
    ts.hdr.nsamp = UINT32(n);
    // The byte count agrees with the sample count here. A test that wants a contradictory header
    // changes nsamp after construction.
    ts.hdr.nbytes = UINT32(n * dsz);
    ts.hdr.tofs.value = tofs;
    ts.data = reinterpret_cast<UINT8*>(bytes.data());
  }
};

// Plain decoding of one sample of a CSS data file.
double decode(const QByteArray& file, int index, const char* code)
{
  // The digit of the code gives the sample size: 2 and 8 stand for themselves, anything else is
  // read as 4. Text output ("a0") must not be passed here. The letters s and t mean the most
  // significant byte comes first.
  const int size = code[1] == '2' ? 2 : code[1] == '8' ? 8 : 4;
  const bool big = code[0] == 's' || code[0] == 't';
  unsigned char b[8];
  // For sample 1 of an "i4" file, k = 0 takes byte 1 * 4 + 3 = 7, the last one of that sample; for
  // "s4" it takes byte 4. The index is not checked, so the caller must know the file is long
  // enough.
  for (int k = 0; k < size; ++k)
    b[k] = uchar(file[index * size + (big ? k : size - 1 - k)]);  // b[0] most significant
  quint64 u = 0;
  for (int k = 0; k < size; ++k)
    u = (u << 8) | b[k];
  // Narrowing to the unsigned type of the right width first lets the sign bit count: the two bytes
  // ff fd give 0xfffd and so -3, not 65533.
  if (code[0] == 'i' || code[0] == 's')
    return size == 2 ? double(qint16(quint16(u))) : double(qint32(quint32(u)));
  if (size == 4) {
    // The bits are copied into the float, not converted: a cast of the integer would give its
    // numeric value instead of the number the bits encode.
    const quint32 u32 = quint32(u);
    float f;
    std::memcpy(&f, &u32, 4);
    return f;
  }
  double d;
  std::memcpy(&d, &u, 8);
  return d;
}

} // namespace

// Runs four input types through five output formats and two byte orders, 40 files in all, and
// compares each with a table of expected values worked out by hand.
TEST_F(WriterTest, ConvertsEveryInputToEveryCodeInBothByteOrders)
{
  // 70000 does not fit 16 bits, and the smallest int32 shows whether the sign survives each
  // conversion.
  const qint32 i32[] = {70000, -70000, 5, std::numeric_limits<qint32>::min()};
  const float f32[] = {2.9f, -2.9f, float(nan_), 1e12f, 70000.0f};
  const qint16 i16[] = {-3, 32767, -32768};
  const double f64[] = {2.9, -2.9, nan_, 1e12, -1e12, 70000.5};
  // Both limits of a 32-bit integer are exact in a double, so they can be compared with EXPECT_EQ.
  const double imax = 2147483647.0, imin = -2147483648.0;
  struct Input {
    const char* name;
    const void* data;
    int n, dsz, isint;
    // Integers narrowed to 16 bits keep their low bits: 70000 - 65536 = 4464, and the smallest
    // int32 becomes 0. Floating input is cut toward zero (2.9 gives 2), held at the limits of the
    // target (1e12 gives 2147483647 or 32767), and NaN becomes 0.
    std::vector<double> asI4, asI2, asF4, asF8;
    // Floats are printed as the value they really hold, hence 999999995904 for 1e12f.
    const char* ascii;
  } inputs[] = {
      {"int32", i32, 4, 4, 1,
       {70000, -70000, 5, imin},
       {4464, -4464, 5, 0},
       {70000, -70000, 5, imin},
       {70000, -70000, 5, imin},
       "70000\n-70000\n5\n-2147483648\n"},
      {"float32", f32, 5, 4, 0,
       {2, -2, 0, imax, 70000},
       {2, -2, 0, 32767, 32767},
       {2.9f, -2.9f, nan_, 1e12f, 70000},
       {double(2.9f), double(-2.9f), nan_, double(1e12f), 70000},
       "2.9000001\n-2.9000001\nnan\n999999995904\n70000\n"},
      {"int16", i16, 3, 2, 1,
       {-3, 32767, -32768},
       {-3, 32767, -32768},
       {-3, 32767, -32768},
       {-3, 32767, -32768},
       "-3\n32767\n-32768\n"},
      {"float64", f64, 6, 8, 0,
       {2, -2, 0, imax, imin, 70000},
       {2, -2, 0, 32767, -32768, 32767},
       {2.9f, -2.9f, nan_, 1e12f, -1e12f, 70000.5},
       {2.9, -2.9, nan_, 1e12, -1e12, 70000.5},
       "2.9\n-2.9\nnan\n1000000000000\n-1000000000000\n70000.5\n"},
  };
  // The row is krsets.outputbyteorder and the column krsets.wfdfmt. Text has no byte order, so
  // "a0" stands in both rows.
  const char* codes[2][5] = {{"i4", "i2", "f8", "f4", "a0"}, {"s4", "s2", "t8", "t4", "a0"}};

  int file = 0;
  for (const Input& in : inputs)
    for (int big = 0; big < 2; ++big)
      for (int fmt = 0; fmt < 5; ++fmt) {
        const char* code = codes[big][fmt];
        SCOPED_TRACE(std::string(in.name) + " to " + code);
        krsets.outputbyteorder = big;
        krsets.wfdfmt = fmt;
        // Each combination gets a file name of its own, because a writer does not truncate a data
        // file that already exists and old bytes would be left at its end.
        auto w = cssWriter(QStringLiteral("d%1.w").arg(file++));
        EXPECT_EQ(w->wfd.datatype, QByteArray(code));
        IsiPacket p(in.data, in.n, in.dsz, 1330837567.0);
        // The text is filled beforehand to show that a successful write clears an old message.
        QString err = QStringLiteral("stale");
        const qint64 written = w->WriteData(in.dsz, util_order(), in.isint, &p.ts, nullptr, true, err);
        EXPECT_TRUE(err.isEmpty()) << err.toStdString();
        // Samples may still wait in the data file's buffer, so the file is closed before it is
        // read back.
        w->CloseFileHandle();
        const QByteArray bytes = readFile(w->wfd_fname());
        EXPECT_EQ(written, bytes.size());
        if (fmt == 4) {
          EXPECT_EQ(bytes, QByteArray(in.ascii));
          continue;
        }
        // The lists are not in the order of the format numbers: format 2 is the 8-byte float and 3
        // the 4-byte one.
        const std::vector<double>& want = fmt == 0 ? in.asI4 : fmt == 1 ? in.asI2 : fmt == 2 ? in.asF8 : in.asF4;
        const int size = fmt == 1 ? 2 : fmt == 2 ? 8 : 4;
        // This has to stop the test on a mismatch, since decode() below indexes the bytes by
        // sample number without a check.
        ASSERT_EQ(bytes.size(), in.n * size);
        for (int i = 0; i < in.n; ++i) {
          const double got = decode(bytes, i, code);
          if (std::isnan(want[size_t(i)]))
            EXPECT_TRUE(std::isnan(got)) << "sample " << i;
          else
            EXPECT_EQ(got, want[size_t(i)]) << "sample " << i;
        }
      }
}

TEST_F(WriterTest, AsciiUsesAPointUnderACommaLocale)
{
  SysLocale german(QLocale(QLocale::German, QLocale::Germany));
  // Without a comma in force here the test would pass for the wrong reason.
  ASSERT_EQ(sysfmt.DecimalSeparator, QChar(','));
  krsets.wfdfmt = 4;
  auto w = cssWriter(QStringLiteral("a.w"));
  const double v[] = {1.25, -0.5};
  IsiPacket p(v, 2, 8, 1.0e9);
  QString err;
  // Ten bytes: "1.25" and "-0.5" are four characters each, plus a newline after each.
  EXPECT_EQ(w->WriteData(8, util_order(), 0, &p.ts, nullptr, true, err), 10);
  w->CloseFileHandle();
  EXPECT_EQ(readFile(w->wfd_fname()), QByteArray("1.25\n-0.5\n"));
}

TEST_F(WriterTest, SameTypeAndOrderWritesThePacketAsItIs)
{
  // Host-order int32 to "i4" on this little-endian host; the same samples
  // to "s4" are reversed by four bytes, and the packet stays untouched.
  ASSERT_EQ(util_order(), 0x10325476u);
  // Four different bytes in the first sample make any wrong swap visible.
  const qint32 v[] = {0x01020304, -2};
  for (int big = 0; big < 2; ++big) {
    krsets.outputbyteorder = big;
    auto w = cssWriter(QStringLiteral("same%1.w").arg(big));
    IsiPacket p(v, 2, 4, 1.0e9);
    QString err;
    ASSERT_EQ(w->WriteData(4, util_order(), 1, &p.ts, nullptr, true, err), 8);
    w->CloseFileHandle();
    // The length is given explicitly so that the array covers exactly the two samples.
    const QByteArray want = big ? QByteArray("\x01\x02\x03\x04\xff\xff\xff\xfe", 8)
                                : QByteArray("\x04\x03\x02\x01\xfe\xff\xff\xff", 8);
    EXPECT_EQ(readFile(w->wfd_fname()), want) << big;
    EXPECT_EQ(std::memcmp(p.bytes.data(), v, 8), 0);
  }
}

TEST_F(WriterTest, ExistingDataFileIsOverwrittenFromItsStartNotTruncated)
{
  QFile old(folder + QStringLiteral("d.w"));
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.write("ABCDEFGHIJKL");
  old.close();
  auto w = cssWriter(QStringLiteral("d.w"));
  // All four bytes are the character '0', so the expected text does not depend on the byte order.
  // Only the first 4 of the 12 old bytes change.
  const qint32 v[] = {0x30303030};
  IsiPacket p(v, 1, 4, 1.0e9);
  QString err;
  ASSERT_EQ(w->WriteData(4, util_order(), 1, &p.ts, nullptr, true, err), 4);
  w->CloseFileHandle();
  EXPECT_EQ(readFile(folder + QStringLiteral("d.w")), QByteArray("0000EFGHIJKL"));
}

TEST_F(WriterTest, SegmentBookkeepingFromIsiPackets)
{
  auto w = cssWriter(QStringLiteral("b.w"));
  QString err;
  // An empty packet writes nothing but dates the segment.
  IsiPacket empty(nullptr, 0, 4, 1330837567.25);
  EXPECT_EQ(w->WriteData(4, util_order(), 1, &empty.ts, nullptr, true, err), 0);
  EXPECT_EQ(w->wfd.time, 1330837567.25);
  // The date is the year times 1000 plus the day of the year: 4 March 2012 is day 31 + 29 + 4 =
  // 64.
  EXPECT_EQ(w->wfd.jdate, 2012064);
  EXPECT_EQ(w->wfd.nsamp, 0);
  // The end time is the start plus (nsamp - 1) / samprate, so with no samples it lies one
  // interval, 1 / 20 s, before the start.
  EXPECT_DOUBLE_EQ(w->wfd.endtime, 1330837567.25 - 0.05);
  const qint32 v[40] = {};
  IsiPacket p(v, 40, 4, 1330837599.0);  // a later tofs does not move the start
  EXPECT_EQ(w->WriteData(4, util_order(), 1, &p.ts, nullptr, false, err), 160);
  EXPECT_EQ(w->wfd.time, 1330837567.25);
  EXPECT_EQ(w->wfd.nsamp, 40);
  // Forty samples span 39 intervals, 1.95 s at 20 samples a second.
  EXPECT_DOUBLE_EQ(w->wfd.endtime, 1330837567.25 + 39 / 20.0);
}

// Unlike an ISI packet, an xfer packet leaves wfd.time and wfd.nsamp as they are; whoever feeds
// the writer has to keep them.
TEST_F(WriterTest, XferPacketsLeaveTheSegmentToTheirThread)
{
  auto w = cssWriter(QStringLiteral("x.w"));
  std::unique_ptr<xfer_packet> pkt(new xfer_packet());
  pkt->beg = 1330837567.0;
  pkt->nsamp = 3;
  pkt->samples[0] = 1;
  pkt->samples[1] = -1;
  // 65536 is 0x00010000, written low byte first as 00 00 01 00, which tells byte order and word
  // order apart.
  pkt->samples[2] = 65536;
  pkt->data = pkt->samples;
  QString err;
  EXPECT_EQ(w->WriteData(4, util_order(), 1, pkt.get(), nullptr, true, err), 12);
  EXPECT_EQ(w->wfd.time, 0.0);
  EXPECT_EQ(w->wfd.nsamp, 0);
  // One sample more than the packet's limit is refused as a whole, and the file below still holds
  // only the first 12 bytes.
  pkt->nsamp = XFER_MAXSAMP + 1;
  EXPECT_EQ(w->WriteData(4, util_order(), 1, pkt.get(), nullptr, false, err), -1);
  w->CloseFileHandle();
  EXPECT_EQ(readFile(w->wfd_fname()), QByteArray("\x01\0\0\0\xff\xff\xff\xff\0\0\x01\0", 12));
}

TEST_F(WriterTest, BadPacketsAreRefusedWithoutWriting)
{
  auto w = cssWriter(QStringLiteral("bad.w"));
  const qint32 v[] = {1, 2, 3};
  QString err;

  IsiPacket odd(v, 1, 4, 1.0e9);
  // The sample size passed to the call is what gets refused; the packet itself holds an ordinary
  // 4-byte sample.
  EXPECT_EQ(w->WriteData(3, util_order(), 1, &odd.ts, nullptr, true, err), -1);
  EXPECT_EQ(err, QStringLiteral("Packet's datatype (dsz=3 not supported"));
  krsets.lang = 1;
  EXPECT_EQ(w->WriteData(3, util_order(), 1, &odd.ts, nullptr, true, err), -1);
  EXPECT_EQ(err, QStringLiteral("Тип данных пакета (dsz=3) не поддерживается"));
  krsets.lang = 0;

  // A header claiming more samples than its bytes hold.
  IsiPacket liar(v, 3, 4, 1.0e9);
  // The header now claims 4000000 bytes of samples while nbytes still says 12. The message must
  // name the claimed count.
  liar.ts.hdr.nsamp = 1000000;
  EXPECT_EQ(w->WriteData(4, util_order(), 1, &liar.ts, nullptr, true, err), -1);
  EXPECT_TRUE(err.contains(QStringLiteral("1000000"))) << err.toStdString();

  // A refused packet neither counts nor dates the segment, so the next good one would still set
  // its start.
  EXPECT_EQ(w->wfd.nsamp, 0);
  EXPECT_EQ(w->wfd.time, 0.0);
  w->CloseFileHandle();
  EXPECT_EQ(readFile(w->wfd_fname()).size(), 0);
}

TEST_F(WriterTest, WfdiscLinesOfTwoSegments)
{
  // These settings print the station in upper case and the channel in lower case, whatever case
  // the record has: "anmo" becomes ANMO and "BHZ" becomes bhz.
  krsets.cssstuc = 1;
  krsets.csschuc = 0;
  krsets.lddatefmt = 0;
  // A name of 40 characters must appear in the line uncut, with the offset column still following
  // it.
  const QString dfile = QStringLiteral("IU_ANMO.BHZ.__.20120304050607.w.01234567");  // 40
  ASSERT_EQ(dfile.size(), 40);
  auto w = cssWriter(dfile);
  w->wfd.sta = "anmo";
  QString err;
  const qint32 v[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  IsiPacket first(v, 10, 4, 1330837567.123);
  ASSERT_EQ(w->WriteData(4, util_order(), 1, &first.ts, nullptr, true, err), 40);
  ASSERT_TRUE(w->WriteWfdisc(err)) << err.toStdString();
  EXPECT_TRUE(err.isEmpty());
  // The samples the line refers to are on disk with it, the file still open.
  EXPECT_EQ(readFile(w->wfd_fname()), QByteArray(reinterpret_cast<const char*>(v), 40));
  EXPECT_EQ(w->wfd.sta, QByteArray("anmo"));  // the record keeps the thread's case
  // What a thread does at a gap.
  w->wfd.time = 0.0;
  // The test clears the time, count and end but leaves foff alone. The second line must
  // nevertheless say 40, the 10 samples of 4 bytes already in the file.
  w->wfd.nsamp = 0;
  w->wfd.endtime = 0.0;
  IsiPacket second(v, 5, 4, 1330837600.5);
  ASSERT_EQ(w->WriteData(4, util_order(), 1, &second.ts, nullptr, true, err), 20);
  ASSERT_TRUE(w->WriteWfdisc(err));
  // A segment without samples gives no line.
  w->wfd.nsamp = 0;
  ASSERT_TRUE(w->WriteWfdisc(err));

  const QList<QByteArray> lines = readFile(folder + QStringLiteral("job.wfdisc")).split('\n');
  // Two lines, and the empty piece that split() gives after the last newline.
  ASSERT_EQ(lines.size(), 3);
  EXPECT_TRUE(lines[2].isEmpty());
  const QByteArray want1 =
      "ANMO   bhz         1330837567.123       -1       -1  2012064    1330837567.573       10"
      "          20                0               -1 -      - i4 - "
      ".                                                                "
      "IU_ANMO.BHZ.__.20120304050607.w.01234567          0       -1 ";
  const QByteArray want2 =
      "ANMO   bhz           1330837600.5       -1       -1  2012064      1330837600.7        5"
      "          20                0               -1 -      - i4 - "
      ".                                                                "
      "IU_ANMO.BHZ.__.20120304050607.w.01234567         40       -1 ";
  // The load date at the end of each line depends on the clock, so the fixed part is compared
  // exactly and the rest only by its form.
  EXPECT_EQ(lines[0].left(want1.size()), want1);
  EXPECT_EQ(lines[1].left(want2.size()), want2);
  const QRegularExpression lddate(QStringLiteral("^\\d{4}:\\d{3}-\\d{2}:\\d{2}:\\d{2}$"));
  EXPECT_TRUE(lddate.match(QString::fromLatin1(lines[0].mid(want1.size()))).hasMatch()) << lines[0].constData();
  EXPECT_EQ(w->wfd.lddate, lines[1].mid(want2.size()));

  // The year-month-day form is padded to the field's 17 characters.
  krsets.lddatefmt = 1;
  // The count was set to 0 above, and a segment without samples would give no line to look at.
  w->wfd.nsamp = 5;
  ASSERT_TRUE(w->WriteWfdisc(err));
  const QByteArray third = readFile(folder + QStringLiteral("job.wfdisc")).split('\n')[2];
  // Ten characters of date and seven spaces make up the 17.
  EXPECT_TRUE(QRegularExpression(QStringLiteral(" \\d{4}-\\d{2}-\\d{2}       $")).match(QString::fromLatin1(third)).hasMatch())
      << third.constData();
}

TEST_F(WriterTest, CssCodesAndTheirInverse)
{
  const struct {
    const char* code;
    int size;
    unsigned order;
    int isint;
  } cases[] = {
      {"i4", 4, 0x10325476, 1}, {"s4", 4, 0x76543210, 1}, {"i2", 2, 0x10325476, 1},
      {"s2", 2, 0x76543210, 1}, {"f8", 8, 0x10325476, 0}, {"t8", 8, 0x76543210, 0},
      {"f4", 4, 0x10325476, 0}, {"t4", 4, 0x76543210, 0}, {"a0", 12, 0x10325476, 0},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(cssio_datatype_kr(c.size, c.order, c.isint), c.code);
    // The start values are ones that no case expects, so an output the function forgot to set
    // would show.
    int size = 0, isint = -1;
    unsigned order = 1;
    ASSERT_TRUE(cssio_datatype_kr(c.code, size, order, isint)) << c.code;
    EXPECT_EQ(size, c.size);
    EXPECT_EQ(order, c.order);
    EXPECT_EQ(isint, c.isint);
  }
  // Size 12 means text whatever the order and the integer flag are, while a 2-byte float has no
  // code and gives "-".
  EXPECT_STREQ(cssio_datatype_kr(12, 0x76543210, 1), "a0");
  EXPECT_STREQ(cssio_datatype_kr(2, 0x10325476, 0), "-");
  EXPECT_STREQ(cssio_datatype_kr(4, 0x12345678, 1), "i4");  // any other word is little-endian
  int size = 7, isint = 7;
  unsigned order = 7;
  EXPECT_FALSE(cssio_datatype_kr("I4", size, order, isint));
  EXPECT_FALSE(cssio_datatype_kr("i4 ", size, order, isint));
  // A code is matched exactly, case and length included, and a refused one leaves all three
  // outputs alone: 7 + 7 + 7 = 21.
  EXPECT_EQ(size + isint + int(order), 21);

  const struct {
    int wfdfmt, big;
    // A format number outside 0 to 4 falls back to the 4-byte float: 9 with the high byte first
    // gives "t4".
    const char* code;
  } fromSettings[] = {{0, 0, "i4"}, {1, 1, "s2"}, {2, 1, "t8"}, {3, 0, "f4"}, {4, 1, "a0"}, {9, 1, "t4"}};
  for (const auto& c : fromSettings) {
    krsets.wfdfmt = c.wfdfmt;
    krsets.outputbyteorder = c.big;
    // The function fills in two characters and adds no terminator, so the third x must survive and
    // the buffer must not be used as a C string.
    char buf[3] = {'x', 'x', 'x'};
    cssio_datatype_kr(buf);
    EXPECT_EQ(QByteArray(buf, 3), QByteArray(c.code) + 'x') << c.wfdfmt;
  }
}

TEST_F(WriterTest, FindWfdiscMatchesCodesAndLocations)
{
  QList<QWfdiscWriter*> list;
  auto add = [&](const char* n, const char* s, const char* c, const char* l) {
    list.append(new QWfdiscWriter);
    list.back()->SetNSCL(n, s, c, l, 20.0);
  };
  add("IU", "ANMO", "BHZ", "00");  // 0
  add("IU", "ANMO", "BHZ", "  ");  // 1
  add("II", "ab", "bhn", "");      // 2
  add("IU", "ANMO", "BHZ", "00");  // 3, the same channel again
  // When a channel is listed twice the later entry wins, so 3 is found and not 0. Case is ignored,
  // and an empty location equals two blanks. An empty network is no wildcard, and "ANM" does not
  // match "ANMO".
  const struct {
    const char *n, *s, *c, *l;
    int want;
  } cases[] = {
      {"IU", "ANMO", "BHZ", "00", 3}, {"iu", "anmo", "bhz", "00", 3}, {"IU", "ANMO", "BHZ", "", 1},
      {"IU", "ANMO", "BHZ", "  ", 1}, {"II", "AB", "BHN", "  ", 2},   {"II", "AB", "BHN", "", 2},
      {"II", "AB", "BHN", "00", -1},  {"", "AB", "BHN", "", -1},      {"IU", "ANMO", "BHZ", "10", -1},
      {"IU", "ANM", "BHZ", "00", -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(findWfdisc(list, c.n, c.s, c.c, c.l), c.want) << c.n << "." << c.s << "." << c.c << "." << c.l;
  ClearWfdList(list);
  EXPECT_TRUE(list.isEmpty());
  EXPECT_EQ(findWfdisc(list, "IU", "ANMO", "BHZ", "00"), -1);
}

TEST_F(WriterTest, FailingWritesReportTheirError)
{
  // Every write to /dev/full fails with "no space left".
  if (!QFile::exists(QStringLiteral("/dev/full")))
    GTEST_SKIP() << "no /dev/full";
  // Only the beginning is compared, as the system's reason may follow. The spelling is that of the
  // writer's own message and has to match it.
  const QString full = QStringLiteral("Error while writting file /dev/full (wrong number of bytes written)");
  const qint32 v[] = {1, 2, 3};
  IsiPacket p(v, 3, 4, 1.0e9);
  QString err;
  // A few samples wait in the data file's buffer; the call that must put
  // them on disk fails: the segment's end, and the job's end.
  for (const bool atEnd : {false, true}) {
    auto w = cssWriter(QStringLiteral("full"));
    w->SetWorkingDir(QStringLiteral("/dev"));
    ASSERT_EQ(w->WriteData(4, util_order(), 1, &p.ts, nullptr, true, err), 12) << err.toStdString();
    if (atEnd)
      EXPECT_EQ(w->WriteLastData(err), -1);
    else
      EXPECT_FALSE(w->WriteWfdisc(err));
    EXPECT_TRUE(err.startsWith(full)) << atEnd << " " << err.toStdString();
  }
  // Samples that fill the buffer fail in their own call, before anything
  // is counted as written; the ASCII form too.
  std::vector<qint32> many(100000, 5);
  IsiPacket big(many.data(), int(many.size()), 4, 1.0e9);
  for (const int fmt : {0, 4}) {
    krsets.wfdfmt = fmt;
    auto w = cssWriter(QStringLiteral("full"));
    w->SetWorkingDir(QStringLiteral("/dev"));
    EXPECT_EQ(w->WriteData(4, util_order(), 1, &big.ts, nullptr, true, err), -1) << fmt;
    EXPECT_TRUE(err.startsWith(full)) << fmt << " " << err.toStdString();
    EXPECT_EQ(w->wfd.nsamp, 0) << fmt;
  }

  // A wfdisc line that cannot be written is an error, not a success.
  krsets.wfdfmt = 0;
  auto line = cssWriter(QStringLiteral("ok.w"));
  // The data file is opened by this call, in the temporary folder. Only then is the folder
  // switched, so that the wfdisc path alone becomes /dev/full.
  ASSERT_EQ(line->WriteData(4, util_order(), 1, &p.ts, nullptr, true, err), 12);
  line->SetWorkingDir(QStringLiteral("/dev"));
  line->SetWorkingFile(QStringLiteral("full"));
  EXPECT_FALSE(line->WriteWfdisc(err));
  EXPECT_TRUE(err.startsWith(QStringLiteral("Error while writting file /dev/full"))) << err.toStdString();
  // A line that failed does not move the offset on to a next segment.
  EXPECT_EQ(line->wfd.foff, 0);
  // A wfdisc file that cannot be opened.
  line->SetWorkingDir(folder + QStringLiteral("missing/"));
  line->SetWorkingFile(QStringLiteral("job.wfdisc"));
  EXPECT_FALSE(line->WriteWfdisc(err));
  EXPECT_EQ(err, QStringLiteral("Couldn't open file ") + folder + QStringLiteral("missing/job.wfdisc in \"append\" mode"));
}

// Runs body in a forked child whose files may grow to limit bytes only (a
// write beyond is cut short and fails with EFBIG, SIGXFSZ ignored, as on a
// full disk, also for root); the text body gives back, through a pipe,
// which the limit does not touch.
template <typename F>
QByteArray inLimitedChild(rlim_t limit, F body)
{
  int fds[2];
  if (::pipe(fds) != 0)
    return "no pipe";
  // Whatever stdio still holds would be copied into the child by fork() and could be printed
  // twice.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    // By default this signal ends the process, and the failing write would never return to the
    // code under test.
    std::signal(SIGXFSZ, SIG_IGN);
    const struct rlimit rl = {limit, limit};
    ::setrlimit(RLIMIT_FSIZE, &rl);
    // The body works on the child's copy of memory, so nothing it changes reaches the parent
    // except the text it returns.
    const QByteArray text = body();
    // The child leaves by _exit(), which skips exit handlers and the destructors of static
    // objects; those belong to the parent's test run.
    const bool sent = ::write(fds[1], text.constData(), size_t(text.size())) == text.size();
    ::_exit(sent ? 0 : 1);
  }
  ::close(fds[1]);
  QByteArray text;
  char buf[512];
  // The loop ends only when every write end of the pipe is closed, which is why the parent closes
  // its own first. Reading before waitpid() keeps a child with a long text from blocking on a full
  // pipe.
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
    text.append(buf, int(n));
  ::close(fds[0]);
  int status = 0;
  // After a failed fork the read above ends at once, and the negative pid is caught here before
  // waitpid() could take it for something else.
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "the child failed";
  return text;
}

// Writes cut short by a file-size limit: every call that must put bytes on
// disk says so with the system's reason (Qt itself gives none for a short
// write), and a wfdisc line cut short is taken back, so every line of the
// file stays whole.
TEST_F(WriterTest, ShortWritesSayWhyAndLeaveWholeLines)
{
  const qint32 v[] = {1, 2, 3};
  IsiPacket p(v, 3, 4, 1.0e9);
  const QString wfdisc = folder + QStringLiteral("job.wfdisc");
  QFile old(wfdisc);
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  // The old line takes 100 bytes with its newline. Under the limit of 150 only 50 bytes of a new,
  // much longer line can be written, while the 12 bytes of samples fit.
  old.write(QByteArray(99, 'x') + '\n');
  old.close();
  struct Case {
    const char* name;
    rlim_t limit;
    int step;  // 0 the segment's end, 1 the job's end, 2 closing the file, 3 the wfdisc line
  } cases[] = {
      {"segment end", 8, 0}, {"job end", 8, 1}, {"close", 8, 2}, {"wfdisc line", 150, 3}};
  for (const Case& c : cases) {
    // Each case starts without a data file, since a writer would otherwise write over what the
    // case before left.
    QFile::remove(folder + QStringLiteral("d.w"));
    const QString err = QString::fromUtf8(inLimitedChild(c.limit, [&] {
      auto w = cssWriter(QStringLiteral("d.w"));
      QString text;
      // All 12 bytes are accepted even under a limit of 8, because they only go into the buffer;
      // the failure belongs to the step that follows.
      if (w->WriteData(4, util_order(), 1, &p.ts, nullptr, true, text) != 12)
        return QByteArray("the samples were not taken");
      bool ok;
      if (c.step == 0 || c.step == 3)
        ok = w->WriteWfdisc(text);
      else if (c.step == 1)
        ok = w->WriteLastData(text) >= 0;
      else
        ok = w->CloseFileHandle(text);
      return ok ? QByteArray("no failure") : text.toUtf8();
    }));
    const QString file = c.step == 3 ? wfdisc : folder + QStringLiteral("d.w");
    EXPECT_EQ(err, QStringLiteral("Error while writting file ") + file +
                       QStringLiteral(" (wrong number of bytes written): File too large"))
        << c.name;
  }
  // The part of the new line that did get written is gone again, and the old line is intact.
  EXPECT_EQ(readFile(wfdisc), QByteArray(99, 'x') + '\n');
}

TEST_F(WriterTest, CodesFromOutsideStayInTheOutputFolder)
{
  // The output folder is nested in the temporary one, so a file that escaped through "../" would
  // land where the test can look for it.
  QDir(dir.path()).mkdir(QStringLiteral("out"));
  const QString out = folder + QStringLiteral("out/");
  // A station code "../" as a thread builds it into the name.
  auto w = cssWriter(QStringLiteral("../ABC.BHZ.__.20100304050607.w"));
  w->SetWorkingDir(out);
  const qint32 v[] = {7};
  IsiPacket p(v, 1, 4, 1.0e9);
  QString err;
  ASSERT_EQ(w->WriteData(4, util_order(), 1, &p.ts, nullptr, true, err), 4) << err.toStdString();
  w->wfd.dfile = QStringLiteral("x\\y\001z");
  // The backslash and the control character each become an underscore.
  EXPECT_EQ(w->wfd_fname(), out + QStringLiteral("x_y_z"));
  // The name is put back before the line is written, so that the line refers to the data file that
  // was really opened.
  w->wfd.dfile = QStringLiteral("../ABC.BHZ.__.20100304050607.w");
  ASSERT_TRUE(w->WriteWfdisc(err));
  w->CloseFileHandle();
  // The cleaned name begins with a dot, and QDir leaves such files out unless Hidden is asked for.
  EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden), QStringList({QStringLiteral(".._ABC.BHZ.__.20100304050607.w"),
                                                           QStringLiteral("job.wfdisc")}));
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
  EXPECT_TRUE(readFile(out + QStringLiteral("job.wfdisc")).contains(" .._ABC.BHZ.__.20100304050607.w "));

  // ".." as a whole name is refused, and nothing is removed by its name.
  auto dots = cssWriter(QStringLiteral(".."));
  dots->SetWorkingDir(out);
  // There is no separator in ".." to replace, so the writer gives an empty name instead, and
  // writing and deleting both fail on it.
  EXPECT_EQ(dots->wfd_fname(), QString());
  EXPECT_EQ(dots->WriteData(4, util_order(), 1, &p.ts, nullptr, true, err), -1);
  EXPECT_FALSE(err.isEmpty());
  EXPECT_FALSE(dots->DelWfdisc());
  EXPECT_TRUE(QDir(out).exists());
}

TEST_F(WriterTest, FileNamesByDestination)
{
  QWfdiscWriter w;
  w.SetWorkingDir(QStringLiteral("out"));
  w.SetWorkingFile(QStringLiteral("job"));
  w.wfd.dfile = QStringLiteral("ABC.BHZ.__.20100304050607");
  // With no destination set the data file is named as for CSS output: the folder, a slash and
  // dfile as it stands.
  EXPECT_EQ(w.wfd_fname(), QStringLiteral("out/ABC.BHZ.__.20100304050607"));
  w.SetDestination(2);
  EXPECT_EQ(w.wfd_fname(), QStringLiteral("out/job_ABC.BHZ.__.20100304050607.mseed"));
  w.SetOneFile(true);
  // With one file for the whole job the channel's name drops out and only the job's name is left.
  EXPECT_EQ(w.wfd_fname(), QStringLiteral("out/job.mseed"));
  w.SetWorkingDir(QStringLiteral("C:\\out\\"));
  // A folder that already ends in a backslash gets no slash added, and its own backslashes are
  // kept, unlike those in dfile.
  EXPECT_EQ(w.wfd_fname(), QStringLiteral("C:\\out\\job.mseed"));

  // DelWfdFile removes the wfdisc file of CSS output only.
  QFile job(folder + QStringLiteral("job"));
  ASSERT_TRUE(job.open(QIODevice::WriteOnly));
  job.close();
  w.SetWorkingDir(dir.path());
  // For another destination the call reports success although it removes nothing.
  EXPECT_TRUE(w.DelWfdFile());
  EXPECT_TRUE(job.exists());
  w.SetDestination(1);
  EXPECT_TRUE(w.DelWfdFile());
  EXPECT_FALSE(job.exists());
  // The file is already gone, and a removal that finds nothing reports failure.
  EXPECT_FALSE(w.DelWfdFile());
}
