/* SPDX-License-Identifier: MIT */
/* unpack: decodes a nibpak stream from standard input to standard output. */
#include <nibpak.h>
#include <stdio.h>

int main(void) {
    static nibpak_dstream ds; /* 4200 bytes: the decoder's whole state */
    static uint8_t in[4096], out[4096];
    size_t n;
    nibpak_dstream_init(&ds);
    while ((n = fread(in, 1, sizeof in, stdin)) > 0) {
        const uint8_t *next = in;
        uint32_t left = (uint32_t)n, written;
        do { /* until the piece is taken and a call leaves room over */
            const uint32_t offered = left;
            if (nibpak_decompress(&ds, out, sizeof out, &written, next, &left) != 0)
                return 1; /* a back-reference before the start of the output */
            next += offered - left;
            if (fwrite(out, 1, written, stdout) != written)
                return 1;
        } while (left > 0 || written == sizeof out); /* a full room: more may wait */
    }
    /* 0 complete, 1 truncated (cut inside a word or its pair words) */
    return ferror(stdin) || nibpak_decompress_end(&ds) != 0;
}
