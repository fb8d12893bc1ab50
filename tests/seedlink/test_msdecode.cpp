// The Steim decoders against a plain word-by-word reference decoder, kept
// here as the decoders were first written: one variable-width extraction and
// one checked addition per difference. Both must agree on every result code,
// sample and integration constant, over the fuzz corpora, libmseed's sample
// file and mutations of them.
#include "seedlink/msdecode.h"

#include "../common/corpus.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

namespace ref {

uint32_t word32(const uint8_t *p, int swap)
{
    uint32_t w;
    std::memcpy(&w, p, 4);
    return swap ? __builtin_bswap32(w) : w;
}

int16_t word16(const uint8_t *p, int swap)
{
    uint16_t w;
    std::memcpy(&w, p, 2);
    return static_cast<int16_t>(swap ? __builtin_bswap16(w) : w);
}

int32_t signExtend(uint32_t v, int n)
{
    const int32_t sign = int32_t(1) << (n - 1);
    return (static_cast<int32_t>(v & ((uint32_t(1) << n) - 1)) ^ sign) - sign;
}

struct Integrator {
    int32_t *out;
    int nsamp;
    int count = 0;
    int32_t x0 = 0;

    bool add(int32_t diff)
    {
        if (count == 0)
            out[0] = x0;
        else
            out[count] = static_cast<int32_t>(static_cast<uint32_t>(out[count - 1]) +
                                              static_cast<uint32_t>(diff));
        return ++count < nsamp;
    }
};

// Returns 1 to go on, 0 when the samples are complete, or a failure code.
int steim1Word(const uint8_t *p, uint32_t code, int sw, Integrator &acc)
{
    switch (code) {
    case 1:
        for (int i = 0; i < 4; ++i)
            if (!acc.add(static_cast<int8_t>(p[i])))
                return 0;
        return 1;
    case 2:
        if (!acc.add(word16(p, sw)))
            return 0;
        return acc.add(word16(p + 2, sw)) ? 1 : 0;
    default:
        return acc.add(static_cast<int32_t>(word32(p, sw))) ? 1 : 0;
    }
}

int steim2Word(const uint8_t *p, uint32_t code, int sw, Integrator &acc)
{
    if (code == 1) {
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
    for (int i = n - 1; i >= 0; --i)
        if (!acc.add(signExtend(w >> (i * bits), bits)))
            return 0;
    return 1;
}

int steim(int flavour, const uint8_t *data, int datalen, int32_t *out, int nsamp, int swap,
          int32_t *x0, int32_t *xn)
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
    *x0 = acc.x0;
    *xn = static_cast<int32_t>(word32(data + 8, swap));
    for (int f = 0; f < frames; ++f) {
        const uint8_t *frame = data + 64 * f;
        const uint32_t codes = word32(frame, swap);
        for (int w = (f == 0 ? 3 : 1); w < 16; ++w) {
            const uint32_t code = (codes >> (30 - 2 * w)) & 3;
            if (code == 0)
                continue;
            const int r = flavour == 1 ? steim1Word(frame + 4 * w, code, swap, acc)
                                       : steim2Word(frame + 4 * w, code, swap, acc);
            if (r <= 0)
                return r < 0 ? r : acc.count;
        }
    }
    return acc.count;
}

}  // namespace ref

using testfiles::corpus;
using testfiles::readFile;

// A data area for the decoders: where it came from, its bytes and the
// sample count its record announces.
struct Area {
    std::string what;
    Bytes bytes;
    int nsamp;
};

int be16(const Bytes &r, size_t off)
{
    return (r[off] << 8) | r[off + 1];
}

