// Mini-SEED headers and samples: our packer and unpacker against each other,
// and Steim records written by libmseed as an independent encoder.
#include "liss/liss.h"

#include <gtest/gtest.h>
#include <libmseed.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Describes a record of 512 bytes: b1000.reclen is the exponent of a power of two, 9 for 512, and
// the samples start at byte 64. The names and flags are fixed, so the tests can spell out the
// bytes and strings they expect.
LISS_MSEED_HDR header(int format, int nsamp, double tstart)
{
    LISS_MSEED_HDR h;
    // Clears the fields not set below as well, so that the packed bytes do not depend on what was
    // on the stack.
    memset(&h, 0, sizeof h);
    h.seqno = 1234567;  // written modulo 1000000
    h.qual = 'D';
    strcpy(h.staid, "PFO");
    strcpy(h.locid, "00");
    strcpy(h.chnid, "BHZ");
    strcpy(h.netid, "II");
    h.tstart = tstart;
    h.nsamp = static_cast<INT16>(nsamp);
    h.srfact = 40;
    h.srmult = 1;
    h.ioflags = LISS_IOFLAG_LOCKED;
    h.tcorr = -5;
    h.bod = 64;
    h.b1000.format = static_cast<UINT8>(format);
    h.b1000.order = 1;
    h.b1000.reclen = 9;
    return h;
}

// A 512-byte record: our header, then big-endian 32-bit samples at 64.
std::vector<UINT8> int32Record(const std::vector<INT32> &samples, double tstart = 1293840061.5)
{
    // The 448 bytes after the header hold at most 112 samples of 4 bytes; a longer list would run
    // past the buffer.
    std::vector<UINT8> rec(512, 0);
    LISS_MSEED_HDR h = header(LISS_INT32, static_cast<int>(samples.size()), tstart);
    // 56 is the fixed header of 48 bytes plus 8 bytes of blockette 1000. The bytes from there up
    // to 64 stay zero.
    EXPECT_EQ(lissPackMseedHdr(rec.data(), &h), 56);
    for (size_t i = 0; i < samples.size(); i++)
        utilPackINT32(rec.data() + 64 + 4 * i, samples[i]);
    return rec;
}

// Filled by keep and cleared by libmseedRecord, because msr_pack hands its records to a callback
// instead of returning them.
std::vector<UINT8> packed;
void keep(char *record, int reclen, void *)
{
    // Only the first record is kept. It is copied, since the buffer belongs to libmseed.
    if (packed.empty())
        packed.assign(record, record + reclen);
}

// A record of 512 bytes written by libmseed, in the given byte order
// (1 big-endian, 0 little-endian).
std::vector<UINT8> libmseedRecord(std::vector<int32_t> samples, int encoding, int byteorder = 1)
{
    // A record left over from an earlier call would make keep ignore the new one.
    packed.clear();
    MSRecord *msr = msr_init(nullptr);
    strcpy(msr->network, "II");
    strcpy(msr->station, "PFO");
    strcpy(msr->location, "00");
    strcpy(msr->channel, "BHZ");
    msr->starttime = MS_EPOCH2HPTIME(1293840000);
    msr->samprate = 40.0;
    msr->reclen = 512;
    msr->encoding = static_cast<int8_t>(encoding);
    msr->byteorder = static_cast<int8_t>(byteorder);
    msr->datasamples = samples.data();
    msr->numsamples = static_cast<int64_t>(samples.size());
    msr->sampletype = 'i';
    int64_t done = 0;
    // The flush argument 1 makes libmseed write a record that is not full; the few samples used
    // here would otherwise stay unwritten.
    msr_pack(msr, keep, nullptr, &done, 1, 0);
    // msr_free also frees datasamples, but this memory belongs to the vector, so the pointer is
    // taken out first.
    msr->datasamples = nullptr;
    msr_free(&msr);
    return packed;
}

bool hostLittle()
{
    return util_order() == UTIL_LITTLE_ENDIAN;
}

}  // namespace

