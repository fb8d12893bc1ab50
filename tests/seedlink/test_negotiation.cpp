/*
 * Runs the SeedLink client's connect and negotiation calls against a scripted server and compares
 * the commands that server received, the client's results and its log text. Most tests fill in a
 * slcd and pass it to negotiate(), which connects, configures the link, disconnects, joins the
 * server and then collects what it recorded. Tests that need other calls while connected drive the
 * server themselves, in the same order: disconnect, join, read. Log checks search the text
 * gathered by the test's LogCapture, so loops that look for messages clear it first, or one case's
 * message could satisfy the next.
 */
#include "peers/seedlink_server.h"
#include "sl_test.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using peers::SeedLinkServer;
using peers::SeedLinkSession;
using sltest::LogCapture;
using sltest::newSlcd;
using sltest::Slcd;

namespace {

using Lines = std::vector<std::string>;

// Compared as a whole line, so a change to the flags the client announces, or to their order,
// fails the tests that expect it. The raw transcript in MultiStationTranscriptWithTimeWindow
// spells the same text out again and has to change with it.
const char *const kCapLine = "CAPABILITIES SLPROTO:3.1 CAP EXTREPLY NSWILDCARD BATCH";

// Both results start at -1, so a step that was not reached reads as failed: after a failed
// sl_connect, config is still -1. The transcript keeps the carriage returns that end the commands,
// while lines holds the commands without them.
struct Outcome {
    int connect = -1;
    int config = -1;
    std::string transcript;
    Lines lines;
};

// The description holds its address as a malloc'ed string, so the old one is freed and the new one
// is a strdup copy that outlives the argument. A pointer into the std::string would dangle after
// the call.
void setAddress(slcd_s *slcd, const std::string &address)
{
    free(slcd->server_address);
    slcd->server_address = strdup(address.c_str());
}

// Connects (with greeting) to a server playing the session, negotiates when
// the connect worked, closes, and returns what the server received.
Outcome negotiate(slcd_s *slcd, const SeedLinkSession &session)
{
    Outcome out;
    SeedLinkServer server({session});
    // The address comes from the server object, so the server has to exist before the client can
    // be pointed at it.
    setAddress(slcd, server.address());
    out.connect = sl_connect(slcd, 1);
    // sl_configlink talks over the socket that sl_connect opened, so it is left out when there is
    // none.
    if (out.connect >= 0)
        out.config = sl_configlink(slcd);
    // Tests the socket, not the two results, because a negotiation that failed can still have its
    // connection open.
    if (slcd->socket != -1)
        slcd->socket = sl_disconnect(slcd);
    // Joining before reading lets the server finish recording. Index 0 is the one session this
    // server was given.
    server.join();
    out.transcript = server.transcript(0);
    out.lines = server.lines(0);
    return out;
}

// Replaces the first line of the HELLO answer and leaves the rest of the session at its defaults,
// including the second line, which PingReturnsTheGreeting reads back as the site.
SeedLinkSession greeting(const std::string &line1)
{
    SeedLinkSession s;
    s.hello1 = line1;
    return s;
}

}  // namespace

