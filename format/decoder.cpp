// SPDX-License-Identifier: MIT
//
// Token decoder: carries out the stream's decoding rules over runs of words.
//
// Algorithm
//   The only state is the pending pair count, which decides how the next word
//   is read: while it is above 0 the word is a pair word whatever its bits;
//   otherwise a value below 0x1000 is a literal token and anything else a
//   back-reference token. Back-references copy forward one byte at a time, so
//   a distance shorter than the length repeats a pattern (distance 1 repeats
//   the last byte). Both loops below take a group at a time: a literal token
//   with the pair words it announces, or a back-reference.
//
// Exact loop (decode_exact)
//   Writes each group's bytes and stops cleanly before a word that does not
//   fit; it never writes at or past out_end. A literal group whose pair
//   words are not all in the input, or do not all fit, becomes pending and
//   goes on as far as it fits. Copies go through copy_forward(); where the
//   room allows, a back-reference of a distance of a chunk or more is
//   written as 16 bytes by whole chunks (the bytes past it are scratch). It
//   is the whole decoder in a build for size and the tail of the fast loop in
//   any other; nibpak_dec_word() takes a word alone the same way.
//
// With a dictionary (decode_run_dict)
//   The dictionary's bytes come right before the output but lie in memory of
//   their own (flash, say), read where they are. The exact loop takes a
//   back-reference whose source lies before the output from the dictionary:
//   the bytes up to the dictionary's end, then those from the output's
//   start. Only while fewer than 4096 bytes of output lie behind can a
//   source lie there, and only then is the exact loop needed: from there on
//   the fast loop takes over as in any other run.
//
// Fast loop (decode_fast, builds not for size, on machines with cheap
// unaligned loads)
//   Writes each group with fixed-size copies that may write past its bytes:
//   a literal group its byte and 32 bytes from just after the token (on
//   machines of 32-bit registers, 8 bytes and 24 more only for more than 4
//   pair words); a back-reference 16 bytes, which are those of any length
//   (see copy_match16). The bytes written past a group are not part of the
//   output yet; the next group writes over them, and the caller's output
//   past the decoded bytes is documented as scratch. A group reads at most
//   34 input bytes from its start and writes at most 33 output bytes, and it
//   takes at most twice the bytes it produces; so from the bytes left at the
//   start of a block, by_input() and by_room() work out an output position
//   up to which groups cannot read or write out of bounds, and the loop tests
//   only that, once per group, where a group count would need a division.
//   While fewer than 4096 bytes lie between the start of the output and the
//   output position, each back-reference's distance is tested, in the same
//   comparison as whether it is a chunk or more (blocks end after
//   YOUNG_BLOCK bytes there, so that the test stops soon after it becomes
//   needless); past that every distance the format can express is valid. In
//   a ring (the streaming decoder) a source before the ring's start is moved
//   up by the ring's size instead, without a branch: in a ring of little
//   more than 4096 bytes a third of the sources lie there.
//   On machines of 64-bit registers, where literal groups and
//   back-references alternate at random (an executable), a mispredicted
//   branch costs more than the copies: there decode_passes() takes a literal
//   group and the back-reference after it without a branch on which comes,
//   chosen block by block by the share of literal groups. Its back-references
//   copy by chunks, not by 16-byte blocks: many of their sources lie in
//   bytes stored a few passes before, which the processor hands on to a
//   load of a chunk that falls within one store, not to a 16-byte load
//   across two (on an executable this made the passes a tenth faster). In
//   the group loop, where sources lie farther back, one 16-byte copy stays
//   the cheaper (chunks there cost text and URLs 3% to 8%).
//
// In place (decode_run_inplace)
//   The input lies in the output buffer above the output, and a word may
//   write up to the end of its own two bytes. The exact loop tests that for
//   each back-reference (literal groups take more bytes than they produce,
//   so they always pass), and moves literal bytes down over their own input
//   by chunks only where they lie a chunk or more above their place, so
//   that each chunk is read before it is overwritten. The fast loop, whose
//   groups write up to 33 bytes, runs only while that much room lies
//   between the output and the read position: in blocks bounded by the read
//   position at their start where that room is the larger bound, else in
//   blocks bounded by the input alone that end after a back-reference that
//   leaves less (WATCH; literal groups only widen the room). So data that
//   hardly compresses, whose stream starts a byte or two above its output,
//   runs in the fast loop once the room has grown to 33 bytes.
//
// Properties
//   Chunk copies read bytes at least one chunk below where they write, so
//   every byte they read is final: a back-reference goes by chunks only when
//   its distance is at least a chunk long, byte by byte (or as a run of one
//   byte) otherwise. Both loops give each word the bytes that the forward
//   byte copy gives it.
//
// Speed
//   On real data most groups are back-references with distances of 16 or
//   more and few overlap their own output. The fixed-size copies remove the
//   branches on lengths and pair counts, which are taken at random; the
//   literal/back-reference choice is the one branch left per group, beside
//   the rare short distances. Counted in instructions on a Cortex-M3, a
//   back-reference costs about 21 in the fast loop (22 in a ring) and 35 in
//   the exact one.
//
// Memory: nothing beyond the caller's buffers and the one-byte state.
//
// Size
//   A build optimised for size (-Os, which defines __OPTIMIZE_SIZE__), and
//   any build for a machine without cheap unaligned loads (a Cortex-M0), has
//   the exact loop alone; NIBPAK_DECODE_PLAIN selects that in any other
//   build. Copies go by whole registers where unaligned loads are cheap, byte
//   by byte elsewhere. No division is used.
#include "nibpak.h"
#include "token_decoder.h"

