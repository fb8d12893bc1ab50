// A SeedLink retrieval of 100,000 records (three 20 Hz channels, some 310
// samples a record) from the test server in the same process into CSS 3.0
// files, beside two baselines over the same stream: the collection loop
// alone, and the collection loop plus a plain fwrite of each record's
// samples (decoded beforehand) into one file per channel, which is what
// storing the stream costs at the least. All report records per second;
// the retrieval should keep 0.85 of the second baseline's rate. The
// difference is the Steim decoding of every record and the per-record
// work of the thread and the writers.
//
// The same retrieval into Mini-SEED files stands beside the loop plus an
// fwrite of each record as it came: the difference is mostly the decoding
// that checks each record before it is copied.
#include "retrieval/gdt_seed.h"
#include "settings/krsets.h"
#include "inventory/nrtsinfo.h"

#include "peers/seedlink_server.h"
#include "seedlink/seedlink.h"

#include "bench_common.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <libmseed.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

const double kT0 = 1309737600.0;  // 2011-07-04 00:00:00
const int kRecords = 100000;
const char* const kChannels[] = {"BHZ", "BHN", "BHE"};

void keepFirst(char* record, int reclen, void* out)
{
  auto* s = static_cast<std::string*>(out);
  if (s->empty())
    s->assign(record, static_cast<size_t>(reclen));
}

void putBe16(std::string& r, int at, unsigned v)
{
  r[at] = char(v >> 8);
  r[at + 1] = char(v);
}

// One Steim-2 record of a smooth signal, for the channel.
std::string templateRecord(const char* chan, int* nsamp)
{
  MSRecord* msr = msr_init(nullptr);
  strcpy(msr->network, "GE");
  strcpy(msr->station, "APE");
  strcpy(msr->location, "00");
  strcpy(msr->channel, chan);
  msr->dataquality = 'D';
  msr->starttime = MS_EPOCH2HPTIME(kT0);
  msr->samprate = 20.0;
  msr->reclen = 512;
  msr->encoding = DE_STEIM2;
  msr->byteorder = 1;
  // A broadband-like signal: two sines and noise, as a station records.
  std::vector<int32_t> s(2000);
  std::mt19937 rng(7);
  std::normal_distribution<double> noise(0.0, 30.0);
  for (size_t i = 0; i < s.size(); ++i) {
    const double t = double(i) / 20.0;
    s[i] = static_cast<int32_t>(2000.0 * sin(2 * M_PI * 0.05 * t) + 600.0 * sin(2 * M_PI * 1.3 * t) + noise(rng));
  }
  msr->datasamples = s.data();
  msr->numsamples = static_cast<int64_t>(s.size());
  msr->sampletype = 'i';
  std::string out;
  int64_t packed = 0;
  msr_pack(msr, keepFirst, &out, &packed, 0, 0);
  msr->datasamples = nullptr;
  msr_free(&msr);
  *nsamp = (static_cast<unsigned char>(out[30]) << 8) | static_cast<unsigned char>(out[31]);
  return out;
}

// The records of the three channels, interleaved, each channel's records
// following on without gaps: the template's start time moved record by
// record.
const std::string& streamBytes()
{
  static const std::string all = [] {
    std::string s;
    s.reserve(static_cast<size_t>(kRecords) * SL_PACKET_SIZE + 3);
    std::string tmpl[3];
    int nsamp[3];
    for (int c = 0; c < 3; ++c)
      tmpl[c] = templateRecord(kChannels[c], &nsamp[c]);
    for (int i = 0; i < kRecords; ++i) {
      const int c = i % 3;
      std::string r = tmpl[c];
      const double t = kT0 + double(i / 3) * nsamp[c] / 20.0;
      const long whole = static_cast<long>(std::floor(t));
      const long day = (whole - 1293840000L) / 86400;  // 2011-01-01
      const long sec = whole % 86400;
      putBe16(r, 20, 2011);
      putBe16(r, 22, static_cast<unsigned>(day + 1));
      r[24] = char(sec / 3600);
      r[25] = char(sec / 60 % 60);
      r[26] = char(sec % 60);
      putBe16(r, 28, static_cast<unsigned>(std::lround((t - whole) * 10000.0)));
      char head[9];
      snprintf(head, sizeof head, "SL%06X", static_cast<unsigned>(i + 1) & 0xFFFFFFu);
      s.append(head, 8);
      s += r;
    }
    return s + "END";
  }();
  return all;
}

