// A scripted IACP server for the client tests. It listens on 127.0.0.1 (a
// port the system picks), serves one script per accepted connection, reads
// and checks the client's handshake, answers with a scripted one, then plays
// its steps: frames, raw bytes (for malformed frames), silence, a close, or a
// callback for protocols built on top (the ISI server). Every frame the client
// sends is recorded with its raw bytes. Every wait is bounded.
#pragma once

#include "peers/tcp_peer.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace peers {

constexpr uint32_t kIacpHandshake = 1;
constexpr uint32_t kIacpAlert = 100;
constexpr uint32_t kIacpHeartbeat = 101;
constexpr uint32_t kIacpNotSupported = 102;

// One frame as it travelled, taken apart.
struct IacpWireFrame {
    uint32_t seqno = 0;
    uint32_t type = 0;
    std::vector<uint8_t> payload;
    uint32_t sigId = 0;
    std::vector<uint8_t> sig;
    std::vector<uint8_t> raw;  // every byte of the frame, preamble to signature
};

// The bytes of one frame: "IACP", seqno, type, length, payload, signature id,
// signature length, signature.
std::vector<uint8_t> iacpFrameBytes(uint32_t seqno, uint32_t type, const std::vector<uint8_t> &payload = {},
                                    uint32_t sigId = 0, const std::vector<uint8_t> &sig = {});
// A handshake payload from (type, value) pairs, each value 4 bytes long.
std::vector<uint8_t> iacpHandshakePayload(const std::vector<std::pair<uint32_t, uint32_t>> &params);
std::vector<uint8_t> be32(uint32_t x);

// The handshake the server answers with.
struct IacpHandshakeReply {
    bool skip = false;      // neither read nor answer a handshake
    bool answer = true;     // false: read the client's handshake, then go on with the steps
    uint32_t pid = 4242;
    uint32_t timeoMs = 300; // keeps the client's time-outs short
    uint32_t sndbuf = 0;
    uint32_t rcvbuf = 0;
    std::vector<uint8_t> payload;  // when not empty, sent instead of the four values
    uint32_t type = kIacpHandshake;
};

// The client's handshake as the server read it.
struct IacpClientHello {
    bool valid = false;  // type 1, 52 bytes, parameters 2, 3, 4, 5 of 4 bytes each
    uint32_t pid = 0, timeo = 0, sndbuf = 0, rcvbuf = 0;
};

class IacpConn;

struct IacpStep {
    enum Kind { Frame, Raw, Silence, Close, Await, Call };
    Kind kind = Frame;
    uint32_t type = 0;
    std::vector<uint8_t> bytes;
    int ms = 0;
    std::function<bool(IacpConn &)> fn;

    // A frame with the next server sequence number.
    static IacpStep frame(uint32_t type, std::vector<uint8_t> payload = {});
    static IacpStep raw(std::vector<uint8_t> bytes);
    // Sends nothing for ms milliseconds, recording what the client sends.
    static IacpStep silence(int ms);
    // Closes the connection at once.
    static IacpStep close();
    // Reads client frames until one of the type arrives (a failed check when
    // it does not come within ms).
    static IacpStep await(uint32_t type, int ms = 5000);
    // Runs fn; false ends the connection.
    static IacpStep call(std::function<bool(IacpConn &)> fn);
    // Sends nothing and ends the connection once the client closes it (at
    // most ms later).
    static IacpStep untilClosed(int ms);
};

struct IacpScript {
    IacpHandshakeReply handshake;
    std::vector<IacpStep> steps;
    // After the last step, how long to keep reading until the client closes.
    int lingerMs = 3000;
};

class IacpServer;

// The connection a step works on.
class IacpConn {
public:
    IacpConn(IacpServer &server, int fd, int index) : server_(server), fd_(fd), index_(index) {}
    int fd() const { return fd_; }
    int index() const { return index_; }
    // Reads one client frame within ms and records it; false on time-out,
    // close or a malformed frame.
    bool readFrame(IacpWireFrame &frame, int ms = 5000);
    bool sendFrame(uint32_t type, const std::vector<uint8_t> &payload = {});
    bool sendRaw(const std::vector<uint8_t> &bytes);
    // The next n frames are lost on the way: their numbers are used up, as
    // a link that drops frames whole leaves them.
    void loseFrames(uint32_t n) { seqno_ += n; }
    // Records a failed check; the test sees it through IacpServer::failures().
    void fail(const std::string &what);
    // True once the client closed its side.
    bool closedByClient() const { return closed_; }

private:
    IacpServer &server_;
    int fd_;
    int index_;
    uint32_t seqno_ = 0;
    bool closed_ = false;
};

class IacpServer {
public:
    // One script per connection, served in the order the client connects.
    explicit IacpServer(std::vector<IacpScript> scripts, int acceptTimeoutMs = 15000);
    ~IacpServer();
    IacpServer(const IacpServer &) = delete;
    IacpServer &operator=(const IacpServer &) = delete;

    int port() const { return peer_->port(); }
    // Waits until every connection of the script was served (or the accept
    // time-out passed).
    void join() { peer_->join(); }
    int accepted() const { return peer_->accepted(); }
    // After connection conn the port refuses for ms, as a restarted server.
    void refuseAfter(int conn, int ms) { peer_->refuseAfter(conn, ms); }
    // Frames the client sent on connection conn, its handshake first.
    std::vector<IacpWireFrame> received(int conn) const;
    IacpClientHello hello(int conn) const;
    // Every failed check, "conn N: what".
    std::vector<std::string> failures() const;

private:
    friend class IacpConn;
    void serve(int fd, int index);
    void record(int conn, const IacpWireFrame &frame);
    void addFailure(int conn, const std::string &what);

    std::vector<IacpScript> scripts_;
    mutable std::mutex mutex_;
    std::vector<std::vector<IacpWireFrame>> received_;
    std::vector<IacpClientHello> hellos_;
    std::vector<std::string> failures_;
    std::unique_ptr<TcpPeer> peer_;
    std::atomic<TcpPeer *> live_{nullptr};  // peer_ as the serving thread sees it
};

}  // namespace peers
