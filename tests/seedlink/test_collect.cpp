/*
 * Runs the SeedLink client against a scripted server on the local machine and compares the
 * packets, results, counters and log text it gives, along with the lines the server received. A
 * test puts packets and special replies into a session, hands the session to a server, builds a
 * description that points there and collects until the result is no longer 1. The connection has
 * to be closed before the server is joined, and the lines are compared after the join. The log is
 * shared by the whole process, so a test that reads it clears it first. The last tests need no
 * server and give single packets straight to the functions that read sequence numbers, kinds and
 * stream state.
 */
#include "peers/seedlink_server.h"
#include "sl_test.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

using peers::SeedLinkServer;
using peers::SeedLinkSession;
using peers::slDataPacket;
using peers::slInfoPacket;
using sltest::LogCapture;
using sltest::mseedRecord;
using sltest::newSlcd;
using sltest::RecordSpec;
using sltest::Slcd;

namespace {

using Lines = std::vector<std::string>;
using Clock = std::chrono::steady_clock;

// The client sends this second, right after HELLO. The expected line lists compare it as a whole,
// so a change in what the client announces shows in all of them.
const char *const kCapLine = "CAPABILITIES SLPROTO:3.1 CAP EXTREPLY NSWILDCARD BATCH";

// With the other fields at their defaults the record starts on day 185 of 2011, 4 July, at 00:10
// and the given second. It holds 100 samples at 20 per second, so starts five seconds apart follow
// each other without a gap.
std::string dataPacket(unsigned seq, const char *sta = "APE", const char *net = "GE", int sec = 5)
{
    RecordSpec spec;
    spec.sta = sta;
    spec.net = net;
    spec.sec = sec;
    return slDataPacket(seq, mseedRecord(spec));
}

struct Collected {
    std::vector<std::string> packets;
    int last = 99;  // the result that ended the collection
};

// Calls sl_collect until it returns something other than 1 (at most limit
// packets).
Collected collectAll(slcd_s *slcd, SLuserctl *uc, size_t limit = 100)
{
    Collected c;
    for (;;) {
        // Starts as a pointer that is not null, so the check below proves that sl_collect itself
        // sets it to null when it has no packet to give.
        char *packet = reinterpret_cast<char *>(1);
        int rc = sl_collect(slcd, &packet, uc);
        if (rc != 1) {
            EXPECT_EQ(packet, nullptr);
            c.last = rc;
            return c;
        }
        EXPECT_NE(packet, nullptr);
        // Copied with an explicit length, since the record is binary and holds NUL bytes.
        c.packets.emplace_back(packet, SL_PACKET_SIZE);
        if (c.packets.size() >= limit) {
            c.last = 1;
            return c;
        }
    }
}

// The list entry reaches the server as "STATION APE GE" and "SELECT 00BHZ.D". The parser returns
// the number of stations it read, so 0 or less means the list was not taken.
Slcd stationSlcd(const SeedLinkServer &server, const char *list = "GE_APE:00BHZ.D")
{
    Slcd slcd = newSlcd(server.address());
    EXPECT_GT(sl_parse_streamlist(slcd.get(), list, nullptr), 0);
    return slcd;
}

// Measured on the steady clock, so setting the system time during a test does not disturb the
// limits.
double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

// The server may end with END or ERROR, with or without a line end. Both give the result 0 and a
// closed socket, and only the log line tells them apart.
TEST(SlCollect, HandsOutPacketsUntilTheServerEndsTheExchange)
{
    LogCapture log;
    const std::vector<std::string> packets = {dataPacket(1, "APE", "GE", 5), dataPacket(2, "APE", "GE", 10),
                                              dataPacket(0x2A, "APE", "GE", 15)};
    struct Case {
        const char *ending;
        const char *message;
    } cases[] = {
        {"END", "End of buffer or selected time window\n"},
        {"END\r\n", "End of buffer or selected time window\n"},
        {"ERROR", "SeedLink server reported an error with the last command\n"},
        {"ERROR\r\n", "SeedLink server reported an error with the last command\n"},
    };
    for (const auto &c : cases) {
        LogCapture::clear();
        SeedLinkSession s;
        // The ending comes in the same write as the last packet.
        s.data = {packets[0], packets[1], packets[2] + c.ending};
        SeedLinkServer server({s});
        Slcd slcd = stationSlcd(server);
        // No stop flag and a user time-out of 20 s, far longer than the exchange takes, so a
        // result of 0 comes from the server's ending.
        SLuserctl uc = {nullptr, 20, 1, nullptr};
        Collected got = collectAll(slcd.get(), &uc);
        EXPECT_EQ(got.packets, packets) << c.ending;
        EXPECT_EQ(got.last, 0) << c.ending;
        EXPECT_EQ(slcd->socket, -1) << c.ending;
        EXPECT_TRUE(LogCapture::has(c.message)) << c.ending;
        // The station remembers the last packet, for a resume.
        EXPECT_EQ(slcd->streams->seqnum, 0x2A);
        EXPECT_STREQ(slcd->streams->timestamp, "2011,07,04,00,10,15");
        server.join();
        // Nothing had been received before, so DATA goes out without a number or time. The END
        // here is the client's own, which closes the negotiation, and not the server's.
        EXPECT_EQ(server.lines(0), (Lines{"HELLO", kCapLine, "STATION APE GE", "SELECT 00BHZ.D", "DATA", "END"}));
    }
}

TEST(SlCollect, ReassemblesPacketsWhateverTheWrites)
{
    LogCapture log;
    std::vector<std::string> packets;
    std::string all;
    for (unsigned i = 0; i < 21; ++i) {
        packets.push_back(dataPacket(i + 1, "APE", "GE", static_cast<int>(i)));
        all += packets.back();
    }
    all += "END";
    // Single bytes split every header and record: two packets and END make 1043 writes. With 1820
    // bytes per write, each second write begins in the middle of a packet; six writes carry all 21
    // packets and the END comes alone in a seventh.
    struct Case {
        const char *name;
        size_t chunk;
        size_t count;  // packets used
    } cases[] = {
        {"one byte per write", 1, 2},
        {"3.5 packets per write, more than the buffer holds", SL_PACKET_SIZE * 7 / 2, 21},
    };
    for (const auto &c : cases) {
        // Cut to the packets this case uses before END is put behind them, because the slow case
        // needs only two.
        std::string stream = all.substr(0, c.count * SL_PACKET_SIZE) + "END";
        SeedLinkSession s;
        for (size_t pos = 0; pos < stream.size(); pos += c.chunk)
            s.data.push_back(stream.substr(pos, c.chunk));
        SeedLinkServer server({s});
        Slcd slcd = stationSlcd(server);
        Collected got = collectAll(slcd.get(), nullptr);
        EXPECT_EQ(got.packets, std::vector<std::string>(packets.begin(), packets.begin() + c.count)) << c.name;
        EXPECT_EQ(got.last, 0) << c.name;
    }
}

TEST(SlCollect, SkipsDataOfUnrequestedStationsAndUnaskedInfo)
{
    LogCapture log;
    const std::string a = dataPacket(1, "APE");
    const std::string b = dataPacket(2, "STU");
    SeedLinkSession s;
    // All four packets arrive in one write, so the client has to step over the two in the middle
    // without losing its place in the buffer.
    s.data = {a + dataPacket(7, "XYZ", "IU") + slInfoPacket(false, "<x/>") + b + "END"};
    SeedLinkServer server({s});
    // A network of "*" matches any network.
    Slcd slcd = stationSlcd(server, "GE_APE:BHZ,*_STU:BHZ");
    Collected got = collectAll(slcd.get(), nullptr);
    EXPECT_EQ(got.packets, (std::vector<std::string>{a, b}));
    EXPECT_EQ(got.last, 0);
    EXPECT_TRUE(LogCapture::has("unexpected data received: IU XYZ\n"));
    EXPECT_TRUE(LogCapture::has("unexpected INFO packet received, skipping\n"));
    // Each station keeps its own number. The skipped packet with number 7 leaves neither of them
    // changed.
    EXPECT_EQ(slcd->streams->seqnum, 1);
    EXPECT_EQ(slcd->streams->next->seqnum, 2);
}

TEST(SlCollect, InfoRequestWithoutStationsReturnsTheInfoPackets)
{
    LogCapture log;
    SeedLinkSession s;
    // The first argument tells whether more packets follow. It is false only for the last, which
    // is how the client knows that the reply is complete.
    const std::vector<std::string> info = {slInfoPacket(true, "<seedlink>"), slInfoPacket(true, "<station/>"),
                                           slInfoPacket(false, "</seedlink>")};
    s.info["STREAMS"] = info;
    SeedLinkServer server({s});
    Slcd slcd = newSlcd(server.address());
    // Asked before there is a connection, so the request waits in pending_info and is sent by the
    // first sl_collect. With no stations in the description no STATION or DATA line goes out.
    ASSERT_EQ(sl_request_info(slcd.get(), "STREAMS"), 0);
    SLuserctl uc = {nullptr, 20, 1, nullptr};
    std::vector<int> kinds;
    // Called exactly three times. The server sends no END here, so a fourth call would wait for
    // data that does not come.
    for (int i = 0; i < 3; ++i) {
        char *packet = nullptr;
        ASSERT_EQ(sl_collect(slcd.get(), &packet, &uc), 1) << i;
        EXPECT_EQ(std::string(packet, SL_PACKET_SIZE), info[static_cast<size_t>(i)]);
        kinds.push_back(sl_packettype(packet));
        EXPECT_EQ(slcd->state->info_expected, i < 2 ? 1 : 0);
    }
    EXPECT_EQ(kinds, (std::vector<int>{SLPKT_INFO, SLPKT_INFO, SLPKT_INFO_LAST}));
    EXPECT_EQ(slcd->pending_info, nullptr);
    // The connection is still open at this point and is closed before the join. The result is
    // stored because the deleter looks at the socket before it disconnects again.
    slcd->socket = sl_disconnect(slcd.get());
    server.join();
    EXPECT_EQ(server.lines(0), (Lines{"HELLO", kCapLine, "INFO STREAMS"}));
}

TEST(SlCollect, KeepAliveIsSentAfterSilenceAndItsReplyConsumed)
{
    LogCapture log;
    const std::string a = dataPacket(1), b = dataPacket(2);
    SeedLinkSession s;
    s.data = {a, b + "END"};
    // The pause is longer than two keepalive intervals of 1 s, so at least one request falls into
    // it.
    s.writeGapMs = 2600;
    SeedLinkServer server({s});
    Slcd slcd = stationSlcd(server);
    slcd->keepalive_interval = 1;
    SLuserctl uc = {nullptr, 20, 1, nullptr};
    Collected got = collectAll(slcd.get(), &uc);
    // The server's answer to the keepalive is not handed out: only the two data packets reach the
    // caller.
    EXPECT_EQ(got.packets, (std::vector<std::string>{a, b}));
    EXPECT_EQ(got.last, 0);
    EXPECT_TRUE(LogCapture::has("keepalive packet received\n")) << LogCapture::text();
    server.join();
    Lines lines = server.lines(0);
    // Six lines make up the negotiation, so the first keepalive has index 6. How many follow
    // depends on timing, and only the least number is fixed.
    ASSERT_GE(lines.size(), 7u);
    EXPECT_EQ(lines[6], "INFO ID");
}

TEST(SlCollect, NetworkTimeoutReconnectsAndResumes)
{
    LogCapture log;
    // Numbers at the top of the six hex digits. The resume asks for the number after the last one
    // received, so FFFFFE leads to FFFFFF, the highest there is.
    const std::string a = dataPacket(0xFFFFFE, "APE", "GE", 5), b = dataPacket(0xFFFFFF, "APE", "GE", 10);
    SeedLinkSession first;
    first.data = {a};
    // The connection stays open but silent for far longer than the network time-out of 1 s, so
    // only that time-out can lead to the second session.
    first.holdMs = 8000;  // then silence
    SeedLinkSession second;
    second.data = {b + "END"};
    SeedLinkServer server({first, second});
    Slcd slcd = stationSlcd(server);
    slcd->net_timeout = 1;
    slcd->reconnect_delay = 1;
    SLuserctl uc = {nullptr, 20, 1, nullptr};
    Collected got = collectAll(slcd.get(), &uc);
    EXPECT_EQ(got.packets, (std::vector<std::string>{a, b}));
    EXPECT_EQ(got.last, 0);
    EXPECT_TRUE(LogCapture::has("network timeout (1s), reconnecting in 1s\n"));
    server.join();
    // The stations are negotiated anew. The DATA line then carries the next number and the start
    // time of the last record received.
    EXPECT_EQ(server.lines(1), (Lines{"HELLO", kCapLine, "STATION APE GE", "SELECT 00BHZ.D",
                                      "DATA FFFFFF 2011,07,04,00,10,05", "END"}));
}

TEST(SlCollect, DroppedConnectionReconnectsAndRenegotiates)
{
    LogCapture log;
    const std::string a = dataPacket(5), b = dataPacket(6, "APE", "GE", 9);
    SeedLinkSession first;
    first.data = {a};
    // The server closes without sending END, which the client takes for a break and not for the
    // end of the data.
    first.closeAfterData = true;
    SeedLinkSession second;
    second.data = {b + "END"};
    SeedLinkServer server({first, second});
    Slcd slcd = stationSlcd(server);
    slcd->reconnect_delay = 1;
    SLuserctl uc = {nullptr, 20, 1, nullptr};
    Collected got = collectAll(slcd.get(), &uc);
    EXPECT_EQ(got.packets, (std::vector<std::string>{a, b}));
    EXPECT_EQ(got.last, 0);
    // The break is counted, for a caller that has to say why data stopped.
    EXPECT_EQ(slcd->link_drops, 1);
    EXPECT_EQ(slcd->bad_packets, 0);
    server.join();
    EXPECT_EQ(server.accepted(), 2);
    // Index 4 is the DATA line. The number 5 was received last, so 6 is asked for, padded to six
    // digits.
    EXPECT_EQ(server.lines(1).at(4), "DATA 000006 2011,07,04,00,10,05");
}

TEST(SlCollect, GarbageInPlaceOfAPacketIsCountedAndSkipped)
{
    LogCapture log;
    const std::string a = dataPacket(5);
    SeedLinkSession ses;
    // 520 bytes are exactly one packet, so the next one still starts where the client expects it.
    // One packet is counted as bad and the connection is kept.
    ses.data = {std::string(520, 'x') + a + "END"};
    SeedLinkServer server({ses});
    Slcd slcd = stationSlcd(server);
    SLuserctl uc = {nullptr, 20, 1, nullptr};
    Collected got = collectAll(slcd.get(), &uc);
    EXPECT_EQ(got.packets, (std::vector<std::string>{a}));
    EXPECT_EQ(slcd->bad_packets, 1);
    EXPECT_EQ(slcd->link_drops, 0);
}

// Stray bytes put into the stream shift every later packet: the client finds
// the next packet, reports the stretch once and counts it as lost packets
// only where it could have held one.
TEST(SlCollect, LostFramingIsFoundAgainAtTheNextPacket)
{
    LogCapture log;
    std::vector<std::string> packets;
    for (unsigned i = 0; i < 8; ++i)
        packets.push_back(dataPacket(i + 1, "APE", "GE", static_cast<int>(i)));
    // Filled from a generator with a fixed start value, so each run sees the same bytes. Its
    // unsigned arithmetic wraps by definition, and the first byte stays an x.
    std::string garbage(600, 'x');
    uint32_t x = 777;
    for (size_t i = 1; i < garbage.size(); ++i) {
        x = x * 1103515245u + 12345u;
        garbage[i] = static_cast<char>(x >> 23);
    }
    // The offset of the packet with index 3, 1560 bytes into the stream.
    const size_t p3 = 3 * SL_PACKET_SIZE;
    // A packet can be handed out and still be damaged, so the intact ones are listed apart from
    // the total: 512 bytes put inside a packet give 8 handed out, of which 7 are as served. The
    // lost count is the skipped bytes divided by 520 and rounded down, so 512 give 0, while 520
    // and 600 give 1. A chunk of 1 << 20 puts the whole stream into one write.
    struct Case {
        const char *name;
        size_t at, len;
        char edit;  // 'i' inserted, 'o' overwritten, 'r' removed
        std::vector<size_t> intact;  // packets handed out as served
        size_t handed;               // packets handed out in all
        long long skipped;
        int lost;
        size_t chunk;  // bytes per write
    } cases[] = {
        {"512 bytes inserted between packets", p3, 512, 'i', {0, 1, 2, 3, 4, 5, 6, 7}, 8, 512, 0, 1 << 20},
        {"the same, 100 bytes per write", p3, 512, 'i', {0, 1, 2, 3, 4, 5, 6, 7}, 8, 512, 0, 100},
        // The packet hit keeps its header and goes to the caller, whose
        // record check sees the damage.
        {"512 bytes inserted inside a packet", p3 + 300, 512, 'i', {0, 1, 2, 4, 5, 6, 7}, 8, 512, 0, 1 << 20},
        {"one byte inserted", p3, 1, 'i', {0, 1, 2, 3, 4, 5, 6, 7}, 8, 1, 0, 1 << 20},
        {"a packet's length overwritten across a header", p3 + 300, 520, 'o', {0, 1, 2, 5, 6, 7}, 7, 520, 1,
         1 << 20},
        // The closing END behind them is still seen, without a time-out.
        {"512 bytes before the END", 8 * SL_PACKET_SIZE, 512, 'i', {0, 1, 2, 3, 4, 5, 6, 7}, 8, 512, 0, 1 << 20},
        {"600 bytes before the END, 100 per write", 8 * SL_PACKET_SIZE, 600, 'i', {0, 1, 2, 3, 4, 5, 6, 7}, 8, 600,
         1, 100},
        // The packet cut short keeps its header and goes to the caller; the
        // next one begins inside it and is read whole, nothing passed over.
        {"one byte removed from a packet", p3 + 300, 1, 'r', {0, 1, 2, 4, 5, 6, 7}, 8, 0, 0, 1 << 20},
        {"40 bytes removed from a packet's tail, 100 per write", p3 + 470, 40, 'r', {0, 1, 2, 4, 5, 6, 7}, 8, 0, 0,
         100},
        // The packet behind it is the last before the END, which came in
        // the same write.
        {"bytes removed from the tail of the last packet but one", 6 * SL_PACKET_SIZE + 470, 40, 'r',
         {0, 1, 2, 3, 4, 5, 7}, 8, 0, 0, 1 << 20},
        // The last packet takes the END's first byte: the END still ends it.
        {"one byte removed from the last packet", 7 * SL_PACKET_SIZE + 300, 1, 'r', {0, 1, 2, 3, 4, 5, 6}, 8, 0, 0,
         1 << 20},
        {"a packet's header removed", p3, 8, 'r', {0, 1, 2, 4, 5, 6, 7}, 7, 512, 0, 1 << 20},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture::clear();
        std::string all;
        for (const auto &p : packets)
            all += p;
        if (c.edit == 'o')
            all.replace(c.at, c.len, garbage.substr(0, c.len));
        else if (c.edit == 'r')
            all.erase(c.at, c.len);
        else
            all.insert(c.at, garbage.substr(0, c.len));
        // Added after the edit, so that a position of 8 packets means the place between the last
        // packet and the END.
        all += "END";
        SeedLinkSession s;
        for (size_t pos = 0; pos < all.size(); pos += c.chunk)
            s.data.push_back(all.substr(pos, c.chunk));
        SeedLinkServer server({s});
        Slcd slcd = stationSlcd(server);
        SLuserctl uc = {nullptr, 20, 1, nullptr};
        Collected got = collectAll(slcd.get(), &uc);
        EXPECT_EQ(got.last, 0);
        EXPECT_EQ(got.packets.size(), c.handed);
        for (size_t i : c.intact)
            EXPECT_NE(std::find(got.packets.begin(), got.packets.end(), packets[i]), got.packets.end()) << i;
        // In the overwritten case the damage covers the last 220 bytes of one packet and the first
        // 300 of the next. The first keeps its header and is handed out; the second cannot be
        // recognised, and its 520 bytes are skipped.
        EXPECT_EQ(slcd->skipped_bytes, c.skipped);
        EXPECT_EQ(slcd->bad_packets, c.lost);
        // One break is counted for the damage even where no byte was skipped, as when a packet
        // lost some bytes and the next one was found inside it.
        EXPECT_EQ(slcd->framing_breaks, 1);
        // One line for the damage, none per packet after it.
        const std::string line = std::to_string(c.skipped) + " bytes that were no SeedLink packets skipped\n";
        const std::string text = LogCapture::text();
        if (c.skipped > 0)
            EXPECT_NE(text.find(line), std::string::npos) << text;
        // The first and the last place found are the same when the line occurs once, and also when
        // it is absent, as in the cases with nothing skipped.
        EXPECT_EQ(text.find("bytes that were no SeedLink packets skipped"),
                  text.rfind("bytes that were no SeedLink packets skipped"))
            << text;
        EXPECT_FALSE(LogCapture::has("could not determine sequence number")) << text;
        // The last packet's header survives in all cases, so the station ends at number 8.
        EXPECT_EQ(slcd->streams->seqnum, 8);
    }
}

// A record damaged behind an intact SeedLink header names no requested
// station; a caller that checks records itself gets it, without a line here.
TEST(SlCollect, UnmatchedRecordsGoToACallerThatAsksForThem)
{
    LogCapture log;
    const std::string a = dataPacket(1);
    std::string b = dataPacket(2, "APE", "GE", 10);
    // The header with its number stays and the whole record behind it is overwritten, so no
    // station can be read from it.
    b.replace(SL_HEADER_SIZE, SL_RECORD_SIZE, std::string(SL_RECORD_SIZE, '\x5a'));
    const std::string c = dataPacket(3, "APE", "GE", 15);
    SeedLinkSession ses;
    ses.data = {a + b + c + "END"};
    SeedLinkServer server({ses});
    Slcd slcd = stationSlcd(server);
    // Without this the packet would be dropped with a line in the log, as for the unrequested
    // station in the test above that skips such data.
    slcd->hand_unmatched = 1;
    Collected got = collectAll(slcd.get(), nullptr);
    EXPECT_EQ(got.packets, (std::vector<std::string>{a, b, c}));
    EXPECT_FALSE(LogCapture::has("unexpected data received")) << LogCapture::text();
    EXPECT_EQ(slcd->bad_packets, 0);
    EXPECT_EQ(slcd->streams->seqnum, 3);
}

TEST(SlCollect, FailingNegotiationEndsWithTheUserTimeout)
{
    LogCapture log;
    // Every connection is accepted, every negotiation fails: an accepted
    // connection alone is no progress, or the loop would retry for ever.
    SeedLinkSession garbled;
    // The reply is neither an acceptance nor an ERROR, so the client cannot go on and tries again
    // on a new connection.
    garbled.replies = {{"STATION", "WHAT\r\n"}};
    SeedLinkServer server({garbled, garbled, garbled, garbled});
    Slcd slcd = stationSlcd(server);
    slcd->reconnect_delay = 1;
    int counter = 0;
    // A user time-out of 1 s against a reconnect delay of 1 s leaves room for two attempts,
    // although the server offers four.
    SLuserctl uc = {nullptr, 1, 1, &counter};
    auto start = Clock::now();
    char *packet = nullptr;
    // -2 tells the caller that the time ran out, where 0 would mean that the exchange had ended.
    EXPECT_EQ(sl_collect(slcd.get(), &packet, &uc), -2);
    EXPECT_LT(secondsSince(start), 5.0);
    EXPECT_EQ(counter, 2);
    EXPECT_EQ(slcd->socket, -1);
    // An unreadable reply is no refusal, so this stays 0 and the client was right to retry.
    EXPECT_EQ(slcd->refused_all, 0);
    EXPECT_TRUE(LogCapture::has("user timeout while trying to negotiate with server\n")) << LogCapture::text();
    EXPECT_EQ(server.accepted(), 2);
}

TEST(SlCollect, EveryStationRefusedEndsAtOnceWithTheServersReasons)
{
    LogCapture log;
    // However the server refuses a station (the station itself, all of its
    // selectors, its time window), it gives the same answer on a retry.
    SeedLinkSession refusing;
    // STU is refused by name. APE is accepted and then loses its only selector, so it has nothing
    // left to ask for and TIME is not reached for either station.
    refusing.replies = {{"STATION STU", "ERROR\rno such station\r\n"},
                        {"SELECT", "ERROR\rbad selector\r\n"},
                        {"TIME", "ERROR\r\n"}};
    SeedLinkServer server({refusing});
    Slcd slcd = stationSlcd(server, "GE_STU:00BHZ.D,GE_APE:00BHZ.D");
    // With a window set, each station gets a TIME line in place of DATA. The text is a heap copy,
    // as for the server address.
    slcd->window_begin = strdup("2011,7,4,0,0,0");
    slcd->reconnect_delay = 1;
    SLuserctl uc = {nullptr, 20, 1, nullptr};
    auto start = Clock::now();
    char *packet = nullptr;
    EXPECT_EQ(sl_collect(slcd.get(), &packet, &uc), 0);
    EXPECT_LT(secondsSince(start), 3.0);
    EXPECT_EQ(slcd->socket, -1);
    EXPECT_EQ(slcd->refused_all, 1);
    // Each entry names the station, the step that failed and, in braces, the text the server sent
    // after ERROR. Entries are joined by a semicolon.
    EXPECT_STREQ(slcd->refusal, "[GE_STU] station not accepted {no such station}; "
                                "[GE_APE] selector 00BHZ.D not accepted {bad selector}");
    EXPECT_TRUE(LogCapture::has("every station refused by the server: [GE_STU]")) << LogCapture::text();
    // The line that had no end.
    EXPECT_TRUE(LogCapture::has("[GE_APE] no data stream selector(s) accepted\n"));
    server.join();
    // STU gets no SELECT after its refusal. With no station left the client closes without sending
    // END, so the server is not asked to start sending.
    EXPECT_EQ(server.lines(0), (Lines{"HELLO", kCapLine, "STATION STU GE", "STATION APE GE", "SELECT 00BHZ.D"}));

    // A refused time window is a refusal too.
    SeedLinkSession noWindow;
    // Here the station and its selector are accepted and only the last step fails, which is enough
    // to refuse the only station.
    noWindow.replies = {{"TIME", "ERROR\rno data\r\n"}};
    SeedLinkServer second({noWindow});
    Slcd one = stationSlcd(second);
    one->window_begin = strdup("2011,7,4,0,0,0");
    one->reconnect_delay = 1;
    EXPECT_EQ(sl_collect(one.get(), &packet, &uc), 0);
    EXPECT_EQ(one->refused_all, 1);
    EXPECT_STREQ(one->refusal, "[GE_APE] DATA/FETCH/TIME command is not accepted {no data}");
}

TEST(SlCollect, PartlyRefusedRequestGoesOnAndNamesTheRefusedStation)
{
    LogCapture log;
    const std::string a = dataPacket(1, "APE");
    SeedLinkSession s;
    s.replies = {{"STATION STU", "ERROR\rno such station\r\n"}};
    s.data = {a + "END"};
    SeedLinkServer server({s});
    Slcd slcd = stationSlcd(server, "GE_STU:00BHZ.D,GE_APE:00BHZ.D");
    SLuserctl uc = {nullptr, 20, 1, nullptr};
    Collected got = collectAll(slcd.get(), &uc);
    EXPECT_EQ(got.packets, (std::vector<std::string>{a}));
    EXPECT_EQ(got.last, 0);
    EXPECT_EQ(slcd->refused_all, 0);
    // The reason is kept although the collection succeeded, so a caller can name the station that
    // is missing from the data. Only refused_all tells the two outcomes apart.
    EXPECT_STREQ(slcd->refusal, "[GE_STU] station not accepted {no such station}");
    server.join();
    EXPECT_EQ(server.lines(0), (Lines{"HELLO", kCapLine, "STATION STU GE", "STATION APE GE", "SELECT 00BHZ.D",
                                      "DATA", "END"}));
}

// Inside a time window a resume has no sequence number to go by. Each station asks again from the
// earliest of the last record starts of its streams, and the end of the window stays as it was.
TEST(SlCollect, ReconnectInsideTheWindowResumesEachStationFromItsStreams)
{
    LogCapture log;
    auto packet = [](unsigned seq, const char *sta, const char *chan, int min, int sec) {
        RecordSpec spec;
        spec.sta = sta;
        spec.chan = chan;
        spec.min = min;
        spec.sec = sec;
        return slDataPacket(seq, mseedRecord(spec));
    };
    // APE: both streams came, BHN is behind BHZ; STU: BHN never came, so its
    // data may still lie anywhere in the window; XYZ: no selectors, only one
    // stream seen. A record's time correction moves its start.
    std::string corrected = packet(6, "XYZ", "HHZ", 30, 0);
    const char correction[4] = {char(0xFF), char(0xFF), char(0xC5), 0x68};  // -15000: -1.5 s, not applied
    // Bytes 40 to 43 of the record's fixed header hold the time correction, in units of 0.0001 s
    // with the high byte first.
    corrected.replace(SL_HEADER_SIZE + 40, 4, correction, 4);
    const std::vector<std::string> before = {packet(1, "APE", "BHZ", 10, 5), packet(2, "APE", "BHN", 10, 0),
                                             packet(3, "APE", "BHZ", 10, 10), packet(4, "STU", "BHZ", 20, 0),
                                             packet(5, "XYZ", "HHN", 40, 0), corrected};
    SeedLinkSession first;
    first.data = before;
    // The break comes before the server's END, so the window counts as unfinished and the client
    // connects again.
    first.closeAfterData = true;
    SeedLinkSession second;
    const std::string after = packet(7, "APE", "BHN", 10, 5);
    second.data = {after + "END"};
    SeedLinkServer server({first, second});
    Slcd slcd = stationSlcd(server, "GE_APE:00BHZ.D 00BHN.D,GE_STU:00BHZ.D 00BHN.D,GE_XYZ");
    slcd->window_begin = strdup("2011,7,4,0,0,0");
    slcd->window_end = strdup("2011,7,4,1,0,0");
    slcd->reconnect_delay = 1;
    SLuserctl uc = {nullptr, 20, 1, nullptr};
    Collected got = collectAll(slcd.get(), &uc);
    std::vector<std::string> all = before;
    all.push_back(after);
    EXPECT_EQ(got.packets, all);
    EXPECT_EQ(got.last, 0);
    server.join();
    ASSERT_EQ(server.accepted(), 2);
    // TIME is sent for each station behind its selectors. XYZ has no selectors, so its TIME
    // follows STATION directly.
    EXPECT_EQ(server.lines(0), (Lines{"HELLO", kCapLine, "STATION APE GE", "SELECT 00BHZ.D", "SELECT 00BHN.D",
                                      "TIME 2011,7,4,0,0,0 2011,7,4,1,0,0", "STATION STU GE", "SELECT 00BHZ.D",
                                      "SELECT 00BHN.D", "TIME 2011,7,4,0,0,0 2011,7,4,1,0,0", "STATION XYZ GE",
                                      "TIME 2011,7,4,0,0,0 2011,7,4,1,0,0", "END"}));
    // XYZ's earlier stream is HHZ, whose record starts at 0:29:58.5 once
    // corrected.
    EXPECT_EQ(server.lines(1), (Lines{"HELLO", kCapLine, "STATION APE GE", "SELECT 00BHZ.D", "SELECT 00BHN.D",
                                      "TIME 2011,7,4,0,10,0 2011,7,4,1,0,0", "STATION STU GE", "SELECT 00BHZ.D",
                                      "SELECT 00BHN.D", "TIME 2011,7,4,0,0,0 2011,7,4,1,0,0", "STATION XYZ GE",
                                      "TIME 2011,7,4,0,29,58 2011,7,4,1,0,0", "END"}));
}

TEST(SlCollect, TerminateHandsOutWhatIsBufferedThenEnds)
{
    LogCapture log;
    const std::vector<std::string> packets = {dataPacket(1), dataPacket(2), dataPacket(3)};
    SeedLinkSession s;
    // No END follows, so the result 0 at the end can only come from the terminate flag.
    s.data = {packets[0] + packets[1] + packets[2]};
    SeedLinkServer server({s});
    Slcd slcd = stationSlcd(server);
    char *packet = nullptr;
    ASSERT_EQ(sl_collect(slcd.get(), &packet, nullptr), 1);
    EXPECT_EQ(std::string(packet, SL_PACKET_SIZE), packets[0]);
    // How much the first read brought depends on the network, so the expected number of packets is
    // taken from the client's own buffer. The division leaves out a packet that is only partly
    // there.
    const size_t buffered =
        static_cast<size_t>(slcd->state->buf_end - slcd->state->buf_pos) / SL_PACKET_SIZE;
    slcd->terminate = 1;
    Collected got = collectAll(slcd.get(), nullptr);
    EXPECT_EQ(got.last, 0);
    EXPECT_EQ(slcd->socket, -1);
    // The packets already buffered are handed out in order, starting with the second; the rest of
    // the stream is not read.
    EXPECT_EQ(got.packets, std::vector<std::string>(packets.begin() + 1, packets.begin() + 1 + buffered));
}

TEST(SlCollect, StopFlagEndsTheCollection)
{
    LogCapture log;
    // Already set: no connection is made.
    {
        SeedLinkServer server({SeedLinkSession()}, 300);
        Slcd slcd = stationSlcd(server);
        // Set before the first call, so the collection ends with 0 before it connects and the
        // server counts no connection.
        int stop = 1;
        SLuserctl uc = {&stop, 20, 1, nullptr};
        char *packet = nullptr;
        EXPECT_EQ(sl_collect(slcd.get(), &packet, &uc), 0);
        EXPECT_TRUE(LogCapture::has("stopping data transmission by user's request\n"));
        // A stop the user asked for is no error.
        EXPECT_FALSE(LogCapture::has("error: ")) << LogCapture::text();
        server.join();
        EXPECT_EQ(server.accepted(), 0);
    }
    // Set by another thread while the server is silent: seen within a poll.
    {
        SeedLinkSession s;
        // The server stays silent for 10 s, far longer than the limit of 3 s below, so the end
        // cannot come from its closing the connection.
        s.holdMs = 10000;
        SeedLinkServer server({s});
        Slcd slcd = stationSlcd(server);
        int stop = 0;
        SLuserctl uc = {&stop, 20, 1, nullptr};
        // The stop comes once the server holds the whole request (its END),
        // so that it meets the client waiting on a silent server.
        bool requested = false;
        Clock::time_point stoppedAt;
        std::thread setter([&] {
            // A bound of 20 s, so that the thread ends and can be joined even if the request never
            // arrives.
            const auto bound = Clock::now() + std::chrono::seconds(20);
            while (!requested && Clock::now() < bound) {
                const Lines got = server.lines(0);
                requested = !got.empty() && got.back() == "END";
                if (!requested)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            // Taken before the flag is set, so the time measured covers the whole delay until the
            // client reacts.
            stoppedAt = Clock::now();
            __atomic_store_n(&stop, 1, __ATOMIC_SEQ_CST);
        });
        char *packet = nullptr;
        EXPECT_EQ(sl_collect(slcd.get(), &packet, &uc), 0);
        // Joined before the assertion, since leaving the test with a running thread would end the
        // program.
        setter.join();
        ASSERT_TRUE(requested) << "the server never received the whole request: " << server.transcript(0);
        EXPECT_LT(secondsSince(stoppedAt), 3.0);
        EXPECT_EQ(slcd->socket, -1);
    }
}

TEST(SlCollect, SilenceEndsWithTheUserTimeout)
{
    LogCapture log;
    SeedLinkSession s;
    s.holdMs = 10000;
    SeedLinkServer server({s});
    Slcd slcd = stationSlcd(server);
    int counter = 0;
    // The time-out of 1 s is shorter than the server's hold of 10 s, so the client gives up first.
    SLuserctl uc = {nullptr, 1, 1, &counter};
    auto start = Clock::now();
    char *packet = nullptr;
    EXPECT_EQ(sl_collect(slcd.get(), &packet, &uc), -2);
    const double took = secondsSince(start);
    // The lower limit shows that the client really waited, and the upper one that it did not wait
    // for the server to close.
    EXPECT_GT(took, 0.9);
    EXPECT_LT(took, 4.0);
    EXPECT_GE(counter, 2);
    EXPECT_EQ(slcd->socket, -1);
    EXPECT_TRUE(LogCapture::has("user timeout while trying to receive data (socket empty during timeout)\n"));
    // The caller reports the time-out: a job that ends complete after one
    // shows no error.
    EXPECT_FALSE(LogCapture::has("error: ")) << LogCapture::text();
}

TEST(SlCollect, UnusableDescriptionEndsAtOnce)
{
    LogCapture log;
    // The description has neither a station nor an INFO request, so there is nothing to ask for
    // and the result is 0 without a connection.
    Slcd slcd = newSlcd("127.0.0.1:1");
    char *packet = nullptr;
    EXPECT_EQ(sl_collect(slcd.get(), &packet, nullptr), 0);
    EXPECT_TRUE(LogCapture::has("problems with the connection description\n"));

    // A bad port ends the collection instead of retrying.
    LogCapture::clear();
    Slcd badPort = newSlcd("127.0.0.1:0");
    // The station is needed for the description to pass the first check, so that the port is what
    // fails.
    ASSERT_EQ(sl_addstream(badPort.get(), "GE", "APE", nullptr, -1, nullptr), 0);
    EXPECT_EQ(sl_collect(badPort.get(), &packet, nullptr), 0);
    EXPECT_TRUE(LogCapture::has("server port specified incorrectly\n"));

    // Nobody listens at the port: asking again would get the same answer.
    int port;
    {
        // Started only to be given a port number. It is gone at the end of the block, and nothing
        // listens at that port afterwards.
        SeedLinkServer gone({}, 1);
        port = gone.port();
    }
    Slcd refused = newSlcd("127.0.0.1:" + std::to_string(port));
    ASSERT_EQ(sl_addstream(refused.get(), "GE", "APE", nullptr, -1, nullptr), 0);
    SLuserctl uc = {nullptr, 20, 1, nullptr};
    const auto t0 = Clock::now();
    EXPECT_EQ(sl_collect(refused.get(), &packet, &uc), 0);
    // Well under the user time-out of 20 s, which shows that the refused connection was not tried
    // again. The error number is kept for the caller.
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - t0).count(), 1.0);
    EXPECT_EQ(refused->connect_errno, ECONNREFUSED);
}

