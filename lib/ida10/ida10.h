// IDA10 packets: self-describing records of time series (TS), calibration
// (CA), configuration (CF) and log messages (LM), each behind a 50-byte
// common header with the digitizer's identity, its time tags and the length
// of what follows. All fields are big-endian. Times count from 1999-01-01;
// the epoch of the system is that value plus IDA10_EPOCH_OFFSET.
//
// A record is 50 + nbytes bytes, nbytes from its common header: callers
// hand the unpackers buffers that hold that many bytes (ida10UnpackCmnHdr
// reads only the first 50 and tells nbytes). Every length inside a record
// is checked against nbytes.
#ifndef IDA10_IDA10_H
#define IDA10_IDA10_H

#include "liss/liss.h"
#include "util/util.h"

#include <stdio.h>

#define IDA10_EPOCH_OFFSET 915148800
#define IDA10_CMNHEADLEN 50
#define IDA10_TSHEADLEN 64
#define IDA10_FIXEDRECLEN 1024
#define IDA10_FIXEDDATALEN 974     // nbytes of a subformat-0 record
#define IDA10_MAXDATALEN 16320     // bytes of samples, text or configuration
#define IDA10_MAXRECLEN (IDA10_CMNHEADLEN + IDA10_MAXDATALEN)
#define IDA10_SAN_PHASE_UNITS 51200  // SAN phase counts 1/51200 s

#define IDA10_SNAMLEN 7
#define IDA10_CNAMLEN 6
#define IDA10_NNAMLEN 2

// Record types (ida10Type).
#define IDA10_TYPE_UNKNOWN 0
#define IDA10_TYPE_TS 1
#define IDA10_TYPE_CA 2
#define IDA10_TYPE_CF 4
#define IDA10_TYPE_LM 8
#define IDA10_TYPE_ISPLOG 0x8000   // 'I' followed by 0xB6

#define IDA10_SUBFORMAT_0 0
#define IDA10_SUBFORMAT_8 8

// Time tag kinds.
#define IDA10_TIMER_SAN 1
#define IDA10_TIMER_OFIS 2
#define IDA10_TIMER_Q330 3
#define IDA10_TIMER_GENERIC 4

// Sample data types (from format bits 4-5, and subformat 3 for REAL64).
#define IDA10_DATA_INT32 0
#define IDA10_DATA_INT16 1
#define IDA10_DATA_INT8 2
#define IDA10_DATA_REAL32 3
#define IDA10_DATA_REAL64 4

#define IDA10_COMP_NONE 0

// SAN status bits.
#define IDA10_SAN_PPS 0x0001
#define IDA10_SAN_PLL 0x0002
#define IDA10_SAN_ETA 0x0004
#define IDA10_SAN_LKD 0x0008
#define IDA10_SAN_VLD 0x0010
#define IDA10_SAN_RTC 0x0020
#define IDA10_SAN_TSIP 0x0040      // bits 6-7 receiver type: 0 NMEA, 1 TSIP
#define IDA10_SAN_SFLAG 0x0100
// OFIS status bits.
#define IDA10_OFIS_PPS 0x0001
#define IDA10_OFIS_ETA 0x0002
#define IDA10_OFIS_VLD 0x0004
#define IDA10_OFIS_SFLAG 0x0008
#define IDA10_OFIS_LKD 0x0100
#define IDA10_OFIS_LPY 0x0200

typedef struct {
    UINT32 ext;       // external time, seconds
    UINT32 sys_sec;   // system time
    UINT16 sys_msc;
    UINT16 status;
    UINT16 pll;
    UINT16 phase;     // 1/51200 s; above 25599 stands for value - 51200
} IDA10_SANTTAG;

typedef struct {
    UINT32 ext;
    UINT64 sys;       // units of 10 microseconds
    UINT64 pps;
    UINT16 status;
} IDA10_OFISTAG;

typedef struct {
    UINT32 seqno;
    INT32 offset_sec;
    INT32 offset_usec;
    INT32 offset_index;
    INT32 delay;
    INT16 loss;
    UINT8 qual;
    UINT8 spare;
} IDA10_Q330TAG;

typedef struct {
    UINT64 tstamp;    // nanoseconds since 1999
    UINT8 receiver;
    UINT8 generic;
} IDA10_GENTAG;

