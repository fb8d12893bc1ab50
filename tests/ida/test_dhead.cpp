// Record kinds and data headers of the older IDA revisions, and stream
// naming without a channel map.
#include "ida/ida.h"

#include "../ida10/records.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>

using fixture::Record;

namespace {

// Each test gets a freshly initialised handle that is cleared afterwards. The header d is reused
// by successive decodes within a test, so a field that must outlive the next decode has to be
// copied first.
class Dhead : public ::testing::Test {
protected:
    void SetUp() override { idaInitHandle(&ida); }
    void TearDown() override { idaClearHandle(&ida); }
    // The revision is taken from the handle, not from the record, so the same bytes can be read
    // under several revisions. The result is ida_dhead's own code: 0, or a negative number that
    // tells which check refused the record.
    int decode(int rev, const Record &r)
    {
        ida.rev.value = rev;
        return ida_dhead(&ida, &d, r.data());
    }
    IDA ida;
    IDA_DHDR d;
};

// Epoch of 2011-01-01.
const double k2011 = 1293840000.0;

// A revision 5 to 9 data record: 'D' and its complement, times, flags.
Record rev5(int16_t atod = 1, int16_t flags = 0x0003, int16_t chan = 5, int16_t filter = 2, int16_t stream = 7,
            int16_t nsamp = 480)
{
    // The defaults form a record that revision 5 accepts, so a test overrides just the field it is
    // about and any refusal can be traced to that field.
    Record r;
    r.u8(0, 'D').u8(1, static_cast<uint8_t>(~'D'));
    r.u16(6, 2011).u16(8, 5);
    // External seconds start the year at 86400, not at 0: 86400 + 3600 is one hour into 2011,
    // which the tests expect back as k2011 + 3600.
    r.u32(10, 1000).u32(14, 86400 + 3600).u32(18, 1000).u8(22, 'A');
    r.u16(24, static_cast<uint16_t>(atod));
    r.u16(34, static_cast<uint16_t>(flags)).u16(36, static_cast<uint16_t>(chan)).u16(38, static_cast<uint16_t>(filter));
    r.u16(40, static_cast<uint16_t>(nsamp));
    r.u32(42, 3000).u32(46, 86400 + 3610).u32(50, 3000).u8(54, 'A');
    r.u16(56, static_cast<uint16_t>(stream));
    return r;
}

}  // namespace

TEST(IdaRtype, KindsByRevision)
{
    // In the rows for revisions 5 to 9 the second byte must be the complement of the first: 'D' is
    // 0x44, so 0xBB passes and a second 'D' is corrupt. 'Q' with its proper 0xAE is well formed
    // but unknown. The rows for revisions 2 to 4 are recognised with a zero there, and those for
    // revision 0 by their leading text.
    struct Case {
        int rev;
        std::vector<uint8_t> head;
        int kind;
    } cases[] = {
        {5, {'D', 0xBB}, IDA_DATA},      {5, {'D', 'D'}, IDA_CORRUPT},   {9, {'A', 0xBE}, IDA_DATA},
        {7, {'C', 0xBC}, IDA_CONFIG},    {8, {'L', 0xB3}, IDA_LOG},      {6, {'Q', 0xAE}, IDA_UNKNOWN},
        {3, {'D', 0}, IDA_DATA},         {2, {'H', 0}, IDA_OLDHDR},      {4, {'R', 0}, IDA_RESERVED},
        {0, {'t', 'a', 'p', 'e', 'd', 'm', 'p', 0}, IDA_DMPREC},         {0, {'*', '*', '*', ' ', 'E', 'N', 'D', 0}, IDA_EOF},
        {0, {'S', 'o', 'v', 'i', 'e', 't', 0, 0}, IDA_LABEL},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> rec = c.head;
        rec.resize(16, 0);
        EXPECT_EQ(ida_rtype(rec.data(), c.rev), c.kind) << c.rev << " " << c.head[0];
    }
    int hlen, dlen;
    // The 960 data bytes of revision 5 are the 480 two-byte samples that rev5 declares by default.
    ida_dhlen(5, &hlen, &dlen);
    EXPECT_EQ(hlen, 60);
    EXPECT_EQ(dlen, 960);
    ida_dhlen(9, &hlen, &dlen);
    EXPECT_EQ(hlen, 64);
}

