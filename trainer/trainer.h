// SPDX-License-Identifier: MIT
//
// The dictionary trainer's parts (internal): the records they share and the
// steps that nibpak_train_dict() (train_dict.cpp) strings together. Host
// side only: every step allocates.
//
//   cover.cpp    the first dictionary: a greedy cover of the pieces that
//                most samples share by segments of the samples;
//   survey.cpp   a dictionary judged by the compressor itself: the samples
//                compressed with it, and what each of its bytes earned;
//   grams.cpp    a region of short strings for the bytes that stay literal
//                or go in 2-byte copies (numbers, mostly);
//   refill.cpp   segments that bridge the places where the copies break;
//   plan.cpp     the dictionary in the making and its layout.
//
// Every step is deterministic: integer arithmetic, byte-wise hashing, sorts
// with a total order, no iteration over unordered containers.
#ifndef NIBPAK_TRAINER_TRAINER_H
#define NIBPAK_TRAINER_TRAINER_H

#include "nibpak.h"

#include <stdint.h>

// Where the dictionary's value is measured: at message position p the first
// p bytes of a dictionary of NIBPAK_MAX_DIST bytes are out of reach, so only a
// message's first NIBPAK_MAX_DIST bytes can copy from it at all. The surveys
// compress no more of a sample than that.
constexpr uint32_t SURVEY_MAX_LEN = NIBPAK_MAX_DIST;

// The samples, back to back: sample i is bytes[start(i), ends[i]), where
// start(0) = 0 and start(i) = ends[i - 1].
struct sample_set {
    const uint8_t *bytes;
    const uint32_t *ends;
    uint32_t n;
};

inline uint32_t sample_start(const sample_set *s, uint32_t i) {
    return i == 0 ? 0 : s->ends[i - 1];
}

// A choice of samples (indices into a sample_set, increasing).
struct sample_pick {
    uint32_t *index;
    uint32_t n;
};

// A piece of a dictionary in the making: `len` bytes at `bytes` (in the
// samples, or in a buffer of the trainer's for a made-up piece), `origin` its
// offset in its sample (0 for a made-up one), `value` what it earned in the
// last survey; `kept` when plan_drop_lowest() leaves it alone.
struct plan_piece {
    const uint8_t *bytes;
    uint32_t len;
    uint32_t origin;
    uint64_t value;
    bool kept;
};

// A dictionary in the making: its pieces in order of value, the most
// valuable first. `room` pieces fit in `pieces`; `bytes` is their length in
// all, at most `cap`, the dictionary's length.
struct plan {
    plan_piece *pieces;
    uint32_t n;
    uint32_t room;
    uint32_t bytes;
    uint32_t cap;
};

// Restores the order below a[i] of the heap a[0, n), in which no element
// comes before one of its children by `before` (so the root is the element
// that comes last): the step of the heaps of the cover, the refill and
// heap_sort().
template <typename T, typename Before> void sift_down(T *a, uint32_t n, uint32_t i, Before before) {
    for (;;) {
        uint32_t top = i;
        const uint32_t l = 2 * i + 1;
        if (l < n && before(a[top], a[l]))
            top = l;
        if (l + 1 < n && before(a[top], a[l + 1]))
            top = l + 1;
        if (top == i)
            return;
        const T t = a[i];
        a[i] = a[top];
        a[top] = t;
        i = top;
    }
}

// Sorts a[0, n) so that no element comes before one it is `before`. With a
// strict total order the result is the same on every machine, whatever the
// sort's own order of work (a heap sort: no allocation, n log n steps).
template <typename T, typename Before> void heap_sort(T *a, uint32_t n, Before before) {
    for (uint32_t i = n / 2; i-- > 0;)
        sift_down(a, n, i, before);
    for (uint32_t end = n; end > 1; end--) {
        const T t = a[0];
        a[0] = a[end - 1];
        a[end - 1] = t;
        sift_down(a, end - 1, 0, before);
    }
}

// plan.cpp ------------------------------------------------------------------

// Appends a piece of `len` bytes as the least valuable (the plan has room
// for it, in pieces and bytes).
void plan_add(plan *p, const uint8_t *bytes, uint32_t len, uint32_t origin);

// Puts a made-up piece of `len` bytes first, as the most valuable, kept
// through plan_drop_lowest() (the plan has room for it).
void plan_add_first(plan *p, const uint8_t *bytes, uint32_t len);

// Copies `from` into `to` (which has as much room).
void plan_copy(plan *to, const plan *from);

// Writes the plan's bytes at `dict` (p->bytes of them) and, at owner[i], the
// index of the piece that dictionary byte i comes from. The most valuable
// piece is laid out last, nearest to the message, where every position of
// every message reaches it; the front, out of reach for all but the starts
// of the messages, takes the pieces that came from near the start of their
// sample: at each offset the least valuable one whose origin lies there or
// before. `placed` is scratch for p->n flags.
void plan_lay_out(const plan *p, uint8_t *dict, uint16_t *owner, uint8_t *placed);

