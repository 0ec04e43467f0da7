// SPDX-License-Identifier: MIT
//
// Streaming decoder: the same bytes as nibpak_dec_buf() whatever the pieces
// of input and the rooms; failures only after every earlier byte; the
// verdict at the end; invalid arguments; a state in static memory, used
// again after an error. Every room lies against a guard that must stay
// untouched.
#include "nibpak.h"
#include "stream_helpers.h"

#include <gtest/gtest.h>

#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Piece sizes and rooms, taken in turn by the calls; a piece is cut to the
// input that is left.
struct Schedule {
    const char *name;
    std::vector<uint32_t> pieces;
    std::vector<uint32_t> rooms;
};

struct StreamRun {
    Bytes out;      // every byte delivered, in order
    int result = 0; // of the last call
    int end = 0;    // nibpak_decompress_end() afterwards
};

// Feeds `stream` through one state by `s`, until everything is taken and
// nothing waits, or a call returns -1. Checks on every call that nothing is
// written past the room, that no count grows, and that a call with room and
// input does something. After a -1: that the input taken ends right before
// the failing word (its first byte aside, when a call took it alone), and
// that every later call, with or without room and input, returns -1 again
// and neither writes nor takes anything. `dict`: the dictionary that `ds`
// was set up with.
StreamRun run_stream(nibpak_dstream *ds, const Bytes &stream, const Schedule &s,
                     const Bytes &dict = {}) {
    const size_t guard = 32;
    StreamRun run;
    size_t pos = 0;
    for (size_t call = 0;; call++) {
        uint32_t piece = s.pieces[call % s.pieces.size()];
        if (piece > stream.size() - pos)
            piece = static_cast<uint32_t>(stream.size() - pos);
        const uint32_t room = s.rooms[call % s.rooms.size()];
        Bytes buf(room + guard, 0xEE);
        uint32_t left = piece, written = 0;
        run.result = nibpak_decompress(ds, buf.data(), room, &written,
                                       piece > 0 ? stream.data() + pos : nullptr, &left);
        EXPECT_EQ(Bytes(buf.begin() + room, buf.end()), Bytes(guard, 0xEE)) << "call " << call;
        EXPECT_LE(written, room);
        EXPECT_LE(left, piece);
        run.out.insert(run.out.end(), buf.begin(), buf.begin() + written);
        pos += piece - left;
        if (run.result != 0)
            break;
        if (piece > 0 && written == 0 && left == piece) {
            ADD_FAILURE() << "call " << call << " took and delivered nothing";
            break;
        }
        if (pos == stream.size() && written < room)
            break;
    }
    if (run.result == -1) {
        const size_t word_at = pos - pos % 2;
        int verdict = 0;
        plain_decode(Bytes(stream.begin(), stream.begin() + word_at), &verdict, dict);
        EXPECT_NE(verdict, -1) << "the failing word was taken";
        plain_decode(Bytes(stream.begin(), stream.begin() + word_at + 2), &verdict, dict);
        EXPECT_EQ(verdict, -1) << "input before the failing word was left";

        uint8_t out[16];
        const uint8_t more[2] = {0x61, 0x00};
        for (const uint32_t room : {16u, 0u}) {
            for (const uint32_t given : {2u, 0u}) {
                SCOPED_TRACE("after -1, room " + std::to_string(room) + ", input " +
                             std::to_string(given));
                uint32_t left = given, written = 7;
                EXPECT_EQ(nibpak_decompress(ds, room > 0 ? out : nullptr, room, &written,
                                            given > 0 ? more : nullptr, &left),
                          -1);
                EXPECT_EQ(written, 0u);
                EXPECT_EQ(left, given);
            }
        }
    }
    run.end = nibpak_decompress_end(ds);
    return run;
}

// The same with a new state, set up with the dictionary when there is one.
StreamRun run_stream(const Bytes &stream, const Schedule &s, const Bytes &dict = {}) {
    nibpak_dstream ds;
    if (dict.empty())
        nibpak_dstream_init(&ds);
    else
        EXPECT_EQ(nibpak_dstream_init_dict(&ds, dict.data(), static_cast<uint32_t>(dict.size())),
                  0);
    return run_stream(&ds, stream, s, dict);
}

