// The automatic run as a process: a copy of the program in a folder of its
// own, a complete job on its command line, the ISI test server on
// 127.0.0.1, no user at all. The job's outcome is the exit code.
#include "autorun_fixture.h"
#include "../retrieval/test_gdt_seed_fixture.h"

#include "peers/seedlink_server.h"

#include <QElapsedTimer>
#include <QThread>

#include <csignal>
#include <functional>

#include <sys/stat.h>

using autorun::AutoRun;
using autorun::waitUntil;
using autorun::refusedPort;
using autorun::kStart;
using autorun::kT0;
using autorun::onePacket;

// One run is checked from three sides: the exit code, the request as the server received it, and
// the files on disk. The settings file is looked at last, because the job must leave the
// interactive state alone.
TEST_F(AutoRun, JobWritesItsFilesAndExitsZero)
{
  std::vector<int32_t> samples;
  // The ramp runs from -50 to 49, so the data file must keep the sign of a sample as well as its
  // value.
  for (int i = 0; i < 100; ++i)
    samples.push_back(-50 + i);
  peers::IacpServer srv({onePacket(samples)}, 30000);

  // The fields are address, port, server type, station, channel, location, start and length. The
  // location is empty here, hence the two colons after BHZ.
  const QString job = QString("-s=127.0.0.1:%1:ISI:!ABC:BHZ::%2:10s").arg(srv.port()).arg(kStart);
  const autorun::Outcome r = run({job, "-d=w", "out/run1"});
  // The server is joined before its failures and the received request are read, so both are final
  // by then.
  srv.join();
  ASSERT_TRUE(r.ended) << r.output.toStdString();
  EXPECT_EQ(r.code, 0) << r.output.toStdString();
  EXPECT_TRUE(srv.failures().empty());

  // The length of 10s must reach the server as an end time: 1325771107 + 10 = 1325771117.
  const peers::IsiRequest req = peers::isiParseRequest(srv.received(0));
  ASSERT_EQ(req.windows.size(), 1u);
  EXPECT_EQ(req.windows[0].name.sta, "ABC");
  EXPECT_EQ(req.windows[0].name.chn, "BHZ");
  EXPECT_EQ(req.windows[0].beg, kT0);
  EXPECT_EQ(req.windows[0].end, kT0 + 10);

  QFile wfd(workdir.path() + "/out/run1.wfdisc");
  ASSERT_TRUE(wfd.open(QIODevice::ReadOnly));
  QList<QByteArray> lines = wfd.readAll().split('\n');
  // Splitting after the closing newline leaves an empty last element; without this loop one wfdisc
  // line would count as two.
  while (!lines.isEmpty() && lines.last().isEmpty())
    lines.removeLast();
  ASSERT_EQ(lines.size(), 1);
  // The columns are padded with blanks, so runs of them are folded before splitting. Fields are
  // then taken by index: 7 is the sample count, 13 the type, 16 the data file name and 17 the byte
  // offset in it, which is why at least 18 must be there.
  const QList<QByteArray> f = lines[0].simplified().split(' ');
  ASSERT_GE(f.size(), 18) << lines[0].toStdString();
  EXPECT_EQ(f[0].toUpper(), "ABC");
  EXPECT_EQ(f[1].toUpper(), "BHZ");
  EXPECT_EQ(f[2].toDouble(), kT0);
  EXPECT_EQ(f[7], "100");
  EXPECT_EQ(f[13], "i4");
  QFile data(workdir.path() + "/out/" + QString::fromUtf8(f[16]));
  ASSERT_TRUE(data.open(QIODevice::ReadOnly)) << data.fileName().toStdString();
  // From the offset on, exactly 100 samples of 4 bytes must remain, so leftover bytes behind the
  // data fail the test too.
  const QByteArray bytes = data.readAll().mid(f[17].toInt());
  ASSERT_EQ(bytes.size(), 400);
  // Type i4 is put together here with the lowest byte first, whatever the byte order of the
  // machine: -50 is 0xFFFFFFCE and lies in the file as CE FF FF FF. The top byte is made unsigned
  // before its shift, since a set high bit would not fit an int.
  for (int i = 0; i < 100; ++i) {
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.constData() + 4 * i);
    ASSERT_EQ(int32_t(b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24), -50 + i) << i;
  }
  expectInteractiveStateKept();
}

