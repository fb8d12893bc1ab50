// Raw packets: the header record, its tagged wire form, zlib compression
// of the payload, the stream name and Mini-SEED header of a payload, and the
// header text.
#include "isi/isi.h"
#include "isi/private.h"

#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <zlib.h>

// Carries a raw packet from an empty header to its wire form and back. A sender sets up the
// record, may compress the payload and add a Mini-SEED header, and then packs it as a run of tag,
// length and value elements closed by an end tag. The receiver unpacks those elements over the
// same defaults, so whatever the sender left out reads as unset, and may then decompress the
// payload or derive a stream name from it. The header's desc steers these steps: comp picks the
// decompression path and type picks the payload parser. Failures come back as false, NULL or -1,
// and payload pointers may refer to buffers the packet did not allocate.
const ISI_DATUM_DESCRIPTION ISI_DEFAULT_DATA_DESC = {ISI_COMP_UNDEF, ISI_TYPE_UNDEF, 0xFF, 0};

// Element header: tag and length, both INT32.
#define ELEMENT_HDRLEN 8

// Resets the header fields but leaves payload and nalloc alone, so a buffer already attached to
// the packet survives. isiUnpackRawPacket also uses these values as the meaning of absent
// elements.
bool isiInitRawHeader(ISI_RAW_PACKET* raw)
{
    if (raw == NULL) {
        errno = EINVAL;
        return false;
    }
    memset(raw->site, 0, sizeof raw->site);
    raw->beg = ISI_UNDEFINED_SEQNO;
    raw->end = ISI_UNDEFINED_SEQNO;
    raw->desc = ISI_DEFAULT_DATA_DESC;
    memset(&raw->contents, 0, sizeof raw->contents);
    memset(raw->mseed, 0, sizeof raw->mseed);
    raw->aux = 0;
    raw->len = 0;
    raw->ulen = 0;
    return true;
}

bool isiInitRawPacket(ISI_RAW_PACKET* raw, void* buf, int size)
{
    if (raw == NULL || size < 0) {
        errno = EINVAL;
        return false;
    }
    isiInitRawHeader(raw);
    // A NULL buf asks for a buffer of size bytes from malloc. With size 0 nothing is allocated and
    // the payload stays NULL, which the other functions accept as long as len is 0.
    if (buf == NULL && size > 0) {
        buf = malloc((size_t) size);
        if (buf == NULL)
            return false;
    }
    raw->payload = (UINT8*) buf;
    raw->nalloc = (UINT32) size;
    return true;
}

ISI_RAW_PACKET* isiAllocateRawPacket(int size)
{
    // The memory is zeroed first, and a failed isiInitRawPacket attaches no buffer, so freeing the
    // record alone is enough on that path.
    ISI_RAW_PACKET* raw = (ISI_RAW_PACKET*) calloc(1, sizeof(ISI_RAW_PACKET));
    if (raw == NULL)
        return NULL;
    if (!isiInitRawPacket(raw, NULL, size)) {
        free(raw);
        return NULL;
    }
    return raw;
}

// The payload must be NULL or come from malloc. A packet filled by isiUnpackRawPacket has a
// payload inside the message buffer, which must not be passed to free.
void isiDestroyRawPacket(ISI_RAW_PACKET* raw)
{
    if (raw == NULL)
        return;
    free(raw->payload);
    free(raw);
}

/* Compression ----------------------------------------------------------- */

