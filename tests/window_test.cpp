// SPDX-License-Identifier: MIT
//
// The compressor context's life cycle and its sliding window: window_slide
// and window_fill from hand-set window states, checking where every byte ends
// up, how much input is taken, and that in_pos never moves.
#include "compressor/context.h"

#include <gtest/gtest.h>

#include <stdint.h>

#include <vector>

namespace {

// The byte a window slot starts with in these tests: distinct for every slot
// within one period of 251 (a prime, so shifts by small amounts show).
uint8_t slot_byte(uint32_t i) {
    return static_cast<uint8_t>(i % 251);
}

nibpak_ctx *ctx_with_window(uint16_t win_read, uint16_t win_fill) {
    nibpak_ctx *ctx = nibpak_ctx_new();
    for (uint32_t i = 0; i < WINDOW_CAPACITY; i++)
        ctx->window[i] = slot_byte(i);
    ctx->win_read = win_read;
    ctx->win_fill = win_fill;
    ctx->in_pos = 123456; // any value: the window operations never change it
    return ctx;
}

TEST(ContextLifeCycle, NewAndResetGiveTheEmptyState) {
    nibpak_ctx *ctx = nibpak_ctx_new();
    ASSERT_NE(ctx, nullptr);
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round == 0 ? "new" : "reset");
        EXPECT_EQ(ctx->in_pos, 0u);
        EXPECT_EQ(ctx->win_read, 0u);
        EXPECT_EQ(ctx->win_fill, 0u);
        EXPECT_EQ(ctx->lit_count, 0u);
        EXPECT_EQ(ctx->finished, 0u);
        EXPECT_EQ(ctx->finishing, 0u);
        // (What a reset does to the match finder's tables is tested with
        // each finder.)

        // Dirty every field that reset must clear, then reset.
        ctx->in_pos = 99;
        ctx->win_read = 7;
        ctx->win_fill = 4000;
        ctx->lit_count = 5;
        ctx->finished = 1;
        ctx->finishing = 1;
        nibpak_ctx_reset(ctx);
    }
    nibpak_ctx_free(ctx);
}

struct SlideCase {
    const char *name;
    uint16_t win_read, win_fill; // before
    uint16_t new_read, new_fill; // after
    uint32_t shift;              // slots every kept byte moves down by
};

TEST(WindowSlide, KeepsExactly4096BytesBeforeTheReadPosition) {
    const SlideCase cases[] = {
        {"read at 4096 moves nothing", 4096, 4600, 4096, 4600, 0},
        {"read at 4096, full window", 4096, 4608, 4096, 4608, 0},
        {"read below 4096 moves nothing", 100, 200, 100, 200, 0},
        {"read at 4097, full window: 4607 bytes down by one", 4097, 4608, 4096, 4607, 1},
        {"read at the end of a full window", 4608, 4608, 4096, 4096, 512},
        {"read at 4500, fill 4550", 4500, 4550, 4096, 4146, 404},
    };
    for (const SlideCase &c : cases) {
        SCOPED_TRACE(c.name);
        nibpak_ctx *ctx = ctx_with_window(c.win_read, c.win_fill);
        window_slide(ctx);
        EXPECT_EQ(ctx->win_read, c.new_read);
        EXPECT_EQ(ctx->win_fill, c.new_fill);
        EXPECT_EQ(ctx->in_pos, 123456u);
        for (uint32_t i = 0; i < c.new_fill; i++)
            ASSERT_EQ(ctx->window[i], slot_byte(i + c.shift)) << "slot " << i;
        nibpak_ctx_free(ctx);
    }
}

struct FillCase {
    const char *name;
    uint16_t win_read, win_fill; // before
    uint32_t count;              // bytes offered
    uint16_t new_read, new_fill; // after
    uint32_t taken;
    uint32_t shift; // slots the kept bytes moved down by (the slide)
};

TEST(WindowFill, SlidesThenTakesWhatFits) {
    const FillCase cases[] = {
        {"10,000 bytes into an empty window take 4608", 0, 0, 10000, 0, 4608, 4608, 0},
        {"a small piece is taken whole", 10, 20, 5, 10, 25, 5, 0},
        {"read at 4096: no slide, only the free slots", 4096, 4600, 100, 4096, 4608, 8, 0},
        {"read at 4097, full window: slides by one and takes 1 byte", 4097, 4608, 10, 4096, 4608, 1,
         1},
        {"read at 4500: slides by 404, then fills up", 4500, 4600, 1000, 4096, 4608, 412, 404},
        {"full window, read at 4096, takes nothing", 4096, 4608, 10, 4096, 4608, 0, 0},
        {"full window, read at 0, takes nothing", 0, 4608, 10, 0, 4608, 0, 0},
        {"count 0 does not slide a full window", 4500, 4608, 0, 4500, 4608, 0, 0},
        {"count 0 does not slide a part-filled window", 4200, 4300, 0, 4200, 4300, 0, 0},
    };
    for (const FillCase &c : cases) {
        SCOPED_TRACE(c.name);
        nibpak_ctx *ctx = ctx_with_window(c.win_read, c.win_fill);
        std::vector<uint8_t> input(c.count + 1); // never empty, so data() is a real pointer
        for (uint32_t i = 0; i < c.count; i++)
            input[i] = static_cast<uint8_t>(0x80 ^ (i * 7));
        const uint8_t *in = input.data();
        uint32_t in_len = c.count;

        window_fill(ctx, &in, &in_len);

        EXPECT_EQ(ctx->win_read, c.new_read);
        EXPECT_EQ(ctx->win_fill, c.new_fill);
        EXPECT_EQ(in_len, c.count - c.taken);
        EXPECT_EQ(in, input.data() + c.taken);
        EXPECT_EQ(ctx->in_pos, 123456u);
        const uint32_t kept = c.new_fill - c.taken;
        for (uint32_t i = 0; i < kept; i++)
            ASSERT_EQ(ctx->window[i], slot_byte(i + c.shift)) << "kept slot " << i;
        for (uint32_t i = 0; i < c.taken; i++)
            ASSERT_EQ(ctx->window[kept + i], input[i]) << "new slot " << kept + i;
        nibpak_ctx_free(ctx);
    }
}

} // namespace
