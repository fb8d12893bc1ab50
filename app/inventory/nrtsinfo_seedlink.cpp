// SeedLink inventory exchange: collect the INFO packets of the STREAMS
// request and hand their records to the answer buffer.
#include "nrtsinfo.h"

#include "seedlink/seedlink.h"

void CNRTSINFO::seedlinkExchange(slcd_s* conn, int& result)
{
  SLuserctl control = {nullptr, 20, 1, nullptr};
  for (;;) {
    char* packet = nullptr;
    const int r = sl_collect(conn, &packet, &control);
    if (r == -2) {
      result = NRTS_TIMEOUT;
      break;
    }
    if (r != 1 || !packet)
      break;
    const int type = sl_packettype(packet);
    const int ok = slink_packet_handler(conn, packet + SL_HEADER_SIZE, type, SL_RECORD_SIZE);
    if (result == NRTS_OK && !ok)
      result = NRTS_BADLIST;
    if (type == SLPKT_INFO_LAST && !conn->streams)
      break;
  }
  sl_msr_free(&slmsr);
}

int CNRTSINFO::slink_packet_handler(slcd_s* conn, char* record, int type, int size)
{
  if (type != SLPKT_INFO && type != SLPKT_INFO_LAST)
    return 1;
  // The INFO text is bounded by a whole SeedLink record; a shorter one
  // cannot be read safely.
  if (size < SL_RECORD_SIZE ||
      !sl_msr_parse_size(conn ? conn->log : nullptr, record, &slmsr, 0, 0, size)) {
    freexmlbuf();
    return 0;
  }
  return slink_info_handler(type == SLPKT_INFO_LAST, nullptr, 0) == -2 ? 0 : 1;
}
