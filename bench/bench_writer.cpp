// Writing 10 million int32 samples to a CSS data file through the output
// writer, in packets of 1000 samples as a retrieval hands them over: the
// direct path ("i4", the packet's own bytes) and a converting one ("f4"),
// beside a plain buffered fwrite of the same bytes in the same pieces. The
// rates are bytes of input per second; the ratio is printed at the end.
#include "settings/krsets.h"
#include "output/wfdiscwriter.h"

#include "util/util.h"

#include "bench_common.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QString>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Pushes one fixed array of integers through QWfdiscWriter in 10,000 packets an iteration, and
// through bare fwrite calls of the same size for comparison. throughWriter does the work for both
// writer benchmarks, which differ only in the wfdfmt value it puts into the global krsets. Files
// go into a folder named after the process, and main removes it after the runs. main then divides
// the baseline's rate by each writer rate, so a ratio above 1 means the writer is slower.
const int kSamples = 10000000;
const int kPacket = 1000;

const std::vector<qint32>& samples()
{
  static const std::vector<qint32> s = [] {
    std::vector<qint32> v(kSamples);
    // 64-bit arithmetic, as i * 7919 reaches about 7.9e10. The values stay between -100000 and
    // 99999.
    for (int i = 0; i < kSamples; ++i)
      v[size_t(i)] = qint32((qint64(i) * 7919) % 200000 - 100000);
    return v;
  }();
  return s;
}

QString folder()
{
  static const QString f = QDir::tempPath() + QStringLiteral("/bench_writer_%1/").arg(getpid());
  QDir().mkpath(f);
  return f;
}

void setRate(benchmark::State& state)
{
  // Four bytes of input a sample on every path, also where the writer converts: 40,000,000 bytes
  // an iteration.
  state.counters["bytes_per_second"] = benchmark::Counter(
      double(state.iterations()) * kSamples * 4.0, benchmark::Counter::kIsRate);
}

void throughWriter(benchmark::State& state, int wfdfmt)
{
  initkrsets();
  krsets.wfdfmt = wfdfmt;
  const std::vector<qint32>& s = samples();
  ISI_GENERIC_TS ts;
  std::memset(&ts, 0, sizeof ts);
  for (auto _ : state) {
    QWfdiscWriter w;
    w.SetDestination(1);
    w.SetWorkingDir(folder());
    w.SetWorkingFile(QStringLiteral("bench.wfdisc"));
    w.wfd.dfile = QStringLiteral("bench.w");
    w.wfd.samprate = 20.0;
    w.wfd.time = 0.0;
    w.wfd.nsamp = 0;
    QString err;
    for (int i = 0; i < kSamples; i += kPacket) {
      ts.hdr.nsamp = kPacket;
      ts.hdr.nbytes = kPacket * 4;
      // Packets join without a gap: at 20 Hz the one at i = 1000 starts 50 s after the first, one
      // interval past that one's last sample at 49.95 s.
      ts.hdr.tofs.value = 1.0e9 + i / 20.0;
      // Points into the shared array without copying; the cast is there because the field is not
      // const.
      ts.data = reinterpret_cast<UINT8*>(const_cast<qint32*>(&s[size_t(i)]));
      if (w.WriteData(4, util_order(), 1, &ts, nullptr, i == 0, err) < 0) {
        state.SkipWithError(err.toStdString().c_str());
        return;
      }
    }
    // Timed as well, to match the fclose and remove in the baseline's loop.
    w.CloseFileHandle();
    w.DelWfdisc();
  }
  setRate(state);
}

void BM_WriterDirect(benchmark::State& state)
{
  throughWriter(state, 0);
}
BENCHMARK(BM_WriterDirect)->Unit(benchmark::kMillisecond);

void BM_WriterToFloat(benchmark::State& state)
{
  throughWriter(state, 3);
}
BENCHMARK(BM_WriterToFloat)->Unit(benchmark::kMillisecond);

void BM_PlainFwrite(benchmark::State& state)
{
  const std::vector<qint32>& s = samples();
  const std::string name = (folder() + QStringLiteral("plain.w")).toStdString();
  for (auto _ : state) {
    FILE* f = std::fopen(name.c_str(), "wb");
    if (!f) {
      state.SkipWithError("fopen failed");
      return;
    }
    for (int i = 0; i < kSamples; i += kPacket)
      if (std::fwrite(&s[size_t(i)], 4, kPacket, f) != size_t(kPacket)) {
        state.SkipWithError("fwrite failed");
        std::fclose(f);
        return;
      }
    std::fclose(f);
    std::remove(name.c_str());
  }
  setRate(state);
}
BENCHMARK(BM_PlainFwrite)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
  bench::RateReporter reporter("bytes_per_second");
  if (!bench::runBenchmarks(argc, argv, reporter))
    return 1;
  QDir(folder()).removeRecursively();
  const auto plain = reporter.rates.find("BM_PlainFwrite");
  // Without a positive baseline rate, as when a filter left it out, there is nothing to divide by.
  if (plain == reporter.rates.end() || plain->second <= 0)
    return 0;
  for (const char* name : {"BM_WriterDirect", "BM_WriterToFloat"}) {
    const auto ours = reporter.rates.find(name);
    if (ours != reporter.rates.end())
      std::printf("%s %.4g bytes/s, plain fwrite %.4g bytes/s, plain/ours %.3f\n", name,
                  ours->second, plain->second, plain->second / ours->second);
  }
  return 0;
}
