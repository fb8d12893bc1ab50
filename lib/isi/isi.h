// ISI client: message payloads, time series, data requests, their texts,
// and the data-request connection and list exchanges built on them.
#ifndef ISI_ISI_H
#define ISI_ISI_H

#include <stddef.h>
#include <stdio.h>

#include "iacp/iacp.h"
#include "ida/ida.h"
#include "logio/logio.h"
#include "util/util.h"

/* ====================================================================== */
/* Codes and sizes                                                        */
/* ====================================================================== */

// Frame types of the ISI exchange, carried in IACP frames.
#define ISI_IACP_REQ_SOH        1001 // ask for the state of health of all streams
#define ISI_IACP_REQ_CNF        1002 // ask for the configuration of all streams
#define ISI_IACP_REQ_WFDISC     1003 // ask for the wfdisc list (UINT32 argument)
#define ISI_IACP_REQ_FORMAT     1004 // data request: UINT32 format
#define ISI_IACP_REQ_COMPRESS   1005 // data request: UINT32 compression
#define ISI_IACP_REQ_POLICY     1006 // data request: UINT32 reconnection policy
#define ISI_IACP_REQ_TWIND      1007 // data request: one time window
#define ISI_IACP_STREAM_SOH     1009 // one entry of the state-of-health list
#define ISI_IACP_WFDISC         1010 // one entry of the wfdisc list
#define ISI_IACP_STREAM_CNF     1011 // one entry of the configuration list
#define ISI_IACP_GENERIC_TS     1012 // one data packet
#define ISI_IACP_REQ_SEQNO      1014 // data request: one sequence-number entry
#define ISI_IACP_REQ_OPTIONS    1015 // data request: UINT32 options
#define ISI_IACP_REQ_SLIST      1016 // data request: one site-list entry (stream name)
#define ISI_IACP_REQ_REPORT     1017 // ask for the report list (UINT16 argument)
#define ISI_IACP_REPORT         1018 // one entry of the report list

// Text widths in memory (each field also has room for a terminator).
#define ISI_STALEN    7
#define ISI_CHNLEN    3
#define ISI_LOCLEN    2
#define ISI_CHNLOCLEN 5
#define ISI_SITELEN   7
#define ISI_INAMELEN  7

// Wire sizes of the payload records, in bytes.
#define ISI_STREAM_NAME_SIZE        12
#define ISI_TSTAMP_SIZE             10
#define ISI_SRATE_SIZE              4
#define ISI_COORDS_SIZE             16
#define ISI_INST_SIZE               23
#define ISI_DATUM_DESCRIPTION_SIZE  4
#define ISI_CD_STATUS_SIZE          16
#define ISI_SEQNO_SIZE              12
#define ISI_TWIND_REQUEST_SIZE      28
#define ISI_SEQNO_REQUEST_SIZE      31
#define ISI_CONTENTS_MAXSIZE        33
#define ISI_GENERIC_TSHDR_SIZE      64
#define ISI_STREAM_CNF_SIZE         55
#define ISI_STREAM_SOH_SIZE         48
#define ISI_REPORT_ENTRY_HDRSIZE    6
#define ISI_REPORT_MAXDATA          568
#define ISI_WFDISC_LINELEN          283

// Request types.
#define ISI_REQUEST_TYPE_UNDEF  0
#define ISI_REQUEST_TYPE_SEQNO  1
#define ISI_REQUEST_TYPE_TWIND  2

// Reconnection policies.
#define ISI_RECONNECT_POLICY_UNDEF      0
#define ISI_RECONNECT_POLICY_NONE       1
#define ISI_RECONNECT_POLICY_MIN_GAP    2
#define ISI_RECONNECT_POLICY_MIN_DELAY  3

// Packet formats.
#define ISI_FORMAT_UNDEF    0
#define ISI_FORMAT_GENERIC  1
#define ISI_FORMAT_NATIVE   2
#define ISI_FORMAT_MSEED    3

// Compressions (request field and datum description alike).
#define ISI_COMP_UNDEF   0
#define ISI_COMP_NONE    1
#define ISI_COMP_IDA     2
#define ISI_COMP_STEIM1  3
#define ISI_COMP_STEIM2  4
#define ISI_COMP_GZIP    5

// Datum types.
#define ISI_TYPE_UNDEF   0
#define ISI_TYPE_INT8    1
#define ISI_TYPE_INT16   2
#define ISI_TYPE_INT32   3
#define ISI_TYPE_INT64   4
#define ISI_TYPE_REAL32  5
#define ISI_TYPE_REAL64  6
#define ISI_TYPE_IDA8    11
#define ISI_TYPE_IDA10   12
#define ISI_TYPE_IDA6    13
#define ISI_TYPE_IDA7    14
#define ISI_TYPE_IDA9    15
#define ISI_TYPE_IDA5    16
#define ISI_TYPE_QDPLUS  17
#define ISI_TYPE_MSEED   18

// Byte orders of a datum description.
#define ISI_ORDER_LTLENDIAN  0
#define ISI_ORDER_BIGENDIAN  1

// Status of one request entry.
#define ISI_COMPLETE    1
#define ISI_INCOMPLETE  2

// Special begin and end times of a time-window request.
#define ISI_OLDEST  -2.0 // oldest data the server holds
#define ISI_NEWEST  -3.0 // newest data
#define ISI_KEEPUP  -4.0 // (end only) keep going forever