#include <string.h>

#if defined(__OPTIMIZE_SIZE__) && !defined(NIBPAK_DECODE_PLAIN)
#define NIBPAK_DECODE_PLAIN 1
#endif

// Machines whose register-sized loads and stores work at any address, at
// about the cost of aligned ones.
#if defined(__x86_64__) || defined(__i386__) || defined(__aarch64__) ||                            \
    defined(__ARM_FEATURE_UNALIGNED) || defined(__s390x__)
#define NIBPAK_WORD_COPIES 1
#elif !defined(NIBPAK_DECODE_PLAIN)
#define NIBPAK_DECODE_PLAIN 1
#endif

// Marks the branch that real data takes less often, so that the compiler
// lays the other out as the straight path of a loop.
#if defined(__GNUC__) || defined(__clang__)
#define NIBPAK_LESS_OFTEN(x) __builtin_expect(!!(x), 0)
#else
#define NIBPAK_LESS_OFTEN(x) (x)
#endif

// Inlined wherever it is called in a build for size too, where a call per
// copy would cost more than the copy's own code saves.
#if (defined(__GNUC__) || defined(__clang__)) && defined(NIBPAK_DECODE_PLAIN)
#define NIBPAK_INLINE inline __attribute__((always_inline))
#else
#define NIBPAK_INLINE inline
#endif

#if defined(NIBPAK_WORD_COPIES)
// A chunk: one register's worth of bytes, copied with one load and one store.
typedef size_t chunk;
static constexpr size_t CHUNK = sizeof(chunk);

static inline void copy_chunk(uint8_t *dst, const uint8_t *src) {
    chunk v;
    memcpy(&v, src, CHUNK);
    memcpy(dst, &v, CHUNK);
}

// Copies n bytes (a multiple of CHUNK) chunk after chunk, in order: each
// chunk reads what the ones before it wrote where the regions overlap.
template <size_t N> static inline void copy_chunks(uint8_t *dst, const uint8_t *src) {
    copy_chunk(dst, src);
    if (N > CHUNK)
        copy_chunks<(N > CHUNK ? N - CHUNK : CHUNK)>(dst + CHUNK, src + CHUNK);
}
#endif

