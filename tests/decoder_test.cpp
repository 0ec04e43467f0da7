// SPDX-License-Identifier: MIT
//
// Token decoder: nibpak_dec_word case by case, nibpak_dec_buf on whole
// streams. Streams are written as bytes in file order with a comment on each
// word.
#include "nibpak.h"
#include "stream_helpers.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

extern "C" int nibpak_c_header_check(void);

namespace {

TEST(CHeader, CompilesAsCAndLinks) {
    // Literal 'A' (1 byte), no pairs pending, constants consistent, and a
    // static streaming state that decodes the worked example.
    EXPECT_EQ(nibpak_c_header_check(), 1);
}

struct WordCase {
    const char *name;
    uint8_t pending_before;
    size_t decoded_before; // bytes between start and out
    bool null_start;
    uint16_t word;
    unsigned int result;
    uint8_t pending_after;
    Bytes written; // bytes expected at out
};

TEST(DecodeWord, Table) {
    const WordCase cases[] = {
        {"pair word with high bits set", 3, 0, false, 0xF00F, 2, 2, {0x0F, 0xF0}},
        {"pair word ignores start", 1, 0, true, 0x1234, 2, 0, {0x34, 0x12}},
        {"literal announcing 15 pairs", 0, 0, false, 0x0F41, 1, 15, {0x41}},
        {"literal with null start", 0, 0, true, 0x0041, 1, 0, {0x41}},
        {"literal byte 0xFF", 0, 0, false, 0x00FF, 1, 0, {0xFF}},
        {"backref before any output", 0, 0, false, 0x1000, 0, 0, {}},
        {"backref dist 1 after 1 byte", 0, 1, false, 0x1000, 2, 0, {'a', 'a'}},
        {"backref dist 2 after 1 byte", 0, 1, false, 0x1001, 0, 0, {}},
        {"backref dist == decoded", 0, 3, false, 0x2002, 3, 0, {'a', 'b', 'c'}},
        {"backref dist == decoded + 1", 0, 3, false, 0x2003, 0, 0, {}},
        {"backref with null start", 0, 4096, true, 0x1000, 0, 0, {}},
        {"overlapping copy repeats", 0, 2, false, 0x4001, 5, 0, {'a', 'b', 'a', 'b', 'a'}},
        {"longest copy, dist 1", 0, 3, false, 0xF000, 16, 0, Bytes(16, 'c')},
        {"farthest distance", 0, 4096, false, 0x1FFF, 2, 0, {'a', 'b'}},
    };
    for (const WordCase &c : cases) {
        SCOPED_TRACE(c.name);
        // History: "abc" repeated; out sits decoded_before bytes after it.
        Bytes buf(4096 + 32, 0xEE);
        for (size_t i = 0; i < c.decoded_before; i++)
            buf[i] = static_cast<uint8_t>("abc"[i % 3]);
        const Bytes before = buf;
        nibpak_dec dec;
        dec.pending_pairs = c.pending_before;
        uint8_t *out = buf.data() + c.decoded_before;
        const unsigned int r =
            nibpak_dec_word(&dec, out, c.word, c.null_start ? nullptr : buf.data());
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(dec.pending_pairs, c.pending_after);
        if (r == 0) {
            EXPECT_EQ(buf, before) << "a failed call must write nothing";
        } else {
            EXPECT_EQ(Bytes(out, out + r), c.written);
            EXPECT_EQ(Bytes(out + r, buf.data() + buf.size()),
                      Bytes(before.begin() + (out - buf.data()) + r, before.end()));
        }
    }
}

TEST(DecodeWord, NullArgumentsFailAndTouchNothing) {
    uint8_t out[16] = {0};
    nibpak_dec dec;
    dec.pending_pairs = 2;
    EXPECT_EQ(nibpak_dec_word(nullptr, out, 0x0041, out), 0u);
    EXPECT_EQ(nibpak_dec_word(&dec, nullptr, 0x0041, out), 0u);
    EXPECT_EQ(dec.pending_pairs, 2);
    EXPECT_EQ(out[0], 0);
}

TEST(DecodeState, InitAndPending) {
    nibpak_dec dec;
    dec.pending_pairs = 7;
    EXPECT_EQ(nibpak_dec_pending(&dec), 1);
    nibpak_dec_init(&dec);
    EXPECT_EQ(dec.pending_pairs, 0);
    EXPECT_EQ(nibpak_dec_pending(&dec), 0);
    EXPECT_EQ(nibpak_dec_pending(nullptr), 0);
    nibpak_dec_init(nullptr); // must not crash
}

struct BufCase {
    const char *name;
    Bytes stream;
    uint32_t out_cap;
    int32_t result;
    Bytes decoded; // expected output prefix (also on failure: earlier words)
    Bytes dict = {};
};

// n bytes that differ from their neighbours at every distance up to 16 and
// from the bytes 256 away: a source off by one gives other bytes.
Bytes dictionary(size_t n) {
    Bytes d(n);
    for (size_t i = 0; i < n; i++)
        d[i] = static_cast<uint8_t>(i * 7 + i / 256 * 3);
    return d;
}

TEST(DecodeBuf, Table) {
    // Every case through nibpak_dec_buf_dict(), and those without a
    // dictionary through nibpak_dec_buf() too: an empty dictionary gives its
    // results.
    const Bytes abc12 = bytes_of("abcabcabcabc");
    const Bytes xyz = bytes_of("xyz");
    const Bytes d4096 = dictionary(4096), d5000 = dictionary(5000);
    const BufCase cases[] = {
        // 61 01: 'a', one pair follows; 62 63: pair "bc"; 02 80: dist 3 len 9.
        {"worked example", {0x61, 0x01, 0x62, 0x63, 0x02, 0x80}, 12, 12, abc12},
        {"worked example, room one short",
         {0x61, 0x01, 0x62, 0x63, 0x02, 0x80},
         11,
         -1,
         bytes_of("abc")},
        {"ample room", {0x61, 0x01, 0x62, 0x63, 0x02, 0x80}, 100, 12, abc12},
        // 00 01: literal 00, one pair; FF FF: pair word despite its high bits.
        {"pair word with high bits", {0x00, 0x01, 0xFF, 0xFF}, 3, 3, {0x00, 0xFF, 0xFF}},
        // 7A 00: literal 'z'; 00 F0: dist 1 len 16.
        {"repeat of one byte", {0x7A, 0x00, 0x00, 0xF0}, 17, 17, Bytes(17, 0x7A)},
        // 61 00: 'a'; 62 00: 'b'; 01 10: dist 2 len 2 (dist == decoded).
        {"dist equal to decoded", {0x61, 0x00, 0x62, 0x00, 0x01, 0x10}, 4, 4, bytes_of("abab")},
        // 61 00: 'a'; 01 10: dist 2 after 1 byte.
        {"dist one past decoded", {0x61, 0x00, 0x01, 0x10}, 16, -1, bytes_of("a")},
        {"backref first", {0x02, 0x80}, 16, -1, {}},
        {"pairs announced, none follow", {0x61, 0x01}, 16, -1, bytes_of("a")},
        {"pairs pending at end", {0x61, 0x02, 0x62, 0x63}, 16, -1, bytes_of("abc")},
        {"odd length", {0x61, 0x00, 0x62}, 16, -1, {}},
        {"zero room", {0x61, 0x00}, 0, -1, {}},
        // 61 0F + 15 pairs: 31 bytes from one literal token.
        {"31 literals",
         [] {
             Bytes s = {0x61, 0x0F};
             for (int i = 0; i < 30; i++)
                 s.push_back(static_cast<uint8_t>('b' + i));
             return s;
         }(),
         31, 31,
         [] {
             Bytes d = {0x61};
             for (int i = 0; i < 30; i++)
                 d.push_back(static_cast<uint8_t>('b' + i));
             return d;
         }()},
        // Two valid streams joined decode to the two outputs joined.
        {"streams joined",
         {0x61, 0x01, 0x62, 0x63, 0x02, 0x80, 0x78, 0x00, 0x00, 0x10},
         15,
         15,
         bytes_of("abcabcabcabcxxx")},
        // With the dictionary "xyz". 02 10: length 2, distance 3.
        {"dictionary, back-reference first to its first byte",
         {0x02, 0x10},
         2,
         2,
         bytes_of("xy"),
         xyz},
        {"dictionary, back-reference first one byte further", {0x03, 0x10}, 16, -1, {}, xyz},
        // 61 00: 'a'; 62 00: 'b'; 04 20: length 3, distance 5.
        {"dictionary, its first byte after some output",
         {0x61, 0x00, 0x62, 0x00, 0x04, 0x20},
         5,
         5,
         bytes_of("abxyz"),
         xyz},
        // 05 20: length 3, distance 6.
        {"dictionary, one byte further after some output",
         {0x61, 0x00, 0x62, 0x00, 0x05, 0x20},
         16,
         -1,
         bytes_of("ab"),
         xyz},
        // 01 40: length 5, distance 2: "yz" from the dictionary, then a
        // repeat of the copy's own bytes.
        {"dictionary, copy running on into the output", {0x01, 0x40}, 5, 5, bytes_of("yzyzy"), xyz},
        {"dictionary, copy running on, room one short", {0x01, 0x40}, 4, -1, {}, xyz},
        {"dictionary, pair words after a back-reference",
         {0x00, 0x40, 0x61, 0x01, 0x62, 0x63},
         8,
         8,
         bytes_of("zzzzzabc"),
         xyz},
        // FF FF: length 16, distance 4096.
        {"dictionary of 4096 bytes, distance 4096 first",
         {0xFF, 0xFF},
         16,
         16,
         Bytes(d4096.begin(), d4096.begin() + 16),
         d4096},
        {"dictionary of 4095 bytes, distance 4096 first",
         {0xFF, 0xFF},
         16,
         -1,
         {},
         Bytes(d4096.begin() + 1, d4096.end())},
        {"dictionary of 5000 bytes: its last 4096",
         {0xFF, 0xFF},
         16,
         16,
         Bytes(d5000.begin() + 904, d5000.begin() + 920),
         d5000},
        // 61 00: 'a'; FF FF reaches one byte before the last 4096.
        {"dictionary of 5000 bytes, distance 4096 after some output",
         {0x61, 0x00, 0xFF, 0xFF, 0x62, 0x00},
         18,
         18,
         concat({bytes_of("a"), Bytes(d5000.begin() + 905, d5000.begin() + 921), bytes_of("b")}),
         d5000},
    };
    for (const BufCase &c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool with_dict : {false, true}) {
            if (!with_dict && !c.dict.empty())
                continue;
            SCOPED_TRACE(with_dict ? "nibpak_dec_buf_dict" : "nibpak_dec_buf");
            Bytes out(c.out_cap + 64, 0xEE);
            const uint32_t in_len = static_cast<uint32_t>(c.stream.size());
            const int32_t r =
                with_dict ? nibpak_dec_buf_dict(out.data(), c.out_cap, c.stream.data(), in_len,
                                                c.dict.data(), static_cast<uint32_t>(c.dict.size()))
                          : nibpak_dec_buf(out.data(), c.out_cap, c.stream.data(), in_len);
            EXPECT_EQ(r, c.result);
            EXPECT_EQ(Bytes(out.begin(), out.begin() + c.decoded.size()), c.decoded);
            for (size_t i = c.out_cap; i < out.size(); i++) {
                ASSERT_EQ(out[i], 0xEE) << "written past out_cap at " << i;
            }
            if (r < 0 && c.stream.size() % 2 != 0) {
                EXPECT_EQ(out[0], 0xEE) << "odd input must not be decoded at all";
            }
        }
    }
}

