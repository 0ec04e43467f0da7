// SPDX-License-Identifier: MIT
//
// The small-message benchmark: per-message sizes, as % of the original, of
// messages compressed one at a time, without and with a dictionary, against
// the peers with theirs. Not a test.
//
//   messages [seed [messages]]
//
// For every set (message_sets.h; seed 2 and 2,000 training and 2,000 test
// messages unless told otherwise) it trains a dictionary with
// nibpak_train_dict() on the training messages and prints, for the test
// messages:
//   - nibpak alone: nibpak_compress_buf() on each message;
//   - nibpak with the dictionary: nibpak_compress_buf_dict() on each;
//   - flushed: one stream primed with the dictionary, nibpak_flush() after
//     every message (a link that delivers in order), and what a flush costs
//     per message against the same stream unflushed;
//   - raw deflate -9 and LZ4 HC (level 12) with a 4 KiB dictionary, the
//     better of nibpak's and zstd's for each (marked n or z);
//   - zstd -19 with the 4 KiB dictionary that its own trainer makes, frames
//     with no checksum, content size or dictionary id (and without the magic
//     number, as a second row);
// then the trainer's time. Every stream with the dictionary is decoded with
// it and compared.
#include "message_sets.h"
#include "peers.h"

#include "nibpak.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

struct Row {
    std::string name;
    std::vector<std::string> cells;
};

uint64_t bytes_of(const std::vector<Message> &messages) {
    uint64_t n = 0;
    for (const Message &m : messages)
        n += m.size();
    return n;
}

std::string pct(uint64_t size, uint64_t original) {
    char buf[32];
    snprintf(buf, sizeof buf, "%.1f",
             100.0 * static_cast<double>(size) / static_cast<double>(original));
    return buf;
}

const uint8_t *data_of(const std::string &s) {
    return reinterpret_cast<const uint8_t *>(s.data());
}

// Total stream bytes of each message compressed alone (with `dict`, or none
// when empty); exits on any failure, and on a stream that does not decode
// back with the dictionary.
uint64_t nibpak_alone_total(const std::vector<Message> &messages, const std::string &dict) {
    std::vector<uint8_t> out;
    std::vector<uint8_t> back;
    uint64_t total = 0;
    for (const Message &m : messages) {
        const uint32_t len = static_cast<uint32_t>(m.size());
        out.resize(NIBPAK_COMPRESS_BOUND(len));
        const uint32_t n =
            dict.empty() ? nibpak_compress_buf(out.data(), static_cast<uint32_t>(out.size()),
                                               data_of(m), len)
                         : nibpak_compress_buf_dict(out.data(), static_cast<uint32_t>(out.size()),
                                                    data_of(m), len, data_of(dict),
                                                    static_cast<uint32_t>(dict.size()));
        if (n == NIBPAK_COMPRESS_ERROR) {
            fprintf(stderr, "messages: compression failed\n");
            exit(1);
        }
        back.resize(m.size());
        const int32_t d = nibpak_dec_buf_dict(back.data(), len, out.data(), n, data_of(dict),
                                              static_cast<uint32_t>(dict.size()));
        if (d != static_cast<int32_t>(len) || memcmp(back.data(), m.data(), len) != 0) {
            fprintf(stderr, "messages: a stream does not decode back\n");
            exit(1);
        }
        total += n;
    }
    return total;
}

// Total bytes of one stream of all the messages, primed with `dict`, with a
// flush after every message or only the end of the stream.
uint64_t nibpak_stream_total(const std::vector<Message> &messages, const std::string &dict,
                             bool flush_each) {
    nibpak_ctx *ctx = nibpak_ctx_new();
    if (ctx == nullptr ||
        nibpak_ctx_set_dict(ctx, data_of(dict), static_cast<uint32_t>(dict.size())) != 0) {
        fprintf(stderr, "messages: no context\n");
        exit(1);
    }
    uint8_t out[4096];
    uint64_t total = 0;
    for (size_t i = 0; i < messages.size(); i++) {
        const uint8_t *in = data_of(messages[i]);
        uint32_t left = static_cast<uint32_t>(messages[i].size());
        while (left > 0) {
            uint32_t rem = left;
            total += nibpak_compress(ctx, out, sizeof out, in, &rem);
            in += left - rem;
            left = rem;
        }
        const bool last = i + 1 == messages.size();
        if (!flush_each && !last)
            continue;
        for (;;) {
            uint32_t w = 0;
            const int r = last && !flush_each ? nibpak_finish(ctx, out, sizeof out, &w)
                                              : nibpak_flush(ctx, out, sizeof out, &w);
            total += w;
            if (r == 0)
                break;
            if (r < 0) {
                fprintf(stderr, "messages: flush failed\n");
                exit(1);
            }
        }
    }
    nibpak_ctx_free(ctx);
    return total;
}

