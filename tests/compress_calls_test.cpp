// SPDX-License-Identifier: MIT
//
// The public compression calls: nibpak_compress, nibpak_finish and
// nibpak_compress_buf at their edges (finished contexts, tight and zero room,
// null arguments), property tests with fixed seeds (the stream does not depend
// on the split of the input or on the room of each call, it round-trips, and a
// reset context behaves as a new one), contexts placed in caller memory, and
// a stream whose 32-bit positions wrap past 4 GiB.
#include "compressor/context.h"
#include "finders.h"
#include "stream_helpers.h"

#include "nibpak.h"

#include <gtest/gtest.h>

#include <string.h>

#include <functional>
#include <vector>

namespace {

// Gives all of `input` to nibpak_compress in one piece per call, with `room`
// bytes of output per call; appends what is written to `stream`. Does not
// finish.
void feed(nibpak_ctx *ctx, const Bytes &input, uint32_t room, Bytes *stream) {
    std::vector<uint8_t> out(room);
    size_t pos = 0;
    while (pos < input.size()) {
        uint32_t left = static_cast<uint32_t>(input.size() - pos);
        const uint32_t before = left;
        const uint32_t w = nibpak_compress(ctx, out.data(), room, input.data() + pos, &left);
        stream->insert(stream->end(), out.begin(), out.begin() + w);
        pos += before - left;
        if (w == 0 && left == before) {
            ADD_FAILURE() << "nibpak_compress stalled with " << room << " bytes of room";
            return;
        }
    }
}

// Calls nibpak_finish with `room` bytes until it returns 0.
void finish(nibpak_ctx *ctx, uint32_t room, Bytes *stream) {
    std::vector<uint8_t> out(room);
    for (;;) {
        uint32_t w = 0;
        const int res = nibpak_finish(ctx, out.data(), room, &w);
        stream->insert(stream->end(), out.begin(), out.begin() + w);
        if (res == 0)
            return;
        if (res != 1 || w == 0) {
            ADD_FAILURE() << "nibpak_finish returned " << res << " writing " << w;
            return;
        }
    }
}

Bytes stream_of(nibpak_ctx *ctx, const Bytes &input, uint32_t room) {
    Bytes stream;
    feed(ctx, input, room, &stream);
    finish(ctx, room, &stream);
    return stream;
}

// Random stretches, runs, copies of earlier bytes at every distance up to
// 4096 and words: matches of every length and distance.
Bytes mixed(std::mt19937 &rng, size_t n) {
    Bytes b;
    while (b.size() < n) {
        switch (rng() % 4) {
        case 0: {
            const Bytes r = random_bytes(rng, 1 + rng() % 30);
            b.insert(b.end(), r.begin(), r.end());
            break;
        }
        case 1:
            b.insert(b.end(), 2 + rng() % 300, static_cast<uint8_t>(rng()));
            break;
        case 2:
            if (!b.empty()) {
                const size_t dist = 1 + rng() % (b.size() < 4096 ? b.size() : 4096);
                const size_t len = 2 + rng() % 40;
                for (size_t i = 0; i < len; i++)
                    b.push_back(b[b.size() - dist]);
            }
            break;
        default: {
            const Bytes t = text_like(rng, 1 + rng() % 60);
            b.insert(b.end(), t.begin(), t.end());
            break;
        }
        }
    }
    b.resize(n);
    return b;
}

struct Kind {
    const char *name;
    std::function<Bytes(std::mt19937 &, size_t)> make;
};

const Kind kinds[] = {
    {"random", [](std::mt19937 &rng, size_t n) { return random_bytes(rng, n); }},
    {"two letters", [](std::mt19937 &rng, size_t n) { return small_alphabet(rng, n, 2); }},
    {"five letters", [](std::mt19937 &rng, size_t n) { return small_alphabet(rng, n, 5); }},
    {"text-like", [](std::mt19937 &rng, size_t n) { return text_like(rng, n); }},
    {"runs",
     [](std::mt19937 &rng, size_t n) {
         Bytes b;
         while (b.size() < n)
             b.insert(b.end(), 1 + rng() % 50, static_cast<uint8_t>(rng() % 4));
         b.resize(n);
         return b;
     }},
    {"mixed", mixed},
};

// ---------------------------------------------------------------------------
// Call-level edge cases

TEST(Finish, NewContextCompletesAtOnceAndThenRefusesInput) {
    uint8_t buf[64];
    const struct {
        const char *name;
        uint8_t *out;
        uint32_t out_cap;
    } outs[] = {{"a buffer", buf, sizeof buf}, {"no room", buf, 0}, {"null out", nullptr, 0}};
    for (const auto &o : outs) {
        SCOPED_TRACE(o.name);
        nibpak_ctx *ctx = nibpak_ctx_new();
        uint32_t written = 99;
        EXPECT_EQ(nibpak_finish(ctx, o.out, o.out_cap, &written), 0);
        EXPECT_EQ(written, 0u);
        EXPECT_EQ(ctx->finished, 1u);
        uint32_t count = 3;
        EXPECT_EQ(nibpak_compress(ctx, buf, sizeof buf, bytes_of("abc").data(), &count), 0u);
        EXPECT_EQ(count, 3u);
        EXPECT_EQ(ctx->win_fill, 0u);
        nibpak_ctx_free(ctx);
    }
}

TEST(Finish, OneByteNeedsTwoBytesOfRoomThenStaysFinished) {
    nibpak_ctx *ctx = nibpak_ctx_new();
    uint8_t out[16];
    memset(out, 0xEE, sizeof out);
    const Bytes a = bytes_of("A");
    uint32_t count = 1;
    EXPECT_EQ(nibpak_compress(ctx, out, sizeof out, a.data(), &count), 0u);
    EXPECT_EQ(count, 0u);

    uint32_t written = 99;
    EXPECT_EQ(nibpak_finish(ctx, out, 1, &written), 1);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(out[0], 0xEE);

    EXPECT_EQ(nibpak_finish(ctx, out, 2, &written), 0);
    ASSERT_EQ(written, 2u);
    EXPECT_EQ(out[0], 0x41);
    EXPECT_EQ(out[1], 0x00);

    written = 99;
    EXPECT_EQ(nibpak_finish(ctx, out, sizeof out, &written), 0);
    EXPECT_EQ(written, 0u);

    const Bytes more = bytes_of("xyz");
    count = 3;
    EXPECT_EQ(nibpak_compress(ctx, out, sizeof out, more.data(), &count), 0u);
    EXPECT_EQ(count, 3u);
    nibpak_ctx_free(ctx);
}

TEST(Finish, OnceCalledNoMoreInputIsTakenUntilReset) {
    // The first nibpak_finish() call fixes the stream, even when it has to be
    // called again for lack of room: input given after it would change the
    // bytes still to come.
    const Bytes first = bytes_of("0123456789abcdefghijklmnopqrstuvwxyz");
    const Bytes more = bytes_of("0123456789");
    nibpak_ctx *ctx = nibpak_ctx_new();
    uint8_t out[64];
    uint32_t count = static_cast<uint32_t>(first.size());
    Bytes stream;
    const uint32_t w = nibpak_compress(ctx, out, sizeof out, first.data(), &count);
    stream.insert(stream.end(), out, out + w);
    ASSERT_EQ(count, 0u);

    uint32_t written = 0;
    ASSERT_EQ(nibpak_finish(ctx, out, 1, &written), 1) << "no room: more remains";
    EXPECT_EQ(written, 0u);
    count = static_cast<uint32_t>(more.size());
    EXPECT_EQ(nibpak_compress(ctx, out, sizeof out, more.data(), &count), 0u);
    EXPECT_EQ(count, more.size()) << "input taken after nibpak_finish()";
    uint32_t none = 0;
    EXPECT_EQ(nibpak_compress(ctx, out, sizeof out, nullptr, &none), 0u);

    int res;
    do {
        res = nibpak_finish(ctx, out, NIBPAK_MIN_ROOM, &written);
        stream.insert(stream.end(), out, out + written);
    } while (res == 1);
    EXPECT_EQ(res, 0);
    EXPECT_EQ(stream, compress_buf(first)) << "not the stream of the input given before";

    // A reset opens the context again.
    nibpak_ctx_reset(ctx);
    count = static_cast<uint32_t>(more.size());
    nibpak_compress(ctx, out, sizeof out, more.data(), &count);
    EXPECT_EQ(count, 0u);
    nibpak_ctx_free(ctx);
}

TEST(Compress, SeventeenBytesLeaveOneLiteralAndSixteenUnencoded) {
    nibpak_ctx *ctx = nibpak_ctx_new();
    uint8_t out[256];
    const Bytes in = bytes_of("abcdefghijklmnopq");
    uint32_t count = 17;
    EXPECT_EQ(nibpak_compress(ctx, out, sizeof out, in.data(), &count), 0u);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(ctx->lit_count, 1u);
    EXPECT_EQ(ctx->win_fill - ctx->win_read, 16);
    EXPECT_EQ(ctx->in_pos, 1u);
    nibpak_ctx_free(ctx);
}

// With no room the call fills the window once (4608 bytes) and stops; a later
// call with a count of 0 and a null input encodes what is held down to 16
// bytes, and the stream comes out as if the room had always been ample.
TEST(Compress, ZeroRoomTakesOneWindowAndANullInputCallContinues) {
    for (const Kind &kind : {kinds[0], kinds[3]}) {
        SCOPED_TRACE(kind.name);
        std::mt19937 rng(17);
        const Bytes input = kind.make(rng, 10000);
        nibpak_ctx *ctx = nibpak_ctx_new();
        std::vector<uint8_t> out(8192);
        Bytes stream;

        uint32_t count = 10000;
        EXPECT_EQ(nibpak_compress(ctx, out.data(), 0, input.data(), &count), 0u);
        EXPECT_EQ(count, 5392u);

        uint32_t none = 0;
        const uint32_t w = nibpak_compress(ctx, out.data(), 8192, nullptr, &none);
        EXPECT_GT(w, 0u);
        EXPECT_EQ(none, 0u);
        EXPECT_EQ(ctx->win_fill - ctx->win_read, 16);
        stream.insert(stream.end(), out.begin(), out.begin() + w);

        feed(ctx, Bytes(input.begin() + 4608, input.end()), 8192, &stream);
        finish(ctx, 8192, &stream);
        EXPECT_EQ(stream, compress_buf(input));
        nibpak_ctx_free(ctx);
    }
}

struct CompressArgs {
    const char *name;
    bool null_ctx, null_out, null_in, null_in_len;
    uint32_t out_cap, count;
};

TEST(Compress, InvalidArgumentsTakeNothingAndChangeNothing) {
    const CompressArgs cases[] = {
        {"null ctx", true, false, false, false, 64, 40},
        {"null in_len", false, false, false, true, 64, 40},
        {"null in with a count", false, false, true, false, 64, 40},
        {"null out, no room", false, true, false, false, 0, 40},
        {"null out with room", false, true, false, false, 64, 40},
        {"null out, null in, count 0", false, true, true, false, 64, 0},
    };
    // A context with work pending: 30 literals and 70 unencoded bytes.
    const Bytes first = range(0x00, 0x63);
    const Bytes more = range(0x80, 0xA7);
    for (const CompressArgs &c : cases) {
        SCOPED_TRACE(c.name);
        nibpak_ctx *ctx = nibpak_ctx_new();
        uint8_t out[64];
        uint32_t count = static_cast<uint32_t>(first.size());
        nibpak_compress(ctx, out, 1, first.data(), &count); // no room for the 31st literal
        ASSERT_EQ(ctx->lit_count, 30u);
        ASSERT_EQ(ctx->win_fill - ctx->win_read, 70);

        count = c.count;
        EXPECT_EQ(nibpak_compress(c.null_ctx ? nullptr : ctx, c.null_out ? nullptr : out, c.out_cap,
                                  c.null_in ? nullptr : more.data(),
                                  c.null_in_len ? nullptr : &count),
                  0u);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(ctx->lit_count, 30u);
        EXPECT_EQ(ctx->win_read, 30u);
        EXPECT_EQ(ctx->win_fill, 100u);
        EXPECT_EQ(ctx->in_pos, 30u);
        nibpak_ctx_free(ctx);
    }
}

TEST(Finish, InvalidArgumentsAndNullContextCalls) {
    nibpak_ctx *ctx = nibpak_ctx_new();
    uint8_t out[64];
    const Bytes in = bytes_of("some input");
    uint32_t count = static_cast<uint32_t>(in.size());
    nibpak_compress(ctx, out, sizeof out, in.data(), &count);

    EXPECT_EQ(nibpak_finish(ctx, out, sizeof out, nullptr), -1);
    EXPECT_EQ(ctx->win_fill - ctx->win_read, 10) << "null written touched the context";
    uint32_t written = 99;
    EXPECT_EQ(nibpak_finish(nullptr, out, sizeof out, &written), -1);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(nibpak_finish(nullptr, nullptr, 0, nullptr), -1);

    nibpak_ctx_reset(nullptr);
    nibpak_ctx_free(nullptr);
    nibpak_ctx_free(ctx);
}

// A null out never encodes, so a context that still holds anything never
// finishes through it; the stream then completes normally.
TEST(Finish, NullOutReportsWorkLeftEveryTime) {
    const struct {
        const char *name;
        Bytes input;
        uint32_t first_room; // of a first finishing call; 0: none
    } cases[] = {
        {"unencoded bytes", bytes_of("hello"), 0},
        {"only pending literals", range(0x20, 0x3D), 1}, // 30 literals do not fit 1 byte
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        nibpak_ctx *ctx = nibpak_ctx_new();
        uint8_t out[64];
        Bytes stream;
        feed(ctx, c.input, sizeof out, &stream);
        uint32_t written = 99;
        if (c.first_room > 0) {
            EXPECT_EQ(nibpak_finish(ctx, out, c.first_room, &written), 1);
            EXPECT_EQ(written, 0u);
            EXPECT_EQ(ctx->win_read, ctx->win_fill);
            EXPECT_GT(ctx->lit_count, 0u);
        }
        for (int i = 0; i < 3; i++) {
            written = 99;
            EXPECT_EQ(nibpak_finish(ctx, nullptr, 64, &written), 1);
            EXPECT_EQ(written, 0u);
            EXPECT_EQ(ctx->finished, 0u);
        }
        finish(ctx, sizeof out, &stream);
        EXPECT_EQ(stream, compress_buf(c.input));
        nibpak_ctx_free(ctx);
    }
}

TEST(CompressBuf, EmptyInputIsZeroWhateverThePointers) {
    uint8_t out[4];
    const uint8_t in[4] = {1, 2, 3, 4};
    EXPECT_EQ(nibpak_compress_buf(nullptr, 0, nullptr, 0), 0u);
    EXPECT_EQ(nibpak_compress_buf(out, sizeof out, nullptr, 0), 0u);
    EXPECT_EQ(nibpak_compress_buf(nullptr, 0, in, 0), 0u);
    EXPECT_EQ(nibpak_compress_buf(out, sizeof out, in, 0), 0u);
    // With input, a null pointer fails.
    EXPECT_EQ(nibpak_compress_buf(out, sizeof out, nullptr, 4), NIBPAK_COMPRESS_ERROR);
    EXPECT_EQ(nibpak_compress_buf(nullptr, 64, in, 4), NIBPAK_COMPRESS_ERROR);
}

TEST(CompressBuf, ExactRoomSucceedsAndOneByteLessFails) {
    std::mt19937 rng(23);
    const struct {
        const char *name;
        Bytes input;
    } cases[] = {
        {"A", bytes_of("A")},
        {"AAA", bytes_of("AAA")},
        {"30 literals (final run of 32 bytes)", range(0x20, 0x3D)},
        {"31 literals", range(0x20, 0x3E)},
        {"100,000 zero bytes", Bytes(100000, 0)},
        {"random", random_bytes(rng, 5000)},
        {"text-like", text_like(rng, 20000)},
        {"mixed", mixed(rng, 20000)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes want = compress_buf(c.input);
        const uint32_t len = static_cast<uint32_t>(want.size());
        const uint32_t in_len = static_cast<uint32_t>(c.input.size());
        std::vector<uint8_t> exact(len); // exactly sized: overruns show under ASan
        EXPECT_EQ(nibpak_compress_buf(exact.data(), len, c.input.data(), in_len), len);
        EXPECT_EQ(Bytes(exact.begin(), exact.end()), want);
        std::vector<uint8_t> short_by_one(len - 1); // every stream has 2 bytes or more
        EXPECT_EQ(nibpak_compress_buf(short_by_one.data(), len - 1, c.input.data(), in_len),
                  NIBPAK_COMPRESS_ERROR);
        EXPECT_EQ(nibpak_compress_buf(short_by_one.data(), 0, c.input.data(), in_len),
                  NIBPAK_COMPRESS_ERROR);
    }
}

// ---------------------------------------------------------------------------
// Properties, with fixed seeds

struct Feeding {
    uint32_t max_piece, min_room, max_room;
};

TEST(StreamProperties, SplitAndRoomDoNotChangeTheStreamAndItRoundTrips) {
    const Feeding feedings[] = {
        {1, NIBPAK_MIN_ROOM, NIBPAK_MIN_ROOM}, // byte by byte into the smallest room
        {7, NIBPAK_MIN_ROOM, 40},              // small pieces, tight room
        {700, NIBPAK_MIN_ROOM, 300},           // pieces around a window's free room
        {9000, NIBPAK_MIN_ROOM, 9000},         // pieces over a window, rooms from tight to ample
        {30000, NIBPAK_MIN_ROOM, 64},          // whole input at once, tight room
    };
    const size_t num_kinds = sizeof kinds / sizeof kinds[0];
    for (uint32_t seed = 1; seed <= 30; seed++) {
        std::mt19937 rng(seed);
        const Kind &kind = kinds[seed % num_kinds];
        const Feeding &f = feedings[seed % (sizeof feedings / sizeof feedings[0])];
        const size_t n = rng() % 20000;
        SCOPED_TRACE(std::string(kind.name) + ", seed " + std::to_string(seed) + ", " +
                     std::to_string(n) + " bytes, pieces up to " + std::to_string(f.max_piece) +
                     ", room " + std::to_string(f.min_room) + ".." + std::to_string(f.max_room));
        const Bytes input = kind.make(rng, n);
        const Bytes want = compress_buf(input);
        ASSERT_EQ(compress_streamed(input, rng, f.max_piece, f.min_room, f.max_room), want);
        bool ok = false;
        ASSERT_TRUE(decode(want, &ok) == input);
        EXPECT_TRUE(ok);
    }
}

TEST(StreamProperties, ResetContextGivesTheStreamOfANewOne) {
    const struct {
        const char *name;
        std::function<void(nibpak_ctx *, const Bytes &)> leave;
    } states[] = {
        {"after a finished stream",
         [](nibpak_ctx *ctx, const Bytes &in) { stream_of(ctx, in, 4096); }},
        {"in mid-stream",
         [](nibpak_ctx *ctx, const Bytes &in) {
             Bytes ignored;
             feed(ctx, in, 4096, &ignored);
         }},
        {"stalled with a full window",
         [](nibpak_ctx *ctx, const Bytes &in) {
             uint8_t out[1];
             uint32_t count = static_cast<uint32_t>(in.size());
             nibpak_compress(ctx, out, 0, in.data(), &count);
         }},
    };
    std::mt19937 rng(31);
    const Bytes first = mixed(rng, 15000);
    const struct {
        const char *name;
        Bytes second;
    } seconds[] = {
        {"the same input again", first},
        {"similar input", mixed(rng, 15000)},
        {"a shorter one", text_like(rng, 3000)},
    };
    for (const auto &s : states) {
        for (const auto &sec : seconds) {
            SCOPED_TRACE(std::string(s.name) + ", " + sec.name);
            nibpak_ctx *ctx = nibpak_ctx_new();
            s.leave(ctx, first);
            nibpak_ctx_reset(ctx);
            EXPECT_EQ(stream_of(ctx, sec.second, 4096), compress_buf(sec.second));
            nibpak_ctx_free(ctx);
        }
    }
}

// ---------------------------------------------------------------------------
// Contexts in caller memory

// A context placed in a block of the caller's compresses exactly as one from
// nibpak_ctx_new, with a block of exactly nibpak_ctx_size() bytes or an
// odd-sized larger one, at addresses of every kind of alignment. The block is
// filled with a pattern first (nothing in it may be read before it is
// written), and guard bytes around it show that nothing is written outside
// it. A second stream after a reset shows that reset works there too.
TEST(PlacedContext, CompressesAsAHeapOneAndStaysInsideItsBlock) {
    const size_t need = nibpak_ctx_size();
    std::mt19937 rng(12);
    const Bytes first = mixed(rng, 20000);
    const Bytes second = text_like(rng, 9000);
    nibpak_ctx *heap = nibpak_ctx_new();
    ASSERT_NE(heap, nullptr);
    const Bytes want_first = stream_of(heap, first, 4096);
    nibpak_ctx_reset(heap);
    const Bytes want_second = stream_of(heap, second, 4096);
    nibpak_ctx_free(heap);

    const struct {
        const char *name;
        size_t offset; // of the block past a multiple of 64
        size_t size;
    } cases[] = {
        {"exact size, aligned", 0, need},
        {"exact size, odd address", 1, need},
        {"exact size, 4 past an 8-byte boundary", 4, need},
        {"odd size, aligned", 0, need + 13},
        {"odd size, odd address", 7, need + 13},
    };
    const size_t guard = 64;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> mem(guard + 64 + c.size + guard, 0xA5);
        const uintptr_t base = reinterpret_cast<uintptr_t>(mem.data()) + guard;
        uint8_t *const block = mem.data() + guard + (64 - base % 64) % 64 + c.offset;
        uint8_t *const block_end = block + c.size;

        nibpak_ctx *ctx = nibpak_ctx_init(block, c.size);
        ASSERT_NE(ctx, nullptr);
        const uint8_t *const record = reinterpret_cast<const uint8_t *>(ctx);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(ctx) % alignof(nibpak_ctx), 0u);
        EXPECT_TRUE(record >= block && record < block + alignof(nibpak_ctx));
        EXPECT_LE(record + sizeof(nibpak_ctx) + finder::TABLE_BLOCK_BYTES, block_end);

        EXPECT_EQ(stream_of(ctx, first, 4096), want_first);
        nibpak_ctx_reset(ctx);
        EXPECT_EQ(stream_of(ctx, second, 4096), want_second);

        for (const uint8_t *p = mem.data(); p < block; p++)
            ASSERT_EQ(*p, 0xA5) << "written " << (block - p) << " bytes before the block";
        for (const uint8_t *p = block_end; p < mem.data() + mem.size(); p++)
            ASSERT_EQ(*p, 0xA5) << "written " << (p - block_end) << " bytes after the block";
    }
}

