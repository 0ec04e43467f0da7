/* SPDX-License-Identifier: MIT */
/* unpack: decodes a nibpak stream from standard input to standard output. */
#include <nibpak.h>
#include <stdio.h>

int main(void) {
    static nibpak_dstream ds; /* 4200 bytes: the decoder's whole state */
    static uint8_t in[4096], out[4096];
    uint32_t written, none = 0;
    size_t n;
    int end;
    nibpak_dstream_init(&ds);
    while ((n = fread(in, 1, sizeof in, stdin)) > 0) {
        uint32_t left = (uint32_t)n; /* the bytes of the piece not taken yet */
        while (left > 0) {
            if (nibpak_decompress(&ds, out, sizeof out, &written, in + (n - left), &left) != 0)
                return 1; /* a back-reference before the start of the output */
            if (fwrite(out, 1, written, stdout) != written)
                return 1;
        }
    }
    /* All input is taken, but decoded bytes may still wait: 2 says so. */
    while ((end = nibpak_decompress_end(&ds)) == 2) {
        if (nibpak_decompress(&ds, out, sizeof out, &written, NULL, &none) != 0 ||
            fwrite(out, 1, written, stdout) != written)
            return 1;
    }
    /* 0 complete, 1 truncated (cut inside a word or its pair words) */
    return ferror(stdin) || end != 0;
}
