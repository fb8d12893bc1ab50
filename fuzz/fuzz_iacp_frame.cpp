// The frame reader and the handshake decoder over arbitrary bytes from a
// peer. The first byte chooses: even, the bytes are read as a run of frames;
// odd, as a server handshake answer followed by frames.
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
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0)
        return 0;
    int big = 1 << 20;
    setsockopt(sv[1], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
    setsockopt(sv[0], SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    size_t done = 1;
    while (done < size) {
        ssize_t n = write(sv[1], data + done, size - done);
        if (n <= 0)
            break;
        done += (size_t)n;
    }
    // The reader meets the end of the stream instead of waiting for more.
    shutdown(sv[1], SHUT_WR);

    static LOGIO log;
    static bool ready = logioInit(&log, NULL, dropLine, "fuzz");
    (void)ready;
    IACP_HANDLE iacp;
    iacpInitHandle(&iacp, "fuzz", 1, NULL, &log, 0);
    iacp.sd = sv[0];
    fcntl(sv[0], F_SETFL, O_NONBLOCK);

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
