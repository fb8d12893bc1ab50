// The ISI thread over packets damaged at random, for a fixed list of seeds:
// whole packets (times made NaN, moved a few samples early, packets swapped
// or sent twice within the connection), and the bytes of the IACP frames
// behind a damaging proxy. What was stored is compared sample by sample
// with what was served and what the wire carried.
#include "retrieval/gdt_isi.h"
#include "test_gdt_fixture.h"
#include "output/wfdiscwriter.h"

#include "peers/damaging_proxy.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <sstream>

using namespace gdttest;
using peers::Damage;
using peers::DamagingProxy;
using peers::IacpServer;
using peers::IsiName;

namespace {

const IsiName kNames[] = {{"ABC", "BHZ", "00"}, {"ABC", "BHN", "00"}, {"DEF", "BHZ", "  "}};
constexpr int kStreams = 3, kPackets = 6, kSamples = 100;  // 100 Hz, one second a packet

struct Packet {
  int stream;
  double tofs;
  std::vector<int32_t> samples;
};

long sampleAt(double t)
{
  return std::lround((t - kT0) * 100.0);
}

// What a job stored, read back from its wfdisc rows: per stream, sample
// index (from kT0 at the stream's rate) to value, and how often each index
// was stored.
struct Stored {
  std::vector<std::map<long, int32_t>> value = std::vector<std::map<long, int32_t>>(kStreams);
  std::vector<std::map<long, int>> times = std::vector<std::map<long, int>>(kStreams);
};

Stored readStored(const QString& dir, const int (&rates)[kStreams])
{
  Stored st;
  for (const QString& line : lines(readAll(dir + "/job.wfdisc"))) {
    const QStringList f = line.split(' ', Qt::SkipEmptyParts);
    int s = -1;
    for (int i = 0; i < kStreams; ++i)
      if (f[0] == QString::fromStdString(kNames[i].sta) && f[1].startsWith(QString::fromStdString(kNames[i].chn)))
        s = i;
    if (s < 0) {
      ADD_FAILURE() << "a row of no stream served: " << line.toStdString();
      continue;
    }
    const auto v = i4(readAll(dir + '/' + f[16]), f[17].toInt(), f[7].toInt());
    const long first = std::lround((f[2].toDouble() - kT0) * rates[s]);
    for (size_t k = 0; k < v.size(); ++k) {
      st.value[static_cast<size_t>(s)][first + static_cast<long>(k)] = v[k];
      ++st.times[static_cast<size_t>(s)][first + static_cast<long>(k)];
    }
  }
  for (int s = 0; s < kStreams; ++s)
    for (const auto& t : st.times[static_cast<size_t>(s)])
      EXPECT_EQ(t.second, 1) << "stream " << s << ": sample " << t.first << " stored " << t.second << " times";
  return st;
}

// The holes among the served packets: per stream, each run of packets
// missing.
long holesIn(const std::vector<Packet>& served, const std::vector<bool>& missing)
{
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
  return holes;
}

}  // namespace

