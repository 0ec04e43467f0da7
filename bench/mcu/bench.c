/* SPDX-License-Identifier: MIT */
/*
 * Benchmark firmware: the library's calls on pieces of several kinds of data,
 * counted in emulated instructions (timer.h: instructions, not cycles).
 *
 * pieces.S, generated when the firmware is configured, holds each kind's
 * piece and its stream as the host's nibpak wrote it, both in flash. For
 * every row of rows[] and every piece, the firmware runs the row's call over
 * the whole piece, timing only the calls (and the caller's loop around
 * them), then checks the result against the host's bytes: any difference
 * fails the run. It prints one line per row and piece,
 *
 *   row|<row>|<kind>|<bytes>|<instructions>|<stack>|<state>
 *
 * with the piece's length (decoded bytes for a decoder, input bytes for the
 * compressor), the instructions, the deepest stack the row reached (found by
 * painting the stack below the caller before the run) and the bytes of state
 * the call needs besides its input and output. bench/mcu_bench.sh turns these
 * into a table. The result is the emulator's exit status: 0 when the timer
 * check and every row passed, 1 otherwise.
 *
 * A row is a function that runs one call over a piece and a line in rows[];
 * see there to add one. Built with the compact match finder (NIBPAK_COMPACT),
 * the firmware runs the compressor's rows alone, named "(compact)": the
 * decoders are those of the other build.
 */
#include "nibpak.h"
#include "timer.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

/* One kind's piece and its stream, and its small messages, as pieces.S
 * lays them out. */
struct piece {
    const char *kind;
    const uint8_t *plain;
    uint32_t plain_len;
    const uint8_t *stream;
    uint32_t stream_len;
    const uint8_t *dict; /* the messages' dictionary */
    uint32_t dict_len;
    const uint8_t *messages;             /* one after the other */
    const uint8_t *message_streams;      /* their streams without the dictionary */
    const uint8_t *message_dict_streams; /* and with it */
    const uint32_t *message_lens;        /* for each: its length, its two streams' */
    uint32_t message_count;
    const uint8_t *dict_stream; /* the dictionary's own stream */
    uint32_t dict_stream_len;
};
extern const struct piece bench_pieces[];
extern const uint32_t bench_piece_count;

/* Bytes of stack painted below the caller for a measurement. */
#define STACK_PAINT 8192u
#define PAINT 0xA5u

#if !NIBPAK_COMPACT /* the decoders' rows run in the other build */
/* The streaming decoder's state, and the output of the decoders, with the
 * 16 bytes that nibpak_dec_word() may need beyond any word it decodes
 * (PIECE_MAX set by the build), or the margin of nibpak_dec_inplace() (at
 * most 2 + PIECE_MAX / 31 bytes), whichever is more. */
#define DECODED_SLACK                                                                              \
    (NIBPAK_INPLACE_MARGIN(PIECE_MAX) > NIBPAK_MAX_MATCH ? NIBPAK_INPLACE_MARGIN(PIECE_MAX)        \
                                                         : NIBPAK_MAX_MATCH)
static nibpak_dstream dstream;
static uint8_t decoded[PIECE_MAX + DECODED_SLACK];
#endif
/* Output of the compressor: room for the largest stream of a piece. */
static uint8_t packed[NIBPAK_COMPRESS_BOUND(PIECE_MAX)];
/* The compressor's context, in the static block that the header asks for (the
 * board has 4 MiB of RAM). */
static uint8_t ctx_mem[NIBPAK_CTX_SIZE];
/* Instructions of the last nibpak_ctx_init(), which the compressor row times
 * apart from the compression. */
static uint64_t ctx_init_count;

/* A row: runs one call over the piece with the row's two parameters, puts
 * the instructions of the timed part in *count and returns 1 when the output
 * equals the host's bytes, 0 otherwise. */
typedef int run_fn(const struct piece *p, uint32_t a, uint32_t b, uint64_t *count);

#if !NIBPAK_COMPACT
static int same_bytes(const uint8_t *out, uint32_t len, const struct piece *p) {
    return len == p->plain_len && memcmp(out, p->plain, len) == 0;
}

