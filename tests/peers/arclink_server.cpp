/*
 * Plays the server's part of an ArcLink dialogue from a script, with control over when and in what
 * pieces the replies arrive. TcpPeer passes the connection to serve, which for each step reads a
 * line with nextLine, notes it with record and sends the reply. A line that does not match is
 * noted, but the script goes on. The notes are guarded by mutex_, so they can be read while serve
 * is running, and stopping_ ends its waits when the object is destroyed.
 */
#include "peers/arclink_server.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/socket.h>
#include <thread>

namespace peers {

namespace {

const int kLineWaitMs = 15000;     // longest the client may take between commands
const int kSilentWaitMs = 45000;   // a silent server outlasts the client's 30 s status wait
const size_t kMaxLine = 4096;

}  // namespace

ArclinkServer::ArclinkServer(std::vector<ArclinkStep> script) : script_(std::move(script))
{
    // Created last, so that the script, the mutex and the flags are ready whenever serve is first
    // called.
    peer_ = std::make_unique<TcpPeer>([this](int fd, int) { serve(fd); });
}

ArclinkServer::~ArclinkServer()
{
    // Set before the peer goes, so that a serve still waiting for a line sees it within one poll
    // of 100 ms. The peer is destroyed here while the members serve uses still exist.
    stopping_ = true;
    peer_.reset();
}

bool ArclinkServer::nextLine(int fd, std::string &pending, std::string &line, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Look in pending first: one recv may bring several lines, and "A\rB\rC" yields "A" and
        // "B" on two calls without reading again. Only the CR is removed, so the client must end
        // its lines with a CR alone.
        const size_t cr = pending.find('\r');
        if (cr != std::string::npos) {
            line = pending.substr(0, cr);
            pending.erase(0, cr + 1);
            return true;
        }
        // Tested after the search for a CR, so pending can grow to 4096 + 512 = 4608 bytes before
        // an unfinished line is given up.
        if (pending.size() > kMaxLine || stopping_ || std::chrono::steady_clock::now() >= end)
            return false;
        pollfd p{fd, POLLIN, 0};
        // Waits in short slices, so that the deadline and stopping_ are looked at again at least
        // every 100 ms or so.
        if (poll(&p, 1, 100) <= 0)
            continue;
        char buf[512];
        const ssize_t r = recv(fd, buf, sizeof buf, 0);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        pending.append(buf, static_cast<size_t>(r));
    }
}

std::vector<std::string> ArclinkServer::lines() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

std::vector<std::string> ArclinkServer::mismatches() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return mismatches_;
}

void ArclinkServer::record(const std::string &line, const std::string &expected)
{
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(line);
    // Only the beginning has to agree: "USER a b" satisfies "USER ", and an empty expectation
    // accepts any line.
    if (line.compare(0, expected.size(), expected) != 0)
        mismatches_.push_back("expected " + expected + ", got " + line);
}

