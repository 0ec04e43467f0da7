// SPDX-License-Identifier: MIT
//
// Micro-benchmarks of the in-memory calls beside memcpy and, where liblz4 is
// installed, LZ4_decompress_safe(), on the same data:
//   memcpy/       memcpy() of the input, the yardstick of memory speed
//   compress_buf/ nibpak_compress_buf()
//   dec_buf/      nibpak_dec_buf()
//   decompress/   nibpak_decompress() with 64 KiB rooms, in a row through the
//                 output buffer, and the whole stream offered as input
//   lz4_safe/     LZ4_decompress_safe() on the LZ4_compress_default() blocks
//   paired/       the last three and nibpak_dec_inplace() in turn in every
//                 iteration, and the medians of the ratios of their rates to
//                 LZ4_decompress_safe()'s, and of nibpak_dec_inplace()'s to
//                 nibpak_dec_buf()'s
//   set_dict/     nibpak_ctx_set_dict() with the input's first 4096 bytes on
//                 a context just reset (the reset not timed)
//   message/      one message, the 200 bytes after those 4096, compressed
//                 after them as a dictionary on a reused context: reset,
//                 nibpak_ctx_set_dict(), nibpak_compress(), nibpak_finish()
//   message_buf/  the same with nibpak_compress_buf_dict(), which takes and
//                 clears a context of its own
//   flushed/      the messages after it, 200 bytes each, in one stream
//                 primed once: nibpak_compress() and nibpak_flush() per
//                 message (bytes per second and the stream's bytes per
//                 message count the messages alone)
// Each input is cut into blocks of 4 MiB, compressed block by block before
// timing, and every call works on one block at a time. Bytes per second
// count the uncompressed size for all of them.
//
// Inputs: the files named after the benchmark options, e.g.
//   bench/nibpak_micro_bench --benchmark_repetitions=5 /tmp/mix/text /tmp/mix/mix
// (bench/make_mix.sh makes a mix of several kinds of data), or without any,
// each file of the public corpus in ../shared/corpus (seen from the project
// root), all of them joined, and that repeated to 20 MB, beyond the caches.
// Without the corpus and without files every benchmark is skipped with a note.
#include "nibpak.h"

#include <benchmark/benchmark.h>

#ifdef NIBPAK_BENCH_LZ4
#include <lz4.h>
#endif

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

const char *const CORPUS_FILES[] = {"alice29.txt",    "html",           "kppkn.gtb",
                                    "fireworks.jpeg", "paper-100k.pdf", "geo.protodata"};
constexpr size_t BLOCK = size_t{4} << 20;
constexpr uint32_t ROOM = 64 << 10;

bool read_file(const std::string &path, Bytes *out) {
    FILE *f = fopen(path.c_str(), "rb");
    if (f == nullptr)
        return false;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out->insert(out->end(), buf, buf + n);
    const bool ok = ferror(f) == 0;
    fclose(f);
    return ok;
}

// One block of an input and its compressed forms.
struct Block {
    const uint8_t *input;
    size_t size;
    Bytes stream; // nibpak
    Bytes lz4;    // LZ4_compress_default(), empty without liblz4
};

// One input, its blocks made once before timing.
struct Sample {
    std::string name;
    Bytes input;
    std::vector<Block> blocks;
};

// Largest stream of n input bytes: every literal run costs at most 2 bytes
// more than its length for 31 bytes, so 2 bytes per byte is ample.
uint32_t stream_room(size_t n) {
    return static_cast<uint32_t>(2 * n + 64);
}

bool prepare(Sample *s) {
    for (size_t at = 0; at < s->input.size(); at += BLOCK) {
        Block b;
        b.input = s->input.data() + at;
        b.size = s->input.size() - at < BLOCK ? s->input.size() - at : BLOCK;
        b.stream.resize(stream_room(b.size));
        const uint32_t n =
            nibpak_compress_buf(b.stream.data(), static_cast<uint32_t>(b.stream.size()), b.input,
                                static_cast<uint32_t>(b.size));
        if (n == NIBPAK_COMPRESS_ERROR)
            return false;
        b.stream.resize(n);
#ifdef NIBPAK_BENCH_LZ4
        b.lz4.resize(static_cast<size_t>(LZ4_compressBound(static_cast<int>(b.size))));
        const int m = LZ4_compress_default(
            reinterpret_cast<const char *>(b.input), reinterpret_cast<char *>(b.lz4.data()),
            static_cast<int>(b.size), static_cast<int>(b.lz4.size()));
        if (m <= 0)
            return false;
        b.lz4.resize(static_cast<size_t>(m));
#endif
        s->blocks.push_back(std::move(b));
    }
    return true;
}

