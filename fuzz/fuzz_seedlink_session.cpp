// Everything a SeedLink server sends, from one buffer: the greeting, the
// replies to CAPABILITIES, BATCH, STATION, SELECT and the data command, and
// then the packet stream with its end replies. The bytes wait in a socket
// that ends after them, so the client never waits for more.
#include "fuzz_peer.h"
#include "seedlink/seedlink.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

static void quiet(const char *) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool init = [] {
        sl_loginit(0, quiet, nullptr, quiet, nullptr);
        return true;
    }();
    (void)init;
    // The first byte picks the request; the rest is the server's stream,
    // small enough to fit the socket's buffer.
    if (size < 1 || size > 65536)
        return 0;
    const uint8_t flags = data[0];
    ++data;
    --size;

    int sv[2];
    if (!fuzzPeer(data, size, sv, true))
        return 0;

    slcd_s *slcd = sl_newslcd();
    slcd->server_address = strdup("fuzz:18000");
    if (flags & 1)
        sl_setuniparams(slcd, "BHZ 00HH?.D", flags & 2 ? 0xFFFFFF : -1, "2011,07,04,00,00,00");
    else
        sl_parse_streamlist(slcd, "GE_APE:00BHZ.D BHN,*_ST?:BHZ", nullptr);
    if (flags & 4) {
        slcd->window_begin = strdup("2011,7,4,0,0,0");
        slcd->window_end = strdup("2011,7,4,1,0,0");
    }
    slcd->dial_up = (flags & 8) != 0;
    slcd->batch_mode = (flags & 16) != 0;
    slcd->hand_unmatched = (flags & 32) != 0;
    slcd->socket = sv[0];

    if (sl_sayhello(slcd) == 0 && (!slcd->batch_mode || sl_batchmode(slcd) == 0) && sl_configlink(slcd) >= 0) {
        slcd->state->link_state = SL_LINK_DATA;
        for (int i = 0; i < 10000 && slcd->socket != -1; ++i) {
            char *packet = nullptr;
            int rc = sl_collect_nb(slcd, &packet);
            if (rc == 0)
                break;
            if (rc == 1) {
                sl_packettype(packet);
                sl_sequence(packet);
                sl_recordstart(packet + SL_HEADER_SIZE);
            }
        }
    }
    if (slcd->socket != -1)
        slcd->socket = sl_disconnect(slcd);
    sl_freeslcd(slcd);
    close(sv[1]);
    return 0;
}
