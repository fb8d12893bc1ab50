// Wire form of the ISI payload records: big-endian, unpadded, in field order.
#include "isi/isi.h"
#include "isi/private.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

// Turns ISI records into wire bytes and back through mirrored pack and unpack functions. They
// advance a pointer by what each field took and return the total, so larger records are built by
// nesting smaller ones. The plain unpackers get no payload length, so the caller has to know the
// record is complete; the Checked ones test that first and answer -1 with errno set. Wire text is
// read through isiCopyText, which needs width + 1 bytes at dst. A changed field means changing
// both directions and the size constant the checks use.
void isiCopyText(char* dst, const char* src, size_t width)
{
    size_t n = 0;
    if (src != NULL) {
        // The index is tested before src[n] is read, so a wire field filled to its full width,
        // without a NUL, is not read past its end. With width 3, "ABCDE" becomes "ABC".
        while (n < width && src[n] != 0)
            ++n;
        memcpy(dst, src, n);
    }
    dst[n] = 0;
}

// A text field of the wire: the text's bytes padded with NUL, no terminator.
static int PackText(UINT8* dst, const char* text, size_t width)
{
    // strnlen stops at width, so a longer text is cut and needs no padding. With width 5, "AB"
    // becomes two letters and three NULs, and "ABCDEFG" becomes the five bytes ABCDE.
    size_t n = strnlen(text, width);
    memcpy(dst, text, n);
    memset(dst + n, 0, width - n);
    return (int) width;
}

// The reverse: the text ends at its first NUL or after width bytes.
static int UnpackText(const UINT8* src, char* text, size_t width)
{
    isiCopyText(text, (const char*) src, width);
    return (int) width;
}

// Fills sta, chn, loc and the joined chnloc from separate parts. A NULL or two-blank loc counts as
// not given, and chn may then carry the location itself. When sta, chn or out is NULL nothing is
// written, so out keeps what it held.
void isiStaChnLocToStreamName(const char* sta, const char* chn, const char* loc, ISI_STREAM_NAME* out)
{
    if (sta == NULL || chn == NULL || out == NULL)
        return;
    isiCopyText(out->sta, sta, ISI_STALEN);
    // An empty string is not two blanks, so a location sent as NULs takes this branch and stays
    // empty; the comparisons in names.cpp treat both forms as one location.
    if (loc != NULL && strcmp(loc, "  ") != 0) {
        isiCopyText(out->chn, chn, ISI_CHNLEN);
        isiCopyText(out->loc, loc, ISI_LOCLEN);
        // Joined from the cut copies, not from the arguments, so chnloc agrees with chn and loc:
        // "BHZ" and "00" give "BHZ00".
        snprintf(out->chnloc, sizeof out->chnloc, "%s%s", out->chn, out->loc);
    } else if (strlen(chn) == ISI_CHNLOCLEN) {
        // A text of exactly ISI_CHNLOCLEN characters is taken as channel and location run
        // together, the location starting at offset ISI_CHNLEN.
        isiCopyText(out->chn, chn, ISI_CHNLEN);
        isiCopyText(out->loc, chn + ISI_CHNLEN, ISI_LOCLEN);
        isiCopyText(out->chnloc, chn, ISI_CHNLOCLEN);
    } else {
        isiCopyText(out->chn, chn, ISI_CHNLEN);
        // A missing location becomes two blanks in loc, while chnloc holds the channel text
        // without them.
        strcpy(out->loc, "  ");
        isiCopyText(out->chnloc, chn, ISI_CHNLOCLEN);
    }
}

// Splits chnloc into chn and loc within the same record; sta and chnloc stay as they are.
void isiChnlocToChnLoc(ISI_STREAM_NAME* name)
{
    if (name == NULL)
        return;
    isiCopyText(name->chn, name->chnloc, ISI_CHNLEN);
    // The length really copied serves as the offset, not ISI_CHNLEN. For a chnloc shorter than a
    // full channel it lands on the terminator, and loc becomes empty rather than two blanks.
    size_t n = strlen(name->chn);
    isiCopyText(name->loc, name->chnloc + n, ISI_LOCLEN);
}

// chnloc is not sent, so chn and loc have to be filled in; a name that has only chnloc needs
// isiChnlocToChnLoc first.
int isiPackStreamName(UINT8* dst, const ISI_STREAM_NAME* src)
{
    UINT8* p = dst;
    p += PackText(p, src->sta, ISI_STALEN);
    p += PackText(p, src->chn, ISI_CHNLEN);
    p += PackText(p, src->loc, ISI_LOCLEN);
    return (int) (p - dst);
}

