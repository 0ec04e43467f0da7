// SPDX-License-Identifier: MIT
//
// The trainer's first dictionary: a greedy cover of the pieces that most
// samples share, by segments of the samples (trainer.h, cover_plan()).
//
// Algorithm
//   1. Pieces: every PIECE_LEN-byte string of every sample is hashed into a
//      table of counters; a piece's count is the number of samples of the
//      pick that hold it (a sample counts once however often it repeats the
//      piece): how many messages could copy it.
//   2. Candidates: at every position of every sample, the segment of seg_len
//      bytes starting there (cut at the sample's end). Its score is the sum
//      of the counts of the distinct pieces that lie wholly in it. The
//      scores of all positions come from one pass per sample, the segment
//      sliding along it: a piece entering adds its count when the segment
//      held no copy of it yet, one leaving takes it away when the segment
//      holds no other copy.
//   3. Greedy cover: the segment of the highest score is taken, and the
//      counts of its pieces drop to 0, so a piece is paid for once, by the
//      first segment that brings it; then the next best, until the plan is
//      full or no segment adds anything. Scores only fall as pieces are
//      taken, so the candidates sit in a max-heap with the score they had
//      when last computed, and only the top is computed again (lazy greedy):
//      when its fresh score still tops the heap it is the best; otherwise it
//      goes back in with that score.
//
// Properties
//   - Deterministic: byte-wise hashing, integer scores, ties broken by the
//     earlier position.
//   - The segments are bytes of the samples, in the order they were taken:
//     the plan's value order.
//
// Time and memory (T = sample bytes of the pick, S = seg_len)
//   O(T) per step of the greedy at most (a step that would rescore more
//   than T / 4S candidates scores them all afresh), O(S log T) in most;
//   cover_init(): 4 bytes per sample byte, 8 per byte of the largest pick,
//   and 2^16 to 2^22 slots of 8 bytes (the power of two at or above twice
//   that pick).
#include "trainer.h"

#include <stdlib.h>
#include <string.h>

namespace {

constexpr uint32_t PIECE_LEN = 5;
constexpr uint32_t MIN_TABLE_BITS = 16;
constexpr uint32_t MAX_TABLE_BITS = 22;
constexpr uint32_t NO_PIECE = 0xFFFFFFFFu;

// The table slot of the piece at p: its PIECE_LEN bytes read one by one, so
// the slot is the same on every machine.
uint32_t piece_slot(const uint8_t *p, uint32_t bits) {
    uint64_t v = 0;
    for (uint32_t i = 0; i < PIECE_LEN; i++)
        v = v << 8 | p[i];
    return static_cast<uint32_t>((v * 0x9E3779B97F4A7C15ull) >> (64 - bits));
}

// A heap entry: the score in the high half, the position complemented in the
// low half, so that the greater entry is the better candidate (the higher
// score, then the earlier position).
uint64_t candidate(uint32_t score, uint32_t pos) {
    return static_cast<uint64_t>(score) << 32 | (0xFFFFFFFFu - pos);
}
uint32_t candidate_pos(uint64_t c) {
    return 0xFFFFFFFFu - static_cast<uint32_t>(c);
}
uint32_t candidate_score(uint64_t c) {
    return static_cast<uint32_t>(c >> 32);
}

// The cover's heap: the greatest entry at the root.
void sift_down(uint64_t *heap, uint32_t n, uint32_t i) {
    ::sift_down(heap, n, i, [](uint64_t a, uint64_t b) { return a < b; });
}

// What one cover works on.
struct cover_run {
    cover_work *w;
    const sample_set *s;
    const sample_pick *pick;
    uint32_t seg_len;
};

// The index of the picked sample that holds position p.
uint32_t sample_of(const cover_run &r, uint32_t p) {
    uint32_t lo = 0;
    uint32_t hi = r.pick->n - 1;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (r.s->ends[r.pick->index[mid]] > p)
            hi = mid;
        else
            lo = mid + 1;
    }
    return r.pick->index[lo];
}

uint32_t saturated(uint64_t v) {
    return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
}

// The sum of the counts of the distinct pieces wholly inside [p, end). The
// marks it sets to tell a piece met before are cleared again, so w->mark is
// all 0 between calls.
uint32_t score(cover_work *w, uint32_t p, uint32_t end) {
    uint64_t sum = 0;
    for (uint32_t t = p; t + PIECE_LEN <= end; t++) {
        const uint32_t s = w->slot[t];
        if (w->mark[s] == 0) {
            w->mark[s] = 1;
            sum += w->count[s];
        }
    }
    for (uint32_t t = p; t + PIECE_LEN <= end; t++)
        w->mark[w->slot[t]] = 0;
    return saturated(sum);
}

// Counts, for each piece, the samples of the run that hold it; leaves
// w->mark all 0.
void count_pieces(cover_run *r) {
    cover_work *w = r->w;
    const size_t table = sizeof(uint32_t) << w->bits;
    memset(w->count, 0, table);
    memset(w->mark, 0, table);
    for (uint32_t k = 0; k < r->pick->n; k++) {
        const uint32_t i = r->pick->index[k];
        const uint32_t end = r->s->ends[i];
        for (uint32_t p = sample_start(r->s, i); p + PIECE_LEN <= end; p++) {
            const uint32_t s = w->slot[p];
            if (w->mark[s] != i + 1) {
                w->mark[s] = i + 1;
                w->count[s]++;
            }
        }
    }
    memset(w->mark, 0, table);
}

