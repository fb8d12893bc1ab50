// Compression and decompression of IDA data records, IDA10 and the older
// revisions.
#include "ida/ida.h"

#include "../ida10/records.h"
#include "util/idacodec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using fixture::Record;

namespace {

// Gives each test a fresh handle. The tests do not free what ida_decompress returns; they only
// clear the handle, here and between the revisions of the round trip.
class Compress : public ::testing::Test {
protected:
    void SetUp() override { idaInitHandle(&ida); }
    void TearDown() override { idaClearHandle(&ida); }
    IDA ida;
};

// A slow sine with a small ramp from -2 to 2 on top. Neighbouring samples differ by little,
// roughly a ninth of the amplitude plus 4 at most, so their differences pack into fewer bytes than
// the samples.
std::vector<int32_t> smooth(int n, double amplitude)
{
    std::vector<int32_t> v(static_cast<size_t>(n));
    for (int i = 0; i < n; i++)
        v[static_cast<size_t>(i)] = static_cast<int32_t>(amplitude * std::sin(i / 9.0) + (i % 5) - 2);
    return v;
}

// A plain data record of an older revision with samples in big-endian
// words after its header.
Record oldRecord(int rev, const std::vector<int32_t> &samples, int wrdsiz)
{
    Record r;
    switch (rev) {
    case 2:
        r.u8(0, 'D').u8(38, 'I').u8(40, 1).u8(41, 1).u16(60, static_cast<uint16_t>(samples.size()));
        break;
    case 3:
        r.u8(0, 'D').u8(2, 'I').u8(3, 1).u8(4, 1).u16(42, static_cast<uint16_t>(samples.size()));
        break;
    case 4:
        r.u8(0, 'D').u8(1, 'C').u8(2, 'I').u8(5, 3).u16(44, 1).u16(46, 5).u16(42, static_cast<uint16_t>(samples.size()));
        break;
    default:
        // From revision 5 on the second byte is the complement of the first.
        r.u8(0, 'D').u8(1, static_cast<uint8_t>(~'D')).u16(6, 2011).u16(8, 5);
        r.u16(24, rev >= 7 ? 2 : 1).u16(34, wrdsiz == 2 ? 0x0001 : 0x0000).u16(36, 5).u16(38, 0);
        r.u16(40, static_cast<uint16_t>(samples.size()));
        break;
    }
    int hlen, dlen;
    ida_dhlen(rev, &hlen, &dlen);
    for (size_t i = 0; i < samples.size(); i++) {
        // The cast keeps the low 16 bits, so negative samples go in as two's complement. Samples
        // for 2-byte records must fit that range.
        if (wrdsiz == 2)
            r.u16(static_cast<size_t>(hlen) + 2 * i, static_cast<uint16_t>(samples[i]));
        else
            r.u32(static_cast<size_t>(hlen) + 4 * i, static_cast<uint32_t>(samples[i]));
    }
    return r;
}

}  // namespace

TEST_F(Compress, Ida10RecordOf100SamplesExpandsTo464Bytes)
{
    std::vector<int32_t> samples = smooth(100, 50000);
    Record plain = fixture::ts32(samples);
    // The 64-byte header is taken over unchanged and still gives the sample count; only the
    // samples after it are replaced by compressed ones.
    std::vector<uint8_t> message(plain.b.begin(), plain.b.begin() + 64);
    // Five bytes per sample is the room reserved for the worst case, and the result is then cut to
    // the length the compressor returns.
    std::vector<uint8_t> comp(5 * samples.size());
    comp.resize(static_cast<size_t>(utilIdaCompressINT32(comp.data(), samples.data(), 100)));
    message.insert(message.end(), comp.begin(), comp.end());

    ida.rev.value = 10;
    int c = 1, nbyte = static_cast<int>(message.size());
    UINT8 *out = ida_decompress(&ida, &c, &nbyte, message.data());
    ASSERT_NE(out, nullptr);
    // 64 bytes of header and 100 samples of 4 bytes.
    ASSERT_EQ(nbyte, 464);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 464), plain.b);
    EXPECT_EQ(c, 1);  // left as it was for IDA10

    // Samples that run past the message are refused.
    nbyte = static_cast<int>(message.size()) - 2;
    EXPECT_EQ(ida_decompress(&ida, &c, &nbyte, message.data()), nullptr);
}

