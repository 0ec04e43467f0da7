// SPDX-License-Identifier: MIT
//
// Match finder (internal): the longest earlier match at a position, through an
// exact index of two-byte keys with long-key levels in front (long_keys.h).
// See match_finder.cpp for the algorithm.
#ifndef NIBPAK_COMPRESSOR_MATCH_FINDER_H
#define NIBPAK_COMPRESSOR_MATCH_FINDER_H

#include "context.h"

#include <stdint.h>

// The key of the position whose bytes start at p: p[0] * 256 + p[1].
// Reads two bytes.
static inline uint16_t pair_key(const uint8_t *p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

// The number of leading indices i < limit with a[i] == b[i]. b may lie before
// a and overlap it: bytes are compared one at a time, first to last.
uint16_t match_length(const uint8_t *a, const uint8_t *b, uint16_t limit);

// Enters position pos, whose bytes start at p (two are read), into the
// two-byte index (the long-key levels are filled by the searches).
// Positions must be entered in increasing order, after any search made there.
static inline void insert_position(nibpak_ctx *ctx, const uint8_t *p, uint32_t pos) {
    const uint16_t key = pair_key(p);
    ctx->chain[pos % CHAIN_ENTRIES] = ctx->head[key];
    ctx->head[key] = pos + 1;
}

// Enters the first min(count, remaining - 1) positions from pos, where
// `remaining` bytes are available from p on: a position is entered only when
// it has a following byte. None when remaining < 2.
void insert_run(nibpak_ctx *ctx, const uint8_t *p, uint32_t pos, uint16_t count,
                uint32_t remaining);

// Searches for the longest match of the bytes at cur within max_dist bytes
// back. The caller guarantees:
//   - 2 <= min_len <= max_len <= 16 and max_len bytes are readable at cur;
//   - max_dist <= min(4096, cur_pos), and the min(4096, cur_pos) bytes
//     before cur are the input's (the window holds them);
//   - every position below cur_pos with a following byte has been entered, and
//     none at or above it.
// Returns true with *len and *dist set when a match of at least min_len bytes
// exists: the longest, the nearest among equally long ones, or the first that
// reaches max_len. Returns false otherwise and leaves *len and *dist alone.
// May bring the long-key levels up to cur_pos (their fields are mutable),
// which changes no later answer; changes nothing else in the context, so the
// same search repeated gives the same answer.
bool find_match(const nibpak_ctx *ctx, const uint8_t *cur, uint32_t cur_pos, uint16_t max_dist,
                uint16_t max_len, uint16_t min_len, uint16_t *len, uint16_t *dist);

#endif
