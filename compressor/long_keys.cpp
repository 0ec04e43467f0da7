// SPDX-License-Identifier: MIT
//
// Long-key levels: entering positions into the two hashed indexes.
//
// A position enters both levels once its first 8 bytes are known, in
// increasing order, and only in order: the levels hold exactly the positions
// of the stream below level_next. So a chain lists, nearest first, every
// position with the same hash, and a chain slot is read only for a position in
// reach of the search, whose slot the position 4096 later has not yet taken
// (the rule of the two-byte chain). After a back-reference whose end lies
// fewer than 8 bytes before the last byte in the window, the last positions
// wait: encode_window() enters them once the next input has arrived, before
// any search. Until then find_match() sees level_next behind the search and
// leaves the levels alone.
#include "long_keys.h"

#include "bits.h"

// Enters position pos, whose first 8 bytes are v, into both levels.
static inline void enter_one(nibpak_ctx *ctx, uint64_t v, uint32_t pos) {
    const uint32_t slot = pos % CHAIN_ENTRIES;
    const uint32_t k8 = level8_key(v);
    const uint32_t k3 = level3_key(v);
    ctx->level8.chain[slot] = ctx->level8.head[k8];
    ctx->level8.head[k8] = pos + 1;
    ctx->level3.chain[slot] = ctx->level3.head[k3];
    ctx->level3.head[k3] = pos + 1;
}

void enter_long_keys(nibpak_ctx *ctx, const uint8_t *p, uint32_t pos, uint32_t count,
                     uint32_t remaining) {
    if (ctx->level_next != pos)
        return;
    uint32_t n = remaining >= LEVEL_BYTES ? remaining - (LEVEL_BYTES - 1) : 0;
    if (n > count)
        n = count;
    for (uint32_t i = 0; i < n; i++)
        enter_one(ctx, load_le64(p + i), pos + i);
    ctx->level_next = pos + n;
}

void catch_up_long_keys(nibpak_ctx *ctx) {
    const uint32_t behind = ctx->in_pos - ctx->level_next;
    if (behind == 0 || behind > ctx->win_read)
        return;
    const uint32_t first = ctx->win_read - behind;
    enter_long_keys(ctx, ctx->window + first, ctx->level_next, behind,
                    static_cast<uint32_t>(ctx->win_fill - first));
}
