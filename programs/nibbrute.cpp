// SPDX-License-Identifier: MIT
//
// nibbrute: the slow reference compressor.
//
//   nibbrute file_in file_out
//
// Compresses the file with the exhaustive encoder through the reference
// feeding loop (reference/brute_feed.h): an 8192-byte input buffer that keeps
// the last 4096 encoded bytes as history, reads of 2048 bytes, batches of at
// most 128 bytes written at once. Its output must equal nibpak's for every
// input. The output is created exclusively: an existing name is never
// overwritten or followed, and an interrupted run removes it.
#include "../reference/brute_feed.h"
#include "cli.h"
#include "file_io.h"
#include "interrupt.h"

#include <stdint.h>
#include <stdio.h>

static const char *const USAGE[] = {
    "nibbrute - NIBPAK compressor (crude reference) - ver 20261005",
    "Copyright (c) 2026 The nibpak authors; MIT License",
    "",
    "usage: nibbrute file_in file_out",
    "",
    "NOTE: This is a very crude and slow implementation, meant only to",
    "      validate the correctness of nibpak output.",
    nullptr,
};

int main(int argc, char **argv) {
    if (!two_file_names(argc, USAGE))
        return 1;
    const char *in_name = argv[1];
    const char *out_name = argv[2];
    catch_interrupts();

    FILE *input = nullptr;
    FILE *output = nullptr;
    if (!open_compressor_files(in_name, out_name, &input, &output))
        return 1;

    uint64_t in_count = 0;
    uint64_t out_count = 0;
    const brute_result result = brute_compress_file(input, output, &in_count, &out_count);
    // Bytes still buffered must reach the file before success is reported.
    const bool closed = close_output(output);
    fclose(input);
    if (result == BRUTE_READ_FAILED) {
        // A partial stream would decode to a truncated file: remove it.
        printf("ERROR: failed to read input file\n");
        remove_output(out_name);
        return 1;
    }
    if (result == BRUTE_WRITE_FAILED || !closed) {
        printf("ERROR: output file could not be written\n");
        return 1;
    }
    print_compressor_summary(in_name, out_name, in_count, out_count);
    return 0;
}
