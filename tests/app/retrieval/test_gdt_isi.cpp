// The ISI retrieval thread end to end against the scripted ISI server: the
// request, the spool file, every converted datum type, gaps, the final
// line, stop, failures, and what happens to earlier outputs.
#include "test_gdt_fixture.h"
#include "test_gdt_seed_fixture.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTemporaryDir>

#include <cmath>
#include <csignal>

#include <sys/resource.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace gdttest;
using peers::IacpServer;
using peers::IacpStep;
using peers::IsiName;

namespace {

const IsiName kBHZ{"ABC", "BHZ", "00"};
const IsiName kLHZ{"ABC", "LHZ", "  "};
const IsiName kSHZ{"ABC", "SHZ", "  "};
const IsiName kVHZ{"ABC", "VHZ", "  "};

// One wfdisc line as the CSS 3.0 record lays it out, up to the load date;
// times and rates are given as the text expected in their columns.
std::string cssLine(const char* sta, const char* chan, const char* time, int jdate, const char* endtime, int nsamp,
                    const char* samprate, const char* dfile, long foff)
{
  char buf[512];
  snprintf(buf, sizeof buf, "%-6s %-8s %17s %8d %8d %8d %17s %8d %11s %16s %16s %-6s %c %-2s %c %-64s %-32s %10ld %8d ",
           sta, chan, time, -1, -1, jdate, endtime, nsamp, samprate, "0", "-1", "-", '-', "i4", '-', ".", dfile, foff,
           -1);
  return buf;
}

// The line without its load date, which must be year:day-hour:minute:second.
std::string withoutLddate(const QString& line)
{
  static const QRegularExpression lddate(QStringLiteral("^\\d{4}:\\d{3}-\\d\\d:\\d\\d:\\d\\d$"));
  if (line.size() < 17 || !lddate.match(line.right(17)).hasMatch())
    return "bad load date in: " + line.toStdString();
  return line.left(line.size() - 17).toStdString();
}

class GdtIsi : public ::testing::Test
{
protected:
  void SetUp() override
  {
    setupKrsets();
    ASSERT_TRUE(dir.isValid());
  }
  QString path(const char* name) const { return dir.path() + '/' + name; }

  QTemporaryDir dir;
  CNRTSINFO info;
};

}  // namespace