TEST(GdtIsiDamage, RandomDamageNeverStoresWhatWasNotServed)
{
  setupKrsets();
  std::vector<Packet> served;
  for (int k = 0; k < kPackets; ++k)
    for (int s = 0; s < kStreams; ++s)
      served.push_back({s, kT0 + k, ramp(kSamples, 1000 * s + 100 * k + 1, 7)});
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    std::mt19937 rng(seed);
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    // What goes on the wire: each served packet in order, then changed.
    struct Sent {
      size_t packet;
      double tofs;
      bool nanTimes = false;
    };
    std::vector<Sent> sent;
    for (size_t i = 0; i < served.size(); ++i)
      sent.push_back({i, served[i].tofs});
    std::vector<bool> touched(served.size(), false);
    std::ostringstream what;
    what << "seed " << seed;
    for (int n = pick(0, 3); n > 0; --n) {
      const size_t at = static_cast<size_t>(pick(0, static_cast<int>(sent.size()) - 1));
      // A damaged station name is left out: an ISI server may send
      // stations besides those asked for, so such a packet reads as one
      // of a stream not asked for.
      switch (pick(0, 3)) {
      case 0:
        sent[at].nanTimes = true;
        touched[sent[at].packet] = true;
        what << "; NaN times at " << at;
        break;
      case 1: {
        const int k = pick(1, 5);
        sent[at].tofs -= k * 0.01;
        touched[sent[at].packet] = true;
        what << "; " << k << " samples early at " << at;
        break;
      }
      case 2:  // swapped with the next packet of the same stream
        if (at + kStreams < sent.size()) {
          std::swap(sent[at], sent[at + kStreams]);
          touched[sent[at].packet] = touched[sent[at + kStreams].packet] = true;
          what << "; swapped at " << at;
        }
        break;
      default:  // sent twice
        sent.insert(sent.begin() + static_cast<std::ptrdiff_t>(at) + 1, sent[at]);
        what << "; twice at " << at;
        break;
      }
    }
    SCOPED_TRACE(what.str());
    std::vector<peers::IacpStep> steps{peers::isiAck()};
    for (const Sent& x : sent) {
      const Packet& p = served[x.packet];
      const IsiName& name = kNames[p.stream];
      if (x.nanTimes) {
        Bytes data;
        for (int32_t v : p.samples)
          peers::putBE32(data, static_cast<uint32_t>(v));
        steps.push_back(tsFrame(typedPacket(name, 100, 1, std::nan(""), std::nan(""), ISI_TYPE_INT32, 4,
                                            kSamples, data)));
      } else {
        steps.push_back(int32Frame(name, x.tofs, p.samples));
      }
    }
    steps.push_back(complete());
    CNRTSINFO info;
    std::vector<Chan> chans;
    for (const IsiName& n : kNames)
      chans.push_back({n.sta.c_str(), n.chn.c_str(), n.loc.c_str(), 100.0});
    fillInventory(info, chans);
    QTemporaryDir out;
    IacpServer server({script(steps)});
    IsiJob job(isiParams(&info, server.port(), out.path(), kT0, kT0 + kPackets));
    job.run();
    server.join();
    const QString last = job.last().text;

    const std::vector<std::map<long, int32_t>> stored = readStored(out.path(), {100, 100, 100}).value;
    // What the wire carried at each time: a packet stamped early carried
    // its samples at its stamped times, which only a packet of its stream
    // stored before it can show to be wrong.
    std::vector<std::multimap<long, int32_t>> want(kStreams);
    for (const Sent& x : sent) {
      if (x.nanTimes)
        continue;
      const Packet& p = served[x.packet];
      for (int k = 0; k < kSamples; ++k)
        want[static_cast<size_t>(p.stream)].insert({sampleAt(x.tofs) + k, p.samples[static_cast<size_t>(k)]});
    }
    for (int s = 0; s < kStreams; ++s) {
      for (const auto& v : stored[static_cast<size_t>(s)]) {
        const auto range = want[static_cast<size_t>(s)].equal_range(v.first);
        bool sentThere = false;
        for (auto w = range.first; w != range.second; ++w)
          sentThere = sentThere || w->second == v.second;
        EXPECT_TRUE(sentThere) << "stream " << s << ": sample " << v.first << " = " << v.second << " never served";
      }
    }
    std::vector<bool> missing(served.size());
    for (size_t i = 0; i < served.size(); ++i) {
      const Packet& p = served[i];
      bool whole = true;
      for (int k = 0; k < kSamples && whole; ++k) {
        const auto v = stored[static_cast<size_t>(p.stream)].find(sampleAt(p.tofs) + k);
        whole = v != stored[static_cast<size_t>(p.stream)].end() && v->second == p.samples[static_cast<size_t>(k)];
      }
      missing[i] = !whole;
      if (!touched[i]) {
        EXPECT_TRUE(whole) << "untouched packet " << i << " not stored as served";
      }
    }
    const long holes = holesIn(served, missing);
    ASSERT_TRUE(last.startsWith("Done (")) << last.toStdString();
    const long gaps = last.startsWith("Done (no gaps") ? 0 : last.mid(6).section(' ', 0, 0).toLong();
    EXPECT_GE(gaps, holes) << last.toStdString();
    if (HasFailure())
      return;
  }
}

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

