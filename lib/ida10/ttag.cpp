// IDA10 time tags: completion of every kind, end times, clock quality,
// increment checks and the time-tag report.
#include "ida10/ida10.h"

#include <cstdio>
#include <cstring>

// Turns the native time tags of the digitizers into one common form in nanoseconds since 1999, and
// judges and reports the result. Completion fills the derived fields that the other functions
// read, so it must run before end times, quality, increment checks or the report. End times are
// built from a completed start tag, and the increment check then compares system times within a
// record or between two records. The report carries its state from line to line in a history the
// caller owns and must initialize first.
static const INT64 NANOSEC = 1000000000LL;

INT64 ida10SanPhaseToNanosec(UINT16 phase)
{
    // The phase counts 1/51200 s; the upper half of its range is negative.
    INT64 value = phase > 25599 ? static_cast<INT64>(phase) - IDA10_SAN_PHASE_UNITS : phase;
    // One unit is 1e9 / 51200 = 19531.25 ns, and the cast drops the fraction toward zero. Phase 1
    // gives 19531, phase 51199 stands for -1 and gives -19531, and phase 25600 gives -500000000,
    // half a second back.
    return static_cast<INT64>(static_cast<double>(value) * 19531.25);
}

// 64-bit products of wire counts are taken modulo 2^64, like the counts.
static INT64 wrap(UINT64 v)
{
    return static_cast<INT64>(v);
}

// Reads the native member selected by type and fills ext, sys, pps, the flags, offset and epoch.
// An unknown type returns early and leaves those fields as they were.
void ida10CompleteTimeTag(IDA10_TTAG *tag)
{
    switch (tag->type) {
    case IDA10_TIMER_SAN: {
        const IDA10_SANTTAG *s = &tag->san;
        UINT64 sec = static_cast<UINT64>(s->sys_sec) * NANOSEC;
        tag->ext = wrap(static_cast<UINT64>(s->ext) * NANOSEC);
        tag->sys = wrap(sec + static_cast<UINT64>(s->sys_msc) * 1000000ULL);
        // A negative phase becomes a large unsigned value, and the modulo addition then works as a
        // subtraction: second 100 with phase 51199 gives 99999980469 ns.
        tag->pps = wrap(sec + static_cast<UINT64>(ida10SanPhaseToNanosec(s->phase)));
        tag->rcvr = static_cast<UINT8>((s->status >> 9) & 0x3F);
        tag->notvalid = (s->status & IDA10_SAN_VLD) == 0;
        tag->eta = (s->status & IDA10_SAN_ETA) != 0;
        tag->sflag = (s->status & IDA10_SAN_SFLAG) != 0;
        tag->lkd = (s->status & IDA10_SAN_LKD) != 0;
        break;
    }
    case IDA10_TIMER_OFIS: {
        const IDA10_OFISTAG *o = &tag->ofis;
        tag->ext = wrap(static_cast<UINT64>(o->ext) * NANOSEC);
        // The counts are in units of 10 microseconds, hence the factor 10000 to nanoseconds.
        tag->sys = wrap(o->sys * 10000ULL);
        tag->pps = wrap(o->pps * 10000ULL);
        tag->rcvr = static_cast<UINT8>((o->status >> 4) & 0x0F);
        tag->notvalid = (o->status & IDA10_OFIS_VLD) == 0;
        tag->eta = (o->status & IDA10_OFIS_ETA) != 0;
        tag->sflag = (o->status & IDA10_OFIS_SFLAG) != 0;
        tag->lkd = (o->status & IDA10_OFIS_LKD) != 0;
        break;
    }
    case IDA10_TIMER_Q330: {
        const IDA10_Q330TAG *q = &tag->q330;
        // The sum is widened to 64 bits before it is scaled, which keeps it below 2^63 for every
        // field value. Offset_index is added as nanoseconds, while offset_usec and delay are
        // scaled by 1000. With seqno 10, offset_sec 5, offset_usec 2, offset_index 3 and delay 1
        // the result is 31536015 s plus 1003 ns.
        INT64 t = (static_cast<INT64>(q->seqno) + q->offset_sec + 31536000LL) * NANOSEC +
                  static_cast<INT64>(q->offset_usec) * 1000 + q->offset_index - static_cast<INT64>(q->delay) * 1000;
        // This kind yields a single time, so offset comes out as 0 and epoch is just that time in
        // seconds.
        tag->ext = tag->sys = tag->pps = t;
        tag->rcvr = q->qual;
        tag->notvalid = (q->qual & 0x01) != 0;
        tag->eta = (q->qual & 0xC0) != 0;
        tag->sflag = false;
        tag->lkd = (q->qual & 0x0E) != 0;
        break;
    }
    case IDA10_TIMER_GENERIC:
        tag->ext = tag->sys = tag->pps = wrap(tag->gen.tstamp);
        tag->rcvr = tag->gen.receiver;
        // Both flags are set whatever the tag holds, so ida10ClockQuality gives -2 for this kind
        // even when lkd is set.
        tag->notvalid = true;
        tag->eta = true;
        tag->sflag = (tag->gen.generic & 0x02) != 0;
        tag->lkd = (tag->gen.generic & 0x01) != 0;
        break;
    default:
        return;
    }
    tag->offset = wrap(static_cast<UINT64>(tag->ext) - static_cast<UINT64>(tag->pps));
    // The epoch is system time corrected by the external clock. With ext 100 s, pps 98 s and sys
    // 98.25 s, the offset is 2 s and the epoch 100.25 s.
    tag->epoch = static_cast<REAL64>(wrap(static_cast<UINT64>(tag->offset) + static_cast<UINT64>(tag->sys))) / 1e9;
}

