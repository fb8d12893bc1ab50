// The XFER retrieval thread: one waveform request for every selected
// channel, each packet copied into a spool file while progress is reported,
// and after the connection is closed the spool file read back into the
// channels' writers, a new segment wherever a packet carries the tear flag.
#ifndef APP_GDT_XFER_H
#define APP_GDT_XFER_H

#include "gdt.h"

#include "budget/budget.h"

#include <QSet>
#include <QString>

#include <vector>

class QFile;
struct xfer_packet;

class GDT_xfer : public GDT_thread
{
  Q_OBJECT

public:
  GDT_xfer(const GDT_params& params, QObject* parent);
  ~GDT_xfer() override;

  void TypeStatus(xfer_packet* packet, const QString& detail);
  // Opens a new segment of the writer from the packet.
  static void reset_wfdisc(QWfdiscWriter* writer, xfer_packet* packet);

  // Spool records: the packet's header fields one by one in host order
  // (84 bytes), then its nsamp 32-bit samples. Write: 0, or -1 .. -16 (the
  // field whose write was short; -13 both times). Read: 0 with data
  // pointing at the packet's own buffer; -1 .. -15 for a short field (-1
  // also at the end of the file), -16 for nsamp outside 0 .. 8192, -17 for a
  // short sample block.
  static int Xfer_WrtPacket_kr(QFile* file, xfer_packet* packet);
  static int Xfer_RdPacket_kr(QFile* file, xfer_packet* packet);

  // The longest the job waits for new samples, msec (BUDGET_LIMIT_MSEC
  // unless a test sets less before run).
  void setBudgetLimit(qint64 ms) { budgetLimit = ms; }

protected:
  void run() override;

private:
  // The spool file back into the writers, then the final pass.
  void convert(qint64& fixed, struct xfer_cnf* cnf, xfer_packet* pkt);
  // The samples of pkt from its sample first on, n of them, into writer
  // wi: they continue its open segment where they follow on from it on
  // its grid (and the packet's tear flag does not part them), else they
  // open a segment of their own. False with error set.
  bool storeRun(int wi, xfer_packet* pkt, int first, int n, double si, unsigned order, qint64& fixed);
  // A packet that could not be decoded or converted: named with its
  // stream and time where they can be read, and kept for placeSkipped.
  void skipPacket(const struct xfer_cnf* cnf, const struct xfer_wav* wav);
  // After the conversion: the ends of streams that the skipped packets
  // may have held, whatever the order in which they came, into the account.
  void placeSkipped();
  // The text of a failed connection or transfer (what, the XFER client's
  // reason; error the errno it left): a time-out names the server instead
  // (after what, when what says that data was saved).
  QString failureText(const QString& what, int error) const;

  QString serv_connerr, serv_ioerr, serv_ioerr_saved, wrdsiz_nf, pkt_skipped, pkt_format, sel_toolarge, name_toolong;
  QString sent_again, pkt_notasked;
  // The job's retry budget: the XFER client takes every connection attempt
  // and every wait for a packet from it; samples of a requested channel
  // give it back.
  RETRY_BUDGET budget = {};
  qint64 budgetLimit = BUDGET_LIMIT_MSEC;
  // The streams of the packets skipped (-1 where it cannot be read).
  std::vector<int> skippedStreams;
  // The channels not asked for that packets came of, named once each.
  QSet<QString> notAsked;
};

#endif