TEST_F(AutoRun, RefusedRequestExitsOneWithItsLineOnStandardError)
{
  // The server's single step is an acknowledgement that carries the denial, so the job gets its
  // refusal where the go-ahead would be and no data follows.
  peers::IacpScript script;
  script.steps = {peers::isiAck(IACP_ALERT_REQUEST_DENIED)};
  script.lingerMs = 1000;
  peers::IacpServer srv({script}, 30000);
  const QString job = QString("-s=127.0.0.1:%1:i:!ABC:BHZ::%2:1m").arg(srv.port()).arg(kStart);
  const autorun::Outcome r = run({job, "-dest=wfdisc", "out/run1"});
  srv.join();
  ASSERT_TRUE(r.ended) << r.output.toStdString();
  EXPECT_EQ(r.code, 1) << r.output.toStdString();
  // The port differs from run to run, so the expected line is built from it and then compared as a
  // whole line.
  EXPECT_TRUE(r.errHasLine("Initiate Data Request error: 127.0.0.1:" + QByteArray::number(srv.port()) + ": client request refused"))
      << r.err.toStdString();
  expectInteractiveStateKept();
}

namespace {

// Lines of standard error that are exactly line.
int errLines(const autorun::Outcome& r, const QByteArray& line)
{
  int n = 0;
  // Each comparison adds 1 or 0. Unlike errHasLine, which stops at the first match, this tells a
  // message given once from one that is repeated.
  for (const QByteArray& l : r.err.split('\n'))
    n += l == line;
  return n;
}

}  // namespace

TEST_F(AutoRun, SkippedDataIsNamedOnStandardErrorOnce)
{
  {
    SCOPED_TRACE("ISI");
    // Two packets of a stream nobody asked for before the one asked for.
    peers::IacpScript script = onePacket({1, 2, 3});
    peers::IsiPacket other;
    other.name = {"XYZ", "BHZ", "  "};
    other.tofs = kT0;
    other.samples = {4, 5, 6};
    const peers::IacpStep frame = peers::IacpStep::frame(peers::kIsiGenericTs, peers::isiPacketBytes(other));
    // Position 1 is just behind the acknowledgement, so the server sends the acknowledgement, XYZ
    // twice, ABC and then the end of the request.
    script.steps.insert(script.steps.begin() + 1, {frame, frame});
    peers::IacpServer srv({script}, 30000);
    const QString job = QString("-s=127.0.0.1:%1:ISI:!ABC:BHZ::%2:10s").arg(srv.port()).arg(kStart);
    const autorun::Outcome r = run({job, "-d=w", "out/run1"});
    srv.join();
    ASSERT_TRUE(r.ended) << r.output.toStdString();
    EXPECT_EQ(r.code, 0) << r.output.toStdString();
    // Two packets were skipped but one line is expected: the message is given per stream, not per
    // packet, and the exit code stays 0.
    EXPECT_EQ(errLines(r, "Packet of a stream that was not requested skipped: XYZ.BHZ"), 1) << r.err.toStdString();
  }
  {
    SCOPED_TRACE("SeedLink");
    // The second of three records does not decode.
    sljob::Stream st;
    std::vector<std::string> recs = sljob::records(st, sljob::kT0, sljob::ramp(2000, 1));
    ASSERT_GT(recs.size(), 2u);
    // The first 100 bytes stay as they were. They include the record's fixed header of 48 bytes,
    // from which the stream name and start time can still be read for the message.
    for (size_t i = 100; i < 500; ++i)
      recs[1][i] = static_cast<char>(i * 37);
    std::string data;
    unsigned seq = 1;
    // The sequence numbers run on over the damaged record, so it arrives as a regular packet and
    // what is wrong with it lies in its contents.
    for (size_t i = 0; i < 3; ++i)
      data += peers::slDataPacket(seq++, recs[i]);
    peers::SeedLinkSession ses;
    ses.data = {data + "END"};
    peers::SeedLinkServer srv({ses}, 30000);
    const autorun::Outcome r =
        run({QString("-s=127.0.0.1:%1:sl:!GE_APE:BHZ:00:2011-07-04-00-00-00:1h").arg(srv.port()), "-d=m", "out/run2"});
    ASSERT_TRUE(r.ended) << r.output.toStdString();
    EXPECT_EQ(r.code, 0) << r.output.toStdString();
    // Named with the record's start time.
    int named = 0;
    // Day 185 of 2011 is 4 July. The comparison stops after the minutes, so the test does not
    // depend on the second at which the damaged record starts.
    for (const QByteArray& l : r.err.split('\n'))
      named += l.startsWith("Unreadable record skipped: GE_APE_00_BHZ 2011:185-00:00:");
    EXPECT_EQ(named, 1) << r.err.toStdString();
  }
}

