// SPDX-License-Identifier: MIT
//
// The full match finder's own tables: which positions entering fills in the
// exact two-byte index, that a reset empties it and a search leaves it as it
// was, and that its long-key levels, caught up in stretches, come out as
// entering one position at a time makes them. Its answers are tested with
// the compact finder's in match_finder_test.cpp.
#include "compressor/full/long_keys.h"
#include "finders.h"
#include "stream_helpers.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

using namespace full_finder;

namespace {

// Full-finder tables with their table block, reset for a stream.
struct FullTables {
    tables t;
    FullTables() {
        attach_tables(&t, malloc(TABLE_BLOCK_BYTES));
        reset_tables(&t);
    }
    ~FullTables() {
        free(table_block(&t));
    }
};

TEST(FullFinder, ResetEmptiesTheHeadsAndMarksTheLevelsForClearing) {
    FullTables f;
    for (uint32_t k = 0; k < HEAD_ENTRIES; k += 97)
        f.t.head[k] = k + 1;
    f.t.levels_clear = 1;
    f.t.level_next = 42;
    reset_tables(&f.t);
    uint32_t nonzero = 0;
    for (uint32_t k = 0; k < HEAD_ENTRIES; k++)
        nonzero += f.t.head[k] != 0;
    EXPECT_EQ(nonzero, 0u) << "head entries left set";
    EXPECT_EQ(f.t.level_next, 0u);
    EXPECT_EQ(f.t.levels_clear, 0u) << "long-key heads not marked for clearing";
}

TEST(FullFinder, SearchLeavesTheTwoByteIndexAsItWas) {
    std::mt19937 rng(3);
    const Bytes buf = small_alphabet(rng, 5000, 3);
    FullTables f;
    for (uint32_t p = 0; p < 4500; p++)
        insert_run(&f.t, buf.data() + p, p, 1, static_cast<uint32_t>(buf.size() - p));
    const std::vector<uint32_t> before = entered_index(f.t);
    uint16_t len = 0, dist = 0;
    find_match(&f.t, buf.data() + 4500, 4500, 4096, 16, 2, &len, &dist);
    EXPECT_TRUE(entered_index(f.t) == before);
}

TEST(PairKey, FirstByteIsTheHighHalf) {
    const uint8_t p[] = {0x12, 0x34};
    EXPECT_EQ(pair_key(p), 0x1234);
}

struct RunCase {
    const char *name;
    uint32_t pos;
    uint16_t count;
    uint32_t remaining;
    uint32_t entered; // the first `entered` positions from pos
};

TEST(InsertRun, EntersOnlyPositionsWithAFollowingByte) {
    // Distinct bytes: every position has a key of its own.
    const Bytes bytes = bytes_of("abcdefghij");
    const RunCase cases[] = {
        {"remaining above the count: all", 100, 5, 10, 5},
        {"remaining equal to the count: all but the last", 100, 5, 5, 4},
        {"remaining 2: one", 100, 5, 2, 1},
        {"remaining 1: none", 100, 5, 1, 0},
        {"remaining 0: none", 100, 5, 0, 0},
        {"count 0: none", 100, 0, 10, 0},
    };
    for (const RunCase &c : cases) {
        SCOPED_TRACE(c.name);
        FullTables f;
        insert_run(&f.t, bytes.data(), c.pos, c.count, c.remaining);
        for (uint32_t i = 0; i + 1 < bytes.size(); i++) {
            const uint32_t want = i < c.entered ? c.pos + i + 1 : 0;
            EXPECT_EQ(f.t.head[pair_key(bytes.data() + i)], want) << "position " << c.pos + i;
        }
    }
}

TEST(InsertPosition, ChainsPositionsWithTheSameKeyNearestFirst) {
    // "ab" at positions 4095, 4100 and 8200: slots 4095, 4 and 8.
    FullTables f;
    const Bytes ab = bytes_of("ab");
    for (uint32_t pos : {4095u, 4100u, 8200u})
        insert_position(&f.t, ab.data(), pos);
    EXPECT_EQ(f.t.head[pair_key(ab.data())], 8201u);
    EXPECT_EQ(f.t.chain[8200 % CHAIN_ENTRIES], 4101u);
    EXPECT_EQ(f.t.chain[4100 % CHAIN_ENTRIES], 4096u);
    EXPECT_EQ(f.t.chain[4095 % CHAIN_ENTRIES], 0u);
}

// Catching the long-key levels up over many positions at once takes runs
// of a byte in stretches: the tables must come out as entering every
// position alone makes them. Runs of every length end at every offset from
// the search, the chain slots wrap inside runs, and the catch-up spans from
// one position to more than 4096.
TEST(LongKeys, CatchingUpInStretchesGivesTheTablesOfOnePositionAtATime) {
    std::mt19937 rng(5);
    Bytes buf = runs_between_noise(rng, 13000, 700);
    buf.insert(buf.begin() + 4090, 20, 0x00); // a run across the slots' wrap
    buf.resize(13016, 0x00);                  // and one up to the end, 16 bytes after it
    FullTables one_tables, many_tables;
    tables *const one = &one_tables.t;
    tables *const many = &many_tables.t;
    uint32_t next = 0;
    for (uint32_t pos = 1; pos + 16 <= buf.size(); pos++) {
        enter_long_keys(one, buf.data() + pos, pos);
        if (pos != next && pos + 16 != buf.size())
            continue;
        const uint32_t roll = rng() % 100;
        next = pos + (roll < 60   ? 1 + rng() % 20
                      : roll < 97 ? 20 + rng() % 300
                                  : 4000 + rng() % 800);
        enter_long_keys(many, buf.data() + pos, pos);
        for (uint32_t i = 0; i < LEVEL_COUNT; i++) {
            SCOPED_TRACE("position " + std::to_string(pos) + ", level " + std::to_string(i));
            // A head entry counts only when it names a position in reach:
            // a catch-up over more than 4096 positions skips the older ones.
            const auto in_reach = [pos](uint32_t v) { return v != 0 && pos - (v - 1) <= 4096; };
            for (uint32_t k = 0; k < LEVEL_HEAD_ENTRIES; k++) {
                const uint32_t a = one->levels[i].head[k], b = many->levels[i].head[k];
                ASSERT_EQ(in_reach(a) ? a : 0, in_reach(b) ? b : 0) << "head entry " << k;
            }
            // Only the slots of the last 4096 positions are ever read.
            for (uint32_t q = pos > 4096 ? pos - 4096 : 0; q < pos; q++) {
                const uint32_t a = one->levels[i].chain[q % 4096];
                const uint32_t b = many->levels[i].chain[q % 4096];
                ASSERT_EQ(in_reach(a) ? a : 0, in_reach(b) ? b : 0) << "slot of position " << q;
            }
        }
    }
}

} // namespace
