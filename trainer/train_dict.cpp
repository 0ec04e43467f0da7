// SPDX-License-Identifier: MIT
//
// The dictionary trainer: nibpak_train_dict(), samples in, a dictionary out.
// Host side only: it allocates, and the library's microcontroller builds
// leave this file out.
//
// What a dictionary is worth here
//   Each message is compressed alone with the dictionary as its history. A
//   back-reference costs 2 bytes whatever it covers (2 to 16 bytes) and
//   however far it reaches, and a literal costs about a byte; so a
//   dictionary saves wherever a message's bytes can be copied from it, and
//   the more of a message it holds, the longer the copies and the fewer the
//   tokens. Reach is 4096 bytes over the dictionary and the message
//   together: at message position p the first p bytes of a 4096-byte
//   dictionary are out of reach, so its front serves only the starts of the
//   messages.
//
// Algorithm
//   1. Pieces: every PIECE_LEN-byte string of every sample is hashed into a
//      table of counters; a piece's count is the number of samples that hold
//      it (a sample counts once however often it repeats the piece): how
//      many messages could copy it.
//   2. Candidates: at every position of every sample, the segment of
//      SEGMENT_LEN bytes starting there (cut at the sample's end). Its score
//      is the sum of the counts of the distinct pieces that lie wholly in it.
//   3. Greedy cover: the segment of the highest score is taken, and the
//      counts of its pieces drop to 0, so a piece is paid for once, by the
//      first segment that brings it; then the next best, until the
//      dictionary is full or no segment adds anything. Scores only fall as
//      pieces are taken, so the candidates sit in a max-heap with the score
//      they had when last computed, and only the top is computed again
//      (lazy greedy): when its fresh score still tops the heap it is the
//      best; otherwise it goes back in with that score.
//   4. Layout, with the reach in mind: the segments in order of value, the
//      most valuable last, where every position of every message reaches
//      it; but the front is filled first with segments that messages use
//      near their start, each placed no nearer to the front than where it
//      came from in its sample, so that it lies within reach where such
//      content occurs.
//   Samples too short to hold a piece give no candidates; when no sample
//   holds one, the dictionary is the last bytes of the samples.
//
// Properties
//   - Deterministic: the same samples give the same dictionary on every
//     machine (byte-wise hashing, ties broken by position, integer scores).
//   - The segments are bytes of the samples, so the dictionary holds nothing
//     that the samples do not.
//
// Time and memory (T = sample bytes in all, S = SEGMENT_LEN)
//   Time about O(T S + T log T): 2,000 samples of 190 bytes took 0.6
//   seconds on a desktop machine, 2,000 of 340 bytes 1.5 seconds. Memory: 12 bytes per sample byte,
//   4 per sample, and a table of 8 bytes per counter, 2^16 to 2^22 counters (the power of two at or
//   above 2 T), so at most 32 MiB; all released before returning.
#include "nibpak.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Length of the pieces that the cover counts, and of the segments it takes.
// Chosen on generated and real message sets (JSON records, log lines, GPS
// sentences, binary records), compressed with the dictionary: pieces of 4 to
// 6 bytes and segments of 48 to 128 came within a point of each other on
// the whole, 5 and 64 best, though the best segment length differs from set
// to set (32 for short log lines, 128 for some longer ones).
constexpr uint32_t PIECE_LEN = 5;
constexpr uint32_t SEGMENT_LEN = 64;

constexpr uint32_t MIN_TABLE_BITS = 16;
constexpr uint32_t MAX_TABLE_BITS = 22;
constexpr uint32_t NO_PIECE = 0xFFFFFFFFu;

// A candidate of the heap: a segment start and its score when last computed.
struct candidate {
    uint32_t score;
    uint32_t pos;
};

// Heap order: the higher score first, then the earlier position.
bool before(const candidate &a, const candidate &b) {
    return a.score > b.score || (a.score == b.score && a.pos < b.pos);
}

void sift_down(candidate *heap, uint32_t n, uint32_t i) {
    for (;;) {
        uint32_t best = i;
        const uint32_t l = 2 * i + 1;
        const uint32_t r = l + 1;
        if (l < n && before(heap[l], heap[best]))
            best = l;
        if (r < n && before(heap[r], heap[best]))
            best = r;
        if (best == i)
            return;
        const candidate t = heap[i];
        heap[i] = heap[best];
        heap[best] = t;
        i = best;
    }
}

