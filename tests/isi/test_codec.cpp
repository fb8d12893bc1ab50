// IDA first-difference codecs: the byte format, the refused values, and the
// length-checked decoders used on data from servers.
#include "util/idacodec.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <stdint.h>
#include <string.h>

#include <random>
#include <vector>

namespace {

// Checks the 32-bit and 16-bit difference codecs against fixed byte vectors, refused inputs,
// truncated or overlong input, and random data. The first sample is coded as it stands and each
// later one as its difference from the one before, so decoders rebuild samples by a running sum.
// The plain decoders return the last sample, while the checked ones take the input length, return
// the bytes consumed or -1 with errno set, and hand the last sample back through an optional
// pointer. The tests share no mutable state and can run in any order.
struct Vector32 {
    const char* name;
    std::vector<int32_t> samples;
    // Low group first: a number's first byte holds the sign in bit 0, six magnitude bits and a
    // continuation flag in bit 7; later bytes hold seven bits each. For -200 after 5 the
    // difference is -205: 205 & 63 = 13 gives 13*2 + 1 + 0x80 = 0x9B, and 205 >> 6 = 3 gives 0x03.
    std::vector<uint8_t> bytes;
};

// Samples beside the bytes they encode to.
const Vector32 kVectors32[] = {
    {"diffs", {10, 12, 5, -200}, {0x14, 0x04, 0x0F, 0x9B, 0x03}},
    {"three bytes", {100000}, {0xC0, 0x9A, 0x0C}},
    {"largest one byte", {63}, {0x7E}},
    {"smallest two bytes", {64}, {0x80, 0x01}},
    {"minus one", {-1}, {0x03}},
    {"zero", {0}, {0x00}},
    // 2147483647 then -2147483647: the difference wraps to +2.
    {"wrap", {2147483647, -2147483647}, {0xFE, 0xFF, 0xFF, 0xFF, 0x0F, 0x04}},
    // The largest magnitude takes all five bytes.
    {"five bytes", {-2147483647}, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
};

TEST(IdaCodec, Vectors32EncodeAndDecode)
{
    for (const Vector32& v : kVectors32) {
        SCOPED_TRACE(v.name);
        int n = (int) v.samples.size();
        // Five bytes is the longest a 32-bit number can take (6 + 4*7 = 34 bits), and the four
        // extra 0xAA bytes expose a write past the end.
        std::vector<uint8_t> out(5 * n + 4, 0xAA);
        ASSERT_EQ(utilIdaCompressINT32(out.data(), v.samples.data(), n), (int) v.bytes.size());
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + v.bytes.size()), v.bytes);
        EXPECT_EQ(out[v.bytes.size()], 0xAA) << "wrote past the encoding";

        // The extra element keeps its 77 only if the decoder stops after n samples.
        std::vector<int32_t> back(n + 1, 77);
        EXPECT_EQ(utilIdaExpandINT32(back.data(), v.bytes.data(), n), v.samples.back());
        EXPECT_EQ(std::vector<int32_t>(back.begin(), back.begin() + n), v.samples);
        EXPECT_EQ(back[n], 77);

        int32_t last = 0;
        std::vector<int32_t> checked(n);
        EXPECT_EQ(utilIdaExpandINT32Checked(checked.data(), v.bytes.data(), v.bytes.size(), n, &last),
                  (long) v.bytes.size());
        EXPECT_EQ(checked, v.samples);
        EXPECT_EQ(last, v.samples.back());
    }
}

TEST(IdaCodec, Samples16)
{
    const int16_t samples[] = {10, 12, 5, -200, 32767, -32767};
    // Three bytes per sample suffice, since 6 + 7 + 7 = 20 bits cover a 16-bit magnitude.
    uint8_t out[3 * 6];
    int len = util_scomp(out, samples, 6);
    ASSERT_GT(len, 0);
    const uint8_t head[] = {0x14, 0x04, 0x0F, 0x9B, 0x03};
    EXPECT_EQ(0, memcmp(out, head, sizeof head));
    // 32767 - (-200) wraps to -32569 in 16 bits, then -32767 - 32767 to +2.
    int16_t back[6];
    EXPECT_EQ(util_sdcmp(back, out, 6), -32767);
    EXPECT_EQ(0, memcmp(back, samples, sizeof samples));
    int16_t last = 0;
    EXPECT_EQ(utilIdaExpandINT16Checked(back, out, len, 6, &last), len);
    EXPECT_EQ(last, -32767);
}

// The sign is stored apart from the magnitude, and the magnitude of the most negative value does
// not fit the signed type. It is refused both as a first sample and as a difference.
TEST(IdaCodec, MostNegativeValueIsRefused)
{
    const int32_t first32[] = {INT32_MIN};
    const int32_t diff32[] = {0, 1, INT32_MIN + 1};  // 1 -> INT32_MIN+1 is -2^31
    const int16_t first16[] = {-32768};
    const int16_t diff16[] = {0, -32768};
    uint8_t out[32];
    EXPECT_EQ(utilIdaCompressINT32(out, first32, 1), -1);
    EXPECT_EQ(util_lcomp(out, diff32, 3), -1);
    EXPECT_EQ(util_scomp(out, first16, 1), -1);
    EXPECT_EQ(util_scomp(out, diff16, 2), -1);
}

