// XFER client: one request (configuration or waveforms) over TCP to an XFER
// waveform server, the configuration reply that acknowledges it, and the
// waveform messages that follow until the end of data.
//
// Every message is a big-endian INT32 length N and N bytes of body. A length
// of 0 is a break; the next message then carries an INT32 code: 0 heartbeat,
// 1 end of data, any other value an error code (see Xfer_ErrStr).
//
// The message buffer, the error code and the decoders' scratch areas are
// single process-wide objects: one XFER exchange may run in the process at a
// time.
#ifndef XFER_XFER_H
#define XFER_XFER_H

#include "budget/budget.h"

#include <atomic>
#include <stdint.h>

#define XFER_PORT 14002       // default TCP port of XFER servers
#define XFER_SOCKBUF 71680    // socket buffer size used when the request gives none
#define XFER_MAXSTA 256       // stations in a request or configuration
#define XFER_MAXCHN 128       // channels per station
#define XFER_MAXDAT 8192      // data bytes of a gen1, raw or ida message
#define SEED_PAKLEN 4096      // data bytes of a seed message
#define XFER_MAXSAMP 8192     // samples of a converted packet
#define XFER_BUFLEN 2759696   // largest message body that can be received
// A decompressed IDA10 record (64-byte header and 4080 32-bit samples) is
// larger than the 8192 bytes an ida message may carry on the wire; the ida
// data area holds it.
#define XFER_MAXIDA 16384

#define XFER_NAMLEN 8         // names travel as 8 NUL-padded bytes: 7 characters

// Request types and the only protocol version.
#define XFER_CNFREQ 1
#define XFER_WAVREQ 2
#define XFER_PROTOCOL 1

// Configuration reply and waveform format codes.
#define XFER_CNFGEN1 1
#define XFER_CNFGEN2 2
#define XFER_WAVGEN1 1
#define XFER_WAVSEED 2
#define XFER_WAVRAW 3
#define XFER_WAVIDA 4

// Codes of xfer_errno (texts from Xfer_ErrStr).
#define XFER_EPROTOCOL 1
#define XFER_EREQUEST 2
#define XFER_EFORMAT 3
#define XFER_ENOSUCH 4
#define XFER_EFAULT 5
#define XFER_EBUSY 6
#define XFER_EREFUSED 7
#define XFER_EREJECT 8
#define XFER_EHANDLER 9
#define XFER_ELIMIT 10
#define XFER_EINVAL 11
#define XFER_ETOOBIG 12
#define XFER_ETIMEDOUT 13
#define XFER_EHANGUP 14
#define XFER_ENOPEER 15
#define XFER_EIO 16
#define XFER_ECONNECT 17

// Break codes.
#define XFER_HEARTBEAT 0
#define XFER_FINISHED 1

// ---- Requests ----------------------------------------------------------

struct xfer_chnreq {
    char name[XFER_NAMLEN];
    double beg;  // epoch seconds of the wanted window
    double end;
};

struct xfer_stareq {
    char name[XFER_NAMLEN];
    int nchn;    // at most XFER_MAXCHN
    struct xfer_chnreq chn[XFER_MAXCHN];
};

// Filled by the caller, read (and partly rewritten) by Xfer_Connect2.
struct xfer_req {
    int protocol;       // only 1
    int type;           // XFER_CNFREQ or XFER_WAVREQ
    int timeout;        // always sent as 30
    int sndbuf;         // socket buffers; 0 or less means XFER_SOCKBUF
    int rcvbuf;
    int client_id;      // the caller's process id
    int preamble_flag;  // callers put 1
    int option1;        // waveform requests only: callers put 1, 0, 1
    int option2;
    int option3;
    int nsta;           // waveform requests only; at most XFER_MAXSTA
    struct xfer_stareq sta[XFER_MAXSTA];
};

// ---- Configuration -------------------------------------------------------

struct xfer_chncnf {
    char name[XFER_NAMLEN];
    char instype[XFER_NAMLEN];
    int wrdsiz;     // bytes per sample: 2, 4 or 8
    int order;      // byte-order word of the samples (compare util_order())
    float sint;     // sample interval, seconds, rounded to the millisecond
    float calib;
    float calper;
    float vang;
    float hang;
    double beg;     // span of data the server holds
    double end;
    // Format 2 only.
    int type;
    int hlen;
    int dlen;
    int nrec;
    int nhide;
    int latency;
};

struct xfer_stacnf {
    char name[XFER_NAMLEN];
    float lat;
    float lon;
    float elev;
    float depth;
    int nchn;       // at most XFER_MAXCHN
    struct xfer_chncnf chn[XFER_MAXCHN];
};

// The server's configuration reply. Large (some 2.7 MB): allocate it.
struct xfer_cnf {
    int format;     // 1 or 2
    int aux;        // kept, not used
    int nsta;       // at most XFER_MAXSTA
    struct xfer_stacnf sta[XFER_MAXSTA];
};

// ---- Waveform messages ---------------------------------------------------

struct xfer_gen1 {
    int sta;        // station entry of the configuration
    int chn;        // channel entry within that station
    double tofs;    // time of the first sample
    int tear;       // non-zero: does not continue the previous packet
    int comp;       // 0 none, 1 IDA first differences (0 after decoding)
    int nsamp;
    int nbyte;
    alignas(8) char data[XFER_MAXDAT];  // after decoding: nsamp host-order samples
};

struct xfer_seed {
    int nbyte;
    char data[SEED_PAKLEN];
};

struct xfer_raw {
    int nbyte;
    char data[XFER_MAXDAT];
};

struct xfer_ida {
    int rev;
    int comp;
    int nbyte;
    char data[XFER_MAXIDA];
};

