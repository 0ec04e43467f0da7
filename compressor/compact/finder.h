// SPDX-License-Identifier: MIT
//
// The compact match finder (internal): the same answers as the full one
// (../full/finder.h), from tables of about 15 KiB that live inside the
// context record, so that a whole context takes about 20 KiB on any target.
// See finder.cpp for the algorithm and why its answers are exact,
// ../match_finder.h for the contract that both finders keep.
#ifndef NIBPAK_COMPRESSOR_COMPACT_FINDER_H
#define NIBPAK_COMPRESSOR_COMPACT_FINDER_H

#include "../builtins.h"
#include "nibpak.h"

#include <stddef.h>
#include <stdint.h>

namespace compact_finder {

// Distances reach this far back.
constexpr uint32_t HISTORY = NIBPAK_MAX_DIST;
// One link slot per history position in the pair and triple chains, reused
// cyclically: slot p % 4096 belongs to position p.
constexpr uint32_t SLOTS = 4096;
// The pair and triple link of a position whose previous one under its
// hashed key lies 4095 or more back, or that has none: a step of 4095 ends
// at least 4096 back from any search that takes it, as far as a search
// reaches, and only from the nearest position; a position met there that
// does not hold the key is passed over like any other, and nothing beyond
// it is in reach.
constexpr uint32_t NO_LINK = SLOTS - 1;
// The long level enters every LONG_STEP-th position (those divisible by it)
// under a hash of LONG_KEY_BYTES bytes, and so finds every match of
// LONG_MIN_MATCH bytes or more.
constexpr uint32_t LONG_STEP = 4;
constexpr uint32_t LONG_KEY_BYTES = 7;
constexpr uint32_t LONG_MIN_MATCH = LONG_KEY_BYTES + LONG_STEP - 1;
constexpr uint32_t LONG_SLOTS = SLOTS / LONG_STEP;
// Steps on the triple and pair chains before a search with 16 bytes ahead
// turns to the long level (unless that comes first, finder.cpp).
constexpr uint32_t BRIEF_STEPS = 256;
// Head entries of the three levels, as bits of the hashed key.
constexpr uint32_t PAIR_HEAD_BITS = 8;
constexpr uint32_t TRIPLE_HEAD_BITS = 9;
constexpr uint32_t LONG_HEAD_BITS = 8;
// A head holds the low 16 bits of a position; every SWEEP_INTERVAL
// positions, a level's heads that lie out of reach are set to a value that
// stays out of reach until the next sweep, so that no head is ever read as a
// position 65,536 later than its own.
constexpr uint32_t SWEEP_INTERVAL = 32768;

// The finder's part of the context record: three levels, each a head table
// (the latest position entered under each hashed key, as its low 16 bits)
// and a chain of links (slot p: the distance from p back to the previous
// position entered under the same hashed key; NO_LINK, or 0 on the long
// level, for none within reach). The pair and triple levels share one
// record of 3 bytes per slot, written at once. Levels are filled by the
// searches that need them, from the position where they stopped up to the
// search; that changes no answer, hence every member is mutable, and a
// search keeps taking tables it does not otherwise change. Invariants:
//   1. The pair and triple levels hold, in increasing order, the positions of
//      this stream below `next` that lie within 4096 of it, each under the
//      hash of its first 2 or 3 bytes, and nothing else: a head names the
//      latest of them with its hash, a link the previous one, or none. The
//      long level holds those below `long_next` that are divisible by
//      LONG_STEP, under the hash of their first LONG_KEY_BYTES bytes.
//   2. Every head, read from any position up to the next sweep, either names
//      its position or lies out of reach (see SWEEP_INTERVAL).
struct tables {
    mutable uint16_t pair_head[1u << PAIR_HEAD_BITS];
    mutable uint16_t triple_head[1u << TRIPLE_HEAD_BITS];
    mutable uint16_t long_head[1u << LONG_HEAD_BITS];
    mutable uint32_t next;      // first position not yet entered in the pair and triple levels
    mutable uint32_t long_next; // the same for the long level
    mutable uint8_t long_hits;  // how often the long level found a match lately (0 to 3)
    // Slot p: a 24-bit little-endian number, the triple link in bits 0-11
    // and the pair link in bits 12-23.
    mutable uint8_t links[SLOTS * 3];
    // The long level's links, in units of LONG_STEP, so 10 bits: slot q's
    // low 8 bits, then 4 slots' top 2 bits to a byte.
    mutable uint8_t long_links[LONG_SLOTS + LONG_SLOTS / 4];
};

// The hashed keys, the head index of a position whose first bytes are, as
// a little-endian number, v (pairs, triples) or at p (7 are read): a
// multiplication by an odd constant spreads the key's bits over the top bits
// of the product, which make the index.
static inline uint32_t pair_hash(uint32_t v) {
    return ((v & 0xFFFF) * 0x9E3779B1u) >> (32 - PAIR_HEAD_BITS);
}

static inline uint32_t triple_hash(uint32_t v) {
    return ((v & 0xFFFFFF) * 0x9E3779B1u) >> (32 - TRIPLE_HEAD_BITS);
}

static inline uint32_t long_hash(const uint8_t *p) {
    return (((load_le32(p + 3) >> 8) * 0x9E3779B1u + load_le32(p)) * 0x85EBCA6Bu) >>
           (32 - LONG_HEAD_BITS);
}

// The compact finder keeps no block beside the record.
constexpr size_t TABLE_BLOCK_BYTES = 0;

static inline void attach_tables(tables *, void *) {}

static inline void *table_block(tables *) {
    return nullptr;
}

// Empties the tables for a new stream.
void reset_tables(tables *t);

// Entering is left to the searches, which enter every position below their
// own (the bytes are still in the window then, and later ones are known), so
// these do nothing.
static inline void insert_position(tables *, const uint8_t *, uint32_t) {}

static inline void insert_run(tables *, const uint8_t *, uint32_t, uint16_t, uint32_t) {}

// Enters the history that a new stream starts with, the n bytes at p
// (positions 0 to n - 1, n <= 4096), into the pair and triple levels as far
// as their keys are known: positions 0 to n - 3. The searches enter the last
// two, whose triples end in input bytes, and the long level, as they enter
// any position.
void enter_history(tables *t, const uint8_t *p, uint32_t n);

// The search of ../match_finder.h.
bool find_match(const tables *t, const uint8_t *cur, uint32_t cur_pos, uint16_t max_dist,
                uint16_t max_len, uint16_t min_len, uint16_t *len, uint16_t *dist);

// The tables are small enough to stay in the cache: nothing to fetch.
static inline void prefetch_search(const tables *, const uint8_t *) {}

} // namespace compact_finder

#endif
