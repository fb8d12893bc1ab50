// Mini-SEED record parsing. Fixture records come from libmseed's packer, an
// encoder independent of ours, and are checked against the samples packed;
// corrupt records are made by patching those or by hand.
#include "seedlink/seedlink.h"

#include <gtest/gtest.h>
#include <libmseed.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Record = std::vector<char>;

std::string gLogText;
void capture(const char *text) { gLogText += text; }

// A log that collects every message of verbosity up to 2.
SLlogpar captureLog()
{
    gLogText.clear();
    SLlogpar log{};
    log.log_print = capture;
    log.diag_print = capture;
    log.verbosity = 0;
    return log;
}

uint16_t be16(const std::vector<char> &r, int off);
void putBe32(std::vector<char> &r, int off, uint32_t v);

struct PackOptions {
    int encoding = DE_STEIM2;
    int byteorder = 1;
    int usec = 0;            // microseconds of the start time
    float b100 = 0.0f;       // adds Blockette 100 with this rate when non-zero
};

void collect(char *rec, int len, void *out)
{
    static_cast<std::vector<Record> *>(out)->emplace_back(rec, rec + len);
}

// A libmseed record of GE_APE_00_BHZ at 20 sps, starting 2011-185
// 01:02:03 and usec microseconds, for 512-byte records of the samples.
template <typename T>
MSRecord *newRecord(std::vector<T> &samples, char type, int encoding, int byteorder, int usec = 0)
{
    MSRecord *msr = msr_init(nullptr);
    std::strcpy(msr->network, "GE");
    std::strcpy(msr->station, "APE");
    std::strcpy(msr->location, "00");
    std::strcpy(msr->channel, "BHZ");
    msr->dataquality = 'D';
    msr->starttime = ms_time2hptime(2011, 185, 1, 2, 3, usec);
    msr->samprate = 20.0;
    msr->reclen = 512;
    msr->encoding = static_cast<int8_t>(encoding);
    msr->byteorder = static_cast<int8_t>(byteorder);
    msr->datasamples = samples.data();
    msr->numsamples = static_cast<int64_t>(samples.size());
    msr->sampletype = type;
    return msr;
}

// Packs the samples into 512-byte records with libmseed.
std::vector<Record> pack(const std::vector<int32_t> &samples, const PackOptions &o)
{
    std::vector<int32_t> copy = samples;
    MSRecord *msr = newRecord(copy, 'i', o.encoding, o.byteorder, o.usec);
    if (o.b100 != 0.0f) {
        blkt_100_s b{};
        msr_addblockette(msr, reinterpret_cast<char *>(&b), sizeof b, 100, 0);
    }
    if (o.usec) {
        blkt_1001_s b{};
        b.usec = o.usec;
        msr_addblockette(msr, reinterpret_cast<char *>(&b), sizeof b, 1001, 0);
    }
    std::vector<Record> out;
    int64_t packed = 0;
    const int n = msr_pack(msr, collect, &out, &packed, 1, 0);
    msr->datasamples = nullptr;
    msr_free(&msr);
    EXPECT_GT(n, 0);
    EXPECT_EQ(packed, static_cast<int64_t>(samples.size()));
    // The packer writes the record's own rate into Blockette 100: put the
    // wanted one there (big-endian records only).
    if (o.b100 != 0.0f && o.byteorder == 1)
        for (Record &r : out)
            for (int off = be16(r, 46); off != 0; off = be16(r, off + 2))
                if (be16(r, off) == 100) {
                    uint32_t bits;
                    std::memcpy(&bits, &o.b100, 4);
                    putBe32(r, off + 4, bits);
                }
    return out;
}

// A signal whose differences take every width the encodings know, both signs.
std::vector<int32_t> signal(int maxBits)
{
    std::vector<int32_t> s;
    int32_t v = -5;
    s.push_back(v);
    for (int bits = 3; bits <= maxBits; ++bits)
        for (int i = 0; i < 9; ++i) {
            const int32_t mag = (int32_t(1) << (bits - 2)) + i;
            v += (i % 2 ? -mag : mag);
            s.push_back(v);
        }
    for (int i = 0; i < 200; ++i)  // a long quiet stretch packs the small forms
        s.push_back(v += (i % 7) - 3);
    return s;
}

