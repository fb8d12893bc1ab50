/*
 * Checks how a connection description is filled and validated, without connecting to a server.
 * Stations enter through sl_addstream, sl_setuniparams, a list string or a list file, and chain()
 * turns the resulting linked list into strings that can be compared in order. sl_checkslcd is the
 * gate behind these calls: they store texts as given, and the check decides whether the
 * description may be used.
 */
#include "sl_test.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

using sltest::LogCapture;
using sltest::newSlcd;
using sltest::Slcd;

namespace {

// The chain as "NET_STA:selectors" items ("-" for null selectors).
std::vector<std::string> chain(const slcd_s *slcd)
{
    std::vector<std::string> out;
    for (const slstation_s *s = slcd->streams; s; s = s->next)
        out.push_back(std::string(s->net) + "_" + s->sta + ":" + (s->selectors ? s->selectors : "-"));
    return out;
}

}  // namespace

// Zeroed memory would not do as a fresh description: socket, timeout_trigger and keepalive_trigger
// start at -1, while delay_trigger starts at 0. Resuming is on from the start, and multi_station
// stays 0 until a station is added.
TEST(SlSlcd, FreshDescriptionHasTheDefaults)
{
    Slcd slcd = newSlcd();
    ASSERT_TRUE(slcd);
    EXPECT_EQ(slcd->socket, -1);
    EXPECT_EQ(slcd->state->link_state, SL_LINK_DOWN);
    EXPECT_EQ(slcd->reconnect_delay, 30);
    EXPECT_EQ(slcd->net_timeout, 600);
    EXPECT_EQ(slcd->keepalive_interval, 0);
    EXPECT_EQ(slcd->resume, 1);
    EXPECT_EQ(slcd->resume_with_time, 1);
    EXPECT_EQ(slcd->multi_station, 0);
    EXPECT_EQ(slcd->state->timeout_trigger, -1);
    EXPECT_EQ(slcd->state->keepalive_trigger, -1);
    EXPECT_EQ(slcd->state->delay_trigger, 0);
    EXPECT_EQ(slcd->server_version, 0.0f);
    EXPECT_EQ(slcd->streams, nullptr);
    EXPECT_EQ(slcd->buf, nullptr);
}

// An entry's own selectors win over the default, which fills in for entries without a colon; a
// colon with nothing behind it is an error even if there is a default. Parsing stops at the first
// bad entry and keeps the stations before it: "GE_APE:BHZ,XX" returns -1 but leaves GE_APE in the
// chain, and "XX,GE_APE" leaves nothing.
TEST(SlSlcd, ParsesStreamLists)
{
    LogCapture log;
    struct Case {
        const char *list;
        const char *defsel;
        // The number of stations added, or -1 if an entry was bad.
        int rc;
        std::vector<std::string> chain;
        const char *message;
    } cases[] = {
        {"GE_APE", "BHZ", 1, {"GE_APE:BHZ"}, "Parsed 1 streams from stream list\n"},
        {"GE_APE", nullptr, 1, {"GE_APE:-"}, nullptr},
        // "*" stands for a network the caller does not know.
        {"GE_APE:00BHZ.D,*_STU:BHZ.D", nullptr, 2, {"GE_APE:00BHZ.D", "*_STU:BHZ.D"}, nullptr},
        {"GE_APE:BHZ BHN", "X", 1, {"GE_APE:BHZ BHN"}, nullptr},
        {"GE_APE:", "BHZ", -1, {}, "empty selector: GE_APE\n"},
        {"GE_APE:BHZ,XX", nullptr, -1, {"GE_APE:BHZ"}, "not in NET_STA format: XX\n"},
        {"XX,GE_APE", nullptr, -1, {}, "not in NET_STA format: XX\n"},
        {"APE", nullptr, -1, {}, "not in NET_STA format: APE\n"},
        {"_APE", nullptr, -1, {}, "not in NET_STA format: _APE\n"},
        {"GE_", nullptr, -1, {}, "not in NET_STA format: GE_\n"},
        {"GE__APE", nullptr, -1, {}, "not in NET_STA format: GE__APE\n"},
        {"", nullptr, -1, {}, "not in NET_STA format: \n"},
    };
    for (const auto &c : cases) {
        LogCapture::clear();
        Slcd slcd = newSlcd();
        EXPECT_EQ(sl_parse_streamlist(slcd.get(), c.list, c.defsel), c.rc) << c.list;
        EXPECT_EQ(chain(slcd.get()), c.chain) << c.list;
        // The mode is set when a station is added, so it is 1 even for a list that failed later
        // on.
        EXPECT_EQ(slcd->multi_station, c.chain.empty() ? 0 : 1) << c.list;
        if (c.message) {
            EXPECT_TRUE(LogCapture::has(c.message)) << c.list << ": " << LogCapture::text();
        }
        // A list carries no resume position, so the stations start with -1 and an empty time.
        for (const slstation_s *s = slcd->streams; s; s = s->next) {
            EXPECT_EQ(s->seqnum, -1);
            EXPECT_STREQ(s->timestamp, "");
        }
    }
}

