// The XFER thread over random damage to the waveform messages of its
// connection, seed by seed: bytes taken out, a packet sent twice, packets
// swapped, a packet or one of its fields spliced in from another stream or
// time, the header and count fields garbled or made to lie, a packet that
// does not decode inside a whole message or names a channel not asked for,
// a stream's last packet hit, several edits in one packet, the connection
// cut, and the server pausing, dribbling bytes or falling silent past the
// receive wait. The server's messages pass a damaging proxy; what was
// stored is read back from the wfdisc rows and compared, sample by sample,
// with what the wire carried, read here by a decoder of its own.
#include "retrieval/gdt_xfer.h"
#include "seeds.h"
#include "test_gdt_seed_fixture.h"

#include "peers/damaging_proxy.h"
#include "peers/xfer_server.h"
#include "xfer/xfer.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <sstream>

using namespace sljob;
using peers::Damage;
using peers::XferStep;

namespace {

struct StreamDef {
  const char* sta;
  const char* chn;
  uint16_t staIndex, chnIndex;
  int wrdsiz;
  int rate;
  bool compressed;
};
const StreamDef kStreams[] = {
    {"ABC", "BHZ", 0, 0, 4, 20, true},
    {"ABC", "BHN", 0, 1, 2, 20, false},
    {"DEF", "BHZ", 1, 0, 4, 10, false},
};
constexpr int kNstreams = 3, kPackets = 6;  // a second a packet
// A shortened receive wait: no seed may sit through one.
constexpr int kWaitMs = 5000;
// The receive wait of a seed whose server falls silent, and how long it
// stays so: far beyond that wait (its end is the test's, not the job's).
constexpr int kStallWaitMs = 750, kSilentMs = 30000;

peers::XferWireConfig wireConfig()
{
  peers::XferWireConfig cnf;
  for (const char* name : {"ABC", "DEF"}) {
    peers::XferWireStation st;
    st.name = name;
    for (const StreamDef& s : kStreams) {
      if (std::string(s.sta) != name)
        continue;
      peers::XferWireChannel c;
      c.name = s.chn;
      c.instype = "STS1";
      c.wrdsiz = static_cast<uint16_t>(s.wrdsiz);
      c.sintUsec = static_cast<uint32_t>(1000000 / s.rate);
      st.chn.push_back(c);
    }
    // A channel the job does not ask for: a packet that names it is no
    // packet of the job's.
    if (std::string(name) == "DEF") {
      peers::XferWireChannel c = st.chn[0];
      c.name = "BHE";
      st.chn.push_back(c);
    }
    cnf.sta.push_back(st);
  }
  return cnf;
}

struct Packet {
  int stream;
  int second;
  std::vector<int32_t> samples;
  std::string bytes;  // the whole message
};

std::vector<Packet> served()
{
  std::mt19937 rng(2063);  // the same samples on every run
  std::vector<Packet> out;
  for (int k = 0; k < kPackets; ++k)
    for (int s = 0; s < kNstreams; ++s) {
      const StreamDef& d = kStreams[s];
      Packet p{s, k, {}, {}};
      for (int i = 0; i < d.rate; ++i)
        p.samples.push_back(d.wrdsiz == 2   ? static_cast<int32_t>(static_cast<int16_t>(rng()))
                            : d.compressed ? static_cast<int32_t>(rng() % 2001) - 1000
                                           : static_cast<int32_t>(rng()));
      const auto data = peers::xferSampleBytes(p.samples, d.wrdsiz, peers::kXferBigEndian, d.compressed);
      const auto msg = peers::xferMessage(peers::xferGen1Body(d.staIndex, d.chnIndex,
                                                              {static_cast<int32_t>(kT0) + k, 0}, 0,
                                                              d.compressed ? 1 : 0,
                                                              static_cast<int32_t>(p.samples.size()), data));
      p.bytes.assign(msg.begin(), msg.end());
      out.push_back(p);
    }
  return out;
}

uint32_t be32(const std::string& s, size_t at)
{
  return peers::getBE32(reinterpret_cast<const uint8_t*>(s.data()) + at);
}

uint16_t be16(const std::string& s, size_t at)
{
  return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) << 8 | static_cast<uint8_t>(s[at + 1]));
}

