// Older IDA record revisions (1 to 9, fixed 1024-byte records), their data
// headers, stream naming through channel maps, the flat-file configuration
// database they are looked up in, and the compression of IDA data records
// (these revisions and IDA10) by first differences.
#ifndef IDA_IDA_H
#define IDA_IDA_H

#include "ida10/ida10.h"
#include "logio/logio.h"
#include "util/util.h"

#define IDA_RECLEN 1024
#define IDA_DATALEN 960
#define IDA_MAXREV 9
#define IDA_REV10 10
#define IDA_MAPNAMLEN 31
#define IDA_SNAMLEN 7
#define IDA_CNAMLEN 7          // channel and location joined
#define IDA_REVDESCLEN 64
#define IDA_NOYEAR 9999        // a time tag without year
#define IDA_TQUAL_UNKNOWN -9

// Record kinds (ida_rtype).
#define IDA_IDENT 0x0001
#define IDA_DATA 0x0002
#define IDA_CALIB 0x0004
#define IDA_LOG 0x0008
#define IDA_CONFIG 0x0010
#define IDA_EVENT 0x0020
#define IDA_OLDHDR 0x0040
#define IDA_POSTHDR 0x0100
#define IDA_RESERVED 0x0200
#define IDA_DMPREC 0x0400
#define IDA_LABEL 0x0800
#define IDA_EOF 0x1000
#define IDA_SREC 0x2000
#define IDA_ISPLOG 0x4000
#define IDA_CORRUPT 0xFFFF
#define IDA_UNKNOWN 0

// Time tag flags.
#define IDA_TTAG_HZ_AHEAD 8
#define IDA_TTAG_NOTIME 16
#define IDA_TTAG_BACKWARDS 0x20
#define IDA_TTAG_DAYSHIFT 0x40

// Codes of ida_dhead.
#define IDA_DHEAD_UNSUPPORTED -301

typedef struct {
    UINT16 year;     // IDA_NOYEAR: the tag has no year
    int mult;        // milliseconds per tick
    UINT32 sys;      // system tick count
    UINT32 ext;      // external time, seconds (day 1 starts at 86400)
    UINT32 hz;       // tick count at ext
    REAL64 epoch;
    char qual;
    INT16 tqual;     // -9 unknown
    int flags;
} IDA_TIME_TAG;

typedef struct {
    int rev;
    int kind;        // 1 or 2
    int mode;        // 0 continuous, 1 triggered, 2 other
    int form;        // 0, 1, 2 compressed, 4 or 5
    int nbytes;      // 960
    int srate;
    int decim;
    int wrdsiz;
    int ffu;
    UINT32 order;
    int stream;
    int flags;
    int chan;
    int filter;
    INT16 nsamp;
    UINT32 last;
    REAL32 sint;
    IDA_TIME_TAG beg;
    IDA_TIME_TAG end;
    struct {
        bool valid;
        UINT32 seqno;
        UINT32 tstamp;
    } extra;
    struct {
        UINT8 ida9;
        int subformat;
        int hiflags;
    } ida9;
} IDA_DHDR;

typedef struct {
    int value;
    char description[IDA_REVDESCLEN + 1];
} IDA_REV;

// One entry of a channel map.
typedef struct {
    int chan;
    int filter;
    int mode;
    char chn[4];
    char loc[3];
} IDA_CHNLOCMAP;

typedef struct {
    char code;
    int value;
} IDA_TQUAL;

// One line of the sample-interval file.
typedef struct {
    char sta[IDA_SNAMLEN + 1];
    char chn[IDA_CNAMLEN + 1];
    int value[3];
} IDA_SINTMAP;

typedef struct {
    char sta[IDA_SNAMLEN + 1];
    char map[IDA_MAPNAMLEN + 1];
} IDAFF_STAMAP;

typedef struct {
    char name[IDA_MAPNAMLEN + 1];
    int nentry;
    IDA_CHNLOCMAP *entry;
} IDAFF_CHANMAP;

// Global settings (1052 bytes).
typedef struct {
    char home[1024];
    INT32 unset;
    INT32 trecs;
    struct {
        INT32 pkt;
        INT32 ttag;
        INT32 bwd;
        INT32 dl;
        INT32 lock;
    } debug;
} IDAFF_GLOB;

#define IDAFF_DEFAULT_HOME "/usr/nrts"
#define IDAFF_HOME_ENV "NRTS_HOME"
#define IDAFF_DEFAULT_TRECS 3000
#define IDAFF_DEFAULT_DEBUG 7

