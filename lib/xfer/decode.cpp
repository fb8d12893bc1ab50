// Decoding of the XFER configuration reply and waveform messages, and the
// conversion of gen1 messages into packets.
//
// Every field is read through a cursor that stops at the end of the body
// received, and every count or index the server sends is checked against
// the areas it fills or the configuration it names.
#include "xfer/xfer.h"

#include "ida/ida.h"
#include "util/idacodec.h"
#include "util/util.h"

#include <cmath>
#include <cstring>

namespace {

// Turns the body of a received message into a filled configuration or waveform structure, and gen1
// waveforms further into packets. xfer_DecodeCnf passes one cursor by reference through its
// stations and their channels, so each decoder starts where the last one stopped. xfer_DecodeWav
// reads a header, copies the data through decode_data, and then expands gen1 and IDA data in
// place. A gen1 message carries only indices, so its configuration must be decoded first and must
// still be the same one when xfer_Convert or Xfer_CvtNRTS runs. Decoding failures are reported
// through xfer_errno, and gen1 expansion shares one static scratch area, so two threads must not
// decode at once.
struct Cursor {
    const UINT8 *p;
    const UINT8 *end;
    bool ok;

    // Tests for n bytes without moving p; the caller advances. Failure is sticky: with 3 bytes
    // left, i32() fails, and a u16() after it fails too although 2 bytes would fit. A run of reads
    // therefore needs only one look at ok at its end.
    bool take(long n)
    {
        // The length is compared with the bytes left, because forming p + n first could point past
        // the buffer.
        if (!ok || n < 0 || end - p < n) {
            ok = false;
            return false;
        }
        return true;
    }
    UINT16 u16()
    {
        // A failed read yields 0, so callers may store the value before they test ok.
        UINT16 v = 0;
        if (take(2))
            p += utilUnpackUINT16(p, &v);
        return v;
    }
    INT32 i32()
    {
        INT32 v = 0;
        if (take(4))
            p += utilUnpackINT32(p, &v);
        return v;
    }
    UINT32 u32()
    {
        UINT32 v = 0;
        if (take(4))
            p += utilUnpackUINT32(p, &v);
        return v;
    }
    void name(char *dst)
    {
        // Cleared before the read, so that a failed one leaves an empty text and not the name of
        // an earlier decode.
        memset(dst, 0, XFER_NAMLEN);
        if (take(XFER_NAMLEN)) {
            memcpy(dst, p, XFER_NAMLEN);
            p += XFER_NAMLEN;
        }
        // A name holds at most 7 characters: keep it a terminated text even
        // when the server filled all 8 bytes.
        dst[XFER_NAMLEN - 1] = 0;
    }
    double time()
    {
        struct xfer_time_pair pair;
        // Two statements fix the order, seconds before microseconds; as arguments of one call they
        // could be read in either order. Seconds 10 and microseconds 500000 give 10.5.
        pair.sec = i32();
        pair.usec = u32();
        return xfer_dtime(&pair);
    }
    void bytes(char *dst, long n)
    {
        // On failure dst keeps its old contents, unlike in name(), so the caller must test ok
        // before using it.
        if (take(n)) {
            memcpy(dst, p, static_cast<size_t>(n));
            p += n;
        }
    }
};

Cursor cursor(const char *body, int len)
{
    const UINT8 *p = reinterpret_cast<const UINT8 *>(body);
    // A null body starts the cursor in the failed state, and a negative length counts as an empty
    // body.
    return Cursor{p, p + (len > 0 ? len : 0), body != nullptr};
}

void truncated(const char *fid)
{
    util_log(1, "%s: message ends before its fields", fid);
    xfer_errno = XFER_EINVAL;
}

// Scratch area of the gen1 expansion: 8192 32-bit values.
INT32 scratch[XFER_MAXSAMP];

}  // namespace

// Rounds an interval in seconds to whole milliseconds: 0.0256 becomes 25.6 ms, then 26 ms, then
// 0.026. Anything under half a millisecond becomes 0, for which xfer_SampleRate returns -1.
// Negative values are only cut toward zero, since ms - whole is then never positive.
float round_sint(float sint)
{
    double ms = static_cast<double>(sint) * 1000.0;
    double whole = std::trunc(ms);
    if (ms - whole >= 0.5)
        whole += 1.0;
    return static_cast<float>(whole / 1000.0);
}

