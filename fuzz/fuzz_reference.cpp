// SPDX-License-Identifier: MIT
//
// Fuzz target: the exhaustive encoder, through the feeding loop of the
// nibbrute program (run on memory), writes the same stream as the fast
// compressor: the session's context given the whole input at once, and for
// one input in 32 nibpak_compress_buf() as well. In its second mode both
// start from a dictionary and flush the stream at points along the input.
// It is built twice, with each match finder (fuzz/CMakeLists.txt).
//
// Input: byte 0: bits 0-2 r - 1 (the payload is repeated r times, 1 to 8, so
// that short inputs reach past the 4096 bytes of history and the input
// buffer's slides); bit 3: with a dictionary and flush points, set by two
// more bytes:
//   byte 1  bits 0-3 the dictionary's length (DICT_LENGTHS, the payload
//           repeated to fill it), bits 4-7 k: pieces between flush points
//           of 0 to 2 * 2^k bytes (k 0 to 12), none for k 13 to 15;
//   byte 2  the seed of the pieces' lengths;
// then the payload. The input, the dictionary and both streams are heap
// blocks of exactly their size, so a read or write past one traps; so does
// one past the loop's own buffers (the sanitizer guards them too).
#include "nibpak.h"
#include "reference/brute_feed.h"
#include "session_context.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

// Past the 4096 bytes of history and the input buffer's first slides; more
// input repeats what came before, at up to 4096 comparisons a byte.
static constexpr size_t MAX_INPUT = 6144;

// Shorter than, as long as and longer than the 4096 bytes that count.
static constexpr uint32_t DICT_LENGTHS[16] = {0,   1,    2,    3,    5,    16,   64,   300,
                                              999, 2048, 4000, 4095, 4096, 4097, 6000, 9000};

// The stream of `in` from the session's context primed with `dict` and
// flushed at each of `flushes`, every call given ample room at `out`: its
// length, or NIBPAK_COMPRESS_ERROR when a call fails.
static uint32_t compress_flushed(uint8_t *out, uint32_t cap, const std::vector<uint8_t> &dict,
                                 const std::vector<uint8_t> &in,
                                 const std::vector<size_t> &flushes) {
    nibpak_ctx *const ctx = session_context();
    if (nibpak_ctx_set_dict(ctx, dict.data(), static_cast<uint32_t>(dict.size())) != 0)
        return NIBPAK_COMPRESS_ERROR;
    uint32_t total = 0;
    size_t at = 0;
    for (size_t piece = 0; piece <= flushes.size(); piece++) {
        const bool last = piece == flushes.size();
        const size_t end = last ? in.size() : flushes[piece];
        uint32_t left = static_cast<uint32_t>(end - at);
        total += nibpak_compress(ctx, out + total, cap - total, in.data() + at, &left);
        if (left != 0)
            return NIBPAK_COMPRESS_ERROR;
        at = end;
        uint32_t w = 0;
        const int res = last ? nibpak_finish(ctx, out + total, cap - total, &w)
                             : nibpak_flush(ctx, out + total, cap - total, &w);
        total += w;
        if (res != 0)
            return NIBPAK_COMPRESS_ERROR;
    }
    return total;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const bool with_dict = size >= 1 && (data[0] & 8) != 0;
    const size_t head = with_dict ? 3 : 1;
    if (size <= head)
        return 0;
    const uint8_t *const payload = data + head;
    const size_t payload_len = size - head;
    size_t n = payload_len * (1 + (data[0] & 7));
    if (n > MAX_INPUT)
        n = MAX_INPUT;
    std::vector<uint8_t> input(n);
    for (size_t i = 0; i < n; i++)
        input[i] = payload[i % payload_len];

    std::vector<uint8_t> dict;
    std::vector<size_t> flushes;
    if (with_dict) {
        dict.resize(DICT_LENGTHS[data[1] & 15]);
        for (size_t i = 0; i < dict.size(); i++)
            dict[i] = payload[i % payload_len];
        const uint32_t k = data[1] >> 4;
        uint32_t x = 0x9E3779B9u ^ data[2]; // xorshift32
        for (size_t at = 0; k <= 12;) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            at += x % (2 * (size_t{1} << k) + 1);
            if (at > n)
                break;
            flushes.push_back(at);
        }
    }

    // Each piece within its bound.
    const size_t bound = NIBPAK_COMPRESS_BOUND(n) + 2 * (flushes.size() + 1);
    std::vector<uint8_t> brute(bound);
    const size_t brute_len =
        brute_compress_mem_dict(dict.data(), dict.size(), input.data(), n, flushes.data(),
                                flushes.size(), brute.data(), bound);
    std::vector<uint8_t> fast(bound);
    const uint32_t fast_len =
        with_dict
            ? compress_flushed(fast.data(), static_cast<uint32_t>(bound), dict, input, flushes)
            : compress_whole(fast.data(), static_cast<uint32_t>(bound), input.data(),
                             static_cast<uint32_t>(n));
    if (brute_len == SIZE_MAX || fast_len != brute_len ||
        (fast_len > 0 && memcmp(fast.data(), brute.data(), fast_len) != 0))
        abort();
    if (!flushes.empty() || !also_one_shot_call(data, size))
        return 0;
    const uint32_t one_shot_len =
        dict.empty() ? nibpak_compress_buf(fast.data(), static_cast<uint32_t>(bound), input.data(),
                                           static_cast<uint32_t>(n))
                     : nibpak_compress_buf_dict(fast.data(), static_cast<uint32_t>(bound),
                                                input.data(), static_cast<uint32_t>(n), dict.data(),
                                                static_cast<uint32_t>(dict.size()));
    if (one_shot_len != brute_len ||
        (brute_len > 0 && memcmp(fast.data(), brute.data(), brute_len) != 0))
        abort();
    return 0;
}
