/* SPDX-License-Identifier: MIT */
/* pack: compresses standard input into a nibpak stream on standard output. */
#include <nibpak.h>
#include <stdio.h>

int main(void) {
    static uint8_t in[4096], out[4096]; /* rooms of NIBPAK_MIN_ROOM (32) or more */
    nibpak_ctx *ctx = nibpak_ctx_new(); /* or nibpak_ctx_init() in a static block */
    uint32_t written;
    size_t n;
    int res = ctx != NULL ? 1 : -1;
    while (res == 1 && (n = fread(in, 1, sizeof in, stdin)) > 0) {
        uint32_t left = (uint32_t)n;
        while (res == 1 && left > 0) { /* each call writes from the start of `out` */
            written = nibpak_compress(ctx, out, sizeof out, in + n - left, &left);
            if (fwrite(out, 1, written, stdout) != written)
                res = -1;
        }
    }
    while (res == 1) { /* 1: more of the stream to come, call again */
        res = nibpak_finish(ctx, out, sizeof out, &written);
        if (fwrite(out, 1, written, stdout) != written)
            res = -1;
    }
    nibpak_ctx_free(ctx);
    return res != 0 || ferror(stdin);
}
