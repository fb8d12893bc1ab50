// Record kinds and data headers of the older IDA revisions (1 to 9).
#include "ida/ida.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>

// Classifies raw records by their leading bytes and decodes the data headers of revisions 2 to 9
// into one common IDA_DHDR. ida_dhead hands the record to the reader for its revision, then
// completes the end tag, computes the epochs and adjusts the flags. That order matters:
// ida_filltime needs finished tags and overwrites their flags, so flag changes must follow it.
// Times are brought to one form, with ext in seconds and sys and hz in ticks of mult milliseconds.
// ida_dhead does not check the record kind, so ida_rtype should be asked first.
#define IDA_ORDER_REV1 0x10325476u
#define IDA_ORDER 0x76543210u

int ida_rtype(const UINT8 *record, int rev)
{
    if (rev >= 5) {
        // The second byte must be the complement of the first: 'D' is 0x44 and needs 0xBB after
        // it. The cast is needed because ~ works on an int, whose high bits would make the
        // comparison fail every time.
        if (static_cast<UINT8>(~record[0]) != record[1])
            return IDA_CORRUPT;
        switch (record[0]) {
        case 'A':
        case 'D':
            return IDA_DATA;
        case 'C':
            return IDA_CONFIG;
        case 'E':
            return IDA_EVENT;
        case 'H':
            return IDA_IDENT;
        case 'I':
            return IDA_ISPLOG;
        case 'K':
            return IDA_CALIB;
        case 'L':
            return IDA_LOG;
        case 's':
            return IDA_SREC;
        default:
            return IDA_UNKNOWN;
        }
    }
    if (rev >= 1) {
        switch (record[0]) {
        case 'C':
            return IDA_CONFIG;
        case 'D':
            return IDA_DATA;
        case 'H':
            return IDA_OLDHDR;
        case 'P':
            return IDA_POSTHDR;
        case 'R':
            return IDA_RESERVED;
        default:
            return IDA_UNKNOWN;
        }
    }
    const char *text = reinterpret_cast<const char *>(record);
    // Revisions below 1 are told apart by leading text. The comparisons have fixed lengths, so the
    // record needs no terminator, but up to 12 bytes of it may be read.
    if (strncmp(text, "tapedmp", 7) == 0 || strncmp(text, "cartdmp", 7) == 0)
        return IDA_DMPREC;
    if (strncmp(text, "Soviet", 6) == 0 || strncmp(text, "IRIS/IDA OME", 12) == 0)
        return IDA_LABEL;
    if (strncmp(text, "*** END", 7) == 0)
        return IDA_EOF;
    return IDA_UNKNOWN;
}

void ida_dhlen(int rev, int *hlen, int *dlen)
{
    *hlen = (rev >= 5 && rev <= 8) ? 60 : 64;
    *dlen = IDA_DATALEN;
}

// ---- Time tags -------------------------------------------------------------------

void ida_settqual(IDA *ida, IDA_TIME_TAG *tag)
{
    // Set first, so a missing table or a code not found in it leaves the quality unknown. The
    // first matching entry wins.
    tag->tqual = IDA_TQUAL_UNKNOWN;
    if (ida == nullptr || ida->tqual == nullptr)
        return;
    for (LIST_NODE *n = listFirstNode(ida->tqual); n != nullptr; n = listNextNode(n)) {
        const IDA_TQUAL *q = static_cast<const IDA_TQUAL *>(n->payload);
        if (q != nullptr && q->code == tag->qual) {
            tag->tqual = static_cast<INT16>(q->value);
            return;
        }
    }
}

