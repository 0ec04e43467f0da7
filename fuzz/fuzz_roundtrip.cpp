// SPDX-License-Identifier: MIT
//
// Fuzz target: streaming compression with any split of the input and any room
// per call, against the one-shot call and the decoder.
//
// Input: a schedule, then the payload.
//   byte 0       bits 0-2: k - 1, the schedule's length (1 to 8 steps);
//                bits 3-7: r - 1, the payload is repeated r times (1 to 32),
//                so that short inputs still reach past the 4608-byte window
//                (the input is cut at 6144 bytes: past the window's first
//                slides and the chains' first wrap at 4096 positions, beyond
//                which more input repeats what came before and only costs
//                time).
//   k bytes      piece sizes: b < 128 gives 1 + b, otherwise (b - 127) * 64.
//   k bytes      rooms: b < 64 gives b (0 to 63), otherwise (b - 63) * 32.
// Calls take pieces and rooms from the schedule in turn. A call with room
// below NIBPAK_MIN_ROOM may make no progress; the next call is then offered
// NIBPAK_MIN_ROOM bytes, with which a stall is a fault. Every piece and every
// room is a block of exactly its size (exact_blocks.h), so reading or writing
// past one traps.
//
// Checked: the streamed bytes (from the session's context, placed in static
// memory and reset before each input) equal those of the whole input in one
// call, which completes with exactly the stream's length as room and not with
// one byte less; nibpak_dec_buf() restores the input, and fails with one byte
// less of room; nibpak_dec_inplace() restores it from a buffer of exactly
// n + NIBPAK_INPLACE_MARGIN(n) bytes that ends with the stream. One input in
// 32 also goes through nibpak_compress_buf(), which must write the same bytes
// into exactly that room and fail with one byte less (each of its calls takes
// and clears a context of its own, which under the sanitizers costs several
// times the rest of the run).
#include "exact_blocks.h"
#include "nibpak.h"
#include "session_context.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

static constexpr size_t MAX_INPUT = 6144;              // three slides of the 4608-byte window
static constexpr uint32_t SURE_ROOM = NIBPAK_MIN_ROOM; // progress is certain

// A way to compress a whole input into a room: the stream's length, or
// NIBPAK_COMPRESS_ERROR when it does not fit.
typedef uint32_t compress_call(uint8_t *out, uint32_t out_cap, const uint8_t *in, uint32_t in_len);

// `compress` must write exactly `stream` into `exact` (its length) and fail
// with one byte less.
static void check_exact_room(compress_call *compress, uint8_t *exact,
                             const std::vector<uint8_t> &stream, const uint8_t *input, size_t n) {
    const uint32_t len = static_cast<uint32_t>(stream.size());
    if (compress(exact, len, input, static_cast<uint32_t>(n)) != len ||
        (len > 0 && memcmp(exact, stream.data(), len) != 0))
        abort();
    if (len > 0) {
        uint8_t *shorter = take_block(FOR_AN_INPUT, len - 1);
        if (compress(shorter, len - 1, input, static_cast<uint32_t>(n)) != NIBPAK_COMPRESS_ERROR)
            abort();
        give_back(shorter, len - 1);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1)
        return 0;
    const size_t k = 1 + (data[0] & 7);
    const size_t repeats = 1 + (data[0] >> 3);
    if (size < 1 + 2 * k)
        return 0;
    uint32_t pieces[8], rooms[8];
    for (size_t i = 0; i < k; i++) {
        const uint8_t p = data[1 + i], r = data[1 + k + i];
        pieces[i] = p < 128 ? 1u + p : (p - 127u) * 64;
        rooms[i] = r < 64 ? r : (r - 63u) * 32;
    }
    const uint8_t *payload = data + 1 + 2 * k;
    const size_t payload_len = size - 1 - 2 * k;
    size_t n = payload_len * repeats;
    if (n > MAX_INPUT)
        n = MAX_INPUT;
    uint8_t *input = take_block(FOR_AN_INPUT, n);
    for (size_t i = 0; i < n; i++)
        input[i] = payload[i % payload_len];

    nibpak_ctx *const ctx = session_context();
    std::vector<uint8_t> stream;
    size_t pos = 0, step = 0;
    bool stalled = false;
    while (pos < n) {
        uint32_t piece = pieces[step % k];
        if (piece > n - pos)
            piece = static_cast<uint32_t>(n - pos);
        const uint32_t room = stalled ? SURE_ROOM : rooms[step % k];
        step++;
        uint8_t *in = take_block(FOR_A_CALL, piece);
        memcpy(in, input + pos, piece);
        uint8_t *out = take_block(FOR_A_CALL, room);
        uint32_t left = piece;
        const uint32_t w = nibpak_compress(ctx, out, room, in, &left);
        if (w > room || left > piece)
            abort();
        stream.insert(stream.end(), out, out + w);
        stalled = w == 0 && left == piece;
        if (stalled && room >= SURE_ROOM)
            abort();
        pos += piece - left;
        give_back(out, room);
        give_back(in, piece);
    }
    for (;;) {
        const uint32_t room = stalled ? SURE_ROOM : rooms[step++ % k];
        uint8_t *out = take_block(FOR_A_CALL, room);
        uint32_t w = 0;
        const int res = nibpak_finish(ctx, out, room, &w);
        if (res < 0 || w > room)
            abort();
        stream.insert(stream.end(), out, out + w);
        give_back(out, room);
        if (res == 0)
            break;
        stalled = w == 0;
        if (stalled && room >= SURE_ROOM)
            abort();
    }

    const uint32_t len = static_cast<uint32_t>(stream.size());
    uint8_t *exact = take_block(FOR_AN_INPUT, len);
    check_exact_room(compress_whole, exact, stream, input, n);
    if (also_one_shot_call(data, size))
        check_exact_room(nibpak_compress_buf, exact, stream, input, n);

    uint8_t *restored = take_block(FOR_AN_INPUT, n);
    if (nibpak_dec_buf(restored, static_cast<uint32_t>(n), exact, len) != static_cast<int32_t>(n) ||
        memcmp(restored, input, n) != 0)
        abort();
    if (n > 0 && nibpak_dec_buf(restored, static_cast<uint32_t>(n - 1), exact, len) != -1)
        abort();
    give_back(restored, n);

    const size_t buf_cap = n + NIBPAK_INPLACE_MARGIN(n);
    if (len > buf_cap)
        abort();
    uint8_t *buf = take_block(FOR_AN_INPUT, buf_cap);
    if (len > 0)
        memcpy(buf + buf_cap - len, exact, len);
    if (nibpak_dec_inplace(buf, static_cast<uint32_t>(buf_cap), len) != static_cast<int32_t>(n) ||
        memcmp(buf, input, n) != 0)
        abort();
    give_back(buf, buf_cap);
    give_back(exact, len);
    give_back(input, n);
    return 0;
}
