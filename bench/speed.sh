#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
#
# Speed of nibpak and nibunpak beside lz4, gzip (and zstd where installed), as
# whole programs reading a file and writing a file. Not a test.
#
#   bench/speed.sh [FILE]
#
# Builds a Release tree (BUILD_DIR, default build/release-bench) and measures
# on FILE, or without one on a mix of several kinds of data from files on
# this machine, about 24 MB (bench/make_mix.sh; MIX_MB per kind, default 4).
# INPUT=corpus instead concatenates the public corpus (../shared/corpus, seen
# from the project root) to about 20 MB. Every command runs RUNS times
# (default 7), interleaved round by round so that a change in the machine's
# speed hits all of them alike. Prints one table row per command:
#   size     compressed size / input size (compressors only)
#   MB/s     input size (uncompressed bytes) / median wall time, 10^6 bytes
#   x lz4    median over the rounds of (time / time of lz4 in that round),
#   x gzip   the same against gzip; compressors are compared with lz4 -1 and
#            gzip -1, decompressors with lz4 -d and gzip -d.
# Every decompressor's output is checked against the input first.
# CHART="<file.svg or .png> ..." also draws the table as a chart with gnuplot
# (Debian package gnuplot-nox): each tool's compressed size against its
# compression speed and against its decompression speed.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${RUNS:-7}
target_bytes=${TARGET_BYTES:-20000000}
build=${BUILD_DIR:-build/release-bench}
corpus=../shared/corpus

for tool in lz4 gzip $([ -n "${CHART:-}" ] && echo gnuplot); do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "bench/speed.sh: $tool is not installed; nothing measured" >&2
        exit 1
    fi
done
have_zstd=0
command -v zstd >/dev/null 2>&1 && have_zstd=1

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DNIBPAK_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"${JOBS:-2}" >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
in=$work/input
if [ $# -gt 0 ]; then
    cp "$1" "$in"
    about="$1"
elif [ "${INPUT:-mix}" = corpus ]; then
    if [ ! -d "$corpus" ]; then
        echo "bench/speed.sh: no corpus in $corpus; nothing measured"
        exit 0
    fi
    files=()
    for f in "$corpus"/*; do
        [ -f "$f" ] && [ "${f##*/}" != README.md ] && files+=("$f")
    done
    : >"$in"
    while [ "$(stat -c %s "$in")" -lt "$target_bytes" ]; do
        cat "${files[@]}" >>"$in"
    done
    about="${#files[@]} corpus files concatenated"
else
    bench/make_mix.sh "$work/mix" "${MIX_MB:-4}" >/dev/null
    mv "$work/mix/mix" "$in"
    rm -rf "$work/mix"
    about="text, source code, URLs, HTML, an executable and binary data from this machine"
fi
in_bytes=$(stat -c %s "$in")

# Each command: a name, the line that runs it (writing $work/<name>.out), and
# for a decompressor the compressed file it reads.
names=()
declare -A cmd kind
add() { # add NAME KIND COMMAND-LINE
    names+=("$1")
    kind[$1]=$2
    cmd[$1]=$3
}
add "nibpak" c "$build/nibpak $in $work/nibpak.out"
add "lz4 -1" c "lz4 -1 -q -f $in $work/lz4.out"
add "gzip -1" c "gzip -1 -c $in"
if [ "$have_zstd" = 1 ]; then
    add "zstd -1" c "zstd -1 -q -f $in -o $work/zstd.out"
fi
add "nibunpak" d "$build/nibunpak $work/nibpak.out $work/nibunpak.out"
add "lz4 -d" d "lz4 -d -q -f $work/lz4.out $work/lz4d.out"
add "gzip -d" d "gzip -d -c $work/gzip.out"
if [ "$have_zstd" = 1 ]; then
    add "zstd -d" d "zstd -d -q -f $work/zstd.out -o $work/zstdd.out"
fi

# Runs one command once and prints its wall time in microseconds. Every
# output is removed first, outside the timing, so that no command pays for
# truncating the file of the last round (and nibpak and nibunpak, which
# refuse to overwrite, can run at all); gzip writes to standard output, which
# goes to its file.
run_once() {
    local name=$1 start end out=/dev/null
    case $name in
    nibpak) rm -f "$work/nibpak.out" ;;
    "lz4 -1") rm -f "$work/lz4.out" ;;
    "gzip -1") out=$work/gzip.out ;;
    "zstd -1") rm -f "$work/zstd.out" ;;
    nibunpak) rm -f "$work/nibunpak.out" ;;
    "lz4 -d") rm -f "$work/lz4d.out" ;;
    "gzip -d") out=$work/gzipd.out ;;
    "zstd -d") rm -f "$work/zstdd.out" ;;
    esac
    [ "$out" = /dev/null ] || rm -f "$out"
    start=${EPOCHREALTIME/./}
    # shellcheck disable=SC2086
    ${cmd[$name]} >"$out"
    end=${EPOCHREALTIME/./}
    echo $((end - start))
}