bool isiCompressRawPacket(ISI_RAW_PACKET* raw, void* dst, unsigned dstlen)
{
    if (raw == NULL || dst == NULL || dstlen == 0) {
        errno = EINVAL;
        return false;
    }
    // A packet in any other state is left as it is and still counts as success, so the caller must
    // look at desc.comp and payload, not at dst, to find the bytes to send.
    if (raw->desc.comp != ISI_COMP_NONE)
        return true;
    if (raw->payload == NULL && raw->len > 0) {
        errno = EINVAL;
        return false;
    }
    // compress2 takes the room in dst through this variable and returns the length used in it. Too
    // little room makes the call fail, even if the plain payload could have been sent as it is.
    uLongf used = dstlen;
    static const Bytef kEmpty[1] = {0};
    // An empty packet may have no payload, so zlib gets a valid pointer to go with the length of
    // 0.
    const Bytef* src = raw->payload != NULL ? raw->payload : kEmpty;
    if (compress2((Bytef*) dst, &used, src, raw->len, 9) != Z_OK)
        return false;
    // Keep the plain bytes when zlib cannot shorten them.
    if (used < raw->len) {
        // dst becomes the payload and must live as long as the packet uses it. For example, 100
        // bytes that shrink to 60 switch the packet to dst with len 60, while a result of 108
        // leaves payload, comp and len unchanged and dst unused.
        raw->payload = (UINT8*) dst;
        raw->desc.comp = ISI_COMP_GZIP;
        raw->len = (UINT32) used;
    }
    return true;
}

bool isiDecompressRawPacket(ISI_RAW_PACKET* raw, void* dst, unsigned dstlen)
{
    if (raw == NULL || dst == NULL || dstlen == 0) {
        errno = EINVAL;
        return false;
    }
    if (raw->payload == NULL && raw->len > 0) {
        errno = EINVAL;
        return false;
    }
    switch (raw->desc.comp) {
    case ISI_COMP_NONE:
        if (raw->len > dstlen) {
            errno = ENOBUFS;
            return false;
        }
        // Plain data is copied as well, so that after success the payload is in dst whichever way
        // it arrived. memmove permits dst to overlap the payload or be the same buffer.
        if (raw->len > 0)
            memmove(dst, raw->payload, raw->len);
        raw->payload = (UINT8*) dst;
        return true;
    case ISI_COMP_GZIP: {
        // dst must have room for the whole plain text. The packet is changed only after uncompress
        // succeeds, so on failure it still describes the compressed bytes, though dst may have
        // been written to.
        uLongf used = dstlen;
        if (uncompress((Bytef*) dst, &used, raw->payload, raw->len) != Z_OK)
            return false;
        raw->payload = (UINT8*) dst;
        raw->nalloc = dstlen;
        raw->desc.comp = ISI_COMP_NONE;
        raw->len = (UINT32) used;
        return true;
    }
    default:
        errno = ENOTSUP;
        return false;
    }
}

/* Tagged wire form ------------------------------------------------------ */

static UINT8* PackElementHeader(UINT8* p, int tag, int len)
{
    p += utilPackINT32(p, tag);
    p += utilPackINT32(p, len);
    return p;
}

// Takes 12 bytes in all: 4 for the tag, 4 for the length and 4 for the value.
static UINT8* PackUINT32Element(UINT8* p, int tag, UINT32 value)
{
    p = PackElementHeader(p, tag, 4);
    return p + utilPackUINT32(p, value);
}

