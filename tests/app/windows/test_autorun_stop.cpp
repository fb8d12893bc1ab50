// A termination signal ends an automatic run at once at any stage before
// data arrives: while the program connects to a host that drops every
// packet, and while a server that accepted says nothing. Each protocol, as
// a process on a copy of the program.
#include "autorun_fixture.h"

#include "peers/tcp_peer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSet>
#include <QThread>

#include <csignal>
#include <functional>

#include <unistd.h>

using autorun::AutoRun;
using autorun::waitUntil;
using autorun::kStart;

namespace {

// The sockets of process pid connected or connecting to 127.0.0.1:port in
// the TCP state given as /proc/net/tcp writes it ("02" waits for the answer
// to its SYN, "01" is established). Only the process's own sockets count:
// another test's client that tries a port number it knew from before must
// not pass for the program.
// The inodes of the sockets process pid has open.
QSet<QByteArray> socketInodes(qint64 pid)
{
  QSet<QByteArray> inodes;
  const QByteArray dir = "/proc/" + QByteArray::number(pid) + "/fd/";
  for (const QString& fd : QDir(QString::fromLatin1(dir)).entryList(QDir::System | QDir::NoDotAndDotDot)) {
    char target[64];
    const ssize_t n = readlink((dir + fd.toLatin1()).constData(), target, sizeof target - 1);
    const QByteArray link(target, n > 0 ? int(n) : 0);
    if (link.startsWith("socket:[") && link.endsWith(']'))
      inodes.insert(link.mid(8, link.size() - 9));
  }
  return inodes;
}

int socketsTo(qint64 pid, int port, const QByteArray& state)
{
  // The program inherits the test's own sockets (the silent port's fillers
  // among them): those are not its.
  QSet<QByteArray> inodes = socketInodes(pid);
  inodes.subtract(socketInodes(getpid()));
  QFile f("/proc/net/tcp");
  if (inodes.isEmpty() || !f.open(QIODevice::ReadOnly))
    return 0;
  const QByteArray remote = "0100007F:" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
  int n = 0;
  for (const QByteArray& line : f.readAll().split('\n')) {
    const QList<QByteArray> fields = line.simplified().split(' ');
    if (fields.size() > 9 && fields[2] == remote && fields[3] == state && inodes.contains(fields[9]))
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

// Starts the program with SIGTERM blocked, as a launcher may hand it over:
// a signal sent at any moment from the start on, even before the program's
// first instruction, waits until the program can take it.
class HeldSignalProcess : public QProcess
{
protected:
  void setupChildProcess() override
  {
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGTERM);
    sigprocmask(SIG_BLOCK, &held, nullptr);
  }
};

} // namespace

class AutoRunStop : public AutoRun
{
protected:
  // Starts the job, sends SIGTERM once reached holds for the program's
  // process, and checks that the run ends within 3 s with the stopped line.
  void terminateWhen(const char* protocol, int port, const std::function<bool(qint64)>& reached)
  {
    SCOPED_TRACE(protocol);
    QProcess app;
    start(app, {job(protocol, port), "-d=w", "out/run1"});
    ASSERT_TRUE(app.waitForStarted(10000));
    const qint64 pid = app.processId();
    ASSERT_TRUE(waitUntil([&] { return reached(pid); })) << app.readAllStandardError().toStdString();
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
  for (const char* protocol : {"isi", "x", "sl", "al"})
    terminateWhen(protocol, silent.port(), [&](qint64 pid) { return socketsTo(pid, silent.port(), "02") > 0; });
}

TEST_F(AutoRunStop, SignalWhileTheServerSaysNothing)
{
  for (const char* protocol : {"isi", "x", "sl", "al"}) {
    peers::MuteServer mute;
    terminateWhen(protocol, mute.port(),
                  [&](qint64 pid) { return mute.accepted() == 1 && socketsTo(pid, mute.port(), "01") > 0; });
  }
}

TEST_F(AutoRunStop, SignalAtOnceAfterTheStartEndsTheRunAsAStop)
{
  peers::MuteServer mute;
  HeldSignalProcess app;
  start(app, {job("isi", mute.port()), "-d=w", "out/run1"});
  ASSERT_TRUE(app.waitForStarted(10000));
  ::kill(static_cast<pid_t>(app.processId()), SIGTERM);
  const autorun::Outcome r = finish(app, 20000);
  ASSERT_TRUE(r.ended) << r.output.toStdString();
  EXPECT_EQ(r.code, 1) << r.output.toStdString();
  EXPECT_EQ(r.err.count("Ended by signal SIGTERM"), 1) << r.err.toStdString();
  EXPECT_FALSE(r.err.contains("error:")) << r.err.toStdString();  // a stop is no error
  expectInteractiveStateKept();
}
