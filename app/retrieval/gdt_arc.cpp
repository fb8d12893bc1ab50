#include "gdt_arc.h"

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

namespace {

QByteArray attrValue(ezxml_t node, const char* name)
{
  const char* v = ezxml_attr(node, name);
  return v ? QByteArray(v).trimmed().toLower() : QByteArray();
}

bool hasAttr(ezxml_t node, const char* name)
{
  return ezxml_attr(node, name) != nullptr;
}

}  // namespace

using gdtrec::trimmedField;

GDT_arc::GDT_arc(const GDT_params& p, QObject* parent) : GDT_msthread(p, parent, true)
{
  conn_msg = lng("Connecting to a server & sending data request...",
                 "Подключение к серверу и отправка запроса данных...");
  aluser_empty = lng("ARCLINK user is not specified (empty)", "Пользователь ARCLINK не задан (пустой)");
  al_reqerror = lng("Error while requesting data", "Ошибка при запросе данных");
  al_sterr = lng("Error checking status of request on ARCLINK server",
                 "Ошибка при проверке статуса запроса на сервере ARCLINK");
  al_stenc = lng("Requested data is encrypted, decryption not supported",
                 "Запрошенные данные зашифрованы, расшифровка не поддерживается");
  al_stparseerr = lng("Error parsing status of request", "Ошибка при разборе статуса запроса");
  al_dlerr = lng("Error while downloading requested data", "Ошибка при скачивании запрошенных данных");
  al_dltout = lng("Timeout while downloading requested data",
                  "Превышено время ожидания при скачивании запрошенных данных");
  al_stcheck = lng("Checking status of request...", "Проверка статуса запроса...");
  al_stcheck1 = lng("Awaiting data. Status of request checked ", "Ожидание данных. Статус запроса проверен ");
  al_stcheck2 = lng(" of ", " из ");
  al_stcheck3 = lng(" times", " раз");
  const QString n512 = sysfmt.locale->toString(512);
  al_dszerror = lng("Wrong size of block of downloaded data (should be ",
                    "Неверный размер блока загруженных данных (должен быть ") +
                n512 + QStringLiteral("*n)");
  al_toolong = lng("ARCLINK user or password is too long (at most 127 characters)",
                   "Пользователь или пароль ARCLINK слишком длинный (не более 127 символов)");
  al_badcode = lng("Code unfit for an ARCLINK request (blank or control character): ",
                   "Код недопустим в запросе ARCLINK (пробел или управляющий символ): ");
  al_skipped = lng("Bytes of the volume that were no records skipped", "Пропущены байты тома, не бывшие записями");
  al_missing = lng("Bytes of the volume that did not come as whole records",
                   "Байты тома, не пришедшие целыми записями");
  al_dlsize = lng("The downloaded data differ in size from what the server announced: %1 bytes announced, %2 bytes "
                  "received",
                  "Размер загруженных данных отличается от объявленного сервером: объявлено байт: %1, получено байт: %2");
}

void GDT_arc::abortWaits()
{
  __atomic_store_n(&stopFlag, 1, __ATOMIC_SEQ_CST);
}

GDT_arc::~GDT_arc()
{
  wait();
  sl_msr_free(&msr);
  if (conn != nullptr) {
    if (conn->socket != -1)
      conn->socket = sl_disconnect(conn);
    sl_freeslcd(conn);
  }
}

int GDT_arc::getALstatus(ezxml_t root)
{
  if (root == nullptr || ezxml_name(root) == nullptr || qstrcmp(ezxml_name(root), "arclink") != 0)
    return -1;
  ezxml_t req = ezxml_child(root, "request");
  if (req == nullptr)
    return -1;
  if (attrValue(req, "ready") != "true")
    return 1;
  if (!hasAttr(req, "encrypted") || attrValue(req, "encrypted") != "false")
    return -3;
  for (ezxml_t vol = ezxml_child(req, "volume"); vol != nullptr; vol = ezxml_next(vol)) {
    bool ok = false;
    const qlonglong size = attrValue(vol, "size").toLongLong(&ok);
    if (!ok || size <= 0)
      continue;
    if (!hasAttr(vol, "encrypted") || attrValue(vol, "encrypted") != "false")
      return -3;
  }
  return 0;
}

