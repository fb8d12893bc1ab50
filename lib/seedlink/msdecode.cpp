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

// The samples decoded so far. acc is the last sample, kept unsigned so that
// sums wrap like the 32-bit arithmetic of the encoder and hostile data
// cannot overflow.
struct Series {
    int32_t *out;
    int nsamp;
    int count;
    uint32_t acc;
    int32_t x0;
};

// Adds differences to the series. The checked form takes the first
// difference of a record as standing for X0 itself (sample 0 is X0, without
// it) and stops at nsamp; its add returns false once nsamp samples are
// there. The unchecked form is for words that cannot complete the series or
// hold its first sample (the caller has made sure), so that a word's
// differences go out without a test between them.
template <bool Checked>
struct Adder {
    Series &s;

    inline bool add(int32_t diff)
    {
        if (!Checked) {
            s.acc += static_cast<uint32_t>(diff);
            s.out[s.count++] = static_cast<int32_t>(s.acc);
            return true;
        }
        s.acc = s.count == 0 ? static_cast<uint32_t>(s.x0) : s.acc + static_cast<uint32_t>(diff);
        s.out[s.count] = static_cast<int32_t>(s.acc);
        return ++s.count < s.nsamp;
    }
};

// The N differences of Bits bits each that a word packs from its most
// significant end, below Skip bits of codes, as signed numbers. The widths
// are constants, so each difference is two fixed shifts.
template <int Bits, int N, int Skip, bool Checked>
inline int addPacked(uint32_t w, Adder<Checked> &acc)
{
    for (int i = 0; i < N; ++i)
        if (!acc.add(static_cast<int32_t>(w << (Skip + i * Bits)) >> (32 - Bits)))
            return 0;
    return 1;
}

// Four 8-bit differences, in the order of the bytes.
template <bool Checked>
inline int addBytes(const uint8_t *p, Adder<Checked> &acc)
{
    for (int i = 0; i < 4; ++i)
        if (!acc.add(static_cast<int8_t>(p[i])))
            return 0;
    return 1;
}

// Most differences one word of either flavour holds.
const int kMaxPerWord = 7;

// Steps shared by both Steim flavours: checks, frame walk, constants.
// Decode::word(word pointer, code, swap, adder) returns 1 to go on, 0 when
// the samples are complete, or a negative failure code. Words that cannot
// complete the series go through the unchecked adder.
template <typename Decode>
int steimFrames(const uint8_t *data, int datalen, int32_t *out, int nsamp, int swap,
                int32_t *x0, int32_t *xn)
{
    if (datalen <= 0)
        return 0;
    if (!data || !out || nsamp <= 0)
        return SL_DECODE_FAIL;
    const int frames = datalen / 64;
    if (frames == 0)
        return SL_DECODE_FAIL;

    Series s{out, nsamp, 0, 0, static_cast<int32_t>(word32(data + 4, swap))};
    if (x0)
        *x0 = s.x0;
    if (xn)
        *xn = static_cast<int32_t>(word32(data + 8, swap));

    Adder<true> checked{s};
    Adder<false> unchecked{s};
    for (int f = 0; f < frames; ++f) {
        const uint8_t *frame = data + 64 * f;
        const uint32_t codes = word32(frame, swap);
        for (int w = (f == 0 ? 3 : 1); w < 16; ++w) {
            const uint32_t code = (codes >> (30 - 2 * w)) & 3;
            if (code == 0)
                continue;
            const uint8_t *p = frame + 4 * w;
            const int r = s.count > 0 && nsamp - s.count > kMaxPerWord
                              ? Decode::word(p, code, swap, unchecked)
                              : Decode::word(p, code, swap, checked);
            if (r <= 0)
                return r < 0 ? r : s.count;
        }
    }
    return s.count;
}

struct Steim1 {
    template <bool Checked>
    static inline int word(const uint8_t *p, uint32_t code, int swap, Adder<Checked> &acc)
    {
        switch (code) {
        case 1:  // four 8-bit differences, in byte order
            return addBytes(p, acc);
        case 2:  // two 16-bit differences, each in the data's byte order
            if (!acc.add(word16(p, swap)))
                return 0;
            return acc.add(word16(p + 2, swap)) ? 1 : 0;
        default:  // one 32-bit difference
            return acc.add(static_cast<int32_t>(word32(p, swap))) ? 1 : 0;
        }
    }
};

struct Steim2 {
    template <bool Checked>
    static inline int word(const uint8_t *p, uint32_t code, int swap, Adder<Checked> &acc)
    {
        if (code == 1)  // four 8-bit differences, in byte order
            return addBytes(p, acc);
        const uint32_t w = word32(p, swap);
        // The top two bits of the word say how the 30 (or, for seven
        // 4-bit values, 28) bits below them are cut.
        if (code == 2) {
            switch (w >> 30) {
            case 1: return addPacked<30, 1, 2>(w, acc);
            case 2: return addPacked<15, 2, 2>(w, acc);
            case 3: return addPacked<10, 3, 2>(w, acc);
            default: return SL_DECODE_DNIB00;
            }
        }
        switch (w >> 30) {
        case 0: return addPacked<6, 5, 2>(w, acc);
        case 1: return addPacked<5, 6, 2>(w, acc);
        case 2: return addPacked<4, 7, 4>(w, acc);
        default: return SL_DECODE_DNIB11;
        }
    }
};

}  // namespace