void done(benchmark::State &state, const Sample *s) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s->input.size()));
}

void bm_memcpy(benchmark::State &state, const Sample *s) {
    Bytes out(BLOCK);
    for (auto _ : state) {
        for (const Block &b : s->blocks) {
            memcpy(out.data(), b.input, b.size);
            benchmark::DoNotOptimize(out.data());
            benchmark::ClobberMemory();
        }
    }
    done(state, s);
}

void bm_compress_buf(benchmark::State &state, const Sample *s) {
    Bytes out(stream_room(BLOCK));
    size_t stream_bytes = 0;
    for (auto _ : state) {
        stream_bytes = 0;
        for (const Block &b : s->blocks) {
            const uint32_t n = nibpak_compress_buf(out.data(), static_cast<uint32_t>(out.size()),
                                                   b.input, static_cast<uint32_t>(b.size));
            if (n != b.stream.size()) {
                state.SkipWithError("nibpak_compress_buf gave another stream length");
                return;
            }
            stream_bytes += n;
            benchmark::DoNotOptimize(out.data());
        }
    }
    done(state, s);
    state.counters["ratio"] = static_cast<double>(stream_bytes) / s->input.size();
}

// Each decoder over every block of a sample into out (BLOCK bytes); false
// when one gives another output than the input's.
bool dec_buf_all(const Sample *s, Bytes *out) {
    for (const Block &b : s->blocks) {
        const int32_t n = nibpak_dec_buf(out->data(), static_cast<uint32_t>(out->size()),
                                         b.stream.data(), static_cast<uint32_t>(b.stream.size()));
        if (n != static_cast<int32_t>(b.size))
            return false;
        benchmark::DoNotOptimize(out->data());
    }
    return true;
}

bool decompress_all(const Sample *s, Bytes *out) {
    static nibpak_dstream ds;
    for (const Block &b : s->blocks) {
        nibpak_dstream_init(&ds);
        const uint8_t *in = b.stream.data();
        uint32_t in_len = static_cast<uint32_t>(b.stream.size());
        size_t made = 0;
        for (;;) {
            uint32_t room = ROOM;
            if (room > out->size() - made)
                room = static_cast<uint32_t>(out->size() - made);
            uint32_t written = 0;
            const uint32_t offered = in_len;
            if (nibpak_decompress(&ds, out->data() + made, room, &written, in, &in_len) != 0)
                return false;
            in += offered - in_len;
            made += written;
            if (room == 0 || (in_len == 0 && written < room))
                break;
        }
        if (made != b.size || nibpak_decompress_end(&ds) != 0)
            return false;
        benchmark::DoNotOptimize(out->data());
    }
    return true;
}

// nibpak_dec_inplace() over every block: each block's stream is copied to the
// end of `ram`, which holds the block's size and its margin, outside the
// timing, then decoded in place. Returns the seconds spent decoding, or -1
// when a block gives another output than the input's.
double dec_inplace_all(const Sample *s, Bytes *ram) {
    double seconds = 0;
    for (const Block &b : s->blocks) {
        const size_t cap = b.size + NIBPAK_INPLACE_MARGIN(b.size);
        memcpy(ram->data() + cap - b.stream.size(), b.stream.data(), b.stream.size());
        const auto t0 = std::chrono::steady_clock::now();
        const int32_t n = nibpak_dec_inplace(ram->data(), static_cast<uint32_t>(cap),
                                             static_cast<uint32_t>(b.stream.size()));
        benchmark::DoNotOptimize(ram->data());
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (n != static_cast<int32_t>(b.size) || memcmp(ram->data(), b.input, b.size) != 0)
            return -1;
    }
    return seconds;
}

// One decoder over every block of a sample, timed; `decode_all` gives false
// when the output is not the input, and the benchmark then stops with
// `failure`.
void bm_decode(benchmark::State &state, const Sample *s,
               bool (*decode_all)(const Sample *, Bytes *), const char *failure) {
    Bytes out(BLOCK);
    for (auto _ : state) {
        if (!decode_all(s, &out)) {
            state.SkipWithError(failure);
            return;
        }
    }
    done(state, s);
}

