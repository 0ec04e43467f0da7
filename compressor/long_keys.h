// SPDX-License-Identifier: MIT
//
// Long-key levels of the match finder (internal): four indexes beside the
// exact two-byte one, each a head table over a hash of a position's first
// K bytes (K = 8, 5, 4, 3) and a chain of 4096 entries. See long_keys.cpp for
// how they are kept, match_finder.cpp for how they are searched and why the
// answer stays exact.
#ifndef NIBPAK_COMPRESSOR_LONG_KEYS_H
#define NIBPAK_COMPRESSOR_LONG_KEYS_H

#include "context.h"

#include <stdint.h>

// The key length of each level, longest first.
constexpr uint32_t LEVEL_KEY_BYTES[LEVEL_COUNT] = {8, 5, 4, 3};

// The hashed key, on a level of key_bytes, of a position whose first 8 bytes,
// as load_le64() gives them, are v. Multiplying spreads every kept byte into
// the top bits, which make the key.
static inline uint32_t level_key(uint64_t v, uint32_t key_bytes) {
    const uint64_t kept = key_bytes >= 8 ? v : v & ((uint64_t{1} << (8 * key_bytes)) - 1);
    return static_cast<uint32_t>((kept * 0x9E3779B97F4A7C15u) >> (64 - LEVEL_HEAD_BITS));
}

// Brings the levels up to the search at cur_pos: enters, in increasing order,
// every position from level_next (but none more than 4096 before cur_pos) up
// to cur_pos - 1, and sets level_next to cur_pos. The caller guarantees that
// the min(4096, cur_pos) bytes before cur are the input's, and 7 bytes at cur.
void enter_long_keys(const nibpak_ctx *ctx, const uint8_t *cur, uint32_t cur_pos);

#endif
