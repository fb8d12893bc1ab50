// Decoding of Mini-SEED records: fixed header, blockettes, SEED times and
// samples.
//
// Fields are read in host order and swapped when the record turns out to be
// in the other byte order (its start-time year or day is out of range).
#include "liss/liss.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

// Turns one Mini-SEED record into a packet: status, header, a pointer to the raw data and, on
// request, decoded integer samples. lissUnpackMiniSeed drives the rest: the fixed header comes
// first because its start time shows the byte order of the other header fields, then the blockette
// chain leads to blockette 1000, whose format code picks the sample decoder. The two Steim
// decoders rebuild samples from packed differences, with the word order decided by their caller.
// Multi-byte fields pass through host16 and host32, which copy bytes and so accept unaligned
// addresses.
static UINT16 swap16(UINT16 v)
{
    return static_cast<UINT16>((v >> 8) | (v << 8));
}

static UINT32 swap32(UINT32 v)
{
    return (v >> 24) | ((v >> 8) & 0x0000FF00u) | ((v << 8) & 0x00FF0000u) | (v << 24);
}

static UINT16 host16(const UINT8 *p, bool swap)
{
    UINT16 v;
    memcpy(&v, p, 2);
    return swap ? swap16(v) : v;
}

static UINT32 host32(const UINT8 *p, bool swap)
{
    UINT32 v;
    memcpy(&v, p, 4);
    return swap ? swap32(v) : v;
}

static bool host_is_big(void)
{
    return util_order() == UTIL_BIG_ENDIAN;
}

// ---- Times ---------------------------------------------------------------------

REAL64 lissSeedTimeToEpoch(const UINT8 *btime, bool *swapped)
{
    UINT16 year = host16(btime, false);
    UINT16 day = host16(btime + 2, false);
    // Year 2024 is 0x07E8; in the wrong order it reads 0xE807, or 59399, so both fields are
    // swapped. The day alone would not settle it: day 1 then reads as 256, which passes.
    bool swap = year > 2038 || day > 366;
    if (swap) {
        year = swap16(year);
        day = swap16(day);
    }
    UINT16 fraction = host16(btime + 8, swap);
    if (swapped != nullptr)
        *swapped = swap;
    // The SEED fraction counts ten-thousandths of a second, so dividing by 10 gives milliseconds
    // and drops the last digit: 1239 becomes 123.
    return utilYdhmsmtod(year, day, btime[4], btime[5], btime[6], fraction / 10);
}

// Writes the ten bytes that lissSeedTimeToEpoch reads. With swap set, the three 16-bit fields go
// out in the order opposite to the host's.
void lissEpochTimeToSeed(UINT8 *btime, REAL64 t, bool swap)
{
    INT32 year, doy, hour, minute, second, msec;
    utilTsplit(t, &year, &doy, &hour, &minute, &second, &msec);
    UINT16 y = static_cast<UINT16>(year), d = static_cast<UINT16>(doy), f = static_cast<UINT16>(msec * 10);
    if (swap) {
        y = swap16(y);
        d = swap16(d);
        f = swap16(f);
    }
    memcpy(btime, &y, 2);
    memcpy(btime + 2, &d, 2);
    btime[4] = static_cast<UINT8>(hour);
    btime[5] = static_cast<UINT8>(minute);
    btime[6] = static_cast<UINT8>(second);
    btime[7] = 0;
    memcpy(btime + 8, &f, 2);
}

// ---- Header and blockettes -----------------------------------------------------------

static void copy_trimmed(char *dst, const UINT8 *src, int n)
{
    // b and e close in on the text from both ends, so a blank field gives b == e and an empty
    // string. Spaces go at the front, spaces and NULs at the back. dst needs room for n + 1
    // characters.
    int b = 0, e = n;
    while (b < e && src[b] == ' ')
        b++;
    while (e > b && (src[e - 1] == ' ' || src[e - 1] == 0))
        e--;
    memcpy(dst, src + b, static_cast<size_t>(e - b));
    dst[e - b] = 0;
}

