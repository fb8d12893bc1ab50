// Mini-SEED record parsing: fixed header, blockette walk, data decoding,
// rates, start time, source name and the printed form of a record.
#include "seedlink/seedlink.h"
#include "seedlink/msdecode.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

static_assert(sizeof(SLfsdh) == 48, "the fixed header is copied as it stands");
static_assert(sizeof(SLblkt100) == 12 && sizeof(SLblkt1000) == 8 && sizeof(SLblkt1001) == 8,
              "blockettes are copied as they stand");

namespace {

const int kFixedHeader = 48;
// Largest record length exponent whose power of two fits in an int.
const int kMaxRecLenExp = 30;

// Releases what the last parse left: the blockette copies and the samples.
// The parser's sample buffer stays for the next parse; samples set to
// anything else by the caller is owned by the record and freed here.
void freeParts(SLMSrecord *msr)
{
    std::free(msr->blk100);
    std::free(msr->blk1000);
    std::free(msr->blk1001);
    if (msr->samples != msr->sample_buffer)
        std::free(msr->samples);
    msr->blk100 = nullptr;
    msr->blk1000 = nullptr;
    msr->blk1001 = nullptr;
    msr->samples = nullptr;
}

// Room for n samples in the parser's buffer, grown only when a record holds
// more samples than any before it.
int32_t *sampleRoom(SLMSrecord *msr, int n)
{
    if (n > msr->sample_room) {
        std::free(msr->sample_buffer);
        msr->sample_room = 0;
        msr->sample_buffer = static_cast<int32_t *>(std::malloc(sizeof(int32_t) * n));
        if (!msr->sample_buffer)
            return nullptr;
        msr->sample_room = n;
    }
    return msr->sample_buffer;
}

// The source name for a message, "%s_%s_%s_%s" as sl_msr_srcname gives it.
struct SourceName {
    char text[50];
    explicit SourceName(SLMSrecord *msr) { sl_msr_srcname(msr, text, 0); }
};

SLMSrecord *failParse(SLMSrecord **ppmsr)
{
    sl_msr_free(ppmsr);
    return nullptr;
}

uint16_t readU16(const char *p, int swap)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return swap ? __builtin_bswap16(v) : v;
}

// Copies a blockette of size bytes at p and puts its binary fields into host
// order (type and next offset; the caller swaps what follows).
template <typename T>
T *copyBlockette(T *old, const char *p, int swap)
{
    std::free(old);
    T *b = static_cast<T *>(std::malloc(sizeof(T)));
    if (!b)
        return nullptr;
    std::memcpy(b, p, sizeof(T));
    if (swap) {
        b->blkt_type = __builtin_bswap16(b->blkt_type);
        b->next_blkt = __builtin_bswap16(b->next_blkt);
    }
    return b;
}

// Record length from Blockette 1000, or -1 when the exponent is absurd.
int recordLength(const SLblkt1000 *b)
{
    return b->rec_len <= kMaxRecLenExp ? (1 << b->rec_len) : -1;
}

void swapHeader(SLfsdh *h)
{
    sl_gswap2a(&h->start_time.year);
    sl_gswap2a(&h->start_time.day);
    sl_gswap2a(&h->start_time.fract);
    sl_gswap2a(&h->num_samples);
    sl_gswap2a(&h->samprate_fact);
    sl_gswap2a(&h->samprate_mult);
    sl_gswap4a(&h->time_correct);
    sl_gswap2a(&h->begin_data);
    sl_gswap2a(&h->begin_blockette);
}

