// SPDX-License-Identifier: MIT
//
// A preset dictionary: nibpak_ctx_set_dict() and nibpak_compress_buf_dict(),
// their results on every kind of argument and context, streams worked out by
// hand (back-references into the dictionary, from its first byte of the last
// 4096 to its last byte, whose key needs the first input byte), and the
// empty dictionary giving the stream without one. The exhaustive encoder's
// agreement is in dictionary_differential_test.cpp.
#include "compressor/context.h"
#include "dictionary_helpers.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// The fields that tell how far a context has gone.
struct Progress {
    uint32_t in_pos;
    uint16_t win_read, win_fill;
    uint8_t lit_count, finishing, entry_due;
};

Progress progress(const nibpak_ctx *ctx) {
    return {ctx->in_pos,    ctx->win_read,  ctx->win_fill,
            ctx->lit_count, ctx->finishing, ctx->entry_due};
}

bool operator==(const Progress &a, const Progress &b) {
    return a.in_pos == b.in_pos && a.win_read == b.win_read && a.win_fill == b.win_fill &&
           a.lit_count == b.lit_count && a.finishing == b.finishing && a.entry_due == b.entry_due;
}

TEST(SetDict, ResultsForEachArgumentAndContext) {
    const Bytes abc = bytes_of("abc");
    uint8_t room[64];
    const struct {
        const char *name;
        std::function<void(nibpak_ctx *)> before; // what the context has been through
        const uint8_t *dict;
        uint32_t dict_len;
        int expected;
    } cases[] = {
        {"a fresh context", [](nibpak_ctx *) {}, abc.data(), 3, 0},
        {"an empty dictionary", [](nibpak_ctx *) {}, nullptr, 0, 0},
        {"a null dictionary with a length", [](nibpak_ctx *) {}, nullptr, 3, -1},
        {"after an empty dictionary",
         [](nibpak_ctx *ctx) { ASSERT_EQ(nibpak_ctx_set_dict(ctx, nullptr, 0), 0); }, abc.data(), 3,
         0},
        {"after a dictionary",
         [&](nibpak_ctx *ctx) { ASSERT_EQ(nibpak_ctx_set_dict(ctx, abc.data(), 3), 0); },
         abc.data(), 3, -1},
        {"after a byte of input",
         [&](nibpak_ctx *ctx) {
             uint32_t len = 1;
             nibpak_compress(ctx, room, sizeof room, abc.data(), &len);
             ASSERT_EQ(len, 0u);
         },
         abc.data(), 3, -1},
        {"after nibpak_finish",
         [&](nibpak_ctx *ctx) {
             uint32_t w = 0;
             ASSERT_EQ(nibpak_finish(ctx, room, sizeof room, &w), 0);
         },
         abc.data(), 3, -1},
        {"after a stream and a reset",
         [&](nibpak_ctx *ctx) {
             uint32_t len = 3, w = 0;
             nibpak_compress(ctx, room, sizeof room, abc.data(), &len);
             nibpak_finish(ctx, room, sizeof room, &w);
             nibpak_ctx_reset(ctx);
         },
         abc.data(), 3, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        nibpak_ctx *ctx = nibpak_ctx_new();
        ASSERT_NE(ctx, nullptr);
        c.before(ctx);
        const Progress was = progress(ctx);
        EXPECT_EQ(nibpak_ctx_set_dict(ctx, c.dict, c.dict_len), c.expected);
        if (c.expected != 0 || c.dict_len == 0)
            EXPECT_TRUE(progress(ctx) == was) << "the context changed";
        else
            EXPECT_EQ(ctx->in_pos, c.dict_len);
        nibpak_ctx_free(ctx);
    }
    EXPECT_EQ(nibpak_ctx_set_dict(nullptr, abc.data(), 3), -1);
}

TEST(CompressBufDict, Results) {
    const Bytes dict = bytes_of("abcdefgh");
    const Bytes in = bytes_of("abcdefgh!abcdefgh");
    const Bytes stream = compress_buf_dict(in, dict);
    ASSERT_EQ(stream,
              (Bytes{0x07, 0x70, '!', 0x00, 0x08, 0x70})); // 8 bytes 8 back, "!", 8 bytes 9 back
    Bytes out(stream.size());
    const uint32_t n = static_cast<uint32_t>(in.size());
    const uint32_t cap = static_cast<uint32_t>(out.size());
    EXPECT_EQ(nibpak_compress_buf_dict(out.data(), cap, in.data(), n, dict.data(), 8), cap)
        << "room of exactly the stream's length";
    EXPECT_EQ(out, stream);
    EXPECT_EQ(nibpak_compress_buf_dict(out.data(), cap - 1, in.data(), n, dict.data(), 8),
              NIBPAK_COMPRESS_ERROR)
        << "a byte less";
    EXPECT_EQ(nibpak_compress_buf_dict(nullptr, 0, nullptr, 0, nullptr, 5), 0u)
        << "empty input, whatever the pointers";
    EXPECT_EQ(nibpak_compress_buf_dict(out.data(), cap, nullptr, n, dict.data(), 8),
              NIBPAK_COMPRESS_ERROR);
    EXPECT_EQ(nibpak_compress_buf_dict(nullptr, cap, in.data(), n, dict.data(), 8),
              NIBPAK_COMPRESS_ERROR);
    EXPECT_EQ(nibpak_compress_buf_dict(out.data(), cap, in.data(), n, nullptr, 8),
              NIBPAK_COMPRESS_ERROR)
        << "a null dictionary with a length";
}

// Streams worked out by hand. Each is checked from a primed context fed
// byte by byte into the least room, and from nibpak_compress_buf_dict().
TEST(Dictionary, HandWorkedStreams) {
    const Bytes wm = without_matches(4097); // no two positions start with the same two bytes
    const auto first = [&](size_t n) { return Bytes(wm.begin(), wm.begin() + n); };
    const struct {
        const char *name;
        Bytes dict, input, stream;
    } cases[] = {
        {"the stream begins with a back-reference into the dictionary",
         bytes_of("abcdefgh"),
         bytes_of("abcdefgh"),
         {0x07, 0x70}},
        // Position 0, the dictionary's only byte, has the key q q once the
        // input's first byte is known: 3 bytes 1 back.
        {"a match that starts at the dictionary's last byte",
         bytes_of("q"),
         bytes_of("qqq"),
         {0x00, 0x20}},
        // Three literals, then Z a b c 4 back: from the dictionary's last byte
        // on, across into the input.
        {"a later match that starts at the dictionary's last byte",
         bytes_of("mnopZ"),
         bytes_of("abcZabc"),
         {'a', 0x01, 'b', 'c', 0x03, 0x30}},
        {"16 bytes from the first of 4096, 4096 back", first(4096), first(16), {0xFF, 0xFF}},
        {"16 bytes from the first of 4095, 4095 back", first(4095), first(16), {0xFE, 0xFF}},
        // Every byte of the input is 4097 back: 16 literals (a token
        // announcing 7 pair words, then a token of its own for the 16th).
        {"a byte more than 4096: the first is out of reach", first(4097), first(16),
         concat({Bytes{wm[0], 7}, Bytes(wm.begin() + 1, wm.begin() + 15), Bytes{wm[15], 0}})},
        {"an empty dictionary",
         Bytes(),
         bytes_of("abcabcabcabc"),
         {'a', 0x01, 'b', 'c', 0x02, 0x80}},
    };
    std::mt19937 rng(1);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(compress_pieces(c.dict, c.input, {}, rng, {1, NIBPAK_MIN_ROOM, NIBPAK_MIN_ROOM}),
                  c.stream);
        EXPECT_EQ(compress_buf_dict(c.input, c.dict), c.stream);
        bool ok = false;
        EXPECT_EQ(decode_after(c.dict, c.stream, &ok), c.input);
        EXPECT_TRUE(ok);
    }
}

TEST(Dictionary, EmptyDictionaryGivesTheStreamWithoutOne) {
    std::mt19937 rng(2);
    const Bytes inputs[] = {bytes_of("a"), small_alphabet(rng, 5000, 3), text_like(rng, 9000),
                            random_bytes(rng, 700)};
    for (const Bytes &in : inputs) {
        const Bytes want = compress_buf(in);
        EXPECT_EQ(compress_buf_dict(in, Bytes()), want);
        EXPECT_EQ(compress_pieces(Bytes(), in, {}, rng, {300, 32, 200}), want);
    }
}

} // namespace
