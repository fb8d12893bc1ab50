// Decoding of configuration replies and waveform messages, and the
// conversion of gen1 messages into packets, without a connection.
#include "xfer/xfer.h"

#include "peers/xfer_server.h"
#include "util/util.h"

#include <gtest/gtest.h>

#include <cmath>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using peers::XferTime;
using peers::XferWireChannel;
using peers::XferWireConfig;
using peers::XferWireStation;

namespace {

// Builds a channel from the four values that the tests vary. All fields but instype keep the
// defaults of XferWireChannel, so a test that needs others sets them on the returned copy. The
// interval is given in microseconds, as on the wire, while the decoded sint is in seconds.
XferWireChannel channel(const std::string &name, uint16_t wrdsiz, uint32_t order, uint32_t sintUsec)
{
    XferWireChannel c;
    c.name = name;
    c.instype = "STS1";
    c.wrdsiz = wrdsiz;
    c.order = order;
    c.sintUsec = sintUsec;
    return c;
}

// One station with channels of every word size and byte order the tests use.
XferWireConfig fixture(uint16_t format = 1)
{
    XferWireConfig cnf;
    cnf.format = format;
    cnf.aux = 77;
    XferWireStation s;
    s.name = "ABC";
    // The position is written in millionths: 12345678 decodes to 12.345678, -1500000 to -1.5 and
    // the elevation 250000000 to 250.0.
    s.lat = 12345678;
    s.lon = -1500000;
    s.elev = 250000000;
    s.depth = 0;
    // An interval of 24999 us is not a whole number of milliseconds, so the decoded 0.025 shows
    // that rounding took place. The other channels have intervals that rounding leaves alone or,
    // like 12500 us, are not checked for it.
    XferWireChannel bhz = channel("bhz", 4, peers::kXferBigEndian, 24999);
    bhz.factor = 2;
    bhz.calib = 3;
    // The period has a scale of its own: 100000 decodes to 1.0, whereas the two angles below are
    // in millionths, 90000000 decoding to 90.0.
    bhz.calper = 100000;
    bhz.vang = 90000000;
    bhz.hang = -45000000;
    bhz.beg = XferTime{1000, 500000};
    bhz.end = XferTime{2000, 0};
    // The fields from here to latency reach the decoder only in a format 2 body. In format 1 they
    // are set here but not carried, and nrec decodes as 0.
    bhz.type = 5;
    bhz.hlen = 64;
    bhz.dlen = 960;
    bhz.nrec = 1234;
    bhz.nhide = 2;
    bhz.latency = -7;
    // The order of these calls matters: the waveform tests name a channel by its index, given in
    // the comments at the right. A new channel belongs at the end, and it also changes the
    // expected nchn of 6 and the first index that is out of range.
    s.chn.push_back(bhz);                                            // 0
    s.chn.push_back(channel("bhn", 2, peers::kXferBigEndian, 10000));  // 1
    s.chn.push_back(channel("bhe", 4, peers::kXferLittleEndian, 500000));  // 2
    s.chn.push_back(channel("lhz", 8, peers::kXferBigEndian, 1000000));    // 3
    // A word size of 3 is accepted in the configuration; only a waveform message that refers to
    // this channel is refused.
    s.chn.push_back(channel("odd", 3, peers::kXferBigEndian, 1000000));    // 4
    s.chn.push_back(channel("shz", 2, peers::kXferLittleEndian, 12500));   // 5
    cnf.sta.push_back(s);
    return cnf;
}

// Clears xfer_errno first, so that a code checked afterwards comes from this call and not from an
// earlier test. An empty body is passed on with length 0.
int decodeCnf(xfer_cnf *cnf, const std::vector<uint8_t> &body)
{
    xfer_errno = 0;
    return xfer_DecodeCnf(cnf, reinterpret_cast<const char *>(body.data()), static_cast<int>(body.size()));
}

// Starts each waveform test from the decoded format 1 fixture. A gen1 message carries only a
// station and a channel index, so the decoder needs the configuration to find the word size and
// byte order, and the conversion needs it for the names and the interval.
class Decode : public ::testing::Test {
protected:
    void SetUp() override
    {
        cnf = std::make_unique<xfer_cnf>();
        wav = std::make_unique<xfer_wav>();
        packet = std::make_unique<xfer_packet>();
        // A fatal failure in SetUp keeps the test body from running, so no waveform test works
        // with a configuration that was only partly decoded.
        ASSERT_EQ(decodeCnf(cnf.get(), peers::xferConfigBody(fixture())), 0);
    }

