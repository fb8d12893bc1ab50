// The ISI thread's samples against packets that come late, out of order or
// stamped with jitter, packets that cannot be decoded inside whole frames,
// and a server that keeps the link open without sending anything usable:
// every stored sample is compared with where the wire stamped it.
#include "retrieval/gdt_isi.h"
#include "test_gdt_fixture.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using namespace gdttest;
using peers::IacpServer;
using peers::IacpStep;
using peers::IsiName;

namespace {

const IsiName kBHZ{"ABC", "BHZ", "00"};
constexpr double kSi = 0.01;  // 100 Hz

// Every sample of the job's rows: its value and the time the row gives it.
std::vector<std::pair<int32_t, double>> storedSamples(const QString& dir)
{
  std::vector<std::pair<int32_t, double>> out;
  for (const QString& line : lines(readAll(dir + "/job.wfdisc"))) {
    const QStringList f = line.split(' ', Qt::SkipEmptyParts);
    const auto v = i4(readAll(dir + '/' + f[16]), f[17].toInt(), f[7].toInt());
    const double t0 = f[2].toDouble(), sps = f[8].toDouble();
    for (size_t k = 0; k < v.size(); ++k)
      out.push_back({v[k], t0 + static_cast<double>(k) / sps});
  }
  return out;
}

void putBE32At(Bytes& b, size_t at, uint32_t x)
{
  for (int i = 0; i < 4; ++i)
    b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(x >> (24 - 8 * i));
}

peers::IsiPacket packetAt(double tofs, int32_t first, bool compressed = true)
{
  peers::IsiPacket p;
  p.name = kBHZ;
  p.tofs = tofs;
  p.samples = ramp(100, first);
  p.compressed = compressed;
  return p;
}

}  // namespace

