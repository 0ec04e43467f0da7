/* SPDX-License-Identifier: MIT */
/*
 * nibpak.h - the public interface of the nibpak library.
 *
 * A nibpak stream is a bare sequence of 16-bit little-endian words. Each word
 * is a literal token (one byte, announcing up to 15 pair words of two literal
 * bytes each), a pair word, or a back-reference of 2 to 16 bytes reaching up to
 * 4096 bytes back into the decoded output. There is no header, length,
 * checksum or end marker: the stream ends where its bytes end.
 *
 * This header compiles as C99 and as C++; every call has C linkage. No call
 * prints, allocates behind the caller's back (except where stated) or keeps
 * global state.
 */
#ifndef NIBPAK_H
#define NIBPAK_H

#include <stddef.h>
#include <stdint.h>

#include "nibpak_config.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Marks the public calls, the only symbols that a shared build of the library
 * exports (everything else is built hidden). Empty for compilers without
 * symbol visibility.
 */
#if defined(__GNUC__) || defined(__clang__)
#define NIBPAK_API __attribute__((visibility("default")))
#else
#define NIBPAK_API
#endif

/*
 * The library's version, MAJOR.MINOR.PATCH: the major number changes when a
 * program built against an earlier header must be rebuilt or changed (a call
 * or a record of this header changed), the minor one when calls are added,
 * the patch one otherwise. The build (CMakeLists.txt), the CMake package and
 * the pkg-config file take their version from these lines.
 */
#define NIBPAK_VERSION_MAJOR 2
#define NIBPAK_VERSION_MINOR 0
#define NIBPAK_VERSION_PATCH 0
#define NIBPAK_VERSION_STRING "2.0.0"

/*
 * Returns the version of the library linked in, as NIBPAK_VERSION_STRING
 * gives it ("2.0.0"): a program can compare it with the header's, for
 * instance when it loads a shared library that may come from another build.
 * The string is static and never changes.
 */
NIBPAK_API const char *nibpak_version(void);

/* Largest pair count of a literal token. */
#define NIBPAK_MAX_PAIRS 15
/* Literal bytes that one literal token and its pair words carry (1 + 2 * 15). */
#define NIBPAK_MAX_LITERALS 31
/* Shortest back-reference. */
#define NIBPAK_MIN_MATCH 2
/* Longest back-reference, and the most bytes that one word decodes to. */
#define NIBPAK_MAX_MATCH 16
/* Greatest back-reference distance. */
#define NIBPAK_MAX_DIST 4096

/*
 * Output room, in bytes, with which every compression call makes progress
 * while anything remains: the largest item the compressor writes whole (a run
 * of 31 literals, or 29 literals with the back-reference after them) takes 32
 * bytes. With less room a call may write nothing and take nothing.
 */
#define NIBPAK_MIN_ROOM 32u

/* The failure result of nibpak_compress_buf(): -1 as an unsigned 32-bit value. */
#define NIBPAK_COMPRESS_ERROR 0xFFFFFFFFu

/* ------------------------------------------------------------------------ */
/* Decoding                                                                  */
/* ------------------------------------------------------------------------ */

/*
 * The state of one stream being decoded word by word. Owned by the caller (a
 * local `nibpak_dec d;` will do) and set up with nibpak_dec_init().
 */
typedef struct nibpak_dec {
    uint8_t pending_pairs; /* pair words still announced by the last literal token (0..15) */
} nibpak_dec;

/*
 * Puts `dec` in its start state (no pending pair words), ready for a new
 * stream. A null `dec` is ignored.
 */
NIBPAK_API void nibpak_dec_init(nibpak_dec *dec);

/*
 * Returns 1 when `dec` is not null and pair words are still pending, that is,
 * a stream that ends here is truncated; returns 0 otherwise, also for null.
 */
NIBPAK_API int nibpak_dec_pending(const nibpak_dec *dec);

