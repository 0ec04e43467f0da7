// SPDX-License-Identifier: MIT
//
// The usage text and summary line shared by the programs.
#include "cli.h"

#include <stdio.h>

bool two_file_names(int argc, const char *const usage[]) {
    if (argc == 3)
        return true;
    for (const char *const *line = usage; *line != nullptr; line++)
        printf("%s\n", *line);
    return false;
}

void print_compressor_summary(const char *in_name, const char *out_name, uint64_t in_total,
                              uint64_t out_total) {
    if (in_total == 0) {
        printf("ERROR: input file appears to be empty (compressed to nothing)\n");
        return;
    }
    // The totals are 64-bit, so 100 times a total cannot wrap.
    printf("%s -> %s [%llu%%] (%llu -> %llu)\n", in_name, out_name,
           static_cast<unsigned long long>(out_total * 100 / in_total),
           static_cast<unsigned long long>(in_total), static_cast<unsigned long long>(out_total));
}
