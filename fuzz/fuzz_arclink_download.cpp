// Download replies as an ArcLink server may send them: size line, data and
// end marker, read from a socket that ends after them. The first byte picks
// re-use of the block or appending.
#include "fuzz_peer.h"
#include "seedlink/seedlink.h"

#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

static void quiet(const char *) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 131072)
        return 0;
    const int reuse = data[0] & 1;
    ++data;
    --size;
    int sv[2];
    // Written whole before the calls: the client never finds the socket
    // empty, so it never sleeps, and the end of the bytes ends the download.
    if (!fuzzPeer(data, size, sv, false))
        return 0;
    slcd_s *slcd = sl_newslcd();
    sl_loginit_r(slcd, 0, quiet, nullptr, quiet, nullptr);
    slcd->server_address = strdup("fuzz");
    slcd->arclink = 1;
    slcd->socket = sv[0];
    slcd->state->link_state = SL_LINK_UP;
    slcd->reqstate = 1;
    strcpy(slcd->reqid, "42");
    for (int i = 0; i < 64 && !slcd->end_seen; ++i) {
        const int n = al_dload(slcd, reuse);
        if (n < 0)
            break;
        if (slcd->end_seen && n >= slcd->end_len) {
            // What a caller reads: the bytes before the marker.
            volatile char sink = 0;
            for (int k = 0; k < n - slcd->end_len; ++k)
                sink = sink ^ slcd->buf[(reuse ? 0 : slcd->buflen - n) + k];
        }
    }
    sl_disconnect(slcd);
    sl_freeslcd(slcd);
    close(sv[1]);
    return 0;
}
