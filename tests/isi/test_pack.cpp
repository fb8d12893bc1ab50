// Wire form of the ISI payload records: every record against a byte
// fixture, the stream-name normalisation, and the checked unpackers that
// guard frames received from a server.
#include "isi/isi.h"

#include "fixture.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Pack must give exactly the fixture (and write nothing past it); unpack
// must consume the fixture and give a record that packs back to it, which
// checks every wire field of the unpacked record against the fixture.
template <typename T>
void CheckFixture(const char* name, const T& rec, const std::vector<uint8_t>& fixture,
                  int (*pack)(UINT8*, const T*), int (*unpack)(const UINT8*, T*), T* back)
{
    SCOPED_TRACE(name);
    // Four spare bytes filled with 0xEE stand behind the record to catch a packer that writes too
    // far.
    std::vector<uint8_t> buf(fixture.size() + 4, 0xEE);
    EXPECT_EQ(pack(buf.data(), &rec), (int) fixture.size());
    EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + fixture.size()), fixture);
    EXPECT_EQ(buf[fixture.size()], 0xEE) << "wrote past the record";

    // A field the unpacker forgets keeps its 0x55 bytes, which then show up when the record is
    // packed again.
    memset((void*) back, 0x55, sizeof(T));
    EXPECT_EQ(unpack(fixture.data(), back), (int) fixture.size());
    std::vector<uint8_t> again(fixture.size() + 4, 0xEE);
    EXPECT_EQ(pack(again.data(), back), (int) fixture.size());
    EXPECT_EQ(again, buf);
}

ISI_STREAM_NAME Name(const char* sta, const char* chn, const char* loc)
{
    ISI_STREAM_NAME name;
    isiStaChnLocToStreamName(sta, chn, loc, &name);
    return name;
}

// Twelve bytes: seven for the station, filled up with zeros, three for the channel and two for the
// location.
const char kNameBytes[] = "41 42 43 00 00 00 00 42 48 5A 30 30";  // ABC, BHZ, 00

TEST(IsiPack, SmallRecords)
{
    ISI_STREAM_NAME name = Name("ABC", "BHZ", "00"), nameBack;
    CheckFixture("stream name", name, Hex(kNameBytes), isiPackStreamName, isiUnpackStreamName, &nameBack);
    // chnloc isn't on the wire; the unpacker joins it again from channel and location.
    EXPECT_STREQ(nameBack.chnloc, "BHZ00");

    ISI_TSTAMP ts = {1.0, 0x1234}, tsBack;
    CheckFixture("time stamp", ts, Hex("3F F0 00 00 00 00 00 00 12 34"), isiPackTstamp, isiUnpackTstamp, &tsBack);
    EXPECT_EQ(tsBack.value, 1.0);
    EXPECT_EQ(tsBack.status, 0x1234);

    // The third member, 123.0, doesn't travel: the wire form is two 16-bit numbers, -2 being FF
    // FE.
    ISI_SRATE sr = {40, -2, 123.0}, srBack;
    CheckFixture("sample rate", sr, Hex("00 28 FF FE"), isiPackSrate, isiUnpackSrate, &srBack);
    EXPECT_EQ(srBack.factor, 40);
    EXPECT_EQ(srBack.multiplier, -2);

    ISI_COORDS co = {1.0f, -2.0f, 0.5f, 0.0f}, coBack;
    CheckFixture("coordinates", co, Hex("3F800000 C0000000 3F000000 00000000"), isiPackCoords, isiUnpackCoords,
                 &coBack);

    ISI_INST inst = {1.0f, 2.0f, 0.0f, 90.0f, "STS1"}, instBack;
    CheckFixture("instrument", inst, Hex("3F800000 40000000 00000000 42B40000 53 54 53 31 00 00 00"), isiPackInst,
                 isiUnpackInst, &instBack);
    EXPECT_STREQ(instBack.type, "STS1");

    ISI_DATUM_DESCRIPTION desc = {ISI_COMP_IDA, ISI_TYPE_INT32, ISI_ORDER_BIGENDIAN, 4}, descBack;
    CheckFixture("datum description", desc, Hex("02 03 01 04"), isiPackDatumDescription, isiUnpackDatumDescription,
                 &descBack);

    ISI_CD_STATUS cd = {{0x0A, 0x0B, 0x0C, 0x0D}, 2.0, 0x01020304}, cdBack;
    CheckFixture("cd status", cd, Hex("0A0B0C0D 40000000 00000000 01020304"), isiPackCdstatus, isiUnpackCdstatus,
                 &cdBack);

    // The counter's two halves differ, so a packer that swapped them would be caught. Signature 4
    // bytes and counter 8 make 12.
    ISI_SEQNO seq = {0xFFFFFFFEu, 0x0000000100000002ull}, seqBack;
    CheckFixture("seqno", seq, Hex("FFFFFFFE 00000001 00000002"), isiPackSeqno, isiUnpackSeqno, &seqBack);
    EXPECT_EQ(seqBack.counter, 0x0000000100000002ull);
}

