// Utility layer under every protocol client: big-endian field packing and
// byte swapping, tokens and fixed texts, the list with its array view,
// sockets, host addresses, peers and file locks, time conversion and time
// texts, timers, and the process-wide verbosity log.
//
// Plain records and free functions; failure is reported by the result (and
// errno where a call says so). Link with util and logio.
#pragma once

#include <netinet/in.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/time.h>
#include <sys/types.h>

#include "logio/logio.h"

// Fixed-width field types of the wire formats.
typedef uint8_t UINT8;
typedef int8_t INT8;
typedef uint16_t UINT16;
typedef int16_t INT16;
typedef uint32_t UINT32;
typedef int32_t INT32;
typedef uint64_t UINT64;
typedef int64_t INT64;
typedef float REAL32;
typedef double REAL64;

// ---------------------------------------------------------------------------
// Byte order and big-endian field packing
// ---------------------------------------------------------------------------

// Byte-order words of sample data.
#define UTIL_LITTLE_ENDIAN 0x10325476
#define UTIL_BIG_ENDIAN 0x76543210

// Packers write big-endian fields and return the bytes written; unpackers
// read them and return the bytes consumed. None checks room.
int utilPackBytes(UINT8 *dst, const UINT8 *src, int n);
int utilUnpackBytes(const UINT8 *src, UINT8 *dst, int n);
int utilPackUINT16(UINT8 *dst, UINT16 value);
int utilUnpackUINT16(const UINT8 *src, UINT16 *out);
int utilPackINT16(UINT8 *dst, INT16 value);
int utilUnpackINT16(const UINT8 *src, INT16 *out);
int utilPackUINT32(UINT8 *dst, UINT32 value);
int utilUnpackUINT32(const UINT8 *src, UINT32 *out);
int utilPackINT32(UINT8 *dst, INT32 value);
int utilUnpackINT32(const UINT8 *src, INT32 *out);
int utilPackREAL32(UINT8 *dst, REAL32 value);
int utilUnpackREAL32(const UINT8 *src, REAL32 *out);
int utilPackUINT64(UINT8 *dst, UINT64 value);
int utilUnpackUINT64(const UINT8 *src, UINT64 *out);
int utilPackINT64(UINT8 *dst, INT64 value);
int utilUnpackINT64(const UINT8 *src, INT64 *out);
int utilPackREAL64(UINT8 *dst, REAL64 value);
int utilUnpackREAL64(const UINT8 *src, REAL64 *out);
// UINT16 count (n modulo 65536), then n bytes; returns 2 + n.
int utilPackUINT8Array(UINT8 *dst, const UINT8 *src, int n);
// Copies min(count, maxlen) bytes and returns 2 + count (the whole field).
int utilUnpackUINT8Array(const UINT8 *src, UINT8 *dst, int maxlen);
// Length byte and up to maxlen characters; the field is always 1 + maxlen.
int utilPackPascalString(UINT8 *dst, const char *string, int maxlen);
// dst holds maxlen + 1 bytes and is NUL-terminated; returns 1 + maxlen.
int utilUnpackPascalString(const UINT8 *src, char *dst, int maxlen);

// The host's byte-order word.
UINT32 util_order(void);
// Reverse the bytes of each of count 2-, 4- or 8-byte items in place.
void utilSwapUINT16(void *array, long count);
void utilSwapUINT32(void *array, long count);
void utilSwapUINT64(void *array, long count);
// In-place conversion of count 32-bit words between IEEE single precision
// (big-endian bytes) and VAX F_floating (VAX byte order).
void util_iftovf(void *words, long count);
void util_vftoif(void *words, long count);

// ---------------------------------------------------------------------------
// Doubly linked list with array view
// ---------------------------------------------------------------------------

typedef struct list_handle LIST_HANDLE;

typedef struct list_node {
    struct list_node *prev;
    struct list_node *next;
    UINT32 length;      // bytes of payload
    void *payload;      // the node's own copy, null for length 0
    LIST_HANDLE *list;  // owning list
} LIST_NODE;

struct list_handle {
    LIST_NODE head;  // sentinel before the first item (head.prev = &head)
    LIST_NODE tail;  // sentinel after the last item (tail.next = &tail)
    INT32 count;
    void **array;    // array view: count payload pointers, or null
    bool created;    // the handle was allocated by listCreate
};