TEST_F(GdtIsi, EveryDatumTypeWithAGapGivesItsLinesAndSamples)
{
  fillInventory(info, {{"ABC", "BHZ", "00", 100.0},
                       {"ABC", "SHZ", "", 1.0},
                       {"ABC", "LHZ", "  ", 1.0},
                       {"ABC", "VHZ", "  ", -1.0}});  // rate unknown: taken from its packet
  IacpServer server({script({peers::isiAck(), int32Frame(kBHZ, kT0, ramp(100, 1000)),
                             tsFrame(typedPacket(kLHZ, 1, 1, kT0, kT0 + 2, ISI_TYPE_REAL32, 4, 3,
                                                 be32f({2.9f, -2.9f, 70000.5f}))),
                             int32Frame(kBHZ, kT0 + 1.0, ramp(100, 2000)),
                             tsFrame(typedPacket(kSHZ, 1, 1, kT0, kT0 + 3, ISI_TYPE_INT16, 2, 4,
                                                 be16s({-32768, 32767, 0, 5}))),
                             tsFrame(typedPacket(kVHZ, 10, 1, kT0 + 0.5, kT0 + 0.7, ISI_TYPE_REAL64, 8, 3,
                                                 be64d({1.5, -7.25, 1e6}))),
                             int32Frame(kBHZ, kT0 + 3.0, ramp(50, -5)),  // 1.01 s after the last sample
                             complete()})});
  // Outputs of an earlier job of the same names, longer than this one's.
  QFile old(path("job.wfdisc"));
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.write("an old line\n");
  old.close();
  QFile oldData(path("ABC.BHZ.00.20120105134507.w"));
  ASSERT_TRUE(oldData.open(QIODevice::WriteOnly));
  oldData.write(QByteArray(10000, 'x'));
  oldData.close();

  IsiJob job(isiParams(&info, server.port(), dir.path(), kT0, kT0 + 10));
  job.run();
  server.join();
  ASSERT_TRUE(server.failures().empty()) << server.failures()[0];

  Line end = job.last();
  EXPECT_EQ(end.type, 1) << end.text.toStdString();
  EXPECT_EQ(end.percent, 100);
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^Done \\(1 gaps in data, downloaded in \\d+ sec\\.\\)$"))
                  .match(end.text)
                  .hasMatch())
      << end.text.toStdString();

  peers::IsiRequest req = peers::isiParseRequest(server.received(0));
  EXPECT_EQ(req.format, 1u);
  EXPECT_EQ(req.compress, 2u);
  ASSERT_EQ(req.windows.size(), 4u);
  EXPECT_EQ(req.windows[0].name, kBHZ);
  EXPECT_EQ(req.windows[0].beg, kT0);
  EXPECT_EQ(req.windows[0].end, kT0 + 10);

  QStringList wf = lines(readAll(path("job.wfdisc")));
  ASSERT_EQ(wf.size(), 5) << readAll(path("job.wfdisc")).toStdString();
  const char* bhz = "ABC.BHZ.00.20120105134507.w";
  EXPECT_EQ(withoutLddate(wf[0]), cssLine("ABC", "BHZ00", "1325771107", 2012005, "1325771108.99", 200, "100", bhz, 0));
  EXPECT_EQ(withoutLddate(wf[1]),
            cssLine("ABC", "BHZ00", "1325771110", 2012005, "1325771110.49", 50, "100", bhz, 800));
  EXPECT_EQ(withoutLddate(wf[2]), cssLine("ABC", "LHZ  ", "1325771107", 2012005, "1325771109", 3, "1",
                                          "ABC.LHZ.__.20120105134507.w", 0));
  EXPECT_EQ(withoutLddate(wf[3]), cssLine("ABC", "SHZ", "1325771107", 2012005, "1325771110", 4, "1",
                                          "ABC.SHZ.__.20120105134507.w", 0));
  EXPECT_EQ(withoutLddate(wf[4]), cssLine("ABC", "VHZ  ", "1325771107.5", 2012005, "1325771107.7", 3, "10",
                                          "ABC.VHZ.__.20120105134507.w", 0));

  std::vector<int32_t> want = ramp(100, 1000);
  for (int32_t x : ramp(100, 2000))
    want.push_back(x);
  for (int32_t x : ramp(50, -5))
    want.push_back(x);
  QByteArray bhzData = readAll(path(bhz));
  EXPECT_EQ(bhzData.size(), 250 * 4);  // the old file's bytes are gone
  EXPECT_EQ(i4(bhzData), want);
  EXPECT_EQ(i4(readAll(path("ABC.LHZ.__.20120105134507.w"))), (std::vector<int32_t>{2, -2, 70000}));
  EXPECT_EQ(i4(readAll(path("ABC.SHZ.__.20120105134507.w"))), (std::vector<int32_t>{-32768, 32767, 0, 5}));
  EXPECT_EQ(i4(readAll(path("ABC.VHZ.__.20120105134507.w"))), (std::vector<int32_t>{1, -7, 1000000}));
  EXPECT_TRUE(spoolFiles(dir.path()).isEmpty());

  // What the results table shows: each channel's first sample and gaps.
  ASSERT_EQ(job.writers.size(), 4);
  EXPECT_EQ(job.writers[0]->wfd.time, kT0);
  EXPECT_EQ(job.writers[0]->getgaps(), 1);
  EXPECT_EQ(job.writers[3]->wfd.samprate, 10.0);
}

