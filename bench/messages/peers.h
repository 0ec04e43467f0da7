// SPDX-License-Identifier: MIT
//
// The peers of the small-message benchmark, each message compressed alone
// with a dictionary: raw deflate at level 9 with a preset dictionary (zlib),
// zstd at level 19 with a dictionary it trained itself, in its smallest
// frame, and LZ4 HC at its highest level with a dictionary.
#ifndef NIBPAK_BENCH_PEERS_H
#define NIBPAK_BENCH_PEERS_H

#include "message_sets.h"

#include <stdint.h>

#include <string>
#include <vector>

// Total compressed bytes of `messages`, each compressed alone with `dict`
// (empty for none). 0 when a compression call fails.
uint64_t deflate_total(const std::vector<Message> &messages, const std::string &dict);
uint64_t lz4hc_total(const std::vector<Message> &messages, const std::string &dict);

// zstd's own dictionary of at most `capacity` bytes, trained on `train`
// (empty when its trainer fails), and the messages compressed at level 19
// with it, in frames with no checksum, no content size and no dictionary id;
// with `magicless`, also without the frame's 4-byte magic number.
std::string zstd_train(const std::vector<Message> &train, size_t capacity);
uint64_t zstd_total(const std::vector<Message> &messages, const std::string &dict, bool magicless);

#endif
