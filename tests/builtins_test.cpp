// SPDX-License-Identifier: MIT
//
// The plain fallbacks of compressor/builtins.h, compiled here with any
// compiler: bit counts against values worked out by hand, and the byte order
// through the property the match finder relies on, that the index of the
// first differing byte of two 8-byte loads is found from their XOR.
#define NIBPAK_NO_BUILTINS 1
#include "compressor/builtins.h"

#include <gtest/gtest.h>

#include <string.h>

namespace {

TEST(PlainBuiltins, BitCounts) {
    const struct {
        uint64_t x;
        uint32_t trailing, leading;
    } cases[] = {
        {1, 0, 63},
        {UINT64_C(0x8000000000000000), 63, 0},
        {UINT64_C(0xFFFFFFFFFFFFFFFF), 0, 0},
        {0x100, 8, 55},
        {UINT64_C(0x0000000100000000), 32, 31},
        {UINT64_C(0x00F0000000000000), 52, 8},
        {UINT64_C(0x0001000000008000), 15, 15},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "x = 0x" << c.x);
        EXPECT_EQ(count_trailing_zeros64(c.x), c.trailing);
        EXPECT_EQ(count_leading_zeros64(c.x), c.leading);
    }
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
            uint64_t va, vb;
            memcpy(&va, a, sizeof va);
            memcpy(&vb, b, sizeof vb);
            const uint64_t x = va ^ vb;
            const uint32_t zeros =
                host_is_big_endian() ? count_leading_zeros64(x) : count_trailing_zeros64(x);
            EXPECT_EQ(zeros / 8, i) << "flip 0x" << std::hex << int{flip};
        }
    }
}

} // namespace