#ifdef NIBPAK_BENCH_LZ4
bool lz4_all(const Sample *s, Bytes *out) {
    for (const Block &b : s->blocks) {
        const int n = LZ4_decompress_safe(
            reinterpret_cast<const char *>(b.lz4.data()), reinterpret_cast<char *>(out->data()),
            static_cast<int>(b.lz4.size()), static_cast<int>(out->size()));
        if (n != static_cast<int>(b.size))
            return false;
        benchmark::DoNotOptimize(out->data());
    }
    return true;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The four decoders in turn in every iteration, timed apart, all writing to
// one buffer: counters give the medians over the iterations of each one's
// rate as a share of LZ4_decompress_safe's in the same iteration (so a change
// in the machine's speed, on a shared machine, hits both sides of each ratio
// alike), and of nibpak_dec_inplace()'s as a share of nibpak_dec_buf()'s.
void bm_paired(benchmark::State &state, const Sample *s) {
    Bytes out(BLOCK + NIBPAK_INPLACE_MARGIN(BLOCK));
    std::vector<double> dec_buf_share, decompress_share, inplace_share, inplace_x_dec_buf;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const bool ok_lz4 = lz4_all(s, &out);
        const auto t1 = std::chrono::steady_clock::now();
        const bool ok_dec_buf = dec_buf_all(s, &out);
        const auto t2 = std::chrono::steady_clock::now();
        const bool ok_decompress = decompress_all(s, &out);
        const auto t3 = std::chrono::steady_clock::now();
        const double inplace = dec_inplace_all(s, &out);
        if (!ok_lz4 || !ok_dec_buf || !ok_decompress || inplace < 0) {
            state.SkipWithError("a decoder failed");
            return;
        }
        const double lz4 = std::chrono::duration<double>(t1 - t0).count();
        const double dec_buf = std::chrono::duration<double>(t2 - t1).count();
        dec_buf_share.push_back(lz4 / dec_buf);
        decompress_share.push_back(lz4 / std::chrono::duration<double>(t3 - t2).count());
        inplace_share.push_back(lz4 / inplace);
        inplace_x_dec_buf.push_back(dec_buf / inplace);
    }
    state.counters["dec_buf_x_lz4"] = median(dec_buf_share);
    state.counters["decompress_x_lz4"] = median(decompress_share);
    state.counters["inplace_x_lz4"] = median(inplace_share);
    state.counters["inplace_x_dec_buf"] = median(inplace_x_dec_buf);
}
#endif

constexpr uint32_t DICT_BYTES = 4096;
constexpr uint32_t MESSAGE_BYTES = 200;

// A context placed once for the dictionary benchmarks.
nibpak_ctx *placed_context() {
    static Bytes mem(nibpak_ctx_size());
    static nibpak_ctx *const ctx = nibpak_ctx_init(mem.data(), mem.size());
    return ctx;
}

void bm_set_dict(benchmark::State &state, const Sample *s) {
    nibpak_ctx *ctx = placed_context();
    for (auto _ : state) {
        nibpak_ctx_reset(ctx);
        const auto t0 = std::chrono::steady_clock::now();
        const int r = nibpak_ctx_set_dict(ctx, s->input.data(), DICT_BYTES);
        benchmark::ClobberMemory();
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        if (r != 0) {
            state.SkipWithError("nibpak_ctx_set_dict failed");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * DICT_BYTES));
}

void bm_message(benchmark::State &state, const Sample *s) {
    nibpak_ctx *ctx = placed_context();
    const uint8_t *msg = s->input.data() + DICT_BYTES;
    uint8_t out[NIBPAK_COMPRESS_BOUND(MESSAGE_BYTES)];
    uint32_t size = 0;
    for (auto _ : state) {
        nibpak_ctx_reset(ctx);
        nibpak_ctx_set_dict(ctx, s->input.data(), DICT_BYTES);
        uint32_t len = MESSAGE_BYTES, w = 0;
        size = nibpak_compress(ctx, out, sizeof out, msg, &len);
        if (len != 0 || nibpak_finish(ctx, out + size, sizeof out - size, &w) != 0) {
            state.SkipWithError("the message did not fit its bound");
            return;
        }
        size += w;
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * MESSAGE_BYTES));
    state.counters["stream_bytes"] = size;
}

void bm_message_buf(benchmark::State &state, const Sample *s) {
    uint8_t out[NIBPAK_COMPRESS_BOUND(MESSAGE_BYTES)];
    uint32_t size = 0;
    for (auto _ : state) {
        size = nibpak_compress_buf_dict(out, sizeof out, s->input.data() + DICT_BYTES,
                                        MESSAGE_BYTES, s->input.data(), DICT_BYTES);
        if (size == NIBPAK_COMPRESS_ERROR) {
            state.SkipWithError("nibpak_compress_buf_dict failed");
            return;
        }
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * MESSAGE_BYTES));
    state.counters["stream_bytes"] = size;
}

