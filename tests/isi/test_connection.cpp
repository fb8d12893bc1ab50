// The data-request connection against the scripted ISI server: the request
// frames, the acknowledgement, reading packets, window progress, refusal,
// abort and bad packets.
#include "connection_test.h"
#include "peers/stage.h"
#include "peers/tcp_peer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <chrono>
#include <functional>
#include <mutex>

using namespace isitest;
using peers::IacpServer;

namespace {

const IsiName kBHZ{"ABC", "BHZ", "  "};
const IsiName kBHN{"ABC", "BHN", "00"};

}  // namespace

TEST(IsiConnection, MainPathYieldsTheOriginalSamples)
{
    // Window ends two seconds after kT0: the second BHZ packet reaches it.
    IsiPacket a1 = makePacket(kBHZ, kT0, {10, 12, 5, -200, 2147483647, -2147483647, 100000, 0});
    IsiPacket b1 = makePacket(kBHN, kT0, ramp(100, 1000));
    IsiPacket a2 = makePacket(kBHZ, kT0 + 0.08, ramp(193, 77777));  // last sample at kT0 + 2
    IacpServer server({script({peers::isiAck(), packet(a1), IacpStep::frame(peers::kIacpHeartbeat), packet(b1),
                               IacpStep::frame(4242, {1, 2, 3}), packet(a2), alert(IACP_ALERT_REQUEST_COMPLETE)})});

    ISI_DATA_REQUEST *req = request(kT0, kT0 + 2.0, "ABC.BHZ+ABC.BHN.00");
    ISI_HANDLE *isi = initiate(server.port(), req);
    ASSERT_NE(isi, nullptr);
    ASSERT_EQ(isi->datreq.type, ISI_REQUEST_TYPE_TWIND);
    ASSERT_EQ(isi->datreq.nreq, 2);

    int status = -1;
    for (const IsiPacket *p : {&a1, &b1, &a2}) {
        ISI_GENERIC_TS *ts = isiReadGenericTS(isi, &status);
        ASSERT_NE(ts, nullptr) << "status " << status;
        EXPECT_EQ(status, ISI_READ_PACKET);
        EXPECT_STREQ(ts->hdr.name.sta, p->name.sta.c_str());
        EXPECT_STREQ(ts->hdr.name.chn, p->name.chn.c_str());
        EXPECT_EQ(ts->hdr.desc.comp, ISI_COMP_NONE);
        EXPECT_EQ(ts->hdr.desc.order, ISI_ORDER_LTLENDIAN);
        EXPECT_EQ(samplesOf(ts), p->samples);
    }
    // BHZ reached its end; BHN goes on after its last sample.
    EXPECT_EQ(isi->datreq.twind[0].status, ISI_COMPLETE);
    EXPECT_EQ(isi->datreq.twind[1].status, ISI_INCOMPLETE);
    EXPECT_DOUBLE_EQ(isi->datreq.twind[1].beg, b1.tols() + 0.01);

    EXPECT_EQ(isiReadGenericTS(isi, &status), nullptr);
    EXPECT_EQ(status, ISI_READ_COMPLETE);
    EXPECT_EQ(isi->iacp, nullptr);
    isiClose(isi);
    server.join();
    EXPECT_TRUE(server.failures().empty()) << server.failures()[0];

    peers::IsiRequest sent = peers::isiParseRequest(server.received(0));
    ASSERT_TRUE(sent.complete);
    EXPECT_EQ(sent.types, (std::vector<uint32_t>{1004, 1005, 1006, 1007, 1007, 0}));
    EXPECT_EQ(sent.format, 1u);
    EXPECT_EQ(sent.compress, 2u);
    EXPECT_EQ(sent.policy, 2u);
    ASSERT_EQ(sent.windows.size(), 2u);
    EXPECT_EQ(sent.windows[1].name, kBHN);
    EXPECT_EQ(sent.windows[0].beg, kT0);
    EXPECT_EQ(sent.windows[0].end, kT0 + 2.0);
}