int GDT_arc::alink_parse(char* text, int len)
{
  if (text == nullptr || len < 0)
    return -1;
  ezxml_t root = ezxml_parse_str(text, static_cast<size_t>(len));
  if (root == nullptr)
    return -1;
  const int r = getALstatus(root);
  ezxml_free(root);
  return r;
}

void GDT_arc::run()
{
  if (krsets.aluser.isEmpty()) {
    ThreadErrorExit(aluser_empty);
    return;
  }
  if (!startJob())
    return;

  const QByteArray lines = makeWritersAndRequest();
  if (!error.isEmpty() || !openConnection()) {
    // Refused before any server contact: the old outputs stay.
    cleanup();
    finishJob(0);
    return;
  }

  TypeString(conn_msg);
  const int rq = al_reqdata(conn, lines.constData());
  if (rq < 0) {
    error = requestFailure(rq);
  } else {
    if (awaitReady())
      download();
    // The request is released whatever happened, as long as the line is
    // in a known state: before the download, or after its end marker.
    if (conn->reqstate == 2 && conn->end_seen)
      conn->reqstate = 1;
    // A server that held the job for its whole budget is not waited on
    // once more.
    if (!budgetSpent(&budget))
      al_purge(conn);
  }
  endRun();
}

QByteArray GDT_arc::makeWritersAndRequest()
{
  const QByteArray begin = getSeedTime(params.timebeg);
  const QByteArray end = getSeedTime(params.timeend);
  QByteArray lines = QByteArray("REQUEST WAVEFORM format=MSEED\r") + '\0';
  QString badCode;
  makeWriters(true, [&](const CNRTSSTAINFO& st, const CNRTSCHANINFO& ch) {
    const QByteArray net = st.net.isEmpty() ? QByteArray("*") : st.net.toLatin1();
    const QByteArray sta = st.name.toLatin1().toUpper();
    const QByteArray chan = ch.chan.toLatin1().toUpper();
    const QByteArray lcode = ch.lcode.toLatin1();
    const QByteArray loc = utilIsNoLocation(lcode.constData()) ? QByteArray(".") : lcode;
    // A blank or a line end inside a code would change the request.
    for (const QByteArray* code : {&net, &sta, &chan, &loc})
      if (badCode.isEmpty() && (code->isEmpty() || !sl_checktext(code->constData(), 0)))
        badCode = QString::fromLatin1(*code);
    lines += begin + ' ' + end + ' ' + net + ' ' + sta + ' ' + chan + ' ' + loc + '\r' + '\0';
  });
  lines += QByteArray("END\r") + '\0' + '\0';
  for (QWfdiscWriter* w : writers) {
    w->wfd.time = 0.0;
    w->sett1(0.0);
    w->sett2(0.0);
  }
  if (!badCode.isEmpty())
    error = al_badcode + badCode;
  else if (krsets.aluser.toLatin1().size() >= 128 || krsets.alpsw.toLatin1().size() >= 128)
    error = al_toolong;
  return lines;
}

bool GDT_arc::openConnection()
{
  // Old outputs go only when the first record is written: a job the server
  // refuses keeps the previous result.
  server = serverAddress(params.server);
  conn = sl_newslcd();
  if (conn == nullptr) {
    error = al_reqerror;
    return false;
  }
  sl_loginit(0, nullptr, nullptr, nullptr, nullptr);
  conn->server_address = strdup(server.toLatin1().constData());
  conn->arclink = 1;
  conn->stop = &stopFlag;
  budgetInit(&budget, BUDGET_ATTEMPTS, BUDGET_LIMIT_MSEC);
  conn->budget = &budget;
  // A stop pressed before the thread got here.
  if (stopRequested())
    abortWaits();
  const QByteArray user = krsets.aluser.toLatin1();
  const QByteArray passwd = krsets.alpsw.toLatin1();
  memcpy(conn->user, user.constData(), static_cast<size_t>(user.size()) + 1);
  memcpy(conn->passwd, passwd.constData(), static_cast<size_t>(passwd.size()) + 1);
  order = util_order();
  rawOutput = params.write_to == 2;
  holdUnproven = true;
  joinOnSamples = true;
  error.clear();
  return true;
}

