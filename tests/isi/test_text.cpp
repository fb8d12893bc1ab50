// Texts of the ISI codes and records, the printers and the request log,
// against golden strings.
#include "isi/isi.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

TEST(IsiText, CodeTexts)
{
    // Holding the function in the row lets one loop cover all the code-to-text functions, which
    // share one signature.
    struct Case {
        const char* (*fn)(int);
        int code;
        const char* want;
    };
    // Many rows sit at the edge of a known range, such as compression 5 and 6. Datum type texts
    // are padded to six characters, the unknown one included, so that columns built from them stay
    // aligned.
    const Case cases[] = {
        {isiReqStatusString, 1, "complete"},        {isiReqStatusString, 2, "incomplete"},
        {isiReqStatusString, 0, "UNKNOWN"},         {isiRequestTypeString, 1, "sequence number"},
        {isiRequestTypeString, 2, "time window"},   {isiRequestTypeString, 3, "UNKNOWN"},
        {isiPolicyString, 2, "minimal gap"},        {isiPolicyString, 3, "minimal delay"},
        {isiPolicyString, -1, "UNKNOWN"},           {isiFormatString, 3, "MiniSEED"},
        {isiFormatString, 4, "UNKNOWN"},            {isiCompressString, 2, "idacmp"},
        {isiCompressString, 5, "gzip"},             {isiCompressString, 6, "UNKNOWN"},
        {isiDatumTypeString, 0, "undef "},          {isiDatumTypeString, 3, "int32 "},
        {isiDatumTypeString, 4, "??????"},          {isiDatumTypeString, 10, "??????"},
        {isiDatumTypeString, 16, "ida5  "},         {isiDatumTypeString, 18, "mseed "},
        {isiDatumTypeString, 19, "??????"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(c.fn(c.code), c.want) << c.code;

    struct Datatype {
        int comp, type, order;
        const char* want;
    };
    // In the uncompressed integer rows, order 1 gives "s" and order 0 gives "i"; reals give "t" in
    // either order. Compressed data and 8-bit integers have no such code and give " -".
    const Datatype datatypes[] = {
        {1, ISI_TYPE_INT32, 1, "s4"}, {1, ISI_TYPE_INT16, 1, "s2"}, {1, ISI_TYPE_INT32, 0, "i4"},
        {1, ISI_TYPE_INT16, 0, "i2"}, {1, ISI_TYPE_REAL32, 0, "t4"}, {1, ISI_TYPE_REAL32, 1, "t4"},
        {1, ISI_TYPE_REAL64, 0, "t8"}, {2, ISI_TYPE_INT32, 1, " -"}, {1, ISI_TYPE_INT8, 1, " -"},
    };
    for (const Datatype& d : datatypes) {
        // The casts are required, since brace initialisation does not allow narrowing an int
        // variable. The last field stays 4 in each row, even for "s2" and "t8", so the digit must
        // come from the type.
        ISI_DATUM_DESCRIPTION desc = {(UINT8) d.comp, (UINT8) d.type, (UINT8) d.order, 4};
        EXPECT_STREQ(isiDatatypeString(&desc), d.want) << d.comp << "/" << d.type << "/" << d.order;
    }
    EXPECT_STREQ(isiDatatypeString(nullptr), " -");
}

TEST(IsiText, RecordTexts)
{
    ISI_STREAM_NAME parsed, joined, located;
    ASSERT_TRUE(isiStringToStreamName("AB.BHZ", &parsed));
    // A null buffer is allowed here and still yields a text. The station is right-aligned in four
    // columns, and a missing location leaves three blanks where ".00" would stand, so both forms
    // are 11 characters long.
    EXPECT_STREQ(isiStreamNameString(&parsed, nullptr), "  AB.BHZ   ");
    ASSERT_TRUE(isiStringToStreamName("AB.BHZ.00", &located));
    EXPECT_STREQ(isiStreamNameString(&located, nullptr), "  AB.BHZ.00");
    isiStaChnLocToStreamName("ABC", "BHZ", "00", &joined);
    char buf[ISI_LONG_STRLEN];
    // A name built from separate fields prints differently from a parsed one: a colon after the
    // station, no padding, and channel and location run together.
    EXPECT_STREQ(isiStreamNameString(&joined, buf), "ABC:BHZ00");

    ISI_TSTAMP ts = {0.0, 0x12};
    // Time 0.0 is the start of 1970, shown as day 001 because days count from one. The status
    // follows as four hex digits.
    EXPECT_STREQ(isiTstampString(&ts, buf), "1970:001-00:00:00.000 0x0012");

    ISI_DATUM_DESCRIPTION ida = {ISI_COMP_IDA, ISI_TYPE_INT32, ISI_ORDER_BIGENDIAN, 4};
    ISI_DATUM_DESCRIPTION real = {ISI_COMP_NONE, ISI_TYPE_REAL32, ISI_ORDER_LTLENDIAN, 4};
    ISI_DATUM_DESCRIPTION packet = {ISI_COMP_NONE, ISI_TYPE_IDA8, ISI_ORDER_BIGENDIAN, 0};
    // Big-endian shows as "nbo" and little-endian as "obn". The ida8 packet type gets no order
    // suffix at all, although its order field is set.
    EXPECT_STREQ(isiDescString(&ida, buf), "idacmp:int32 :nbo");
    EXPECT_STREQ(isiDescString(&real, buf), "uncompressed:real32:obn");
    EXPECT_STREQ(isiDescString(&packet, buf), "uncompressed:ida8  ");

    ISI_GENERIC_TSHDR hdr;
    // Gives the fields not assigned below a defined value before the header is printed.
    isiInitGenericTSHDR(&hdr);
    hdr.name = joined;
    // The rate of 40 samples per second is printed as the sample interval, 1/40 = 0.025.
    hdr.srate = {40, 1, 0.0};
    hdr.tofs = {0.0, 0};
    hdr.tols = {1.0, 1};
    hdr.nsamp = 40;
    hdr.nbytes = 160;
    hdr.desc = real;
    EXPECT_STREQ(isiGenericTsHdrString(&hdr, buf),
                 "ABC:BHZ00 1970:001-00:00:00.000 0x0000 1970:001-00:00:01.000 0x0001  0.025  40  160 "
                 "uncompressed:real32:obn");

    struct Seqno {
        ISI_SEQNO seqno;
        const char *spaced, *compact;
    };
    // The 64-bit counter is printed as two halves: 0x00000001000000FF gives 00000001 and 000000ff.
    // The signature alone selects a special text, so {0, 7} is undefined despite its counter.
    // Special texts are padded to the width of a normal number, 26 characters spaced and 24
    // compact.
    const Seqno seqnos[] = {
        {{0x12345678u, 0x00000001000000FFull}, "12345678 00000001 000000ff", "1234567800000001000000ff"},
        {{0, 7}, "[    undefined seqno     ]", "[   undefined seqno    ]"},
        {{0xFFFFFFFFu, 0}, "[    beg of disk loop    ]", "[   beg of disk loop   ]"},
        {{0xFFFFFFFEu, 0}, "[    end of disk loop    ]", "[   end of disk loop   ]"},
        {{0xFFFFFFFDu, 0}, "[        forever         ]", "[       forever        ]"},
    };
    for (const Seqno& s : seqnos) {
        EXPECT_STREQ(isiSeqnoString(&s.seqno, nullptr), s.spaced);
        EXPECT_STREQ(isiSeqnoString2(&s.seqno, nullptr), s.compact);
    }

    struct Time {
        double t;
        const char* want;
    };
    // Every text is 21 characters wide, special or not. The last row is day 5 of 2012: 4 full days
    // and 49507.123 seconds into the year, which is 13:45:07.123.
    const Time times[] = {
        {-1.0, "1969:365-23:59:59.000"},  // only -2, -3 and -4 are special
        {-2.0, "<  beg of disk loop >"},
        {-3.0, "<  end of disk loop >"},
        {-4.0, "<       forever     >"},
        {1325771107.123, "2012:005-13:45:07.123"},
    };
    for (const Time& t : times)
        EXPECT_STREQ(isiRequestTimeString(t.t, buf), t.want) << t.t;

    ISI_TWIND_REQUEST tw = {};
    tw.name = parsed;
    tw.beg = ISI_NEWEST;
    tw.end = ISI_KEEPUP;
    // The quotes make blanks visible: the station stands unpadded as 'AB', while the missing
    // location shows its two blanks.
    EXPECT_STREQ(isiTwindRequestString(&tw, buf), "'AB'.'BHZ'.'  ' <  end of disk loop > <       forever     >");
    ISI_SEQNO_REQUEST sq = {"ABC", ISI_DEFAULT_BEG_SEQNO, ISI_DEFAULT_END_SEQNO, 0};
    EXPECT_STREQ(isiSeqnoRequestString(&sq, buf), "ABC [    end of disk loop    ] [        forever         ]");
}

TEST(IsiText, ListEntryTexts)
{
    ISI_STREAM_SOH soh = {};
    isiStaChnLocToStreamName("ABC", "BHZ", "00", &soh.name);
    // A first time of -1.0 means no time and prints as "n/a", while 0.0 in the last time is a real
    // time, the start of 1970. The interval, still zero, prints as "n/a" too.
    soh.tofs.value = -1.0;
    soh.tols.value = 0.0;
    soh.count1 = 3;
    char buf[ISI_LONG_STRLEN];
    EXPECT_STREQ(isiStreamSohString(&soh, buf),
                 "  ABC BHZ  00     3        0            n/a         1970:001-00:00:00.000       n/a      ");
    soh.count2 = 12;
    // 86400 + 3600 + 60 + 1.5 seconds, so each part of the printed interval is 1. Its day field
    // counts whole days from zero, unlike the day of the year in a time.
    soh.interval = 90061.5;
    soh.tofs.value = 0.0;
    EXPECT_STREQ(isiStreamSohString(&soh, buf),
                 "  ABC BHZ  00     3       12 1970:001-00:00:00.000 1970:001-00:00:00.000 001-01:01:01.500");
    // Unlike isiStreamNameString, this function needs the caller's buffer and returns null without
    // one.
    EXPECT_EQ(isiStreamSohString(&soh, nullptr), nullptr);

    // The number formats change along the line: two values with four decimals, two with two, two
    // in exponent form, then two with two decimals again.
    ISI_STREAM_CNF cnf = {soh.name, {40, 1, 0.0}, {1.5f, -2.25f, 100.5f, 0.0f}, {1.0f, 2.0f, 0.0f, 90.0f, "STS1"}};
    EXPECT_STREQ(isiStreamCnfString(&cnf, buf),
                 "  ABC BHZ  00   0.025    1.5000   -2.2500    100.50      0.00  1.0000e+00  2.0000e+00    0.00   "
                 "90.00 STS1");
    EXPECT_EQ(isiStreamCnfString(&cnf, nullptr), nullptr);
}

// What a printer writes to a stream.
template <typename F>
std::string Printed(F print)
{
    char* text = nullptr;
    size_t size = 0;
    // The stream grows its buffer as needed and updates text and size only on a flush or close, so
    // both must stay in scope until then.
    FILE* fp = open_memstream(&text, &size);
    print(fp);
    // Closing has to come before the copy, as it makes text and size final. The buffer then
    // belongs to the caller and is released with free.
    fclose(fp);
    std::string out(text, size);
    free(text);
    return out;
}

TEST(IsiText, Printers)
{
    // The end time of 0.0 is an ordinary time, so it prints as a date while the begin prints as a
    // special text.
    ISI_DATA_REQUEST* req = isiAllocSimpleDataRequest(ISI_OLDEST, 0.0, "ABC.BHZ+XYZ.LHZ.10");
    ASSERT_NE(req, nullptr);
    isiSetDatreqOptions(req, 0xAB);
    // The golden text fixes the layout exactly: labels aligned on the equals sign, options as
    // eight hex digits with a "u" suffix, and entries numbered from 1 although the array starts at
    // 0.
    EXPECT_EQ(Printed([&](FILE* fp) { isiPrintDatreq(fp, req); }),
              "*** beg ISI_DATA_REQUEST ***\n"
              "       type = 2 (time window)\n"
              "     policy = 2 (minimal gap)\n"
              "     format = 1 (generic)\n"
              "   compress = 5 (gzip)\n"
              "    options = 0x000000abu\n"
              "       nreq = 2\n"
              "   1: 'ABC'.'BHZ'.'  ' <  beg of disk loop > 1970:001-00:00:00.000\n"
              "   2: 'XYZ'.'LHZ'.'10' <  beg of disk loop > 1970:001-00:00:00.000\n"
              "*** end ISI_DATA_REQUEST ***\n");
    isiFreeDataRequest(req);

    ISI_SEQNO_REQUEST sq = {"ABC", {1, 2}, ISI_DEFAULT_END_SEQNO, 0};
    // This printer separates the site, begin and end with commas, unlike the blanks of
    // isiSeqnoRequestString.
    EXPECT_EQ(Printed([&](FILE* fp) { isiPrintSeqnoReq(fp, &sq); }),
              "ABC, 00000001 00000000 00000002, [        forever         ]\n");

    ISI_STREAM_SOH soh = {};
    isiStaChnLocToStreamName("ABC", "BHZ", "00", &soh.name);
    // A null record writes nothing, not even a line end.
    EXPECT_EQ(Printed([&](FILE* fp) { isiPrintStreamSoh(fp, nullptr); }), "");
    std::string line = Printed([&](FILE* fp) { isiPrintStreamSoh(fp, &soh); });
    // The first 14 columns are enough to show that the record was formatted; the full line is
    // checked in ListEntryTexts. The line end comes from the printer, as the text function returns
    // none.
    EXPECT_EQ(line.substr(0, 14), "  ABC BHZ  00 ");
    EXPECT_EQ(line.back(), '\n');
}

// Global because the log callback receives only the text and has no argument through which a test
// could pass its own vector.
std::vector<std::string> gLogLines;

void CollectLine(const char* text)
{
    // Stores a std::string copy, so the collected line does not depend on the caller's buffer
    // after the callback returns.
    gLogLines.push_back(text);
}

TEST(IsiText, RequestLog)
{
    LOGIO log;
    ASSERT_TRUE(logioInit(&log, nullptr, CollectLine, "test"));
    // The request is logged at debug level, so the threshold must let that level through before
    // anything reaches the callback.
    logioSetThreshold(&log, LOG_DEBUG);
    ISI_SEQNO beg = {5, 6};
    ISI_DATA_REQUEST* req = isiAllocSimpleSeqnoRequest(&beg, nullptr, "ABC");
    ASSERT_NE(req, nullptr);
    // Drops whatever was collected earlier, so the comparison covers the output of the one call
    // below.
    gLogLines.clear();
    isiLogDatreq(&log, LOG_DEBUG, req);
    // Each line arrives as a separate callback without a line end. Options have no "u" suffix
    // here, and the entry uses blanks, so these texts differ from the stream printers' output.
    const std::vector<std::string> want = {
        "*** beg ISI_DATA_REQUEST ***",
        "       type = 1 (sequence number)",
        "     policy = 2 (minimal gap)",
        "     format = 2 (native)",
        "   compress = 5 (gzip)",
        "    options = 0x00000000",
        "       nreq = 1",
        "   1: ABC 00000005 00000000 00000006 [        forever         ]",
        "*** end ISI_DATA_REQUEST ***",
    };
    EXPECT_EQ(gLogLines, want);

    // Below the threshold nothing is written.
    gLogLines.clear();
    // The same call at the same level is repeated with only the threshold changed, so the empty
    // result is due to the threshold alone.
    logioSetThreshold(&log, LOG_INFO);
    isiLogDatreq(&log, LOG_DEBUG, req);
    EXPECT_TRUE(gLogLines.empty());
    isiFreeDataRequest(req);
}

}  // namespace
