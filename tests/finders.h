// SPDX-License-Identifier: MIT
//
// Both match finders, whichever one the library is built with, so that every
// build tests both: a common face for the tests that drive a finder through
// the calls of compressor/match_finder.h, and, for the tests of the
// compression calls, what those need to know of the finder inside a context.
#ifndef NIBPAK_TESTS_FINDERS_H
#define NIBPAK_TESTS_FINDERS_H

#include "compressor/compact/finder.h"
#include "compressor/full/finder.h"

#include <stdint.h>

#include <vector>

// One finder's tables, ready for a stream, and its calls on them.
struct Finder {
    const char *name;
    void *(*create)();
    void (*destroy)(void *tables);
    void (*insert_run)(void *tables, const uint8_t *p, uint32_t pos, uint16_t count,
                       uint32_t remaining);
    bool (*find_match)(const void *tables, const uint8_t *cur, uint32_t cur_pos, uint16_t max_dist,
                       uint16_t max_len, uint16_t min_len, uint16_t *len, uint16_t *dist);
    void (*enter_history)(void *tables, const uint8_t *p, uint32_t n);
};

extern const Finder full_finder_calls;
extern const Finder compact_finder_calls;
extern const Finder *const both_finders[2];

// What entering positions leaves in a context's tables: a search must not
// change it. The full finder's two-byte index; nothing for the compact
// finder, whose tables only its searches fill.
std::vector<uint32_t> entered_index(const full_finder::tables &t);
std::vector<uint32_t> entered_index(const compact_finder::tables &t);

// Moves the tables of a context k positions further along the input (k a
// multiple of 4096) as if k more bytes had gone before position `pos`, the
// context's position. With `keep_old`, entries of positions more than 4096
// before `pos` stay where they are: once the positions wrap past 2^32 they
// name other positions. clear_chains() sets every chain slot to a defined
// value first, so that the move touches defined values only.
void clear_chains(full_finder::tables *t);
void clear_chains(compact_finder::tables *t);
void move_positions(full_finder::tables *t, uint32_t k, uint32_t pos, bool keep_old);
void move_positions(compact_finder::tables *t, uint32_t k, uint32_t pos, bool keep_old);

#endif
