// SPDX-License-Identifier: MIT
//
// Helpers shared by the tests: the three ways of producing a stream (one-shot,
// streamed in pieces, the exhaustive encoder fed as nibbrute feeds it), a
// decoder, and generators of test inputs.
#ifndef NIBPAK_TESTS_STREAM_HELPERS_H
#define NIBPAK_TESTS_STREAM_HELPERS_H

#include <stdint.h>

#include <initializer_list>
#include <random>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

Bytes bytes_of(const std::string &s);

// The stream of nibpak_compress_buf() with exactly enough room (the room is
// found by asking with ample room first). Fails the test on error.
Bytes compress_buf(const Bytes &input);

// The stream of nibpak_compress()/nibpak_finish() on one context, the input
// split into pieces of random sizes (1..max_piece) and each call offered a
// random room of min_room..max_room bytes.
Bytes compress_streamed(const Bytes &input, std::mt19937 &rng, uint32_t max_piece,
                        uint32_t min_room, uint32_t max_room);

// The stream of the exhaustive encoder through the feeding loop of the
// nibbrute program.
Bytes brute_stream(const Bytes &input);

// Decodes with nibpak_dec_buf(); sets *ok to false when it fails.
Bytes decode(const Bytes &stream, bool *ok);

// The stream's decoding rules carried out the plainest way, word by word
// and byte by byte: the oracle of the decoder tests. Returns the bytes of
// every word before the first one that breaks a rule, and sets *verdict to 0
// for a complete stream, 1 for a truncated one (a byte left over, or pair
// words pending at the end), -1 for a back-reference reaching before the
// output. With a dictionary, its last 4096 bytes (or all) stand before the
// output, and back-references may reach them; they are not returned.
Bytes plain_decode(const Bytes &stream, int *verdict, const Bytes &dict = {});

// A valid stream of random groups that decodes to at least n bytes: literal
// tokens with 0 to 15 pair words, back-references of every length, their
// distances drawn from the classes that the decoder copies differently (1,
// 2-7, 8-15, 16-31, 32-4096, and the farthest, 4080-4096), as far as the
// output so far allows. With `short_groups`, literal tokens announce 0 to 2
// pair words and back-references run 2 to 6 bytes, and the two kinds come
// as often, as in an executable. With `history` bytes of a dictionary
// before the output (at most 4096), distances may reach them too, one in
// seven exactly the farthest byte they allow, and the stream may begin with
// a back-reference.
Bytes random_stream(std::mt19937 &rng, size_t n, bool short_groups = false, size_t history = 0);
// The same without a dictionary that decodes to exactly n bytes: the last
// group ends there.
Bytes random_stream_exactly(std::mt19937 &rng, size_t n, bool short_groups = false);

// A valid stream of about n output bytes that stays close to the output
// when decoded in place: literal groups of 1 to 31 bytes (each takes a byte
// more than it produces), and after about one in `every` of them a
// back-reference of 2 to 16 bytes (which takes up to 14 fewer) from any
// distance the output allows, 1 to 16 or farther.
Bytes mostly_literals(std::mt19937 &rng, size_t n, unsigned every);

// The back-references of a valid stream, in order.
struct BackReference {
    size_t length, distance;
};
std::vector<BackReference> back_references(const Bytes &stream);

// Building blocks of expected bytes: `unit` repeated, parts joined, and the
// byte values first..last in order.
Bytes repeat(const Bytes &unit, size_t times);
Bytes concat(std::initializer_list<Bytes> parts);
Bytes range(int first, int last);

// Generated inputs.
// Input with no back-reference anywhere: a cycle through all 65,536 byte
// pairs, each once (every byte a alone, then each pair a b with a < b, in
// order). Two positions less than 65,536 apart never start with the same two
// bytes, so no match of 2 or more exists within 4096.
Bytes without_matches(size_t n);
// Steps *s to the next string of its length over the first `letters` letters
// from 'a' (counting with the first byte lowest); false, with *s back at all
// 'a', after the last. Start from all 'a' to visit every string once.
bool next_string(Bytes *s, uint32_t letters);
Bytes random_bytes(std::mt19937 &rng, size_t n);
Bytes small_alphabet(std::mt19937 &rng, size_t n, uint32_t letters); // 'a', 'b', ...
Bytes periodic(size_t period, size_t n, uint32_t seed);
Bytes text_like(std::mt19937 &rng, size_t n);
// Runs of 1 to max_run copies of 0x00, ' ', 0xFF or 'x' between stretches of
// 0 to 40 random bytes: earlier runs of the same byte, longer, shorter and of
// equal length, at every distance.
Bytes runs_between_noise(std::mt19937 &rng, size_t n, uint32_t max_run);
// periodic() with one byte in 64 changed at random: repeats `period` bytes
// back, broken often enough that nearer matches matter too.
Bytes periodic_with_changes(size_t period, size_t n, uint32_t seed);

#endif
