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
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <set>
#include <string>

namespace {

// The most packets one break of the framing is taken to have lost: bytes
// lost come a packet or two at a time, and a longer jump of the numbers
// is a number damaged or a link numbered anew.
constexpr int kMostBrokeOver = 8;

}  // namespace

using gdtrec::trimmedField;

namespace {

// The number and the record's fixed header up to its start time of each
// data packet, in the order they came, and the link it came on.
struct Numbered {
  int seq;
  int link;
  bool broke;  // the framing broke right before it
  std::string key;
};

// Whether the server numbers packets apart on a link: two packets one
// after the other on it, numbered neither one nor two apart. A packet
// whose record came twice on the link is a copy, or the copy's genuine
// one, sent out of its place or numbered under a damaged number: the
// numbers next to it show nothing of how the server numbers.
bool numberedApartBesideCopies(const std::vector<Numbered>& steps)
{
  std::map<std::pair<int, std::string>, int> seen;
  for (const Numbered& n : steps)
    ++seen[{n.link, n.key}];
  auto copy = [&seen](const Numbered& n) { return seen[{n.link, n.key}] > 1; };
  for (size_t k = 1; k < steps.size(); ++k) {
    const Numbered &a = steps[k - 1], &b = steps[k];
    if (a.seq < 0 || b.seq < 0 || b.broke || a.link != b.link || copy(a) || copy(b))
      continue;
    if (b.seq != ((a.seq + 1) & SL_MAX_SEQNUM) && b.seq != ((a.seq + 2) & SL_MAX_SEQNUM))
      return true;
  }
  return false;
}

}  // namespace

