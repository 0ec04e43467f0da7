// SPDX-License-Identifier: MIT
//
// Token decoder (internal): decode_run(), the one loop that carries out the
// decoding rules over a run of words, decode_words(), its form for a single
// output buffer, decode_run_inplace(), its form for input that lies in the
// output buffer, and decode_run_dict(), its form with a dictionary before
// the output. nibpak_dec_buf() and the streaming decoder decode through
// decode_run(), nibpak_dec_inplace() through decode_run_inplace(),
// nibpak_dec_buf_dict() through decode_run_dict().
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

// Why a run stopped. In every case the word at *in_next (if any) is not
// decoded: it is neither taken nor counted.
enum decode_stop : int {
    DECODE_INPUT_END,    // fewer than 2 input bytes are left
    DECODE_NO_ROOM,      // the next word's output would pass out_end
    DECODE_BAD_DISTANCE, // the next word is a back-reference reaching before the output
};

// A run of words to decode: the input from `in` to `in_end`, the output
// from `out` to `out_end`, and where the bytes that back-references copy lie.
// `lo` is the start of the decoded output in the output buffer, or of a ring
// holding the latest output. With `wrap` 0 a back-reference whose distance is
// greater than the bytes from `lo` to the output position fails; with `wrap`
// above 0 the output buffer is a ring of `wrap` bytes from `lo` (written in a
// straight line past its end, see the streaming decoder), and such a source
// lies `wrap` bytes further up.
struct decode_span {
    const uint8_t *in;
    const uint8_t *in_end;
    uint8_t *out;
    uint8_t *out_end;
    const uint8_t *lo;
    size_t wrap;
};

// Decodes the words from s->in on, in order, writing their bytes from s->out
// on. Before each word it works out the word's size and stops when that
// would pass out_end; it stops at a back-reference reaching before the
// output, and when fewer than 2 input bytes remain. A literal token whose
// pair words are not all there, or do not all fit, leaves them pending in
// `dec` and goes on word by word. On return s->in and s->out lie just past
// the last word decoded, and `dec` holds the pending pair count after it.
//
// The bytes from s->out to out_end may be overwritten beyond the ones
// decoded (the fast copies write whole blocks); nothing at or past out_end
// is written, and nothing at or past in_end is read.
//
// The caller guarantees: lo <= out <= out_end, all in one buffer; the input
// does not overlap [lo, out_end); `dec` is not null.
decode_stop decode_run(nibpak_dec *dec, decode_span *s);

// decode_run() with the input in the same buffer as the output, above it
// (decoding in place): `out_end` is the end of the buffer, where the input
// ends too, and `wrap` is 0. Each word's bytes may reach the end of its own
// two bytes and no further, so that no input byte is written before it is
// read: a back-reference whose bytes would pass that stops the run with
// DECODE_NO_ROOM (literal tokens and pair words produce fewer bytes than
// they take, and always fit). Nothing past the output position is written
// that the run has not yet read, and nothing outside [lo, in_end) is
// touched. The bytes are those of decode_run(); the same stops otherwise.
decode_stop decode_run_inplace(nibpak_dec *dec, decode_span *s);

// decode_run() with a dictionary: the `dict_len` bytes before `dict_end`
// (at most 4096, in memory of their own, not overlapping [lo, out_end) and
// only read) come right before `lo`, and a back-reference may reach them:
// it fails only when its distance is greater than the bytes from `lo` to the
// output position and `dict_len` together. `wrap` is 0. Nothing of the
// dictionary outside those bytes is read. The same stops and contract as
// decode_run() otherwise; with `dict_len` 0, its very results.
decode_stop decode_run_dict(nibpak_dec *dec, decode_span *s, const uint8_t *dict_end,
                            size_t dict_len);

// decode_run() into one output buffer whose decoded output starts at
// `start`: a back-reference whose distance is greater than the bytes from
// `start` to the output position stops the run. The cursors are *in_next and
// *out_next; otherwise the same contract as above.
static inline decode_stop decode_words(nibpak_dec *dec, const uint8_t **in_next,
                                       const uint8_t *in_end, uint8_t **out_next, uint8_t *out_end,
                                       const uint8_t *start) {
    decode_span s = {*in_next, in_end, *out_next, out_end, start, 0};
    const decode_stop stop = decode_run(dec, &s);
    *in_next = s.in;
    *out_next = s.out;
    return stop;
}

// True when the `a_len` bytes at `a` and the `b_len` bytes at `b` share one.
static inline bool regions_overlap(const void *a, size_t a_len, const void *b, size_t b_len) {
    const uintptr_t x = reinterpret_cast<uintptr_t>(a);
    const uintptr_t y = reinterpret_cast<uintptr_t>(b);
    return a_len > 0 && b_len > 0 && x < y + b_len && y < x + a_len;
}

#endif