// The number after the name is a fallback: "v2.93 :: SLPROTO:3.0" gives 3.0, while the unreadable
// SLPROTO:x leaves 3.1 from "v3.1". The name has to fit the mode, though its case does not matter,
// so "SeedLink v3.1" read in ArcLink mode gives 0.0.
TEST(SlHello, ReadsVersionAndCapabilities)
{
    LogCapture log;
    struct Case {
        const char *line1;
        int arclink;
        int rc;
        float version;
        // True for the rows with a CAP flag after the "::"; the client then follows HELLO with its
        // CAPABILITIES line. SLPROTO alone does not bring that about, as the v2.93 row shows.
        bool capabilities;
    } cases[] = {
        {"SeedLink v3.1 (2017.052 RingServer) :: SLPROTO:3.1 CAP EXTREPLY NSWILDCARD BATCH", 0, 0, 3.1f, true},
        {"SeedLink v3.1 (2017.052 RingServer)", 0, 0, 3.1f, false},
        {"SEEDLINK v2.93 :: SLPROTO:3.0", 0, 0, 3.0f, false},
        {"SeedLink v3.1 :: SLPROTO:x CAP", 0, 0, 3.1f, true},
        {"SeedLink v4.0 (Server/4.5) :: SLPROTO:4.0 SLPROTO:3.1 CAP WS:13", 0, 0, 4.0f, true},
        {"Acme DataServer v5.0", 0, 0, 0.0f, false},
        {"SeedLink", 0, 0, 0.0f, false},
        {"ArcLink v1.2 (2010.256) :: CAP", 1, 0, 1.2f, true},
        {"SeedLink v3.1", 1, 0, 0.0f, false},
    };
    for (const auto &c : cases) {
        LogCapture::clear();
        Slcd slcd = newSlcd();
        slcd->arclink = c.arclink;
        SeedLinkServer server({greeting(c.line1)});
        setAddress(slcd.get(), server.address());
        // The second argument asks for the HELLO exchange. With 0 the call stops once the
        // connection is made, as AddressFormsReachTheirPorts uses it.
        int sock = sl_connect(slcd.get(), 1);
        // An unrecognized version is no reason to fail: the rows expecting 0.0 must connect as
        // well.
        EXPECT_GE(sock, 0) << c.line1;
        EXPECT_EQ(slcd->socket, sock) << c.line1;
        EXPECT_FLOAT_EQ(slcd->server_version, c.version) << c.line1;
        slcd->socket = sl_disconnect(slcd.get());
        server.join();
        Lines expected = {"HELLO"};
        if (c.capabilities)
            expected.push_back(kCapLine);
        EXPECT_EQ(server.lines(0), expected) << c.line1;
        // 0.0 is what an unrecognized greeting leaves in server_version, so exactly these rows
        // must have logged the warning. "Acme DataServer v5.0" is one of them, since its number
        // follows the wrong name.
        if (c.version == 0.0f) {
            EXPECT_TRUE(LogCapture::has("unrecognized server version, assuming minimum functionality"))
                << c.line1;
        }
        // The message quotes from the bad flag to the end of the greeting, which is why CAP
        // appears in it.
        if (strstr(c.line1, "SLPROTO:x")) {
            EXPECT_TRUE(LogCapture::has("could not parse protocol version from SLPROTO flag: SLPROTO:x CAP"));
        }
    }
}

// CAPABILITIES belongs to the greeting, so a refusal makes sl_connect itself return -1 with the
// socket closed, and sl_configlink is not reached.
TEST(SlHello, ShowsTheGreetingAndFailsWhenCapabilitiesAreRefused)
{
    LogCapture log;
    SeedLinkSession s = greeting("SeedLink v3.1 (test) :: CAP");
    s.hello2 = "Acme Observatory";
    // Pairs the start of a command with the answer to send. The text between the first carriage
    // return and the line end is the extended reply, which the client logs in braces.
    s.replies = {{"CAPABILITIES", "ERROR\rno such thing\r\n"}};
    Slcd slcd = newSlcd();
    Outcome out = negotiate(slcd.get(), s);
    EXPECT_EQ(out.connect, -1);
    EXPECT_EQ(slcd->socket, -1);
    // Built after negotiate(), which gives the description the server's address; taken earlier,
    // the prefix would hold the old one.
    const std::string ident = "[" + std::string(slcd->server_address) + "] ";
    // The greeting is split at the "::". The blank in front of it stays with the first part, hence
    // the space before the newline, and the flags are logged on a line of their own.
    EXPECT_TRUE(LogCapture::has(ident + "connected to: SeedLink v3.1 (test) \n")) << LogCapture::text();
    EXPECT_TRUE(LogCapture::has(ident + "capabilities: CAP\n"));
    EXPECT_TRUE(LogCapture::has(ident + "organization: Acme Observatory\n"));
    EXPECT_TRUE(LogCapture::has(ident + "CAPABILITIES not accepted {no such thing}\n"));

    // A reply that is neither OK nor ERROR fails the greeting too.
    LogCapture::clear();
    s.replies = {{"CAPABILITIES", "MAYBE\r\n"}};
    Slcd again = newSlcd();
    EXPECT_EQ(negotiate(again.get(), s).connect, -1);
    EXPECT_TRUE(LogCapture::has("invalid response to CAPABILITIES command: MAYBE\n"));
}

