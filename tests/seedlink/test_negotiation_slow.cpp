// Waits the client sits through at their built-in length.
#include "peers/seedlink_server.h"
#include "sl_test.h"

#include <chrono>
#include <gtest/gtest.h>

using peers::SeedLinkServer;
using peers::SeedLinkSession;
using sltest::LogCapture;
using sltest::newSlcd;
using sltest::Slcd;

// The "OK" arrives without a line end, so the client keeps waiting for the rest until its own
// limit ends the negotiation with -1.
TEST(SlNegotiationSlow, ReplyWithoutLineEndTimesOutAfterAboutThirtySeconds)
{
    LogCapture log;
    SeedLinkSession s;
    s.replies = {{"SELECT", "OK"}};
    // Holds the connection beyond the client's limit, so that the timeout and not a close ends the
    // wait.
    s.holdMs = 40000;
    s.maxMs = 45000;
    SeedLinkServer server({s});
    Slcd slcd = newSlcd(server.address());
    ASSERT_EQ(sl_addstream(slcd.get(), "GE", "APE", "BHZ", -1, nullptr), 0);
    ASSERT_GE(sl_connect(slcd.get(), 1), 0);
    // Started after the connect, so the greeting is not counted.
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(sl_configlink(slcd.get()), -1);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GT(took, 29.0);
    EXPECT_LT(took, 40.0);
    EXPECT_TRUE(LogCapture::has("[GE_APE] timeout waiting for response to 'SELECT BHZ'\n")) << LogCapture::text();
}
