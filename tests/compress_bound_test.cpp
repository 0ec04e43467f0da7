// SPDX-License-Identifier: MIT
//
// NIBPAK_COMPRESS_BOUND(n): no input of n bytes compresses to more, and input
// taken entirely as literals compresses to exactly that much.
//
// Why no mix of literals and back-references can exceed the all-literal size:
// split a stream into runs of 31 literals (32 bytes for 31), segments made of
// a back-reference and the literal run that it closes, and the last literal
// run of r bytes (r + 1 or r + 2 bytes). A segment never costs more than it
// covers: with no literal pending the token takes 2 bytes for a match of 2 or
// more; with k pending (always odd) the run and the token take k + 3 bytes for
// k literals and a match of 3 or more. A segment costs exactly what it covers
// only for a 2-byte match with nothing pending or a 3-byte match after an odd
// run, so such segments cover an even number of bytes in total. Counting the
// bytes that segments and the last run cover together, the all-literal layout
// of the same count never costs less. The tests check this on every short input
// from a small alphabet, on random input and on input built to close literal
// runs early with short matches, always with exactly the bound as room.
#include "stream_helpers.h"

#include "nibpak.h"

#include <gtest/gtest.h>

namespace {

// The macro is a constant expression: it can size a fixed buffer.
using fixed_room = uint8_t[NIBPAK_COMPRESS_BOUND(100)];
static_assert(sizeof(fixed_room) == 3 * 32 + 8, "3 runs of 31, then an odd run of 7");

// Compresses with exactly NIBPAK_COMPRESS_BOUND(n) bytes of room and returns
// the stream's length, or NIBPAK_COMPRESS_ERROR when it did not fit.
uint32_t size_within_bound(const Bytes &input) {
    const uint32_t n = static_cast<uint32_t>(input.size());
    const uint32_t bound = NIBPAK_COMPRESS_BOUND(n);
    Bytes out(bound + 1);
    return nibpak_compress_buf(out.data(), bound, input.data(), n);
}

TEST(CompressBound, IsExactForInputTakenAllAsLiterals) {
    std::vector<size_t> sizes;
    for (size_t n = 0; n <= 130; n++)
        sizes.push_back(n);
    for (size_t n : {4095, 4096, 4097, 65535, 65536, 65537, 200000})
        sizes.push_back(n);
    for (size_t n : sizes) {
        const Bytes input = without_matches(n);
        EXPECT_EQ(size_within_bound(input), NIBPAK_COMPRESS_BOUND(n)) << n << " bytes";
    }
}

TEST(CompressBound, HoldsForEveryShortInputOverThreeLetters) {
    // Every string of 0 to 12 letters from {a, b, c}: back-references of every
    // length and parity, in every order. The largest stream of each length
    // reaches the bound, so the bound is also the least that always suffices.
    for (size_t len = 0; len <= 12; len++) {
        uint32_t largest = 0;
        Bytes input(len, 'a');
        do {
            const uint32_t size = size_within_bound(input);
            ASSERT_NE(size, NIBPAK_COMPRESS_ERROR) << std::string(input.begin(), input.end());
            if (size > largest)
                largest = size;
        } while (next_string(&input, 3));
        EXPECT_EQ(largest, NIBPAK_COMPRESS_BOUND(len)) << len << " letters";
    }
}

TEST(CompressBound, HoldsForRandomInputOfManySizes) {
    std::mt19937 rng(2026);
    std::vector<size_t> sizes;
    for (size_t n = 1; n <= 400; n++)
        sizes.push_back(n);
    for (size_t n : {4095, 4096, 4097, 8191, 30000, 65537, 100003})
        sizes.push_back(n);
    for (size_t n : sizes) {
        const Bytes input = random_bytes(rng, n);
        const uint32_t size = size_within_bound(input);
        EXPECT_NE(size, NIBPAK_COMPRESS_ERROR) << n << " bytes";
        EXPECT_LE(size, NIBPAK_COMPRESS_BOUND(n)) << n << " bytes";
    }
}

// Random bytes in which no two positions start the same pair of bytes.
Bytes new_bytes(std::mt19937 &rng, size_t n) {
    std::vector<bool> used(65536);
    Bytes b;
    while (b.size() < n) {
        const uint8_t x = static_cast<uint8_t>(rng());
        if (!b.empty()) {
            const size_t key = static_cast<size_t>(b.back()) << 8 | x;
            if (used[key])
                continue;
            used[key] = true;
        }
        b.push_back(x);
    }
    return b;
}

// Input that closes literal runs with short matches wherever the encoder
// allows: `lead_in` new bytes, then segments of `lits` new bytes followed by
// a copy of `match` new bytes from a random place within reach, then `tail`
// new bytes. New bytes never repeat a pair, so a copy matches its source for
// `match` bytes and no further as long as the byte after it differs from the
// byte after its source; a copy that directly follows another is chosen so.
struct Segment {
    size_t lits, match;
};

Bytes close_runs_early(size_t lead_in, const std::vector<Segment> &segments, size_t tail,
                       uint32_t seed) {
    std::mt19937 rng(seed);
    const Bytes fresh = new_bytes(rng, 16384);
    size_t next = 0;
    Bytes b;
    std::vector<bool> is_new; // per byte of b: taken from `fresh`, not copied
    const auto add_new = [&](size_t count) {
        for (size_t i = 0; i < count; i++) {
            b.push_back(fresh[next++ % fresh.size()]);
            is_new.push_back(true);
        }
    };
    const auto new_run = [&](size_t from, size_t len) {
        for (size_t i = from; i < from + len; i++) {
            if (!is_new[i])
                return false;
        }
        return true;
    };
    add_new(lead_in);
    int after_source = -1; // the byte after the last copy's source
    for (const Segment &s : segments) {
        add_new(s.lits);
        const size_t reach = b.size() < NIBPAK_MAX_DIST ? b.size() : NIBPAK_MAX_DIST;
        size_t from = 0;
        bool found = false;
        for (int tries = 0; tries < 1000 && !found && reach > s.match; tries++) {
            from = b.size() - reach + rng() % (reach - s.match);
            found = new_run(from, s.match + 1) && (s.lits > 0 || b[from] != after_source);
        }
        if (!found) {
            add_new(1);
            continue;
        }
        after_source = b[from + s.match];
        for (size_t i = 0; i < s.match; i++) {
            b.push_back(b[from + i]);
            is_new.push_back(false);
        }
    }
    add_new(tail);
    return b;
}

// The back-references of 2 or 3 bytes in a valid stream.
size_t short_matches(const Bytes &stream) {
    size_t count = 0;
    for (const BackReference &r : back_references(stream))
        count += r.length <= 3;
    return count;
}

TEST(CompressBound, HoldsWhenShortMatchesCloseLiteralRunsEarly) {
    struct Case {
        const char *name;
        Segment segment;
        bool taken; // the parity rule lets the encoder take each copy as it is
    };
    // The segments that cost exactly what they cover, then near misses.
    const Case cases[] = {
        {"2-byte matches, nothing pending", {0, 2}, true},
        {"1 literal, then a 3-byte match", {1, 3}, true},
        {"3 literals, then a 3-byte match", {3, 3}, true},
        {"29 literals, then a 3-byte match", {29, 3}, true},
        {"31 literals, then a 2-byte match", {31, 2}, true},
        {"3-byte matches, nothing pending", {0, 3}, true},
        {"2 literals, then a 3-byte match", {2, 3}, false},
        {"1 literal, then a 2-byte match", {1, 2}, false},
    };
    for (const Case &c : cases) {
        for (size_t repeats : {1, 2, 5, 17, 200}) {
            for (size_t tail = 0; tail <= 32; tail++) {
                SCOPED_TRACE(testing::Message()
                             << c.name << ", " << repeats << " times, tail " << tail);
                const Bytes input =
                    close_runs_early(300, std::vector<Segment>(repeats, c.segment), tail, 1);
                const uint32_t size = size_within_bound(input);
                EXPECT_NE(size, NIBPAK_COMPRESS_ERROR);
                EXPECT_LE(size, NIBPAK_COMPRESS_BOUND(input.size()));
                if (c.taken && repeats == 200 && tail == 0) {
                    EXPECT_GE(short_matches(compress_buf(input)), 170u)
                        << "the input does not close runs with short matches";
                }
            }
        }
    }
    // Random mixtures of such segments.
    std::mt19937 rng(7);
    for (uint32_t trial = 0; trial < 300; trial++) {
        std::vector<Segment> segments(1 + rng() % 60);
        for (Segment &s : segments)
            s = {rng() % 32, 2 + rng() % 2};
        const Bytes input = close_runs_early(rng() % 100, segments, rng() % 32, trial);
        const uint32_t size = size_within_bound(input);
        EXPECT_NE(size, NIBPAK_COMPRESS_ERROR) << "trial " << trial;
        EXPECT_LE(size, NIBPAK_COMPRESS_BOUND(input.size())) << "trial " << trial;
    }
}

TEST(CompressBound, StaysExactUpToTheLargestCountThatFitsInThirtyTwoBits) {
    // 4,160,749,566 is 134,217,727 runs of 31 and an odd run of 29.
    const uint32_t largest = 4160749566u;
    EXPECT_EQ(NIBPAK_COMPRESS_BOUND(largest), 4294967294u);
    for (uint32_t n = largest - 100; n != largest + 1; n++)
        EXPECT_EQ(NIBPAK_COMPRESS_BOUND(n), NIBPAK_COMPRESS_BOUND(uint64_t{n})) << n;
    // One more byte makes an even run of 30, whose bound needs 33 bits.
    EXPECT_GT(NIBPAK_COMPRESS_BOUND(uint64_t{largest} + 1), uint64_t{UINT32_MAX});
}

} // namespace
