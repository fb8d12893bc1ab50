// Generic time-series packets: creation, decompression into plain host-order
// samples, and sample-rate conversions.
#include "isi/isi.h"
#include "isi/private.h"
#include "util/idacodec.h"

#include <ctype.h>
#include <errno.h>
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

// Offset of the IDA10 format byte in an IDA10 packet, and the bits of it
// that mark a layout other than the 64-byte header this code can expand.
#define IDA10_FORMAT_OFFSET 56
#define IDA10_FORMAT_UNSUPPORTED_BITS 0x33

ISI_GENERIC_TS* isiCreateGenericTS(void)
{
    ISI_GENERIC_TS* ts = (ISI_GENERIC_TS*) calloc(1, sizeof(ISI_GENERIC_TS));
    if (ts == NULL)
        return NULL;
    isiInitGenericTS(ts);
    return ts;
}

bool isiInitGenericTS(ISI_GENERIC_TS* ts)
{
    if (ts == NULL) {
        errno = EINVAL;
        return false;
    }
    ts->hdr.nbytes = 0;
    ts->data = NULL;
    ts->nalloc = 0;
    ts->isstatic = 0;
    return true;
}

void isiInitGenericTSHDR(ISI_GENERIC_TSHDR* hdr)
{
    if (hdr != NULL)
        memset(hdr, 0, sizeof *hdr);
}

ISI_GENERIC_TS* isiDestroyGenericTS(ISI_GENERIC_TS* ts)
{
    if (ts == NULL)
        return NULL;
    if (ts->isstatic)
        return ts;
    if (ts->nalloc != 0)
        free(ts->data);
    free(ts);
    return NULL;
}

// Grow the record's own sample buffer to at least size bytes. It never
// shrinks, so a record reused for a stream of packets reallocates only for a
// larger one. A buffer the record does not own (nalloc 0) is never passed to
// realloc.
static bool CheckAllocation(ISI_GENERIC_TS* ts, size_t size)
{
    if (size <= ts->nalloc)
        return true;
    if (size > UINT32_MAX) {
        errno = EOVERFLOW;
        return false;
    }
    UINT8* grown = (UINT8*) (ts->nalloc != 0 ? realloc(ts->data, size) : malloc(size));
    if (grown == NULL)
        return false;
    ts->data = grown;
    ts->nalloc = (UINT32) size;
    return true;
}

static size_t SampleSize(int type)
{
    switch (type) {
    case ISI_TYPE_INT8: return 1;
    case ISI_TYPE_INT16: return 2;
    case ISI_TYPE_INT32: return 4;
    case ISI_TYPE_INT64: return 8;
    case ISI_TYPE_REAL32: return 4;
    case ISI_TYPE_REAL64: return 8;
    default: return 0;
    }
}

static bool IsIdaPacket(int type)
{
    return type >= ISI_TYPE_IDA8 && type <= ISI_TYPE_MSEED;
}

static ISI_GENERIC_TS* Uncompressed(ISI_GENERIC_TS* in)
{
    int type = in->hdr.desc.type;
    if (IsIdaPacket(type))
        return in; // whole packets keep their own byte order
    size_t size = SampleSize(type);
    if (size == 0) {
        // Little-endian data needs nothing, whatever its type.
        if (in->hdr.desc.order == ISI_ORDER_LTLENDIAN)
            return in;
        errno = EINVAL;
        return NULL;
    }
    // Samples past the bytes the packet carries would be swapped here, or
    // read by the caller, in someone else's memory.
    // Samples use exactly the bytes the packet announces: any other count
    // is damage, and so are data without a sample count.
    if ((uint64_t) in->hdr.nsamp * size != in->hdr.nbytes || (in->hdr.nsamp > 0 && in->data == NULL)) {
        errno = EBADMSG;
        return NULL;
    }
    if (in->hdr.desc.order == ISI_ORDER_LTLENDIAN)
        return in;
    switch (size) {
    case 2: utilSwapUINT16((UINT16*) in->data, (long) in->hdr.nsamp); break;
    case 4: utilSwapUINT32((UINT32*) in->data, (long) in->hdr.nsamp); break;
    case 8: utilSwapUINT64((UINT64*) in->data, (long) in->hdr.nsamp); break;
    default: break;
    }
    in->hdr.desc.order = ISI_ORDER_LTLENDIAN;
    return in;
}

// Length of the packet header that precedes the compressed samples of an
// IDA packet, 0 when this type or layout cannot be expanded.
static size_t IdaHeaderLength(const ISI_GENERIC_TS* in)
{
    switch (in->hdr.desc.type) {
    case ISI_TYPE_IDA8:
    case ISI_TYPE_IDA6:
    case ISI_TYPE_IDA7:
    case ISI_TYPE_IDA5:
        return 60;
    case ISI_TYPE_IDA9:
        return 64;
    case ISI_TYPE_IDA10:
        if (in->hdr.nbytes <= IDA10_FORMAT_OFFSET || in->data == NULL)
            return 64; // too short to tell; refused by the length check
        return (in->data[IDA10_FORMAT_OFFSET] & IDA10_FORMAT_UNSUPPORTED_BITS) ? 0 : 64;
    default:
        return 0;
    }
}

static bool HostIsLittleEndian(void)
{
    const uint16_t one = 1;
    UINT8 first;
    memcpy(&first, &one, 1);
    return first == 1;
}

