// SPDX-License-Identifier: MIT
//
// nibpak_train_dict(): its failures, the room it keeps to, and a dictionary
// that is the same on every machine the suite runs on.
#include "nibpak.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Log-like lines: a few fixed phrases around changing numbers, drawn with
// the raw generator alone so that every platform makes the same bytes.
struct Samples {
    std::string bytes;
    std::vector<uint32_t> lens;
};
Samples log_lines(uint32_t n) {
    static const char *const phrases[] = {"sensor temperature ", "link up, rate ", "queue depth ",
                                          "battery level "};
    std::mt19937 rng(25);
    Samples s;
    for (uint32_t i = 0; i < n; i++) {
        // One draw per statement: the operands of + are evaluated in no
        // fixed order.
        const uint32_t node = rng() % 40;
        const uint32_t phrase = rng() % 4;
        const uint32_t value = rng() % 1000;
        const std::string line = "node-" + std::to_string(node) + ": " + phrases[phrase] +
                                 std::to_string(value) + " seq " + std::to_string(i);
        s.bytes += line;
        s.lens.push_back(static_cast<uint32_t>(line.size()));
    }
    return s;
}

uint32_t train(const Samples &s, std::vector<uint8_t> *dict) {
    return nibpak_train_dict(dict->data(), static_cast<uint32_t>(dict->size()),
                             reinterpret_cast<const uint8_t *>(s.bytes.data()), s.lens.data(),
                             static_cast<uint32_t>(s.lens.size()));
}

TEST(TrainDict, FailuresGiveAnEmptyDictionaryAndTouchNothing) {
    const uint8_t bytes[] = {'a', 'b', 'c'};
    const uint32_t lens[] = {3};
    const uint32_t zero_lens[] = {0, 0};
    const uint32_t too_many[] = {NIBPAK_TRAIN_MAX_BYTES, 1};
    uint8_t dict[8];
    struct Case {
        const char *name;
        uint8_t *dict;
        uint32_t cap;
        const uint8_t *samples;
        const uint32_t *lens;
        uint32_t n;
    };
    const Case cases[] = {
        {"null dict", nullptr, 8, bytes, lens, 1},
        {"null samples", dict, 8, nullptr, lens, 1},
        {"null lengths", dict, 8, bytes, nullptr, 1},
        {"no samples", dict, 8, bytes, lens, 0},
        {"no room", dict, 0, bytes, lens, 1},
        {"no sample bytes", dict, 8, bytes, zero_lens, 2},
        // Refused before a byte is read: `bytes` is far too short for them.
        {"more than NIBPAK_TRAIN_MAX_BYTES", dict, 8, bytes, too_many, 2},
    };
    for (const Case &c : cases) {
        memset(dict, 0x5A, sizeof dict);
        EXPECT_EQ(nibpak_train_dict(c.dict, c.cap, c.samples, c.lens, c.n), 0u) << c.name;
        EXPECT_EQ(std::vector<uint8_t>(dict, dict + 8), std::vector<uint8_t>(8, 0x5A)) << c.name;
    }
}

TEST(TrainDict, KeepsWithinItsRoomAnd4096Bytes) {
    const Samples s = log_lines(3000);
    for (const uint32_t cap : {1u, 100u, 4095u, 4096u, 10000u}) {
        std::vector<uint8_t> dict(cap + 16, 0x5A);
        const uint32_t len =
            nibpak_train_dict(dict.data(), cap, reinterpret_cast<const uint8_t *>(s.bytes.data()),
                              s.lens.data(), static_cast<uint32_t>(s.lens.size()));
        EXPECT_EQ(len, std::min(cap, 4096u)) << "room " << cap; // plenty of samples
        for (size_t i = len; i < dict.size(); i++)
            ASSERT_EQ(dict[i], 0x5A) << "room " << cap << ": byte " << i << " written";
    }
}

TEST(TrainDict, SamplesTooShortForAPieceGiveTheirLastBytes) {
    Samples s;
    for (const char *m : {"ab", "cd", "ef", "ab"}) {
        s.bytes += m;
        s.lens.push_back(2);
    }
    std::vector<uint8_t> dict(5);
    ASSERT_EQ(train(s, &dict), 5u);
    EXPECT_EQ(std::string(dict.begin(), dict.end()), "defab"); // nothing to choose: the tail
}

TEST(TrainDict, SameDictionaryOnEveryMachine) {
    // The identity of the dictionary of these samples, as trained on x86-64;
    // the suite runs on big-endian and 32-bit machines too. A change of the
    // trainer's method changes it: then check the benchmark and set it anew.
    std::vector<uint8_t> dict(4096);
    const uint32_t len = train(log_lines(2000), &dict);
    EXPECT_EQ(len, 4096u);
    EXPECT_EQ(nibpak_dict_id(dict.data(), len), 0xE53AEBF2u);
}

} // namespace
