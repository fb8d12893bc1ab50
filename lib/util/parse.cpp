// Tokens, lines, padding and case, and the fixed texts of the library.
#include "util/util.h"

#include <ctype.h>
#include <errno.h>
#include <limits.h>
#include <math.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>

// Blanks between quote characters are hidden as this byte while splitting.
static const char HIDDEN_BLANK = (char)0xFF;

// Each quote character flips the state and stays in the text. Only blanks are hidden, so another
// delimiter, such as a comma, still splits inside quotes. With a blank as delimiter, a "b c" gives
// the two tokens a and "b c". A quote that is never closed hides the blanks up to the end of the
// text.
static void hideQuotedBlanks(char *text, char quote)
{
    bool inside = false;
    for (char *p = text; *p != 0; ++p) {
        if (*p == quote)
            inside = !inside;
        else if (inside && *p == ' ')
            *p = HIDDEN_BLANK;
    }
}

// Stops at the first terminator, so after a split it has to be run on each token separately.
static void restoreBlanks(char *token)
{
    for (char *p = token; *p != 0; ++p) {
        if (*p == HIDDEN_BLANK)
            *p = ' ';
    }
}

// The next token of a run of non-delimiters, terminated in place; null at
// the end of the text.
static char *nextToken(char **cursor, const char *delimiters)
{
    // Leading delimiters are skipped as a run, so a,,b gives two tokens and never an empty one
    // between them.
    char *p = *cursor;
    p += strspn(p, delimiters);
    if (*p == 0) {
        *cursor = p;
        return nullptr;
    }
    char *token = p;
    // The delimiter after the token is overwritten with the terminator and the cursor moves past
    // it. At the end of the text the cursor stays on the final zero, so that the next call returns
    // null.
    p += strcspn(p, delimiters);
    if (*p != 0)
        *p++ = 0;
    *cursor = p;
    return token;
}

// Stops after max tokens and leaves the rest of the text unsplit: a,b,c with max 2 gives a and b,
// and c is in no token.
static int split(char *text, char **tokens, const char *delimiters, int max)
{
    int count = 0;
    char *cursor = text;
    while (count < max) {
        char *token = nextToken(&cursor, delimiters);
        if (token == nullptr)
            break;
        tokens[count++] = token;
    }
    // The closing null is written only when there is room for it. When exactly max tokens were
    // found, the caller has to rely on the count.
    if (count < max)
        tokens[count] = nullptr;
    return count;
}

// Splits text in place and returns the number of tokens, or -1 with errno set to EINVAL for bad
// arguments. The tokens point into text, so text must be writable and must outlive them.
int utilParse(char *text, char **tokens, const char *delimiters, int max, char quote)
{
    if (max <= 0 || text == nullptr || tokens == nullptr || delimiters == nullptr) {
        errno = EINVAL;
        return -1;
    }
    // Hiding has to come before the split, and restoring after it, or the blanks inside quotes
    // would act as delimiters.
    if (quote != 0)
        hideQuotedBlanks(text, quote);
    int count = split(text, tokens, delimiters, max);
    if (quote != 0) {
        for (int i = 0; i < count; ++i)
            restoreBlanks(tokens[i]);
    }
    return count;
}

int util_parse(char *text, char **tokens, const char *delimiters, int max, char quote)
{
    return utilParse(text, tokens, delimiters, max, quote);
}

// The same split without any quote handling. A bad max is reported on stderr and leaves errno
// alone, while a null argument sets errno as utilParse does.
int util_sparse(char *text, char **tokens, const char *delimiters, int max)
{
    if (max <= 0) {
        fputs("sparse: illegal 'max_tokens'\n", stderr);
        return -1;
    }
    if (text == nullptr || tokens == nullptr || delimiters == nullptr) {
        errno = EINVAL;
        return -1;
    }
    return split(text, tokens, delimiters, max);
}