// Writes dst[0, n) as the forward byte copy from src does: where dst lies
// less than n bytes above src, the copy reads bytes it has itself written.
// With SRC_ABOVE, src may also lie less than n bytes above dst (in place,
// where literal bytes move down over their own input).
template <bool SRC_ABOVE>
static NIBPAK_INLINE void copy_forward(uint8_t *dst, const uint8_t *src, size_t n) {
#if defined(NIBPAK_WORD_COPIES)
    // Source below by a chunk or more, or above: chunks, the last of which
    // ends at dst + n and may write bytes again with the same values. Above,
    // that last chunk reads bytes again, so it must lie a chunk or more above
    // dst, or it would read some that the chunks before have overwritten.
    const uintptr_t d = reinterpret_cast<uintptr_t>(dst);
    const uintptr_t s = reinterpret_cast<uintptr_t>(src);
    if (n >= CHUNK && d - s >= CHUNK && (!SRC_ABOVE || s - d >= CHUNK)) {
        uint8_t *const last = dst + n - CHUNK;
        const uint8_t *const last_src = src + n - CHUNK;
        while (dst < last) {
            copy_chunk(dst, src);
            dst += CHUNK;
            src += CHUNK;
        }
        copy_chunk(last, last_src);
        return;
    }
#endif
    if (SRC_ABOVE) {
        // Tested at the bottom, which a build for size does not make of the
        // loop below here (a branch more per byte).
        if (n > 0) {
            do
                *dst++ = *src++;
            while (--n > 0);
        }
        return;
    }
    while (n-- > 0)
        *dst++ = *src++;
}

#if !defined(NIBPAK_DECODE_PLAIN)
// Bounds of one fast group (see the file comment): input read and taken,
// output written and produced, from the group's start.
static constexpr size_t GROUP_IN_READ = 2 + 32;
static constexpr size_t GROUP_OUT_WRITTEN = 1 + 32;

// What the exact loop returns when it hands over to the fast loop.
static constexpr decode_stop EXACT_TO_FAST = static_cast<decode_stop>(-1);
#endif

// Writes the n bytes of a back-reference whose source starts `from_dict`
// bytes (1 to 4096) before the end of a dictionary, at src, the dictionary's
// bytes coming right before the output's first byte, lo. Reads nothing
// outside src[0, from_dict) and the output before out. (Where they all lie
// in the dictionary, the exact loop copies 16 bytes by chunks itself.)
static NIBPAK_INLINE void copy_from_dict(uint8_t *out, const uint8_t *src, size_t from_dict,
                                         const uint8_t *lo, size_t n) {
    if (from_dict >= n) { // the common case: all in the dictionary
        copy_forward<false>(out, src, n);
        return;
    }
    // The copy runs past the dictionary's end: from there on it reads the
    // output from lo, at the reference's distance, so bytes it has itself
    // written come again as the forward byte copy gives them. Rare, so
    // byte by byte.
    size_t i = 0;
    for (; i < from_dict; i++)
        out[i] = src[i];
    for (; i < n; i++)
        out[i] = lo[i - from_dict];
}

