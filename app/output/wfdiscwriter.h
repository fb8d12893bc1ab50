// app/output: the output writer (CSS 3.0 wfdisc, Mini-SEED, the KVR store)
// and the CSS record layout; used by the retrieval threads.
//
// The per-channel output writer of one retrieval: converts the samples of
// every packet of its channel to the output type, writes them to the
// channel's data file and, when a segment ends, appends its wfdisc line,
// packs Mini-SEED records or hands the staged samples to the database.
//
// A writer lives on the retrieval thread that made it; the results window
// reads its getters only after that thread has finished.
#ifndef APP_WFDISCWRITER_H
#define APP_WFDISCWRITER_H

#include "cssio.h"
#include "settings/krsets.h"
// ISI_GENERIC_TS is a typedef of an unnamed struct: it cannot be declared
// ahead, so the ISI header comes in whole.
#include "isi/isi.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <vector>

class QFile;
class CKVRdb;
struct MSRecord_s;
struct StreamState_s;
struct xfer_packet;
struct SLMSrecord_s;

// A name component of an output file with '/', '\\', NUL and control
// characters turned into '_', so that codes from servers, settings files or
// the command line cannot lead out of the output folder. "." and ".." (and
// the empty text) are refused: the result is then empty.
QString safeNameComponent(const QString& name);

class QWfdiscWriter
{
public:
  QWfdiscWriter();
  virtual ~QWfdiscWriter();
  QWfdiscWriter(const QWfdiscWriter&) = delete;
  QWfdiscWriter& operator=(const QWfdiscWriter&) = delete;

  // Record of the current segment; the threads fill its segment fields.
  cssio_wfdisc64q wfd;

  // Set-up, in this order, before the first packet.
  void SetOneFile(bool one);
  void SetFixST2(bool fix);
  void SetKVR(CKVRdb* db);
  // 0 database staging, 1 CSS 3.0 files, 2 Mini-SEED.
  void SetDestination(int d);
  void SetWorkingDir(const QString& dir);
  void SetWorkingFile(const QString& name);
  // The thread's shared data-file slot for one-file Mini-SEED, else null.
  // Also gives the Mini-SEED record its stream state: every writer needs
  // this call before its first packed packet.
  void SetGlobalFile(QFile** slot);
  void SetNSCL(const QByteArray& net, const QByteArray& sta, const QByteArray& chan,
               const QByteArray& loc, double sps);

  void sett1(double t) { t1 = t; }
  double gett1() const { return t1; }
  void sett2(double t) { t2 = t; }
  double gett2() const { return t2; }
  void setgaps(qint64 n) { gaps = n; }
  void incgaps() { ++gaps; }
  qint64 getgaps() const { return gaps; }
  void setwfinited(bool b) { wfinited = b; }
  bool iswfinited() const { return wfinited; }
  QByteArray getnet() const { return net; }
  QByteArray getsta() const { return sta; }
  QByteArray getchan() const { return chan; }
  QByteArray getlcode() const { return lcode; }

  // Files. wfd_fname() is empty when the data-file name is refused (a
  // "." or ".." component).
  QString wfd_fname() const;
  bool DelWfdisc();
  bool DelWfdFile();
  // Closes the writer's own data file; what its buffer still holds is
  // written out first. The form with err tells when that write-out fails
  // (false, err set); the shared Mini-SEED file is never touched.
  void CloseFileHandle();
  bool CloseFileHandle(QString& err);

  // Packet intake. dsz: bytes per input sample (4, 2 or 8; isint tells
  // int32 from float32 for 4); order: the byte-order word of the samples
  // in memory. Returns the bytes written to the data file (0 when the
  // samples were only buffered for packing), or -1 with err set.
  // nbytes != 0: that many bytes at rec->samples are a raw record stored as
  // it is (SeedLink and ArcLink Mini-SEED output).
  qint64 WriteData(int dsz, unsigned order, int isint, SLMSrecord_s* rec, qint64 nbytes,
                   bool newseg, QString& err);
  qint64 WriteData(int dsz, unsigned order, int isint, xfer_packet* pkt, qint64* fixcount,
                   bool newseg, QString& err);
  qint64 WriteData(int dsz, unsigned order, int isint, ISI_GENERIC_TS* ts, qint64* fixcount,
                   bool newseg, QString& err);

