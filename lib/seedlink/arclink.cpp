// ArcLink client: login, inventory and data requests, status polling,
// download and release of a request, over the SeedLink connection record.
#include "seedlink/alprivate.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <strings.h>

namespace {

const int kReplySize = 200;        // reply lines of USER, REQUEST, END and PURGE
const int kShowerrSize = 1023;     // the SHOWERR reply line
const int kBlock = 32768;          // one download block, a multiple of 512
const int kGrowth = 524288;        // growth of a download that appends
const int kStatusStep = 4096;      // growth of the parsed status reply
const int kStatusDStep = 32768;    // growth of the raw status reply
const int kStatusWaits = 6;        // empty reads of a status reply, ...
const unsigned long kStatusSleep = 5000000;  // ... each followed by 5 s
const int kDloadWaits = 10;        // empty reads of a download, ...
const unsigned long kDloadSleep = 500000;    // ... each followed by 0.5 s
const int kSizeLineMax = 25;       // bytes after which a size line is given up
// A download without a size line has no announced size to hold it to.
const int64_t kMaxUnsizedDownload = 256LL * 1024 * 1024;
// Whatever the size line says, an appending download stays well inside the
// int sizes of the buffer (and a size line of many digits reads as INT64_MAX).
const int64_t kMaxAppendedDownload = 1024LL * 1024 * 1024;

const char *identOf(const slcd_s *slcd)
{
    return slcd->server_address ? slcd->server_address : "";
}

bool lineEnd(char c)
{
    return c == '\r' || c == '\n';
}

bool isEndWord(const char *p)
{
    return (p[0] == 'E' || p[0] == 'e') && (p[1] == 'N' || p[1] == 'n') &&
           (p[2] == 'D' || p[2] == 'd');
}

// Cuts a reply at its first CR.
void cutAtCr(char *reply)
{
    reply[strcspn(reply, "\r")] = '\0';
}

// Puts a text into buf; -2 when it is there, -1 when memory ran out.
int setText(slcd_s *slcd, const char *text)
{
    const int size = static_cast<int>(strlen(text)) + 1;
    if (!mknewstr(slcd, size))
        return -1;
    memcpy(slcd->buf, text, static_cast<size_t>(size));
    return -2;
}

// al_showerr, as a result: -2 with the text in buf, -1 when it failed.
int showErr(slcd_s *slcd, const char *command)
{
    return al_showerr(slcd, command) > 0 ? -2 : -1;
}

bool connectionOpen(const slcd_s *slcd)
{
    return slcd->state && slcd->state->link_state != SL_LINK_DOWN;
}

// Sends a line and reads its reply (kReplySize bytes at most) into resp,
// cut at its first CR. Returns 0, or -1 when sending or reading fails.
int exchange(slcd_s *slcd, const char *line, size_t len, char *resp)
{
    if (sl_senddata(slcd, line, len, identOf(slcd), resp, kReplySize) < 0)
        return -1;
    resp[kReplySize] = '\0';
    cutAtCr(resp);
    return 0;
}

// Takes the reply to END as the request id. Longer ids than the field holds
// are refused rather than cut, since a cut id names another request.
int takeRequestId(slcd_s *slcd, const char *reply)
{
    const size_t len = strlen(reply);
    if (len == 0 || len >= sizeof slcd->reqid) {
        if (len > 0)
            sl_log_r(slcd, 2, 0, "[%s] request id of %zu characters is too long\n", identOf(slcd),
                     len);
        return setText(slcd, "Server didn't reply with valid request's ID");
    }
    memcpy(slcd->reqid, reply, len + 1);
    slcd->reqstate = 1;
    return 0;
}

// Connects and logs in when the connection is not open yet. Returns 1 when
// the caller may send its request, else the caller's result.
int connectAndLogin(slcd_s *slcd)
{
    if (!connectionOpen(slcd)) {
        // USER takes the name and the password as blank-separated fields.
        if (!sl_checktext(slcd->user, 0) || !sl_checktext(slcd->passwd, 0)) {
            sl_log_r(slcd, 2, 0, "[%s] ArcLink user name or password holds blanks or control characters\n",
                     identOf(slcd));
            return -1;
        }
        // The connect and the reply lines of the login and the request
        // each wait at most half a minute.
        if (!budgetTake(slcd->budget, 120000) || sl_connect(slcd, 1) < 0) {
            budgetNoteFailure(slcd->budget, slcd->connect_errno != 0 ? slcd->connect_errno : ETIMEDOUT);
            return setText(slcd, "Couldn't connect to ARCLINK server");
        }
        slcd->state->link_state = SL_LINK_UP;
        slcd->reqstate = 0;
        // The request's lines go out one after the other without a reply
        // between them: each is sent at once rather than held back until
        // the server acknowledges the one before.
        const int on = 1;
        setsockopt(slcd->socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        char line[sizeof slcd->user + sizeof slcd->passwd + 8];
        if (slcd->passwd[0])
            snprintf(line, sizeof line, "USER %s %s\r", slcd->user, slcd->passwd);
        else
            snprintf(line, sizeof line, "USER %s\r", slcd->user);
        char resp[kReplySize + 1];
        const int rc = exchange(slcd, line, strlen(line), resp);
        memset(line, 0, sizeof line);  // the password does not outlive the call
        if (rc < 0)
            return -1;
        if (strcmp(resp, "OK") != 0)
            return showErr(slcd, "USER");
        slcd->logged_in = 1;
    }
    if (slcd->terminate)
        return -1;
    if (slcd->reqstate != 0)
        return 0;
    return 1;
}

// Checks the request lines: each must be text ended by one CR. Returns the
// number of lines, or -1.
int checkRequestLines(const slcd_s *slcd, const char *lines)
{
    int count = 0;
    for (const char *p = lines; *p; p += strlen(p) + 1) {
        ++count;
        const size_t len = strlen(p);
        bool ok = len >= 2 && p[len - 1] == '\r';
        for (size_t i = 0; ok && i + 1 < len; ++i) {
            const unsigned char c = static_cast<unsigned char>(p[i]);
            ok = c >= 0x20 && c != 0x7f;
        }
        if (!ok) {
            sl_log_r(slcd, 2, 0, "[%s] request line %d is not one line of text ended by CR\n",
                     identOf(slcd), count);
            return -1;
        }
    }
    return count;
}

// Preconditions of the status and release calls.
bool requestKnown(const slcd_s *slcd)
{
    return connectionOpen(slcd) && !slcd->terminate && slcd->reqstate == 1;
}

int sendStatus(slcd_s *slcd)
{
    char line[sizeof slcd->reqid + 16];
    snprintf(line, sizeof line, "STATUS %s\r", slcd->reqid);
    return sl_senddata(slcd, line, strlen(line), identOf(slcd), nullptr, 0) < 0 ? -1 : 0;
}

// Finds the first of two spellings of a text.
const char *findEither(const char *from, const char *lower, const char *upper)
{
    const char *p = strstr(from, lower);
    return p ? p : strstr(from, upper);
}

// The value of an attribute inside the tag [tag, end): the text after
// "name=" up to the next blank or the end of the tag. Looked up in lower
// case, then in upper case. Returns false when absent.
bool attribute(const char *tag, const char *end, const char *lower, const char *upper,
               const char **value, size_t *len)
{
    const char *names[] = {lower, upper};
    for (const char *name : names) {
        const size_t n = strlen(name);
        for (const char *p = tag; p + n + 1 <= end; ++p) {
            if (strncmp(p, name, n) != 0 || p[n] != '=')
                continue;
            const char *v = p + n + 1;
            const char *e = v;
            while (e < end && *e != ' ')
                ++e;
            *value = v;
            *len = static_cast<size_t>(e - v);
            return true;
        }
    }
    return false;
}

// A value equals a word, in any case, bare or in double quotes.
bool valueIs(const char *value, size_t len, const char *word)
{
    const size_t n = strlen(word);
    if (len == n + 2 && value[0] == '"' && value[len - 1] == '"') {
        ++value;
        len -= 2;
    }
    return len == n && strncasecmp(value, word, n) == 0;
}

// Finds a tag and the '>' that ends it.
bool findTag(const char *from, const char *lower, const char *upper, const char **tag,
             const char **end)
{
    *tag = findEither(from, lower, upper);
    if (!*tag)
        return false;
    *end = strchr(*tag, '>');
    return *end != nullptr;
}

// Pauses up to usec after an empty read, in slices that a stop ends; the
// pause ends early once the socket has something to read (bytes or the
// server's close), so that an answer is taken as soon as it comes while a
// silent server is still given its whole time. False on a stop.
bool pauseForData(const slcd_s *slcd, unsigned long usec)
{
    while (usec > 0) {
        if (sl_stopasked(slcd))
            return false;
        const unsigned long slice = usec < 100000 ? usec : 100000;
        pollfd p = {slcd->socket, POLLIN, 0};
        const int rc = poll(&p, 1, static_cast<int>(slice / 1000));
        if (rc > 0)
            break;
        if (rc < 0 && errno != EINTR)
            slp_usleep(slice);
        usec -= slice;
    }
    return !sl_stopasked(slcd);
}

// Waits out one empty read. Returns true while the caller may read again.
// A stop ends the wait and the reading, and so does a job's retry budget
// that the wait would outlast: a server that brings nothing must not hold
// the job beyond it. With drain given, what has come already is still the
// caller's: the wait that is ended sets *drain and lets the caller read on
// until the next empty read, which then ends the reading.
bool waitEmpty(const slcd_s *slcd, int *empty, int limit, unsigned long usec, bool *drain = nullptr)
{
    if (drain && *drain)
        return false;
    bool ended = false;
    if (!budgetAllows(slcd->budget, static_cast<int64_t>(usec / 1000))) {
        budgetNoteFailure(slcd->budget, ETIMEDOUT);
        sl_log_r(slcd, 1, 1, "[%s] retry budget spent, giving up the server\n", identOf(slcd));
        ended = true;
    } else {
        ended = !pauseForData(slcd, usec);
    }
    if (ended) {
        if (drain)
            *drain = true;
        return drain != nullptr;
    }
    return ++*empty < limit;
}

// The length of an end marker that the n bytes at p end with, else 0.
int markerAtEnd(const char *p, int n)
{
    if (n >= 4 && isend4(p + n - 4))
        return 4;
    if (n >= 5 && isend5(p + n - 5))
        return 5;
    return 0;
}

}  // namespace

int isend4(const char *bytes)
{
    return isEndWord(bytes) && lineEnd(bytes[3]);
}

int isend5(const char *bytes)
{
    return isEndWord(bytes) && lineEnd(bytes[3]) && lineEnd(bytes[4]);
}

int isend6(const char *bytes)
{
    return lineEnd(bytes[0]) && isEndWord(bytes + 1) && lineEnd(bytes[4]) && lineEnd(bytes[5]);
}

int mknewstr(slcd_s *slcd, int size)
{
    if (size < 0)
        return 0;
    if (!slcd->buf || slcd->bufsize < size) {
        const int alloc = size > 0 ? size : 1;
        char *p = static_cast<char *>(realloc(slcd->buf, static_cast<size_t>(alloc)));
        if (!p)
            return 0;
        slcd->buf = p;
        slcd->bufsize = alloc;
    }
    slcd->buflen = size;
    return 1;
}

int al_showerr(slcd_s *slcd, const char *command)
{
    char reply[kShowerrSize + 1] = "";
    const char *middle;
    if (!connectionOpen(slcd) || slcd->terminate) {
        middle = " command, connection down";
    } else if (sl_senddata(slcd, "SHOWERR\r", 8, identOf(slcd), reply, kShowerrSize) < 0) {
        middle = " command unknown error";
        reply[0] = '\0';
    } else {
        middle = " command error, ";
        reply[kShowerrSize] = '\0';
    }
    const size_t clen = strlen(command), mlen = strlen(middle), rlen = strlen(reply);
    const int size = static_cast<int>(clen + mlen + rlen + 1);
    if (!mknewstr(slcd, size))
        return 0;
    memcpy(slcd->buf, command, clen);
    memcpy(slcd->buf + clen, middle, mlen);
    memcpy(slcd->buf + clen + mlen, reply, rlen + 1);
    return size;
}

int al_stations(slcd_s *slcd, const char *begin, const char *end)
{
    const int rc = connectAndLogin(slcd);
    if (rc != 1)
        return rc;
    if (!sl_checktext(begin, 0) || !sl_checktext(end, 0)) {
        sl_log_r(slcd, 2, 0, "[%s] inventory time span holds blanks or control characters\n",
                 identOf(slcd));
        return -1;
    }
    char resp[kReplySize + 1];
    static const char kRequest[] = "REQUEST INVENTORY\r";
    if (exchange(slcd, kRequest, sizeof kRequest - 1, resp) < 0)
        return -1;
    if (strcmp(resp, "OK") != 0)
        return showErr(slcd, "REQUEST INVENTORY");
    char line[256];
    snprintf(line, sizeof line, "%.100s %.100s * * *\r", begin, end);
    if (sl_senddata(slcd, line, strlen(line), identOf(slcd), nullptr, 0) < 0)
        return -1;
    if (exchange(slcd, "END\r", 4, resp) < 0)
        return -1;
    return takeRequestId(slcd, resp);
}

int al_reqdata(slcd_s *slcd, const char *lines)
{
    const int rc = connectAndLogin(slcd);
    if (rc != 1)
        return rc;
    if (!lines || !*lines)
        return 0;
    if (checkRequestLines(slcd, lines) < 0)
        return -1;
    char resp[kReplySize + 1];
    bool first = true;
    for (const char *p = lines; *p; p += strlen(p) + 1) {
        const size_t len = strlen(p);
        const bool isEnd = len >= 4 && strncmp(p, "END", 3) == 0 && lineEnd(p[3]);
        if (!first && !isEnd) {
            if (sl_senddata(slcd, p, len, identOf(slcd), nullptr, 0) < 0)
                return -1;
            continue;
        }
        if (exchange(slcd, p, len, resp) < 0)
            return -1;
        if (first) {
            first = false;
            if (strcmp(resp, "OK") != 0)
                return showErr(slcd, p);
            continue;
        }
        return takeRequestId(slcd, resp);
    }
    return 0;
}

int al_scanstatus(const char *xml, const char **msg, int *msglen)
{
    const char *root = findEither(xml, "<arclink>", "<ARCLINK>");
    if (!root)
        return -1;
    const char *tag, *end, *v;
    size_t n;
    if (!findTag(root, "<request ", "<REQUEST ", &tag, &end))
        return -1;
    if (attribute(tag, end, "encrypted", "ENCRYPTED", &v, &n) && valueIs(v, n, "true"))
        return -3;
    if (!attribute(tag, end, "ready", "READY", &v, &n))
        return -1;
    if (valueIs(v, n, "false"))
        return 1;
    if (!findTag(end, "<volume ", "<VOLUME ", &tag, &end))
        return -1;
    if (attribute(tag, end, "encrypted", "ENCRYPTED", &v, &n) && valueIs(v, n, "true"))
        return -3;
    if (!findTag(end, "<line ", "<LINE ", &tag, &end))
        return -1;
    if (!attribute(tag, end, "status", "STATUS", &v, &n))
        return -1;
    if (valueIs(v, n, "ok"))
        return 0;
    // The message may hold blanks, so it runs between its quotes.
    if (!attribute(tag, end, "message", "MESSAGE", &v, &n) || *v != '"')
        return -1;
    const char *close = strchr(v + 1, '"');
    if (!close)
        return -1;
    *msg = v + 1;
    *msglen = static_cast<int>(close - v - 1);
    return -2;
}

int al_status(slcd_s *slcd)
{
    if (!requestKnown(slcd) || sendStatus(slcd) < 0)
        return -1;
    int size = kStatusStep, len = 0, empty = 0;
    char *reply = static_cast<char *>(malloc(static_cast<size_t>(size)));
    if (!reply)
        return -1;
    bool errorChecked = false;
    int result = -1;
    for (;;) {
        if (size - len < 2) {
            if (size >= AL_MAX_STATUS) {
                sl_log_r(slcd, 2, 0, "[%s] status reply exceeds %d bytes\n", identOf(slcd),
                         AL_MAX_STATUS);
                break;
            }
            char *p = static_cast<char *>(realloc(reply, static_cast<size_t>(size + kStatusStep)));
            if (!p)
                break;
            reply = p;
            size += kStatusStep;
        }
        const int r = sl_recvdata(slcd, reply + len, static_cast<size_t>(size - len - 1),
                                  identOf(slcd));
        if (r < 0)
            break;
        if (r == 0) {
            if (!waitEmpty(slcd, &empty, kStatusWaits, kStatusSleep)) {
                result = -4;
                break;
            }
            continue;
        }
        empty = 0;
        len += r;
        reply[len] = '\0';
        if (len <= 5)
            continue;
        if (!errorChecked) {
            errorChecked = true;
            if (strncmp(reply, "ERROR\r", 6) == 0) {
                result = showErr(slcd, "STATUS");
                break;
            }
        }
        if (isend6(reply + len - 6)) {
            reply[len - 6] = '\0';
            const char *msg = nullptr;
            int msglen = 0;
            result = al_scanstatus(reply, &msg, &msglen);
            if (result == -2) {
                if (mknewstr(slcd, msglen + 1)) {
                    memcpy(slcd->buf, msg, static_cast<size_t>(msglen));
                    slcd->buf[msglen] = '\0';
                } else {
                    result = -1;
                }
            }
            break;
        }
    }
    free(reply);
    return result;
}

int al_status_d(slcd_s *slcd)
{
    if (!requestKnown(slcd) || sendStatus(slcd) < 0)
        return -1;
    slcd->buflen = 0;
    int empty = 0;
    bool errorChecked = false;
    for (;;) {
        if (slcd->bufsize - slcd->buflen < kStatusDStep) {
            if (slcd->bufsize >= AL_MAX_STATUS) {
                sl_log_r(slcd, 2, 0, "[%s] status reply exceeds %d bytes\n", identOf(slcd),
                         AL_MAX_STATUS);
                return -1;
            }
            const int grown = (slcd->buf ? slcd->bufsize : 0) + kStatusDStep;
            char *p = static_cast<char *>(realloc(slcd->buf, static_cast<size_t>(grown)));
            if (!p)
                return -1;
            slcd->buf = p;
            slcd->bufsize = grown;
        }
        const int r = sl_recvdata(slcd, slcd->buf + slcd->buflen, kStatusDStep - 1, identOf(slcd));
        if (r < 0)
            return -1;
        if (r == 0) {
            if (!waitEmpty(slcd, &empty, kStatusWaits, kStatusSleep))
                return -4;
            continue;
        }
        empty = 0;
        slcd->buflen += r;
        slcd->buf[slcd->buflen] = '\0';
        if (slcd->buflen < 6)
            continue;
        if (!errorChecked) {
            errorChecked = true;
            if (strncmp(slcd->buf, "ERROR\r", 6) == 0)
                return showErr(slcd, "STATUS");
        }
        if (isend6(slcd->buf + slcd->buflen - 6)) {
            slcd->buflen -= 6;
            slcd->buf[slcd->buflen] = '\0';
            return 0;
        }
    }
}

namespace {

// The length of an end marker that ends a download whose latest bytes are
// the n bytes at block, else 0. A marker may have begun in the previous
// block, whose last bytes are in tail; that can only be the end when this
// call holds no more than the marker's rest.
int endOfDownload(const slcd_s *slcd, const char *block, int n)
{
    if (slcd->tail_len > 0 && n > 0 && n <= 5) {
        char joined[sizeof slcd->tail];
        memcpy(joined, slcd->tail, static_cast<size_t>(slcd->tail_len));
        memcpy(joined + slcd->tail_len, block, static_cast<size_t>(n));
        const int m = markerAtEnd(joined, slcd->tail_len + n);
        if (m)
            return m;
    }
    return n > 3 ? markerAtEnd(block, n) : 0;
}

enum SizeLine { kData, kEnded };

// Reads the size line that opens a download one byte at a time into block.
// Returns kData with the data bytes left at the start of block in *n (bytes
// that turn out not to be a size line stay as data; the size line itself is
// dropped), kEnded when the bytes read already end with an end marker
// (*n bytes, marker length in *endLen), or -2, -1 or -4.
int readSizeLine(slcd_s *slcd, char *block, int *n, int *endLen)
{
    enum { kFirst, kDigits, kAfterSize, kError } phase = kFirst;
    int empty = 0;
    bool fresh = false, drain = false;
    *n = 0;
    for (;;) {
        const int r = sl_recvdata(slcd, block + *n, 1, identOf(slcd));
        if (r < 0)
            return -1;
        if (r == 0) {
            if (fresh && phase != kAfterSize && *n > 3 && (*endLen = markerAtEnd(block, *n)) != 0)
                return kEnded;
            fresh = false;
            if (!waitEmpty(slcd, &empty, kDloadWaits, kDloadSleep, &drain))
                return phase == kError && *n == 6 ? showErr(slcd, "DOWNLOAD") : -4;
            continue;
        }
        empty = 0;
        fresh = true;
        const char c = block[(*n)++];
        switch (phase) {
        case kFirst:
            if (isdigit(static_cast<unsigned char>(c)))
                phase = kDigits;
            else if (c == 'E' || c == 'e')
                phase = kError;
            else
                return kData;
            break;
        case kDigits:
            if (lineEnd(c)) {
                char digits[kSizeLineMax + 1];
                memcpy(digits, block, static_cast<size_t>(*n - 1));
                digits[*n - 1] = '\0';
                slcd->dlsize = strtoll(digits, nullptr, 10);
                phase = kAfterSize;
                *n = 0;
            } else if (!isdigit(static_cast<unsigned char>(c)) || *n >= kSizeLineMax) {
                return kData;
            }
            break;
        case kAfterSize:
            // A second line end belongs to the size line; anything else is
            // the first data byte.
            if (lineEnd(c))
                *n = 0;
            return kData;
        case kError:
            if (*n <= 5) {
                if (toupper(static_cast<unsigned char>(c)) != "ERROR"[*n - 1])
                    return kData;
            } else if (*n == 6) {
                if (!lineEnd(c))
                    return kData;
                if (c == '\n')
                    return showErr(slcd, "DOWNLOAD");
                // After a CR take the LF too, so that it does not open the
                // SHOWERR reply.
            } else {
                return showErr(slcd, "DOWNLOAD");
            }
            break;
        }
    }
}

}  // namespace

int al_dload(slcd_s *slcd, int reuse)
{
    if (!connectionOpen(slcd) || slcd->terminate || slcd->reqstate == 0)
        return -1;
    if (slcd->reqstate == 2 && slcd->dl_failed != 0)
        return slcd->dl_failed;

    int start = 0;
    if (reuse) {
        if (!slcd->buf || slcd->bufsize < kBlock) {
            char *p = static_cast<char *>(realloc(slcd->buf, kBlock));
            if (!p)
                return -1;
            slcd->buf = p;
            slcd->bufsize = kBlock;
        }
    } else {
        if (!slcd->buf)
            slcd->bufsize = slcd->buflen = 0;
        if (slcd->bufsize - slcd->buflen < kBlock) {
            char *p = static_cast<char *>(
                realloc(slcd->buf, static_cast<size_t>(slcd->bufsize) + kGrowth));
            if (!p)
                return -1;
            slcd->buf = p;
            slcd->bufsize += kGrowth;
        }
        start = slcd->buflen;
    }
    char *block = slcd->buf + start;
    int n = 0;
    int endLen = 0;

    if (slcd->reqstate == 1) {
        char line[sizeof slcd->reqid + 16];
        snprintf(line, sizeof line, "DOWNLOAD %s\r", slcd->reqid);
        if (sl_senddata(slcd, line, strlen(line), identOf(slcd), nullptr, 0) < 0)
            return -1;
        slcd->dlsize = 0;
        slcd->end_seen = 0;
        slcd->end_len = 0;
        memset(slcd->tail, 0, sizeof slcd->tail);
        slcd->tail_len = 0;
        slcd->dl_failed = 0;
        const int r = readSizeLine(slcd, block, &n, &endLen);
        if (r < 0)
            return r;
        slcd->reqstate = 2;
    }

    if (!endLen) {
        // An appending download grows the buffer: hold it to the size the
        // server announced and the end marker, so that a stream that never
        // ends cannot take all memory.
        int room = kBlock;
        int64_t limit = 0;
        if (!reuse) {
            int64_t bound = slcd->dlsize > 0 ? slcd->dlsize : kMaxUnsizedDownload;
            if (bound > kMaxAppendedDownload)
                bound = kMaxAppendedDownload;
            limit = bound + 5;
            const int64_t left = limit - start;
            if (left < room)
                room = left > n ? static_cast<int>(left) : n;
        }
        int empty = 0;
        bool fresh = n > 0;
        int failed = 0;
        bool drain = false;
        while (n < room) {
            const int r = sl_recvdata(slcd, block + n, static_cast<size_t>(room - n), identOf(slcd));
            if (r < 0) {
                failed = -1;
                break;
            }
            if (r == 0) {
                if (fresh && (endLen = endOfDownload(slcd, block, n)) != 0)
                    break;
                fresh = false;
                if (!waitEmpty(slcd, &empty, kDloadWaits, kDloadSleep, &drain)) {
                    failed = -4;
                    break;
                }
                continue;
            }
            n += r;
            empty = 0;
            fresh = true;
        }
        if (failed != 0) {
            // What had come is the caller's all the same; the failure
            // follows at the next call.
            if (n == 0)
                return failed;
            slcd->dl_failed = failed;
            slcd->buflen = reuse ? n : start + n;
            return n;
        }
        if (!endLen)
            endLen = endOfDownload(slcd, block, n);
        if (!endLen) {
            if (room < kBlock) {
                sl_log_r(slcd, 2, 0, "[%s] download goes on beyond %lld bytes (%lld announced)\n",
                         identOf(slcd), static_cast<long long>(limit - 5),
                         static_cast<long long>(slcd->dlsize));
                return -1;
            }
            memcpy(slcd->tail, block + n - 5, 5);
            slcd->tail_len = 5;
        }
    }
    if (endLen) {
        slcd->end_seen = 1;
        slcd->end_len = endLen;
    }
    slcd->buflen = reuse ? n : start + n;
    return n;
}

int al_purge(slcd_s *slcd)
{
    // A request whose download has begun is not released.
    if (!requestKnown(slcd))
        return -1;
    char line[sizeof slcd->reqid + 16];
    snprintf(line, sizeof line, "PURGE %s\r", slcd->reqid);
    char resp[kReplySize + 1];
    if (exchange(slcd, line, strlen(line), resp) < 0)
        return -1;
    slcd->reqstate = 0;
    if (strcasecmp(resp, "OK") == 0)
        return 0;
    return showErr(slcd, "PURGE");
}
