// SPDX-License-Identifier: MIT
//
// File helpers shared by the three programs: the output existence probe,
// exclusive creation of the output, and a close that reports whether every
// byte reached the file.
#ifndef NIBPAK_PROGRAMS_FILE_IO_H
#define NIBPAK_PROGRAMS_FILE_IO_H

#include <stdio.h>

// True when `name` opens for reading: the first test for an existing output.
bool output_exists(const char *name);

enum create_result {
    CREATE_OK,     // created empty; *out holds the stream
    CREATE_EXISTS, // something, a dangling symbolic link included, has that name
    CREATE_FAILED, // any other failure (missing folder, no permission, ...)
};

// Creates `name` for writing, only if nothing has that name yet (never
// truncating, and never following a symbolic link). With `append` the stream
// is opened in append mode. On CREATE_OK *out holds the stream; otherwise
// nothing was created and *out is null.
create_result create_output(const char *name, bool append, FILE **out);

// Flushes and closes `f`; true when every buffered byte reached the file and
// the close succeeded. errno tells the cause of a failure.
bool close_output(FILE *f);

#endif
