// SeedLink client (and the records the ArcLink client rides on): logging,
// text and time helpers, the platform layer, the connection description,
// connection and negotiation, Mini-SEED record parsing and the collection
// loop. Plain records and free functions; every call is synchronous and a
// description belongs to one thread at a time.
#pragma once

#include "budget/budget.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <sys/socket.h>

// ---------------------------------------------------------------------------
// Sizes and constants

#define SL_DEFAULT_PORT "18000"       // SeedLink servers
#define SL_ARCLINK_DEFAULT_PORT "18001"  // ArcLink servers
#define SL_PROTO_VERSION "3.1"        // newest protocol version the client asks for

#define SL_HEADER_SIZE 8              // "SL" + 6 hex digits, or "SLINFO" + 2
#define SL_RECORD_SIZE 512            // Mini-SEED record carried by a packet
#define SL_PACKET_SIZE (SL_HEADER_SIZE + SL_RECORD_SIZE)
#define SL_FIXED_HEADER 48            // fixed section of a record's header
#define SL_BUF_SIZE 8192              // receive buffer of a connection
#define SL_MAX_LOG 200                // a log message is at most SL_MAX_LOG - 1 characters
#define SL_MAX_HOST 300               // host part of server_address, NUL included
#define SL_MAX_SELECTOR 8             // characters of one stream selector
#define SL_MAX_SEQNUM 0xFFFFFF        // sequence numbers run 0 .. SL_MAX_SEQNUM
#define SL_TIMESTAMP_SIZE 20          // "YYYY,MM,DD,hh,mm,ss" + NUL
#define SL_REPLY_WAIT_READS 600       // empty reads (50 ms apart) before a reply is given up
#define SL_MAX_REFUSAL 512            // refusal texts of one negotiation, NUL included

// Packet kinds returned by sl_packettype.
#define SLPKT_DATA 0
#define SLPKT_DETECTION 1
#define SLPKT_CALIBRATION 2
#define SLPKT_TIMING 3
#define SLPKT_MESSAGE 4
#define SLPKT_BLOCKETTE 5
#define SLPKT_OTHER 6
#define SLPKT_INFO 7       // INFO packet, more follow
#define SLPKT_INFO_LAST 8  // INFO packet, the last one

// link_state of SLconnstate
#define SL_LINK_DOWN 0
#define SL_LINK_UP 1
#define SL_LINK_DATA 2

// query_kind of SLconnstate
#define SL_QUERY_NONE 0
#define SL_QUERY_INFO 1
#define SL_QUERY_KEEPALIVE 2

// ---------------------------------------------------------------------------
// Logging

typedef void (*SLlogprint)(const char *text);

struct SLlogpar {
    SLlogprint log_print;    // normal messages; null: standard output
    const char *log_prefix;  // before normal and diagnostic messages; not owned
    SLlogprint diag_print;   // diagnostics and errors; null: standard error
    const char *err_prefix;  // before errors; null: "error: "; not owned
    int verbosity;           // messages with a greater verbosity are not printed
};

// Process-wide log parameters; written only through sl_loginit.
extern SLlogpar gSLlog;

struct slcd_s;

void sl_loginit(int verbosity, SLlogprint log_print, const char *logprefix, SLlogprint diag_print,
                const char *errprefix);
void sl_loginit_r(slcd_s *slcd, int verbosity, SLlogprint log_print, const char *logprefix,
                  SLlogprint diag_print, const char *errprefix);
SLlogpar *sl_loginit_rl(SLlogpar *log, int verbosity, SLlogprint log_print, const char *logprefix,
                        SLlogprint diag_print, const char *errprefix);
void sl_loginit_main(SLlogpar *log, int verbosity, SLlogprint log_print, const char *logprefix,
                     SLlogprint diag_print, const char *errprefix);

// level: 0 normal, 1 diagnostic, 2 or more error, negative nothing.
int sl_log(int level, int verbosity, const char *format, ...) __attribute__((format(printf, 3, 4)));
int sl_log_r(const slcd_s *slcd, int level, int verbosity, const char *format, ...)
    __attribute__((format(printf, 4, 5)));
int sl_log_rl(SLlogpar *log, int level, int verbosity, const char *format, ...)
    __attribute__((format(printf, 4, 5)));
int sl_log_main(SLlogpar *log, int level, int verbosity, const char *format, va_list ap)
    __attribute__((format(printf, 4, 0)));

// ---------------------------------------------------------------------------
// Text and time helpers

