#include "gdt_seed.h"

#include "gdt_msrec.h"
#include "settings/krsets.h"
#include "settings/reasons.h"
#include "inventory/nrtsinfo.h"
#include "settings/timetext.h"
#include "output/wfdiscwriter.h"

#include "seedlink/seedlink.h"
#include "support/formatsettings.h"
#include "util/util.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

using gdtrec::trimmedField;

GDT_seed::GDT_seed(const GDT_params& p, QObject* parent) : GDT_msthread(p, parent, false)
{
  conn_msg = lng("Connecting to a server and trying to receive data...",
                 "Подключение к серверу и попытка получить данные...");
  invalid_rqlist = lng("Invalid list of requested data", "Неверный список запрошенных данных");
  sl_refused = lng("The server refused the request", "Сервер отклонил запрос");
  sl_refused_part = lng("The server refused part of the request", "Сервер отклонил часть запроса");
  conn_refused = lng("Cannot connect to the server", "Не удаётся подключиться к серверу");
  link_lost = lng("The connection to the server was lost; the data received before were saved",
                  "Связь с сервером прервалась; данные, полученные до этого, сохранены");
  bad_stream = lng("The server sent data that are not SeedLink packets; the data received before were saved",
                   "Сервер прислал данные, не являющиеся пакетами SeedLink; данные, полученные до этого, сохранены");
  bytes_skipped = lng("Data that are not SeedLink packets skipped, bytes",
                      "Пропущены данные, не являющиеся пакетами SeedLink, байт");
}

GDT_seed::~GDT_seed()
{
  // The base destructor waits for run to end first.
  wait();
  sl_msr_free(&msr);
  if (conn != nullptr) {
    if (conn->socket != -1)
      conn->socket = sl_disconnect(conn);
    sl_freeslcd(conn);
  }
}

void GDT_seed::abortWaits()
{
  // Read atomically by the collection loop on the worker thread.
  __atomic_store_n(&collectStop, 1, __ATOMIC_SEQ_CST);
}

void GDT_seed::TypeStatus(SLMSrecord_s* record, const QString& detail)
{
  double rate = 0.0;
  if (sl_msr_dsamprate(record, &rate) == 0 || !(rate > 0.0))
    rate = 20.0;
  const int n = record->header.num_samples;
  const double end = sl_msr_depochstime(record) + (n - 1) / rate;
  utilDttostr(end, 0, timebuf);
  const QString line = trimmedField(record->header.station, 5) + QStringLiteral(" : ") +
                       trimmedField(record->header.channel, 3) + QLatin1Char(' ') +
                       QString::fromLatin1(timebuf);
  TypeProgress(line, detail, windowPercent(end));
}

