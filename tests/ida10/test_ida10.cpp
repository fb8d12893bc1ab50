// IDA10 records: types, common headers of each subformat with their time
// tags, TS, LM and CF records, time-tag checks and the Mini-SEED header.
#include "ida10/ida10.h"

#include "records.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <string>
#include <vector>

using fixture::Record;

namespace {

// Epoch of 1999-01-01, from which the record times count. Adding it turns beg.epoch into the Unix
// time in tbeg.
const double kEpoch1999 = 915148800.0;

// Subformat 0 carries a tag for both ends of the record. 41 samples at 40 a second span 1 s, so
// the end would be due at 1001.250. The tag says 1001.251, and the increment test relies on that
// extra millisecond.
Record sub0()
{
    Record r = fixture::ida10("TS", 0);
    r.u16(4, 0x1234);
    // Status: VLD, LKD and ETA, receiver status 3; phase 25600 is half a second early.
    fixture::sanTag(r, 6, 1000, 1000, 250, 0x061C, 25600);
    fixture::sanTag(r, 28, 1001, 1001, 251, 0x061C, 25600);
    fixture::tsFields(r, "bhz00", 0x10, 41, 40, 1);
    return r;
}

// Has a begin tag only, so the end time must be computed. The all-zero status makes the time not
// valid, and the phase of 12800 is a quarter of a second late: 2000 - 0.25 = 1999.75.
Record sub1()
{
    Record r = fixture::ida10("TS", 1);
    r.u16(4, 0x00ab);
    fixture::sanTag(r, 6, 2000, 2000, 0, 0x0000, 12800);
    r.u16(48, 500);
    fixture::tsFields(r, "lhz", 0x00, 41, 40, 1);
    return r;
}

Record sub3()
{
    Record r = fixture::ida10("TS", 3);
    r.u16(4, 0x0042);
    // The two 64-bit counts differ by 10000 ticks of 10 microseconds, which puts the record 0.1 s
    // after second 500.
    r.u32(6, 500).u64(10, 50000000).u64(18, 49990000).u16(26, 0x0006);
    r.u32(28, 7).u32(32, 0).u16(48, 200);
    fixture::tsFields(r, "bhz", 0x00, 10, 1, 1);
    return r;
}

Record sub4()
{
    Record r = fixture::ida10("TS", 4);
    r.u64(4, 0x0102030405060708ULL);
    // The seconds add up as 100 + 10 + 31536000, the last being the 365 days from 1999 to 2000.
    // The fraction is 500 microseconds plus 3 ns less 2 microseconds, that is 0.000498003 s.
    r.u32(12, 100).u32(16, 10).u32(20, 500).u32(24, 3).u32(28, 2).u16(32, 0).u8(34, 0x4E);
    r.u32(36, 9).u32(40, 11).text(44, "XXIU").u16(48, 100);
    fixture::tsFields(r, "bhz", 0x30, 10, 1, 1);
    return r;
}

Record sub5()
{
    Record r = fixture::ida10("TS", 5);
    // The time is in nanoseconds: 123456789000 is 123.456789 s. The tag occupies the ten bytes
    // from offset 10 to 19, ending with the receiver status and the flags.
    r.text(4, "ABCD").text(8, "II").u64(10, 123456789000ULL).u8(18, 5).u8(19, 0x03).u16(48, 64);
    fixture::tsFields(r, "bhz", 0x00, 10, 1, 1);
    return r;
}

}  // namespace

TEST(Ida10, RecordTypes)
{
    // The third byte must be 10, so TS with 9 is no IDA10 record. The ISPLOG row passes without
    // it: its second byte 0xB6 is the complement of 'I'.
    struct Case {
        std::vector<uint8_t> head;
        int type;
    } cases[] = {
        {{'T', 'S', 10}, IDA10_TYPE_TS}, {{'C', 'A', 10}, IDA10_TYPE_CA}, {{'C', 'F', 10}, IDA10_TYPE_CF},
        {{'L', 'M', 10}, IDA10_TYPE_LM}, {{'T', 'S', 9}, 0},              {{'X', 'X', 10}, 0},
        {{'I', 0xB6, 0}, IDA10_TYPE_ISPLOG},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ida10Type(c.head.data()), c.type) << c.head[0] << c.head[1] << int(c.head[2]);
}

