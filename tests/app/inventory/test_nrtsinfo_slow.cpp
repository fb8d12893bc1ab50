// Inventory queries that sit through fixed waits: the ArcLink exchange
// waits a second after its request and after each early status answer, and
// a SeedLink server that refuses is given up after the 20 s time-out.
#include "settings/krsets.h"
#include "inventory/nrtsinfo.h"
#include "settings/servers.h"

#include "peers/arclink_server.h"

#include <QDateTime>
#include <QStringList>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

using peers::ArclinkServer;
using peers::ArclinkStep;
using Clock = std::chrono::steady_clock;
using Lines = std::vector<std::string>;

namespace {

double secondsSince(Clock::time_point t0)
{
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

tnrts_server server(int port, int protocol)
{
  tnrts_server s;
  s.address = "127.0.0.1";
  s.port = port;
  s.protocol = protocol;
  return s;
}

int portOf(const ArclinkServer& srv)
{
  const std::string a = srv.address();
  return std::stoi(a.substr(a.rfind(':') + 1));
}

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

const std::string kInventory =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<ns0:inventory xmlns:ns0=\"http://geofon.gfz-potsdam.de/ns/Inventory/1.0/\">\n"
    " <ns0:network code=\"GE\" start=\"1993-01-01T00:00:00.0000Z\">\n"
    "  <ns0:station code=\"APE\">\n"
    "   <ns0:sensorLocation code=\"\">\n"
    "    <ns0:stream code=\"BHZ\" start=\"2001-02-03T04:05:06.1234Z\" end=\"\"/>\n"
    "    <ns0:stream code=\"BHE\" start=\"2001-02-03T04:05:06.0000Z\" end=\"2001-02-03T05:05:06.0000Z\"/>\n"
    "   </ns0:sensorLocation>\n"
    "  </ns0:station>\n"
    " </ns0:network>\n"
    "</ns0:inventory>\n";

std::string download(const std::string& volume)
{
  return std::to_string(volume.size()) + "\r\n" + volume + "END\r\n";
}

std::string notReady()
{
  return ArclinkServer::statusReply("id=\"42\" ready=\"false\"", "", "");
}

std::string ready()
{
  return ArclinkServer::statusReply("id=\"42\" ready=\"true\"", "id=\"1\" status=\"OK\"", "status=\"OK\"");
}

// Greeting, login and the inventory request with its id, then the first
// status answer, written before it is asked for; later status answers come
// half a second after the one before, while the program waits its second.
std::vector<ArclinkStep> requested(const std::vector<std::string>& statuses)
{
  std::vector<ArclinkStep> v{ArclinkServer::hello(), ArclinkServer::user()};
  v += ArclinkServer::request("REQUEST INVENTORY", 1);
  for (size_t i = 0; i < statuses.size(); ++i) {
    ArclinkStep s{"STATUS 42", statuses[i]};
    if (i == 0)
      s.early = true;
    else
      s.aheadMs = 500;
    v.push_back(s);
  }
  return v;
}

class ArclinkInventory : public ::testing::Test {
protected:
  void SetUp() override
  {
    initkrsets();
    krsets.aluser = "guest";
    krsets.alpsw = "";
    krsets.alyear1 = 2001;
    krsets.alyear2 = 2002;
    krsets.aly2now = false;
    krsets.alchperiod = 1;
    krsets.alchtimes = 1;
  }
};

}  // namespace

TEST_F(ArclinkInventory, NotReadyThenReadyAndDownloaded)
{
  auto script = requested({notReady(), ready()});
  script.push_back({"DOWNLOAD 42", download(kInventory)});
  ArclinkServer srv(script);
  CNRTSINFO inv;
  inv.AddStaChan("OLD", "", "BHZ", "", 20, true, true, nullptr);
  ASSERT_EQ(inv.LoadConfigFromServer(server(portOf(srv), 3)), NRTS_OK);
  EXPECT_EQ(dump(inv), (QStringList{"GE.ape: bhe/ 0 981173106 981176706", "GE.ape: bhz/ 0 981173106 0"}));
  EXPECT_EQ(inv.xmlbuf, nullptr);
  srv.join();
  // A request whose download has begun is not purged.
  EXPECT_EQ(srv.lines(), (Lines{"HELLO", "USER guest", "REQUEST INVENTORY", "2001,1,1,0,0,0 2002,12,31,0,0,0 * * *",
                                "END", "STATUS 42", "STATUS 42", "DOWNLOAD 42"}));
  EXPECT_TRUE(srv.mismatches().empty()) << srv.mismatches()[0];
}

TEST_F(ArclinkInventory, NeverReadyGivesUpAfterTheChecks)
{
  // The year range runs to the end of next year.
  krsets.aly2now = true;
  auto script = requested({notReady(), notReady(), notReady(), notReady(), notReady()});
  script.push_back({"PURGE 42", "OK\r\n"});
  ArclinkServer srv(script);
  CNRTSINFO inv;
  const auto t0 = Clock::now();
  EXPECT_EQ(inv.LoadConfigFromServer(server(portOf(srv), 3)), NRTS_TIMEOUT);
  EXPECT_GE(secondsSince(t0), 4.9);
  srv.join();
  const Lines lines = srv.lines();
  const int next = QDateTime::currentDateTimeUtc().date().year() + 1;
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines[3], "2001,1,1,0,0,0 " + std::to_string(next) + ",12,31,0,0,0 * * *");
  EXPECT_EQ(Lines(lines.begin() + 5, lines.end()),
            (Lines{"STATUS 42", "STATUS 42", "STATUS 42", "STATUS 42", "STATUS 42", "PURGE 42"}));
}