TEST(Liss, SampleIntervals)
{
    // A positive factor or multiplier multiplies the rate, a negative one divides it. So 10 and -2
    // give 10 / 2 = 5 samples a second, 0.2 s apart, and -2 and -5 give 1 / (2 * 5) = 0.1 a
    // second, 10 s apart. A factor of 0 yields the interval 0.
    struct Case {
        INT16 f, m;
        double sint;
    } cases[] = {{40, 1, 0.025}, {20, 10, 0.005}, {-10, 1, 10.0}, {10, -2, 0.2}, {-2, -5, 10.0}, {0, 1, 0.0}};
    for (const Case &c : cases) {
        LISS_MSEED_HDR h = header(LISS_INT32, 1, 0);
        h.srfact = c.f;
        h.srmult = c.m;
        EXPECT_DOUBLE_EQ(lissSint(&h), c.sint) << c.f << "/" << c.m;
    }
}

TEST(Liss, PackedHeaderUnpacksToTheSameFields)
{
    std::vector<INT32> samples = {1, -1, 2147483647, -2147483647, 70000};
    std::vector<UINT8> rec = int32Record(samples);
    // Six digits of sequence number (1234567 modulo 1000000), the quality, a blank, then station,
    // location, channel and network, padded with blanks to 5, 2, 3 and 2 characters.
    EXPECT_EQ(std::string(rec.begin(), rec.begin() + 20), "234567D PFO  00BHZII");
    // 1.5 s past a minute: second 1, fraction 5000 (big-endian).
    EXPECT_EQ(rec[26], 1);
    // The fraction counts units of 0.0001 s, so 0.5 s is 5000, or 0x1388.
    EXPECT_EQ(rec[28], 0x13);
    EXPECT_EQ(rec[29], 0x88);
    EXPECT_EQ(rec[48], 0x03);  // blockette 1000
    EXPECT_EQ(rec[49], 0xE8);

    static LISS_PKT pkt;
    ASSERT_EQ(lissUnpackMiniSeed(&pkt, rec.data(), 512, LISS_OPTION_DECODE), 1);
    const LISS_MSEED_HDR &h = pkt.hdr;
    EXPECT_EQ(h.seqno, 234567);
    EXPECT_EQ(h.qual, 'D');
    EXPECT_STREQ(h.staid, "PFO");
    EXPECT_STREQ(h.locid, "00");
    EXPECT_STREQ(h.chnid, "BHZ");
    EXPECT_STREQ(h.netid, "II");
    EXPECT_NEAR(h.tstart, 1293840061.5, 1e-3);
    // Written big-endian: on a little-endian host the year reads 56071 and the
    // record is taken as swapped.
    EXPECT_EQ(h.swapped, hostLittle());
    EXPECT_EQ(h.nsamp, 5);
    EXPECT_EQ(h.tcorr, -5);
    EXPECT_EQ(h.bod, 64);
    EXPECT_EQ(h.bfb, 48);
    EXPECT_EQ(h.b1000.reclen, 9);
    // The whole space from the data start to the record's end counts, not just the 20 bytes that
    // five samples fill.
    EXPECT_EQ(pkt.nbytes, 512 - 64);
    EXPECT_EQ(std::vector<INT32>(pkt.data, pkt.data + 5), samples);

    char line[LISS_HDRSTRING_LEN];
    std::string locked = lissMiniSeedHdrString(&h, line);
    EXPECT_EQ(locked, "234567 `D' II PFO   BHZ 00 2011:001-00:01:01.500  0.0250 INT32   512");
    // Without the locked flag the text carries an asterisk after the time. The null buffer checks
    // that the caller need not supply one.
    pkt.hdr.ioflags = 0;
    std::string unlocked = lissMiniSeedHdrString(&pkt.hdr, nullptr);
    EXPECT_NE(unlocked.find("01.500* "), std::string::npos) << unlocked;
}