// Every position's score into the heap (step 2), w->mark serving as the
// segment's count of copies of each piece (all 0 again at the end). Returns
// the heap's size.
uint32_t fill_heap(cover_run *r) {
    cover_work *w = r->w;
    uint32_t n_heap = 0;
    for (uint32_t k = 0; k < r->pick->n; k++) {
        const uint32_t i = r->pick->index[k];
        const uint32_t begin = sample_start(r->s, i);
        const uint32_t end = r->s->ends[i];
        uint64_t sum = 0;
        uint32_t next = begin; // the next piece to enter the segment
        for (uint32_t p = begin; p + PIECE_LEN <= end; p++) {
            const uint32_t seg_end = end - p > r->seg_len ? p + r->seg_len : end;
            for (; next + PIECE_LEN <= seg_end; next++) {
                if (w->mark[w->slot[next]]++ == 0)
                    sum += w->count[w->slot[next]];
            }
            if (sum > 0)
                w->heap[n_heap++] = candidate(saturated(sum), p);
            if (--w->mark[w->slot[p]] == 0)
                sum -= w->count[w->slot[p]];
        }
    }
    for (uint32_t i = n_heap / 2; i-- > 0;)
        sift_down(w->heap, n_heap, i);
    return n_heap;
}

} // namespace

bool cover_init(cover_work *w, const sample_set *s, uint32_t pick_bytes) {
    const uint32_t total = s->ends[s->n - 1];
    uint32_t bits = MIN_TABLE_BITS;
    while (bits < MAX_TABLE_BITS && (1ull << bits) < 2ull * pick_bytes)
        bits++;
    w->bits = bits;
    w->slot = static_cast<uint32_t *>(malloc(total * sizeof(uint32_t)));
    w->count = static_cast<uint32_t *>(malloc(sizeof(uint32_t) << bits));
    w->mark = static_cast<uint32_t *>(malloc(sizeof(uint32_t) << bits));
    w->heap = static_cast<uint64_t *>(malloc((pick_bytes + 1) * sizeof(uint64_t)));
    if (w->slot == nullptr || w->count == nullptr || w->mark == nullptr || w->heap == nullptr)
        return false;
    for (uint32_t i = 0; i < s->n; i++) {
        const uint32_t end = s->ends[i];
        for (uint32_t p = sample_start(s, i); p < end; p++)
            w->slot[p] = end - p < PIECE_LEN ? NO_PIECE : piece_slot(s->bytes + p, bits);
    }
    return true;
}

void cover_free(cover_work *w) {
    free(w->heap);
    free(w->mark);
    free(w->count);
    free(w->slot);
}

void cover_plan(cover_work *w, const sample_set *s, const sample_pick *pick, uint32_t seg_len,
                plan *out) {
    if (pick->n == 0)
        return;
    cover_run r{w, s, pick, seg_len};
    count_pieces(&r);
    // The pieces the plan holds already are paid for.
    for (uint32_t k = 0; k < out->n; k++) {
        const plan_piece &pc = out->pieces[k];
        for (uint32_t t = 0; t + PIECE_LEN <= pc.len; t++)
            w->count[piece_slot(pc.bytes + t, w->bits)] = 0;
    }
    uint32_t n_heap = fill_heap(&r);
    uint64_t *heap = w->heap;
    // Scoring afresh one candidate at a time costs seg_len steps and a sift
    // through the heap (measured: about 4 seg_len in all), and all of them
    // at once (fill_heap()) about one step per sample byte: once a choice
    // has rescored that many, the rest are scored at once. Either way the
    // choice is the same: the best score, then the earliest position.
    uint32_t bytes = 0;
    for (uint32_t k = 0; k < pick->n; k++)
        bytes += s->ends[pick->index[k]] - sample_start(s, pick->index[k]);
    const uint32_t rescan_after = bytes / seg_len / 4;
    uint32_t rescored = 0;
    while (out->bytes < out->cap && n_heap > 0) {
        if (rescored > rescan_after) {
            n_heap = fill_heap(&r);
            rescored = 0;
            continue;
        }
        rescored++;
        const uint32_t p = candidate_pos(heap[0]);
        const uint32_t sample = sample_of(r, p);
        const uint32_t end = s->ends[sample] - p > seg_len ? p + seg_len : s->ends[sample];
        const uint32_t fresh = score(w, p, end);
        if (fresh == 0) {
            heap[0] = heap[--n_heap];
            sift_down(heap, n_heap, 0);
            continue;
        }
        if (fresh < candidate_score(heap[0])) {
            heap[0] = candidate(fresh, p);
            sift_down(heap, n_heap, 0);
            if (candidate_pos(heap[0]) != p)
                continue;
        }
        // The top, with its fresh score: the best segment.
        for (uint32_t t = p; t + PIECE_LEN <= end; t++)
            w->count[w->slot[t]] = 0;
        uint32_t begin = p;
        const uint32_t room = out->cap - out->bytes;
        if (end - begin > room) // the last one: its end is kept
            begin = end - room;
        plan_add(out, s->bytes + begin, end - begin, begin - sample_start(s, sample));
        heap[0] = heap[--n_heap];
        sift_down(heap, n_heap, 0);
        rescored = 0;
    }
}
