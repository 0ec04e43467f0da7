// SPDX-License-Identifier: MIT
//
// The table of the three programs for the command-line tests, and the checks
// that every command-line test uses.
#include "cli_programs.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <string.h>

// Builds the expected results that command-line runs are compared with. One Program record per
// executable is filled by a maker function and handed out by an accessor as a shared constant;
// job_for turns a payload into the input and output files for such a record, and expect_run and
// expect_usage compare a finished run with the expected text. The two summary functions are
// reached through the record's function pointer.
static std::string compressor_summary(const std::string &in_name, const std::string &out_name,
                                      uint64_t in_size, uint64_t out_size) {
    // The percentage is rounded down: 3 bytes packed into 4 give 400 / 3, printed as 133. in_size
    // must not be 0, since it is the divisor.
    return in_name + " -> " + out_name + " [" + std::to_string(out_size * 100 / in_size) + "%] (" +
           std::to_string(in_size) + " -> " + std::to_string(out_size) + ")\n";
}

static std::string decompressor_summary(const std::string &in_name, const std::string &out_name,
                                        uint64_t in_size, uint64_t out_size) {
    return in_name + " (" + std::to_string(in_size) + " bytes) -> " + out_name + " (" +
           std::to_string(out_size) + " bytes)\n";
}

static Program make_nibunpak() {
    // The bool, integer and pointer members start out indeterminate, so each one has to be
    // assigned before the record is returned.
    Program p;
    p.name = "nibunpak";
    p.path = NIBUNPAK_PATH;
    p.compresses = false;
    p.usage = {"nibunpak - NIBPAK decompressor (reference C implementation) - ver 20261007", "", "",
               "usage: nibunpak file.nib file.out"};
    // Zero-based: the second usage entry is an empty placeholder whose text is not compared.
    p.notice_line = 1;
    p.missing_input = "failed to open input file\n";
    p.exists = "error: output file already exists\n";
    p.open_output = "failed to open output file\n";
    p.read_error = "error: failed to read input file\n";
    // Copies the text, so missing_input must already be set.
    p.missing_both = p.missing_input; // the input is judged first
    p.empty_message = "input file does not contain a valid nibpak stream\n";
    p.empty_status = 1;
    p.empty_leaves_output = false;
    p.write_error_out = "";
    // The reason text comes from the C library of the test process, so it is not spelled out here.
    p.write_error_err =
        std::string("ERROR: fwrite() to destination failed - ") + strerror(EFBIG) + "\n";
    p.write_error_keeps_output = false;
    p.summary = decompressor_summary;
    return p;
}

// The two compressors differ only in their name and usage text.
static Program make_compressor(const std::string &name, const std::string &path,
                               const std::vector<std::string> &usage) {
    Program p;
    p.name = name;
    p.path = path;
    p.compresses = true;
    p.usage = usage;
    p.notice_line = 1;
    p.missing_input = "ERROR: failed to open input file\n";
    p.exists = "ERROR: output file already exists\n";
    p.open_output = "ERROR: failed to open output file\n";
    p.read_error = "ERROR: failed to read input file\n";
    p.missing_both = p.exists; // the output is judged first
    p.empty_message = "ERROR: input file appears to be empty (compressed to nothing)\n";
    // An empty input still counts as success, although the message says ERROR.
    p.empty_status = 0;
    p.empty_leaves_output = true;
    p.write_error_out = "ERROR: output file could not be written\n";
    p.write_error_err = "";
    p.write_error_keeps_output = true;
    p.summary = compressor_summary;
    return p;
}

const Program &nibunpak_program() {
    // Built on the first call, so it is ready even when another static initialiser asks for it;
    // the reference stays valid afterwards.
    static const Program p = make_nibunpak();
    return p;
}

const Program &nibpak_program() {
    static const Program p = make_compressor(
        "nibpak", NIBPAK_PATH,
        {"nibpak - NIBPAK compressor - ver 20261005", "", "", "usage: nibpak file_in file_out"});
    return p;
}

const Program &nibbrute_program() {
    static const Program p =
        make_compressor("nibbrute", NIBBRUTE_PATH,
                        {"nibbrute - NIBPAK compressor (crude reference) - ver 20261005", "", "",
                         "usage: nibbrute file_in file_out", "",
                         "NOTE: This is a very crude and slow implementation, meant only to",
                         "      validate the correctness of nibpak output."});
    return p;
}

void PrintTo(const Program &p, std::ostream *os) {
    *os << p.name;
}

Job job_for(const Program &p, const Bytes &payload) {
    // Both directions use the same stream; only the roles of input and output swap.
    const Bytes stream = compress_buf(payload);
    return p.compresses ? Job{payload, stream} : Job{stream, payload};
}

void expect_run(const RunResult &r, int status, const std::string &out, const std::string &err) {
    // These checks don't stop at a failure, so one run can report all three mismatches.
    EXPECT_EQ(r.exit_status, status) << "stdout: " << r.out << "stderr: " << r.err;
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(r.err, err);
}

void expect_usage(const Program &p, const RunResult &r) {
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, "");
    std::vector<std::string> lines;
    size_t start = 0;
    // Only text ended by a newline becomes a line, and start ends up just past the last newline.
    // For "a\nb" that gives one line and start 2 against size 3, which the next check reports.
    for (size_t nl; (nl = r.out.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(r.out.substr(start, nl - start));
    EXPECT_EQ(start, r.out.size()) << "the last line has no newline";
    // Stops this function on a count mismatch, which keeps p.usage[i] in range below.
    ASSERT_EQ(lines.size(), p.usage.size()) << r.out;
    for (size_t i = 0; i < lines.size(); i++) {
        if (i == p.notice_line) {
            EXPECT_NE(lines[i], "") << "the notice line is empty";
        } else {
            EXPECT_EQ(lines[i], p.usage[i]) << "line " << i + 1;
        }
    }
}
