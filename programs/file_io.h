// SPDX-License-Identifier: MIT
//
// File helpers shared by the three programs: the output existence probe,
// exclusive creation of the output, a close that reports whether every byte
// reached the file, and removal of the output.
#ifndef NIBPAK_PROGRAMS_FILE_IO_H
#define NIBPAK_PROGRAMS_FILE_IO_H

#include <stdio.h>

// True when anything has the name `name`: a file, a folder, a FIFO, a device,
// a symbolic link (even one that points nowhere). The name is not opened, so
// the test neither waits nor has effects. The first test for an existing
// output.
bool output_exists(const char *name);

enum create_result {
    CREATE_OK,     // created empty; *out holds the stream
    CREATE_EXISTS, // something, a dangling symbolic link included, has that name
    CREATE_FAILED, // any other failure (missing folder, no permission, ...)
};

// Creates `name` for writing, only if nothing has that name yet (never
// truncating, and never following a symbolic link). With `append` the stream
// is opened in append mode. On CREATE_OK *out holds the stream; otherwise
// nothing was created and *out is null. From its creation until
// close_output() or remove_output(), an interrupt removes the file.
create_result create_output(const char *name, bool append, FILE **out);

// Opens the files of a compressor run in the order that fixes which message a
// run with several problems prints: the output's existence probe, the input
// ("rb"), then the output, created exclusively. On failure prints the one
// message ("ERROR: output file already exists", "ERROR: failed to open input
// file" or "ERROR: failed to open output file"), leaves nothing open and
// nothing created, and returns false.
bool open_compressor_files(const char *in_name, const char *out_name, FILE **input, FILE **output);

// Flushes and closes the output `f`; true when every buffered byte reached
// the file and the close succeeded. errno tells the cause of a failure. The
// file is no longer removed on an interrupt.
bool close_output(FILE *f);

// Removes the output file `name` (after closing it).
void remove_output(const char *name);

#endif
