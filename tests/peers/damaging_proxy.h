// A TCP proxy on 127.0.0.1 between a client and one of the test servers
// that damages what the server sends: at chosen offsets of the
// server-to-client byte stream it overwrites, inserts, removes or garbles
// bytes, as a bad link or a faulty server does. The client-to-server
// direction passes untouched. Every wait is bounded.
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
    enum Kind { Overwrite, Insert, Remove, Garble };
    Kind kind = Overwrite;
    size_t at = 0;      // offset in the bytes the server sent
    std::string bytes;  // Overwrite, Insert: the bytes put there
    size_t len = 0;     // Remove, Garble: how many bytes
    uint32_t seed = 1;  // Garble: the bytes are a function of it
};

// The server's bytes with the damages applied, each at its offset in the
// original stream (offsets past the end are ignored).
std::string applyDamages(const std::string &served, std::vector<Damage> damages);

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
    void serve(int client);

    int target_;
    std::vector<Damage> damages_;
    std::string from_;
    std::unique_ptr<TcpPeer> peer_;
};

}  // namespace peers
