// SPDX-License-Identifier: MIT
//
// File helpers shared by the three programs. The output is created
// exclusively and recorded for removal on an interrupt (interrupt.h) until it
// is closed or removed through these helpers.
#include "file_io.h"

#include "interrupt.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool output_exists(const char *name) {
    // The name is looked up, never opened: opening a FIFO would wait for a
    // writer, and opening a device may have effects of its own.
    struct stat st;
    return lstat(name, &st) == 0;
}

create_result create_output(const char *name, bool append, FILE **out) {
    *out = nullptr;
    // O_EXCL fails on any existing name, a dangling symbolic link included,
    // so an existing file is never truncated and no link target is created.
    int flags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;
    if (append)
        flags |= O_APPEND;
    // From the creation on, an interrupt removes the file: no signal may come
    // between the two.
    block_interrupts();
    const int fd = open(name, flags, 0666);
    const int open_errno = errno;
    if (fd >= 0)
        own_output(name, fd);
    unblock_interrupts();
    if (fd < 0)
        return open_errno == EEXIST ? CREATE_EXISTS : CREATE_FAILED;
    FILE *f = fdopen(fd, append ? "ab" : "wb");
    if (f == nullptr) {
        close(fd);
        remove_output(name);
        return CREATE_FAILED;
    }
    *out = f;
    return CREATE_OK;
}

bool open_compressor_files(const char *in_name, const char *out_name, FILE **input, FILE **output) {
    if (output_exists(out_name)) {
        printf("ERROR: output file already exists\n");
        return false;
    }
    *input = fopen(in_name, "rb");
    if (*input == nullptr) {
        printf("ERROR: failed to open input file\n");
        return false;
    }
    const create_result created = create_output(out_name, false, output);
    if (created != CREATE_OK) {
        fclose(*input);
        *input = nullptr;
        printf(created == CREATE_EXISTS ? "ERROR: output file already exists\n"
                                        : "ERROR: failed to open output file\n");
        return false;
    }
    return true;
}

bool close_output(FILE *f) {
    const bool flushed = fflush(f) == 0;
    const int saved = errno;
    const bool closed = fclose(f) == 0;
    disown_output();
    if (!flushed)
        errno = saved;
    return flushed && closed;
}

void remove_output(const char *name) {
    disown_output();
    remove(name);
}