/*
 * Decodes one word into memory that the caller provides.
 *
 * `dec`:   the stream's state.
 * `out`:   the output position; the caller guarantees room for
 *          NIBPAK_MAX_MATCH (16) bytes there (this call does not check it).
 * `word`:  the word, already assembled from its two stream bytes (low first).
 * `start`: the start of the decoded output in the same buffer as `out`, not
 *          after `out`; back-references may reach back to it and no further.
 *          May be null, in which case every back-reference token fails.
 *
 * With a dictionary: copy its last bytes (up to 4096) into the buffer, point
 * `start` at the first of them and decode the first word right after the
 * last. The dictionary is then output that came before, which
 * back-references may reach, and the stream may begin with one; the words
 * decode exactly as with nibpak_dec_buf_dict() (whose output is the bytes
 * after the dictionary's).
 *
 * Returns the number of bytes written at `out`: 1 for a literal token, 2 for a
 * pair word, 2 to 16 for a back-reference token. Returns 0 when `dec` or `out`
 * is null, when a back-reference token meets a null `start`, or when its
 * distance is greater than the bytes between `start` and `out`. A failed call
 * writes nothing and leaves `pending_pairs` as it was.
 */
NIBPAK_API unsigned int nibpak_dec_word(nibpak_dec *dec, uint8_t *out, uint16_t word,
                                        const uint8_t *start);

/*
 * Decodes the whole stream of `in_len` bytes at `in` into `out`, which holds
 * `out_cap` bytes. `in` must not overlap `out[0, out_cap)`.
 *
 * Returns the number of bytes decoded, 0 for empty input (even when `in` and
 * `out` are null), or -1 when:
 *   - `in_len` is not 0 and `in` or `out` is null;
 *   - `in_len` is odd, or the input overlaps `out[0, out_cap)` (in both
 *     cases nothing is written);
 *   - the next word would take the output past `out_cap` (tested before that
 *     word is decoded);
 *   - a back-reference reaches before the start of the output;
 *   - the input ends with pair words still pending (a truncated stream);
 *   - the decoded size would exceed INT32_MAX, which the result cannot carry.
 * Nothing beyond `out_cap` is ever written, but bytes of `out` past the
 * decoded ones may be overwritten: the decoder copies in fixed-size blocks
 * while it has room. On failure the bytes decoded before the failing word
 * stay in `out`, but their number is not reported. An `out_cap` equal to the
 * exact decoded size succeeds.
 */
NIBPAK_API int32_t nibpak_dec_buf(uint8_t *out, uint32_t out_cap, const uint8_t *in,
                                  uint32_t in_len);

/*
 * nibpak_dec_buf() with a dictionary: the last min(`dict_len`, 4096) bytes
 * of `dict` stand as the output that came before `out`, so back-references
 * may reach them. The stream is the one written for the output with that
 * dictionary; the dictionary is not part of the output.
 *
 * The dictionary is read where it lies (flash, say): none of it is copied
 * and nothing is written there, and no byte of `dict` outside those last
 * bytes is read. A back-reference is valid when its distance is no greater
 * than the dictionary's bytes in use and the bytes decoded before it
 * together, so a stream may begin with one.
 *
 * Results and failures are those of nibpak_dec_buf(), the dictionary's
 * bytes in use counting as decoded before the output in the test of every
 * distance (a reference reaching before them gives -1), and besides:
 *   - `dict` null with a non-zero `dict_len` gives -1 (for `in_len` above 0);
 *   - the dictionary's bytes in use sharing a byte with `out[0, out_cap)`
 *     give -1 (it may lie right before `out`, or anywhere else); in both
 *     cases nothing is written.
 * The input may overlap the dictionary. An empty dictionary (`dict_len` 0,
 * `dict` may then be null) gives the results of nibpak_dec_buf().
 */
NIBPAK_API int32_t nibpak_dec_buf_dict(uint8_t *out, uint32_t out_cap, const uint8_t *in,
                                       uint32_t in_len, const uint8_t *dict, uint32_t dict_len);

/*
 * Decodes in place: the stream occupies the last `in_len` bytes of
 * `buf[0, buf_cap)` and is decoded to `buf` from offset 0, so one buffer
 * holds both. Give it `buf_cap >= n + NIBPAK_INPLACE_MARGIN(n)` for a stream
 * that the compressor wrote for n bytes of input.
 *
 * Returns the number of bytes decoded, 0 for empty input (even when `buf` is
 * null), or -1 when:
 *   - `in_len` is not 0 and `buf` is null, `in_len` is odd, or `in_len`
 *     exceeds `buf_cap` (in these cases nothing is written);
 *   - the stream is invalid or truncated, as for nibpak_dec_buf();
 *   - a word's output would overwrite bytes of the stream not yet read
 *     (tested before that word is written; the word's own two bytes count as
 *     read), which also covers output that does not fit in `buf_cap`;
 *   - the decoded size would exceed INT32_MAX.
 * No byte outside `buf[0, buf_cap)` is ever read or written. The stream is
 * consumed: after a -1 the content of `buf` is unspecified. On success the
 * first bytes of `buf` hold the output and the bytes after them are
 * unspecified. A valid stream that the compressor would never write (a long
 * literal run cut into many tokens, say) may need more room than the margin
 * and then gives -1, never a damaged output.
 */