// Gives the samples per second rounded to seven significant digits, about what a float interval
// can carry, or -1 for an interval that is zero, negative or not finite. For 0.05f the reciprocal
// is about 19.9999997; digits is 5, the scaled value rounds to 2000000, and the result is exactly
// 20.
double xfer_SampleRate(float sint)
{
    if (!std::isfinite(sint) || !(sint > 0.0f))
        return -1.0;
    const double rate = 1.0 / static_cast<double>(sint);
    // Scaled by an exact power of ten, so that the division or product
    // gives the double nearest to the seven-digit decimal.
    const int digits = 6 - static_cast<int>(std::floor(std::log10(rate)));
    if (digits >= 0) {
        const double scale = std::pow(10.0, digits);
        return std::round(rate * scale) / scale;
    }
    // Reached for rates of ten million and more: 2e7 gives digits -1 and a unit of 10, so the
    // rounding falls on tens.
    const double unit = std::pow(10.0, -digits);
    return std::round(rate / unit) * unit;
}

// ---- Configuration -------------------------------------------------------------

static bool xfer_DecodeChnCnf(int format, struct xfer_chncnf *chn, Cursor &c)
{
    static const char *fid = "xfer_DecodeChnCnf";
    // These calls follow the order of the fields in the body and must not be rearranged. The
    // fields are filled even when the body runs out, and ok is tested once after the last of them.
    c.name(chn->name);
    c.name(chn->instype);
    chn->wrdsiz = c.u16();
    chn->order = c.i32();
    // Format 1 counts the interval unsigned, format 2 signed.
    UINT32 usec = c.u32();
    // The same 32 bits are read either way: 0xFFFFFFFF is 4294967295 microseconds in format 1 but
    // -1 in format 2.
    double sint = format == XFER_CNFGEN1 ? static_cast<double>(usec) : static_cast<double>(static_cast<INT32>(usec));
    // Microseconds to seconds, then to whole milliseconds: 25000 becomes 0.025.
    chn->sint = round_sint(static_cast<float>(sint / 1000000.0));
    INT32 factor = c.i32();
    INT32 calib = c.i32();
    // The divisor comes first in the body: a factor of 1000 followed by 250 gives 0.25.
    chn->calib = static_cast<float>(calib) / static_cast<float>(factor);
    // This field is scaled by 100000 and the two angles below by 1000000, so 2000000 here means
    // 20.0, while 90000000 there means 90.0.
    chn->calper = static_cast<float>(static_cast<double>(c.i32()) / 100000.0);
    chn->vang = static_cast<float>(static_cast<double>(c.i32()) / 1000000.0);
    chn->hang = static_cast<float>(static_cast<double>(c.i32()) / 1000000.0);
    chn->beg = c.time();
    chn->end = c.time();
    // Format 1 entries end after the two times. Reading on would consume the start of the next
    // channel or station, so the remaining fields are zeroed instead, which also removes values of
    // an earlier decode.
    if (format == XFER_CNFGEN2) {
        chn->type = c.u16();
        chn->hlen = c.u16();
        chn->dlen = c.u16();
        chn->nrec = c.i32();
        chn->nhide = c.i32();
        chn->latency = c.i32();
    } else {
        chn->type = chn->hlen = chn->dlen = chn->nrec = chn->nhide = chn->latency = 0;
    }
    if (!c.ok) {
        truncated(fid);
        return false;
    }
    if (format == XFER_CNFGEN2) {
        char tbuf[64];
        util_log(3, "%s: name = %s", fid, chn->name);
        util_log(3, "%s: instype = %s", fid, chn->instype);
        util_log(3, "%s: wrdsiz = %d", fid, chn->wrdsiz);
        util_log(3, "%s: order = 0x%08x", fid, static_cast<unsigned>(chn->order));
        util_log(3, "%s: sint = %.3f", fid, chn->sint);
        util_log(3, "%s: calib = %.3f", fid, chn->calib);
        util_log(3, "%s: calper = %.3f", fid, chn->calper);
        util_log(3, "%s: vang = %.3f", fid, chn->vang);
        util_log(3, "%s: hang = %.3f", fid, chn->hang);
        util_log(3, "%s: beg = %s", fid, utilDttostr(chn->beg, 0, tbuf));
        util_log(3, "%s: end = %s", fid, utilDttostr(chn->end, 0, tbuf));
        util_log(3, "%s: type = %d", fid, chn->type);
        util_log(3, "%s: hlen = %d", fid, chn->hlen);
        util_log(3, "%s: dlen = %d", fid, chn->dlen);
        util_log(3, "%s: nrec = %ld", fid, static_cast<long>(chn->nrec));
        util_log(3, "%s: nhide = %ld", fid, static_cast<long>(chn->nhide));
        util_log(3, "%s: latency = %ld", fid, static_cast<long>(chn->latency));
    }
    return true;
}

