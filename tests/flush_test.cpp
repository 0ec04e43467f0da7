// SPDX-License-Identifier: MIT
//
// Flush points: nibpak_flush()'s results, the rule that a flushed stream is
// the stream of each piece with everything before it as its dictionary, the
// calls while a flush is unfinished, the bound on what a piece and its flush
// add, and the streaming decoder delivering each flushed piece whole from
// the stream's bytes up to its flush.
#include "dictionary_helpers.h"

#include "nibpak.h"

#include <gtest/gtest.h>

namespace {

TEST(Flush, Results) {
    uint8_t room[64];
    uint32_t w = 99;
    EXPECT_EQ(nibpak_flush(nullptr, room, sizeof room, nullptr), -1);
    EXPECT_EQ(nibpak_flush(nullptr, room, sizeof room, &w), -1);
    EXPECT_EQ(w, 0u);

    nibpak_ctx *ctx = nibpak_ctx_new();
    ASSERT_NE(ctx, nullptr);
    w = 99;
    EXPECT_EQ(nibpak_flush(ctx, room, sizeof room, &w), 0) << "nothing to flush";
    EXPECT_EQ(w, 0u);
    const Bytes in = bytes_of("abcab");
    uint32_t len = 5;
    EXPECT_EQ(nibpak_compress(ctx, room, sizeof room, in.data(), &len), 0u);
    EXPECT_EQ(nibpak_flush(ctx, nullptr, 0, &w), 1) << "a null out encodes nothing";
    EXPECT_EQ(nibpak_flush(ctx, room, sizeof room, &w), 0);
    EXPECT_EQ(Bytes(room, room + w), (Bytes{'a', 0x02, 'b', 'c', 'a', 'b'}));
    EXPECT_EQ(nibpak_flush(ctx, room, sizeof room, &w), 0) << "a second flush";
    EXPECT_EQ(w, 0u);
    EXPECT_EQ(nibpak_finish(ctx, room, sizeof room, &w), 0) << "finish after a flush";
    EXPECT_EQ(w, 0u);
    w = 99;
    EXPECT_EQ(nibpak_flush(ctx, room, sizeof room, &w), -1) << "after nibpak_finish";
    EXPECT_EQ(w, 0u);
    nibpak_ctx_free(ctx);
}

// Streams worked out by hand, each flushed piece ending where its input ends.
TEST(Flush, HandWorkedStreams) {
    const struct {
        const char *name;
        Bytes first, second, stream;
    } cases[] = {
        // abcabc alone: three literals, 3 bytes 3 back; then abc 3 back
        // (unflushed, abcabcabc is three literals and 6 bytes 3 back).
        {"a match across the flush point is cut",
         bytes_of("abcabc"),
         bytes_of("abc"),
         {'a', 0x01, 'b', 'c', 0x02, 0x20, 0x02, 0x20}},
        // The last flushed byte starts a match once the next byte comes.
        {"a match from the last flushed byte",
         bytes_of("q"),
         bytes_of("qqq"),
         {'q', 0x00, 0x00, 0x20}},
        {"a later match from the last flushed byte",
         bytes_of("mnopZ"),
         bytes_of("abcZabc"),
         {'m', 0x02, 'n', 'o', 'p', 'Z', 'a', 0x01, 'b', 'c', 0x03, 0x30}},
    };
    std::mt19937 rng(1);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes input = concat({c.first, c.second});
        EXPECT_EQ(compress_pieces(Bytes(), input, {c.first.size()}, rng,
                                  {1, NIBPAK_MIN_ROOM, NIBPAK_MIN_ROOM}),
                  c.stream);
    }
}

TEST(Flush, StreamIsEachPieceWithEverythingBeforeAsDictionary) {
    std::mt19937 rng(7);
    for (int round = 0; round < 12; round++) {
        const Bytes dict = round % 3 == 0 ? Bytes() : text_like(rng, rng() % 6000);
        const Bytes input =
            round % 2 == 0 ? text_like(rng, rng() % 9000) : small_alphabet(rng, rng() % 9000, 3);
        std::vector<size_t> flushes;
        for (size_t i = 0, n = rng() % 6; i < n; i++)
            flushes.push_back(rng() % (input.size() + 1));
        flushes.push_back(flushes.empty() ? 0 : flushes.back()); // a flush twice at one point
        std::sort(flushes.begin(), flushes.end());
        SCOPED_TRACE("round " + std::to_string(round));

        std::vector<Bytes> pieces;
        Bytes history = dict;
        size_t at = 0;
        for (size_t f = 0; f <= flushes.size(); f++) {
            const size_t end = f < flushes.size() ? flushes[f] : input.size();
            const Bytes piece(input.begin() + static_cast<ptrdiff_t>(at),
                              input.begin() + static_cast<ptrdiff_t>(end));
            pieces.push_back(compress_buf_dict(piece, history));
            history.insert(history.end(), piece.begin(), piece.end());
            at = end;
        }
        EXPECT_EQ(compress_pieces(dict, input, flushes, rng, {900, 32, 300}), joined(pieces));
    }
}

