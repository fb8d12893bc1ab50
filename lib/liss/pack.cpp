// Writing a Mini-SEED header, the texts of SEED encodings and the one-line
// header summary.
#include "liss/liss.h"

#include <cstdio>
#include <cstring>

// Turns a decoded header into record bytes or into a line of text. The packing side moves one
// write pointer through the fixed header and its blockette 1000, so the order of the writes is the
// layout and the caller's buffer needs 56 bytes. Text fields are cut or space-padded to their
// width, so "ANMO" in five bytes gains one space, and no terminator is written. The summary side
// only reads the header and looks up the encoding's name.
static UINT8 *pack_padded(UINT8 *p, const char *text, int width)
{
    int n = static_cast<int>(strnlen(text, static_cast<size_t>(width)));
    memcpy(p, text, static_cast<size_t>(n));
    memset(p + n, ' ', static_cast<size_t>(width - n));
    return p + width;
}

int lissPackMseedHdr(UINT8 *dst, const LISS_MSEED_HDR *hdr)
{
    UINT8 *p = dst;
    char seq[16];
    // The modulo keeps the number to six digits: 1000000 becomes "000000". The terminator stays
    // behind in seq.
    snprintf(seq, sizeof seq, "%06lu", static_cast<unsigned long>(hdr->seqno) % 1000000UL);
    memcpy(p, seq, 6);
    p += 6;
    *p++ = static_cast<UINT8>(hdr->qual);
    *p++ = ' ';
    p = pack_padded(p, hdr->staid, LISS_SNAMLEN);
    p = pack_padded(p, hdr->locid, LISS_LNAMLEN);
    p = pack_padded(p, hdr->chnid, LISS_CNAMLEN);
    p = pack_padded(p, hdr->netid, LISS_NNAMLEN);
    // Every 16- and 32-bit field is big-endian.
    lissEpochTimeToSeed(p, hdr->tstart, util_order() != UTIL_BIG_ENDIAN);
    p += 10;
    p += utilPackINT16(p, hdr->nsamp);
    p += utilPackINT16(p, hdr->srfact);
    p += utilPackINT16(p, hdr->srmult);
    *p++ = hdr->actflags;
    *p++ = hdr->ioflags;
    *p++ = hdr->dqflags;
    *p++ = 1;
    p += utilPackINT32(p, hdr->tcorr);
    p += utilPackINT16(p, hdr->bod);
    // The blockette offset is fixed at 48, whatever hdr->bfb holds, because the blockette follows
    // directly.
    p += utilPackINT16(p, LISS_FSDH_LEN);
    p += utilPackUINT16(p, 1000);
    // A next offset of 0 ends the blockette chain.
    p += utilPackUINT16(p, 0);
    *p++ = hdr->b1000.format;
    *p++ = hdr->b1000.order;
    *p++ = hdr->b1000.reclen;
    *p++ = 0;
    return static_cast<int>(p - dst);
}

const char *lissDataFormatString(int code)
{
    switch (code) {
    case 0: return "ASCII";
    case 1: return "INT16";
    case 2: return "INT24";
    case 3: return "INT32";
    case 4: return "IEEE32";
    case 5: return "IEEE64";
    case 10: return "Steim1";
    case 11: return "Steim2";
    case 12: return "GEOSCOPE24";
    case 13: return "GEOSCOPE16.3";
    case 14: return "GEOSCOPE16.4";
    case 15: return "USNN";
    case 16: return "CDSH16";
    case 17: return "Graf16";
    case 18: return "IPG15";
    case 19: return "Steim3";
    case 30: return "SRO";
    case 31: return "HGLP";
    case 32: return "DWWSSN";
    case 33: return "RTSN";
    default: return "UNKNOWN_FORMAT";
    }
}

char *lissMiniSeedHdrString(const LISS_MSEED_HDR *hdr, char *buf)
{
    // Each call with a null buf overwrites the text returned by the previous such call.
    static char shared[LISS_HDRSTRING_LEN];
    char *out = buf != nullptr ? buf : shared;
    char tbuf[64];
    // Exponent 9 gives 512; 31 and above print as 0, since the shift could overflow a 32-bit long.
    long reclen = hdr->b1000.reclen < 31 ? 1L << hdr->b1000.reclen : 0;
    // A '*' after the time means the clock-locked bit is clear; one at the end marks a short
    // record.
    snprintf(out, LISS_HDRSTRING_LEN, "%06ld `%c' %-2s %-5s %-3s %-2s %s%c %6.4lf %-6s %4ld%s", hdr->seqno, hdr->qual,
             hdr->netid, hdr->staid, hdr->chnid, hdr->locid, utilDttostr(hdr->tstart, 0, tbuf),
             (hdr->ioflags & LISS_IOFLAG_LOCKED) ? ' ' : '*', lissSint(hdr), lissDataFormatString(hdr->b1000.format),
             reclen, (hdr->ioflags & LISS_IOFLAG_SHORT) ? "*" : "");
    return out;
}

void lissPrintMiniSeedHdr(FILE *fp, const LISS_MSEED_HDR *hdr)
{
    // A local buffer leaves the shared text untouched.
    char buf[LISS_HDRSTRING_LEN];
    fprintf(fp, "%s\n", lissMiniSeedHdrString(hdr, buf));
}