const std::vector<Schedule> &schedules() {
    static const std::vector<Schedule> all = {
        {"whole stream, ample room", {1u << 30}, {1u << 24}},
        {"1-byte pieces", {1}, {65536}},
        {"1-byte rooms", {65536}, {1}},
        {"1-byte pieces and rooms", {1}, {1}},
        {"odd splits mid-word", {3, 7, 1, 5}, {4096}},
        {"rooms smaller than a back-reference", {100}, {5, 3, 15}},
        {"64 KiB rooms", {262144}, {65536}},
        {"rooms around the history size", {9999}, {4095, 4096, 4097, 8191}},
        {"mixed", {1000, 1, 33333}, {1, 20000, 7, 70000, 16}},
    };
    return all;
}

// Runs `stream` by every schedule, with the dictionary: each must end
// complete, having delivered `expect`.
void expect_every_schedule_gives(const Bytes &stream, const Bytes &expect, const Bytes &dict = {}) {
    for (const Schedule &s : schedules()) {
        SCOPED_TRACE(s.name);
        const StreamRun run = run_stream(stream, s, dict);
        EXPECT_EQ(run.result, 0);
        EXPECT_EQ(run.end, 0);
        EXPECT_TRUE(run.out == expect) << "delivered " << run.out.size() << " of " << expect.size()
                                       << " bytes, or other bytes";
    }
}

// `n` random bytes as literals, then a back-reference of each distance 1 to
// 16 and each length 2 to 16.
Bytes short_copies_after(std::mt19937 &rng, size_t n) {
    Bytes s = compress_buf(random_bytes(rng, n));
    for (unsigned dist = 1; dist <= 16; dist++) {
        for (unsigned len = 2; len <= 16; len++) {
            const unsigned w = (len - 1) << 12 | (dist - 1);
            s.push_back(static_cast<uint8_t>(w & 0xFF));
            s.push_back(static_cast<uint8_t>(w >> 8));
        }
    }
    return s;
}

TEST(DecompressStream, SplitsAndRoomsGiveTheBytesOfDecBuf) {
    std::mt19937 rng(3);
    struct Input {
        const char *name;
        Bytes stream;
    };
    const Input inputs[] = {
        {"worked example", {0x61, 0x01, 0x62, 0x63, 0x02, 0x80}},
        {"text, many windows", compress_buf(text_like(rng, 50000))},
        {"random bytes, all literals", compress_buf(random_bytes(rng, 10000))},
        {"zeros, runs at distance 1", compress_buf(Bytes(70000, 0))},
        {"random groups, every copy class, the ring wrapping", random_stream(rng, 60000)},
        {"short random groups, literal or not at random", random_stream(rng, 30000, true)},
        {"every distance 1-16 and length, the ring wrapped", short_copies_after(rng, 5000)},
    };
    for (const Input &in : inputs) {
        bool ok = false;
        const Bytes expect = decode(in.stream, &ok);
        ASSERT_TRUE(ok) << in.name;
        SCOPED_TRACE(in.name);
        expect_every_schedule_gives(in.stream, expect);
    }
}