TEST_F(Dhead, Revision2)
{
    Record r;
    r.u8(0, 'D').u8(38, 'C').u8(40, 2).u8(41, 6).u16(60, 480).u32(42, 0x11223344).u32(50, 12345);
    ASSERT_EQ(decode(2, r), 0);
    EXPECT_EQ(d.form, 2);
    EXPECT_EQ(d.mode, 0);
    EXPECT_EQ(d.wrdsiz, 2);
    EXPECT_EQ(d.decim, 40);
    EXPECT_FLOAT_EQ(d.sint, 0.2f);
    EXPECT_EQ(d.last, 0x11223344u);
    EXPECT_EQ(d.beg.qual, '-');
    // The time fields all derive from the count 12345 at offset 50, in hundredths of a second.
    // 123.45 s at 200 ticks a second is 24690; the whole seconds alone give 123 * 200 = 24600; and
    // ext is 123 plus the one-day offset of 86400.
    EXPECT_EQ(d.beg.sys, 24690u);
    EXPECT_EQ(d.beg.ext, 86523u);
    EXPECT_EQ(d.beg.hz, 24600u);
    EXPECT_NEAR(d.beg.epoch, 123.45, 1e-9);
    // 480 samples span 479 intervals of 40 ticks, so the end tag marks the last sample and not the
    // start of the next record.
    EXPECT_EQ(d.end.sys, 24690u + 479 * 40);
    EXPECT_EQ(d.order, 0x76543210u);
    EXPECT_EQ(d.stream, 0);
    EXPECT_EQ(d.beg.flags, IDA_TTAG_NOTIME);  // no time-quality map

    // Each step repairs the field that failed before and breaks the next one, so the codes also
    // show the order in which the fields are checked.
    r.u8(38, 'X');
    EXPECT_EQ(decode(2, r), -101);
    r.u8(38, 'I').u8(40, 6);
    EXPECT_EQ(decode(2, r), -102);
    r.u8(40, 0).u8(41, 8);
    EXPECT_EQ(decode(2, r), -103);
}

TEST_F(Dhead, Revision3ClockExample)
{
    Record r;
    r.u8(0, 'D').u8(2, 'C').u8(3, 1).u8(4, 1).u8(5, 2).u32(6, 43200);
    r.u32(12, 43200).u16(16, 0).u32(18, 43200).u16(22, 500).u16(42, 100);
    ASSERT_EQ(decode(3, r), 0);
    EXPECT_EQ(d.beg.ext, 129600u);
    // At 200 ticks a second 43200 s is 8640000, and the 500 ms at offset 22 add 100 ticks to give
    // the system count 8640100.
    EXPECT_EQ(d.beg.hz, 8640000u);
    EXPECT_EQ(d.beg.sys, 8640100u);
    EXPECT_NEAR(d.beg.epoch, 43200.5, 1e-9);
    EXPECT_EQ(d.beg.qual, '.');
    EXPECT_EQ(d.form, 2);
    EXPECT_EQ(d.mode, 0);
    EXPECT_EQ(d.wrdsiz, 2);
    EXPECT_FLOAT_EQ(d.sint, 0.05f);
    EXPECT_EQ(d.end.sys, 8640100u + 99 * 10);

    // With a year the external time counts from the start of that year.
    r.text(52, "NRTS").u16(56, 2011);
    ASSERT_EQ(decode(3, r), 0);
    // The tolerance is wider than above because doubles near 1.3e9 are about 2.4e-7 apart, so 1e-9
    // could not be met.
    EXPECT_NEAR(d.beg.epoch, k2011 + 43200.5, 1e-6);
}

TEST_F(Dhead, Revision4)
{
    Record r;
    r.u8(0, 'D').u8(1, 'T').u8(2, 'I').u8(3, 4).u8(4, 2).u8(5, 5).u16(44, 10).u16(46, 5).u16(42, 240).u8(25, 6);
    r.u32(6, 1000).u32(12, 1000).u32(18, 1000);
    ASSERT_EQ(decode(4, r), 0);
    EXPECT_EQ(d.mode, 1);
    EXPECT_EQ(d.form, 0);
    EXPECT_EQ(d.kind, 1);
    EXPECT_EQ(d.wrdsiz, 4);
    // The tick length of 5 ms gives 1000 / 5 = 200 ticks a second, and 10 ticks of 5 ms give the
    // interval of 0.05 s.
    EXPECT_EQ(d.srate, 200);
    EXPECT_FLOAT_EQ(d.sint, 0.05f);
    EXPECT_EQ(d.beg.qual, '!');
    EXPECT_EQ(d.beg.ext, 1000u);
    // This revision keeps ext as recorded, without adding a day, but the epoch still takes 86400
    // as its zero, so 1000 comes out negative.
    EXPECT_NEAR(d.beg.epoch, 1000.0 - 86400.0, 1e-9);
    // A tick length of 0 has no sample rate.
    r.u16(46, 0);
    EXPECT_EQ(decode(4, r), -401);
}

