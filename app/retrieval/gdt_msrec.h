// What the two threads that receive Mini-SEED records (SeedLink, ArcLink)
// share besides the thread base: a record's writer found by the codes of
// its fixed header, the raw record lent for a byte-for-byte write, what a
// parsed record is good for, and GDT_msthread, whose takeRecord is the one
// way a received record goes into its writer.
#ifndef APP_GDT_MSREC_H
#define APP_GDT_MSREC_H

#include "gdt.h"

#include <QElapsedTimer>
#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

#include <deque>
#include <map>
#include <utility>
#include <vector>

class QWfdiscWriter;
struct SLMSrecord_s;
struct SLlogpar;

namespace gdtrec {

// A fixed-width text field up to its first NUL, trimmed.
QString trimmedField(const char* field, int width);
// NET_STA_LOC_CHAN of a raw record's fixed header, for messages.
QString rawSourceName(const char* raw);
// The stream and, where the header gives one that can be true, the start
// time of a record, for a notice: from the parsed record msr, or from the
// raw header when it did not parse (msr null).
QString recordLabel(const char* raw, SLMSrecord_s* msr);
// Parses a record (messages through log) and decodes its samples where
// they can be checked: for rawOutput (stored byte for byte) records of the
// encodings the decoder knows are decoded as well, since those alone can be
// checked. Null when the record does not parse (*msr is then freed).
SLMSrecord_s* parseRecord(SLlogpar* log, SLMSrecord_s** msr, const char* raw, bool rawOutput);
// The bytes of raw from from up to size end in the beginning of what may
// follow a SeedLink data packet: another packet's header, or a reply.
bool endsInNextPacket(const char* raw, int from, int size);
// The sample the parsed record's Steim frames lead on from: its first
// sample less its first difference, which a packer that carries it across
// records takes from its stream's record before. False where that
// difference or that sample is zero (some writers start each record's
// differences from zero; a flat signal), or cannot be read: they then
// lead on from no sample.
bool framesLeadOn(const SLMSrecord_s* msr, qint32& led);
// The rates, in Hz, a channel's SEED band code stands for, into lo and hi;
// false for a band code of no known range.
bool bandRates(char band, double& lo, double& hi);

// The library's lines about the records one thread parses (an encoding it
// cannot decode, a wrong last-sample constant, ...), each given once per
// stream and cause: a server sends a stream's records in long runs, and
// what is wrong with one of them is mostly wrong with all, while the thread
// names it once for the stream itself.
class RecordLog
{
public:
  RecordLog();
  ~RecordLog();
  RecordLog(const RecordLog&) = delete;
  RecordLog& operator=(const RecordLog&) = delete;

  // parseRecord, its lines passed on to down (null: the library's own log)
  // unless one of the same cause was given for the record's stream.
  SLMSrecord_s* parse(SLlogpar* down, SLMSrecord_s** msr, const char* raw, bool rawOutput);

private:
  static void printNormal(const char* text);
  static void printDiag(const char* text);
  void pass(int level, const char* text);

  SLlogpar* log_;          // the library writes here during parse; owned
  QSet<QByteArray> given_;  // stream codes, level and text without its numbers
  SLlogpar* down_ = nullptr;
  const char* raw_ = nullptr;
};

// What a parsed record is good for.
enum class Fitness {
  Good,         // samples decoded to the header's count (or, for rawOutput, not decodable: stored as it came)
  Empty,        // no samples: nothing is missing
  Damaged,      // another length than 512 bytes, samples that do not decode to the header's count, or frames
                // a stretch of one byte was written over (for rawOutput also a first frame that codes its
                // constants)
  Undecodable,  // an encoding that only a byte-for-byte output can take
};
Fitness fitness(const SLMSrecord_s* msr, bool rawOutput);

// The writer of a parsed record, found by its header codes (network,
// station and channel up to their first blank, the location as it is); a
// station asked for without network code matches a record of any network.
// -1 when no writer is the record's.
int findRecordWriter(const QList<QWfdiscWriter*>& writers, const SLMSrecord_s* msr);
// The same, from the codes of a raw record's fixed header, for a record
// that did not parse.
int findRawWriter(const QList<QWfdiscWriter*>& writers, const char* raw);

// findRecordWriter once per stream: records come in long runs of a few
// streams, so the codes of most records are compared with one cached key
// instead of every writer's.
class WriterCache
{
public:
  // The record's writer, or -1; fresh tells whether the record's stream
  // was seen for the first time.
  int find(const QList<QWfdiscWriter*>& writers, const SLMSrecord_s* msr, bool& fresh);

private:
  // The header's station, location, channel and network fields, as they lie.
  struct Entry {
    char key[12];
    int writer;
  };
  std::vector<Entry> entries;
  size_t last = 0;  // the entry of the previous record
};

// The raw record lent to the parsed record for a Mini-SEED write: handed
// back before anything can free or reuse the parsed record, so the packet
// buffer is never released as if it were the record's own samples.
class LentRecord
{
public:
  LentRecord(SLMSrecord_s* msr, const char* raw);
  ~LentRecord();
  LentRecord(const LentRecord&) = delete;
  LentRecord& operator=(const LentRecord&) = delete;

private:
  SLMSrecord_s* msr_;
  int32_t* samples_;  // the record's own samples, given back with their count
  int32_t count_;
};

}  // namespace gdtrec