// One part of a text split by sl_strparse.
struct SLstrlist {
    char *element;
    SLstrlist *next;
};

int sl_globmatch(const char *string, const char *pattern);
int sl_doy2md(int year, int jday, int *month, int *mday);
int sl_strparse(const char *string, const char *delim, SLstrlist **list);
int sl_strncpclean(char *dest, const char *source, int length);
int sl_readline(int fd, char *buffer, int buflen);
double sl_dtime(void);

// 1 when the text may go into a command line: no control character and,
// unless blanks is non-zero, no blank (blanks separate the command's fields).
int sl_checktext(const char *text, int blanks);

// ---------------------------------------------------------------------------
// Platform layer

int slp_sockstartup(void);
int slp_sockconnect(int sock, const struct sockaddr *inetaddr, int addrlen);
int slp_sockclose(int sock);
int slp_socknoblock(int sock);
int slp_noblockcheck(void);
int slp_getaddrinfo(const char *nodename, const char *nodeport, struct sockaddr *addr, size_t *addrlen);
int slp_openfile(const char *filename, char perm);
const char *slp_strerror(void);
double slp_dtime(void);
int slp_usleep(unsigned long int useconds);

// ---------------------------------------------------------------------------
// Connection description

// The last record received of one stream of a station: where a reconnect
// inside a time window asks the station to resume.
struct slstream_s {
    char loc[3];   // location code as the record holds it, blanks kept
    char chan[4];  // channel code, blanks kept
    double start;  // start of the record, epoch seconds (time correction applied)
    slstream_s *next;
};

// One requested station.
struct slstation_s {
    char *net;        // network pattern; "XX" in uni-station mode
    char *sta;        // station pattern; "UNI" in uni-station mode
    char *selectors;  // blank-separated stream selectors, or null
    int seqnum;       // sequence number of the last packet received, -1 none
    char timestamp[SL_TIMESTAMP_SIZE];  // start of the last packet received, or empty
    slstation_s *next;
    slstream_s *received;  // last record of each stream received; owned
};

// State of the collection loop, one per description.
struct SLconnstate {
    char packet_buf[SL_BUF_SIZE];
    int buf_end;
    int buf_pos;
    int8_t info_expected;
    int8_t timeout_trigger;    // -1 restart, 0 running, 1 fired
    int8_t delay_trigger;      // -1 restart, 1 waiting, 0 elapsed
    int8_t keepalive_trigger;  // -1 restart, 0 running, 1 fired
    double timeout_start;
    double delay_start;
    double keepalive_start;
    int link_state;  // SL_LINK_*
    int query_kind;  // SL_QUERY_*
    // Framing lost: the bytes from buf_pos on are searched for the next
    // packet; lost_bytes counts what was passed over since the loss.
    int8_t resyncing;
    int64_t lost_bytes;
    // The last packet handed out or passed over whole, while the bytes
    // behind it are the next ones received (last_size 0: none): where the
    // framing breaks right behind it, the next packet may begin inside it.
    char last_packet[SL_BUF_SIZE];
    int last_size;
};

// What the caller of sl_collect controls.
struct SLuserctl {
    int *stop;     // non-zero stops the loop (read atomically); may be null
    int timeout;   // seconds without progress before sl_collect returns -2
    int spare;     // not read
    int *counter;  // counts failed connects, failed negotiations, empty polls; may be null
};

struct slcd_s {
    slstation_s *streams;
    char *server_address;  // "host:port"; owned
    char *window_begin;    // "Y,M,D,h,m,s" or null; owned
    char *window_end;      // same, or null; owned
    int8_t resume;
    int8_t multi_station;
    int8_t dial_up;
    int8_t batch_mode;  // 0 off, 1 requested, 2 accepted
    int8_t resume_with_time;
    int8_t terminate;
    int keepalive_interval;
    int net_timeout;
    int reconnect_delay;
    // The same two waits in fractions of seconds where they are above 0:
    // the reconnect delay, and the time without progress that ends
    // sl_collect in place of the user control's time-out. 0 by default;
    // only tests shorten the waits so.
    double reconnect_wait;
    double quiet_wait;
    float server_version;
    const char *pending_info;  // not owned
    int socket;
    SLconnstate *state;  // owned
    SLlogpar *log;       // owned; null: gSLlog

