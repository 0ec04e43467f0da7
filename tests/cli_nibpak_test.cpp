// SPDX-License-Identifier: MIT
//
// Command-line behaviour that only the fast compressor has: running out of
// memory for its context, shown under a real address-space limit, and a
// summary line whose figures need more than 32 bits on the way.
#include "cli_programs.h"

#include "nibpak.h"

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#define NIBPAK_TEST_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NIBPAK_TEST_UNDER_ASAN 1
#endif
#endif

namespace {

TEST(CliNibpak, OutOfMemoryForTheContextRemovesTheOutput) {
#ifdef NIBPAK_TEST_UNDER_ASAN
    GTEST_SKIP() << "AddressSanitizer reserves far more address space than any limit allows";
#endif
    if (NIBPAK_COMPACT)
        GTEST_SKIP() << "the compact context, 20 KiB, comes from the heap that opening the files "
                        "has set up: no address-space limit lets the files open and the context "
                        "fail";
    if (!emulator_command().empty())
        GTEST_SKIP() << "the limit would bind the emulator's process, whose own mappings, not the "
                        "program's context, decide where a run starts to fail (under qemu-user a "
                        "run still succeeds 128 KiB below the smallest limit found)";
    ScratchDir dir;
    write_file(dir / "in", bytes_of("hello hello hello"));
    const auto run_with_limit = [&](long long address_space) {
        remove((dir / "out").c_str());
        RunLimits limits;
        limits.address_space = address_space;
        return run_program(NIBPAK_PATH, {"in", "out"}, dir.path, limits);
    };

    // The smallest address-space limit, to 16 KiB, under which a whole run
    // succeeds. The context (a 256 KiB table and a record of about 21 KiB)
    // is the last large request of a run, and the program starts in far less
    // than it, so 128 KiB below that limit only the context cannot be had.
    const long long step = 16 * 1024;
    long long fails = 0;
    long long succeeds = 1LL << 30;
    ASSERT_EQ(run_with_limit(succeeds).exit_status, 0) << "does not run under 1 GiB";
    while (succeeds - fails > step) {
        const long long mid = fails + (succeeds - fails) / 2;
        (run_with_limit(mid).exit_status == 0 ? succeeds : fails) = mid;
    }
    const RunResult r = run_with_limit(succeeds - 128 * 1024);
    expect_run(r, 1, "ERROR: out of memory\n");
    EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{"in"}) << "the output was not removed";
}

TEST(CliNibpak, PercentageOfAStreamPast42MegabytesIsExact) {
    // 100 times a stream of more than 42,949,672 bytes passes 2^32: a 32-bit
    // product would wrap and print a percentage near 5. Random bytes grow by
    // about 1 in 31: 44,040,192 of them give a stream of about 45.4 MB, 103%.
    std::mt19937 rng(42);
    const size_t n = 44040192;
    ScratchDir dir;
    write_file(dir / "in", random_bytes(rng, n));
    const RunResult r = run_program(NIBPAK_PATH, {"in", "out"}, dir.path);
    const uint64_t stream_size = read_file(dir / "out").size();
    ASSERT_GT(stream_size * 100, uint64_t(1) << 32);
    expect_run(r, 0, "in -> out [103%] (44040192 -> " + std::to_string(stream_size) + ")\n");
}

} // namespace