// A stream from its words, each stored low byte first.
Bytes words(std::initializer_list<unsigned> ws) {
    Bytes b;
    for (unsigned w : ws) {
        b.push_back(static_cast<uint8_t>(w & 0xFF));
        b.push_back(static_cast<uint8_t>(w >> 8));
    }
    return b;
}

// `count` bytes of literals: groups of a literal token 'a' announcing 15 pair
// words "bc", then one shorter group for the rest.
Bytes literals(size_t count) {
    Bytes b;
    while (count > 0) {
        const unsigned pairs = static_cast<unsigned>(count >= 31 ? 15 : (count - 1) / 2);
        b = concat({b, words({'a' | pairs << 8})});
        for (unsigned i = 0; i < pairs; i++)
            b = concat({b, words({'b' | 'c' << 8})});
        count -= 1 + 2 * pairs;
        if (count == 1 && pairs < 15) { // an even rest: one more token
            b = concat({b, words({'d'})});
            count = 0;
        }
    }
    return b;
}

// Decodes with nibpak_dec_buf(), or nibpak_dec_buf_dict() with the
// dictionary at `dict` when it is not null, into a buffer of out_cap bytes
// followed by a guard; fails the test if the guard is touched. Returns the
// result and leaves the first out_cap bytes in *out.
int32_t dec_buf_guarded(const Bytes &stream, uint32_t out_cap, Bytes *out,
                        const uint8_t *dict = nullptr, uint32_t dict_len = 0) {
    const size_t guard = 64;
    Bytes buf(out_cap + guard, 0xEE);
    const uint32_t in_len = static_cast<uint32_t>(stream.size());
    const int32_t r = dict == nullptr ? nibpak_dec_buf(buf.data(), out_cap, stream.data(), in_len)
                                      : nibpak_dec_buf_dict(buf.data(), out_cap, stream.data(),
                                                            in_len, dict, dict_len);
    EXPECT_EQ(Bytes(buf.begin() + out_cap, buf.end()), Bytes(guard, 0xEE))
        << "written past out_cap";
    out->assign(buf.begin(), buf.begin() + out_cap);
    return r;
}

