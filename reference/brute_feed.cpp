// SPDX-License-Identifier: MIT
//
// The reference compressor's feeding loop. A read of 2048 bytes always fits
// the input buffer: reads happen only while fewer than 2048 bytes wait, at
// index read_pos + avail <= 4096 + 2047. After each batch the buffer slides so
// that exactly 4096 bytes of history precede the read position once that
// many have been encoded; the encoder reads its history from there.
//
// One loop serves files and memory: each end is a FILE, or a block of memory
// read or filled from its start, so the in-memory run (tests and fuzzer) makes
// exactly the reads, slides and batches of nibbrute's.
//
// In memory the loop also takes a dictionary and flush points. The
// dictionary's last 4096 bytes (or fewer) fill the buffer's history before
// the first read, as if they had been encoded. A flush point ends the input
// for the batches: reads stop there, so the batches run down to no byte
// left, which they take for the end and write the pending literals; then the
// reads go on to the next flush point, the bytes before still in the buffer
// as history.
#include "brute_feed.h"

#include "brute_encoder.h"

#include <stdint.h>
#include <string.h>

static constexpr uint16_t IN_BUF_SIZE = 8192;
static constexpr uint16_t HISTORY = 4096;
static constexpr uint16_t READ_SIZE = 2048;
static constexpr uint16_t OUT_BUF_SIZE = 128;
static_assert(HISTORY + (READ_SIZE - 1) + READ_SIZE <= IN_BUF_SIZE, "a read must always fit");

// One end of the loop: `file`, or else the `size` bytes at `mem`, of which
// the first `used` are read or written; reads of memory go no further than
// `stop`, the end of the current piece.
struct feed_end {
    FILE *file;
    uint8_t *mem;
    size_t size;
    size_t used;
    size_t stop;
};

// Where the input of a run starts: the dictionary's bytes before it, and the
// flush points of an input in memory.
struct feed_start {
    const uint8_t *dict;
    size_t dict_len;
    const size_t *flushes;
    size_t n_flushes;
};

// Reads up to n bytes into to and sets *got to their count; false on a read
// error.
static bool read_some(feed_end *src, uint8_t *to, size_t n, size_t *got) {
    if (src->file != nullptr) {
        *got = fread(to, 1, n, src->file);
        return !ferror(src->file);
    }
    *got = n < src->stop - src->used ? n : src->stop - src->used;
    if (*got > 0)
        memcpy(to, src->mem + src->used, *got);
    src->used += *got;
    return true;
}

// Writes n bytes; false when they are not all written (memory: no room).
static bool write_all(feed_end *dst, const uint8_t *from, size_t n) {
    if (dst->file != nullptr)
        return fwrite(from, 1, n, dst->file) == n; // also when n is 0: a write of nothing
    if (n > dst->size - dst->used)
        return false;
    if (n > 0)
        memcpy(dst->mem + dst->used, from, n);
    dst->used += n;
    return true;
}

static brute_result feed(feed_end *input, feed_end *output, const feed_start &start,
                         uint64_t *in_count, uint64_t *out_count) {
    uint8_t in_buf[IN_BUF_SIZE];
    uint8_t out_buf[OUT_BUF_SIZE];
    uint16_t read_pos = 0; // next byte to encode; also the history bytes before it
    uint16_t avail = 0;    // bytes read from read_pos on, not yet encoded
    *in_count = 0;
    *out_count = 0;
    in_pos = 0;
    if (start.dict_len > 0) {
        const size_t h = start.dict_len < HISTORY ? start.dict_len : HISTORY;
        memcpy(in_buf, start.dict + (start.dict_len - h), h);
        read_pos = static_cast<uint16_t>(h);
        in_pos = static_cast<uint32_t>(h);
    }

    // One piece per flush point, then the rest.
    for (size_t piece = 0;; piece++) {
        input->stop = piece < start.n_flushes ? start.flushes[piece] : input->size;
        do {
            if (avail < READ_SIZE) {
                size_t got = 0;
                const bool ok = read_some(input, in_buf + read_pos + avail, READ_SIZE, &got);
                *in_count += got;
                if (!ok)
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
            if (!write_all(output, out_buf, w))
                return BRUTE_WRITE_FAILED;
            *out_count += w;
        } while (avail != 0);
        if (piece >= start.n_flushes)
            return BRUTE_DONE;
    }
}

brute_result brute_compress_file(FILE *input, FILE *output, uint64_t *in_count,
                                 uint64_t *out_count) {
    feed_end in = {input, nullptr, 0, 0, 0};
    feed_end out = {output, nullptr, 0, 0, 0};
    return feed(&in, &out, feed_start{nullptr, 0, nullptr, 0}, in_count, out_count);
}

size_t brute_compress_mem(const uint8_t *in, size_t n, uint8_t *out, size_t out_cap) {
    return brute_compress_mem_dict(nullptr, 0, in, n, nullptr, 0, out, out_cap);
}

size_t brute_compress_mem_dict(const uint8_t *dict, size_t dict_len, const uint8_t *in, size_t n,
                               const size_t *flushes, size_t n_flushes, uint8_t *out,
                               size_t out_cap) {
    // Only read, never written through.
    feed_end from = {nullptr, const_cast<uint8_t *>(in), n, 0, 0};
    feed_end to = {nullptr, out, out_cap, 0, 0};
    uint64_t in_count = 0;
    uint64_t out_count = 0;
    if (feed(&from, &to, feed_start{dict, dict_len, flushes, n_flushes}, &in_count, &out_count) !=
        BRUTE_DONE)
        return SIZE_MAX;
    return static_cast<size_t>(out_count);
}
