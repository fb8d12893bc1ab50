// Fixed texts of the ISI codes and one-line texts of the ISI records, for log
// lines and diagnostic printouts.
#include "isi/isi.h"

#include <errno.h>
#include <stdarg.h>
#include <string.h>

// Turns codes and records into readable text. The code functions return constant strings, while
// the record functions format one line into the caller's buffer or, in many cases, into a static
// one when buf is NULL. Larger texts are put together from smaller ones, each given its own local
// buffer, and the printers and isiLogDatreq send the results to a stream or log. Nothing returned
// here is to be freed, and static buffers are overwritten by the next call that uses them.
static const char kUnknown[] = "UNKNOWN";

// The result is a constant string, so it stays valid and must not be changed or freed. A code not
// listed gives a text rather than NULL, so the result can go straight into a %s.
const char* isiReqStatusString(int code)
{
    switch (code) {
    case ISI_COMPLETE: return "complete";
    case ISI_INCOMPLETE: return "incomplete";
    default: return kUnknown;
    }
}

const char* isiRequestTypeString(int code)
{
    switch (code) {
    case ISI_REQUEST_TYPE_UNDEF: return "undefined";
    case ISI_REQUEST_TYPE_SEQNO: return "sequence number";
    case ISI_REQUEST_TYPE_TWIND: return "time window";
    default: return kUnknown;
    }
}

const char* isiPolicyString(int code)
{
    switch (code) {
    case ISI_RECONNECT_POLICY_UNDEF: return "undefined";
    case ISI_RECONNECT_POLICY_NONE: return "none";
    case ISI_RECONNECT_POLICY_MIN_GAP: return "minimal gap";
    case ISI_RECONNECT_POLICY_MIN_DELAY: return "minimal delay";
    default: return kUnknown;
    }
}

const char* isiFormatString(int code)
{
    switch (code) {
    case ISI_FORMAT_UNDEF: return "undefined";
    case ISI_FORMAT_GENERIC: return "generic";
    case ISI_FORMAT_NATIVE: return "native";
    case ISI_FORMAT_MSEED: return "MiniSEED";
    default: return kUnknown;
    }
}

// These texts differ in length, so a line that holds one does not keep its later columns aligned
// by itself.
const char* isiCompressString(int code)
{
    switch (code) {
    case ISI_COMP_UNDEF: return "undefined";
    case ISI_COMP_NONE: return "uncompressed";
    case ISI_COMP_IDA: return "idacmp";
    case ISI_COMP_STEIM1: return "steim1";
    case ISI_COMP_STEIM2: return "steim2";
    case ISI_COMP_GZIP: return "gzip";
    default: return kUnknown;
    }
}

const char* isiDatumTypeString(int code)
{
    // Every text is six characters wide. Type 4 (int64) has no text here.
    switch (code) {
    case ISI_TYPE_UNDEF: return "undef ";
    case ISI_TYPE_INT8: return "int8  ";
    case ISI_TYPE_INT16: return "int16 ";
    case ISI_TYPE_INT32: return "int32 ";
    case ISI_TYPE_REAL32: return "real32";
    case ISI_TYPE_REAL64: return "real64";
    case ISI_TYPE_IDA8: return "ida8  ";
    case ISI_TYPE_IDA10: return "ida10 ";
    case ISI_TYPE_IDA6: return "ida6  ";
    case ISI_TYPE_IDA7: return "ida7  ";
    case ISI_TYPE_IDA9: return "ida9  ";
    case ISI_TYPE_IDA5: return "ida5  ";
    case ISI_TYPE_QDPLUS: return "qdplus";
    case ISI_TYPE_MSEED: return "mseed ";
    // Six characters like the others, where kUnknown has seven and would shift the columns that
    // follow.
    default: return "??????";
    }
}

// Gives a two-character code for plain samples. Compressed data gets the dash whatever its type,
// because its bytes cannot be read as samples directly.
const char* isiDatatypeString(const ISI_DATUM_DESCRIPTION* desc)
{
    if (desc == NULL || desc->comp != ISI_COMP_NONE)
        return " -";
    // Only integers show the byte order: a 32-bit integer is s4 when big-endian and i4 for any
    // other order value, while 32-bit reals are t4 in both cases.
    bool big = desc->order == ISI_ORDER_BIGENDIAN;
    switch (desc->type) {
    case ISI_TYPE_INT32: return big ? "s4" : "i4";
    case ISI_TYPE_INT16: return big ? "s2" : "i2";
    case ISI_TYPE_REAL32: return "t4";
    case ISI_TYPE_REAL64: return "t8";
    default: return " -";
    }
}

