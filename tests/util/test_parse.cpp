/*
 * Exercises the text helpers: splitting into tokens, in an array or a list, reading host and port,
 * fetching configuration lines, padding, trimming and changing case, and turning signals, errors
 * and bytes into text. Most tests run a table of inputs with their expected results. Several
 * helpers work in the caller's buffer, which is why local char arrays are passed, and errno is
 * cleared before calls that must set it. Some functions are called under two spellings, which must
 * behave alike.
 */
#include <gtest/gtest.h>

#include <errno.h>
#include <signal.h>

#include <string>
#include <vector>

#include "util/util.h"

namespace {

// Runs utilParse on a writable copy and returns the tokens as strings, copied before that text
// goes out of scope. A result of -1 comes back as an empty vector, just like a text without
// tokens, so the failing call is tested without this helper.
std::vector<std::string> parse(const char *input, const char *delims, int max, char quote)
{
    std::string text(input);
    // One entry more than max, filled with a marker, so that a null entry can only come from
    // utilParse.
    std::vector<char *> tokens(max + 1, (char *)"sentinel");
    int n = utilParse(&text[0], tokens.data(), delims, max, quote);
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i)
        out.push_back(tokens[i]);
    // A full array needs no null entry; with room left, a missing one is reported as an extra
    // token that makes the comparison fail.
    if (n >= 0 && n < max && tokens[n] != nullptr)
        out.push_back("<no null after the last token>");
    return out;
}