namespace {

} // namespace

TEST_F(AutoRun, FailedChecksExitOneAtOnceWithTheirReason)
{
  // Nothing is asked of the server: the checks come first.
  const int port = refusedPort();
  // The text stops after the empty location, and each case adds its own start and its end or
  // length.
  const QString job = QString("-s=127.0.0.1:%1:isi:!ABC:BHZ::").arg(port);
  // Each case breaks one rule. In the third, 23:00 on 31 December 1969 plus 2h ends at 01:00 on 1
  // January 1970, so just the start lies before 1970. In the fourth the interval is good, but
  // SetUp made no folder other than out.
  const struct {
    const char* what;
    QStringList args;
    QByteArray line;
  } cases[] = {
      {"END before START", {job + kStart + ":2012-01-05-13-00-00", "-d=w", "out/run1"}, "Wrong time interval"},
      {"END equal to START", {job + kStart + ":0s", "-d=w", "out/run1"}, "Wrong time interval"},
      {"START before 1970", {job + "1969-12-31-23-00-00:2h", "-d=w", "out/run1"}, "Wrong time interval"},
      {"missing output folder", {job + kStart + ":10s", "-d=m", "missing/run1"},
       "The output folder does not exist: missing/"},
  };
  // All cases share one fixture, so each run starts from the settings file the run before it left.
  // That is why the settings and the empty output folder are checked in every round.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const autorun::Outcome r = run(c.args, 30000);
    ASSERT_TRUE(r.ended) << r.output.toStdString();
    EXPECT_EQ(r.code, 1) << r.output.toStdString();
    EXPECT_TRUE(r.errHasLine(c.line)) << r.err.toStdString();
    expectInteractiveStateKept();
    // A folder that cannot take the files is not remembered.
    EXPECT_FALSE(settings().contains("missing")) << settings().toStdString();
    EXPECT_TRUE(QDir(workdir.path() + "/out").entryList(QDir::Files).isEmpty());
  }
}

TEST_F(AutoRun, RefusedPortExitsOneAtOnceNamingTheServer)
{
  const int port = refusedPort();
  const QString job = QString("-s=127.0.0.1:%1:isi:!ABC:BHZ::%2:10s").arg(port).arg(kStart);
  // The clock is needed because run() itself waits up to 60 s, so a job that spent some time on
  // retries could still count as ended.
  QElapsedTimer t;
  t.start();
  const autorun::Outcome r = run({job, "-d=w", "out/run1"});
  ASSERT_TRUE(r.ended) << r.output.toStdString();
  // Without retries: far below the seven attempts 10 s apart.
  EXPECT_LT(t.elapsed(), 20000);
  EXPECT_EQ(r.code, 1) << r.output.toStdString();
  const QByteArray line =
      QString("Initiate Data Request error: 127.0.0.1:%1: Connection refused").arg(port).toUtf8();
  EXPECT_TRUE(r.errHasLine(line)) << r.err.toStdString();
  EXPECT_TRUE(QDir(workdir.path() + "/out").entryList(QDir::Files).isEmpty());
  expectInteractiveStateKept();
}