TEST(Ida10, CommonHeaderOfEachSubformat)
{
    struct Case {
        const char *name;
        Record rec;
        int nbytes;
        int boxid;
        double epoch;  // since 1999
        int rcvr;
        bool notvalid, eta, lkd, sflag;
        int quality;
        const char *sname;
        bool extra;
        const char *netid;
    } cases[] = {
        {"sub 0 (SAN, phase early)", sub0(), 974, 0x1234, 1000.75, 3, false, true, true, false, 1, "1234", false, "  "},
        {"sub 1 (SAN, phase late)", sub1(), 500, 0x00ab, 1999.75, 0, true, false, false, false, -2, "00ab", false, "  "},
        {"sub 3 (OFIS)", sub3(), 200, 0x0042, 500.1, 0, false, true, false, false, 6, "0042", true, "  "},
        {"sub 4 (Q330)", sub4(), 100, 0xFFFF, 31536110.000498003, 0x4E, false, true, true, false, 1, "5060708", true,
         "IU"},
        {"sub 5 (generic)", sub5(), 64, 0xFFFF, 123.456789, 5, true, true, true, true, -2, "ABCD", false, "  "},
    };
    for (const Case &c : cases) {
        IDA10_TSHDR h;
        // 64 is the 50 bytes of the common header plus 14 bytes of TS fields, and is where the
        // samples begin.
        ASSERT_EQ(ida10UnpackTSHdr(c.rec.data(), &h), 64) << c.name;
        EXPECT_EQ(h.cmn.nbytes, c.nbytes) << c.name;
        EXPECT_EQ(h.cmn.boxid, c.boxid) << c.name;
        EXPECT_NEAR(h.cmn.beg.epoch, c.epoch, 1e-6) << c.name;
        EXPECT_NEAR(h.cmn.tbeg, c.epoch + kEpoch1999, 1e-6) << c.name;
        EXPECT_DOUBLE_EQ(h.tofs, h.cmn.tbeg) << c.name;
        EXPECT_EQ(h.cmn.beg.rcvr, c.rcvr) << c.name;
        EXPECT_EQ(h.cmn.beg.notvalid, c.notvalid) << c.name;
        EXPECT_EQ(h.cmn.beg.eta, c.eta) << c.name;
        EXPECT_EQ(h.cmn.beg.lkd, c.lkd) << c.name;
        EXPECT_EQ(h.cmn.beg.sflag, c.sflag) << c.name;
        EXPECT_EQ(ida10ClockQuality(&h.cmn.beg), c.quality) << c.name;
        // The name is the box number in hexadecimal, padded to four digits for subformats 0, 1 and
        // 3. Subformat 4 uses the low half of its serial number without the leading zero, and
        // subformat 5 the text in the record.
        EXPECT_STREQ(h.sname, c.sname) << c.name;
        EXPECT_EQ(h.cmn.extra.valid, c.extra) << c.name;
        EXPECT_STREQ(h.cmn.extra.netid, c.netid) << c.name;
    }
    IDA10_CMNHDR cmn;
    Record sub4rec = sub4();
    ASSERT_EQ(ida10UnpackCmnHdr(sub4rec.data(), &cmn), 50);
    EXPECT_EQ(cmn.serialno, 0x0102030405060708ULL);
    EXPECT_EQ(cmn.extra.seqno, 9u);
    EXPECT_EQ(cmn.extra.tstamp, 11u);
    Record bad = sub1();
    bad.u8(3, 9);
    // An unknown subformat returns 0, where success returns the header length.
    EXPECT_EQ(ida10UnpackCmnHdr(bad.data(), &cmn), 0);
}

TEST(Ida10, SanPhaseSignRule)
{
    // A second has 51200 phase steps of 19531.25 ns. From 25600 upward the value stands for itself
    // less 51200, so 25600 is -0.5 s and 51199 is one step below zero. Fractions of a nanosecond
    // are dropped towards zero: 25599 steps are 499980468.75 ns.
    EXPECT_EQ(ida10SanPhaseToNanosec(25600), -500000000LL);
    EXPECT_EQ(ida10SanPhaseToNanosec(12800), 250000000LL);
    EXPECT_EQ(ida10SanPhaseToNanosec(25599), 499980468LL);
    EXPECT_EQ(ida10SanPhaseToNanosec(51199), -19531LL);
}

