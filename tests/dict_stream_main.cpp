// SPDX-License-Identifier: MIT
//
// nibpak_dict_stream dict message stream: writes a stream of the message
// with the dictionary (see dict_stream.h) to a new file, for the firmware's
// test vectors and the Cortex-M benchmark. Exit status 0 on success, 1 on
// any failure (with a line on standard error).
#include "dict_stream.h"

#include <stdio.h>

#include <fstream>
#include <iterator>
#include <vector>

static bool read_file(const char *path, std::vector<uint8_t> *out) {
    std::ifstream f(path, std::ios::binary);
    if (!f)
        return false;
    out->assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return !f.bad();
}

int main(int argc, char **argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: nibpak_dict_stream dict message stream\n");
        return 1;
    }
    std::vector<uint8_t> dict, message;
    if (!read_file(argv[1], &dict) || !read_file(argv[2], &message)) {
        fprintf(stderr, "nibpak_dict_stream: cannot read %s or %s\n", argv[1], argv[2]);
        return 1;
    }
    bool ok = false;
    const std::vector<uint8_t> stream = dict_stream(dict, message, &ok);
    FILE *f = ok ? fopen(argv[3], "wbx") : nullptr;
    if (f == nullptr) {
        fprintf(stderr, "nibpak_dict_stream: cannot write %s\n", argv[3]);
        return 1;
    }
    const bool written = fwrite(stream.data(), 1, stream.size(), f) == stream.size();
    if (fclose(f) != 0 || !written) {
        fprintf(stderr, "nibpak_dict_stream: cannot write %s\n", argv[3]);
        remove(argv[3]);
        return 1;
    }
    return 0;
}
