// SPDX-License-Identifier: MIT
#include "run_program.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>

// A file that cannot be opened gives an empty string, the same as an empty file.
static std::string slurp(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Splits on spaces alone, with no quoting, and drops empty words, so "a  b" gives "a" and "b".
std::vector<std::string> emulator_command() {
    std::vector<std::string> words;
    std::string word;
    // The added space ends the last word, which would otherwise never be pushed.
    for (const char c : std::string(PROGRAM_EMULATOR) + " ") {
        if (c != ' ') {
            word += c;
        } else if (!word.empty()) {
            words.push_back(word);
            word.clear();
        }
    }
    return words;
}

Running start_program(const std::string &path, const std::vector<std::string> &args,
                      const std::string &workdir, const RunLimits &limits) {
    Running running;
    const char *tmp = getenv("TMPDIR");
    std::string templ =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/nibpak-run-XXXXXX";
    // mkdtemp() overwrites the X's in place, so templ holds the real folder name only after this
    // call.
    if (mkdtemp(&templ[0]) == nullptr)
        ADD_FAILURE() << "mkdtemp failed";
    running.capture = templ;
    const std::string out_path = running.capture + "/stdout";
    const std::string err_path = running.capture + "/stderr";
    // argv will hold pointers into these strings, so words must not change once argv is filled,
    // and must live until the child's execv().
    std::vector<std::string> words = emulator_command();
    words.push_back(path);
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (const std::string &w : words)
        argv.push_back(const_cast<char *>(w.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // From here on relative names resolve against workdir, including the program's own path,
        // since execv() does not search PATH. The child leaves with _exit(), which does not flush
        // the stdio buffers it inherited from the test process.
        if (chdir(workdir.c_str()) != 0)
            _exit(126);
        const int out_fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err_fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out_fd < 0 || err_fd < 0 || dup2(out_fd, 1) < 0 || dup2(err_fd, 2) < 0)
            _exit(126);
        // Zero is a real limit; only a negative value means none. The limit also covers the
        // captured output, as both streams go to regular files.
        if (limits.file_size >= 0) {
            signal(SIGXFSZ, SIG_IGN); // an ignored signal stays ignored across exec
            const rlimit r = {static_cast<rlim_t>(limits.file_size),
                              static_cast<rlim_t>(limits.file_size)};
            setrlimit(RLIMIT_FSIZE, &r);
        }
        if (limits.address_space >= 0) {
            const rlimit r = {static_cast<rlim_t>(limits.address_space),
                              static_cast<rlim_t>(limits.address_space)};
            setrlimit(RLIMIT_AS, &r);
        }
        if (limits.hangup_ignored)
            signal(SIGHUP, SIG_IGN);
        // alarm(0) sets no alarm.
        alarm(limits.seconds); // a pending alarm survives exec
        execv(argv[0], argv.data());
        // Reached only when execv() fails. The caller sees 127 as an ordinary exit status, like
        // the 126 of a failed setup.
        _exit(127);
    }
    running.pid = pid;
    return running;
}

// Call it once for each Running: it reaps the child and deletes the capture folder.
RunResult finish_program(const Running &running) {
    int status = 0;
    waitpid(running.pid, &status, 0);
    RunResult r;
    // A program ended by SIGALRM, signal 14 on Linux, gives 128 + 14 = 142.
    r.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // Read after the wait, when the program has written all its output.
    r.out = slurp(running.capture + "/stdout");
    r.err = slurp(running.capture + "/stderr");
    const std::string cmd = "rm -rf '" + running.capture + "'";
    if (system(cmd.c_str()) != 0)
        fprintf(stderr, "could not remove %s\n", running.capture.c_str());
    return r;
}

RunResult run_program(const std::string &path, const std::vector<std::string> &args,
                      const std::string &workdir, const RunLimits &limits) {
    return finish_program(start_program(path, args, workdir, limits));
}

ScratchDir::ScratchDir() {
    const char *tmp = getenv("TMPDIR");
    std::string templ =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/nibpak-test-XXXXXX";
    if (mkdtemp(&templ[0]) == nullptr)
        ADD_FAILURE() << "mkdtemp failed";
    path = templ;
}

ScratchDir::~ScratchDir() {
    // Permission bits set by a test must not stop the clean-up.
    const std::string cmd = "chmod -R u+rwx '" + path + "' 2>/dev/null; rm -rf '" + path + "'";
    // The shell returns the status of its last command, so a failed chmod does not count, only a
    // failed rm.
    if (system(cmd.c_str()) != 0)
        fprintf(stderr, "could not remove %s\n", path.c_str());
}

// Replaces existing content. ASSERT_TRUE returns from the function on failure, which is why it
// must be void.
void write_file(const std::string &path, const Bytes &data) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(data.size()));
    ASSERT_TRUE(f.good()) << path;
}

// A missing file reads as empty; file_exists() tells the two apart.
Bytes read_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

bool file_exists(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// A folder that cannot be opened gives an empty list, as an empty one does.
std::vector<std::string> list_dir(const std::string &path) {
    std::vector<std::string> names;
    DIR *d = opendir(path.c_str());
    if (d == nullptr)
        return names;
    while (const dirent *e = readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..")
            names.push_back(n);
    }
    closedir(d);
    // readdir() promises no order, so sorting lets tests compare the list directly.
    std::sort(names.begin(), names.end());
    return names;
}
