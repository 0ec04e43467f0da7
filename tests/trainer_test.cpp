// SPDX-License-Identifier: MIT
//
// nibpak_train_dict(): its failures, the room it keeps to, and a dictionary
// that is the same on every machine the suite runs on; the trainer's region
// of 3-byte strings.
#include "nibpak.h"
#include "trainer/trainer.h"

#include <gtest/gtest.h>

#include <stdio.h>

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
    const Samples s = log_lines(500);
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
    // the suite runs on big-endian and 32-bit machines too, with either
    // match finder. Every step of the trainer shapes this one (the settings
    // chosen for these samples take a region and a round of refill). A
    // change of the trainer's method changes it: then check the benchmark
    // and set it anew.
    std::vector<uint8_t> dict(4096);
    const uint32_t len = train(log_lines(500), &dict);
    EXPECT_EQ(len, 4096u);
    EXPECT_EQ(nibpak_dict_id(dict.data(), len), 0x676F68C6u);
}

TEST(TrainDictRegion, HoldsEveryNotedStringAtAboutAByteEach) {
    // Every 3-digit string noted, the even ones twice: with room for all,
    // the region holds each of them, chained into walks of one byte a string
    // after their first two.
    std::vector<uint32_t> notes;
    for (uint32_t v = 0; v < 1000; v++) {
        const uint32_t note = ('0' + v / 100) << 16 | ('0' + v / 10 % 10) << 8 | ('0' + v % 10);
        notes.push_back(note);
        if (v % 2 == 0)
            notes.push_back(note);
    }
    std::vector<uint8_t> out(4096, 0x5A);
    uint32_t len = 0;
    ASSERT_TRUE(
        gram_region(notes.data(), static_cast<uint32_t>(notes.size()), 4000, out.data(), &len));
    EXPECT_LE(len, 1000u + 2 * 100); // at most one walk per 2-digit node
    const std::string region(out.begin(), out.begin() + len);
    for (uint32_t v = 0; v < 1000; v++) {
        char digits[4];
        snprintf(digits, sizeof digits, "%03u", v);
        ASSERT_NE(region.find(digits), std::string::npos) << digits << " missing";
    }
    EXPECT_EQ(out[len], 0x5A);

    // With room for fewer, the region keeps to it.
    ASSERT_TRUE(
        gram_region(notes.data(), static_cast<uint32_t>(notes.size()), 100, out.data(), &len));
    EXPECT_EQ(len, 100u);
}

} // namespace