// Walks the blockette chain inside the first recsize bytes. Returns 0, or -1
// after logging when the chain is corrupt or memory runs out.
int walkBlockettes(SLlogpar *log, SLMSrecord *msr, int recsize, int swap)
{
    const char *rec = msr->record;
    int offset = msr->header.begin_blockette;
    int end = 0;  // end of the furthest blockette read
    while (offset != 0 && offset <= recsize) {
        if (offset + 4 > recsize) {
            sl_log_rl(log, 2, 0, "blockette at offset %d crosses the end of the %d-byte record\n",
                      offset, recsize);
            return -1;
        }
        const int type = readU16(rec + offset, swap);
        const int next = readU16(rec + offset + 2, swap);
        int size = 4;
        if (type == 100)
            size = sizeof(SLblkt100);
        else if (type == 1000)
            size = sizeof(SLblkt1000);
        else if (type == 1001)
            size = sizeof(SLblkt1001);
        if (offset + size > recsize) {
            sl_log_rl(log, 2, 0, "blockette %d at offset %d crosses the end of the %d-byte record\n",
                      type, offset, recsize);
            return -1;
        }
        bool ok = true;
        if (type == 100) {
            msr->blk100 = copyBlockette(msr->blk100, rec + offset, swap);
            ok = msr->blk100 != nullptr;
            if (ok && swap)
                sl_gswap4a(&msr->blk100->samprate);
        } else if (type == 1000) {
            msr->blk1000 = copyBlockette(msr->blk1000, rec + offset, swap);
            ok = msr->blk1000 != nullptr;
        } else if (type == 1001) {
            msr->blk1001 = copyBlockette(msr->blk1001, rec + offset, swap);
            ok = msr->blk1001 != nullptr;
        }
        if (!ok) {
            sl_log_rl(log, 2, 0, "msr_parse(): error allocating memory\n");
            return -1;
        }
        if (offset + size > end)
            end = offset + size;
        // A chain must move forward, or a hostile record could loop forever.
        if (next != 0 && next <= offset) {
            sl_log_rl(log, 2, 0, "blockette chain at offset %d does not move forward (next %d)\n",
                      offset, next);
            return -1;
        }
        offset = next;
    }
    if (msr->blk1000) {
        const int reclen = recordLength(msr->blk1000);
        if (reclen < 0 || reclen > recsize) {
            sl_log_rl(log, 2, 0, "record length 2^%d is above the %d bytes of the record\n",
                      msr->blk1000->rec_len, recsize);
            return -1;
        }
        if (end > reclen) {
            sl_log_rl(log, 2, 0, "blockettes end at %d, beyond the record length %d\n", end, reclen);
            return -1;
        }
    }
    return 0;
}

}  // namespace

SLMSrecord *sl_msr_new()
{
    SLMSrecord *msr = static_cast<SLMSrecord *>(std::calloc(1, sizeof(SLMSrecord)));
    if (!msr) {
        sl_log_rl(nullptr, 2, 0, "sl_msr_new(): error allocating memory\n");
        return nullptr;
    }
    msr->sample_count = -1;
    msr->sample_type = 'i';
    return msr;
}

void sl_msr_free(SLMSrecord **msr)
{
    if (!msr || !*msr)
        return;
    freeParts(*msr);
    std::free((*msr)->sample_buffer);
    std::free(*msr);
    *msr = nullptr;
}

SLMSrecord *sl_msr_parse(SLlogpar *log, const char *rec, SLMSrecord **ppmsr, int8_t blktflag,
                         int8_t unpackflag)
{
    return sl_msr_parse_size(log, rec, ppmsr, blktflag, unpackflag, 512);
}

