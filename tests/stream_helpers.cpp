// SPDX-License-Identifier: MIT
#include "stream_helpers.h"

#include "nibpak.h"
#include "reference/brute_feed.h"

#include <gtest/gtest.h>

#include <string.h>

// Makes test data and compressed streams, and decodes streams for checking. Streams come from the
// library's compressor (in one call or in random pieces), from the reference feeding loop, or from
// words drawn at random with no compressor involved. plain_decode() and back_references() read the
// word format themselves, so their answers do not depend on the library's decoder, which decode()
// calls. Functions given a generator advance the caller's, so the order of calls decides which
// bytes a seed yields.
Bytes bytes_of(const std::string &s) {
    return Bytes(s.begin(), s.end());
}

Bytes compress_buf(const Bytes &input) {
    // A full literal group spends 32 bytes on 31 (a token, then 15 pair words), so an extra eighth
    // leaves ample room even for input without matches; the 64 covers very short inputs.
    const size_t ample = input.size() + input.size() / 8 + 64;
    Bytes out(ample);
    const uint32_t n = nibpak_compress_buf(out.data(), static_cast<uint32_t>(ample), input.data(),
                                           static_cast<uint32_t>(input.size()));
    EXPECT_NE(n, NIBPAK_COMPRESS_ERROR);
    if (n == NIBPAK_COMPRESS_ERROR)
        return {};
    out.resize(n);
    return out;
}

// Feeds random pieces into random rooms, then drains with nibpak_finish(). max_piece must be at
// least 1 and min_room no larger than max_room, or the distributions are undefined.
Bytes compress_streamed(const Bytes &input, std::mt19937 &rng, uint32_t max_piece,
                        uint32_t min_room, uint32_t max_room) {
    nibpak_ctx *ctx = nibpak_ctx_new();
    EXPECT_NE(ctx, nullptr);
    Bytes stream;
    Bytes room(max_room);
    std::uniform_int_distribution<uint32_t> piece_dist(1, max_piece);
    std::uniform_int_distribution<uint32_t> room_dist(min_room, max_room);
    size_t pos = 0;
    int idle = 0;
    while (pos < input.size()) {
        uint32_t piece = piece_dist(rng);
        if (piece > input.size() - pos)
            piece = static_cast<uint32_t>(input.size() - pos);
        uint32_t left = piece;
        const uint32_t cap = room_dist(rng);
        const uint32_t w = nibpak_compress(ctx, room.data(), cap, input.data() + pos, &left);
        EXPECT_LE(w, cap);
        stream.insert(stream.end(), room.begin(), room.begin() + w);
        pos += piece - left;
        // A call may take input without writing, or write without taking any; only a call that
        // does neither counts as idle, and any progress resets the count.
        idle = (w == 0 && left == piece) ? idle + 1 : 0;
        if (idle > 1000) {
            ADD_FAILURE() << "nibpak_compress made no progress";
            break;
        }
    }
    // A positive result asks for another call with fresh room, 0 ends the stream and a negative
    // one is a failure. The limit on calls keeps a finish that never ends from hanging the test.
    for (int calls = 0;; calls++) {
        uint32_t w = 0;
        const uint32_t cap = room_dist(rng);
        const int res = nibpak_finish(ctx, room.data(), cap, &w);
        EXPECT_LE(w, cap);
        stream.insert(stream.end(), room.begin(), room.begin() + w);
        if (res == 0)
            break;
        if (res < 0 || calls > 100000) {
            ADD_FAILURE() << "nibpak_finish failed";
            break;
        }
    }
    nibpak_ctx_free(ctx);
    return stream;
}

Bytes brute_stream(const Bytes &input) {
    Bytes stream(NIBPAK_COMPRESS_BOUND(input.size()));
    const size_t n = brute_compress_mem(input.data(), input.size(), stream.data(), stream.size());
    EXPECT_NE(n, SIZE_MAX) << "the reference feeding loop failed";
    // SIZE_MAX signals failure and must not reach resize(); the caller then gets an empty stream.
    stream.resize(n == SIZE_MAX ? 0 : n);
    return stream;
}

Bytes decode(const Bytes &stream, bool *ok) {
    // No word decodes to more than 16 bytes, and no word is shorter than 2.
    Bytes out(stream.size() * 8 + 16);
    const int32_t n = nibpak_dec_buf(out.data(), static_cast<uint32_t>(out.size()), stream.data(),
                                     static_cast<uint32_t>(stream.size()));
    *ok = n >= 0;
    // After a failure nothing is returned, not even the bytes before the bad word; plain_decode()
    // does return those.
    out.resize(n >= 0 ? static_cast<size_t>(n) : 0);
    return out;
}

