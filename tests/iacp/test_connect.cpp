// Opening a connection: the handshake both ways, the answers the client
// refuses, and the retry loop with its bound and its stop byte.
#include "iacp_test.h"
#include "peers/iacp_server.h"
#include "peers/stage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using peers::IacpScript;
using peers::IacpServer;
using peers::IacpStep;

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

IacpScript answering(peers::IacpHandshakeReply hs)
{
    IacpScript s;
    s.handshake = std::move(hs);
    return s;
}

// Reads the client's handshake and drops the connection: a transient
// failure (ECONNRESET) that the client retries.
IacpScript dropping()
{
    IacpScript s;
    s.handshake.answer = false;
    s.steps = {IacpStep::close()};
    return s;
}

Bytes param(uint32_t type, const Bytes &value)
{
    Bytes v;
    peers::putBE32(v, type);
    peers::putBE32(v, static_cast<uint32_t>(value.size()));
    v.insert(v.end(), value.begin(), value.end());
    return v;
}

Bytes join(std::initializer_list<Bytes> parts)
{
    Bytes v;
    for (const auto &p : parts)
        v.insert(v.end(), p.begin(), p.end());
    return v;
}

long msSince(Clock::time_point t)
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

}  // namespace

TEST(IacpConnect, HandshakeAdoptsTheServersValues)
{
    peers::IacpHandshakeReply hs;
    hs.pid = 4242;
    hs.timeoMs = 300;
    hs.sndbuf = 65536;
    IacpServer server({answering(hs)});
    IACP_ATTR attr = iacptest::quickAttr();
    attr.at_timeo = 1000;  // raised to 30000 for the new handle
    IACP_HANDLE *iacp = iacpOpen("127.0.0.1", server.port(), &attr, iacptest::capturingLog(), 0);
    ASSERT_NE(iacp, nullptr);

    peers::IacpClientHello hello = server.hello(0);
    EXPECT_TRUE(hello.valid);
    EXPECT_EQ(hello.pid, static_cast<uint32_t>(getpid()));
    EXPECT_EQ(hello.timeo, 30000u);
    EXPECT_EQ(hello.sndbuf, 0u);
    EXPECT_EQ(hello.rcvbuf, 0u);

    EXPECT_EQ(std::string(iacpPeerIdent(iacp)).rfind("pid4242@", 0), 0u) << iacpPeerIdent(iacp);
    EXPECT_EQ(iacpGetTimeoutInterval(iacp), 300);
    IACP_ATTR now;
    ASSERT_EQ(iacpGetAttr(iacp, &now), &now);
    EXPECT_EQ(now.at_sndbuf, 65536u);
    EXPECT_EQ(now.at_rcvbuf, 0u);
    EXPECT_STREQ(iacp->peer_addr, "127.0.0.1");
    EXPECT_GT(iacpGetStartTime(iacp), 0);
    iacpClose(iacp);
}

TEST(IacpConnect, RefusedHandshakeAnswers)
{
    const Bytes u4 = {0, 0, 0, 0};
    struct Case {
        const char *name;
        uint32_t type;
        Bytes payload;
        int error;
    } cases[] = {
        // Six whole parameters would not fit into 64 bytes.
        {"six parameters", 1,
         join({{0, 0, 0, 6}, param(2, u4), param(3, u4), param(4, u4), param(5, u4), param(9, u4)}), EPROTO},
        {"payload above 64 bytes", 1, join({{0, 0, 0, 1}, param(9, Bytes(57, 0))}), EBADMSG},
        {"value length past the payload", 1, join({{0, 0, 0, 1}, {0, 0, 0, 3, 0, 0, 0, 100}, u4}), EPROTO},
        {"count larger than the parameters", 1, join({{0, 0, 0, 2}, param(3, u4)}), EPROTO},
        {"known value shorter than 4 bytes at the end", 1, join({{0, 0, 0, 1}, param(2, {0, 0})}), EPROTO},
        {"no parameter count", 1, {0, 0}, EPROTO},
        {"not a handshake", 2, u4, EPROTO},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        peers::IacpHandshakeReply hs;
        hs.payload = c.payload;
        hs.type = c.type;
        // A second script, so that a retry would be seen as a second connection.
        IacpServer server({answering(hs), answering(hs)});
        IACP_ATTR attr = iacptest::quickAttr();
        errno = 0;
        EXPECT_EQ(iacpOpen("127.0.0.1", server.port(), &attr, iacptest::capturingLog(), 0), nullptr);
        EXPECT_EQ(errno, c.error);
        // Refused answers are fatal errors: no second attempt.
        EXPECT_EQ(server.accepted(), 1);
    }
}

