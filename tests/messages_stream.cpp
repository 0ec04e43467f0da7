// SPDX-License-Identifier: MIT
//
// nibpak_messages_stream dict stream message...: writes to a new file the
// stream of the messages compressed one after the other with the dictionary
// (an empty file for none), flushed after each, as the library writes it:
// one message by nibpak_compress_buf_dict(), several by one context primed
// with nibpak_ctx_set_dict(), nibpak_compress() and a nibpak_flush() after
// every message but the last, then nibpak_finish(). Prints, a line for each
// message, where it ends in the messages one after the other and where its
// flushed piece ends in the stream (two numbers). For
// the firmware's test vectors and the Cortex-M benchmark. Exit status 0 on
// success, 1 on any failure (with a line on standard error).
#include "nibpak.h"

#include <stdio.h>

#include <fstream>
#include <iterator>
#include <vector>

typedef std::vector<uint8_t> Bytes;

static bool read_file(const char *path, Bytes *out) {
    std::ifstream f(path, std::ios::binary);
    if (!f)
        return false;
    out->assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return !f.bad();
}

// Compresses the messages into *stream on one context primed with `dict`,
// appending the stream's length after each message to *ends. False on any
// failure.
static bool flushed_stream(const Bytes &dict, const std::vector<Bytes> &messages, Bytes *stream,
                           std::vector<size_t> *ends) {
    nibpak_ctx *ctx = nibpak_ctx_new();
    bool ok = ctx != nullptr &&
              nibpak_ctx_set_dict(ctx, dict.data(), static_cast<uint32_t>(dict.size())) == 0;
    uint8_t out[4096];
    for (size_t i = 0; ok && i < messages.size(); i++) {
        const uint8_t *in = messages[i].data();
        uint32_t left = static_cast<uint32_t>(messages[i].size());
        while (ok && left > 0) {
            const uint32_t before = left;
            const uint32_t w = nibpak_compress(ctx, out, sizeof out, in, &left);
            stream->insert(stream->end(), out, out + w);
            in += before - left;
            ok = w != 0 || left != before;
        }
        int more = 1;
        while (ok && more == 1) {
            uint32_t w = 0;
            more = i + 1 < messages.size() ? nibpak_flush(ctx, out, sizeof out, &w)
                                           : nibpak_finish(ctx, out, sizeof out, &w);
            stream->insert(stream->end(), out, out + w);
            ok = more == 0 || (more == 1 && w != 0);
        }
        ends->push_back(stream->size());
    }
    nibpak_ctx_free(ctx);
    return ok;
}

int main(int argc, char **argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: nibpak_messages_stream dict stream message...\n");
        return 1;
    }
    Bytes dict;
    std::vector<Bytes> messages(static_cast<size_t>(argc - 3));
    bool ok = read_file(argv[1], &dict);
    for (size_t i = 0; ok && i < messages.size(); i++)
        ok = read_file(argv[3 + i], &messages[i]);
    if (!ok) {
        fprintf(stderr, "nibpak_messages_stream: cannot read the dictionary or a message\n");
        return 1;
    }
    Bytes stream;
    std::vector<size_t> ends;
    if (messages.size() == 1) {
        const Bytes &m = messages[0];
        stream.resize(NIBPAK_COMPRESS_BOUND(m.size()));
        const uint32_t n = nibpak_compress_buf_dict(
            stream.data(), static_cast<uint32_t>(stream.size()), m.data(),
            static_cast<uint32_t>(m.size()), dict.data(), static_cast<uint32_t>(dict.size()));
        ok = n != NIBPAK_COMPRESS_ERROR;
        stream.resize(ok ? n : 0);
        ends.push_back(stream.size());
    } else {
        ok = flushed_stream(dict, messages, &stream, &ends);
    }
    FILE *f = ok ? fopen(argv[2], "wbx") : nullptr;
    if (f == nullptr) {
        fprintf(stderr, "nibpak_messages_stream: cannot compress, or cannot write %s\n", argv[2]);
        return 1;
    }
    const bool written = fwrite(stream.data(), 1, stream.size(), f) == stream.size();
    if (fclose(f) != 0 || !written) {
        fprintf(stderr, "nibpak_messages_stream: cannot write %s\n", argv[2]);
        remove(argv[2]);
        return 1;
    }
    size_t message_end = 0;
    for (size_t i = 0; i < ends.size(); i++) {
        message_end += messages[i].size();
        printf("%zu %zu\n", message_end, ends[i]);
    }
    return 0;
}
