// The XFER client against the scripted test server: requests byte for byte,
// the configuration reply, waveform messages, breaks and failures of the
// connection, and the retries of Xfer_Connect2.
#include "xfer/xfer.h"

#include "budget/budget.h"

#include "peers/stage.h"
#include "peers/tcp_peer.h"
#include "peers/xfer_server.h"
#include "util/util.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using peers::XferServer;
using peers::XferStep;
using peers::XferTime;
using Clock = std::chrono::steady_clock;

namespace {

std::unique_ptr<xfer_req> configRequest()
{
    auto req = std::make_unique<xfer_req>();
    req->protocol = 1;
    req->type = XFER_CNFREQ;
    req->timeout = 60;
    req->sndbuf = 0;
    req->rcvbuf = 0;
    req->client_id = 4242;
    req->preamble_flag = 1;
    return req;
}

std::unique_ptr<xfer_req> waveformRequest()
{
    auto req = configRequest();
    req->type = XFER_WAVREQ;
    req->option1 = 1;
    req->option2 = 0;
    req->option3 = 1;
    req->nsta = 1;
    strcpy(req->sta[0].name, "ABC");
    req->sta[0].nchn = 2;
    strcpy(req->sta[0].chn[0].name, "bhz");
    req->sta[0].chn[0].beg = 1000000000.25;
    req->sta[0].chn[0].end = 1000000100.0;
    strcpy(req->sta[0].chn[1].name, "bhn");
    req->sta[0].chn[1].beg = 1000000000.25;
    req->sta[0].chn[1].end = 1000000100.0;
    return req;
}

// The 26 bytes of the configuration request of configRequest().
const std::vector<uint8_t> kConfigRequest = {
    0x00, 0x00, 0x00, 0x16,  // length 22
    0x00, 0x01,              // protocol
    0x00, 0x00, 0x00, 0x01,  // type
    0x00, 0x1E,              // timeout 30, whatever the caller asked
    0x00, 0x01, 0x18, 0x00,  // sndbuf 71680
    0x00, 0x01, 0x18, 0x00,  // rcvbuf 71680
    0x00, 0x00, 0x10, 0x92,  // client id 4242
    0x00, 0x01,              // preamble flag
};

peers::XferWireConfig wireConfig()
{
    peers::XferWireConfig cnf;
    peers::XferWireStation s;
    s.name = "ABC";
    peers::XferWireChannel bhz;
    bhz.name = "bhz";
    bhz.instype = "STS1";
    bhz.wrdsiz = 4;
    bhz.sintUsec = 25000;
    peers::XferWireChannel bhn = bhz;
    bhn.name = "bhn";
    bhn.wrdsiz = 2;
    s.chn = {bhz, bhn};
    cnf.sta.push_back(s);
    return cnf;
}

std::vector<uint8_t> configMessage()
{
    return peers::xferMessage(peers::xferConfigBody(wireConfig()));
}

class Connection : public ::testing::Test {
protected:
    void SetUp() override
    {
        cnf = std::make_unique<xfer_cnf>();
        wav = std::make_unique<xfer_wav>();
        xfer_errno = 0;
    }
    void TearDown() override
    {
        if (sd > 0)
            close(sd);
        Xfer_SetWaits(0, 0, 0);
        Xfer_SetStopFlag(nullptr);
        Xfer_SetBudget(nullptr);
    }
    int connect(XferServer &server, xfer_req *req, int retry = 0)
    {
        sd = Xfer_Connect2("127.0.0.1", nullptr, server.port(), "tcp", req, cnf.get(), retry, 30);
        return sd;
    }

    std::unique_ptr<xfer_cnf> cnf;
    std::unique_ptr<xfer_wav> wav;
    int sd = -1;
};

using peers::refusedPort;

long msSince(Clock::time_point t0)
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count());
}

}  // namespace

TEST_F(Connection, ConfigurationRequestIs26BytesAndItsReplyIsDecoded)
{
    XferServer server({{XferStep::request(kConfigRequest), XferStep::raw(configMessage())}});
    auto req = configRequest();
    ASSERT_GT(connect(server, req.get()), 0) << Xfer_ErrStr();
    EXPECT_EQ(req->timeout, 30);
    EXPECT_EQ(req->sndbuf, 71680);
    EXPECT_EQ(req->rcvbuf, 71680);
    ASSERT_EQ(cnf->nsta, 1);
    EXPECT_STREQ(cnf->sta[0].name, "ABC");
    EXPECT_EQ(cnf->sta[0].nchn, 2);
    close(sd);
    sd = -1;
    server.join();
    EXPECT_TRUE(server.failures().empty()) << server.failures()[0];
}

