// Generic time series: decompression and byte swapping into plain samples,
// buffer ownership, and the sample-rate conversions.
#include "isi/isi.h"

#include "fixture.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <memory>

namespace {

// A packet record over the given sample bytes (not owned).
ISI_GENERIC_TS Packet(int comp, int type, int order, UINT32 nsamp, std::vector<uint8_t>& bytes)
{
    ISI_GENERIC_TS ts;
    isiInitGenericTSHDR(&ts.hdr);
    isiInitGenericTS(&ts);
    // The tests use order 1 for big-endian and 0 for little-endian samples. nsamp and nbytes are
    // set independently, so a test can make them disagree on purpose.
    ts.hdr.desc.comp = (UINT8) comp;
    ts.hdr.desc.type = (UINT8) type;
    ts.hdr.desc.order = (UINT8) order;
    ts.hdr.nsamp = nsamp;
    ts.hdr.nbytes = (UINT32) bytes.size();
    // The record borrows the vector's storage, so the vector must outlive it and must not grow
    // meanwhile. In-place swapping therefore shows up directly in the caller's bytes. The record
    // is a plain local, and the tests never pass it to isiDestroyGenericTS.
    ts.data = bytes.data();
    return ts;
}

struct Destroy {
    void operator()(ISI_GENERIC_TS* ts) const { isiDestroyGenericTS(ts); }
};
using TsPtr = std::unique_ptr<ISI_GENERIC_TS, Destroy>;

TEST(IsiTs, UncompressedPackets)
{
    // Plain samples are checked by size when the type has a known one: three int32 samples need 12
    // bytes, so 8 bytes give EBADMSG, and so does one sample in 8 bytes. The packet types and
    // unknown little-endian types pass without such a match, as with one sample in four bytes.
    struct Case {
        const char* name;
        int type, order;
        UINT32 nsamp;
        const char* in;
        const char* want;  // bytes afterwards, NULL when the call fails
        int wantOrder;
        int wantErrno;
    };
    const Case cases[] = {
        {"int32 big-endian", ISI_TYPE_INT32, 1, 2, "01020304 05060708", "04030201 08070605", 0, 0},
        {"int16 big-endian", ISI_TYPE_INT16, 1, 2, "0102 0304", "0201 0403", 0, 0},
        {"real64 big-endian", ISI_TYPE_REAL64, 1, 1, "01020304 05060708", "08070605 04030201", 0, 0},
        {"int64 big-endian", ISI_TYPE_INT64, 1, 1, "01020304 05060708", "08070605 04030201", 0, 0},
        {"real32 big-endian", ISI_TYPE_REAL32, 1, 1, "01020304", "04030201", 0, 0},
        {"int8 big-endian", ISI_TYPE_INT8, 1, 2, "0102", "0102", 0, 0},
        {"int32 little-endian", ISI_TYPE_INT32, 0, 1, "01020304", "01020304", 0, 0},
        {"IDA packet keeps its order", ISI_TYPE_IDA8, 1, 1, "01020304", "01020304", 1, 0},
        {"Mini-SEED keeps its order", ISI_TYPE_MSEED, 1, 1, "01020304", "01020304", 1, 0},
        {"unknown type", 7, 1, 1, "01020304", nullptr, 0, EINVAL},
        // Little-endian data goes back as it is, whatever its type.
        {"unknown type, little-endian", 7, 0, 1, "01020304", "01020304", 0, 0},
        {"undefined type, little-endian", ISI_TYPE_UNDEF, 0, 1, "01020304", "01020304", 0, 0},
        {"int64 little-endian is left alone", ISI_TYPE_INT64, 0, 1, "0102030405060708", "0102030405060708", 0, 0},
        // More samples than bytes: never swap past the packet.
        {"nsamp beyond nbytes", ISI_TYPE_INT32, 1, 3, "01020304 05060708", nullptr, 0, EBADMSG},
        {"nsamp beyond nbytes, little-endian", ISI_TYPE_INT16, 0, 3, "01020304", nullptr, 0, EBADMSG},
        // Fewer samples than bytes, or none: samples would vanish unseen.
        {"nsamp short of nbytes", ISI_TYPE_INT32, 1, 1, "01020304 05060708", nullptr, 0, EBADMSG},
        {"no samples in bytes", ISI_TYPE_INT16, 0, 0, "0102", nullptr, 0, EBADMSG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = Hex(c.in);
        ISI_GENERIC_TS in = Packet(ISI_COMP_NONE, c.type, c.order, c.nsamp, bytes);
        TsPtr out(isiCreateGenericTS());
        // A successful call need not clear errno, so it is reset before each call to keep one
        // case's error from satisfying the next.
        errno = 0;
        ISI_GENERIC_TS* got = isiDecompressGenericTS(&in, out.get());
        if (c.want == nullptr) {
            EXPECT_EQ(got, nullptr);
            EXPECT_EQ(errno, c.wantErrno);
            // A refused packet must be left untouched, so a caller still has the original bytes
            // after the error.
            EXPECT_EQ(bytes, Hex(c.in)) << "input changed on failure";
            continue;
        }
        // Uncompressed data is swapped in place and the input record itself comes back; out is
        // used only when there is something to decompress. ASSERT ends the whole test here, so
        // later cases do not run after a wrong pointer.
        ASSERT_EQ(got, &in);
        EXPECT_EQ(bytes, Hex(c.want));
        // After a swap the order field must read 0. That is what keeps the second call below from
        // swapping the samples back to big-endian.
        EXPECT_EQ(in.hdr.desc.order, c.wantOrder);
        // A second pass over a plain packet changes nothing.
        EXPECT_EQ(isiDecompressGenericTS(&in, out.get()), &in);
        EXPECT_EQ(bytes, Hex(c.want));
    }
}

TEST(IsiTs, RefusedCompressions)
{
    // Four samples do not match 128 zero bytes, yet the two IDA cases expect ENOTSUP and not
    // EBADMSG: the sample type is refused before the data is judged.
    std::vector<uint8_t> bytes(128, 0);
    struct Case {
        const char* name;
        int comp, type;
        int wantErrno;
    };
    const Case cases[] = {
        {"steim1", ISI_COMP_STEIM1, ISI_TYPE_INT32, ENOTSUP},
        {"gzip", ISI_COMP_GZIP, ISI_TYPE_INT32, ENOTSUP},
        {"idacmp int16", ISI_COMP_IDA, ISI_TYPE_INT16, ENOTSUP},
        {"idacmp Mini-SEED", ISI_COMP_IDA, ISI_TYPE_MSEED, ENOTSUP},
    };
    for (const Case& c : cases) {
        ISI_GENERIC_TS in = Packet(c.comp, c.type, 1, 4, bytes);
        TsPtr out(isiCreateGenericTS());
        errno = 0;
        EXPECT_EQ(isiDecompressGenericTS(&in, out.get()), nullptr) << c.name;
        EXPECT_EQ(errno, c.wantErrno) << c.name;
    }
    errno = 0;
    EXPECT_EQ(isiDecompressGenericTS(nullptr, nullptr), nullptr);
    EXPECT_EQ(errno, EINVAL);
}

TEST(IsiTs, IdaInt32)
{
    // Each number is a difference from the sample before, with the sign in the lowest bit and
    // seven bits per byte, low group first. 14 is 20, so +10; 04 is +2, giving 12; 0F is 15, so
    // -7, giving 5. 9B has its top bit set and joins 03: 27 + 3 * 128 = 411, so -205, giving -200.
    std::vector<uint8_t> bytes = Hex("14 04 0F 9B 03");  // 10, 12, 5, -200
    ISI_GENERIC_TS in = Packet(ISI_COMP_IDA, ISI_TYPE_INT32, 1, 4, bytes);
    in.hdr.nsamp = 4;
    // A value unrelated to decoding, set so that the check on out shows the rest of the header is
    // carried over.
    in.hdr.srate.factor = 40;
    TsPtr out(isiCreateGenericTS());
    ASSERT_EQ(isiDecompressGenericTS(&in, out.get()), out.get());
    EXPECT_EQ(out->hdr.desc.comp, ISI_COMP_NONE);
    EXPECT_EQ(out->hdr.desc.order, ISI_ORDER_LTLENDIAN);
    EXPECT_EQ(out->hdr.nbytes, 16u);
    EXPECT_EQ(out->hdr.srate.factor, 40);
    const INT32 want[] = {10, 12, 5, -200};
    // Comparing memory with host integers works because the output is little-endian, so this check
    // expects a little-endian host.
    EXPECT_EQ(0, memcmp(out->data, want, sizeof want));
    EXPECT_EQ(in.hdr.desc.comp, ISI_COMP_IDA) << "input changed";

    // A smaller packet reuses the buffer; no samples in no bytes gives no
    // bytes.
    UINT8* buffer = out->data;
    std::vector<uint8_t> one = Hex("14");
    ISI_GENERIC_TS small = Packet(ISI_COMP_IDA, ISI_TYPE_INT32, 1, 1, one);
    ASSERT_EQ(isiDecompressGenericTS(&small, out.get()), out.get());
    EXPECT_EQ(out->data, buffer);
    // nalloc is the capacity and not the length in use: it stays at the 16 bytes of the first
    // packet although this one fills only 4.
    EXPECT_EQ(out->nalloc, 16u);
    std::vector<uint8_t> none;
    ISI_GENERIC_TS empty = Packet(ISI_COMP_IDA, ISI_TYPE_INT32, 1, 0, none);
    empty.hdr.nsamp = 0;
    // An empty vector may give a null data pointer, so zero bytes must be accepted whatever the
    // pointer is.
    ASSERT_EQ(isiDecompressGenericTS(&empty, out.get()), out.get());
    EXPECT_EQ(out->hdr.nbytes, 0u);

    // The samples must use exactly the bytes announced: a count reached
    // before their end, or no count for bytes, is damage.
    for (UINT32 n : {1u, 3u, 0u}) {
        ISI_GENERIC_TS early = Packet(ISI_COMP_IDA, ISI_TYPE_INT32, 1, 4, bytes);
        early.hdr.nsamp = n;
        errno = 0;
        EXPECT_EQ(isiDecompressGenericTS(&early, out.get()), nullptr) << n;
        EXPECT_EQ(errno, EBADMSG) << n;
    }

    // Bytes that end inside a number, or more samples than bytes.
    std::vector<uint8_t> cut = Hex("14 04 0F 9B");
    ISI_GENERIC_TS bad = Packet(ISI_COMP_IDA, ISI_TYPE_INT32, 1, 4, cut);
    errno = 0;
    EXPECT_EQ(isiDecompressGenericTS(&bad, out.get()), nullptr);
    EXPECT_EQ(errno, EBADMSG);
    // At four bytes each, this many samples would overflow a 32-bit size. A sample takes at least
    // one input byte, so the count can be refused against the 4 bytes present, before any buffer
    // is sized from it.
    bad.hdr.nsamp = 0xFFFFFFFFu;
    errno = 0;
    EXPECT_EQ(isiDecompressGenericTS(&bad, out.get()), nullptr);
    EXPECT_EQ(errno, EBADMSG);
}

TEST(IsiTs, IdaPackets)
{
    struct Case {
        const char* name;
        int type;
        // The header is copied uncompressed and the samples start right after it, at byte 60 or 64
        // depending on the type.
        size_t header;
        // Used only for ida10. The accepted 0xCC has bits 2, 3, 6 and 7 set, while bit 0 or bit 5
        // alone makes the packet unsupported.
        UINT8 format;  // byte 56 of the packet
        bool ok;
    };
    const Case cases[] = {
        {"ida8, 60-byte header", ISI_TYPE_IDA8, 60, 0, true},
        {"ida5, 60-byte header", ISI_TYPE_IDA5, 60, 0, true},
        {"ida9, 64-byte header", ISI_TYPE_IDA9, 64, 0, true},
        {"ida10 plain layout", ISI_TYPE_IDA10, 64, 0xCC, true},
        {"ida10 other layout", ISI_TYPE_IDA10, 64, 0x01, false},
        {"ida10 other layout, bit 5", ISI_TYPE_IDA10, 64, 0x20, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The header gets a different value in each byte, A0 upwards, so a shifted or partial copy
        // is noticed. Types other than ida10 keep D8 in byte 56 and must still decode.
        std::vector<uint8_t> packet(c.header);
        for (size_t i = 0; i < c.header; ++i)
            packet[i] = (uint8_t) (0xA0 + i);
        if (c.type == ISI_TYPE_IDA10)
            packet[56] = c.format;
        std::vector<uint8_t> samples = Hex("14 04 0F 9B 03");
        packet.insert(packet.end(), samples.begin(), samples.end());
        ISI_GENERIC_TS in = Packet(ISI_COMP_IDA, c.type, 1, 4, packet);
        TsPtr out(isiCreateGenericTS());
        // Fill the buffer with junk first so that unwritten bytes show.
        out->data = (UINT8*) malloc(200);
        memset(out->data, 0x77, 200);
        // A nonzero nalloc marks the buffer as the record's own, so it has to come from malloc.
        // 200 bytes exceed the 80 needed, which lets the decoder reuse the junk-filled block.
        out->nalloc = 200;

        errno = 0;
        ISI_GENERIC_TS* got = isiDecompressGenericTS(&in, out.get());
        if (!c.ok) {
            EXPECT_EQ(got, nullptr);
            EXPECT_EQ(errno, ENOTSUP);
            continue;
        }
        ASSERT_EQ(got, out.get());
        // The size is 4 * 4 + 64 = 80 even with a 60-byte header. There the samples end at byte
        // 76, and bytes 76 to 79 must be zeroed; with a 64-byte header the loop below has nothing
        // to check.
        EXPECT_EQ(out->hdr.nbytes, 4u * 4 + 64);
        EXPECT_EQ(out->hdr.desc.comp, ISI_COMP_NONE);
        EXPECT_EQ(out->hdr.desc.order, 1) << "the packet's order is kept";
        EXPECT_EQ(0, memcmp(out->data, packet.data(), c.header)) << "header copied";
        std::vector<uint8_t> body(out->data + c.header, out->data + c.header + 16);
        EXPECT_EQ(body, Hex("0000000A 0000000C 00000005 FFFFFF38")) << "samples big-endian after the header";
        for (size_t i = c.header + 16; i < 80; ++i)
            EXPECT_EQ(out->data[i], 0) << "byte " << i << " is covered by nbytes";
    }

    // Too short to hold the header.
    std::vector<uint8_t> shortPacket(30, 0);
    // An ida10 packet of 30 bytes does not even reach its format byte at 56, so the length must be
    // tested before that byte is read.
    ISI_GENERIC_TS in = Packet(ISI_COMP_IDA, ISI_TYPE_IDA10, 1, 0, shortPacket);
    TsPtr out(isiCreateGenericTS());
    errno = 0;
    EXPECT_EQ(isiDecompressGenericTS(&in, out.get()), nullptr);
    EXPECT_EQ(errno, EBADMSG);
}

TEST(IsiTs, RecordLifetime)
{
    ISI_GENERIC_TS* ts = isiCreateGenericTS();
    ASSERT_NE(ts, nullptr);
    EXPECT_EQ(ts->data, nullptr);
    // With nalloc at 0 the record owns no buffer, which is why destroying it may leave a borrowed
    // data pointer alone.
    EXPECT_EQ(ts->nalloc, 0u);
    // Data in someone else's buffer: only the record is freed.
    static UINT8 receive[16];
    ts->data = receive;
    EXPECT_EQ(isiDestroyGenericTS(ts), nullptr);

    ISI_GENERIC_TS fixed;
    isiInitGenericTS(&fixed);
    // isstatic tells the destroy call that the record itself is not on the heap; it then returns
    // the record instead of null.
    fixed.isstatic = 1;
    EXPECT_EQ(isiDestroyGenericTS(&fixed), &fixed);
    EXPECT_EQ(isiDestroyGenericTS(nullptr), nullptr);
    errno = 0;
    EXPECT_FALSE(isiInitGenericTS(nullptr));
    EXPECT_EQ(errno, EINVAL);
}

TEST(IsiTs, SampleRates)
{
    struct ToSint {
        INT16 factor, multiplier;
        double want;
    };
    // A positive factor counts samples per second, a negative one seconds per sample, and a
    // negative multiplier divides. {20, -2} is 20 / 2 = 10 per second, so 0.1 s; {-20, -2} is 20 /
    // 2 = 10 s. A zero multiplier is not trapped but gives an infinity with the factor's sign.
    const ToSint toSint[] = {
        {40, 1, 0.025}, {-10, 1, 10.0}, {20, -2, 0.1}, {-20, -2, 10.0}, {1, 1, 1.0},
        {5, 0, INFINITY}, {-5, 0, -INFINITY}, {0, 3, 0.0},
    };
    for (const ToSint& c : toSint) {
        ISI_SRATE sr = {c.factor, c.multiplier, 0.0};
        EXPECT_DOUBLE_EQ(isiSrateToSint(&sr), c.want) << c.factor << "/" << c.multiplier;
    }
    ISI_SRATE zero = {0, 0, 0.0};
    // NaN equals nothing, itself included, so this case cannot sit in the table above.
    EXPECT_TRUE(isnan(isiSrateToSint(&zero)));

    struct FromSint {
        double sint;
        INT16 factor;
    };
    // Intervals below one second become a rounded rate, 1 / 0.025 = 40; from one second up they
    // become negative whole seconds with the fraction dropped, so 1.5 gives -1. Zero, negative and
    // unrepresentable intervals give factor 0: 1e-9 would need 1000000000, above 32767.
    const FromSint fromSint[] = {
        {0.025, 40}, {10.0, -10}, {1.5, -1}, {1.0, -1}, {0.4, 2} /* 2.5 ties to even */, {0.0, 0}, {-1.0, 0},
        {1e-9, 0} /* beyond 16 bits */,
    };
    for (const FromSint& c : fromSint) {
        // The 99s make a field that the call leaves unset visible, also in the cases that end with
        // factor 0.
        ISI_SRATE sr = {99, 99, 0.0};
        ASSERT_EQ(isiSintToSrate(c.sint, &sr), &sr);
        EXPECT_EQ(sr.factor, c.factor) << c.sint;
        EXPECT_EQ(sr.multiplier, 1) << c.sint;
    }
    ISI_SRATE sr;
    isiSintToSrate(0.025, &sr);
    EXPECT_DOUBLE_EQ(sr.sps, 40.0);
    EXPECT_DOUBLE_EQ(isiSrateToSint(&sr), 0.025);
    errno = 0;
    EXPECT_EQ(isiSintToSrate(1.0, nullptr), nullptr);
    EXPECT_EQ(errno, EINVAL);
}

TEST(IsiTs, MseedExtras)
{
    struct Case {
        const char *chnloc, *net;
        const char *wantChnloc, *wantNet;
    };
    // A missing network becomes II. Five characters, as in BHZ00, are all channel and location; in
    // the six of BHZ0iu the last two are taken as the network, put in upper case, and win over the
    // XX passed separately.
    const Case cases[] = {
        {"BHZ00", nullptr, "BHZ00", "II"},
        {"BHZ", "IU", "BHZ", "IU"},
        {"BHZ0iu", "XX", "BHZ0", "IU"},  // a longer text carries the network
        {nullptr, nullptr, "", "II"},
    };
    for (const Case& c : cases) {
        ISI_MSEED_EXTRAS* x = isiAllocMseedExtras(7, 1, c.chnloc, c.net, 42);
        ASSERT_NE(x, nullptr);
        EXPECT_STREQ(x->chnloc, c.wantChnloc);
        EXPECT_STREQ(x->net, c.wantNet);
        EXPECT_EQ(x->seqno, 7);
        EXPECT_EQ(x->value, 42);
        // The caller owns the record and releases it with a single free.
        free(x);
    }
}

}  // namespace
