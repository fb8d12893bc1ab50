// The IDA first-difference decoders against a plain byte-by-byte reference
// decoder, kept here as they were first written. Both must agree on every
// result, errno, last sample and every element of the output (including
// those left untouched), for both widths, checked and unchecked, over the
// fuzz corpora, random byte streams and encoded signals.
#include "util/util.h"

#include "../common/corpus.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

namespace ref {

// Returns the bytes used, or -1 (errno EBADMSG) when they run out; end may
// be null for the unchecked form.
template <typename S, typename U>
long expand(S *out, const uint8_t *bytes, const uint8_t *end, int n, S *last)
{
    const unsigned bits = sizeof(U) * 8;
    const uint8_t *p = bytes;
    U acc = 0;
    for (int i = 0; i < n; ++i) {
        if (end && p == end) {
            errno = EBADMSG;
            return -1;
        }
        uint32_t b = *p++;
        uint32_t m = (b >> 1) & 0x3F;
        if (b & 0x80) {
            unsigned shift = 6;
            uint32_t c;
            do {
                if (end && p == end) {
                    errno = EBADMSG;
                    return -1;
                }
                c = *p++;
                if (shift < bits)
                    m |= (c & 0x7F) << shift;
                shift += 7;
            } while (c & 0x80);
        }
        U mag = (U) m;
        acc = (U) (acc + ((b & 1) ? (U) (0u - mag) : mag));
        out[i] = (S) acc;
    }
    if (last)
        *last = (S) acc;
    return (long) (p - bytes);
}

}  // namespace ref

using testfiles::corpus;

// Decodes n numbers from an exact heap copy of the bytes (so that the
// sanitizer build sees any read past them) with the library and the
// reference, both widths, and compares everything.
template <typename S, typename U>
void compareWidth(const Bytes &in, int n, const std::string &what)
{
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[in.size() ? in.size() : 1]);
    if (!in.empty())
        std::memcpy(bytes.get(), in.data(), in.size());
    const size_t room = static_cast<size_t>(n) + 8;
    std::vector<S> got(room, S(0x5A5A)), want(room, S(0x5A5A));
    S gotLast = 7, wantLast = 7;
    errno = 0;
    const long w = ref::expand<S, U>(want.data(), bytes.get(), bytes.get() + in.size(), n, &wantLast);
    const int wantErrno = errno;
    errno = 0;
    const long g = sizeof(S) == 4
                       ? utilIdaExpandINT32Checked(reinterpret_cast<int32_t *>(got.data()), bytes.get(), in.size(),
                                                   n, reinterpret_cast<int32_t *>(&gotLast))
                       : utilIdaExpandINT16Checked(reinterpret_cast<int16_t *>(got.data()), bytes.get(), in.size(),
                                                   n, reinterpret_cast<int16_t *>(&gotLast));
    const std::string where = what + " n " + std::to_string(n) + " width " + std::to_string(sizeof(S));
    ASSERT_EQ(g, w) << where;
    if (w < 0)
        ASSERT_EQ(errno, wantErrno) << where;
    else
        ASSERT_EQ(gotLast, wantLast) << where;
    ASSERT_EQ(got, want) << where;

    // The unchecked forms only for bytes that hold the n numbers.
    if (w < 0)
        return;
    std::vector<S> plain(room, S(0x5A5A));
    const S last = sizeof(S) == 4
                       ? static_cast<S>(utilIdaExpandINT32(reinterpret_cast<int32_t *>(plain.data()), bytes.get(), n))
                       : static_cast<S>(util_sdcmp(reinterpret_cast<int16_t *>(plain.data()), bytes.get(), n));
    ASSERT_EQ(last, n > 0 ? wantLast : S(0)) << where << " unchecked";
    ASSERT_EQ(plain, want) << where << " unchecked";
    if (sizeof(S) == 4) {
        std::fill(plain.begin(), plain.end(), S(0x5A5A));
        ASSERT_EQ(static_cast<S>(util_ldcmp(reinterpret_cast<int32_t *>(plain.data()), bytes.get(), n)),
                  n > 0 ? wantLast : S(0))
            << where << " util_ldcmp";
        ASSERT_EQ(plain, want) << where << " util_ldcmp";
    }
}

void compare(const Bytes &in, int n, const std::string &what)
{
    compareWidth<int32_t, uint32_t>(in, n, what);
    compareWidth<int16_t, uint16_t>(in, n, what);
}

// Counts around what the bytes hold: every count up to 40, then a spread.
std::vector<int> counts(size_t len)
{
    std::vector<int> c;
    for (int n = 0; n <= 40; ++n)
        c.push_back(n);
    for (size_t n = 41; n <= len + 3; n += 1 + n / 8)
        c.push_back(static_cast<int>(n));
    return c;
}

TEST(IdaCodec, DecodersMatchTheReferenceOnTheFuzzCorpora)
{
    std::vector<std::pair<std::string, Bytes>> files;
    for (const char *name : {"ida_decompress", "isi_codec", "xfer_wav", "iacp_isi_read", "isi_ts", "ida10_unpack"})
        for (auto &f : corpus(name))
            files.push_back(std::move(f));
    ASSERT_GE(files.size(), 8u) << "the fuzz corpora are missing";
    for (const auto &f : files)
        for (size_t off = 0; off < 24 && off < f.second.size(); ++off) {
            const Bytes in(f.second.begin() + off, f.second.end());
            for (int n : counts(in.size())) {
                compare(in, n, f.first + "+" + std::to_string(off));
                if (HasFatalFailure())
                    return;
            }
        }
}

// Random bytes with the continuation bit set in a given share of them, so
// that one-byte, two-byte and long numbers come in runs and mixed.
TEST(IdaCodec, DecodersMatchTheReferenceOnRandomBytes)
{
    std::mt19937 rng(39);
    for (int share : {0, 10, 40, 60, 90, 100})
        for (int round = 0; round < 12; ++round) {
            Bytes in(1 + rng() % 300);
            for (uint8_t &b : in)
                b = static_cast<uint8_t>((rng() & 0x7F) | (int(rng() % 100) < share ? 0x80 : 0));
            for (int n : counts(in.size())) {
                compare(in, n, "share " + std::to_string(share) + " round " + std::to_string(round));
                if (HasFatalFailure())
                    return;
            }
        }
}

// Encoded signals decode back to themselves, through every width of number.
TEST(IdaCodec, EncodedSignalsDecodeBack)
{
    std::mt19937 rng(5);
    for (int bits : {5, 6, 7, 12, 13, 14, 20, 27, 31}) {
        std::vector<int32_t> s(1000);
        int32_t v = 0;
        for (int32_t &x : s) {
            const int32_t d = static_cast<int32_t>(rng() % (1u << bits)) - (1 << (bits - 1)) + 1;
            x = v = static_cast<int32_t>(static_cast<uint32_t>(v) + static_cast<uint32_t>(d));
        }
        Bytes enc(5 * s.size());
        const int len = utilIdaCompressINT32(enc.data(), s.data(), static_cast<int>(s.size()));
        ASSERT_GT(len, 0) << bits;
        enc.resize(static_cast<size_t>(len));
        std::vector<int32_t> back(s.size());
        EXPECT_EQ(utilIdaExpandINT32Checked(back.data(), enc.data(), enc.size(), static_cast<int>(s.size()), nullptr),
                  len)
            << bits;
        EXPECT_EQ(back, s) << bits;
        for (int n : {0, 1, 15, 16, 17, 999, 1000})
            compare(enc, n, "signal of " + std::to_string(bits) + " bits");
        if (HasFatalFailure())
            return;
    }
}

}  // namespace
