/* SPDX-License-Identifier: MIT */
/*
 * Firmware that checks the library on a Cortex-M core under emulation.
 *
 * test_vectors.h, generated on the host when the firmware is configured,
 * holds an input (PLAIN) and its stream (STREAM) as the host's nibpak wrote
 * it; a dictionary (DICT), a message (DICT_MESSAGE) and the message's stream
 * with that dictionary (DICT_STREAM, from nibpak_compress_buf_dict); and a
 * few small messages one after the other (MESSAGES) with their stream in one
 * (MESSAGES_STREAM: the host's context primed with DICT, flushed after each
 * message), where each message and each flushed piece ends (MESSAGE_ENDS).
 * All stay in flash. The firmware decodes the stream word by word, in one
 * call, in place (copied to the end of a buffer of the output's size and the
 * margin) and with the streaming decoder (its state in static memory, the
 * stream in small pieces into small rooms); it decodes the streams with the
 * dictionary where it lies, in one call, and with the streaming decoder set
 * up with it, which must deliver every byte of each flushed piece once the
 * piece is in, with no more input. It compresses the input, and then the
 * message and the small messages with the dictionary in flash, through a
 * context placed in a static block of NIBPAK_CTX_SIZE bytes (20 KiB with the
 * compact match finder, the default here), in pieces and with little output
 * room, flushing after each small message, comparing every byte with the
 * host's and every flush with the end of the host's piece. Nothing is
 * allocated.
 *
 * For each check it prints the deepest stack that the check reached,
 * measured by painting the stack below the caller with a pattern and finding
 * the lowest byte overwritten. It returns 0, the emulator's exit status, when
 * every byte matched, 1 otherwise.
 */
#include "nibpak.h"
#include "test_vectors.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

/* Bytes of stack painted below the caller for a measurement. */
#define STACK_PAINT 8192u
#define PAINT 0xA5u

/* Room for the whole output, and the 16 bytes that nibpak_dec_word() may
 * need beyond any word it decodes. */
static uint8_t decoded[PLAIN_LEN + NIBPAK_MAX_MATCH];

/* The in-place decoder's buffer: the output and the margin, which the
 * stream fills from the end before it is decoded. */
static uint8_t in_place[PLAIN_LEN + NIBPAK_INPLACE_MARGIN(PLAIN_LEN)];

/* The message and the small messages decoded with the dictionary, in one
 * call. */
static uint8_t dict_decoded[DICT_MESSAGE_LEN];
static uint8_t messages_decoded[MESSAGES_LEN];

/* The compressor's context, in static memory: the block the header asks for. */
static uint8_t ctx_mem[NIBPAK_CTX_SIZE];

/* The streaming decoder's state, in static memory. */
static nibpak_dstream stream_state;

/* Results of the checks, set by the check functions below. */
static int word_ok, one_shot_ok, in_place_ok, stream_ok, dict_one_shot_ok, dict_stream_ok,
    flushed_stream_ok, compress_ok, dict_compress_ok;

/* A stream, what it decodes to, its dictionary (none: a length of 0) and its
 * flush points: for each message, where it ends in `plain` and where its
 * piece ends in `stream` (the last pair is the two lengths). */
struct vectors {
    const uint8_t *stream;
    uint32_t stream_len;
    const uint8_t *plain;
    uint32_t plain_len;
    const uint8_t *dict;
    uint32_t dict_len;
    const uint32_t (*ends)[2];
    uint32_t message_count;
};
static const uint32_t plain_ends[1][2] = {{PLAIN_LEN, STREAM_LEN}};
static const uint32_t dict_ends[1][2] = {{DICT_MESSAGE_LEN, DICT_STREAM_LEN}};
static const struct vectors plain_vectors = {STREAM, STREAM_LEN, PLAIN,      PLAIN_LEN,
                                             NULL,   0,          plain_ends, 1};
static const struct vectors dict_vectors = {
    DICT_STREAM, DICT_STREAM_LEN, DICT_MESSAGE, DICT_MESSAGE_LEN, DICT, DICT_LEN, dict_ends, 1};
