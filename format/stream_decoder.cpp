// SPDX-License-Identifier: MIT
//
// Streaming decoder: a stream decoded from pieces of input into pieces of
// output, in a state of fixed size that the caller owns.
//
// Algorithm
//   The state keeps the latest output in a ring of RING bytes (`window`, with
//   SLACK bytes after it), written in a straight line from `pos` on; the last
//   `waiting` bytes before `pos` have been decoded but not delivered yet.
//   Each call repeats, in this order, until the output is full, the input is
//   used up or the stream has failed:
//   1. Deliver waiting bytes.
//   2. Complete a word split by the previous piece: its first byte is in
//      `carry`, the second is the first input byte; it is decoded into the
//      ring. A lone last input byte becomes the new `carry`.
//   3. Direct: once 4096 bytes or more have been delivered in this call, the
//      bytes at the start of `out` are the latest output and hold every byte
//      that a back-reference can reach, so decode_words() decodes straight
//      into `out`, with `out` as the start of the output (no distance can
//      then fail). When it stops, the last 4096 bytes written are copied to
//      the start of the ring.
//   4. Otherwise, through the ring: decode_run() decodes at `pos`, as far as
//      the end of `window` (about 4100 bytes after a wrap), and the bytes
//      wait to go out at step 1. Before that, once
//      `pos` has passed the ring's end by 16 bytes, the bytes past the end
//      are moved to its start and `pos` with them: the ring wraps.
//
//   A dictionary is output that came before the stream's and has been
//   delivered: nibpak_dstream_init_dict() copies its last bytes (up to 4096)
//   to the start of the ring and sets `pos` after them.
//
// Properties
//   - Until the first wrap the ring holds every byte of output from its
//     start (after the dictionary's), so a back-reference reaching before it
//     fails exactly where the format says. After it, any source before the ring's start lies RING
//     bytes further up (decode_span): the bytes between `pos` and the
//     ring's end are the oldest, and those past the end copies of the first
//     ones at the start, which a source running over the end reads. A source
//     can run over the end only while `pos` is below 4096, when those copies
//     are all written: `pos` is at least 16 after a wrap, so such a source
//     is at least 16 bytes back and does not reach its own output.
//   - The fast loop writes up to 32 bytes past the output position; those
//     bytes of the ring are more than 4096 back (RING is 4096 + 44), where no
//     back-reference reaches, and all delivered: bytes are decoded only when
//     none waits, in a straight line that never comes back over itself.
//   - Words are only ever decoded by decode_run(), so the bytes are those of
//     nibpak_dec_buf() and nibpak_dec_word() whatever the pieces.
//   - Before a decode into the ring at least 32 bytes are free there, so
//     each pass decodes at least one word while 2 input bytes remain: every
//     call makes progress.
//   - A failing word is not taken and nothing of it is written; the bytes of
//     the earlier words are delivered before the failure is reported.
//
// Speed: the ring is filled about 4100 bytes at a time, so a call with a
// small room mostly copies waiting bytes out, in a few dozen instructions
// of its own besides the copy; each byte decoded into the ring is copied
// once more, to `out`. The ring starts at a multiple of 4 bytes in the
// state and its size is one too, so ring bytes and a room in a buffer of the
// caller's (aligned, with rooms of a multiple of 4 bytes, as a rule) lie at
// the same offset from a 4-byte boundary: there, on Cortex-M, 32 bytes go
// with one load and one store of eight registers (copy_apart). With rooms
// of 4096 bytes or more, all but the first 4096 bytes of each call are
// decoded straight into the caller's output, and each such call ends with a
// copy of 4096 bytes into the ring.
//
// Memory: the record itself, 4200 bytes, the dictionary's bytes included;
// nothing is allocated.
#include "nibpak.h"
#include "token_decoder.h"

#include <stddef.h>
#include <string.h>

static constexpr size_t HISTORY = NIBPAK_MAX_DIST;
static constexpr size_t RING = HISTORY + 44;
static constexpr size_t WINDOW = NIBPAK_DSTREAM_WINDOW;
static constexpr size_t WRAP_AT = RING + NIBPAK_MAX_MATCH;
static_assert(sizeof(nibpak_dstream) == NIBPAK_DSTREAM_WINDOW + 12, "the size the header gives");
static_assert(offsetof(nibpak_dstream, window) % 4 == 0 && RING % 4 == 0,
              "ring bytes keep their offset from a 4-byte boundary when it wraps");
static_assert(RING - HISTORY > 32, "the fast loop's scratch bytes fall where nothing reaches");
static_assert(WINDOW - WRAP_AT >= 2 * NIBPAK_MAX_MATCH, "a word fits before every wrap");

// Bits of `flags`.
static constexpr uint8_t CARRYING = 1; // `carry` holds the first byte of a word
static constexpr uint8_t FAILED = 2;   // a back-reference reached before the output
static constexpr uint8_t WRAPPED = 4;  // 4096 bytes or more of output lie behind `pos`

// Copies n bytes between regions that do not overlap.
#if defined(__GNUC__) && defined(__thumb2__) && defined(__ARM_ARCH_PROFILE) &&                     \
    __ARM_ARCH_PROFILE == 'M'
