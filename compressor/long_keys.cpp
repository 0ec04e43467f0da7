// SPDX-License-Identifier: MIT
//
// Long-key levels: entering positions into the hashed indexes.
//
// Positions go in lazily: a search that needs the levels first enters every
// position since the last such search, in increasing order. Positions more
// than 4096 before the search are left out; no search can reach them, since
// the reach only moves forward. So each level holds every position within
// 4096 of level_next, on its hash's chain, nearest first. Incompressible data,
// whose searches end at the two-byte index, never pays for the levels, and
// neither does a short input: a reset leaves the heads to be cleared by the
// first search that needs them.
//
// Slot p % 4096 of a chain is read only by a search within 4096 of p, before
// position p + 4096 has been entered, as for the two-byte chain.
#include "long_keys.h"

#include <string.h>

// Enters position pos, whose first 8 bytes are v, into level I and those
// after it: one head read, one chain write and one head write each.
template <uint32_t I> static inline void enter(key_level *levels, uint64_t v, uint32_t pos) {
    if constexpr (I < LEVEL_COUNT) {
        key_level &level = levels[I];
        const uint32_t k = level_key<LEVEL_KEY_BYTES[I]>(v);
        level.chain[pos % CHAIN_ENTRIES] = level.head[k];
        level.head[k] = pos + 1;
        enter<I + 1>(levels, v, pos);
    }
}

void enter_long_keys(const nibpak_ctx *ctx, const uint8_t *cur, uint32_t cur_pos) {
    if (!ctx->levels_clear) {
        // The first use since a reset: entries of an earlier stream go.
        for (uint32_t i = 0; i < LEVEL_COUNT; i++)
            memset(ctx->levels[i].head, 0, sizeof ctx->levels[i].head);
        ctx->levels_clear = 1;
    }
    uint32_t behind = cur_pos - ctx->level_next;
    const uint32_t history = cur_pos < HISTORY_SIZE ? cur_pos : HISTORY_SIZE;
    if (behind > history) // also a level_next above cur_pos, after a wrap
        behind = history;
    const uint8_t *p = cur - behind;
    for (uint32_t pos = cur_pos - behind; pos != cur_pos; pos++, p++)
        enter<0>(ctx->levels, load_le64(p), pos);
    ctx->level_next = cur_pos;
}