// The payload is a separate argument, so the bytes need not be those raw->payload points at, but
// raw->len must be their length. The size of buf is not known here: the caller has to provide room
// for the elements, the payload and the 4 bytes of the end tag. Returns the number of bytes
// written.
int isiBuildPackRawPacket(void* buf, const ISI_RAW_PACKET* raw, const void* payload)
{
    if (buf == NULL || raw == NULL || (payload == NULL && raw->len > 0)) {
        errno = EINVAL;
        return -1;
    }
    UINT8* start = (UINT8*) buf;
    UINT8* p = start;

    // The site goes out as 7 bytes, zero-filled after its text.
    p = PackElementHeader(p, ISI_TAG_SITE, ISI_SITELEN);
    memset(p, 0, ISI_SITELEN);
    memcpy(p, raw->site, strnlen(raw->site, ISI_SITELEN));
    p += ISI_SITELEN;

    p = PackElementHeader(p, ISI_TAG_BEG, ISI_SEQNO_SIZE);
    p += isiPackSeqno(p, &raw->beg);

    // Elements whose field still has its default are left out. isiUnpackRawPacket starts from the
    // same defaults, so the field comes back unchanged.
    if (raw->end.signature != ISI_SEQNO_SIG_UNDEF) {
        p = PackElementHeader(p, ISI_TAG_END, ISI_SEQNO_SIZE);
        p += isiPackSeqno(p, &raw->end);
    }

    if (raw->contents.flag != 0) {
        // The contents go into a scratch buffer first, because their length has to be written in
        // the element header ahead of them.
        UINT8 contents[ISI_CONTENTS_MAXSIZE];
        int n = isiPackContents(contents, &raw->contents);
        p = PackElementHeader(p, ISI_TAG_CONTENTS, n);
        memcpy(p, contents, (size_t) n);
        p += n;
    }

    // A zero first byte means that no Mini-SEED header has been made, which is how isiToMseed
    // leaves the field on failure. The 2 extra bytes in the length are the UINT16 count that the
    // unpacker reads before the data.
    if (raw->mseed[0] != 0) {
        p = PackElementHeader(p, ISI_TAG_MSEED, 2 + ISI_RAW_MSEED_LEN);
        p += utilPackUINT8Array(p, raw->mseed, ISI_RAW_MSEED_LEN);
    }

    p = PackElementHeader(p, ISI_TAG_DESC, ISI_DATUM_DESCRIPTION_SIZE);
    p += isiPackDatumDescription(p, &raw->desc);

    p = PackUINT32Element(p, ISI_TAG_LEN, raw->len);
    p = PackUINT32Element(p, ISI_TAG_ULEN, raw->ulen);
    if (raw->aux != 0)
        p = PackUINT32Element(p, ISI_TAG_AUX, raw->aux);

    p = PackElementHeader(p, ISI_TAG_PAYLOAD, (int) raw->len);
    if (raw->len > 0)
        memcpy(p, payload, raw->len);
    p += raw->len;

    // The end tag stands alone, with no length after it, so the reader has to test for it before
    // asking for one.
    p += utilPackINT32(p, ISI_TAG_EOF);
    return (int) (p - start);
}

int isiPackRawPacket(void* buf, const ISI_RAW_PACKET* raw)
{
    if (raw == NULL) {
        errno = EINVAL;
        return -1;
    }
    return isiBuildPackRawPacket(buf, raw, raw->payload);
}

static bool BadMessage(void)
{
    errno = EBADMSG;
    return false;
}

// The length must match the type exactly, since the caller moves on by n and not by the bytes read
// here.
static bool UnpackUINT32Element(const UINT8* p, INT32 n, UINT32* out)
{
    if (n != 4)
        return false;
    utilUnpackUINT32(p, out);
    return true;
}

