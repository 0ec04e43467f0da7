// SPDX-License-Identifier: MIT
//
// Exhaustive reference encoder: the plainest search there is.
//
// At every position where a back-reference may be taken it compares the bytes
// ahead with those at every distance 1, 2, ..., min(4096, in_pos), in that
// order. Its decision rule is the fast compressor's: min_len by the parity of
// the pending literals (odd: 3, none: 2, even and non-zero: no search),
// max_len = min(16, bytes left), only a strictly longer match replaces the
// best, an immediate stop at max_len, literals written at 31, before every
// back-reference and at the end. Only the way candidates are found differs.
#include "brute_encoder.h"

uint32_t in_pos = 0;

uint16_t brute_write_literals(uint8_t **cursor, const uint8_t *lits, uint16_t n) {
    if (n == 0)
        return 0;
    uint8_t *out = *cursor;
    uint16_t pairs = (n - 1) / 2;
    uint16_t written = 0;

    out[written++] = lits[0];
    out[written++] = (uint8_t)pairs;
    for (uint16_t i = 0; i < 2 * pairs; i++)
        out[written++] = lits[1 + i];
    if (n % 2 == 0) {
        out[written++] = lits[n - 1];
        out[written++] = 0;
    }
    *cursor = out + written;
    return written;
}

uint16_t brute_match_length(const uint8_t *a, const uint8_t *b, uint16_t limit) {
    uint16_t len = 0;
    while (len < limit && a[len] == b[len])
        len++;
    return len;
}

uint16_t brute_encode_batch(uint8_t *out, uint16_t out_size, const uint8_t *in,
                            uint16_t *remaining) {
    uint8_t *cursor = out;
    uint16_t written = 0;
    uint8_t lit_count = 0;
    uint8_t lits[32];

    for (;;) {
        if (*remaining == 0) {
            if (lit_count > 0)
                written += brute_write_literals(&cursor, lits, lit_count);
            return written;
        }
        uint16_t max_len = *remaining < 16 ? *remaining : 16;
        if (written >= out_size - 32 && lit_count == 0)
            return written;

        uint16_t min_len = 0;
        bool search = true;
        if (lit_count % 2 == 1)
            min_len = 3;
        else if (lit_count == 0)
            min_len = 2;
        else
            search = false;
        if (max_len < min_len)
            search = false;

        uint16_t best_len = 0;
        uint16_t best_dist = 0;
        if (search) {
            uint32_t max_dist = in_pos < 4096 ? in_pos : 4096;
            for (uint32_t d = 1; d <= max_dist; d++) {
                if (in[0] != in[-(long)d] || in[1] != in[1 - (long)d])
                    continue;
                uint16_t len = brute_match_length(in, in - d, max_len);
                if (len == max_len) {
                    best_len = len;
                    best_dist = (uint16_t)d;
                    break;
                }
                if (len > best_len) {
                    best_len = len;
                    best_dist = (uint16_t)d;
                }
            }
        }

        if (search && best_len >= min_len) {
            if (lit_count > 0) {
                written += brute_write_literals(&cursor, lits, lit_count);
                lit_count = 0;
            }
            uint16_t token = (uint16_t)(((best_len - 1) << 12) | (best_dist - 1));
            *cursor++ = (uint8_t)(token & 0xFF);
            *cursor++ = (uint8_t)(token >> 8);
            written += 2;
            in += best_len;
            in_pos += best_len;
            *remaining -= best_len;
            continue;
        }

        lits[lit_count++] = in[0];
        in += 1;
        in_pos += 1;
        *remaining -= 1;
        if (lit_count == 31) {
            written += brute_write_literals(&cursor, lits, lit_count);
            lit_count = 0;
        }
    }
}
