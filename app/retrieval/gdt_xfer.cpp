#include "gdt_xfer.h"

#include "settings/krsets.h"
#include "settings/reasons.h"
#include "inventory/nrtsinfo.h"
#include "output/wfdiscwriter.h"

#include "support/formatsettings.h"
#include "util/util.h"
#include "xfer/xfer.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <memory>
#include <strings.h>
#include <unistd.h>

namespace {

// Bytes of a spool record before its samples.
constexpr int kSpoolHeader = 84;

template <typename T>
bool put(QFile* f, const T& v)
{
  return f->write(reinterpret_cast<const char*>(&v), sizeof v) == static_cast<qint64>(sizeof v);
}

template <typename T>
bool get(QFile* f, T& v)
{
  return f->read(reinterpret_cast<char*>(&v), sizeof v) == static_cast<qint64>(sizeof v);
}

QString nameText(const char* field)
{
  return QString::fromLatin1(field, static_cast<int>(strnlen(field, XFER_NAMLEN))).trimmed();
}

// A text into an 8-byte name field, NUL-terminated; false when it does not
// fit (7 characters at most).
bool putName(char* field, const QByteArray& text)
{
  if (text.size() >= XFER_NAMLEN)
    return false;
  memset(field, 0, XFER_NAMLEN);
  memcpy(field, text.constData(), static_cast<size_t>(text.size()));
  return true;
}

}  // namespace

GDT_xfer::GDT_xfer(const GDT_params& p, QObject* parent) : GDT_thread(p, parent)
{
  conn_msg = lng("Connecting to a server...", "Подключение к серверу...");
  serv_connerr = lng("Couldn't connect to server", "Не удалось подключиться к серверу");
  serv_ioerr = lng("Server i/o error", "Ошибка при обмене данных с сервером");
  serv_ioerr_saved = serv_ioerr + txt.saved_before;
  wrdsiz_nf = lng("wrdsiz not found", "wrdsiz не найден");
  pkt_skipped = lng("Packet that cannot be converted skipped: ", "Пропущен пакет, который нельзя преобразовать: ");
  sel_toolarge = lng("Too many channels selected for an XFER request (at most 256 stations of 128 channels)",
                     "Выбрано слишком много каналов для запроса XFER (не более 256 станций по 128 каналов)");
  name_toolong = lng("Name too long for an XFER request (at most 7 characters): ",
                     "Имя слишком длинное для запроса XFER (не более 7 символов): ");
}

GDT_xfer::~GDT_xfer()
{
  wait();
}

void GDT_xfer::TypeStatus(xfer_packet* packet, const QString& detail)
{
  TypeStreamStatus(nameText(packet->sta), nameText(packet->chn), packet->end, detail);
}

void GDT_xfer::reset_wfdisc(QWfdiscWriter* writer, xfer_packet* packet)
{
  cssio_wfdisc64q& wfd = writer->wfd;
  wfd.nsamp = packet->nsamp;
  wfd.endtime = packet->end;
  wfd.time = packet->beg;
  int year = 0, doy = 0;
  util_tsplit(packet->beg, &year, &doy, nullptr, nullptr, nullptr, nullptr);
  wfd.jdate = static_cast<qint64>(year) * 1000 + doy;
  wfd.instype = QByteArray(packet->instype, static_cast<int>(strnlen(packet->instype, XFER_NAMLEN)));
  wfd.calib = packet->calib;
  wfd.calper = packet->calper;
}