void GDT_seed::run()
{
  if (!startJob())
    return;

  QByteArray list;
  makeWriters(true, [&list](const CNRTSSTAINFO& st, const CNRTSCHANINFO& ch) {
    if (!list.isEmpty())
      list += ',';
    // The client splits selectors at blanks, so a blank location would
    // vanish and the selector match every location: "--" is SeedLink's
    // name of the empty one.
    const QByteArray loc = ch.lcode.toLatin1();
    list += (st.net.isEmpty() ? QByteArray("*") : st.net.toLatin1()) + '_' + st.name.toUpper().toLatin1() + ':' +
            (utilIsNoLocation(loc.constData()) ? QByteArray("--") : loc) + ch.chan.toUpper().toLatin1() + ".D";
  });
  for (QWfdiscWriter* w : writers)
    w->wfd.time = 0.0;

  const QByteArray address = serverAddress(params.server).toLatin1();
  conn = sl_newslcd();
  if (conn == nullptr) {
    ThreadErrorExit(invalid_rqlist + QStringLiteral(": ") + QString::fromLatin1(list));
    return;
  }
  sl_loginit(0, nullptr, nullptr, nullptr, nullptr);
  conn->window_begin = strdup(getSeedTime(params.timebeg).constData());
  conn->window_end = strdup(getSeedTime(params.timeend).constData());
  if (sl_parse_streamlist(conn, list.constData(), nullptr) == -1) {
    sl_freeslcd(conn);
    conn = nullptr;
    ThreadErrorExit(invalid_rqlist + QStringLiteral(": ") + QString::fromLatin1(list));
    return;
  }
  conn->server_address = strdup(address.constData());
  budgetInit(&budget, BUDGET_ATTEMPTS, BUDGET_LIMIT_MSEC);
  conn->budget = &budget;
  // Records that match no requested station are checked and named here:
  // one damaged behind an intact SeedLink header is such a record.
  conn->hand_unmatched = 1;

  // Old outputs go only when the first record is written: a job the
  // server refuses keeps the previous result.
  order = util_order();
  rawOutput = params.write_to == 2;
  error.clear();
  startMeter();
  TypeString(conn_msg);
  gaps = 0;

  SLuserctl uc = {&collectStop, 20, 1, nullptr};
  QByteArray refusalShown;
  int badSeen = 0;
  qint64 bytesSeen = 0;
  for (;;) {
    char* packet = nullptr;
    const int rc = sl_collect(conn, &packet, &uc);
    if (conn->bad_packets != badSeen) {
      // Where the client lost the framing, a stretch as long as a packet
      // may have held one; its stream is unknown.
      badSeen = conn->bad_packets;
      bytesSeen = conn->skipped_bytes;
      flushStatus();
      TypeNotice(rec_skipped);
      skipUnknownRecord();
      lastUnnamed = true;
    } else if (conn->skipped_bytes != bytesSeen) {
      // Bytes too few to have held a packet: nothing is lost, but the
      // server's stream was not as it should be.
      flushStatus();
      TypeNotice(bytes_skipped + QStringLiteral(": ") +
                 sysfmt.locale->toString(static_cast<qlonglong>(conn->skipped_bytes - bytesSeen)));
      bytesSeen = conn->skipped_bytes;
    }
    if (conn->refusal[0] != '\0' && refusalShown != conn->refusal && !conn->refused_all) {
      refusalShown = conn->refusal;
      flushStatus();
      TypeString(sl_refused_part + QStringLiteral(": ") + QString::fromLatin1(refusalShown));
    }
    if (rc == 0) {
      if (conn->refused_all)
        error = withReason(sl_refused, withReason(QString::fromLatin1(address), QString::fromLatin1(conn->refusal)));
      else if (conn->connect_errno == ECONNREFUSED && !windowComplete())
        error = linkFailure(conn->link_drops > 0 ? link_lost : conn_refused, ECONNREFUSED);
      break;
    }
    if (rc != 1) {
      // The server may pause before its END while it passes over records
      // it does not send: with every channel complete nothing is missing.
      // Nor is more than the skipped records when the last ones received
      // were damaged: they are named and counted. A link that broke or
      // carried garbage says so.
      if (budgetSpent(&budget) && !windowComplete())
        error = linkFailure(stored ? link_lost : conn_refused, budgetLastError(&budget, ETIMEDOUT));
      else if (!windowComplete() && !damageEndsData())
        error = conn->link_drops > 0  ? linkFailure(link_lost, budgetLastError(&budget, ECONNRESET))
                : conn->bad_packets > 0 ? bad_stream
                                        : timeoutText(QString::fromLatin1(address));
      break;
    }
    const int type = sl_packettype(packet);
    // A record damaged behind its packet header reads as a packet of any
    // kind: unless it begins as a record does, it is checked and named
    // like a data record.
    if (type == SLPKT_DATA || (type < SLPKT_INFO && !sl_recordstart(packet + SL_HEADER_SIZE))) {
      if (!handleRecord(packet))
        break;
      // A server need not send END after the window: once every stream
      // holds data up to its end, nothing more is to come.
      if (windowComplete())
        break;
    }
    if ((type == SLPKT_INFO_LAST && conn->streams == nullptr) || stopRequested())
      break;
  }

  flushStatus();
  countSkippedHoles();
  endPass();
  sl_msr_free(&msr);
  if (conn->socket != -1)
    conn->socket = sl_disconnect(conn);
  sl_freeslcd(conn);
  conn = nullptr;
  cleanup();
  finishJob(0);
}

