#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
#
# The Python package beside zlib, lz4 and zstandard, and its decompress()
# beside nibpak_dec_buf() in C (bench/python_bench.py says what it prints).
# Not a test.
#
#   bench/python_bench.sh [ROUNDS]
#
# Builds a Release tree (BUILD_DIR, default build/release-bench) and
# bench/dec_rate.c against its library, installs the package into a fresh
# virtual environment of Debian's Python (with python3-lz4 and
# python3-zstandard from the system) and makes the benchmark mix
# (bench/make_mix.sh; MIX_MB per kind, default 4), then runs the benchmark
# once.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD_DIR:-build/release-bench}
python=${PYTHON:-/usr/bin/python3}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DNIBPAK_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"${JOBS:-2}" --target nibpak >/dev/null
cc -O2 -std=c99 -Wall -Wextra -Wpedantic -Iinclude -I"$build/include" bench/dec_rate.c \
  "$build/libnibpak.a" -o "$build/dec_rate"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$python" -m venv --system-site-packages "$work/venv"
"$work/venv/bin/pip" install -q --no-build-isolation ./python
bench/make_mix.sh "$work/mix" "${MIX_MB:-4}" >/dev/null
"$work/venv/bin/python" bench/python_bench.py "$work/mix" "$build/dec_rate" "${1:-7}"
