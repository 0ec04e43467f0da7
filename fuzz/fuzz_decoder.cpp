// SPDX-License-Identifier: MIT
//
// Fuzz target: arbitrary bytes through nibpak_dec_buf(), nibpak_dec_inplace()
// and nibpak_dec_buf_dict(), cross-checked against a word-by-word decode
// with nibpak_dec_word().
//
// Input: a byte that chooses the dictionary (dictionary.h; 0: none), two
// bytes that choose the output capacity and the stream's place in an
// in-place buffer, then the stream. The stream, the output, the in-place
// buffer and the dictionary live in blocks of exactly their size, so any
// read or write past either end traps, and so does a read of a
// dictionary's bytes before its last 4096. The word-by-word decode runs into
// ample room after the dictionary's bytes in use (its `start` at the first
// of them) with the same capacity rule (a word that would pass the capacity
// fails before it is decoded), and the one-shot calls must agree with it on
// the verdict and on every byte decoded. The bytes past them, up to the
// capacity, are scratch.
//
// Without a dictionary, nibpak_dec_buf() and nibpak_dec_buf_dict() with an
// empty one must both agree; and in place, the stream lies at the end of a
// buffer, at the least offset at which no word's output passes the end of
// the word's own bytes (found by the word-by-word decode) moved by the third
// byte (-128..127), 0 at least. The call must give the word-by-word result
// when the stream is valid and the offset is not below that least one, with
// the same bytes, and -1 otherwise. (fuzz_roundtrip decodes the compressor's
// streams in place with the margin.) With a dictionary, nibpak_dec_buf_dict()
// must agree, and leave the dictionary as it was.
#include "dictionary.h"
#include "exact_blocks.h"
#include "nibpak.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

// Decodes word by word into ref after the `used` bytes of history at its
// start (room for them, the whole stream and a word) and returns the
// decoded size, or -1; *kept receives the bytes decoded before the word that
// failed, and *offset the least offset at which each of those words ends at
// or below the end of its own bytes.
static int32_t decode_by_word(const uint8_t *in, size_t len, uint64_t cap, uint8_t *ref,
                              size_t used, size_t *kept, size_t *offset) {
    *kept = 0;
    *offset = 0;
    if (len % 2 != 0)
        return -1;
    nibpak_dec dec;
    nibpak_dec_init(&dec);
    for (size_t i = 0; i + 1 < len; i += 2) {
        const uint16_t word = static_cast<uint16_t>(in[i] | (in[i + 1] << 8));
        const unsigned int n = nibpak_dec_word(&dec, ref + used + *kept, word, ref);
        if (n == 0 || *kept + n > cap)
            return -1;
        *kept += n;
        if (*kept > i + 2 && *kept - (i + 2) > *offset)
            *offset = *kept - (i + 2);
    }
    return nibpak_dec_pending(&dec) ? -1 : static_cast<int32_t>(*kept);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3)
        return 0;
    const uint32_t dict_len = dictionary_length(data[0]);
    const uint32_t used = dictionary_used(dict_len);
    data++;
    size--;
    const size_t len = size - 2;
    uint8_t *in = take_block(FOR_AN_INPUT, len);
    memcpy(in, data + 2, len);
    uint8_t *const dict = take_dictionary(dict_len);

    // First byte odd: the capacity is the second byte's offset (-128..127)
    // from the size decoded without a limit (up to the failing word, if any),
    // so exact room and one byte short come up often; even: a capacity of 0
    // to 65535 from both bytes.
    std::vector<uint8_t> ref(used + len * 8 + NIBPAK_MAX_MATCH);
    if (used > 0)
        memcpy(ref.data(), dict + dict_len - used, used);
    size_t full = 0, least = 0;
    const int32_t whole = decode_by_word(in, len, UINT64_MAX, ref.data(), used, &full, &least);
    int64_t cap = data[0] | (data[1] << 8);
    if (data[0] & 1)
        cap = static_cast<int64_t>(full) + static_cast<int8_t>(data[1]);
    if (cap < 0)
        cap = 0;

    size_t kept = 0, unused = 0;
    const int32_t expect =
        decode_by_word(in, len, static_cast<uint64_t>(cap), ref.data(), used, &kept, &unused);
    const uint8_t *const decoded = ref.data() + used;
    uint8_t *out = take_block(FOR_AN_INPUT, static_cast<size_t>(cap));
    if (dict_len == 0) {
        const int32_t got =
            nibpak_dec_buf(out, static_cast<uint32_t>(cap), in, static_cast<uint32_t>(len));
        if (got != expect || memcmp(out, decoded, kept) != 0)
            abort();
    }
    const int32_t got_dict = nibpak_dec_buf_dict(out, static_cast<uint32_t>(cap), in,
                                                 static_cast<uint32_t>(len), dict, dict_len);
    if (got_dict != expect || memcmp(out, decoded, kept) != 0 ||
        (dict_len > 0 && !dictionary_intact(dict, dict_len)))
        abort();
    give_back(out, static_cast<size_t>(cap));
    give_dictionary(dict, dict_len);

    // In place, without a dictionary. The capped decode above rewrote the
    // same bytes, so ref holds the whole output when the stream is valid.
    if (dict_len == 0) {
        int64_t offset = static_cast<int64_t>(least) + static_cast<int8_t>(data[1]);
        if (offset < 0)
            offset = 0;
        const size_t buf_cap = static_cast<size_t>(offset) + len;
        uint8_t *buf = take_block(FOR_AN_INPUT, buf_cap);
        memcpy(buf + offset, in, len);
        const int32_t in_place =
            nibpak_dec_inplace(buf, static_cast<uint32_t>(buf_cap), static_cast<uint32_t>(len));
        const int32_t expect_in_place = static_cast<size_t>(offset) >= least ? whole : -1;
        if (in_place != expect_in_place ||
            (in_place > 0 && memcmp(buf, decoded, static_cast<size_t>(in_place)) != 0))
            abort();
        give_back(buf, buf_cap);
    }
    give_back(in, len);
    return 0;
}