// Compares the raw transcript, so the carriage return after each command is checked along with the
// order: STATION, SELECT and TIME for one station, then the same for the next, and a single END.
// The list says GE_APE, but the command puts the station first: "STATION APE GE".
TEST(SlNegotiation, MultiStationTranscriptWithTimeWindow)
{
    LogCapture log;
    Slcd slcd = newSlcd();
    ASSERT_EQ(sl_parse_streamlist(slcd.get(), "GE_APE:00BHZ.D,GE_STU:BHZ.D", nullptr), 2);
    // The window is set once on the description and must come back in the TIME command of both
    // stations.
    slcd->window_begin = strdup("2011,7,4,0,0,0");
    slcd->window_end = strdup("2011,7,4,1,0,0");
    Outcome out = negotiate(slcd.get(), SeedLinkSession());
    EXPECT_GE(out.config, 0);
    EXPECT_EQ(out.transcript, "HELLO\r"
                              "CAPABILITIES SLPROTO:3.1 CAP EXTREPLY NSWILDCARD BATCH\r"
                              "STATION APE GE\r"
                              "SELECT 00BHZ.D\r"
                              "TIME 2011,7,4,0,0,0 2011,7,4,1,0,0\r"
                              "STATION STU GE\r"
                              "SELECT BHZ.D\r"
                              "TIME 2011,7,4,0,0,0 2011,7,4,1,0,0\r"
                              "END\r");
}

// The same greeting is recorded as version 4.0 in ReadsVersionAndCapabilities, yet the commands
// must keep the v3 forms and announce SLPROTO:3.1.
TEST(SlNegotiation, V4ServerIsSpokenToAsV3)
{
    LogCapture log;
    Slcd slcd = newSlcd();
    ASSERT_EQ(sl_parse_streamlist(slcd.get(), "GE_APE:BHZ", nullptr), 1);
    Outcome out = negotiate(slcd.get(), greeting("SeedLink v4.0 (Server/4.5) :: SLPROTO:4.0 SLPROTO:3.1 CAP WS:13"));
    EXPECT_GE(out.config, 0);
    EXPECT_EQ(out.lines, (Lines{"HELLO", kCapLine, "STATION APE GE", "SELECT BHZ", "DATA", "END"}));
}

TEST(SlNegotiation, RefusedStationsAreSkipped)
{
    LogCapture log;
    SeedLinkSession s;
    // The longer key refuses STU alone; further down, the bare "STATION" refuses both stations.
    s.replies = {{"STATION STU", "ERROR\r\n"}};
    Slcd slcd = newSlcd();
    ASSERT_EQ(sl_parse_streamlist(slcd.get(), "GE_STU:BHZ,GE_APE:BHZ", nullptr), 2);
    Outcome out = negotiate(slcd.get(), s);
    EXPECT_GE(out.config, 0);
    // After its refusal STU gets neither SELECT nor DATA, and the negotiation goes on with APE up
    // to END.
    EXPECT_EQ(out.lines, (Lines{"HELLO", kCapLine, "STATION STU GE", "STATION APE GE", "SELECT BHZ", "DATA", "END"}));
    // The blank before the newline is where an extended reply would follow in braces; a bare ERROR
    // has none.
    EXPECT_TRUE(LogCapture::has("error: [GE_STU] station not accepted \n"));
    EXPECT_TRUE(LogCapture::has("1 station(s) accepted\n"));

    // Every station refused: no END, the negotiation fails.
    LogCapture::clear();
    s.replies = {{"STATION", "ERROR\r\n"}};
    Slcd all = newSlcd();
    ASSERT_EQ(sl_parse_streamlist(all.get(), "GE_STU:BHZ,GE_APE:BHZ", nullptr), 2);
    out = negotiate(all.get(), s);
    EXPECT_EQ(out.config, -1);
    EXPECT_EQ(out.lines, (Lines{"HELLO", kCapLine, "STATION STU GE", "STATION APE GE"}));
    EXPECT_TRUE(LogCapture::has("no station(s) accepted\n"));
}