    // Decodes into the same wav on every call within a test, so whatever a message does not
    // overwrite is still there for the next one. The checks of extra and format after a refused
    // message depend on this.
    int decodeWav(const std::vector<uint8_t> &body)
    {
        xfer_errno = 0;
        return xfer_DecodeWav(cnf.get(), wav.get(), reinterpret_cast<const char *>(body.data()),
                              static_cast<int>(body.size()));
    }

    // Copies the samples out, because packet->data can point into wav->gen1.data, as it does for
    // 4-byte samples. Call it after xfer_Convert and before the next decodeWav, which would
    // overwrite them.
    std::vector<int32_t> packetSamples()
    {
        return std::vector<int32_t>(packet->data, packet->data + packet->nsamp);
    }

    std::unique_ptr<xfer_cnf> cnf;
    std::unique_ptr<xfer_wav> wav;
    std::unique_ptr<xfer_packet> packet;
};

}  // namespace

TEST(DecodeCnf, Format1FieldsAreScaledAndRounded)
{
    auto cnf = std::make_unique<xfer_cnf>();
    ASSERT_EQ(decodeCnf(cnf.get(), peers::xferConfigBody(fixture(1))), 0);
    EXPECT_EQ(cnf->format, 1);
    EXPECT_EQ(cnf->aux, 77);
    ASSERT_EQ(cnf->nsta, 1);
    const xfer_stacnf &s = cnf->sta[0];
    EXPECT_STREQ(s.name, "ABC");
    // The float comparisons allow a few units in the last place, since the scaled integers are in
    // general not exact as floats.
    EXPECT_FLOAT_EQ(s.lat, 12.345678f);
    EXPECT_FLOAT_EQ(s.lon, -1.5f);
    EXPECT_FLOAT_EQ(s.elev, 250.0f);
    ASSERT_EQ(s.nchn, 6);
    const xfer_chncnf &c = s.chn[0];
    EXPECT_STREQ(c.name, "bhz");
    EXPECT_STREQ(c.instype, "STS1");
    EXPECT_EQ(c.wrdsiz, 4);
    EXPECT_EQ(static_cast<uint32_t>(c.order), peers::kXferBigEndian);
    EXPECT_FLOAT_EQ(c.sint, 0.025f);  // 24999 us rounded to the millisecond
    EXPECT_FLOAT_EQ(c.calib, 1.5f);   // calib 3 / factor 2
    EXPECT_FLOAT_EQ(c.calper, 1.0f);
    EXPECT_FLOAT_EQ(c.vang, 90.0f);
    EXPECT_FLOAT_EQ(c.hang, -45.0f);
    EXPECT_DOUBLE_EQ(c.beg, 1000.5);
    EXPECT_DOUBLE_EQ(c.end, 2000.0);
    EXPECT_FLOAT_EQ(s.chn[1].sint, 0.01f);
    EXPECT_EQ(c.nrec, 0);  // format 1 carries no extra fields
}

TEST(DecodeCnf, Format2CarriesTheSixExtraChannelFields)
{
    auto cnf = std::make_unique<xfer_cnf>();
    ASSERT_EQ(decodeCnf(cnf.get(), peers::xferConfigBody(fixture(2))), 0);
    const xfer_chncnf &c = cnf->sta[0].chn[0];
    EXPECT_EQ(c.type, 5);
    EXPECT_EQ(c.hlen, 64);
    EXPECT_EQ(c.dlen, 960);
    EXPECT_EQ(c.nrec, 1234);
    EXPECT_EQ(c.nhide, 2);
    EXPECT_EQ(c.latency, -7);
    // The channel after it still lines up.
    EXPECT_STREQ(cnf->sta[0].chn[1].name, "bhn");
    // The sixth channel is reached only if the extra fields of all five channels before it were
    // read at their right length; one wrong size would shift everything after it.
    EXPECT_EQ(cnf->sta[0].chn[5].wrdsiz, 2);
}

