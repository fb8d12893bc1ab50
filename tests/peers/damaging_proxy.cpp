#include "peers/damaging_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>

namespace peers {

namespace {

std::string garbled(size_t n, uint32_t seed)
{
    std::string s(n, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        s[i] = static_cast<char>(x >> 23);
    }
    return s;
}

int connectLoopback(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

}  // namespace

std::vector<Damage> randomDamages(uint32_t seed, size_t span, size_t unitBytes, size_t units,
                                  const std::vector<HeaderField> &fields)
{
    std::mt19937 rng(seed);
    // A range of one value draws nothing, so that the draws of a seed stay
    // those of the runs recorded so far.
    auto pick = [&rng](size_t lo, size_t hi) {
        return lo == hi ? lo : std::uniform_int_distribution<size_t>(lo, hi)(rng);
    };
    std::vector<Damage> damages;
    for (size_t i = pick(0, 3); i > 0; --i) {
        Damage d;
        d.seed = seed;
        const size_t unit = pick(0, units - 1);
        const size_t kind = pick(0, 2 + fields.size());
        if (kind == 0) {
            d.kind = Damage::Overwrite;
            d.at = pick(0, span - 64);
            // One draw after the other: the order of a call's arguments is
            // the compiler's.
            const char byte = static_cast<char>(pick(0, 255));
            d.bytes.assign(pick(1, 64), byte);
        } else if (kind == 1) {
            d.kind = Damage::Insert;
            d.at = pick(0, span);
            for (size_t k = pick(1, 600); k > 0; --k)
                d.bytes += static_cast<char>(pick(0, 255));
        } else if (kind == 2) {
            d.kind = Damage::Remove;
            d.at = pick(0, span - 600);
            d.len = pick(1, 600);
        } else {
            const HeaderField &f = fields[kind - 3];
            d.kind = Damage::Garble;
            d.at = unit * unitBytes + pick(f.from, f.to);
            d.len = pick(f.lenMin, f.lenMax);
        }
        damages.push_back(d);
    }
    return damages;
}

std::string describeDamages(const std::vector<Damage> &damages)
{
    static const char *kinds[] = {"overwrite", "insert", "remove", "garble"};
    std::string s;
    for (const Damage &d : damages)
        s += std::string("; ") + kinds[d.kind] + " at " + std::to_string(d.at) + " len " +
             std::to_string(d.bytes.empty() ? d.len : d.bytes.size());
    return s;
}

std::string applyDamages(const std::string &served, std::vector<Damage> damages)
{
    // Applied from the last offset back, so that each offset stays one of
    // the original stream.
    std::stable_sort(damages.begin(), damages.end(),
                     [](const Damage &a, const Damage &b) { return a.at > b.at; });
    std::string s = served;
    for (const Damage &d : damages) {
        if (d.at > s.size())
            continue;
        switch (d.kind) {
        case Damage::Overwrite:
            s.replace(d.at, std::min(d.bytes.size(), s.size() - d.at), d.bytes);
            break;
        case Damage::Insert:
            s.insert(d.at, d.bytes);
            break;
        case Damage::Remove:
            s.erase(d.at, d.len);
            break;
        case Damage::Garble: {
            const size_t n = std::min(d.len, s.size() - d.at);
            s.replace(d.at, n, garbled(n, d.seed));
            break;
        }
        }
    }
    return s;
}

DamagingProxy::DamagingProxy(int targetPort, std::vector<Damage> damages, int maxConnections, std::string from)
    : target_(targetPort), damages_(std::move(damages)), from_(std::move(from))
{
    peer_ = std::make_unique<TcpPeer>([this](int fd, int) { serve(fd); }, maxConnections);
}

DamagingProxy::~DamagingProxy() = default;

void DamagingProxy::serve(int client)
{
    const int server = connectLoopback(target_);
    if (server < 0)
        return;
    // The server's bytes are damaged as a whole stream: what it sent so far
    // is kept, and each piece goes on as soon as no damage can still reach
    // back into it (a removal or insertion at a later offset changes only
    // what follows it).
    std::string from;     // bytes the server sent
    size_t forwarded = 0; // bytes of the damaged stream passed on
    std::vector<Damage> damages = damages_;
    bool based = false;   // the damages' offsets are the stream's
    bool serverOpen = true;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < limit && !peer_->stopping()) {
        pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        const int n = poll(p, serverOpen ? 2 : 1, 100);
        if (n < 0)
            break;
        char buf[8192];
        if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t r = recv(client, buf, sizeof buf, 0);
            if (r <= 0)
                break;
            if (serverOpen && !writeAll(server, buf, static_cast<size_t>(r)))
                serverOpen = false;
        }
        if (serverOpen && (p[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            const ssize_t r = recv(server, buf, sizeof buf, 0);
            if (r <= 0) {
                serverOpen = false;
            } else {
                from.append(buf, static_cast<size_t>(r));
            }
            // Offsets count from the marker, once it has come.
            if (!based && (from_.empty() || from.find(from_) != std::string::npos)) {
                based = true;
                const size_t base = from_.empty() ? 0 : from.find(from_);
                for (Damage &d : damages)
                    d.at += base;
            }
            size_t safe = 0;
            std::string out;
            if (!based) {
                // Until then only bytes that could begin the marker wait.
                out = from;
                size_t keep = std::min(from.size(), from_.size() - 1);
                while (keep > 0 && from.compare(from.size() - keep, keep, from_, 0, keep) != 0)
                    --keep;
                safe = from.size() - keep;
                if (!serverOpen)
                    safe = from.size();
            } else {
                std::vector<Damage> due;
                for (const Damage &d : damages)
                    if (d.at < from.size() || !serverOpen)
                        due.push_back(d);
                out = applyDamages(from, due);
                safe = out.size();
                // A damage that reaches past the bytes received may still
                // change what it covers: nothing more goes on until they came.
                for (const Damage &d : due)
                    if (serverOpen && d.at + std::max(d.bytes.size(), d.len) > from.size())
                        safe = std::min(safe, forwarded);
            }
            if (safe > forwarded) {
                if (!writeAll(client, out.data() + forwarded, safe - forwarded))
                    break;
                forwarded = safe;
            }
            if (!serverOpen) {
                shutdown(client, SHUT_WR);
                // Hold the client's side until it closes.
                waitClosed(client, 30000);
                break;
            }
        }
    }
    close(server);
}

}  // namespace peers