struct xfer_wav {
    int format;     // XFER_WAVGEN1 .. XFER_WAVIDA
    // Bytes of the message beyond the packet its header announces (0 when
    // the header could not be read whole): set by xfer_DecodeWav.
    int extra;
    union {
        struct xfer_gen1 gen1;
        struct xfer_seed seed;
        struct xfer_raw raw;
        struct xfer_ida ida;
    };
};

// A gen1 packet joined with its station and channel.
struct xfer_packet {
    char sta[XFER_NAMLEN];
    float lat;
    float lon;
    float elev;
    float depth;
    char chn[XFER_NAMLEN];
    char instype[XFER_NAMLEN];
    float sint;
    float calib;
    float calper;
    float vang;
    float hang;
    double beg;
    double end;     // time of the last sample
    int tear;
    int nsamp;
    int32_t *data;  // nsamp host-order samples: into the xfer_wav (4-byte
                    // channels) or into samples (2-byte channels, widened)
    int32_t samples[XFER_MAXSAMP];
};

// The older converted packet header of Xfer_CvtNRTS.
struct xfer_nrts_packet {
    char sname[XFER_NAMLEN];
    char cname[XFER_NAMLEN];
    char instype[XFER_NAMLEN];
    double beg;
    char beg_code;
    int16_t beg_qual;
    double end;
    char end_code;
    int16_t end_qual;
    float tear;
    float sint;
    float calib;
    float calper;
    float vang;
    float hang;
    int nsamp;
    int wrdsiz;
    int order;
    int hlen;
    int dlen;
    int nbyte;
    char *header;
    char *data;
};

// Wire time: whole seconds and microseconds.
struct xfer_time_pair {
    int32_t sec;
    uint32_t usec;
};

// ---- Process-wide state --------------------------------------------------

extern char *Xfer_Buffer;  // the one message buffer
extern int Xfer_Buflen;    // XFER_BUFLEN
extern int xfer_errno;     // code of the last failure

// ---- Calls -----------------------------------------------------------------

// Connects to host (name or dotted address) on port (or on the TCP port of
// service when given), sends req and decodes the reply into cnf. Returns the
// socket or -1 with xfer_errno set. retry: 0 one attempt; non-zero tries
// again after transient connection failures (and after any send or reply
// failure when negative), waiting (n mod 4) x 30 s before
// attempt n + 1, at most XFER_MAXATTEMPTS attempts and never past a set stop
// flag (Xfer_SetStopFlag). protocol_name and spare are not used.
int Xfer_Connect2(const char *host, const char *service, int port, const char *protocol_name,
                  struct xfer_req *req, struct xfer_cnf *cnf, int retry, int spare);
#define XFER_MAXATTEMPTS 3

// Receives the next waveform message: 0 decoded into wav, 1 end of data
// (xfer_errno 0), 2 a message received whole whose body does not decode
// (xfer_errno says why; wav is partly filled, and the next call reads the
// message after it), -1 failure. Heartbeats are consumed; each wait, also
// within a message, is asked of the retry budget first (Xfer_SetBudget).
int Xfer_RecvWav(int sd, struct xfer_cnf *cnf, struct xfer_wav *wav);

// Text of xfer_errno, in static storage.
const char *Xfer_ErrStr(void);

// Closes sd (when > 0), logs the status and ends the process.
void Xfer_Exit(int sd, int status);

int XferLibInit(void);

// The caller's stop request: while *flag is non-zero, Xfer_Connect2 makes no
// further attempt and ends its pauses. NULL clears it.
void Xfer_SetStopFlag(const std::atomic<int> *flag);

// The caller's retry budget (budget/budget.h): every connection attempt of
// Xfer_Connect2 takes from it, Xfer_RecvWav asks it before each wait, and
// once it is spent no further attempt or wait is made (XFER_ETIMEDOUT).
// NULL clears it.
void Xfer_SetBudget(RETRY_BUDGET *budget);

// Waits of the protocol, in milliseconds: the unit of the pause between
// connection attempts (30000), the send wait (30000) and the receive wait
// (120000). A value of 0 or less restores the default. For tests.
void Xfer_SetWaits(int retry_unit_ms, int send_ms, int recv_ms);

int xfer_SendReq(int sd, struct xfer_req *req);
int xfer_RecvCnf(int sd, struct xfer_cnf *cnf);
// buf: 4 free bytes, then len bytes of body.
int xfer_SendMsg(int sd, char *buf, int len);
int xfer_RecvMsg(int sd, char *buf, int maxlen, int *len);

// Wire time of an epoch time (static storage) and back.
struct xfer_time_pair *xfer_time(double t);
double xfer_dtime(const struct xfer_time_pair *pair);

// Decoders of received bodies of len bytes: 0 or -1 with xfer_errno set.
int xfer_DecodeCnf(struct xfer_cnf *cnf, const char *body, int len);
int xfer_DecodeWav(struct xfer_cnf *cnf, struct xfer_wav *wav, const char *body, int len);

// Joins a decoded gen1 message with its configuration entries.
int xfer_Convert(struct xfer_cnf *cnf, struct xfer_wav *wav, struct xfer_packet *packet);
int Xfer_CvtNRTS(struct xfer_cnf *cnf, struct xfer_wav *wav, struct xfer_nrts_packet *out);

// Sample interval rounded to the nearest millisecond.
float round_sint(float sint);
// The sample rate of a single-precision interval, taken at the seven
// significant digits the interval carries: 1 / 0.05f is 19.9999997, the
// rate 20. -1.0 when the interval is not a positive number.
double xfer_SampleRate(float sint);

#endif