// The table slot of the piece at p: its PIECE_LEN bytes read one by one, so
// the slot is the same on every machine.
uint32_t piece_slot(const uint8_t *p, uint32_t bits) {
    uint64_t v = 0;
    for (uint32_t i = 0; i < PIECE_LEN; i++)
        v = v << 8 | p[i];
    return static_cast<uint32_t>((v * 0x9E3779B97F4A7C15ull) >> (64 - bits));
}

// A segment taken into the dictionary.
struct segment {
    uint32_t begin;  // position in the samples
    uint32_t len;    // its bytes
    uint32_t origin; // where it starts in its sample
};

// Everything the cover works on, in one record so the helpers stay small.
struct cover {
    const uint8_t *bytes; // the samples, back to back
    uint32_t total;       // their bytes
    const uint32_t *ends; // ends[i]: end of sample i in `bytes`
    uint32_t n_samples;
    uint32_t *slot;  // slot[p]: table slot of the piece at p, NO_PIECE when none fits
    uint32_t *count; // per slot: samples holding the piece, 0 once taken
    uint32_t *seen;  // per slot: the last scoring pass that met it
    uint32_t pass;   // the current scoring pass
    uint32_t bits;   // the table has 2^bits slots
};

// The index of the sample that holds position p (ends is increasing).
uint32_t sample_of(const cover &c, uint32_t p) {
    uint32_t lo = 0;
    uint32_t hi = c.n_samples - 1;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (c.ends[mid] > p)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

uint32_t segment_end(const cover &c, uint32_t p) {
    const uint32_t end = c.ends[sample_of(c, p)];
    return end - p > SEGMENT_LEN ? p + SEGMENT_LEN : end;
}

// The sum of the counts of the distinct pieces wholly inside the segment at
// p (saturating: deterministic, and far above any score that matters).
uint32_t score(cover *c, uint32_t p) {
    const uint32_t end = segment_end(*c, p);
    c->pass++;
    if (c->pass == 0) { // wrapped: no slot may look seen in this pass
        memset(c->seen, 0, sizeof(uint32_t) << c->bits);
        c->pass = 1;
    }
    uint64_t sum = 0;
    for (uint32_t t = p; t + PIECE_LEN <= end; t++) {
        const uint32_t s = c->slot[t];
        if (c->seen[s] != c->pass) {
            c->seen[s] = c->pass;
            sum += c->count[s];
        }
    }
    return sum > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(sum);
}

// Fills `dict` with the segments, the least valuable first (segs is in order
// of decreasing value), except that the front takes, at each offset, the
// least valuable segment that starts in its sample no later than that
// offset. Returns the bytes written.
uint32_t lay_out(const cover &c, segment *segs, uint32_t n_segs, uint8_t *dict) {
    uint32_t len = 0;
    for (uint32_t left = n_segs; left > 0; left--) {
        // segs[0, left) are still to place; the least valuable is last.
        uint32_t pick = left - 1;
        for (uint32_t i = left; i-- > 0;) {
            if (segs[i].origin <= len) {
                pick = i;
                break;
            }
        }
        memcpy(dict + len, c.bytes + segs[pick].begin, segs[pick].len);
        len += segs[pick].len;
        memmove(segs + pick, segs + pick + 1, (left - 1 - pick) * sizeof(segment));
    }
    return len;
}

} // namespace