/* nibpak_dec_buf over the whole stream, with exactly the room it needs. */
static int run_dec_buf(const struct piece *p, uint32_t a, uint32_t b, uint64_t *count) {
    (void)a;
    (void)b;
    const uint64_t start = timer_now();
    const int32_t n = nibpak_dec_buf(decoded, p->plain_len, p->stream, p->stream_len);
    *count = timer_now() - start;
    return n >= 0 && same_bytes(decoded, (uint32_t)n, p);
}

/* nibpak_dec_inplace, the stream copied to the end of the piece's size and
 * its margin in `decoded` before the timed call. */
static int run_dec_inplace(const struct piece *p, uint32_t a, uint32_t b, uint64_t *count) {
    (void)a;
    (void)b;
    const uint32_t cap = p->plain_len + NIBPAK_INPLACE_MARGIN(p->plain_len);
    memcpy(decoded + cap - p->stream_len, p->stream, p->stream_len);
    const uint64_t start = timer_now();
    const int32_t n = nibpak_dec_inplace(decoded, cap, p->stream_len);
    *count = timer_now() - start;
    return n >= 0 && same_bytes(decoded, (uint32_t)n, p);
}

/* nibpak_dec_word, word by word, with the caller's loop that assembles each
 * word from its two bytes. */
static int run_dec_word(const struct piece *p, uint32_t a, uint32_t b, uint64_t *count) {
    (void)a;
    (void)b;
    nibpak_dec dec;
    uint32_t n = 0, i;
    const uint64_t start = timer_now();
    nibpak_dec_init(&dec);
    for (i = 0; i + 1 < p->stream_len; i += 2) {
        const uint16_t word = (uint16_t)(p->stream[i] | p->stream[i + 1] << 8);
        const unsigned int r = nibpak_dec_word(&dec, decoded + n, word, decoded);
        if (r == 0 || n + r > p->plain_len)
            break;
        n += r;
    }
    *count = timer_now() - start;
    return i + 1 >= p->stream_len && !nibpak_dec_pending(&dec) && same_bytes(decoded, n, p);
}

/* nibpak_decompress into rooms of `room` bytes, each starting where the
 * bytes delivered so far end (so the output lands in one buffer, checked at
 * the end), given the stream `piece` bytes at a time (0: all that is left at
 * each call), until all input is taken and a call leaves room unused. */
static int run_decompress(const struct piece *p, uint32_t room, uint32_t piece, uint64_t *count) {
    uint32_t taken = 0, delivered = 0;
    int result;
    const uint64_t start = timer_now();
    nibpak_dstream_init(&dstream);
    for (;;) {
        uint32_t in_len = p->stream_len - taken;
        if (piece != 0 && in_len > piece)
            in_len = piece;
        const uint32_t offered = in_len;
        const uint32_t cap = sizeof decoded - delivered < room ? sizeof decoded - delivered : room;
        uint32_t written = 0;
        result = nibpak_decompress(&dstream, decoded + delivered, cap, &written, p->stream + taken,
                                   &in_len);
        delivered += written;
        taken += offered - in_len;
        if (result != 0 || (taken == p->stream_len && written < cap))
            break;
        if (written == 0 && in_len == offered) {
            result = -3; /* stalled */
            break;
        }
    }
    *count = timer_now() - start;
    return result == 0 && nibpak_decompress_end(&dstream) == 0 && same_bytes(decoded, delivered, p);
}

/* How the messages are decoded, each alone with room for exactly its bytes. */
enum message_decode {
    PLAIN_STREAMS,            /* their streams without the dictionary, by nibpak_dec_buf */
    DICT_STREAMS,             /* their streams with it, by nibpak_dec_buf_dict */
    PLAIN_STREAMS_DICT_GIVEN, /* their streams without it, by nibpak_dec_buf_dict with it */
    DICT_DECODED_FIRST,       /* their streams with it after the dictionary's, by nibpak_dec_buf */
};

/* DICT_DECODED_FIRST: each message's stream with the dictionary after the
 * dictionary's own stream, copied into `joined`, is decoded by
 * nibpak_dec_buf; the instructions of the dictionary's stream alone are
 * taken off, and those of one call with a one-byte stream added back, so
 * the count is that of the message's words (the very words that
 * nibpak_dec_buf_dict decodes) with the dictionary's bytes as output before
 * them, and one call; within a few instructions per message. */
