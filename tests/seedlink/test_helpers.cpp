/*
 * Checks the library's text, date, line-reading and logging helpers without any server connection.
 * The matching, date and splitting tests walk tables of inputs and expected results, and add the
 * failing input to the message so that a bad row can be found. Line reading runs against a
 * temporary file. Log output is gathered either by LogCapture, which stands in for the
 * process-wide log, or by handlers that append to static strings, and both must be in place before
 * the call whose message is checked.
 */
#include "sl_test.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

using sltest::LogCapture;

TEST(SlGlobmatch, MatchesWholeStrings)
{
    // The pattern must cover the whole string, so APEX fails against APE. For ABCBCD and *BCD a
    // first try with the star as A breaks at the second B; the star has to grow to ABC before the
    // rest fits. A backslash makes the star literal, and a bracket that is never closed matches
    // nothing.
    struct Case {
        const char *string, *pattern;
        int expected;
    } cases[] = {
        {"APE", "A*", 1},     {"APE", "A?", 0},      {"APE", "A??", 1},     {"APE", "[A-C]PE", 1},
        {"APE", "[^A]PE", 0}, {"BPE", "[^A]PE", 1},  {"", "*", 1},          {"", "", 1},
        {"", "?", 0},         {"APE", "", 0},        {"APE", "*", 1},       {"APE", "**E", 1},
        {"APE", "*P*", 1},    {"APE", "*X*", 0},     {"APE", "ape", 0},     {"APE", "A*E*", 1},
        {"ABCBCD", "*BCD", 1}, {"ABCBCE", "*BCD", 0}, {"A*E", "A\\*E", 1},  {"APE", "A\\*E", 0},
        {"APE", "[A-C", 0},   {"APE", "*[A-C", 0},   {"GE", "[GH]E", 1},   {"QE", "[GH]E", 0},
        {"APEX", "APE", 0},   {"AP", "APE", 0},      {"A-E", "A[-]E", 1},  {"APE", "?*", 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(sl_globmatch(c.string, c.pattern), c.expected) << c.string << " vs " << c.pattern;
}

TEST(SlDoy2md, ConvertsDayOfYearAndRefusesOutOfRange)
{
    LogCapture log;
    // Day 60 shows the leap rule: 31 + 29 makes it 29 February in 2012 and 2000, but 1 March in
    // 2011, 1900 and 2100. Years 1899 and 2101 lie just outside the accepted range.
    struct Case {
        int year, doy, rc, month, day;
    } cases[] = {
        {2012, 60, 0, 2, 29}, {2011, 60, 0, 3, 1},  {2011, 1, 0, 1, 1},    {2011, 365, 0, 12, 31},
        {2012, 366, 0, 12, 31}, {2000, 60, 0, 2, 29}, {1900, 60, 0, 3, 1},  {2100, 60, 0, 3, 1},
        {2011, 366, -1, 0, 0}, {2011, 0, -1, 0, 0},  {1899, 10, -1, 0, 0}, {2101, 10, -1, 0, 0},
    };
    for (const auto &c : cases) {
        int month = 0, day = 0;
        EXPECT_EQ(sl_doy2md(c.year, c.doy, &month, &day), c.rc) << c.year << "/" << c.doy;
        // Month and day are compared only on success; the zeros in the refused rows are fillers.
        if (c.rc == 0) {
            EXPECT_EQ(month, c.month) << c.year << "/" << c.doy;
            EXPECT_EQ(day, c.day) << c.year << "/" << c.doy;
        }
    }
    EXPECT_TRUE(LogCapture::has("sl_doy2md(): day-of-year (366) is out of range\n"));
    EXPECT_TRUE(LogCapture::has("sl_doy2md(): year (1899) is out of range\n"));
}

TEST(SlStrparse, SplitsKeepingEmptyParts)
{
    // The delimiter is matched as a whole string, so a::b:: gives a, b and a last empty part. An
    // empty delimiter does not split, and empty text still yields one empty part.
    struct Case {
        const char *text, *delim;
        std::vector<std::string> parts;
    } cases[] = {
        {"a,,b", ",", {"a", "", "b"}},
        {"a,", ",", {"a", ""}},
        {"", ",", {""}},
        {"GE__APE", "_", {"GE", "", "APE"}},
        {"abc", "", {"abc"}},
        {"a::b::", "::", {"a", "b", ""}},
    };
    for (const auto &c : cases) {
        SLstrlist *list = nullptr;
        int n = sl_strparse(c.text, c.delim, &list);
        std::vector<std::string> got;
        for (SLstrlist *e = list; e; e = e->next)
            got.push_back(e->element);
        EXPECT_EQ(n, static_cast<int>(c.parts.size())) << c.text;
        EXPECT_EQ(got, c.parts) << c.text;
        // Null text and delimiter release the list and reset the head to null.
        EXPECT_EQ(sl_strparse(nullptr, nullptr, &list), 0);
        EXPECT_EQ(list, nullptr);
    }
}

TEST(SlStrncpclean, DropsBlanksOfFixedField)
{
    char out[8];
    // Blanks inside the field go too, not just trailing ones: five characters read, three kept.
    EXPECT_EQ(sl_strncpclean(out, "AP  E", 5), 3);
    EXPECT_STREQ(out, "APE");
    // Only count characters are read, even without a NUL in the field.
    const char field[] = {'G', 'E', 'X', 'X'};
    EXPECT_EQ(sl_strncpclean(out, field, 2), 2);
    EXPECT_STREQ(out, "GE");
    EXPECT_EQ(sl_strncpclean(out, "     ", 5), 0);
    EXPECT_STREQ(out, "");
}

TEST(SlReadline, ReadsLinesAndBoundsThem)
{
    char path[] = "/tmp/sl_readline_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const std::string text = "first\n\n0123456789abc\nlast";
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    // Writing left the offset at the end of the file, so without this the first read would find
    // nothing.
    lseek(fd, 0, SEEK_SET);

    char buf[8];
    std::vector<std::string> got;
    int n;
    // An empty line returns 0, so only a negative value may end the loop.
    while ((n = sl_readline(fd, buf, sizeof buf)) >= 0) {
        EXPECT_EQ(n, static_cast<int>(strlen(buf)));
        got.push_back(buf);
    }
    // A line longer than the buffer comes in pieces of size - 1; the last
    // line needs no line feed.
    EXPECT_EQ(got, (std::vector<std::string>{"first", "", "0123456", "789abc", "last"}));
    EXPECT_EQ(sl_readline(fd, nullptr, 8), -1);
    close(fd);
    unlink(path);
}

TEST(SlLog, LevelsPrefixesAndVerbosity)
{
    // Handlers are plain function pointers, so the lambdas cannot capture locals and need static
    // strings. These outlive a run of the test, hence the clearing.
    static std::string normal, diag;
    normal.clear();
    diag.clear();
    SLlogpar *log = sl_loginit_rl(nullptr, 0, [](const char *t) { normal += t; }, "pre: ",
                                  [](const char *t) { diag += t; }, nullptr);
    ASSERT_NE(log, nullptr);

    // The returned length leaves out the prefix: n1 and the line feed make 3.
    EXPECT_EQ(sl_log_rl(log, 0, 0, "n%d\n", 1), 3);
    EXPECT_EQ(sl_log_rl(log, 1, 0, "d\n"), 2);
    EXPECT_EQ(sl_log_rl(log, 2, 0, "e\n"), 2);
    // Above the verbosity, or with a negative level: nothing.
    EXPECT_EQ(sl_log_rl(log, 1, 2, "hidden\n"), 0);
    EXPECT_EQ(sl_log_rl(log, -1, 0, "hidden\n"), 0);
    EXPECT_EQ(normal, "pre: n1\n");
    EXPECT_EQ(diag, "pre: d\nerror: e\n");

    // The whole message is cut to 199 characters; the length is the text's.
    diag.clear();
    std::string longText(300, 'x');
    EXPECT_EQ(sl_log_rl(log, 1, 0, "%s", longText.c_str()), 300);
    // The prefix counts towards the limit: 5 characters of it leave room for 194 of the 300.
    EXPECT_EQ(diag.size(), 199u);
    EXPECT_EQ(diag.substr(0, 5), "pre: ");

    // A prefix that leaves no room is refused and the old one kept.
    diag.clear();
    std::string longPrefix(200, 'p');
    // Null handlers keep the earlier ones. The new error prefix and verbosity take effect although
    // the log prefix is refused, as the checks below show.
    sl_loginit_rl(log, 1, nullptr, longPrefix.c_str(), nullptr, "E! ");
    EXPECT_EQ(diag, "E! log message prefix is too large\n");
    EXPECT_EQ(log->log_prefix, std::string("pre: "));
    EXPECT_EQ(log->verbosity, 1);
    normal.clear();
    EXPECT_GT(sl_log_rl(log, 0, 1, "v1\n"), 0);
    EXPECT_EQ(normal, "pre: v1\n");
    free(log);
}

TEST(SlLog, DescriptionLogFallsBackToProcessLog)
{
    LogCapture capture;
    sltest::Slcd slcd = sltest::newSlcd();
    // The description has no log of its own yet, so this reaches the process log, as does the call
    // with a null description.
    sl_log_r(slcd.get(), 1, 0, "through process log\n");
    sl_log_r(nullptr, 2, 0, "null description\n");
    EXPECT_EQ(LogCapture::text(), "through process log\nerror: null description\n");

    static std::string own;
    own.clear();
    sl_loginit_r(slcd.get(), 0, nullptr, nullptr, [](const char *t) { own += t; }, nullptr);
    ASSERT_NE(slcd->log, nullptr);
    sl_log_r(slcd.get(), 2, 0, "own\n");
    sl_log_r(slcd.get(), 1, 1, "too verbose\n");
    EXPECT_EQ(own, "error: own\n");
    // Unchanged text proves that messages go to the description's own log instead of to both.
    EXPECT_EQ(LogCapture::text(), "through process log\nerror: null description\n");
}
