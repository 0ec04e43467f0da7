// SPDX-License-Identifier: MIT
//
// Helpers for the tests of dictionaries and flush points: the stream of an
// input after a dictionary, with flush points, from the compression calls and
// from the exhaustive encoder, and the word decoder run over a buffer that
// holds the dictionary right before the output.
#ifndef NIBPAK_TESTS_DICTIONARY_HELPERS_H
#define NIBPAK_TESTS_DICTIONARY_HELPERS_H

#include "stream_helpers.h"

#include <stddef.h>
#include <stdint.h>

#include <random>
#include <vector>

// How compress_pieces() feeds a context: parts of 1..max_part input bytes,
// and every call (nibpak_compress, nibpak_flush, nibpak_finish) offered a
// room of min_room..max_room bytes (min_room at least NIBPAK_MIN_ROOM).
struct Feeding {
    uint32_t max_part;
    uint32_t min_room;
    uint32_t max_room;
};

// Parts of any size with ample room.
constexpr Feeding AMPLE = {1u << 20, 1u << 16, 1u << 16};

// The stream of `input` from one context, placed once and reset for each
// call, primed with `dict` (none when empty): the bytes up to each offset of
// `flushes` (non-decreasing, at most input.size()) given to nibpak_compress()
// as `feeding` says and followed by nibpak_flush() until it returns 0, then
// the rest and nibpak_finish(). *piece_ends, when not null, receives the
// stream's length after each flush. A call that fails or stalls fails the
// test.
Bytes compress_pieces(const Bytes &dict, const Bytes &input, const std::vector<size_t> &flushes,
                      std::mt19937 &rng, const Feeding &feeding = AMPLE,
                      std::vector<size_t> *piece_ends = nullptr);

// The exhaustive encoder's stream of the same, through its feeding loop in
// memory.
Bytes brute_pieces(const Bytes &dict, const Bytes &input, const std::vector<size_t> &flushes);

// nibpak_compress_buf_dict() with ample room. Fails the test on error.
Bytes compress_buf_dict(const Bytes &input, const Bytes &dict);

// Decodes `stream` word by word with nibpak_dec_word() into one buffer that
// holds the dictionary's last 4096 bytes (or fewer) right before the output,
// `start` at the first of them. Sets *ok to false when a word fails or the
// stream ends inside a word or with pair words pending.
Bytes decode_after(const Bytes &dict, const Bytes &stream, bool *ok);

// The bytes that follow one another in `parts`, in order.
Bytes joined(const std::vector<Bytes> &parts);

#endif
