// A scripted XFER server for the client tests. It listens on 127.0.0.1 (a
// port the system picks) and plays one script per accepted connection: read
// the client's request and check it byte for byte, send configuration
// replies, waveform messages, heartbeats, end-of-data and error breaks or raw
// bytes, fall silent, or close. Every request read is recorded.
// Every wait is bounded.
//
// The message builders below encode the server side of the protocol on their
// own (the sample compressor included), so that the client is checked against
// an independent writer of every field.
#pragma once

#include "peers/tcp_peer.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace peers {

constexpr uint32_t kXferLittleEndian = 0x10325476;
constexpr uint32_t kXferBigEndian = 0x76543210;
// Builders given this length put the size of their data.
constexpr int64_t kXferAutoLength = INT64_MIN;

// Wire time: whole seconds and microseconds.
struct XferTime {
    int32_t sec = 0;
    uint32_t usec = 0;
};

// One channel of a configuration reply as it goes on the wire.
struct XferWireChannel {
    std::string name;
    std::string instype;
    uint16_t wrdsiz = 4;
    uint32_t order = kXferBigEndian;
    uint32_t sintUsec = 25000;
    int32_t factor = 1;
    int32_t calib = 1;
    int32_t calper = 100000;
    int32_t vang = 0;
    int32_t hang = 0;
    XferTime beg, end;
    // Format 2 only.
    uint16_t type = 0, hlen = 0, dlen = 0;
    int32_t nrec = 0, nhide = 0, latency = 0;
};

struct XferWireStation {
    std::string name;
    int32_t lat = 0, lon = 0, elev = 0, depth = 0;  // millionths
    std::vector<XferWireChannel> chn;
};

struct XferWireConfig {
    uint16_t format = 1;
    int32_t aux = 0;
    std::vector<XferWireStation> sta;
    // When set, nsta goes out as this value instead of sta.size().
    int nstaOverride = -1;
};

// One station of a waveform request, as the server expects to read it.
struct XferWireRequestChannel {
    std::string name;
    XferTime beg, end;
};
struct XferWireRequestStation {
    std::string name;
    std::vector<XferWireRequestChannel> chn;
};

// The body of a configuration reply.
std::vector<uint8_t> xferConfigBody(const XferWireConfig &cnf);
// A whole message: the big-endian length, then the body.
std::vector<uint8_t> xferMessage(const std::vector<uint8_t> &body);
// A break (length 0) followed by the message that carries its code:
// 0 heartbeat, 1 end of data, any other an error code.
std::vector<uint8_t> xferBreak(int32_t code);
// A request message (length and body) as the client must send it.
std::vector<uint8_t> xferRequestBytes(int16_t protocol, int32_t type, int16_t timeout, int32_t sndbuf,
                                      int32_t rcvbuf, int32_t clientId, int16_t preamble,
                                      const std::vector<int16_t> &options = {},
                                      const std::vector<XferWireRequestStation> &sta = {});

// Sample words of a gen1 message: each sample in wrdsiz (2 or 4) bytes in
// the given byte order, or IDA first differences when compressed.
std::vector<uint8_t> xferSampleBytes(const std::vector<int32_t> &samples, int wrdsiz, uint32_t order,
                                     bool compressed);
// A gen1 waveform body. nbyte is data.size() unless given (it may lie).
std::vector<uint8_t> xferGen1Body(uint16_t sta, uint16_t chn, XferTime tofs, uint16_t tear, uint16_t comp,
                                  int32_t nsamp, const std::vector<uint8_t> &data, int64_t nbyte = kXferAutoLength);
// A seed or raw body (format 2 or 3).
std::vector<uint8_t> xferOpaqueBody(uint16_t format, const std::vector<uint8_t> &data, int64_t nbyte = kXferAutoLength);
// An ida body (format 4).
std::vector<uint8_t> xferIdaBody(uint16_t rev, uint16_t comp, const std::vector<uint8_t> &data,
                                 int64_t nbyte = kXferAutoLength);

struct XferStep {
    enum Kind { Request, Raw, Silence, Close };
    Kind kind = Raw;
    std::vector<uint8_t> bytes;
    int ms = 0;

    // Reads one request message; when expected is not empty, it must equal
    // these bytes (length included), else the step fails and the
    // connection is closed.
    static XferStep request(std::vector<uint8_t> expected = {}, int ms = 5000);
    static XferStep raw(std::vector<uint8_t> bytes);
    // Sends nothing for ms milliseconds.
    static XferStep silence(int ms);
    static XferStep close();
};

class XferServer {
public:
    // One script per connection, served in turn; a script that ends without
    // Close waits (bounded) for the client to close.
    explicit XferServer(std::vector<std::vector<XferStep>> scripts, int acceptTimeoutMs = 15000);
    ~XferServer();
    XferServer(const XferServer &) = delete;
    XferServer &operator=(const XferServer &) = delete;

    int port() const;
    int accepted() const;
    void join();
    // Every request message read, in order (length and body).
    std::vector<std::vector<uint8_t>> requests() const;
    // Texts of failed checks; empty when the client behaved.
    std::vector<std::string> failures() const;

private:
    void serve(int fd, int index);

    std::vector<std::vector<XferStep>> scripts_;
    mutable std::mutex mutex_;
    std::vector<std::vector<uint8_t>> requests_;
    std::vector<std::string> failures_;
    std::atomic<bool> stopping_{false};
    std::unique_ptr<TcpPeer> peer_;
};

}  // namespace peers