namespace {

inline uint64_t word64(const uint8_t *p, int swap)
{
    uint64_t w;
    std::memcpy(&w, p, 8);
    return swap ? __builtin_bswap64(w) : w;
}

// One value of Width bytes in the type the caller wants: integers sign
// extended, floats with their bits as they lie.
template <int Width, typename Out>
inline Out value(const uint8_t *p, int swap)
{
    if (Width == 2)
        return static_cast<Out>(word16(p, swap));
    Out v;
    if (Width == 8) {
        const uint64_t w = word64(p, swap);
        std::memcpy(&v, &w, sizeof v);
    } else {
        const uint32_t w = word32(p, swap);
        std::memcpy(&v, &w, sizeof v);
    }
    return v;
}

// The uncompressed encodings differ only in the width and type of a value.
template <int Width, typename Out>
int decodeValues(const uint8_t *data, int datalen, Out *out, int nsamp, int swap)
{
    static_assert(Width == 2 || sizeof(Out) == Width, "a value is copied bit for bit");
    if (nsamp <= 0)
        return 0;
    if (!data || !out || datalen < 0 || nsamp > datalen / Width)
        return SL_DECODE_FAIL;
    for (int i = 0; i < nsamp; ++i)
        out[i] = value<Width, Out>(data + Width * i, swap);
    return nsamp;
}

}  // namespace

int sl_decode_int16(const uint8_t *data, int datalen, int32_t *out, int nsamp, int swap)
{
    return decodeValues<2>(data, datalen, out, nsamp, swap);
}

int sl_decode_int32(const uint8_t *data, int datalen, int32_t *out, int nsamp, int swap)
{
    return decodeValues<4>(data, datalen, out, nsamp, swap);
}

int sl_decode_float32(const uint8_t *data, int datalen, float *out, int nsamp, int swap)
{
    return decodeValues<4>(data, datalen, out, nsamp, swap);
}

int sl_decode_float64(const uint8_t *data, int datalen, double *out, int nsamp, int swap)
{
    return decodeValues<8>(data, datalen, out, nsamp, swap);
}

int sl_decode_steim1(const uint8_t *data, int datalen, int32_t *out, int nsamp, int swap,
                     int32_t *x0, int32_t *xn)
{
    return steimFrames<Steim1>(data, datalen, out, nsamp, swap, x0, xn);
}

int sl_decode_steim2(const uint8_t *data, int datalen, int32_t *out, int nsamp, int swap,
                     int32_t *x0, int32_t *xn)
{
    return steimFrames<Steim2>(data, datalen, out, nsamp, swap, x0, xn);
}

namespace {

// The differences one Steim word holds, into d (room for kMaxPerWord);
// their number, or a negative failure code.
int wordDifferences(const uint8_t *p, uint32_t code, int swap, int flavour, int32_t *d)
{
    if (code == 1) {
        for (int i = 0; i < 4; ++i)
            d[i] = static_cast<int8_t>(p[i]);
        return 4;
    }
    const uint32_t w = word32(p, swap);
    if (flavour == 1) {
        if (code == 2) {
            d[0] = word16(p, swap);
            d[1] = word16(p + 2, swap);
            return 2;
        }
        d[0] = static_cast<int32_t>(w);
        return 1;
    }
    int bits = 0, n = 0, skip = 2;
    if (code == 2) {
        switch (w >> 30) {
        case 1: bits = 30, n = 1; break;
        case 2: bits = 15, n = 2; break;
        case 3: bits = 10, n = 3; break;
        default: return SL_DECODE_DNIB00;
        }
    } else {
        switch (w >> 30) {
        case 0: bits = 6, n = 5; break;
        case 1: bits = 5, n = 6; break;
        case 2: bits = 4, n = 7, skip = 4; break;
        default: return SL_DECODE_DNIB11;
        }
    }
    for (int i = 0; i < n; ++i)
        d[i] = static_cast<int32_t>(w << (skip + i * bits)) >> (32 - bits);
    return n;
}

}  // namespace

int sl_steim_word(const uint8_t *p, uint32_t code, int swap, int flavour, int32_t *d)
{
    return wordDifferences(p, code, swap, flavour, d);
}

int sl_steim_extent(const uint8_t *data, int datalen, int nsamp, int swap, int flavour, int *beyond,
                    int *later)
{
    *beyond = 0;
    if (later)
        *later = 0;
    if (!data || nsamp <= 0 || datalen < 64)
        return SL_DECODE_FAIL;
    int count = 0, end = SL_DECODE_FAIL;
    for (int f = 0; f < datalen / 64; ++f) {
        const uint8_t *frame = data + 64 * f;
        const uint32_t codes = word32(frame, swap);
        for (int w = (f == 0 ? 3 : 1); w < 16; ++w) {
            const uint32_t code = (codes >> (30 - 2 * w)) & 3;
            if (code == 0)
                continue;
            if (count >= nsamp) {
                // A frame after the one of the last difference may be what
                // a packer that re-uses its buffer left there.
                if (end >= 0 && f > (end - 1) / 64) {
                    if (later)
                        *later = 1;
                } else {
                    *beyond = 1;
                }
                return end;
            }
            int32_t d[kMaxPerWord];
            const int n = wordDifferences(frame + 4 * w, code, swap, flavour, d);
            if (n < 0)
                return n;
            for (int i = 0; i < n; ++i, ++count)
                if (count >= nsamp && d[i] != 0)
                    *beyond = 1;
            if (count >= nsamp && end < 0)
                end = 64 * f + 4 * (w + 1);
            if (*beyond)
                return end;
        }
    }
    return end;
}