NIBPAK_API int32_t nibpak_dec_inplace(uint8_t *buf, uint32_t buf_cap, uint32_t in_len);

/*
 * NIBPAK_INPLACE_MARGIN(n): room beyond the n output bytes with which
 * nibpak_dec_inplace() always decodes the stream that the compressor writes
 * for an input of n bytes: n / 31 + 2 when n % 31 is 2 or more, n / 31 + 1
 * when it is 0 or 1 (n >= 1), and 0 for n = 0; so 1 or 2 bytes up to n = 32,
 * about n / 31 beyond.
 *
 * Why it suffices: with the stream at offset s, a word is safe when the
 * output up to its end stays at or below the end of the word's own bytes. So
 * the room needed beyond the output is the largest excess of stream bytes
 * over output bytes in any tail of the stream (from one word to the end). In
 * such a tail a literal token adds 1 (2 bytes for 1), a pair word 0 and a
 * back-reference of L bytes 2 - L, at most 0. The compressor closes a literal
 * run when 31 have gathered (+1 for 31 bytes of output), before a
 * back-reference (the run is then odd, +1, and the back-reference at least 3
 * long, so together at most 0), or at the end of the input (+1 for an odd
 * run, +2 for an even one). So a tail that needs m >= 2 bytes holds m - 2
 * runs of 31 and an even last run, or m - 1 runs of 31 and more: in both
 * cases 31 (m - 2) + 2 <= n. Some input reaches the margin for every n but
 * those with n % 31 of 3 or 5, whose worst stream needs a byte less (the
 * bytes before the runs would have to be an odd count that ends on a
 * back-reference, which takes 5 at least).
 *
 * A constant expression when n is one; valid in C and C++. It evaluates n
 * twice, so pass no expression with side effects; the arithmetic runs in the
 * type of n, widened to at least unsigned int.
 */
#define NIBPAK_INPLACE_MARGIN(n) (((n) + 29u) / 31u + ((n) != 0u ? 1u : 0u))

/*
 * Bytes of recent output that a streaming decoder keeps, in a ring: the 4096
 * that back-references may reach, 44 that the decoder may write ahead of its
 * output, and 48 past the ring's end where bytes are written before it wraps.
 * Decoded bytes that wait for room are kept there too, as the latest output.
 */
#define NIBPAK_DSTREAM_WINDOW 4188u

/*
 * The state of one stream decoded in pieces: its recent output, the pending
 * pair count, a byte of a word split between two pieces and the verdict so
 * far. Owned by the caller and fully defined here, so it can be a static or a
 * local variable: 4200 bytes (NIBPAK_DSTREAM_WINDOW and 12 bytes of fields)
 * on every platform, aligned as a 32-bit integer. Nothing is ever allocated.
 * The fields are private: set the record up with nibpak_dstream_init() and
 * touch it only through the calls below.
 */
typedef struct nibpak_dstream {
    uint32_t pos;     /* where the next decoded byte goes in `window` */
    uint32_t waiting; /* the last `waiting` bytes before `pos` are not delivered yet */
    nibpak_dec dec;   /* the pending pair count after the last word */
    uint8_t carry;    /* the first byte of a word whose second is to come */
    uint8_t flags;    /* a byte in `carry`, a failure, 4096 bytes of output or more */
    uint8_t spare;    /* unused: puts `window` at a multiple of 4 bytes */
    uint8_t window[NIBPAK_DSTREAM_WINDOW]; /* a ring of the latest output */
} nibpak_dstream;

/* Makes `ds` ready for a new stream. A null `ds` is ignored. */
NIBPAK_API void nibpak_dstream_init(nibpak_dstream *ds);