// Reads up to byte 47 of the record, so the caller must check the length first, as
// lissUnpackMiniSeed does.
void lissUnpackFSDH(LISS_MSEED_HDR *hdr, const UINT8 *record)
{
    memset(hdr, 0, sizeof *hdr);
    char seq[7];
    memcpy(seq, record, 6);
    seq[6] = 0;
    hdr->seqno = atol(seq);
    hdr->qual = static_cast<char>(record[6]);
    copy_trimmed(hdr->staid, record + 8, LISS_SNAMLEN);
    copy_trimmed(hdr->locid, record + 13, LISS_LNAMLEN);
    copy_trimmed(hdr->chnid, record + 15, LISS_CNAMLEN);
    copy_trimmed(hdr->netid, record + 18, LISS_NNAMLEN);
    // This has to come before the 16-bit and 32-bit fields below, because it sets hdr->swapped
    // from the year and day.
    hdr->tstart = lissSeedTimeToEpoch(record + 20, &hdr->swapped);
    bool swap = hdr->swapped;
    hdr->nsamp = static_cast<INT16>(host16(record + 30, swap));
    hdr->srfact = static_cast<INT16>(host16(record + 32, swap));
    hdr->srmult = static_cast<INT16>(host16(record + 34, swap));
    hdr->actflags = record[36];
    hdr->ioflags = record[37];
    hdr->dqflags = record[38];
    hdr->nblkt = record[39];
    hdr->tcorr = static_cast<INT32>(host32(record + 40, swap));
    hdr->bod = static_cast<INT16>(host16(record + 44, swap));
    hdr->bfb = static_cast<INT16>(host16(record + 46, swap));
}

// Needs four readable bytes at blockette. The next offset counts from the start of the record, not
// from this blockette.
int lissTypeAndOffset(const UINT8 *blockette, int *next, bool swap)
{
    if (next != nullptr)
        *next = host16(blockette + 2, swap);
    return host16(blockette, swap);
}

bool lissUnpackB1000(LISS_B1000 *b1000, const UINT8 *blockette, bool swap)
{
    if (host16(blockette, swap) != 1000)
        return false;
    b1000->next = static_cast<INT16>(host16(blockette + 2, swap));
    b1000->format = blockette[4];
    b1000->order = blockette[5];
    b1000->reclen = blockette[6];
    return true;
}

// Gives the sample interval in seconds. A positive value multiplies the rate and a negative one
// divides it: srfact 20 with srmult 1 gives 0.05, 33 with -10 gives 10 / 33, and -10 with 1 gives
// 10. A zero in either returns 0.0.
REAL64 lissSint(const LISS_MSEED_HDR *hdr)
{
    double f = hdr->srfact, m = hdr->srmult;
    if (f == 0 || m == 0)
        return 0.0;
    if (f > 0 && m > 0)
        return 1.0 / (f * m);
    if (f > 0)
        return -m / f;
    if (m > 0)
        return -f / m;
    return f * m;
}

// ---- Steim ------------------------------------------------------------------------

static INT32 sign_extend(UINT32 v, int bits)
{
    // Flipping the sign bit and then subtracting it spreads the sign upwards: for 4 bits, 0xF ^ 8
    // is 7, and 7 - 8 is -1. The mask drops higher bits, so callers may pass a word with other
    // differences above.
    UINT32 m = 1u << (bits - 1);
    v &= (bits == 32) ? 0xFFFFFFFFu : ((1u << bits) - 1);
    return static_cast<INT32>((v ^ m) - m);
}