SLMSrecord *sl_msr_parse_size(SLlogpar *log, const char *rec, SLMSrecord **ppmsr,
                              int8_t blktflag, int8_t unpackflag, int recsize)
{
    if (!ppmsr) {
        sl_log_rl(log, 2, 1, "msr_parse(): pointer to SLMSrecord cannot be NULL\n");
        return nullptr;
    }
    if (!rec || recsize < kFixedHeader) {
        sl_log_rl(log, 2, 0, "record of %d bytes is shorter than its fixed header\n",
                  rec ? recsize : 0);
        return failParse(ppmsr);
    }
    SLMSrecord *msr = *ppmsr;
    if (!msr) {
        msr = sl_msr_new();
        if (!msr)
            return nullptr;
        *ppmsr = msr;
    } else {
        freeParts(msr);
    }
    msr->sample_count = -1;
    msr->sample_type = 'i';
    msr->unpack_error = 0;
    msr->xn_mismatch = 0;

    std::memcpy(&msr->header, rec, kFixedHeader);
    msr->record = rec;

    // D, R and Q, and M (data modified by a data centre, its samples
    // unchanged), which SEED 2.4 added and servers do send.
    const char q = msr->header.dataquality;
    if (q != 'D' && q != 'R' && q != 'Q' && q != 'M') {
        sl_log_rl(log, 2, 0, "record header/quality indicator unrecognized: %c\n", q);
        return failParse(ppmsr);
    }

    // A header in host order has a plausible year and day; anything else is
    // taken as the other byte order.
    int headerSwapped = 0;
    const int year = msr->header.start_time.year;
    const int day = msr->header.start_time.day;
    if (!(year - 1900 >= 0 && year - 1900 <= 200 && day >= 1 && day <= 366)) {
        swapHeader(&msr->header);
        headerSwapped = 1;
    }
    int dataSwap = headerSwapped;

    if (blktflag) {
        if (walkBlockettes(log, msr, recsize, headerSwapped) < 0)
            return failParse(ppmsr);
        if (msr->blk1000) {
            // Blockette 1000 names the byte order of the data, which may
            // differ from that of the header; any other value names none,
            // and the header's order stands.
            const int order = msr->blk1000->word_swap;
            if (order == 0 || order == 1)
                dataSwap = (order == 0) != sl_littleendianhost();
        } else {
            char net[3], sta[6], loc[3], chan[4];
            sl_strncpclean(net, msr->header.network, 2);
            sl_strncpclean(sta, msr->header.station, 5);
            sl_strncpclean(loc, msr->header.location, 2);
            sl_strncpclean(chan, msr->header.channel, 3);
            sl_log_rl(log, 1, 0, "1000 blockette was NOT found for %s.%s.%s.%s!", net, sta, loc,
                      chan);
        }
    }

    if (unpackflag)
        msr->sample_count = sl_msr_unpack(log, msr, dataSwap);
    return msr;
}

namespace {

// Bytes one sample takes in the parser's buffer, by encoding; 0 for an
// encoding this decoder does not know.
int sampleBytes(int encoding)
{
    switch (encoding) {
    case 1:
    case 3:
    case 4:
    case 10:
    case 11:
        return 4;
    case 5:
        return 8;
    default:
        return 0;
    }
}

}  // namespace

int sl_msr_dataend(const SLMSrecord *msr)
{
    if (!msr || !msr->blk1000 || !msr->record || msr->sample_count < 0)
        return -1;
    const int nsamp = msr->header.num_samples;
    const int begin = msr->header.begin_data;
    const int reclen = recordLength(msr->blk1000);
    const int encoding = msr->blk1000->encoding;
    if (nsamp == 0)
        return begin;
    if (encoding != 10 && encoding != 11)
        return begin + nsamp * (encoding == 1 ? 2 : sampleBytes(encoding));
    // The word that holds the last sample's difference.
    const uint8_t *data = reinterpret_cast<const uint8_t *>(msr->record) + begin;
    int beyond = 0;
    const int end = sl_steim_extent(data, reclen - begin, nsamp, msr->data_swap, encoding == 10 ? 1 : 2, &beyond);
    return end < 0 || beyond ? -1 : begin + end;
}

