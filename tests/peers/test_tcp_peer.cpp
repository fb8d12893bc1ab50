#include "peers/tcp_peer.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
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