// Too small a block is refused whatever its alignment, even where the
// alignment slack would not be needed, and so is a null one; nothing is
// written.
TEST(PlacedContext, TooSmallOrNullBlockIsRefusedUntouched) {
    const size_t need = nibpak_ctx_size();
    std::vector<uint8_t> mem(need + 8, 0x5A);
    uint8_t *const aligned = mem.data() + (8 - reinterpret_cast<uintptr_t>(mem.data()) % 8) % 8;
    const struct {
        const char *name;
        void *mem;
        size_t size;
    } cases[] = {
        {"null", nullptr, need},
        {"empty", aligned, 0},
        {"the record alone", aligned, sizeof(nibpak_ctx)},
        {"one byte short, aligned", aligned, need - 1},
        {"one byte short, odd address", aligned + 1, need - 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(nibpak_ctx_init(c.mem, c.size), nullptr);
    }
    for (size_t i = 0; i < mem.size(); i++)
        ASSERT_EQ(mem[i], 0x5A) << "byte " << i << " written";
}

// ---------------------------------------------------------------------------
// Positions past 4 GiB

// Positions are 32-bit and wrap after 4 GiB of input. Instead of compressing
// 4 GiB, the test compresses a first part, then moves the context K bytes
// further along the input (K a multiple of 4096, so chain slots stay where
// they are): K is added to in_pos and to the head and chain entries, modulo
// 2^32, as if K more bytes had gone before. The rest of the input then carries
// the positions across 2^32, with matches at all distances.
//
// Moving every entry (tests/finders.h) keeps all keys exact. A real stream also meets the other
// case: an entry whose key has not come up for a whole lap of 2^32 bytes names
// the position with that number in the current lap, whose bytes differ. To
// get those, the second mode leaves the entries older than the history where
// they are: once the positions wrap and pass them, they name current
// positions with other keys.
//
// Whatever the match finder makes of such entries, every back-reference must
// copy the right bytes: the stream must decode to the input.
TEST(PositionWrap, StreamStaysValidAcrossTwoToTheThirtyTwo) {
    const struct {
        uint32_t seed;
        uint32_t bytes_to_wrap;   // at least this many bytes after the move
        bool entries_one_lap_old; // entries older than the history stay put
    } cases[] = {{1, 3000, false}, {2, 100, false}, {3, 3000, true}, {4, 100, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE("seed " + std::to_string(c.seed));
        std::mt19937 rng(c.seed);
        const Bytes input = mixed(rng, 60000);
        const Bytes first(input.begin(), input.begin() + 12000);
        const Bytes rest(input.begin() + 12000, input.end());

        nibpak_ctx *ctx = nibpak_ctx_new();
        // The compressor never reads a chain slot it has not written; clear
        // them all so that the move below touches only defined values.
        clear_chains(&ctx->tables);
        Bytes stream;
        feed(ctx, first, 4096, &stream);

        const uint64_t wrap = uint64_t(1) << 32;
        const uint32_t pos = ctx->in_pos;
        const uint32_t k = static_cast<uint32_t>((wrap - pos - c.bytes_to_wrap) / 4096 * 4096);
        ctx->in_pos += k;
        move_positions(&ctx->tables, k, pos, c.entries_one_lap_old);
        ASSERT_GT(ctx->in_pos, 0xFFFFFFFFu - c.bytes_to_wrap - 4096);

        feed(ctx, rest, 4096, &stream);
        EXPECT_LT(ctx->in_pos, rest.size()) << "the positions did not wrap";
        finish(ctx, 4096, &stream);
        nibpak_ctx_free(ctx);

        bool ok = false;
        const Bytes decoded = decode(stream, &ok);
        EXPECT_TRUE(ok) << "the stream does not decode";
        ASSERT_EQ(decoded.size(), input.size());
        size_t first_diff = 0;
        while (first_diff < input.size() && decoded[first_diff] == input[first_diff])
            first_diff++;
        EXPECT_EQ(first_diff, input.size()) << "decoded bytes differ from byte " << first_diff;
    }
}

} // namespace
