// SPDX-License-Identifier: MIT
//
// The dictionary of a decoder fuzz input, chosen by one byte b: none for 0,
// b bytes for 1 to 63, (b - 63) * 32 bytes for 64 to 255 (32 to 6144, 4096
// for 191), so that dictionaries shorter than, as long as and longer than
// the 4096 bytes in use come up often. Its bytes differ from their
// neighbours at every distance up to 16 and from the bytes 256 away, so a
// source off by one gives other bytes. It lies in a block of exactly its
// size (exact_blocks.h) whose bytes before the last 4096 are poisoned too:
// a decoder may read none of them, nor any past its end.
#ifndef NIBPAK_FUZZ_DICTIONARY_H
#define NIBPAK_FUZZ_DICTIONARY_H

#include "exact_blocks.h"
#include "nibpak.h"

#include <stddef.h>
#include <stdint.h>

static inline uint32_t dictionary_length(uint8_t b) {
    return b < 64 ? b : (b - 63u) * 32u;
}

// The dictionary's byte at position i.
static inline uint8_t dictionary_byte(size_t i) {
    return static_cast<uint8_t>(i * 7 + i / 256 * 3);
}

// The bytes in use: the last 4096 at most.
static inline uint32_t dictionary_used(uint32_t n) {
    return n < NIBPAK_MAX_DIST ? n : NIBPAK_MAX_DIST;
}

// Bytes before a dictionary of n bytes in its block, so that its bytes in
// use start at a multiple of 8 bytes: the sanitizer poisons whole 8-byte
// granules only.
static inline uint32_t dictionary_pad(uint32_t n) {
    return (8 - (n - dictionary_used(n)) % 8) % 8;
}

// A dictionary of n bytes (null for 0), to give back with give_dictionary().
static inline uint8_t *take_dictionary(uint32_t n) {
    if (n == 0)
        return nullptr;
    uint8_t *const block = take_block(FOR_AN_INPUT, dictionary_pad(n) + n);
    uint8_t *const d = block + dictionary_pad(n);
    for (uint32_t i = 0; i < n; i++)
        d[i] = dictionary_byte(i);
    ASAN_POISON_MEMORY_REGION(block, dictionary_pad(n) + n - dictionary_used(n));
    return d;
}

// False when a byte of the dictionary in use has changed.
static inline bool dictionary_intact(const uint8_t *d, uint32_t n) {
    for (uint32_t i = n - dictionary_used(n); i < n; i++)
        if (d[i] != dictionary_byte(i))
            return false;
    return true;
}

static inline void give_dictionary(uint8_t *d, uint32_t n) {
    if (n > 0)
        give_back(d - dictionary_pad(n), dictionary_pad(n) + n);
}

#endif
