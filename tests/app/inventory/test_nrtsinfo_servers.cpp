// The inventory queries against the scripted ISI, XFER, SeedLink and ArcLink
// servers: what each answer puts into the inventory and the code of each
// failure. The queries that sit through the ArcLink waits are in
// test_nrtsinfo_slow.cpp.
#include "settings/krsets.h"
#include "inventory/nrtsinfo.h"
#include "settings/servers.h"

#include "iacp/iacp.h"
#include "peers/arclink_server.h"
#include "peers/isi_server.h"
#include "peers/seedlink_server.h"
#include "peers/tcp_peer.h"
#include "peers/xfer_server.h"
#include "../windows/stdout_capture.h"
#include "seedlink/seedlink.h"
#include "xfer/xfer.h"

#include <QStringList>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

using peers::IacpScript;
using peers::IacpServer;
using peers::IacpStep;
using peers::IsiName;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

namespace {

long msSince(Clock::time_point t0)
{
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count());
}

tnrts_server server(int port, int protocol)
{
  tnrts_server s;
  s.address = "127.0.0.1";
  s.port = port;
  s.protocol = protocol;
  return s;
}

using peers::refusedPort;

// "net.station: chan/loc sps [tbeg tend]" per channel, in inventory order.
QStringList dump(const CNRTSINFO& inv)
{
  QStringList l;
  for (const CNRTSSTAINFO* s : inv.stations)
    for (const CNRTSCHANINFO* c : s->chans)
      l << QString("%1.%2: %3/%4 %5 %6 %7")
               .arg(s->net, s->name, c->chan, c->lcode)
               .arg(c->sps)
               .arg(c->tbeg, 0, 'f', 0)
               .arg(c->tend, 0, 'f', 0);
  return l;
}

// An inventory with one station to show what a failed query leaves.
void fillOld(CNRTSINFO& inv)
{
  inv.AddStaChan("OLD", "", "BHZ", "", 20, true, true, nullptr);
}

// ---- ISI ------------------------------------------------------------------

IacpStep isiCnf(const IsiName& name, int16_t factor, int16_t multiplier)
{
  peers::IsiCnf c;
  c.name = name;
  c.factor = factor;
  c.multiplier = multiplier;
  return IacpStep::frame(peers::kIsiCnf, peers::isiCnfBytes(c));
}

IacpStep isiSoh(const IsiName& name, double tofs, double tols)
{
  peers::IsiSoh s;
  s.name = name;
  s.tofs = tofs;
  s.tols = tols;
  return IacpStep::frame(peers::kIsiSoh, peers::isiSohBytes(s));
}

IacpScript asked(uint32_t question, std::vector<IacpStep> answer)
{
  IacpScript s;
  s.steps.push_back(IacpStep::await(question));
  s.steps.insert(s.steps.end(), answer.begin(), answer.end());
  s.steps.push_back(IacpStep::frame(0));
  return s;
}

class IsiInventory : public ::testing::Test {
protected:
  void SetUp() override { nrtsSetIsiRetryWait(20); }
  void TearDown() override { nrtsSetIsiRetryWait(0); }
};

}  // namespace

TEST_F(IsiInventory, ConfigurationThenTimes)
{
  const double t0 = 1325771107.0;
  IacpServer srv({asked(peers::kIsiReqCnf,
                        {isiCnf({"ABC", "BHZ", "  "}, 20, 1), isiCnf({"XYZ", "LHZ", "10"}, -10, 1),
                         isiCnf({"ABC", "BHE", "  "}, 40, 1), isiCnf({"ABC", "ACE", "  "}, 0, 1)}),
                  asked(peers::kIsiReqSoh, {isiSoh({"ABC", "BHZ", "  "}, t0, t0 + 3600),
                                            isiSoh({"QQQ", "BHZ", "  "}, t0, t0),
                                            isiSoh({"XYZ", "LHZ", "10"}, t0 - 60, t0 + 60),
                                            isiSoh({"XYZ", "LHZ", "00"}, 1, 2)})});
  CNRTSINFO inv;
  fillOld(inv);
  ASSERT_EQ(inv.LoadConfigFromServer(server(srv.port(), 0)), NRTS_OK);
  // Stations in their order of arrival, channels by code, codes as sent,
  // a zero rate pair unknown.
  EXPECT_EQ(dump(inv), (QStringList{".ABC: ACE/   -1 -1 -1", ".ABC: BHE/   40 -1 -1", ".ABC: BHZ/   20 -1 -1",
                                    ".XYZ: LHZ/10 0.1 -1 -1"}));
  ASSERT_EQ(inv.LoadTimeInfo(server(srv.port(), 0)), NRTS_OK);
  EXPECT_EQ(dump(inv), (QStringList{".ABC: ACE/   -1 -1 -1", ".ABC: BHE/   40 -1 -1",
                                    ".ABC: BHZ/   20 1325771107 1325774707", ".XYZ: LHZ/10 0.1 1325771047 1325771167"}));
  srv.join();
  EXPECT_TRUE(srv.failures().empty()) << srv.failures()[0];
}

