// SPDX-License-Identifier: MIT
//
// Both match finders against a plain exhaustive scan: every distance from 1
// to max_dist in increasing order, the first longest match kept, the scan
// ended by the first match of max_len, the best accepted only when it reaches
// min_len. Inputs are random, small-alphabet, text-like and runs, plus
// hand-built layouts for the tie-break, the distance bound and the walk cap.
// Each finder's own tables are tested in full_finder_test.cpp and
// compact_finder_test.cpp.
#include "finders.h"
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
Match search(const Finder &f, const void *tables, const uint8_t *cur, uint32_t cur_pos,
             uint16_t max_dist, uint16_t max_len, uint16_t min_len) {
    uint16_t len = 0xBEEF, dist = 0xBEEF;
    const bool found = f.find_match(tables, cur, cur_pos, max_dist, max_len, min_len, &len, &dist);
    if (!found) {
        EXPECT_EQ(len, 0xBEEF) << "len written although not found";
        EXPECT_EQ(dist, 0xBEEF) << "dist written although not found";
    }
    return {found, len, dist};
}

// find_match at cur against the oracle; a difference is reported with the
// search's limits and counted in *failures.
void expect_scan_agrees(const Finder &f, const void *tables, const uint8_t *cur, uint32_t pos,
                        uint16_t max_dist, uint16_t max_len, uint16_t min_len, int *failures) {
    const Match got = search(f, tables, cur, pos, max_dist, max_len, min_len);
    const Match want = exhaustive_scan(cur, max_dist, max_len, min_len);
    if (!(got == want)) {
        ADD_FAILURE() << "position " << pos << ", max_dist " << max_dist << ", max_len " << max_len
                      << ", min_len " << min_len << ": got " << got << ", the scan gives " << want;
        (*failures)++;
    }
}

