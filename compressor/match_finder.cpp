// SPDX-License-Identifier: MIT
//
// Match finder: head and chain tables over exact two-byte keys.
//
// Algorithm
//   The head table maps each of the 65,536 two-byte keys to the latest
//   position entered with that key (stored as position + 1, 0 for none); the
//   chain table links each position to the previous one with the same key, in
//   slot position % 4096. Walking from a head entry along the chain visits the
//   positions with that key from the nearest backwards.
//
// Properties
//   - Keys are exact, so every candidate on a chain starts with the same two
//     bytes as the current position. The comparison still counts from byte 0:
//     every match is checked against the real window bytes.
//   - A walk ends at the first candidate beyond max_dist, at the first one
//     that reaches max_len ("won't find better"), or after 4096 candidates,
//     which no walk within a distance of 4096 can exceed.
//   - Slot reuse is safe: a chain entry is read only for a candidate c with
//     cur_pos - c <= 4096, and the position that would overwrite its slot,
//     c + 4096, is then not yet entered. So the chain table never needs
//     clearing, not even between streams.
//   - Only a strictly longer match replaces the best one, so among equally
//     long matches the nearest wins. The result equals that of a scan over
//     the distances 1, 2, ..., max_dist in increasing order.
//
// Memory: 256 KiB head table plus 16 KiB chain table, both in the context.
#include "match_finder.h"

uint16_t pair_key(const uint8_t *p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

uint16_t match_length(const uint8_t *a, const uint8_t *b, uint16_t limit) {
    uint16_t i = 0;
    while (i < limit && a[i] == b[i])
        i++;
    return i;
}

void insert_position(nibpak_ctx *ctx, const uint8_t *p, uint32_t pos) {
    const uint16_t key = pair_key(p);
    ctx->chain[pos % CHAIN_ENTRIES] = ctx->head[key];
    ctx->head[key] = pos + 1;
}

void insert_run(nibpak_ctx *ctx, const uint8_t *p, uint32_t pos, uint16_t count,
                uint32_t remaining) {
    for (uint32_t i = 0; i < count; i++) {
        if (i + 1 >= remaining)
            return; // this position has no following byte, nor has any later one
        insert_position(ctx, p + i, pos + i);
    }
}

bool find_match(const nibpak_ctx *ctx, const uint8_t *cur, uint32_t cur_pos, uint16_t max_dist,
                uint16_t max_len, uint16_t min_len, uint16_t *len, uint16_t *dist) {
    uint32_t cand = ctx->head[pair_key(cur)];
    uint16_t best_len = 0;
    uint16_t best_dist = 0;

    for (uint32_t steps = 0; cand != 0 && steps < CHAIN_ENTRIES; steps++) {
        const uint32_t c = cand - 1;
        if (c >= cur_pos)
            break;
        const uint32_t d = cur_pos - c;
        if (d > max_dist)
            break;
        cand = ctx->chain[c % CHAIN_ENTRIES]; // read before c's slot could matter
        const uint16_t n = match_length(cur, cur - d, max_len);
        if (n == max_len) {
            *len = n;
            *dist = static_cast<uint16_t>(d);
            return true;
        }
        if (n > best_len) {
            best_len = n;
            best_dist = static_cast<uint16_t>(d);
        }
    }
    if (best_len < min_len)
        return false;
    *len = best_len;
    *dist = best_dist;
    return true;
}
