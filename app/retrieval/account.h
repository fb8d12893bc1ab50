// What one retrieval job did with what the server sent, stream by stream:
// the samples stored, every record or packet skipped (with its span where
// its times can be trusted), every stretch of bytes passed over, and the
// segment breaks among what was stored. The gap count of each stream and of
// the job, and whether the job may say it has no gaps, are worked out from
// it once, at the end, whatever the order in which things happened.
#ifndef APP_RETRIEVAL_ACCOUNT_H
#define APP_RETRIEVAL_ACCOUNT_H

#include <QtGlobal>

#include <vector>

class GDT_account
{
public:
  // A fresh account for streams 0 .. n-1 (the job's writers, in order).
  void reset(int n);
  int streams() const { return static_cast<int>(per.size()); }

  // Samples of stream s stored: the first at first, the last at last, si
  // seconds apart (0 when unknown).
  void stored(int s, double first, double last, double si);
  // What was stored of stream s does not follow on where a new sample did.
  void segmentBreak(int s);
  // A record or packet of stream s skipped, its samples from first to last.
  void skipped(int s, double first, double last);
  // A record or packet skipped whose times cannot be trusted; s is -1 when
  // not even its stream can be read. Where it may have lain is told by when
  // it came, among the stream's stored records.
  void skippedUnplaced(int s);
  // A unit of no known stream whose times can be trusted, its samples
  // from first to last, si apart: it lies where a stream of its rate misses
  // those times.
  void skippedTimed(double first, double last, double si);
  // A stretch of bytes that were no record or packet: it may have held a
  // packet of any stream for each packet's length it spans, begun.
  void passedOver(qint64 bytes);
  // A unit of no known stream that stood where the unit of arrival (as
  // arrivalCount gave it) came: a copy of a unit stored earlier, sent again
  // on the same connection, may have taken the place of any stream's unit,
  // there or where the copy came (orAt, its own arrival, 0 when it has
  // none): either of the two may be the copy.
  void unplacedAt(qint64 arrival, qint64 orAt = 0);
  // The framing of a whole that should have held units end to end broke
  // here (bytes taken out or put in): where a unit that never came may
  // have lain, after whatever came so far.
  void framingBroke() { brokeAt.push_back(++arrivals); }
  // A unit that never came of a whole that ended short of its announced
  // size: it was taken out where the framing broke, anywhere from the
  // first such place to the last, or, where it never broke, anywhere.
  void missingWhereBroken();
  // A unit that may have come after everything else and been lost, shown
  // by nothing but the last unit having come damaged: it lies only where a
  // stream's data end short of what the other streams stored, by no more
  // than one of its units, and the tally counts no hole there yet.
  void mayFollowLast() { ++followers; }
  // Units skipped so far, and units of no known stream laid where a copy
  // came: told apart so that what judging one unit did can be seen.
  qint64 skipsTold() const { return skipCount; }
  qint64 copiesTold() const { return copyCount; }
  // The unit skipped last, whose times cannot be trusted, came where a
  // copy of the one that came at arrival would, or was that copy: its
  // data may be the other's, and either place may have held a unit of any
  // stream. It is laid as unplacedAt lays one. False where the last unit
  // skipped was none such.
  bool skippedAgain(qint64 arrival);
  // A unit of stream s whose first sample lies at first came under a
  // number lower than one that came before it, on the same link: it was
  // sent where the number before its own came (place, as arrivalCount
  // gave it), and what came between may have lain after it.
  void sentAt(int s, double first, qint64 place) { sent.push_back({s, first, place}); }
  // Units and stretches accounted so far, in the order they came.
  qint64 arrivalCount() const { return arrivals; }
  // An arrival for a unit held before it is stored or skipped, so that it
  // lies where it came among the others once it is...
  qint64 reserveArrival() { return ++arrivals; }
  // ... by naming it here right before it is stored or skipped (0: the
  // next unit takes a fresh arrival).
  void placeNext(qint64 at) { nextAt = at; }

