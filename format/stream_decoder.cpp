// SPDX-License-Identifier: MIT
//
// Streaming decoder: a stream decoded from pieces of input into pieces of
// output, in a state of fixed size that the caller owns.
//
// Algorithm
//   The state keeps a window with the last `held` bytes of output, the last
//   `waiting` of which have not been delivered yet. Each call repeats, in
//   this order, until the output is full, the input is used up or the stream
//   has failed:
//   1. Deliver waiting bytes from the window.
//   2. Complete a word split by the previous piece: its first byte is in
//      `carry`, the second is the first input byte; it is decoded into the
//      window. A lone last input byte becomes the new `carry`.
//   3. Direct: once 4096 bytes or more have been delivered in this call, the
//      bytes at the start of `out` are the latest output and hold every byte
//      that a back-reference can reach, so decode_words() decodes straight
//      into `out`, with `out` as the start of the output (no distance can
//      then fail). When it stops, the last 4096 bytes written are copied into
//      the window, which then holds exactly those.
//   4. Otherwise, through the window: decode_words() decodes into the window
//      after the bytes held, with the window's start as the start of the
//      output, up to 15 bytes beyond the room left in `out` (so a stop for
//      lack of room means the room is filled), and the bytes go out at step 1.
//
// Properties
//   - The window holds the last min(total output, at least 4096) bytes, so the
//     distance test against the window's start is exactly the format's: while
//     fewer than 4096 bytes have been decoded it holds all of them, and once
//     it holds 4096 every distance is valid. A slide keeps the last 4096.
//   - Words are only ever decoded by decode_words(), one word at a time at the
//     ends of the input or of the room, so the bytes are those of
//     nibpak_dec_buf() and nibpak_dec_word() whatever the pieces.
//   - Before a decode into the window at least 16 bytes are free there (a
//     slide leaves 4096 free, and without one `held` is at most 4096 or the
//     free part exceeds the room plus 15), so each pass decodes at least one
//     word while 2 input bytes remain: every call makes progress.
//   - A failing word is not taken and nothing of it is written; the bytes of
//     the earlier words wait in the window until they are delivered.
//
// Speed: with rooms of 4096 bytes or more, all but the first 4096 to 8192
// bytes of each call are decoded straight into the caller's output; the rest
// costs a copy out of the window, and each call ends with a copy of 4096
// bytes into it.
//
// Memory: the record itself, 8200 bytes; nothing is allocated.
#include "nibpak.h"
#include "token_decoder.h"

#include <string.h>

static_assert(sizeof(nibpak_dstream) == NIBPAK_DSTREAM_WINDOW + 8, "the size the header gives");
static constexpr size_t WINDOW = NIBPAK_DSTREAM_WINDOW;
static constexpr size_t HISTORY = NIBPAK_MAX_DIST;
static_assert(WINDOW >= 2 * HISTORY, "a slide leaves 4096 bytes free");
static_assert(WINDOW - 1 <= UINT16_MAX, "held and waiting fit in 16 bits");

// A build for size (see decoder.cpp) decodes every word through the window
// and moves bytes with plain loops, leaving out the direct path and the C
// library's block copies: the same bytes, in less code.
#if defined(__OPTIMIZE_SIZE__) && !defined(NIBPAK_DECODE_PLAIN)
#define NIBPAK_DECODE_PLAIN 1
#endif

// Copies n bytes from src to dst, front to back: also right where dst lies
// below src and the two overlap.
static inline void copy_down(uint8_t *dst, const uint8_t *src, size_t n) {
#if defined(NIBPAK_DECODE_PLAIN)
    while (n-- > 0)
        *dst++ = *src++;
#else
    memmove(dst, src, n);
#endif
}

// Delivers waiting bytes from the window to *out_next, as many as fit.
static void deliver(nibpak_dstream *ds, uint8_t **out_next, uint8_t *out_end) {
    size_t n = ds->waiting;
    if (n > static_cast<size_t>(out_end - *out_next))
        n = static_cast<size_t>(out_end - *out_next);
    if (n == 0)
        return;
    copy_down(*out_next, ds->window + ds->held - ds->waiting, n);
    *out_next += n;
    ds->waiting = static_cast<uint16_t>(ds->waiting - n);
}

