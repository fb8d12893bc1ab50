#include "peers/tcp_peer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace peers {

namespace {

using Clock = std::chrono::steady_clock;

sockaddr_in loopback(int port)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(static_cast<uint16_t>(port));
    return sa;
}

int msLeft(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

bool waitReadable(int fd, int timeoutMs)
{
    pollfd p{fd, POLLIN, 0};
    int rc;
    do {
        rc = poll(&p, 1, timeoutMs);
    } while (rc < 0 && errno == EINTR);
    return rc > 0;
}

// Moves the calling process into a network namespace of its own with its
// loopback interface up. Returns why not, or an empty text.
std::string enterOwnNetwork()
{
    if (unshare(CLONE_NEWNET) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
        return std::string("no network namespace of its own can be made here: ") + strerror(errno);
    // A new namespace has its loopback interface down; up, it has 127.0.0.1.
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    ifreq ifr{};
    snprintf(ifr.ifr_name, sizeof ifr.ifr_name, "lo");
    bool up = s >= 0 && ioctl(s, SIOCGIFFLAGS, &ifr) == 0;
    if (up) {
        ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP);
        up = ioctl(s, SIOCSIFFLAGS, &ifr) == 0;
    }
    const int error = errno;
    if (s >= 0)
        close(s);
    return up ? std::string() : std::string("the loopback interface of a new network namespace stays down: ") +
                                    strerror(error);
}

// The accept queue of a listening socket: the connections in it and its
// bound (the kernel reports them in these two fields for a listener).
bool acceptQueue(int fd, unsigned &queued, unsigned &bound)
{
    tcp_info info{};
    socklen_t len = sizeof info;
    if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0)
        return false;
    queued = info.tcpi_unacked;
    bound = info.tcpi_sacked;
    return true;
}

void writeText(int fd, const std::string &text)
{
    const char *p = text.data();
    size_t n = text.size();
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return;
        p += w;
        n -= static_cast<size_t>(w);
    }
}

}  // namespace

OwnNetworkRun runInOwnNetwork(const std::function<std::string()> &body, int timeoutMs)
{
    OwnNetworkRun run;
    int fds[2];
    if (pipe(fds) != 0) {
        run.text = std::string("pipe: ") + strerror(errno);
        return run;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        run.text = std::string("fork: ") + strerror(errno);
        close(fds[0]);
        close(fds[1]);
        return run;
    }
    if (pid == 0) {
        // The child reports "R" and the body's faults, or "S" and why no
        // namespace was made, and leaves without the parent's exit handlers.
        close(fds[0]);
        const std::string why = enterOwnNetwork();
        writeText(fds[1], why.empty() ? "R" + body() : "S" + why);
        close(fds[1]);
        _exit(0);
    }
    close(fds[1]);
    std::string got;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    bool ended = false;
    while (!ended && msLeft(deadline) > 0) {
        if (!waitReadable(fds[0], msLeft(deadline)))
            continue;
        char buf[4096];
        const ssize_t r = read(fds[0], buf, sizeof buf);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            ended = true;
        else
            got.append(buf, static_cast<size_t>(r));
    }
    close(fds[0]);
    if (!ended)
        kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!ended) {
        run.made = true;
        run.text = "the child did not report within " + std::to_string(timeoutMs) + " ms";
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || got.empty()) {
        run.made = true;
        run.text = WIFSIGNALED(status) ? "the child ended by signal " + std::to_string(WTERMSIG(status))
                                       : "the child ended without a report";
    } else {
        run.made = got[0] == 'R';
        run.text = got.substr(1);
    }
    return run;
}

