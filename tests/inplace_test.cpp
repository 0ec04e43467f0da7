// SPDX-License-Identifier: MIT
//
// In-place decoding: nibpak_dec_inplace() on hand-made streams, the exact
// rule by which it refuses a word (its output would pass the stream bytes
// not yet read), and NIBPAK_INPLACE_MARGIN(n), with which every stream that
// the compressor writes decodes in place.
//
// The margin tests search for the worst case: every short input over two and
// three letters, input built to end in an even literal run after whole runs
// of 31 (the worst layout the compressor writes), and random input of many
// kinds and sizes. For each they compute the room that the stream needs from
// its words, check it against the macro, and decode in place with exactly
// n + NIBPAK_INPLACE_MARGIN(n) bytes.
#include "nibpak.h"
#include "stream_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// The macro is a constant expression: it can size a fixed buffer.
using fixed_buffer = uint8_t[1000 + NIBPAK_INPLACE_MARGIN(1000)];
static_assert(sizeof(fixed_buffer) == 1000 + 34, "32 runs of 31, then 8 bytes: 32 + 2");

// The least offset of the stream in the buffer at which no word's output
// passes the end of the word's own bytes: the largest excess, after any
// word, of the bytes decoded so far over the stream bytes read so far, and
// 0 at least. Words are sized as the decoder sizes them; a back-reference
// reaching too far counts as any other.
size_t least_offset(const Bytes &stream) {
    size_t out = 0, worst = 0;
    unsigned pending = 0;
    for (size_t read = 2; read <= stream.size(); read += 2) {
        const unsigned word = stream[read - 2] | stream[read - 1] << 8;
        if (pending > 0) {
            pending--;
            out += 2;
        } else if (word < 0x1000) {
            pending = word >> 8;
            out += 1;
        } else {
            out += (word >> 12) + 1;
        }
        if (out > read && out - read > worst)
            worst = out - read;
    }
    return worst;
}

// Decodes `stream` in place at the end of a buffer of buf_cap bytes (at
// least the stream's size), which has guard bytes on both sides that must
// stay untouched. Returns the result; on success *out receives the output.
int32_t inplace_guarded(const Bytes &stream, size_t buf_cap, Bytes *out) {
    const size_t guard = 64;
    Bytes mem(guard + buf_cap + guard, 0xEE);
    std::copy(stream.begin(), stream.end(), mem.begin() + guard + buf_cap - stream.size());
    const int32_t r = nibpak_dec_inplace(mem.data() + guard, static_cast<uint32_t>(buf_cap),
                                         static_cast<uint32_t>(stream.size()));
    EXPECT_EQ(Bytes(mem.begin(), mem.begin() + guard), Bytes(guard, 0xEE)) << "written before buf";
    EXPECT_EQ(Bytes(mem.end() - guard, mem.end()), Bytes(guard, 0xEE)) << "written past buf_cap";
    out->assign(mem.begin() + guard, mem.begin() + guard + (r > 0 ? r : 0));
    return r;
}

