// The KVR waveform store: waveform segments as FILELIST rows that point to
// hourly data files of 32-bit float samples under a data folder.
#ifndef KVRDB_KVRDB_H
#define KVRDB_KVRDB_H

#include "kvrdb/kvrtables.h"
#include "kvrdb/mysettings.h"
#include "kvrdb/statements.h"
#include "qtdb/qtdb.h"

#include <QByteArray>
#include <QMap>
#include <QSet>
#include <QString>
#include <QVector>

#include <ctime>
#include <functional>

// One data file the size limit or the free-space floor removed.
struct DEL_FILES {
  time_t time = 0;
  char filename[1024] = {};
  bool removed = false;
};

// The free-space floor: below this many free bytes on the data folder's
// file system the oldest files of a stream go before a block is stored.
constexpr long long kvr_floor = 10485760;

// What the size limit and the free-space floor removed of one stream
// during the life of a store: how many files, and the span of their data.
struct tkvr_removed {
  QByteArray sta, chan, lcode;
  int files = 0;
  double tbeg = 0, tend = 0;
};

// A stream whose size limit could not be kept: only the running job's own
// files were left, and its blocks were stored beyond the limit.
struct tkvr_overlimit {
  QByteArray sta, chan, lcode;
  long long limit = 0;  // the limit in bytes
  long long size = 0;   // the largest size the stream reached with a block
};

// One block of dbReadBlocks: the samples of one FILELIST row that lie in
// the window, as floats.
struct KVR_DATA {
  double tbeg = 0;       // start of the samples read
  double tqty = 0;       // their duration, seconds
  double tend = 0;       // the row's own end, not moved with the window
  double sps = 0;
  short sampletype = 0;  // the row's DATATYPE
  long long foff = 0;    // offset of the row's first sample
  char path[1024] = {};  // the row's CPATH
  QVector<float> samples;
  int count = 0;         // samples held
};

// Bound buffers of one read statement.
struct tkvr_readstmt {
  char sta[8] = {};
  char ch[8] = {};
  char lc[8] = {};
  double t0 = 0, t1 = 0;
  int sta_ind = -1, ch_ind = -1, lc_ind = -1, t0_ind = -1, t1_ind = -1;
};

// The free bytes on the file system of a folder, negative when unknown.
// Replaceable, so the floor and the limit can be exercised without filling
// a disk.
extern long long (*kvr_freespace)(const QString& folder);

// Called, when set, at the steps of storing one block: 1 after the
// removal of the block's span, 2 after its data file is written, 3 after
// the commit. Lets a test end a program between the steps.
extern void (*kvr_writestep)(int step);

// floor(x * 10^n) / 10^n: cuts toward minus infinity, does not round.
double round(double x, int n);

class CKVRdb
{
public:
  CKVRdb();
  virtual ~CKVRdb();

  int SetParam(const tqtdb_settings_& s);
  // 0, or -113 for an unknown key.
  int SetParam(const char* key, const char* value);
  void SetWriteMode(int mode);
  int GetWriteMode() const;
  void SetMaxSizeByte(long long bytes);
  long long GetMaxSizeByte() const;
  void SetMaxSizeMB(long long mb);
  long long GetMaxSizeMB() const;

  // On failure *err (when err is given) is a text allocated with malloc, or
  // null; the caller frees it.
  bool dbConnect(char** err);
  bool dbCheckConnect();
  void dbDisconnect();
  // A malloc'ed copy of the last error of connection (of_query 0) or query
  // index; null when there is none.
  char* GetErrorText(int of_query, int index);
  int GetDbType(char* name, char* version);

