#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
#
# Builds the small-message benchmark in a Release tree (BUILD_DIR, default
# build/messages-bench) and runs it: one run prints the whole table, for
# seed SEED (default 2) and MESSAGES training and test messages per set
# (default 2000). Installs Debian's zlib1g-dev, libzstd-dev and liblz4-dev
# first when they are missing (as root, or through sudo). Not a test.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${BUILD_DIR:-build/messages-bench}

need=()
for pkg in zlib1g-dev libzstd-dev liblz4-dev pkg-config; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ]; then
  echo "== installing what is missing: ${need[*]}"
  as_root=()
  [ "$(id -u)" = 0 ] || as_root=(sudo)
  "${as_root[@]}" apt-get update -qq
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -qq --no-install-recommends "${need[@]}"
fi

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DNIBPAK_BUILD_TESTS=OFF -DNIBPAK_BENCH=ON \
  >/dev/null
cmake --build "$build" -j"${JOBS:-2}" --target nibpak_messages_bench >/dev/null
"$build/bench/messages/messages" "${SEED:-2}" "${MESSAGES:-2000}"
