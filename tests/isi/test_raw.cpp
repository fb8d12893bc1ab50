// Raw packets: the tagged wire form against a byte fixture, round trips in
// any element order, refused lengths, zlib compression, and the stream names
// and Mini-SEED headers of IDA, IDA10 and Mini-SEED payloads.
#include "isi/isi.h"

#include "../ida10/records.h"
#include "fixture.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

namespace {

// The packet points at the caller's characters and copies nothing, so they must outlive it. Only
// the six elements that are always sent have values here: site, beg, description, len, ulen and
// payload.
ISI_RAW_PACKET Minimal(const char* payload)
{
    ISI_RAW_PACKET raw;
    EXPECT_TRUE(isiInitRawPacket(&raw, (void*) payload, (int) strlen(payload)));
    strcpy(raw.site, "ABC");
    raw.beg.signature = 0x01020304;
    raw.beg.counter = 5;
    raw.desc = {ISI_COMP_NONE, ISI_TYPE_INT32, ISI_ORDER_BIGENDIAN, 4};
    // The size given to isiInitRawPacket is only the room in the buffer; the bytes in use have to
    // be set separately.
    raw.len = raw.ulen = (UINT32) strlen(payload);
    return raw;
}

// Every optional element present.
ISI_RAW_PACKET Full(std::vector<uint8_t>& payload)
{
    ISI_RAW_PACKET raw;
    isiInitRawPacket(&raw, payload.data(), (int) payload.size());
    strcpy(raw.site, "SITE123");
    raw.beg = {0xAABBCCDDu, 0x0102030405060708ull};
    raw.end = {0x11223344u, 99};
    raw.contents.flag = 1;
    isiStaChnLocToStreamName("ANMO", "BHZ", "00", &raw.contents.name);
    raw.contents.tofs = {1000.5, 1};
    raw.contents.tols = {1010.25, 2};
    for (int i = 0; i < ISI_RAW_MSEED_LEN; ++i)
        raw.mseed[i] = (UINT8) (i + 1);
    raw.desc = {ISI_COMP_NONE, ISI_TYPE_MSEED, ISI_ORDER_BIGENDIAN, 1};
    raw.aux = 0xDEADBEEFu;
    raw.len = (UINT32) payload.size();
    raw.ulen = 12345;
    return raw;
}

void ExpectSameHeader(const ISI_RAW_PACKET& a, const ISI_RAW_PACKET& b)
{
    EXPECT_STREQ(a.site, b.site);
    EXPECT_EQ(a.beg.signature, b.beg.signature);
    EXPECT_EQ(a.beg.counter, b.beg.counter);
    EXPECT_EQ(a.end.signature, b.end.signature);
    EXPECT_EQ(a.end.counter, b.end.counter);
    EXPECT_EQ(a.contents.flag, b.contents.flag);
    if (a.contents.flag == 1) {
        EXPECT_STREQ(a.contents.name.sta, b.contents.name.sta);
        EXPECT_STREQ(a.contents.name.chnloc, b.contents.name.chnloc);
        EXPECT_EQ(a.contents.tofs.value, b.contents.tofs.value);
        EXPECT_EQ(a.contents.tols.status, b.contents.tols.status);
    }
    EXPECT_EQ(0, memcmp(a.mseed, b.mseed, ISI_RAW_MSEED_LEN));
    EXPECT_EQ(0, memcmp(&a.desc, &b.desc, sizeof a.desc));
    EXPECT_EQ(a.aux, b.aux);
    EXPECT_EQ(a.len, b.len);
    EXPECT_EQ(a.ulen, b.ulen);
}

// The elements of a packed packet, without the terminator, as byte runs.
std::vector<std::vector<uint8_t>> Elements(const std::vector<uint8_t>& bytes)
{
    // Each element is a 4-byte tag, a 4-byte length and the value. The walk steps by 8 + n, so a
    // site of 7 bytes takes it from 0 to 15, and it stops at tag 0, which has no length behind it.
    // The bytes must be a well-formed packet, as the length is used as found.
    std::vector<std::vector<uint8_t>> out;
    size_t at = 0;
    while (at + 4 <= bytes.size()) {
        INT32 tag, n;
        utilUnpackINT32(&bytes[at], &tag);
        if (tag == 0)
            break;
        utilUnpackINT32(&bytes[at + 4], &n);
        out.emplace_back(bytes.begin() + at, bytes.begin() + at + 8 + n);
        at += 8 + n;
    }
    return out;
}

std::vector<uint8_t> Element(INT32 tag, const std::vector<uint8_t>& value)
{
    std::vector<uint8_t> e(8);
    utilPackINT32(e.data(), tag);
    utilPackINT32(e.data() + 4, (INT32) value.size());
    e.insert(e.end(), value.begin(), value.end());
    return e;
}

// Adds no terminator; a list that needs one ends with kEnd.
std::vector<uint8_t> Join(const std::vector<std::vector<uint8_t>>& parts)
{
    std::vector<uint8_t> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

const std::vector<uint8_t> kEnd = {0, 0, 0, 0};

}  // namespace

TEST(IsiRaw, MinimalPacketPacksToItsSixElements)
{
    ISI_RAW_PACKET raw = Minimal("xyz");
    std::vector<uint8_t> buf(ISI_RAW_HDR_MAXLEN + 3, 0xEE);
    // Without payload bytes the packet takes 83: site 15, beg 20, description, len and ulen 12
    // each, the payload's tag and length 8, terminator 4.
    ASSERT_EQ(isiPackRawPacket(buf.data(), &raw), 83 + 3);
    const std::vector<uint8_t> expected = Hex(
        "00000001 00000007 41 42 43 00 00 00 00"
        "00000002 0000000C 01020304 00000000 00000005"
        "00000003 00000004 01 03 01 04"
        "00000004 00000004 00000003"
        "00000005 00000004 00000003"
        "00000006 00000003 78 79 7A"
        "00000000");
    EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + 86), expected);
    EXPECT_EQ(buf[86], 0xEE) << "wrote past the terminator";

    // The other payload pointer is what goes out.
    const char other[] = "XYZ";
    ASSERT_EQ(isiBuildPackRawPacket(buf.data(), &raw, other), 86);
    // The payload begins at 79, which is 83 less the 4 bytes of terminator that follow it.
    EXPECT_EQ(std::string((const char*) &buf[79], 3), "XYZ");

    ISI_RAW_PACKET back;
    isiInitRawPacket(&back, NULL, 0);
    ASSERT_TRUE(isiUnpackRawPacket(expected.data(), expected.size(), &back));
    ExpectSameHeader(raw, back);
    EXPECT_EQ(back.payload, expected.data() + 79) << "payload points into the bytes";

    ISI_RAW_PACKET empty;
    ASSERT_TRUE(isiInitRawPacket(&empty, NULL, 0));
    EXPECT_EQ(empty.desc.order, 0xFF);
    // With no payload the element still goes out, with length 0, so the size stays 83.
    EXPECT_EQ(isiPackRawPacket(buf.data(), &empty), 83);
    EXPECT_EQ(isiPackRawPacket(NULL, &empty), -1);
    EXPECT_EQ(errno, EINVAL);
    empty.len = 4;  // and no payload behind it
    EXPECT_EQ(isiPackRawPacket(buf.data(), &empty), -1);
    EXPECT_FALSE(isiInitRawHeader(NULL));
}