  // Stores one segment; 0, 1 (an old file could not be removed) or a
  // negative code.
  int dbWrite(float* samples, int n, const char* sta, const char* chan, const char* lcode, const char* path,
              double tbeg, double tend, const char* creator, double sps, double calib, double calper);
  int dbWrite(float* samples, int n);
  // Writes into the ring file at a chosen offset for the first block: foff
  // when positive, after the row with the highest FOFF when 0, after the
  // newest row when negative.
  int dbWriteFromFOFF(float* samples, int n, const char* sta, const char* chan, const char* lcode, const char* path,
                      double tbeg, double tend, const char* creator, double sps, long long foff, double calib,
                      double calper);
  // Ring file: FOFF of its newest row of any creator (next = the byte
  // after its last sample, rate its SPS; own: the row is this store's
  // creator's), -102 when it has none, -101 when the select fails. Where
  // the file's next bytes are does not depend on who wrote them.
  long long GetLastFOFF(long long& next, double& tbegin, double& tqty, double& rate, bool& own);
  long long GetMaxFOFF(long long& next);
  int CheckFile();
  int MakeDLHeader();
  long long DeleteDL(long long from, long long to);

  // Reads the window [tbeg, tend] into out, each row at its time offset from
  // tbeg; on return tbeg is the window start and tend the end of the data
  // read from the last row.
  int dbRead(float* out, const char* sta, const char* chan, const char* lcode, double& tbeg, double& tend);
  int dbReadBlocks(const char* sta, const char* chan, const char* lcode, double tbeg, double tend,
                   QVector<KVR_DATA>& out);
  int bind_dbRead();
  int ReadData(float* out, double& start, double& dur, double sps, int type, long long foff, int& count,
               bool own_buffer);
  double GetSpSfromSITECHAN(const char* sta, const char* chan, const char* lcode);
  int dbCheckSitechan(const QByteArray& sta, const QByteArray& chan, const QByteArray& lcode, double sps,
                      double& found);

  // Removes the window of one stream and creator in one transaction.
  int dbDelete(const char* sta, const char* chan, const char* lcode, double tbeg, double tend, const char* creator);
  int dbDelete();

  // Moves the newest removal record into out; the number of records left,
  // -1 when there was none.
  int GetDeleteInfo(DEL_FILES& out);

  // The streams whose older files the size limit or the free-space floor
  // removed since the last call, in the order first met; emptied.
  QVector<tkvr_removed> TakeRemovals();
  // The streams whose size limit could not be kept since the last call, in
  // the order first met, each once; emptied.
  QVector<tkvr_overlimit> TakeOverLimits();
  // Creates the data folder and the folders above it where they are
  // missing; 0, or -107 with the folder and the system's reason in
  // GetLastErrorText.
  int MakeDataFolder();
  // The free bytes the floor last measured, negative when unknown.
  long long LastFreeSpace() const { return lastfree; }

  // Why the last write, read or delete failed: the file and the system's
  // reason, or the database's error text (the password never in it); empty
  // after a success.
  QByteArray GetLastErrorText() const;

  // The steps of a deletion inside its transaction, one statement each,
  // executed positioned on the first row: prepared (ms bound as a date at
  // position 0, or, when bind is given, every value bound by it from
  // position 0 on) or run as it is. A failure rolls the transaction back,
  // deletes the query (query becomes -1) and gives false. sqlDelTr and
  // sqlSelTr do the same and only name the purpose.
  using tkvr_binder = std::function<void(int query)>;
  bool sqlExeTr(int& conn, int& query, const char* sql, bool prepared, long long ms,
                const tkvr_binder& bind = nullptr);
  bool sqlDelTr(int& conn, int& query, const char* sql, bool prepared, long long ms,
                const tkvr_binder& bind = nullptr);
  bool sqlSelTr(int& conn, int& query, const char* sql, bool prepared, long long ms,
                const tkvr_binder& bind = nullptr);