uint16_t be16(const Record &r, int off)
{
    return static_cast<uint16_t>((uint8_t(r[off]) << 8) | uint8_t(r[off + 1]));
}
void putBe16(Record &r, int off, uint16_t v)
{
    r[off] = char(v >> 8);
    r[off + 1] = char(v);
}
void putBe32(Record &r, int off, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        r[off + i] = char(v >> (24 - 8 * i));
}

// A big-endian record by hand: Blockette 1000 at 48, data from 64.
Record rawRecord(int encoding, int nsamp, const std::vector<uint8_t> &data, int recexp = 9)
{
    Record r(512, 0);
    std::memcpy(r.data(), "000001D XYZ  00BHZGE", 20);
    putBe16(r, 20, 2011);
    putBe16(r, 22, 185);
    putBe16(r, 30, nsamp);
    putBe16(r, 32, 20);
    putBe16(r, 34, 1);
    r[39] = 1;
    putBe16(r, 44, 64);
    putBe16(r, 46, 48);
    putBe16(r, 48, 1000);
    putBe16(r, 50, 0);
    r[52] = char(encoding);
    r[53] = 1;
    r[54] = char(recexp);
    if (!data.empty())
        std::memcpy(r.data() + 64, data.data(), std::min<size_t>(data.size(), 448));
    return r;
}

struct Parsed {
    SLMSrecord *msr = nullptr;
    ~Parsed() { sl_msr_free(&msr); }
    SLMSrecord *parse(const Record &r, SLlogpar *log = nullptr, int size = 512, int decode = 1)
    {
        return sl_msr_parse_size(log, r.data(), &msr, 1, decode, size);
    }
};

}  // namespace

TEST(MsRecord, DecodesWhatLibmseedPacked)
{
    struct Case {
        const char *name;
        int encoding;
        int maxBits;
    } cases[] = {
        {"INT16", DE_INT16, 15},
        {"INT32", DE_INT32, 31},
        {"STEIM1", DE_STEIM1, 31},
        {"STEIM2", DE_STEIM2, 29},
    };
    for (const Case &c : cases)
        for (int order : {0, 1}) {
            SCOPED_TRACE(std::string(c.name) + (order ? " big-endian" : " little-endian"));
            std::vector<int32_t> in = signal(c.maxBits);
            if (c.encoding == DE_INT16)
                for (int32_t &v : in)
                    v = static_cast<int16_t>(v);
            PackOptions o;
            o.encoding = c.encoding;
            o.byteorder = order;
            const std::vector<Record> recs = pack(in, o);
            ASSERT_GT(recs.size(), 1u);
            Parsed p;
            ASSERT_NE(p.parse(recs[0]), nullptr);
            // Header fields read in host order whatever the record's order.
            EXPECT_EQ(p.msr->header.start_time.year, 2011);
            EXPECT_EQ(p.msr->header.start_time.day, 185);
            EXPECT_DOUBLE_EQ(sl_msr_depochstime(p.msr), 1309741323.0);
            EXPECT_DOUBLE_EQ(sl_msr_dnomsamprate(p.msr), 20.0);
            char name[20];
            EXPECT_STREQ(sl_msr_srcname(p.msr, name, 1), "GE_APE_00_BHZ_D");
            std::vector<int32_t> out;
            for (const Record &r : recs) {
                SLlogpar log = captureLog();
                ASSERT_NE(p.parse(r, &log), nullptr);
                ASSERT_GT(p.msr->sample_count, 0);
                EXPECT_EQ(p.msr->sample_count, p.msr->header.num_samples);
                out.insert(out.end(), p.msr->samples, p.msr->samples + p.msr->sample_count);
                EXPECT_EQ(gLogText.find("integrity"), std::string::npos) << gLogText;
                EXPECT_EQ(p.msr->xn_mismatch, 0);
            }
            EXPECT_EQ(out, in);
        }
}