// Elements may come in any order, and a repeated one replaces the earlier value. Bytes after the
// end tag are not looked at. On success the payload points into bytes and is not copied, so that
// buffer must outlive the packet's use of it.
bool isiUnpackRawPacket(const void* bytes, size_t len, ISI_RAW_PACKET* raw)
{
    if (bytes == NULL || raw == NULL) {
        errno = EINVAL;
        return false;
    }
    // Read into a copy so that a refused packet leaves the caller's as it was.
    ISI_RAW_PACKET got = *raw;
    isiInitRawHeader(&got);
    got.payload = NULL;
    bool havePayload = false;
    UINT32 payloadLen = 0;

    const UINT8* p = (const UINT8*) bytes;
    size_t left = len;
    for (;;) {
        // The remaining length is checked before each read. A message that stops without an end
        // tag is refused here, even when its last element was complete.
        if (left < 4)
            return BadMessage();
        INT32 tag;
        utilUnpackINT32(p, &tag);
        p += 4;
        left -= 4;
        if (tag == ISI_TAG_EOF)
            break;
        if (left < 4)
            return BadMessage();
        INT32 n;
        utilUnpackINT32(p, &n);
        p += 4;
        left -= 4;
        // Once this holds, the cases below may read up to n bytes. With 10 bytes left, a length of
        // 12 is refused and a length of 10 is accepted, though the end tag would then be missing
        // on the next turn.
        if (n < 0 || (size_t) n > left)
            return BadMessage();

        bool ok = true;
        switch (tag) {
        case ISI_TAG_SITE:
            // At most 7 characters; the text ends at its first zero byte.
            if (n > ISI_SITELEN) {
                ok = false;
                break;
            }
            memset(got.site, 0, sizeof got.site);
            memcpy(got.site, p, (size_t) n);
            break;
        case ISI_TAG_BEG:
        case ISI_TAG_END:
            if (n != ISI_SEQNO_SIZE) {
                ok = false;
                break;
            }
            isiUnpackSeqno(p, tag == ISI_TAG_BEG ? &got.beg : &got.end);
            break;
        case ISI_TAG_DESC:
            if (n != ISI_DATUM_DESCRIPTION_SIZE) {
                ok = false;
                break;
            }
            isiUnpackDatumDescription(p, &got.desc);
            break;
        case ISI_TAG_LEN:
            ok = UnpackUINT32Element(p, n, &got.len);
            break;
        case ISI_TAG_ULEN:
            ok = UnpackUINT32Element(p, n, &got.ulen);
            break;
        case ISI_TAG_AUX:
            ok = UnpackUINT32Element(p, n, &got.aux);
            break;
        case ISI_TAG_PAYLOAD:
            got.payload = (UINT8*) p;
            payloadLen = (UINT32) n;
            havePayload = true;
            break;
        case ISI_TAG_CONTENTS: {
            ISI_CONTENTS contents;
            // The unpacker must use exactly n bytes; a shorter or longer reading means that the
            // length and the contents disagree.
            ok = isiUnpackContentsChecked(p, (size_t) n, &contents) == n;
            if (ok)
                got.contents = contents;
            break;
        }
        case ISI_TAG_MSEED: {
            UINT16 count = 0;
            if (n < 2) {
                ok = false;
                break;
            }
            utilUnpackUINT16(p, &count);
            // The inner count has to agree with the element length: with n at 50 it must be 48.
            // The upper bound keeps the copy within got.mseed, and a shorter header is padded with
            // zeros.
            if (count > ISI_RAW_MSEED_LEN || 2 + (INT32) count != n) {
                ok = false;
                break;
            }
            memset(got.mseed, 0, sizeof got.mseed);
            memcpy(got.mseed, p + 2, count);
            break;
        }
        default:
            // Tags this reader does not know are passed over.
            break;
        }
        if (!ok)
            return BadMessage();
        p += n;
        left -= (size_t) n;
    }
    // Compared after the loop because the length element may follow the payload. Without a payload
    // element, the stated length must be 0.
    if (havePayload ? payloadLen != got.len : got.len != 0)
        return BadMessage();
    *raw = got;
    return true;
}

/* Stream names and Mini-SEED headers ----------------------------------- */

// An IDA10 record whose common header is known and whose nbytes lie within
// the len bytes given: only such a record goes to the IDA10 unpackers.
static bool Ida10TSWithin(const UINT8* payload, UINT32 len)
{
    // The length test comes first, so that neither the type check nor the header unpacker reads
    // past a short payload.
    if (payload == NULL || len < IDA10_TSHEADLEN)
        return false;
    if (ida10Type(payload) != IDA10_TYPE_TS)
        return false;
    IDA10_CMNHDR cmn;
    if (ida10UnpackCmnHdr(payload, &cmn) == 0)
        return false;
    // nbytes counts what follows the common header. The lower bound guarantees a whole time series
    // header, and the upper bound keeps the record within the payload.
    return cmn.nbytes >= IDA10_TSHEADLEN - IDA10_CMNHEADLEN && (UINT32) (IDA10_CMNHEADLEN + cmn.nbytes) <= len;
}

