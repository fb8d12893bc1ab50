// The ISI retrieval thread: one time-window request for every selected
// stream, each received packet copied into a spool file while progress is
// reported, and only after the connection is closed the spool file read
// back into the channels' writers.
#ifndef APP_GDT_ISI_H
#define APP_GDT_ISI_H

#include "gdt.h"

// ISI_GENERIC_TS is a typedef of an unnamed struct: the header comes whole.
#include "budget/budget.h"
#include "isi/isi.h"

#include <QByteArray>
#include <QElapsedTimer>

#include <vector>

class CReadFileCache;

// Bytes of a spool record's header; the samples follow it.
constexpr int ISI_SPOOL_HDRLEN = 88;

class GDT_isi : public GDT_thread
{
  Q_OBJECT

public:
  GDT_isi(const GDT_params& params, QObject* parent);
  ~GDT_isi() override;

  // The pause before the connection is made again after a broken link,
  // msec; 0 keeps the client library's own. Tests shorten it.
  int reconnectWaitMs = 0;
  // The longest the job waits without new samples, msec, and the link's
  // time-out until the server's handshake sets its own; 0 keeps the
  // budget's and the client library's. Tests shorten them.
  qint64 budgetLimitMs = 0;
  int linkTimeoutMs = 0;

  // Sets the connection's abort byte, so that connecting, the handshake, a
  // read waiting for the server and a reconnection all end at once.
  void abortWaits() override;

  // One spool record: the 88-byte header in its fixed layout, in host byte
  // order, then the nbytes sample bytes. 88 + nbytes, or -1 on a short write.
  static qint64 writeISIpk(QFile* file, ISI_GENERIC_TS* ts);
  // The next record into ts (its sample buffer reused and grown as needed):
  // 88 + nbytes; -1000 at the end of the spool file; -1 when a read fails or
  // the file ends inside a record; -2000 when no sample buffer can be had.
  static qint64 readISIpk(CReadFileCache& cache, ISI_GENERIC_TS* ts);

protected:
  void run() override;

private:
  // Request and reception into the spool file; false with error set when
  // nothing should be converted.
  bool fetch();
  // The spool file back into the writers, then the final pass.
  void convert(qint64& fixed);
  void TypeStatus(ISI_GENERIC_TS* ts, const QString& detail);
  // What a failed request or transfer says (what), with the server and the
  // reason: failure is the errno the client left,
  // refusal the cause of the alert with which the server refused a request.
  // A server that did not answer is the time-out text (after what, when
  // what says that data arrived).
  QString linkFailure(const QString& what, int failure, UINT32 refusal) const;
  // A packet whose times hold together and overlap the requested window:
  // the only ones the conversion places.
  bool placeable(const ISI_GENERIC_TSHDR& hdr) const;
  // Accounts a packet skipped that may have been of any stream: at its
  // times, where they can be trusted.
  void skippedOfNoStream(const ISI_GENERIC_TSHDR& hdr);
  // Whether the packet brings samples after the newest ones of its stream
  // that arrived in this job: a requested stream, placeable. Only those
  // give the retry budget back.
  bool bringsNewSamples(const ISI_GENERIC_TS* ts);
  // One packet into the spool buffer, written out when it holds a chunk;
  // false when a write fails.
  bool spoolPacket(const ISI_GENERIC_TS* ts);
  // Whether the packet's rate is that of its stream, where the stream's
  // rate is known.
  bool ofItsRate(const ISI_GENERIC_TS* ts) const;
  // The final line of a transfer that failed with failure after the server
  // acknowledged the request: one that only timed out had kept the link
  // open, and is said to have sent nothing usable for so long.
  QString brokenText(bool saved) const;
  // Writes the first n bytes of the spool buffer and drops them from it;
  // false when the file takes fewer.
  bool flushSpool(size_t n);
  // The meter and the status line of a received packet: the line is built
  // (and the meter's clock read) only when one is due.
  void notePacket(const ISI_GENERIC_TS* ts);
  void flushStatus();

  QString alloc_sdr_error, init_dr_error, unsup_type, not_requested, resent_dropped, damaged_times, transfer_broken,
      held_dropped, bad_packet;
  // The connection (counted from 0) that brought each spooled packet.
  std::vector<quint32> packetConnection;
  bool broken = false;  // the server's transfer failed part way
  int brokenFailure = 0;     // the errno it failed with
  UINT32 brokenRefusal = 0;  // the alert cause it was refused with, or 0
  UINT8 stopByte = 0;  // the connection's abort byte; written atomically
  RETRY_BUDGET budget = {};  // the job's; the connection takes from it
  // From the acknowledgement or the last new samples to the failure, msec.
  QElapsedTimer usableClock;
  qint64 unusableMs = 0;
  // Per writer: the newest sample's time that arrived.
  std::vector<double> newestSample;
  char timebuf[64] = {};
  std::vector<unsigned char> spoolBuf;  // spool records not yet written
  QElapsedTimer statusClock;
  bool statusPending = false;
  ISI_GENERIC_TS pendTs = {};  // name and last-sample time of the line held back
  qint64 meterBytes = 0;       // received since the meter was last fed
};

#endif
