// SPDX-License-Identifier: MIT
//
// The dictionary trainer: nibpak_train_dict(), samples in, a dictionary out.
// Host side only: it allocates, and the library's microcontroller builds
// leave the trainer/ files out. The steps are in trainer.h; this file picks
// their settings for the samples at hand and runs them.
//
// What a dictionary is worth here
//   Each message is compressed alone with the dictionary as its history. A
//   back-reference costs 2 bytes whatever it covers (2 to 16 bytes), a
//   literal about a byte: a message costs about two bytes per token, and a
//   dictionary gains by making the copies long. Reach is 4096 bytes over the
//   dictionary and the message together: at message position p the first p
//   bytes of a 4096-byte dictionary are out of reach.
//
// Algorithm
//   A dictionary is made in three steps, each judged by the compressor
//   itself (survey.cpp):
//     1. a greedy cover of the 5-byte pieces that the most samples hold, by
//        segments of the samples of a set length (cover.cpp);
//     2. a region of the 3-byte strings that start the literals and the
//        2-byte copies of the samples compressed with it, in place of the
//        pieces that earned the least (grams.cpp); it stays through step 3;
//     3. rounds of refill: the other pieces that earned the least per byte
//        make way (30%, then 15%, then 7.5% of the dictionary) for segments
//        that bridge the places where the copies break (refill.cpp).
//   Room that a step leaves (a piece is dropped whole) goes to more segments
//   of the cover. Which settings suit depends on the messages (the segment
//   length, the region's size, how many rounds), so they are chosen on the
//   samples themselves: dictionaries made from the first half of the
//   samples are judged by how small they make the second half (the later
//   messages, as an application's traffic moves on), one setting at a time:
//   the segment length among 32, 64 and 128 bytes; the region among none,
//   256, 512, 1024 and 1536 bytes; then 0 to 3 rounds. The dictionary is
//   then made with those settings from all the samples. With fewer than
//   MIN_SPLIT samples there is nothing to judge by: segments of 64 bytes, no
//   region, no round.
//   The layout (plan.cpp) puts the most valuable pieces last, nearest to the
//   messages, and the pieces from the starts of the samples at the front.
//   Samples too short to hold a piece give no segment; when none holds one,
//   the dictionary is the last bytes of the samples.
//
// Properties
//   - Deterministic: the same samples give the same dictionary on every
//     machine (byte-wise hashing, integer arithmetic, sorts with a total
//     order), whichever match finder the library was built with (both write
//     the same streams).
//   - Bounded work beyond the samples' size: a survey compresses at most
//     JUDGE_BYTES or BUILD_BYTES of samples (and at most the first 4096
//     bytes of each), a cover reads at most COVER_BYTES, each spread evenly
//     over the samples it draws from.
//
// Time and memory (T = sample bytes in all, n = samples)
//   Four covers (three of the first half) and about 30 surveys, which take
//   most of the time (each message primes a context with the dictionary):
//   2,000 samples of 190 bytes took 1.1 seconds on a desktop machine, 2,000
//   of 340 bytes 0.9 seconds, 16 MiB of samples 5 seconds. Memory: 4 bytes
//   per sample byte and 24 per sample, up to 64 MiB for the covers (8 bytes
//   per byte they read and 2 tables of 2^16 to 2^22 counters) and up to
//   about 60 MiB for the surveys, the region and the refill (10 to 40 MiB
//   in all on the sets above); all released before returning.
#include "trainer.h"

#include <stdlib.h>
#include <string.h>

