// SPDX-License-Identifier: MIT
//
// In-place decoder: a stream held at the end of a buffer decoded to the
// buffer's start, the output growing up towards the bytes still to be read.
//
// Algorithm
//   The one rule: before a word's bytes are written, their end must not pass
//   the first stream byte not yet read, the word's own two bytes counting as
//   read. decode_words() writes scratch past the decoded bytes up to its
//   out_end, so each call gets as out_end the read position at the time of
//   the call: nothing unread lies below it, and as the call reads on, the
//   unread bytes only move further away. When it stops for lack of room, the
//   next word alone is read and decoded with decode_word(), which writes
//   exactly its bytes, if they end at or below the read position after its
//   two bytes; otherwise the call fails. Then decode_words() goes on.
//
// Properties
//   - Input and output never overlap within a decode_words() call: the input
//     starts at the read position, where the output room ends. Every word is
//     decoded by decode_words() or decode_word(), so the bytes are those of
//     nibpak_dec_buf().
//   - A word is refused exactly when its output would pass the read position
//     after its own bytes: decode_words() stops before such a word, and the
//     single-word step tests the exact condition. So the call succeeds on a
//     valid stream exactly when every word passes that test and the output
//     fits the signed result.
//   - The output never passes the read position, which never passes
//     buf + buf_cap, and nothing at or past buf + buf_cap is read.
//
// Speed
//   The gap between the output and the read position is the room of each
//   decode_words() call; the output catches up with the read position at the
//   call's end, and the gap is then what the call read. Compressible data
//   starts with a large gap that shrinks with what is left, so a few dozen
//   calls cover megabytes; incompressible data starts with a gap of a byte
//   or two, which grows by one byte per run of 31 literals, so calls are
//   short at first, a few hundred over megabytes. The bytes near the end of
//   each room go word by word (the fast path needs 33 bytes of room).
//
// Memory: nothing beyond the caller's buffer and the one-byte state.
#include "nibpak.h"
#include "token_decoder.h"

// Where the output must stop: the read position `in`, or out_limit when
// that comes first.
static inline uint8_t *room_end(uint8_t *buf, const uint8_t *in, uint8_t *out_limit) {
    uint8_t *const read = buf + (in - buf);
    return read < out_limit ? read : out_limit;
}

extern "C" {

int32_t nibpak_dec_inplace(uint8_t *buf, uint32_t buf_cap, uint32_t in_len) {
    if (in_len == 0)
        return 0;
    if (buf == nullptr || in_len % 2 != 0 || in_len > buf_cap)
        return -1;

    nibpak_dec dec;
    nibpak_dec_init(&dec);
    // The output stays below this too, so its size fits the result.
    uint8_t *const out_limit = buf + (buf_cap < INT32_MAX ? buf_cap : INT32_MAX);
    const uint8_t *const in_end = buf + buf_cap;
    const uint8_t *in = in_end - in_len;
    uint8_t *out = buf;
    for (;;) {
        const decode_stop stop =
            decode_words(&dec, &in, in_end, &out, room_end(buf, in, out_limit), buf);
        if (stop == DECODE_INPUT_END)
            return nibpak_dec_pending(&dec) ? -1 : static_cast<int32_t>(out - buf);
        if (stop == DECODE_BAD_DISTANCE)
            return -1;

        // The next word does not fit below the read position: read it, after
        // which its bytes may take its own place too.
        const uint32_t word = word_at(in);
        in += 2;
        if (word_size(&dec, word) > static_cast<size_t>(room_end(buf, in, out_limit) - out))
            return -1;
        const size_t n = decode_word(&dec, out, word, static_cast<size_t>(out - buf));
        if (n == 0)
            return -1;
        out += n;
    }
}

} // extern "C"