// The spool is written in whole pieces with the rest of a packet held for
// the next one, and the data files in whole buffers: packets that cross
// both must come back whole and in order.
// Float samples that an integer data file cannot hold as they are (a
// fraction, out of range, NaN, infinite) are named once per stream; whole
// numbers within range, and a float data file, say nothing.
TEST_F(GdtIsi, FloatSamplesAnIntegerFileCannotHoldAreNamedOncePerStream)
{
  fillInventory(info, {{"ABC", "LHZ", "  ", 1.0}, {"ABC", "VHZ", "  ", 1.0}, {"ABC", "SHZ", "", 1.0}});
  const std::vector<IacpStep> steps{
      peers::isiAck(),
      tsFrame(typedPacket(kLHZ, 1, 1, kT0, kT0 + 1, ISI_TYPE_REAL32, 4, 2, be32f({1.0f, -2.0f}))),
      tsFrame(typedPacket(kLHZ, 1, 1, kT0 + 2, kT0 + 2, ISI_TYPE_REAL32, 4, 1, be32f({2.5f}))),
      tsFrame(typedPacket(kLHZ, 1, 1, kT0 + 3, kT0 + 3, ISI_TYPE_REAL32, 4, 1, be32f({std::nanf("")}))),
      tsFrame(typedPacket(kVHZ, 1, 1, kT0, kT0, ISI_TYPE_REAL64, 8, 1, be64d({3.0}))),
      tsFrame(typedPacket(kVHZ, 1, 1, kT0 + 1, kT0 + 1, ISI_TYPE_REAL64, 8, 1, be64d({1e12}))),
      tsFrame(typedPacket(kSHZ, 1, 1, kT0, kT0 + 1, ISI_TYPE_REAL32, 4, 2, be32f({-2147483648.0f, 32767.0f}))),
      tsFrame(typedPacket(kSHZ, 1, 1, kT0 + 2, kT0 + 2, ISI_TYPE_REAL64, 8, 1, be64d({HUGE_VAL}))),
      complete()};
  const QString inexact = QStringLiteral(
      "Float samples the integer output type cannot hold changed (fractions cut toward zero, values out of range "
      "clamped, NaN and infinities stored as 0): ");
  const struct {
    int wfdfmt;  // 0 int32, 1 int16, 2 float
    int lhz, vhz, shz;
  } cases[] = {{0, 1, 1, 1}, {1, 1, 1, 1}, {2, 0, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wfdfmt);
    krsets.wfdfmt = c.wfdfmt;
    IacpServer server({script(steps)});
    IsiJob job(isiParams(&info, server.port(), dir.path(), kT0, kT0 + 10));
    job.run();
    server.join();
    krsets.wfdfmt = 0;
    EXPECT_EQ(job.last().type, 1) << job.last().text.toStdString();
    EXPECT_EQ(job.count(inexact + QStringLiteral("ABC.LHZ"), 3), c.lhz);
    EXPECT_EQ(job.count(inexact + QStringLiteral("ABC.VHZ"), 3), c.vhz);
    EXPECT_EQ(job.count(inexact + QStringLiteral("ABC.SHZ"), 3), c.shz);
  }
}

TEST_F(GdtIsi, PacketsAcrossSpoolPiecesAndFileBuffersAreStoredWhole)
{
  fillInventory(info, {{"ABC", "BHZ", "00", 100.0}, {"ABC", "LHZ", "  ", 100.0}});
  std::vector<IacpStep> steps{peers::isiAck()};
  std::vector<int32_t> bhz, lhz;
  double t = kT0;
  for (int i = 0; i < 320; ++i) {
    // Packets of 997 samples, sizes that end inside pages, and a longer
    // one; two streams interleaved.
    const int n = i == 150 ? 8000 : 997;
    std::vector<int32_t> a = ramp(n, int32_t(bhz.size()) * 3, 3), b = ramp(n, -int32_t(lhz.size()), -1);
    steps.push_back(int32Frame(kBHZ, t, a));
    steps.push_back(int32Frame(kLHZ, t, b));
    bhz.insert(bhz.end(), a.begin(), a.end());
    lhz.insert(lhz.end(), b.begin(), b.end());
    t += n / 100.0;
  }
  steps.push_back(complete());
  IacpServer server({script(steps)});

  IsiJob job(isiParams(&info, server.port(), dir.path(), kT0, t));
  job.run();
  server.join();
  ASSERT_TRUE(server.failures().empty()) << server.failures()[0];
  Line end = job.last();
  ASSERT_EQ(end.type, 1) << end.text.toStdString();
  EXPECT_TRUE(end.text.startsWith(QStringLiteral("Done (no gaps in data"))) << end.text.toStdString();

  QStringList wf = lines(readAll(path("job.wfdisc")));
  ASSERT_EQ(wf.size(), 2) << readAll(path("job.wfdisc")).toStdString();
  EXPECT_EQ(i4(readAll(path("ABC.BHZ.00.20120105134507.w"))), bhz);
  EXPECT_EQ(i4(readAll(path("ABC.LHZ.__.20120105134507.w"))), lhz);
  EXPECT_TRUE(spoolFiles(dir.path()).isEmpty());
}

// The bytes this process wrote into files that were removed before they
// reached the disk (the kernel's own count), or -1 where it keeps none.
long long cancelledWriteBytes()
{
  QFile io(QStringLiteral("/proc/self/io"));
  if (!io.open(QIODevice::ReadOnly))
    return -1;
  for (const QByteArray& line : io.readAll().split('\n'))
    if (line.startsWith("cancelled_write_bytes:"))
      return line.mid(22).trimmed().toLongLong();
  return -1;
}

