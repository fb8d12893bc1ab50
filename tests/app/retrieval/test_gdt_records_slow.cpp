// The ArcLink thread takes its records the way the SeedLink thread does:
// a volume of float records, a record without samples and records with a
// wrong last-sample constant, through the scripted ArcLink server and its
// fixed 2-second wait before the first status request.
#include "retrieval/gdt_arc.h"
#include "test_gdt_records_fixture.h"
#include "output/wfdiscwriter.h"

#include "peers/arclink_server.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace sljob;
using namespace recfix;
using peers::ArclinkServer;
using peers::ArclinkStep;

// Builds one volume holding two interleaved channels, then runs the job on it twice, once for each
// output type. The constants and the empty record must leave the result without gaps, and the
// stored samples must match the originals bit for bit.
TEST(GdtRecordsSlow, ArclinkVolumeOfFloatEmptyAndWrongConstantRecords)
{
  setupKrsets();
  krsets.aluser = QStringLiteral("guest");
  krsets.alchperiod = 1;
  krsets.alchtimes = 10;
  krsets.wfdfmt = 2;  // f8: int32 and float64 samples both exact
  CNRTSINFO info;
  fillInventory(info, {{"GE", "APE", "BHZ", "00"}, {"GE", "APE", "BHN", "00"}});
  const Stream z{"GE", "APE", "00", "BHZ", 20.0}, n{"GE", "APE", "00", "BHN", 20.0};
  const std::vector<int32_t> zs = ramp(800, 5);
  const std::vector<double> ns = wave<double>(200, 1.0e6);
  auto zr = records(z, kT0 + 60, zs);
  const auto nr = floatRecords(n, kT0 + 60, ns);
  // Each channel needs a second record, so that data still follow the patched and empty records
  // placed first.
  ASSERT_GE(zr.size(), 2u);
  ASSERT_GE(nr.size(), 2u);
  // Patched before the volume is put together, so the expected bytes taken from zr[0] below carry
  // the wrong constant too.
  zr[0] = wrongXn(zr[0]);
  // Offset 30 of the header holds the sample count, and 20 Hz makes each sample 0.05 s: 100
  // samples would put next 5 s after the start. The empty record lies half a second later still, a
  // jump of 10 samples that must not count as a gap.
  const double next = kT0 + 60 + be16(zr[0], 30) * 0.05;
  std::vector<std::string> volume = {zr[0], emptyAt(zr[0], next + 0.5, "000777"), nr[0]};
  volume.insert(volume.end(), zr.begin() + 1, zr.end());
  volume.insert(volume.end(), nr.begin() + 1, nr.end());
  const std::string data = joined(volume);

  for (int writeTo : {1, 2}) {
    SCOPED_TRACE(writeTo == 1 ? "CSS" : "Mini-SEED");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::vector<ArclinkStep> script{ArclinkServer::hello(), ArclinkServer::user()};
    script += ArclinkServer::request("REQUEST WAVEFORM format=MSEED", 2);
    // The size announced here and the length sent before the download both come from data, so they
    // agree with the bytes served.
    script.push_back({"STATUS 42",
                      ArclinkServer::statusReply("ready=\"true\" encrypted=\"false\"",
                                                 "size=\"" + std::to_string(data.size()) + "\" encrypted=\"false\"",
                                                 "status=\"OK\""),
                      true});
    script.push_back({"DOWNLOAD 42", std::to_string(data.size()) + "\r\n" + data + "END\r\n"});
    script.push_back({"PURGE 42", "OK\r\n"});
    ArclinkServer server(script);
    const QString a = QString::fromStdString(server.address());
    Job<GDT_arc> job(params(&info, a.section(':', -1).toInt(), dir.path(), 3, writeTo));
    job.run();
    server.join();
    EXPECT_TRUE(doneWith(job.last().text, "no")) << job.last().text.toStdString();
    EXPECT_EQ(job.count(QStringLiteral("Records whose last sample differs from their reverse integration constant "
                                       "stored as received: GE_APE_00_BHZ"),
                        3),
              1);
    EXPECT_EQ(job.countStarting(QStringLiteral("Unreadable")), 0);
    const QString at = dir.path() + '/';
    if (writeTo == 1) {
      // One row per channel: the empty record has not split BHZ into two segments.
      const auto rows = wfdiscRows(at + "job.wfdisc");
      ASSERT_EQ(rows.size(), 2u);
      // A double holds every int32 exactly, so comparing bits is fair here.
      std::vector<double> zAsDouble(zs.begin(), zs.end());
      EXPECT_TRUE(sameBits(leValues<double>(readAll(at + "GE_APE.BHZ.00.20110704000000.w")), zAsDouble));
      EXPECT_TRUE(sameBits(leValues<double>(readAll(at + "GE_APE.BHN.00.20110704000000.w")), ns));
    } else {
      // Mini-SEED output keeps the empty record, volume[1], in its place between the first and
      // second BHZ records.
      std::string zbytes = zr[0] + volume[1];
      for (size_t i = 1; i < zr.size(); ++i)
        zbytes += zr[i];
      EXPECT_EQ(readAll(at + "job_GE_APE.BHZ.00.20110704000000.mseed").toStdString(), zbytes);
      const std::string nbytes = readAll(at + "job_GE_APE.BHN.00.20110704000000.mseed").toStdString();
      EXPECT_EQ(nbytes, joined(nr));
      EXPECT_TRUE(sameBits(mseedValues<double>(nbytes), ns));
    }
  }
  // krsets outlives this test, so the output format is put back.
  krsets.wfdfmt = 0;
}
