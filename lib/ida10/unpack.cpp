// Record type, common header and the TS, LM and CF records of IDA10.
#include "ida10/ida10.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

// Decodes big-endian IDA10 records into host structures, from the record type up to samples, log
// text or configuration data. Each record unpacker first runs the common header, which picks a
// layout by subformat, completes the time tags and yields nbytes; then it checks the record type
// and measures its own lengths against nbytes. Failures are signalled by 0 or false with errno
// set, and the output may by then be partly filled. A TS header can be unpacked alone, without
// touching the samples.
int ida10Type(const UINT8 *buf)
{
    // Tested before the third byte, because this type is recognized whatever that byte holds.
    if (buf[0] == 'I' && buf[1] == 0xB6)
        return IDA10_TYPE_ISPLOG;
    if (buf[2] != 10)
        return IDA10_TYPE_UNKNOWN;
    if (buf[0] == 'T' && buf[1] == 'S')
        return IDA10_TYPE_TS;
    if (buf[0] == 'C' && buf[1] == 'A')
        return IDA10_TYPE_CA;
    if (buf[0] == 'C' && buf[1] == 'F')
        return IDA10_TYPE_CF;
    if (buf[0] == 'L' && buf[1] == 'M')
        return IDA10_TYPE_LM;
    return IDA10_TYPE_UNKNOWN;
}

// ---- Time tags on the wire -------------------------------------------------------

static const UINT8 *unpack_san(const UINT8 *p, IDA10_TTAG *tag)
{
    // Clearing the whole tag leaves the derived fields at zero until ida10CompleteTimeTag fills
    // them.
    memset(tag, 0, sizeof *tag);
    tag->type = IDA10_TIMER_SAN;
    p += utilUnpackUINT32(p, &tag->san.ext);
    p += utilUnpackUINT32(p, &tag->san.sys_sec);
    p += utilUnpackUINT16(p, &tag->san.sys_msc);
    p += utilUnpackUINT16(p, &tag->san.status);
    p += utilUnpackUINT16(p, &tag->san.pll);
    p += utilUnpackUINT16(p, &tag->san.phase);
    // The tag takes 22 bytes in all, and the skipped 6 keep the caller's pointer aligned with the
    // fields after it.
    return p + 4 + 2;  // a UINT32 and a UINT16 not used
}

static const UINT8 *unpack_ofis(const UINT8 *p, IDA10_TTAG *tag)
{
    memset(tag, 0, sizeof *tag);
    tag->type = IDA10_TIMER_OFIS;
    p += utilUnpackUINT32(p, &tag->ofis.ext);
    p += utilUnpackUINT64(p, &tag->ofis.sys);
    p += utilUnpackUINT64(p, &tag->ofis.pps);
    // Also 22 bytes (4 + 8 + 8 + 2), which lets subformats 2, 3, 6 and 7 share one layout after
    // the tag.
    return p + utilUnpackUINT16(p, &tag->ofis.status);
}

static const UINT8 *unpack_q330(const UINT8 *p, IDA10_TTAG *tag)
{
    memset(tag, 0, sizeof *tag);
    tag->type = IDA10_TIMER_Q330;
    p += utilUnpackUINT32(p, &tag->q330.seqno);
    p += utilUnpackINT32(p, &tag->q330.offset_sec);
    p += utilUnpackINT32(p, &tag->q330.offset_usec);
    p += utilUnpackINT32(p, &tag->q330.offset_index);
    p += utilUnpackINT32(p, &tag->q330.delay);
    p += utilUnpackINT16(p, &tag->q330.loss);
    tag->q330.qual = *p++;
    tag->q330.spare = *p++;
    return p;
}

static const UINT8 *unpack_generic(const UINT8 *p, IDA10_TTAG *tag)
{
    memset(tag, 0, sizeof *tag);
    tag->type = IDA10_TIMER_GENERIC;
    p += utilUnpackUINT64(p, &tag->gen.tstamp);
    tag->gen.receiver = *p++;
    tag->gen.generic = *p++;
    return p;
}

static void copy_text(char *dst, const UINT8 *src, int n)
{
    // Source text carries no terminator on the wire, so dst must hold n + 1 bytes.
    memcpy(dst, src, static_cast<size_t>(n));
    dst[n] = 0;
}

// ---- Common header ---------------------------------------------------------------

