#include "gdt_xfer.h"

#include "settings/krsets.h"
#include "settings/reasons.h"
#include "inventory/nrtsinfo.h"
#include "output/wfdiscwriter.h"

#include "support/formatsettings.h"
#include "support/sizes.h"
#include "util/util.h"
#include "xfer/xfer.h"

#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cmath>

#include <cerrno>
#include <cstring>
#include <memory>
#include <strings.h>
#include <unistd.h>

namespace {

// Bytes of a spool record before its samples.
constexpr int kSpoolHeader = 84;
// The smallest message that carries a sample: the length, a gen1 header and
// one compressed sample.
constexpr int kSmallestPacket = 4 + 26 + 1;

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

// The sample times a stream holds: spans of samples si apart, apart from
// one another (spans that meet are one). A time within half an interval of
// a held sample is held.
class HeldTimes
{
public:
  bool holds(double t, double si) const
  {
    // The last span that begins before t's half interval ends.
    auto it = std::upper_bound(spans.begin(), spans.end(), t + 0.5 * si,
                               [](double v, const Span& s) { return v <= s.first; });
    if (it == spans.begin())
      return false;
    --it;
    return t > it->first - 0.5 * si && t < it->last + 0.5 * si;
  }
  void add(double first, double last, double si)
  {
    Span n{first, last};
    // Every span that meets the new one (within one interval of it, begun)
    // becomes part of it.
    auto from = std::lower_bound(spans.begin(), spans.end(), first - 1.5 * si,
                                 [](const Span& s, double v) { return s.last < v; });
    auto to = from;
    while (to != spans.end() && to->first <= last + 1.5 * si) {
      n.first = std::min(n.first, to->first);
      n.last = std::max(n.last, to->last);
      ++to;
    }
    spans.insert(spans.erase(from, to), n);
  }

private:
  struct Span {
    double first, last;
  };
  std::vector<Span> spans;  // in time order
};

// The runs of a packet's samples (first sample index, count) that the
// stream does not hold yet.
std::vector<std::pair<int, int>> newRuns(const HeldTimes& held, double beg, int nsamp, double si)
{
  std::vector<std::pair<int, int>> runs;
  for (int k = 0; k < nsamp; ++k) {
    if (held.holds(beg + k * si, si))
      continue;
    if (!runs.empty() && runs.back().first + runs.back().second == k)
      ++runs.back().second;
    else
      runs.push_back({k, 1});
  }
  return runs;
}

// The interval between a packet's samples, from the rate its own interval
// gives; 0 when that is not a positive number.
double sampleInterval(const xfer_packet* p)
{
  const double rate = xfer_SampleRate(p->sint);
  return rate > 0.0 ? 1.0 / rate : 0.0;
}

QString timeText(double t)
{
  char text[64];
  utilDttostr(t, 0, text);  // blank when not a time at all
  return QString::fromLatin1(text).trimmed();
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
  pkt_format = lng("format ", "формат ");
  pkt_notasked = lng("Packet of a channel not requested skipped: ", "Пропущен пакет незапрошенного канала: ");
  sel_toolarge = lng("Too many channels selected for an XFER request (at most 256 stations of 128 channels)",
                     "Выбрано слишком много каналов для запроса XFER (не более 256 станций по 128 каналов)");
  name_toolong = lng("Name too long for an XFER request (at most 7 characters): ",
                     "Имя слишком длинное для запроса XFER (не более 7 символов): ");
  sent_again = lng("Samples received before and sent again by the server dropped: %1, %2 to %3",
                   "Отброшены отсчёты, полученные ранее и присланные сервером повторно: %1, %2 - %3");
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
  budgetInit(&budget, BUDGET_ATTEMPTS, budgetLimit);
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
  // What the link brought of each stream so far: only samples at times
  // not held yet (the conversion stores them) give the budget back.
  std::vector<HeldTimes> arrived(static_cast<size_t>(writers.size()));
  QElapsedTimer sinceUsable;
  sinceUsable.start();
  for (;;) {
    rc = Xfer_RecvWav(sock, cnf.get(), wav.get());
    if (rc == 2) {
      skipPacket(cnf.get(), wav.get());
    } else if (rc != 0) {
      break;
    } else if (xfer_Convert(cnf.get(), wav.get(), pkt.get()) != 0) {
      // Such a packet leaves the packet record unfilled or half filled: it
      // must not reach the spool file.
      skipPacket(cnf.get(), wav.get());
    } else if (findWfdisc(writers, "", pkt->sta, pkt->chn, "") < 0) {
      // A channel the job did not ask for, or a requested one's index
      // damaged into another's: it costs only itself, and may have stood
      // for a packet of any stream. Named once a channel: a server that
      // sends one it was not asked for sends it all along.
      const QString name = nameText(pkt->sta) + QStringLiteral(" : ") + nameText(pkt->chn);
      if (!notAsked.contains(name)) {
        notAsked.insert(name);
        TypeNotice(pkt_notasked + name + QLatin1Char(' ') + timeText(pkt->beg));
      }
      skippedStreams.push_back(-1);
    } else {
      errno = 0;
      if (Xfer_WrtPacket_kr(spool, pkt.get()) < 0) {
        error = spoolFailure(txt.temp_file_wrerror);
        break;
      }
      spooled = true;
      const int wi = findWfdisc(writers, "", pkt->sta, pkt->chn, "");
      const double si = sampleInterval(pkt.get());
      if (si > 0.0) {
        HeldTimes& held = arrived[static_cast<size_t>(wi)];
        bool fresh = false;
        for (const auto& r : newRuns(held, pkt->beg, pkt->nsamp, si)) {
          const double first = pkt->beg + r.first * si, last = first + (r.second - 1) * si;
          held.add(first, last, si);
          fresh = fresh || (last >= params.timebeg - si && first <= params.timeend + si);
        }
        if (fresh) {
          budgetRefill(&budget);
          sinceUsable.restart();
        }
      }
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
  // The budget ran out while the link stayed open: the server sent, but
  // nothing that could be stored, and the line says so.
  const bool unusable = broken && budgetSpent(&budget);
  const QString address = serverAddress(params.server);
  const int quiet = static_cast<int>(sinceUsable.elapsed() / 1000);
  const QString brokenSaved = broken ? failureText(serv_ioerr_saved, 0) : QString();
  const QString brokenNone = !broken     ? QString()
                             : unusable ? txt.silent1 + address + txt.silent_usable +
                                              seconds2hstr(quiet, krsets.unit_sec, krsets.unit_min, krsets.unit_hour)
                                        : failureText(serv_ioerr, 0);

  qint64 fixed = 0;
  // A failure before any packet leaves the old outputs as they are.
  if (error.isEmpty() && (spooled || !broken))
    convert(fixed, cnf.get(), pkt.get());
  if (broken && (error.isEmpty() || error == txt.no_data_avail)) {
    const bool saved = spooled && error.isEmpty();
    error = !saved ? brokenNone : unusable ? silenceText(address, quiet, txt.silent_usable) : brokenSaved;
  }
  cleanup();
  finishJob(fixed);
}

void GDT_xfer::skipPacket(const xfer_cnf* cnf, const xfer_wav* wav)
{
  QString what = pkt_format + sysfmt.locale->toString(wav->format);
  int stream = -1;
  if (wav->format == XFER_WAVGEN1) {
    const int si = wav->gen1.sta, ci = wav->gen1.chn;
    if (si >= 0 && si < cnf->nsta && ci >= 0 && ci < cnf->sta[si].nchn) {
      what = nameText(cnf->sta[si].name) + QStringLiteral(" : ") + nameText(cnf->sta[si].chn[ci].name);
      stream = findWfdisc(writers, "", cnf->sta[si].name, cnf->sta[si].chn[ci].name, "");
      const QString at = timeText(wav->gen1.tofs);
      if (!at.isEmpty())
        what += QLatin1Char(' ') + at;
    }
  }
  TypeNotice(pkt_skipped + what);
  skippedStreams.push_back(stream);
  // Bytes beyond what its header announces may have been whole packets of
  // any stream, taken in by a damaged length: as many as the smallest that
  // carries a sample would make.
  for (int n = wav->extra / kSmallestPacket; n > 0; --n)
    skippedStreams.push_back(-1);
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

bool GDT_xfer::storeRun(int wi, xfer_packet* pkt, int first, int n, double si, unsigned order, qint64& fixed)
{
  QWfdiscWriter* w = writers[wi];
  // The run as a packet of its own.
  const double beg = pkt->beg, end = pkt->end;
  const int nsamp = pkt->nsamp;
  int32_t* data = pkt->data;
  pkt->beg = beg + first * si;
  pkt->end = pkt->beg + (n - 1) * si;
  pkt->nsamp = n;
  pkt->data = data + first;

  const double t1 = w->gett1(), t2 = w->gett2();
  if ((t1 > -1e-6 && t1 < 1e-6) || t1 > pkt->beg)
    w->sett1(pkt->beg);
  if ((t2 > -1e-6 && t2 < 1e-6) || t2 < pkt->end)
    w->sett2(pkt->end);

  bool ok = true, newseg = false;
  if (w->wfd.nsamp == 0) {
    reset_wfdisc(w, pkt);
  } else if ((pkt->tear && first == 0) || std::fabs(pkt->beg - (w->wfd.endtime + si)) >= 0.5 * si) {
    ok = closeSegment(w);
    reset_wfdisc(w, pkt);
    newseg = true;
  } else {
    w->wfd.nsamp += n;
    w->wfd.endtime = pkt->end;
  }
  QString err;
  if (ok && w->WriteData(4, order, 1, pkt, &fixed, newseg, err) < 0) {
    error = err;
    ok = false;
  }
  if (ok)
    account.stored(wi, pkt->beg, pkt->end, si);
  pkt->beg = beg;
  pkt->end = end;
  pkt->nsamp = nsamp;
  pkt->data = data;
  return ok;
}

void GDT_xfer::placeSkipped()
{
  // The packets of a connection may come in any order, so when a skipped
  // packet came does not tell where it lay. Each may have held one end of
  // its stream that the stored samples leave short of the window (or the
  // whole of a stream that stored nothing), and one whose stream could not
  // be read such an end of any stream: as many of those ends as there are
  // such packets are laid down as skipped. A hole among stored samples is
  // counted by the segment break it makes.
  std::vector<int> own(static_cast<size_t>(writers.size()), 0);
  int any = 0;
  for (const int stream : skippedStreams) {
    if (stream >= 0 && stream < writers.size())
      ++own[static_cast<size_t>(stream)];
    else
      ++any;
  }
  struct End {
    int stream;
    double first, last;
  };
  std::vector<End> open;  // ends not laid down by the streams' own packets
  for (int i = 0; i < writers.size() && i < account.streams(); ++i) {
    std::vector<End> ends;
    if (!account.hasData(i)) {
      ends.push_back({i, params.timebeg, params.timeend});
    } else {
      const double rate = writers[i]->wfd.samprate, si = rate > 0.0 ? 1.0 / rate : 0.0;
      const double first = account.firstStored(i), last = account.lastStored(i);
      if (last + si < params.timeend - 1e-6)
        ends.push_back({i, last + si, params.timeend});
      if (first > params.timebeg + 0.5 * si)
        ends.push_back({i, params.timebeg, first - si});
    }
    for (const End& e : ends) {
      if (own[static_cast<size_t>(i)] > 0) {
        --own[static_cast<size_t>(i)];
        account.skipped(i, e.first, e.last);
      } else {
        open.push_back(e);
      }
    }
  }
  for (size_t k = 0; k < open.size() && any > 0; ++k, --any)
    account.skipped(open[k].stream, open[k].first, open[k].last);
}

void GDT_xfer::convert(qint64& fixed, xfer_cnf* cnf, xfer_packet* pkt)
{
  if (!rewindSpool())
    return;
  removeOldOutputs();
  const unsigned order = util_order();
  TypeString(txt.conv_tmpfile);
  // Per writer: the times it holds, and the span of the samples dropped
  // because it held them already (named once, at the end).
  std::vector<HeldTimes> held(static_cast<size_t>(writers.size()));
  struct Dropped {
    qint64 count = 0;
    double first = 0.0, last = 0.0;
  };
  std::vector<Dropped> dropped(static_cast<size_t>(writers.size()));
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
    // Every sample is stored at its own time, unless the stream holds
    // that time already: the server sent it again.
    const double si = sampleInterval(pkt);
    if (!(si > 0.0)) {
      TypeNotice(pkt_skipped + nameText(pkt->sta) + QStringLiteral(" : ") + nameText(pkt->chn));
      skippedStreams.push_back(wi);
      continue;
    }
    HeldTimes& times = held[static_cast<size_t>(wi)];
    const std::vector<std::pair<int, int>> runs = newRuns(times, pkt->beg, pkt->nsamp, si);
    // The samples before, between and after the runs were held.
    int next = 0;
    auto drop = [&](int from, int to) {
      if (to <= from)
        return;
      Dropped& d = dropped[static_cast<size_t>(wi)];
      const double a = pkt->beg + from * si, b = pkt->beg + (to - 1) * si;
      d.first = d.count == 0 ? a : std::min(d.first, a);
      d.last = d.count == 0 ? b : std::max(d.last, b);
      d.count += to - from;
    };
    for (const auto& r : runs) {
      drop(next, r.first);
      next = r.first + r.second;
      if (!storeRun(wi, pkt, r.first, r.second, si, order, fixed))
        return;
      times.add(pkt->beg + r.first * si, pkt->beg + (next - 1) * si, si);
    }
    drop(next, pkt->nsamp);
  }
  placeSkipped();
  for (int i = 0; i < writers.size(); ++i) {
    const Dropped& d = dropped[static_cast<size_t>(i)];
    if (d.count > 0)
      TypeNotice(sent_again.arg(QString::fromLatin1(writers[i]->getsta()).trimmed() + QLatin1Char('.') +
                                    QString::fromLatin1(writers[i]->getchan()).trimmed(),
                                timeText(d.first), timeText(d.last)));
  }
  endPass(true);
}

