/*
 * Plays one scripted SeedLink session per connection, with a single loop in serve handling both
 * commands and data. Received bytes go into the shared transcript, under lock_, and into a local
 * buffer that is split at CR and handled line by line. A command that completes the request starts
 * the stream, and the loop then writes data items between polls. It ends when the script, the
 * client, a time limit or stop_ says so. The packet helpers build the 520-byte units that a script
 * can put into data or info.
 */
#include "peers/seedlink_server.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <poll.h>
#include <sys/socket.h>

namespace peers {

const char *const SeedLinkSession::kClose = "\x01close";

namespace {

using Clock = std::chrono::steady_clock;

bool startsWith(const std::string &s, const std::string &prefix)
{
    // A string shorter than the prefix compares unequal; an empty prefix matches every line.
    return s.compare(0, prefix.size(), prefix) == 0;
}

std::string padRecord(const std::string &record)
{
    std::string r = record.substr(0, 512);
    r.resize(512, '\0');
    return r;
}

}  // namespace

SeedLinkServer::SeedLinkServer(std::vector<SeedLinkSession> sessions, int acceptTimeoutMs)
    : sessions_(std::move(sessions)), received_(sessions_.size())
{
    // Created last, because serve uses sessions_ and received_ once a connection comes in.
    // received_ already has one entry per session and is not resized later.
    peer_ = std::make_unique<TcpPeer>([this](int fd, int index) { serve(fd, index); },
                                      static_cast<int>(sessions_.size()), acceptTimeoutMs);
}

SeedLinkServer::~SeedLinkServer()
{
    // stop_ comes first so that a running serve loop leaves at its next check; the peer is then
    // destroyed while the members serve uses still exist.
    stop_ = true;
    peer_.reset();
}

std::string SeedLinkServer::transcript(int connection) const
{
    // The lock covers the copy, since serve may be appending to the same string.
    std::lock_guard<std::mutex> g(lock_);
    if (connection < 0 || connection >= static_cast<int>(received_.size()))
        return {};
    return received_[static_cast<size_t>(connection)];
}

std::vector<std::string> SeedLinkServer::lines(int connection) const
{
    std::string t = transcript(connection);
    std::vector<std::string> out;
    size_t start = 0;
    // Only CR splits, so after CR LF the LF stays at the head of the next entry: "HELLO\r\nBYE\r"
    // gives "HELLO" and "\nBYE". Text without a final CR becomes the last entry.
    for (size_t cr; (cr = t.find('\r', start)) != std::string::npos; start = cr + 1)
        out.push_back(t.substr(start, cr - start));
    if (start < t.size())
        out.push_back(t.substr(start));
    return out;
}

void SeedLinkServer::serve(int fd, int index)
{
    const SeedLinkSession &s = sessions_[static_cast<size_t>(index)];
    const auto end = Clock::now() + std::chrono::milliseconds(s.maxMs);
    std::string pending;  // command bytes not yet ended by CR
    bool inStation = false;
    bool streaming = false;
    size_t next = 0;
    auto nextWrite = Clock::now();
    auto holdUntil = end;

    auto startStreaming = [&] {
        // A repeated END must not restart the timing.
        if (streaming)
            return;
        streaming = true;
        nextWrite = Clock::now();
        // With no data the loop never reaches the write that sets holdUntil, so the hold starts
        // here.
        if (s.data.empty())
            holdUntil = Clock::now() + std::chrono::milliseconds(s.holdMs);
    };

    // Returns false when the connection is to end.
    auto handle = [&](const std::string &line) -> bool {
        std::string word = line.substr(0, line.find(' '));
        const std::string *reply = nullptr;
        // Prefixes are tried in list order against the whole line, so "STATION" listed before
        // "STATION ABC" hides it.
        for (const auto &r : s.replies)
            if (startsWith(line, r.first)) {
                reply = &r.second;
                break;
            }
        if (reply && *reply == SeedLinkSession::kClose)
            return false;

        std::string answer;
        bool startData = false;
        if (word == "HELLO") {
            answer = s.hello1 + "\r\n" + s.hello2 + "\r\n";
        } else if (word == "STATION") {
            inStation = true;
            answer = "OK\r\n";
        } else if (word == "SELECT" || word == "CAPABILITIES" || word == "BATCH") {
            answer = "OK\r\n";
        } else if (word == "DATA" || word == "FETCH" || word == "TIME") {
            // Inside a station block the command is only acknowledged, and END starts the data.
            // inStation stays set for the rest of the connection.
            if (inStation)
                answer = "OK\r\n";
            else
                startData = true;
        } else if (word == "END") {
            startData = true;
        } else if (word == "INFO") {
            std::string level = line.size() > 5 ? line.substr(5) : std::string();
            auto it = s.info.find(level);
            if (it != s.info.end())
                for (const auto &p : it->second)
                    answer += p;
            else
                answer = slInfoPacket(false, "<seedlink/>");
        } else if (word == "BYE") {
            return false;
        } else {
            answer = "ERROR\r\n";
        }
        // Replaces the text only: inStation and startData were set above, so a scripted reply does
        // not keep the session from advancing.
        if (reply)
            answer = *reply;
        if (!answer.empty() && !writeAll(fd, answer))
            return false;
        if (startData)
            startStreaming();
        return true;
    };

    while (!stop_ && Clock::now() < end) {
        auto now = Clock::now();
        // The continue skips the poll, so with writeGapMs 0 all the items go out before the next
        // command is read.
        if (streaming && next < s.data.size() && now >= nextWrite) {
            if (!writeAll(fd, s.data[next]))
                return;
            ++next;
            nextWrite = now + std::chrono::milliseconds(s.writeGapMs);
            if (next == s.data.size()) {
                if (s.closeAfterData)
                    return;
                holdUntil = Clock::now() + std::chrono::milliseconds(s.holdMs);
            }
            continue;
        }
        if (streaming && next == s.data.size() && now >= holdUntil)
            return;

        // Waits at most 20 ms so that stop_ and the deadlines are noticed soon: with 7 ms to the
        // next write it waits 7, with 150 ms it waits 20.
        int waitMs = 20;
        if (streaming && next < s.data.size()) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(nextWrite - now).count();
            waitMs = left < 0 ? 0 : (left < 20 ? static_cast<int>(left) : 20);
        }
        pollfd p = {fd, POLLIN, 0};
        int rc = poll(&p, 1, waitMs);
        if (rc < 0 && errno != EINTR)
            return;
        if (rc <= 0)
            continue;
        char buf[512];
        ssize_t r = recv(fd, buf, sizeof buf, 0);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return;  // the client closed
        {
            std::lock_guard<std::mutex> g(lock_);
            received_[static_cast<size_t>(index)].append(buf, static_cast<size_t>(r));
        }
        pending.append(buf, static_cast<size_t>(r));
        // One read may hold several commands or part of one; an unfinished rest stays in pending
        // for the next read.
        for (size_t cr; (cr = pending.find('\r')) != std::string::npos;) {
            std::string line = pending.substr(0, cr);
            pending.erase(0, cr + 1);
            // The LF of a CR LF pair arrives as the first byte of the following line.
            if (!line.empty() && line[0] == '\n')
                line.erase(0, 1);
            if (!handle(line))
                return;
        }
    }
}

std::string slDataPacket(unsigned seq, const std::string &record)
{
    char head[9];
    // The mask keeps the number to six digits, so 0x1000000 wraps to 000000. head has room for
    // eight characters and the NUL.
    snprintf(head, sizeof head, "SL%06X", seq & 0xFFFFFFu);
    return std::string(head, 8) + padRecord(record);
}

std::string slInfoPacket(bool more, const std::string &record)
{
    // Both headers have eight characters, so the record starts at the same offset as in a data
    // packet.
    return std::string(more ? "SLINFO *" : "SLINFO  ") + padRecord(record);
}

}  // namespace peers