static bool xfer_DecodeStaCnf(int format, struct xfer_stacnf *sta, Cursor &c)
{
    static const char *fid = "xfer_DecodeStaCnf";
    c.name(sta->name);
    sta->lat = static_cast<float>(static_cast<double>(c.i32()) / 1000000.0);
    sta->lon = static_cast<float>(static_cast<double>(c.i32()) / 1000000.0);
    sta->elev = static_cast<float>(static_cast<double>(c.i32()) / 1000000.0);
    sta->depth = static_cast<float>(static_cast<double>(c.i32()) / 1000000.0);
    // Kept in a local until it has passed the checks, so that sta->nchn is not set to a count
    // beyond the array.
    int nchn = c.u16();
    if (!c.ok) {
        truncated(fid);
        return false;
    }
    if (format == XFER_CNFGEN2) {
        util_log(3, "%s: name = %s", fid, sta->name);
        util_log(3, "%s: lat = %.3f", fid, sta->lat);
        util_log(3, "%s: lon = %.3f", fid, sta->lon);
        util_log(3, "%s: elev = %.3f", fid, sta->elev);
        util_log(3, "%s: depth = %.3f", fid, sta->depth);
        util_log(3, "%s: nchn = %d", fid, nchn);
    }
    // The count was read as 16 unsigned bits and cannot be negative, so only the upper bound needs
    // a test.
    if (nchn > XFER_MAXCHN) {
        util_log(1, "%s: increase XFER_MAXCHN (%d) to %d", fid, XFER_MAXCHN, nchn);
        xfer_errno = XFER_ELIMIT;
        return false;
    }
    // Stored before the channels are decoded. If one of them fails, the station stays out of reach
    // because xfer_DecodeCnf does not count it in nsta.
    sta->nchn = nchn;
    for (int i = 0; i < nchn; i++) {
        if (!xfer_DecodeChnCnf(format, &sta->chn[i], c))
            return false;
    }
    return true;
}

int xfer_DecodeCnf(struct xfer_cnf *cnf, const char *body, int len)
{
    static const char *fid = "xfer_DecodeCnf";
    Cursor c = cursor(body, len);
    // Emptied before the first read, so that a reply refused early does not leave the station
    // count of a previous configuration.
    cnf->nsta = 0;
    int format = c.u16();
    if (!c.ok) {
        truncated(fid);
        return -1;
    }
    if (format != XFER_CNFGEN1 && format != XFER_CNFGEN2) {
        util_log(1, "%s: unsupported configuration format code %d", fid, format);
        xfer_errno = XFER_EFORMAT;
        return -1;
    }
    // Stored only once it is known to be supported; gen1_channel tests it again before any lookup.
    cnf->format = format;
    cnf->aux = c.i32();
    int nsta = c.u16();
    if (!c.ok) {
        truncated(fid);
        return -1;
    }
    if (nsta > XFER_MAXSTA) {
        util_log(1, "%s: increase XFER_MAXSTA (%d) to %d", fid, XFER_MAXSTA, nsta);
        xfer_errno = XFER_ELIMIT;
        return -1;
    }
    // The stations have no fixed size, as each is followed by its own channels, so they can only
    // be decoded in sequence with the shared cursor.
    for (int i = 0; i < nsta; i++) {
        if (!xfer_DecodeStaCnf(format, &cnf->sta[i], c))
            return -1;
        // Count only stations that decoded, so that a failed reply never
        // names entries that hold nothing.
        cnf->nsta = i + 1;
    }
    cnf->nsta = nsta;
    return 0;
}