TEST_F(Connection, WaveformRequestAndPacketsUntilEndOfData)
{
    std::vector<peers::XferWireRequestStation> expect = {
        {"ABC",
         {{"bhz", XferTime{1000000000, 250000}, XferTime{1000000100, 0}},
          {"bhn", XferTime{1000000000, 250000}, XferTime{1000000100, 0}}}}};
    std::vector<uint8_t> request = peers::xferRequestBytes(1, 2, 30, 71680, 71680, 4242, 1, {1, 0, 1}, expect);
    // 22 bytes of preamble, options and nsta (8), the station (10), two channels of 24.
    ASSERT_EQ(request.size(), 4u + 22 + 8 + 10 + 48);

    std::vector<int32_t> wide = {100, -100, 2000000, -2000000, 0};
    std::vector<int32_t> narrow = {1, -1, 32767, -32767};
    XferServer server({{
        XferStep::request(request),
        XferStep::raw(configMessage()),
        XferStep::raw(peers::xferBreak(XFER_HEARTBEAT)),
        XferStep::raw(peers::xferMessage(peers::xferGen1Body(
            0, 0, XferTime{1000000000, 250000}, 0, 1, 5, peers::xferSampleBytes(wide, 4, peers::kXferBigEndian, true)))),
        XferStep::raw(peers::xferBreak(XFER_HEARTBEAT)),
        // A message that came whole but does not decode: the next one is
        // read where it begins.
        XferStep::raw(peers::xferMessage(peers::xferOpaqueBody(9, {1, 2, 3}))),
        XferStep::raw(peers::xferMessage(peers::xferGen1Body(
            0, 1, XferTime{1000000001, 0}, 1, 0, 4, peers::xferSampleBytes(narrow, 2, peers::kXferBigEndian, false)))),
        XferStep::raw(peers::xferBreak(XFER_FINISHED)),
    }});
    auto req = waveformRequest();
    ASSERT_GT(connect(server, req.get()), 0) << Xfer_ErrStr();
    auto packet = std::make_unique<xfer_packet>();

    ASSERT_EQ(Xfer_RecvWav(sd, cnf.get(), wav.get()), 0) << Xfer_ErrStr();
    ASSERT_EQ(xfer_Convert(cnf.get(), wav.get(), packet.get()), 0);
    EXPECT_EQ(std::vector<int32_t>(packet->data, packet->data + packet->nsamp), wide);
    EXPECT_DOUBLE_EQ(packet->beg, 1000000000.25);
    EXPECT_EQ(packet->tear, 0);

    EXPECT_EQ(Xfer_RecvWav(sd, cnf.get(), wav.get()), 2);
    EXPECT_EQ(xfer_errno, XFER_EFORMAT);
    ASSERT_EQ(Xfer_RecvWav(sd, cnf.get(), wav.get()), 0) << Xfer_ErrStr();
    ASSERT_EQ(xfer_Convert(cnf.get(), wav.get(), packet.get()), 0);
    EXPECT_EQ(std::vector<int32_t>(packet->data, packet->data + packet->nsamp), narrow);
    EXPECT_EQ(packet->tear, 1);
    EXPECT_STREQ(packet->chn, "bhn");

    xfer_errno = 99;
    EXPECT_EQ(Xfer_RecvWav(sd, cnf.get(), wav.get()), 1);
    EXPECT_EQ(xfer_errno, 0);
    close(sd);
    sd = -1;
    server.join();
    EXPECT_TRUE(server.failures().empty()) << server.failures()[0];
}