TEST(IsiPack, RequestRecords)
{
    // Only the name and the two times travel, 12 + 8 + 8 = 28 bytes; the status has no place in
    // the fixture.
    ISI_TWIND_REQUEST tw = {}, twBack;
    tw.name = Name("ABC", "BHZ", "00");
    tw.beg = 1.0;
    tw.end = -4.0;
    tw.status = ISI_COMPLETE;
    CheckFixture("time window", tw, Hex(std::string(kNameBytes) + "3FF00000 00000000 C0100000 00000000"),
                 isiPackTwindRequest, isiUnpackTwindRequest, &twBack);
    EXPECT_EQ(twBack.end, -4.0);

    // Seven characters fill the site field; unpacking terminates after them.
    ISI_SEQNO_REQUEST sq = {"ABCDEFG", {1, 2}, {0xFFFFFFFDu, 0}, ISI_INCOMPLETE}, sqBack;
    // Site 7, then two sequence numbers of 12 bytes each: 31 in all. Here too the status stays
    // behind.
    CheckFixture("seqno request", sq,
                 Hex("41424344454647 00000001 00000000 00000002 FFFFFFFD 00000000 00000000"), isiPackSeqnoRequest,
                 isiUnpackSeqnoRequest, &sqBack);
    EXPECT_STREQ(sqBack.site, "ABCDEFG");

    // A flag of 0 is the whole record, one byte. With flag 1 the name and two time stamps follow:
    // 1 + 12 + 10 + 10 = 33.
    ISI_CONTENTS none = {0, {}, {}, {}}, back;
    CheckFixture("contents without stream", none, Hex("00"), isiPackContents, isiUnpackContents, &back);
    ISI_CONTENTS full = {1, Name("ABC", "BHZ", "00"), {1.0, 1}, {2.0, 2}};
    CheckFixture("contents", full,
                 Hex(std::string("01") + kNameBytes + "3FF00000 00000000 0001 40000000 00000000 0002"),
                 isiPackContents, isiUnpackContents, &back);
}

// ABC.BHZ.00, factor 40 multiplier 1, tofs 1.0/0, tols 2.0/1, status,
// nsamp 3, nbytes 5, desc idacmp int32 big-endian 4: note nbytes before desc.
const char kTsHeader[] =
    "41 42 43 00 00 00 00 42 48 5A 30 30  0028 0001"
    "3FF00000 00000000 0000  40000000 00000000 0001"
    "0A0B0C0D 00000000 00000000 00000007"
    "00000003 00000005 02 03 01 04";

