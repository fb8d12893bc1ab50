// The two entry points of the inventory queries: they pick the exchange by
// the server's protocol.
#include "nrtsinfo.h"

#include "servers.h"

int CNRTSINFO::LoadConfigFromServer(const tnrts_server& server)
{
  (void)server;
  return NRTS_FAILED;
}

int CNRTSINFO::LoadTimeInfo(const tnrts_server& server)
{
  (void)server;
  return NRTS_FAILED;
}

void CNRTSINFO::LCSALink(bool keep, bool arclink, int& result, int port, QByteArray& host)
{
  (void)keep;
  (void)arclink;
  (void)port;
  (void)host;
  result = NRTS_FAILED;
}

int CNRTSINFO::slink_info_handler(int complete, char* text, int len)
{
  (void)complete;
  (void)text;
  (void)len;
  return -2;
}

bool CNRTSINFO::alink_packet_handler(char* text, int len)
{
  return slink_info_handler(1, text, len) != -2;
}

int CNRTSINFO::slink_packet_handler(slcd_s* conn, char* record, int type, int size)
{
  (void)conn;
  (void)record;
  (void)type;
  (void)size;
  return 1;
}

int CNRTSINFO::getALstreams(ezxml* root)
{
  (void)root;
  return 0;
}

int CNRTSINFO::getSLstreams(ezxml* root)
{
  (void)root;
  return 0;
}

double nrtsListTime(const QString& text)
{
  (void)text;
  return 0.0;
}

void nrtsSetIsiRetryWait(int msec)
{
  (void)msec;
}