// ERROR and nonsense are treated differently. A selector answered with ERROR is dropped and the
// next one is tried, so the station fails only when none is left. An answer that is neither OK nor
// ERROR ends the negotiation at once: after "WHAT" to SELECT BHZ, SELECT BHN is not sent. A
// nine-character selector is dropped by the client before anything is sent for it.
TEST(SlNegotiation, RepliesAndSelectors)
{
    LogCapture log;
    struct Case {
        const char *name;
        const char *selectors;
        // Commands without an entry get the server's default answer, which the client takes as
        // acceptance. In the full buffer row the answer is 3 + 97 = 100 bytes; it still counts as
        // OK, but its extended text is not logged.
        std::vector<std::pair<std::string, std::string>> replies;
        int ok;  // 1: negotiation succeeds
        Lines tail;  // lines after HELLO and CAPABILITIES
        const char *message;
    } cases[] = {
        {"long selector skipped", "BHZ 123456789", {}, 1,
         {"STATION APE GE", "SELECT BHZ", "DATA", "END"}, "[GE_APE] invalid selector: 123456789\n"},
        {"only selector too long", "123456789", {}, 0, {"STATION APE GE"}, "no data stream selector(s) accepted"},
        {"one selector refused", "BHZ BHN", {{"SELECT BHN", "ERROR\r\n"}}, 1,
         {"STATION APE GE", "SELECT BHZ", "SELECT BHN", "DATA", "END"}, "error: [GE_APE] selector BHN not accepted"},
        {"all selectors refused", "BHZ BHN", {{"SELECT", "ERROR\r\n"}}, 0,
         {"STATION APE GE", "SELECT BHZ", "SELECT BHN"}, "[GE_APE] no data stream selector(s) accepted\n"},
        {"invalid SELECT reply", "BHZ BHN", {{"SELECT BHZ", "WHAT\r\n"}}, 0,
         {"STATION APE GE", "SELECT BHZ"}, "[GE_APE] invalid response to SELECT command: WHAT\n"},
        {"invalid STATION reply", "BHZ", {{"STATION", "OK\n\r\n"}}, 0,
         {"STATION APE GE"}, "[GE_APE] invalid response to STATION command: OK\n"},
        {"extended reply", "BHZ", {{"STATION", "OK\rnice to see you\r\n"}}, 1,
         {"STATION APE GE", "SELECT BHZ", "DATA", "END"}, "[GE_APE] station is OK {nice to see you}\n"},
        {"data command refused", "BHZ", {{"DATA", "ERROR\r\n"}}, 0,
         {"STATION APE GE", "SELECT BHZ", "DATA"}, "error: [GE_APE] DATA/FETCH/TIME command is not accepted"},
        {"connection dropped at DATA", "BHZ", {{"DATA", SeedLinkSession::kClose}}, 0,
         {"STATION APE GE", "SELECT BHZ", "DATA"}, "[GE_APE] error with DATA/FETCH/TIME request\n"},
        {"no selectors", "", {}, 1, {"STATION APE GE", "DATA", "END"}, "1 station(s) accepted"},
        // A reply that fills the whole reply buffer has no line end to stop at.
        {"full reply buffer", "BHZ", {{"STATION", "OK\r" + std::string(97, 'x')}}, 1,
         {"STATION APE GE", "SELECT BHZ", "DATA", "END"}, "[GE_APE] station is OK \n"},
    };
    for (const auto &c : cases) {
        LogCapture::clear();
        SeedLinkSession s;
        s.replies = c.replies;
        Slcd slcd = newSlcd();
        // Adds the station directly because the row without selectors passes an empty string, and
        // sl_parse_streamlist refuses an empty selector list. Sequence number -1 means nothing to
        // resume, so the data command stays a plain DATA.
        ASSERT_EQ(sl_addstream(slcd.get(), "GE", "APE", c.selectors, -1, nullptr), 0);
        Outcome out = negotiate(slcd.get(), s);
        EXPECT_EQ(out.config >= 0, c.ok == 1) << c.name;
        Lines expected = {"HELLO", kCapLine};
        // tail leaves out the two greeting lines, which are the same for all rows.
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(out.lines, expected) << c.name;
        EXPECT_TRUE(LogCapture::has(c.message)) << c.name << ": " << LogCapture::text();
    }
}