TEST(DecodeCnf, SampleIntervalIsUnsignedInFormat1AndSignedInFormat2)
{
    // 0xFFFFFC18 microseconds: 4294966296 unsigned, -1000 signed.
    const struct {
        uint16_t format;
        float sint;
    } cases[] = {{1, 4294.966f}, {2, -0.001f}};
    // Both formats get the same four bytes, so only the signedness chosen by the format can make
    // the results differ.
    for (const auto &c : cases) {
        XferWireConfig w = fixture(c.format);
        w.sta[0].chn[0].sintUsec = 0xFFFFFC18u;
        auto cnf = std::make_unique<xfer_cnf>();
        ASSERT_EQ(decodeCnf(cnf.get(), peers::xferConfigBody(w)), 0) << c.format;
        EXPECT_FLOAT_EQ(cnf->sta[0].chn[0].sint, c.sint) << c.format;
    }
}

TEST(DecodeCnf, EmptyConfigurationSucceeds)
{
    // With no station added the body announces nsta 0, which is a valid reply and not an error.
    XferWireConfig w;
    auto cnf = std::make_unique<xfer_cnf>();
    ASSERT_EQ(decodeCnf(cnf.get(), peers::xferConfigBody(w)), 0);
    EXPECT_EQ(cnf->nsta, 0);
}

TEST(DecodeCnf, RefusesWhatItCannotHold)
{
    XferWireConfig format3 = fixture();
    format3.format = 3;
    XferWireConfig sta257;
    // Only the count is raised here and no station follows. The expected code is XFER_ELIMIT and
    // not XFER_EINVAL, so the count has to be checked before the stations are read.
    sta257.nstaOverride = 257;
    XferWireConfig chn129 = fixture();
    // Here all 129 channels are really in the body, one more than a station can hold, so the
    // refusal comes from the limit and not from missing bytes.
    chn129.sta[0].chn.assign(129, channel("x", 4, peers::kXferBigEndian, 1000));
    std::vector<uint8_t> full = peers::xferConfigBody(fixture(2));
    // Format 2 is used so that the missing byte belongs to the last extra field of the last
    // channel: the decoder must check the length up to the very end.
    std::vector<uint8_t> shortBody(full.begin(), full.end() - 1);
    XferWireConfig overstated = fixture();
    overstated.nstaOverride = 2;  // names a second station that is not there

    struct Case {
        const char *name;
        std::vector<uint8_t> body;
        int code;
    } cases[] = {
        {"format 3", peers::xferConfigBody(format3), XFER_EFORMAT},
        {"nsta 257", peers::xferConfigBody(sta257), XFER_ELIMIT},
        {"nchn 129", peers::xferConfigBody(chn129), XFER_ELIMIT},
        {"last byte missing", shortBody, XFER_EINVAL},
        {"nsta beyond the body", peers::xferConfigBody(overstated), XFER_EINVAL},
        {"empty body", {}, XFER_EINVAL},
    };
    for (const Case &c : cases) {
        // A fresh configuration for each case keeps the nsta of one case from showing up in the
        // next.
        auto cnf = std::make_unique<xfer_cnf>();
        EXPECT_EQ(decodeCnf(cnf.get(), c.body), -1) << c.name;
        EXPECT_EQ(xfer_errno, c.code) << c.name;
        // A refused reply must not leave an announced count behind: nsta 257, or 2 with one
        // station present, would send a reader of cnf to stations that were never decoded.
        EXPECT_LE(cnf->nsta, 1) << c.name;
    }
}

TEST(RoundSint, RoundsHalfUpToTheMillisecond)
{
    // 0.0249996 s is 24.9996 ms and goes up to 25; 0.0125 s is 12.5 ms, exactly half, and goes up
    // to 13.
    EXPECT_FLOAT_EQ(round_sint(0.0249996f), 0.025f);
    EXPECT_FLOAT_EQ(round_sint(0.0125f), 0.013f);
    EXPECT_FLOAT_EQ(round_sint(0.01f), 0.01f);
    EXPECT_FLOAT_EQ(round_sint(1.0f), 1.0f);
}

