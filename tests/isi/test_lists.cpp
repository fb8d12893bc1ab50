// Configuration, state-of-health, wfdisc and report lists against the
// scripted ISI server, and the sending halves over a socket pair.
#include "connection_test.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace isitest;
using peers::IacpServer;

namespace {

// Every entry carries the same latitude and instrument type, so only the name and the rate tell
// entries apart. A positive factor is samples per second, a negative one seconds per sample: 40
// with multiplier 1 gives 40 Hz, -10 with 1 gives 0.1 Hz.
IacpStep cnf(const IsiName &name, int16_t factor, int16_t multiplier)
{
    peers::IsiCnf c;
    c.name = name;
    c.factor = factor;
    c.multiplier = multiplier;
    c.lat = 43.5f;
    c.instype = "STS-2";
    return IacpStep::frame(peers::kIsiCnf, peers::isiCnfBytes(c));
}

// A time of -1 goes on the wire like any other value and stands for an unknown one. count1 is
// fixed at 3 so a reader can be checked for putting it in the right field.
IacpStep soh(const IsiName &name, double tofs, double tols)
{
    peers::IsiSoh s;
    s.name = name;
    s.tofs = tofs;
    s.tols = tols;
    s.count1 = 3;
    return IacpStep::frame(peers::kIsiSoh, peers::isiSohBytes(s));
}

// The await step comes first so that the answer is held back until the client has sent its
// request. Callers end a complete list with a frame of type 0 themselves.
IacpScript asked(uint32_t question, std::vector<IacpStep> answer)
{
    std::vector<IacpStep> steps{IacpStep::await(question)};
    steps.insert(steps.end(), answer.begin(), answer.end());
    return script(steps);
}

}  // namespace

TEST(IsiLists, ConfigurationInTheOrderReceived)
{
    // The heartbeat between two entries must not end the list or be counted: six frames follow the
    // request, four of them entries, and the frame of type 0 closes the list.
    IacpServer server({asked(peers::kIsiReqCnf, {cnf({"XYZ", "BHZ", "  "}, 40, 1), IacpStep::frame(peers::kIacpHeartbeat),
                                                 cnf({"ABC", "LHZ", "10"}, -10, 1), cnf({"ABC", "BHZ", "  "}, 20, 1),
                                                 cnf({"ABC", "BHZ", "  "}, 20, 1), IacpStep::frame(0)})});
    ISI_PARAM par = param(server.port());
    ISI_CNF_REPORT *report = isiCnf("127.0.0.1", &par);
    ASSERT_NE(report, nullptr);
    ASSERT_EQ(report->count, 4);  // the duplicate is kept
    struct Want {
        const char *sta, *chnloc;
        double rate;
    } want[] = {{"XYZ", "BHZ", 40}, {"ABC", "LHZ10", 0.1}, {"ABC", "BHZ", 20}, {"ABC", "BHZ", 20}};
    for (int i = 0; i < 4; ++i) {
        const ISI_STREAM_CNF &e = report->entries[i];
        EXPECT_STREQ(e.name.sta, want[i].sta) << i;
        EXPECT_STREQ(e.name.chnloc, want[i].chnloc) << i;
        // isiSrateToSint gives the interval between samples, hence the inverse: factor -10 is a 10
        // second interval and a rate of 0.1.
        EXPECT_DOUBLE_EQ(1.0 / isiSrateToSint(&e.srate), want[i].rate) << i;
    }
    EXPECT_FLOAT_EQ(report->entries[0].coords.lat, 43.5f);
    EXPECT_STREQ(report->entries[0].inst.type, "STS-2");
    isiFreeCnf(report);
    server.join();
    auto frames = server.received(0);
    ASSERT_GE(frames.size(), 2u);
    // Frame 0 was sent before the question, so the request is frame 1; it carries no arguments.
    EXPECT_EQ(frames[1].type, peers::kIsiReqCnf);
    EXPECT_TRUE(frames[1].payload.empty());
}

TEST(IsiLists, EmptyListAndUnknownTimes)
{
    // One script for each connection, taken in the order of the calls below: the configuration
    // request first, then state of health.
    IacpServer server({asked(peers::kIsiReqCnf, {IacpStep::frame(0)}),
                       asked(peers::kIsiReqSoh, {soh({"ABC", "BHZ", "  "}, -1, -1),
                                                 soh({"ABC", "BHN", "  "}, kT0, kT0 + 3600), IacpStep::frame(0)})},
                      5000);
    ISI_PARAM par = param(server.port());
    ISI_CNF_REPORT *cnfs = isiCnf("127.0.0.1", &par);
    ASSERT_NE(cnfs, nullptr);
    EXPECT_EQ(cnfs->count, 0);
    // A null report means failure, so an empty list must still be a report, with entries that are
    // not null, and must still be freed.
    EXPECT_NE(cnfs->entries, nullptr);
    isiFreeCnf(cnfs);

    ISI_SOH_REPORT *sohs = isiSoh("127.0.0.1", &par);
    ASSERT_NE(sohs, nullptr);
    ASSERT_EQ(sohs->count, 2);
    EXPECT_EQ(sohs->entries[0].tofs.value, -1.0);
    EXPECT_EQ(sohs->entries[0].tols.value, -1.0);
    EXPECT_EQ(sohs->entries[1].tofs.value, kT0);
    EXPECT_EQ(sohs->entries[1].tols.value, kT0 + 3600);
    EXPECT_EQ(sohs->entries[1].count1, 3u);
    isiFreeSoh(sohs);
}

