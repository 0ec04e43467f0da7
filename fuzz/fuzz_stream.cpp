// SPDX-License-Identifier: MIT
//
// Fuzz target: the streaming decoder, fed in pieces of any size with any
// room per call, against nibpak_dec_buf() (or nibpak_dec_buf_dict()) and a
// word-by-word decode with nibpak_dec_word().
//
// Input: a dictionary, a schedule, then the payload.
//   byte 0       the dictionary (dictionary.h; 0: none): the streaming
//                decoder is set up with it by nibpak_dstream_init_dict(),
//                the word-by-word decode runs after its bytes in use, and
//                nibpak_dec_buf_dict() takes it where it lies.
//   byte 1       bits 0-2: k - 1, the schedule's length (1 to 8 steps);
//                bit 3: 0 the payload is the stream itself, 1 it is data
//                whose stream (from the session's context) is then damaged;
//                bits 4-7: r, the payload is repeated 1 + 7 * r times (so
//                short inputs still reach well past 4096 decoded bytes), up
//                to 16384 bytes of stream, or 10240 bytes of data to
//                compress: past the decoder's 4188-byte ring, and more
//                than 4096 bytes after which nothing can reach before the
//                output; compressing takes most of this target's time).
//   k bytes      piece sizes: b < 128 gives 1 + b, otherwise (b - 127) * 512.
//   k bytes      rooms: b < 64 gives 1 + b, otherwise (b - 63) * 512.
//   with bit 3:  one byte m (0 to 3 used), then m damages of 3 bytes each: a
//                position (16 bits, low first, taken modulo the stream's
//                length) and a value that is XORed into the byte there.
// Calls take pieces and rooms from the schedule in turn; once all the input
// is given, calls with no input drain what waits. Every piece and every room
// is a block of exactly its size (exact_blocks.h), so any read or write past
// one traps.
//
// Checked: the bytes delivered are the word-by-word decode's, up to the word
// that breaks a rule or to the end; -1 comes exactly when the word decode
// meets a back-reference that reaches too far, and only after every earlier
// byte is delivered, and then again on the next call, which writes nothing;
// nibpak_decompress_end() gives the word
// decode's verdict; nibpak_dec_buf() (nibpak_dec_buf_dict() with a
// dictionary) with room for exactly the decoded size agrees; no call with
// room and input left stalls.
#include "dictionary.h"
#include "exact_blocks.h"
#include "nibpak.h"
#include "session_context.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

static constexpr size_t MAX_STREAM = 16384; // keeps runs of 1-byte pieces short
static constexpr size_t MAX_DATA = 10240;   // data to compress, for a damaged stream

// The verdict of the word-by-word decode.
enum verdict { COMPLETE, TRUNCATED, CORRUPT };

