// The ArcLink retrieval thread: one waveform request with a line per
// selected channel, the server asked until the request is ready, the
// Mini-SEED volume downloaded in blocks and each 512-byte record handed to
// its channel's writer as it arrives, the request purged at the end.
#ifndef APP_GDT_ARC_H
#define APP_GDT_ARC_H

#include "gdt_msrec.h"

#include "budget/budget.h"

#include "ezxml/ezxml.h"

struct SLMSrecord_s;
struct slcd_s;

class GDT_arc : public GDT_msthread
{
  Q_OBJECT

public:
  GDT_arc(const GDT_params& params, QObject* parent);
  ~GDT_arc() override;

  // A status answer: 0 ready and nothing encrypted, 1 not ready, -3
  // encrypted (an "encrypted" attribute missing counts as encrypted), -1
  // not a status answer.
  static int getALstatus(ezxml_t root);
  // getALstatus of len bytes of XML text; -1 when they do not parse.
  static int alink_parse(char* text, int len);

  // The pause between the request and the first status check, msec (2000
  // unless a test shortens it).
  void setStatusPause(int msec) { statusPause = msec; }

  // Sets the connection's stop flag, so that connecting, a reply awaited
  // and the pauses of the status and download loops end at once.
  void abortWaits() override;

protected:
  void run() override;

private:
  // The steps of run, in their order. One writer per selected channel and
  // the request lines; error set when a code or the login cannot be sent.
  QByteArray makeWritersAndRequest();
  // The connection record for the job's server; false with error set.
  bool openConnection();
  // The line of a request the server did not take (al_reqdata's rq).
  QString requestFailure(int rq) const;
  // what, the server, and the reason of a failed exchange: the client's
  // text for rc -2, a broken link for -1 on an open connection.
  QString linkFailure(const QString& what, int rc) const;
  // The status checks until the data is ready: true when it is, false
  // with error set (or on a stop).
  bool awaitReady();
  // The volume block by block into the writers; error set on a failure.
  // However the download ends, every record that came whole is stored and
  // what did not come is counted.
  void download();
  // The end pass, the connection released, the final line.
  void endRun();
  // Every 512-byte record of the volume's bytes at hand, from the first
  // record start on; bytes that begin no record are passed over. Before the
  // end (atEnd false) a record is taken once the next one's header is at
  // hand, and what is left waits for the next block. False with error set.
  bool takeVolume(bool atEnd);
  bool handleRecord(const char* raw, bool inDoubt);
  // The record's frames decode to its sample count and end on its
  // last-sample constant.
  bool samplesProven(const char* raw);
  // A stretch of bytes passed over that began no record, named once and
  // put into the account, when a record follows it or the volume ends.
  void endSkip();
  // After the download: a record cut short, and what of the announced
  // size never came, into the account as records skipped; a volume of no
  // announced size that did not end, as one record at least.
  void countMissing();
  // what, the server and the reason of the retry budget spent.
  QString spentText(const QString& what) const;

  QString aluser_empty, al_reqerror, al_sterr, al_stenc, al_stparseerr, al_dlerr, al_dltout, al_stcheck,
      al_stcheck1, al_stcheck2, al_stcheck3, al_dszerror, al_toolong, al_badcode, al_dlsize, al_skipped, al_missing;

  slcd_s* conn = nullptr;
  QString server;  // HOST:PORT of the job's server
  int stopFlag = 0;  // the connection's stop flag; written atomically
  int statusPause = 2000;
  // The job's retry budget: the one connection of the job and every wait
  // on the server take from it, the samples stored give it back.
  RETRY_BUDGET budget = {};
  bool storeFailed = false;  // a record could not be written
  QByteArray volume;         // bytes of the volume not taken yet
  qint64 taken = 0;          // bytes of the volume taken as records or passed over
  qint64 skipping = 0;       // bytes passed over since the last record
  qint64 beyond = 0;         // bytes received past the announced size
  // Sequence number, codes and start time of every record handled.
  QSet<QByteArray> handledKeys;
};

#endif