// Cortex-M3, M4 and the like. Where both lie at the same offset from a
// 4-byte boundary (the ring's bytes and a room in a buffer of the caller's,
// as a rule), 32 bytes go with one load and one store of eight registers:
// the C library's memcpy copies a word per load and store, and the
// compiler's own block copies go four registers at a time. Other blocks go
// to memcpy.
#if !defined(__OPTIMIZE_SIZE__)
// In its callers, where the common call (a small room filled from the ring)
// spends as much on a call as on the copy.
__attribute__((always_inline))
#endif
static inline void
copy_apart(uint8_t *dst, const uint8_t *src, size_t n) {
    if (n < 32 || (reinterpret_cast<uintptr_t>(dst) - reinterpret_cast<uintptr_t>(src)) % 4 != 0) {
        memcpy(dst, src, n);
        return;
    }
    for (; reinterpret_cast<uintptr_t>(dst) % 4 != 0; n--)
        *dst++ = *src++;
    // 64 bytes per pass, then 32.
    size_t passes = n / 64;
    if (passes > 0)
        __asm__ volatile("1:\n\t"
                         "ldmia %1!, {r2, r3, r4, r5, r6, r8, r9, r12}\n\t"
                         "stmia %0!, {r2, r3, r4, r5, r6, r8, r9, r12}\n\t"
                         "ldmia %1!, {r2, r3, r4, r5, r6, r8, r9, r12}\n\t"
                         "stmia %0!, {r2, r3, r4, r5, r6, r8, r9, r12}\n\t"
                         "subs %2, %2, #1\n\t"
                         "bne 1b"
                         : "+r"(dst), "+r"(src), "+r"(passes)
                         :
                         : "r2", "r3", "r4", "r5", "r6", "r8", "r9", "r12", "cc", "memory");
    if (n % 64 >= 32)
        __asm__ volatile("ldmia %1!, {r2, r3, r4, r5, r6, r8, r9, r12}\n\t"
                         "stmia %0!, {r2, r3, r4, r5, r6, r8, r9, r12}"
                         : "+r"(dst), "+r"(src)
                         :
                         : "r2", "r3", "r4", "r5", "r6", "r8", "r9", "r12", "memory");
    n %= 32;
    for (; n >= 4; n -= 4, dst += 4, src += 4)
        memcpy(__builtin_assume_aligned(dst, 4), __builtin_assume_aligned(src, 4), 4);
    for (; n > 0; n--)
        *dst++ = *src++;
}
#else
// The C library's block copy where registers can be copied at any address,
// a plain loop elsewhere (a Cortex-M0, where it is smaller and about as
// fast).
static inline void copy_apart(uint8_t *dst, const uint8_t *src, size_t n) {
#if defined(__x86_64__) || defined(__i386__) || defined(__aarch64__) ||                            \
    defined(__ARM_FEATURE_UNALIGNED) || defined(__s390x__)
    memcpy(dst, src, n);
#else
    while (n-- > 0)
        *dst++ = *src++;
#endif
}
#endif

// Delivers waiting bytes from the ring to *out_next, as many as fit.
static void deliver(nibpak_dstream *ds, uint8_t **out_next, uint8_t *out_end) {
    size_t n = ds->waiting;
    if (n > static_cast<size_t>(out_end - *out_next))
        n = static_cast<size_t>(out_end - *out_next);
    if (n == 0)
        return; // also where out is null
    copy_apart(*out_next, ds->window + ds->pos - ds->waiting, n);
    *out_next += n;
    ds->waiting -= static_cast<uint32_t>(n);
}

// Decodes the words at *in_next into the ring, up to 4096 bytes, and leaves
// them waiting. Nothing may be waiting before. Sets FAILED at a
// back-reference that reaches before the output.
static void decode_into_ring(nibpak_dstream *ds, const uint8_t **in_next, const uint8_t *in_end) {
    size_t pos = ds->pos;
    if (pos >= WRAP_AT) {
        copy_apart(ds->window, ds->window + RING, pos - RING);
        pos -= RING;
        ds->flags |= WRAPPED;
    }
    uint8_t *const begin = ds->window + pos;
    decode_span s = {*in_next,   in_end,
                     begin,      ds->window + WINDOW,
                     ds->window, (ds->flags & WRAPPED) != 0 ? RING : 0};
    if (decode_run(&ds->dec, &s) == DECODE_BAD_DISTANCE)
        ds->flags |= FAILED;
    *in_next = s.in;
    const size_t n = static_cast<size_t>(s.out - begin);
    ds->pos = static_cast<uint32_t>(pos + n);
    ds->waiting = static_cast<uint32_t>(n);
}

#if !defined(__OPTIMIZE_SIZE__)
// Decodes the words at *in_next straight into the caller's output, which
// holds at least 4096 delivered bytes before *out_next, then keeps the last
// 4096 of them at the start of the ring. Nothing may be waiting before.
static void decode_direct(nibpak_dstream *ds, const uint8_t **in_next, const uint8_t *in_end,
                          uint8_t *out, uint8_t **out_next, uint8_t *out_end) {
    // No distance can fail: 4096 bytes lie between out and *out_next.
    decode_words(&ds->dec, in_next, in_end, out_next, out_end, out);
    copy_apart(ds->window, *out_next - HISTORY, HISTORY);
    ds->pos = HISTORY;
    ds->flags |= WRAPPED;
}
#endif

