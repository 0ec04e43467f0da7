/* SPDX-License-Identifier: MIT */
/* Compiled as C99: keeps the public header free of C++. */
#include "nibpak.h"

int nibpak_c_header_check(void) {
    nibpak_dec d;
    uint8_t out[16];
    nibpak_dec_init(&d);
    return (int)nibpak_dec_word(&d, out, 0x0041, out) + nibpak_dec_pending(&d) +
           (NIBPAK_MAX_LITERALS == 1 + 2 * NIBPAK_MAX_PAIRS ? 0 : 1);
}
