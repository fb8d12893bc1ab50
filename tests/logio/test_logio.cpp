/*
 * Sends messages to the standard streams, a callback, files and a recorded system log, then reads
 * the output back and checks its form. A test prepares a LOGIO with logioInit, writes through
 * logioMsg and collects the text by stream capture, readFile or the recorder; isLine then takes a
 * line apart into stamp, tag and message. File tests get a temporary folder of their own. The
 * recorder and the received list outlive a single test, so the tests that read them reset them
 * first.
 */
#include <gtest/gtest.h>

#include <ctype.h>
#include <errno.h>
#include <string.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "logio/logio.h"
#include "syslog_recorder.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

// A file that cannot be opened gives an empty string, which shows up in the tests as a wrong
// number of lines.
std::string readFile(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A newline at the very end adds no element, but a blank line in between does: "a\n\nb\n" gives
// "a", "" and "b". The counts the tests check therefore also catch stray blank lines.
std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    std::stringstream ss(text);
    for (std::string line; std::getline(ss, line);)
        out.push_back(line);
    return out;
}

// A time stamp of the form "%Y:%j-%H:%M:%S".
bool isStamp(const std::string &s)
{
    const char *shape = "dddd:ddd-dd:dd:dd";
    // Equal lengths, 17 characters, keep the loop below inside both strings.
    if (s.size() != strlen(shape))
        return false;
    for (size_t i = 0; i < s.size(); ++i) {
        // Only digits and separators are compared, not ranges, so day 999 would pass. The cast is
        // needed because isdigit is undefined for negative char values.
        if (shape[i] == 'd' ? !isdigit((unsigned char)s[i]) : s[i] != shape[i])
            return false;
    }
    return true;
}

// Time stamp, blank, tag "[pid:tid]" with the thread in hexadecimal, blank, message.
bool isLine(const std::string &line, const std::string &tag, const std::string &message)
{
    // The length is tested first, so that the index 17 and the substr at 18 are valid; a line of
    // exactly 18 characters leaves an empty rest.
    if (line.size() < 18 || !isStamp(line.substr(0, 17)) || line[17] != ' ')
        return false;
    std::string rest = line.substr(18);
    std::string head = tag + "[" + std::to_string(getpid()) + ":";
    if (rest.compare(0, head.size(), head) != 0)
        return false;
    size_t p = head.size(), hex = 0;
    // The thread id cannot be predicted, so its digits are only skipped and counted. Upper-case
    // digits stop the loop, and the comparison below then fails.
    while (p < rest.size() && isxdigit((unsigned char)rest[p]) && !isupper((unsigned char)rest[p]))
        ++p, ++hex;
    // Compares through to the end of the line, so extra text after the message fails too.
    return hex > 0 && rest.compare(p, std::string::npos, "] " + message) == 0;
}

