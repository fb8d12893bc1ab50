/*
 * Drives a levelled logger through its destinations: standard output, standard error, a file, the
 * system log and a hook into another logger. Opening sets the lowest, highest and current level,
 * and a message passes when its level is not above the current one. The destination, level and
 * hook are shared by the whole process, so each test has to start from a closed logger. Expected
 * lines are built from the real host name and process id, and the time stamp is checked for its
 * form only.
 */
#include <gtest/gtest.h>

#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "util/util.h"
#include "../logio/syslog_recorder.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

// A newline at the end of the text does not produce an extra empty element, so the number of
// elements equals the number of lines written.
std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    std::stringstream ss(text);
    for (std::string line; std::getline(ss, line);)
        out.push_back(line);
    return out;
}

std::string host()
{
    char name[128] = "";
    gethostname(name, sizeof name);
    return name;
}

// The part of a line after the time stamp (timefmt "%H" gives two digits).
std::string afterStamp(const std::string &line)
{
    EXPECT_GE(line.size(), 3u);
    EXPECT_TRUE(isdigit((unsigned char)line[0]) && isdigit((unsigned char)line[1])) << line;
    EXPECT_EQ(line[2], ' ') << line;
    return line.substr(3);
}

// Rebuilds what follows the stamp, such as "host pfx7[123] text". With an empty prefix the bracket
// comes straight after the blank.
std::string tail(const std::string &prefix, const std::string &text)
{
    return host() + " " + prefix + "[" + std::to_string(getpid()) + "] " + text;
}

class VerbosityLog : public testing::Test {
protected:
    // Runs even when an assertion ends a test early, so an open destination or a hook cannot leak
    // into the next test.
    void TearDown() override
    {
        util_logclose();
        utilHookOldLog(nullptr);
    }
};

TEST_F(VerbosityLog, SilentUntilOpened)
{
    CaptureStdout();
    CaptureStderr();
    for (int level = -1; level < 10; ++level)
        util_log(level, "nothing %d", level);
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(GetCapturedStdout(), "");

    errno = 0;
    // The numbers are lowest, highest and current level: 1 lies below 3 here, and 6 lies above 5
    // in the second call.
    EXPECT_EQ(util_logopen("-", 3, 5, 1, nullptr, "x"), -1) << "current below lowest";
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(util_logopen("-", 0, 5, 6, nullptr, "x"), -1);
}

TEST_F(VerbosityLog, LevelsHeaderAndRepeats)
{
    // The prefix is itself a format with arguments, giving "pfx7". The hour alone keeps the stamp
    // at a fixed two digits.
    ASSERT_EQ(util_logopen("-", 0, 5, 1, "%H", "pfx%d", 7), 0);
    CaptureStdout();
    util_log(2, "dropped");
    util_log(1, "kept %s", "one");
    // The trailing newline does not count in the comparison, so this and the next two are one
    // message with two repeats. The notice about them is written only when a different text
    // arrives.
    util_log(0, "same\n");
    util_log(0, "same");
    util_log(0, "same");
    util_log(1, "different");
    util_log(0, "twice");
    // A single repeat is swallowed without a notice, so "end" follows "twice" directly.
    util_log(0, "twice");
    util_log(0, "end");
    std::vector<std::string> got = lines(GetCapturedStdout());
    std::vector<std::string> want = {
        tail("pfx7", "kept one"), tail("pfx7", "same"), tail("pfx7", "previous message repeated 2 times"),
        tail("pfx7", "different"), tail("pfx7", "twice"), tail("pfx7", "end"),
    };
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(afterStamp(got[i]), want[i]) << i;
}

TEST_F(VerbosityLog, LevelChanges)
{
    // A null destination means standard error, and a null prefix leaves the part before the
    // bracket empty.
    ASSERT_EQ(util_logopen(nullptr, 0, 2, 1, "%H", nullptr), 0);
    CaptureStderr();
    util_incrloglevel();
    util_log(2, "now visible");
    // The level is already at its maximum of 2, so it stays there and the line says "(max)". The
    // reset that follows goes to 0 in one step.
    util_incrloglevel();
    util_rsetloglevel();
    util_log(1, "hidden at level 0");
    std::vector<std::string> got = lines(GetCapturedStderr());
    std::vector<std::string> want = {tail("", "increment to log level 2"), tail("", "now visible"),
                                     tail("", "log level 2 (max)"), tail("", "log level 0")};
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(afterStamp(got[i]), want[i]) << i;
}

TEST_F(VerbosityLog, SignalsChangeTheLevelOutsideTheHandler)
{
    ASSERT_EQ(util_logopen("-", 0, 1, 0, "%H", "s"), 0);
    CaptureStdout();
    // A raised signal is handled before raise returns, so the level has gone from 0 to 2 when the
    // next message is logged. Both signals leave their own pair of lines.
    raise(SIGUSR1);
    raise(SIGUSR1); // above the highest level: signals are not bounded
    util_log(2, "at two");
    // This signal does not step down by one: the level falls from 2 straight to 0, which hides the
    // level 1 message.
    raise(SIGUSR2);
    util_log(1, "hidden");
    util_log(0, "at zero");
    std::vector<std::string> got = lines(GetCapturedStdout());
    std::vector<std::string> want = {tail("s", "SIGUSR1"), tail("s", "log level 1"), tail("s", "SIGUSR1"),
                                     tail("s", "log level 2"), tail("s", "at two"), tail("s", "SIGUSR2"),
                                     tail("s", "log level 0"), tail("s", "at zero")};
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(afterStamp(got[i]), want[i]) << i;
}

