// IDA first-difference expansion and compression of one million 32-bit
// samples of a seismic-like signal, beside a plain copy of the same 4 MB as
// the limit of what any decoder could reach.
#include "util/util.h"

#include "bench_common.h"

#include <benchmark/benchmark.h>

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <random>
#include <vector>

namespace {

const int kSamples = 1000000;

// A sum of sines at 40 samples per second plus noise: small differences,
// mostly one or two bytes each, as a broadband channel gives.
const std::vector<int32_t>& Signal()
{
    static std::vector<int32_t> samples = [] {
        std::vector<int32_t> s(kSamples);
        std::mt19937 rng(1);
        std::normal_distribution<double> noise(0.0, 30.0);
        for (int i = 0; i < kSamples; ++i) {
            double t = i / 40.0;
            s[i] = (int32_t) (2000.0 * sin(2 * M_PI * 0.05 * t) + 600.0 * sin(2 * M_PI * 1.3 * t) +
                              150.0 * sin(2 * M_PI * 7.0 * t) + noise(rng));
        }
        return s;
    }();
    return samples;
}

const std::vector<uint8_t>& Compressed()
{
    static std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> b(5 * (size_t) kSamples);
        int len = utilIdaCompressINT32(b.data(), Signal().data(), kSamples);
        b.resize(len > 0 ? (size_t) len : 0);
        return b;
    }();
    return bytes;
}

void BM_IdaExpand(benchmark::State& state)
{
    const std::vector<uint8_t>& in = Compressed();
    std::vector<int32_t> out(kSamples);
    for (auto _ : state) {
        benchmark::DoNotOptimize(utilIdaExpandINT32(out.data(), in.data(), kSamples));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
    state.counters["bytes/sample"] = (double) in.size() / kSamples;
}
BENCHMARK(BM_IdaExpand)->Unit(benchmark::kMillisecond);

void BM_IdaExpandChecked(benchmark::State& state)
{
    const std::vector<uint8_t>& in = Compressed();
    std::vector<int32_t> out(kSamples);
    for (auto _ : state) {
        benchmark::DoNotOptimize(utilIdaExpandINT32Checked(out.data(), in.data(), in.size(), kSamples, nullptr));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_IdaExpandChecked)->Unit(benchmark::kMillisecond);

void BM_IdaCompress(benchmark::State& state)
{
    const std::vector<int32_t>& in = Signal();
    std::vector<uint8_t> out(5 * (size_t) kSamples);
    for (auto _ : state) {
        benchmark::DoNotOptimize(utilIdaCompressINT32(out.data(), in.data(), kSamples));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_IdaCompress)->Unit(benchmark::kMillisecond);

void BM_Memcpy(benchmark::State& state)
{
    const std::vector<int32_t>& in = Signal();
    std::vector<int32_t> out(kSamples);
    for (auto _ : state) {
        memcpy(out.data(), in.data(), sizeof(int32_t) * kSamples);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    bench::RateReporter reporter("items_per_second");
    if (!bench::runBenchmarks(argc, argv, reporter))
        return 1;
    // The figure is how many times a plain copy of the samples is faster.
    double copy, ours;
    if (reporter.pair("BM_Memcpy", "BM_IdaExpand", copy, ours))
        printf("utilIdaExpandINT32 %.4g samples/s, memcpy %.4g samples/s, %.2fx slower\n", ours, copy, copy / ours);
    if (reporter.pair("BM_Memcpy", "BM_IdaExpandChecked", copy, ours))
        printf("utilIdaExpandINT32Checked %.4g samples/s, memcpy %.4g samples/s, %.2fx slower\n", ours, copy,
               copy / ours);
    return 0;
}
