#include "peers/damaging_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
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

// Each piece goes on at once, as the peer wrote it, not held back until
// the last one was acknowledged.
void noDelay(int fd)
{
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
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
    noDelay(fd);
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
    static const char *kinds[] = {"overwrite", "insert", "remove", "garble", "repeat", "swap", "splice", "cut"};
    std::string s;
    for (const Damage &d : damages) {
        s += std::string("; ") + kinds[d.kind] + " at " + std::to_string(d.at);
        if (d.kind == Damage::Cut) {
            s += d.reconnect ? " with reconnect" : " without reconnect";
            continue;
        }
        s += " len " + std::to_string(d.bytes.empty() || d.kind == Damage::Splice ? d.len : d.bytes.size());
        if (d.kind == Damage::Swap || (d.kind == Damage::Splice && d.bytes.empty()))
            s += " with " + std::to_string(d.from) + " len " + std::to_string(d.fromLen);
        if (d.kind == Damage::Overwrite && !d.bytes.empty()) {
            char hex[8];
            snprintf(hex, sizeof hex, " 0x%02x", static_cast<unsigned char>(d.bytes[0]));
            s += hex;
        }
    }
    return s;
}

size_t damageReach(const Damage &d)
{
    switch (d.kind) {
    case Damage::Overwrite:
        return d.at + d.bytes.size();
    case Damage::Insert:
    case Damage::Cut:
        return d.at + 1;
    case Damage::Remove:
    case Damage::Garble:
    case Damage::Repeat:
        return d.at + d.len;
    case Damage::Swap:
        return std::max(d.at + d.len, d.from + d.fromLen);
    case Damage::Splice:
        return d.bytes.empty() ? std::max(d.at + d.len, d.from + d.fromLen) : d.at + d.len;
    }
    return d.at;
}

std::string applyDamages(const std::string &served, std::vector<Damage> damages, bool *cut)
{
    if (cut)
        *cut = false;
    // Applied from the last offset back, so that each offset stays one of
    // the original stream; a unit that reaches further (the second unit of
    // a swap, an edited unit sent twice) is found where the edits already
    // made have moved it.
    std::stable_sort(damages.begin(), damages.end(),
                     [](const Damage &a, const Damage &b) { return a.at > b.at; });
    std::string s = served;
    struct Shift {
        size_t at;
        long delta;
    };
    std::vector<Shift> shifts;
    // A place inside bytes removed is now where they were. Each shift is
    // taken where the ones made before it have moved the place: a removal
    // that took bytes inserted before it is measured with them.
    auto where = [&shifts](size_t p) {
        long q = static_cast<long>(p);
        for (const Shift &k : shifts) {
            const long at = static_cast<long>(k.at);
            if (at >= q)
                continue;
            q = k.delta < 0 && q - at < -k.delta ? at : q + k.delta;
        }
        return static_cast<size_t>(std::max(0L, q));
    };
    for (const Damage &d : damages) {
        if (d.at > s.size())
            continue;
        // Where a unit starting at d.at now ends: a removal may have taken
        // its end and more, but never its bytes before d.at.
        auto unitEnd = [&](size_t p) { return std::max(d.at, std::min(where(p), s.size())); };
        switch (d.kind) {
        case Damage::Overwrite: {
            const size_t n = std::min(d.bytes.size(), s.size() - d.at);
            s.replace(d.at, n, d.bytes.substr(0, n));
            break;
        }
        case Damage::Insert:
            s.insert(d.at, d.bytes);
            shifts.push_back({d.at, static_cast<long>(d.bytes.size())});
            break;
        case Damage::Remove: {
            // Bytes a later removal took already are not taken twice.
            const size_t n = unitEnd(d.at + d.len) - d.at;
            s.erase(d.at, n);
            shifts.push_back({d.at, -static_cast<long>(n)});
            break;
        }
        case Damage::Garble: {
            const size_t n = std::min(d.len, s.size() - d.at);
            s.replace(d.at, n, garbled(n, d.seed));
            break;
        }
        case Damage::Repeat: {
            const size_t e = unitEnd(d.at + d.len);
            const std::string unit = s.substr(d.at, e - d.at);
            s.insert(e, unit);
            shifts.push_back({d.at + d.len - 1, static_cast<long>(unit.size())});
            break;
        }
        case Damage::Swap: {
            const size_t ae = unitEnd(d.at + d.len);
            const size_t b = std::min(where(d.from), s.size());
            const size_t be = std::min(where(d.from + d.fromLen), s.size());
            if (b < ae)
                break;
            const std::string a = s.substr(d.at, ae - d.at), mid = s.substr(ae, b - ae), bu = s.substr(b, be - b);
            s.replace(d.at, be - d.at, bu + mid + a);
            break;
        }
        case Damage::Splice: {
            const size_t e = unitEnd(d.at + d.len);
            const std::string by = d.bytes.empty() ? served.substr(std::min(d.from, served.size()), d.fromLen) : d.bytes;
            s.replace(d.at, e - d.at, by);
            shifts.push_back({d.at, static_cast<long>(by.size()) - static_cast<long>(e - d.at)});
            break;
        }
        case Damage::Cut:
            s.erase(d.at);
            shifts.clear();
            if (cut)
                *cut = true;
            break;
        }
    }
    return s;
}