GDT_seed::GDT_seed(const GDT_params& p, QObject* parent) : GDT_msthread(p, parent, false)
{
  conn_msg = lng("Connecting to a server and trying to receive data...",
                 "Подключение к серверу и попытка получить данные...");
  invalid_rqlist = lng("Invalid list of requested data", "Неверный список запрошенных данных");
  sl_refused = lng("The server refused the request", "Сервер отклонил запрос");
  sl_refused_part = lng("The server refused part of the request", "Сервер отклонил часть запроса");
  conn_refused = lng("Cannot connect to the server", "Не удаётся подключиться к серверу");
  link_lost = lng("The connection to the server was lost", "Связь с сервером прервалась");
  bad_stream = lng("The server sent data that are not SeedLink packets",
                   "Сервер прислал данные, не являющиеся пакетами SeedLink");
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
  for (QWfdiscWriter* w : writers) {
    w->wfd.time = 0.0;
    listedRate.push_back(w->wfd.samprate);
  }
  holdUnproven = true;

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
  conn->reconnect_wait = reconnectSeconds;
  conn->quiet_wait = quietSeconds;
  budgetInit(&budget, BUDGET_ATTEMPTS, BUDGET_LIMIT_MSEC);
  conn->budget = &budget;
  // Records that match no requested station are checked and named here:
  // one damaged behind an intact SeedLink header is such a record.
  conn->hand_unmatched = 1;
  // The status line held back for a busy link goes out once it is quiet.
  conn->quiet = [](void* self) { static_cast<GDT_seed*>(self)->quiet(); };
  conn->quiet_arg = this;

  // Old outputs go only when the first record is written: a job the
  // server refuses keeps the previous result.
  order = util_order();
  rawOutput = params.write_to == 2;
  error.clear();
  startMeter();
  TypeString(conn_msg);

  SLuserctl uc = {&collectStop, static_cast<int>(std::ceil(quietSeconds)), 1, nullptr};
  QByteArray refusalShown;
  qint64 bytesSeen = 0;
  int breaksSeen = 0;
  int cutsSeen = 0;
  // A data packet whose end could not yet be seen to be followed by the
  // next packet, held until the next call shows whether the framing broke.
  QByteArray held;
  int heldDrops = 0;  // its link
  // Packets the link broke in, by number, each with the place it came at
  // among the others: lost unless the server sends them again.
  std::vector<std::pair<int, qint64>> cutIn;
  int linkCutsSeen = 0;
  // The data packet before the latest, kept until the next one's number
  // shows whether a packet came between them (prevSeq -1: none yet).
  char prevPacket[SL_PACKET_SIZE];
  int prevSeq = -1, prevDrops = 0;
  bool prevCame = false;  // prevPacket holds one
  std::vector<Joined> joined;
  // Packets followed on their link by one numbered one on, whose record
  // may not be stored as it came, each with its link; and the links whose
  // numbers came back to one they had passed.
  std::vector<std::pair<Joined, int>> oneOn;
  std::vector<int> outOfOrder;
  // The numbers that came on each link.
  std::map<int, std::set<int>> numbersOn;
  // Where the framing broke ahead of a data packet numbered further on
  // from the one before than the units laid for the break: the numbers
  // between stood for packets lost there, each of any stream.
  std::vector<std::pair<qint64, int>> brokeOver;
  std::vector<Numbered> steps;
  bool ended = false;  // the job's reception ends; nothing more is taken
  bool closed = false;  // the server ended the link
  for (;;) {
    char* packet = nullptr;
    const int rc = sl_collect(conn, &packet, &uc);
    if (!error.isEmpty())
      break;  // a held record could not be written
    // The framing may break with no byte passed over: the next packet
    // began inside the one before, which lost bytes cut short.
    const bool broke = conn->skipped_bytes != bytesSeen || conn->framing_breaks != breaksSeen;
    breaksSeen = conn->framing_breaks;
    const qint64 laidBefore = account.arrivalCount();
    if (conn->skipped_bytes != bytesSeen) {
      // The stretch passed over may have held a packet of any stream, and
      // the packet before it may end in bytes of the next one.
      flushStatus();
      QString text = bytes_skipped + QStringLiteral(": ") +
                     sysfmt.locale->toString(static_cast<qlonglong>(conn->skipped_bytes - bytesSeen));
      if (conn->skipped_record[6] != '\0')  // its quality code
        text += QStringLiteral(": ") + gdtrec::recordLabel(conn->skipped_record, nullptr);
      TypeNotice(text);
      account.passedOver(conn->skipped_bytes - bytesSeen);
      // A stretch shorter than a packet that begins no packet is the tail
      // of one whose beginning was lost, with the end of the packet before
      // it: the bytes lost between the two may have held a whole packet of
      // any stream as well. One that begins a packet cut short before the
      // server's closing reply may still end in the tail of a later one,
      // the bytes between them lost: that one counts besides those lost
      // after the beginning.
      if (conn->skipped_bytes - bytesSeen < SL_PACKET_SIZE)
        account.passedOver(1);
      // A longer one of no whole number of packets lost bytes or took some
      // in: those lost may as well have held one more whole packet of any
      // stream.
      else if ((conn->skipped_bytes - bytesSeen) % SL_PACKET_SIZE != 0)
        account.passedOver(1);
      bytesSeen = conn->skipped_bytes;
      // Of a packet cut short before the server's closing reply only its
      // beginning came: the bytes lost after it may have held another
      // packet of any stream.
      for (; cutsSeen < conn->cut_short; ++cutsSeen)
        account.passedOver(1);
    } else if (broke) {
      // The next packet began inside the one before: bytes were lost
      // there, and they may have held a packet of any stream.
      account.passedOver(1);
    }
    if (broke && rc == 1 && sl_packettype(packet) < SLPKT_INFO)
      noteBrokeOver(packet, prevSeq, prevDrops, account.arrivalCount() - laidBefore, brokeOver);
    if (!held.isEmpty()) {
      const QByteArray p = held;
      held.clear();
      if (!handleRecord(p.constData(), broke, heldDrops) || reachedEnd()) {
        ended = true;
        break;
      }
    }
    if (!doubted.isEmpty()) {
      // Numbered two on from it, on the same link, by a server that
      // numbers every packet: the packet between was lost, and the
      // doubted one's record is its own head over that one's record.
      const QByteArray p = doubted;
      doubted.clear();
      const bool joinedOver = rc == 1 && !broke && conn->link_drops == doubtedDrops && numberedApart == 0 &&
                              sl_packettype(packet) < SLPKT_INFO &&
                              sl_sequence(packet) == ((sl_sequence(p.constData()) + 2) & SL_MAX_SEQNUM);
      if (joinedOver && parseOwn(conn->log, p.constData() + SL_HEADER_SIZE) != nullptr) {
        skipDamaged(p.constData() + SL_HEADER_SIZE);
      } else if (!handleRecord(p.constData(), false, doubtedDrops) || reachedEnd()) {
        ended = true;
        break;
      }
    }
    for (; linkCutsSeen < conn->link_cut_packets; ++linkCutsSeen)
      cutIn.emplace_back(conn->link_cut_sequence, account.reserveArrival());
    if (rc == 1 && !cutIn.empty()) {
      const int seq = sl_sequence(packet);
      cutIn.erase(std::remove_if(cutIn.begin(), cutIn.end(),
                                 [seq](const std::pair<int, qint64>& c) { return c.first == seq; }),
                  cutIn.end());
    }
    if (rc == 1 && !joined.empty()) {
      const int seq = sl_sequence(packet);
      joined.erase(std::remove_if(joined.begin(), joined.end(), [seq](const Joined& j) { return j.missing == seq; }),
                   joined.end());
    }
    if (conn->refusal[0] != '\0' && refusalShown != conn->refusal && !conn->refused_all) {
      refusalShown = conn->refusal;
      flushStatus();
      TypeString(sl_refused_part + QStringLiteral(": ") + QString::fromLatin1(refusalShown));
    }
    if (rc != 1 && !releaseHeld())
      break;
    if (rc == 0) {
      closed = !conn->refused_all;
      if (conn->refused_all)
        error = withReason(sl_refused, withReason(QString::fromLatin1(address), QString::fromLatin1(conn->refusal)));
      else if (conn->connect_errno == ECONNREFUSED && !windowComplete())
        error = linkFailure(conn->link_drops > 0 ? link_lost : conn_refused, ECONNREFUSED);
      break;
    }
    if (rc != 1) {
      // The server may pause before its END while it passes over records
      // it does not send: with every channel complete nothing is missing.
      if (!ownDataReachEnd())
        error = collectFailure(uc.timeout);
      break;
    }
    const int type = sl_packettype(packet);
    // Only data records are asked for: a packet of another kind is a data
    // record damaged behind its packet header, checked and named as one.
    if (type < SLPKT_INFO) {
      followedOneOn(packet, prevPacket, prevSeq, prevDrops, broke, oneOn, outOfOrder);
      const size_t joinedBefore = joined.size();
      steps.push_back({sl_sequence(packet), conn->link_drops, broke, std::string(packet + SL_HEADER_SIZE, 30)});
      joinedAcross(packet, prevPacket, prevSeq, prevDrops, broke, joined);
      if (joined.size() > joinedBefore)
        joined.back().link = conn->link_drops;
      if (sl_sequence(packet) >= 0)
        numbersOn[conn->link_drops].insert(sl_sequence(packet));
      prevCame = true;
      const int next = sl_nextframed(conn);
      if (next < 0 && !provenNow(packet)) {
        held = QByteArray(packet, SL_PACKET_SIZE);
        heldDrops = conn->link_drops;
        continue;
      }
      if (next == 0 && endWrittenOverAhead(packet)) {
        skipDamaged(packet + SL_HEADER_SIZE);
        continue;
      }
      // A record numbered as its stream's record before: the next
      // packet's number shows whether one was lost behind it, and the
      // record waits for it where it is not here yet.
      if (next != 0 && numberRepeatedNow(packet)) {
        const int after = sl_nextsequence(conn);
        if (after == -1) {
          doubted = QByteArray(packet, SL_PACKET_SIZE);
          doubtedDrops = conn->link_drops;
          continue;
        }
        if (after >= 0 && numberedApart == 0 && after == ((sl_sequence(packet) + 2) & SL_MAX_SEQNUM)) {
          skipDamaged(packet + SL_HEADER_SIZE);
          continue;
        }
      }
      if (!handleRecord(packet, next == 0))
        break;
      // A server need not send END after the window: once every stream
      // is known to reach its end, nothing more is to come.
      if (reachedEnd())
        break;
    }
    if ((type == SLPKT_INFO_LAST && conn->streams == nullptr) || stopRequested())
      break;
  }
  // A packet the link broke in that never came again may have been any
  // stream's: what came of it was thrown away with the connection.
  for (const auto& c : cutIn)
    account.unplacedAt(c.second);
  // The last packet, held for a break that never came.
  if (!held.isEmpty() && !ended && error.isEmpty())
    handleRecord(held.constData(), false, heldDrops);
  if (!doubted.isEmpty() && !ended && error.isEmpty())
    handleRecord(doubted.constData(), false, doubtedDrops);
  // Records held for a next one that never came: nothing showed them
  // false. A failure that ended the job stays its line.
  const QString failure = error;
  if (!releaseHeld() && !failure.isEmpty())
    error = failure;
  // A packet whose number alone is missing, behind one whose record was
  // not stored as it came: that unit held the head of the lost one's bytes
  // over its own, and the lost one may have been any stream's. Where the
  // server numbers every packet it sends, the one before may have been
  // stored whole all the same: the head it kept may be all of its own
  // that came, over the missing one's record.
  // The record it held then names another stream of an asked station
  // only because its codes lie over the missing one's: a unit of the
  // job's lost as well, which passing it over as a stray left uncounted.
  const bool everyNumbered = numberedOn >= 2 && !numberedApartBesideCopies(steps);
  auto notAsCame = [this](const Joined& j) {
    return !j.whole || (j.writer >= 0 && !account.storedFrom(j.writer, j.start));
  };
  // A server that numbers every packet may still send some out of order:
  // the numbers that came on each link, put in order, then step one on or
  // leave a single one out, and a number that never came is a packet
  // lost, of any stream, as where they came in order.
  bool inAnyOrder = !everyNumbered && !outOfOrder.empty();
  int onInOrder = 0;
  for (const auto& l : numbersOn) {
    for (auto n = l.second.begin(); inAnyOrder && n != l.second.end() && std::next(n) != l.second.end(); ++n) {
      const int step = *std::next(n) - *n;
      inAnyOrder = step == 1 || step == 2;
      onInOrder += step == 1;
    }
  }
  inAnyOrder = inAnyOrder && onInOrder >= 2;
  if (everyNumbered)
    for (const auto& b : brokeOver)
      for (int n = b.second; n > 0; --n)
        account.unplacedAt(b.first);
  for (const Joined& j : joined) {
    const auto on = numbersOn.find(j.link);
    const bool neverCame = inAnyOrder && (on == numbersOn.end() || on->second.count(j.missing) == 0);
    if (everyNumbered || neverCame || notAsCame(j))
      account.unplacedAt(j.arrival);
    if ((everyNumbered || neverCame) && j.stray)
      account.unplacedAt(j.arrival);
  }
  // The last packet before the server closed, where it numbers every
  // packet: one whose record was not stored as it came may hold its head
  // over the record of a packet after it, the bytes between them lost,
  // and no number after it shows that one missing.
  bool lastCounted = false;
  if (closed && everyNumbered && prevSeq >= 0 && prevDrops == conn->link_drops &&
      parseOwn(conn->log, prevPacket + SL_HEADER_SIZE) != nullptr) {
    // Its frames then decode whole (to its header's count or another), and
    // the header over them is another stream's, or disagrees with them or
    // with its stream; or they are a record of the job's under codes of
    // another stream, passed over as a stray.
    const int wi = msr->header.num_samples > 0 ? gdtrec::findRecordWriter(writers, msr) : -1;
    const bool whole = provenWhole();
    const bool stray = whole && wi < 0 && msr->header.num_samples > 0;
    if (stray || lastForeign ||
        ((whole || framesOfAnotherCount()) && msr->header.num_samples > 0 &&
         (wi < 0 || !account.storedFrom(wi, sl_msr_depochstime(msr))))) {
      const qint64 after = account.reserveArrival();
      account.unplacedAt(after);
      if (stray)
        account.unplacedAt(after);
      lastCounted = true;
    }
  }
  // The last data packet, numbered out of line with the one before on
  // the same link, its record one that came before on it: no packet after
  // it shows the number it stood at, but it is a copy, or the one that
  // came first is, and the copy took the place of a unit of any stream.
  // Under the same number it is the copy that judging it counted.
  if (prevCame && prevAgain && numberBefore >= 0 && prevSeq >= 0 && prevDrops == conn->link_drops &&
      prevSeq != numberBefore && prevSeq != ((numberBefore + 1) & SL_MAX_SEQNUM))
    account.unplacedAt(account.reserveArrival());
  // Elsewhere the last data packet has no next one whose number would
  // show one missing behind it either. Its record, not stored as it came,
  // may hold the head of a lost one's bytes as well as come damaged alone:
  // the lost one counts only where a stream falls short of the others by
  // it.
  if (!lastCounted && prevCame && notAsCame(joinedFront(prevPacket, (prevSeq + 1) & SL_MAX_SEQNUM)))
    account.mayFollowLast();
  // On a link whose numbers came out of order, the number one on from a
  // packet shows nothing of what followed it: one whose record was not
  // stored as it came may hold its head over the tail of a packet sent
  // next, the bytes between them lost, and numbered past all that came.
  for (const auto& o : oneOn)
    if (std::find(outOfOrder.begin(), outOfOrder.end(), o.second) != outOfOrder.end() && notAsCame(o.first))
      account.mayFollowLast();

  flushStatus();
  endPass(false);
  sl_msr_free(&msr);
  if (conn->socket != -1)
    conn->socket = sl_disconnect(conn);
  sl_freeslcd(conn);
  conn = nullptr;
  cleanup();
  finishJob(0);
}

