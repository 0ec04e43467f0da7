// SPDX-License-Identifier: MIT
//
// Command-line behaviour of the dictionary trainer: which entries of the
// folder are samples, the dictionary and summary line it writes, and what
// becomes of the output on each refusal and failure. Interrupts are handled
// by the helpers that the other programs' tests cover (cli_shared_test.cpp).
#include "cli_programs.h"

#include "nibpak.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

Program nibdict() {
    Program p;
    p.name = "nibdict";
    p.path = NIBDICT_PATH;
    p.usage = {"nibdict - NIBPAK dictionary trainer - ver 20261005", "", "",
               "usage: nibdict samples_folder dict_file"};
    p.notice_line = 1;
    return p;
}

const char *const NO_SAMPLES = "ERROR: no samples in the folder\n";

// Writes `n` sample files m0000, m0001, ... into `folder` and returns their
// bytes back to back, with their lengths.
Bytes write_samples(const std::string &folder, uint32_t n, std::vector<uint32_t> *lens) {
    std::mt19937 rng(3);
    Bytes all;
    for (uint32_t i = 0; i < n; i++) {
        const Bytes m = concat({bytes_of("{\"node\":" + std::to_string(rng() % 50) + ",\"temp\":" +
                                         std::to_string(rng() % 400) + ",\"status\":\"ok\"}")});
        char name[16];
        snprintf(name, sizeof name, "m%04u", i);
        write_file(folder + "/" + name, m);
        all.insert(all.end(), m.begin(), m.end());
        lens->push_back(static_cast<uint32_t>(m.size()));
    }
    return all;
}

Bytes trained(const Bytes &all, const std::vector<uint32_t> &lens) {
    Bytes dict(4096);
    dict.resize(nibpak_train_dict(dict.data(), 4096, all.data(), lens.data(),
                                  static_cast<uint32_t>(lens.size())));
    return dict;
}

TEST(CliNibdict, PrintsUsageForAnyOtherArgumentCount) {
    const std::vector<std::vector<std::string>> arg_lists = {{}, {"s"}, {"s", "d", "extra"}};
    for (const std::vector<std::string> &args : arg_lists) {
        ScratchDir dir;
        ASSERT_EQ(mkdir((dir / "s").c_str(), 0700), 0);
        expect_usage(nibdict(), run_program(NIBDICT_PATH, args, dir.path));
        EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{"s"});
    }
}

TEST(CliNibdict, TrainsOnTheRegularFilesInNameOrder) {
    // Besides 300 samples: an empty file, a subfolder with a file in it, a
    // link to a sample (a sample again), a dangling link and a FIFO, which
    // must not block the run. Only regular files, each once per name, in
    // name order.
    ScratchDir dir;
    ASSERT_EQ(mkdir((dir / "s").c_str(), 0700), 0);
    std::vector<uint32_t> lens;
    Bytes all = write_samples(dir / "s", 300, &lens);
    write_file(dir / "s/empty", Bytes());
    ASSERT_EQ(mkdir((dir / "s/sub").c_str(), 0700), 0);
    write_file(dir / "s/sub/inner", bytes_of("never read, never read, never read"));
    ASSERT_EQ(symlink("m0007", (dir / "s/n-link").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", (dir / "s/n-dangling").c_str()), 0);
    ASSERT_EQ(mkfifo((dir / "s/fifo").c_str(), 0600), 0);
    const Bytes linked = read_file(dir / "s/m0007");
    all.insert(all.end(), linked.begin(), linked.end()); // "n-link" sorts after "m0299"
    lens.push_back(static_cast<uint32_t>(linked.size()));
    const Bytes dict = trained(all, lens);
    ASSERT_FALSE(dict.empty());

    RunLimits limits;
    limits.seconds = 20;
    char id[16];
    snprintf(id, sizeof id, "%08x", nibpak_dict_id(dict.data(), dict.size()));
    expect_run(run_program(NIBDICT_PATH, {"s", "d"}, dir.path, limits), 0,
               "s -> d (301 samples, " + std::to_string(all.size()) + " bytes -> " +
                   std::to_string(dict.size()) + " bytes, id " + id + ")\n");
    EXPECT_TRUE(read_file(dir / "d") == dict) << "not the trainer's dictionary";
}

TEST(CliNibdict, RefusalsAndFailuresLeaveNoDictionary) {
    // What is left afterwards: the folder's entries and, for an existing
    // output, that file unchanged; never a dictionary of this run.
    struct Case {
        const char *name;
        std::string out;      // the expected message
        bool existing_output; // the output name is taken by a file
        bool samples;         // the folder holds samples
        std::string out_name; // the output's name
        long long file_size;  // a file-size limit, -1 for none
    };
    const Case cases[] = {
        {"existing output", "ERROR: output file already exists\n", true, true, "d", -1},
        {"missing folder", "ERROR: failed to open samples folder\n", false, false, "d", -1},
        {"no samples", NO_SAMPLES, false, false, "d", -1},
        {"missing output folder", "ERROR: failed to open output file\n", false, true, "no/d", -1},
        {"write failure", "ERROR: output file could not be written\n", false, true, "d", 100},
    };
    const Bytes kept = bytes_of("existing content");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        std::vector<std::string> entries;
        if (std::string(c.name) != "missing folder") {
            ASSERT_EQ(mkdir((dir / "s").c_str(), 0700), 0);
            entries.push_back("s");
            write_file(dir / "s/empty", Bytes());
        }
        std::vector<uint32_t> lens;
        if (c.samples)
            write_samples(dir / "s", 200, &lens);
        if (c.existing_output) {
            write_file(dir / c.out_name, kept);
            entries.insert(entries.begin(), c.out_name);
        }
        RunLimits limits;
        limits.file_size = c.file_size;
        expect_run(run_program(NIBDICT_PATH, {"s", c.out_name}, dir.path, limits), 1, c.out);
        EXPECT_EQ(list_dir(dir.path), entries);
        if (c.existing_output) {
            EXPECT_TRUE(read_file(dir / c.out_name) == kept);
        }
    }
}

TEST(CliNibdict, SamplesBeyond16MebibytesAreRefused) {
    ScratchDir dir;
    ASSERT_EQ(mkdir((dir / "s").c_str(), 0700), 0);
    write_file(dir / "s/a", Bytes(8 << 20, 'a'));
    write_file(dir / "s/b", Bytes((8 << 20) + 1, 'b'));
    expect_run(run_program(NIBDICT_PATH, {"s", "d"}, dir.path), 1,
               "ERROR: samples too large (more than 16 MiB in all)\n");
    EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{"s"});
}

} // namespace
