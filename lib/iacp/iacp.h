// IACP: the framed, bidirectional TCP protocol that carries every exchange
// with an ISI server. A connection handle, its attributes, the handshake,
// sending and receiving one frame with per-step time-outs, alerts, closing,
// per-direction statistics, traffic dumps and the handle queries.
//
// Everything is synchronous: a call returns when its frame went out or came
// in, or when it failed (false or NULL, with errno set).
#pragma once

#include "budget/budget.h"
#include "logio/logio.h"
#include "util/util.h"

#include <pthread.h>
#include <stdio.h>
#include <time.h>

// Frame types of the IACP layer; the ISI types start above 1000.
#define IACP_TYPE_NULL 0             // end of a list of answer frames
#define IACP_TYPE_HANDSHAKE 1
#define IACP_TYPE_ALERT 100          // the sender ends the exchange; UINT32 cause
#define IACP_TYPE_HEARTBEAT 101
#define IACP_TYPE_NOT_SUPPORTED 102  // the request is not supported

#define IACP_TAG "IACP"
#define IACP_PREAMBLE_LEN 16      // tag, sequence number, type, payload length
#define IACP_SIG_PREAMBLE_LEN 8   // signature id and length
#define IACP_MAXSIGLEN 40
#define IACP_HANDSHAKE_BUFLEN 64  // receive buffer for the peer's handshake
#define IACP_MAX_HANDSHAKE_PARAMS 5
#define IACP_READ_AHEAD 32768     // socket bytes a handle reads ahead of its frames

// Handshake parameter types.
#define IACP_PARAM_PID 2
#define IACP_PARAM_TIMEO 3
#define IACP_PARAM_SNDBUF 4
#define IACP_PARAM_RCVBUF 5

// Alert cause codes (texts by iacpAlertString).
#define IACP_ALERT_NONE 0
#define IACP_ALERT_DISCONNECT 1
#define IACP_ALERT_REQUEST_COMPLETE 2
#define IACP_ALERT_IO_ERROR 3
#define IACP_ALERT_SERVER_FAULT 4
#define IACP_ALERT_SERVER_BUSY 5
#define IACP_ALERT_FAILED_AUTH 6
#define IACP_ALERT_ACCESS_DENIED 7
#define IACP_ALERT_REQUEST_DENIED 8
#define IACP_ALERT_SHUTDOWN 9
#define IACP_ALERT_PROTOCOL_ERROR 10
#define IACP_ALERT_ILLEGAL_DATA 11

// Error levels (iacpErrorLevel); NON-FATAL is never produced and serves as
// the default tolerance.
#define IACP_ERR_NONE 0
#define IACP_ERR_TRANSIENT 1
#define IACP_ERR_NONFATAL 2
#define IACP_ERR_FATAL 3

// The floor of at_timeo for a new handle (the handshake may lower it).
#define IACP_MINTIMEO 30000

// Connection attempts of one iacpConnect, the first included. With the
// default pause of 10 s a server that keeps refusing is given up after
// about 70 s: an ISI reconnection, whose attempts come 5, 15, ..., 65 s
// after the drop, rides out a server restart of up to 55 s with a margin
// of one attempt.
#define IACP_MAX_CONNECT_ATTEMPTS 7
// Of those, the attempts whose server accepted the connection and then left
// the handshake unanswered for a whole time-out: a server that does so
// twice is not answering, and waiting out every attempt would keep the
// caller for minutes.
#define IACP_MAX_SILENT_ATTEMPTS 2

typedef struct {
    UINT32 at_timeo;   // socket I/O time-out of one wait, msec
    UINT32 at_sndbuf;  // TCP send buffer to request, 0 = system default
    UINT32 at_rcvbuf;  // TCP receive buffer to request, 0 = system default
    UINT32 at_maxerr;  // highest error level still retried when connecting
    bool at_retry;     // retry failed connection attempts
    UINT32 at_wait;    // pause between connection attempts, msec
    char *at_dbgpath;  // traffic-dump file, or NULL
    INT32 at_nrts;     // 1 selects the NRTS handshake (not supported)
    // Retry a refused attempt like a time-out: for a peer that has already
    // served this client, whose refusal means a server being restarted.
    bool at_retry_refused;
} IACP_ATTR;

