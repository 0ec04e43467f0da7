// SPDX-License-Identifier: MIT
//
// Token decoder (internal): decodes a run of words in one call, for callers
// that hold many words at once (nibpak_dec_buf() and the nibunpak program).
// Each word has exactly the effect that nibpak_dec_word() gives it, in stream
// order; only the loop around the words is the caller's no longer.
#ifndef NIBPAK_FORMAT_TOKEN_DECODER_H
#define NIBPAK_FORMAT_TOKEN_DECODER_H

#include "nibpak.h"

#include <stdint.h>

// Why decode_words() stopped. In every case the word at *in_next (if any) is
// not decoded and nothing of it is written.
enum decode_stop {
    DECODE_INPUT_END,    // fewer than 2 input bytes are left
    DECODE_NO_ROOM,      // the next word's output would pass out_end
    DECODE_BAD_DISTANCE, // the next word is a back-reference reaching before start
};

// Decodes the words from *in_next on, in order, as nibpak_dec_word() would
// one by one with `dec`, writing their bytes from *out_next on. Before each
// word it works out the word's output size and stops when that would pass
// out_end; it stops at a back-reference whose distance is greater than the
// bytes from `start` to the output position, and when fewer than 2 input
// bytes remain. On return *in_next and *out_next lie just past the last word
// decoded, and `dec` holds the pending pair count after it.
//
// The caller guarantees: start <= *out_next <= out_end, all in one buffer;
// the input does not overlap [start, out_end); `dec` is not null. Nothing is
// written at or beyond out_end, and nothing past the last decoded byte.
decode_stop decode_words(nibpak_dec *dec, const uint8_t **in_next, const uint8_t *in_end,
                         uint8_t **out_next, uint8_t *out_end, const uint8_t *start);

#endif
