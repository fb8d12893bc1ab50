// Connection, greeting and negotiation of the SeedLink client, and the byte
// level send and receive helpers that the ArcLink client shares.
#include "seedlink/slprivate.h"

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <ctime>
#include <unistd.h>

namespace {

// Buffers that take a reply are declared one byte larger, so a reply that fills all 100 bytes
// still leaves room for the ending NUL.
const int kReplySize = 100;  // bytes of a reply line the client reads

// A refusal is a proper answer that each caller weighs for itself; an invalid reply makes every
// caller here give up, since the two sides no longer agree on where they are in the dialogue.
enum ReplyKind { kAccepted, kRefused, kInvalid };

ReplyKind classifyReply(const char *resp, int len)
{
    // Only the start is compared, so the plain "OK\r\n" (4 bytes) and an extended "OK\rtext\r\n"
    // both pass. At least one byte must follow the CR: a bare "OK\r" of 3 bytes counts as invalid.
    if (len > 3 && strncmp(resp, "OK\r", 3) == 0)
        return kAccepted;
    if (len > 6 && strncmp(resp, "ERROR\r", 6) == 0)
        return kRefused;
    return kInvalid;
}

// The text between a reply's first and second CR, with the braces that show
// it in log messages; all three empty when there is none.
struct ExtReply {
    char text[kReplySize + 1];
    const char *open;
    const char *close;
};

void extendedReply(const char *resp, int len, ExtReply *ext)
{
    ext->text[0] = '\0';
    // Empty strings rather than null pointers, because callers print all three fields with
    // "%s%s%s" whether or not there is a text. They point to literals and need no freeing.
    ext->open = ext->close = "";
    if (len <= 0)
        return;
    const size_t n = static_cast<size_t>(len);
    const char *cr1 = static_cast<const char *>(memchr(resp, '\r', n));
    // The second search starts behind the first CR and covers only the bytes left. In "OK\r\n" the
    // first CR is at index 2, one byte remains and holds no CR, so the reply has no extended text.
    const char *cr2 = cr1 ? static_cast<const char *>(memchr(cr1 + 1, '\r', n - static_cast<size_t>(cr1 + 1 - resp)))
                          : nullptr;
    if (!cr2)
        return;
    // In "ERROR\rabc\r\n" the CRs are at 5 and 9, which gives a length of 3 and the text "abc".
    // The precision is needed because the text is not followed by a NUL in the reply.
    snprintf(ext->text, sizeof ext->text, "%.*s", static_cast<int>(cr2 - cr1 - 1), cr1 + 1);
    ext->open = "{";
    ext->close = "}";
}

// Length of a command or reply up to its first CR or LF.
int lineLength(const char *text, size_t len)
{
    size_t n = 0;
    // The length is tested first, so text need not end in a NUL as long as len is right.
    while (n < len && text[n] && text[n] != '\r' && text[n] != '\n')
        ++n;
    return static_cast<int>(n);
}

// A command as it may appear in a log message: up to its first CR or LF, and
// with the password of a USER line masked.
void printableCommand(const void *data, size_t len, char *out, size_t size)
{
    const char *text = static_cast<const char *>(data);
    int n = lineLength(text, len);
    if (n >= 5 && strncmp(text, "USER ", 5) == 0) {
        // Looks for the blank after the user name. For "USER ab pw\r" n is 10 and the blank is at
        // index 7, so "USER ab ****" is printed. Without a second blank there is nothing to mask
        // and the line is printed as it is.
        const char *blank = static_cast<const char *>(memchr(text + 5, ' ', static_cast<size_t>(n - 5)));
        if (blank) {
            snprintf(out, size, "%.*s ****", static_cast<int>(blank - text), text);
            return;
        }
    }
    snprintf(out, size, "%.*s", n, text);
}

const char *identOf(const slcd_s *slcd)
{
    // The result goes into "%s" log formats, so a missing address becomes an empty text. The
    // pointer belongs to the description and is not to be freed.
    return slcd->server_address ? slcd->server_address : "";
}

// One reply line as read and classified.
struct Reply {
    char text[kReplySize + 1];
    int len;
    ReplyKind kind;
    ExtReply ext;
    // Used as the precision when a reply is logged, so that its CR and LF stay out of the message.
    // Needs a len that is not negative, that is, a command() that succeeded.
    int shown() const { return lineLength(text, static_cast<size_t>(len)); }
};

// Sends a command and reads its reply line; -1 when either fails.
int command(slcd_s *slcd, const char *cmd, int len, const char *ident, Reply *reply)
{
    // Once BATCH is active, sl_senddata supplies an "OK" reply itself, so the callers' reply
    // handling works unchanged in that mode.
    reply->len = sl_senddata(slcd, cmd, static_cast<size_t>(len), ident, reply->text, kReplySize);
    // kind and ext are not set on this path; a caller must return before it looks at them.
    if (reply->len < 0)
        return -1;
    // sl_recvresp clears and fills at most kReplySize bytes, so the byte behind them has to be
    // ended here.
    reply->text[kReplySize] = '\0';
    extendedReply(reply->text, reply->len, &reply->ext);
    reply->kind = classifyReply(reply->text, reply->len);
    return reply->len;
}

// Sends all bytes on the non-blocking socket; a full send buffer is waited
// out for at most 10 s.
int sendAll(int sock, const char *data, size_t len)
{
    if (sock < 0)
        return -1;
    while (len > 0) {
        // MSG_NOSIGNAL turns a connection closed by the peer into an error return instead of a
        // SIGPIPE that would end the process. A send may take only part of the data; the loop goes
        // on with the rest.
        ssize_t w = send(sock, data, len, MSG_NOSIGNAL);
        if (w > 0) {
            data += w;
            len -= static_cast<size_t>(w);
            continue;
        }
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0 && slp_noblockcheck() == 0) {
            pollfd p = {sock, POLLOUT, 0};
            // The 10000 ms start anew with each wait, so a long command that moves slowly is not
            // cut off. A time-out or a poll error gives up, possibly with part of the data already
            // sent.
            if (poll(&p, 1, 10000) <= 0)
                return -1;
            continue;
        }
        return -1;
    }
    return 0;
}

