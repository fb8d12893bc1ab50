// Mini-SEED output: the record template, packing the pending samples into
// 512-byte records, the last flush and the STEIM2 difference clamp.
#include "wfdiscwriter.h"

#include <QFile>

#include <libmseed.h>

#include <cstdlib>
#include <limits>

namespace {

// Start time of a template whose start is not set yet.
const hptime_t unsetStart = -1000000000;

bool hasBlockette1000(const MSRecord* m)
{
  for (const BlktLink* b = m->blkts; b; b = b->next)
    if (b->blkt_type == 1000)
      return true;
  return false;
}

void appendRecord(char* record, int length, void* writer)
{
  static_cast<QByteArray*>(writer)->append(record, length);
}

} // namespace

void QWfdiscWriter::setupMiniSeed()
{
  msr = msr_init(nullptr);
  if (!msr)
    return;
  msr->reclen = 512;
  switch (krsets.msenc) {
  case 0: msr->encoding = DE_STEIM2; spr = 735; break;
  case 1: msr->encoding = DE_STEIM1; spr = 420; break;
  default: msr->encoding = DE_INT32; spr = 114; break;
  }
  steim = krsets.msenc == 0 || krsets.msenc == 1;
  msr->byteorder = krsets.outputbyteorder == 0 ? 0 : 1;
  swapflag = (msr->byteorder == 1) != (ms_bigendianhost() != 0);
  msr->dataquality = 'D';
  msr->sampletype = 'i';
  samplesize = 4;
  msr->samprate = 0.0;
  msr->starttime = unsetStart;
  msr->sequence_number = 0;
  char b1000[4] = {0, 0, 0, 0};
  msr_addblockette(msr, b1000, 4, 1000, 0);
}

void QWfdiscWriter::SetGlobalFile(QFile** slot)
{
  globalfile = slot;
  reset_fl();
  if (!msr)
    return;
  if (!msr->ststate)
    msr->ststate = static_cast<StreamState*>(calloc(1, sizeof(StreamState)));
  ststate = msr->ststate;
}

int QWfdiscWriter::msr_pack_here(MSRecord_s* m, void* samples, int n, qint64 start, bool flush,
                                 QString& err)
{
  if (!m) {
    err = msg("msr_pack_here(): msr is NULL", "msr_pack_here(): msr не создан (NULL)");
    return -1;
  }
  if (!m->ststate) {
    err = msg("msr_pack_here(): Could not allocate memory for StreamState",
              "msr_pack_here(): Не удалось выделить память для StreamState");
    return -1;
  }
  if (!hasBlockette1000(m)) {
    err = msg("msr_pack_here(): Error adding 1000 Blockette",
              "msr_pack_here(): Ошибка при добавлении блокета н-р 1000");
    return -1;
  }
  if (n < 0 || (n > 0 && !samples))
    n = 0;
  const qint32* in = static_cast<const qint32*>(samples);
  if (m->starttime <= unsetStart)
    m->starttime = start;

  int records = 0;
  if (!flush) {
    pending.insert(pending.end(), in, in + n);
    if (pending.size() < size_t(spr))
      return 0;
  }
  if (!pending.empty()) {
    if (!(m->samprate > 0.0)) {
      // libmseed would read a negative rate as a period, and a zero rate
      // gives every record the same start time.
      err = msg("msr_pack_here(): The sample rate is not above 0",
                "msr_pack_here(): Частота дискретизации не больше 0");
      return -1;
    }
    if (m->sequence_number < 1 || m->sequence_number > 999999)
      m->sequence_number = 1;
    const size_t real = pending.size();
    // libmseed packs without flushing only while more than one record's
    // worth (735, 420 or 114 samples, our spr) is left; one copy of the last
    // sample behind the real ones makes that "at least spr", and no record
    // can reach it, as none holds spr samples but INT32's, which stops
    // exactly before it.
    if (!flush)
      pending.push_back(pending.back());
    m->datasamples = pending.data();
    m->numsamples = int64_t(pending.size());
    int64_t done = 0;
    const int made = msr_pack(m, appendRecord, &packed, &done, flush ? 1 : 0, 0);
    m->datasamples = nullptr;
    m->numsamples = 0;
    pending.resize(real);
    if (made < 0) {
      err = msg("msr_pack_here(): Error packing record", "msr_pack_here(): Ошибка при упаковке записи");
      return -1;
    }
    records = made;
    if (done > int64_t(real))
      done = int64_t(real);
    pending.erase(pending.begin(), pending.begin() + done);
    if (!flush) {
      err.clear();
      return records;
    }
  }
  // Restart: a new difference chain from the first sample of the new run.
  m->ststate->comphistory = 0;
  m->starttime = start;
  pending.assign(in, in + n);
  err.clear();
  return records;
}

qint64 QWfdiscWriter::WriteLastData(QString& err)
{
  if (destination != 2) {
    if (!flushData(err))
      return -1;
    err.clear();
    return 0;
  }
  const int made = msr_pack_here(msr, nullptr, 0, 0, true, err);
  if (made < 0) {
    // A failed pack leaves its samples pending.
    minmaxl32(pending.data(), qint64(pending.size()), err);
    return -1;
  }
  if (made == 0) {
    if (!flushData(err))
      return -1;
    err.clear();
    return 0;
  }
  if (!*fl) {
    // Samples were packed, so the file was opened by WriteData; it can only
    // be missing when the thread closed it meanwhile.
    err = writeError(wfd_fname(), QString());
    return -1;
  }
  const qint64 bytes = writeBlock(packed.constData(), packed.size(), err);
  if (bytes < 0)
    return -1;
  packed.clear();
  if (!flushData(err))
    return -1;
  err.clear();
  return bytes;
}

void QWfdiscWriter::fixSteim2(qint32* samples, qint64 n, bool newseg, qint64* fixcount)
{
  if (n <= 0)
    return;
  const qint64 limit = two30_64 > 0 ? two30_64 : (qint64(1) << 29) - 1;
  // A new segment starts a new difference chain: its first sample is free.
  if (newseg || !fixhave)
    fixprev = samples[0];
  for (qint64 i = 0; i < n; ++i) {
    const qint64 d = qint64(samples[i]) - qint64(fixprev);
    if (d > limit) {
      samples[i] = qint32(qint64(fixprev) + limit);
      if (fixcount)
        ++*fixcount;
    } else if (d < -limit) {
      samples[i] = qint32(qint64(fixprev) - limit);
      if (fixcount)
        ++*fixcount;
    }
    fixprev = samples[i];
  }
  fixhave = true;
}

void QWfdiscWriter::minmaxl32(const qint32* samples, qint64 n, QString& err) const
{
  qint64 lo = std::numeric_limits<qint32>::max();
  qint64 hi = std::numeric_limits<qint32>::min();
  qint64 delta = -1;
  for (qint64 i = 0; i < n; ++i) {
    const qint64 v = samples[i];
    lo = qMin(lo, v);
    hi = qMax(hi, v);
    const qint64 d = qAbs(v - qint64(samples[i > 0 ? i - 1 : 0]));
    delta = qMax(delta, d);
  }
  const QString values = QString::number(lo) + msg(", max val=", ", макс. знач.=") + QString::number(hi)
                         + msg(", max delta=", ", макс. разница=") + QString::number(delta);
  err = msg("Error while packing Mini-SEED (", "Ошибка при упаковке в Mini-SEED (") + err
        + msg("), info about last packet: min val=", "), сведения о последнем пакете: мин. знач.=")
        + values;
}
