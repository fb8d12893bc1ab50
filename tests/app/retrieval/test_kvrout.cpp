// Database output: a writer's staged segment stored in hourly blocks, and
// whole retrievals from the ISI test server into a KVR store made from the
// project's schema files, read back row by row and byte by byte.
#include "../../kvrdb/storefixture.h"
#include "test_gdt_fixture.h"
#include "test_gdt_records_fixture.h"
#include "retrieval/gdt_seed.h"

#include "peers/seedlink_server.h"
#include "peers/tcp_peer.h"

#include "util/util.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDirIterator>
#include <QSqlDatabase>

#include <cmath>

using namespace gdttest;

namespace {


const peers::IsiName kBHZ{"ABC", "BHZ", "00"};
const peers::IsiName kLHZ{"ABC", "LHZ", "  "};

// The samples 0, 1, 2, ... as host-order int32, the ISI thread's form.
std::vector<qint32> counting(int n, int from = 0)
{
  std::vector<qint32> v(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i)
    v[size_t(i)] = from + i;
  return v;
}

std::vector<float> asFloats(const std::vector<qint32>& v)
{
  return std::vector<float>(v.begin(), v.end());
}

class KvrOut : public Store
{
protected:
  void SetUp() override
  {
    Store::SetUp();
    if (IsSkipped() || HasFatalFailure())
      return;
    setupKrsets();
    createSchema();
    oldCwd = QDir::currentPath();
    // The spool file of a database job and the local KVR settings file are
    // looked for in the working folder.
    QDir::setCurrent(dir.path());
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("ini"))));
    krsets.inidir = dir.filePath(QStringLiteral("ini")) + '/';
  }

  void TearDown() override
  {
    if (!oldCwd.isEmpty())
      QDir::setCurrent(oldCwd);
    qunsetenv("KVR");
    Store::TearDown();
  }

  // A writer of destination 0 staging into the settings folder.
  std::unique_ptr<QWfdiscWriter> writer(const char* loc, double rate)
  {
    std::unique_ptr<QWfdiscWriter> w(new QWfdiscWriter);
    w->SetDestination(0);
    w->SetWorkingDir(krsets.inidir);
    w->SetKVR(db.get());
    w->SetNSCL(QByteArray(), "ABC", "BHZ", loc, rate);
    w->wfd.samprate = rate;
    w->wfd.dfile = "ABC.BHZ.stage.w";
    return w;
  }

  // Stages samples from t in packets of 10000, as one segment.
  static void stage(QWfdiscWriter& w, const std::vector<qint32>& v, double t)
  {
    w.wfd.time = t;
    w.wfd.nsamp = 0;
    w.wfd.endtime = 0;
    for (size_t at = 0; at < v.size(); at += 10000) {
      const int n = int(qMin<size_t>(10000, v.size() - at));
      ISI_GENERIC_TS ts;
      std::memset(&ts, 0, sizeof ts);
      ts.hdr.nsamp = UINT32(n);
      ts.hdr.nbytes = UINT32(n * 4);
      ts.hdr.tofs.value = t + double(at) / w.wfd.samprate;
      ts.data = reinterpret_cast<UINT8*>(const_cast<qint32*>(v.data() + at));
      qint64 fixed = 0;
      QString err;
      ASSERT_GE(w.WriteData(4, util_order(), 1, &ts, &fixed, at == 0, err), 0) << err.toStdString();
    }
  }

  // The job's settings: this test's database in krsets.
  void useKrsets()
  {
    krsets.useglobalini = false;
    krsets.dbtype = quint8(dbtype);
    krsets.dbhost = QString::fromStdString(host);
    krsets.dbport = port;
    krsets.dbodbc = QString::fromStdString(src);
    krsets.dbuser = QString::fromStdString(user);
    krsets.dbpassword = QString::fromStdString(password);
    krsets.datadir = QString::fromStdString(datadir);
  }

  // Destroying a job stops the SQL library, and with it this test's own
  // connection: the library is started again and the connection reopened.
  void reopen()
  {
    QString err;
    ASSERT_TRUE(load_qtdb(err)) << err.toStdString();
    con = qtdb_getCIndex();
    configure(con);
    open();
  }

  GDT_params dbParams(int port_)
  {
    GDT_params p = isiParams(&info, port_, QString(), kT0, kT0 + 100);
    p.write_to = 0;
    p.dir.clear();
    p.file.clear();
    return p;
  }

  // A job against a server of these steps over the window to end, run to
  // its end: its lines. The job is gone afterwards, and the test's own
  // connection open again.
  std::vector<Line> runJob(const std::vector<peers::IacpStep>& steps, double end = kT0 + 100)
  {
    peers::IacpServer server({script(steps)});
    GDT_params p = dbParams(server.port());
    p.timeend = end;
    std::unique_ptr<IsiJob> job(new IsiJob(p));
    job->run();
    server.join();
    EXPECT_TRUE(server.failures().empty()) << server.failures()[0];
    const std::vector<Line> all = job->lines();
    job.reset();
    reopen();
    return all;
  }

  // A job that must end before it asks its server, run against one that
  // counts its connections: the job, with its one line in line.
  std::unique_ptr<IsiJob> runUnasked(Line& line)
  {
    peers::IacpServer server({script({peers::isiAck(), complete()})}, 300);
    std::unique_ptr<IsiJob> job(new IsiJob(dbParams(server.port())));
    job->run();
    server.join();
    EXPECT_EQ(server.accepted(), 0);
    const std::vector<Line> all = job->lines();
    EXPECT_EQ(all.size(), 1u);
    line = all.empty() ? Line{QString(), 0, 0} : all.back();
    EXPECT_EQ(line.type, 2);
    EXPECT_TRUE(job->writers.isEmpty());
    return job;
  }

  QString oldCwd;
  CNRTSINFO info;
};