// The base of the SeedLink and ArcLink threads: one parsed record re-used
// for every record of the job, and the handling of a received record.
class GDT_msthread : public GDT_thread
{
  Q_OBJECT

protected:
  // strayEnds: a record of a stream the job did not ask for ends the
  // reception (ArcLink, whose volume holds only what was asked for); else
  // it is passed over with one notice per stream (SeedLink, whose servers
  // may send more than the selectors name).
  GDT_msthread(const GDT_params& params, QObject* parent, bool strayEnds);
  ~GDT_msthread() override;

  // One 512-byte Mini-SEED record as received, into its writer. A record
  // that cannot be stored as served leaves a hole for the gap count and is
  // named by a notice: a damaged one with its stream and time, one of an
  // encoding the output cannot take once for its stream. A record whose
  // last sample differs from its reverse integration constant is stored
  // and named once for its stream; a record sent again is dropped; a
  // record without samples leaves no trace but its bytes in Mini-SEED
  // output. False with error set when reception must end; kept tells
  // whether samples went to the writer. Set order and rawOutput before the
  // first record.
  // inDoubt: the framing broke right after the record's packet, so its
  // end may hold the next packet's beginning; it is taken only when its
  // frames prove it whole.
  bool takeRecord(SLlogpar* log, const char* raw, bool& kept, bool inDoubt = false);
  // The status line of a record just stored (station : channel and the
  // time of its last sample, percent of the window up to it), built at
  // most a few times a second; bytes go to the transfer meter with it.
  // m: the record stored, when not msr.
  void noteStatus(qint64 bytes, SLMSrecord_s* m = nullptr);
  // Builds and sends the status line held back, if any.
  void flushStatus();
  // The link brought nothing for a while: every line held back goes out,
  // so that the one shown last is the last one made.
  void linkQuiet();
  // The parsed record is shown whole by its frames: its samples, and for
  // rawOutput every byte.
  bool provenWhole() const;
  // raw parsed into msr as parseRecord does (the library's lines once per
  // stream and cause, passed on to log); null when it does not parse.
  SLMSrecord_s* parseOwn(SLlogpar* log, const char* raw);

  // Every record held (holdUnproven) into its writer where nothing showed
  // it false. ended: reception is over; a record that lies apart from all
  // its stream holds, which only a next record could show true, is then
  // damage (else it stays held). False with error set when a write failed.
  bool releaseHeld(bool ended = true);
  // The parsed record msr, raw as received, is damage its thread found
  // (its frames are another unit's): skipped and counted as takeRecord
  // skips a damaged record.
  void skipDamaged(const char* raw);
  // Writer wi's stream stored nothing yet, and its held record ends at
  // last, si apart: the record right after it shows its frames are not
  // the stream's, and it is dropped as damage. False where no such record
  // is held.
  bool dropHeldFirstEndingAt(int wi, double last, double si);
  // A held record went to its writer.
  virtual void heldStored() {}
  // What tells the packet raw (as received, in the receive buffer) came
  // in apart from another with the same record: the connection and the
  // packet's number, where the protocol has them.
  virtual qint64 copyTag(const char* raw) const
  {
    (void)raw;
    return 0;
  }