static uint8_t joined[NIBPAK_COMPRESS_BOUND(NIBPAK_MAX_DIST) + NIBPAK_COMPRESS_BOUND(1024)];

static int run_dict_decoded_first(const struct piece *p, uint64_t *count) {
    static const uint8_t one_byte[] = {0x61, 0x00};
    const uint8_t *in = p->message_dict_streams;
    const uint32_t *lens = p->message_lens;
    const uint32_t dict_len = p->dict_stream_len;
    uint32_t out_at = 0, i;
    int ok = 1;
    uint64_t readings = 0;
    // The dictionary's stream alone and the one-byte call, each as often as
    // there are messages in one timed loop, so that the timer's resolution
    // counts once; and the timer's own reading, which each message's count
    // below holds once.
    uint64_t start = timer_now();
    for (i = 0; i < p->message_count; i++)
        ok &=
            nibpak_dec_buf(decoded, p->dict_len, p->dict_stream, dict_len) == (int32_t)p->dict_len;
    *count = 0 - (timer_now() - start);
    start = timer_now();
    for (i = 0; i < p->message_count; i++)
        ok &= nibpak_dec_buf(decoded, 1, one_byte, sizeof one_byte) == 1;
    *count += timer_now() - start;
    start = timer_now();
    for (i = 0; i < p->message_count; i++)
        readings += timer_now();
    *count -= timer_now() - start;
    ok &= readings != 0;
    memcpy(joined, p->dict_stream, dict_len);
    for (i = 0; i < p->message_count; i++, lens += 3) {
        if (dict_len + lens[2] > sizeof joined)
            return 0;
        memcpy(joined + dict_len, in, lens[2]);
        start = timer_now();
        const int32_t n =
            nibpak_dec_buf(decoded, p->dict_len + lens[0], joined, dict_len + lens[2]);
        *count += timer_now() - start;
        ok &= n == (int32_t)(p->dict_len + lens[0]) &&
              memcmp(decoded + p->dict_len, p->messages + out_at, lens[0]) == 0;
        in += lens[2];
        out_at += lens[0];
    }
    return ok;
}

/* The piece's messages one by one (`how`, an enum message_decode), into
 * `decoded` one after the other, then checked. The timed part is the loop
 * over all of them: the timer's resolution (40 instructions) is about a
 * tenth of a short message's count. */
static int run_messages(const struct piece *p, uint32_t how, uint32_t b, uint64_t *count) {
    const uint8_t *in = how == DICT_STREAMS ? p->message_dict_streams : p->message_streams;
    const uint32_t *lens = p->message_lens;
    uint32_t out_at = 0, i;
    int ok = 1;
    (void)b;
    if (how == DICT_DECODED_FIRST)
        return run_dict_decoded_first(p, count);
    const uint64_t start = timer_now();
    for (i = 0; i < p->message_count; i++, lens += 3) {
        const uint32_t in_len = lens[how == DICT_STREAMS ? 2 : 1];
        const int32_t n =
            how == PLAIN_STREAMS
                ? nibpak_dec_buf(decoded + out_at, lens[0], in, in_len)
                : nibpak_dec_buf_dict(decoded + out_at, lens[0], in, in_len, p->dict, p->dict_len);
        ok &= n == (int32_t)lens[0];
        in += in_len;
        out_at += lens[0];
    }
    *count = timer_now() - start;
    return ok && memcmp(decoded, p->messages, out_at) == 0;
}

#endif

/* The instructions that `n` timed spans with nothing in them count in all,
 * each timed on its own: the timer's own share of `n` spans. */
static uint64_t empty_spans(uint32_t n) {
    uint64_t total = 0;
    for (uint32_t i = 0; i < n; i++) {
        const uint64_t start = timer_now();
        total += timer_now() - start;
    }
    return total;
}

/* What run_messages_compress() times. */
enum message_compress {
    PRIME,        /* nibpak_ctx_set_dict() alone, counted per dictionary byte */
    COMPRESS_DICT /* nibpak_compress() and nibpak_finish() after it, per input byte */
};

/* The piece's messages compressed one by one with the dictionary, each on
 * the static context after a reset and nibpak_ctx_set_dict(), with room for
 * its whole stream, then nibpak_finish(); every stream compared with the
 * host's. `what` (an enum message_compress) is timed, each message on its
 * own, the timer's own share taken off. */