// IDA first differences of samples bits wide, the first from 0: six
// magnitude bits and a sign bit in a number's first byte, seven more in each
// byte after one whose top bit is set (groups past the width carry nothing),
// the sums wrapping in the width. Exactly n bytes for count numbers; false
// otherwise.
bool idaDecode(const std::string& b, size_t at, size_t n, uint32_t count, unsigned bits, std::vector<int32_t>& out)
{
  const size_t end = at + n;
  const uint64_t mask = (uint64_t(1) << bits) - 1;
  uint64_t sample = 0;
  while (out.size() < count) {
    if (at >= end)
      return false;
    uint8_t c = static_cast<uint8_t>(b[at++]);
    uint64_t m = (c >> 1) & 63;
    const bool negative = c & 1;
    for (unsigned shift = 6; c & 0x80; shift += 7) {
      if (at >= end)
        return false;
      c = static_cast<uint8_t>(b[at++]);
      if (shift < bits)
        m |= uint64_t(c & 127) << shift;
    }
    m &= mask;
    sample = (sample + (negative ? 0 - m : m)) & mask;
    out.push_back(bits == 16 ? static_cast<int16_t>(sample) : static_cast<int32_t>(static_cast<uint32_t>(sample)));
  }
  return at == end;
}

// What the damaged connection carried, message by message as long as the
// framing holds: per stream, sample index (from kT0 at the stream's rate)
// to the values that came there, in the order they came; and whether the
// end of the data came whole.
struct Carried {
  std::vector<std::map<long, std::vector<int32_t>>> values =
      std::vector<std::map<long, std::vector<int32_t>>>(kNstreams);
  bool finished = false;
  // The stream of each message that does not decode (-1 when its header
  // does not name one): the job must count what each may have held.
  std::vector<int> bad;

  explicit Carried(const std::string& w)
  {
    size_t at = 0;
    for (;;) {
      if (at + 4 > w.size())
        return;
      const int32_t len = static_cast<int32_t>(be32(w, at));
      at += 4;
      if (len < 0 || len > XFER_BUFLEN || at + static_cast<size_t>(len) > w.size())
        return;
      if (len == 0) {
        if (at + 4 > w.size())
          return;
        const int32_t n = static_cast<int32_t>(be32(w, at));
        at += 4;
        if (n < 4 || n > XFER_BUFLEN || at + static_cast<size_t>(n) > w.size())
          return;
        const uint32_t code = be32(w, at);
        at += static_cast<size_t>(n);
        if (code == XFER_FINISHED)
          finished = true;
        if (code != XFER_HEARTBEAT)
          return;
        continue;
      }
      if (!add(w, at, static_cast<size_t>(len))) {
        bad.push_back(streamOf(w, at, static_cast<size_t>(len)));
        swallowed(w, at, static_cast<size_t>(len));
      }
      at += static_cast<size_t>(len);
    }
  }

  // The stream a gen1 header names, when it is whole.
  static int streamOf(const std::string& w, size_t p, size_t len)
  {
    if (len < 22 || be16(w, p) != 1)
      return -1;
    const uint16_t sta = be16(w, p + 2), chn = be16(w, p + 4);
    for (int i = 0; i < kNstreams; ++i)
      if (kStreams[i].staIndex == sta && kStreams[i].chnIndex == chn)
        return i;
    return -1;
  }

  // The whole packets a damaged length took into the message after the one
  // its header announces: each may have been any stream's.
  void swallowed(const std::string& w, size_t p, size_t len)
  {
    if (len < 26 || be16(w, p) != 1)
      return;
    const int32_t nbyte = static_cast<int32_t>(be32(w, p + 22));
    if (nbyte < 0 || static_cast<size_t>(nbyte) > len - 26)
      return;
    for (size_t q = p + 26 + static_cast<size_t>(nbyte); q + 4 <= p + len;) {
      const size_t l = be32(w, q);
      if (l == 0 || l > p + len - q - 4)
        return;
      if (streamOf(w, q + 4, l) >= 0)
        bad.push_back(-1);
      q += 4 + l;
    }
  }