std::vector<Damage> drawDamages(uint32_t seed, const DamagePlan &plan)
{
    std::mt19937 rng(seed);
    auto pick = [&rng](size_t lo, size_t hi) {
        return lo >= hi ? lo : std::uniform_int_distribution<size_t>(lo, hi)(rng);
    };
    std::vector<Damage> out;
    const std::vector<Unit> &u = plan.units;
    if (u.size() <= plan.spareTail + 1)
        return out;
    const size_t usable = u.size() - plan.spareTail;
    // The last unit of each stream among the usable ones.
    std::vector<size_t> lasts;
    for (size_t i = 0; i < usable; ++i) {
        bool later = false;
        for (size_t k = i + 1; k < usable && !later; ++k)
            later = u[k].stream == u[i].stream && u[i].stream >= 0;
        if (!later && u[i].stream >= 0)
            lasts.push_back(i);
    }
    auto unitPick = [&]() {
        if (!lasts.empty() && pick(0, 2) == 0)
            return lasts[pick(0, lasts.size() - 1)];
        return pick(0, usable - 1);
    };
    auto randomBytes = [&](size_t n) {
        std::string b;
        for (; n > 0; --n)
            b += static_cast<char>(pick(0, 255));
        return b;
    };
    const size_t kinds = plan.cuts ? 11 : 10;
    bool cutDrawn = false;
    for (size_t i = pick(1, 3); i > 0; --i) {
        Damage d;
        d.seed = seed + static_cast<uint32_t>(i);
        const size_t kind = pick(0, kinds - 1);
        const size_t k = unitPick();
        const Unit &un = u[k];
        switch (kind) {
        case 0: {
            d.kind = Damage::Overwrite;
            d.at = un.at + pick(0, un.len - 1);
            const char byte = static_cast<char>(pick(0, 255));
            const size_t end = u[usable - 1].at + u[usable - 1].len;
            d.bytes.assign(std::min(pick(1, 64), end - d.at), byte);
            break;
        }
        case 1:
            d.kind = Damage::Insert;
            d.at = un.at + pick(0, un.len - 1);
            d.bytes = randomBytes(pick(1, 600));
            break;
        case 2: {
            // Inside the units: what the protocol sends after them stays.
            d.kind = Damage::Remove;
            d.at = un.at + pick(0, un.len - 1);
            const size_t end = u[usable - 1].at + u[usable - 1].len;
            d.len = std::min(pick(1, 600), end - d.at);
            break;
        }
        case 3:
            d.kind = Damage::Repeat;
            d.at = un.at;
            d.len = un.len;
            break;
        case 4: {
            // A unit a few places later, so that other streams' units may
            // lie between the two.
            const size_t k2 = std::min(usable - 1, k + pick(1, 4));
            if (k2 == k)
                continue;
            d.kind = Damage::Swap;
            d.at = un.at;
            d.len = un.len;
            d.from = u[k2].at;
            d.fromLen = u[k2].len;
            break;
        }
        case 5:
        case 6: {
            // Another stream's unit, or the same stream's from another time.
            const bool sameStream = kind == 6;
            std::vector<size_t> c;
            // A later one: a copy of a unit already sent is the same unit
            // sent again, which nothing tells from a server's repeat.
            for (size_t j = k + 1; j < u.size(); ++j)
                if ((u[j].stream == un.stream) == sameStream)
                    c.push_back(j);
            if (c.empty())
                continue;
            const size_t j = c[pick(0, c.size() - 1)];
            d.kind = Damage::Splice;
            d.at = un.at;
            d.len = un.len;
            d.from = u[j].at;
            d.fromLen = u[j].len;
            break;
        }
        case 7:
            // Several edits in one unit.
            for (size_t n = pick(2, 4); n > 0; --n) {
                Damage e;
                e.kind = Damage::Overwrite;
                e.at = un.at + pick(0, un.len - 1);
                e.bytes = randomBytes(pick(1, 4));
                out.push_back(e);
            }
            continue;
        case 8:
        case 9: {
            if (plan.fields.empty())
                continue;
            const HeaderField &f = plan.fields[pick(0, plan.fields.size() - 1)];
            const size_t n = pick(f.lenMin, f.lenMax);
            d.at = un.at + pick(f.from, f.to);
            if (kind == 8) {
                d.kind = Damage::Garble;
                d.len = n;
            } else {
                d.kind = Damage::Overwrite;
                const size_t how = pick(0, 2);
                d.bytes = how == 0 ? std::string(n, '\0') : how == 1 ? std::string(n, '\xff') : randomBytes(n);
            }
            break;
        }
        default:
            if (cutDrawn)
                continue;
            cutDrawn = true;
            d.kind = Damage::Cut;
            d.at = un.at + pick(0, un.len - 1);
            d.reconnect = pick(0, 1) == 1;
            d.connection = 0;
            break;
        }
        // Units sent twice, swapped or replaced are each one unit's business.
        auto unitsOf = [](const Damage &x, size_t &a1, size_t &a2) {
            a1 = x.at;
            a2 = x.kind == Damage::Swap || (x.kind == Damage::Splice && x.bytes.empty()) ? x.from : x.at;
            return x.kind == Damage::Repeat || x.kind == Damage::Swap || x.kind == Damage::Splice;
        };
        size_t a1 = 0, a2 = 0, b1 = 0, b2 = 0;
        bool clash = false;
        if (unitsOf(d, a1, a2))
            for (const Damage &o : out)
                if (unitsOf(o, b1, b2))
                    clash = clash || a1 == b1 || (d.kind == Damage::Swap && a2 == b1) ||
                            (o.kind == Damage::Swap && a1 == b2) || (d.kind == Damage::Swap && o.kind == Damage::Swap && a2 == b2);
        if (!clash)
            out.push_back(d);
    }
    // Nothing after a cut reaches the client on its connection.
    for (const Damage &c : out)
        if (c.kind == Damage::Cut)
            out.erase(std::remove_if(out.begin(), out.end(),
                                     [&c](const Damage &d) { return d.kind != Damage::Cut && damageReach(d) > c.at; }),
                      out.end());
    return out;
}

