// app/inventory: a server's stations and channels and the four queries
// that fill them; below the retrieval threads and the windows.
//
// The server inventory: the stations and channels one data server offers,
// the user's selection of them and, on request, the span of data the server
// holds for each channel. Filled from a server (the four inventory queries)
// or from the settings files; read by the main window and the retrieval
// threads.
//
// An inventory owns its stations and a station owns its channels. Elements
// are created only by CNRTSSTAINFO::AddChan and CNRTSINFO::AddStaChan and
// deleted only by the Clear operations and the destructors, so a pointer
// from a look-up stays valid until its owner is cleared or destroyed.
#ifndef APP_NRTSINFO_H
#define APP_NRTSINFO_H

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>

struct SLMSrecord_s;
struct slcd_s;
struct ezxml;
struct tnrts_server;
class QNSettings;
class QStringList;

// Inventory query results.
enum {
  NRTS_FAILED = 0,      // connection, request or ArcLink download failed
  NRTS_OK = 1,
  NRTS_TIMEOUT = 2,     // SeedLink user time-out, ArcLink not ready or status time-out
  NRTS_BADLIST = 3,     // answer not the expected XML, too large, or an error packet
  NRTS_STATUSERR = 4,   // ArcLink status answered with an error or unreadable
  NRTS_ENCRYPTED = 5    // ArcLink marks the inventory encrypted
};

// Largest SeedLink INFO or ArcLink inventory answer taken, in bytes.
constexpr int NRTS_XMLMAX = 10485760;

// The stop of a query, in the form each protocol client reads: set from
// one thread while the query runs on another, it ends every wait of the
// query on the server within a tenth of a second.
struct CNRTSSTOP {
  unsigned char isi = 0;     // the ISI connection's abort byte
  int link = 0;              // the SeedLink and ArcLink connections' flag
  std::atomic<int> xfer{0};  // the XFER client's stop flag
  void request();
  void reset();
  bool requested() const;
};

class CNRTSCHANINFO
{
public:
  CNRTSCHANINFO();
  CNRTSCHANINFO(const QString& chan, const QString& lcode, double sps, bool selected);
  virtual ~CNRTSCHANINFO();

  double sps;     // samples per second; -1.0 unknown, 0.0 from SeedLink and ArcLink lists
  QString chan;
  QString lcode;  // "" or "  " mean no location
  bool selected;
  double tbeg;    // span of data the server holds, epoch seconds; -1.0 until asked,
  double tend;    // 0.0 when a SeedLink or ArcLink answer gives no time
};

class CNRTSSTAINFO
{
public:
  CNRTSSTAINFO();
  CNRTSSTAINFO(const QString& name, const QString& net, bool selected);
  virtual ~CNRTSSTAINFO();
  CNRTSSTAINFO(const CNRTSSTAINFO&) = delete;
  CNRTSSTAINFO& operator=(const CNRTSSTAINFO&) = delete;

  // Deletes every channel, the last first.
  void Clear();
  // The first channel whose code equals chan without regard to case and
  // whose location matches: an empty or "  " loc matches an empty or "  "
  // lcode; any other loc must equal lcode exactly. Null when none.
  CNRTSCHANINFO* LookupChannel(const QString& chan, const QString& loc);
  // Inserts a new channel before the first whose code compares greater
  // (UTF-16 code units, case-sensitive); no duplicate check.
  CNRTSCHANINFO* AddChan(const QString& chan, const QString& lcode, double sps, bool selected);

  QString name;
  QString net;                   // may be empty (ISI and XFER give none)
  QList<CNRTSCHANINFO*> chans;   // owned, ascending by chan
  bool selected;
};

class CNRTSINFO
{
public:
  CNRTSINFO();
  CNRTSINFO(const CNRTSINFO& other);
  CNRTSINFO& operator=(const CNRTSINFO& other);
  virtual ~CNRTSINFO();

