// SPDX-License-Identifier: MIT
//
// The compressor context and its sliding window (internal).
//
// nibpak_ctx holds everything one compression stream keeps between calls: the
// match finder's head and chain tables, the absolute input position, the
// window (history plus the bytes not yet encoded), the pending literals and
// the finished and finishing flags. Invariants kept by every operation:
//   1. 0 <= win_read <= win_fill <= WINDOW_CAPACITY.
//   2. window[i] is input byte in_pos - win_read + i for every i < win_fill.
//   3. win_read >= min(in_pos, HISTORY_SIZE): every byte up to that distance
//      before the read position is in the window, so searches read history
//      from the window alone.
//   4. The stream is fully written when win_read == win_fill and
//      lit_count == 0.
//   5. Head entries, and every chain entry reachable from them within the
//      history, refer to positions below in_pos; so do the entries of the
//      long-key levels.
//   6. The long-key levels hold, in order, positions of this stream below
//      level_next, and every one of them within 4096 of level_next.
#ifndef NIBPAK_COMPRESSOR_CONTEXT_H
#define NIBPAK_COMPRESSOR_CONTEXT_H

#include "nibpak.h"

#include <stdint.h>

// Bytes the window can hold: the history plus 512 bytes for new input.
constexpr uint32_t WINDOW_CAPACITY = 4608;
// Bytes a slide keeps before the read position; the greatest distance.
constexpr uint32_t HISTORY_SIZE = NIBPAK_MAX_DIST;
// One head entry per possible two-byte key: exact keys, no hashing.
constexpr uint32_t HEAD_ENTRIES = 65536;
// One chain entry per history position, reused cyclically.
constexpr uint32_t CHAIN_ENTRIES = 4096;
// The long-key levels of the match finder (long_keys.h): three, over hashes
// of a position's first 8, 4 and 3 bytes.
constexpr uint32_t LEVEL_COUNT = 3;
// Head entries of each level: hashed keys, four slots per history position,
// so that few keys of one window share a slot (each sharing key costs a
// walk a step).
constexpr uint32_t LEVEL_HEAD_BITS = 14;
constexpr uint32_t LEVEL_HEAD_ENTRIES = uint32_t{1} << LEVEL_HEAD_BITS;

// One long-key level: head and chain as for the two-byte keys, but over a
// hash of a position's first bytes.
struct key_level {
    uint32_t head[LEVEL_HEAD_ENTRIES]; // position + 1 of the latest with the hash (0: none)
    uint32_t chain[CHAIN_ENTRIES];     // entry p % 4096: previous position + 1 with p's hash
};

// The context's second block, the table block: the two-byte head table,
// then the long-key levels. A block of its own: the record stays small, and
// a record with the tables inside made the allocator grow and trim its heap
// on every nibpak_compress_buf() call.
constexpr size_t TABLE_BLOCK_BYTES =
    HEAD_ENTRIES * sizeof(uint32_t) + LEVEL_COUNT * sizeof(key_level);

struct nibpak_ctx {
    uint32_t *head;                  // HEAD_ENTRIES of position + 1 (0: none), at the start of
                                     // the table block: own block, or just after a placed record
    uint32_t chain[CHAIN_ENTRIES];   // entry p % 4096: previous position + 1 with p's key
    uint32_t in_pos;                 // absolute input position of the next byte to encode
    uint8_t window[WINDOW_CAPACITY]; // a contiguous stretch of the input
    uint16_t win_read;               // index in window of the next byte to encode
    uint16_t win_fill;               // number of valid bytes in window
    uint8_t lit_buf[32];             // pending literals (at most 31 held)
    uint8_t lit_count;               // number of pending literals in lit_buf
    uint16_t finished;               // 1 once nibpak_finish() has written everything
    uint8_t finishing;               // 1 once nibpak_finish() has been called: no more input
    // The long-key levels are filled by the searches that need them, which
    // changes no answer: hence mutable (with the levels themselves behind a
    // pointer), so that a search keeps taking a context it does not change
    // otherwise.
    mutable uint32_t level_next;  // first position not yet entered in the levels
    mutable uint8_t levels_clear; // 1 once the level heads are cleared for this stream
    key_level *levels;            // by 8, 4 and 3 bytes, in the table block after `head`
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