/*
 * Makes `ds` ready for a new stream with a dictionary: the last
 * min(`dict_len`, 4096) bytes of `dict` are copied into `ds` as the output
 * that came before the stream's (they are not delivered), so back-references
 * may reach them, and the stream may begin with one. The stream then decodes
 * to the bytes that nibpak_dec_buf_dict() gives with the same dictionary,
 * in the same 4200 bytes of state; `dict` is not needed afterwards.
 *
 * Returns 0 when `ds` is ready, -2 when `ds` is null, when `dict` is null
 * with a non-zero `dict_len`, or when the bytes to copy overlap `ds` (then
 * nothing is touched). With `dict_len` 0 it is nibpak_dstream_init().
 */
NIBPAK_API int nibpak_dstream_init_dict(nibpak_dstream *ds, const uint8_t *dict, uint32_t dict_len);

/*
 * Decodes the next piece of a stream.
 *
 * `ds`:      the stream's state, set up with nibpak_dstream_init().
 * `out`:     where to write; each call writes from the start of `out`, and
 *            the bytes of successive calls, appended in call order, form the
 *            decoded output.
 * `out_cap`: room at `out` in bytes; any room works, down to 1 byte. Decoded
 *            bytes that do not fit wait in `ds` for the next calls: a call
 *            decodes up to about 4100 bytes ahead of its room, taking the
 *            input that they come from. Nothing beyond `out_cap` is
 *            written, but bytes of `out` past the ones delivered may be
 *            overwritten.
 * `written`: receives the number of bytes delivered at `out`.
 * `in`:      the next bytes of the stream, continuing where the input taken
 *            so far ended; may be null when the count is 0. Must not overlap
 *            `out[0, out_cap)` or `ds`, and `out[0, out_cap)` must not
 *            overlap `ds`.
 * `in_len`:  the count of bytes at `in`, by reference. On return it holds the
 *            number of bytes not taken; pass those again, from `in` plus the
 *            bytes taken, in a later call. A word may be split anywhere
 *            between calls, down to one byte per call.
 *
 * Returns:
 *    0  progress made: the call returns when it has taken every input byte
 *       and delivered every decoded byte, or when `out` is full (`*written`
 *       is `out_cap`). So a result of 0 with `*written` below `out_cap` means
 *       that nothing waits any more: call with more input, or end. Bytes
 *       still wait after a call that took the last input byte when `out`
 *       filled up: nibpak_decompress_end() then answers 2 and
 *       nibpak_dstream_waiting() counts them.
 *   -1  the stream broke a rule: a back-reference reaches before the first
 *       decoded byte. Returned only once every byte of every earlier word
 *       has been delivered (until then calls return 0 and deliver); the
 *       failing word and what follows it are not taken. Every later call
 *       returns -1 again and writes nothing.
 *   -2  invalid arguments: `ds`, `written` or `in_len` is null, `in` is null
 *       with a non-zero count, `out` is null with a non-zero `out_cap`, or
 *       any two of the input, the room and `ds` overlap. Nothing is touched.
 *
 * The bytes delivered are the same whatever the pieces of input and the
 * rooms, and the same as nibpak_dec_buf() and nibpak_dec_word() give.
 */
NIBPAK_API int nibpak_decompress(nibpak_dstream *ds, uint8_t *out, uint32_t out_cap,
                                 uint32_t *written, const uint8_t *in, uint32_t *in_len);

/*
 * Tells how the stream given to `ds` so far ends, as it would if no more
 * input came:
 *    2  decoded bytes still wait to be delivered: call nibpak_decompress()
 *       again, with no input (a null `in` and a count of 0 will do), until
 *       this answers something else. Comes first, whatever the stream's end.
 *    0  complete: every decoded byte has been delivered, and the stream ends
 *       at a word boundary with no pair words pending and no error.
 *    1  truncated: pair words still pending, or one byte of a word left over.
 *   -1  corrupt: nibpak_decompress() has found a back-reference reaching
 *       before the output (or the dictionary).
 *   -2  `ds` is null.
 * So a loop that gives every input byte, then drains while this answers 2,
 * delivers every byte (each call's `written` bytes at `out` are taken away
 * before the next call; a result of -1 ends both loops):
 *
 *     uint32_t left = in_len, none = 0;
 *     while (left > 0)
 *         nibpak_decompress(ds, out, out_cap, &written, in + (in_len - left), &left);
 *     while (nibpak_decompress_end(ds) == 2)
 *         nibpak_decompress(ds, out, out_cap, &written, NULL, &none);
 */
NIBPAK_API int nibpak_decompress_end(const nibpak_dstream *ds);

