// SPDX-License-Identifier: MIT
//
// The trainer's refill (trainer.h, refill_plan()): segments that bridge the
// places where a message's copies from the dictionary break.
//
// A back-reference costs 2 bytes for 2 to 16, so a message costs about two
// bytes per token: what a dictionary saves is tokens. Compressed with the
// plan's dictionary, each picked sample is a row of items (a copy: 2 bytes;
// a literal byte: 1, and 1 more where a run of literals starts). A string of
// the sample that runs from the start of one item to the end of a later one,
// at most 16 bytes, would, were it in the dictionary, be one copy instead of
// those items: it is wanted, and its gain is what those items cost beyond
// the 2 bytes of that copy.
//
// Algorithm
//   1. Survey: the picked samples compressed with the plan's dictionary;
//      their tokens are kept.
//   2. The strings wanted from every item start, each with the gain that its
//      last item adds to the one before (so that a segment holding a longer
//      string, which holds the shorter ones too, counts the gain of the
//      longer). A string that fewer than MIN_SUPPORT samples want serves no
//      message but its own and counts nothing; such strings (in literal
//      runs of random bytes, nearly all) are passed over before any is
//      stored: a first pass sets, by a 64-bit hash of each string, a bit
//      for "wanted by a sample" and one for "by a second sample", and the
//      second pass keeps the strings with the second bit set. Equal strings
//      are then one entry of a table, which adds up their gains and counts
//      their samples exactly.
//   3. Candidates: from every start of a kept string in a sample, the next
//      WINDOW bytes of the sample; a candidate's score is the sum of the
//      gains of the distinct entries wanted wholly inside it, and it is cut
//      to the span of those strings.
//   4. Greedy by score per byte, lazily as in the cover: the best candidate
//      is taken as a segment, its entries count nothing from then on, and so
//      on until the plan is full.
//
// Memory: 8 bytes per surveyed byte for the tokens, 4 MiB for the bits,
// and 24 bytes per kept string plus 24 per table slot (two to four per
// string), at most MAX_KEPT strings (36 MiB); freed on return.
#include "trainer.h"

#include <stdlib.h>
#include <string.h>