// Derives the end tag from the start tag, ns nanoseconds later. The start tag must be completed
// already; ext, pps, offset and the flags are taken over unchanged.
void ida10SetEndTime(IDA10_TSHDR *hdr, INT64 ns)
{
    IDA10_TTAG *end = &hdr->cmn.end;
    *end = hdr->cmn.beg;
    end->sys = wrap(static_cast<UINT64>(end->sys) + static_cast<UINT64>(ns));
    // Sys, epoch and tend must move together, since the increment check reads sys while callers
    // take the last sample's time from tend.
    end->epoch += static_cast<REAL64>(ns) / 1e9;
    hdr->cmn.tend = end->epoch + IDA10_EPOCH_OFFSET;
    switch (end->type) {
    case IDA10_TIMER_OFIS:
        // The native fields follow the new sys, rounded down to their own unit. For a SAN tag,
        // 12.345678 s becomes sys_sec 12 and sys_msc 345.
        end->ofis.sys = static_cast<UINT64>(end->sys) / 10000;
        break;
    case IDA10_TIMER_SAN:
        end->san.sys_sec = static_cast<UINT32>(end->sys / NANOSEC);
        end->san.sys_msc = static_cast<UINT16>((end->sys % NANOSEC) / 1000000);
        break;
    default:
        break;
    }
}

int ida10ClockQuality(const IDA10_TTAG *tag)
{
    // The first match decides, so a tag with both notvalid and eta set gives -2, not 1 or 6.
    if (tag->notvalid || tag->sflag)
        return -2;
    if (tag->eta)
        return tag->lkd ? 1 : 6;
    return 8;
}