uint32_t nibpak_train_dict(uint8_t *dict, uint32_t dict_cap, const uint8_t *samples,
                           const uint32_t *sample_lens, uint32_t n_samples) {
    if (dict == nullptr || samples == nullptr || sample_lens == nullptr || n_samples == 0)
        return 0;
    uint64_t total = 0;
    for (uint32_t i = 0; i < n_samples; i++)
        total += sample_lens[i];
    if (total == 0 || total > NIBPAK_TRAIN_MAX_BYTES)
        return 0;
    const uint32_t cap = dict_cap < NIBPAK_MAX_DIST ? dict_cap : NIBPAK_MAX_DIST;
    if (cap == 0)
        return 0;

    cover c;
    c.bytes = samples;
    c.total = static_cast<uint32_t>(total);
    c.n_samples = n_samples;
    c.pass = 0;
    uint32_t bits = MIN_TABLE_BITS;
    while (bits < MAX_TABLE_BITS && (1ull << bits) < 2 * total)
        bits++;
    c.bits = bits;
    uint32_t *ends = static_cast<uint32_t *>(malloc(n_samples * sizeof(uint32_t)));
    c.slot = static_cast<uint32_t *>(malloc(c.total * sizeof(uint32_t)));
    c.count = static_cast<uint32_t *>(calloc(size_t(1) << bits, sizeof(uint32_t)));
    c.seen = static_cast<uint32_t *>(calloc(size_t(1) << bits, sizeof(uint32_t)));
    candidate *heap = static_cast<candidate *>(malloc(c.total * sizeof(candidate)));
    // At most one segment per dictionary byte.
    segment *segs = static_cast<segment *>(malloc(cap * sizeof(segment)));
    uint32_t result = 0;
    if (ends == nullptr || c.slot == nullptr || c.count == nullptr || c.seen == nullptr ||
        heap == nullptr || segs == nullptr)
        goto done;
    c.ends = ends;

    {
        // 1. Pieces, and how many samples hold each. `seen` marks the last
        // sample that counted a slot (sample i as i + 1).
        uint32_t pos = 0;
        for (uint32_t i = 0; i < n_samples; i++) {
            const uint32_t end = pos + sample_lens[i];
            ends[i] = end;
            for (uint32_t p = pos; p < end; p++) {
                if (end - p < PIECE_LEN) {
                    c.slot[p] = NO_PIECE;
                    continue;
                }
                const uint32_t s = piece_slot(samples + p, bits);
                c.slot[p] = s;
                if (c.seen[s] != i + 1) {
                    c.seen[s] = i + 1;
                    c.count[s]++;
                }
            }
            pos = end;
        }
        memset(c.seen, 0, sizeof(uint32_t) << bits);

        // 2. Every segment that scores, in a max-heap.
        uint32_t n_heap = 0;
        for (uint32_t p = 0; p < c.total; p++) {
            if (c.slot[p] == NO_PIECE)
                continue;
            const uint32_t s = score(&c, p);
            if (s > 0)
                heap[n_heap++] = candidate{s, p};
        }
        for (uint32_t i = n_heap / 2; i-- > 0;)
            sift_down(heap, n_heap, i);

        // 3. The greedy cover.
        uint32_t used = 0;
        uint32_t n_segs = 0;
        while (used < cap && n_heap > 0) {
            const uint32_t p = heap[0].pos;
            const uint32_t fresh = score(&c, p);
            if (fresh == 0) {
                heap[0] = heap[--n_heap];
                sift_down(heap, n_heap, 0);
                continue;
            }
            if (fresh < heap[0].score) {
                heap[0].score = fresh;
                sift_down(heap, n_heap, 0);
                if (heap[0].pos != p)
                    continue;
            }
            // The top, with its fresh score: the best segment.
            const uint32_t end = segment_end(c, p);
            for (uint32_t t = p; t + PIECE_LEN <= end; t++)
                c.count[c.slot[t]] = 0;
            uint32_t len = end - p;
            uint32_t begin = p;
            if (len > cap - used) { // the last one: its end is kept
                begin = end - (cap - used);
                len = cap - used;
            }
            const uint32_t sample = sample_of(c, p);
            segs[n_segs++] = segment{begin, len, begin - (ends[sample] - sample_lens[sample])};
            used += len;
            heap[0] = heap[--n_heap];
            sift_down(heap, n_heap, 0);
        }
        // 4. The layout.
        if (n_segs > 0) {
            result = lay_out(c, segs, n_segs, dict);
        } else {
            // No sample holds a piece: the last bytes of the samples.
            result = c.total < cap ? c.total : cap;
            memcpy(dict, samples + c.total - result, result);
        }
    }

done:
    free(segs);
    free(heap);
    free(c.seen);
    free(c.count);
    free(c.slot);
    free(ends);
    return result;
}
