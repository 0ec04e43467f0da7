// SPDX-License-Identifier: MIT
//
// The smallest stream: no valid stream that decodes to an input is shorter
// than the one the compressors write for it. The test finds the smallest size
// from the format's rules alone, by a shortest path over the positions of the
// input, and compares it with the length of the stream (nibpak_compress_buf()'s
// for the generated inputs, the same stream through a reused context for the
// short strings), which must also decode back to the input.
//
// Why the shortest path finds the smallest stream. A stream that decodes to
// the input is a sequence of items, each one starting and ending with no pair
// word pending: a literal token with its p pair words (0 <= p <= 15), which
// carries 2p + 1 input bytes in 2p + 2 stream bytes, so a literal item of any
// odd length L from 1 to 31 at a cost of L + 1; or a back-reference of 2
// bytes. A back-reference of length m and distance d (at most 4096 and at
// most the position) reproduces the input exactly when each of the m bytes
// equals the byte d before it (the copy goes byte by byte, so it may overlap
// what it writes), and a match of m bytes at d holds for every shorter length
// at d too: from a position, back-references of 2 up to the longest match
// there are possible, no others. Even literal stretches need no item of their
// own, since the format has none: the encoders write an even run of n bytes
// as two items, n - 1 and 1 bytes, costing n + 2. So the cheapest way from
// position 0 to the end over these items is the size of the smallest stream.
//
// Inputs: every string over 2 letters up to 16 bytes and over 3 letters up to
// 10 bytes, and a few thousand generated ones (small alphabets, runs, copies
// with a changed byte, periods near 4096, and a few that pass several slides
// of the compressor's window).
//
// With a dictionary the same holds with the dictionary's bytes before the
// input: back-references may copy from them (the longest matches are found
// over both), and the path runs over the input's positions alone.
#include "dictionary_helpers.h"
#include "stream_helpers.h"

#include "nibpak.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

constexpr size_t MAX_DIST = 4096;
constexpr size_t MAX_MATCH = 16;
constexpr size_t MAX_LITERALS = 31;

// The longest match at each position of the input, by trying every
// distance: the number of bytes (up to 16 and to the end of the input) that a
// copy from that far back reproduces. The `history` bytes come before the
// input (a dictionary's last 4096) and may be copied from.
std::vector<size_t> longest_matches(const Bytes &in, const Bytes &history) {
    const size_t h = history.size();
    const Bytes all = concat({history, in});
    const size_t n = all.size();
    std::vector<size_t> longest(in.size(), 0);
    for (size_t i = h; i < n; i++) {
        const size_t limit = std::min(MAX_MATCH, n - i);
        size_t &best = longest[i - h];
        for (size_t d = 1; d <= std::min(MAX_DIST, i) && best < limit; d++) {
            size_t m = 0;
            while (m < limit && all[i + m] == all[i + m - d])
                m++;
            best = std::max(best, m);
        }
    }
    return longest;
}

// The size of the smallest stream that decodes to `in` after the `history`
// bytes: the cheapest way from position 0 to the end, by literal items of odd
// length (L + 1 bytes) and back-references (2 bytes) of 2 up to the longest
// match.
size_t smallest_size(const Bytes &in, const Bytes &history = Bytes()) {
    const size_t n = in.size();
    const std::vector<size_t> longest = longest_matches(in, history);
    std::vector<size_t> cost(n + 1, SIZE_MAX); // from each position to the end
    cost[n] = 0;
    for (size_t i = n; i-- > 0;) {
        for (size_t len = 1; len <= MAX_LITERALS && i + len <= n; len += 2)
            cost[i] = std::min(cost[i], len + 1 + cost[i + len]);
        for (size_t len = 2; len <= longest[i]; len++)
            cost[i] = std::min(cost[i], 2 + cost[i + len]);
    }
    return cost[0];
}

// The stream of `in` through one context placed once and reset for each
// input: the stream that nibpak_compress_buf() writes (the stream is fixed),
// without the fresh half-megabyte context that each of its calls takes,
// which under the sanitizers costs far more than the rest of a short check.
Bytes stream_of(const Bytes &in) {
    static std::vector<uint8_t> mem(nibpak_ctx_size());
    static nibpak_ctx *const ctx = nibpak_ctx_init(mem.data(), mem.size());
    nibpak_ctx_reset(ctx);
    Bytes out(NIBPAK_COMPRESS_BOUND(in.size()));
    const uint32_t room = static_cast<uint32_t>(out.size());
    uint32_t left = static_cast<uint32_t>(in.size());
    const uint32_t n = nibpak_compress(ctx, out.data(), room, in.data(), &left);
    uint32_t w = 0;
    const bool complete = left == 0 && nibpak_finish(ctx, out.data() + n, room - n, &w) == 0;
    EXPECT_TRUE(complete);
    out.resize(complete ? n + w : 0);
    return out;
}

// Checks `stream`, the stream of `in`, against the smallest size and decodes
// it back; returns false (after reporting it) on a difference.
bool is_smallest(const Bytes &in, const Bytes &stream, const std::string &what) {
    bool ok = false;
    const Bytes restored = decode(stream, &ok);
    EXPECT_TRUE(ok && restored == in) << what << ": the stream does not restore the input";
    const size_t smallest = smallest_size(in);
    EXPECT_EQ(stream.size(), smallest) << what;
    return ok && restored == in && stream.size() == smallest;
}

