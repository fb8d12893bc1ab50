// RandomDamage.Isi: the ISI thread against a server and a damaging proxy,
// over many seeds. Each seed draws damage to whole packets inside intact
// IACP frames (times made NaN, moved a few samples early, an interval late
// or by jitter, packets swapped, sent twice or spliced in from another
// time, packets that cannot be decoded, a stall, a cut with a resumed
// request) and to the bytes of the first connection (overwrites,
// insertions, removals, garbled packet and frame header fields). Every
// stored sample is compared with what was served and what the wire
// carried, and the final line's claim with the holes left.
#include "retrieval/gdt_isi.h"
#include "test_gdt_fixture.h"
#include "output/wfdiscwriter.h"
#include "seeds.h"

#include "peers/damaging_proxy.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <future>
#include <map>
#include <memory>
#include <random>
#include <sstream>

using namespace gdttest;
using peers::Damage;
using peers::DamagingProxy;
using peers::IacpServer;
using peers::IacpStep;
using peers::IsiName;

namespace {

const IsiName kNames[] = {{"ABC", "BHZ", "00"}, {"ABC", "BHN", "00"}, {"DEF", "BHZ", "  "}};
constexpr int kStreams = 3, kPackets = 6;

struct Packet {
  int stream;
  double tofs;
  std::vector<int32_t> samples;
};

// What a job stored, read back from its wfdisc rows: per stream, sample
// index (from kT0 at the stream's rate, rounded) to value, and the time of
// every sample stored, in intervals from kT0.
struct Stored {
  std::vector<std::map<long, int32_t>> value = std::vector<std::map<long, int32_t>>(kStreams);
  std::vector<std::vector<double>> at = std::vector<std::vector<double>>(kStreams);
};

// A sample is stored twice where two stored samples of a stream lie within
// half an interval of each other: the store's rule for the same time. Two
// samples that packets stamped with jitter put 0.9 of an interval apart
// round to one index, but are two times.
Stored readStored(const QString& dir, const int (&rates)[kStreams], std::ostream& problems)
{
  Stored st;
  for (const QString& line : lines(readAll(dir + "/job.wfdisc"))) {
    const QStringList f = line.split(' ', Qt::SkipEmptyParts);
    int s = -1;
    for (int i = 0; i < kStreams; ++i)
      if (f[0] == QString::fromStdString(kNames[i].sta) && f[1].startsWith(QString::fromStdString(kNames[i].chn)))
        s = i;
    if (s < 0) {
      problems << "\n  a row of no stream served: " << line.toStdString();
      continue;
    }
    const auto v = i4(readAll(dir + '/' + f[16]), f[17].toInt(), f[7].toInt());
    const double t0 = (f[2].toDouble() - kT0) * rates[s];
    const long first = std::lround(t0);
    for (size_t k = 0; k < v.size(); ++k) {
      st.value[static_cast<size_t>(s)][first + static_cast<long>(k)] = v[k];
      st.at[static_cast<size_t>(s)].push_back(t0 + static_cast<double>(k));
    }
  }
  for (int s = 0; s < kStreams; ++s) {
    std::vector<double>& at = st.at[static_cast<size_t>(s)];
    std::sort(at.begin(), at.end());
    for (size_t k = 1; k < at.size(); ++k)
      if (at[k] - at[k - 1] < 0.5 - 1e-3)
        problems << "\n  stream " << s << ": sample " << std::lround(at[k]) << " stored 2 times (at " << at[k - 1]
                 << " and " << at[k] << " intervals)";
  }
  return st;
}

}  // namespace