// A time window comes first and turns the command into TIME, even if a sequence number is known.
// Otherwise dial-up chooses FETCH over DATA, and a known sequence number is added when resume is
// on. The station's timestamp follows it if resume_with_time is set and the server is recent
// enough: v3.1 gets it, v2.92 does not.
TEST(SlNegotiation, DataCommandSaysWhereStreamsStart)
{
    LogCapture log;
    const char *kV31 = "SeedLink v3.1 (test)";
    const char *kV292 = "SeedLink v2.92 (test)";
    const char *kV25 = "SeedLink v2.5 (test)";
    struct Case {
        const char *name;
        const char *hello;
        // The last packet received, or -1 for none. The client asks for the one after it in six
        // hex digits: 10 + 1 = 11 is sent as 00000B. After 0xFFFFFF the six digits wrap to 000000,
        // while the log still shows the unwrapped 16777216.
        int seqnum;
        const char *timestamp;
        const char *begin, *end;
        int dialUp, resume, withTime;
        int ok;
        const char *last;  // the line before END
        const char *message;
    } cases[] = {
        {"next data", kV31, -1, nullptr, nullptr, nullptr, 0, 1, 1, 1, "DATA", "requesting next available data"},
        {"dial-up", kV31, -1, nullptr, nullptr, nullptr, 1, 1, 1, 1, "FETCH", nullptr},
        {"resume", kV31, 10, nullptr, nullptr, nullptr, 0, 1, 1, 1, "DATA 00000B",
         "resuming data from 00000B (Dec 11)\n"},
        {"resume wraps", kV31, 0xFFFFFF, nullptr, nullptr, nullptr, 0, 1, 1, 1, "DATA 000000",
         "resuming data from 000000 (Dec 16777216)\n"},
        {"resume with time", kV31, 10, "2011,07,04,00,10,00", nullptr, nullptr, 1, 1, 1, 1,
         "FETCH 00000B 2011,07,04,00,10,00", "resuming data from 00000B (Dec 11) at 2011,07,04,00,10,00\n"},
        {"resume without time", kV31, 10, "2011,07,04,00,10,00", nullptr, nullptr, 0, 1, 0, 1, "DATA 00000B",
         nullptr},
        {"old server resumes without time", kV292, 10, "2011,07,04,00,10,00", nullptr, nullptr, 0, 1, 1, 1,
         "DATA 00000B", nullptr},
        {"resume off", kV31, 10, nullptr, nullptr, nullptr, 0, 0, 1, 1, "DATA", nullptr},
        {"window wins over resume", kV31, 10, nullptr, "2011,7,4,0,0,0", "2011,7,4,1,0,0", 0, 1, 1, 1,
         "TIME 2011,7,4,0,0,0 2011,7,4,1,0,0", "requesting specified time window"},
        {"open window", kV292, -1, nullptr, "2011,7,4,0,0,0", nullptr, 0, 1, 1, 1, "TIME 2011,7,4,0,0,0",
         nullptr},
        {"window on old server", kV25, -1, nullptr, "2011,7,4,0,0,0", nullptr, 0, 1, 1, 0, "SELECT BHZ",
         "detected SeedLink version (2.500) does not support TIME windows"},
    };
    for (const auto &c : cases) {
        LogCapture::clear();
        Slcd slcd = newSlcd();
        ASSERT_EQ(sl_addstream(slcd.get(), "GE", "APE", "BHZ", c.seqnum, c.timestamp), 0);
        // strdup must not be given a null pointer, so a row without a begin or end leaves that
        // field as newSlcd() set it.
        if (c.begin)
            slcd->window_begin = strdup(c.begin);
        if (c.end)
            slcd->window_end = strdup(c.end);
        slcd->dial_up = static_cast<int8_t>(c.dialUp);
        slcd->resume = static_cast<int8_t>(c.resume);
        slcd->resume_with_time = static_cast<int8_t>(c.withTime);
        Outcome out = negotiate(slcd.get(), greeting(c.hello));
        EXPECT_EQ(out.config >= 0, c.ok == 1) << c.name;
        // The greetings of this table carry no flags after a "::", so no CAPABILITIES line is
        // expected here.
        Lines expected = {"HELLO", "STATION APE GE", "SELECT BHZ"};
        // A failing row ends at SELECT BHZ: the v2.5 server is not sent a TIME command it cannot
        // handle, nor an END.
        if (c.ok) {
            if (expected.back() != c.last)
                expected.push_back(c.last);
            expected.push_back("END");
        }
        EXPECT_EQ(out.lines, expected) << c.name;
        if (c.message) {
            EXPECT_TRUE(LogCapture::has(c.message)) << c.name << ": " << LogCapture::text();
        }
    }
}

