// A scripted ArcLink server on 127.0.0.1: it takes one connection, works
// through a script of steps (a command line to expect and the bytes to
// answer), records every line it receives and can fall silent. Every wait
// is bounded.
#pragma once

#include "peers/tcp_peer.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace peers {

struct ArclinkStep {
    std::string command;    // the line must begin with this; empty: any line
    std::string reply;      // bytes written in answer; empty: none
    // Write the reply in the same write as the previous step's reply, before
    // its command comes. The client then finds its answer waiting instead of
    // sleeping through its poll interval. Only for a step after one whose
    // reply the client reads line by line; an early step's split is ignored.
    bool early = false;
    // Write the reply this long after the previous step's reply, before its
    // command comes. For replies the client reads as a block (status
    // answers): they must not share a write with the previous reply, yet be
    // waiting when the client asks after a pause longer than this.
    int aheadMs = 0;
    size_t splitAt = 0;     // when set, write the reply in two pieces ...
    int pauseMs = 0;        // ... this far apart
    bool silent = false;    // after the command, answer nothing until the client leaves
    bool close = false;     // after the command and the reply, drop the connection
    int delayMs = 0;        // write the reply this long after the command came
    size_t chunk = 0;       // when set, write the reply in pieces of this many bytes ...
    int chunkMs = 0;        // ... this far apart
    // When set, write only the reply's first cutAt bytes; then drop the
    // connection (close) or say nothing more until the client leaves.
    size_t cutAt = 0;
};

class ArclinkServer {
public:
    explicit ArclinkServer(std::vector<ArclinkStep> script);
    ~ArclinkServer();

    std::string address() const { return peer_->address(); }
    // Waits until the client closed the connection (or the bounds ran out).
    void join() { peer_->join(); }
    // Every line received, without its CR, in order.
    std::vector<std::string> lines() const;
    // Lines that did not begin as the script expected ("expected X, got Y").
    std::vector<std::string> mismatches() const;
    // A reply cut short (cutAt) has been written whole, up to its cut.
    bool cutReached() const { return cutReached_; }

    // Script pieces.
    static ArclinkStep hello();
    static ArclinkStep user(const std::string &reply = "OK\r\n");
    // REQUEST line, middle lines without answer, END answered with the id.
    static std::vector<ArclinkStep> request(const std::string &first, int middle,
                                            const std::string &id = "42\r\n");
    // A status reply: the XML text, then the end line.
    static std::string statusReply(const std::string &requestAttrs, const std::string &volumeAttrs,
                                   const std::string &lineAttrs);

private:
    void serve(int fd);
    void record(const std::string &line, const std::string &expected);
    // Next line (without its CR) within timeoutMs; false on time-out, close
    // or when the server is being destroyed.
    bool nextLine(int fd, std::string &pending, std::string &line, int timeoutMs);

    std::vector<ArclinkStep> script_;
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    std::vector<std::string> mismatches_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> cutReached_{false};
    std::unique_ptr<TcpPeer> peer_;
};

// Joins script pieces.
std::vector<ArclinkStep> &operator+=(std::vector<ArclinkStep> &a, const std::vector<ArclinkStep> &b);

}  // namespace peers
