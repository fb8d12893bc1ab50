#include "account.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

namespace {

// The longest unit a stretch of bytes can have held: a SeedLink packet.
constexpr qint64 kUnitBytes = 520;

}  // namespace

void GDT_account::reset(int n)
{
  per.assign(static_cast<size_t>(n > 0 ? n : 0), Stream());
  unknown.clear();
  timed.clear();
  passedAt.clear();
  stretchAt.clear();
  copyAt.clear();
  brokeAt.clear();
  sent.clear();
  followers = 0;
  arrivals = 0;
  passed = 0;
  skipCount = 0;
  copyCount = 0;
  lastStream = -2;
  lastAt = 0;
}

qint64 GDT_account::take()
{
  const qint64 at = nextAt > 0 ? nextAt : ++arrivals;
  nextAt = 0;
  return at;
}

void GDT_account::stored(int s, double first, double last, double si)
{
  Stream& st = per[static_cast<size_t>(s)];
  const qint64 at = take();
  if (!st.hasData) {
    st.hasData = true;
    st.first = first;
    st.last = last;
    st.firstArrival = at;
    st.lastArrival = at;
  } else {
    st.first = std::min(st.first, first);
    st.last = std::max(st.last, last);
    st.firstArrival = std::min(st.firstArrival, at);
    st.lastArrival = std::max(st.lastArrival, at);
  }
  // Kept in arrival order; a unit held for a while comes back to its place.
  const Unit u{at, first, last};
  st.kept.insert(std::upper_bound(st.kept.begin(), st.kept.end(), u,
                                  [](const Unit& a, const Unit& b) { return a.arrival < b.arrival; }),
                 u);
  if (si > 0.0)
    st.si = si;
  st.lastSpan = last - first + st.si;
  ++st.units;
  st.lastCount = si > 0.0 ? std::llround((last - first) / si) + 1 : 1;
}

void GDT_account::segmentBreak(int s)
{
  ++per[static_cast<size_t>(s)].breaks;
}

void GDT_account::skipped(int s, double first, double last)
{
  ++skipCount;
  lastStream = -2;
  per[static_cast<size_t>(s)].skips.push_back({take(), true, first, last});
}

void GDT_account::skippedUnplaced(int s)
{
  ++skipCount;
  const qint64 at = take();
  lastStream = s;
  lastAt = at;
  if (s < 0)
    unknown.insert(std::upper_bound(unknown.begin(), unknown.end(), at), at);
  else
    per[static_cast<size_t>(s)].skips.push_back({at, false, 0.0, 0.0});
}

void GDT_account::skippedTimed(double first, double last, double si)
{
  ++skipCount;
  lastStream = -2;
  unknown.push_back(++arrivals);
  timed.push_back({arrivals, first, last, si});
}

void GDT_account::passedOver(qint64 bytes)
{
  if (bytes <= 0)
    return;
  passed += bytes;
  // One byte is what stands for a packet that bytes lost may have held,
  // where no stretch was passed over.
  if (bytes > 1)
    stretchAt.push_back(arrivals + 1);
  // Each packet's length, begun, may have held a record.
  for (qint64 n = (bytes + kUnitBytes - 1) / kUnitBytes; n > 0; --n) {
    unknown.push_back(++arrivals);
    passedAt.push_back(arrivals);
  }
}

void GDT_account::unplacedAt(qint64 arrival, qint64 orAt)
{
  ++copyCount;
  if (orAt > 0)
    copyAt.push_back(orAt);
  // Kept in arrival order: the tally reads the first and the last.
  unknown.insert(std::upper_bound(unknown.begin(), unknown.end(), arrival), arrival);
}

