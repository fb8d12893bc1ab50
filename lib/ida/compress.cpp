// Compression of the samples of IDA data records (IDA10 and the older
// revisions) by first differences, and its inverse. Headers stay unchanged;
// only the sample part is replaced.
#include "ida/ida.h"

#include "util/idacodec.h"

#include <cstring>

// Converts the sample part of a data record between plain words and first differences, with one
// path for revision 10 and one for the older revisions, chosen by ida->rev.value. On compression,
// comp holds the requested method on entry and becomes 0 when the record was stored plain. A
// result that does not end up shorter than the plain samples is thrown away. Both directions work
// in static buffers without a lock, so calls must not overlap.
#define IDA10_MAXSAMP_INT32 (IDA10_MAXDATALEN / 4)

// Output areas, one per process: a returned record is valid until the next call.
static UINT8 ida10_out[IDA10_TSHEADLEN + IDA10_MAXSAMP_INT32 * 4];  // 16384
static INT32 ida10_samples[IDA10_MAXSAMP_INT32];
static UINT8 ida_out[IDA_RECLEN];
static INT32 ida_samples[IDA_DATALEN / 4];  // 960 bytes, aligned for either word size

// ---- Decompression -------------------------------------------------------------

static UINT8 *ida10_decompress(int *comp, int *nbyte, UINT8 *src)
{
    static const char *fid = "ida10_decompress";
    // Plain input is handed back as it is, so the result can be the caller's own buffer rather
    // than the static one.
    if (*comp == 0)
        return src;
    IDA10_TSHDR hdr;
    // The length test must come first, so that the header is unpacked only when all of it has
    // arrived.
    if (*nbyte < IDA10_TSHEADLEN || ida10UnpackTSHdr(src, &hdr) == 0) {
        util_log(1, "%s: non-data or corrupt record sent compressed?", fid);
        return nullptr;
    }
    // This bound protects both ida10_samples and ida10_out, which have room for exactly this many
    // 4-byte samples.
    if (hdr.nsamp > IDA10_MAXSAMP_INT32) {
        util_log(1, "%s: tshdr.nsamp %d > %d!", fid, hdr.nsamp, IDA10_MAXSAMP_INT32);
        return nullptr;
    }
    memcpy(ida10_out, src, IDA10_TSHEADLEN);
    if (*comp != 1) {
        util_log(1, "%s: unsupported compression type (%d)", fid, *comp);
        return nullptr;
    }
    // The compressed samples end where the record received ends.
    size_t avail = static_cast<size_t>(*nbyte - IDA10_TSHEADLEN);
    if (utilIdaExpandINT32Checked(ida10_samples, src + IDA10_TSHEADLEN, avail, hdr.nsamp, nullptr) < 0) {
        util_log(1, "%s: compressed samples end before nsamp %d", fid, hdr.nsamp);
        return nullptr;
    }
    // Each sample is packed into the record's byte form one at a time, so no separate swap step is
    // needed here. With 100 samples the record becomes the header plus 400 bytes.
    UINT8 *p = ida10_out + IDA10_TSHEADLEN;
    for (int i = 0; i < hdr.nsamp; i++)
        p += utilPackINT32(p, ida10_samples[i]);
    *nbyte = IDA10_TSHEADLEN + 4 * hdr.nsamp;
    return ida10_out;
}

// Decodes the header of an older data record for compression in either
// direction; false when the record is not a data record of usable word size.
static bool old_data_header(IDA *ida, const UINT8 *src, IDA_DHDR *dhead)
{
    // The kind is checked first because ida_dhead decodes whatever bytes it is given without
    // looking at the record type.
    if (ida_rtype(src, ida->rev.value) != IDA_DATA)
        return false;
    if (ida_dhead(ida, dhead, src) != 0)
        return false;
    // The callers choose between a 2-byte and a 4-byte codec, so no other word size may pass.
    return dhead->wrdsiz == 2 || dhead->wrdsiz == 4;
}