class KvrStaging : public KvrOut {};
class KvrJob : public KvrOut {};
class KvrStart : public KvrOut {};
class KvrGlobalIni : public KvrOut {};

} // namespace

// How a segment is cut into blocks: full hours of r * 3600 samples, each
// starting 3600 s after the previous, and the rest in the last.
TEST_P(KvrStaging, SegmentsAreStoredInBlocksOfAtMostAnHour)
{
  const struct {
    const char* name;
    double rate;
    int n;
    const char* loc;
    std::vector<int> blocks;  // samples per stored file
    std::vector<double> starts;  // seconds after the first sample; empty: every 3600 s
  } cases[] = {
      {"100000 at 20", 20, 100000, "00", {72000, 28000}, {}},
      {"exactly one hour", 20, 72000, "00", {72000}, {}},
      {"150000 at 20", 20, 150000, "  ", {72000, 72000, 6000}, {}},
      {"0.1 per second", 0.1, 1000, "", {360, 360, 280}, {}},
      {"one sample", 20, 1, "00", {1}, {}},
      // 119 samples an hour, lasting 3573.6 s: each block starts where its
      // first sample lies, not a whole number of hours on. The SPS column
      // holds 0.033, so the store cuts each block into rows of at most 55
      // samples, whose last one it then still reads back within half an
      // interval of its time.
      {"no whole number of samples an hour",
       0.0333,
       300,
       "00",
       {55, 55, 9, 55, 55, 9, 55, 7},
       {0, 55 / 0.0333, 110 / 0.0333, 119 / 0.0333, 174 / 0.0333, 229 / 0.0333, 238 / 0.0333, 293 / 0.0333}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    run("DELETE FROM FILELIST");
    QDir data(QString::fromStdString(datadir));
    ASSERT_TRUE(data.removeRecursively() && data.mkpath(QStringLiteral(".")));
    makeStore();
    auto w = writer(c.loc, c.rate);
    const std::vector<qint32> v = counting(c.n, 7);
    stage(*w, v, kT0);
    QString err = QStringLiteral("old");
    ASSERT_TRUE(w->WriteWfdisc(err)) << err.toStdString();
    EXPECT_TRUE(err.isEmpty());

    const std::vector<Row> r = rows();
    ASSERT_EQ(r.size(), c.blocks.size());
    size_t at = 0;
    double t = kT0;
    for (size_t i = 0; i < r.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(r[i].sta, "ABC");
      EXPECT_EQ(r[i].ch, "BHZ");
      // A blank location code is stored as none.
      EXPECT_EQ(r[i].lcode, std::string(c.loc) == "00" ? "00" : "");
      EXPECT_EQ(r[i].creater, "korblin_Qt");
      EXPECT_NEAR(r[i].tbegin, c.starts.empty() ? t : kT0 + c.starts[i], 1e-3);
      // A reader counts the block's samples by the SPS column: TQTY is the
      // least with four decimals that gives the count.
      EXPECT_EQ(static_cast<long long>(std::floor(r[i].sps * r[i].tqty)), c.blocks[i]);
      EXPECT_NEAR(r[i].tqty, c.blocks[i] / r[i].sps, 2e-4);
      EXPECT_EQ(r[i].foff, 512);
      const std::vector<float> got = samplesOf(fileOf(r[i]));
      const std::vector<float> want = asFloats(std::vector<qint32>(v.begin() + long(at), v.begin() + long(at) + c.blocks[i]));
      EXPECT_EQ(got, want);
      at += size_t(c.blocks[i]);
      t += 3600;
    }
  }
}

// The staging file is rewritten from its start by the next segment, which
// may be shorter: only its own samples are stored.
TEST_P(KvrStaging, NextSegmentOverwritesTheStagingFile)
{
  makeStore();
  auto w = writer("00", 20);
  QString err;
  stage(*w, counting(400, 1000), kT0);
  ASSERT_TRUE(w->WriteWfdisc(err)) << err.toStdString();
  stage(*w, counting(30, -50), kT0 + 100);
  ASSERT_TRUE(w->WriteWfdisc(err)) << err.toStdString();
  const std::vector<Row> r = rows();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(samplesOf(fileOf(r[0])), asFloats(counting(400, 1000)));
  EXPECT_EQ(samplesOf(fileOf(r[1])), asFloats(counting(30, -50)));
  EXPECT_DOUBLE_EQ(r[1].tbegin, kT0 + 100);
  // Nothing staged, nothing to store.
  w->wfd.nsamp = 0;
  EXPECT_TRUE(w->WriteWfdisc(err));
  EXPECT_EQ(rows().size(), 2u);
}

TEST_P(KvrStaging, FailuresStopTheSegmentAndKeepStoredBlocks)
{
  makeStore();
  {
    // Fewer staged samples than the segment claims.
    auto w = writer("00", 20);
    stage(*w, counting(100), kT0);
    w->wfd.nsamp = 150;
    QString err;
    EXPECT_FALSE(w->WriteWfdisc(err));
    EXPECT_EQ(err, QStringLiteral("Wrong number of bytes is read from file ") + krsets.inidir +
                       QStringLiteral("ABC.BHZ.stage.w"));
    EXPECT_TRUE(rows().empty());
  }
  {
    // The database refuses the second hour's row.
    run("CREATE TRIGGER refuse BEFORE INSERT ON FILELIST WHEN NEW.TBEGIN > 1325771108 "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    auto w = writer("00", 20);
    stage(*w, counting(150000), kT0);
    QString err;
    krsets.lang = 1;
    EXPECT_FALSE(w->WriteWfdisc(err));
    krsets.lang = 0;
    // The message says why: the store's code, its meaning and the
    // database's own text, each part after a colon.
    EXPECT_EQ(err, QStringLiteral("Ошибка при записи данных в БД KVR (dbWrite() из libkvr вернула ошибку): "
                                  "-103, не удалось добавить строку FILELIST: qtdb library, exec_i: "
                                  "Unable to fetch row: refused"));
    const std::vector<Row> r = rows();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(samplesOf(fileOf(r[0])).size(), 72000u);
  }
  if (!QFile::exists(QStringLiteral("/dev/full")))
    return;
  {
    // A data file on a full disk (its name leads to /dev/full, where every
    // write fails): the system's reason, not an unknown error.
    run("DROP TRIGGER refuse");
    auto w = writer("00", 20);
    stage(*w, counting(100), kT0 + 7200);
    QString err;
    ASSERT_TRUE(w->WriteWfdisc(err)) << err.toStdString();
    const Row stored = rows().back();
    ASSERT_TRUE(QFile::remove(QString::fromStdString(stored.cpath)));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), QString::fromStdString(stored.cpath)));
    stage(*w, counting(100), kT0 + 7200);
    EXPECT_FALSE(w->WriteWfdisc(err));
    EXPECT_EQ(err, QStringLiteral("Error while writting data to KVR DB (dbWrite() from libkvr failed): -115, a data "
                                  "file took fewer bytes than written: ") +
                       QString::fromStdString(stored.cpath) + QStringLiteral(": No space left on device"));
    // The failed store is undone whole: the rows stay as they were.
    EXPECT_EQ(rows().size(), 2u);
  }
}