int sl_msr_unpack(SLlogpar *log, SLMSrecord *msr, int swapflag)
{
    if (!msr)
        return -1;
    msr->unpack_error = 0;
    msr->xn_mismatch = 0;
    msr->sample_type = 'i';
    msr->data_swap = static_cast<int8_t>(swapflag);
    if (!msr->blk1000) {
        sl_log_rl(log, 2, 0, "msr_unpack(): No Blockette 1000 found!\n");
        return -1;
    }

    const int nsamp = msr->header.num_samples;
    const int encoding = msr->blk1000->encoding;
    if (msr->samples != msr->sample_buffer)
        std::free(msr->samples);
    msr->samples = nullptr;
    // A record without samples (a time mark, or what a datalogger sends
    // before its first sample) is no damage, whatever its encoding.
    if (nsamp == 0)
        return 0;
    const int bytes = sampleBytes(encoding);
    if (bytes == 0) {
        sl_log_rl(log, 2, 0, "Unable to unpack format %d for %.5s.%.2s.%.2s.%.3s\n", encoding,
                  msr->header.station, msr->header.network, msr->header.location,
                  msr->header.channel);
        msr->unpack_error = -1;
        return -1;
    }
    msr->samples = sampleRoom(msr, nsamp * (bytes / 4));
    if (!msr->samples) {
        sl_log_rl(log, 2, 0, "msr_unpack(): error allocating memory\n");
        return -1;
    }

    const int reclen = recordLength(msr->blk1000);
    const int begin = msr->header.begin_data;
    const int datalen = reclen < 0 ? -1 : reclen - begin;
    const uint8_t *data =
        (msr->record && datalen > 0) ? reinterpret_cast<const uint8_t *>(msr->record) + begin
                                     : nullptr;

    int steim = 0;
    int32_t x0 = 0, xn = 0;
    int result;
    switch (encoding) {
    case 10:
        steim = 1;
        sl_log_rl(log, 1, 2, "Unpacking Steim1 data frames\n");
        result = sl_decode_steim1(data, datalen, msr->samples, nsamp, swapflag, &x0, &xn);
        break;
    case 11:
        steim = 2;
        sl_log_rl(log, 1, 2, "Unpacking Steim2 data frames\n");
        result = sl_decode_steim2(data, datalen, msr->samples, nsamp, swapflag, &x0, &xn);
        if (result == SL_DECODE_DNIB00)
            sl_log_rl(log, 2, 0, "%s: Impossible Steim2 dnib=00 for nibble=10\n", SourceName(msr).text);
        else if (result == SL_DECODE_DNIB11)
            sl_log_rl(log, 2, 0, "%s: Impossible Steim2 dnib=11 for nibble=11\n", SourceName(msr).text);
        break;
    default: {
        // The uncompressed encodings: a value of so many bytes per sample.
        static const char *const what[] = {nullptr, "INT16", nullptr, "INT32", "FLOAT32", "FLOAT64"};
        const int width = encoding == 1 ? 2 : bytes;
        sl_log_rl(log, 1, 2, "Unpacking %s data samples\n", what[encoding]);
        if (datalen < 0 || nsamp > datalen / width) {
            sl_log_rl(log, 2, 0, "%s: %d samples do not fit in a data area of %d bytes\n", SourceName(msr).text,
                      nsamp, datalen < 0 ? 0 : datalen);
            msr->unpack_error = SL_DECODE_FAIL;
            return -1;
        }
        if (encoding == 4) {
            msr->sample_type = 'f';
            result = sl_decode_float32(data, datalen, reinterpret_cast<float *>(msr->samples), nsamp, swapflag);
        } else if (encoding == 5) {
            msr->sample_type = 'd';
            result = sl_decode_float64(data, datalen, reinterpret_cast<double *>(msr->samples), nsamp, swapflag);
        } else {
            result = encoding == 1 ? sl_decode_int16(data, datalen, msr->samples, nsamp, swapflag)
                                   : sl_decode_int32(data, datalen, msr->samples, nsamp, swapflag);
        }
        break;
    }
    }

    if (steim && result >= 0 && result < nsamp) {
        // The frames ended before the announced count: the record is cut
        // short or its header lies, so none of its samples are trusted.
        sl_log_rl(log, 2, 0, "%s: Steim%d data hold %d of the %d samples announced\n", SourceName(msr).text,
                  steim, result, nsamp);
        if (result > 0)
            msr->unpack_error = SL_DECODE_FAIL;
        return -1;
    }
    if (steim && result == nsamp) {
        // Differences after the announced count: the count is damaged, and
        // the samples it leaves out would vanish without a trace.
        int beyond = 0, later = 0;
        sl_steim_extent(data, datalen, nsamp, swapflag, steim, &beyond, &later);
        if (beyond || (later && msr->samples[nsamp - 1] != xn)) {
            sl_log_rl(log, 2, 0, "%s: Steim%d data hold more than the %d samples announced\n", SourceName(msr).text,
                      steim, nsamp);
            msr->unpack_error = SL_DECODE_FAIL;
            return -1;
        }
    }
    if (steim && result == SL_DECODE_FAIL)
        sl_log_rl(log, 2, 0, "%s: Steim%d data area of %d bytes holds no whole frame\n", SourceName(msr).text,
                  steim, datalen);

    // Some dataloggers write a wrong constant on good data: the samples the
    // frames hold are kept, the mismatch is only marked.
    if (steim && result > 0 && msr->samples[result - 1] != xn) {
        msr->xn_mismatch = 1;
        sl_log_rl(log, 1, 0, "%s: Warning: Data integrity check for Steim%d failed, Last sample=%d, Xn=%d\n",
                  SourceName(msr).text, steim, msr->samples[result - 1], xn);
    }
    (void)x0;

    if (result > 0)
        return result;
    if (result < 0)
        msr->unpack_error = static_cast<int8_t>(result);
    return -1;
}

