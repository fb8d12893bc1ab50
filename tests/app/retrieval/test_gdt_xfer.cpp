// The XFER retrieval thread against the scripted XFER server; outputs read
// back by plain byte decoding.
#include "retrieval/gdt_xfer.h"
#include "test_gdt_seed_fixture.h"
#include "output/wfdiscwriter.h"

#include "peers/stage.h"
#include "peers/tcp_peer.h"
#include "peers/xfer_server.h"
#include "xfer/xfer.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <map>
#include <memory>

using namespace sljob;
using peers::XferServer;
using peers::XferStep;
using peers::XferTime;

namespace {

using XferJob = Job<GDT_xfer>;

const XferTime kBeg{static_cast<int32_t>(kT0), 0};
const XferTime kEnd{static_cast<int32_t>(kT0) + 3600, 0};

peers::XferWireConfig wireConfig()
{
  peers::XferWireConfig cnf;
  peers::XferWireStation s;
  s.name = "ABC";
  peers::XferWireChannel bhz;
  bhz.name = "BHZ";
  bhz.instype = "STS1";
  bhz.wrdsiz = 4;
  bhz.sintUsec = 25000;
  peers::XferWireChannel bhn = bhz;
  bhn.name = "BHN";
  bhn.wrdsiz = 2;
  s.chn = {bhn, bhz};
  cnf.sta.push_back(s);
  return cnf;
}

std::vector<uint8_t> config()
{
  return peers::xferMessage(peers::xferConfigBody(wireConfig()));
}

// The request the thread must send for ABC's two channels.
std::vector<uint8_t> request()
{
  return peers::xferRequestBytes(1, 2, 30, 71680, 71680, static_cast<int32_t>(getpid()), 1, {1, 0, 1},
                                 {{"ABC", {{"BHN", kBeg, kEnd}, {"BHZ", kBeg, kEnd}}}});
}

// A gen1 packet of channel chn (0 BHN, 1 BHZ) starting at kT0 + sec.
XferStep packet(uint16_t chn, double sec, bool tear, const std::vector<int32_t>& s)
{
  const double t = kT0 + sec;
  const XferTime at{static_cast<int32_t>(t), static_cast<uint32_t>((t - static_cast<int32_t>(t)) * 1e6 + 0.5)};
  return XferStep::raw(peers::xferMessage(peers::xferGen1Body(
      0, chn, at, tear ? 1 : 0, 0, static_cast<int32_t>(s.size()),
      peers::xferSampleBytes(s, chn == 0 ? 2 : 4, peers::kXferBigEndian, false))));
}

XferStep finished()
{
  return XferStep::raw(peers::xferBreak(XFER_FINISHED));
}

using peers::refusedPort;

class GdtXfer : public ::testing::Test
{
protected:
  void SetUp() override
  {
    setupKrsets();
    ASSERT_TRUE(dir.isValid());
    path = dir.path() + '/';
    // Pauses between connection attempts of 10 ms instead of 30 s.
    Xfer_SetWaits(10, 0, 0);
    for (const char* chan : {"BHZ", "BHN"})
      info.AddStaChan(QStringLiteral("ABC"), QString(), QString::fromLatin1(chan), QString(), 40.0, true, true,
                      nullptr);
  }
  void TearDown() override
  {
    Xfer_SetWaits(0, 0, 0);
    Xfer_SetStopFlag(nullptr);
  }
  void keepOld()
  {
    QFile old(path + "job.wfdisc");
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("previous result\n");
  }
  QTemporaryDir dir;
  QString path;
  CNRTSINFO info;
};

}  // namespace

