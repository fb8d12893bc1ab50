// Fixed-width text lines of CSS 3.0 and CSS 2.8 wfdisc records.
#include "isi/isi.h"

#include <ctype.h>
#include <errno.h>
#include <math.h>
#include <string.h>

// Room for a line whose numbers overflow their columns, so that the length
// can be checked instead of writing past the caller's buffer.
#define SCRATCH_LEN 1024

// Turns wfdisc records into text lines of fixed columns and writes them to a stream.
// cssioWfdiscString builds the CSS 3.0 line in a scratch buffer and hands it over only if its
// length is exact; wdtoa calls it with a static buffer, and wwfdisc prints what wdtoa returns.
// wwfdisc28 prints the 2.8 layout straight to the stream, fitting the decimals to the size of the
// values. cssio_wrdsize stands apart as a table look-up.
static char Printable(char c)
{
    // A zero byte printed with %c would count towards the length yet end the string early. The
    // cast keeps negative chars out of isprint.
    return isprint((unsigned char) c) ? c : '-';
}

char* cssioWfdiscString(const wfdisc* wf, char* buf)
{
    if (wf == NULL || buf == NULL) {
        errno = EINVAL;
        return NULL;
    }
    char line[SCRATCH_LEN];
    // Precisions cut long text to its column, so only numbers can widen the line: a wfid of
    // 123456789 takes 9 places instead of 8.
    int n = snprintf(line, sizeof(line),
                     "%-6.6s %-8.8s %17.5f %8ld %8ld %8ld %17.5f %8ld %11.7f %16.6f %16.6f %-6.6s %c %-2.2s %c "
                     "%-64.64s %-32.32s %10ld %8ld %-17.17s",
                     wf->sta, wf->chan, wf->time, (long) wf->wfid, (long) wf->chanid, (long) wf->jdate, wf->endtime,
                     (long) wf->nsamp, (double) wf->samprate, (double) wf->calib, (double) wf->calper, wf->instype,
                     Printable(wf->segtype), wf->datatype, Printable(wf->clip), wf->dir, wf->dfile, (long) wf->foff,
                     (long) wf->commid, wf->lddate);
    // Every column has its least width, so a longer line means a value
    // that does not fit its column.
    if (n != CSS_WFDISC_LINELEN) {
        errno = EINVAL;
        return NULL;
    }
    // The extra byte is the terminating null; buf needs room for it and stays untouched on
    // failure.
    memcpy(buf, line, CSS_WFDISC_LINELEN + 1);
    return buf;
}

char* wdtoa(const wfdisc* wf)
{
    // Shared by all calls: the next successful one overwrites the line returned before.
    static char buf[288];
    if (wf == NULL)
        return NULL;
    return cssioWfdiscString(wf, buf);
}

int wwfdisc(FILE* fp, const wfdisc* wf)
{
    if (fp == NULL) {
        errno = EINVAL;
        return -1;
    }
    const char* line = wdtoa(wf);
    // A refused record still produces a line, and the result reflects only the stream's error
    // state.
    fprintf(fp, "%s\n", line != NULL ? line : "illegal wfdisc record");
    return ferror(fp) ? -1 : 0;
}

// Decimals of the CSS 2.8 calib column, chosen by the value's size.
static int CalibDecimals(double calib)
{
    if (isnan(calib))
        return 6;
    // The minus sign takes a place, so negative values lose a decimal one decade earlier: 1234.5
    // gives 1234.5000, -1234.5 gives -1234.500, both 9 wide.
    if ((calib >= 0 && calib < 100) || (calib > -10 && calib < 0))
        return 6;
    if ((calib >= 100 && calib < 1000) || (calib > -100 && calib <= -10))
        return 5;
    if ((calib >= 1000 && calib < 10000) || (calib > -1000 && calib <= -100))
        return 4;
    if ((calib >= 10000 && calib < 100000) || (calib > -10000 && calib <= -1000))
        return 3;
    if ((calib >= 100000 && calib < 1000000) || (calib > -100000 && calib <= -10000))
        return 2;
    if ((calib >= 1000000 && calib < 10000000) || (calib > -1000000 && calib <= -100000))
        return 1;
    return 6;
}

int wwfdisc28(FILE* fp, const wfdisc28* wf)
{
    if (fp == NULL || wf == NULL) {
        errno = EINVAL;
        return -1;
    }
    double calib = wf->calib, calper = wf->calper;
    int calibDecimals = CalibDecimals(calib);
    int calperWidth = 9, calperDecimals = calibDecimals;
    // Seven places hold 12.3456 or 123.456.
    if (calper < 100) {
        calperWidth = 7;
        calperDecimals = 4;
    } else if (calper < 1000) {
        calperWidth = 7;
        calperDecimals = 3;
    }
    fprintf(fp, "%8ld %15.3f %-6.6s %-2.2s %8ld %11.7f %9.*f %*.*f %-6.6s %c %-2.2s %c %8ld %8ld %-30.30s %-20.20s "
                "%10ld %8ld %-30.30s\n",
            (long) wf->date, wf->time, wf->sta, wf->chan, (long) wf->nsamp, (double) wf->smprat, calibDecimals, calib,
            calperWidth, calperDecimals, calper, wf->instyp, wf->segtyp, wf->dattyp, wf->clip, (long) wf->chid,
            (long) wf->wfid, wf->dir, wf->file, (long) wf->foff, (long) wf->adate, wf->remark);
    return ferror(fp) ? -1 : 0;
}

int cssio_wrdsize(const char* datatype)
{
    static const struct {
        const char* code;
        int size;
    } sizes[] = {
        {"t4", 4}, {"s4", 4}, {"f4", 4}, {"i4", 4}, {"t8", 8}, {"f8", 8}, {"s2", 2},
        {"i2", 2}, {"g2", 2}, {"a0", 12}, {"b0", 15}, {"c0", 24},
    };
    if (datatype == NULL)
        return -1;
    for (size_t i = 0; i < sizeof(sizes) / sizeof(sizes[0]); ++i) {
        // The match is exact, so a code in upper case or padded with blanks yields -1.
        if (strcmp(datatype, sizes[i].code) == 0)
            return sizes[i].size;
    }
    return -1;
}