static bool UnpackMseedHeader(const UINT8* payload, UINT32 len, LISS_MSEED_HDR* hdr)
{
    // lissUnpackMiniSeed is given the length as an int, so a larger value could not be passed on
    // correctly.
    if (payload == NULL || len > 0x7FFFFFFFu)
        return false;
    LISS_PKT* pkt = (LISS_PKT*) malloc(sizeof(LISS_PKT));
    if (pkt == NULL)
        return false;
    bool ok = lissUnpackMiniSeed(pkt, payload, (int) len, 0) == LISS_OK;
    if (ok)
        *hdr = pkt->hdr;
    free(pkt);
    return ok;
}

bool isiToMseed(ISI_RAW_PACKET* raw, ISI_MSEED_EXTRAS* extras)
{
    if (raw == NULL) {
        errno = EINVAL;
        return false;
    }
    // Cleared before anything can fail, so that an old header never stays behind after an error; a
    // zero first byte is what the packing and text functions take as no header.
    memset(raw->mseed, 0, sizeof raw->mseed);
    LISS_MSEED_HDR hdr;
    switch (raw->desc.type) {
    case ISI_TYPE_IDA10: {
        if (extras == NULL) {
            errno = EINVAL;
            return false;
        }
        if (!Ida10TSWithin(raw->payload, raw->len)) {
            errno = EBADMSG;
            return false;
        }
        // An empty chnloc lets the packet's own station name stand.
        const char* station = extras->chnloc[0] != 0 ? extras->chnloc : NULL;
        if (!ida10ToMseed(raw->payload, (int) raw->len, extras->seqno, (char) extras->flag, station, extras->net,
                          &hdr)) {
            errno = EBADMSG;
            return false;
        }
        // The number advances only after a successful conversion, so a refused packet leaves no
        // gap in the sequence. Mini-SEED payloads bring their own header and do not touch extras.
        ++extras->seqno;
        break;
    }
    case ISI_TYPE_MSEED:
        if (!UnpackMseedHeader(raw->payload, raw->len, &hdr)) {
            errno = EBADMSG;
            return false;
        }
        break;
    default:
        errno = ENOTSUP;
        return false;
    }
    lissPackMseedHdr(raw->mseed, &hdr);
    return true;
}

static void LowerCopy(char* dst, const char* src, size_t width)
{
    size_t i = 0;
    // The cast matters because tolower is undefined for negative char values. dst needs width + 1
    // bytes, as the terminator may land at dst[width].
    for (; i < width && src[i] != 0; ++i)
        dst[i] = (char) tolower((unsigned char) src[i]);
    dst[i] = 0;
}

static ISI_STREAM_NAME* NoName(int code)
{
    errno = code;
    return NULL;
}

