// SPDX-License-Identifier: MIT
//
// nibunpak: the decompressor and reference decoder.
//
//   nibunpak file.nib file.out
//
// Reads the stream one word at a time, decodes each word into a fixed history
// buffer and writes that word's bytes at once, stopping at the first word that
// breaks a rule of the format. The input is judged (first word a literal
// token) before the output's existence is tested. After a failure inside the
// decode loop the output keeps the bytes of every earlier word; only a failed
// write removes it. Memory is fixed: the 8192-byte history buffer.
#include "file_io.h"
#include "nibpak.h"

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

// The history buffer holds the recent output; back-references reach into it.
// A slide happens once more than SLIDE_AT bytes are held and drops the oldest
// SLIDE_BY, leaving at least 4097 before the output position, more than the
// greatest distance. At most 6144 + 16 bytes are ever in use.
static constexpr size_t HISTORY_CAPACITY = 8192;
static constexpr size_t SLIDE_AT = 6144;
static constexpr size_t SLIDE_BY = 2048;
static_assert(SLIDE_AT + 1 - SLIDE_BY > NIBPAK_MAX_DIST, "a slide must keep a full history");
static_assert(SLIDE_AT + NIBPAK_MAX_MATCH <= HISTORY_CAPACITY, "a word must fit after SLIDE_AT");

static void print_usage(void) {
    printf("nibunpak - NIBPAK decompressor (reference C implementation) - ver 20261007\n");
    printf("Copyright (c) 2026 The nibpak authors; MIT License\n");
    printf("\n");
    printf("usage: nibunpak file.nib file.out\n");
}

// Reads one word (two bytes, low first) into *word. Returns 2 when a whole
// word arrived, -1 on a read error, otherwise the bytes that did arrive: 0 at
// the end of the file, 1 when a single byte was left. *word is untouched
// unless 2 is returned.
static int read_word(FILE *input, uint16_t *word) {
    uint8_t b[2];
    const size_t got = fread(b, 1, 2, input);
    if (got == 2) {
        *word = static_cast<uint16_t>(b[0] | (b[1] << 8));
        return 2;
    }
    if (ferror(input))
        return -1;
    return static_cast<int>(got);
}

// Reports a failed write (or flush, or close) of the output and removes it.
static int fail_write(const char *out_name) {
    fprintf(stderr, "ERROR: fwrite() to destination failed - %s\n", strerror(errno));
    remove(out_name);
    return 1;
}

// Leaves the decode loop after a stream or read error: the message, then the
// output closed (kept, unless its last bytes cannot be written) and the input.
static int fail_decode(const char *message, FILE *output, FILE *input, const char *out_name) {
    printf("%s\n", message);
    const bool closed = close_output(output);
    const int saved = errno;
    fclose(input);
    if (!closed) {
        errno = saved;
        return fail_write(out_name);
    }
    return 1;
}

int main(int argc, char **argv) {
    uint8_t history[HISTORY_CAPACITY];
    uint8_t *out_pos = history;
    uint64_t in_count = 0;
    uint64_t out_count = 0;
    nibpak_dec dec;
    nibpak_dec_init(&dec);

    if (argc != 3) {
        print_usage();
        return 1;
    }
    const char *in_name = argv[1];
    const char *out_name = argv[2];

    FILE *input = fopen(in_name, "rb");
    if (input == nullptr) {
        printf("failed to open input file\n");
        return 1;
    }

    uint16_t word = 0;
    const int first = read_word(input, &word);
    if (first < 0) {
        printf("error: failed to read input file\n");
        fclose(input);
        return 1;
    }
    if (first != 2 || word >= 0x1000) {
        printf("input file does not contain a valid nibpak stream\n");
        fclose(input);
        return 1;
    }

    if (output_exists(out_name)) {
        printf("error: output file already exists\n");
        fclose(input);
        return 1;
    }
    FILE *output = nullptr;
    switch (create_output(out_name, true, &output)) {
    case CREATE_OK:
        break;
    case CREATE_EXISTS:
        printf("error: output file already exists\n");
        fclose(input);
        return 1;
    case CREATE_FAILED:
        printf("failed to open output file\n");
        fclose(input);
        return 1;
    }

    for (;;) {
        in_count += 2;
        const unsigned int n = nibpak_dec_word(&dec, out_pos, word, history);
        if (n == 0)
            return fail_decode("error: backreference starts before decoded output", output, input,
                               out_name);
        if (fwrite(out_pos, 1, n, output) != n) {
            const int saved = errno;
            fclose(output);
            fclose(input);
            errno = saved;
            return fail_write(out_name);
        }
        out_count += n;
        out_pos += n;

        if (static_cast<size_t>(out_pos - history) > SLIDE_AT) {
            // Overlapping move of everything after the first SLIDE_BY bytes.
            memmove(history, history + SLIDE_BY, static_cast<size_t>(out_pos - history) - SLIDE_BY);
            out_pos -= SLIDE_BY;
        }

        const int got = read_word(input, &word);
        if (got == 2)
            continue;
        if (got < 0)
            return fail_decode("error: failed to read input file", output, input, out_name);
        if (got == 1 || nibpak_dec_pending(&dec))
            return fail_decode("error: truncated nibpak stream", output, input, out_name);
        break;
    }

    if (!close_output(output)) {
        const int saved = errno;
        fclose(input);
        errno = saved;
        return fail_write(out_name);
    }
    fclose(input);
    printf("%s (%llu bytes) -> %s (%llu bytes)\n", in_name,
           static_cast<unsigned long long>(in_count), out_name,
           static_cast<unsigned long long>(out_count));
    return 0;
}