TEST_F(GdtXfer, TearFlagMakesAGapAndTwoByteWordsAreWidened)
{
  const auto z1 = ramp(40, 100000), z2 = ramp(40, -7), z3 = ramp(20, 5);
  const std::vector<int32_t> n = {1, -1, 32767, -32768, 12};
  XferServer server({{XferStep::request(request()), XferStep::raw(config()), packet(1, 10, false, z1),
                      packet(0, 10, false, n), XferStep::raw(peers::xferBreak(XFER_HEARTBEAT)),
                      packet(1, 11, false, z2), packet(1, 20, true, z3), finished()}});
  XferJob job(params(&info, server.port(), path, 1));
  job.run();
  server.join();
  EXPECT_TRUE(server.failures().empty()) << server.failures()[0];
  EXPECT_EQ(job.last().type, 1);
  EXPECT_TRUE(doneWith(job.last().text, "1")) << job.last().text.toStdString();
  EXPECT_TRUE(QDir(path).entryList({QStringLiteral("*.tmp")}, QDir::Files).isEmpty());

  const auto rows = wfdiscRows(path + "job.wfdisc");
  ASSERT_EQ(rows.size(), 3u);
  // The tear closes BHZ's first segment at once; the final pass writes the
  // rest in inventory order (BHN, then BHZ).
  struct Want {
    const char* chan;
    double time;
    int nsamp;
    int foff;
    std::vector<int32_t> samples;
  } want[] = {
      {"BHZ", kT0 + 10, 80, 0, concat(z1, z2)},
      {"BHN", kT0 + 10, 5, 0, n},
      {"BHZ", kT0 + 20, 20, 320, z3},
  };
  for (int i = 0; i < 3; ++i) {
    const QStringList& r = rows[static_cast<size_t>(i)];
    ASSERT_GE(r.size(), 18) << i;
    EXPECT_EQ(r[kChan].toStdString(), want[i].chan) << i;
    EXPECT_NEAR(r[kTime].toDouble(), want[i].time, 1e-4) << i;
    EXPECT_EQ(r[kNsamp].toInt(), want[i].nsamp) << i;
    EXPECT_EQ(r[kFoff].toInt(), want[i].foff) << i;
    EXPECT_EQ(r[kRate].toDouble(), 40.0) << i;
    EXPECT_EQ(i4(readAll(path + r[kDfile]), want[i].foff, want[i].nsamp), want[i].samples) << i;
  }
  ASSERT_EQ(job.writers.size(), 2);
  EXPECT_EQ(job.writers[1]->getgaps(), 1);
  EXPECT_NEAR(job.writers[1]->wfd.time, kT0 + 10, 1e-6);
  EXPECT_NEAR(job.writers[1]->wfd.endtime, kT0 + 20 + 19 * 0.025, 1e-4);
}

TEST_F(GdtXfer, RateOfAFloatIntervalIsTakenAtItsSevenDigits)
{
  // 0.05 s as a float is 0.0500000007: its rate is 20, in the inventory, the
  // wfdisc rows and the results table. One channel's rate comes from the
  // inventory query, the other's (unknown there) from the packets.
  peers::XferWireConfig wire = wireConfig();
  for (peers::XferWireChannel& c : wire.sta[0].chn)
    c.sintUsec = 50000;
  const std::vector<uint8_t> cnf = peers::xferMessage(peers::xferConfigBody(wire));
  const auto cnfRequest = peers::xferRequestBytes(1, 1, 30, 71680, 71680, static_cast<int32_t>(getpid()), 1);
  const auto z = ramp(40, 10);
  const std::vector<int32_t> n = {1, 2, 3};
  XferServer server({{XferStep::request(cnfRequest), XferStep::raw(cnf)},
                     {XferStep::request(request()), XferStep::raw(cnf), packet(1, 10, false, z), packet(0, 10, false, n),
                      finished()}});
  CNRTSINFO inv;
  tnrts_server srv;
  srv.address = QStringLiteral("127.0.0.1");
  srv.port = server.port();
  srv.protocol = 1;
  ASSERT_EQ(inv.LoadConfigFromServer(srv), NRTS_OK);
  ASSERT_EQ(inv.stations.size(), 1);
  ASSERT_EQ(inv.stations[0]->chans.size(), 2);
  inv.stations[0]->selected = true;
  for (CNRTSCHANINFO* c : inv.stations[0]->chans) {
    EXPECT_EQ(c->sps, 20.0) << c->chan.toStdString();
    c->selected = true;
  }
  inv.stations[0]->chans[0]->sps = -1.0;  // BHN: as a job from the command line

  XferJob job(params(&inv, server.port(), path, 1));
  job.run();
  server.join();
  EXPECT_TRUE(server.failures().empty()) << server.failures()[0];
  EXPECT_TRUE(doneWith(job.last().text, "no")) << job.last().text.toStdString();
  const auto rows = wfdiscRows(path + "job.wfdisc");
  ASSERT_EQ(rows.size(), 2u);
  for (const QStringList& r : rows) {
    ASSERT_GE(r.size(), 18);
    EXPECT_EQ(r[kRate].toStdString(), "20") << r[kChan].toStdString();
  }
  // Times within a segment stay the packets' own.
  EXPECT_NEAR(rows[1][sljob::kEnd].toDouble(), kT0 + 10 + 39 * 0.05, 1e-4);
  ASSERT_EQ(job.writers.size(), 2);
  for (const QWfdiscWriter* w : job.writers)
    EXPECT_EQ(w->wfd.samprate, 20.0);
}

