// SPDX-License-Identifier: MIT
//
// The plain fallbacks of compressor/builtins.h, compiled here with any
// compiler: bit counts, byte swaps and saturation against values worked out
// by hand, and the byte order through the property the match finders rely
// on, that the index of the first differing byte of two loads is found from
// their XOR.
#define NIBPAK_NO_BUILTINS 1
#include "compressor/builtins.h"

#include <gtest/gtest.h>

#include <string.h>

namespace {

TEST(PlainBuiltins, BitCountsAndByteSwaps) {
    const struct {
        uint64_t x;
        uint32_t trailing;
        uint64_t swapped;
    } cases[] = {
        {1, 0, UINT64_C(0x0100000000000000)},
        {UINT64_C(0x8000000000000000), 63, 0x80},
        {UINT64_C(0xFFFFFFFFFFFFFFFF), 0, UINT64_C(0xFFFFFFFFFFFFFFFF)},
        {0x100, 8, UINT64_C(0x0001000000000000)},
        {UINT64_C(0x0102030405060708), 3, UINT64_C(0x0807060504030201)},
        {UINT64_C(0x00F0000000000000), 52, 0xF000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "x = 0x" << c.x);
        EXPECT_EQ(count_trailing_zeros64(c.x), c.trailing);
        EXPECT_EQ(byte_swap64(c.x), c.swapped);
    }
}

TEST(PlainBuiltins, ThirtyTwoBitCountsSwapsAndSaturation) {
    const struct {
        uint32_t x;
        uint32_t trailing;
        uint32_t swapped;
        uint32_t saturated;
    } cases[] = {
        {1, 0, 0x01000000, 1},         {0x80000000, 31, 0x80, 4095},
        {0x0FFF, 0, 0xFF0F0000, 4095}, {0x1000, 12, 0x00100000, 4095},
        {0x0FFE, 1, 0xFE0F0000, 4094}, {0x01020304, 2, 0x04030201, 4095},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "x = 0x" << c.x);
        EXPECT_EQ(count_trailing_zeros32(c.x), c.trailing);
        EXPECT_EQ(byte_swap32(c.x), c.swapped);
        EXPECT_EQ(saturate12(c.x), c.saturated);
    }
    uint8_t b[4] = {0, 0, 0, 0x77};
    store_le16(b + 1, 0xABCD);
    EXPECT_EQ(load_le32(b), 0x77ABCD00u) << "stored lowest byte first, nothing else touched";
}

TEST(PlainBuiltins, FirstDifferingByteOfTwoLoads) {
    for (uint32_t i = 0; i < 8; i++) {
        for (const uint8_t flip : {0x01, 0x80, 0xFF}) {
            uint8_t a[8] = {1, 2, 3, 4, 5, 6, 7, 8};
            uint8_t b[8];
            memcpy(b, a, sizeof b);
            b[i] ^= flip;
            if (i + 1 < 8)
                b[7] ^= 0x40; // a later difference must not count
            EXPECT_EQ(load_le64(a) & 0xFF, 1u) << "the first byte is the lowest";
            EXPECT_EQ(lowest_byte_set(load_le64(a) ^ load_le64(b)), i)
                << "flip 0x" << std::hex << int{flip};
        }
    }
}

} // namespace