void GDT_seed::quiet()
{
  // Nothing came for a while: nothing will show a held record false soon.
  // Once that completes the window, the collection ends as after a stop.
  // So with a packet that waits for the next one's number.
  if (!doubted.isEmpty()) {
    const QByteArray p = doubted;
    doubted.clear();
    if (!handleRecord(p.constData(), false, doubtedDrops)) {
      abortWaits();
      linkQuiet();
      return;
    }
  }
  if (!releaseHeld() || reachedEnd())
    abortWaits();
  linkQuiet();
}

void GDT_seed::heldStored()
{
  stored = true;
  budgetRefill(&budget);
}

qint64 GDT_seed::copyTag(const char* raw) const
{
  // The record lies behind its packet's header in the receive buffer. A
  // copy is one sent under the same number on the link the packet came
  // on, though it is judged once the link is open again.
  const qint64 link = judgedLink >= 0 ? judgedLink : conn != nullptr ? conn->link_drops : 0;
  return link << 32 | (sl_sequence(raw - SL_HEADER_SIZE) & 0xffffffff);
}

void GDT_seed::joinedAcross(const char* packet, char* prev, int& prevSeq, int& prevDrops, bool broke,
                            std::vector<Joined>& lost)
{
  // Exactly one packet's length lost across a packet boundary keeps the
  // framing: what comes is the packet in front, its header over the tail
  // of the one after it, and the packet after that is numbered two on.
  // A link that breaks or opens again numbers on from elsewhere, and a
  // server need not number every packet it holds for the link: only a
  // record that is then not stored as it came shows a packet lost.
  const int seq = sl_sequence(packet);
  if (prevSeq >= 0 && seq >= 0 && !broke && conn->link_drops == prevDrops &&
      seq == ((prevSeq + 2) & SL_MAX_SEQNUM)) {
    lost.push_back(joinedFront(prev, (prevSeq + 1) & SL_MAX_SEQNUM));
  } else if (prevSeq >= 0 && seq >= 0 && !broke && conn->link_drops == prevDrops) {
    ++(seq == ((prevSeq + 1) & SL_MAX_SEQNUM) ? numberedOn : numberedApart);
  }
  // A packet between two numbered two apart stood at the number between
  // them, whatever its own says: where its record came before on the link,
  // it is a copy of that packet, which took the place of a unit of any
  // stream as one sent under the same number does.
  if (numberBefore >= 0 && prevSeq >= 0 && seq >= 0 && conn->link_drops == prevDrops && prevAgain &&
      seq == ((numberBefore + 2) & SL_MAX_SEQNUM) && prevSeq != ((numberBefore + 1) & SL_MAX_SEQNUM))
    account.unplacedAt(account.reserveArrival());
  // A server sends records again on a new connection: only one link's
  // records are compared, by their fixed header up to the start time.
  if (conn->link_drops != keysLink) {
    linkKeys.clear();
    keysLink = conn->link_drops;
  }
  prevAgain = !linkKeys.insert(std::string(packet + SL_HEADER_SIZE, 30)).second;
  numberBefore = conn->link_drops == prevDrops ? prevSeq : -1;
  prevSeq = seq;
  prevDrops = conn->link_drops;
  memcpy(prev, packet, SL_PACKET_SIZE);
}

