/* SPDX-License-Identifier: MIT */
/*
 * Size probes: tiny programs, each making one use of the library, linked
 * from probe_entry with --gc-sections and no start-up code. The .text of a
 * probe less that of PROBE_NONE is the code that this use brings in: the
 * library's functions it reaches and the C library's (memcpy, memset,
 * memmove) that they call. Probes are measured, never run.
 */
#include "nibpak.h"

#include <stdint.h>

/* Volatile or global, so that no argument is known when compiling. */
volatile uint32_t probe_result;
volatile uint16_t probe_word;
volatile uint32_t probe_len;
uint8_t probe_in[64];
uint8_t probe_out[64];
uint8_t probe_ctx_mem[64];

void probe_entry(void);

void probe_entry(void) {
#if defined(PROBE_WORD_DECODER)
    nibpak_dec dec;
    nibpak_dec_init(&dec);
    probe_result = nibpak_dec_word(&dec, probe_out, probe_word, probe_out);
    probe_result = (uint32_t)nibpak_dec_pending(&dec);
#elif defined(PROBE_STREAM_DECODER) || defined(PROBE_WORD_AND_STREAM_DECODERS) ||                  \
    defined(PROBE_STREAM_DICT_DECODER)
    static nibpak_dstream ds;
    uint32_t len = probe_len;
    uint32_t written = 0;
#if defined(PROBE_STREAM_DICT_DECODER)
    probe_result = (uint32_t)nibpak_dstream_init_dict(&ds, probe_in, probe_len);
#else
    nibpak_dstream_init(&ds);
#endif
    probe_result = (uint32_t)nibpak_decompress(&ds, probe_out, probe_len, &written, probe_in, &len);
    probe_result = (uint32_t)nibpak_decompress_end(&ds);
#if defined(PROBE_WORD_AND_STREAM_DECODERS)
    nibpak_dec dec;
    nibpak_dec_init(&dec);
    probe_result = nibpak_dec_word(&dec, probe_out, probe_word, probe_out);
    probe_result = (uint32_t)nibpak_dec_pending(&dec);
#endif
#elif defined(PROBE_ONE_SHOT_DECODER)
    probe_result = (uint32_t)nibpak_dec_buf(probe_out, probe_len, probe_in, probe_len);
#elif defined(PROBE_DICT_DECODER)
    probe_result = (uint32_t)nibpak_dec_buf_dict(probe_out, probe_len, probe_in, probe_len,
                                                 probe_in, probe_len);
#elif defined(PROBE_IN_PLACE_DECODER)
    probe_result = (uint32_t)nibpak_dec_inplace(probe_out, probe_len, probe_word);
#elif defined(PROBE_COMPRESSOR) || defined(PROBE_DICT_COMPRESSOR)
    nibpak_ctx *ctx = nibpak_ctx_init(probe_ctx_mem, probe_len);
    uint32_t len = probe_len;
    uint32_t written = 0;
#if defined(PROBE_DICT_COMPRESSOR)
    probe_result = (uint32_t)nibpak_ctx_set_dict(ctx, probe_in, probe_len);
#endif
    probe_result = nibpak_compress(ctx, probe_out, sizeof probe_out, probe_in, &len);
#if defined(PROBE_DICT_COMPRESSOR)
    probe_result = (uint32_t)nibpak_flush(ctx, probe_out, sizeof probe_out, &written);
#endif
    probe_result = (uint32_t)nibpak_finish(ctx, probe_out, sizeof probe_out, &written);
    nibpak_ctx_reset(ctx);
#endif
    for (;;) {
    }
}