TEST(DecodeBuf, FastPathTable) {
    // Streams with more than 34 bytes of input and room left at the words
    // that matter, so that the group-at-a-time path decodes them, not the
    // word-by-word tail. Expected bytes come from plain_decode().
    struct Case {
        const char *name;
        Bytes stream;
        uint32_t out_cap;
        int32_t result;
        size_t decoded; // leading bytes of the plain decode that out must hold
    };
    const Bytes b32 = repeat(words({'B'}), 32); // 32 literal tokens 'B'
    // 'a' with 15 pairs, then back-references of length 16 at distances 1,
    // 5 (a pattern), 9 and 15 (overlapping copies past 8 bytes), 16 and 31.
    const Bytes copies =
        concat({literals(31), words({0xF000, 0xF004, 0xF008, 0xF00E, 0xF00F, 0xF01E}), b32});
    const size_t copies_size = 31 + 6 * 16 + 32;
    const Case cases[] = {
        {"one byte too far, right after the first literal",
         concat({words({'A', 0x1001 /* length 2, distance 2: 1 byte decoded */}), b32}), 80, -1, 1},
        {"one byte too far after 4095 bytes",
         concat({literals(4095), words({0xFFFF /* length 16, distance 4096 */}), b32}), 8192, -1,
         4095},
        {"distance 4096 after 4096 bytes", concat({literals(4096), words({0xFFFF}), b32}),
         4096 + 16 + 32, 4096 + 16 + 32, 4096 + 16 + 32},
        {"distance equal to the bytes decoded",
         concat({literals(31), words({0xF01E /* length 16, distance 31 */}), b32}), 100,
         31 + 16 + 32, 31 + 16 + 32},
        {"every copy class, exact room", copies, copies_size, copies_size, copies_size},
        {"every copy class, one byte short", copies, copies_size - 1, -1, copies_size - 32},
        // Literal groups of 1 to 31 bytes, each a whole 32-byte copy.
        {"literal groups of every size",
         [&b32] {
             Bytes s;
             for (size_t n = 1; n <= 31; n++)
                 s = concat({s, literals(n)});
             return concat({s, b32});
         }(),
         31 * 32 / 2 + 32, 31 * 32 / 2 + 32, 31 * 32 / 2 + 32},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int verdict = 0;
        const Bytes plain = plain_decode(c.stream, &verdict);
        ASSERT_GE(plain.size(), c.decoded);
        Bytes out;
        EXPECT_EQ(dec_buf_guarded(c.stream, c.out_cap, &out), c.result);
        EXPECT_EQ(Bytes(out.begin(), out.begin() + c.decoded),
                  Bytes(plain.begin(), plain.begin() + c.decoded));
    }
}

