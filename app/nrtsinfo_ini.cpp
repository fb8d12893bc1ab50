// The per-server selection files of the inventory.
#include "nrtsinfo.h"

#include "servers.h"
#include "support/qnsettings.h"

#include <QStringList>

// Neither pointer is read, so null is accepted for both.
void CNRTSINFO::SaveChannelListToIni(tnrts_server* server, QNSettings* commonFile)
{
  (void)server;
  (void)commonFile;
}

// Leaves the inventory and cmdItems unchanged, whatever the two flags say.
void CNRTSINFO::LoadChannelListFromIni(bool fromCommonFile, bool timeWindowOnly, tnrts_server* server,
                                       QStringList* cmdItems)
{
  (void)fromCommonFile;
  (void)timeWindowOnly;
  (void)server;
  (void)cmdItems;
}
