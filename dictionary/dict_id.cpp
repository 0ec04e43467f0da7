// SPDX-License-Identifier: MIT
//
// The identity of a dictionary: nibpak_dict_id().
//
// The identity is the CRC-32 of the bytes that the dictionary calls use, the
// last min(dict_len, 4096): the checksum that zlib, PNG and Ethernet share
// (reflected polynomial 0xEDB88320, initial value and final xor 0xFFFFFFFF),
// so that any language reproduces it with its own library.
//
// Algorithm
//   The CRC register is shifted four bits at a time through a table of the
//   16 remainders of a nibble: two lookups per byte. The table takes 64
//   bytes of read-only data instead of the usual 1 KiB of a byte-wide table,
//   which suits a microcontroller that checks the identity of a dictionary
//   in its flash; on a Cortex-M0 a byte costs about a dozen instructions, so
//   a 4096-byte dictionary about 50,000.
#include "nibpak.h"

#include <stdint.h>

namespace {

// NIBBLE_REMAINDERS[n]: the register after shifting in the four bits of n
// (the low four bits of the register xor the data) with the reflected
// polynomial 0xEDB88320.
constexpr uint32_t NIBBLE_REMAINDERS[16] = {
    0x00000000u, 0x1DB71064u, 0x3B6E20C8u, 0x26D930ACu, 0x76DC4190u, 0x6B6B51F4u,
    0x4DB26158u, 0x5005713Cu, 0xEDB88320u, 0xF00F9344u, 0xD6D6A3E8u, 0xCB61B38Cu,
    0x9B64C2B0u, 0x86D3D2D4u, 0xA00AE278u, 0xBDBDF21Cu,
};

} // namespace

uint32_t nibpak_dict_id(const uint8_t *dict, uint32_t dict_len) {
    if (dict == nullptr)
        return 0;
    // The calls use the last NIBPAK_MAX_DIST bytes; the identity covers the same.
    if (dict_len > NIBPAK_MAX_DIST) {
        dict += dict_len - NIBPAK_MAX_DIST;
        dict_len = NIBPAK_MAX_DIST;
    }
    uint32_t crc = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < dict_len; i++) {
        crc ^= dict[i];
        crc = (crc >> 4) ^ NIBBLE_REMAINDERS[crc & 15u];
        crc = (crc >> 4) ^ NIBBLE_REMAINDERS[crc & 15u];
    }
    return crc ^ 0xFFFFFFFFu;
}
