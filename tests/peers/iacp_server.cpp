/*
 * Plays the server side of the IACP protocol from a script, so a client can be tested against
 * exact replies, delays and closes. The constructor starts a TcpPeer that calls serve for a
 * connection with its index, which picks the script. serve reads and answers the handshake, runs
 * the steps in order, then goes on reading for the linger time. Frames read whole, parsed hellos
 * and failures are gathered under one mutex, so a test may ask for them while connections are
 * still running.
 */
#include "peers/iacp_server.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <thread>

namespace peers {

namespace {

using Clock = std::chrono::steady_clock;

// Largest client payload the server takes; the client's own frames are small.
constexpr uint32_t kMaxClientPayload = 1 << 20;

// Timeout also stands for a poll error other than EINTR; Closed covers an orderly end of the
// stream as well as a recv error.
enum class ReadResult { Ok, Timeout, Closed };

int msLeft(Clock::time_point deadline)
{
    // Cut to whole milliseconds, so with 0.9 ms left the result is already 0 and loops on msLeft
    // end there.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

// Fills p with exactly n bytes or reports why not. The deadline is a fixed point in time, so a
// client sending byte by byte can't stretch the wait. With n == 0 it returns Ok without polling,
// which empty payloads and signatures rely on.
ReadResult readUntil(int fd, uint8_t *p, size_t n, Clock::time_point deadline)
{
    size_t got = 0;
    while (got < n) {
        pollfd pfd{fd, POLLIN, 0};
        // With no time left poll still runs once with a wait of 0, so bytes that are already there
        // are taken.
        int rc = poll(&pfd, 1, msLeft(deadline));
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc <= 0)
            return ReadResult::Timeout;
        ssize_t r = recv(fd, p + got, n - got, 0);
        if (r < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (r <= 0)
            return ReadResult::Closed;
        got += static_cast<size_t>(r);
    }
    return ReadResult::Ok;
}

}  // namespace

std::vector<uint8_t> be32(uint32_t x)
{
    std::vector<uint8_t> v;
    putBE32(v, x);
    return v;
}

// Layout: tag, seqno, type, payload length (16 bytes together), payload, sigId, signature length,
// signature. A 52-byte payload without a signature makes 16 + 52 + 8 = 76 bytes. readFrame takes
// frames apart in the same order.
std::vector<uint8_t> iacpFrameBytes(uint32_t seqno, uint32_t type, const std::vector<uint8_t> &payload, uint32_t sigId,
                                    const std::vector<uint8_t> &sig)
{
    std::vector<uint8_t> v{'I', 'A', 'C', 'P'};
    putBE32(v, seqno);
    putBE32(v, type);
    putBE32(v, static_cast<uint32_t>(payload.size()));
    v.insert(v.end(), payload.begin(), payload.end());
    putBE32(v, sigId);
    putBE32(v, static_cast<uint32_t>(sig.size()));
    v.insert(v.end(), sig.begin(), sig.end());
    return v;
}

// A count, then for each parameter its number, the value's length (always 4) and the value: 4 + 12
// * n bytes, so 52 for four parameters.
std::vector<uint8_t> iacpHandshakePayload(const std::vector<std::pair<uint32_t, uint32_t>> &params)
{
    std::vector<uint8_t> v;
    putBE32(v, static_cast<uint32_t>(params.size()));
    for (const auto &p : params) {
        putBE32(v, p.first);
        putBE32(v, 4);
        putBE32(v, p.second);
    }
    return v;
}

IacpStep IacpStep::frame(uint32_t type, std::vector<uint8_t> payload)
{
    IacpStep s;
    s.kind = Frame;
    s.type = type;
    s.bytes = std::move(payload);
    return s;
}

IacpStep IacpStep::raw(std::vector<uint8_t> bytes)
{
    IacpStep s;
    s.kind = Raw;
    s.bytes = std::move(bytes);
    return s;
}

IacpStep IacpStep::silence(int ms)
{
    IacpStep s;
    s.kind = Silence;
    s.ms = ms;
    return s;
}

IacpStep IacpStep::close()
{
    IacpStep s;
    s.kind = Close;
    return s;
}

IacpStep IacpStep::await(uint32_t type, int ms)
{
    IacpStep s;
    s.kind = Await;
    s.type = type;
    s.ms = ms;
    return s;
}

IacpStep IacpStep::call(std::function<bool(IacpConn &)> fn)
{
    IacpStep s;
    s.kind = Call;
    s.fn = std::move(fn);
    return s;
}

// The call returns false, which makes serve return: steps after this one don't run, and there is
// no linger.
IacpStep IacpStep::untilClosed(int ms)
{
    return call([ms](IacpConn &conn) {
        waitClosed(conn.fd(), ms);
        return false;
    });
}

bool IacpConn::readFrame(IacpWireFrame &f, int ms)
{
    if (closed_)
        return false;
    // One deadline for the whole frame, not one for each part of it.
    auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    uint8_t pre[16];
    ReadResult r = readUntil(fd_, pre, sizeof pre, deadline);
    if (r != ReadResult::Ok) {
        // No failure is noted here: whether a close or a timeout at this point is wrong depends on
        // the step, so the caller decides. closed_ lets it tell the two apart.
        closed_ = r == ReadResult::Closed;
        return false;
    }
    if (memcmp(pre, "IACP", 4) != 0) {
        fail("client frame without IACP tag");
        return false;
    }
    // Clears what an earlier frame left in f, since callers reuse one object in their loops.
    f = IacpWireFrame();
    f.seqno = getBE32(pre + 4);
    f.type = getBE32(pre + 8);
    uint32_t len = getBE32(pre + 12);
    // Checked before the resize, so that a wild length field is reported and not allocated.
    if (len > kMaxClientPayload) {
        fail("client payload of " + std::to_string(len) + " bytes");
        return false;
    }
    f.payload.resize(len);
    uint8_t sigpre[8];
    if (readUntil(fd_, f.payload.data(), len, deadline) != ReadResult::Ok ||
        readUntil(fd_, sigpre, sizeof sigpre, deadline) != ReadResult::Ok) {
        fail("client frame cut short");
        return false;
    }
    f.sigId = getBE32(sigpre);
    uint32_t siglen = getBE32(sigpre + 4);
    if (siglen > 40) {
        fail("client signature of " + std::to_string(siglen) + " bytes");
        return false;
    }
    f.sig.resize(siglen);
    if (readUntil(fd_, f.sig.data(), siglen, deadline) != ReadResult::Ok) {
        fail("client signature cut short");
        return false;
    }
    // The frame's bytes exactly as they came, put together again in wire order.
    f.raw.assign(pre, pre + 16);
    f.raw.insert(f.raw.end(), f.payload.begin(), f.payload.end());
    f.raw.insert(f.raw.end(), sigpre, sigpre + 8);
    f.raw.insert(f.raw.end(), f.sig.begin(), f.sig.end());
    // Reached only by whole frames; one that broke off shows up in failures() instead.
    server_.record(index_, f);
    return true;
}

bool IacpConn::sendFrame(uint32_t type, const std::vector<uint8_t> &payload)
{
    // The number is used up even if the write fails. sendRaw leaves seqno_ alone, so a raw frame
    // between two others makes no gap in their numbering.
    return writeAll(fd_, iacpFrameBytes(seqno_++, type, payload));
}

bool IacpConn::sendRaw(const std::vector<uint8_t> &bytes)
{
    return writeAll(fd_, bytes);
}

void IacpConn::fail(const std::string &what)
{
    server_.addFailure(index_, what);
}

// The sizes are read from scripts_, as the parameter has been moved from; scripts_ must therefore
// be declared before received_ and hellos_. Both get one entry per script before the peer starts,
// so connection threads can index them without growing them.
IacpServer::IacpServer(std::vector<IacpScript> scripts, int acceptTimeoutMs)
    : scripts_(std::move(scripts)), received_(scripts_.size()), hellos_(scripts_.size())
{
    peer_ = std::make_unique<TcpPeer>([this](int fd, int index) { serve(fd, index); },
                                      static_cast<int>(scripts_.size()), acceptTimeoutMs);
    // A connection may be served before this store; serve then sees null and carries on as not
    // stopping.
    live_.store(peer_.get());
}

IacpServer::~IacpServer()
{
    // Reset explicitly so that the connection threads are joined while the mutex, scripts and
    // result vectors they use still exist.
    peer_.reset();
}

std::vector<IacpWireFrame> IacpServer::received(int conn) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (conn < 0 || conn >= static_cast<int>(received_.size()))
        return {};
    return received_[conn];
}

IacpClientHello IacpServer::hello(int conn) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (conn < 0 || conn >= static_cast<int>(hellos_.size()))
        return {};
    return hellos_[conn];
}