int listenLoopback(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa = loopback(port);
    if (bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 || listen(fd, 4) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int refusedPort()
{
    // Bound but never listening: attempts are refused, and the socket stays
    // open until the test program ends, so no other listener on the machine
    // can take the number in the meantime (a released one may be handed to
    // the next server that asks for any port).
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in sa = loopback(0);
    socklen_t len = sizeof sa;
    if (bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len) != 0) {
        close(fd);
        return 0;
    }
    return ntohs(sa.sin_port);
}

SilentPort::SilentPort()
{
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa = loopback(0);
    if (bind(listenFd_, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 || listen(listenFd_, 0) != 0)
        return;
    socklen_t len = sizeof sa;
    getsockname(listenFd_, reinterpret_cast<sockaddr *>(&sa), &len);
    port_ = ntohs(sa.sin_port);
    // A backlog of 0 still queues a connection; connections of our own that
    // nobody accepts fill the queue, and once it is full the kernel drops
    // every further SYN. Each is waited for (bounded) until the kernel has
    // queued it, so that a slow machine does not leave room in the queue.
    unsigned queued = 0, bound = 0;
    for (int i = 0; i < 16 && acceptQueue(listenFd_, queued, bound) && queued <= bound; ++i) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        fillers_.push_back(fd);
        sockaddr_in to = loopback(port_);
        connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to);
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        unsigned now = queued;
        while (acceptQueue(listenFd_, now, bound) && now == queued && msLeft(deadline) > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    dropping_ = acceptQueue(listenFd_, queued, bound) && queued > bound;
}

SilentPort::~SilentPort()
{
    for (int fd : fillers_)
        close(fd);
    if (listenFd_ >= 0)
        close(listenFd_);
}

TcpPeer::TcpPeer(Handler handler, int maxConnections, int acceptTimeoutMs)
    : handler_(std::move(handler)), maxConnections_(maxConnections), acceptTimeoutMs_(acceptTimeoutMs)
{
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Shared with the socket that holds the number once this one stops
    // listening (see stopListening); no other server here asks for that.
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
    sockaddr_in sa = loopback(0);
    socklen_t len = sizeof sa;
    listening_ = bind(listenFd_, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0 && listen(listenFd_, 8) == 0 &&
                 getsockname(listenFd_, reinterpret_cast<sockaddr *>(&sa), &len) == 0;
    if (listening_)
        port_ = ntohs(sa.sin_port);
    else
        closeListener();
    thread_ = std::thread([this] { run(); });
}

TcpPeer::~TcpPeer()
{
    stop_ = true;
    join();
    closeListener();
}

void TcpPeer::stopListening()
{
    if (!listening_)
        return;
    // The listener's place is taken by a socket bound to the same number
    // that does not listen: attempts are refused, and no other server on
    // the machine can be handed the number while this peer lives, so a
    // client trying again reaches nobody else's server.
    int holder = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(holder, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
    sockaddr_in sa = loopback(port_);
    if (holder >= 0 && bind(holder, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
        close(holder);
        holder = -1;
    }
    closeListener();
    listenFd_ = holder;
    listening_ = false;
}

void TcpPeer::closeListener()
{
    if (listenFd_ >= 0)
        close(listenFd_);
    listenFd_ = -1;
    listening_ = false;
}

void TcpPeer::refuseAfter(int index, int ms)
{
    refuseMs_ = ms;
    refuseIndex_ = index;
}

std::string TcpPeer::address() const
{
    return "127.0.0.1:" + std::to_string(port_);
}

void TcpPeer::join()
{
    if (thread_.joinable())
        thread_.join();
}

void TcpPeer::run()
{
    for (int i = 0; i < maxConnections_ && !stop_ && listening_; ++i) {
        auto deadline = Clock::now() + std::chrono::milliseconds(acceptTimeoutMs_);
        int fd = -1;
        while (!stop_ && msLeft(deadline) > 0) {
            if (waitReadable(listenFd_, msLeft(deadline) < 100 ? msLeft(deadline) : 100)) {
                fd = accept(listenFd_, nullptr, nullptr);
                break;
            }
        }
        if (fd < 0)
            break;
        // Nothing more is accepted after the last connection: the port
        // refuses while it is served.
        if (i + 1 == maxConnections_)
            stopListening();
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        accepted_++;
        handler_(fd, i);
        close(fd);
        if (i == refuseIndex_.load() && listening_) {
            stopListening();
            auto until = Clock::now() + std::chrono::milliseconds(refuseMs_.load());
            while (!stop_ && msLeft(until) > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(msLeft(until) < 50 ? msLeft(until) : 50));
            listening_ = listenFd_ >= 0 && listen(listenFd_, 8) == 0;
        }
    }
    stopListening();
}

MuteServer::MuteServer(int maxConnections, int acceptTimeoutMs)
    : peer_(
          [this](int fd, int) {
              while (!leaving_ && !waitClosed(fd, 100)) {
              }
          },
          maxConnections, acceptTimeoutMs)
{
}

MuteServer::~MuteServer()
{
    leaving_ = true;
}

bool readExact(int fd, void *buf, size_t n, int timeoutMs)
{
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    auto *p = static_cast<uint8_t *>(buf);
    size_t got = 0;
    while (got < n) {
        if (!waitReadable(fd, msLeft(deadline)))
            return false;
        ssize_t r = recv(fd, p + got, n - got, 0);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        got += static_cast<size_t>(r);
    }
    return true;
}

std::vector<uint8_t> readSome(int fd, size_t max, int timeoutMs)
{
    std::vector<uint8_t> v(max);
    if (!waitReadable(fd, timeoutMs))
        return {};
    ssize_t r = recv(fd, v.data(), max, 0);
    if (r <= 0)
        return {};
    v.resize(static_cast<size_t>(r));
    return v;
}

bool readLine(int fd, std::string &line, char terminator, size_t max, int timeoutMs)
{
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    line.clear();
    while (line.size() < max) {
        char c;
        if (!waitReadable(fd, msLeft(deadline)))
            return false;
        ssize_t r = recv(fd, &c, 1, 0);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        if (c == terminator)
            return true;
        line.push_back(c);
    }
    return false;
}

bool writeAll(int fd, const void *buf, size_t n)
{
    const auto *p = static_cast<const uint8_t *>(buf);
    while (n > 0) {
        ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

bool writeAll(int fd, const std::string &s)
{
    return writeAll(fd, s.data(), s.size());
}

bool writeAll(int fd, const std::vector<uint8_t> &v)
{
    return writeAll(fd, v.data(), v.size());
}

bool waitClosed(int fd, int timeoutMs)
{
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    char buf[4096];
    while (waitReadable(fd, msLeft(deadline))) {
        ssize_t r = recv(fd, buf, sizeof buf, 0);
        if (r == 0)
            return true;
        if (r < 0 && errno != EINTR)
            return true;
    }
    return false;
}

void putBE16(std::vector<uint8_t> &v, uint16_t x)
{
    v.push_back(static_cast<uint8_t>(x >> 8));
    v.push_back(static_cast<uint8_t>(x));
}

void putBE32(std::vector<uint8_t> &v, uint32_t x)
{
    for (int s = 24; s >= 0; s -= 8)
        v.push_back(static_cast<uint8_t>(x >> s));
}

uint32_t getBE32(const uint8_t *p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

uint16_t getBE16(const uint8_t *p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

}  // namespace peers