TEST(Ida10, SampleIntervalsAndEndTime)
{
    // A positive f is a rate divided by the size of m: 20 and 10 give 2 a second, or 0.5 s. A
    // negative f is a period in seconds, so -10 and -2 give 5 s. A zero in either leaves interval
    // and rate at 0 and must not cause a division.
    struct Case {
        int16_t f, m;
        long long ns;
    } cases[] = {{40, 1, 25000000}, {-10, 1, 10000000000LL}, {20, 10, 500000000}, {1, -10, 10000000000LL},
                 {-10, -2, 5000000000LL}, {0, 1, 0}, {5, 0, 0}};
    for (const Case &c : cases) {
        Record r = sub1();
        fixture::tsFields(r, "lhz", 0x00, 41, c.f, c.m);
        IDA10_TSHDR h;
        ASSERT_EQ(ida10UnpackTSHdr(r.data(), &h), 64);
        EXPECT_EQ(h.nsint, c.ns) << c.f << "/" << c.m;
        EXPECT_DOUBLE_EQ(h.srate, c.ns ? 1e9 / c.ns : 0.0) << c.f << "/" << c.m;
    }
    // One tag: the end tag is the begin tag moved by 40 intervals of 25 ms.
    Record r = sub1();
    IDA10_TSHDR h;
    ASSERT_EQ(ida10UnpackTSHdr(r.data(), &h), 64);
    EXPECT_EQ(h.cmn.end.sys - h.cmn.beg.sys, 1000000000LL);
    EXPECT_EQ(h.cmn.end.san.sys_sec, 2001u);
    EXPECT_EQ(h.cmn.end.san.sys_msc, 0u);
    EXPECT_NEAR(h.tols - h.tofs, 1.0, 1e-9);
}

TEST(Ida10, IncrementErrorAgainstTheEndTagAndThePreviousRecord)
{
    Record r = sub0();
    IDA10_TSHDR h;
    ASSERT_EQ(ida10UnpackTSHdr(r.data(), &h), 64);
    int sign = 0;
    UINT64 err = 0;
    // The end tag is 1 ms later than 40 intervals after the begin tag.
    ASSERT_EQ(ida10TtagIncrErr(nullptr, &h, &sign, &err), 0);
    // sign tells the direction and err holds the size in nanoseconds, here the one millisecond.
    EXPECT_EQ(sign, 1);
    EXPECT_EQ(err, 1000000u);
    EXPECT_FALSE(h.incerr.ok);
    EXPECT_FALSE(h.incerr.suspect);

    // The next record starting one interval after the previous record's end tag.
    Record next = sub0();
    // The previous end tag at 1001.251 plus one 25 ms interval is 1001.276. Given a previous
    // header, the comparison is made between records and not within one.
    fixture::sanTag(next, 6, 1001, 1001, 276, 0x061C, 25600);
    fixture::sanTag(next, 28, 1002, 1002, 276, 0x001C, 25600);  // still valid
    IDA10_TSHDR h2;
    ASSERT_EQ(ida10UnpackTSHdr(next.data(), &h2), 64);
    ASSERT_EQ(ida10TtagIncrErr(&h, &h2, &sign, &err), 0);
    EXPECT_EQ(sign, 0);
    EXPECT_EQ(err, 0u);
    EXPECT_TRUE(h2.incerr.ok);

    // Both outputs are required: a null sign pointer gives -1.
    EXPECT_EQ(ida10TtagIncrErr(nullptr, &h, nullptr, &err), -1);
    Record other = sub0();
    // At 20 samples a second instead of 40 the two records share no interval to predict the next
    // tag with, hence -2.
    fixture::tsFields(other, "bhz00", 0x10, 41, 20, 1);
    IDA10_TSHDR h3;
    ASSERT_EQ(ida10UnpackTSHdr(other.data(), &h3), 64);
    EXPECT_EQ(ida10TtagIncrErr(&h, &h3, &sign, &err), -2);
}

