#include "peers/tcp_peer.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <thread>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int connectLoopback(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// True when another server asking for the number, as a test server does,
// gets it (the socket is released at once).
bool otherServerGetsPort(int port)
{
    const int fd = peers::listenLoopback(port);
    if (fd >= 0)
        close(fd);
    return fd >= 0;
}

}  // namespace

TEST(TcpPeer, ServesConnectionsInTurnAndBoundsEveryRead)
{
    std::vector<std::string> lines;
    peers::TcpPeer peer(
        [&](int fd, int index) {
            std::string line;
            if (peers::readLine(fd, line, '\r', 64, 2000))
                lines.push_back(std::to_string(index) + ":" + line);
            uint8_t b;
            // The client sends nothing more: the read must give up on time.
            EXPECT_FALSE(peers::readExact(fd, &b, 1, 200));
        },
        2);
    ASSERT_GT(peer.port(), 0);
    for (const char *text : {"HELLO\r", "BYE\r"}) {
        int fd = connectLoopback(peer.port());
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(peers::writeAll(fd, std::string(text)));
        EXPECT_TRUE(peers::waitClosed(fd, 3000));
        close(fd);
    }
    peer.join();
    EXPECT_EQ(lines, (std::vector<std::string>{"0:HELLO", "1:BYE"}));
}

TEST(TcpPeer, GivesUpWhenNobodyConnects)
{
    peers::TcpPeer peer([](int, int) {}, 1, 200);
    peer.join();
    EXPECT_EQ(peer.accepted(), 0);
}

TEST(TcpPeer, RefusesOnceTheLastConnectionIsTakenAndAfterTheAcceptWait)
{
    {
        peers::TcpPeer peer([](int fd, int) { EXPECT_TRUE(peers::waitClosed(fd, 3000)); }, 1);
        int fd = connectLoopback(peer.port());
        ASSERT_GE(fd, 0);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (peer.accepted() == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The one scripted connection is taken: another attempt is refused
        // at once, not queued by the kernel.
        EXPECT_EQ(connectLoopback(peer.port()), -1);
        EXPECT_EQ(errno, ECONNREFUSED);
        // Nor can another server take the number meanwhile, and answer a
        // client that tries again.
        EXPECT_FALSE(otherServerGetsPort(peer.port()));
        close(fd);
        peer.join();
        EXPECT_FALSE(otherServerGetsPort(peer.port()));
    }
    peers::TcpPeer idle([](int, int) {}, 3, 100);
    idle.join();
    EXPECT_EQ(connectLoopback(idle.port()), -1);
    EXPECT_EQ(errno, ECONNREFUSED);
    EXPECT_FALSE(otherServerGetsPort(idle.port()));
}

TEST(TcpPeer, RefusesForAWhileAfterAConnection)
{
    peers::TcpPeer peer([](int fd, int) { EXPECT_TRUE(peers::waitClosed(fd, 3000)); }, 2, 20000);
    peer.refuseAfter(0, 60000);
    int fd = connectLoopback(peer.port());
    ASSERT_GE(fd, 0);
    close(fd);
    // Refused while the pause lasts; the peer's stop ends the pause.
    int refused = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (refused != 0 && std::chrono::steady_clock::now() < deadline) {
        int again = connectLoopback(peer.port());
        if (again >= 0)
            close(again);
        else
            refused = errno == ECONNREFUSED ? 0 : errno;
    }
    EXPECT_EQ(refused, 0);
    EXPECT_FALSE(otherServerGetsPort(peer.port()));
}

TEST(TcpPeer, ListensAgainOnItsPortAfterTheRefusal)
{
    std::atomic<bool> firstServed{false};
    peers::TcpPeer peer(
        [&firstServed](int fd, int index) {
            if (index == 1) {
                EXPECT_TRUE(peers::writeAll(fd, std::string("x")));
            }
            EXPECT_TRUE(peers::waitClosed(fd, 3000));
            if (index == 0)
                firstServed = true;
        },
        2, 20000);
    peer.refuseAfter(0, 300);
    int fd = connectLoopback(peer.port());
    ASSERT_GE(fd, 0);
    close(fd);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!firstServed && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(firstServed);
    // Served again on the same number once the pause is over: the byte
    // comes from the second handler, not from a connection the kernel took
    // before the port stopped listening.
    bool served = false;
    while (!served && std::chrono::steady_clock::now() < deadline) {
        const int again = connectLoopback(peer.port());
        if (again < 0)
            continue;
        char c = 0;
        served = peers::readExact(again, &c, 1, 5000) && c == 'x';
        close(again);
    }
    EXPECT_TRUE(served);
    peer.join();
    EXPECT_EQ(peer.accepted(), 2);
}

TEST(RefusedPort, RefusesAndStaysReserved)
{
    const int port = peers::refusedPort();
    ASSERT_GT(port, 0);
    EXPECT_EQ(connectLoopback(port), -1);
    EXPECT_EQ(errno, ECONNREFUSED);
    // Another server asking for that very number does not get it, so the
    // port cannot start answering while a test relies on its refusal.
    EXPECT_FALSE(otherServerGetsPort(port));
    EXPECT_EQ(connectLoopback(port), -1);
    EXPECT_EQ(errno, ECONNREFUSED);
}

TEST(OwnNetwork, HasEveryPortFreeAndEndsAChildThatHangs)
{
    // A port held out here is free in there. (No thread of this process is
    // serving while the child is made.)
    const int port = peers::refusedPort();
    const peers::OwnNetworkRun run = peers::runInOwnNetwork(
        [port] {
            const bool listening = peers::listenLoopback(port) >= 0;
            const bool reached = listening && connectLoopback(port) >= 0;
            return std::string(listening ? "" : "no listener; ") + (reached ? "" : "not reached");
        },
        20000);
    if (!run.made)
        GTEST_SKIP() << run.text;
    EXPECT_EQ(run.text, "");

    const auto t0 = std::chrono::steady_clock::now();
    const peers::OwnNetworkRun hung = peers::runInOwnNetwork(
        [] {
            pause();
            return std::string();
        },
        300);
    EXPECT_TRUE(hung.made);
    EXPECT_EQ(hung.text, "the child did not report within 300 ms");
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
}

TEST(SilentPort, DropsEveryAttempt)
{
    peers::SilentPort silent;
    ASSERT_TRUE(silent.dropping());
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(silent.port()));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_NE(connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);
    EXPECT_EQ(errno, EINPROGRESS);
    pollfd p{fd, POLLOUT, 0};
    EXPECT_EQ(poll(&p, 1, 500), 0);
    close(fd);
}