// With prev, the step from its end tag to this start tag should be one sample interval. Without
// prev, the span of the record itself should be nsamp - 1 intervals. Returns -1 for missing
// arguments, -2 for an interval that is zero or differs from prev, and otherwise 0 with the
// results in sign, err and hdr->incerr.
int ida10TtagIncrErr(const IDA10_TSHDR *prev, IDA10_TSHDR *hdr, int *sign, UINT64 *err)
{
    if (sign == nullptr || err == nullptr || hdr == nullptr)
        return -1;
    // A zero interval would also divide by zero when the error is expressed in samples.
    if (hdr->nsint == 0 || (prev != nullptr && prev->nsint != hdr->nsint))
        return -2;
    // Tags come from the record: their differences are taken modulo 2^64,
    // like the tags themselves, so that no value overflows.
    UINT64 expected, actual;
    if (prev != nullptr) {
        expected = static_cast<UINT64>(hdr->nsint);
        actual = static_cast<UINT64>(hdr->cmn.beg.sys) - static_cast<UINT64>(prev->cmn.end.sys);
    } else {
        expected = static_cast<UINT64>(hdr->nsamp > 0 ? hdr->nsamp - 1 : 0) * static_cast<UINT64>(hdr->nsint);
        // This tests something only where the record brought its own end tag; one made by
        // ida10SetEndTime matches by construction.
        actual = static_cast<UINT64>(hdr->cmn.end.sys) - static_cast<UINT64>(hdr->cmn.beg.sys);
    }
    // Read as signed, the difference tells a gap from an overlap. At 50 ms per sample, a step of
    // 60 ms gives +10000000 ns, sign 1 and 0 whole samples.
    INT64 error = wrap(actual - expected);
    *sign = error < 0 ? -1 : (error > 0 ? 1 : 0);
    *err = error < 0 ? 0 - static_cast<UINT64>(error) : static_cast<UINT64>(error);
    hdr->incerr.err = error;
    hdr->incerr.samples = error / hdr->nsint;
    // Q330 times may be off by less than one sample interval; the other kinds must match exactly.
    if (hdr->cmn.beg.type == IDA10_TIMER_Q330)
        hdr->incerr.ok = *err < static_cast<UINT64>(hdr->nsint < 0 ? -hdr->nsint : hdr->nsint);
    else
        hdr->incerr.ok = error == 0;
    bool others = hdr->cmn.beg.notvalid && (prev == nullptr || prev->cmn.end.notvalid);
    // An invalid end tag is suspect only if it stands out: when the start tag and the previous
    // end, if given, are invalid too, it is not marked.
    hdr->incerr.suspect = hdr->cmn.end.notvalid && !others;
    return 0;
}

// Writes the native generic fields in the order unpack_generic reads them and returns the bytes
// written; buf needs room for 10.
int ida10PackGenericTtag(UINT8 *buf, const IDA10_TTAG *tag)
{
    UINT8 *p = buf;
    p += utilPackUINT64(p, tag->gen.tstamp);
    *p++ = tag->gen.receiver;
    *p++ = tag->gen.generic;
    return static_cast<int>(p - buf);
}

// ---- Time-tag report -------------------------------------------------------------

void ida10InitTtagHistory(IDA10_TTAG_HISTORY *history)
{
    // A zero count makes the first report line print a heading, and have_prev false keeps it from
    // being compared.
    memset(history, 0, sizeof *history);
}

static const char *yesno(bool flag)
{
    return flag ? "yes" : " no";
}

static void print_heading(FILE *fp, int type)
{
    switch (type) {
    case IDA10_TIMER_SAN:
        fprintf(fp, "#                                                      "
                    "            11 1111 111 5432 1098 7 6 5 4 3 2 1 0\n");
        fprintf(fp, "#   Recno Stream  Ext Time --- System ----   PLL Phase Status=RCVR ? TYPE RTC VLD LKD ETA PLL "
                    "PPS | OffDiff  Comments\n");
        break;
    case IDA10_TIMER_OFIS:
        fprintf(fp, "#   Recno Stream  Ext Time ---- PPS Time ---- ---- Sys Time ----  Time of First Sample    Host "
                    "Tstamp       Seqno   Status=RCVR ? VLD LKD ETA LPY PPS | OffDiff  Comments\n");
        break;
    case IDA10_TIMER_Q330:
        fprintf(fp, "#   Recno Stream     Seqno    off.sec   off.usec  off.index      delay    loss  qual  RCVR lock "
                    "filt start hold track\n");
        break;
    default:
        break;
    }
}