TEST(Ida10, TimeSeriesSamples)
{
    Record r = sub1();
    fixture::tsFields(r, "lhz", 0x10, 3, 1, 1);
    r.u16(64, 1).u16(66, static_cast<uint16_t>(-2)).u16(68, 32767);
    // Static storage keeps this large buffer off the stack. Each unpack reuses it, so the samples
    // are checked before the next call.
    static IDA10_TS ts;
    ASSERT_TRUE(ida10UnpackTS(r.data(), &ts));
    EXPECT_EQ(ts.hdr.datatype, IDA10_DATA_INT16);
    EXPECT_EQ(ts.data.int16[0], 1);
    EXPECT_EQ(ts.data.int16[1], -2);
    EXPECT_EQ(ts.data.int16[2], 32767);

    std::vector<int32_t> samples = {5, -5, 70000};
    Record r32 = fixture::ts32(samples);
    ASSERT_TRUE(ida10UnpackTS(r32.data(), &ts));
    EXPECT_EQ(std::vector<int32_t>(ts.data.int32, ts.data.int32 + 3), samples);

    // 4081 32-bit samples do not fit; nor do samples past the record's nbytes.
    Record big = fixture::ts32(std::vector<int32_t>(4081, 1));
    EXPECT_FALSE(ida10UnpackTS(big.data(), &ts));
    Record past = sub1();
    fixture::tsFields(past, "lhz", 0x00, 200, 1, 1);  // 800 bytes in a record of 500
    EXPECT_FALSE(ida10UnpackTS(past.data(), &ts));
    Record comp = sub1();
    // Format 0x01 differs from the accepted 0x00 in its low digit and is refused as unsupported,
    // which errno tells apart from a damaged record.
    fixture::tsFields(comp, "lhz", 0x01, 3, 1, 1);
    errno = 0;
    EXPECT_FALSE(ida10UnpackTS(comp.data(), &ts));
    EXPECT_EQ(errno, ENOTSUP);
}

TEST(Ida10, LogAndConfigurationRecords)
{
    Record lm = fixture::ida10("LM", 1);
    // The byte count of 20 starts at offset 50 and so includes the two bytes of the text length.
    // The final newline is not kept in the result.
    lm.u16(48, 20).u16(50, 6).text(52, "hello\n");
    static IDA10_LM log;
    ASSERT_TRUE(ida10UnpackLM(lm.data(), &log));
    EXPECT_STREQ(log.text, "hello");
    // At most 20 - 2 = 18 bytes of text fit. The 1024-byte buffer does hold 19, so it is the
    // declared length that must be respected.
    lm.u16(50, 19);  // text longer than the record
    EXPECT_FALSE(ida10UnpackLM(lm.data(), &log));

    Record cf = fixture::ida10("CF", 1);
    // Of the 10 bytes the two words take 4, which leaves the 6 reported in cfg.nbytes.
    cf.u16(48, 10).u16(50, 3).u16(52, 4).text(54, "abcdef");
    static IDA10_CF cfg;
    ASSERT_TRUE(ida10UnpackCF(cf.data(), &cfg));
    EXPECT_EQ(cfg.word1, 3);
    EXPECT_EQ(cfg.word2, 4);
    ASSERT_EQ(cfg.nbytes, 6);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(cfg.data), 6), "abcdef");
    // 0 and 3 cannot hold the two words, and the last value leaves one data byte more than
    // IDA10_MAXDATALEN.
    for (uint16_t nbytes : {0, 3, IDA10_MAXDATALEN + 5}) {
        cf.u16(48, nbytes);
        EXPECT_FALSE(ida10UnpackCF(cf.data(), &cfg)) << nbytes;
    }
    // A TS record is neither.
    Record ts = sub1();
    EXPECT_FALSE(ida10UnpackLM(ts.data(), &log));
    EXPECT_FALSE(ida10UnpackCF(ts.data(), &cfg));
}

TEST(Ida10, GenericTagPacksAsItUnpacks)
{
    Record r = sub5();
    IDA10_CMNHDR cmn;
    ASSERT_EQ(ida10UnpackCmnHdr(r.data(), &cmn), 50);
    UINT8 out[10];
    ASSERT_EQ(ida10PackGenericTtag(out, &cmn.beg), 10);
    // Compares with the tag's original ten bytes, so the packer must reproduce the time, the
    // receiver status and the flags exactly.
    EXPECT_EQ(std::vector<uint8_t>(out, out + 10), std::vector<uint8_t>(r.b.begin() + 10, r.b.begin() + 20));
}