# One untimed round makes every compressed file; then the round trips are
# checked.
for name in "${names[@]}"; do
    run_once "$name" >/dev/null
done
for out in nibunpak.out lz4d.out gzipd.out $([ "$have_zstd" = 1 ] && echo zstdd.out); do
    if ! cmp -s "$in" "$work/$out"; then
        echo "bench/speed.sh: $out differs from the input" >&2
        exit 1
    fi
done
declare -A size
size["nibpak"]=$(stat -c %s "$work/nibpak.out")
size["lz4 -1"]=$(stat -c %s "$work/lz4.out")
size["gzip -1"]=$(stat -c %s "$work/gzip.out")
[ "$have_zstd" = 1 ] && size["zstd -1"]=$(stat -c %s "$work/zstd.out")

# Timed rounds: every command once per round, in the same order.
declare -A times
for ((r = 0; r < runs; r++)); do
    for name in "${names[@]}"; do
        times[$name]+="$(run_once "$name") "
    done
done

median() { # median of the numbers given
    printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}
# Median over the rounds of the ratio of two commands' times.
paired_ratio() {
    local -a a b
    read -r -a a <<<"${times[$1]}"
    read -r -a b <<<"${times[$2]}"
    local -a q=()
    for ((r = 0; r < runs; r++)); do
        q+=("$(awk -v x="${a[r]}" -v y="${b[r]}" 'BEGIN {printf "%.4f", x / y}')")
    done
    median "${q[@]}"
}

cpu=$(awk -F': ' '/^model name/ {print $2; exit}' /proc/cpuinfo)
echo "Machine: $cpu, $(nproc) cores; input: $about, $in_bytes bytes; median of $runs runs."
version() { "$@" 2>&1 | head -1 | sed 's/^\*\*\* //; s/ \*\*\*$//; s/, by .*//'; }
echo "Tools: $(version lz4 --version); $(version gzip --version)$([ "$have_zstd" = 1 ] && echo "; $(version zstd --version)")"
echo
declare -A chart_row
printf '| %-9s | %6s | %8s | %7s | %7s |\n' "command" "size" "MB/s" "x lz4" "x gzip"
printf '|%s|%s|%s|%s|%s|\n' "-----------" "-------:" "---------:" "--------:" "--------:"
for name in "${names[@]}"; do
    read -r -a t <<<"${times[$name]}"
    us=$(median "${t[@]}")
    mbs=$(awk -v b="$in_bytes" -v u="$us" 'BEGIN {printf "%.0f", b / u}')
    if [ "${kind[$name]}" = c ]; then
        ratio=$(awk -v s="${size[$name]}" -v b="$in_bytes" 'BEGIN {printf "%.1f%%", 100 * s / b}')
        vs_lz4=$(paired_ratio "$name" "lz4 -1")
        vs_gzip=$(paired_ratio "$name" "gzip -1")
    else
        ratio=""
        vs_lz4=$(paired_ratio "$name" "lz4 -d")
        vs_gzip=$(paired_ratio "$name" "gzip -d")
    fi
    printf '| %-9s | %6s | %8s | %7.2f | %7.2f |\n' "$name" "$ratio" "$mbs" "$vs_lz4" "$vs_gzip"
    chart_row[$name]="${ratio%\%} $mbs"
done

if [ -n "${CHART:-}" ]; then
    . bench/chart_terminal.sh
    # One line per tool: its name, size in %, compression and decompression MB/s.
    declare -A decoder=(["nibpak"]="nibunpak" ["lz4 -1"]="lz4 -d" ["gzip -1"]="gzip -d"
        ["zstd -1"]="zstd -d")
    for name in "${names[@]}"; do
        [ "${kind[$name]}" = c ] || continue
        read -r ratio mbs <<<"${chart_row[$name]}"
        echo "\"$name\" $ratio $mbs ${chart_row[${decoder[$name]}]}"
    done >"$work/chart.dat"
    for chart in $CHART; do gnuplot <<EOF; echo "chart: $chart"; done
$(chart_terminal "$chart" 860 380)
set multiplot layout 1,2 title "$in_bytes bytes of ${about##*/}; $cpu"
set logscale x
set xlabel "MB/s (log scale)"
set ylabel "compressed size, % of the input"
set yrange [0:*]
set offsets graph 0.15, graph 0.15, graph 0.1, 0
set key off
set grid
set title "compression"
plot "$work/chart.dat" using 3:2 with points pt 7 ps 1.2 lc rgb "#1f5fa0", \\
     "" using 3:2:1 with labels offset char 0,1
set title "decompression"
plot "$work/chart.dat" using 4:2 with points pt 7 ps 1.2 lc rgb "#a0401f", \\
     "" using 4:2:1 with labels offset char 0,1
unset multiplot
EOF
fi