TEST(IsiConnection, WindowProgressByPolicyAndEnd)
{
    struct Case {
        const char *name;
        int policy;
        double end;
        double beg;  // expected after the packet
        int status;
    } cases[] = {
        {"before the end", ISI_RECONNECT_POLICY_MIN_GAP, kT0 + 10, kT0 + 1.0, ISI_INCOMPLETE},
        {"past the end", ISI_RECONNECT_POLICY_MIN_GAP, kT0 + 0.5, kT0 + 1.0, ISI_COMPLETE},
        {"forever", ISI_RECONNECT_POLICY_MIN_GAP, ISI_KEEPUP, kT0 + 1.0, ISI_INCOMPLETE},
        {"newest data", ISI_RECONNECT_POLICY_MIN_GAP, ISI_NEWEST, kT0 + 1.0, ISI_INCOMPLETE},
        {"minimal delay", ISI_RECONNECT_POLICY_MIN_DELAY, kT0 + 10, ISI_NEWEST, ISI_INCOMPLETE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        IsiPacket p = makePacket(kBHZ, kT0, ramp(100, 3));
        IsiPacket other = makePacket({"XYZ", "BHZ", "  "}, kT0, ramp(5, 3));
        IacpServer server({script({peers::isiAck(), packet(p), packet(other)})});
        ISI_DATA_REQUEST *req = request(kT0, c.end, "ABC.BHZ");
        isiSetDatreqPolicy(req, c.policy);
        ISI_HANDLE *isi = initiate(server.port(), req);
        ASSERT_NE(isi, nullptr);
        int status;
        ASSERT_NE(isiReadGenericTS(isi, &status), nullptr);
        EXPECT_DOUBLE_EQ(isi->datreq.twind[0].beg, c.beg);
        EXPECT_EQ(isi->datreq.twind[0].status, c.status);
        // A stream no window names is handed over and advances nothing.
        ISI_GENERIC_TS *ts = isiReadGenericTS(isi, &status);
        ASSERT_NE(ts, nullptr);
        EXPECT_STREQ(ts->hdr.name.sta, "XYZ");
        EXPECT_DOUBLE_EQ(isi->datreq.twind[0].beg, c.beg);
        isiClose(isi);
    }
}

// A packet whose last-sample time is no time, lies before its first or far
// from where its samples end is handed over, but moves its window nowhere:
// a time of 1e300 would otherwise end the window at once.
TEST(IsiConnection, DamagedTimesAdvanceNoWindow)
{
    const double nan = std::nan("");
    for (double tols : {nan, 1e300, kT0 - 1.0, kT0 + 5.0}) {
        SCOPED_TRACE(tols);
        Bytes bytes = peers::isiPacketBytes(makePacket(kBHZ, kT0, ramp(100, 3)));
        Bytes at;
        peers::putReal64(at, tols);
        std::copy(at.begin(), at.end(), bytes.begin() + 26);  // after name, rate, first time and its status
        IacpServer server({script({peers::isiAck(), IacpStep::frame(peers::kIsiGenericTs, bytes)})});
        ISI_HANDLE *isi = initiate(server.port(), request(kT0, kT0 + 0.5, "ABC.BHZ"));
        ASSERT_NE(isi, nullptr);
        int status;
        EXPECT_NE(isiReadGenericTS(isi, &status), nullptr);
        EXPECT_EQ(isi->datreq.twind[0].beg, kT0);
        EXPECT_EQ(isi->datreq.twind[0].status, ISI_INCOMPLETE);
        isiClose(isi);
    }
}

// Packets with self-consistent times that the program drops for lying
// outside the window, or that repeat what arrived: after a good packet none
// of them moves the window's start back or ends it.
TEST(IsiConnection, PacketsOutsideTheWindowMoveItNowhere)
{
    const double end = kT0 + 60;
    IsiPacket good = makePacket(kBHZ, kT0 + 10, ramp(100, 3));
    struct Case {
        const char *name;
        IsiPacket second;
    } cases[] = {
        {"a day after the end", makePacket(kBHZ, end + 86400, ramp(100, 5))},
        {"just after the end", makePacket(kBHZ, end + 0.01, ramp(10, 5))},
        {"long before the start", makePacket(kBHZ, kT0 - 30 * 86400, ramp(100, 5))},
        {"before the one that came", makePacket(kBHZ, kT0, ramp(100, 5))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        IacpServer server({script({peers::isiAck(), packet(good), packet(c.second)})});
        ISI_HANDLE *isi = initiate(server.port(), request(kT0, end, "ABC.BHZ"));
        ASSERT_NE(isi, nullptr);
        int status;
        ASSERT_NE(isiReadGenericTS(isi, &status), nullptr);
        ASSERT_NE(isiReadGenericTS(isi, &status), nullptr);
        EXPECT_DOUBLE_EQ(isi->datreq.twind[0].beg, good.tols() + 0.01);
        EXPECT_EQ(isi->datreq.twind[0].status, ISI_INCOMPLETE);
        isiClose(isi);
    }
}

TEST(IsiConnection, RefusedRequestFailsTheInitiate)
{
    IacpServer server({script({peers::isiAck(IACP_ALERT_REQUEST_DENIED)})});
    ISI_PARAM par = param(server.port());
    ISI_DATA_REQUEST *req = request(kT0, kT0 + 60, "ABC.BHZ");
    errno = 0;
    EXPECT_EQ(isiInitiateDataRequest("127.0.0.1", &par, req), nullptr);
    EXPECT_EQ(errno, ECONNABORTED);
    EXPECT_TRUE(iacptest::logged("request refused: client request refused"));
    isiFreeDataRequest(req);
    server.join();
    EXPECT_EQ(server.accepted(), 1);
}

// A server that took the request and lets the connection's time-out pass
// without acknowledging it is not asked again: only a drop is retried.
TEST(IsiConnection, UnansweredRequestIsNotSentAgain)
{
    IacpServer server({script({IacpStep::await(0), IacpStep::untilClosed(5000)}), script({peers::isiAck()})}, 1500);
    const auto start = Clock::now();
    errno = 0;
    EXPECT_EQ(initiate(server.port(), request(kT0, kT0 + 60, "ABC.BHZ")), nullptr);
    EXPECT_EQ(errno, ETIMEDOUT);
    EXPECT_LT(msSince(start), 3000L);
    server.join();
    EXPECT_EQ(server.accepted(), 1);
}

TEST(IsiConnection, AcknowledgementOfFrameZeroAlone)
{
    IsiPacket p = makePacket(kBHZ, kT0, ramp(10, 5));
    IacpServer server({script({IacpStep::await(0), IacpStep::frame(0), packet(p), alert(IACP_ALERT_REQUEST_COMPLETE)})});
    ISI_DATA_REQUEST *req = request(kT0, kT0 + 60, "ABC.BHZ");
    isiSetDatreqOptions(req, 7);
    ISI_HANDLE *isi = initiate(server.port(), req);
    ASSERT_NE(isi, nullptr);
    EXPECT_EQ(isi->datreq.type, ISI_REQUEST_TYPE_UNDEF);
    EXPECT_EQ(isi->datreq.nreq, 0);
    int status;
    ISI_GENERIC_TS *ts = isiReadGenericTS(isi, &status);
    ASSERT_NE(ts, nullptr);
    EXPECT_EQ(samplesOf(ts), p.samples);
    EXPECT_EQ(isiReadGenericTS(isi, &status), nullptr);
    EXPECT_EQ(status, ISI_READ_COMPLETE);
    isiClose(isi);
    server.join();
    // Options go out only when set, between compression and policy.
    EXPECT_EQ(peers::isiParseRequest(server.received(0)).types,
              (std::vector<uint32_t>{1004, 1005, 1015, 1006, 1007, 0}));
}

// A packet that cannot be decoded inside a whole frame is skipped, its
// header kept for the caller, and reading goes on on the same connection.
TEST(IsiConnection, BadPacketsAreSkippedOneReadEach)
{
    IsiPacket good = makePacket(kBHZ, kT0, ramp(20, 9));
    Bytes cut = peers::isiPacketBytes(good);
    cut.resize(cut.size() - 3);  // fewer sample bytes than the header says
    Bytes steim = peers::isiPacketBytes(good);
    steim[60] = ISI_COMP_STEIM1;
    IacpServer server({script({peers::isiAck(), IacpStep::frame(peers::kIsiGenericTs, cut),
                               IacpStep::frame(peers::kIsiGenericTs, steim), packet(good),
                               alert(IACP_ALERT_REQUEST_COMPLETE)})});
    ISI_DATA_REQUEST *req = request(kT0, kT0 + 60, "ABC.BHZ");
    ISI_HANDLE *isi = initiate(server.port(), req);
    ASSERT_NE(isi, nullptr);
    int status;
    errno = 0;
    EXPECT_EQ(isiReadGenericTS(isi, &status), nullptr);
    EXPECT_EQ(status, ISI_READ_SKIPPED);
    EXPECT_EQ(errno, EBADMSG);
    EXPECT_STREQ(isi->bad.name.sta, "ABC");
    EXPECT_EQ(isi->bad.tofs.value, kT0);
    const IACP_HANDLE *link = isi->iacp;
    EXPECT_EQ(isiReadGenericTS(isi, &status), nullptr);
    EXPECT_EQ(status, ISI_READ_SKIPPED);
    EXPECT_EQ(errno, ENOTSUP);
    EXPECT_EQ(isi->iacp, link);
    ISI_GENERIC_TS *ts = isiReadGenericTS(isi, &status);
    ASSERT_NE(ts, nullptr);
    EXPECT_EQ(samplesOf(ts), good.samples);
    EXPECT_EQ(isiReadGenericTS(isi, &status), nullptr);
    EXPECT_EQ(status, ISI_READ_COMPLETE);
    isiClose(isi);
}

TEST(IsiConnection, AbortByte)
{
    // Set before the call: nothing is read; the value 2 does not abort.
    IsiPacket p = makePacket(kBHZ, kT0, ramp(10, 5));
    IacpServer server({script({peers::isiAck(), packet(p)})});
    ISI_PARAM par = param(server.port());
    ISI_DATA_REQUEST *req = request(kT0, kT0 + 60, "ABC.BHZ");
    ISI_HANDLE *isi = isiInitiateDataRequest("127.0.0.1", &par, req);
    ASSERT_NE(isi, nullptr);
    int status;
    EXPECT_EQ(isiSetFlag(isi, 1), 1);
    errno = EINTR;
    EXPECT_EQ(isiReadGenericTS(isi, &status), nullptr);
    EXPECT_EQ(status, ISI_READ_ABORTED);
    EXPECT_EQ(errno, 0);
    isiSetFlag(isi, 2);
    EXPECT_EQ(isiGetFlag(isi), 2);
    EXPECT_NE(isiReadGenericTS(isi, &status), nullptr);
    isiClose(isi);

    // Set from another thread while the server only sends heartbeats (once
    // the read has met one), and while the read waits to reconnect after
    // the server dropped the link (once it has logged the broken read).
    std::vector<IacpStep> beating{peers::isiAck()};
    for (int i = 0; i < 40; ++i) {
        beating.push_back(IacpStep::frame(peers::kIacpHeartbeat));
        beating.push_back(IacpStep::silence(50));
    }
    const struct {
        const char *stage;
        std::vector<IacpStep> steps;
        const char *seen;  // a line the read logs at that stage
    } stages[] = {
        {"heartbeats", beating, ": heartbeat"},
        {"reconnect pause", {peers::isiAck(), IacpStep::close()}, "isiReadGenericTS:ReadNextFrame"},
    };
    for (const auto &c : stages) {
        SCOPED_TRACE(c.stage);
        IacpServer server2({script(c.steps)});
        par = param(server2.port());
        isi = isiInitiateDataRequest("127.0.0.1", &par, req);
        ASSERT_NE(isi, nullptr);
        peers::StopWhen stopper([&c] { return iacptest::logged(c.seen); }, [isi] { isiSetFlag(isi, 1); });
        EXPECT_EQ(isiReadGenericTS(isi, &status), nullptr);
        const auto ended = Clock::now();
        EXPECT_EQ(status, ISI_READ_ABORTED);
        stopper.join();
        EXPECT_TRUE(stopper.reached());
        EXPECT_LT(stopper.msFromStopTo(ended), 3000L);
        isiClose(isi);
    }
    isiFreeDataRequest(req);
}

// The lines the client logs at its default threshold.
static std::mutex g_logMutex;
static std::vector<std::string> g_logLines;
static void keepLogLine(const char *text)
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_logLines.emplace_back(text);
}

// The caller's stop byte in the parameters is the handle's abort byte from
// the first attempt on: it ends connecting to a host that drops every
// packet (the client's SYN pending), the handshake of a server that read
// it and does not answer, and the wait for data once the request is
// acknowledged, each within a second, and the stop is logged as no failure.
TEST(IsiConnection, CallersStopByteEndsEveryWait)
{
    peers::SilentPort silent;
    ASSERT_TRUE(silent.dropping());
    const int fillers = peers::ownSocketsTo(silent.port(), peers::kTcpSynSent);
    IacpScript unanswered;
    unanswered.handshake.answer = false;
    unanswered.steps = {IacpStep::untilClosed(20000)};
    IacpServer mute({unanswered});
    IacpScript quiet = script({peers::isiAck(), IacpStep::untilClosed(20000)});
    quiet.handshake.timeoMs = 30000;
    IacpServer acked({quiet});
    // The wait for data is reached when, after the acknowledgement, this
    // thread waits on the socket.
    std::atomic<bool> acknowledged{false};
    const long reader = peers::currentThreadId();
    const struct {
        const char *stage;
        int port;
        std::function<bool()> reached;
        bool opens;
    } cases[] = {
        {"connecting", silent.port(),
         [&] { return peers::ownSocketsTo(silent.port(), peers::kTcpSynSent) > fillers; }, false},
        {"handshake", mute.port(), [&] { return mute.hello(0).valid; }, false},
        {"data", acked.port(), [&] { return acknowledged.load() && peers::threadWaitsInPoll(reader); }, true},
    };
    ISI_DATA_REQUEST *req = request(kT0, kT0 + 60, "ABC.BHZ");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stage);
        UINT8 stop = 0;
        ISI_PARAM par = param(c.port);
        isiSetRetryInterval(&par, 10000);
        par.abort = &stop;
        LOGIO log;
        ASSERT_TRUE(logioInit(&log, nullptr, keepLogLine, "isi"));
        par.log = &log;
        g_logLines.clear();
        peers::StopWhen stopper(c.reached, [&] { __atomic_store_n(&stop, 1, __ATOMIC_RELEASE); });
        errno = 0;
        ISI_HANDLE *isi = isiInitiateDataRequest("127.0.0.1", &par, req);
        if (c.opens) {
            ASSERT_NE(isi, nullptr);
            acknowledged = true;
            int status;
            EXPECT_EQ(isiReadGenericTS(isi, &status), nullptr);
            EXPECT_EQ(status, ISI_READ_ABORTED);
            isiClose(isi);
            std::lock_guard<std::mutex> lock(g_logMutex);
            for (const std::string &l : g_logLines)
                EXPECT_EQ(l.find("ReadNextFrame"), std::string::npos) << l;
        } else {
            EXPECT_EQ(isi, nullptr);
            EXPECT_EQ(errno, ECANCELED);
        }
        const auto ended = Clock::now();
        stopper.join();
        EXPECT_TRUE(stopper.reached());
        EXPECT_LT(stopper.msFromStopTo(ended), 3000L);
    }
    isiFreeDataRequest(req);
}

