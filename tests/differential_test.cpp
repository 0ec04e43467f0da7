// SPDX-License-Identifier: MIT
//
// The proof that both compressors agree: for generated inputs that reach the
// corners of the format and for every corpus file, nibbrute's output file,
// nibpak's output file and the stream of nibpak_compress_buf are the same
// bytes, and nibunpak restores the input. In memory, the exhaustive encoder
// fed batch by batch equals the one-shot call on random inputs.
#include "run_program.h"
#include "stream_helpers.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <functional>

namespace {

struct Generated {
    std::string name;
    std::function<Bytes()> make;
};

Bytes only_far_matches() {
    // A 4096-byte random block repeated: each byte's only earlier copy is
    // exactly 4096 back (a random block has no useful nearer matches).
    std::mt19937 rng(41);
    const Bytes block = random_bytes(rng, 4096);
    Bytes b = block;
    b.insert(b.end(), block.begin(), block.end());
    b.insert(b.end(), block.begin(), block.begin() + 1000);
    return b;
}

std::vector<Generated> generated_inputs() {
    std::vector<Generated> v = {
        {"empty", [] { return Bytes(); }},
        {"1 byte", [] { return bytes_of("q"); }},
        {"2 bytes", [] { return bytes_of("qq"); }},
        {"3 bytes", [] { return bytes_of("qrq"); }},
        {"long run", [] { return Bytes(70000, 0xAA); }},
        {"alternating pairs", [] { return periodic(2, 20000, 3); }},
        {"text-like",
         [] {
             std::mt19937 rng(5);
             return text_like(rng, 50000);
         }},
        {"random",
         [] {
             std::mt19937 rng(6);
             return random_bytes(rng, 30000);
         }},
        {"exactly 4096", [] { return periodic(100, 4096, 8); }},
        {"exactly 8192", [] { return periodic(333, 8192, 9); }},
        {"exactly 65535",
         [] {
             std::mt19937 rng(10);
             return text_like(rng, 65535);
         }},
        {"over 65536",
         [] {
             std::mt19937 rng(11);
             Bytes b = text_like(rng, 70001);
             for (size_t i = 0; i < b.size(); i += 97)
                 b[i] = static_cast<uint8_t>(rng());
             return b;
         }},
        {"5000 equal then one different",
         [] {
             Bytes b(5000, 'e');
             b.push_back('f');
             return b;
         }},
        {"only matches at distance 4096", only_far_matches},
    };
    for (size_t p : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 4095, 4096, 4097})
        v.push_back({"period " + std::to_string(p),
                     [p] { return periodic(p, 3 * p + 9000, static_cast<uint32_t>(p)); }});
    return v;
}

// Runs all three producers on `input` and checks they agree and round-trip.
void check_agreement(const std::string &name, const Bytes &input) {
    SCOPED_TRACE(name);
    ScratchDir dir;
    write_file(dir / "in", input);
    const RunResult fast = run_program(NIBPAK_PATH, {"in", "fast.nib"}, dir.path);
    const RunResult brute = run_program(NIBBRUTE_PATH, {"in", "brute.nib"}, dir.path);
    EXPECT_EQ(fast.exit_status, 0) << fast.out;
    EXPECT_EQ(brute.exit_status, 0) << brute.out;
    const Bytes fast_stream = read_file(dir / "fast.nib");
    const Bytes brute_stream_file = read_file(dir / "brute.nib");
    ASSERT_EQ(fast_stream, brute_stream_file) << "nibpak and nibbrute differ";
    ASSERT_EQ(fast_stream, compress_buf(input)) << "nibpak and nibpak_compress_buf differ";
    if (input.empty())
        return; // an empty stream is not a file nibunpak accepts
    const RunResult unpak = run_program(NIBUNPAK_PATH, {"fast.nib", "restored"}, dir.path);
    EXPECT_EQ(unpak.exit_status, 0) << unpak.out;
    EXPECT_TRUE(read_file(dir / "restored") == input) << "nibunpak did not restore the input";
}

TEST(Differential, GeneratedInputsAgreeAcrossPrograms) {
    for (const Generated &g : generated_inputs())
        check_agreement(g.name, g.make());
}

TEST(Differential, CorpusFilesAgreeAcrossPrograms) {
    DIR *d = opendir(CORPUS_DIR);
    if (d == nullptr)
        GTEST_SKIP() << "no corpus at " << CORPUS_DIR;
    std::vector<std::string> names;
    while (const dirent *e = readdir(d)) {
        if (e->d_name[0] != '.')
            names.push_back(e->d_name);
    }
    closedir(d);
    for (const std::string &n : names)
        check_agreement(n, read_file(std::string(CORPUS_DIR) + "/" + n));
}

TEST(Differential, ExhaustiveEncoderEqualsOneShotOnRandomInputs) {
    // Inputs from a small alphabet match often, at every distance and length.
    for (uint32_t seed = 1; seed <= 40; seed++) {
        std::mt19937 rng(seed);
        const size_t n = rng() % 12000;
        const uint32_t alphabet = 1 + rng() % 6;
        Bytes input(n);
        for (uint8_t &b : input)
            b = static_cast<uint8_t>('a' + rng() % alphabet);
        ASSERT_EQ(brute_stream(input), compress_buf(input))
            << "seed " << seed << ", " << n << " bytes, alphabet " << alphabet;
    }
}

TEST(Differential, ExhaustiveEncoderEqualsNibpakOnRunsAndRepeats) {
    // Inputs for the match finder's long-key levels and run skip, one-shot and
    // streamed in small pieces (the levels then catch up at every call), each
    // ending in a run and a short tail, where the searches near the end have
    // fewer than 16 bytes ahead.
    const Generated inputs[] = {
        {"runs between noise",
         [] {
             std::mt19937 rng(21);
             return runs_between_noise(rng, 20000, 300);
         }},
        {"a run past the farthest byte in reach",
         [] {
             std::mt19937 rng(22);
             return concat({Bytes(6000, 0), runs_between_noise(rng, 9000, 20)});
         }},
        {"two letters",
         [] {
             std::mt19937 rng(23);
             return small_alphabet(rng, 20000, 2);
         }},
        {"period 4097 with changes", [] { return periodic_with_changes(4097, 20000, 24); }},
    };
    for (const Generated &g : inputs) {
        SCOPED_TRACE(g.name);
        std::mt19937 rng(25);
        const Bytes input = concat({g.make(), Bytes(37, 'x'), bytes_of("xyxyzx")});
        const Bytes want = brute_stream(input);
        EXPECT_EQ(compress_buf(input), want);
        EXPECT_EQ(compress_streamed(input, rng, 700, 32, 300), want);
    }
}

} // namespace