TEST_F(IsiInventory, UnreachableServerKeepsTheList)
{
  // Every attempt of the client is accepted and dropped at once: a script
  // for each attempt the two queries can make.
  std::vector<IacpScript> dropped(2 * IACP_MAX_CONNECT_ATTEMPTS);
  for (IacpScript& s : dropped) {
    s.handshake.skip = true;
    s.steps = {IacpStep::close()};
  }
  IacpServer closing(dropped, 5000);
  const int ports[] = {refusedPort(), closing.port()};
  for (int port : ports) {
    CNRTSINFO inv;
    fillOld(inv);
    const auto t0 = Clock::now();
    StdoutCapture out;
    EXPECT_EQ(inv.LoadConfigFromServer(server(port, 0)), NRTS_FAILED) << port;
    EXPECT_EQ(inv.LoadTimeInfo(server(port, 0)), NRTS_FAILED) << port;
    EXPECT_LT(msSince(t0), 10000);
    EXPECT_EQ(dump(inv), QStringList{".OLD: BHZ/ 20 -1 -1"}) << port;
    // The client's line says whether a connection was made at all.
    const QStringList lines = out.lines();
    const bool connected = port == closing.port();
    EXPECT_EQ(lines.filter("unable to connect").size(), connected ? 0 : 2) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.filter(QString("127.0.0.1:%1 connected, no handshake").arg(port)).size(), connected ? 2 : 0)
        << lines.join('\n').toStdString();
  }
}

// ---- XFER -------------------------------------------------------------------

namespace {

peers::XferWireChannel xferChannel(const char* name, uint32_t sintUsec, int32_t beg, int32_t end)
{
  peers::XferWireChannel c;
  c.name = name;
  c.instype = "STS1";
  c.sintUsec = sintUsec;
  c.beg.sec = beg;
  c.end.sec = end;
  return c;
}

peers::XferWireConfig xferConfig(uint16_t format)
{
  peers::XferWireConfig cnf;
  cnf.format = format;
  peers::XferWireStation abc;
  abc.name = "ABC";
  abc.chn = {xferChannel("bhz", 25000, 1000, 2000), xferChannel("BHE", 50000, 1100, 2100),
             xferChannel("lhz", 0, 1200, 2200)};
  peers::XferWireStation none;
  none.name = "NONE";
  peers::XferWireStation xyz;
  xyz.name = "XYZ";
  xyz.chn = {xferChannel("lhz", 1000000, 3000, 4000)};
  cnf.sta = {abc, none, xyz};
  return cnf;
}

class XferInventory : public ::testing::Test {
protected:
  void SetUp() override { Xfer_SetWaits(10, 0, 2000); }
  void TearDown() override { Xfer_SetWaits(0, 0, 0); }
};

}  // namespace