namespace {

constexpr uint32_t MIN_SUPPORT = 2;
constexpr uint32_t WINDOW = 24;
constexpr uint32_t LONGEST = NIBPAK_MAX_MATCH;
constexpr uint32_t BITS_LOG = 24; // 2^24 bits in each bit table

// The most strings kept: beyond them (on samples of many strings repeated
// at random, say) the later samples' strings are passed over, which bounds
// the memory.
constexpr uint32_t MAX_KEPT = 1u << 19;

// A kept string of a sample.
struct wanted {
    uint64_t hash;
    uint32_t sample; // index in the sample set
    uint32_t entry;  // its table slot
    uint16_t pos;    // offset in the sample
    uint8_t len;
    int8_t gain; // what it adds to the shorter strings wanted from pos (at most 2 * LONGEST)
};

// A table slot: the strings of one hash.
struct entry {
    uint64_t hash;
    uint32_t gain;    // summed over the samples that want it
    uint32_t support; // samples that want it (0: the slot is free)
    uint32_t last;    // the last sample counted, as its index + 1
    uint32_t stamp;   // the last scoring that met it
};

// An item of a sample's stream.
struct item {
    uint16_t pos, len;
    int32_t cost;
};

// A candidate of the greedy: bytes [begin, end) of picked sample `k`, with
// the score it had when last computed and the start it was made from.
struct candidate {
    uint64_t score;
    uint32_t k;
    uint16_t start;
    uint16_t begin;
    uint16_t end;
};

// A string's hash: FNV-1a over its bytes, fed a byte at a time (so the
// strings from one start extend one another's), then its length mixed in.
constexpr uint64_t HASH_START = 1469598103934665603ull;
uint64_t hash_more(uint64_t h, const uint8_t *p, uint32_t len) {
    for (uint32_t i = 0; i < len; i++)
        h = (h ^ p[i]) * 1099511628211ull;
    return h;
}
uint64_t hash_done(uint64_t h, uint32_t len) {
    return (h ^ len) * 0x9E3779B97F4A7C15ull;
}

// Better candidate: the higher score per byte, then the earlier sample and
// start.
bool better(const candidate &a, const candidate &b) {
    const uint64_t ra = a.score * static_cast<uint32_t>(b.end - b.begin);
    const uint64_t rb = b.score * static_cast<uint32_t>(a.end - a.begin);
    if (ra != rb)
        return ra > rb;
    return a.k != b.k ? a.k < b.k : a.start < b.start;
}

// The refill's heap: the best candidate at the root.
void sift_down(candidate *heap, uint32_t n, uint32_t i) {
    ::sift_down(heap, n, i, [](const candidate &a, const candidate &b) { return better(b, a); });
}

// Everything the refill works on.
struct refill_run {
    const sample_set *s;
    const sample_pick *pick;
    token *tokens;       // the tokens of all picked samples
    uint32_t *tok_first; // per picked sample k: its tokens from tok_first[k] to tok_first[k + 1]
    item *items;         // SURVEY_MAX_LEN, for one sample at a time
    uint64_t *hashes;    // SURVEY_MAX_LEN * LONGEST, for one sample at a time
    uint64_t *bits[2];   // "wanted by a sample", "by a second one"
    wanted *want;        // the kept strings, in sample order, then position
    uint32_t n_want;
    uint32_t want_room;
    uint32_t *first; // per picked sample k: its kept strings from first[k] to first[k + 1]
    entry *table;
    uint32_t mask; // table slots - 1
    uint32_t stamp;
};

const uint8_t *sample_bytes(const refill_run *r, uint32_t k) {
    return r->s->bytes + sample_start(r->s, r->pick->index[k]);
}

// The items of picked sample k, at r->items; returns their number.
uint32_t items_of(refill_run *r, uint32_t k) {
    // A copy costs 2; literal bytes are items of their own, 1 each and 2
    // for the first of a run.
    uint32_t n = 0;
    bool in_run = false;
    for (uint32_t t = r->tok_first[k]; t < r->tok_first[k + 1]; t++) {
        const token &tk = r->tokens[t];
        if (tk.src == SRC_LITERAL) {
            for (uint32_t b = 0; b < tk.len; b++) {
                r->items[n++] = item{static_cast<uint16_t>(tk.pos + b), 1, in_run ? 1 : 2};
                in_run = true;
            }
        } else {
            r->items[n++] = item{tk.pos, tk.len, 2};
            in_run = false;
        }
    }
    return n;
}

bool test_bit(const uint64_t *bits, uint64_t hash) {
    const uint64_t i = hash >> (64 - BITS_LOG);
    return bits[i >> 6] >> (i & 63) & 1;
}
void set_bit(uint64_t *bits, uint64_t hash) {
    const uint64_t i = hash >> (64 - BITS_LOG);
    bits[i >> 6] |= 1ull << (i & 63);
}

// The strings wanted in picked sample k (step 2). In the first pass
// (keep == false) their hashes set the bits; in the second the strings
// whose second bit is set are appended at r->want. False when memory is
// short.
bool want_strings(refill_run *r, uint32_t k, bool keep) {
    const uint8_t *bytes = sample_bytes(r, k);
    const uint32_t n = items_of(r, k);
    uint32_t n_hashes = 0;
    for (uint32_t i = 0; i < n; i++) {
        int32_t gain = r->items[i].cost - 2;
        uint64_t running = hash_more(HASH_START, bytes + r->items[i].pos, r->items[i].len);
        for (uint32_t j = i + 1; j < n; j++) {
            const uint32_t len = r->items[j].pos + r->items[j].len - r->items[i].pos;
            if (len > LONGEST)
                break;
            running = hash_more(running, bytes + r->items[j].pos, r->items[j].len);
            const int32_t before = gain;
            gain += r->items[j].cost;
            if (gain <= 0)
                continue;
            const uint64_t h = hash_done(running, len);
            if (!keep) {
                r->hashes[n_hashes++] = h;
                continue;
            }
            if (!test_bit(r->bits[1], h) || r->n_want == MAX_KEPT)
                continue;
            if (r->n_want == r->want_room) {
                const uint32_t room = r->want_room < 4096 ? 4096 : 2 * r->want_room;
                wanted *w = static_cast<wanted *>(realloc(r->want, room * sizeof(wanted)));
                if (w == nullptr)
                    return false;
                r->want = w;
                r->want_room = room;
            }
            // The first string with a gain adds all of it; a longer one what
            // its last item adds.
            r->want[r->n_want++] =
                wanted{h,
                       r->pick->index[k],
                       0,
                       r->items[i].pos,
                       static_cast<uint8_t>(len),
                       static_cast<int8_t>(before > 0 ? r->items[j].cost : gain)};
        }
    }
    if (!keep) {
        // Each distinct string of the sample once.
        heap_sort(r->hashes, n_hashes, [](uint64_t a, uint64_t b) { return a < b; });
        for (uint32_t i = 0; i < n_hashes; i++) {
            if (i > 0 && r->hashes[i] == r->hashes[i - 1])
                continue;
            if (test_bit(r->bits[0], r->hashes[i]))
                set_bit(r->bits[1], r->hashes[i]);
            else
                set_bit(r->bits[0], r->hashes[i]);
        }
    }
    return true;
}

// The slot of the entry of hash h, made when new.
uint32_t entry_of(refill_run *r, uint64_t h) {
    uint32_t slot = static_cast<uint32_t>(h >> 32) & r->mask;
    while (r->table[slot].support != 0 && r->table[slot].hash != h)
        slot = (slot + 1) & r->mask;
    r->table[slot].hash = h;
    return slot;
}

// The score of the candidate from `start` in picked sample k, and the span
// of the strings it counts at *begin, *end.
uint64_t score(refill_run *r, uint32_t k, uint32_t start, uint16_t *begin, uint16_t *end) {
    if (++r->stamp == 0) {
        for (uint32_t i = 0; i <= r->mask; i++)
            r->table[i].stamp = 0;
        r->stamp = 1;
    }
    const uint32_t i = r->pick->index[k];
    const uint32_t limit = r->s->ends[i] - sample_start(r->s, i);
    const uint32_t stop = start + WINDOW < limit ? start + WINDOW : limit;
    uint64_t sum = 0;
    uint32_t lo = stop;
    uint32_t hi = start;
    // The sample's strings are in order of position: the first from `start`.
    uint32_t j = r->first[k];
    uint32_t n = r->first[k + 1];
    while (j < n) {
        const uint32_t mid = j + (n - j) / 2;
        if (r->want[mid].pos < start)
            j = mid + 1;
        else
            n = mid;
    }
    for (; j < r->first[k + 1] && r->want[j].pos < stop; j++) {
        const wanted &w = r->want[j];
        entry &e = r->table[w.entry];
        if (w.pos + w.len > stop || e.support < MIN_SUPPORT || e.gain == 0 || e.stamp == r->stamp)
            continue;
        e.stamp = r->stamp;
        sum += e.gain;
        lo = w.pos < lo ? w.pos : lo;
        hi = w.pos + w.len > hi ? w.pos + w.len : hi;
    }
    *begin = static_cast<uint16_t>(lo);
    *end = static_cast<uint16_t>(hi);
    return sum;
}

// Steps 1 and 2: the kept strings and their entries. False when memory is
// short.
bool gather(refill_run *r, survey_work *w, const plan *p) {
    const sample_set *s = r->s;
    const sample_pick *pick = r->pick;
    uint64_t surveyed = 0;
    for (uint32_t k = 0; k < pick->n; k++) {
        const uint32_t len = s->ends[pick->index[k]] - sample_start(s, pick->index[k]);
        surveyed += len < SURVEY_MAX_LEN ? len : SURVEY_MAX_LEN;
    }
    r->tokens = static_cast<token *>(malloc((surveyed + 1) * sizeof(token)));
    r->tok_first = static_cast<uint32_t *>(malloc((pick->n + 1) * sizeof(uint32_t)));
    r->first = static_cast<uint32_t *>(malloc((pick->n + 1) * sizeof(uint32_t)));
    r->items = static_cast<item *>(malloc(SURVEY_MAX_LEN * sizeof(item)));
    r->hashes = static_cast<uint64_t *>(malloc(SURVEY_MAX_LEN * LONGEST * sizeof(uint64_t)));
    r->bits[0] = static_cast<uint64_t *>(calloc(size_t(1) << (BITS_LOG - 6), sizeof(uint64_t)));
    r->bits[1] = static_cast<uint64_t *>(calloc(size_t(1) << (BITS_LOG - 6), sizeof(uint64_t)));
    if (r->tokens == nullptr || r->tok_first == nullptr || r->first == nullptr ||
        r->items == nullptr || r->hashes == nullptr || r->bits[0] == nullptr ||
        r->bits[1] == nullptr)
        return false;

    // 1. The survey.
    plan_lay_out(p, w->dict, w->owner, w->placed);
    uint32_t n_tokens = 0;
    for (uint32_t k = 0; k < pick->n; k++) {
        const uint32_t i = pick->index[k];
        const uint32_t start = sample_start(s, i);
        const uint32_t len =
            s->ends[i] - start < SURVEY_MAX_LEN ? s->ends[i] - start : SURVEY_MAX_LEN;
        uint32_t size = 0;
        const uint32_t n = survey_tokens(w, w->dict, p->bytes, s->bytes + start, len, &size);
        r->tok_first[k] = n_tokens;
        memcpy(r->tokens + n_tokens, w->tokens, n * sizeof(token));
        n_tokens += n;
    }
    r->tok_first[pick->n] = n_tokens;

    // 2. The two passes, then the entries.
    for (uint32_t k = 0; k < pick->n; k++)
        want_strings(r, k, false);
    for (uint32_t k = 0; k < pick->n; k++) {
        r->first[k] = r->n_want;
        if (!want_strings(r, k, true))
            return false;
    }
    r->first[pick->n] = r->n_want;
    uint32_t slots = 1024;
    while (slots < 2 * r->n_want)
        slots *= 2;
    r->mask = slots - 1;
    r->table = static_cast<entry *>(calloc(slots, sizeof(entry)));
    if (r->table == nullptr)
        return false;
    for (uint32_t j = 0; j < r->n_want; j++) {
        wanted &wt = r->want[j];
        wt.entry = entry_of(r, wt.hash);
        entry &e = r->table[wt.entry];
        e.gain += static_cast<uint32_t>(wt.gain);
        if (e.last != wt.sample + 1) {
            e.last = wt.sample + 1;
            e.support++;
        }
    }
    return true;
}

// Steps 3 and 4.
bool take_segments(refill_run *r, plan *p) {
    candidate *heap =
        static_cast<candidate *>(malloc((r->n_want > 0 ? r->n_want : 1) * sizeof(candidate)));
    if (heap == nullptr)
        return false;
    uint32_t n_heap = 0;
    for (uint32_t k = 0; k < r->pick->n; k++) {
        for (uint32_t j = r->first[k]; j < r->first[k + 1]; j++) {
            if (j > r->first[k] && r->want[j].pos == r->want[j - 1].pos)
                continue;
            candidate c{0, k, r->want[j].pos, 0, 0};
            c.score = score(r, k, c.start, &c.begin, &c.end);
            if (c.score > 0)
                heap[n_heap++] = c;
        }
    }
    for (uint32_t i = n_heap / 2; i-- > 0;)
        sift_down(heap, n_heap, i);

    while (p->bytes < p->cap && n_heap > 0) {
        candidate c = heap[0];
        c.score = score(r, c.k, c.start, &c.begin, &c.end);
        if (c.score == 0) {
            heap[0] = heap[--n_heap];
            sift_down(heap, n_heap, 0);
            continue;
        }
        heap[0] = c;
        sift_down(heap, n_heap, 0);
        if (heap[0].k != c.k || heap[0].start != c.start)
            continue;
        // The best: its entries are served from now on.
        for (uint32_t j = r->first[c.k]; j < r->first[c.k + 1]; j++) {
            if (r->want[j].pos >= c.begin && r->want[j].pos + r->want[j].len <= c.end)
                r->table[r->want[j].entry].gain = 0;
        }
        uint32_t begin = c.begin;
        const uint32_t left = p->cap - p->bytes;
        if (c.end - begin > left) // the last one: its end is kept
            begin = c.end - left;
        plan_add(p, sample_bytes(r, c.k) + begin, c.end - begin, begin);
        heap[0] = heap[--n_heap];
        sift_down(heap, n_heap, 0);
    }
    free(heap);
    return true;
}

} // namespace

bool refill_plan(survey_work *w, plan *p, const sample_set *s, const sample_pick *pick) {
    refill_run r{};
    r.s = s;
    r.pick = pick;
    const bool ok = gather(&r, w, p) && take_segments(&r, p);
    free(r.table);
    free(r.want);
    free(r.bits[1]);
    free(r.bits[0]);
    free(r.hashes);
    free(r.items);
    free(r.first);
    free(r.tok_first);
    free(r.tokens);
    return ok;
}
