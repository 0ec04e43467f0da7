#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
#
# Peak resident memory of the three programs on 1 MiB and on 256 MiB of
# input, to show that it does not grow with the input. Not a test: it builds
# Release in build/peak-memory, measures each run with a tiny wait4() wrapper
# (ru_maxrss of the child, so nothing beyond a C++ compiler is needed), checks
# each round trip with cmp, prints a table and fails when a program's peak on
# 256 MiB exceeds its peak on 1 MiB by more than 1 MiB. Peaks of one program
# vary by a hundred KiB or so from run to run (pages of the C library that a
# run happens to touch); keeping even 1/256 of the input would add 1 MiB.
#
# Inputs: random bytes (incompressible) and zero bytes (the most compressible).
# nibpak and nibunpak run on both at both sizes. nibbrute tries up to 4096
# distances per position, which on 256 MiB of random bytes would take hours,
# so at 256 MiB it runs on zero bytes only (where its nearest candidate is
# always a full match); at 1 MiB it runs on both.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/peak-memory
slack_kib=1024

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DNIBPAK_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"${JOBS:-2}" >/dev/null
c++ -O2 -o "$build/peak_rss" -x c++ - <<'EOF'
// Runs argv[1..] with standard output discarded; prints the child's peak
// resident memory in KiB; exits with the child's status.
#include <fcntl.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
int main(int argc, char **argv) {
    if (argc < 2)
        return 2;
    const pid_t pid = fork();
    if (pid == 0) {
        const int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, 1);
        execv(argv[1], argv + 1);
        _exit(127);
    }
    int status = 0;
    struct rusage ru;
    if (pid < 0 || wait4(pid, &status, 0, &ru) != pid)
        return 2;
    printf("%ld\n", ru.ru_maxrss);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
EOF

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# measure NAME PROGRAM IN OUT: one run, one table row; leaves OUT in place.
measure() {
    local start ms kib
    start=$(date +%s%N)
    kib=$("$build/peak_rss" "$build/$2" "$3" "$4")
    ms=$((($(date +%s%N) - start) / 1000000))
    printf '%-10s %-22s %8s KiB %7d.%d s\n' "$2" "$1" "$kib" $((ms / 1000)) $((ms % 1000 / 100))
    echo "$2 $5 $kib" >>"$work/peaks"
}

printf '%-10s %-22s %12s %11s\n' program input "peak RSS" time
for size in 1 256; do
    for kind in random zeros; do
        in="$work/$kind-$size"
        if [ "$kind" = random ]; then
            head -c "${size}M" /dev/urandom >"$in"
        else
            head -c "${size}M" /dev/zero >"$in"
        fi
        measure "$kind, $size MiB" nibpak "$in" "$in.nib" "$size"
        measure "$kind, $size MiB stream" nibunpak "$in.nib" "$in.out" "$size"
        cmp "$in" "$in.out"
        rm -f "$in.out"
        if [ "$kind" = zeros ] || [ "$size" = 1 ]; then
            measure "$kind, $size MiB" nibbrute "$in" "$in.brute" "$size"
            cmp "$in.nib" "$in.brute"
        fi
        rm -f "$in" "$in.nib" "$in.brute"
    done
done

# Largest peak per program and size; the 256 MiB one may exceed the 1 MiB one
# by page-level noise only.
status=0
for prog in nibpak nibunpak nibbrute; do
    small=$(awk -v p="$prog" '$1 == p && $2 == 1 && $3 > m { m = $3 } END { print m }' "$work/peaks")
    large=$(awk -v p="$prog" '$1 == p && $2 == 256 && $3 > m { m = $3 } END { print m }' "$work/peaks")
    verdict="does not grow"
    if [ $((large - small)) -gt "$slack_kib" ]; then
        verdict="GROWS"
        status=1
    fi
    printf '%-10s peak %6s KiB on 1 MiB, %6s KiB on 256 MiB: %s\n' "$prog" "$small" "$large" "$verdict"
done
exit "$status"