TEST(Liss, SteimRecordsWrittenByLibmseed)
{
    std::vector<int32_t> samples(90);
    // Neighbouring samples differ by up to about 4000, too much for 8 bits but within 16, so 90 of
    // them fit in one 512-byte record with either encoding.
    for (size_t i = 0; i < samples.size(); i++)
        samples[i] = static_cast<int32_t>(20000 * std::sin(i / 5.0)) + static_cast<int32_t>(i % 3);
    for (int encoding : {DE_STEIM1, DE_STEIM2}) {
        std::vector<UINT8> rec = libmseedRecord(samples, encoding);
        ASSERT_EQ(rec.size(), 512u) << encoding;
        // One packet serves both encodings, so the second unpack has to overwrite what the first
        // left there.
        static LISS_PKT pkt;
        ASSERT_EQ(lissUnpackMiniSeed(&pkt, rec.data(), 512, LISS_OPTION_DECODE), 1) << encoding;
        ASSERT_EQ(pkt.hdr.nsamp, 90) << encoding;
        EXPECT_EQ(std::vector<INT32>(pkt.data, pkt.data + 90), samples) << encoding;
        EXPECT_STREQ(lissDataFormatString(pkt.hdr.b1000.format), encoding == DE_STEIM1 ? "Steim1" : "Steim2");
    }
    // A Steim-2 record whose count or last sample disagree is refused.
    std::vector<UINT8> rec = libmseedRecord(samples, DE_STEIM2);
    std::vector<UINT8> wrongCount = rec;
    // Bytes 30 and 31 hold the sample count: it now says 89, while the frames were written for 90
    // samples.
    utilPackINT16(wrongCount.data() + 30, 89);
    static LISS_PKT pkt;
    EXPECT_EQ(lissUnpackMiniSeed(&pkt, wrongCount.data(), 512, LISS_OPTION_DECODE), LISS_STEIM2_COUNT);
    std::vector<UINT8> wrongLast = rec;
    // The first frame begins with a control word, the first sample and the last sample, 4 bytes
    // each. Byte 11 is therefore the lowest byte of the last sample, and flipping its low bit puts
    // the value off by 1.
    wrongLast[64 + 11] ^= 1;  // reverse integration constant
    EXPECT_EQ(lissUnpackMiniSeed(&pkt, wrongLast.data(), 512, LISS_OPTION_DECODE), LISS_STEIM2_LAST);
}

// Every encoding we decode, in both byte orders: a record in the host's
// order must not be swapped, one in the other order must be, and 16-bit
// samples widen with their sign. Steim frames are big-endian by the
// standard; of the little-endian ones only Steim-2 is taken word by word by
// both sides (libmseed keeps Steim-1's byte differences in stream order).
TEST(Liss, EncodingsInBothByteOrdersWrittenByLibmseed)
{
    std::vector<int32_t> samples(60);
    // The values stay between -30003 and 30000, so the same samples also fit the 16-bit encoding.
    for (size_t i = 0; i < samples.size(); i++)
        samples[i] = static_cast<int32_t>(30000 * std::sin(i / 4.0)) - static_cast<int32_t>(i % 4);
    const bool bigHost = !hostLittle();
    for (int encoding : {DE_INT16, DE_INT32, DE_STEIM1, DE_STEIM2}) {
        for (int byteorder : {0, 1}) {
            if (encoding == DE_STEIM1 && byteorder == 0)
                continue;
            SCOPED_TRACE(testing::Message() << "encoding " << encoding << ", byte order " << byteorder);
            std::vector<UINT8> rec = libmseedRecord(samples, encoding, byteorder);
            ASSERT_EQ(rec.size(), 512u);
            static LISS_PKT pkt;
            ASSERT_EQ(lissUnpackMiniSeed(&pkt, rec.data(), 512, LISS_OPTION_DECODE), 1);
            // On a little-endian host bigHost is false, so byte order 1 expects swapped and 0 does
            // not; on a big-endian host it is the other way round.
            EXPECT_EQ(pkt.hdr.swapped, (byteorder == 1) != bigHost);
            EXPECT_EQ(pkt.hdr.b1000.format, encoding);
            EXPECT_STREQ(pkt.hdr.staid, "PFO");
            EXPECT_NEAR(pkt.hdr.tstart, 1293840000.0, 1e-3);
            ASSERT_EQ(pkt.hdr.nsamp, 60);
            EXPECT_EQ(std::vector<INT32>(pkt.data, pkt.data + 60), samples);
        }
    }
}