// ---- Waveforms -------------------------------------------------------------------

// Reads nbyte and the data that follow; false with xfer_errno set.
static bool decode_data(Cursor &c, int *nbyte, char *data, int limit, const char *fid, const char *limitName,
                        const char *fieldName)
{
    INT32 n = c.i32();
    if (!c.ok) {
        truncated(fid);
        return false;
    }
    // The cursor bounds only the source of the copy. The size of the destination is known here
    // alone, so this test has to come before c.bytes().
    if (n > limit) {
        util_log(1, "%s: increase %s (%d) to %d", fid, limitName, limit, n);
        xfer_errno = XFER_ELIMIT;
        return false;
    }
    if (n < 0) {
        util_log(1, "%s: illegal %s.nbyte %d", fid, fieldName, n);
        xfer_errno = XFER_EINVAL;
        return false;
    }
    *nbyte = n;
    // When fewer than n bytes are left nothing is copied, yet *nbyte is already set; on a false
    // return the data must not be used.
    c.bytes(data, n);
    if (!c.ok) {
        truncated(fid);
        return false;
    }
    return true;
}

static int decompress_ida(struct xfer_ida *ida)
{
    static const char *fid = "xfer_Decompress";
    // Code 0 means plain data, which stays as received.
    if (ida->comp == 0)
        return 0;
    IDA handle;
    idaInitHandle(&handle);
    handle.rev.value = ida->rev;
    // Goes in as the compressed size and is read back below as the size of the expanded record.
    int nbyte = ida->nbyte;
    UINT8 *src = reinterpret_cast<UINT8 *>(ida->data);
    UINT8 *out = ida_decompress(&handle, &ida->comp, &nbyte, src);
    idaClearHandle(&handle);
    // Getting the source pointer back counts as failure too, since a record marked as compressed
    // must come out as new data.
    if (out == nullptr || out == src) {
        util_log(1, "%s: ida_decompress failed", fid);
        xfer_errno = XFER_EINVAL;
        return -1;
    }
    // The received size was held to XFER_MAXDAT, but the expanded one is a new number and needs
    // its own limit before the copy back.
    if (nbyte < 0 || nbyte > XFER_MAXIDA) {
        util_log(1, "%s: decompressed record of %d bytes", fid, nbyte);
        xfer_errno = XFER_ELIMIT;
        return -1;
    }
    memcpy(ida->data, out, static_cast<size_t>(nbyte));
    ida->nbyte = nbyte;
    return 0;
}

// The configuration entry a gen1 message names, or NULL (xfer_errno set).
static struct xfer_chncnf *gen1_channel(struct xfer_cnf *cnf, const struct xfer_gen1 *gen1, const char *fid)
{
    // Decoding and both converters come through here, so a configuration and a message that do not
    // belong together are caught before any indexing.
    if (cnf->format != XFER_CNFGEN1 && cnf->format != XFER_CNFGEN2) {
        util_log(1, "%s: unsupported configuration format code %d", fid, cnf->format);
        xfer_errno = XFER_EFORMAT;
        return nullptr;
    }
    // Valid indices run from 0 to nsta - 1. The count itself is also held against the array size,
    // so that a damaged nsta cannot widen the range. The -1 that xfer_DecodeWav stores for a short
    // header fails here.
    if (gen1->sta < 0 || gen1->sta >= cnf->nsta || cnf->nsta > XFER_MAXSTA) {
        util_log(1, "%s: illegal station index %d (nsta=%d)", fid, gen1->sta, cnf->nsta);
        xfer_errno = XFER_EINVAL;
        return nullptr;
    }
    struct xfer_stacnf *sta = &cnf->sta[gen1->sta];
    if (gen1->chn < 0 || gen1->chn >= sta->nchn || sta->nchn > XFER_MAXCHN) {
        util_log(1, "%s: illegal channel index %d (nchn=%d)", fid, gen1->chn, sta->nchn);
        xfer_errno = XFER_EINVAL;
        return nullptr;
    }
    return &sta->chn[gen1->chn];
}

