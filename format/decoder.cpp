// SPDX-License-Identifier: MIT
//
// Token decoder: carries out the stream's decoding rules word by word.
//
// The only state is the pending pair count, which decides how the next word is
// read: while it is above 0 the word is a pair word whatever its bits;
// otherwise a value below 0x1000 is a literal token and anything else a
// back-reference token. Back-references copy forward one byte at a time, so a
// distance shorter than the length repeats a pattern (distance 1 repeats the
// last byte).
//
// nibpak_dec_buf() works out each word's output size before decoding it, so
// its capacity test needs no scratch space and never leaves a half-decoded
// word behind.
#include "nibpak.h"

#include <stddef.h>

extern "C" {

void nibpak_dec_init(nibpak_dec *dec) {
    if (dec == nullptr)
        return;
    dec->pending_pairs = 0;
}

int nibpak_dec_pending(const nibpak_dec *dec) {
    return dec != nullptr && dec->pending_pairs != 0 ? 1 : 0;
}

unsigned int nibpak_dec_word(nibpak_dec *dec, uint8_t *out, uint16_t word, const uint8_t *start) {
    if (dec == nullptr || out == nullptr)
        return 0;

    // A pair word is recognised first, so its bits are never read as a token.
    if (dec->pending_pairs > 0) {
        out[0] = static_cast<uint8_t>(word & 0xFF);
        out[1] = static_cast<uint8_t>(word >> 8);
        dec->pending_pairs--;
        return 2;
    }

    if (word < 0x1000) { // literal token: byte, then pair count
        out[0] = static_cast<uint8_t>(word & 0xFF);
        dec->pending_pairs = static_cast<uint8_t>(word >> 8);
        return 1;
    }

    // Back-reference token: distance 1..4096 in the low 12 bits, length 2..16
    // in the high 4 bits (both stored minus one).
    const size_t dist = static_cast<size_t>(word & 0x0FFF) + 1;
    const unsigned int len = (static_cast<unsigned int>(word) >> 12) + 1;
    if (start == nullptr || static_cast<size_t>(out - start) < dist)
        return 0;
    // Forward byte copy: with dist < len the source overlaps what this very
    // loop writes, which is how a short pattern repeats.
    const uint8_t *src = out - dist;
    for (unsigned int i = 0; i < len; i++)
        out[i] = src[i];
    return len;
}

int32_t nibpak_dec_buf(uint8_t *out, uint32_t out_cap, const uint8_t *in, uint32_t in_len) {
    if (in_len == 0)
        return 0;
    if (in == nullptr || out == nullptr)
        return -1;
    if (in_len % 2 != 0)
        return -1;

    nibpak_dec dec;
    nibpak_dec_init(&dec);
    uint64_t produced = 0;
    const uint8_t *in_next = in;
    const uint8_t *const in_end = in + in_len;

    while (in_end - in_next >= 2) {
        const uint16_t word = static_cast<uint16_t>(in_next[0] | (in_next[1] << 8));
        unsigned int size;
        if (dec.pending_pairs > 0)
            size = 2;
        else if (word < 0x1000)
            size = 1;
        else
            size = (static_cast<unsigned int>(word) >> 12) + 1;

        // Tested before the word is decoded: the output never passes out_cap,
        // and the count always fits the signed result.
        if (produced + size > out_cap || produced + size > INT32_MAX)
            return -1;
        const unsigned int n = nibpak_dec_word(&dec, out + produced, word, out);
        if (n == 0)
            return -1;
        produced += n;
        in_next += 2;
    }
    if (nibpak_dec_pending(&dec))
        return -1;
    return static_cast<int32_t>(produced);
}

} // extern "C"