// Each channel's samples of its template record, as libmseed decodes them.
const std::vector<int32_t>& templateSamples(int c)
{
  static const std::vector<std::vector<int32_t>> all = [] {
    std::vector<std::vector<int32_t>> v(3);
    for (int k = 0; k < 3; ++k) {
      int nsamp = 0;
      std::string r = templateRecord(kChannels[k], &nsamp);
      MSRecord* msr = nullptr;
      if (msr_parse(&r[0], 512, &msr, 512, 1, 0) == MS_NOERROR && msr->sampletype == 'i') {
        const int32_t* d = static_cast<const int32_t*>(msr->datasamples);
        v[static_cast<size_t>(k)].assign(d, d + msr->numsamples);
      }
      msr_free(&msr);
    }
    return v;
  }();
  return all[static_cast<size_t>(c)];
}

peers::SeedLinkSession session()
{
  peers::SeedLinkSession s;
  s.data = {streamBytes()};
  s.maxMs = 600000;
  return s;
}

// The retrieval thread into CSS 3.0 files (writeTo 1) or Mini-SEED files
// (writeTo 2; each record is decoded and checked before it is copied).
void retrieval(benchmark::State& state, int writeTo)
{
  const std::string& bytes = streamBytes();
  (void)bytes;
  initkrsets();
  krsets.lang = 0;
  CNRTSINFO info;
  for (const char* c : kChannels)
    info.AddStaChan(QStringLiteral("APE"), QStringLiteral("GE"), QString::fromLatin1(c), QStringLiteral("00"), 20.0,
                    true, true, nullptr);
  long records = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto dir = std::make_unique<QTemporaryDir>();
    auto server = std::make_unique<peers::SeedLinkServer>(std::vector<peers::SeedLinkSession>{session()});
    GDT_params p;
    p.info = &info;
    p.server.address = QStringLiteral("127.0.0.1");
    p.server.port = server->port();
    p.server.protocol = 2;
    p.write_to = writeTo;
    p.dir = dir->path() + '/';
    p.file = QStringLiteral("bench.wfdisc");
    p.timebeg = kT0;
    p.timeend = kT0 + 86400;
    QString last;
    int kind = 0;
    auto job = std::make_unique<GDT_seed>(p, nullptr);
    QObject::connect(job.get(), &GDT_thread::Thread_signal1, job.get(),
                     [&](const QString& s, int, int t) {
                       last = s;
                       kind = t;
                     },
                     Qt::DirectConnection);
    state.ResumeTiming();

    job->start();
    job->wait();

    // Clearing up (the server's thread, the files) is not the retrieval's.
    state.PauseTiming();
    job.reset();
    server->join();
    server.reset();
    dir.reset();
    if (kind != 1 || !last.startsWith(QStringLiteral("Done (no gaps"))) {
      state.SkipWithError(last.toUtf8().constData());
      break;
    }
    records += kRecords;
    state.ResumeTiming();
  }
  state.counters["records_per_second"] = benchmark::Counter(double(records), benchmark::Counter::kIsRate);
}

void BM_RetrievalIntoCss(benchmark::State& state)
{
  retrieval(state, 1);
}

void BM_RetrievalIntoMiniSeed(benchmark::State& state)
{
  retrieval(state, 2);
}

// The collection loop's connection to the server for the three streams
// over the day.
slcd_s* loopConnection(int port)
{
  slcd_s* slcd = sl_newslcd();
  slcd->server_address = strdup(("127.0.0.1:" + std::to_string(port)).c_str());
  slcd->window_begin = strdup("2011,7,4,0,0,0");
  slcd->window_end = strdup("2011,7,5,0,0,0");
  sl_parse_streamlist(slcd, "GE_APE:00BHZ.D,GE_APE:00BHN.D,GE_APE:00BHE.D", nullptr);
  return slcd;
}

// Closes and frees the loop's connection, then waits for the server.
void endLoop(slcd_s* slcd, std::unique_ptr<peers::SeedLinkServer>& server)
{
  if (slcd->socket != -1)
    slcd->socket = sl_disconnect(slcd);
  sl_freeslcd(slcd);
  server->join();
  server.reset();
}

void BM_CollectLoopOnly(benchmark::State& state)
{
  const std::string& bytes = streamBytes();
  (void)bytes;
  sl_loginit(0, nullptr, nullptr, nullptr, nullptr);
  long records = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto server = std::make_unique<peers::SeedLinkServer>(std::vector<peers::SeedLinkSession>{session()});
    slcd_s* slcd = loopConnection(server->port());
    SLuserctl uc = {nullptr, 20, 1, nullptr};
    state.ResumeTiming();

    char* packet = nullptr;
    long n = 0;
    while (sl_collect(slcd, &packet, &uc) == 1)
      if (sl_packettype(packet) == SLPKT_DATA)
        ++n;

    state.PauseTiming();
    endLoop(slcd, server);
    if (n != kRecords) {
      state.SkipWithError("the loop did not hand out every record");
      break;
    }
    records += n;
    state.ResumeTiming();
  }
  state.counters["records_per_second"] = benchmark::Counter(double(records), benchmark::Counter::kIsRate);
}