TEST(SampleRate, TakesTheRateAtTheIntervalsSevenDigits)
{
    // The rates are compared exactly, because the result is cut to seven digits: 1 / 0.3333333
    // gives 3.0 and not 3.0000003, and 1 / 3e-8 gives 33333330 and not 33333333.3. An interval
    // that is zero, negative, infinite or not a number has no rate and gives -1.
    const struct {
        float sint;
        double rate;
    } cases[] = {{0.05f, 20.0},   {0.025f, 40.0},  {0.01f, 100.0},       {0.001f, 1000.0},
                 {1.0f, 1.0},     {10.0f, 0.1},    {0.3333333f, 3.0},    {3e-8f, 33333330.0},
                 {0.0f, -1.0},    {-0.05f, -1.0},  {NAN, -1.0},          {INFINITY, -1.0}};
    for (const auto &c : cases)
        EXPECT_EQ(xfer_SampleRate(c.sint), c.rate) << c.sint;
}

TEST_F(Decode, Gen1SamplesComeOutExactlyInEveryEncoding)
{
    // Both lists put the largest value next to its negative. 2147483647 and -2147483647 lie
    // 4294967294 apart, more than 32 bits can hold as a signed difference, and 32767 and -32767
    // lie 65534 apart, too much for 16 bits. Samples must come out exactly even across such steps.
    const std::vector<int32_t> wide = {10, 12, 5, -200, 100000, 2147483647, -2147483647, 0};
    const std::vector<int32_t> narrow = {10, 12, 5, -200, 32767, -32767, -1, 0};
    struct Case {
        const char *name;
        uint16_t chn;
        bool compressed;
        std::vector<int32_t> samples;
    } cases[] = {
        {"4-byte compressed", 0, true, wide},
        {"4-byte big-endian", 0, false, wide},
        {"4-byte little-endian", 2, false, wide},
        {"2-byte compressed", 1, true, narrow},
        {"2-byte big-endian", 1, false, narrow},
        {"2-byte little-endian", 5, false, narrow},
    };
    for (const Case &c : cases) {
        const xfer_chncnf &ch = cnf->sta[0].chn[c.chn];
        // The bytes are encoded with the word size and order of the decoded channel, the same two
        // values the decoder will look up through the index c.chn.
        std::vector<uint8_t> data =
            peers::xferSampleBytes(c.samples, ch.wrdsiz, static_cast<uint32_t>(ch.order), c.compressed);
        // The tear flag follows the compression, so both of its values are seen to pass through
        // the conversion.
        uint16_t tear = c.compressed ? 1 : 0;
        int32_t n = static_cast<int32_t>(c.samples.size());
        ASSERT_EQ(decodeWav(peers::xferGen1Body(0, c.chn, XferTime{100, 0}, tear, c.compressed ? 1 : 0, n, data)), 0)
            << c.name << ": " << Xfer_ErrStr();
        // Decoding expands the data in place of the compressed bytes: comp is back to 0 and nbyte
        // is the plain size, 8 samples of 4 bytes giving 32 or of 2 bytes giving 16, whatever the
        // message held.
        EXPECT_EQ(wav->gen1.comp, 0) << c.name;
        EXPECT_EQ(wav->gen1.nbyte, n * ch.wrdsiz) << c.name;
        ASSERT_EQ(xfer_Convert(cnf.get(), wav.get(), packet.get()), 0) << c.name;
        EXPECT_EQ(packetSamples(), c.samples) << c.name;
        EXPECT_EQ(packet->tear, tear) << c.name;
        EXPECT_STREQ(packet->sta, "ABC") << c.name;
        EXPECT_STREQ(packet->chn, ch.name) << c.name;
    }
}

TEST_F(Decode, ConvertedPacketCarriesTheChannelAndItsEndTime)
{
    // Eleven samples span ten intervals: the end is the time of the last sample, not the time at
    // which the next one would be due.
    std::vector<int32_t> samples(11, 7);
    auto data = peers::xferSampleBytes(samples, 4, peers::kXferLittleEndian, false);
    ASSERT_EQ(decodeWav(peers::xferGen1Body(0, 2, XferTime{100, 0}, 0, 0, 11, data)), 0);
    ASSERT_EQ(xfer_Convert(cnf.get(), wav.get(), packet.get()), 0);
    EXPECT_DOUBLE_EQ(packet->beg, 100.0);
    EXPECT_DOUBLE_EQ(packet->end, 105.0);  // 10 intervals of 0.5 s
    EXPECT_FLOAT_EQ(packet->sint, 0.5f);
    EXPECT_STREQ(packet->instype, "STS1");
    // 4-byte samples stay in the message.
    EXPECT_EQ(static_cast<void *>(packet->data), static_cast<void *>(wav->gen1.data));
}