void ida_filltime(IDA *ida, IDA_TIME_TAG *tag)
{
    // Subtracting as unsigned and then reading the result as signed survives a counter wrap: sys 5
    // and hz 0xFFFFFFFB give 10 ticks. A clock mark ahead of sys gives a negative count.
    INT32 ticks = static_cast<INT32>(tag->sys - tag->hz);
    // mult is milliseconds per tick: ext 86400 with 150 ticks of 5 ms gives 86400.75.
    tag->epoch = static_cast<REAL64>(tag->ext) + static_cast<REAL64>(ticks) * tag->mult / 1000.0;
    if (tag->year != IDA_NOYEAR) {
        // Year 0 means the external time counts from the start of 1970.
        int year = tag->year == 0 ? 1970 : tag->year;
        // One day is taken off because ext starts at 86400 rather than 0: the readers for
        // revisions 2 and 3 add that day, and smaller values are flagged below. With IDA_NOYEAR
        // this step is skipped and ext stands alone.
        tag->epoch += std::trunc(utilYdhmsmtod(year, 0, 0, 0, 0, 0)) - 86400.0;
    }
    ida_settqual(ida, tag);
    // Without a usable quality the range checks are skipped, but the epoch computed above stays in
    // the tag.
    if (tag->tqual < 0) {
        tag->flags = IDA_TTAG_NOTIME;
        return;
    }
    tag->flags = 0;
    if (tag->hz > tag->sys)
        tag->flags = IDA_TTAG_HZ_AHEAD;
    if (tag->ext <= 86399)
        tag->flags += 5;
    if (tag->year != IDA_NOYEAR && tag->ext > 31708799)
        tag->flags += 6;
}

// ---- Field readers -----------------------------------------------------------------

static INT16 i16(const UINT8 *record, int offset)
{
    // The readers check no length, so the caller must supply at least a complete header.
    INT16 v;
    utilUnpackINT16(record + offset, &v);
    return v;
}

static UINT32 u32(const UINT8 *record, int offset)
{
    UINT32 v;
    utilUnpackUINT32(record + offset, &v);
    return v;
}

// A zero rate gives an interval of 0 instead of a division by zero. Otherwise the result is in
// seconds: decim 10 at rate 200 gives 0.05.
static REAL32 interval(int decim, int srate)
{
    return srate != 0 ? static_cast<REAL32>(decim) / static_cast<REAL32>(srate) : 0.0f;
}

// Clock readings of revisions 3 and 4: seconds and milliseconds in ticks of 5 ms.
static UINT32 ticks_of(const UINT8 *record, int offset)
{
    // One second is 200 ticks of 5 ms, so 3 s and 250 ms become 600 + 50 = 650. A remainder below
    // 5 ms is dropped.
    return u32(record, offset) * 200 + static_cast<UINT32>(i16(record, offset + 4) / 5);
}

// Gives the same codes apply_flags uses for later revisions: 0 for plain 2-byte words, 1 for plain
// 4-byte words and 2 for compressed samples. Any other letter becomes 5.
static int form_of(UINT8 letter)
{
    switch (letter) {
    case 'I':
        return 0;
    case 'L':
        return 1;
    case 'C':
        return 2;
    default:
        return 5;
    }
}

// Flag word of revisions 5 to 9.
static int apply_flags(IDA_DHDR *d)
{
    // Bit 0x08 is tested before 0x01 and so decides the word size when both are set: 0x0B gives
    // 4-byte words, compressed, while 0x01 alone gives plain 2-byte words. The readers refuse 0x08
    // without 0x01 before calling this.
    int f = d->flags;
    d->mode = (f >> 2) & 1;
    bool compressed = (f & 0x02) != 0;
    if (f & 0x08) {
        d->wrdsiz = 4;
        d->form = compressed ? 2 : 1;
    } else if (f & 0x01) {
        d->wrdsiz = 2;
        d->form = compressed ? 2 : 0;
    } else {
        d->wrdsiz = 4;
        d->form = compressed ? 2 : 4;
    }
    if (!compressed)
        d->last = 0;
    return 0;
}

static void read_tags_rev5(IDA_DHDR *d, const UINT8 *record)
{
    // The cast keeps the 16 bits as 0 to 65535, so a large stored year does not turn negative.
    d->beg.year = static_cast<UINT16>(i16(record, 6));
    d->beg.mult = i16(record, 8);
    d->beg.sys = u32(record, 10);
    d->beg.ext = u32(record, 14);
    d->beg.hz = u32(record, 18);
    d->beg.qual = static_cast<char>(record[22]);
    // The header has one year and one tick length for both tags; dhead_rev56 moves the end year on
    // when the record crosses a year boundary.
    d->end.year = d->beg.year;
    d->end.mult = d->beg.mult;
    d->end.sys = u32(record, 42);
    d->end.ext = u32(record, 46);
    d->end.hz = u32(record, 50);
    d->end.qual = static_cast<char>(record[54]);
}

