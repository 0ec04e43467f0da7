#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
#
# The library on Cortex-M, counted in emulated instructions. Not a test.
#
#   bench/mcu_bench.sh
#
# Makes data of several kinds from this machine's files (bench/make_mix.sh),
# cuts a piece of each kind, compresses it with a host build of nibpak, builds
# the benchmark firmware (bench/mcu) for each core and level with the pieces
# and their streams in flash, runs it under qemu-system-arm -icount shift=0
# and prints one table: for each row (a call and how it is fed) and kind,
# instructions per byte (per decoded byte for the decoders, per input byte
# for the compressor), with the deepest stack and the state of each row. The
# library is built twice for each core and level: with the full match finder
# for every row, and with the compact one (-DNIBPAK_COMPACT=ON) for the
# compressor's rows, marked "(compact)".
# Every result is checked against the host's bytes first: a difference fails
# the run. Then it prints the code-size table of tests/firmware/sizes.sh for
# Cortex-M0 and the cores measured, at each level.
#
# Instructions are not cycles: a real core spends more cycles on loads,
# taken branches and multiplies than on other instructions, and wait states
# of the flash add more. The counts are exact and the same on every run.
#
# Settings (environment variables):
#   CORES         cores to measure: m0, m3, m4 (default m3); Cortex-M0 and M3
#                 code runs on the mps2-an385 board, M4 on mps2-an386
#   LEVELS        the library's levels: Os, O2 (default both); the firmware's
#                 own code is built at -O2 for both
#   KINDS         kinds of data of bench/make_mix.sh (default text exe html
#                 2-letter runs+noise source random)
#   PIECE_OFFSET  where each piece starts in its kind's file (default 1000000,
#                 past the files of the public corpus that text and html
#                 begin with, so the pieces are this machine's own data)
#   PIECE_BYTES   piece length (default 49152, 48 KiB)
#   MESSAGES, MESSAGE_LENGTHS
#                 the small messages cut from each piece after its first 4096
#                 bytes, their dictionary (default 63 of 40 60 100 150 200 300
#                 500 bytes in turn, 12,150 bytes in all): the rows
#                 "messages, ..." decode each alone, with exactly its room
#   DATA_DIR      a folder of bench/make_mix.sh's output to reuse (made there
#                 when it lacks a kind; default: made in a temporary folder,
#                 which takes a few minutes)
#   BUILD_DIR     build folders (default build/mcu-bench)
#   TIMEOUT       seconds allowed for each firmware run (default 600)
#   JOBS          parallel build jobs (default 2)
#   CHART         files (.svg or .png, separated by spaces) for a chart of the first core's rows
#                 at the first level: instructions per byte of each call on
#                 each kind, drawn with gnuplot (Debian package gnuplot-nox)
#   CHART_ROWS    the rows that the chart shows, separated by semicolons
#                 (default "dec_buf;dec_inplace;dec_word loop;decompress, room
#                 256;compress;compress (compact)")
set -euo pipefail
cd "$(dirname "$0")/.."

read -r -a cores <<<"${CORES:-m3}"
read -r -a levels <<<"${LEVELS:-Os O2}"
read -r -a kinds <<<"${KINDS:-text exe html 2-letter runs+noise source random}"
read -r -a message_lengths <<<"${MESSAGE_LENGTHS:-40 60 100 150 200 300 500}"
messages=${MESSAGES:-63}
offset=${PIECE_OFFSET:-1000000}
bytes=${PIECE_BYTES:-49152}
build=${BUILD_DIR:-build/mcu-bench}
timeout=${TIMEOUT:-600}
jobs=${JOBS:-2}

for tool in cmake arm-none-eabi-gcc qemu-system-arm perl $([ -n "${CHART:-}" ] && echo gnuplot); do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "bench/mcu_bench.sh: $tool is missing (tests/run_all.sh lists and installs the tools)" >&2
        exit 1
    fi