QString GDT_seed::linkFailure(const QString& what, int reason) const
{
  return withReason(what, withReason(serverAddress(params.server), reasonText(reason)));
}

bool GDT_seed::handleRecord(const char* packet)
{
  const char* raw = packet + SL_HEADER_SIZE;
  bool kept = false;
  if (!takeRecord(conn->log, raw, kept))
    return false;
  if (!kept)
    return true;
  stored = true;
  budgetRefill(&budget);

  // The meter's bytes are counted here and handed to it, with its clock
  // read, only when a line is due.
  meterBytes += SL_RECORD_SIZE;
  double rate = 0.0;
  if (sl_msr_dsamprate(msr, &rate) == 0 || !(rate > 0.0))
    rate = 20.0;
  pendEnd = sl_msr_depochstime(msr) + (msr->header.num_samples - 1) / rate;
  memcpy(pendSta, msr->header.station, 5);
  memcpy(pendChan, msr->header.channel, 3);
  statusPending = true;
  if (!statusClock.isValid() || statusClock.elapsed() >= 200)
    flushStatus();
  return true;
}

void GDT_seed::flushStatus()
{
  if (!statusPending)
    return;
  statusPending = false;
  statusClock.restart();
  dosptim(&meter, meterBytes, 0, krsets.unit_bytes, krsets.unit_kbytes, krsets.unit_mbytes, krsets.unit_s,
          krsets.unit_sec, krsets.unit_min, krsets.unit_hour);
  meterBytes = 0;
  const QString detail = meterDetail();
  utilDttostr(pendEnd, 0, timebuf);
  const QString line = trimmedField(pendSta, 5) + QStringLiteral(" : ") + trimmedField(pendChan, 3) +
                       QLatin1Char(' ') + QString::fromLatin1(timebuf);
  TypeProgress(line, detail, windowPercent(pendEnd));
}

bool GDT_seed::writerComplete(const QWfdiscWriter* w) const
{
  if (!w->iswfinited())
    return false;
  const double rate = w->wfd.samprate;
  // The sample after the last one received would lie at or past the end.
  const double next = w->gett2() + (rate > 0.0 ? 1.0 / rate : 0.0);
  return next >= params.timeend - 1e-6;
}

bool GDT_seed::windowComplete() const
{
  if (writers.isEmpty())
    return false;
  for (const QWfdiscWriter* w : writers)
    if (!writerComplete(w))
      return false;
  return true;
}

bool GDT_seed::damageEndsData() const
{
  // Skipped records stand for the rest of a stream only where they reach
  // the window's end: by their own times where their header named the
  // stream, or, when the very last record received named none, by one
  // record's span past the stream's data. A server silent short of that
  // has stalled, whatever it sent before.
  const double end = params.timeend - 1e-6;
  for (const QWfdiscWriter* w : writers) {
    if (writerComplete(w))
      continue;
    const auto hole = skipHoles.constFind(w);
    if (hole != skipHoles.constEnd() && (hole->tail || hole->head) && hole->reach >= end)
      continue;
    const double rate = w->wfd.samprate;
    if (lastUnnamed && w->iswfinited() && rate > 0.0 && w->gett2() + 1.0 / rate + recordSpan.value(w) >= end)
      continue;
    return false;
  }
  return true;
}

void GDT_seed::endPass()
{
  int counted = 0;
  for (QWfdiscWriter* w : writers) {
    cssio_wfdisc64q& wfd = w->wfd;
    if (wfd.nsamp > 0) {
      int year = 0, doy = 0;
      util_tsplit(wfd.time, &year, &doy, nullptr, nullptr, nullptr, nullptr);
      wfd.jdate = static_cast<qint64>(year) * 1000 + doy;
      QString err;
      if (!w->WriteWfdisc(err)) {
        if (error.isEmpty())
          error = err;
        return;
      }
      ++counted;
    }
    wfd.time = w->gett1();
    wfd.endtime = w->gett2();
  }
  if (counted == 0 && error.isEmpty())
    error = txt.no_data_avail;
}