  // Deletes every station, the last first; the receive buffer stays.
  void Clear();
  void freexmlbuf();
  // The first station whose name equals sta without regard to case and
  // whose network matches net by twoCharsCompare. Null when none.
  CNRTSSTAINFO* LookupStation(const QString& sta, const QString& net);
  // Finds (all four codes compared exactly) or creates the station and the
  // channel. An existing channel is left as it is; a new station is
  // appended. The channel goes to *outChan when outChan is not null.
  CNRTSSTAINFO* AddStaChan(const QString& sta, const QString& net, const QString& chan,
                           const QString& lcode, double sps, bool staSelected, bool chanSelected,
                           CNRTSCHANINFO** outChan);
  // Replaces the stations by copies of other's: stations without channels
  // are left out, the data spans are not copied.
  void CopyFrom(const CNRTSINFO& other);
  // CopyFrom with the data spans: what a query that is ended returns to.
  void CopyWithSpans(const CNRTSINFO& other);

  // Replaces the inventory by the server's list. Result NRTS_*; ISI and
  // XFER keep the old list when the server gives none, SeedLink and ArcLink
  // empty it once the request is placed.
  int LoadConfigFromServer(const tnrts_server& server);
  // Fills tbeg and tend: ISI and XFER of the channels already held, SeedLink
  // and ArcLink merging the answer in. Never removes anything.
  int LoadTimeInfo(const tnrts_server& server);

  // One SeedLink INFO STREAMS (arclink false) or ArcLink REQUEST INVENTORY
  // exchange. result must be 1 on entry. host gets ":" + port appended.
  void LCSALink(bool keep, bool arclink, int& result, int port, QByteArray& host);
  // Whether an ArcLink user name and password fit the connection's fields
  // (LCSALink sends nothing with ones that do not), for the user's message.
  static bool arclinkLoginFits(const QByteArray& user, const QByteArray& password);
  // Accumulates one answer (text null: the data of the SeedLink record in
  // slmsr; else len bytes of ArcLink text) and, when complete, parses and
  // stores it: 0 more expected, -1 stored, -2 failed (buffer freed).
  int slink_info_handler(int complete, char* text, int len);
  bool alink_packet_handler(char* text, int len);
  // One received SeedLink packet: 0 when an INFO packet made the answer fail.
  int slink_packet_handler(slcd_s* conn, char* record, int type, int size);
  // Store a parsed answer; 1 when the root element is the expected one.
  int getALstreams(ezxml* root);
  int getSLstreams(ezxml* root);

  // The per-server selection files.
  void SaveChannelListToIni(tnrts_server* server, QNSettings* commonFile);
  void LoadChannelListFromIni(bool fromCommonFile, bool timeWindowOnly, tnrts_server* server,
                              QStringList* cmdItems);

  // The server ("address:port") and the system's reason of the last query
  // that failed with one, for the user's message; empty otherwise.
  QString failure;

  // The caller's stop for the queries, or null; not owned.
  CNRTSSTOP* stop = nullptr;

  QList<CNRTSSTAINFO*> stations;  // owned, in order of arrival
  char* xmlbuf;                   // malloc'ed answer text during one query, else null
  int xmllen;
  SLMSrecord_s* slmsr;            // SeedLink INFO record during one query, else null

private:
  int xmlsize;  // bytes allocated behind xmlbuf

  // Sets failure from the server and errno (nothing when error is 0).
  void noteFailure(const QByteArray& hostPort, int error);
  // The result of an ArcLink call that failed with rc (the client's
  // result), with failure set to the server and the reason where the result
  // alone does not say it.
  int arclinkFailure(const slcd_s* conn, const QByteArray& hostPort, int rc);

  int isiQuery(const QByteArray& host, int port, bool times);
  int xferQuery(const QByteArray& host, int port, bool times);
  void arclinkExchange(slcd_s* conn, int& result);
  void seedlinkExchange(slcd_s* conn, int& result);
};

// A time attribute of a SeedLink or ArcLink list: trimmed, cut to the
// milliseconds, read as UTC whole seconds; 0.0 when empty or unreadable.
double nrtsListTime(const QString& text);

// Pause between ISI connection attempts in milliseconds; 0 or less keeps
// the client's default. Lets the tests reach the end of the retries soon.
void nrtsSetIsiRetryWait(int msec);

#endif