done
board() { # board CORE: the emulated board that runs the core's code
    case $1 in
    m0 | m3) echo mps2-an385 ;;
    m4) echo mps2-an386 ;;
    *)
        echo "bench/mcu_bench.sh: unknown core '$1' (m0, m3 or m4)" >&2
        exit 1
        ;;
    esac
}
build_type() { # build_type LEVEL
    case $1 in
    Os) echo MinSizeRel ;;
    O2) echo Release ;;
    *)
        echo "bench/mcu_bench.sh: unknown level '$1' (Os or O2)" >&2
        exit 1
        ;;
    esac
}
for core in "${cores[@]}"; do board "$core" >/dev/null; done
for level in "${levels[@]}"; do build_type "$level" >/dev/null; done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
data=${DATA_DIR:-$work/data}
for kind in "${kinds[@]}"; do
    if [ ! -s "$data/$kind" ] || [ "$(stat -c %s "$data/$kind")" -lt $((offset + bytes)) ]; then
        echo "making the data in $data (bench/make_mix.sh)"
        bench/make_mix.sh "$data" $(((offset + bytes + 999999) / 1000000)) >/dev/null
        break
    fi
done

echo "building nibpak for this machine in $build/host"
mkdir -p "$build"
cmake -S . -B "$build/host" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build/host" -j"$jobs" --target nibpak_program nibpak_messages_stream >/dev/null

