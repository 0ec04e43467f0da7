// SPDX-License-Identifier: MIT
//
// The opt-in slow test (CTest label slow; not run by tests/run_all.sh or CI):
// a sparse file of 4 GiB + 1 MiB of zero bytes compressed with nibpak and
// restored with nibunpak. Both totals pass 2^32, so the summary lines show
// that the programs count in 64 bits, and the round trip shows that nothing in
// the programs or the library wraps at 4 GiB. The input takes no disk space,
// but the restored file is not sparse: the test needs about 5 GiB free and
// skips when that is short. Run it with `ctest --test-dir build/default -L slow`.
#include "run_program.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <vector>

namespace {

uint64_t file_size(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// The offset of the first non-zero byte of the file, its size when there is
// none; read in chunks, never whole.
uint64_t first_non_zero(const std::string &path) {
    FILE *f = fopen(path.c_str(), "rb");
    if (f == nullptr)
        return 0;
    std::vector<uint8_t> chunk(1 << 20);
    uint64_t offset = 0;
    for (;;) {
        const size_t got = fread(chunk.data(), 1, chunk.size(), f);
        for (size_t i = 0; i < got; i++)
            if (chunk[i] != 0) {
                fclose(f);
                return offset + i;
            }
        offset += got;
        if (got < chunk.size())
            break;
    }
    fclose(f);
    return offset;
}

TEST(SlowLargeFile, FourGibibytesOfZerosRoundTripWithSixtyFourBitTotals) {
    const uint64_t n = (uint64_t{4} << 30) + (uint64_t{1} << 20);
    // The first byte is a literal token (2 bytes); every later 16 bytes, and
    // the 15 at the end, are one back-reference word at distance 1.
    const uint64_t stream_size = 2 * (1 + (n - 1 + 15) / 16);
    ASSERT_EQ(stream_size, 537001986u);

    ScratchDir dir;
    struct statvfs fs;
    ASSERT_EQ(statvfs(dir.path.c_str(), &fs), 0);
    const uint64_t free_bytes = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
    const uint64_t needed = n + stream_size + (uint64_t{256} << 20);
    if (free_bytes < needed)
        GTEST_SKIP() << "needs " << (needed >> 20) << " MiB free in " << dir.path << ", has "
                     << (free_bytes >> 20);

    const std::string input = dir / "zeros", stream = dir / "zeros.nib",
                      restored = dir / "zeros.out";
    const int fd = open(input.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(n)), 0);
    close(fd);

    char line[256];
    const RunResult packed = run_program(NIBPAK_PATH, {"zeros", "zeros.nib"}, dir.path);
    snprintf(line, sizeof line, "zeros -> zeros.nib [%llu%%] (%llu -> %llu)\n",
             static_cast<unsigned long long>(stream_size * 100 / n),
             static_cast<unsigned long long>(n), static_cast<unsigned long long>(stream_size));
    EXPECT_EQ(packed.exit_status, 0);
    EXPECT_EQ(packed.out, line);
    EXPECT_EQ(file_size(stream), stream_size);
    unlink(input.c_str());

    const RunResult unpacked = run_program(NIBUNPAK_PATH, {"zeros.nib", "zeros.out"}, dir.path);
    snprintf(line, sizeof line, "zeros.nib (%llu bytes) -> zeros.out (%llu bytes)\n",
             static_cast<unsigned long long>(stream_size), static_cast<unsigned long long>(n));
    EXPECT_EQ(unpacked.exit_status, 0);
    EXPECT_EQ(unpacked.out, line);
    unlink(stream.c_str());
    EXPECT_EQ(file_size(restored), n);
    EXPECT_EQ(first_non_zero(restored), n);
    unlink(restored.c_str());
}

} // namespace
