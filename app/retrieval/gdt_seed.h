// The SeedLink retrieval thread: one SeedLink connection for every selected
// channel, limited to the job's time window, each data record handed to its
// channel's writer as it arrives. Mini-SEED output stores the server's
// records byte for byte; the other outputs store their decoded samples.
#ifndef APP_GDT_SEED_H
#define APP_GDT_SEED_H

#include "gdt_msrec.h"

#include "budget/budget.h"

#include <QElapsedTimer>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

struct SLMSrecord_s;
struct slcd_s;

class GDT_seed : public GDT_msthread
{
  Q_OBJECT

public:
  GDT_seed(const GDT_params& params, QObject* parent);
  ~GDT_seed() override;

  // Ends a wait of the collection loop (a silent server, the reconnect
  // delay) at its next half-second step: the job then ends as after a stop
  // seen between records.
  void abortWaits() override;

  // what, the server and the system's reason: a connection that failed or
  // a link that broke; what was stored is said to be saved.
  QString linkFailure(const QString& what, int reason) const;

  // The waits of the collection: seconds without data that end it, and the
  // pause before a broken connection is opened again (0: the client's own).
  // Tests shorten them; a job keeps these values.
  double quietSeconds = 20.0;
  double reconnectSeconds = 0.0;

protected:
  void run() override;
  void heldStored() override;
  qint64 copyTag(const char* raw) const override;

private:
  // One data packet into its writer; inDoubt: the framing broke right
  // after it; link: the connection it came on (-1: the current one).
  // False with error set when collecting must end.
  bool handleRecord(const char* packet, bool inDoubt, int link = -1);
  // The same, on the link judgedLink names; kept: its record was stored.
  bool judgeRecord(const char* packet, bool inDoubt, bool& kept);
  // The link was quiet for a while: what is held goes out.
  void quiet();
  // The packet's record is shown whole by its frames, whatever follows it.
  bool provenNow(const char* packet);
  // The packet's record ends in a run of one byte that reaches into the
  // words holding its samples, and the bytes buffered after the packet,
  // which begin no packet, go on with that byte: one stretch was written
  // over the record's end and what followed it. Its frames may still add
  // up to its last-sample constant by chance; its last samples are not the
  // server's.
  bool endWrittenOverAhead(const char* packet);
  // The packet's record, whole by its frames, carries the record sequence
  // number of its stream's record before (numberRepeated).
  bool numberRepeatedNow(const char* packet);
  // A packet numbered on the link, missing between two that came: where it
  // may lie among the units, and what the packet in front of it held (its
  // record whole by its frames, its writer, -1 none, and its start).
  struct Joined {
    int missing = 0;
    qint64 arrival = 0;
    bool whole = false;
    int writer = -1;
    double start = 0.0;
    bool stray = false;  // its record has samples but names no stream of the job
    int link = 0;        // the link it was missing on
  };
  // The data packet just come, with the one before it (prev, numbered
  // prevSeq, on the link of prevDrops): where the packet between them is
  // missing, it joins lost. packet then becomes prev.
  void joinedAcross(const char* packet, char* prev, int& prevSeq, int& prevDrops, bool broke,
                    std::vector<Joined>& lost);
  // Steps between packets that came on one link: numbered one on, or
  // on by another amount than the one packet joinedAcross looks for. A
  // link numbered one on throughout, but where a packet is missing, is
  // one whose server numbers every packet it sends.
  int numberedOn = 0, numberedApart = 0;
  // The parsed record msr, of writer wi, si apart, follows on from a
  // record of its stream that came whole, yet its Steim frames lead on
  // from the last sample of another stream's latest record instead: they
  // are that stream's, under this record's header, the bytes between the
  // two lost.
  bool framesOfAnotherStream(int wi, double si) const;
  // The data packet just come, with the one before it, as joinedAcross
  // takes them: where it is numbered one on from that one, and that one's
  // record may not be stored as it came, that one joins oneOn with its
  // link; where it is numbered back, its link joins outOfOrder.
  void followedOneOn(const char* packet, const char* prev, int prevSeq, int prevDrops, bool broke,
                     std::vector<std::pair<Joined, int>>& oneOn, std::vector<int>& outOfOrder);
  // The packet numbered missing is lost behind the data packet prev:
  // where it lies, and what prev held.
  Joined joinedFront(const char* prev, int missing);
  // The framing broke right ahead of the data packet, laid units to stand
  // for what it lost: where the packet is numbered more than that on from
  // the one before (prevSeq, on the link of prevDrops), the place and the
  // count of the packets beyond those go to over.
  // The data packet, numbered seq, came after one numbered higher on its
  // link: its record, if stored, was sent where the number before its own
  // came.
  void noteSentLate(const char* packet, int seq);
  void noteBrokeOver(const char* packet, int prevSeq, int prevDrops, qint64 laid,
                     std::vector<std::pair<qint64, int>>& over);
  // For joinedAcross: the number of the data packet before the one before
  // the latest (-1 none, or on another link), whether the one before the
  // latest carried a record that came before on its link, and the fixed
  // headers of the records of that link.
  int numberBefore = -1;
  bool prevAgain = false;
  std::set<std::string> linkKeys;
  qint64 keysLink = -1;
  // The parsed record's Steim frames are all coded as a packer codes
  // them, yet hold another count of differences than its header gives.
  bool framesOfAnotherCount() const;
  // The final line of a collection that gave up (timeout: the user
  // time-out in seconds) before every stream reached the window's end.
  QString collectFailure(int timeout) const;
  // Writer w, or every writer, holds data up to the end of the window.
  bool writerComplete(const QWfdiscWriter* w) const;
  bool windowComplete() const;
  // Collecting may end before the server's END: every stream reaches the
  // window's end by its own records, and no stream's reach rests on one
  // record's rate alone.
  bool reachedEnd() const;
  // Every stream's own records, stored or skipped with a span that can be
  // trusted, reach the window's end.
  bool ownDataReachEnd() const;

  QString invalid_rqlist, sl_refused, sl_refused_part;
  QString conn_refused, link_lost, bad_stream, bytes_skipped;

  slcd_s* conn = nullptr;
  int collectStop = 0;  // the collection loop's stop flag, set by abortWaits
  RETRY_BUDGET budget = {};  // the job's; every connection takes from it
  bool stored = false;       // a record of the job was stored
  std::vector<double> listedRate;  // per writer: the inventory's rate, 0 when unknown
  // Per writer: the last sample of each of its latest records that came
  // whole, stored or held, by the time of that sample.
  std::vector<std::map<double, qint32>> recordEnds;
  // Per writer: the record sequence number of its latest record that came
  // whole, stored or held.
  std::vector<QByteArray> lastNumber;
  // A data packet whose record may hold the head of the next one lost,
  // until the next packet's number shows it (doubtedDrops: its link), or
  // the link falls quiet.
  QByteArray doubted;
  int doubtedDrops = 0;
  // The connection of the packet being judged, which a packet held for
  // the next one's framing or number may have outlived (-1: the current).
  int judgedLink = -1;
  // The numbers of the packets judged on the link of numbersLink, each
  // with the place its first one came at.
  std::map<int, qint64> linkNumbers;
  int numbersLink = -1;
  // The latest record handled was skipped as framesOfAnotherStream.
  bool lastForeign = false;
  // The parsed record msr of writer wi carries the record sequence number
  // of its stream's latest record that came whole: its head may be the
  // one of a packet whose tail was lost with the next packet's head.
  bool numberRepeated(int wi) const;
};

#endif