namespace {

constexpr uint32_t MIN_SPLIT = 16;
// The bytes that one survey compresses, at most: judging, and finding what
// to refill with.
constexpr uint32_t JUDGE_BYTES = 256u << 10;
constexpr uint32_t BUILD_BYTES = 512u << 10;
// The sample bytes that one cover reads, at most (a few thousand messages
// are more than a dictionary of 4096 bytes needs).
constexpr uint32_t COVER_BYTES = 4u << 20;

constexpr uint32_t SEGMENT_LENS[] = {32, 64, 128};
constexpr uint32_t DEFAULT_SEGMENT_LEN = 64;
constexpr uint32_t REGION_SIZES[] = {256, 512, 1024, 1536};
constexpr uint32_t MAX_ROUNDS = 3;
constexpr uint32_t FIRST_DROP_PERCENT = 30; // halved in each later round

// The settings of one dictionary.
struct settings {
    uint32_t segment_len;
    uint32_t region; // bytes, 0 for none
    uint32_t rounds;
};

// Everything one training run holds.
struct training {
    sample_set s;
    uint32_t cap;
    cover_work cover;
    survey_work survey;
    plan trial, best;
    uint32_t *order; // cap + 1 entries, for plan_drop_lowest()
    uint32_t *grams; // BUILD_BYTES notes
    uint32_t n_grams;
    uint8_t *region[2];                       // cap bytes each: the judged one and the final one
    sample_pick first_half, second_half, all; // for the surveys
    sample_pick cover_half, cover_all;        // for the covers
};

// The bytes of sample i that count, up to `limit`.
uint32_t counted_len(const sample_set *s, uint32_t i, uint32_t limit) {
    const uint32_t len = s->ends[i] - sample_start(s, i);
    return len < limit ? len : limit;
}

// Picks samples of [first, first + count), spread evenly, while their bytes
// (up to `limit` of each) stay within `budget` (all of them when they fit):
// every step-th, step the smallest for which they do. Returns the bytes
// picked.
uint32_t pick_samples(const sample_set *s, uint32_t first, uint32_t count, uint32_t budget,
                      uint32_t limit, sample_pick *pick) {
    for (uint64_t step = 1;; step++) {
        uint64_t bytes = 0;
        pick->n = 0;
        for (uint64_t k = 0; k < count && bytes <= budget; k += step) {
            pick->index[pick->n++] = first + static_cast<uint32_t>(k);
            bytes += counted_len(s, first + static_cast<uint32_t>(k), limit);
        }
        if (bytes <= budget || pick->n <= 1)
            return static_cast<uint32_t>(bytes);
    }
}

bool plan_alloc(plan *p, uint32_t cap) {
    p->pieces = static_cast<plan_piece *>(malloc((cap + 1) * sizeof(plan_piece)));
    p->n = 0;
    p->room = cap + 1;
    p->bytes = 0;
    p->cap = cap;
    return p->pieces != nullptr;
}

// Fills what room the plan has left with segments of the cover, from the
// picked samples.
void top_up(training *t, plan *p, const sample_pick *pick, uint32_t segment_len) {
    if (p->bytes < p->cap)
        cover_plan(&t->cover, &t->s, pick, segment_len, p);
}

// The region of `size` bytes in place of the pieces that earned the least,
// made of the notes of the last survey_values() (t->grams). False when
// memory is short.
bool add_region(training *t, plan *p, uint32_t size, uint8_t *buffer) {
    // gram_region() sorts the notes: a copy keeps them for the next size.
    uint32_t *notes = static_cast<uint32_t *>(malloc((t->n_grams + 1) * sizeof(uint32_t)));
    if (notes == nullptr)
        return false;
    memcpy(notes, t->grams, t->n_grams * sizeof(uint32_t));
    uint32_t len = 0;
    const bool ok = gram_region(notes, t->n_grams, size, buffer, &len);
    free(notes);
    if (!ok)
        return false;
    if (len > 0) {
        if (p->bytes + len > p->cap)
            plan_drop_lowest(p, p->bytes + len - p->cap, t->order);
        plan_add_first(p, buffer, len);
    }
    return true;
}

// A round of refill on `p`, from the samples of `pick`.
bool refill_round(training *t, plan *p, const sample_pick *pick, uint32_t round) {
    survey_values(&t->survey, p, &t->s, pick, nullptr, nullptr, 0);
    const uint32_t drop = static_cast<uint32_t>(
        static_cast<uint64_t>(p->cap) * FIRST_DROP_PERCENT / 100 >> (round - 1));
    plan_drop_lowest(p, drop, t->order);
    return refill_plan(&t->survey, p, &t->s, pick);
}

// The judge of the settings: what the second half of the samples costs with
// t->trial (topped up from the first half), and the best so far.
struct verdict {
    uint64_t cost;  // of the best
    uint32_t bytes; // its length
};

// Tops the trial up and judges it; true, recording it in *best, when it
// makes the second half smaller than the best so far, or as small with a
// shorter dictionary (samples that a short one covers whole).
bool judged_better(training *t, uint32_t segment_len, verdict *best) {
    top_up(t, &t->trial, &t->cover_half, segment_len);
    const uint64_t cost = survey_cost(&t->survey, &t->trial, &t->s, &t->second_half);
    if (cost > best->cost || (cost == best->cost && t->trial.bytes >= best->bytes))
        return false;
    *best = verdict{cost, t->trial.bytes};
    return true;
}

// The settings for these samples: step by step, each judged on the second
// half with dictionaries from the first. False when memory is short.
bool choose(training *t, settings *out) {
    verdict best{~0ull, 0};
    // The segment length.
    for (const uint32_t len : SEGMENT_LENS) {
        t->trial.n = 0;
        t->trial.bytes = 0;
        cover_plan(&t->cover, &t->s, &t->cover_half, len, &t->trial);
        if (judged_better(t, len, &best)) {
            out->segment_len = len;
            plan_copy(&t->best, &t->trial);
        }
    }
    // The region, from the notes of the best dictionary so far.
    t->n_grams = 0;
    survey_values(&t->survey, &t->best, &t->s, &t->first_half, t->grams, &t->n_grams, BUILD_BYTES);
    out->region = 0;
    plan base;
    if (!plan_alloc(&base, t->cap))
        return false;
    plan_copy(&base, &t->best);
    for (const uint32_t size : REGION_SIZES) {
        if (size > t->cap / 2)
            break;
        plan_copy(&t->trial, &base);
        if (!add_region(t, &t->trial, size, t->region[0])) {
            free(base.pieces);
            return false;
        }
        if (judged_better(t, out->segment_len, &best)) {
            out->region = size;
            plan_copy(&t->best, &t->trial);
        }
    }
    free(base.pieces);
    // The rounds, each on the outcome of the one before.
    out->rounds = 0;
    plan_copy(&t->trial, &t->best);
    for (uint32_t r = 1; r <= MAX_ROUNDS; r++) {
        if (!refill_round(t, &t->trial, &t->first_half, r))
            return false;
        if (judged_better(t, out->segment_len, &best))
            out->rounds = r;
    }
    return true;
}

// The dictionary of all the samples with the settings, at t->best.
bool build(training *t, const settings *set) {
    plan *p = &t->best;
    p->n = 0;
    p->bytes = 0;
    cover_plan(&t->cover, &t->s, &t->cover_all, set->segment_len, p);
    if (p->n == 0)
        return true;
    if (set->region > 0) {
        t->n_grams = 0;
        survey_values(&t->survey, p, &t->s, &t->all, t->grams, &t->n_grams, BUILD_BYTES);
        if (!add_region(t, p, set->region, t->region[1]))
            return false;
        top_up(t, p, &t->cover_all, set->segment_len);
    }
    // As the settings were judged: each step topped up.
    for (uint32_t r = 1; r <= set->rounds; r++) {
        if (!refill_round(t, p, &t->all, r))
            return false;
        top_up(t, p, &t->cover_all, set->segment_len);
    }
    return true;
}

bool train(training *t) {
    settings set{DEFAULT_SEGMENT_LEN, 0, 0};
    if (t->s.n >= MIN_SPLIT && !choose(t, &set))
        return false;
    return build(t, &set);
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

    training t{};
    uint32_t *ends = static_cast<uint32_t *>(malloc(n_samples * sizeof(uint32_t)));
    uint32_t *picks = static_cast<uint32_t *>(malloc(5 * size_t(n_samples) * sizeof(uint32_t)));
    uint32_t result = 0;
    bool ok = ends != nullptr && picks != nullptr;
    if (ok) {
        uint32_t end = 0;
        for (uint32_t i = 0; i < n_samples; i++) {
            end += sample_lens[i];
            ends[i] = end;
        }
        t.s = sample_set{samples, ends, n_samples};
        t.cap = cap;
        sample_pick *const all_picks[] = {&t.first_half, &t.second_half, &t.all, &t.cover_half,
                                          &t.cover_all};
        for (size_t k = 0; k < 5; k++)
            all_picks[k]->index = picks + k * n_samples;
        const uint32_t half = n_samples / 2;
        pick_samples(&t.s, 0, half, JUDGE_BYTES, SURVEY_MAX_LEN, &t.first_half);
        pick_samples(&t.s, half, n_samples - half, JUDGE_BYTES, SURVEY_MAX_LEN, &t.second_half);
        pick_samples(&t.s, 0, n_samples, BUILD_BYTES, SURVEY_MAX_LEN, &t.all);
        const uint32_t cover_half =
            pick_samples(&t.s, 0, half, COVER_BYTES, NIBPAK_TRAIN_MAX_BYTES, &t.cover_half);
        const uint32_t cover_all =
            pick_samples(&t.s, 0, n_samples, COVER_BYTES, NIBPAK_TRAIN_MAX_BYTES, &t.cover_all);
        t.order = static_cast<uint32_t *>(malloc((cap + 1) * sizeof(uint32_t)));
        t.grams = static_cast<uint32_t *>(malloc(BUILD_BYTES * sizeof(uint32_t)));
        t.region[0] = static_cast<uint8_t *>(malloc(cap));
        t.region[1] = static_cast<uint8_t *>(malloc(cap));
        ok = cover_init(&t.cover, &t.s, cover_half > cover_all ? cover_half : cover_all) &&
             survey_init(&t.survey) && plan_alloc(&t.trial, cap) && plan_alloc(&t.best, cap) &&
             t.order != nullptr && t.grams != nullptr && t.region[0] != nullptr &&
             t.region[1] != nullptr && train(&t);
    }
    if (ok) {
        if (t.best.n > 0) {
            plan_lay_out(&t.best, dict, t.survey.owner, t.survey.placed);
            result = t.best.bytes;
        } else {
            // No sample holds a piece: the last bytes of the samples.
            const uint32_t all = static_cast<uint32_t>(total);
            result = all < cap ? all : cap;
            memcpy(dict, samples + all - result, result);
        }
    }
    free(t.region[1]);
    free(t.region[0]);
    free(t.grams);
    free(t.order);
    free(t.best.pieces);
    free(t.trial.pieces);
    survey_free(&t.survey);
    cover_free(&t.cover);
    free(picks);
    free(ends);
    return result;
}