/*
 * The number of decoded bytes that wait in `ds` to be delivered (up to about
 * 4100): nibpak_decompress() delivers them first, at its next calls. 0 for a
 * null `ds`.
 */
NIBPAK_API uint32_t nibpak_dstream_waiting(const nibpak_dstream *ds);

/* ------------------------------------------------------------------------ */
/* Compression                                                               */
/* ------------------------------------------------------------------------ */

/*
 * The state of one compression stream: a 4608-byte sliding window, the match
 * finder's tables and the pending literals. Opaque. Its size depends on the
 * match finder that the library was built with (NIBPAK_COMPACT, in
 * nibpak_config.h), which decides nothing else: every stream is the same.
 *   - The full finder (the default): about 517 KiB, in two heap blocks taken
 *     once by nibpak_ctx_new() (a record of about 21 KiB and the match
 *     finder's tables, 496 KiB), or in one block of the caller's placed by
 *     nibpak_ctx_init().
 *   - The compact finder (CMake option NIBPAK_COMPACT, the default for
 *     microcontrollers): 20,287 bytes, one block, the tables inside the
 *     record; compressing takes about 1 to 1.8 times the instructions on a
 *     Cortex-M3, about 3 times on incompressible data.
 * Nothing else is allocated while compressing.
 */
typedef struct nibpak_ctx nibpak_ctx;

/*
 * NIBPAK_CTX_SIZE: the bytes of caller memory that nibpak_ctx_init() needs
 * for one context, at any alignment, with the library that this header came
 * with: at least nibpak_ctx_size(). A constant expression, so that
 *
 *     static uint8_t mem[NIBPAK_CTX_SIZE];
 *     nibpak_ctx *ctx = nibpak_ctx_init(mem, sizeof mem);
 *
 * holds a context without malloc. The full finder's record holds two
 * pointers (and is aligned for them), hence sizeof(void *); the compact
 * finder's holds none and has the same size on every target.
 */
#if NIBPAK_COMPACT
#define NIBPAK_CTX_SIZE ((size_t)20287u)
#else
#define NIBPAK_CTX_SIZE ((size_t)528951u + 3u * sizeof(void *))
#endif

/*
 * Returns 1 when the library compresses with the compact match finder, 0 with
 * the full one: NIBPAK_COMPACT of the library, which a program can compare
 * with the NIBPAK_COMPACT it was compiled with.
 */
NIBPAK_API int nibpak_ctx_compact(void);

/*
 * Returns a new context, ready for a stream, or null when memory is short (in
 * which case nothing stays allocated).
 */
NIBPAK_API nibpak_ctx *nibpak_ctx_new(void);

/* Releases a context and both its blocks. A null `ctx` is ignored. */
NIBPAK_API void nibpak_ctx_free(nibpak_ctx *ctx);

/*
 * Makes `ctx` ready for a new stream, which then compresses exactly as with a
 * new context. May be called at any time; a null `ctx` is ignored.
 */
NIBPAK_API void nibpak_ctx_reset(nibpak_ctx *ctx);

/*
 * The bytes of caller memory that nibpak_ctx_init() needs for one context, at
 * any alignment: the context record, the match finder's tables (the full
 * finder's 496 KiB follow the record), and the slack by which
 * nibpak_ctx_init() moves the context up to an address aligned for the record
 * (less than the record's alignment, at most 7 bytes on common machines).
 * About 517 KiB with the full finder, 20,287 bytes with the compact one; the
 * same on every call, and at most NIBPAK_CTX_SIZE.
 */
NIBPAK_API size_t nibpak_ctx_size(void);

/*
 * Places a context in the `size` bytes of caller memory at `mem`, which need
 * be neither aligned nor cleared, and makes it ready for a stream, without
 * allocating anything.
 *
 * Returns the context, which lies inside the block (at `mem` or up to the
 * alignment slack above it), or null when `mem` is null or `size` is below
 * nibpak_ctx_size(); then nothing is written. The context compresses exactly
 * as one from nibpak_ctx_new() and takes every call that takes a context,
 * except nibpak_ctx_free(): never free it, since the memory is the caller's.
 * It ends when the caller reuses the block; it must not be moved or copied.
 */
NIBPAK_API nibpak_ctx *nibpak_ctx_init(void *mem, size_t size);