// Below the free-space floor with no older file to remove, the segment is
// not stored and the message says where and how much is free, in the
// language of the settings.
TEST_P(KvrStaging, TheFloorFailsASegmentWithTheFigure)
{
  kvr_freespace = [](const QString&) -> long long { return 5242880; };
  makeStore();
  const struct {
    int lang;
    QString text;
  } cases[] = {
      {0, QStringLiteral("Error while writting data to KVR DB (dbWrite() from libkvr failed): -118, Not enough free "
                         "space in %1: 5242880 bytes free, 10 MiB needed")},
      {1, QStringLiteral("Ошибка при записи данных в БД KVR (dbWrite() из libkvr вернула ошибку): -118, "
                         "Недостаточно свободного места в %1: свободно 5242880 байт, нужно 10 МиБ")},
  };
  for (const auto& c : cases) {
    auto w = writer("00", 20);
    stage(*w, counting(100), kT0);
    QString err;
    krsets.lang = c.lang;
    EXPECT_FALSE(w->WriteWfdisc(err));
    krsets.lang = 0;
    EXPECT_EQ(err, c.text.arg(QString::fromStdString(datadir)));
    EXPECT_TRUE(rows().empty());
  }
}

// A whole ISI retrieval into the store: two channels, a gap, the rows and
// data files, and the staging and spool files gone afterwards. The same
// window fetched again replaces what the first run stored.
TEST_P(KvrJob, IsiRetrievalLandsInTheStore)
{
  fillInventory(info, {{"ABC", "BHZ", "00", 20.0}, {"ABC", "LHZ", "  ", 1.0}});
  useKrsets();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    peers::IacpServer server({script({peers::isiAck(), int32Frame(kBHZ, kT0, counting(20, 0), 20),
                                       int32Frame(kLHZ, kT0, counting(5, 100), 1),
                                       int32Frame(kBHZ, kT0 + 1, counting(20, 20), 20),
                                       int32Frame(kBHZ, kT0 + 10, counting(10, -9), 20),  // after a gap
                                       complete()})});
    std::unique_ptr<IsiJob> job(new IsiJob(dbParams(server.port())));
    job->run();
    server.join();
    ASSERT_TRUE(server.failures().empty()) << server.failures()[0];
    const Line end = job->last();
    EXPECT_EQ(end.type, 1) << end.text.toStdString();
    EXPECT_TRUE(end.text.startsWith(QStringLiteral("Done (1 gaps"))) << end.text.toStdString();
    // The connection was closed on the thread that opened it.
    ASSERT_NE(job->kvrdb, nullptr);
    EXPECT_EQ(job->kvrdb->conn, -1);

    const std::vector<Row> r = rows();
    ASSERT_EQ(r.size(), 3u);
    // Ordered by start time, then creator: BHZ and LHZ start together.
    const Row* bhz1 = r[0].ch == "BHZ" ? &r[0] : &r[1];
    const Row* lhz = r[0].ch == "BHZ" ? &r[1] : &r[0];
    EXPECT_EQ(bhz1->lcode, "00");
    EXPECT_DOUBLE_EQ(bhz1->tbegin, kT0);
    EXPECT_NEAR(bhz1->tqty, 2.0, 1e-4);
    EXPECT_DOUBLE_EQ(bhz1->sps, 20.0);
    EXPECT_EQ(samplesOf(fileOf(*bhz1)), asFloats(counting(40, 0)));
    EXPECT_EQ(lhz->lcode, "");
    EXPECT_NEAR(lhz->tqty, 5.0, 1e-4);
    EXPECT_EQ(samplesOf(fileOf(*lhz)), asFloats(counting(5, 100)));
    EXPECT_EQ(r[2].ch, "BHZ");
    EXPECT_DOUBLE_EQ(r[2].tbegin, kT0 + 10);
    EXPECT_EQ(samplesOf(fileOf(r[2])), asFloats(counting(10, -9)));

    const QByteArray file = fileOf(*bhz1);
    ASSERT_GE(file.size(), 512);
    EXPECT_TRUE(file.startsWith("[KVR5.x]\r\nData offset=512\r\nStart time=13:45:07\r\nStart date=05-01-2012\r\n"))
        << file.left(120).toStdString();
    EXPECT_TRUE(file.left(512).contains("Station=ABC\r\nChannel=BHZ\r\nLC=00\r\n"));

    EXPECT_TRUE(QDir(krsets.inidir).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(spoolFiles(dir.path()).isEmpty());
    job.reset();
    reopen();
  }
}