// 30000, 0, 0, NON-FATAL, retry, 10000, no dump, IACP handshake, a
// refusal not retried.
extern const IACP_ATTR IACP_DEFAULT_ATTR;

// Frame and byte statistics of one direction.
typedef struct {
    pthread_mutex_t *mutex;  // the owning handle's mutex
    UINT32 nbytes;           // bytes of complete reads or writes
    UINT32 nframes;
    UINT32 maxlen;           // payload lengths
    UINT32 minlen;
    UINT32 meanlen;
    UINT32 rmslen;
    UINT64 sum;
    UINT64 sumsq;
} IACP_STATS;

typedef struct {
    int sd;                  // -1 when not connected
    time_t connect;          // when the TCP connection was made
    int port;
    char peer_addr[16];      // dotted IPv4 address
    char peer_name[1024];
    UINT32 peer_pid;         // from the handshake
    char peer_ident[1024];   // "pid%lu@%s" after the handshake
    IACP_ATTR attr;          // at_dbgpath is the handle's own copy
    int recv_error;          // errno of the last receive step
    int recv_status;         // error level of the last receive failure
    time_t recv_tstamp;
    IACP_STATS recv_stats;
    int send_error;
    time_t send_tstamp;
    IACP_STATS send_stats;
    UINT32 seqno;            // next frame sequence number
    UINT32 rseqno;           // that of the last frame received, when rseqnoKnown
    bool rseqnoKnown;
    pthread_mutex_t mutex;   // send path and every field the queries read
    LOGIO *lp;
    int debug;
    bool disabled;           // set by the first failed send
    FILE *dbgfp;             // traffic-dump file
    // Caller's stop byte (the value 1 stops connection retries), or NULL.
    const UINT8 *abort;
    // The job's retry budget, or NULL: every connection attempt takes from
    // it, and one it refuses ends the connecting.
    RETRY_BUDGET *budget;
    // Bytes taken from the socket ahead of the frame parts that read them,
    // rbuf[rpos .. rlen), so that a stream of frames costs one receive call
    // per buffer rather than four per frame. Only the receiving thread
    // touches them; a handshake, which starts every connection, empties it.
    UINT32 rpos;
    UINT32 rlen;
    UINT8 rbuf[IACP_READ_AHEAD];
} IACP_HANDLE;

typedef struct {
    UINT32 seqno;
    UINT32 type;
    UINT32 len;
    UINT8 *payload;
    bool verified;
    UINT32 sigid;
    UINT32 siglen;
    UINT8 sig[IACP_MAXSIGLEN];
} IACP_FRAME;

// Frames that arrived out of turn: all of one type.
typedef struct {
    UINT32 type;  // 0 while the list is empty
    LIST_HANDLE list;
} IACP_INCOMING;

// Opening and closing.
IACP_HANDLE *iacpOpen(const char *server, int port, const IACP_ATTR *attr, LOGIO *lp, int debug);
// iacpOpen whose connection ends as soon as *abort holds 1: it is looked at
// while connecting, in the handshake, during the pause between attempts and
// in every later wait on the peer, which then fails with ECANCELED; abort
// may be NULL.
IACP_HANDLE *iacpOpenAbortable(const char *server, int port, const IACP_ATTR *attr, LOGIO *lp, int debug,
                               const UINT8 *abort);
// iacpOpenAbortable whose attempts take from budget (may be NULL): once it
// is spent the open fails with the last reason the budget noted.
IACP_HANDLE *iacpOpenBudgeted(const char *server, int port, const IACP_ATTR *attr, LOGIO *lp, int debug,
                              const UINT8 *abort, RETRY_BUDGET *budget);
bool iacpInitHandle(IACP_HANDLE *iacp, const char *server, int port, const IACP_ATTR *attr, LOGIO *lp, int debug);
bool iacpConnect(IACP_HANDLE *iacp);
bool iacpReconnect(IACP_HANDLE *iacp);
// Sends an alert with the cause; when it went out the handle is closed and
// NULL returned, else the still-open handle is returned for the caller to close.
IACP_HANDLE *iacpDisconnect(IACP_HANDLE *iacp, UINT32 cause);
IACP_HANDLE *iacpClose(IACP_HANDLE *iacp);
IACP_HANDLE *iacpFree(IACP_HANDLE *iacp);