// Special sequence-number signatures.
#define ISI_SEQNO_SIG_UNDEF   0x00000000u
#define ISI_SEQNO_SIG_OLDEST  0xFFFFFFFFu
#define ISI_SEQNO_SIG_NEWEST  0xFFFFFFFEu
#define ISI_SEQNO_SIG_KEEPUP  0xFFFFFFFDu

// Default specifiers.
#define ISI_DEFAULT_STREAMSPEC "*.*.*"
#define ISI_DEFAULT_SITESPEC   "*"

// Sizes of the result buffers of the record texts: a caller's buffer must
// hold at least this many bytes (the text is cut to fit).
#define ISI_SHORT_STRLEN 32  // isiStreamNameString, isiSeqnoString, isiSeqnoString2
#define ISI_LONG_STRLEN  128 // every other record text

/* ====================================================================== */
/* Payload records                                                        */
/* ====================================================================== */

typedef struct {
    char sta[ISI_STALEN + 1];
    char chn[ISI_CHNLEN + 1];
    char loc[ISI_LOCLEN + 1];       // two blanks mean no location
    char chnloc[ISI_CHNLOCLEN + 1]; // channel and location joined; not sent
} ISI_STREAM_NAME;

typedef struct {
    REAL64 value; // epoch seconds
    UINT16 status;
} ISI_TSTAMP;

typedef struct {
    INT16 factor;
    INT16 multiplier;
    REAL64 sps; // set only by isiSintToSrate; not sent
} ISI_SRATE;

typedef struct {
    REAL32 lat;
    REAL32 lon;
    REAL32 elev;
    REAL32 depth;
} ISI_COORDS;

typedef struct {
    REAL32 calib;
    REAL32 calper;
    REAL32 hang;
    REAL32 vang;
    char type[ISI_INAMELEN + 1];
} ISI_INST;

typedef struct {
    UINT8 comp;
    UINT8 type;
    UINT8 order;
    UINT8 size;
} ISI_DATUM_DESCRIPTION;

typedef struct {
    UINT8 flags[4]; // carried as they are
    REAL64 value;
    UINT32 count;
} ISI_CD_STATUS;

typedef struct {
    UINT32 signature;
    UINT64 counter;
} ISI_SEQNO;

typedef struct {
    ISI_STREAM_NAME name;
    REAL64 beg;
    REAL64 end;
    int status; // not sent
    // Not sent either: what the packets of an acknowledged window showed.
    // A packet that starts past the window's next time leaves a hole before
    // it (hole, up to holeEnd) until packets fill it; a request resumed
    // meanwhile starts at the hole, since its packets may still come.
    bool holeOpen;
    bool reachedEnd; // a packet reached the window's end
    REAL64 hole, holeEnd;
} ISI_TWIND_REQUEST;

typedef struct {
    char site[ISI_SITELEN + 1];
    ISI_SEQNO beg;
    ISI_SEQNO end;
    int status; // not sent
} ISI_SEQNO_REQUEST;

typedef struct {
    UINT8 flag; // the rest is sent only when flag is 1
    ISI_STREAM_NAME name;
    ISI_TSTAMP tofs;
    ISI_TSTAMP tols;
} ISI_CONTENTS;

// Header of a generic time-series packet. The wire order is name, srate,
// tofs, tols, status, nsamp, nbytes, desc.
typedef struct {
    ISI_STREAM_NAME name;
    ISI_SRATE srate;
    ISI_TSTAMP tofs; // first sample
    ISI_TSTAMP tols; // last sample
    ISI_CD_STATUS status;
    UINT32 nsamp;
    ISI_DATUM_DESCRIPTION desc;
    UINT32 nbytes;
} ISI_GENERIC_TSHDR;

typedef struct {
    ISI_GENERIC_TSHDR hdr;
    UINT8* data;
    UINT32 nalloc;  // size of the owned sample buffer; 0 when data is not owned
    UINT8 isstatic; // when set, isiDestroyGenericTS leaves the record alone
} ISI_GENERIC_TS;

typedef struct {
    ISI_STREAM_NAME name;
    ISI_SRATE srate;
    ISI_COORDS coords;
    ISI_INST inst;
} ISI_STREAM_CNF;

typedef struct {
    ISI_STREAM_NAME name;
    ISI_TSTAMP tofs; // first data held by the server; -1.0 when none
    ISI_TSTAMP tols; // last data; -1.0 when none
    REAL64 interval; // seconds
    UINT32 count1;
    UINT32 count2;
} ISI_STREAM_SOH;

typedef struct {
    UINT16 code;
    UINT32 len; // at most ISI_REPORT_MAXDATA
    UINT8 data[ISI_REPORT_MAXDATA];
} ISI_REPORT_ENTRY;

// The extra values a raw packet needs to become a Mini-SEED record.
typedef struct {
    int seqno;
    UINT8 flag;
    char chnloc[ISI_CHNLOCLEN + 1];
    char net[2 + 1];
    int value;
} ISI_MSEED_EXTRAS;

/* ====================================================================== */
/* Data requests                                                          */
/* ====================================================================== */

typedef struct {
    int type;
    int policy;
    int format;
    int compress;
    UINT32 options;     // sent only when not 0
    LIST_HANDLE* slist; // ISI_STREAM_NAME site list from an acknowledgement; NULL while empty
    int nreq;           // entries in twind or seqno
    ISI_TWIND_REQUEST* twind;
    ISI_SEQNO_REQUEST* seqno;
} ISI_DATA_REQUEST;

