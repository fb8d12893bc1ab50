/*
 * Carries the steps the worker threads share around a retrieval: making the writers, spooling,
 * splitting samples into segments, the final pass and the closing line. A failing step returns
 * false or stops early and leaves its text in error, which finishJob turns into the last line. A
 * writer's position in writers is also its stream number in account, so the list must keep its
 * order once makeWriters has sized the account. startJob precedes makeWriters, which hands kvrdb
 * to the writers; endPass precedes cleanup, which closes their files; and cleanup precedes
 * finishJob, because closing can still set error.
 */
#include "gdt.h"

#include "settings/krsets.h"
#include "settings/reasons.h"
#include "inventory/nrtsinfo.h"
#include "settings/timetext.h"
#include "output/wfdiscwriter.h"

#include "support/files.h"
#include "support/formatsettings.h"
#include "util/util.h"

#include <QDateTime>
#include <QFile>
#include <QStringList>

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

namespace {

// Progress lines closer together than this are held back, so that a fast
// server cannot flood the GUI thread's event queue.
constexpr qint64 kProgressIntervalMs = 250;

// Zero, within a microsecond, is the mark for a time not yet set; makeWriters gives it to t1 and
// t2 of each writer.
bool unset(double t)
{
  return t > -1e-6 && t < 1e-6;
}

qint64 nowSeconds()
{
  return QDateTime::currentMSecsSinceEpoch() / 1000;
}

QString num(qint64 n)
{
  return sysfmt.locale->toString(n);
}

}  // namespace

QString GDT_thread::lng(const char* en, const char* ru)
{
  return krsets.lang == 0 ? QString::fromUtf8(en) : QString::fromUtf8(ru);
}

void GDT_texts::load()
{
  // GDT_texts cannot reach the protected GDT_thread::lng, so the same choice of language is
  // repeated here.
  auto l = [](const char* en, const char* ru) {
    return krsets.lang == 0 ? QString::fromUtf8(en) : QString::fromUtf8(ru);
  };
  done_msg1 = l("Done (", "Готово (");
  done_msg2 = l(" gaps in data, downloaded in ", " разрывов в данных, загружено за ");
  done_msg3 = l(")", ")");
  no_gaps = l("no", "нет");
  fix_msg1 = l(", fixed ", ", исправлено ");
  fix_msg2 = l(" values for STEIM2", " значений для STEIM2");
  conv_tmpfile = l("Converting packets to output format...", "Преобразование пакетов в формат вывода...");
  temp_file_crerror = l("Temporary file creation error", "Не удалось создать временный файл");
  temp_file_wrerror = l("Temporary file write error", "Ошибка при записи во временный файл");
  temp_file_rderror = l("Temporary file read error", "Ошибка при чтении временного файла");
  no_data_avail = l("No data available", "Нет данных за период");
  kvrdb_conn_error = l("Can't connect to a KVR DB", "Не удаётся подключиться к БД KVR");
  wfdnotfound = l("WFDISC object not found", "Объект WFDISC не найден");
  stopped_saved = l("Stopped by the user; the data received before the stop was saved",
                    "Остановлено пользователем; данные, полученные до остановки, сохранены");
  silent1 = l("The server ", "Сервер ");
  silent2 = l(" sent nothing more for ", " больше ничего не присылал ");
  silent3 = l("; the data received was saved", "; полученные данные сохранены");
  silent_usable = l(" sent nothing usable for ", " не присылал пригодных данных ");
  saved_before = l("; the data received before the failure was saved", "; данные, полученные до сбоя, сохранены");
  transfer_failed = l("Data transfer from the server failed", "Сбой при получении данных с сервера");
  inexact = l("Float samples the integer output type cannot hold changed (fractions cut toward zero, values out of "
              "range clamped, NaN and infinities stored as 0)",
              "Отсчёты с плавающей точкой, которые не помещаются в целый тип вывода, изменены (дробная часть "
              "отброшена, значения вне диапазона ограничены, NaN и бесконечности записаны как 0)");
  silent_short = l(". Ending short of the window: ", ". Не доходят до конца периода: ");
  silent_none = l(". Without data: ", ". Без данных: ");
  silent_upto = l(" up to ", " до ");
  stopped_nodata = l("Stopped by the user; no data had arrived before the stop",
                     "Остановлено пользователем; до остановки данные не поступили");
}

