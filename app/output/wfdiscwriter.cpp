// Set-up, data files and the writer lists.
#include "wfdiscwriter.h"

#include "datafile.h"
#include "settings/reasons.h"
#include "support/files.h"
#include "util/util.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <libmseed.h>

QString safeNameComponent(const QString& name)
{
  if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
    return QString();
  QString out = name;
  // Each bad character is replaced one for one, so the length stays the same: "../ab" becomes
  // ".._ab", a single name with no folder step left in it.
  for (QChar& c : out) {
    const ushort u = c.unicode();
    if (u == '/' || u == '\\' || u < 0x20 || u == 0x7f)
      c = QLatin1Char('_');
  }
  return out;
}

QString QWfdiscWriter::msg(const char* en, const char* ru)
{
  // The English literals are read as Latin-1 and the Russian ones as UTF-8, so keep the English
  // text plain ASCII.
  return krsets.lang == 0 ? QString::fromLatin1(en) : QString::fromUtf8(ru);
}

QString QWfdiscWriter::writeError(const QString& name, const QString& why)
{
  QString text = msg("Error while writting file ", "Ошибка при записи файла ") + name
                 + msg(" (wrong number of bytes written)", " (записано неверное число байт)");
  if (!why.isEmpty())
    text += QStringLiteral(": ") + why;
  return text;
}

QWfdiscWriter::QWfdiscWriter() : wfd(cssio_wfdisc_null64q)
{
  packed.reserve(1024);
  pending.reserve(1024);
  setupMiniSeed();
  // This has to come before the three copies below, which take the width, kind and byte order it
  // puts into wfd.
  out_datatype();
  outsize = wfd.wrdsize;
  outisint = wfd.isint;
  outorder = wfd.order;
  reset_fl();
}

QWfdiscWriter::~QWfdiscWriter()
{
  // A failed write-out goes unreported here; whoever needs to know calls CloseFileHandle(err)
  // before deleting the writer.
  CloseFileHandle();
  if (msr) {
    // The samples belong to pending, not to the record.
    msr->datasamples = nullptr;
    msr->numsamples = 0;
    msr_free(&msr);
  }
}

void QWfdiscWriter::out_datatype()
{
  wfd.order = krsets.outputbyteorder == 0 ? UTIL_LITTLE_ENDIAN : UTIL_BIG_ENDIAN;
  switch (krsets.wfdfmt) {
  case 0: wfd.wrdsize = 4; wfd.isint = 1; break;
  case 1: wfd.wrdsize = 2; wfd.isint = 1; break;
  case 2: wfd.wrdsize = 8; wfd.isint = 0; break;
  case 3: wfd.wrdsize = 4; wfd.isint = 0; break;
  // Width 12 stands for text output: WriteData1() then writes one line per sample, of whatever
  // length the number takes.
  default: wfd.wrdsize = 12; wfd.isint = 0; break;
  }
  wfd.datatype = cssio_datatype_kr(wfd.wrdsize, wfd.order, wfd.isint);
}

void QWfdiscWriter::SetOneFile(bool one)
{
  onefile = one;
}

void QWfdiscWriter::SetFixST2(bool fix)
{
  fixst2 = fix;
}

void QWfdiscWriter::SetKVR(CKVRdb* db)
{
  store = db;
}

void QWfdiscWriter::SetDestination(int d)
{
  destination = d;
  if (d == 0) {
    // Database staging: little-endian float32 whatever the host.
    outsize = 4;
    outisint = 0;
    outorder = UTIL_LITTLE_ENDIAN;
  } else if (d == 2) {
    // Host-order int32, which the packer reads.
    outsize = 4;
    outisint = 1;
    outorder = util_order();
  } else {
    outsize = wfd.wrdsize;
    outisint = wfd.isint;
    outorder = wfd.order;
  }
  // The slot depends on the destination, so it is chosen again: database staging uses the writer's
  // own file even when a shared slot is set.
  reset_fl();
}

void QWfdiscWriter::SetWorkingDir(const QString& dir)
{
  workingdir = dir;
  complpath(workingdir);
}

void QWfdiscWriter::SetWorkingFile(const QString& name)
{
  workingfile = name;
}

void QWfdiscWriter::reset_fl()
{
  // fl points at a slot, not at a file. WriteData1() stores the file it opens through it, so with
  // a shared slot the first writer to open the file opens it for the others too.
  fl = (destination != 0 && globalfile) ? globalfile : &ownfile;
}