// Tables with every position below `upto` of `buf` entered, as the encoder
// leaves them just before it searches at `upto`.
void *entered_upto(const Finder &f, const Bytes &buf, uint32_t upto) {
    void *tables = f.create();
    for (uint32_t p = 0; p < upto; p++)
        f.insert_run(tables, buf.data() + p, p, 1, static_cast<uint32_t>(buf.size() - p));
    return tables;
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
    for (const Finder *f : both_finders) {
        for (const Layout &l : layouts()) {
            SCOPED_TRACE(std::string(f->name) + ": " + l.name);
            ASSERT_LE(l.cur_pos + l.max_len, l.buf.size());
            void *tables = entered_upto(*f, l.buf, l.cur_pos);
            const uint8_t *cur = l.buf.data() + l.cur_pos;
            EXPECT_EQ(search(*f, tables, cur, l.cur_pos, l.max_dist, l.max_len, l.min_len),
                      l.expected);
            EXPECT_EQ(exhaustive_scan(cur, l.max_dist, l.max_len, l.min_len), l.expected)
                << "the case itself is wrong";
            f->destroy(tables);
        }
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

// Two letters, with a stretch of period 1, 2 or 3 (of two other letters) now
// and then.
Bytes two_letters_and_short_periods(std::mt19937 &rng) {
    Bytes b;
    while (b.size() < 12000) {
        const Bytes letters = small_alphabet(rng, 150 + rng() % 150, 2);
        b.insert(b.end(), letters.begin(), letters.end());
        const size_t period = 1 + rng() % 3;
        const size_t len = 12 + rng() % 30;
        for (size_t i = 0; i < len; i++)
            b.push_back(static_cast<uint8_t>("xyz"[i % period]));
    }
    return b;
}

// Searches at every position from `from` up to `to` (16 bytes readable at
// each) and compares each answer with the scan, mostly under the encoder's
// limits, sometimes tighter ones; enters each position after its search, as
// the encoder does. Stops after five differences.
void search_every_position(const Finder &f, void *tables, const Bytes &buf, uint32_t from,
                           uint32_t to, std::mt19937 &rng) {
    int failures = 0;
    for (uint32_t pos = from; pos < to && failures < 5; pos++) {
        const uint16_t reach = static_cast<uint16_t>(pos < 4096 ? pos : 4096);
        uint16_t max_len = 16, min_len = static_cast<uint16_t>(2 + rng() % 2);
        uint16_t max_dist = reach;
        if (rng() % 4 == 0) {
            max_len = static_cast<uint16_t>(2 + rng() % 15);
            min_len = static_cast<uint16_t>(2 + rng() % (max_len - 1));
            max_dist = static_cast<uint16_t>(rng() % (reach + 1));
        }
        const uint8_t *cur = buf.data() + pos;
        expect_scan_agrees(f, tables, cur, pos, max_dist, max_len, min_len, &failures);
        f.insert_run(tables, cur, pos, 1, static_cast<uint32_t>(buf.size() - pos));
    }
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
    for (const Finder *f : both_finders) {
        for (const InputKind &kind : kinds) {
            SCOPED_TRACE(std::string(f->name) + ": " + kind.name);
            std::mt19937 rng(2024);
            const Bytes buf = kind.make(rng);
            void *tables = f->create();
            search_every_position(*f, tables, buf, 0, static_cast<uint32_t>(buf.size() - 15), rng);
            f->destroy(tables);
        }
    }
}

// The finders' hashed levels and run skips against the scan, on inputs that
// stress them: many keys per hashed slot, small alphabets, runs of every
// length beside noise and beside each other, a run reaching back past the
// farthest byte in reach, repeats around 4096 bytes back. The searches come
// at irregular positions, as the encoder makes them, so levels filled by the
// searches catch up over gaps of one position, of a few, and of more than
// 4096.
TEST(FindMatch, HashedLevelsAndRunsEqualExhaustiveScan) {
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
        // Searches that turn to a long-key level at once, where the best
        // match lies 1 to 3 bytes back, at every offset to a multiple of 4.
        {"two letters with stretches of period 1 to 3", two_letters_and_short_periods},
    };
    for (const Finder *f : both_finders) {
        for (const InputKind &kind : kinds) {
            SCOPED_TRACE(std::string(f->name) + ": " + kind.name);
            std::mt19937 rng(77);
            const Bytes buf = kind.make(rng);
            void *tables = f->create();
            int failures = 0;
            uint32_t next_search = 0;
            for (uint32_t pos = 0; pos + 16 <= buf.size() && failures < 5; pos++) {
                const uint8_t *cur = buf.data() + pos;
                if (pos == next_search) {
                    const uint32_t roll = rng() % 1000;
                    next_search += roll < 700   ? 1
                                   : roll < 997 ? 2 + rng() % 20
                                                : 300 + rng() % 6000;
                    const uint16_t reach = static_cast<uint16_t>(pos < 4096 ? pos : 4096);
                    uint16_t max_len = 16, min_len = static_cast<uint16_t>(2 + rng() % 2);
                    uint16_t max_dist = reach;
                    if (rng() % 8 == 0) {
                        min_len = static_cast<uint16_t>(2 + rng() % 15);
                        max_dist = static_cast<uint16_t>(rng() % (reach + 1));
                    }
                    expect_scan_agrees(*f, tables, cur, pos, max_dist, max_len, min_len, &failures);
                }
                f->insert_run(tables, cur, pos, 1, static_cast<uint32_t>(buf.size() - pos));
            }
            f->destroy(tables);
        }
    }
}

// Tables primed with a history (a dictionary's bytes, entered at once
// without a search) answer every search after it as the scan does, the
// history's last position entered when the byte after it comes, as the
// encoder does; the bytes after the history are others while it is entered. Histories of every
// length around the keys' sizes and the finders' thresholds, up to 4096; searches at every position
// from the first after the history, some with tighter limits.
TEST(FindMatch, AfterAnEnteredHistoryEqualsExhaustiveScan) {
    const InputKind kinds[] = {
        {"three letters", [](std::mt19937 &rng) { return small_alphabet(rng, 9000, 3); }},
        {"text-like", [](std::mt19937 &rng) { return text_like(rng, 9000); }},
        {"runs between noise", [](std::mt19937 &rng) { return runs_between_noise(rng, 9000, 40); }},
        {"two letters with stretches of period 1 to 3", two_letters_and_short_periods},
    };
    for (const Finder *f : both_finders) {
        for (const InputKind &kind : kinds) {
            for (uint32_t h : {1, 2, 3, 4, 5, 64, 65, 300, 1025, 4095, 4096}) {
                SCOPED_TRACE(std::string(f->name) + ": " + kind.name + ", " + std::to_string(h) +
                             " bytes of history");
                std::mt19937 rng(h);
                Bytes buf = kind.make(rng);
                void *tables = f->create();
                // The bytes after the history are not known yet when it is
                // entered: other bytes stand there, as in the window.
                const Bytes next(buf.begin() + h, buf.begin() + h + 16);
                for (uint32_t i = h; i < h + 16; i++)
                    buf[i] = static_cast<uint8_t>(~buf[i]);
                f->enter_history(tables, buf.data(), h);
                std::copy(next.begin(), next.end(), buf.begin() + h);
                f->insert_run(tables, buf.data() + h - 1, h - 1, 1,
                              static_cast<uint32_t>(buf.size() - (h - 1)));
                search_every_position(*f, tables, buf, h, h + 1000, rng);
                f->destroy(tables);
            }
        }
    }
}

// A search leaves nothing behind that changes an answer: the same search,
// repeated, and the searches around it, answer as before.
TEST(FindMatch, RepeatedSearchGivesTheSameAnswer) {
    std::mt19937 rng(3);
    const Bytes buf = small_alphabet(rng, 5000, 3);
    for (const Finder *f : both_finders) {
        SCOPED_TRACE(f->name);
        void *tables = entered_upto(*f, buf, 4500);
        const Match first = search(*f, tables, buf.data() + 4500, 4500, 4096, 16, 2);
        EXPECT_EQ(first, exhaustive_scan(buf.data() + 4500, 4096, 16, 2));
        EXPECT_EQ(search(*f, tables, buf.data() + 4500, 4500, 4096, 16, 2), first);
        EXPECT_EQ(search(*f, tables, buf.data() + 4500, 4500, 4096, 5, 3),
                  exhaustive_scan(buf.data() + 4500, 4096, 5, 3));
        f->destroy(tables);
    }
}

} // namespace
