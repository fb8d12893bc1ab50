// Big-endian field packing, byte swapping and the IEEE/VAX conversion.
// Everything works on bytes, so the results do not depend on the host's
// byte order or on the alignment of the caller's buffers.
#include "util/util.h"

#include <string.h>

// Turns numbers, byte runs and strings into big-endian fields in a byte buffer and back. Integers
// and floats all pass through packBig or unpackBig, and the pack and unpack calls return the size
// of the field, so that a caller can step along its buffer by adding up the results. Room in the
// buffers is the caller's duty, since nothing here can check it. The swap and VAX calls work
// differently: they rewrite whole arrays in place. No state is kept between calls.
static int packBig(UINT8 *dst, UINT64 value, int width)
{
    // Filling starts at the last byte because each pass takes the low eight bits: 0x1234 at width
    // 2 puts 0x34 in dst[1], then 0x12 in dst[0].
    for (int i = width - 1; i >= 0; --i) {
        dst[i] = (UINT8)(value & 0xff);
        value >>= 8;
    }
    return width;
}

static UINT64 unpackBig(const UINT8 *src, int width)
{
    UINT64 value = 0;
    for (int i = 0; i < width; ++i)
        value = (value << 8) | src[i];
    return value;
}

// A zero or negative n copies nothing, yet n itself is still returned.
int utilPackBytes(UINT8 *dst, const UINT8 *src, int n)
{
    if (n > 0)
        memcpy(dst, src, (size_t)n);
    return n;
}

int utilUnpackBytes(const UINT8 *src, UINT8 *dst, int n)
{
    if (n > 0)
        memcpy(dst, src, (size_t)n);
    return n;
}

int utilPackUINT16(UINT8 *dst, UINT16 value) { return packBig(dst, value, 2); }
// Going through the unsigned type keeps the two's complement bits, so -2 is packed as ff fe.
int utilPackINT16(UINT8 *dst, INT16 value) { return packBig(dst, (UINT16)value, 2); }
int utilPackUINT32(UINT8 *dst, UINT32 value) { return packBig(dst, value, 4); }
int utilPackINT32(UINT8 *dst, INT32 value) { return packBig(dst, (UINT32)value, 4); }
int utilPackUINT64(UINT8 *dst, UINT64 value) { return packBig(dst, value, 8); }
int utilPackINT64(UINT8 *dst, INT64 value) { return packBig(dst, (UINT64)value, 8); }

int utilPackREAL32(UINT8 *dst, REAL32 value)
{
    UINT32 bits;
    // Copying the bits avoids both a numeric conversion and an aliasing cast; 1.0 is packed as 3f
    // 80 00 00.
    memcpy(&bits, &value, 4);
    return packBig(dst, bits, 4);
}

int utilPackREAL64(UINT8 *dst, REAL64 value)
{
    UINT64 bits;
    memcpy(&bits, &value, 8);
    return packBig(dst, bits, 8);
}

int utilUnpackUINT16(const UINT8 *src, UINT16 *out)
{
    *out = (UINT16)unpackBig(src, 2);
    return 2;
}

int utilUnpackINT16(const UINT8 *src, INT16 *out)
{
    *out = (INT16)(UINT16)unpackBig(src, 2);
    return 2;
}

int utilUnpackUINT32(const UINT8 *src, UINT32 *out)
{
    *out = (UINT32)unpackBig(src, 4);
    return 4;
}

int utilUnpackINT32(const UINT8 *src, INT32 *out)
{
    *out = (INT32)(UINT32)unpackBig(src, 4);
    return 4;
}

int utilUnpackUINT64(const UINT8 *src, UINT64 *out)
{
    *out = unpackBig(src, 8);
    return 8;
}

int utilUnpackINT64(const UINT8 *src, INT64 *out)
{
    *out = (INT64)unpackBig(src, 8);
    return 8;
}

int utilUnpackREAL32(const UINT8 *src, REAL32 *out)
{
    UINT32 bits = (UINT32)unpackBig(src, 4);
    memcpy(out, &bits, 4);
    return 4;
}

int utilUnpackREAL64(const UINT8 *src, REAL64 *out)
{
    UINT64 bits = unpackBig(src, 8);
    memcpy(out, &bits, 8);
    return 8;
}