void ArclinkServer::serve(int fd)
{
    auto answer = [this, fd](const ArclinkStep &s) {
        // A step without a reply returns before its delay, so delayMs has no effect there.
        if (s.reply.empty())
            return;
        const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(s.delayMs);
        while (!stopping_ && std::chrono::steady_clock::now() < due)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (s.chunk > 0 || s.cutAt > 0) {
            // With a reply of 10 bytes, cutAt 7 and chunk 3, the pieces are 3, 3 and 1 bytes.
            // Without a chunk size the piece is the whole part to send. This branch returns before
            // splitAt is looked at.
            const size_t end = s.cutAt > 0 ? std::min(s.cutAt, s.reply.size()) : s.reply.size();
            const size_t piece = s.chunk > 0 ? s.chunk : end;
            for (size_t at = 0; at < end && !stopping_; at += piece) {
                if (at > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(s.chunkMs));
                if (!writeAll(fd, s.reply.data() + at, std::min(piece, end - at)))
                    return;
            }
            if (s.cutAt > 0)
                cutReached_ = true;
            return;
        }
        if (s.splitAt == 0 || s.splitAt >= s.reply.size()) {
            writeAll(fd, s.reply);
            return;
        }
        writeAll(fd, s.reply.data(), s.splitAt);
        std::this_thread::sleep_for(std::chrono::milliseconds(s.pauseMs));
        writeAll(fd, s.reply.data() + s.splitAt, s.reply.size() - s.splitAt);
    };

    std::string pending, line;
    for (size_t i = 0; i < script_.size(); ++i) {
        const ArclinkStep &s = script_[i];
        // The first step has no earlier reply to join, so its early reply goes out before any
        // command is read.
        if (i == 0 && s.early)
            answer(s);
        if (!nextLine(fd, pending, line, kLineWaitMs)) {
            // The placeholder begins with no real command, so the missing line also appears among
            // the mismatches unless the step accepts any line.
            record("<no line>", s.command);
            return;
        }
        record(line, s.command);
        if (s.silent) {
            // Keep the connection open and say nothing until the client goes.
            while (nextLine(fd, pending, line, kSilentWaitMs))
                record(line, "");
            return;
        }
        // An early reply of the next step goes out in the same write as this
        // one, so that it is there before the client can ask for it.
        ArclinkStep out = s;
        // This reply has already gone out, with the previous step or shortly after it. The first
        // step has no predecessor to send it ahead, so there aheadMs alone does not hold the reply
        // back.
        if (s.early || (i > 0 && s.aheadMs > 0))
            out.reply.clear();
        // The joined text follows this step's delay, split, chunk and cut, not those of the next
        // step.
        if (i + 1 < script_.size() && script_[i + 1].early)
            out.reply += script_[i + 1].reply;
        answer(out);
        // Tested before cutAt, so a step with both set ends the dialogue right after the cut.
        if (s.close)
            return;
        if (s.cutAt > 0) {
            // The rest of the reply never comes: hold the line until the
            // client leaves.
            while (nextLine(fd, pending, line, kSilentWaitMs))
                record(line, "");
            return;
        }
        // When a step sets both early and aheadMs, early wins, and the reply is not sent a second
        // time here.
        if (i + 1 < script_.size() && !script_[i + 1].early && script_[i + 1].aheadMs > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(script_[i + 1].aheadMs));
            ArclinkStep ahead = script_[i + 1];
            ahead.splitAt = 0;
            answer(ahead);
        }
    }
    // Past the script: note whatever else the client sends until it leaves.
    while (nextLine(fd, pending, line, kLineWaitMs))
        record(line, "");
}

ArclinkStep ArclinkServer::hello()
{
    return {"HELLO", "ArcLink v1.0 (2011.276)\r\nTest ArcLink server\r\n"};
}

ArclinkStep ArclinkServer::user(const std::string &reply)
{
    return {"USER ", reply};
}

// With middle 2 this gives four steps: the first line answered with OK, two that accept any line
// and stay unanswered, and END.
std::vector<ArclinkStep> ArclinkServer::request(const std::string &first, int middle,
                                                const std::string &id)
{
    std::vector<ArclinkStep> v{{first, "OK\r\n"}};
    for (int i = 0; i < middle; ++i)
        v.push_back({"", ""});
    v.push_back({"END", id});
    return v;
}

// The attributes are inserted as they stand, so the caller supplies them quoted and escaped. END
// comes after the XML on a line of its own.
std::string ArclinkServer::statusReply(const std::string &requestAttrs,
                                       const std::string &volumeAttrs, const std::string &lineAttrs)
{
    return "<?xml version=\"1.0\"?>\r\n<arclink>\r\n <request " + requestAttrs + ">\r\n  <volume " +
           volumeAttrs + ">\r\n   <line " + lineAttrs + " />\r\n  </volume>\r\n </request>\r\n</arclink>\r\nEND\r\n";
}

// Returns a, so that calls can be chained. b must be another vector, since insert may not take its
// range from the vector it changes.
std::vector<ArclinkStep> &operator+=(std::vector<ArclinkStep> &a, const std::vector<ArclinkStep> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace peers