TEST(IsiRaw, EveryOptionalElementRoundTripsInAnyOrder)
{
    std::vector<uint8_t> payload = {9, 8, 7, 6, 5};
    ISI_RAW_PACKET raw = Full(payload);
    std::vector<uint8_t> buf(ISI_RAW_HDR_MAXLEN + payload.size());
    int n = isiPackRawPacket(buf.data(), &raw);
    // site, beg, end, contents, mseed, desc, len, ulen, aux, payload, terminator
    ASSERT_EQ(n, 15 + 20 + 20 + 41 + 66 + 12 + 12 + 12 + 12 + 8 + 5 + 4);

    std::vector<std::vector<uint8_t>> elements = Elements(buf);
    std::vector<INT32> tags;
    for (const auto& e : elements) {
        INT32 tag;
        utilUnpackINT32(e.data(), &tag);
        tags.push_back(tag);
    }
    // The packing order isn't numeric: end 8, contents 9 and Mini-SEED 10 come right after beg,
    // and aux 7 stands before the payload, which is last.
    EXPECT_EQ(tags, (std::vector<INT32>{1, 2, 8, 9, 10, 3, 4, 5, 7, 6}));
    EXPECT_EQ(elements[4].size(), 8u + 58u);  // counted array: 2 + 56
    EXPECT_EQ(elements[4][8], 0);
    EXPECT_EQ(elements[4][9], 56);

    ISI_RAW_PACKET back;
    isiInitRawPacket(&back, NULL, 0);
    ASSERT_TRUE(isiUnpackRawPacket(buf.data(), (size_t) n, &back));
    ExpectSameHeader(raw, back);
    EXPECT_EQ(std::vector<uint8_t>(back.payload, back.payload + back.len), payload);

    // Reversed, with tags unknown to this reader among them, and bytes
    // after the terminator that are never read.
    std::vector<std::vector<uint8_t>> shuffled(elements.rbegin(), elements.rend());
    // Reversing puts the payload first, before the len element that describes it, so the reader
    // can compare the two only once it has seen both. The unknown tags, one with a value and one
    // empty, must be stepped over by their lengths.
    shuffled.insert(shuffled.begin() + 3, Element(11, {1, 2, 3}));
    shuffled.insert(shuffled.begin(), Element(0x7FFF, {}));
    // The full size is passed to the unpacker, so only this terminator keeps the site ZZZ behind
    // it from replacing SITE123.
    shuffled.push_back(kEnd);
    shuffled.push_back(Element(ISI_TAG_SITE, Hex("5A 5A 5A")));
    std::vector<uint8_t> wire = Join(shuffled);
    ISI_RAW_PACKET again;
    isiInitRawPacket(&again, NULL, 0);
    ASSERT_TRUE(isiUnpackRawPacket(wire.data(), wire.size(), &again));
    ExpectSameHeader(raw, again);
    EXPECT_EQ(std::vector<uint8_t>(again.payload, again.payload + again.len), payload);

    // The site element after the terminator was not read; all 7 characters
    // of the site come back terminated.
    EXPECT_STREQ(again.site, "SITE123");
}

