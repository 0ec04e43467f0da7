// SPDX-License-Identifier: MIT
//
// Blocks of exactly a given size for the fuzz targets' inputs, pieces, rooms
// and buffers, cut in turn from static arenas rather than taken from the heap
// each time: under AddressSanitizer a heap block of a few KiB or more costs
// more than the call it serves (fresh pages, and its whole shadow written on
// taking it and on freeing it). Every byte of an arena outside the blocks in
// use is poisoned, so a read or write past a block's end or before its start
// traps as for a heap block of exactly that size, and so does one through a
// pointer kept after the block was given back, until its arena comes round
// to the same place again (after 8 MiB of further blocks).
//
// An arena comes round to its start whatever blocks it still holds, so the
// blocks alive at one time must take far less than its size: hence one
// arena for the blocks of one call (a piece and a room) and one for those
// that live through an input (a few buffers).
#ifndef NIBPAK_FUZZ_EXACT_BLOCKS_H
#define NIBPAK_FUZZ_EXACT_BLOCKS_H

#include <sanitizer/asan_interface.h>

#include <stddef.h>
#include <stdint.h>

static constexpr size_t ARENA_BYTES = size_t{8} << 20;
static constexpr size_t BLOCK_GAP = 16; // poisoned bytes at least between two blocks

// How long a block lives: its arena.
enum block_life { FOR_A_CALL, FOR_AN_INPUT };

// A block of exactly n bytes (at most a few hundred KiB), 8-byte aligned.
static inline uint8_t *take_block(block_life life, size_t n) {
    alignas(8) static uint8_t arenas[2][ARENA_BYTES];
    static size_t next[2] = {ARENA_BYTES, ARENA_BYTES}; // where the next block may start
    static bool poisoned = false;
    if (!poisoned) {
        ASAN_POISON_MEMORY_REGION(arenas, sizeof arenas);
        poisoned = true;
    }
    size_t start = (next[life] + BLOCK_GAP + 7) & ~size_t{7};
    if (start + n > ARENA_BYTES)
        start = BLOCK_GAP;
    next[life] = start + n;
    uint8_t *const block = arenas[life] + start;
    ASAN_UNPOISON_MEMORY_REGION(block, n);
    return block;
}

// Gives back a block of n bytes from take_block(): poisoned from here on.
static inline void give_back(uint8_t *block, size_t n) {
    ASAN_POISON_MEMORY_REGION(block, n);
}

#endif
