// SPDX-License-Identifier: MIT
//
// Exhaustive reference encoder (internal to nibbrute and the tests): tries
// every distance of the history at every position, nearest first. Written for
// obviousness, never optimised: it is the oracle that the fast compressor's
// output is checked against.
#ifndef NIBPAK_REFERENCE_BRUTE_ENCODER_H
#define NIBPAK_REFERENCE_BRUTE_ENCODER_H

#include <stdint.h>

// Bytes encoded since the run started: the absolute position of the next byte
// to encode. Outlives every batch; only bounds the search distance. A program
// run encodes one input, so it starts at 0 and is never reset there; the
// feeding loop sets it before each input, to 0 or, with a dictionary, to the
// count of the dictionary's bytes that precede the input as history.
extern uint32_t in_pos;

// Writes the first n bytes of lits (n <= 31) as one literal run at *cursor,
// advances *cursor past it and returns the bytes written: 0 for n = 0, n + 1
// for odd n, n + 2 for even n.
uint16_t brute_write_literals(uint8_t **cursor, const uint8_t *lits, uint16_t n);

// The number of leading positions i < limit with a[i] == b[i]. b lies before
// a and may overlap it.
uint16_t brute_match_length(const uint8_t *a, const uint8_t *b, uint16_t limit);

// Encodes one batch into out (out_size bytes; the program passes 128) from the
// *remaining bytes available at in, lowering *remaining by the bytes encoded,
// and returns the bytes written. The min(4096, in_pos) bytes before in must be
// the input bytes that precede it. When *remaining reaches 0 the batch takes
// it for the end of the input and writes the pending literals. A batch ends
// with no literals pending once it has written out_size - 32 bytes or more, so
// at most out_size - 2 bytes are written and at most 797 input bytes encoded
// (with out_size 128).
uint16_t brute_encode_batch(uint8_t *out, uint16_t out_size, const uint8_t *in,
                            uint16_t *remaining);

#endif