TEST(IsiRaw, LengthsThatDoNotFitAreRefused)
{
    std::vector<uint8_t> payload = {1, 2, 3, 4};
    ISI_RAW_PACKET raw = Full(payload);
    std::vector<uint8_t> good(ISI_RAW_HDR_MAXLEN + payload.size());
    // Cut to the bytes really written, or the loop below would also try sizes that hold a complete
    // packet.
    good.resize((size_t) isiPackRawPacket(good.data(), &raw));
    std::vector<std::vector<uint8_t>> el = Elements(good);

    // Every cut short of the terminator is refused.
    for (size_t cut = 0; cut < good.size(); ++cut) {
        ISI_RAW_PACKET got;
        isiInitRawPacket(&got, NULL, 0);
        EXPECT_FALSE(isiUnpackRawPacket(good.data(), cut, &got)) << "cut at " << cut;
    }

    auto withLength = [](std::vector<uint8_t> e, INT32 n) {
        utilPackINT32(e.data() + 4, n);
        return e;
    };
    std::vector<uint8_t> mseedCount = el[4];
    mseedCount[8] = 0;
    mseedCount[9] = 57;  // count above the 56 bytes of the field
    // The indices follow the packing order: 0 site, 1 beg, 2 end, 3 contents, 4 Mini-SEED, 5
    // description, 6 len, 7 ulen, 8 aux, 9 payload. The length 0x7FFFFFF0 is still positive, but
    // added to the 43 bytes before the payload's value it exceeds a 32-bit signed integer, so a
    // check that adds first would overflow. The payload has 4 bytes, which is why a len of 5
    // disagrees with it.
    struct Case {
        const char* name;
        std::vector<uint8_t> wire;
    } cases[] = {
        {"negative length", Join({el[0], withLength(el[1], -1), kEnd})},
        {"length past the bytes", Join({el[0], withLength(el[9], 0x7FFFFFF0), kEnd})},
        {"site of 8 bytes", Join({Element(1, Hex("41 42 43 44 45 46 47 48")), el[1], el[5], el[6], el[9], kEnd})},
        {"sequence number of 11 bytes", Join({el[0], Element(2, std::vector<uint8_t>(11)), el[6], el[9], kEnd})},
        {"len of 2 bytes", Join({el[0], el[1], Element(4, {0, 4}), el[9], kEnd})},
        {"contents of 2 bytes", Join({el[0], el[1], Element(9, {0, 0}), el[6], el[9], kEnd})},
        {"contents cut short", Join({el[0], el[1], Element(9, std::vector<uint8_t>(el[3].begin() + 8, el[3].end() - 1)),
                                     el[6], el[9], kEnd})},
        {"Mini-SEED count past its field", Join({el[0], el[1], mseedCount, el[6], el[9], kEnd})},
        {"len other than the payload's", Join({el[0], el[1], Element(4, {0, 0, 0, 5}), el[9], kEnd})},
        {"len without a payload", Join({el[0], el[1], el[6], kEnd})},
    };
    for (const Case& c : cases) {
        ISI_RAW_PACKET got;
        isiInitRawPacket(&got, NULL, 0);
        // All rows but the one with the 8-byte site start with a good site element. A reader that
        // stored fields as it went would put SITE123 here before it met the bad one, so nothing
        // may be written until the whole packet has passed.
        strcpy(got.site, "KEEP");
        errno = 0;
        EXPECT_FALSE(isiUnpackRawPacket(c.wire.data(), c.wire.size(), &got)) << c.name;
        EXPECT_EQ(errno, EBADMSG) << c.name;
        EXPECT_STREQ(got.site, "KEEP") << c.name << ": a refused packet is left as it was";
    }
}