TEST_F(GdtXfer, FailuresBeforeTheConversionKeepOldOutputs)
{
  keepOld();
  const int refusing = refusedPort();
  XferJob refused(params(&info, refusing, path, 1));
  refused.run();
  EXPECT_EQ(refused.last().type, 2);
  EXPECT_TRUE(refused.last().text.startsWith(
      QStringLiteral("Couldn't connect to server: 127.0.0.1:%1. Xfer_ErrStr(): ").arg(refusing)))
      << refused.last().text.toStdString();

  // A failure before any packet converts nothing.
  XferServer server({{XferStep::request(request()), XferStep::raw(config()),
                      XferStep::raw(peers::xferBreak(XFER_EREJECT))}});
  XferJob rejected(params(&info, server.port(), path, 1));
  rejected.run();
  EXPECT_EQ(rejected.last().type, 2);
  EXPECT_EQ(rejected.last().text, QStringLiteral("Server i/o error: 127.0.0.1:%1. Xfer_ErrStr(): ").arg(server.port()) +
                                      QString::fromLatin1((xfer_errno = XFER_EREJECT, Xfer_ErrStr())));
  EXPECT_EQ(readAll(path + "job.wfdisc"), QByteArray("previous result\n"));
  EXPECT_TRUE(QDir(path).entryList({QStringLiteral("*.tmp")}, QDir::Files).isEmpty());
}

// A server that fails after the request ends the job after the one wait
// (no attempt more), naming the server and the reason (the time-out text
// for one that stops answering). A reception that fails after some packets
// keeps exactly what arrived, as a stop does, and says that it was saved;
// before any packet nothing is converted and the old outputs stay.
TEST_F(GdtXfer, FailureAfterTheRequestEndsWithItsReasonAndKeepsWhatArrived)
{
  Xfer_SetWaits(10, 0, 300);
  krsets.txt_timeout = QStringLiteral("Connection timeout, no response from server");  // as the window sets it
  const auto z1 = ramp(40, 7), z2 = ramp(40, -300);
  const std::vector<XferStep> twoPackets{XferStep::raw(config()), packet(1, 10, false, z1), packet(1, 11, false, z2)};
  const QString saved = QStringLiteral("Server i/o error; the data received before the failure was saved: ");
  const QString timeout = QStringLiteral("Connection timeout, no response from server: 127.0.0.1:%1");
  const struct {
    const char* name;
    std::vector<XferStep> before;  // after the request
    XferStep tail;
    QString last;  // %1 the port
  } cases[] = {
      {"silence before the reply", {}, XferStep::silence(2000), timeout},
      {"error break", twoPackets, XferStep::raw(peers::xferBreak(XFER_EREJECT)),
       saved + QStringLiteral("127.0.0.1:%1. Xfer_ErrStr(): ") +
           QString::fromLatin1((xfer_errno = XFER_EREJECT, Xfer_ErrStr()))},
      {"dropped link", twoPackets, XferStep::close(),
       saved + QStringLiteral("127.0.0.1:%1. Xfer_ErrStr(): ") +
           QString::fromLatin1((xfer_errno = XFER_EHANGUP, Xfer_ErrStr()))},
      {"silence after packets", twoPackets, XferStep::silence(2000), saved + timeout},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    keepOld();
    std::vector<XferStep> steps{XferStep::request(request())};
    steps.insert(steps.end(), c.before.begin(), c.before.end());
    steps.push_back(c.tail);
    XferServer server({steps, steps}, 1500);
    XferJob job(params(&info, server.port(), path, 1));
    job.run();
    server.join();
    EXPECT_EQ(server.accepted(), 1);
    EXPECT_EQ(job.last().type, 2);
    EXPECT_EQ(job.last().text, c.last.arg(server.port()));
    if (c.before.empty()) {
      EXPECT_EQ(readAll(path + "job.wfdisc"), QByteArray("previous result\n"));
    } else {
      const auto rows = wfdiscRows(path + "job.wfdisc");
      ASSERT_EQ(rows.size(), 1u);
      EXPECT_EQ(rows[0][kChan], QStringLiteral("BHZ"));
      EXPECT_EQ(rows[0][kNsamp].toInt(), 80);
      EXPECT_EQ(i4(readAll(path + rows[0][kDfile])), concat(z1, z2));
    }
    EXPECT_TRUE(QDir(path).entryList({QStringLiteral("*.tmp")}, QDir::Files).isEmpty());
  }
}

