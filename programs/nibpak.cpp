// SPDX-License-Identifier: MIT
//
// nibpak: the fast streaming compressor.
//
//   nibpak file_in file_out
//
// Holds one compressor context for the whole run, reads the input in chunks
// of 4096 bytes, feeds each through nibpak_compress() into a 4096-byte output
// buffer that is written out after every call, and at the end of the input
// drains the context with nibpak_finish(). Memory is fixed: two 4096-byte
// buffers and the context. The output is created exclusively: an existing
// name is never overwritten or followed, and an interrupted run removes it.
#include "cli.h"
#include "file_io.h"
#include "interrupt.h"
#include "nibpak.h"

#include <stdint.h>
#include <stdio.h>

static constexpr uint32_t CHUNK_SIZE = 4096;
static constexpr uint32_t OUT_BUF_SIZE = 4096;
// The files' stream buffers: larger than the chunks, so that reading and
// writing cost a system call per 64 KiB rather than per chunk.
static constexpr size_t STREAM_BUF_SIZE = 65536;

static const char *const USAGE[] = {
    "nibpak - NIBPAK compressor - ver 20261005",
    "Copyright (c) 2026 The nibpak authors; MIT License",
    "",
    "usage: nibpak file_in file_out",
    nullptr,
};

// Writes n bytes of buf to the output; false when fewer were written.
static bool write_out(FILE *output, const uint8_t *buf, uint32_t n) {
    return n == 0 || fwrite(buf, 1, n, output) == n;
}

int main(int argc, char **argv) {
    static uint8_t in_buf[CHUNK_SIZE];
    static uint8_t out_buf[OUT_BUF_SIZE];
    static char in_stream_buf[STREAM_BUF_SIZE];
    static char out_stream_buf[STREAM_BUF_SIZE];
    uint64_t in_total = 0;
    uint64_t out_total = 0;

    if (!two_file_names(argc, USAGE))
        return 1;
    const char *in_name = argv[1];
    const char *out_name = argv[2];
    catch_interrupts();

    FILE *input = nullptr;
    FILE *output = nullptr;
    if (!open_compressor_files(in_name, out_name, &input, &output))
        return 1;
    setvbuf(input, in_stream_buf, _IOFBF, sizeof in_stream_buf);
    setvbuf(output, out_stream_buf, _IOFBF, sizeof out_stream_buf);
    nibpak_ctx *ctx = nibpak_ctx_new();
    if (ctx == nullptr) {
        printf("ERROR: out of memory\n");
        close_output(output);
        fclose(input);
        remove_output(out_name);
        return 1;
    }

    // Every path below leaves through the clean-up at the end, with one of
    // these messages (or none) to print.
    const char *failure = nullptr;
    bool partial_output_misleads = false;

    for (;;) {
        const uint32_t n = static_cast<uint32_t>(fread(in_buf, 1, CHUNK_SIZE, input));
        if (ferror(input)) {
            // A partial stream would decode without complaint to a truncated
            // file, so it is removed.
            failure = "ERROR: failed to read input file";
            partial_output_misleads = true;
            break;
        }
        if (n == 0)
            break;
        in_total += n;
        uint32_t pos = 0;
        while (pos < n && failure == nullptr) {
            const uint32_t left = n - pos;
            uint32_t rem = left;
            const uint32_t r = nibpak_compress(ctx, out_buf, OUT_BUF_SIZE, in_buf + pos, &rem);
            if (!write_out(output, out_buf, r))
                failure = "ERROR: output file could not be written";
            else if (r == 0 && rem == left)
                failure = "ERROR: output buffer stalled";
            out_total += r;
            pos += left - rem;
        }
        if (failure != nullptr)
            break;
    }

    while (failure == nullptr) {
        uint32_t w = 0;
        const int res = nibpak_finish(ctx, out_buf, OUT_BUF_SIZE, &w);
        if (!write_out(output, out_buf, w)) {
            failure = "ERROR: output file could not be written";
            break;
        }
        out_total += w;
        if (res == 0)
            break;
        if (res < 0 || w == 0)
            failure = "ERROR: output buffer stalled";
    }

    nibpak_ctx_free(ctx);
    // Bytes still buffered must reach the file before success is reported.
    const bool closed = close_output(output);
    fclose(input);
    if (failure == nullptr && !closed)
        failure = "ERROR: output file could not be written";
    if (failure != nullptr) {
        printf("%s\n", failure);
        if (partial_output_misleads)
            remove_output(out_name);
        return 1;
    }
    print_compressor_summary(in_name, out_name, in_total, out_total);
    return 0;
}