QString GDT_arc::requestFailure(int rq) const
{
  // A server that took the connection and never answered is named as
  // such, not as one that could not be reached.
  if (conn->reply_timeouts > 0)
    return withReason(al_reqerror, timeoutText(server));
  return linkFailure(al_reqerror, rq);
}

QString GDT_arc::linkFailure(const QString& what, int rc) const
{
  const QString named = withReason(what, server);
  // -2: the client's text (a failed connection, the server's own error).
  if (rc == -2 && conn->buf != nullptr)
    return withReason(named, QString::fromLatin1(conn->buf).trimmed());
  // -1 on an open connection: a line could not be sent or read, the link
  // broke under the exchange.
  if (rc == -1 && conn->state != nullptr && conn->state->link_state != SL_LINK_DOWN)
    return withReason(named, reasonText(ECONNRESET));
  return named;
}

bool GDT_arc::awaitReady()
{
  // Pauses that a stop ends at once.
  const UTIL_STOP_FUNC stopped = [](const void* self) {
    return static_cast<const GDT_arc*>(self)->stopRequested();
  };
  utilPauseMsec(static_cast<UINT32>(std::max(0, statusPause)), stopped, this);
  for (int j = 0; error.isEmpty() && !stopRequested();) {
    TypeString(al_stcheck);
    const int r = al_status_d(conn);
    ++j;
    if (r < 0) {
      error = budgetSpent(&budget) ? spentText(al_sterr) : r == -4 ? timeoutText(server) : linkFailure(al_sterr, r);
      return false;
    }
    const int s = alink_parse(conn->buf, conn->buflen);
    if (s == -3) {
      error = al_stenc;
      return false;
    }
    if (s < 0) {
      error = al_stparseerr;
      return false;
    }
    if (s == 0)
      return true;
    if (j >= krsets.alchtimes) {
      error = timeoutText(server);
      return false;
    }
    TypeString(al_stcheck1 + sysfmt.locale->toString(j) + al_stcheck2 + sysfmt.locale->toString(krsets.alchtimes) +
               al_stcheck3);
    // A server that is never ready brings no samples either.
    if (!budgetAllows(&budget, static_cast<int64_t>(std::max(0, krsets.alchperiod)) * 1000)) {
      budgetNoteFailure(&budget, ETIMEDOUT);
      error = spentText(al_sterr);
      return false;
    }
    if (!utilPauseMsec(static_cast<UINT32>(std::max(0, krsets.alchperiod)) * 1000, stopped, this))
      return false;
  }
  return false;
}

void GDT_arc::download()
{
  TypeString(QStringLiteral(" "));
  conn->buflen = 0;
  startMeter();
  bool sizeKnown = false;
  qint64 received = 0;  // bytes of the volume, the end marker not counted
  for (int k = 0;;) {
    const int n = al_dload(conn, 1);
    if (n == 0) {
      slp_usleep(250000);
      if (++k > 20) {
        error = withReason(al_dltout, server);
        break;
      }
    } else if (n < 0) {
      error = budgetSpent(&budget) ? spentText(al_dltout)
              : n == -4            ? withReason(al_dltout, server)
                                   : linkFailure(al_dlerr, n);
      break;
    } else {
      int len = conn->end_seen ? conn->buflen - conn->end_len : conn->buflen;
      if (len < 0)
        len = 0;
      if (!sizeKnown && conn->dlsize != 0) {
        sizeKnown = true;
        meter.calcrem = true;
        meter.tottext =
            al_stcheck2 + bytes2hstr(conn->dlsize, krsets.unit_bytes, krsets.unit_kbytes, krsets.unit_mbytes);
      }
      dosptim(&meter, len, conn->dlsize, krsets.unit_bytes, krsets.unit_kbytes, krsets.unit_mbytes, krsets.unit_s,
              krsets.unit_sec, krsets.unit_min, krsets.unit_hour);
      // Bytes past the announced size are not the volume's: they are
      // counted for the error line, never stored.
      const qint64 before = received;
      received += len;
      int use = len;
      if (conn->dlsize > 0 && received > conn->dlsize)
        use = static_cast<int>(std::max<qint64>(0, conn->dlsize - before));
      volume.append(conn->buf, use);
      beyond += len - use;
      if (!takeVolume(false)) {
        storeFailed = true;
        return;
      }
      if (conn->end_seen) {
        if (conn->dlsize > 0 && received != conn->dlsize)
          error = al_dlsize.arg(sysfmt.locale->toString(static_cast<qlonglong>(conn->dlsize)),
                                sysfmt.locale->toString(received));
        else if (received % SL_RECORD_SIZE != 0)
          error = al_dszerror;
        break;
      }
      k = 0;
    }
    if (stopRequested())
      break;
  }
  // Whatever ended the download, the records that came whole are stored.
  if (!takeVolume(true))
    storeFailed = true;
  else
    countMissing();
}

