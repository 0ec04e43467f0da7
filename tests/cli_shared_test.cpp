// SPDX-License-Identifier: MIT
//
// Command-line behaviour that the three programs share, run on each of them
// in a scratch folder: wrong argument counts, missing and unreadable inputs,
// every way the output name can be taken or unusable (a FIFO included), write
// failures under a file-size limit (mid-way and at the final flush),
// interrupts, empty input and success.
// Then what only the two compressors share: their summary lines and streams.
#include "cli_programs.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class CliAllPrograms : public ::testing::TestWithParam<Program> {};

std::string program_name(const ::testing::TestParamInfo<Program> &info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Programs, CliAllPrograms,
                         ::testing::Values(nibunpak_program(), nibpak_program(),
                                           nibbrute_program()),
                         program_name);

// A payload that compresses well and decodes through several history slides.
Bytes sample_payload() {
    std::mt19937 rng(7);
    return text_like(rng, 20000);
}

std::string read_link(const std::string &path) {
    char buf[PATH_MAX];
    const ssize_t n = readlink(path.c_str(), buf, sizeof buf);
    return n < 0 ? std::string() : std::string(buf, static_cast<size_t>(n));
}

TEST_P(CliAllPrograms, PrintsUsageForAnyOtherArgumentCount) {
    const Program &p = GetParam();
    const std::vector<std::vector<std::string>> arg_lists = {{}, {"in"}, {"in", "out", "extra"}};
    for (const std::vector<std::string> &args : arg_lists) {
        SCOPED_TRACE(std::to_string(args.size()) + " arguments");
        ScratchDir dir;
        write_file(dir / "in", job_for(p, sample_payload()).input);
        expect_usage(p, run_program(p.path, args, dir.path));
        EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{"in"}) << "a file was created";
    }
}

TEST_P(CliAllPrograms, CompletesWithTheExactOutputAndSummary) {
    const Program &p = GetParam();
    const Job job = job_for(p, sample_payload());
    ScratchDir dir;
    write_file(dir / "in", job.input);
    expect_run(run_program(p.path, {"in", "out"}, dir.path), 0,
               p.summary("in", "out", job.input.size(), job.output.size()));
    EXPECT_TRUE(read_file(dir / "out") == job.output) << "output differs";
}

TEST_P(CliAllPrograms, MissingInput) {
    const Program &p = GetParam();
    ScratchDir dir;
    expect_run(run_program(p.path, {"missing", "out"}, dir.path), 1, p.missing_input);
    EXPECT_TRUE(list_dir(dir.path).empty());
}

TEST_P(CliAllPrograms, MissingInputAndExistingOutputReportsWhatIsJudgedFirst) {
    // A symbolic link that points nowhere takes the name as a file does.
    const Program &p = GetParam();
    const Bytes kept = bytes_of("existing content");
    for (const bool link : {false, true}) {
        SCOPED_TRACE(link ? "a dangling symbolic link" : "a file");
        ScratchDir dir;
        if (link)
            ASSERT_EQ(symlink("target", (dir / "out").c_str()), 0);
        else
            write_file(dir / "out", kept);
        expect_run(run_program(p.path, {"missing", "out"}, dir.path), 1, p.missing_both);
        if (link)
            EXPECT_EQ(read_link(dir / "out"), "target");
        else
            EXPECT_TRUE(read_file(dir / "out") == kept);
        EXPECT_FALSE(file_exists(dir / "target"));
    }
}

TEST_P(CliAllPrograms, EmptyInput) {
    const Program &p = GetParam();
    ScratchDir dir;
    write_file(dir / "in", Bytes());
    expect_run(run_program(p.path, {"in", "out"}, dir.path), p.empty_status, p.empty_message);
    if (p.empty_leaves_output) {
        ASSERT_TRUE(file_exists(dir / "out"));
        EXPECT_TRUE(read_file(dir / "out").empty());
    } else {
        EXPECT_FALSE(file_exists(dir / "out"));
    }
}

TEST_P(CliAllPrograms, ExistingOutputIsLeftUntouched) {
    const Program &p = GetParam();
    ScratchDir dir;
    const Bytes kept = bytes_of("existing content");
    write_file(dir / "in", job_for(p, sample_payload()).input);
    write_file(dir / "out", kept);
    expect_run(run_program(p.path, {"in", "out"}, dir.path), 1, p.exists);
    EXPECT_TRUE(read_file(dir / "out") == kept);
}