TEST(DecodeBuf, Distance4096After4095BytesFailsWhereverABlockStarts) {
    // The fast path tests distances only until 4096 bytes lie before the
    // output position, and decides that once per block of groups, at the
    // block's start. Where blocks start depends on every group before, and
    // on the input left: a block ends early where what is left would not
    // cover its reads, so with little input left blocks start at most group
    // boundaries. Here 4095 bytes of random groups (literal groups and
    // back-references of every distance class, long and short), then a
    // back-reference of distance 4096, one byte too far, then 16 to 32
    // literal tokens, or ample input: a block starts right at that word in
    // about a third of these streams, in most of those with the shortest
    // tails. Through the streaming decoder too: whole (its blocks start where
    // those of nibpak_dec_buf() do) and cut right before the word, where its
    // second call starts a block.
    const uint32_t room = 8192;
    std::mt19937 rng(28);
    for (const size_t tail : {16, 17, 18, 20, 24, 32, 1600}) {
        const Bytes after = repeat(words({'B'}), tail);
        for (int round = 0; round < 40; round++) {
            SCOPED_TRACE(std::to_string(tail) + " tokens after, round " + std::to_string(round));
            const Bytes before = random_stream_exactly(rng, 4095, round % 2 != 0);
            const Bytes stream =
                concat({before, words({0xFFFF /* length 16, distance 4096 */}), after});
            int verdict = 0;
            const Bytes plain = plain_decode(before, &verdict);
            Bytes out;
            ASSERT_EQ(dec_buf_guarded(stream, room, &out), -1);
            ASSERT_EQ(Bytes(out.begin(), out.begin() + 4095), plain);

            for (const size_t cut : {stream.size(), before.size()}) {
                SCOPED_TRACE("streamed, the first piece " + std::to_string(cut) + " bytes");
                nibpak_dstream ds;
                nibpak_dstream_init(&ds);
                uint32_t left = static_cast<uint32_t>(cut), written = 0;
                int result =
                    nibpak_decompress(&ds, out.data(), room, &written, stream.data(), &left);
                uint32_t delivered = written;
                if (result == 0 && left == 0 && cut < stream.size()) {
                    left = static_cast<uint32_t>(stream.size() - cut);
                    result = nibpak_decompress(&ds, out.data() + delivered, room - delivered,
                                               &written, stream.data() + cut, &left);
                    delivered += written;
                }
                ASSERT_EQ(result, -1);
                ASSERT_EQ(delivered, 4095u);
                ASSERT_EQ(Bytes(out.begin(), out.begin() + 4095), plain);
            }
        }
    }
}

