// SPDX-License-Identifier: MIT
//
// Token encoder (internal): turns the window's unencoded bytes into stream
// words under the parity rule. See token_encoder.cpp.
#ifndef NIBPAK_COMPRESSOR_TOKEN_ENCODER_H
#define NIBPAK_COMPRESSOR_TOKEN_ENCODER_H

#include "context.h"

#include <stdint.h>

// Lays n literal bytes (0..31) out as one literal run at out and returns the
// bytes written: 0 for n = 0, n + 1 for odd n, n + 2 for even n. The caller
// guarantees room (32 bytes at most).
uint16_t write_literals(uint8_t *out, const uint8_t *lits, uint16_t n);

// Encodes the bytes at in (inside the window, at its read position) while
// *remaining > lookahead, writing whole items only into out_cap bytes at out.
// Lowers *remaining by the bytes consumed and returns the bytes written. With
// lookahead 0 it goes on to the last byte and then writes the pending
// literals, when they fit.
uint32_t encode_tokens(nibpak_ctx *ctx, uint8_t *out, uint32_t out_cap, const uint8_t *in,
                       uint32_t *remaining, uint32_t lookahead);

// Encodes the window's unencoded bytes with encode_tokens() and moves
// win_read past everything consumed. Returns the bytes written.
uint32_t encode_window(nibpak_ctx *ctx, uint8_t *out, uint32_t out_cap, uint32_t lookahead);

#endif
