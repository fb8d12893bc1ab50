// Mini-SEED header of an IDA10 TS record.
#include "ida10/ida10.h"

#include <cctype>
#include <cstring>

// Turns the header of a TS record into a mini-SEED header, copying no samples. The record is
// unpacked first, its data type is translated into a LISS format code, and names, times and rate
// factors follow. Names pass through one upper-casing helper whose destinations need a byte more
// than the length given, for the terminator.
static void upper_copy(char *dst, const char *src, size_t n)
{
    size_t i = 0;
    for (; i < n && src[i] != 0; i++)
        dst[i] = static_cast<char>(toupper(static_cast<unsigned char>(src[i])));
    dst[i] = 0;
}

bool ida10ToMseed(const UINT8 *buf, int reclen, long seqno, char quality, const char *station, const char *net,
                  LISS_MSEED_HDR *hdr)
{
    int exponent = util_powerof(reclen, 2);
    if (reclen <= 0 || exponent < 0)
        return false;
    IDA10_TSHDR ts;
    if (ida10UnpackTSHdr(buf, &ts) == 0)
        return false;
    int format;
    switch (ts.datatype) {
    case IDA10_DATA_INT32:
        format = LISS_INT32;
        break;
    case IDA10_DATA_INT16:
        format = LISS_INT16;
        break;
    case IDA10_DATA_REAL64:
        format = LISS_IEEE64;
        break;
    case IDA10_DATA_REAL32:
        format = LISS_IEEE32;
        break;
    default:
        return false;
    }

    // All refusals come before this point, so a false return leaves the caller's header untouched.
    memset(hdr, 0, sizeof *hdr);
    hdr->seqno = seqno;
    hdr->qual = quality;
    upper_copy(hdr->netid, net != nullptr ? net : "", LISS_NNAMLEN);
    const char *sta = station != nullptr ? station : ts.sname;
    // Here the name's own network characters replace the one set from net above.
    if (strlen(sta) > LISS_SNAMLEN) {
        // A long name carries the network in its fifth and sixth characters.
        upper_copy(hdr->staid, sta, 4);
        upper_copy(hdr->netid, sta + 4, LISS_NNAMLEN);
    } else {
        upper_copy(hdr->staid, sta, LISS_SNAMLEN);
    }
    // A name such as "BHZ" has no location and gets two blanks; in "BHZ00" the location starts at
    // index 3.
    if (strlen(ts.cname) < 4) {
        upper_copy(hdr->chnid, ts.cname, LISS_CNAMLEN);
        strcpy(hdr->locid, "  ");
    } else {
        upper_copy(hdr->chnid, ts.cname, LISS_CNAMLEN);
        upper_copy(hdr->locid, ts.cname + 3, LISS_LNAMLEN);
    }
    hdr->tstart = ts.tofs;
    hdr->nsamp = static_cast<INT16>(ts.nsamp);
    hdr->srfact = ts.srfact;
    hdr->srmult = ts.srmult;
    hdr->actflags = 0;
    hdr->dqflags = 0;
    hdr->ioflags = ts.cmn.beg.lkd ? LISS_IOFLAG_LOCKED : 0;
    hdr->nblkt = 1;
    // Samples start at byte 64 (50 + 14), as in the source record.
    hdr->bod = IDA10_TSHEADLEN;
    hdr->bfb = LISS_FSDH_LEN;
    hdr->b1000.next = 0;
    hdr->b1000.format = static_cast<UINT8>(format);
    hdr->b1000.order = 1;
    hdr->b1000.reclen = static_cast<UINT8>(exponent);
    return true;
}
