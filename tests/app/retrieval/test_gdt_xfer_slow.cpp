// An XFER job against a server that accepts and never says a word, with the
// client's own waits: it ends well within 240 s, saying that the server did
// not answer and naming it.
#include "retrieval/gdt_xfer.h"
#include "silent_server.h"
#include "test_gdt_seed_fixture.h"

#include "xfer/xfer.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace sljob;

TEST(GdtXferSlow, ServerThatNeverAnswersEndsTheJob)
{
  setupKrsets();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  CNRTSINFO info;
  info.AddStaChan(QStringLiteral("ABC"), QString(), QStringLiteral("BHZ"), QString(), 40.0, true, true, nullptr);
  peers::MuteServer mute(XFER_MAXATTEMPTS, 240000);
  // The one 120 s wait for the reply.
  silent::expectTimeOutNamingTheServer<GDT_xfer>(params(&info, mute.port(), dir.path(), 1), mute, 200000, 1);
}