// The first successful call fixes the mode. The other mode's call then returns -1 and leaves the
// chain as it was.
TEST(SlSlcd, UniAndMultiStationModesDoNotMix)
{
    LogCapture log;
    Slcd uni = newSlcd();
    ASSERT_EQ(sl_setuniparams(uni.get(), "BHZ", 12, "2011,07,04,00,00,00"), 0);
    // Setting it again re-uses the entry.
    ASSERT_EQ(sl_setuniparams(uni.get(), "HHZ", 13, nullptr), 0);
    // Uni-station mode keeps its settings in a single entry named XX_UNI. The second call replaced
    // all of them, and its null time cleared the earlier one.
    EXPECT_EQ(chain(uni.get()), (std::vector<std::string>{"XX_UNI:HHZ"}));
    EXPECT_EQ(uni->streams->seqnum, 13);
    EXPECT_STREQ(uni->streams->timestamp, "");
    EXPECT_EQ(sl_addstream(uni.get(), "GE", "APE", nullptr, -1, nullptr), -1);
    EXPECT_TRUE(LogCapture::has("sl_addstream(): uni-station mode already configured!\n"));
    EXPECT_EQ(uni->multi_station, 0);

    Slcd multi = newSlcd();
    // The time is cut to the 19 characters of "2011,07,04,00,00,00"; the excess is dropped without
    // an error.
    ASSERT_EQ(sl_addstream(multi.get(), "GE", "APE", "BHZ", 5, "2011,07,04,00,00,00,too long"), 0);
    EXPECT_STREQ(multi->streams->timestamp, "2011,07,04,00,00,00");
    EXPECT_EQ(sl_setuniparams(multi.get(), "BHZ", -1, nullptr), -1);
    EXPECT_TRUE(LogCapture::has("sl_setuniparams(): multi-station mode already configured!\n"));
    EXPECT_EQ(chain(multi.get()), (std::vector<std::string>{"GE_APE:BHZ"}));
}

// A description needs a station or an INFO request to be usable, so the same check fails at first
// and passes once STREAMS is pending. A second request is refused and does not replace the first.
TEST(SlSlcd, InfoRequestStaysPendingUntilSent)
{
    LogCapture log;
    Slcd slcd = newSlcd();
    EXPECT_EQ(sl_checkslcd(slcd.get()), -1);
    EXPECT_TRUE(LogCapture::has("sl_checkslconn(): stream chain AND info type are empty\n"));
    EXPECT_EQ(sl_request_info(slcd.get(), "STREAMS"), 0);
    EXPECT_EQ(sl_request_info(slcd.get(), "ID"), -1);
    EXPECT_TRUE(LogCapture::has("Cannot make 'ID' INFO request, one is already pending\n"));
    EXPECT_STREQ(slcd->pending_info, "STREAMS");
    EXPECT_EQ(sl_checkslcd(slcd.get()), 0);
}

