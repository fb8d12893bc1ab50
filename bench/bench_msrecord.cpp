// Decoding of 10,000 512-byte Steim-2 records of a seismic-like signal with
// sl_msr_parse, beside libmseed's msr_unpack of the same records. Both parse
// the header and blockettes and decode every sample of every record; the
// rates are samples per second and their ratio is printed at the end.
#include "seedlink/seedlink.h"

#include "bench_common.h"

#include <benchmark/benchmark.h>
#include <libmseed.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

const int kRecords = 10000;
const int kRecLen = 512;

struct Records {
    std::vector<char> bytes;  // kRecords records, one after another
    int64_t samples = 0;      // samples they hold together
};

// A broadband channel at 20 samples per second: microseism and a higher
// tone, noise, and now and then a decaying earthquake train far above the
// background, so that every Steim-2 word form occurs.
std::vector<int32_t> signal(size_t n)
{
    std::vector<int32_t> s(n);
    std::mt19937 rng(8);
    std::normal_distribution<double> noise(0.0, 40.0);
    double quake = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double t = i / 20.0;
        if (i % 40000 == 20000)
            quake = 400000.0;
        quake *= 0.9995;
        s[i] = static_cast<int32_t>(3000.0 * std::sin(2 * M_PI * 0.15 * t) +
                                    400.0 * std::sin(2 * M_PI * 1.1 * t) +
                                    quake * std::sin(2 * M_PI * 2.3 * t) + noise(rng));
    }
    return s;
}

void keepRecord(char *rec, int len, void *out)
{
    Records *r = static_cast<Records *>(out);
    if (r->bytes.size() < static_cast<size_t>(kRecords) * kRecLen && len == kRecLen)
        r->bytes.insert(r->bytes.end(), rec, rec + len);
}

// Packed once with libmseed, big-endian as servers send them.
const Records &records()
{
    static const Records recs = [] {
        Records r;
        std::vector<int32_t> samples = signal(static_cast<size_t>(kRecords) * 400);
        MSRecord *msr = msr_init(nullptr);
        std::strcpy(msr->network, "GE");
        std::strcpy(msr->station, "APE");
        std::strcpy(msr->location, "00");
        std::strcpy(msr->channel, "BHZ");
        msr->dataquality = 'D';
        msr->starttime = ms_time2hptime(2011, 185, 0, 0, 0, 0);
        msr->samprate = 20.0;
        msr->reclen = kRecLen;
        msr->encoding = DE_STEIM2;
        msr->byteorder = 1;
        msr->datasamples = samples.data();
        msr->numsamples = static_cast<int64_t>(samples.size());
        msr->sampletype = 'i';
        int64_t packed = 0;
        msr_pack(msr, keepRecord, &r, &packed, 1, 0);
        msr->datasamples = nullptr;
        msr_free(&msr);
        if (r.bytes.size() != static_cast<size_t>(kRecords) * kRecLen) {
            std::fprintf(stderr, "the signal packed into too few records\n");
            std::exit(1);
        }
        for (int i = 0; i < kRecords; ++i) {
            const unsigned char *h = reinterpret_cast<const unsigned char *>(&r.bytes[i * kRecLen]);
            r.samples += (h[30] << 8) | h[31];
        }
        return r;
    }();
    return recs;
}

void setRate(benchmark::State &state, int64_t decoded)
{
    state.counters["samples_per_second"] =
        benchmark::Counter(static_cast<double>(decoded), benchmark::Counter::kIsRate);
    state.counters["samples_per_record"] = static_cast<double>(records().samples) / kRecords;
}

void BM_SlMsrParse(benchmark::State &state)
{
    const Records &recs = records();
    SLMSrecord *msr = nullptr;
    int64_t decoded = 0;
    for (auto _ : state) {
        for (int i = 0; i < kRecords; ++i) {
            if (!sl_msr_parse(nullptr, &recs.bytes[i * kRecLen], &msr, 1, 1) ||
                msr->sample_count <= 0) {
                state.SkipWithError("sl_msr_parse failed");
                return;
            }
            decoded += msr->sample_count;
            benchmark::DoNotOptimize(msr->samples);
        }
    }
    sl_msr_free(&msr);
    if (decoded != recs.samples * static_cast<int64_t>(state.iterations()))
        state.SkipWithError("sl_msr_parse decoded a wrong number of samples");
    setRate(state, decoded);
}
BENCHMARK(BM_SlMsrParse)->Unit(benchmark::kMillisecond);

void BM_LibmseedMsrUnpack(benchmark::State &state)
{
    // msr_unpack takes a writable record, as it may fix up bytes in place.
    std::vector<char> bytes = records().bytes;
    MSRecord *msr = nullptr;
    int64_t decoded = 0;
    for (auto _ : state) {
        for (int i = 0; i < kRecords; ++i) {
            if (msr_unpack(&bytes[i * kRecLen], kRecLen, &msr, 1, 0) != MS_NOERROR) {
                state.SkipWithError("msr_unpack failed");
                return;
            }
            decoded += msr->numsamples;
            benchmark::DoNotOptimize(msr->datasamples);
        }
    }
    msr_free(&msr);
    setRate(state, decoded);
}
BENCHMARK(BM_LibmseedMsrUnpack)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
    bench::RateReporter reporter;
    if (!bench::runBenchmarks(argc, argv, reporter))
        return 1;
    double ours, theirs;
    if (reporter.pair("BM_SlMsrParse", "BM_LibmseedMsrUnpack", ours, theirs))
        std::printf("sl_msr_parse %.4g samples/s, msr_unpack %.4g samples/s, ratio %.3f\n", ours, theirs,
                    ours / theirs);
    return 0;
}
