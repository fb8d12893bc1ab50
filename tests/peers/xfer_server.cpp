/*
 * Builds XFER protocol messages as byte vectors and plays scripted conversations with a client
 * over TCP. The body builders append big-endian fields in wire order, and xferMessage puts the
 * length in front; tests hand the results to XferStep factories as bytes to send or to expect.
 * TcpPeer calls serve with a socket and a connection index, and the index picks the script whose
 * steps are then run in order. Requests and failure texts gather under mutex_, while stopping_
 * cuts a silence short when the server is destroyed.
 */
#include "peers/xfer_server.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace peers {

namespace {

// Largest request body the server reads: 256 stations of 128 channels.
constexpr uint32_t kMaxRequest = 1u << 20;

// A name takes exactly eight bytes: "BHZ" gives three letters and five zeros, while a name of
// eight or more letters is cut to eight and has no terminator.
void putName(std::vector<uint8_t> &v, const std::string &name)
{
    uint8_t field[8] = {};
    std::memcpy(field, name.data(), name.size() < 8 ? name.size() : 8);
    v.insert(v.end(), field, field + 8);
}

void putTime(std::vector<uint8_t> &v, XferTime t)
{
    putBE32(v, static_cast<uint32_t>(t.sec));
    putBE32(v, t.usec);
}

// IDA first differences, written here independently of the library coder.
void putIdaNumber(std::vector<uint8_t> &v, int64_t value)
{
    // Callers pass differences already cut to 32 bits or fewer, so the negation cannot overflow.
    uint64_t m = value < 0 ? static_cast<uint64_t>(-value) : static_cast<uint64_t>(value);
    // Bit 0 holds the sign, bits 1 to 6 the low six bits of the magnitude, and bit 7 stays free to
    // say that more follows. For -100 this is (36 << 1) | 1 = 0x49, with 1 left over after the
    // shift.
    uint8_t first = static_cast<uint8_t>(((m & 63) << 1) | (value < 0 ? 1 : 0));
    m >>= 6;
    v.push_back(first);
    while (m != 0) {
        // The previous byte is marked only once another is known to follow, so the last byte has
        // its top bit clear. The -100 from above ends as C9 01, and 0 is the single byte 00.
        v.back() |= 0x80;
        v.push_back(static_cast<uint8_t>(m & 127));
        m >>= 7;
    }
}

}  // namespace

std::vector<uint8_t> xferConfigBody(const XferWireConfig &cnf)
{
    std::vector<uint8_t> v;
    putBE16(v, cnf.format);
    putBE32(v, static_cast<uint32_t>(cnf.aux));
    // An override of zero or more changes only this count, not the stations written below, so a
    // reply can announce five stations and carry one.
    putBE16(v, static_cast<uint16_t>(cnf.nstaOverride >= 0 ? cnf.nstaOverride : static_cast<int>(cnf.sta.size())));
    for (const auto &s : cnf.sta) {
        putName(v, s.name);
        putBE32(v, static_cast<uint32_t>(s.lat));
        putBE32(v, static_cast<uint32_t>(s.lon));
        putBE32(v, static_cast<uint32_t>(s.elev));
        putBE32(v, static_cast<uint32_t>(s.depth));
        putBE16(v, static_cast<uint16_t>(s.chn.size()));
        for (const auto &c : s.chn) {
            putName(v, c.name);
            putName(v, c.instype);
            putBE16(v, c.wrdsiz);
            putBE32(v, c.order);
            putBE32(v, c.sintUsec);
            putBE32(v, static_cast<uint32_t>(c.factor));
            putBE32(v, static_cast<uint32_t>(c.calib));
            putBE32(v, static_cast<uint32_t>(c.calper));
            putBE32(v, static_cast<uint32_t>(c.vang));
            putBE32(v, static_cast<uint32_t>(c.hang));
            putTime(v, c.beg);
            putTime(v, c.end);
            // These fields lengthen a channel from 62 to 80 bytes. Any other format value gets the
            // short layout.
            if (cnf.format == 2) {
                putBE16(v, c.type);
                putBE16(v, c.hlen);
                putBE16(v, c.dlen);
                putBE32(v, static_cast<uint32_t>(c.nrec));
                putBE32(v, static_cast<uint32_t>(c.nhide));
                putBE32(v, static_cast<uint32_t>(c.latency));
            }
        }
    }
    return v;
}

std::vector<uint8_t> xferMessage(const std::vector<uint8_t> &body)
{
    std::vector<uint8_t> v;
    putBE32(v, static_cast<uint32_t>(body.size()));
    v.insert(v.end(), body.begin(), body.end());
    return v;
}

std::vector<uint8_t> xferBreak(int32_t code)
{
    std::vector<uint8_t> v;
    // The result has 12 bytes; code 1 gives 00000000 00000004 00000001 in hex.
    putBE32(v, 0);
    putBE32(v, 4);
    putBE32(v, static_cast<uint32_t>(code));
    return v;
}