TEST_F(Connection, FailuresWhileWaitingForPackets)
{
    std::vector<uint8_t> tooLong, negative, breakThenBreak;
    peers::putBE32(tooLong, static_cast<uint32_t>(XFER_BUFLEN + 1));
    peers::putBE32(negative, 0xFFFFFFF0u);
    peers::putBE32(breakThenBreak, 0);
    peers::putBE32(breakThenBreak, 0);
    struct Case {
        const char *name;
        std::vector<XferStep> tail;
        int code;
        const char *text;
    } cases[] = {
        {"break code 6", {XferStep::raw(peers::xferBreak(XFER_EBUSY))}, XFER_EBUSY, "server busy"},
        {"peer closes", {XferStep::close()}, XFER_EHANGUP, "no connection with peer"},
        {"server falls silent", {XferStep::silence(1500)}, XFER_ETIMEDOUT, "connection timed out"},
        {"length beyond the buffer", {XferStep::raw(tooLong), XferStep::silence(500)}, XFER_ETOOBIG,
         "message too large to receive"},
        {"negative length", {XferStep::raw(negative), XferStep::silence(500)}, XFER_EIO, "I/O error"},
        {"break without a code", {XferStep::raw(breakThenBreak), XferStep::silence(500)}, XFER_EINVAL,
         "illegal data received"},
    };
    for (const Case &c : cases) {
        std::vector<XferStep> script = {XferStep::request(), XferStep::raw(configMessage())};
        script.insert(script.end(), c.tail.begin(), c.tail.end());
        XferServer server({script});
        Xfer_SetWaits(0, 0, 300);
        auto req = waveformRequest();
        ASSERT_GT(connect(server, req.get()), 0) << c.name << ": " << Xfer_ErrStr();
        auto t0 = Clock::now();
        EXPECT_EQ(Xfer_RecvWav(sd, cnf.get(), wav.get()), -1) << c.name;
        EXPECT_EQ(xfer_errno, c.code) << c.name;
        EXPECT_STREQ(Xfer_ErrStr(), c.text) << c.name;
        EXPECT_LT(msSince(t0), 1200) << c.name;
        close(sd);
        sd = -1;
        server.join();
    }
}

// Only samples give the budget back: a server that sends a heartbeat every
// 100 ms and never a packet, or a message a byte every 100 ms (every wait
// within it asks the budget, so no single wait runs out), is given up once
// the next wait would pass the budget's limit, long before it would stop
// by itself (the message would take some 11 s).
TEST_F(Connection, ServerWithoutWholePacketsEndsOnceTheBudgetIsSpent)
{
    std::vector<XferStep> heartbeats = {XferStep::request(), XferStep::raw(configMessage())};
    for (int i = 0; i < 100; ++i) {
        heartbeats.push_back(XferStep::raw(peers::xferBreak(XFER_HEARTBEAT)));
        heartbeats.push_back(XferStep::silence(100));
    }
    std::vector<XferStep> trickle = {XferStep::request(), XferStep::raw(configMessage())};
    const auto msg = peers::xferMessage(peers::xferGen1Body(
        0, 0, XferTime{1000000000, 0}, 0, 0, 20, peers::xferSampleBytes(std::vector<int32_t>(20, 5), 4,
                                                                         peers::kXferBigEndian, false)));
    for (uint8_t b : msg) {
        trickle.push_back(XferStep::raw({b}));
        trickle.push_back(XferStep::silence(100));
    }
    const struct {
        const char *name;
        std::vector<XferStep> script;
    } cases[] = {{"heartbeats", heartbeats}, {"a message that trickles in", trickle}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        XferServer server({c.script});
        Xfer_SetWaits(0, 0, 300);
        auto req = waveformRequest();
        ASSERT_GT(connect(server, req.get()), 0) << Xfer_ErrStr();
        RETRY_BUDGET budget;
        budgetInit(&budget, 8, 1500);
        Xfer_SetBudget(&budget);
        auto t0 = Clock::now();
        EXPECT_EQ(Xfer_RecvWav(sd, cnf.get(), wav.get()), -1);
        EXPECT_EQ(xfer_errno, XFER_ETIMEDOUT);
        EXPECT_TRUE(budgetSpent(&budget));
        EXPECT_LT(msSince(t0), 5000);
        Xfer_SetBudget(nullptr);
        close(sd);
        sd = -1;
    }
}

// An attempt that the budget would refuse after its pause is refused before
// it: the pause would only keep the caller waiting for the same answer.
TEST_F(Connection, AttemptTheBudgetRefusesIsNotPausedFor)
{
    // Each connection is closed at once; the attempts wait 0, 5 and 10 s
    // first and may each take 600 ms, the budget 9 s: the second attempt
    // fits, the third would start past the limit.
    XferServer server({{XferStep::close()}, {XferStep::close()}}, 8000);
    Xfer_SetWaits(5000, 100, 400);
    RETRY_BUDGET budget;
    budgetInit(&budget, 8, 9000);
    Xfer_SetBudget(&budget);
    auto req = configRequest();
    auto t0 = Clock::now();
    EXPECT_EQ(connect(server, req.get(), -1), -1);
    EXPECT_LT(msSince(t0), 10000);
    EXPECT_NE(xfer_errno, 0);
    EXPECT_TRUE(budgetSpent(&budget));
    EXPECT_EQ(server.accepted(), 2);
}

