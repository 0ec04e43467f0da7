// SPDX-License-Identifier: MIT
//
// Micro-benchmarks of the in-memory calls beside memcpy, on each file of the
// public corpus, on all of them concatenated (780 KB, which the caches hold)
// and on that repeated to 20 MB (which they do not): nibpak_compress_buf(),
// nibpak_dec_buf(), and memcpy() of the same bytes as the yardstick. Bytes per
// second count the uncompressed size for all three.
//
// The corpus is read from ../shared/corpus (seen from the project root); when
// it is absent every benchmark is skipped with a note. Run from the build
// folder, e.g. bench/nibpak_micro_bench --benchmark_repetitions=5.
#include "nibpak.h"

#include <benchmark/benchmark.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

const char *const CORPUS_FILES[] = {"alice29.txt",    "html",           "kppkn.gtb",
                                    "fireworks.jpeg", "paper-100k.pdf", "geo.protodata"};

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

// One input: its bytes and their stream, made once before timing.
struct Sample {
    std::string name;
    Bytes input;
    Bytes stream;
};

// Largest stream of n input bytes: every literal run costs at most 2 bytes
// more than its length for 31 bytes, so 2 bytes per byte is ample.
uint32_t stream_room(size_t n) {
    return static_cast<uint32_t>(2 * n + 64);
}

void bm_memcpy(benchmark::State &state, const Sample *s) {
    Bytes out(s->input.size());
    for (auto _ : state) {
        memcpy(out.data(), s->input.data(), s->input.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s->input.size()));
}

void bm_compress_buf(benchmark::State &state, const Sample *s) {
    Bytes out(stream_room(s->input.size()));
    const uint32_t in_len = static_cast<uint32_t>(s->input.size());
    for (auto _ : state) {
        const uint32_t n = nibpak_compress_buf(out.data(), static_cast<uint32_t>(out.size()),
                                               s->input.data(), in_len);
        if (n != s->stream.size()) {
            state.SkipWithError("nibpak_compress_buf gave another stream length");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s->input.size()));
    state.counters["ratio"] = static_cast<double>(s->stream.size()) / s->input.size();
}

void bm_dec_buf(benchmark::State &state, const Sample *s) {
    Bytes out(s->input.size());
    for (auto _ : state) {
        const int32_t n = nibpak_dec_buf(out.data(), static_cast<uint32_t>(out.size()),
                                         s->stream.data(), static_cast<uint32_t>(s->stream.size()));
        if (n != static_cast<int32_t>(s->input.size())) {
            state.SkipWithError("nibpak_dec_buf failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s->input.size()));
}

void skipped(benchmark::State &state) {
    for (auto _ : state) {
    }
    state.SkipWithError("no corpus in " CORPUS_DIR);
}

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);

    static std::vector<Sample> samples;
    Sample all{"all", {}, {}};
    bool found = true;
    for (const char *name : CORPUS_FILES) {
        Sample s{name, {}, {}};
        if (!read_file(std::string(CORPUS_DIR) + "/" + name, &s.input)) {
            found = false;
            break;
        }
        all.input.insert(all.input.end(), s.input.begin(), s.input.end());
        samples.push_back(std::move(s));
    }
    if (!found) {
        benchmark::RegisterBenchmark("corpus", skipped);
    } else {
        // The corpus repeated to 20 MB, as bench/speed.sh feeds the programs:
        // too large for the caches, like a file.
        Sample big{"all-20MB", {}, {}};
        while (big.input.size() < 20000000)
            big.input.insert(big.input.end(), all.input.begin(), all.input.end());
        samples.push_back(std::move(all));
        samples.push_back(std::move(big));
        for (Sample &s : samples) {
            s.stream.resize(stream_room(s.input.size()));
            const uint32_t n =
                nibpak_compress_buf(s.stream.data(), static_cast<uint32_t>(s.stream.size()),
                                    s.input.data(), static_cast<uint32_t>(s.input.size()));
            s.stream.resize(n == NIBPAK_COMPRESS_ERROR ? 0 : n);
        }
        for (const Sample &s : samples) {
            benchmark::RegisterBenchmark(("memcpy/" + s.name).c_str(), bm_memcpy, &s);
            benchmark::RegisterBenchmark(("compress_buf/" + s.name).c_str(), bm_compress_buf, &s);
            benchmark::RegisterBenchmark(("dec_buf/" + s.name).c_str(), bm_dec_buf, &s);
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