static int decompress_gen1(struct xfer_cnf *cnf, struct xfer_gen1 *gen1)
{
    static const char *fid = "xfer_Decompress";
    struct xfer_chncnf *chn = gen1_channel(cnf, gen1, fid);
    if (chn == nullptr)
        return -1;
    // The message does not carry its sample width; it comes from the channel entry, so a wrong
    // configuration would misread the data.
    int wrdsiz = chn->wrdsiz;
    // Samples of 8 bytes are taken as plain whatever code the message carries, and so must pass
    // the exact size test below.
    if (wrdsiz == 8)
        gen1->comp = 0;
    else if (wrdsiz != 2 && wrdsiz != 4) {
        util_log(1, "%s: unexpected wrdsiz `%d'", fid, wrdsiz);
        xfer_errno = XFER_EINVAL;
        return -1;
    }
    if (gen1->nsamp < 0) {
        util_log(1, "%s: illegal gen1.nsamp %d", fid, gen1->nsamp);
        xfer_errno = XFER_EINVAL;
        return -1;
    }
    // The samples, expanded or not, must fit the data area (and with it the
    // scratch area and a packet's sample buffer).
    long long size = static_cast<long long>(gen1->nsamp) * wrdsiz;
    // The product is 64 bits wide: 1073741824 samples of 4 bytes make 4294967296, which would wrap
    // to 0 in 32 bits and pass this test.
    if (size > XFER_MAXDAT) {
        util_log(1, "%s: nsamp %d x wrdsiz %d exceeds %d bytes", fid, gen1->nsamp, wrdsiz, XFER_MAXDAT);
        xfer_errno = XFER_ELIMIT;
        return -1;
    }
    const char *from = gen1->data;
    if (gen1->comp == 0) {
        // The samples are exactly the bytes the packet announces: a count
        // that leaves bytes over (a count of 0 with data among them) is as
        // damaged as one that needs more.
        if (size != gen1->nbyte) {
            util_log(1, "%s: nsamp %d x wrdsiz %d differs from nbyte %d", fid, gen1->nsamp, wrdsiz, gen1->nbyte);
            xfer_errno = XFER_EINVAL;
            return -1;
        }
        // Plain samples arrive in the byte order the channel entry states. They are swapped in
        // place, in units of the word size, only if this machine's order differs.
        if (static_cast<UINT32>(chn->order) != util_order()) {
            if (wrdsiz == 2)
                utilSwapUINT16(gen1->data, gen1->nsamp);
            else if (wrdsiz == 4)
                utilSwapUINT32(gen1->data, gen1->nsamp);
            else
                utilSwapUINT64(gen1->data, gen1->nsamp);
        }
    } else if (gen1->comp == 1) {
        const UINT8 *bytes = reinterpret_cast<const UINT8 *>(gen1->data);
        size_t nbytes = static_cast<size_t>(gen1->nbyte);
        // Returns the number of bytes consumed, or a negative value when they run out before nsamp
        // samples. Samples of 2 bytes use the same scratch area, viewed as INT16, and keep their
        // width.
        long used = wrdsiz == 4
                        ? utilIdaExpandINT32Checked(scratch, bytes, nbytes, gen1->nsamp, nullptr)
                        : utilIdaExpandINT16Checked(reinterpret_cast<INT16 *>(scratch), bytes, nbytes, gen1->nsamp,
                                                    nullptr);
        if (used < 0) {
            util_log(1, "%s: compressed samples end before nsamp %d", fid, gen1->nsamp);
            xfer_errno = XFER_EINVAL;
            return -1;
        }
        // Compressed samples that reach the count before the bytes end are
        // damaged too.
        if (used != gen1->nbyte) {
            util_log(1, "%s: nsamp %d compressed samples take %ld of nbyte %d", fid, gen1->nsamp, used,
                     gen1->nbyte);
            xfer_errno = XFER_EINVAL;
            return -1;
        }
        from = reinterpret_cast<const char *>(scratch);
    } else {
        util_log(1, "%s: unrecognized compression code %d", fid, gen1->comp);
        xfer_errno = XFER_EINVAL;
        return -1;
    }
    // From here on the message describes its expanded form, for example 100 samples of 4 bytes as
    // nbyte 400. This comes after the last check, and the cleared code keeps the data from being
    // taken as compressed again.
    gen1->comp = 0;
    gen1->nbyte = static_cast<int>(size);
    // Plain samples are already in place, and memcpy must not be given overlapping areas. For
    // expanded ones, size was checked against XFER_MAXDAT above.
    if (from != gen1->data)
        memcpy(gen1->data, from, static_cast<size_t>(size));
    return 0;
}

