// The automatic run against a port where nobody listens: the ISI client's
// connection retries run out, the results window closes by itself and the
// program exits with 1.
#include "autorun_fixture.h"

using autorun::AutoRun;
using autorun::kStart;
using autorun::refusedPort;

TEST_F(AutoRun, ClosedPortExitsOneWithoutAnyClick)
{
  const QString job = QString("-s=127.0.0.1:%1:isi:!ABC:BHZ::%2:10s").arg(refusedPort()).arg(kStart);
  const autorun::Outcome r = run({job, "-d=w", "out/run1"});
  ASSERT_TRUE(r.ended) << r.output.toStdString();
  EXPECT_EQ(r.code, 1) << r.output.toStdString();
  expectInteractiveStateKept();
}