std::vector<bool> touchedUnits(const std::vector<Unit> &units, const std::vector<Damage> &damages)
{
    std::vector<bool> t(units.size(), false);
    for (const Damage &d : damages) {
        auto mark = [&](size_t b, size_t e) {
            for (size_t k = 0; k < units.size(); ++k)
                if (b < units[k].at + units[k].len && e > units[k].at)
                    t[k] = true;
        };
        switch (d.kind) {
        case Damage::Overwrite:
            mark(d.at, d.at + d.bytes.size());
            break;
        case Damage::Insert:
        case Damage::Garble:
            mark(d.at, d.at + std::max<size_t>(1, d.kind == Damage::Insert ? 1 : d.len));
            break;
        case Damage::Remove:
            // The unit cut short is damaged; the one behind it comes whole.
            mark(d.at, d.at + std::max<size_t>(1, d.len));
            break;
        case Damage::Repeat:
            mark(d.at, d.at + d.len);
            break;
        case Damage::Swap:
            mark(d.at, d.at + d.len);
            mark(d.from, d.from + d.fromLen);
            break;
        case Damage::Splice:
            mark(d.at, d.at + d.len);
            break;
        case Damage::Cut:
            for (size_t k = 0; k < units.size(); ++k)
                if (units[k].at + units[k].len > d.at)
                    t[k] = true;
            break;
        }
    }
    return t;
}