// Collects all tokens without a limit, and leaves the caller's text unchanged by splitting a
// private copy. The caller owns the returned list. A text of nothing but delimiters gives an empty
// list, which is different from the null returned on failure.
LIST_HANDLE *utilStringTokenList(const char *text, const char *delimiters, char quote)
{
    if (text == nullptr || delimiters == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    char *copy = strdup(text);
    if (copy == nullptr)
        return nullptr;
    LIST_HANDLE *list = listCreate();
    if (list == nullptr) {
        free(copy);
        return nullptr;
    }
    if (quote != 0)
        hideQuotedBlanks(copy, quote);
    char *cursor = copy;
    char *token;
    while ((token = nextToken(&cursor, delimiters)) != nullptr) {
        restoreBlanks(token);
        // The length includes the terminator, so an entry can be read as a C string. If one append
        // fails the whole list is destroyed, so the caller gets either the full list or null.
        if (!listAppend(list, token, (UINT32)strlen(token) + 1)) {
            listDestroy(list);
            free(copy);
            return nullptr;
        }
    }
    free(copy);
    return list;
}

// Reads host or host:port. *port is written only when a valid port is given, so the caller can put
// a default there first: db:5432 sets 5432, while db alone leaves the default. The host buffer
// must hold 1024 bytes and is filled even when a bad port makes the result false.
bool utilParseServer(const char *text, char *host, int *port)
{
    if (text == nullptr || host == nullptr || port == nullptr)
        return false;
    char *copy = strdup(text);
    if (copy == nullptr)
        return false;
    char *tokens[2];
    int count = utilParse(copy, tokens, ":", 2, 0);
    bool ok = count > 0;
    if (ok) {
        // strncpy writes no terminator when the source fills the space, hence the explicit zero in
        // the last byte.
        strncpy(host, tokens[0], 1023);
        host[1023] = 0;
        if (count == 2) {
            // strtol gives 0 for a text without digits, which the test for a positive value then
            // rejects.
            long value = strtol(tokens[1], nullptr, 10);
            if (value > 0 && value <= INT_MAX)
                *port = (int)value;
            else
                ok = false;
        }
    }
    free(copy);
    return ok;
}

// The carriage return is in the set so that lines ending in CR LF lose both characters.
static bool isTrailingSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Delivers the next line that has any content, skipping blank and comment-only lines. Returns 0
// for a line, 1 at the end of the stream and -1 on an error, and counts the skipped lines in
// *lineno as well.
int utilGetLine(FILE *stream, char *buffer, int length, char comment, int *lineno)
{
    // fgets needs room for at least one character besides the terminator,
    // or it would return an empty line for ever.
    if (stream == nullptr || buffer == nullptr || length <= 2) {
        errno = EINVAL;
        return -1;
    }
    for (;;) {
        // Takes in at most length - 2 characters, so a longer line is delivered in pieces by
        // successive passes.
        if (fgets(buffer, length - 1, stream) == nullptr) {
            // Emptied so that a caller who ignores the result does not work on the previous line
            // again.
            buffer[0] = 0;
            return ferror(stream) ? -1 : 1;
        }
        if (lineno != nullptr)
            ++*lineno;
        if (comment != 0) {
            // The comment character counts wherever it stands in the line, quoted or not.
            char *c = strchr(buffer, comment);
            if (c != nullptr)
                *c = 0;
        }
        // Trimming comes after the comment is cut, so the blanks in front of the comment go too:
        // "x = 1  # note" becomes "x = 1". Leading blanks are kept.
        size_t len = strlen(buffer);
        while (len > 0 && isTrailingSpace(buffer[len - 1]))
            buffer[--len] = 0;
        if (len > 0)
            return 0;
    }
}

int util_getline(FILE *stream, char *buffer, int length, char comment, int *lineno)
{
    return utilGetLine(stream, buffer, length, comment, lineno);
}

// size counts the terminator: ab with size 6 and fill '.' becomes ab followed by three dots. The
// buffer must hold size bytes.
char *utilPadString(char *text, int size, char fill)
{
    if (text == nullptr || size <= 0)
        return text;
    size_t len = strlen(text);
    if (len == (size_t)size)
        return text;
    for (size_t i = len; i < (size_t)size - 1; ++i)
        text[i] = fill;
    // Closes the padded text. A text longer than size skips the loop above and is cut here.
    text[size - 1] = 0;
    return text;
}

char *util_strpad(char *text, int size, char fill)
{
    return utilPadString(text, size, fill);
}

// Removes blanks only; a trailing tab or newline stays and also protects the blanks before it.
char *utilTrimString(char *text)
{
    if (text == nullptr)
        return text;
    size_t len = strlen(text);
    while (len > 0 && text[len - 1] == ' ')
        text[--len] = 0;
    return text;
}

char *util_strtrm(char *text)
{
    return utilTrimString(text);
}

void utilTrimNewline(char *text)
{
    // The test for an empty text keeps len - 1 below from wrapping round.
    if (text == nullptr || *text == 0)
        return;
    size_t len = strlen(text);
    if (text[len - 1] == '\n')
        text[len - 1] = 0;
}

// Null and the empty string count as blank, but a tab does not.
bool utilIsBlankString(const char *text)
{
    if (text == nullptr)
        return true;
    for (; *text != 0; ++text) {
        if (*text != ' ')
            return false;
    }
    return true;
}

bool utilIsNoLocation(const char *loc)
{
    return utilIsBlankString(loc);
}

static char *changeCase(char *text, int (*change)(int))
{
    if (text == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    // The cast to unsigned char is needed because toupper and tolower are undefined for negative
    // values other than EOF, which a plain char above 0x7f can produce.
    for (char *p = text; *p != 0; ++p)
        *p = (char)change((unsigned char)*p);
    return text;
}

char *util_ucase(char *text)
{
    return changeCase(text, toupper);
}

char *util_lcase(char *text)
{
    return changeCase(text, tolower);
}

const char *utilBoolToString(bool flag)
{
    return flag ? "TRUE" : "FALSE";
}

// This platform has no names for process or thread priorities.
const char *utilProcessPriorityToString(int)
{
    return "Unknown Priority!";
}

const char *utilThreadPriorityToString(int)
{
    return "Unknown Priority!";
}

// With no names to match, the result is false for every text, and the priority is set to 0 so that
// it is never left unset.
bool utilStringToProcessPriority(const char *, int *priority)
{
    if (priority != nullptr)
        *priority = 0;
    return false;
}

bool utilStringToThreadPriority(const char *, int *priority)
{
    if (priority != nullptr)
        *priority = 0;
    return false;
}

// One row of the signal and error tables. Both are searched from the top, so if two rows had the
// same value the first would win.
struct NamedValue {
    int value;
    const char *text;
};

// Signals some systems lack are left out where this one has none.
static const NamedValue SIGNALS[] = {
    {SIGHUP, "SIGHUP"},   {SIGINT, "SIGINT"},     {SIGQUIT, "SIGQUIT"},   {SIGILL, "SIGILL"},
    {SIGTRAP, "SIGTRAP"}, {SIGABRT, "SIGIOT"},
#ifdef SIGEMT
    {SIGEMT, "SIGEMT"},
#endif
    {SIGFPE, "SIGFPE"},   {SIGKILL, "SIGKILL"},   {SIGBUS, "SIGBUS"},     {SIGSEGV, "SIGSEGV"},
    {SIGSYS, "SIGSYS"},   {SIGPIPE, "SIGPIPE"},   {SIGALRM, "SIGALRM"},   {SIGTERM, "SIGTERM"},
    {SIGURG, "SIGURG"},   {SIGSTOP, "SIGSTOP"},   {SIGTSTP, "SIGTSTP"},   {SIGCONT, "SIGCONT"},
    {SIGCHLD, "SIGCHLD"}, {SIGTTIN, "SIGTTIN"},   {SIGTTOU, "SIGTTOU"},   {SIGIO, "SIGIO"},
    {SIGXCPU, "SIGXCPU"}, {SIGXFSZ, "SIGXFSZ"},   {SIGVTALRM, "SIGVTALRM"}, {SIGPROF, "SIGPROF"},
    {SIGWINCH, "SIGWINCH"}, {SIGUSR1, "SIGUSR1"}, {SIGUSR2, "SIGUSR2"},
};

const char *util_sigtoa(int signal)
{
    // Shared by all callers: the next unknown number overwrites the text, and threads must not
    // rely on it at the same time. Known signals return constant strings instead.
    static char unknown[32];
    for (const NamedValue &s : SIGNALS) {
        if (s.value == signal)
            return s.text;
    }
    snprintf(unknown, sizeof unknown, "signal %d", signal);
    return unknown;
}

// Fixed texts, the same on every system. Names a system lacks are left out;
// where two names share one value only the first is listed here.
static const NamedValue ERRORS[] = {
    {EPERM, "Not owner"},
    {ENOENT, "No such file or directory"},
    {ESRCH, "No such process"},
    {EINTR, "Interrupted system call"},
    {EIO, "I/O error"},
    {ENXIO, "No such device or address"},
    {E2BIG, "Arg list too long"},
    {ENOEXEC, "Exec format error"},
    {EBADF, "Bad file number"},
    {ECHILD, "No child processes"},
    {EDEADLK, "Deadlock condition."},
    {ENOMEM, "Not enough core"},
    {EACCES, "Permission denied"},
    {EFAULT, "Bad address"},
    {ENOTBLK, "Block device required"},
    {EBUSY, "Device busy"},
    {EEXIST, "File exists"},
    {EXDEV, "Cross-device link"},
    {ENODEV, "No such device"},
    {ENOTDIR, "Not a directory"},
    {EISDIR, "Is a directory"},
    {EINVAL, "Invalid argument"},
    {ENFILE, "File table overflow"},
    {EMFILE, "Too many open files"},
    {ENOTTY, "Inappropriate ioctl for device"},
    {ETXTBSY, "Text file busy"},
    {EFBIG, "File too large"},
    {ENOSPC, "No space left on device"},
    {ESPIPE, "Illegal seek"},
    {EROFS, "Read only file system"},
    {EMLINK, "Too many links"},
    {EPIPE, "Broken pipe"},
    {EDOM, "Argument out of domain"},
    {ERANGE, "Result too large"},
    {EAGAIN, "Resource temporarily unavailable"},
    {EINPROGRESS, "Operation now in progress"},
    {EALREADY, "Operation already in progress"},
    {ENOTSOCK, "Socket operation on non-socket"},
    {EDESTADDRREQ, "Destination address required"},
    {EMSGSIZE, "Message too long"},
    {EPROTOTYPE, "Protocol wrong type for socket"},
    {ENOPROTOOPT, "Option not supported by protocol"},
    {EPROTONOSUPPORT, "Protocol not supported"},
    {ESOCKTNOSUPPORT, "Socket type not supported"},
    {ENOTSUP, "Operation not supported"},
    {EPFNOSUPPORT, "Protocol family not supported"},
    {EAFNOSUPPORT, "Address family not supported by protocol family"},
    {EADDRINUSE, "Address already in use"},
    {EADDRNOTAVAIL, "Can't assign requested address"},
    {ENETDOWN, "Network is down"},
    {ENETUNREACH, "Network is unreachable"},
    {ENETRESET, "Network dropped connection on reset"},
    {ECONNABORTED, "Software caused connection abort"},
    {ECONNRESET, "Connection reset by peer"},
    {ENOBUFS, "No buffer space available"},
    {EISCONN, "Socket is already connected"},
    {ENOTCONN, "Socket is not connected"},
    {ESHUTDOWN, "Can't send after socket shutdown"},
    {ETOOMANYREFS, "Too many references: can't splice"},
    {ETIMEDOUT, "Connection timed out"},
    {ECONNREFUSED, "Connection refused"},
    {ELOOP, "Symbolic link loop"},
    {ENAMETOOLONG, "Path name is too long"},
    {EHOSTDOWN, "Host is down"},
    {EHOSTUNREACH, "No route to host"},
    {ENOTEMPTY, "Directory not empty"},
#ifdef EPROCLIM
    {EPROCLIM, "Too many processes"},
#endif
    {EUSERS, "Too many users"},
    {EDQUOT, "Disc quota exceeded"},
    {ESTALE, "Stale NFS file handle"},
    {EREMOTE, "Too many levels of remote in path"},
    {ENOLCK, "No record locks available."},
    {ENOSYS, "Function not implemented"},
    {EOVERFLOW, "Value too large for defined data type"},
    {ECANCELED, "Operation canceled"},
    {EIDRM, "Identifier removed"},
    {ENOMSG, "No message of desired type"},
    {EILSEQ, "Illegal byte sequence."},
    {EBADMSG, "Not a data message"},
    {EMULTIHOP, "Multihop attempted"},
    {ENODATA, "No data available"},
    {ENOLINK, "Link has been severed"},
    {ENOSR, "Out of streams resources"},
    {ENOSTR, "Device not a stream"},
    {EPROTO, "Protocol error"},
    {ETIME, "Timer expired"},
};

const char *syserrmsg(int error)
{
    static char unknown[32];
    for (const NamedValue &e : ERRORS) {
        if (e.value == error)
            return e.text;
    }
    // Unlike util_sigtoa this prints in hexadecimal, so an unlisted 4096 reads as error 0x1000.
    // The static buffer is again shared by all callers.
    snprintf(unknown, sizeof unknown, "error 0x%x", (unsigned)error);
    return unknown;
}

// Each line shows an offset, up to 16 bytes in hexadecimal and the same bytes as text. A zero or
// negative n prints nothing.
void utilPrintHexDump(FILE *file, const void *bytes, int n)
{
    if (file == nullptr || bytes == nullptr)
        return;
    const UINT8 *p = (const UINT8 *)bytes;
    for (int line = 0; line < n; line += 16) {
        int count = n - line < 16 ? n - line : 16;
        fprintf(file, "%08x", (unsigned)line);
        for (int i = 0; i < count; ++i)
            fprintf(file, " %02x", p[line + i]);
        // Each missing byte of a short last line is replaced by three blanks, the width of one
        // printed byte, so that the bar stays in its column.
        for (int i = count; i < 16; ++i)
            fputs("   ", file);
        fputs(" | ", file);
        for (int i = 0; i < count; ++i) {
            UINT8 c = p[line + i];
            // Bytes outside printable ASCII become a point, which keeps control characters from
            // upsetting the layout.
            fputc(c >= 0x20 && c < 0x7f ? c : '.', file);
        }
        fputc('\n', file);
    }
}

// Returns n when x is exactly base to the power n, otherwise -1. The logarithms only propose a
// candidate, and the power decides: for 12 and base 2 the candidate is 4, but 16 is not 12, so the
// result is -1. An x of 1 gives 0.
int util_powerof(long x, int base)
{
    if (x <= 0 || base <= 1)
        return -1;
    // Rounding to the nearest whole number matters because the quotient may fall just below it, as
    // 2.9999999999999996 would for 1000 and base 10.
    double n = floor(log((double)x) / log((double)base) + 0.5);
    if (n < 0 || n > 63)
        return -1;
    double value = pow((double)base, n);
    // Stops a value beyond the range of a 64-bit long before the cast below, which would be
    // undefined.
    if (value >= 9.2e18)
        return -1;
    return (long)value == x ? (int)n : -1;
}
