// SPDX-License-Identifier: MIT
//
// Fuzz target: streaming compression with any split of the input and any room
// per call, against the one-shot call and the decoder.
//
// Input: a schedule, then the payload.
//   byte 0       bits 0-2: k - 1, the schedule's length (1 to 8 steps);
//                bits 3-7: r - 1, the payload is repeated r times (1 to 32),
//                so that short inputs still reach past the 4608-byte window
//                (the input is cut at 16384 bytes).
//   k bytes      piece sizes: b < 128 gives 1 + b, otherwise (b - 127) * 64.
//   k bytes      rooms: b < 64 gives b (0 to 63), otherwise (b - 63) * 32.
// Calls take pieces and rooms from the schedule in turn. A call with room
// below NIBPAK_MIN_ROOM may make no progress; the next call is then offered
// NIBPAK_MIN_ROOM bytes, with
// which a stall is a fault. Every piece and every room is a heap block of
// exactly its size, so reading or writing past one traps.
//
// Checked: the streamed bytes (from one context, reset before each input)
// equal nibpak_compress_buf()'s, which succeeds with exactly the stream's
// length as room and fails with one byte less; nibpak_dec_buf() restores the
// input, and fails with one byte less of room; nibpak_dec_inplace() restores
// it from a buffer of exactly n + NIBPAK_INPLACE_MARGIN(n) bytes that ends
// with the stream.
#include "nibpak.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

static constexpr size_t MAX_INPUT = 16384;             // several slides of the 4608-byte window
static constexpr uint32_t SURE_ROOM = NIBPAK_MIN_ROOM; // progress is certain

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
    uint8_t *input = new uint8_t[n];
    for (size_t i = 0; i < n; i++)
        input[i] = payload[i % payload_len];

    // One context for the whole session, reset before each input: a reset
    // context must compress exactly as the new one inside the one-shot call.
    static nibpak_ctx *ctx = nibpak_ctx_new();
    if (ctx == nullptr)
        abort();
    nibpak_ctx_reset(ctx);
    std::vector<uint8_t> stream;
    size_t pos = 0, step = 0;
    bool stalled = false;
    while (pos < n) {
        uint32_t piece = pieces[step % k];
        if (piece > n - pos)
            piece = static_cast<uint32_t>(n - pos);
        const uint32_t room = stalled ? SURE_ROOM : rooms[step % k];
        step++;
        uint8_t *in = new uint8_t[piece];
        memcpy(in, input + pos, piece);
        uint8_t *out = new uint8_t[room];
        uint32_t left = piece;
        const uint32_t w = nibpak_compress(ctx, out, room, in, &left);
        if (w > room || left > piece)
            abort();
        stream.insert(stream.end(), out, out + w);
        stalled = w == 0 && left == piece;
        if (stalled && room >= SURE_ROOM)
            abort();
        pos += piece - left;
        delete[] out;
        delete[] in;
    }
    for (;;) {
        const uint32_t room = stalled ? SURE_ROOM : rooms[step++ % k];
        uint8_t *out = new uint8_t[room];
        uint32_t w = 0;
        const int res = nibpak_finish(ctx, out, room, &w);
        if (res < 0 || w > room)
            abort();
        stream.insert(stream.end(), out, out + w);
        delete[] out;
        if (res == 0)
            break;
        stalled = w == 0;
        if (stalled && room >= SURE_ROOM)
            abort();
    }

    const uint32_t len = static_cast<uint32_t>(stream.size());
    uint8_t *exact = new uint8_t[len];
    if (nibpak_compress_buf(exact, len, input, static_cast<uint32_t>(n)) != len ||
        (len > 0 && memcmp(exact, stream.data(), len) != 0))
        abort();
    if (len > 0) {
        uint8_t *shorter = new uint8_t[len - 1];
        if (nibpak_compress_buf(shorter, len - 1, input, static_cast<uint32_t>(n)) !=
            NIBPAK_COMPRESS_ERROR)
            abort();
        delete[] shorter;
    }

    uint8_t *restored = new uint8_t[n];
    if (nibpak_dec_buf(restored, static_cast<uint32_t>(n), exact, len) != static_cast<int32_t>(n) ||
        memcmp(restored, input, n) != 0)
        abort();
    if (n > 0 && nibpak_dec_buf(restored, static_cast<uint32_t>(n - 1), exact, len) != -1)
        abort();
    delete[] restored;

    const size_t buf_cap = n + NIBPAK_INPLACE_MARGIN(n);
    if (len > buf_cap)
        abort();
    uint8_t *buf = new uint8_t[buf_cap];
    if (len > 0)
        memcpy(buf + buf_cap - len, exact, len);
    if (nibpak_dec_inplace(buf, static_cast<uint32_t>(buf_cap), len) != static_cast<int32_t>(n) ||
        memcmp(buf, input, n) != 0)
        abort();
    delete[] buf;
    delete[] exact;
    delete[] input;
    return 0;
}
