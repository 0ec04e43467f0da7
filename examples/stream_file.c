/* SPDX-License-Identifier: MIT */
/*
 * stream_file: compresses a file piece by piece and decodes the stream piece
 * by piece, in constant memory, checking that every decoded byte equals the
 * file's.
 *
 *   stream_file file
 *
 * Compression: one context for the stream; each 4096-byte chunk of the file
 * goes through nibpak_compress() as often as it takes for all of it to be
 * taken, and nibpak_finish() then writes what was held back. Every call
 * writes from the start of the output buffer, so its bytes are written out
 * before the next call. The stream goes to a temporary file.
 *
 * Decoding: one nibpak_dstream, which keeps the recent output itself, takes
 * the stream in reads of 1000 bytes (so words are split between reads) and
 * delivers into a 4096-byte buffer, as often as it takes for each read to be
 * taken; at the end of the input, calls with no input deliver the bytes that
 * still wait while nibpak_decompress_end() answers 2, and its last answer
 * tells a complete stream from a truncated or corrupt one.
 */
#include <nibpak.h>

#include <stdio.h>
#include <string.h>

#define CHUNK_SIZE 4096
#define OUT_SIZE 4096
#define READ_SIZE 1000

/* Compresses all of `in` into `out`; returns 0 on success, 1 on failure. */
static int compress_file(FILE *in, FILE *out, unsigned long *in_total, unsigned long *out_total) {
    static uint8_t chunk[CHUNK_SIZE];
    static uint8_t packed[OUT_SIZE];
    nibpak_ctx *ctx = nibpak_ctx_new();
    size_t n;
    int failed = 0;

    if (ctx == NULL)
        return 1;
    while (!failed && (n = fread(chunk, 1, CHUNK_SIZE, in)) > 0) {
        uint32_t pos = 0;
        *in_total += n;
        while (!failed && pos < n) {
            uint32_t left = (uint32_t)n - pos;
            const uint32_t w = nibpak_compress(ctx, packed, OUT_SIZE, chunk + pos, &left);
            /* `left` now holds the bytes not taken: they are passed again. A
             * call that neither writes nor takes anything has stalled. */
            failed = fwrite(packed, 1, w, out) != w || (w == 0 && pos == (uint32_t)n - left);
            pos = (uint32_t)n - left;
            *out_total += w;
        }
    }
    while (!failed) {
        uint32_t w = 0;
        const int res = nibpak_finish(ctx, packed, OUT_SIZE, &w);
        failed = fwrite(packed, 1, w, out) != w || res < 0 || (res == 1 && w == 0);
        *out_total += w;
        if (res == 0)
            break;
    }
    nibpak_ctx_free(ctx);
    return failed || ferror(in);
}

/* Returns 1 when the next `n` bytes of `original` equal `decoded`. */
static int same_as_original(FILE *original, const uint8_t *decoded, uint32_t n) {
    static uint8_t expected[OUT_SIZE];
    return fread(expected, 1, n, original) == n && memcmp(expected, decoded, n) == 0;
}

/* Decodes the stream in `packed` and compares it with `original`; returns 0
 * when they match byte for byte, 1 otherwise. */
static int check_stream(FILE *packed, FILE *original) {
    static nibpak_dstream ds;
    static uint8_t piece[READ_SIZE];
    static uint8_t decoded[OUT_SIZE];
    uint32_t written;
    uint32_t none = 0;
    size_t n;
    int verdict;

    nibpak_dstream_init(&ds);
    do {
        const uint8_t *next = piece;
        uint32_t left;
        n = fread(piece, 1, READ_SIZE, packed);
        left = (uint32_t)n;
        /* Until the piece is taken; `left` holds the bytes not taken. */
        while (left > 0) {
            const uint32_t offered = left;
            if (nibpak_decompress(&ds, decoded, OUT_SIZE, &written, next, &left) != 0)
                return 1; /* a back-reference before the start of the output */
            next += offered - left;
            if (!same_as_original(original, decoded, written))
                return 1;
        }
    } while (n == READ_SIZE);
    /* All input is taken, but decoded bytes may still wait in `ds`: while the
     * verdict is 2, calls with no input deliver them. */
    while ((verdict = nibpak_decompress_end(&ds)) == 2) {
        if (nibpak_decompress(&ds, decoded, OUT_SIZE, &written, NULL, &none) != 0 ||
            !same_as_original(original, decoded, written))
            return 1;
    }
    /* A truncated or corrupt stream, a read error, or bytes of the original
     * left over all mean failure. */
    return verdict != 0 || ferror(packed) || fgetc(original) != EOF;
}

int main(int argc, char **argv) {
    FILE *in;
    FILE *packed;
    unsigned long in_total = 0;
    unsigned long out_total = 0;
    int failed;

    if (argc != 2) {
        fprintf(stderr, "usage: stream_file file\n");
        return 1;
    }
    in = fopen(argv[1], "rb");
    if (in == NULL) {
        fprintf(stderr, "stream_file: cannot open %s\n", argv[1]);
        return 1;
    }
    packed = tmpfile();
    if (packed == NULL) {
        fprintf(stderr, "stream_file: cannot create a temporary file\n");
        fclose(in);
        return 1;
    }

    failed = compress_file(in, packed, &in_total, &out_total);
    if (failed)
        fprintf(stderr, "stream_file: compression failed\n");
    if (!failed) {
        rewind(in);
        rewind(packed);
        failed = check_stream(packed, in);
        if (failed)
            fprintf(stderr, "stream_file: the decoded stream differs from %s\n", argv[1]);
    }
    fclose(packed);
    fclose(in);
    if (failed)
        return 1;
    printf("stream_file: %s: %lu bytes -> %lu bytes, round trip ok\n", argv[1], in_total,
           out_total);
    return 0;
}