// Floats as libmseed packs them, in both byte orders.
template <typename T>
std::vector<Record> packFloats(const std::vector<T> &samples, int byteorder)
{
    std::vector<T> copy = samples;
    MSRecord *msr = newRecord(copy, sizeof(T) == 4 ? 'f' : 'd', sizeof(T) == 4 ? DE_FLOAT32 : DE_FLOAT64, byteorder);
    std::vector<Record> out;
    int64_t packed = 0;
    msr_pack(msr, collect, &out, &packed, 1, 0);
    msr->datasamples = nullptr;
    msr_free(&msr);
    EXPECT_EQ(packed, static_cast<int64_t>(samples.size()));
    return out;
}

// The decoded floats of every record, bit for bit.
template <typename T>
std::vector<T> decodedFloats(const std::vector<Record> &recs, char type)
{
    std::vector<T> out;
    Parsed p;
    for (const Record &r : recs) {
        if (!p.parse(r) || p.msr->sample_count <= 0 || p.msr->sample_type != type) {
            ADD_FAILURE() << "record not decoded as '" << type << "'";
            return out;
        }
        const size_t at = out.size();
        out.resize(at + static_cast<size_t>(p.msr->sample_count));
        std::memcpy(out.data() + at, p.msr->samples, sizeof(T) * static_cast<size_t>(p.msr->sample_count));
    }
    return out;
}

template <typename T>
bool sameBits(const std::vector<T> &a, const std::vector<T> &b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), sizeof(T) * a.size()) == 0;
}

// FLOAT32 and FLOAT64 records keep every value exactly: signed zeros,
// subnormals, the extremes, a NaN with its payload.
TEST(MsRecord, FloatRecordsDecodeBitForBit)
{
    std::vector<float> f = {0.0f, -0.0f, 1.5f, -3.25e-3f, 1e-40f, 3.4e38f, -3.4e38f, std::nanf("7")};
    std::vector<double> d = {0.0, -0.0, 1.5, -3.25e-3, 1e-310, 1.7e308, -1.7e308, std::nan("7"), 0.1};
    for (int i = 0; i < 300; ++i) {
        f.push_back(std::sin(i * 0.1f) * 1000.0f);
        d.push_back(std::sin(i * 0.1) * 1e6 + 1.0 / 3.0);
    }
    for (int order : {0, 1}) {
        SCOPED_TRACE(order ? "big-endian" : "little-endian");
        const std::vector<Record> fr = packFloats(f, order), dr = packFloats(d, order);
        ASSERT_GT(fr.size(), 1u);
        ASSERT_GT(dr.size(), 1u);
        EXPECT_TRUE(sameBits(decodedFloats<float>(fr, 'f'), f));
        EXPECT_TRUE(sameBits(decodedFloats<double>(dr, 'd'), d));
    }

    // One record re-used: doubles after as many int32 and float samples
    // need twice the room (the address checker watches the buffer).
    PackOptions o;
    o.encoding = DE_INT32;
    const std::vector<int32_t> ints(50, 3);
    const std::vector<double> doubles(50, -2.5);
    Parsed p;
    for (const Record &r : {pack(ints, o)[0], packFloats(std::vector<float>(50, 1.0f), 1)[0],
                            packFloats(doubles, 1)[0], pack(ints, o)[0]}) {
        ASSERT_NE(p.parse(r), nullptr);
        ASSERT_EQ(p.msr->sample_count, 50);
    }
    EXPECT_EQ(p.msr->sample_type, 'i');
    EXPECT_EQ(std::vector<int32_t>(p.msr->samples, p.msr->samples + 50), ints);
}

