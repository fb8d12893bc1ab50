// Storing 24 hours of 3 channels at 100 Hz in a KVR store on SQLite through
// dbWrite, in the one-hour pieces the output writer hands over, beside
// writing the same floats to one plain file per hour and channel. Rates are
// samples per second of wall time, the store's commits included, the median
// of five runs each; the ratio is printed at the end.
#include "kvrdb/kvrdb.h"

#include "bench_common.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Times two ways of storing the same day of data: dbWrite into a freshly made SQLite store, and
// fwrite into 72 plain files. Both send the one buffer from hour() 24 times for each of three
// channels, so an iteration moves 25,920,000 floats on either side. Making the folders and the
// schema and removing them again happens with the timer paused. The store side needs load_qtdb
// first, then makeSchema on the new file, and only then dbConnect and the writes. setRate turns
// the iterations into a rate, which main picks out of the reporter to print the ratio.
const int kRate = 100;
const int kHours = 24;
const int kChannels = 3;
const int kHour = kRate * 3600;
const char* const kChan[kChannels] = {"BHZ", "BHN", "BHE"};
const double kStart = 1296705600.0; // 2011-02-03 04:00:00 UTC

const std::vector<float>& hour()
{
  static const std::vector<float> v = [] {
    std::vector<float> s(kHour);
    // The product needs 64 bits: 359,999 * 7919 is about 2.85e9, above the int limit. Values run
    // from -2500 to 2499.75; i = 3 gives 23757, then 3757, then -6243, stored as -1560.75.
    for (int i = 0; i < kHour; ++i)
      s[size_t(i)] = float((static_cast<long long>(i) * 7919) % 20000 - 10000) * 0.25f;
    return s;
  }();
  return v;
}

// The process id keeps runs at the same time apart, and leftovers are removed so that each
// repetition starts empty.
QString scratch(const char* what)
{
  const QString f = QDir::tempPath() + QStringLiteral("/bench_kvrdb_%1_%2").arg(getpid()).arg(QLatin1String(what));
  QDir(f).removeRecursively();
  QDir().mkpath(f);
  return f;
}

void setRate(benchmark::State& state)
{
  state.counters["samples_per_second"] =
      benchmark::Counter(double(state.iterations()) * kHours * kChannels * kHour, benchmark::Counter::kIsRate);
}

bool makeSchema(const QString& dbfile)
{
  QFile f(QStringLiteral(KVR_SCHEMA_DIR "/kvr_sqlite.sql"));
  if (!f.open(QIODevice::ReadOnly))
    return false;
  const int c = qtdb.qtdb_getCIndex();
  // info.database points into src's buffer, so src must be a named variable that outlives the
  // setup call.
  const QByteArray src = dbfile.toUtf8();
  tqtdb_setupinfo_ info{};
  info.dbtype = 1;
  info.database = src.constData();
  qtdb.qtdb_setup(c, &info);
  if (!qtdb.qtdb_connect(c))
    return false;
  const int q = qtdb.qtdb_getQIndex(c);
  // The split is purely textual, so the schema may hold no semicolon inside a literal, a comment
  // or a trigger body. Comment lines are dropped after it, and the blank rest behind the last
  // semicolon is skipped.
  for (const QByteArray& stmt : f.readAll().split(';')) {
    QByteArray text;
    for (const QByteArray& line : stmt.split('\n'))
      if (!line.trimmed().startsWith("--"))
        text += line + "\n";
    if (!text.trimmed().isEmpty() && !qtdb.qtdb_exec(q, text.constData(), false))
      return false;
  }
  qtdb.qtdb_deleteC(c);
  return true;
}

void BM_KvrStore(benchmark::State& state)
{
  // The hour of samples is made once, outside the timing of either side.
  hour();
  QString err;
  if (!load_qtdb(err)) {
    state.SkipWithError("the SQL library did not start");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    const QString dir = scratch("store");
    const QString dbfile = dir + QStringLiteral("/kvr.db");
    if (!makeSchema(dbfile)) {
      state.SkipWithError("no schema");
      return;
    }
    CKVRdb db;
    tqtdb_settings_ s;
    s.dbtype = 1;
    s.src = dbfile;
    db.SetParam(s);
    db.SetParam("data", (dir + QStringLiteral("/data")).toUtf8().constData());
    QDir().mkpath(dir + QStringLiteral("/data"));
    char* e = nullptr;
    if (!db.dbConnect(&e)) {
      state.SkipWithError(e ? e : "no connection");
      std::free(e);
      return;
    }
    db.SetWriteMode(0);
    state.ResumeTiming();
    for (int h = 0; h < kHours; ++h)
      for (int c = 0; c < kChannels; ++c) {
        const double t = kStart + h * 3600.0;
        // The end time is that of the last sample: t + 359999 / 100 = t + 3599.99, so the next
        // hour, at t + 3600, follows one sample interval later.
        if (db.dbWrite(const_cast<float*>(hour().data()), kHour, "OBN", kChan[c], "", "", t,
                       t + (kHour - 1) / double(kRate), "korblin_Qt", kRate, 0, 0) < 0) {
          state.SkipWithError("dbWrite failed");
          return;
        }
      }
    state.PauseTiming();
    // Disconnect first, so the database file is not removed under an open connection.
    db.dbDisconnect();
    QDir(dir).removeRecursively();
    state.ResumeTiming();
  }
  setRate(state);
}
BENCHMARK(BM_KvrStore)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->UseRealTime();

void BM_PlainFiles(benchmark::State& state)
{
  hour();
  for (auto _ : state) {
    state.PauseTiming();
    const QString dir = scratch("plain");
    state.ResumeTiming();
    for (int h = 0; h < kHours; ++h)
      for (int c = 0; c < kChannels; ++c) {
        const QByteArray name = (dir + QStringLiteral("/%1_%2.f4").arg(h).arg(QLatin1String(kChan[c]))).toUtf8();
        FILE* f = std::fopen(name.constData(), "wb");
        if (!f || std::fwrite(hour().data(), 4, kHour, f) != size_t(kHour)) {
          state.SkipWithError("fwrite failed");
          if (f)
            std::fclose(f);
          return;
        }
        // Closing is timed, since it writes out what stdio still buffers.
        std::fclose(f);
      }
    state.PauseTiming();
    QDir(dir).removeRecursively();
    state.ResumeTiming();
  }
  setRate(state);
}
BENCHMARK(BM_PlainFiles)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
  QCoreApplication app(argc, argv);
  bench::RateReporter reporter;
  if (!bench::runBenchmarks(argc, argv, reporter))
    return 1;
  double ours, plain;
  if (reporter.pair("BM_KvrStore", "BM_PlainFiles", ours, plain))
    std::printf("KVR store %.4g samples/s, plain files %.4g samples/s, store/plain %.3f\n", ours, plain,
                ours / plain);
  return 0;
}
