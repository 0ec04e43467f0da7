// SPDX-License-Identifier: MIT
//
// The reference compressor's feeding loop. A read of 2048 bytes always fits
// the input buffer: reads happen only while fewer than 2048 bytes wait, at
// index read_pos + avail <= 4096 + 2047. After each batch the buffer slides so
// that exactly 4096 bytes of history precede the read position once that
// many have been encoded; the encoder reads its history from there.
#include "brute_feed.h"

#include "brute_encoder.h"

#include <stdint.h>
#include <string.h>

static constexpr uint16_t IN_BUF_SIZE = 8192;
static constexpr uint16_t HISTORY = 4096;
static constexpr uint16_t READ_SIZE = 2048;
static constexpr uint16_t OUT_BUF_SIZE = 128;
static_assert(HISTORY + (READ_SIZE - 1) + READ_SIZE <= IN_BUF_SIZE, "a read must always fit");

brute_result brute_compress_file(FILE *input, FILE *output, uint64_t *in_count,
                                 uint64_t *out_count) {
    uint8_t in_buf[IN_BUF_SIZE];
    uint8_t out_buf[OUT_BUF_SIZE];
    uint16_t read_pos = 0; // next byte to encode; also the history bytes before it
    uint16_t avail = 0;    // bytes read from read_pos on, not yet encoded
    *in_count = 0;
    *out_count = 0;
    in_pos = 0;

    do {
        if (avail < READ_SIZE) {
            const size_t got = fread(in_buf + read_pos + avail, 1, READ_SIZE, input);
            *in_count += got;
            if (ferror(input))
                return BRUTE_READ_FAILED;
            avail = static_cast<uint16_t>(avail + got);
        }
        const uint16_t before = avail;
        const uint16_t w = brute_encode_batch(out_buf, OUT_BUF_SIZE, in_buf + read_pos, &avail);
        read_pos = static_cast<uint16_t>(read_pos + (before - avail));
        if (read_pos > HISTORY) {
            const uint16_t s = static_cast<uint16_t>(read_pos - HISTORY);
            memmove(in_buf, in_buf + s, IN_BUF_SIZE - s);
            read_pos = HISTORY;
        }
        // Also when w is 0: a write of nothing.
        if (fwrite(out_buf, 1, w, output) != w)
            return BRUTE_WRITE_FAILED;
        *out_count += w;
    } while (avail != 0);
    return BRUTE_DONE;
}

size_t brute_compress_mem(const uint8_t *in, size_t n, uint8_t *out, size_t out_cap) {
    FILE *input = tmpfile();
    FILE *output = tmpfile();
    size_t result = SIZE_MAX;
    uint64_t in_count = 0;
    uint64_t out_count = 0;
    if (input != nullptr && output != nullptr && (n == 0 || fwrite(in, 1, n, input) == n) &&
        fflush(input) == 0 && fseek(input, 0, SEEK_SET) == 0 &&
        brute_compress_file(input, output, &in_count, &out_count) == BRUTE_DONE && in_count == n &&
        out_count <= out_cap && fflush(output) == 0 && fseek(output, 0, SEEK_SET) == 0 &&
        (out_count == 0 || fread(out, 1, static_cast<size_t>(out_count), output) == out_count))
        result = static_cast<size_t>(out_count);
    if (input != nullptr)
        fclose(input);
    if (output != nullptr)
        fclose(output);
    return result;
}
