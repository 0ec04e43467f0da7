// SPDX-License-Identifier: MIT
//
// Fuzz target: the exhaustive encoder, fed batch by batch exactly as the
// nibbrute program feeds it, writes the same stream as nibpak_compress_buf().
//
// Input: one byte r - 1 (the payload is repeated r times, 1 to 8, so that
// short inputs reach past the 4096 bytes of history and the buffer's slides),
// then the payload. The program's 8192-byte input buffer and 128-byte output
// buffer are heap blocks of exactly that size, so the encoder's reads before
// the history and writes past a batch trap.
#include "nibpak.h"
#include "reference/brute_encoder.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

static constexpr size_t MAX_INPUT = 16384;

// The exhaustive encoder's stream of input[0..n), fed as nibbrute feeds it:
// reads of 2048 bytes whenever fewer wait, 4096 bytes of history kept before
// the read position, batches into 128 bytes.
static std::vector<uint8_t> brute_stream(const uint8_t *input, size_t n) {
    uint8_t *in_buf = new uint8_t[8192];
    uint8_t *out_buf = new uint8_t[128];
    uint16_t read_pos = 0, avail = 0;
    size_t next = 0;
    std::vector<uint8_t> stream;
    in_pos = 0;
    do {
        if (avail < 2048) {
            const size_t got = n - next < 2048 ? n - next : 2048;
            memcpy(in_buf + read_pos + avail, input + next, got);
            next += got;
            avail = static_cast<uint16_t>(avail + got);
        }
        const uint16_t before = avail;
        const uint16_t w = brute_encode_batch(out_buf, 128, in_buf + read_pos, &avail);
        if (w > 126 || avail > before)
            abort();
        read_pos = static_cast<uint16_t>(read_pos + (before - avail));
        if (read_pos > 4096) {
            const uint16_t s = static_cast<uint16_t>(read_pos - 4096);
            memmove(in_buf, in_buf + s, 8192 - s);
            read_pos = 4096;
        }
        stream.insert(stream.end(), out_buf, out_buf + w);
    } while (avail != 0);
    delete[] out_buf;
    delete[] in_buf;
    return stream;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1)
        return 0;
    const size_t payload_len = size - 1;
    size_t n = payload_len * (1 + (data[0] & 7));
    if (n > MAX_INPUT)
        n = MAX_INPUT;
    uint8_t *input = new uint8_t[n];
    for (size_t i = 0; i < n; i++)
        input[i] = data[1 + i % payload_len];

    const std::vector<uint8_t> brute = brute_stream(input, n);
    std::vector<uint8_t> fast(n + n / 8 + 64);
    const uint32_t len = nibpak_compress_buf(fast.data(), static_cast<uint32_t>(fast.size()), input,
                                             static_cast<uint32_t>(n));
    if (len != brute.size() || (len > 0 && memcmp(fast.data(), brute.data(), len) != 0))
        abort();
    delete[] input;
    return 0;
}
