// SPDX-License-Identifier: MIT
//
// What the compressing fuzz targets share: one compressor context for the
// whole session, placed in static memory by nibpak_ctx_init() and reset
// before each use, and the stream of a whole input through it. A context
// taken and cleared per input (as nibpak_compress_buf() takes one) costs more
// under the sanitizers than compressing a few KiB: its half a megabyte is
// mapped and faulted in anew each time.
#ifndef NIBPAK_FUZZ_SESSION_CONTEXT_H
#define NIBPAK_FUZZ_SESSION_CONTEXT_H

#include "nibpak.h"

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

// The session's context, reset: ready for a new stream.
static inline nibpak_ctx *session_context() {
    static uint8_t mem[NIBPAK_CTX_SIZE];
    static nibpak_ctx *const ctx = nibpak_ctx_init(mem, sizeof mem);
    if (ctx == nullptr)
        abort();
    nibpak_ctx_reset(ctx);
    return ctx;
}

// The stream of the n bytes at in, from one nibpak_compress() call given all
// of them and nibpak_finish() calls while they write something, into the cap
// bytes at out: its length, or NIBPAK_COMPRESS_ERROR when it is not complete
// within cap.
static inline uint32_t compress_whole(uint8_t *out, uint32_t cap, const uint8_t *in, uint32_t n) {
    nibpak_ctx *const ctx = session_context();
    uint32_t left = n;
    uint32_t total = nibpak_compress(ctx, out, cap, in, &left);
    if (left != 0)
        return NIBPAK_COMPRESS_ERROR;
    for (;;) {
        uint32_t w = 0;
        const int res = nibpak_finish(ctx, out + total, cap - total, &w);
        total += w;
        if (res == 0)
            return total;
        if (w == 0)
            return NIBPAK_COMPRESS_ERROR;
    }
}

// True for one input in 32, by a hash of its bytes (so that a saved input
// repeats its run): the inputs that also go through nibpak_compress_buf(),
// each of whose calls takes and clears a context of its own.
static inline bool also_one_shot_call(const uint8_t *data, size_t size) {
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < size; i++)
        hash = (hash ^ data[i]) * 16777619u;
    return hash % 32 == 0;
}

#endif
