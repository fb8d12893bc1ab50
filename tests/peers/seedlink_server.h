// A scripted SeedLink server for the client's tests: listens on 127.0.0.1
// (port chosen by the system), plays one script per accepted connection,
// records every byte of command text it receives, and bounds every wait.
#pragma once

#include "peers/tcp_peer.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace peers {

// What the server does on one connection.
struct SeedLinkSession {
    // The two greeting lines, each sent with CR LF, in answer to HELLO.
    std::string hello1 = "SeedLink v3.1 (2021.075 test) :: SLPROTO:3.1 CAP EXTREPLY NSWILDCARD BATCH";
    std::string hello2 = "Test Seismic Network";
    // Replies chosen by the beginning of a command line (CR removed); the
    // first match wins and is sent as it stands (empty: no answer at all;
    // kClose: the connection is dropped). Lines without a match get the
    // protocol's answer: "OK\r\n" to STATION, SELECT, CAPABILITIES, BATCH and
    // to DATA/FETCH/TIME inside a STATION block, nothing to END and to a
    // data command outside a STATION block, the INFO packets to INFO,
    // "ERROR\r\n" to anything else. The effects of END, of a data command
    // and of BYE happen whatever the answer.
    std::vector<std::pair<std::string, std::string>> replies;
    // Bytes written once the request is complete (after END, or after a data
    // command outside a STATION block), each item in its own write,
    // writeGapMs apart.
    std::vector<std::string> data;
    int writeGapMs = 0;
    // INFO answers by level; a level not listed gets one last INFO packet.
    std::map<std::string, std::vector<std::string>> info;
    // After the data: drop the connection at once, or keep answering
    // commands until the client closes or holdMs have passed.
    bool closeAfterData = false;
    int holdMs = 5000;
    // Upper bound of the whole connection.
    int maxMs = 60000;

    static const char *const kClose;
};

class SeedLinkServer {
public:
    // Connection i plays sessions[i]; connections beyond the list play a
    // default session. The server accepts at most sessions.size() connections.
    explicit SeedLinkServer(std::vector<SeedLinkSession> sessions, int acceptTimeoutMs = 15000);
    ~SeedLinkServer();
    SeedLinkServer(const SeedLinkServer &) = delete;
    SeedLinkServer &operator=(const SeedLinkServer &) = delete;

    std::string address() const { return peer_->address(); }
    int port() const { return peer_->port(); }
    int accepted() const { return peer_->accepted(); }
    // After connection conn the port refuses for ms, as a restarted server.
    void refuseAfter(int conn, int ms) { peer_->refuseAfter(conn, ms); }
    // Waits until every connection has been served (or the accept wait ran out).
    void join() { peer_->join(); }

    // Command bytes received on connection i, exactly as they came.
    std::string transcript(int connection) const;
    // The same split into lines at CR (the CR removed).
    std::vector<std::string> lines(int connection) const;

private:
    void serve(int fd, int index);

    std::vector<SeedLinkSession> sessions_;
    mutable std::mutex lock_;
    std::vector<std::string> received_;
    std::atomic<bool> stop_{false};
    std::unique_ptr<TcpPeer> peer_;
};

// A data packet: "SL", six hexadecimal digits of seq and the record, cut or
// padded with NULs to 512 bytes.
std::string slDataPacket(unsigned seq, const std::string &record);
// An INFO packet: "SLINFO *" when more follow, "SLINFO  " for the last one.
std::string slInfoPacket(bool more, const std::string &record);

}  // namespace peers