void bm_flushed(benchmark::State &state, const Sample *s) {
    nibpak_ctx *ctx = placed_context();
    nibpak_ctx_reset(ctx);
    nibpak_ctx_set_dict(ctx, s->input.data(), DICT_BYTES);
    const size_t messages = (s->input.size() - DICT_BYTES) / MESSAGE_BYTES;
    uint8_t out[NIBPAK_COMPRESS_BOUND(MESSAGE_BYTES)];
    size_t next = 0;
    uint64_t stream_bytes = 0;
    for (auto _ : state) {
        if (next == messages) { // the stream starts again, outside the timing
            state.PauseTiming();
            nibpak_ctx_reset(ctx);
            nibpak_ctx_set_dict(ctx, s->input.data(), DICT_BYTES);
            next = 0;
            state.ResumeTiming();
        }
        uint32_t len = MESSAGE_BYTES, w = 0;
        const uint32_t n = nibpak_compress(
            ctx, out, sizeof out, s->input.data() + DICT_BYTES + next * MESSAGE_BYTES, &len);
        if (len != 0 || nibpak_flush(ctx, out + n, sizeof out - n, &w) != 0) {
            state.SkipWithError("the message did not fit its bound");
            return;
        }
        stream_bytes += n + w;
        next++;
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * MESSAGE_BYTES));
    state.counters["stream_bytes"] = static_cast<double>(stream_bytes) / state.iterations();
}

void skipped(benchmark::State &state) {
    for (auto _ : state) {
    }
    state.SkipWithError("no input files given and no corpus in " CORPUS_DIR);
}

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);

    static std::vector<Sample> samples;
    if (argc > 1) {
        for (int i = 1; i < argc; i++) {
            Sample s;
            s.name = argv[i];
            if (s.name.rfind('/') != std::string::npos)
                s.name = s.name.substr(s.name.rfind('/') + 1);
            if (!read_file(argv[i], &s.input) || s.input.empty()) {
                fprintf(stderr, "nibpak_micro_bench: cannot read %s\n", argv[i]);
                return 1;
            }
            samples.push_back(std::move(s));
        }
    } else {
        Sample all;
        all.name = "all";
        for (const char *name : CORPUS_FILES) {
            Sample s;
            s.name = name;
            if (!read_file(std::string(CORPUS_DIR) + "/" + name, &s.input)) {
                samples.clear();
                break;
            }
            all.input.insert(all.input.end(), s.input.begin(), s.input.end());
            samples.push_back(std::move(s));
        }
        if (!samples.empty()) {
            // The corpus repeated to 20 MB, as bench/speed.sh feeds the
            // programs: too large for the caches, like a file.
            Sample big;
            big.name = "all-20MB";
            while (big.input.size() < 20000000)
                big.input.insert(big.input.end(), all.input.begin(), all.input.end());
            samples.push_back(std::move(all));
            samples.push_back(std::move(big));
        }
    }
    if (samples.empty())
        benchmark::RegisterBenchmark("corpus", skipped);
    for (Sample &s : samples) {
        if (!prepare(&s)) {
            fprintf(stderr, "nibpak_micro_bench: cannot compress %s\n", s.name.c_str());
            return 1;
        }
    }
    for (const Sample &s : samples) {
        benchmark::RegisterBenchmark(("memcpy/" + s.name).c_str(), bm_memcpy, &s);
        benchmark::RegisterBenchmark(("compress_buf/" + s.name).c_str(), bm_compress_buf, &s);
        benchmark::RegisterBenchmark(("dec_buf/" + s.name).c_str(), bm_decode, &s, dec_buf_all,
                                     "nibpak_dec_buf failed");
        benchmark::RegisterBenchmark(("decompress/" + s.name).c_str(), bm_decode, &s,
                                     decompress_all, "nibpak_decompress gave another output");
        if (s.input.size() >= DICT_BYTES + 2 * MESSAGE_BYTES) {
            benchmark::RegisterBenchmark(("set_dict/" + s.name).c_str(), bm_set_dict, &s)
                ->UseManualTime();
            benchmark::RegisterBenchmark(("message/" + s.name).c_str(), bm_message, &s);
            benchmark::RegisterBenchmark(("message_buf/" + s.name).c_str(), bm_message_buf, &s);
            benchmark::RegisterBenchmark(("flushed/" + s.name).c_str(), bm_flushed, &s);
        }
#ifdef NIBPAK_BENCH_LZ4
        benchmark::RegisterBenchmark(("lz4_safe/" + s.name).c_str(), bm_decode, &s, lz4_all,
                                     "LZ4_decompress_safe failed");
        benchmark::RegisterBenchmark(("paired/" + s.name).c_str(), bm_paired, &s);
#endif
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
