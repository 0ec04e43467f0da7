// SPDX-License-Identifier: MIT
//
// Small helpers over bytes and bits for the compressor's hot loops (internal):
// loads that give the same number on every host, and compiler hints behind
// wrappers with plain fallbacks.
#ifndef NIBPAK_COMPRESSOR_BITS_H
#define NIBPAK_COMPRESSOR_BITS_H

#include <stdint.h>

// The 8 bytes at p as a little-endian number, at any alignment and on any
// host: p[0] is the lowest byte. Compilers turn this into one load where the
// host is little-endian.
static inline uint64_t load_le64(const uint8_t *p) {
    return uint64_t{p[0]} | uint64_t{p[1]} << 8 | uint64_t{p[2]} << 16 | uint64_t{p[3]} << 24 |
           uint64_t{p[4]} << 32 | uint64_t{p[5]} << 40 | uint64_t{p[6]} << 48 |
           uint64_t{p[7]} << 56;
}

// The index of the lowest non-zero byte of x (x != 0): for the XOR of two
// load_le64() values, the index of their first differing byte.
static inline uint32_t lowest_byte_set(uint64_t x) {
#if defined(__GNUC__) || defined(__clang__)
    return static_cast<uint32_t>(__builtin_ctzll(x)) / 8;
#else
    uint32_t i = 0;
    while ((x & 0xFF) == 0) {
        x >>= 8;
        i++;
    }
    return i;
#endif
}

// Asks for the cache line at p ahead of its use. A hint only: nothing depends
// on it, and without the compiler's support it does nothing.
static inline void prefetch(const void *p) {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(p);
#else
    (void)p;
#endif
}

#endif