ISI_GENERIC_TS* isiDecompressGenericTS(ISI_GENERIC_TS* in, ISI_GENERIC_TS* out)
{
    if (in == NULL || out == NULL) {
        errno = EINVAL;
        return NULL;
    }
    if (in->hdr.desc.comp == ISI_COMP_NONE)
        return Uncompressed(in);
    if (in->hdr.desc.comp != ISI_COMP_IDA) {
        errno = ENOTSUP;
        return NULL;
    }

    size_t header;
    if (in->hdr.desc.type == ISI_TYPE_INT32) {
        header = 0;
    } else {
        header = IdaHeaderLength(in);
        if (header == 0) {
            errno = ENOTSUP;
            return NULL;
        }
    }

    // Every number takes at least one byte: a count beyond the bytes carried
    // is refused before any allocation is sized from it.
    size_t nsamp = in->hdr.nsamp;
    if (in->hdr.nbytes < header || nsamp > in->hdr.nbytes - header || nsamp > INT32_MAX ||
        (in->hdr.nbytes > 0 && in->data == NULL) || (nsamp == 0 && in->hdr.nbytes > header)) {
        errno = EBADMSG;
        return NULL;
    }
    // IDA packets with a 60-byte header come out as 64 + 4 * nsamp bytes all
    // the same; the bytes after the samples are zeroed.
    size_t outlen = 4 * nsamp + (header != 0 ? 64 : 0);
    if (!CheckAllocation(out, outlen))
        return NULL;

    if (header != 0)
        memcpy(out->data, in->data, header);
    if (nsamp > 0) {
        // The output buffer comes from malloc, so both offsets are 4-aligned.
        INT32* samples = (INT32*) (out->data + header);
        const long used =
            utilIdaExpandINT32Checked(samples, in->data + header, in->hdr.nbytes - header, (int) nsamp, NULL);
        if (used < 0)
            return NULL;
        // Compressed samples fill exactly the bytes announced for them: data
        // that reach the sample count before its end were damaged (whole
        // IDA packets are records of a fixed size, padded after the data).
        if (header == 0 && (size_t) used != in->hdr.nbytes) {
            errno = EBADMSG;
            return NULL;
        }
        if (header != 0 && HostIsLittleEndian())
            utilSwapUINT32((UINT32*) samples, (long) nsamp);
    }
    if (header != 0 && header < 64)
        memset(out->data + header + 4 * nsamp, 0, 64 - header);

    UINT8* data = out->data;
    UINT32 nalloc = out->nalloc;
    UINT8 isstatic = out->isstatic;
    out->hdr = in->hdr;
    out->data = data;
    out->nalloc = nalloc;
    out->isstatic = isstatic;
    out->hdr.desc.comp = ISI_COMP_NONE;
    if (header == 0)
        out->hdr.desc.order = ISI_ORDER_LTLENDIAN;
    out->hdr.nbytes = (UINT32) outlen;
    return out;
}

bool isiGenericTSTimesPlausible(const ISI_GENERIC_TSHDR* hdr)
{
    if (hdr == NULL)
        return false;
    const double tofs = hdr->tofs.value, tols = hdr->tols.value;
    if (!isfinite(tofs) || !isfinite(tols) || tols < tofs)
        return false;
    const double si = isiSrateToSint(&hdr->srate);
    if (!isfinite(si) || si <= 0.0 || hdr->nsamp == 0)
        return true;
    // Half an interval either way: a first time off by more leaves no
    // telling on which sample the packet starts, and trusted, it would
    // have the packet overlap its stream's next one.
    const double expected = tofs + (double) (hdr->nsamp - 1) * si;
    return fabs(tols - expected) <= 0.5 * si;
}

double isiSrateToSint(const ISI_SRATE* srate)
{
    if (srate == NULL)
        return 0.0;
    double factor = srate->factor;
    double multiplier = srate->multiplier;
    if (factor > 0 && multiplier > 0)
        return multiplier / factor;
    if (factor > 0 && multiplier < 0)
        return -multiplier / factor;
    if (factor < 0 && multiplier > 0)
        return -factor / multiplier;
    if (factor < 0 && multiplier < 0)
        return factor / multiplier;
    if (factor != 0)
        return factor / 0.0;
    return 0.0 / multiplier;
}

ISI_SRATE* isiSintToSrate(double sint, ISI_SRATE* out)
{
    if (out == NULL) {
        errno = EINVAL;
        return NULL;
    }
    out->sps = 1.0 / sint;
    out->multiplier = 1;
    // An interval of 0, below 0 or not a number has no rate: factor 0. So
    // has one whose factor would not fit the 16-bit field.
    double factor = 0.0;
    if (sint >= 1.0)
        factor = trunc(-sint);
    else if (sint > 0.0)
        factor = nearbyint(1.0 / sint); // the default rounding: ties to even
    out->factor = (factor >= INT16_MIN && factor <= INT16_MAX) ? (INT16) factor : 0;
    return out;
}

ISI_MSEED_EXTRAS* isiAllocMseedExtras(int seqno, UINT8 flag, const char* chnloc, const char* net, int value)
{
    ISI_MSEED_EXTRAS* extras = (ISI_MSEED_EXTRAS*) calloc(1, sizeof(ISI_MSEED_EXTRAS));
    if (extras == NULL)
        return NULL;
    extras->seqno = seqno;
    extras->flag = flag;
    extras->value = value;
    isiCopyText(extras->net, net != NULL ? net : "II", 2);
    if (chnloc != NULL) {
        size_t len = strlen(chnloc);
        if (len <= ISI_CHNLOCLEN) {
            isiCopyText(extras->chnloc, chnloc, ISI_CHNLOCLEN);
        } else {
            // A longer text carries the network code after the channel.
            isiCopyText(extras->chnloc, chnloc, 4);
            isiCopyText(extras->net, chnloc + 4, 2);
            for (char* c = extras->net; *c != 0; ++c)
                *c = (char) toupper((unsigned char) *c);
        }
    }
    return extras;
}