static int run_messages_compress(const struct piece *p, uint32_t what, uint32_t b,
                                 uint64_t *count) {
    nibpak_ctx *ctx = nibpak_ctx_init(ctx_mem, sizeof ctx_mem);
    const uint8_t *in = p->messages;
    const uint8_t *expect = p->message_dict_streams;
    const uint32_t *lens = p->message_lens;
    int ok = ctx != NULL;
    (void)b;
    *count = 0;
    for (uint32_t i = 0; ok && i < p->message_count; i++, lens += 3) {
        uint32_t in_len = lens[0], written, w = 0;
        int more;
        nibpak_ctx_reset(ctx);
        uint64_t start = timer_now();
        ok = nibpak_ctx_set_dict(ctx, p->dict, p->dict_len) == 0;
        if (what == PRIME)
            *count += timer_now() - start;
        start = timer_now();
        written = nibpak_compress(ctx, packed, sizeof packed, in, &in_len);
        do {
            more = nibpak_finish(ctx, packed + written, sizeof packed - written, &w);
            written += w;
        } while (more == 1 && w != 0);
        if (what == COMPRESS_DICT)
            *count += timer_now() - start;
        ok &=
            in_len == 0 && more == 0 && written == lens[2] && memcmp(packed, expect, written) == 0;
        in += lens[0];
        expect += lens[2];
    }
    *count -= empty_spans(p->message_count);
    return ok;
}

/* nibpak_compress over the piece, given `piece` bytes at a time (0: all
 * that is left at each call) with rooms of `room` bytes (0: room for the
 * whole stream), each starting where the stream so far ends, then
 * nibpak_finish until the stream is complete; on a context placed in static
 * memory by nibpak_ctx_init (timed apart, in ctx_init_count). */
static int run_compress(const struct piece *p, uint32_t piece, uint32_t room, uint64_t *count) {
    uint32_t taken = 0, written = 0, w;
    int more;
    uint64_t start = timer_now();
    nibpak_ctx *ctx = nibpak_ctx_init(ctx_mem, sizeof ctx_mem);
    ctx_init_count = timer_now() - start;
    if (ctx == NULL) {
        printf("the context needs %lu bytes, NIBPAK_CTX_SIZE gives %lu\n",
               (unsigned long)nibpak_ctx_size(), (unsigned long)sizeof ctx_mem);
        *count = 0;
        return 0;
    }
    if (room == 0)
        room = sizeof packed;
    start = timer_now();
    while (taken < p->plain_len) {
        uint32_t in_len = p->plain_len - taken;
        if (piece != 0 && in_len > piece)
            in_len = piece;
        const uint32_t offered = in_len;
        const uint32_t cap = sizeof packed - written < room ? sizeof packed - written : room;
        w = nibpak_compress(ctx, packed + written, cap, p->plain + taken, &in_len);
        written += w;
        taken += offered - in_len;
        if (w == 0 && in_len == offered)
            break; /* stalled */
    }
    do {
        const uint32_t cap = sizeof packed - written < room ? sizeof packed - written : room;
        more = nibpak_finish(ctx, packed + written, cap, &w);
        written += w;
    } while (more == 1 && w != 0);
    *count = timer_now() - start;
    return taken == p->plain_len && more == 0 && written == p->stream_len &&
           memcmp(packed, p->stream, written) == 0;
}

#if !NIBPAK_COMPACT
static size_t no_state(void) {
    return 0;
}
static size_t dec_state(void) {
    return sizeof(nibpak_dec);
}
static size_t dstream_state(void) {
    return sizeof(nibpak_dstream);
}
#endif

/* The rows, in the order of the table. To add one, write a run_fn above and
 * a line here; `state` gives the bytes of state the call needs. */