TEST(IdaCodec, CountsOfZeroAndOne)
{
    const uint8_t bytes[] = {0x80, 0x01, 0x7E};  // 64, then +63
    int32_t out[2] = {55, 55};
    EXPECT_EQ(utilIdaExpandINT32(out, bytes, 0), 0);
    EXPECT_EQ(out[0], 55);
    // With a count of zero the input is not touched, so a null pointer is accepted.
    EXPECT_EQ(utilIdaExpandINT32(out, nullptr, 0), 0);
    EXPECT_EQ(util_ldcmp(out, bytes, 1), 64);
    EXPECT_EQ(out[1], 55);
    // With a bound the first number is seen to take exactly two bytes.
    EXPECT_EQ(utilIdaExpandINT32Checked(out, bytes, sizeof bytes, 1, nullptr), 2);
    EXPECT_EQ(utilIdaExpandINT32Checked(nullptr, nullptr, 0, 0, nullptr), 0);
    EXPECT_EQ(utilIdaCompressINT32(nullptr, nullptr, 0), 0);
}

TEST(IdaCodec, CheckedDecoderStopsAtTheEnd)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int n;
    };
    // In the second case 0x14 and 0x04 are two whole numbers and the third is missing; in the
    // third, 0x80 promises a byte that never comes.
    const Case cases[] = {
        {"empty input", {}, 1},
        {"too few numbers", {0x14, 0x04}, 3},
        {"continuation runs out", {0x14, 0x80}, 2},
        {"endless continuation", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int32_t> out32(c.n);
        std::vector<int16_t> out16(c.n);
        errno = 0;
        EXPECT_EQ(utilIdaExpandINT32Checked(out32.data(), c.bytes.data(), c.bytes.size(), c.n, nullptr), -1);
        EXPECT_EQ(errno, EBADMSG);
        // Cleared again so that the 32-bit call's EBADMSG cannot satisfy the 16-bit check.
        errno = 0;
        EXPECT_EQ(utilIdaExpandINT16Checked(out16.data(), c.bytes.data(), c.bytes.size(), c.n, nullptr), -1);
        EXPECT_EQ(errno, EBADMSG);
    }
    int32_t out[1];
    errno = 0;
    // Null input with a nonzero length is a bad argument, unlike input that merely ends early.
    EXPECT_EQ(utilIdaExpandINT32Checked(out, nullptr, 4, 1, nullptr), -1);
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
    EXPECT_EQ(utilIdaExpandINT32Checked(out, (const uint8_t*) "", 0, -1, nullptr), -1);
    EXPECT_EQ(errno, EINVAL);
}

TEST(IdaCodec, OverlongNumbersDropHighBits)
{
    // Seven bytes for one number: bits past the width are ignored, not
    // shifted out of range.
    const uint8_t bytes[] = {0x83, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F};
    int32_t v32 = 0;
    int16_t v16 = 0;
    EXPECT_EQ(utilIdaExpandINT32Checked(&v32, bytes, sizeof bytes, 1, nullptr), 7);
    // Both widths come to 63: 0x83 gives a minus sign and magnitude 1, the later bytes fill the
    // bits from 6 up, and negating 0xFFFFFFC1 modulo 2^32 leaves 0x3F.
    EXPECT_EQ(v32, (int32_t) (0u - 0xFFFFFFC1u));  // magnitude 1 | ones from bit 6 up, negated
    EXPECT_EQ(utilIdaExpandINT16Checked(&v16, bytes, sizeof bytes, 1, nullptr), 7);
    EXPECT_EQ(v16, (int16_t) (0u - 0xFFC1u));
}

TEST(IdaCodec, RandomRoundTrips)
{
    // The fixed seed makes a failing round repeatable.
    std::mt19937 rng(12345);
    for (int round = 0; round < 50; ++round) {
        int n = (int) (rng() % 500) + 1;
        // Alternate between small seismic-like steps and full-range values.
        bool wide = round % 2;
        std::vector<int32_t> s32(n);
        std::vector<int16_t> s16(n);
        int32_t x = 0;
        for (int i = 0; i < n; ++i) {
            x = wide ? (int32_t) rng() : x + (int32_t) (rng() % 2001) - 1000;
            if (x == INT32_MIN)
                x = 0;
            s32[i] = x;
            // The mask keeps narrow samples within 0 to 16383, so their differences cannot reach
            // -32768; wide rounds may be refused.
            s16[i] = (int16_t) (wide ? (rng() & 0xFFFF) : (x & 0x3FFF));
        }
        std::vector<uint8_t> buf(5 * n);
        int len = utilIdaCompressINT32(buf.data(), s32.data(), n);
        // This also skips the round's 16-bit half.
        if (len < 0)
            continue;  // a difference hit -2^31; refused, checked elsewhere
        std::vector<int32_t> b32(n);
        EXPECT_EQ(utilIdaExpandINT32Checked(b32.data(), buf.data(), len, n, nullptr), len);
        EXPECT_EQ(b32, s32) << "round " << round;
        // One byte short never decodes.
        EXPECT_EQ(utilIdaExpandINT32Checked(b32.data(), buf.data(), len - 1, n, nullptr), -1);

        int len16 = util_scomp(buf.data(), s16.data(), n);
        if (len16 < 0)
            continue;
        std::vector<int16_t> b16(n);
        EXPECT_EQ(util_sdcmp(b16.data(), buf.data(), n), s16.back());
        EXPECT_EQ(b16, s16) << "round " << round;
    }
}

}  // namespace
