// SPDX-License-Identifier: MIT
//
// Streams with a dictionary, made with the compressor's calls without one,
// for the tests, the firmware's test vectors and the Cortex-M benchmark
// (through the nibpak_dict_stream program).
#ifndef NIBPAK_TESTS_DICT_STREAM_H
#define NIBPAK_TESTS_DICT_STREAM_H

#include <stdint.h>

#include <vector>

// A valid stream of `message` with `dict` as its dictionary: the stream that
// nibpak_compress_buf() writes for the dictionary followed by the message,
// less its words up to the first word boundary, with no pair words pending,
// at or past the dictionary's end; the message's bytes that those words
// decode to go first, as literals. So its back-references reach into the
// dictionary wherever the compressor found them there (within its last 4096
// bytes), but it is not the stream that compressing with the dictionary
// writes. Empty for an empty message; false in *ok when the compressor fails.
std::vector<uint8_t> dict_stream(const std::vector<uint8_t> &dict,
                                 const std::vector<uint8_t> &message, bool *ok);

#endif