TEST(IsiRaw, CompressionShortensOrLeavesThePayload)
{
    std::vector<uint8_t> plain(4000);
    for (size_t i = 0; i < plain.size(); ++i)
        plain[i] = (uint8_t) (i % 7);
    ISI_RAW_PACKET raw;
    isiInitRawPacket(&raw, plain.data(), (int) plain.size());
    raw.desc.comp = ISI_COMP_NONE;
    raw.len = raw.ulen = (UINT32) plain.size();

    std::vector<uint8_t> packed(plain.size() + 64);
    ASSERT_TRUE(isiCompressRawPacket(&raw, packed.data(), (unsigned) packed.size()));
    EXPECT_EQ(raw.desc.comp, ISI_COMP_GZIP);
    // The packet now refers to packed, which has to stay alive as long as raw is used.
    EXPECT_EQ(raw.payload, packed.data());
    EXPECT_LT(raw.len, 200u);
    // zlib's own reader agrees.
    std::vector<uint8_t> check(plain.size());
    uLongf checkLen = check.size();
    // uncompress reads the zlib format, so that is what the payload holds, although the
    // description says ISI_COMP_GZIP.
    ASSERT_EQ(uncompress(check.data(), &checkLen, packed.data(), raw.len), Z_OK);
    EXPECT_EQ(check, plain);

    // Through the wire form and back to the plain bytes.
    std::vector<uint8_t> wire(ISI_RAW_HDR_MAXLEN + raw.len);
    int n = isiPackRawPacket(wire.data(), &raw);
    ISI_RAW_PACKET got;
    isiInitRawPacket(&got, NULL, 0);
    ASSERT_TRUE(isiUnpackRawPacket(wire.data(), (size_t) n, &got));
    std::vector<uint8_t> out(plain.size());
    ASSERT_TRUE(isiDecompressRawPacket(&got, out.data(), (unsigned) out.size()));
    EXPECT_EQ(got.desc.comp, ISI_COMP_NONE);
    EXPECT_EQ(got.len, plain.size());
    // nalloc follows the new buffer here; a plain payload that is merely copied keeps the old
    // value, as shown further down.
    EXPECT_EQ(got.nalloc, out.size());
    EXPECT_EQ(out, plain);

    // Too little room to expand into, and bytes that are not zlib's.
    isiUnpackRawPacket(wire.data(), (size_t) n, &got);
    EXPECT_FALSE(isiDecompressRawPacket(&got, out.data(), 100));
    // The packet ends with the 4-byte terminator, and the zlib stream before it with a 4-byte
    // checksum, so n - 10 falls in the compressed data itself.
    wire[n - 10] ^= 0xFF;
    isiUnpackRawPacket(wire.data(), (size_t) n, &got);
    EXPECT_FALSE(isiDecompressRawPacket(&got, out.data(), (unsigned) out.size()));

    // Random bytes do not shrink: the packet keeps them as they are.
    std::mt19937 rng(7);
    std::vector<uint8_t> noise(1000);
    for (auto& b : noise)
        b = (uint8_t) rng();
    isiInitRawPacket(&raw, noise.data(), (int) noise.size());
    raw.desc.comp = ISI_COMP_NONE;
    raw.len = (UINT32) noise.size();
    std::vector<uint8_t> room(2000);
    // Success doesn't mean the payload was compressed; a caller has to look at desc.comp.
    ASSERT_TRUE(isiCompressRawPacket(&raw, room.data(), (unsigned) room.size()));
    EXPECT_EQ(raw.desc.comp, ISI_COMP_NONE);
    EXPECT_EQ(raw.payload, noise.data());
    EXPECT_EQ(raw.len, noise.size());
    // A destination zlib cannot fill is its failure.
    EXPECT_FALSE(isiCompressRawPacket(&raw, room.data(), 10));
    EXPECT_EQ(raw.payload, noise.data());

    // A plain payload is copied, nalloc kept; one larger than the room is not.
    std::vector<uint8_t> copy(noise.size());
    ASSERT_TRUE(isiDecompressRawPacket(&raw, copy.data(), (unsigned) copy.size()));
    EXPECT_EQ(raw.payload, copy.data());
    EXPECT_EQ(raw.nalloc, noise.size());
    EXPECT_EQ(copy, noise);
    EXPECT_FALSE(isiDecompressRawPacket(&raw, room.data(), 999));
    EXPECT_EQ(errno, ENOBUFS);

    // Other compressions: compressing leaves them, expanding refuses them.
    raw.desc.comp = ISI_COMP_STEIM2;
    EXPECT_TRUE(isiCompressRawPacket(&raw, room.data(), (unsigned) room.size()));
    EXPECT_EQ(raw.payload, copy.data());
    EXPECT_FALSE(isiDecompressRawPacket(&raw, room.data(), (unsigned) room.size()));
    EXPECT_EQ(errno, ENOTSUP);

    // The packet is marked STEIM2, which was accepted above, so a refusal here shows that the
    // arguments are checked before the compression. The null buffer below likewise gives EINVAL
    // and not ENOTSUP.
    EXPECT_FALSE(isiCompressRawPacket(&raw, room.data(), 0));
    EXPECT_EQ(errno, EINVAL);
    EXPECT_FALSE(isiDecompressRawPacket(&raw, NULL, 10));
    EXPECT_EQ(errno, EINVAL);
}

