// SPDX-License-Identifier: MIT
//
// Command-line behaviour that only the decompressor has: how it judges the
// stream (invalid, back-reference errors, truncation) and what the output
// file holds after each verdict, that the input is judged before the output
// name, and that its history buffer slides without losing a back-reference.
#include "cli_programs.h"

#include <gtest/gtest.h>

namespace {

const char *const INVALID = "input file does not contain a valid nibpak stream\n";
const char *const TOO_FAR = "error: backreference starts before decoded output\n";
const char *const TRUNCATED = "error: truncated nibpak stream\n";

TEST(CliNibunpak, StreamVerdictsAndTheOutputLeftBehind) {
    struct Case {
        const char *name;
        Bytes stream;
        int status;
        std::string out;
        bool output_created;
        Bytes output;
    };
    const Case cases[] = {
        {"worked example",
         {0x61, 0x01, 0x62, 0x63, 0x02, 0x80},
         0,
         "in (6 bytes) -> out (12 bytes)\n",
         true,
         bytes_of("abcabcabcabc")},
        {"a single byte", {0x61}, 1, INVALID, false, {}},
        {"a back-reference first", {0x02, 0x80}, 1, INVALID, false, {}},
        {"back-reference one byte too far",
         {
             0x61, 0x00, // literal a
             0x01, 0x10, // length 2, distance 2: only 1 byte decoded
         },
         1,
         TOO_FAR,
         true,
         bytes_of("a")},
        {"back-reference error after some output",
         {
             0x61, 0x01, 0x62, 0x63, 0x02, 0x80, // abcabcabcabc
             0x41, 0x00,                         // literal A
             0x0D, 0x10,                         // length 2, distance 14: 13 bytes decoded
             0x42, 0x00,                         // literal B, never reached
         },
         1,
         TOO_FAR,
         true,
         bytes_of("abcabcabcabcA")},
        {"one byte left over after a literal",
         {
             0x61, 0x00, // literal a
             0x62,       // half a word
         },
         1,
         TRUNCATED,
         true,
         bytes_of("a")},
        {"one byte left over after a pair word",
         {
             0x61, 0x01, // literal a, one pair word follows
             0x62, 0x63, // pair bc
             0x64,       // half a word
         },
         1,
         TRUNCATED,
         true,
         bytes_of("abc")},
        {"announced pair word missing", {0x61, 0x01}, 1, TRUNCATED, true, bytes_of("a")},
        {"pair words still pending",
         {
             0x61, 0x03, // literal a, three pair words follow
             0x62, 0x63, // pair bc
             0x64, 0x65, // pair de
         },
         1,
         TRUNCATED,
         true,
         bytes_of("abcde")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        write_file(dir / "in", c.stream);
        expect_run(run_program(NIBUNPAK_PATH, {"in", "out"}, dir.path), c.status, c.out);
        ASSERT_EQ(file_exists(dir / "out"), c.output_created);
        if (c.output_created) {
            EXPECT_TRUE(read_file(dir / "out") == c.output) << "output differs";
        }
    }
}

TEST(CliNibunpak, InvalidInputIsReportedBeforeAnExistingOutput) {
    ScratchDir dir;
    const Bytes kept = bytes_of("existing content");
    write_file(dir / "in", {0x02, 0x80});
    write_file(dir / "out", kept);
    expect_run(run_program(NIBUNPAK_PATH, {"in", "out"}, dir.path), 1, INVALID);
    EXPECT_TRUE(read_file(dir / "out") == kept);
}

// Builds a stream word by word and decodes it the plain way, keeping the
// whole output, while following how many bytes nibunpak's history buffer
// holds: after a word leaves more than 6144 bytes there, the oldest 2048 are
// dropped. The word after such a slide is where a lost byte would show.
struct SlidingStream {
    Bytes stream;
    Bytes output;
    size_t held = 0;   // bytes in the history buffer after the last word
    bool slid = false; // the last word made the history slide
    int slides = 0;
};

void add_word(SlidingStream &s, uint16_t word, size_t produced) {
    s.stream.push_back(static_cast<uint8_t>(word & 0xFF));
    s.stream.push_back(static_cast<uint8_t>(word >> 8));
    s.held += produced;
    s.slid = s.held > 6144;
    if (s.slid) {
        s.held -= 2048;
        s.slides++;
    }
}

// A literal token for bytes[0] and pair words for the next 2 * pairs bytes.
void add_literals(SlidingStream &s, const uint8_t *bytes, unsigned pairs) {
    s.output.push_back(bytes[0]);
    add_word(s, static_cast<uint16_t>(bytes[0] | pairs << 8), 1);
    for (unsigned i = 0; i < pairs; i++) {
        s.output.push_back(bytes[1 + 2 * i]);
        s.output.push_back(bytes[2 + 2 * i]);
        add_word(s, static_cast<uint16_t>(bytes[1 + 2 * i] | bytes[2 + 2 * i] << 8), 2);
    }
}

void add_back_reference(SlidingStream &s, size_t distance, size_t length) {
    for (size_t i = 0; i < length; i++) // byte by byte: the copy may overlap itself
        s.output.push_back(s.output[s.output.size() - distance]);
    add_word(s, static_cast<uint16_t>((length - 1) << 12 | (distance - 1)), length);
}

TEST(CliNibunpak, DistanceOf4096RightAfterEverySlide) {
    std::mt19937 rng(2026);
    SlidingStream s;
    uint8_t run[31];
    while (s.output.size() < 4096) {
        for (uint8_t &b : run)
            b = static_cast<uint8_t>(rng());
        add_literals(s, run, 15);
    }
    int far_after_slide = 0;
    while (s.output.size() < 40000) {
        const size_t length = 2 + rng() % 15;
        if (s.slid) {
            add_back_reference(s, 4096, length);
            far_after_slide++;
        } else if (rng() % 3 == 0 && s.held + 31 <= 6144) {
            // Literal runs never cause a slide, so every slide is followed by
            // a back-reference.
            for (uint8_t &b : run)
                b = static_cast<uint8_t>(rng());
            add_literals(s, run, rng() % 16);
        } else {
            add_back_reference(s, 1 + rng() % 4096, length);
        }
    }
    ASSERT_GE(far_after_slide, 15);
    ASSERT_EQ(far_after_slide, s.slides - (s.slid ? 1 : 0));

    ScratchDir dir;
    write_file(dir / "in.nib", s.stream);
    expect_run(run_program(NIBUNPAK_PATH, {"in.nib", "out"}, dir.path), 0,
               "in.nib (" + std::to_string(s.stream.size()) + " bytes) -> out (" +
                   std::to_string(s.output.size()) + " bytes)\n");
    EXPECT_TRUE(read_file(dir / "out") == s.output) << "output differs";
}

TEST(CliNibunpak, VerdictsAfterSeveralBlocks) {
    // Streams of a literal 'A' and back-references of 16 bytes at distance 1
    // reach past the program's input and output blocks (256 KiB each),
    // with words split at output block boundaries; the verdict and the bytes
    // left behind must not depend on where the blocks end.
    struct Case {
        const char *name;
        size_t copies; // words 00 F0 after the literal: length 16, distance 1
        Bytes tail;
        int status;
        std::string message; // empty: the summary line
        size_t out_size;
    };
    const Case cases[] = {
        {"exactly one input block", 131071, {}, 0, "", 1 + 131071 * 16},
        {"one byte past an input block", 131071, {0x41}, 1, TRUNCATED, 1 + 131071 * 16},
        {"pair words pending after several blocks",
         300000,
         {
             0x42, 0x02, // literal B, two pair words follow
             0x43, 0x44, // pair CD
         },
         1,
         TRUNCATED,
         1 + 300000 * 16 + 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes stream = {0x41, 0x00};
        stream.resize(2 + 2 * c.copies, 0x00);
        for (size_t i = 3; i < stream.size(); i += 2)
            stream[i] = 0xF0;
        stream.insert(stream.end(), c.tail.begin(), c.tail.end());
        Bytes output(1 + c.copies * 16, 'A');
        if (c.out_size > output.size())
            output = concat({output, bytes_of("BCD")});
        ScratchDir dir;
        write_file(dir / "in", stream);
        expect_run(run_program(NIBUNPAK_PATH, {"in", "out"}, dir.path), c.status,
                   c.message.empty() ? "in (" + std::to_string(stream.size()) + " bytes) -> out (" +
                                           std::to_string(c.out_size) + " bytes)\n"
                                     : c.message);
        EXPECT_TRUE(read_file(dir / "out") == output) << "output differs";
    }
}

} // namespace