double sl_msr_dnomsamprate(SLMSrecord *msr)
{
    if (!msr)
        return -1.0;
    const int factor = msr->header.samprate_fact;
    const int mult = msr->header.samprate_mult;
    double rate = 0.0;
    if (factor > 0)
        rate = factor;
    else if (factor < 0)
        rate = -1.0 / factor;
    if (mult > 0)
        rate *= mult;
    else if (mult < 0)
        rate /= -mult;
    return rate;
}

int sl_msr_dsamprate(SLMSrecord *msr, double *samprate)
{
    if (!msr)
        return 0;
    if (msr->blk100) {
        *samprate = msr->blk100->samprate;
        return 1;
    }
    const double nominal = sl_msr_dnomsamprate(msr);
    if (nominal == -1.0)
        return 0;
    *samprate = nominal;
    return 2;
}

double sl_msr_depochstime(SLMSrecord *msr)
{
    if (!msr)
        return 0.0;
    const SLbtime &t = msr->header.start_time;
    const int year = t.year;
    double s = (year - 1970) * 31536000.0 + ((year - 1969) / 4) * 86400.0 +
               (t.day - 1) * 86400.0 + t.hour * 3600.0 + t.min * 60.0 + t.sec + t.fract / 10000.0;
    if (msr->blk1001)
        s += msr->blk1001->usec / 1000000.0;
    // A correction the header does not mark as applied (activity flag bit 1)
    // belongs to the true start time.
    if (!(msr->header.act_flags & 0x02))
        s += msr->header.time_correct / 10000.0;
    return s;
}

char *sl_msr_srcname(SLMSrecord *msr, char *srcname, int8_t quality)
{
    if (!msr)
        return nullptr;
    char net[3], sta[6], loc[3], chan[4];
    sl_strncpclean(net, msr->header.network, 2);
    sl_strncpclean(sta, msr->header.station, 5);
    sl_strncpclean(loc, msr->header.location, 2);
    sl_strncpclean(chan, msr->header.channel, 3);
    if (quality)
        std::sprintf(srcname, "%s_%s_%s_%s_%c", net, sta, loc, chan, msr->header.dataquality);
    else
        std::sprintf(srcname, "%s_%s_%s_%s", net, sta, loc, chan);
    return srcname;
}