# make_messages KIND: small messages of the kind's piece, each with its
# stream alone and with a dictionary: the piece's first 4096 bytes, the
# dictionary, then MESSAGES messages one after the other, their lengths
# cycling through MESSAGE_LENGTHS (see bench/mcu/CMakeLists.txt for the
# files). The streams with the dictionary are those of
# nibpak_compress_buf_dict() (tests/messages_stream.cpp); so the dictionary's
# own stream followed by a message's is the stream of the two flushed
# between them, whose second piece holds the very words of the message's.
make_messages() {
    local kind=$1 at=4096 i len m=$work/message
    head -c 4096 "$pieces/$kind" >"$pieces/$kind.dict"
    rm -f "$pieces/$kind.dict.nib"
    "$build/host/nibpak" "$pieces/$kind.dict" "$pieces/$kind.dict.nib" >/dev/null
    : >"$pieces/$kind.msgs"
    : >"$pieces/$kind.msgs.nib"
    : >"$pieces/$kind.msgs.dnib"
    : >"$pieces/$kind.msgs.idx"
    for ((i = 0; i < messages; i++)); do
        len=${message_lengths[i % ${#message_lengths[@]}]}
        rm -f "$m" "$m.nib" "$m.dnib"
        dd if="$pieces/$kind" of="$m" bs=4K iflag=skip_bytes,count_bytes skip="$at" count="$len" \
            status=none
        "$build/host/nibpak" "$m" "$m.nib" >/dev/null
        "$build/host/tests/nibpak_messages_stream" "$pieces/$kind.dict" "$m.dnib" "$m" >/dev/null
        cat "$m" >>"$pieces/$kind.msgs"
        cat "$m.nib" >>"$pieces/$kind.msgs.nib"
        cat "$m.dnib" >>"$pieces/$kind.msgs.dnib"
        perl -e 'print pack("V3", @ARGV)' "$len" "$(stat -c %s "$m.nib")" "$(stat -c %s "$m.dnib")" \
            >>"$pieces/$kind.msgs.idx"
        at=$((at + len))
    done
}

pieces=$PWD/$build/pieces
rm -rf "$pieces" && mkdir -p "$pieces"
for kind in "${kinds[@]}"; do
    dd if="$data/$kind" of="$pieces/$kind" bs=64K iflag=skip_bytes,count_bytes skip="$offset" \
        count="$bytes" status=none
    if [ "$(stat -c %s "$pieces/$kind")" -ne "$bytes" ]; then
        echo "bench/mcu_bench.sh: $data/$kind holds no $bytes bytes at offset $offset" >&2
        exit 1
    fi
    "$build/host/nibpak" "$pieces/$kind" "$pieces/$kind.nib" >/dev/null
    make_messages "$kind"
done

# configure_and_build CORE LEVEL [compact]: the firmware and the size probes
# in $build/CORE-LEVEL, with the full match finder, or with the compact one
# in $build/CORE-LEVEL-compact.
configure_and_build() {
    local dir=$build/$1-$2${3:+-$3}
    local compact=OFF
    [ "${3:-}" = compact ] && compact=ON
    echo "building the firmware for Cortex-${1^^} at -$2 in $dir"
    cmake -S bench/mcu -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchains/arm-none-eabi.cmake" \
        -DNIBPAK_ARM_CPU="cortex-$1" -DCMAKE_BUILD_TYPE="$(build_type "$2")" -DNIBPAK_COMPACT=$compact \
        -DBENCH_DATA_DIR="$pieces" -DBENCH_KINDS="$(
            IFS=';'
            echo "${kinds[*]}"
        )" -DBENCH_PIECE_MAX="$bytes" >/dev/null
    cmake --build "$dir" -j"$jobs" >/dev/null
}

results=$work/results
: >"$results"
for core in "${cores[@]}"; do
    for level in "${levels[@]}"; do
        for finder in "" compact; do
            configure_and_build "$core" "$level" $finder
            dir=$build/$core-$level${finder:+-$finder}
            echo "running it on $(board "$core")"
            if ! timeout "$timeout" qemu-system-arm -machine "$(board "$core")" -icount shift=0 \
                -nographic -semihosting-config enable=on,target=native -kernel "$dir/bench.elf" \
                >"$dir/run.txt"; then
                cat "$dir/run.txt"
                echo "bench/mcu_bench.sh: the firmware for Cortex-${core^^} at -$level failed" >&2
                exit 1
            fi
            grep '^timer check' "$dir/run.txt"
            sed -n "s/^row|/M${core#m}|-$level|/p" "$dir/run.txt" >>"$results"
            sed -n "s/^ctx_init|/init|M${core#m}|-$level${finder:+ $finder}|/p" "$dir/run.txt" \
                >>"$results"
        done
    done
done
size_dirs=()
for level in "${levels[@]}"; do
    if [[ " ${cores[*]} " != *" m0 "* ]]; then
        configure_and_build m0 "$level"
        configure_and_build m0 "$level" compact
    fi
    size_dirs+=("$build/m0-$level" "$build/m0-$level-compact")
done
for core in "${cores[@]}"; do
    [ "$core" = m0 ] && continue
    for level in "${levels[@]}"; do size_dirs+=("$build/$core-$level" "$build/$core-$level-compact"); done
done

echo
echo "Instructions per byte under qemu-system-arm -icount shift=0 (instructions, not cycles):"
echo "decoders per decoded byte, the compressor per input byte; $(arm-none-eabi-gcc --version | head -1)."
printf 'Pieces of %d bytes at offset %d; streams from the host'"'"'s nibpak:' "$bytes" "$offset"
for kind in "${kinds[@]}"; do
    printf ' %s %d' "$kind" "$(stat -c %s "$pieces/$kind.nib")"
done
echo " bytes."
echo "Stack: the deepest of any kind, in bytes. State: bytes the call needs besides input and output."
echo "Messages: $messages of ${message_lengths[*]} bytes in turn after each piece's first 4096 bytes,"
echo "their dictionary, each decoded alone with exactly its room: from its stream without the"
echo "dictionary (dec_buf), from its stream with it (dec_buf_dict), and from the stream without it"
echo "with the dictionary given (no-dict streams): the same bytes decoded each way; and the"
echo "stream with it after the dictionary's own stream, less the instructions of that alone"
echo "(dictionary first: the very words of dec_buf_dict, the dictionary's bytes as output)."
echo "ctx_set_dict 4096: priming a fresh context with the 4096-byte dictionary, per dictionary"
echo "byte; messages, compress with dict: each message compressed alone after that priming"
echo "(nibpak_compress and nibpak_finish), per input byte."
echo
awk -F'|' -v kinds="${kinds[*]}" '
    BEGIN { nk = split(kinds, kind, " ") }
    $1 == "init" { init[++ni] = $2 " " $3 " " $4; next }
    {
        key = $1 "|" $2 "|" $3
        if (!(key in seen)) { seen[key] = 1; order[++n] = key }
        ipb[key "|" $4] = $6 / $5
        if ($7 > stack[key]) stack[key] = $7
        state[key] = $8
    }
    function width(k) { return length(kind[k]) < 6 ? 6 : length(kind[k]) }
    END {
        printf "%-4s %-4s %-36s", "core", "lib", "row"
        for (k = 1; k <= nk; k++) printf " %" width(k) "s", kind[k]
        printf " %6s %7s\n", "stack", "state"
        for (i = 1; i <= n; i++) {
            split(order[i], f, "|")
            printf "%-4s %-4s %-36s", f[1], f[2], f[3]
            for (k = 1; k <= nk; k++) {
                v = ipb[order[i] "|" kind[k]]
                printf " %" width(k) "s", sprintf(v < 100 ? "%.2f" : "%.1f", v)
            }
            printf " %6d %7d\n", stack[order[i]], state[order[i]]
        }
        # The dictionary decoder against nibpak_dec_buf on the same bytes.
        split("dec_buf_dict|dec_buf_dict|dec_buf_dict, no-dict streams", num, "|")
        split("dec_buf|dec_buf, dictionary first|dec_buf", den, "|")
        split("same messages|same words|same streams", what, "|")
        for (i = 1; i <= n; i++) {
            split(order[i], f, "|")
            prefix = f[1] "|" f[2] "|messages, "
            if (f[3] != "messages, dec_buf") continue
            if (!header++) printf "\nRatios of the instructions per byte of the \"messages, ...\" rows:\n"
            for (r = 1; r <= 3; r++) {
                if (!((prefix num[r]) in seen) || !((prefix den[r]) in seen)) continue
                printf "%-4s %-4s %-36s", f[1], f[2], num[r] " / " den[r]
                for (k = 1; k <= nk; k++)
                    printf " %" width(k) "s", sprintf("%.3f", ipb[prefix num[r] "|" kind[k]] / ipb[prefix den[r] "|" kind[k]])
                printf "  (%s)\n", what[r]
            }
        }
        printf "\nnibpak_ctx_init, not counted in the compress rows (instructions per context):"
        for (i = 1; i <= ni; i++) printf "%s%s", i == 1 ? " " : "; ", init[i]
        printf "\n"
    }' "$results"
echo
echo "Code size in bytes (.text brought in by each use, C library calls included):"
tests/firmware/sizes.sh "${size_dirs[@]}"

if [ -n "${CHART:-}" ]; then
    . bench/chart_terminal.sh
    # One line per row shown: its name, then instructions per byte on each kind.
    chart_core=M${cores[0]#m}
    chart_level=-${levels[0]}
    awk -F'|' -v core="$chart_core" -v level="$chart_level" -v kinds="${kinds[*]}" \
        -v rows="${CHART_ROWS:-dec_buf;dec_inplace;dec_word loop;decompress, room 256;compress;compress (compact)}" '
        BEGIN { nk = split(kinds, kind, " "); n = split(rows, row, ";") }
        $1 == core && $2 == level { ipb[$3 "|" $4] = $6 / $5 }
        END {
            for (r = 1; r <= n; r++) {
                printf "\"%s\"", row[r]
                for (k = 1; k <= nk; k++) printf " %s", (row[r] "|" kind[k]) in ipb ? ipb[row[r] "|" kind[k]] : "NaN"
                printf "\n"
            }
        }' "$results" >"$work/chart.dat"
    for chart in $CHART; do {
        chart_terminal "$chart" 900 420
        cat <<EOF
set termoption noenhanced
set title "Cortex-${chart_core} ($(board "${cores[0]}")), the library at ${chart_level}: emulated instructions, not cycles,\\nper decoded byte (per input byte for compress), on $((bytes / 1024)) KiB of each kind of data"
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.85 border -1
set boxwidth 0.9
set logscale y
set yrange [1:*]
set ylabel "instructions per byte (log scale)"
set grid ytics
set key outside right top vertical
set xtics nomirror rotate by -20
set bmargin 5
EOF
        printf 'plot'
        for ((k = 0; k < ${#kinds[@]}; k++)); do
            printf '%s "%s" using %d:xtic(1) title "%s"' "$([ "$k" = 0 ] || echo ,)" \
                "$work/chart.dat" $((k + 2)) "${kinds[k]}"
        done
        echo
    } | gnuplot; echo "chart: $chart"; done
fi