GDT_thread::GDT_thread(const GDT_params& p, QObject* parent) : QThread(parent), params(p)
{
  txt.load();
}

GDT_thread::~GDT_thread()
{
  // The results window deletes the object only after the thread ended;
  // wait() makes that so for any other owner too.
  wait();
  dbEnd();
  if (msfile != nullptr) {
    msfile->close();
    delete msfile;
    // Writers of a one-file job hold the address of this pointer, so it must read null before they
    // are deleted, or they could reach a file that is gone.
    msfile = nullptr;
  }
  ClearWfdList(writers);
  // Null once cleanup has run; it still holds a file only when the job ended without reaching
  // cleanup.
  delete spool;
}

void GDT_thread::flushProgress()
{
  if (!progressPending)
    return;
  progressPending = false;
  // The clock restarts only when a line goes out, so the interval runs between emitted lines, not
  // between reports.
  progressClock.restart();
  emit Thread_signal2(pendLine, pendDetail, pendPercent, 1);
}

// Each report overwrites the one held back. With a line sent at 0 ms, reports at 100 and 200 ms
// are only stored, and one at 260 ms goes out in their place. Nothing here sends a held line later
// by itself: that takes another report or a call to flushProgress.
void GDT_thread::TypeProgress(const QString& line, const QString& detail, int percent)
{
  pendLine = line;
  pendDetail = detail;
  pendPercent = percent;
  progressPending = true;
  if (!progressClock.isValid() || progressClock.elapsed() >= kProgressIntervalMs)
    flushProgress();
}

void GDT_thread::TypeString(const QString& text)
{
  flushProgress();
  emit Thread_signal1(text, 0, 1);
}

void GDT_thread::TypeNotice(const QString& text)
{
  flushProgress();
  emit Thread_signal1(text, 0, 3);
}

void GDT_thread::ThreadErrorExit(const QString& text)
{
  // The job ends here, on its own thread, also on paths that skip the
  // common clean-up: the database connection goes with it.
  dbClose();
  reportRemovals();
  flushProgress();
  emit Thread_signal1(text, 0, 2);
}

void GDT_thread::ThreadExit(qint64 ngaps, qint64 fixed, qint64 seconds)
{
  reportRemovals();
  flushProgress();
  // The text pieces carry their own spaces and commas, since they are joined without separators.
  // With 3 gaps and 2 fixed values this gives "Done (3 gaps in data, downloaded in", the duration,
  // then ", fixed 2 values for STEIM2)".
  QString s = txt.done_msg1 + (ngaps == 0 ? txt.no_gaps : num(ngaps)) + txt.done_msg2 +
              seconds2hstr(seconds, krsets.unit_sec, krsets.unit_min, krsets.unit_hour);
  if (fixed > 0)
    s += txt.fix_msg1 + num(fixed) + txt.fix_msg2;
  s += txt.done_msg3;
  emit Thread_signal1(s, 100, 1);
}

void GDT_thread::ThreadStopped(bool kept)
{
  reportRemovals();
  flushProgress();
  // The last reported percent outlives flushProgress, so it is still there to show. windowPercent
  // does not limit it to the window, so a packet past the end may have left 104, shown here as
  // 100.
  const int percent = pendPercent < 0 ? 0 : pendPercent > 100 ? 100 : pendPercent;
  emit Thread_signal1(kept ? txt.stopped_saved : txt.stopped_nodata, percent, 1);
}

void GDT_thread::TypeStreamStatus(const QString& sta, const QString& chan, double t, const QString& detail)
{
  char timebuf[64];
  utilDttostr(t, 0, timebuf);
  TypeProgress(sta + QStringLiteral(" : ") + chan + QLatin1Char(' ') + QString::fromLatin1(timebuf), detail,
               windowPercent(t));
}

int GDT_thread::integerSampleBytes() const
{
  // Four bytes for wfdfmt 0 and two for wfdfmt 1; another format, or any output but CSS 3.0, gives
  // 0.
  return params.write_to != 1 ? 0 : krsets.wfdfmt == 0 ? 4 : krsets.wfdfmt == 1 ? 2 : 0;
}

