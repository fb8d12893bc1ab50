// Mini-SEED helpers: the fixed section of a SEED data header with its
// blockette 1000, sample decoding (INT16, INT32, Steim-1, Steim-2), the texts
// of SEED data encodings and a one-line header summary.
#ifndef LISS_LISS_H
#define LISS_LISS_H

#include "util/util.h"

#include <stdio.h>

#define LISS_FSDH_LEN 48        // fixed section of the data header
#define LISS_B1000_LEN 8
#define LISS_PACKED_HDR_LEN 56  // fixed header and one blockette 1000
#define LISS_MAXSAMP 8192       // samples decoded from one record
#define LISS_STEIM_FRAME 64     // bytes of one Steim frame

#define LISS_SNAMLEN 5
#define LISS_LNAMLEN 2
#define LISS_CNAMLEN 3
#define LISS_NNAMLEN 2

// Bit 0 of the options of lissUnpackMiniSeed: decode the samples too.
#define LISS_OPTION_DECODE 0x01

// Results of lissUnpackMiniSeed and the Steim decoders.
#define LISS_OK 1
#define LISS_ENCODING_UNSUPPORTED -1
#define LISS_NO_SAMPLES -2
#define LISS_NO_B1000 -3
#define LISS_BAD_B1000 -4
#define LISS_STEIM1_OVERFLOW -5
#define LISS_STEIM2_BAD_SUBCODE -9
#define LISS_STEIM2_OVERFLOW -10
#define LISS_STEIM2_COUNT -11
#define LISS_STEIM2_LAST -12
#define LISS_BAD_RECORD -13       // lengths of the record do not hold together
#define LISS_KEEPALIVE -1000

// SEED data encodings.
#define LISS_ASCII 0
#define LISS_INT16 1
#define LISS_INT24 2
#define LISS_INT32 3
#define LISS_IEEE32 4
#define LISS_IEEE64 5
#define LISS_STEIM1 10
#define LISS_STEIM2 11

// I/O flag bits.
#define LISS_IOFLAG_SHORT 0x04     // bit 2: short record read
#define LISS_IOFLAG_LOCKED 0x20    // bit 5: clock locked

typedef struct {
    INT16 next;    // offset of the next blockette
    UINT8 format;  // encoding
    UINT8 order;   // word order: 1 big-endian
    UINT8 reclen;  // record length exponent
} LISS_B1000;

// A fixed data header with its blockette 1000, decoded.
typedef struct {
    long seqno;
    char qual;
    char staid[LISS_SNAMLEN + 1];
    char locid[LISS_LNAMLEN + 1];
    char chnid[LISS_CNAMLEN + 1];
    char netid[LISS_NNAMLEN + 1];
    REAL64 tstart;
    INT16 nsamp;
    INT16 srfact;
    INT16 srmult;
    UINT8 actflags;
    UINT8 ioflags;
    UINT8 dqflags;
    UINT8 nblkt;
    INT32 tcorr;
    INT16 bod;
    INT16 bfb;
    bool swapped;
    LISS_B1000 b1000;
} LISS_MSEED_HDR;

// An unpacked record: header, and the samples when asked for.
typedef struct {
    LISS_MSEED_HDR hdr;
    bool bigendian;
    INT32 data[LISS_MAXSAMP];
    int nbytes;          // data bytes: 2^reclen - bod
    const UINT8 *raw;    // the data in the record
    int status;          // result of the unpacking
    int options;
} LISS_PKT;

// SEED binary time.
typedef struct {
    UINT16 year;
    UINT16 day;
    UINT8 hour;
    UINT8 minute;
    UINT8 second;
    UINT8 unused;
    UINT16 fraction;  // ten-thousandths of a second
} LISS_BTIME;

// Unpacks a record of len bytes (len bounds every offset and the record
// length 2^reclen). Returns 1, or a negative code: -1000 keep-alive, -2 no
// samples, -3 no blockette 1000, -4 bad blockette 1000, -13 a record whose
// lengths exceed len or whose nsamp exceeds LISS_MAXSAMP, -1 unsupported
// encoding, or the Steim decoder's code.
int lissUnpackMiniSeed(LISS_PKT *pkt, const UINT8 *record, int len, int options);
// Decodes the 48-byte fixed header.
void lissUnpackFSDH(LISS_MSEED_HDR *hdr, const UINT8 *record);
bool lissUnpackB1000(LISS_B1000 *b1000, const UINT8 *blockette, bool swap);
int lissTypeAndOffset(const UINT8 *blockette, int *next, bool swap);

// The 10 bytes of a SEED time.
REAL64 lissSeedTimeToEpoch(const UINT8 *btime, bool *swapped);
void lissEpochTimeToSeed(UINT8 *btime, REAL64 t, bool swap);

REAL64 lissSint(const LISS_MSEED_HDR *hdr);

// out receives at most max samples from nbytes bytes of Steim frames.
int lissDecompressSteim1(INT32 *out, int max, const UINT8 *data, int nbytes, bool swap);
int lissDecompressSteim2(INT32 *out, int max, const UINT8 *data, int nbytes, bool swap, int nsamp);

// Writes the fixed header and one blockette 1000; returns 56.
int lissPackMseedHdr(UINT8 *dst, const LISS_MSEED_HDR *hdr);

const char *lissDataFormatString(int code);
// buf: at least LISS_HDRSTRING_LEN bytes, or NULL for a static buffer.
#define LISS_HDRSTRING_LEN 128
char *lissMiniSeedHdrString(const LISS_MSEED_HDR *hdr, char *buf);
void lissPrintMiniSeedHdr(FILE *fp, const LISS_MSEED_HDR *hdr);

#endif