TEST_F(GdtXfer, StopEndsTheRetriesAndTheReception)
{
  // With the stop flag set before the job starts no connection is made and
  // the job ends with the stopped line, not a connection error.
  std::atomic<int> stop{1};
  GDT_params p = params(&info, refusedPort(), path, 1);
  p.stop = &stop;
  QElapsedTimer clock;
  clock.start();
  XferJob refused(p);
  refused.run();
  EXPECT_LT(clock.elapsed(), 3000);
  EXPECT_EQ(refused.last().text, QStringLiteral("Stopped by the user; no data had arrived before the stop"));

  // A stop while the reading thread waits for the next packet, in the
  // server's silence after the first one, ends that wait within its second
  // (a few allowed for a busy machine), far below the 20 s silence; what
  // came is converted and the line says so.
  stop = 0;
  const auto z = ramp(10, 3);
  XferServer server({{XferStep::request(request()), XferStep::raw(config()), packet(1, 10, false, z),
                      XferStep::silence(20000), packet(1, 11, false, ramp(10, 9)), XferStep::silence(20000)}});
  p.server.port = server.port();
  XferJob job(p);
  const long reader = peers::currentThreadId();
  peers::StopWhen stopper(
      [&] { return job.countStarting(QStringLiteral("ABC : BHZ")) > 0 && peers::threadWaitsInPoll(reader); },
      [&stop] { stop = 1; });
  job.run();
  const auto ended = std::chrono::steady_clock::now();
  stopper.join();
  EXPECT_TRUE(stopper.reached());
  EXPECT_LT(stopper.msFromStopTo(ended), 3000);
  EXPECT_EQ(job.last().text, QStringLiteral("Stopped by the user; the data received before the stop was saved"));
  const auto rows = wfdiscRows(path + "job.wfdisc");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(i4(readAll(path + rows[0][kDfile])), z);
}

TEST_F(GdtXfer, PacketsThatCannotBeConvertedNeverReachTheSpool)
{
  const auto z = ramp(10, 3);
  const std::vector<XferStep> steps{
      XferStep::request(request()), XferStep::raw(config()),
      XferStep::raw(peers::xferMessage(peers::xferOpaqueBody(XFER_WAVSEED, std::vector<uint8_t>(64, 7)))),
      packet(1, 10, false, z), finished()};
  XferServer server({steps});
  XferJob job(params(&info, server.port(), path, 1));
  job.run();
  EXPECT_TRUE(job.has(QStringLiteral("Packet that cannot be converted skipped: format 2")));
  // It may have been BHZ's first packet, its format code damaged: BHZ
  // begins after the window does, and the hole is counted.
  EXPECT_TRUE(doneWith(job.last().text, "1")) << job.last().text.toStdString();
  const auto rows = wfdiscRows(path + "job.wfdisc");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(i4(readAll(path + rows[0][kDfile])), z);

  // The notice in Russian, the word for the format too.
  krsets.lang = 1;
  XferServer again({steps});
  XferJob ru(params(&info, again.port(), path, 1));
  ru.run();
  EXPECT_TRUE(ru.has(QString::fromUtf8("Пропущен пакет, который нельзя преобразовать: формат 2")))
      << ru.last().text.toStdString();
}

