# SPDX-License-Identifier: MIT
#
# nibpak_size_probes(): the size probes of size_probe.c, one program per use
# of the library (probe_<use>.elf in the current build folder), for
# tests/firmware/sizes.sh. Shared by the test firmware and the benchmark
# firmware (bench/mcu), each built for one core and level.
set(NIBPAK_SIZE_PROBE_DIR ${CMAKE_CURRENT_LIST_DIR})

function(nibpak_size_probes)
  foreach(probe none word_decoder one_shot_decoder dict_decoder in_place_decoder stream_decoder
      stream_dict_decoder word_and_stream_decoders compressor dict_compressor)
    string(TOUPPER ${probe} define)
    add_executable(probe_${probe} ${NIBPAK_SIZE_PROBE_DIR}/size_probe.c)
    set_target_properties(probe_${probe} PROPERTIES SUFFIX .elf C_STANDARD 99 C_STANDARD_REQUIRED ON
      LINKER_LANGUAGE C)
    target_compile_definitions(probe_${probe} PRIVATE PROBE_${define})
    target_compile_options(probe_${probe} PRIVATE -Wall -Wextra -Wpedantic)
    target_link_libraries(probe_${probe} PRIVATE nibpak c gcc)
    target_link_options(probe_${probe} PRIVATE -nostdlib -nostartfiles -Wl,--gc-sections
      -Wl,-e,probe_entry)
  endforeach()
endfunction()
