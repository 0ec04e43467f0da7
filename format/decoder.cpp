// SPDX-License-Identifier: MIT
//
// Token decoder: carries out the stream's decoding rules word by word.
//
// The only state is the pending pair count, which decides how the next word is
// read: while it is above 0 the word is a pair word whatever its bits;
// otherwise a value below 0x1000 is a literal token and anything else a
// back-reference token. Back-references copy forward one byte at a time, so a
// distance shorter than the length repeats a pattern (distance 1 repeats the
// last byte).
//
// nibpak_dec_word() decodes one word. decode_words() decodes a run of words
// in one call with the same effect, word for word: a fast loop takes a
// literal token together with its pair words, and copies with a few fixed-size
// loads and stores, while enough input and output room remain that no test
// per word is needed; the last words before a limit go one by one. Every copy
// is exact: nothing is written past the bytes that a word produces, so output
// room beyond the decoded bytes is never touched.
//
// nibpak_dec_buf() works out each word's output size before decoding it, so
// its capacity test needs no scratch space and never leaves a half-decoded
// word behind.
//
// A build optimised for size (-Os, which defines __OPTIMIZE_SIZE__) leaves
// the fast loop and the fixed-size copies out and decodes every word with the
// plain loop and forward byte copies: the same bytes from the same words, in
// a fraction of the code (on a Cortex-M0 the fast paths take about 1 KiB).
// NIBPAK_DECODE_PLAIN selects the plain loop in any build.
#include "nibpak.h"
#include "token_decoder.h"

#include <stddef.h>
#include <string.h>

#if defined(__OPTIMIZE_SIZE__) && !defined(NIBPAK_DECODE_PLAIN)
#define NIBPAK_DECODE_PLAIN 1
#endif

// Exact copies through fixed-size unaligned loads and stores.
static inline void copy2(uint8_t *dst, const uint8_t *src) {
    uint16_t v;
    memcpy(&v, src, sizeof v);
    memcpy(dst, &v, sizeof v);
}

static inline void copy4(uint8_t *dst, const uint8_t *src) {
    uint32_t v;
    memcpy(&v, src, sizeof v);
    memcpy(dst, &v, sizeof v);
}

static inline void copy8(uint8_t *dst, const uint8_t *src) {
    uint64_t v;
    memcpy(&v, src, sizeof v);
    memcpy(dst, &v, sizeof v);
}

static inline void copy16(uint8_t *dst, const uint8_t *src) {
    uint8_t v[16];
    memcpy(v, src, sizeof v);
    memcpy(dst, v, sizeof v);
}

// Copies n bytes (an even number, 0 to 30) from src to dst, which lie apart,
// writing nothing outside dst[0, n): two copies of a fixed size, the second
// one ending at n.
static inline void copy_pairs(uint8_t *dst, const uint8_t *src, size_t n) {
    if (n >= 16) {
        copy16(dst, src);
        copy16(dst + n - 16, src + n - 16);
    } else if (n >= 8) {
        copy8(dst, src);
        copy8(dst + n - 8, src + n - 8);
    } else if (n >= 4) {
        copy4(dst, src);
        copy4(dst + n - 4, src + n - 4);
    } else if (n == 2) {
        copy2(dst, src);
    }
}

// Writes len (2 to 16) bytes at out, each the byte dist positions before it,
// exactly as the forward byte copy of a back-reference does, and nothing
// outside out[0, len). The bytes from out - dist up to out are readable.
static inline void copy_match(uint8_t *out, size_t dist, size_t len) {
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
    } else if (dist == 1) {
        // One byte repeated.
        const uint64_t v = src[0] * UINT64_C(0x0101010101010101);
        uint8_t fill[8];
        memcpy(fill, &v, sizeof fill);
        if (len >= 8) {
            memcpy(out, fill, 8);
            memcpy(out + len - 8, fill, 8);
        } else if (len >= 4) {
            memcpy(out, fill, 4);
            memcpy(out + len - 4, fill, 4);
        } else {
            memcpy(out, fill, 2);
            memcpy(out + len - 2, fill, 2);
        }
    } else {
        // A short pattern (2 to 7 bytes) repeated: the copy reads bytes that
        // it has itself just written, so it goes forward one byte at a time.
        for (size_t i = 0; i < len; i++)
            out[i] = src[i];
    }
#endif
}

// The bytes that a word produces, before it is decoded.
static inline size_t word_size(const nibpak_dec *dec, uint16_t word) {
    if (dec->pending_pairs > 0)
        return 2;
    if (word < 0x1000)
        return 1;
    return (static_cast<size_t>(word) >> 12) + 1;
}

// Input bytes that a literal token with 15 pair words takes, and output bytes
// that it (the largest word group) produces.
static constexpr size_t GROUP_IN_MAX = 2 + 2 * NIBPAK_MAX_PAIRS;
static constexpr size_t GROUP_OUT_MAX = NIBPAK_MAX_LITERALS;
static_assert(GROUP_OUT_MAX >= NIBPAK_MAX_MATCH, "room for any back-reference");

#if defined(NIBPAK_DECODE_PLAIN)
static constexpr bool PLAIN_LOOP_ONLY = true;
#else
static constexpr bool PLAIN_LOOP_ONLY = false;
#endif