// Decodes word by word into *out after the `used` bytes of history at
// `history` and returns the verdict; *out holds the bytes of every word
// before the one that breaks a rule (not the history).
static verdict decode_by_word(const uint8_t *in, size_t len, const uint8_t *history, size_t used,
                              std::vector<uint8_t> *out) {
    out->assign(used + len / 2 * NIBPAK_MAX_MATCH + NIBPAK_MAX_MATCH, 0);
    if (used > 0)
        memcpy(out->data(), history, used);
    nibpak_dec dec;
    nibpak_dec_init(&dec);
    size_t made = used;
    verdict v = len % 2 != 0 ? TRUNCATED : COMPLETE;
    for (size_t i = 0; i + 1 < len; i += 2) {
        const uint16_t word = static_cast<uint16_t>(in[i] | (in[i + 1] << 8));
        const unsigned int n = nibpak_dec_word(&dec, out->data() + made, word, out->data());
        if (n == 0) {
            v = CORRUPT;
            break;
        }
        made += n;
    }
    out->resize(made);
    out->erase(out->begin(), out->begin() + static_cast<ptrdiff_t>(used));
    return v == COMPLETE && nibpak_dec_pending(&dec) ? TRUNCATED : v;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2)
        return 0;
    const uint32_t dict_len = dictionary_length(data[0]);
    data++;
    size--;
    const size_t k = 1 + (data[0] & 7);
    const bool damaged = (data[0] & 8) != 0;
    const size_t repeats = 1 + 7 * static_cast<size_t>(data[0] >> 4);
    size_t at = 1 + 2 * k;
    if (size < at)
        return 0;
    uint32_t pieces[8], rooms[8];
    for (size_t i = 0; i < k; i++) {
        const uint8_t p = data[1 + i], r = data[1 + k + i];
        pieces[i] = p < 128 ? 1u + p : (p - 127u) * 512;
        rooms[i] = r < 64 ? 1u + r : (r - 63u) * 512;
    }
    size_t damages = 0;
    if (damaged) {
        if (size < at + 1)
            return 0;
        damages = data[at] & 3;
        at++;
        if (size < at + 3 * damages)
            return 0;
    }
    const uint8_t *const damage = data + at;
    at += 3 * damages;
    const uint8_t *const payload = data + at;
    const size_t payload_len = size - at;
    if (payload_len == 0)
        return 0;

    // The buffers below are kept from one input to the next, so that their
    // memory is taken once.
    static std::vector<uint8_t> body;
    body.resize(std::min(payload_len * repeats, damaged ? MAX_DATA : MAX_STREAM));
    for (size_t i = 0; i < body.size(); i++)
        body[i] = payload[i % payload_len];
    static std::vector<uint8_t> stream;
    if (!damaged) {
        stream.assign(body.begin(), body.end());
    } else {
        stream.resize(static_cast<size_t>(NIBPAK_COMPRESS_BOUND(body.size())));
        const uint32_t n = compress_whole(stream.data(), static_cast<uint32_t>(stream.size()),
                                          body.data(), static_cast<uint32_t>(body.size()));
        if (n == NIBPAK_COMPRESS_ERROR)
            abort();
        stream.resize(n);
        for (size_t i = 0; i < damages; i++) {
            const size_t pos = static_cast<size_t>(damage[3 * i] | damage[3 * i + 1] << 8);
            stream[pos % stream.size()] ^= damage[3 * i + 2];
        }
    }
    if (stream.size() > MAX_STREAM)
        stream.resize(MAX_STREAM);
    const size_t len = stream.size();

    uint8_t *const dict = take_dictionary(dict_len);
    const uint32_t used = dictionary_used(dict_len);
    static std::vector<uint8_t> expect;
    const verdict v = decode_by_word(stream.data(), len, dict + (dict_len - used), used, &expect);

    // The one-shot call, with exactly the decoded size as room.
    uint8_t *packed = take_block(FOR_AN_INPUT, len);
    if (len > 0)
        memcpy(packed, stream.data(), len);
    uint8_t *whole = take_block(FOR_AN_INPUT, expect.size());
    const uint32_t size_out = static_cast<uint32_t>(expect.size());
    const int32_t one_shot =
        dict_len == 0 ? nibpak_dec_buf(whole, size_out, packed, static_cast<uint32_t>(len))
                      : nibpak_dec_buf_dict(whole, size_out, packed, static_cast<uint32_t>(len),
                                            dict, dict_len);
    if (one_shot != (v == COMPLETE ? static_cast<int32_t>(expect.size()) : -1) ||
        (v == COMPLETE && memcmp(whole, expect.data(), expect.size()) != 0))
        abort();
    give_back(whole, expect.size());
    give_back(packed, len);

    // The streaming calls.
    static nibpak_dstream ds; // static: as a program without a heap would keep it
    if (nibpak_dstream_init_dict(&ds, dict, dict_len) != 0)
        abort();
    if (dict_len > 0 && !dictionary_intact(dict, dict_len))
        abort();
    give_dictionary(dict, dict_len);
    static std::vector<uint8_t> got;
    got.clear();
    size_t pos = 0, step = 0;
    int result = 0;
    for (;;) {
        uint32_t piece = pieces[step % k];
        if (piece > len - pos)
            piece = static_cast<uint32_t>(len - pos);
        const uint32_t room = rooms[step % k];
        step++;
        uint8_t *in = take_block(FOR_A_CALL, piece);
        if (piece > 0)
            memcpy(in, stream.data() + pos, piece);
        uint8_t *out = take_block(FOR_A_CALL, room);
        uint32_t left = piece, written = 0;
        result = nibpak_decompress(&ds, out, room, &written, piece > 0 ? in : nullptr, &left);
        if (result < -1 || written > room || left > piece)
            abort();
        got.insert(got.end(), out, out + written);
        pos += piece - left;
        if ((nibpak_dstream_waiting(&ds) > 0) != (nibpak_decompress_end(&ds) == 2))
            abort(); // the verdict must tell that bytes wait, and only then
        give_back(out, room);
        give_back(in, piece);
        if (result == -1)
            break;
        if (piece > 0 && written == 0 && left == piece)
            abort(); // a stall: room and input, and nothing taken or delivered
        if (pos == len && written < room)
            break; // everything taken and nothing waits any more
    }
    if (result == -1) {
        // Once more: -1 again, nothing written, nothing taken.
        uint8_t out[4];
        uint32_t written = 1, left = 1;
        const uint8_t more = 0;
        if (nibpak_decompress(&ds, out, sizeof out, &written, &more, &left) != -1 || written != 0 ||
            left != 1)
            abort();
    }
    if (got != expect || (result == -1) != (v == CORRUPT))
        abort();
    const int end = nibpak_decompress_end(&ds);
    if (end != (v == COMPLETE ? 0 : v == TRUNCATED ? 1 : -1))
        abort();
    return 0;
}
