// Frames on the wire in both directions, the receive faults and their
// errno, statistics and traffic dumps, against the test IACP server.
#include "iacp_test.h"
#include "peers/iacp_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

using peers::IacpScript;
using peers::IacpServer;
using peers::IacpStep;

namespace {

using Bytes = std::vector<uint8_t>;

// Opens a client handle on the test server with the quick attributes unless the caller passes its
// own. The result may be null, so each caller asserts on it before going on. The handshake has
// already been exchanged when a handle comes back, so a test's first own frame is the second on
// the wire.
IACP_HANDLE *openOn(IacpServer &server, const IACP_ATTR *attr = nullptr)
{
    IACP_ATTR quick = iacptest::quickAttr();
    return iacpOpen("127.0.0.1", server.port(), attr ? attr : &quick, iacptest::capturingLog(), 0);
}

// Builds the script of one connection. The steps begin after the handshake, which the server
// answers by itself: even an empty script lets a client open.
IacpScript script(std::vector<IacpStep> steps)
{
    IacpScript s;
    s.steps = std::move(steps);
    return s;
}

}  // namespace

TEST(IacpFrame, ClientFramesAreByteExact)
{
    // The server waits for the frame types in the order the client sends them below; a frame
    // missing or out of order would show up in failures().
    IacpServer server({script({IacpStep::await(1004), IacpStep::await(1004), IacpStep::await(0)})});
    IACP_HANDLE *iacp = openOn(server);
    ASSERT_NE(iacp, nullptr);
    ASSERT_TRUE(iacpSendUINT32(iacp, 1004, 1));
    ASSERT_TRUE(iacpSendUINT32(iacp, 1004, 1));
    ASSERT_TRUE(iacpSendEmptyMessage(iacp, 0));
    iacpClose(iacp);
    // Joining first means the server has finished recording before failures() and received() are
    // read.
    server.join();
    EXPECT_TRUE(server.failures().empty());

    auto frames = server.received(0);
    // Index 0 is the handshake, so the three sends are at 1 to 3. Integers travel big-endian: type
    // 1004 is 0x03EC. A UINT32 message has 16 bytes of tag, sequence number, type and length, then
    // 4 of payload, then 8 for signature id and signature length, 28 in all.
    ASSERT_EQ(frames.size(), 4u);
    // The handshake took sequence number 0; the frames count on from there.
    EXPECT_EQ(frames[1].raw, (Bytes{'I', 'A', 'C', 'P', 0, 0, 0, 1, 0, 0, 0x03, 0xEC, 0, 0, 0, 4,
                                    0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}));
    // The same message sent twice still gets a new sequence number.
    EXPECT_EQ(frames[2].seqno, 2u);
    // An empty frame is 24 bytes.
    EXPECT_EQ(frames[3].raw, (Bytes{'I', 'A', 'C', 'P', 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0,
                                    0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(IacpFrame, ServerFramesAreTakenApart)
{
    Bytes frame1{'I', 'A', 'C', 'P', 0, 0, 0, 1, 0, 0, 0x03, 0xEC, 0, 0, 0, 4,
                 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    // A signature of 40 bytes, the most a frame may carry.
    Bytes frame2 = peers::iacpFrameBytes(2, 101, {}, 7, Bytes(40, 0x5A));
    IacpServer server({script({IacpStep::raw(frame1), IacpStep::raw(frame2)})});
    IACP_HANDLE *iacp = openOn(server);
    ASSERT_NE(iacp, nullptr);

    // Four bytes hold the first payload with no room to spare, which pins the limit as inclusive.
    // ReceiveFaultsGiveTheirErrno covers one byte more.
    UINT8 buf[4];
    IACP_FRAME frame;
    ASSERT_TRUE(iacpRecvFrame(iacp, &frame, buf, sizeof buf));  // payload of exactly buflen
    EXPECT_EQ(frame.seqno, 1u);
    EXPECT_EQ(frame.type, 1004u);
    ASSERT_EQ(frame.len, 4u);
    // The payload pointer refers to the caller's buffer, so the payload is valid only as long as
    // that buffer and until the next receive into it.
    EXPECT_EQ(frame.payload, buf);
    EXPECT_EQ(Bytes(buf, buf + 4), (Bytes{0, 0, 0, 1}));
    // A frame with no signature counts as OK, since there is nothing to verify.
    EXPECT_TRUE(iacpSignatureOK(&frame));

    ASSERT_TRUE(iacpRecvFrame(iacp, &frame, buf, sizeof buf));
    EXPECT_EQ(frame.seqno, 2u);
    EXPECT_EQ(frame.type, 101u);
    EXPECT_EQ(frame.len, 0u);
    EXPECT_EQ(frame.sigid, 7u);
    EXPECT_EQ(frame.siglen, 40u);
    EXPECT_EQ(frame.sig[39], 0x5A);
    // Accepted, but nothing checked the signature, so it is not called verified.
    EXPECT_FALSE(iacpSignatureOK(&frame));
    // An unverified signature is no receive error: the frame is delivered and the caller has to
    // ask iacpSignatureOK.
    EXPECT_EQ(iacpGetRecvError(iacp), 0);
    iacpClose(iacp);
}

// The client reads the socket ahead of the frames: frames that arrive
// together, a payload larger than that buffer, and a frame that arrives in
// pieces all come out whole and in order.
TEST(IacpFrame, FramesReadAheadComeOutWhole)
{
    std::vector<Bytes> payloads;
    for (size_t len : {0u, 1u, 7u, 2000u, 40000u, 3u, 33000u, 16u, 5000u})
        payloads.push_back(Bytes(len));
    Bytes together;
    for (size_t i = 0; i < payloads.size(); ++i) {
        // The pattern depends on both the frame and the position, so a payload that is shifted or
        // taken from a neighbouring frame does not match. Frame 3, for example, starts 93, 100,
        // 107.
        for (size_t k = 0; k < payloads[i].size(); ++k)
            payloads[i][k] = static_cast<uint8_t>(i * 31 + k * 7);
        // Only the frame at index 2 has a signature. If its 40 bytes were not consumed, the
        // preamble of the next frame would be read from the wrong place.
        Bytes f = peers::iacpFrameBytes(static_cast<uint32_t>(i + 1), 1004, payloads[i], 0,
                                        i == 2 ? Bytes(40, 0x5A) : Bytes());
        together.insert(together.end(), f.begin(), f.end());
    }
    // The last frame in three pieces with pauses: inside the preamble and
    // inside the payload.
    payloads.push_back(Bytes(300, 0x42));
    // Sequence number 99 follows 9, so this also shows that the receiver reports the number it was
    // sent and does not insist on an unbroken count.
    const Bytes last = peers::iacpFrameBytes(99, 1005, payloads.back());
    // The last frame has 24 + 300 = 324 bytes and goes out as 9, 91 and 224. The first cut falls
    // inside the 16-byte preamble, the second after 84 bytes of payload.
    IacpServer server({script({IacpStep::raw(together), IacpStep::raw(Bytes(last.begin(), last.begin() + 9)),
                               IacpStep::silence(50), IacpStep::raw(Bytes(last.begin() + 9, last.begin() + 100)),
                               IacpStep::silence(50), IacpStep::raw(Bytes(last.begin() + 100, last.end()))})});
    IACP_HANDLE *iacp = openOn(server);
    ASSERT_NE(iacp, nullptr);
    Bytes buf(50000);
    UINT64 bytes = 0;
    for (size_t i = 0; i < payloads.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        IACP_FRAME frame;
        ASSERT_TRUE(iacpRecvFrame(iacp, &frame, buf.data(), buf.size()));
        EXPECT_EQ(frame.seqno, i + 1 < payloads.size() ? i + 1 : 99u);
        EXPECT_EQ(frame.siglen, i == 2 ? 40u : 0u);
        ASSERT_EQ(frame.len, payloads[i].size());
        EXPECT_TRUE(std::equal(payloads[i].begin(), payloads[i].end(), buf.begin()));
        // Counts what each frame takes on the wire: 24 fixed bytes, payload and signature. The
        // total is compared with the handle's own byte count below.
        bytes += 24 + frame.len + frame.siglen;
    }
    IACP_STATS recv;
    ASSERT_EQ(iacpGetRecvStats(iacp, &recv), &recv);
    EXPECT_EQ(recv.nframes, payloads.size() + 1);  // with the handshake
    // The handshake reply adds its 24 fixed bytes and a payload of 52. With 80327 bytes of
    // payload, one signature of 40 and ten times 24, the sum is 80683.
    EXPECT_EQ(recv.nbytes, bytes + 24 + 52);
    iacpClose(iacp);
    server.join();
    EXPECT_TRUE(server.failures().empty());
}

TEST(IacpFrame, ReceiveFaultsGiveTheirErrno)
{
    const Bytes good = peers::iacpFrameBytes(1, 1004, {0, 0, 0, 1});
    // Works on a copy, so each case differs from the good frame in exactly one byte.
    auto withByte = [&](size_t at, uint8_t value) {
        Bytes b = good;
        b[at] = value;
        return b;
    };
    // Each case names what the server does after a good handshake and the errno and receive status
    // the client must then show. A wrong tag leaves status 0, an oversized part gives 3, and a
    // time-out or lost connection gives 1. The silence has to outlast the handle's time-out, and
    // the cut at 18 bytes leaves 2 of the 4 payload bytes delivered.
    struct Case {
        const char *name;
        std::vector<IacpStep> steps;
        int error;
        int status;
    } cases[] = {
        {"tag byte 0", {IacpStep::raw(withByte(0, 'X'))}, EPROTO, 0},
        {"tag byte 1", {IacpStep::raw(withByte(1, 'X'))}, EPROTO, 0},
        {"tag byte 2", {IacpStep::raw(withByte(2, 'X'))}, EPROTO, 0},
        {"tag byte 3", {IacpStep::raw(withByte(3, 'p'))}, EPROTO, 0},
        {"payload of buflen + 1", {IacpStep::raw(peers::iacpFrameBytes(1, 1004, Bytes(5, 0xEE)))}, EBADMSG, 3},
        {"signature of 41 bytes", {IacpStep::raw(peers::iacpFrameBytes(1, 101, {}, 0, Bytes(41, 1)))}, EBADMSG, 3},
        {"silence", {IacpStep::silence(600)}, ETIMEDOUT, 1},
        {"close", {IacpStep::close()}, ECONNRESET, 1},
        {"close inside the payload", {IacpStep::raw(Bytes(good.begin(), good.begin() + 18)), IacpStep::close()},
         ECONNRESET, 1},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        IacpServer server({script(c.steps)});
        IACP_HANDLE *iacp = openOn(server);
        ASSERT_NE(iacp, nullptr);
        UINT8 buf[8];
        // The array is larger than the length of 4 passed to the receive, and its fill pattern
        // reveals any write made before a frame is refused.
        memset(buf, 0xAA, sizeof buf);
        IACP_FRAME frame;
        errno = 0;
        EXPECT_FALSE(iacpRecvFrame(iacp, &frame, buf, 4));
        EXPECT_EQ(errno, c.error);
        EXPECT_EQ(iacpGetRecvStatus(iacp), c.status);
        if (c.error == EBADMSG) {
            // Refused before the payload was read into the buffer.
            EXPECT_EQ(buf[0], 0xAA);
            EXPECT_EQ(iacpGetRecvError(iacp), EBADMSG);
        }
        iacpClose(iacp);
    }
}

TEST(IacpFrame, StatisticsCountFramesAndBytes)
{
    IACP_STATS stats;
    iacpInitStats(&stats, nullptr);
    for (UINT32 len : {10u, 30u, 20u})
        iacpUpdateFrameStats(&stats, len, false);
    // The lengths add up to 60 and their squares to 100 + 900 + 400 = 1400. Mean and root mean
    // square are whole numbers, the latter cut down from about 21.6.
    EXPECT_EQ(stats.nframes, 3u);
    EXPECT_EQ(stats.maxlen, 30u);
    EXPECT_EQ(stats.minlen, 10u);
    EXPECT_EQ(stats.meanlen, 20u);
    EXPECT_EQ(stats.rmslen, 21u);  // sqrt(1400 / 3) = sqrt(466)
    EXPECT_EQ(stats.sum, 60u);
    EXPECT_EQ(stats.sumsq, 1400u);

    // On a connection every frame counts, the handshake included, and the
    // byte counts hold preambles and signatures.
    IacpServer server({script({IacpStep::frame(1010, Bytes(10)), IacpStep::frame(1010, Bytes(30)),
                               IacpStep::frame(1010, Bytes(20)), IacpStep::await(0)})});
    IACP_HANDLE *iacp = openOn(server);
    ASSERT_NE(iacp, nullptr);
    UINT8 buf[64];
    IACP_FRAME frame;
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(iacpRecvFrame(iacp, &frame, buf, sizeof buf));
    ASSERT_TRUE(iacpSendEmptyMessage(iacp, 0));
    IACP_STATS recv, send;
    ASSERT_EQ(iacpGetRecvStats(iacp, &recv), &recv);
    ASSERT_EQ(iacpGetSendStats(iacp, &send), &send);
    EXPECT_EQ(recv.nframes, 4u);
    // Four frames of 24 fixed bytes, the handshake's 52 and 60 bytes of payload make 208.
    EXPECT_EQ(recv.nbytes, 4u * 24 + 52 + 10 + 30 + 20);
    // Minimum and maximum are payload lengths without the 24 fixed bytes, so the handshake's 52 is
    // the longest.
    EXPECT_EQ(recv.minlen, 10u);
    EXPECT_EQ(recv.maxlen, 52u);
    EXPECT_EQ(send.nframes, 2u);
    EXPECT_EQ(send.nbytes, 2u * 24 + 52);
    iacpClose(iacp);
}

TEST(IacpFrame, TrafficDumpLabelsEveryPartInOrder)
{
    char path[] = "/tmp/iacp_dumpXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // Only the unique name is needed here; the handle opens the file itself through at_dbgpath.
    close(fd);
    IACP_ATTR attr = iacptest::quickAttr();
    attr.at_dbgpath = path;
    {
        IacpServer server({script({IacpStep::frame(1012, {1, 2, 3})})});
        IACP_HANDLE *iacp = openOn(server, &attr);
        ASSERT_NE(iacp, nullptr);
        UINT8 buf[8];
        IACP_FRAME frame;
        ASSERT_TRUE(iacpRecvFrame(iacp, &frame, buf, sizeof buf));
        iacpClose(iacp);
    }
    std::ifstream in(path);
    std::vector<std::string> labels;
    std::string first;
    for (std::string line; std::getline(in, line);) {
        if (line.size() > 8 && line[8] == ' ' && line.find(" | ") != std::string::npos)
            continue;  // a hexadecimal dump line
        // "yyyy:ddd-hh:mm:ss: LABEL peer=..." or "...: LABEL (n bytes)"
        size_t start = line.find(": ");
        // The time stamp has colons but none followed by a space, so the first colon and space end
        // it. Without this check npos + 2 would wrap round to 1 and yield a wrong label.
        ASSERT_NE(start, std::string::npos) << line;
        std::string rest = line.substr(start + 2);
        size_t end = rest.find(" peer=");
        if (end == std::string::npos)
            end = rest.find(" (");
        labels.push_back(rest.substr(0, end));
        if (first.empty())
            first = rest;
    }
    unlink(path);
    const std::vector<std::string> send{"SEND preamble", "SEND payload", "SEND signature preamble"};
    const std::vector<std::string> recv{"RECV preamble", "RECV payload", "RECV signature preamble"};
    std::vector<std::string> expected;
    for (const auto *part : {&send, &recv, &recv})  // handshake out, handshake in, the frame
        expected.insert(expected.end(), part->begin(), part->end());
    EXPECT_EQ(labels, expected);
    EXPECT_NE(first.find("seqno=0 type=1 payload len=52"), std::string::npos) << first;
}

TEST(IacpFrame, FailedSendDisablesTheHandle)
{
    IacpServer server({script({IacpStep::close()})});
    IACP_HANDLE *iacp = openOn(server);
    ASSERT_NE(iacp, nullptr);
    UINT8 buf[8];
    IACP_FRAME frame;
    EXPECT_FALSE(iacpRecvFrame(iacp, &frame, buf, sizeof buf));
    // The first frames may still land in the socket buffer; the reset the
    // peer sends makes a later one fail.
    bool failed = false;
    // The loop stops at the first failed send and is bounded, so a connection that never reports
    // the reset fails the test instead of hanging it.
    for (int i = 0; i < 200 && !failed; ++i)
        failed = !iacpSendUINT32(iacp, 1004, 1);
    ASSERT_TRUE(failed);
    EXPECT_TRUE(iacpGetDisabled(iacp));
    EXPECT_NE(iacpGetSendError(iacp), 0);
    // An errno no call would set: it survives because a disabled handle refuses the frame without
    // touching errno.
    errno = 12345;
    EXPECT_FALSE(iacpSendEmptyMessage(iacp, 0));
    EXPECT_EQ(errno, 12345);
    // The alert cannot go out either: the still-open handle comes back.
    IACP_HANDLE *left = iacpDisconnect(iacp, IACP_ALERT_DISCONNECT);
    // A non-null result means the caller still owns the handle and has to close it. After a
    // successful disconnect the result is null and there is nothing left to close, as in
    // DisconnectSendsTheAlert.
    EXPECT_EQ(left, iacp);
    iacpClose(left);
}

TEST(IacpFrame, DisconnectSendsTheAlert)
{
    IacpServer server({script({})});
    IACP_HANDLE *iacp = openOn(server);
    ASSERT_NE(iacp, nullptr);
    EXPECT_EQ(iacpDisconnect(iacp, IACP_ALERT_REQUEST_COMPLETE), nullptr);
    server.join();
    auto frames = server.received(0);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1].type, 100u);
    // The payload of an alert is its cause code as four big-endian bytes; 2 stands for "request
    // complete".
    EXPECT_EQ(frames[1].payload, (Bytes{0, 0, 0, 2}));

    IACP_FRAME alert{};
    UINT8 cause[4] = {0, 0, 0, 12};
    alert.type = 100;
    alert.len = 4;
    alert.payload = cause;
    EXPECT_EQ(iacpAlertCauseCode(&alert), 12u);
    EXPECT_STREQ(iacpAlertString(iacpAlertCauseCode(&alert)), "alert code 12");
    // Only type 100 carries a cause code. For other types the result is all ones with errno
    // EINVAL, even though the payload is still four bytes.
    alert.type = 101;
    errno = 0;
    EXPECT_EQ(iacpAlertCauseCode(&alert), 0xFFFFFFFFu);
    EXPECT_EQ(errno, EINVAL);
}

TEST(IacpFrame, WaitsWorkForDescriptorsAbove1023)
{
    // A fixed-size select() set ends at descriptor 1023; the waits must not.
    const int kHigh = 1500;
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    // The soft limit cannot be raised above the hard one, and descriptor 1500 needs a limit of at
    // least 1501.
    if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max <= static_cast<rlim_t>(kHigh))
        GTEST_SKIP() << "descriptor limit " << saved.rlim_max;
    struct rlimit raised = saved;
    if (raised.rlim_cur == RLIM_INFINITY || raised.rlim_cur <= static_cast<rlim_t>(kHigh))
        raised.rlim_cur = kHigh + 1;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &raised), 0);

    // The frame comes only after a pause, so the client has to wait for it.
    IacpServer server({script({IacpStep::silence(100), IacpStep::frame(1010, {1, 2, 3}), IacpStep::await(0),
                               IacpStep::silence(600)})});
    IACP_HANDLE *iacp = openOn(server);
    ASSERT_NE(iacp, nullptr);
    // dup2 silently closes a descriptor that is in use, so the number must be free beforehand.
    ASSERT_EQ(fcntl(kHigh, F_GETFD), -1) << "descriptor already in use";
    ASSERT_EQ(dup2(iacp->sd, kHigh), kHigh);
    // With the first descriptor closed, the connection lives on 1500 alone and iacpClose releases
    // it through the handle.
    close(iacp->sd);
    iacp->sd = kHigh;

    UINT8 buf[8];
    IACP_FRAME frame;
    ASSERT_TRUE(iacpRecvFrame(iacp, &frame, buf, sizeof buf));
    EXPECT_EQ(frame.type, 1010u);
    EXPECT_EQ(Bytes(buf, buf + 3), (Bytes{1, 2, 3}));
    EXPECT_TRUE(iacpSendEmptyMessage(iacp, 0));
    errno = 0;
    // The server is now silent for longer than the time-out, so the wait is also tested when
    // nothing arrives.
    EXPECT_FALSE(iacpRecvFrame(iacp, &frame, buf, sizeof buf));
    EXPECT_EQ(errno, ETIMEDOUT);
    iacpClose(iacp);
    server.join();
    EXPECT_TRUE(server.failures().empty());
    // The limit belongs to the whole process, so it is put back for the tests that follow.
    setrlimit(RLIMIT_NOFILE, &saved);
}