// Random damage to the bytes of the first connection's data frames, 0 to 3
// per run: bytes overwritten, put in or taken out, a packet's codes, times,
// counts or description or a frame's type or length garbled; the last two
// packets and the end of the request are left whole. A link whose framing
// the damage broke is resumed on a new connection, which the proxy leaves
// alone: the resumed packets come uncompressed, so that the first packet,
// from which the proxy counts, never comes again.
TEST(GdtIsiDamage, ByteDamageStoresOnlyWhatTheWireCarriedAndCountsTheRest)
{
  setupKrsets();
  const std::vector<Packet> served = byteServed();
  std::vector<peers::IacpStep> steps{peers::isiAck()};
  std::vector<std::vector<uint8_t>> packets;  // as the first connection sends them
  std::vector<peers::IsiPacket> held;
  for (const Packet& p : served) {
    const std::vector<uint8_t> bytes = peers::isiPacketBytes(wirePacket(p, p.stream < 2));
    ASSERT_EQ(bytes.size(), kPacketBytes);
    steps.push_back(tsFrame(bytes));
    packets.push_back(bytes);
    held.push_back(wirePacket(p, false));
  }
  steps.push_back(complete());
  // The damages' offsets count from the first packet, after its frame's
  // preamble.
  const std::string marker(packets[0].begin(), packets[0].end());
  const size_t units = served.size() - 2;
  const std::vector<peers::HeaderField> fields{
      {0, 11, 1, 5},      // a station, channel or location code
      {12, 35, 1, 4},     // the sample rate and the times
      {48, 63, 1, 4},     // the sample and byte counts, the datum's description
      {180, 187, 1, 4}};  // the next frame's type and length

  // Seeds 1 to 24; one that makes a stream's first frame one of a type no
  // reader knows, and one that moves a packet's first time by a sample
  // while its last time stays.
  std::vector<uint32_t> seeds;
  for (uint32_t seed = 1; seed <= 24; ++seed)
    seeds.push_back(seed);
  seeds.push_back(339);
  seeds.push_back(472);
  for (uint32_t seed : seeds) {
    const std::vector<Damage> damages = peers::randomDamages(seed, units * kFrameBytes, kFrameBytes, units, fields);
    SCOPED_TRACE("seed " + std::to_string(seed) + peers::describeDamages(damages));
    std::vector<Damage> onWire = damages;
    for (Damage& d : onWire)
      d.at += 16;
    // The packets whose frame holds a damaged byte.
    std::vector<bool> touched(served.size(), false);
    for (const Damage& d : onWire) {
      const size_t len = d.kind == Damage::Insert ? 1 : d.kind == Damage::Overwrite ? d.bytes.size() : d.len;
      for (size_t k = 0; k < served.size(); ++k)
        touched[k] = touched[k] || (d.at < (k + 1) * kFrameBytes && d.at + len > k * kFrameBytes);
    }

    IacpServer server({script(steps), script({peers::isiServeHeld(held)}), script({peers::isiServeHeld(held)})});
    DamagingProxy proxy(server.port(), damages, 3, marker);
    CNRTSINFO info;
    std::vector<Chan> chans;
    for (int s = 0; s < kStreams; ++s)
      chans.push_back({kNames[s].sta.c_str(), kNames[s].chn.c_str(), kNames[s].loc.c_str(), double(kRates[s])});
    fillInventory(info, chans);
    QTemporaryDir out;
    IsiJob job(isiParams(&info, proxy.port(), out.path(), kT0, kT0 + kPackets));
    job.run();
    const QString last = job.last().text;
    std::string said;
    for (const Line& l : job.lines())
      said += "\n  " + l.text.toStdString();
    SCOPED_TRACE("lines:" + said);
    for (const std::string& f : server.failures())
      ADD_FAILURE() << "server: " << f;
    // The first connection's data phase as the server sent it, numbered on
    // from its acknowledgement, which echoes the request frame by frame.
    const std::vector<peers::IacpWireFrame> asked = server.received(0);
    uint32_t seqno = 1;
    while (seqno < asked.size() && asked[seqno].type != 0)
      ++seqno;
    std::string wire;
    for (const std::vector<uint8_t>& p : packets) {
      const std::vector<uint8_t> f = peers::iacpFrameBytes(++seqno, peers::kIsiGenericTs, p);
      wire.append(f.begin(), f.end());
    }
    const std::vector<uint8_t> f =
        peers::iacpFrameBytes(++seqno, peers::kIacpAlert, peers::be32(IACP_ALERT_REQUEST_COMPLETE));
    wire.append(f.begin(), f.end());
    const Carried carried(peers::applyDamages(wire, onWire));

    const std::vector<std::map<long, int32_t>> stored = readStored(out.path(), kRates).value;
    std::vector<std::map<long, int32_t>> sent(kStreams);
    for (const Packet& p : served)
      for (size_t k = 0; k < p.samples.size(); ++k)
        sent[static_cast<size_t>(p.stream)][indexAt(p.stream, p.tofs) + static_cast<long>(k)] = p.samples[k];
    for (int s = 0; s < kStreams; ++s) {
      for (const auto& v : stored[static_cast<size_t>(s)]) {
        const auto w = sent[static_cast<size_t>(s)].find(v.first);
        EXPECT_TRUE((w != sent[static_cast<size_t>(s)].end() && w->second == v.second) || carried.holds(s, v.first, v.second))
            << "stream " << s << ": sample " << v.first << " = " << v.second << " never served";
      }
    }
    // Untouched packets stored exactly; a job that ends with an error keeps
    // at least those that came before the first damaged one. A hole is a
    // packet with a sample not stored at all: damaged samples that the
    // wire carried in a packet's place cannot be told from served ones.
    const bool done = last.startsWith("Done (");
    size_t firstTouched = served.size();
    for (size_t k = served.size(); k-- > 0;)
      if (touched[k])
        firstTouched = k;
    std::vector<bool> missing(served.size());
    for (size_t k = 0; k < served.size(); ++k) {
      const Packet& p = served[k];
      const auto& mine = stored[static_cast<size_t>(p.stream)];
      bool whole = true;
      for (size_t i = 0; i < p.samples.size(); ++i) {
        const auto v = mine.find(indexAt(p.stream, p.tofs) + static_cast<long>(i));
        missing[k] = missing[k] || v == mine.end();
        whole = whole && v != mine.end() && v->second == p.samples[i];
      }
      if (!touched[k] && (done || k < firstTouched)) {
        EXPECT_TRUE(whole) << "untouched packet " << k << " (stream " << p.stream << ") not stored as served";
      }
    }
    const long holes = holesIn(served, missing);
    if (done) {
      const long gaps = last.startsWith("Done (no gaps") ? 0 : last.mid(6).section(' ', 0, 0).toLong();
      EXPECT_GE(gaps, holes) << last.toStdString();
    } else {
      EXPECT_TRUE(last.contains(QStringLiteral("127.0.0.1:%1").arg(proxy.port()))) << last.toStdString();
    }
    if (HasFailure())
      return;
  }
}