bool GDT_thread::floatsExactIn(const void* samples, qint64 n, bool wide, int bytes)
{
  // Any size but 2 takes the 32-bit limits, so a caller must sort out the 0 of integerSampleBytes
  // first. A double holds all four limits exactly, so nothing is rounded at the edges: for 2 bytes
  // 32767 passes and 32768 does not.
  const double top = bytes == 2 ? 32767.0 : 2147483647.0, bottom = bytes == 2 ? -32768.0 : -2147483648.0;
  const unsigned char* p = static_cast<const unsigned char*>(samples);
  for (qint64 i = 0; i < n; ++i) {
    double x;
    if (wide) {
      std::memcpy(&x, p + i * qint64(sizeof x), sizeof x);
    } else {
      float f;
      std::memcpy(&f, p + i * qint64(sizeof f), sizeof f);
      x = static_cast<double>(f);
    }
    // The first sample that does not fit ends the scan: -3.0 passes, 2.5 fails the comparison with
    // its whole part. With n at 0 the answer is true.
    if (!std::isfinite(x) || x != std::trunc(x) || x > top || x < bottom)
      return false;
  }
  return true;
}

int GDT_thread::windowPercent(double t) const
{
  double span = params.timeend - params.timebeg;
  // Written as a negated comparison so that a NaN span is caught along with an empty or reversed
  // window, before the division.
  if (!(span > 0.0) || !std::isfinite(t))
    return 0;
  // In a window of 200 s, a time 50 s after its start gives 25, one 10 s before it gives -5, and
  // one 300 s after it gives 150.
  double p = std::trunc((t - params.timebeg) / span * 100.0);
  // Outside the window the value is passed on as it is, within int range.
  if (p > 2e9)
    return 2000000000;
  if (p < -2e9)
    return -2000000000;
  // The bounds above must come before this cast, since converting a double outside the range of
  // int is undefined.
  return static_cast<int>(p);
}

bool GDT_thread::startJob()
{
  // Taken before the database start, so the duration in the final line includes the time that
  // start needs.
  tbegin = nowSeconds();
  if (params.write_to == 0 && kvrdb == nullptr && !dbStart())
    return false;
  return true;
}

bool GDT_thread::openSpool()
{
  QString folder = kvrdb != nullptr ? QStringLiteral("./") : params.dir;
  spoolname = folder + num(static_cast<qint64>(getpid())) + QLatin1Char('_') +
              num(QDateTime::currentMSecsSinceEpoch()) + QStringLiteral(".tmp");
  // Cleared so that spoolFailure cannot report the reason of some earlier, unrelated failure; with
  // a null spool errno is its only source.
  errno = 0;
  spool = opnFile(spoolname, true, true);
  if (spool == nullptr) {
    error = spoolFailure(txt.temp_file_crerror);
    return false;
  }
  // A leftover of the same name (not expected: pid and milliseconds) must
  // not be read back as this job's packets. A new file is left alone: on
  // ext4 a file truncated to nothing is written out to the disk when it is
  // closed (the protection for files replaced by truncation), so the whole
  // spool went to the disk just before it was removed, and the removal
  // waited for it.
  if (spool->size() > 0)
    spool->resize(0);
  return true;
}

QString GDT_thread::spoolFailure(const QString& what) const
{
  // Qt sets no reason of its own on a short write ("Unknown error"): the
  // system's, which the callers clear before the call, comes first.
  QString why;
  // Looked at before the message is put together, because later calls may overwrite errno.
  if (errno != 0)
    why = reasonText(errno);
  else if (spool != nullptr && spool->error() != QFileDevice::NoError)
    why = spool->errorString();
  QString text = what + QStringLiteral(": ") + spoolname;
  if (!why.isEmpty())
    text += QStringLiteral(" (") + why + QLatin1Char(')');
  return text;
}

bool GDT_thread::rewindSpool()
{
  errno = 0;
  if (!spool->flush()) {
    error = spoolFailure(txt.temp_file_wrerror);
    return false;
  }
  if (!spool->seek(0)) {
    error = spoolFailure(txt.temp_file_rderror);
    return false;
  }
  return true;
}