void GDT_seed::followedOneOn(const char* packet, const char* prev, int prevSeq, int prevDrops, bool broke,
                             std::vector<std::pair<Joined, int>>& oneOn, std::vector<int>& outOfOrder)
{
  const int seq = sl_sequence(packet);
  if (prevSeq < 0 || seq < 0 || broke || conn->link_drops != prevDrops)
    return;
  if (seq != ((prevSeq + 1) & SL_MAX_SEQNUM)) {
    // Back to a number at or before the one before: sent out of order, or
    // sent again.
    if (((prevSeq - seq) & SL_MAX_SEQNUM) <= SL_MAX_SEQNUM / 2 &&
        std::find(outOfOrder.begin(), outOfOrder.end(), prevDrops) == outOfOrder.end())
      outOfOrder.push_back(prevDrops);
    return;
  }
  Joined j;
  if (parseOwn(conn->log, prev + SL_HEADER_SIZE) != nullptr) {
    j.whole = provenWhole();
    j.writer = msr->header.num_samples > 0 ? gdtrec::findRecordWriter(writers, msr) : -1;
    j.start = sl_msr_depochstime(msr);
  }
  // One stored as it came stays so.
  if (!j.whole || (j.writer >= 0 && !account.storedFrom(j.writer, j.start)))
    oneOn.emplace_back(j, prevDrops);
}

