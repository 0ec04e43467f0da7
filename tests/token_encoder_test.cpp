// SPDX-License-Identifier: MIT
//
// The token encoder's room rules and step count, driven through encode_window
// on a context whose window is filled by hand: an item (a run of 31, a
// back-reference with the literals before it, the final run) is written whole
// or not at all, a call short of room leaves the context exactly as it was, and
// the next call repeats the step. Also the literal-run layout of
// write_literals for every run length.
#include "compressor/token_encoder.h"
#include "finders.h"
#include "stream_helpers.h"

#include "nibpak.h"

#include <gtest/gtest.h>

#include <string.h>

#include <vector>

namespace {

nibpak_ctx *ctx_with_input(const Bytes &input) {
    nibpak_ctx *ctx = nibpak_ctx_new();
    const uint8_t *in = input.data();
    uint32_t in_len = static_cast<uint32_t>(input.size());
    window_fill(ctx, &in, &in_len);
    EXPECT_EQ(in_len, 0u) << "the input must fit into the window";
    return ctx;
}

// Everything an encoder call may change.
struct Snapshot {
    uint32_t in_pos;
    uint16_t win_read, win_fill;
    Bytes lits;
    std::vector<uint32_t> index; // what entering positions leaves in the finder
};

Snapshot snapshot(const nibpak_ctx *ctx) {
    return {ctx->in_pos, ctx->win_read, ctx->win_fill,
            Bytes(ctx->lit_buf, ctx->lit_buf + ctx->lit_count), entered_index(ctx->tables)};
}

void expect_same(const Snapshot &a, const Snapshot &b) {
    EXPECT_EQ(a.in_pos, b.in_pos);
    EXPECT_EQ(a.win_read, b.win_read);
    EXPECT_EQ(a.win_fill, b.win_fill);
    EXPECT_EQ(a.lits, b.lits);
    EXPECT_TRUE(a.index == b.index) << "match finder entries changed";
}

struct RoomCase {
    const char *name;
    Bytes input;
    // A first call that brings the context to the step under test.
    uint32_t prep_room, prep_lookahead;
    uint32_t lookahead; // of the step under test
    uint32_t need;      // the room the next item takes, and what it writes
};

std::vector<RoomCase> room_cases() {
    return {
        // 47 distinct bytes: 30 literals taken without room, then the 31st
        // would complete a run of 32 bytes.
        {"31st literal", range(0x20, 0x4E), 0, 16, 16, 32},
        // Nine literals, then abc again (3 bytes, min_len 3): 10 + 2.
        {"9 literals and a 3-byte match", bytes_of("abcdefghZabc0123456789IJKLMN"), 0, 16, 16, 12},
        // 31 literals written by the first call, then 21 22 with nothing
        // pending: a 2-byte match at distance 30 on its own.
        {"2-byte match, nothing pending",
         concat({range(0x20, 0x3E), range(0x21, 0x22), range(0x60, 0x6F)}), 32, 18, 16, 2},
        // 29 literals, then abc at distance 29: 30 + 2, the largest such item.
        {"29 literals and a 3-byte match",
         concat({bytes_of("abc"), range(0x20, 0x39), bytes_of("abc"), range(0x40, 0x4F)}), 0, 16,
         16, 32},
        {"final run of 1", bytes_of("A"), 0, 0, 0, 2},
        {"final run of 29", range(0x20, 0x3C), 0, 0, 0, 30},
        {"final run of 30", range(0x20, 0x3D), 0, 0, 0, 32},
    };
}

TEST(EncoderRoom, AnItemIsWrittenWholeOrNotAtAll) {
    for (const RoomCase &c : room_cases()) {
        SCOPED_TRACE(c.name);
        nibpak_ctx *ctx = ctx_with_input(c.input);
        uint8_t out[4096];
        Bytes stream;
        uint32_t w = encode_window(ctx, out, c.prep_room, c.prep_lookahead);
        stream.insert(stream.end(), out, out + w);
        const Snapshot stalled = snapshot(ctx);

        // Every smaller room: nothing written, nothing changed, every time.
        for (uint32_t room = 0; room < c.need; room++) {
            memset(out, 0xEE, sizeof out);
            EXPECT_EQ(encode_window(ctx, out, room, c.lookahead), 0u) << "room " << room;
            EXPECT_EQ(Bytes(out, out + c.need), Bytes(c.need, 0xEE))
                << "written with room " << room;
            expect_same(snapshot(ctx), stalled);
        }

        // Enough room: the step is made, writing exactly the item.
        w = encode_window(ctx, out, c.need, c.lookahead);
        EXPECT_EQ(w, c.need);
        stream.insert(stream.end(), out, out + w);
        EXPECT_EQ(ctx->lit_count, 0u) << "every item here writes all pending literals";

        // The rest, and the whole matches the one-shot stream.
        w = encode_window(ctx, out, sizeof out, 0);
        stream.insert(stream.end(), out, out + w);
        EXPECT_EQ(ctx->win_read, ctx->win_fill);
        EXPECT_EQ(ctx->lit_count, 0u);
        EXPECT_EQ(stream, compress_buf(c.input));
        nibpak_ctx_free(ctx);
    }
}

struct StepCase {
    const char *name;
    Bytes input;
    uint32_t prep_lookahead; // leaves 17 bytes unencoded
    uint32_t consumed, written;
};

TEST(EncoderLookahead, SeventeenUnencodedBytesGiveExactlyOneStep) {
    const StepCase cases[] = {
        {"a literal", range(0x20, 0x30), 17, 1, 0},
        {"a 16-byte back-reference", Bytes(34, 0), 17, 16, 2},
        {"the 31st literal", range(0x20, 0x4E), 17, 1, 32},
    };
    for (const StepCase &c : cases) {
        SCOPED_TRACE(c.name);
        nibpak_ctx *ctx = ctx_with_input(c.input);
        uint8_t out[4096];
        encode_window(ctx, out, sizeof out, c.prep_lookahead);
        ASSERT_EQ(ctx->win_fill - ctx->win_read, 17);
        const uint16_t read_before = ctx->win_read;
        const uint32_t pos_before = ctx->in_pos;

        EXPECT_EQ(encode_window(ctx, out, sizeof out, 16), c.written);
        EXPECT_EQ(ctx->win_read - read_before, static_cast<int>(c.consumed));
        EXPECT_EQ(ctx->in_pos - pos_before, c.consumed);
        nibpak_ctx_free(ctx);
    }
}

TEST(WriteLiterals, EveryRunLengthDecodesBackAtItsCost) {
    const Bytes lits = range(0xA0, 0xBE); // 31 bytes
    for (uint16_t n = 0; n <= NIBPAK_MAX_LITERALS; n++) {
        SCOPED_TRACE(n);
        uint8_t out[40];
        memset(out, 0xEE, sizeof out);
        const uint16_t size = write_literals(out, lits.data(), n);
        const int cost = n == 0 ? 0 : (n % 2 == 1 ? n + 1 : n + 2);
        ASSERT_EQ(size, cost);
        EXPECT_EQ(out[size], 0xEE) << "wrote past its result";
        if (n > 0) {
            EXPECT_EQ(out[1], (n - 1) / 2) << "pair count of the first token";
        }
        uint8_t decoded[40];
        EXPECT_EQ(nibpak_dec_buf(decoded, sizeof decoded, out, size), n);
        EXPECT_EQ(Bytes(decoded, decoded + n), Bytes(lits.begin(), lits.begin() + n));
    }
}

} // namespace
