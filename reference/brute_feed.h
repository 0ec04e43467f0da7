// SPDX-License-Identifier: MIT
//
// The reference compressor's feeding loop (internal to nibbrute, the tests
// and the fuzzer): reads a file through an 8192-byte input buffer that keeps
// the last 4096 encoded bytes as history, reads 2048 bytes whenever fewer
// wait unencoded, and writes each batch of the exhaustive encoder (at most
// 128 bytes) at once. Every batch so sees either the rest of the input or at
// least 2048 bytes of it, so the stream is that of one pass over the whole
// input: the one nibpak writes.
#ifndef NIBPAK_REFERENCE_BRUTE_FEED_H
#define NIBPAK_REFERENCE_BRUTE_FEED_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

enum brute_result {
    BRUTE_DONE,         // every input byte encoded, every batch written
    BRUTE_READ_FAILED,  // a read of the input reported an error
    BRUTE_WRITE_FAILED, // a batch was not written whole
};

// Compresses what `input` yields, from its current position to its end, into
// `output`, starting a new run of the encoder (in_pos 0). *in_count and
// *out_count receive the bytes read and written, also after a failure, which
// ends the loop at once. The output is written with fwrite and not flushed.
brute_result brute_compress_file(FILE *input, FILE *output, uint64_t *in_count,
                                 uint64_t *out_count);

// The same loop for n bytes in memory: writes the stream at out, which holds
// out_cap bytes, and returns its length, or SIZE_MAX when it does not fit.
size_t brute_compress_mem(const uint8_t *in, size_t n, uint8_t *out, size_t out_cap);

// brute_compress_mem() with a dictionary and flush points: the last
// min(dict_len, 4096) bytes at dict are the history before the input (in_pos
// starts at their count), and the input ends at each of the n_flushes
// offsets in `flushes` (non-decreasing, at most n) as it ends at n: the
// batches see the bytes up to it as all the rest of the input, so the pending
// literals are written there, and the next piece follows with everything
// before it as history. dict may be null when dict_len is 0, flushes when
// n_flushes is 0.
size_t brute_compress_mem_dict(const uint8_t *dict, size_t dict_len, const uint8_t *in, size_t n,
                               const size_t *flushes, size_t n_flushes, uint8_t *out,
                               size_t out_cap);

#endif