// The steps of the file comment, until the output is full, the input is
// used up or the stream has failed; the arguments are valid.
#if defined(__GNUC__) && !defined(__OPTIMIZE_SIZE__)
// Apart from nibpak_decompress(), whose common call, with a small room,
// then saves and restores fewer registers.
__attribute__((noinline))
#endif
static int
decompress_pieces(nibpak_dstream *ds, uint8_t *out, uint32_t out_cap, uint32_t *written,
                  const uint8_t *in, uint32_t *in_len) {
    const uint8_t *in_next = in;
    // A null pointer comes with a count of 0, and null + 0 is null.
    const uint8_t *const in_end = in + *in_len;
    uint8_t *out_next = out;
    uint8_t *const out_end = out + out_cap;
    int result = 0;
    for (;;) {
        deliver(ds, &out_next, out_end);
        if (ds->waiting > 0)
            break; // out is full
        if ((ds->flags & FAILED) != 0) {
            result = -1;
            break;
        }
        if (out_next == out_end || in_next == in_end)
            break;
        if ((ds->flags & CARRYING) != 0) {
            const uint8_t word[2] = {ds->carry, in_next[0]};
            const uint8_t *word_next = word;
            decode_into_ring(ds, &word_next, word + 2);
            if (word_next != word) { // else it failed and is not taken
                ds->flags &= static_cast<uint8_t>(~CARRYING);
                in_next++;
            }
        } else if (in_end - in_next == 1) {
            ds->carry = in_next[0];
            ds->flags |= CARRYING;
            in_next++;
#if !defined(__OPTIMIZE_SIZE__)
        } else if (out_next - out >= static_cast<ptrdiff_t>(HISTORY) &&
                   out_end - out_next >= NIBPAK_MAX_MATCH) {
            decode_direct(ds, &in_next, in_end, out, &out_next, out_end);
#endif
        } else {
            decode_into_ring(ds, &in_next, in_end);
        }
    }
    *in_len = static_cast<uint32_t>(in_end - in_next);
    *written = static_cast<uint32_t>(out_next - out);
    return result;
}

extern "C" {

void nibpak_dstream_init(nibpak_dstream *ds) {
    if (ds == nullptr)
        return;
    ds->pos = 0;
    ds->waiting = 0;
    ds->dec.pending_pairs = 0;
    ds->carry = 0;
    ds->flags = 0;
}

int nibpak_decompress(nibpak_dstream *ds, uint8_t *out, uint32_t out_cap, uint32_t *written,
                      const uint8_t *in, uint32_t *in_len) {
    if (ds == nullptr || written == nullptr || in_len == nullptr)
        return -2;
    const uint32_t given = *in_len;
    if (in == nullptr ? given != 0
                      : regions_overlap(in, given, out, out_cap) ||
                            regions_overlap(in, given, ds, sizeof *ds))
        return -2;
    if (out == nullptr ? out_cap != 0 : regions_overlap(out, out_cap, ds, sizeof *ds))
        return -2;
#if !defined(__OPTIMIZE_SIZE__)
    const uint32_t waiting = ds->waiting;
    if (waiting > out_cap && out_cap > 0) {
        // Room for waiting bytes alone: the common call with a small room,
        // which takes no input.
        ds->waiting = waiting - out_cap;
        *written = out_cap;
        copy_apart(out, ds->window + ds->pos - waiting, out_cap);
        return 0;
    }
#endif
    return decompress_pieces(ds, out, out_cap, written, in, in_len);
}

int nibpak_dstream_init_dict(nibpak_dstream *ds, const uint8_t *dict, uint32_t dict_len) {
    if (ds == nullptr || (dict == nullptr && dict_len != 0))
        return -2;
    const size_t used = dict_len < HISTORY ? dict_len : HISTORY;
    const uint8_t *const from = dict + (dict_len - used);
    if (regions_overlap(from, used, ds, sizeof *ds))
        return -2;
    // The dictionary's last bytes, as output that came before the stream's
    // and has been delivered.
    nibpak_dstream_init(ds);
    if (used > 0)
        copy_apart(ds->window, from, used);
    ds->pos = static_cast<uint32_t>(used);
    return 0;
}

uint32_t nibpak_dstream_waiting(const nibpak_dstream *ds) {
    return ds == nullptr ? 0 : ds->waiting;
}

int nibpak_decompress_end(const nibpak_dstream *ds) {
    if (ds == nullptr)
        return -2;
    // Bytes still to deliver come first, whatever follows them: a verdict of
    // complete would tell the caller that it has every byte.
    if (ds->waiting != 0)
        return 2;
    if ((ds->flags & FAILED) != 0)
        return -1;
    return (ds->flags & CARRYING) != 0 || ds->dec.pending_pairs != 0 ? 1 : 0;
}

} // extern "C"