TEST(IacpConnect, SkippedParameterAndAdoptedTimeout)
{
    peers::IacpHandshakeReply hs;
    hs.payload = join({{0, 0, 0, 3}, param(9, Bytes(8, 0xFF)), param(2, {0, 0, 0, 77}), param(3, {0, 0, 0x13, 0x88})});
    IacpServer server({answering(hs)});
    IACP_ATTR attr = iacptest::quickAttr();
    IACP_HANDLE *iacp = iacpOpen("127.0.0.1", server.port(), &attr, iacptest::capturingLog(), 0);
    ASSERT_NE(iacp, nullptr);
    EXPECT_EQ(std::string(iacpPeerIdent(iacp)).rfind("pid77@", 0), 0u);
    // Below the floor of new handles: the peer's value is taken as it is.
    EXPECT_EQ(iacpGetTimeoutInterval(iacp), 5000);
    EXPECT_TRUE(iacptest::logged("skip unknown handshake parameter: type 9, len=8"));
    iacpClose(iacp);
}

TEST(IacpConnect, RetryLoopEndsByItsRules)
{
    struct Case {
        const char *name;
        bool retry;
        UINT32 maxerr;
        int attempts;
    } cases[] = {
        {"defaults: bounded", true, IACP_ERR_NONFATAL, IACP_MAX_CONNECT_ATTEMPTS},
        {"at_retry 0", false, IACP_ERR_NONFATAL, 1},
        {"at_maxerr 0", true, IACP_ERR_NONE, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<IacpScript> scripts(IACP_MAX_CONNECT_ATTEMPTS + 1, dropping());
        IacpServer server(scripts);
        IACP_ATTR attr = iacptest::quickAttr();
        attr.at_retry = c.retry;
        attr.at_maxerr = c.maxerr;
        errno = 0;
        EXPECT_EQ(iacpOpen("127.0.0.1", server.port(), &attr, iacptest::capturingLog(), 0), nullptr);
        EXPECT_EQ(errno, ECONNRESET);
        EXPECT_EQ(server.accepted(), c.attempts);
    }
}

TEST(IacpConnect, RefusedConnection)
{
    // A port that nothing listens on.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);
    socklen_t len = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len);
    int port = ntohs(sa.sin_port);

    IACP_ATTR attr = iacptest::quickAttr();
    attr.at_retry = false;
    errno = 0;
    EXPECT_EQ(iacpOpen("127.0.0.1", port, &attr, iacptest::capturingLog(), 0), nullptr);
    EXPECT_EQ(errno, ECONNREFUSED);
    EXPECT_TRUE(iacptest::logged("iacpOpen: unable to connect to 127.0.0.1:"));

    // Nobody listens there: retrying would only delay the same answer.
    attr.at_retry = true;
    attr.at_wait = 10000;
    auto start = Clock::now();
    errno = 0;
    EXPECT_EQ(iacpOpen("127.0.0.1", port, &attr, iacptest::capturingLog(), 0), nullptr);
    EXPECT_EQ(errno, ECONNREFUSED);
    EXPECT_LT(msSince(start), 1000L);
    close(fd);
}

TEST(IacpConnect, StopByteEndsTheRetryPause)
{
    std::vector<IacpScript> scripts(3, dropping());
    IacpServer server(scripts);
    IACP_ATTR attr = IACP_DEFAULT_ATTR;  // a pause of 10 s between attempts
    UINT8 stop = 0;
    // The stop comes in the pause: the first attempt was taken and dropped,
    // and the client has closed its side of it.
    const int port = server.port();
    peers::StopWhen stopper(
        [&] {
            return server.accepted() == 1 && peers::ownSocketsTo(port, peers::kTcpEstablished) == 0 &&
                   peers::ownSocketsTo(port, peers::kTcpCloseWait) == 0;
        },
        [&] { __atomic_store_n(&stop, 1, __ATOMIC_RELEASE); });
    errno = 0;
    EXPECT_EQ(iacpOpenAbortable("127.0.0.1", port, &attr, iacptest::capturingLog(), 0, &stop), nullptr);
    EXPECT_EQ(errno, ECANCELED);
    const auto ended = Clock::now();
    stopper.join();
    EXPECT_TRUE(stopper.reached());
    EXPECT_LT(stopper.msFromStopTo(ended), 3000L);
    EXPECT_EQ(server.accepted(), 1);
}