// The data areas of the sample file of libmseed's documentation (512-byte
// big-endian Steim records), and of every 512-byte piece of the corpora
// taken as a record, plus each corpus file read as a data area from each of
// its first four bytes and every fourth byte up to 64.
std::vector<Area> areas()
{
    std::vector<Area> all;
    std::vector<std::pair<std::string, Bytes>> files = corpus("msrecord");
    for (auto &f : corpus("seedlink_session"))
        files.push_back(std::move(f));
    const std::string sample = "/usr/share/doc/libmseed-dev/examples/test.mseed";
    files.emplace_back(sample, readFile(sample));
    for (const auto &f : files) {
        for (size_t at = 0; at + 512 <= f.second.size(); at += 512) {
            const Bytes rec(f.second.begin() + at, f.second.begin() + at + 512);
            const int begin = be16(rec, 44);
            if (begin >= 48 && begin < 512)
                all.push_back({f.first + "@" + std::to_string(at), Bytes(rec.begin() + begin, rec.end()),
                               be16(rec, 30)});
        }
        for (size_t off = 0; off < 64 && off < f.second.size(); off += off < 4 ? 1 : 4)
            all.push_back({f.first + "+" + std::to_string(off), Bytes(f.second.begin() + off, f.second.end()),
                           400});
    }
    return all;
}

// Compares both decoders on one area with one sample count and byte order.
void compare(int flavour, const Area &a, int nsamp, int swap)
{
    const int len = static_cast<int>(a.bytes.size());
    std::vector<int32_t> got(nsamp > 0 ? nsamp : 1, 0x5a5a5a5a), want(got);
    int32_t gx0 = 1, gxn = 2, wx0 = 1, wxn = 2;
    const int g = flavour == 1 ? sl_decode_steim1(a.bytes.data(), len, got.data(), nsamp, swap, &gx0, &gxn)
                               : sl_decode_steim2(a.bytes.data(), len, got.data(), nsamp, swap, &gx0, &gxn);
    const int w = ref::steim(flavour, a.bytes.data(), len, want.data(), nsamp, swap, &wx0, &wxn);
    const std::string what = a.what + " steim" + std::to_string(flavour) + " nsamp " + std::to_string(nsamp) +
                             " swap " + std::to_string(swap);
    ASSERT_EQ(g, w) << what;
    ASSERT_EQ(gx0, wx0) << what;
    ASSERT_EQ(gxn, wxn) << what;
    // On a failure code the samples before it are the caller's to ignore,
    // but they come out the same all the same.
    ASSERT_EQ(got, want) << what;
}

TEST(MsDecode, SteimDecodersMatchTheReference)
{
    const std::vector<Area> all = areas();
    ASSERT_GT(all.size(), 100u) << "the fuzz corpora or libmseed's sample file are missing";
    std::mt19937 rng(39);
    for (const Area &a : all) {
        for (int flavour = 1; flavour <= 2; ++flavour)
            for (int swap = 0; swap <= 1; ++swap) {
                // The announced count, counts that end inside a word and
                // more than the frames hold.
                for (int nsamp : {a.nsamp, a.nsamp - 1, a.nsamp + 1, 0, 1, 2, 7, 8, 9, 13, 64, 1000})
                    compare(flavour, a, nsamp, swap);
                if (HasFatalFailure())
                    return;
            }
        // Mutations: a few random bytes changed, the area cut short.
        for (int m = 0; m < 20 && !a.bytes.empty(); ++m) {
            Area b = a;
            for (int k = 0; k < 3; ++k)
                b.bytes[rng() % b.bytes.size()] = static_cast<uint8_t>(rng());
            if (m % 4 == 0)
                b.bytes.resize(rng() % (b.bytes.size() + 1));
            b.what += " mutation " + std::to_string(m);
            for (int flavour = 1; flavour <= 2; ++flavour)
                compare(flavour, b, b.nsamp, m % 2);
            if (HasFatalFailure())
                return;
        }
    }
}

// Random frames, each word form about as often as the others, at every
// sample count up to what they hold.
TEST(MsDecode, RandomFramesMatchTheReference)
{
    std::mt19937 rng(7);
    for (int round = 0; round < 60; ++round) {
        Area a{"random " + std::to_string(round), Bytes(64 * (1 + round % 7)), 0};
        for (uint8_t &b : a.bytes)
            b = static_cast<uint8_t>(rng());
        for (int nsamp = 0; nsamp <= 105 * static_cast<int>(a.bytes.size() / 64) + 2; nsamp += 1 + round % 5)
            for (int flavour = 1; flavour <= 2; ++flavour)
                compare(flavour, a, nsamp, round % 2);
        if (HasFatalFailure())
            return;
    }
}

}  // namespace
