/*
 * Builds the byte payloads that a scripted ISI server sends and turns a client's data request into
 * checked script steps. The builders append big-endian fields to a byte vector, with the stream
 * name in front of each record. The steps share ackRequest, which reads frames up to type 0, has
 * isiParseRequest take them apart, checks their order and then echoes them or sends an alert.
 * isiServeHeld goes on to pick packets by the windows parsed from that request. A step that
 * returns false ends the connection.
 */
#include "peers/isi_server.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace peers {

namespace {

// Writes exactly width bytes: longer text is cut and shorter text is filled up with NULs, so "ABC"
// at width 7 becomes three letters and four NULs. Fixed widths keep the fields after it at known
// offsets.
void putText(std::vector<uint8_t> &v, const std::string &s, size_t width)
{
    for (size_t i = 0; i < width; ++i)
        v.push_back(i < s.size() ? static_cast<uint8_t>(s[i]) : 0);
}

std::string getText(const uint8_t *p, size_t width)
{
    // Text that fills the field has no NUL after it, so the width must bound the search. Blanks
    // are kept as part of the text.
    size_t n = 0;
    while (n < width && p[n] != 0)
        ++n;
    return std::string(reinterpret_cast<const char *>(p), n);
}

double getReal64(const uint8_t *p)
{
    uint64_t bits = (uint64_t(getBE32(p)) << 32) | getBE32(p + 4);
    double d;
    memcpy(&d, &bits, sizeof d);
    return d;
}

void putTstamp(std::vector<uint8_t> &v, double t)
{
    putReal64(v, t);
    putBE16(v, 0);
}

}  // namespace

void putBE64(std::vector<uint8_t> &v, uint64_t x)
{
    putBE32(v, static_cast<uint32_t>(x >> 32));
    putBE32(v, static_cast<uint32_t>(x));
}

void putReal64(std::vector<uint8_t> &v, double x)
{
    uint64_t bits;
    memcpy(&bits, &x, sizeof bits);
    putBE64(v, bits);
}

void putReal32(std::vector<uint8_t> &v, float x)
{
    uint32_t bits;
    memcpy(&bits, &x, sizeof bits);
    putBE32(v, bits);
}

double IsiPacket::interval() const
{
    // Widened to double before dividing, since 1 / 100 in integers would be 0. Factor 100 with
    // multiplier 1 gives 0.01 s between samples; factor -10 with multiplier 1 gives 10 s.
    double f = factor, m = multiplier;
    if (f > 0)
        return m > 0 ? m / f : -m / f;
    return m > 0 ? -f / m : f / m;
}

std::vector<uint8_t> isiNameBytes(const IsiName &name)
{
    // The widths add up to 12 bytes and must match the offsets 0, 7 and 10 at which
    // isiParseRequest reads a name back.
    std::vector<uint8_t> v;
    putText(v, name.sta, 7);
    putText(v, name.chn, 3);
    putText(v, name.loc, 2);
    return v;
}

// 12 name bytes and two 8-byte times make 28, the one payload size isiParseRequest takes as a
// window.
std::vector<uint8_t> isiTwindBytes(const IsiWindow &window)
{
    std::vector<uint8_t> v = isiNameBytes(window.name);
    putReal64(v, window.beg);
    putReal64(v, window.end);
    return v;
}

// Stores the first sample itself and then differences, each as sign and magnitude. The first byte
// of a value holds the sign in bit 0 and the six lowest magnitude bits above it; further bytes
// hold seven bits each, low bits first, and bit 7 says that another byte follows. Samples {100,
// 30} give 100 as C8 01 and -70 as 8D 01.
std::vector<uint8_t> isiIdaCompress(const std::vector<int32_t> &samples)
{
    std::vector<uint8_t> out;
    int32_t prev = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        // Differences wrap around in 32 bits.
        int64_t d = i == 0 ? samples[0] : int32_t(uint32_t(samples[i]) - uint32_t(prev));
        prev = samples[i];
        // d has 64 bits, so negating -2147483648 does not overflow.
        uint64_t m = d < 0 ? uint64_t(-d) : uint64_t(d);
        uint8_t b = static_cast<uint8_t>(((m & 63) << 1) | (d < 0 ? 1 : 0));
        m >>= 6;
        out.push_back(b);
        while (m != 0) {
            out.back() |= 0x80;
            out.push_back(static_cast<uint8_t>(m & 127));
            m >>= 7;
        }
    }
    return out;
}

