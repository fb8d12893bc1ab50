// The ArcLink retrieval thread without server waits: the status answer's
// reading and what is refused before any contact.
#include "retrieval/gdt_arc.h"
#include "test_gdt_seed_fixture.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

using namespace sljob;

namespace {

using ArcJob = Job<GDT_arc>;

// The arguments go into the markup unescaped: request is the attribute text of the request tag,
// volumes the ready-made child elements, so an empty volumes gives a request with no volume.
std::string status(const std::string& request, const std::string& volumes)
{
  return "<?xml version=\"1.0\"?>\n<arclink>\n <request " + request + ">" + volumes + "</request>\n</arclink>\n";
}

}  // namespace

TEST(GdtArc, StatusAnswers)
{
  // Attributes that pass on their own, so that in the volume cases the result depends on the
  // volumes alone.
  const std::string ok = "ready=\"true\" encrypted=\"false\"";
  struct Case {
    const char* name;
    std::string xml;
    // 0 is ready, 1 not ready yet, -3 encrypted or not stated to be unencrypted, -1 no readable
    // status answer. A volume of size 0 or x is passed over, so encrypted="yes" on it still gives
    // 0.
    int result;
  } cases[] = {
      {"ready", status(ok, "<volume size=\"1024\" encrypted=\"false\"/>"), 0},
      {"values trimmed and lower-cased", status("ready=\" TRUE \" encrypted=\"False\"", ""), 0},
      {"not ready", status("ready=\"false\" encrypted=\"false\"", ""), 1},
      {"no ready attribute", status("encrypted=\"false\"", ""), 1},
      {"request encrypted", status("ready=\"true\" encrypted=\"true\"", ""), -3},
      {"request without encrypted", status("ready=\"true\"", ""), -3},
      {"volume encrypted", status(ok, "<volume size=\"10\" encrypted=\"true\"/>"), -3},
      {"volume without encrypted", status(ok, "<volume size=\"10\"/>"), -3},
      {"empty volume not looked at", status(ok, "<volume size=\"0\"/><volume size=\"x\" encrypted=\"yes\"/>"), 0},
      {"second volume encrypted",
       status(ok, "<volume size=\"5\" encrypted=\"false\"/><volume size=\"7\" encrypted=\"1\"/>"), -3},
      {"other root", "<arclinks><request ready=\"true\" encrypted=\"false\"/></arclinks>", -1},
      {"no request", "<arclink><status/></arclink>", -1},
      {"not XML", "ERROR\r\n", -1},
  };
  for (const Case& c : cases) {
    // alink_parse takes a non-const pointer, and c is const, hence the copy.
    std::string text = c.xml;
    EXPECT_EQ(GDT_arc::alink_parse(&text[0], static_cast<int>(text.size())), c.result) << c.name;
  }
  EXPECT_EQ(GDT_arc::getALstatus(nullptr), -1);
}

TEST(GdtArc, RefusedBeforeAnyContact)
{
  setupKrsets();
  QTemporaryDir dir;
  const QString path = dir.path() + '/';
  // An earlier result under the name the jobs would write to; a refused job must leave it as it
  // is.
  QFile old(path + "job.wfdisc");
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.write("previous result\n");
  old.close();
  // The limit is 127 characters, so the 128 used below are the shortest that must be refused.
  struct Case {
    const char* name;
    QString user, passwd;
    const char* sta;
    QString message;
  } cases[] = {
      {"no user", QString(), QString(), "APE", QStringLiteral("ARCLINK user is not specified (empty)")},
      {"long user", QString(128, 'u'), QString(), "APE",
       QStringLiteral("ARCLINK user or password is too long (at most 127 characters)")},
      {"long password", QStringLiteral("guest"), QString(128, 'p'), "APE",
       QStringLiteral("ARCLINK user or password is too long (at most 127 characters)")},
      {"line end in a code", QStringLiteral("guest"), QString(), "AP\rE",
       QStringLiteral("Code unfit for an ARCLINK request (blank or control character): AP\rE")},
  };
  for (const Case& c : cases) {
    // krsets is global: both fields are set for each case, so that no long value of the case
    // before remains.
    krsets.aluser = c.user;
    krsets.alpsw = c.passwd;
    CNRTSINFO info;
    fillInventory(info, {{"GE", c.sta, "BHZ", "00"}});
    // Port 1 on 127.0.0.1: a connection would fail, not hang.
    ArcJob job(params(&info, 1, path, 3));
    // Called directly, not through start(), so the job runs in this thread and has ended before
    // the checks.
    job.run();
    EXPECT_EQ(job.last().type, 2) << c.name;
    EXPECT_EQ(job.last().text, c.message) << c.name;
    // Searches every recorded line, since the last one alone would not show an earlier attempt to
    // connect.
    EXPECT_FALSE(job.has(QStringLiteral("Connecting"))) << c.name;
  }
  // The cases share one directory, so a single comparison after the loop covers them all.
  EXPECT_EQ(readAll(path + "job.wfdisc"), QByteArray("previous result\n"));
}