    // ArcLink extension
    int arclink;
    char user[128];
    char passwd[128];
    int logged_in;
    char reqid[32];
    int reqstate;  // 0 none, 1 request id known, 2 download begun
    char *buf;     // owned
    int bufsize;
    int buflen;
    int64_t dlsize;
    int end_seen;
    int end_len;
    char tail[12];
    int tail_len;
    // A download that stopped short (a stall, a stop, a cut connection)
    // after bytes of the call had come: those bytes were handed out, and
    // this result (-1, -4) is what every later al_dload call returns.
    int dl_failed;

    // What the server refused in the last multi-station negotiation: one
    // "[NET_STA] ..." text per refused station, joined by "; " (empty when
    // nothing was refused). refused_all is 1 when it refused every station;
    // sl_collect then ends at once with 0 instead of retrying.
    char refusal[SL_MAX_REFUSAL];
    int8_t refused_all;

    // errno of the last failed connection attempt, 0 after a successful
    // one. A server that refuses the connection (ECONNREFUSED) before any
    // data arrived (data_seen) sets terminate as well: nobody listens there,
    // so retrying until the user's time-out would only delay the failure.
    int connect_errno;
    // Connections that broke while data were expected, and packets thrown
    // away because they were no SeedLink packets: the reason a collection
    // that ends in a time-out can give. Where the framing was lost, the
    // bytes up to the next packet are passed over (skipped_bytes, in all),
    // and each whole packet's length of them counts as one packet that may
    // have been lost there.
    int link_drops;
    int bad_packets;
    int64_t skipped_bytes;
    // Times the framing broke, also where the next packet began inside the
    // one before, which was then cut short by lost bytes and no byte was
    // passed over.
    int framing_breaks;
    // Packets cut short right before the server's closing reply, their
    // rest lost: the bytes lost there may have held further packets.
    int cut_short;
    // Packets of which only a beginning, its header whole, had come when
    // the link broke, and the sequence number of the latest: a server
    // asked again sends it anew; where none comes, what it held is lost.
    int link_cut_packets;
    int link_cut_sequence;
    // The fixed header of the record that began the last stretch passed
    // over, where a whole record began right behind a damaged packet
    // header (a garbled sequence number, say); all zero when none did.
    char skipped_record[SL_FIXED_HEADER];
    // 1: a data packet whose record matches no requested station is handed
    // out as well, for the caller to check and name (a record damaged
    // behind an intact SeedLink header), instead of being skipped here.
    int8_t hand_unmatched;

    // The caller's stop flag (read atomically), or null. Non-zero ends a
    // connection attempt, the wait for a reply and the client's pauses
    // within a tenth of a second. sl_collect takes its user control's flag
    // when none is set.
    int *stop;
    // Replies the server owed and never sent within the reply wait: a
    // server that accepts and then says nothing, which a caller names as
    // such instead of as a failed connection.
    int reply_timeouts;
    // Set once data arrived in a collection. A refusal after that is a
    // server being restarted: it is retried like a dropped link instead of
    // ending the collection.
    int8_t data_seen;
    // The caller's retry budget, or null: sl_collect takes one attempt from
    // it for every connection it makes and returns -2 once it is spent
    // (budgetSpent then tells this from the user time-out).
    RETRY_BUDGET *budget;
    // Called with quiet_arg, on the collecting thread, after each wait of
    // sl_collect's data phase that brought no byte (half a second): the
    // caller may show what it held back while the link was busy. May be
    // null.
    void (*quiet)(void *quiet_arg);
    void *quiet_arg;
};

slcd_s *sl_newslcd(void);
void sl_freeslcd(slcd_s *slcd);
int sl_addstream(slcd_s *slcd, const char *net, const char *sta, const char *selectors, int seqnum,
                 const char *timestamp);
int sl_setuniparams(slcd_s *slcd, const char *selectors, int seqnum, const char *timestamp);
int sl_parse_streamlist(slcd_s *slcd, const char *streamlist, const char *defselect);
int sl_read_streamlist(slcd_s *slcd, const char *streamfile, const char *defselect);
int sl_request_info(slcd_s *slcd, const char *infostr);
void sl_terminate(slcd_s *slcd);
int sl_checkslcd(const slcd_s *slcd);
// Sleeps usec microseconds in slices of at most 100 ms; false as soon as
// the description's stop flag (slcd->stop) is set.
bool sl_pause(const slcd_s *slcd, unsigned long usec);

// ---------------------------------------------------------------------------
// Connection and negotiation