TEST_P(CliAllPrograms, UnreadableExistingOutputIsNotOverwritten) {
    // The read probe cannot open this file; the exclusive creation must still
    // refuse the name.
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads any file regardless of its permission bits";
    const Program &p = GetParam();
    ScratchDir dir;
    const Bytes kept = bytes_of("existing content");
    write_file(dir / "in", job_for(p, sample_payload()).input);
    write_file(dir / "out", kept);
    ASSERT_EQ(chmod((dir / "out").c_str(), 0), 0);
    expect_run(run_program(p.path, {"in", "out"}, dir.path), 1, p.exists);
    ASSERT_EQ(chmod((dir / "out").c_str(), 0600), 0);
    EXPECT_TRUE(read_file(dir / "out") == kept);
}

TEST_P(CliAllPrograms, SameNameTwiceIsRefused) {
    // For the decompressor the file must pass as a stream, or the input
    // message would come first.
    const Program &p = GetParam();
    ScratchDir dir;
    const Bytes input = job_for(p, sample_payload()).input;
    write_file(dir / "f", input);
    expect_run(run_program(p.path, {"f", "f"}, dir.path), 1, p.exists);
    EXPECT_TRUE(read_file(dir / "f") == input);
}

TEST_P(CliAllPrograms, DanglingSymlinkAsOutputIsNeitherFollowedNorReplaced) {
    const Program &p = GetParam();
    ScratchDir dir;
    write_file(dir / "in", job_for(p, sample_payload()).input);
    ASSERT_EQ(symlink("target", (dir / "out").c_str()), 0);
    expect_run(run_program(p.path, {"in", "out"}, dir.path), 1, p.exists);
    EXPECT_FALSE(file_exists(dir / "target")) << "the link was followed";
    EXPECT_EQ(read_link(dir / "out"), "target");
}

TEST_P(CliAllPrograms, FifoAsOutputIsRefusedAtOnce) {
    // Opening a FIFO waits for the other end: the name must be judged without
    // opening it. A program that hangs is ended by the time bound.
    const Program &p = GetParam();
    ScratchDir dir;
    write_file(dir / "in", job_for(p, sample_payload()).input);
    ASSERT_EQ(mkfifo((dir / "out").c_str(), 0600), 0);
    RunLimits limits;
    limits.seconds = 20;
    expect_run(run_program(p.path, {"in", "out"}, dir.path, limits), 1, p.exists);
    struct stat st;
    ASSERT_EQ(lstat((dir / "out").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// Waits until `path` exists, for at most 20 seconds.
bool appears(const std::string &path) {
    for (int i = 0; i < 2000; i++) {
        if (file_exists(path))
            return true;
        usleep(10000);
    }
    return false;
}

// A run of `p` from "in" to "out" in `dir`, caught mid-way: its input is a
// FIFO into which the test has written the first half of `input`, and the
// rest is to come through `feed`. `created`: the output has appeared, so the
// run is past creating it, waiting for more input.
struct MidInput {
    Running running;
    int feed = -1;
    bool created = false;
};

MidInput start_mid_input(const Program &p, const ScratchDir &dir, const Bytes &input,
                         const RunLimits &limits) {
    MidInput m;
    if (mkfifo((dir / "in").c_str(), 0600) != 0)
        ADD_FAILURE() << "mkfifo failed";
    m.running = start_program(p.path, {"in", "out"}, dir.path, limits);
    m.feed = open((dir / "in").c_str(), O_WRONLY); // waits for the program
    EXPECT_GE(m.feed, 0);
    EXPECT_EQ(write(m.feed, input.data(), input.size() / 2), ssize_t(input.size() / 2));
    m.created = appears(dir / "out");
    return m;
}

TEST_P(CliAllPrograms, InterruptRemovesTheOutputItCreatedAndDiesOfTheSignal) {
    // The input is a FIFO fed by the test, so the program is caught for sure
    // mid-way: its output created, waiting for more input. A stream cut short
    // there would decode without complaint to a truncated file. A file that
    // has replaced the output under its name meanwhile is someone else's and
    // stays.
    struct Case {
        int sig;
        bool replaced;
    };
    const Case cases[] = {{SIGINT, false}, {SIGTERM, false}, {SIGHUP, false}, {SIGTERM, true}};
    const Program &p = GetParam();
    const Bytes input = job_for(p, sample_payload()).input;
    const Bytes replacement = bytes_of("not this run's");
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.sig)) + (c.replaced ? ", output replaced" : ""));
        ScratchDir dir;
        RunLimits limits;
        limits.seconds = 20;
        const MidInput m = start_mid_input(p, dir, input, limits);
        if (c.replaced) {
            write_file(dir / "new", replacement);
            EXPECT_EQ(rename((dir / "new").c_str(), (dir / "out").c_str()), 0);
        }
        kill(m.running.pid, c.sig);
        const RunResult r = finish_program(m.running);
        close(m.feed);
        ASSERT_TRUE(m.created) << "the output was never created";
        EXPECT_EQ(r.exit_status, 128 + c.sig) << r.out << r.err;
        if (c.replaced) {
            EXPECT_EQ(list_dir(dir.path), (std::vector<std::string>{"in", "out"}));
            EXPECT_TRUE(read_file(dir / "out") == replacement) << "the replacement is lost";
        } else {
            EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{"in"}) << "the output is left";
        }
    }
}