  // False when the message is no packet the job can store.
  bool add(const std::string& w, size_t p, size_t len)
  {
    const int s = len < 26 ? -1 : streamOf(w, p, len);
    if (s < 0)
      return false;
    const StreamDef& d = kStreams[s];
    const double tofs = static_cast<int32_t>(be32(w, p + 6)) + be32(w, p + 10) / 1e6;
    const uint16_t comp = be16(w, p + 16);
    const int32_t nsamp = static_cast<int32_t>(be32(w, p + 18)), nbyte = static_cast<int32_t>(be32(w, p + 22));
    if (nsamp < 0 || nbyte < 0 || nbyte > XFER_MAXDAT || len != 26 + static_cast<size_t>(nbyte) ||
        static_cast<int64_t>(nsamp) * d.wrdsiz > XFER_MAXDAT)
      return false;
    std::vector<int32_t> v;
    if (comp == 0) {
      if (static_cast<int64_t>(nsamp) * d.wrdsiz != nbyte)
        return false;
      for (int32_t k = 0; k < nsamp; ++k)
        v.push_back(d.wrdsiz == 2 ? static_cast<int16_t>(be16(w, p + 26 + 2 * static_cast<size_t>(k)))
                                  : static_cast<int32_t>(be32(w, p + 26 + 4 * static_cast<size_t>(k))));
    } else if (comp == 1) {
      if (!idaDecode(w, p + 26, static_cast<size_t>(nbyte), static_cast<uint32_t>(nsamp),
                     static_cast<unsigned>(8 * d.wrdsiz), v))
        return false;
    } else {
      return false;
    }
    const long first = std::lround((tofs - kT0) * d.rate);
    for (size_t k = 0; k < v.size(); ++k)
      values[static_cast<size_t>(s)][first + static_cast<long>(k)].push_back(v[k]);
    return true;
  }
};

// The damage of one seed: byte edits for the proxy (offsets from the first
// packet), where the server cuts the connection or falls silent for good
// (npos: it does not), and where it pauses (dribble: then sends so many
// bytes one by one).
struct Pause {
  size_t at;
  int ms;
  size_t dribble;
};
struct Draw {
  std::vector<Damage> damages;
  size_t cut = std::string::npos;
  size_t silent = std::string::npos;
  std::vector<Pause> pauses;
  std::string what;
};