// The spool lives for one job: it must not go to the disk at all. On ext4
// a file truncated to nothing is written out when it is closed, which a
// job did to every new spool; a spool removed while only in the page cache
// shows in the kernel's count of cancelled writes.
TEST_F(GdtIsi, TheSpoolIsRemovedBeforeItReachesTheDisk)
{
  struct statfs fs;
  if (statfs(dir.path().toLocal8Bit().constData(), &fs) != 0 || fs.f_type != 0xEF53 || cancelledWriteBytes() < 0)
    GTEST_SKIP() << "needs ext4 and the kernel's per-process I/O count";
  fillInventory(info, {{"ABC", "BHZ", "00", 100.0}});
  std::vector<IacpStep> steps{peers::isiAck()};
  for (int i = 0; i < 200; ++i)
    steps.push_back(int32Frame(kBHZ, kT0 + 10.0 * i, ramp(1000, 1000 * i)));
  steps.push_back(complete());
  IacpServer server({script(steps)});
  const long long spool = 200LL * (ISI_SPOOL_HDRLEN + 4000);

  const long long before = cancelledWriteBytes();
  IsiJob job(isiParams(&info, server.port(), dir.path(), kT0, kT0 + 2000));
  job.run();
  server.join();
  ASSERT_EQ(job.last().type, 1) << job.last().text.toStdString();
  EXPECT_TRUE(spoolFiles(dir.path()).isEmpty());
  // The data file stays, so what was cancelled is the spool; whole pages of
  // it, the last partial one aside.
  EXPECT_GE(cancelledWriteBytes() - before, spool / 4096 * 4096) << "the spool went to the disk";
}