int ida10UnpackCmnHdr(const UINT8 *buf, IDA10_CMNHDR *hdr)
{
    // Fields that a subformat lacks stay zero, apart from the blank netid and the boxid marker set
    // below.
    memset(hdr, 0, sizeof *hdr);
    hdr->type = ida10Type(buf);
    if (hdr->type == IDA10_TYPE_UNKNOWN || hdr->type == IDA10_TYPE_ISPLOG) {
        errno = EINVAL;
        return 0;
    }
    hdr->subformat = buf[3];
    strcpy(hdr->extra.netid, "  ");
    // Stays in place for subformats 4, 5 and 8, and ida10UnpackTSHdr relies on it to choose the
    // station name.
    hdr->boxid = 0xFFFF;

    const UINT8 *p = buf + 4;
    UINT16 nbytes = 0;
    bool endTag = false;
    // Except in subformat 0, which has a fixed length, the skips in each branch bring p to byte
    // 48, where the 16-bit nbytes closes the 50-byte header. In subformat 1 that is 4 + 2 + 22 +
    // 20. A changed skip would read the length from the wrong place.
    switch (hdr->subformat) {
    case 0:
        p += utilUnpackUINT16(p, &hdr->boxid);
        p = unpack_san(p, &hdr->beg);
        // Two 22-byte tags fill the header up to byte 50, leaving no room for a length.
        unpack_san(p, &hdr->end);
        endTag = true;
        nbytes = IDA10_FIXEDDATALEN;
        break;
    case 1:
        p += utilUnpackUINT16(p, &hdr->boxid);
        p = unpack_san(p, &hdr->beg);
        p += 20;
        utilUnpackUINT16(p, &nbytes);
        break;
    case 2:
    case 3:
    case 6:
    case 7:
        p += utilUnpackUINT16(p, &hdr->boxid);
        p = (hdr->subformat == 2 || hdr->subformat == 6) ? unpack_san(p, &hdr->beg) : unpack_ofis(p, &hdr->beg);
        p += utilUnpackUINT32(p, &hdr->extra.seqno);
        p += utilUnpackUINT32(p, &hdr->extra.tstamp);
        if (hdr->subformat >= 6) {
            p += utilUnpackUINT32(p, &hdr->extra.extra);
            p += 8;
        } else {
            p += 12;
        }
        utilUnpackUINT16(p, &nbytes);
        // With a SAN tag the extra fields always count as present; with an OFIS tag two zeros mean
        // they are absent.
        if (hdr->subformat == 2 || hdr->subformat == 6)
            hdr->extra.valid = true;
        else
            hdr->extra.valid = hdr->extra.seqno != 0 || hdr->extra.tstamp != 0;
        // Configuration records of this subformat carry a length that stands
        // for the fixed record.
        if (hdr->subformat == 2 && hdr->type == IDA10_TYPE_CF && nbytes == 11788)
            nbytes = IDA10_FIXEDDATALEN;
        break;
    case 4: {
        p += utilUnpackUINT64(p, &hdr->serialno);
        p = unpack_q330(p, &hdr->beg);
        p += utilUnpackUINT32(p, &hdr->extra.seqno);
        p += utilUnpackUINT32(p, &hdr->extra.tstamp);
        const UINT8 *source = p;
        p += 4;
        utilUnpackUINT16(p, &nbytes);
        // The four bytes are either the literal "10.4", which leaves netid blank, or hold the
        // network code in their last two characters.
        if (memcmp(source, "10.4", 4) != 0) {
            hdr->extra.netid[0] = static_cast<char>(source[2]);
            hdr->extra.netid[1] = static_cast<char>(source[3]);
        }
        hdr->extra.valid = true;
        break;
    }
    case 5:
    case 8:
        copy_text(hdr->sname, p, 4);
        p += 4;
        copy_text(hdr->nname, p, 2);
        p += 2;
        p = unpack_generic(p, &hdr->beg);
        if (hdr->subformat == 8) {
            p += utilUnpackUINT32(p, &hdr->extra.seqno);
            p += utilUnpackUINT32(p, &hdr->extra.tstamp);
            p += 20;
            hdr->extra.valid = true;
        } else {
            p += 28;
        }
        utilUnpackUINT16(p, &nbytes);
        break;
    default:
        errno = EINVAL;
        return 0;
    }
    // Copied before completion, so both tags go through the same conversion and come out equal.
    if (!endTag)
        hdr->end = hdr->beg;
    ida10CompleteTimeTag(&hdr->beg);
    ida10CompleteTimeTag(&hdr->end);
    hdr->tbeg = hdr->beg.epoch + IDA10_EPOCH_OFFSET;
    hdr->tend = hdr->end.epoch + IDA10_EPOCH_OFFSET;
    hdr->nbytes = nbytes;
    return IDA10_CMNHEADLEN;
}

