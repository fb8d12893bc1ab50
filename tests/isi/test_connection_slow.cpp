// Resuming a data request after the server dropped the connection: each
// reconnection sits through the fixed 5 s pause.
#include "connection_test.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace isitest;
using peers::IacpServer;

TEST(IsiReconnect, ResumesOnlyTheUnfinishedWindow)
{
    const IsiName bhz{"ABC", "BHZ", "  "}, bhn{"ABC", "BHN", "  "};
    IsiPacket a1 = makePacket(bhz, kT0, ramp(100, 3));  // reaches the BHZ window's end
    IsiPacket b1 = makePacket(bhn, kT0, ramp(50, 5));
    IsiPacket b2 = makePacket(bhn, b1.tols() + 0.01, ramp(50, 7));
    // A frame larger than the client's 32768-byte buffer breaks the second
    // connection as a dropped link breaks the first.
    Bytes huge = peers::iacpFrameBytes(3, peers::kIsiGenericTs, Bytes(40000, 0));
    IacpServer server({script({peers::isiAck(), packet(a1), packet(b1), IacpStep::close()}),
                       script({peers::isiAck(), IacpStep::raw(huge)}),
                       script({peers::isiAck(), packet(b2), alert(IACP_ALERT_REQUEST_COMPLETE)})},
                      30000);

    ISI_DATA_REQUEST *req = request(kT0, kT0 + 0.5, "ABC.BHZ+ABC.BHN");
    isiSetDatreqOptions(req, 7);
    ISI_HANDLE *isi = initiate(server.port(), req);
    ASSERT_NE(isi, nullptr);

    int status;
    for (const IsiPacket *p : {&a1, &b1, &b2}) {
        ISI_GENERIC_TS *ts = isiReadGenericTS(isi, &status);
        ASSERT_NE(ts, nullptr) << "status " << status;
        EXPECT_EQ(samplesOf(ts), p->samples);
    }
    EXPECT_EQ(isiReadGenericTS(isi, &status), nullptr);
    EXPECT_EQ(status, ISI_READ_COMPLETE);
    // The acknowledged request is now the resumed one.
    EXPECT_EQ(isi->datreq.nreq, 1);
    isiClose(isi);
    server.join();
    ASSERT_EQ(server.accepted(), 3);
    EXPECT_TRUE(server.failures().empty()) << server.failures()[0];
    EXPECT_TRUE(iacptest::logged("reconnected to pid4242@"));

    peers::IsiRequest first = peers::isiParseRequest(server.received(0));
    EXPECT_TRUE(first.hasOptions);
    EXPECT_EQ(first.windows.size(), 2u);
    for (int conn : {1, 2}) {
        SCOPED_TRACE(conn);
        peers::IsiRequest again = peers::isiParseRequest(server.received(conn));
        EXPECT_EQ(again.types, (std::vector<uint32_t>{1004, 1005, 1006, 1007, 0}));  // no options
        EXPECT_EQ(again.format, 1u);
        EXPECT_EQ(again.compress, 2u);
        EXPECT_EQ(again.policy, 2u);
        ASSERT_EQ(again.windows.size(), 1u);
        EXPECT_EQ(again.windows[0].name, bhn);
        EXPECT_DOUBLE_EQ(again.windows[0].beg, b1.tols() + 0.01);
        EXPECT_EQ(again.windows[0].end, kT0 + 0.5);
    }
}

// A server clock off by a day stamps packets that are self-consistent but
// lie outside the window, and the program drops them as damaged. Neither may
// move the window the resumed request asks for: the one stamped after the
// end must not finish BHZ, the one stamped long ago must not take BHN back.
TEST(IsiReconnect, MisstampedPacketsLeaveTheResumedWindows)
{
    const IsiName bhz{"ABC", "BHZ", "  "}, bhn{"ABC", "BHN", "  "};
    const double end = kT0 + 60;
    IsiPacket a1 = makePacket(bhz, kT0, ramp(100, 3));
    IsiPacket aLate = makePacket(bhz, end + 86400, ramp(100, 5));
    IsiPacket b1 = makePacket(bhn, kT0, ramp(50, 7));
    IsiPacket bEarly = makePacket(bhn, kT0 - 30 * 86400, ramp(50, 9));
    IacpServer server({script({peers::isiAck(), packet(a1), packet(b1), packet(aLate), packet(bEarly),
                               IacpStep::close()}),
                       script({peers::isiAck(), alert(IACP_ALERT_REQUEST_COMPLETE)})},
                      30000);
    ISI_HANDLE *isi = initiate(server.port(), request(kT0, end, "ABC.BHZ+ABC.BHN"));
    ASSERT_NE(isi, nullptr);
    int status;
    for (int i = 0; i < 4; ++i)
        ASSERT_NE(isiReadGenericTS(isi, &status), nullptr) << "packet " << i << " status " << status;
    EXPECT_EQ(isiReadGenericTS(isi, &status), nullptr);
    EXPECT_EQ(status, ISI_READ_COMPLETE);
    isiClose(isi);
    server.join();
    ASSERT_EQ(server.accepted(), 2);
    EXPECT_TRUE(server.failures().empty()) << server.failures()[0];

    peers::IsiRequest again = peers::isiParseRequest(server.received(1));
    EXPECT_EQ(again.windows.size(), 2u);
    for (const IsiPacket *good : {&a1, &b1}) {
        SCOPED_TRACE(good->name.chn);
        auto w = std::find_if(again.windows.begin(), again.windows.end(),
                              [&](const auto &w) { return w.name == good->name; });
        if (w == again.windows.end()) {
            ADD_FAILURE() << "stream left out of the resumed request";
            continue;
        }
        EXPECT_DOUBLE_EQ(w->beg, good->tols() + 0.01);
        EXPECT_EQ(w->end, end);
    }
}

