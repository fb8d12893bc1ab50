// The command line's complete job and output options.
#include "korblinDlg.h"

void korblinDlg::LoadCmdParams(tnrts_server& server, QStringList& stations)
{
  // The complete job, the output kind and specification, the global-settings
  // option and the automatic-run flag are read here before the settings file.
  (void)server;
  (void)stations;
}
