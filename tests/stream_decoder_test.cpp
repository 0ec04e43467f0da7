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
// and neither writes nor takes anything.
StreamRun run_stream(nibpak_dstream *ds, const Bytes &stream, const Schedule &s) {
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
        plain_decode(Bytes(stream.begin(), stream.begin() + word_at), &verdict);
        EXPECT_NE(verdict, -1) << "the failing word was taken";
        plain_decode(Bytes(stream.begin(), stream.begin() + word_at + 2), &verdict);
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

StreamRun run_stream(const Bytes &stream, const Schedule &s) {
    nibpak_dstream ds;
    nibpak_dstream_init(&ds);
    return run_stream(&ds, stream, s);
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
        for (const Schedule &s : schedules()) {
            SCOPED_TRACE(std::string(in.name) + ", " + s.name);
            const StreamRun run = run_stream(in.stream, s);
            EXPECT_EQ(run.result, 0);
            EXPECT_EQ(run.end, 0);
            EXPECT_TRUE(run.out == expect) << "delivered " << run.out.size() << " of "
                                           << expect.size() << " bytes, or other bytes";
        }
    }
}

TEST(DecompressStream, FailuresComeAfterEveryEarlierByte) {
    struct Case {
        const char *name;
        Bytes stream;
        int result; // of the last call
        int end;    // nibpak_decompress_end()
        Bytes delivered;
    };
    const Bytes abc12 = bytes_of("abcabcabcabc");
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
    };
    for (const Case &c : cases) {
        for (const Schedule &s : schedules()) {
            SCOPED_TRACE(std::string(c.name) + ", " + s.name);
            const StreamRun run = run_stream(c.stream, s);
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

TEST(DecompressStream, AdjacentBuffersAreAccepted) {
    // The input, the room and the state may lie right next to each other, in
    // any order: only a shared byte is refused (see above).
    struct Memory {
        uint8_t before[32];
        nibpak_dstream ds;
        uint8_t after[32];
    };
    static_assert(offsetof(Memory, ds) == 32 &&
                      offsetof(Memory, after) == 32 + sizeof(nibpak_dstream),
                  "the state lies right between the two arrays");
    static Memory m;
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

} // namespace