TEST_F(XferInventory, ConfigurationInBothFormats)
{
  const Bytes request = peers::xferRequestBytes(1, 1, 30, 71680, 71680, static_cast<int32_t>(getpid()), 1);
  for (uint16_t format : {1, 2}) {
    SCOPED_TRACE(format);
    const Bytes reply = peers::xferMessage(peers::xferConfigBody(xferConfig(format)));
    peers::XferServer srv({{peers::XferStep::request(request), peers::XferStep::raw(reply)},
                           {peers::XferStep::request(request), peers::XferStep::raw(reply)}});
    CNRTSINFO inv;
    fillOld(inv);
    ASSERT_EQ(inv.LoadConfigFromServer(server(srv.port(), 1)), NRTS_OK);
    // A station without channels adds nothing; locations are empty; a zero
    // interval gives an unknown rate.
    EXPECT_EQ(dump(inv), (QStringList{".ABC: BHE/ 20 -1 -1", ".ABC: bhz/ 40 -1 -1", ".ABC: lhz/ -1 -1 -1",
                                      ".XYZ: lhz/ 1 -1 -1"}));
    inv.stations[0]->chans[0]->selected = true;
    inv.AddStaChan("QQQ", "", "BHZ", "", 1, false, false, nullptr);
    ASSERT_EQ(inv.LoadTimeInfo(server(srv.port(), 1)), NRTS_OK);
    EXPECT_EQ(dump(inv), (QStringList{".ABC: BHE/ 20 1100 2100", ".ABC: bhz/ 40 1000 2000", ".ABC: lhz/ -1 1200 2200",
                                      ".XYZ: lhz/ 1 3000 4000", ".QQQ: BHZ/ 1 -1 -1"}));
    EXPECT_TRUE(inv.stations[0]->chans[0]->selected);
    srv.join();
    EXPECT_TRUE(srv.failures().empty()) << srv.failures()[0];
  }
}

TEST_F(XferInventory, UnreachableServerKeepsTheList)
{
  peers::XferServer closing({{peers::XferStep::close()}, {peers::XferStep::close()}, {peers::XferStep::close()}},
                            5000);
  const int ports[] = {refusedPort(), closing.port()};
  for (int port : ports) {
    CNRTSINFO inv;
    fillOld(inv);
    const auto t0 = Clock::now();
    EXPECT_EQ(inv.LoadConfigFromServer(server(port, 1)), NRTS_FAILED) << port;
    EXPECT_LT(msSince(t0), 5000);
    EXPECT_EQ(dump(inv), QStringList{".OLD: BHZ/ 20 -1 -1"}) << port;
  }
}

// A server that takes the connection and never answers: a time-out, as
// every protocol's no-answer is, with no system reason of a connection
// never made.
TEST_F(XferInventory, SilentServerIsATimeOut)
{
  peers::MuteServer mute(XFER_MAXATTEMPTS, 30000);
  CNRTSINFO inv;
  fillOld(inv);
  EXPECT_EQ(inv.LoadConfigFromServer(server(mute.port(), 1)), NRTS_TIMEOUT);
  EXPECT_EQ(inv.LoadTimeInfo(server(mute.port(), 1)), NRTS_TIMEOUT);
  EXPECT_GE(mute.accepted(), 1);
  EXPECT_TRUE(inv.failure.isEmpty()) << inv.failure.toStdString();
  EXPECT_EQ(dump(inv), QStringList{".OLD: BHZ/ 20 -1 -1"});
}

// ---- SeedLink -----------------------------------------------------------------