TEST(DecompressStream, FailuresComeAfterEveryEarlierByte) {
    struct Case {
        const char *name;
        Bytes stream;
        int result; // of the last call
        int end;    // nibpak_decompress_end()
        Bytes delivered;
        Bytes dict = {};
    };
    const Bytes abc12 = bytes_of("abcabcabcabc");
    const Bytes xyz = bytes_of("xyz");
    // 4095 bytes of literals: 'a' + 15 pair words "bc", 132 times (4092
    // bytes), then 'x' with one pair word "yz".
    Bytes long_prefix;
    for (int i = 0; i < 132; i++) {
        long_prefix.insert(long_prefix.end(), {0x61, 0x0F});
        for (int k = 0; k < 15; k++)
            long_prefix.insert(long_prefix.end(), {0x62, 0x63});
    }
    long_prefix.insert(long_prefix.end(), {0x78, 0x01, 0x79, 0x7A});
    int verdict = 0;
    const Bytes long_bytes = plain_decode(long_prefix, &verdict);
    ASSERT_EQ(long_bytes.size(), 4095u);
    const Case cases[] = {
        {"back-reference first", {0x02, 0x80}, -1, -1, {}},
        {"back-reference too far after some output",
         {
             0x61, 0x01, 0x62, 0x63, 0x02, 0x80, // abcabcabcabc
             0x41, 0x00,                         // literal A
             0x0D, 0x10,                         // length 2, distance 14: 13 bytes decoded
             0x42, 0x00,                         // literal B, never reached
         },
         -1,
         -1,
         concat({abc12, bytes_of("A")})},
        {"distance 4096 after 4095 bytes",
         concat({long_prefix, {0xFF, 0xFF /* length 16, distance 4096 */, 0x42, 0x00}}), -1, -1,
         long_bytes},
        {"distance 4096 after 4096 bytes",
         concat({long_prefix, {0x42, 0x00 /* literal B */, 0xFF, 0xFF /* length 16, dist 4096 */}}),
         0, 0,
         concat({long_bytes, bytes_of("B"), Bytes(long_bytes.begin(), long_bytes.begin() + 16)})},
        {"one byte left over", {0x61, 0x01, 0x62, 0x63, 0x02, 0x80, 0x64}, 0, 1, abc12},
        {"announced pair words missing",
         {
             0x61, 0x03, // literal a, three pair words follow
             0x62, 0x63, // pair bc
             0x64, 0x65, // pair de
         },
         0,
         1,
         bytes_of("abcde")},
        {"dictionary xyz, back-reference first to its first byte",
         {0x02, 0x10 /* length 2, distance 3 */},
         0,
         0,
         bytes_of("xy"),
         xyz},
        {"dictionary xyz, back-reference first one byte further",
         {0x03, 0x10 /* length 2, distance 4 */, 0x61, 0x00},
         -1,
         -1,
         {},
         xyz},
        {"dictionary xyz, its first byte after some output",
         {
             0x61, 0x01, 0x62, 0x63, // abc
             0x05, 0x50,             // length 6, distance 6: xyzabc
         },
         0,
         0,
         bytes_of("abcxyzabc"),
         xyz},
        {"dictionary xyz, one byte further after some output",
         {
             0x61, 0x01, 0x62, 0x63, // abc
             0x06, 0x50,             // length 6, distance 7
         },
         -1,
         -1,
         bytes_of("abc"),
         xyz},
        {"dictionary of 4095 bytes, distance 4096 after 1 byte",
         {0x61, 0x00, 0xFF, 0xFF, 0x42, 0x00},
         0,
         0,
         concat({bytes_of("a"), Bytes(long_bytes.begin(), long_bytes.begin() + 16), bytes_of("B")}),
         long_bytes},
        {"dictionary of 4095 bytes, distance 4096 first",
         {0xFF, 0xFF, 0x42, 0x00},
         -1,
         -1,
         {},
         long_bytes},
    };
    for (const Case &c : cases) {
        for (const Schedule &s : schedules()) {
            SCOPED_TRACE(std::string(c.name) + ", " + s.name);
            const StreamRun run = run_stream(c.stream, s, c.dict);
            EXPECT_EQ(run.result, c.result);
            EXPECT_EQ(run.end, c.end);
            EXPECT_TRUE(run.out == c.delivered)
                << "delivered " << run.out.size() << " of " << c.delivered.size() << " bytes";
        }
    }
}