TEST_F(Connection, ServerThatReadsNothingTimesTheRequestOut)
{
    // A request far larger than the socket buffers to a server that never
    // reads: the send wait, not the server, must end it.
    auto req = waveformRequest();
    req->nsta = XFER_MAXSTA;
    for (int s = 0; s < XFER_MAXSTA; s++) {
        req->sta[s] = req->sta[0];
        req->sta[s].nchn = XFER_MAXCHN;
        for (int c = 0; c < XFER_MAXCHN; c++)
            req->sta[s].chn[c] = req->sta[0].chn[0];
    }
    XferServer server({{XferStep::silence(3000), XferStep::close()}});
    Xfer_SetWaits(0, 300, 300);
    auto t0 = Clock::now();
    EXPECT_EQ(connect(server, req.get()), -1);
    EXPECT_EQ(xfer_errno, XFER_ETIMEDOUT);
    EXPECT_LT(msSince(t0), 2000);
}

TEST_F(Connection, BreakInPlaceOfTheConfigurationFails)
{
    XferServer server({{XferStep::request(), XferStep::raw(peers::xferBreak(XFER_HEARTBEAT))}});
    auto req = configRequest();
    EXPECT_EQ(connect(server, req.get(), 1), -1);
    EXPECT_STREQ(Xfer_ErrStr(), "unknown error 0x0");
    server.join();
    EXPECT_EQ(server.accepted(), 1);
}

TEST_F(Connection, RefusedRequestsAreReported)
{
    auto req = configRequest();
    req->protocol = 2;
    XferServer server({{XferStep::silence(300)}});
    EXPECT_EQ(connect(server, req.get()), -1);
    EXPECT_EQ(xfer_errno, XFER_EPROTOCOL);
    server.join();
    EXPECT_TRUE(server.requests().empty());

    req = configRequest();
    req->type = 3;
    XferServer server2({{XferStep::silence(300)}});
    EXPECT_EQ(connect(server2, req.get()), -1);
    EXPECT_EQ(xfer_errno, XFER_EREQUEST);

    req = waveformRequest();
    req->nsta = XFER_MAXSTA + 1;
    XferServer server3({{XferStep::silence(300)}});
    EXPECT_EQ(connect(server3, req.get()), -1);
    EXPECT_EQ(xfer_errno, XFER_ELIMIT);
}

TEST_F(Connection, UndecodableReplyIsNotRetried)
{
    peers::XferWireConfig bad = wireConfig();
    bad.format = 3;
    XferServer server({{XferStep::request(), XferStep::raw(peers::xferMessage(peers::xferConfigBody(bad)))},
                       {XferStep::request(), XferStep::raw(configMessage())}},
                      500);
    Xfer_SetWaits(20, 0, 0);
    auto req = configRequest();
    EXPECT_EQ(connect(server, req.get(), 1), -1);
    EXPECT_EQ(xfer_errno, XFER_EFORMAT);
    server.join();
    EXPECT_EQ(server.accepted(), 1);
}

// A server that took the connection and let the reply wait pass in silence
// is not answering: with retry 1 that ends the attempts; only a negative
// retry, which retries every failure, tries it again.
TEST_F(Connection, TimedOutReplyIsRetriedOnlyWhenEveryFailureIs)
{
    for (int retry : {1, -1}) {
        SCOPED_TRACE(retry);
        XferServer server({{XferStep::request(), XferStep::silence(600), XferStep::close()},
                           {XferStep::request(kConfigRequest), XferStep::raw(configMessage())}},
                          retry < 0 ? 15000 : 1500);
        Xfer_SetWaits(20, 0, 400);
        auto req = configRequest();
        if (retry < 0) {
            ASSERT_GT(connect(server, req.get(), retry), 0) << Xfer_ErrStr();
            EXPECT_EQ(cnf->nsta, 1);
            close(sd);
            sd = -1;
        } else {
            EXPECT_EQ(connect(server, req.get(), retry), -1);
            EXPECT_EQ(xfer_errno, XFER_ETIMEDOUT);
        }
        server.join();
        EXPECT_EQ(server.accepted(), retry < 0 ? 2 : 1);
        EXPECT_TRUE(server.failures().empty()) << server.failures()[0];
    }
}

TEST_F(Connection, RefusedPortIsNotRetried)
{
    // Nobody listens there: the answer comes at once, with or without retry.
    int port = refusedPort();
    auto req = configRequest();
    Xfer_SetWaits(10000, 0, 0);
    for (int retry : {0, 1}) {
        auto t0 = Clock::now();
        errno = 0;
        EXPECT_EQ(Xfer_Connect2("127.0.0.1", nullptr, port, "tcp", req.get(), cnf.get(), retry, 30), -1) << retry;
        EXPECT_EQ(errno, ECONNREFUSED) << retry;
        EXPECT_EQ(xfer_errno, XFER_EHANGUP) << retry;
        EXPECT_LT(msSince(t0), 1000) << retry;
    }
}

