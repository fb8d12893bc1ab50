#include "seedlink/msdecode.h"

#include <cstring>

namespace {

inline uint32_t word32(const uint8_t *p, int swap)
{
    uint32_t w;
    std::memcpy(&w, p, 4);
    return swap ? __builtin_bswap32(w) : w;
}

inline int16_t word16(const uint8_t *p, int swap)
{
    uint16_t w;
    std::memcpy(&w, p, 2);
    return static_cast<int16_t>(swap ? __builtin_bswap16(w) : w);
}

// The low n bits of v as a signed number.
inline int32_t signExtend(uint32_t v, int n)
{
    const int32_t sign = int32_t(1) << (n - 1);
    return (static_cast<int32_t>(v & ((uint32_t(1) << n) - 1)) ^ sign) - sign;
}

// Adds differences to the sample series. The first difference of a record
// stands for X0 itself, which is taken as sample 0 without it. Sums wrap
// like the 32-bit arithmetic of the encoder, so hostile data cannot overflow.
struct Integrator {
    int32_t *out;
    int nsamp;
    int count = 0;
    int32_t x0 = 0;

    // Returns false once nsamp samples are there.
    inline bool add(int32_t diff)
    {
        if (count == 0)
            out[0] = x0;
        else
            out[count] = static_cast<int32_t>(static_cast<uint32_t>(out[count - 1]) +
                                              static_cast<uint32_t>(diff));
        return ++count < nsamp;
    }
};

// Steps shared by both Steim flavours: checks, frame walk, constants.
// decodeWord(w, code, word pointer, integrator) returns 1 to go on, 0 when
// the samples are complete, or a negative failure code.
template <typename DecodeWord>
int steimFrames(const uint8_t *data, int datalen, int32_t *out, int nsamp, int swap,
                int32_t *x0, int32_t *xn, DecodeWord decodeWord)
{
    if (datalen <= 0)
        return 0;
    if (!data || !out || nsamp <= 0)
        return SL_DECODE_FAIL;
    const int frames = datalen / 64;
    if (frames == 0)
        return SL_DECODE_FAIL;

    Integrator acc{out, nsamp};
    acc.x0 = static_cast<int32_t>(word32(data + 4, swap));
    if (x0)
        *x0 = acc.x0;
    if (xn)
        *xn = static_cast<int32_t>(word32(data + 8, swap));

    for (int f = 0; f < frames; ++f) {
        const uint8_t *frame = data + 64 * f;
        const uint32_t codes = word32(frame, swap);
        for (int w = (f == 0 ? 3 : 1); w < 16; ++w) {
            const uint32_t code = (codes >> (30 - 2 * w)) & 3;
            if (code == 0)
                continue;
            const int r = decodeWord(frame + 4 * w, code, swap, acc);
            if (r <= 0)
                return r < 0 ? r : acc.count;
        }
    }
    return acc.count;
}

}  // namespace

namespace {

// INT16 and INT32 differ only in the width of a value.
template <int Width>
int decodeIntegers(const uint8_t *data, int datalen, int32_t *out, int nsamp, int swap)
{
    if (nsamp <= 0)
        return 0;
    if (!data || !out || datalen < 0 || nsamp > datalen / Width)
        return SL_DECODE_FAIL;
    for (int i = 0; i < nsamp; ++i)
        out[i] = Width == 2 ? word16(data + 2 * i, swap)
                            : static_cast<int32_t>(word32(data + 4 * i, swap));
    return nsamp;
}

}  // namespace

int sl_decode_int16(const uint8_t *data, int datalen, int32_t *out, int nsamp, int swap)
{
    return decodeIntegers<2>(data, datalen, out, nsamp, swap);
}

int sl_decode_int32(const uint8_t *data, int datalen, int32_t *out, int nsamp, int swap)
{
    return decodeIntegers<4>(data, datalen, out, nsamp, swap);
}

int sl_decode_steim1(const uint8_t *data, int datalen, int32_t *out, int nsamp, int swap,
                     int32_t *x0, int32_t *xn)
{
    return steimFrames(data, datalen, out, nsamp, swap, x0, xn,
                       [](const uint8_t *p, uint32_t code, int sw, Integrator &acc) -> int {
        switch (code) {
        case 1:  // four 8-bit differences, in byte order
            for (int i = 0; i < 4; ++i)
                if (!acc.add(static_cast<int8_t>(p[i])))
                    return 0;
            return 1;
        case 2:  // two 16-bit differences, each in the data's byte order
            if (!acc.add(word16(p, sw)))
                return 0;
            return acc.add(word16(p + 2, sw)) ? 1 : 0;
        default:  // one 32-bit difference
            return acc.add(static_cast<int32_t>(word32(p, sw))) ? 1 : 0;
        }
    });
}

int sl_decode_steim2(const uint8_t *data, int datalen, int32_t *out, int nsamp, int swap,
                     int32_t *x0, int32_t *xn)
{
    return steimFrames(data, datalen, out, nsamp, swap, x0, xn,
                       [](const uint8_t *p, uint32_t code, int sw, Integrator &acc) -> int {
        if (code == 1) {  // four 8-bit differences, in byte order
            for (int i = 0; i < 4; ++i)
                if (!acc.add(static_cast<int8_t>(p[i])))
                    return 0;
            return 1;
        }
        const uint32_t w = word32(p, sw);
        const uint32_t dnib = w >> 30;
        int bits, n;
        if (code == 2) {
            switch (dnib) {
            case 1: bits = 30; n = 1; break;
            case 2: bits = 15; n = 2; break;
            case 3: bits = 10; n = 3; break;
            default: return SL_DECODE_DNIB00;
            }
        } else {
            switch (dnib) {
            case 0: bits = 6; n = 5; break;
            case 1: bits = 5; n = 6; break;
            case 2: bits = 4; n = 7; break;
            default: return SL_DECODE_DNIB11;
            }
        }
        // Differences are packed from the most significant end of the 30
        // (or, for seven 4-bit values, 28) bits below the sub-code.
        for (int i = n - 1; i >= 0; --i)
            if (!acc.add(signExtend(w >> (i * bits), bits)))
                return 0;
        return 1;
    });
}