int sl_connect(slcd_s *slcd, int sayhello);
int sl_sayhello(slcd_s *slcd);
int sl_configlink(slcd_s *slcd);
int sl_negotiate_uni(slcd_s *slcd);
int sl_negotiate_multi(slcd_s *slcd);
int sl_batchmode(slcd_s *slcd);
int sl_send_info(slcd_s *slcd, const char *info_level, int verbosity);
int sl_ping(slcd_s *slcd, char *serverid, char *site);
int sl_senddata(slcd_s *slcd, const void *buffer, size_t buflen, const char *ident, void *resp,
                int resplen);
int sl_recvresp(slcd_s *slcd, void *buffer, size_t maxbytes, const char *command, const char *ident);
int sl_recvdata(slcd_s *slcd, void *buffer, size_t maxbytes, const char *ident);
int sl_checksock(int sock, int tsec, int usec);
int sl_disconnect(slcd_s *slcd);
int sl_checkversion(const slcd_s *slcd, float version);

// ---------------------------------------------------------------------------
// Mini-SEED record parsing
// >>> SLMSrecord_s and the sl_msr_* prototypes go here (msrecord.cpp) >>>

// Time of the first sample, as the fixed header holds it.
struct SLbtime {
    uint16_t year;
    uint16_t day;     // day of the year, 1-366
    uint8_t hour;
    uint8_t min;
    uint8_t sec;
    uint8_t unused;
    uint16_t fract;   // units of 0.0001 s
};

// The 48-byte fixed section of data header, binary fields in host order.
// The code fields are blank-padded and not NUL-terminated.
struct SLfsdh {
    char sequence_number[6];
    char dataquality;
    char reserved;
    char station[5];
    char location[2];
    char channel[3];
    char network[2];
    SLbtime start_time;
    uint16_t num_samples;
    int16_t samprate_fact;
    int16_t samprate_mult;
    uint8_t act_flags;
    uint8_t io_flags;
    uint8_t dq_flags;
    uint8_t num_blockettes;
    int32_t time_correct;
    uint16_t begin_data;
    uint16_t begin_blockette;
};

// Copies of the blockettes the parser keeps, fields in host order.
struct SLblkt100 {
    uint16_t blkt_type;
    uint16_t next_blkt;
    float samprate;
    int8_t flags;
    uint8_t reserved[3];
};

struct SLblkt1000 {
    uint16_t blkt_type;
    uint16_t next_blkt;
    uint8_t encoding;
    uint8_t word_swap;  // 0 little-endian, 1 big-endian
    uint8_t rec_len;    // the record is 2 to this power bytes
    uint8_t reserved;
};

struct SLblkt1001 {
    uint16_t blkt_type;
    uint16_t next_blkt;
    uint8_t timing_qual;
    int8_t usec;
    uint8_t reserved;
    uint8_t frame_cnt;
};

// One parsed Mini-SEED record; re-used across parses, freed by sl_msr_free.
struct SLMSrecord_s {
    const char *record;     // the raw record, not owned
    SLfsdh header;
    SLblkt100 *blk100;      // owned, or null
    SLblkt1000 *blk1000;
    SLblkt1001 *blk1001;
    // The decoded samples, owned, or null: signed 32-bit integers, or for
    // FLOAT32 and FLOAT64 records the IEEE values as sample_type says.
    int32_t *samples;
    int32_t sample_count;   // -1 when not decoded
    int8_t unpack_error;    // 0, or the decoder's negative code
    // 1 when the last decoded Steim sample differs from the record's
    // reverse integration constant: the samples are kept, but the record is
    // damaged.
    int8_t xn_mismatch;
    // The parser's own sample buffer, kept from one parse to the next so
    // that a record re-used for a stream of records allocates once; samples
    // points into it after a decode. Only the parser and sl_msr_free touch
    // these two.
    int32_t *sample_buffer;
    int32_t sample_room;    // 32-bit words the buffer holds
    // What samples holds: 'i' int32, 'f' float, 'd' double.
    char sample_type;
    // The byte order the last unpack read the data in (its swapflag).
    int8_t data_swap;
};
typedef SLMSrecord_s SLMSrecord;

SLMSrecord *sl_msr_new();
void sl_msr_free(SLMSrecord **msr);
// Parses the record at rec, bounded by recsize bytes, into *msr (re-used, or
// created when null). Returns *msr, or null on failure, after which *msr is
// freed and set to null.
SLMSrecord *sl_msr_parse_size(SLlogpar *log, const char *rec, SLMSrecord **msr,
                              int8_t blktflag, int8_t unpackflag, int recsize);