Draw draw(uint32_t seed, const std::vector<Packet>& packets, const std::vector<size_t>& offsets, size_t total)
{
  std::mt19937 rng(seed);
  auto pick = [&rng](size_t lo, size_t hi) { return std::uniform_int_distribution<size_t>(lo, hi)(rng); };
  const size_t n = packets.size();
  Draw d;
  std::ostringstream what;
  auto name = [&](size_t p) {
    std::ostringstream s;
    s << "packet " << p << " (" << kStreams[packets[p].stream].sta << '.' << kStreams[packets[p].stream].chn << ' '
      << packets[p].second << " s)";
    return s.str();
  };
  auto be = [](uint32_t v) {
    std::string s(4, '\0');
    for (int k = 0; k < 4; ++k)
      s[static_cast<size_t>(k)] = static_cast<char>(v >> (24 - 8 * k));
    return s;
  };
  // Fields of a message: length 0, format 4, sta 6, chn 8, tofs 10 and
  // 14, tear 18, comp 20, nsamp 22, nbyte 26, data 30.
  struct Field {
    const char* name;
    size_t at, width;
  };
  const Field header[] = {{"format", 4, 2}, {"station index", 6, 2}, {"channel index", 8, 2},
                          {"seconds", 10, 4}, {"microseconds", 14, 4}, {"tear flag", 18, 2},
                          {"compression", 20, 2}};
  const Field counts[] = {{"length", 0, 4}, {"nsamp", 22, 4}, {"nbyte", 26, 4}};
  // One edit of the bytes of packet p.
  auto edit = [&](size_t p) {
    const size_t at = offsets[p], len = packets[p].bytes.size();
    switch (pick(0, 3)) {
    case 0: {
      Damage r;
      r.kind = Damage::Remove;
      r.at = at + pick(0, len - 1);
      r.len = pick(1, std::min<size_t>(40, at + len - r.at));
      what << "; " << r.len << " bytes removed at " << r.at - at << " of " << name(p);
      d.damages.push_back(r);
      break;
    }
    case 1: {
      const Field& f = header[pick(0, 6)];
      Damage g;
      g.kind = Damage::Garble;
      g.at = at + f.at;
      g.len = f.width;
      g.seed = seed;
      what << "; " << f.name << " garbled in " << name(p);
      d.damages.push_back(g);
      break;
    }
    case 2: {
      const Field& f = counts[pick(0, 2)];
      // A small lie: 3 to 1 less or 1 to 3 more.
      const int delta = static_cast<int>(pick(0, 5)) - 3;
      const int32_t lie = static_cast<int32_t>(be32(packets[p].bytes, f.at)) + (delta >= 0 ? delta + 1 : delta);
      Damage o;
      o.kind = Damage::Overwrite;
      o.at = at + f.at;
      o.bytes = be(static_cast<uint32_t>(lie));
      what << "; " << f.name << " made " << lie << " in " << name(p);
      d.damages.push_back(o);
      break;
    }
    default: {
      const Field& f = counts[pick(0, 2)];
      Damage g;
      g.kind = Damage::Garble;
      g.at = at + f.at;
      g.len = f.width;
      g.seed = seed + 7;
      what << "; " << f.name << " garbled in " << name(p);
      d.damages.push_back(g);
      break;
    }
    }
  };
  for (size_t edits = pick(1, 3); edits > 0; --edits) {
    // A stream's last packet, a third of the time.
    const size_t p = pick(0, 2) == 0 ? n - 1 - pick(0, kNstreams - 1) : pick(0, n - 1);
    const size_t end = offsets[p] + packets[p].bytes.size();
    switch (pick(0, 6)) {
    case 0: {  // sent twice, at once or a few packets later
      const size_t q = std::min(n, p + 1 + pick(0, 3));
      Damage i;
      i.kind = Damage::Insert;
      i.at = q < n ? offsets[q] : total;
      i.bytes = packets[p].bytes;
      what << "; " << name(p) << " sent again before packet " << q;
      d.damages.push_back(i);
      break;
    }
    case 1: {  // swapped with one a few packets later
      const size_t q = std::min(n - 1, p + 1 + pick(0, 3));
      if (q == p)
        break;
      Damage r;
      r.kind = Damage::Remove;
      r.at = offsets[p];
      r.len = packets[p].bytes.size();
      Damage i;
      i.kind = Damage::Insert;
      i.at = offsets[q] + packets[q].bytes.size();
      i.bytes = packets[p].bytes;
      what << "; " << name(p) << " moved after packet " << q;
      d.damages.push_back(r);
      d.damages.push_back(i);
      break;
    }
    case 2: {  // a packet of another stream or time spliced in
      const size_t q = pick(0, n - 1);
      Damage i;
      i.kind = Damage::Insert;
      i.at = end;
      i.bytes = packets[q].bytes;
      what << "; " << name(q) << " spliced in after " << name(p);
      d.damages.push_back(i);
      break;
    }
    case 3: {  // the stream or the time of another packet spliced into this one
      const size_t q = pick(0, n - 1);
      const bool stream = pick(0, 1) == 0;
      Damage o;
      o.kind = Damage::Overwrite;
      o.at = offsets[p] + (stream ? 6 : 10);
      o.bytes = packets[q].bytes.substr(stream ? 6 : 10, stream ? 4 : 8);
      what << "; the " << (stream ? "stream" : "time") << " of " << name(q) << " spliced into " << name(p);
      d.damages.push_back(o);
      break;
    }
    case 4: {  // the connection cut, between packets or within one
      // Not within the first packet, from which the proxy counts.
      const size_t q = std::max<size_t>(p, 1);
      d.cut = pick(0, 1) ? offsets[q] : offsets[q] + pick(1, packets[q].bytes.size() - 1);
      what << "; cut at " << d.cut - offsets[q] << " of " << name(q);
      break;
    }
    case 5:  // several edits in one packet
      what << "; several edits in " << name(p);
      for (size_t k = pick(2, 3); k > 0; --k)
        edit(p);
      break;
    default:
      edit(p);
      break;
    }
  }
  // Drawn on a stream of their own, so that the edits above stay those of
  // the seeds listed: a packet that does not decode inside a whole
  // message, and the server's pauses and silence.
  std::mt19937 more(seed * 2654435761u + 63);
  auto pickMore = [&more](size_t lo, size_t hi) { return std::uniform_int_distribution<size_t>(lo, hi)(more); };
  if (pickMore(0, 3) == 0) {
    const size_t p = pickMore(0, 2) == 0 ? n - 1 - pickMore(0, kNstreams - 1) : pickMore(0, n - 1);
    const size_t at = offsets[p], len = packets[p].bytes.size();
    const uint32_t nbyte = be32(packets[p].bytes, 26);
    auto put = [&](size_t field, uint32_t v) {
      Damage o;
      o.kind = Damage::Overwrite;
      o.at = at + field;
      o.bytes = be(v);
      d.damages.push_back(o);
    };
    switch (pickMore(0, 5)) {
    case 0:
      put(22, 0);
      what << "; a sample count of 0 in " << name(p);
      break;
    case 1: {  // the data a byte short, the counts of bytes made to match
      Damage r;
      r.kind = Damage::Remove;
      r.at = at + len - 1;
      r.len = 1;
      d.damages.push_back(r);
      put(0, static_cast<uint32_t>(len - 5));
      put(26, nbyte - 1);
      what << "; data a byte short, counts to match, in " << name(p);
      break;
    }
    case 2: {  // a byte more
      Damage i;
      i.kind = Damage::Insert;
      i.at = at + len;
      i.bytes = std::string(1, static_cast<char>(pickMore(0, 255)));
      d.damages.push_back(i);
      put(0, static_cast<uint32_t>(len - 3));
      put(26, nbyte + 1);
      what << "; data a byte longer, counts to match, in " << name(p);
      break;
    }
    case 3: {
      const uint16_t comp = static_cast<uint16_t>(pickMore(2, 0xffff));
      Damage o;
      o.kind = Damage::Overwrite;
      o.at = at + 20;
      o.bytes = {static_cast<char>(comp >> 8), static_cast<char>(comp & 0xff)};
      d.damages.push_back(o);
      what << "; unknown compression " << comp << " in " << name(p);
      break;
    }
    case 4: {  // the channel the job did not ask for
      Damage o;
      o.kind = Damage::Overwrite;
      o.at = at + 6;
      o.bytes = std::string("\0\1\0\1", 4);
      d.damages.push_back(o);
      what << "; the channel not asked for named in " << name(p);
      break;
    }
    default: {  // a station or channel the configuration does not hold
      const bool station = pickMore(0, 1) == 0;
      Damage o;
      o.kind = Damage::Overwrite;
      o.at = at + (station ? 6 : 8);
      o.bytes = {'\0', station ? '\2' : '\3'};
      d.damages.push_back(o);
      what << "; " << (station ? "station" : "channel") << " index beyond the configuration in " << name(p);
      break;
    }
    }
  }
  // A packet stamped off its grid: within half an interval, just beyond
  // it, or a whole interval late.
  if (pickMore(0, 3) == 0) {
    const size_t p = pickMore(0, n - 1);
    static const double offs[] = {0.45, 0.55, 1.0, -0.45, -0.55};
    const double off = offs[pickMore(0, 4)];
    const double t = packets[p].second + off / kStreams[packets[p].stream].rate;
    const double whole = std::floor(t);
    Damage o;
    o.kind = Damage::Overwrite;
    o.at = offsets[p] + 10;
    o.bytes = be(static_cast<uint32_t>(static_cast<int32_t>(kT0) + static_cast<int32_t>(whole))) +
              be(static_cast<uint32_t>(std::lround((t - whole) * 1e6)));
    d.damages.push_back(o);
    what << "; " << name(p) << " stamped " << off << " of an interval off";
  }
  const size_t served = d.cut == std::string::npos ? total : d.cut;
  for (size_t k = pickMore(0, 7) == 0 ? 1 + (pickMore(0, 2) == 0) : 0; k > 0; --k) {
    Pause x{pickMore(0, served - 1), static_cast<int>(pickMore(10, 60)), pickMore(0, 1) ? pickMore(5, 20) : 0};
    what << "; a pause of " << x.ms << " ms at " << x.at;
    if (x.dribble > 0)
      what << ", then " << x.dribble << " bytes one by one";
    d.pauses.push_back(x);
  }
  // Silent for good past the receive wait, where no damage reaches across
  // (the proxy would hold back what it may still change).
  if (d.cut == std::string::npos && pickMore(0, 39) == 0) {
    const size_t s = pickMore(packets[0].bytes.size(), total - 1);
    bool clear = true;
    for (const Damage& x : d.damages)
      clear = clear && !(x.at <= s && peers::damageReach(x) > s);
    if (clear) {
      d.silent = s;
      what << "; silent for good from " << s;
    }
  }
  d.what = what.str().empty() ? std::string("; nothing") : what.str();
  d.what.erase(0, 2);
  return d;
}