namespace {

void be16(std::string& s, size_t at, uint16_t v)
{
  s[at] = static_cast<char>(v >> 8);
  s[at + 1] = static_cast<char>(v & 0xff);
}

// A Mini-SEED INFO record: the fixed header, written here byte by byte, and
// the text in its data section, the sample count giving the text's length.
std::string infoRecord(const std::string& text, const char* channel = "INF", uint16_t dataOffset = 56,
                       char quality = 'D')
{
  std::string r(512, '\0');
  r.replace(0, 6, "000001");
  r[6] = quality;
  r[7] = ' ';
  r.replace(8, 5, "INFO ");
  r.replace(13, 2, "  ");
  r.replace(15, 3, channel);
  r.replace(18, 2, "  ");
  be16(r, 20, 2026);  // year, day 350, 12:00:00
  be16(r, 22, 350);
  r[24] = 12;
  be16(r, 30, static_cast<uint16_t>(text.size()));
  be16(r, 44, dataOffset);
  if (dataOffset < 512)
    r.replace(dataOffset, std::min(text.size(), static_cast<size_t>(512 - dataOffset)), text);
  return r;
}

// The answer split into INFO packets of at most 400 bytes of text.
std::vector<std::string> infoPackets(const std::string& xml, const char* channel = "INF")
{
  std::vector<std::string> v;
  for (size_t at = 0; at < xml.size(); at += 400) {
    const bool last = at + 400 >= xml.size();
    v.push_back(peers::slInfoPacket(!last, infoRecord(xml.substr(at, 400), channel)));
  }
  return v;
}

const std::string kStreams =
    "<?xml version=\"1.0\"?>\n"
    "<seedlink software=\"SeedLink v3.1 (2021.075 test)\" organization=\"Test\" started=\"2026/12/16 00:00:00.0000\">\n"
    " <station name=\"ABC\" network=\"II\" description=\"first\" begin_seq=\"000000\" end_seq=\"00FFFF\" "
    "stream_check=\"enabled\">\n"
    "  <stream location=\"00\" seedname=\"BHZ\" type=\"D\" begin_time=\"2001/02/03 04:05:06.1234\" "
    "end_time=\"2001/02/03 05:05:06.0000\" begin_recno=\"0\" end_recno=\"99\" gap_check=\"enabled\" gap_treshold=\"6\" "
    "gaps=\"0\"/>\n"
    "  <stream location=\"00\" seedname=\"BHE\" type=\"D\" begin_time=\"2001/02/03 04:05:06.0000\" "
    "end_time=\"2001/02/03 05:05:06.0000\"/>\n"
    "  <stream location=\"\" seedname=\"LOG\" type=\"L\" begin_time=\"2001/02/03 04:05:06.0000\" "
    "end_time=\"2001/02/03 05:05:06.0000\"/>\n"
    " </station>\n"
    " <station name=\"OFF\" network=\"II\" description=\"disabled\" stream_check=\"disabled\">\n"
    "  <stream location=\"\" seedname=\"BHZ\" type=\"D\"/>\n"
    " </station>\n"
    " <station name=\"XYZ\" network=\"IU\" stream_check=\"enabled\">\n"
    "  <stream location=\"10\" seedname=\"HHZ\" type=\"D\" begin_time=\"2001/02/03 04:05:06.0000\" end_time=\"\"/>\n"
    " </station>\n"
    "</seedlink>\n";

peers::SeedLinkSession session(std::vector<std::string> info)
{
  peers::SeedLinkSession s;
  s.info["STREAMS"] = std::move(info);
  s.holdMs = 2000;
  return s;
}

}  // namespace

TEST(SeedlinkInventory, InfoStreamsAnswer)
{
  const std::vector<std::string> packets = infoPackets(kStreams);
  ASSERT_GE(packets.size(), 3u);
  peers::SeedLinkServer srv({session(packets), session(packets)});
  CNRTSINFO inv;
  fillOld(inv);
  ASSERT_EQ(inv.LoadConfigFromServer(server(srv.port(), 2)), NRTS_OK);
  EXPECT_EQ(dump(inv), (QStringList{"II.abc: bhe/00 0 981173106 981176706", "II.abc: bhz/00 0 981173106 981176706",
                                    "IU.xyz: hhz/10 0 981173106 0"}));
  EXPECT_EQ(inv.xmlbuf, nullptr);
  EXPECT_EQ(inv.slmsr, nullptr);

  // The time query merges: a channel it had keeps its rate and selection,
  // one it lacked is added, nothing goes.
  CNRTSCHANINFO* bhz = inv.stations[0]->chans[1];
  bhz->sps = 20;
  bhz->selected = true;
  bhz->tbeg = bhz->tend = -1;
  delete inv.stations[1]->chans.takeFirst();
  inv.AddStaChan("OLD", "", "BHZ", "", 20, false, false, nullptr);
  ASSERT_EQ(inv.LoadTimeInfo(server(srv.port(), 2)), NRTS_OK);
  EXPECT_EQ(dump(inv), (QStringList{"II.abc: bhe/00 0 981173106 981176706", "II.abc: bhz/00 20 981173106 981176706",
                                    "IU.xyz: hhz/10 0 981173106 0", ".OLD: BHZ/ 20 -1 -1"}));
  EXPECT_TRUE(bhz->selected);
  srv.join();
  for (int i = 0; i < 2; ++i) {
    const std::vector<std::string> lines = srv.lines(i);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "HELLO");
    EXPECT_EQ(lines.back(), "INFO STREAMS") << i;
  }
}

