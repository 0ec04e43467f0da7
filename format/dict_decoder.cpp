// SPDX-License-Identifier: MIT
//
// One-shot decoder with a dictionary: a whole stream decoded into one output
// buffer, the last bytes of a dictionary (up to 4096) standing as the output
// that came before it, read where they lie.
//
// Algorithm
//   decode_run_dict() (token_decoder.h) runs the exact loop while fewer than
//   4096 bytes of output lie behind the output position: a back-reference
//   whose source lies before the output copies from the dictionary's end,
//   and from the output's start where it runs past that end. Past 4096
//   bytes no back-reference can reach the dictionary, and the fast loop
//   takes over, as in nibpak_dec_buf().
//
// Properties
//   - A back-reference is refused exactly when its distance is greater than
//     the dictionary's bytes in use and the output before it together; so a
//     stream may begin with one.
//   - The bytes are those of the stream decoded after the dictionary's last
//     4096 bytes as output: every source reads the byte that stands the
//     distance before it in the dictionary followed by the output.
//   - No byte of the dictionary is written, and none outside its last
//     min(dict_len, 4096) bytes is read; the dictionary is not copied.
//   - Every other rule, result and failure is nibpak_dec_buf()'s; with an
//     empty dictionary the results are its very results.
//
// Speed: that of nibpak_dec_buf()'s exact loop for the first 4096 bytes of
// output, and a few instructions more for each source in the dictionary:
// counted on Cortex-M at -Os (bench/mcu_bench.sh, small messages with their
// streams from the compressor), 0.4 to 1.7% more than nibpak_dec_buf()
// takes for the same words with the dictionary's bytes as output on
// Cortex-M0, 2 to 12% more on Cortex-M3 and M4 (two or three instructions
// a source: its distance from the dictionary's end, and the bound of a
// 16-byte copy, which the compiler keeps on the stack); on streams that do
// not reach the dictionary, 1.5 to 2.3% more on M0, 3 to 7% on M3 and M4,
// mostly the call's own checks. In a build for speed the exact loop is
// slower than the fast one that nibpak_dec_buf() runs there, so small
// messages take 1.4 to 3.6 times its instructions for the same words.
//
// Memory: nothing beyond the caller's buffers and the one-byte state.
#include "nibpak.h"
#include "token_decoder.h"

extern "C" {

int32_t nibpak_dec_buf_dict(uint8_t *out, uint32_t out_cap, const uint8_t *in, uint32_t in_len,
                            const uint8_t *dict, uint32_t dict_len) {
    if (in_len == 0)
        return 0;
    if (in == nullptr || out == nullptr || (dict == nullptr && dict_len != 0))
        return -1;
    if (in_len % 2 != 0 || regions_overlap(in, in_len, out, out_cap))
        return -1;
    // The bytes in use: the last 4096 at most. Written over, they would give
    // later back-references other bytes.
    const size_t used = dict_len < NIBPAK_MAX_DIST ? dict_len : NIBPAK_MAX_DIST;
    const uint8_t *const dict_end = dict + dict_len;
    if (regions_overlap(dict_end - used, used, out, out_cap))
        return -1;

    // The state set and read here, not through nibpak_dec_init() and
    // nibpak_dec_pending(), which this file cannot inline: a message of a
    // few hundred bytes would feel the two calls.
    nibpak_dec dec = {0};
    // As in nibpak_dec_buf(): the count always fits the signed result.
    const uint32_t room = out_cap < INT32_MAX ? out_cap : INT32_MAX;
    decode_span s = {in, in + in_len, out, out + room, out, 0};
    if (decode_run_dict(&dec, &s, dict_end, used) != DECODE_INPUT_END || dec.pending_pairs != 0)
        return -1;
    return static_cast<int32_t>(s.out - out);
}

} // extern "C"