// Uni-station mode names no station, so there is no STATION line, and DATA comes last with no END
// behind it. The sequence number is again one past the given one: 0x1234 is sent as 001235.
TEST(SlNegotiation, UniStationSendsSelectorsAndDataWithoutAwaitingIt)
{
    LogCapture log;
    Slcd slcd = newSlcd();
    ASSERT_EQ(sl_setuniparams(slcd.get(), "BHZ BHN", 0x1234, nullptr), 0);
    Outcome out = negotiate(slcd.get(), greeting("SeedLink v3.1"));
    EXPECT_GE(out.config, 0);
    EXPECT_EQ(out.lines, (Lines{"HELLO", "SELECT BHZ", "SELECT BHN", "DATA 001235"}));

    // Uni-station mode works with servers older than multi-station mode;
    // multi-station mode does not.
    Slcd multi = newSlcd();
    ASSERT_EQ(sl_addstream(multi.get(), "GE", "APE", "BHZ", -1, nullptr), 0);
    out = negotiate(multi.get(), greeting("SeedLink v2.4"));
    EXPECT_EQ(out.config, -1);
    // The version check comes before the first STATION, so HELLO is all that a v2.4 server sees.
    EXPECT_EQ(out.lines, (Lines{"HELLO"}));
    // The two blanks after "detected" are part of the logged text.
    EXPECT_TRUE(LogCapture::has("detected  SeedLink version (2.400) does not support multi-station protocol\n"));
}

// A carriage return ends a SeedLink command, so one inside a text would make the server read the
// remainder as a command of its own, here BYE.
TEST(SlNegotiation, UnsafeTextsAreNeverSent)
{
    LogCapture log;
    Slcd slcd = newSlcd();
    ASSERT_EQ(sl_addstream(slcd.get(), "GE", "APE", "BHZ", -1, nullptr), 0);
    slcd->window_begin = strdup("2011,7,4,0,0,0\rBYE");
    Outcome out = negotiate(slcd.get(), SeedLinkSession());
    EXPECT_EQ(out.config, -1);
    // Retrying would send the same text again, so the client also marks the collection as ended.
    EXPECT_EQ(slcd->terminate, 1);
    // Not even STATION was sent, so the window is checked before the station commands begin and
    // not when TIME is built.
    EXPECT_EQ(out.lines, (Lines{"HELLO", kCapLine}));

    // Driven without negotiate(), since the INFO requests have to go out between connecting and
    // disconnecting.
    SeedLinkServer server({SeedLinkSession()});
    Slcd info = newSlcd(server.address());
    ASSERT_GE(sl_connect(info.get(), 1), 0);
    EXPECT_EQ(sl_send_info(info.get(), "ID\rBYE", 1), -1);
    EXPECT_EQ(sl_send_info(info.get(), "", 1), -1);
    // Success returns the socket. The two refusals above left the connection usable, and the
    // server's lines below show that nothing of them was sent.
    EXPECT_EQ(sl_send_info(info.get(), "STREAMS", 1), info->socket);
    info->socket = sl_disconnect(info.get());
    server.join();
    EXPECT_EQ(server.lines(0), (Lines{"HELLO", kCapLine, "INFO STREAMS"}));
}

TEST(SlNegotiation, FailedSendMasksThePassword)
{
    LogCapture log;
    // This description is never connected, so its socket is still -1 and both sends fail without a
    // server.
    Slcd slcd = newSlcd("host:1");
    const char user[] = "USER alice s3cret\r";
    EXPECT_EQ(sl_senddata(slcd.get(), user, strlen(user), "host:1", nullptr, 0), -1);
    // The user name stays readable and only the password is replaced; the closing carriage return
    // is left out of the message. The STATION command below, which holds no password, is logged in
    // full.
    EXPECT_TRUE(LogCapture::has("[host:1] error sending 'USER alice ****'\n")) << LogCapture::text();
    EXPECT_FALSE(LogCapture::has("s3cret"));
    const char station[] = "STATION APE GE\r";
    EXPECT_EQ(sl_senddata(slcd.get(), station, strlen(station), "GE_APE", nullptr, 0), -1);
    EXPECT_TRUE(LogCapture::has("[GE_APE] error sending 'STATION APE GE'\n"));
}

