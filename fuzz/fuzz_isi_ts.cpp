// A received data frame: unpack it as a time-series packet and decompress it
// into a record that is reused from one input to the next, as a connection
// does.
#include "isi/isi.h"

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static ISI_GENERIC_TS* out = isiCreateGenericTS();
    // Plain samples are swapped in place, so the packet needs its own bytes.
    UINT8* frame = (UINT8*) malloc(size > 0 ? size : 1);
    if (frame == NULL)
        return 0;
    memcpy(frame, data, size);
    ISI_GENERIC_TS ts;
    isiInitGenericTS(&ts);
    if (isiUnpackGenericTSChecked(frame, size, &ts) > 0) {
        ISI_GENERIC_TS* plain = isiDecompressGenericTS(&ts, out);
        if (plain == out && out->hdr.nbytes > out->nalloc)
            __builtin_trap();
    }
    free(frame);
    return 0;
}
