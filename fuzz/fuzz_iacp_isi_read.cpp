// The data-request acknowledgement and the packet reader over arbitrary
// bytes from a server: the bytes are the server's side of the exchange
// after the handshake (acknowledgement frames, then data frames).
#include "fuzz_peer.h"
#include "isi/isi.h"

#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

static void dropLine(const char *) {}

static volatile UINT32 sink;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 100000)
        return 0;
    int sv[2];
    if (!fuzzPeer(data, size, sv, true))
        return 0;

    static LOGIO log;
    static bool ready = logioInit(&log, NULL, dropLine, "fuzz");
    (void)ready;

    // A handle as isiOpen leaves it, on the socket pair.
    ISI_HANDLE *isi = (ISI_HANDLE *)calloc(1, sizeof(ISI_HANDLE));
    isi->server = strdup("fuzz");
    isi->port = 1;
    isi->attr = IACP_DEFAULT_ATTR;
    isi->log = &log;
    isi->decompress = true;
    isi->abortp = &isi->abort;
    isiInitDataRequest(&isi->datreq);
    iacpInitIncoming(&isi->incoming);
    isi->ts = isiCreateGenericTS();
    isi->dcmp = isiCreateGenericTS();
    isi->iacp = (IACP_HANDLE *)malloc(sizeof(IACP_HANDLE));
    iacpInitHandle(isi->iacp, "fuzz", 1, NULL, &log, 0);
    isi->iacp->sd = sv[0];

    ISI_DATA_REQUEST *req = isiAllocSimpleDataRequest(1325771107.0, 1325774707.0, "ABC.BHZ+ABC.BHN.00");
    int status;
    if (isiSendDataRequest(isi, req, &status)) {
        // Finished windows let a broken link end the read at once instead
        // of pausing to reconnect; packets still move their begins.
        for (int i = 0; i < isi->datreq.nreq && isi->datreq.twind != NULL; ++i)
            isi->datreq.twind[i].status = ISI_COMPLETE;
        for (int i = 0; i < 10000; ++i) {
            ISI_GENERIC_TS *ts = isiReadGenericTS(isi, &status);
            if (ts != NULL) {
                // Touch every sample byte the record claims to hold.
                UINT32 sum = 0;
                for (UINT32 k = 0; k < ts->hdr.nbytes; ++k)
                    sum += ts->data[k];
                sink = sum;
            } else if ((status != ISI_READ_FAILED && status != ISI_READ_SKIPPED) || isi->iacp == NULL) {
                break;
            }
        }
    }
    isiFreeDataRequest(req);
    isiClose(isi);
    close(sv[1]);
    return 0;
}