// A link that drops while the first request is acknowledged, or right after
// the request went out, is made again after the pause and the request sent
// again, as after any drop; the packets then arrive as asked.
TEST(IsiReconnect, DropDuringTheFirstAcknowledgementIsRetried)
{
    const IsiName bhz{"ABC", "BHZ", "  "};
    IsiPacket a = makePacket(bhz, kT0, ramp(50, 3));
    for (size_t cut : {size_t(0), size_t(3)}) {
        SCOPED_TRACE(cut);
        IacpServer server({script({peers::isiAckCut(cut)}),
                           script({peers::isiAck(), packet(a), alert(IACP_ALERT_REQUEST_COMPLETE)})},
                          30000);
        ISI_HANDLE *isi = initiate(server.port(), request(kT0, kT0 + 10, "ABC.BHZ"));
        ASSERT_NE(isi, nullptr) << strerror(errno);
        EXPECT_EQ(isi->datreq.nreq, 1);
        int status;
        ISI_GENERIC_TS *ts = isiReadGenericTS(isi, &status);
        ASSERT_NE(ts, nullptr) << "status " << status;
        EXPECT_EQ(samplesOf(ts), a.samples);
        EXPECT_EQ(isiReadGenericTS(isi, &status), nullptr);
        EXPECT_EQ(status, ISI_READ_COMPLETE);
        isiClose(isi);
        server.join();
        EXPECT_EQ(server.accepted(), 2);
        EXPECT_TRUE(server.failures().empty()) << server.failures()[0];
        // The same request both times.
        EXPECT_EQ(peers::isiParseRequest(server.received(1)).windows.size(), 1u);
    }
}

// A resumed request that the server keeps refusing, or keeps dropping
// before it is acknowledged, ends the read after the bounded attempts,
// with the refusal's cause.
TEST(IsiReconnect, ResumeThatKeepsFailingEndsAfterTheBoundedAttempts)
{
    const IsiName bhz{"ABC", "BHZ", "  "};
    IsiPacket a = makePacket(bhz, kT0, ramp(50, 3));
    std::vector<IacpScript> scripts{script({peers::isiAck(), packet(a), IacpStep::close()})};
    // Refusals and drops by turns, the last attempt refused.
    for (int i = ISI_MAX_REQUEST_ATTEMPTS - 1; i >= 0; --i)
        scripts.push_back(script({i % 2 ? peers::isiAckCut(2) : peers::isiAck(IACP_ALERT_REQUEST_DENIED)}));
    scripts.push_back(script({peers::isiAck(), IacpStep::close()}));  // one too many: never reached
    IacpServer server(scripts, 60000);
    ISI_HANDLE *isi = initiate(server.port(), request(kT0, kT0 + 10, "ABC.BHZ"));
    ASSERT_NE(isi, nullptr);
    int status;
    ASSERT_NE(isiReadGenericTS(isi, &status), nullptr);
    const auto start = Clock::now();
    errno = 0;
    EXPECT_EQ(isiReadGenericTS(isi, &status), nullptr);
    EXPECT_EQ(status, ISI_READ_FAILED);
    EXPECT_EQ(errno, ECONNABORTED);
    EXPECT_EQ(isi->refusal, (UINT32) IACP_ALERT_REQUEST_DENIED);
    // The pause before each attempt, and not one more.
    EXPECT_LT(msSince(start), (ISI_MAX_REQUEST_ATTEMPTS + 2) * ISI_RECONNECT_WAIT);
    EXPECT_EQ(server.accepted(), 1 + ISI_MAX_REQUEST_ATTEMPTS);
    isiClose(isi);
}