// ---- TS --------------------------------------------------------------------------

int ida10DataTypeSize(int datatype)
{
    switch (datatype) {
    case IDA10_DATA_INT32:
    case IDA10_DATA_REAL32:
        return 4;
    case IDA10_DATA_INT16:
        return 2;
    case IDA10_DATA_INT8:
        return 1;
    case IDA10_DATA_REAL64:
        return 8;
    default:
        return 0;
    }
}

// Turns the two rate factors into nanoseconds per sample, with the signs selecting the formula.
static INT64 sample_interval_ns(INT16 f, INT16 m)
{
    const INT64 ns = 1000000000LL;
    // Zero means no usable rate: ida10UnpackTSHdr then sets srate to 0, and ida10TtagIncrErr
    // refuses the header.
    if (f == 0 || m == 0)
        return 0;
    if (f > 0 && m > 0)
        return (ns / f) * m;
    // With mixed signs the 64-bit product is formed before the division, so only the final
    // fraction is lost: f = 20 and m = -1 give 50000000 ns, while f = 3 and m = -1 give 333333333.
    // With f = -10 and m = 1 the next case gives 10 s.
    if (f > 0)
        return (-static_cast<INT64>(m) * ns) / f;
    if (m > 0)
        return (-static_cast<INT64>(f) * ns) / m;
    return (-static_cast<INT64>(f) * ns) / (-static_cast<INT64>(m));
}

// Reads the common header and the 14 bytes after it, then derives type, name, rate and the times
// of the first and last sample. It returns 64, the offset of the samples, or 0 with errno set, and
// does not check that the samples fit.
int ida10UnpackTSHdr(const UINT8 *buf, IDA10_TSHDR *hdr)
{
    memset(hdr, 0, sizeof *hdr);
    if (ida10UnpackCmnHdr(buf, &hdr->cmn) == 0)
        return 0;
    if (hdr->cmn.type != IDA10_TYPE_TS) {
        errno = EINVAL;
        return 0;
    }
    const UINT8 *p = buf + IDA10_CMNHEADLEN;
    copy_text(hdr->cname, p, IDA10_CNAMLEN);
    p += IDA10_CNAMLEN;
    hdr->format = *p++;
    hdr->gain = *p++;
    UINT16 nsamp;
    p += utilUnpackUINT16(p, &nsamp);
    p += utilUnpackINT16(p, &hdr->srfact);
    utilUnpackINT16(p, &hdr->srmult);
    // The count is unsigned on the wire, so up to 65535 samples survive the move to int.
    hdr->nsamp = nsamp;
    hdr->comp = hdr->format & 0x03;
    switch ((hdr->format >> 4) & 0x03) {
    case 0:
        hdr->datatype = IDA10_DATA_INT32;
        break;
    case 1:
        hdr->datatype = IDA10_DATA_INT16;
        break;
    case 2:
        // Code 2 has two meanings, and only the subformat tells 8-byte reals from single bytes.
        hdr->datatype = hdr->cmn.subformat == 3 ? IDA10_DATA_REAL64 : IDA10_DATA_INT8;
        break;
    default:
        hdr->datatype = IDA10_DATA_REAL32;
        break;
    }

    // The station name comes from the header if it carries one, else from the box number as four
    // hex digits (0x1ab gives "01ab"), else from the low 32 bits of the serial number.
    if (hdr->cmn.subformat == 5 || hdr->cmn.subformat == 8)
        snprintf(hdr->sname, sizeof hdr->sname, "%s", hdr->cmn.sname);
    else if (hdr->cmn.boxid != 0xFFFF)
        snprintf(hdr->sname, sizeof hdr->sname, "%04x", hdr->cmn.boxid);
    else
        snprintf(hdr->sname, sizeof hdr->sname, "%x", static_cast<unsigned>(hdr->cmn.serialno & 0xFFFFFFFFu));

    hdr->nsint = sample_interval_ns(hdr->srfact, hdr->srmult);
    hdr->sint = static_cast<REAL64>(hdr->nsint) / 1e9;
    hdr->srate = hdr->nsint != 0 ? 1.0 / hdr->sint : 0.0;
    // For 240 INT32 samples in a fixed record this is 974 - 14 - 960 = 0. A negative value means
    // the samples claim more than the record holds.
    hdr->unused = hdr->cmn.nbytes - 14 - hdr->nsamp * ida10DataTypeSize(hdr->datatype);
    hdr->tofs = hdr->cmn.tbeg;
    if (hdr->cmn.subformat == IDA10_SUBFORMAT_0) {
        // The record carries its own end tag: keep it for the increment check.
        hdr->tols = hdr->tofs + (hdr->nsamp > 0 ? hdr->nsamp - 1 : 0) * hdr->sint;
    } else {
        // The last sample lies nsamp - 1 intervals after the first: 200 samples at 50 ms end 9.95
        // s later. An empty record ends where it starts.
        ida10SetEndTime(hdr, (hdr->nsamp > 0 ? hdr->nsamp - 1 : 0) * hdr->nsint);
        hdr->tols = hdr->cmn.tend;
    }
    return IDA10_TSHEADLEN;
}