extern const ISI_SEQNO ISI_DEFAULT_BEG_SEQNO; // newest data
extern const ISI_SEQNO ISI_DEFAULT_END_SEQNO; // forever
extern const ISI_SEQNO ISI_UNDEFINED_SEQNO;

/* ====================================================================== */
/* Packing (pack.cpp)                                                     */
/* ====================================================================== */
// Packers return the bytes written, unpackers the bytes consumed. They check
// no buffer length: the caller provides the sizes above. Bytes that came from
// outside go through the checked unpackers further down.

int isiPackStreamName(UINT8* dst, const ISI_STREAM_NAME* src);
int isiUnpackStreamName(const UINT8* src, ISI_STREAM_NAME* dst);
int isiPackTstamp(UINT8* dst, const ISI_TSTAMP* src);
int isiUnpackTstamp(const UINT8* src, ISI_TSTAMP* dst);
int isiPackSrate(UINT8* dst, const ISI_SRATE* src);
int isiUnpackSrate(const UINT8* src, ISI_SRATE* dst);
int isiPackCoords(UINT8* dst, const ISI_COORDS* src);
int isiUnpackCoords(const UINT8* src, ISI_COORDS* dst);
int isiPackInst(UINT8* dst, const ISI_INST* src);
int isiUnpackInst(const UINT8* src, ISI_INST* dst);
int isiPackDatumDescription(UINT8* dst, const ISI_DATUM_DESCRIPTION* src);
int isiUnpackDatumDescription(const UINT8* src, ISI_DATUM_DESCRIPTION* dst);
int isiPackCdstatus(UINT8* dst, const ISI_CD_STATUS* src);
int isiUnpackCdstatus(const UINT8* src, ISI_CD_STATUS* dst);
int isiPackSeqno(UINT8* dst, const ISI_SEQNO* src);
int isiUnpackSeqno(const UINT8* src, ISI_SEQNO* dst);
int isiPackTwindRequest(UINT8* dst, const ISI_TWIND_REQUEST* src);
int isiUnpackTwindRequest(const UINT8* src, ISI_TWIND_REQUEST* dst);
int isiPackSeqnoRequest(UINT8* dst, const ISI_SEQNO_REQUEST* src);
int isiUnpackSeqnoRequest(const UINT8* src, ISI_SEQNO_REQUEST* dst);
int isiPackContents(UINT8* dst, const ISI_CONTENTS* src);
int isiUnpackContents(const UINT8* src, ISI_CONTENTS* dst);
int isiPackGenericTSHDR(UINT8* dst, const ISI_GENERIC_TSHDR* src);
int isiUnpackGenericTSHDR(const UINT8* src, ISI_GENERIC_TSHDR* dst);
// Header, then dst->data points at the first sample byte inside src (no
// copy) and nalloc is set to 0 (a buffer the record owned is freed first);
// returns 64 + nbytes.
int isiUnpackGenericTS(const UINT8* src, ISI_GENERIC_TS* dst);
int isiPackStreamCnf(UINT8* dst, const ISI_STREAM_CNF* src);
int isiUnpackStreamCnf(const UINT8* src, ISI_STREAM_CNF* dst);
int isiPackStreamSoh(UINT8* dst, const ISI_STREAM_SOH* src);
int isiUnpackStreamSoh(const UINT8* src, ISI_STREAM_SOH* dst);
// A len above ISI_REPORT_MAXDATA goes out, and is taken on receipt, as 0
// with no data bytes.
int isiPackReportEntry(UINT8* dst, const ISI_REPORT_ENTRY* src);
int isiUnpackReportEntry(const UINT8* src, ISI_REPORT_ENTRY* dst);

// Checked unpackers for payloads received from a server: len is the number
// of bytes the frame carried. Each returns the bytes consumed, or -1 with
// errno EBADMSG when the payload is shorter than the record it must hold
// (for a time-series packet 64 + nbytes, for a report entry 6 + len), and -1
// with EINVAL for NULL pointers. The record is not changed on failure.
int isiUnpackStreamNameChecked(const UINT8* src, size_t len, ISI_STREAM_NAME* dst);
int isiUnpackTwindRequestChecked(const UINT8* src, size_t len, ISI_TWIND_REQUEST* dst);
int isiUnpackSeqnoRequestChecked(const UINT8* src, size_t len, ISI_SEQNO_REQUEST* dst);
int isiUnpackContentsChecked(const UINT8* src, size_t len, ISI_CONTENTS* dst);
int isiUnpackGenericTSChecked(const UINT8* src, size_t len, ISI_GENERIC_TS* dst);
int isiUnpackStreamCnfChecked(const UINT8* src, size_t len, ISI_STREAM_CNF* dst);
int isiUnpackStreamSohChecked(const UINT8* src, size_t len, ISI_STREAM_SOH* dst);
int isiUnpackReportEntryChecked(const UINT8* src, size_t len, ISI_REPORT_ENTRY* dst);

// Stream-name records.
void isiStaChnLocToStreamName(const char* sta, const char* chn, const char* loc, ISI_STREAM_NAME* out);
void isiChnlocToChnLoc(ISI_STREAM_NAME* name);

/* ====================================================================== */
/* Generic time series and sample rates (ts.cpp)                          */
/* ====================================================================== */