ISI_STREAM_NAME* isiRawPacketStreamName(ISI_STREAM_NAME* out, const ISI_RAW_PACKET* raw, IDA* info)
{
    if (out == NULL || raw == NULL)
        return NoName(EINVAL);
    switch (raw->desc.type) {
    case ISI_TYPE_IDA8:
    case ISI_TYPE_IDA6:
    case ISI_TYPE_IDA7:
    case ISI_TYPE_IDA9:
    case ISI_TYPE_IDA5: {
        if (info == NULL)
            return NoName(EINVAL);
        // The data header of an older IDA record is read from its fixed
        // 1024 bytes.
        const UINT8* p = raw->payload;
        // Length and leading bytes are checked before ida_dhead, which is handed a pointer but no
        // length.
        if (p == NULL || raw->len < IDA_RECLEN || p[0] != 0x44 || p[1] != 0xBB)
            return NoName(EBADMSG);
        IDA_DHDR dhead;
        if (ida_dhead(info, &dhead, p) != 0)
            return NoName(EBADMSG);
        IDA_STREAM_NAME name;
        idaBuildStreamName(info, &dhead, &name);
        isiStaChnLocToStreamName(name.sta, name.chn, name.loc, out);
        return out;
    }
    case ISI_TYPE_IDA10: {
        if (!Ida10TSWithin(raw->payload, raw->len))
            return NoName(EBADMSG);
        IDA10_TSHDR hdr;
        if (ida10UnpackTSHdr(raw->payload, &hdr) == 0)
            return NoName(EBADMSG);
        isiStaChnLocToStreamName(hdr.sname, hdr.cname, "  ", out);
        return out;
    }
    case ISI_TYPE_MSEED: {
        LISS_MSEED_HDR hdr;
        if (!UnpackMseedHeader(raw->payload, raw->len, &hdr))
            return NoName(EBADMSG);
        LowerCopy(out->sta, hdr.staid, ISI_STALEN);
        LowerCopy(out->chn, hdr.chnid, ISI_CHNLEN);
        LowerCopy(out->loc, hdr.locid, ISI_LOCLEN);
        // A blank location field stands as two blanks, as in every stream name.
        if (out->loc[0] == 0)
            strcpy(out->loc, "  ");
        // Built after the blank location has been filled in: "bhz" and "00" give "bhz00", while a
        // missing location gives "bhz" with two blanks, which then goes through utilTrimString.
        // The array has room for both fields at full width.
        char chnloc[ISI_CHNLEN + ISI_LOCLEN + 1];
        snprintf(chnloc, sizeof chnloc, "%s%s", out->chn, out->loc);
        utilTrimString(chnloc);
        isiCopyText(out->chnloc, chnloc, ISI_CHNLOCLEN);
        return out;
    }
    default:
        return NoName(ENOTSUP);
    }
}

/* Header text ----------------------------------------------------------- */

char* isiRawHeaderString(const ISI_RAW_PACKET* raw, char* buf)
{
    static char shared[ISI_LONG_STRLEN];
    if (buf == NULL)
        buf = shared;
    buf[0] = 0;
    if (raw == NULL)
        return buf;

    char seqno[ISI_SHORT_STRLEN], desc[ISI_LONG_STRLEN];
    int used = snprintf(buf, ISI_LONG_STRLEN, "%5s %s %s %5lu %5lu", raw->site, isiSeqnoString2(&raw->beg, seqno),
                        isiDescString(&raw->desc, desc), (unsigned long) raw->len, (unsigned long) raw->ulen);
    // No ratio without the length before compression.
    if (used >= 0 && used < ISI_LONG_STRLEN && raw->desc.comp != ISI_COMP_NONE && raw->ulen != 0) {
        float ratio = (float) raw->len / (float) raw->ulen * 100.0f;
        // Shows the share saved: with len 250 and ulen 1000 the ratio is 25 and the text says 75%.
        // A payload that grew gives a negative figure.
        used += snprintf(buf + used, (size_t) (ISI_LONG_STRLEN - used), " %2d%%", 100 - (int) ratio);
    }
    if (used >= 0 && used < ISI_LONG_STRLEN && raw->mseed[0] != 0) {
        LISS_MSEED_HDR hdr;
        // The fixed header has to be unpacked first, because it yields the swapped flag that the
        // blockette 1000 unpacker needs.
        lissUnpackFSDH(&hdr, raw->mseed);
        lissUnpackB1000(&hdr.b1000, raw->mseed + LISS_FSDH_LEN, hdr.swapped);
        char text[LISS_HDRSTRING_LEN];
        snprintf(buf + used, (size_t) (ISI_LONG_STRLEN - used), " %s", lissMiniSeedHdrString(&hdr, text));
    }
    return buf;
}

char* isiRawPacketString(const ISI_RAW_PACKET* raw, char* buf)
{
    // A static buffer of its own, so a call here without buf does not overwrite the text
    // isiRawHeaderString last returned from its own buffer.
    static char shared[ISI_LONG_STRLEN];
    return isiRawHeaderString(raw, buf != NULL ? buf : shared);
}
