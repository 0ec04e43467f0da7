// SPDX-License-Identifier: MIT
//
// Token decoder: carries out the stream's decoding rules, word by word and
// over runs of words.
//
// Algorithm
//   The only state is the pending pair count, which decides how the next word
//   is read: while it is above 0 the word is a pair word whatever its bits;
//   otherwise a value below 0x1000 is a literal token and anything else a
//   back-reference token. Back-references copy forward one byte at a time, so
//   a distance shorter than the length repeats a pattern (distance 1 repeats
//   the last byte). decode_word() is the one place where a single word is
//   decoded; decode_words() runs over many and has a fast path for groups.
//
// Fast path
//   At a group boundary (no pair words pending) decode_words() takes one
//   group at a time: a literal token together with all its pair words, or a
//   back-reference. Each group is written with fixed-size copies that may
//   write past its own bytes:
//   - a literal group writes its byte, then copies 32 bytes from just after
//     the token, which covers its up to 15 pair words (30 bytes);
//   - a back-reference writes 16 bytes, the longest length (up to 23 when
//     its distance is 9 to 15), see copy_match16.
//   The bytes written past a group are not part of the output yet; the next
//   group writes over them, and the caller's output past the decoded bytes is
//   documented as scratch. A group reads at most 34 input bytes from its
//   start and takes at most 32, and writes at most 33 output bytes from its
//   start and produces at most 31. So with A input and R output bytes left,
//   min((A - 2) / 32, (R - 2) / 31) groups in a row cannot read or write out
//   of bounds: the bounds are tested once for such a block, not per group.
//   Until 4096 bytes lie between the start of the output and the output
//   position, each back-reference's distance is tested; past that, every
//   distance the format can express is valid and the test is dropped.
//   Blocks in the young part are cut to YOUNG_BLOCK groups so that the test
//   stops soon after it becomes needless.
//
// Tail
//   Near the end of the input or the output, and inside a group of pair words
//   left pending by an earlier call, words go one at a time through
//   decode_word(), which writes exactly each word's bytes. So the output never
//   passes out_end and the run stops cleanly before a word that does not fit.
//
// Speed
//   On real data most groups are back-references with distances of 16 or
//   more and under one in two hundred overlap its own output. The fixed-size
//   copies remove the branches on lengths and pair counts, which are taken
//   at random; the literal/back-reference choice is the one branch left per
//   group, beside the distance classes of copy_match16 (16 and more first).
//
// Memory: nothing beyond the caller's buffers and the one-byte state.
//
// Size
//   A build optimised for size (-Os, which defines __OPTIMIZE_SIZE__) leaves
//   the fast path and the fixed-size copies out and decodes every word through
//   decode_word() with forward byte copies: the same bytes from the same
//   words, in a fraction of the code (on a Cortex-M0 the fast path alone takes
//   about 1 KiB). NIBPAK_DECODE_PLAIN selects that build in any other.
#include "nibpak.h"
#include "token_decoder.h"

#include <string.h>

#if defined(__OPTIMIZE_SIZE__) && !defined(NIBPAK_DECODE_PLAIN)
#define NIBPAK_DECODE_PLAIN 1
#endif

// Fixed-size copies through memcpy: one load, then one store, so dst receives
// the bytes that src held before the copy, even where the two overlap.
static inline void copy2(uint8_t *dst, const uint8_t *src) {
    uint8_t v[2];
    memcpy(v, src, sizeof v);
    memcpy(dst, v, sizeof v);
}

static inline void copy4(uint8_t *dst, const uint8_t *src) {
    uint8_t v[4];
    memcpy(v, src, sizeof v);
    memcpy(dst, v, sizeof v);
}

static inline void copy8(uint8_t *dst, const uint8_t *src) {
    uint8_t v[8];
    memcpy(v, src, sizeof v);
    memcpy(dst, v, sizeof v);
}

static inline void copy16(uint8_t *dst, const uint8_t *src) {
    uint8_t v[16];
    memcpy(v, src, sizeof v);
    memcpy(dst, v, sizeof v);
}

// For src and dst at least 16 bytes apart: two 16-byte copies, which
// compilers keep in registers (a 32-byte one may go through the stack).
static inline void copy32(uint8_t *dst, const uint8_t *src) {
    copy16(dst, src);
    copy16(dst + 16, src + 16);
}

