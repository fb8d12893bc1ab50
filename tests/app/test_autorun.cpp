// The automatic run as a process: a copy of the program in a folder of its
// own, a complete job on its command line, the ISI test server on
// 127.0.0.1, no user at all. The job's outcome is the exit code.
#include "autorun_fixture.h"

using autorun::AutoRun;
using autorun::kStart;
using autorun::kT0;

TEST_F(AutoRun, JobWritesItsFilesAndExitsZero)
{
  peers::IsiPacket p;
  p.name = {"ABC", "BHZ", "  "};
  p.tofs = kT0;
  for (int i = 0; i < 100; ++i)
    p.samples.push_back(-50 + i);
  peers::IacpScript script;
  // The order is the course of a complete request: acknowledgement, one data packet, then the
  // alert that the request is finished.
  script.steps = {peers::isiAck(), peers::IacpStep::frame(peers::kIsiGenericTs, peers::isiPacketBytes(p)),
                  peers::IacpStep::frame(peers::kIacpAlert, peers::be32(IACP_ALERT_REQUEST_COMPLETE))};
  script.lingerMs = 1000;
  peers::IacpServer srv({script}, 30000);

  // The empty field between the colons is the location, and the last two are start and duration:
  // 10s must reach the server as the end time kT0 + 10, checked below.
  const QString job = QString("-s=127.0.0.1:%1:ISI:!ABC:BHZ::%2:10s").arg(srv.port()).arg(kStart);
  const autorun::Outcome r = run({job, "-d=w", "out/run1"});
  // The server is joined before its failures and received bytes are read, so it is no longer
  // working on them.
  srv.join();
  ASSERT_TRUE(r.ended) << r.output.toStdString();
  EXPECT_EQ(r.code, 0) << r.output.toStdString();
  EXPECT_TRUE(srv.failures().empty());

  const peers::IsiRequest req = peers::isiParseRequest(srv.received(0));
  ASSERT_EQ(req.windows.size(), 1u);
  EXPECT_EQ(req.windows[0].name.sta, "ABC");
  EXPECT_EQ(req.windows[0].name.chn, "BHZ");
  EXPECT_EQ(req.windows[0].beg, kT0);
  EXPECT_EQ(req.windows[0].end, kT0 + 10);

  QFile wfd(workdir.path() + "/out/run1.wfdisc");
  ASSERT_TRUE(wfd.open(QIODevice::ReadOnly));
  QList<QByteArray> lines = wfd.readAll().split('\n');
  // Splitting at line ends leaves an empty piece after the final one, which would spoil the count
  // of lines.
  while (!lines.isEmpty() && lines.last().isEmpty())
    lines.removeLast();
  ASSERT_EQ(lines.size(), 1);
  // The columns are padded with blanks, so runs are collapsed first. Indexes up to 17 are read: 16
  // names the data file and 17 is the byte offset of the samples in it.
  const QList<QByteArray> f = lines[0].simplified().split(' ');
  ASSERT_GE(f.size(), 18) << lines[0].toStdString();
  EXPECT_EQ(f[0].toUpper(), "ABC");
  EXPECT_EQ(f[1].toUpper(), "BHZ");
  EXPECT_EQ(f[2].toDouble(), kT0);
  EXPECT_EQ(f[7], "100");
  EXPECT_EQ(f[13], "i4");
  QFile data(workdir.path() + "/out/" + QString::fromUtf8(f[16]));
  ASSERT_TRUE(data.open(QIODevice::ReadOnly)) << data.fileName().toStdString();
  const QByteArray bytes = data.readAll().mid(f[17].toInt());
  // 100 samples of 4 bytes each, as the type i4 says.
  ASSERT_EQ(bytes.size(), 400);
  for (int i = 0; i < 100; ++i) {
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.constData() + 4 * i);
    // The bytes are joined with the lowest first, so CE FF FF FF is -50. The top byte is made
    // unsigned before the shift because 24 places would overflow a signed int.
    ASSERT_EQ(int32_t(b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24), -50 + i) << i;
  }
  expectInteractiveStateKept();
}

TEST_F(AutoRun, RefusedRequestExitsOneWithoutAnyClick)
{
  peers::IacpScript script;
  // The refusal arrives in the acknowledgement itself, so no data follows.
  script.steps = {peers::isiAck(IACP_ALERT_REQUEST_DENIED)};
  script.lingerMs = 1000;
  peers::IacpServer srv({script}, 30000);
  // The job also uses other spellings than the first test: i for the protocol, 1m for the duration
  // and -dest=wfdisc for the output.
  const QString job = QString("-s=127.0.0.1:%1:i:!ABC:BHZ::%2:1m").arg(srv.port()).arg(kStart);
  const autorun::Outcome r = run({job, "-dest=wfdisc", "out/run1"});
  srv.join();
  ASSERT_TRUE(r.ended) << r.output.toStdString();
  EXPECT_EQ(r.code, 1) << r.output.toStdString();
  expectInteractiveStateKept();
}