namespace {

// A 512-byte Mini-SEED record header written byte by byte: II.ANMO.10.BHZ,
// 2011-01-01 00:01:01.5, 100 samples at 40 sps, INT32, big-endian.
std::vector<uint8_t> MseedRecord()
{
    std::vector<uint8_t> r = Hex(
        "30 30 30 30 31 37 44 20"        // "000017D "
        "41 4E 4D 4F 20 31 30 42 48 5A"  // ANMO, 10, BHZ
        "49 49"                          // II
        "07 DB 00 01 00 01 01 00 13 88"  // 2011, day 1, 00:01:01.5000
        "00 64 00 28 00 01"              // 100 samples, 40 x 1
        "00 20 00 01 00 00 00 00"        // flags, one blockette, no correction
        "00 40 00 30"                    // data at 64, blockette at 48
        "03 E8 00 00 03 01 09 00");      // blockette 1000: INT32, big-endian, 2^9
    // The bytes above number 56; the rest is zero. The full size must match the exponent 9 in the
    // blockette, 2^9 = 512.
    r.resize(512, 0);
    return r;
}

// Refers to bytes without copying, so a test can edit the vector and see the change through the
// packet. len starts as the full size and is lowered afterwards where a short payload is wanted.
ISI_RAW_PACKET Payload(std::vector<uint8_t>& bytes, UINT8 type)
{
    ISI_RAW_PACKET raw;
    isiInitRawPacket(&raw, bytes.data(), (int) bytes.size());
    raw.desc.type = type;
    raw.desc.comp = ISI_COMP_NONE;
    raw.len = (UINT32) bytes.size();
    return raw;
}

// A revision-5 IDA data record for channel 5, filter 2.
fixture::Record Ida5Record()
{
    // Byte 1 holds the mark 0xBB; the test below overwrites it to get a record that is refused.
    // Channel 5 and filter 2 come out as the name c0502.
    fixture::Record r;
    r.u8(0, 'D').u8(1, 0xBB);
    r.u16(6, 2011).u16(8, 5);
    r.u32(10, 1000).u32(14, 86400 + 3600).u32(18, 1000).u8(22, 'A');
    r.u16(24, 1).u16(34, 0x0003).u16(36, 5).u16(38, 2).u16(40, 480);
    r.u32(42, 3000).u32(46, 86400 + 3610).u32(50, 3000).u8(54, 'A');
    r.u16(56, 7);
    return r;
}

}  // namespace