int utilPackUINT8Array(UINT8 *dst, const UINT8 *src, int n)
{
    int len = utilPackUINT16(dst, (UINT16)n);
    return len + utilPackBytes(dst + len, src, n);
}

int utilUnpackUINT8Array(const UINT8 *src, UINT8 *dst, int maxlen)
{
    UINT16 count;
    int len = utilUnpackUINT16(src, &count);
    // With a stored count of 10 and maxlen 4, four bytes are copied and 12 is returned, so the
    // caller can still find the next field.
    int copy = count < maxlen ? count : maxlen;
    utilUnpackBytes(src + len, dst, copy);
    // The whole field is consumed even when only part of it fits.
    return len + count;
}

// The field has a fixed width of one length byte plus maxlen, however short the text is. The
// length must fit in one byte, so maxlen may be at most 255.
int utilPackPascalString(UINT8 *dst, const char *string, int maxlen)
{
    size_t slen = strlen(string);
    int len = slen < (size_t)maxlen ? (int)slen : maxlen;
    dst[0] = (UINT8)len;
    memcpy(dst + 1, string, (size_t)len);
    return maxlen + 1;
}

int utilUnpackPascalString(const UINT8 *src, char *dst, int maxlen)
{
    // dst needs maxlen + 1 bytes, because the terminator follows the longest text allowed.
    int len = src[0] < maxlen ? src[0] : maxlen;
    memcpy(dst, src + 1, (size_t)len);
    dst[len] = 0;
    return maxlen + 1;
}

UINT32 util_order(void)
{
    const UINT32 probe = 1;
    UINT8 first;
    memcpy(&first, &probe, 1);
    return first == 1 ? UTIL_LITTLE_ENDIAN : UTIL_BIG_ENDIAN;
}

static void swapItems(void *array, long count, int width)
{
    if (array == nullptr || count <= 0)
        return;
    UINT8 *p = (UINT8 *)array;
    for (long n = 0; n < count; ++n, p += width) {
        // Exchanging from both ends inwards turns 01 02 03 04 into 04 03 02 01. count is in items,
        // not bytes.
        for (int i = 0, j = width - 1; i < j; ++i, --j) {
            UINT8 tmp = p[i];
            p[i] = p[j];
            p[j] = tmp;
        }
    }
}

void utilSwapUINT16(void *array, long count) { swapItems(array, count, 2); }
void utilSwapUINT32(void *array, long count) { swapItems(array, count, 4); }
void utilSwapUINT64(void *array, long count) { swapItems(array, count, 8); }

// VAX F_floating has exponent bias 128 and a fraction in [0.5, 1), so the
// same bits mean a value four times smaller than in IEEE: adding 1 to the
// most significant byte adds 2 to the exponent. VAX keeps the two 16-bit
// halves in little-endian order, most significant half first.
void util_iftovf(void *words, long count)
{
    if (words == nullptr)
        return;
    UINT8 *p = (UINT8 *)words;
    for (long n = 0; n < count; ++n, p += 4) {
        // Zero is all zero bits in both formats, so it must skip the exponent change.
        if ((p[0] | p[1] | p[2] | p[3]) == 0)
            continue;
        // The word is taken most significant byte first: 1.0 as 3f 80 00 00 becomes 80 40 00 00.
        UINT8 p0 = (UINT8)(p[0] + 1), p1 = p[1], p2 = p[2], p3 = p[3];
        p[0] = p1;
        p[1] = p0;
        p[2] = p3;
        p[3] = p2;
    }
}

void util_vftoif(void *words, long count)
{
    if (words == nullptr)
        return;
    UINT8 *p = (UINT8 *)words;
    for (long n = 0; n < count; ++n, p += 4) {
        // The halves are put back in order before the zero test and the exponent step, the reverse
        // of util_iftovf.
        UINT8 p0 = p[1], p1 = p[0], p2 = p[3], p3 = p[2];
        if ((p0 | p1 | p2 | p3) != 0)
            p0 = (UINT8)(p0 - 1);
        p[0] = p0;
        p[1] = p1;
        p[2] = p2;
        p[3] = p3;
    }
}
