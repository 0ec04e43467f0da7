// SPDX-License-Identifier: MIT
//
// nibpak_dict_id(): the CRC-32 that zlib computes (the values below are
// zlib.crc32() of the same bytes), over the last 4096 bytes of a dictionary.
#include "nibpak.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(DictId, IsTheCrc32OfTheLast4096Bytes) {
    // Bytes (7 i + 3) mod 256 for i = 0, 1, ...: every byte value, no two
    // neighbours alike.
    std::vector<uint8_t> d(5000);
    for (size_t i = 0; i < d.size(); i++)
        d[i] = static_cast<uint8_t>(i * 7 + 3);
    const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    struct Case {
        const char *name;
        const uint8_t *dict;
        uint32_t len;
        uint32_t id;
    };
    const Case cases[] = {
        {"the CRC-32 check value", check, 9, 0xCBF43926u},
        {"one byte", reinterpret_cast<const uint8_t *>("a"), 1, 0xE8B7BE43u},
        {"empty", check, 0, 0},
        {"null", nullptr, 100, 0},
        {"4096 bytes, all of them", d.data(), 4096, 0x5E4E1995u},
        {"4095 bytes, all of them", d.data() + 905, 4095, 0x6D871898u},
        {"5000 bytes: the last 4096", d.data(), 5000, 0x79CAEBB4u},
        {"4097 bytes: the last 4096", d.data() + 903, 4097, 0x79CAEBB4u},
    };
    for (const Case &c : cases)
        EXPECT_EQ(nibpak_dict_id(c.dict, c.len), c.id) << c.name;
}

} // namespace