TEST(DecodeInplace, Table) {
    struct Case {
        const char *name;
        Bytes stream;
        uint32_t buf_cap;
        int32_t result;
        Bytes decoded;
    };
    // 'a' then 10 copies of 16 bytes at distance 1 (2 stream bytes for 16),
    // then 20 literal tokens of one byte each: valid, but no compressor cuts
    // a run like that, and its last 20 words need 20 bytes of room beyond
    // the output, which is more than NIBPAK_INPLACE_MARGIN(181), 7.
    const Bytes split_run =
        concat({{'a', 0x00}, repeat({0x00, 0xF0}, 10), repeat({'b', 0x00}, 20)});
    const Bytes split_run_out = concat({Bytes(161, 'a'), Bytes(20, 'b')});
    const Case cases[] = {
        // 61 01: 'a', one pair; 62 63: "bc"; 02 80: distance 3, length 9. The
        // back-reference needs the output to end at or below the stream's end.
        {"worked example, output as large as the buffer",
         {0x61, 0x01, 0x62, 0x63, 0x02, 0x80},
         12,
         12,
         bytes_of("abcabcabcabc")},
        {"worked example, one byte short", {0x61, 0x01, 0x62, 0x63, 0x02, 0x80}, 11, -1, {}},
        // 7A 00: 'z'; 00 F0: distance 1, length 16.
        {"repeat of one byte, exact room", {0x7A, 0x00, 0x00, 0xF0}, 17, 17, Bytes(17, 0x7A)},
        {"repeat of one byte, one byte short", {0x7A, 0x00, 0x00, 0xF0}, 16, -1, {}},
        // The stream fills the buffer: the literal overwrites its own first
        // byte and the pair word its own two bytes, which are read first.
        {"words overwrite their own bytes",
         {0x00, 0x01, 0xFF, 0xFF, 0x41, 0x00},
         6,
         4,
         {0x00, 0xFF, 0xFF, 0x41}},
        {"stream in the middle of ample room",
         {0x61, 0x01, 0x62, 0x63, 0x02, 0x80},
         100,
         12,
         bytes_of("abcabcabcabc")},
        {"backref first", {0x02, 0x80}, 100, -1, {}},
        {"one byte too far", {0x61, 0x00, 0x01, 0x10}, 100, -1, {}},
        {"pairs pending at the end", {0x61, 0x02, 0x62, 0x63}, 100, -1, {}},
        {"run cut into tokens, margin of the compressor's streams",
         split_run,
         181 + NIBPAK_INPLACE_MARGIN(181),
         -1,
         {}},
        {"run cut into tokens, the room it needs", split_run, 181 + 20, 181, split_run_out},
        {"run cut into tokens, one byte short", split_run, 181 + 19, -1, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(static_cast<size_t>(c.result < 0 ? 0 : c.result), c.decoded.size());
        Bytes out;
        EXPECT_EQ(inplace_guarded(c.stream, c.buf_cap, &out), c.result);
        EXPECT_EQ(out, c.decoded);
    }
}

TEST(DecodeInplace, RefusedArgumentsWriteNothing) {
    // Odd length, and a stream longer than the buffer (its start would lie
    // before buf): nothing is written.
    Bytes buf = {0x61, 0x00, 0x62, 0x00, 0x63};
    const Bytes before = buf;
    EXPECT_EQ(nibpak_dec_inplace(buf.data(), 5, 5), -1);
    EXPECT_EQ(nibpak_dec_inplace(buf.data() + 1, 4, 6), -1);
    EXPECT_EQ(buf, before);
    EXPECT_EQ(nibpak_dec_inplace(nullptr, 0, 0), 0) << "empty input succeeds first";
    EXPECT_EQ(nibpak_dec_inplace(buf.data(), 5, 0), 0);
    EXPECT_EQ(nibpak_dec_inplace(nullptr, 2, 2), -1);
}

TEST(DecodeInplace, RefusesAWordExactlyWhenItWouldOvertakeTheStream) {
    // Random streams of every kind of group, and the same with one byte
    // damaged: at the least safe offset they decode as nibpak_dec_buf()
    // does, one byte lower they fail, and far from the output (the fast path
    // at work from the start) they decode again.
    std::mt19937 rng(20);
    for (size_t n : {1, 40, 300, 4000, 5000, 70000}) {
        for (int round = 0; round < 20; round++) {
            SCOPED_TRACE("size " + std::to_string(n) + ", round " + std::to_string(round));
            Bytes stream = random_stream(rng, n);
            if (round % 2 == 1)
                stream[rng() % stream.size()] ^= static_cast<uint8_t>(1 + rng() % 255);
            int verdict = 0;
            const Bytes plain = plain_decode(stream, &verdict);
            const int32_t expect = verdict == 0 ? static_cast<int32_t>(plain.size()) : -1;
            const size_t offset = least_offset(stream);
            Bytes out;
            ASSERT_EQ(inplace_guarded(stream, offset + stream.size(), &out), expect);
            ASSERT_EQ(out, expect >= 0 ? plain : Bytes());
            if (offset > 0) {
                ASSERT_EQ(inplace_guarded(stream, offset - 1 + stream.size(), &out), -1);
            }
            ASSERT_EQ(inplace_guarded(stream, offset + 100000 + stream.size(), &out), expect);
            ASSERT_EQ(out, expect >= 0 ? plain : Bytes());
        }
    }
}

TEST(DecodeInplace, StreamsCloseToTheOutputAtEveryGap) {
    // The stream starts at most a few dozen bytes above the output and stays
    // near it, so that the room between the output and the read position
    // moves around the sizes where decoding changes its way: a register's
    // worth of literal bytes moved down over their own input, and the room
    // of one group of fixed-size copies (33 bytes), which a back-reference
    // can take away. Each stream is placed at its least offset and at every
    // offset up to 40 bytes above it, with the bytes of nibpak_dec_buf().
    std::mt19937 rng(33);
    for (unsigned every : {1u, 2u, 4u, 16u}) {
        for (int round = 0; round < 8; round++) {
            SCOPED_TRACE("a back-reference after 1 in " + std::to_string(every) +
                         " literal groups, round " + std::to_string(round));
            const Bytes stream = mostly_literals(rng, 3000 + 2000 * (round % 3), every);
            int verdict = 0;
            const Bytes plain = plain_decode(stream, &verdict);
            ASSERT_EQ(verdict, 0);
            const size_t offset = least_offset(stream);
            for (size_t extra = 0; extra <= 40; extra++) {
                Bytes out;
                ASSERT_EQ(inplace_guarded(stream, offset + extra + stream.size(), &out),
                          static_cast<int32_t>(plain.size()))
                    << extra << " bytes above the least offset";
                ASSERT_EQ(out, plain) << extra << " bytes above the least offset";
            }
        }
    }
}

// Compresses through one context for all the calls (a new one per input
// would cost far more than the small inputs themselves).
Bytes compress_reusing(const Bytes &input) {
    static nibpak_ctx *const ctx = nibpak_ctx_new();
    nibpak_ctx_reset(ctx);
    Bytes stream(NIBPAK_COMPRESS_BOUND(input.size()));
    uint32_t left = static_cast<uint32_t>(input.size());
    const uint32_t n = nibpak_compress(ctx, stream.data(), static_cast<uint32_t>(stream.size()),
                                       input.data(), &left);
    uint32_t last = 0;
    EXPECT_EQ(
        nibpak_finish(ctx, stream.data() + n, static_cast<uint32_t>(stream.size() - n), &last), 0);
    EXPECT_EQ(left, 0u);
    stream.resize(n + last);
    return stream;
}

// The largest room that a stream of the compressor's for n bytes of input
// needs: the macro, except for n % 31 of 3 or 5, where it is one byte less.
size_t worst_room(size_t n) {
    return NIBPAK_INPLACE_MARGIN(n) - (n % 31 == 3 || n % 31 == 5 ? 1 : 0);
}

// The room beyond the output that the input's stream needs in place, after
// checking it against worst_room() and decoding the stream in place with
// exactly n + NIBPAK_INPLACE_MARGIN(n) bytes.
size_t check_in_place(const Bytes &input) {
    const Bytes stream = compress_reusing(input);
    const size_t n = input.size();
    const size_t needed = least_offset(stream) + stream.size() - n;
    EXPECT_LE(needed, worst_room(n)) << n << " bytes";
    Bytes out;
    EXPECT_EQ(inplace_guarded(stream, n + NIBPAK_INPLACE_MARGIN(n), &out), static_cast<int32_t>(n));
    EXPECT_EQ(out, input);
    return needed;
}

TEST(InplaceMargin, EveryShortInputOverTwoAndThreeLetters) {
    for (uint32_t letters : {2u, 3u}) {
        for (size_t len = 0; len <= (letters == 2 ? 12u : 9u); len++) {
            size_t largest = 0;
            Bytes input(len, 'a');
            do {
                largest = std::max(largest, check_in_place(input));
            } while (next_string(&input, letters));
            EXPECT_EQ(largest, worst_room(len)) << len << " bytes over " << letters << " letters";
        }
    }
}

TEST(InplaceMargin, ReachedByAnEvenRunAfterRunsOf31) {
    // The worst layout: whole runs of 31 literals and an even last run, all
    // from bytes that never match, after either nothing or 5 bytes 0xFF (a
    // literal and a back-reference of 4: an odd count that ends a group, so
    // that an odd n % 31 can still end on an even run). The larger of the
    // two reaches the macro for every n but those with n % 31 of 3 or 5.
    std::vector<size_t> sizes;
    for (size_t n = 0; n <= 400; n++)
        sizes.push_back(n);
    for (size_t n : {4095, 4096, 4097, 65535, 65536, 200000})
        sizes.push_back(n);
    for (size_t n : sizes) {
        size_t largest = check_in_place(without_matches(n));
        if (n >= 5)
            largest =
                std::max(largest, check_in_place(concat({Bytes(5, 0xFF), without_matches(n - 5)})));
        EXPECT_EQ(largest, worst_room(n)) << n << " bytes";
    }
}

TEST(InplaceMargin, HoldsForRandomInputOfManyKindsAndSizes) {
    std::mt19937 rng(31);
    std::vector<size_t> sizes;
    for (size_t n = 1; n <= 300; n++)
        sizes.push_back(n);
    for (size_t n : {4095, 4096, 4097, 30000, 100003})
        sizes.push_back(n);
    for (size_t n : sizes) {
        SCOPED_TRACE(n);
        const Bytes inputs[] = {
            random_bytes(rng, n),
            small_alphabet(rng, n, 2),
            small_alphabet(rng, n, 4),
            text_like(rng, n),
            runs_between_noise(rng, n, 40),
            periodic_with_changes(1 + n % 37, n, static_cast<uint32_t>(n)),
        };
        for (const Bytes &input : inputs)
            check_in_place(input);
    }
}

} // namespace
