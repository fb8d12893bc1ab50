// The command line's job, output and database argument: the input is
// the argument list, arguments separated by NUL bytes.
#include "korblinDlg.h"
#include "krsets.h"
#include "support/runparams.h"

#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  QStringList args{QStringLiteral("korblin_Qt")};
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
  for (const QByteArray& a : bytes.split('\0'))
    args << QString::fromUtf8(a);
  initkrsets();
  getrunparams(krsets.runparams, args);
  tnrts_server server;
  QStringList stations;
  korblinDlg::readCmdLine(server, stations);
  // A job's window is always one that "Get data" takes.
  if (krsets.cmd_times && (krsets.timeend <= krsets.timebeg || krsets.timebeg < 0))
    std::abort();
  if (krsets.autorun && !(krsets.cmd_times && krsets.cmd_dest))
    std::abort();
  return 0;
}