// Holds the same values as kTsHeader. The fields add up to 64 bytes: name 12, rate 4, times 10
// each, status 16, nsamp 4, nbytes 4 and description 4.
ISI_GENERIC_TSHDR TsHeader()
{
    ISI_GENERIC_TSHDR hdr;
    isiInitGenericTSHDR(&hdr);
    hdr.name = Name("ABC", "BHZ", "00");
    hdr.srate.factor = 40;
    hdr.srate.multiplier = 1;
    hdr.tofs = {1.0, 0};
    hdr.tols = {2.0, 1};
    hdr.status = {{0x0A, 0x0B, 0x0C, 0x0D}, 0.0, 7};
    hdr.nsamp = 3;
    hdr.desc = {ISI_COMP_IDA, ISI_TYPE_INT32, ISI_ORDER_BIGENDIAN, 4};
    hdr.nbytes = 5;
    return hdr;
}

TEST(IsiPack, GenericTimeSeries)
{
    ISI_GENERIC_TSHDR back;
    CheckFixture("header", TsHeader(), Hex(kTsHeader), isiPackGenericTSHDR, isiUnpackGenericTSHDR, &back);
    EXPECT_EQ(back.nsamp, 3u);
    EXPECT_EQ(back.nbytes, 5u);
    EXPECT_EQ(back.desc.type, ISI_TYPE_INT32);

    // The samples stay where they are in the payload.
    std::vector<uint8_t> payload = Hex(std::string(kTsHeader) + "14 04 0F 9B 03");
    ISI_GENERIC_TS ts;
    isiInitGenericTS(&ts);
    EXPECT_EQ(isiUnpackGenericTS(payload.data(), &ts), 69);
    // data points into payload, not at a copy, so payload must outlive ts. nalloc 0 marks samples
    // the record doesn't own.
    EXPECT_EQ(ts.data, payload.data() + 64);
    EXPECT_EQ(ts.nalloc, 0u);
    EXPECT_EQ(isiUnpackGenericTSChecked(payload.data(), payload.size(), &ts), 69);

    // A record that owned a sample buffer gives it up (the sanitizer sees a
    // leak otherwise).
    ISI_GENERIC_TS* owner = isiCreateGenericTS();
    owner->data = (UINT8*) malloc(32);
    owner->nalloc = 32;
    // The unpacker has to release the 32-byte buffer before it points data at the payload, and set
    // nalloc to 0, or the destroy call below would try to free memory that belongs to the vector.
    EXPECT_EQ(isiUnpackGenericTSChecked(payload.data(), payload.size(), owner), 69);
    EXPECT_EQ(owner->nalloc, 0u);
    EXPECT_EQ(isiDestroyGenericTS(owner), nullptr);

    // nbytes 0: exactly the header, the sample pointer at its end.
    std::vector<uint8_t> empty = Hex(kTsHeader);
    // nbytes fills bytes 56 to 59, high byte first, so clearing the last one turns 5 into 0.
    empty[59] = 0;
    EXPECT_EQ(isiUnpackGenericTS(empty.data(), &ts), 64);
    EXPECT_EQ(ts.data, empty.data() + 64);
}

TEST(IsiPack, ListEntries)
{
    ISI_STREAM_CNF cnf = {Name("ABC", "BHZ", "00"), {40, 1, 0.0}, {1.0f, -2.0f, 0.5f, 0.0f},
                          {1.0f, 2.0f, 0.0f, 90.0f, "STS1"}};
    ISI_STREAM_CNF cnfBack;
    CheckFixture("configuration", cnf,
                 Hex(std::string(kNameBytes) + "0028 0001 3F800000 C0000000 3F000000 00000000"
                                               "3F800000 40000000 00000000 42B40000 53 54 53 31 00 00 00"),
                 isiPackStreamCnf, isiUnpackStreamCnf, &cnfBack);

    // A time of -1.0 packs as a normal double, BFF00000 00000000. The record takes 48 bytes: name
    // 12, two stamps of 10, an 8-byte double and two 4-byte counts.
    ISI_STREAM_SOH soh = {Name("ABC", "BHZ", "00"), {1.0, 0}, {-1.0, 0}, 0.5, 3, 0x10000};
    ISI_STREAM_SOH sohBack;
    CheckFixture("state of health", soh,
                 Hex(std::string(kNameBytes) + "3FF00000 00000000 0000 BFF00000 00000000 0000"
                                               "3FE00000 00000000 00000003 00010000"),
                 isiPackStreamSoh, isiUnpackStreamSoh, &sohBack);

    ISI_REPORT_ENTRY rep = {7, 3, {'a', 'b', 'c'}}, repBack;
    CheckFixture("report entry", rep, Hex("0007 00000003 616263"), isiPackReportEntry, isiUnpackReportEntry,
                 &repBack);
}