TEST_F(ArclinkInventory, StatusAndDownloadFailures)
{
  struct Case {
    const char* name;
    std::string status;
    std::string download;  // empty: no download expected
    bool purged;           // released: the download had not begun
    int code;
    const char* failure;   // the server (%1 its port) and the reason; empty: none
  } cases[] = {
      {"encrypted", ArclinkServer::statusReply("ready=\"true\" encrypted=\"true\"", "", ""), "", true,
       NRTS_ENCRYPTED, ""},
      {"status error line",
       ArclinkServer::statusReply("ready=\"true\"", "", "status=\"ERROR\" message=\"no inventory\""), "", true,
       NRTS_STATUSERR, "127.0.0.1:%1: no inventory"},
      {"status refused", "ERROR\r\n", "", true, NRTS_STATUSERR,
       "127.0.0.1:%1: STATUS command error, no such request"},
      {"volume not XML", ready(), download("<ns0:inventory><ns0:network code=\"GE\">"), false, NRTS_BADLIST, ""},
      {"volume of another kind", ready(), download("<inventory/>"), false, NRTS_BADLIST, ""},
      {"empty volume", ready(), "END\r\n", false, NRTS_FAILED, ""},
      {"download refused", ready(), "ERROR\r\n", true, NRTS_FAILED,
       "127.0.0.1:%1: DOWNLOAD command error, no data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto script = requested({c.status});
    if (c.status == "ERROR\r\n")
      script.push_back({"SHOWERR", "no such request\r\n"});
    if (!c.download.empty())
      script.push_back({"DOWNLOAD 42", c.download});
    if (c.download == "ERROR\r\n")
      script.push_back({"SHOWERR", "no data\r\n"});
    if (c.purged)
      script.push_back({"PURGE 42", "OK\r\n"});
    ArclinkServer srv(script);
    CNRTSINFO inv;
    inv.AddStaChan("OLD", "", "BHZ", "", 20, true, true, nullptr);
    EXPECT_EQ(inv.LoadConfigFromServer(server(portOf(srv), 3)), c.code);
    // The server's own words go with the message, after the server.
    EXPECT_EQ(inv.failure.toStdString(),
              *c.failure ? QString::fromLatin1(c.failure).arg(portOf(srv)).toStdString() : std::string());
    // The request was placed: the old list is gone whatever came after.
    EXPECT_TRUE(inv.stations.isEmpty());
    EXPECT_EQ(inv.xmlbuf, nullptr);
    srv.join();
    EXPECT_TRUE(srv.mismatches().empty()) << srv.mismatches()[0];
    EXPECT_EQ(srv.lines().size(), script.size());
    EXPECT_EQ(srv.lines().back() == "PURGE 42", c.purged);
  }
}