bool validPort(const char *port)
{
    size_t n = strlen(port);
    // Five digits at most keep the sum below 100000, so it cannot overflow; the range test at the
    // end then refuses 0 and, say, 65536.
    if (n < 1 || n > 5)
        return false;
    long value = 0;
    for (size_t i = 0; i < n; ++i) {
        if (port[i] < '0' || port[i] > '9')
            return false;
        value = value * 10 + (port[i] - '0');
    }
    return value >= 1 && value <= 65535;
}

// Splits server_address into host and port. Returns 0, or -1 when the
// address cannot be used (the message is logged).
int splitAddress(slcd_s *slcd, char *host, size_t hostsize, char *port, size_t portsize)
{
    // The address is cut at its first colon. "host:18001" gives both parts, "host" takes the
    // default port, ":18001" means localhost, and ":" alone means localhost with the default port.
    // "host:" is refused, because the default replaces an empty port only when the host is empty
    // too.
    const char *addr = slcd->server_address;
    const char *defport = slcd->arclink ? SL_ARCLINK_DEFAULT_PORT : SL_DEFAULT_PORT;
    if (!addr || !*addr) {
        sl_log_r(slcd, 2, 0, "server address is not set\n");
        return -1;
    }
    const char *colon = strchr(addr, ':');
    size_t hostlen = colon ? static_cast<size_t>(colon - addr) : strlen(addr);
    const char *porttext = colon ? colon + 1 : defport;
    if (colon == addr) {
        snprintf(host, hostsize, "localhost");
        if (!*porttext)
            porttext = defport;
    } else {
        // One byte of the buffer is kept for the NUL, so a name of exactly hostsize characters is
        // already too long.
        if (hostlen >= hostsize) {
            sl_log_r(slcd, 2, 0, "server host name is too long\n");
            return -1;
        }
        memcpy(host, addr, hostlen);
        host[hostlen] = '\0';
    }
    if (!validPort(porttext)) {
        sl_log_r(slcd, 2, 0, "server port specified incorrectly\n");
        return -1;
    }
    snprintf(port, portsize, "%s", porttext);
    return 0;
}

// Stream selectors of one station entry. Returns the number accepted, or -1
// when the negotiation is to fail.
const int kSelectorsRefused = -2;  // sendSelectors: the server refused every selector

