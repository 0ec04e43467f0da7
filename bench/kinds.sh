#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
#
# Speed of nibpak against gzip -1 on each kind of data, as whole programs
# reading a file and writing a file. Not a test.
#
# Builds a Release tree (BUILD_DIR, default build/release-bench) and makes one
# input of about KIND_BYTES bytes (default 6,000,000) per kind, from files on
# this machine (cut, or repeated when they are fewer) and from generators with
# fixed seeds:
#   text        English prose: the vim manuals, the licences, alice29.txt
#   python      the Python standard library's sources
#   c-headers   the C headers in /usr/include
#   executable  ELF programs from /usr/bin
#   html        HTML pages from /usr/share/doc and the corpus
#   urls        the web addresses found in those pages and manuals
#   chess       the corpus's chess endgame table kppkn.gtb
#   table       a generated table of numbers and dates, comma-separated
#   compressed  .gz files from /usr/share/doc (incompressible)
#   random      pseudo-random bytes (incompressible)
#   runs+noise  runs of zeros, spaces or 0xFF between stretches of random bytes
#   2-letter    random text over two letters
#   4-letter    random text over four letters
#   beyond      random bytes repeated 4097 bytes later, just out of reach
# and two mixes: "mix" (text, urls, html, executable, python concatenated) and
# "all" (every kind). A kind whose sources are missing is skipped with a note.
#
# Each input is compressed RUNS times (default 5) by nibpak and by gzip -1,
# alternately; with BASELINE=<another nibpak binary> that one joins the rounds.
# Prints per kind: the input size, nibpak's stream size, nibpak's MB/s and
# gzip -1's (input bytes / median wall time), and the median over the rounds
# of nibpak's time / gzip's time ("x gzip", below 1 is faster) and, with a
# baseline, of nibpak's time / the baseline's ("x before"). Every stream is
# checked by a round trip through nibunpak first.
#
# KINDS_DIR=<folder> keeps the inputs there and reuses them on the next run;
# ONLY="text chess" measures only those kinds.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${RUNS:-5}
kind_bytes=${KIND_BYTES:-6000000}
build=${BUILD_DIR:-build/release-bench}
corpus=../shared/corpus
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
mkdir -p "$data"

# fill NAME FILE...: concatenates the files that exist into $data/NAME, over
# and over until it holds kind_bytes, then cuts it there. Fails (and makes
# nothing) when the files hold nothing.
fill() {
    local name=$1 out=$data/$1
    shift
    [ -s "$out" ] && return 0
    local -a files=()
    for f in "$@"; do
        [ -f "$f" ] && [ -r "$f" ] && [ -s "$f" ] && files+=("$f")
    done
    [ "${#files[@]}" -gt 0 ] || return 1
    : >"$out.tmp"
    while [ "$(stat -c %s "$out.tmp")" -lt "$kind_bytes" ]; do
        cat "${files[@]}" >>"$out.tmp"
    done
    head -c "$kind_bytes" "$out.tmp" >"$out"
    rm -f "$out.tmp"
}

# generate NAME PERL-PROGRAM: the program prints kind_bytes bytes (or more) on
# standard output, from srand(1).
generate() {
    local name=$1 out=$data/$1
    [ -s "$out" ] && return 0
    command -v perl >/dev/null 2>&1 || return 1
    perl -e "srand(1); my \$n = $kind_bytes; $2" | head -c "$kind_bytes" >"$out"
}

# The files of a find, sorted so that every machine with the same files makes
# the same input.
found() { find "$@" 2>/dev/null | LC_ALL=C sort; }