std::vector<std::string> IacpServer::failures() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return failures_;
}

void IacpServer::record(int conn, const IacpWireFrame &frame)
{
    std::lock_guard<std::mutex> lock(mutex_);
    received_[conn].push_back(frame);
}

void IacpServer::addFailure(int conn, const std::string &what)
{
    std::lock_guard<std::mutex> lock(mutex_);
    failures_.push_back("conn " + std::to_string(conn) + ": " + what);
}

void IacpServer::serve(int fd, int index)
{
    const IacpScript &script = scripts_[index];
    IacpConn conn(*this, fd, index);
    const IacpHandshakeReply &hs = script.handshake;

    if (!hs.skip) {
        IacpWireFrame f;
        if (!conn.readFrame(f)) {
            conn.fail("no client handshake");
            return;
        }
        IacpClientHello hello;
        const std::vector<uint8_t> &p = f.payload;
        // Parameters 2 to 5 must come in this order, each 4 bytes long. Entry i starts at 4 + 12 *
        // i and its value lies 8 bytes further, hence the offsets 12, 24, 36 and 48 below.
        hello.valid = f.type == kIacpHandshake && p.size() == 52 && getBE32(p.data()) == 4;
        for (size_t i = 0; hello.valid && i < 4; ++i) {
            const uint8_t *q = p.data() + 4 + 12 * i;
            hello.valid = getBE32(q) == 2 + i && getBE32(q + 4) == 4;
        }
        if (hello.valid) {
            hello.pid = getBE32(p.data() + 12);
            hello.timeo = getBE32(p.data() + 24);
            hello.sndbuf = getBE32(p.data() + 36);
            hello.rcvbuf = getBE32(p.data() + 48);
        } else {
            // The script goes on all the same: the hello is stored with valid false and the reply
            // is still sent.
            conn.fail("malformed client handshake");
        }
        {
            // Stored before the reply goes out, so a client that has its answer finds hello()
            // filled in. The block frees the mutex before the write, which may wait.
            std::lock_guard<std::mutex> lock(mutex_);
            hellos_[index] = hello;
        }
        if (hs.answer) {
            std::vector<uint8_t> payload = hs.payload;
            if (payload.empty())
                payload = iacpHandshakePayload({{2, hs.pid}, {3, hs.timeoMs}, {4, hs.sndbuf}, {5, hs.rcvbuf}});
            if (!conn.sendFrame(hs.type, payload))
                return;
        }
    }

    for (const IacpStep &step : script.steps) {
        // Not peer_: the constructor sets it and the destructor resets it
        // while this thread may run. The peer itself lives until its own
        // destructor has joined this thread.
        TcpPeer *peer = live_.load();
        // Looked at only between steps; a step already running takes its full time.
        if (peer != nullptr && peer->stopping())
            return;
        switch (step.kind) {
        case IacpStep::Frame:
            if (!conn.sendFrame(step.type, step.bytes))
                return;
            break;
        case IacpStep::Raw:
            if (!conn.sendRaw(step.bytes))
                return;
            break;
        case IacpStep::Silence: {
            auto deadline = Clock::now() + std::chrono::milliseconds(step.ms);
            IacpWireFrame f;
            while (msLeft(deadline) > 0) {
                // After a close or a bad frame nothing more is read; the
                // silence keeps its length so a time-out test sees the same timing.
                if (!conn.readFrame(f, msLeft(deadline)))
                    std::this_thread::sleep_for(std::chrono::milliseconds(msLeft(deadline)));
            }
            break;
        }
        case IacpStep::Close:
            return;
        case IacpStep::Await: {
            auto deadline = Clock::now() + std::chrono::milliseconds(step.ms);
            IacpWireFrame f;
            bool seen = false;
            // Frames of other types are passed over, though readFrame has recorded them; they
            // don't extend the deadline.
            while (!seen && msLeft(deadline) > 0 && conn.readFrame(f, msLeft(deadline)))
                seen = f.type == step.type;
            if (!seen) {
                conn.fail("no client frame of type " + std::to_string(step.type));
                return;
            }
            break;
        }
        case IacpStep::Call:
            if (!step.fn(conn))
                return;
            break;
        }
    }

    // Frames the client sends after the last step are still recorded. A timeout or a bad frame
    // ends the loop through the break, a close through closedByClient.
    auto deadline = Clock::now() + std::chrono::milliseconds(script.lingerMs);
    IacpWireFrame f;
    while (msLeft(deadline) > 0 && !conn.closedByClient()) {
        if (!conn.readFrame(f, msLeft(deadline)) && !conn.closedByClient())
            break;
    }
}

}  // namespace peers
