// A termination signal ends an automatic run at once at any stage before
// data arrives: while the program connects to a host that drops every
// packet, and while a server that accepted says nothing. Each protocol, as
// a process on a copy of the program.
#include "autorun_fixture.h"

#include "peers/tcp_peer.h"

#include <QElapsedTimer>
#include <QThread>

#include <csignal>
#include <functional>

using autorun::AutoRun;
using autorun::waitUntil;
using autorun::kStart;

namespace {

// The sockets of this machine that wait for the answer to their SYN to
// 127.0.0.1:port. One more than the port's own fillers: the client is
// connecting.
int synSentTo(int port)
{
  QFile f("/proc/net/tcp");
  if (!f.open(QIODevice::ReadOnly))
    return 0;
  const QByteArray remote = "0100007F:" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
  int n = 0;
  for (const QByteArray& line : f.readAll().split('\n')) {
    const QList<QByteArray> fields = line.simplified().split(' ');
    if (fields.size() > 3 && fields[2] == remote && fields[3] == "02")
      ++n;
  }
  return n;
}

// The job of each protocol for one channel, one hour from kStart.
QString job(const char* protocol, int port)
{
  const QString p = QString::fromLatin1(protocol);
  const QString items = p == "al" ? QStringLiteral("user::!GE_APE:BHZ:") : p == "sl" ? QStringLiteral("!GE_APE:BHZ:")
                                                                                     : QStringLiteral("!ABC:BHZ:");
  return QString("-s=127.0.0.1:%1:%2:%3:%4:1h").arg(port).arg(p, items, kStart);
}

} // namespace

class AutoRunStop : public AutoRun
{
protected:
  // Starts the job, sends SIGTERM once reached holds, and checks that the
  // run ends within 3 s with the stopped line.
  void terminateWhen(const char* protocol, int port, const std::function<bool()>& reached)
  {
    SCOPED_TRACE(protocol);
    QProcess app;
    start(app, {job(protocol, port), "-d=w", "out/run1"});
    ASSERT_TRUE(app.waitForStarted(10000));
    ASSERT_TRUE(waitUntil(reached)) << app.readAllStandardError().toStdString();
    QElapsedTimer t;
    t.start();
    ::kill(static_cast<pid_t>(app.processId()), SIGTERM);
    const autorun::Outcome r = finish(app, 20000);
    ASSERT_TRUE(r.ended) << r.output.toStdString();
    EXPECT_LT(t.elapsed(), 3000) << r.output.toStdString();
    EXPECT_EQ(r.code, 1) << r.output.toStdString();
    EXPECT_EQ(r.err.count("Ended by signal SIGTERM"), 1) << r.err.toStdString();
    EXPECT_TRUE(r.errHasLine("Stopped by the user; no data had arrived before the stop")) << r.err.toStdString();
  }
};

TEST_F(AutoRunStop, SignalWhileConnectingToAHostThatDropsPackets)
{
  peers::SilentPort silent;
  ASSERT_TRUE(silent.dropping());
  const int fillers = synSentTo(silent.port());
  for (const char* protocol : {"isi", "x", "sl", "al"})
    terminateWhen(protocol, silent.port(), [&] { return synSentTo(silent.port()) > fillers; });
}

TEST_F(AutoRunStop, SignalWhileTheServerSaysNothing)
{
  for (const char* protocol : {"isi", "x", "sl", "al"}) {
    peers::MuteServer mute;
    terminateWhen(protocol, mute.port(), [&] { return mute.accepted() == 1; });
  }
}
