// What an unattended run leaves behind beside the job's result: files and
// settings that do not depend on the program's language, and a standard
// error without Qt's warnings that say nothing about the job.
#include "autorun_fixture.h"

#include <vector>

using autorun::AutoRun;
using autorun::kStart;

namespace {

QByteArray readAll(const QString& path)
{
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST_F(AutoRun, FilesAndSettingsAreTheSameBytesInEitherLanguage)
{
  // Russian sets Qt's Russian locale, with its decimal comma: nothing the
  // program writes may follow it. The load date is written without its
  // time of day, so that two runs give the same line; the stored window
  // has times with fractions.
  struct Written {
    QByteArray wfdisc, data, mseed, ini;
  } written[2];
  for (int lang : {0, 1}) {
    SCOPED_TRACE(lang);
    QFile ini(bindir.path() + "/dremol.ini");
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ini.write(QByteArray(autorun::kIni)
                  .replace("lang=0\n", "lang=" + QByteArray::number(lang) + "\nlddatefmt=1\n")
                  .replace("timebeg=1000\ntimeend=2000\n", "timebeg=1000.25\ntimeend=2000.5\n"));
    ini.close();
    QDir out(workdir.path() + "/out");
    for (const QString& f : out.entryList(QDir::Files))
      out.remove(f);
    for (const char* kind : {"w", "m"}) {
      std::vector<int32_t> samples;
      for (int i = 0; i < 100; ++i)
        samples.push_back(-50 + 7 * i);
      peers::IacpServer srv({autorun::onePacket(samples)}, 30000);
      const QString job = QString("-s=127.0.0.1:%1:ISI:!ABC:BHZ::%2:10s").arg(srv.port()).arg(kStart);
      const autorun::Outcome r = run({job, QString("-d=") + kind, "out/run"});
      srv.join();
      ASSERT_TRUE(r.ended) << r.output.toStdString();
      ASSERT_EQ(r.code, 0) << r.output.toStdString();
    }
    Written& w = written[lang];
    ASSERT_EQ(out.entryList(QDir::Files).size(), 3) << out.entryList(QDir::Files).join(' ').toStdString();
    w.wfdisc = readAll(out.filePath("run.wfdisc"));
    const QStringList data = out.entryList({"*.w"}, QDir::Files);
    ASSERT_EQ(data.size(), 1) << data.join(' ').toStdString();
    w.data = readAll(out.filePath(data[0]));
    const QStringList mseed = out.entryList({"*.mseed"}, QDir::Files);
    ASSERT_EQ(mseed.size(), 1) << out.entryList(QDir::Files).join(' ').toStdString();
    w.mseed = readAll(out.filePath(mseed[0]));
    w.ini = settings();
    ASSERT_FALSE(w.wfdisc.isEmpty());
    ASSERT_FALSE(w.mseed.isEmpty());
    ASSERT_TRUE(w.ini.contains("lang=" + QByteArray::number(lang) + "\n")) << w.ini.toStdString();
    w.ini.replace("lang=" + QByteArray::number(lang) + "\n", "lang=\n");
    // The window's and the columns' sizes are measured from the texts of
    // each language.
    for (const QByteArray group : {"[columns width]", "[window]"}) {
      const int at = w.ini.indexOf(group);
      ASSERT_GE(at, 0) << w.ini.toStdString();
      const int next = w.ini.indexOf("\n[", at + 1);
      w.ini.remove(at, next < 0 ? w.ini.size() - at : next + 1 - at);
    }
  }
  EXPECT_EQ(written[0].wfdisc, written[1].wfdisc);
  EXPECT_EQ(written[0].data, written[1].data);
  EXPECT_EQ(written[0].mseed, written[1].mseed);
  EXPECT_EQ(written[0].ini.toStdString(), written[1].ini.toStdString());
}

TEST_F(AutoRun, StandardErrorHoldsNoIdleQtWarnings)
{
  // Without a desktop session's runtime folder, on the offscreen platform:
  // Qt would warn of both on every such start.
  qunsetenv("XDG_RUNTIME_DIR");
  const int port = autorun::refusedPort();
  const QString job = QString("-s=127.0.0.1:%1:isi:!ABC:BHZ::%2:10s").arg(port).arg(kStart);
  const autorun::Outcome r = run({job, "-d=w", "out/run1"});
  ASSERT_TRUE(r.ended) << r.output.toStdString();
  EXPECT_EQ(r.code, 1) << r.output.toStdString();
  EXPECT_TRUE(r.errHasLine(QString("Initiate Data Request error: 127.0.0.1:%1: Connection refused").arg(port).toUtf8()))
      << r.err.toStdString();
  EXPECT_FALSE(r.err.contains("propagateSizeHints")) << r.err.toStdString();
  EXPECT_FALSE(r.err.contains("XDG_RUNTIME_DIR")) << r.err.toStdString();
  EXPECT_FALSE(r.err.contains("This plugin does not support")) << r.err.toStdString();
}
