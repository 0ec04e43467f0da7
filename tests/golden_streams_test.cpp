// SPDX-License-Identifier: MIT
//
// Golden streams: the format's greedy rule fixes the stream of every input, so
// each case gives the exact bytes, and all three producers (one-shot call,
// streaming calls with small pieces and tight room, the exhaustive encoder)
// must write them, and the decoder must restore the input from them.
#include "nibpak.h"
#include "stream_helpers.h"

#include <gtest/gtest.h>

namespace {

Bytes hex(std::initializer_list<int> v) {
    Bytes b;
    for (int x : v)
        b.push_back(static_cast<uint8_t>(x));
    return b;
}

struct Golden {
    const char *name;
    Bytes input;
    Bytes stream;
};

std::vector<Golden> golden_cases() {
    return {
        {"empty", {}, {}},
        {"A", bytes_of("A"), hex({0x41, 0x00})},
        // Two literals are two literal tokens.
        {"AB", bytes_of("AB"), hex({0x41, 0x00, 0x42, 0x00})},
        // One literal pending: min_len 3 exceeds the 1 byte left.
        {"AA", bytes_of("AA"), hex({0x41, 0x00, 0x41, 0x00})},
        // Two pending at the third byte: no search; one token, one pair word.
        {"AAA", bytes_of("AAA"), hex({0x41, 0x01, 0x41, 0x41})},
        // Literal, then 16 bytes at distance 1.
        {"17 zero bytes", Bytes(17, 0), hex({0x00, 0x00, 0x00, 0xF0})},
        {"18 zero bytes", Bytes(18, 0), hex({0x00, 0x00, 0x00, 0xF0, 0x00, 0x00})},
        {"abcabcabcabc", bytes_of("abcabcabcabc"), hex({0x61, 0x01, 0x62, 0x63, 0x02, 0x80})},
        // Nine literals, then length 8 at distance 9.
        {"abcdefghZabcdefgh", bytes_of("abcdefghZabcdefgh"),
         hex({0x61, 0x04, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x5A, 0x08, 0x70})},
        // Ten literals pending at the second a: a literal despite the match;
        // at b, min_len 3 finds 7 bytes at distance 10.
        {"abcdefghYZabcdefgh", bytes_of("abcdefghYZabcdefgh"),
         hex({0x61, 0x05, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x59, 0x5A, 0x61, 0x09, 0x60})},
        // Three pending at the second a: the 2-byte match ab is refused.
        {"abXabY", bytes_of("abXabY"), hex({0x61, 0x02, 0x62, 0x58, 0x61, 0x62, 0x59, 0x00})},
        // The nearer of two equally long matches wins (distances 4 and 9).
        {"abcXYabcZabcQ", bytes_of("abcXYabcZabcQ"),
         hex({0x61, 0x02, 0x62, 0x63, 0x58, 0x59, 0x04, 0x20, 0x5A, 0x00, 0x03, 0x20, 0x51, 0x00})},
        {"31 literals", range(0x20, 0x3E), concat({hex({0x20, 0x0F}), range(0x21, 0x3E)})},
        {"30 literals", range(0x20, 0x3D),
         concat({hex({0x20, 0x0E}), range(0x21, 0x3C), hex({0x3D, 0x00})})},
        // A full run, then no literals pending: length 2 at distance 30.
        {"31 literals then 21 22", concat({range(0x20, 0x3E), hex({0x21, 0x22})}),
         concat({hex({0x20, 0x0F}), range(0x21, 0x3E), hex({0x1D, 0x10})})},
        {"32 different bytes", range(0x20, 0x3F),
         concat({hex({0x20, 0x0F}), range(0x21, 0x3E), hex({0x3F, 0x00})})},
        {"100 x", Bytes(100, 'x'),
         concat({hex({0x78, 0x00}), repeat(hex({0x00, 0xF0}), 6), hex({0x00, 0x20})})},
        // Two literals pending at the third byte: no search there.
        {"ab x 50", repeat(bytes_of("ab"), 50),
         concat({hex({0x61, 0x01, 0x62, 0x61}), repeat(hex({0x01, 0xF0}), 6), hex({0x62, 0x00})})},
        {"100,000 zero bytes", Bytes(100000, 0),
         concat({hex({0x00, 0x00}), repeat(hex({0x00, 0xF0}), 6249), hex({0x00, 0xE0})})},
    };
}

TEST(GoldenStreams, EveryProducerWritesTheFixedStream) {
    std::mt19937 rng(7);
    for (const Golden &g : golden_cases()) {
        SCOPED_TRACE(g.name);
        EXPECT_EQ(compress_buf(g.input), g.stream) << "nibpak_compress_buf";
        EXPECT_EQ(compress_streamed(g.input, rng, 5, NIBPAK_MIN_ROOM, 40), g.stream)
            << "streaming calls";
        EXPECT_EQ(brute_stream(g.input), g.stream) << "exhaustive encoder";
        bool ok = false;
        EXPECT_EQ(decode(g.stream, &ok), g.input);
        EXPECT_TRUE(ok);
    }
}

TEST(GoldenStreams, HundredThousandZerosIs12502Bytes) {
    EXPECT_EQ(compress_buf(Bytes(100000, 0)).size(), 12502u);
}

} // namespace
