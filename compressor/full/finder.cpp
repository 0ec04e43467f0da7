// SPDX-License-Identifier: MIT
//
// Match finder: the exact two-byte index, with three long-key levels in front.
//
// Algorithm
//   Indexes of the earlier positions, each a head table (the latest position
//   with a key, as position + 1, 0 for none) and a chain table (slot p % 4096
//   links position p to the previous one with its key):
//     - the two-byte index, exact: 65,536 keys, one per pair of bytes, kept
//       up to date by insert_run() for every consumed position;
//     - three levels with keys hashed from a position's first 8, 4 and 3
//       bytes (long_keys.h), filled only when a search needs them.
//   The answer is the longest match within reach, the nearest of equally long
//   ones. A search with 16 bytes ahead (every search while streaming) goes:
//     1. No position with the current two bytes in reach (the two-byte head):
//        no match at all.
//     2. While the levels are idle (more than IDLE_LAG positions behind), the
//        two-byte chain is walked for at most BRIEF_STEPS candidates; when it
//        ends within them, the walk has seen every candidate and answers.
//     3. Otherwise the levels are brought up to the search, then walked from
//        the longest key down. Level K, below a level of key J that found
//        nothing, looks for lengths K to J - 1 (level 8: 8 to 16): the longest
//        (then nearest) candidate that really matches K bytes or more is the
//        answer, and the first to reach J - 1 ends the walk. On level 3
//        (lengths 3 only) that is the first real match.
//     4. If no level found anything, nothing matches more than 2 bytes: with
//        min_len 3 there is no match, with min_len 2 the answer is the
//        nearest position with the current two bytes, the two-byte head.
//   Shorter searches (the last 16 bytes of the input), and those in the
//   first PLAIN_HISTORY positions, walk the two-byte chain alone, as the plain
//   rule says: every candidate in reach, nearest
//   first, a strictly longer one replacing the best, the first of max_len
//   bytes ending the walk.
//
//   Runs. Where the current position starts a run of r >= K copies of a byte
//   x (r counted up to 16), level K's chain holds every position of every
//   earlier run of x with K copies ahead, one after the other. Within one such
//   run [s, t) (t is the first byte after it), a position c matches t - c
//   bytes when t - c < r, r bytes when t - c > r, and r plus what follows both
//   runs when t - c = r. So the longest of the run's positions, nearest
//   first, is c* = max(t - r, s): when the walk meets the run at c (its
//   nearest position on the chain), it finds t from the length at c, reads
//   back to s (never below the farthest byte in reach), counts c* alone and
//   goes on at the chain entry of s, the nearest position before the run. A
//   walk then takes a step per earlier run, not per position.
//
// Properties (why the answer is exact)
//   - When a level is walked it holds every position within 4096 before the
//     search (long_keys.cpp), so a position that shares K bytes with the
//     current one, which has the same hash, lies on level K's chain, nearest
//     first. A walk that ends only beyond reach meets all of them in order of
//     distance and keeps the first of the longest: exactly the longest-nearest
//     answer whenever a match of K bytes or more exists; and when none of K
//     exists, none longer does. Collisions (same hash, other bytes) match
//     fewer than K bytes and are passed over.
//   - Level by level, each answers only below the key of the level above, so
//     the first level that finds something holds the longest match; its
//     bound J - 1 is the longest possible, so the first to reach it is the
//     nearest of the longest. Steps 1, 2 and 4 are the plain rule itself.
//   - In a run skip every position passed over lies in the same run, matches
//     no more than c* and lies no nearer, and the positions on the chain
//     between c and the entry of s are exactly those of [s, c].
//   - Every length is counted on the window's real bytes from byte 0, never
//     taken from a key, and every distance is checked against the reach.
//     Once positions wrap past 2^32 an entry may name a position with other
//     bytes; the answer may then differ from the plain rule's, but every
//     length and distance reported is real and in reach, so the stream stays
//     valid.
//   - Slot reuse is safe in every index: a chain entry is read only for a
//     candidate c (or a run start s) within 4096 of the search, and the
//     position that would overwrite its slot, c + 4096, is not yet entered.
//     So no chain table needs clearing, not even between streams.
//   - A walk takes at most 4096 steps: at most 4096 positions lie in reach.
//
// Speed
//   On data of few distinct pairs the two-byte chains hold hundreds to
//   thousands of candidates; a level's chain holds only those sharing its
//   key, and below the first level a walk stops at its bound, on level 3 at
//   the first real match, so most searches take a few steps. A walk is
//   a chain of dependent loads, so each step does little: two 8-byte loads
//   compare a candidate with the current 16 bytes. The heads of all levels
//   are read at once, their loads overlapping. Incompressible data mostly
//   stops at step 1 or 2 and never fills the levels; where levels are used,
//   filling them costs three head and chain updates per position, once, and
//   a few stores per position inside a run of one byte (long_keys.cpp).
//   Three levels, 8/4/3, with heads of 16384 entries measured fastest on
//   text, source code, HTML and programs (5 to 10% faster than four levels
//   8/5/4/3 with 8192 entries, which did better on small-alphabet tables).
//
// Memory: 256 KiB two-byte head table (a block of its own) and 16 KiB chain;
// per level a 64 KiB head and a 16 KiB chain (240 KiB), inside the context.
#include "finder.h"