TEST(DecodeBuf, EveryShortDistanceAndLength) {
    // 31 distinct literals, then one back-reference of each distance 1 to 16
    // (chunk copies need a distance of a chunk or more, and read bytes that
    // they have written below 16) and each length: followed by 32 literal
    // tokens so that the group-at-a-time path decodes it, or last, with room
    // for exactly its bytes and up to 16 more, so that the copy ends right at
    // the end of the room or a fixed-size copy must stop there.
    Bytes prefix = words({0x40 | 15 << 8});
    for (unsigned i = 0; i < 15; i++)
        prefix = concat({prefix, words({(0x41 + 2 * i) | (0x42 + 2 * i) << 8})});
    const Bytes b32 = repeat(words({'B'}), 32);
    for (unsigned dist = 1; dist <= 16; dist++) {
        for (unsigned len = 2; len <= 16; len++) {
            SCOPED_TRACE("distance " + std::to_string(dist) + ", length " + std::to_string(len));
            const Bytes last = concat({prefix, words({(len - 1) << 12 | (dist - 1)})});
            const Bytes padded = concat({last, b32});
            int verdict = 0;
            const Bytes plain = plain_decode(padded, &verdict);
            Bytes out;
            ASSERT_EQ(dec_buf_guarded(padded, static_cast<uint32_t>(plain.size()), &out),
                      static_cast<int32_t>(plain.size()));
            ASSERT_EQ(out, plain);
            const uint32_t size = 31 + len;
            for (uint32_t extra = 0; extra <= 16; extra++) {
                ASSERT_EQ(dec_buf_guarded(last, size + extra, &out), static_cast<int32_t>(size));
                ASSERT_EQ(Bytes(out.begin(), out.begin() + size),
                          Bytes(plain.begin(), plain.begin() + size));
            }
        }
    }
}

TEST(DecodeBuf, RandomStreamsEqualThePlainDecode) {
    // Valid streams with exact room and one byte less, then the same streams
    // with one byte damaged: same verdict, same bytes before the failing
    // word, nothing past out_cap.
    std::mt19937 rng(11);
    for (size_t n : {1, 40, 300, 4000, 5000, 70000}) {
        for (int round = 0; round < 20; round++) {
            // Odd rounds: short groups, literal or not at random, where wide
            // machines decode a literal group and a back-reference in one
            // pass.
            SCOPED_TRACE("size " + std::to_string(n) + ", round " + std::to_string(round));
            Bytes stream = random_stream(rng, n, round % 2 != 0);
            int verdict = 0;
            Bytes plain = plain_decode(stream, &verdict);
            ASSERT_EQ(verdict, 0);
            const uint32_t size = static_cast<uint32_t>(plain.size());
            Bytes out;
            ASSERT_EQ(dec_buf_guarded(stream, size, &out), static_cast<int32_t>(size));
            ASSERT_EQ(out, plain);
            ASSERT_EQ(dec_buf_guarded(stream, size - 1, &out), -1);

            stream[rng() % stream.size()] ^= static_cast<uint8_t>(1 + rng() % 255);
            plain = plain_decode(stream, &verdict);
            const int32_t r = dec_buf_guarded(stream, static_cast<uint32_t>(plain.size()), &out);
            ASSERT_EQ(r, verdict == 0 ? static_cast<int32_t>(plain.size()) : -1);
            ASSERT_EQ(out, plain);
        }
    }
}

TEST(DecodeBuf, ExactRoomHoldsWhereTheOutputEndsInABranchFreePass) {
    // On wide machines, where literal groups are frequent and 4096 bytes lie
    // before the output, a literal group and the back-reference after it are
    // decoded in one pass that writes up to 47 bytes from its start: with a
    // literal group of 15 pair words, all of them. Streams of short random
    // groups past 4096 bytes that end in such a group and a back-reference
    // (of 15 bytes in every other stream, so that the pass starts 46 bytes
    // before the end), with exactly the room they need: nothing may be
    // written past it.
    std::mt19937 rng(47);
    for (int round = 0; round < 300; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        const unsigned len = round % 2 == 0 ? 15 : 2 + rng() % 15;
        const unsigned dist = 1 + rng() % 4096;
        const Bytes stream = concat({random_stream(rng, 4096 + rng() % 2048, true), literals(31),
                                     words({(len - 1) << 12 | (dist - 1)})});
        int verdict = 0;
        const Bytes plain = plain_decode(stream, &verdict);
        Bytes out;
        ASSERT_EQ(dec_buf_guarded(stream, static_cast<uint32_t>(plain.size()), &out),
                  static_cast<int32_t>(plain.size()));
        ASSERT_EQ(out, plain);
    }
}