TEST_F(VerbosityLog, FileDestination)
{
    // mkstemp writes the final name into this array, so it must be writable. The descriptor is
    // closed because the logger opens the file by name.
    char path[] = "/tmp/util_log_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_EQ(util_logopen(path, 0, 3, 3, "%H", "f"), 0);
    errno = 0;
    // A second open is refused while a destination is in use, and the first stays in force: the
    // lines below still carry the prefix "f".
    EXPECT_EQ(util_logopen(path, 0, 3, 3, "%H", "g"), -1);
    EXPECT_EQ(errno, EALREADY);
    // Only 510 of the 600 characters are kept; the limit applies to the message text, not to the
    // header before it.
    util_log(3, "%s", std::string(600, 'z').c_str());
    util_log(0, "second");
    // Closing comes before the file is read back, and the message sent afterwards must not appear,
    // which leaves exactly two lines.
    util_logclose();
    util_log(0, "after close");

    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    std::vector<std::string> got = lines(ss.str());
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(afterStamp(got[0]), tail("f", std::string(510, 'z'))) << "cut so that the newline fits";
    EXPECT_EQ(afterStamp(got[1]), tail("f", "second"));
    unlink(path);

    EXPECT_EQ(util_logopen("/nonexistent/dir/log", 0, 3, 3, nullptr, "f"), -1);
}

TEST_F(VerbosityLog, SystemLogDestination)
{
    // Letter case does not matter in either part of the destination. Without a facility, or with
    // one that is not recognised such as "daemon", LOG_LOCAL6 is used.
    struct {
        const char *dest;
        int facility;
    } cases[] = {{"syslog:local2", LOG_LOCAL2}, {"SYSLOG:USER", LOG_USER}, {"SysLog:LOCAL7", LOG_LOCAL7},
                 {"syslog", LOG_LOCAL6},        {"syslog:daemon", LOG_LOCAL6}};
    for (auto &c : cases) {
        // The record is shared, so it is emptied before each open to keep an earlier case from
        // satisfying the checks.
        recordedSyslog() = SyslogRecord();
        ASSERT_EQ(util_logopen(c.dest, 0, 3, 1, nullptr, "p%d", 1), 0) << c.dest;
        EXPECT_EQ(recordedSyslog().facility, c.facility) << c.dest;
        EXPECT_EQ(recordedSyslog().option, LOG_CONS) << c.dest;
        util_logclose();
    }

    // Each message goes out at LOG_INFO as data, after the prefix (with the
    // time format before it when one was given) and the process id.
    recordedSyslog() = SyslogRecord();
    ASSERT_EQ(util_logopen("syslog:local0", 0, 3, 1, "%H", "pfx"), 0);
    util_log(2, "dropped");
    // The text contains a "%s" of its own, which must arrive unchanged and not be expanded a
    // second time.
    util_log(1, "%s", "50%s done");
    util_log(1, "%s", "50%s done"); // no repeat folding here
    const std::string want = "%H pfx[" + std::to_string(getpid()) + "]: 50%s done";
    std::vector<std::pair<int, std::string>> expected = {{LOG_INFO, want}, {LOG_INFO, want}};
    EXPECT_EQ(recordedSyslog().lines, expected);
}

// The hook receives nothing but the text, so the collected messages have to live outside the test.
std::vector<std::string> hookedTexts;
void collect(const char *text) { hookedTexts.push_back(text); }

TEST_F(VerbosityLog, HookSendsEveryLevelToLogio)
{
    LOGIO lp;
    ASSERT_TRUE(logioInit(&lp, nullptr, collect, "hook"));
    EXPECT_EQ(utilHookOldLog(&lp), &lp);
    hookedTexts.clear();
    // Not opened: the hook still gets the messages, levels 0 and 1 as
    // LOG_INFO and the rest as LOG_DEBUG, which the threshold decides on.
    util_log(0, "zero %d", 0);
    util_log(1, "one");
    util_log(2, "two");
    util_log(9, "nine");
    // The starting threshold admits LOG_INFO but not LOG_DEBUG, so "two" and "nine" are missing
    // until it is changed below.
    EXPECT_EQ(hookedTexts, (std::vector<std::string>{"zero 0", "one"}));
    logioSetThreshold(&lp, LOG_DEBUG);
    util_log(9, "nine");
    EXPECT_EQ(hookedTexts.back(), "nine");
    // The hook points at a local object, so it is removed here while that object still exists; the
    // teardown runs only after the test body has ended.
    utilHookOldLog(nullptr);
    CaptureStdout();
    util_log(0, "silent again");
    EXPECT_EQ(GetCapturedStdout(), "");
}

} // namespace