int isiUnpackStreamName(const UINT8* src, ISI_STREAM_NAME* dst)
{
    // Wire fields need not end in NUL, so they go into terminated locals first.
    // isiStaChnLocToStreamName then derives chnloc, which the wire does not carry.
    char sta[ISI_STALEN + 1], chn[ISI_CHNLEN + 1], loc[ISI_LOCLEN + 1];
    const UINT8* p = src;
    p += UnpackText(p, sta, ISI_STALEN);
    p += UnpackText(p, chn, ISI_CHNLEN);
    p += UnpackText(p, loc, ISI_LOCLEN);
    isiStaChnLocToStreamName(sta, chn, loc, dst);
    return (int) (p - src);
}

// A REAL64 and a UINT16 make 8 + 2 = 10 bytes on the wire, whatever padding the struct has in
// memory.
int isiPackTstamp(UINT8* dst, const ISI_TSTAMP* src)
{
    UINT8* p = dst;
    p += utilPackREAL64(p, src->value);
    p += utilPackUINT16(p, src->status);
    return (int) (p - dst);
}

int isiUnpackTstamp(const UINT8* src, ISI_TSTAMP* dst)
{
    const UINT8* p = src;
    p += utilUnpackREAL64(p, &dst->value);
    p += utilUnpackUINT16(p, &dst->status);
    return (int) (p - src);
}

int isiPackSrate(UINT8* dst, const ISI_SRATE* src)
{
    UINT8* p = dst;
    p += utilPackINT16(p, src->factor);
    p += utilPackINT16(p, src->multiplier);
    return (int) (p - dst);
}

int isiUnpackSrate(const UINT8* src, ISI_SRATE* dst)
{
    const UINT8* p = src;
    p += utilUnpackINT16(p, &dst->factor);
    p += utilUnpackINT16(p, &dst->multiplier);
    return (int) (p - src);
}

int isiPackCoords(UINT8* dst, const ISI_COORDS* src)
{
    UINT8* p = dst;
    p += utilPackREAL32(p, src->lat);
    p += utilPackREAL32(p, src->lon);
    p += utilPackREAL32(p, src->elev);
    p += utilPackREAL32(p, src->depth);
    return (int) (p - dst);
}

int isiUnpackCoords(const UINT8* src, ISI_COORDS* dst)
{
    const UINT8* p = src;
    p += utilUnpackREAL32(p, &dst->lat);
    p += utilUnpackREAL32(p, &dst->lon);
    p += utilUnpackREAL32(p, &dst->elev);
    p += utilUnpackREAL32(p, &dst->depth);
    return (int) (p - src);
}

int isiPackInst(UINT8* dst, const ISI_INST* src)
{
    UINT8* p = dst;
    p += utilPackREAL32(p, src->calib);
    p += utilPackREAL32(p, src->calper);
    p += utilPackREAL32(p, src->hang);
    p += utilPackREAL32(p, src->vang);
    p += PackText(p, src->type, ISI_INAMELEN);
    return (int) (p - dst);
}

int isiUnpackInst(const UINT8* src, ISI_INST* dst)
{
    const UINT8* p = src;
    p += utilUnpackREAL32(p, &dst->calib);
    p += utilUnpackREAL32(p, &dst->calper);
    p += utilUnpackREAL32(p, &dst->hang);
    p += utilUnpackREAL32(p, &dst->vang);
    p += UnpackText(p, dst->type, ISI_INAMELEN);
    return (int) (p - src);
}

// Single bytes have no byte order and are stored directly. The constant returned has to match the
// four bytes written, because callers advance by it.
int isiPackDatumDescription(UINT8* dst, const ISI_DATUM_DESCRIPTION* src)
{
    dst[0] = src->comp;
    dst[1] = src->type;
    dst[2] = src->order;
    dst[3] = src->size;
    return ISI_DATUM_DESCRIPTION_SIZE;
}

int isiUnpackDatumDescription(const UINT8* src, ISI_DATUM_DESCRIPTION* dst)
{
    dst->comp = src[0];
    dst->type = src[1];
    dst->order = src[2];
    dst->size = src[3];
    return ISI_DATUM_DESCRIPTION_SIZE;
}

