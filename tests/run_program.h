// SPDX-License-Identifier: MIT
//
// Runs one of the real programs as a child process, for the command-line
// tests (through an emulator in a cross build): arguments, working folder,
// optional file-size limit (with SIGXFSZ ignored, so a write past the limit
// fails with EFBIG instead of killing the program), optional address-space
// limit, a time bound (so a program that hangs fails its test instead of
// stopping the suite) and SIGHUP ignored from the start; captures standard
// output and standard error.
#ifndef NIBPAK_TESTS_RUN_PROGRAM_H
#define NIBPAK_TESTS_RUN_PROGRAM_H

#include "stream_helpers.h"

#include <string>
#include <vector>

struct RunResult {
    int exit_status; // the exit status, or 128 + signal number
    std::string out; // standard output
    std::string err; // standard error
};

struct RunLimits {
    long long file_size = -1;     // RLIMIT_FSIZE in bytes, -1 for none
    long long address_space = -1; // RLIMIT_AS in bytes, -1 for none
    unsigned seconds = 0;         // then SIGALRM ends a program that hangs; 0: no bound
    bool hangup_ignored = false;  // started with SIGHUP ignored, as nohup starts a program
};

// The command, with its arguments, that runs a program of the build: empty
// for a native build; in a cross build the emulator that also runs the tests
// (PROGRAM_EMULATOR, words separated by spaces, an absolute path first).
// Limits set for a program then apply to the emulator's process.
std::vector<std::string> emulator_command();

RunResult run_program(const std::string &path, const std::vector<std::string> &args,
                      const std::string &workdir, const RunLimits &limits = RunLimits());

// The same in two steps, for a test that acts on the program while it runs:
// start_program() returns at once; finish_program() waits for the exit.
struct Running {
    int pid;
    std::string capture; // folder of the captured output streams
};
Running start_program(const std::string &path, const std::vector<std::string> &args,
                      const std::string &workdir, const RunLimits &limits = RunLimits());
RunResult finish_program(const Running &running);

// A fresh empty folder under the system's temporary folder, removed with
// everything in it when the ScratchDir goes out of scope.
struct ScratchDir {
    std::string path;
    ScratchDir();
    ~ScratchDir();
    std::string operator/(const std::string &name) const {
        return path + "/" + name;
    }
};

void write_file(const std::string &path, const Bytes &data);
Bytes read_file(const std::string &path);
bool file_exists(const std::string &path); // anything with that name, dangling links included

// The names in a folder (without "." and ".."), sorted.
std::vector<std::string> list_dir(const std::string &path);

#endif
