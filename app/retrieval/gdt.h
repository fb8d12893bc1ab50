// app/retrieval: the retrieval job, its four worker threads, their shared
// steps and the spool reader; built on the inventory and the writer.
//
// One retrieval job and what its four worker threads (ISI, XFER, SeedLink,
// ArcLink) share: the job record, the writers, the two signals to the
// results window, the common texts, progress, the gap rule, the final pass
// and the final "Done (" or error line.
//
// A thread object runs its job once. Everything it creates (writers, the
// spool file, the one Mini-SEED file, the database object) is used only on
// the worker thread until QThread::finished(); the results window reads the
// writers afterwards.
#ifndef APP_GDT_H
#define APP_GDT_H

#include "account.h"
#include "settings/servers.h"
#include "support/sizes.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>

class CKVRdb;
class CNRTSCHANINFO;
class CNRTSINFO;
class CNRTSSTAINFO;
class QFile;
class QWfdiscWriter;
struct SLMSrecord_s;

// One retrieval job, built by the main window and copied by value.
struct GDT_params {
  CNRTSINFO* info = nullptr;       // the main window's inventory, not owned
  tnrts_server server;
  std::atomic<int>* stop = nullptr;  // set by the results window; null: no stop
  int write_to = 1;                // 0 KVR database, 1 CSS 3.0, 2 Mini-SEED
  bool msonems = false;            // one Mini-SEED file for all channels
  bool fixst2 = false;             // clamp differences before STEIM2 packing
  QString dir;                     // output folder with a trailing '/'; empty for the database
  QString file;                    // wfdisc file name, or the Mini-SEED stem
  double timebeg = 0.0;            // requested window, epoch seconds
  double timeend = 0.0;
};

// Texts every thread shows, fixed in the language krsets.lang has when the
// thread object is made.
struct GDT_texts {
  QString done_msg1, done_msg2, done_msg3, no_gaps;
  QString fix_msg1, fix_msg2;
  QString conv_tmpfile, temp_file_crerror, temp_file_wrerror, temp_file_rderror;
  QString no_data_avail, kvrdb_conn_error, wfdnotfound;
  QString stopped_saved, stopped_nodata;
  QString silent1, silent2, silent3, silent_short, silent_none, silent_upto;
  // After silent1 and the server: a server that kept the link open but
  // sent nothing that could be stored, for the time that follows.
  QString silent_usable;
  // The failure of a transfer that had brought data: what comes after the
  // thread's own text of the failure (saved_before), and the text of a
  // server that stopped bringing new samples (transfer_failed), worded as
  // the ISI thread's line of a broken transfer.
  QString saved_before, transfer_failed;
  // Float samples changed on their way into an integer data file.
  QString inexact;
  void load();
};

class GDT_thread : public QThread
{
  Q_OBJECT

public:
  GDT_thread(const GDT_params& params, QObject* parent);
  ~GDT_thread() override;

  // Called from the GUI thread after the stop flag was set: lets a thread
  // that is blocked in a protocol wait give up at once. The default does
  // nothing; the flag alone ends reception at the next receive step.
  virtual void abortWaits() {}

  QList<QWfdiscWriter*> writers;  // one per selected channel, inventory order; owned
  QFile* msfile = nullptr;        // the shared one-file Mini-SEED output; owned
  CKVRdb* kvrdb = nullptr;        // database output only; owned
  GDT_params params;

signals:
  // A progress report: status line, detail line, percent done, type_ 1.
  void Thread_signal2(const QString& s1, const QString& s2, int percent, int type_);
  // One line: type_ 1 a status line, 2 the error that ends the job, 3 a
  // status line that an unattended run also prints to standard error.
  void Thread_signal1(const QString& s1, int percent, int type_);

protected:
  // en when krsets.lang is 0, else ru.
  static QString lng(const char* en, const char* ru);

  void TypeString(const QString& text);
  // A status line about data the job skipped or removed: an unattended run
  // prints it to standard error as well, since nobody reads the window.
  void TypeNotice(const QString& text);
  void ThreadErrorExit(const QString& text);
  // The final "Done (" line; the fix part only when fixed is above 0.
  void ThreadExit(qint64 gaps, qint64 fixed, qint64 seconds);
  void ThreadExit(qint64 gaps, qint64 seconds) { ThreadExit(gaps, 0, seconds); }
  // The final line of a job the user stopped: what was kept, at the
  // progress the job had reached.
  void ThreadStopped(bool kept);
  // A packet's status line; emitted at most a few times a second, the
  // latest one held back is sent before any other line.
  void TypeProgress(const QString& line, const QString& detail, int percent);
  // Percent of the requested window up to t, truncated toward zero.
  int windowPercent(double t) const;
  // The status line of a packet or record: "STA : CHAN" and the time t it
  // reaches, at the percent of the window up to t.
  void TypeStreamStatus(const QString& sta, const QString& chan, double t, const QString& detail);

  bool stopRequested() const { return params.stop != nullptr && params.stop->load() != 0; }

