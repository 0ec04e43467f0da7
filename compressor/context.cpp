// SPDX-License-Identifier: MIT
//
// Compressor context life cycle (new, reset, free), its priming with a
// dictionary, and the sliding window.
//
// All memory is taken at creation: the record (with the 4608-byte window, the
// literal buffer and the match finder's part, selected_finder.h) and, for a
// finder that keeps tables beside the record, its table block
// (finder::finder::TABLE_BLOCK_BYTES, 0 for none). A reset empties the finder's
// tables (finder::reset_tables). The window and literal buffer are always
// written before they are read again.
//
// A context can also be placed in one block of the caller's: the record at
// the first address in the block aligned for it, the table block right after
// the record (sizeof(nibpak_ctx) is a multiple of the record's alignment,
// which suffices for the tables' entries). Only the finder's table block
// pointer tells the two kinds apart, and no call but nibpak_ctx_free() needs
// to.
//
// A dictionary is history that no stream carries: nibpak_ctx_set_dict()
// leaves the context as compressing the dictionary would have left it,
// without a search. Its last 4096 bytes (or fewer) go into the window as
// positions 0 onwards, already encoded, and the match finder enters them as
// the encoder would have (finder::enter_history: every position whose key the
// dictionary holds; the last one waits for the first input byte, invariant 5).
// Nothing is written: the stream starts with the input's first word.
#include "context.h"

#include "match_finder.h"

#include <stdlib.h>
#include <string.h>

static_assert(alignof(nibpak_ctx) >= alignof(uint32_t), "the table block follows the record");

// The bytes of a placed context, with the slack that aligning it may skip.
static constexpr size_t PLACED_CTX_SIZE =
    sizeof(nibpak_ctx) + finder::TABLE_BLOCK_BYTES + (alignof(nibpak_ctx) - 1);
// The header's constant, computed there without the record, must hold it;
// and be no more than a pointer's alignment above it, which it is where
// pointers are aligned as they are large.
static_assert(NIBPAK_CTX_SIZE >= PLACED_CTX_SIZE, "NIBPAK_CTX_SIZE in nibpak.h is too small");
static_assert(NIBPAK_CTX_SIZE - PLACED_CTX_SIZE < alignof(void *) + 4,
              "NIBPAK_CTX_SIZE in nibpak.h has drifted above the context's size");

extern "C" {

nibpak_ctx *nibpak_ctx_new(void) {
    nibpak_ctx *ctx = static_cast<nibpak_ctx *>(malloc(sizeof(nibpak_ctx)));
    if (ctx == nullptr)
        return nullptr;
    // Nothing in the block is read before it is written: a reset clears what
    // is read first, and the rest is cleared or written before its first use.
    void *tables = nullptr;
    if (finder::TABLE_BLOCK_BYTES != 0) {
        tables = malloc(finder::TABLE_BLOCK_BYTES);
        if (tables == nullptr) {
            free(ctx);
            return nullptr;
        }
    }
    finder::attach_tables(&ctx->tables, tables);
    nibpak_ctx_reset(ctx);
    return ctx;
}

size_t nibpak_ctx_size(void) {
    return PLACED_CTX_SIZE;
}

int nibpak_ctx_compact(void) {
    return NIBPAK_COMPACT;
}

nibpak_ctx *nibpak_ctx_init(void *mem, size_t size) {
    if (mem == nullptr || size < PLACED_CTX_SIZE)
        return nullptr;
    const uintptr_t misalign = reinterpret_cast<uintptr_t>(mem) % alignof(nibpak_ctx);
    uint8_t *const record =
        static_cast<uint8_t *>(mem) + (misalign == 0 ? 0 : alignof(nibpak_ctx) - misalign);
    nibpak_ctx *ctx = reinterpret_cast<nibpak_ctx *>(record);
    finder::attach_tables(&ctx->tables, record + sizeof(nibpak_ctx));
    nibpak_ctx_reset(ctx);
    return ctx;
}

void nibpak_ctx_free(nibpak_ctx *ctx) {
    if (ctx == nullptr)
        return;
    free(finder::table_block(&ctx->tables));
    free(ctx);
}

void nibpak_ctx_reset(nibpak_ctx *ctx) {
    if (ctx == nullptr)
        return;
    finder::reset_tables(&ctx->tables);
    ctx->in_pos = 0;
    ctx->win_read = 0;
    ctx->win_fill = 0;
    ctx->lit_count = 0;
    ctx->finished = 0;
    ctx->finishing = 0;
    ctx->entry_due = 0;
    ctx->flushing = 0;
}

int nibpak_ctx_set_dict(nibpak_ctx *ctx, const uint8_t *dict, uint32_t dict_len) {
    if (ctx == nullptr || (dict == nullptr && dict_len != 0))
        return -1;
    // Only a context in the state of a reset: no input, no dictionary, not
    // finished.
    if (ctx->in_pos != 0 || ctx->win_fill != 0 || ctx->finishing)
        return -1;
    if (dict_len == 0)
        return 0;
    const uint32_t n = dict_len < HISTORY_SIZE ? dict_len : HISTORY_SIZE;
    memcpy(ctx->window, dict + (dict_len - n), n);
    ctx->win_read = static_cast<uint16_t>(n);
    ctx->win_fill = static_cast<uint16_t>(n);
    ctx->in_pos = n;
    enter_history(ctx, ctx->window, n);
    ctx->entry_due = 1;
    return 0;
}

} // extern "C"

void window_slide(nibpak_ctx *ctx) {
    if (ctx->win_read <= HISTORY_SIZE)
        return;
    const uint32_t s = ctx->win_read - HISTORY_SIZE;
    memmove(ctx->window, ctx->window + s, ctx->win_fill - s);
    ctx->win_read = static_cast<uint16_t>(ctx->win_read - s);
    ctx->win_fill = static_cast<uint16_t>(ctx->win_fill - s);
}

void window_fill(nibpak_ctx *ctx, const uint8_t **in, uint32_t *in_len) {
    if (*in_len == 0)
        return;
    window_slide(ctx);
    if (ctx->win_fill >= WINDOW_CAPACITY)
        return;
    uint32_t n = WINDOW_CAPACITY - ctx->win_fill;
    if (n > *in_len)
        n = *in_len;
    memcpy(ctx->window + ctx->win_fill, *in, n);
    ctx->win_fill = static_cast<uint16_t>(ctx->win_fill + n);
    *in += n;
    *in_len -= n;
}
