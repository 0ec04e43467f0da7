// SPDX-License-Identifier: MIT
//
// Token decoder (internal): the decoding rules of the format, each written
// once, and decode_words(), the one loop that applies them to a run of words.
// nibpak_dec_word(), nibpak_dec_buf() and the streaming decoder all decode
// through these: the word call through decode_word(), the other two through
// decode_words().
#ifndef NIBPAK_FORMAT_TOKEN_DECODER_H
#define NIBPAK_FORMAT_TOKEN_DECODER_H

#include "nibpak.h"

#include <stddef.h>
#include <stdint.h>

// The word at in: two bytes, low byte first. Words are passed around as
// 32-bit values from 0 to 0xFFFF, which spares the compiler 16-bit arithmetic.
static inline uint32_t word_at(const uint8_t *in) {
    return static_cast<uint32_t>(in[0] | (in[1] << 8));
}

// With no pair words pending, a word below 0x1000 is a literal token (its
// high byte, the pair count, is below 16) and any other a back-reference.
static inline bool is_literal_token(uint32_t word) {
    return word < 0x1000;
}

// Distance (1..4096) and length (2..16) of a back-reference token: both are
// stored minus one, the distance in the low 12 bits, the length in the top 4.
static inline size_t backref_distance(uint32_t word) {
    return static_cast<size_t>(word & 0x0FFF) + 1;
}
static inline size_t backref_length(uint32_t word) {
    return (static_cast<size_t>(word) >> 12) + 1;
}

// The bytes that `word` produces when it comes next, worked out before it is
// decoded: 2 for a pair word, 1 for a literal token, its length for a
// back-reference.
static inline size_t word_size(const nibpak_dec *dec, uint32_t word) {
    if (dec->pending_pairs > 0)
        return 2;
    return is_literal_token(word) ? 1 : backref_length(word);
}

// Decodes `word` at out, writing exactly its bytes and nothing else. `reach`
// is the number of decoded bytes right before out that a back-reference may
// copy from. Returns the bytes written (1 to 16), or 0 for a back-reference
// whose distance is greater than `reach`, in which case nothing is written
// and `dec` is unchanged. The caller guarantees room for word_size() bytes.
size_t decode_word(nibpak_dec *dec, uint8_t *out, uint32_t word, size_t reach);

// Why decode_words() stopped. In every case the word at *in_next (if any) is
// not decoded: it is neither taken nor counted.
enum decode_stop {
    DECODE_INPUT_END,    // fewer than 2 input bytes are left
    DECODE_NO_ROOM,      // the next word's output would pass out_end
    DECODE_BAD_DISTANCE, // the next word is a back-reference reaching before start
};

// Decodes the words from *in_next on, in order, with the effect that
// decode_word() gives each of them, writing their bytes from *out_next on.
// Before each word it works out the word's size and stops when that would
// pass out_end; it stops at a back-reference whose distance is greater than
// the bytes from `start` to the output position, and when fewer than 2 input
// bytes remain. On return *in_next and *out_next lie just past the last word
// decoded, and `dec` holds the pending pair count after it.
//
// The bytes from *out_next to out_end may be overwritten beyond the ones
// decoded (the fast copies write whole blocks); nothing at or past out_end
// is written, and nothing at or past in_end is read.
//
// The caller guarantees: start <= *out_next <= out_end, all in one buffer;
// the input does not overlap [start, out_end); `dec` is not null.
decode_stop decode_words(nibpak_dec *dec, const uint8_t **in_next, const uint8_t *in_end,
                         uint8_t **out_next, uint8_t *out_end, const uint8_t *start);

// True when the `a_len` bytes at `a` and the `b_len` bytes at `b` share one.
static inline bool regions_overlap(const void *a, size_t a_len, const void *b, size_t b_len) {
    const uintptr_t x = reinterpret_cast<uintptr_t>(a);
    const uintptr_t y = reinterpret_cast<uintptr_t>(b);
    return a_len > 0 && b_len > 0 && x < y + b_len && y < x + a_len;
}

#endif