static UINT8 *idaN_decompress(IDA *ida, int *comp, int *nbyte, UINT8 *src)
{
    static const char *fid = "idaN_decompress";
    if (*comp == 0)
        return src;
    int hlen, dlen;
    ida_dhlen(ida->rev.value, &hlen, &dlen);
    IDA_DHDR dhead;
    // The header must have arrived before it is read.
    if (*nbyte < hlen || !old_data_header(ida, src, &dhead)) {
        util_log(1, "%s: non-data or corrupt record sent compressed?", fid);
        return nullptr;
    }
    // Besides consistency, this keeps the decoder inside ida_samples: 960 bytes allow just 240
    // samples of 4 bytes or 480 of 2. A zero or negative nsamp fails here too.
    if (dlen != dhead.wrdsiz * dhead.nsamp) {
        util_log(1, "%s: dlen %d != wrdsiz %d * nsamp %hd\n", fid, dlen, dhead.wrdsiz, dhead.nsamp);
        return nullptr;
    }
    memcpy(ida_out, src, static_cast<size_t>(hlen));
    if (*comp != 1)
        return nullptr;
    // Cannot go negative, since a record shorter than hlen was refused above.
    size_t avail = static_cast<size_t>(*nbyte - hlen);
    long used = dhead.wrdsiz == 4
                    ? utilIdaExpandINT32Checked(ida_samples, src + hlen, avail, dhead.nsamp,
                                                nullptr)
                    : utilIdaExpandINT16Checked(reinterpret_cast<INT16 *>(ida_samples), src + hlen, avail, dhead.nsamp,
                                                nullptr);
    if (used < 0) {
        util_log(1, "%s: compressed samples end before nsamp %hd", fid, dhead.nsamp);
        return nullptr;
    }
    // The decoder gives host order; the record keeps the order its header names.
    if (dhead.order != util_order()) {
        if (dhead.wrdsiz == 4)
            utilSwapUINT32(ida_samples, dhead.nsamp);
        else
            utilSwapUINT16(ida_samples, dhead.nsamp);
    }
    memcpy(ida_out + hlen, ida_samples, static_cast<size_t>(dlen));
    *comp = 0;
    *nbyte = hlen + dlen;
    // The tail is cleared because the static buffer may still hold bytes of an earlier, longer
    // record. A 60-byte header with 960 data bytes ends at 1020.
    if (*nbyte < IDA_RECLEN) {
        memset(ida_out + *nbyte, 0, static_cast<size_t>(IDA_RECLEN - *nbyte));
        *nbyte = IDA_RECLEN;
    }
    return ida_out;
}

// Returns nullptr on failure, src itself when *comp is 0, and otherwise a static buffer. *nbyte is
// the received length on entry and the expanded length after a successful expansion.
UINT8 *ida_decompress(IDA *ida, int *comp, int *nbyte, UINT8 *src)
{
    if (ida == nullptr || comp == nullptr || nbyte == nullptr || src == nullptr)
        return nullptr;
    if (ida->rev.value == IDA_REV10)
        return ida10_decompress(comp, nbyte, src);
    return idaN_decompress(ida, comp, nbyte, src);
}

// ---- Compression ----------------------------------------------------------------

static UINT8 ida10_cbuf[IDA10_TSHEADLEN + IDA10_MAXSAMP_INT32 * UTIL_IDA_MAXBYTES_INT32];  // 20464
static IDA10_TS ida10_ts;