// ---- Revisions -------------------------------------------------------------------

static int dhead_rev2(IDA *ida, IDA_DHDR *d, const UINT8 *record)
{
    // Both tables are indexed by filter, so the check that filter is at most 7 must stay ahead of
    // their use.
    static const int mode[8] = {2, 0, 2, 2, 2, 2, 0, 0};
    static const int decim[8] = {-1, 10, -1, -1, -1, -1, 40, 2000};
    UINT8 letter = record[38];
    if (letter == 'C')
        d->form = 2;
    else if (letter == 'I')
        d->form = 0;
    else
        return -101;
    d->chan = record[40];
    d->filter = record[41];
    if (d->chan > 5)
        return -102;
    if (d->filter > 7)
        return -103;
    d->flags = letter;
    d->nsamp = i16(record, 60);
    d->last = u32(record, 42);
    d->beg.qual = record[20] == 0 ? '-' : static_cast<char>(record[20]);
    UINT32 t = u32(record, 50);
    d->kind = 1;
    d->srate = 200;
    d->mode = mode[d->filter];
    d->wrdsiz = d->filter == 7 ? 4 : 2;
    d->decim = decim[d->filter];
    d->beg.year = 0;
    d->beg.mult = 5;
    // t counts hundredths of a second. For t = 12345, sys is 24690, ext is 86523 and hz is 24600,
    // which leaves 90 ticks or 0.45 s past the full second.
    d->beg.sys = 2 * t;
    d->beg.ext = t / 100 + 86400;
    d->beg.hz = (t / 100) * 200;
    d->sint = interval(d->decim, d->srate);
    (void)ida;
    return 0;
}

static int dhead_rev34(IDA *ida, IDA_DHDR *d, const UINT8 *record, int rev)
{
    static const char qual3[7] = {0, ' ', '.', '*', '#', '?', '-'};
    static const char qual4[7] = {0, ' ', '.', '*', '#', '?', '!'};
    (void)ida;
    d->form = form_of(record[2]);
    d->flags = record[2];
    d->chan = record[3];
    d->filter = record[4];
    d->nsamp = i16(record, 42);
    d->last = u32(record, 34);
    // The quality index sits at a different offset in each revision. Values outside 1 to 6 select
    // entry 0, a zero character, which keeps the table access in range.
    int qindex = rev == 3 ? record[5] : record[25];
    if (qindex < 1 || qindex > 6)
        qindex = 0;
    d->beg.qual = rev == 3 ? qual3[qindex] : qual4[qindex];
    d->beg.ext = u32(record, 6);
    d->beg.hz = ticks_of(record, 12);
    d->beg.sys = ticks_of(record, 18);
    d->beg.mult = 5;
    d->beg.year = 0;
    // Revision 3 lacks the one-day offset ida_filltime expects, so it is added here. The year is
    // read only when the marker is present; otherwise it stays 0 and means 1970.
    if (rev == 3) {
        d->beg.ext += 86400;
        if (memcmp(record + 52, "NRTS", 4) == 0)
            d->beg.year = static_cast<UINT16>(i16(record, 56));
        d->kind = 1;
        d->srate = 200;
        d->decim = 10;
        d->wrdsiz = 2;
        d->mode = d->filter == 1 ? 0 : 2;
        d->sint = 0.05f;
    } else {
        UINT8 m = record[1];
        d->mode = m == 'C' ? 0 : (m == 'T' ? 1 : 2);
        d->stream = record[5];
        d->decim = i16(record, 44);
        int tick = i16(record, 46);
        // The rate is 1000 / tick length: a tick of 0 has no rate.
        if (tick == 0)
            return -401;
        d->kind = d->stream > 18 ? 2 : 1;
        d->wrdsiz = d->stream < 12 ? 4 : 2;
        // Integer division: a tick of 5 gives rate 200, while one above 1000 gives 0, which
        // interval() turns into an interval of 0.
        d->srate = 1000 / tick;
        d->sint = interval(d->decim, d->srate);
    }
    return 0;
}

