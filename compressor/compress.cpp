// SPDX-License-Identifier: MIT
//
// The public compression calls: nibpak_compress, nibpak_flush, nibpak_finish,
// nibpak_compress_buf and nibpak_compress_buf_dict. They keep no state of
// their own; everything lives in the context.
//
// Hold-back: while more input may follow, bytes are encoded only while more
// than 16 remain unencoded (16 is the longest match). So every search made
// while streaming sees 16 bytes ahead, and the stream depends only on the
// input bytes, not on how they were split among calls or on the room each call
// offered. nibpak_finish encodes the last 16 or fewer bytes with matches
// limited to the bytes left, and writes the pending literals.
//
// A flush is a finish that leaves the stream open: it encodes and writes
// everything as nibpak_finish does, so the stream so far is the stream of the
// input so far; the window keeps it all as history and the next input is
// encoded as a stream with that history for its dictionary (the token
// encoder enters the last flushed position once the next byte comes). Until
// the flush has written everything, nibpak_compress takes no input: the bytes
// after the flush point must not be seen by the searches before it.
#include "context.h"
#include "token_encoder.h"

// Bytes kept unencoded while more input may follow.
static constexpr uint32_t HOLD_BACK = NIBPAK_MAX_MATCH;

extern "C" {

uint32_t nibpak_compress(nibpak_ctx *ctx, uint8_t *out, uint32_t out_cap, const uint8_t *in,
                         uint32_t *in_len) {
    // Once the stream is being finished it is fixed by the input given so
    // far: more input would silently make it another stream.
    // The same for the bytes before an unfinished flush.
    if (ctx == nullptr || in_len == nullptr || ctx->finishing || ctx->flushing ||
        (*in_len != 0 && in == nullptr) || out == nullptr)
        return 0;

    uint32_t written = 0;
    uint32_t remaining = *in_len;
    const uint8_t *in_next = in;

    // Runs until an iteration makes no progress: no input taken, nothing
    // written, and the number of unencoded bytes unchanged. Progress need not
    // write anything: up to 30 literals are taken before a run is written.
    for (;;) {
        const uint32_t prev = remaining;
        window_fill(ctx, &in_next, &remaining);
        const uint32_t unencoded = static_cast<uint32_t>(ctx->win_fill - ctx->win_read);
        if (unencoded > HOLD_BACK) {
            uint32_t produced = 0;
            if (out_cap > written) {
                produced = encode_window(ctx, out + written, out_cap - written, HOLD_BACK);
                written += produced;
            }
            if (produced > 0 || remaining != prev ||
                static_cast<uint32_t>(ctx->win_fill - ctx->win_read) != unencoded)
                continue;
            break;
        }
        if (remaining == 0 || remaining == prev)
            break;
    }
    *in_len = remaining;
    return written;
}

int nibpak_flush(nibpak_ctx *ctx, uint8_t *out, uint32_t out_cap, uint32_t *written) {
    if (written == nullptr)
        return -1;
    *written = 0;
    if (ctx == nullptr || ctx->finishing)
        return -1;
    if (out != nullptr)
        *written = encode_window(ctx, out, out_cap, 0);
    ctx->flushing = ctx->win_read != ctx->win_fill || ctx->lit_count > 0;
    return ctx->flushing ? 1 : 0;
}

int nibpak_finish(nibpak_ctx *ctx, uint8_t *out, uint32_t out_cap, uint32_t *written) {
    if (written == nullptr)
        return -1;
    *written = 0;
    if (ctx == nullptr)
        return -1;
    ctx->finishing = 1;
    if (ctx->finished)
        return 0;
    if (out != nullptr)
        *written = encode_window(ctx, out, out_cap, 0);
    if (ctx->win_read != ctx->win_fill || ctx->lit_count > 0)
        return 1;
    ctx->finished = 1;
    return 0;
}

uint32_t nibpak_compress_buf_dict(uint8_t *out, uint32_t out_cap, const uint8_t *in,
                                  uint32_t in_len, const uint8_t *dict, uint32_t dict_len) {
    if (in_len == 0)
        return 0;
    if (in == nullptr || out == nullptr || (dict == nullptr && dict_len != 0))
        return NIBPAK_COMPRESS_ERROR;
    nibpak_ctx *ctx = nibpak_ctx_new();
    if (ctx == nullptr)
        return NIBPAK_COMPRESS_ERROR;
    nibpak_ctx_set_dict(ctx, dict, dict_len); // a new context takes any dictionary

    uint32_t total = 0;
    uint32_t result = NIBPAK_COMPRESS_ERROR;
    while (in_len > 0) {
        uint32_t rem = in_len;
        const uint32_t r = nibpak_compress(ctx, out + total, out_cap - total, in, &rem);
        if (r == 0 && rem == in_len)
            goto done; // stalled: no room for the next item
        in += in_len - rem;
        total += r;
        in_len = rem;
    }
    for (;;) {
        uint32_t w = 0;
        const int res = nibpak_finish(ctx, out + total, out_cap - total, &w);
        total += w;
        if (res == 0) {
            result = total;
            break;
        }
        if (w == 0)
            break;
    }
done:
    nibpak_ctx_free(ctx);
    return result;
}

uint32_t nibpak_compress_buf(uint8_t *out, uint32_t out_cap, const uint8_t *in, uint32_t in_len) {
    return nibpak_compress_buf_dict(out, out_cap, in, in_len, nullptr, 0);
}

} // extern "C"