int xfer_DecodeWav(struct xfer_cnf *cnf, struct xfer_wav *wav, const char *body, int len)
{
    static const char *fid = "xfer_DecodeWav";
    Cursor c = cursor(body, len);
    // Set before anything can fail: the caller names a message that does
    // not decode by its format (0 when not even the code came).
    wav->format = c.u16();
    // Reset so that a message that fails early does not show the count of the one decoded before
    // it into the same structure.
    wav->extra = 0;
    if (!c.ok) {
        truncated(fid);
        return -1;
    }
    const int format = wav->format;
    switch (format) {
    case XFER_WAVGEN1: {
        struct xfer_gen1 *g = &wav->gen1;
        g->sta = c.u16();
        g->chn = c.u16();
        g->tofs = c.time();
        g->tear = c.u16();
        g->comp = c.u16();
        g->nsamp = c.i32();
        // A header cut short names no entry of the configuration.
        if (!c.ok)
            g->sta = g->chn = -1;
        // A header cut short needs no return of its own, because the failed cursor makes this call
        // fail as well.
        if (!decode_data(c, &g->nbyte, g->data, XFER_MAXDAT, fid, "XFER_MAXDAT", "gen1"))
            return -1;
        // The message holds the packet and nothing more: bytes beyond its
        // data mean that its counts were damaged.
        if (c.p != c.end) {
            wav->extra = static_cast<int>(c.end - c.p);
            util_log(1, "%s: %d bytes after the gen1 data", fid, wav->extra);
            xfer_errno = XFER_EINVAL;
            return -1;
        }
        // Only this format needs cnf, for the word size and byte order of the channel.
        return decompress_gen1(cnf, g);
    }
    case XFER_WAVSEED:
        if (!decode_data(c, &wav->seed.nbyte, wav->seed.data, SEED_PAKLEN, fid, "SEED_PAKLEN", "seed"))
            return -1;
        // Unlike for gen1, bytes left over are only counted here and in the two formats below;
        // they do not make the message fail.
        wav->extra = static_cast<int>(c.end - c.p);
        return 0;
    case XFER_WAVRAW:
        if (!decode_data(c, &wav->raw.nbyte, wav->raw.data, XFER_MAXDAT, fid, "XFER_MAXDAT", "raw"))
            return -1;
        wav->extra = static_cast<int>(c.end - c.p);
        return 0;
    case XFER_WAVIDA:
        wav->ida.rev = c.u16();
        wav->ida.comp = c.u16();
        if (!decode_data(c, &wav->ida.nbyte, wav->ida.data, XFER_MAXDAT, fid, "XFER_MAXDAT", "ida"))
            return -1;
        // Set before the expansion, so the count is there even if that fails.
        wav->extra = static_cast<int>(c.end - c.p);
        return decompress_ida(&wav->ida);
    default:
        util_log(1, "%s: unsupported waveform format code %d", fid, format);
        xfer_errno = XFER_EFORMAT;
        return -1;
    }
}

// ---- Conversion ----------------------------------------------------------------------