// The verdict is 0 for a complete stream, 1 for one cut short and -1 for a back-reference reaching
// too far. The dictionary's last bytes, at most NIBPAK_MAX_DIST, are put in front of the output so
// that distances run into them naturally; result() strips them again.
Bytes plain_decode(const Bytes &stream, int *verdict, const Bytes &dict) {
    const size_t history = dict.size() < NIBPAK_MAX_DIST ? dict.size() : NIBPAK_MAX_DIST;
    Bytes out(dict.end() - static_cast<ptrdiff_t>(history), dict.end());
    const auto result = [&out, history] { return Bytes(out.begin() + history, out.end()); };
    int pending = 0;
    size_t i = 0;
    for (; i + 1 < stream.size(); i += 2) {
        const uint8_t b0 = stream[i], b1 = stream[i + 1];
        if (pending > 0) { // pair word
            out.push_back(b0);
            out.push_back(b1);
            pending--;
        } else if (b1 < 0x10) { // literal token
            out.push_back(b0);
            pending = b1;
        } else { // back-reference
            // Bytes 02 80 give distance 0x002 + 1 = 3 and length 8 + 1 = 9: after "abc" they add
            // "abcabcabc".
            const size_t dist = static_cast<size_t>((b1 & 0x0F) << 8 | b0) + 1;
            const size_t len = static_cast<size_t>(b1 >> 4) + 1;
            if (dist > out.size()) {
                *verdict = -1;
                return result();
            }
            // The copy must go byte by byte, since a length above the distance reads bytes that
            // this same copy has just appended.
            for (size_t k = 0; k < len; k++)
                out.push_back(out[out.size() - dist]);
        }
    }
    *verdict = i < stream.size() || pending > 0 ? 1 : 0;
    return result();
}

// Appends a word, low byte first.
static void push_word(Bytes *s, unsigned w) {
    s->push_back(static_cast<uint8_t>(w & 0xFF));
    s->push_back(static_cast<uint8_t>(w >> 8));
}

// random_stream() and random_stream_exactly(): with `exact`, each group is
// cut to what is left of n (a back-reference is drawn again where one byte
// is left).
static Bytes random_groups(std::mt19937 &rng, size_t n, bool short_groups, bool exact,
                           size_t history) {
    Bytes s;
    size_t made = 0;
    const auto word = [&s](unsigned w) { push_word(&s, w); };
    while (made < n) {
        // Bytes that a back-reference may reach.
        const size_t behind = made + history;
        // With nothing behind, no distance is valid, so the first group without a history is a
        // literal.
        if (behind == 0 || rng() % (short_groups ? 2 : 3) == 0) {
            unsigned pairs = rng() % (short_groups ? 3 : 16);
            // With 4 bytes left, pairs becomes (4 - 1) / 2 = 1, which makes 3 bytes; the last byte
            // then needs a literal without pairs.
            if (exact && made + 1 + 2 * pairs > n)
                pairs = static_cast<unsigned>((n - made - 1) / 2);
            word(rng() % 256 | pairs << 8);
            for (unsigned k = 0; k < pairs; k++)
                word(rng() % 65536);
            made += 1 + 2 * pairs;
            continue;
        }
        // Each column is one class of distances, from lowest to highest; the last keeps to the far
        // end of the window, 4080 to 4096.
        static const size_t lowest[] = {1, 2, 8, 16, 32, 4080};
        static const size_t highest[] = {1, 7, 15, 31, 4096, 4096};
        const size_t farthest = behind < 4096 ? behind : 4096;
        const unsigned c = rng() % (history > 0 ? 7 : 6);
        if (c == 6) { // the farthest byte, in the dictionary while made < 4096
            const size_t len = short_groups ? 2 + rng() % 5 : 2 + rng() % 15;
            word(static_cast<unsigned>((len - 1) << 12 | (farthest - 1)));
            made += len;
            continue;
        }
        if (lowest[c] > behind)
            continue;
        // With 10 bytes behind, the class 8 to 15 shrinks to 8 to 10.
        const size_t top = highest[c] < behind ? highest[c] : behind;
        const size_t dist = lowest[c] + rng() % (top - lowest[c] + 1);
        size_t len = short_groups ? 2 + rng() % 5 : 2 + rng() % 15;
        if (exact && made + len > n) {
            if (n - made < 2)
                continue;
            len = n - made;
        }
        word(static_cast<unsigned>((len - 1) << 12 | (dist - 1)));
        made += len;
    }
    return s;
}

// The last group is not cut, so the stream may decode to up to 30 bytes more than n.
Bytes random_stream(std::mt19937 &rng, size_t n, bool short_groups, size_t history) {
    return random_groups(rng, n, short_groups, false, history);
}

// The history of 0 also rules out the farthest-byte draw, the one branch that does not cut its
// length to n.
Bytes random_stream_exactly(std::mt19937 &rng, size_t n, bool short_groups) {
    return random_groups(rng, n, short_groups, true, 0);
}

Bytes mostly_literals(std::mt19937 &rng, size_t n, unsigned every) {
    Bytes s;
    size_t made = 0;
    while (made < n) {
        const unsigned pairs = rng() % 16;
        push_word(&s, rng() % 256 | pairs << 8);
        for (unsigned k = 0; k < pairs; k++)
            push_word(&s, rng() % 65536);
        made += 1 + 2 * pairs;
        if (rng() % every == 0) {
            const size_t most = made < 4096 ? made : 4096;
            // Half the draws favour distances up to 16. The outer remainder keeps them within the
            // bytes made: with 5 made, a draw of 13 becomes 3, hence distance 4.
            const size_t dist = 1 + (rng() % 2 == 0 ? rng() % 16 : rng() % most) % most;
            const size_t len = 2 + rng() % 15;
            push_word(&s, static_cast<unsigned>((len - 1) << 12 | (dist - 1)));
            made += len;
        }
    }
    return s;
}

