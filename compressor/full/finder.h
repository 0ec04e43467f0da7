// SPDX-License-Identifier: MIT
//
// The full match finder (internal): the longest earlier match at a position,
// through an exact index of two-byte keys with long-key levels in front
// (long_keys.h). Its tables take about 512 KiB: the record part below (the
// 16 KiB two-byte chain and a few fields) and a table block of its own (the
// 256 KiB two-byte head table and the 240 KiB long-key levels). See
// finder.cpp for the algorithm, ../match_finder.h for the contract that both
// finders keep.
#ifndef NIBPAK_COMPRESSOR_FULL_FINDER_H
#define NIBPAK_COMPRESSOR_FULL_FINDER_H

#include "../builtins.h"
#include "nibpak.h"

#include <stddef.h>
#include <stdint.h>

namespace full_finder {

// One head entry per possible two-byte key: exact keys, no hashing.
constexpr uint32_t HEAD_ENTRIES = 65536;
// One chain entry per history position, reused cyclically.
constexpr uint32_t CHAIN_ENTRIES = 4096;
// The long-key levels (long_keys.h): three, over hashes of a position's
// first 8, 4 and 3 bytes.
constexpr uint32_t LEVEL_COUNT = 3;
// Head entries of each level: hashed keys, four slots per history position,
// so that few keys of one window share a slot (each sharing key costs a
// walk a step).
constexpr uint32_t LEVEL_HEAD_BITS = 14;
constexpr uint32_t LEVEL_HEAD_ENTRIES = uint32_t{1} << LEVEL_HEAD_BITS;

// One long-key level: head and chain as for the two-byte keys, but over a
// hash of a position's first bytes.
struct key_level {
    uint32_t head[LEVEL_HEAD_ENTRIES]; // position + 1 of the latest with the hash (0: none)
    uint32_t chain[CHAIN_ENTRIES];     // entry p % 4096: previous position + 1 with p's hash
};

// The table block, a block of its own beside the context record: the
// two-byte head table, then the long-key levels. Kept out of the record, so
// the record stays small; a record with the tables inside made the allocator
// grow and trim its heap on every nibpak_compress_buf() call.
constexpr size_t TABLE_BLOCK_BYTES =
    HEAD_ENTRIES * sizeof(uint32_t) + LEVEL_COUNT * sizeof(key_level);

// The finder's part of the context record. Invariants:
//   1. Head entries, and every chain entry reachable from them within the
//      history, refer to positions entered since the last reset; so do the
//      entries of the long-key levels.
//   2. The long-key levels hold, in order, positions of this stream below
//      level_next, and every one of them within 4096 of level_next.
struct tables {
    uint32_t *head;    // HEAD_ENTRIES of position + 1 (0: none), at the start of the table block
    key_level *levels; // by 8, 4 and 3 bytes, in the table block after `head`
    uint32_t chain[CHAIN_ENTRIES]; // entry p % 4096: previous position + 1 with p's key
    // The long-key levels are filled by the searches that need them, which
    // changes no answer: hence mutable (with the levels themselves behind a
    // pointer), so that a search keeps taking tables it does not change
    // otherwise.
    mutable uint32_t level_next;  // first position not yet entered in the levels
    mutable uint8_t levels_clear; // 1 once the level heads are cleared for this stream
};

// Points the tables at their table block of TABLE_BLOCK_BYTES bytes.
static inline void attach_tables(tables *t, void *block) {
    t->head = static_cast<uint32_t *>(block);
    t->levels = reinterpret_cast<key_level *>(t->head + HEAD_ENTRIES);
}

// The table block that attach_tables() was given.
static inline void *table_block(tables *t) {
    return t->head;
}

// Empties the tables for a new stream: clears the two-byte head table; the
// long-key heads are cleared by the first search that needs them, which
// short inputs never make. The chains are always written before they are
// read again.
void reset_tables(tables *t);

// The key of the position whose bytes start at p: p[0] * 256 + p[1].
// Reads two bytes.
static inline uint16_t pair_key(const uint8_t *p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

// The number of leading indices i < limit with a[i] == b[i]. b may lie before
// a and overlap it: bytes are compared one at a time, first to last.
uint16_t match_length(const uint8_t *a, const uint8_t *b, uint16_t limit);

// Enters position pos, whose bytes start at p (two are read), into the
// two-byte index (the long-key levels are filled by the searches).
static inline void insert_position(tables *t, const uint8_t *p, uint32_t pos) {
    const uint16_t key = pair_key(p);
    t->chain[pos % CHAIN_ENTRIES] = t->head[key];
    t->head[key] = pos + 1;
}

// Enters the first min(count, remaining - 1) positions from pos.
void insert_run(tables *t, const uint8_t *p, uint32_t pos, uint16_t count, uint32_t remaining);

// Enters positions 0 to n - 2 of the n bytes at p (n <= 4096), the history a
// new stream starts with, into the two-byte index, as the encoder would
// have; the long-key levels take them from the window when a search needs
// them, as they take any position.
static inline void enter_history(tables *t, const uint8_t *p, uint32_t n) {
    insert_run(t, p, 0, static_cast<uint16_t>(n), n);
}

// The search of ../match_finder.h; may bring the long-key levels up to
// cur_pos (their fields are mutable), which changes no later answer.
bool find_match(const tables *t, const uint8_t *cur, uint32_t cur_pos, uint16_t max_dist,
                uint16_t max_len, uint16_t min_len, uint16_t *len, uint16_t *dist);

// Fetches into the cache the head entry that a search at the position whose
// bytes start at p (two are read) starts with. A hint only.
static inline void prefetch_search(const tables *t, const uint8_t *p) {
    prefetch_for_read(&t->head[pair_key(p)]);
}

} // namespace full_finder

#endif
