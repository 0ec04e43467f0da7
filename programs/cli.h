// SPDX-License-Identifier: MIT
//
// What the three programs print alike: the usage text when the arguments are
// not exactly two file names, and the compressors' summary line.
#ifndef NIBPAK_PROGRAMS_CLI_H
#define NIBPAK_PROGRAMS_CLI_H

#include <stdint.h>

// True when the command line holds exactly two arguments. Otherwise prints
// the lines of `usage` (a null-terminated list, each printed with a newline)
// on standard output and returns false.
bool two_file_names(int argc, const char *const usage[]);

// Prints a compressor's result: the summary line
// "<in_name> -> <out_name> [P%] (<in_total> -> <out_total>)" with
// P = 100 * out_total / in_total rounded down, or the message for an empty
// input when in_total is 0.
void print_compressor_summary(const char *in_name, const char *out_name, uint64_t in_total,
                              uint64_t out_total);

#endif
