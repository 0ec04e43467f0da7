// SPDX-License-Identifier: MIT
//
// The match finder against a plain exhaustive scan: every distance from 1 to
// max_dist in increasing order, the first longest match kept, the scan ended
// by the first match of max_len, the best accepted only when it reaches
// min_len. Inputs are random, small-alphabet, text-like and runs, plus
// hand-built layouts for the tie-break, the distance bound and the walk cap.
// Also: which positions insert_run enters.
#include "compressor/long_keys.h"
#include "compressor/match_finder.h"
#include "stream_helpers.h"

#include <gtest/gtest.h>

#include <string.h>

#include <functional>
#include <vector>

namespace {

struct Match {
    bool found;
    uint16_t len, dist;
};

bool operator==(const Match &a, const Match &b) {
    return a.found == b.found && (!a.found || (a.len == b.len && a.dist == b.dist));
}

std::ostream &operator<<(std::ostream &os, const Match &m) {
    if (!m.found)
        return os << "not found";
    return os << "length " << m.len << " at distance " << m.dist;
}

// The oracle: tries every distance, nearest first, comparing bytes one by one.
Match exhaustive_scan(const uint8_t *cur, uint16_t max_dist, uint16_t max_len, uint16_t min_len) {
    uint16_t best_len = 0, best_dist = 0;
    for (uint16_t d = 1; d <= max_dist; d++) {
        uint16_t n = 0;
        while (n < max_len && cur[n] == cur[n - d])
            n++;
        if (n == max_len)
            return {true, n, d};
        if (n > best_len) {
            best_len = n;
            best_dist = d;
        }
    }
    if (best_len < min_len)
        return {false, 0, 0};
    return {true, best_len, best_dist};
}

// find_match, checking that it leaves its outputs alone when it finds nothing.
Match search(const nibpak_ctx *ctx, const uint8_t *cur, uint32_t cur_pos, uint16_t max_dist,
             uint16_t max_len, uint16_t min_len) {
    uint16_t len = 0xBEEF, dist = 0xBEEF;
    const bool found = find_match(ctx, cur, cur_pos, max_dist, max_len, min_len, &len, &dist);
    if (!found) {
        EXPECT_EQ(len, 0xBEEF) << "len written although not found";
        EXPECT_EQ(dist, 0xBEEF) << "dist written although not found";
    }
    return {found, len, dist};
}

// find_match at cur against the oracle; a difference is reported with the
// search's limits and counted in *failures.
void expect_scan_agrees(const nibpak_ctx *ctx, const uint8_t *cur, uint32_t pos, uint16_t max_dist,
                        uint16_t max_len, uint16_t min_len, int *failures) {
    const Match got = search(ctx, cur, pos, max_dist, max_len, min_len);
    const Match want = exhaustive_scan(cur, max_dist, max_len, min_len);
    if (!(got == want)) {
        ADD_FAILURE() << "position " << pos << ", max_dist " << max_dist << ", max_len " << max_len
                      << ", min_len " << min_len << ": got " << got << ", the scan gives " << want;
        (*failures)++;
    }
}

// A context with every position below `upto` of `buf` entered, as the encoder
// leaves it just before it searches at `upto`.
nibpak_ctx *ctx_entered_upto(const Bytes &buf, uint32_t upto) {
    nibpak_ctx *ctx = nibpak_ctx_new();
    for (uint32_t p = 0; p < upto; p++)
        insert_run(ctx, buf.data() + p, p, 1, static_cast<uint32_t>(buf.size() - p));
    return ctx;
}

struct Layout {
    const char *name;
    Bytes buf;
    uint32_t cur_pos;
    uint16_t max_dist, max_len, min_len;
    Match expected;
};

// `n` zero bytes with `pieces` written over them at the given offsets.
Bytes lay_out(size_t n, std::initializer_list<std::pair<size_t, const char *>> pieces) {
    Bytes b(n, 0);
    for (const auto &p : pieces)
        memcpy(b.data() + p.first, p.second, strlen(p.second));
    return b;
}

std::vector<Layout> layouts() {
    Bytes equal_then_different(5000, 'e');
    equal_then_different.push_back('f');
    return {
        {"no earlier position with the key",
         lay_out(64, {{10, "XYq"}, {40, "ABC"}}),
         40,
         40,
         16,
         2,
         {false, 0, 0}},
        {"position 0 has no history", lay_out(64, {{0, "ABCABC"}}), 0, 0, 16, 2, {false, 0, 0}},
        {"inside a run: distance 1 at full length", Bytes(100, 'r'), 50, 50, 16, 2, {true, 16, 1}},
        {"equal lengths: the nearer wins (7 over 300)",
         lay_out(500, {{100, "ABCDE3"}, {393, "ABCDE2"}, {400, "ABCDE1"}}),
         400,
         400,
         16,
         2,
         {true, 5, 7}},
        {"a longer farther match beats a nearer one",
         lay_out(500, {{200, "ABCDEF3"}, {390, "ABCD2"}, {400, "ABCDEF1"}}),
         400,
         400,
         16,
         2,
         {true, 6, 200}},
        {"the first to reach max_len wins",
         lay_out(500, {{200, "ABCDEFG"}, {390, "ABCDEFH"}, {400, "ABCDEFG"}}),
         400,
         400,
         5,
         2,
         {true, 5, 10}},
        {"candidate at exactly max_dist is compared",
         lay_out(600, {{100, "ABCDEF1"}, {450, "ABC"}, {500, "ABCDEF2"}}),
         500,
         400,
         16,
         2,
         {true, 6, 400}},
        {"candidate at max_dist + 1 ends the walk",
         lay_out(600, {{100, "ABCDEF1"}, {450, "ABC"}, {500, "ABCDEF2"}}),
         500,
         399,
         16,
         2,
         {true, 3, 50}},
        {"only candidate at max_dist + 1: not found",
         lay_out(600, {{100, "ABCDEF"}, {500, "ABCDEF"}}),
         500,
         399,
         16,
         2,
         {false, 0, 0}},
        {"candidate at distance 4096",
         lay_out(5000, {{10, "ABCDEFGH1"}, {4106, "ABCDEFGH2"}}),
         4106,
         4096,
         16,
         2,
         {true, 8, 4096}},
        {"best below min_len: not found",
         lay_out(100, {{10, "ABx"}, {50, "ABy"}}),
         50,
         50,
         16,
         3,
         {false, 0, 0}},
        {"overlapping match of a period-3 pattern",
         bytes_of("xyzxyzxyzxyzxyzxyzxyzxyzxyz"),
         3,
         3,
         16,
         2,
         {true, 16, 3}},
        // 4096 candidates in reach, each matching exactly 2 bytes (e e vs e f).
        {"5,000 equal bytes then another, min_len 2",
         equal_then_different,
         4998,
         4096,
         3,
         2,
         {true, 2, 1}},
        {"5,000 equal bytes then another, min_len 3",
         equal_then_different,
         4998,
         4096,
         3,
         3,
         {false, 0, 0}},
    };
}

TEST(FindMatch, HandBuiltLayouts) {
    for (const Layout &l : layouts()) {
        SCOPED_TRACE(l.name);
        ASSERT_LE(l.cur_pos + l.max_len, l.buf.size());
        nibpak_ctx *ctx = ctx_entered_upto(l.buf, l.cur_pos);
        const uint8_t *cur = l.buf.data() + l.cur_pos;
        EXPECT_EQ(search(ctx, cur, l.cur_pos, l.max_dist, l.max_len, l.min_len), l.expected);
        EXPECT_EQ(exhaustive_scan(cur, l.max_dist, l.max_len, l.min_len), l.expected)
            << "the case itself is wrong";
        nibpak_ctx_free(ctx);
    }
}

struct InputKind {
    const char *name;
    std::function<Bytes(std::mt19937 &)> make;
};

Bytes runs(std::mt19937 &rng, size_t n) {
    Bytes b;
    while (b.size() < n)
        b.insert(b.end(), 1 + rng() % 40, static_cast<uint8_t>("abc"[rng() % 3]));
    b.resize(n);
    return b;
}

// Copies of earlier stretches at every distance up to 4096, between random
// bytes: long chains whose best candidates lie anywhere in reach.
Bytes copies(std::mt19937 &rng, size_t n) {
    Bytes b = random_bytes(rng, 64);
    while (b.size() < n) {
        const size_t dist = 1 + rng() % (b.size() < 4096 ? b.size() : 4096);
        const size_t len = 2 + rng() % 20;
        for (size_t i = 0; i < len; i++)
            b.push_back(b[b.size() - dist]);
        b.push_back(static_cast<uint8_t>("ab"[rng() % 2]));
    }
    b.resize(n);
    return b;
}

// Enters position after position, as the encoder does, and compares each
// search with the scan under varied limits. The inputs are longer than 4096
// bytes, so the chain slots are reused and max_dist reaches its bound.
TEST(FindMatch, EqualsExhaustiveScan) {
    const InputKind kinds[] = {
        {"random bytes", [](std::mt19937 &rng) { return random_bytes(rng, 7000); }},
        {"two letters", [](std::mt19937 &rng) { return small_alphabet(rng, 7000, 2); }},
        {"four letters", [](std::mt19937 &rng) { return small_alphabet(rng, 7000, 4); }},
        {"text-like", [](std::mt19937 &rng) { return text_like(rng, 7000); }},
        {"runs", [](std::mt19937 &rng) { return runs(rng, 7000); }},
        {"copies at many distances", [](std::mt19937 &rng) { return copies(rng, 7000); }},
    };
    for (const InputKind &kind : kinds) {
        SCOPED_TRACE(kind.name);
        std::mt19937 rng(2024);
        const Bytes buf = kind.make(rng);
        nibpak_ctx *ctx = nibpak_ctx_new();
        int failures = 0;
        for (uint32_t pos = 0; pos + 16 <= buf.size() && failures < 5; pos++) {
            const uint16_t reach = static_cast<uint16_t>(pos < 4096 ? pos : 4096);
            // Mostly the encoder's limits, sometimes tighter ones.
            uint16_t max_len = 16, min_len = static_cast<uint16_t>(2 + rng() % 2);
            uint16_t max_dist = reach;
            if (rng() % 4 == 0) {
                max_len = static_cast<uint16_t>(2 + rng() % 15);
                min_len = static_cast<uint16_t>(2 + rng() % (max_len - 1));
                max_dist = static_cast<uint16_t>(rng() % (reach + 1));
            }
            const uint8_t *cur = buf.data() + pos;
            expect_scan_agrees(ctx, cur, pos, max_dist, max_len, min_len, &failures);
            insert_run(ctx, cur, pos, 1, static_cast<uint32_t>(buf.size() - pos));
        }
        nibpak_ctx_free(ctx);
    }
}

// The long-key levels and the run skip against the scan, on inputs that
// stress them: many keys per hashed slot, small alphabets, runs of every
// length beside noise and beside each other, a run reaching back past the
// farthest byte in reach, repeats around 4096 bytes back. The searches come
// at irregular positions, as the encoder makes them, so the levels catch up
// over gaps of one position, of a few, and of more than 4096.
TEST(FindMatch, LongKeyLevelsEqualExhaustiveScan) {
    const InputKind kinds[] = {
        {"sixteen letters", [](std::mt19937 &rng) { return small_alphabet(rng, 12000, 16); }},
        {"two letters", [](std::mt19937 &rng) { return small_alphabet(rng, 12000, 2); }},
        {"four letters", [](std::mt19937 &rng) { return small_alphabet(rng, 12000, 4); }},
        {"runs between noise",
         [](std::mt19937 &rng) { return runs_between_noise(rng, 12000, 300); }},
        {"short runs side by side",
         [](std::mt19937 &rng) { return runs_between_noise(rng, 12000, 20); }},
        {"a run past the farthest byte in reach",
         [](std::mt19937 &rng) {
             return concat({Bytes(5000, 'x'), runs_between_noise(rng, 7000, 40)});
         }},
        {"period 4095 with changes",
         [](std::mt19937 &) { return periodic_with_changes(4095, 12000, 1); }},
        {"period 4096 with changes",
         [](std::mt19937 &) { return periodic_with_changes(4096, 12000, 2); }},
        {"period 4097 with changes",
         [](std::mt19937 &) { return periodic_with_changes(4097, 12000, 3); }},
    };
    for (const InputKind &kind : kinds) {
        SCOPED_TRACE(kind.name);
        std::mt19937 rng(77);
        const Bytes buf = kind.make(rng);
        nibpak_ctx *ctx = nibpak_ctx_new();
        int failures = 0;
        uint32_t next_search = 0;
        for (uint32_t pos = 0; pos + 16 <= buf.size() && failures < 5; pos++) {
            const uint8_t *cur = buf.data() + pos;
            if (pos == next_search) {
                const uint32_t roll = rng() % 1000;
                next_search += roll < 700 ? 1 : roll < 997 ? 2 + rng() % 20 : 300 + rng() % 6000;
                const uint16_t reach = static_cast<uint16_t>(pos < 4096 ? pos : 4096);
                uint16_t max_len = 16, min_len = static_cast<uint16_t>(2 + rng() % 2);
                uint16_t max_dist = reach;
                if (rng() % 8 == 0) {
                    min_len = static_cast<uint16_t>(2 + rng() % 15);
                    max_dist = static_cast<uint16_t>(rng() % (reach + 1));
                }
                expect_scan_agrees(ctx, cur, pos, max_dist, max_len, min_len, &failures);
            }
            insert_run(ctx, cur, pos, 1, static_cast<uint32_t>(buf.size() - pos));
        }
        nibpak_ctx_free(ctx);
    }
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
    nibpak_ctx *one = nibpak_ctx_new();
    nibpak_ctx *many = nibpak_ctx_new();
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
    nibpak_ctx_free(one);
    nibpak_ctx_free(many);
}

TEST(FindMatch, ChangesNothingInTheContext) {
    std::mt19937 rng(3);
    const Bytes buf = small_alphabet(rng, 5000, 3);
    nibpak_ctx *ctx = ctx_entered_upto(buf, 4500);
    const std::vector<uint32_t> head(ctx->head, ctx->head + HEAD_ENTRIES);
    const std::vector<uint32_t> chain(ctx->chain, ctx->chain + CHAIN_ENTRIES);
    const Match first = search(ctx, buf.data() + 4500, 4500, 4096, 16, 2);
    EXPECT_EQ(search(ctx, buf.data() + 4500, 4500, 4096, 16, 2), first);
    EXPECT_TRUE(std::vector<uint32_t>(ctx->head, ctx->head + HEAD_ENTRIES) == head);
    EXPECT_TRUE(std::vector<uint32_t>(ctx->chain, ctx->chain + CHAIN_ENTRIES) == chain);
    EXPECT_EQ(ctx->in_pos, 0u);
    nibpak_ctx_free(ctx);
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
        nibpak_ctx *ctx = nibpak_ctx_new();
        insert_run(ctx, bytes.data(), c.pos, c.count, c.remaining);
        for (uint32_t i = 0; i + 1 < bytes.size(); i++) {
            const uint32_t want = i < c.entered ? c.pos + i + 1 : 0;
            EXPECT_EQ(ctx->head[pair_key(bytes.data() + i)], want) << "position " << c.pos + i;
        }
        nibpak_ctx_free(ctx);
    }
}

TEST(InsertPosition, ChainsPositionsWithTheSameKeyNearestFirst) {
    // "ab" at positions 4095, 4100 and 8200: slots 4095, 4 and 8.
    nibpak_ctx *ctx = nibpak_ctx_new();
    const Bytes ab = bytes_of("ab");
    for (uint32_t pos : {4095u, 4100u, 8200u})
        insert_position(ctx, ab.data(), pos);
    EXPECT_EQ(ctx->head[pair_key(ab.data())], 8201u);
    EXPECT_EQ(ctx->chain[8200 % CHAIN_ENTRIES], 4101u);
    EXPECT_EQ(ctx->chain[4100 % CHAIN_ENTRIES], 4096u);
    EXPECT_EQ(ctx->chain[4095 % CHAIN_ENTRIES], 0u);
    nibpak_ctx_free(ctx);
}

} // namespace