int GDT_xfer::Xfer_WrtPacket_kr(QFile* f, xfer_packet* p)
{
  if (!put(f, p->sta))
    return -1;
  if (!put(f, p->lat))
    return -2;
  if (!put(f, p->lon))
    return -3;
  if (!put(f, p->elev))
    return -4;
  if (!put(f, p->depth))
    return -5;
  if (!put(f, p->chn))
    return -6;
  if (!put(f, p->instype))
    return -7;
  if (!put(f, p->sint))
    return -8;
  if (!put(f, p->calib))
    return -9;
  if (!put(f, p->calper))
    return -10;
  if (!put(f, p->vang))
    return -11;
  if (!put(f, p->hang))
    return -12;
  if (!put(f, p->beg) || !put(f, p->end))
    return -13;
  if (!put(f, p->tear))
    return -14;
  if (!put(f, p->nsamp))
    return -15;
  const qint64 bytes = static_cast<qint64>(p->nsamp) * 4;
  if (p->nsamp < 0 || p->nsamp > XFER_MAXSAMP || (bytes > 0 && !p->data) ||
      f->write(reinterpret_cast<const char*>(p->data), bytes) != bytes)
    return -16;
  return 0;
}

int GDT_xfer::Xfer_RdPacket_kr(QFile* f, xfer_packet* p)
{
  if (!get(f, p->sta))
    return -1;
  if (!get(f, p->lat))
    return -2;
  if (!get(f, p->lon))
    return -3;
  if (!get(f, p->elev))
    return -4;
  if (!get(f, p->depth))
    return -5;
  if (!get(f, p->chn))
    return -6;
  if (!get(f, p->instype))
    return -7;
  if (!get(f, p->sint))
    return -8;
  if (!get(f, p->calib))
    return -9;
  if (!get(f, p->calper))
    return -10;
  if (!get(f, p->vang))
    return -11;
  if (!get(f, p->hang))
    return -12;
  if (!get(f, p->beg) || !get(f, p->end))
    return -13;
  if (!get(f, p->tear))
    return -14;
  if (!get(f, p->nsamp))
    return -15;
  // The names are read as texts later: keep them terminated.
  p->sta[XFER_NAMLEN - 1] = p->chn[XFER_NAMLEN - 1] = p->instype[XFER_NAMLEN - 1] = '\0';
  if (p->nsamp < 0 || p->nsamp > XFER_MAXSAMP)
    return -16;
  const qint64 bytes = static_cast<qint64>(p->nsamp) * 4;
  if (f->read(reinterpret_cast<char*>(p->samples), bytes) != bytes)
    return -17;
  p->data = p->samples;
  return 0;
}