// flags go out as raw bytes in array order; byte order matters only for value and count.
int isiPackCdstatus(UINT8* dst, const ISI_CD_STATUS* src)
{
    UINT8* p = dst;
    p += utilPackBytes(p, src->flags, sizeof src->flags);
    p += utilPackREAL64(p, src->value);
    p += utilPackUINT32(p, src->count);
    return (int) (p - dst);
}

int isiUnpackCdstatus(const UINT8* src, ISI_CD_STATUS* dst)
{
    const UINT8* p = src;
    p += utilUnpackBytes(p, dst->flags, sizeof dst->flags);
    p += utilUnpackREAL64(p, &dst->value);
    p += utilUnpackUINT32(p, &dst->count);
    return (int) (p - src);
}

// Packed field by field, not copied as a struct: 4 + 8 = 12 bytes go out, although alignment may
// make the struct larger.
int isiPackSeqno(UINT8* dst, const ISI_SEQNO* src)
{
    UINT8* p = dst;
    p += utilPackUINT32(p, src->signature);
    p += utilPackUINT64(p, src->counter);
    return (int) (p - dst);
}

int isiUnpackSeqno(const UINT8* src, ISI_SEQNO* dst)
{
    const UINT8* p = src;
    p += utilUnpackUINT32(p, &dst->signature);
    p += utilUnpackUINT64(p, &dst->counter);
    return (int) (p - src);
}

int isiPackTwindRequest(UINT8* dst, const ISI_TWIND_REQUEST* src)
{
    UINT8* p = dst;
    p += isiPackStreamName(p, &src->name);
    p += utilPackREAL64(p, src->beg);
    p += utilPackREAL64(p, src->end);
    return (int) (p - dst);
}

int isiUnpackTwindRequest(const UINT8* src, ISI_TWIND_REQUEST* dst)
{
    const UINT8* p = src;
    p += isiUnpackStreamName(p, &dst->name);
    p += utilUnpackREAL64(p, &dst->beg);
    p += utilUnpackREAL64(p, &dst->end);
    return (int) (p - src);
}

// site takes ISI_SITELEN bytes however short the name is, so beg and end sit at fixed offsets.
int isiPackSeqnoRequest(UINT8* dst, const ISI_SEQNO_REQUEST* src)
{
    UINT8* p = dst;
    p += PackText(p, src->site, ISI_SITELEN);
    p += isiPackSeqno(p, &src->beg);
    p += isiPackSeqno(p, &src->end);
    return (int) (p - dst);
}

int isiUnpackSeqnoRequest(const UINT8* src, ISI_SEQNO_REQUEST* dst)
{
    const UINT8* p = src;
    p += UnpackText(p, dst->site, ISI_SITELEN);
    p += isiUnpackSeqno(p, &dst->beg);
    p += isiUnpackSeqno(p, &dst->end);
    return (int) (p - src);
}

// The length varies: flag 1 is followed by the name and two times, while another flag goes out
// alone as one byte. The returned length, not a constant, tells where the next record may start.
int isiPackContents(UINT8* dst, const ISI_CONTENTS* src)
{
    UINT8* p = dst;
    *p++ = src->flag;
    if (src->flag == 1) {
        p += isiPackStreamName(p, &src->name);
        p += isiPackTstamp(p, &src->tofs);
        p += isiPackTstamp(p, &src->tols);
    }
    return (int) (p - dst);
}

int isiUnpackContents(const UINT8* src, ISI_CONTENTS* dst)
{
    const UINT8* p = src;
    dst->flag = *p++;
    // For another flag, name, tofs and tols keep what dst held before, so readers have to look at
    // flag first.
    if (dst->flag == 1) {
        p += isiUnpackStreamName(p, &dst->name);
        p += isiUnpackTstamp(p, &dst->tofs);
        p += isiUnpackTstamp(p, &dst->tols);
    }
    return (int) (p - src);
}

int isiPackGenericTSHDR(UINT8* dst, const ISI_GENERIC_TSHDR* src)
{
    UINT8* p = dst;
    p += isiPackStreamName(p, &src->name);
    p += isiPackSrate(p, &src->srate);
    p += isiPackTstamp(p, &src->tofs);
    p += isiPackTstamp(p, &src->tols);
    p += isiPackCdstatus(p, &src->status);
    p += utilPackUINT32(p, src->nsamp);
    p += utilPackUINT32(p, src->nbytes);
    p += isiPackDatumDescription(p, &src->desc);
    return (int) (p - dst);
}