static const struct vectors messages_vectors = {
    MESSAGES_STREAM, MESSAGES_STREAM_LEN, MESSAGES,     MESSAGES_LEN, DICT,
    DICT_LEN,        MESSAGE_ENDS,        MESSAGE_COUNT};

static void check_word_decoder(void) {
    nibpak_dec dec;
    uint32_t n = 0;
    nibpak_dec_init(&dec);
    word_ok = 0;
    for (uint32_t i = 0; i + 1 < STREAM_LEN; i += 2) {
        const uint16_t word = (uint16_t)(STREAM[i] | STREAM[i + 1] << 8);
        const unsigned int r = nibpak_dec_word(&dec, decoded + n, word, decoded);
        if (r == 0 || n + r > PLAIN_LEN)
            return;
        n += r;
    }
    word_ok = !nibpak_dec_pending(&dec) && n == PLAIN_LEN && memcmp(decoded, PLAIN, n) == 0;
}

static void check_one_shot_decoder(void) {
    memset(decoded, 0, sizeof decoded);
    one_shot_ok = nibpak_dec_buf(decoded, PLAIN_LEN, STREAM, STREAM_LEN) == (int32_t)PLAIN_LEN &&
                  memcmp(decoded, PLAIN, PLAIN_LEN) == 0 &&
                  nibpak_dec_buf(decoded, PLAIN_LEN - 1, STREAM, STREAM_LEN) == -1;
}

static void check_in_place_decoder(void) {
    memcpy(in_place + sizeof in_place - STREAM_LEN, STREAM, STREAM_LEN);
    in_place_ok = nibpak_dec_inplace(in_place, sizeof in_place, STREAM_LEN) == (int32_t)PLAIN_LEN &&
                  memcmp(in_place, PLAIN, PLAIN_LEN) == 0;
}

/* Decodes the stream of `v` in pieces of `piece` bytes into rooms of `room`
 * bytes (at most 100), with its dictionary, comparing the bytes with the
 * plain ones as they come. No piece runs past a flushed piece's end; once
 * that is taken, the calls with no input while nibpak_decompress_end()
 * answers that bytes wait must deliver the rest of its message, and the
 * stream must stand complete. Returns 1 when all bytes match and every
 * flushed piece ends so. */
static int stream_in_pieces(const struct vectors *v, uint32_t piece, uint32_t room) {
    uint8_t out[100];
    uint32_t taken = 0, delivered = 0, none = 0, w = 0;
    if (v->dict_len == 0)
        nibpak_dstream_init(&stream_state);
    else if (nibpak_dstream_init_dict(&stream_state, v->dict, v->dict_len) != 0)
        return 0;
    for (uint32_t m = 0; m < v->message_count; m++) {
        const uint32_t end = v->ends[m][1];
        while (taken < end) {
            uint32_t len = end - taken < piece ? end - taken : piece;
            const uint32_t before = len;
            if (nibpak_decompress(&stream_state, out, room, &w, v->stream + taken, &len) != 0)
                return 0;
            if (delivered + w > v->plain_len || memcmp(out, v->plain + delivered, w) != 0)
                return 0;
            delivered += w;
            taken += before - len;
        }
        while (nibpak_decompress_end(&stream_state) == 2) {
            if (nibpak_decompress(&stream_state, out, room, &w, NULL, &none) != 0 ||
                delivered + w > v->plain_len || memcmp(out, v->plain + delivered, w) != 0)
                return 0;
            delivered += w;
        }
        if (delivered != v->ends[m][0] || nibpak_decompress_end(&stream_state) != 0)
            return 0;
    }
    return delivered == v->plain_len;
}

/* The streaming decoder with its state in static memory: small pieces into
 * rooms of 100 bytes, then pieces of 300 bytes into rooms of 1 byte (the
 * state's ring filled ahead and emptied a byte at a time), then into rooms of
 * 99 bytes, whose offset from a 4-byte boundary moves against the ring's from
 * call to call (block copies out of the ring, aligned or not). */
