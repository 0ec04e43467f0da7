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
//   next word is read into a copy of its two bytes and decoded alone by
//   another decode_words() call, from the copy, with room up to the read
//   position after the word; if it does not fit there either, the call
//   fails. Then decode_words() goes on over the stream.
//
// Properties
//   - Input and output never overlap within a decode_words() call: the input
//     starts at the read position, where the output room ends, or is the copy
//     of one word. Every word is decoded by decode_words(), so the bytes are
//     those of nibpak_dec_buf().
//   - A word is refused exactly when its output would pass the read position
//     after its own bytes: decode_words() stops before a word that does not
//     fit its room, and the single word's room ends exactly there. So the
//     call succeeds on a valid stream exactly when every word passes that
//     test and the output fits the signed result.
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

extern "C" {

int32_t nibpak_dec_inplace(uint8_t *buf, uint32_t buf_cap, uint32_t in_len) {
    if (in_len == 0)
        return 0;
    if (buf == nullptr || in_len % 2 != 0 || in_len > buf_cap)
        return -1;

    nibpak_dec dec;
    nibpak_dec_init(&dec);
    const uint8_t *const in_end = buf + buf_cap;
    const uint8_t *in = in_end - in_len;
    uint8_t *out = buf;
    for (;;) {
        // Room up to the read position, below which nothing is unread.
        const decode_stop stop = decode_words(&dec, &in, in_end, &out, buf + (in - buf), buf);
        if (stop != DECODE_NO_ROOM) {
            // The output lies within buf_cap, but the result must carry it.
            if (stop == DECODE_BAD_DISTANCE || nibpak_dec_pending(&dec) || out - buf > INT32_MAX)
                return -1;
            return static_cast<int32_t>(out - buf);
        }

        // The next word does not fit below the read position. Once read, its
        // own two bytes may be overwritten too: decode it alone, from a copy,
        // with room up to the new read position.
        const uint8_t word[2] = {in[0], in[1]};
        const uint8_t *word_next = word;
        in += 2;
        if (decode_words(&dec, &word_next, word + 2, &out, buf + (in - buf), buf) !=
            DECODE_INPUT_END)
            return -1;
    }
}

} // extern "C"