// These texts end up in commands that a carriage return ends and blanks divide into arguments.
// Either one inside a code, a time or an INFO type would change what the server reads, and so
// would a line feed.
TEST(SlSlcd, CheckRefusesTextsThatCouldInjectCommands)
{
    LogCapture log;
    struct Case {
        const char *net, *sta, *selectors, *begin, *end, *info;
        const char *timestamp = nullptr;  // resume time of the station
    } cases[] = {
        {"GE", "APE\rBYE", "BHZ", nullptr, nullptr, nullptr},
        {"GE", "AP E", "BHZ", nullptr, nullptr, nullptr},
        {"G\nE", "APE", "BHZ", nullptr, nullptr, nullptr},
        {"GE", "APE", "BHZ\rEND", nullptr, nullptr, nullptr},
        {"GE", "APE", "BHZ", "2011,7,4,0,0,0\rBYE", nullptr, nullptr},
        {"GE", "APE", "BHZ", "2011,7,4,0,0,0", "2011,7,4 1,0,0", nullptr},
        {"GE", "APE", "BHZ", nullptr, nullptr, "ID\rBYE"},
        {"GE", "APE", "BHZ", nullptr, nullptr, "STREAMS X"},
        {"GE", "APE", "BHZ", nullptr, nullptr, nullptr, "2011,07,04\rBYE"},
        {"GE", "APE", "BHZ", nullptr, nullptr, nullptr, "2011,07,04 00,00"},
    };
    for (const auto &c : cases) {
        Slcd slcd = newSlcd();
        // sl_addstream must accept the row as it is, so that the refusal below comes from
        // sl_checkslcd. Rows with a resume time also get a sequence number, 5.
        ASSERT_EQ(sl_addstream(slcd.get(), c.net, c.sta, c.selectors, c.timestamp ? 5 : -1, c.timestamp), 0);
        if (c.begin)
            slcd->window_begin = strdup(c.begin);
        if (c.end)
            slcd->window_end = strdup(c.end);
        // Points at the row's literal without copying it, unlike the window strings above.
        slcd->pending_info = c.info;
        EXPECT_EQ(sl_checkslcd(slcd.get()), -1) << c.sta << " " << c.selectors;
    }
    // Blanks separate selectors; wildcards are codes.
    Slcd ok = newSlcd();
    ASSERT_EQ(sl_addstream(ok.get(), "*", "A?E", "BHZ BHN 00HH?.D", -1, nullptr), 0);
    ok->window_begin = strdup("2011,7,4,0,0,0");
    EXPECT_EQ(sl_checkslcd(ok.get()), 0);
}

// The station makes the description valid otherwise, so the delay alone decides: 0 is refused and
// 1 is accepted.
TEST(SlSlcd, CheckRefusesAReconnectDelayOfZero)
{
    LogCapture log;
    Slcd slcd = newSlcd();
    ASSERT_EQ(sl_addstream(slcd.get(), "GE", "APE", nullptr, -1, nullptr), 0);
    slcd->reconnect_delay = 0;
    EXPECT_EQ(sl_checkslcd(slcd.get()), -1);
    slcd->reconnect_delay = 1;
    EXPECT_EQ(sl_checkslcd(slcd.get()), 0);
}

TEST(SlSlcd, ReadsStreamListFiles)
{
    LogCapture log;
    // mkstemp writes the final name over the X's, so this has to be a writable array.
    char path[] = "/tmp/sl_streams_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // Lines starting with # or * and empty lines are skipped. "GE" lacks a station: it is reported
    // with its line number, 5, and reading goes on. IU ANMO names no selectors and takes the
    // default, LHZ.
    const std::string text = "# comment\n"
                             "GE APE BHZ BHN\n"
                             "\n"
                             "* skipped\n"
                             "GE\n"
                             "IU ANMO\n";
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);

    Slcd slcd = newSlcd();
    // The result is the number the next line would carry.
    EXPECT_EQ(sl_read_streamlist(slcd.get(), path, "LHZ"), 7);
    EXPECT_EQ(chain(slcd.get()), (std::vector<std::string>{"GE_APE:BHZ BHN", "IU_ANMO:LHZ"}));
    EXPECT_TRUE(LogCapture::has("cannot parse line 5 of stream list\n"));
    // With the file removed, the same path serves as the missing one below.
    unlink(path);

    Slcd missing = newSlcd();
    EXPECT_EQ(sl_read_streamlist(missing.get(), path, nullptr), -1);
    EXPECT_TRUE(LogCapture::has(std::string("could not find stream list file: ") + path + "\n"));
}