int lissDecompressSteim1(INT32 *out, int max, const UINT8 *data, int nbytes, bool swap)
{
    int nframes = nbytes / LISS_STEIM_FRAME;
    int count = 0;
    bool first = true;
    INT32 x0 = 0;
    for (int f = 0; f < nframes; f++) {
        const UINT8 *frame = data + f * LISS_STEIM_FRAME;
        UINT32 codes = host32(frame, swap);
        if (f == 0)
            x0 = static_cast<INT32>(host32(frame + 4, swap));
        // Word 0 holds sixteen 2-bit codes, the one for word w starting at bit 30 - 2 * w. In the
        // first frame words 1 and 2 hold the forward and reverse constants, so the data start at
        // word 3.
        for (int w = (f == 0 ? 3 : 1); w < 16; w++) {
            UINT32 word = host32(frame + 4 * w, swap);
            int code = (codes >> (30 - 2 * w)) & 0x03;
            INT32 d[4];
            int n = 0;
            switch (code) {
            case 1:
                for (int k = 0; k < 4; k++)
                    d[n++] = sign_extend(word >> (24 - 8 * k), 8);
                break;
            case 2:
                d[n++] = sign_extend(word >> 16, 16);
                d[n++] = sign_extend(word, 16);
                break;
            case 3:
                d[n++] = static_cast<INT32>(word);
                break;
            default:
                break;
            }
            // With x0 = 100 and differences 5, 2, -1 the output is 100, 102, 101; the 5 is not
            // added.
            for (int k = 0; k < n; k++) {
                if (count >= max)
                    return LISS_STEIM1_OVERFLOW;
                // The first difference reaches back into the previous record:
                // the forward constant stands in for its sum.
                if (first) {
                    out[count++] = x0;
                    first = false;
                } else {
                    // The sum is formed unsigned because it may wrap, and signed overflow would be
                    // undefined.
                    out[count] = static_cast<INT32>(static_cast<UINT32>(out[count - 1]) + static_cast<UINT32>(d[k]));
                    count++;
                }
            }
        }
    }
    return LISS_OK;
}

int lissDecompressSteim2(INT32 *out, int max, const UINT8 *data, int nbytes, bool swap, int nsamp)
{
    int nframes = nbytes / LISS_STEIM_FRAME;
    int count = 0;
    INT32 x0 = 0, xn = 0;
    for (int f = 0; f < nframes; f++) {
        const UINT8 *frame = data + f * LISS_STEIM_FRAME;
        UINT32 codes = host32(frame, swap);
        if (f == 0) {
            x0 = static_cast<INT32>(host32(frame + 4, swap));
            xn = static_cast<INT32>(host32(frame + 8, swap));
        }
        for (int w = (f == 0 ? 3 : 1); w < 16; w++) {
            UINT32 word = host32(frame + 4 * w, swap);
            int code = (codes >> (30 - 2 * w)) & 0x03;
            // The top two bits choose the layout for codes 2 and 3. For code 1 they belong to the
            // first 8-bit difference and are ignored.
            int dnib = (word >> 30) & 0x03;
            int n = 0, bits = 0;
            switch (code) {
            case 0:
                break;
            case 1:
                n = 4;
                bits = 8;
                break;
            case 2:
                switch (dnib) {
                case 1: n = 1; bits = 30; break;
                case 2: n = 2; bits = 15; break;
                case 3: n = 3; bits = 10; break;
                default: return LISS_STEIM2_BAD_SUBCODE;
                }
                break;
            default:
                switch (dnib) {
                case 0: n = 5; bits = 6; break;
                case 1: n = 6; bits = 5; break;
                case 2: n = 7; bits = 4; break;
                default: return LISS_STEIM2_BAD_SUBCODE;
                }
                break;
            }
            for (int k = 0; k < n; k++) {
                if (count >= max)
                    return LISS_STEIM2_OVERFLOW;
                // Differences are right-aligned with the first one highest: three of 10 bits are
                // shifted by 20, 10 and 0. sign_extend masks off the dnib bits.
                INT32 d = sign_extend(word >> (bits * (n - 1 - k)), bits);
                if (count == 0)
                    out[count] = x0;
                else
                    out[count] = static_cast<INT32>(static_cast<UINT32>(out[count - 1]) + static_cast<UINT32>(d));
                count++;
            }
        }
    }
    // The count must match the caller's nsamp and the last sample must equal the reverse constant,
    // so a damaged difference that throws off the running sum shows up here.
    if (count != nsamp)
        return LISS_STEIM2_COUNT;
    if (count > 0 && out[count - 1] != xn)
        return LISS_STEIM2_LAST;
    return LISS_OK;
}

// ---- Records ----------------------------------------------------------------------