// A record parsed again and again keeps its sample buffer, grows it for a
// longer record, and still owns only what its samples point at: a parse
// without decoding leaves none, and a buffer the caller put there is freed
// by the next parse (the leak checker of the test build sees it).
TEST(MsRecord, ReusedRecordKeepsItsSamplesRight)
{
    PackOptions o;
    o.encoding = DE_INT32;
    const std::vector<int32_t> shortIn = {4, -4, 9};
    std::vector<int32_t> longIn(100);
    for (size_t i = 0; i < longIn.size(); ++i)
        longIn[i] = static_cast<int32_t>(i * i) - 50;
    const Record shortRec = pack(shortIn, o)[0];
    const Record longRec = pack(longIn, o)[0];
    Parsed p;
    for (const Record *r : {&shortRec, &longRec, &shortRec}) {
        const std::vector<int32_t> &want = r == &shortRec ? shortIn : longIn;
        ASSERT_NE(p.parse(*r), nullptr);
        ASSERT_EQ(p.msr->sample_count, static_cast<int>(want.size()));
        EXPECT_EQ(std::vector<int32_t>(p.msr->samples, p.msr->samples + p.msr->sample_count), want);
    }
    ASSERT_NE(p.parse(longRec, nullptr, 512, 0), nullptr);
    EXPECT_EQ(p.msr->samples, nullptr);
    EXPECT_EQ(p.msr->sample_count, -1);

    p.msr->samples = static_cast<int32_t *>(std::malloc(16));
    ASSERT_NE(p.parse(longRec), nullptr);
    ASSERT_EQ(p.msr->sample_count, 100);
    EXPECT_EQ(std::vector<int32_t>(p.msr->samples, p.msr->samples + 100), longIn);
}

// Blockette 1000 names the data's byte order even when the header has the
// other one.
TEST(MsRecord, DataOrderFollowsBlockette1000)
{
    const std::vector<int32_t> in = {1, -2, 70000, -70000, 5};
    for (int order : {0, 1}) {
        PackOptions o;
        o.encoding = DE_INT32;
        o.byteorder = order;
        Record r = pack(in, o)[0];
        Parsed p;
        ASSERT_NE(p.parse(r), nullptr);
        const int begin = p.msr->header.begin_data;
        const int b1000 = p.msr->header.begin_blockette;  // libmseed puts 1000 first
        ASSERT_EQ(p.msr->blk1000->blkt_type, 1000);
        r[b1000 + 5] = char(!order);
        for (size_t i = 0; i < in.size(); ++i)
            std::swap(r[begin + 4 * i], r[begin + 4 * i + 3]),
                std::swap(r[begin + 4 * i + 1], r[begin + 4 * i + 2]);
        ASSERT_NE(p.parse(r), nullptr);
        ASSERT_EQ(p.msr->sample_count, 5);
        EXPECT_EQ(std::vector<int32_t>(p.msr->samples, p.msr->samples + 5), in) << order;

        // A word order that is neither 0 nor 1 says nothing: the data are
        // taken in the header's order.
        Record unknown = pack(in, o)[0];
        unknown[b1000 + 5] = 2;
        ASSERT_NE(p.parse(unknown), nullptr);
        ASSERT_EQ(p.msr->sample_count, 5);
        EXPECT_EQ(std::vector<int32_t>(p.msr->samples, p.msr->samples + 5), in) << order;
    }
}

TEST(MsRecord, RatesAndTimes)
{
    const std::vector<int32_t> in(50, 7);
    PackOptions o;
    o.usec = 25;
    Parsed p;
    ASSERT_NE(p.parse(pack(in, o)[0]), nullptr);
    ASSERT_NE(p.msr->blk1001, nullptr);
    EXPECT_EQ(p.msr->blk1001->usec, 25);
    EXPECT_NEAR(sl_msr_depochstime(p.msr), 1309741323.000025, 1e-7);
    double rate = 0;
    EXPECT_EQ(sl_msr_dsamprate(p.msr, &rate), 2);
    EXPECT_DOUBLE_EQ(rate, 20.0);

    o.usec = 0;
    o.b100 = 19.75f;
    ASSERT_NE(p.parse(pack(in, o)[0]), nullptr);
    ASSERT_NE(p.msr->blk100, nullptr);
    EXPECT_EQ(sl_msr_dsamprate(p.msr, &rate), 1);
    EXPECT_DOUBLE_EQ(rate, 19.75);

    // Re-using the record drops the blockettes of the previous parse.
    ASSERT_NE(p.parse(pack(in, PackOptions())[0]), nullptr);
    EXPECT_EQ(p.msr->blk100, nullptr);

    struct {
        int factor, mult;
        double rate;
    } rates[] = {{-10, 1, 0.1}, {20, -2, 10.0}, {5, 3, 15.0}, {-10, -2, 0.05}, {0, 4, 0.0}};
    for (const auto &c : rates) {
        p.msr->header.samprate_fact = c.factor;
        p.msr->header.samprate_mult = c.mult;
        EXPECT_DOUBLE_EQ(sl_msr_dnomsamprate(p.msr), c.rate) << c.factor << " " << c.mult;
    }
    EXPECT_EQ(sl_msr_dnomsamprate(nullptr), -1.0);
    EXPECT_EQ(sl_msr_dsamprate(nullptr, &rate), 0);
}