TEST(IsiRaw, StreamNamesOfEachPayloadKind)
{
    ISI_STREAM_NAME name;

    std::vector<uint8_t> mseed = MseedRecord();
    ISI_RAW_PACKET raw = Payload(mseed, ISI_TYPE_MSEED);
    // Success returns the caller's own pointer and failure null. The names come out in lower case
    // although the record has ANMO and BHZ.
    ASSERT_EQ(isiRawPacketStreamName(&name, &raw, NULL), &name);
    EXPECT_STREQ(name.sta, "anmo");
    EXPECT_STREQ(name.chn, "bhz");
    EXPECT_STREQ(name.loc, "10");
    EXPECT_STREQ(name.chnloc, "bhz10");
    // Bytes 13 and 14 are the location, after 8 bytes of sequence and quality and 5 of station.
    // raw still refers to this vector, so no new packet is needed. loc keeps the blanks, chnloc
    // drops them.
    mseed[13] = mseed[14] = ' ';  // no location
    ASSERT_NE(isiRawPacketStreamName(&name, &raw, NULL), nullptr);
    EXPECT_STREQ(name.loc, "  ");
    EXPECT_STREQ(name.chnloc, "bhz");

    fixture::Record ts = fixture::ts32(std::vector<int32_t>(112, 3));
    raw = Payload(ts.b, ISI_TYPE_IDA10);
    ASSERT_NE(isiRawPacketStreamName(&name, &raw, NULL), nullptr);
    EXPECT_STREQ(name.sta, "00ab");
    EXPECT_STREQ(name.chn, "bhz");
    EXPECT_STREQ(name.loc, "00");
    EXPECT_STREQ(name.chnloc, "bhz00");

    fixture::Record old = Ida5Record();
    IDA ida;
    idaInitHandle(&ida);
    ida.rev.value = 5;
    // The station name comes from the handle, not from the record, which is why these types fail
    // with EINVAL when no handle is given.
    ida.site = strdup("pfo");
    for (UINT8 type : {ISI_TYPE_IDA5, ISI_TYPE_IDA6, ISI_TYPE_IDA7, ISI_TYPE_IDA8, ISI_TYPE_IDA9}) {
        raw = Payload(old.b, type);
        ASSERT_NE(isiRawPacketStreamName(&name, &raw, &ida), nullptr) << (int) type;
        EXPECT_STREQ(name.sta, "pfo");
        EXPECT_STREQ(name.chnloc, "c0502");
    }

    // What gives no name.
    std::vector<uint8_t> text(600, 'x');
    fixture::Record lm = fixture::ida10("LM", 1);
    fixture::Record notD = Ida5Record();
    notD.u8(1, 'D');
    // len is kept apart from bytes so that a row can claim fewer bytes than the vector holds. All
    // rows but the first and last end in EBADMSG: EINVAL is for the absent handle, ENOTSUP for a
    // type that gives no name.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        UINT32 len;
        UINT8 type;
        IDA* info;
        int error;
    } cases[] = {
        {"older IDA without its handle", old.b, IDA_RECLEN, ISI_TYPE_IDA5, NULL, EINVAL},
        {"older IDA cut short", old.b, IDA_RECLEN - 1, ISI_TYPE_IDA5, &ida, EBADMSG},
        {"older IDA without its mark", notD.b, IDA_RECLEN, ISI_TYPE_IDA5, &ida, EBADMSG},
        {"IDA10 log record", lm.b, 1024, ISI_TYPE_IDA10, NULL, EBADMSG},
        {"IDA10 shorter than its nbytes", ts.b, (UINT32) ts.b.size() - 1, ISI_TYPE_IDA10, NULL, EBADMSG},
        {"IDA10 shorter than its header", ts.b, 40, ISI_TYPE_IDA10, NULL, EBADMSG},
        {"Mini-SEED record cut short", MseedRecord(), 300, ISI_TYPE_MSEED, NULL, EBADMSG},
        {"text", text, (UINT32) text.size(), ISI_TYPE_MSEED, NULL, EBADMSG},
        {"plain integers", text, (UINT32) text.size(), ISI_TYPE_INT32, NULL, ENOTSUP},
    };
    for (Case& c : cases) {
        raw = Payload(c.bytes, c.type);
        raw.len = c.len;
        errno = 0;
        EXPECT_EQ(isiRawPacketStreamName(&name, &raw, c.info), nullptr) << c.name;
        EXPECT_EQ(errno, c.error) << c.name;
    }
    EXPECT_EQ(isiRawPacketStreamName(NULL, &raw, NULL), nullptr);
    idaClearHandle(&ida);
}