TEST_F(Decode, EightByteWordsAreSwappedButNotConverted)
{
    // Channel 3 is big-endian, so a little-endian host must see the eight bytes reversed and a
    // big-endian host must see them unchanged.
    std::vector<uint8_t> data = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(decodeWav(peers::xferGen1Body(0, 3, XferTime{}, 0, 1, 1, data)), 0);
    std::vector<uint8_t> expect = util_order() == UTIL_LITTLE_ENDIAN ? std::vector<uint8_t>{8, 7, 6, 5, 4, 3, 2, 1} : data;
    EXPECT_EQ(std::vector<uint8_t>(wav->gen1.data, wav->gen1.data + 8), expect);
    EXPECT_EQ(wav->gen1.comp, 0);  // a compression code is ignored for 8-byte words
    // A packet holds 32-bit samples, so 8-byte words can be decoded but have no packet form.
    EXPECT_EQ(xfer_Convert(cnf.get(), wav.get(), packet.get()), -1);
}

TEST_F(Decode, OpaqueFormatsAreKeptByteForByte)
{
    std::vector<uint8_t> data = {9, 8, 7, 6, 5};
    ASSERT_EQ(decodeWav(peers::xferOpaqueBody(2, data)), 0);
    EXPECT_EQ(wav->format, XFER_WAVSEED);
    EXPECT_EQ(std::vector<uint8_t>(wav->seed.data, wav->seed.data + wav->seed.nbyte), data);
    // These five bytes are no IDA record, yet they are accepted: with the compression argument 0
    // the content is not examined. With 1 the decoder has to parse the record header and refuses
    // bytes it does not recognize.
    ASSERT_EQ(decodeWav(peers::xferIdaBody(5, 0, data)), 0);
    EXPECT_EQ(wav->ida.rev, 5);
    EXPECT_EQ(std::vector<uint8_t>(wav->ida.data, wav->ida.data + wav->ida.nbyte), data);
    EXPECT_EQ(xfer_Convert(cnf.get(), wav.get(), packet.get()), -1);  // not gen1
}

TEST_F(Decode, CompressedIda10RecordIsExpanded)
{
    // A TS record of subformat 1 with 100 32-bit samples, compressed after its 64-byte header.
    std::vector<int32_t> samples(100);
    for (int i = 0; i < 100; i++)
        samples[i] = (i % 7) * 1000 - 3000 + i;
    std::vector<uint8_t> rec = {'T', 'S', 10, 1, 0x12, 0x34};
    rec.resize(48, 0);
    // This count lies at offset 48 and covers what follows it in the plain record: 14 more header
    // bytes, which end the header at 64, and 100 samples of 4 bytes. It states the expanded size
    // even though the message carries compressed samples.
    peers::putBE16(rec, 14 + 400);
    const char cname[6] = {'b', 'h', 'z', '0', '0', 0};
    rec.insert(rec.end(), cname, cname + 6);
    rec.push_back(0);  // 32-bit integers
    rec.push_back(0);
    peers::putBE16(rec, 100);
    peers::putBE16(rec, 40);
    peers::putBE16(rec, 1);
    auto comp = peers::xferSampleBytes(samples, 4, peers::kXferBigEndian, true);
    // Only the samples are compressed; the header goes out as it is and must come back unchanged
    // in front of the expanded samples.
    std::vector<uint8_t> message = rec;
    message.insert(message.end(), comp.begin(), comp.end());

    ASSERT_EQ(decodeWav(peers::xferIdaBody(10, 1, message)), 0) << Xfer_ErrStr();
    // 64 header bytes and 400 sample bytes.
    ASSERT_EQ(wav->ida.nbyte, 464);
    std::vector<uint8_t> expect = rec;
    auto plain = peers::xferSampleBytes(samples, 4, peers::kXferBigEndian, false);
    expect.insert(expect.end(), plain.begin(), plain.end());
    EXPECT_EQ(std::vector<uint8_t>(wav->ida.data, wav->ida.data + 464), expect);

    // The same record cut short inside its samples is refused.
    message.resize(message.size() - 3);
    EXPECT_EQ(decodeWav(peers::xferIdaBody(10, 1, message)), -1);
    EXPECT_EQ(xfer_errno, XFER_EINVAL);
}

