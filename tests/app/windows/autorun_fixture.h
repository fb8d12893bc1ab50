// Shared by the automatic-run process tests: a copy of the program in a
// folder of its own with a settings file of interactive state, run with a
// job on its command line and no user at all.
#ifndef TESTS_APP_AUTORUN_FIXTURE_H
#define TESTS_APP_AUTORUN_FIXTURE_H

#include "iacp/iacp.h"
#include "peers/isi_server.h"
#include "peers/tcp_peer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <vector>

namespace autorun {

// 2012-01-05 13:45:07 UTC.
inline constexpr double kT0 = 1325771107.0;
inline const char* const kStart = "2012-01-05-13-45-07";

// The interactive state the job must leave as it is.
inline const QByteArray kIni = "[-config-]\nlang=0\nserverind=2\nserver=127.0.0.1\nport=2\nprotocol=0\n"
                        "timebeg=1000\ntimeend=2000\nwrite_to=2\noutputbyteorder=0\nwfdfmt=0\n"
                        "[IDA SERVERS]\nserver1=127.0.0.1\nserver1_name=first\nserver1_port=1\n"
                        "server2=127.0.0.1\nserver2_name=interactive\nserver2_port=2\n"
                        "[-stations-]\nn=1\nstation0=SAVED\n"
                        "[SAVED]\nn=1\nselected=1\nch0=LHZ\nch0.lcode=\nch0.sps=1\nch0.selected=1\n";

inline QString programPath()
{
  return QDir(QCoreApplication::applicationDirPath() + "/../../../app").absoluteFilePath("korblin_Qt");
}

using peers::refusedPort;

// The ISI server's answer to a job for ABC BHZ: one packet of the samples
// from kT0 on, then the end of the request.
inline peers::IacpScript onePacket(const std::vector<int32_t>& samples)
{
  peers::IsiPacket p;
  p.name = {"ABC", "BHZ", "  "};
  p.tofs = kT0;
  p.samples = samples;
  peers::IacpScript script;
  script.steps = {peers::isiAck(), peers::IacpStep::frame(peers::kIsiGenericTs, peers::isiPacketBytes(p)),
                  peers::IacpStep::frame(peers::kIacpAlert, peers::be32(IACP_ALERT_REQUEST_COMPLETE))};
  script.lingerMs = 1000;
  return script;
}

// Every line of the wfdisc file points inside its data file: samples from
// its offset on, of the line's type, all present. Returns the line count.
inline int expectWfdiscPointsInside(const QString& wfdiscPath)
{
  QFile wfd(wfdiscPath);
  EXPECT_TRUE(wfd.open(QIODevice::ReadOnly)) << wfdiscPath.toStdString();
  int n = 0;
  for (const QByteArray& line : wfd.readAll().split('\n')) {
    if (line.trimmed().isEmpty())
      continue;
    ++n;
    const QList<QByteArray> f = line.simplified().split(' ');
    if (f.size() < 18) {
      ADD_FAILURE() << "short wfdisc line: " << line.toStdString();
      continue;
    }
    const qint64 nsamp = f[7].toLongLong();
    const QByteArray type = f[13];
    const int size = type.endsWith('2') ? 2 : type.endsWith('8') ? 8 : 4;
    const QFileInfo data(QFileInfo(wfdiscPath).absolutePath() + "/" + QString::fromLatin1(f[16]));
    EXPECT_GT(nsamp, 0) << line.toStdString();
    EXPECT_LE(f[17].toLongLong() + nsamp * size, data.size()) << line.toStdString();
  }
  return n;
}

struct Outcome {
  bool ended = false;
  int code = -1;
  QByteArray output;  // standard output and standard error, for failure messages
  QByteArray err;     // standard error alone
  // Whether one whole line of standard error is line.
  bool errHasLine(const QByteArray& line) const
  {
    for (const QByteArray& l : err.split('\n'))
      if (l == line)
        return true;
    return false;
  }
};

class AutoRun : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(bindir.isValid() && workdir.isValid());
    const QString program = programPath();
    ASSERT_TRUE(QFileInfo(program).isExecutable()) << program.toStdString();
    copy = bindir.path() + "/korblin_Qt";
    ASSERT_TRUE(QFile::copy(program, copy));
    QFile::setPermissions(copy, QFile::permissions(copy) | QFile::ExeOwner);
    QFile ini(bindir.path() + "/dremol.ini");
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(kIni);
    ini.close();
    ASSERT_TRUE(QDir(workdir.path()).mkpath("out"));
  }

  // Starts the copy with args; program and arguments can be put in front
  // (runuser and its options, to run it as another user).
  void start(QProcess& app, const QStringList& args, const QStringList& before = {})
  {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // Leak reports of the platform libraries would change the exit code.
    env.insert("ASAN_OPTIONS", "detect_leaks=0");
    if (!before.isEmpty())
      for (const char* name : {"LSAN_OPTIONS", "TSAN_OPTIONS", "UBSAN_OPTIONS"})
        if (env.contains(name))
          env.insert(name, withOwnSuppressions(name, env.value(name)));
    app.setProcessEnvironment(env);
    app.setWorkingDirectory(workdir.path());
    if (before.isEmpty())
      app.start(copy, args);
    else
      app.start(before.first(), before.mid(1) + QStringList{copy} + args);
  }

  // A run as another user must read the sanitizers' suppressions, which lie
  // among the sources, where that user need not be let in: it is given a
  // copy of each beside the program, which it reaches anyway.
  QString withOwnSuppressions(const QString& name, QString options)
  {
    static const QRegularExpression entry(QStringLiteral("(^|[\\s,:])suppressions=([^\\s,:]+)"));
    const QRegularExpressionMatch m = entry.match(options);
    if (!m.hasMatch())
      return options;
    const QString own = bindir.path() + "/" + name + ".supp";
    QFile::remove(own);
    EXPECT_TRUE(QFile::copy(m.captured(2), own)) << m.captured(2).toStdString();
    QFile::setPermissions(own, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    return options.replace(m.capturedStart(2), m.capturedLength(2), own);
  }

  // Waits (bounded) for the end of a started run and collects its outcome.
  static Outcome finish(QProcess& app, int ms = 60000)
  {
    Outcome r;
    r.ended = app.waitForFinished(ms);
    if (!r.ended) {
      app.kill();
      app.waitForFinished(5000);
    }
    r.code = app.exitStatus() == QProcess::NormalExit ? app.exitCode() : -1;
    r.err = app.readAllStandardError();
    r.output = app.readAllStandardOutput() + r.err;
    return r;
  }

  Outcome run(const QStringList& args, int ms = 60000, const QStringList& before = {})
  {
    QProcess app;
    start(app, args, before);
    if (!app.waitForStarted(10000))
      return Outcome();
    return finish(app, ms);
  }

  QByteArray settings()
  {
    QFile f(bindir.path() + "/dremol.ini");
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  // What the job must not have changed in the settings file.
  void expectInteractiveStateKept()
  {
    const QByteArray ini = settings();
    EXPECT_TRUE(ini.contains("serverind=2\n")) << ini.toStdString();
    EXPECT_TRUE(ini.contains("port=2\n")) << ini.toStdString();
    EXPECT_TRUE(ini.contains("timebeg=1000\n")) << ini.toStdString();
    EXPECT_TRUE(ini.contains("write_to=2\n")) << ini.toStdString();
    EXPECT_TRUE(ini.contains("station0=SAVED\n")) << ini.toStdString();
    EXPECT_TRUE(ini.contains("ch0=LHZ\n")) << ini.toStdString();
    EXPECT_FALSE(ini.contains("ABC")) << ini.toStdString();
    EXPECT_TRUE(QDir(bindir.path()).entryList({"korblin_serv*"}).isEmpty());
  }

  QTemporaryDir bindir, workdir;
  QString copy;
};

// Polls (bounded) until test holds; false when it never did.
inline bool waitUntil(const std::function<bool()>& test, int ms = 30000)
{
  QElapsedTimer t;
  t.start();
  while (!test()) {
    if (t.elapsed() > ms)
      return false;
    QThread::msleep(20);
  }
  return true;
}

} // namespace autorun

#endif