// Writes len (2 to 16) bytes at out, each the byte dist positions before it,
// exactly as the forward byte copy of a back-reference does, and nothing
// outside out[0, len). The bytes from out - dist up to out are readable.
static inline void copy_match_exact(uint8_t *out, size_t dist, size_t len) {
    const uint8_t *const src = out - dist;
#if defined(NIBPAK_DECODE_PLAIN)
    // Forward, one byte at a time: a short distance repeats a pattern.
    for (size_t i = 0; i < len; i++)
        out[i] = src[i];
#else
    if (dist >= len || dist >= 8) {
        // Either the source ends before out, or (dist >= 8, len > 8) the
        // first copy covers out[0, 8) and the second one, which reads up to
        // out + len - dist <= out + 8, finds every byte it reads in place.
        if (len >= 8) {
            copy8(out, src);
            copy8(out + len - 8, src + len - 8);
        } else if (len >= 4) {
            copy4(out, src);
            copy4(out + len - 4, src + len - 4);
        } else {
            copy2(out, src);
            copy2(out + len - 2, src + len - 2);
        }
    } else {
        // A short pattern repeated: the copy reads bytes that it has itself
        // just written, so it goes forward one byte at a time.
        for (size_t i = 0; i < len; i++)
            out[i] = src[i];
    }
#endif
}

size_t decode_word(nibpak_dec *dec, uint8_t *out, uint32_t word, size_t reach) {
    // A pair word is recognised first, so its bits are never read as a token.
    if (dec->pending_pairs > 0) {
        out[0] = static_cast<uint8_t>(word & 0xFF);
        out[1] = static_cast<uint8_t>(word >> 8);
        dec->pending_pairs--;
        return 2;
    }
    if (is_literal_token(word)) { // byte, then pair count
        out[0] = static_cast<uint8_t>(word & 0xFF);
        dec->pending_pairs = static_cast<uint8_t>(word >> 8);
        return 1;
    }
    const size_t dist = backref_distance(word);
    if (dist > reach)
        return 0;
    const size_t len = backref_length(word);
    copy_match_exact(out, dist, len);
    return len;
}

#if !defined(NIBPAK_DECODE_PLAIN)
// Writes 16 bytes at out, each the byte dist (1 to 4096) positions before
// it, as the forward byte copy of a back-reference of length 16 would: so
// the first len bytes are exactly those of any back-reference of that
// distance, and the rest are scratch. With a distance of 9 to 15 it also
// writes scratch up to out + dist + 8, at most out + 23. The bytes from
// out - dist to out + 23 are readable and writable.
static inline void copy_match16(uint8_t *out, size_t dist) {
    const uint8_t *const src = out - dist;
    if (dist >= 16) {
        // The source ends at or before out: one copy.
        copy16(out, src);
    } else if (dist >= 8) {
        // The first copy gets out[0, dist) right (it reads only bytes before
        // out there); the bytes from dist on repeat out[0, 8) with period
        // dist, and the second copy writes them from there, up to dist + 8,
        // which is 16 or more.
        copy16(out, src);
        copy8(out + dist, out);
    } else if (dist == 1) {
        // One byte repeated.
        memset(out, src[0], 16);
    } else {
        // A pattern of 2 to 7 bytes: forward one byte at a time, each read
        // after the write it depends on.
        for (size_t i = 0; i < 16; i++)
            out[i] = src[i];
    }
}

// Bounds of one fast group (see the file comment): input read and taken,
// output written and produced, from the group's start.
static constexpr size_t GROUP_IN_READ = 2 + 32;
static constexpr size_t GROUP_IN_TAKEN = 2 + 2 * NIBPAK_MAX_PAIRS;
static constexpr size_t GROUP_OUT_WRITTEN = 1 + 32;
static constexpr size_t GROUP_OUT_MADE = NIBPAK_MAX_LITERALS;
static_assert(GROUP_IN_READ - GROUP_IN_TAKEN == GROUP_OUT_WRITTEN - GROUP_OUT_MADE,
              "one overhang for both sides");
// copy_match16 writes up to out + dist + 8 for a distance below 16.
static_assert(15 + 8 <= GROUP_OUT_WRITTEN, "a back-reference's copies stay in bounds");
static constexpr size_t OVERHANG = GROUP_IN_READ - GROUP_IN_TAKEN;
// Groups per block while distances are still tested.
static constexpr size_t YOUNG_BLOCK = 64;

// Decodes `groups` groups (at least 1) from *in_next to *out_next, none of
// which can pass the bounds (the caller has checked that). With
// check_distance each back-reference is tested against the bytes from start;
// without, the caller knows that 4096 or more lie before *out_next. Returns
// false, with the cursors at that back-reference, when one reaches too far.
static inline bool decode_groups(const uint8_t **in_next, uint8_t **out_next, size_t groups,
                                 const uint8_t *start, bool check_distance) {
    const uint8_t *in = *in_next;
    uint8_t *out = *out_next;
    bool ok = true;
    do {
        const uint32_t word = word_at(in);
        if (is_literal_token(word)) {
            // The group's pair words, in[2, 2 + 2 * pairs), all lie within
            // the 32 bytes copied, and land at out[1, 1 + 2 * pairs); input
            // and output lie apart, so the copy reads nothing it writes.
            const size_t pairs = word >> 8;
            out[0] = in[0];
            copy32(out + 1, in + 2);
            in += 2 + 2 * pairs;
            out += 1 + 2 * pairs;
        } else {
            const size_t dist = backref_distance(word);
            if (check_distance && dist > static_cast<size_t>(out - start)) {
                ok = false;
                break;
            }
            // Exact for the first 16 bytes, so for any length: see there.
            copy_match16(out, dist);
            in += 2;
            out += backref_length(word);
        }
    } while (--groups > 0);
    *in_next = in;
    *out_next = out;
    return ok;
}