ISI_GENERIC_TS* isiCreateGenericTS(void);
bool isiInitGenericTS(ISI_GENERIC_TS* ts);
void isiInitGenericTSHDR(ISI_GENERIC_TSHDR* hdr);
ISI_GENERIC_TS* isiDestroyGenericTS(ISI_GENERIC_TS* ts);
// Returns in (converted in place) for uncompressed data, out for
// IDA-decompressed data, NULL with errno on failure: EINVAL (NULL argument,
// unrecognised datum type), ENOTSUP (compression or type it cannot decode),
// EBADMSG (nsamp and nbytes disagree: uncompressed samples that do not fill
// exactly their bytes, compressed ones that run out of bytes or end before
// them, bytes without a sample count), or the allocation's errno.
ISI_GENERIC_TS* isiDecompressGenericTS(ISI_GENERIC_TS* in, ISI_GENERIC_TS* out);
double isiSrateToSint(const ISI_SRATE* srate);
// Whether a packet's times can be taken as they are: the first and last
// sample's times finite, the last not before the first and, with a known
// interval, where nsamp samples put it (within half an interval). A server
// time that fails this is damage and must never become a sample count.
bool isiGenericTSTimesPlausible(const ISI_GENERIC_TSHDR* hdr);
ISI_SRATE* isiSintToSrate(double sint, ISI_SRATE* out);
ISI_MSEED_EXTRAS* isiAllocMseedExtras(int seqno, UINT8 flag, const char* chnloc, const char* net, int value);

/* ====================================================================== */
/* Data requests and stream names (request.cpp, names.cpp)                */
/* ====================================================================== */

bool isiInitDataRequest(ISI_DATA_REQUEST* req);
void isiClearDataRequest(ISI_DATA_REQUEST* req);
ISI_DATA_REQUEST* isiFreeDataRequest(ISI_DATA_REQUEST* req);
ISI_DATA_REQUEST* isiSetDatreqType(ISI_DATA_REQUEST* req, int value);
ISI_DATA_REQUEST* isiSetDatreqPolicy(ISI_DATA_REQUEST* req, int value);
ISI_DATA_REQUEST* isiSetDatreqFormat(ISI_DATA_REQUEST* req, int value);
ISI_DATA_REQUEST* isiSetDatreqCompress(ISI_DATA_REQUEST* req, int value);
ISI_DATA_REQUEST* isiSetDatreqOptions(ISI_DATA_REQUEST* req, UINT32 value);
int isiGetDatreqCompress(const ISI_DATA_REQUEST* req);
UINT32 isiGetDatreqOptions(const ISI_DATA_REQUEST* req);
ISI_DATA_REQUEST* isiAllocSimpleDataRequest(double beg, double end, const char* spec);
ISI_DATA_REQUEST* isiAllocSimpleSeqnoRequest(const ISI_SEQNO* beg, const ISI_SEQNO* end, const char* sites);
ISI_DATA_REQUEST* isiAllocDefaultDataRequest(void);
ISI_DATA_REQUEST* isiAllocDefaultSeqnoRequest(void);
ISI_TWIND_REQUEST* isiLocateTwindRequest(const ISI_STREAM_NAME* name, const ISI_DATA_REQUEST* req);
ISI_SEQNO_REQUEST* isiLocateSeqnoRequest(const char* site, const ISI_DATA_REQUEST* req);

// Turn a list of received entries (ISI_TWIND_REQUEST or ISI_SEQNO_REQUEST
// items) into the request's entry array; nreq becomes the list's length, an
// empty list leaves no array. False when memory runs out.
bool isiCopyTwindListToDataRequest(LIST_HANDLE* list, ISI_DATA_REQUEST* req);
bool isiCopySeqnoListToDataRequest(LIST_HANDLE* list, ISI_DATA_REQUEST* req);

// Status codes of the acknowledgement of a data request; they follow the
// numbering of the IACP alert causes.
#define ISI_ACK_OK              0
#define ISI_ACK_IO_ERROR        3  // IACP_ALERT_IO_ERROR
#define ISI_ACK_STORE_FAILED    4  // an entry cannot be stored (or is cut short)
#define ISI_ACK_UNEXPECTED      10 // IACP_ALERT_PROTOCOL_ERROR: unexpected frame or entry kind
#define ISI_ACK_BAD_ARGUMENTS   99 // bad arguments, or the entries cannot be copied

// Acknowledgement building blocks (ack.cpp): each takes the frame just
// received and returns ISI_ACK_OK or a status code. The payload is checked
// against the frame's length before it is unpacked.
// Unpack the frame's time window or sequence-number entry into incoming; the
// first entry fixes incoming's frame type, a later one of another type
// gives ISI_ACK_UNEXPECTED.
int isiAppendTwindReq(IACP_INCOMING* incoming, const IACP_FRAME* frame);
int isiAppendSeqnoReq(IACP_INCOMING* incoming, const IACP_FRAME* frame);
// Unpack a stream name and append it to the request's site list (created
// on the first append).
int isiAppendSeqnoSlist(ISI_DATA_REQUEST* req, const IACP_FRAME* frame);

