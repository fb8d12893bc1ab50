// One hour of three 100 Hz int32 channels (1.08 million samples) fetched
// through the ISI client from the test server in the same process, beside
// the pure IDA expansion of the same packets, the bare IACP transport of
// their frames and a plain loopback copy of the same bytes. Each reports
// samples per second; the figure is the fetch's time over the expansion's.
#include "isi/isi.h"
#include "peers/isi_server.h"
#include "peers/tcp_peer.h"

#include "bench_common.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <math.h>
#include <netinet/in.h>
#include <stdio.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

const double kT0 = 1325771107.0;
const int kRate = 100;
const int kSeconds = 3600;
const int kPerPacket = 1000;  // 10 s of samples, about 2 KB compressed
const char *const kChannels[] = {"BHZ", "BHN", "BHE"};

void dropLine(const char *) {}

LOGIO *quietLog()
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

// The packet payloads of the hour, the channels interleaved as a server
// sends them.
const std::vector<Bytes> &payloads()
{
    static std::vector<Bytes> all = [] {
        std::vector<Bytes> v;
        std::vector<std::vector<int32_t>> data;
        for (unsigned c = 0; c < 3; ++c)
            data.push_back(signal(kRate * kSeconds, c + 1));
        for (int first = 0; first < kRate * kSeconds; first += kPerPacket) {
            for (int c = 0; c < 3; ++c) {
                peers::IsiPacket p;
                p.name = {"ABC", kChannels[c], "  "};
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

// Every packet frame in one buffer, built once, so that the server writes
// the hour in large pieces and the figure shows the client's cost, not the
// test server's. A buffer copied anew for every round made the server's
// send alone take longer than the whole expansion on a virtual machine,
// where fresh pages are slow to touch; the real server is another machine.
const Bytes &stream()
{
    static const Bytes all = [] {
        Bytes v;
        uint32_t seqno = 100;
        for (const Bytes &p : payloads()) {
            Bytes f = peers::iacpFrameBytes(seqno++, peers::kIsiGenericTs, p);
            v.insert(v.end(), f.begin(), f.end());
        }
        return v;
    }();
    return all;
}

// The step that sends the whole stream, by reference.
peers::IacpStep sendStream()
{
    return peers::IacpStep::call([](peers::IacpConn &conn) { return conn.sendRaw(stream()); });
}

const long kTotalSamples = 3L * kRate * kSeconds;

void BM_FetchEndToEnd(benchmark::State &state)
{
    stream();
    long samples = 0;
    for (auto _ : state) {
        state.PauseTiming();
        peers::IacpScript script;
        script.steps.push_back(peers::isiAck());
        script.steps.push_back(sendStream());
        script.steps.push_back(peers::IacpStep::frame(peers::kIacpAlert, peers::be32(IACP_ALERT_REQUEST_COMPLETE)));
        peers::IacpServer server({script});
        ISI_PARAM par;
        isiInitDefaultPar(&par);
        isiSetServerPort(&par, server.port());
        isiSetLog(&par, quietLog());
        ISI_DATA_REQUEST *req = isiAllocSimpleDataRequest(kT0, kT0 + kSeconds, "ABC.BHZ+ABC.BHN+ABC.BHE");
        isiSetDatreqCompress(req, ISI_COMP_IDA);
        state.ResumeTiming();

        ISI_HANDLE *isi = isiInitiateDataRequest("127.0.0.1", &par, req);
        if (isi == nullptr) {
            state.SkipWithError("request failed");
            break;
        }
        int status;
        ISI_GENERIC_TS *ts;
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
    state.counters["samples_per_second"] = benchmark::Counter((double) samples, benchmark::Counter::kIsRate);
    state.counters["samples"] = (double) kTotalSamples;
}

// The same frames from the same server through a bare IACP connection:
// handshake, frames read into a buffer, nothing decoded. What the fetch
// takes beyond this and the expansion is the ISI client's own work.
void BM_TransportOnly(benchmark::State &state)
{
    const std::vector<Bytes> &packets = payloads();
    stream();
    long samples = 0;
    Bytes buf(1 << 16);
    for (auto _ : state) {
        state.PauseTiming();
        peers::IacpScript script;
        script.steps.push_back(sendStream());
        script.steps.push_back(peers::IacpStep::frame(peers::kIacpAlert, peers::be32(IACP_ALERT_REQUEST_COMPLETE)));
        peers::IacpServer server({script});
        state.ResumeTiming();

        IACP_HANDLE *iacp = iacpOpen("127.0.0.1", server.port(), nullptr, quietLog(), 0);
        if (iacp == nullptr) {
            state.SkipWithError("connection failed");
            break;
        }
        IACP_FRAME frame;
        size_t frames = 0;
        while (iacpRecvFrame(iacp, &frame, buf.data(), (UINT32) buf.size()) && frame.type != IACP_TYPE_ALERT)
            ++frames;
        iacpClose(iacp);

        state.PauseTiming();
        if (frames != packets.size())
            state.SkipWithError("frames went missing");
        samples += kTotalSamples;
        server.join();
        state.ResumeTiming();
    }
    state.counters["samples_per_second"] = benchmark::Counter((double) samples, benchmark::Counter::kIsRate);
}

// The same bytes over a plain loopback connection to a thread of the same
// process, read in pieces of the client's read-ahead size: what the kernel
// alone takes to carry them, the floor of any transport.
void BM_LoopbackOnly(benchmark::State &state)
{
    stream();
    long samples = 0;
    std::vector<char> buf(IACP_READ_AHEAD);
    for (auto _ : state) {
        state.PauseTiming();
        peers::TcpPeer server([](int fd, int) { peers::writeAll(fd, stream()); });
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons((uint16_t) server.port());
        state.ResumeTiming();

        int fd = socket(AF_INET, SOCK_STREAM, 0);
        size_t got = 0;
        if (fd >= 0 && connect(fd, (sockaddr *) &addr, sizeof addr) == 0) {
            ssize_t n;
            while ((n = recv(fd, buf.data(), buf.size(), 0)) > 0)
                got += (size_t) n;
        }
        if (fd >= 0)
            close(fd);

        state.PauseTiming();
        if (got != stream().size())
            state.SkipWithError("bytes went missing");
        samples += kTotalSamples;
        server.join();
        state.ResumeTiming();
    }
    state.counters["samples_per_second"] = benchmark::Counter((double) samples, benchmark::Counter::kIsRate);
}

void BM_ExpandOnly(benchmark::State &state)
{
    const std::vector<Bytes> &packets = payloads();
    ISI_GENERIC_TS *in = isiCreateGenericTS();
    ISI_GENERIC_TS *out = isiCreateGenericTS();
    long samples = 0;
    for (auto _ : state) {
        for (const Bytes &p : packets) {
            isiUnpackGenericTSChecked(p.data(), p.size(), in);
            ISI_GENERIC_TS *plain = isiDecompressGenericTS(in, out);
            if (plain == nullptr) {
                state.SkipWithError("expansion failed");
                break;
            }
            samples += plain->hdr.nsamp;
            benchmark::DoNotOptimize(plain->data);
        }
    }
    state.counters["samples_per_second"] = benchmark::Counter((double) samples, benchmark::Counter::kIsRate);
    isiDestroyGenericTS(in);
    isiDestroyGenericTS(out);
}

}  // namespace

BENCHMARK(BM_FetchEndToEnd)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TransportOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoopbackOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExpandOnly)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    bench::RateReporter reporter;
    if (!bench::runBenchmarks(argc, argv, reporter))
        return 1;
    // The figure is how many times the fetch takes as long as the expansion.
    double expand, fetch;
    if (reporter.pair("BM_ExpandOnly", "BM_FetchEndToEnd", expand, fetch))
        printf("fetch end to end %.4g samples/s, expansion alone %.4g samples/s, ratio %.2f\n", fetch, expand,
               expand / fetch);
    // How much of the fetch's time the bare transport of its frames takes.
    double transport;
    if (reporter.pair("BM_TransportOnly", "BM_FetchEndToEnd", transport, fetch))
        printf("IACP transport alone %.4g samples/s: %.0f%% of the fetch's time\n", transport, 100.0 * fetch / transport);
    // The floor of any fetch through the kernel's loopback: the expansion
    // plus the bare copy of its bytes from one thread to another.
    double loopback;
    if (reporter.pair("BM_LoopbackOnly", "BM_ExpandOnly", loopback, expand))
        printf("loopback copy alone %.4g samples/s: expansion plus loopback, ratio %.2f\n", loopback,
               1.0 + expand / loopback);
    // CPU time of both threads (client and test server): the fetch against
    // the transport plus the expansion, what it cannot do without.
    const auto &cpu = reporter.cpuTimes;
    if (cpu.count("BM_FetchEndToEnd") && cpu.count("BM_TransportOnly") && cpu.count("BM_ExpandOnly"))
        printf("CPU time for the hour: fetch %.2f ms, transport %.2f ms + expansion %.2f ms, ratio %.2f\n",
               cpu.at("BM_FetchEndToEnd"), cpu.at("BM_TransportOnly"), cpu.at("BM_ExpandOnly"),
               cpu.at("BM_FetchEndToEnd") / (cpu.at("BM_TransportOnly") + cpu.at("BM_ExpandOnly")));
    return 0;
}