namespace {

// The fixed header's bytes that tell whether a record begins somewhere.
constexpr int kHeadBytes = 48;

quint16 field16(const char* p, bool swap)
{
  const auto a = static_cast<unsigned char>(p[0]), b = static_cast<unsigned char>(p[1]);
  return static_cast<quint16>(swap ? b << 8 | a : a << 8 | b);
}

// A Mini-SEED record begins at p: a sequence number, a quality code, a
// reserved byte, a start time whose fields are in range (in either byte
// order) and a first blockette inside the record. Stray bytes of a damaged
// volume almost never give all of that.
bool recordStarts(const char* p)
{
  if (!sl_recordstart(p) || !(p[7] == ' ' || p[7] == '\0'))
    return false;
  for (const bool swap : {false, true}) {
    const int year = field16(p + 20, swap), day = field16(p + 22, swap);
    if (year < 1900 || year > 2100 || day < 1 || day > 366)
      continue;
    const auto hour = static_cast<unsigned char>(p[24]), min = static_cast<unsigned char>(p[25]),
               sec = static_cast<unsigned char>(p[26]);
    const int blockette = field16(p + 46, swap);
    return hour <= 23 && min <= 59 && sec <= 60 && field16(p + 28, swap) <= 9999 && blockette >= kHeadBytes &&
           blockette < SL_RECORD_SIZE;
  }
  return false;
}

}  // namespace

bool GDT_arc::takeVolume(bool atEnd)
{
  const char* p = volume.constData();
  const int size = static_cast<int>(volume.size());
  int at = 0;
  bool ok = true;
  while (ok && at < size) {
    const int left = size - at;
    if (left >= kHeadBytes && recordStarts(p + at)) {
      // A record not whole yet waits for the next block; at the end it is
      // one cut short. Whether a record ends where the next one begins
      // shows only with the next one's header at hand.
      const int after = left - SL_RECORD_SIZE;
      if (after < 0 || (!atEnd && after < kHeadBytes))
        break;
      endSkip();
      const bool broken = after > 0 && (after < kHeadBytes || !recordStarts(p + at + SL_RECORD_SIZE));
      // The framing breaks after this record: when the next record begins
      // inside its 512 bytes, bytes were taken out of it, and it is damage
      // unless its frames prove it whole; the search goes on right after
      // its start, so the record behind it is kept whole. Otherwise its
      // bytes are its own, and frames that decode to its count and end on
      // its last-sample constant prove it, however the bytes after it
      // were damaged.
      int next = SL_RECORD_SIZE;
      if (broken) {
        next = 1;
        while (next < SL_RECORD_SIZE && !(next + kHeadBytes <= left && recordStarts(p + at + next)))
          ++next;
      }
      const bool inDoubt = broken && (next < SL_RECORD_SIZE || !samplesProven(p + at));
      ok = handleRecord(p + at, inDoubt);
      // The next record begins inside this one: bytes were taken out here.
      if (next < SL_RECORD_SIZE)
        account.framingBroke();
      at += next;
      taken += next;
      continue;
    }
    if (!atEnd && left < kHeadBytes)
      break;
    // The framing is lost (bytes put in or taken out): the bytes up to the
    // next record start are passed over. When none is there yet, the last
    // bytes that could still begin one are kept for the next block.
    int next = at + 1;
    while (next + kHeadBytes <= size && !recordStarts(p + next))
      ++next;
    if (next + kHeadBytes > size)
      next = atEnd ? size : std::max(at + 1, size - (kHeadBytes - 1));
    skipping += next - at;
    taken += next - at;
    at = next;
  }
  if (atEnd) {
    endSkip();
    // Records held for a next one that never came: nothing showed them
    // false.
    if (ok && !releaseHeld()) {
      ok = false;
    }
  }
  volume.remove(0, at);
  return ok;
}

