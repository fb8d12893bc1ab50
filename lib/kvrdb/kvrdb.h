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

// What the size limit and the free-space floor removed of one stream
// during the life of a store: how many files, and the span of their data.
struct tkvr_removed {
  QByteArray sta, chan, lcode;
  int files = 0;
  double tbeg = 0, tend = 0;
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
  // Ring file: FOFF of its newest row (next = the byte after its last
  // sample), -102 when it has none, -101 when the select fails.
  long long GetLastFOFF(long long& next, double& tbegin, double& tqty);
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
  int deleteRows_(int q);
  int GetLastTime(QByteArray& cpath, double& tbegin, double& tqty);
  // The size limit and the free-space floor before a block; -118 when the
  // floor cannot be kept without the job's own files.
  int DeletePH(double x);
  void noteRemoval(double from, double to);
  // How one block's data file was written, for the steps after its commit.
  struct tkvr_blockfile {
    bool samegrid = true;  // in: every row naming a file of the block's name has its samples where the block's go
    bool fresh = false;    // out: the file was made by this write
    bool trim = false;     // out: it may hold bytes past what its rows claim
  };
  // Stores one block of count samples from tbeg in one transaction: first
  // the stream's samples in the block's span go, then the block is written
  // with its row. The files of removed rows go after the commit.
  int storeBlock(const float* block, int count, double blockdur);
  // The stream's stretch [from, to], removed inside the current
  // transaction; the CPATH of each file that lost its last row goes to freed.
  // A failure has rolled the transaction back.
  int removeStretch(double from, double to, QVector<QByteArray>& freed);
  int rollback(int code);
  // The rows of any stream that name cpath; -1 when the count fails.
  long long rowsNaming(const QByteArray& cpath);
  // 1 when every row naming cpath has its samples at the offsets a block
  // starting at tbeg gives them, 0 when one does not, -101 on failure.
  int sameGrid(const QByteArray& cpath);
  // Cuts the file of cpath back to the bytes its rows claim.
  void trimToRows(const QByteArray& cpath);
  QByteArray fullName(const QByteArray& cpath);
  // append: continue the file cpath right after the rowqty seconds its row
  // claims; else a new file named after the block, written over one of that
  // name without cutting it. 0, -107, -115 or a code of the commit that a
  // file on another time grid needs first.
  int Write2file(const float* samples, int count, bool append, const QByteArray& cpath, double rowqty,
                 tkvr_blockfile& how);
  int Insert(long long foff, double tqty);
  int Update(double tbegin, double tqty, long long foff, double added);
  // 1 when a row of the stream past the start of the file cpath names it
  // too (a file that a delete split), 0 when none does; -101 on failure.
  int OtherRowsOf(const QByteArray& cpath);
  int MakePHHeader();
  int newquery();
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
  QByteArray filename(bool withFolder) const;

  QMap<QByteArray, int> statements;
  // The files this store wrote blocks into: a store lives for one job, and
  // the limit and the floor never take the job's own data.
  QSet<QByteArray> written;
  QVector<tkvr_removed> removals;
  long long lastfree = -1;
  QByteArray lastfolder;
  QByteArray errortext;
};

#endif