TEST(DecodeBuf, InputAndRoomMayTouchButNotOverlap) {
    // The worked example and its room in one buffer. A room that shares a
    // byte with the stream would overwrite it before it is read, so it is
    // refused and nothing is written; a room that ends where the stream
    // starts, or starts where it ends, is fine.
    struct Case {
        const char *name;
        size_t in_at;
        size_t out_at;
        uint32_t out_cap;
        int32_t result;
        bool overlaps;
    };
    const Case cases[] = {
        {"stream at the end of the room", 12, 0, 18, -1, true},
        {"stream at the end of the room, one byte less before it", 11, 0, 17, -1, true},
        {"room starting on the stream's last byte", 0, 5, 13, -1, true},
        {"room right before the stream", 12, 0, 12, 12, false},
        {"room right before the stream, one byte short", 11, 0, 11, -1, false},
        {"room right after the stream", 0, 6, 12, 12, false},
    };
    const Bytes stream = {0x61, 0x01, 0x62, 0x63, 0x02, 0x80};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes buf(32, 0xEE);
        std::copy(stream.begin(), stream.end(), buf.begin() + c.in_at);
        const Bytes before = buf;
        EXPECT_EQ(nibpak_dec_buf(buf.data() + c.out_at, c.out_cap, buf.data() + c.in_at, 6),
                  c.result);
        if (c.overlaps) {
            EXPECT_EQ(buf, before);
        } else if (c.result > 0) {
            EXPECT_EQ(Bytes(buf.begin() + c.out_at, buf.begin() + c.out_at + 12),
                      bytes_of("abcabcabcabc"));
        }
    }
}

