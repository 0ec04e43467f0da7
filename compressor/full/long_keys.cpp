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

namespace full_finder {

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

// Sets chain entry p % 4096 to p for every position p in [from, to): each of
// these positions follows another with the same key, p - 1, whose entry
// value is p. A plain loop per stretch of slots up to where they wrap, which
// compilers turn into vector stores.
static void link_to_previous(uint32_t *chain, uint32_t from, uint32_t to) {
    while (from != to) {
        const uint32_t slot = from % CHAIN_ENTRIES;
        uint32_t n = CHAIN_ENTRIES - slot;
        if (n > to - from)
            n = to - from;
        uint32_t *const entries = chain + slot;
        for (uint32_t i = 0; i < n; i++)
            entries[i] = from + i;
        from += n;
    }
}

// Enters the positions [pos, end), all within one run of the byte x whose
// first 8 bytes are x too, into every level: one key per level for them all,
// the first position linked to the head as usual, each other one to the
// position before it, and the head to the last. The same tables as entering
// them one by one, for a few stores per position.
template <uint32_t I>
static inline void enter_run(key_level *levels, uint64_t xs, uint32_t pos, uint32_t end) {
    if constexpr (I < LEVEL_COUNT) {
        static_assert(LEVEL_KEY_BYTES[I] <= 8, "8 bytes of a run give every level's key");
        key_level &level = levels[I];
        const uint32_t k = level_key<LEVEL_KEY_BYTES[I]>(xs);
        level.chain[pos % CHAIN_ENTRIES] = level.head[k];
        link_to_previous(level.chain, pos + 1, end);
        level.head[k] = end;
        enter_run<I + 1>(levels, xs, pos, end);
    }
}

void enter_long_keys(const tables *t, const uint8_t *cur, uint32_t cur_pos) {
    if (!t->levels_clear) {
        // The first use since a reset: entries of an earlier stream go.
        for (uint32_t i = 0; i < LEVEL_COUNT; i++)
            memset(t->levels[i].head, 0, sizeof t->levels[i].head);
        t->levels_clear = 1;
    }
    uint32_t behind = cur_pos - t->level_next;
    const uint32_t history = cur_pos < NIBPAK_MAX_DIST ? cur_pos : NIBPAK_MAX_DIST;
    if (behind > history) // also a level_next above cur_pos, after a wrap
        behind = history;
    const uint8_t *p = cur - behind;
    uint32_t pos = cur_pos - behind;
    while (pos != cur_pos) {
        const uint64_t v = load_le64(p);
        const uint64_t xs = (v & 0xFF) * UINT64_C(0x0101010101010101);
        if (v != xs || cur_pos - pos < 2 || load_le64(p + 1) != xs) {
            enter<0>(t->levels, v, pos);
            pos++;
            p++;
            continue;
        }
        // A run: positions whose 8 bytes are all x, up to cur_pos. Position
        // pos + n is one when pos + n - 1 is and byte pos + n + 7 is x too,
        // so the run is followed 8 bytes at a time (reading no further than
        // 14 bytes after cur).
        const uint32_t left = cur_pos - pos;
        uint32_t n = 2;
        while (n + 8 <= left && load_le64(p + n + 7) == xs)
            n += 8;
        while (n < left && p[n + 7] == p[0])
            n++;
        enter_run<0>(t->levels, xs, pos, pos + n);
        pos += n;
        p += n;
    }
    t->level_next = cur_pos;
}

} // namespace full_finder