TEST(SeedlinkInventory, UnusableAnswers)
{
  std::string errText = "<seedlink><station name=\"ABC\" network=\"II\" stream_check=\"enabled\">"
                        "<stream seedname=\"BHZ\" location=\"\" type=\"D\"/></station></seedlink>";
  struct Case {
    const char* name;
    std::vector<std::string> packets;
  } cases[] = {
      {"error packet", infoPackets(errText, "ERR")},
      {"not XML", infoPackets(kStreams.substr(0, kStreams.size() - 20))},
      {"another root", infoPackets("<inventory/>")},
      {"record that is no Mini-SEED", {peers::slInfoPacket(false, infoRecord("<seedlink/>", "INF", 56, 'X'))}},
      {"text beyond the record", {peers::slInfoPacket(false, infoRecord("<seedlink/>", "INF", 510))}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    peers::SeedLinkServer srv({session(c.packets)});
    CNRTSINFO inv;
    fillOld(inv);
    EXPECT_EQ(inv.LoadConfigFromServer(server(srv.port(), 2)), NRTS_BADLIST);
    EXPECT_TRUE(inv.stations.isEmpty());
    EXPECT_EQ(inv.xmlbuf, nullptr);
    EXPECT_EQ(inv.slmsr, nullptr);
  }
}

// The INFO text is read from inside its 512-byte record only: a record on
// the heap of exactly that size lets the sanitizer see any byte past it.
TEST(SeedlinkInventory, InfoTextStaysInsideTheRecord)
{
  const std::string fill = "<seedlink>" + std::string(456 - 21, ' ') + "</seedlink>";
  ASSERT_EQ(fill.size(), 456u);
  struct Case {
    const char* name;
    std::string record;
    int handled;
  } cases[] = {
      {"text filling the record", infoRecord(fill), 1},
      {"count past the end", [&] {
         std::string r = infoRecord(fill);
         be16(r, 30, 457);
         return r;
       }(),
       0},
      {"offset past the end", infoRecord("", "INF", 600), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<char[]> record(new char[512]);
    memcpy(record.get(), c.record.data(), 512);
    CNRTSINFO inv;
    EXPECT_EQ(inv.slink_packet_handler(nullptr, record.get(), 8, 512), c.handled);
    EXPECT_EQ(inv.xmlbuf, nullptr);
    sl_msr_free(&inv.slmsr);
  }
  // Packets that carry no INFO text are passed over.
  CNRTSINFO inv;
  EXPECT_EQ(inv.slink_packet_handler(nullptr, nullptr, 0, 512), 1);
}

// ---- ArcLink, the failures before any wait ------------------------------------------

namespace {

class ArclinkLogin : public ::testing::Test {
protected:
  void SetUp() override
  {
    initkrsets();
    krsets.aluser = "guest";
    krsets.alpsw = "s3cret";
    krsets.alyear1 = 2001;
    krsets.alyear2 = 2002;
    krsets.aly2now = false;
  }
};

int portOf(const peers::ArclinkServer& srv)
{
  const std::string a = srv.address();
  return std::stoi(a.substr(a.rfind(':') + 1));
}

// Runs fn with standard output and standard error going to a file and
// returns what was written there.
template <class Fn>
std::string captureOutput(Fn fn)
{
  fflush(stdout);
  fflush(stderr);
  FILE* tmp = tmpfile();
  const int out = dup(1), err = dup(2);
  dup2(fileno(tmp), 1);
  dup2(fileno(tmp), 2);
  fn();
  fflush(stdout);
  fflush(stderr);
  dup2(out, 1);
  dup2(err, 2);
  close(out);
  close(err);
  std::string text;
  rewind(tmp);
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, tmp)) > 0)
    text.append(buf, n);
  fclose(tmp);
  return text;
}

}  // namespace

