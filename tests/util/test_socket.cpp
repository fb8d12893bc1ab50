/*
 * Tests the socket, lock and file helpers against the running kernel. Loopback builds a connected
 * TCP pair within the process, so peer lookups have a known port to compare with, and its
 * destructor closes the sockets. The Files fixture gives a test its own temporary directory and
 * removes it afterwards; lock conflicts are observed by forking a child that tries the same file
 * and reports through its exit status.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "util/util.h"

namespace {

// A connected pair over 127.0.0.1: the client's peer is the listener's port.
struct Loopback {
    // -1 means not opened, a value utilCloseSocket accepts, so the destructor also works after an
    // early return from the constructor. server is set last, so checking it covers the whole
    // setup.
    int listener = -1, client = -1, server = -1, port = 0;
    Loopback()
    {
        listener = socket(AF_INET, SOCK_STREAM, 0);
        struct sockaddr_in sin;
        memset(&sin, 0, sizeof sin);
        sin.sin_family = AF_INET;
        sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // sin_port is still 0, so bind lets the kernel pick a free port, and getsockname reads it
        // back into sin.
        socklen_t len = sizeof sin;
        if (bind(listener, (struct sockaddr *)&sin, sizeof sin) != 0 || listen(listener, 1) != 0 ||
            getsockname(listener, (struct sockaddr *)&sin, &len) != 0)
            return;
        port = ntohs(sin.sin_port);
        client = socket(AF_INET, SOCK_STREAM, 0);
        if (connect(client, (struct sockaddr *)&sin, sizeof sin) != 0)
            return;
        // One thread is enough: connect completes against the listen queue before accept is
        // called.
        server = accept(listener, nullptr, nullptr);
    }
    ~Loopback()
    {
        utilCloseSocket(client);
        utilCloseSocket(server);
        utilCloseSocket(listener);
    }
};

TEST(Socket, CloseAndInit)
{
    EXPECT_TRUE(utilNetworkInit());
    EXPECT_EQ(utilCloseSocket(-1), -1);
    int sd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(sd, 0);
    // The result is -1 after a real close too, ready to be stored in the descriptor variable. It
    // tells nothing about success, so fcntl has to show that the descriptor is gone.
    EXPECT_EQ(utilCloseSocket(sd), -1);
    errno = 0;
    EXPECT_EQ(fcntl(sd, F_GETFD), -1) << "the descriptor is closed";
    EXPECT_EQ(errno, EBADF);
}

TEST(Socket, HostAddress)
{
    struct sockaddr_in addr;
    // The fill reveals a field that utilSetHostAddr leaves unset, sin_zero included.
    memset(&addr, 0xAA, sizeof addr);
    ASSERT_TRUE(utilSetHostAddr(&addr, "127.0.0.1", 39136));
    EXPECT_EQ(addr.sin_family, AF_INET);
    // 39136 is 0x98E0, stored high byte first.
    const UINT8 *port = (const UINT8 *)&addr.sin_port;
    EXPECT_EQ(port[0], 0x98);
    EXPECT_EQ(port[1], 0xE0);
    const UINT8 *ip = (const UINT8 *)&addr.sin_addr;
    EXPECT_EQ(ip[0], 0x7F);
    EXPECT_EQ(ip[1], 0x00);
    EXPECT_EQ(ip[2], 0x00);
    EXPECT_EQ(ip[3], 0x01);
    for (size_t i = 0; i < sizeof addr.sin_zero; ++i)
        EXPECT_EQ(addr.sin_zero[i], 0);

    memset(&addr, 0xAA, sizeof addr);
    ASSERT_TRUE(utilSetHostAddr(&addr, nullptr, 80));
    EXPECT_EQ(addr.sin_addr.s_addr, 0u);
    EXPECT_EQ(ntohs(addr.sin_port), 80);

    ASSERT_TRUE(utilSetHostAddr(&addr, "localhost", 1));
    EXPECT_EQ(ntohl(addr.sin_addr.s_addr), 0x7F000001u);
}

TEST(Socket, PeerOfAConnectedSocket)
{
    Loopback lb;
    ASSERT_GE(lb.server, 0);
    char small[15];
    EXPECT_EQ(utilPeerAddr(lb.client, small, sizeof small), nullptr);
    char addr[16];
    ASSERT_EQ(utilPeerAddr(lb.client, addr, sizeof addr), addr);
    EXPECT_STREQ(addr, "127.0.0.1");
    EXPECT_EQ(utilPeerPort(lb.client), lb.port);
    // The server's peer is the client, whose port the kernel chose, so only its sign can be
    // checked.
    EXPECT_GT(utilPeerPort(lb.server), 0);

    char name[1024];
    EXPECT_EQ(utilPeerName(lb.client, name, 1023), nullptr);
    ASSERT_EQ(utilPeerName(lb.client, name, sizeof name), name);
    EXPECT_GT(strlen(name), 0u);

    char peer[64];
    EXPECT_EQ(util_peer(lb.client, peer, 21), nullptr) << "22 bytes are needed for the failure text";
    ASSERT_EQ(util_peer(lb.client, peer, 22), peer);
    EXPECT_EQ(std::string(name).substr(0, 21), peer) << "cut to length - 1";

    // Non-blocking: a read with nothing to read does not wait.
    ASSERT_EQ(utilSetNonBlockingSocket(lb.server), 0);
    EXPECT_TRUE(fcntl(lb.server, F_GETFL) & O_NONBLOCK);
    char byte;
    errno = 0;
    EXPECT_EQ(recv(lb.server, &byte, 1, 0), -1);
    EXPECT_EQ(errno, EAGAIN);
}

TEST(Socket, PeerOfAnUnconnectedSocket)
{
    int sd = socket(AF_INET, SOCK_STREAM, 0);
    char buf[1024];
    EXPECT_EQ(utilPeerPort(sd), -1);
    EXPECT_EQ(utilPeerAddr(sd, buf, sizeof buf), nullptr);
    EXPECT_EQ(utilPeerName(sd, buf, sizeof buf), nullptr);
    EXPECT_EQ(util_peer(sd, buf, sizeof buf), nullptr);
    // On failure the caller gets null, but the buffer still receives a printable text.
    EXPECT_STREQ(buf, "<util_getpeer failed>");
    utilCloseSocket(sd);
}

TEST(Socket, DotDecimal)
{
    char buf[16];
    // The first part is the top byte of the number: 2130706433 is 0x7F000001. With a null buffer
    // the text has to come from the library's own storage.
    EXPECT_STREQ(utilDotDecimalString(2130706433u, buf), "127.0.0.1");
    EXPECT_STREQ(utilDotDecimalString(0xC0A8FF01u, nullptr), "192.168.255.1");
    EXPECT_STREQ(utilDotDecimalString(0xFFFFFFFFu, buf), "255.255.255.255");
}

class Files : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the X's, so the template must be a writable array.
        char tmpl[] = "/tmp/util_files_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        path = dir + "/locked";
    }
    void TearDown() override
    {
        // rmdir removes only an empty directory, so the file goes first; if a test left none,
        // unlink merely fails.
        unlink(path.c_str());
        rmdir(dir.c_str());
    }
    // What a try-lock in another process gives: 1 taken, 0 refused.
    int tryInChild(bool write)
    {
        // A child with its own stream makes the attempt, because locks held by one process need
        // not conflict with each other. Its exit drops the lock again, and _exit avoids flushing
        // stdio buffers copied from the parent.
        pid_t pid = fork();
        if (pid == 0) {
            FILE *fp = fopen(path.c_str(), "r+");
            bool ok = fp != nullptr && (write ? utilWriteLockTry(fp) : utilReadLockTry(fp));
            _exit(ok ? 1 : 0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        // A child killed by a signal gives -1, which matches neither answer.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string dir, path;
};

TEST_F(Files, LocksAcrossProcesses)
{
    FILE *fp = fopen(path.c_str(), "w+");
    ASSERT_NE(fp, nullptr);
    ASSERT_TRUE(utilWriteLockTry(fp));
    EXPECT_EQ(tryInChild(true), 0);
    EXPECT_EQ(tryInChild(false), 0);
    utilReleaseLock(fp);
    EXPECT_EQ(tryInChild(true), 1);

    ASSERT_TRUE(utilReadLockWait(fp));
    EXPECT_EQ(tryInChild(false), 1) << "read locks share";
    EXPECT_EQ(tryInChild(true), 0);
    // Turns the held read lock into a write lock; the wait can end because the child's read lock
    // went with its exit.
    ASSERT_TRUE(utilWriteLockWait(fp));
    EXPECT_EQ(tryInChild(false), 0);
    utilReleaseLock(fp);
    fclose(fp);

    for (auto lock : {utilWriteLockWait, utilReadLockWait, utilWriteLockTry, utilReadLockTry}) {
        errno = 0;
        EXPECT_FALSE(lock(nullptr));
        EXPECT_EQ(errno, EINVAL);
    }
    utilReleaseLock(nullptr);
}

TEST_F(Files, StatAndDelete)
{
    EXPECT_TRUE(utilCheckStat(dir.c_str(), S_IFDIR));
    EXPECT_FALSE(utilCheckStat(path.c_str(), S_IFDIR)) << "missing";
    EXPECT_FALSE(utilCheckStat(nullptr, S_IFDIR));
    FILE *fp = fopen(path.c_str(), "w");
    ASSERT_NE(fp, nullptr);
    fclose(fp);
    EXPECT_FALSE(utilCheckStat(path.c_str(), S_IFDIR));
    EXPECT_TRUE(utilCheckStat(path.c_str(), S_IFREG));
    EXPECT_TRUE(utilDeleteFile(path.c_str()));
    EXPECT_FALSE(utilCheckStat(path.c_str(), S_IFREG));
    EXPECT_FALSE(utilDeleteFile(path.c_str()));
    EXPECT_FALSE(utilDeleteFile(nullptr));
}

} // namespace