TEST_F(Decode, RefusesMessagesThatDoNotHoldTogether)
{
    auto words = [](int n) { return peers::xferSampleBytes(std::vector<int32_t>(static_cast<size_t>(n), 1), 4,
                                                           peers::kXferBigEndian, false); };
    auto comp = peers::xferSampleBytes({1, 2, 3, 4, 5}, 4, peers::kXferBigEndian, true);
    // One byte short of the encoding of five samples, so expansion runs out of input before the
    // fifth is complete.
    std::vector<uint8_t> cut(comp.begin(), comp.end() - 1);
    std::vector<uint8_t> shortBody = peers::xferGen1Body(0, 0, XferTime{}, 0, 0, 25, words(25));
    // The message still announces 25 * 4 = 100 data bytes, but only 96 are left in the body.
    shortBody.resize(shortBody.size() - 4);
    std::vector<uint8_t> bytesAfter = peers::xferGen1Body(0, 0, XferTime{}, 0, 0, 2, words(2));
    bytesAfter.push_back(0);
    // XFER_ELIMIT stands for a size beyond the data area, XFER_EINVAL for values that contradict
    // each other or the configuration. The compressed message of 2049 samples is small itself but
    // would expand to 8196 bytes, more than the 8192 that fit. Plain data must match exactly: 3
    // samples need 12 bytes, so 8 are too few, and 2 samples with 12 bytes are refused as well.
    // Compressed data must be used up too, so 4 samples out of an encoding of 5 are refused.
    struct Case {
        const char *name;
        std::vector<uint8_t> body;
        int code;
    } cases[] = {
        {"gen1 nbyte 8193", peers::xferGen1Body(0, 0, XferTime{}, 0, 0, 1, std::vector<uint8_t>(8193)), XFER_ELIMIT},
        {"seed nbyte 4097", peers::xferOpaqueBody(2, std::vector<uint8_t>(4097)), XFER_ELIMIT},
        {"raw nbyte 8193", peers::xferOpaqueBody(3, std::vector<uint8_t>(8193)), XFER_ELIMIT},
        {"gen1 nbyte -1", peers::xferGen1Body(0, 0, XferTime{}, 0, 0, 1, {}, -1), XFER_EINVAL},
        {"seed nbyte -1", peers::xferOpaqueBody(2, {}, -1), XFER_EINVAL},
        {"ida nbyte -1", peers::xferIdaBody(10, 0, {}, -1), XFER_EINVAL},
        {"format 9", peers::xferOpaqueBody(9, {1, 2}), XFER_EFORMAT},
        {"station index beyond nsta", peers::xferGen1Body(1, 0, XferTime{}, 0, 0, 1, words(1)), XFER_EINVAL},
        {"channel index beyond nchn", peers::xferGen1Body(0, 6, XferTime{}, 0, 0, 1, words(1)), XFER_EINVAL},
        {"nsamp beyond nbyte", peers::xferGen1Body(0, 0, XferTime{}, 0, 0, 3, words(2)), XFER_EINVAL},
        {"nsamp short of nbyte", peers::xferGen1Body(0, 0, XferTime{}, 0, 0, 2, words(3)), XFER_EINVAL},
        {"nsamp 0 with data", peers::xferGen1Body(0, 0, XferTime{}, 0, 0, 0, words(1)), XFER_EINVAL},
        {"compressed nsamp 0 with data", peers::xferGen1Body(0, 0, XferTime{}, 0, 1, 0, comp), XFER_EINVAL},
        {"compressed samples end before their bytes", peers::xferGen1Body(0, 0, XferTime{}, 0, 1, 4, comp),
         XFER_EINVAL},
        {"bytes after the data", bytesAfter, XFER_EINVAL},
        {"negative nsamp", peers::xferGen1Body(0, 0, XferTime{}, 0, 0, -1, words(1)), XFER_EINVAL},
        {"nsamp beyond the data area", peers::xferGen1Body(0, 0, XferTime{}, 0, 1, 2049, comp), XFER_ELIMIT},
        {"compression code 2", peers::xferGen1Body(0, 0, XferTime{}, 0, 2, 1, words(1)), XFER_EINVAL},
        {"compressed bytes end early", peers::xferGen1Body(0, 0, XferTime{}, 0, 1, 5, cut), XFER_EINVAL},
        {"word size 3", peers::xferGen1Body(0, 4, XferTime{}, 0, 0, 1, words(1)), XFER_EINVAL},
        {"data cut short", shortBody, XFER_EINVAL},
        {"ida record not IDA10", peers::xferIdaBody(10, 1, std::vector<uint8_t>(100, 0x55)), XFER_EINVAL},
    };
    // All cases decode into the same wav, one refusal after another, and each must still give its
    // own code.
    for (const Case &c : cases) {
        EXPECT_EQ(decodeWav(c.body), -1) << c.name;
        EXPECT_EQ(xfer_errno, c.code) << c.name;
    }
    // The bytes after the data are told: the caller counts the packets a
    // damaged length may have taken in with them.
    EXPECT_EQ(decodeWav(bytesAfter), -1);
    // Two samples take 8 bytes and one byte follows them, so the refused message reports 1.
    EXPECT_EQ(wav->extra, 1);
    // A message that fits must set the count back to 0, or the leftover of the refused one would
    // be counted again.
    ASSERT_EQ(decodeWav(peers::xferGen1Body(0, 0, XferTime{}, 0, 0, 1, words(1))), 0);
    EXPECT_EQ(wav->extra, 0);
    // A message too short for its format code leaves no format of the
    // packet before it: the caller names what it skips by that format.
    ASSERT_EQ(decodeWav(peers::xferGen1Body(0, 0, XferTime{}, 0, 0, 1, words(1))), 0);
    // The format code takes two bytes and this body has one, so decoding fails before any format
    // is known.
    EXPECT_EQ(decodeWav({0x00}), -1);
    EXPECT_NE(wav->format, XFER_WAVGEN1);
}