// The collection loop plus an fwrite per record into one file per channel:
// of the record's decoded samples (raw 0), or of the record itself (raw 1),
// which is what a Mini-SEED copy costs at the least.
void loopPlusFwrite(benchmark::State& state, bool raw)
{
  const std::string& bytes = streamBytes();
  (void)bytes;
  for (int c = 0; c < 3; ++c)
    if (templateSamples(c).empty()) {
      state.SkipWithError("the template records do not decode");
      return;
    }
  sl_loginit(0, nullptr, nullptr, nullptr, nullptr);
  long records = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto dir = std::make_unique<QTemporaryDir>();
    auto server = std::make_unique<peers::SeedLinkServer>(std::vector<peers::SeedLinkSession>{session()});
    slcd_s* slcd = loopConnection(server->port());
    SLuserctl uc = {nullptr, 20, 1, nullptr};
    state.ResumeTiming();

    FILE* out[3];
    bool opened = true;
    for (int c = 0; c < 3; ++c) {
      out[c] = std::fopen((dir->path().toStdString() + '/' + kChannels[c] + ".w").c_str(), "wb");
      opened = opened && out[c] != nullptr;
    }
    char* packet = nullptr;
    long n = 0;
    bool written = opened;
    while (opened && sl_collect(slcd, &packet, &uc) == 1) {
      if (sl_packettype(packet) != SLPKT_DATA)
        continue;
      ++n;
      // The channel code's last letter (BHZ, BHN, BHE) names the file.
      const char last = packet[SL_HEADER_SIZE + 17];
      const int c = last == 'Z' ? 0 : last == 'N' ? 1 : 2;
      if (raw) {
        written = std::fwrite(packet + SL_HEADER_SIZE, 1, SL_RECORD_SIZE, out[c]) == SL_RECORD_SIZE && written;
      } else {
        const std::vector<int32_t>& s = templateSamples(c);
        written = std::fwrite(s.data(), sizeof s[0], s.size(), out[c]) == s.size() && written;
      }
    }
    for (int c = 0; c < 3; ++c)
      written = out[c] != nullptr && std::fclose(out[c]) == 0 && written;

    state.PauseTiming();
    endLoop(slcd, server);
    dir.reset();
    if (!written || n != kRecords) {
      state.SkipWithError("the loop did not hand out or write every record");
      break;
    }
    records += n;
    state.ResumeTiming();
  }
  state.counters["records_per_second"] = benchmark::Counter(double(records), benchmark::Counter::kIsRate);
}

void BM_CollectLoopPlusFwrite(benchmark::State& state)
{
  loopPlusFwrite(state, false);
}

void BM_CollectLoopPlusRecordFwrite(benchmark::State& state)
{
  loopPlusFwrite(state, true);
}

}  // namespace

BENCHMARK(BM_RetrievalIntoCss)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CollectLoopOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CollectLoopPlusFwrite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_RetrievalIntoMiniSeed)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CollectLoopPlusRecordFwrite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

int main(int argc, char** argv)
{
  QCoreApplication app(argc, argv);
  bench::RateReporter reporter("records_per_second");
  if (!bench::runBenchmarks(argc, argv, reporter))
    return 1;
  double ours, base;
  if (reporter.pair("BM_RetrievalIntoCss", "BM_CollectLoopPlusFwrite", ours, base))
    std::printf("collection loop plus fwrite %.4g records/s, retrieval into CSS files %.4g records/s, "
                "retrieval/baseline %.3f (goal >= 0.85)\n",
                base, ours, ours / base);
  if (reporter.pair("BM_RetrievalIntoCss", "BM_CollectLoopOnly", ours, base))
    std::printf("collection loop alone %.4g records/s, retrieval/loop %.3f\n", base, ours / base);
  if (reporter.pair("BM_RetrievalIntoMiniSeed", "BM_CollectLoopPlusRecordFwrite", ours, base))
    std::printf("collection loop plus fwrite of each record %.4g records/s, retrieval into Mini-SEED files "
                "(every record decoded and checked) %.4g records/s, retrieval/baseline %.3f\n",
                base, ours, ours / base);
  return 0;
}