double host_latency(SLMSrecord *msr)
{
    if (!msr)
        return 0.0;
    double end = sl_msr_depochstime(msr);
    double rate = 0.0;
    sl_msr_dsamprate(msr, &rate);
    if (rate != 0.0)
        end += msr->header.num_samples / rate;
    return sl_dtime() - end;
}

char *encoding_hash(char enc, char *encstr)
{
    static const struct {
        int code;
        const char *text;
    } names[] = {
        {0, "ASCII text (val:0)"},
        {1, "16 bit integers (val:1)"},
        {2, "24 bit integers (val:2)"},
        {3, "32 bit integers (val:3)"},
        {4, "IEEE floating point (val:4)"},
        {5, "IEEE double precision float (val:5)"},
        {10, "STEIM 1 Compression (val:10)"},
        {11, "STEIM 2 Compression (val:11)"},
        {12, "GEOSCOPE Muxed 24 bit int (val:12)"},
        {13, "GEOSCOPE Muxed 16/3 bit gain/exp (val:13)"},
        {14, "GEOSCOPE Muxed 16/4 bit gain/exp (val:14)"},
        {15, "US National Network compression (val:15)"},
        {16, "CDSN 16 bit gain ranged (val:16)"},
        {17, "Graefenberg 16 bit gain ranged (val:17)"},
        {18, "IPG - Strasbourg 16 bit gain (val:18)"},
        {19, "STEIM 3 Compression (val:19)"},
        {30, "SRO Format (val:30)"},
        {31, "HGLP Format (val:31)"},
        {32, "DWWSSN Gain Ranged Format (val:32)"},
        {33, "RSTN 16 bit gain ranged (val:33)"},
    };
    const int code = static_cast<signed char>(enc);
    for (const auto &n : names)
        if (n.code == code) {
            std::strcpy(encstr, n.text);
            return encstr;
        }
    std::sprintf(encstr, "Unknown format code: (%d)", code);
    return encstr;
}

