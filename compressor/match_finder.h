// SPDX-License-Identifier: MIT
//
// Match finder (internal): the longest earlier match at a position, asked for
// by the token encoder, over an index of the positions that the encoder has
// consumed. The calls here are the contract that both finders keep (see
// selected_finder.h); each forwards to the chosen finder, with the context's
// `tables` as its state.
#ifndef NIBPAK_COMPRESSOR_MATCH_FINDER_H
#define NIBPAK_COMPRESSOR_MATCH_FINDER_H

#include "context.h"

#include <stdint.h>

// Enters position pos, whose bytes start at p (two are read), into the index.
// Positions must be entered in increasing order, after any search made there,
// and only those with a following byte.
static inline void insert_position(nibpak_ctx *ctx, const uint8_t *p, uint32_t pos) {
    finder::insert_position(&ctx->tables, p, pos);
}

// Enters the first min(count, remaining - 1) positions from pos, where
// `remaining` bytes are available from p on: a position is entered only when
// it has a following byte. None when remaining < 2.
static inline void insert_run(nibpak_ctx *ctx, const uint8_t *p, uint32_t pos, uint16_t count,
                              uint32_t remaining) {
    finder::insert_run(&ctx->tables, p, pos, count, remaining);
}

// Enters the n bytes at p (1 <= n <= 4096) as the history that a new stream
// starts with, positions 0 to n - 1, into tables just reset, without a
// search: afterwards the finder stands as if positions 0 to n - 2 had been
// entered one by one (each finder's tables are then what entering them with
// the searches between would have left). The caller enters position n - 1
// with insert_position() once the byte after it is in the window, before the
// first search.
static inline void enter_history(nibpak_ctx *ctx, const uint8_t *p, uint32_t n) {
    finder::enter_history(&ctx->tables, p, n);
}

// Searches for the longest match of the bytes at cur within max_dist bytes
// back. The caller guarantees:
//   - 2 <= min_len <= max_len <= 16 and max_len bytes are readable at cur;
//   - max_dist <= min(4096, cur_pos), and the min(4096, cur_pos) bytes
//     before cur are the input's (the window holds them);
//   - every position below cur_pos with a following byte has been entered, and
//     none at or above it.
// Returns true with *len and *dist set when a match of at least min_len bytes
// exists: the longest, the nearest among equally long ones, or the first that
// reaches max_len (what an exhaustive scan of the distances 1, 2, ...,
// max_dist finds). Returns false otherwise and leaves *len and *dist alone.
// A finder may bring lazily kept parts of its tables up to cur_pos, which
// changes no later answer; nothing else changes, so the same search repeated
// gives the same answer.
static inline bool find_match(const nibpak_ctx *ctx, const uint8_t *cur, uint32_t cur_pos,
                              uint16_t max_dist, uint16_t max_len, uint16_t min_len, uint16_t *len,
                              uint16_t *dist) {
    return finder::find_match(&ctx->tables, cur, cur_pos, max_dist, max_len, min_len, len, dist);
}

// A hint that a search will soon be made at the position whose bytes start at
// p (two are read): the finder may fetch what the search reads first.
static inline void prefetch_search(const nibpak_ctx *ctx, const uint8_t *p) {
    finder::prefetch_search(&ctx->tables, p);
}

#endif