SLMSrecord *sl_msr_parse(SLlogpar *log, const char *rec, SLMSrecord **msr,
                         int8_t blktflag, int8_t unpackflag);
int sl_msr_unpack(SLlogpar *log, SLMSrecord *msr, int swapflag);
// Where the data of an unpacked record end: the offset past the last word
// (Steim) or value that holds one of its samples; bytes after it carry
// nothing a reader takes. -1 when the record's samples were not decoded.
int sl_msr_dataend(const SLMSrecord *msr);
// The differences one Steim data word at p holds under its two-bit code
// (1 to 3) in frames of flavour 1 or 2, into d (room for 7); their number,
// or a negative code where the word's own sub-code names no form. swap is
// non-zero for the byte order opposite to this host's.
int sl_steim_word(const uint8_t *p, uint32_t code, int swap, int flavour, int32_t *d);
int sl_msr_print(SLlogpar *log, SLMSrecord *msr, int details);
char *sl_msr_srcname(SLMSrecord *msr, char *srcname, int8_t quality);
int sl_msr_dsamprate(SLMSrecord *msr, double *samprate);
double sl_msr_dnomsamprate(SLMSrecord *msr);
double sl_msr_depochstime(SLMSrecord *msr);
double host_latency(SLMSrecord *msr);
char *encoding_hash(char enc, char *encstr);

void sl_gswap2(void *data2);
void sl_gswap3(void *data3);
void sl_gswap4(void *data4);
void sl_gswap8(void *data8);
void sl_gswap2a(void *data2);
void sl_gswap4a(void *data4);
void sl_gswap8a(void *data8);
int sl_littleendianhost();

// <<< end of Mini-SEED record parsing <<<

// ---------------------------------------------------------------------------
// Collection loop

// packet receives a pointer to SL_PACKET_SIZE bytes inside the description's
// receive buffer, valid until the next call on the same description.
int sl_collect(slcd_s *slcd, char **packet, SLuserctl *uc);
int sl_collect_nb(slcd_s *slcd, char **packet);
int sl_collect_nb_size(slcd_s *slcd, char **packet, int recsize);
int sl_packettype(const char *packet);
int sl_sequence(const char *packet);
// 1 when a record begins as a Mini-SEED record does: its sequence number
// (digits or blanks) and a quality indicator D, R, Q or M; else 0. A record
// damaged behind its packet header fails this more often than not.
int sl_recordstart(const char *record);
// Whether the bytes buffered after the packet sl_collect handed out last
// go on as the server's stream should (another packet, END or ERROR): 1
// they do, 0 they do not (the framing breaks right after that packet), -1
// too few are buffered to tell.
int sl_nextframed(const slcd_s *slcd);
// The number of the data packet buffered after the one sl_collect handed
// out last: -1 too few are buffered to tell, -2 what follows is no data
// packet (END, ERROR, an INFO packet, or bytes that begin none).
int sl_nextsequence(const slcd_s *slcd);
// The bytes buffered after the packet sl_collect handed out last, into
// *bytes (valid until the next call on slcd); their count, 0 when none.
int sl_nextbytes(const slcd_s *slcd, const char **bytes);
int update_stream(slcd_s *slcd, const char *packet);
// Start of the record of a data packet as epoch seconds, with the header's
// time correction added unless the header says it is applied already.
double sl_packet_starttime(const char *packet);

// ---------------------------------------------------------------------------
// ArcLink client (arclink.cpp)
// Results: 0 success, -1 failure without a server text, -2 failure with a
// text in slcd->buf, -3 encrypted, -4 no reply in time.

int al_stations(slcd_s *slcd, const char *begin, const char *end);
// lines: request lines, each ended by CR and a NUL, the whole ended by a
// second NUL.
int al_reqdata(slcd_s *slcd, const char *lines);
int al_status(slcd_s *slcd);    // 0 ready, 1 not ready, -2, -3, -4, -1
int al_status_d(slcd_s *slcd);  // 0 with the status XML in buf
// Bytes placed in buf, or -1, -2, -4. A download that stops short hands
// out what had come in the call first and fails at the next call.
int al_dload(slcd_s *slcd, int reuse);
int al_purge(slcd_s *slcd);
int al_showerr(slcd_s *slcd, const char *command);
int mknewstr(slcd_s *slcd, int size);
int isend4(const char *bytes);  // "END" and one line end (CR or LF), any case
int isend5(const char *bytes);  // "END" and two line ends
int isend6(const char *bytes);  // a line end, "END" and two line ends