TEST(SmallestStream, EveryShortStringOverTwoAndThreeLetters) {
    const struct {
        uint8_t letters;
        size_t longest;
    } sets[] = {{2, 16}, {3, 10}};
    for (const auto &set : sets) {
        for (size_t n = 1; n <= set.longest; n++) {
            Bytes in(n, 'a');
            for (;;) {
                if (!is_smallest(in, stream_of(in), std::string(in.begin(), in.end())))
                    return;
                // The next string of n letters, counting with the last one
                // fastest; done when every letter wraps around.
                size_t i = n;
                while (i > 0 && in[i - 1] == 'a' + set.letters - 1)
                    in[--i] = 'a';
                if (i == 0)
                    break;
                in[i - 1]++;
            }
        }
    }
}

// n bytes: a random start, then one copy after another of a stretch of what
// is already there, each with one byte changed: matches that break off one
// byte short, at every distance.
Bytes copies_with_a_changed_byte(std::mt19937 &rng, size_t n) {
    Bytes b = small_alphabet(rng, 1 + rng() % 200, 2 + rng() % 60);
    while (b.size() < n) {
        const size_t from = rng() % b.size();
        const size_t len = 1 + rng() % std::min<size_t>(40, b.size() - from);
        const Bytes copy(b.begin() + static_cast<ptrdiff_t>(from),
                         b.begin() + static_cast<ptrdiff_t>(from + len));
        const size_t at = b.size();
        b.insert(b.end(), copy.begin(), copy.end());
        b[at + rng() % len] ^= static_cast<uint8_t>(1 + rng() % 255);
    }
    b.resize(n);
    return b;
}

TEST(SmallestStream, GeneratedInputs) {
    const struct {
        const char *name;
        int count;
        std::function<Bytes(std::mt19937 &, int)> make; // from a random source and the index
    } families[] = {
        {"2 to 4 letters", 1200,
         [](std::mt19937 &rng, int) {
             return small_alphabet(rng, 1 + rng() % 600, 2 + rng() % 3);
         }},
        {"runs between noise", 600,
         [](std::mt19937 &rng, int) {
             return runs_between_noise(rng, 1 + rng() % 800, 1 + rng() % 40);
         }},
        {"copies with a changed byte", 600,
         [](std::mt19937 &rng, int) { return copies_with_a_changed_byte(rng, 1 + rng() % 1500); }},
        {"text", 300, [](std::mt19937 &rng, int) { return text_like(rng, 1 + rng() % 1000); }},
        // Periods at the longest distance and just around it, with and without
        // changed bytes.
        {"period near 4096", 8,
         [](std::mt19937 &rng, int i) {
             const size_t period = 4092 + static_cast<size_t>(i);
             const size_t n = 2 * period + rng() % 500;
             return i % 2 == 0 ? periodic(period, n, rng())
                               : periodic_with_changes(period, n, rng());
         }},
        // Long enough for several slides of the 4608-byte window.
        {"past several window slides", 3,
         [](std::mt19937 &rng, int i) {
             return i == 0   ? small_alphabet(rng, 12000, 3)
                    : i == 1 ? runs_between_noise(rng, 12000, 300)
                             : periodic_with_changes(4097, 12000, rng());
         }},
    };
    uint32_t seed = 1;
    for (const auto &family : families) {
        std::mt19937 rng(seed++);
        for (int i = 0; i < family.count; i++) {
            const Bytes in = family.make(rng, i);
            if (!is_smallest(in, compress_buf(in),
                             std::string(family.name) + " #" + std::to_string(i) + ", " +
                                 std::to_string(in.size()) + " bytes"))
                return;
        }
    }
}

// Streams after a dictionary, shorter than, as long as and longer than 4096
// bytes, drawn with the input so that the input copies from it.
TEST(SmallestStream, AfterADictionary) {
    std::mt19937 rng(31);
    const size_t dict_lengths[] = {1, 2, 5, 40, 900, 4096, 5000};
    for (int i = 0; i < 140; i++) {
        const size_t dict_len = dict_lengths[i % 7];
        const size_t n = 1 + rng() % 400;
        const Bytes both = i % 2 == 0 ? small_alphabet(rng, dict_len + n, 2 + rng() % 3)
                                      : copies_with_a_changed_byte(rng, dict_len + n);
        const Bytes dict(both.begin(), both.begin() + static_cast<ptrdiff_t>(dict_len));
        const Bytes in(both.begin() + static_cast<ptrdiff_t>(dict_len), both.end());
        const Bytes history(dict.end() - static_cast<ptrdiff_t>(std::min(dict_len, MAX_DIST)),
                            dict.end());
        const Bytes stream = compress_pieces(dict, in, {}, rng);
        bool ok = false;
        const std::string what = "#" + std::to_string(i) + ": " + std::to_string(n) +
                                 " bytes after " + std::to_string(dict_len);
        EXPECT_TRUE(decode_after(dict, stream, &ok) == in && ok) << what << ": does not decode";
        ASSERT_EQ(stream.size(), smallest_size(in, history)) << what;
    }
}

} // namespace
