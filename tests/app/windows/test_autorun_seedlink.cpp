// What standard error of an unattended SeedLink run shows when nothing went
// wrong: a complete window, or a stop the user asked for, is no error.
#include "autorun_fixture.h"
#include "../retrieval/test_gdt_seed_fixture.h"

#include "peers/seedlink_server.h"

#include <QDir>
#include <QElapsedTimer>

#include <csignal>

using autorun::AutoRun;
using autorun::waitUntil;

namespace {

// Lines of standard error that begin "error:".
QByteArrayList errorLines(const autorun::Outcome& r)
{
  QByteArrayList out;
  for (const QByteArray& l : r.err.split('\n'))
    if (l.startsWith("error:"))
      out.push_back(l);
  return out;
}

std::string packets(const std::vector<std::string>& recs)
{
  std::string s;
  unsigned seq = 1;
  for (const std::string& rec : recs)
    s += peers::slDataPacket(seq++, rec);
  return s;
}

}  // namespace

TEST_F(AutoRun, SeedLinkRunsEndedWellOrByTheUserPrintNoErrorLine)
{
  sljob::Stream st;
  {
    SCOPED_TRACE("complete window, no END from the server");
    // 10 s at 20 sps: the one record holds the whole window.
    peers::SeedLinkSession ses;
    ses.data = {packets(sljob::records(st, sljob::kT0, sljob::ramp(300, 1)))};
    ses.holdMs = 30000;
    peers::SeedLinkServer srv({ses}, 30000);
    QElapsedTimer t;
    t.start();
    const autorun::Outcome r =
        run({QString("-s=127.0.0.1:%1:sl:!GE_APE:BHZ:00:2011-07-04-00-00-00:10s").arg(srv.port()), "-d=w",
             "out/run1"});
    ASSERT_TRUE(r.ended) << r.output.toStdString();
    EXPECT_EQ(r.code, 0) << r.output.toStdString();
    // Not after the client's 20-second no-data time-out.
    EXPECT_LT(t.elapsed(), 15000);
    EXPECT_TRUE(errorLines(r).isEmpty()) << r.err.toStdString();
  }
  {
    SCOPED_TRACE("SIGTERM once a record was stored");
    const std::vector<std::string> recs = sljob::records(st, sljob::kT0, sljob::ramp(2000, 1));
    peers::SeedLinkSession ses;
    ses.data = {packets(recs)};
    ses.holdMs = 30000;
    peers::SeedLinkServer srv({ses}, 30000);
    // A folder of its own: the first run's data file is in out.
    const QString out = workdir.path() + "/out2";
    ASSERT_TRUE(QDir().mkpath(out));
    QProcess app;
    start(app, {QString("-s=127.0.0.1:%1:sl:!GE_APE:BHZ:00:2011-07-04-00-00-00:1h").arg(srv.port()), "-d=w",
                "out2/run2"});
    ASSERT_TRUE(app.waitForStarted(10000));
    ASSERT_TRUE(waitUntil([&] { return !QDir(out).entryList({"*.w"}, QDir::Files).isEmpty(); }))
        << app.readAllStandardError().toStdString();
    ::kill(static_cast<pid_t>(app.processId()), SIGTERM);
    const autorun::Outcome r = finish(app, 20000);
    ASSERT_TRUE(r.ended) << r.output.toStdString();
    EXPECT_EQ(r.code, 1) << r.output.toStdString();
    EXPECT_TRUE(r.errHasLine("Stopped by the user; the data received before the stop was saved"))
        << r.err.toStdString();
    EXPECT_TRUE(errorLines(r).isEmpty()) << r.err.toStdString();
  }
}
