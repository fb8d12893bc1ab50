// The ISI side of the scripted IACP server: payload builders for the
// records an ISI server sends (time windows, generic time-series packets
// with IDA first-difference samples, stream configuration and state of
// health), a step that reads and checks a client's data request and
// acknowledges it, and a parser for the request frames the server recorded.
// The wire forms are written here independently of the client library.
#pragma once

#include "peers/iacp_server.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace peers {

constexpr uint32_t kIsiReqSoh = 1001;
constexpr uint32_t kIsiReqCnf = 1002;
constexpr uint32_t kIsiReqWfdisc = 1003;
constexpr uint32_t kIsiFormat = 1004;
constexpr uint32_t kIsiCompress = 1005;
constexpr uint32_t kIsiPolicy = 1006;
constexpr uint32_t kIsiTwind = 1007;
constexpr uint32_t kIsiSoh = 1009;
constexpr uint32_t kIsiWfdisc = 1010;
constexpr uint32_t kIsiCnf = 1011;
constexpr uint32_t kIsiGenericTs = 1012;
constexpr uint32_t kIsiOptions = 1015;
constexpr uint32_t kIsiReqReport = 1017;
constexpr uint32_t kIsiReport = 1018;

struct IsiName {
    std::string sta, chn, loc;  // loc "  " for none
    bool operator==(const IsiName &o) const { return sta == o.sta && chn == o.chn && loc == o.loc; }
};

struct IsiWindow {
    IsiName name;
    double beg = 0, end = 0;
};

// A data request as the client sent it.
struct IsiRequest {
    bool complete = false;          // ended by frame 0
    std::vector<uint32_t> types;    // frame types in order, the final 0 included
    uint32_t format = 0, compress = 0, policy = 0, options = 0;
    bool hasOptions = false;
    std::vector<IsiWindow> windows;
};

// One generic time-series packet of int32 samples.
struct IsiPacket {
    IsiName name;
    int16_t factor = 100, multiplier = 1;  // 100 samples per second
    double tofs = 0;                       // time of the first sample
    std::vector<int32_t> samples;
    bool compressed = true;  // IDA first-difference; else uncompressed big-endian
    uint32_t statusCount = 0;  // the status block's count, which no reader takes for a sample
    double interval() const;
    double tols() const { return tofs + interval() * (samples.empty() ? 0 : samples.size() - 1); }
};

struct IsiCnf {
    IsiName name;
    int16_t factor = 100, multiplier = 1;
    float lat = 0, lon = 0, elev = 0, depth = 0;
    float calib = 0, calper = 0, hang = 0, vang = 0;
    std::string instype;
};

struct IsiSoh {
    IsiName name;
    double tofs = -1, tols = -1;  // -1: none held
    double interval = 0;
    uint32_t count1 = 0, count2 = 0;
};

std::vector<uint8_t> isiNameBytes(const IsiName &name);
std::vector<uint8_t> isiTwindBytes(const IsiWindow &window);
std::vector<uint8_t> isiIdaCompress(const std::vector<int32_t> &samples);
std::vector<uint8_t> isiPacketBytes(const IsiPacket &packet);
std::vector<uint8_t> isiCnfBytes(const IsiCnf &cnf);
std::vector<uint8_t> isiSohBytes(const IsiSoh &soh);
void putBE64(std::vector<uint8_t> &v, uint64_t x);
void putReal64(std::vector<uint8_t> &v, double x);
void putReal32(std::vector<uint8_t> &v, float x);

// The request among the client's frames, from index `from` (after the
// handshake) up to its frame 0.
IsiRequest isiParseRequest(const std::vector<IacpWireFrame> &frames, size_t from = 1);

// Reads a data request up to its frame 0, checks the frame order (1004,
// 1005, optional 1015, 1006, one 1007 per window, 0) and answers by echoing
// it: 1004, 1005, 1015 when sent, 1006, each 1007, then frame 0. With a
// cause, the server answers with that alert instead (a refusal).
IacpStep isiAck(uint32_t refuseCause = 0);
// As isiAck, but the connection ends after the first `frames` frames of the
// acknowledgement (0: right after the request), as a link that drops.
IacpStep isiAckCut(size_t frames);
// As isiAck without a refusal, then serve sends what the acknowledged
// request asks for (a server that honours the windows, for example of a
// resumed request); false from serve ends the connection.
IacpStep isiAckThen(std::function<bool(IacpConn &, const IsiRequest &)> serve);
// As isiAckThen, serving each window from the packets the server holds
// (each stream's in time order), whole, as a server that sends whole
// packets does: from the packet that holds the window's start (or the first
// one after it) to the last one that begins before its end; then the end
// of the request.
IacpStep isiServeHeld(std::vector<IsiPacket> held);

}  // namespace peers