std::vector<uint8_t> xferRequestBytes(int16_t protocol, int32_t type, int16_t timeout, int32_t sndbuf,
                                      int32_t rcvbuf, int32_t clientId, int16_t preamble,
                                      const std::vector<int16_t> &options,
                                      const std::vector<XferWireRequestStation> &sta)
{
    std::vector<uint8_t> b;
    putBE16(b, static_cast<uint16_t>(protocol));
    putBE32(b, static_cast<uint32_t>(type));
    putBE16(b, static_cast<uint16_t>(timeout));
    putBE32(b, static_cast<uint32_t>(sndbuf));
    putBE32(b, static_cast<uint32_t>(rcvbuf));
    putBE32(b, static_cast<uint32_t>(clientId));
    putBE16(b, static_cast<uint16_t>(preamble));
    // For any other type the options and stations are ignored and the body stays at its 22 fixed
    // bytes.
    if (type == 2) {
        // No count precedes the options, so a wrong number of them shifts every field after them.
        for (int16_t o : options)
            putBE16(b, static_cast<uint16_t>(o));
        putBE16(b, static_cast<uint16_t>(sta.size()));
        for (const auto &s : sta) {
            putName(b, s.name);
            putBE16(b, static_cast<uint16_t>(s.chn.size()));
            for (const auto &c : s.chn) {
                putName(b, c.name);
                putTime(b, c.beg);
                putTime(b, c.end);
            }
        }
    }
    return xferMessage(b);
}

std::vector<uint8_t> xferSampleBytes(const std::vector<int32_t> &samples, int wrdsiz, uint32_t order,
                                     bool compressed)
{
    std::vector<uint8_t> v;
    if (compressed) {
        int64_t prev = 0;
        for (size_t i = 0; i < samples.size(); ++i) {
            // Cutting to 16 bits first keeps prev equal to what a reader of two-byte samples
            // holds. The 64-bit type keeps the subtraction itself from overflowing: -32768 after
            // 32767 gives -65535, which wraps to 1 below.
            int64_t x = wrdsiz == 2 ? static_cast<int16_t>(samples[i]) : samples[i];
            // The first sample has no predecessor and is coded whole, so 5, 3 becomes 5, -2.
            int64_t d = i == 0 ? x : x - prev;
            // Differences wrap in the sample width, as the coder's do.
            if (wrdsiz == 2)
                d = static_cast<int16_t>(d);
            else
                d = static_cast<int32_t>(d);
            putIdaNumber(v, d);
            prev = x;
        }
        return v;
    }
    for (int32_t s : samples) {
        uint8_t w[4];
        for (int k = 0; k < wrdsiz; ++k) {
            // The most significant byte that is kept comes first. With wrdsiz 2 the shifts are 8
            // and 0, so the upper half of the sample is dropped.
            int shift = 8 * (wrdsiz - 1 - k);
            w[k] = static_cast<uint8_t>(static_cast<uint32_t>(s) >> shift);
        }
        // Swapping the ends inward reverses the word. Any order value but the little-endian one
        // leaves it big-endian, and compressed data never looks at the order.
        if (order == kXferLittleEndian)
            for (int k = 0; k < wrdsiz / 2; ++k)
                std::swap(w[k], w[wrdsiz - 1 - k]);
        v.insert(v.end(), w, w + wrdsiz);
    }
    return v;
}

std::vector<uint8_t> xferGen1Body(uint16_t sta, uint16_t chn, XferTime tofs, uint16_t tear, uint16_t comp,
                                  int32_t nsamp, const std::vector<uint8_t> &data, int64_t nbyte)
{
    std::vector<uint8_t> v;
    putBE16(v, 1);
    putBE16(v, sta);
    putBE16(v, chn);
    putTime(v, tofs);
    putBE16(v, tear);
    putBE16(v, comp);
    putBE32(v, static_cast<uint32_t>(nsamp));
    // A length that is given changes only this field, never the data that follows. The marker for
    // an automatic length lies outside the 32-bit range, so 0 and negative values can still be
    // sent: -1 goes out as FFFFFFFF.
    putBE32(v, static_cast<uint32_t>(nbyte == kXferAutoLength ? static_cast<int64_t>(data.size()) : nbyte));
    v.insert(v.end(), data.begin(), data.end());
    return v;
}

std::vector<uint8_t> xferOpaqueBody(uint16_t format, const std::vector<uint8_t> &data, int64_t nbyte)
{
    std::vector<uint8_t> v;
    putBE16(v, format);
    putBE32(v, static_cast<uint32_t>(nbyte == kXferAutoLength ? static_cast<int64_t>(data.size()) : nbyte));
    v.insert(v.end(), data.begin(), data.end());
    return v;
}