static int dhead_rev56(IDA *ida, IDA_DHDR *d, const UINT8 *record, int rev)
{
    static const int ffu[5] = {0, 0, 16, 14, 11};
    static const int decim2[5] = {1, -1, 10, -1, -1};
    static const int decim1[5] = {1, -1, 2000, 10, 2000};
    (void)ida;
    if (i16(record, 24) != 0) {
        d->kind = 1;
        d->srate = 200;
    } else {
        d->kind = 2;
        d->srate = 1;
    }
    read_tags_rev5(d, record);
    // Both tags share one year, so an end time below the start time means the year changed inside
    // the record.
    if (d->end.ext < d->beg.ext)
        d->end.year = static_cast<UINT16>(d->beg.year + 1);
    d->flags = i16(record, 34);
    d->chan = i16(record, 36);
    d->filter = i16(record, 38);
    d->stream = i16(record, 56);
    d->nsamp = i16(record, 40);
    // These checks come before the tables are used; the filter limit of 4 matches their five
    // entries.
    if (d->chan < 0 || d->chan > 23)
        return -101;
    if (d->filter < 0 || d->filter > 4)
        return -102;
    if (d->stream < 0 || d->stream > 64)
        return -103;
    if (!(d->flags & 0x01) && (d->flags & 0x08))
        return -104;
    d->ffu = ffu[d->filter];
    d->decim = d->kind == 2 ? decim2[d->filter] : decim1[d->filter];
    apply_flags(d);
    d->sint = interval(d->decim, d->srate);
    // Revision 6 halves both values, and sint needs its own division because it was computed
    // before decim changed. For kind 1 and filter 4, decim goes from 2000 to 1000 and sint from 10
    // s to 5 s.
    if (rev == 6 && (d->filter == 3 || d->filter == 4)) {
        d->decim /= 2;
        d->sint /= 2;
    }
    return 0;
}