decode_stop decode_words(nibpak_dec *dec, const uint8_t **in_next, const uint8_t *in_end,
                         uint8_t **out_next, uint8_t *out_end, const uint8_t *start) {
    const uint8_t *in = *in_next;
    uint8_t *out = *out_next;
    // Every return goes through here: the cursors stored, the reason given.
    const auto stop_at = [&](decode_stop why) {
        *in_next = in;
        *out_next = out;
        return why;
    };

    for (;;) {
        // Fast loop: at a group boundary (no pairs pending) and with room for
        // the largest group on both sides, a literal token and all its pair
        // words are decoded together and no bound needs a test.
        if (!PLAIN_LOOP_ONLY && dec->pending_pairs == 0) {
            while (static_cast<size_t>(in_end - in) >= GROUP_IN_MAX &&
                   static_cast<size_t>(out_end - out) >= GROUP_OUT_MAX) {
                const uint16_t word = static_cast<uint16_t>(in[0] | (in[1] << 8));
                if (word < 0x1000) {
                    const size_t pair_bytes = 2 * static_cast<size_t>(word >> 8);
                    out[0] = static_cast<uint8_t>(word & 0xFF);
                    copy_pairs(out + 1, in + 2, pair_bytes);
                    in += 2 + pair_bytes;
                    out += 1 + pair_bytes;
                } else {
                    const size_t dist = static_cast<size_t>(word & 0x0FFF) + 1;
                    if (static_cast<size_t>(out - start) < dist)
                        return stop_at(DECODE_BAD_DISTANCE);
                    const size_t len = (static_cast<size_t>(word) >> 12) + 1;
                    copy_match(out, dist, len);
                    in += 2;
                    out += len;
                }
            }
        }

        // One word at a time near a limit, or inside a group of pair words.
        if (in_end - in < 2)
            return stop_at(DECODE_INPUT_END);
        const uint16_t word = static_cast<uint16_t>(in[0] | (in[1] << 8));
        const size_t size = word_size(dec, word);
        if (static_cast<size_t>(out_end - out) < size)
            return stop_at(DECODE_NO_ROOM);
        if (dec->pending_pairs > 0) {
            out[0] = in[0];
            out[1] = in[1];
            dec->pending_pairs--;
        } else if (word < 0x1000) {
            out[0] = in[0];
            dec->pending_pairs = in[1];
        } else {
            const size_t dist = static_cast<size_t>(word & 0x0FFF) + 1;
            if (static_cast<size_t>(out - start) < dist)
                return stop_at(DECODE_BAD_DISTANCE);
            copy_match(out, dist, size);
        }
        in += 2;
        out += size;
    }
}

// nibpak_dec_buf() one nibpak_dec_word() call per word, each word read only
// after every earlier word is written: for buffers that overlap.
static int32_t decode_buf_by_word(uint8_t *out, uint32_t room, const uint8_t *in, uint32_t in_len) {
    nibpak_dec dec;
    nibpak_dec_init(&dec);
    uint32_t produced = 0;
    for (uint32_t i = 0; i + 1 < in_len; i += 2) {
        const uint16_t word = static_cast<uint16_t>(in[i] | (in[i + 1] << 8));
        if (word_size(&dec, word) > room - produced)
            return -1;
        const unsigned int n = nibpak_dec_word(&dec, out + produced, word, out);
        if (n == 0)
            return -1;
        produced += n;
    }
    if (nibpak_dec_pending(&dec))
        return -1;
    return static_cast<int32_t>(produced);
}

// True when the input and the output room share a byte: decode_words() asks
// for them apart.
static bool overlaps(const uint8_t *in, uint32_t in_len, const uint8_t *out, uint32_t room) {
    const uintptr_t i = reinterpret_cast<uintptr_t>(in);
    const uintptr_t o = reinterpret_cast<uintptr_t>(out);
    return i < o + room && o < i + in_len;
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

    // A pair word is recognised first, so its bits are never read as a token.
    if (dec->pending_pairs > 0) {
        out[0] = static_cast<uint8_t>(word & 0xFF);
        out[1] = static_cast<uint8_t>(word >> 8);
        dec->pending_pairs--;
        return 2;
    }

    if (word < 0x1000) { // literal token: byte, then pair count
        out[0] = static_cast<uint8_t>(word & 0xFF);
        dec->pending_pairs = static_cast<uint8_t>(word >> 8);
        return 1;
    }

    // Back-reference token: distance 1..4096 in the low 12 bits, length 2..16
    // in the high 4 bits (both stored minus one).
    const size_t dist = static_cast<size_t>(word & 0x0FFF) + 1;
    const unsigned int len = (static_cast<unsigned int>(word) >> 12) + 1;
    if (start == nullptr || static_cast<size_t>(out - start) < dist)
        return 0;
    // Forward byte copy: with dist < len the source overlaps what this very
    // loop writes, which is how a short pattern repeats.
    const uint8_t *src = out - dist;
    for (unsigned int i = 0; i < len; i++)
        out[i] = src[i];
    return len;
}

int32_t nibpak_dec_buf(uint8_t *out, uint32_t out_cap, const uint8_t *in, uint32_t in_len) {
    if (in_len == 0)
        return 0;
    if (in == nullptr || out == nullptr)
        return -1;
    if (in_len % 2 != 0)
        return -1;

    nibpak_dec dec;
    nibpak_dec_init(&dec);
    // The output never passes out_cap, and the count always fits the signed
    // result.
    const uint32_t room = out_cap < INT32_MAX ? out_cap : INT32_MAX;
    if (overlaps(in, in_len, out, room))
        return decode_buf_by_word(out, room, in, in_len);

    const uint8_t *in_next = in;
    uint8_t *out_next = out;
    if (decode_words(&dec, &in_next, in + in_len, &out_next, out + room, out) != DECODE_INPUT_END)
        return -1;
    if (nibpak_dec_pending(&dec))
        return -1;
    return static_cast<int32_t>(out_next - out);
}

} // extern "C"