/*
 * Primes a context with a dictionary: the last min(dict_len, 4096) bytes of
 * `dict` become the history that the stream's back-references may reach, as
 * if they had been compressed just before the input, but nothing of them is
 * written. Call it on a context fresh from nibpak_ctx_new(),
 * nibpak_ctx_init() or nibpak_ctx_reset(), before any input. The bytes are
 * copied into the context's window (no memory beyond the context's is used;
 * `dict` may be freed or changed afterwards) and entered into the match
 * finder without a search: at most a few nanoseconds a byte on a PC.
 *
 * Returns 0 on success, also for dict_len 0, which leaves the context as it
 * was (with an empty dictionary every stream is the one without). Returns -1,
 * changing nothing, when `ctx` is null, when `dict` is null with a non-zero
 * dict_len, or when the context is no longer fresh: it has taken input, a
 * dictionary or a call of nibpak_finish() since its last reset.
 *
 * The stream is then chosen by the same rule as without a dictionary, with
 * the dictionary's bytes counted before the input's: at each position the
 * longest match (the nearest of equally long ones) within 4096 bytes back,
 * over the dictionary and the input before it, so back-references may reach
 * into the dictionary and the stream may begin with one. It decodes only with
 * the same bytes as history before the output (for nibpak_dec_word(), placed
 * right before the output in one buffer, with `start` at the first of them);
 * a stream carries nothing that tells which dictionary it needs. As without
 * one, no stream that decodes to the input after the dictionary's bytes is
 * shorter than the one written.
 */
NIBPAK_API int nibpak_ctx_set_dict(nibpak_ctx *ctx, const uint8_t *dict, uint32_t dict_len);

/*
 * Takes input and writes whatever of the stream can already be written.
 *
 * `ctx`:     the stream's context.
 * `out`:     where to write; each call writes from the start of `out`, and
 *            the bytes of successive calls, appended in call order, form the
 *            stream.
 * `out_cap`: room at `out` in bytes; 0 is accepted. Offer NIBPAK_MIN_ROOM
 *            (32) bytes or more: with less a call may be unable to make
 *            progress.
 * `in`:      the input bytes; may be null when the count is 0.
 * `in_len`:  the count of bytes at `in`, by reference. On return it holds the
 *            number of bytes not taken; pass those again, from `in` plus the
 *            bytes taken, in a later call.
 *
 * Returns the bytes written at `out` (at most `out_cap`). The last 16 or fewer
 * bytes of the input and up to 30 literals are held back until more input
 * arrives or nibpak_flush() or nibpak_finish() is called. Returns 0, taking
 * nothing and changing nothing, when `ctx`, `in_len` or `out` is null, when
 * `in` is null with a non-zero count, while a flush is unfinished (the last
 * nibpak_flush() returned 1: call it again until it returns 0), or once
 * nibpak_finish() has been called on `ctx` (even when it returned 1: the
 * stream is then fixed by the input given before it, until
 * nibpak_ctx_reset()). Lack of room gives a smaller result, possibly 0, with
 * input left untaken; nothing is lost, and the next call continues where this
 * one stopped. A call that neither writes nor takes input has stalled.
 *
 * The stream depends only on the input bytes: not on how the input is split
 * among calls, nor on the room offered (NIBPAK_MIN_ROOM or more).
 */
NIBPAK_API uint32_t nibpak_compress(nibpak_ctx *ctx, uint8_t *out, uint32_t out_cap,
                                    const uint8_t *in, uint32_t *in_len);

/*
 * A flush point: encodes the bytes held back and writes the pending literals,
 * as nibpak_finish() does, but leaves the stream open. Once it returns 0,
 * every byte given so far is in the stream written so far, which ends at a
 * word boundary with no pair word pending: any decoder given those bytes
 * delivers all of that input without more. Later input is compressed with
 * everything before as its history, and may refer back across the flush.
 *
 * The stream of input A, a flush, then input B is exactly the stream of A
 * followed by the stream of B with A as its dictionary (the last 4096 bytes
 * of the history before B: a primed dictionary's and A's), and so on for
 * every flush. So a flush costs what ending a stream there costs (the
 * pending literals written at once, and no match across the flush point),
 * and each piece is the smallest stream of its bytes with everything before
 * it as history.
 *
 * Called like nibpak_finish(): `written` receives the bytes written at `out`.
 * Returns 0 when everything is written (at once, with `written` 0, when
 * nothing is pending, as right after another flush); 1 when more remains:
 * take the bytes away and call again (with NIBPAK_MIN_ROOM bytes or more a
 * call always writes something while anything remains; with a null `out`
 * nothing is encoded and 1 is returned while anything remains). While a
 * flush is unfinished nibpak_compress() takes no input; nibpak_finish() may
 * be called instead, and ends the stream with the same bytes. Returns -1
 * when `written` is null (nothing touched), or, with `written` set to 0,
 * when `ctx` is null or nibpak_finish() has been called on it.
 */
