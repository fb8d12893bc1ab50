#include "util/idacodec.h"

#include <errno.h>

// Arithmetic is done on unsigned values of the sample width (U) so that the
// wrap-around of the differences is defined behaviour; the casts back to the
// signed width (S) are two's complement on every target.

template <typename S, typename U>
static int Compress(uint8_t* out, const S* samples, int n)
{
    const unsigned top = sizeof(U) * 8 - 1;
    uint8_t* p = out;
    U prev = 0;
    for (int i = 0; i < n; ++i) {
        U cur = (U) samples[i];
        U v = (U) (cur - prev);
        prev = cur;
        // The most negative value has no magnitude in the width.
        if (v == (U) ((U) 1 << top))
            return -1;
        uint32_t sign = (uint32_t) (v >> top);
        uint32_t m = sign ? (U) (0u - v) : v;
        uint8_t* last = p;
        *p++ = (uint8_t) (sign | ((m & 0x3F) << 1));
        m >>= 6;
        while (m != 0) {
            *last |= 0x80;
            last = p;
            *p++ = (uint8_t) (m & 0x7F);
            m >>= 7;
        }
    }
    return (int) (p - out);
}

// One decoder for both widths, with or without a bound on the input. The
// unchecked form compiles the bound tests away: it is the per-packet hot path
// for callers that already know the bytes hold n numbers.
template <typename S, typename U, bool Checked>
static long Expand(S* out, const uint8_t* bytes, const uint8_t* end, int n, S* last)
{
    const unsigned bits = sizeof(U) * 8;
    const uint8_t* p = bytes;
    U acc = 0;
    for (int i = 0; i < n; ++i) {
        if (Checked && p == end) {
            errno = EBADMSG;
            return -1;
        }
        uint32_t b = *p++;
        uint32_t m = (b >> 1) & 0x3F;
        if (b & 0x80) {
            unsigned shift = 6;
            uint32_t c;
            do {
                if (Checked && p == end) {
                    errno = EBADMSG;
                    return -1;
                }
                c = *p++;
                // Groups past the width carry nothing a sample can hold.
                if (shift < bits)
                    m |= (c & 0x7F) << shift;
                shift += 7;
            } while (c & 0x80);
        }
        U mag = (U) m;
        acc = (U) (acc + ((b & 1) ? (U) (0u - mag) : mag));
        out[i] = (S) acc;
    }
    if (last != NULL)
        *last = (S) acc;
    return (long) (p - bytes);
}

int utilIdaCompressINT32(uint8_t* out, const int32_t* samples, int n)
{
    return Compress<int32_t, uint32_t>(out, samples, n);
}

int util_lcomp(uint8_t* out, const int32_t* samples, int n)
{
    return Compress<int32_t, uint32_t>(out, samples, n);
}

int util_scomp(uint8_t* out, const int16_t* samples, int n)
{
    return Compress<int16_t, uint16_t>(out, samples, n);
}

int32_t utilIdaExpandINT32(int32_t* out, const uint8_t* bytes, int n)
{
    int32_t last = 0;
    Expand<int32_t, uint32_t, false>(out, bytes, NULL, n, &last);
    return last;
}

int32_t util_ldcmp(int32_t* out, const uint8_t* bytes, int n)
{
    return utilIdaExpandINT32(out, bytes, n);
}

int16_t util_sdcmp(int16_t* out, const uint8_t* bytes, int n)
{
    int16_t last = 0;
    Expand<int16_t, uint16_t, false>(out, bytes, NULL, n, &last);
    return last;
}

template <typename S, typename U>
static long ExpandChecked(S* out, const uint8_t* bytes, size_t nbytes, int n, S* last)
{
    if (n < 0 || (n > 0 && out == NULL) || (bytes == NULL && nbytes > 0)) {
        errno = EINVAL;
        return -1;
    }
    if (n == 0) {
        if (last != NULL)
            *last = 0;
        return 0;
    }
    return Expand<S, U, true>(out, bytes, bytes + nbytes, n, last);
}

long utilIdaExpandINT32Checked(int32_t* out, const uint8_t* bytes, size_t nbytes, int n, int32_t* last)
{
    return ExpandChecked<int32_t, uint32_t>(out, bytes, nbytes, n, last);
}

long utilIdaExpandINT16Checked(int16_t* out, const uint8_t* bytes, size_t nbytes, int n, int16_t* last)
{
    return ExpandChecked<int16_t, uint16_t>(out, bytes, nbytes, n, last);
}