// isiUnpackGenericTS takes the returned length as the start of the samples, so the fields have to
// be consumed in full and in the order isiPackGenericTSHDR writes them.
int isiUnpackGenericTSHDR(const UINT8* src, ISI_GENERIC_TSHDR* dst)
{
    const UINT8* p = src;
    p += isiUnpackStreamName(p, &dst->name);
    p += isiUnpackSrate(p, &dst->srate);
    p += isiUnpackTstamp(p, &dst->tofs);
    p += isiUnpackTstamp(p, &dst->tols);
    p += isiUnpackCdstatus(p, &dst->status);
    p += utilUnpackUINT32(p, &dst->nsamp);
    p += utilUnpackUINT32(p, &dst->nbytes);
    p += isiUnpackDatumDescription(p, &dst->desc);
    return (int) (p - src);
}

// dst has to be initialised before the call, because a nonzero nalloc makes it free data; a fresh
// record needs nalloc 0. The result counts the header and the nbytes of samples behind it.
int isiUnpackGenericTS(const UINT8* src, ISI_GENERIC_TS* dst)
{
    int used = isiUnpackGenericTSHDR(src, &dst->hdr);
    // The samples stay in the caller's receive buffer. A buffer the record
    // owned would be lost once data points elsewhere, so it goes now.
    if (dst->nalloc != 0)
        free(dst->data);
    // data now points into src, so the samples last only as long as that buffer and change when it
    // is refilled. nalloc 0 marks them as borrowed, which keeps the next unpack into dst from
    // freeing them.
    dst->data = (UINT8*) src + used;
    dst->nalloc = 0;
    return used + (int) dst->hdr.nbytes;
}

int isiPackStreamCnf(UINT8* dst, const ISI_STREAM_CNF* src)
{
    UINT8* p = dst;
    p += isiPackStreamName(p, &src->name);
    p += isiPackSrate(p, &src->srate);
    p += isiPackCoords(p, &src->coords);
    p += isiPackInst(p, &src->inst);
    return (int) (p - dst);
}

int isiUnpackStreamCnf(const UINT8* src, ISI_STREAM_CNF* dst)
{
    const UINT8* p = src;
    p += isiUnpackStreamName(p, &dst->name);
    p += isiUnpackSrate(p, &dst->srate);
    p += isiUnpackCoords(p, &dst->coords);
    p += isiUnpackInst(p, &dst->inst);
    return (int) (p - src);
}

int isiPackStreamSoh(UINT8* dst, const ISI_STREAM_SOH* src)
{
    UINT8* p = dst;
    p += isiPackStreamName(p, &src->name);
    p += isiPackTstamp(p, &src->tofs);
    p += isiPackTstamp(p, &src->tols);
    p += utilPackREAL64(p, src->interval);
    p += utilPackUINT32(p, src->count1);
    p += utilPackUINT32(p, src->count2);
    return (int) (p - dst);
}

int isiUnpackStreamSoh(const UINT8* src, ISI_STREAM_SOH* dst)
{
    const UINT8* p = src;
    p += isiUnpackStreamName(p, &dst->name);
    p += isiUnpackTstamp(p, &dst->tofs);
    p += isiUnpackTstamp(p, &dst->tols);
    p += utilUnpackREAL64(p, &dst->interval);
    p += utilUnpackUINT32(p, &dst->count1);
    p += utilUnpackUINT32(p, &dst->count2);
    return (int) (p - src);
}

int isiPackReportEntry(UINT8* dst, const ISI_REPORT_ENTRY* src)
{
    // An over-long entry goes out as its code with length 0, not cut short. Using the local len
    // for both the length field and the copy keeps the two in agreement and leaves src unchanged.
    UINT32 len = src->len <= ISI_REPORT_MAXDATA ? src->len : 0;
    UINT8* p = dst;
    p += utilPackUINT16(p, src->code);
    p += utilPackUINT32(p, len);
    p += utilPackBytes(p, src->data, len);
    return (int) (p - dst);
}

int isiUnpackReportEntry(const UINT8* src, ISI_REPORT_ENTRY* dst)
{
    const UINT8* p = src;
    p += utilUnpackUINT16(p, &dst->code);
    p += utilUnpackUINT32(p, &dst->len);
    // An over-long length is read as no data: the copy below takes nothing, and the count returned
    // covers the header alone.
    if (dst->len > ISI_REPORT_MAXDATA)
        dst->len = 0;
    p += utilUnpackBytes(p, dst->data, dst->len);
    return (int) (p - src);
}

