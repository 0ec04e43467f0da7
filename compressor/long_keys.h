// SPDX-License-Identifier: MIT
//
// Long-key levels of the match finder (internal): two indexes beside the
// exact two-byte one, each a head table over a hash of a position's first
// K bytes (K = 8 and K = 3) and a chain of 4096 entries, kept exactly like the
// two-byte tables. See long_keys.cpp for how they are kept, match_finder.cpp
// for how they are searched and why the answer stays exact.
#ifndef NIBPAK_COMPRESSOR_LONG_KEYS_H
#define NIBPAK_COMPRESSOR_LONG_KEYS_H

#include "context.h"

#include <stdint.h>

// Bytes a position needs after it, itself included, to be entered: the
// longer key's length.
constexpr uint32_t LEVEL_BYTES = 8;

// The hashed keys of a position whose first 8 bytes, as load_le64() gives
// them, are v: of all 8 bytes, and of the first 3. Multiplying spreads every
// byte into the top bits, which make the key.
static inline uint32_t level8_key(uint64_t v) {
    return static_cast<uint32_t>((v * 0x9E3779B97F4A7C15u) >> (64 - LEVEL_HEAD_BITS));
}
static inline uint32_t level3_key(uint64_t v) {
    return static_cast<uint32_t>(((v & 0xFFFFFF) * 0x9E3779B97F4A7C15u) >> (64 - LEVEL_HEAD_BITS));
}

// Enters the positions pos, pos + 1, ... into both levels, where `remaining`
// bytes are available from p on: the first min(count, remaining - 7), those
// with 8 bytes, none when remaining < 8. Does nothing unless level_next is
// pos (the levels only ever hold every position from the stream's start to
// level_next); afterwards level_next is past the positions entered.
void enter_long_keys(nibpak_ctx *ctx, const uint8_t *p, uint32_t pos, uint32_t count,
                     uint32_t remaining);

// Enters the positions from level_next up to in_pos that were left out for
// want of bytes, now that the window may hold them; the window must hold them
// (at most win_read bytes back), else nothing is entered and the levels stay
// behind, which find_match() notices.
void catch_up_long_keys(nibpak_ctx *ctx);

#endif