// batch_mode is 1 when the mode is wanted and becomes 2 once the server has accepted BATCH. From
// then on the client sends its commands without reading answers.
TEST(SlNegotiation, BatchModeStopsAwaitingReplies)
{
    LogCapture log;
    SeedLinkSession s;
    // A server in BATCH mode answers no command.
    s.replies = {{"STATION", ""}, {"SELECT", ""}, {"DATA", ""}};
    Slcd slcd = newSlcd();
    ASSERT_EQ(sl_addstream(slcd.get(), "GE", "APE", "BHZ", -1, nullptr), 0);
    slcd->batch_mode = 1;
    Outcome out = negotiate(slcd.get(), s);
    EXPECT_EQ(slcd->batch_mode, 2);
    EXPECT_GE(out.config, 0);
    EXPECT_EQ(out.lines, (Lines{"HELLO", kCapLine, "BATCH", "STATION APE GE", "SELECT BHZ", "DATA", "END"}));

    // Refused: still connected, replies awaited.
    s.replies = {{"BATCH", "ERROR\r\n"}};
    Slcd refused = newSlcd();
    ASSERT_EQ(sl_addstream(refused.get(), "GE", "APE", "BHZ", -1, nullptr), 0);
    refused->batch_mode = 1;
    out = negotiate(refused.get(), s);
    EXPECT_GE(out.connect, 0);
    EXPECT_EQ(refused->batch_mode, 1);
    EXPECT_TRUE(LogCapture::has("BATCH not accepted\n"));

    // A server too old for BATCH fails the connect; ArcLink never asks.
    Slcd old = newSlcd();
    old->batch_mode = 1;
    out = negotiate(old.get(), greeting("SeedLink v3.0"));
    // Unlike a refused BATCH, a version too old for the command fails sl_connect itself and closes
    // the socket.
    EXPECT_EQ(out.connect, -1);
    EXPECT_EQ(old->socket, -1);
    EXPECT_TRUE(LogCapture::has("does not support the BATCH command\n"));
    Slcd arc = newSlcd();
    arc->arclink = 1;
    arc->batch_mode = 1;
    out = negotiate(arc.get(), greeting("ArcLink v1.0"));
    EXPECT_GE(out.connect, 0);
    EXPECT_EQ(out.lines, (Lines{"HELLO"}));
}

// The version is checked before anything is sent: the call returns -1 and the server has seen
// HELLO alone.
TEST(SlNegotiation, InfoNeedsARecentServer)
{
    LogCapture log;
    SeedLinkServer server({greeting("SeedLink v2.9")});
    Slcd slcd = newSlcd(server.address());
    ASSERT_GE(sl_connect(slcd.get(), 1), 0);
    EXPECT_EQ(sl_send_info(slcd.get(), "ID", 1), -1);
    EXPECT_TRUE(LogCapture::has("detected SeedLink version (2.900) does not support INFO requests\n"));
    slcd->socket = sl_disconnect(slcd.get());
    server.join();
    EXPECT_EQ(server.lines(0), (Lines{"HELLO"}));
}

// sl_ping makes and closes a connection of its own, so the socket is -1 afterwards and HELLO is
// the whole conversation. The two greeting lines come back in the caller's buffers.
TEST(SlConnect, PingReturnsTheGreeting)
{
    LogCapture log;
    SeedLinkSession s = greeting("SeedLink v3.1 (a rather long server identification that is cut at ninety characters...)");
    SeedLinkServer server({s});
    Slcd slcd = newSlcd(server.address());
    char id[100], site[100];
    EXPECT_EQ(sl_ping(slcd.get(), id, site), 0);
    EXPECT_EQ(std::string(id), s.hello1.substr(0, 90));
    EXPECT_STREQ(site, "Test Seismic Network");
    EXPECT_EQ(slcd->socket, -1);
    server.join();
    EXPECT_EQ(server.transcript(0), "HELLO\r");
}

