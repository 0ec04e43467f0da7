// SPDX-License-Identifier: MIT
//
// nibbrute: the slow reference compressor.
//
//   nibbrute file_in file_out
//
// Feeds the exhaustive encoder from an 8192-byte input buffer that keeps the
// last 4096 encoded bytes as history, reads 2048 bytes whenever fewer than
// 2048 wait unencoded, and writes each batch of at most 128 bytes at once. Its
// output must equal nibpak's for every input. The output is created
// exclusively: an existing name is never overwritten or followed.
#include "../reference/brute_encoder.h"
#include "file_io.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

static constexpr uint16_t IN_BUF_SIZE = 8192;
static constexpr uint16_t HISTORY = 4096;
static constexpr uint16_t READ_SIZE = 2048;
static constexpr uint16_t OUT_BUF_SIZE = 128;
// A read happens only when avail < 2048, at read_pos + avail <= 4096 + 2047.
static_assert(HISTORY + (READ_SIZE - 1) + READ_SIZE <= IN_BUF_SIZE, "a read must always fit");

static void print_usage(void) {
    printf("nibbrute - NIBPAK compressor (crude reference) - ver 20261005\n");
    printf("Copyright (c) 2026 The nibpak authors; MIT License\n");
    printf("\n");
    printf("usage: nibbrute file_in file_out\n");
    printf("\n");
    printf("NOTE: This is a very crude and slow implementation, meant only to\n");
    printf("      validate the correctness of nibpak output.\n");
}

int main(int argc, char **argv) {
    static uint8_t in_buf[IN_BUF_SIZE];
    static uint8_t out_buf[OUT_BUF_SIZE];
    uint16_t read_pos = 0;
    uint16_t avail = 0;
    uint64_t in_count = 0;
    uint64_t out_count = 0;

    if (argc != 3) {
        print_usage();
        return 1;
    }
    const char *in_name = argv[1];
    const char *out_name = argv[2];

    FILE *input = nullptr;
    FILE *output = nullptr;
    if (!open_compressor_files(in_name, out_name, &input, &output))
        return 1;

    do {
        if (avail < READ_SIZE) {
            const size_t got = fread(in_buf + read_pos + avail, 1, READ_SIZE, input);
            if (ferror(input)) {
                // A partial stream would decode to a truncated file: remove it.
                printf("ERROR: failed to read input file\n");
                fclose(output);
                fclose(input);
                remove(out_name);
                return 1;
            }
            avail = static_cast<uint16_t>(avail + got);
            in_count += got;
        }
        const uint16_t before = avail;
        const uint16_t w = brute_encode_batch(out_buf, OUT_BUF_SIZE, in_buf + read_pos, &avail);
        read_pos = static_cast<uint16_t>(read_pos + (before - avail));
        if (read_pos > HISTORY) {
            const uint16_t s = static_cast<uint16_t>(read_pos - HISTORY);
            memmove(in_buf, in_buf + s, IN_BUF_SIZE - s);
            read_pos = HISTORY;
        }
        if (fwrite(out_buf, 1, w, output) != w) {
            printf("ERROR: output file could not be written\n");
            fclose(output);
            fclose(input);
            return 1;
        }
        out_count += w;
    } while (avail != 0);

    // Bytes still buffered must reach the file before success is reported.
    if (!close_output(output)) {
        printf("ERROR: output file could not be written\n");
        fclose(input);
        return 1;
    }
    fclose(input);
    if (in_count == 0) {
        printf("ERROR: input file appears to be empty (compressed to nothing)\n");
        return 0;
    }
    printf("%s -> %s [%llu%%] (%llu -> %llu)\n", in_name, out_name,
           static_cast<unsigned long long>(out_count * 100 / in_count),
           static_cast<unsigned long long>(in_count), static_cast<unsigned long long>(out_count));
    return 0;
}