TEST(IsiRaw, MiniSeedHeaderOfIda10AndMiniSeedPayloads)
{
    // 112 samples of 4 bytes are 448, which with the 64 bytes before them make a record of 512.
    // The header needs a power of two, as the 500-byte case below shows.
    fixture::Record ts = fixture::ts32(std::vector<int32_t>(112, 3));
    ASSERT_EQ(ts.b.size(), 512u);
    ISI_RAW_PACKET raw = Payload(ts.b, ISI_TYPE_IDA10);
    ISI_MSEED_EXTRAS* extras = isiAllocMseedExtras(41, 'Q', "", "IU", 0);
    ASSERT_TRUE(isiToMseed(&raw, extras));
    // The number given, 41, goes into this header, and success moves the counter on to 42 for the
    // next.
    EXPECT_EQ(extras->seqno, 42);
    // The packed header, read byte by byte.
    EXPECT_EQ(std::string((const char*) raw.mseed, 20), "000041Q 00AB 00BHZIU");
    EXPECT_EQ(raw.mseed[39], 1);                 // one blockette
    EXPECT_EQ(raw.mseed[44] * 256 + raw.mseed[45], 64);
    EXPECT_EQ(raw.mseed[48] * 256 + raw.mseed[49], 1000);
    EXPECT_EQ(raw.mseed[52], LISS_INT32);
    EXPECT_EQ(raw.mseed[54], 9);                 // 512 bytes

    // It then goes out as element 10 and shows in the header text.
    char text[ISI_LONG_STRLEN];
    std::string line = isiRawHeaderString(&raw, text);
    EXPECT_NE(line.find(" 000041 `Q' IU 00AB "), std::string::npos) << line;

    // A station in chnloc replaces the packet's own.
    strcpy(extras->chnloc, "XYZ");
    ASSERT_TRUE(isiToMseed(&raw, extras));
    EXPECT_EQ(std::string((const char*) raw.mseed + 8, 5), "XYZ  ");

    // Failures clear the header and keep the sequence number.
    raw.len = 500;  // not a power of two
    EXPECT_FALSE(isiToMseed(&raw, extras));
    EXPECT_EQ(raw.mseed[0], 0);
    EXPECT_EQ(extras->seqno, 43);
    // With the length right again, the absent extras are the only reason left for the refusal.
    raw.len = 512;
    EXPECT_FALSE(isiToMseed(&raw, NULL));

    std::vector<uint8_t> mseed = MseedRecord();
    raw = Payload(mseed, ISI_TYPE_MSEED);
    // No extras are needed, because a Mini-SEED payload brings its own header; the start of it and
    // the blockette at 48 are taken over as they are.
    ASSERT_TRUE(isiToMseed(&raw, NULL));
    EXPECT_EQ(std::vector<uint8_t>(raw.mseed, raw.mseed + 20), std::vector<uint8_t>(mseed.begin(), mseed.begin() + 20));
    EXPECT_EQ(std::vector<uint8_t>(raw.mseed + 48, raw.mseed + 56), std::vector<uint8_t>(mseed.begin() + 48, mseed.begin() + 56));
    raw.len = 100;
    EXPECT_FALSE(isiToMseed(&raw, NULL));
    EXPECT_EQ(raw.mseed[0], 0);

    raw.desc.type = ISI_TYPE_INT32;
    EXPECT_FALSE(isiToMseed(&raw, NULL));
    EXPECT_EQ(errno, ENOTSUP);
    free(extras);
}