// The window fetched with a gap, then complete: each sample is stored once,
// in one row over the whole window.
TEST_P(KvrJob, AGappedWindowFetchedAgainCompleteIsStoredOnce)
{
  fillInventory(info, {{"ABC", "BHZ", "00", 20.0}});
  useKrsets();
  for (const bool gapped : {true, false}) {
    SCOPED_TRACE(gapped ? "gapped" : "complete");
    std::vector<peers::IacpStep> steps{peers::isiAck()};
    for (int k = 0; k < 12000; k += 600)
      if (!gapped || k < 1200 || k >= 1800)
        steps.push_back(int32Frame(kBHZ, kT0 + k / 20.0, counting(600, k), 20));
    steps.push_back(complete());
    const Line end = runJob(steps, kT0 + 600).back();
    EXPECT_TRUE(end.text.startsWith(QStringLiteral("Done ("))) << end.text.toStdString();
  }
  const std::vector<Row> r = rows();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_DOUBLE_EQ(r[0].tbegin, kT0);
  EXPECT_NEAR(r[0].tqty, 600.0, 1e-4);
  EXPECT_EQ(samplesOf(fileOf(r[0])), asFloats(counting(12000)));
}

namespace {

// A disk with room bytes above the free-space floor before the files of the
// data folder.
long long room;
QString roomDir;
long long freeOfRoom(const QString&)
{
  long long used = 0;
  QDirIterator it(roomDir, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    used += it.fileInfo().size();
  }
  return 10485760 + room - used;
}

} // namespace

