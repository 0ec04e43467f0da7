#!/usr/bin/env bash
# Prints the code size of each size probe of the given firmware build
# folders, one column per folder (core): the .text of the probe less that of
# the empty probe. Usage: tests/firmware/sizes.sh build/fw-m0 build/fw-m4 ...
set -euo pipefail
text() { arm-none-eabi-size -A "$1" | awk '$1 == ".text" { print $2 }'; }
printf '%-26s' probe
for dir in "$@"; do printf ' %10s' "$(basename "$dir")"; done
echo
for probe in word_decoder one_shot_decoder dict_decoder in_place_decoder stream_decoder \
  stream_dict_decoder word_and_stream_decoders compressor dict_compressor; do
  printf '%-26s' "$probe"
  for dir in "$@"; do
    printf ' %10d' $(($(text "$dir/probe_$probe.elf") - $(text "$dir/probe_none.elf")))
  done
  echo
done