void GDT_xfer::run()
{
  if (!startJob())
    return;

  // The request and the configuration reply are some 3.5 MB together:
  // kept off the thread's stack.
  auto req = std::make_unique<xfer_req>();
  auto cnf = std::make_unique<xfer_cnf>();
  auto wav = std::make_unique<xfer_wav>();
  auto pkt = std::make_unique<xfer_packet>();
  memset(req.get(), 0, sizeof *req);
  req->protocol = XFER_PROTOCOL;
  req->type = XFER_WAVREQ;
  req->timeout = 60;
  req->sndbuf = req->rcvbuf = 0;
  req->client_id = static_cast<int>(getpid());
  req->preamble_flag = 1;
  req->option1 = 1;
  req->option2 = 0;
  req->option3 = 1;

  // A selection that does not fit the request is refused whole: cutting it
  // would fetch less than was asked for without a word.
  QString refusal;
  const CNRTSSTAINFO* current = nullptr;
  makeWriters(false, [&](const CNRTSSTAINFO& st, const CNRTSCHANINFO& ch) {
    if (!refusal.isEmpty())
      return;
    if (&st != current) {
      current = &st;
      if (req->nsta >= XFER_MAXSTA) {
        refusal = sel_toolarge;
        return;
      }
      xfer_stareq& s = req->sta[req->nsta++];
      if (!putName(s.name, st.name.toLatin1())) {
        refusal = name_toolong + st.name;
        return;
      }
    }
    xfer_stareq& s = req->sta[req->nsta - 1];
    if (s.nchn >= XFER_MAXCHN) {
      refusal = sel_toolarge;
      return;
    }
    QByteArray name = ch.chan.toLatin1();
    const QByteArray loc = ch.lcode.toLatin1();
    if (!utilIsNoLocation(loc.constData()))
      name += loc;
    xfer_chnreq& c = s.chn[s.nchn++];
    if (!putName(c.name, name)) {
      refusal = name_toolong + QString::fromLatin1(name);
      return;
    }
    c.beg = params.timebeg;
    c.end = params.timeend;
  });
  for (QWfdiscWriter* w : writers) {
    w->wfd.time = 0.0;
    w->wfd.endtime = 0.0;
    w->wfd.nsamp = 0;
    w->sett2(0.0);
  }
  if (!refusal.isEmpty()) {
    error = refusal;
    cleanup();
    finishJob(0);
    return;
  }

  utilNetworkInit();
  TypeString(conn_msg);
  // A stop ends every wait of the job on the server: connecting, the
  // pauses between attempts, the reply and each packet.
  Xfer_SetStopFlag(params.stop);
  budgetInit(&budget, BUDGET_ATTEMPTS, BUDGET_LIMIT_MSEC);
  Xfer_SetBudget(&budget);
  const int sock = Xfer_Connect2(params.server.address.toLatin1().constData(), nullptr, params.server.port, "tcp",
                                 req.get(), cnf.get(), 1, 30);
  const int failure = errno;
  if (sock < 0) {
    Xfer_SetBudget(nullptr);
    Xfer_SetStopFlag(nullptr);
    // Stopped before anything arrived: the stopped line, not a failure.
    error = stopRequested() ? txt.no_data_avail : failureText(serv_connerr, failure);
    cleanup();
    finishJob(0);
    return;
  }

  if (!openSpool()) {
    Xfer_SetBudget(nullptr);
    Xfer_SetStopFlag(nullptr);
    utilCloseSocket(sock);
    error = txt.temp_file_crerror;
    cleanup();
    finishJob(0);
    return;
  }

  startMeter();
  int rc = 0;
  bool spooled = false;  // a packet reached the spool file
  for (;;) {
    rc = Xfer_RecvWav(sock, cnf.get(), wav.get());
    if (rc != 0)
      break;
    if (xfer_Convert(cnf.get(), wav.get(), pkt.get()) != 0) {
      // Such a packet leaves the packet record unfilled or half filled: it
      // must not reach the spool file.
      QString what = QStringLiteral("format ") + sysfmt.locale->toString(wav->format);
      if (wav->format == XFER_WAVGEN1) {
        const int si = wav->gen1.sta, ci = wav->gen1.chn;
        if (si >= 0 && si < cnf->nsta && ci >= 0 && ci < cnf->sta[si].nchn)
          what = nameText(cnf->sta[si].name) + QStringLiteral(" : ") + nameText(cnf->sta[si].chn[ci].name);
      }
      TypeString(pkt_skipped + what);
    } else {
      errno = 0;
      if (Xfer_WrtPacket_kr(spool, pkt.get()) < 0) {
        error = spoolFailure(txt.temp_file_wrerror);
        break;
      }
      spooled = true;
      // Samples of a requested channel give the budget back; the waits
      // for packets take from it.
      if (pkt->nsamp > 0 && findWfdisc(writers, "", pkt->sta, pkt->chn, "") >= 0)
        budgetRefill(&budget);
      TypeStatus(pkt.get(), feedMeter(kSpoolHeader + static_cast<qint64>(pkt->nsamp) * 4));
    }
    if (stopRequested())
      break;
  }
  Xfer_SetBudget(nullptr);
  Xfer_SetStopFlag(nullptr);
  utilCloseSocket(sock);
  // A wait that the stop ended is no failure of the server. A reception
  // that failed part way keeps what arrived, as a stop does, but the job
  // must not look complete; it says that data was saved only when some was.
  const bool broken = error.isEmpty() && rc < 0 && !stopRequested();
  const QString brokenSaved = broken ? failureText(serv_ioerr_saved, 0) : QString();
  const QString brokenNone = broken ? failureText(serv_ioerr, 0) : QString();

  qint64 fixed = 0;
  // A failure before any packet leaves the old outputs as they are.
  if (error.isEmpty() && (spooled || !broken))
    convert(fixed, cnf.get(), pkt.get());
  if (broken && (error.isEmpty() || error == txt.no_data_avail))
    error = spooled && error.isEmpty() ? brokenSaved : brokenNone;
  cleanup();
  finishJob(fixed);
}

