// SPDX-License-Identifier: MIT
//
// Compact match finder: the longest earlier match from three hashed levels
// that fit, with the window, in about 20 KiB.
//
// Algorithm
//   Three levels, each a head table over hashed keys and a chain of links
//   that visits, nearest first, the positions entered under one hashed key
//   (finder.h):
//     - pairs: every position, under a hash of its first 2 bytes;
//     - triples: every position, under a hash of its first 3 bytes;
//     - long keys: every 4th position (those divisible by 4), under a hash
//       of its first 7 bytes.
//   The searches enter the positions: a level is brought up to the search
//   that needs it, from where it stopped, so a level no search needs costs
//   nothing, and every key is read while its bytes are in the window. A
//   dictionary's positions go into the pair and triple levels at once when
//   the stream is primed (enter_history), as one catch-up to the last two,
//   whose triples end in input bytes: priming costs the entries, no search.
//   A search for the longest match (the nearest of equally long ones) within
//   reach, max_len bytes at most:
//     1. The walk. Every candidate of 3 bytes or more starts with the
//        current three bytes, the key, so it lies on the key's triple chain.
//        The walk meets each position there with the key and counts its
//        length on the window's bytes; a strictly longer one replaces the
//        best, and the first to reach max_len ends the walk. A candidate
//        that differs from the current bytes anywhere in the four bytes up
//        to the best's length is passed over on one compare.
//        Where the current bytes are x^r z w ... (a run of 3 <= r < max_len
//        copies of x), every match longer than r + 1 holds x z w at index
//        r - 1, so the walk takes the chain of that anchor instead and
//        counts a candidate only where its r - 1 bytes before the anchor
//        are x's too; then the pair chain of x z gives a match of r + 1; and
//        failing both, Runs (below) gives one of r or less.
//     2. Racing. A triple chain crowded by other keys of its hash (the walk
//        has met RACE_AFTER of them) is walked in turns with the pair chain
//        of the anchor's first two bytes, which holds every candidate too:
//        the first walk to end has met them all.
//     3. The long level. With 16 bytes to match, a long walk turns to the
//        long level, which finds every match of 10 bytes or more (below):
//        first, when it answered the searches that asked it lately; after
//        HINT_STEPS steps, when the walk has met a candidate of LONG_HINT
//        bytes and the long chains look shorter than the rest of the walk;
//        else after BRIEF_STEPS steps. When it finds a match, the longest
//        (the nearest of equally long ones) is the answer; otherwise the
//        walk goes on, and its first candidate of 9 bytes ends it.
//     4. When nothing matches 3 bytes and 2 suffice, the pair chain gives
//        the nearest position that starts with the current two bytes.
//   The long level: a match of 10 bytes or more at distance d starts at some
//   position c, and one of c, c + 1, c + 2, c + 3, say c + j, is divisible
//   by 4 and shares 7 bytes with the current position + j. So the chains of
//   the hashes of the 7 bytes at the current position + j, j = 0 to 3, hold
//   every such c + j, except where c + j is not entered yet (c + j at or
//   after the current position, so d <= 3): distances 1 to 3 are tried
//   directly.
//
//   Runs. Where the current position starts a run of r >= 3 copies of a byte
//   x and nothing longer than r matches, the previous byte gives r when it
//   is x too; else the triple chain of x x x holds every position of every
//   earlier run of x with 3 copies ahead, one after the other. Within one
//   such run [s, t) (t the first byte after it), a position c matches t - c
//   bytes when t - c < r and r bytes when t - c >= r (no more, as nothing
//   longer matches); so the run's longest, nearest first, is
//   c* = max(t - r, s). The walk meets the run at its
//   nearest position c on the chain, finds t from the length at c, reads
//   back to s (never below the farthest byte in reach), counts c* alone and
//   goes on at the chain entry of s, the nearest position before the run: a
//   step per earlier run, not per position. A position met on a chain that
//   only shares the hash with the key but is itself inside a run of some
//   byte y (its key y y y, or y y on the pair chain) is skipped with its
//   whole run the same way. On the long level, a chain whose key is 7
//   copies of y, at the current position + j with j > 0, can only yield
//   matches of 10 bytes where the current y-run starts, at index j0
//   (cur[j0 - 1] != y: the current position does not start a run of 7 when
//   the long level is searched): so of each earlier y-run starting at s only
//   the position s - j0 is counted, and the run is skipped; and where the
//   current y-run ends before index 9, a match of 10 bytes holds the bytes
//   around its end too, so one walk anchored there stands for that chain.
//
// Properties (why the answer is exact)
//   - Every position that shares 3 bytes with the current one has the
//     key's hash, so it lies on the key's triple chain, and on the pair
//     chain of its first two bytes; each chain holds every entered position
//     with its hash, nearest first (finder.h, invariant 1). A walk that ends
//     only beyond reach meets all of them in order of distance, counts each
//     length on the real bytes and keeps the first of the longest: the
//     longest-nearest answer whenever a match of 3 bytes or more exists;
//     when none does, none longer does. Other keys with the same hash
//     match fewer than 3 bytes and are passed over, as are candidates that
//     cannot beat the best, so they change nothing.
//   - An anchored walk meets every candidate that holds the anchor's bytes
//     at the anchor's index, so every match longer than r + 1; counting a
//     candidate only where its bytes before the anchor are the current ones
//     leaves exactly the candidates that start as the current bytes do.
//   - The long level holds, as shown above, every match of 10 bytes or more;
//     it is searched completely, so its longest-nearest is the answer when it
//     finds one, and when it finds none, a match of 9 bytes, the most left,
//     is the longest: the first such ends the walk. When the long level is
//     asked, and in which order the chains are walked, changes the work,
//     never the answer.
//   - The pair chain holds every entered position with the current two
//     bytes' hash, nearest first: its first position that starts with those
//     two bytes is the nearest one. When nothing matches 3 bytes, that is
//     the longest-nearest match.
//   - In a run skip, every position passed over lies in the same run, no
//     nearer and no longer than the one counted, and the positions on the
//     chain between the candidate and the entry of s are exactly those of
//     the run: each has the run's key.
//   - Links hold distances from 1 to 4094, and NO_LINK (4095) for the rest:
//     a previous position 4096 or more back cannot be in reach of a later
//     search, so none is lost, and a step of 4095 from the nearest position
//     reaches at most the farthest one, which is passed over unless it holds
//     the key (finder.h). A slot is read only for a position within 4096 of
//     the search, before the position 4096 later has been entered, so no
//     chain needs clearing.
//   - Heads hold 16-bit positions. A sweep every 32,768 positions sets each
//     head whose position is out of reach to one that stays out of reach
//     until the next sweep, so no head is read 65,536 positions after its
//     own as if it were in reach (finder.h, invariant 2). Positions past 2^32
//     wrap like the 16-bit values, and nothing before the stream's start is
//     ever in reach. So the answers equal the plain rule's in every stream,
//     also beyond 4 GiB.
//
// Speed
//   A walk step costs a 12-bit link read with one 16-bit load, and a 4-byte
//   compare that passes other keys; lengths are counted 4 bytes at a time,
//   the first differing byte found with a trailing-zero count (one
//   instruction on Cortex-M3; a small library call on Cortex-M0). Only
//   32-bit arithmetic: no 64-bit value and no division anywhere. On data of
//   few distinct bytes, the long level's chains are short where the triple
//   chains hold hundreds of positions.
//
// Memory: 15,628 bytes: the pair and triple links, 12 bits each for 4096
// positions (12 KiB); the long level's links, 10 bits for 1024 positions
// (1,280 bytes); heads of 256 + 512 + 256 entries of 2 bytes; the levels'
// positions.
#include "finder.h"