  // Bytes of each sample in the integer CSS data files this job writes (4
  // or 2), 0 when it writes no integer samples.
  int integerSampleBytes() const;
  // Whether each of n float samples (doubles when wide; in host order, at
  // any alignment) is a whole number that an integer sample of bytes bytes
  // holds. An integer data file cannot hold any other float value: the
  // writer cuts fractions toward zero, clamps what lies out of range and
  // makes NaN 0, which a job says once per stream (txt.inexact).
  static bool floatsExactIn(const void* samples, qint64 n, bool wide, int bytes);

  // Start of run: tbegin, then the database start for database output.
  // False when the job already ended with its error line.
  bool startJob();
  // Names and opens the spool file; false with error set.
  bool openSpool();
  // Writes out what the spool file still buffers and goes back to its
  // start for the conversion; false with error set (a failed write-out is
  // a write error, not a read error).
  bool rewindSpool();
  // what + the spool file's name + the system's reason, when there is one.
  QString spoolFailure(const QString& what) const;
  // One writer per selected channel of the selected stations. withNet: the
  // station's network code goes to SetNSCL and in front of the data-file
  // name (SeedLink, ArcLink). each, when given, sees every channel taken.
  void makeWriters(bool withNet,
                   const std::function<void(const CNRTSSTAINFO&, const CNRTSCHANINFO&)>& each = {});
  // Transfer meter: reset at the start of reception, fed once per packet;
  // feedMeter returns the detail line.
  void startMeter();
  QString feedMeter(qint64 bytes);
  // The meter's detail line as it stands.
  QString meterDetail() const;
  // Removes the previous outputs of the same names, once per job.
  void removeOldOutputs();
  // The gap rule for a packet of writer w starting at tofs with sample
  // interval si. newseg tells whether the packet opens a segment. False
  // with error set when finishing the open segment failed.
  bool gapRule(QWfdiscWriter* w, double tofs, double si, bool& newseg);
  // A gap ends writer w's open segment: counted, and its wfdisc line
  // written when it holds samples. False with error set when that failed.
  bool closeSegment(QWfdiscWriter* w);
  // One parsed Mini-SEED record of writer w, first sample at start: the
  // first record sets the channel's rate, a later one that does not follow
  // on opens a segment (a gap when the last one held samples); then the
  // samples are written (rawOutput: the raw record byte for byte) and the
  // writer's span widened. False with error set.
  bool storeRecord(QWfdiscWriter* w, SLMSrecord_s* msr, const char* raw, bool rawOutput, unsigned order,
                   double start);
  // A Mini-SEED record that cannot be stored: its notice line with text
  // and the record's stream and time (no line for an empty text), and the
  // record in the account: put down to its stream, with its span where its
  // times can be true (trusted false: they are damaged), or to no stream
  // when msr is null (the header did not parse) or names none of the job.
  // The stream's index, or -1.
  int skipRecord(const QString& text, const char* raw, const SLMSrecord_s* msr, bool trusted = true);
  // After a successful WriteData: t1 keeps the earliest first sample.
  static void noteFirstSample(QWfdiscWriter* w, double tofs);
  // The one final pass: every writer's last segment ended (packRest: the
  // samples still pending packed first) and its row written, then the
  // channel's data span set for the results table; error set when no
  // channel holds samples.
  void endPass(bool packRest);
  // Closes and removes the spool file, closes the shared Mini-SEED file
  // and every writer's file, removes the staging files.
  void cleanup();
  // Every stream is known to have reached the window's end: by samples
  // stored, by records skipped whose times can be true, or by one skipped
  // unit after its last stored one that would have reached it.
  bool streamsReachEnd() const;
  // The final line of a job whose server (address, "HOST:PORT") fell
  // silent for seconds after it sent data: what was saved, which streams
  // end short of the window and where, which have none. sent, when given,
  // says what the server did in place of the common words (txt.silent2).
  QString silenceText(const QString& address, int seconds, const QString& sent = QString()) const;
  // The gaps of the job and of each writer, from the account.
  void tallyGaps();
  // The one final line: the error, or "Done (" with the job's counters
  // (the gaps tallied from the account first).
  void finishJob(qint64 fixed);
  // Sends the progress line held back, if any: the link went quiet, and
  // the line shown last must be the last one made.
  void flushProgress();

  GDT_texts txt;
  QString conn_msg;   // the protocol's "Connecting..." text
  QString error;      // the job's error; empty while all goes well
  qint64 tbegin = 0;  // start of run, whole seconds since 1970
  qint64 gaps = 0;    // gaps of the whole job, from the account at the end
  GDT_account account;  // one stream per writer
  tsptim meter;
  QFile* spool = nullptr;
  QString spoolname;
  bool outputsRemoved = false;

private:
  // Database start and end of a job with database output. dbClose closes
  // the store's connection on the thread that opened it; dbEnd deletes the
  // store and stops the SQL library.
  bool dbStart();
  void dbClose();
  void dbEnd();
  // One notice per stream whose older files the store removed for its size
  // limit or its free-space floor; before the job's final line.
  void reportRemovals();

  QElapsedTimer progressClock;
  bool progressPending = false;
  QString pendLine, pendDetail;
  int pendPercent = 0;
};

#endif
