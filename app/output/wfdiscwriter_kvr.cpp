// The end of a segment for database output: the staged samples go to the
// KVR store in blocks of at most one hour.
#include "wfdiscwriter.h"

#include "kvrdb/kvrdb.h"
#include "settings/timetext.h"
#include "support/sysreason.h"

#include <QFile>
#include <QtEndian>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Fills len bytes from the staging file; false when fewer are there.
bool readFully(QFile* f, char* to, qint64 len)
{
  while (len > 0) {
    const qint64 got = f->read(to, len);
    if (got <= 0)
      return false;
    to += got;
    len -= got;
  }
  return true;
}

// The staging file holds little-endian floats; the store takes them as this
// machine holds them.
void toHostOrder(float* v, int n)
{
#if Q_BYTE_ORDER == Q_BIG_ENDIAN
  for (int i = 0; i < n; ++i) {
    quint32 u;
    std::memcpy(&u, &v[i], 4);
    u = qFromLittleEndian(u);
    std::memcpy(&v[i], &u, 4);
  }
#else
  Q_UNUSED(v);
  Q_UNUSED(n);
#endif
}

// The name the store is given for a block starting at t: its start time,
// then channel and location code.
QByteArray blockPath(double t, const QByteArray& chan, const QByteArray& lc)
{
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  SplitTime(t, &year, &month, &day, &hour, &minute, &second, nullptr);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02d%02d%02d-%02d%02d%04d.", hour, minute, second, day, month, year);
  return QByteArray(buf) + chan + lc;
}

struct StoreCode {
  int code;
  const char* en;
  const char* ru;
};

// What the store's result codes mean, as far as a write can give them.
const StoreCode storeCodes[] = {
    {-100, "not connected to the database", "нет соединения с базой данных"},
    {-101, "a database statement failed", "не выполнен запрос к базе данных"},
    {-103, "the FILELIST row could not be added", "не удалось добавить строку FILELIST"},
    {-104, "the FILELIST row could not be updated", "не удалось изменить строку FILELIST"},
    {-105, "old rows or files could not be removed", "не удалось удалить старые строки или файлы"},
    {-107, "a data file could not be opened", "не удалось открыть файл данных"},
    {-108, "writing a data file failed", "ошибка записи файла данных"},
    {-110, "the ring file cannot be opened for writing", "кольцевой файл не открывается на запись"},
    {-111, "the sample count does not fit the duration", "число отсчётов не соответствует длительности"},
    {-112, "the start is not before the end", "начало не раньше конца"},
    {-115, "a data file took fewer bytes than written", "файл данных принял меньше байт, чем записано"},
};

} // namespace

QString QWfdiscWriter::storeFailure(int code) const
{
  QString text = msg("Error while writting data to KVR DB (dbWrite() from libkvr failed)",
                     "Ошибка при записи данных в БД KVR (dbWrite() из libkvr вернула ошибку)") +
                 QStringLiteral(": ") + QString::number(code);
  // The floor would have to take the job's own data: where, and how much
  // is free.
  if (code == -118 && store)
    return text + QStringLiteral(", ") +
           msg("Not enough free space in %1: %2 bytes free, %3 MiB needed",
               "Недостаточно свободного места в %1: свободно %2 байт, нужно %3 МиБ")
               .arg(QString::fromUtf8(store->datadir), QString::number(store->LastFreeSpace()),
                    QString::number(kvr_floor / 1048576));
  for (const StoreCode& c : storeCodes)
    if (c.code == code)
      text += QStringLiteral(", ") + msg(c.en, c.ru);
  // The file and the system's reason, or the database's text; the store
  // keeps the password out of it.
  const QByteArray why = store ? store->GetLastErrorText() : QByteArray();
  return withReason(text, QString::fromUtf8(why));
}

bool QWfdiscWriter::storeSegmentKVR(QString& err)
{
  QFile* f = *fl;
  if (wfd.nsamp <= 0 || !f) {
    err.clear();
    return true;
  }
  const QString name = f->fileName();
  const auto fail = [&](const QString& text) {
    CloseFileHandle();
    err = text;
    return false;
  };
  const double r = wfd.samprate;
  if (!store || !(r > 0.0))
    return fail(msg("Error while writting data to KVR DB (dbWrite() from libkvr failed)",
                    "Ошибка при записи данных в БД KVR (dbWrite() из libkvr вернула ошибку)"));

  // One hour of samples per block; a rate too low for one sample an hour
  // still moves on by one sample per block.
  qint64 chunk = qint64(r * 3600.0);
  if (chunk < 1)
    chunk = 1;
  // A full block lasts as long as its samples: an hour whenever the rate
  // gives a whole number of samples in one, so the next block starts where
  // its first sample really lies.
  const double full = double(chunk) == r * 3600.0 ? 3600.0 : double(chunk) / r;
  const double half = 0.5 / r;
  double t = wfd.time;
  qint64 remaining = wfd.nsamp;
  qint64 count;
  double dur, tend;
  if (chunk < wfd.nsamp) {
    count = chunk;
    dur = full;
    tend = t + full;
  } else {
    count = wfd.nsamp;
    dur = double(wfd.nsamp) / r;
    tend = wfd.endtime;
  }

  // One block buffer for all writers of the retrieval thread: they store
  // one after another, and a buffer of an hour's samples made anew for every
  // channel costs more than the memory it takes.
  thread_local std::vector<float> blockbuf;
  if (blockbuf.size() < size_t(count))
    blockbuf.resize(size_t(count));
  const QByteArray lc = lcode.trimmed();
  store->SetWriteMode(0);
  if (!f->seek(0))
    return fail(msg("Wrong number of bytes is read from file ", "Прочитано неверное кол-во байт из файла ") +
                name);

  while (remaining > 0) {
    float* buf = blockbuf.data();
    if (!readFully(f, reinterpret_cast<char*>(buf), count * 4))
      return fail(msg("Wrong number of bytes is read from file ", "Прочитано неверное кол-во байт из файла ") +
                  name);
    toHostOrder(buf, int(count));
    // A block of one sample ends where it starts; the store gives it the
    // length of one sample interval.
    if (count == 1 && tend < t)
      tend = t;
    const QByteArray path = blockPath(t, chan, lc);
    const int rc = store->dbWrite(buf, int(count), sta.constData(), chan.constData(), lc.constData(),
                                  path.constData(), t, tend, "korblin_Qt", r, 0.0, 0.0);
    if (rc < 0)
      return fail(storeFailure(rc));
    t += dur;
    remaining -= count;
    if (remaining > 0 && remaining < chunk) {
      count = remaining;
      dur = double(remaining) / r;
    }
    tend = t + dur > wfd.endtime ? wfd.endtime : t + dur - half;
  }
  // The file stays on disk: the next segment overwrites it from its start,
  // the thread removes it at the end of the job.
  CloseFileHandle();
  err.clear();
  return true;
}
