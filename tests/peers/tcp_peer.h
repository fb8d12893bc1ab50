// A loopback TCP listener for the protocol test servers: binds 127.0.0.1 on a
// port the system picks, accepts a bounded number of connections one after
// the other in its own thread and hands each to a handler. Every wait is
// bounded, so a test never hangs on a client that misbehaves. The port stops
// listening as soon as the last connection is accepted or the accept wait
// runs out: a client attempt beyond the script is then refused at once
// instead of sitting in the kernel's queue until the client's time-out. The
// number stays the peer's until it is destroyed.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace peers {

// A port on 127.0.0.1 that refuses every connection, for tests of a refused
// connection: it stays reserved (and refusing) until the test program ends.
int refusedPort();

// A listener on 127.0.0.1 on that very port, as a server of a fixed port
// number opens it; -1 when the number is taken.
int listenLoopback(int port);

// What became of a body run in a network namespace of its own.
struct OwnNetworkRun {
    // False when no namespace could be made here; text then says why.
    bool made = false;
    // The body's faults (empty when it found none), or what ended the
    // child before it reported.
    std::string text;
};

// Runs body in a child process with a network namespace of its own, where
// loopback is the only interface and no other program holds a port: for
// the tests of a fixed port number, which a server on the machine may hold.
// Root makes the namespace directly, anyone else inside a user namespace of
// their own. The child is killed when it has not reported within timeoutMs.
// Only the calling thread lives on in the child: call it while no test
// server of this process is running.
OwnNetworkRun runInOwnNetwork(const std::function<std::string()> &body, int timeoutMs);

// A port on 127.0.0.1 that drops every connection attempt, as a firewall
// does: a listener whose queue is filled and never accepted, so the kernel
// ignores further SYNs. The port stays so while the object lives.
class SilentPort {
public:
    SilentPort();
    ~SilentPort();
    SilentPort(const SilentPort &) = delete;
    SilentPort &operator=(const SilentPort &) = delete;
    int port() const { return port_; }
    // True when the listener's queue is full of connections of its own,
    // i.e. the port really drops attempts.
    bool dropping() const { return dropping_; }

private:
    int listenFd_ = -1;
    int port_ = 0;
    bool dropping_ = false;
    std::vector<int> fillers_;
};

class TcpPeer {
public:
    // handler(fd, index): index counts accepted connections from 0. The
    // connection is closed when the handler returns.
    using Handler = std::function<void(int fd, int index)>;

    TcpPeer(Handler handler, int maxConnections = 1, int acceptTimeoutMs = 15000);
    ~TcpPeer();
    TcpPeer(const TcpPeer &) = delete;
    TcpPeer &operator=(const TcpPeer &) = delete;

    int port() const { return port_; }
    // "127.0.0.1:PORT", the form several clients take as a server address.
    std::string address() const;
    // Connections accepted so far.
    int accepted() const { return accepted_.load(); }
    // Waits for the serving thread to finish all its connections.
    void join();
    // Set when the peer is asked to stop; handlers should poll it in loops.
    bool stopping() const { return stop_.load(); }
    // After connection index has been served the port refuses for ms (the
    // listener closed, then opened again on the same port), as a server
    // being restarted does. Set before the client gets that far.
    void refuseAfter(int index, int ms);

private:
    void run();
    void stopListening();
    void closeListener();

    Handler handler_;
    int maxConnections_;
    int acceptTimeoutMs_;
    // The listener, or once it has stopped listening the socket that keeps
    // its number bound.
    int listenFd_ = -1;
    bool listening_ = false;
    int port_ = 0;
    std::atomic<int> accepted_{0};
    std::atomic<bool> stop_{false};
    std::atomic<int> refuseIndex_{-1};
    std::atomic<int> refuseMs_{0};
    std::thread thread_;
};

// A server of any protocol that accepts and never sends a byte: each
// connection is held until the client closes it or the server goes.
class MuteServer {
public:
    explicit MuteServer(int maxConnections = 1, int acceptTimeoutMs = 30000);
    ~MuteServer();
    int port() const { return peer_.port(); }
    int accepted() const { return peer_.accepted(); }

private:
    std::atomic<bool> leaving_{false};
    TcpPeer peer_;
};

// Reads exactly n bytes; false on time-out, error or end of stream.
bool readExact(int fd, void *buf, size_t n, int timeoutMs);
// Reads whatever arrives within timeoutMs (at most max bytes); empty on time-out or close.
std::vector<uint8_t> readSome(int fd, size_t max, int timeoutMs);
// Reads up to and including the terminator (at most max bytes); returns the
// line without the terminator, or false when it did not come in time.
bool readLine(int fd, std::string &line, char terminator, size_t max, int timeoutMs);
bool writeAll(int fd, const void *buf, size_t n);
bool writeAll(int fd, const std::string &s);
bool writeAll(int fd, const std::vector<uint8_t> &v);
// True when the client closes its side within timeoutMs (any data read is dropped).
bool waitClosed(int fd, int timeoutMs);
// Big-endian helpers for building server replies.
void putBE16(std::vector<uint8_t> &v, uint16_t x);
void putBE32(std::vector<uint8_t> &v, uint32_t x);
uint32_t getBE32(const uint8_t *p);
uint16_t getBE16(const uint8_t *p);

}  // namespace peers