TEST(IsiRaw, HeaderText)
{
    ISI_RAW_PACKET raw = Minimal("xyz");
    char buf[ISI_LONG_STRLEN];
    // The long number is the signature in 8 hexadecimal digits followed by the counter in 16, here
    // 5. No ratio is printed, as the payload is uncompressed.
    EXPECT_STREQ(isiRawHeaderString(&raw, buf), "  ABC 010203040000000000000005 uncompressed:int32 :nbo     3     3");

    // The ratio is the share saved, 100 * (ulen - len) / ulen, rounded to the nearest: 25 of 100
    // saves 75%, and 1 of 3 saves 66.7, printed as 67%. With ulen 0 it is left out, as the
    // division has no result.
    struct Case {
        UINT32 len, ulen;
        const char* tail;
    } cases[] = {
        {25, 100, "    25   100 75%"},
        {100, 100, "   100   100  0%"},
        {1, 3, "     1     3 67%"},
        {30, 0, "    30     0"},  // no length before compression: no ratio
    };
    raw.desc.comp = ISI_COMP_GZIP;
    for (const Case& c : cases) {
        raw.len = c.len;
        raw.ulen = c.ulen;
        std::string line = isiRawPacketString(&raw, buf);
        EXPECT_EQ(line.substr(line.size() - strlen(c.tail)), c.tail) << c.len << "/" << c.ulen;
    }
    // buf still holds the line of the last row and raw hasn't changed since, so the text made
    // without a buffer must equal it.
    EXPECT_STREQ(isiRawPacketString(&raw, NULL), buf);
}