typedef struct {
    struct { int count; IDA_REV *entry; } rev;
    struct { int count; IDAFF_CHANMAP *map; } chanmap;
    struct { int count; IDA_TQUAL *entry; } tqual;
    struct { int count; IDA_SINTMAP *entry; } sint;
    struct { int count; IDAFF_STAMAP *entry; } stamap;
    struct { int count; char (*name)[IDA_SNAMLEN + 1]; } systems;
    IDAFF_GLOB glob;
} IDAFF;

// Database front. Type 3 is a kind this library does not read.
#define ISIDB_TYPE_FLATFILE 1
#define ISIDB_TYPE_UNSUPPORTED 3
typedef struct {
    int type;
    IDAFF *ff;
    LOGIO *lp;
} ISIDB;

// IDA handle.
typedef struct {
    char *site;                          // owned, or NULL
    char mapname[IDA_MAPNAMLEN + 2];
    LIST_HANDLE *chnlocmap;              // IDA_CHNLOCMAP entries
    LIST_HANDLE *tqual;                  // IDA_TQUAL entries
    IDA_REV rev;
    ISIDB *db;
    LOGIO *lp;
    LIST_HANDLE *fake;                   // (chan, filter) pairs given numbers
    int debug;
} IDA;

// ---- Records of the older revisions -----------------------------------------

int ida_rtype(const UINT8 *record, int rev);
void ida_dhlen(int rev, int *hlen, int *dlen);
// Decodes the data header of a 1024-byte record by the handle's revision.
int ida_dhead(IDA *ida, IDA_DHDR *dhead, const UINT8 *record);
void ida_filltime(IDA *ida, IDA_TIME_TAG *tag);
void ida_settqual(IDA *ida, IDA_TIME_TAG *tag);

void idaInitHandle(IDA *ida);
void idaClearHandle(IDA *ida);
void idaDestroyHandle(IDA *ida);
IDA *idaCreateHandle(const char *name, int rev, const char *map, ISIDB *db, LOGIO *lp, int debug);
bool idaSetChnLocMap(IDA *ida, const char *map, UINT32 when);
void idaChnlocName(IDA *ida, int chan, int filter, int mode, char *dst, int size);
// name: station, channel and location and the full name, see IDA_STREAM_NAME.
typedef struct {
    char sta[IDA_SNAMLEN + 1];
    char chn[4];
    char loc[3];
    char chnloc[IDA_CNAMLEN + 1];
} IDA_STREAM_NAME;
void idaBuildStreamName(IDA *ida, const IDA_DHDR *dhead, IDA_STREAM_NAME *name);
int idaFakeStreamNumber(IDA *ida, int chan, int filter);

// ---- Compression ---------------------------------------------------------------

// Restores a record sent with compressed samples. *nbyte is on entry the
// number of bytes at src (the compressed record), on success the length of
// the returned record. Returns src when *comp is 0, a static area valid until
// the next call, or NULL.
UINT8 *ida_decompress(IDA *ida, int *comp, int *nbyte, UINT8 *src);
// Returns the bytes written to dst, or -1; *comp tells whether dst holds a
// compressed record.
int ida_compress(IDA *ida, int *comp, const UINT8 *src, UINT8 *dst, int datalen);

// ---- Flat-file database ----------------------------------------------------------

IDAFF *idaffInit(const char *home);
void idaffDestroy(IDAFF *ff);
bool idaffLookupTqual(IDAFF *ff, char code, int *value);
bool idaffLookupSintmap(IDAFF *ff, IDA_SINTMAP *entry);
const char *idaffLookupStamap(IDAFF *ff, const char *station);
void idaffDefaultGlob(IDAFF_GLOB *glob);
bool idaffReadGlobalInitFile(const char *path, IDAFF_GLOB *glob);
void idaffLookupGlob(IDAFF *ff, IDAFF_GLOB *dst);

bool isidbLookupTqual(ISIDB *db, char code, int *value);
bool isidbLookupStamap(ISIDB *db, const char *station, UINT32 when, char *dst, int size);
bool isidbLookupRev(ISIDB *db, int rev, IDA_REV *out);
LIST_HANDLE *isidbTqualList(ISIDB *db);
LIST_HANDLE *isidbRevList(ISIDB *db);
LIST_HANDLE *isidbChnLocMapList(ISIDB *db, const char *name);

#endif