int lissUnpackMiniSeed(LISS_PKT *pkt, const UINT8 *record, int len, int options)
{
    // Cleared first, so that an early return leaves no header or raw pointer from an earlier
    // record. pkt->data is not cleared.
    memset(&pkt->hdr, 0, sizeof pkt->hdr);
    pkt->nbytes = 0;
    pkt->raw = nullptr;
    pkt->options = options;
    pkt->bigendian = false;
    if (len >= 7 && memcmp(record, "000000 ", 7) == 0)
        return pkt->status = LISS_KEEPALIVE;
    if (len < LISS_FSDH_LEN)
        return pkt->status = LISS_BAD_RECORD;

    LISS_MSEED_HDR *hdr = &pkt->hdr;
    lissUnpackFSDH(hdr, record);
    char chn[LISS_CNAMLEN + 1];
    strcpy(chn, hdr->chnid);
    for (char *c = chn; *c; c++)
        *c = static_cast<char>(toupper(static_cast<unsigned char>(*c)));
    // Records without a sample rate or samples end here, before the blockettes, so they need no
    // blockette 1000.
    if (strcmp(chn, "LOG") == 0 || hdr->srfact == 0 || hdr->srmult == 0 || hdr->nsamp <= 0)
        return pkt->status = LISS_NO_SAMPLES;
    // The sample area holds LISS_MAXSAMP samples.
    if (hdr->nsamp > LISS_MAXSAMP)
        return pkt->status = LISS_BAD_RECORD;

    // Walk the blockettes forward only, within the record, to blockette 1000.
    int offset = hdr->bfb;
    for (;;) {
        if (offset <= 0)
            return pkt->status = LISS_NO_B1000;
        if (offset < LISS_FSDH_LEN || offset + 4 > len)
            return pkt->status = LISS_BAD_RECORD;
        int next;
        int type = lissTypeAndOffset(record + offset, &next, hdr->swapped);
        if (type == 1000)
            break;
        // Each offset must be larger than the last, so the walk ends even on a damaged chain. From
        // 48, a next of 56 is followed, 48 is refused, and 0 ends the loop as LISS_NO_B1000.
        if (next != 0 && next <= offset)
            return pkt->status = LISS_BAD_RECORD;
        offset = next;
    }
    if (offset + LISS_B1000_LEN > len || !lissUnpackB1000(&hdr->b1000, record + offset, hdr->swapped) ||
        hdr->b1000.format == LISS_ASCII)
        return pkt->status = LISS_BAD_B1000;

    // The data lie between bod and the end of the record, inside what was given.
    if (hdr->b1000.reclen > 30)
        return pkt->status = LISS_BAD_RECORD;
    // The limit of 30 keeps the shift inside a 32-bit long. With reclen 9 and bod 64 the record is
    // 512 bytes and the data 448.
    long reclen = 1L << hdr->b1000.reclen;
    if (reclen > len || hdr->bod < LISS_FSDH_LEN || hdr->bod > reclen)
        return pkt->status = LISS_BAD_RECORD;
    pkt->nbytes = static_cast<int>(reclen - hdr->bod);
    // raw points into the caller's buffer, so that buffer must outlive any use of it.
    pkt->raw = record + hdr->bod;
    pkt->bigendian = hdr->b1000.order != 0;

    if (!(options & LISS_OPTION_DECODE))
        return pkt->status = LISS_OK;

    int nsamp = hdr->nsamp;
    switch (hdr->b1000.format) {
    case LISS_INT16:
        if (nsamp * 2 > pkt->nbytes)
            return pkt->status = LISS_BAD_RECORD;
        for (int i = 0; i < nsamp; i++)
            pkt->data[i] = static_cast<INT16>(host16(pkt->raw + 2 * i, hdr->swapped));
        return pkt->status = LISS_OK;
    case LISS_INT32:
        if (nsamp * 4 > pkt->nbytes)
            return pkt->status = LISS_BAD_RECORD;
        for (int i = 0; i < nsamp; i++)
            pkt->data[i] = static_cast<INT32>(host32(pkt->raw + 4 * i, hdr->swapped));
        return pkt->status = LISS_OK;
    case LISS_STEIM1:
    case LISS_STEIM2: {
        // Steim words are swapped when their order is not the host's.
        bool swap = pkt->bigendian != host_is_big();
        if (hdr->b1000.format == LISS_STEIM1)
            return pkt->status = lissDecompressSteim1(pkt->data, LISS_MAXSAMP, pkt->raw, pkt->nbytes, swap);
        return pkt->status = lissDecompressSteim2(pkt->data, LISS_MAXSAMP, pkt->raw, pkt->nbytes, swap, nsamp);
    }
    default:
        return pkt->status = LISS_ENCODING_UNSUPPORTED;
    }
}