TEST(IsiLists, FailuresGiveNullAndTheirErrno)
{
    // Thirty heartbeats 100 ms apart last 3 seconds, twice the 1500 ms allowed in the table. The
    // case passes only if heartbeats don't restart the wait for a real answer.
    std::vector<IacpStep> beating;
    for (int i = 0; i < 30; ++i) {
        beating.push_back(IacpStep::frame(peers::kIacpHeartbeat));
        beating.push_back(IacpStep::silence(100));
    }
    peers::IsiCnf whole;
    whole.name = {"ABC", "BHZ", "  "};
    Bytes shortCnf = peers::isiCnfBytes(whole);
    shortCnf.pop_back();  // 54 of its 55 bytes
    // A state-of-health record has 48 bytes, so the short entry of 47 lacks just one. In the alert
    // case a good entry has already arrived, and the result is still null, not a partial list.
    struct Case {
        const char *name;
        IacpScript script;
        int error;
        long maxMs;
    } cases[] = {
        {"alert in the middle",
         asked(peers::kIsiReqSoh, {soh({"ABC", "BHZ", "  "}, kT0, kT0), alert(IACP_ALERT_ACCESS_DENIED)}),
         ECONNABORTED, 2000},
        {"not supported", asked(peers::kIsiReqSoh, {IacpStep::frame(peers::kIacpNotSupported)}), ENOTSUP, 2000},
        // The handshake set at_timeo to 300 ms.
        {"heartbeats only", asked(peers::kIsiReqSoh, beating), ETIMEDOUT, 1500},
        {"short entry", asked(peers::kIsiReqSoh, {IacpStep::frame(peers::kIsiSoh, Bytes(47, 0))}), EBADMSG, 2000},
        {"entry above the buffer", asked(peers::kIsiReqSoh, {IacpStep::frame(peers::kIsiSoh, Bytes(129, 0))}),
         EBADMSG, 2000},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        IacpServer server({c.script});
        ISI_PARAM par = param(server.port());
        auto start = std::chrono::steady_clock::now();
        errno = 0;
        EXPECT_EQ(isiSoh("127.0.0.1", &par), nullptr);
        EXPECT_EQ(errno, c.error);
        EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                      .count(),
                  c.maxMs);
        EXPECT_TRUE(iacptest::logged("isiRequestSoh: isiIacpRecvStreamSohList failed"));
    }
    // The loop asks for state of health only, so the short configuration entry needs a server and
    // a call of its own.
    IacpServer server({asked(peers::kIsiReqCnf, {IacpStep::frame(peers::kIsiCnf, shortCnf)})});
    ISI_PARAM par = param(server.port());
    errno = 0;
    EXPECT_EQ(isiCnf("127.0.0.1", &par), nullptr);
    EXPECT_EQ(errno, EBADMSG);
}

TEST(IsiLists, WfdiscLinesOfExactlyTheirLength)
{
    // A different letter for each frame shows which ones survive: only frames of 283 bytes do, and
    // those of 282 and 284 are skipped without failing the list, unlike a short state-of-health
    // entry.
    auto line = [](char c, size_t n) { return Bytes(n, static_cast<uint8_t>(c)); };
    IacpServer server({asked(peers::kIsiReqWfdisc,
                             {IacpStep::frame(peers::kIsiWfdisc, line('a', 282)), IacpStep::frame(peers::kIsiWfdisc, line('b', 283)),
                              IacpStep::frame(peers::kIsiWfdisc, line('c', 284)), IacpStep::frame(peers::kIsiWfdisc, line('d', 283)),
                              IacpStep::frame(0)})});
    ISI_PARAM par = param(server.port());
    ISI_WFDISC_REPORT *report = isiWfdisc("127.0.0.1", &par, 77);
    ASSERT_NE(report, nullptr);
    ASSERT_EQ(report->count, 2);
    EXPECT_EQ(std::string(report->texts[0]), std::string(283, 'b'));
    EXPECT_EQ(std::string(report->texts[1]), std::string(283, 'd'));
    isiFreeWfdisc(report);
    server.join();
    EXPECT_EQ(server.received(0)[1].payload, (Bytes{0, 0, 0, 77}));
}