// A port has to be plain digits from 1 to 65535: a sign, a blank, trailing letters or nothing
// after "host:" are refused. These addresses cannot become right by retrying, so terminate is set
// too. No server is needed, as the address is rejected first.
TEST(SlConnect, RefusesBadPortsAndEndsTheCollection)
{
    LogCapture log;
    const char *bad[] = {"127.0.0.1:0", "127.0.0.1:65536", "127.0.0.1:", "127.0.0.1:12ab",
                         "127.0.0.1:-1", "127.0.0.1: 80", "127.0.0.1:123456", ":99999"};
    for (const char *address : bad) {
        LogCapture::clear();
        Slcd slcd = newSlcd(address);
        EXPECT_EQ(sl_connect(slcd.get(), 1), -1) << address;
        EXPECT_EQ(slcd->terminate, 1) << address;
        EXPECT_TRUE(LogCapture::has("server port specified incorrectly\n")) << address;
    }
    // A host name longer than the field is refused, not cut.
    Slcd longHost = newSlcd(std::string(300, 'a') + ":18000");
    EXPECT_EQ(sl_connect(longHost.get(), 1), -1);
    EXPECT_EQ(longHost->terminate, 1);
}

TEST(SlConnect, AddressFormsReachTheirPorts)
{
    LogCapture log;
    // host:port and :port (the local machine).
    for (int form = 0; form < 2; ++form) {
        SeedLinkServer server({SeedLinkSession()});
        // The second form has nothing before the colon and must reach the same loopback server.
        Slcd slcd = newSlcd(form == 0 ? server.address() : ":" + std::to_string(server.port()));
        EXPECT_GE(sl_connect(slcd.get(), 1), 0) << form;
        slcd->socket = sl_disconnect(slcd.get());
        server.join();
        EXPECT_EQ(server.accepted(), 1) << form;
    }

    // Nobody listening: the connect fails, keeps the reason and ends the
    // collection, since asking again gets the same answer.
    Slcd refused = newSlcd("127.0.0.1:" + std::to_string(peers::refusedPort()));
    EXPECT_EQ(sl_connect(refused.get(), 1), -1);
    EXPECT_EQ(refused->connect_errno, ECONNREFUSED);
    EXPECT_EQ(refused->terminate, 1);
    EXPECT_EQ(refused->socket, -1);

    // Without a port: 18000, or 18001 for ArcLink. A server on this machine
    // may hold those numbers (they are held out here as well, when free), so
    // the connects run in a network namespace of the test's own, where every
    // port is free. The connect is complete once the listener's backlog
    // takes it; no greeting is asked for.
    std::vector<int> held;
    for (int port : {18000, 18001}) {
        const int fd = peers::listenLoopback(port);
        if (fd >= 0)
            held.push_back(fd);
    }
    const peers::OwnNetworkRun run = peers::runInOwnNetwork(
        [] {
            struct Case {
                const char *address;
                int arclink;
                int port;
            } cases[] = {{"127.0.0.1", 0, 18000}, {"127.0.0.1", 1, 18001}, {":", 0, 18000}};
            std::string faults;
            for (const auto &c : cases) {
                const std::string name = std::string(c.address) + (c.arclink ? " (ArcLink)" : "") + ": ";
                const int fd = peers::listenLoopback(c.port);
                if (fd < 0) {
                    faults += name + "cannot listen on " + std::to_string(c.port) + "\n";
                    // Goes on with the remaining rows, so one port that cannot be used does not
                    // hide their results.
                    continue;
                }
                Slcd slcd = newSlcd(c.address);
                slcd->arclink = c.arclink;
                // Nobody answers on this listener, so the connect must not wait for a greeting;
                // hence the 0.
                if (sl_connect(slcd.get(), 0) < 0)
                    faults += name + "no connection to " + std::to_string(c.port) + "\n";
                slcd->socket = sl_disconnect(slcd.get());
                // In the backlog: the connect reached this listener.
                pollfd backlog{fd, POLLIN, 0};
                // accept() would block if nothing had arrived, so it is called only after poll()
                // reports a connection within 5000 ms. The client has already disconnected, but
                // its completed connection stays in the backlog.
                const int taken = poll(&backlog, 1, 5000) == 1 ? accept(fd, nullptr, nullptr) : -1;
                if (taken < 0)
                    faults += name + "nothing reached " + std::to_string(c.port) + "\n";
                else
                    close(taken);
                // The first and third rows both listen on 18000, so the listener has to be gone
                // before the next round.
                close(fd);
            }
            return faults;
        },
        30000);
    // Closed ahead of the skip below, which returns from the test and would leave these sockets
    // open.
    for (int fd : held)
        close(fd);
    // Without a namespace the text holds the reason instead of faults, so it becomes the skip
    // message.
    if (!run.made)
        GTEST_SKIP() << run.text;
    EXPECT_EQ(run.text, "");
}