/* Record texts --------------------------------------------------------- */

// Format into buf, which holds size bytes; the text is cut to fit.
static char* Format(char* buf, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));

// vsnprintf always terminates the text when size is not 0. buf is returned so that a caller can
// format and return in one statement. The format attribute on the declaration lets the compiler
// check the arguments against the format string.
static char* Format(char* buf, size_t size, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    vsnprintf(buf, size, format, ap);
    va_end(ap);
    return buf;
}

// buf must hold ISI_SHORT_STRLEN bytes. The joined channel and location is preferred when it is
// set, giving for example "abc:bhz00"; otherwise the separate fields are used.
char* isiStreamNameString(const ISI_STREAM_NAME* name, char* buf)
{
    static char shared[ISI_SHORT_STRLEN];
    if (buf == NULL)
        buf = shared;
    if (name == NULL)
        return Format(buf, ISI_SHORT_STRLEN, "%s", "");
    if (name->chnloc[0] != 0)
        return Format(buf, ISI_SHORT_STRLEN, "%s:%s", name->sta, name->chnloc);
    // An empty location and one of two blanks are treated alike. For station abc and channel bhz,
    // location 00 gives " abc.bhz.00" and a blank one gives " abc.bhz" with three blanks, so both
    // are 11 characters wide.
    if (name->loc[0] != 0 && strcmp(name->loc, "  ") != 0)
        return Format(buf, ISI_SHORT_STRLEN, "%4s.%3s.%s", name->sta, name->chn, name->loc);
    return Format(buf, ISI_SHORT_STRLEN, "%4s.%3s   ", name->sta, name->chn);
}

char* isiTstampString(const ISI_TSTAMP* ts, char* buf)
{
    static char shared[ISI_LONG_STRLEN];
    if (buf == NULL)
        buf = shared;
    if (ts == NULL)
        return Format(buf, ISI_LONG_STRLEN, "%s", "");
    char time[64];
    // The status is padded to four hexadecimal digits, so 5 is shown as 0x0005.
    return Format(buf, ISI_LONG_STRLEN, "%s 0x%04x", utilDttostr(ts->value, 0, time), ts->status);
}

char* isiDescString(const ISI_DATUM_DESCRIPTION* desc, char* buf)
{
    static char shared[ISI_LONG_STRLEN];
    if (buf == NULL)
        buf = shared;
    if (desc == NULL)
        return Format(buf, ISI_LONG_STRLEN, "%s", "");
    // Types up to 10 get the byte order as a third part; higher ones have two parts. Any order
    // other than big-endian is shown as obn.
    if (desc->type <= 10)
        return Format(buf, ISI_LONG_STRLEN, "%s:%s:%s", isiCompressString(desc->comp), isiDatumTypeString(desc->type),
                      desc->order == ISI_ORDER_BIGENDIAN ? "nbo" : "obn");
    return Format(buf, ISI_LONG_STRLEN, "%s:%s", isiCompressString(desc->comp), isiDatumTypeString(desc->type));
}

char* isiGenericTsHdrString(const ISI_GENERIC_TSHDR* hdr, char* buf)
{
    static char shared[ISI_LONG_STRLEN];
    if (buf == NULL)
        buf = shared;
    if (hdr == NULL)
        return Format(buf, ISI_LONG_STRLEN, "%s", "");
    // Both time stamps come from the same function, so each needs its own buffer; with the static
    // one, the two %s would show the same time twice. The sizes are those the called functions
    // assume.
    char name[ISI_SHORT_STRLEN], tofs[ISI_LONG_STRLEN], tols[ISI_LONG_STRLEN], desc[ISI_LONG_STRLEN];
    return Format(buf, ISI_LONG_STRLEN, "%s %s %s %6.3lf %3d %4d %s", isiStreamNameString(&hdr->name, name),
                  isiTstampString(&hdr->tofs, tofs), isiTstampString(&hdr->tols, tols), isiSrateToSint(&hdr->srate),
                  (int) hdr->nsamp, (int) hdr->nbytes, isiDescString(&hdr->desc, desc));
}