TEST(IsiPack, ReportEntryOverLongLength)
{
    // A length past the data field goes out, and comes in, as no data.
    ISI_REPORT_ENTRY rep = {7, 600, {}};
    uint8_t buf[16];
    // The length field is rewritten to 0 along with the data, so a reader never sees a count
    // without bytes behind it.
    EXPECT_EQ(isiPackReportEntry(buf, &rep), 6);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 6), Hex("0007 00000000"));

    std::vector<uint8_t> in = Hex("0007 00000258");
    ISI_REPORT_ENTRY back;
    EXPECT_EQ(isiUnpackReportEntry(in.data(), &back), 6);
    EXPECT_EQ(back.len, 0u);
    // 600 announced bytes with none present still pass the checked unpacker, because an over-long
    // length counts as 0 before the payload size is compared. A length that fits the field but not
    // the payload is refused, as the report data case further down shows.
    EXPECT_EQ(isiUnpackReportEntryChecked(in.data(), in.size(), &back), 6);
}

TEST(IsiPack, StreamNameNormalisation)
{
    struct Case {
        const char *sta, *chn, *loc;
        const char *wantSta, *wantChn, *wantLoc, *wantChnloc;
    };
    // Station, channel and location are cut to 7, 3 and 2 characters. A null location is taken
    // from characters 4 and 5 of a five-character channel; with four characters, as in BHZZ, the
    // location becomes two blanks instead.
    const Case cases[] = {
        {"ABCDEFGHI", "BHZ", "00", "ABCDEFG", "BHZ", "00", "BHZ00"},
        {"ABC", "BHZ00", nullptr, "ABC", "BHZ", "00", "BHZ00"},   // a 5-character channel carries the location
        {"ABC", "BHZ", "  ", "ABC", "BHZ", "  ", "BHZ"},
        {"ABC", "BHZZ", nullptr, "ABC", "BHZ", "  ", "BHZZ"},     // chnloc keeps the channel as given
        {"ABC", "LONGCHAN", "1234", "ABC", "LON", "12", "LON12"},
    };
    for (const Case& c : cases) {
        // The location stays out of the trace text, since it is null in two rows and a string
        // can't be built from that.
        SCOPED_TRACE(std::string(c.sta) + "/" + c.chn);
        ISI_STREAM_NAME name = Name(c.sta, c.chn, c.loc);
        EXPECT_STREQ(name.sta, c.wantSta);
        EXPECT_STREQ(name.chn, c.wantChn);
        EXPECT_STREQ(name.loc, c.wantLoc);
        EXPECT_STREQ(name.chnloc, c.wantChnloc);
    }

    // A name without location goes out with two blanks, and comes back with
    // the channel alone as chnloc.
    ISI_STREAM_NAME parsed, back;
    ASSERT_TRUE(isiStringToStreamName("ABC.BHZ", &parsed));
    uint8_t buf[ISI_STREAM_NAME_SIZE];
    isiPackStreamName(buf, &parsed);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 12), Hex("41 42 43 00 00 00 00 42 48 5A 20 20"));
    isiUnpackStreamName(buf, &back);
    EXPECT_STREQ(back.loc, "  ");
    EXPECT_STREQ(back.chnloc, "BHZ");

    ISI_STREAM_NAME joined = Name("ABC", "BHZ", "00");
    // Changing chnloc leaves chn and loc at BHZ and 00 until isiChnlocToChnLoc splits it again.
    strcpy(joined.chnloc, "LHZ10");
    isiChnlocToChnLoc(&joined);
    EXPECT_STREQ(joined.chn, "LHZ");
    EXPECT_STREQ(joined.loc, "10");
}