// Keeps the pieces of the highest value per byte, in their order, dropping
// the others from the lowest up until `drop` bytes or more are gone (never a
// kept one). Uses `order` (room for p->n entries) as scratch.
void plan_drop_lowest(plan *p, uint32_t drop, uint32_t *order);

// cover.cpp -----------------------------------------------------------------

// The cover's tables.
struct cover_work {
    uint32_t *slot;  // per sample byte: table slot of the piece starting there
    uint32_t *count; // per slot: samples of the current pick that hold the piece
    uint32_t *mark;  // per slot: scratch
    uint64_t *heap;  // per byte of a pick: a candidate
    uint32_t bits;   // the tables have 2^bits slots
};

// Allocates and fills the tables for `s`, for picks of up to pick_bytes
// sample bytes; false when memory is short (then cover_free() is still to
// be called).
bool cover_init(cover_work *w, const sample_set *s, uint32_t pick_bytes);
void cover_free(cover_work *w);

// Fills the plan `out` up to its cap with segments of up to seg_len bytes
// (seg_len >= 5) of the picked samples, appended as the least valuable,
// greedily: each time the one that brings the pieces held by the most
// picked samples, each piece counted once (by the piece of the plan or the
// first segment that brings it). Adds nothing when no picked sample holds a
// piece that the plan lacks.
void cover_plan(cover_work *w, const sample_set *s, const sample_pick *pick, uint32_t seg_len,
                plan *out);

// survey.cpp ----------------------------------------------------------------

// One token of a stream: `len` bytes at message position `pos`, copied from
// dictionary byte `src` (the first of them), or SRC_LITERAL for literal
// bytes (a literal token or a pair word), SRC_SELF for a copy from the
// message's own earlier bytes.
struct token {
    uint16_t pos;
    uint16_t len;
    int32_t src;
};
constexpr int32_t SRC_LITERAL = -1;
constexpr int32_t SRC_SELF = -2;

// A context and buffers for compressing samples with a dictionary.
struct survey_work {
    nibpak_ctx *ctx;
    uint8_t *out;    // NIBPAK_COMPRESS_BOUND(SURVEY_MAX_LEN) bytes
    token *tokens;   // SURVEY_MAX_LEN tokens
    uint8_t *dict;   // NIBPAK_MAX_DIST bytes: the plan laid out
    uint16_t *owner; // per dictionary byte: its piece
    uint8_t *placed; // NIBPAK_MAX_DIST flags for plan_lay_out()
};
bool survey_init(survey_work *w);
void survey_free(survey_work *w);

// Compresses `msg` (its first SURVEY_MAX_LEN bytes at most, `len` here) with
// the `dict_len` bytes at `dict` and writes its tokens at w->tokens. Returns
// their number; *size receives the stream's length in bytes.
uint32_t survey_tokens(survey_work *w, const uint8_t *dict, uint32_t dict_len, const uint8_t *msg,
                       uint32_t len, uint32_t *size);

// The stream bytes of the picked samples compressed one by one with the
// plan's dictionary.
uint64_t survey_cost(survey_work *w, const plan *p, const sample_set *s, const sample_pick *pick);

// Compresses the picked samples with the plan's dictionary and sets each
// piece's value: the bytes that copies from it saved, L - 2 for a copy of L
// bytes. With `grams` not null, also notes at grams[*n_grams] the 3 bytes
// (as b0 << 16 | b1 << 8 | b2) that start each literal word and each copy of
// 2 bytes, as long as *n_grams is below gram_room.
void survey_values(survey_work *w, plan *p, const sample_set *s, const sample_pick *pick,
                   uint32_t *grams, uint32_t *n_grams, uint32_t gram_room);

// grams.cpp -----------------------------------------------------------------

// Writes at `out` up to `budget` bytes that hold, each once, the 3-byte
// strings most often noted in grams[0, n) (sorted in place), chained where
// one's last two bytes are the next one's first two, and their length at
// *written. False when memory is short (*written is then 0).
bool gram_region(uint32_t *grams, uint32_t n, uint32_t budget, uint8_t *out, uint32_t *written);

// refill.cpp ----------------------------------------------------------------

// Fills the plan up to its cap with short segments of the picked samples,
// each holding strings that, present in the dictionary, would let a copy run
// over a place where the copies of today's dictionary break (at least two
// of the picked samples must want a string for it to count). False when
// memory is short (the plan is then unchanged).
bool refill_plan(survey_work *w, plan *p, const sample_set *s, const sample_pick *pick);

#endif