TEST(IsiConnection, AllWindowsCompleteWhenTheLinkDrops)
{
    IsiPacket a = makePacket(kBHZ, kT0, ramp(100, 3));
    IacpServer server({script({peers::isiAck(), packet(a), IacpStep::close()})});
    ISI_DATA_REQUEST *req = request(kT0, kT0 + 0.5, "ABC.BHZ");
    ISI_HANDLE *isi = initiate(server.port(), req);
    ASSERT_NE(isi, nullptr);
    int status;
    ASSERT_NE(isiReadGenericTS(isi, &status), nullptr);
    auto start = Clock::now();
    EXPECT_EQ(isiReadGenericTS(isi, &status), nullptr);
    EXPECT_EQ(status, ISI_READ_COMPLETE);
    EXPECT_LT(msSince(start), 2000L);  // no reconnection, no pause
    isiClose(isi);
}

TEST(IsiConnection, ParametersAndBadArguments)
{
    ISI_PARAM par;
    ASSERT_TRUE(isiInitDefaultPar(&par));
    EXPECT_EQ(par.port, 39136);
    EXPECT_EQ(par.attr.at_timeo, 30000u);
    EXPECT_EQ(par.attr.at_maxerr, 2u);
    EXPECT_TRUE(par.attr.at_retry);
    EXPECT_EQ(par.attr.at_wait, 10000u);
    EXPECT_EQ(par.attr.at_dbgpath, nullptr);
    EXPECT_EQ(par.debug, 0);
    EXPECT_EQ(par.log, nullptr);
    EXPECT_TRUE(par.decompress);
    isiSetTcpBuflen(&par, 8192, 16384);
    int snd = 0, rcv = 0;
    isiGetTcpBuflen(&par, &snd, &rcv);
    EXPECT_EQ(snd, 8192);
    EXPECT_EQ(rcv, 16384);
    errno = 0;
    EXPECT_FALSE(isiInitDefaultPar(nullptr));
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(isiGetServerPort(nullptr), -1);
    EXPECT_FALSE(isiSetDbgpath(nullptr, "/tmp/x"));

    int status = -1;
    errno = 0;
    EXPECT_FALSE(isiSendDataRequest(nullptr, nullptr, nullptr));
    EXPECT_EQ(errno, EINVAL);
    EXPECT_FALSE(isiSendDataRequest(nullptr, nullptr, &status));
    EXPECT_EQ(status, ISI_ACK_BAD_ARGUMENTS);
    EXPECT_EQ(isiReadGenericTS(nullptr, &status), nullptr);
    EXPECT_EQ(status, ISI_READ_FAILED);
    EXPECT_EQ(isiGetFlag(nullptr), 0);
    EXPECT_EQ(isiSetFlag(nullptr, 1), 1);
    EXPECT_EQ(isiClose(nullptr), nullptr);
}