// `readable` bytes of memory followed by a page that cannot be read, or null.
// Free with munmap(p, readable + page).
uint8_t *map_before_guard_page(size_t readable, size_t page) {
    void *p =
        mmap(nullptr, readable + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
    uint8_t *const base = static_cast<uint8_t *>(p);
    if (mprotect(base + readable, page, PROT_NONE) != 0) {
        munmap(base, readable + page);
        return nullptr;
    }
    return base;
}

TEST(DecodeBuf, StreamEndingRightBeforeAnUnreadablePageDecodes) {
    // The block copies read ahead of the word they decode. With its last byte
    // the last readable one, each stream must decode in one call and through
    // the streaming decoder, with ample room: a read past the input traps.
    // Runs of full literal groups (the widest reads) of every count from one
    // to past 4096 decoded bytes, ending with each kind of group, or with the
    // first byte of a word alone: a piece of odd length, which only the
    // streaming decoder takes (keeping that byte for the next piece), and
    // whose last group starts 33 bytes before its end.
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t most_groups = 300;
    const size_t readable = (most_groups * 32 + 2 + page - 1) / page * page;
    uint8_t *const mem = map_before_guard_page(readable, page);
    ASSERT_NE(mem, nullptr);
    const Bytes full_group = literals(31);
    const Bytes endings[] = {
        {}, words({'Z'}), words({0xF000 /* length 16, distance 1 */}), {'Z' /* no second byte */}};
    for (size_t groups = 1; groups <= most_groups; groups++) {
        for (const Bytes &ending : endings) {
            SCOPED_TRACE(std::to_string(groups) + " groups, then " + std::to_string(ending.size()) +
                         " bytes");
            const Bytes stream = concat({repeat(full_group, groups), ending});
            uint8_t *const in = mem + readable - stream.size();
            std::copy(stream.begin(), stream.end(), in);
            const uint32_t in_len = static_cast<uint32_t>(stream.size());
            const bool odd = in_len % 2 != 0;
            int verdict = 0;
            const Bytes plain = plain_decode(stream, &verdict); // the bytes of the whole words
            Bytes out(2 * plain.size());
            ASSERT_EQ(nibpak_dec_buf(out.data(), static_cast<uint32_t>(out.size()), in, in_len),
                      odd ? -1 : static_cast<int32_t>(plain.size()));
            if (!odd) {
                ASSERT_EQ(Bytes(out.begin(), out.begin() + plain.size()), plain);
            }

            nibpak_dstream ds;
            nibpak_dstream_init(&ds);
            uint32_t left = in_len, written = 0;
            ASSERT_EQ(nibpak_decompress(&ds, out.data(), static_cast<uint32_t>(out.size()),
                                        &written, in, &left),
                      0);
            ASSERT_EQ(left, 0u);
            ASSERT_EQ(Bytes(out.begin(), out.begin() + written), plain);
            ASSERT_EQ(nibpak_decompress_end(&ds), odd ? 1 : 0);
        }
    }
    munmap(mem, readable + page);
}

TEST(DecodeBufDict, DictionaryIsReadWhereItLiesAndNothingOfItButItsLast4096Bytes) {
    // The dictionary's bytes in use lie in read-only memory, against an
    // unreadable page after them or right after one (where a dictionary
    // longer than 4096 bytes has the rest of its bytes): a write to them, a
    // read past them, or a read of a byte before its last 4096 traps. Valid
    // streams of every group that reach into the dictionary, with exact room
    // and one byte less, then damaged.
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const auto pages = [page](size_t n) { return (n + page - 1) / page * page; };
    const size_t before = pages(10000), span = pages(NIBPAK_MAX_DIST);
    void *const mapped =
        mmap(nullptr, before + span + page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    uint8_t *const readable = static_cast<uint8_t *>(mapped) + before;
    std::mt19937 rng(29);
    for (const size_t dict_len : {1, 17, 4095, 4096, 4097, 10000}) {
        const Bytes dict = dictionary(dict_len);
        const size_t used = dict_len < NIBPAK_MAX_DIST ? dict_len : NIBPAK_MAX_DIST;
        for (const bool at_end : {true, false}) {
            SCOPED_TRACE("dictionary of " + std::to_string(dict_len) + " bytes, " +
                         (at_end ? "against the page after it" : "right after a page"));
            uint8_t *const used_at = at_end ? readable + span - used : readable;
            ASSERT_EQ(mprotect(readable, span, PROT_READ | PROT_WRITE), 0);
            std::copy(dict.end() - static_cast<ptrdiff_t>(used), dict.end(), used_at);
            ASSERT_EQ(mprotect(readable, span, PROT_READ), 0);
            const uint8_t *const at = used_at - (dict_len - used);
            const uint32_t len = static_cast<uint32_t>(dict_len);
            for (const size_t n : {40, 500, 5000}) {
                for (const bool short_groups : {false, true}) {
                    SCOPED_TRACE("size " + std::to_string(n) + (short_groups ? ", short" : ""));
                    Bytes stream = random_stream(rng, n, short_groups, used);
                    int verdict = 0;
                    Bytes plain = plain_decode(stream, &verdict, dict);
                    ASSERT_EQ(verdict, 0);
                    const uint32_t size = static_cast<uint32_t>(plain.size());
                    Bytes out;
                    ASSERT_EQ(dec_buf_guarded(stream, size, &out, at, len),
                              static_cast<int32_t>(size));
                    ASSERT_EQ(out, plain);
                    ASSERT_EQ(dec_buf_guarded(stream, size - 1, &out, at, len), -1);

                    stream[rng() % stream.size()] ^= static_cast<uint8_t>(1 + rng() % 255);
                    plain = plain_decode(stream, &verdict, dict);
                    const int32_t r =
                        dec_buf_guarded(stream, static_cast<uint32_t>(plain.size()), &out, at, len);
                    ASSERT_EQ(r, verdict == 0 ? static_cast<int32_t>(plain.size()) : -1);
                    ASSERT_EQ(out, plain);
                }
            }
        }
    }
    munmap(mapped, before + span + page);
}

TEST(DecodeBufDict, ArgumentsAndWhereTheDictionaryMayLie) {
    // The dictionary, the stream and the room in one buffer, at offsets.
    // The bytes in use must not share one with the room, which would
    // overwrite them before they are read: refused, and nothing written. It
    // may lie right before the room (as for the word decoder), right after
    // it, or share bytes with the input; bytes of a dictionary longer than
    // 4096 that are not in use may lie anywhere.
    struct Case {
        const char *name;
        size_t dict_at; // SIZE_MAX: a null dictionary
        uint32_t dict_len;
        size_t in_at;
        uint32_t in_len;
        size_t out_at;
        uint32_t out_cap;
        int32_t result;
    };
    const Case cases[] = {
        {"null dictionary with a length", SIZE_MAX, 3, 0, 2, 8000, 16, -1},
        {"null dictionary with no length", SIZE_MAX, 0, 4, 6, 8000, 12, 12},
        {"null everything, empty input", SIZE_MAX, 5, SIZE_MAX, 0, SIZE_MAX, 16, 0},
        {"dictionary sharing its last byte with the room", 100, 3, 0, 2, 102, 16, -1},
        {"room ending on the dictionary's first byte", 100, 3, 0, 2, 85, 16, -1},
        {"dictionary right before the room", 100, 3, 0, 2, 103, 16, 2},
        {"dictionary right after the room", 100, 3, 0, 2, 84, 16, 2},
        {"input inside the dictionary", 100, 3, 100, 2, 8000, 16, 2},
        {"room over the bytes of a long dictionary not in use", 2000, 5000, 0, 2, 2000, 900, 2},
        {"room one byte into the bytes in use", 2000, 5000, 0, 2, 2000, 905, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes buf(9000, 0xEE);
        // The stream 02 10 (length 2, distance 3) at offset 0; at 4, the
        // worked example; at 100, the bytes 02 10 again and a third.
        std::copy_n("\x02\x10\xEE\xEE\x61\x01\x62\x63\x02\x80", 10, buf.begin());
        std::copy_n("\x02\x10\x7A", 3, buf.begin() + 100);
        const Bytes before = buf;
        const auto at = [&buf](size_t offset) {
            return offset == SIZE_MAX ? nullptr : buf.data() + offset;
        };
        uint8_t *const out = at(c.out_at);
        EXPECT_EQ(
            nibpak_dec_buf_dict(out, c.out_cap, at(c.in_at), c.in_len, at(c.dict_at), c.dict_len),
            c.result);
        if (c.result < 0) {
            EXPECT_EQ(buf, before);
        } else if (c.in_at == 4) {
            EXPECT_EQ(Bytes(out, out + c.result), bytes_of("abcabcabcabc"));
        } else if (c.result > 0) { // the first two of the dictionary's last three bytes
            const uint8_t *const last3 = before.data() + c.dict_at + c.dict_len - 3;
            EXPECT_EQ(Bytes(out, out + c.result), Bytes(last3, last3 + 2));
        }
    }
}

TEST(DecodeBuf, NullArguments) {
    const uint8_t stream[] = {0x61, 0x00};
    uint8_t out[4];
    EXPECT_EQ(nibpak_dec_buf(nullptr, 0, nullptr, 0), 0) << "empty input succeeds first";
    EXPECT_EQ(nibpak_dec_buf(out, sizeof out, stream, 0), 0);
    EXPECT_EQ(nibpak_dec_buf(nullptr, sizeof out, stream, 2), -1);
    EXPECT_EQ(nibpak_dec_buf(out, sizeof out, nullptr, 2), -1);
}

// A range of `blocks` blocks of `block` bytes whose first block is the memory
// of `first_fd` and every other block that of `rest_fd`: a large buffer of a
// repeating content that takes the memory of two blocks at most. Its page
// tables are filled at once (MAP_POPULATE), which is far cheaper than a fault
// on every page of gigabytes. Returns null when the range cannot be mapped.
uint8_t *map_repeated(int first_fd, int rest_fd, size_t block, size_t blocks, int prot) {
    const size_t span = block * blocks;
    void *range = mmap(nullptr, span, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (range == MAP_FAILED)
        return nullptr;
    uint8_t *const base = static_cast<uint8_t *>(range);
    for (size_t i = 0; i < blocks; i++) {
        if (mmap(base + i * block, block, prot, MAP_SHARED | MAP_FIXED | MAP_POPULATE,
                 i == 0 ? first_fd : rest_fd, 0) == MAP_FAILED) {
            munmap(base, span);
            return nullptr;
        }
    }
    return base;
}

// A memory file of `size` bytes holding `content` from its start.
int memory_file(const Bytes &content, size_t size) {
    const int fd = memfd_create("nibpak-test", 0);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0)
        return -1;
    if (!content.empty() &&
        pwrite(fd, content.data(), content.size(), 0) != static_cast<ssize_t>(content.size()))
        return -1;
    return fd;
}

TEST(DecodeBuf, SizeBeyondSignedResultFails) {
    // 'a' then distance-1 length-16 copies: the decoded size passes INT32_MAX
    // after about 134 million words, and the count must not wrap into a bogus
    // result. The output is all 'a', so one 1 MiB block of memory, mapped over
    // and over across a 2 GiB range, serves as the whole output buffer; the
    // stream, the same word over and over after the first, is built the same
    // way from two blocks.
    const uint32_t words = (uint32_t{INT32_MAX} / 16) + 2;
    const size_t stream_len = static_cast<size_t>(words) * 2;
    ASSERT_GT(1 + uint64_t{words - 1} * 16, uint64_t{INT32_MAX});

    const size_t block = size_t{1} << 20;
    const Bytes copies = repeat({0x00, 0xF0}, block / 2); // distance 1, length 16
    Bytes first_block = copies;
    first_block[0] = 0x61; // literal 'a', no pairs
    first_block[1] = 0x00;
    const int first_fd = memory_file(first_block, block);
    const int rest_fd = memory_file(copies, block);
    const int out_fd = memory_file({}, block);
    ASSERT_TRUE(first_fd >= 0 && rest_fd >= 0 && out_fd >= 0);
    const size_t in_blocks = (stream_len + block - 1) / block;
    const size_t out_blocks = ((size_t{1} << 31) + block) / block;
    const uint8_t *in = map_repeated(first_fd, rest_fd, block, in_blocks, PROT_READ);
    uint8_t *out = map_repeated(out_fd, out_fd, block, out_blocks, PROT_READ | PROT_WRITE);
    ASSERT_NE(in, nullptr);
    ASSERT_NE(out, nullptr);

    EXPECT_EQ(nibpak_dec_buf(out, UINT32_MAX, in, static_cast<uint32_t>(stream_len)), -1);
    munmap(const_cast<uint8_t *>(in), in_blocks * block);
    munmap(out, out_blocks * block);
    close(first_fd);
    close(rest_fd);
    close(out_fd);
}

} // namespace
