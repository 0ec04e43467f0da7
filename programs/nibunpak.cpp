// SPDX-License-Identifier: MIT
//
// nibunpak: the decompressor and reference decoder.
//
//   nibunpak file.nib file.out
//
// Decodes the stream into a fixed history buffer, stopping at the first word
// that breaks a rule of the format. The input is judged (first word a literal
// token) before the output's existence is tested. Input is read a block at a
// time and decoded with decode_words(), which gives every word the effect
// that nibpak_dec_word() gives it; the bytes decoded are written out whenever
// the history slides and before every exit, so after a failure inside the
// decode loop the output holds the bytes of every earlier word. Only a failed
// write removes it. Memory is fixed: the 8192-byte history buffer, an
// 8193-byte input block and the output's 8192-byte stream buffer.
#include "cli.h"
#include "file_io.h"
#include "interrupt.h"
#include "../format/token_decoder.h"
#include "nibpak.h"

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

// The history buffer holds the recent output; back-references reach into it.
// A slide happens when more than SLIDE_AT bytes are held and the next word
// would not fit below SLIDE_AT + 16; it drops the oldest SLIDE_BY, leaving at
// least 4097 before the output position, more than the greatest distance. At
// most 6144 + 16 bytes are ever in use.
static constexpr size_t HISTORY_CAPACITY = 8192;
static constexpr size_t SLIDE_AT = 6144;
static constexpr size_t SLIDE_BY = 2048;
static_assert(SLIDE_AT + 1 - SLIDE_BY > NIBPAK_MAX_DIST, "a slide must keep a full history");
static_assert(SLIDE_AT + NIBPAK_MAX_MATCH <= HISTORY_CAPACITY, "a word must fit after SLIDE_AT");
// Input is read in blocks of IN_BLOCK bytes (even, so only the end of the file
// can split a word) straight into the program's own buffer (the input stream
// is unbuffered), after the one byte of a split word kept from the last block.
// Output goes through a stream buffer of OUT_BUFFER bytes. Both sizes set the
// number of system calls, which cost more than the decoding itself.
static constexpr size_t IN_BLOCK = 8192;
static constexpr size_t OUT_BUFFER = 8192;

static const char *const USAGE[] = {
    "nibunpak - NIBPAK decompressor (reference C implementation) - ver 20261007",
    "Copyright (c) 2026 The nibpak authors; MIT License",
    "",
    "usage: nibunpak file.nib file.out",
    nullptr,
};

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
    remove_output(out_name);
    return 1;
}

// Writes the decoded bytes from *unwritten up to `end` to the output and moves
// *unwritten to `end`; false when fewer were written.
static bool write_decoded(FILE *output, const uint8_t **unwritten, const uint8_t *end,
                          uint64_t *out_count) {
    const size_t n = static_cast<size_t>(end - *unwritten);
    if (n > 0 && fwrite(*unwritten, 1, n, output) != n)
        return false;
    *out_count += n;
    *unwritten = end;
    return true;
}

// Leaves after a failed write: the message, the output closed and removed.
static int fail_write_both(FILE *output, FILE *input, const char *out_name) {
    const int saved = errno;
    close_output(output);
    fclose(input);
    errno = saved;
    return fail_write(out_name);
}

// Leaves the decode loop after a stream or read error: the bytes of every
// earlier word written, the message, then the output closed (kept, unless its
// last bytes cannot be written) and the input.
static int fail_decode(const char *message, FILE *output, FILE *input, const char *out_name,
                       const uint8_t **unwritten, const uint8_t *end, uint64_t *out_count) {
    if (!write_decoded(output, unwritten, end, out_count))
        return fail_write_both(output, input, out_name);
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
    static uint8_t history[HISTORY_CAPACITY];
    static uint8_t in_block[IN_BLOCK + 1];
    static char out_buffer[OUT_BUFFER];
    uint8_t *out_pos = history;
    const uint8_t *unwritten = history; // first decoded byte not yet written
    uint64_t in_count = 0;
    uint64_t out_count = 0;
    nibpak_dec dec;
    nibpak_dec_init(&dec);

    if (!two_file_names(argc, USAGE))
        return 1;
    const char *in_name = argv[1];
    const char *out_name = argv[2];
    catch_interrupts();

    FILE *input = fopen(in_name, "rb");
    if (input == nullptr) {
        printf("failed to open input file\n");
        return 1;
    }
    setvbuf(input, nullptr, _IONBF, 0);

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

    setvbuf(output, out_buffer, _IOFBF, sizeof out_buffer);

    // The block starts with the first word; the rest of the input follows.
    in_block[0] = static_cast<uint8_t>(word & 0xFF);
    in_block[1] = static_cast<uint8_t>(word >> 8);
    const uint8_t *in_next = in_block;
    const uint8_t *in_end = in_block + 2;
    in_count = 2;
    bool input_done = false; // a read has come back short: end of file or error

    for (;;) {
        // Decodes until the input block runs out, a word would take the
        // history past SLIDE_AT + 16 bytes, or a word breaks the distance rule.
        const decode_stop stop = decode_words(&dec, &in_next, in_end, &out_pos,
                                              history + SLIDE_AT + NIBPAK_MAX_MATCH, history);
        if (stop == DECODE_NO_ROOM) {
            // More than SLIDE_AT bytes are held: write the new ones, then
            // move everything after the first SLIDE_BY down (overlapping).
            if (!write_decoded(output, &unwritten, out_pos, &out_count))
                return fail_write_both(output, input, out_name);
            const size_t held = static_cast<size_t>(out_pos - history);
            memmove(history, history + SLIDE_BY, held - SLIDE_BY);
            out_pos -= SLIDE_BY;
            unwritten = out_pos;
            continue;
        }
        if (stop == DECODE_BAD_DISTANCE)
            return fail_decode("error: backreference starts before decoded output", output, input,
                               out_name, &unwritten, out_pos, &out_count);

        // Fewer than 2 bytes are left in the block.
        const size_t carry = static_cast<size_t>(in_end - in_next);
        if (!input_done) {
            if (carry > 0)
                in_block[0] = *in_next;
            const size_t got = fread(in_block + carry, 1, IN_BLOCK, input);
            input_done = got < IN_BLOCK;
            in_count += got;
            in_next = in_block;
            in_end = in_block + carry + got;
            continue;
        }
        if (ferror(input))
            return fail_decode("error: failed to read input file", output, input, out_name,
                               &unwritten, out_pos, &out_count);
        if (carry > 0 || nibpak_dec_pending(&dec))
            return fail_decode("error: truncated nibpak stream", output, input, out_name,
                               &unwritten, out_pos, &out_count);
        break;
    }

    if (!write_decoded(output, &unwritten, out_pos, &out_count))
        return fail_write_both(output, input, out_name);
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