struct row {
    const char *name;
    run_fn *run;
    uint32_t a, b;
    size_t (*state)(void);
};
static const struct row rows[] = {
#if NIBPAK_COMPACT
    {"compress (compact)", run_compress, 0, 0, nibpak_ctx_size},
    {"compress, in 256, room 64 (compact)", run_compress, 256, 64, nibpak_ctx_size},
    {"ctx_set_dict 4096 (compact)", run_messages_compress, PRIME, 0, nibpak_ctx_size},
    {"messages, compress with dict (compact)", run_messages_compress, COMPRESS_DICT, 0,
     nibpak_ctx_size},
#else
    {"dec_buf", run_dec_buf, 0, 0, no_state},
    {"dec_inplace", run_dec_inplace, 0, 0, no_state},
    {"dec_word loop", run_dec_word, 0, 0, dec_state},
    {"decompress, room 16", run_decompress, 16, 0, dstream_state},
    {"decompress, room 64", run_decompress, 64, 0, dstream_state},
    {"decompress, room 256", run_decompress, 256, 0, dstream_state},
    {"decompress, room 4096", run_decompress, 4096, 0, dstream_state},
    {"decompress, room 256, in 256", run_decompress, 256, 256, dstream_state},
    {"decompress, room 4096, in 256", run_decompress, 4096, 256, dstream_state},
    {"messages, dec_buf", run_messages, PLAIN_STREAMS, 0, no_state},
    {"messages, dec_buf_dict", run_messages, DICT_STREAMS, 0, no_state},
    {"messages, dec_buf_dict, no-dict streams", run_messages, PLAIN_STREAMS_DICT_GIVEN, 0,
     no_state},
    {"messages, dec_buf, dictionary first", run_messages, DICT_DECODED_FIRST, 0, no_state},
    {"compress", run_compress, 0, 0, nibpak_ctx_size},
    {"compress, in 256, room 64", run_compress, 256, 64, nibpak_ctx_size},
    {"ctx_set_dict 4096", run_messages_compress, PRIME, 0, nibpak_ctx_size},
    {"messages, compress with dict", run_messages_compress, COMPRESS_DICT, 0, nibpak_ctx_size},
#endif
};

/* The bytes that a row decodes or compresses: the dictionary's for each
 * message when priming, those of the messages, or the piece's. */
static uint32_t row_bytes(const struct row *r, const struct piece *p) {
    uint32_t total = 0;
    if (r->run == run_messages_compress && r->a == PRIME)
        return p->dict_len * p->message_count;
#if !NIBPAK_COMPACT
    if (r->run != run_messages && r->run != run_messages_compress)
        return p->plain_len;
#else
    if (r->run != run_messages_compress)
        return p->plain_len;
#endif
    for (uint32_t i = 0; i < p->message_count; i++)
        total += p->message_lens[3 * i];
    return total;
}

/* Runs a row over a piece with the stack painted below this call; returns
 * the row's result, with the depth of stack it used in *stack. */
static int run_row(const struct row *r, const struct piece *p, uint64_t *count, uint32_t *stack) {
    uint8_t *sp;
    __asm__ volatile("mov %0, sp" : "=r"(sp));
    volatile uint8_t *const low = sp - STACK_PAINT;
    volatile uint8_t *q;
    for (q = low; q < sp; q++)
        *q = PAINT;
    const int ok = r->run(p, r->a, r->b, count);
    for (q = low; q < sp && *q == PAINT; q++)
        ;
    *stack = (uint32_t)(sp - q);
    return ok;
}

int main(void) {
    int ok = 1;
    timer_start();
    if (!timer_check())
        return 1;
    for (uint32_t i = 0; i < bench_piece_count; i++) {
        const struct piece *p = &bench_pieces[i];
        if (p->plain_len > PIECE_MAX) {
            printf("piece %s: %lu bytes, PIECE_MAX is %lu\n", p->kind, (unsigned long)p->plain_len,
                   (unsigned long)PIECE_MAX);
            return 1;
        }
    }
    for (size_t r = 0; r < sizeof rows / sizeof rows[0]; r++) {
        for (uint32_t i = 0; i < bench_piece_count; i++) {
            const struct piece *p = &bench_pieces[i];
            uint64_t count = 0;
            uint32_t stack = 0;
            const int row_ok = run_row(&rows[r], p, &count, &stack);
            printf("row|%s|%s|%lu|%llu|%lu|%lu%s\n", rows[r].name, p->kind,
                   (unsigned long)row_bytes(&rows[r], p), (unsigned long long)count,
                   (unsigned long)stack, (unsigned long)rows[r].state(), row_ok ? "" : "|FAILED");
            ok &= row_ok;
        }
    }
    printf("ctx_init|%llu\n", (unsigned long long)ctx_init_count);
    puts(ok ? "all rows passed" : "a row FAILED");
    return ok ? 0 : 1;
}
