// A day of 3 channels at 100 Hz through the output writer into a KVR store
// on SQLite: int32 packets of 1000 samples staged as floats, each channel's
// day then stored through dbWrite in its 24 hourly blocks. Beside it the
// same packets through the same writer into plain float data files (CSS
// "f4"). Rates are samples per second of wall time, the median of five runs
// each; the ratio is printed at the end.
#include "settings/krsets.h"
#include "output/wfdiscwriter.h"

#include "kvrdb/kvrdb.h"
#include "util/util.h"

#include "bench_common.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const int kRate = 100;
const int kHours = 24;
const int kChannels = 3;
const int kPacket = 1000;
// Samples of one channel: 100 * 3600 * 24 = 8,640,000. This must stay a multiple of kPacket (here
// 8640 packets), because feed always hands over a full packet and would otherwise read past the
// end of day().
const int kDay = kRate * 3600 * kHours;
const char* const kChan[kChannels] = {"BHZ", "BHN", "BHE"};
const double kStart = 1296705600.0; // 2011-02-03 04:00:00 UTC

const std::vector<qint32>& day()
{
  static const std::vector<qint32> v = [] {
    std::vector<qint32> s(kDay);
    // The product is formed in 64 bits because i * 7919 reaches about 6.8e10. Values run from
    // -100000 to 99999 (i = 0 gives -100000, i = 1 gives -92081), small enough for a float to hold
    // each one exactly.
    for (int i = 0; i < kDay; ++i)
      s[size_t(i)] = qint32((static_cast<long long>(i) * 7919) % 200000 - 100000);
    return s;
  }();
  return v;
}

// The process id keeps concurrent runs apart, and whatever an earlier use left under the same name
// is deleted first. The caller removes the directory when done.
QString scratch(const char* what)
{
  const QString f =
      QDir::tempPath() + QStringLiteral("/bench_kvr_writer_%1_%2").arg(getpid()).arg(QLatin1String(what));
  QDir(f).removeRecursively();
  QDir().mkpath(f);
  return f;
}

// One iteration counts 3 * 8,640,000 = 25,920,000 samples. kIsRate divides the total by the
// measured time, which is wall time here because both benchmarks ask for UseRealTime.
void setRate(benchmark::State& state)
{
  state.counters["samples_per_second"] =
      benchmark::Counter(double(state.iterations()) * kChannels * kDay, benchmark::Counter::kIsRate);
}

// Creates the tables over a connection of its own, closed again before the store opens the file.
// The script is cut at every semicolon before comment lines are dropped, so it must have no
// semicolon inside a comment or a string literal.
bool makeSchema(const QString& dbfile)
{
  QFile f(QStringLiteral(KVR_SCHEMA_DIR "/kvr_sqlite.sql"));
  if (!f.open(QIODevice::ReadOnly))
    return false;
  const int c = qtdb.qtdb_getCIndex();
  // Named rather than temporary, because info.database only points into its bytes.
  const QByteArray src = dbfile.toUtf8();
  tqtdb_setupinfo_ info{};
  info.dbtype = 1;
  info.database = src.constData();
  qtdb.qtdb_setup(c, &info);
  if (!qtdb.qtdb_connect(c))
    return false;
  bool ok = true;
  for (const QByteArray& stmt : f.readAll().split(';')) {
    QByteArray text;
    for (const QByteArray& line : stmt.split('\n'))
      if (!line.trimmed().startsWith("--"))
        text += line + "\n";
    if (text.trimmed().isEmpty())
      continue;
    const int q = qtdb.qtdb_getQIndex(c);
    // After the first failure the short circuit skips the remaining statements, while each query
    // index is still released and the connection still closed.
    ok = ok && qtdb.qtdb_exec(q, text.constData(), false);
    qtdb.qtdb_deleteQ(q);
  }
  qtdb.qtdb_disconnect(c);
  qtdb.qtdb_deleteC(c);
  return ok;
}