// The exact loop (see the file comment). In a build with the fast loop it
// also returns, with EXACT_TO_FAST, once no pair word is pending and a whole
// fast group fits. INPLACE: the input lies above the output in one buffer
// (decode_run_inplace()). DICT: the `dict_len` bytes (at most 4096) before
// `dict_end` come right before the output (decode_run_dict()); it hands
// over to the fast loop only once 4096 bytes of output lie before the
// output position, where no back-reference reaches the dictionary.
template <bool INPLACE, bool DICT = false>
static inline decode_stop decode_exact(nibpak_dec *dec, decode_span *s,
                                       const uint8_t *dict_end = nullptr, size_t dict_len = 0) {
    // The run's bounds in locals: the byte stores through `out` could
    // otherwise change them, for all the compiler knows.
    const uint8_t *in = s->in;
    const uint8_t *const in_end = s->in_end;
    uint8_t *out = s->out;
    uint8_t *const out_end = s->out_end;
    const uint8_t *const lo = s->lo;
    const size_t wrap = s->wrap;
    size_t pending = dec->pending_pairs;
    decode_stop stop;
#if defined(NIBPAK_WORD_COPIES)
    // With a dictionary: the distances from its end at which 16 bytes lie
    // in it, 16 to dict_len, less 16, are those below dict_chunks.
    const size_t dict_chunks = dict_len >= NIBPAK_MAX_MATCH ? dict_len - (NIBPAK_MAX_MATCH - 1) : 0;
#endif
    for (;;) {
        size_t in_left = static_cast<size_t>(in_end - in);
        // In place, the room ends at the read position instead (see below),
        // and literal groups need none: they take more than they produce.
        size_t out_left = INPLACE ? 0 : static_cast<size_t>(out_end - out);
        const size_t gap = reinterpret_cast<uintptr_t>(in) - reinterpret_cast<uintptr_t>(out);
        uint32_t word = 0;
        if (pending == 0) {
#if !defined(NIBPAK_DECODE_PLAIN)
            if (in_left >= GROUP_IN_READ && (INPLACE ? gap : out_left) >= GROUP_OUT_WRITTEN &&
                static_cast<size_t>(out - lo) >= (DICT ? NIBPAK_MAX_DIST : CHUNK)) {
                stop = EXACT_TO_FAST;
                break;
            }
#endif
            if (in_left < 2) {
                stop = DECODE_INPUT_END;
                break;
            }
            word = word_at(in);
        }
        // Each pass copies n bytes from src to out and takes `taken` input
        // bytes: a back-reference, or pending pair words as many as are
        // there and fit (after the literal token that announces them).
        const uint8_t *src = in;
        size_t n;
        size_t taken;
        if (pending == 0 && !is_literal_token(word)) {
            n = backref_length(word);
            // In place, a word may write up to the end of its own two bytes.
            const size_t room = INPLACE ? gap + 2 : out_left;
            if (n > room) {
                stop = DECODE_NO_ROOM;
                break;
            }
            const size_t dist = backref_distance(word);
            src = out - dist;
            if (dist > static_cast<size_t>(out - lo)) {
                if (DICT) {
                    // The source lies in the dictionary, from_dict bytes
                    // before its end, or before it: then the reference is
                    // invalid.
                    const size_t from_dict = dist - static_cast<size_t>(out - lo);
#if defined(NIBPAK_WORD_COPIES)
                    // 16 bytes by chunks where they all lie in the
                    // dictionary: 16 <= from_dict <= dict_len in one
                    // comparison (dict_chunks is 0 for a shorter one).
                    if (from_dict - NIBPAK_MAX_MATCH < dict_chunks && room >= NIBPAK_MAX_MATCH) {
                        copy_chunks<NIBPAK_MAX_MATCH>(out, dict_end - from_dict);
                        in += 2;
                        out += n;
                        continue;
                    }
#endif
                    if (from_dict > dict_len) {
                        stop = DECODE_BAD_DISTANCE;
                        break;
                    }
                    copy_from_dict(out, dict_end - from_dict, from_dict, lo, n);
                    in += 2;
                    out += n;
                    continue;
                }
                if (INPLACE || wrap == 0) {
                    stop = DECODE_BAD_DISTANCE;
                    break;
                }
                src = out + (wrap - dist);
            }
            taken = 2;
#if defined(NIBPAK_WORD_COPIES)
            // With room for them, 16 bytes by whole chunks, which are those
            // of any length (see copy_chunks); the bytes past the word are
            // scratch.
            if (dist >= CHUNK && room >= NIBPAK_MAX_MATCH) {
                copy_chunks<NIBPAK_MAX_MATCH>(out, src);
                in += 2;
                out += n;
                continue;
            }
#endif
        } else {
            if (pending == 0) {
                if (!INPLACE && out_left == 0) {
                    stop = DECODE_NO_ROOM;
                    break;
                }
                *out++ = static_cast<uint8_t>(word);
                in += 2;
                src = in;
                pending = word >> 8;
                in_left -= 2;
                out_left -= 1;
            }
            size_t pairs = pending;
            if (pairs > in_left / 2)
                pairs = in_left / 2;
            if (!INPLACE && pairs > out_left / 2)
                pairs = out_left / 2;
            pending -= pairs;
            n = 2 * pairs;
            taken = n;
        }
        // In place, literal bytes move down over their own input.
        copy_forward<INPLACE>(out, src, n);
        in += taken;
        out += n;
        if (pending > 0) {
            stop = in_left - taken < 2 ? DECODE_INPUT_END : DECODE_NO_ROOM;
            break;
        }
    }
    s->in = in;
    s->out = out;
    dec->pending_pairs = static_cast<uint8_t>(pending);
    return stop;
}

#if !defined(NIBPAK_DECODE_PLAIN)
// 16 bytes from src to dst, which lie at least 16 apart: on wide machines
// one load and one store of a vector register.
static inline void copy_block16(uint8_t *dst, const uint8_t *src) {
    uint8_t v[16];
    memcpy(v, src, sizeof v);
    memcpy(dst, v, sizeof v);
}

