// The time limit of one connection attempt, which sits through the
// handle's whole I/O time-out.
#include "iacp_test.h"
#include "peers/tcp_peer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

long msSince(Clock::time_point t)
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

}  // namespace

// A host that drops every packet: the attempt gives up after the handle's
// time-out instead of the kernel's two minutes.
TEST(IacpConnectSlow, AttemptEndsAfterTheHandlesTimeout)
{
    peers::SilentPort silent;
    ASSERT_TRUE(silent.dropping());
    IACP_ATTR attr = IACP_DEFAULT_ATTR;
    attr.at_retry = false;
    const auto start = Clock::now();
    errno = 0;
    EXPECT_EQ(iacpOpen("127.0.0.1", silent.port(), &attr, iacptest::capturingLog(), 0), nullptr);
    EXPECT_EQ(errno, ETIMEDOUT);
    const long ms = msSince(start);
    EXPECT_GE(ms, static_cast<long>(IACP_MINTIMEO) - 100);
    EXPECT_LT(ms, static_cast<long>(IACP_MINTIMEO) + 10000);
}
