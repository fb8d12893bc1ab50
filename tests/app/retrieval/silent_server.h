// A job against a server that accepts and never says a word, with the
// clients' own waits: shared by the slow tests of the protocols.
#pragma once

#include "gdt_job.h"
#include "peers/tcp_peer.h"
#include "settings/krsets.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace silent {

// Runs the job of p (aimed at mute) and checks that it ends within boundMs
// after accepted connections, with the time-out text naming the server.
template <class Thread>
void expectTimeOutNamingTheServer(const GDT_params& p, const peers::MuteServer& mute, qint64 boundMs, int accepted)
{
  krsets.txt_timeout = QStringLiteral("Connection timeout, no response from server");  // as the window sets it
  gdtjob::Job<Thread> job(p);
  QElapsedTimer clock;
  clock.start();
  job.run();
  EXPECT_LT(clock.elapsed(), boundMs);
  EXPECT_EQ(mute.accepted(), accepted);
  EXPECT_EQ(job.last().type, 2);
  EXPECT_EQ(job.last().text,
            QStringLiteral("Connection timeout, no response from server: 127.0.0.1:%1").arg(mute.port()));
}

}  // namespace silent