void GDT_thread::makeWriters(bool withNet,
                             const std::function<void(const CNRTSSTAINFO&, const CNRTSCHANINFO&)>& each)
{
  // Without an inventory no writer is made, and endPass then ends the job with the no-data text.
  if (params.info == nullptr)
    return;
  // The one-file choice counts only for Mini-SEED output; the other outputs get a data-file name
  // per channel even when msonems is set.
  const bool oneMs = params.write_to == 2 && params.msonems;
  // Made once, so that all file names of the job carry the same start time.
  const QString stamp = TimeToStringAm(params.timebeg);
  for (const CNRTSSTAINFO* st : params.info->stations) {
    if (st == nullptr || !st->selected)
      continue;
    for (const CNRTSCHANINFO* ch : st->chans) {
      if (ch == nullptr || !ch->selected)
        continue;
      auto* w = new QWfdiscWriter;
      w->SetOneFile(params.msonems);
      w->SetFixST2(params.fixst2);
      w->SetDestination(params.write_to);
      w->SetWorkingFile(params.file);
      // The address of the pointer is passed, not the file, so that all writers of the job share
      // whatever file msfile comes to point to.
      w->SetGlobalFile(oneMs ? &msfile : nullptr);
      w->SetKVR(kvrdb);
      w->SetWorkingDir(params.write_to == 0 ? krsets.inidir : params.dir);

      const QByteArray net = withNet ? st->net.toLatin1() : QByteArray();
      const QByteArray sta = st->name.toLatin1();
      const QByteArray chan = ch->chan.toLatin1();
      const QByteArray loc = ch->lcode.toLatin1();
      w->SetNSCL(net, sta, chan, loc, ch->sps);

      // May be 0 when the inventory does not know the rate; gapRule then fills it in from the
      // first packet.
      w->wfd.samprate = ch->sps;
      w->wfd.sta = sta;
      w->wfd.chan = chan + loc;
      if (oneMs) {
        w->wfd.dfile = stamp;
      } else {
        // Codes come from servers and settings files: each is made safe as
        // one component of a file name.
        QString locName = ch->lcode.isEmpty() || ch->lcode == QLatin1String("  ")
                              ? QStringLiteral("__")
                              : safeNameComponent(ch->lcode);
        // For network XX, station ABC, channel BHZ and location 00, codes that need no change, the
        // name is XX_ABC.BHZ.00. and the stamp, with .w added unless the output is Mini-SEED. An
        // empty or two-blank location becomes two underscores, which keeps the number of parts the
        // same.
        QString name;
        if (withNet && !st->net.isEmpty())
          name = safeNameComponent(st->net) + QLatin1Char('_');
        name += safeNameComponent(st->name) + QLatin1Char('.') + safeNameComponent(ch->chan) +
                QLatin1Char('.') + locName + QLatin1Char('.') + stamp;
        if (params.write_to != 2)
          name += QStringLiteral(".w");
        w->wfd.dfile = name;
      }
      w->wfd.dir = QStringLiteral(".");
      w->wfd.foff = 0;
      w->sett1(0.0);
      w->sett2(0.0);
      w->setgaps(0);
      writers.append(w);
      // Called after the append, so a caller can take writers.size() - 1 as the index of this
      // channel.
      if (each)
        each(*st, *ch);
    }
  }
  account.reset(static_cast<int>(writers.size()));
}

void GDT_thread::startMeter()
{
  meter = tsptim();
  meter.tbegin = tbegin;
  meter.tstart = meter.tupd = sptimnow(&meter);
}

QString GDT_thread::feedMeter(qint64 bytes)
{
  dosptim(&meter, bytes, 0, krsets.unit_bytes, krsets.unit_kbytes, krsets.unit_mbytes, krsets.unit_s,
          krsets.unit_sec, krsets.unit_min, krsets.unit_hour);
  return meterDetail();
}

QString GDT_thread::meterDetail() const
{
  QString detail = bytes2hstr(meter.total, krsets.unit_bytes, krsets.unit_kbytes, krsets.unit_mbytes) +
                   meter.tottext + krsets.txt_received;
  // Speed and remaining time are added only once the meter has texts for them; until then the line
  // shows just the amount received.
  if (!meter.spdtext.isEmpty())
    detail += krsets.txt_speed + meter.spdtext;
  if (!meter.remtext.isEmpty())
    detail += krsets.txt_untilfinish + meter.remtext;
  return detail;
}

void GDT_thread::removeOldOutputs()
{
  if (outputsRemoved || writers.isEmpty())
    return;
  // Set only when there are writers, so a call before makeWriters does not use up the one removal.
  // Later calls must do nothing, or they would delete what this job has written itself.
  outputsRemoved = true;
  // One call is enough, because makeWriters gives all writers the same working file; in a one-file
  // Mini-SEED job they share the data-file name too, hence the early return below.
  writers.first()->DelWfdFile();
  if (params.write_to == 2 && params.msonems) {
    writers.first()->DelWfdisc();
    return;
  }
  for (QWfdiscWriter* w : writers)
    w->DelWfdisc();
}

