// SPDX-License-Identifier: MIT
//
// Long-key levels of the match finder (internal): indexes beside the exact
// two-byte one, each a head table over a hash of a position's first K bytes
// and a chain of 4096 entries, longest key first. See long_keys.cpp for how
// they are kept, match_finder.cpp for how they are searched and why the
// answer stays exact.
#ifndef NIBPAK_COMPRESSOR_LONG_KEYS_H
#define NIBPAK_COMPRESSOR_LONG_KEYS_H

#include "finder.h"

#include <stdint.h>

namespace full_finder {

// The key length of each level, longest first. The last is 3: below it the
// two-byte index answers.
constexpr uint32_t LEVEL_KEY_BYTES[LEVEL_COUNT] = {8, 4, 3};
static_assert(LEVEL_KEY_BYTES[LEVEL_COUNT - 1] == 3, "the two-byte index takes over below 3");

// The hashed key, on the level of K-byte keys, of a position whose first 8
// bytes, as load_le64() gives them, are v: the K bytes are shifted to the top
// (the others fall out), and a multiplication by an odd constant spreads them
// over the top bits, which make the key.
template <uint32_t K> static inline uint32_t level_key(uint64_t v) {
    static_assert(K >= 1 && K <= 8, "a key of 1 to 8 bytes");
    const uint64_t kept = K == 8 ? v : v << (64 - 8 * K);
    return static_cast<uint32_t>((kept * UINT64_C(0x9E3779B97F4A7C15)) >> (64 - LEVEL_HEAD_BITS));
}

// Brings the levels up to the search at cur_pos: enters, in increasing order,
// every position from level_next (but none more than 4096 before cur_pos) up
// to cur_pos - 1, and sets level_next to cur_pos. The caller guarantees that
// the min(4096, cur_pos) bytes before cur are the input's, and 7 bytes at cur.
void enter_long_keys(const tables *t, const uint8_t *cur, uint32_t cur_pos);

} // namespace full_finder

#endif