bool listInit(LIST_HANDLE *list);
LIST_HANDLE *listCreate(void);
LIST_NODE *listFirstNode(LIST_HANDLE *list);
LIST_NODE *listLastNode(LIST_HANDLE *list);
LIST_NODE *listNextNode(LIST_NODE *node);
LIST_NODE *listPrevNode(LIST_NODE *node);
bool listAppend(LIST_HANDLE *list, const void *bytes, UINT32 length);
LIST_NODE *listInsertAfter(LIST_NODE *node, const void *bytes, UINT32 length);
LIST_NODE *listInsertBefore(LIST_NODE *node, const void *bytes, UINT32 length);
LIST_NODE *listUnlinkNode(LIST_NODE *node);
LIST_NODE *listDestroyNode(LIST_NODE *node);
LIST_NODE *listRemoveNode(LIST_HANDLE *list, LIST_NODE *node);
void listDestroy(LIST_HANDLE *list);
void listClear(LIST_HANDLE *list);
bool listCopy(LIST_HANDLE *destination, LIST_HANDLE *source);
INT32 listCount(LIST_HANDLE *list);
bool listSetArrayView(LIST_HANDLE *list);
void listDump(FILE *stream, LIST_HANDLE *list);
void listPrintList(LIST_HANDLE *list);
void listPrintNode(LIST_NODE *node);

// ---------------------------------------------------------------------------
// Strings, token parsing, error and signal texts
// ---------------------------------------------------------------------------

int utilParse(char *text, char **tokens, const char *delimiters, int max, char quote);
int util_parse(char *text, char **tokens, const char *delimiters, int max, char quote);
int util_sparse(char *text, char **tokens, const char *delimiters, int max);
LIST_HANDLE *utilStringTokenList(const char *text, const char *delimiters, char quote);
// host is a buffer of at least 1024 bytes.
bool utilParseServer(const char *text, char *host, int *port);

// 0 a line, 1 end of file, -1 error.
int utilGetLine(FILE *stream, char *buffer, int length, char comment, int *lineno);
int util_getline(FILE *stream, char *buffer, int length, char comment, int *lineno);

char *utilPadString(char *text, int size, char fill);
char *util_strpad(char *text, int size, char fill);
char *utilTrimString(char *text);
char *util_strtrm(char *text);
void utilTrimNewline(char *text);
bool utilIsBlankString(const char *text);
// A location code that names no location: null, empty (a field of NUL bytes
// reads as empty) or blanks. Servers send an empty location either way, so
// every comparison of locations treats all of these as one location.
bool utilIsNoLocation(const char *loc);
char *util_ucase(char *text);
char *util_lcase(char *text);

const char *utilBoolToString(bool flag);
const char *utilProcessPriorityToString(int priority);
const char *utilThreadPriorityToString(int priority);
bool utilStringToProcessPriority(const char *text, int *priority);
bool utilStringToThreadPriority(const char *text, int *priority);
// Texts outside the tables go to buffers shared by all callers.
const char *util_sigtoa(int signal);
const char *syserrmsg(int error);

void utilPrintHexDump(FILE *file, const void *bytes, int n);
int util_powerof(long x, int base);

// ---------------------------------------------------------------------------
// Sockets, host addresses, peers, file locks and files (IPv4)
// ---------------------------------------------------------------------------

bool utilNetworkInit(void);
int utilCloseSocket(int sd);
int utilSetNonBlockingSocket(int sd);
bool utilSetHostAddr(struct sockaddr_in *addr, const char *host, int port);
char *utilPeerAddr(int sd, char *buffer, int length);
char *utilPeerName(int sd, char *buffer, int length);
char *util_peer(int sd, char *buffer, int length);
int utilPeerPort(int sd);
char *utilDotDecimalString(UINT32 address, char *buffer);
int util_lock(int fd, int command, int type, off_t start, int whence, off_t length);
bool utilWriteLockWait(FILE *stream);
bool utilReadLockWait(FILE *stream);
bool utilWriteLockTry(FILE *stream);
bool utilReadLockTry(FILE *stream);
void utilReleaseLock(FILE *stream);
bool utilCheckStat(const char *path, int mask);
bool utilDeleteFile(const char *path);

// ---------------------------------------------------------------------------
// Time conversion, time text and timers
// ---------------------------------------------------------------------------