std::vector<bool> touchedUnits(const std::vector<Unit> &units, const std::vector<Damage> &damages,
                               const std::string &served)
{
    std::vector<bool> t = touchedUnits(units, damages);
    const std::string arrived = applyDamages(served, damages);
    for (size_t k = 0; k < units.size(); ++k) {
        const Unit &u = units[k];
        if (t[k] || u.at + u.len > served.size())
            continue;
        // The unit's bytes flipped: what arrives differs where they lie.
        std::string flipped = served;
        for (size_t i = u.at; i < u.at + u.len; ++i)
            flipped[i] = static_cast<char>(~flipped[i]);
        const std::string other = applyDamages(flipped, damages);
        bool whole = false;
        for (size_t i = 0, run = 0; i < std::min(arrived.size(), other.size()) && !whole; ++i) {
            run = arrived[i] != other[i] ? run + 1 : 0;
            whole = run == u.len && (i + 1 == arrived.size() || arrived[i + 1] == other[i + 1]) &&
                    arrived.compare(i + 1 - u.len, u.len, served, u.at, u.len) == 0;
        }
        t[k] = !whole;
    }
    return t;
}

DamagingProxy::DamagingProxy(int targetPort, std::vector<Damage> damages, int maxConnections, std::string from)
    : target_(targetPort), damages_(std::move(damages)), from_(std::move(from))
{
    peer_ = std::make_unique<TcpPeer>([this](int fd, int index) { serve(fd, index); }, maxConnections);
}

DamagingProxy::~DamagingProxy() = default;

void DamagingProxy::serve(int client, int index)
{
    const int server = connectLoopback(target_);
    if (server < 0)
        return;
    noDelay(client);
    // The server's bytes are damaged as a whole stream: what it sent so far
    // is kept, and each piece goes on as soon as no damage can still reach
    // back into it (a removal or insertion at a later offset changes only
    // what follows it).
    std::string from;     // bytes the server sent
    size_t forwarded = 0; // bytes of the damaged stream passed on
    std::vector<Damage> damages;
    for (const Damage &d : damages_)
        if (d.connection < 0 || d.connection == index)
            damages.push_back(d);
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
                for (Damage &d : damages) {
                    d.at += base;
                    if (d.kind == Damage::Swap || (d.kind == Damage::Splice && d.bytes.empty()))
                        d.from += base;
                }
            }
            size_t safe = 0;
            std::string out;
            bool cut = false;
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
                out = applyDamages(from, due, &cut);
                safe = out.size();
                // A damage that reaches past the bytes received may still
                // change what it covers: nothing more goes on until they came.
                // Bytes put in reach no byte of the server's.
                for (const Damage &d : due)
                    if (serverOpen && d.kind != Damage::Insert && damageReach(d) > from.size())
                        safe = std::min(safe, forwarded);
            }
            if (safe > forwarded) {
                if (!writeAll(client, out.data() + forwarded, safe - forwarded))
                    break;
                forwarded = safe;
            }
            if (cut && safe == out.size()) {
                // The link breaks: the client sees the connection close.
                shutdown(client, SHUT_RDWR);
                break;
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
