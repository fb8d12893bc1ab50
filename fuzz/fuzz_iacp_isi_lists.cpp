// The list receivers over arbitrary bytes from a server. The first byte
// chooses the list: configuration, state of health, wfdisc or report.
#include "fuzz_peer.h"
#include "isi/isi.h"

#include <fcntl.h>
#include <stdint.h>
#include <sys/socket.h>
#include <unistd.h>

// Replays the input as a server's reply to one list receiver. The receiver fills the list from the
// socket, and the loop reads entries back only if it reports success. Handle, sockets and list
// last for one input, the log for all.
static void dropLine(const char *) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 100000)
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

    // The order must match the casts in the loop below. A first byte of 6 gives 6 % 4 = 2, a
    // wfdisc list, which is received but not turned into text.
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