TEST(IsiLists, ReportEntries)
{
    Bytes small{0, 1, 0, 0, 0, 3, 'a', 'b', 'c'};
    Bytes oversized{0, 2, 0, 0, 0x02, 0x58};  // length 600, no data
    IacpServer server({asked(peers::kIsiReqReport, {IacpStep::frame(peers::kIsiReport, small),
                                                    IacpStep::frame(peers::kIsiReport, oversized), IacpStep::frame(0)})});
    ISI_PARAM par = param(server.port());
    ISI_REPORT_LIST *report = isiReport("127.0.0.1", &par, 5);
    ASSERT_NE(report, nullptr);
    // The entry with the impossible length stays in the list, with len 0 in place of 600.
    ASSERT_EQ(report->count, 2);
    EXPECT_EQ(report->entries[0].code, 1);
    ASSERT_EQ(report->entries[0].len, 3u);
    EXPECT_EQ(memcmp(report->entries[0].data, "abc", 3), 0);
    EXPECT_EQ(report->entries[1].code, 2);
    EXPECT_EQ(report->entries[1].len, 0u);
    isiFreeReport(report);
    server.join();
    // Here the argument takes two bytes, high byte first, not the four of the wfdisc request.
    EXPECT_EQ(server.received(0)[1].payload, (Bytes{0, 5}));
}

TEST(IsiLists, SendingHalvesRoundTrip)
{
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    IACP_HANDLE *ends[2];
    for (int i = 0; i < 2; ++i) {
        ends[i] = (IACP_HANDLE *)malloc(sizeof(IACP_HANDLE));
        iacpInitHandle(ends[i], "pair", 1, nullptr, iacptest::capturingLog(), 0);
        ends[i]->sd = sv[i];
    }

    LIST_HANDLE *cnfs = listCreate();
    ISI_STREAM_CNF c{};
    isiStaChnLocToStreamName("ABC", "BHZ", "00", &c.name);
    c.srate.factor = 40;
    c.srate.multiplier = 1;
    strcpy(c.inst.type, "STS-1");
    listAppend(cnfs, &c, sizeof c);
    // The same struct is refilled for the second entry. The first must still read BHZ00 after the
    // trip, which holds because listAppend takes a copy.
    isiStaChnLocToStreamName("XYZ", "LHZ", nullptr, &c.name);
    listAppend(cnfs, &c, sizeof c);

    LIST_HANDLE *lines = listCreate();
    wfdisc wf{};
    strcpy(wf.sta, "ABC");
    strcpy(wf.chan, "BHZ");
    strcpy(wf.datatype, "s4");
    wf.segtype = 'o';
    wf.clip = '-';
    listAppend(lines, &wf, sizeof wf);

    bool sent = false;
    // Sending runs on its own thread so that a full socket buffer can't block the thread that has
    // to empty it. The receiving calls below must follow the same order, configurations first and
    // then wfdisc lines.
    std::thread sender([&] { sent = isiIacpSendStreamCnfList(ends[0], cnfs) && isiIacpSendWfdiscList(ends[0], lines); });
    LIST_HANDLE *gotCnf = listCreate();
    LIST_HANDLE *gotLines = listCreate();
    EXPECT_TRUE(isiIacpRecvStreamCnfList(ends[1], gotCnf));
    EXPECT_TRUE(isiIacpRecvWfdiscList(ends[1], gotLines));
    sender.join();
    EXPECT_TRUE(sent);
    ASSERT_EQ(listCount(gotCnf), 2);
    const ISI_STREAM_CNF *first = (const ISI_STREAM_CNF *)gotCnf->array[0];
    EXPECT_STREQ(first->name.chnloc, "BHZ00");
    EXPECT_EQ(first->srate.factor, 40);
    EXPECT_STREQ(first->inst.type, "STS-1");
    EXPECT_STREQ(((const ISI_STREAM_CNF *)gotCnf->array[1])->name.sta, "XYZ");
    ASSERT_EQ(listCount(gotLines), 1);
    // Room for the 283 characters of a line and its terminator. The expected text comes from the
    // library's own formatter, so this compares what was sent, not the format.
    char expected[284];
    ASSERT_NE(cssioWfdiscString(&wf, expected), nullptr);
    EXPECT_STREQ((const char *)gotLines->array[0], expected);

    errno = 0;
    EXPECT_FALSE(isiIacpSendStreamSohList(nullptr, cnfs));
    EXPECT_EQ(errno, EINVAL);
    EXPECT_FALSE(isiIacpRecvReport(ends[1], nullptr));
    EXPECT_EQ(isiRequestCnf(nullptr), nullptr);

    for (LIST_HANDLE *l : {cnfs, lines, gotCnf, gotLines})
        listDestroy(l);
    iacpClose(ends[0]);
    iacpClose(ends[1]);
}
