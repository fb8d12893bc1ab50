// Packing 10 million samples of a 20 Hz-like signal as 512-byte STEIM2
// records through the writer, in packets of 1000 samples as a retrieval
// hands them over, beside libmseed's msr_pack called directly on all the
// same samples at once. Both write their records to a file. The rates are
// samples per second; their ratio is printed at the end.
#include "settings/krsets.h"
#include "output/wfdiscwriter.h"

#include "util/util.h"

#include "bench_common.h"

#include <benchmark/benchmark.h>
#include <libmseed.h>

#include <QDir>
#include <QString>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Compares two ways from one synthetic signal to STEIM2 records on disk. The writer side passes
// the samples to WriteData packet by packet and ends with WriteLastData before the file is closed;
// the libmseed side makes a single msr_pack call that hands each finished record to toFile. Both
// start at the same epoch second with the same network, station and channel codes, so they pack
// like for like. main removes the folder and prints the ratio only if pair returns true.
const int kSamples = 10000000;
const int kPacket = 1000;

// Microseism, a higher tone, noise and now and then a decaying quake train.
const std::vector<qint32>& samples()
{
  static const std::vector<qint32> s = [] {
    std::vector<qint32> v(static_cast<size_t>(kSamples));
    std::mt19937 rng(8);
    std::normal_distribution<double> noise(0.0, 40.0);
    double quake = 0.0;
    for (int i = 0; i < kSamples; ++i) {
      const double t = i / 20.0;
      if (i % 40000 == 20000)
        quake = 400000.0;
      // Half the train is gone after about 1,386 samples (69 s); 20,000 samples after its start it
      // is near 18, below the noise's deviation of 40.
      quake *= 0.9995;
      v[size_t(i)] = qint32(3000.0 * std::sin(2 * M_PI * 0.15 * t) + 400.0 * std::sin(2 * M_PI * 1.1 * t)
                            + quake * std::sin(2 * M_PI * 2.3 * t) + noise(rng));
    }
    return v;
  }();
  return s;
}

QString folder()
{
  static const QString f = QDir::tempPath() + QStringLiteral("/bench_writer_mseed_%1/").arg(getpid());
  QDir().mkpath(f);
  return f;
}

void setRate(benchmark::State& state)
{
  state.counters["samples_per_second"] =
      benchmark::Counter(double(state.iterations()) * kSamples, benchmark::Counter::kIsRate);
}

void BM_WriterSteim2(benchmark::State& state)
{
  // libmseed lets these variables override a record's byte order. Both benchmarks clear them, as a
  // filter may run either one alone.
  unsetenv("PACK_HEADER_BYTEORDER");
  unsetenv("PACK_DATA_BYTEORDER");
  initkrsets();
  krsets.msenc = 0;
  krsets.outputbyteorder = 1;
  const std::vector<qint32>& s = samples();
  ISI_GENERIC_TS ts;
  std::memset(&ts, 0, sizeof ts);
  for (auto _ : state) {
    QWfdiscWriter w;
    w.SetDestination(2);
    w.SetWorkingFile(QStringLiteral("bench"));
    w.SetGlobalFile(nullptr);
    w.SetWorkingDir(folder());
    w.SetNSCL("GE", "APE", "BHZ", "", 20.0);
    w.wfd.dfile = QStringLiteral("APE");
    w.wfd.samprate = 20.0;
    QString err;
    for (int i = 0; i < kSamples; i += kPacket) {
      ts.hdr.nsamp = kPacket;
      ts.hdr.nbytes = kPacket * 4;
      // 1,000 samples at 20 Hz last 50 s, so packet start times go 1.0e9, 1.0e9 + 50, 1.0e9 + 100
      // and form one unbroken series.
      ts.hdr.tofs.value = 1.0e9 + i / 20.0;
      ts.data = reinterpret_cast<UINT8*>(const_cast<qint32*>(&s[size_t(i)]));
      if (w.WriteData(4, util_order(), 1, &ts, nullptr, i == 0, err) < 0) {
        state.SkipWithError(err.toStdString().c_str());
        return;
      }
    }
    // Called once after the last packet, and able to fail on its own, so its result is checked
    // like those of the writes.
    if (w.WriteLastData(err) < 0) {
      state.SkipWithError(err.toStdString().c_str());
      return;
    }
    w.CloseFileHandle();
    w.DelWfdisc();
  }
  setRate(state);
}
BENCHMARK(BM_WriterSteim2)->Unit(benchmark::kMillisecond);

// The record handler of msr_pack; file is the pointer given to msr_pack beside it.
void toFile(char* record, int length, void* file)
{
  std::fwrite(record, 1, size_t(length), static_cast<FILE*>(file));
}

void BM_LibmseedMsrPack(benchmark::State& state)
{
  unsetenv("PACK_HEADER_BYTEORDER");
  unsetenv("PACK_DATA_BYTEORDER");
  // A private copy, since MSRecord takes a non-const pointer; it is made before the loop and so is
  // not timed.
  std::vector<qint32> s = samples();
  const std::string name = (folder() + QStringLiteral("direct.mseed")).toStdString();
  for (auto _ : state) {
    FILE* f = std::fopen(name.c_str(), "wb");
    if (!f) {
      state.SkipWithError("fopen failed");
      return;
    }
    MSRecord* m = msr_init(nullptr);
    std::strcpy(m->network, "GE");
    std::strcpy(m->station, "APE");
    std::strcpy(m->channel, "BHZ");
    m->dataquality = 'D';
    m->starttime = MS_EPOCH2HPTIME(1000000000);
    m->samprate = 20.0;
    m->reclen = 512;
    m->encoding = DE_STEIM2;
    m->byteorder = 1;
    m->sampletype = 'i';
    m->datasamples = s.data();
    m->numsamples = kSamples;
    int64_t done = 0;
    // The flush argument 1 also packs the last, part-filled record, so done must equal kSamples
    // below.
    const int made = msr_pack(m, toFile, f, &done, 1, 0);
    // msr_free would free datasamples too, but that memory belongs to the vector s.
    m->datasamples = nullptr;
    msr_free(&m);
    std::fclose(f);
    std::remove(name.c_str());
    if (made <= 0 || done != kSamples) {
      state.SkipWithError("msr_pack failed");
      return;
    }
  }
  setRate(state);
}
BENCHMARK(BM_LibmseedMsrPack)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
  bench::RateReporter reporter;
  if (!bench::runBenchmarks(argc, argv, reporter))
    return 1;
  QDir(folder()).removeRecursively();
  double ours, theirs;
  if (reporter.pair("BM_WriterSteim2", "BM_LibmseedMsrPack", ours, theirs))
    std::printf("writer %.4g samples/s, msr_pack %.4g samples/s, ratio %.3f\n", ours, theirs, ours / theirs);
  return 0;
}
