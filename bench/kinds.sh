#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
#
# Speed of nibpak against gzip -1 on each kind of data, as whole programs
# reading a file and writing a file. Not a test.
#
# Builds a Release tree (BUILD_DIR, default build/release-bench) and the
# inputs of bench/make_mix.sh (KIND_MB megabytes each, default 6; KINDS_DIR
# keeps them for the next run), then compresses each input RUNS times
# (default 5) with nibpak and with gzip -1, alternately; with
# BASELINE=<another nibpak binary> that one joins the rounds. Prints per kind:
# nibpak's stream size, nibpak's MB/s and gzip -1's (input bytes / median
# wall time), and the median over the rounds of nibpak's time / gzip's time
# ("x gzip", below 1 is faster) and, with a baseline, of nibpak's time / the
# baseline's ("x baseline"). Every stream is checked by a round trip through
# nibunpak first. ONLY="text html" measures only those kinds.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${RUNS:-5}
build=${BUILD_DIR:-build/release-bench}
baseline=${BASELINE:-}

if ! command -v gzip >/dev/null 2>&1; then
    echo "bench/kinds.sh: gzip is not installed; nothing measured" >&2
    exit 1
fi
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DNIBPAK_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"${JOBS:-2}" >/dev/null
nibpak=$build/nibpak
nibunpak=$build/nibunpak

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
data=${KINDS_DIR:-$work/data}
[ -s "$data/mix" ] || bench/make_mix.sh "$data" "${KIND_MB:-6}" >/dev/null
kinds=(text source urls html exe binary python compressed table random runs+noise 2-letter
    4-letter beyond mix)
if [ -n "${ONLY:-}" ]; then
    read -r -a kinds <<<"$ONLY"
fi

median() { # median of the numbers given
    printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}
# timed FILE COMMAND...: runs the command with its standard output in FILE and
# prints its wall time in microseconds.
timed() {
    local start end out=$1
    shift
    start=${EPOCHREALTIME/./}
    "$@" >"$out"
    end=${EPOCHREALTIME/./}
    echo $((end - start))
}
ratio() { awk -v x="$1" -v y="$2" 'BEGIN {printf "%.2f", x / y}'; }
mbs() { awk -v b="$1" -v u="$2" 'BEGIN {printf "%.0f", b / u}'; }

cpu=$(awk -F': ' '/^model name/ {print $2; exit}' /proc/cpuinfo)
echo "Machine: $cpu, $(nproc) cores; $(gzip --version | head -1); median of $runs runs."
echo
header='| kind | nibpak size | nibpak MB/s | gzip -1 MB/s | x gzip |'
rule='|---|--:|--:|--:|--:|'
if [ -n "$baseline" ]; then
    header="$header baseline MB/s | x baseline |"
    rule="$rule--:|--:|"
fi
echo "$header"
echo "$rule"
for k in "${kinds[@]}"; do
    in=$data/$k
    [ -s "$in" ] || continue
    bytes=$(stat -c %s "$in")
    rm -f "$work/out.nib" "$work/out.raw"
    "$nibpak" "$in" "$work/out.nib" >/dev/null
    "$nibunpak" "$work/out.nib" "$work/out.raw" >/dev/null
    if ! cmp -s "$in" "$work/out.raw"; then
        echo "bench/kinds.sh: the round trip of $k differs" >&2
        exit 1
    fi
    size=$(stat -c %s "$work/out.nib")
    t_new=() t_gzip=() t_base=() q_gzip=() q_base=()
    for ((r = 0; r < runs; r++)); do
        rm -f "$work/out.nib" "$work/out.gz"
        t=$(timed /dev/null "$nibpak" "$in" "$work/out.nib")
        g=$(timed "$work/out.gz" gzip -1 -c "$in")
        t_new+=("$t")
        t_gzip+=("$g")
        q_gzip+=("$(ratio "$t" "$g")")
        if [ -n "$baseline" ]; then
            rm -f "$work/out.nib"
            b=$(timed /dev/null "$baseline" "$in" "$work/out.nib")
            t_base+=("$b")
            q_base+=("$(ratio "$t" "$b")")
        fi
    done
    row="| $k | $(awk -v s="$size" -v b="$bytes" 'BEGIN {printf "%.1f%%", 100 * s / b}')"
    row="$row | $(mbs "$bytes" "$(median "${t_new[@]}")") | $(mbs "$bytes" "$(median "${t_gzip[@]}")")"
    row="$row | $(median "${q_gzip[@]}") |"
    if [ -n "$baseline" ]; then
        row="$row $(mbs "$bytes" "$(median "${t_base[@]}")") | $(median "${q_base[@]}") |"
    fi
    echo "$row"
done
