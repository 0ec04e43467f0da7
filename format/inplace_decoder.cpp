// SPDX-License-Identifier: MIT
//
// In-place decoder: a stream held at the end of a buffer decoded to the
// buffer's start, the output growing up towards the bytes still to be read.
//
// Algorithm
//   The one rule: before a word's bytes are written, their end must not pass
//   the first stream byte not yet read, the word's own two bytes counting as
//   read. decode_run_inplace() decodes the whole stream in one run under that
//   rule (token_decoder.h): its exact loop bounds each back-reference by the
//   read position after the word, and its fast loop, whose fixed-size copies
//   write scratch past the bytes they produce, keeps a whole group's room
//   between the output and the read position.
//
// Properties
//   - A word is refused exactly when its output would pass the read position
//     after its own bytes. Literal tokens and pair words never are: each
//     takes more stream bytes than it produces, and the output starts and
//     stays at or below the read position. So the call succeeds on a valid
//     stream exactly when no back-reference breaks the rule and the output
//     fits the signed result.
//   - Scratch bytes written past the output position lie below the read
//     position, over stream bytes already read; literal bytes that move down
//     over their own pair words are read before they are overwritten.
//   - The bytes are those of nibpak_dec_buf(): the same loops decode them.
//   - The output never passes the read position, which never passes
//     buf + buf_cap, and nothing at or past buf + buf_cap is read.
//
// Speed
//   That of nibpak_dec_buf(): compressible data starts far below its stream
//   and the fast loop runs in long blocks bounded by the read position at
//   each block's start; incompressible data starts a byte or two below it
//   and gains a byte per run of 31 literals, and there the blocks run as far
//   as the input allows and end only at a back-reference that brings the
//   output within a group of the read position. The first few hundred bytes
//   of such data go through the exact loop.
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
    uint8_t *const end = buf + buf_cap;
    decode_span s = {end - in_len, end, buf, end, buf, 0};
    // DECODE_NO_ROOM: a word would overwrite stream bytes not yet read.
    if (decode_run_inplace(&dec, &s) != DECODE_INPUT_END || nibpak_dec_pending(&dec))
        return -1;
    // The output lies within buf_cap, but the result must carry it.
    if (s.out - buf > INT32_MAX)
        return -1;
    return static_cast<int32_t>(s.out - buf);
}

} // extern "C"