  SLMSrecord_s* msr = nullptr;
  unsigned order = 0;      // the host's byte-order word
  bool rawOutput = false;  // Mini-SEED: records stored as they came
  // A server sends each stream in order: a record that does not follow on
  // from its stream's data (a start damaged forward looks so) is held until
  // the next record of its stream shows whether its time is true, instead
  // of being stored at once and making every true record after it look
  // like an overlap.
  bool holdUnproven = false;
  // A record whose Steim frames go on from the held record's last sample
  // while its times disagree with it waits for the next one (holdUnproven
  // only): the ArcLink volume always ends, so none waits for long.
  bool joinOnSamples = false;
  QString rec_skipped, not_requested;

private:
  // The record's samples lie in the window and on no time its stream
  // holds, at its stream's rate: its times can be true.
  bool plausibleSpan(SLMSrecord_s* m) const;
  // The span of a record just stored into writer wi's stream.
  void noteSpan(int wi, SLMSrecord_s* m);
  // The record names a station the job asked for, in its network.
  bool askedStation(const SLMSrecord_s* m) const;
  // The parsed record, raw as received, is one whose damaged codes name
  // no stream of the job, skipped: where it is the same record as one
  // stored or held, it is a copy; else where trusted, its times are.
  void skipNameless(const char* raw, bool trusted);
  // Whole records of an asked station under codes no stream was asked
  // for: a stream the server sends besides, unless one of the job's
  // streams goes on from their last sample, in samples and in time.
  struct Unasked {
    double first, last, si;
    qint32 lastSample;
  };
  std::vector<Unasked> unasked;
  void noteUnasked(bool trusted);
  // The parsed record, first to last si apart, goes on from a record stored
  // of one of the job's streams, in samples and in time: it is that
  // stream's own, its codes damaged, and is skipped as such.
  bool leadsOnFromStored(double first, double last, double si);
  // The parsed record, of stream wi, goes on from an unasked one: that one
  // was the stream's own, its codes damaged, skipped.
  void claimUnasked(int wi);
  // A notice about the stream of writer wi, once per stream and kind.
  void noticeOnce(int wi, unsigned kind, const QString& text);
  // True when the record was stored before (same start, same record
  // sequence number, as a reconnected server sends it again).
  bool seenBefore(int wi, double start, const char* raw);
  // The parsed record msr, raw as received, is skipped as damaged, yet its
  // header is that of a record stored: one of the two is a copy of the
  // other, sent in the place of a unit that may have been any stream's.
  void skippedCopyOfStored(const char* raw);
  // The same record (start, record sequence number) held for writer wi is
  // let go: this one, a copy of it, is judged in its place.
  void dropHeldCopy(int wi, double start, const char* raw);
  // The record went to its writer: a copy of it is one sent again.
  // arrival: the account's count before it came.
  void markStored(int wi, double start, const char* raw, qint64 arrival, qint64 tag);
  // A record without samples: in Mini-SEED output its bytes as they came.
  bool keepEmpty(QWfdiscWriter* w, const char* raw);
  // A record of writer wi starting at first, si apart, follows on from
  // what the stream stored (at its own rate where the stream's one record
  // so far may carry a damaged one).
  bool followsOn(int wi, double first, double si) const;
  // A record of writer wi from first to last, si apart, fills a hole of
  // the stream exactly: the data stored after it follows on from it, and
  // it follows on from the data stored before it, if any (a record sent
  // late).
  bool fillsHole(int wi, double first, double last, double si) const;
  // A record of writer wi starting at first, si apart, lies off the grid
  // of the samples the stream holds.
  bool offGrid(int wi, double first, double si) const;
  // The next record of writer wi's stream came, starting at first, si
  // apart: the held record is stored (stored set; false with error set
  // when the write failed) or dropped as damage.
  // heldNext: the held record follows on from this one (ending at last),
  // which is to be stored first, the held one after it.
  // rivalled: the stream holds nothing yet and this record disagrees with
  // the held one; it is to be held beside it until the next one settles.
  bool settleHeld(int wi, double first, double last, double si, bool& stored, bool& heldNext, bool& rivalled);
  // After a record of writer wi was stored: one sent early that waits
  // behind it is held again, and stored when it follows on.
  bool afterStore(int wi);
  // The parsed record msr, raw as received, held for writer wi (parsed
  // again, its lines through log).
  void hold(int wi, SLlogpar* log, const char* raw);
  // The held record of writer wi stored (false with error set), or
  // skipped as a record whose times are damaged.
  bool storeHeld(int wi);
  void dropHeld(int wi);
  // Writer wi's held record, if any, stored; false with error set.
  bool releaseHeldOf(int wi);