// Six hours at one sample a second on a disk that holds an older hour and
// one and a half more above the floor: the floor takes the older hour (one
// notice), the job keeps its first three hours, and the fourth fails with
// the reason instead of taking the job's own first hour.
TEST_P(KvrJob, TheFloorNeverTakesTheJobsOwnHours)
{
  fillInventory(info, {{"ABC", "LHZ", "  ", 1.0}});
  const long long hour = 512 + 3600 * 4;
  makeStore();
  ASSERT_EQ(write(std::vector<float>(3600, 7.0f), "ABC", "LHZ", "", kT0 - 86400, 1), 0);
  db.reset();
  reopen();
  roomDir = QString::fromStdString(datadir);
  room = hour + hour * 3 / 2;
  kvr_freespace = freeOfRoom;

  useKrsets();
  std::vector<peers::IacpStep> steps{peers::isiAck()};
  for (int k = 0; k < 21600; k += 600)
    steps.push_back(int32Frame(kLHZ, kT0 + k, counting(600, k), 1));
  steps.push_back(complete());
  peers::IacpServer server({script(steps)});
  GDT_params p = dbParams(server.port());
  p.timeend = kT0 + 21600;
  std::unique_ptr<IsiJob> job(new IsiJob(p));
  job->run();
  server.join();
  ASSERT_TRUE(server.failures().empty()) << server.failures()[0];

  const std::vector<Line> all = job->lines();
  const Line end = job->last();
  EXPECT_EQ(end.type, 2) << end.text.toStdString();
  EXPECT_TRUE(end.text.endsWith(QStringLiteral("Not enough free space in %1: %2 bytes free, 10 MiB needed")
                                    .arg(roomDir)
                                    .arg(10485760 - hour / 2)))
      << end.text.toStdString();
  std::vector<QString> notices;
  for (const Line& l : all)
    if (l.type == 3)
      notices.push_back(l.text);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0], QStringLiteral("Older files removed from the KVR database (size limit or 10 MiB free-space "
                                       "floor): ABC LHZ, files: 1, 2012-01-04 13:45:07 - 2012-01-04 14:45:07"));
  job.reset();
  reopen();

  const std::vector<Row> r = rows();
  ASSERT_EQ(r.size(), 3u);
  for (size_t i = 0; i < r.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_DOUBLE_EQ(r[i].tbegin, kT0 + 3600.0 * double(i));
    EXPECT_EQ(samplesOf(fileOf(r[i])), asFloats(counting(3600, int(i) * 3600)));
  }
}

