// Decoders for the data section of a Mini-SEED record. Private to the
// seedlink library: msrecord.cpp calls them and does the logging.
//
// Every decoder reads only the datalen bytes at data and writes at most
// nsamp samples to out. swap is non-zero when the data are in the byte order
// opposite to this host's.
#pragma once

#include <cstdint>

// Negative results of the decoders.
enum {
    SL_DECODE_FAIL = -1,    // no data, no buffer, nothing to decode or too little room
    SL_DECODE_DNIB00 = -2,  // Steim-2: code 10 with sub-code 00
    SL_DECODE_DNIB11 = -3   // Steim-2: code 11 with sub-code 11
};

// INT16 and INT32: nsamp values; 0 for nsamp 0; SL_DECODE_FAIL for a null
// pointer or a data area too small for nsamp values.
int sl_decode_int16(const uint8_t *data, int datalen, int32_t *out, int nsamp, int swap);
int sl_decode_int32(const uint8_t *data, int datalen, int32_t *out, int nsamp, int swap);
// FLOAT32 and FLOAT64: nsamp IEEE values, bit for bit; otherwise as the
// integer forms.
int sl_decode_float32(const uint8_t *data, int datalen, float *out, int nsamp, int swap);
int sl_decode_float64(const uint8_t *data, int datalen, double *out, int nsamp, int swap);

// Steim-1 and Steim-2: the number of samples decoded (stopping at nsamp or at
// the end of the last whole 64-byte frame), 0 for datalen <= 0, a negative
// code for a failure. x0 and xn receive the integration constants of frame 0
// when a frame was read.
int sl_decode_steim1(const uint8_t *data, int datalen, int32_t *out, int nsamp, int swap,
                     int32_t *x0, int32_t *xn);
int sl_decode_steim2(const uint8_t *data, int datalen, int32_t *out, int nsamp, int swap,
                     int32_t *x0, int32_t *xn);

// How far the differences of nsamp samples reach in Steim frames (flavour
// 1 or 2): the byte offset from data past the word that holds the last of
// them, or SL_DECODE_FAIL when the frames hold fewer or a word's codes are
// impossible. *beyond is set when the frames hold more: a difference other
// than 0 after the last one in its word, or any later word of its frame
// with differences. *later (when not null) is set instead when the first
// word with differences after them lies in a later frame: what a packer
// that re-uses its buffer leaves there, or a count made smaller, which the
// last sample's constant tells apart.
int sl_steim_extent(const uint8_t *data, int datalen, int nsamp, int swap, int flavour, int *beyond,
                    int *later = nullptr);