std::vector<BackReference> back_references(const Bytes &stream) {
    std::vector<BackReference> refs;
    unsigned pending = 0;
    for (size_t i = 0; i + 1 < stream.size(); i += 2) {
        const unsigned word = stream[i] | stream[i + 1] << 8;
        // Pair words are data and may look like back-references, so they must be counted off
        // first. Otherwise 0x8002 means length 9, distance 3.
        if (pending > 0)
            pending--;
        else if (word < 0x1000)
            pending = word >> 8;
        else
            refs.push_back({(word >> 12) + 1u, (word & 0xFFFu) + 1});
    }
    return refs;
}

Bytes repeat(const Bytes &unit, size_t times) {
    Bytes b;
    for (size_t i = 0; i < times; i++)
        b.insert(b.end(), unit.begin(), unit.end());
    return b;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes &p : parts)
        b.insert(b.end(), p.begin(), p.end());
    return b;
}

// Both ends are included; counting in int lets last be 255 without wrapping.
Bytes range(int first, int last) {
    Bytes b;
    for (int x = first; x <= last; x++)
        b.push_back(static_cast<uint8_t>(x));
    return b;
}

// The cycle holds every ordered pair of bytes exactly once, also across its end. With three values
// it would be 0 0 1 0 2 1 1 2 2. With 256 it is 65536 bytes long, so a pair returns only that far
// back, beyond the largest distance of 4096, and no match of 2 bytes exists.
Bytes without_matches(size_t n) {
    Bytes cycle;
    for (int a = 0; a < 256; a++) {
        cycle.push_back(static_cast<uint8_t>(a));
        for (int b = a + 1; b < 256; b++) {
            cycle.push_back(static_cast<uint8_t>(a));
            cycle.push_back(static_cast<uint8_t>(b));
        }
    }
    Bytes b(n);
    for (size_t i = 0; i < n; i++)
        b[i] = cycle[i % cycle.size()];
    return b;
}

// Counts like an odometer whose first letter turns fastest: with 3 letters, "ca" becomes "ab".
// Start from all 'a' to visit every string; after the last one it is back at all 'a' and returns
// false, as it does at once for an empty string.
bool next_string(Bytes *s, uint32_t letters) {
    for (uint8_t &letter : *s) {
        if (letter + 1u < 'a' + letters) {
            letter++;
            return true;
        }
        letter = 'a';
    }
    return false;
}

Bytes random_bytes(std::mt19937 &rng, size_t n) {
    Bytes b(n);
    for (uint8_t &x : b)
        x = static_cast<uint8_t>(rng());
    return b;
}

Bytes small_alphabet(std::mt19937 &rng, size_t n, uint32_t letters) {
    Bytes b(n);
    for (uint8_t &x : b)
        x = static_cast<uint8_t>('a' + rng() % letters);
    return b;
}

// The period must not be 0. The generator is local, so equal arguments give equal bytes.
Bytes periodic(size_t period, size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    const Bytes unit = random_bytes(rng, period);
    Bytes b(n);
    for (size_t i = 0; i < n; i++)
        b[i] = unit[i % period];
    return b;
}

Bytes text_like(std::mt19937 &rng, size_t n) {
    static const char *const words[] = {
        "the ", "quick ", "brown ", "fox ",  "jumps ", "over ",        "a ",      "lazy ",
        "dog",  ". ",     "and ",   "then ", "\n",     "compression ", "stream ", "window "};
    Bytes b;
    std::uniform_int_distribution<size_t> pick(0, sizeof words / sizeof words[0] - 1);
    while (b.size() < n) {
        const char *w = words[pick(rng)];
        b.insert(b.end(), w, w + strlen(w));
    }
    // The last word is cut wherever n falls.
    b.resize(n);
    return b;
}

Bytes runs_between_noise(std::mt19937 &rng, size_t n, uint32_t max_run) {
    static const uint8_t run_bytes[] = {0x00, ' ', 0xFF, 'x'};
    Bytes b;
    while (b.size() < n) {
        b.insert(b.end(), 1 + rng() % max_run, run_bytes[rng() % 4]);
        // The noise is 0 to 40 bytes long, so two runs can touch.
        const Bytes noise = random_bytes(rng, rng() % 41);
        b.insert(b.end(), noise.begin(), noise.end());
    }
    b.resize(n);
    return b;
}

Bytes periodic_with_changes(size_t period, size_t n, uint32_t seed) {
    Bytes b = periodic(period, n, seed);
    std::mt19937 rng(seed + 1);
    // The first period stays intact. Later bytes were filled in beforehand, so a change stays at
    // its own position and is not carried into the following periods.
    for (size_t i = period; i < n; i++)
        if (rng() % 64 == 0)
            b[i] = static_cast<uint8_t>(rng());
    return b;
}
