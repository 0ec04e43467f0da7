#!/usr/bin/env bash
# Runs every test of the project, each stage in its own build folder under
# build/ (safe to re-run). Stops at the first failure.
#
# First installs what a fresh Debian machine lacks for the stages below, with
# apt-get and only when something is missing: as root directly, otherwise
# through sudo when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-2}

need=()
command -v cmake >/dev/null 2>&1 || need+=(cmake)
command -v g++ >/dev/null 2>&1 || need+=(g++)
command -v make >/dev/null 2>&1 || need+=(make)
command -v pkg-config >/dev/null 2>&1 || need+=(pkg-config)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
# The fuzz stage: clang 14 and its libFuzzer runtime, a package of its own.
command -v clang++ >/dev/null 2>&1 || need+=(clang)
compgen -G '/usr/lib/llvm-14/lib/clang/*/lib/linux/libclang_rt.fuzzer-*.a' >/dev/null ||
  need+=(libclang-rt-14-dev)
if [ ${#need[@]} -gt 0 ]; then
  echo "== installing what is missing: ${need[*]}"
  as_root=()
  if [ "$(id -u)" != 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
      echo "missing: ${need[*]}; run this as root, or install them with apt-get" >&2
      exit 1
    fi
    as_root=(sudo)
  fi
  "${as_root[@]}" apt-get update -qq
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -qq --no-install-recommends "${need[@]}"
fi

echo "== the README's main job where GoogleTest is not installed"
# Configures as on a machine without GoogleTest: the library and the programs
# must build and round-trip a file, the tests being left out with a note.
mkdir -p build
cmake -S . -B build/no-gtest -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >build/no-gtest.log 2>&1 ||
  { cat build/no-gtest.log; exit 1; }
grep -q "GoogleTest not found" build/no-gtest.log ||
  { echo "no note that the tests are left out"; exit 1; }
cmake --build build/no-gtest -j"$jobs"
rm -f build/no-gtest/LICENSE.nib build/no-gtest/LICENSE.out
build/no-gtest/nibpak LICENSE build/no-gtest/LICENSE.nib
build/no-gtest/nibunpak build/no-gtest/LICENSE.nib build/no-gtest/LICENSE.out
cmp LICENSE build/no-gtest/LICENSE.out

echo "== unit, property and command-line tests"
cmake -S . -B build/default -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/default -j"$jobs"
ctest --test-dir build/default --output-on-failure -j"$jobs" -LE slow

echo "== install into a temporary prefix; the examples built against it"
(
  prefix=$(mktemp -d)
  trap 'rm -rf "$prefix"' EXIT
  cmake --install build/default --prefix "$prefix/usr"
  for f in bin/nibpak bin/nibunpak bin/nibbrute include/nibpak.h \
    share/man/man1/nibpak.1 share/man/man1/nibunpak.1 share/man/man1/nibbrute.1 \
    share/man/man5/nibpak.5; do
    test -f "$prefix/usr/$f" || { echo "not installed: $f"; exit 1; }
  done
  if command -v groff >/dev/null 2>&1; then
    for f in "$prefix"/usr/share/man/man*/*; do
      [ -z "$(groff -t -man -Tutf8 -ww -z "$f" 2>&1)" ] || { echo "roff warnings in $f"; exit 1; }
    done
  fi
  "$prefix/usr/bin/nibpak" LICENSE "$prefix/LICENSE.nib"
  "$prefix/usr/bin/nibunpak" "$prefix/LICENSE.nib" "$prefix/LICENSE.out"
  cmp LICENSE "$prefix/LICENSE.out"

  # Through the CMake package (find_package(nibpak), a C-only project).
  cmake -S examples -B "$prefix/with-cmake" -DCMAKE_PREFIX_PATH="$prefix/usr"
  cmake --build "$prefix/with-cmake" -j"$jobs"
  "$prefix/with-cmake/buffer_roundtrip"
  "$prefix/with-cmake/stream_file" LICENSE

  # Through pkg-config, with the plain C compiler and linker.
  pc=$(find "$prefix/usr" -name nibpak.pc)
  mkdir "$prefix/with-pkg-config"
  PKG_CONFIG_PATH=$(dirname "$pc") make -C examples OUT="$prefix/with-pkg-config"
  "$prefix/with-pkg-config/buffer_roundtrip"
  "$prefix/with-pkg-config/stream_file" "$prefix/usr/bin/nibpak"
)

echo "== the whole suite under AddressSanitizer and UndefinedBehaviorSanitizer"
# Left out here: CompressBound.HoldsForEveryShortInputOverThreeLetters
# compresses half a million tiny inputs, each with a new 256 KiB context, and
# the sanitizer maps and unmaps every such block (about 0.8 ms each against
# 7 us): over 15 minutes instead of 6 seconds. It runs in the stage above.
cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNIBPAK_SANITIZE=ON
cmake --build build/asan -j"$jobs"
ctest --test-dir build/asan --output-on-failure -j"$jobs" -LE slow \
  -E '^CompressBound\.HoldsForEveryShortInputOverThreeLetters$'

echo "== fuzz targets, a short run each (see the README for a long session)"
if command -v clang++ >/dev/null 2>&1 &&
  echo 'extern "C" int LLVMFuzzerTestOneInput(const char *, unsigned long) { return 0; }' |
  clang++ -fsanitize=fuzzer -x c++ - -o /dev/null 2>/dev/null; then
  CC=clang CXX=clang++ cmake -S . -B build/fuzz -DNIBPAK_FUZZ=ON -DNIBPAK_BUILD_TESTS=OFF
  cmake --build build/fuzz -j"$jobs"
  ctest --test-dir build/fuzz --output-on-failure -j"$jobs" -L fuzz
else
  echo "skipped: no clang++ with libFuzzer (.ci/run installs clang and libclang-rt-14-dev)"
fi