// The server numbers its frames one by one: a gap in the numbers is frames
// a damaged link lost whole, counted as passed over; a number far off is a
// damaged number, not lost frames.
TEST(IsiConnection, FramesLostWholeAreCountedByTheirNumbers)
{
    IsiPacket a = makePacket(kBHZ, kT0, ramp(10, 1));
    IsiPacket b = makePacket(kBHZ, kT0 + 0.3, ramp(10, 100));
    IsiPacket c = makePacket(kBHZ, kT0 + 0.4, ramp(10, 200));
    auto numbered = [](uint32_t seqno, const IsiPacket &p) {
        return IacpStep::raw(peers::iacpFrameBytes(seqno, peers::kIsiGenericTs, peers::isiPacketBytes(p)));
    };
    IacpServer server({script({peers::isiAck(), numbered(1000, a), numbered(1003, b), numbered(1004, c),
                               alert(IACP_ALERT_REQUEST_COMPLETE)})});
    ISI_DATA_REQUEST *req = request(kT0, kT0 + 60, "ABC.BHZ");
    ISI_HANDLE *isi = initiate(server.port(), req);
    ASSERT_NE(isi, nullptr);
    int status;
    for (const IsiPacket *p : {&a, &b, &c}) {
        ISI_GENERIC_TS *ts = isiReadGenericTS(isi, &status);
        ASSERT_NE(ts, nullptr) << "status " << status;
        EXPECT_EQ(samplesOf(ts), p->samples);
    }
    EXPECT_EQ(isi->ignored, 2u);
    EXPECT_EQ(isiReadGenericTS(isi, &status), nullptr);
    EXPECT_EQ(status, ISI_READ_COMPLETE);
    EXPECT_EQ(isi->ignored, 2u);
    isiClose(isi);
}