// Gives a test its own new folder and removes it afterwards with whatever the test wrote there.
// gtest builds a new fixture object for each test, so dir is not shared between them.
class TempDir : public testing::Test {
protected:
    void SetUp() override
    {
        // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the
        // X characters.
        char tmpl[] = "/tmp/logio_test_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override
    {
        std::string cmd = "rm -rf '" + dir + "'";
        (void)!system(cmd.c_str());
    }
    std::string dir;
};

// Without a handle, messages still come out on standard output, with "logioMsg" as the tag and
// INFO as the threshold. Smaller numbers are more severe, so DEBUG (7) is dropped and INFO (6),
// WARNING (4) and ERR (3) pass.
TEST(Logio, NullHandleWritesInfoAndWorseToStdout)
{
    CaptureStdout();
    logioMsg(nullptr, LOG_DEBUG, "hidden %d", 7);
    logioMsg(nullptr, LOG_INFO, "info %d", 1);
    logioMsg(nullptr, LOG_WARNING, "warn");
    logioMsg(nullptr, LOG_ERR, "err");
    std::vector<std::string> got = lines(GetCapturedStdout());
    ASSERT_EQ(got.size(), 3u);
    EXPECT_TRUE(isLine(got[0], "logioMsg", "info 1")) << got[0];
    EXPECT_TRUE(isLine(got[1], "logioMsg", "warn")) << got[1];
    EXPECT_TRUE(isLine(got[2], "logioMsg", "err")) << got[2];
}

TEST(Logio, ThresholdsNewlinesAndLength)
{
    LOGIO lp;
    ASSERT_TRUE(logioInit(&lp, "-", nullptr, "prog"));
    EXPECT_EQ(logioThreshold(&lp), LOG_INFO);
    // The levels run from 0 to 7. A value outside returns -1 and leaves the old threshold in
    // force.
    EXPECT_EQ(logioSetThreshold(&lp, 8), -1);
    EXPECT_EQ(logioSetThreshold(&lp, -1), -1);
    EXPECT_EQ(logioThreshold(&lp), LOG_INFO);
    errno = 0;
    EXPECT_EQ(logioSetThreshold(nullptr, 3), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(logioThreshold(nullptr), -1);

    CaptureStdout();
    logioMsg(&lp, LOG_DEBUG, "before");
    EXPECT_EQ(logioSetThreshold(&lp, 7), 7);
    logioMsg(&lp, LOG_DEBUG, "after");
    logioMsg(&lp, LOG_INFO, "two newlines\n\n");
    logioSetPrefix(&lp, "pre");
    // Longer than a message may be: the check below expects 1023 of the 1500 characters.
    logioMsg(&lp, LOG_INFO, "%s", std::string(1500, 'x').c_str());
    logioSetPrefix(&lp, nullptr); // changes nothing
    // Formatting turns "%%s" into "%s". If the result were used as a format again, the "%s" would
    // not survive.
    logioMsg(&lp, LOG_INFO, "%%s stays");
    std::string out = GetCapturedStdout();
    std::vector<std::string> got = lines(out);
    // Five messages were sent; "before" came while the threshold was still INFO and is missing.
    ASSERT_EQ(got.size(), 4u) << out;
    EXPECT_TRUE(isLine(got[0], "prog", "after")) << got[0];
    EXPECT_TRUE(isLine(got[1], "prog", "two newlines")) << got[1];
    EXPECT_NE(out.find("two newlines\n"), std::string::npos);
    EXPECT_EQ(out.find("two newlines\n\n"), std::string::npos);
    EXPECT_TRUE(isLine(got[2], "pre prog", std::string(1023, 'x'))) << got[2].size();
    EXPECT_TRUE(isLine(got[3], "pre prog", "%s stays")) << got[3];
}

// The callback receives nothing but the text, so it has to leave its results in a global.
std::vector<std::string> received;
void collect(const char *text) { received.push_back(text); }

TEST(Logio, FunctionGetsTheBareMessage)
{
    LOGIO lp;
    errno = 0;
    // A destination and a function exclude each other. A null handle, however, succeeds with the
    // very same arguments.
    EXPECT_FALSE(logioInit(&lp, "-", collect, "x"));
    EXPECT_EQ(errno, EINVAL);
    EXPECT_TRUE(logioInit(nullptr, "-", collect, "x"));

    ASSERT_TRUE(logioInit(&lp, nullptr, collect, nullptr));
    received.clear();
    CaptureStdout();
    logioMsg(&lp, LOG_NOTICE, "hello %s\n", "there");
    logioMsg(&lp, LOG_DEBUG, "dropped");
    EXPECT_EQ(GetCapturedStdout(), "");
    // The function gets no stamp, no tag and no trailing newline, and the threshold applies to it
    // as well.
    EXPECT_EQ(received, (std::vector<std::string>{"hello there"}));
}

TEST(Logio, StandardStreamDestinations)
{
    // Stream names are taken in either letter case, and no destination at all means standard
    // output. An empty program name leaves a tag of just "[pid:tid]".
    LOGIO err, out, dflt;
    ASSERT_TRUE(logioInit(&err, "STDERR", nullptr, "e"));
    ASSERT_TRUE(logioInit(&out, "stdout", nullptr, "o"));
    ASSERT_TRUE(logioInit(&dflt, nullptr, nullptr, ""));
    CaptureStderr();
    CaptureStdout();
    logioMsg(&err, LOG_ERR, "to stderr");
    logioMsg(&out, LOG_ERR, "to stdout");
    logioMsg(&dflt, LOG_ERR, "nameless");
    std::vector<std::string> o = lines(GetCapturedStdout());
    std::vector<std::string> e = lines(GetCapturedStderr());
    ASSERT_EQ(e.size(), 1u);
    EXPECT_TRUE(isLine(e[0], "e", "to stderr")) << e[0];
    ASSERT_EQ(o.size(), 2u);
    EXPECT_TRUE(isLine(o[0], "o", "to stdout")) << o[0];
    EXPECT_TRUE(isLine(o[1], "", "nameless")) << o[1];
}

using LogioFiles = TempDir;

TEST_F(LogioFiles, RelativeAndAbsoluteFiles)
{
    char cwd[1024];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    LOGIO rel;
    bool ok = logioInit(&rel, "bare.log", nullptr, "rel");
    // Go back before looking at ok: a failed assertion ends the test at once and would leave the
    // process inside a folder that TearDown removes.
    ASSERT_EQ(chdir(cwd), 0);
    ASSERT_TRUE(ok);
    EXPECT_EQ(std::string(rel.path), dir + "/bare.log");
    // The file is opened for every line, in the folder of initialisation.
    logioMsg(&rel, LOG_INFO, "first");
    // Had the file stayed open, "second" would go to the deleted file and nothing could be read
    // back. Opened by name again, a new file holds that line alone.
    unlink((dir + "/bare.log").c_str());
    logioMsg(&rel, LOG_INFO, "second");
    std::vector<std::string> got = lines(readFile(dir + "/bare.log"));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(isLine(got[0], "rel", "second")) << got[0];

    LOGIO abs;
    std::string path = dir + "/abs.log";
    ASSERT_TRUE(logioInit(&abs, path.c_str(), nullptr, "abs"));
    EXPECT_EQ(std::string(abs.path), path);
    logioMsg(&abs, LOG_INFO, "one");
    logioMsg(&abs, LOG_INFO, "two");
    got = lines(readFile(path));
    // Both lines are there, so opening the file again appends and does not truncate.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_TRUE(isLine(got[1], "abs", "two")) << got[1];

    LOGIO bad;
    // Both failures show up at initialisation, not at the first message: a folder that does not
    // exist and a path of 1101 characters.
    EXPECT_FALSE(logioInit(&bad, (dir + "/missing/x.log").c_str(), nullptr, "bad"));
    EXPECT_FALSE(logioInit(&bad, ("/" + std::string(1100, 'a')).c_str(), nullptr, "bad"));
}

TEST_F(LogioFiles, TwoThreadsNeverInterleaveWithinALine)
{
    LOGIO lp;
    std::string path = dir + "/threads.log";
    ASSERT_TRUE(logioInit(&lp, path.c_str(), nullptr, "t"));
    auto writer = [&lp](char c) {
        // 900 characters stay below the length at which messages are cut, so a line must come back
        // whole.
        std::string body(900, c);
        for (int i = 0; i < 150; ++i)
            logioMsg(&lp, LOG_INFO, "%s", body.c_str());
    };
    std::thread a(writer, 'a'), b(writer, 'b');
    a.join();
    b.join();
    std::vector<std::string> got = lines(readFile(path));
    // Two writers of 150 lines each. The count finds lost or split lines, and the loop below finds
    // lines that mix both letters.
    ASSERT_EQ(got.size(), 300u);
    for (const std::string &line : got)
        ASSERT_TRUE(isLine(line, "t", std::string(900, 'a')) || isLine(line, "t", std::string(900, 'b')))
            << line.substr(0, 80);
}

// "syslog" and "syslogd" work in either letter case, and the facility may carry "LOG_" in front.
// With no facility given, USER is used; an unknown one fails before openlog is called.
TEST(Logio, SystemLogDestinations)
{
    struct {
        const char *dest;
        bool ok;
        int facility; // what openlog is given, -1 when it is not called
    } cases[] = {{"syslog:LOCAL3", true, LOG_LOCAL3}, {"syslogd:local3", true, LOG_LOCAL3},
                 {"SYSLOG", true, LOG_USER},         {"syslogd:", true, LOG_USER},
                 {"syslog:LOG_DAEMON", true, LOG_DAEMON}, {"syslog:nosuch", false, -1}};
    for (auto &c : cases) {
        // A fresh record has facility -1, so an openlog call from the previous case cannot pass
        // for one in this case.
        recordedSyslog() = SyslogRecord();
        LOGIO lp;
        errno = 0;
        EXPECT_EQ(logioInit(&lp, c.dest, nullptr, "test"), c.ok) << c.dest;
        EXPECT_EQ(recordedSyslog().facility, c.facility) << c.dest;
        if (!c.ok) {
            EXPECT_EQ(errno, EINVAL) << c.dest;
            continue;
        }
        EXPECT_TRUE(lp.syslogd) << c.dest;
        EXPECT_EQ(recordedSyslog().option, LOG_CONS) << c.dest;
        EXPECT_EQ(recordedSyslog().ident, "test") << c.dest;
    }

    // The message is data: a "%s" in it reaches the log as it stands, at
    // the message's level, after the tag.
    recordedSyslog() = SyslogRecord();
    LOGIO lp;
    ASSERT_TRUE(logioInit(&lp, "syslog:local3", nullptr, "test"));
    logioSetPrefix(&lp, "pre");
    logioMsg(&lp, LOG_WARNING, "%s", "50%s done\n");
    logioMsg(&lp, LOG_DEBUG, "below the threshold");
    ASSERT_EQ(recordedSyslog().lines.size(), 1u);
    EXPECT_EQ(recordedSyslog().lines[0].first, LOG_WARNING);
    const std::string head = "pre test[" + std::to_string(getpid()) + ":";
    const std::string &text = recordedSyslog().lines[0].second;
    EXPECT_EQ(text.compare(0, head.size(), head), 0) << text;
    // Without this check a shorter text would make size() - 11 wrap around, and substr would
    // throw.
    ASSERT_GE(text.size(), 11u);
    EXPECT_EQ(text.substr(text.size() - 11), "] 50%s done") << text;
}

// A facility code is its number times 8, so LOCAL3, number 19, is 152. Code 1 is no multiple of 8
// and has no name. Names match in either letter case, with or without "LOG_"; unknown or null
// names give -1.
TEST(Logio, NameTables)
{
    struct {
        const char *name;
        int code;
    } facilities[] = {{"KERN", 0}, {"user", 8}, {"LOG_MAIL", 16}, {"daemon", 24}, {"AUTH", 32}, {"LPR", 48},
                      {"NEWS", 56}, {"UUCP", 64}, {"CRON", 72}, {"LOCAL0", 128}, {"local3", 152},
                      {"log_local3", 152}, {"LOCAL7", 184}, {"bogus", -1}, {nullptr, -1}};
    for (auto &f : facilities)
        EXPECT_EQ(logioFacilityStringToInt(f.name), f.code) << (f.name ? f.name : "null");
    EXPECT_STREQ(logioIntToFacilityString(152), "LOCAL3");
    EXPECT_STREQ(logioIntToFacilityString(8), "USER");
    EXPECT_EQ(logioIntToFacilityString(1), nullptr);

    const char *severities[] = {"EMERG", "ALERT", "CRIT", "ERR", "WARNING", "NOTICE", "INFO", "DEBUG"};
    // The position in the array is the severity itself, from EMERG at 0 to DEBUG at 7.
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(logioSeverityStringToInt(severities[i]), i);
        EXPECT_EQ(logioSeverityStringToInt(("log_" + std::string(severities[i])).c_str()), i);
        EXPECT_STREQ(logioIntToSeverityString(i), severities[i]);
    }
    EXPECT_EQ(logioSeverityStringToInt("warn"), -1);
    EXPECT_EQ(logioIntToSeverityString(8), nullptr);
}

TEST(Logio, PathsStampsAndClosing)
{
    // The stream names count as absolute although they are no paths; empty and null text do not.
    struct {
        const char *text;
        bool absolute;
    } cases[] = {{"/var/log/x", true}, {"-", true}, {"STDOUT", true}, {"stderr", true},
                 {"rel/x", false}, {"", false}, {nullptr, false}};
    for (auto &c : cases)
        EXPECT_EQ(logioIsAbsolutePath(c.text), c.absolute) << (c.text ? c.text : "null");

    char buf[64];
    EXPECT_EQ(logioTstamp(buf), buf);
    EXPECT_TRUE(isStamp(buf)) << buf;
    EXPECT_TRUE(isStamp(logioTstamp(nullptr)));

    // CloseFp hands back its second argument, whether there was a file to close or not.
    EXPECT_EQ(CloseFp(nullptr, 5), 5);
    FILE *fp = tmpfile();
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(CloseFp(fp, -1), -1);
}

} // namespace