  struct Tally {
    std::vector<qint64> gaps;  // per stream
    qint64 total = 0;          // of the job: the streams' and the unplaced ones'
  };
  // The holes: a segment break, and where skipped data of a stream lay
  // before its first stored sample, after its last one, or where a stream
  // stored nothing but was skipped. What can be put down to no stream (a
  // unit named for a stream with both ends at the window's, that came among
  // its units following on, too) is laid at the ends it could have filled:
  // an end short of the requested window, begin to end, on the side of a
  // stream's stored data it came on, or, when it came among units of that
  // stream which follow on, either end that one unit's span would close;
  // elsewhere it lies among stored data, whose breaks are counted.
  Tally tally(double begin, double end) const;

  bool hasData(int s) const { return per[static_cast<size_t>(s)].hasData; }
  // Units of stream s stored.
  int units(int s) const { return per[static_cast<size_t>(s)].units; }
  // The first and the last sample stored of stream s.
  double firstStored(int s) const { return per[static_cast<size_t>(s)].first; }
  double lastStored(int s) const { return per[static_cast<size_t>(s)].last; }
  // The span of the last unit stored of stream s, to the sample after it.
  double lastSpan(int s) const { return per[static_cast<size_t>(s)].lastSpan; }
  // The latest sample time stream s is known to have had, stored or in a
  // skipped record with a trusted span; false when there is none. A
  // skipped record spanning more than unitSamples samples at the rate the
  // stream stored (0: no bound) holds a damaged count or rate: it shows
  // nothing of how far the stream reached.
  bool reach(int s, double& t, qint64 unitSamples = 0) const;
  // Something skipped after stream s's last stored unit, that could have
  // been its next one, would reach t: its own record, or one of no known
  // stream, with the span of the last unit stored.
  bool nextMayReach(int s, double t) const;
  // Stream s holds a single stored unit, and a unit starting at first
  // would follow on from it at rate, which its own rate does not explain.
  bool restatable(int s, double first, double rate) const;
  // That single unit's samples lie si apart after all.
  void restate(int s, double si);
  // Units skipped that came after stream s's last stored unit and no later
  // than arrival (as arrivalCount gave it): the stream's own, whatever
  // their span, and those of no known stream.
  qint64 skippedAfterLast(int s, qint64 arrival) const;
  // A unit stored came before one of its stream's that lies earlier in
  // time, while what some stream stored does not follow on from begin: it
  // may be a copy of a later unit sent ahead, in the place of one of any
  // stream, and only its genuine one, still to come, shows that place
  // lost.
  bool cameAheadOfHole(double begin) const;
  // A unit of stream s whose first sample lies at first was stored.
  bool storedFrom(int s, double first) const;
  // Any stream stored samples.
  bool anyData() const;
  // Anything skipped or passed over at all.
  bool anySkipped() const;
  qint64 bytesPassed() const { return passed; }

private:
  struct Skip {
    qint64 arrival;
    bool placed;
    double first, last;
  };
  struct Unit {
    qint64 arrival;
    double first, last;
  };
  struct Stream {
    bool hasData = false;
    double first = 0.0, last = 0.0, si = 0.0;
    qint64 firstArrival = 0, lastArrival = 0;
    double lastSpan = 0.0;
    int units = 0;
    qint64 lastCount = 0;  // samples of the last unit stored  // from the first sample of the last unit stored to past its last
    qint64 breaks = 0;
    std::vector<Skip> skips;
    std::vector<Unit> kept;  // every unit stored, in the order they came
  };
  std::vector<Stream> per;
  std::vector<qint64> unknown;  // arrivals of units that name no stream
  struct Timed {
    qint64 arrival;
    double first, last, si;
  };
  std::vector<Timed> timed;      // those of them whose times can be trusted
  std::vector<qint64> passedAt;  // and those that stand for bytes passed over
  std::vector<qint64> stretchAt;  // the first of them of each stretch of bytes
  std::vector<qint64> copyAt;    // where the copies that unplacedAt laid came
  std::vector<qint64> brokeAt;   // where framingBroke was told
  struct Sent {
    int s;
    double first;
    qint64 place;
  };
  std::vector<Sent> sent;  // sentAt's
  qint64 followers = 0;  // mayFollowLast's
  qint64 arrivals = 0;
  qint64 nextAt = 0;  // placeNext's
  qint64 passed = 0;
  qint64 skipCount = 0, copyCount = 0;  // skipsTold's and copiesTold's
  // The last unit skipped, where skippedUnplaced told it (lastStream -2:
  // another kind, or none).
  int lastStream = -2;
  qint64 lastAt = 0;
  qint64 take();
};

#endif