NIBPAK_API int nibpak_flush(nibpak_ctx *ctx, uint8_t *out, uint32_t out_cap, uint32_t *written);

/*
 * Ends the stream: encodes the bytes held back and writes the pending
 * literals. Takes no input: give all input to nibpak_compress() first; from
 * the first call of nibpak_finish() on, nibpak_compress() takes none.
 *
 * `written` receives the bytes written at `out` by this call.
 *
 * Works the same after a flush, finished or not: with nothing pending it
 * writes nothing and the stream is complete as it stands.
 *
 * Returns 0 when the stream is complete (also on every later call, with
 * `written` 0, until nibpak_ctx_reset()); 1 when more remains, in which case
 * take the bytes away and call again (a call with NIBPAK_MIN_ROOM bytes or more
 * always writes something while anything remains; with a null `out` nothing is
 * encoded and 1 is returned while anything remains); -1 when `written` is null
 * (nothing touched) or `ctx` is null (`written` set to 0).
 */
NIBPAK_API int nibpak_finish(nibpak_ctx *ctx, uint8_t *out, uint32_t out_cap, uint32_t *written);

/*
 * NIBPAK_COMPRESS_BOUND(n): the largest stream that any input of n bytes can
 * produce, so an `out_cap` of this size always lets nibpak_compress_buf()
 * or nibpak_compress_buf_dict() succeed, memory permitting (and the
 * streaming calls never write more in total). It also bounds what n bytes
 * and a flush add to a stream that stands at a flush point, at its start or
 * just after nibpak_ctx_set_dict(): the bytes that the nibpak_compress()
 * calls taking those n bytes and the nibpak_flush() (or nibpak_finish())
 * calls after them write together. So a caller knows before compressing a
 * message whether its words fit into a packet of NIBPAK_COMPRESS_BOUND(n)
 * bytes; a flush point has no pending literals, so the argument below holds
 * for each piece as for a whole stream. (From any other point, bytes held
 * back before it are written with the piece.)
 *
 * Input taken entirely as literals is the worst case, and the bound is exact
 * for it: literals go out in runs of 31 that cost 32 bytes each, and a last
 * run of r bytes costs r + 1 when r is odd, r + 2 when r is even. A
 * back-reference never costs more than it covers together with the literal
 * run that it closes: with no literal pending it takes 2 bytes for 2 or more,
 * and with k literals pending (k is always odd then) the run and the token
 * take k + 3 bytes for the k literals and a match of 3 or more. So any mix of
 * back-references and literals stays within the all-literal size.
 *
 * A constant expression when n is one; valid in C and C++. It evaluates n
 * several times, so pass no expression with side effects. Pass a count (not
 * negative); the arithmetic runs in the type of n, widened to at least
 * unsigned int. With a 32-bit n the result is exact for n up to 4,160,749,566,
 * whose bound is 4,294,967,294, and wraps beyond that; a 64-bit n gives the
 * exact bound for any count.
 */
#define NIBPAK_COMPRESS_BOUND(n)                                                                   \
    ((n) / 31u * 32u + ((n) % 31u == 0u ? 0u : (n) % 31u + 2u - ((n) % 31u & 1u)))

/*
 * Compresses `in_len` bytes at `in` into `out`, which holds `out_cap` bytes,
 * with a context of its own that it frees before returning.
 *
 * Returns the length of the stream written at `out`; 0 for empty input (even
 * with null pointers); NIBPAK_COMPRESS_ERROR (0xFFFFFFFF) when `in` or `out`
 * is null, when the context cannot be allocated, or when the stream does not
 * fit into `out_cap` (room equal to the stream's length suffices). After a failure `out` may hold a
 * part of the stream, which is not a complete stream.
 */
NIBPAK_API uint32_t nibpak_compress_buf(uint8_t *out, uint32_t out_cap, const uint8_t *in,
                                        uint32_t in_len);