TEST(SlCollect, NonBlockingPassesHandOutPackets)
{
    LogCapture log;
    const std::string a = dataPacket(1), b = dataPacket(2);
    SeedLinkSession s;
    s.data = {a + b + "END"};
    SeedLinkServer server({s});
    Slcd slcd = stationSlcd(server);
    std::vector<std::string> got;
    int rc = -1;
    auto start = Clock::now();
    // A time limit in place of the user time-out, which sl_collect_nb does not take.
    while (secondsSince(start) < 10.0) {
        char *packet = nullptr;
        // 1 brings a packet and 0 ends the exchange. Other results mean that nothing is there yet,
        // so the loop sleeps 5 ms and asks again.
        rc = sl_collect_nb(slcd.get(), &packet);
        if (rc == 1)
            got.emplace_back(packet, SL_PACKET_SIZE);
        else if (rc == 0)
            break;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // If the time runs out first, the last result is still not 0 and this check fails.
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(got, (std::vector<std::string>{a, b}));
}

TEST(SlPacket, SequenceNumbers)
{
    // The six characters after SL are read as hex in either case, so 00001A gives 26. INFO packets
    // have no number and count as 0. A wrong signature, a letter beyond F or a space among the
    // digits gives -1.
    struct Case {
        const char *header;
        int seq;
    } cases[] = {
        {"SL00001A", 26}, {"SL00001a", 26}, {"SLFFFFFF", 0xFFFFFF}, {"SL000000", 0},
        {"SLINFO *", 0},  {"SLINFO  ", 0},  {"SLxyz123", -1},       {"XX000001", -1}, {"SL00 001", -1},
    };
    for (const auto &c : cases) {
        std::string packet = std::string(c.header) + std::string(512, '\0');
        EXPECT_EQ(sl_sequence(packet.data()), c.seq) << c.header;
    }
}

TEST(SlPacket, KindsFromTheBlocketteChain)
{
    // A fixed header followed by blockettes (type, offset) chained in order.
    auto record = [](int fact, int nsamples, std::vector<std::pair<int, int>> blockettes, int first = -1) {
        std::string p = "SL000001" + std::string(512, '\0');
        // The record starts behind the eight bytes of the SeedLink header, and the offsets below
        // count from there.
        char *r = &p[8];
        // High byte first, the byte order the built records use.
        auto put16 = [](char *at, int v) {
            at[0] = static_cast<char>((v >> 8) & 0xFF);
            at[1] = static_cast<char>(v & 0xFF);
        };
        // The fixed header's fields for the number of samples, the rate factor and the offset of
        // the first blockette, which are what the kind is decided from besides the blockette
        // types.
        put16(r + 30, nsamples);
        put16(r + 32, fact);
        put16(r + 46, first >= 0 ? first : (blockettes.empty() ? 0 : blockettes[0].second));
        for (size_t i = 0; i < blockettes.size(); ++i) {
            put16(r + blockettes[i].second, blockettes[i].first);
            // A blockette begins with its type and then the offset of the next one. 0 ends the
            // chain.
            put16(r + blockettes[i].second + 2, i + 1 < blockettes.size() ? blockettes[i + 1].second : 0);
        }
        memcpy(r, "000001", 6);
        return p;
    };
    // A blockette of type 300 or 201 decides the kind even beside sampled data, wherever it stands
    // in the chain. With rate 0 and no samples, 500 means timing, 2000 means opaque data and
    // neither means plain data, while rate 0 with 40 samples is a message. Offset 48 is the first
    // place behind the fixed header.
    struct Case {
        const char *name;
        std::string packet;
        int kind;
    } cases[] = {
        {"data", record(20, 100, {{1000, 48}}), SLPKT_DATA},
        {"calibration before 1000", record(20, 100, {{300, 48}, {1000, 60}}), SLPKT_CALIBRATION},
        {"detection", record(20, 100, {{1000, 48}, {201, 56}}), SLPKT_DETECTION},
        {"timing", record(0, 0, {{1000, 48}, {500, 56}}), SLPKT_TIMING},
        {"message", record(0, 40, {{1000, 48}}), SLPKT_MESSAGE},
        {"opaque", record(0, 0, {{1000, 48}, {2000, 56}}), SLPKT_BLOCKETTE},
        {"empty", record(0, 0, {{1000, 48}}), SLPKT_DATA},
        {"chain beyond 128 bytes", record(20, 100, {{1000, 48}, {1001, 200}}), SLPKT_OTHER},
        {"first offset 0", record(20, 100, {}, 0), SLPKT_OTHER},
        {"chain looping back", record(20, 100, {{1000, 64}, {1001, 48}, {1000, 64}}), SLPKT_DATA},
        {"info, more", "SLINFO *" + std::string(512, '\0'), SLPKT_INFO},
        {"info, last", "SLINFO  " + std::string(512, '\0'), SLPKT_INFO_LAST},
    };
    for (const auto &c : cases)
        EXPECT_EQ(sl_packettype(c.packet.data()), c.kind) << c.name;
    // A libmseed record is plain data, in either byte order.
    EXPECT_EQ(sl_packettype(slDataPacket(1, mseedRecord()).data()), SLPKT_DATA);
    // The same record with its header in the other byte order. Read the wrong way round, its
    // offsets and types would make no sense, so the client has to find out the order for itself.
    RecordSpec little;
    little.byteorder = 0;
    EXPECT_EQ(sl_packettype(slDataPacket(1, mseedRecord(little)).data()), SLPKT_DATA);
}

TEST(SlPacket, UpdateStreamRecordsTheLastPacket)
{
    LogCapture log;
    RecordSpec little;
    little.byteorder = 0;
    little.sta = "STU";
    little.year = 2012;
    // Day 60 of a leap year is 29 February, 31 + 29, so the timestamp below also checks how the
    // day is turned into a date.
    little.doy = 60;
    little.hour = 23;
    const std::string le = slDataPacket(0x10, mseedRecord(little));

    // In this mode one stream entry takes the packets of all stations, so no name has to match.
    Slcd uni = newSlcd();
    ASSERT_EQ(sl_setuniparams(uni.get(), "BHZ", -1, nullptr), 0);
    EXPECT_EQ(update_stream(uni.get(), le.data()), 0);
    EXPECT_EQ(uni->streams->seqnum, 0x10);
    // The little-endian header is read the right way round.
    EXPECT_STREQ(uni->streams->timestamp, "2012,02,29,23,10,05");

    Slcd multi = newSlcd();
    // Only the middle entry fits a packet from GE STU: the first names another station and the
    // third another network. An entry that has received nothing keeps the number -1.
    ASSERT_EQ(sl_parse_streamlist(multi.get(), "GE_APE:BHZ,G?_ST*:BHZ,XX_STU:BHZ", nullptr), 3);
    EXPECT_EQ(update_stream(multi.get(), le.data()), 0);
    EXPECT_EQ(multi->streams->seqnum, -1);
    EXPECT_EQ(multi->streams->next->seqnum, 0x10);
    EXPECT_EQ(multi->streams->next->next->seqnum, -1);

    std::string bad = le;
    // The first of the six digits becomes a letter that is not hex, so the packet has no readable
    // number and is refused with a line in the log.
    bad[2] = 'Z';
    EXPECT_EQ(update_stream(multi.get(), bad.data()), -1);
    EXPECT_TRUE(LogCapture::has("update_stream(): could not determine sequence number\n"));
}
