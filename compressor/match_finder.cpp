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
//   - Keys are exact, so every candidate on a chain normally starts with the
//     same two bytes as the current position. The key is never trusted all the
//     same: every length is counted from byte 0 on the real window bytes (once
//     positions wrap past 2^32 an entry may name a candidate with other bytes).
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
// Speed
//   A walk is a chain of dependent loads (the next candidate is read from the
//   chain entry of this one), so its cost is set by how little else each step
//   does. With 16 bytes to match (every search while streaming) a step compares
//   the candidate with two 8-byte loads and keeps the best through one
//   branch-free maximum; a test "does it differ at best_len?" would be as
//   costly and its branch, taken at random on data with long chains, is not.
//   Shorter searches, near the end of the input, compare byte by byte and
//   skip a candidate that differs at index best_len before counting it.
//
// Memory: 256 KiB head table plus 16 KiB chain table, both in the context.
#include "match_finder.h"

#include "builtins.h"

#include <string.h>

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
    // Only positions with a following byte are entered: the first
    // min(count, remaining - 1), none when remaining < 2.
    uint32_t n = count;
    if (n >= remaining)
        n = remaining > 0 ? remaining - 1 : 0;
    uint32_t *const head = ctx->head;
    for (uint32_t i = 0; i < n; i++) {
        const uint16_t key = pair_key(p + i);
        ctx->chain[(pos + i) % CHAIN_ENTRIES] = head[key];
        head[key] = pos + i + 1;
    }
}

// Loads 8 bytes from p, at any alignment.
static inline uint64_t load64(const uint8_t *p) {
    uint64_t v;
    memcpy(&v, p, sizeof v);
    return v;
}

// The index of the first differing byte of two 8-byte loads whose XOR is x
// (x != 0): the lowest differing byte in memory order.
static inline uint32_t first_difference(uint64_t x) {
    return (host_is_big_endian() ? count_leading_zeros64(x) : count_trailing_zeros64(x)) / 8;
}

// Writes a found match and returns true.
static inline bool found(uint16_t *len, uint16_t *dist, uint32_t n, uint32_t d) {
    *len = static_cast<uint16_t>(n);
    *dist = static_cast<uint16_t>(d);
    return true;
}

// Both walks below share this bound. Nothing lies more than cur_pos bytes
// back, so limiting max_dist to cur_pos changes no answer; then one unsigned
// test ends the walk: e = cur_pos - cand, the distance minus one, is below the
// reach exactly when the candidate is a position below cur_pos at most
// max_dist back. An empty entry (0) and an entry at or above cur_pos both
// wrap to e >= reach. The candidate's bytes start at cur - 1 - e.

// The walk for max_len < 16: byte-by-byte counting, skipping a candidate that
// differs at index best_len (it matches at most best_len bytes, so it can
// neither beat the best nor reach max_len, which is above best_len).
static bool find_match_short(const nibpak_ctx *ctx, const uint8_t *cur, uint32_t cur_pos,
                             uint32_t reach, uint16_t max_len, uint16_t min_len, uint16_t *len,
                             uint16_t *dist) {
    const uint32_t *const chain = ctx->chain;
    const uint8_t *const before = cur - 1;
    uint32_t cand = ctx->head[pair_key(cur)];
    uint16_t best_len = 0;
    uint32_t best_e = 0;

    for (uint32_t steps = CHAIN_ENTRIES; steps != 0; steps--) {
        const uint32_t e = cur_pos - cand;
        if (e >= reach)
            break;
        const uint8_t *const m = before - e;
        cand = chain[(cand - 1) % CHAIN_ENTRIES]; // read before c's slot could matter
        if (m[best_len] != cur[best_len])
            continue;
        const uint16_t n = match_length(cur, m, max_len);
        if (n == max_len)
            return found(len, dist, n, e + 1);
        if (n > best_len) {
            best_len = n;
            best_e = e;
        }
    }
    if (best_len < min_len)
        return false;
    return found(len, dist, best_len, best_e + 1);
}

bool find_match(const nibpak_ctx *ctx, const uint8_t *cur, uint32_t cur_pos, uint16_t max_dist,
                uint16_t max_len, uint16_t min_len, uint16_t *len, uint16_t *dist) {
    const uint32_t reach = max_dist < cur_pos ? max_dist : cur_pos;
    if (max_len != NIBPAK_MAX_MATCH)
        return find_match_short(ctx, cur, cur_pos, reach, max_len, min_len, len, dist);

    // 16 bytes are readable at cur, and so at every candidate, which lies
    // before cur. A candidate may overlap cur: nothing is written.
    const uint32_t *const chain = ctx->chain;
    const uint8_t *const before = cur - 1;
    const uint64_t cur_lo = load64(cur);
    const uint64_t cur_hi = load64(cur + 8);
    uint32_t cand = ctx->head[pair_key(cur)];
    // The best so far as one number: length in bits 48 and up, then the steps
    // left (a larger count is an earlier, nearer candidate, so the first of
    // equally long matches wins), then e. Its maximum is the walk's result.
    uint64_t best = 0;
    // The entry of candidate c = cand - 1 lies at slot cand % 4096 - 1, except
    // for cand % 4096 == 0 (slot 4095). Addressing it from the entry below the
    // table keeps the subtraction off the chain of dependent loads; that entry
    // itself is never read. (About a tenth of the walk's time.)
    const uintptr_t below_chain = reinterpret_cast<uintptr_t>(chain) - sizeof *chain;

    for (uint32_t steps = CHAIN_ENTRIES; steps != 0; steps--) {
        const uint32_t e = cur_pos - cand;
        if (e >= reach)
            break;
        const uint8_t *const m = before - e;
        // The next candidate, read before c's slot could matter.
        const uintptr_t slot_above = cand % CHAIN_ENTRIES;
        if (slot_above != 0)
            cand = *reinterpret_cast<const uint32_t *>(below_chain + slot_above * sizeof *chain);
        else
            cand = chain[CHAIN_ENTRIES - 1];
        // Counted from byte 0 on the window itself: the key is not trusted.
        const uint64_t lo = load64(m) ^ cur_lo;
        const uint64_t hi = load64(m + 8) ^ cur_hi;
        if ((lo | hi) == 0)
            return found(len, dist, NIBPAK_MAX_MATCH, e + 1);
        const uint32_t n = lo != 0 ? first_difference(lo) : 8 + first_difference(hi);
        const uint64_t score = (uint64_t{n} << 48) | (uint64_t{steps} << 32) | e;
        best = score > best ? score : best;
    }
    const uint32_t best_len = static_cast<uint32_t>(best >> 48);
    if (best_len < min_len)
        return false;
    return found(len, dist, best_len, static_cast<uint32_t>(best) + 1);
}