  double kvr_ceil(double x, double sps) const;
  long long GetSampleCounts(double seconds, double sps) const;
  // The samples a reader counts in a row of TQTY tqty and SPS rate.
  long long rowCount(double tqty, double rate) const;
  // The TQTY of a row of count samples at the SPS column value rate: the
  // least with four decimals of which every reader counts count samples,
  // with its TQTY as stored or cut to four decimals.
  static double rowQty(long long count, double rate);
  int GetDataLen(int type) const;
  static int reverse_backslash(char* s);
  static int reverse_slash(char* s);
  char* makecndLcode(char* buf, char* lc_out, const char* lcode) const;
  QByteArray makecndLcode(QByteArray& lc_out, const QByteArray& lcode) const;
  char* makecndTend(char* buf, bool useTend) const;

  QByteArray TruncFilename(const QByteArray& p) const;
  QByteArray ConcateFilename() const;

  QByteArray sta, chan, lcode, path, creator;
  double tbeg = 0, duration = 0, tend = 0;
  double sps = 20.0;
  double calib = 0, calper = 0;
  bool use_tend = true;
  QVector<KVR_DATA> blocks;
  int conn = -1;
  int check_query = -1;
  int read_query = -1;
  int read_query_lc = -1;
  tkvr_readstmt readbuf, readbuf_lc;
  CEventList eventlist;
  CFileList filelist;
  CCalibration calibration;
  CSiteChan sitechan;
  CKvrTables tables;
  int blocklen = 3600;
  int writemode = 1;
  long long maxsizebyte = 104857600;
  signed char dbtype = 0;
  QString host = QStringLiteral("localhost");
  int port = -1;
  QString src = QLatin1String(kvr_default_credential);
  QString user = QLatin1String(kvr_default_credential);
  QString password = QLatin1String(kvr_default_credential);
  QByteArray datadir = "D:/Data";
  QVector<DEL_FILES> delfiles;
  bool useseed2kvrhack = false;

private:
  int bind_queries(QByteArray& msg);
  int bind_dbCheckConnect();
  int write_(const float* samples, int n);
  // Ring-file mode; with fromfoff the first block is placed as
  // dbWriteFromFOFF's foff says.
  int writeRing_(const float* samples, int n, bool fromfoff, long long foff);
  int Write2ring(const float* samples, int count, long long pos);
  // The size limit and the free-space floor before a block that adds block
  // bytes to the stream; -118 when the floor cannot be kept without the
  // job's own files. removed tells whether any row went.
  int DeletePH(long long block, bool& removed);
  void noteRemoval(double from, double to);
  void noteOverLimit(long long size);
  // What a write into an existing data file changed, so that a block that
  // fails gives the file back as it was.
  struct tkvr_undo {
    QByteArray name;     // the file written; empty when none was
    bool fresh = false;  // made by this write: it goes again
    long long size = 0;  // its length before
    QByteArray head;     // its first bytes before, up to the data offset
    long long at = 0;    // where the bytes of over lay
    QByteArray over;     // the bytes the write covered, as far as the file had them
  };
  // How one block's data file was written, for the steps after its commit.
  struct tkvr_blockfile {
    bool overwrite = true;  // in: a file of the block's name may be written over (mayWriteOver)
    bool trim = false;     // out: it may hold bytes past what its rows claim
    tkvr_undo undo;        // out
  };
  // The newest file row of the stream and creator, as GetLastTime gives
  // it; cpath empty when there is none.
  struct tkvr_last {
    QByteArray cpath;
    double tbegin = 0, tqty = 0, sps = 0;
  };
  // The stream's newest file row of this store's creator: the one stored
  // last, ties broken by the later start. Another creator's rows are theirs
  // and never continued. -101 when the select fails.
  int GetLastTime(tkvr_last& last);
  // Stores one block of count samples from tbeg in one transaction: first
  // the stream's samples in the block's span go, then the block is written
  // with its row. The files of removed rows go after the commit. A failure
  // leaves rows and files as they were before the block.
  int storeBlock(const float* block, int count, double blockdur, tkvr_last last);
  // Whether the block of count samples from tbeg goes on in last's file as
  // far as the times tell: its first sample is the file's next one, the
  // file is not full, and the row keeps every sample at its time.
  bool continues(const tkvr_last& last, long long count) const;
  // The same for the row alone, in whatever file: the row is at the rate
  // the block's SPS column gives, not full, and keeps every sample at its
  // time.
  bool continuesRow(const tkvr_last& last, long long count) const;
  // The TQTY of last grown by count samples.
  double grownQty(const tkvr_last& last, long long count) const;
  // The SPS column value of the store's rate: three decimals.
  double storedRate() const;
  // The samples of a row at most: an hour's, and no more than readsBack
  // allows.
  long long rowLength() const;
  // Whether samples [from, to) of a row at the store's rate, its sample 0
  // e0 seconds off the block's grid, are each read back within half an
  // interval of their time by the row's TBEGIN and its SPS as stored (three
  // decimals).
  bool readsBack(double e0, long long from, long long to) const;
  // The most samples, up to most, that a new row can hold so.
  long long rowSamples(long long most) const;
  // The stream's stretch [from, to], removed inside the current
  // transaction; the CPATH of each file that lost a row goes to freed, and
  // changed tells whether any row changed. A failure has rolled the
  // transaction back.
  int removeStretch(double from, double to, QVector<QByteArray>& freed, bool& changed);
  int rollback(int code);
  void undoFile(const tkvr_undo& u);
  // The rows of any stream that name cpath; -1 when the count fails.
  long long rowsNaming(const QByteArray& cpath);
  // 1 when a block starting at tbeg may be written over the file of cpath:
  // every row naming it is the stream's and creator's own and has its
  // samples at the offsets the block gives them; 0 when one is not, -101 on
  // failure.
  int mayWriteOver(const QByteArray& cpath);
  // Cuts the file of cpath back to the bytes its rows claim.
  void trimToRows(const QByteArray& cpath);
  QByteArray fullName(const QByteArray& cpath);
  // append: continue the file cpath right after the held samples its row
  // claims; else a new file named after the block, written over one of that
  // name on the block's time grid, or, when that name holds samples on
  // another grid, made under a name of its own. 0, -107 or -115.
  int Write2file(const float* samples, int count, bool append, const QByteArray& cpath, long long held,
                 tkvr_blockfile& how);
  int Insert(long long foff, double tqty);
  // The row of cpath, tbegin, tqty and foff gets TQTY newqty.
  int Update(const QByteArray& cpath, double tbegin, double tqty, long long foff, double newqty);
  int MakePHHeader();
  int newquery();
  // The data folder and the folders above it, made where missing; false
  // with errno set when one cannot be made.
  bool makePath(const QByteArray& folder);
  // The query of sql prepared on this connection, prepared at its first use
  // and kept until the connection goes; -1 when no query could be had, -2
  // when the statement does not prepare.
  int prepared(const QByteArray& sql);
  void releasePrepared();
  // The folder of the block's data file, made when it is not the last one.
  void makeFolder(bool always);
  int fileError(int code, const QByteArray& name);
  int queryError(int code, int query);
  bool hasLcode() const;
  // The name of the block's data file; alt > 0 gives the alt-th name of
  // its own for a block whose name a file on another time grid holds.
  QByteArray filename(bool withFolder, int alt = 0) const;

  friend class KvrDeletion;

  QMap<QByteArray, int> statements;
  // The files this store wrote blocks into: a store lives for one job, and
  // the limit and the floor never take the job's own data.
  QSet<QByteArray> written;
  QVector<tkvr_removed> removals;
  QVector<tkvr_overlimit> overlimits;
  // FILELIST has the column TEND, whether or not the store reads its ends
  // from it: it is kept right wherever it is there.
  bool tendcolumn = false;
  long long lastfree = -1;
  QByteArray lastfolder;
  QByteArray errortext;
};

#endif