TEST_F(Dhead, Revisions5And6)
{
    ASSERT_EQ(decode(5, rev5()), 0);
    EXPECT_EQ(d.kind, 1);
    EXPECT_EQ(d.srate, 200);
    // 2000 ticks at 200 a second make the 10 s interval. The next record has the same filter
    // number 2 but a different atod, and gets a decimation of 10 instead.
    EXPECT_EQ(d.decim, 2000);
    EXPECT_FLOAT_EQ(d.sint, 10.0f);
    EXPECT_EQ(d.ffu, 16);
    EXPECT_EQ(d.wrdsiz, 2);
    EXPECT_EQ(d.form, 2);
    EXPECT_EQ(d.mode, 0);
    EXPECT_EQ(d.chan, 5);
    EXPECT_EQ(d.stream, 7);
    EXPECT_EQ(d.nsamp, 480);
    EXPECT_EQ(d.beg.year, 2011);
    EXPECT_NEAR(d.beg.epoch, k2011 + 3600.0, 1e-6);
    EXPECT_NEAR(d.end.epoch, k2011 + 3610.0, 1e-6);
    EXPECT_EQ(d.beg.flags & IDA_TTAG_BACKWARDS, 0);

    ASSERT_EQ(decode(5, rev5(0, 0x0000, 5, 2)), 0);
    EXPECT_EQ(d.kind, 2);
    EXPECT_EQ(d.decim, 10);
    EXPECT_EQ(d.wrdsiz, 4);
    EXPECT_EQ(d.form, 4);

    // An end tag whose external time is below the begin tag's lies in the
    // next year; a system count that does not advance marks both tags.
    Record wrap = rev5();
    // 86460 is below the begin tag's 90000, so the end is placed one minute into 2012, whose epoch
    // is 1293840000 + 365 * 86400 = 1325376000. The counts of 1000 equal those of the begin tag,
    // which is enough to count as not advancing.
    wrap.u32(42, 1000).u32(46, 86400 + 60).u32(50, 1000);
    ASSERT_EQ(decode(5, wrap), 0);
    EXPECT_EQ(d.beg.year, 2011);
    EXPECT_EQ(d.end.year, 2012);
    EXPECT_NEAR(d.end.epoch, 1325376000.0 + 60.0, 1e-6);
    EXPECT_TRUE(d.beg.flags & IDA_TTAG_BACKWARDS);
    EXPECT_TRUE(d.end.flags & IDA_TTAG_BACKWARDS);

    ASSERT_EQ(decode(6, rev5(1, 0x0001, 5, 3)), 0);
    EXPECT_EQ(d.decim, 5);  // halved for filters 3 and 4
    EXPECT_FLOAT_EQ(d.sint, 0.025f);

    // Each record departs from a valid one in a single argument: channel, filter, stream, then
    // flags.
    struct Case {
        Record rec;
        int code;
    } cases[] = {{rev5(1, 3, 24), -101}, {rev5(1, 3, 5, 5), -102}, {rev5(1, 3, 5, 2, 65), -103},
                 {rev5(1, 0x0008), -104}};
    for (const Case &c : cases)
        EXPECT_EQ(decode(5, c.rec), c.code);
}