// The special sequence numbers, in the spaced and the compact width.
static const char* SeqnoSpecial(const ISI_SEQNO* seqno, bool compact)
{
    // The texts match the width of an ordinary number so that columns stay aligned: three groups
    // of 8 digits and two blanks make 26 characters, and without the blanks 24. NULL means that
    // the signature is an ordinary one.
    switch (seqno->signature) {
    case ISI_SEQNO_SIG_UNDEF: return compact ? "[   undefined seqno    ]" : "[    undefined seqno     ]";
    case ISI_SEQNO_SIG_OLDEST: return compact ? "[   beg of disk loop   ]" : "[    beg of disk loop    ]";
    case ISI_SEQNO_SIG_NEWEST: return compact ? "[   end of disk loop   ]" : "[    end of disk loop    ]";
    case ISI_SEQNO_SIG_KEEPUP: return compact ? "[       forever        ]" : "[        forever         ]";
    default: return NULL;
    }
}

static char* SeqnoText(const ISI_SEQNO* seqno, char* buf, bool compact)
{
    if (seqno == NULL)
        return Format(buf, ISI_SHORT_STRLEN, "%s", "");
    const char* special = SeqnoSpecial(seqno, compact);
    if (special != NULL)
        return Format(buf, ISI_SHORT_STRLEN, "%s", special);
    // The 64-bit counter is printed as two halves, because unsigned long may have only 32 bits. A
    // counter of 0x100000002 ends the spaced text with "00000001 00000002".
    return Format(buf, ISI_SHORT_STRLEN, compact ? "%08lx%08lx%08lx" : "%08lx %08lx %08lx",
                  (unsigned long) seqno->signature, (unsigned long) (seqno->counter >> 32),
                  (unsigned long) (seqno->counter & 0xFFFFFFFFu));
}

// The spaced form, 26 characters wide for a number or a special value. A NULL seqno gives an empty
// text.
char* isiSeqnoString(const ISI_SEQNO* seqno, char* buf)
{
    static char shared[ISI_SHORT_STRLEN];
    return SeqnoText(seqno, buf != NULL ? buf : shared, false);
}

// The compact form, 24 characters wide, as used in the raw packet header text. Its static buffer
// is separate from that of isiSeqnoString, so one call to each without buf can share a statement.
char* isiSeqnoString2(const ISI_SEQNO* seqno, char* buf)
{
    static char shared[ISI_SHORT_STRLEN];
    return SeqnoText(seqno, buf != NULL ? buf : shared, true);
}

static const char* RequestTimeSpecial(double t)
{
    // Exact comparison is right here because these values are markers that are stored and passed
    // on unchanged, not the results of arithmetic. All three texts are 21 characters wide.
    if (t == ISI_OLDEST)
        return "<  beg of disk loop >";
    if (t == ISI_NEWEST)
        return "<  end of disk loop >";
    if (t == ISI_KEEPUP)
        return "<       forever     >";
    return NULL;
}

// The markers have to be tested before utilDttostr, which would otherwise be given a value that
// stands for no real time. The default time window request prints as "end of disk loop" followed
// by "forever".
char* isiRequestTimeString(double t, char* buf)
{
    static char shared[ISI_LONG_STRLEN];
    if (buf == NULL)
        buf = shared;
    const char* special = RequestTimeSpecial(t);
    if (special != NULL)
        return Format(buf, ISI_LONG_STRLEN, "%s", special);
    char time[64];
    return Format(buf, ISI_LONG_STRLEN, "%s", utilDttostr(t, 0, time));
}

// The quotes make blanks visible, so a location of two blanks shows up as '  ' and can be told
// from an empty one.
char* isiTwindRequestString(const ISI_TWIND_REQUEST* twind, char* buf)
{
    static char shared[ISI_LONG_STRLEN];
    if (buf == NULL)
        buf = shared;
    if (twind == NULL)
        return Format(buf, ISI_LONG_STRLEN, "%s", "");
    // Separate buffers are needed because both times are formatted before the outer text is put
    // together.
    char beg[ISI_LONG_STRLEN], end[ISI_LONG_STRLEN];
    return Format(buf, ISI_LONG_STRLEN, "'%s'.'%s'.'%s' %s %s", twind->name.sta, twind->name.chn, twind->name.loc,
                  isiRequestTimeString(twind->beg, beg), isiRequestTimeString(twind->end, end));
}