TEST(Parse, Tokens)
{
    using V = std::vector<std::string>;
    // Runs of delimiters count as one, tokens beyond max are dropped, and quote marks stay in the
    // token they enclose.
    struct Case {
        const char *text, *delims;
        int max;
        char quote;
        V want;
    } cases[] = {
        {"a..b", ".", 6, 0, V{"a", "b"}},
        {"", ".", 6, 0, V{}},
        {"...", ".", 6, 0, V{}},
        {"a.b.c", ".", 2, 0, V{"a", "b"}},
        {"  a , b\tc ", " ,\t", 6, 0, V{"a", "b", "c"}},
        {"x \"a b\" y", " ", 6, '"', V{"x", "\"a b\"", "y"}},
        {"\"a b\" y", " ", 6, '"', V{"\"a b\"", "y"}},
        // without a quote character the blank splits
        {"x \"a b\" y", " ", 6, 0, V{"x", "\"a", "b\"", "y"}},
        // 0xFF bytes of the input come out as blanks in quote mode
        {"p\xFFq r", " ", 6, '"', V{"p q", "r"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(parse(c.text, c.delims, c.max, c.quote), c.want) << c.text;

    char text[] = "a b";
    char *tokens[2];
    errno = 0;
    // The refused call must leave the text whole, since the next call still finds two tokens in
    // it.
    EXPECT_EQ(utilParse(text, tokens, " ", 0, 0), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(util_parse(text, tokens, " ", 2, 0), 2);
    EXPECT_STREQ(tokens[1], "b");
}

TEST(Parse, SparseRejectsABadMaximum)
{
    char text[] = "a,b,c";
    char *tokens[4];
    testing::internal::CaptureStderr();
    EXPECT_EQ(util_sparse(text, tokens, ",", 0), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "sparse: illegal 'max_tokens'\n");
    EXPECT_EQ(util_sparse(text, tokens, ",", 4), 3);
    EXPECT_STREQ(tokens[2], "c");
    EXPECT_EQ(tokens[3], nullptr);
}

TEST(Parse, StringTokenListCopiesAndKeepsTheText)
{
    struct Case {
        const char *text, *delims;
        char quote;
        std::vector<std::string> want;
    } cases[] = {
        {"A+B++C", "+", 0, {"A", "B", "C"}},
        {"+", "+", 0, {}},
        {"\"x y\" w+v", " +", '"', {"\"x y\"", "w", "v"}},
        {"a\xFF" "b+c", "+", 0, {"a b", "c"}},
    };
    for (const Case &c : cases) {
        std::string before(c.text);
        LIST_HANDLE *list = utilStringTokenList(c.text, c.delims, c.quote);
        // A text with no tokens must give an empty list, not null.
        ASSERT_NE(list, nullptr) << c.text;
        EXPECT_EQ(before, c.text) << "the caller's text changed";
        std::vector<std::string> got;
        for (LIST_NODE *n = listFirstNode(list); n != nullptr; n = listNextNode(n)) {
            // The length counts the terminator, so "A" has length 2.
            EXPECT_EQ(n->length, strlen((char *)n->payload) + 1) << c.text;
            got.push_back((char *)n->payload);
        }
        EXPECT_EQ(got, c.want) << c.text;
        listDestroy(list);
    }
}

TEST(Parse, Server)
{
    // The host is stored even when the port is refused. The port keeps its preset 7 then, and also
    // when none is given, so a caller can preset a default.
    struct Case {
        const char *text;
        bool ok;
        const char *host;
        int port;
    } cases[] = {
        {"host:0", false, "host", 7},
        {"host", true, "host", 7},
        {"host:39136", true, "host", 39136},
        {"::", false, "", 7},
        {"", false, "", 7},
        {"h:-5", false, "h", 7},
        {"h:99999999999", false, "h", 7},
    };
    for (const Case &c : cases) {
        char host[1024] = "";
        int port = 7;
        EXPECT_EQ(utilParseServer(c.text, host, &port), c.ok) << c.text;
        EXPECT_STREQ(host, c.host) << c.text;
        EXPECT_EQ(port, c.port) << c.text;
    }

    // No size is passed, so the host buffer must hold 1024 bytes: 2000 letters are cut to 1023
    // plus the terminator, and the port behind them is still found.
    std::string longHost(2000, 'h');
    char host[1024];
    int port = 1;
    EXPECT_TRUE(utilParseServer((longHost + ":5").c_str(), host, &port));
    EXPECT_EQ(strlen(host), 1023u);
    EXPECT_EQ(port, 5);
}

TEST(Parse, GetLine)
{
    const char content[] = "# comment\n   \nabc # more\n\n  x  y  \nlast";
    FILE *fp = fmemopen((void *)content, sizeof content - 1, "r");
    ASSERT_NE(fp, nullptr);
    char buf[64];
    int lineno = 0;
    ASSERT_EQ(utilGetLine(fp, buf, sizeof buf, '#', &lineno), 0);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(lineno, 3);
    ASSERT_EQ(util_getline(fp, buf, sizeof buf, '#', &lineno), 0);
    EXPECT_STREQ(buf, "  x  y");
    EXPECT_EQ(lineno, 5);
    ASSERT_EQ(utilGetLine(fp, buf, sizeof buf, '#', nullptr), 0);
    EXPECT_STREQ(buf, "last");
    EXPECT_EQ(utilGetLine(fp, buf, sizeof buf, '#', &lineno), 1);
    EXPECT_STREQ(buf, "");
    fclose(fp);

    // Sizes below 3 must be refused before any read, or the call could wait on stdin.
    for (int bad : {0, 1, 2}) {
        errno = 0;
        EXPECT_EQ(utilGetLine(stdin, buf, bad, 0, nullptr), -1) << bad;
        EXPECT_EQ(errno, EINVAL) << bad;
    }
    EXPECT_EQ(utilGetLine(nullptr, buf, sizeof buf, 0, nullptr), -1);
}

TEST(Parse, PadTrimCase)
{
    // The size includes the terminator: 5 pads "ab" to four characters and cuts "abcdef" to four.
    char a[8] = "ab";
    EXPECT_STREQ(utilPadString(a, 5, '-'), "ab--");
    char b[8] = "abcdef";
    EXPECT_STREQ(util_strpad(b, 5, '-'), "abcd");
    char c[8] = "abcde"; // exactly size characters: unchanged
    EXPECT_STREQ(utilPadString(c, 5, '-'), "abcde");

    // Only blanks are trimmed, so the tab ends the trimming and the blank before it stays.
    char t[] = "ab \t  ";
    EXPECT_STREQ(utilTrimString(t), "ab \t");
    char blanks[] = "   ";
    EXPECT_STREQ(util_strtrm(blanks), "");

    char nl[] = "x\n\n";
    utilTrimNewline(nl);
    EXPECT_STREQ(nl, "x\n");
    char empty[] = "";
    utilTrimNewline(empty);
    utilTrimNewline(nullptr);

    EXPECT_TRUE(utilIsBlankString(""));
    EXPECT_TRUE(utilIsBlankString("   "));
    EXPECT_FALSE(utilIsBlankString("  a "));
    EXPECT_FALSE(utilIsBlankString("\t"));

    char mixed[] = "aBc-1";
    EXPECT_STREQ(util_ucase(mixed), "ABC-1");
    EXPECT_STREQ(util_lcase(mixed), "abc-1");
    errno = 0;
    EXPECT_EQ(util_ucase(nullptr), nullptr);
    EXPECT_EQ(errno, EINVAL);
}

TEST(Parse, FixedTexts)
{
    EXPECT_STREQ(utilBoolToString(true), "TRUE");
    EXPECT_STREQ(utilBoolToString(false), "FALSE");
    EXPECT_STREQ(utilProcessPriorityToString(3), "Unknown Priority!");
    EXPECT_STREQ(utilThreadPriorityToString(0), "Unknown Priority!");
    // A failed lookup sets the output to 0 and does not keep the preset, unlike the port in
    // utilParseServer.
    int prio = 9;
    EXPECT_FALSE(utilStringToProcessPriority("HIGH", &prio));
    EXPECT_EQ(prio, 0);
    prio = 9;
    EXPECT_FALSE(utilStringToThreadPriority("HIGH", &prio));
    EXPECT_EQ(prio, 0);

    // SIGABRT and SIGIOT share a number on Linux. SIGRTMIN is no compile-time constant in glibc,
    // so its text is built at run time.
    struct {
        int sig;
        const char *name;
    } sigs[] = {{SIGHUP, "SIGHUP"}, {SIGABRT, "SIGIOT"}, {SIGSEGV, "SIGSEGV"}, {SIGUSR2, "SIGUSR2"},
                {SIGWINCH, "SIGWINCH"}, {0, "signal 0"}, {SIGRTMIN + 1, nullptr}};
    for (auto &s : sigs) {
        std::string want = s.name ? s.name : "signal " + std::to_string(SIGRTMIN + 1);
        EXPECT_EQ(util_sigtoa(s.sig), want);
    }

    // The wording is the library's own and not that of strerror, as "Not owner" for EPERM shows;
    // an unlisted number appears in hex.
    struct {
        int err;
        const char *text;
    } errs[] = {
        {EPERM, "Not owner"},
        {EBADF, "Bad file number"},
        {EDEADLK, "Deadlock condition."},
        {ENOMEM, "Not enough core"},
        {EAGAIN, "Resource temporarily unavailable"},
        {EWOULDBLOCK, "Resource temporarily unavailable"},
        {ENFILE, "File table overflow"},
        {ELOOP, "Symbolic link loop"},
        {ENAMETOOLONG, "Path name is too long"},
        {ENOLCK, "No record locks available."},
        {EILSEQ, "Illegal byte sequence."},
        {EBADMSG, "Not a data message"},
        {ENOLINK, "Link has been severed"},
        {ENOSR, "Out of streams resources"},
        {ETIME, "Timer expired"},
        {EROFS, "Read only file system"},
        {ETOOMANYREFS, "Too many references: can't splice"},
        {0x7fff, "error 0x7fff"},
    };
    for (auto &e : errs)
        EXPECT_STREQ(syserrmsg(e.err), e.text) << e.err;
}

TEST(Parse, HexDump)
{
    UINT8 bytes[20];
    for (int i = 0; i < 20; ++i)
        bytes[i] = (UINT8)(0x3c + i);
    bytes[0] = 0x00;
    bytes[1] = 0x7f;
    char *out = nullptr;
    size_t size = 0;
    FILE *fp = open_memstream(&out, &size);
    utilPrintHexDump(fp, bytes, 20);
    utilPrintHexDump(fp, bytes, 0);
    // Closing the stream brings out and size up to date, so it must come before they are read; the
    // buffer is then the caller's to free.
    fclose(fp);
    // The second row is 12 bytes short, and 3 blanks for each, 36 together, keep the text column
    // aligned. Bytes 0x00 and 0x7f are unprintable and show as dots. The dump of length 0 adds
    // nothing.
    std::string want =
        "00000000 00 7f 3e 3f 40 41 42 43 44 45 46 47 48 49 4a 4b | ..>?@ABCDEFGHIJK\n"
        "00000010 4c 4d 4e 4f" + std::string(36, ' ') + " | LMNO\n";
    EXPECT_EQ(std::string(out, size), want);
    free(out);
}

TEST(Parse, PowerOf)
{
    // The result is the exponent, or -1 if there is none. 2^62 is the largest power of 2 in a
    // 64-bit long, so the last case checks that the search ends there without overflowing.
    struct {
        long x;
        int base, want;
    } cases[] = {{8, 2, 3}, {10, 2, -1}, {1, 10, 0}, {1000, 10, 3}, {0, 2, -1}, {-8, 2, -1}, {8, 1, -1},
                 {1L << 62, 2, 62}, {9223372036854775807L, 2, -1}};
    for (auto &c : cases)
        EXPECT_EQ(util_powerof(c.x, c.base), c.want) << c.x << " " << c.base;
}

} // namespace