// The literal bytes of a group of `pairs` pair words: src[0, 2 * pairs) to
// dst, writing dst[0, 32) at most. Wide registers copy all 32 at once; on 32
// bits the 8 bytes of up to 4 pair words come first, the rest only when
// needed.
static inline void copy_literals(uint8_t *dst, const uint8_t *src, size_t pairs) {
    if (CHUNK >= 8) {
        copy_block16(dst, src);
        copy_block16(dst + 16, src + 16);
    } else {
        copy_chunks<8>(dst, src);
        if (pairs > 4)
            copy_chunks<24>(dst + 8, src + 8);
    }
}

// Writes 16 bytes at out from src, the distance (dist_less_1 + 1) below it
// (or its copy in a ring, at least 16 below then), a distance of a chunk or
// more: the first of them exactly those of any back-reference from there,
// the rest scratch. The bytes from src to out + 16 are readable. (The
// distance less one is what the word holds; the tests below take it as it
// is, where the distance would cost an addition.)
static inline void copy_match16_far(uint8_t *out, const uint8_t *src, size_t dist_less_1) {
    if (CHUNK >= 8 && dist_less_1 >= 16 - 1)
        copy_block16(out, src);
    else // a distance below 16 reads bytes that the chunks before have written
        copy_chunks<16>(out, src);
}

// The same for any distance. Most distances are 16 or more, so wide
// machines test that first.
static inline void copy_match16(uint8_t *out, const uint8_t *src, size_t dist_less_1) {
    if (dist_less_1 >= (CHUNK >= 8 ? 16 - 1 : CHUNK - 1)) {
        copy_match16_far(out, src, dist_less_1);
    } else if (CHUNK >= 8 && dist_less_1 >= CHUNK - 1) {
        copy_chunks<16>(out, src);
    } else if (dist_less_1 == 0) {
        memset(out, src[0], 16);
    } else {
        for (size_t i = 0; i < 16; i++)
            out[i] = src[i];
    }
}

// How a block of groups treats distances.
enum distance_test {
    TEST_DISTANCE, // fails a back-reference reaching before s->lo
    RING_DISTANCE, // moves such a source up by s->wrap
    ANY_DISTANCE,  // 4096 bytes or more lie before the output position
};

// Decodes groups from s->in to s->out until the output position reaches
// out_limit (at least one group), none of which can pass the bounds (the
// caller has worked out out_limit for that). Returns false, with the cursors
// at that back-reference, when one reaches too far. Adds the literal groups
// decoded to *literal_groups. The output position lies a chunk or more past
// s->lo. WATCH (in place): the block also ends after a back-reference that
// leaves fewer than GROUP_OUT_WRITTEN bytes between the output and the read
// position (literal groups only widen the gap).
template <distance_test TEST, bool WATCH>
static inline bool decode_groups(decode_span *s, const uint8_t *out_limit, size_t *literal_groups) {
    const uint8_t *in = s->in;
    // The byte before the output position: a source lies the distance less
    // one below it, which spares the loop an addition per back-reference.
    uint8_t *last = s->out - 1;
    const uint8_t *const last_limit = out_limit - 1;
    // In locals: the stores through `last` could change *s, for all the
    // compiler knows.
    const uint8_t *const lo = s->lo;
    const uintptr_t lo_at = reinterpret_cast<uintptr_t>(lo);
    const uintptr_t chunk_past_lo = lo_at + CHUNK;
    const size_t wrap = s->wrap;
    size_t literals = 0;
    bool ok = true;
    do {
        const uint32_t word = word_at(in);
        if (NIBPAK_LESS_OFTEN(is_literal_token(word))) {
            // The group's pair words, in[2, 2 + 2 * pairs), land at
            // out[1, 1 + 2 * pairs); input and output lie apart.
            const size_t pairs = word >> 8;
            last[1] = static_cast<uint8_t>(word);
            copy_literals(last + 2, in + 2, pairs);
            literals++;
            in += 2 + 2 * pairs;
            last += 1 + 2 * pairs;
            continue;
        }
        uint8_t *const out = last + 1;
        const size_t dist_less_1 = word & 0x0FFF;
        // The source as an address, moved up by `wrap` in a ring.
        uintptr_t src = reinterpret_cast<uintptr_t>(last) - dist_less_1;
        if (TEST == RING_DISTANCE) {
            // In a ring of 4096 bytes and a little more, about a third of the
            // sources lie before its start: no branch on that.
            if (src < lo_at)
                src += wrap;
            copy_match16(out, reinterpret_cast<const uint8_t *>(src), dist_less_1);
        } else if (TEST == TEST_DISTANCE &&
                   NIBPAK_LESS_OFTEN(src - lo_at >
                                     reinterpret_cast<uintptr_t>(out) - chunk_past_lo)) {
            // Not the common back-reference, whose source lies at or past lo
            // (else src - lo wraps around to more than any distance) and a
            // chunk or more below out: both tested in one comparison.
            if (dist_less_1 >= static_cast<size_t>(out - lo)) {
                ok = false;
                break;
            }
            copy_match16(out, reinterpret_cast<const uint8_t *>(src), dist_less_1);
        } else if (TEST == ANY_DISTANCE) {
            copy_match16(out, reinterpret_cast<const uint8_t *>(src), dist_less_1);
        } else {
            copy_match16_far(out, reinterpret_cast<const uint8_t *>(src), dist_less_1);
        }
        in += 2;
        last += backref_length(word);
        if (WATCH && reinterpret_cast<uintptr_t>(in) - reinterpret_cast<uintptr_t>(last + 1) <
                         GROUP_OUT_WRITTEN)
            break;
    } while (last < last_limit);
    s->in = in;
    s->out = last + 1;
    *literal_groups += literals;
    return ok;
}