// One writer per channel, every packet of the day into each, then the end
// of the segment: the wfdisc line or the database store.
bool feed(int destination, const QString& dir, CKVRdb* store, QString& err)
{
  std::vector<std::unique_ptr<QWfdiscWriter>> writers;
  for (int c = 0; c < kChannels; ++c) {
    std::unique_ptr<QWfdiscWriter> w(new QWfdiscWriter);
    w->SetDestination(destination);
    w->SetWorkingDir(dir);
    w->SetWorkingFile(QStringLiteral("bench.wfdisc"));
    w->SetKVR(store);
    w->SetNSCL(QByteArray(), "OBN", kChan[c], "", kRate);
    w->wfd.dfile = QStringLiteral("OBN.%1.w").arg(QLatin1String(kChan[c]));
    w->wfd.samprate = kRate;
    w->wfd.time = kStart;
    w->wfd.nsamp = 0;
    writers.push_back(std::move(w));
  }
  ISI_GENERIC_TS ts;
  std::memset(&ts, 0, sizeof ts);
  const std::vector<qint32>& s = day();
  // Channels take turns packet by packet, so all three writers are in progress at once. Packet i =
  // 1000 starts 10 s after kStart.
  for (int i = 0; i < kDay; i += kPacket)
    for (auto& w : writers) {
      ts.hdr.nsamp = kPacket;
      ts.hdr.nbytes = kPacket * 4;
      ts.hdr.tofs.value = kStart + double(i) / kRate;
      // Borrowed from day(), not copied: every channel gets the same samples, and ts must never
      // free them.
      ts.data = reinterpret_cast<UINT8*>(const_cast<qint32*>(&s[size_t(i)]));
      if (w->WriteData(4, util_order(), 1, &ts, nullptr, i == 0, err) < 0)
        return false;
    }
  for (auto& w : writers) {
    if (!w->WriteWfdisc(err))
      return false;
    w->CloseFileHandle();
  }
  return true;
}

void BM_WriterIntoStore(benchmark::State& state)
{
  // The day's samples are made once, outside the timing of either side.
  day();
  initkrsets();
  QString err;
  if (!load_qtdb(err)) {
    state.SkipWithError("the SQL library did not start");
    return;
  }
  for (auto _ : state) {
    // Only feed is timed, including its final WriteWfdisc calls. Schema, connection and cleanup
    // fall in the pauses.
    state.PauseTiming();
    const QString dir = scratch("store");
    const QString dbfile = dir + QStringLiteral("/kvr.db");
    QDir().mkpath(dir + QStringLiteral("/data"));
    if (!makeSchema(dbfile)) {
      state.SkipWithError("no schema");
      return;
    }
    std::unique_ptr<CKVRdb> db(new CKVRdb);
    tqtdb_settings_ settings;
    settings.dbtype = 1;
    settings.src = dbfile;
    db->SetParam(settings);
    db->SetParam("data", (dir + QStringLiteral("/data")).toUtf8().constData());
    char* e = nullptr;
    if (!db->dbConnect(&e)) {
      state.SkipWithError(e ? e : "no connection");
      std::free(e);
      return;
    }
    state.ResumeTiming();
    if (!feed(0, dir, db.get(), err)) {
      state.SkipWithError(err.toStdString().c_str());
      return;
    }
    state.PauseTiming();
    // The database is closed before its directory is deleted.
    db->dbDisconnect();
    db.reset();
    QDir(dir).removeRecursively();
    state.ResumeTiming();
  }
  setRate(state);
}
// Each repetition is a single pass into a fresh store. The median aggregate is reported after the
// individual runs, so it is the value left in RateReporter, under the bare function name that main
// looks up.
BENCHMARK(BM_WriterIntoStore)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->UseRealTime();

void BM_WriterIntoFloatFiles(benchmark::State& state)
{
  day();
  initkrsets();
  krsets.wfdfmt = 3; // f4
  QString err;
  for (auto _ : state) {
    state.PauseTiming();
    const QString dir = scratch("plain");
    state.ResumeTiming();
    if (!feed(1, dir, nullptr, err)) {
      state.SkipWithError(err.toStdString().c_str());
      return;
    }
    state.PauseTiming();
    QDir(dir).removeRecursively();
    state.ResumeTiming();
  }
  setRate(state);
}
BENCHMARK(BM_WriterIntoFloatFiles)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
  QCoreApplication app(argc, argv);
  bench::RateReporter reporter;
  if (!bench::runBenchmarks(argc, argv, reporter))
    return 1;
  double ours, plain;
  // Nothing is printed when a filter or an error leaves out either side. A ratio below 1 means the
  // store is slower: 20 against 40 million samples/s gives 0.5.
  if (reporter.pair("BM_WriterIntoStore", "BM_WriterIntoFloatFiles", ours, plain))
    std::printf("writer into KVR store %.4g samples/s, into float files %.4g samples/s, store/files %.3f\n",
                ours, plain, ours / plain);
  return 0;
}
