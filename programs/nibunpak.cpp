// SPDX-License-Identifier: MIT
//
// nibunpak: the decompressor and reference decoder.
//
//   nibunpak file.nib file.out
//
// Reads the stream in blocks of IN_BLOCK bytes and feeds them to the
// library's streaming decoder (nibpak_decompress()), which keeps the recent
// output for back-references and stops at the first word that breaks a rule.
// Decoded bytes gather in an output block of OUT_BLOCK bytes, written out
// whenever it is full and before every exit, so after a failure inside the
// stream the output holds the bytes of every earlier word. The input is
// judged (first word a literal token) before the output's existence is
// tested; only a failed write removes the output. Memory is fixed: the two
// blocks and the decoder's 4200-byte state; both files are unbuffered, so
// each block is one system call (or a few).
#include "cli.h"
#include "file_io.h"
#include "interrupt.h"
#include "nibpak.h"

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

// Block sizes: large enough that system calls and their fixed costs vanish
// beside the copying, small enough that the output block stays in the
// processor's cache between the decoder's writes and the system call's
// reads (measured: 1 MiB output blocks took about 8% longer than 256 KiB).
static constexpr uint32_t IN_BLOCK = 256 * 1024;
static constexpr uint32_t OUT_BLOCK = 256 * 1024;

static const char *const USAGE[] = {
    "nibunpak - NIBPAK decompressor (reference C implementation) - ver 20261007",
    "Copyright (c) 2026 The nibpak authors; MIT License",
    "",
    "usage: nibunpak file.nib file.out",
    nullptr,
};

// Reports a failed write (or flush, or close) of the output and removes it.
static int fail_write(const char *out_name) {
    fprintf(stderr, "ERROR: fwrite() to destination failed - %s\n", strerror(errno));
    remove_output(out_name);
    return 1;
}

// Writes the first *fill bytes of block to the output, adds them to
// *out_count and empties the block; false when fewer were written.
static bool write_block(FILE *output, const uint8_t *block, uint32_t *fill, uint64_t *out_count) {
    if (*fill > 0 && fwrite(block, 1, *fill, output) != *fill)
        return false;
    *out_count += *fill;
    *fill = 0;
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

// Closes the output, then the input; false when the output's last bytes
// could not be written, with errno telling why.
static bool close_both(FILE *output, FILE *input) {
    const bool closed = close_output(output);
    const int saved = errno;
    fclose(input);
    errno = saved;
    return closed;
}

// Leaves after a stream or read error: the bytes of every earlier word
// written, the message, then the output closed (kept, unless its last bytes
// cannot be written) and the input.
static int fail_decode(const char *message, FILE *output, FILE *input, const char *out_name,
                       const uint8_t *block, uint32_t *fill, uint64_t *out_count) {
    if (!write_block(output, block, fill, out_count))
        return fail_write_both(output, input, out_name);
    printf("%s\n", message);
    if (!close_both(output, input))
        return fail_write(out_name);
    return 1;
}

int main(int argc, char **argv) {
    static uint8_t in_block[IN_BLOCK];
    static uint8_t out_block[OUT_BLOCK];
    static nibpak_dstream ds;
    uint32_t out_fill = 0; // decoded bytes in out_block, not written yet
    uint64_t in_count = 0;
    uint64_t out_count = 0;
    nibpak_dstream_init(&ds);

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

    // The first word alone, judged before the output is looked at: from a
    // pipe, the output is there as soon as the stream has begun.
    uint32_t got = static_cast<uint32_t>(fread(in_block, 1, 2, input));
    if (got < 2 && ferror(input)) {
        printf("error: failed to read input file\n");
        fclose(input);
        return 1;
    }
    if (got < 2 || (in_block[0] | in_block[1] << 8) >= 0x1000) { // a back-reference first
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
    setvbuf(output, nullptr, _IONBF, 0);

    // The rest of the first block after the first word.
    got = static_cast<uint32_t>(fread(in_block + 2, 1, IN_BLOCK - 2, input));
    const uint8_t *in_next = in_block;
    uint32_t in_left = 2 + got;
    in_count = 2 + got;
    bool input_done = got < IN_BLOCK - 2; // a read came back short: end of file or error
    for (;;) {
        uint32_t written = 0;
        const uint32_t offered = in_left;
        const int r = nibpak_decompress(&ds, out_block + out_fill, OUT_BLOCK - out_fill, &written,
                                        in_next, &in_left);
        in_next += offered - in_left;
        out_fill += written;
        if (r < 0)
            return fail_decode("error: backreference starts before decoded output", output, input,
                               out_name, out_block, &out_fill, &out_count);
        if (out_fill == OUT_BLOCK) {
            if (!write_block(output, out_block, &out_fill, &out_count))
                return fail_write_both(output, input, out_name);
            continue;
        }
        // The block was not filled: every input byte has been taken.
        if (input_done)
            break;
        got = static_cast<uint32_t>(fread(in_block, 1, IN_BLOCK, input));
        in_count += got;
        input_done = got < IN_BLOCK;
        in_next = in_block;
        in_left = got;
    }

    if (ferror(input))
        return fail_decode("error: failed to read input file", output, input, out_name, out_block,
                           &out_fill, &out_count);
    if (nibpak_decompress_end(&ds) != 0)
        return fail_decode("error: truncated nibpak stream", output, input, out_name, out_block,
                           &out_fill, &out_count);
    if (!write_block(output, out_block, &out_fill, &out_count))
        return fail_write_both(output, input, out_name);
    if (!close_both(output, input))
        return fail_write(out_name);
    printf("%s (%llu bytes) -> %s (%llu bytes)\n", in_name,
           static_cast<unsigned long long>(in_count), out_name,
           static_cast<unsigned long long>(out_count));
    return 0;
}