void ida10PrintTSttag(FILE *fp, const IDA10_TSHDR *hdr, IDA10_TTAG_HISTORY *history)
{
    const IDA10_TTAG *tag = &hdr->cmn.beg;
    // Other kinds get a message and return before the history is touched, so they neither count as
    // lines nor serve as the previous tag.
    if (tag->type != IDA10_TIMER_SAN && tag->type != IDA10_TIMER_OFIS && tag->type != IDA10_TIMER_Q330) {
        fprintf(fp, " need to add support for ttag->type %d in PrintTtag, %s line %d\n", tag->type, __FILE__,
                __LINE__);
        return;
    }
    if (history->count % 25 == 0)
        print_heading(fp, tag->type);
    ++history->count;

    INT64 offdiff = history->have_prev ? tag->offset - history->prev.offset : 0;
    // The external time stands still while the system time moves on.
    bool stuck = history->have_prev && tag->ext == history->prev.ext && tag->sys != history->prev.sys;
    char tbuf[64];
    fprintf(fp, "%9llu %-7s", static_cast<unsigned long long>(history->count), hdr->cname);
    switch (tag->type) {
    case IDA10_TIMER_SAN: {
        const IDA10_SANTTAG *s = &tag->san;
        fprintf(fp, " %9lu %9lu.%03u %5u %5u 0x%04x=%2u %s %s %s %s %s %s %s %s", static_cast<unsigned long>(s->ext),
                static_cast<unsigned long>(s->sys_sec), s->sys_msc, s->pll, s->phase, s->status, tag->rcvr,
                (s->status & IDA10_SAN_SFLAG) ? "S" : "n", (s->status & 0x00C0) ? "tsip " : "nmea ",
                yesno(s->status & IDA10_SAN_RTC), (s->status & IDA10_SAN_VLD) ? " ok" : "ERR",
                yesno(s->status & IDA10_SAN_LKD), yesno(s->status & IDA10_SAN_ETA), yesno(s->status & IDA10_SAN_PLL),
                yesno(s->status & IDA10_SAN_PPS));
        break;
    }
    case IDA10_TIMER_OFIS: {
        const IDA10_OFISTAG *o = &tag->ofis;
        fprintf(fp, " %9lu %20llu %20llu %s %10lu %10lu 0x%04x=%2u %s %s %s %s %s %s",
                static_cast<unsigned long>(o->ext), static_cast<unsigned long long>(o->pps),
                static_cast<unsigned long long>(o->sys), utilDttostr(hdr->tofs, 0, tbuf),
                static_cast<unsigned long>(hdr->cmn.extra.tstamp), static_cast<unsigned long>(hdr->cmn.extra.seqno),
                o->status, tag->rcvr, (o->status & IDA10_OFIS_SFLAG) ? "S" : "n",
                (o->status & IDA10_OFIS_VLD) ? " ok" : "ERR", yesno(o->status & IDA10_OFIS_LKD),
                yesno(o->status & IDA10_OFIS_ETA), yesno(o->status & IDA10_OFIS_LPY),
                yesno(o->status & IDA10_OFIS_PPS));
        break;
    }
    default: {
        const IDA10_Q330TAG *q = &tag->q330;
        fprintf(fp, " %9lu %10ld %10ld %10ld %10ld %7d  0x%02x  %4u %s %s %s %s %s",
                static_cast<unsigned long>(q->seqno), static_cast<long>(q->offset_sec),
                static_cast<long>(q->offset_usec), static_cast<long>(q->offset_index), static_cast<long>(q->delay),
                q->loss, q->qual, tag->rcvr, yesno(q->qual & 0x02), yesno(q->qual & 0x04), yesno(q->qual & 0x08),
                yesno(q->qual & 0x40), yesno(q->qual & 0x80));
        break;
    }
    }
    // The offset of a completed Q330 tag is 0, so its lines leave out the difference column.
    if (tag->type != IDA10_TIMER_Q330)
        fprintf(fp, " | %7lld", static_cast<long long>(offdiff));
    if (stuck)
        fprintf(fp, ", GPS stuck");
    fprintf(fp, "\n");
    history->prev = *tag;
    history->have_prev = true;
}