// A message whose length was damaged so that it takes in the packets after
// it, up to where one begins, does not decode: the packets it swallowed
// are holes of their own streams, which the gap count must not leave out.
TEST_F(GdtXfer, MessageThatSwallowedPacketsCountsWhatItMayHaveHeld)
{
  const auto z = ramp(40, 100), n = ramp(40, 7);
  auto bytes = [](const XferStep& s) { return s.bytes; };
  std::vector<uint8_t> big = bytes(packet(1, 10, false, z));
  const std::vector<uint8_t> n10 = bytes(packet(0, 10, false, n)), z11 = bytes(packet(1, 11, false, z));
  big.insert(big.end(), n10.begin(), n10.end());
  big.insert(big.end(), z11.begin(), z11.end());
  const uint32_t len = static_cast<uint32_t>(big.size() - 4);
  for (int k = 0; k < 4; ++k)
    big[static_cast<size_t>(k)] = static_cast<uint8_t>(len >> (24 - 8 * k));
  XferServer server({{XferStep::request(request()), XferStep::raw(config()), XferStep::raw(big),
                      packet(0, 11, false, n), packet(1, 12, false, z), finished()}});
  XferJob job(params(&info, server.port(), path, 1));
  job.run();
  server.join();
  // BHZ lost 10 and 11 s, BHN 10 s: both begin late for want of them.
  const QString last = job.last().text;
  ASSERT_TRUE(last.startsWith(QStringLiteral("Done ("))) << last.toStdString();
  EXPECT_GE(last.mid(6).section(' ', 0, 0).toLong(), 2) << last.toStdString();
  const auto rows = wfdiscRows(path + "job.wfdisc");
  ASSERT_EQ(rows.size(), 2u);
}

// A packet of a channel the job did not ask for (one the configuration
// lists, or the index of a requested one damaged) costs only itself: the
// channels asked for are stored whole and the job ends as it should.
TEST_F(GdtXfer, PacketOfAChannelNotAskedForCostsOnlyItself)
{
  peers::XferWireConfig wire = wireConfig();
  peers::XferWireChannel bhe = wire.sta[0].chn[1];
  bhe.name = "BHE";
  wire.sta[0].chn.push_back(bhe);
  const auto z1 = ramp(40, 100), e = ramp(40, 5000), z2 = ramp(40, -9);
  XferServer server({{XferStep::request(request()), XferStep::raw(peers::xferMessage(peers::xferConfigBody(wire))),
                      packet(1, 10, false, z1), packet(2, 11, false, e), packet(1, 11, false, z2),
                      packet(2, 12, false, e), finished()}});
  XferJob job(params(&info, server.port(), path, 1));
  job.run();
  server.join();
  EXPECT_EQ(job.last().type, 1);
  EXPECT_TRUE(job.last().text.startsWith(QStringLiteral("Done ("))) << job.last().text.toStdString();
  // Named once, for its first packet.
  EXPECT_EQ(job.countStarting(QStringLiteral("Packet of a channel not requested skipped: ")), 1);
  EXPECT_TRUE(job.has(QStringLiteral("Packet of a channel not requested skipped: ABC : BHE 2011:185-00:00:11.000")));
  const auto rows = wfdiscRows(path + "job.wfdisc");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][kChan], QStringLiteral("BHZ"));
  EXPECT_EQ(i4(readAll(path + rows[0][kDfile])), concat(z1, z2));
}

TEST_F(GdtXfer, SelectionBeyondTheRequestIsRefusedBeforeConnecting)
{
  struct Case {
    const char* name;
    std::function<void(CNRTSINFO&)> fill;
    QString message;
  } cases[] = {
      {"long station", [](CNRTSINFO& i) { i.AddStaChan("ABCDEFGH", {}, "BHZ", {}, 40, true, true, nullptr); },
       QStringLiteral("Name too long for an XFER request (at most 7 characters): ABCDEFGH")},
      {"long channel", [](CNRTSINFO& i) { i.AddStaChan("ABC", {}, "BHZ", "00123", 40, true, true, nullptr); },
       QStringLiteral("Name too long for an XFER request (at most 7 characters): BHZ00123")},
      {"too many channels",
       [](CNRTSINFO& i) {
         for (int c = 0; c < 129; ++c)
           i.AddStaChan("ABC", {}, QString::number(c), {}, 40, true, true, nullptr);
       },
       QStringLiteral("Too many channels selected for an XFER request (at most 256 stations of 128 channels)")},
      {"too many stations",
       [](CNRTSINFO& i) {
         for (int s = 0; s < 257; ++s)
           i.AddStaChan(QString::number(s), {}, "BHZ", {}, 40, true, true, nullptr);
       },
       QStringLiteral("Too many channels selected for an XFER request (at most 256 stations of 128 channels)")},
  };
  for (const Case& c : cases) {
    CNRTSINFO sel;
    c.fill(sel);
    XferJob job(params(&sel, refusedPort(), path, 1));
    job.run();
    EXPECT_EQ(job.last().type, 2) << c.name;
    EXPECT_EQ(job.last().text, c.message) << c.name;
    EXPECT_FALSE(job.has(QStringLiteral("Connecting"))) << c.name;
  }
}