// Wide machines: a literal group and the back-reference after it in one
// pass, with no branch on which of the two comes: the literal group's bytes
// are written whatever the word (scratch, for a back-reference) and count
// only for a literal token. Where literal groups and back-references follow
// each other at random, this beats a branch that is mispredicted every
// other group; where one kind prevails, the branch is cheaper. A pass reads
// at most 34 input bytes from its start and takes at most 34, and writes at
// most 47 output bytes from its start. Runs until the output position
// reaches out_limit; distances need no test (4096 bytes lie before the
// output). Returns the literal groups decoded.
static inline size_t decode_passes(decode_span *s, const uint8_t *out_limit) {
    const uint8_t *in = s->in;
    uint8_t *out = s->out;
    size_t literal_groups = 0;
    do {
        uint32_t word = word_at(in);
        const size_t literal = static_cast<size_t>(is_literal_token(word));
        const size_t mask = static_cast<size_t>(0) - literal;
        const size_t pair_bytes = static_cast<size_t>(word >> 7) & 0x1E;
        out[0] = static_cast<uint8_t>(word);
        copy_block16(out + 1, in + 2);
        copy_block16(out + 17, in + 18);
        in += mask & (2 + pair_bytes);
        out += mask & (1 + pair_bytes);
        literal_groups += literal;
        word = word_at(in);
        if (NIBPAK_LESS_OFTEN(is_literal_token(word)))
            continue; // a second literal group: a run of more than 31 bytes
        // By chunks wherever the distance is a chunk or more, where
        // copy_match16() copies 16 bytes at once from 16 back: here many
        // sources lie in bytes that the last few passes' 16-byte stores have
        // only just written (a quarter of them within 64 bytes in an
        // executable). A load of a chunk falls within one such store far
        // more often, and the processor hands it that store's bytes at once;
        // a 16-byte load across two stores waits until both are in the
        // cache.
        const size_t dist_less_1 = word & 0x0FFF;
        if (NIBPAK_LESS_OFTEN(dist_less_1 < CHUNK - 1))
            copy_match16(out, out - backref_distance(word), dist_less_1);
        else
            copy_chunks<16>(out, out - backref_distance(word));
        in += 2;
        out += backref_length(word);
    } while (out < out_limit);
    s->in = in;
    s->out = out;
    return literal_groups;
}

// Output per block while distances are still tested, so that the test stops
// soon after it becomes needless.
static constexpr size_t YOUNG_BLOCK = 256;
// Output per block on wide machines, which choose the loop for the next
// block by the share of literal groups in the last one. Each block costs a
// call, its bounds and the mispredicted exit of its loop, some dozens of
// cycles: a few percent of the time in blocks of 1024 bytes, under one in
// these, while data that changes kind every few kilobytes still gets the
// loop that suits it. The first block of a run, which runs before any
// choice, is shorter: each call of the streaming decoder starts a run, and
// the first 8192 bytes of each 64 KiB room in the group loop cost an
// executable a tenth of its speed.
static constexpr size_t CHOICE_BLOCK = 8192;
static constexpr size_t FIRST_CHOICE_BLOCK = 1024;
// Bytes a pass of decode_passes() writes at most.
static constexpr size_t PASS_OUT_WRITTEN = 47;