TEST_F(Connection, TimedOutAttemptsWaitTheirPausesAndStopAfterTheLast)
{
    // Attempts wait 0, 1 and 2 pause units first, and stop after the last.
    std::vector<std::vector<XferStep>> scripts(3, {XferStep::request(), XferStep::silence(400)});
    XferServer server(scripts);
    Xfer_SetWaits(100, 0, 50);
    auto req = configRequest();
    auto t0 = Clock::now();
    EXPECT_EQ(connect(server, req.get(), -1), -1);
    long ms = msSince(t0);
    EXPECT_GE(ms, 300);
    EXPECT_LT(ms, 3000);
    server.join();
    EXPECT_EQ(server.accepted(), 3);
}

TEST_F(Connection, StopFlagEndsTheRetries)
{
    std::vector<std::vector<XferStep>> scripts(2, {XferStep::request(), XferStep::silence(400)});
    XferServer server(scripts, 3000);
    auto req = configRequest();
    std::atomic<int> stop{0};
    Xfer_SetStopFlag(&stop);
    Xfer_SetWaits(10000, 0, 50);
    // The stop comes in the pause before the second attempt: the server
    // holds the first request, whose reply wait has passed, and the client
    // has closed that connection.
    const int port = server.port();
    peers::StopWhen stopper(
        [&] { return server.requests().size() == 1 && peers::ownSocketsTo(port, peers::kTcpEstablished) == 0; },
        [&] { stop = 1; });
    EXPECT_EQ(connect(server, req.get(), -1), -1);
    const auto ended = Clock::now();
    stopper.join();
    EXPECT_TRUE(stopper.reached());
    EXPECT_LT(stopper.msFromStopTo(ended), 3000);
    EXPECT_EQ(server.accepted(), 1);
}

TEST_F(Connection, AttemptToAHostThatDropsPacketsEndsAfterTheSendWait)
{
    // Each attempt is bounded by the send wait, not the kernel's minutes,
    // and is retried like any time-out.
    peers::SilentPort silent;
    ASSERT_TRUE(silent.dropping());
    Xfer_SetWaits(10, 300, 0);
    auto req = configRequest();
    auto t0 = Clock::now();
    errno = 0;
    EXPECT_EQ(Xfer_Connect2("127.0.0.1", nullptr, silent.port(), "tcp", req.get(), cnf.get(), 1, 30), -1);
    EXPECT_EQ(errno, ETIMEDOUT);
    const long ms = msSince(t0);
    EXPECT_GE(ms, XFER_MAXATTEMPTS * 300);
    EXPECT_LT(ms, 10000);
}

// The stop flag ends the attempt while it connects to a host that drops
// every packet (the client's SYN pending), and the wait for a reply that
// never comes once the server has read the whole request.
TEST_F(Connection, StopFlagEndsConnectingAndTheReplyWait)
{
    peers::SilentPort silent;
    ASSERT_TRUE(silent.dropping());
    const int fillers = peers::ownSocketsTo(silent.port(), peers::kTcpSynSent);
    XferServer mute({{XferStep::request(), XferStep::silence(20000)}});
    const struct {
        const char *stage;
        int port;
        std::function<bool()> reached;
    } cases[] = {
        {"connecting", silent.port(),
         [&] { return peers::ownSocketsTo(silent.port(), peers::kTcpSynSent) > fillers; }},
        {"reply", mute.port(), [&] { return mute.requests().size() == 1; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stage);
        std::atomic<int> stop{0};
        Xfer_SetStopFlag(&stop);
        auto req = configRequest();
        peers::StopWhen stopper(c.reached, [&] { stop = 1; });
        errno = 0;
        EXPECT_EQ(Xfer_Connect2("127.0.0.1", nullptr, c.port, "tcp", req.get(), cnf.get(), 1, 30), -1);
        const auto ended = Clock::now();
        stopper.join();
        EXPECT_EQ(errno, ECANCELED);
        EXPECT_TRUE(stopper.reached());
        EXPECT_LT(stopper.msFromStopTo(ended), 3000);
    }
    EXPECT_EQ(mute.accepted(), 1);
}

TEST_F(Connection, UnresolvableHostFailsAtOnce)
{
    auto req = configRequest();
    auto t0 = Clock::now();
    EXPECT_EQ(Xfer_Connect2(nullptr, nullptr, 1, "tcp", req.get(), cnf.get(), 1, 30), -1);
    EXPECT_EQ(xfer_errno, XFER_ECONNECT);
    EXPECT_STREQ(Xfer_ErrStr(), "can't resolve hostname/address");
    EXPECT_LT(msSince(t0), 1000);
}