std::string trained(const std::vector<Message> &train, double *ms) {
    std::string joined;
    std::vector<uint32_t> lens;
    for (const Message &m : train) {
        joined += m;
        lens.push_back(static_cast<uint32_t>(m.size()));
    }
    std::string dict(NIBPAK_MAX_DIST, '\0');
    const auto t0 = std::chrono::steady_clock::now();
    const uint32_t n =
        nibpak_train_dict(reinterpret_cast<uint8_t *>(&dict[0]), NIBPAK_MAX_DIST, data_of(joined),
                          lens.data(), static_cast<uint32_t>(lens.size()));
    *ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    dict.resize(n);
    return dict;
}

// The better of the peer's figures with nibpak's and zstd's dictionaries,
// marked n or z.
std::string better(uint64_t with_ours, uint64_t with_zstds, uint64_t original) {
    return with_zstds < with_ours ? pct(with_zstds, original) + " z"
                                  : pct(with_ours, original) + " n";
}

void print_table(const char *title, const std::vector<std::string> &kinds, uint32_t seed,
                 size_t n) {
    std::vector<Row> rows = {
        {"mean length (bytes)", {}},
        {"nibpak alone (`nibpak_compress_buf`)", {}},
        {"nibpak with its trained 4 KiB dictionary, each message alone", {}},
        {"nibpak, one stream with the dictionary, flushed after every message", {}},
        {"flush cost, bytes per message (flushed minus unflushed stream)", {}},
        {"raw deflate -9, 4 KiB preset dictionary (better of n: nibpak's, z: zstd's)", {}},
        {"zstd -19, its own 4 KiB trained dictionary, smallest frame", {}},
        {"the same without the magic number", {}},
        {"LZ4 HC, 4 KiB dictionary (better of n: nibpak's, z: zstd's)", {}},
        {"trainer time (ms), dictionary bytes", {}},
    };
    std::vector<std::string> header;
    for (const std::string &kind : kinds) {
        const MessageSet s = make_message_set(kind, seed, n, n);
        if (!s.skipped.empty()) {
            fprintf(stderr, "messages: %s left out: %s\n", kind.c_str(), s.skipped.c_str());
            continue;
        }
        header.push_back(kind);
        const uint64_t original = bytes_of(s.test);
        double ms = 0;
        const std::string dict = trained(s.train, &ms);
        const std::string zdict = zstd_train(s.train, NIBPAK_MAX_DIST);
        const uint64_t flushed = nibpak_stream_total(s.test, dict, true);
        const uint64_t unflushed = nibpak_stream_total(s.test, dict, false);
        char buf[64];
        size_t r = 0;
        snprintf(buf, sizeof buf, "%.0f", static_cast<double>(original) / s.test.size());
        rows[r++].cells.push_back(buf);
        rows[r++].cells.push_back(pct(nibpak_alone_total(s.test, ""), original));
        rows[r++].cells.push_back(pct(nibpak_alone_total(s.test, dict), original));
        rows[r++].cells.push_back(pct(flushed, original));
        snprintf(buf, sizeof buf, "%.2f",
                 (static_cast<double>(flushed) - static_cast<double>(unflushed)) / s.test.size());
        rows[r++].cells.push_back(buf);
        rows[r++].cells.push_back(
            better(deflate_total(s.test, dict), deflate_total(s.test, zdict), original));
        rows[r++].cells.push_back(pct(zstd_total(s.test, zdict, false), original));
        rows[r++].cells.push_back(pct(zstd_total(s.test, zdict, true), original));
        rows[r++].cells.push_back(
            better(lz4hc_total(s.test, dict), lz4hc_total(s.test, zdict), original));
        snprintf(buf, sizeof buf, "%.0f, %zu", ms, dict.size());
        rows[r++].cells.push_back(buf);
    }
    printf("%s (seed %u, %zu training and %zu test messages per set; sizes in %% of the "
           "original)\n\n| set |",
           title, seed, n, n);
    for (const std::string &h : header)
        printf(" %s |", h.c_str());
    printf("\n|---|");
    for (size_t i = 0; i < header.size(); i++)
        printf("--:|");
    printf("\n");
    for (const Row &row : rows) {
        printf("| %s |", row.name.c_str());
        for (const std::string &c : row.cells)
            printf(" %s |", c.c_str());
        printf("\n");
    }
    printf("\n");
}

} // namespace

int main(int argc, char **argv) {
    const uint32_t seed = argc > 1 ? static_cast<uint32_t>(strtoul(argv[1], nullptr, 10)) : 2;
    const size_t n = argc > 2 ? static_cast<size_t>(strtoul(argv[2], nullptr, 10)) : 2000;
    print_table("Sets of small messages", tuning_kinds(), seed, n);
    print_table("Kinds kept out of the trainer's tuning", held_out_kinds(), seed, n);
    return 0;
}
