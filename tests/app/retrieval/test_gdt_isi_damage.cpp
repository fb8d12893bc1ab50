// The ISI thread over packets damaged at random (times made NaN, moved a
// few samples early, packets swapped or sent twice within the connection),
// for a fixed list of seeds: what was stored is
// compared sample by sample with what was served and what the wire carried.
#include "retrieval/gdt_isi.h"
#include "test_gdt_fixture.h"
#include "output/wfdiscwriter.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <sstream>

using namespace gdttest;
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

    // Stored samples per stream, read back from the wfdisc rows.
    std::vector<std::map<long, int32_t>> stored(kStreams);
    std::vector<std::map<long, int>> times(kStreams);
    for (const QString& line : lines(readAll(out.path() + "/job.wfdisc"))) {
      const QStringList f = line.split(' ', Qt::SkipEmptyParts);
      int s = -1;
      for (int i = 0; i < kStreams; ++i)
        if (f[0] == QString::fromStdString(kNames[i].sta) && f[1].startsWith(QString::fromStdString(kNames[i].chn)))
          s = i;
      ASSERT_GE(s, 0) << line.toStdString();
      const auto v = i4(readAll(out.path() + '/' + f[16]), f[17].toInt(), f[7].toInt());
      const long first = sampleAt(f[2].toDouble());
      for (size_t k = 0; k < v.size(); ++k) {
        stored[static_cast<size_t>(s)][first + static_cast<long>(k)] = v[k];
        ++times[static_cast<size_t>(s)][first + static_cast<long>(k)];
      }
    }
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
      for (const auto& t : times[static_cast<size_t>(s)])
        EXPECT_EQ(t.second, 1) << "stream " << s << ": sample " << t.first << " stored twice";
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
    ASSERT_TRUE(last.startsWith("Done (")) << last.toStdString();
    const long gaps = last.startsWith("Done (no gaps") ? 0 : last.mid(6).section(' ', 0, 0).toLong();
    EXPECT_GE(gaps, holes) << last.toStdString();
    if (HasFailure())
      return;
  }
}
