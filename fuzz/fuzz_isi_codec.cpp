// The length-checked IDA first-difference decoders over arbitrary bytes; the
// first two bytes give the number of samples asked for.
#include "util/util.h"

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    int n = (data[0] << 8) | data[1];
    const uint8_t* bytes = data + 2;
    size_t nbytes = size - 2;
    int32_t* out32 = (int32_t*) malloc(sizeof(int32_t) * (n + 1));
    int16_t* out16 = (int16_t*) malloc(sizeof(int16_t) * (n + 1));
    if (out32 != NULL && out16 != NULL) {
        long used = utilIdaExpandINT32Checked(out32, bytes, nbytes, n, NULL);
        if (used > (long) nbytes)
            __builtin_trap();
        if (used >= 0) {
            // What decoded must encode again and decode to the same samples
            // (the encoder refuses only the most negative value).
            uint8_t* again = (uint8_t*) malloc(5 * (size_t) n + 1);
            if (again != NULL) {
                int len = utilIdaCompressINT32(again, out32, n);
                int32_t* back = (int32_t*) malloc(sizeof(int32_t) * (n + 1));
                if (len >= 0 && back != NULL) {
                    if (utilIdaExpandINT32Checked(back, again, (size_t) len, n, NULL) != len)
                        __builtin_trap();
                    for (int i = 0; i < n; ++i)
                        if (back[i] != out32[i])
                            __builtin_trap();
                }
                free(back);
                free(again);
            }
        }
        used = utilIdaExpandINT16Checked(out16, bytes, nbytes, n, NULL);
        if (used > (long) nbytes)
            __builtin_trap();
    }
    free(out32);
    free(out16);
    return 0;
}