  bool strayEnds;
  gdtrec::RecordLog recordLog;
  QString xn_wrong, enc_unfit;
  gdtrec::WriterCache streams;
  // Per writer: start (microseconds) and the six sequence-number bytes of
  // every record stored, in ascending order. Records come in time order:
  // appending is the rule, and a deque appends without moving what it holds.
  struct StoredKey {
    std::pair<qint64, quint64> key;
    qint64 tag;      // its copyTag
    qint64 arrival;  // the account's count of units before it came
  };
  std::vector<std::deque<StoredKey>> stored;
  std::vector<unsigned> noticed;  // per writer: the notice kinds given
  // Per writer: first to last sample of every record stored.
  std::vector<std::map<double, double>> spans;
  // Per writer: the last sample of every record stored, by its time.
  std::vector<std::map<double, qint32>> storedLast;
  // The parsed record msr of writer wi, starting at first, si apart, does
  // not follow on in time from the stream's latest record stored before
  // it, yet its frames lead on from that record's last sample: its samples
  // belong right after that record, and its times are damaged.
  bool ledOnFromApart(int wi, double first, double si) const;
  // The parsed record msr of writer wi, from first to last, si apart,
  // follows on from the stream's latest record stored, in time and in the
  // sample its frames lead on from, while the held record lies over it and
  // goes on from its last sample: the held one's times moved.
  bool heldOverFollowing(int wi, double first, double last, double si) const;
  // Per writer: the stream's latest record stored ends on another value
  // than its reverse integration constant.
  std::vector<bool> endUnsure;
  struct Held {
    QByteArray raw;  // empty: none held
    SLMSrecord_s* m = nullptr;  // its parse; kept for the next one held; owned
    double first = 0.0, last = 0.0, si = 0.0;
    qint64 arrival = 0;  // the account's count of units before it came
    qint64 tag = 0;      // its copyTag
    bool overtaken = false;  // records before it came after it
  };
  std::vector<Held> held;  // per writer
  std::vector<Held> rival;  // per writer: one held beside it that disagrees with it
  // Writer wi's held record and its rival, and the parsed record msr
  // from first to last, si apart: its frames lead on from the last sample
  // of one of the two, and the other's from its own, yet its times follow
  // on from neither, while the times of the two leave room for exactly its
  // samples between them. Samples decide: it belongs there, and its times
  // are damaged.
  bool heldAround(int wi, double first, double last, double si) const;
  // Per writer: a record whose frames lead on from the last sample of the
  // held record, which lies apart from the stream's stored data, while
  // their times disagree. Which of the two moved, the record after it
  // tells: one that follows on from it shows the held one moved; else it
  // is judged as if it came then.
  std::vector<Held> joined;
  bool replaying = false;  // a joined record is judged again
  // The parsed record msr, of writer wi, starting at first, si apart,
  // goes on from the last sample of the held record, which follows on
  // from the stream's stored data or from a record that waits, yet does
  // not begin right after it.
  bool ledOnFromHeldApart(int wi, double first, double si) const;
  // The parse m of writer wi, starting at first, si apart, follows on in
  // time from the stream's latest record stored, yet its frames lead on
  // from another sample than that record's last: its samples and its time
  // disagree, and it waits for the stream's next record.
  bool ledOnFromElsewhere(int wi, const SLMSrecord_s* m, double first, double si) const;
  // Writer wi's held record is one held so, and the parsed record msr,
  // starting at first, si apart, goes on from its last sample while it
  // does not begin right after it: by its samples the held one lies right
  // before msr, not where its header puts it, and it is damage.
  bool heldLedOnFromElsewhere(int wi, double first, double si) const;
  // The parsed record msr, of writer wi, starting at first, si apart,
  // is one to wait so beside the held record.
  bool joinsHeld(int wi, double first, double si) const;
  // The frames of b lead on from a's last sample, on a's grid and at its
  // rate, yet b begins over a's end, and neither a time correction nor a
  // garbled start tells one of them apart.
  static bool pairJoined(const Held& a, const Held& b);
  // The frames of b lead on from a's last sample, on a's grid and at its
  // rate, yet b begins apart from a's end by more than a sample interval,
  // and neither a time correction nor a garbled start tells one of them
  // apart.
  static bool pairLedApart(const Held& a, const Held& b);
  // The frames of b lead on from a's last sample, and b is numbered right
  // after a, on a's grid and at its rate, yet b lies wholly before a, and
  // neither a time correction nor a garbled start tells one of them apart.
  static bool pairLedBack(const Held& a, const Held& b);
  // Writer wi's stream holds nothing yet, its held record and its rival
  // are joined by their samples (pairJoined), and a record starting at
  // first, si apart, lies past both on their grid, following on from
  // neither: it does not tell which of the two moved.
  bool pastJoinedPair(int wi, double first, double si) const;
  // The held record a of writer wi follows on from a record its stream
  // stored, in time, and in samples or by number.
  bool followsStoredData(int wi, const Held& a) const;
  // Writer wi's stream stored data, and its held record and its rival are
  // joined by samples (pairJoined) while the earlier of the two does not
  // follow on from those data: a gap before it, however skipped records
  // might fill it, confirms neither, and nothing tells which of the two
  // moved.
  bool pairJoinedApart(int wi) const;
  // A record of writer wi starting at first, si apart, follows on from
  // its joined record in time and samples.
  bool followsJoined(int wi, double first, double si) const;
  // Writer wi's joined record judged as if it came now (its lines
  // through log); false with error set when a write failed.
  bool retakeJoined(int wi, SLlogpar* log);
  void holdAs(Held& h, SLlogpar* log, const char* raw);
  // A held record of writer wi lies ahead of the stream's stored data with
  // a gap that records skipped since the stream's last stored one fill.
  bool gapAccounted(int wi, const Held& h) const;
  // A held record of writer wi lies apart from the stream's stored data,
  // wholly before or after it, yet its sequence number makes it the
  // record right before or after that data.
  bool contradicted(int wi, const Held& h) const;
  // A held record of writer wi lies past the stream's stored data farther
  // than the records numbered between them can fill, whatever was skipped.
  bool fartherThanNumbered(int wi, const Held& h) const;
  // Writer wi's stream holds nothing yet, and its held record and its
  // rival share one rate and one grid, which a record starting at first,
  // si apart, lies off.
  bool offHeldPairGrid(int wi, double first, double si) const;
  // Writer wi's stream holds nothing yet, its held record lies after its
  // rival, apart from it and numbered so that records lie between them to
  // fill the time between, and a record from first to last, si apart, lies
  // over the rival, and before the held one: the held one says nothing of
  // which of the two is the stream's.
  bool sentEarlyPastRival(int wi, double first, double last, double si) const;
  // A held record at another rate than si, whose start and sample count
  // at si put the sample after its last at first: its rate is damaged.
  static bool leadsOnAt(const Held& a, double first, double si);
  // A held record of writer wi lies on no time its stream holds.
  bool plausibleHeld(int wi, const Held& h) const;
  // A held record of writer wi carries the sequence number of a record
  // its stream stored at another time, in a stream that numbers its
  // records apart.
  bool numberTaken(int wi, const Held& h) const;
  // Writer wi's stream numbers its records apart: its two latest records
  // stored carry sequence numbers, and not the same one.
  bool numberedApart(int wi) const;
  // A held record of writer wi is numbered after the stream's latest
  // record stored.
  bool numberedAfterLast(int wi, const Held& h) const;
  // A stream holds nothing yet, h is held, and a record from first to
  // last, si apart, numbered as raw says, comes after it: the two disagree
  // where the later one has another rate or lies off the held one's grid,
  // or where the records numbered between them cannot fill the time
  // between them.
  static bool disagreeAhead(const Held& h, double first, double last, double si, const char* raw);
  // Two held records of a stream that disagree, and a record from first
  // to last, si apart, numbered as raw says, that follows on from
  // neither: the one whose rate, else whose grid, it does not share while
  // it shares the other's, else whose numbering contradicts their times
  // while the other's does not, is damage. -1 none, 0 the held one, 1 the
  // rival.
  static int theOddOne(const Held& h, const Held& r, double first, double last, double si, const char* raw);
  // The numbers of a and of a record from first to last, si apart,
  // numbered as raw says, contradict their times: the later numbered lies
  // before the other, or apart from it by more than the records numbered
  // between them can fill.
  static bool misnumbered(const Held& a, double first, double last, double si, const char* raw);
  // A start on the grid of whole seconds of a rate whose interval divides
  // a second (or is whole seconds); false where the rate has no such grid.
  static bool onSecondGrid(double first, double si);
  // A held record's start time holds a byte that no writer puts there.
  static bool startGarbled(const Held& h);
  // Mini-SEED output: a record of writer wi starting at first, si apart,
  // that follows on within the writer's tolerance yet lies off the grid
  // its stream's records share to the header's resolution; its next
  // record tells whether the stream's clock stepped.
  bool offSharedGrid(int wi, double first, double si) const;
  // The same in any output, for a record of writer wi that does not follow
  // on from its stream: it begins a segment of its own at the time it
  // gives, and a start moved by a few intervals and a little lies there
  // within the writer's tolerance of the grid, but off the exact one.
  bool offStoredGrid(int wi, double first, double si) const;
  // A record of writer wi ending at last, si apart, numbered as raw says,
  // lies before all its stream stored, yet is numbered after the stream's
  // first record: its start moved back.
  bool numberedAfterFirst(int wi, double last, double si, const char* raw) const;
  // A start lies off the grid of writer wi's first record stored by more
  // than the header's resolution allows.
  bool offExactGrid(int wi, double first, double si) const;
  // Every record writer wi stored lies on that exact grid, at the
  // stream's rate si apart.
  bool storedOnExactGrid(int wi, double si) const;
  // A held record's samples lie on none of first to last, or of b's.
  static bool apart(const Held& a, double first, double last);
  static bool apart(const Held& a, const Held& b);
  void dropRecord(Held& h);
  // Drops writer wi's held record, its rival taking its place (theHeld),
  // or else the rival.
  void dropHeldOrRival(int wi, bool theHeld);
  // A stream's held record h before its rival r, apart from it, and a
  // record from first to last, si apart, numbered as raw says, that follows
  // on from r on h's grid: r's number is out of line with its time, the
  // record right after it numbered neither as it nor right after it, while
  // h's number and this one's agree with the time between them.
  static bool rivalNumberBelied(const Held& h, const Held& r, double first, double last, double si, const char* raw);
  // a lies before b, apart from it, at its rate and on its grid, numbered
  // so that records lie between them and can fill the time between.
  static bool numberedBefore(const Held& a, const Held& b);
  // A record of writer wi numbered as raw says is numbered neither as the
  // stream's latest record stored nor right after it, which carries a
  // number.
  bool numberOutOfLine(int wi, const char* raw) const;
  // The held record h of writer wi follows on from the stream's stored
  // data, yet is not numbered right after its latest record, while a
  // record numbered as raw says, following on from h, is numbered two
  // after that one: h's number was damaged.
  bool numberDamagedBetween(int wi, const Held& h, const char* raw) const;
  // The held record h of writer wi is the stream's next one by its time
  // and its samples (its frames lead on from the latest record's last
  // sample), on the link that record came on, yet numbered far from that
  // record, which its stream numbered one on from the one before: a skip
  // or a restart of the numbering it is not, and its number is damaged.
  bool numberRunsAgainst(int wi, const Held& h) const;
  // Per writer: records in doubt that lie ahead of the ones settling each
  // other, in time order, each waiting until the stream's data reach it.
  std::vector<std::vector<Held>> waiting;
  // A held record h of writer wi, beside a record whose samples lie si
  // apart, lies on no time of the stream's data, on its grid, at that
  // rate: nothing stored shows it false, and it may wait.
  bool mayWait(int wi, const Held& h, double si) const;
  // The same for a record not held, its samples from first to last, si
  // apart.
  bool mayWaitAt(int wi, double first, double last, double si) const;
  // Writer wi holds a record that lies past last, si apart, and may wait.
  bool aheadMayWait(int wi, double last, double si) const;
  // h joins writer wi's waiting records (h is left empty).
  void park(int wi, Held& h);
  // Writer wi's waiting records that its stored data reach stored, or
  // dropped where the data lie over them; false with error set.
  bool settleWaiting(int wi);
  // As settleWaiting; ended: reception is over, and what still waits is
  // judged by what the stream stored around it.
  bool releaseWaiting(int wi, bool ended);
  // h, held for writer wi, stored (false with error set).
  bool storeWaiter(int wi, Held& h);
  // releaseHeld for the held record and its rival of each writer.
  bool releaseHeldPairs(bool ended);
  // A record of writer wi's stream, si apart, at a rate its channel's band
  // code cannot have, where another component of the same instrument
  // stored or holds one the band can: its rate field is damaged.
  bool rateBelied(int wi, double si) const;
  // A rate of writer wi's stream, si apart, that neither its channel's
  // band code nor the inventory allows (or none at all).
  bool rateUnfit(int wi, double si) const;
  // Per writer: the time correction, in ten-thousandths of a second, that
  // the stream's first record stored carries and its flags do not mark
  // applied, and whether a record stored since carries another.
  std::vector<qint32> correction;
  std::vector<bool> correctionMixed;
  // The correction all of writer wi's stored records carry; false where
  // it stored none, or records that disagree.
  bool steadyCorrection(int wi, qint32& c) const;
  // A held record of writer wi lies ahead of the stream's stored data
  // only by a time correction no record its stream stored carries: its
  // start without it lies nearer to where the stream's data end, on no
  // time the stream holds.
  bool movedByCorrection(int wi, const Held& h) const;
  // A held record of writer wi, and the parsed record msr starting at
  // first, si apart, that does not follow on from it: the held one carries
  // a time correction msr does not, and without it would lie before msr,
  // after the stream's stored data, on no time of theirs.
  bool correctedApart(int wi, const Held& h, double first, double si) const;
  // A held record of writer wi, whose stream stored nothing, carries a
  // time correction that no other stream of its station and location
  // stored carries, while some of them stored records.
  bool unlikeItsStation(int wi, const Held& h) const;
  // Two held records of a stream that disagree, and the time correction
  // shared a record beside them carries (none, where the stream shows
  // none): the one of the two that carries another, and without it lies
  // apart from the other held one, is damage. -1 none, 0 the held one, 1
  // the rival.
  static int oddCorrection(const Held& h, const Held& r, qint32 shared);
  // Two held records of a stream at the rate si, sharing one time
  // correction, and a record m at that rate carrying another.
  static bool ownCorrection(const Held& h, const Held& r, const SLMSrecord_s* m, double si);
  // Writer wi's stream holds nothing yet, and the parsed record msr, from
  // first to last, si apart, lies over its held record or its rival, which
  // share a time correction, by one of its own: without it, it lies apart
  // from both and right next to one of them.
  bool movedOverHeldPair(int wi, double first, double last, double si) const;
  // The latest record writer wi's stream stored is numbered after the
  // held record h.
  bool numberedBeforeLast(int wi, const Held& h) const;
  // The held record h lies past the latest record writer wi's stream
  // stored, apart from it, and is numbered right after it, where the
  // stream numbers its records apart and that one's end is sure.
  bool numberedNextApart(int wi, const Held& h) const;
  // A skipped record's rate can be its stream's: the rate the stream
  // stored, or one its channel's band code can have; before the stream
  // stored anything, only near the rate the inventory lists. Else its rate
  // field is damaged too, and its span, however far it reaches, shows
  // nothing of where its stream lies.
  bool rateMayBeStreams(SLMSrecord_s* m) const;
  // Per writer: records of the stream skipped as damaged whose times can
  // be trusted, with their sequence numbers: they still tell where the
  // records numbered next to them lie.
  struct SkippedNumbered {
    double first, last, si;
    int seq;
    // It followed on from the stream's latest record stored, numbered
    // right after it, no longer than the stream's records.
    bool anchored;
    // Its header was one a reader takes: its count, too, can be believed
    // as far as the frames go.
    bool placed;
  };
  std::vector<std::vector<SkippedNumbered>> skippedNumbered;
  // The parsed record msr, raw as received, skipped as damaged with
  // trusted times (placed), or with a header no reader takes: noted for
  // its stream, if it is one of the job's, the latter only where it
  // follows on from the stream as numbered (else in skippedHeaders).
  void noteSkippedNumbered(const char* raw, bool placed);
  // Per writer: such records with a header no reader takes that did not
  // follow on from the stream's data when they came (it may have held
  // nothing yet): their start and count fill no gap, yet where the
  // stream's records reach their start as numbered, they still tell
  // where the record numbered right after them begins.
  std::vector<std::vector<SkippedNumbered>> skippedHeaders;
  // The held record h of writer wi lies past the stream's stored data,
  // numbered on from it through skipped records that lie one right after
  // another as numbered, one of them with a header no reader takes, and
  // lies over more than the last sample of the one numbered right before
  // it: its start moved back.
  bool skippedChainBelies(int wi, const Held& h) const;
  // The parsed record msr, raw as received, skipped with a header a
  // reader takes and frames that hold its count, yet at another rate than
  // its stream's: noted for its stream in skippedRates.
  void noteSkippedAtOtherRate(const char* raw);
  struct SkippedAtRate {
    double first;
    int count, seq;
  };
  std::vector<std::vector<SkippedAtRate>> skippedRates;
  // The held record h of writer wi, at its stream's rate, lies past the
  // stream's stored data with a skipped record numbered between at
  // another rate, which begins where the stored data lead: that rate is
  // damaged, yet its start and count at the stream's rate say where h
  // begins, and h lies over more than their last sample: its start moved
  // back.
  bool skippedAtOtherRateBelies(int wi, const Held& h) const;
  // The parsed record's frames go on from another sample than the held
  // record h's last.
  bool framesLeadElsewhere(const Held& h) const;
  // A record of writer wi from first to last, si apart, numbered as raw
  // says, lies over or whole seconds past a skipped record of its stream
  // numbered right before it, or not right before one numbered right
  // after it, where that one followed on from the stream's data as
  // numbered: its times moved.
  bool skippedNeighbourBelies(int wi, double first, double last, double si, const char* raw) const;
  // Such a skipped record lies right before or after it as their numbers
  // say.
  bool skippedNeighbourConfirms(int wi, const Held& h) const;
  // A skipped record of writer wi's stream whose header is one a reader
  // takes, numbered right before or after the held record h, puts h
  // elsewhere than it lies.
  bool skippedNeighbourContradicts(int wi, const Held& h) const;
  // Per writer: records of the stream skipped as damaged whose header is
  // one a reader takes but whose count cannot be trusted (frames that end
  // before it): their starts still tell where the record numbered right
  // before each ends.
  struct SkippedStart {
    double first, si;
    int seq;
  };
  std::vector<std::vector<SkippedStart>> skippedStarts;
  // The parsed record msr, raw as received, skipped so: noted for its
  // stream, if it is one of the job's.
  void noteSkippedStart(const char* raw);
  // A record of writer wi that did not parse, raw as received: noted so
  // from its fixed header, where that gives a start and a rate.
  void noteRawStart(int wi, const char* raw);
  // Such a record, numbered right after the held record h, begins right
  // after h's last sample.
  bool skippedStartConfirms(int wi, const Held& h) const;
  // A record of writer wi from first to last, si apart, lies past the
  // stream's held record and its rival, which lie over each other, on
  // their grid, following on from neither, and nothing else tells which
  // of the two is the stream's: it is to wait for the stream's data.
  bool waitsForDisputedPair(int wi, double first, double last, double si) const;
  // A record of writer wi from first to last, si apart, numbered as raw
  // says, lies past the stream's first record, held while nothing is
  // stored, on its grid, numbered so that records lie between them, yet
  // not where it leads: the records between tell whether the held one
  // moved, and this one waits for them.
  bool waitsPastFirst(int wi, double first, double last, double si, const char* raw) const;
  // A record waiting for writer wi follows on from a record ending at
  // last, si apart, numbered as raw says (the parsed record msr): right
  // after it in time, numbered right after it, its frames going on from
  // msr's last sample. The two agree, and may wait together.
  bool leadsIntoWaiting(int wi, double last, double si, const char* raw) const;
  // A record of writer wi from first to last, si apart, numbered as raw
  // says, lies over the stream's first record, held while nothing is
  // stored, or before it, against their numbers, and a waiting record
  // numbered right after it follows on from it exactly: the held one is
  // the one that moved.
  bool firstBelied(int wi, double first, double last, double si, const char* raw) const;
  QElapsedTimer statusClock;
  bool statusPending = false;
  char pendSta[6] = {}, pendChan[4] = {};
  double pendEnd = 0.0;
  qint64 meterBytes = 0;  // received since the meter was last fed
};

#endif