// Appends one refusal to the description's refusal text, "; " between two.
void noteRefusal(slcd_s *slcd, const char *format, ...) __attribute__((format(printf, 2, 3)));
void noteRefusal(slcd_s *slcd, const char *format, ...)
{
    // The text must end in a NUL before the first call; sl_negotiate_multi empties it before it
    // walks the stations.
    size_t used = strlen(slcd->refusal);
    if (used > 0 && used + 2 < sizeof slcd->refusal) {
        // Copies three bytes, the separator and its NUL, so the text stays ended even if nothing
        // can follow.
        memcpy(slcd->refusal + used, "; ", 3);
        used += 2;
    }
    // A full text drops further refusals, and vsnprintf cuts one that fits only in part.
    if (used + 1 >= sizeof slcd->refusal)
        return;
    va_list ap;
    va_start(ap, format);
    vsnprintf(slcd->refusal + used, sizeof slcd->refusal - used, format, ap);
    va_end(ap);
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
long daysFromCivil(int y, int m, int d)
{
    // January and February count as the end of the year before, so a leap day is the last day of
    // its shifted year and needs no special case.
    y -= m <= 2;
    // Eras are blocks of 400 years with 146097 days each. Division truncates toward zero, so a
    // negative year is shifted by 399 to round down instead.
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yoe = y - era * 400;
    // Day of the year counted from 1 March. For 2000-03-01 era is 5 and yoe, doy and doe are all
    // 0, so the result is 5 * 146097 - 719468 = 11017. For 1970-01-01 doe is 135080 in era 4,
    // which gives 0.
    const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// Epoch seconds of a SeedLink time text "Y,M,D,h,m,s"; false when it is not one.
bool seedTimeToEpoch(const char *text, double *epoch)
{
    int y, mo, d, h, mi, s;
    // Text after the sixth number is ignored, so seconds with a fraction are read as whole
    // seconds.
    if (sscanf(text, "%d,%d,%d,%d,%d,%d", &y, &mo, &d, &h, &mi, &s) != 6)
        return false;
    // The seconds may reach 60, as in a leap second; the sum then equals second 0 of the next
    // minute.
    if (y < 1900 || y > 2200 || mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 || mi > 59 ||
        s < 0 || s > 60)
        return false;
    *epoch = daysFromCivil(y, mo, d) * 86400.0 + h * 3600.0 + mi * 60.0 + s;
    return true;
}

// True when the code (blank-padded, as a record holds it) matches the
// selector's part: '?' matches any character, '-' a blank.
bool codeMatches(const char *code, const char *pattern, int len)
{
    // Both texts must have at least len characters, as no NUL is looked for. "BH?" matches "BHZ",
    // and "--" matches a location of two blanks.
    for (int i = 0; i < len; ++i) {
        if (pattern[i] == '?')
            continue;
        if (pattern[i] == '-' ? code[i] != ' ' : pattern[i] != code[i])
            return false;
    }
    return true;
}

// Earliest start among the last records of the streams the entry selects.
// False when a selected stream has received nothing yet, or a selector
// cannot be read: the station must then start at the window's begin.
bool earliestResume(const slstation_s *entry, double *start)
{
    // The minimum is taken because one begin time serves all streams of the station. With last
    // records starting at 100 s and 160 s the result is 100: the second stream may get data again,
    // but the first loses none.
    bool any = false;
    double earliest = 0.0;
    auto take = [&](double t) {
        if (!any || t < earliest)
            earliest = t;
        any = true;
    };
    const char *p = entry->selectors;
    bool selected = false;
    while (p && *p) {
        while (*p == ' ')
            ++p;
        if (!*p)
            break;
        const char *sel = p;
        while (*p && *p != ' ')
            ++p;
        const int len = static_cast<int>(p - sel);
        // The limit has to stay the same as in sendSelectors, otherwise a selector that was never
        // sent could hold back the resume.
        if (len > SL_MAX_SELECTOR || sel[0] == '!')
            continue;  // skipped by the negotiation, or a stream left out
        selected = true;
        int head = 0;
        // Counts the characters before a type suffix. "00BHZ.D" gives 5, a location and a channel;
        // "BHZ.D" gives 3, a channel for any location. Other lengths cannot be compared with a
        // record, so the function reports failure.
        while (head < len && sel[head] != '.')
            ++head;
        const char *loc = nullptr;
        const char *chan = sel;
        if (head == 5) {
            loc = sel;
            chan = sel + 2;
        } else if (head != 3) {
            return false;
        }
        bool found = false;
        for (const slstream_s *r = entry->received; r; r = r->next) {
            if ((loc && !codeMatches(r->loc, loc, 2)) || !codeMatches(r->chan, chan, 3))
                continue;
            take(r->start);
            found = true;
        }
        // One selector without a record is enough to give up: starting at the other streams' times
        // could skip data of the silent one.
        if (!found)
            return false;
    }
    // With no selector that picks streams, or only "!" ones, all received streams count.
    if (!selected)
        for (const slstream_s *r = entry->received; r; r = r->next)
            take(r->start);
    *start = earliest;
    // False here means that no record has come at all; *start is then 0 and not to be used.
    return any;
}

// The begin of the time window the entry asks for: the window's begin, or in
// multi-station mode after records have come, the earliest start among the
// last records of its streams, so that a reconnect neither loses nor resends
// much. Written into buf (at least 26 bytes).
const char *windowBegin(const slcd_s *slcd, const slstation_s *entry, char *buf, size_t size)
{
    double begin, resume;
    // window_begin must not be null, which dataCommand checks before the call. If the begin text
    // cannot be read, it is sent just as it was given.
    if (!slcd->multi_station || !seedTimeToEpoch(slcd->window_begin, &begin) || !earliestResume(entry, &resume))
        return slcd->window_begin;
    // Rounded down because the command carries whole seconds: 1000.7 becomes 1000, so the last
    // record's start still lies inside the window.
    const double whole = floor(resume);
    // A resume time never moves the begin before the one that was asked for.
    if (whole <= begin)
        return slcd->window_begin;
    const time_t t = static_cast<time_t>(whole);
    struct tm tm;
    if (!gmtime_r(&t, &tm))
        return slcd->window_begin;
    snprintf(buf, size, "%d,%d,%d,%d,%d,%d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
             tm.tm_sec);
    // The result points either into buf or to the description's own text, so buf must live until
    // the command is built.
    return buf;
}

int sendSelectors(slcd_s *slcd, const slstation_s *entry, const char *ident, bool multi)
{
    // Returns 0 when there is no selector, which is no failure; otherwise the count accepted, -1
    // for a failed exchange or a list with nothing usable, or kSelectorsRefused. In multi-station
    // mode refusals are logged as errors and also kept in the refusal text.
    const char *p = entry->selectors;
    if (!p)
        return 0;
    int total = 0;
    int accepted = 0;
    int refused = 0;
    for (;;) {
        while (*p == ' ')
            ++p;
        if (!*p)
            break;
        const char *start = p;
        while (*p && *p != ' ')
            ++p;
        const int len = static_cast<int>(p - start);
        // Counted before the length test, so a list that holds only overlong selectors ends as a
        // failure and not as "no selectors", which would ask for more than was wanted.
        ++total;
        if (len > SL_MAX_SELECTOR) {
            sl_log_r(slcd, 2, 0, "[%s] invalid selector: %.*s\n", ident, len, start);
            continue;
        }
        // "SELECT ", the CR and the NUL take 9 bytes, so SL_MAX_SELECTOR must not go beyond 23
        // unless this buffer grows; clen is used as the send length without another test.
        char cmd[32];
        int clen = snprintf(cmd, sizeof cmd, "SELECT %.*s\r", len, start);
        sl_log_r(slcd, 1, 2, "[%s] sending: SELECT %.*s\n", ident, len, start);
        Reply rep;
        if (command(slcd, cmd, clen, ident, &rep) < 0)
            return -1;
        const ExtReply &ext = rep.ext;
        switch (rep.kind) {
        case kAccepted:
            sl_log_r(slcd, 1, 2, "[%s] selector %.*s is OK %s%s%s\n", ident, len, start, ext.open, ext.text,
                     ext.close);
            ++accepted;
            break;
        case kRefused:
            sl_log_r(slcd, multi ? 2 : 1, multi ? 0 : 2, "[%s] selector %.*s not accepted %s%s%s\n", ident, len,
                     start, ext.open, ext.text, ext.close);
            if (multi)
                noteRefusal(slcd, "[%s] selector %.*s not accepted %s%s%s", ident, len, start, ext.open, ext.text,
                            ext.close);
            // A refusal does not end the loop: of three selectors with two refused, the third can
            // still be accepted and the function returns 1.
            ++refused;
            break;
        case kInvalid:
            sl_log_r(slcd, 2, 0, "[%s] invalid response to SELECT command: %.*s\n", ident, rep.shown(), rep.text);
            return -1;
        }
    }
    if (total > 0 && accepted == 0) {
        sl_log_r(slcd, 2, 0, "[%s] no data stream selector(s) accepted\n", ident);
        // Refused by the server, not dropped by the client: asking again
        // cannot change the answer.
        return refused > 0 ? kSelectorsRefused : -1;
    }
    if (total > 0)
        sl_log_r(slcd, 1, 2, "[%s] %d selector(s) accepted\n", ident, accepted);
    return accepted;
}

// The command that says where the entry's data start. Returns its length,
// or -1 when no command fits the server.
int dataCommand(slcd_s *slcd, const slstation_s *entry, const char *ident, char *cmd, size_t size)
{
    // A time window takes precedence over resuming by sequence number. The caller's 80 bytes are
    // enough, since each time is cut to 25 characters: the longest command is 5 + 25 + 1 + 25 + 1
    // = 57 bytes and the NUL.
    if (slcd->window_begin) {
        // Fails only for a version known to be too old; an unknown one yields 0 and the window is
        // asked for anyway.
        if (sl_checkversion(slcd, 2.92f) < 0) {
            // Resending the previous command instead would only confuse the
            // server; the window cannot be asked for at all.
            sl_log_r(slcd, 2, 0, "[%s] detected SeedLink version (%.3f) does not support TIME windows\n", ident,
                     static_cast<double>(slcd->server_version));
            return -1;
        }
        char resume[32];
        const char *begin = windowBegin(slcd, entry, resume, sizeof resume);
        int n;
        if (slcd->window_end)
            n = snprintf(cmd, size, "TIME %.25s %.25s\r", begin, slcd->window_end);
        else
            n = snprintf(cmd, size, "TIME %.25s\r", begin);
        sl_log_r(slcd, 1, 1, "[%s] requesting specified time window\n", ident);
        return n;
    }
    const char *word = slcd->dial_up ? "FETCH" : "DATA";
    // A sequence number of -1 means that there is no record to resume after; the server is then
    // asked without a position.
    if (entry->seqnum != -1 && slcd->resume) {
        // Asks for the record after the last one received. Sequence numbers have 24 bits and are
        // sent as six hex digits, so they wrap: 255 gives 000100, and 16777215 (FFFFFF) gives
        // 000000.
        const int next = static_cast<int>((static_cast<unsigned>(entry->seqnum) + 1u) % 16777216u);
        const int dec = entry->seqnum + 1;
        int n;
        // The time is added only if it was asked for, the version is not known to be below 2.93
        // and a timestamp is there; otherwise the sequence number goes alone.
        if (slcd->resume_with_time && sl_checkversion(slcd, 2.93f) >= 0 && entry->timestamp[0]) {
            n = snprintf(cmd, size, "%s %06X %.25s\r", word, next, entry->timestamp);
            sl_log_r(slcd, 1, 1, "[%s] resuming data from %06X (Dec %d) at %.25s\n", ident, next, dec,
                     entry->timestamp);
        } else {
            n = snprintf(cmd, size, "%s %06X\r", word, next);
            sl_log_r(slcd, 1, 1, "[%s] resuming data from %06X (Dec %d)\n", ident, next, dec);
        }
        return n;
    }
    sl_log_r(slcd, 1, 1, "[%s] requesting next available data\n", ident);
    return snprintf(cmd, size, "%s\r", word);
}

}  // namespace

bool sl_stopasked(const slcd_s *slcd)
{
    // The flag is optional, and without one a stop is never reported. The atomic load is needed
    // because the flag may change while the client is waiting in one of its loops.
    return slcd->stop != nullptr && __atomic_load_n(slcd->stop, __ATOMIC_SEQ_CST) != 0;
}

bool sl_pause(const slcd_s *slcd, unsigned long usec)
{
    // Sleeps in slices of at most 0.1 s so that a stop is noticed soon: 250000 becomes 100000,
    // 100000 and 50000. The test after the loop catches a stop that came during the last slice.
    // False means stopped.
    while (usec > 0) {
        if (sl_stopasked(slcd))
            return false;
        const unsigned long slice = usec < 100000 ? usec : 100000;
        slp_usleep(slice);
        usec -= slice;
    }
    return !sl_stopasked(slcd);
}

// A failed attempt: its reason is kept for the caller; a refusal ends the
// collection (see connect_errno).
static int connectFailed(slcd_s *slcd, int error)
{
    slcd->connect_errno = error;
    // A refusal ends the collection only while no data have come. After that the server is known
    // to have worked, so terminate is left alone.
    if (error == ECONNREFUSED && !slcd->data_seen)
        slcd->terminate = 1;
    return -1;
}

int sl_connect(slcd_s *slcd, int sayhello)
{
    // Returns the socket, also stored in the description, or -1 with the new socket closed again.
    // With sayhello 0 neither greeting nor BATCH is sent, which is how sl_ping uses it.
    char host[SL_MAX_HOST];
    char port[8];
    if (splitAddress(slcd, host, sizeof host, port, sizeof port) < 0) {
        // Retrying cannot mend the address: end the collection instead.
        slcd->terminate = 1;
        return -1;
    }
    const char *ident = identOf(slcd);

    sockaddr_in addr;
    size_t addrlen = sizeof addr;
    if (slp_getaddrinfo(host, port, reinterpret_cast<sockaddr *>(&addr), &addrlen) != 0) {
        sl_log_r(slcd, 2, 0, "cannot resolve hostname %s\n", host);
        return -1;
    }
    int sock = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (sock < 0) {
        sl_log_r(slcd, 2, 0, "[%s] socket(): %s\n", ident, slp_strerror());
        return -1;
    }
    if (slp_socknoblock(sock) < 0)
        sl_log_r(slcd, 2, 0, "Error setting socket to non-blocking\n");
    if (slp_sockconnect(sock, reinterpret_cast<sockaddr *>(&addr), static_cast<int>(addrlen)) < 0) {
        // Saved first, since logging and closing can both change errno.
        const int error = errno;
        sl_log_r(slcd, 2, 0, "[%s] connect(): %s\n", ident, slp_strerror());
        slp_sockclose(sock);
        return connectFailed(slcd, error);
    }
    // The 10 s are waited in slices, so that a stop ends the attempt.
    int rc = 0;
    // 100 slices of 100000 microseconds make the 10 s. sl_checksock gives 0 while the connection
    // is pending, so both success and failure leave the loop at once.
    for (int slice = 0; slice < 100 && rc == 0 && !sl_stopasked(slcd); ++slice)
        rc = sl_checksock(sock, 0, 100000);
    // A stop counts only while the result is still open; a connection that was just made or has
    // just failed is handled below.
    if (rc == 0 && sl_stopasked(slcd)) {
        slp_sockclose(sock);
        return connectFailed(slcd, ECANCELED);
    }
    if (rc <= 0) {
        // The check's peek takes the socket's pending error into errno.
        int error = rc == 0 ? ETIMEDOUT : errno;
        if (rc == 0) {
            sl_log_r(slcd, 2, 1, "[%s] socket connect time-out (10s)\n", ident);
        } else {
            int pending = 0;
            socklen_t len = sizeof pending;
            // Reading SO_ERROR also clears it. If the peek already took the error, pending is 0
            // here and the errno value saved above stands.
            if (getsockopt(sock, SOL_SOCKET, SO_ERROR, &pending, &len) == 0 && pending != 0)
                error = pending;
            // These values do not say why the connection failed, and 0 would look like success in
            // connect_errno, so a definite error replaces them.
            if (error == 0 || error == EAGAIN || error == EWOULDBLOCK)
                error = ECONNABORTED;
            sl_log_r(slcd, 2, 1, "[%s] socket connect error: %s\n", ident, strerror(error));
        }
        slp_sockclose(sock);
        return connectFailed(slcd, error);
    }
    slcd->connect_errno = 0;
    // terminate may have been set during the wait; the fresh socket is then closed before it is
    // stored.
    if (slcd->terminate) {
        slp_sockclose(sock);
        return -1;
    }
    sl_log_r(slcd, 1, 1, "[%s] network socket opened\n", ident);
    int on = 1;
    if (setsockopt(sock, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) < 0)
        sl_log_r(slcd, 1, 1, "[%s] cannot set SO_KEEPALIVE socket option\n", ident);
    // Has to come before the greeting, because the send and receive helpers take the socket from
    // the description.
    slcd->socket = sock;
    // A 2 left by an earlier connection would make sl_senddata invent replies before this server
    // has agreed to BATCH. 1 means wanted but not yet active.
    if (slcd->batch_mode)
        slcd->batch_mode = 1;

    if (sayhello) {
        // The greeting must come first: it sets server_version, which sl_batchmode tests.
        bool ok = sl_sayhello(slcd) == 0;
        if (ok && !slcd->arclink && slcd->batch_mode)
            ok = sl_batchmode(slcd) == 0;
        if (!ok) {
            slp_sockclose(sock);
            slcd->socket = -1;
            return -1;
        }
    }
    return sock;
}

int sl_sayhello(slcd_s *slcd)
{
    const char *ident = identOf(slcd);
    sl_log_r(slcd, 1, 2, "[%s] sending: %s\n", ident, "HELLO");
    // HELLO is answered by two lines, so no reply buffer is passed and both lines are read
    // separately below.
    if (sl_senddata(slcd, "HELLO\r", 6, ident, nullptr, 0) < 0)
        return -1;

    char servid[201] = "";
    char site[101] = "";
    if (sl_recvresp(slcd, servid, 200, "HELLO", ident) < 0)
        return -1;
    if (sl_recvresp(slcd, site, 100, "HELLO", ident) < 0)
        return -1;
    // Without this cut the CR would end up in the log lines and in the version text.
    servid[strcspn(servid, "\r")] = '\0';
    servid[198] = '\0';
    site[strcspn(site, "\r")] = '\0';
    site[98] = '\0';

    char *caps = strstr(servid, "::");
    // Splits the first line at "::". "SeedLink v3.1 :: SLPROTO:3.1 CAP" leaves the server name and
    // version in servid, and caps points at "SLPROTO:3.1 CAP" in the same buffer.
    if (caps) {
        *caps = '\0';
        caps += 2;
        while (*caps == ' ')
            ++caps;
    }
    sl_log_r(slcd, 1, 1, "[%s] connected to: %s\n", ident, servid);
    if (caps && *caps)
        sl_log_r(slcd, 1, 1, "[%s] capabilities: %s\n", ident, caps);
    sl_log_r(slcd, 1, 1, "[%s] organization: %s\n", ident, site);

    char line[202];
    snprintf(line, sizeof line, "%s ", servid);
    char name[202] = "";
    float version = 0.0f;
    // "SeedLink v3.1 " yields two fields, the name and 3.1. The kind is compared without regard to
    // case and only as a prefix, so a longer name passes too.
    int fields = sscanf(line, "%201s v%f ", name, &version);
    const char *kind = slcd->arclink ? "ARCLINK" : "SEEDLINK";
    if (fields < 2 || strncasecmp(name, kind, strlen(kind)) != 0) {
        sl_log_r(slcd, 1, 1, "[%s] unrecognized server version, assuming minimum functionality\n", ident);
        // 0 stands for an unknown version: sl_checkversion then answers 0, and the tests in this
        // client let the request through.
        slcd->server_version = 0.0f;
    } else {
        slcd->server_version = version;
    }

    if (!caps || !*caps)
        return 0;
    if (const char *proto = strstr(caps, "SLPROTO")) {
        float v;
        // A protocol version in the capabilities replaces the one from the greeting, so later
        // version tests go by the protocol and not by the server software.
        if (sscanf(proto, "SLPROTO:%f", &v) == 1)
            slcd->server_version = v;
        else
            sl_log_r(slcd, 1, 1, "[%s] could not parse protocol version from SLPROTO flag: %s\n", ident, proto);
    }
    // Without this flag the server is not sent a CAPABILITIES command, and the greeting still
    // counts as a success.
    if (!strstr(caps, "CAP"))
        return 0;

    static const char capcmd[] = "CAPABILITIES SLPROTO:" SL_PROTO_VERSION " CAP EXTREPLY NSWILDCARD BATCH";
    sl_log_r(slcd, 1, 2, "[%s] sending: %s\n", ident, capcmd);
    // sizeof capcmd already includes the NUL; the extra byte is for the CR.
    char cmd[sizeof capcmd + 1];
    snprintf(cmd, sizeof cmd, "%s\r", capcmd);
    Reply rep;
    if (command(slcd, cmd, static_cast<int>(strlen(cmd)), ident, &rep) < 0)
        return -1;
    const ExtReply &ext = rep.ext;
    switch (rep.kind) {
    case kAccepted:
        sl_log_r(slcd, 1, 2, "[%s] capabilities OK %s%s%s\n", ident, ext.open, ext.text, ext.close);
        return 0;
    case kRefused:
        sl_log_r(slcd, 1, 2, "[%s] CAPABILITIES not accepted %s%s%s\n", ident, ext.open, ext.text, ext.close);
        // Unlike a refused BATCH, a refusal here fails the greeting, and sl_connect then closes
        // the socket.
        return -1;
    case kInvalid:
        break;
    }
    sl_log_r(slcd, 2, 0, "[%s] invalid response to CAPABILITIES command: %.*s\n", ident, rep.shown(), rep.text);
    return -1;
}

int sl_configlink(slcd_s *slcd)
{
    // A text that could end a command line early is never sent; retrying
    // cannot mend it either.
    if (sl_checkrequest(slcd) < 0) {
        slcd->terminate = 1;
        return -1;
    }
    // Expects an open connection whose greeting is done, as the version decides below. Both
    // negotiations return the socket, or -1 and leave closing it to the caller.
    if (!slcd->multi_station)
        return sl_negotiate_uni(slcd);
    if (sl_checkversion(slcd, 2.5f) >= 0)
        return sl_negotiate_multi(slcd);
    sl_log_r(slcd, 2, 0, "[%s] detected  SeedLink version (%.3f) does not support multi-station protocol\n",
             identOf(slcd), static_cast<double>(slcd->server_version));
    return -1;
}

int sl_negotiate_uni(slcd_s *slcd)
{
    const char *ident = identOf(slcd);
    // Only the first entry is used, since there is no STATION command in this mode to tell several
    // apart.
    const slstation_s *entry = slcd->streams;
    if (!entry) {
        sl_log_r(slcd, 2, 0, "[%s] no station(s) accepted\n", ident);
        return -1;
    }
    // Covers kSelectorsRefused as well: with a single station there is nothing left to go on with.
    if (sendSelectors(slcd, entry, ident, false) < 0)
        return -1;
    char cmd[80];
    int len = dataCommand(slcd, entry, ident, cmd, sizeof cmd);
    if (len < 0)
        return -1;
    // No reply is read for this command, so whatever the server sends next stays on the socket for
    // the code that collects the data.
    if (sl_senddata(slcd, cmd, static_cast<size_t>(len), ident, nullptr, 0) < 0) {
        sl_log_r(slcd, 2, 0, "[%s] error sending DATA/FETCH/TIME request\n", ident);
        return -1;
    }
    return slcd->socket;
}

int sl_negotiate_multi(slcd_s *slcd)
{
    const char *ident = identOf(slcd);
    int stations = 0;
    int refused = 0;
    // Cleared on each negotiation, so that refusals from an earlier connection are not reported
    // again.
    slcd->refusal[0] = '\0';
    slcd->refused_all = 0;
    // Each station takes STATION, its SELECT commands and then the data command, each answered
    // before the next is sent. A refusal only skips that station; an invalid reply or a failed
    // exchange ends the whole negotiation. END follows once, after the last station.
    for (const slstation_s *entry = slcd->streams; entry; entry = entry->next) {
        char tag[12];
        // Used for log and refusal texts only, where a longer name is simply cut; the command
        // below takes the full codes.
        snprintf(tag, sizeof tag, "%s_%s", entry->net, entry->sta);

        char cmd[80];
        int len = snprintf(cmd, sizeof cmd, "STATION %s %s\r", entry->sta, entry->net);
        // snprintf returns the length the whole command would have had, so this keeps a cut
        // command from being sent without its CR.
        if (len < 0 || static_cast<size_t>(len) >= sizeof cmd) {
            sl_log_r(slcd, 2, 0, "[%s] station or network code is too long\n", tag);
            return -1;
        }
        sl_log_r(slcd, 1, 2, "[%s] sending: STATION %s %s\n", tag, entry->sta, entry->net);
        Reply rep;
        if (command(slcd, cmd, len, tag, &rep) < 0)
            return -1;
        if (rep.kind == kRefused) {
            sl_log_r(slcd, 2, 0, "[%s] station not accepted %s%s%s\n", tag, rep.ext.open, rep.ext.text,
                     rep.ext.close);
            noteRefusal(slcd, "[%s] station not accepted %s%s%s", tag, rep.ext.open, rep.ext.text, rep.ext.close);
            ++refused;
            continue;
        }
        if (rep.kind == kInvalid) {
            sl_log_r(slcd, 2, 0, "[%s] invalid response to STATION command: %.*s\n", tag, rep.shown(), rep.text);
            return -1;
        }
        sl_log_r(slcd, 1, 2, "[%s] station is OK %s%s%s\n", tag, rep.ext.open, rep.ext.text, rep.ext.close);

        // A station whose every selector the server refused gets no data
        // command, so the server adds nothing for it: it counts as refused.
        const int sel = sendSelectors(slcd, entry, tag, true);
        if (sel == kSelectorsRefused) {
            ++refused;
            continue;
        }
        if (sel < 0)
            return -1;

        len = dataCommand(slcd, entry, tag, cmd, sizeof cmd);
        if (len < 0)
            return -1;
        // Here, unlike in sl_negotiate_uni, the data command is answered by a reply line, because
        // the data start only after END.
        if (command(slcd, cmd, len, tag, &rep) < 0) {
            sl_log_r(slcd, 2, 0, "[%s] error with DATA/FETCH/TIME request\n", tag);
            return -1;
        }
        const ExtReply &ext = rep.ext;
        switch (rep.kind) {
        case kAccepted:
            sl_log_r(slcd, 1, 2, "[%s] DATA/FETCH/TIME command is OK %s%s%s\n", tag, ext.open, ext.text,
                     ext.close);
            ++stations;
            break;
        case kRefused:
            sl_log_r(slcd, 2, 0, "[%s] DATA/FETCH/TIME command is not accepted %s%s%s\n", tag, ext.open,
                     ext.text, ext.close);
            noteRefusal(slcd, "[%s] DATA/FETCH/TIME command is not accepted %s%s%s", tag, ext.open, ext.text,
                        ext.close);
            ++refused;
            break;
        case kInvalid:
            sl_log_r(slcd, 2, 0, "[%s] invalid response to DATA/FETCH/TIME command: %.*s\n", tag, rep.shown(),
                     rep.text);
            return -1;
        }
    }

    if (stations == 0) {
        sl_log_r(slcd, 2, 0, "[%s] no station(s) accepted\n", ident);
        // Set only if at least one station was refused, which tells a server that turns everything
        // down from an empty station list. Exchanges that failed have returned earlier and leave
        // it 0.
        slcd->refused_all = refused > 0;
        return -1;
    }
    sl_log_r(slcd, 1, 1, "[%s] %d station(s) accepted\n", ident, stations);
    sl_log_r(slcd, 1, 2, "[%s] sending: END\n", ident);
    // No reply is read after END, so the bytes that follow are left for the collecting code.
    if (sl_senddata(slcd, "END\r", 4, ident, nullptr, 0) < 0) {
        sl_log_r(slcd, 2, 0, "[%s] error sending END command\n", ident);
        return -1;
    }
    return slcd->socket;
}

int sl_batchmode(slcd_s *slcd)
{
    const char *ident = identOf(slcd);
    if (sl_checkversion(slcd, 3.1f) < 0) {
        sl_log_r(slcd, 2, 0, "[%s] detected SeedLink version (%.3f) does not support the BATCH command\n", ident,
                 static_cast<double>(slcd->server_version));
        return -1;
    }
    sl_log_r(slcd, 1, 2, "[%s] sending: %s\n", ident, "BATCH");
    Reply rep;
    if (command(slcd, "BATCH\r", 6, ident, &rep) < 0)
        return -1;
    switch (rep.kind) {
    case kAccepted:
        sl_log_r(slcd, 1, 2, "[%s] BATCH accepted\n", ident);
        // From now on sl_senddata reads no replies but supplies them. It may be set only after the
        // real answer to BATCH has been read.
        slcd->batch_mode = 2;
        return 0;
    case kRefused:
        sl_log_r(slcd, 1, 2, "[%s] BATCH not accepted\n", ident);
        // Not a failure: batch_mode stays 1, and the negotiation goes on with a real reply to each
        // command.
        return 0;
    case kInvalid:
        break;
    }
    sl_log_r(slcd, 2, 0, "[%s] invalid response to BATCH command: %.*s\n", ident, rep.shown(), rep.text);
    return -1;
}

int sl_send_info(slcd_s *slcd, const char *info_level, int verbosity)
{
    const char *ident = identOf(slcd);
    if (sl_checkversion(slcd, 2.92f) < 0) {
        sl_log_r(slcd, 2, 0, "[%s] detected SeedLink version (%.3f) does not support INFO requests\n", ident,
                 static_cast<double>(slcd->server_version));
        return -1;
    }
    // Tested before the send because the level becomes part of a command line, where a CR would
    // end the command early.
    if (!sl_checktext(info_level, 0) || !*info_level) {
        sl_log_r(slcd, 2, 0, "[%s] INFO level is empty or holds a blank or control character\n", ident);
        return -1;
    }
    sl_log_r(slcd, 1, verbosity, "[%s] requesting INFO level %s\n", ident, info_level);
    char cmd[32];
    // With the level cut to 15 characters the command has at most 21 bytes, so it fits together
    // with its NUL.
    int len = snprintf(cmd, sizeof cmd, "INFO %.15s\r", info_level);
    if (sl_senddata(slcd, cmd, static_cast<size_t>(len), ident, nullptr, 0) < 0) {
        sl_log_r(slcd, 2, 0, "[%s] error sending INFO request\n", ident);
        return -1;
    }
    return slcd->socket;
}

int sl_ping(slcd_s *slcd, char *serverid, char *site)
{
    // Returns 0 on success, -2 when no connection was made and -1 when the greeting failed. It
    // sends HELLO itself, so no version is stored and no capabilities are negotiated.
    if (sl_connect(slcd, 0) < 0) {
        sl_log_r(slcd, 2, 1, "Could not connect to server\n");
        return -2;
    }
    const char *ident = identOf(slcd);
    int result = -1;
    char line1[kReplySize + 1] = "";
    char line2[kReplySize + 1] = "";
    if (sl_senddata(slcd, "HELLO\r", 6, ident, nullptr, 0) == 0 &&
        sl_recvresp(slcd, line1, kReplySize, "HELLO", ident) >= 0 &&
        sl_recvresp(slcd, line2, kReplySize, "HELLO", ident) >= 0) {
        line1[strcspn(line1, "\r")] = '\0';
        line2[strcspn(line2, "\r")] = '\0';
        // Both output buffers must hold 100 bytes. They are written only on success, so a caller
        // must not read them after a negative result.
        snprintf(serverid, 100, "%.90s", line1);
        snprintf(site, 100, "%.90s", line2);
        result = 0;
    }
    // Closes the socket on success and failure alike; sl_disconnect returns -1, which marks the
    // description as not connected.
    slcd->socket = sl_disconnect(slcd);
    return result;
}

int sl_senddata(slcd_s *slcd, const void *buffer, size_t buflen, const char *ident, void *resp, int resplen)
{
    // Returns -1 on failure, 0 if no reply was asked for, otherwise the reply's length. When a
    // reply is asked for, buffer must also end in a NUL, because sl_recvresp takes it as a string
    // for its messages.
    if (sendAll(slcd->socket, static_cast<const char *>(buffer), buflen) < 0) {
        char shown[128];
        printableCommand(buffer, buflen, shown, sizeof shown);
        // The masked text is logged instead of the buffer, so a password does not reach the log.
        sl_log_r(slcd, 2, 0, "[%s] error sending '%s'\n", ident, shown);
        return -1;
    }
    if (!resp || resplen <= 0)
        return 0;
    if (slcd->batch_mode == 2) {
        // The server answers nothing in BATCH mode.
        memset(resp, 0, static_cast<size_t>(resplen));
        memcpy(resp, "OK\r\n", resplen < 4 ? static_cast<size_t>(resplen) : 4);
        // The length of "OK\r\n", which classifyReply accepts because it is more than 3.
        return 4;
    }
    return sl_recvresp(slcd, resp, static_cast<size_t>(resplen), static_cast<const char *>(buffer), ident);
}

int sl_recvresp(slcd_s *slcd, void *buffer, size_t maxbytes, const char *command, const char *ident)
{
    char *buf = static_cast<char *>(buffer);
    // The reply ends in a NUL only if the caller's buffer is larger than maxbytes or the reply is
    // shorter.
    memset(buf, 0, maxbytes);
    char shown[128];
    printableCommand(command, command ? strlen(command) : 0, shown, sizeof shown);
    size_t n = 0;
    int empty = 0;
    while (n < maxbytes) {
        // Reads a single byte at a time, so that nothing behind the reply's CR LF is taken: a
        // second line or data may follow directly.
        int r = sl_recvdata(slcd, buf + n, 1, ident);
        // Tested before the result, so that ending the client is not logged as a bad response.
        if (slcd->terminate || sl_stopasked(slcd))
            return -1;
        if (r < 0) {
            sl_log_r(slcd, 2, 0, "[%s] bad response to '%s'\n", ident, shown);
            return -1;
        }
        if (r == 0) {
            // The count runs over the whole reply and is not reset when a byte comes, so a server
            // that trickles bytes cannot hold the client forever. With full waits the limit is
            // about SL_REPLY_WAIT_READS times 50 ms.
            if (++empty > SL_REPLY_WAIT_READS) {
                ++slcd->reply_timeouts;
                sl_log_r(slcd, 2, 0, "[%s] timeout waiting for response to '%s'\n", ident, shown);
                return -1;
            }
            // Up to 50 ms between empty reads, cut short when a byte comes.
            pollfd p = {slcd->socket, POLLIN, 0};
            // If poll itself fails it returns at once; the sleep then keeps the loop from using up
            // its reads in no time. After a signal the read is simply tried again.
            if (poll(&p, 1, 50) < 0 && errno != EINTR)
                slp_usleep(50000);
            continue;
        }
        ++n;
        // A reply that fills maxbytes without CR LF also ends the loop and is returned as it is.
        if (n >= 2 && buf[n - 2] == '\r' && buf[n - 1] == '\n')
            break;
    }
    return static_cast<int>(n);
}

int sl_recvdata(slcd_s *slcd, void *buffer, size_t maxbytes, const char *ident)
{
    if (!buffer)
        return -1;
    // A recv of 0 bytes would return 0 and be taken for the end of the connection below.
    if (maxbytes == 0)
        return 0;
    ssize_t r = recv(slcd->socket, buffer, maxbytes, 0);
    // The peer has closed the connection. This becomes -1 because 0 tells callers that nothing has
    // come yet and they may try again.
    if (r == 0) {
        sl_log_r(slcd, 1, 1, "[%s] recv():%d TCP FIN or EOF received\n", ident, static_cast<int>(r));
        return -1;
    }
    if (r < 0) {
        // An interrupted read is treated like an empty one, so the caller's own loop decides how
        // long to go on.
        if (errno == EINTR || slp_noblockcheck() == 0)
            return 0;
        sl_log_r(slcd, 2, 0, "[%s] recv():%d %s\n", ident, static_cast<int>(r), slp_strerror());
        return -1;
    }
    return static_cast<int>(r);
}

int sl_checksock(int sock, int tsec, int usec)
{
    pollfd p = {sock, POLLOUT, 0};
    // poll counts in milliseconds, so 0 s and 100000 microseconds become 100, and a usec part
    // below 1000 is lost.
    int rc = poll(&p, 1, tsec * 1000 + usec / 1000);
    if (rc == 0)
        return 0;
    char c;
    // A failed connect also wakes poll, so being ready is no proof of success. The peek brings out
    // the error without taking any data. sl_connect reads errno after a -1, so nothing that
    // changes it may be added behind this call.
    ssize_t r = recv(sock, &c, 1, MSG_PEEK);
    const bool wouldBlock = r < 0 && slp_noblockcheck() == 0;
    if (rc > 0)
        return r >= 0 || wouldBlock ? 1 : -1;
    return wouldBlock ? 1 : -1;
}

int sl_disconnect(slcd_s *slcd)
{
    // Setting the socket to -1 makes a second call do nothing, so a descriptor number that has
    // been reused elsewhere is not closed by mistake.
    if (slcd->socket != -1) {
        slp_sockclose(slcd->socket);
        slcd->socket = -1;
        sl_log_r(slcd, 1, 1, "[%s] network socket closed\n", identOf(slcd));
    }
    return -1;
}

int sl_checkversion(const slcd_s *slcd, float version)
{
    // Returns 1 for new enough, -1 for too old and 0 for unknown. Callers test for < 0 or >= 0, so
    // an unknown version counts as good enough; a test for > 0 would shut those servers out.
    if (slcd->server_version == 0.0f)
        return 0;
    // Both sides are floats, so a version read as "3.1" equals the constant 3.1f; a double
    // constant would not compare equal.
    return slcd->server_version >= version ? 1 : -1;
}
