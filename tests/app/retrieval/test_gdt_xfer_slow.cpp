// An XFER job against a server that accepts and never says a word, with the
// client's own waits: it ends well within 240 s, saying that the server did
// not answer and naming it.
#include "retrieval/gdt_xfer.h"
#include "test_gdt_seed_fixture.h"

#include "peers/tcp_peer.h"
#include "xfer/xfer.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace sljob;

TEST(GdtXferSlow, ServerThatNeverAnswersEndsTheJob)
{
  setupKrsets();
  krsets.txt_timeout = QStringLiteral("Connection timeout, no response from server");  // as the window sets it
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  CNRTSINFO info;
  info.AddStaChan(QStringLiteral("ABC"), QString(), QStringLiteral("BHZ"), QString(), 40.0, true, true, nullptr);
  peers::MuteServer mute(XFER_MAXATTEMPTS, 240000);
  Job<GDT_xfer> job(params(&info, mute.port(), dir.path(), 1));
  QElapsedTimer clock;
  clock.start();
  job.run();
  // The one 120 s wait for the reply.
  EXPECT_LT(clock.elapsed(), 200000);
  EXPECT_EQ(mute.accepted(), 1);
  EXPECT_EQ(job.last().type, 2);
  EXPECT_EQ(job.last().text,
            QStringLiteral("Connection timeout, no response from server: 127.0.0.1:%1").arg(mute.port()));
}