TEST(Flush, NoInputIsTakenWhileAFlushIsUnfinished) {
    std::mt19937 rng(3);
    const Bytes text = text_like(rng, 3000);
    nibpak_ctx *ctx = nibpak_ctx_new();
    ASSERT_NE(ctx, nullptr);
    Bytes stream;
    uint8_t room[NIBPAK_MIN_ROOM];
    const auto take = [&](uint32_t w) { stream.insert(stream.end(), room, room + w); };
    uint32_t len = 100;
    EXPECT_EQ(nibpak_compress(ctx, room, 0, text.data(), &len), 0u);
    ASSERT_EQ(len, 0u);
    uint32_t w = 0;
    ASSERT_EQ(nibpak_flush(ctx, room, sizeof room, &w), 1) << "100 bytes need more than 32";
    take(w);
    len = 100;
    EXPECT_EQ(nibpak_compress(ctx, room, sizeof room, text.data() + 100, &len), 0u);
    EXPECT_EQ(len, 100u) << "input taken while the flush was unfinished";
    while (nibpak_flush(ctx, room, sizeof room, &w) == 1)
        take(w);
    take(w);
    len = 100;
    EXPECT_EQ(nibpak_compress(ctx, room, 0, text.data() + 100, &len), 0u);
    ASSERT_EQ(len, 0u) << "no input taken after the flush";
    // Another flush cut short, and nibpak_finish instead of its end.
    ASSERT_EQ(nibpak_flush(ctx, room, sizeof room, &w), 1);
    take(w);
    while (nibpak_finish(ctx, room, sizeof room, &w) == 1)
        take(w);
    take(w);
    nibpak_ctx_free(ctx);
    EXPECT_EQ(stream,
              compress_pieces(Bytes(), Bytes(text.begin(), text.begin() + 200), {100}, rng));
}

// NIBPAK_COMPRESS_BOUND(n) bounds what n bytes and a flush add from the start
// of a stream, after a dictionary and after a flush: a packet of exactly that
// room takes them, and bytes with no match anywhere (a dictionary and pieces
// of one sequence without repeated pairs) fill it.
TEST(Flush, BoundHoldsForEachPieceAndIsReachedByLiterals) {
    std::mt19937 rng(11);
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 70; n++)
        lengths.push_back(n);
    lengths.push_back(4097);
    const Bytes no_matches = without_matches(70000);
    for (int kind = 0; kind < 3; kind++) {
        SCOPED_TRACE(kind == 0 ? "without matches" : kind == 1 ? "three letters" : "text");
        for (const bool primed : {false, true}) {
            SCOPED_TRACE(primed ? "after a dictionary" : "from the start");
            nibpak_ctx *ctx = nibpak_ctx_new();
            ASSERT_NE(ctx, nullptr);
            size_t at = 0;
            if (primed) {
                at = 3000;
                const Bytes dict = kind == 0 ? Bytes(no_matches.begin(), no_matches.begin() + 3000)
                                   : kind == 1 ? small_alphabet(rng, 3000, 3)
                                               : text_like(rng, 3000);
                ASSERT_EQ(nibpak_ctx_set_dict(ctx, dict.data(), 3000), 0);
            }
            for (const size_t n : lengths) {
                const Bytes piece =
                    kind == 0   ? Bytes(no_matches.begin() + at, no_matches.begin() + at + n)
                    : kind == 1 ? small_alphabet(rng, n, 3)
                                : text_like(rng, n);
                at += n;
                const uint32_t bound = NIBPAK_COMPRESS_BOUND(n);
                Bytes packet(bound + 1);
                uint32_t len = static_cast<uint32_t>(n);
                uint32_t used = nibpak_compress(ctx, packet.data(), bound, piece.data(), &len);
                ASSERT_EQ(len, 0u) << n << " bytes";
                uint32_t w = 0;
                ASSERT_EQ(nibpak_flush(ctx, packet.data() + used, bound - used, &w), 0)
                    << n << " bytes and a flush need more than " << bound;
                used += w;
                if (kind == 0) {
                    EXPECT_EQ(used, bound) << n << " bytes without matches";
                }
            }
            nibpak_ctx_free(ctx);
        }
    }
}

// Each flushed piece comes out of nibpak_decompress() whole, given the stream
// up to the piece's flush and no byte more: calls with no more input deliver
// what waited for room, and the stream so far is complete.
TEST(Flush, StreamingDecoderDeliversEachFlushedPieceWithNoMoreInput) {
    std::mt19937 rng(5);
    // Random bytes too: literals pending at the flushes, more than fit beside
    // the other items in some rooms.
    const Bytes input =
        concat({text_like(rng, 12000), random_bytes(rng, 3000), small_alphabet(rng, 6000, 2)});
    std::vector<size_t> flushes;
    for (int i = 0; i < 40; i++)
        flushes.push_back(rng() % input.size());
    for (size_t f : {1, 2, 3, 17})
        flushes.push_back(f);
    std::sort(flushes.begin(), flushes.end());
    std::vector<size_t> ends;
    const Bytes stream = compress_pieces(Bytes(), input, flushes, rng, {500, 32, 48}, &ends);

    static nibpak_dstream ds;
    nibpak_dstream_init(&ds);
    Bytes out;
    uint8_t room[300];
    size_t fed = 0;
    for (size_t f = 0; f < flushes.size(); f++) {
        SCOPED_TRACE("flush at input byte " + std::to_string(flushes[f]));
        while (fed < ends[f]) {
            uint32_t len = static_cast<uint32_t>(std::min<size_t>(1 + rng() % 200, ends[f] - fed));
            const uint32_t before = len;
            uint32_t w = 0;
            const uint32_t cap = 1 + rng() % sizeof room;
            ASSERT_EQ(nibpak_decompress(&ds, room, cap, &w, stream.data() + fed, &len), 0);
            out.insert(out.end(), room, room + w);
            fed += before - len;
        }
        for (;;) { // no more input: what waits for room
            uint32_t len = 0, w = 0;
            ASSERT_EQ(nibpak_decompress(&ds, room, sizeof room, &w, nullptr, &len), 0);
            out.insert(out.end(), room, room + w);
            if (w < sizeof room)
                break;
        }
        ASSERT_EQ(out.size(), flushes[f]);
        ASSERT_TRUE(std::equal(out.begin(), out.end(), input.begin()));
        EXPECT_EQ(nibpak_decompress_end(&ds), 0);
    }
}

} // namespace
