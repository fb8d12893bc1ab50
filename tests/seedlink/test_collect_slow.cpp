// The collection loop with the callers' settings: the default reconnect
// delay of 30 s and a user time-out of 20 s.
#include "peers/seedlink_server.h"
#include "sl_test.h"

#include <chrono>
#include <gtest/gtest.h>
#include <string>

using peers::SeedLinkServer;
using peers::SeedLinkSession;
using sltest::LogCapture;
using sltest::newSlcd;
using sltest::Slcd;

TEST(SlCollectSlow, DroppedConnectionsTimeOutAtTheSecondAttempt)
{
    // Every connection is accepted and dropped at the greeting: retried
    // after the reconnect delay until the user's time-out.
    LogCapture log;
    SeedLinkSession drop;
    drop.replies = {{"HELLO", SeedLinkSession::kClose}};
    SeedLinkServer srv({drop, drop, drop}, 40000);
    Slcd slcd = newSlcd(srv.address());
    ASSERT_EQ(sl_parse_streamlist(slcd.get(), "GE_APE:00BHZ.D", nullptr), 1);
    int counter = 0;
    SLuserctl uc = {nullptr, 20, 1, &counter};
    auto start = std::chrono::steady_clock::now();
    char *packet = nullptr;
    EXPECT_EQ(sl_collect(slcd.get(), &packet, &uc), -2);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GT(took, 29.0);
    EXPECT_LT(took, 35.0);
    EXPECT_EQ(counter, 2);
    EXPECT_EQ(slcd->socket, -1);
    EXPECT_EQ(slcd->connect_errno, 0);
    EXPECT_EQ(srv.accepted(), 2);
    EXPECT_TRUE(LogCapture::has("user timeout while connecting to seedlink server\n"));
}
