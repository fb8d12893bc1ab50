// The end of a segment: the CSS 3.0 wfdisc line.
#include "wfdiscwriter.h"

#include "support/files.h"
#include "support/strbuild.h"
#include "settings/timetext.h"
#include "util/util.h"

#include <QDateTime>
#include <QFile>

#include <cerrno>

namespace {

// The load date: now in whole UTC seconds.
QByteArray loadDate()
{
  const double now = double(QDateTime::currentMSecsSinceEpoch() / 1000);
  if (krsets.lddatefmt == 0) {
    char buf[64];
    QByteArray text(utilDttostr(now, 0, buf));
    text.chop(4);  // the point and the milliseconds
    return text;
  }
  int year = 0, month = 0, day = 0;
  SplitTime(now, &year, &month, &day, nullptr, nullptr, nullptr, nullptr);
  return extends(QByteArray::number(year), '0', 4, true) + '-' + eda(QByteArray::number(month))
         + '-' + eda(QByteArray::number(day));
}

QByteArray textField(const QByteArray& s, int width)
{
  return extends(s, ' ', width, false);
}

QByteArray intField(qint64 v, int width)
{
  return extends(QByteArray::number(v), ' ', width, true);
}

} // namespace

bool QWfdiscWriter::WriteWfdisc(QString& err)
{
  // The line or the store refers to these bytes: they go to disk first.
  if (!flushData(err))
    return false;
  if (destination == 2 || wfd.nsamp == 0) {
    err.clear();
    return true;
  }
  if (destination == 0)
    return storeSegmentKVR(err);
  return writeCssLine(err);
}

bool QWfdiscWriter::writeCssLine(QString& err)
{
  wfd.lddate = loadDate();
  // The case rules apply to the line only; the record keeps the thread's.
  const QByteArray s = krsets.cssstuc ? wfd.sta.toUpper() : wfd.sta.toLower();
  const QByteArray c = krsets.csschuc ? wfd.chan.toUpper() : wfd.chan.toLower();
  // The line names the data file by the name it really has.
  QString dfile = safeNameComponent(wfd.dfile);
  if (dfile.isEmpty())
    dfile = wfd.dfile;

  QByteArray line;
  line.reserve(300);
  line += textField(s, 6) + ' ';
  line += textField(c, 8) + ' ';
  line += wfddbl(wfd.time, 17, 5) + ' ';
  line += intField(wfd.wfid, 8) + ' ';
  line += intField(wfd.chanid, 8) + ' ';
  line += intField(wfd.jdate, 8) + ' ';
  line += wfddbl(wfd.endtime, 17, 5) + ' ';
  line += intField(wfd.nsamp, 8) + ' ';
  line += wfddbl(wfd.samprate, 11, 7) + ' ';
  line += wfddbl(wfd.calib, 16, 6) + ' ';
  line += wfddbl(wfd.calper, 16, 6) + ' ';
  line += textField(wfd.instype, 6) + ' ';
  line += wfd.segtype;
  line += ' ';
  line += textField(wfd.datatype, 2) + ' ';
  line += char(wfd.clip);
  line += ' ';
  line += extends(wfd.dir, QLatin1Char(' '), 64, false).toUtf8() + ' ';
  line += extends(dfile, QLatin1Char(' '), 32, false).toUtf8() + ' ';
  line += intField(wfd.foff, 10) + ' ';
  line += intField(wfd.commid, 8) + ' ';
  line += textField(wfd.lddate, 17) + '\n';

  const QString file = safeNameComponent(workingfile);
  const QString name = workingdir + (file.isEmpty() ? workingfile : file);
  QFile out(name);
  if (file.isEmpty() || !out.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
    err = msg("Couldn't open file ", "Не удалось открыть файл ") + name
          + msg(" in \"append\" mode", " в режиме \"append\"");
    return false;
  }
  // Every line of the file stays whole: a line cut short (a full disk) is
  // taken back before the error goes out.
  const qint64 whole = out.size();
  errno = 0;
  if (out.write(line) != line.size()) {
    err = writeError(name, WriteFailureReason(&out, errno));
    out.resize(whole);
    return false;
  }
  out.close();
  if (*fl)
    wfd.foff = (*fl)->pos();
  err.clear();
  return true;
}
