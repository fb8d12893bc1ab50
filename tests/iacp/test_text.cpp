// Fixed texts, error levels, the attribute report, the queries of a null
// handle and the out-of-turn frame record.
#include "iacp/iacp.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

TEST(IacpText, AlertAndLevelTexts)
{
    const char *alerts[] = {"no error",
                            "normal disconnect",
                            "request complete",
                            "I/O error",
                            "server fault",
                            "too many active connections",
                            "frame signature failed to verify",
                            "access to server refused",
                            "client request refused",
                            "shutdown in progress",
                            "illegal frame received",
                            "unexpected frame data"};
    for (UINT32 code = 0; code < 12; ++code)
        EXPECT_STREQ(iacpAlertString(code), alerts[code]) << code;
    EXPECT_STREQ(iacpAlertString(12), "alert code 12");
    // Codes without a text are printed as unsigned numbers, so the largest one does not turn into
    // -1.
    EXPECT_STREQ(iacpAlertString(4294967295u), "alert code 4294967295");

    // There are four real levels; the loop goes one past them to reach the fallback text.
    const char *levels[] = {"NONE", "TRANSIENT", "NON-FATAL", "FATAL", "UNKNOWN?"};
    for (UINT32 level = 0; level < 5; ++level)
        EXPECT_STREQ(iacpMaxerrString(level), levels[level]);
}

TEST(IacpText, ErrorLevels)
{
    for (int e : {EINTR, ENETDOWN, ENETUNREACH, ENETRESET, ECONNRESET, ETIMEDOUT, ECONNREFUSED, EHOSTDOWN,
                  EHOSTUNREACH})
        EXPECT_EQ(iacpErrorLevel(e), IACP_ERR_TRANSIENT) << e;
    // Whatever is not in the list of passing network conditions is fatal, and that includes 0. A
    // caller must therefore know that an error occurred before asking for its level.
    for (int e : {0, EACCES, EPROTO, EBADMSG, ENOTSUP, EINVAL, EPIPE})
        EXPECT_EQ(iacpErrorLevel(e), IACP_ERR_FATAL) << e;
}

TEST(IacpText, DefaultAttributeReport)
{
    char *text = nullptr;
    size_t size = 0;
    // open_memstream sets text and size reliably only once the stream is flushed or closed, so
    // fclose comes before the comparison. The buffer belongs to the caller and is freed below.
    FILE *fp = open_memstream(&text, &size);
    iacpPrintAttr(fp, &IACP_DEFAULT_ATTR);
    fclose(fp);
    EXPECT_EQ(std::string(text),
              "Socket I/O timeout, msecs (at_timeo)  = 30000\n"
              "TCP/IP transmit buffer    (at_sndbuf) = 0\n"
              "TCP/IP receive  buffer    (at_rcvbuf) = 0\n"
              "I/O error tolerance       (at_maxerr) = NON-FATAL\n"
              "Retry flag                (at_retry)  = TRUE\n"
              "Retry interval, msecs     (at_wait)   = 10000\n");
    free(text);
    EXPECT_EQ(IACP_DEFAULT_ATTR.at_dbgpath, nullptr);
    EXPECT_EQ(IACP_DEFAULT_ATTR.at_nrts, 0);
}

TEST(IacpText, NullHandleQueries)
{
    // The values are held as long long so that a signed -1 and an unsigned 0xFFFFFFFF stay
    // distinct: the maximum error comes back as 4294967295, the other failing queries as -1.
    struct Case {
        const char *name;
        long long value;
        long long expected;
    } cases[] = {
        {"start time", (long long)iacpGetStartTime(nullptr), 0},
        {"send error", iacpGetSendError(nullptr), -1},
        {"send tstamp", (long long)iacpGetSendTstamp(nullptr), -1},
        {"recv error", iacpGetRecvError(nullptr), -1},
        {"recv status", iacpGetRecvStatus(nullptr), -1},
        {"recv tstamp", (long long)iacpGetRecvTstamp(nullptr), -1},
        {"debug", iacpGetDebug(nullptr), 0},
        {"timeout", iacpGetTimeoutInterval(nullptr), -1},
        {"retry interval", iacpGetRetryInterval(nullptr), -1},
        {"max error", iacpGetMaxError(nullptr), 0xFFFFFFFFll},
        {"retry", iacpGetRetry(nullptr), 0},
        {"disabled", iacpGetDisabled(nullptr), 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.value, c.expected) << c.name;
    errno = 0;
    EXPECT_EQ(iacpGetLogio(nullptr), nullptr);
    EXPECT_EQ(errno, EINVAL);
    IACP_ATTR attr;
    IACP_STATS stats;
    EXPECT_EQ(iacpGetAttr(nullptr, &attr), nullptr);
    EXPECT_EQ(iacpGetRecvStats(nullptr, &stats), nullptr);
    EXPECT_STREQ(iacpPeerIdent(nullptr), "NULL");
    // Closing a null handle is allowed and gives the same null result as an ordinary close.
    EXPECT_EQ(iacpClose(nullptr), nullptr);
    IACP_FRAME frame{};
    errno = 0;
    EXPECT_FALSE(iacpSendFrame(nullptr, &frame));
    EXPECT_EQ(errno, EINVAL);
}

TEST(IacpText, NewHandleTakesTheFloorAndItsOwnDumpPath)
{
    IACP_ATTR attr = IACP_DEFAULT_ATTR;
    // One second is below the floor for the time-out, so the handle must hold 30000 instead.
    attr.at_timeo = 1000;
    char path[] = "/nonexistent-dir/iacp.dump";
    attr.at_dbgpath = path;
    IACP_HANDLE iacp;
    LOGIO log;
    ASSERT_TRUE(logioInit(&log, nullptr, [](const char *) {}, "test"));
    ASSERT_TRUE(iacpInitHandle(&iacp, "host.example", 39136, &attr, &log, 0));
    EXPECT_EQ(iacp.attr.at_timeo, 30000u);
    ASSERT_NE(iacp.attr.at_dbgpath, nullptr);
    // Different address, same text: the handle keeps its own copy of the path, and the caller's
    // array may change or go away.
    EXPECT_NE(iacp.attr.at_dbgpath, path);
    EXPECT_STREQ(iacp.attr.at_dbgpath, path);
    EXPECT_EQ(iacp.dbgfp, nullptr);  // the file cannot be opened: no dump
    EXPECT_EQ(iacp.sd, -1);
    EXPECT_STREQ(iacp.peer_name, "host.example");
    // iacpFree releases the handle's memory; here it lives on the stack.
    free(iacp.attr.at_dbgpath);
    pthread_mutex_destroy(&iacp.mutex);
}

TEST(IacpText, IncomingRecordEmptiesAgain)
{
    IACP_INCOMING incoming;
    iacpInitIncoming(&incoming);
    EXPECT_EQ(incoming.type, 0u);
    incoming.type = 1007;
    const char item[] = "frame";
    // sizeof counts the terminating zero, so each item is 6 bytes long. Two items show that the
    // reset empties the whole list, not just one entry.
    ASSERT_TRUE(listAppend(&incoming.list, item, sizeof item));
    ASSERT_TRUE(listAppend(&incoming.list, item, sizeof item));
    iacpResetIncoming(&incoming);
    EXPECT_EQ(incoming.type, 0u);
    EXPECT_EQ(listCount(&incoming.list), 0);
    // A null record is accepted and ignored.
    iacpResetIncoming(nullptr);
}
