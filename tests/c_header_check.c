/* SPDX-License-Identifier: MIT */
/* Compiled as C99: keeps the public header free of C++. */
#include "nibpak.h"

#include <string.h>

/* The streaming state has the size that the header gives. */
typedef char
    nibpak_dstream_size_check[sizeof(nibpak_dstream) == NIBPAK_DSTREAM_WINDOW + 12 ? 1 : -1];

/* A context in a static block sized by the header, as a C program on a
 * microcontroller would keep it. */
static uint8_t ctx_mem[NIBPAK_CTX_SIZE];

/* 1 when all is well: the literal 'A' decodes to 1 byte with no pairs
 * pending, the constants agree, a streaming state in static memory and a
 * buffer sized with the in-place margin decode the worked example (12 bytes,
 * complete), both decoders with a dictionary decode its last word, a context
 * fits the static block and compresses it back, and the library has the
 * header's match finder and version. */
int nibpak_c_header_check(void) {
    static nibpak_dstream ds;
    nibpak_ctx *ctx = nibpak_ctx_init(ctx_mem, sizeof ctx_mem);
    uint8_t packed[NIBPAK_MIN_ROOM];
    uint32_t taken = 12;
    uint32_t packed_len = 0;
    static const uint8_t stream[] = {0x61, 0x01, 0x62, 0x63, 0x02, 0x80};
    uint8_t in_place[12 + NIBPAK_INPLACE_MARGIN(12)];
    uint8_t out[16];
    uint32_t written = 0;
    uint32_t in_len = sizeof stream;
    nibpak_dec d;
    int both; /* the streaming and the in-place decode */

    nibpak_dstream_init(&ds);
    both = nibpak_decompress(&ds, out, sizeof out, &written, stream, &in_len) == 0 &&
           written == 12 && in_len == 0 && nibpak_decompress_end(&ds) == 0;
    /* With the dictionary "abc", the last word alone decodes to abcabcabc. */
    in_len = 2;
    both = both && nibpak_dec_buf_dict(out, 9, stream + 4, 2, (const uint8_t *)"abc", 3) == 9 &&
           memcmp(out, "abcabcabc", 9) == 0 &&
           nibpak_dstream_init_dict(&ds, (const uint8_t *)"abc", 3) == 0 &&
           nibpak_decompress(&ds, out, 4, &written, stream + 4, &in_len) == 0 && written == 4 &&
           nibpak_decompress_end(&ds) == 2 && nibpak_dstream_waiting(&ds) == 5;
    memcpy(in_place + sizeof in_place - sizeof stream, stream, sizeof stream);
    both = both && nibpak_dec_inplace(in_place, sizeof in_place, sizeof stream) == 12 &&
           memcmp(in_place, "abcabcabcabc", 12) == 0;
    if (ctx == NULL || nibpak_ctx_compact() != NIBPAK_COMPACT)
        return 0;
    packed_len = nibpak_compress(ctx, packed, sizeof packed, in_place, &taken);
    both = both && taken == 0 &&
           nibpak_finish(ctx, packed + packed_len, sizeof packed - packed_len, &written) == 0 &&
           packed_len + written == sizeof stream && memcmp(packed, stream, sizeof stream) == 0;
    nibpak_dec_init(&d);
    return (int)nibpak_dec_word(&d, out, 0x0041, out) + nibpak_dec_pending(&d) +
           (NIBPAK_MAX_LITERALS == 1 + 2 * NIBPAK_MAX_PAIRS ? 0 : 1) + (both ? 0 : 1) +
           (strcmp(nibpak_version(), NIBPAK_VERSION_STRING) == 0 ? 0 : 1);
}
