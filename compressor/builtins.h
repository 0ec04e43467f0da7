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

#if defined(NIBPAK_HAVE_BUILTINS) && defined(__ARM_FEATURE_SAT)
#include <arm_acle.h>
#endif

// Asks for a small function to be inlined even where the build optimises for
// size (-Os inlines only what it judges to save space). Nothing without the
// built-ins.
#if defined(NIBPAK_HAVE_BUILTINS)
#define NIBPAK_ALWAYS_INLINE __attribute__((always_inline))
#else
#define NIBPAK_ALWAYS_INLINE
#endif

// Asks for a function to stay a function of its own, for a loop that the
// compiler would otherwise fold into a caller with fewer registers to spare.
#if defined(NIBPAK_HAVE_BUILTINS)
#define NIBPAK_NOINLINE __attribute__((noinline))
#else
#define NIBPAK_NOINLINE
#endif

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

// The number of zero bits below the lowest set bit of x, for x != 0. On
// cores without a bit-count instruction (Cortex-M0) the built-in becomes a
// small library call.
static inline uint32_t count_trailing_zeros32(uint32_t x) {
#if defined(NIBPAK_HAVE_BUILTINS)
    return static_cast<uint32_t>(__builtin_ctz(x));
#else
    return count_trailing_zeros64(x);
#endif
}

// x with its bytes in the opposite order.
static inline uint32_t byte_swap32(uint32_t x) {
#if defined(NIBPAK_HAVE_BUILTINS)
    return __builtin_bswap32(x);
#else
    return (x >> 24) | ((x >> 8) & 0xFF00) | ((x << 8) & 0xFF0000) | (x << 24);
#endif
}

// x with its bytes in the opposite order.
static inline uint64_t byte_swap64(uint64_t x) {
#if defined(NIBPAK_HAVE_BUILTINS)
    return __builtin_bswap64(x);
#else
    uint64_t r = 0;
    for (int i = 0; i < 8; i++) {
        r = (r << 8) | (x & 0xFF);
        x >>= 8;
    }
    return r;
#endif
}

// The 8 bytes at p as a little-endian number, at any alignment and on any
// host: p[0] is the lowest byte. One load where the host is little-endian.
static inline uint64_t load_le64(const uint8_t *p) {
    uint64_t v;
    memcpy(&v, p, sizeof v);
    return host_is_big_endian() ? byte_swap64(v) : v;
}

// The 4 bytes at p as a little-endian number, at any alignment and on any
// host: p[0] is the lowest byte.
static inline uint32_t load_le32(const uint8_t *p) {
    uint32_t v;
    memcpy(&v, p, sizeof v);
    return host_is_big_endian() ? byte_swap32(v) : v;
}

// Stores the low 16 bits of x at p, lowest byte first, at any alignment and
// on any host: one store where the host is little-endian.
static inline void store_le16(uint8_t *p, uint32_t x) {
    const uint16_t v =
        static_cast<uint16_t>(host_is_big_endian() ? (x >> 8 & 0xFF) | (x & 0xFF) << 8 : x);
    memcpy(p, &v, sizeof v);
}

// Stores the low 24 bits of x at p, little-endian: byte by byte on cores
// without unaligned stores (Cortex-M0, where a 2-byte memcpy is a call of the
// C library's), else 16 bits and 8.
static inline void store_le24(uint8_t *p, uint32_t x) {
#if defined(__arm__) && !defined(__ARM_FEATURE_UNALIGNED)
    p[0] = static_cast<uint8_t>(x);
    p[1] = static_cast<uint8_t>(x >> 8);
#else
    store_le16(p, x);
#endif
    p[2] = static_cast<uint8_t>(x >> 16);
}

// x, or 4095 when x is larger (x < 2^31): one instruction on cores that
// saturate (Cortex-M3 and M4 among them).
static inline uint32_t saturate12(uint32_t x) {
#if defined(NIBPAK_HAVE_BUILTINS) && defined(__ARM_FEATURE_SAT)
    return static_cast<uint32_t>(__usat(static_cast<int32_t>(x), 12));
#else
    return x < 4095 ? x : 4095;
#endif
}

// The index of the lowest non-zero byte of x (x != 0): for the XOR of two
// load_le64() values, the index of their first differing byte.
static inline uint32_t lowest_byte_set(uint64_t x) {
    return count_trailing_zeros64(x) / 8;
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