TEST_P(CliAllPrograms, HangupIgnoredAtTheStartStaysIgnored) {
    // Started with SIGHUP ignored, as nohup starts a program, and hung up
    // mid-way: the program goes on, and completes with its whole output.
    if (!emulator_command().empty())
        GTEST_SKIP() << "qemu-user keeps a handler of its own for SIGHUP, which the program's "
                        "ignoring it does not remove: the hangup interrupts the program's read, "
                        "which fails, where on a real system the ignored signal never reaches it";
    const Program &p = GetParam();
    const Job job = job_for(p, sample_payload());
    ScratchDir dir;
    RunLimits limits;
    limits.seconds = 20;
    limits.hangup_ignored = true;
    const MidInput m = start_mid_input(p, dir, job.input, limits);
    kill(m.running.pid, SIGHUP);
    // A program that died of it leaves no reader: the write fails, rather
    // than killing the test with SIGPIPE.
    void (*const old_pipe)(int) = signal(SIGPIPE, SIG_IGN);
    const size_t half = job.input.size() / 2;
    const ssize_t rest = static_cast<ssize_t>(job.input.size() - half);
    const bool fed = write(m.feed, job.input.data() + half, rest) == rest;
    close(m.feed);
    signal(SIGPIPE, old_pipe);
    const RunResult r = finish_program(m.running);
    ASSERT_TRUE(m.created) << "the output was never created";
    EXPECT_TRUE(fed);
    expect_run(r, 0, p.summary("in", "out", job.input.size(), job.output.size()));
    EXPECT_TRUE(read_file(dir / "out") == job.output) << "output differs";
}

TEST_P(CliAllPrograms, InterruptLeavesAFileItDidNotCreate) {
    // The program waits for its input (a FIFO nobody writes to) before it
    // creates its output; a file that appears under the output's name
    // meanwhile is someone else's and stays.
    // Whether the program has passed its existence test when the file
    // appears is a matter of timing (an emulator starts slowly): a run that
    // finds the file already there is repeated with a longer wait.
    const Program &p = GetParam();
    const Bytes kept = bytes_of("not this run's");
    RunResult r;
    for (useconds_t wait = 200000; wait <= 6400000; wait *= 2) {
        ScratchDir dir;
        ASSERT_EQ(mkfifo((dir / "in").c_str(), 0600), 0);
        RunLimits limits;
        limits.seconds = 20;
        const Running running = start_program(p.path, {"in", "out"}, dir.path, limits);
        usleep(wait);
        write_file(dir / "out", kept);
        kill(running.pid, SIGTERM);
        r = finish_program(running);
        EXPECT_TRUE(read_file(dir / "out") == kept);
        if (r.exit_status != 1)
            break; // it was past the test, waiting on its input
    }
    EXPECT_EQ(r.exit_status, 128 + SIGTERM) << r.out << r.err;
}

