// The SeedLink retrieval thread: one SeedLink connection for every selected
// channel, limited to the job's time window, each data record handed to its
// channel's writer as it arrives. Mini-SEED output stores the server's
// records byte for byte; the other outputs store their decoded samples.
#ifndef APP_GDT_SEED_H
#define APP_GDT_SEED_H

#include "gdt.h"
#include "gdt_msrec.h"

#include <QElapsedTimer>

#include <deque>
#include <utility>
#include <vector>

struct SLMSrecord_s;
struct slcd_s;

class GDT_seed : public GDT_thread
{
  Q_OBJECT

public:
  GDT_seed(const GDT_params& params, QObject* parent);
  ~GDT_seed() override;

  // Ends a wait of the collection loop (a silent server, the reconnect
  // delay) at its next half-second step: the job then ends as after a stop
  // seen between records.
  void abortWaits() override;

  // The status line of one record: station : channel and the time of its
  // last sample; percent of the window up to that time.
  void TypeStatus(SLMSrecord_s* record, const QString& detail);

protected:
  void run() override;

private:
  // One data packet into its writer. False with error set when collecting
  // must end.
  bool handleRecord(const char* packet);
  // Writer w, or every writer, holds data up to the end of the window.
  bool writerComplete(const QWfdiscWriter* w) const;
  bool windowComplete() const;
  // The streams short of the window's end are so only by skipped damaged
  // records: the last record received was one, or each such stream's last
  // (or every) record was.
  bool damageEndsData() const;
  // The final pass of the SeedLink thread: the open segments' wfdisc lines,
  // the channels' data spans for the results table.
  void endPass();

  QString invalid_rqlist, sl_refused, sl_refused_part, rec_skipped, not_requested;
  gdtrec::WriterCache streams;
  QString conn_refused, link_lost, bad_stream, bytes_skipped;

  slcd_s* conn = nullptr;
  int collectStop = 0;  // the collection loop's stop flag, set by abortWaits
  SLMSrecord_s* msr = nullptr;
  unsigned order = 0;
  bool rawOutput = false;  // Mini-SEED: records stored as they came
  bool lastSkipped = false;  // the last record received was skipped as damaged
  // Builds and hands on the status line of the last record held back.
  void flushStatus();

  // Per writer: start (microseconds) and the six sequence-number bytes of
  // every record stored, in ascending order, so that records a reconnect
  // sends again are dropped. Records come in time order: appending is the
  // rule, and a deque appends without moving what it holds.
  std::vector<std::deque<std::pair<qint64, quint64>>> stored;
  // The status line is built at most a few times a second: from the last
  // record's codes and times, kept until then.
  QElapsedTimer statusClock;
  bool statusPending = false;
  char pendSta[6] = {}, pendChan[4] = {};
  double pendEnd = 0.0;
  qint64 meterBytes = 0;  // received since the meter was last fed
  char timebuf[64] = {};
};

#endif