TEST_F(GdtIsi, FailuresEndWithTheirLineAndRemoveTheSpoolFile)
{
  fillInventory(info, {{"ABC", "BHZ", "00", 100.0}});
  krsets.txt_timeout = QStringLiteral("Connection timeout, no response from server");  // as the window sets it

  struct Case {
    const char* name;
    std::vector<IacpStep> steps;
    const char* last;  // the error line
    int lines;         // wfdisc lines left
  } cases[] = {
      {"empty answer", {peers::isiAck(), complete()}, "No data available", 0},
      {"only a channel nobody asked for",
       {peers::isiAck(), int32Frame({"XYZ", "BHZ", "00"}, kT0, ramp(10, 1)), complete()},
       "No data available",
       0},
      // The test server's handshake sets a time-out of 0.3 s.
      {"request unanswered",
       {IacpStep::await(0), IacpStep::untilClosed(5000)},
       "Connection timeout, no response from server: 127.0.0.1:{port}",
       1},
      // The refusal names the server and the alert's reason.
      {"refused request",
       {peers::isiAck(IACP_ALERT_REQUEST_DENIED)},
       "Initiate Data Request error: 127.0.0.1:{port}: client request refused",
       1},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(path("job.wfdisc"));
    QFile old(path("job.wfdisc"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("an old line\n");
    old.close();

    IacpServer server({script(c.steps)});
    IsiJob job(isiParams(&info, server.port(), dir.path(), kT0, kT0 + 10));
    job.run();
    server.join();
    Line end = job.last();
    std::string last = c.last;
    const size_t at = last.find("{port}");
    if (at != std::string::npos)
      last.replace(at, 6, std::to_string(server.port()));
    EXPECT_EQ(end.text.toStdString(), last);
    EXPECT_EQ(end.type, 2);
    EXPECT_EQ(end.percent, 0);
    int errors = 0;
    for (const Line& l : job.lines())
      errors += l.type == 2;
    EXPECT_EQ(errors, 1);
    QStringList wf = lines(readAll(path("job.wfdisc")));
    EXPECT_EQ(wf.size(), c.lines);
    if (c.lines == 1 && last.rfind("Data transfer", 0) != 0) {
      EXPECT_EQ(wf.value(0), QStringLiteral("an old line"));  // a failed job keeps the old result
    } else if (c.lines == 1) {
      EXPECT_TRUE(wf.value(0).startsWith(QStringLiteral("ABC    BHZ00"))) << wf.value(0).toStdString();
    }
    EXPECT_TRUE(spoolFiles(dir.path()).isEmpty());
  }
}

TEST_F(GdtIsi, PacketsOfStreamsNotAskedForAreSkippedWithALinePerStream)
{
  fillInventory(info, {{"ABC", "BHZ", "00", 100.0}});
  const IsiName xyz{"XYZ", "BHZ", "00"};
  const IsiName abcNone{"ABC", "BHZ", std::string(2, '\0')};  // another location: none
  IacpServer server({script({peers::isiAck(), int32Frame(xyz, kT0, ramp(100, 7)), int32Frame(kBHZ, kT0, ramp(100, 1)),
                             int32Frame(abcNone, kT0, ramp(100, 9)), int32Frame(xyz, kT0 + 1, ramp(100, 8)),
                             int32Frame(kBHZ, kT0 + 1, ramp(100, 101)), complete()})});
  IsiJob job(isiParams(&info, server.port(), dir.path(), kT0, kT0 + 10));
  job.run();
  server.join();
  EXPECT_TRUE(job.last().text.startsWith(QStringLiteral("Done (no gaps"))) << job.last().text.toStdString();
  // Notices (kind 3), which an unattended run also prints to standard
  // error; every other line is a status line.
  EXPECT_EQ(job.count(QStringLiteral("Packet of a stream that was not requested skipped: XYZ.BHZ.00"), 3), 1);
  EXPECT_EQ(job.count(QStringLiteral("Packet of a stream that was not requested skipped: ABC.BHZ"), 3), 1);
  for (const Line& l : job.lines())
    EXPECT_TRUE(l.type == 1 || l.text.startsWith(QStringLiteral("Packet of a stream"))) << l.text.toStdString();
  QStringList wf = lines(readAll(path("job.wfdisc")));
  ASSERT_EQ(wf.size(), 1);
  EXPECT_EQ(i4(readAll(path("ABC.BHZ.00.20120105134507.w"))), ramp(200, 1));
  EXPECT_TRUE(spoolFiles(dir.path()).isEmpty());
}

// Times from the server that are no times (NaN), that do not hold together
// (a last-sample time far from where the samples put it, a first-sample
// time far before it) or that lie beyond the window are damage: each such
// packet is named and skipped, never turned into a sample count, and the
// job goes on with the next packets, the hole counted as a gap.
TEST_F(GdtIsi, PacketsWithDamagedTimesAreNamedAndSkipped)
{
  fillInventory(info, {{"ABC", "BHZ", "00", 100.0}});
  Bytes samples;
  for (int32_t x : ramp(100, 9))
    peers::putBE32(samples, static_cast<uint32_t>(x));
  auto damaged = [&](double tofs, double tols) {
    return tsFrame(typedPacket(kBHZ, 100, 1, tofs, tols, ISI_TYPE_INT32, 4, 100, samples));
  };
  const double nan = std::nan("");
  IacpServer server({script({peers::isiAck(), int32Frame(kBHZ, kT0, ramp(100, 1)), damaged(nan, nan),
                             damaged(kT0 + 1, 1e300), damaged(-1e300, kT0 + 1.99),
                             int32Frame(kBHZ, kT0 + 1e6, ramp(100, 5)), int32Frame(kBHZ, kT0 + 2, ramp(100, 201)),
                             complete()})});
  IsiJob job(isiParams(&info, server.port(), dir.path(), kT0, kT0 + 10));
  job.run();
  server.join();
  ASSERT_TRUE(server.failures().empty()) << server.failures()[0];
  EXPECT_TRUE(job.last().text.startsWith(QStringLiteral("Done (1 gaps"))) << job.last().text.toStdString();
  // No time to name for NaN and -1e300.
  EXPECT_EQ(job.count(QStringLiteral("Packet with damaged times skipped: ABC.BHZ.00"), 3), 2);
  EXPECT_EQ(job.count(QStringLiteral("Packet with damaged times skipped: ABC.BHZ.00, 2012:005-13:45:08.000"), 3), 1);
  EXPECT_EQ(job.count(QStringLiteral("Packet with damaged times skipped: ABC.BHZ.00, 2012:017-03:31:47.000"), 3), 1);
  int notices = 0;
  for (const Line& l : job.lines())
    notices += l.type == 3;
  EXPECT_EQ(notices, 4);
  std::vector<int32_t> want = ramp(100, 1);
  for (int32_t x : ramp(100, 201))
    want.push_back(x);
  EXPECT_EQ(i4(readAll(path("ABC.BHZ.00.20120105134507.w"))), want);
  EXPECT_EQ(lines(readAll(path("job.wfdisc"))).size(), 2);
}

// A packet with damaged times first or last in its stream leaves a hole no
// later packet shows: the final line counts it all the same.
TEST_F(GdtIsi, PacketWithDamagedTimesAtAStreamsEndIsCounted)
{
  fillInventory(info, {{"ABC", "BHZ", "00", 100.0}});
  Bytes samples;
  for (int32_t x : ramp(100, 9))
    peers::putBE32(samples, static_cast<uint32_t>(x));
  const peers::IacpStep damaged =
      tsFrame(typedPacket(kBHZ, 100, 1, std::nan(""), std::nan(""), ISI_TYPE_INT32, 4, 100, samples));
  struct Case {
    const char* name;
    bool first;
  } cases[] = {{"first", true}, {"last", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir out;
    const peers::IacpStep good = int32Frame(kBHZ, c.first ? kT0 + 1 : kT0, ramp(100, 1));
    IacpServer server({script({peers::isiAck(), c.first ? damaged : good, c.first ? good : damaged, complete()})});
    IsiJob job(isiParams(&info, server.port(), out.path(), kT0, kT0 + 2));
    job.run();
    server.join();
    EXPECT_TRUE(job.last().text.startsWith(QStringLiteral("Done (1 gaps"))) << job.last().text.toStdString();
    EXPECT_EQ(job.writers[0]->getgaps(), 1);
  }
}

TEST_F(GdtIsi, Steim2FixesOfEveryChannelAreCountedInTheFinalLine)
{
  // Differences beyond 2^29 - 1 do not fit STEIM2: with fixst2 each one is
  // clamped and counted, the count of all channels shown in the last line.
  krsets.msenc = 0;
  fillInventory(info, {{"ABC", "BHZ", "00", 100.0}, {"ABC", "BHN", "00", 100.0}});
  const IsiName bhn{"ABC", "BHN", "00"};
  IacpServer server({script({peers::isiAck(), int32Frame(kBHZ, kT0, {0, 1000000000, -1000000000, 5}),
                             int32Frame(bhn, kT0, {7, -600000000, -599999999}), complete()})});
  GDT_params p = isiParams(&info, server.port(), dir.path(), kT0, kT0 + 10);
  p.write_to = 2;
  p.file = QStringLiteral("job");
  p.fixst2 = true;
  IsiJob job(p);
  job.run();
  server.join();
  EXPECT_EQ(job.last().type, 1);
  EXPECT_TRUE(QRegularExpression(QStringLiteral(
                                     "^Done \\(no gaps in data, downloaded in \\d+ sec\\., fixed 3 values for STEIM2\\)$"))
                  .match(job.last().text)
                  .hasMatch())
      << job.last().text.toStdString();
  EXPECT_EQ(sljob::decoded(readAll(path("job_ABC.BHZ.00.20120105134507.mseed")).toStdString()),
            (std::vector<int32_t>{0, 536870911, 0, 5}));
  EXPECT_EQ(sljob::decoded(readAll(path("job_ABC.BHN.00.20120105134507.mseed")).toStdString()),
            (std::vector<int32_t>{7, -536870904, -599999999}));
}

TEST_F(GdtIsi, StopKeepsWhatArrivedAndSaysSo)
{
  fillInventory(info, {{"ABC", "BHZ", "00", 100.0}});
  IacpServer server({script({peers::isiAck(), int32Frame(kBHZ, kT0, ramp(100, 1)),
                             int32Frame(kBHZ, kT0 + 1, ramp(100, 101)), int32Frame(kBHZ, kT0 + 2, ramp(100, 201)),
                             complete()})});
  std::atomic<int> stop{0};
  GDT_params p = isiParams(&info, server.port(), dir.path(), kT0, kT0 + 10);
  p.stop = &stop;
  IsiJob job(p);
  // Pressed as the first packet is reported: the packet read next is dropped.
  QObject::connect(&job, &GDT_thread::Thread_signal2, &job, [&stop] { stop.store(1); }, Qt::DirectConnection);
  job.run();
  server.join();
  EXPECT_EQ(job.last().text, QStringLiteral("Stopped by the user; the data received before the stop was saved"));
  EXPECT_EQ(job.last().type, 1);
  EXPECT_LT(job.last().percent, 100);
  QStringList wf = lines(readAll(path("job.wfdisc")));
  ASSERT_EQ(wf.size(), 1);
  EXPECT_EQ(i4(readAll(path("ABC.BHZ.00.20120105134507.w"))), ramp(100, 1));
  EXPECT_TRUE(spoolFiles(dir.path()).isEmpty());
}

TEST_F(GdtIsi, ProgressIsThrottledAndEndsWithTheLastPacket)
{
  fillInventory(info, {{"ABC", "BHZ", "00", 100.0}});
  std::vector<IacpStep> steps{peers::isiAck()};
  for (int k = 0; k < 300; ++k)
    steps.push_back(int32Frame(kBHZ, kT0 + 0.1 * k, ramp(10, 10 * k)));
  steps.push_back(complete());
  IacpServer server({script(steps)});
  IsiJob job(isiParams(&info, server.port(), dir.path(), kT0, kT0 + 100));
  job.run();
  server.join();

  EXPECT_LT(job.progress, 60);
  std::vector<Line> all = job.lines();
  // Connecting, progress..., converting, done: the last progress line is
  // the last packet's, sent before the converting line.
  ASSERT_GE(all.size(), 4u);
  EXPECT_EQ(all[0].text, QStringLiteral("Connecting to a server..."));
  const Line& lastProgress = all[all.size() - 3];
  EXPECT_EQ(lastProgress.text, QStringLiteral("ABC : BHZ 2012:005-13:45:36.990"));
  EXPECT_EQ(lastProgress.percent, 29);
  EXPECT_EQ(all[all.size() - 2].text, QStringLiteral("Converting packets to output format..."));
  EXPECT_TRUE(all.back().text.startsWith(QStringLiteral("Done (no gaps")));
  EXPECT_EQ(i4(readAll(path("ABC.BHZ.00.20120105134507.w"))).size(), 3000u);
}

TEST_F(GdtIsi, UnwritableFolderEndsBeforeAnyServerContact)
{
  fillInventory(info, {{"ABC", "BHZ", "00", 100.0}});
  IacpServer server({script({peers::isiAck(), complete()})}, 300);
  IsiJob job(isiParams(&info, server.port(), dir.path() + "/missing", kT0, kT0 + 10));
  job.run();
  server.join();
  EXPECT_EQ(server.accepted(), 0);
  Line end = job.last();
  EXPECT_EQ(end.type, 2);
  EXPECT_TRUE(end.text.startsWith(QStringLiteral("Temporary file creation error: ") + dir.path() + "/missing/"))
      << end.text.toStdString();
  // The file's name, then the system's reason.
  EXPECT_TRUE(end.text.endsWith(QStringLiteral(".tmp (No such file or directory)"))) << end.text.toStdString();
  EXPECT_EQ(job.writers.size(), 0);
}

TEST_F(GdtIsi, SpoolThatCannotBeWrittenOutIsAWriteError)
{
  // A file size limit stands in for a full disk. It holds for a child
  // process alone, where SIGXFSZ is ignored so that the write just fails.
  fillInventory(info, {{"ABC", "BHZ", "00", 100.0}});
  std::vector<IacpStep> steps{peers::isiAck()};
  for (int i = 0; i < 4; ++i)
    steps.push_back(int32Frame(kBHZ, kT0 + i, ramp(100, 1 + 100 * i)));
  steps.push_back(complete());
  IacpServer server({script(steps)});
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(fds[0]);
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{1024, 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
    IsiJob job(isiParams(&info, server.port(), dir.path(), kT0, kT0 + 10));
    job.run();
    const QByteArray text = job.last().text.toUtf8();
    ssize_t ignored = write(fds[1], text.constData(), static_cast<size_t>(text.size()));
    (void)ignored;
    _exit(spoolFiles(dir.path()).isEmpty() ? 0 : 3);
  }
  close(fds[1]);
  QByteArray text;
  char buf[512];
  ssize_t n = 0;
  while ((n = read(fds[0], buf, sizeof buf)) > 0)
    text.append(buf, static_cast<int>(n));
  close(fds[0]);
  int status = -1;
  waitpid(pid, &status, 0);
  server.join();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "spool file left behind";
  EXPECT_TRUE(text.startsWith("Temporary file write error: " + dir.path().toUtf8() + "/")) << text.toStdString();
  EXPECT_TRUE(text.endsWith(".tmp (File too large)")) << text.toStdString();
}