bool GDT_account::skippedAgain(qint64 arrival)
{
  if (lastStream < -1)
    return false;
  if (lastStream < 0) {
    const auto at = std::lower_bound(unknown.begin(), unknown.end(), lastAt);
    if (at == unknown.end() || *at != lastAt)
      return false;
    unknown.erase(at);
  } else {
    std::vector<Skip>& skips = per[static_cast<size_t>(lastStream)].skips;
    const auto at =
        std::find_if(skips.begin(), skips.end(), [this](const Skip& k) { return !k.placed && k.arrival == lastAt; });
    if (at == skips.end())
      return false;
    skips.erase(at);
  }
  lastStream = -2;
  unplacedAt(arrival, lastAt);
  return true;
}

void GDT_account::missingWhereBroken()
{
  // Laid where the first break came, or where the last one did: between
  // the two, the tally opens every end that either could.
  if (brokeAt.empty())
    unplacedAt(0, ++arrivals);
  else
    unplacedAt(brokeAt.front(), brokeAt.back() != brokeAt.front() ? brokeAt.back() : 0);
}

bool GDT_account::reach(int s, double& t, qint64 unitSamples) const
{
  const Stream& st = per[static_cast<size_t>(s)];
  bool known = st.hasData;
  t = st.last;
  for (const Skip& k : st.skips) {
    if (!k.placed)
      continue;
    if (unitSamples > 0 && st.si > 0.0 && k.last - k.first > (static_cast<double>(unitSamples) - 0.5) * st.si)
      continue;
    t = known ? std::max(t, k.last) : k.last;
    known = true;
  }
  return known;
}

bool GDT_account::nextMayReach(int s, double t) const
{
  const Stream& st = per[static_cast<size_t>(s)];
  if (!st.hasData)
    return false;
  bool after = !unknown.empty() && unknown.back() > st.lastArrival;
  for (const Skip& k : st.skips)
    after = after || (!k.placed && k.arrival > st.lastArrival);
  return after && st.last + st.si + st.lastSpan >= t - 1e-6;
}

bool GDT_account::restatable(int s, double first, double rate) const
{
  const Stream& st = per[static_cast<size_t>(s)];
  if (st.units != 1 || !(rate > 0.0) || !(st.si > 0.0))
    return false;
  const double mine = st.first + st.lastCount / rate, old = st.first + st.lastCount * st.si;
  return std::fabs(first - mine) < 0.5 / rate && std::fabs(first - old) >= 0.5 * st.si;
}

void GDT_account::restate(int s, double si)
{
  Stream& st = per[static_cast<size_t>(s)];
  st.last = st.first + (st.lastCount - 1) * si;
  st.si = si;
  st.lastSpan = st.lastCount * si;
}

qint64 GDT_account::skippedAfterLast(int s, qint64 arrival) const
{
  const Stream& st = per[static_cast<size_t>(s)];
  qint64 n = 0;
  for (const Skip& k : st.skips)
    n += k.arrival > st.lastArrival && k.arrival <= arrival;
  for (qint64 a : unknown)
    n += a > st.lastArrival && a <= arrival;
  return n;
}

bool GDT_account::cameAheadOfHole(double begin) const
{
  bool ahead = false;
  for (const Stream& st : per) {
    const double half = st.si > 0.0 ? 0.5 * st.si : 1e-6;
    for (size_t k = 1; k < st.kept.size(); ++k)
      ahead = ahead || st.kept[k].first < st.kept[k - 1].first - half;
  }
  if (!ahead)
    return false;
  for (const Stream& st : per) {
    const double half = st.si > 0.0 ? 0.5 * st.si : 1e-6;
    std::vector<Unit> byTime = st.kept;
    std::sort(byTime.begin(), byTime.end(), [](const Unit& a, const Unit& b) { return a.first < b.first; });
    double reached = begin - st.si;
    for (const Unit& u : byTime) {
      if (u.first > reached + st.si + half)
        return true;
      reached = std::max(reached, u.last);
    }
  }
  return false;
}