TEST_F(Dhead, Revisions7To9)
{
    // Flag 0x0008, refused above under revision 5, is accepted here together with the low bits 3.
    // The form stays 2 but the words become 4 bytes wide.
    ASSERT_EQ(decode(7, rev5(2, 0x000B)), 0);
    EXPECT_EQ(d.wrdsiz, 4);
    EXPECT_EQ(d.form, 2);
    EXPECT_EQ(d.mode, 0);
    EXPECT_EQ(d.srate, 200);
    EXPECT_EQ(d.decim, 2000);

    ASSERT_EQ(decode(7, rev5(2, 0x0001, 23, 2)), 0);
    // Rate and decimation are both half of those above, so the interval is still 1000 / 100 = 10
    // s.
    EXPECT_EQ(d.srate, 100);
    EXPECT_EQ(d.decim, 1000);
    EXPECT_EQ(d.wrdsiz, 4);  // channels 22-24 are 4-byte words
    EXPECT_EQ(d.form, 1);

    // The same bytes are decoded twice: channel 13 with filter 15 has an ffu of 16 in revision 7
    // but 0 in revision 8.
    ASSERT_EQ(decode(7, rev5(2, 0x0001, 13, 15)), 0);
    EXPECT_EQ(d.ffu, 16);
    ASSERT_EQ(decode(8, rev5(2, 0x0001, 13, 15)), 0);
    EXPECT_EQ(d.ffu, 0);

    struct Case {
        Record rec;
        int code;
    } cases[] = {{rev5(4), -701}, {rev5(2, 3, 25), -702}, {rev5(2, 3, 5, 21), -703}, {rev5(3, 0x0008), -705}};
    for (const Case &c : cases)
        EXPECT_EQ(decode(7, c.rec), c.code);
}

TEST_F(Dhead, Revision9Extras)
{
    Record r = rev5(2, 0x0001);
    // Offset 60 lies beyond the 60-byte header of revision 5 and is part of the header only
    // because revision 9 has 64 bytes.
    r.text(2, "Ida9").u32(30, 77).u32(60, 99);
    ASSERT_EQ(decode(9, r), 0);
    // Keep the unshifted time, since the next decode overwrites d.
    double plain = d.beg.epoch;
    EXPECT_TRUE(d.extra.valid);
    EXPECT_EQ(d.extra.seqno, 77u);
    EXPECT_EQ(d.extra.tstamp, 99u);

    r.u8(23, 0x11).u8(55, 1);
    ASSERT_EQ(decode(9, r), 0);
    EXPECT_EQ(d.ida9.subformat, 1);
    EXPECT_EQ(d.ida9.ida9, 1);
    EXPECT_TRUE(d.beg.flags & IDA_TTAG_DAYSHIFT);
    EXPECT_DOUBLE_EQ(d.beg.epoch, plain + 86400.0);

    r.u8(23, 0x02);
    EXPECT_EQ(decode(9, r), -901);
}

TEST_F(Dhead, UnknownRevisionsAreRefused)
{
    for (int rev : {1, 10, 11, -1}) {
        // Reset on each pass, or an ENOTSUP left by the previous revision would satisfy the check.
        // The record itself is valid under revision 5, so the revision number is what gets
        // refused.
        errno = 0;
        EXPECT_LT(decode(rev, rev5()), 0) << rev;
        EXPECT_EQ(errno, ENOTSUP) << rev;
    }
    EXPECT_EQ(decode(11, rev5()), IDA_DHEAD_UNSUPPORTED);
}

TEST_F(Dhead, StreamNamesWithoutAMap)
{
    IDA_DHDR h{};
    h.chan = 3;
    h.filter = 7;
    IDA_STREAM_NAME name;
    idaBuildStreamName(&ida, &h, &name);
    EXPECT_STREQ(name.chn, "c03");
    EXPECT_STREQ(name.loc, "07");
    EXPECT_STREQ(name.chnloc, "c0307");
    EXPECT_STREQ(name.sta, "");
    // Neither 100 nor -10 fits the two characters its part of the name has, and the whole name
    // becomes question marks instead of being cut.
    h.chan = 100;
    h.filter = -10;
    idaBuildStreamName(&ida, &h, &name);
    EXPECT_STREQ(name.chnloc, "?????");
    char buf[8];
    idaChnlocName(&ida, 3, 7, 0, buf, sizeof buf);
    EXPECT_STREQ(buf, "?????");

    // Numbers are handed out from 0 in order of first request and remembered in the handle, so
    // asking again for 1, 2 returns 0.
    EXPECT_EQ(idaFakeStreamNumber(&ida, 1, 2), 0);
    EXPECT_EQ(idaFakeStreamNumber(&ida, 1, 3), 1);
    EXPECT_EQ(idaFakeStreamNumber(&ida, 1, 2), 0);
}