TEST(DecompressStream, Distance4096After4095WaitingBytesInALargeRoom) {
    // Calls with a 1-byte room leave 4095 decoded bytes waiting in the ring;
    // the next call, with a large room, delivers them and then meets a
    // back-reference of distance 4096. Only 4095 bytes of that call's room
    // lie before it, so it must still be decoded in the ring, which holds the
    // byte it reaches: decoded straight into the room, it would fail there
    // and be tried again and again. So the calls run in a child process that
    // a time limit ends.
    std::mt19937 rng(4095);
    for (const size_t decoded : {4096, 4097, 4100}) {
        SCOPED_TRACE(std::to_string(decoded) + " bytes decoded before the large room");
        const Bytes prefix = compress_buf(random_bytes(rng, decoded)); // literals only
        const Bytes stream =
            concat({prefix, {0xFF, 0xFF /* length 16, distance 4096 */}, prefix, {0xFF, 0xFF}});
        int verdict = 0;
        const Bytes plain = plain_decode(stream, &verdict);
        ASSERT_EQ(verdict, 0);
        const auto calls = [&] {
            alarm(10); // a call that never returns ends the child with SIGALRM
            nibpak_dstream ds;
            nibpak_dstream_init(&ds);
            Bytes out(plain.size());
            uint32_t left = static_cast<uint32_t>(prefix.size());
            uint32_t written = 0;
            size_t delivered = 0;
            bool ok = true;
            for (; delivered + 4095 < decoded; delivered++) {
                ok = ok &&
                     nibpak_decompress(&ds, &out[delivered], 1, &written,
                                       left > 0 ? stream.data() : nullptr, &left) == 0 &&
                     written == 1 && left == 0;
            }
            left = static_cast<uint32_t>(stream.size() - prefix.size());
            ok = ok &&
                 nibpak_decompress(&ds, &out[delivered],
                                   static_cast<uint32_t>(out.size() - delivered), &written,
                                   stream.data() + prefix.size(), &left) == 0 &&
                 left == 0 && delivered + written == plain.size() && out == plain;
            if (!ok)
                fprintf(stderr, "other results or bytes than the plain decode's\n");
            _exit(ok ? 0 : 1);
        };
        ASSERT_EXIT(calls(), ::testing::ExitedWithCode(0), "");
    }
}

TEST(DecompressStream, InvalidArgumentsTouchNothing) {
    nibpak_dstream ds;
    nibpak_dstream_init(&ds);
    const nibpak_dstream fresh = ds;
    Bytes buf(64, 0xEE);
    const Bytes stream = {0x61, 0x00};
    struct Case {
        const char *name;
        nibpak_dstream *ds;
        uint8_t *out;
        uint32_t out_cap;
        bool null_written;
        const uint8_t *in;
        uint32_t in_len;
        bool null_in_len;
    };
    const Case cases[] = {
        {"null state", nullptr, buf.data(), 16, false, stream.data(), 2, false},
        {"null written", &ds, buf.data(), 16, true, stream.data(), 2, false},
        {"null in_len", &ds, buf.data(), 16, false, stream.data(), 2, true},
        {"null input with a count", &ds, buf.data(), 16, false, nullptr, 2, false},
        {"null output with room", &ds, nullptr, 16, false, stream.data(), 2, false},
        {"input inside the output room", &ds, buf.data(), 16, false, buf.data() + 15, 2, false},
        {"input inside the state", &ds, buf.data(), 16, false, ds.window + 100, 2, false},
        {"output room inside the state", &ds, ds.window + 100, 16, false, stream.data(), 2, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t written = 99, in_len = c.in_len;
        EXPECT_EQ(nibpak_decompress(c.ds, c.out, c.out_cap, c.null_written ? nullptr : &written,
                                    c.in, c.null_in_len ? nullptr : &in_len),
                  -2);
        EXPECT_EQ(written, 99u);
        EXPECT_EQ(in_len, c.in_len);
        EXPECT_EQ(buf, Bytes(64, 0xEE));
        EXPECT_EQ(memcmp(&ds, &fresh, sizeof ds), 0);
    }
    // No room and no input are fine; a null state is ignored or reported.
    uint32_t written = 99, in_len = 0;
    EXPECT_EQ(nibpak_decompress(&ds, nullptr, 0, &written, nullptr, &in_len), 0);
    EXPECT_EQ(written, 0u);
    nibpak_dstream_init(nullptr);
    EXPECT_EQ(nibpak_decompress_end(nullptr), -2);
}

// A state right between two arrays of N bytes.
template <size_t N> struct StateBetween {
    uint8_t before[N];
    nibpak_dstream ds;
    uint8_t after[N];
};
static_assert(offsetof(StateBetween<32>, ds) == 32 &&
                  offsetof(StateBetween<32>, after) == 32 + sizeof(nibpak_dstream) &&
                  offsetof(StateBetween<4096>, after) == 4096 + sizeof(nibpak_dstream),
              "the state lies right between the two arrays");

TEST(DecompressStream, AdjacentBuffersAreAccepted) {
    // The input, the room and the state may lie right next to each other, in
    // any order: only a shared byte is refused (see above).
    static StateBetween<32> m;
    const Bytes stream = {0x61, 0x01, 0x62, 0x63, 0x02, 0x80}; // abcabcabcabc
    struct Case {
        const char *name;
        uint8_t *in;
        uint8_t *out; // 12 bytes of room
    };
    const Case cases[] = {
        {"room right after the input", m.before, m.before + 6},
        {"input right after the room", m.before + 12, m.before},
        {"state right after the input", m.before + 32 - 6, m.after},
        {"input right after the state", m.after, m.before},
        {"state right after the room", m.after, m.before + 32 - 12},
        {"room right after the state", m.before, m.after},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::copy(stream.begin(), stream.end(), c.in);
        nibpak_dstream_init(&m.ds);
        uint32_t left = 6, written = 0;
        EXPECT_EQ(nibpak_decompress(&m.ds, c.out, 12, &written, c.in, &left), 0);
        EXPECT_EQ(left, 0u);
        EXPECT_EQ(Bytes(c.out, c.out + written), bytes_of("abcabcabcabc"));
    }
}

TEST(DecompressStream, StaticStateServesAgainAfterAnError) {
    // As on a machine without a heap: one state in static memory for every
    // stream, made ready again with nibpak_dstream_init() after a failure.
    static nibpak_dstream ds;
    const Schedule small = {"small pieces and rooms", {3}, {5}};
    std::mt19937 rng(5);
    const Bytes text = text_like(rng, 20000);
    const Bytes good = compress_buf(text);
    const Bytes bad = {0x61, 0x00, 0x01, 0x10}; // a, then distance 2 after 1 byte

    nibpak_dstream_init(&ds);
    StreamRun run = run_stream(&ds, good, small);
    EXPECT_EQ(run.end, 0);
    EXPECT_TRUE(run.out == text);

    nibpak_dstream_init(&ds);
    run = run_stream(&ds, bad, small);
    EXPECT_EQ(run.result, -1);
    EXPECT_EQ(run.out, bytes_of("a"));

    nibpak_dstream_init(&ds);
    run = run_stream(&ds, good, small);
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.end, 0);
    EXPECT_TRUE(run.out == text);
}