TEST_F(Compress, Ida10RefusesWhatItCannotExpand)
{
    ida.rev.value = 10;
    // Expanded, this record would take 64 + 4 * 4081 = 16388 bytes, just above 16384, although the
    // message itself has only 4145. Its compressed samples are complete, so it is the expanded
    // size that is refused.
    Record big = fixture::ts32(std::vector<int32_t>(4081, 0));
    std::vector<uint8_t> zeros(4081, 0);  // one byte per zero difference
    std::vector<uint8_t> message(big.b.begin(), big.b.begin() + 64);
    message.insert(message.end(), zeros.begin(), zeros.end());
    int c = 1, nbyte = static_cast<int>(message.size());
    EXPECT_EQ(ida_decompress(&ida, &c, &nbyte, message.data()), nullptr);

    Record small = fixture::ts32({1, 2});
    c = 2;
    nbyte = static_cast<int>(small.b.size());
    EXPECT_EQ(ida_decompress(&ida, &c, &nbyte, small.data()), nullptr);  // unknown compression
    c = 0;
    // With no compression the input pointer itself comes back, without a copy, so the result lives
    // only as long as the message.
    EXPECT_EQ(ida_decompress(&ida, &c, &nbyte, small.data()), small.data());
    Record lm = fixture::ida10("LM", 1, 100);
    c = 1;
    nbyte = 100;
    // Only TS records can be expanded; asking for it on another kind is an error rather than a
    // pass-through.
    EXPECT_EQ(ida_decompress(&ida, &c, &nbyte, lm.data()), nullptr);
}

TEST_F(Compress, Revision5RecordExpandsTo1024BytesPaddedWithZeros)
{
    std::vector<int32_t> samples = smooth(480, 3000);
    Record plain = oldRecord(5, samples, 2);
    plain.u16(34, 0x0003);  // 2-byte words, compressed
    std::vector<int16_t> narrow(samples.begin(), samples.end());
    std::vector<uint8_t> comp(3 * narrow.size());
    comp.resize(static_cast<size_t>(util_scomp(comp.data(), narrow.data(), 480)));
    std::vector<uint8_t> message(plain.b.begin(), plain.b.begin() + 60);
    message.insert(message.end(), comp.begin(), comp.end());

    ida.rev.value = 5;
    int c = 1, nbyte = static_cast<int>(message.size());
    UINT8 *out = ida_decompress(&ida, &c, &nbyte, message.data());
    ASSERT_NE(out, nullptr);
    // The header of 60 bytes and 480 samples of 2 bytes make 1020, and the last 4 bytes are filled
    // up.
    ASSERT_EQ(nbyte, 1024);
    // Unlike for IDA10, the indicator is cleared to show that the samples are now plain.
    EXPECT_EQ(c, 0);
    // The header is compared too, so its compression bits at offset 34 stay as they were in the
    // message.
    EXPECT_EQ(std::vector<uint8_t>(out, out + 1020), std::vector<uint8_t>(plain.b.begin(), plain.b.begin() + 1020));
    EXPECT_EQ(std::vector<uint8_t>(out + 1020, out + 1024), std::vector<uint8_t>(4, 0));

    // Compressed samples cut short of nsamp by the message's byte count.
    c = 1;
    nbyte = static_cast<int>(message.size()) - 2;
    EXPECT_EQ(ida_decompress(&ida, &c, &nbyte, message.data()), nullptr);
    // A refused record leaves the indicator alone, so the caller does not mistake the samples for
    // expanded ones.
    EXPECT_EQ(c, 1);

    // 400 samples of 2 bytes are not the 960 bytes of the record.
    Record wrong = plain;
    wrong.u16(40, 400);
    std::vector<uint8_t> m2(wrong.b.begin(), wrong.b.begin() + 60);
    m2.insert(m2.end(), comp.begin(), comp.end());
    c = 1;
    nbyte = static_cast<int>(m2.size());
    EXPECT_EQ(ida_decompress(&ida, &c, &nbyte, m2.data()), nullptr);
    // Nor is a record that is not a data record.
    m2 = message;
    m2[0] = 'L';
    // The complement is changed along with the type, so the record is still well formed and is
    // refused for its kind alone.
    m2[1] = static_cast<uint8_t>(~'L');
    nbyte = static_cast<int>(m2.size());
    EXPECT_EQ(ida_decompress(&ida, &c, &nbyte, m2.data()), nullptr);
}