// Seconds from 1970 to 1999-01-01, added for format codes of 1000 and more.
#define UTIL_1999_OFFSET 915148800.0
// The undefined nanosecond time stamp.
#define UTIL_UNDEFINED_TIMESTAMP 0x7FFFFFFFFFFFFFFFULL

typedef struct {
    REAL64 epoch;
    INT32 yyyyddd;
    INT32 year;
    INT32 month;     // 1 .. 12
    char mname[4];   // "Jan" .. "Dec"
    INT32 day;       // day of month
    INT32 doy;       // day of year, 1 .. 366
    INT32 hour;
    INT32 minute;
    REAL32 second;   // with its fraction
} UTIL_HTIME;

typedef struct {
    pthread_mutex_t mutex;
    UINT64 start;     // ns
    UINT64 interval;  // ns
} UTIL_TIMER;

void util_etoh(UTIL_HTIME *htime);
void util_htoe(UTIL_HTIME *htime);
void util_month_day(UTIL_HTIME *htime);
REAL64 utilYdhmsmtod(INT32 year, INT32 day, INT32 hour, INT32 minute, INT32 second, INT32 msec);
REAL64 util_ydhmsmtod(INT32 year, INT32 day, INT32 hour, INT32 minute, INT32 second, INT32 msec);
void utilTsplit(REAL64 t, INT32 *year, INT32 *doy, INT32 *hour, INT32 *minute, INT32 *second, INT32 *msec);
void util_tsplit(REAL64 t, INT32 *year, INT32 *doy, INT32 *hour, INT32 *minute, INT32 *second, INT32 *msec);
void utilJdtomd(INT32 year, INT32 doy, INT32 *month, INT32 *day);
int util_jdtomd(INT32 year, INT32 doy, INT32 *month, INT32 *day);
INT32 utilYmdtojd(INT32 year, INT32 month, INT32 day);
INT32 util_ymdtojd(INT32 year, INT32 month, INT32 day);
INT32 utilToday(void);
INT32 util_today(void);

// A null buffer means a buffer shared by all callers (41 characters).
char *utilDttostr(REAL64 t, int code, char *buffer);
char *util_dttostr(REAL64 t, int code);
char *utilLttostr(long seconds, int code, char *buffer);
char *util_lttostr(long seconds, int code);
char *utilTimeString(UINT64 timestamp, int code, char *buffer, int length);
REAL64 utilAttodt(const char *text);
REAL64 util_attodt(const char *text);

UINT64 utilTimeStamp(void);
UINT64 utilCurrentSecond(void);
void utilInitTimer(UTIL_TIMER *timer);
void utilStartTimer(UTIL_TIMER *timer, UINT64 interval);
void utilResetTimer(UTIL_TIMER *timer);
UINT64 utilElapsedTime(UTIL_TIMER *timer);
bool utilTimerExpired(UTIL_TIMER *timer);
void utilDelayMsec(UINT32 ms);
void utilMsecToTimeval(struct timeval *tv, UINT32 ms);

// Waits that a stop request ends: the stop function (NULL: none) is asked
// before every slice of UTIL_STOP_SLICE_MSEC, so a stop ends the wait within
// a tenth of a second.
#define UTIL_STOP_SLICE_MSEC 100
typedef bool (*UTIL_STOP_FUNC)(const void *context);
// Waits until fd is ready for events (poll flags), at most msec in all; a
// signal does not shorten or lengthen it. 1 ready, 0 timed out, -1 failed
// with errno (ECANCELED for a stop, ENOTCONN for a negative descriptor, EBADF
// for one that is not open).
int utilWaitReady(int fd, short events, INT64 msec, UTIL_STOP_FUNC stop, const void *context);
// Sleeps msec; false when the stop ended the pause.
bool utilPauseMsec(UINT32 msec, UTIL_STOP_FUNC stop, const void *context);

// ---------------------------------------------------------------------------
// Process-wide log with verbosity levels
// ---------------------------------------------------------------------------

int util_logopen(const char *destination, int lowest, int highest, int current,
                 const char *timefmt, const char *prefixfmt, ...)
    __attribute__((format(printf, 6, 7)));
void util_logclose(void);
LOGIO *utilHookOldLog(LOGIO *handle);
void util_log(int level, const char *format, ...) __attribute__((format(printf, 2, 3)));
void util_rsetloglevel(void);
void util_incrloglevel(void);

// ---------------------------------------------------------------------------
// IDA first-difference codec
// ---------------------------------------------------------------------------

#include "util/idacodec.h"