// The output a block of groups (or passes, each writing at most `written`
// bytes) may produce and stay in bounds: a group or a pass takes at most
// twice the bytes it produces (a literal token of 1 byte takes 2, a
// back-reference of 2 or more bytes takes 2), so while fewer than
// (in_left - 34) / 2 + 1 bytes have been produced, the input left at the
// start leaves 34 bytes for the next; and with `room` output bytes at the
// start, fewer than room - written + 1 bytes produced leave `written` for the
// next. Both are at least 34 and `written`.
static inline size_t by_input(size_t in_left) {
    return (in_left - GROUP_IN_READ) / 2 + 1;
}
static inline size_t by_room(size_t room, size_t written) {
    return room - written + 1;
}

// A block of decode_groups() while fewer than 4096 bytes lie before the
// output position, where each distance is tested: at most YOUNG_BLOCK bytes
// of the `produce` that the bounds allow.
template <bool WATCH>
static inline bool decode_young(decode_span *s, size_t produce, size_t *literal_groups) {
    if (produce > YOUNG_BLOCK)
        produce = YOUNG_BLOCK;
    return decode_groups<TEST_DISTANCE, WATCH>(s, s->out + produce, literal_groups);
}

// One block of the fast loop bounded by the input and by `room` bytes of
// output (see by_input() and by_room()): groups, or passes where literal
// groups were many in the last block (*mixed), at most `most` bytes of
// output once 4096 bytes lie before it; distances tested while fewer
// than 4096 bytes lie before the output position (`back`), moved up in a
// ring. Returns false at a back-reference that reaches before the output.
// On 64-bit machines decode_run() and decode_run_inplace() run their blocks
// through this one function, so that both run the very same code at the
// same speed (on this machine, copies of it placed apart ran several percent
// apart); on 32-bit ones it is inlined, which spares the streaming
// decoder's small pieces a call per piece.
#if (defined(__GNUC__) || defined(__clang__)) && UINTPTR_MAX > 0xFFFFFFFFu
__attribute__((noinline))
#elif defined(__GNUC__) || defined(__clang__)
__attribute__((always_inline)) inline
#endif
static bool
decode_block(decode_span *s, size_t in_left, size_t room, size_t back, size_t most, bool *mixed) {
    uint8_t *const start = s->out;
    size_t produce = by_input(in_left);
    if (by_room(room, GROUP_OUT_WRITTEN) < produce)
        produce = by_room(room, GROUP_OUT_WRITTEN);
    size_t literal_groups = 0;
    if (back >= NIBPAK_MAX_DIST) {
        if (CHUNK < 8) {
            decode_groups<ANY_DISTANCE, false>(s, start + produce, &literal_groups);
            return true;
        }
        if (*mixed && room >= PASS_OUT_WRITTEN) {
            produce = by_input(in_left);
            if (by_room(room, PASS_OUT_WRITTEN) < produce)
                produce = by_room(room, PASS_OUT_WRITTEN);
            if (produce > most)
                produce = most;
            literal_groups = decode_passes(s, start + produce);
        } else {
            if (produce > most)
                produce = most;
            decode_groups<ANY_DISTANCE, false>(s, start + produce, &literal_groups);
        }
        // A literal group or more in every 20 bytes of output: about a
        // fifth of the groups, where back-references run 4 to 5 bytes.
        *mixed = literal_groups * 20 >= static_cast<size_t>(s->out - start);
        return true;
    }
    if (s->wrap != 0) {
        decode_groups<RING_DISTANCE, false>(s, start + produce, &literal_groups);
        return true;
    }
    return decode_young<false>(s, produce, &literal_groups);
}