TEST_F(GdtXfer, SpoolRecordsRoundTripAndBadOnesAreRefused)
{
  auto p = std::make_unique<xfer_packet>();
  memset(p.get(), 0, sizeof *p);
  strcpy(p->sta, "ABC");
  strcpy(p->chn, "BHZ");
  strcpy(p->instype, "STS1");
  p->sint = 0.025f;
  p->beg = kT0 + 0.5;
  p->end = kT0 + 0.5 + 2 * 0.025;
  p->tear = 1;
  p->nsamp = 3;
  int32_t s[3] = {7, -8, 9};
  p->data = s;
  QFile f(path + "spool");
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  ASSERT_EQ(GDT_xfer::Xfer_WrtPacket_kr(&f, p.get()), 0);
  EXPECT_EQ(f.size(), 84 + 12);

  auto back = std::make_unique<xfer_packet>();
  f.seek(0);
  ASSERT_EQ(GDT_xfer::Xfer_RdPacket_kr(&f, back.get()), 0);
  EXPECT_STREQ(back->sta, "ABC");
  EXPECT_STREQ(back->instype, "STS1");
  EXPECT_EQ(back->beg, p->beg);
  EXPECT_EQ(back->tear, 1);
  EXPECT_EQ(back->data, back->samples);
  EXPECT_EQ(std::vector<int32_t>(back->data, back->data + 3), std::vector<int32_t>(s, s + 3));
  EXPECT_EQ(GDT_xfer::Xfer_RdPacket_kr(&f, back.get()), -1);  // the end of the file

  // A short sample block, then an nsamp beyond the packet's buffer.
  f.resize(84 + 8);
  f.seek(0);
  EXPECT_EQ(GDT_xfer::Xfer_RdPacket_kr(&f, back.get()), -17);
  const int32_t tooMany = 8193;
  f.seek(80);
  f.write(reinterpret_cast<const char*>(&tooMany), 4);
  f.seek(0);
  EXPECT_EQ(GDT_xfer::Xfer_RdPacket_kr(&f, back.get()), -16);
}

namespace {

// BHZ's samples as stored, read back from the wfdisc rows: sample index
// (40 Hz from kT0) to value, each index stored once.
std::map<long, int32_t> storedBhz(const QString& path)
{
  std::map<long, int32_t> out;
  for (const QStringList& r : wfdiscRows(path + "job.wfdisc")) {
    if (r[kChan] != QStringLiteral("BHZ"))
      continue;
    const auto v = i4(readAll(path + r[kDfile]), r[kFoff].toInt(), r[kNsamp].toInt());
    const long first = std::lround((r[kTime].toDouble() - kT0) * 40.0);
    for (size_t k = 0; k < v.size(); ++k)
      EXPECT_TRUE(out.insert({first + static_cast<long>(k), v[k]}).second) << "sample " << first + long(k) << " twice";
  }
  return out;
}

}  // namespace