bool GDT_thread::gapRule(QWfdiscWriter* w, double tofs, double si, bool& newseg)
{
  cssio_wfdisc64q& wfd = w->wfd;
  // A channel whose rate the inventory does not know (command-line jobs)
  // takes it from its first packet: end times, gaps and the final pass all
  // depend on it.
  if (!(wfd.samprate > 0.0) && si > 0.0 && std::isfinite(si)) {
    wfd.samprate = 1.0 / si;
    w->SetNSCL(w->getnet(), w->getsta(), w->getchan(), w->getlcode(), wfd.samprate);
  }
  const double dt = std::fabs(tofs - wfd.endtime);
  // endtime is the time of the last sample, so a packet that follows on starts one interval later,
  // give or take a tenth. With si 0.01 and endtime 100.00, a start at 100.0105 continues the
  // segment and one at 100.02 opens a new one.
  if (wfd.nsamp >= 0 && dt >= 0.9 * si && dt <= 1.1 * si) {
    newseg = false;
    return true;
  }
  // Must come before the fields below are overwritten: the row written for the old segment is
  // taken from the same wfd.
  if (!closeSegment(w))
    return false;
  wfd.time = tofs;
  int year = 0, doy = 0;
  util_tsplit(tofs, &year, &doy, nullptr, nullptr, nullptr, nullptr);
  // Year and day of year in one number: day 60 of 2024 becomes 2024060.
  wfd.jdate = static_cast<qint64>(year) * 1000 + doy;
  wfd.nsamp = 0;
  wfd.endtime = 0.0;
  newseg = true;
  return true;
}

bool GDT_thread::closeSegment(QWfdiscWriter* w)
{
  // A segment without samples leaves neither a row nor a break, so the first packet of a channel
  // does not count as a gap.
  if (w->wfd.nsamp <= 0)
    return true;
  account.segmentBreak(static_cast<int>(writers.indexOf(w)));
  QString err;
  if (!w->WriteWfdisc(err)) {
    error = err;
    return false;
  }
  return true;
}

void GDT_thread::noteFirstSample(QWfdiscWriter* w, double tofs)
{
  double t1 = w->gett1();
  // Packets may arrive out of time order: starts at 50, 40 and 60 leave t1 at 40.
  if ((t1 > -1e-6 && t1 < 1e-6) || t1 > tofs)
    w->sett1(tofs);
}

void GDT_thread::endPass(bool packRest)
{
  int counted = 0;
  for (QWfdiscWriter* w : writers) {
    cssio_wfdisc64q& wfd = w->wfd;
    if (wfd.samprate >= 0.0 && wfd.nsamp > 0) {
      int year = 0, doy = 0;
      util_tsplit(wfd.time, &year, &doy, nullptr, nullptr, nullptr, nullptr);
      wfd.jdate = static_cast<qint64>(year) * 1000 + doy;
      QString err;
      // The pending samples are packed before the row is written; if packing fails, the row is not
      // written. Either failure ends the pass at once, and an error set earlier is kept as the
      // first cause.
      if ((packRest && w->WriteLastData(err) < 0) || !w->WriteWfdisc(err)) {
        if (error.isEmpty())
          error = err;
        return;
      }
      ++counted;
    }
    // The results table shows the channel's whole span, not its last row's.
    if (!unset(w->gett1())) {
      // From here wfd no longer describes a segment, so this must follow the last WriteWfdisc of
      // the writer; a row written later would claim the whole span as one segment.
      wfd.time = w->gett1();
      int year = 0, doy = 0;
      util_tsplit(wfd.time, &year, &doy, nullptr, nullptr, nullptr, nullptr);
      wfd.jdate = static_cast<qint64>(year) * 1000 + doy;
    }
    if (!unset(w->gett2()))
      wfd.endtime = w->gett2();
  }
  // finishJob compares error with this very text to tell a stopped job that received nothing from
  // one that failed.
  if (counted == 0 && error.isEmpty())
    error = txt.no_data_avail;
}