int xfer_Convert(struct xfer_cnf *cnf, struct xfer_wav *wav, struct xfer_packet *packet)
{
    // The other formats are decoded without station and channel indices, so there is no
    // configuration entry to take the packet's fields from.
    if (wav->format != XFER_WAVGEN1)
        return -1;
    struct xfer_gen1 *g = &wav->gen1;
    struct xfer_chncnf *chn = gen1_channel(cnf, g, "xfer_Convert");
    if (chn == nullptr)
        return -1;
    struct xfer_stacnf *sta = &cnf->sta[g->sta];

    memset(packet->sta, 0, sizeof packet->sta);
    // At most XFER_NAMLEN - 1 bytes are copied into the cleared field, and strnlen does not rely
    // on the configured name being terminated.
    memcpy(packet->sta, sta->name, strnlen(sta->name, XFER_NAMLEN - 1));
    packet->lat = sta->lat;
    packet->lon = sta->lon;
    packet->elev = sta->elev;
    packet->depth = sta->depth;
    memset(packet->chn, 0, sizeof packet->chn);
    memcpy(packet->chn, chn->name, strnlen(chn->name, XFER_NAMLEN - 1));
    memset(packet->instype, 0, sizeof packet->instype);
    memcpy(packet->instype, chn->instype, strnlen(chn->instype, XFER_NAMLEN - 1));
    packet->sint = chn->sint;
    packet->calib = chn->calib;
    packet->calper = chn->calper;
    packet->vang = chn->vang;
    packet->hang = chn->hang;

    packet->beg = g->tofs;
    packet->tear = g->tear;
    packet->nsamp = g->nsamp;
    // The product is taken in single precision.
    packet->end = packet->beg + static_cast<float>(static_cast<float>(g->nsamp - 1) * chn->sint);

    // A decoded gen1 message holds nsamp samples within its data area; one
    // that was not decoded here may not, so the count is checked again.
    if (g->nsamp < 0 || static_cast<long long>(g->nsamp) * chn->wrdsiz > XFER_MAXDAT)
        return -1;
    // Samples of 4 bytes are not copied: the packet points into wav, and decoding another message
    // into wav changes them under the packet.
    if (chn->wrdsiz == 4) {
        packet->data = reinterpret_cast<int32_t *>(g->data);
    } else if (chn->wrdsiz == 2) {
        // Samples of 2 bytes are widened into the packet's own buffer. packet->data then points
        // inside the packet, so a plain copy of the structure would still refer to the original's
        // samples.
        const INT16 *s = reinterpret_cast<const INT16 *>(g->data);
        for (int i = 0; i < g->nsamp; i++)
            packet->samples[i] = s[i];
        packet->data = packet->samples;
    } else {
        // Samples of 8 bytes decode but have no 32-bit form here. The descriptive fields are
        // already filled by now, so the return value decides whether the packet is usable.
        return -1;
    }
    return 0;
}

int Xfer_CvtNRTS(struct xfer_cnf *cnf, struct xfer_wav *wav, struct xfer_nrts_packet *out)
{
    static UINT32 order = util_order();
    if (wav->format != XFER_WAVGEN1)
        return -1;
    struct xfer_gen1 *g = &wav->gen1;
    struct xfer_chncnf *chn = gen1_channel(cnf, g, "Xfer_CvtNRTS");
    if (chn == nullptr)
        return -1;
    struct xfer_stacnf *sta = &cnf->sta[g->sta];
    memset(out, 0, sizeof *out);
    memcpy(out->sname, sta->name, strnlen(sta->name, XFER_NAMLEN - 1));
    memcpy(out->cname, chn->name, strnlen(chn->name, XFER_NAMLEN - 1));
    memcpy(out->instype, chn->instype, strnlen(chn->instype, XFER_NAMLEN - 1));
    out->beg = g->tofs;
    out->beg_code = ' ';
    out->beg_qual = 0;
    // The time of the last sample, not of the one after it: 5 samples at 0.25 s end 1.0 s after
    // beg. With nsamp 0 it lies one interval before beg.
    out->end = out->beg + static_cast<float>(static_cast<float>(g->nsamp - 1) * chn->sint);
    out->end_code = ' ';
    out->end_qual = 0;
    out->tear = static_cast<float>(g->tear);
    out->sint = chn->sint;
    out->calib = chn->calib;
    out->calper = chn->calper;
    out->vang = chn->vang;
    out->hang = chn->hang;
    out->nsamp = g->nsamp;
    // The samples keep their own width here, so 8-byte data, which xfer_Convert refuses, is passed
    // on.
    out->wrdsiz = chn->wrdsiz;
    // This machine's order and not chn->order, because decoding has already swapped plain samples
    // where the two differed.
    out->order = static_cast<int>(order);
    out->hlen = 0;
    out->dlen = 0;
    out->nbyte = g->nbyte;
    // With hlen 0 the header is empty, so both pointers name the first sample. They refer to
    // memory inside wav and hold only as long as wav is kept unchanged.
    out->header = g->data;
    out->data = g->data;
    return 0;
}