// Handshakes.
bool iacpClientHandshake(IACP_HANDLE *iacp);
bool iacpServerHandshake(IACP_HANDLE *iacp);
bool iacpNrtsClientHandshake(IACP_HANDLE *iacp);
bool iacpNrtsServerHandshake(IACP_HANDLE *iacp);

// Frames.
bool iacpSendFrame(IACP_HANDLE *iacp, IACP_FRAME *frame);
bool iacpRecvFrame(IACP_HANDLE *iacp, IACP_FRAME *frame, UINT8 *buf, UINT32 buflen);
bool iacpSendEmptyMessage(IACP_HANDLE *iacp, UINT32 type);
bool iacpSendUINT16(IACP_HANDLE *iacp, UINT32 type, UINT16 value);
bool iacpSendUINT32(IACP_HANDLE *iacp, UINT32 type, UINT32 value);
bool iacpSendNrtsFrame(IACP_HANDLE *iacp, IACP_FRAME *frame);
// The cause code of an alert frame; 0xFFFFFFFF with EINVAL for anything else.
UINT32 iacpAlertCauseCode(const IACP_FRAME *frame);

// Signatures: frames are sent unsigned; a received frame counts as verified
// only when it carries no signature bytes.
bool iacpSignFrame(IACP_HANDLE *iacp, IACP_FRAME *frame);
bool iacpVerifyFrame(IACP_FRAME *frame);
bool iacpSignatureOK(const IACP_FRAME *frame);
bool iacpAuthInit(void);

// Texts.
const char *iacpAlertString(UINT32 code);
int iacpErrorLevel(int error);
const char *iacpMaxerrString(UINT32 level);
const char *iacpPeerIdent(IACP_HANDLE *iacp);

// Statistics.
void iacpInitStats(IACP_STATS *stats, pthread_mutex_t *mutex);
void iacpIncrByteCounter(IACP_STATS *stats, UINT32 n, bool locked);
void iacpUpdateFrameStats(IACP_STATS *stats, UINT32 len, bool locked);
IACP_STATS *iacpGetSendStats(IACP_HANDLE *iacp, IACP_STATS *out);
IACP_STATS *iacpGetRecvStats(IACP_HANDLE *iacp, IACP_STATS *out);

// Queries, each under the handle's mutex.
time_t iacpGetStartTime(IACP_HANDLE *iacp);
int iacpGetSendError(IACP_HANDLE *iacp);
time_t iacpGetSendTstamp(IACP_HANDLE *iacp);
int iacpGetRecvError(IACP_HANDLE *iacp);
int iacpGetRecvStatus(IACP_HANDLE *iacp);
time_t iacpGetRecvTstamp(IACP_HANDLE *iacp);
int iacpGetDebug(IACP_HANDLE *iacp);
INT64 iacpGetTimeoutInterval(IACP_HANDLE *iacp);
INT64 iacpGetRetryInterval(IACP_HANDLE *iacp);
UINT32 iacpGetMaxError(IACP_HANDLE *iacp);
bool iacpGetRetry(IACP_HANDLE *iacp);
bool iacpGetDisabled(IACP_HANDLE *iacp);
LOGIO *iacpGetLogio(IACP_HANDLE *iacp);
IACP_ATTR *iacpGetAttr(IACP_HANDLE *iacp, IACP_ATTR *out);
void iacpPrintAttr(FILE *fp, const IACP_ATTR *attr);

// Traffic dumps (nothing is written without a dump file).
void iacpDumpDataPreamble(IACP_HANDLE *iacp, const IACP_FRAME *frame, const char *label, const UINT8 *bytes, int n);
void iacpDumpDataPayload(IACP_HANDLE *iacp, const IACP_FRAME *frame, const char *label);
void iacpDumpSignaturePreamble(IACP_HANDLE *iacp, const IACP_FRAME *frame, const char *label, const UINT8 *bytes,
                               int n);

// Frames that arrived out of turn.
void iacpInitIncoming(IACP_INCOMING *incoming);
void iacpResetIncoming(IACP_INCOMING *incoming);
