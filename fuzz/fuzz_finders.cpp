// SPDX-License-Identifier: MIT
//
// Fuzz target: the compact match finder answers every search as the full one
// does. Both are compiled into this target, each in its namespace, whichever
// the library is built with; the full finder's answers are those of the
// exhaustive encoder (fuzz_reference), so every stream of a compact build is
// the default build's.
//
// Input: a schedule, then the payload.
//   byte 0   the payload is repeated 1 + (byte 0 & 15) times, so that short
//            inputs reach past 4096 bytes of history (cut at 20,000 bytes);
//   byte 1   bits 0-3: the searches skip 0 to 15 positions between them (0:
//            a search at every position, as on incompressible data);
//            bits 4-7: every 16th search has limits drawn from the position
//            instead of the encoder's when nonzero;
//   then the payload.
// Positions are entered into both finders as the encoder enters them, one
// at a time after any search there, and every search has a following byte
// for each of max_len. The position of the first byte is a high number now
// and then (byte 1 odd), so that positions pass 2^32 within the input; the
// searches then start 4096 bytes in, as a finder reads that much history.
#include "compressor/compact/finder.h"
#include "compressor/full/finder.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

static constexpr size_t MAX_INPUT = 20000;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3)
        return 0;
    const size_t repeats = 1 + (data[0] & 15);
    const uint32_t skip = data[1] & 15;
    const uint32_t odd_limits = data[1] >> 4;
    const uint8_t *payload = data + 2;
    const size_t payload_len = size - 2;
    size_t n = payload_len * repeats;
    if (n > MAX_INPUT)
        n = MAX_INPUT;
    std::vector<uint8_t> input(n);
    for (size_t i = 0; i < n; i++)
        input[i] = payload[i % payload_len];
    // Past 2^32 the encoder's reach restarts (max_dist <= cur_pos), so the
    // first position is 0 or just below 2^32.
    const uint32_t base = (data[1] & 1) != 0 ? 0xFFFFFFFFu - 5000u : 0;

    full_finder::tables full;
    full_finder::attach_tables(&full, malloc(full_finder::TABLE_BLOCK_BYTES));
    full_finder::reset_tables(&full);
    static compact_finder::tables compact; // large: not on the stack
    compact_finder::reset_tables(&compact);

    uint32_t next_search = base == 0 ? 0 : 4096, searches = 0;
    for (uint32_t i = 0; i + 1 < n; i++) {
        const uint32_t pos = base + i;
        const uint8_t *cur = input.data() + i;
        const uint32_t left = static_cast<uint32_t>(n - i);
        if (i == next_search) {
            next_search += 1 + skip;
            const uint16_t reach = static_cast<uint16_t>(pos < 4096 ? pos : 4096);
            const uint16_t history = static_cast<uint16_t>(i < reach ? i : reach);
            uint16_t max_len = static_cast<uint16_t>(left < 16 ? left : 16);
            uint16_t min_len = static_cast<uint16_t>(2 + (pos & 1));
            uint16_t max_dist = history;
            if (odd_limits != 0 && ++searches % 16 == 0) {
                max_dist = static_cast<uint16_t>(pos % (history + 1));
                min_len = static_cast<uint16_t>(2 + (pos >> 1) % (max_len - 1));
            }
            if (min_len <= max_len) {
                uint16_t full_len = 0, full_dist = 0, compact_len = 0, compact_dist = 0;
                const bool a = full_finder::find_match(&full, cur, pos, max_dist, max_len, min_len,
                                                       &full_len, &full_dist);
                const bool b = compact_finder::find_match(&compact, cur, pos, max_dist, max_len,
                                                          min_len, &compact_len, &compact_dist);
                if (a != b || (a && (full_len != compact_len || full_dist != compact_dist)))
                    abort();
            }
        }
        full_finder::insert_position(&full, cur, pos);
        compact_finder::insert_position(&compact, cur, pos);
    }
    free(full_finder::table_block(&full));
    return 0;
}