static int stream_in_all_pieces(const struct vectors *v) {
    return stream_in_pieces(v, 7, 100) && stream_in_pieces(v, 300, 1) &&
           stream_in_pieces(v, 300, 99);
}

static void check_stream_decoder(void) {
    stream_ok = stream_in_all_pieces(&plain_vectors);
}

/* The message with the dictionary in flash, in one call with exact room
 * (one byte less fails, and so does the stream without the dictionary); the
 * small messages' flushed stream the same way, in one call. */
static void check_dict_one_shot_decoder(void) {
    dict_one_shot_ok =
        nibpak_dec_buf_dict(dict_decoded, DICT_MESSAGE_LEN, DICT_STREAM, DICT_STREAM_LEN, DICT,
                            DICT_LEN) == (int32_t)DICT_MESSAGE_LEN &&
        memcmp(dict_decoded, DICT_MESSAGE, DICT_MESSAGE_LEN) == 0 &&
        nibpak_dec_buf_dict(dict_decoded, DICT_MESSAGE_LEN - 1, DICT_STREAM, DICT_STREAM_LEN, DICT,
                            DICT_LEN) == -1 &&
        nibpak_dec_buf(dict_decoded, DICT_MESSAGE_LEN, DICT_STREAM, DICT_STREAM_LEN) == -1 &&
        nibpak_dec_buf_dict(messages_decoded, MESSAGES_LEN, MESSAGES_STREAM, MESSAGES_STREAM_LEN,
                            DICT, DICT_LEN) == (int32_t)MESSAGES_LEN &&
        memcmp(messages_decoded, MESSAGES, MESSAGES_LEN) == 0;
}

/* Both streams with the dictionary through the streaming decoder set up
 * with it: every flushed piece delivered in full once it is in. */
static void check_dict_stream_decoder(void) {
    dict_stream_ok = stream_in_all_pieces(&dict_vectors);
}

static void check_flushed_stream_decoder(void) {
    flushed_stream_ok = stream_in_all_pieces(&messages_vectors);
}

/* Compresses the plain bytes of `v` on `ctx`, fresh from an init or a reset,
 * primed with its dictionary: in pieces of `piece` bytes, each call offered
 * `room` bytes (at most 64), with a flush after each message but the last
 * and nibpak_finish() after that, comparing the stream with the stream of
 * `v` as it comes. Returns 1 when it is the same stream and each flush ends
 * where the host's piece does. */
static int compress_and_compare(nibpak_ctx *ctx, const struct vectors *v, uint32_t piece,
                                uint32_t room) {
    uint8_t out[64];
    uint32_t taken = 0, written = 0;
    if (v->dict_len != 0 && nibpak_ctx_set_dict(ctx, v->dict, v->dict_len) != 0)
        return 0;
    for (uint32_t m = 0; m < v->message_count; m++) {
        const uint32_t end = v->ends[m][0];
        const int last = m + 1 == v->message_count;
        while (taken < end) {
            uint32_t len = end - taken < piece ? end - taken : piece;
            const uint32_t before = len;
            const uint32_t w = nibpak_compress(ctx, out, room, v->plain + taken, &len);
            if (written + w > v->stream_len || memcmp(out, v->stream + written, w) != 0)
                return 0;
            written += w;
            taken += before - len;
        }
        for (;;) {
            uint32_t w = 0;
            const int more =
                last ? nibpak_finish(ctx, out, room, &w) : nibpak_flush(ctx, out, room, &w);
            if (written + w > v->stream_len || memcmp(out, v->stream + written, w) != 0)
                return 0;
            written += w;
            if (more != 1) {
                if (more != 0 || written != v->ends[m][1])
                    return 0;
                break;
            }
        }
    }
    return written == v->stream_len;
}

/* The static context, placed and checked against the header's build. */
static nibpak_ctx *static_context(void) {
    nibpak_ctx *ctx = nibpak_ctx_init(ctx_mem, sizeof ctx_mem);
    if (ctx == NULL || nibpak_ctx_compact() != NIBPAK_COMPACT) {
        printf("fw: the library is not the header's: a context of %lu bytes, %s match finder\n",
               (unsigned long)nibpak_ctx_size(), nibpak_ctx_compact() ? "compact" : "full");
        return NULL;
    }
    return ctx;
}

