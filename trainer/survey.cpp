// SPDX-License-Identifier: MIT
//
// The trainer's judge (trainer.h): samples compressed one by one with a
// dictionary by the compressor itself (the public calls, whichever match
// finder the library was built with: both write the same streams), and their
// streams read back token by token, so that every choice of the trainer is
// weighed by the sizes the application will see.
//
// Speed: priming a context with 4096 bytes and compressing a message of a
// few hundred bytes after them takes some tens of microseconds on a PC, so a
// survey of 256 KiB of samples takes some tens of milliseconds.
#include "trainer.h"

#include "../format/token_decoder.h"

#include <stdlib.h>
#include <string.h>

bool survey_init(survey_work *w) {
    w->ctx = nibpak_ctx_new();
    w->out = static_cast<uint8_t *>(malloc(NIBPAK_COMPRESS_BOUND(SURVEY_MAX_LEN)));
    w->tokens = static_cast<token *>(malloc(SURVEY_MAX_LEN * sizeof(token)));
    w->dict = static_cast<uint8_t *>(malloc(NIBPAK_MAX_DIST));
    w->owner = static_cast<uint16_t *>(malloc(NIBPAK_MAX_DIST * sizeof(uint16_t)));
    w->placed = static_cast<uint8_t *>(malloc(NIBPAK_MAX_DIST));
    return w->ctx != nullptr && w->out != nullptr && w->tokens != nullptr && w->dict != nullptr &&
           w->owner != nullptr && w->placed != nullptr;
}

void survey_free(survey_work *w) {
    free(w->placed);
    free(w->owner);
    free(w->dict);
    free(w->tokens);
    free(w->out);
    nibpak_ctx_free(w->ctx);
}

uint32_t survey_tokens(survey_work *w, const uint8_t *dict, uint32_t dict_len, const uint8_t *msg,
                       uint32_t len, uint32_t *size) {
    // The stream, with room for the whole of it, so every call takes all it
    // is given and nibpak_finish() writes the rest at once.
    const uint32_t room = NIBPAK_COMPRESS_BOUND(SURVEY_MAX_LEN);
    nibpak_ctx_reset(w->ctx);
    nibpak_ctx_set_dict(w->ctx, dict, dict_len);
    uint32_t n = 0;
    uint32_t left = len;
    while (left > 0) {
        const uint32_t before = left;
        n += nibpak_compress(w->ctx, w->out + n, room - n, msg + (len - left), &left);
        if (left == before)
            break; // cannot happen with this room; never loop for ever
    }
    uint32_t written = 0;
    nibpak_finish(w->ctx, w->out + n, room - n, &written);
    n += written;
    *size = n;

    // Its tokens, by the format's rules: with no pair word pending a word is
    // a literal token (announcing its pair words) or a back-reference.
    uint32_t n_tokens = 0;
    uint32_t pos = 0;
    uint32_t pending = 0;
    for (uint32_t i = 0; i + 1 < n; i += 2) {
        const uint32_t word = word_at(w->out + i);
        token t{static_cast<uint16_t>(pos), 1, SRC_LITERAL};
        if (pending > 0) {
            pending--;
            t.len = 2;
        } else if (is_literal_token(word)) {
            pending = word >> 8;
        } else {
            const uint32_t dist = static_cast<uint32_t>(backref_distance(word));
            t.len = static_cast<uint16_t>(backref_length(word));
            t.src = dist > pos ? static_cast<int32_t>(dict_len + pos - dist) : SRC_SELF;
        }
        w->tokens[n_tokens++] = t;
        pos += t.len;
    }
    return n_tokens;
}

namespace {

// The bytes of sample i that a survey compresses.
uint32_t surveyed_len(const sample_set *s, uint32_t i) {
    const uint32_t len = s->ends[i] - sample_start(s, i);
    return len < SURVEY_MAX_LEN ? len : SURVEY_MAX_LEN;
}

} // namespace

uint64_t survey_cost(survey_work *w, const plan *p, const sample_set *s, const sample_pick *pick) {
    plan_lay_out(p, w->dict, w->owner, w->placed);
    uint64_t total = 0;
    for (uint32_t k = 0; k < pick->n; k++) {
        const uint32_t i = pick->index[k];
        uint32_t size = 0;
        survey_tokens(w, w->dict, p->bytes, s->bytes + sample_start(s, i), surveyed_len(s, i),
                      &size);
        total += size;
    }
    return total;
}

void survey_values(survey_work *w, plan *p, const sample_set *s, const sample_pick *pick,
                   uint32_t *grams, uint32_t *n_grams, uint32_t gram_room) {
    plan_lay_out(p, w->dict, w->owner, w->placed);
    for (uint32_t k = 0; k < p->n; k++)
        p->pieces[k].value = 0;
    for (uint32_t k = 0; k < pick->n; k++) {
        const uint32_t i = pick->index[k];
        const uint8_t *msg = s->bytes + sample_start(s, i);
        const uint32_t len = surveyed_len(s, i);
        uint32_t size = 0;
        const uint32_t n = survey_tokens(w, w->dict, p->bytes, msg, len, &size);
        for (uint32_t t = 0; t < n; t++) {
            const token &tk = w->tokens[t];
            if (tk.src >= 0)
                p->pieces[w->owner[tk.src]].value += tk.len - 2u;
            // Where a literal or a 2-byte copy starts, a 3-byte string in
            // the dictionary would have made a longer copy.
            if (grams != nullptr && (tk.src == SRC_LITERAL || tk.len <= 2) && tk.pos + 3u <= len &&
                *n_grams < gram_room) {
                const uint8_t *g = msg + tk.pos;
                grams[(*n_grams)++] = static_cast<uint32_t>(g[0]) << 16 | g[1] << 8 | g[2];
            }
        }
    }
}
