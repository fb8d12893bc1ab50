#include "util/idacodec.h"

#include <errno.h>
#include <string.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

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

// Most samples of a broadband channel differ from the one before by less
// than 8192, so their numbers take one or two bytes and a branch on each
// continuation bit is as good as a coin toss for the processor. The decoder
// therefore takes four numbers at a time out of eight bytes read at once:
// the eight continuation bits say where the four numbers begin, and when
// each of them is one or two bytes long their magnitudes come out without a
// branch. On x86 with SSSE3 it takes eight at a time out of sixteen bytes,
// with byte shuffles and a vector sum. Anything else (a longer number, the
// last bytes) goes one number at a time.
namespace {

struct Quad {
    uint8_t ok;      // the four numbers are one or two bytes each
    uint8_t used;    // bytes they take
    uint8_t at[4];   // bit offset of each in the eight bytes
};

struct QuadTable {
    Quad q[256];
    // Index: bit k is the continuation bit of byte k.
    constexpr QuadTable() : q()
    {
        for (int c = 0; c < 256; ++c) {
            Quad e{};
            int o = 0;
            bool ok = true;
            for (int j = 0; j < 4 && ok; ++j) {
                int len = 1;
                if ((c >> o) & 1) {
                    // A second byte that continues, or that lies past the
                    // eight, means a number of three bytes or more.
                    ok = o + 1 < 8 && !((c >> (o + 1)) & 1);
                    len = 2;
                }
                e.at[j] = (uint8_t) (8 * o);
                o += len;
            }
            e.ok = ok;
            e.used = (uint8_t) (ok ? o : 0);
            q[c] = e;
        }
    }
};

constexpr QuadTable kQuads;

#if defined(__x86_64__) || defined(__i386__)
#define IDA_SSSE3 1

// For each pattern of continuation bits, the byte shuffle that puts the
// first and (for a number of two bytes) second byte of each of the four
// numbers into the low half of its 32-bit lane; 0x80 clears a byte.
struct QuadShuffles {
    alignas(16) uint8_t s[256][16];
    constexpr QuadShuffles() : s()
    {
        for (int c = 0; c < 256; ++c)
            for (int j = 0; j < 4; ++j) {
                const int o = kQuads.q[c].at[j] / 8;
                const bool two = (c >> o) & 1;
                s[c][4 * j] = (uint8_t) o;
                s[c][4 * j + 1] = two ? (uint8_t) (o + 1) : 0x80;
                s[c][4 * j + 2] = 0x80;
                s[c][4 * j + 3] = 0x80;
            }
    }
};

constexpr QuadShuffles kShuffles;

// Where eight numbers of one or two bytes end in sixteen bytes, from the
// continuation bits: the low byte of the bits holds k = popcount(low) fewer
// ends than eight, so the eight take 8 + e[high][k] bytes, e[b][k] being
// the position just past the k-th clear bit of b. Read this way, the next
// position depends on one table read instead of two in a row.
struct EightEnds {
    uint8_t e[256][9];
    constexpr EightEnds() : e()
    {
        for (int b = 0; b < 256; ++b) {
            int k = 0;
            for (int bit = 0; bit < 8; ++bit)
                if (!((b >> bit) & 1) && k < 8)
                    e[b][++k] = (uint8_t) (bit + 1);
        }
    }
};

constexpr EightEnds kEnds;

// Decodes four numbers whose bytes the shuffle picks out of raw, adds them
// to acc (every lane the last sample) and stores the four samples.
__attribute__((target("ssse3"))) inline __m128i quad32(__m128i raw, __m128i shuffle, __m128i acc, int32_t* out)
{
    const __m128i x = _mm_shuffle_epi8(raw, shuffle);
    const __m128i m = _mm_or_si128(_mm_and_si128(_mm_srli_epi32(x, 1), _mm_set1_epi32(0x3F)),
                                   _mm_and_si128(_mm_srli_epi32(x, 2), _mm_set1_epi32(0x1FC0)));
    const __m128i neg = _mm_sub_epi32(_mm_setzero_si128(), _mm_and_si128(x, _mm_set1_epi32(1)));
    __m128i v = _mm_sub_epi32(_mm_xor_si128(m, neg), neg);
    v = _mm_add_epi32(v, _mm_slli_si128(v, 4));
    v = _mm_add_epi32(v, _mm_slli_si128(v, 8));
    v = _mm_add_epi32(v, acc);
    _mm_storeu_si128((__m128i*) out, v);
    return _mm_shuffle_epi32(v, 0xFF);
}

// Eight numbers at a time out of sixteen bytes, as long as the bytes allow
// it and each four of them are one or two bytes long. Leaves p, i and acc
// where it stopped.
template <bool Checked>
__attribute__((target("ssse3,popcnt"))) static void expandBlocks32(int32_t* out, const uint8_t*& pp, const uint8_t* end,
                                                            int& ii, int n, uint32_t& acc32)
{
    const uint8_t* p = pp;
    int i = ii;
    __m128i acc = _mm_set1_epi32((int) acc32);
    // Sixteen bytes may be read: the bound says so, or, unchecked, the n - i
    // numbers still to come take at least a byte each.
    while (Checked ? (end - p >= 16 && n - i >= 8) : n - i >= 16) {
        const __m128i raw = _mm_loadu_si128((const __m128i*) p);
        const unsigned c = (unsigned) _mm_movemask_epi8(raw);
        const unsigned low = c & 0xFF;
        const Quad& q1 = kQuads.q[low];
        if (!q1.ok)
            break;
        acc = quad32(raw, _mm_load_si128((const __m128i*) kShuffles.s[low]), acc, out + i);
        const unsigned c2 = (c >> q1.used) & 0xFF;
        const Quad& q2 = kQuads.q[c2];
        if (!q2.ok) {
            p += q1.used;
            i += 4;
            continue;
        }
        // The second four begin q1.used bytes in; moving the shuffle's
        // indices keeps its clearing bytes above 0x80.
        const __m128i shuffle2 = _mm_add_epi8(_mm_load_si128((const __m128i*) kShuffles.s[c2]),
                                              _mm_set1_epi8((char) q1.used));
        acc = quad32(raw, shuffle2, acc, out + i + 4);
        p += 8 + kEnds.e[c >> 8][__builtin_popcount(low)];  // q1.used + q2.used
        i += 8;
    }
    pp = p;
    ii = i;
    acc32 = (uint32_t) _mm_cvtsi128_si32(acc);
}

bool haveSsse3()
{
    static const bool have = __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("popcnt");
    return have;
}
#endif

inline uint64_t load64le(const uint8_t* p)
{
    uint64_t w;
    memcpy(&w, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    w = __builtin_bswap64(w);
#endif
    return w;
}

// The continuation bits of the eight bytes of w, byte k's at bit k.
inline unsigned continuationBits(uint64_t w)
{
    return (unsigned) (((w & 0x8080808080808080ull) * 0x0002040810204081ull) >> 56);
}

// The number of one or two bytes at the low end of x.
inline uint32_t shortNumber(uint64_t x)
{
    const uint32_t b = (uint32_t) x;
    const uint32_t second = 0u - ((b >> 7) & 1);  // all ones when a second byte follows
    const uint32_t m = ((b >> 1) & 0x3F) | ((b >> 2) & 0x1FC0 & second);
    const uint32_t neg = 0u - (b & 1);
    return (m ^ neg) - neg;
}

}  // namespace

// One decoder for both widths, with or without a bound on the input. The
// unchecked form compiles the bound tests away: it is the per-packet hot path
// for callers that already know the bytes hold n numbers.
template <typename S, typename U, bool Checked>
static long Expand(S* out, const uint8_t* bytes, const uint8_t* end, int n, S* last)
{
    const unsigned bits = sizeof(U) * 8;
    const uint8_t* p = bytes;
    U acc = 0;
    int i = 0;
#ifdef IDA_SSSE3
    [[maybe_unused]] const bool simd = sizeof(S) == 4 && haveSsse3();
#endif
    while (i < n) {
#ifdef IDA_SSSE3
        if constexpr (sizeof(S) == 4) {
            if (simd) {
                uint32_t acc32 = acc;
                expandBlocks32<Checked>(out, p, end, i, n, acc32);
                acc = (U) acc32;
                if (i == n)
                    break;
            }
        }
#endif
        // Eight bytes may be read: the bound says so, or, unchecked, the n - i
        // numbers still to come take at least a byte each.
        const bool window = Checked ? (end - p >= 8 && n - i >= 4) : n - i >= 8;
        if (window) {
            const uint64_t w = load64le(p);
            const Quad& q = kQuads.q[continuationBits(w)];
            if (q.ok) {
                const U v0 = (U) shortNumber(w >> q.at[0]);
                const U v1 = (U) shortNumber(w >> q.at[1]);
                const U v2 = (U) shortNumber(w >> q.at[2]);
                const U v3 = (U) shortNumber(w >> q.at[3]);
                out[i] = (S) (acc = (U) (acc + v0));
                out[i + 1] = (S) (acc = (U) (acc + v1));
                out[i + 2] = (S) (acc = (U) (acc + v2));
                out[i + 3] = (S) (acc = (U) (acc + v3));
                i += 4;
                p += q.used;
                continue;
            }
        }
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
        out[i++] = (S) acc;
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