std::vector<uint8_t> isiPacketBytes(const IsiPacket &packet)
{
    // The sample bytes are made first because their length goes into the 64-byte header ahead of
    // them.
    std::vector<uint8_t> data;
    if (packet.compressed) {
        data = isiIdaCompress(packet.samples);
    } else {
        for (int32_t s : packet.samples)
            putBE32(data, static_cast<uint32_t>(s));
    }
    std::vector<uint8_t> v = isiNameBytes(packet.name);
    putBE16(v, static_cast<uint16_t>(packet.factor));
    putBE16(v, static_cast<uint16_t>(packet.multiplier));
    putTstamp(v, packet.tofs);
    putTstamp(v, packet.tols());
    for (int i = 0; i < 4; ++i)
        v.push_back(0);  // status flags
    putReal64(v, 0);
    putBE32(v, packet.statusCount);
    // Samples and bytes are counted separately, since a compressed sample has no fixed length.
    putBE32(v, static_cast<uint32_t>(packet.samples.size()));
    putBE32(v, static_cast<uint32_t>(data.size()));
    v.push_back(packet.compressed ? 2 : 1);  // IDA first-difference or none
    v.push_back(3);                          // int32
    v.push_back(1);                          // big-endian
    v.push_back(4);
    v.insert(v.end(), data.begin(), data.end());
    return v;
}

std::vector<uint8_t> isiCnfBytes(const IsiCnf &cnf)
{
    std::vector<uint8_t> v = isiNameBytes(cnf.name);
    putBE16(v, static_cast<uint16_t>(cnf.factor));
    putBE16(v, static_cast<uint16_t>(cnf.multiplier));
    for (float x : {cnf.lat, cnf.lon, cnf.elev, cnf.depth, cnf.calib, cnf.calper, cnf.hang, cnf.vang})
        putReal32(v, x);
    putText(v, cnf.instype, 7);
    return v;
}

std::vector<uint8_t> isiSohBytes(const IsiSoh &soh)
{
    std::vector<uint8_t> v = isiNameBytes(soh.name);
    putTstamp(v, soh.tofs);
    putTstamp(v, soh.tols);
    putReal64(v, soh.interval);
    putBE32(v, soh.count1);
    putBE32(v, soh.count2);
    return v;
}

IsiRequest isiParseRequest(const std::vector<IacpWireFrame> &frames, size_t from)
{
    IsiRequest req;
    for (size_t i = from; i < frames.size() && !req.complete; ++i) {
        const IacpWireFrame &f = frames[i];
        req.types.push_back(f.type);
        const uint8_t *p = f.payload.data();
        // A payload too short for a 32-bit value counts as 0 instead of being read past its end.
        uint32_t u = f.payload.size() >= 4 ? getBE32(p) : 0;
        switch (f.type) {
        case kIsiFormat:
            req.format = u;
            break;
        case kIsiCompress:
            req.compress = u;
            break;
        case kIsiPolicy:
            req.policy = u;
            break;
        case kIsiOptions:
            req.options = u;
            req.hasOptions = true;
            break;
        case kIsiTwind:
            // A window of another size is left out of windows while its type stays in types;
            // ackRequest notices the difference when it counts.
            if (f.payload.size() == 28)
                req.windows.push_back({{getText(p, 7), getText(p + 7, 3), getText(p + 10, 2)},
                                       getReal64(p + 12), getReal64(p + 20)});
            break;
        case 0:
            req.complete = true;
            break;
        default:
            break;
        }
    }
    return req;
}

