#!/usr/bin/env bash
# Runs every test of the project, each stage in its own build folder under
# build/ (safe to re-run). Stops at the first failure.
#
# First installs what a fresh Debian machine lacks for the stages below, with
# apt-get and only when something is missing: as root directly, otherwise
# through sudo when there is one. With NIBPAK_NO_INSTALL=1 it installs
# nothing: it names what is missing and stops.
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
# The cross stages: compilers for s390x, armhf and bare-metal ARM with its C
# library, the emulators, and GoogleTest's sources to build for the targets.
command -v s390x-linux-gnu-g++ >/dev/null 2>&1 || need+=(g++-s390x-linux-gnu)
command -v arm-linux-gnueabihf-g++ >/dev/null 2>&1 || need+=(g++-arm-linux-gnueabihf)
command -v qemu-s390x >/dev/null 2>&1 && command -v qemu-arm >/dev/null 2>&1 || need+=(qemu-user)
command -v arm-none-eabi-gcc >/dev/null 2>&1 || need+=(gcc-arm-none-eabi)
[ -f /usr/lib/arm-none-eabi/newlib/librdimon.a ] || need+=(libnewlib-arm-none-eabi)
command -v qemu-system-arm >/dev/null 2>&1 || need+=(qemu-system-arm)
[ -f /usr/src/googletest/CMakeLists.txt ] || need+=(googletest)
# The Python package's stage: Debian's Python with its headers, venv, pip
# and setuptools (what the README's install of the package needs), pytest
# and hypothesis.
py=/usr/bin/python3
compgen -G '/usr/include/python3*/Python.h' >/dev/null || need+=(python3-dev)
"$py" -c 'import ensurepip' 2>/dev/null || need+=(python3-venv)
"$py" -m pip --version >/dev/null 2>&1 || need+=(python3-pip)
"$py" -c 'import setuptools' 2>/dev/null || need+=(python3-setuptools)
"$py" -c 'import pytest' 2>/dev/null || need+=(python3-pytest)
"$py" -c 'import hypothesis' 2>/dev/null || need+=(python3-hypothesis)
if [ ${#need[@]} -gt 0 ] && [ "${NIBPAK_NO_INSTALL:-0}" != 0 ]; then
  echo "missing: ${need[*]} (NIBPAK_NO_INSTALL is set: install them with apt-get)" >&2
  exit 1
fi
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

echo "== the README's main job, where GoogleTest is not installed and where it is"
# The main command of the README (Build and run), in a folder of its own: it
# must build the library and the programs and round-trip a file. Configured
# as on a machine without GoogleTest, the tests are left out with a note;
# with GoogleTest, they are configured but none is built.
main_target=(--target nibpak_program nibunpak)
grep -qF -- "cmake --build build/release -j2 ${main_target[*]} &&" README.md ||
  { echo "the README's main command is no longer the one below"; exit 1; }
main_job() {
  local dir=$1 start=$SECONDS
  shift
  rm -rf "$dir"
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@" >"$dir.log" 2>&1 ||
    { cat "$dir.log"; exit 1; }
  cmake --build "$dir" -j"$jobs" "${main_target[@]}"
  rm -f "$dir/LICENSE.nib" "$dir/LICENSE.out"
  "$dir/nibpak" LICENSE "$dir/LICENSE.nib"
  "$dir/nibunpak" "$dir/LICENSE.nib" "$dir/LICENSE.out"
  cmp LICENSE "$dir/LICENSE.out"
  echo "the main command took $((SECONDS - start)) s from a clean folder ($dir)"
}
mkdir -p build
main_job build/no-gtest -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
grep -q "GoogleTest not found" build/no-gtest.log ||
  { echo "no note that the tests are left out"; exit 1; }
main_job build/main-job
[ ! -e build/main-job/tests/nibpak_tests ] || { echo "the main command built the tests"; exit 1; }
# The README's first C example is examples/unpack.c, which the install stage
# below builds and runs: the two must stay the same text.
awk '/^```c$/ && !done { on = 1; next } on && /^```$/ { on = 0; done = 1 } on' README.md |
  cmp -s - examples/unpack.c ||
  { echo "the README's C example is no longer examples/unpack.c"; exit 1; }

echo "== unit, property and command-line tests"
cmake -S . -B build/default -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/default -j"$jobs"
ctest --test-dir build/default --output-on-failure -j"$jobs" -LE slow

echo "== the Python package, installed into a fresh virtual environment as the README says"
# Built from the library's sources with Debian's Python alone, offline; its
# tests compare its streams with the programs of the stage above.
rm -rf build/python-venv python/build
"$py" -m venv --system-site-packages build/python-venv
build/python-venv/bin/pip install -q --no-build-isolation ./python
(cd build && NIBPAK_PROGRAMS="$PWD/default" python-venv/bin/python -m pytest -q -p no:cacheprovider \
  ../python/tests)

echo "== the whole suite with the compact match finder"
# The library built with -DNIBPAK_COMPACT=ON: every stream, of the programs
# and of the calls, must be the default build's (the tests of both finders
# run in every build; here the compact one serves the compression calls).
cmake -S . -B build/compact -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNIBPAK_COMPACT=ON
cmake --build build/compact -j"$jobs"
ctest --test-dir build/compact --output-on-failure -j"$jobs" -LE slow

echo "== install into a temporary prefix; the examples built against it"
(
  prefix=$(mktemp -d)
  trap 'rm -rf "$prefix"' EXIT
  cmake --install build/default --prefix "$prefix/usr"
  for f in bin/nibpak bin/nibunpak bin/nibbrute bin/nibdict include/nibpak.h \
    include/nibpak_config.h share/man/man1/nibpak.1 share/man/man1/nibunpak.1 \
    share/man/man1/nibbrute.1 share/man/man1/nibdict.1 share/man/man3/nibpak.3 \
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
  # One version everywhere: the header's, which the build reads, in the
  # package files and on every manual page.
  version=$(sed -n 's/^#define NIBPAK_VERSION_STRING "\(.*\)"$/\1/p' include/nibpak.h)
  grep -q "^Version: $version\$" "$prefix"/usr/lib*/pkgconfig/nibpak.pc ||
    { echo "nibpak.pc does not carry version $version"; exit 1; }
  grep -q "PACKAGE_VERSION \"$version\"" "$prefix"/usr/lib*/cmake/nibpak/nibpakConfigVersion.cmake ||
    { echo "the CMake package does not carry version $version"; exit 1; }
  for f in man/*.[0-9]; do
    grep -q "^\.TH .* \"nibpak $version\"" "$f" || { echo "$f is not the page of nibpak $version"; exit 1; }
  done

  # Through the CMake package (find_package(nibpak), a C-only project).
  cmake -S examples -B "$prefix/with-cmake" -DCMAKE_PREFIX_PATH="$prefix/usr"
  cmake --build "$prefix/with-cmake" -j"$jobs"
  "$prefix/with-cmake/buffer_roundtrip"
  "$prefix/with-cmake/stream_file" LICENSE
  "$prefix/with-cmake/decode_in_place"
  "$prefix/with-cmake/pack" <LICENSE >"$prefix/LICENSE.pack"
  cmp "$prefix/LICENSE.nib" "$prefix/LICENSE.pack"
  "$prefix/with-cmake/unpack" <"$prefix/LICENSE.pack" | cmp - LICENSE

  # Through pkg-config, with the plain C compiler and linker, into the
  # Makefile's own folder outside the sources (build/examples).
  pc=$(find "$prefix/usr" -name nibpak.pc)
  rm -rf build/examples
  PKG_CONFIG_PATH=$(dirname "$pc") make -C examples
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    [ -z "$(git status --porcelain --ignored -- examples)" ] ||
      { echo "make -C examples wrote into the sources"; exit 1; }
  fi
  build/examples/buffer_roundtrip
  build/examples/stream_file "$prefix/usr/bin/nibpak"
  build/examples/decode_in_place
  build/examples/pack <"$prefix/usr/bin/nibpak" | build/examples/unpack | cmp - "$prefix/usr/bin/nibpak"
  [ "$(PKG_CONFIG_PATH=$(dirname "$pc") pkg-config --variable=compact nibpak)" = 0 ]

  # The compact build installed beside it: its header and package files
  # carry the finder and the context's size to the examples.
  cmake --install build/compact --prefix "$prefix/compact"
  pc=$(find "$prefix/compact" -name nibpak.pc)
  [ "$(PKG_CONFIG_PATH=$(dirname "$pc") pkg-config --variable=compact nibpak)" = 1 ]
  mkdir "$prefix/with-compact"
  PKG_CONFIG_PATH=$(dirname "$pc") make -C examples OUT="$prefix/with-compact"
  "$prefix/with-compact/buffer_roundtrip"
  "$prefix/with-compact/stream_file" LICENSE
)

echo "== nibpak in another project's build: the library alone"
# examples/subproject takes the sources in with FetchContent: nibpak must
# bring its library and nothing else (no programs, tests or install rules).
rm -rf build/subproject
CFLAGS=-Werror cmake -S examples/subproject -B build/subproject -DCMAKE_BUILD_TYPE=Release \
  >build/subproject.log 2>&1 || { cat build/subproject.log; exit 1; }
cmake --build build/subproject -j"$jobs"
targets=$(cmake --build build/subproject --target help)
for unwanted in nibpak_program nibunpak nibbrute nibpak_tests; do
  if grep -qx "\.\.\. $unwanted" <<<"$targets"; then
    echo "nibpak as a subproject has the target $unwanted"
    exit 1
  fi
done
(
  prefix=$(mktemp -d)
  trap 'rm -rf "$prefix"' EXIT
  cmake --install build/subproject --prefix "$prefix" >/dev/null
  [ -z "$(find "$prefix" -type f)" ] || { echo "nibpak as a subproject installs files"; exit 1; }
)
build/subproject/pack <LICENSE | build/subproject/unpack | cmp - LICENSE

echo "== shared library (g++, warnings as errors): only the public calls are exported"
CFLAGS=-Werror CXXFLAGS=-Werror cmake -S . -B build/shared -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBUILD_SHARED_LIBS=ON -DNIBPAK_BUILD_TESTS=OFF
cmake --build build/shared -j"$jobs"
# Exactly the calls that nibpak.h names: none hidden (a declaration without
# NIBPAK_API), nothing internal exported.
exported=$(nm -D --defined-only build/shared/libnibpak.so | awk '{ print $3 }' | sort)
declared=$(grep -oE '\bnibpak_[a-z_]+\(' include/nibpak.h | tr -d '(' | sort -u)
if [ "$exported" != "$declared" ]; then
  diff <(echo "$declared") <(echo "$exported") | sed 's/^</declared, not exported:/; s/^>/exported, not declared:/'
  exit 1
fi
rm -f build/shared/LICENSE.nib build/shared/LICENSE.out
build/shared/nibpak LICENSE build/shared/LICENSE.nib
build/shared/nibunpak build/shared/LICENSE.nib build/shared/LICENSE.out
cmp LICENSE build/shared/LICENSE.out

echo "== library and programs with clang++, warnings as errors"
CC=clang CXX=clang++ CFLAGS=-Werror CXXFLAGS=-Werror \
  cmake -S . -B build/clang -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNIBPAK_BUILD_TESTS=OFF
cmake --build build/clang -j"$jobs"
rm -f build/clang/LICENSE.nib build/clang/LICENSE.out
build/clang/nibpak LICENSE build/clang/LICENSE.nib
build/clang/nibunpak build/clang/LICENSE.nib build/clang/LICENSE.out
cmp LICENSE build/clang/LICENSE.out
cmp build/shared/LICENSE.nib build/clang/LICENSE.nib

echo "== big-endian s390x and 32-bit armhf: the whole suite under qemu-user"
# Static cross builds with GoogleTest built from its sources; CTest, test
# discovery and the command-line tests run every program through qemu-user.
# s390x is built for size (-Os) and with the compact match finder, so the
# suite also covers the decoder's exact loop alone and the match finder that
# microcontroller builds use, on a big-endian machine; armhf runs the fast
# paths and the full finder on 32 bits (the tests of both finders run in
# both). Then the emulated programs must write the host's streams byte for
# byte and restore the host's streams.
samples=(LICENSE man/nibpak.5)
[ -d ../shared/corpus ] && samples+=(../shared/corpus/*)
for target in s390x-linux-gnu,MinSizeRel,qemu-s390x,ON arm-linux-gnueabihf,Release,qemu-arm,OFF; do
  IFS=, read -r triple build_type qemu compact <<<"$target"
  dir=build/$triple
  cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/"$triple".cmake \
    -DCMAKE_BUILD_TYPE="$build_type" -DNIBPAK_COMPACT="$compact" \
    -DNIBPAK_GTEST_SOURCE_DIR=/usr/src/googletest
  cmake --build "$dir" -j"$jobs"
  ctest --test-dir "$dir" --output-on-failure -j"$jobs" -LE slow
  (
    scratch=$(mktemp -d)
    trap 'rm -rf "$scratch"' EXIT
    for f in "${samples[@]}"; do
      [ -f "$f" ] || continue
      build/default/nibpak "$f" "$scratch/host.nib" >/dev/null
      "$qemu" "$dir/nibpak" "$f" "$scratch/target.nib" >/dev/null
      cmp "$scratch/host.nib" "$scratch/target.nib"
      "$qemu" "$dir/nibunpak" "$scratch/host.nib" "$scratch/restored" >/dev/null
      cmp "$f" "$scratch/restored"
      rm -f "$scratch"/*
    done
  )
done

echo "== microcontroller: the library for Cortex-M0, M3 and M4 at -Os and -O2, firmware under qemu-system-arm"
# The host's nibpak writes the stream of an input made of text and of a
# stream (nearly incompressible); the firmware of each core decodes that
# stream from flash and compresses the input with a context in a static block
# of NIBPAK_CTX_SIZE bytes; with a dictionary in flash it compresses a
# message and a few small messages (flushed after each, in one stream) and
# decodes their streams, which the host's library writes
# (nibpak_messages_stream); it fails on any byte that differs. Cortex-M0
# code runs on the M3 board (ARMv6-M is a subset of ARMv7-M), Cortex-M4 code
# on the M4 board. The builds for size (-Os) run on the three cores; the
# builds for speed (-O2), which have the decoder's fast loop on cores with
# unaligned loads, on Cortex-M0 and M3. Each has the compact match finder
# (the default there) but Cortex-M0 at -O2, which has the full one.
fw_data=build/fw-data
rm -rf "$fw_data" && mkdir -p "$fw_data"
cat LICENSE man/nibpak.5 >"$fw_data/text"
build/default/nibpak "$fw_data/text" "$fw_data/text.nib" >/dev/null
cat "$fw_data/text" "$fw_data/text.nib" >"$fw_data/plain"
build/default/nibpak "$fw_data/plain" "$fw_data/plain.nib" >/dev/null
# A dictionary of 5000 bytes of the text (the firmware decodes with its last
# 4096) and a message of 6000 bytes that shares its last 1000 and runs on
# into the nearly incompressible stream: references into the dictionary,
# then past 4096 bytes of output none.
head -c 5000 "$fw_data/text" >"$fw_data/dict"
tail -c +4001 "$fw_data/plain" | head -c 6000 >"$fw_data/message"
build/default/tests/nibpak_messages_stream "$fw_data/dict" "$fw_data/message.nib" \
  "$fw_data/message" >/dev/null
# Seven small messages after the dictionary's bytes, flushed after each in
# one stream: text, then the stream's bytes; the window slides in the
# longest, and the rest refer back across the flushes.
at=5001
messages=()
for len in 1 40 61 100 250 3000 500; do
  tail -c +"$at" "$fw_data/plain" | head -c "$len" >"$fw_data/message-$len"
  messages+=("$fw_data/message-$len")
  at=$((at + len))
done
cat "${messages[@]}" >"$fw_data/messages"
build/default/tests/nibpak_messages_stream "$fw_data/dict" "$fw_data/messages.nib" \
  "${messages[@]}" >"$fw_data/messages.ends"
# One more build is a Cortex-M4F's with the hard-float ABI, whose start-up
# turns the FPU on; its -Werror comes in CMAKE_C_FLAGS and CMAKE_CXX_FLAGS,
# which must add to the toolchain's core and ABI flags, not replace them
# (without them the image would not link, or would fault at once).
for build in cortex-m0:mps2-an385:MinSizeRel:ON cortex-m3:mps2-an385:MinSizeRel:ON \
  cortex-m4:mps2-an386:MinSizeRel:ON cortex-m0:mps2-an385:Release:OFF \
  cortex-m3:mps2-an385:Release:ON cortex-m4:mps2-an386:MinSizeRel:ON:fpv4-sp-d16; do
  IFS=: read -r cpu board build_type compact fpu <<<"$build"
  dir=build/fw-${cpu#cortex-}
  [ "$build_type" = MinSizeRel ] || dir=$dir-O2
  flags=()
  if [ -n "$fpu" ]; then
    dir=${dir}f
    flags=(-DNIBPAK_ARM_FLOAT_ABI=hard -DNIBPAK_ARM_FPU="$fpu" -DCMAKE_C_FLAGS=-Werror
      -DCMAKE_CXX_FLAGS=-Werror)
  fi
  CFLAGS=-Werror CXXFLAGS=-Werror cmake -S tests/firmware -B "$dir" \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchains/arm-none-eabi.cmake" -DNIBPAK_ARM_CPU="$cpu" \
    -DCMAKE_BUILD_TYPE="$build_type" -DNIBPAK_COMPACT="$compact" "${flags[@]}" \
    -DFW_PLAIN="$PWD/$fw_data/plain" -DFW_STREAM="$PWD/$fw_data/plain.nib" \
    -DFW_DICT="$PWD/$fw_data/dict" -DFW_DICT_MESSAGE="$PWD/$fw_data/message" \
    -DFW_DICT_STREAM="$PWD/$fw_data/message.nib" -DFW_MESSAGES="$PWD/$fw_data/messages" \
    -DFW_MESSAGES_STREAM="$PWD/$fw_data/messages.nib" \
    -DFW_MESSAGE_ENDS="$PWD/$fw_data/messages.ends" >/dev/null
  cmake --build "$dir" -j"$jobs"
  echo "$cpu${fpu:+ with $fpu, hard-float ABI} ($build_type, NIBPAK_COMPACT=$compact) on $board:"
  timeout 120 qemu-system-arm -machine "$board" -nographic \
    -semihosting-config enable=on,target=native -kernel "$dir/fw.elf"
done
# A microcontroller build installs the library and its package files, which
# carry the compact finder and the context's size to its users.
(
  prefix=$(mktemp -d)
  trap 'rm -rf "$prefix"' EXIT
  cmake -S . -B build/mcu-m0 -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchains/arm-none-eabi.cmake" \
    >/dev/null
  cmake --build build/mcu-m0 -j"$jobs"
  cmake --install build/mcu-m0 --prefix "$prefix" >/dev/null
  for f in lib/libnibpak.a include/nibpak.h include/nibpak_config.h lib/pkgconfig/nibpak.pc \
    lib/cmake/nibpak/nibpakConfig.cmake; do
    test -f "$prefix/$f" || { echo "not installed for Cortex-M0: $f"; exit 1; }
  done
  grep -q '^#define NIBPAK_COMPACT 1$' "$prefix/include/nibpak_config.h"
  # The dictionary's identity is there; the trainer, a host's tool, is not.
  syms=$(arm-none-eabi-nm --defined-only "$prefix/lib/libnibpak.a")
  grep -q ' T nibpak_dict_id$' <<<"$syms" || { echo "no nibpak_dict_id for Cortex-M0"; exit 1; }
  if grep -q 'nibpak_train_dict' <<<"$syms"; then
    echo "the trainer is in the Cortex-M0 library"
    exit 1
  fi
  echo 'static char mem[NIBPAK_CTX_SIZE]; char *block(void) { return mem; }' |
    arm-none-eabi-gcc -std=c99 -mcpu=cortex-m0 -mthumb -include nibpak.h -I"$prefix/include" \
      -x c -c - -o "$prefix/block.o"
  [ "$(arm-none-eabi-size -A "$prefix/block.o" | awk '$1 == ".bss" { print $2 }')" -le 20480 ] ||
    { echo "NIBPAK_CTX_SIZE on Cortex-M0 is above 20 KiB"; exit 1; }
)
echo "code size in bytes (.text brought in by each use, C library calls included):"
tests/firmware/sizes.sh build/fw-m0 build/fw-m4 build/fw-m0-O2 | tee build/fw-sizes.txt
# size_of PROBE COLUMN: the size of a use in a column of the table (2: Cortex-M0
# at -Os, 4: Cortex-M0 at -O2).
size_of() { awk -v probe="$1" -v col="$2" '$1 == probe { print $col }' build/fw-sizes.txt; }
[ "$(size_of word_and_stream_decoders 2)" -le 1024 ] || {
  echo "the word and streaming decoders take $(size_of word_and_stream_decoders 2) bytes on Cortex-M0 at -Os, more than 1 KiB"
  exit 1
}
[ "$(size_of one_shot_decoder 2)" -le 512 ] || {
  echo "nibpak_dec_buf takes $(size_of one_shot_decoder 2) bytes on Cortex-M0 at -Os, more than 512"
  exit 1
}
[ "$(size_of one_shot_decoder 4)" -le 1536 ] || {
  echo "nibpak_dec_buf takes $(size_of one_shot_decoder 4) bytes on Cortex-M0 at -O2, more than 1536"
  exit 1
}
# No division from the C runtime (the fast loop sizes its blocks with shifts).
if arm-none-eabi-nm build/fw-m0-O2/probe_one_shot_decoder.elf | grep -Eq '__aeabi_u?idiv|__u?divsi3'; then
  echo "nibpak_dec_buf at -O2 on Cortex-M0 calls the C runtime's division"
  exit 1
fi

echo "== the whole suite under AddressSanitizer and UndefinedBehaviorSanitizer"
# Left out here: CompressBound.HoldsForEveryShortInputOverThreeLetters
# compresses half a million tiny inputs, each with a new 256 KiB context, and
# the sanitizer maps and unmaps every such block (about 0.8 ms each against
# 7 us): over 15 minutes instead of 6 seconds. It runs in the stage above.
cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNIBPAK_SANITIZE=ON
cmake --build build/asan -j"$jobs"
ctest --test-dir build/asan --output-on-failure -j"$jobs" -LE slow \
  -E '^CompressBound\.HoldsForEveryShortInputOverThreeLetters$'

echo "== fuzz targets, a short run each (docs/testing.md shows a long session)"
if command -v clang++ >/dev/null 2>&1 &&
  echo 'extern "C" int LLVMFuzzerTestOneInput(const char *, unsigned long) { return 0; }' |
  clang++ -fsanitize=fuzzer -x c++ - -o /dev/null 2>/dev/null; then
  CC=clang CXX=clang++ cmake -S . -B build/fuzz -DNIBPAK_FUZZ=ON -DNIBPAK_BUILD_TESTS=OFF
  cmake --build build/fuzz -j"$jobs"
  ctest --test-dir build/fuzz --output-on-failure -j"$jobs" -L fuzz
else
  echo "skipped: no clang++ with libFuzzer (.ci/run installs clang and libclang-rt-14-dev)"
fi
