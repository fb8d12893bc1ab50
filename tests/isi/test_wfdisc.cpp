// CSS 3.0 and 2.8 wfdisc lines and the datatype sizes.
#include "isi/isi.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

wfdisc sample()
{
    wfdisc wf;
    // Zeroing first gives the fields and string tails that are not set below a known value.
    memset(&wf, 0, sizeof wf);
    strcpy(wf.sta, "ABC");
    strcpy(wf.chan, "BHZ");
    // The fractions .125 and .625 are exact in binary, so the five printed decimals involve no
    // rounding.
    wf.time = 1325771107.125;
    wf.wfid = 1;
    wf.chanid = 2;
    wf.jdate = 2012005;
    wf.endtime = 1325774707.625;
    wf.nsamp = 360000;
    wf.samprate = 100.0f;
    wf.calib = 1.5f;
    wf.calper = 1.0f;
    strcpy(wf.instype, "STS-1");
    wf.segtype = 'o';
    strcpy(wf.datatype, "s4");
    wf.clip = '-';
    strcpy(wf.dir, "/data/wf");
    strcpy(wf.dfile, "ABC.BHZ.w");
    wf.foff = 0;
    wf.commid = -1;
    strcpy(wf.lddate, "12/01/05 13:45:07");
    return wf;
}

std::string pad(const std::string &s, size_t width)
{
    // s must not be longer than width: the unsigned subtraction would wrap round and the string
    // constructor would throw.
    return s + std::string(width - s.size(), ' ');
}

std::string written(FILE *fp, char *&text)
{
    // open_memstream sets the text pointer only on flush or close, so the stream is closed before
    // text is read. For the same reason text comes by reference: a copy made at the call would
    // still be null. The buffer is freed here and the caller's pointer is dead afterwards.
    fclose(fp);
    std::string s(text);
    free(text);
    return s;
}

}  // namespace

TEST(IsiWfdisc, GoldenCss30Line)
{
    const std::string expected = std::string("ABC    ") + "BHZ      " + " 1325771107.12500 " + "       1 " +
                                 "       2 " + " 2012005 " + " 1325774707.62500 " + "  360000 " + "100.0000000 " +
                                 "        1.500000 " + "        1.000000 " + "STS-1  " + "o " + "s4 " + "- " +
                                 pad("/data/wf", 64) + " " + pad("ABC.BHZ.w", 32) + " " + "         0 " +
                                 "      -1 " + "12/01/05 13:45:07";
    // Checks the hand-built line itself first, so that a miscounted blank in it is not blamed on
    // the formatter.
    ASSERT_EQ(expected.size(), 283u);
    wfdisc wf = sample();
    // 283 characters and the terminating zero.
    char buf[284];
    ASSERT_EQ(cssioWfdiscString(&wf, buf), buf);
    EXPECT_EQ(std::string(buf), expected);
    EXPECT_STREQ(wdtoa(&wf), expected.c_str());

    char *text = nullptr;
    size_t size = 0;
    FILE *fp = open_memstream(&text, &size);
    EXPECT_EQ(wwfdisc(fp, &wf), 0);
    EXPECT_EQ(written(fp, text), expected + "\n");
}