TEST(Liss, RecordsThatAreRefused)
{
    std::vector<INT32> samples(5, 7);
    // Applies one edit to a fresh valid record, so that a case differs from an accepted record
    // only by that edit.
    auto with = [&](void (*edit)(std::vector<UINT8> &)) {
        std::vector<UINT8> r = int32Record(samples);
        edit(r);
        return r;
    };
    // Offsets edited below: 0 sequence number, 15 channel, 30 sample count, 32 rate factor, 46
    // offset of the first blockette, 48 blockette type, 50 offset of the next blockette, 52
    // encoding. With 120 samples the data would end at 64 + 480 = 544, past the 512 bytes. A
    // length of 256 contradicts the header's 512, and 40 is less than the fixed header's 48.
    struct Case {
        const char *name;
        std::vector<UINT8> rec;
        int len;
        int code;
    } cases[] = {
        {"keep-alive", with([](std::vector<UINT8> &r) { memcpy(r.data(), "000000 ", 7); }), 512, LISS_KEEPALIVE},
        {"log channel", with([](std::vector<UINT8> &r) { memcpy(r.data() + 15, "log", 3); }), 512, LISS_NO_SAMPLES},
        {"no samples", with([](std::vector<UINT8> &r) { utilPackINT16(r.data() + 30, 0); }), 512, LISS_NO_SAMPLES},
        {"factor 0", with([](std::vector<UINT8> &r) { utilPackINT16(r.data() + 32, 0); }), 512, LISS_NO_SAMPLES},
        {"no blockette", with([](std::vector<UINT8> &r) { utilPackINT16(r.data() + 46, 0); }), 512, LISS_NO_B1000},
        {"encoding 0", with([](std::vector<UINT8> &r) { r[52] = 0; }), 512, LISS_BAD_B1000},
        {"nsamp 8193", with([](std::vector<UINT8> &r) { utilPackINT16(r.data() + 30, 8193); }), 512, LISS_BAD_RECORD},
        {"record longer than given", int32Record(samples), 256, LISS_BAD_RECORD},
        {"samples past the record", with([](std::vector<UINT8> &r) { utilPackINT16(r.data() + 30, 120); }), 512,
         LISS_BAD_RECORD},
        {"blockette chain loops", with([](std::vector<UINT8> &r) { utilPackUINT16(r.data() + 48, 1001);
                                                                   // The blockette at 48 names itself as the next one,
                                                                   // and 1001 keeps the search for type 1000 going, so
                                                                   // the unpacker must notice the loop to return at
                                                                   // all.
                                                                   utilPackUINT16(r.data() + 50, 48); }),
         512, LISS_BAD_RECORD},
        {"unsupported encoding", with([](std::vector<UINT8> &r) { r[52] = LISS_IEEE32; }), 512,
         LISS_ENCODING_UNSUPPORTED},
        {"header cut short", int32Record(samples), 40, LISS_BAD_RECORD},
    };
    for (const Case &c : cases) {
        static LISS_PKT pkt;
        EXPECT_EQ(lissUnpackMiniSeed(&pkt, c.rec.data(), c.len, LISS_OPTION_DECODE), c.code) << c.name;
    }
    // Without decoding, an encoding we cannot decode is still a header.
    std::vector<UINT8> r = int32Record(samples);
    r[52] = LISS_IEEE32;
    static LISS_PKT pkt;
    EXPECT_EQ(lissUnpackMiniSeed(&pkt, r.data(), 512, 0), 1);
    EXPECT_STREQ(lissDataFormatString(99), "UNKNOWN_FORMAT");
}