TEST_P(CliAllPrograms, DirectoryAsInputIsAReadError) {
    const Program &p = GetParam();
    ScratchDir dir;
    ASSERT_EQ(mkdir((dir / "d").c_str(), 0700), 0);
    expect_run(run_program(p.path, {"d", "out"}, dir.path), 1, p.read_error);
    EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{"d"}) << "the output was left behind";
    EXPECT_TRUE(list_dir(dir / "d").empty());
}

TEST_P(CliAllPrograms, MissingOutputFolder) {
    const Program &p = GetParam();
    ScratchDir dir;
    write_file(dir / "in", job_for(p, sample_payload()).input);
    expect_run(run_program(p.path, {"in", "no/out"}, dir.path), 1, p.open_output);
    EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{"in"});
}

TEST_P(CliAllPrograms, WriteFailureUnderAFileSizeLimit) {
    // The output goes through a stdio buffer of 4 to 64 KiB. An output far
    // beyond the limit and the largest buffer fails while writing; one that is
    // larger
    // than the limit but smaller than the buffer fails only when the buffer
    // is flushed as the file is closed.
    struct Case {
        const char *name;
        size_t payload_size;
        long long limit;
        bool fits_stdio_buffer;
    };
    const Case cases[] = {
        {"mid-way", 262144, 16384, false},
        {"at the final flush", 2000, 1024, true},
    };
    const Program &p = GetParam();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 rng(static_cast<uint32_t>(c.payload_size));
        const Job job = job_for(p, random_bytes(rng, c.payload_size));
        ASSERT_GT(job.output.size(), static_cast<size_t>(c.limit));
        ASSERT_EQ(job.output.size() < 4096, c.fits_stdio_buffer);
        ScratchDir dir;
        write_file(dir / "in", job.input);
        RunLimits limits;
        limits.file_size = c.limit;
        expect_run(run_program(p.path, {"in", "out"}, dir.path, limits), 1, p.write_error_out,
                   p.write_error_err);
        if (p.write_error_keeps_output) {
            // Everything up to the limit reached the file.
            const Bytes head(job.output.begin(), job.output.begin() + c.limit);
            EXPECT_TRUE(read_file(dir / "out") == head) << "not the stream's first bytes";
        } else {
            EXPECT_FALSE(file_exists(dir / "out")) << "the failed output was not removed";
        }
    }
}

// What the two compressors share beyond the table above: the summary line's
// figures and percentage, and the stream, which both must write identically.
class CliCompressors : public ::testing::TestWithParam<Program> {};

INSTANTIATE_TEST_SUITE_P(Compressors, CliCompressors,
                         ::testing::Values(nibpak_program(), nibbrute_program()), program_name);

TEST_P(CliCompressors, SummaryLinesAndStreams) {
    struct Case {
        const char *in_name;
        const char *out_name;
        Bytes input;
        const char *summary;
        Bytes stream;
    };
    const Bytes zeros(100000, 0);
    const Case cases[] = {
        {"zeros.dat", "zeros.nib", zeros, "zeros.dat -> zeros.nib [12%] (100000 -> 12502)\n",
         compress_buf(zeros)},
        // Over 100%: 2 bytes for 1.
        {"a", "b", bytes_of("A"), "a -> b [200%] (1 -> 2)\n", {0x41, 0x00}},
        // A literal, six back-references of 16 at distance 1, one of 3.
        {"a",
         "b",
         Bytes(100, 'x'),
         "a -> b [16%] (100 -> 16)\n",
         {0x78, 0x00, 0x00, 0xF0, 0x00, 0xF0, 0x00, 0xF0, 0x00, 0xF0, 0x00, 0xF0, 0x00, 0xF0, 0x00,
          0x20}},
        // A literal announcing one pair word: 400 / 3 rounded down.
        {"a", "b", bytes_of("abc"), "a -> b [133%] (3 -> 4)\n", {0x61, 0x01, 0x62, 0x63}},
    };
    const Program &p = GetParam();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.summary);
        ScratchDir dir;
        write_file(dir / c.in_name, c.input);
        expect_run(run_program(p.path, {c.in_name, c.out_name}, dir.path), 0, c.summary);
        EXPECT_TRUE(read_file(dir / c.out_name) == c.stream) << "stream differs";
    }
    EXPECT_EQ(compress_buf(zeros).size(), 12502u);
}

} // namespace