// A stream over the size limit whose older file another creator's row also
// names (so it is not this job's to take): the block is stored, and the
// job says once that the limit was not kept.
TEST_P(KvrJob, TheSizeLimitNotKeptIsNoticedOnce)
{
  fillInventory(info, {{"ABC", "BHZ", "00", 20.0}});
  const QString shared = QString::fromStdString(datadir) + QStringLiteral("/ABC/shared.dat");
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(datadir) + QStringLiteral("/ABC")));
  QFile f(shared);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();
  // 2621440 s at 20 per second: 200 MiB and the header.
  const QByteArray cols = "INSERT INTO FILELIST (STA, CH, LCODE, TBEGIN, TQTY, SPS, GAIN, CPATH, DATATYPE, CREATER, "
                          "LDDATE, FOFF, CALIB, CALPER, TEND) VALUES ";
  qtdb_deleteQ(run(cols + "('ABC', 'BHZ', '00', 1000000000, 2621440, 20, 1, '" + shared.toUtf8() +
                   "', 3, 'korblin_Qt', '2000-01-01 00:00:00', 512, 0, 0, 1002621440)"));
  qtdb_deleteQ(run(cols + "('ABC', 'BHZ', '00', 900000000, 1, 20, 1, '" + shared.toUtf8() +
                   "', 3, 'other', '2001-01-01 00:00:00', 512, 0, 0, 900000001)"));
  useKrsets();
  const std::vector<Line> all = runJob({peers::isiAck(), int32Frame(kBHZ, kT0, counting(20, 0), 20),
                                        int32Frame(kBHZ, kT0 + 10, counting(20, 0), 20), complete()});
  EXPECT_TRUE(all.back().text.startsWith(QStringLiteral("Done (1 gaps"))) << all.back().text.toStdString();
  std::vector<QString> notices;
  for (const Line& l : all)
    if (l.type == 3)
      notices.push_back(l.text);
  // The second block's figure: the old file, the first block's file of
  // 512 + 80 bytes, and the second block's own file of as many (it follows
  // a gap, so it starts a file of its own).
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].toStdString(), "Size limit of the KVR database exceeded, no older file could be removed: "
                                      "ABC BHZ 00, 104857600 bytes allowed, 209716896 bytes needed");
  EXPECT_EQ(rows().size(), 4u);
}