TEST_F(AutoRun, UnwritableSettingsFileEndsTheRunByItself)
{
  // An installed program's folder is not its user's to write. Root writes
  // anywhere, so then the run is made as user nobody.
  QStringList before;
  // Permission bits do not hold root back, so locking the folder would prove nothing in that case.
  if (geteuid() == 0) {
    chmod(QFile::encodeName(bindir.path()).constData(), 0755);
    chmod(QFile::encodeName(workdir.path()).constData(), 0777);
    chmod(QFile::encodeName(workdir.path() + "/out").constData(), 0777);
    // The two dashes end runuser's own options, so the job's arguments go to the program. A list
    // that is not empty also makes start() hand out readable copies of the suppressions.
    before = QStringList{"runuser", "-u", "nobody", "--"};
  } else {
    // Both are locked: in a writable folder a read-only file could still be replaced by a new one
    // of the same name.
    chmod(QFile::encodeName(bindir.path()).constData(), 0555);
    chmod(QFile::encodeName(bindir.path() + "/dremol.ini").constData(), 0444);
  }
  peers::IacpServer srv({onePacket(std::vector<int32_t>(10, 5))}, 30000);
  const QString job = QString("-s=127.0.0.1:%1:ISI:!ABC:BHZ::%2:10s").arg(srv.port()).arg(kStart);
  const autorun::Outcome r = run({job, "-d=w", "out/run1"}, 30000, before);
  srv.join();
  // Opened again before the first ASSERT, which would leave the test at once, and the temporary
  // folder could not be emptied while it is locked.
  chmod(QFile::encodeName(bindir.path()).constData(), 0755);
  ASSERT_TRUE(r.ended) << r.output.toStdString();
  EXPECT_EQ(r.code, 0) << r.output.toStdString();
  // The message goes on with a reason that may vary, so its beginning is compared, and it must
  // stand at the start of a line.
  EXPECT_TRUE(r.err.contains("\nkorblinDlg::SaveParams(): Error while writing ini-file: ") ||
              r.err.startsWith("korblinDlg::SaveParams(): Error while writing ini-file: "))
      << r.err.toStdString();
  EXPECT_EQ(autorun::expectWfdiscPointsInside(workdir.path() + "/out/run1.wfdisc"), 1);
  expectInteractiveStateKept();

  // An output folder its user may not write to is refused before any
  // server is asked, with the system's reason.
  ASSERT_TRUE(QDir(workdir.path()).mkpath("ro"));
  chmod(QFile::encodeName(workdir.path() + "/ro").constData(), 0555);
  // The folder was opened after the first run, so it is locked again to give this run the same
  // conditions.
  if (geteuid() != 0)
    chmod(QFile::encodeName(bindir.path()).constData(), 0555);
  // The port refuses connections, so a job that went to the server first would end with a
  // connection error, not with the folder's line.
  const QString refused = QString("-s=127.0.0.1:%1:ISI:!ABC:BHZ::%2:10s").arg(refusedPort()).arg(kStart);
  const autorun::Outcome ro = run({refused, "-d=w", "ro/run1"}, 30000, before);
  chmod(QFile::encodeName(bindir.path()).constData(), 0755);
  chmod(QFile::encodeName(workdir.path() + "/ro").constData(), 0755);
  ASSERT_TRUE(ro.ended) << ro.output.toStdString();
  EXPECT_EQ(ro.code, 1) << ro.output.toStdString();
  EXPECT_TRUE(ro.errHasLine("The output folder cannot be written: ro/ (Permission denied)")) << ro.err.toStdString();
}

TEST_F(AutoRun, TerminationMidJobKeepsWhatArrivedAndExitsOne)
{
  // The ISI server sends a stretch of data and then falls silent: the job
  // is cut while it waits, once the spool file shows data on disk (the
  // spool is written in pieces of half a mebibyte, so the stretch is
  // longer than one piece).
  std::vector<peers::IacpStep> steps{peers::isiAck()};
  // 1500 packets of 100 samples make 150000 samples, or 600000 bytes at 4 bytes each, more than
  // the 524288 of one piece. They cover 1500 s of the hour asked for, so the job still has data to
  // wait for.
  for (int i = 0; i < 1500; ++i) {
    peers::IsiPacket p;
    p.name = {"ABC", "BHZ", "  "};
    p.tofs = kT0 + i;
    p.compressed = false;
    for (int k = 0; k < 100; ++k)
      p.samples.push_back(i * 100 + k);
    steps.push_back(peers::IacpStep::frame(peers::kIsiGenericTs, peers::isiPacketBytes(p)));
  }
  steps.push_back(peers::IacpStep::silence(30000));
  peers::IacpScript script;
  script.steps = steps;
  script.lingerMs = 500;
  peers::IacpServer srv({script}, 30000);

  const QString out = workdir.path() + "/out";
  QProcess app;
  // start() and finish() are used in place of run(), because the signal must be sent while the
  // process is alive.
  start(app, {QString("-s=127.0.0.1:%1:isi:!ABC:BHZ::%2:1h").arg(srv.port()).arg(kStart), "-d=w", "out/run1"});
  ASSERT_TRUE(app.waitForStarted(10000));
  // The size is checked as well as the name, since a spool file can exist before anything has been
  // written to it.
  const bool spooled = waitUntil([&out] {
    for (const QFileInfo& f : QDir(out).entryInfoList({"*.tmp"}, QDir::Files))
      if (f.size() > 0)
        return true;
    return false;
  });
  ASSERT_TRUE(spooled) << app.readAllStandardError().toStdString();
  ::kill(static_cast<pid_t>(app.processId()), SIGTERM);
  // The wait of 20 s is shorter than the server's silence of 30 s, so the end should come from the
  // signal and not from the server.
  const autorun::Outcome r = finish(app, 20000);
  srv.join();
  ASSERT_TRUE(r.ended) << r.output.toStdString();
  // finish() gives -1 for a process that a signal killed, so 1 shows that the program caught the
  // signal and exited by itself.
  EXPECT_EQ(r.code, 1) << r.output.toStdString();
  EXPECT_TRUE(r.errHasLine("Ended by signal SIGTERM")) << r.err.toStdString();
  EXPECT_TRUE(r.errHasLine("Stopped by the user; the data received before the stop was saved"))
      << r.err.toStdString();
  EXPECT_TRUE(QDir(out).entryList({"*.tmp"}, QDir::Files).isEmpty());
  // How much was stored depends on the moment of the signal, so the number of lines is left open
  // while each line must still point at data that is present.
  EXPECT_GE(autorun::expectWfdiscPointsInside(out + "/run1.wfdisc"), 1);
  expectInteractiveStateKept();
}