// The stop byte ends the connection while it is being made (a port that
// drops every attempt: the client's SYN pending) and while the server,
// which read the client's handshake, does not answer it.
TEST(IacpConnect, StopByteEndsConnectingAndTheHandshake)
{
    peers::SilentPort silent;
    ASSERT_TRUE(silent.dropping());
    const int fillers = peers::ownSocketsTo(silent.port(), peers::kTcpSynSent);
    IacpScript unanswered;
    unanswered.handshake.answer = false;
    unanswered.steps = {IacpStep::untilClosed(20000)};
    IacpServer server({unanswered});
    const struct {
        const char *stage;
        int port;
        std::function<bool()> reached;
    } cases[] = {
        {"connecting", silent.port(),
         [&] { return peers::ownSocketsTo(silent.port(), peers::kTcpSynSent) > fillers; }},
        {"handshake", server.port(), [&] { return server.hello(0).valid; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stage);
        IACP_ATTR attr = IACP_DEFAULT_ATTR;
        UINT8 stop = 0;
        peers::StopWhen stopper(c.reached, [&] { __atomic_store_n(&stop, 1, __ATOMIC_RELEASE); });
        errno = 0;
        EXPECT_EQ(iacpOpenAbortable("127.0.0.1", c.port, &attr, iacptest::capturingLog(), 0, &stop), nullptr);
        EXPECT_EQ(errno, ECANCELED);
        const auto ended = Clock::now();
        stopper.join();
        EXPECT_TRUE(stopper.reached());
        EXPECT_LT(stopper.msFromStopTo(ended), 3000L);
    }
    server.join();
    EXPECT_EQ(server.accepted(), 1);
}

// A stop while a frame is awaited is the caller's own request: the read
// fails with ECANCELED and logs nothing that reads as an error.
TEST(IacpConnect, StopByteEndsAFrameReadWithoutAnErrorLine)
{
    IacpScript quiet;
    quiet.steps = {IacpStep::untilClosed(20000)};
    IacpServer server({quiet});
    IACP_ATTR attr = IACP_DEFAULT_ATTR;
    UINT8 stop = 0;
    IACP_HANDLE *iacp = iacpOpenAbortable("127.0.0.1", server.port(), &attr, iacptest::capturingLog(), 0, &stop);
    ASSERT_NE(iacp, nullptr);
    // The read is reached when this thread waits on the socket: the open
    // is over, so the wait is the frame's.
    const long reader = peers::currentThreadId();
    peers::StopWhen stopper([&] { return peers::threadWaitsInPoll(reader); },
                            [&] { __atomic_store_n(&stop, 1, __ATOMIC_RELEASE); });
    UINT8 buf[4];
    IACP_FRAME frame;
    errno = 0;
    EXPECT_FALSE(iacpRecvFrame(iacp, &frame, buf, sizeof buf));
    const auto ended = std::chrono::steady_clock::now();
    EXPECT_EQ(errno, ECANCELED);
    stopper.join();
    EXPECT_TRUE(stopper.reached());
    EXPECT_LT(stopper.msFromStopTo(ended), 3000L);
    EXPECT_FALSE(iacptest::logged("ERROR"));
    iacpClose(iacp);
    server.join();
}

TEST(IacpConnect, ReconnectKeepsCountingSequenceNumbers)
{
    IacpScript first;
    first.steps = {IacpStep::await(1004)};
    IacpServer server({first, IacpScript()});
    IACP_ATTR attr = iacptest::quickAttr();
    IACP_HANDLE *iacp = iacpOpen("127.0.0.1", server.port(), &attr, iacptest::capturingLog(), 0);
    ASSERT_NE(iacp, nullptr);
    ASSERT_TRUE(iacpSendUINT32(iacp, 1004, 1));
    ASSERT_TRUE(iacpReconnect(iacp));
    iacpClose(iacp);
    server.join();
    auto second = server.received(1);
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(second[0].type, 1u);
    EXPECT_EQ(second[0].seqno, 2u);
}

// Bytes the client read ahead on a connection belong to it alone: after a
// reconnect the next frame is the new server's.
TEST(IacpConnect, ReconnectForgetsBytesReadAhead)
{
    Bytes two = peers::iacpFrameBytes(1, 1004, {1, 1, 1, 1});
    const Bytes stale = peers::iacpFrameBytes(2, 1004, {2, 2, 2, 2});
    two.insert(two.end(), stale.begin(), stale.end());
    IacpScript first;
    first.steps = {IacpStep::raw(two)};
    IacpScript second;
    second.steps = {IacpStep::frame(1005, {3, 3, 3, 3})};
    IacpServer server({first, second});
    IACP_ATTR attr = iacptest::quickAttr();
    IACP_HANDLE *iacp = iacpOpen("127.0.0.1", server.port(), &attr, iacptest::capturingLog(), 0);
    ASSERT_NE(iacp, nullptr);
    UINT8 buf[4];
    IACP_FRAME frame;
    ASSERT_TRUE(iacpRecvFrame(iacp, &frame, buf, sizeof buf));
    EXPECT_EQ(buf[0], 1);
    // Both frames went out in one write, so the read of the first took the
    // second along.
    ASSERT_EQ(iacp->rlen - iacp->rpos, stale.size());
    ASSERT_TRUE(iacpReconnect(iacp));
    ASSERT_TRUE(iacpRecvFrame(iacp, &frame, buf, sizeof buf));
    EXPECT_EQ(frame.type, 1005u);
    EXPECT_EQ(buf[0], 3);
    iacpClose(iacp);
    server.join();
}

TEST(IacpConnect, BadArgumentsAndTheNrtsHandshake)
{
    errno = 0;
    EXPECT_EQ(iacpOpen(nullptr, 39136, nullptr, iacptest::capturingLog(), 0), nullptr);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_TRUE(iacptest::logged("iacpOpen: invalid argument(s)"));
    errno = 0;
    EXPECT_EQ(iacpOpen("127.0.0.1", 0, nullptr, iacptest::capturingLog(), 0), nullptr);
    EXPECT_EQ(errno, EINVAL);

    IacpServer server({IacpScript()}, 2000);
    IACP_ATTR attr = iacptest::quickAttr();
    attr.at_nrts = 1;
    errno = 0;
    EXPECT_EQ(iacpOpen("127.0.0.1", server.port(), &attr, iacptest::capturingLog(), 0), nullptr);
    EXPECT_EQ(errno, ENOTSUP);
    errno = 0;
    EXPECT_FALSE(iacpNrtsClientHandshake(nullptr));
    EXPECT_EQ(errno, EINVAL);
}

TEST(IacpConnect, ServerHandshakeAnswersAfterReading)
{
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    IACP_ATTR clientAttr = IACP_DEFAULT_ATTR, serverAttr = IACP_DEFAULT_ATTR;
    clientAttr.at_timeo = 45000;
    serverAttr.at_timeo = 31000;
    IACP_HANDLE client, srv;
    ASSERT_TRUE(iacpInitHandle(&client, "client", 1, &clientAttr, iacptest::capturingLog(), 0));
    ASSERT_TRUE(iacpInitHandle(&srv, "server", 1, &serverAttr, iacptest::capturingLog(), 0));
    client.sd = sv[0];
    srv.sd = sv[1];
    bool serverOk = false;
    std::thread t([&] { serverOk = iacpServerHandshake(&srv); });
    EXPECT_TRUE(iacpClientHandshake(&client));
    t.join();
    EXPECT_TRUE(serverOk);
    // The server adopts the client's values before it answers with its own.
    EXPECT_EQ(srv.attr.at_timeo, 45000u);
    EXPECT_EQ(client.attr.at_timeo, 45000u);
    EXPECT_EQ(client.peer_pid, static_cast<UINT32>(getpid()));
    EXPECT_EQ(std::string(srv.peer_ident), "pid" + std::to_string(getpid()) + "@server");
    close(sv[0]);
    close(sv[1]);
    pthread_mutex_destroy(&client.mutex);
    pthread_mutex_destroy(&srv.mutex);
}