// Runs the fast loop from s->in and s->out for as long as a group fits in
// what is left of the input and the output, block by block. Returns false,
// with the cursors at the back-reference, when one reaches before the output.
// INPLACE: the output's room ends at the read position, which moves on as
// the groups read (see decode_run_inplace()).
template <bool INPLACE> static bool decode_fast(decode_span *s) {
    bool mixed = false; // literal groups were a fifth or more of the last block
    size_t most = FIRST_CHOICE_BLOCK;
    for (;;) {
        const size_t in_left = static_cast<size_t>(s->in_end - s->in);
        const size_t room =
            INPLACE ? reinterpret_cast<uintptr_t>(s->in) - reinterpret_cast<uintptr_t>(s->out)
                    : static_cast<size_t>(s->out_end - s->out);
        const size_t back = static_cast<size_t>(s->out - s->lo);
        if (in_left < GROUP_IN_READ || room < GROUP_OUT_WRITTEN || back < CHUNK)
            return true;
        if (INPLACE && by_room(room, GROUP_OUT_WRITTEN) < by_input(in_left)) {
            // The read position binds first: groups go on while the input
            // lasts, each leaving a whole group's room (see WATCH). Where
            // that is so, the stream is mostly literals (each takes a byte
            // more than it produces), so the few back-references pay the test.
            size_t literal_groups = 0;
            if (back >= NIBPAK_MAX_DIST)
                decode_groups<ANY_DISTANCE, true>(s, s->out + by_input(in_left), &literal_groups);
            else if (!decode_young<true>(s, by_input(in_left), &literal_groups))
                return false;
            continue;
        }
        if (!decode_block(s, in_left, room, back, most, &mixed))
            return false;
        most = CHOICE_BLOCK;
    }
}

template <bool INPLACE> static decode_stop decode_loops(nibpak_dec *dec, decode_span *s) {
    for (;;) {
        if (dec->pending_pairs == 0 && !decode_fast<INPLACE>(s))
            return DECODE_BAD_DISTANCE;
        const decode_stop stop = decode_exact<INPLACE>(dec, s);
        if (stop != EXACT_TO_FAST)
            return stop;
    }
}

decode_stop decode_run(nibpak_dec *dec, decode_span *s) {
    return decode_loops<false>(dec, s);
}

decode_stop decode_run_inplace(nibpak_dec *dec, decode_span *s) {
    return decode_loops<true>(dec, s);
}

decode_stop decode_run_dict(nibpak_dec *dec, decode_span *s, const uint8_t *dict_end,
                            size_t dict_len) {
    // The exact loop while a back-reference may reach the dictionary, the
    // fast loop once 4096 bytes of output lie behind.
    const decode_stop stop = decode_exact<false, true>(dec, s, dict_end, dict_len);
    return stop == EXACT_TO_FAST ? decode_loops<false>(dec, s) : stop;
}
#else
decode_stop decode_run(nibpak_dec *dec, decode_span *s) {
    return decode_exact<false>(dec, s);
}

decode_stop decode_run_inplace(nibpak_dec *dec, decode_span *s) {
    return decode_exact<true>(dec, s);
}

decode_stop decode_run_dict(nibpak_dec *dec, decode_span *s, const uint8_t *dict_end,
                            size_t dict_len) {
    return decode_exact<false, true>(dec, s, dict_end, dict_len);
}
#endif // !NIBPAK_DECODE_PLAIN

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
    // One word alone, exactly as the exact loop takes it, in a few
    // instructions: a pair word is recognised first, so its bits are never
    // read as a token.
    if (dec->pending_pairs > 0) {
        out[0] = static_cast<uint8_t>(word & 0xFF);
        out[1] = static_cast<uint8_t>(word >> 8);
        dec->pending_pairs--;
        return 2;
    }
    if (is_literal_token(word)) {
        out[0] = static_cast<uint8_t>(word & 0xFF);
        dec->pending_pairs = static_cast<uint8_t>(word >> 8);
        return 1;
    }
    // With a null start no byte before out may be copied.
    const size_t dist = backref_distance(word);
    if (start == nullptr || dist > static_cast<size_t>(out - start))
        return 0;
    const size_t len = backref_length(word);
#if defined(NIBPAK_DECODE_PLAIN)
    // Byte by byte in a build for size, which keeps copy_forward() to the
    // exact loop, inlined there.
    for (size_t i = 0; i < len; i++)
        out[i] = out[i - dist];
#else
    copy_forward<false>(out, out - dist, len);
#endif
    return static_cast<unsigned int>(len);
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