void GDT_seed::noteBrokeOver(const char* packet, int prevSeq, int prevDrops, qint64 laid,
                             std::vector<std::pair<qint64, int>>& over)
{
  const int seq = sl_sequence(packet);
  if (prevSeq < 0 || seq < 0 || conn->link_drops != prevDrops)
    return;
  const int between = ((seq - prevSeq) & SL_MAX_SEQNUM) - 1;
  if (between > laid && between <= kMostBrokeOver)
    over.emplace_back(account.reserveArrival(), static_cast<int>(between - laid));
}

void GDT_seed::noteSentLate(const char* packet, int seq)
{
  const auto before = linkNumbers.find(seq - 1);
  if (linkNumbers.upper_bound(seq) == linkNumbers.end() || before == linkNumbers.end() ||
      parseOwn(conn->log, packet + SL_HEADER_SIZE) == nullptr || msr->header.num_samples <= 0)
    return;
  const int wi = gdtrec::findRecordWriter(writers, msr);
  if (wi >= 0)
    account.sentAt(wi, sl_msr_depochstime(msr), before->second);
}

GDT_seed::Joined GDT_seed::joinedFront(const char* prev, int missing)
{
  Joined j;
  j.missing = missing;
  j.arrival = account.reserveArrival();
  if (parseOwn(conn->log, prev + SL_HEADER_SIZE) != nullptr) {
    j.whole = provenWhole();
    // A record without samples is stored as no unit.
    j.writer = msr->header.num_samples > 0 ? gdtrec::findRecordWriter(writers, msr) : -1;
    j.start = sl_msr_depochstime(msr);
    j.stray = msr->header.num_samples > 0 && j.writer < 0;
  }
  return j;
}