static int dhead_rev789(IDA *ida, IDA_DHDR *d, const UINT8 *record, int rev)
{
    // The rows are for kind 2, kind 1 and channels 22 to 24, in that order, and the column is the
    // filter. Filter 11 on channel 22 gives 5 at rate 100, the same 0.05 s as 10 at rate 200 in
    // the middle row.
    static const int decim[3][21] = {
        {1, -1, 10, -1, -1, -1, -1, -1, -1, -1, 2, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
        {1, -1, 2000, -1, -1, -1, -1, -1, -1, -1, 2, 10, -1, 200, -1, 2000, 5, -1, -1, -1, -1},
        {-1, -1, 1000, -1, -1, -1, -1, -1, -1, -1, 1, 5, -1, 100, -1, 1000, -1, -1, -1, -1, 1},
    };
    (void)ida;
    INT16 atod = i16(record, 24);
    if (atod == 2)
        d->kind = 1;
    else if (atod == 3)
        d->kind = 2;
    else
        return -701;
    read_tags_rev5(d, record);
    d->flags = i16(record, 34);
    d->chan = i16(record, 36);
    d->filter = i16(record, 38);
    d->stream = i16(record, 56);
    d->nsamp = i16(record, 40);
    if (d->chan < 0 || d->chan > 24)
        return -702;
    if (d->filter < 0 || d->filter > 20)
        return -703;
    if (!(d->flags & 0x01) && (d->flags & 0x08))
        return -705;
    if (d->chan <= 2)
        d->srate = -1;
    else if (d->chan <= 15)
        d->srate = 200;
    else if (d->chan <= 21)
        d->srate = 1;
    else
        d->srate = 100;
    bool ext = d->chan >= 22;
    int row = ext ? 2 : (d->kind == 2 ? 0 : 1);
    d->decim = decim[row][d->filter];
    d->ffu = (d->filter == 15 && d->chan >= 12 && d->chan <= 14) ? 16 : 0;
    apply_flags(d);
    // Must follow apply_flags, because for these channels the format is fixed and overrides what
    // the flag word says.
    if (ext) {
        d->wrdsiz = 4;
        d->form = 1;
    }
    if (rev >= 8)
        d->ffu = 0;
    d->sint = interval(d->decim, d->srate);
    return 0;
}

// Returns 0 or a nonzero code. After a failure dhead may be partly filled, with no epochs
// computed, and should not be used. ida must not be null.
int ida_dhead(IDA *ida, IDA_DHDR *dhead, const UINT8 *record)
{
    int rev = ida->rev.value;
    // Later steps rely on this clearing: extra.valid and the ida9 fields are set only for revision
    // 9.
    memset(dhead, 0, sizeof *dhead);
    dhead->rev = rev;
    dhead->nbytes = IDA_DATALEN;
    dhead->order = rev == 1 ? IDA_ORDER_REV1 : IDA_ORDER;
    dhead->beg.tqual = dhead->end.tqual = IDA_TQUAL_UNKNOWN;

    int rc;
    switch (rev) {
    case 1:
        errno = ENOTSUP;
        return -101;
    case 2:
        rc = dhead_rev2(ida, dhead, record);
        break;
    case 3:
    case 4:
        rc = dhead_rev34(ida, dhead, record, rev);
        break;
    case 5:
    case 6:
        rc = dhead_rev56(ida, dhead, record, rev);
        break;
    case 7:
    case 8:
    case 9:
        rc = dhead_rev789(ida, dhead, record, rev);
        break;
    default:
        errno = ENOTSUP;
        return IDA_DHEAD_UNSUPPORTED;
    }
    if (rc != 0)
        return rc;

    // These headers carry a single time, so the end tag is derived from it. In revision 3, 480
    // samples with decim 10 put the last one 479 * 10 = 4790 ticks later, or 23.95 s. Only sys
    // moves; ida_filltime works out the end epoch from the difference to hz.
    if (rev <= 4) {
        dhead->end = dhead->beg;
        dhead->end.sys = dhead->beg.sys + static_cast<UINT32>((dhead->nsamp - 1) * dhead->decim);
    }

    if (rev == 9) {
        dhead->extra.valid = true;
        dhead->extra.seqno = u32(record, 30);
        dhead->extra.tstamp = u32(record, 60);
        // Byte 23 is split in two: 0x11 gives hiflags 0x10 and subformat 1. The subformat is read
        // only when the marker is present, and any value other than 0 or 1 is refused.
        dhead->ida9.hiflags = record[23] & 0xF0;
        if (memcmp(record + 2, "Ida9", 4) == 0) {
            dhead->ida9.subformat = record[23] & 0x0F;
            if (dhead->ida9.subformat == 1)
                dhead->ida9.ida9 = record[55];
            else if (dhead->ida9.subformat != 0)
                return -901;
        }
    }

    // Both calls set the flags afresh, so every flag change below has to come after them.
    ida_filltime(ida, &dhead->beg);
    ida_filltime(ida, &dhead->end);

    if (rev <= 4) {
        dhead->beg.flags &= ~IDA_TTAG_HZ_AHEAD;
        dhead->end.flags &= ~IDA_TTAG_HZ_AHEAD;
    } else if (dhead->beg.sys >= dhead->end.sys) {
        dhead->beg.flags |= IDA_TTAG_BACKWARDS;
        dhead->end.flags |= IDA_TTAG_BACKWARDS;
    }
    if (rev == 9) {
        if (dhead->ida9.subformat == 1 && dhead->ida9.ida9 != 0) {
            dhead->beg.flags &= ~IDA_TTAG_HZ_AHEAD;
            dhead->end.flags &= ~IDA_TTAG_HZ_AHEAD;
        }
        // The day is added to the finished epochs only; ext and year keep the values read from the
        // record.
        if (record[23] & 0x10) {
            dhead->beg.flags |= IDA_TTAG_DAYSHIFT;
            dhead->end.flags |= IDA_TTAG_DAYSHIFT;
            dhead->beg.epoch += 86400.0;
            dhead->end.epoch += 86400.0;
        }
    }
    // The readers for these two revisions set no stream, so one is made from chan and filter,
    // which must already be decoded.
    if (rev == 2 || rev == 3)
        dhead->stream = idaFakeStreamNumber(ida, dhead->chan, dhead->filter);
    // Only revision 9 reads a time stamp from the record; the others get the current time, cut to
    // 32 bits.
    if (!dhead->extra.valid)
        dhead->extra.tstamp = static_cast<UINT32>(time(nullptr));
    return 0;
}
