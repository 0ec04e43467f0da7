// SPDX-License-Identifier: MIT
//
// The compressor context and its sliding window (internal).
//
// nibpak_ctx holds everything one compression stream keeps between calls: the
// match finder's tables (the part of the record that the chosen finder
// defines, see selected_finder.h), the absolute position, the window
// (history plus the bytes not yet encoded), the pending literals and the
// flags of the stream's state. Positions count the bytes of the history
// that the stream starts with (a dictionary, nibpak_ctx_set_dict(): its
// bytes are positions 0 onwards) and then the input's. Invariants kept by
// every operation:
//   1. 0 <= win_read <= win_fill <= WINDOW_CAPACITY.
//   2. window[i] is the byte at position in_pos - win_read + i for every
//      i < win_fill.
//   3. win_read >= min(in_pos, HISTORY_SIZE): every byte up to that distance
//      before the read position is in the window, so searches read history
//      from the window alone.
//   4. The stream is fully written when win_read == win_fill and
//      lit_count == 0.
//   5. The match finder's tables refer only to positions below in_pos, of
//      this stream (each finder's header states its own invariants). Every
//      position below in_pos - 1 has been given to the finder
//      (insert_position, insert_run or enter_history of match_finder.h), and
//      so has in_pos - 1 unless entry_due is set: the byte after it was not
//      known when it was consumed or primed (the last byte of a dictionary
//      or of a flushed piece); the token encoder enters it once that byte is
//      in the window.
#ifndef NIBPAK_COMPRESSOR_CONTEXT_H
#define NIBPAK_COMPRESSOR_CONTEXT_H

#include "nibpak.h"
#include "selected_finder.h"

#include <stdint.h>

// Bytes the window can hold: the history plus 512 bytes for new input.
constexpr uint32_t WINDOW_CAPACITY = 4608;
// Bytes a slide keeps before the read position; the greatest distance.
constexpr uint32_t HISTORY_SIZE = NIBPAK_MAX_DIST;

struct nibpak_ctx {
    finder::tables tables;           // the match finder's index of the positions before in_pos
    uint32_t in_pos;                 // absolute position of the next byte to encode
    uint8_t window[WINDOW_CAPACITY]; // a contiguous stretch of the input
    uint16_t win_read;               // index in window of the next byte to encode
    uint16_t win_fill;               // number of valid bytes in window
    uint8_t lit_buf[32];             // pending literals (at most 31 held)
    uint8_t lit_count;               // number of pending literals in lit_buf
    uint16_t finished;               // 1 once nibpak_finish() has written everything
    uint8_t finishing;               // 1 once nibpak_finish() has been called: no more input
    uint8_t entry_due;               // 1 while position in_pos - 1 awaits its entry (invariant 5)
    uint8_t flushing;                // 1 while nibpak_flush() has more to write: no input now
};

// Discards window bytes more than HISTORY_SIZE behind the read position:
// when win_read exceeds 4096 the window moves down so that exactly 4096 bytes
// precede the read position. in_pos does not change.
void window_slide(nibpak_ctx *ctx);

// Copies as much caller input as fits into the window, first sliding it.
// A count of 0 changes nothing (no slide); a full window takes nothing.
// Advances *in and lowers *in_len by the bytes taken. Never fails.
void window_fill(nibpak_ctx *ctx, const uint8_t **in, uint32_t *in_len);

#endif
