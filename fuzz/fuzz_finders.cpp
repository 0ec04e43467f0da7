// SPDX-License-Identifier: MIT
//
// Fuzz target: the compact match finder answers every search as the full one
// does. Both are compiled into this target, each in its namespace, whichever
// the library is built with; the full finder's answers are those of the
// exhaustive encoder (fuzz_reference), so every stream of a compact build is
// the default build's.
//
// Input: a schedule, then the payload.
//   byte 0   bits 0-3: the payload is repeated 1 + (bits 0-3) times, so that
//            short inputs reach past 4096 bytes of history (cut at
//            MAX_INPUT bytes);
//            bits 4-6: w; bit 7: the edge layout (below). Without it the
//            searches start at position 640 * w (at 4096 at least when the
//            positions pass 2^32, below);
//   byte 1   bits 0-3: the searches skip 0 to 15 positions between them (0:
//            a search at every position, as on incompressible data);
//            bits 4-7: every 16th search has limits drawn from the position
//            instead of the encoder's when nonzero;
//   then the payload.
// The edge layout: the repeated payload (at most EDGE_UNIT bytes of it), 64
// bytes in, and the same bytes again 4093 + w bytes later, so that the runs,
// periods and copies in it lie at the farthest distances in reach, and just
// beyond, from the searches along the second copy. Around them two letters
// at random, on which the triple chains are long, and 48 bytes before the
// second copy copied from 3500 back: searched at those with 16 of them
// ahead, the long level finds what the triple walks miss, and is searched
// first at the second copy (a search in between, which it would answer with
// nothing, would undo that). The searches start 48 bytes before the second
// copy and leave out the 16 before it.
// At most MAX_SEARCHES searches per input. Positions are entered into both
// finders as the encoder enters them, one at a time after any search there,
// and every search has a following byte for each of max_len. The position of
// the first byte is a high number now and then (byte 1 odd), so that
// positions pass 2^32 within the input; the searches then start 4096 bytes
// in at least, as a finder reads that much history (as they do in the edge
// layout).
//
// Speed: under the sanitizers a search costs about half a microsecond, and
// the searches are most of an input's time. Inputs repeated to 20,000 bytes
// with a search at every position ran at 60 to 90 executions per second, and
// the fuzzer's compare tracing took seven tenths of that (the finders stay
// out of it now, fuzz/CMakeLists.txt). Hence the cut at MAX_INPUT, past the
// 4096 bytes of history and the first reuse of every slot, beyond which more
// input repeats what came before, and at MAX_SEARCHES, which the schedule
// places: some 2,500 executions per second.
#include "compressor/compact/finder.h"
#include "compressor/full/finder.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

static constexpr size_t MAX_INPUT = 6144;
static constexpr uint32_t MAX_SEARCHES = 1024;
static constexpr size_t EDGE_UNIT = 512;
static constexpr size_t EDGE_FIRST = 64;      // where the first copy starts
static constexpr size_t EDGE_DISTANCE = 4093; // and the second, w bytes more after it
static constexpr size_t WARM_UP = 48;         // bytes before the second copy, and searches there
static constexpr size_t WARM_UP_FROM = 3500;  // how far back they are copied from: after the first
static_assert(EDGE_FIRST + EDGE_DISTANCE - WARM_UP - WARM_UP_FROM >= EDGE_FIRST + EDGE_UNIT,
              "the bytes before the second copy are none of the first one's");
static_assert(EDGE_FIRST + EDGE_DISTANCE - WARM_UP >= 4096,
              "the searches have 4096 bytes of history when the positions pass 2^32");

// The edge layout's input (see above) from `unit`; returns where the
// second copy starts.
static size_t edge_layout(const std::vector<uint8_t> &unit, uint32_t w,
                          std::vector<uint8_t> *input) {
    const size_t second = EDGE_FIRST + EDGE_DISTANCE + w;
    input->resize(second + unit.size() + 16);
    uint32_t state = 1; // the same letters for every input
    for (uint8_t &b : *input) {
        state = state * 1103515245u + 12345u;
        b = static_cast<uint8_t>('a' + (state >> 30 & 1));
    }
    memcpy(input->data() + EDGE_FIRST, unit.data(), unit.size());
    memcpy(input->data() + second - WARM_UP, input->data() + second - WARM_UP - WARM_UP_FROM,
           WARM_UP);
    memcpy(input->data() + second, unit.data(), unit.size());
    return second;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3)
        return 0;
    const size_t repeats = 1 + (data[0] & 15);
    const uint32_t w = data[0] >> 4 & 7;
    const bool edge = (data[0] & 0x80) != 0;
    const uint32_t skip = data[1] & 15;
    const uint32_t odd_limits = data[1] >> 4;
    const uint8_t *payload = data + 2;
    const size_t payload_len = size - 2;
    size_t n = payload_len * repeats;
    if (n > (edge ? EDGE_UNIT : MAX_INPUT))
        n = edge ? EDGE_UNIT : MAX_INPUT;
    std::vector<uint8_t> input(n);
    for (size_t i = 0; i < n; i++)
        input[i] = payload[i % payload_len];
    size_t first_search = 640 * w;
    if (edge) {
        const std::vector<uint8_t> unit = input;
        first_search = edge_layout(unit, w, &input) - WARM_UP;
        n = input.size();
    }
    // Past 2^32 the encoder's reach restarts (max_dist <= cur_pos), so the
    // first position is 0 or just below 2^32.
    const uint32_t base = (data[1] & 1) != 0 ? 0xFFFFFFFFu - 5000u : 0;
    if (base != 0 && first_search < 4096)
        first_search = 4096;

    // The full finder's table block, half a megabyte, in static memory: taken
    // from the heap, its pages were mapped and faulted in for every input.
    alignas(8) static uint8_t full_block[full_finder::TABLE_BLOCK_BYTES];
    full_finder::tables full;
    full_finder::attach_tables(&full, full_block);
    full_finder::reset_tables(&full);
    static compact_finder::tables compact; // large: not on the stack
    compact_finder::reset_tables(&compact);

    // No search from gap_from up to gap_to.
    const size_t gap_to = edge ? first_search + WARM_UP : 0;
    const size_t gap_from = edge ? gap_to - NIBPAK_MAX_MATCH : 0;
    size_t next_search = first_search;
    uint32_t searches = 0, odd_count = 0;
    for (uint32_t i = 0; i + 1 < n; i++) {
        const uint32_t pos = base + i;
        const uint8_t *cur = input.data() + i;
        const uint32_t left = static_cast<uint32_t>(n - i);
        if (i == next_search && searches < MAX_SEARCHES) {
            next_search += 1 + skip;
            if (next_search >= gap_from && next_search < gap_to)
                next_search = gap_to;
            searches++;
            const uint16_t reach = static_cast<uint16_t>(pos < 4096 ? pos : 4096);
            const uint16_t history = static_cast<uint16_t>(i < reach ? i : reach);
            uint16_t max_len = static_cast<uint16_t>(left < 16 ? left : 16);
            uint16_t min_len = static_cast<uint16_t>(2 + (pos & 1));
            uint16_t max_dist = history;
            if (odd_limits != 0 && ++odd_count % 16 == 0) {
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
    return 0;
}
