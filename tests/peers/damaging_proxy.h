// A TCP proxy on 127.0.0.1 between a client and one of the test servers
// that damages what the server sends: at chosen offsets of the
// server-to-client byte stream it overwrites, inserts, removes or garbles
// bytes, sends a unit (a packet, a record, a frame) twice, swaps two units,
// puts another unit in place of one, or cuts the connection, as a bad link
// or a faulty server does. The client-to-server direction passes
// untouched. Every wait is bounded.
//
// Every offset is one of the server's own stream (counted from the marker
// the proxy is given); damages are applied to that stream as a whole, so
// several may fall into one unit.
#pragma once

#include "peers/tcp_peer.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace peers {

struct Damage {
    // Overwrite, Insert, Remove, Garble: bytes at `at`.
    // Repeat: the unit at..at+len-1 sent twice, the copy right after it.
    // Swap: the units at..at+len-1 and from..from+fromLen-1 change places
    //   (from after the first unit's end).
    // Splice: the unit at..at+len-1 replaced by bytes, or, when bytes is
    //   empty, by the served unit from..from+fromLen-1 (another stream's or
    //   another time's unit).
    // Cut: the connection closed right before byte at; what the server sends
    //   after it never reaches the client on this connection.
    // Edits inside a unit move with it (a unit sent twice is sent damaged
    // twice); the ranges of Repeat, Swap and Splice must not overlap one
    // another.
    enum Kind { Overwrite, Insert, Remove, Garble, Repeat, Swap, Splice, Cut };
    Kind kind = Overwrite;
    size_t at = 0;      // offset in the bytes the server sent
    std::string bytes;  // Overwrite, Insert, Splice: the bytes put there
    size_t len = 0;     // Remove, Garble: how many bytes; Repeat, Swap, Splice: the unit's length
    uint32_t seed = 1;  // Garble: the bytes are a function of it
    size_t from = 0;    // Swap, Splice: the other unit's offset
    size_t fromLen = 0; // Swap, Splice: the other unit's length
    int connection = -1;     // the connection (from 0) it applies to; -1: every one
    bool reconnect = false;  // Cut: the test lets the client connect again (only told, not done here)
};

// The server's bytes with the damages applied, each at its offset in the
// original stream (offsets past the end are ignored). cut, when given, is
// set when a Cut took effect: the result then ends where it cut.
std::string applyDamages(const std::string &served, std::vector<Damage> damages, bool *cut = nullptr);
// The end (one past the last original byte) a damage reads or changes.
size_t damageReach(const Damage &d);

// Where the randomized tests garble a unit's header: bytes from..to of it
// (one place drawn among them), lenMin..lenMax of them.
struct HeaderField {
    size_t from, to, lenMin, lenMax;
};

// A run's damages drawn from rng, the same for the same seed on every
// compiler: 0 to 3, each an overwrite of 1 to 64 equal bytes, an insertion
// of 1 to 600 random bytes or a removal of 1 to 600 bytes somewhere in the
// first span bytes, or a garble of one of the fields of a unit (unitBytes
// long) among the first units.
std::vector<Damage> randomDamages(uint32_t seed, size_t span, size_t unitBytes, size_t units,
                                  const std::vector<HeaderField> &fields);
// "; overwrite at 1234 len 5" for each damage, to name a failing run.
std::string describeDamages(const std::vector<Damage> &damages);

// One unit of the served bytes: its offset, its length and the stream it
// belongs to (any number that tells streams apart; -1 when unknown).
struct Unit {
    size_t at, len;
    int stream = -1;
};

// What drawDamages may draw for a protocol.
struct DamagePlan {
    std::vector<Unit> units;          // the served units, in order
    std::vector<HeaderField> fields;  // a unit's header fields (offsets within the unit)
    // Units that must stay untouched, counted from the end (a protocol's
    // closing units, say), and whether connection cuts may be drawn.
    size_t spareTail = 0;
    bool cuts = true;
};

// A run's damages drawn from rng, the same for the same seed on every
// compiler: 1 to 3 of these kinds, each equally likely: an overwrite of 1
// to 64 equal bytes, an insertion of 1 to 600 random bytes, a removal of 1
// to 600 bytes, a unit sent twice, two units (near each other) swapped,
// a later unit of another stream or of the same stream (another time)
// spliced in place of one, several (2 to 4) small edits in one unit, a header field
// set to zeros, to ones or to random bytes, and, where cuts are allowed,
// the connection cut inside a unit, with or without a reconnect. A third
// of the drawn unit damages hit a stream's last unit. At most one cut is
// drawn, and nothing lies after it.
std::vector<Damage> drawDamages(uint32_t seed, const DamagePlan &plan);
// The units whose bytes a damage touched or moved (a removal or an
// insertion at a unit's first byte moves that unit; a removal takes the
// next unit's beginning into the unit it ends in, so both are touched; a
// unit after a cut is touched).
std::vector<bool> touchedUnits(const std::vector<Unit> &units, const std::vector<Damage> &damages);
// The same, and also the units an edit reached only where an edit made
// before it had moved it onto them: those whose bytes, in served, arrive
// whole nowhere.
std::vector<bool> touchedUnits(const std::vector<Unit> &units, const std::vector<Damage> &damages,
                               const std::string &served);

class DamagingProxy {
public:
    // Forwards up to maxConnections connections to 127.0.0.1:targetPort,
    // each server-to-client stream damaged alike. The damages' offsets count
    // from the first place where the server's bytes hold from (the data
    // after a handshake), or from its first byte when from is empty.
    DamagingProxy(int targetPort, std::vector<Damage> damages, int maxConnections = 1, std::string from = {});
    ~DamagingProxy();
    DamagingProxy(const DamagingProxy &) = delete;
    DamagingProxy &operator=(const DamagingProxy &) = delete;
    int port() const { return peer_->port(); }

private:
    void serve(int client, int index);

    int target_;
    std::vector<Damage> damages_;
    std::string from_;
    std::unique_ptr<TcpPeer> peer_;
};

}  // namespace peers