#include "../builtins.h"

#include <string.h>

namespace compact_finder {

// How often the long level must have found a match lately (long_hits, up 1
// for a match, down 1 for none, 0 to 3) to be searched first.
constexpr uint32_t LONG_FIRST = 2;
constexpr uint32_t HINT_STEPS = 24;
constexpr uint32_t LONG_HINT = 8;
constexpr uint32_t LONG_LAG = 1024;
// A walk tests a position on 64-bit targets (out-of-order cores, where a
// mispredicted branch costs more than a few instructions, with registers to
// spare) with one branch, on its key and on the four bytes up to the best's
// length at once; on 32-bit cores, which count instructions instead, on its
// key first.
constexpr bool ONE_TEST = sizeof(void *) >= 8;
// Positions of other keys met on a triple chain before the walk along the
// pair chain starts beside it, and the steps taken on each in turn.
constexpr uint32_t RACE_AFTER = 16;
constexpr uint32_t RACE_STEPS = 16;

// The record of the pair and triple links of position pos.
static inline uint8_t *record(const tables *t, uint32_t pos) {
    return t->links + pos % SLOTS * 3;
}

static inline uint32_t pair_link(const uint8_t *rec) {
    return (rec[1] | static_cast<uint32_t>(rec[2]) << 8) >> 4;
}

static inline uint32_t triple_link(const uint8_t *rec) {
    return (rec[0] | static_cast<uint32_t>(rec[1]) << 8) & 0xFFF;
}

// The long level's 10-bit links.
static inline uint32_t get_long_link(const uint8_t *links, uint32_t slot) {
    const uint32_t top = links[LONG_SLOTS + slot / 4] >> (slot % 4 * 2) & 3;
    return links[slot] | top << 8;
}

static inline void set_long_link(uint8_t *links, uint32_t slot, uint32_t v) {
    uint8_t *const top = &links[LONG_SLOTS + slot / 4];
    const uint32_t shift = slot % 4 * 2;
    links[slot] = static_cast<uint8_t>(v);
    *top = static_cast<uint8_t>((*top & ~(3u << shift)) | (v >> 8) << shift);
}

// The first three bytes at p, little-endian.
static inline uint32_t load3(const uint8_t *p) {
    return p[0] | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16;
}

// The head value that no position from `from` to from + SWEEP_INTERVAL
// reads as in reach: SWEEP_INTERVAL positions before `from`.
static inline uint16_t out_of_reach(uint32_t from) {
    return static_cast<uint16_t>(from - SWEEP_INTERVAL);
}

// Sets every one of the `count` heads that names no position within 4096
// before `pos` to out_of_reach(pos).
static void sweep(uint16_t *heads, uint32_t count, uint32_t pos) {
    for (uint32_t k = 0; k < count; k++) {
        if (static_cast<uint16_t>(pos - 1 - heads[k]) >= HISTORY)
            heads[k] = out_of_reach(pos);
    }
}

static void set_out_of_reach(uint16_t *heads, uint32_t count, uint32_t pos) {
    for (uint32_t k = 0; k < count; k++)
        heads[k] = out_of_reach(pos);
}

void reset_tables(tables *t) {
    // Heads of 0x8080: out of reach from position 0 up to the first sweep,
    // at SWEEP_INTERVAL, as out_of_reach(0) would be.
    memset(t->pair_head, 0x80, sizeof t->pair_head);
    memset(t->triple_head, 0x80, sizeof t->triple_head);
    memset(t->long_head, 0x80, sizeof t->long_head);
    t->next = 0;
    t->long_next = 0;
    t->long_hits = 0;
}

// The number of positions to enter to bring a level that stopped at `next`
// up to cur_pos: none more than 4096 (or cur_pos) back, which no search can
// reach any more. Sets *fresh when nothing the level holds is in reach (also
// after a `next` above cur_pos, past a wrap): the level then starts afresh.
static inline uint32_t positions_behind(uint32_t next, uint32_t cur_pos, bool *fresh) {
    const uint32_t behind = cur_pos - next;
    const uint32_t history = cur_pos < HISTORY ? cur_pos : HISTORY;
    *fresh = behind > history;
    return *fresh ? history : behind;
}

// Enters positions pos to pos + n - 1, whose bytes start at p, in the pair
// and triple levels: slots pos % SLOTS to (pos + n - 1) % SLOTS, no wrap in
// between. Reads up to p[n + 1].
NIBPAK_ALWAYS_INLINE static inline void enter(const tables *t, const uint8_t *p, uint32_t pos,
                                              uint32_t n) {
    uint16_t *const pair_heads = t->pair_head;
    uint16_t *const triple_heads = t->triple_head;
    uint8_t *rec = record(t, pos);
    const uint8_t *const end = p + n;
    uint32_t v = p[0] | static_cast<uint32_t>(p[1]) << 8; // the key's bytes, little-endian
    do {
        v |= static_cast<uint32_t>(p[2]) << 16;
        const uint32_t pair_at = pair_hash(v);
        const uint32_t triple_at = triple_hash(v);
        const uint32_t pair = static_cast<uint16_t>(pos - pair_heads[pair_at]);
        const uint32_t triple = static_cast<uint16_t>(pos - triple_heads[triple_at]);
        pair_heads[pair_at] = static_cast<uint16_t>(pos);
        triple_heads[triple_at] = static_cast<uint16_t>(pos);
        static_assert(NO_LINK == 4095, "links saturate at NO_LINK");
        const uint32_t both = saturate12(triple) | saturate12(pair) << 12;
        store_le24(rec, both);
        rec += 3;
        v >>= 8;
        pos++;
    } while (++p != end);
}

// catch_up() for what it cannot do at once: a level that starts afresh,
// slots that wrap, or a sweep.
NIBPAK_NOINLINE static void catch_up_stretches(const tables *t, const uint8_t *cur,
                                               uint32_t cur_pos) {
    bool fresh;
    uint32_t left = positions_behind(t->next, cur_pos, &fresh);
    t->next = cur_pos;
    if (left == 0)
        return;
    uint32_t pos = cur_pos - left;
    if (fresh) {
        set_out_of_reach(t->pair_head, 1u << PAIR_HEAD_BITS, pos);
        set_out_of_reach(t->triple_head, 1u << TRIPLE_HEAD_BITS, pos);
    }
    // In stretches up to where the slots wrap; the sweeps, at multiples of
    // SLOTS, fall on their starts.
    static_assert(SWEEP_INTERVAL % SLOTS == 0, "sweeps fall where the slots wrap");
    while (left != 0) {
        if (pos % SWEEP_INTERVAL == 0) {
            sweep(t->pair_head, 1u << PAIR_HEAD_BITS, pos);
            sweep(t->triple_head, 1u << TRIPLE_HEAD_BITS, pos);
        }
        uint32_t n = SLOTS - pos % SLOTS;
        if (n > left)
            n = left;
        enter(t, cur - left, pos, n);
        left -= n;
        pos += n;
    }
}

// Brings the pair and triple levels up to the search at cur_pos: enters, in
// increasing order, the positions from `next` (but none more than 4096
// before cur_pos) up to cur_pos - 1, sweeping the heads at every multiple of
// SWEEP_INTERVAL. Reads up to cur[1]; the caller guarantees that the
// min(4096, cur_pos) bytes before cur are the input's.
static inline void catch_up(const tables *t, const uint8_t *cur, uint32_t cur_pos) {
    const uint32_t next = t->next;
    const uint32_t left = cur_pos - next;
    // Usually a few positions, from a slot other than the first (so no
    // sweep) up to where the slots wrap at most.
    if (next % SLOTS != 0 && left - 1 < SLOTS - next % SLOTS) {
        t->next = cur_pos;
        enter(t, cur - left, next, left);
    } else {
        catch_up_stretches(t, cur, cur_pos);
    }
}

void enter_history(tables *t, const uint8_t *p, uint32_t n) {
    if (n >= 3)
        catch_up(t, p + n - 2, n - 2);
}

// Brings the long level up to the search at cur_pos, as catch_up() does for
// the others, entering only positions divisible by LONG_STEP. Reads up to
// cur[6].
static void catch_up_long(const tables *t, const uint8_t *cur, uint32_t cur_pos) {
    bool fresh;
    uint32_t left = positions_behind(t->long_next, cur_pos, &fresh);
    t->long_next = cur_pos;
    uint32_t pos = cur_pos - left;
    if (fresh)
        set_out_of_reach(t->long_head, 1u << LONG_HEAD_BITS, pos);
    const uint32_t skip = (LONG_STEP - pos % LONG_STEP) % LONG_STEP; // to a position entered
    if (skip >= left)
        return;
    pos += skip;
    left -= skip;
    for (const uint8_t *p = cur - left;; p += LONG_STEP) {
        if (pos % SWEEP_INTERVAL == 0)
            sweep(t->long_head, 1u << LONG_HEAD_BITS, pos);
        uint16_t *const head = &t->long_head[long_hash(p)];
        const uint32_t back = static_cast<uint16_t>(pos - *head);
        set_long_link(t->long_links, pos / LONG_STEP % LONG_SLOTS,
                      back < HISTORY ? back / LONG_STEP : 0);
        *head = static_cast<uint16_t>(pos);
        if (left <= LONG_STEP)
            break;
        pos += LONG_STEP;
        left -= LONG_STEP;
    }
}

// The distance, from position pos, of the position that a head names, when
// it lies more than `nearest` and at most `reach` back; else 0.
NIBPAK_ALWAYS_INLINE static inline uint32_t head_distance(uint16_t head, uint32_t pos,
                                                          uint32_t nearest, uint32_t reach) {
    const uint32_t d = static_cast<uint16_t>(pos - head);
    return d > nearest && d <= reach ? d : 0;
}

// The distance of a chain's next candidate: `link` positions beyond `from`
// (in reach), or 0 when there is none in reach.
NIBPAK_ALWAYS_INLINE static inline uint32_t next_distance(uint32_t link, uint32_t from,
                                                          uint32_t reach) {
    const uint32_t d = from + link;
    return link != 0 && d <= reach ? d : 0;
}

// One search: the current bytes, what can be matched, the best so far.
struct search {
    const uint8_t *cur;
    uint32_t cur_pos;
    uint32_t reach;    // the farthest distance tried
    uint32_t max_len;  // bytes readable, and matched at most, from cur
    uint32_t best_len; // the longest match found (0: none)
    uint32_t best_dist;
};

// How many of the bytes at m equal the current ones, up to max_len, counted
// on the bytes.
NIBPAK_ALWAYS_INLINE static inline uint32_t count_length(const uint8_t *cur, uint32_t max_len,
                                                         const uint8_t *m) {
    uint32_t n = 0;
    for (; n + 4 <= max_len; n += 4) {
        const uint32_t x = load_le32(m + n) ^ load_le32(cur + n);
        if (x != 0)
            return n + count_trailing_zeros32(x) / 8;
    }
    while (n < max_len && m[n] == cur[n])
        n++;
    return n;
}

static uint32_t length_at(const search &s, const uint8_t *m) {
    return count_length(s.cur, s.max_len, m);
}

// Takes a candidate of n bytes at distance d as the best when it is longer.
static inline bool longer(search &s, uint32_t n, uint32_t d) {
    if (n <= s.best_len)
        return false;
    s.best_len = n;
    s.best_dist = d;
    return true;
}

// The first byte of the run of x that ends just after m[0] (m[0] is x), not
// before `farthest`.
NIBPAK_ALWAYS_INLINE static inline const uint8_t *run_start(const uint8_t *m, uint8_t x,
                                                            const uint8_t *farthest) {
    const uint32_t xs = x * 0x01010101u;
    while (m - farthest >= 4 && load_le32(m - 4) == xs)
        m -= 4;
    while (m > farthest && m[-1] == x)
        m--;
    return m;
}

// Whether the n bytes at m are the n bytes at cur.
NIBPAK_ALWAYS_INLINE static inline bool same_start(const uint8_t *m, const uint8_t *cur,
                                                   uint32_t n) {
    for (; n >= 4; n -= 4, m += 4, cur += 4) {
        if (load_le32(m) != load_le32(cur))
            return false;
    }
    for (; n != 0; n--, m++, cur++) {
        if (*m != *cur)
            return false;
    }
    return true;
}

// The walks below visit the candidates c of a chain, nearest first, through
// their anchor u = c + a: u has the hashed key of the anchor cur + a, and c
// lies as far from cur as u from the anchor. A candidate counts only when it
// starts with the a bytes before the anchor too.
// Where u lies inside a run of some byte y, the run's other positions on the
// chain, all with the key y y y (or y y), come one after the other: they are
// skipped with a jump to the run's start, as the anchor's key is no run.
struct anchor {
    const uint8_t *cur;      // the search's current bytes
    uint32_t max_len;        // and how many may be matched
    const uint8_t *at;       // cur + a
    uint32_t a;              // the anchor's index in the current bytes
    uint32_t key;            // the three bytes at `at`, little-endian: no run
    uint32_t pos;            // the anchor's position
    const uint8_t *farthest; // the farthest anchor in reach
};

// A walk along one chain: where it stands and the best that it has met.
struct walker {
    uint32_t dist;  // the distance of the next candidate, 0 once the walk is over
    uint32_t steps; // positions met
    uint32_t hits;  // positions met with the anchor's three bytes
    uint32_t best_len;
    uint32_t best_dist;
};

// The length of the candidate that starts at m, whose bytes at the anchor
// are the anchor's three: 0 when it does not start with the bytes before the
// anchor.
NIBPAK_ALWAYS_INLINE static inline uint32_t measure(const anchor &an, const uint8_t *m) {
    if (an.a != 0 && !same_start(m, an.cur, an.a))
        return 0;
    return count_length(an.cur, an.max_len, m);
}

// A candidate with the anchor's three bytes, its anchor byte at u, met by
// w: taken as w's best when it is longer. Returns whether it has `longest`
// bytes.
NIBPAK_NOINLINE static bool take(const anchor &an, walker &w, const uint8_t *u, uint32_t longest) {
    const uint32_t n = measure(an, u - an.a);
    if (n <= w.best_len)
        return false;
    w.best_len = n;
    w.best_dist = static_cast<uint32_t>(an.at - u);
    return n >= longest;
}

// Walks w on the triple chain (PAIRS false) or on the pair chain (PAIRS
// true; a candidate then counts only when its third byte is the anchor's
// too) for at most `steps` positions, keeping the longest candidate with the
// anchor's three bytes, the nearest of equally long ones. The walk is over
// (w.dist 0) after the last candidate in reach, or at the first one of
// `longest` bytes. Returns the steps left. ANCHORED false: for an anchor at
// index 0 only.
template <bool PAIRS, bool ANCHORED = true>
NIBPAK_NOINLINE static uint32_t walk(const tables *t, const anchor &an, walker &w, uint32_t longest,
                                     uint32_t steps) {
    if (w.dist == 0 || steps == 0)
        return steps;
    const uint32_t a = ANCHORED ? an.a : 0;
    const uint8_t *const farthest = an.farthest;
    const uint32_t key = an.key;
    const uint8_t *const links = t->links;
    const uint8_t *u = an.at - w.dist;         // the candidate's anchor byte; nullptr once over
    uint32_t slot = (an.pos - w.dist) % SLOTS; // the slot of u's position
    const uint32_t budget = steps;
    // Once there is a best, a candidate that differs from the current bytes
    // somewhere in indices best_len - 3 to best_len matches at most best_len
    // bytes and is passed over: those bytes start at u + probe, and are to be
    // `expect`.
    // (mask: 0 while there is no best, so that every position with the key
    // is taken.)
    int32_t probe = 0;
    uint32_t expect = 0;
    uint32_t mask = 0;
    if (w.best_len != 0) {
        probe = static_cast<int32_t>(w.best_len - 3 - a);
        expect = load_le32(an.cur + w.best_len - 3);
        mask = 0xFFFFFFFF;
    }
    uint32_t hits = 0; // positions with the key, counted apart with ONE_TEST
    for (;;) {
        const uint32_t other = (load_le32(u) ^ key) & 0xFFFFFF;
        bool candidate;
        if (ONE_TEST) {
            hits += other == 0;
            candidate = (other | ((load_le32(u + probe) ^ expect) & mask)) == 0;
        } else {
            candidate = false;
            if (other == 0) {
                w.hits++;
                candidate = w.best_len == 0 || load_le32(u + probe) == expect;
            }
        }
        if (candidate) {
            if (take(an, w, u, longest)) {
                u = nullptr;
                break;
            }
            if (w.best_len != 0) {
                probe = static_cast<int32_t>(w.best_len - 3 - a);
                expect = load_le32(an.cur + w.best_len - 3);
                mask = 0xFFFFFFFF;
            }
        }
        uint32_t link = PAIRS ? pair_link(links + slot * 3) : triple_link(links + slot * 3);
        // Inside a run of a byte y (key y y y, or y y), the positions before
        // u on the chain are those of the run, each linked to the one before
        // it: on from the run's start.
        if (link == 1 && u[0] == u[1] && (PAIRS || u[1] == u[2])) {
            const uint8_t *const start = run_start(u, u[0], farthest);
            slot = (slot - static_cast<uint32_t>(u - start)) % SLOTS;
            u = start;
            link = PAIRS ? pair_link(links + slot * 3) : triple_link(links + slot * 3);
        }
        if (static_cast<uint32_t>(u - farthest) < link) {
            u = nullptr;
            break;
        }
        u -= link;
        slot = (slot - link) % SLOTS;
        if (--steps == 0)
            break;
    }
    w.steps += budget - steps;
    w.hits += hits;
    w.dist = u == nullptr ? 0 : static_cast<uint32_t>(an.at - u);
    return steps;
}

// The walk for the longest candidate with the anchor's three bytes: along
// the triple chain and, once that has met RACE_AFTER positions of other keys
// (in a bucket crowded by a frequent key), along the pair chain too, a few
// steps on each in turn. Both chains hold every candidate, so the first walk
// to end has met them all.
struct triple_walk {
    walker w[2]; // on the triple chain, on the pair chain
    bool racing; // the pair walk has started
};

// Walks on until a walk ends, and returns true with its best in s.best_len
// and s.best_dist; returns false when `budget` steps have been taken first.
// A walk that has met a candidate of `longest` bytes has ended (the bound
// may have come down since its last step).
static bool walk_triples(const tables *t, search &s, const anchor &an, triple_walk &tw,
                         uint32_t longest, uint32_t budget) {
    for (;;) {
        for (uint32_t k = 0; k < (tw.racing ? 2u : 1u); k++) {
            const walker &w = tw.w[k];
            if (w.dist == 0 || w.best_len >= longest) {
                s.best_len = w.best_len;
                s.best_dist = w.best_dist;
                return true;
            }
        }
        if (budget == 0)
            return false;
        if (!tw.racing && tw.w[0].steps - tw.w[0].hits >= RACE_AFTER) {
            walker &w = tw.w[1];
            tw.racing = true;
            w.dist = head_distance(t->pair_head[pair_hash(an.key)], an.pos, an.a, s.reach);
            w.steps = 0;
            w.hits = 0;
            w.best_len = 0;
            w.best_dist = 0;
        }
        const uint32_t n = budget < RACE_STEPS ? budget : RACE_STEPS;
        budget -= n - walk<false>(t, an, tw.w[0], longest, n);
        if (tw.racing && tw.w[0].dist != 0 && budget != 0) {
            const uint32_t m = budget < RACE_STEPS ? budget : RACE_STEPS;
            budget -= m - walk<true>(t, an, tw.w[1], longest, m);
        }
    }
}

// The distance of the nearest candidate on the pair chain of the anchor
// cur + a that starts with the first a + 2 current bytes, 0 for none. a + 2
// bytes are readable at cur.
static uint32_t walk_pairs(const tables *t, const search &s, uint32_t a) {
    const uint8_t *const anchor = s.cur + a;
    const uint8_t *const farthest = anchor - s.reach;
    const uint32_t key = anchor[0] | static_cast<uint32_t>(anchor[1]) << 8;
    const uint32_t pos = s.cur_pos + a;
    const uint32_t dist = head_distance(t->pair_head[pair_hash(key)], pos, a, s.reach);
    if (dist == 0)
        return 0;
    const uint8_t *const links = t->links;
    // The slot of the position whose anchor byte is at p is (slots + p) % SLOTS.
    const uint32_t slots = pos - static_cast<uint32_t>(reinterpret_cast<uintptr_t>(anchor));
    const uint8_t *u = anchor - dist; // the candidate's anchor byte
    for (;;) {
        if ((u[0] | static_cast<uint32_t>(u[1]) << 8) == key) {
            if (a == 0 || same_start(u - a, s.cur, a))
                return static_cast<uint32_t>(anchor - u);
        }
        const uint8_t *rec =
            links + (slots + static_cast<uint32_t>(reinterpret_cast<uintptr_t>(u))) % SLOTS * 3;
        uint32_t link = pair_link(rec);
        if (link == 1 && u[0] == u[1]) {
            u = run_start(u, u[0], farthest);
            rec =
                links + (slots + static_cast<uint32_t>(reinterpret_cast<uintptr_t>(u))) % SLOTS * 3;
            link = pair_link(rec);
        }
        if (static_cast<uint32_t>(u - farthest) < link)
            return 0;
        u -= link;
    }
}

// For cur starting with r >= 3 copies of x, and no earlier x-run followed as
// cur's is: walks the triple chain of x x x, whose every candidate of 3 bytes
// or more lies in an earlier run of x, a step per run (see Runs), for the
// longest, into s.best_len and s.best_dist; the first to reach `longest`
// ends the walk.
static void walk_runs(const tables *t, search &s, uint32_t r, uint32_t longest) {
    const uint8_t x = s.cur[0];
    const uint8_t *const farthest = s.cur - s.reach;
    const uint32_t key = load3(s.cur);
    uint32_t dist = head_distance(t->triple_head[triple_hash(key)], s.cur_pos, 0, s.reach);
    while (dist != 0) {
        const uint8_t *const m = s.cur - dist;
        uint32_t from = dist;
        const uint32_t v = load_le32(m);
        if (((v ^ key) & 0xFFFFFF) != 0) {
            if (((v ^ (v >> 8)) & 0xFFFF) == 0)
                from = static_cast<uint32_t>(s.cur - run_start(m, m[0], farthest));
        } else {
            // An earlier run of x, [start, end): its longest is the one at
            // max(end - r, start). m is its nearest on the chain, and when m
            // matches n < r bytes, the run ends at m + n.
            uint32_t n = length_at(s, m);
            uint32_t at = dist;
            from = static_cast<uint32_t>(s.cur - run_start(m, x, farthest));
            if (n < r) {
                at = dist + (r - n);
                if (at > from)
                    at = from;
                n = length_at(s, s.cur - at);
            }
            if (longer(s, n, at) && n >= longest)
                return;
        }
        dist = next_distance(triple_link(record(t, s.cur_pos - from)), from, s.reach);
    }
}

// Sets up the walk of the triple chain of the anchor cur + a (see
// walk_triples): the anchor's three bytes are not one byte repeated.
NIBPAK_ALWAYS_INLINE static inline void start_walk(const tables *t, const search &s, uint32_t a,
                                                   anchor *an, triple_walk *tw) {
    an->cur = s.cur;
    an->max_len = s.max_len;
    an->at = s.cur + a;
    an->a = a;
    an->key = load3(an->at);
    an->pos = s.cur_pos + a;
    an->farthest = an->at - s.reach;
    walker &w = tw->w[0];
    w.dist = head_distance(t->triple_head[triple_hash(an->key)], an->pos, a, s.reach);
    w.steps = 0;
    w.hits = 0;
    w.best_len = 0;
    w.best_dist = 0;
    tw->racing = false; // the pair walk is set up when it starts
}

// Takes a candidate of n bytes at distance d as the long level's best when
// it is longer, or as long and nearer: the chains are walked one after the
// other, each nearest first.
NIBPAK_ALWAYS_INLINE static inline void take_long(uint32_t n, uint32_t d, uint32_t *best_len,
                                                  uint32_t *best_dist) {
    if (n >= LONG_MIN_MATCH && (n > *best_len || (n == *best_len && d < *best_dist))) {
        *best_len = n;
        *best_dist = d;
    }
}

// Walks the long level's chain of the key at cur + j for candidates of
// LONG_MIN_MATCH bytes or more, taking them into *best_len and *best_dist
// (see search_long). A candidate c = q - j, q on the chain, lies as far from
// cur as q from the key. Where the key is one byte repeated, j0 is the index
// at which the current run of that byte starts, else 0.
NIBPAK_NOINLINE static void walk_long(const tables *t, const search &s, uint32_t j, uint32_t j0,
                                      uint32_t *best_len_io, uint32_t *best_dist_io) {
    const uint8_t *const key = s.cur + j;
    const uint32_t dist = head_distance(t->long_head[long_hash(key)], s.cur_pos + j, j, s.reach);
    if (dist == 0)
        return;
    uint32_t best_len = *best_len_io;
    uint32_t best_dist = *best_dist_io;
    const uint8_t *const farthest = s.cur - s.reach; // the farthest candidate
    // The farthest q of a candidate that can do better: once a match of
    // max_len is found, only nearer ones.
    const uint8_t *far_q = key - s.reach;
    if (best_len == s.max_len) {
        if (dist >= best_dist)
            return;
        far_q = key - (best_dist - 1);
    }
    const uint8_t *const links = t->long_links;
    // The position of the byte at p is slots + p.
    const uint32_t slots = s.cur_pos - static_cast<uint32_t>(reinterpret_cast<uintptr_t>(s.cur));
    const uint32_t ys = key[0] * 0x01010101u;
    const uint8_t *q = key - dist;
    for (;;) {
        const uint32_t y = q[0] * 0x01010101u;
        if (load_le32(q) == y && load_le32(q + 3) == y) {
            // q lies in a run of y: only the run's start can give a match of
            // 10 (at c = start - j0, when the key is y's too); the chain goes
            // on at the run's first entered position.
            const uint8_t *const start = run_start(q, q[0], farthest);
            if (j0 != 0 && y == ys && start - j0 >= farthest) {
                const uint8_t *const c = start - j0;
                take_long(length_at(s, c), static_cast<uint32_t>(s.cur - c), &best_len, &best_dist);
                if (best_len == s.max_len)
                    far_q = key - (best_dist - 1);
            }
            const uint32_t start_pos =
                slots + static_cast<uint32_t>(reinterpret_cast<uintptr_t>(start));
            q = start + (LONG_STEP - start_pos % LONG_STEP) % LONG_STEP;
            if (q < far_q)
                break;
        } else if (best_len < 4 ||
                   load_le32(q - j + best_len - 4) == load_le32(s.cur + best_len - 4)) {
            // (A candidate that differs just before index best_len is shorter
            // than the best and is passed over.)
            take_long(count_length(s.cur, s.max_len, q - j), static_cast<uint32_t>(key - q),
                      &best_len, &best_dist);
            if (best_len == s.max_len)
                far_q = key - (best_dist - 1);
        }
        const uint32_t q_pos = slots + static_cast<uint32_t>(reinterpret_cast<uintptr_t>(q));
        const uint32_t link = get_long_link(links, q_pos / LONG_STEP % LONG_SLOTS) * LONG_STEP;
        // (q may lie before far_q now: the comparison is signed.)
        if (link == 0 || q - far_q < static_cast<ptrdiff_t>(link))
            break;
        q -= link;
    }
    *best_len_io = best_len;
    *best_dist_io = best_dist;
}

// Searches the long level for the longest match of LONG_MIN_MATCH bytes or
// more, the nearest of equally long ones; 16 bytes are readable at cur, and
// cur does not start a run of 7. Returns its length (0: none) and its
// distance in *best_dist.
static uint32_t search_long(const tables *t, const search &s, uint32_t *best_dist) {
    uint32_t best_len = 0;
    uint32_t run_end = 0; // the last index of a current run that ends before index 9
    for (uint32_t j = 0; j < LONG_STEP; j++) {
        const uint8_t *const key = s.cur + j;
        // Where the key is one byte y repeated: the index j0 at which the
        // current y-run starts (j0 >= 1, as cur does not start a run of 7),
        // and its last index e. When e < LONG_MIN_MATCH - 1, a match of
        // LONG_MIN_MATCH bytes shares the bytes around the run's end too,
        // and one walk anchored there finds them all (below): the chain is
        // left alone.
        const uint32_t ys = key[0] * 0x01010101u;
        uint32_t j0 = 0;
        if (load_le32(key) == ys && load_le32(key + 3) == ys) {
            j0 = j;
            while (j0 > 0 && s.cur[j0 - 1] == key[0])
                j0--;
            uint32_t e = j + LONG_KEY_BYTES - 1;
            while (e + 1 < s.max_len && s.cur[e + 1] == key[0])
                e++;
            if (e < LONG_MIN_MATCH - 1) {
                run_end = e;
                continue;
            }
        }
        walk_long(t, s, j, j0, &best_len, best_dist);
    }
    if (run_end != 0) {
        // Anchored at e - 1, whose three bytes y y w are no run, a walk finds
        // every candidate of e + 2 <= LONG_MIN_MATCH bytes or more.
        search sub = s;
        anchor an;
        triple_walk tw;
        start_walk(t, sub, run_end - 1, &an, &tw);
        walk_triples(t, sub, an, tw, s.max_len, UINT32_MAX);
        take_long(sub.best_len, sub.best_dist, &best_len, best_dist);
    }
    // Distances 1 to 3, whose position q may not be entered yet.
    for (uint32_t d = 1; d < LONG_STEP && d <= s.reach; d++)
        take_long(length_at(s, s.cur - d), d, &best_len, best_dist);
    return best_len;
}

// The longest candidate of a + 3 bytes or more, the nearest of equally long
// ones, into s.best_len and s.best_dist, through the triple and pair chains
// of the anchor cur + a (see walk_triples), and the long level where those
// are long. With r copies of cur[0] ahead (r < 3 when a = 0).
static void search_triples(const tables *t, search &s, uint32_t a, uint32_t r) {
    anchor an;
    triple_walk tw;
    start_walk(t, s, a, &an, &tw);
    // The long level serves searches with 16 bytes ahead, except where they
    // start a run of LONG_KEY_BYTES or more. It is searched first when it
    // answered the last search that asked it, else after a brief walk.
    const bool long_level = s.max_len == NIBPAK_MAX_MATCH && r < LONG_KEY_BYTES;
    if (!long_level || t->long_hits < LONG_FIRST) {
        // Most walks end within their first RACE_STEPS steps.
        walker &w = tw.w[0];
        static_assert(RACE_STEPS <= HINT_STEPS, "the first steps are within the brief walk");
        if (a == 0)
            walk<false, false>(t, an, w, s.max_len, RACE_STEPS);
        else
            walk<false>(t, an, w, s.max_len, RACE_STEPS);
        if (w.dist == 0 || w.best_len >= s.max_len) {
            s.best_len = w.best_len;
            s.best_dist = w.best_dist;
            return;
        }
    }
    if (!long_level) {
        walk_triples(t, s, an, tw, s.max_len, UINT32_MAX);
        return;
    }
    if (t->long_hits < LONG_FIRST) {
        if (walk_triples(t, s, an, tw, s.max_len, HINT_STEPS - RACE_STEPS))
            return;
        // The walk is long. When it has met a long candidate already (a
        // match of LONG_MIN_MATCH bytes is likely), and the long level's
        // chains look shorter than the rest of the walk (judged by how far
        // the walk got and how near the long level's first entry lies), the
        // long level comes now; else after BRIEF_STEPS.
        bool now = false;
        if (tw.w[0].best_len >= LONG_HINT) {
            // A long chain takes about reach / h steps, h the distance of
            // its nearest entry (h rounded down to a power of 2, sparing a
            // division); a level far behind would take a step per position
            // to enter first, and is judged by its heads as they stand. The
            // rest of the triple walk takes about
            // steps * (reach - walked) / walked.
            uint32_t long_steps = 0;
            if (s.cur_pos - t->long_next <= LONG_LAG)
                catch_up_long(t, s.cur, s.cur_pos);
            else
                long_steps = s.reach / LONG_STEP;
            for (uint32_t j = 0; j < LONG_STEP; j++) {
                uint32_t h =
                    head_distance(t->long_head[long_hash(s.cur + j)], s.cur_pos + j, j, s.reach);
                uint32_t n = h == 0 ? 0 : s.reach;
                for (; h > 1; h >>= 1)
                    n >>= 1;
                long_steps += n;
            }
            const uint32_t walked = tw.w[0].dist;
            now = long_steps * walked < tw.w[0].steps * (s.reach - walked);
        }
        if (!now && walk_triples(t, s, an, tw, s.max_len, BRIEF_STEPS - HINT_STEPS))
            return;
    }
    catch_up_long(t, s.cur, s.cur_pos);
    uint32_t long_dist = 0;
    const uint32_t n = search_long(t, s, &long_dist);
    // It counts as a hit when it found more than the walk had.
    if (n > tw.w[0].best_len && (!tw.racing || n > tw.w[1].best_len))
        t->long_hits = static_cast<uint8_t>(t->long_hits < 3 ? t->long_hits + 1 : 3);
    else if (t->long_hits != 0)
        t->long_hits--;
    if (n != 0) {
        s.best_len = n;
        s.best_dist = long_dist;
        return;
    }
    walk_triples(t, s, an, tw, LONG_MIN_MATCH - 1, UINT32_MAX);
}

// Writes the best match when it reaches min_len and returns whether it did.
static inline bool answer(const search &s, uint16_t min_len, uint16_t *len, uint16_t *dist) {
    if (s.best_len < min_len)
        return false;
    *len = static_cast<uint16_t>(s.best_len);
    *dist = static_cast<uint16_t>(s.best_dist);
    return true;
}

bool find_match(const tables *t, const uint8_t *cur, uint32_t cur_pos, uint16_t max_dist,
                uint16_t max_len, uint16_t min_len, uint16_t *len, uint16_t *dist) {
    search s;
    s.cur = cur;
    s.cur_pos = cur_pos;
    s.reach = max_dist < cur_pos ? max_dist : cur_pos;
    s.max_len = max_len;
    s.best_len = 0;
    s.best_dist = 0;
    if (s.reach == 0)
        return false;
    catch_up(t, cur, cur_pos);
    uint32_t r = 1;
    while (r < max_len && cur[r] == cur[0])
        r++;
    if (r < 3) {
        if (max_len >= 3)
            search_triples(t, s, 0, r);
    } else if (r < max_len) {
        // cur = x^r z ...: a match longer than r + 1 shares x z w with the
        // anchor at r - 1, one of r + 1 shares x z.
        const uint32_t a = r - 1;
        if (a + 3 <= max_len)
            search_triples(t, s, a, r);
        if (s.best_len == 0) {
            const uint32_t d = walk_pairs(t, s, a);
            if (d != 0)
                longer(s, r + 1, d);
        }
    }
    if (r >= 3 && s.best_len == 0) {
        // Nothing longer than r: the previous position gives r when it is x
        // too; else the earlier runs of x.
        if (cur[-1] == cur[0])
            longer(s, r, 1);
        else
            walk_runs(t, s, r, r);
    }
    if (s.best_len == 0 && min_len <= 2) {
        const uint32_t d = walk_pairs(t, s, 0);
        if (d != 0)
            longer(s, 2, d);
    }
    return answer(s, min_len, len, dist);
}

} // namespace compact_finder
