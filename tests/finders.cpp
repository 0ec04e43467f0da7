// SPDX-License-Identifier: MIT
#include "finders.h"

#include <stdlib.h>
#include <string.h>

namespace {

// The tables and their block are two allocations. The block is attached before the reset, and
// destroy_full() has to release both.
void *create_full() {
    auto *t = new full_finder::tables;
    full_finder::attach_tables(t, malloc(full_finder::TABLE_BLOCK_BYTES));
    full_finder::reset_tables(t);
    return t;
}

void destroy_full(void *tables) {
    auto *t = static_cast<full_finder::tables *>(tables);
    // The block's address is read out of the tables, so this comes before the delete.
    free(full_finder::table_block(t));
    delete t;
}

void *create_compact() {
    auto *t = new compact_finder::tables;
    compact_finder::reset_tables(t);
    return t;
}

void destroy_compact(void *tables) {
    delete static_cast<compact_finder::tables *>(tables);
}

// The finder's function is a template argument, so each instance is a plain function with the void
// pointer signature that Finder stores. T must be the type that the matching create function
// allocated, as the cast is unchecked.
template <class T, void (*F)(T *, const uint8_t *, uint32_t, uint16_t, uint32_t)>
void insert_run_of(void *t, const uint8_t *p, uint32_t pos, uint16_t count, uint32_t remaining) {
    F(static_cast<T *>(t), p, pos, count, remaining);
}

template <class T, bool (*F)(const T *, const uint8_t *, uint32_t, uint16_t, uint16_t, uint16_t,
                             uint16_t *, uint16_t *)>
bool find_match_of(const void *t, const uint8_t *cur, uint32_t cur_pos, uint16_t max_dist,
                   uint16_t max_len, uint16_t min_len, uint16_t *len, uint16_t *dist) {
    return F(static_cast<const T *>(t), cur, cur_pos, max_dist, max_len, min_len, len, dist);
}

template <class T, void (*F)(T *, const uint8_t *, uint32_t)>
void enter_history_of(void *t, const uint8_t *p, uint32_t n) {
    F(static_cast<T *>(t), p, n);
}

} // namespace

const Finder full_finder_calls = {
    "full finder",
    create_full,
    destroy_full,
    insert_run_of<full_finder::tables, full_finder::insert_run>,
    find_match_of<full_finder::tables, full_finder::find_match>,
    enter_history_of<full_finder::tables, full_finder::enter_history>};

const Finder compact_finder_calls = {
    "compact finder",
    create_compact,
    destroy_compact,
    insert_run_of<compact_finder::tables, compact_finder::insert_run>,
    find_match_of<compact_finder::tables, compact_finder::find_match>,
    enter_history_of<compact_finder::tables, compact_finder::enter_history>};

const Finder *const both_finders[2] = {&full_finder_calls, &compact_finder_calls};

// Heads first, then chain, in one vector, so that two snapshots compare with ==. The levels are
// not included, so a change in them does not show.
std::vector<uint32_t> entered_index(const full_finder::tables &t) {
    std::vector<uint32_t> v(t.head, t.head + full_finder::HEAD_ENTRIES);
    v.insert(v.end(), t.chain, t.chain + full_finder::CHAIN_ENTRIES);
    return v;
}

// Two snapshots are equal whatever a search did.
std::vector<uint32_t> entered_index(const compact_finder::tables &) {
    return {};
}

// Heads keep their entries; only the links, in the two-byte chain and in every level, become 0,
// which move_positions() skips as "none".
void clear_chains(full_finder::tables *t) {
    memset(t->chain, 0, sizeof t->chain);
    for (uint32_t i = 0; i < full_finder::LEVEL_COUNT; i++)
        memset(t->levels[i].chain, 0, sizeof t->levels[i].chain);
}

void clear_chains(compact_finder::tables *) {
    // Its chains hold distances, which a move leaves as they are.
}

void move_positions(full_finder::tables *t, uint32_t k, uint32_t pos, bool keep_old) {
    auto move = [&](uint32_t &entry) {
        if (entry == 0)
            return;
        // An entry is a position plus one. With pos 10000, entry 5001 is position 5000, 5000 back,
        // and stays; entry 9001 is 1000 back and moves. The unsigned difference stays right when
        // pos has wrapped past 2^32.
        if (keep_old && pos - (entry - 1) > NIBPAK_MAX_DIST)
            return;
        entry += k; // may become 0, which then means "none", as it would for real
    };
    for (uint32_t i = 0; i < full_finder::HEAD_ENTRIES; i++)
        move(t->head[i]);
    for (uint32_t &e : t->chain)
        move(e);
    // Moves with or without keep_old, unlike the entries.
    t->level_next += k;
    for (uint32_t i = 0; i < full_finder::LEVEL_COUNT; i++) {
        for (uint32_t &e : t->levels[i].head)
            move(e);
        for (uint32_t &e : t->levels[i].chain)
            move(e);
    }
}

void move_positions(compact_finder::tables *t, uint32_t k, uint32_t pos, bool keep_old) {
    // Heads hold the low 16 bits of positions; the levels' positions and the
    // heads move, the links (distances) stay. Without keep_old, the heads out
    // of reach are then swept as at a multiple of 32,768, so that none is
    // read as in reach before the next sweep.
    const uint32_t new_pos = pos + k;
    auto move = [&](uint16_t *heads, size_t count) {
        for (size_t i = 0; i < count; i++) {
            // Distance less one, modulo 65536: a head 4096 back gives 4095 and is in reach, one
            // 4097 back gives 4096 and is old. A head equal to pos gives 65535, so it counts as
            // old too.
            const bool old = static_cast<uint16_t>(pos - 1 - heads[i]) >= NIBPAK_MAX_DIST;
            if (old && keep_old)
                continue;
            // With pos 5000 and k 4096, head 4000 becomes 8096, still 1000 behind the new position
            // 9096. The cast keeps the low 16 bits.
            heads[i] = static_cast<uint16_t>(old ? new_pos - compact_finder::SWEEP_INTERVAL
                                                 : heads[i] + k);
        }
    };
    move(t->pair_head, sizeof t->pair_head / sizeof t->pair_head[0]);
    move(t->triple_head, sizeof t->triple_head / sizeof t->triple_head[0]);
    move(t->long_head, sizeof t->long_head / sizeof t->long_head[0]);
    t->next += k;
    t->long_next += k;
}