TEST(Ida10, MiniSeedHeaderOfATimeSeries)
{
    Record r = sub0();
    LISS_MSEED_HDR h;
    ASSERT_TRUE(ida10ToMseed(r.data(), 512, 17, 'D', nullptr, "ii", &h));
    // With no station given, the name comes from the record. The network and channel are put in
    // upper case, and bhz00 is split into channel and location.
    EXPECT_STREQ(h.staid, "1234");
    EXPECT_STREQ(h.netid, "II");
    EXPECT_STREQ(h.chnid, "BHZ");
    EXPECT_STREQ(h.locid, "00");
    EXPECT_EQ(h.b1000.format, LISS_INT16);
    // The length is stored as a power of two: 512 is 2 to the 9th.
    EXPECT_EQ(h.b1000.reclen, 9);
    EXPECT_EQ(h.b1000.order, 1);
    EXPECT_EQ(h.ioflags, LISS_IOFLAG_LOCKED);
    EXPECT_EQ(h.nsamp, 41);
    EXPECT_EQ(h.bod, 64);
    EXPECT_NEAR(h.tstart, 1000.75 + kEpoch1999, 1e-6);

    // A long station name supplies both parts: four characters of station, then two of network
    // that replace the "II" argument. The seventh is dropped.
    ASSERT_TRUE(ida10ToMseed(r.data(), 4096, 1, 'D', "ABCDEFG", "II", &h));
    EXPECT_STREQ(h.staid, "ABCD");
    EXPECT_STREQ(h.netid, "EF");
    Record shortName = sub1();
    ASSERT_TRUE(ida10ToMseed(shortName.data(), 512, 1, 'D', "X", "II", &h));
    EXPECT_STREQ(h.chnid, "LHZ");
    EXPECT_STREQ(h.locid, "  ");
    EXPECT_EQ(h.ioflags, 0);

    // 500 is not a power of two, so it cannot be written as a record length.
    EXPECT_FALSE(ida10ToMseed(r.data(), 500, 1, 'D', nullptr, "II", &h));
    Record int8 = sub1();
    fixture::tsFields(int8, "lhz", 0x20, 3, 1, 1);
    EXPECT_FALSE(ida10ToMseed(int8.data(), 512, 1, 'D', nullptr, "II", &h));
}

TEST(Ida10, TimeTagReportRepeatsItsHeadingAndSeesAStuckReceiver)
{
    char *text = nullptr;
    size_t len = 0;
    FILE *fp = open_memstream(&text, &len);
    ASSERT_NE(fp, nullptr);
    IDA10_TTAG_HISTORY history;
    // The history carries the line count and the previous tag from call to call, so it is set up
    // once, before the loop.
    ida10InitTtagHistory(&history);
    for (int i = 0; i < 26; i++) {
        Record r = sub1();
        // The external time stands still from the second record on while the system time moves.
        fixture::sanTag(r, 6, 2000, 2000 + static_cast<uint32_t>(i), 0, 0x0010, 0);
        IDA10_TSHDR h;
        ASSERT_EQ(ida10UnpackTSHdr(r.data(), &h), 64);
        ida10PrintTSttag(fp, &h, &history);
    }
    // open_memstream guarantees text and len only after a flush or close. The buffer then belongs
    // to the caller, hence the free below.
    fclose(fp);
    std::string out(text, len);
    free(text);
    size_t first = out.find("Recno Stream  Ext Time --- System");
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(out.find("Recno Stream  Ext Time --- System", first + 1), std::string::npos);  // again at line 26
    EXPECT_NE(out.find("       26 lhz"), std::string::npos);
    int stuck = 0;
    for (size_t at = out.find(", GPS stuck"); at != std::string::npos; at = out.find(", GPS stuck", at + 1))
        stuck++;
    // The first record has no predecessor to compare with, which leaves 25 of the 26.
    EXPECT_EQ(stuck, 25);  // every line after the first
    Record gen = sub5();
    IDA10_TSHDR h;
    ASSERT_EQ(ida10UnpackTSHdr(gen.data(), &h), 64);
    fp = open_memstream(&text, &len);
    ida10PrintTSttag(fp, &h, &history);
    fclose(fp);
    // A generic tag does not stop the report: a message with its type number is printed instead.
    EXPECT_NE(std::string(text, len).find("need to add support for ttag->type 4 in PrintTtag"), std::string::npos);
    free(text);
}