// Per stream, index to value, as the wfdisc rows hold them; a sample stored
// twice is a failure of its own.
std::vector<std::map<long, int32_t>> readStored(const QString& dir, std::ostringstream& wrong)
{
  std::vector<std::map<long, int32_t>> out(kNstreams);
  for (const QStringList& r : wfdiscRows(dir + "/job.wfdisc")) {
    int s = -1;
    for (int i = 0; i < kNstreams; ++i)
      if (r.size() >= 18 && r[kSta] == QLatin1String(kStreams[i].sta) && r[kChan] == QLatin1String(kStreams[i].chn))
        s = i;
    if (s < 0) {
      wrong << "\n  a row of no stream served";
      continue;
    }
    const auto v = i4(readAll(dir + '/' + r[kDfile]), r[kFoff].toInt(), r[kNsamp].toInt());
    const long first = std::lround((r[kTime].toDouble() - kT0) * kStreams[s].rate);
    for (size_t k = 0; k < v.size(); ++k)
      if (!out[static_cast<size_t>(s)].insert({first + static_cast<long>(k), v[k]}).second)
        wrong << "\n  stream " << s << ": sample " << first + long(k) << " stored twice";
  }
  return out;
}

}  // namespace

TEST(RandomDamage, Xfer)
{
  ASSERT_FALSE(seeds::malformed()) << "KORBLIN_SEEDS is not FIRST:COUNT";
  setupKrsets();
  Xfer_SetWaits(10, kWaitMs, kWaitMs);
  const std::vector<Packet> packets = served();
  std::string clean;
  std::vector<size_t> offsets;
  for (const Packet& p : packets) {
    offsets.push_back(clean.size());
    clean += p.bytes;
  }
  const std::vector<uint8_t> finishedBytes = peers::xferBreak(XFER_FINISHED);
  const std::string finished(finishedBytes.begin(), finishedBytes.end());
  const std::vector<uint8_t> cnf = peers::xferMessage(peers::xferConfigBody(wireConfig()));
  int failed = 0;
  for (const uint32_t seed : seeds::chosen(500, {501400, 501998})) {
    const Draw d = draw(seed, packets, offsets, clean.size());
    // What the server sends after its configuration, up to the cut or the
    // silence, with its pauses.
    const bool silent = d.silent != std::string::npos;
    const std::string sent = silent                        ? clean.substr(0, d.silent)
                             : d.cut == std::string::npos ? clean + finished
                                                          : clean.substr(0, d.cut);
    std::vector<XferStep> steps{XferStep::request(), XferStep::raw(cnf)};
    auto bytes = [&sent](size_t from, size_t n) {
      return XferStep::raw(std::vector<uint8_t>(sent.begin() + static_cast<std::ptrdiff_t>(from),
                                                sent.begin() + static_cast<std::ptrdiff_t>(from + n)));
    };
    std::vector<Pause> pauses = d.pauses;
    std::sort(pauses.begin(), pauses.end(), [](const Pause& a, const Pause& b) { return a.at < b.at; });
    size_t from = 0;
    for (const Pause& x : pauses) {
      if (x.at < from || x.at >= sent.size())
        continue;
      if (x.at > from)
        steps.push_back(bytes(from, x.at - from));
      steps.push_back(XferStep::silence(x.ms));
      for (from = x.at; from < x.at + x.dribble && from < sent.size(); ++from) {
        steps.push_back(bytes(from, 1));
        steps.push_back(XferStep::silence(2));
      }
    }
    if (from < sent.size())
      steps.push_back(bytes(from, sent.size() - from));
    if (silent)
      steps.push_back(XferStep::silence(kSilentMs));
    steps.push_back(XferStep::close());
    const Carried carried(peers::applyDamages(sent, d.damages));
    Xfer_SetWaits(10, kWaitMs, silent ? kStallWaitMs : kWaitMs);

    CNRTSINFO info;
    for (const StreamDef& s : kStreams)
      info.AddStaChan(QString::fromLatin1(s.sta), QString(), QString::fromLatin1(s.chn), QString(), s.rate, true,
                      true, nullptr);
    QTemporaryDir out;
    peers::XferServer server({steps}, 5000);
    peers::DamagingProxy proxy(server.port(), d.damages, 1, packets[0].bytes);
    GDT_params p = params(&info, proxy.port(), out.path(), 1);
    p.timebeg = kT0;
    p.timeend = kT0 + kPackets;
    Job<GDT_xfer> job(p);
    QElapsedTimer clock;
    clock.start();
    job.run();
    const qint64 took = clock.elapsed();
    // A silent server is ended by the test, when it goes.
    if (!silent)
      server.join();
    const Line last = job.last();

    std::ostringstream wrong;
    if (took >= kWaitMs)
      wrong << "\n  the job took " << took << " ms: it sat through a wait";
    const auto stored = readStored(out.path(), wrong);
    // Holes among a stream's stored samples are always known to the job;
    // one at an end (a stream that stored nothing has one) only where a
    // message that did not decode, of that stream or of none it names, may
    // have held it, each message one end (a packet whose stream was changed
    // into another one asked for leaves no trace).
    long holes = 0;
    long endsOf[kNstreams] = {};
    for (int s = 0; s < kNstreams; ++s) {
      const auto& c = carried.values[static_cast<size_t>(s)];
      for (const auto& v : stored[static_cast<size_t>(s)]) {
        const auto it = c.find(v.first);
        if (it == c.end())
          wrong << "\n  stream " << s << ": sample " << v.first << " = " << v.second << " at a time never served";
        else if (it->second.front() != v.second)
          wrong << "\n  stream " << s << ": sample " << v.first << " = " << v.second << ", but " << it->second.front()
                << " came there first";
      }
      // What came whole at its time is stored there.
      for (const auto& v : c)
        if (v.first >= 0 && v.first < kPackets * kStreams[s].rate && !stored[static_cast<size_t>(s)].count(v.first))
          wrong << "\n  stream " << s << ": sample " << v.first << " came but was not stored";
      const long n = kPackets * kStreams[s].rate;
      long from = 0, to = n - 1;
      while (from < n && !stored[static_cast<size_t>(s)].count(from))
        ++from;
      while (to >= from && !stored[static_cast<size_t>(s)].count(to))
        --to;
      bool in = false;
      for (long i = from; i <= to; ++i) {
        const bool missing = !stored[static_cast<size_t>(s)].count(i);
        holes += missing && !in;
        in = missing;
      }
      endsOf[s] = from >= n ? 1 : (from > 0) + (to < n - 1);
    }
    long ownBad[kNstreams] = {}, anyBad = 0, endHoles = 0, openEnds = 0;
    for (int b : carried.bad)
      (b >= 0 ? ownBad[b] : anyBad) += 1;
    for (int s = 0; s < kNstreams; ++s) {
      const long m = std::min(ownBad[s], endsOf[s]);
      endHoles += m;
      openEnds += endsOf[s] - m;
    }
    endHoles += std::min(anyBad, openEnds);
    if (carried.finished) {
      if (!last.text.startsWith(QStringLiteral("Done ("))) {
        wrong << "\n  the data came to its end, but the job ended with: " << last.text.toStdString();
      } else {
        const long gaps = last.text.startsWith(QStringLiteral("Done (no gaps")) ? 0 : last.text.mid(6).section(' ', 0, 0).toLong();
        if (gaps < holes + endHoles)
          wrong << "\n  " << holes << " holes and " << endHoles << " at ends"
                << ", but the job said: " << last.text.toStdString();
      }
    } else if (last.type != 2) {
      wrong << "\n  the link broke, but the job ended with: " << last.text.toStdString();
    }
    if (!wrong.str().empty()) {
      ++failed;
      ADD_FAILURE() << "seed " << seed << ": " << d.what << wrong.str() << "\n  last line: " << last.text.toStdString();
    }
  }
  Xfer_SetWaits(0, 0, 0);
  EXPECT_EQ(failed, 0);
}
