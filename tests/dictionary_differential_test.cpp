// SPDX-License-Identifier: MIT
//
// The proof that dictionaries and flush points keep both compressors'
// streams the same: the exhaustive encoder, fed through its loop in memory
// with the dictionary as history and the flush points as ends of its input,
// writes what the compression calls write from a primed context, fed in
// random parts into random rooms and flushed at the same points; and the
// stream decodes back after the dictionary. Dictionaries shorter than, as
// long as and longer than 4096 bytes; flushes at every position of short
// inputs and right after the window slides; distances that reach exactly the
// dictionary's first byte (the farthest byte in reach, or just beyond it).
// The compression calls run with the match finder the library is built with;
// the suite runs once with each.
#include "dictionary_helpers.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Checks that both compressors agree on the input after the dictionary with
// the flushes, and that the stream decodes back; false (reported) otherwise.
bool agree(const Bytes &dict, const Bytes &input, const std::vector<size_t> &flushes,
           std::mt19937 &rng, const Feeding &feeding, const std::string &what) {
    const Bytes want = brute_pieces(dict, input, flushes);
    const Bytes got = compress_pieces(dict, input, flushes, rng, feeding);
    EXPECT_EQ(got, want) << what;
    bool ok = false;
    const Bytes restored = decode_after(dict, want, &ok);
    EXPECT_TRUE(ok && restored == input) << what << ": the stream does not decode back";
    return got == want && ok && restored == input;
}

std::string describe(const Bytes &dict, const Bytes &input, const std::vector<size_t> &flushes) {
    std::string s = std::to_string(dict.size()) + "-byte dictionary, " +
                    std::to_string(input.size()) + " bytes, flushes at";
    for (size_t f : flushes)
        s += " " + std::to_string(f);
    return s;
}

TEST(DictionaryDifferential, RandomDictionariesInputsAndFlushes) {
    const size_t dict_lengths[] = {0, 1, 2, 3, 17, 600, 4095, 4096, 4097, 7000};
    const std::function<Bytes(std::mt19937 &, size_t)> kinds[] = {
        [](std::mt19937 &rng, size_t n) { return small_alphabet(rng, n, 2 + rng() % 4); },
        [](std::mt19937 &rng, size_t n) { return text_like(rng, n); },
        [](std::mt19937 &rng, size_t n) { return runs_between_noise(rng, n, 1 + rng() % 40); },
    };
    for (uint32_t seed = 1; seed <= 60; seed++) {
        std::mt19937 rng(seed);
        const auto &kind = kinds[seed % 3];
        // The input is drawn with the dictionary, so it matches into it.
        const size_t dict_len = dict_lengths[seed % 10];
        const Bytes both = kind(rng, dict_len + rng() % 6000);
        const Bytes dict(both.begin(), both.begin() + static_cast<ptrdiff_t>(dict_len));
        const Bytes input(both.begin() + static_cast<ptrdiff_t>(dict_len), both.end());
        std::vector<size_t> flushes;
        for (size_t i = 0, n = rng() % 8; i < n; i++)
            flushes.push_back(rng() % (input.size() + 1));
        std::sort(flushes.begin(), flushes.end());
        const Feeding feeding = {static_cast<uint32_t>(1 + rng() % 700), 32,
                                 static_cast<uint32_t>(32 + rng() % 300)};
        if (!agree(dict, input, flushes, rng, feeding,
                   "seed " + std::to_string(seed) + ": " + describe(dict, input, flushes)))
            return;
    }
}

TEST(DictionaryDifferential, FlushAtEveryPositionOfShortInputs) {
    std::mt19937 rng(4);
    const Bytes dicts[] = {Bytes(), bytes_of("b"), small_alphabet(rng, 40, 2),
                           small_alphabet(rng, 4096, 3)};
    for (const Bytes &dict : dicts) {
        for (int i = 0; i < 12; i++) {
            const Bytes input = small_alphabet(rng, 1 + rng() % 24, 2 + rng() % 2);
            for (size_t f = 0; f <= input.size(); f++) {
                if (!agree(dict, input, {f}, rng, {static_cast<uint32_t>(1 + rng() % 4), 32, 40},
                           describe(dict, input, {f})))
                    return;
            }
            std::vector<size_t> every; // a flush after each byte
            for (size_t f = 1; f <= input.size(); f++)
                every.push_back(f);
            if (!agree(dict, input, every, rng, {1, 32, 40}, describe(dict, input, every)))
                return;
        }
    }
}