bool GDT_seed::numberRepeatedNow(const char* packet)
{
  if (parseOwn(conn->log, packet + SL_HEADER_SIZE) == nullptr || !provenWhole())
    return false;
  const int wi = gdtrec::findRecordWriter(writers, msr);
  return wi >= 0 && numberRepeated(wi);
}

bool GDT_seed::endWrittenOverAhead(const char* packet)
{
  // Two bytes alike on each side of the packet's end: a packet's header
  // begins with "SL", and the last word of a record's differences seldom
  // ends in one byte twice, so an intact record and a damaged head behind
  // it rarely meet so.
  constexpr int kRun = 2;
  const char* ahead = nullptr;
  if (sl_nextbytes(conn, &ahead) < kRun)
    return false;
  const char* raw = packet + SL_HEADER_SIZE;
  const char b = raw[SL_RECORD_SIZE - 1];
  for (int i = 0; i < kRun; ++i)
    if (ahead[i] != b)
      return false;
  int run = 1;
  while (run < SL_RECORD_SIZE && raw[SL_RECORD_SIZE - 1 - run] == b)
    ++run;
  if (run < kRun || parseOwn(conn->log, raw) == nullptr)
    return false;
  // A run in the unused words after the samples changes none of them.
  const int end = sl_msr_dataend(msr);
  return end > SL_RECORD_SIZE - run && end <= SL_RECORD_SIZE;
}

bool GDT_seed::provenNow(const char* packet)
{
  const char* raw = packet + SL_HEADER_SIZE;
  if (parseOwn(conn->log, raw) == nullptr)
    return false;
  return provenWhole();
}

QString GDT_seed::linkFailure(const QString& what, int reason) const
{
  const QString server = serverAddress(params.server);
  // Where data were stored, the line says so before naming the server.
  const QString text = stored ? what + txt.saved_before : what;
  if (reason == ETIMEDOUT)
    return withReason(text, timeoutText(server));
  return withReason(text, withReason(server, reasonText(reason)));
}

QString GDT_seed::collectFailure(int timeout) const
{
  const QString server = serverAddress(params.server);
  // A spent retry budget: every connection failed, or the link carried no
  // new samples for too long; the last reason seen says which.
  const int reason = budgetLastError(&budget, ETIMEDOUT);
  if (stored) {
    if (budgetSpent(&budget))
      return linkFailure(txt.transfer_failed, reason);
    if (conn->link_drops > 0)
      return linkFailure(link_lost, budgetLastError(&budget, ECONNRESET));
    // One that fell silent after its data is told apart from one that
    // never answered, also where it sent bytes that were no packets on the
    // way: those were passed over and counted, the silence ended the job.
    return silenceText(server, timeout);
  }
  if (conn->bad_packets > 0)
    return withReason(bad_stream, server);
  return reason == ETIMEDOUT ? timeoutText(server) : linkFailure(conn_refused, reason);
}