void GDT_thread::cleanup()
{
  if (spool != nullptr) {
    spool->close();
    delete spool;
    spool = nullptr;
  }
  if (!spoolname.isEmpty())
    remFile(spoolname);
  // The last bytes of a job can still sit in a file's buffer (records
  // without samples end no segment): their write-out is checked too.
  QString err;
  if (msfile != nullptr) {
    // An error from closing is kept only when there is none yet, so the final line names the first
    // failure.
    if (!FlushDataFile(msfile, err) && error.isEmpty())
      error = err;
    msfile->close();
    delete msfile;
    msfile = nullptr;
  }
  for (QWfdiscWriter* w : writers) {
    if (!w->CloseFileHandle(err) && error.isEmpty())
      error = err;
    if (kvrdb != nullptr)
      w->DelWfdisc();
  }
  // Comes after the writers are closed, since they were given kvrdb and may still need its
  // connection.
  dbClose();
}

bool GDT_thread::streamsReachEnd() const
{
  // Without this check the loop would have nothing to refuse and an empty job would count as
  // complete.
  if (writers.isEmpty())
    return false;
  for (int i = 0; i < writers.size() && i < account.streams(); ++i) {
    double t = 0.0;
    const double rate = writers[i]->wfd.samprate;
    // A sample covers the time up to the next one: at 10 samples per second and a window ending at
    // 100, a last sample at 99.9 reaches the end. The microsecond absorbs rounding, and with an
    // unknown rate the sample itself must reach the end.
    const bool reached = account.reach(i, t) && t + (rate > 0.0 ? 1.0 / rate : 0.0) >= params.timeend - 1e-6;
    if (!reached && !account.nextMayReach(i, params.timeend))
      return false;
  }
  return true;
}

QString GDT_thread::silenceText(const QString& address, int seconds, const QString& sent) const
{
  QStringList shortOnes, none;
  for (int i = 0; i < writers.size() && i < account.streams(); ++i) {
    const QWfdiscWriter* w = writers[i];
    QString name = QString::fromLatin1(w->getsta()).trimmed() + QLatin1Char('.') +
                   QString::fromLatin1(w->getchan()).trimmed();
    if (!utilIsNoLocation(w->getlcode().constData()))
      name += QLatin1Char('.') + QString::fromLatin1(w->getlcode()).trimmed();
    if (!account.hasData(i)) {
      none << name;
      continue;
    }
    const double rate = w->wfd.samprate;
    // Only stored samples count here, unlike in streamsReachEnd, because the line tells what was
    // saved; a stream whose end was skipped is listed as short.
    const double last = account.lastStored(i);
    if (last + (rate > 0.0 ? 1.0 / rate : 0.0) >= params.timeend - 1e-6)
      continue;
    char text[64];
    utilDttostr(last, 0, text);
    shortOnes << name + txt.silent_upto + QString::fromLatin1(text).trimmed();
  }
  QString s = txt.silent1 + address + (sent.isEmpty() ? txt.silent2 : sent) +
              seconds2hstr(seconds, krsets.unit_sec, krsets.unit_min, krsets.unit_hour) + txt.silent3;
  if (!shortOnes.isEmpty())
    s += txt.silent_short + shortOnes.join(QStringLiteral(", "));
  if (!none.isEmpty())
    s += txt.silent_none + none.join(QStringLiteral(", "));
  return s;
}

void GDT_thread::tallyGaps()
{
  // Worked out afresh from the whole account, so calling this again replaces the earlier figures
  // instead of adding to them.
  const GDT_account::Tally t = account.tally(params.timebeg, params.timeend);
  gaps = t.total;
  for (int i = 0; i < writers.size() && i < account.streams(); ++i)
    writers[i]->setgaps(t.gaps[static_cast<size_t>(i)]);
}

void GDT_thread::finishJob(qint64 fixed)
{
  // Done before the outcome is chosen, so the writers hold their gap counts for the results window
  // after a stop or an error too.
  tallyGaps();
  // A stop ends reception like the end of the data, but the job must not
  // read as complete: its line says that it was stopped and what was kept.
  if (stopRequested() && (error.isEmpty() || error == txt.no_data_avail)) {
    // Reached with an empty error when data was kept, or with the no-data text when none came. Any
    // other error outranks the stop and is reported below.
    ThreadStopped(error.isEmpty());
    return;
  }
  if (!error.isEmpty())
    ThreadErrorExit(error);
  else
    ThreadExit(gaps, fixed, nowSeconds() - tbegin);
}
