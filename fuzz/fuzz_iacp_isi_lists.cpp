// The list receivers over arbitrary bytes from a server. The first byte
// chooses the list: configuration, state of health, wfdisc or report.
#include "isi/isi.h"

#include <fcntl.h>
#include <stdint.h>
#include <sys/socket.h>
#include <unistd.h>

static void dropLine(const char *) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 100000)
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
    shutdown(sv[1], SHUT_WR);

    static LOGIO log;
    static bool ready = logioInit(&log, NULL, dropLine, "fuzz");
    (void)ready;
    IACP_HANDLE iacp;
    iacpInitHandle(&iacp, "fuzz", 1, NULL, &log, 0);
    iacp.sd = sv[0];
    fcntl(sv[0], F_SETFL, O_NONBLOCK);

    static bool (*const receivers[])(IACP_HANDLE *, LIST_HANDLE *) = {
        isiIacpRecvStreamCnfList, isiIacpRecvStreamSohList, isiIacpRecvWfdiscList, isiIacpRecvReport};
    LIST_HANDLE *list = listCreate();
    if (receivers[data[0] % 4](&iacp, list)) {
        char text[ISI_LONG_STRLEN];
        for (int i = 0; i < list->count; ++i) {
            if (data[0] % 4 == 0)
                isiStreamCnfString((const ISI_STREAM_CNF *)list->array[i], text);
            else if (data[0] % 4 == 1)
                isiStreamSohString((const ISI_STREAM_SOH *)list->array[i], text);
        }
    }
    listDestroy(list);
    close(sv[0]);
    close(sv[1]);
    pthread_mutex_destroy(&iacp.mutex);
    return 0;
}