int sl_msr_print(SLlogpar *log, SLMSrecord *msr, int details)
{
    if (!msr)
        return 0;
    const SLfsdh &h = msr->header;
    char srcname[50];
    sl_msr_srcname(msr, srcname, 0);

    int usec = h.start_time.fract * 100;
    if (msr->blk1001) {
        const int withOffset = usec + msr->blk1001->usec;
        if (withOffset < 0 || withOffset > 1000000)
            sl_log_rl(log, 1, 0, "Cannot apply microsecond offset\n");
        else
            usec = withOffset;
    }
    char stime[40];
    std::snprintf(stime, sizeof stime, "%04d,%03d,%02d:%02d:%02d.%06d", h.start_time.year,
                  h.start_time.day, h.start_time.hour, h.start_time.min, h.start_time.sec, usec);

    const double nominal = sl_msr_dnomsamprate(msr);
    const double latency = host_latency(msr);
    if (details <= 0) {
        double rate = 0.0;
        sl_msr_dsamprate(msr, &rate);
        sl_log_rl(log, 0, 0, "%s, %d samples, %.10g Hz, %s (latency ~%1.1f sec)\n", srcname,
                  h.num_samples, rate, stime, latency);
        return 1;
    }

    sl_log_rl(log, 0, 0, "                 source: %s\n", srcname);
    sl_log_rl(log, 0, 0, "             start time: %s  (latency ~%1.1f sec)\n", stime, latency);
    sl_log_rl(log, 0, 0, "      number of samples: %d\n", h.num_samples);
    sl_log_rl(log, 0, 0, "     sample rate factor: %d\n", h.samprate_fact);
    sl_log_rl(log, 0, 0, " sample rate multiplier: %d  (%.10g samples per second)\n",
              h.samprate_mult, nominal);
    sl_log_rl(log, 0, 0, "     num. of blockettes: %d\n", h.num_blockettes);
    sl_log_rl(log, 0, 0, "        time correction: %ld\n", static_cast<long>(h.time_correct));
    sl_log_rl(log, 0, 0, "      begin data offset: %d\n", h.begin_data);
    sl_log_rl(log, 0, 0, "  fist blockette offset: %d\n", h.begin_blockette);

    if (const SLblkt100 *b = msr->blk100) {
        sl_log_rl(log, 0, 0, "          BLOCKETTE 100:\n");
        sl_log_rl(log, 0, 0, "              next blockette: %d\n", b->next_blkt);
        sl_log_rl(log, 0, 0, "          actual sample rate: %.4f\n", b->samprate);
        sl_log_rl(log, 0, 0, "                       flags: %d\n", b->flags);
    }
    if (const SLblkt1000 *b = msr->blk1000) {
        char enc[44];
        encoding_hash(static_cast<char>(b->encoding), enc);
        const char *order = b->word_swap == 0   ? "Little endian (Intel/VAX)"
                            : b->word_swap == 1 ? "Big endian (SPARC/Motorola)"
                                                : "Unknown value";
        sl_log_rl(log, 0, 0, "         BLOCKETTE 1000:\n");
        sl_log_rl(log, 0, 0, "              next blockette: %d\n", b->next_blkt);
        sl_log_rl(log, 0, 0, "                    encoding: %s\n", enc);
        sl_log_rl(log, 0, 0, "                  byte order: %s\n", order);
        sl_log_rl(log, 0, 0, "               record length: %d (val:%d)\n", recordLength(b),
                  b->rec_len);
        sl_log_rl(log, 0, 0, "                    reserved: %d\n", b->reserved);
    }
    if (const SLblkt1001 *b = msr->blk1001) {
        sl_log_rl(log, 0, 0, "         BLOCKETTE 1001:\n");
        sl_log_rl(log, 0, 0, "              next blockette: %d\n", b->next_blkt);
        sl_log_rl(log, 0, 0, "              timing quality: %d%%\n", b->timing_qual);
        sl_log_rl(log, 0, 0, "                micro second: %d\n", b->usec);
        sl_log_rl(log, 0, 0, "                    reserved: %d\n", b->reserved);
        sl_log_rl(log, 0, 0, "                 frame count: %d\n", b->frame_cnt);
    }
    return 1;
}

void sl_gswap2(void *data2)
{
    uint8_t *p = static_cast<uint8_t *>(data2);
    const uint8_t t = p[0];
    p[0] = p[1];
    p[1] = t;
}

void sl_gswap3(void *data3)
{
    uint8_t *p = static_cast<uint8_t *>(data3);
    const uint8_t t = p[0];
    p[0] = p[2];
    p[2] = t;
}

void sl_gswap4(void *data4)
{
    uint8_t *p = static_cast<uint8_t *>(data4);
    uint8_t t = p[0];
    p[0] = p[3];
    p[3] = t;
    t = p[1];
    p[1] = p[2];
    p[2] = t;
}

void sl_gswap8(void *data8)
{
    uint8_t *p = static_cast<uint8_t *>(data8);
    for (int i = 0; i < 4; ++i) {
        const uint8_t t = p[i];
        p[i] = p[7 - i];
        p[7 - i] = t;
    }
}

void sl_gswap2a(void *data2)
{
    sl_gswap2(data2);
}

void sl_gswap4a(void *data4)
{
    uint32_t v;
    std::memcpy(&v, data4, 4);
    v = __builtin_bswap32(v);
    std::memcpy(data4, &v, 4);
}

void sl_gswap8a(void *data8)
{
    uint64_t v;
    std::memcpy(&v, data8, 8);
    v = __builtin_bswap64(v);
    std::memcpy(data8, &v, 8);
}

int sl_littleendianhost()
{
    const uint16_t probe = 1;
    uint8_t first;
    std::memcpy(&first, &probe, 1);
    return first == 1;
}