namespace {

// The byte-damage runs: streams 0 and 1 at 100 Hz send IDA-compressed
// packets of 100 small samples, stream 2 at 25 Hz uncompressed packets of
// 25 large ones, a second a packet; each carries 100 bytes of samples, so
// that every data frame has the same length.
const int kRates[kStreams] = {100, 100, 25};
constexpr size_t kPacketBytes = 64 + 100;
constexpr size_t kFrameBytes = 16 + kPacketBytes + 8;  // preamble, packet, signature preamble

long indexAt(int stream, double t)
{
  return std::lround((t - kT0) * kRates[stream]);
}

std::vector<Packet> byteServed()
{
  std::mt19937 rng(2012);  // its output is the same on every compiler
  std::vector<Packet> out;
  for (int k = 0; k < kPackets; ++k)
    for (int s = 0; s < kStreams; ++s) {
      Packet p{s, kT0 + k, {}};
      for (int i = 0; i < kRates[s]; ++i)
        p.samples.push_back(s < 2 ? static_cast<int32_t>(rng() % 63) - 31 : static_cast<int32_t>(rng()));
      out.push_back(p);
    }
  return out;
}

peers::IsiPacket wirePacket(const Packet& p, bool compressed)
{
  peers::IsiPacket w;
  w.name = kNames[p.stream];
  w.factor = static_cast<int16_t>(kRates[p.stream]);
  w.tofs = p.tofs;
  w.samples = p.samples;
  w.compressed = compressed;
  return w;
}

// A code field with its NULs and blanks taken off, in upper case.
std::string code(const uint8_t* p, size_t width)
{
  std::string s;
  for (size_t i = 0; i < width && p[i] != 0; ++i)
    s += static_cast<char>(std::toupper(p[i]));
  while (!s.empty() && s.back() == ' ')
    s.pop_back();
  return s;
}

double real64(const uint8_t* p)
{
  const uint64_t bits = uint64_t(peers::getBE32(p)) << 32 | peers::getBE32(p + 4);
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

// IDA first differences, the first from 0: six magnitude bits and a sign
// bit in a number's first byte, seven more in each byte after one whose top
// bit is set. False where the bytes do not hold count numbers of 32 bits.
bool idaDecode(const uint8_t* b, size_t n, uint32_t count, std::vector<int32_t>& out)
{
  size_t at = 0;
  uint32_t sample = 0;
  while (out.size() < count) {
    if (at >= n)
      return false;
    uint8_t c = b[at++];
    uint64_t m = (c >> 1) & 63;
    const bool negative = c & 1;
    for (int shift = 6; c & 0x80; shift += 7) {
      if (at >= n || shift > 27)
        return false;
      c = b[at++];
      m |= uint64_t(c & 127) << shift;
    }
    if (m > 0x7fffffffu)
      return false;
    sample += negative ? 0u - static_cast<uint32_t>(m) : static_cast<uint32_t>(m);
    out.push_back(static_cast<int32_t>(sample));
  }
  return true;
}

// What the first connection carried once damaged, read frame by frame as
// long as the framing holds: the samples of each packet of a requested
// stream at the sample indices its first time gives them; where a packet's
// samples cannot be read here (another datum type, compression or byte
// order), anything may have come at its times.
struct Carried {
  std::vector<std::multimap<long, int32_t>> values = std::vector<std::multimap<long, int32_t>>(kStreams);
  std::vector<std::vector<std::pair<long, long>>> anything = std::vector<std::vector<std::pair<long, long>>>(kStreams);

  explicit Carried(const std::string& wire)
  {
    const auto* w = reinterpret_cast<const uint8_t*>(wire.data());
    size_t at = 0;
    while (at + 16 <= wire.size() && wire.compare(at, 4, "IACP") == 0) {
      const uint32_t type = peers::getBE32(w + at + 8), len = peers::getBE32(w + at + 12);
      if (len > wire.size() || at + 24 + len > wire.size())
        break;
      const uint32_t siglen = peers::getBE32(w + at + 20 + len);
      if (siglen > 40)
        break;
      if (type == peers::kIsiGenericTs)
        add(w + at + 16, len);
      at += 24 + len + siglen;
    }
  }

  void add(const uint8_t* p, size_t len)
  {
    if (len < 64)
      return;
    int s = -1;
    for (int i = 0; i < kStreams; ++i)
      if (code(p, 7) == kNames[i].sta && code(p + 7, 3) == kNames[i].chn &&
          code(p + 10, 2) == code(reinterpret_cast<const uint8_t*>(kNames[i].loc.c_str()), 2))
        s = i;
    const double tofs = real64(p + 16), tols = real64(p + 26);
    const uint32_t nsamp = peers::getBE32(p + 52), nbytes = peers::getBE32(p + 56);
    // Beyond the window nothing is stored.
    if (s < 0 || nbytes > len - 64 || !(tofs >= kT0 - 1 && tofs <= kT0 + kPackets + 1) || !(tols >= tofs))
      return;
    const long first = indexAt(s, tofs);
    const uint8_t comp = p[60], type = p[61], order = p[62], size = p[63];
    std::vector<int32_t> v;
    bool read = type == 3 && order == 1 && size == 4;
    if (read && comp == 1 && uint64_t(nsamp) * 4 <= nbytes) {
      for (uint32_t k = 0; k < nsamp; ++k)
        v.push_back(static_cast<int32_t>(peers::getBE32(p + 64 + 4 * k)));
    } else {
      read = read && comp == 2 && idaDecode(p + 64, nbytes, nsamp, v);
    }
    if (!read) {
      anything[static_cast<size_t>(s)].push_back({first, first + std::min<long>(nsamp, 1000000)});
      return;
    }
    for (size_t k = 0; k < v.size(); ++k)
      values[static_cast<size_t>(s)].insert({first + static_cast<long>(k), v[k]});
  }

  bool holds(int s, long i, int32_t v) const
  {
    const auto range = values[static_cast<size_t>(s)].equal_range(i);
    for (auto it = range.first; it != range.second; ++it)
      if (it->second == v)
        return true;
    for (const auto& r : anything[static_cast<size_t>(s)])
      if (i >= r.first && i < r.second)
        return true;
    return false;
  }
};

}  // namespace


namespace {

void putBE32At(std::vector<uint8_t>& b, size_t at, uint32_t x)
{
  for (int i = 0; i < 4; ++i)
    b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(x >> (24 - 8 * i));
}

void putReal64At(std::vector<uint8_t>& b, size_t at, double x)
{
  std::vector<uint8_t> v;
  peers::putReal64(v, x);
  std::copy(v.begin(), v.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
}

// The server's time-out (its handshake sets the client's) and the thread's
// shortened pause before a reconnection.
constexpr int kServerTimeoMs = 1000, kReconnectMs = 20;

// One frame of the first connection as the server sends it.
struct Sent {
  size_t packet;               // the served packet it stands for
  std::vector<uint8_t> bytes;  // the packet as sent
  double stamp;                // the first time it carries, NaN when its times are damage
  bool decodable = true;       // false: it cannot be decoded (or holds another stream's times)
  int stallMs = 0;             // silence before it
  bool cutAfter = false;       // the connection closes after it
};

}  // namespace

// Every kind of damage the randomized ISI test draws, 0 to 3 packet edits
// and 0 to 3 byte damages a seed; a link whose framing the damage broke, or
// that was cut or stalled, is resumed on a new connection, which the proxy
// leaves alone (its packets differ in their status block from those of the
// first connection, so the first packet, from which the proxy counts, never
// comes again).
TEST(RandomDamage, Isi)
{
  ASSERT_FALSE(seeds::malformed()) << "KORBLIN_SEEDS is not FIRST:COUNT";
  setupKrsets();
  const std::vector<Packet> served = byteServed();
  // The packets a resumed request gets: never the same bytes as any packet
  // of the first connection, from which the proxy counts its damages.
  std::vector<peers::IsiPacket> held;
  for (const Packet& p : served) {
    held.push_back(wirePacket(p, false));
    held.back().statusCount = 1;
  }
  std::vector<std::map<long, int32_t>> servedAt(kStreams);
  for (const Packet& p : served)
    for (size_t k = 0; k < p.samples.size(); ++k)
      servedAt[static_cast<size_t>(p.stream)][indexAt(p.stream, p.tofs) + static_cast<long>(k)] = p.samples[k];
  const std::vector<peers::HeaderField> fields{
      {0, 11, 1, 5},      // a station, channel or location code
      {12, 35, 1, 4},     // the sample rate and the times
      {48, 63, 1, 4},     // the sample and byte counts, the datum's description
      {180, 187, 1, 4}};  // the next frame's type and length
  CNRTSINFO info;
  std::vector<Chan> chans;
  for (int s = 0; s < kStreams; ++s)
    chans.push_back({kNames[s].sta.c_str(), kNames[s].chn.c_str(), kNames[s].loc.c_str(), double(kRates[s])});
  fillInventory(info, chans);
  // The longest a job may take: every attempt of its budget with its pause
  // and a time-out for the connection, the handshake and a read, and a
  // second for the work.
  const qint64 boundMs = BUDGET_ATTEMPTS * (kReconnectMs + 3 * kServerTimeoMs) + 1000;

  int failed = 0;
  std::vector<std::future<void>> pending;
  for (uint32_t seed : seeds::chosen(500, {400176, 400661, 401528, 401615, 401684, 402002, 402722, 403322, 404242, 404707,
                                           420509, 420767, 420909, 421490, 422537, 422739, 422807, 423502,
                                           423695, 424091, 420160, 431929, 451375, 462786, 897793680, 6002891, 480361, 1176810042, 1177740505})) {
    std::mt19937 rng(seed * 2654435761u + 17);
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::ostringstream what;
    std::vector<Sent> sent;
    for (size_t i = 0; i < served.size(); ++i)
      sent.push_back({i, peers::isiPacketBytes(wirePacket(served[i], served[i].stream < 2)), served[i].tofs});
    auto restamp = [&](Sent& x, double tofs) {
      const Packet& p = served[x.packet];
      putReal64At(x.bytes, 16, tofs);
      putReal64At(x.bytes, 26, tofs + (static_cast<double>(p.samples.size()) - 1) / kRates[p.stream]);
      x.stamp = tofs;
    };
    for (int n = pick(0, 3); n > 0; --n) {
      const size_t at = static_cast<size_t>(pick(0, static_cast<int>(sent.size()) - 1));
      Sent& x = sent[at];
      const double si = 1.0 / kRates[served[x.packet].stream];
      switch (pick(0, 10)) {
      case 0:
        putReal64At(x.bytes, 16, std::nan(""));
        putReal64At(x.bytes, 26, std::nan(""));
        x.stamp = std::nan("");
        what << "; NaN times at " << at;
        break;
      case 1: {
        const int k = pick(1, 5);
        restamp(x, x.stamp - k * si);
        what << "; " << k << " samples early at " << at;
        break;
      }
      case 2:
        restamp(x, x.stamp + si);
        what << "; an interval late at " << at;
        break;
      case 3: {
        const double j = pick(0, 1) ? 0.45 : 0.55;
        restamp(x, x.stamp + j * si);
        what << "; " << j << " of an interval late at " << at;
        break;
      }
      case 4:  // swapped with the next packet of the same stream
        if (at + kStreams < sent.size()) {
          std::swap(sent[at], sent[at + kStreams]);
          what << "; swapped at " << at;
        }
        break;
      case 5:
        sent.insert(sent.begin() + static_cast<std::ptrdiff_t>(at) + 1, sent[at]);
        what << "; twice at " << at;
        break;
      case 6: {  // a copy of a packet of another time spliced in
        const size_t from = static_cast<size_t>(pick(0, static_cast<int>(sent.size()) - 1));
        sent.insert(sent.begin() + static_cast<std::ptrdiff_t>(at), sent[from]);
        what << "; " << from << " spliced in at " << at;
        break;
      }
      case 7: {  // a packet that cannot be decoded, inside a whole frame
        const bool packed = x.bytes[60] == 2;
        const size_t nbytes = x.bytes.size() - 64;
        const int k = pick(0, 5);
        static const char* names[] = {"byte count beyond the frame", "sample count too large", "unknown compression",
                                      "unknown datum type", "compressed data cut short or too long",
                                      "sample count of 0"};
        if (k == 0) {
          putBE32At(x.bytes, 56, static_cast<uint32_t>(nbytes + 1 + static_cast<size_t>(pick(0, 5000))));
        } else if (k == 1) {
          putBE32At(x.bytes, 52, static_cast<uint32_t>(served[x.packet].samples.size() + 1));
        } else if (k == 2) {
          x.bytes[60] = static_cast<uint8_t>(pick(3, 255));
        } else if (k == 3) {
          x.bytes[61] = static_cast<uint8_t>(pick(0, 1) ? 7 : 0);
        } else if (k == 4 && packed) {
          if (pick(0, 1)) {
            x.bytes.pop_back();
          } else {
            x.bytes.push_back(static_cast<uint8_t>(pick(0, 127) & ~1));
          }
          putBE32At(x.bytes, 56, static_cast<uint32_t>(x.bytes.size() - 64));
        } else {
          putBE32At(x.bytes, 52, 0);
        }
        x.decodable = false;
        what << "; " << names[k] << " at " << at;
        break;
      }
      case 8: {
        const bool longStall = pick(0, 5) == 0;
        x.stallMs = longStall ? kServerTimeoMs + 100 : 50;
        what << (longStall ? "; stall past the time-out before " : "; short stall before ") << at;
        break;
      }
      case 9:
        x.cutAfter = true;
        what << "; cut after " << at;
        break;
      default: {  // the packet given another stream's name
        const int other = (served[x.packet].stream + pick(1, kStreams - 1)) % kStreams;
        std::vector<uint8_t> name = peers::isiNameBytes(kNames[other]);
        std::copy(name.begin(), name.end(), x.bytes.begin());
        x.decodable = false;
        what << "; named as stream " << other << " at " << at;
        break;
      }
      }
    }
    // The packets of the first connection, up to a cut.
    std::vector<IacpStep> steps{peers::isiAck()};
    // The proxy holds back what a damage may still reach into until its
    // bytes came: the acknowledgement goes on ahead of a stall's packets.
    for (const Sent& x : sent)
      if (x.stallMs > kServerTimeoMs) {
        steps.push_back(IacpStep::silence(30));
        break;
      }
    size_t sentOn = 0;
    bool cut = false;
    for (const Sent& x : sent) {
      if (x.stallMs > 0)
        steps.push_back(IacpStep::silence(x.stallMs));
      steps.push_back(tsFrame(x.bytes));
      ++sentOn;
      if (x.cutAfter || x.stallMs > kServerTimeoMs) {
        steps.push_back(IacpStep::close());
        cut = true;
        break;
      }
    }
    if (!cut)
      steps.push_back(complete());
    sent.resize(sentOn);
    const std::string marker(sent[0].bytes.begin(), sent[0].bytes.end());
    size_t span = 0;
    for (const Sent& x : sent)
      span += x.bytes.size() + 24;
    const std::vector<Damage> damages =
        peers::randomDamages(seed, std::max<size_t>(span, 1024), kFrameBytes, std::min<size_t>(sent.size(), served.size()), fields);
    what << peers::describeDamages(damages);

    // Each connection ends with the server's last frame: a client that
    // waits for bytes the damage took away learns at once that none come.
    std::vector<peers::IacpScript> scripts{script(steps)};
    for (int k = 0; k < 4; ++k)
      scripts.push_back(script({peers::isiServeHeld(held)}));
    for (peers::IacpScript& sc : scripts) {
      sc.handshake.timeoMs = kServerTimeoMs;
      sc.lingerMs = 0;
    }
    // The peers are let go on another thread: each takes up to a tenth of
    // a second to stop listening, which the next seed need not wait for.
    auto serverOwned = std::make_shared<IacpServer>(scripts);
    IacpServer& server = *serverOwned;
    auto proxyOwned = std::make_shared<DamagingProxy>(server.port(), damages, 5, marker);
    const DamagingProxy& proxy = *proxyOwned;
    struct Release {
      std::shared_ptr<IacpServer> server;
      std::shared_ptr<DamagingProxy> proxy;
      std::vector<std::future<void>>& pending;
      ~Release()
      {
        pending.push_back(std::async(std::launch::async, [s = std::move(server), p = std::move(proxy)]() mutable {
          p.reset();
          s.reset();
        }));
      }
    } release{serverOwned, proxyOwned, pending};
    QTemporaryDir out;
    IsiJob job(isiParams(&info, proxy.port(), out.path(), kT0, kT0 + kPackets));
    job.reconnectWaitMs = kReconnectMs;
    QElapsedTimer clock;
    clock.start();
    job.run();
    const qint64 tookMs = clock.elapsed();
    const QString last = job.last().text;
    std::ostringstream problems;
    for (const std::string& f : server.failures())
      problems << "\n  server: " << f;
    if (tookMs > boundMs)
      problems << "\n  the job took " << tookMs << " ms, beyond its bound of " << boundMs;

    // The first connection's data phase as the server sent it, numbered on
    // from its acknowledgement, which echoes the request frame by frame.
    const std::vector<peers::IacpWireFrame> asked = server.received(0);
    uint32_t seqno = 1;
    while (seqno < asked.size() && asked[seqno].type != 0)
      ++seqno;
    std::string wire;
    std::vector<std::pair<size_t, size_t>> frameAt;  // of each sent packet in the wire, from its preamble
    for (const Sent& x : sent) {
      const std::vector<uint8_t> f = peers::iacpFrameBytes(++seqno, peers::kIsiGenericTs, x.bytes);
      frameAt.push_back({wire.size(), wire.size() + f.size()});
      wire.append(f.begin(), f.end());
    }
    if (!cut) {
      const std::vector<uint8_t> f =
          peers::iacpFrameBytes(++seqno, peers::kIacpAlert, peers::be32(IACP_ALERT_REQUEST_COMPLETE));
      wire.append(f.begin(), f.end());
    }
    std::vector<Damage> onWire = damages;
    for (Damage& d : onWire)
      d.at += 16;
    const Carried carried(peers::applyDamages(wire, onWire));
    // Packets a damage reached into; and those whose rate or times it
    // reached or moved, from the frame's preamble up to the packet's last
    // time word (bytes 12 to 33 of the packet).
    std::vector<bool> touched(sent.size(), false), timesTouched(sent.size(), false);
    for (const Damage& d : onWire) {
      const size_t len = d.kind == Damage::Insert ? 1 : d.kind == Damage::Overwrite ? d.bytes.size() : d.len;
      for (size_t k = 0; k < sent.size(); ++k) {
        touched[k] = touched[k] || (d.at < frameAt[k].second && d.at + len > frameAt[k].first);
        timesTouched[k] = timesTouched[k] || (d.at < frameAt[k].first + 16 + 34 && d.at + len > frameAt[k].first);
      }
    }

    const Stored st = readStored(out.path(), kRates, problems);
    const std::vector<std::map<long, int32_t>>& stored = st.value;
    for (int s = 0; s < kStreams; ++s)
      for (const auto& v : stored[static_cast<size_t>(s)]) {
        const auto w = servedAt[static_cast<size_t>(s)].find(v.first);
        if (!((w != servedAt[static_cast<size_t>(s)].end() && w->second == v.second) ||
              carried.holds(s, v.first, v.second)))
          problems << "\n  stream " << s << ": sample " << v.first << " = " << v.second << " never served";
      }
    // Packets sent untouched are stored exactly, but for samples on times
    // that another packet, which came before, carried.
    const bool done = last.startsWith("Done (");
    size_t firstTouched = sent.size();
    for (size_t k = sent.size(); k-- > 0;) {
      const Packet& p = served[sent[k].packet];
      const bool changed = sent[k].bytes != peers::isiPacketBytes(wirePacket(p, p.stream < 2));
      if (touched[k] || changed)
        firstTouched = k;
    }
    for (size_t k = 0; k < sent.size(); ++k) {
      const Packet& p = served[sent[k].packet];
      const bool changed = sent[k].bytes != peers::isiPacketBytes(wirePacket(p, p.stream < 2));
      if (touched[k] || changed || !(done || k < firstTouched))
        continue;
      const auto& mine = stored[static_cast<size_t>(p.stream)];
      for (size_t i = 0; i < p.samples.size(); ++i) {
        const long at = indexAt(p.stream, p.tofs) + static_cast<long>(i);
        const auto v = mine.find(at);
        if (v == mine.end() || (v->second != p.samples[i] && !carried.holds(p.stream, at, v->second))) {
          problems << "\n  untouched packet " << sent[k].packet << " (stream " << p.stream << ", sent " << k
                   << ") not stored as served at sample " << at << ": "
                   << (v == mine.end() ? std::string("nothing") : std::to_string(v->second)) << " for "
                   << p.samples[i];
          break;
        }
      }
    }
    // The holes: per stream, runs of served packets of which neither the
    // served times nor those the wire stamped on a copy whose times no
    // damage reached are all stored. Damage to a packet's samples alone
    // leaves its times where the wire stamped them: where they are all
    // stored, that packet left no hole.
    std::vector<bool> missing(served.size());
    for (size_t k = 0; k < served.size(); ++k) {
      const Packet& p = served[k];
      const auto& mine = stored[static_cast<size_t>(p.stream)];
      auto whole = [&](double tofs) {
        for (size_t i = 0; i < p.samples.size(); ++i)
          if (mine.find(indexAt(p.stream, tofs) + static_cast<long>(i)) == mine.end())
            return false;
        return true;
      };
      bool any = whole(p.tofs);
      for (size_t j = 0; j < sent.size() && !any; ++j)
        if (sent[j].packet == k && !timesTouched[j] && sent[j].decodable && std::isfinite(sent[j].stamp))
          any = whole(sent[j].stamp);
      missing[k] = !any;
    }
    long holes = 0;
    for (int s = 0; s < kStreams; ++s) {
      bool in = false;
      for (size_t i = 0; i < served.size(); ++i) {
        if (served[i].stream != s)
          continue;
        holes += missing[i] && !in;
        in = missing[i];
      }
    }
    if (done) {
      const long gaps = last.startsWith("Done (no gaps") ? 0 : last.mid(6).section(' ', 0, 0).toLong();
      if (gaps < holes)
        problems << "\n  " << holes << " holes, but the final line says: " << last.toStdString();
    } else if (!last.contains(QStringLiteral("127.0.0.1:%1").arg(proxy.port()))) {
      problems << "\n  the final line names no server: " << last.toStdString();
    }
    if (!problems.str().empty()) {
      std::string said;
      for (const Line& l : job.lines())
        said += "\n    " + l.text.toStdString();
      // What each stream holds, as runs of sample indices.
      std::ostringstream runs;
      for (int s = 0; s < kStreams; ++s) {
        runs << "\n  stream " << s << " holds:";
        long from = 0, to = -2;
        for (const auto& v : stored[static_cast<size_t>(s)]) {
          if (v.first != to + 1) {
            if (to >= from)
              runs << ' ' << from << '-' << to;
            from = v.first;
          }
          to = v.first;
        }
        if (to >= from)
          runs << ' ' << from << '-' << to;
      }
      problems << runs.str();
      ADD_FAILURE() << "seed " << seed << ": " << (what.str().empty() ? std::string("no damage") : what.str().substr(2))
                    << problems.str() << "\n  lines:" << said;
      ++failed;
    }
  }
  for (std::future<void>& f : pending)
    f.wait();
  EXPECT_EQ(failed, 0);
}