// The word decoder with the dictionary's last bytes (up to 4096) right
// before the output in one buffer and `start` at the first of them: the
// bytes after them up to the first word that fails, and the verdict as
// plain_decode() gives it.
Bytes word_decode_after(const Bytes &dict, const Bytes &stream, int *verdict) {
    const size_t used = dict.size() < NIBPAK_MAX_DIST ? dict.size() : NIBPAK_MAX_DIST;
    Bytes buf(dict.end() - static_cast<ptrdiff_t>(used), dict.end());
    buf.resize(used + stream.size() / 2 * NIBPAK_MAX_MATCH + NIBPAK_MAX_MATCH);
    nibpak_dec dec;
    nibpak_dec_init(&dec);
    size_t made = used, i = 0;
    *verdict = 0;
    for (; i + 1 < stream.size(); i += 2) {
        const uint16_t word = static_cast<uint16_t>(stream[i] | stream[i + 1] << 8);
        const unsigned int n = nibpak_dec_word(&dec, buf.data() + made, word, buf.data());
        if (n == 0) {
            *verdict = -1;
            break;
        }
        made += n;
    }
    if (*verdict == 0 && (i < stream.size() || nibpak_dec_pending(&dec)))
        *verdict = 1;
    return Bytes(buf.begin() + static_cast<ptrdiff_t>(used),
                 buf.begin() + static_cast<ptrdiff_t>(made));
}