// Unpacks the header, then converts the samples into the union member that datatype names. On
// false the header may be filled, but no sample has been written.
bool ida10UnpackTS(const UINT8 *buf, IDA10_TS *ts)
{
    if (ida10UnpackTSHdr(buf, &ts->hdr) == 0)
        return false;
    const IDA10_TSHDR *h = &ts->hdr;
    // Packed samples have no fixed size, so neither the length check nor the loop below would hold
    // for them.
    if (h->comp != IDA10_COMP_NONE) {
        errno = ENOTSUP;
        return false;
    }
    int size = ida10DataTypeSize(h->datatype);
    if (size == 0) {
        errno = ENOTSUP;
        return false;
    }
    // The samples must fit the data area and lie within the record.
    if (h->nsamp * size > IDA10_MAXDATALEN || h->nsamp * size > h->cmn.nbytes - 14) {
        errno = EINVAL;
        return false;
    }
    const UINT8 *p = buf + IDA10_TSHEADLEN;
    for (int i = 0; i < h->nsamp; i++) {
        switch (h->datatype) {
        case IDA10_DATA_INT32:
            p += utilUnpackINT32(p, &ts->data.int32[i]);
            break;
        case IDA10_DATA_REAL32:
            p += utilUnpackREAL32(p, &ts->data.real32[i]);
            break;
        case IDA10_DATA_INT16:
            p += utilUnpackINT16(p, &ts->data.int16[i]);
            break;
        case IDA10_DATA_INT8:
            ts->data.int8[i] = static_cast<INT8>(*p++);
            break;
        // Only REAL64 gets here, since unknown types have size 0 and were refused above.
        default:
            p += utilUnpackREAL64(p, &ts->data.real64[i]);
            break;
        }
    }
    return true;
}

// ---- LM and CF ---------------------------------------------------------------------

bool ida10UnpackLM(const UINT8 *buf, IDA10_LM *lm)
{
    if (ida10UnpackCmnHdr(buf, &lm->cmn) == 0)
        return false;
    if (lm->cmn.type != IDA10_TYPE_LM) {
        errno = EINVAL;
        return false;
    }
    UINT16 len;
    utilUnpackUINT16(buf + IDA10_CMNHEADLEN, &len);
    // The length word itself takes 2 of the nbytes, so a record with nbytes 102 admits at most 100
    // bytes of text.
    if (len > IDA10_MAXDATALEN || 2 + len > lm->cmn.nbytes) {
        errno = EINVAL;
        return false;
    }
    // This count includes the final byte, which is overwritten with the terminator below.
    lm->nbytes = len;
    memcpy(lm->text, buf + IDA10_CMNHEADLEN + 2, len);
    // The last byte of the text is its end.
    lm->text[len > 0 ? len - 1 : 0] = 0;
    return true;
}

bool ida10UnpackCF(const UINT8 *buf, IDA10_CF *cf)
{
    if (ida10UnpackCmnHdr(buf, &cf->cmn) == 0)
        return false;
    if (cf->cmn.type != IDA10_TYPE_CF) {
        errno = EINVAL;
        return false;
    }
    // The configuration data are nbytes - 4 bytes and must fit the data area.
    if (cf->cmn.nbytes < 4 || cf->cmn.nbytes - 4 > IDA10_MAXDATALEN) {
        errno = EINVAL;
        return false;
    }
    const UINT8 *p = buf + IDA10_CMNHEADLEN;
    p += utilUnpackUINT16(p, &cf->word1);
    p += utilUnpackUINT16(p, &cf->word2);
    cf->nbytes = cf->cmn.nbytes - 4;
    memcpy(cf->data, p, static_cast<size_t>(cf->nbytes));
    return true;
}