bool isiStringToStreamName(const char* text, ISI_STREAM_NAME* out);
LIST_HANDLE* isiExpandStreamNameSpecifier(const char* spec);
LIST_HANDLE* isiExpandSeqnoSiteSpecifier(const char* sites);
int isiStreamNameCompare(const ISI_STREAM_NAME* a, const ISI_STREAM_NAME* b);
int isiStreamNameCompareWild(const ISI_STREAM_NAME* a, const ISI_STREAM_NAME* b);
bool isiStreamNameMatch(const ISI_STREAM_NAME* a, const ISI_STREAM_NAME* b);
int isiSiteNameCompareWild(const char* a, const char* b);

/* ====================================================================== */
/* Texts (text.cpp)                                                       */
/* ====================================================================== */

const char* isiReqStatusString(int code);
const char* isiRequestTypeString(int code);
const char* isiPolicyString(int code);
const char* isiFormatString(int code);
const char* isiCompressString(int code);
const char* isiDatumTypeString(int code);
const char* isiDatatypeString(const ISI_DATUM_DESCRIPTION* desc);

// Record texts: written into buf (ISI_SHORT_STRLEN or ISI_LONG_STRLEN
// bytes, see above) or, for a NULL buf, into a static buffer of that size
// which the next call of the same function overwrites.
char* isiStreamNameString(const ISI_STREAM_NAME* name, char* buf);
char* isiTstampString(const ISI_TSTAMP* ts, char* buf);
char* isiDescString(const ISI_DATUM_DESCRIPTION* desc, char* buf);
char* isiGenericTsHdrString(const ISI_GENERIC_TSHDR* hdr, char* buf);
char* isiSeqnoString(const ISI_SEQNO* seqno, char* buf);
char* isiSeqnoString2(const ISI_SEQNO* seqno, char* buf);
char* isiRequestTimeString(double t, char* buf);
char* isiTwindRequestString(const ISI_TWIND_REQUEST* twind, char* buf);
char* isiSeqnoRequestString(const ISI_SEQNO_REQUEST* req, char* buf);
// These two need the caller's buffer (ISI_LONG_STRLEN bytes): NULL gives
// NULL with errno EINVAL.
char* isiStreamSohString(const ISI_STREAM_SOH* soh, char* buf);
char* isiStreamCnfString(const ISI_STREAM_CNF* cnf, char* buf);

void isiPrintReqTime(FILE* fp, double t);
void isiPrintTwindReq(FILE* fp, const ISI_TWIND_REQUEST* twind);
void isiPrintSeqnoReq(FILE* fp, const ISI_SEQNO_REQUEST* req);
void isiPrintStreamSoh(FILE* fp, const ISI_STREAM_SOH* soh);
void isiPrintStreamCnf(FILE* fp, const ISI_STREAM_CNF* cnf);
void isiPrintDatreq(FILE* fp, const ISI_DATA_REQUEST* req);
void isiLogDatreq(LOGIO* lp, int level, const ISI_DATA_REQUEST* req);

/* ====================================================================== */
/* Connection layer: data-request connection, CSS wfdisc lines, lists.    */
/* ====================================================================== */

#define ISI_DEFAULT_PORT 39136
#define ISI_DEFAULT_SERVER "localhost"
// The receive buffer of a connection: the largest frame it accepts.
#define ISI_HANDLE_BUFLEN 32768
// Pause before a reconnection or a resent request, msec.
#define ISI_RECONNECT_WAIT 5000
// The most frames a gap in the server's frame numbers is taken to have lost.
#define ISI_MAX_LOST_FRAMES 64
// Attempts at a request that the server does not acknowledge (a link that
// drops before the acknowledgement is complete, a resumed request refused)
// within one initiation or one reconnection: as many as a server that
// refuses connections is given. An acknowledgement ends such a run of
// attempts, so across a whole read only the retry budget (ISI_PARAM's
// budget) bounds them; without one a server that acknowledges every
// request and then fails is tried for as long as the caller reads.
#define ISI_MAX_REQUEST_ATTEMPTS IACP_MAX_CONNECT_ATTEMPTS

// Receive buffers of the list exchanges, sized per entry kind.
#define ISI_CNF_BUFLEN    152
#define ISI_SOH_BUFLEN    128
#define ISI_WFDISC_BUFLEN 568
#define ISI_REPORT_BUFLEN 1152

// Status values of isiReadGenericTS.
#define ISI_READ_PACKET   0 // a packet is returned
#define ISI_READ_COMPLETE 1 // the server reported the request complete
#define ISI_READ_FAILED   2
#define ISI_READ_ABORTED  3 // the abort byte was 1
// A packet inside an intact frame could not be decoded and was skipped: the
// handle's bad holds its header as far as it was read (all zero when the
// frame was too short for one), errno the reason. Reading may go on.
#define ISI_READ_SKIPPED  4

// Connection parameters, owned by the caller.
typedef struct {
    int port;
    IACP_ATTR attr;
    int debug;
    LOGIO* log;      // NULL: the log library's default
    LOGIO ownlog;    // opened only by isiStartLogging
    bool decompress; // hand packets over decompressed and in host order
    // The caller's stop byte, or NULL: a handle opened with these
    // parameters uses it as its abort byte, so that the caller ends any wait
    // of the connection, its opening included, by writing 1 into it.
    UINT8* abort;
    // Set by isiInitiateDataRequest: the cause of the alert with which the
    // server refused the request, 0 when it did not refuse it.
    UINT32 refusal;
    // The caller's retry budget, or NULL: a handle opened with these
    // parameters takes every connection from it, and gives up reading once
    // it is spent (the caller gives it back when samples are stored).
    RETRY_BUDGET* budget;
    // The pause before connecting again after a broken link, msec; 0 for
    // ISI_RECONNECT_WAIT.
    UINT32 reconnectWait;
} ISI_PARAM;