#include "long_keys.h"

#include <string.h>

namespace full_finder {

void reset_tables(tables *t) {
    memset(t->head, 0, HEAD_ENTRIES * sizeof(uint32_t));
    t->levels_clear = 0;
    t->level_next = 0;
}

uint16_t match_length(const uint8_t *a, const uint8_t *b, uint16_t limit) {
    uint16_t i = 0;
    while (i < limit && a[i] == b[i])
        i++;
    return i;
}

void insert_run(tables *t, const uint8_t *p, uint32_t pos, uint16_t count, uint32_t remaining) {
    // Only positions with a following byte are entered: the first
    // min(count, remaining - 1), none when remaining < 2.
    uint32_t n = count;
    if (n >= remaining)
        n = remaining > 0 ? remaining - 1 : 0;
    uint32_t *const head = t->head;
    for (uint32_t i = 0; i < n; i++) {
        const uint16_t key = pair_key(p + i);
        t->chain[(pos + i) % CHAIN_ENTRIES] = head[key];
        head[key] = pos + i + 1;
    }
}

// Writes a found match and returns true.
static inline bool found(uint16_t *len, uint16_t *dist, uint32_t n, uint32_t d) {
    *len = static_cast<uint16_t>(n);
    *dist = static_cast<uint16_t>(d);
    return true;
}

// All walks below share this bound. Nothing lies more than cur_pos bytes
// back, so limiting max_dist to cur_pos changes no answer; then one unsigned
// test ends the walk: e = cur_pos - cand, the distance minus one, is below the
// reach exactly when the candidate is a position below cur_pos at most
// max_dist back. An empty entry (0) and an entry at or above cur_pos both
// wrap to e >= reach. The candidate's bytes start at cur - 1 - e.

// The plain walk along the two-byte chain, for any max_len: byte-by-byte
// counting, skipping a candidate that differs at index best_len (it matches at
// most best_len bytes, so it can neither beat the best nor reach max_len,
// which is above best_len).
static bool walk_pairs(const tables *t, const uint8_t *cur, uint32_t cur_pos, uint32_t reach,
                       uint16_t max_len, uint16_t min_len, uint16_t *len, uint16_t *dist) {
    const uint32_t *const chain = t->chain;
    const uint8_t *const before = cur - 1;
    uint32_t cand = t->head[pair_key(cur)];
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

// At most this many candidates are tried on the two-byte chain before a
// search turns to the levels, while they are idle.
constexpr uint32_t BRIEF_STEPS = 8;
// The levels count as idle when they lag this many positions behind a search.
constexpr uint32_t IDLE_LAG = 256;
// Up to this position a search walks the two-byte chain alone, which holds
// no more candidates than that: a short input never fills (or clears) the
// levels.
constexpr uint32_t PLAIN_HISTORY = 64;

// The current 16 bytes, as two little-endian numbers, and the length of the
// run of its first byte (1 to 16).
struct current {
    const uint8_t *cur;
    uint32_t cur_pos;
    uint32_t reach;
    uint64_t lo, hi;
    uint32_t run;
};

// How many of the 16 bytes at m equal the current ones, counted on the bytes.
static inline uint32_t length16(const current &c, const uint8_t *m) {
    const uint64_t lo = load_le64(m) ^ c.lo;
    if (lo != 0)
        return lowest_byte_set(lo);
    const uint64_t hi = load_le64(m + 8) ^ c.hi;
    return hi != 0 ? 8 + lowest_byte_set(hi) : NIBPAK_MAX_MATCH;
}

// The walk along the two-byte chain with 16 bytes to match and at most
// BRIEF_STEPS candidates in reach, first of which is pair_cand: found (1) or
// not found (0), or -1 when more candidates lie in reach.
static int walk_pairs_briefly(const tables *t, const current &c, uint32_t pair_cand,
                              uint16_t min_len, uint16_t *len, uint16_t *dist) {
    const uint8_t *const before = c.cur - 1;
    uint32_t cand = pair_cand;
    uint32_t best_len = 0;
    uint32_t best_e = 0;
    for (uint32_t steps = 0;; steps++) {
        const uint32_t e = c.cur_pos - cand;
        if (e >= c.reach)
            break;
        if (steps == BRIEF_STEPS)
            return -1;
        cand = t->chain[(cand - 1) % CHAIN_ENTRIES]; // read before c's slot could matter
        const uint32_t n = length16(c, before - e);
        if (n == NIBPAK_MAX_MATCH)
            return found(len, dist, n, e + 1);
        if (n > best_len) {
            best_len = n;
            best_e = e;
        }
    }
    if (best_len < min_len)
        return 0;
    return found(len, dist, best_len, best_e + 1);
}

// Walks the chain of level I (key of K bytes) from `cand` for the longest
// candidate of at least K bytes, the nearest of equally long ones, and
// returns its length, with its distance minus one in *best_e. LONGEST is the
// most any candidate can match (16 on the first level, one less than the key
// of the level above on the others), so the first to reach it is the answer.
// Returns 0 when no candidate in reach matches K bytes.
template <uint32_t I>
static inline uint32_t walk_level(const tables *t, uint32_t cand, const current &c,
                                  uint32_t *best_e) {
    constexpr uint32_t K = LEVEL_KEY_BYTES[I];
    constexpr uint32_t LONGEST =
        I == 0 ? NIBPAK_MAX_MATCH : LEVEL_KEY_BYTES[I == 0 ? 0 : I - 1] - 1;
    const uint32_t *const chain = t->levels[I].chain;
    const uint8_t *const before = c.cur - 1;
    const uint8_t *const farthest = c.cur - c.reach; // the farthest byte in reach
    const bool runs = LONGEST > K && c.run >= K;     // see "Runs" above
    uint32_t best_len = 0;

    for (uint32_t steps = CHAIN_ENTRIES; steps != 0; steps--) {
        uint32_t e = c.cur_pos - cand;
        if (e >= c.reach)
            break;
        const uint8_t *m = before - e;
        cand = chain[(cand - 1) % CHAIN_ENTRIES]; // read before c's slot could matter
        uint32_t n = length16(c, m);
        if (n >= LONGEST) {
            *best_e = e;
            return n;
        }
        if (n < K)
            continue; // another key with the same hash
        if (runs) {
            // m starts with K copies of x = cur[0]: it lies in an earlier run
            // of x, [s, t). Its length tells t: t - m = n when n < run; when
            // n >= run, m is the run's longest (m[run] == x: t - m > run, and
            // every farther position matches run bytes too) or t - m = run.
            const uint8_t x = c.cur[0];
            const uint8_t *s = m;
            const uint64_t xs = x * UINT64_C(0x0101010101010101);
            while (s - farthest >= 8 && load_le64(s - 8) == xs)
                s -= 8;
            while (s > farthest && s[-1] == x)
                s--;
            const uint32_t d_start = static_cast<uint32_t>(c.cur - s);
            if (n < c.run) {
                // The longest of the run: c* = max(t - run, s), at a distance
                // of min(d + run - n, cur - s).
                uint32_t d_best = e + 1 + (c.run - n);
                if (d_best > d_start)
                    d_best = d_start;
                e = d_best - 1;
                m = before - e;
                n = length16(c, m);
                if (n >= LONGEST) {
                    *best_e = e;
                    return n;
                }
            }
            // On at the nearest position before the run: s's chain entry
            // leads there, and s lies in reach.
            cand = chain[(c.cur_pos - d_start) % CHAIN_ENTRIES];
        }
        if (n > best_len) {
            best_len = n;
            *best_e = e;
        }
    }
    return best_len;
}

// The levels from I on, longest key first, until one finds a match; each
// one's head entry is in heads[]. Returns the length found (0: none) and its
// distance minus one in *e.
template <uint32_t I>
static inline uint32_t walk_levels(const tables *t, const uint32_t *heads, const current &c,
                                   uint32_t *e) {
    if constexpr (I == LEVEL_COUNT) {
        return 0;
    } else {
        const uint32_t n = walk_level<I>(t, heads[I], c, e);
        return n != 0 ? n : walk_levels<I + 1>(t, heads, c, e);
    }
}

// Reads the head entry of every level from I on for the current bytes, all
// at once, so that their loads overlap.
template <uint32_t I> static inline void read_heads(const tables *t, uint64_t lo, uint32_t *heads) {
    if constexpr (I < LEVEL_COUNT) {
        heads[I] = t->levels[I].head[level_key<LEVEL_KEY_BYTES[I]>(lo)];
        read_heads<I + 1>(t, lo, heads);
    }
}

// The search through the levels, with 16 bytes ahead; pair_e is the distance
// minus one of the nearest position with the current two bytes, in reach.
static bool search_levels(const tables *t, current &c, uint32_t pair_e, uint16_t min_len,
                          uint16_t *len, uint16_t *dist) {
    enter_long_keys(t, c.cur, c.cur_pos);
    const uint64_t xs = (c.lo & 0xFF) * UINT64_C(0x0101010101010101);
    if (c.lo != xs)
        c.run = lowest_byte_set(c.lo ^ xs);
    else
        c.run = c.hi != xs ? 8 + lowest_byte_set(c.hi ^ xs) : NIBPAK_MAX_MATCH;

    uint32_t heads[LEVEL_COUNT];
    read_heads<0>(t, c.lo, heads);
    uint32_t e = 0;
    uint32_t n = walk_levels<0>(t, heads, c, &e);
    if (n == 0 && min_len <= 2) {
        // Nothing matches 3 bytes: the nearest with the two bytes is the answer.
        n = length16(c, c.cur - 1 - pair_e);
        e = pair_e;
        if (n < 2) // only once positions have wrapped: the head named other bytes
            return walk_pairs(t, c.cur, c.cur_pos, c.reach, NIBPAK_MAX_MATCH, min_len, len, dist);
    }
    if (n < min_len)
        return false;
    return found(len, dist, n, e + 1);
}

bool find_match(const tables *t, const uint8_t *cur, uint32_t cur_pos, uint16_t max_dist,
                uint16_t max_len, uint16_t min_len, uint16_t *len, uint16_t *dist) {
    const uint32_t reach = max_dist < cur_pos ? max_dist : cur_pos;
    if (max_len != NIBPAK_MAX_MATCH || cur_pos <= PLAIN_HISTORY)
        return walk_pairs(t, cur, cur_pos, reach, max_len, min_len, len, dist);
    // Nothing in reach with the current two bytes: no match at all.
    const uint32_t pair_cand = t->head[pair_key(cur)];
    const uint32_t pair_e = cur_pos - pair_cand;
    if (pair_e >= reach)
        return false;
    current c;
    c.cur = cur;
    c.cur_pos = cur_pos;
    c.reach = reach;
    c.lo = load_le64(cur);
    c.hi = load_le64(cur + 8);
    if (cur_pos - t->level_next > IDLE_LAG) {
        const int r = walk_pairs_briefly(t, c, pair_cand, min_len, len, dist);
        if (r >= 0)
            return r == 1;
    }
    return search_levels(t, c, pair_e, min_len, len, dist);
}

} // namespace full_finder