TEST_F(AutoRun, TerminationMidSeedLinkJobWritesTheBufferedRecords)
{
  // The SeedLink server sends some records and then nothing for a long
  // time; the job is cut once its first record was taken.
  sljob::Stream st;
  const std::vector<std::string> recs = sljob::records(st, sljob::kT0, sljob::ramp(2000, 1));
  ASSERT_GT(recs.size(), 4u);
  // Both kinds write to the same folder, so each waits for a pattern that the other's files do not
  // match.
  const struct {
    const char* kind;
    const char* output;
    const char* first;  // the output file that appears with the first record
  } cases[] = {{"w", "out/run1", "*.w"}, {"m", "out/run2", "run2*.mseed"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    std::string first;
    unsigned seq = 1;
    for (const std::string& rec : recs)
      first += peers::slDataPacket(seq++, rec);
    peers::SeedLinkSession ses;
    // The second element comes after the gap of 30 s, so the session is still unfinished when the
    // signal arrives. Its number follows on from the last record of the first element.
    ses.data = {first, peers::slDataPacket(seq, recs[0])};
    ses.writeGapMs = 30000;
    ses.holdMs = 30000;
    peers::SeedLinkServer srv({ses}, 30000);

    const QString out = workdir.path() + "/out";
    QProcess app;
    start(app, {QString("-s=127.0.0.1:%1:sl:!GE_APE:BHZ:00:2011-07-04-00-00-00:1h").arg(srv.port()),
                QString("-d=") + c.kind, c.output});
    ASSERT_TRUE(app.waitForStarted(10000));
    const QString pattern = QString::fromLatin1(c.first);
    ASSERT_TRUE(waitUntil([&] { return !QDir(out).entryList({pattern}, QDir::Files).isEmpty(); }))
        << app.readAllStandardError().toStdString();
    ::kill(static_cast<pid_t>(app.processId()), SIGTERM);
    const autorun::Outcome r = finish(app, 20000);
    ASSERT_TRUE(r.ended) << r.output.toStdString();
    EXPECT_EQ(r.code, 1) << r.output.toStdString();
    EXPECT_TRUE(r.errHasLine("Ended by signal SIGTERM")) << r.err.toStdString();
    EXPECT_TRUE(r.errHasLine("Stopped by the user; the data received before the stop was saved"))
        << r.err.toStdString();
    if (std::string(c.kind) == "w") {
      EXPECT_GE(autorun::expectWfdiscPointsInside(out + "/run1.wfdisc"), 1);
    } else {
      // Whole records, byte for byte as the server sent them.
      const QStringList files = QDir(out).entryList({pattern}, QDir::Files);
      ASSERT_EQ(files.size(), 1);
      QFile ms(out + "/" + files[0]);
      ASSERT_TRUE(ms.open(QIODevice::ReadOnly));
      const QByteArray bytes = ms.readAll();
      ASSERT_GT(bytes.size(), 0);
      // The records are 512 bytes long, so a remainder would mean that one was cut in the middle.
      ASSERT_EQ(bytes.size() % 512, 0);
      // Record i of the file must equal record i sent, which rules out gaps, repeats and changed
      // order. How many there are is not fixed, as the run was cut short.
      for (int i = 0; i < bytes.size() / 512; ++i)
        EXPECT_EQ(bytes.mid(512 * i, 512).toStdString(), recs[size_t(i)]) << i;
    }
  }
}
