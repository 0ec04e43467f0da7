// SPDX-License-Identifier: MIT
//
// Token encoder: greedy choice between a back-reference and a literal at
// each position, under the parity rule, writing whole items into bounded room.
//
// Parity rule, on the number of pending literals:
//   - odd:             a back-reference must be at least 3 bytes long;
//   - none:            2 bytes suffice;
//   - even, non-zero:  no search, the byte becomes a literal.
// (An odd run of n literals costs n + 1 bytes, an even one n + 2, so a 2-byte
// back-reference after an odd run would cost more than it saves.)
//
// Literals gather in the context's literal buffer and are written as one run
// when 31 have gathered, before a back-reference, and at the very end. Every
// consumed position with a following byte is entered into the match finder,
// after any search made at it, so a position is never its own candidate.
// The last position before the end of what the window holds (the end of a
// flushed piece, or of a dictionary) is entered once the byte after it has
// come, before the first search from there (the context's entry_due): so
// every search sees all positions before it, as if no end had been there.
//
// Room: the check comes before every emission (as room left, out_cap -
// written, which cannot wrap) and an item (a run of 31, a
// back-reference with the literals before it, the final run) is written whole
// or not at all. When an item does not fit the call returns and the context is
// exactly as after the last complete step; searching is free of side effects,
// so the next call repeats the step. The largest item is 32 bytes.
#include "token_encoder.h"

#include "match_finder.h"

#include <string.h>

uint16_t write_literals(uint8_t *out, const uint8_t *lits, uint16_t n) {
    uint8_t *out_next = out;
    while (n > 0) {
        n--;
        *out_next++ = *lits++;
        *out_next++ = static_cast<uint8_t>(n / 2); // pair words that follow
        if (n == 0)
            break;
        const uint16_t e = static_cast<uint16_t>(n & ~1u);
        if (e > 0) {
            memcpy(out_next, lits, e);
            out_next += e;
            lits += e;
            n = static_cast<uint16_t>(n - e);
        }
        // n is now 0 or 1; a last odd byte gets a literal token of its own.
    }
    return static_cast<uint16_t>(out_next - out);
}

uint32_t encode_tokens(nibpak_ctx *ctx, uint8_t *out, uint32_t out_cap, const uint8_t *in,
                       uint32_t *remaining, uint32_t lookahead) {
    uint32_t written = 0;
    uint8_t scratch[32]; // the longest run, 31 literals, takes 32 bytes
    // Working copies of *remaining, in_pos and lit_count: the stores into out
    // could alias them, so kept in the context they would be read again after
    // every store. They go back into place before the loop is left.
    uint32_t rem = *remaining;
    uint32_t pos = ctx->in_pos;
    uint32_t lits = ctx->lit_count;
    const uint32_t rem_at_start = rem;

    if (ctx->entry_due && rem != 0) {
        insert_position(ctx, in - 1, pos - 1);
        ctx->entry_due = 0;
    }
    while (rem > lookahead) {
        // What a search at the next position reads first is fetched into the
        // cache while this one is searched (the full finder's head table is
        // too large to stay close at hand). A hint only: nothing depends on it.
        if (rem > 2)
            prefetch_search(ctx, in + 1);
        const uint16_t max_len =
            static_cast<uint16_t>(rem < NIBPAK_MAX_MATCH ? rem : NIBPAK_MAX_MATCH);
        uint16_t min_len = 0; // 0: no search at this position
        if (lits % 2 == 1)
            min_len = 3;
        else if (lits == 0)
            min_len = NIBPAK_MIN_MATCH;

        uint16_t len = 0;
        uint16_t dist = 0;
        bool found = false;
        if (min_len != 0 && min_len <= max_len) {
            const uint16_t max_dist =
                static_cast<uint16_t>(pos < HISTORY_SIZE ? pos : HISTORY_SIZE);
            found = find_match(ctx, in, pos, max_dist, max_len, min_len, &len, &dist);
        }

        if (found) {
            // Back-reference step: pending literals (an odd count here) first.
            uint32_t c = 0;
            if (lits > 0)
                c = write_literals(scratch, ctx->lit_buf, static_cast<uint16_t>(lits));
            if (c + 2 > out_cap - written)
                break; // no room: the step is made again by the next call
            memcpy(out + written, scratch, c);
            written += c;
            lits = 0;
            const uint16_t token = static_cast<uint16_t>(((len - 1) << 12) | (dist - 1));
            out[written] = static_cast<uint8_t>(token & 0xFF);
            out[written + 1] = static_cast<uint8_t>(token >> 8);
            written += 2;
            insert_run(ctx, in, pos, len, rem);
            in += len;
            pos += len;
            rem -= len;
        } else {
            // Literal step: only the 31st literal writes, and needs 32 bytes.
            if (lits == NIBPAK_MAX_LITERALS - 1 && 32 > out_cap - written)
                break;    // no room: the step is made again by the next call
            if (rem >= 2) // entered only with a following byte
                insert_position(ctx, in, pos);
            ctx->lit_buf[lits++] = *in;
            in++;
            pos++;
            rem--;
            if (lits == NIBPAK_MAX_LITERALS) {
                written += write_literals(out + written, ctx->lit_buf, NIBPAK_MAX_LITERALS);
                lits = 0;
            }
        }
    }
    *remaining = rem;
    ctx->in_pos = pos;
    ctx->lit_count = static_cast<uint8_t>(lits);
    // The last byte consumed had no following byte: it waits for one.
    if (rem == 0 && rem_at_start != 0)
        ctx->entry_due = 1;

    // The pending literals are written only at the end of the input: with
    // lookahead 0, once the loop has consumed everything.
    if (rem > lookahead || lookahead != 0 || lits == 0)
        return written;
    const uint32_t c = write_literals(scratch, ctx->lit_buf, static_cast<uint16_t>(lits));
    if (c > out_cap - written)
        return written;
    memcpy(out + written, scratch, c);
    ctx->lit_count = 0;
    return written + c;
}

uint32_t encode_window(nibpak_ctx *ctx, uint8_t *out, uint32_t out_cap, uint32_t lookahead) {
    uint32_t remaining = static_cast<uint32_t>(ctx->win_fill - ctx->win_read);
    const uint32_t written =
        encode_tokens(ctx, out, out_cap, ctx->window + ctx->win_read, &remaining, lookahead);
    ctx->win_read = static_cast<uint16_t>(ctx->win_fill - remaining);
    return written;
}