bool GDT_seed::handleRecord(const char* packet, bool inDoubt, int link)
{
  judgedLink = link;
  const int on = link >= 0 ? link : conn->link_drops;
  if (on != numbersLink) {
    linkNumbers.clear();
    numbersLink = on;
  }
  // A server numbers each packet of a link once: a number the link
  // carried before came with a copy, here or there, which took the place
  // of a packet of any stream. Where this one's record is skipped as one
  // whose times cannot be trusted, and not as the copy of one judged
  // before, nothing else shows that place, and its data may be the other
  // one's: it lies at either place, of any stream.
  const int seq = sl_sequence(packet);
  qint64 firstAt = 0;  // where the number came first, when it came before
  if (seq >= 0) {
    const auto seen = linkNumbers.emplace(seq, account.arrivalCount() + 1);
    if (!seen.second)
      firstAt = seen.first->second;
  }
  const qint64 skips = account.skipsTold(), copies = account.copiesTold();
  bool kept = false;
  const bool ok = judgeRecord(packet, inDoubt, kept);
  if (ok && seq > 0 && firstAt == 0)
    noteSentLate(packet, seq);
  if (ok && firstAt > 0 && !kept && account.skipsTold() == skips + 1 && account.copiesTold() == copies)
    account.skippedAgain(firstAt);
  judgedLink = -1;
  return ok;
}

bool GDT_seed::judgeRecord(const char* packet, bool inDoubt, bool& kept)
{
  kept = false;
  const char* raw = packet + SL_HEADER_SIZE;
  lastForeign = false;
  // Frames that decode whole may still be another packet's: the record
  // that follows on from its stream is checked against the last sample
  // of the stream's whole record before it.
  if (parseOwn(conn->log, raw) != nullptr && msr->sample_type == 'i' && msr->samples != nullptr &&
      provenWhole()) {
    const int wi = gdtrec::findRecordWriter(writers, msr);
    double rate = 0.0;
    if (wi >= 0 && sl_msr_dsamprate(msr, &rate) != 0 && rate > 0.0) {
      lastForeign = framesOfAnotherStream(wi, 1.0 / rate);
      if (lastForeign) {
        skipDamaged(raw);
        return true;
      }
      if (recordEnds.size() <= static_cast<size_t>(wi))
        recordEnds.resize(static_cast<size_t>(wi) + 1);
      std::map<double, qint32>& ends = recordEnds[static_cast<size_t>(wi)];
      // A stream's first record, held, has nothing before it to show its
      // frames its own: the record right after it, whose frames lead on
      // from another sample than its last, does. Its header lay over
      // another stream's frames, the bytes between them lost.
      const double si = 1.0 / rate, before = sl_msr_depochstime(msr) - si;
      const auto own = ends.lower_bound(before - 0.25 * si);
      qint32 led = 0;
      if (own != ends.end() && own->first <= before + 0.25 * si && gdtrec::framesLeadOn(msr, led) &&
          led != own->second && dropHeldFirstEndingAt(wi, own->first, si))
        ends.erase(own);
      ends.emplace(sl_msr_depochstime(msr) + (msr->sample_count - 1) / rate, msr->samples[msr->sample_count - 1]);
      while (ends.size() > 16)
        ends.erase(ends.begin());
      if (lastNumber.size() <= static_cast<size_t>(wi))
        lastNumber.resize(static_cast<size_t>(wi) + 1);
      lastNumber[static_cast<size_t>(wi)] = QByteArray(raw, 6);
    }
  }
  if (!takeRecord(conn->log, raw, kept, inDoubt))
    return false;
  if (!kept)
    return true;
  stored = true;
  budgetRefill(&budget);
  noteStatus(SL_RECORD_SIZE);
  return true;
}