// Samples, not packets: every sample of a packet is stored at the time the
// packet stamps it unless its stream already holds that time within half an
// interval, whatever the order the packets came in or the jitter of their
// times; only the samples on held times are dropped, and named.
TEST(GdtIsiOrder, EverySampleIsStoredAtItsTimeWhateverTheOrderOrJitter)
{
  setupKrsets();
  struct Case {
    const char* name;
    std::vector<double> late;  // per packet k (k seconds on), how many intervals late it is stamped
    std::vector<int> order;    // the order the packets are sent in
    int lost;                  // samples on times held already
    bool noGaps;
  } cases[] = {
      {"jitter of 0.45", {0, 0.45, 0, 0.45, 0, 0.45}, {0, 1, 2, 3, 4, 5}, 0, false},
      // A packet on the grid after one 0.55 late: its first sample lies
      // within half an interval of the late one's last.
      {"jitter of 0.55", {0, 0.55, 0, 0.55, 0, 0.55}, {0, 1, 2, 3, 4, 5}, 2, false},
      {"one packet an interval late", {0, 0, 1, 0, 0, 0}, {0, 1, 2, 3, 4, 5}, 1, false},
      {"two packets swapped", {0, 0, 0, 0, 0, 0}, {0, 2, 1, 3, 4, 5}, 0, true},
      {"three packets last first", {0, 0, 0, 0, 0, 0}, {0, 3, 2, 1, 4, 5}, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CNRTSINFO info;
    fillInventory(info, {{"ABC", "BHZ", "00", 100.0}});
    std::map<int32_t, double> stamped;  // each value served and where the wire put it
    std::vector<IacpStep> steps{peers::isiAck()};
    for (int k : c.order) {
      const double tofs = kT0 + k + c.late[static_cast<size_t>(k)] * kSi;
      const peers::IsiPacket p = packetAt(tofs, 1000 * k);
      for (size_t i = 0; i < p.samples.size(); ++i)
        stamped[p.samples[i]] = tofs + static_cast<double>(i) * kSi;
      steps.push_back(tsFrame(peers::isiPacketBytes(p)));
    }
    steps.push_back(complete());
    QTemporaryDir out;
    IacpServer server({script(steps)});
    IsiJob job(isiParams(&info, server.port(), out.path(), kT0, kT0 + 6));
    job.run();
    server.join();
    const QString last = job.last().text;
    ASSERT_TRUE(last.startsWith("Done (")) << last.toStdString();
    if (c.noGaps) {
      EXPECT_TRUE(last.startsWith("Done (no gaps")) << last.toStdString();
    }
    std::map<int32_t, int> seen;
    std::map<long, int> times;
    for (const auto& s : storedSamples(out.path())) {
      const auto w = stamped.find(s.first);
      ASSERT_NE(w, stamped.end()) << "value " << s.first << " never served";
      EXPECT_LT(std::fabs(s.second - w->second), 0.5 * kSi + 1e-6) << "value " << s.first << " stored away from its time";
      ++seen[s.first];
      ++times[std::lround((s.second - kT0) / kSi)];
    }
    for (const auto& t : times)
      EXPECT_EQ(t.second, 1) << "time index " << t.first << " stored " << t.second << " times";
    EXPECT_EQ(seen.size(), stamped.size() - static_cast<size_t>(c.lost));
    EXPECT_EQ(job.countStarting(QStringLiteral("Samples at times already stored dropped: ABC.BHZ.00, ") +
                                    QString::number(c.lost) + QLatin1Char(' '),
                                3),
              c.lost > 0 ? 1 : 0);
  }
}

// A packet that cannot be decoded inside a whole frame costs only itself:
// it is named with its stream and time where they can be read, the hole it
// leaves is counted, and the packets after it are stored.
TEST(GdtIsiOrder, PacketThatCannotBeDecodedInsideAWholeFrameCostsOnlyItself)
{
  setupKrsets();
  const Bytes plain = peers::isiPacketBytes(packetAt(kT0 + 1, 5000, false));
  const Bytes packed = peers::isiPacketBytes(packetAt(kT0 + 1, 5000, true));
  struct Case {
    const char* name;
    Bytes packet;
    const char* notice;
  } cases[] = {
      {"byte count beyond the frame", [&] { Bytes b = plain; putBE32At(b, 56, 4000); return b; }(),
       "Packet that cannot be decoded skipped: ABC.BHZ.00, 2012:005-13:45:08.000"},
      {"sample count too large", [&] { Bytes b = plain; putBE32At(b, 52, 101); return b; }(),
       "Packet that cannot be decoded skipped: ABC.BHZ.00"},
      {"sample count of 0 with data", [&] { Bytes b = packed; putBE32At(b, 52, 0); return b; }(),
       "Packet that cannot be decoded skipped: ABC.BHZ.00"},
      {"unknown compression", [&] { Bytes b = plain; b[60] = 9; return b; }(),
       "Packet that cannot be decoded skipped: ABC.BHZ.00, 2012:005-13:45:08.000"},
      {"unknown datum type", [&] { Bytes b = plain; b[61] = 7; return b; }(),
       "Packet that cannot be decoded skipped: ABC.BHZ.00, 2012:005-13:45:08.000"},
      {"datum type not stored", typedPacket(kBHZ, 100, 1, kT0 + 1, kT0 + 1.99, ISI_TYPE_INT8, 1, 100, Bytes(100, 1)),
       nullptr},
      {"compressed data that run short",
       [&] { Bytes b = packed; b.pop_back(); putBE32At(b, 56, static_cast<uint32_t>(b.size() - 64)); return b; }(),
       "Packet that cannot be decoded skipped: ABC.BHZ.00, 2012:005-13:45:08.000"},
      {"compressed data longer than their samples",
       [&] { Bytes b = packed; b.push_back(2); b.push_back(2); putBE32At(b, 56, static_cast<uint32_t>(b.size() - 64)); return b; }(),
       "Packet that cannot be decoded skipped: ABC.BHZ.00, 2012:005-13:45:08.000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CNRTSINFO info;
    fillInventory(info, {{"ABC", "BHZ", "00", 100.0}});
    QTemporaryDir out;
    IacpServer server({script({peers::isiAck(), tsFrame(peers::isiPacketBytes(packetAt(kT0, 1))), tsFrame(c.packet),
                               tsFrame(peers::isiPacketBytes(packetAt(kT0 + 2, 9000))), complete()})});
    IsiJob job(isiParams(&info, server.port(), out.path(), kT0, kT0 + 3));
    job.run();
    server.join();
    const QString last = job.last().text;
    EXPECT_TRUE(last.startsWith("Done (1 gaps")) << last.toStdString();
    if (c.notice != nullptr) {
      EXPECT_EQ(job.countStarting(QString::fromLatin1(c.notice), 3), 1);
    } else {
      EXPECT_EQ(job.countStarting(QStringLiteral("Unsupported packet's datatype: 1, ABC.BHZ.00"), 3), 1);
    }
    std::vector<int32_t> want = ramp(100, 1), got;
    for (int32_t x : ramp(100, 9000))
      want.push_back(x);
    for (const auto& s : storedSamples(out.path()))
      got.push_back(s.first);
    EXPECT_EQ(got, want);
  }
}

// A packet that cannot be placed by its own header, arriving among packets
// of a stream that follow on from each other, left its hole elsewhere: at an
// end of a stream short of the window, counted all the same. So does a
// packet named for a stream that has no room for it, and one on times that
// another packet of its stream carries too: one of them was of another
// stream, whose name was damaged.
TEST(GdtIsiOrder, PacketThatCannotBePlacedAmongOnesThatFollowOnIsCounted)
{
  setupKrsets();
  const IsiName kBHN{"ABC", "BHN", "00"};
  auto of = [](const IsiName& name, double tofs, int32_t first) {
    peers::IsiPacket p = packetAt(tofs, first);
    p.name = name;
    return peers::isiPacketBytes(p);
  };
  Bytes samples;
  for (int32_t x : ramp(100, 9))
    peers::putBE32(samples, static_cast<uint32_t>(x));
  const Bytes noTimes = typedPacket(kBHZ, 100, 1, std::nan(""), std::nan(""), ISI_TYPE_INT32, 4, 100, samples);
  const Bytes noTimesAsBHN = typedPacket(kBHN, 100, 1, std::nan(""), std::nan(""), ISI_TYPE_INT32, 4, 100, samples);
  Bytes tooLong = peers::isiPacketBytes(packetAt(kT0, 1, false));
  putBE32At(tooLong, 56, 4000);
  Bytes undecodableAt3 = peers::isiPacketBytes(packetAt(kT0 + 3, 300));
  undecodableAt3[60] = 9;  // no compression known
  Bytes lateAtHead = peers::isiPacketBytes(packetAt(kT0 + 0.55 * kSi, 1));
  lateAtHead[60] = 9;
  const IsiName kBHE{"ABC", "BHE", "00"};
  // Renamed, and its rate damaged too: nothing tells where it lay.
  Bytes renamedNoRate = of(kBHE, kT0, 1);
  renamedNoRate[12] = 0x13;
  Bytes tooManyAt2 = of(kBHN, kT0 + 2, 200);
  putBE32At(tooManyAt2, 52, 101);
  struct Case {
    const char* name;
    bool twoStreams;
    std::vector<Bytes> packets;
    size_t stored;
    const char* gaps = "Done (1 gaps";
    double end = 3;
  } cases[] = {
      {"damaged times between later ones", false, {of(kBHZ, kT0 + 1, 100), noTimes, of(kBHZ, kT0 + 2, 200)}, 200},
      {"undecodable between later ones", false, {of(kBHZ, kT0 + 1, 100), tooLong, of(kBHZ, kT0 + 2, 200)}, 200},
      {"of no stream asked for, before the last one", false,
       {of(kBHZ, kT0, 1), of({"ABC", "BHZ", "0"}, kT0 + 2, 200), of(kBHZ, kT0 + 1, 100)}, 200},
      {"named for a stream that has no room for it", true,
       {of(kBHZ, kT0, 1), of(kBHN, kT0, 1), of(kBHZ, kT0 + 1, 100), of(kBHN, kT0 + 1, 100), noTimesAsBHN,
        of(kBHN, kT0 + 2, 200)},
       500},
      {"on times another packet of its stream carries", true,
       {of(kBHN, kT0 + kSi, 1), of(kBHN, kT0, 1000), of(kBHZ, kT0 + 1, 100), of(kBHN, kT0 + 1, 2000),
        of(kBHZ, kT0 + 2, 200), of(kBHN, kT0 + 2, 3000)},
       500},
      // One packet's span lies between the stored ones they came between:
      // the other one is of another stream, which lost its head.
      {"two with damaged times where one packet is missing", true,
       {of(kBHZ, kT0, 1), noTimes, noTimes, of(kBHN, kT0 + 1, 100), of(kBHZ, kT0 + 2, 200), of(kBHN, kT0 + 2, 200)},
       400, "Done (2 gaps"},
      // Renamed to a stream not asked for, with its times whole, after
      // packets that came out of order: its times say which end it left.
      {"renamed at a head, after a later packet", true,
       {of(kBHZ, kT0, 1), of(kBHN, kT0 + 1, 100), of(kBHE, kT0, 1), of(kBHZ, kT0 + 1, 100), noTimesAsBHN,
        of(kBHZ, kT0 + 2, 200), of(kBHZ, kT0 + 3, 300), of(kBHN, kT0 + 3, 300)},
       600, "Done (2 gaps", 4},
      // Its last sample within half an interval of the stream's first.
      {"undecodable at a head, stamped late", false, {lateAtHead, of(kBHZ, kT0 + 1, 100), of(kBHZ, kT0 + 2, 200)},
       200},
      // Two units lost where the break has room for one: the other left
      // the only end short of the window not counted.
      {"renamed with its rate at a head, after a later packet", true,
       {of(kBHZ, kT0, 1), of(kBHN, kT0 + 1, 100), renamedNoRate, of(kBHZ, kT0 + 1, 100), tooManyAt2,
        of(kBHZ, kT0 + 2, 200), of(kBHZ, kT0 + 3, 300), of(kBHN, kT0 + 3, 300)},
       600, "Done (2 gaps", 4},
      {"renamed at a tail, before an earlier packet", false,
       {of(kBHZ, kT0, 1), of(kBHZ, kT0 + 1, 100), of(kBHZ, kT0 + 2, 200), undecodableAt3, of(kBHE, kT0 + 5, 500),
        of(kBHZ, kT0 + 4, 400)},
       400, "Done (2 gaps", 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CNRTSINFO info;
    if (c.twoStreams) {
      fillInventory(info, {{"ABC", "BHZ", "00", 100.0}, {"ABC", "BHN", "00", 100.0}});
    } else {
      fillInventory(info, {{"ABC", "BHZ", "00", 100.0}});
    }
    std::vector<IacpStep> steps{peers::isiAck()};
    for (const Bytes& b : c.packets)
      steps.push_back(tsFrame(b));
    steps.push_back(complete());
    QTemporaryDir out;
    IacpServer server({script(steps)});
    IsiJob job(isiParams(&info, server.port(), out.path(), kT0, kT0 + c.end));
    job.run();
    server.join();
    EXPECT_TRUE(job.last().text.startsWith(QString::fromLatin1(c.gaps))) << job.last().text.toStdString();
    EXPECT_EQ(storedSamples(out.path()).size(), c.stored);
  }
}

// What a first connection lost is fetched again by the resumed request,
// and stored once: frames the link lost whole before the server said the
// request was complete, and a packet whose rate was damaged to nothing,
// which must not move the resumed window past its times.
TEST(GdtIsiOrder, WhatTheFirstConnectionLostIsFetchedAgainAndStoredOnce)
{
  setupKrsets();
  std::vector<peers::IsiPacket> held;
  for (int k = 0; k < 6; ++k)
    held.push_back(packetAt(kT0 + k, 1000 * k));
  auto frame = [&](int k) { return tsFrame(peers::isiPacketBytes(held[static_cast<size_t>(k)])); };
  // Its last time where its samples at the stream's rate end.
  Bytes samples;
  for (int32_t x : held[1].samples)
    peers::putBE32(samples, static_cast<uint32_t>(x));
  const Bytes noRate = typedPacket(kBHZ, 0, 1, kT0 + 1, kT0 + 1.99, ISI_TYPE_INT32, 4, 100, samples);
  const std::vector<IacpStep> losing{peers::isiAck(), frame(0), frame(1), IacpStep::call([](peers::IacpConn& conn) {
                                        conn.loseFrames(2);
                                        return true;
                                      }),
                                      frame(4), frame(5), complete()};
  struct Case {
    const char* name;
    std::vector<IacpStep> first;
    bool again;  // the server takes the resumed request
  } cases[] = {
      {"frames lost whole before the end", losing, true},
      // Its word stands, and the hole is counted.
      {"frames lost whole, the server then gone", losing, false},
      {"a rate of nothing before a cut", {peers::isiAck(), frame(0), tsFrame(noRate), IacpStep::close()}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CNRTSINFO info;
    fillInventory(info, {{"ABC", "BHZ", "00", 100.0}});
    QTemporaryDir out;
    std::vector<peers::IacpScript> scripts{script(c.first)};
    if (c.again)
      scripts.push_back(script({peers::isiServeHeld(held)}));
    IacpServer server(scripts, 5000);
    IsiJob job(isiParams(&info, server.port(), out.path(), kT0, kT0 + 6));
    job.reconnectWaitMs = 20;
    job.run();
    server.join();
    EXPECT_TRUE(job.last().text.startsWith(c.again ? "Done (no gaps" : "Done (1 gaps")) << job.last().text.toStdString();
    std::map<long, int32_t> at;
    for (const auto& s : storedSamples(out.path()))
      EXPECT_TRUE(at.insert({std::lround((s.second - kT0) / kSi), s.first}).second)
          << "time index " << std::lround((s.second - kT0) / kSi) << " stored twice";
    EXPECT_EQ(at.size(), c.again ? 600u : 400u);
    for (int k = 0; k < 6; ++k)
      if (c.again || k < 2 || k > 3)
        EXPECT_EQ(at[100 * k + 7], 1000 * k + 7);
  }
}