// Samples, not packets, decide: every sample goes to its own time, a time
// the stream holds already is not stored again (and named once), and
// packets out of order or after a hole are rows of their own. The gap
// count may exceed the holes, never fall short of them.
TEST_F(GdtXfer, EverySampleIsStoredOnceAtItsTime)
{
  const auto z1 = ramp(40, 100), z2 = ramp(40, 2000), z3 = ramp(40, -500), late = ramp(40, 9000);
  // 20 samples of z1 again, then 20 new ones, from 10.5 s on.
  std::vector<int32_t> half(z1.begin() + 20, z1.end());
  const std::vector<int32_t> fresh(z2.begin(), z2.begin() + 20);
  half.insert(half.end(), fresh.begin(), fresh.end());
  const std::vector<int32_t> rest(z2.begin() + 20, z2.end());
  struct Case {
    const char* name;
    std::vector<XferStep> packets;
    std::map<long, int32_t> want;  // index from kT0 at 40 Hz
    int rows;
    long minGaps;    // holes among the samples served
    QString again;   // the notice of what was sent again, when there is one
  };
  auto at = [](long first, const std::vector<int32_t>& v) {
    std::map<long, int32_t> m;
    for (size_t k = 0; k < v.size(); ++k)
      m[first + static_cast<long>(k)] = v[k];
    return m;
  };
  auto join = [](std::map<long, int32_t> a, const std::map<long, int32_t>& b) {
    a.insert(b.begin(), b.end());
    return a;
  };
  const QString again = QStringLiteral("Samples received before and sent again by the server dropped: ABC.BHZ, ");
  const Case cases[] = {
      {"a packet sent twice",
       {packet(1, 10, false, z1), packet(1, 10, false, z1), packet(1, 11, false, z2)},
       join(at(400, z1), at(440, z2)), 1, 0, again + "2011:185-00:00:10.000 to 2011:185-00:00:10.975"},
      {"a packet that overlaps in part",
       {packet(1, 10, false, z1), packet(1, 10.5, false, half), packet(1, 11.5, false, rest)},
       join(at(400, z1), at(440, z2)), 1, 0, again + "2011:185-00:00:10.500 to 2011:185-00:00:10.975"},
      {"packets out of order",
       {packet(1, 10, false, z1), packet(1, 12, false, z3), packet(1, 11, false, z2)},
       join(join(at(400, z1), at(440, z2)), at(480, z3)), 3, 0, {}},
      {"a hole without the tear flag",
       {packet(1, 10, false, z1), packet(1, 20, false, late)}, join(at(400, z1), at(800, late)), 2, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<XferStep> steps{XferStep::request(request()), XferStep::raw(config())};
    steps.insert(steps.end(), c.packets.begin(), c.packets.end());
    steps.push_back(finished());
    XferServer server({steps});
    XferJob job(params(&info, server.port(), path, 1));
    job.run();
    server.join();
    const QString last = job.last().text;
    ASSERT_TRUE(last.startsWith(QStringLiteral("Done ("))) << last.toStdString();
    const long gaps = doneWith(last, "no") ? 0 : last.mid(6).section(' ', 0, 0).toLong();
    EXPECT_GE(gaps, c.minGaps) << last.toStdString();
    EXPECT_EQ(storedBhz(path), c.want);
    int rows = 0;
    for (const QStringList& r : wfdiscRows(path + "job.wfdisc"))
      rows += r[kChan] == QStringLiteral("BHZ");
    EXPECT_EQ(rows, c.rows);
    if (!c.again.isEmpty())
      EXPECT_EQ(job.count(c.again, 3), 1);
    else
      EXPECT_EQ(job.countStarting(again.left(20)), 0);
  }
}

// Only samples the job did not hold give the retry budget back: a server
// that sends one packet again and again, heartbeats or a byte now and
// then ends the job once the budget (shortened here) is spent, with a line
// that says what the server did, not that it never answered.
TEST_F(GdtXfer, ServerThatSendsNothingUsableEndsWithinTheBudgetSayingSo)
{
  // A connection attempt must fit the budget: its send and receive waits
  // are shortened with it.
  const int limitMs = 1500, waitMs = 300;
  Xfer_SetWaits(10, waitMs, waitMs);
  const auto z = ramp(40, 11);
  const int endlessMs = 8000;  // far beyond the budget
  auto repeat = [&](std::vector<XferStep> head, const std::vector<XferStep>& unit, int unitMs) {
    for (int ms = 0; ms < endlessMs; ms += unitMs)
      head.insert(head.end(), unit.begin(), unit.end());
    head.push_back(finished());
    return head;
  };
  const std::vector<XferStep> start{XferStep::request(request()), XferStep::raw(config())};
  std::vector<XferStep> withData = start;
  withData.push_back(packet(1, 10, false, z));
  const auto trickle = peers::xferMessage(peers::xferGen1Body(0, 1, {static_cast<int32_t>(kT0) + 11, 0}, 0, 0, 40,
                                                              peers::xferSampleBytes(z, 4, peers::kXferBigEndian, false)));
  std::vector<XferStep> bytes;
  for (uint8_t b : trickle) {
    bytes.push_back(XferStep::raw({b}));
    bytes.push_back(XferStep::silence(50));
  }
  const QString unusable = QStringLiteral("The server 127.0.0.1:%1 sent nothing usable for ");
  const struct {
    const char* name;
    std::vector<XferStep> steps;
    bool saved;
  } cases[] = {
      {"the same packet again and again", repeat(withData, {packet(1, 10, false, z), XferStep::silence(50)}, 50),
       true},
      {"heartbeats", repeat(start, {XferStep::raw(peers::xferBreak(XFER_HEARTBEAT)), XferStep::silence(50)}, 50),
       false},
      {"a byte now and then", repeat(withData, bytes, 50 * static_cast<int>(trickle.size())), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    keepOld();
    XferServer server(std::vector<std::vector<XferStep>>{c.steps});
    XferJob job(params(&info, server.port(), path, 1));
    job.setBudgetLimit(limitMs);
    QElapsedTimer clock;
    clock.start();
    job.run();
    const qint64 took = clock.elapsed();
    // The budget's limit, and the conversion's moment.
    EXPECT_LT(took, limitMs + 500);
    EXPECT_EQ(job.last().type, 2);
    const QString last = job.last().text;
    EXPECT_TRUE(last.startsWith(unusable.arg(server.port()))) << last.toStdString();
    EXPECT_EQ(last.contains(QStringLiteral("; the data received was saved")), c.saved) << last.toStdString();
    if (c.saved) {
      const auto rows = wfdiscRows(path + "job.wfdisc");
      ASSERT_EQ(rows.size(), 1u);
      ASSERT_GE(rows[0].size(), 18);
      EXPECT_EQ(i4(readAll(path + rows[0][kDfile])), z);
    } else {
      EXPECT_EQ(readAll(path + "job.wfdisc"), QByteArray("previous result\n"));
    }
  }
}

// The same rule in Mini-SEED output, read back with libmseed's reader: each
// record's samples at the record's own start time, none twice.
TEST_F(GdtXfer, MiniSeedRecordsHoldEverySampleOnceAtItsTime)
{
  const auto z1 = ramp(40, 100), z2 = ramp(40, 2000), z3 = ramp(40, -500);
  XferServer server({{XferStep::request(request()), XferStep::raw(config()), packet(1, 10, false, z1),
                      packet(1, 12, false, z3), packet(1, 10, false, z1), packet(1, 11, false, z2), finished()}});
  XferJob job(params(&info, server.port(), path, 1, 2));
  job.run();
  server.join();
  ASSERT_TRUE(job.last().text.startsWith(QStringLiteral("Done ("))) << job.last().text.toStdString();
  const QStringList files = QDir(path).entryList({QStringLiteral("*BHZ*.mseed")}, QDir::Files);
  ASSERT_EQ(files.size(), 1) << QDir(path).entryList(QDir::Files).join(' ').toStdString();
  const std::string bytes = readAll(path + files[0]).toStdString();
  std::map<long, int32_t> got;
  for (size_t at = 0; at + 512 <= bytes.size(); at += 512) {
    MSRecord* msr = nullptr;
    std::string rec = bytes.substr(at, 512);
    ASSERT_EQ(msr_parse(&rec[0], 512, &msr, 512, 1, 0), MS_NOERROR);
    ASSERT_EQ(msr->sampletype, 'i');
    const long first = std::lround((MS_HPTIME2EPOCH(static_cast<double>(msr->starttime)) - kT0) * 40.0);
    const int32_t* s = static_cast<const int32_t*>(msr->datasamples);
    for (int64_t k = 0; k < msr->numsamples; ++k)
      EXPECT_TRUE(got.insert({first + static_cast<long>(k), s[k]}).second) << "sample " << first + k << " twice";
    msr_free(&msr);
  }
  std::map<long, int32_t> want;
  for (size_t k = 0; k < 40; ++k) {
    want[400 + long(k)] = z1[k];
    want[440 + long(k)] = z2[k];
    want[480 + long(k)] = z3[k];
  }
  EXPECT_EQ(got, want);
}