  // Ends a segment: the data file's buffered bytes are written out, then
  // the wfdisc line (CSS 3.0), the database store, or nothing more
  // (Mini-SEED). True with err emptied when there is nothing to do.
  bool WriteWfdisc(QString& err);
  // Packs and writes the pending Mini-SEED samples and writes out the data
  // file's buffer; once per writer at the end of the job, before
  // WriteWfdisc. 0 for other destinations.
  qint64 WriteLastData(QString& err);

  // Adds n host-order 32-bit samples starting at start (microseconds) and
  // packs what is due; the number of records appended to the packed
  // records, or -1 with err set.
  int msr_pack_here(MSRecord_s* msr, void* samples, int n, qint64 start, bool flush,
                    QString& err);
  // The channel's record template, as msr_pack_here takes it.
  MSRecord_s* msrecord() { return msr; }
  // Wraps err with the minimum, maximum and largest difference of the
  // samples, for a packing failure.
  void minmaxl32(const qint32* samples, qint64 n, QString& err) const;

  // The writer's codes equal these, ASCII case ignored; an empty or
  // two-blank location matches an empty or two-blank one.
  bool strlccmp(const char* n, const char* s, const char* c, const char* l) const;

private:
  void out_datatype();
  void reset_fl();
  void setupMiniSeed();
  qint64 WriteData1(int dsz, unsigned order, int isint, ISI_GENERIC_TS* ts, xfer_packet* pkt,
                    SLMSrecord_s* rec, qint64 nbytes, qint64* fixcount, bool newseg,
                    QString& err);
  qint64 writeBlock(const char* data, qint64 len, QString& err);
  // Writes out what the data file's buffer holds; false with err set when
  // that fails.
  bool flushData(QString& err);
  void fixSteim2(qint32* samples, qint64 n, bool newseg, qint64* fixcount);
  bool writeCssLine(QString& err);
  bool storeSegmentKVR(QString& err);
  // The message of a failed dbWrite: the store's code, its meaning and the
  // store's reason.
  QString storeFailure(int code) const;
  // English or Russian by krsets lang, when the failure happens.
  static QString msg(const char* en, const char* ru);
  static QString writeError(const QString& name, const QString& why);
  friend bool FlushDataFile(QFile* f, QString& err);

  QByteArray net, sta, chan, lcode;
  double sps = 0.0;
  QFile* ownfile = nullptr;
  QFile** globalfile = nullptr;
  StreamState_s* ststate = nullptr;
  bool wfinited = false;
  bool steim = true;
  double t1 = 0.0, t2 = 0.0;
  qint64 gaps = 0;
  CKVRdb* store = nullptr;
  bool onefile = false;
  bool fixst2 = false;
  int destination = 1;
  QString workingdir = QStringLiteral(".");
  QString workingfile;
  int outsize = 4;
  int outisint = 1;
  unsigned outorder = 0x10325476;
  QFile** fl = nullptr;
  // Conversion buffers of the output types; each grows to the largest
  // packet and never shrinks, so the steady state allocates nothing.
  std::vector<qint16> newi16;
  std::vector<qint32> newi32;
  std::vector<float> newf32;
  std::vector<double> newf64;
  // Mini-SEED packing: finished records not yet written, and the samples of
  // the current run not yet packed.
  QByteArray packed;
  std::vector<qint32> pending;
  MSRecord_s* msr = nullptr;
  int samplesize = 4;
  bool swapflag = false;
  int spr = 735;
  // The last sample the STEIM2 fix saw in the current segment: differences
  // across a packet boundary are clamped too.
  qint32 fixprev = 0;
  bool fixhave = false;
};

// Writes out what the buffer of a data file holds (a writer's own or the
// thread's shared Mini-SEED file); false with err naming the file and the
// system's reason when the file takes less. True for a null file.
bool FlushDataFile(QFile* f, QString& err);

// The system's reason of a failed write: errno taken right after it, since
// Qt leaves its own error unset when a write is only cut short (a full disk,
// a file-size limit); Qt's text when errno says nothing.
QString WriteFailureReason(const QFile* f, int savedErrno);

// Index of the last writer of the list for this channel, or -1.
int findWfdisc(const QList<QWfdiscWriter*>& list, const char* net, const char* sta,
               const char* chan, const char* loc);
// Deletes every writer, the last first, and empties the list.
void ClearWfdList(QList<QWfdiscWriter*>& list);

#endif