TEST(MsRecord, WrongXnKeepsSamplesWarnsAndMarksTheRecord)
{
    std::vector<int32_t> in;
    for (int i = 0; i < 40; ++i)
        in.push_back(i * i - 300);
    PackOptions o;
    o.encoding = DE_STEIM1;
    Record r = pack(in, o)[0];
    const int begin = be16(r, 44);
    putBe32(r, begin + 8, 12345);  // Xn of frame 0
    SLlogpar log = captureLog();
    Parsed p;
    ASSERT_NE(p.parse(r, &log), nullptr);
    ASSERT_EQ(p.msr->sample_count, 40);
    EXPECT_EQ(std::vector<int32_t>(p.msr->samples, p.msr->samples + 40), in);
    EXPECT_EQ(p.msr->xn_mismatch, 1);
    EXPECT_NE(gLogText.find("GE_APE_00_BHZ: Warning: Data integrity check for Steim1 failed, "
                            "Last sample=1221, Xn=12345"),
              std::string::npos)
        << gLogText;
}

// Small records written by hand for the decoders' edge cases.
TEST(MsRecord, HandMadeRecords)
{
    // Frame 0: codes word, X0 = 10, Xn = 13, one word of four 8-bit
    // differences (the first stands for X0).
    const std::vector<uint8_t> steim1 = {0x01, 0x00, 0x00, 0x00, 0, 0, 0, 10, 0, 0, 0, 13,
                                         0x05, 0x01, 0x01, 0x01};
    // The same word with two differences and two zeros.
    const std::vector<uint8_t> steim1Padded = {0x01, 0x00, 0x00, 0x00, 0, 0, 0, 10, 0, 0, 0, 11,
                                               0x05, 0x01, 0x00, 0x00};
    // Steim-2, code 10 with sub-code 00 in word 3.
    const std::vector<uint8_t> dnib00 = {0x02, 0x00, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0,
                                         0x00, 0x00, 0x00, 0x01};
    // Steim-2, code 11 with sub-code 11 in word 3.
    const std::vector<uint8_t> dnib11 = {0x03, 0x00, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0,
                                         0xC0, 0x00, 0x00, 0x01};
    // Steim-2, word 3 code 11 sub-code 10 (seven 4-bit: 0 1 -1 7 -8 2 -2),
    // word 4 code 10 sub-code 11 (three 10-bit: 511 -512 3).
    const std::vector<uint8_t> steim2 = {0x03, 0x80, 0x00, 0x00, 0, 0, 0, 100, 0xFF, 0xFF, 0xFF, 0xFF,
                                         0x80, 0x1F, 0x78, 0x2E, 0xDF, 0xF8, 0x00, 0x03};
    // Two frames: 10 11 12 13 in frame 0, four more differences of 1 in
    // frame 1, and Xn given by the caller.
    auto twoFrames = [](uint8_t xn) {
        std::vector<uint8_t> d(128, 0);
        const uint8_t f0[] = {0x01, 0x00, 0x00, 0x00, 0, 0, 0, 10, 0, 0, 0, xn, 0x05, 0x01, 0x01, 0x01};
        const uint8_t f1[] = {0x10, 0x00, 0x00, 0x00, 0x01, 0x01, 0x01, 0x01};
        std::copy(std::begin(f0), std::end(f0), d.begin());
        std::copy(std::begin(f1), std::end(f1), d.begin() + 64);
        return d;
    };
    struct Case {
        const char *name;
        int encoding, nsamp;
        std::vector<uint8_t> data;
        int count, error;
        std::vector<int32_t> samples;
        const char *message;
    } cases[] = {
        {"steim1", 10, 4, steim1, 4, 0, {10, 11, 12, 13}, nullptr},
        // A count that leaves differences out is damaged; zeros after the
        // last difference in its word are a packer's padding.
        {"steim1 announcing fewer than its frames hold", 10, 2, steim1, -1, -1, {},
         "Steim1 data hold more than the 2 samples announced"},
        {"steim1 padded with zero differences", 10, 2, steim1Padded, 2, 0, {10, 11}, nullptr},
        {"steim2 announcing fewer than its frames hold", 11, 9, steim2, -1, -1, {},
         "Steim2 data hold more than the 9 samples announced"},
        // Whole frames after the one of the last difference: what a packer
        // that re-uses its buffer left there when the last sample agrees
        // with its constant, samples left out by a smaller count when not.
        {"steim1 with a stale frame after its last", 10, 4, twoFrames(13), 4, 0, {10, 11, 12, 13}, nullptr},
        {"steim1 announcing fewer than a later frame holds", 10, 4, twoFrames(17), -1, -1, {},
         "Steim1 data hold more than the 4 samples announced"},
        // A record without samples is no damage, whatever its encoding.
        {"steim1 announcing none", 10, 0, steim1, 0, 0, {}, nullptr},
        {"steim2 announcing none", 11, 0, {}, 0, 0, {}, nullptr},
        {"unknown encoding announcing none", 19, 0, {}, 0, 0, {}, nullptr},
        {"steim1 announcing more than its frames", 10, 9, steim1, -1, -1, {}, "4 of the 9 samples"},
        {"steim2 every form", 11, 10, steim2, 10, 0,
         {100, 101, 100, 107, 99, 101, 99, 610, 98, 101}, "Xn=-1"},
        {"steim2 dnib 00", 11, 3, dnib00, -1, -2, {}, "Impossible Steim2 dnib=00 for nibble=10"},
        {"steim2 dnib 11", 11, 3, dnib11, -1, -3, {}, "Impossible Steim2 dnib=11 for nibble=11"},
        {"int16", 1, 3, {0x80, 0x00, 0x7F, 0xFF, 0xFF, 0xFE}, 3, 0, {-32768, 32767, -2}, nullptr},
        {"int32 announcing none", 3, 0, {}, 0, 0, {}, nullptr},
        {"int32 beyond the data area", 3, 113, {}, -1, -1, {}, "113 samples do not fit"},
        {"float32 beyond the data area", 4, 113, {}, -1, -1, {}, "113 samples do not fit"},
        {"float64 beyond the data area", 5, 57, {}, -1, -1, {}, "57 samples do not fit"},
        {"steim3 refused", 19, 3, {}, -1, -1, {}, "Unable to unpack format 19 for XYZ  .GE.00.BHZ"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SLlogpar log = captureLog();
        Parsed p;
        ASSERT_NE(p.parse(rawRecord(c.encoding, c.nsamp, c.data), &log), nullptr);
        EXPECT_EQ(p.msr->sample_count, c.count);
        EXPECT_EQ(p.msr->unpack_error, c.error);
        if (c.count > 0) {
            EXPECT_EQ(std::vector<int32_t>(p.msr->samples, p.msr->samples + c.count), c.samples);
        }
        if (c.message) {
            EXPECT_NE(gLogText.find(c.message), std::string::npos) << gLogText;
        }
    }

    // A Steim record whose data area is empty decodes to nothing.
    Record r = rawRecord(10, 5, steim1);
    putBe16(r, 44, 512);
    Parsed p;
    ASSERT_NE(p.parse(r), nullptr);
    EXPECT_EQ(p.msr->sample_count, -1);
    EXPECT_EQ(p.msr->unpack_error, 0);
}

// Records come from the network: corrupt structure fails the parse without a
// read outside the record (the sanitizers watch) or an endless walk.
TEST(MsRecord, CorruptRecordsFailCleanly)
{
    const Record good = rawRecord(3, 2, {0, 0, 0, 1, 0, 0, 0, 2});
    struct Case {
        const char *name;
        void (*patch)(Record &);
        int size;
        const char *message;
    } cases[] = {
        {"blockette points at itself", [](Record &r) { putBe16(r, 50, 48); }, 512,
         "does not move forward"},
        {"blockette points back", [](Record &r) {
             putBe16(r, 50, 56);
             putBe16(r, 56, 1001);
             putBe16(r, 58, 48);
         }, 512, "does not move forward"},
        {"blockette crosses the end", [](Record &r) {
             putBe16(r, 46, 508);
             putBe16(r, 508, 1000);
         }, 512, "crosses the end"},
        {"record length above the buffer", [](Record &r) { r[54] = 12; }, 512,
         "above the 512 bytes"},
        {"absurd record length", [](Record &r) { r[54] = char(200); }, 512, "above the 512 bytes"},
        {"record length below the blockettes", [](Record &r) { r[54] = 5; }, 512,
         "beyond the record length"},
        {"shorter than a fixed header", [](Record &) {}, 40, "shorter than its fixed header"},
        {"unknown quality", [](Record &r) { r[6] = 'X'; }, 512,
         "quality indicator unrecognized: X"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Record r = good;
        c.patch(r);
        r.resize(c.size);  // the buffer ends where the record is said to
        SLlogpar log = captureLog();
        Parsed p;
        p.msr = sl_msr_new();
        EXPECT_EQ(p.parse(r, &log, c.size), nullptr);
        EXPECT_EQ(p.msr, nullptr);
        EXPECT_NE(gLogText.find(c.message), std::string::npos) << gLogText;
    }

    // A first blockette beyond the record is no chain at all: the header
    // stays usable and decoding fails for want of Blockette 1000.
    Record r = good;
    putBe16(r, 46, 600);
    SLlogpar log = captureLog();
    Parsed p;
    ASSERT_NE(p.parse(r, &log), nullptr);
    EXPECT_EQ(p.msr->sample_count, -1);
    EXPECT_NE(gLogText.find("1000 blockette was NOT found for GE.XYZ.00.BHZ!"), std::string::npos);
    EXPECT_NE(gLogText.find("No Blockette 1000 found"), std::string::npos);

    SLMSrecord *none = nullptr;
    EXPECT_EQ(sl_msr_parse(nullptr, good.data(), nullptr, 1, 1), nullptr);
    sl_msr_free(&none);
    sl_msr_free(nullptr);
}

TEST(MsRecord, PrintsTheHeader)
{
    PackOptions o;
    o.usec = 25;
    o.b100 = 19.75f;
    Parsed p;
    ASSERT_NE(p.parse(pack(std::vector<int32_t>(30, 1), o)[0]), nullptr);
    SLlogpar log = captureLog();
    EXPECT_EQ(sl_msr_print(&log, p.msr, 1), 1);
    for (const char *line : {"                 source: GE_APE_00_BHZ\n",
                             "             start time: 2011,185,01:02:03.000025  (latency ~",
                             "      number of samples: 30\n",
                             "                    encoding: STEIM 2 Compression (val:11)\n",
                             "                  byte order: Big endian (SPARC/Motorola)\n",
                             "               record length: 512 (val:9)\n",
                             "          actual sample rate: 19.7500\n",
                             "                micro second: 25\n"})
        EXPECT_NE(gLogText.find(line), std::string::npos) << line << "\n" << gLogText;
    gLogText.clear();
    sl_msr_print(&log, p.msr, 0);
    EXPECT_EQ(gLogText.rfind("GE_APE_00_BHZ, 30 samples, 19.75 Hz, 2011,185,01:02:03.000025 (latency ~", 0),
              0u)
        << gLogText;

    char enc[44];
    EXPECT_STREQ(encoding_hash(char(200), enc), "Unknown format code: (-56)");
    EXPECT_STREQ(encoding_hash(19, enc), "STEIM 3 Compression (val:19)");
}

// The sample file of libmseed's documentation holds records of a real
// station; each decodes to what libmseed's own reader gives.
TEST(MsRecord, LibmseedSampleFileDecodesAsLibmseedReadsIt)
{
    const char *path = "/usr/share/doc/libmseed-dev/examples/test.mseed";
    FILE *f = std::fopen(path, "rb");
    ASSERT_NE(f, nullptr) << path << " is missing: it comes with the package libmseed-doc";
    std::vector<char> file;
    char chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;)
        file.insert(file.end(), chunk, chunk + n);
    std::fclose(f);
    ASSERT_GE(file.size(), 512u);

    // libmseed's reader keeps the file open until it is called without one.
    struct Reader {
        MSRecord *msr = nullptr;
        ~Reader() { ms_readmsr(&msr, nullptr, 0, nullptr, nullptr, 0, 0, 0); }
    } reader;
    MSRecord *&ref = reader.msr;
    off_t fpos = 0;
    int last = 0;
    size_t end = 0;
    Parsed p;
    int rc;
    while ((rc = ms_readmsr(&ref, path, 0, &fpos, &last, 1, 1, 0)) == MS_NOERROR) {
        SCOPED_TRACE("record at " + std::to_string(fpos));
        ASSERT_EQ(ref->sampletype, 'i');
        ASSERT_EQ(ref->reclen, 512);  // the size sl_msr_parse reads
        ASSERT_LE(static_cast<size_t>(fpos + ref->reclen), file.size());
        ASSERT_NE(sl_msr_parse(nullptr, file.data() + fpos, &p.msr, 1, 1), nullptr);
        ASSERT_EQ(p.msr->sample_count, ref->numsamples);
        const int32_t *want = static_cast<const int32_t *>(ref->datasamples);
        EXPECT_EQ(std::vector<int32_t>(p.msr->samples, p.msr->samples + p.msr->sample_count),
                  std::vector<int32_t>(want, want + ref->numsamples));
        EXPECT_NEAR(sl_msr_depochstime(p.msr), MS_HPTIME2EPOCH(double(ref->starttime)), 1e-6);
        double rate = 0;
        sl_msr_dsamprate(p.msr, &rate);
        EXPECT_DOUBLE_EQ(rate, ref->samprate);
        end = static_cast<size_t>(fpos + ref->reclen);
    }
    EXPECT_EQ(rc, MS_ENDOFFILE);
    EXPECT_EQ(end, file.size()) << "libmseed stopped before the end of the file";
}

TEST(MsRecord, UnappliedTimeCorrectionMovesTheStart)
{
    // The true start is the header time plus a correction that activity flag
    // bit 1 does not mark as applied; libmseed's reader agrees on each case.
    struct Case {
        const char *name;
        uint8_t flags;
        int32_t correction;  // units of 0.0001 s
        double shift;
    } cases[] = {
        {"not applied", 0x00, 5000, 0.5},
        {"not applied, negative", 0x01, -2500, -0.25},
        {"applied already", 0x02, 5000, 0.0},
        {"applied, other flags", 0x06, -2500, 0.0},
        {"no correction", 0x00, 0, 0.0},
    };
    const Record base = pack(std::vector<int32_t>(50, 7), PackOptions())[0];
    for (const auto &c : cases) {
        Record r = base;
        r[36] = char(c.flags);
        putBe32(r, 40, uint32_t(c.correction));
        Parsed p;
        ASSERT_NE(p.parse(r), nullptr) << c.name;
        EXPECT_NEAR(sl_msr_depochstime(p.msr), 1309741323.0 + c.shift, 1e-7) << c.name;

        // The collection loop takes the same start from the raw packet.
        std::string packet = "SL000001" + std::string(r.begin(), r.end());
        EXPECT_NEAR(sl_packet_starttime(packet.data()), 1309741323.0 + c.shift, 1e-7) << c.name;

        MSRecord *ref = nullptr;
        ASSERT_EQ(msr_parse(r.data(), 512, &ref, 512, 0, 0), MS_NOERROR) << c.name;
        EXPECT_NEAR(MS_HPTIME2EPOCH(double(msr_starttime(ref))), 1309741323.0 + c.shift, 1e-6) << c.name;
        msr_free(&ref);
    }
}