TEST(DecompressStream, WithADictionaryTheThreeDecodersGiveTheSameBytes) {
    // nibpak_dec_buf_dict() with exact room, the word decoder with the
    // dictionary before the output, and the streaming decoder set up with
    // the dictionary, by every schedule: the bytes of the plain decode after
    // the dictionary. Dictionaries shorter than, as long as and longer than
    // 4096 bytes; random groups reaching into the dictionary (many at the
    // farthest byte allowed), and the compressor's stream with the dictionary.
    std::mt19937 rng(17);
    const Bytes text = text_like(rng, 20000);
    for (const size_t dict_len : {1, 100, 4095, 4096, 4097, 10000}) {
        const Bytes dict(text.begin(), text.begin() + static_cast<ptrdiff_t>(dict_len));
        const size_t used = dict_len < NIBPAK_MAX_DIST ? dict_len : NIBPAK_MAX_DIST;
        const Bytes message(text.begin() + static_cast<ptrdiff_t>(dict_len),
                            text.begin() + static_cast<ptrdiff_t>(dict_len) + 6000);
        Bytes compressed(NIBPAK_COMPRESS_BOUND(message.size()));
        const uint32_t n = nibpak_compress_buf_dict(
            compressed.data(), static_cast<uint32_t>(compressed.size()), message.data(),
            static_cast<uint32_t>(message.size()), dict.data(), static_cast<uint32_t>(dict.size()));
        ASSERT_NE(n, NIBPAK_COMPRESS_ERROR);
        compressed.resize(n);
        const struct {
            const char *name;
            Bytes stream;
        } inputs[] = {
            {"random groups", random_stream(rng, 6000, false, used)},
            {"short random groups", random_stream(rng, 300, true, used)},
            {"the compressor's stream", compressed},
        };
        for (const auto &in : inputs) {
            SCOPED_TRACE("dictionary of " + std::to_string(dict_len) + " bytes, " + in.name);
            int verdict = 0;
            const Bytes expect = plain_decode(in.stream, &verdict, dict);
            ASSERT_EQ(verdict, 0);
            if (dict_len >= 100) {
                plain_decode(in.stream, &verdict);
                EXPECT_EQ(verdict, -1) << "no back-reference reaches the dictionary";
            }
            Bytes out(expect.size());
            EXPECT_EQ(nibpak_dec_buf_dict(out.data(), static_cast<uint32_t>(out.size()),
                                          in.stream.data(), static_cast<uint32_t>(in.stream.size()),
                                          dict.data(), static_cast<uint32_t>(dict.size())),
                      static_cast<int32_t>(expect.size()));
            EXPECT_TRUE(out == expect) << "nibpak_dec_buf_dict";
            EXPECT_TRUE(word_decode_after(dict, in.stream, &verdict) == expect)
                << "nibpak_dec_word";
            EXPECT_EQ(verdict, 0);
            expect_every_schedule_gives(in.stream, expect, dict);
        }
    }
}