// One connection, created by isiOpen and released by isiClose.
typedef struct {
    char* server; // owned copy
    int port;
    IACP_ATTR attr;
    LOGIO* log; // not owned
    int debug;
    IACP_HANDLE* iacp; // NULL while disconnected
    UINT8 buf[ISI_HANDLE_BUFLEN];
    IACP_FRAME frame;        // the last frame received; payload points into buf
    ISI_DATA_REQUEST datreq; // as the server acknowledged it
    IACP_INCOMING incoming;  // acknowledged entries being collected
    ISI_GENERIC_TS* ts;      // each data frame unpacked in place
    ISI_GENERIC_TS* dcmp;    // decompressed samples (owns its buffer)
    bool decompress;
    UINT8 abort; // written by isiSetFlag from any thread; read and written atomically
    UINT8* abortp; // the abort byte in use: &abort, or the caller's (ISI_PARAM)
    UINT32 refusal; // the cause of the last refusal of a request, 0 for none
    RETRY_BUDGET* budget; // the caller's (ISI_PARAM), or NULL; not owned
    // Frames of a type not known here that the reads passed over, and frames
    // lost whole (a gap in the server's frame numbers), since the handle was
    // opened: each may have been a packet.
    UINT32 ignored;
    // Frames the current connection lost whole. A server that then calls
    // the request complete is asked once more for what the windows still
    // miss: resumedComplete is 1 while that request is on its way, 2 after.
    UINT32 lostOnLink;
    int resumedComplete;
    UINT32 reconnectWait; // the pause before connecting again, msec
    ISI_GENERIC_TSHDR bad; // the header of the last packet skipped (ISI_READ_SKIPPED)
} ISI_HANDLE;

// Counted results of the list exchanges, owned by the caller.
typedef struct {
    int count;
    ISI_STREAM_CNF* entries;
} ISI_CNF_REPORT;

typedef struct {
    int count;
    ISI_STREAM_SOH* entries;
} ISI_SOH_REPORT;

typedef struct {
    int count;
    char** texts; // each a separately allocated 283-character line
} ISI_WFDISC_REPORT;

typedef struct {
    int count;
    ISI_REPORT_ENTRY* entries;
} ISI_REPORT_LIST;

/* Calls of the connection layer go below this line. */

/* Parameters and the data-request connection (connection.cpp) ---------- */

bool isiInitDefaultPar(ISI_PARAM* par);
ISI_PARAM* isiAllocDefaultParam(void); // the caller frees it
ISI_PARAM* isiSetServerPort(ISI_PARAM* par, int port);
int isiGetServerPort(const ISI_PARAM* par);
ISI_PARAM* isiSetTimeout(ISI_PARAM* par, int msec);
ISI_PARAM* isiSetTcpBuflen(ISI_PARAM* par, int sndbuf, int rcvbuf);
void isiGetTcpBuflen(const ISI_PARAM* par, int* sndbuf, int* rcvbuf);
bool isiSetRetryFlag(ISI_PARAM* par, bool value);
ISI_PARAM* isiSetRetryInterval(ISI_PARAM* par, int msec);
ISI_PARAM* isiSetDebugFlag(ISI_PARAM* par, int level);
bool isiSetDbgpath(ISI_PARAM* par, const char* path);
bool isiSetLog(ISI_PARAM* par, LOGIO* lp);
bool isiStartLogging(ISI_PARAM* par, const char* destination, LOGIO_FUNC callback, const char* prefix);