// Decodes the words at *in_next into the window, up to 15 bytes past `room`
// (the room left in the caller's output) or to the window's end, and leaves
// them waiting. Nothing may be waiting before. Sets `failed` at a
// back-reference that reaches before the output.
static void decode_into_window(nibpak_dstream *ds, const uint8_t **in_next, const uint8_t *in_end,
                               size_t room) {
    const size_t want = (room < WINDOW ? room : WINDOW) + (NIBPAK_MAX_MATCH - 1);
    if (ds->held > HISTORY && WINDOW - ds->held < want) {
        copy_down(ds->window, ds->window + ds->held - HISTORY, HISTORY);
        ds->held = HISTORY;
    }
    uint8_t *const begin = ds->window + ds->held;
    uint8_t *out_next = begin;
    uint8_t *const out_end = WINDOW - ds->held < want ? ds->window + WINDOW : begin + want;
    if (decode_words(&ds->dec, in_next, in_end, &out_next, out_end, ds->window) ==
        DECODE_BAD_DISTANCE)
        ds->failed = 1;
    const size_t n = static_cast<size_t>(out_next - begin);
    ds->held = static_cast<uint16_t>(ds->held + n);
    ds->waiting = static_cast<uint16_t>(n);
}

#if !defined(NIBPAK_DECODE_PLAIN)
// Decodes the words at *in_next straight into the caller's output, which
// holds at least 4096 delivered bytes before *out_next, then keeps the last
// 4096 of them in the window. Nothing may be waiting before.
static void decode_direct(nibpak_dstream *ds, const uint8_t **in_next, const uint8_t *in_end,
                          uint8_t *out, uint8_t **out_next, uint8_t *out_end) {
    // No distance can fail: 4096 bytes lie between out and *out_next.
    decode_words(&ds->dec, in_next, in_end, out_next, out_end, out);
    memcpy(ds->window, *out_next - HISTORY, HISTORY);
    ds->held = HISTORY;
}
#endif

extern "C" {

void nibpak_dstream_init(nibpak_dstream *ds) {
    if (ds == nullptr)
        return;
    ds->held = 0;
    ds->waiting = 0;
    nibpak_dec_init(&ds->dec);
    ds->carry = 0;
    ds->carrying = 0;
    ds->failed = 0;
}

int nibpak_decompress(nibpak_dstream *ds, uint8_t *out, uint32_t out_cap, uint32_t *written,
                      const uint8_t *in, uint32_t *in_len) {
    if (ds == nullptr || written == nullptr || in_len == nullptr)
        return -2;
    if ((in == nullptr && *in_len != 0) || (out == nullptr && out_cap != 0))
        return -2;
    if (regions_overlap(in, *in_len, out, out_cap) ||
        regions_overlap(in, *in_len, ds, sizeof *ds) ||
        regions_overlap(out, out_cap, ds, sizeof *ds))
        return -2;

    const uint8_t *in_next = in;
    const uint8_t *const in_end = in == nullptr ? in : in + *in_len;
    uint8_t *out_next = out;
    uint8_t *const out_end = out == nullptr ? out : out + out_cap;
    int result = 0;
    for (;;) {
        deliver(ds, &out_next, out_end);
        if (ds->waiting > 0)
            break; // out is full
        if (ds->failed) {
            result = -1;
            break;
        }
        if (out_next == out_end || in_next == in_end)
            break;
        const size_t room = static_cast<size_t>(out_end - out_next);
        if (ds->carrying) {
            const uint8_t word[2] = {ds->carry, in_next[0]};
            const uint8_t *word_next = word;
            decode_into_window(ds, &word_next, word + 2, room);
            if (word_next != word) { // else it failed and is not taken
                ds->carrying = 0;
                in_next++;
            }
        } else if (in_end - in_next == 1) {
            ds->carry = in_next[0];
            ds->carrying = 1;
            in_next++;
#if !defined(NIBPAK_DECODE_PLAIN)
        } else if (out_next - out >= static_cast<ptrdiff_t>(HISTORY) && room >= NIBPAK_MAX_MATCH) {
            decode_direct(ds, &in_next, in_end, out, &out_next, out_end);
#endif
        } else {
            decode_into_window(ds, &in_next, in_end, room);
        }
    }
    *in_len = static_cast<uint32_t>(in_end - in_next);
    *written = static_cast<uint32_t>(out_next - out);
    return result;
}

int nibpak_decompress_end(const nibpak_dstream *ds) {
    if (ds == nullptr)
        return -2;
    if (ds->failed)
        return -1;
    return ds->carrying || nibpak_dec_pending(&ds->dec) ? 1 : 0;
}

} // extern "C"