namespace {

// Reads, checks and answers a data request (isiAck); the request read is
// left in req.
bool ackRequest(IacpConn &conn, uint32_t refuseCause, IsiRequest &req, size_t cutAfter = SIZE_MAX)
{
    std::vector<IacpWireFrame> frames;
    IacpWireFrame f;
    // A request has a handful of frames plus one per window.
    for (int i = 0; i < 10000; ++i) {
        if (!conn.readFrame(f)) {
            conn.fail("data request cut short");
            return false;
        }
        frames.push_back(f);
        if (f.type == 0)
            break;
    }
    req = isiParseRequest(frames, 0);
    // 1004, 1005, optional 1015, 1006, 1007..., 0
    const std::vector<uint32_t> &t = req.types;
    size_t k = 0;
    // Four is the length of the shortest valid request (1004, 1005, 1006, 0); checking it first
    // keeps t[0] to t[2] in range.
    bool ok = t.size() >= 4 && t[k++] == kIsiFormat && t[k++] == kIsiCompress;
    if (ok && t[k] == kIsiOptions)
        ++k;
    ok = ok && k < t.size() && t[k++] == kIsiPolicy;
    while (ok && k < t.size() && t[k] == kIsiTwind)
        ++k;
    // Frame 0 must come last and carry a 4-byte zero. The sum catches windows that did not parse:
    // two windows with an options frame need 2 + 4 + 1 = 7 types.
    ok = ok && k + 1 == t.size() && t[k] == 0 && frames.back().payload.size() == 4 &&
         getBE32(frames.back().payload.data()) == 0 && req.windows.size() + 4 + req.hasOptions == t.size();
    // The failure is only recorded; the reply below still goes out and the exchange continues.
    if (!ok)
        conn.fail("data request frames out of order or malformed");
    if (refuseCause != 0)
        return conn.sendFrame(kIacpAlert, be32(refuseCause));
    for (size_t i = 0; i < frames.size(); ++i) {
        // Tested before the send, so 0 echoes nothing and 2 echoes two frames. The default
        // SIZE_MAX is never reached.
        if (i == cutAfter)
            return false;
        const IacpWireFrame &r = frames[i];
        // Frame 0 goes back with an empty payload, while the other frames are echoed as received.
        if (!conn.sendFrame(r.type, r.type == 0 ? std::vector<uint8_t>{} : r.payload))
            return false;
    }
    return true;
}

}  // namespace

IacpStep isiAck(uint32_t refuseCause)
{
    return IacpStep::call([refuseCause](IacpConn &conn) {
        IsiRequest req;
        return ackRequest(conn, refuseCause, req);
    });
}

IacpStep isiAckCut(size_t frames)
{
    return IacpStep::call([frames](IacpConn &conn) {
        IsiRequest req;
        // The result is ignored because the connection ends here even when the cut lies beyond the
        // last frame.
        ackRequest(conn, 0, req, frames);
        return false;
    });
}

IacpStep isiAckThen(std::function<bool(IacpConn &, const IsiRequest &)> serve)
{
    return IacpStep::call([serve](IacpConn &conn) {
        IsiRequest req;
        // serve runs only once the whole echo has been sent.
        return ackRequest(conn, 0, req) && serve(conn, req);
    });
}

IacpStep isiServeHeld(std::vector<IsiPacket> held)
{
    // The packets are captured by value, so the step does not depend on the caller's vector.
    return isiAckThen([held](IacpConn &conn, const IsiRequest &req) {
        // A packet that overlaps two requested windows is sent once for each.
        for (const IsiWindow &w : req.windows) {
            for (const IsiPacket &p : held) {
                // A blank location may come as blanks or as NUL bytes.
                auto loc = [](std::string l) {
                    for (char &c : l)
                        if (c == '\0')
                            c = ' ';
                    return l;
                };
                const bool same =
                    p.name.sta == w.name.sta && p.name.chn == w.name.chn && loc(p.name.loc) == loc(w.name.loc);
                // The start has half a sample of slack: at 0.01 s spacing and a window from 10.0,
                // a packet ending at 9.99 is skipped and one ending at 9.996 is sent. The window's
                // end is exclusive, and samples outside the window are not trimmed.
                if (!same || p.tols() < w.beg - p.interval() / 2 || p.tofs >= w.end)
                    continue;
                if (!conn.sendFrame(kIsiGenericTs, isiPacketBytes(p)))
                    return false;
            }
        }
        return conn.sendFrame(kIacpAlert, be32(2));  // the alert cause "request complete"
    });
}

}  // namespace peers