static int ida10_compress(int *comp, const UINT8 *src, UINT8 *dst, int datalen)
{
    static const char *fid = "ida10_compress";
    // A record that does not unpack as a time series is not yet an error: if its common header is
    // readable, it is copied unchanged. Only when that fails too is -1 returned.
    if (!ida10UnpackTS(src, &ida10_ts)) {
        IDA10_CMNHDR cmn;
        if (ida10UnpackCmnHdr(src, &cmn) == 0) {
            util_log(1, "%s: corrupt record received!", fid);
            return -1;
        }
        // The length comes from the record's own header, not from datalen, so dst must have room
        // for it.
        int len = IDA10_CMNHEADLEN + cmn.nbytes;
        memcpy(dst, src, static_cast<size_t>(len));
        *comp = 0;
        return len;
    }
    const IDA10_TSHDR *h = &ida10_ts.hdr;
    if (*comp == 1 && h->datatype == IDA10_DATA_INT32) {
        int n = utilIdaCompressINT32(ida10_cbuf, ida10_ts.data.int32, h->nsamp);
        // Compression is kept only when it saves space: with datalen 4000, an n of 4100 falls
        // through to the plain copy and *comp becomes 0.
        if (n > 0 && n < datalen) {
            memcpy(dst, src, IDA10_TSHEADLEN);
            memcpy(dst + IDA10_TSHEADLEN, ida10_cbuf, static_cast<size_t>(n));
            return IDA10_TSHEADLEN + n;
        }
    }
    *comp = 0;
    memcpy(dst, src, static_cast<size_t>(IDA10_TSHEADLEN + datalen));
    return IDA10_TSHEADLEN + datalen;
}

// Room for the largest encoding of either word size: 480 2-byte samples of
// up to 3 bytes each (1440) take more than 240 4-byte samples of 5 (1200).
static UINT8 idaN_cbuf[IDA_DATALEN / 2 * UTIL_IDA_MAXBYTES_INT16];
static INT32 idaN_plain[IDA_DATALEN / 4];

static int idaN_compress(IDA *ida, int *comp, const UINT8 *src, UINT8 *dst)
{
    static const char *fid = "idaN_compress";
    int hlen, dlen;
    ida_dhlen(ida->rev.value, &hlen, &dlen);
    int unchanged = hlen + dlen;
    IDA_DHDR dhead;
    // A value of -1 stands for "not compressed". Non-data records, a length mismatch and any other
    // method all leave it so and end in the plain copy, so this function reports no failure.
    int n = -1;
    if (!old_data_header(ida, src, &dhead)) {
        n = -1;
    } else if (dlen != dhead.wrdsiz * dhead.nsamp) {
        util_log(1, "%s: dlen %d != wrdsiz %d * nsamp %hd\n", fid, dlen, dhead.wrdsiz, dhead.nsamp);
    } else if (*comp == 1) {
        // The copy gives the encoder aligned samples and lets them be swapped to host order
        // without touching src.
        memcpy(idaN_plain, src + hlen, static_cast<size_t>(dlen));
        if (dhead.order != util_order()) {
            if (dhead.wrdsiz == 4)
                utilSwapUINT32(idaN_plain, dhead.nsamp);
            else
                utilSwapUINT16(idaN_plain, dhead.nsamp);
        }
        n = dhead.wrdsiz == 4 ? utilIdaCompressINT32(idaN_cbuf, idaN_plain, dhead.nsamp)
                              : util_scomp(idaN_cbuf, reinterpret_cast<const INT16 *>(idaN_plain), dhead.nsamp);
    }
    if (n > 0 && n < dlen) {
        memcpy(dst, src, static_cast<size_t>(hlen));
        memcpy(dst + hlen, idaN_cbuf, static_cast<size_t>(n));
        return hlen + n;
    }
    *comp = 0;
    memcpy(dst, src, static_cast<size_t>(unchanged));
    return unchanged;
}

// Returns the number of bytes written to dst, or -1. datalen counts for revision 10 only; older
// records take their lengths from ida_dhlen.
int ida_compress(IDA *ida, int *comp, const UINT8 *src, UINT8 *dst, int datalen)
{
    if (ida == nullptr || comp == nullptr || src == nullptr || dst == nullptr)
        return -1;
    if (ida->rev.value == IDA_REV10)
        return ida10_compress(comp, src, dst, datalen);
    return idaN_compress(ida, comp, src, dst);
}
