// SPDX-License-Identifier: MIT
#include "dictionary_helpers.h"

#include "nibpak.h"
#include "reference/brute_feed.h"

#include <gtest/gtest.h>

namespace {

// One context for the whole test run, reset before each stream: a context
// taken per stream (as nibpak_compress_buf() takes one) costs more under the
// sanitizers than the short streams of these tests.
nibpak_ctx *reset_context() {
    // Both statics are set up on the first call only, while the reset below runs on every call.
    // `mem` is the context's storage, so it must not be resized or go away before `ctx`. Two
    // streams cannot be in progress at once, as they would share this context.
    static std::vector<uint8_t> mem(nibpak_ctx_size());
    static nibpak_ctx *const ctx = nibpak_ctx_init(mem.data(), mem.size());
    nibpak_ctx_reset(ctx);
    return ctx;
}

} // namespace

// `flushes` must not decrease or go beyond input.size(), since parts are cut up to each point
// unchecked. With 10 input bytes and flushes {4, 4} the pieces are bytes 0 to 3, an empty one, and
// bytes 4 to 9; the last is finished, not flushed. After a reported failure the stream so far is
// returned.
Bytes compress_pieces(const Bytes &dict, const Bytes &input, const std::vector<size_t> &flushes,
                      std::mt19937 &rng, const Feeding &feeding, std::vector<size_t> *piece_ends) {
    nibpak_ctx *ctx = reset_context();
    EXPECT_EQ(nibpak_ctx_set_dict(ctx, dict.data(), static_cast<uint32_t>(dict.size())), 0);
    // Drawing from 1 keeps a part from being empty, so max_part must be at least 1, and min_room
    // must not exceed max_room.
    std::uniform_int_distribution<uint32_t> part_dist(1, feeding.max_part);
    std::uniform_int_distribution<uint32_t> room_dist(feeding.min_room, feeding.max_room);
    Bytes room(feeding.max_room);
    Bytes stream;
    size_t at = 0;
    for (size_t piece = 0; piece <= flushes.size(); piece++) {
        const bool last = piece == flushes.size();
        const size_t end = last ? input.size() : flushes[piece];
        while (at < end) {
            uint32_t left = part_dist(rng);
            if (left > end - at)
                left = static_cast<uint32_t>(end - at);
            // The call lowers `left` to what it did not take: offered 5 bytes with 2 left over,
            // `at` moves by 3 and those 2 are offered again in the next part.
            const uint32_t before = left;
            const uint32_t cap = room_dist(rng);
            const uint32_t w = nibpak_compress(ctx, room.data(), cap, input.data() + at, &left);
            stream.insert(stream.end(), room.begin(), room.begin() + w);
            at += before - left;
            // A call that neither writes nor takes input would repeat forever.
            if (w == 0 && left == before) {
                ADD_FAILURE() << "nibpak_compress stalled at input byte " << at;
                return stream;
            }
        }
        // Runs at least once, even for an empty piece, and again with a newly drawn room as long
        // as the result is 1, which must come with some output.
        for (;;) {
            uint32_t w = 0;
            const uint32_t cap = room_dist(rng);
            const int res = last ? nibpak_finish(ctx, room.data(), cap, &w)
                                 : nibpak_flush(ctx, room.data(), cap, &w);
            stream.insert(stream.end(), room.begin(), room.begin() + w);
            if (res == 0)
                break;
            if (res != 1 || w == 0) {
                ADD_FAILURE() << (last ? "nibpak_finish" : "nibpak_flush") << " gave " << res
                              << " after writing " << w << " bytes";
                return stream;
            }
        }
        // Offsets into the stream, one per flush; the end of the last piece is not recorded.
        if (!last && piece_ends != nullptr)
            piece_ends->push_back(stream.size());
    }
    return stream;
}

Bytes brute_pieces(const Bytes &dict, const Bytes &input, const std::vector<size_t> &flushes) {
    // Every piece within its bound, each flush point a fresh start for it.
    Bytes stream(NIBPAK_COMPRESS_BOUND(input.size()) + 2 * (flushes.size() + 1));
    const size_t n =
        brute_compress_mem_dict(dict.data(), dict.size(), input.data(), input.size(),
                                flushes.data(), flushes.size(), stream.data(), stream.size());
    EXPECT_NE(n, SIZE_MAX) << "the reference feeding loop failed";
    stream.resize(n == SIZE_MAX ? 0 : n);
    return stream;
}

Bytes compress_buf_dict(const Bytes &input, const Bytes &dict) {
    Bytes out(NIBPAK_COMPRESS_BOUND(input.size()));
    const uint32_t n = nibpak_compress_buf_dict(out.data(), static_cast<uint32_t>(out.size()),
                                                input.data(), static_cast<uint32_t>(input.size()),
                                                dict.data(), static_cast<uint32_t>(dict.size()));
    EXPECT_NE(n, NIBPAK_COMPRESS_ERROR);
    out.resize(n == NIBPAK_COMPRESS_ERROR ? 0 : n);
    return out;
}

// Only the dictionary's last NIBPAK_MAX_DIST bytes are kept as history. An odd stream length fails
// before any word is decoded.
Bytes decode_after(const Bytes &dict, const Bytes &stream, bool *ok) {
    const size_t h = dict.size() < NIBPAK_MAX_DIST ? dict.size() : NIBPAK_MAX_DIST;
    // The dictionary, then room for 16 bytes a word and 16 at the end.
    Bytes buf(h + stream.size() / 2 * NIBPAK_MAX_MATCH + NIBPAK_MAX_MATCH);
    std::copy(dict.end() - static_cast<ptrdiff_t>(h), dict.end(), buf.begin());
    size_t len = h;
    nibpak_dec dec;
    nibpak_dec_init(&dec);
    *ok = stream.size() % 2 == 0;
    for (size_t i = 0; *ok && i + 1 < stream.size(); i += 2) {
        // Words are stored low byte first: 0x34, 0x12 is 0x1234.
        const uint16_t word = static_cast<uint16_t>(stream[i] | stream[i + 1] << 8);
        const unsigned n = nibpak_dec_word(&dec, buf.data() + len, word, buf.data());
        *ok = n != 0;
        len += n;
    }
    *ok = *ok && nibpak_dec_pending(&dec) == 0;
    // Leaves out the dictionary; after a failure this is what was decoded before the failing word.
    return Bytes(buf.begin() + static_cast<ptrdiff_t>(h),
                 buf.begin() + static_cast<ptrdiff_t>(len));
}

Bytes joined(const std::vector<Bytes> &parts) {
    Bytes b;
    for (const Bytes &p : parts)
        b.insert(b.end(), p.begin(), p.end());
    return b;
}
