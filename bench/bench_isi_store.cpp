// One hour of ten 100 Hz int32 channels (3.6 million samples) fetched from
// the ISI test server in the same process: through the whole retrieval
// thread into CSS 3.0 files (spool file, read-back, writers, wfdisc lines),
// beside the plain client fetch of the same stream. Both report samples per
// second, and their ratio store/fetch is the figure.
// Then the peak memory of a 1-hour and a 12-hour job: the spool file is on
// disk, so it must not grow with the window.
#include "retrieval/gdt_isi.h"
#include "settings/krsets.h"
#include "inventory/nrtsinfo.h"

#include "isi/isi.h"
#include "peers/isi_server.h"

#include "bench_common.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

const double kT0 = 1325771107.0;
const int kRate = 100;
const int kHour = 3600;
const int kPerPacket = 1000;  // 10 s of samples, about 2 KB compressed
const int kChannels = 10;
const char* const kNames[kChannels] = {"BHZ", "BHN", "BHE", "HHZ", "HHN", "HHE", "LHZ", "LHN", "LHE", "SHZ"};
const long kHourSamples = long(kChannels) * kRate * kHour;

void dropLine(const char*) {}

LOGIO* quietLog()
{
  static LOGIO log;
  static bool ready = logioInit(&log, nullptr, dropLine, "bench");
  (void) ready;
  return &log;
}

// A broadband-like signal: a few sines and noise, small differences.
std::vector<int32_t> signal(int n, unsigned seed)
{
  std::vector<int32_t> s(n);
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0.0, 30.0);
  for (int i = 0; i < n; ++i) {
    double t = double(i) / kRate;
    s[i] = (int32_t) (2000.0 * sin(2 * M_PI * 0.05 * t) + 600.0 * sin(2 * M_PI * 1.3 * t) + noise(rng));
  }
  return s;
}

// The packet payloads of one hour, the channels interleaved as a server
// sends them; later hours reuse them with their times moved on.
const std::vector<Bytes>& hourPayloads()
{
  static std::vector<Bytes> all = [] {
    std::vector<Bytes> v;
    std::vector<std::vector<int32_t>> data;
    for (unsigned c = 0; c < kChannels; ++c)
      data.push_back(signal(kRate * kHour, c + 1));
    for (int first = 0; first < kRate * kHour; first += kPerPacket) {
      for (int c = 0; c < kChannels; ++c) {
        peers::IsiPacket p;
        p.name = {"ABC", kNames[c], "  "};
        p.factor = kRate;
        p.tofs = kT0 + double(first) / kRate;
        p.samples.assign(data[c].begin() + first, data[c].begin() + first + kPerPacket);
        v.push_back(peers::isiPacketBytes(p));
      }
    }
    return v;
  }();
  return all;
}

void shiftTimes(Bytes& payload, double by)
{
  // tofs and tols follow the 12-byte name and the 4-byte rate, each a
  // big-endian double and a status word.
  for (size_t at : {size_t(16), size_t(26)}) {
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i)
      bits = (bits << 8) | payload[at + i];
    double t;
    memcpy(&t, &bits, sizeof t);
    t += by;
    memcpy(&bits, &t, sizeof bits);
    for (int i = 7; i >= 0; --i) {
      payload[at + i] = uint8_t(bits);
      bits >>= 8;
    }
  }
}

// The server's script: the acknowledgement, then `hours` hours of frames
// built and sent in pieces of about 1 MB (the server holds one hour of
// payloads, not the window), then the end of the request.
peers::IacpScript serverScript(int hours)
{
  peers::IacpScript script;
  script.lingerMs = 2000;
  script.steps.push_back(peers::isiAck());
  script.steps.push_back(peers::IacpStep::call([hours](peers::IacpConn& conn) {
    const std::vector<Bytes>& hour = hourPayloads();
    uint32_t seqno = 100;
    Bytes chunk;
    for (int h = 0; h < hours; ++h) {
      for (const Bytes& p : hour) {
        Bytes payload = p;
        if (h > 0)
          shiftTimes(payload, double(h) * kHour);
        Bytes f = peers::iacpFrameBytes(seqno++, peers::kIsiGenericTs, payload);
        chunk.insert(chunk.end(), f.begin(), f.end());
        if (chunk.size() >= (1u << 20)) {
          if (!conn.sendRaw(chunk))
            return false;
          chunk.clear();
        }
      }
    }
    return (chunk.empty() || conn.sendRaw(chunk)) &&
           conn.sendFrame(peers::kIacpAlert, peers::be32(IACP_ALERT_REQUEST_COMPLETE));
  }));
  return script;
}

void setupKrsets()
{
  initkrsets();
  krsets.lang = 0;
  krsets.wfdfmt = 0;
  krsets.outputbyteorder = 0;
  krsets.lddatefmt = 0;
}

