#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
#
# Builds test inputs of several kinds from files found on this machine, for
# the speed measurements. Not a test.
#
#   bench/make_mix.sh FOLDER [MB]
#
# Writes into FOLDER one file per kind, each cut to MB megabytes (default 4,
# 10^6 bytes), and `mix`, all of them joined:
#   text     English prose: manuals and licences under /usr/share, the corpus's
#            alice29.txt
#   source   C and C++ headers under /usr/include
#   urls     the distinct URLs found in /usr/share and /usr/include, sorted,
#            one a line
#   html     HTML pages under /usr/share, the corpus's html
#   exe      the cmake executable (any build machine has one), then other
#            programs of /usr/bin
#   binary   binary data with a small alphabet: the file type database of
#            file(1), the corpus's kppkn.gtb, then table-like shared objects
# and, beside the mix, kinds that show the compressor's extremes:
#   python      the Python standard library's sources
#   compressed  .gz files under /usr/share/doc (incompressible)
#   table       a generated table of numbers, dates and words, comma-separated
#   random      pseudo-random bytes (incompressible)
#   runs+noise  runs of zeros, spaces or 0xFF between stretches of random bytes
#   2-letter    random text over two letters
#   4-letter    random text over four letters
#   beyond      random bytes repeated 4097 bytes later, just out of reach
# Files with the same content are taken once. A kind that finds less than its
# size on this machine stays shorter, and the script says so. The generated
# kinds come from fixed seeds, so they are the same on every machine.
set -euo pipefail
cd "$(dirname "$0")/.."

dir=${1:?usage: bench/make_mix.sh FOLDER [MB]}
bytes=$((${2:-4} * 1000000))
corpus=../shared/corpus
mkdir -p "$dir"

# fill KIND FILE...: joins the files, each distinct content once, into
# $dir/KIND until it holds $bytes bytes, then cuts it there.
fill() {
    local kind=$1 f sum
    shift
    local out=$dir/$kind
    declare -A seen=()
    : >"$out"
    for f in "$@"; do
        [ -f "$f" ] && [ -r "$f" ] || continue
        [ "$(stat -c %s "$out")" -lt "$bytes" ] || break
        sum=$(md5sum <"$f" | cut -d' ' -f1)
        [ -z "${seen[$sum]:-}" ] || continue
        seen[$sum]=1
        cat "$f" >>"$out"
    done
    truncate -s "<$bytes" "$out"
    if [ "$(stat -c %s "$out")" -lt "$bytes" ]; then
        echo "bench/make_mix.sh: only $(stat -c %s "$out") bytes of $kind on this machine" >&2
    fi
}

# Files under the given folders whose names match the find(1) pattern, in a
# fixed order.
files_named() { # files_named PATTERN FOLDER...
    local pattern=$1
    shift
    find "$@" -type f -name "$pattern" 2>/dev/null | LC_ALL=C sort
}

mapfile -t text < <(
    echo "$corpus/alice29.txt"
    files_named '*.txt' /usr/share/vim /usr/share/doc
    find /usr/share/common-licenses -type f | LC_ALL=C sort
)
fill text "${text[@]}"

mapfile -t source < <(files_named '*.h' /usr/include)
fill source "${source[@]}"

grep -rhoaE 'https?://[A-Za-z0-9._~:/?#@!$&*+,;=%-]+' /usr/share /usr/include 2>/dev/null |
    LC_ALL=C sort -u >"$dir/urls.all" || true
fill urls "$dir/urls.all"
rm -f "$dir/urls.all"

mapfile -t html < <(
    echo "$corpus/html"
    files_named '*.html' /usr/share
)
fill html "${html[@]}"

mapfile -t exe < <(
    readlink -f "$(command -v cmake)"
    find /usr/bin -maxdepth 1 -type f -size +1M | LC_ALL=C sort
)
fill exe "${exe[@]}"

mapfile -t binary < <(
    printf '%s\n' /usr/lib/file/magic.mgc /usr/share/misc/magic.mgc "$corpus/kppkn.gtb"
    find /usr/lib -path '*/Encode/*' -name '*.so' | LC_ALL=C sort
)
fill binary "${binary[@]}"

cat "$dir"/{text,source,urls,html,exe,binary} >"$dir/mix"

mapfile -t python < <(find /usr/lib/python3* -maxdepth 2 -name '*.py' 2>/dev/null | LC_ALL=C sort)
fill python "${python[@]}"

mapfile -t compressed < <(files_named '*.gz' /usr/share/doc)
fill compressed "${compressed[@]}"

# generate KIND PERL-CODE: the code prints at least $n bytes from srand(1).
generate() {
    perl -e "srand(1); my \$n = $bytes; $2" | head -c "$bytes" >"$dir/$1"
}
generate table 'my $s = ""; my $i = 0;
    while (length($s) < $n) { $i++;
        $s .= sprintf("%d,%04d-%02d-%02d,%s,%.2f,%d\n", $i, 2000 + int(rand(25)),
            1 + int(rand(12)), 1 + int(rand(28)), ("north", "south", "east", "west")[int(rand(4))],
            rand(10000), int(rand(500))); }
    print $s;'
generate random 'print pack("C*", map { int(rand(256)) } 1 .. $n);'
generate runs+noise 'my $s = "";
    while (length($s) < $n) {
        $s .= chr((0, 0, 32, 255)[int(rand(4))]) x (3 + int(rand(200)));
        $s .= pack("C*", map { int(rand(256)) } 1 .. 1 + int(rand(50))); }
    print $s;'
generate 2-letter 'print join("", map { ("a", "b")[int(rand(2))] } 1 .. $n);'
generate 4-letter 'print join("", map { ("a", "c", "g", "t")[int(rand(4))] } 1 .. $n);'
generate beyond 'my @b = map { int(rand(256)) } 1 .. 4097;
    for (my $i = 4097; $i < $n; $i++) { push @b, rand() < 0.01 ? int(rand(256)) : $b[$i - 4097]; }
    print pack("C*", @b);'

ls -l "$dir"