TEST_F(ArclinkLogin, FailuresBeforeTheRequestIsPlaced)
{
  // A refused login: code 0, nothing purged, the inventory untouched, and
  // the password nowhere in what the program writes.
  {
    std::vector<peers::ArclinkStep> script{peers::ArclinkServer::hello(), peers::ArclinkServer::user("ERROR\r\n"),
                                           {"SHOWERR", "authentication failed\r\n"}};
    peers::ArclinkServer srv(script);
    CNRTSINFO inv;
    fillOld(inv);
    int code = -1;
    const std::string out = captureOutput([&] { code = inv.LoadConfigFromServer(server(portOf(srv), 3)); });
    EXPECT_EQ(code, NRTS_FAILED);
    // The server and its own words, for the message.
    EXPECT_EQ(inv.failure.toStdString(),
              QString("127.0.0.1:%1: USER command error, authentication failed").arg(portOf(srv)).toStdString());
    srv.join();
    EXPECT_EQ(srv.lines(), (std::vector<std::string>{"HELLO", "USER guest s3cret", "SHOWERR"}));
    EXPECT_EQ(out.find("s3cret"), std::string::npos) << out;
    EXPECT_EQ(dump(inv), QStringList{".OLD: BHZ/ 20 -1 -1"});
  }
  // No user name, or a user name or password longer than the connection
  // record holds: refused before any connection.
  const QString tooLong(128, 'u');
  struct Case {
    const char* name;
    QString user, password;
  } cases[] = {
      {"no user", "", "s3cret"},
      {"user too long", tooLong, ""},
      {"password too long", "guest", tooLong},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    krsets.aluser = c.user;
    krsets.alpsw = c.password;
    peers::ArclinkServer srv({peers::ArclinkServer::hello()});
    CNRTSINFO inv;
    fillOld(inv);
    EXPECT_EQ(inv.LoadConfigFromServer(server(portOf(srv), 3)), NRTS_FAILED);
    EXPECT_EQ(dump(inv), QStringList{".OLD: BHZ/ 20 -1 -1"});
    EXPECT_TRUE(srv.lines().empty());
  }
  krsets.aluser = "guest";
  krsets.alpsw = "s3cret";
  CNRTSINFO inv;
  EXPECT_EQ(inv.LoadConfigFromServer(server(refusedPort(), 3)), NRTS_FAILED);
  // A server that hangs up after its greeting: the server and the broken
  // link are named.
  {
    krsets.lang = 0;
    peers::ArclinkServer srv({peers::ArclinkServer::hello()});
    CNRTSINFO cut;
    EXPECT_EQ(cut.LoadConfigFromServer(server(portOf(srv), 3)), NRTS_FAILED);
    EXPECT_EQ(cut.failure.toStdString(),
              QString("127.0.0.1:%1: Connection reset by peer").arg(portOf(srv)).toStdString());
  }
}

TEST(NrtsQuery, RefusedConnectionFailsAtOnceNamingTheServerAndTheReason)
{
  // Nobody listens there: no retries, whichever the protocol, and the
  // failure names the server and the system's reason for the message.
  krsets.aluser = "guest";
  const int port = refusedPort();
  const QString why = QStringLiteral("127.0.0.1:%1: Connection refused").arg(port);
  for (int protocol = 0; protocol < 4; ++protocol) {
    SCOPED_TRACE(protocol);
    CNRTSINFO inv;
    const auto t0 = Clock::now();
    EXPECT_EQ(inv.LoadConfigFromServer(server(port, protocol)), NRTS_FAILED);
    EXPECT_EQ(inv.failure, why);
    EXPECT_EQ(inv.LoadTimeInfo(server(port, protocol)), NRTS_FAILED);
    EXPECT_EQ(inv.failure, why);
    EXPECT_LT(msSince(t0), 1000);
    EXPECT_EQ(inv.slmsr, nullptr);
    EXPECT_EQ(inv.xmlbuf, nullptr);
  }
}

TEST(NrtsQuery, UnknownProtocolDoesNothing)
{
  CNRTSINFO inv;
  fillOld(inv);
  EXPECT_EQ(inv.LoadConfigFromServer(server(refusedPort(), 4)), NRTS_OK);
  EXPECT_EQ(inv.LoadTimeInfo(server(refusedPort(), -1)), NRTS_OK);
  EXPECT_EQ(dump(inv), QStringList{".OLD: BHZ/ 20 -1 -1"});
}