// A time tag in its native form and completed.
typedef struct {
    int type;         // IDA10_TIMER_*
    IDA10_SANTTAG san;
    IDA10_OFISTAG ofis;
    IDA10_Q330TAG q330;
    IDA10_GENTAG gen;
    INT64 ext;        // nanoseconds since 1999
    INT64 sys;
    INT64 pps;
    INT64 offset;     // ext - pps
    REAL64 epoch;     // seconds since 1999
    UINT8 rcvr;
    bool notvalid;
    bool eta;
    bool sflag;
    bool lkd;
} IDA10_TTAG;

typedef struct {
    bool valid;
    UINT32 seqno;
    UINT32 tstamp;    // seconds since 1999
    UINT32 extra;     // subformats 6 and 7
    char netid[IDA10_NNAMLEN + 1];
} IDA10_EXTRA;

typedef struct {
    int type;         // ida10Type
    int subformat;
    UINT16 boxid;     // 0xFFFF when the header has none
    UINT64 serialno;  // subformat 4
    char sname[IDA10_SNAMLEN + 1];  // subformats 5 and 8
    char nname[IDA10_NNAMLEN + 1];
    IDA10_EXTRA extra;
    IDA10_TTAG beg;
    IDA10_TTAG end;
    REAL64 tbeg;      // epoch seconds since 1970 of the tags
    REAL64 tend;
    int nbytes;       // bytes after the common header
} IDA10_CMNHDR;

typedef struct {
    IDA10_CMNHDR cmn;
    char sname[IDA10_SNAMLEN + 1];
    char cname[IDA10_CNAMLEN + 1];
    UINT8 format;     // bits 0-1 compression, bits 4-5 data type
    UINT8 gain;
    int comp;
    int datatype;     // IDA10_DATA_*
    int nsamp;
    INT16 srfact;
    INT16 srmult;
    INT64 nsint;      // sample interval, nanoseconds
    REAL64 sint;      // seconds
    REAL64 srate;
    REAL64 tofs;      // time of the first and the last sample
    REAL64 tols;
    int unused;       // nbytes - 14 - data bytes
    struct {
        INT64 err;    // signed time-tag increment error, ns
        INT64 samples;
        bool ok;
        bool suspect;
    } incerr;
} IDA10_TSHDR;

typedef struct {
    IDA10_TSHDR hdr;
    union {
        INT32 int32[IDA10_MAXDATALEN / 4];
        INT16 int16[IDA10_MAXDATALEN / 2];
        INT8 int8[IDA10_MAXDATALEN];
        REAL32 real32[IDA10_MAXDATALEN / 4];
        REAL64 real64[IDA10_MAXDATALEN / 8];
    } data;
} IDA10_TS;

typedef struct {
    IDA10_CMNHDR cmn;
    int nbytes;
    char text[IDA10_MAXDATALEN + 1];
} IDA10_LM;

typedef struct {
    IDA10_CMNHDR cmn;
    UINT16 word1;     // the two values after the common header
    UINT16 word2;
    int nbytes;
    UINT8 data[IDA10_MAXDATALEN];
} IDA10_CF;

// Line counter of the time-tag report.
typedef struct {
    UINT64 count;
    bool have_prev;
    IDA10_TTAG prev;
} IDA10_TTAG_HISTORY;

int ida10Type(const UINT8 *buf);
int ida10UnpackCmnHdr(const UINT8 *buf, IDA10_CMNHDR *hdr);
int ida10UnpackTSHdr(const UINT8 *buf, IDA10_TSHDR *hdr);
bool ida10UnpackTS(const UINT8 *buf, IDA10_TS *ts);
bool ida10UnpackLM(const UINT8 *buf, IDA10_LM *lm);
bool ida10UnpackCF(const UINT8 *buf, IDA10_CF *cf);

// Bytes per sample of a data type, 0 for an unknown one.
int ida10DataTypeSize(int datatype);

void ida10CompleteTimeTag(IDA10_TTAG *ttag);
INT64 ida10SanPhaseToNanosec(UINT16 phase);
void ida10SetEndTime(IDA10_TSHDR *hdr, INT64 ns);
int ida10ClockQuality(const IDA10_TTAG *ttag);
int ida10TtagIncrErr(const IDA10_TSHDR *prev, IDA10_TSHDR *hdr, int *sign, UINT64 *err);
void ida10PrintTSttag(FILE *fp, const IDA10_TSHDR *hdr, IDA10_TTAG_HISTORY *history);
void ida10InitTtagHistory(IDA10_TTAG_HISTORY *history);
int ida10PackGenericTtag(UINT8 *buf, const IDA10_TTAG *ttag);
bool ida10ToMseed(const UINT8 *buf, int reclen, long seqno, char quality, const char *station, const char *net,
                  LISS_MSEED_HDR *hdr);

#endif
