#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Speed of the Python package beside zlib, lz4 and zstandard, and of its
decompress() beside the C library's nibpak_dec_buf(). Not a test.

    python_bench.py MIX_DIR DEC_RATE [ROUNDS]

MIX_DIR is a folder made by bench/make_mix.sh, DEC_RATE the program built
from bench/dec_rate.c; bench/python_bench.sh makes both and runs this in a
fresh virtual environment with the package installed. Every input is read
into memory first; each round then runs every call once per input, in turn,
so that a change in the machine's speed hits all of them alike (ROUNDS,
default 7). Prints two tables:

1. Per kind of the mix and for the whole mix: compressed size / input size,
   and MB/s (input bytes, 10^6, over the median time of a call) for
   compress and decompress, for nibpak, zlib at level 1, lz4.block at its
   default (fast) mode and zstandard at level 1.
2. nibpak.decompress() against nibpak_dec_buf() in C, on the first 1 MB
   and the first 4 MB of each kind and on the whole mix: the C program
   decodes each stream ROUNDS times in a row in a buffer that it keeps, then
   the package decodes each of the same streams ROUNDS times in a row, each
   into a new bytes object; the median time of each, in 5 paired rounds.
   "x C" is the median over the rounds of the package's time over the C
   time (below 1.10 is within 10%).
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time
import zlib

import lz4.block
import zstandard

import nibpak

KINDS = ["text", "source", "urls", "html", "exe", "binary", "mix"]


def codecs():
    zc, zd = zstandard.ZstdCompressor(level=1), zstandard.ZstdDecompressor()
    return [
        ("nibpak", nibpak.compress, lambda s, n: nibpak.decompress(s, max_length=-1)),
        ("zlib -1", lambda d: zlib.compress(d, 1), lambda s, n: zlib.decompress(s)),
        ("lz4", lz4.block.compress, lambda s, n: lz4.block.decompress(s)),
        ("zstd -1", zc.compress, lambda s, n: zd.decompress(s, max_output_size=n)),
    ]


def timed(call, *args):
    start = time.perf_counter_ns()
    call(*args)
    return time.perf_counter_ns() - start


def speed_table(mix_dir, rounds):
    data = {k: open(os.path.join(mix_dir, k), "rb").read() for k in KINDS}
    table = []
    for name, comp, decomp in codecs():
        for kind, d in data.items():
            stream = comp(d)
            assert decomp(stream, len(d)) == d, (name, kind)
            table.append([name, kind, d, stream, comp, decomp, [], []])
    for _ in range(rounds):
        for row in table:
            _, _, d, stream, comp, decomp, ctimes, dtimes = row
            ctimes.append(timed(comp, d))
            dtimes.append(timed(decomp, stream, len(d)))
    print("| kind | codec | size | compress MB/s | decompress MB/s |")
    print("|---|---|--:|--:|--:|")
    for kind in KINDS:
        for name, k, d, stream, _, _, ctimes, dtimes in table:
            if k != kind:
                continue
            print("| %s | %s | %.1f%% | %.0f | %.0f |" % (
                kind, name, 100.0 * len(stream) / len(d),
                len(d) * 1e3 / statistics.median(ctimes),
                len(d) * 1e3 / statistics.median(dtimes)))


def against_c(mix_dir, dec_rate, rounds):
    with tempfile.TemporaryDirectory() as tmp:
        cases = []
        for kind in KINDS:
            whole = open(os.path.join(mix_dir, kind), "rb").read()
            sizes = [1_000_000, 4_000_000] if kind != "mix" else [len(whole)]
            for size in sizes:
                data = whole[:size]
                path = os.path.join(tmp, "%s.%d" % (kind, size))
                with open(path, "wb") as f:
                    f.write(nibpak.compress(data))
                cases.append((kind, size, path, open(path, "rb").read()))
        c_times = {path: [] for _, _, path, _ in cases}
        py_times = {path: [] for _, _, path, _ in cases}
        for _ in range(5):
            out = subprocess.run([dec_rate, str(rounds)] + [c[2] for c in cases],
                                 capture_output=True, text=True, check=True).stdout
            for line in out.splitlines():
                path, size, ns = line.split()
                c_times[path].append(int(ns))
            for _, size, path, stream in cases:
                times = [timed(nibpak.decompress, stream) for _ in range(rounds)]
                py_times[path].append(statistics.median(times))
    print()
    print("| kind | size | C nibpak_dec_buf MB/s | nibpak.decompress MB/s | x C |")
    print("|---|--:|--:|--:|--:|")
    for kind, size, path, _ in cases:
        ratios = [p / c for p, c in zip(py_times[path], c_times[path])]
        print("| %s | %.0f MB | %.0f | %.0f | %.3f |" % (
            kind, size / 1e6, size * 1e3 / statistics.median(c_times[path]),
            size * 1e3 / statistics.median(py_times[path]), statistics.median(ratios)))


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    rounds = int(sys.argv[3]) if len(sys.argv) == 4 else 7
    print("nibpak %s, zlib %s, lz4 %s, zstandard %s; Python %s; %d rounds" % (
        nibpak.__version__, zlib.ZLIB_RUNTIME_VERSION, lz4.library_version_string(),
        zstandard.__version__, sys.version.split()[0], rounds))
    print()
    speed_table(sys.argv[1], rounds)
    against_c(sys.argv[1], sys.argv[2], rounds)


if __name__ == "__main__":
    main()