// The window slides when input comes while more than 4096 bytes precede the
// read position: after a 4096-byte dictionary, at every piece after the
// first flush here, the flushed bytes moving out of the window by the length
// of the piece before; without a dictionary, at flushes around the fills of
// a long input, where the window holds 4608 bytes.
TEST(DictionaryDifferential, FlushesRightAfterTheWindowSlides) {
    std::mt19937 rng(9);
    const Bytes both = small_alphabet(rng, 4096 + 3000, 3);
    const Bytes dict(both.begin(), both.begin() + 4096);
    const Bytes input(both.begin() + 4096, both.end());
    std::vector<size_t> flushes;
    size_t at = 0;
    for (size_t piece : {1, 1, 2, 3, 15, 16, 17, 511, 512, 513, 100}) {
        at += piece;
        flushes.push_back(at);
    }
    EXPECT_TRUE(agree(dict, input, flushes, rng, AMPLE, describe(dict, input, flushes)));
    EXPECT_TRUE(agree(dict, input, flushes, rng, {1, 32, 32}, describe(dict, input, flushes)));

    const Bytes text = text_like(rng, 15000);
    const std::vector<size_t> around_fills = {4095, 4096, 4097, 4607, 4608, 4609,
                                              5120, 5121, 9000, 9001, 13000};
    EXPECT_TRUE(agree(Bytes(), text, around_fills, rng, {512, 32, 600},
                      describe(Bytes(), text, around_fills)));
}

// Back-references from the first input bytes, and from later ones, to the
// first byte of a dictionary of every length: in reach at exactly 4096, one
// further out of reach. The bytes come from one sequence without repeated
// pairs, so the only match is the copy.
TEST(DictionaryDifferential, DistancesReachingExactlyTheDictionaryFirstByte) {
    const Bytes wm = without_matches(20000);
    std::mt19937 rng(13);
    for (size_t dict_len : {1, 2, 3, 100, 4095, 4096}) {
        for (size_t gap : {size_t{0}, 4096 - dict_len, 4097 - dict_len}) {
            // The dictionary, `gap` other bytes, then a copy of the
            // dictionary's first 16 bytes (or fewer), and more other bytes.
            const Bytes dict(wm.begin(), wm.begin() + static_cast<ptrdiff_t>(dict_len));
            const size_t copy = std::min<size_t>(16, dict_len);
            const Bytes input =
                concat({Bytes(wm.begin() + 5000, wm.begin() + 5000 + static_cast<ptrdiff_t>(gap)),
                        Bytes(dict.begin(), dict.begin() + static_cast<ptrdiff_t>(copy)),
                        Bytes(wm.begin() + 10000, wm.begin() + 10020)});
            SCOPED_TRACE(describe(dict, input, {}) + ", copy " + std::to_string(dict_len + gap) +
                         " back");
            const std::vector<size_t> flushes = {gap / 2};
            EXPECT_TRUE(agree(dict, input, {}, rng, AMPLE, "unflushed"));
            EXPECT_TRUE(agree(dict, input, flushes, rng, {1, 32, 32}, "flushed"));
            // The copy is a back-reference from the dictionary's first byte,
            // or from its second when literals before it hold it back a byte.
            if (dict_len + gap <= 4096 && copy >= 3) {
                const std::vector<BackReference> refs =
                    back_references(compress_buf_dict(input, dict));
                EXPECT_TRUE(std::any_of(
                    refs.begin(), refs.end(),
                    [&](const BackReference &r) { return r.distance == dict_len + gap; }))
                    << "no back-reference " << dict_len + gap << " back";
            }
        }
    }
}

} // namespace