make_kind() {
    case $1 in
    text) fill text $(found /usr/share/vim/vim*/doc -name '*.txt') \
        $(found /usr/share/common-licenses -type f) "$corpus/alice29.txt" ;;
    python) fill python $(found /usr/lib/python3* -maxdepth 2 -name '*.py') ;;
    c-headers) fill c-headers $(found /usr/include -maxdepth 2 -name '*.h') ;;
    executable)
        local -a elf=()
        for f in $(found /usr/bin -maxdepth 1 -type f -size +200k); do
            [ "$(head -c 4 "$f" | od -An -c | tr -d ' ')" = '177ELF' ] && elf+=("$f")
            [ "${#elf[@]}" -ge 40 ] && break
        done
        fill executable "${elf[@]}" ;;
    html) fill html $(found /usr/share/doc -name '*.html' -type f) "$corpus/html" ;;
    urls)
        [ -s "$data/urls" ] && return 0
        found /usr/share/doc /usr/share/vim -type f \( -name '*.html' -o -name '*.txt' \) |
            xargs -r grep -ohE 'https?://[^"<> )]+' >"$work/urls.list" 2>/dev/null || true
        fill urls "$work/urls.list" ;;
    chess) fill chess "$corpus/kppkn.gtb" ;;
    table) generate table 'my $s = ""; my $i = 0;
        while (length($s) < $n) { $i++;
            $s .= sprintf("%d,%04d-%02d-%02d,%s,%.2f,%d\n", $i, 2000 + int(rand(25)),
                1 + int(rand(12)), 1 + int(rand(28)), ("north", "south", "east", "west")[int(rand(4))],
                rand(10000), int(rand(500))); }
        print $s;' ;;
    compressed) fill compressed $(found /usr/share/doc -name '*.gz' -type f) ;;
    random) generate random 'print pack("C*", map { int(rand(256)) } 1 .. $n);' ;;
    runs+noise) generate runs+noise 'my $s = "";
        while (length($s) < $n) {
            $s .= chr((0, 0, 32, 255)[int(rand(4))]) x (3 + int(rand(200)));
            $s .= pack("C*", map { int(rand(256)) } 1 .. 1 + int(rand(50))); }
        print $s;' ;;
    2-letter) generate 2-letter 'print join("", map { ("a", "b")[int(rand(2))] } 1 .. $n);' ;;
    4-letter) generate 4-letter 'print join("", map { ("a", "c", "g", "t")[int(rand(4))] } 1 .. $n);' ;;
    beyond) generate beyond 'my @b = map { int(rand(256)) } 1 .. 4097;
        for (my $i = 4097; $i < $n; $i++) { push @b, rand() < 0.01 ? int(rand(256)) : $b[$i - 4097]; }
        print pack("C*", @b);' ;;
    *) return 1 ;;
    esac
}

# mix NAME KIND...: the kinds' inputs concatenated, those that exist.
mix() {
    local name=$1 out=$data/$1
    shift
    [ -s "$out" ] && return 0
    : >"$out"
    for k in "$@"; do
        [ -f "$data/$k" ] && cat "$data/$k" >>"$out"
    done
    [ -s "$out" ]
}

all_kinds=(text python c-headers executable html urls chess table compressed random runs+noise 2-letter 4-letter beyond)
kinds=()
for k in "${all_kinds[@]}"; do
    if make_kind "$k"; then
        kinds+=("$k")
    else
        echo "bench/kinds.sh: no source for $k; skipped"
        rm -f "$data/$k"
    fi
done
single=("${kinds[@]}")
mix mix text urls html executable python && kinds+=(mix)
mix all "${single[@]}" && kinds+=(all)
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
ratio() { awk -v x="$1" -v y="$2" 'BEGIN {printf "%.4f", x / y}'; }
mbs() { awk -v b="$1" -v u="$2" 'BEGIN {printf "%.1f", b / u}'; }

cpu=$(awk -F': ' '/^model name/ {print $2; exit}' /proc/cpuinfo)
echo "Machine: $cpu, $(nproc) cores; $(gzip --version | head -1); median of $runs runs."
echo
header='| kind | bytes | nibpak size | nibpak MB/s | gzip -1 MB/s | x gzip |'
rule='|---|--:|--:|--:|--:|--:|'
if [ -n "$baseline" ]; then
    header="$header before MB/s | x before |"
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
        rm -f "$work/out.nib"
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
    row="| $k | $bytes | $(awk -v s="$size" -v b="$bytes" 'BEGIN {printf "%.1f%%", 100 * s / b}')"
    row="$row | $(mbs "$bytes" "$(median "${t_new[@]}")") | $(mbs "$bytes" "$(median "${t_gzip[@]}")")"
    row="$row | $(median "${q_gzip[@]}") |"
    if [ -n "$baseline" ]; then
        row="$row $(mbs "$bytes" "$(median "${t_base[@]}")") | $(median "${q_base[@]}") |"
    fi
    echo "$row"
done