bool GDT_seed::framesOfAnotherStream(int wi, double si) const
{
  // A packet's tail lost with the next packet's head leaves one packet's
  // length: this record's header over the frames of the packet behind it,
  // which decode whole to a count that may be this one's too. Their first
  // difference leads on from the sample before them, which a packer that
  // carries it across records takes from its stream's record before.
  const int encoding = msr->blk1000 != nullptr ? msr->blk1000->encoding : 0;
  if ((encoding != 10 && encoding != 11) || static_cast<size_t>(wi) >= recordEnds.size())
    return false;
  // The stream's record right before this one, stored or held.
  const std::map<double, qint32>& ends = recordEnds[static_cast<size_t>(wi)];
  const double before = sl_msr_depochstime(msr) - si;
  const auto own = ends.lower_bound(before - 0.25 * si);
  if (own == ends.end() || own->first > before + 0.25 * si)
    return false;
  qint32 led = 0;
  if (!gdtrec::framesLeadOn(msr, led) || led == own->second)
    return false;
  // Another stream's latest record ends on the sample they lead on from.
  for (size_t j = 0; j < recordEnds.size(); ++j)
    if (j != static_cast<size_t>(wi) && !recordEnds[j].empty() && recordEnds[j].rbegin()->second == led)
      return true;
  return false;
}

bool GDT_seed::framesOfAnotherCount() const
{
  const int encoding = msr->blk1000 != nullptr ? msr->blk1000->encoding : 0;
  const int begin = msr->header.begin_data;
  if ((encoding != 10 && encoding != 11) || begin < 48 || begin + 64 > SL_RECORD_SIZE)
    return false;
  const uint8_t* data = reinterpret_cast<const uint8_t*>(msr->record) + begin;
  long count = 0;
  for (int f = 0; f < (SL_RECORD_SIZE - begin) / 64; ++f) {
    const uint8_t* frame = data + 64 * f;
    uint32_t codes = 0;
    memcpy(&codes, frame, 4);
    if (msr->data_swap)
      codes = __builtin_bswap32(codes);
    for (int w = f == 0 ? 3 : 1; w < 16; ++w) {
      const uint32_t code = (codes >> (30 - 2 * w)) & 3u;
      int32_t d[7] = {};
      if (code == 0)
        continue;
      const int n = sl_steim_word(frame + 4 * w, code, msr->data_swap, encoding == 10 ? 1 : 2, d);
      if (n <= 0)
        return false;
      count += n;
    }
  }
  return count > 0 && count != msr->header.num_samples;
}

bool GDT_seed::numberRepeated(int wi) const
{
  return static_cast<size_t>(wi) < lastNumber.size() &&
         lastNumber[static_cast<size_t>(wi)] == QByteArray(msr->record, 6);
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

namespace {

// The rate a channel's band code stands for is within a factor of ten of
// the band's range: a rate field damaged to a tiny value is not. Unknown
// band codes allow any rate.
bool bandRate(char band, double rate)
{
  double lo = 0.0, hi = 0.0;
  return !gdtrec::bandRates(band, lo, hi) || (rate >= lo / 10.0 && rate <= hi * 10.0);
}

}  // namespace

bool GDT_seed::reachedEnd() const
{
  // A stream's one record may carry a damaged rate that makes it claim
  // the whole window: alone, its rate counts only where the inventory
  // gives it or the channel's band allows it.
  for (int i = 0; i < writers.size() && i < account.streams(); ++i) {
    if (!account.hasData(i) || account.units(i) >= 2)
      continue;
    const double listed = i < static_cast<int>(listedRate.size()) ? listedRate[static_cast<size_t>(i)] : 0.0;
    const double rate = writers[i]->wfd.samprate;
    const bool listedRateKept = listed > 0.0 && std::fabs(rate - listed) <= 1e-6 * listed;
    const QByteArray chan = writers[i]->getchan();
    const char band = chan.isEmpty() ? ' ' : static_cast<char>(std::toupper(static_cast<unsigned char>(chan.at(0))));
    if (!listedRateKept && !bandRate(band, rate))
      return false;
  }
  // A record sent ahead of its stream's order may be a copy that took
  // another's place: its genuine one, still to come, shows the hole.
  return (windowComplete() || ownDataReachEnd()) && !account.cameAheadOfHole(params.timebeg);
}

bool GDT_seed::ownDataReachEnd() const
{
  // The most samples a packet's record can hold: seven differences to
  // each 32-bit word past the fixed header, Steim-2's densest.
  constexpr qint64 kMostSamples = (SL_RECORD_SIZE - 48) / 4 * 7;
  // What no stream can be told to own (a unit of no known stream, a record
  // whose span cannot be trusted) may have been any stream's next record,
  // or none: it never stands for a stream's end.
  if (writers.isEmpty())
    return false;
  for (int i = 0; i < writers.size() && i < account.streams(); ++i) {
    double t = 0.0;
    const double rate = writers[i]->wfd.samprate;
    if (!account.reach(i, t, kMostSamples) || t + (rate > 0.0 ? 1.0 / rate : 0.0) < params.timeend - 1e-6)
      return false;
  }
  return true;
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