static void check_compressor(void) {
    nibpak_ctx *ctx = static_context();
    compress_ok = 0;
    if (ctx == NULL || !compress_and_compare(ctx, &plain_vectors, 1000, NIBPAK_MIN_ROOM))
        return;
    nibpak_ctx_reset(ctx);
    compress_ok = compress_and_compare(ctx, &plain_vectors, 1, 64);
}

/* The message and the small messages with the dictionary in flash, on the
 * same context after resets. */
static void check_dict_compressor(void) {
    nibpak_ctx *ctx = static_context();
    dict_compress_ok = 0;
    if (ctx == NULL || !compress_and_compare(ctx, &dict_vectors, 700, NIBPAK_MIN_ROOM))
        return;
    nibpak_ctx_reset(ctx);
    if (!compress_and_compare(ctx, &messages_vectors, 1000, 64))
        return;
    nibpak_ctx_reset(ctx);
    dict_compress_ok = compress_and_compare(ctx, &messages_vectors, 3, NIBPAK_MIN_ROOM);
}

/* Runs `check` and returns the depth of stack it used below this call. */
static uint32_t stack_depth(void (*check)(void)) {
    uint8_t *sp;
    __asm__ volatile("mov %0, sp" : "=r"(sp));
    volatile uint8_t *const low = sp - STACK_PAINT;
    volatile uint8_t *p;
    for (p = low; p < sp; p++)
        *p = PAINT;
    check();
    for (p = low; p < sp && *p == PAINT; p++)
        ;
    return (uint32_t)(sp - p);
}

/* Runs `check`, then prints its outcome and stack depth; returns `*ok`. */
static int run(const char *what, void (*check)(void), const int *ok) {
    const uint32_t stack = stack_depth(check);
    printf("fw: %-28s %s, stack %lu bytes\n", what, *ok ? "ok" : "FAILED", (unsigned long)stack);
    return *ok;
}

int main(void) {
    int ok = 1;
    printf("fw: %lu input bytes, %lu stream bytes; %s match finder, context %lu bytes in a "
           "block of %lu\n",
           (unsigned long)PLAIN_LEN, (unsigned long)STREAM_LEN, NIBPAK_COMPACT ? "compact" : "full",
           (unsigned long)nibpak_ctx_size(), (unsigned long)sizeof ctx_mem);
    printf("fw: a message of %lu bytes, its stream of %lu with a dictionary of %lu; %lu small "
           "messages of %lu bytes, their flushed stream of %lu\n",
           (unsigned long)DICT_MESSAGE_LEN, (unsigned long)DICT_STREAM_LEN, (unsigned long)DICT_LEN,
           (unsigned long)MESSAGE_COUNT, (unsigned long)MESSAGES_LEN,
           (unsigned long)MESSAGES_STREAM_LEN);
    ok &= run("word decoder (dec_word)", check_word_decoder, &word_ok);
    ok &= run("one-shot decoder (dec_buf)", check_one_shot_decoder, &one_shot_ok);
    ok &= run("in-place (dec_inplace)", check_in_place_decoder, &in_place_ok);
    ok &= run("streaming decoder", check_stream_decoder, &stream_ok);
    ok &= run("dictionary, dec_buf_dict", check_dict_one_shot_decoder, &dict_one_shot_ok);
    ok &= run("dictionary, dstream", check_dict_stream_decoder, &dict_stream_ok);
    ok &= run("flushed messages, dstream", check_flushed_stream_decoder, &flushed_stream_ok);
    ok &= run("compressor (static context)", check_compressor, &compress_ok);
    ok &= run("compressor, dictionary, flush", check_dict_compressor, &dict_compress_ok);
    puts(ok ? "fw: all checks passed" : "fw: a check FAILED");
    return ok ? 0 : 1;
}