void GDT_arc::endSkip()
{
  if (skipping <= 0)
    return;
  flushStatus();
  TypeNotice(al_skipped + QStringLiteral(": ") + sysfmt.locale->toString(static_cast<qlonglong>(skipping)));
  account.passedOver(skipping);
  account.framingBroke();
  skipping = 0;
}

void GDT_arc::countMissing()
{
  // What is left is a record cut short; the announced size tells what never
  // came; a volume that did not end may have gone on by any amount.
  const qint64 cutShort = volume.size();
  qint64 missing = cutShort;
  if (conn->dlsize > 0)
    missing = std::max(missing, conn->dlsize - taken);
  volume.clear();
  qint64 records = (missing + SL_RECORD_SIZE - 1) / SL_RECORD_SIZE;
  if (records == 0 && conn->dlsize <= 0 && !conn->end_seen)
    records = 1;
  if (missing > 0) {
    flushStatus();
    TypeNotice(al_missing + QStringLiteral(": ") + sysfmt.locale->toString(static_cast<qlonglong>(missing)));
  }
  // A volume that ended short of its size had bytes taken out along the
  // way, not at its end: a record lost whole lay where the framing broke.
  const bool takenOut = conn->end_seen && conn->dlsize > 0 && taken < conn->dlsize;
  if (takenOut && cutShort > 0)
    account.framingBroke();
  for (; records > 0; --records) {
    if (takenOut)
      account.missingWhereBroken();
    else
      account.skippedUnplaced(-1);
  }
  // Bytes past the announced size are not stored, yet they may hold
  // records of the volume that damage pushed there.
  if (beyond > 0)
    account.passedOver(beyond);
}

QString GDT_arc::spentText(const QString& what) const
{
  return withReason(withReason(what, server), reasonText(budgetLastError(&budget, ETIMEDOUT)));
}

void GDT_arc::endRun()
{
  flushStatus();
  // A wait that the stop ended is no failure of the server: the job ends
  // with the stopped line and keeps what was stored.
  if (stopRequested() && !storeFailed)
    error.clear();
  endPass(false);
  sl_msr_free(&msr);
  if (conn->socket != -1)
    conn->socket = sl_disconnect(conn);
  sl_freeslcd(conn);
  conn = nullptr;
  cleanup();
  finishJob(0);
}

bool GDT_arc::samplesProven(const char* raw)
{
  SLMSrecord_s* m = parseOwn(conn->log, raw);
  return m != nullptr && m->sample_count >= 0 && !m->xn_mismatch && m->sample_count == m->header.num_samples &&
         m->header.num_samples > 0;
}

bool GDT_arc::handleRecord(const char* raw, bool inDoubt)
{
  // A volume holds each record once: a record that comes again took the
  // place of another one, which is missing (whichever of the two was
  // stored).
  const QByteArray key(raw, 30);
  const bool again = handledKeys.contains(key);
  handledKeys.insert(key);
  bool kept = false;
  if (!takeRecord(conn->log, raw, kept, inDoubt))
    return false;
  if (again)
    account.skippedUnplaced(-1);
  if (kept) {
    budgetRefill(&budget);
    noteStatus(0);
  }
  return true;
}
