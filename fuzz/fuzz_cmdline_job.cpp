// The command line's job, output and database argument: the input is
// the argument list, arguments separated by NUL bytes.
#include "windows/korblinDlg.h"
#include "settings/krsets.h"
#include "support/runparams.h"

#include <QStringList>

#include <cmath>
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
  // A job always has a window "Get data" can check: two finite times. One
  // it refuses (END not after START, START before 1970) ends the run there.
  if (krsets.cmd_times && !(std::isfinite(krsets.timebeg) && std::isfinite(krsets.timeend)))
    std::abort();
  if (krsets.autorun && !(krsets.cmd_times && krsets.cmd_dest))
    std::abort();
  return 0;
}