// Failures of the database start end the job before any server contact and
// before any writer exists; the store and the library stay until the
// thread object goes.
TEST_P(KvrStart, BadDataSourceEndsBeforeAnyServerContact)
{
  fillInventory(info, {{"ABC", "BHZ", "00", 20.0}});
  const QString empty = dir.filePath(QStringLiteral("empty.db"));
  const int port = peers::refusedPort();
  const struct {
    const char* name;
    quint8 dbtype;
    QString src;
    QString data;
    QString after;  // what the line says after the common text
  } cases[] = {
      {"missing folder", 1, dir.filePath(QStringLiteral("missing/x.db")), QString::fromStdString(datadir),
       "SQLite file \"" + dir.filePath(QStringLiteral("missing/x.db")) + "\": "},
      {"database without the schema", 1, empty, QString::fromStdString(datadir), "SQLite file \"" + empty + "\": "},
      {"no server at the port", 3, QStringLiteral("kvr"), QString::fromStdString(datadir),
       QStringLiteral("PostgreSQL at 127.0.0.1:%1, database \"kvr\": ").arg(port)},
      {"no data folder", 1, empty, QString(), "the data folder is not set"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.dbtype == 3 && !QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")))
      continue;
    useKrsets();
    krsets.dbtype = c.dbtype;
    krsets.dbodbc = c.src;
    krsets.datadir = c.data;
    krsets.dbhost = QStringLiteral("127.0.0.1");
    krsets.dbport = port;
    krsets.dbpassword = QStringLiteral("secret-word");
    Line line;
    std::unique_ptr<IsiJob> job = runUnasked(line);
    const QString prefix = QStringLiteral("Can't connect to a KVR DB: ");
    // Which database, and the driver's reason after it; never the password
    // or the library's own names.
    EXPECT_TRUE(line.text.startsWith(prefix + c.after)) << line.text.toStdString();
    if (c.after.endsWith(QStringLiteral(": "))) {
      EXPECT_GT(line.text.size(), (prefix + c.after).size()) << "no reason given";
    }
    EXPECT_FALSE(line.text.contains(QStringLiteral("secret-word")));
    EXPECT_FALSE(line.text.contains(QStringLiteral("qtdb"))) << line.text.toStdString();
    EXPECT_FALSE(line.text.contains(QStringLiteral("CKVRdb"))) << line.text.toStdString();
    ASSERT_NE(job->kvrdb, nullptr);
    // A connection that opened is closed again by the job's own thread.
    EXPECT_EQ(job->kvrdb->conn, -1);
    EXPECT_TRUE(QDir(krsets.inidir).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(rows().empty());
    job.reset();
    // The library was stopped with the thread object: numbering restarts.
    EXPECT_EQ(qtdb_getCIndex(), 0);
    reopen();
  }
}

// A data folder that is not there yet (the default one on a new machine) is
// made with the folders above it; one that cannot be made ends the job
// before any server is asked, with the folder and the reason.
TEST_P(KvrStart, AMissingDataFolderIsMadeOrEndsTheJobFirst)
{
  fillInventory(info, {{"ABC", "BHZ", "00", 20.0}});
  useKrsets();
  {
    // A plain file stands where a folder of the path should be.
    QFile plain(dir.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    const QString folder = dir.filePath(QStringLiteral("plain/DATA"));
    krsets.datadir = folder;
    Line line;
    std::unique_ptr<IsiJob> job = runUnasked(line);
    EXPECT_EQ(line.text, QStringLiteral("The KVR data folder cannot be created: ") + folder +
                             QStringLiteral(": Not a directory"));
    job.reset();
    reopen();
  }
  const QString folder = dir.filePath(QStringLiteral("new/DATA"));
  krsets.datadir = folder;
  const Line end = runJob({peers::isiAck(), int32Frame(kBHZ, kT0, counting(20, 3), 20), complete()}).back();
  EXPECT_TRUE(end.text.startsWith(QStringLiteral("Done ("))) << end.text.toStdString();
  const std::vector<Row> r = rows();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].cpath.rfind(folder.toStdString() + "/ABC/13/", 0), 0u) << r[0].cpath;
  EXPECT_EQ(samplesOf(fileOf(r[0])), asFloats(counting(20, 3)));
}

// With the global settings chosen, the connection and the data folder come
// from the KVR settings files; the krsets database fields, which name a
// database that cannot be opened, are not read.
TEST_P(KvrGlobalIni, ConnectionComesFromTheSettingsFiles)
{
  fillInventory(info, {{"ABC", "BHZ", "00", 20.0}});
  useKrsets();
  krsets.useglobalini = true;
  krsets.dbtype = 1;
  krsets.dbodbc = dir.filePath(QStringLiteral("missing/x.db"));
  krsets.datadir.clear();
  ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("kvr"))));
  QFile ini(dir.filePath(QStringLiteral("kvr/kvr.ini")));
  ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
  ini.write("[DATABASE]\nODBC=" + QByteArray(src.c_str()) + "\nUSER=u\nPASSWORD=p\n[DATA]\nDIR=" +
            QByteArray(datadir.c_str()) + "\n");
  ini.close();
  qputenv("KVR", dir.filePath(QStringLiteral("kvr")).toUtf8());

  peers::IacpServer server({script({peers::isiAck(), int32Frame(kBHZ, kT0, counting(20, 3), 20), complete()})});
  std::unique_ptr<IsiJob> job(new IsiJob(dbParams(server.port())));
  job->run();
  server.join();
  EXPECT_TRUE(job->last().text.startsWith(QStringLiteral("Done ("))) << job->last().text.toStdString();
  const std::vector<Row> r = rows();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(samplesOf(fileOf(r[0])), asFloats(counting(20, 3)));
}

