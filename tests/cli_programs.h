// SPDX-License-Identifier: MIT
//
// The three programs as the command-line tests see them: where each one is,
// its usage text, the message it prints for each outcome that all three share,
// and what it leaves behind. The shared tests run every case on every program
// from this table; each program's own test file covers what only it does.
#ifndef NIBPAK_TESTS_CLI_PROGRAMS_H
#define NIBPAK_TESTS_CLI_PROGRAMS_H

#include "run_program.h"
#include "stream_helpers.h"

#include <stddef.h>
#include <stdint.h>

#include <ostream>
#include <string>
#include <vector>

struct Program {
    std::string name;               // names the instantiated tests
    std::string path;               // the built executable
    bool compresses;                // input raw bytes and output a stream, or the reverse
    std::vector<std::string> usage; // the usage lines, without their newlines
    size_t notice_line;             // index of the free-text line, which need only be non-empty

    // Messages, each printed as one line on standard output.
    std::string missing_input; // the input cannot be opened
    std::string exists;        // the output name is taken
    std::string open_output;   // the output cannot be created
    std::string read_error;    // reading the input fails
    std::string missing_both;  // missing input and existing output: which is judged first
    std::string empty_message; // an empty input file
    int empty_status;          // exit status after an empty input
    bool empty_leaves_output;  // an empty output file stays after an empty input

    // A write, flush or close of the output that fails because the file-size
    // limit (EFBIG) is reached.
    std::string write_error_out;   // printed on standard output
    std::string write_error_err;   // printed on standard error
    bool write_error_keeps_output; // the output keeps the bytes that reached it, else removed

    // The summary line of a successful run, newline included.
    std::string (*summary)(const std::string &in_name, const std::string &out_name,
                           uint64_t in_size, uint64_t out_size);
};

// Lets GoogleTest name a program in its messages.
void PrintTo(const Program &p, std::ostream *os);

const Program &nibunpak_program();
const Program &nibpak_program();
const Program &nibbrute_program();

// An input file for `p` and the exact output file it must produce, made from
// `payload`: for a compressor the payload and its stream, for the
// decompressor the stream and the payload.
struct Job {
    Bytes input;
    Bytes output;
};
Job job_for(const Program &p, const Bytes &payload);

// Checks exit status, standard output and standard error of a run.
void expect_run(const RunResult &r, int status, const std::string &out,
                const std::string &err = "");

// Checks that a run printed exactly the usage text of `p` and exited with 1.
void expect_usage(const Program &p, const RunResult &r);

#endif