TEST(XferTime, SplitsSecondsAndMicroseconds)
{
    // A fraction of .25 is exact in binary, so splitting and joining lose nothing. The first pair
    // is read completely before the second call, and the test frees neither.
    xfer_time_pair *p = xfer_time(1000000000.25);
    EXPECT_EQ(p->sec, 1000000000);
    EXPECT_EQ(p->usec, 250000u);
    EXPECT_DOUBLE_EQ(xfer_dtime(p), 1000000000.25);
    // Before 1970 the negative fraction is clamped to 0.
    p = xfer_time(-1.5);
    // The seconds are cut toward zero, -1.5 giving -1, and the remaining -0.5 cannot be held in
    // the unsigned usec. Such a time therefore does not survive the round trip: the pair stands
    // for -1.0.
    EXPECT_EQ(p->sec, -1);
    EXPECT_EQ(p->usec, 0u);
}

TEST(XferErrStr, GivesTheTextOfEveryCode)
{
    // The position in this table is the code minus 1, so the order is part of the check: the sixth
    // text, "server busy", belongs to code 6.
    const char *texts[] = {
        "unsupported protocol", "unrecognized request code", "unsupported format",
        "none of the requested stations/channels are available", "server fault", "server busy",
        "unauthorized connection refused by server", "request rejected by server",
        "unable to install signal handler", "implementation defined limit exceeded", "illegal data received",
        "message too large to receive", "connection timed out", "no connection with peer", "no peer", "I/O error",
        "can't resolve hostname/address",
    };
    for (int code = 1; code <= 17; code++) {
        xfer_errno = code;
        EXPECT_STREQ(Xfer_ErrStr(), texts[code - 1]) << code;
    }
    // Codes without a text are printed in hexadecimal, 255 as 0xff; 0 is one of them, as it means
    // that no error was set.
    xfer_errno = 0;
    EXPECT_STREQ(Xfer_ErrStr(), "unknown error 0x0");
    xfer_errno = 255;
    EXPECT_STREQ(Xfer_ErrStr(), "unknown error 0xff");
}

TEST(XferExit, EndsTheProcessWithItsStatus)
{
    // The call runs in a child process, so ending it does not end the test program; the second
    // argument, 3, must become the exit status.
    EXPECT_EXIT(Xfer_Exit(-1, 3), ::testing::ExitedWithCode(3), "");
}