TEST(IsiWfdisc, Css30ColumnsAndRefusedValues)
{
    wfdisc wf = sample();
    strcpy(wf.sta, "ABCDEFG");  // 7 characters: cut to 6
    wf.segtype = 0;              // not printable: a minus sign
    wf.clip = 'c';
    char buf[284];
    ASSERT_NE(cssioWfdiscString(&wf, buf), nullptr);
    EXPECT_EQ(std::string(buf, 7), "ABCDEF ");
    // Offset 141 is where segtype starts: the fields from sta to instype, with their blanks, take
    // 7 + 9 + 18 + 9 + 9 + 9 + 18 + 9 + 12 + 17 + 17 + 7 = 141 characters.
    EXPECT_EQ(std::string(buf + 141, 7), "- s4 c ");

    // Text that is too long is cut, but a number too wide for its columns refuses the whole
    // record, since it would shift every later field. 1e12 with six decimals needs 20 characters
    // where calib has 16.
    struct Case {
        const char *name;
        void (*spoil)(wfdisc &);
    } cases[] = {
        {"wfid of 11 digits", [](wfdisc &w) { w.wfid = -2147483647 - 1; }},
        {"time past its 17 columns", [](wfdisc &w) { w.time = 1e20; }},
        {"calib past its 16 columns", [](wfdisc &w) { w.calib = 1e12f; }},
        {"foff past its 10 columns", [](wfdisc &w) { w.foff = -2147483647; }},
    };
    for (const auto &c : cases) {
        wfdisc bad = sample();
        c.spoil(bad);
        // The fill shows whether anything was written: index 283 is where a finished line would
        // put its terminating zero.
        memset(buf, 'x', sizeof buf);
        errno = 0;
        EXPECT_EQ(cssioWfdiscString(&bad, buf), nullptr) << c.name;
        EXPECT_EQ(errno, EINVAL) << c.name;
        EXPECT_EQ(buf[283], 'x') << c.name;  // nothing written
    }
    wfdisc bad = sample();
    bad.nsamp = -2147483647 - 1;
    char *text = nullptr;
    size_t size = 0;
    FILE *fp = open_memstream(&text, &size);
    // The refusal shows in the stream and not in the return value, which is 0 here as for a good
    // record.
    EXPECT_EQ(wwfdisc(fp, &bad), 0);
    EXPECT_EQ(written(fp, text), "illegal wfdisc record\n");
    EXPECT_EQ(wdtoa(nullptr), nullptr);
    EXPECT_EQ(cssioWfdiscString(nullptr, buf), nullptr);
}

TEST(IsiWfdisc, Css28CalibAndCalperFormats)
{
    wfdisc28 wf;
    memset(&wf, 0, sizeof wf);
    wf.date = 2012005;
    wf.time = 1325771107.125;
    strcpy(wf.sta, "ABCDEFG");
    strcpy(wf.chan, "BZ");
    wf.nsamp = 100;
    wf.smprat = 20.0f;
    wf.segtyp = 'o';
    strcpy(wf.dattyp, "s4");
    wf.clip = '-';
    // Columns before calib: date 9, time 16, sta 7, chan 3, nsamp 9, smprat 12.
    const size_t at = 9 + 16 + 7 + 3 + 9 + 12;
    struct Case {
        float calib, calper;
        const char *columns;  // calib and calper with their blanks
    } cases[] = {
        {123.456f, 2000.0f, "123.45600 2000.00000 "},
        {-5.0f, 1.0f, "-5.000000  1.0000 "},
        {0.5f, 150.0f, " 0.500000 150.000 "},
        {-50.0f, 20.0f, "-50.00000 20.0000 "},
        {12345.0f, 1e6f, "12345.000 1000000.000 "},
        {2e7f, 1.0f, "20000000.000000  1.0000 "},
    };
    for (const auto &c : cases) {
        wf.calib = c.calib;
        wf.calper = c.calper;
        char *text = nullptr;
        size_t size = 0;
        FILE *fp = open_memstream(&text, &size);
        EXPECT_EQ(wwfdisc28(fp, &wf), 0);
        std::string line = written(fp, text);
        EXPECT_EQ(line.substr(0, 9), " 2012005 ");
        EXPECT_EQ(line.substr(25, 7), "ABCDEF ");  // station cut to 6 here too
        // Comparing from a fixed offset works because the columns before calib keep their widths.
        // The total length varies with the values, so the line end is checked through its last
        // character.
        EXPECT_EQ(line.substr(at, strlen(c.columns)), c.columns) << c.calib;
        EXPECT_EQ(line.back(), '\n');
    }
}

// The code must match exactly: a trailing blank, an empty text, an unknown code or null gives -1.
TEST(IsiWfdisc, DatatypeSizes)
{
    struct Case {
        const char *code;
        int size;
    } cases[] = {{"t4", 4}, {"s4", 4}, {"f4", 4}, {"i4", 4}, {"t8", 8},  {"f8", 8},  {"s2", 2}, {"i2", 2},
                 {"g2", 2}, {"a0", 12}, {"b0", 15}, {"c0", 24}, {"s3", -1}, {"t4 ", -1}, {"", -1}};
    for (const auto &c : cases)
        EXPECT_EQ(cssio_wrdsize(c.code), c.size) << c.code;
    EXPECT_EQ(cssio_wrdsize(nullptr), -1);
}
