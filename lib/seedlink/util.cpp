// Text and time helpers of the SeedLink client.
#include "seedlink/seedlink.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/time.h>
#include <unistd.h>

namespace {

// Matches one pattern element at p against c. Sets next past the element.
// Returns 1 on a match, 0 on none, -1 for a set without its closing "]".
int matchElement(const char *p, char c, const char **next)
{
    // Set ranges are compared as unsigned bytes, so characters above 0x7f sort after ASCII even
    // where char is signed.
    const unsigned char uc = static_cast<unsigned char>(c);
    switch (*p) {
    // The pattern is used up while text remains. Reporting no match lets sl_globmatch go back to
    // its last star.
    case '\0':
        *next = p;
        return 0;
    case '?':
        *next = p + 1;
        return 1;
    case '\\':
        // A backslash at the very end stands for itself.
        if (p[1]) {
            *next = p + 2;
            return p[1] == c;
        }
        *next = p + 1;
        return c == '\\';
    case '[': {
        const char *q = p + 1;
        bool negate = false;
        if (*q == '^') {
            negate = true;
            ++q;
        }
        bool found = false;
        while (*q && *q != ']') {
            const unsigned char lo = static_cast<unsigned char>(*q);
            // A dash makes a range only with a character on both sides: "[a-c]" covers a to c, but
            // in "[a-]" the dash is an ordinary member.
            if (q[1] == '-' && q[2] && q[2] != ']') {
                const unsigned char hi = static_cast<unsigned char>(q[2]);
                if (uc >= lo && uc <= hi)
                    found = true;
                q += 3;
            } else {
                if (uc == lo)
                    found = true;
                ++q;
            }
        }
        if (!*q)
            return -1;
        *next = q + 1;
        // With "^" the result is turned round: "[^ab]" accepts c and refuses a.
        return found != negate;
    }
    default:
        *next = p + 1;
        return *p == c;
    }
}

}  // namespace

// The pattern must cover the whole string, not just a part of it. A null argument or a set without
// its closing bracket gives 0.
int sl_globmatch(const char *string, const char *pattern)
{
    if (!string || !pattern)
        return 0;
    const char *s = string;
    const char *p = pattern;
    // Where to resume after the last "*" when a later element fails: the
    // star then swallows one more character.
    const char *starP = nullptr;
    // Remembering the latest star is enough. For "*ab" against "aab", the first try matches a and
    // fails on the second a; starS moves on by one, and "ab" then matches to the end.
    const char *starS = nullptr;
    for (;;) {
        if (*p == '*') {
            while (*p == '*')
                ++p;
            if (!*p)
                return 1;
            starP = p;
            starS = s;
            continue;
        }
        // Stars were skipped above, so with the string used up only a finished pattern can match.
        if (!*s)
            return *p == '\0';
        const char *next;
        int m = matchElement(p, *s, &next);
        if (m < 0)
            return 0;
        if (m) {
            p = next;
            ++s;
            continue;
        }
        if (!starP)
            return 0;
        p = starP;
        s = ++starS;
    }
}

// Turns a day of the year into month and day of month, both counted from 1. Either output may be
// null, and neither is written on an error.
int sl_doy2md(int year, int jday, int *month, int *mday)
{
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1900 || year > 2100) {
        sl_log(2, 0, "sl_doy2md(): year (%d) is out of range\n", year);
        return -1;
    }
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (jday < 1 || jday > (leap ? 366 : 365)) {
        sl_log(2, 0, "sl_doy2md(): day-of-year (%d) is out of range\n", jday);
        return -1;
    }
    int d = jday;
    // Takes off whole months until the rest fits. Day 60 of 2024 leaves 29 after January, which is
    // 29 February; in 2023 that 29 exceeds 28, leaving 1 March.
    for (int m = 0; m < 12; ++m) {
        int len = days[m] + (m == 1 && leap ? 1 : 0);
        if (d <= len) {
            if (month)
                *month = m + 1;
            if (mday)
                *mday = d;
            return 0;
        }
        d -= len;
    }
    return -1;
}

// Splits string into a new list and returns the number of elements, or, with a null string or
// delim, frees the list. A split overwrites the list pointer without freeing it, so an old list
// must be released first. Empty parts are kept: "a,,b" gives three elements.
int sl_strparse(const char *string, const char *delim, SLstrlist **list)
{
    if (!list)
        return 0;
    if (!string || !delim) {
        SLstrlist *e = *list;
        while (e) {
            SLstrlist *next = e->next;
            free(e->element);
            free(e);
            e = next;
        }
        *list = nullptr;
        return 0;
    }
    *list = nullptr;
    SLstrlist **tail = list;
    const size_t dlen = strlen(delim);
    const char *start = string;
    int count = 0;
    for (;;) {
        // An empty delimiter would match at start every time and never advance, so it is treated
        // as not found and the whole string becomes one element.
        const char *hit = dlen ? strstr(start, delim) : nullptr;
        size_t len = hit ? static_cast<size_t>(hit - start) : strlen(start);
        SLstrlist *e = static_cast<SLstrlist *>(malloc(sizeof(SLstrlist)));
        char *text = static_cast<char *>(malloc(len + 1));
        if (!e || !text) {
            // Out of memory: hand back nothing rather than a partial split.
            free(e);
            free(text);
            // Every linked element already has a null next, so the partial list is properly ended
            // and can be freed this way.
            sl_strparse(nullptr, nullptr, list);
            sl_log(2, 0, "sl_strparse(): error allocating memory\n");
            return -1;
        }
        memcpy(text, start, len);
        text[len] = '\0';
        e->element = text;
        e->next = nullptr;
        *tail = e;
        tail = &e->next;
        ++count;
        if (!hit)
            break;
        start = hit + dlen;
    }
    return count;
}

// Copies without blanks and returns the length written. The limit counts source characters, blanks
// included: "A BC" with length 3 gives "AB" and returns 2. dest needs room for length + 1
// characters.
int sl_strncpclean(char *dest, const char *source, int length)
{
    if (!dest)
        return 0;
    int n = 0;
    if (source) {
        for (int i = 0; i < length && source[i]; ++i)
            if (source[i] != ' ')
                dest[n++] = source[i];
    }
    dest[n] = '\0';
    return n;
}

// Returns the line's length without its line feed, so 0 is a blank line and -1 the end or an
// error. A line longer than buflen - 1 comes out in pieces over successive calls.
int sl_readline(int fd, char *buffer, int buflen)
{
    if (!buffer || buflen < 1)
        return -1;
    int n = 0;
    while (n < buflen - 1) {
        char c;
        // Reading single bytes leaves the descriptor right after the line feed, so no read-ahead
        // has to be kept between calls.
        ssize_t r = read(fd, &c, 1);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0) {
            buffer[n] = '\0';
            // A last line without a line feed is still a line; only a read
            // that yields nothing at all ends the file.
            return n > 0 && r == 0 ? n : -1;
        }
        if (c == '\n')
            break;
        buffer[n++] = c;
    }
    buffer[n] = '\0';
    return n;
}

double sl_dtime(void)
{
    return slp_dtime();
}

// Returns 1 if the text has no control characters and, unless blanks is set, no spaces. Null
// fails, while an empty text passes.
int sl_checktext(const char *text, int blanks)
{
    if (!text)
        return 0;
    // The unsigned view matters: as signed values, bytes from 0x80 up would be negative and fail
    // the test below 0x20. Here they pass.
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; ++p) {
        if (*p < 0x20 || *p == 0x7f)
            return 0;
        if (*p == ' ' && !blanks)
            return 0;
    }
    return 1;
}
