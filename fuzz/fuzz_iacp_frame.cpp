// The frame reader and the handshake decoder over arbitrary bytes from a
// peer. The first byte chooses: even, the bytes are read as a run of frames;
// odd, as a server handshake answer followed by frames.
#include "fuzz_peer.h"
#include "iacp/iacp.h"

#include <fcntl.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

static void dropLine(const char *) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 60000)
        return 0;
    int sv[2];
    if (!fuzzPeer(data + 1, size - 1, sv, true))
        return 0;

    static LOGIO log;
    static bool ready = logioInit(&log, NULL, dropLine, "fuzz");
    (void)ready;
    IACP_HANDLE iacp;
    iacpInitHandle(&iacp, "fuzz", 1, NULL, &log, 0);
    iacp.sd = sv[0];

    bool ok = true;
    if (data[0] & 1)
        ok = iacpClientHandshake(&iacp);
    UINT8 buf[256];
    IACP_FRAME frame;
    for (int i = 0; ok && i < 1000; ++i) {
        ok = iacpRecvFrame(&iacp, &frame, buf, sizeof buf);
        if (ok && frame.type == IACP_TYPE_ALERT)
            iacpAlertString(iacpAlertCauseCode(&frame));
    }
    close(sv[0]);
    close(sv[1]);
    pthread_mutex_destroy(&iacp.mutex);
    return 0;
}