// Runs the fast path from *in_next and *out_next for as long as a whole
// block of groups fits in what is left of the input and the output; stops at
// the first block that would not. Returns false, with the cursors at the
// back-reference, when one reaches before start.
static bool decode_fast(const uint8_t **in_next, const uint8_t *in_end, uint8_t **out_next,
                        uint8_t *out_end, const uint8_t *start) {
    for (;;) {
        const size_t in_left = static_cast<size_t>(in_end - *in_next);
        const size_t out_left = static_cast<size_t>(out_end - *out_next);
        if (in_left < GROUP_IN_READ || out_left < GROUP_OUT_WRITTEN)
            return true;
        size_t groups = (in_left - OVERHANG) / GROUP_IN_TAKEN;
        if ((out_left - OVERHANG) / GROUP_OUT_MADE < groups)
            groups = (out_left - OVERHANG) / GROUP_OUT_MADE;
        if (static_cast<size_t>(*out_next - start) >= NIBPAK_MAX_DIST) {
            decode_groups(in_next, out_next, groups, start, false);
        } else {
            if (groups > YOUNG_BLOCK)
                groups = YOUNG_BLOCK;
            if (!decode_groups(in_next, out_next, groups, start, true))
                return false;
        }
    }
}

#endif // !NIBPAK_DECODE_PLAIN

decode_stop decode_words(nibpak_dec *dec, const uint8_t **in_next, const uint8_t *in_end,
                         uint8_t **out_next, uint8_t *out_end, const uint8_t *start) {
    for (;;) {
#if !defined(NIBPAK_DECODE_PLAIN)
        if (dec->pending_pairs == 0 && !decode_fast(in_next, in_end, out_next, out_end, start))
            return DECODE_BAD_DISTANCE;
#endif

        // One word at a time near a limit, or inside a group of pair words.
        const uint8_t *const in = *in_next;
        uint8_t *const out = *out_next;
        if (in_end - in < 2)
            return DECODE_INPUT_END;
        const uint32_t word = word_at(in);
        if (word_size(dec, word) > static_cast<size_t>(out_end - out))
            return DECODE_NO_ROOM;
        const size_t n = decode_word(dec, out, word, static_cast<size_t>(out - start));
        if (n == 0)
            return DECODE_BAD_DISTANCE;
        *in_next = in + 2;
        *out_next = out + n;
    }
}

extern "C" {

void nibpak_dec_init(nibpak_dec *dec) {
    if (dec == nullptr)
        return;
    dec->pending_pairs = 0;
}

int nibpak_dec_pending(const nibpak_dec *dec) {
    return dec != nullptr && dec->pending_pairs != 0 ? 1 : 0;
}

unsigned int nibpak_dec_word(nibpak_dec *dec, uint8_t *out, uint16_t word, const uint8_t *start) {
    if (dec == nullptr || out == nullptr)
        return 0;
    // With a null start no byte before out may be copied.
    const size_t reach = start == nullptr ? 0 : static_cast<size_t>(out - start);
    return static_cast<unsigned int>(decode_word(dec, out, word, reach));
}

int32_t nibpak_dec_buf(uint8_t *out, uint32_t out_cap, const uint8_t *in, uint32_t in_len) {
    if (in_len == 0)
        return 0;
    if (in == nullptr || out == nullptr)
        return -1;
    if (in_len % 2 != 0)
        return -1;
    if (regions_overlap(in, in_len, out, out_cap))
        return -1;

    nibpak_dec dec;
    nibpak_dec_init(&dec);
    // The output never passes out_cap, and the count always fits the signed
    // result.
    const uint32_t room = out_cap < INT32_MAX ? out_cap : INT32_MAX;
    const uint8_t *in_next = in;
    uint8_t *out_next = out;
    if (decode_words(&dec, &in_next, in + in_len, &out_next, out + room, out) != DECODE_INPUT_END)
        return -1;
    if (nibpak_dec_pending(&dec))
        return -1;
    return static_cast<int32_t>(out_next - out);
}

} // extern "C"