/*
 * nibpak_compress_buf() with a dictionary: compresses `in_len` bytes at `in`
 * into `out` as a context primed by nibpak_ctx_set_dict() with the
 * `dict_len` bytes at `dict` (the last 4096 of them) would, with a context of
 * its own that it frees before returning. Results as nibpak_compress_buf(),
 * and NIBPAK_COMPRESS_ERROR too for a null `dict` with a non-zero dict_len
 * (with in_len 0 the result is 0 whatever the pointers). A dict_len of 0
 * gives the stream of nibpak_compress_buf().
 */
NIBPAK_API uint32_t nibpak_compress_buf_dict(uint8_t *out, uint32_t out_cap, const uint8_t *in,
                                             uint32_t in_len, const uint8_t *dict,
                                             uint32_t dict_len);

/* ------------------------------------------------------------------------ */
/* Dictionaries: identity                                                    */
/* ------------------------------------------------------------------------ */

/*
 * A stream carries no header, so a stream decoded with another dictionary
 * than the one it was compressed with gives wrong bytes without complaint.
 * nibpak_dict_id() gives a 32-bit identity of a dictionary for the
 * application to store or send beside its streams, and to compare before
 * decoding.
 *
 * The identity is the CRC-32 of the bytes that the dictionary calls use, the
 * last min(dict_len, 4096) of `dict`: the CRC-32 of zlib, PNG and Ethernet
 * (reflected polynomial 0xEDB88320, initial value and final xor 0xFFFFFFFF),
 * so it is the same on every platform and any language computes it, as in
 * Python: zlib.crc32(d[-4096:]). The 9 bytes "123456789" give 0xCBF43926; an
 * empty dictionary gives 0. A null `dict` gives 0, whatever `dict_len`.
 *
 * Part of the library on every target; it allocates nothing and reads the
 * dictionary where it lies (flash, say), with a 64-byte table.
 */
NIBPAK_API uint32_t nibpak_dict_id(const uint8_t *dict, uint32_t dict_len);

/* ------------------------------------------------------------------------ */
/* Dictionaries: training (host builds only)                                 */
/* ------------------------------------------------------------------------ */

/* The most sample bytes, in all, that nibpak_train_dict() takes: 256 MiB. */
#define NIBPAK_TRAIN_MAX_BYTES 0x10000000u

/*
 * Trains a dictionary for small messages: from samples of the messages an
 * application will send (a few hundred to a few thousand of them, of any
 * size), it picks the strings that most messages share, and the short
 * strings that numbers and other changing fields are made of, and lays them
 * out so that each message, compressed alone with the dictionary, copies as
 * much of itself from it as it can. It weighs its choices by compressing
 * samples with them; the settings that suit the samples are chosen by how
 * small dictionaries from the first half of the samples make the second, so
 * give the samples in the order the messages came, the latest last. The
 * samples lie back to back at `samples`: sample i is `sample_lens[i]` bytes,
 * following sample i - 1.
 *
 * Writes the dictionary at `dict` and returns its length, 1 to
 * min(dict_cap, 4096): 4096 bytes unless the samples hold fewer bytes worth
 * taking. Returns 0, leaving `dict` untouched, when `dict`, `samples` or
 * `sample_lens` is null, `n_samples` or `dict_cap` is 0, the samples hold no
 * byte in all or more than NIBPAK_TRAIN_MAX_BYTES, or memory is short. A
 * result of 0 is still a valid dictionary, an empty one (today's streams).
 * The dictionary depends only on the samples and `dict_cap`: the same on
 * every machine.
 *
 * Allocates, and frees before returning: 4 bytes per sample byte, 24 per
 * sample, and up to about 120 MiB whatever the samples (10 to 40 MiB for a
 * few thousand samples of a few hundred bytes). Time: about a second for a
 * few thousand samples (2,000 of 190 bytes took 1.1 seconds on a desktop
 * machine, 2,000 of 340 bytes 0.9 seconds), growing slowly beyond (16 MiB of
 * samples: 5 seconds).
 *
 * Host builds only: the library built for a microcontroller (CMake's
 * CMAKE_SYSTEM_NAME Generic) leaves it out, so a call there fails to link.
 */
NIBPAK_API uint32_t nibpak_train_dict(uint8_t *dict, uint32_t dict_cap, const uint8_t *samples,
                                      const uint32_t *sample_lens, uint32_t n_samples);

#ifdef __cplusplus
}
#endif

#endif /* NIBPAK_H */
