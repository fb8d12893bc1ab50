// Status replies as an ArcLink server may send them: the scanner on its own,
// then both status calls reading the bytes from a socket that ends after them.
#include "fuzz_peer.h"
#include "seedlink/alprivate.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

static void quiet(const char *) {}

static void throughSocket(const uint8_t *data, size_t size, bool raw)
{
    int sv[2];
    // The whole reply is written before the call, so the client never finds
    // the socket empty and never sleeps: it reads to the end and stops.
    if (!fuzzPeer(data, size, sv, false))
        return;
    slcd_s *slcd = sl_newslcd();
    sl_loginit_r(slcd, 0, quiet, nullptr, quiet, nullptr);
    slcd->server_address = strdup("fuzz");
    slcd->arclink = 1;
    slcd->socket = sv[0];
    slcd->state->link_state = SL_LINK_UP;
    slcd->reqstate = 1;
    strcpy(slcd->reqid, "42");
    if (raw)
        al_status_d(slcd);
    else
        al_status(slcd);
    sl_disconnect(slcd);
    sl_freeslcd(slcd);
    close(sv[1]);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 65536)
        return 0;
    const std::string text(reinterpret_cast<const char *>(data), size);
    const char *msg = nullptr;
    int len = 0;
    if (al_scanstatus(text.c_str(), &msg, &len) == -2) {
        volatile char sink = 0;
        for (int i = 0; i < len; ++i)
            sink = sink ^ msg[i];
    }
    throughSocket(data, size, false);
    throughSocket(data, size, true);
    return 0;
}