std::vector<uint8_t> xferIdaBody(uint16_t rev, uint16_t comp, const std::vector<uint8_t> &data, int64_t nbyte)
{
    std::vector<uint8_t> v;
    putBE16(v, 4);
    putBE16(v, rev);
    putBE16(v, comp);
    putBE32(v, static_cast<uint32_t>(nbyte == kXferAutoLength ? static_cast<int64_t>(data.size()) : nbyte));
    v.insert(v.end(), data.begin(), data.end());
    return v;
}

// The same ms is handed to the read of the length and again to the read of the body.
XferStep XferStep::request(std::vector<uint8_t> expected, int ms)
{
    XferStep s;
    s.kind = Request;
    s.bytes = std::move(expected);
    s.ms = ms;
    return s;
}

XferStep XferStep::raw(std::vector<uint8_t> bytes)
{
    XferStep s;
    s.kind = Raw;
    s.bytes = std::move(bytes);
    return s;
}

XferStep XferStep::silence(int ms)
{
    XferStep s;
    s.kind = Silence;
    s.ms = ms;
    return s;
}

XferStep XferStep::close()
{
    XferStep s;
    s.kind = Close;
    return s;
}

XferServer::XferServer(std::vector<std::vector<XferStep>> scripts, int acceptTimeoutMs)
    : scripts_(std::move(scripts))
{
    int n = static_cast<int>(scripts_.size());
    // Made only after scripts_ is filled and the other members exist, because the callback uses
    // them all to serve a connection.
    peer_ = std::make_unique<TcpPeer>([this](int fd, int index) { serve(fd, index); }, n, acceptTimeoutMs);
}

XferServer::~XferServer()
{
    // Ends a silence at once; the listener then stops and joins.
    stopping_ = true;
    // Released here, while the scripts, the mutex and the result lists that serve uses are still
    // alive.
    peer_.reset();
}

int XferServer::port() const
{
    return peer_->port();
}

int XferServer::accepted() const
{
    return peer_->accepted();
}

void XferServer::join()
{
    peer_->join();
}

std::vector<std::vector<uint8_t>> XferServer::requests() const
{
    // The copy is taken under the lock, so a call during a connection is allowed but may see only
    // the requests read so far.
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

std::vector<std::string> XferServer::failures() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return failures_;
}

// A failed step records its text and returns, so the later steps of that script are not played.
// scripts_ is read without the lock because nothing changes it after construction.
void XferServer::serve(int fd, int index)
{
    auto fail = [&](const std::string &text) {
        std::lock_guard<std::mutex> lock(mutex_);
        failures_.push_back("connection " + std::to_string(index) + ": " + text);
    };
    const auto &script = scripts_[static_cast<size_t>(index)];
    for (size_t i = 0; i < script.size(); ++i) {
        const XferStep &step = script[i];
        switch (step.kind) {
        case XferStep::Request: {
            uint8_t len[4];
            if (!readExact(fd, len, 4, step.ms)) {
                fail("step " + std::to_string(i) + ": no request");
                return;
            }
            uint32_t n = getBE32(len);
            // Checked before the buffer grows, so a wild length fails the step instead of
            // allocating up to 4 GB. The 256 stations of 128 channels take 256 * (10 + 128 * 24) =
            // 788992 bytes, well below the limit.
            if (n > kMaxRequest) {
                fail("step " + std::to_string(i) + ": request length " + std::to_string(n));
                return;
            }
            // The length bytes stay in front so that msg compares directly with the output of
            // xferRequestBytes.
            std::vector<uint8_t> msg(len, len + 4);
            msg.resize(4 + n);
            if (n > 0 && !readExact(fd, msg.data() + 4, n, step.ms)) {
                fail("step " + std::to_string(i) + ": short request");
                return;
            }
            {
                // Recorded before the comparison, so a test can still look at a request that
                // differs. The inner block must release the mutex first, as fail locks it again
                // and a std::mutex cannot be locked twice by one thread.
                std::lock_guard<std::mutex> lock(mutex_);
                requests_.push_back(msg);
            }
            if (!step.bytes.empty() && msg != step.bytes) {
                fail("step " + std::to_string(i) + ": request differs from the expected bytes");
                return;
            }
            break;
        }
        case XferStep::Raw:
            if (!writeAll(fd, step.bytes)) {
                fail("step " + std::to_string(i) + ": write failed");
                return;
            }
            break;
        case XferStep::Silence: {
            auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(step.ms);
            // In slices of at most 10 ms, so that the test's end ends it
            // soon and a short pause is as short as asked.
            for (auto now = std::chrono::steady_clock::now(); !stopping_ && now < deadline;
                 now = std::chrono::steady_clock::now())
                std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
                    deadline - now, std::chrono::milliseconds(10)));
            break;
        }
        case XferStep::Close:
            return;
        }
    }
    waitClosed(fd, 5000);
}

}  // namespace peers
