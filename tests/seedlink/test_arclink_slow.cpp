// ArcLink waits that cannot be scripted away: the status poll sleeps 5 s
// after an empty read, the download 0.5 s, ten times at most.
#include "arclink_client.h"

#include <gtest/gtest.h>

using arclinktest::Client;
using arclinktest::kWaveform;
using arclinktest::requested;
using peers::ArclinkServer;

TEST(ArclinkSlow, SilenceAfterDownload)
{
    auto script = requested();
    peers::ArclinkStep silent{"DOWNLOAD 42", ""};
    silent.silent = true;
    script.push_back(silent);
    ArclinkServer server(script);
    Client c(server.address());
    ASSERT_EQ(al_reqdata(c.slcd, kWaveform.c_str()), 0);
    const double t0 = sl_dtime();
    EXPECT_EQ(al_dload(c.slcd, 1), -4);
    const double waited = sl_dtime() - t0;
    EXPECT_GT(waited, 4.5);
    EXPECT_LT(waited, 8.0);
}

// A pause in the middle of the data is waited out and ends nothing.
TEST(ArclinkSlow, PauseInsideDownload)
{
    const std::string data(2048, 'p');
    auto script = requested();
    peers::ArclinkStep dl{"DOWNLOAD 42", "2048\r\n" + data + "END\r\n"};
    dl.splitAt = 1000;
    dl.pauseMs = 1200;
    script.push_back(dl);
    ArclinkServer server(script);
    Client c(server.address());
    ASSERT_EQ(al_reqdata(c.slcd, kWaveform.c_str()), 0);
    ASSERT_EQ(al_dload(c.slcd, 1), 2053);
    EXPECT_EQ(c.slcd->end_seen, 1);
    EXPECT_EQ(std::string(c.slcd->buf, 2048), data);
}

TEST(ArclinkSlow, StatusNotReadyThenReady)
{
    auto script = requested();
    script.push_back({"STATUS 42", ArclinkServer::statusReply("ready=\"false\"", "", ""), true});
    // Not early: the client finds nothing at first and sleeps once.
    script.push_back({"STATUS 42", ArclinkServer::statusReply("Ready=\"TRUE\" ready=True", "", "status=OK")});
    ArclinkServer server(script);
    Client c(server.address());
    ASSERT_EQ(al_reqdata(c.slcd, kWaveform.c_str()), 0);
    EXPECT_EQ(al_status(c.slcd), 1);
    EXPECT_EQ(al_status(c.slcd), 0);
}

// A status reply that never ends is cut off at a fixed size. Here because
// the megabyte may arrive with gaps the client sleeps through.
TEST(ArclinkSlow, EndlessStatusIsRefused)
{
    for (int raw = 0; raw < 2; ++raw) {
        SCOPED_TRACE(raw ? "al_status_d" : "al_status");
        auto script = requested();
        script.push_back({"STATUS 42", "<arclink>" + std::string(1100 * 1024, ' '), true});
        ArclinkServer server(script);
        Client c(server.address());
        ASSERT_EQ(al_reqdata(c.slcd, kWaveform.c_str()), 0);
        EXPECT_EQ(raw ? al_status_d(c.slcd) : al_status(c.slcd), -1);
        EXPECT_NE(arclinktest::gLog.find("status reply exceeds 1048576 bytes"), std::string::npos)
            << arclinktest::gLog;
        EXPECT_LE(c.slcd->bufsize, 1100 * 1024);
    }
}