char* isiSeqnoRequestString(const ISI_SEQNO_REQUEST* req, char* buf)
{
    static char shared[ISI_LONG_STRLEN];
    if (buf == NULL)
        buf = shared;
    if (req == NULL)
        return Format(buf, ISI_LONG_STRLEN, "%s", "");
    // isiSeqnoString writes at most ISI_SHORT_STRLEN bytes, so the shorter buffers are enough
    // here. As with the times above, begin and end must not share one.
    char beg[ISI_SHORT_STRLEN], end[ISI_SHORT_STRLEN];
    return Format(buf, ISI_LONG_STRLEN, "%s %s %s", req->site, isiSeqnoString(&req->beg, beg),
                  isiSeqnoString(&req->end, end));
}

// The time column of a state-of-health line: 22 characters when there is
// no data.
static const char* SohTime(double t, char* time)
{
    // -1.0 marks a time that was never set. The result is either a constant text or what
    // utilDttostr returns for the buffer passed in, so that buffer must last until the line has
    // been formatted.
    return t == -1.0 ? "           n/a        " : utilDttostr(t, 0, time);
}

// Unlike the texts above, this one has no static buffer: a NULL buf is an error and gives NULL, as
// does a NULL soh. buf must hold ISI_LONG_STRLEN bytes.
char* isiStreamSohString(const ISI_STREAM_SOH* soh, char* buf)
{
    if (soh == NULL || buf == NULL) {
        errno = EINVAL;
        return NULL;
    }
    char tofs[64], tols[64], interval[64];
    return Format(buf, ISI_LONG_STRLEN, "%5s %3s %3s %5ld %8ld %s %s %s", soh->name.sta, soh->name.chn, soh->name.loc,
                  (long) soh->count1, (long) soh->count2, SohTime(soh->tofs.value, tofs),
                  SohTime(soh->tols.value, tols),
                  soh->count2 != 0 ? utilDttostr(soh->interval, 8, interval) : "      n/a      ");
}

// Needs a buffer of ISI_LONG_STRLEN bytes from the caller. The field widths are minimums, so a
// longer value pushes the later columns to the right instead of being cut, and only the end of the
// whole line is cut when it does not fit.
char* isiStreamCnfString(const ISI_STREAM_CNF* cnf, char* buf)
{
    if (cnf == NULL || buf == NULL) {
        errno = EINVAL;
        return NULL;
    }
    return Format(buf, ISI_LONG_STRLEN, "%5s %3s %3s %7.3lf %9.4f %9.4f %9.2f %9.2f %11.4e %11.4e %7.2f %7.2f %s",
                  cnf->name.sta, cnf->name.chn, cnf->name.loc, isiSrateToSint(&cnf->srate), cnf->coords.lat,
                  cnf->coords.lon, cnf->coords.elev, cnf->coords.depth, cnf->inst.calib, cnf->inst.calper,
                  cnf->inst.hang, cnf->inst.vang, cnf->inst.type);
}

/* Printers ------------------------------------------------------------- */

void isiPrintReqTime(FILE* fp, double t)
{
    if (fp == NULL)
        return;
    char text[ISI_LONG_STRLEN];
    // The leading blank separates the time from whatever was printed before it, which lets
    // isiPrintTwindReq call this twice without adding separators.
    fprintf(fp, " %s", isiRequestTimeString(t, text));
}

// Leaves the line open. The caller adds the newline, as isiPrintDatreq does, or more text.
void isiPrintTwindReq(FILE* fp, const ISI_TWIND_REQUEST* twind)
{
    if (fp == NULL || twind == NULL)
        return;
    fprintf(fp, "'%s'.'%s'.'%s'", twind->name.sta, twind->name.chn, twind->name.loc);
    isiPrintReqTime(fp, twind->beg);
    isiPrintReqTime(fp, twind->end);
}

void isiPrintSeqnoReq(FILE* fp, const ISI_SEQNO_REQUEST* req)
{
    if (fp == NULL || req == NULL)
        return;
    char beg[ISI_SHORT_STRLEN], end[ISI_SHORT_STRLEN];
    fprintf(fp, "%s, ", req->site);
    fprintf(fp, "%s, ", isiSeqnoString(&req->beg, beg));
    fprintf(fp, "%s\n", isiSeqnoString(&req->end, end));
}

