// IDA first-difference integer codecs.
//
// A block of n samples goes out as n numbers: the first sample, then the
// difference of every sample from the one before it, taken with wrap-around
// in the sample width. Each number is written as sign and magnitude: the
// first byte holds the continuation bit (7), six magnitude bits (6..1) and
// the sign (0); every further byte holds the continuation bit and the next
// seven magnitude bits, lower groups first. There is no count and no
// terminator: the reader must know n.
#ifndef UTIL_IDACODEC_H
#define UTIL_IDACODEC_H

#include <stddef.h>
#include <stdint.h>

// Largest encoded size of one number of each width, for sizing buffers.
#define UTIL_IDA_MAXBYTES_INT32 5
#define UTIL_IDA_MAXBYTES_INT16 3

// Encode n 32-bit samples into out (room for 5 bytes per sample, not
// checked). Returns the bytes written, or -1 when the first sample or a
// difference is -2147483648, which has no magnitude in 32 bits; the bytes
// written before it stay in place.
int utilIdaCompressINT32(uint8_t* out, const int32_t* samples, int n);
int util_lcomp(uint8_t* out, const int32_t* samples, int n);

// Decode n numbers from bytes into out[0 .. n-1] and return the last
// sample (0 for n <= 0, when nothing is read or written). The caller vouches
// that bytes hold n encoded numbers; data from outside goes through the
// checked form below.
int32_t utilIdaExpandINT32(int32_t* out, const uint8_t* bytes, int n);
int32_t util_ldcmp(int32_t* out, const uint8_t* bytes, int n);

// The same encoding of 16-bit samples with 16-bit differences; -1 for
// -32768 as a first sample or a difference.
int util_scomp(uint8_t* out, const int16_t* samples, int n);
int16_t util_sdcmp(int16_t* out, const uint8_t* bytes, int n);

// Length-checked decoders for bytes that came from outside: they read at
// most nbytes bytes. Return the number of bytes the n numbers took, and the
// last sample through last (when not NULL). Return -1 with errno EBADMSG
// when the bytes run out before n numbers are complete (out[] then holds
// the samples decoded so far), and -1 with EINVAL for a negative n, a NULL
// out with n > 0 or NULL bytes with nbytes > 0.
long utilIdaExpandINT32Checked(int32_t* out, const uint8_t* bytes, size_t nbytes, int n, int32_t* last);
long utilIdaExpandINT16Checked(int16_t* out, const uint8_t* bytes, size_t nbytes, int n, int16_t* last);

#endif
