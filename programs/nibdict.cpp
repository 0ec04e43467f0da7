// SPDX-License-Identifier: MIT
//
// nibdict: trains a dictionary for small messages.
//
//   nibdict samples_folder dict_file
//
// Each regular file of the folder is one sample message (a symbolic link to
// a regular file counts as one); empty files, subfolders (not descended
// into), links that lead nowhere or elsewhere, FIFOs and devices are passed
// over without being read. The samples are taken in the byte order of their
// names, so the same folder always gives the same dictionary. It writes the
// dictionary, up to 4096 bytes, that nibpak_train_dict() makes of them.
// At most MAX_SAMPLES samples and MAX_SAMPLE_BYTES bytes in all are taken;
// a folder with more is refused. The output is created exclusively before
// the samples are read (so a name that cannot be used is reported at once),
// and removed when the run fails or is interrupted.
#include "cli.h"
#include "file_io.h"
#include "interrupt.h"
#include "nibpak.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

// Limits of one run: the trainer takes 4 bytes of memory per sample byte and
// up to about 120 MiB besides, so 16 MiB of samples need about 200 MiB and
// 5 seconds.
static constexpr uint32_t MAX_SAMPLES = 1000000;
static constexpr uint32_t MAX_SAMPLE_BYTES = 16u << 20;

static const char *const USAGE[] = {
    "nibdict - NIBPAK dictionary trainer - ver 20261005",
    "Copyright (c) 2026 The nibpak authors; MIT License",
    "",
    "usage: nibdict samples_folder dict_file",
    nullptr,
};

// The samples read so far, back to back, and their lengths.
struct samples {
    uint8_t *bytes = nullptr;
    uint32_t total = 0;
    uint32_t room = 0;
    std::vector<uint32_t> lens;
};

// Appends the rest of the file `fd` to `s`; false with errno set on a read
// error, true otherwise, with *too_large set when the samples pass
// MAX_SAMPLE_BYTES (what was read stays, the rest is not read).
static bool read_sample(int fd, samples *s, bool *too_large) {
    const uint32_t start = s->total;
    for (;;) {
        if (s->room - s->total < 65536) {
            const uint32_t room = s->room == 0 ? (1u << 20) : s->room * 2;
            uint8_t *grown = static_cast<uint8_t *>(realloc(s->bytes, room + 1u));
            if (grown == nullptr) {
                errno = ENOMEM;
                return false;
            }
            s->bytes = grown;
            s->room = room;
        }
        const ssize_t n = read(fd, s->bytes + s->total, s->room - s->total);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            break;
        s->total += static_cast<uint32_t>(n);
        if (s->total > MAX_SAMPLE_BYTES) {
            *too_large = true;
            return true;
        }
    }
    if (s->total > start)
        s->lens.push_back(s->total - start);
    return true;
}

enum read_result { READ_OK, READ_FAILED, READ_NO_MEMORY, READ_TOO_MANY, READ_TOO_LARGE };

// Reads every sample of the open folder `dir` into `s`, passing over what is
// not a regular file, empty files and the output itself (`out_st`).
static read_result read_samples(DIR *dir, const struct stat &out_st, samples *s) {
    std::vector<std::string> names;
    errno = 0;
    while (const dirent *e = readdir(dir)) {
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
            names.push_back(e->d_name);
        errno = 0;
    }
    if (errno != 0)
        return READ_FAILED;
    std::sort(names.begin(), names.end());
    for (const std::string &name : names) {
        // Opened without waiting (a FIFO would wait for a writer), then
        // judged by what was opened, so nothing can swap in between.
        const int fd = openat(dirfd(dir), name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ENOENT || errno == ELOOP || errno == ENXIO)
                continue; // a dangling or looping link, a socket: not a sample
            return READ_FAILED;
        }
        struct stat st;
        bool too_large = false;
        bool ok = fstat(fd, &st) == 0;
        const bool is_sample = ok && S_ISREG(st.st_mode) &&
                               !(st.st_dev == out_st.st_dev && st.st_ino == out_st.st_ino);
        if (is_sample) {
            if (s->lens.size() == MAX_SAMPLES && st.st_size > 0) {
                close(fd);
                return READ_TOO_MANY;
            }
            ok = read_sample(fd, s, &too_large);
        }
        const int saved = errno;
        close(fd);
        if (!ok)
            return saved == ENOMEM ? READ_NO_MEMORY : READ_FAILED;
        if (too_large)
            return READ_TOO_LARGE;
    }
    return READ_OK;
}

int main(int argc, char **argv) {
    if (!two_file_names(argc, USAGE))
        return 1;
    const char *in_name = argv[1];
    const char *out_name = argv[2];
    catch_interrupts();

    if (output_exists(out_name)) {
        printf("ERROR: output file already exists\n");
        return 1;
    }
    DIR *dir = opendir(in_name);
    if (dir == nullptr) {
        printf("ERROR: failed to open samples folder\n");
        return 1;
    }
    FILE *output = nullptr;
    const create_result created = create_output(out_name, false, &output);
    if (created != CREATE_OK) {
        closedir(dir);
        printf(created == CREATE_EXISTS ? "ERROR: output file already exists\n"
                                        : "ERROR: failed to open output file\n");
        return 1;
    }

    // Every failure below removes the output, with one of these messages.
    const char *failure = nullptr;
    samples s;
    struct stat out_st;
    if (fstat(fileno(output), &out_st) != 0)
        failure = "ERROR: failed to open output file";
    if (failure == nullptr) {
        switch (read_samples(dir, out_st, &s)) {
        case READ_OK:
            break;
        case READ_FAILED:
            failure = "ERROR: failed to read samples";
            break;
        case READ_NO_MEMORY:
            failure = "ERROR: out of memory";
            break;
        case READ_TOO_MANY:
            failure = "ERROR: too many samples (more than 1000000 files)";
            break;
        case READ_TOO_LARGE:
            failure = "ERROR: samples too large (more than 16 MiB in all)";
            break;
        }
    }
    closedir(dir);
    if (failure == nullptr && s.lens.empty())
        failure = "ERROR: no samples in the folder";

    uint8_t dict[NIBPAK_MAX_DIST];
    uint32_t dict_len = 0;
    if (failure == nullptr) {
        dict_len = nibpak_train_dict(dict, sizeof dict, s.bytes, s.lens.data(),
                                     static_cast<uint32_t>(s.lens.size()));
        // With samples within the limits, the trainer fails only for memory.
        if (dict_len == 0)
            failure = "ERROR: out of memory";
    }
    free(s.bytes);
    if (failure == nullptr && fwrite(dict, 1, dict_len, output) != dict_len)
        failure = "ERROR: output file could not be written";
    // Bytes still buffered must reach the file before success is reported.
    const bool closed = close_output(output);
    if (failure == nullptr && !closed)
        failure = "ERROR: output file could not be written";
    if (failure != nullptr) {
        // A partial or empty dictionary would decode other streams wrongly
        // without complaint: it is removed.
        printf("%s\n", failure);
        remove_output(out_name);
        return 1;
    }
    printf("%s -> %s (%u samples, %u bytes -> %u bytes, id %08x)\n", in_name, out_name,
           static_cast<unsigned>(s.lens.size()), s.total, dict_len, nibpak_dict_id(dict, dict_len));
    return 0;
}