TEST(DecompressStream, InitDictArgumentsAndWhereTheDictionaryMayLie) {
    // A state between two dictionaries' worth of bytes. Only the bytes in use
    // (the last 4096) must not share one with the state; refused, nothing
    // is touched.
    static StateBetween<4096> m;
    for (size_t i = 0; i < 4096; i++) {
        m.before[i] = static_cast<uint8_t>(i);
        m.after[i] = static_cast<uint8_t>(i * 3);
    }
    const uint8_t *const state = reinterpret_cast<const uint8_t *>(&m.ds);
    const struct {
        const char *name;
        nibpak_dstream *ds;
        const uint8_t *dict;
        uint32_t dict_len;
        int result;
        int first; // of the back-reference 02 10 (length 2, distance 3) first
    } cases[] = {
        {"null state", nullptr, m.before, 3, -2, 0},
        {"null dictionary with a length", &m.ds, nullptr, 3, -2, 0},
        {"dictionary inside the state", &m.ds, m.ds.window + 100, 3, -2, 0},
        {"the bytes in use one byte into the state", &m.ds, m.before + 1, 4096, -2, 0},
        {"right before the state", &m.ds, m.before, 4096, 0, 0},
        {"the bytes not in use in the state", &m.ds, state, sizeof m.ds + 4096, 0, 0},
        {"empty and null: no dictionary", &m.ds, nullptr, 0, 0, -1},
        {"empty: no dictionary", &m.ds, m.before, 0, 0, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        nibpak_dstream_init(&m.ds);
        m.ds.window[0] = 0x77;
        const nibpak_dstream before = m.ds;
        ASSERT_EQ(nibpak_dstream_init_dict(c.ds, c.dict, c.dict_len), c.result);
        if (c.result != 0) {
            EXPECT_EQ(memcmp(&m.ds, &before, sizeof m.ds), 0);
            continue;
        }
        const uint8_t stream[] = {0x02, 0x10};
        uint8_t out[4];
        uint32_t left = 2, written = 0;
        EXPECT_EQ(nibpak_decompress(&m.ds, out, sizeof out, &written, stream, &left), c.first);
        EXPECT_EQ(Bytes(out, out + written),
                  c.first == 0 ? Bytes(c.dict + c.dict_len - 3, c.dict + c.dict_len - 1) : Bytes{});
    }
    EXPECT_EQ(nibpak_dstream_waiting(nullptr), 0u);
}

TEST(DecompressStream, NaturalLoopLearnsThatBytesWaitAndDrainingDeliversThem) {
    // The loop that calls until all input is taken stops with decoded bytes
    // still in the ring: nibpak_decompress_end() must say so (2), and
    // nibpak_dstream_waiting() count them, not answer complete. Calls with
    // no input while it answers 2 then deliver every byte, and the verdict
    // is the stream's. A failure found behind waiting bytes is reported once
    // they are out.
    std::mt19937 rng(23);
    const Bytes text = text_like(rng, 100000);
    const Bytes stream = compress_buf(text);
    // Length 2, distance 4096 after 3000 bytes.
    const Bytes bad = concat({compress_buf(random_bytes(rng, 3000)), {0xFF, 0x1F}, stream});
    const struct {
        const char *name;
        Bytes stream;
        uint32_t piece;
        uint32_t room;
        int end; // after draining
    } cases[] = {
        {"100,000 bytes of text, pieces of 1000, rooms of 256", stream, 1000, 256, 0},
        {"the whole stream at once, rooms of 100", stream, UINT32_MAX, 100, 0},
        {"pieces of 64, rooms of 100", stream, 64, 100, 0},
        {"ending in a literal group cut short",
         concat({stream, {0x61, 0x03 /* a, three pair words */, 0x62, 0x63 /* bc */}}), 1000, 256,
         1},
        {"a back-reference too far after 3000 bytes", bad, UINT32_MAX, 100, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        int verdict = 0;
        const Bytes expect = plain_decode(c.stream, &verdict);
        nibpak_dstream ds;
        nibpak_dstream_init(&ds);
        Bytes got, room(c.room);
        size_t pos = 0;
        int result = 0;
        for (size_t call = 0; pos < c.stream.size() && result == 0; call++) {
            const uint32_t piece =
                static_cast<uint32_t>(std::min<size_t>(c.piece, c.stream.size() - pos));
            uint32_t left = piece, written = 0;
            result =
                nibpak_decompress(&ds, room.data(), c.room, &written, c.stream.data() + pos, &left);
            got.insert(got.end(), room.begin(), room.begin() + written);
            pos += piece - left;
            if (call == 0 && c.end == -1) {
                EXPECT_EQ(result, 0);
                EXPECT_EQ(nibpak_decompress_end(&ds), 2) << "bytes wait before the failure";
            }
        }
        if (c.end != -1) {
            ASSERT_EQ(result, 0);
            ASSERT_LT(got.size(), expect.size()) << "the natural loop delivered everything";
            EXPECT_EQ(nibpak_dstream_waiting(&ds), expect.size() - got.size());
        }
        int end;
        while ((end = nibpak_decompress_end(&ds)) == 2) {
            uint32_t none = 0, written = 0;
            result = nibpak_decompress(&ds, room.data(), c.room, &written, nullptr, &none);
            ASSERT_TRUE(written > 0 || result != 0) << "a drain call delivered nothing";
            got.insert(got.end(), room.begin(), room.begin() + written);
        }
        EXPECT_EQ(end, c.end);
        EXPECT_EQ(nibpak_dstream_waiting(&ds), 0u);
        EXPECT_TRUE(got == expect) << "delivered " << got.size() << " of " << expect.size();
    }
}

} // namespace