void isiPrintStreamSoh(FILE* fp, const ISI_STREAM_SOH* soh)
{
    if (fp == NULL || soh == NULL)
        return;
    // A local buffer is required, because isiStreamSohString would return NULL if it were given
    // none.
    char text[ISI_LONG_STRLEN];
    fprintf(fp, "%s\n", isiStreamSohString(soh, text));
}

void isiPrintStreamCnf(FILE* fp, const ISI_STREAM_CNF* cnf)
{
    if (fp == NULL || cnf == NULL)
        return;
    char text[ISI_LONG_STRLEN];
    fprintf(fp, "%s\n", isiStreamCnfString(cnf, text));
}

void isiPrintDatreq(FILE* fp, const ISI_DATA_REQUEST* req)
{
    if (fp == NULL || req == NULL)
        return;
    fprintf(fp, "*** beg ISI_DATA_REQUEST ***\n");
    // The casts make each argument match %lu whatever integer type the field has.
    fprintf(fp, "       type = %lu (%s)\n", (unsigned long) req->type, isiRequestTypeString(req->type));
    fprintf(fp, "     policy = %lu (%s)\n", (unsigned long) req->policy, isiPolicyString(req->policy));
    fprintf(fp, "     format = %lu (%s)\n", (unsigned long) req->format, isiFormatString(req->format));
    fprintf(fp, "   compress = %lu (%s)\n", (unsigned long) req->compress, isiCompressString(req->compress));
    fprintf(fp, "    options = 0x%08xu\n", (unsigned) req->options);
    fprintf(fp, "       nreq = %lu\n", (unsigned long) req->nreq);
    for (int i = 0; i < req->nreq; ++i) {
        // nreq does not say which array it counts, so the type selects the array and the pointer
        // is tested as well. A request of another type, or without its array, prints the fields
        // above and no entries.
        if (req->type == ISI_REQUEST_TYPE_TWIND && req->twind != NULL) {
            fprintf(fp, "   %d: ", i + 1);
            isiPrintTwindReq(fp, &req->twind[i]);
            fprintf(fp, "\n");
        } else if (req->type == ISI_REQUEST_TYPE_SEQNO && req->seqno != NULL) {
            fprintf(fp, "   %d: ", i + 1);
            isiPrintSeqnoReq(fp, &req->seqno[i]);
            fprintf(fp, "\n");
        }
    }
    fprintf(fp, "*** end ISI_DATA_REQUEST ***\n");
}

// Writes the same layout as isiPrintDatreq through the log, one message per entry. Only req is
// checked for NULL here; lp and level are handed to logioMsg as they are.
void isiLogDatreq(LOGIO* lp, int level, const ISI_DATA_REQUEST* req)
{
    if (req == NULL)
        return;
    logioMsg(lp, level, "*** beg ISI_DATA_REQUEST ***");
    logioMsg(lp, level, "       type = %lu (%s)", (unsigned long) req->type, isiRequestTypeString(req->type));
    logioMsg(lp, level, "     policy = %lu (%s)", (unsigned long) req->policy, isiPolicyString(req->policy));
    logioMsg(lp, level, "     format = %lu (%s)", (unsigned long) req->format, isiFormatString(req->format));
    logioMsg(lp, level, "   compress = %lu (%s)", (unsigned long) req->compress, isiCompressString(req->compress));
    logioMsg(lp, level, "    options = 0x%08x", (unsigned) req->options);
    logioMsg(lp, level, "       nreq = %lu\n", (unsigned long) req->nreq);
    // One buffer serves all entries, since each pass formats its text and logs it before the next
    // one begins. Entries are numbered from 1, so index 0 appears as 1.
    char text[ISI_LONG_STRLEN];
    for (int i = 0; i < req->nreq; ++i) {
        if (req->type == ISI_REQUEST_TYPE_TWIND && req->twind != NULL)
            logioMsg(lp, level, "   %d: %s", i + 1, isiTwindRequestString(&req->twind[i], text));
        else if (req->type == ISI_REQUEST_TYPE_SEQNO && req->seqno != NULL)
            logioMsg(lp, level, "   %d: %s", i + 1, isiSeqnoRequestString(&req->seqno[i], text));
    }
    logioMsg(lp, level, "*** end ISI_DATA_REQUEST ***");
}
