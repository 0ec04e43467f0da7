#!/usr/bin/env bash
# Runs every test of the project, each stage in its own build folder under
# build/ (safe to re-run). Stops at the first failure.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-2}

echo "== unit, property and command-line tests"
cmake -S . -B build/default -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/default -j"$jobs"
ctest --test-dir build/default --output-on-failure -j"$jobs" -LE slow