/* Checked unpackers ---------------------------------------------------- */

// Unpack a fixed-size record only when the payload holds all of it.
template <typename T>
static int UnpackFixed(const UINT8* src, size_t len, T* dst, size_t size, int (*unpack)(const UINT8*, T*))
{
    if (src == NULL || dst == NULL) {
        errno = EINVAL;
        return -1;
    }
    // A longer payload is accepted and its extra bytes are ignored. With size 40, a len of 39 is
    // refused, while 40 and 41 pass.
    if (len < size) {
        errno = EBADMSG;
        return -1;
    }
    return unpack(src, dst);
}

int isiUnpackStreamNameChecked(const UINT8* src, size_t len, ISI_STREAM_NAME* dst)
{
    return UnpackFixed(src, len, dst, ISI_STREAM_NAME_SIZE, isiUnpackStreamName);
}

int isiUnpackTwindRequestChecked(const UINT8* src, size_t len, ISI_TWIND_REQUEST* dst)
{
    return UnpackFixed(src, len, dst, ISI_TWIND_REQUEST_SIZE, isiUnpackTwindRequest);
}

int isiUnpackSeqnoRequestChecked(const UINT8* src, size_t len, ISI_SEQNO_REQUEST* dst)
{
    return UnpackFixed(src, len, dst, ISI_SEQNO_REQUEST_SIZE, isiUnpackSeqnoRequest);
}

int isiUnpackStreamCnfChecked(const UINT8* src, size_t len, ISI_STREAM_CNF* dst)
{
    return UnpackFixed(src, len, dst, ISI_STREAM_CNF_SIZE, isiUnpackStreamCnf);
}

int isiUnpackStreamSohChecked(const UINT8* src, size_t len, ISI_STREAM_SOH* dst)
{
    return UnpackFixed(src, len, dst, ISI_STREAM_SOH_SIZE, isiUnpackStreamSoh);
}

int isiUnpackContentsChecked(const UINT8* src, size_t len, ISI_CONTENTS* dst)
{
    // The flag byte says how long the record is.
    size_t size = (len > 0 && src != NULL && src[0] == 1) ? ISI_CONTENTS_MAXSIZE : 1;
    // A NULL src also gets size 1, which leaves it to UnpackFixed to answer EINVAL. An empty
    // payload fails there as 0 < 1 and gives EBADMSG.
    return UnpackFixed(src, len, dst, size, isiUnpackContents);
}

// dst, with any buffer it owns, stays untouched until both length tests have passed; that is why
// the header is first unpacked into a local.
int isiUnpackGenericTSChecked(const UINT8* src, size_t len, ISI_GENERIC_TS* dst)
{
    if (src == NULL || dst == NULL) {
        errno = EINVAL;
        return -1;
    }
    if (len < ISI_GENERIC_TSHDR_SIZE) {
        errno = EBADMSG;
        return -1;
    }
    ISI_GENERIC_TSHDR hdr;
    isiUnpackGenericTSHDR(src, &hdr);
    // The earlier test keeps this subtraction from wrapping, and comparing this way avoids a sum
    // that a huge nbytes could overflow. With 100 bytes behind the header, nbytes 100 passes and
    // 101 gives EBADMSG.
    if (hdr.nbytes > len - ISI_GENERIC_TSHDR_SIZE) {
        errno = EBADMSG;
        return -1;
    }
    return isiUnpackGenericTS(src, dst);
}

int isiUnpackReportEntryChecked(const UINT8* src, size_t len, ISI_REPORT_ENTRY* dst)
{
    if (src == NULL || dst == NULL) {
        errno = EINVAL;
        return -1;
    }
    if (len < ISI_REPORT_ENTRY_HDRSIZE) {
        errno = EBADMSG;
        return -1;
    }
    UINT32 n;
    // The length field sits behind the two-byte code. Reading it ahead lets a short payload be
    // refused before dst is written.
    utilUnpackUINT32(src + 2, &n);
    // Only a length that will really be copied is held against the payload; one above
    // ISI_REPORT_MAXDATA passes, as isiUnpackReportEntry then copies nothing. With 10 data bytes
    // present and both lengths within the maximum, n = 10 passes and n = 12 gives EBADMSG.
    if (n <= ISI_REPORT_MAXDATA && n > len - ISI_REPORT_ENTRY_HDRSIZE) {
        errno = EBADMSG;
        return -1;
    }
    return isiUnpackReportEntry(src, dst);
}