QString GDT_xfer::failureText(const QString& what, int error) const
{
  // A connection attempt or a wait that timed out: the server did not
  // answer, whether or not it had taken the connection.
  if (xfer_errno == XFER_ETIMEDOUT || (xfer_errno == XFER_EHANGUP && error == ETIMEDOUT))
    return what == serv_ioerr_saved ? withReason(what, timeoutText(serverAddress(params.server)))
                                    : timeoutText(serverAddress(params.server));
  // The server is named after the job's own words, as the other threads
  // name it, and the client's text follows.
  return withReason(what, serverAddress(params.server)) + QStringLiteral(". Xfer_ErrStr(): ") + xferReason(error);
}

void GDT_xfer::convert(qint64& fixed, xfer_cnf* cnf, xfer_packet* pkt)
{
  if (!rewindSpool())
    return;
  removeOldOutputs();
  const unsigned order = util_order();
  TypeString(txt.conv_tmpfile);
  for (;;) {
    if (spool->atEnd())
      break;
    const int r = Xfer_RdPacket_kr(spool, pkt);
    if (r != 0) {
      // The spool file is this job's own: a record that cannot be read
      // back means lost packets, not the end of the data.
      error = txt.temp_file_rderror + QStringLiteral(" (") + sysfmt.locale->toString(r) + QLatin1Char(')');
      return;
    }

    bool found = false;
    for (int s = cnf->nsta - 1; s >= 0 && !found; --s) {
      const xfer_stacnf& st = cnf->sta[s];
      if (strncasecmp(st.name, pkt->sta, XFER_NAMLEN) != 0)
        continue;
      for (int c = st.nchn - 1; c >= 0 && !found; --c)
        found = strncasecmp(st.chn[c].name, pkt->chn, XFER_NAMLEN) == 0;
    }
    if (!found) {
      error = wrdsiz_nf;
      return;
    }

    const int wi = findWfdisc(writers, "", pkt->sta, pkt->chn, "");
    if (wi < 0) {
      error = txt.wfdnotfound;
      return;
    }
    QWfdiscWriter* w = writers[wi];
    // A channel whose rate the inventory does not know (a job from the
    // command line) takes it from its packets: its rows need one.
    if (!(w->wfd.samprate > 0.0) && xfer_SampleRate(pkt->sint) > 0.0) {
      w->wfd.samprate = xfer_SampleRate(pkt->sint);
      w->SetNSCL(w->getnet(), w->getsta(), w->getchan(), w->getlcode(), w->wfd.samprate);
    }
    const double t1 = w->gett1(), t2 = w->gett2();
    if ((t1 > -1e-6 && t1 < 1e-6) || t1 > pkt->beg)
      w->sett1(pkt->beg);
    if ((t2 > -1e-6 && t2 < 1e-6) || t2 < pkt->end)
      w->sett2(pkt->end);

    bool newseg = false;
    if (w->wfd.nsamp == 0) {
      reset_wfdisc(w, pkt);
    } else if (pkt->tear) {
      if (!closeSegment(w))
        return;
      reset_wfdisc(w, pkt);
      newseg = true;
    } else {
      w->wfd.nsamp += pkt->nsamp;
      w->wfd.endtime = pkt->end;
    }

    QString err;
    if (w->WriteData(4, order, 1, pkt, &fixed, newseg, err) < 0) {
      error = err;
      return;
    }
    account.stored(wi, pkt->beg, pkt->end, xfer_SampleRate(pkt->sint) > 0.0 ? 1.0 / xfer_SampleRate(pkt->sint) : 0.0);
  }
  endPass(true);
}