bool GDT_account::storedFrom(int s, double first) const
{
  const Stream& st = per[static_cast<size_t>(s)];
  const double half = st.si > 0.0 ? 0.5 * st.si : 1e-6;
  for (const Unit& u : st.kept)
    if (std::fabs(u.first - first) <= half)
      return true;
  return false;
}

bool GDT_account::anyData() const
{
  for (const Stream& st : per)
    if (st.hasData)
      return true;
  return false;
}

bool GDT_account::anySkipped() const
{
  if (!unknown.empty())
    return true;
  for (const Stream& st : per)
    if (!st.skips.empty())
      return true;
  return false;
}

GDT_account::Tally GDT_account::tally(double begin, double end) const
{
  Tally r;
  r.gaps.assign(per.size(), 0);
  // What was stored of each stream, as runs that follow on, in time order:
  // a break lies between each two.
  std::vector<std::vector<std::pair<double, double>>> runs(per.size());
  for (size_t i = 0; i < per.size(); ++i) {
    const Stream& st = per[i];
    const double half = st.si > 0.0 ? 0.5 * st.si : 1e-6;
    std::vector<Unit> byTime = st.kept;
    std::sort(byTime.begin(), byTime.end(), [](const Unit& a, const Unit& b) { return a.first < b.first; });
    const double step = st.si > 0.0 ? st.si : 0.0;
    for (const Unit& u : byTime) {
      if (!runs[i].empty() && u.first <= runs[i].back().second + step + half)
        runs[i].back().second = std::max(runs[i].back().second, u.last);
      else
        runs[i].push_back({u.first, u.last});
    }
  }
  // Where a unit that came between two stored units of stream i lies, if
  // it was of that stream: in the first break between them in time (its
  // index in runs[i]), 0 when they follow on from each other, so that its
  // hole lies elsewhere, or -1 when it came before or after them all.
  auto breakAmong = [&](size_t i, qint64 arrival) -> int {
    const Stream& st = per[i];
    const double half = st.si > 0.0 ? 0.5 * st.si : 1e-6;
    auto next = std::upper_bound(st.kept.begin(), st.kept.end(), arrival,
                                 [](qint64 a, const Unit& u) { return a < u.arrival; });
    if (next == st.kept.begin() || next == st.kept.end())
      return -1;
    const Unit& before = *(next - 1);
    // Between them in time, whatever order they came in.
    const double lo = std::min(before.last, next->last), hi = std::max(before.first, next->first);
    for (size_t j = 1; j < runs[i].size(); ++j)
      if (runs[i][j - 1].second >= lo - half && runs[i][j].first <= hi + half)
        return static_cast<int>(j);
    return 0;
  };
  auto cameAmongFollowing = [&](size_t i, qint64 arrival) { return breakAmong(i, arrival) == 0; };
  // How far the streams' stored data reach, together.
  double sentFirst = end, sentEnd = begin;
  for (const Stream& st : per)
    if (st.hasData) {
      sentFirst = std::min(sentFirst, st.first);
      sentEnd = std::max(sentEnd, st.last + st.si);
    }
  // The span one unit of a stream takes in a hole: the longest it stored.
  // Its last one often ends short at the window's edge, and would make a
  // hole seem to hold more units than it can.
  auto unitSpan = [](const Stream& st) {
    double longest = st.lastSpan;
    if (st.units >= 2)
      for (const Unit& u : st.kept)
        longest = std::max(longest, u.last - u.first + st.si);
    return longest;
  };
  // Units of no known stream: those that name none, and those named for a
  // stream that has no room for them, whose name was damaged.
  std::vector<qint64> loose = unknown;
  // Per stream: its head and tail hold a hole; they lie short of the window.
  std::vector<bool> headHole(per.size(), false), tailHole(per.size(), false);
  std::vector<bool> headShort(per.size(), false), tailShort(per.size(), false);
  // Units laid in the holes counted, each taking one unit's room there.
  qint64 used = 0;
  for (size_t i = 0; i < per.size(); ++i) {
    const Stream& st = per[i];
    if (!st.hasData) {
      r.gaps[i] = st.breaks + (st.skips.empty() ? 0 : 1);
      continue;
    }
    const double half = st.si > 0.0 ? 0.5 * st.si : 1e-6;
    bool head = false, tail = false;
    std::vector<qint64> elsewhere;
    std::vector<std::pair<qint64, bool>> overflow;  // and whether the break alone had room for it
    // Units laid in each break, and how many units' spans it has room for.
    std::vector<qint64> inBreak(runs[i].size(), 0);
    const double span = unitSpan(st);
    auto room = [&](size_t j) -> qint64 {
      if (!(st.si > 0.0) || !(span > 0.0))
        return LLONG_MAX;
      const double hole = runs[i][j].first - runs[i][j - 1].second - st.si;
      return std::max<qint64>(1, static_cast<qint64>(std::ceil(hole / span - 0.01)));
    };
    // A skipped unit on times the stream stored whole was the same data
    // again: its own place holds another unit, of any stream.
    auto coveredByRun = [&](const Skip& k) {
      for (const auto& run : runs[i])
        if (k.first >= run.first - half && k.last <= run.second + half)
          return true;
      return false;
    };
    // A skipped unit partly over times the stream stored has a damaged
    // time or count: the stream's units do not overlap. Where it lay is
    // told by when it came, as for a unit whose times cannot be trusted.
    auto partlyOverRun = [&](const Skip& k) {
      for (const auto& run : runs[i])
        if (k.first < run.second - half && k.last > run.first + half)
          return true;
      return false;
    };
    // Skipped units whose times lie in a break, taking its room there.
    std::vector<qint64> placedIn(runs[i].size(), 0);
    for (const Skip& k : st.skips)
      for (size_t j = 1; k.placed && j < runs[i].size(); ++j)
        placedIn[j] += k.first > runs[i][j - 1].second + half && k.last < runs[i][j].first - half;
    for (const Skip& k : st.skips) {
      if (k.placed && coveredByRun(k)) {
        // Where the same unit was stored first, as with a copy sent again.
        qint64 at = k.arrival;
        for (const Unit& u : st.kept)
          if (std::fabs(u.first - k.first) <= half && std::fabs(u.last - k.last) <= half)
            at = std::min(at, u.arrival - 1);
        loose.push_back(at);
      } else if (k.placed && !partlyOverRun(k)) {
        // Beyond an end, or in a break: either way it takes a unit's room.
        head = head || k.first < st.first - half;
        tail = tail || k.last > st.last + half;
        ++used;
      } else if (k.arrival < st.firstArrival) {
        head = true;
        ++used;
      } else if (k.arrival > st.lastArrival) {
        tail = true;
        ++used;
      } else {
        // Its hole is the break between the units it came among while the
        // break has room for it; past that, it was of some other stream,
        // whose name was damaged. Among units that follow on, it lies at
        // an end of the stream short of the window.
        const int j = breakAmong(i, k.arrival);
        if (j == 0) {
          elsewhere.push_back(k.arrival);
        } else if (j > 0 && ++inBreak[static_cast<size_t>(j)] + placedIn[static_cast<size_t>(j)] >
                                room(static_cast<size_t>(j))) {
          // Had the break room for it but for those skipped there, it is
          // one of the units laid in the holes whatever it was.
          const bool fit = inBreak[static_cast<size_t>(j)] <= room(static_cast<size_t>(j));
          if (fit)
            ++used;
          overflow.push_back({k.arrival, fit});
        } else if (j > 0) {
          ++used;
        }
      }
    }
    const bool shortHead = st.first > begin + half;
    const bool shortTail = st.last + (st.si > 0.0 ? st.si : 0.0) < end - 1e-6;
    size_t left = elsewhere.size();
    if (left > 0 && !head && shortHead) {
      head = true;
      --left;
    }
    if (left > 0 && !tail && shortTail) {
      tail = true;
      --left;
    }
    // Those left over share an end counted already, if it has room for
    // them all: each is one of the units laid in the holes.
    if (shortHead || shortTail)
      used += static_cast<qint64>(elsewhere.size());
    else
      loose.insert(loose.end(), elsewhere.begin(), elsewhere.end());
    // One its break has no room for may be the stream's unit next to one
    // sent out of order, beyond its data: at an end that falls short of
    // what the other streams stored. Else it lies with another stream's.
    for (const auto& o : overflow) {
      if (!head && shortHead && st.first > sentFirst + half) {
        head = true;
        used += !o.second;
      } else if (!tail && shortTail && st.last + (st.si > 0.0 ? st.si : 0.0) < sentEnd - half) {
        tail = true;
        used += !o.second;
      } else {
        loose.push_back(o.first);
      }
    }
    r.gaps[i] = st.breaks + head + tail;
    headHole[i] = head;
    tailHole[i] = tail;
    headShort[i] = shortHead;
    tailShort[i] = shortTail;
  }
  std::sort(loose.begin(), loose.end());

  // A unit of no known stream whose times can be trusted lies where a
  // stream of its rate misses them, whenever it came: reaching before the
  // stream's head or past its tail, a hole at that end; in a break, one counted
  // already. Only where no such stream misses them is it left to be laid
  // by when it came. One whose times every stream of its rate holds left
  // no hole: it was a copy, or of a stream not asked for.
  for (const Timed& u : timed) {
    const auto at = std::lower_bound(loose.begin(), loose.end(), u.arrival);
    if (at == loose.end() || *at != u.arrival)
      continue;
    bool explained = false, matched = false, held = true;
    int opens = -1;  // the stream whose end it opens
    bool atHead = false;
    for (size_t i = 0; i < per.size() && opens < 0; ++i) {
      const Stream& st = per[i];
      if (!st.hasData || !(st.si > 0.0) || std::fabs(u.si / st.si - 1.0) > 1e-4)
        continue;
      matched = true;
      const double half = 0.5 * st.si;
      const bool wasExplained = explained;
      // Some of its samples lie before the stream's head or after its tail:
      // a hole there where that end falls short of the window.
      if (u.first < st.first - half || u.last > st.last + half) {
        const bool head = u.first < st.first - half;
        if (!(head ? headShort[i] : tailShort[i])) {
          // The window holds nothing of it on that side.
        } else if (head ? headHole[i] : tailHole[i]) {
          explained = true;
        } else {
          opens = static_cast<int>(i);
          atHead = head;
        }
      } else {
        for (size_t j = 1; j < runs[i].size(); ++j)
          explained = explained || (u.last > runs[i][j - 1].second + half && u.first < runs[i][j].first - half);
      }
      held = held && opens < 0 && explained == wasExplained;
    }
    used += opens >= 0 || explained;
    explained = explained || (matched && held);
    if (opens >= 0) {
      const size_t i = static_cast<size_t>(opens);
      if (atHead)
        headHole[i] = true;
      else
        tailHole[i] = true;
      ++r.gaps[i];
    }
    if (opens >= 0 || explained)
      loose.erase(at);
  }

  // Where a unit of no known stream may have lain besides where it was
  // laid: a copy sent again where it came, since the one stored may be the
  // copy; and a unit stored ahead of its stream's order, before it: that
  // one may be a copy sent early, whose genuine one's place the lost unit
  // took, so that the place lost is the one the early copy took.
  qint64 earliest = loose.empty() ? 0 : loose.front(), latest = loose.empty() ? 0 : loose.back();
  std::vector<qint64> aheadAt;  // where such early copies came
  for (qint64 a : copyAt)
    latest = std::max(latest, a);
  for (const Stream& st : per) {
    const double half = st.si > 0.0 ? 0.5 * st.si : 1e-6;
    double laterFirst = std::numeric_limits<double>::infinity();  // the earliest start among units that came after
    for (auto u = st.kept.rbegin(); u != st.kept.rend(); ++u) {
      if (laterFirst < u->first - half && u->arrival < latest) {
        earliest = std::min(earliest, u->arrival);
        aheadAt.push_back(u->arrival);
      }
      laterFirst = std::min(laterFirst, u->first);
    }
  }

  // Ends that a unit of no known stream could have filled, per stream.
  std::vector<int> open(per.size(), 0);
  std::vector<bool> openHead(per.size(), false), openTail(per.size(), false);
  int candidates = 0;
  for (size_t i = 0; i < per.size() && !loose.empty(); ++i) {
    const Stream& st = per[i];
    if (!st.hasData) {
      if (st.skips.empty())
        open[i] = 1;
      candidates += open[i];
      continue;
    }
    const double half = st.si > 0.0 ? 0.5 * st.si : 1e-6;
    // Where the units at the stream's ends in time came: what came before
    // the one at its head (after the one at its tail) could have been in
    // front of it (after it), whatever came out of order in between; what
    // came among units that follow on could have been at either end.
    qint64 headArrival = st.firstArrival, tailArrival = st.lastArrival;
    for (const Unit& u : st.kept) {
      if (u.first <= st.first + half)
        headArrival = std::max(headArrival, u.arrival);
      if (u.last >= st.last - half)
        tailArrival = std::min(tailArrival, u.arrival);
    }
    // One at its tail sent out of order came late: what came between its
    // place and it may have been after it.
    for (const Sent& x : sent)
      if (x.s == static_cast<int>(i))
        for (const Unit& u : st.kept)
          if (std::fabs(u.first - x.first) <= half && u.last >= st.last - half)
            tailArrival = std::min(tailArrival, x.place);
    // The place an early copy took may have been this stream's, too.
    auto anyAmong = [&](const std::vector<qint64>& places) {
      return std::any_of(places.begin(), places.end(), [&](qint64 a) { return cameAmongFollowing(i, a); });
    };
    const bool among = anyAmong(loose) || anyAmong(copyAt) || anyAmong(aheadAt);
    // Such a unit fills an end only where the span of one of the stream's
    // units reaches from its stored data to the window's edge: a stream
    // whose data end well short of it simply had no more.
    // The longest of them: a stream's last unit is often short.
    double longest = st.lastSpan;
    for (const Unit& u : st.kept)
      longest = std::max(longest, u.last - u.first + st.si);
    const double span = longest + (st.si > 0.0 ? st.si : 0.0);
    // Nor where it ends one unit's span short of what the other streams
    // stored: the server had data there.
    const bool headReach = among && (st.first - span <= begin + half ||
                                     (st.first > sentFirst + half && st.first - span <= sentFirst + half));
    const bool tailReach = among && (st.last + span >= end - 1e-6 ||
                                     (st.last + st.si < sentEnd - half && st.last + span >= sentEnd - 1e-6));
    openHead[i] = !headHole[i] && headShort[i] && (earliest < headArrival || headReach);
    openTail[i] = !tailHole[i] && tailShort[i] && (latest > tailArrival || tailReach);
    open[i] = openHead[i] + openTail[i];
    candidates += open[i];
  }
  for (qint64 g : r.gaps)
    r.total += g;
  if (!loose.empty()) {
    // Each such unit leaves at most one hole: a break among a stream's
    // stored data, which is counted already, or an end it could have
    // filled.
    const qint64 extra = std::min<qint64>(static_cast<qint64>(loose.size()), candidates);
    qint64 left = extra;
    for (size_t i = 0; i < per.size() && left > 0; ++i) {
      const qint64 take = std::min<qint64>(left, open[i]);
      r.gaps[i] += take;
      left -= take;
      if (take > 0 && openHead[i])
        headHole[i] = true;
      if (take > 1 || (take > 0 && !openHead[i]))
        tailHole[i] = true;
    }
    r.total += extra;
  }

  // Units of no known stream beyond what the holes counted have room for,
  // after the units laid in them, left holes elsewhere: at the ends short
  // of the window not counted yet, whenever they came, since one that came
  // after a stream's head may have been sent out of order in front of it.
  // Units a stream's own overflow put among them are left out (they may
  // have been of a stream not asked for), and so are stretches of bytes
  // passed over, which need not have held a unit. lost counts the units
  // laid in the holes too.
  std::vector<qint64> known = unknown;
  std::sort(known.begin(), known.end());
  qint64 lost = used;
  for (qint64 a : loose)
    lost += std::binary_search(known.begin(), known.end(), a) &&
            !std::binary_search(passedAt.begin(), passedAt.end(), a);
  qint64 room = 0;
  auto add = [&room](qint64 n) { room = n >= LLONG_MAX - room ? LLONG_MAX : room + n; };
  for (size_t i = 0; i < per.size(); ++i) {
    const Stream& st = per[i];
    if (!st.hasData) {
      if (r.gaps[i] > 0)
        add(LLONG_MAX);
      continue;
    }
    const double span = unitSpan(st);
    auto roomOf = [&st, span](double hole) -> qint64 {
      if (!(st.si > 0.0) || !(span > 0.0))
        return LLONG_MAX;
      return std::max<qint64>(1, static_cast<qint64>(std::ceil(hole / span - 0.01)));
    };
    for (size_t j = 1; j < runs[i].size(); ++j)
      add(roomOf(runs[i][j].first - runs[i][j - 1].second - st.si));
    if (headHole[i])
      add(roomOf(st.first - begin));
    if (tailHole[i])
      add(roomOf(end - st.last - st.si));
  }
  for (size_t i = 0; i < per.size() && lost > room; ++i) {
    if (!per[i].hasData)
      continue;
    for (int side = 0; side < 2 && lost > room; ++side) {
      std::vector<bool>& hole = side == 0 ? headHole : tailHole;
      if (!(side == 0 ? headShort : tailShort)[i] || hole[i])
        continue;
      hole[i] = true;
      ++r.gaps[i];
      ++r.total;
      add(1);
    }
  }
  // A stretch of bytes passed over may have been no unit at all; where it
  // was one, with no room left for it among the holes counted, it lay at
  // an end of a stream short of what the other streams stored: the server
  // had data there.
  for (qint64 a : loose)
    lost += std::binary_search(stretchAt.begin(), stretchAt.end(), a);
  for (size_t i = 0; i < per.size() && lost > room; ++i) {
    const Stream& st = per[i];
    if (!st.hasData)
      continue;
    const double half = st.si > 0.0 ? 0.5 * st.si : 1e-6;
    const bool shortOf[2] = {st.first > sentFirst + half, st.last + st.si < sentEnd - half};
    for (int side = 0; side < 2 && lost > room; ++side) {
      std::vector<bool>& hole = side == 0 ? headHole : tailHole;
      if (!(side == 0 ? headShort : tailShort)[i] || !shortOf[side] || hole[i])
        continue;
      hole[i] = true;
      ++r.gaps[i];
      ++r.total;
      add(1);
    }
  }
  // Units that may have followed the last one: each at the tail of a
  // stream that one unit's span would bring up to what the others stored.
  for (qint64 n = followers; n > 0; --n)
    for (size_t i = 0; i < per.size(); ++i) {
      const Stream& st = per[i];
      if (!st.hasData || tailHole[i] || !tailShort[i])
        continue;
      const double half = st.si > 0.0 ? 0.5 * st.si : 1e-6;
      const double next = st.last + (st.si > 0.0 ? st.si : 0.0);
      if (next < sentEnd - half && next + unitSpan(st) >= sentEnd - half) {
        tailHole[i] = true;
        ++r.gaps[i];
        ++r.total;
        break;
      }
    }
  return r;
}
