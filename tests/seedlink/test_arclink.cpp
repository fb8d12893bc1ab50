// ArcLink client against the scripted test server. Replies the client reads
// after a reply line are written early, so that no test here sits through
// the client's poll sleeps; those are in test_arclink_slow.cpp.
#include "arclink_client.h"
#include "seedlink/alprivate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using arclinktest::Client;
using arclinktest::kWaveform;
using arclinktest::requested;
using peers::ArclinkServer;
using peers::ArclinkStep;
using Lines = std::vector<std::string>;

// The rows show how the three checks differ. The first wants END in either case at the very start
// and one CR or LF behind it, so "EnD" CR x passes it and fails the second, which wants two
// line-end bytes. The third wants a line end before END as well, so text that merely finishes in
// END, like "xEND", does not match.
TEST(Arclink, EndMarkers)
{
    struct {
        const char *bytes;
        int end4, end5, end6;
    } cases[] = {
        {"END\r\n", 1, 1, 0}, {"end\n\n", 1, 1, 0}, {"EnD\rx", 1, 0, 0}, {"ENDx\r", 0, 0, 0},
        {"\nEND\r\n", 0, 0, 1}, {"\rend\n\r", 0, 0, 1}, {"xEND\r\n", 0, 0, 0}, {"\nEND\rx", 0, 0, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(isend4(c.bytes), c.end4) << c.bytes;
        EXPECT_EQ(isend5(c.bytes), c.end5) << c.bytes;
        EXPECT_EQ(isend6(c.bytes), c.end6) << c.bytes;
    }
}

// Runs the scanner alone on finished text, with no server. Results are 0 for ready, 1 for not
// ready, -2 for a line error that carries a message, -3 for encrypted and -1 for text that lacks a
// needed part.
TEST(Arclink, StatusScanner)
{
    // The scanner is given the reply without its last six characters, the same six that RawStatus
    // expects the client to have cut from its buffer.
    const auto xml = [](const std::string &req, const std::string &vol, const std::string &line) {
        std::string s = ArclinkServer::statusReply(req, vol, line);
        return s.substr(0, s.size() - 6);
    };
    // Tags, attribute names and values match in either case and with or without quotes. Encryption
    // is decided before readiness, so a request both not ready and encrypted gives -3 and not 1.
    struct {
        const char *name;
        std::string xml;
        int result;
        const char *message;
    } cases[] = {
        {"ready", xml("id=\"42\" ready=\"true\"", "id=\"v\"", "status=\"OK\""), 0, nullptr},
        {"not ready, quoted", xml("ready=\"false\"", "", "status=\"OK\""), 1, nullptr},
        {"not ready, bare upper case", xml("READY=FALSE", "", ""), 1, nullptr},
        {"upper-case tags", "<ARCLINK><REQUEST READY=\"TRUE\"><VOLUME ID=\"1\"><LINE STATUS=ok />", 0,
         nullptr},
        {"request encrypted wins over ready", xml("ready=\"false\" encrypted=\"true\"", "", ""), -3,
         nullptr},
        {"volume encrypted", xml("ready=\"true\"", "encrypted=True", "status=\"OK\""), -3, nullptr},
        {"line error with message",
         xml("ready=\"true\"", "", "status=\"ERROR\" message=\"no data for GE.APE\""), -2,
         "no data for GE.APE"},
        {"slash right after the status", "<arclink><request ready=\"true\"><volume ><line status=\"OK\"/>",
         -1, nullptr},
        {"no arclink element", "<request ready=\"true\">", -1, nullptr},
        {"no ready attribute", xml("id=\"42\"", "", "status=\"OK\""), -1, nullptr},
        {"no volume", "<arclink><request ready=\"true\"></request></arclink>", -1, nullptr},
        {"no line", "<arclink><request ready=\"true\"><volume id=\"1\"></volume>", -1, nullptr},
        {"error without message", xml("ready=\"true\"", "", "status=\"ERROR\""), -1, nullptr},
        {"unclosed message", "<arclink><request ready=\"true\"><volume ><line status=NODATA message=\"x >",
         -1, nullptr},
    };
    for (const auto &c : cases) {
        const char *msg = nullptr;
        int len = 0;
        EXPECT_EQ(al_scanstatus(c.xml.c_str(), &msg, &len), c.result) << c.name;
        // The message comes back as a pointer and a length, so the string is built from both. Rows
        // without a message leave the two unchecked.
        if (c.message) {
            EXPECT_EQ(std::string(msg, len), c.message) << c.name;
        }
    }
}

// Follows one request from login to release: reqstate goes from 0 to 1 once the id is known and
// back to 0 after the purge, which accepts the "ok" in lower case.
TEST(Arclink, RequestsDataAndReleasesIt)
{
    auto script = requested();
    script.push_back({"PURGE 42", "ok\r\n"});
    ArclinkServer server(script);
    {
        Client c(server.address());
        // A password that is set becomes a third field of the login line, "USER guest s3cret".
        // Without one the line ends after the user name, as the other tests show.
        snprintf(c.slcd->passwd, sizeof c.slcd->passwd, "s3cret");
        ASSERT_EQ(al_reqdata(c.slcd, kWaveform.c_str()), 0) << arclinktest::gLog;
        EXPECT_STREQ(c.slcd->reqid, "42");
        EXPECT_EQ(c.slcd->reqstate, 1);
        EXPECT_EQ(c.slcd->logged_in, 1);
        // A request already known is not sent again.
        EXPECT_EQ(al_reqdata(c.slcd, kWaveform.c_str()), 0);
        EXPECT_EQ(al_purge(c.slcd), 0);
        EXPECT_EQ(c.slcd->reqstate, 0);
        EXPECT_EQ(arclinktest::gLog.find("s3cret"), std::string::npos) << arclinktest::gLog;
    }
    // The block above has ended the client, whose destructor disconnects, before the server is
    // joined and its lines are compared.
    server.join();
    EXPECT_EQ(server.lines(), (Lines{"HELLO", "USER guest s3cret", "REQUEST WAVEFORM format=MSEED",
                                     "2011,7,4,0,0,0 2011,7,4,0,10,0 GE APE BHZ 00", "END", "PURGE 42"}));
    EXPECT_TRUE(server.mismatches().empty());
}

TEST(Arclink, InventoryStatusAndDownload)
{
    std::vector<ArclinkStep> script{ArclinkServer::hello(), ArclinkServer::user()};
    script += ArclinkServer::request("REQUEST INVENTORY", 1);
    // A reply longer than the status buffer's first 4096 bytes.
    std::string big = ArclinkServer::statusReply("ready=\"true\"", "id=\"1\"", "status=\"OK\"");
    // The padding goes in front of the closing tag, so the elements the scanner looks for keep
    // their order and the reply is still found ready, now from a buffer that had to grow.
    big.insert(big.find("</arclink>"), std::string(10000, ' '));
    // The third value has the reply written early, so the client finds it at its first read and
    // does not sleep.
    script.push_back({"STATUS 42", big, true});
    const std::string inventory = "<inventory>" + std::string(2000, 'x') + "</inventory>";
    // The size counts the document alone, 11 + 2000 + 12 = 2023 bytes, and not the five bytes of
    // the end marker behind it.
    script.push_back({"DOWNLOAD 42", std::to_string(inventory.size()) + "\r\n" + inventory + "END\r\n"});
    ArclinkServer server(script);
    {
        Client c(server.address());
        ASSERT_EQ(al_stations(c.slcd, "2011,1,1,0,0,0", "2011,12,31,0,0,0"), 0) << arclinktest::gLog;
        EXPECT_STREQ(c.slcd->reqid, "42");
        ASSERT_EQ(al_status(c.slcd), 0);
        int total = 0;
        // With 0 as second argument each call appends to the buffer, so the counts add up to
        // buflen however the network splits the data. The assertion inside also ends the loop on
        // an error, when end_seen would stay 0.
        while (!c.slcd->end_seen) {
            const int n = al_dload(c.slcd, 0);
            ASSERT_GE(n, 0);
            total += n;
        }
        EXPECT_EQ(c.slcd->dlsize, static_cast<int64_t>(inventory.size()));
        EXPECT_EQ(total, c.slcd->buflen);
        // The marker stays in the buffer behind the data: buflen is 2028 here and end_len 5, which
        // leaves the 2023 bytes announced.
        EXPECT_EQ(std::string(c.slcd->buf, c.slcd->buflen - c.slcd->end_len), inventory);
        // A request whose download has begun is not released.
        EXPECT_EQ(al_purge(c.slcd), -1);
    }
    server.join();
    EXPECT_EQ(server.lines(), (Lines{"HELLO", "USER guest", "REQUEST INVENTORY",
                                     "2011,1,1,0,0,0 2011,12,31,0,0,0 * * *", "END", "STATUS 42",
                                     "DOWNLOAD 42"}));
}

// Each status result is seen through al_status. For a failure with a reason, the text for the
// caller is left in the buffer in place of the XML.
TEST(Arclink, StatusReplies)
{
    struct {
        const char *name;
        std::string reply;
        int result;
        const char *text;
    } cases[] = {
        {"not ready", ArclinkServer::statusReply("ready=false", "", ""), 1, nullptr},
        {"encrypted", ArclinkServer::statusReply("ready=\"true\" ENCRYPTED=\"TRUE\"", "", ""), -3,
         nullptr},
        {"error line", ArclinkServer::statusReply("ready=\"true\"", "", "status=\"NODATA\" message=\"nothing found\""),
         -2, "nothing found"},
        {"refused", "ERROR\r\n", -2, "STATUS command error, no such request\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto script = requested();
        script.push_back({"STATUS 42", c.reply, true});
        // Only the refused row gets this far: after an ERROR reply the client asks for the reason
        // with SHOWERR and puts it behind "STATUS command error, ".
        script.push_back({"SHOWERR", "no such request\r\n"});
        ArclinkServer server(script);
        // Declared after the server, so it is destroyed first and the connection is closed before
        // the server goes away.
        Client cl(server.address());
        ASSERT_EQ(al_reqdata(cl.slcd, kWaveform.c_str()), 0);
        EXPECT_EQ(al_status(cl.slcd), c.result);
        if (c.text) {
            EXPECT_EQ(cl.text(), c.text);
        }
    }
}

// al_status_d leaves the XML itself in the buffer, where al_status gives only a verdict. The six
// bytes of the end are cut and a NUL stands in their place, so the buffer can be read as a C
// string, while buflen does not count that NUL.
TEST(Arclink, RawStatus)
{
    const std::string reply = ArclinkServer::statusReply("ready=\"true\"", "", "status=\"OK\"");
    auto script = requested();
    script.push_back({"STATUS 42", reply, true});
    ArclinkServer server(script);
    Client c(server.address());
    ASSERT_EQ(al_reqdata(c.slcd, kWaveform.c_str()), 0);
    ASSERT_EQ(al_status_d(c.slcd), 0);
    EXPECT_EQ(c.slcd->buflen, static_cast<int>(reply.size()) - 6);
    EXPECT_EQ(std::string(c.slcd->buf), reply.substr(0, reply.size() - 6));
}

// Downloads of one call each: the reply to DOWNLOAD and what the call leaves.
TEST(Arclink, DownloadFraming)
{
    const std::string data(1024, 'D');
    // The result counts all bytes stored by the call, marker included: 1024 + 5 = 1029 after CR
    // LF, 1024 + 4 = 1028 after a lone LF. Without a size line dlsize stays 0 and the first bytes
    // are kept as data, so 5 + 1024 + 5 = 1034. A size too large for 64 bits is held at INT64_MAX,
    // and the end marker alone then ends the download.
    struct {
        const char *name;
        std::string reply;
        int result;
        int64_t dlsize;
        int endLen;
        std::string content;
    } cases[] = {
        {"size line CR LF", "1024\r\n" + data + "END\r\n", 1029, 1024, 5, data + "END\r\n"},
        {"size line LF keeps the first data byte", "1024\nA" + data.substr(1) + "END\n", 1028, 1024, 4,
         "A" + data.substr(1) + "END\n"},
        {"no size line", "MSEED" + data + "end\r\n", 1034, 0, 5, "MSEED" + data + "end\r\n"},
        {"only the end marker", "END\r\n", 5, 0, 5, "END\r\n"},
        {"E that is no ERROR", "EXTRA" + data + "END\r\n", 1034, 0, 5, "EXTRA" + data + "END\r\n"},
        {"refused", "ERROR\r\n", -2, 0, 0, "DOWNLOAD command error, no data\r\n"},
        {"more than announced", "100\r\n" + data + "END\r\n", -1, 100, 0, ""},
        {"size beyond 64 bits", "99999999999999999999\r\n" + data + "END\r\n", 1029, INT64_MAX, 5,
         data + "END\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto script = requested();
        script.push_back({"DOWNLOAD 42", c.reply, true});
        script.push_back({"SHOWERR", "no data\r\n"});
        ArclinkServer server(script);
        Client cl(server.address());
        ASSERT_EQ(al_reqdata(cl.slcd, kWaveform.c_str()), 0);
        ASSERT_EQ(al_dload(cl.slcd, 0), c.result);
        EXPECT_EQ(cl.slcd->dlsize, c.dlsize);
        // A download that has begun moves reqstate to 2. A refused one leaves it at 1, so the
        // request is still known. The row with too much data has no text to compare and is checked
        // by its result and dlsize alone.
        if (c.result >= 0) {
            EXPECT_EQ(cl.slcd->end_seen, 1);
            EXPECT_EQ(cl.slcd->end_len, c.endLen);
            EXPECT_EQ(cl.slcd->reqstate, 2);
            EXPECT_EQ(std::string(cl.slcd->buf, cl.slcd->buflen), c.content);
        } else if (!c.content.empty()) {
            EXPECT_EQ(cl.text(), c.content);
            EXPECT_EQ(cl.slcd->reqstate, 1);
        }
    }
}

TEST(Arclink, DownloadAcrossBlocks)
{
    // Appending: the end marker straddles the first 32768-byte block.
    {
        // 32766 data bytes and the first two of the marker fill the block of 32768, so "EN" ends
        // the first call and "D" CR LF comes with the second. Steps of 7 run through all 256 byte
        // values, NUL among them, so the data cannot be compared as a C string.
        std::string data(32766, '\0');
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<char>(i * 7);
        auto script = requested();
        script.push_back({"DOWNLOAD 42", "32766\r\n" + data + "END\r\n", true});
        ArclinkServer server(script);
        Client c(server.address());
        ASSERT_EQ(al_reqdata(c.slcd, kWaveform.c_str()), 0);
        ASSERT_EQ(al_dload(c.slcd, 0), 32768);
        // Two letters of the marker are not taken for an end. They are joined with the next three
        // bytes because the buffer is kept between calls.
        EXPECT_EQ(c.slcd->end_seen, 0);
        ASSERT_EQ(al_dload(c.slcd, 0), 3);
        EXPECT_EQ(c.slcd->end_seen, 1);
        EXPECT_EQ(c.slcd->end_len, 5);
        ASSERT_EQ(c.slcd->buflen, 32771);
        EXPECT_EQ(std::string(c.slcd->buf, 32766), data);
    }
    // Re-using the block: each call holds one block, the last only the marker.
    {
        // Twice 32768 bytes fill two blocks exactly, which leaves the marker alone for a third
        // call. The letters at 0 and 32768 show that the second call writes from the start of the
        // buffer again.
        std::string data(65536, 'r');
        data[0] = 'F';
        data[32768] = 'S';
        auto script = requested();
        script.push_back({"DOWNLOAD 42", "65536\r\n" + data + "END\r\n", true});
        ArclinkServer server(script);
        Client c(server.address());
        ASSERT_EQ(al_reqdata(c.slcd, kWaveform.c_str()), 0);
        ASSERT_EQ(al_dload(c.slcd, 1), 32768);
        EXPECT_EQ(c.slcd->buf[0], 'F');
        ASSERT_EQ(al_dload(c.slcd, 1), 32768);
        EXPECT_EQ(c.slcd->buf[0], 'S');
        EXPECT_EQ(c.slcd->end_seen, 0);
        ASSERT_EQ(al_dload(c.slcd, 1), 5);
        EXPECT_EQ(c.slcd->end_seen, 1);
        EXPECT_EQ(c.slcd->end_len, 5);
        // The buffer stays at one block however long the download is, which is the point of
        // passing 1.
        EXPECT_EQ(c.slcd->bufsize, 32768);
    }
}

TEST(Arclink, RequestFailures)
{
    // No END line: all lines go out and no request id comes back.
    {
        // The last step has an empty reply because a data line is not answered. The step texts are
        // shorter than the lines they meet, yet no mismatch is reported.
        std::vector<ArclinkStep> script{ArclinkServer::hello(), ArclinkServer::user(),
                                        {"REQUEST WAVEFORM", "OK\r\n"}, {"2011", ""}};
        ArclinkServer server(script);
        {
            Client c(server.address());
            const std::string lines =
                arclinktest::requestLines({"REQUEST WAVEFORM format=MSEED\r", "2011,7,4,0,0,0 2011,7,4,0,1,0 GE APE BHZ 00\r"});
            // Sending everything counts as success even without an id, so a caller has to look at
            // reqid or reqstate, and not only at the result, before asking for a status.
            EXPECT_EQ(al_reqdata(c.slcd, lines.c_str()), 0);
            EXPECT_EQ(c.slcd->reqstate, 0);
            EXPECT_STREQ(c.slcd->reqid, "");
        }
        server.join();
        EXPECT_EQ(server.lines().size(), 4u);
        EXPECT_TRUE(server.mismatches().empty());
    }
    // Failures after connecting give -2 with the reason in the buffer. The request line is quoted
    // as it was sent, so its CR stands in the middle of the text.
    struct {
        const char *name;
        std::vector<ArclinkStep> script;
        int result;
        const char *text;
    } cases[] = {
        {"login refused",
         {ArclinkServer::hello(), ArclinkServer::user("ERROR\r\n"), {"SHOWERR", "bad user\r\n"}}, -2,
         "USER command error, bad user\r\n"},
        {"request refused",
         {ArclinkServer::hello(), ArclinkServer::user(), {"REQUEST", "ERROR\r\n"}, {"SHOWERR", "bad format\r\n"}},
         -2, "REQUEST WAVEFORM format=MSEED\r command error, bad format\r\n"},
        {"request id one longer than its field",
         [] {
             auto v = std::vector<ArclinkStep>{ArclinkServer::hello(), ArclinkServer::user()};
             // sizeof counts the terminating NUL, so this many digits leave no room for it. The id
             // is refused as a whole and not cut, since a shortened id would name another request.
             v += ArclinkServer::request("REQUEST", 1, std::string(sizeof(slcd_s::reqid), '7') + "\r\n");
             return v;
         }(),
         -2, "Server didn't reply with valid request's ID"},
        {"empty request id",
         [] {
             auto v = std::vector<ArclinkStep>{ArclinkServer::hello(), ArclinkServer::user()};
             v += ArclinkServer::request("REQUEST", 1, "\r\n");
             return v;
         }(),
         -2, "Server didn't reply with valid request's ID"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ArclinkServer server(c.script);
        Client cl(server.address());
        EXPECT_EQ(al_reqdata(cl.slcd, kWaveform.c_str()), c.result);
        EXPECT_EQ(cl.text(), c.text);
        // A failed request leaves no trace of an id, so later calls see the same state as before
        // it.
        EXPECT_EQ(cl.slcd->reqstate, 0);
        EXPECT_STREQ(cl.slcd->reqid, "");
    }

    // A control character in a request line stops the request after login.
    {
        std::vector<ArclinkStep> script{ArclinkServer::hello(), ArclinkServer::user()};
        ArclinkServer server(script);
        {
            Client c(server.address());
            // The CR inside the second line would split it in two on the wire. The first line is
            // valid but is not sent either, so the lines are checked before any of them goes out.
            const std::string lines = arclinktest::requestLines({"REQUEST WAVEFORM\r", "GE APE\rBHZ\r", "END\r"});
            EXPECT_EQ(al_reqdata(c.slcd, lines.c_str()), -1);
        }
        server.join();
        EXPECT_EQ(server.lines(), (Lines{"HELLO", "USER guest"}));
    }
    // A user name or password that would add a field or a line is refused
    // before connecting, and the password is not logged.
    struct {
        // The first user name and the last password would add a field to the login line; the CR in
        // the second password would add a whole PURGE line.
        const char *user, *passwd;
    } logins[] = {{"guest extra", ""}, {"guest", "pw\rPURGE 1"}, {"guest", "two words"}};
    for (const auto &l : logins) {
        // Trying to connect to this address gives -2, as the block after this loop shows, so -1
        // means that the login was refused earlier.
        Client c("127.0.0.1:1", l.user);
        snprintf(c.slcd->passwd, sizeof c.slcd->passwd, "%s", l.passwd);
        EXPECT_EQ(al_reqdata(c.slcd, kWaveform.c_str()), -1) << l.user << "/" << l.passwd;
        EXPECT_EQ(c.slcd->socket, -1);
        // An empty password is left out because searching for an empty string finds it at position
        // 0 in any text.
        if (*l.passwd) {
            EXPECT_EQ(arclinktest::gLog.find(l.passwd), std::string::npos) << arclinktest::gLog;
        }
    }
    {
        Client c("127.0.0.1:1");
        EXPECT_EQ(al_stations(c.slcd, "2011,1,1,0,0,0", "2011,12,31,0,0,0"), -2);
        EXPECT_EQ(c.text(), "Couldn't connect to ARCLINK server");
    }
    // Calls that need a request or a connection do nothing without them.
    {
        Client c("127.0.0.1:1");
        EXPECT_EQ(al_status(c.slcd), -1);
        EXPECT_EQ(al_status_d(c.slcd), -1);
        EXPECT_EQ(al_dload(c.slcd, 1), -1);
        EXPECT_EQ(al_purge(c.slcd), -1);
        // The length returned includes the terminating NUL: 31 characters and one more make 32.
        EXPECT_EQ(al_showerr(c.slcd, "STATUS"), static_cast<int>(sizeof "STATUS command, connection down"));
        EXPECT_EQ(c.text(), "STATUS command, connection down");
    }
}

// Purging before a download: the release is sent and the state reset even
// when the server does not say OK.
TEST(Arclink, PurgeBeforeDownload)
{
    auto script = requested();
    script.push_back({"PURGE 42", "ERROR\r\n"});
    script.push_back({"SHOWERR", "unknown request\r\n"});
    ArclinkServer server(script);
    Client c(server.address());
    ASSERT_EQ(al_reqdata(c.slcd, kWaveform.c_str()), 0);
    // The refusal is reported with its reason although the state is reset, so the second purge
    // below finds no request and gives -1.
    EXPECT_EQ(al_purge(c.slcd), -2);
    EXPECT_EQ(c.slcd->reqstate, 0);
    EXPECT_EQ(c.text(), "PURGE command error, unknown request\r\n");
    EXPECT_EQ(al_purge(c.slcd), -1);
}

// An id that fills the 31 characters of its field is kept whole and named in
// the commands that follow.
TEST(Arclink, RequestIdFillingItsField)
{
    // One less than the field's size leaves just the room for the NUL, the longest id that is
    // accepted. RequestFailures has the length above it.
    const std::string id(sizeof(slcd_s::reqid) - 1, '9');
    std::vector<ArclinkStep> script{ArclinkServer::hello(), ArclinkServer::user()};
    script += ArclinkServer::request("REQUEST WAVEFORM format=MSEED", 1, id + "\r\n");
    script.push_back({"PURGE " + id, "OK\r\n"});
    ArclinkServer server(script);
    {
        Client c(server.address());
        ASSERT_EQ(al_reqdata(c.slcd, kWaveform.c_str()), 0) << c.text();
        EXPECT_EQ(std::string(c.slcd->reqid), id);
        EXPECT_EQ(al_purge(c.slcd), 0);
    }
    server.join();
    // Taking the last line of an empty list would be undefined, so the test stops here if nothing
    // was received.
    ASSERT_FALSE(server.lines().empty());
    EXPECT_EQ(server.lines().back(), "PURGE " + id);
    EXPECT_TRUE(server.mismatches().empty());
}

// A download that stops short inside a block hands out the bytes that had
// come, those of the size line's volume already in the socket on a stop
// as well, and fails from the next call on.
TEST(Arclink, DownloadStoppingShortHandsOutWhatCame)
{
    const std::string data(3000, 'd');
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stopped" : "cut");
        auto script = requested();
        peers::ArclinkStep dl{"DOWNLOAD 42", "3000\r\n" + data + "END\r\n"};
        // "3000" CR LF takes six bytes, so the server stops after 1234 bytes of data.
        dl.cutAt = 6 + 1234;
        // In the cut run the server closes the connection. In the stop run it stays open, and only
        // the flag can end the wait.
        dl.close = !stop;
        script.push_back(dl);
        ArclinkServer server(script);
        Client c(server.address());
        int stopFlag = 0;
        c.slcd->stop = &stopFlag;
        ASSERT_EQ(al_reqdata(c.slcd, kWaveform.c_str()), 0);
        // The stop comes once the server has sent its part.
        std::thread stopper([&] {
            // Without a stop the loop is skipped and the thread only stores 0. With one it waits
            // at most 1000 times 10 ms for the server to reach the cut.
            for (int i = 0; stop && i < 1000 && !server.cutReached(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // The client reads the flag on the other thread while this one writes it, so the store
            // is atomic.
            __atomic_store_n(&stopFlag, stop ? 1 : 0, __ATOMIC_SEQ_CST);
        });
        const int n = al_dload(c.slcd, 1);
        // Joined before the assertion, which returns from the test on failure; destroying a thread
        // that is still joinable would end the whole program.
        stopper.join();
        ASSERT_EQ(n, 1234);
        EXPECT_EQ(std::string(c.slcd->buf, 1234), data.substr(0, 1234));
        EXPECT_EQ(c.slcd->end_seen, 0);
        // The bytes are handed out first and the reason comes with the next call: -4 for a stop,
        // -1 for a lost connection. Asking again gives the same answer.
        EXPECT_EQ(al_dload(c.slcd, 1), stop ? -4 : -1);
        EXPECT_EQ(al_dload(c.slcd, 1), stop ? -4 : -1);
    }
}