// server NULL means ISI_DEFAULT_SERVER, par NULL the default parameters, req
// NULL the default request. The handle keeps its own copy of the
// acknowledged request. A link that breaks before the acknowledgement is
// complete is made again and the request sent again, as after any drop,
// within ISI_MAX_REQUEST_ATTEMPTS. A request the server answers with an
// alert fails (NULL, errno ECONNABORTED, the cause in par->refusal); one it
// leaves unanswered for the connection's time-out fails with ETIMEDOUT.
ISI_HANDLE* isiInitiateDataRequest(const char* server, ISI_PARAM* par, ISI_DATA_REQUEST* req);
ISI_HANDLE* isiOpen(const char* server, int port, const IACP_ATTR* attr, LOGIO* lp, int debug);
// Sends the request frames (1004, 1005, 1015 when options are set, 1006,
// the entries, frame 0) on an open connection.
bool isiIacpSendDataRequest(IACP_HANDLE* iacp, ISI_DATA_REQUEST* req);
// Sends req and collects the acknowledgement into the handle's datreq;
// status gets an ISI_ACK_ code or the cause of an alert the server sent.
bool isiSendDataRequest(ISI_HANDLE* handle, ISI_DATA_REQUEST* req, int* status);
// The next packet, or NULL with an ISI_READ_ status. The record belongs to
// the handle and stays valid until the next call or isiClose. A read that
// fails because the resumed request was never acknowledged leaves the
// reason in errno (ECONNABORTED for a refusal or an alert, its cause in the
// handle's refusal). With a budget, a read whose budget is spent fails with
// the last reason the budget noted, or ETIMEDOUT for a server that sent
// nothing but heartbeats and other frames without samples. A packet that
// cannot be decoded is ISI_READ_SKIPPED (see there); the next call reads on.
ISI_GENERIC_TS* isiReadGenericTS(ISI_HANDLE* handle, int* status);
// The abort byte: 1 ends reading (also while it waits to reconnect).
int isiSetFlag(ISI_HANDLE* handle, int value);
int isiGetFlag(ISI_HANDLE* handle);
ISI_HANDLE* isiClose(ISI_HANDLE* handle);
ISI_HANDLE* isiFree(ISI_HANDLE* handle);
bool isiGetIacpStats(ISI_HANDLE* handle, IACP_STATS* send, IACP_STATS* receive);
void isiLogMsg(ISI_HANDLE* handle, int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
void isiLogMsgLevel(ISI_HANDLE* handle, int level);

/* CSS wfdisc lines (wfdisc.cpp) ----------------------------------------- */

#define CSS_WFDISC_LINELEN 283 // a CSS 3.0 line without its terminator

// CSS 3.0 wfdisc record.
typedef struct {
    char sta[6 + 1];
    char chan[8 + 1];
    REAL64 time;
    INT32 wfid;
    INT32 chanid;
    INT32 jdate;
    REAL64 endtime;
    INT32 nsamp;
    REAL32 samprate;
    REAL32 calib;
    REAL32 calper;
    char instype[6 + 1];
    char segtype;
    char datatype[2 + 1];
    char clip;
    char dir[64 + 1];
    char dfile[32 + 1];
    INT32 foff;
    INT32 commid;
    char lddate[17 + 1];
} wfdisc;

// CSS 2.8 wfdisc record.
typedef struct {
    INT32 date;
    REAL64 time;
    char sta[6 + 1];
    char chan[2 + 1];
    INT32 nsamp;
    REAL32 smprat;
    REAL32 calib;
    REAL32 calper;
    char instyp[6 + 1];
    char segtyp;
    char dattyp[2 + 1];
    char clip;
    INT32 chid;
    INT32 wfid;
    char dir[30 + 1];
    char file[20 + 1];
    INT32 foff;
    INT32 adate;
    char remark[30 + 1];
} wfdisc28;

// The 283-character line into buf (at least 284 bytes). NULL with EINVAL
// for NULL arguments or a value too wide for its column.
char* cssioWfdiscString(const wfdisc* wf, char* buf);
// The same into one static buffer, overwritten by the next call.
char* wdtoa(const wfdisc* wf);
int wwfdisc(FILE* fp, const wfdisc* wf);
int wwfdisc28(FILE* fp, const wfdisc28* wf);
// Bytes per sample of a CSS datatype code; -1 when unknown.
int cssio_wrdsize(const char* datatype);

/* Configuration, state-of-health and other lists (lists.cpp) ------------ */

// One connection per call; NULL when the connection, the question, the list
// or memory fails (errno says which: ECONNABORTED for an alert, ENOTSUP
// when the server does not support the list, ETIMEDOUT when no entry came
// within at_timeo, EBADMSG for an entry shorter than its record).
ISI_CNF_REPORT* isiCnf(const char* server, ISI_PARAM* par);
void isiFreeCnf(ISI_CNF_REPORT* report);
ISI_SOH_REPORT* isiSoh(const char* server, ISI_PARAM* par);
void isiFreeSoh(ISI_SOH_REPORT* report);
ISI_WFDISC_REPORT* isiWfdisc(const char* server, ISI_PARAM* par, UINT32 arg);
void isiFreeWfdisc(ISI_WFDISC_REPORT* report);
ISI_REPORT_LIST* isiReport(const char* server, ISI_PARAM* par, UINT16 arg);
void isiFreeReport(ISI_REPORT_LIST* report);

// On an open handle: the entries in the order received, or NULL.
LIST_HANDLE* isiRequestCnf(ISI_HANDLE* handle);
LIST_HANDLE* isiRequestSoh(ISI_HANDLE* handle);
LIST_HANDLE* isiRequestWfdisc(ISI_HANDLE* handle, UINT32 arg);
LIST_HANDLE* isiRequestReport(ISI_HANDLE* handle, UINT16 arg);

// Receiving a list on a connection: entries (ISI_STREAM_CNF, ISI_STREAM_SOH,
// 284-byte wfdisc texts, ISI_REPORT_ENTRY) are appended to list.
bool isiIacpRecvStreamCnfList(IACP_HANDLE* iacp, LIST_HANDLE* list);
bool isiIacpRecvStreamSohList(IACP_HANDLE* iacp, LIST_HANDLE* list);
bool isiIacpRecvWfdiscList(IACP_HANDLE* iacp, LIST_HANDLE* list);
bool isiIacpRecvReport(IACP_HANDLE* iacp, LIST_HANDLE* list);
// Sending one (the server's side): one entry frame per element (wfdisc
// elements are wfdisc records), then frame 0.
bool isiIacpSendStreamCnfList(IACP_HANDLE* iacp, LIST_HANDLE* list);
bool isiIacpSendStreamSohList(IACP_HANDLE* iacp, LIST_HANDLE* list);
bool isiIacpSendWfdiscList(IACP_HANDLE* iacp, LIST_HANDLE* list);
bool isiIacpSendReport(IACP_HANDLE* iacp, LIST_HANDLE* list);


/* ====================================================================== */
/* Raw packets (raw.cpp)                                                  */
/* ====================================================================== */
// Data in a server's native form (an IDA packet, a Mini-SEED record, ...)
// with its sequence numbers. On the wire a raw packet is a run of tagged
// elements (INT32 tag, INT32 length n, n bytes) ended by a lone INT32 0.

#define ISI_RAW_MSEED_LEN 56   // packed Mini-SEED header: fixed part and blockette 1000
// Room for the header elements and the terminator that a caller gives the
// packers on top of len (every element present takes 222 bytes).
#define ISI_RAW_HDR_MAXLEN 232

// Element tags.
#define ISI_TAG_EOF      0
#define ISI_TAG_SITE     1
#define ISI_TAG_BEG      2
#define ISI_TAG_DESC     3
#define ISI_TAG_LEN      4
#define ISI_TAG_ULEN     5
#define ISI_TAG_PAYLOAD  6
#define ISI_TAG_AUX      7
#define ISI_TAG_END      8
#define ISI_TAG_CONTENTS 9
#define ISI_TAG_MSEED    10

typedef struct {
    char site[ISI_SITELEN + 1];
    ISI_SEQNO beg;
    ISI_SEQNO end;
    ISI_DATUM_DESCRIPTION desc;
    ISI_CONTENTS contents;
    UINT8 mseed[ISI_RAW_MSEED_LEN]; // all zero when no header was made
    UINT32 aux;
    UINT32 nalloc; // size of the payload buffer
    UINT32 len;    // payload bytes in use
    UINT32 ulen;   // payload length before compression
    UINT8* payload;
} ISI_RAW_PACKET;

// comp 0, type 0, order 0xFF, size 0.
extern const ISI_DATUM_DESCRIPTION ISI_DEFAULT_DATA_DESC;

// Sets the header fields to their empty values; nalloc and payload are left
// as they are. NULL gives false with EINVAL.
bool isiInitRawHeader(ISI_RAW_PACKET* raw);
// buf becomes the payload buffer of size bytes; a NULL buf is allocated
// here (false when that fails, or with EINVAL for a negative size).
bool isiInitRawPacket(ISI_RAW_PACKET* raw, void* buf, int size);
// A packet with a payload buffer of its own; NULL when memory runs out.
ISI_RAW_PACKET* isiAllocateRawPacket(int size);
// Frees the payload buffer and the packet: only for packets from
// isiAllocateRawPacket whose payload still points at their own buffer.
void isiDestroyRawPacket(ISI_RAW_PACKET* raw);

// A plain payload (comp ISI_COMP_NONE) is compressed with zlib into dst;
// the packet switches to dst (comp ISI_COMP_GZIP, len the compressed size)
// only when that is shorter. Other payloads are left alone. False on NULL
// arguments or dstlen 0 (EINVAL) or when zlib fails.
bool isiCompressRawPacket(ISI_RAW_PACKET* raw, void* dst, unsigned dstlen);
// Plain payloads are copied to dst, gzip payloads expanded into it; the
// packet then points at dst. False on NULL arguments or dstlen 0 (EINVAL),
// a plain payload larger than dstlen (ENOBUFS), another compression
// (ENOTSUP), or a zlib failure.
bool isiDecompressRawPacket(ISI_RAW_PACKET* raw, void* dst, unsigned dstlen);

// The tagged form into buf, which holds ISI_RAW_HDR_MAXLEN + len bytes;
// returns the bytes written, or -1 with EINVAL for NULL arguments (and for
// a NULL payload with len above 0). The second takes the payload bytes from
// payload instead of the packet.
int isiPackRawPacket(void* buf, const ISI_RAW_PACKET* raw);
int isiBuildPackRawPacket(void* buf, const ISI_RAW_PACKET* raw, const void* payload);
// Reads the len bytes of a tagged form: elements in any order, unknown tags
// skipped, up to the first tag 0. The payload then points into bytes (no
// copy); nalloc is left as it was. False with EBADMSG, the packet unchanged,
// when an element runs past the bytes, a length is negative or does not fit
// its field, the payload's length is not len, or no terminator comes; false
// with EINVAL for NULL arguments.
bool isiUnpackRawPacket(const void* bytes, size_t len, ISI_RAW_PACKET* raw);

// Fills mseed with the packed Mini-SEED header of an IDA10 (type 12, which
// needs extras and takes its seqno, adding 1 on success) or a Mini-SEED
// (type 18) payload. mseed is cleared first and stays so on failure: EINVAL
// for NULL arguments, EBADMSG for a payload that does not convert, ENOTSUP
// for other datum types.
bool isiToMseed(ISI_RAW_PACKET* raw, ISI_MSEED_EXTRAS* extras);
// The stream name of the payload: older IDA packets (types 11, 13 to 16,
// decoded with the IDA handle info), IDA10 time series (12) and Mini-SEED
// records (18). NULL when the payload gives none (EINVAL for NULL out or
// raw, EBADMSG for a payload that does not decode, ENOTSUP for other types).
ISI_STREAM_NAME* isiRawPacketStreamName(ISI_STREAM_NAME* out, const ISI_RAW_PACKET* raw, IDA* info);
// One-line header summary into buf (ISI_LONG_STRLEN bytes, cut to fit) or
// a static buffer for a NULL buf.
char* isiRawHeaderString(const ISI_RAW_PACKET* raw, char* buf);
char* isiRawPacketString(const ISI_RAW_PACKET* raw, char* buf);

#endif
