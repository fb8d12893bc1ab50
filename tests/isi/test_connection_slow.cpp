// Resuming a data request after the server dropped the connection: each
// reconnection sits through the fixed 5 s pause.
#include "connection_test.h"

#include <gtest/gtest.h>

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
    for (int i = 0; i < ISI_MAX_REQUEST_ATTEMPTS; ++i)
        scripts.push_back(script({i % 2 ? peers::isiAck(IACP_ALERT_REQUEST_DENIED) : peers::isiAckCut(2)}));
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
