// SPDX-License-Identifier: MIT
//
// Portable wrappers for the few compiler built-ins the compressor uses
// (internal). With GCC or clang each maps to its built-in; any other compiler
// gets a plain C++ fallback with the same result, only slower. Nothing here
// changes an answer: the stream is the same whichever branch is compiled.
// Defining NIBPAK_NO_BUILTINS selects the fallbacks with any compiler (the
// tests do so to check them).
#ifndef NIBPAK_COMPRESSOR_BUILTINS_H
#define NIBPAK_COMPRESSOR_BUILTINS_H

#if (defined(__GNUC__) || defined(__clang__)) && !defined(NIBPAK_NO_BUILTINS)
#define NIBPAK_HAVE_BUILTINS 1
#endif

#include <stdint.h>
#include <string.h>

// True on a machine that stores the most significant byte of a word first.
// Where the compiler does not say, the answer is read from memory, which any
// optimising compiler folds into a constant.
static inline bool host_is_big_endian() {
#if defined(NIBPAK_HAVE_BUILTINS) && defined(__BYTE_ORDER__) && defined(__ORDER_BIG_ENDIAN__)
    return __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;
#else
    const uint16_t one = 1;
    uint8_t first;
    memcpy(&first, &one, 1);
    return first == 0;
#endif
}

// The number of zero bits below the lowest set bit of x. The caller
// guarantees x != 0.
static inline uint32_t count_trailing_zeros64(uint64_t x) {
#if defined(NIBPAK_HAVE_BUILTINS)
    return static_cast<uint32_t>(__builtin_ctzll(x));
#else
    uint32_t n = 0;
    while ((x & 1) == 0) {
        x >>= 1;
        n++;
    }
    return n;
#endif
}

// The number of zero bits above the highest set bit of x. The caller
// guarantees x != 0.
static inline uint32_t count_leading_zeros64(uint64_t x) {
#if defined(NIBPAK_HAVE_BUILTINS)
    return static_cast<uint32_t>(__builtin_clzll(x));
#else
    uint32_t n = 0;
    while ((x & (uint64_t{1} << 63)) == 0) {
        x <<= 1;
        n++;
    }
    return n;
#endif
}

// Asks for the cache line at p to be fetched for reading. A hint only: it
// never faults, and without the built-in it does nothing.
static inline void prefetch_for_read(const void *p) {
#if defined(NIBPAK_HAVE_BUILTINS)
    __builtin_prefetch(p);
#else
    (void)p;
#endif
}

#endif