void QWfdiscWriter::SetNSCL(const QByteArray& n, const QByteArray& s, const QByteArray& c,
                            const QByteArray& l, double rate)
{
  net = n;
  sta = s;
  chan = c;
  lcode = l;
  sps = rate;
  if (!msr)
    return;
  // The record's code fields hold 10 characters and a terminator.
  auto put = [](char* field, const QByteArray& code) {
    // Longer codes are cut in the record only; the members above keep them whole for strlccmp().
    const int len = qMin(code.size(), 10);
    memcpy(field, code.constData(), size_t(len));
    field[len] = '\0';
  };
  put(msr->network, n);
  put(msr->station, s);
  put(msr->channel, c);
  // Exactly two blanks mean no location and go into the record as an empty code, while lcode keeps
  // the blanks.
  put(msr->location, l == "  " ? QByteArray() : l);
  msr->samprate = rate;
}

QString QWfdiscWriter::wfd_fname() const
{
  QString file;
  if (!workingfile.isEmpty()) {
    file = safeNameComponent(workingfile);
    if (file.isEmpty())
      return QString();
  }
  // With workingfile "job" and dfile "x.w" this gives "job.mseed"; separate Mini-SEED files give
  // "job_x.w.mseed", other destinations "x.w". The one-file form returns before wfd.dfile is
  // looked at.
  if (destination == 2 && onefile)
    return workingdir + file + QStringLiteral(".mseed");
  const QString data = safeNameComponent(wfd.dfile);
  if (data.isEmpty())
    return QString();
  if (destination == 2)
    return workingdir + file + QLatin1Char('_') + data + QStringLiteral(".mseed");
  return workingdir + data;
}

bool QWfdiscWriter::DelWfdisc()
{
  // This removes the data file, not the wfdisc lines. The name is worked out afresh, so the
  // folder, workingfile and wfd.dfile must still be those the file was opened with.
  const QString name = wfd_fname();
  return !name.isEmpty() && remFile(name);
}

bool QWfdiscWriter::DelWfdFile()
{
  if (destination != 1)
    return true;
  const QString file = safeNameComponent(workingfile);
  return !file.isEmpty() && remFile(workingdir + file);
}

void QWfdiscWriter::CloseFileHandle()
{
  QString err;
  CloseFileHandle(err);
}

bool QWfdiscWriter::CloseFileHandle(QString& err)
{
  err.clear();
  if (!ownfile)
    return true;
  // Flushed before close(), which returns nothing and so could not report a failed write. The file
  // is closed and deleted in either case.
  const bool ok = FlushDataFile(ownfile, err);
  ownfile->close();
  delete ownfile;
  // An empty slot makes the next WriteData1() open the file again.
  ownfile = nullptr;
  return ok;
}

QString WriteFailureReason(const QFile* f, int savedErrno)
{
  if (savedErrno != 0)
    return reasonText(savedErrno);
  return f ? f->errorString() : QString();
}

bool FlushDataFile(QFile* f, QString& err)
{
  if (!f || !f->isOpen())
    return true;
  // Cleared so that an older error is not reported as the reason of this write.
  errno = 0;
  // A writer's own kind of file keeps a buffer QFile's flush() knows nothing of.
  auto* own = dynamic_cast<DataFile*>(f);
  // When writeOut() fails, flush() is skipped, which leaves errno as the failed write set it.
  if ((own == nullptr || own->writeOut()) && f->flush())
    return true;
  err = QWfdiscWriter::writeError(f->fileName(), WriteFailureReason(f, errno));
  return false;
}

// Runs once per channel for every record: no copy of b.
static bool asciiEqualNoCase(const QByteArray& a, const char* b)
{
  const char* other = b ? b : "";
  // Equal lengths keep other[i] within its text in the loop below.
  if (uint(a.size()) != qstrlen(other))
    return false;
  for (int i = 0; i < a.size(); ++i) {
    // Only a to z are folded, whatever the locale; other bytes must match exactly.
    char x = a[i], y = other[i];
    if (x >= 'a' && x <= 'z')
      x = char(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z')
      y = char(y - 'a' + 'A');
    if (x != y)
      return false;
  }
  return true;
}

bool QWfdiscWriter::strlccmp(const char* n, const char* s, const char* c, const char* l) const
{
  if (!asciiEqualNoCase(net, n) || !asciiEqualNoCase(sta, s) || !asciiEqualNoCase(chan, c))
    return false;
  // A writer with a location needs the same one; a writer without matches only a request without.
  if (!utilIsNoLocation(lcode.constData()))
    return asciiEqualNoCase(lcode, l);
  return utilIsNoLocation(l);
}

int findWfdisc(const QList<QWfdiscWriter*>& list, const char* net, const char* sta,
               const char* chan, const char* loc)
{
  // Searching from the end lets a later writer for the same channel win over an earlier one. Null
  // entries are skipped.
  for (int i = list.size() - 1; i >= 0; --i)
    if (list[i] && list[i]->strlccmp(net, sta, chan, loc))
      return i;
  return -1;
}

void ClearWfdList(QList<QWfdiscWriter*>& list)
{
  for (int i = list.size() - 1; i >= 0; --i)
    delete list[i];
  list.clear();
}
