/*
 * Pins the wire layout of the utilPack and utilUnpack functions: most significant byte first for
 * integers and IEEE floats, a two-byte count before a UINT8 array, a one-byte count before a
 * Pascal string. Literal fixtures check packing and unpacking apart from each other; random values
 * are then packed one behind another, with the return value of a call moving the pointer to the
 * next field. The helpers that swap bytes or convert between IEEE and VAX floats are tested on
 * arrays they change in place.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "util/util.h"

namespace {

using Bytes = std::vector<UINT8>;

// One fixed field: what packing writes, and that unpacking those bytes gives
// the value back; both must report the field's width.
struct FieldCase {
    const char *name;
    // Its size is also the width both functions must return, and must stay below 32 so the byte
    // behind the field exists.
    Bytes wire;
    std::function<int(UINT8 *)> pack;
    std::function<int(const UINT8 *, bool *)> unpack; // sets *ok when the value matches
};

TEST(Pack, FieldFixtures)
{
    // The width includes the count in front: three array elements give 2 + 3 = 5, a Pascal string
    // of capacity 8 gives 1 + 8 = 9. Plain bytes carry no count, so their reader must know the
    // length.
    const FieldCase cases[] = {
        {"UINT16 0x0102", {0x01, 0x02},
         [](UINT8 *d) { return utilPackUINT16(d, 0x0102); },
         [](const UINT8 *s, bool *ok) { UINT16 v; int n = utilUnpackUINT16(s, &v); *ok = v == 0x0102; return n; }},
        {"INT16 -2", {0xFF, 0xFE},
         [](UINT8 *d) { return utilPackINT16(d, -2); },
         [](const UINT8 *s, bool *ok) { INT16 v; int n = utilUnpackINT16(s, &v); *ok = v == -2; return n; }},
        {"UINT32 258", {0x00, 0x00, 0x01, 0x02},
         [](UINT8 *d) { return utilPackUINT32(d, 258); },
         [](const UINT8 *s, bool *ok) { UINT32 v; int n = utilUnpackUINT32(s, &v); *ok = v == 258; return n; }},
        {"INT32 -2147483648", {0x80, 0x00, 0x00, 0x00},
         [](UINT8 *d) { return utilPackINT32(d, INT32_MIN); },
         [](const UINT8 *s, bool *ok) { INT32 v; int n = utilUnpackINT32(s, &v); *ok = v == INT32_MIN; return n; }},
        {"REAL32 1.0", {0x3F, 0x80, 0x00, 0x00},
         [](UINT8 *d) { return utilPackREAL32(d, 1.0f); },
         [](const UINT8 *s, bool *ok) { REAL32 v; int n = utilUnpackREAL32(s, &v); *ok = v == 1.0f; return n; }},
        {"REAL32 -0.5", {0xBF, 0x00, 0x00, 0x00},
         [](UINT8 *d) { return utilPackREAL32(d, -0.5f); },
         [](const UINT8 *s, bool *ok) { REAL32 v; int n = utilUnpackREAL32(s, &v); *ok = v == -0.5f; return n; }},
        {"UINT64 0x0102030405060708", {1, 2, 3, 4, 5, 6, 7, 8},
         [](UINT8 *d) { return utilPackUINT64(d, 0x0102030405060708ULL); },
         [](const UINT8 *s, bool *ok) { UINT64 v; int n = utilUnpackUINT64(s, &v); *ok = v == 0x0102030405060708ULL; return n; }},
        {"INT64 -1", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         [](UINT8 *d) { return utilPackINT64(d, -1); },
         [](const UINT8 *s, bool *ok) { INT64 v; int n = utilUnpackINT64(s, &v); *ok = v == -1; return n; }},
        {"REAL64 1.0", {0x3F, 0xF0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
         [](UINT8 *d) { return utilPackREAL64(d, 1.0); },
         [](const UINT8 *s, bool *ok) { REAL64 v; int n = utilUnpackREAL64(s, &v); *ok = v == 1.0; return n; }},
        {"bytes", {'a', 'b', 'c'},
         [](UINT8 *d) { return utilPackBytes(d, (const UINT8 *)"abc", 3); },
         [](const UINT8 *s, bool *ok) { UINT8 v[3]; int n = utilUnpackBytes(s, v, 3); *ok = memcmp(v, "abc", 3) == 0; return n; }},
        {"UINT8 array of 3", {0x00, 0x03, 'x', 'y', 'z'},
         [](UINT8 *d) { return utilPackUINT8Array(d, (const UINT8 *)"xyz", 3); },
         [](const UINT8 *s, bool *ok) { UINT8 v[3]; int n = utilUnpackUINT8Array(s, v, 3); *ok = memcmp(v, "xyz", 3) == 0; return n; }},
        {"Pascal string cut to capacity 8", {8, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'},
         [](UINT8 *d) { return utilPackPascalString(d, "ABCDEFGHIJ", 8); },
         [](const UINT8 *s, bool *ok) { char v[9]; int n = utilUnpackPascalString(s, v, 8); *ok = strcmp(v, "ABCDEFGH") == 0; return n; }},
    };
    for (const FieldCase &c : cases) {
        UINT8 buf[32];
        // A known fill exposes an overrun: the byte right behind the field must still be 0xEE
        // after packing.
        memset(buf, 0xEE, sizeof buf);
        int len = c.pack(buf);
        EXPECT_EQ(len, (int)c.wire.size()) << c.name;
        EXPECT_EQ(Bytes(buf, buf + c.wire.size()), c.wire) << c.name;
        EXPECT_EQ(buf[c.wire.size()], 0xEE) << c.name << ": wrote past the field";
        bool ok = false;
        // Reads the literal bytes and not buf, so an error made alike in packing and unpacking
        // cannot cancel out.
        EXPECT_EQ(c.unpack(c.wire.data(), &ok), (int)c.wire.size()) << c.name;
        EXPECT_TRUE(ok) << c.name;
    }
}

TEST(Pack, PartialFieldsConsumeTheWholeField)
{
    // An array of 10 read into room for 4: 4 bytes land, 12 are consumed.
    UINT8 wire[12] = {0x00, 0x0A, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // The fifth byte guards the room of 4. The result 2 + 10 = 12 follows the count on the wire,
    // so the caller reaches the next field although six elements were dropped.
    UINT8 dst[5] = {0, 0, 0, 0, 0xAA};
    EXPECT_EQ(utilUnpackUINT8Array(wire, dst, 4), 12);
    EXPECT_EQ(Bytes(dst, dst + 5), (Bytes{1, 2, 3, 4, 0xAA}));

    // A Pascal string of capacity 8 read with maxlen 3.
    UINT8 pstr[9] = {8, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'};
    // Room for maxlen characters and the terminator. The result is 1 + maxlen = 4, not the 9 bytes
    // of the field, so a reader gets past the whole field only if maxlen equals its capacity.
    char text[4];
    EXPECT_EQ(utilUnpackPascalString(pstr, text, 3), 4);
    EXPECT_STREQ(text, "ABC");

    // A short string leaves the rest of its field as it was.
    UINT8 field[6];
    memset(field, 0xEE, sizeof field);
    // The count byte holds the real length 2, while the return value is 1 + capacity = 6; clear
    // the buffer first if the tail must be defined.
    EXPECT_EQ(utilPackPascalString(field, "ab", 5), 6);
    EXPECT_EQ(Bytes(field, field + 6), (Bytes{2, 'a', 'b', 0xEE, 0xEE, 0xEE}));

    // The count of an array is written modulo 65536.
    std::vector<UINT8> big(65536 + 2, 7);
    std::vector<UINT8> out(65536 + 4);
    // The count bytes hold 65538 - 65536 = 2, yet the return value covers 2 + 65538 bytes, exactly
    // the size of out.
    EXPECT_EQ(utilPackUINT8Array(out.data(), big.data(), 65538), 65540);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 2);
}

TEST(Pack, RandomRoundTripsWalkABuffer)
{
    std::mt19937_64 rng(12345);
    for (int round = 0; round < 200; ++round) {
        UINT16 u16 = (UINT16)rng();
        INT16 i16 = (INT16)rng();
        UINT32 u32 = (UINT32)rng();
        INT32 i32 = (INT32)rng();
        UINT64 u64 = rng();
        INT64 i64 = (INT64)rng();
        // Clearing bit 23 keeps the exponent at 254 or below, since 255 means infinity or NaN; the
        // sign bit is cleared too.
        UINT32 f32bits = (UINT32)rng() & 0x7F7FFFFF; // finite, no NaN
        REAL32 f32;
        memcpy(&f32, &f32bits, 4);
        // The shift leaves 53 bits, which a double holds exactly, and the power of two runs from
        // -100 to 99, so the value is finite and can be compared exactly after the trip.
        REAL64 f64 = std::ldexp((double)(rng() >> 11), (int)(rng() % 200) - 100);

        UINT8 buf[64];
        UINT8 *p = buf;
        p += utilPackUINT16(p, u16);
        p += utilPackINT16(p, i16);
        p += utilPackUINT32(p, u32);
        p += utilPackINT32(p, i32);
        p += utilPackUINT64(p, u64);
        p += utilPackINT64(p, i64);
        p += utilPackREAL32(p, f32);
        p += utilPackREAL64(p, f64);
        ASSERT_EQ(p - buf, 2 + 2 + 4 + 4 + 8 + 8 + 4 + 8);
        // Most significant byte first, whatever the host.
        ASSERT_EQ(buf[0], u16 >> 8);

        // The buffer holds no type marks, so the reads must follow the order of the writes.
        const UINT8 *q = buf;
        UINT16 ru16; INT16 ri16; UINT32 ru32; INT32 ri32; UINT64 ru64; INT64 ri64; REAL32 rf32; REAL64 rf64;
        q += utilUnpackUINT16(q, &ru16);
        q += utilUnpackINT16(q, &ri16);
        q += utilUnpackUINT32(q, &ru32);
        q += utilUnpackINT32(q, &ri32);
        q += utilUnpackUINT64(q, &ru64);
        q += utilUnpackINT64(q, &ri64);
        q += utilUnpackREAL32(q, &rf32);
        q += utilUnpackREAL64(q, &rf64);
        ASSERT_EQ(q, p);
        ASSERT_EQ(ru16, u16);
        ASSERT_EQ(ri16, i16);
        ASSERT_EQ(ru32, u32);
        ASSERT_EQ(ri32, i32);
        ASSERT_EQ(ru64, u64);
        ASSERT_EQ(ri64, i64);
        ASSERT_EQ(memcmp(&rf32, &f32, 4), 0);
        ASSERT_EQ(rf64, f64);
    }
}

TEST(Pack, HostOrderMatchesTheHost)
{
    const UINT32 probe = 0x01020304;
    UINT8 first;
    memcpy(&first, &probe, 1);
    EXPECT_EQ(util_order(), first == 0x04 ? 0x10325476u : 0x76543210u);
}

TEST(Pack, SwapsReverseEachItem)
{
    UINT8 b[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // A count of zero or below must change nothing. The count is in items, so the 2 further down
    // covers 8 bytes.
    utilSwapUINT32(b, 0);
    utilSwapUINT32(b, -1);
    EXPECT_EQ(Bytes(b, b + 8), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
    utilSwapUINT32(b, 2);
    EXPECT_EQ(Bytes(b, b + 8), (Bytes{4, 3, 2, 1, 8, 7, 6, 5}));

    UINT8 s[6] = {1, 2, 3, 4, 5, 6};
    utilSwapUINT16(s, 2); // the third item stays
    EXPECT_EQ(Bytes(s, s + 6), (Bytes{2, 1, 4, 3, 5, 6}));

    UINT8 l[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    utilSwapUINT64(l + 1, 1); // unaligned
    EXPECT_EQ(Bytes(l, l + 9), (Bytes{1, 9, 8, 7, 6, 5, 4, 3, 2}));
}

TEST(Pack, IeeeVaxConversion)
{
    UINT8 w[12] = {0x3F, 0x80, 0x00, 0x00,   // 1.0
                   0x00, 0x00, 0x00, 0x00,   // zero stays zero
                   0xC1, 0x23, 0x45, 0x67};
    // The upper half of 1.0 is 0x3F80. Raising the exponent by 2 adds 0x0100 and gives 0x4080; the
    // two bytes of a 16-bit half then trade places, giving 80 40. Likewise 0xC123 becomes 0xC223,
    // stored as 23 C2. Zero is excepted, as a raised exponent would make it another number.
    util_iftovf(w, 3);
    EXPECT_EQ(Bytes(w, w + 12), (Bytes{0x80, 0x40, 0x00, 0x00, 0, 0, 0, 0, 0x23, 0xC2, 0x67, 0x45}));
    util_vftoif(w, 3);
    EXPECT_EQ(Bytes(w, w + 12), (Bytes{0x3F, 0x80, 0x00, 0x00, 0, 0, 0, 0, 0xC1, 0x23, 0x45, 0x67}));
}

} // namespace