class StoreJob : public GDT_isi
{
public:
  explicit StoreJob(const GDT_params& p) : GDT_isi(p, nullptr)
  {
    connect(this, &GDT_thread::Thread_signal1, this, [this](const QString& s, int, int type) {
      last = s;
      failed = type == 2;
    }, Qt::DirectConnection);
  }
  using GDT_isi::run;
  QString last;
  bool failed = false;
};

// One job of `hours` hours into CSS files in dir; false with the error line.
// With a benchmark's state, the test server's start and end are left out
// of the figure, as the fetch-only figure leaves them out.
bool storeJob(int hours, const QString& dir, std::string& error, benchmark::State* state = nullptr)
{
  if (state)
    state->PauseTiming();
  CNRTSINFO info;
  for (const char* name : kNames)
    info.AddStaChan(QStringLiteral("ABC"), QString(), QString::fromLatin1(name), QStringLiteral("  "), kRate, true,
                    true, nullptr);
  peers::IacpServer server({serverScript(hours)}, 30000);
  GDT_params p;
  p.info = &info;
  p.server.address = QStringLiteral("127.0.0.1");
  p.server.port = server.port();
  p.write_to = 1;
  p.dir = dir + '/';
  p.file = QStringLiteral("bench.wfdisc");
  p.timebeg = kT0;
  p.timeend = kT0 + double(hours) * kHour;
  StoreJob job(p);
  if (state)
    state->ResumeTiming();
  job.run();
  if (state)
    state->PauseTiming();
  server.join();
  if (state)
    state->ResumeTiming();
  error = job.last.toStdString();
  return !job.failed;
}

void BM_FetchOnly(benchmark::State& state)
{
  long samples = 0;
  for (auto _ : state) {
    state.PauseTiming();
    peers::IacpServer server({serverScript(1)}, 30000);
    ISI_PARAM par;
    isiInitDefaultPar(&par);
    isiSetServerPort(&par, server.port());
    isiSetLog(&par, quietLog());
    std::string spec;
    for (const char* name : kNames)
      spec += std::string(spec.empty() ? "" : "+") + "ABC." + name;
    ISI_DATA_REQUEST* req = isiAllocSimpleDataRequest(kT0, kT0 + kHour, spec.c_str());
    isiSetDatreqCompress(req, ISI_COMP_IDA);
    state.ResumeTiming();

    ISI_HANDLE* isi = isiInitiateDataRequest("127.0.0.1", &par, req);
    if (isi == nullptr) {
      state.SkipWithError("request failed");
      break;
    }
    int status;
    ISI_GENERIC_TS* ts;
    while ((ts = isiReadGenericTS(isi, &status)) != nullptr) {
      samples += ts->hdr.nsamp;
      benchmark::DoNotOptimize(ts->data);
    }
    isiClose(isi);

    state.PauseTiming();
    isiFreeDataRequest(req);
    if (status != ISI_READ_COMPLETE)
      state.SkipWithError("fetch did not complete");
    server.join();
    state.ResumeTiming();
  }
  state.counters["samples_per_second"] = benchmark::Counter(double(samples), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FetchOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FetchIntoCss(benchmark::State& state)
{
  long samples = 0;
  for (auto _ : state) {
    state.PauseTiming();
    QTemporaryDir dir;
    state.ResumeTiming();
    std::string error;
    if (!storeJob(1, dir.path(), error, &state)) {
      state.SkipWithError(error.c_str());
      break;
    }
    samples += kHourSamples;
    state.PauseTiming();
    dir.remove();
    state.ResumeTiming();
  }
  state.counters["samples_per_second"] = benchmark::Counter(double(samples), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FetchIntoCss)->Unit(benchmark::kMillisecond)->UseRealTime();

// The process's resident-set high-water mark in KiB, reset by resetPeak().
long peakKiB()
{
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    long value;
    if (key == "VmHWM:" && status >> value)
      return value;
  }
  return -1;
}

bool resetPeak()
{
  std::ofstream refs("/proc/self/clear_refs");
  refs << "5";
  return bool(refs);
}

}  // namespace

int main(int argc, char** argv)
{
  QCoreApplication app(argc, argv);
  setupKrsets();
  hourPayloads();  // built once, outside every figure
  bench::RateReporter reporter;
  if (!bench::runBenchmarks(argc, argv, reporter))
    return 1;

  double store, fetch;
  if (reporter.pair("BM_FetchIntoCss", "BM_FetchOnly", store, fetch))
    std::printf("fetch only %.4g samples/s, into CSS files %.4g samples/s, store/fetch %.3f (goal >= 0.4)\n",
                fetch, store, store / fetch);

  for (int hours : {1, 12}) {
    QTemporaryDir dir;
    const bool reset = resetPeak();
    std::string error;
    if (!storeJob(hours, dir.path(), error)) {
      std::printf("peak memory of a %d-hour job: the job failed: %s\n", hours, error.c_str());
      continue;
    }
    std::printf("peak memory of a %d-hour job (%ld samples): %.1f MiB%s\n", hours, hours * kHourSamples,
                peakKiB() / 1024.0, reset ? "" : " (process peak: the peak could not be reset)");
  }
  return 0;
}