TEST_F(Compress, RoundTripsForEveryRevision)
{
    struct Case {
        int rev;
        int wrdsiz;
    } cases[] = {{2, 2}, {3, 2}, {4, 4}, {5, 2}, {6, 4}, {7, 2}, {8, 4}, {9, 2}};
    for (const Case &k : cases) {
        // Every record carries 960 bytes of samples, that is 480 of 2 bytes or 240 of 4.
        int n = 960 / k.wrdsiz;
        Record plain = oldRecord(k.rev, smooth(n, k.wrdsiz == 2 ? 2000 : 200000), k.wrdsiz);
        ida.rev.value = k.rev;
        std::vector<uint8_t> packed(1024);
        int c = 1;
        int len = ida_compress(&ida, &c, plain.data(), packed.data(), 960);
        ASSERT_EQ(c, 1) << "rev " << k.rev;
        ASSERT_GT(len, 0) << "rev " << k.rev;
        ASSERT_LT(len, 1024) << "rev " << k.rev;
        int nbyte = len;
        UINT8 *out = ida_decompress(&ida, &c, &nbyte, packed.data());
        ASSERT_NE(out, nullptr) << "rev " << k.rev;
        EXPECT_EQ(nbyte, 1024) << "rev " << k.rev;
        // The whole 1024 bytes must match, header and zero tail included.
        EXPECT_EQ(std::vector<uint8_t>(out, out + 1024), plain.b) << "rev " << k.rev;
        // The same handle serves all the cases, so it is cleared before the next revision.
        idaClearHandle(&ida);
    }

    std::vector<int32_t> samples = smooth(240, 100000);
    Record ts = fixture::ts32(samples);
    ida.rev.value = 10;
    std::vector<uint8_t> packed(64 + 5 * 240);
    int c = 1;
    int len = ida_compress(&ida, &c, ts.data(), packed.data(), 960);
    ASSERT_EQ(c, 1);
    ASSERT_LT(len, 64 + 960);
    int nbyte = len;
    UINT8 *out = ida_decompress(&ida, &c, &nbyte, packed.data());
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(out, out + nbyte), ts.b);
}

TEST_F(Compress, SamplesThatDoNotShrinkAreLeftAsTheyAre)
{
    std::vector<int32_t> noisy(240);
    uint32_t x = 12345;
    for (auto &s : noisy) {
        // The unsigned arithmetic wraps modulo 2^32 and the seed is fixed, so the samples are
        // erratic but the same on every run.
        x = x * 1103515245u + 12345u;
        s = static_cast<int32_t>(x);
    }
    Record plain = oldRecord(8, noisy, 4);
    ida.rev.value = 8;
    std::vector<uint8_t> out(1024);
    int c = 1;
    // When compression gains nothing, the plain record of 60 + 960 bytes is copied out and the
    // indicator drops to 0. Callers must look at the indicator after the call, not at what they
    // asked for.
    ASSERT_EQ(ida_compress(&ida, &c, plain.data(), out.data(), 960), 1020);
    EXPECT_EQ(c, 0);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 1020),
              std::vector<uint8_t>(plain.b.begin(), plain.b.begin() + 1020));

    // 2-byte samples whose differences take three bytes each: 1440 bytes
    // while being compressed, far more than the 960 they started as.
    std::vector<int32_t> jumpy(480);
    // Each step is 32000 up or down, close to the limit of a 16-bit difference.
    for (size_t i = 0; i < jumpy.size(); i++)
        jumpy[i] = i % 2 ? 16000 : -16000;
    Record plain2 = oldRecord(5, jumpy, 2);
    ida.rev.value = 5;
    c = 1;
    // The output has room for 1024 bytes only, so the 1440 bytes of an unsuccessful attempt must
    // not be written there.
    ASSERT_EQ(ida_compress(&ida, &c, plain2.data(), out.data(), 960), 1020);
    EXPECT_EQ(c, 0);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 1020),
              std::vector<uint8_t>(plain2.b.begin(), plain2.b.begin() + 1020));

    Record ts = fixture::ts32(noisy);
    ida.rev.value = 10;
    out.assign(64 + 960, 0);
    c = 1;
    ASSERT_EQ(ida_compress(&ida, &c, ts.data(), out.data(), 960), 64 + 960);
    EXPECT_EQ(c, 0);
    EXPECT_EQ(out, ts.b);

    // A record that is not TS is copied whole; one that is not IDA10 is refused.
    Record lm = fixture::ida10("LM", 1, 80);
    lm.u16(48, 30);
    out.assign(80, 0xEE);
    c = 1;
    // The length returned is the record's own 80 bytes, not the 960 passed in.
    ASSERT_EQ(ida_compress(&ida, &c, lm.data(), out.data(), 960), 80);
    EXPECT_EQ(c, 0);
    Record junk(100);
    // A buffer of zeros has no valid IDA10 header, and -1 sets this failure apart from a record
    // copied unchanged.
    EXPECT_EQ(ida_compress(&ida, &c, junk.data(), out.data(), 960), -1);
}