TEST(IsiPack, CheckedUnpackersRefuseShortPayloads)
{
    std::vector<uint8_t> ts = Hex(std::string(kTsHeader) + "14 04 0F 9B 03");
    // Larger than the records unpacked from it, so an unpacker that ignored the stated size would
    // return a wrong value and not read outside the vector.
    std::vector<uint8_t> big(128, 0);
    ISI_STREAM_NAME name;
    ISI_TWIND_REQUEST tw;
    ISI_SEQNO_REQUEST sq;
    ISI_CONTENTS co;
    ISI_GENERIC_TS gts;
    ISI_STREAM_CNF cnf;
    ISI_STREAM_SOH soh;
    ISI_REPORT_ENTRY rep;
    // Flag 1 makes 33 bytes necessary; with flag 0 a single byte would do and the short case would
    // prove nothing.
    std::vector<uint8_t> contents(33, 0);
    contents[0] = 1;
    std::vector<uint8_t> report = Hex("0007 00000003 6162");  // says 3, carries 2

    struct Case {
        const char* name;
        int got;
    };
    // Each size is one byte below what the record needs, for example 11 of 12 for the name, 63 of
    // 64 for the header and 68 of 69 with its samples. The calls run while the table is built; the
    // loop only looks at the results.
    const Case cases[] = {
        {"stream name", isiUnpackStreamNameChecked(big.data(), 11, &name)},
        {"time window", isiUnpackTwindRequestChecked(big.data(), 27, &tw)},
        {"seqno request", isiUnpackSeqnoRequestChecked(big.data(), 30, &sq)},
        {"contents", isiUnpackContentsChecked(contents.data(), 32, &co)},
        {"header", isiUnpackGenericTSChecked(ts.data(), 63, &gts)},
        {"samples", isiUnpackGenericTSChecked(ts.data(), ts.size() - 1, &gts)},
        {"configuration", isiUnpackStreamCnfChecked(big.data(), 54, &cnf)},
        {"state of health", isiUnpackStreamSohChecked(big.data(), 47, &soh)},
        {"report header", isiUnpackReportEntryChecked(report.data(), 5, &rep)},
        {"report data", isiUnpackReportEntryChecked(report.data(), report.size(), &rep)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, -1) << c.name;

    errno = 0;
    EXPECT_EQ(isiUnpackStreamSohChecked(big.data(), 47, &soh), -1);
    EXPECT_EQ(errno, EBADMSG);
    errno = 0;
    // A null payload is the caller's mistake, EINVAL, and is told apart from a payload that is too
    // short, EBADMSG.
    EXPECT_EQ(isiUnpackGenericTSChecked(nullptr, 100, &gts), -1);
    EXPECT_EQ(errno, EINVAL);

    // Exactly the size is enough; a huge nbytes does not wrap the check.
    EXPECT_EQ(isiUnpackStreamSohChecked(big.data(), 48, &soh), 48);
    EXPECT_EQ(isiUnpackContentsChecked(contents.data(), 33, &co), 33);
    std::vector<uint8_t> huge = ts;
    // Sets nbytes to 0xFFFFFFFF. Added to 64 in 32 bits that gives 63, which would pass for a
    // record that fits in 69 bytes.
    huge[56] = huge[57] = huge[58] = huge[59] = 0xFF;
    EXPECT_EQ(isiUnpackGenericTSChecked(huge.data(), huge.size(), &gts), -1);
}

}  // namespace