// FLOAT32 and FLOAT64 records from a SeedLink server land in the store as
// the floats they are: no row is lost to an "unreadable" record.
TEST_P(KvrJob, FloatRecordsLandInTheStoreAsServed)
{
  CNRTSINFO seedInfo;
  sljob::fillInventory(seedInfo, {{"GE", "APE", "BHZ", "00"}, {"GE", "APE", "BHN", "00"}});
  useKrsets();
  const sljob::Stream z{"GE", "APE", "00", "BHZ", 20.0}, n{"GE", "APE", "00", "BHN", 20.0};
  const std::vector<float> f = recfix::wave<float>(400, 2.5e3f);
  const std::vector<double> d = recfix::wave<double>(300, 4.0e5);
  std::string data;
  unsigned seq = 1;
  for (const auto& r : recfix::floatRecords(z, sljob::kT0 + 60, f))
    data += peers::slDataPacket(seq++, r);
  for (const auto& r : recfix::floatRecords(n, sljob::kT0 + 60, d))
    data += peers::slDataPacket(seq++, r);
  peers::SeedLinkSession ses;
  ses.data = {data + "END"};
  peers::SeedLinkServer server({ses});
  GDT_params p = sljob::params(&seedInfo, server.port(), QString(), 2, 0);
  p.dir.clear();
  p.file.clear();
  std::unique_ptr<gdtjob::Job<GDT_seed>> job(new gdtjob::Job<GDT_seed>(p));
  job->run();
  EXPECT_TRUE(sljob::doneWith(job->last().text, "no")) << job->last().text.toStdString();

  const std::vector<Row> r = rows();
  ASSERT_EQ(r.size(), 2u);
  const Row* bhz = r[0].ch == "BHZ" ? &r[0] : &r[1];
  const Row* bhn = r[0].ch == "BHZ" ? &r[1] : &r[0];
  EXPECT_EQ(bhn->ch, "BHN");
  EXPECT_DOUBLE_EQ(bhz->tbegin, sljob::kT0 + 60);
  EXPECT_TRUE(recfix::sameBits(samplesOf(fileOf(*bhz)), f));
  EXPECT_TRUE(recfix::sameBits(samplesOf(fileOf(*bhn)), std::vector<float>(d.begin(), d.end())));
  job.reset();
  reopen();
}

INSTANTIATE_TEST_SUITE_P(All, KvrStaging, ::testing::Values(Kind::sqlite), backendName);
KVR_ON_BACKENDS(KvrJob);
INSTANTIATE_TEST_SUITE_P(All, KvrStart, ::testing::Values(Kind::sqlite), backendName);
INSTANTIATE_TEST_SUITE_P(All, KvrGlobalIni, ::testing::Values(Kind::odbc), backendName);
