/* SPDX-License-Identifier: MIT */
/*
 * buffer_roundtrip: compresses a buffer held in memory with one call and
 * restores it with another.
 *
 * The output buffer is sized with NIBPAK_COMPRESS_BOUND, which no input of
 * that length can exceed, so nibpak_compress_buf() cannot run out of room.
 * nibpak_dec_buf() gets exactly the original length as its capacity: a
 * stream that would decode to more is refused, never written past the end.
 */
#include <nibpak.h>

#include <stdio.h>
#include <string.h>

#define TEXT_SIZE 4000

int main(void) {
    static uint8_t text[TEXT_SIZE];
    static uint8_t packed[NIBPAK_COMPRESS_BOUND(TEXT_SIZE)];
    static uint8_t restored[TEXT_SIZE];
    static const char line[] = "a line of text that repeats, as lines of text often do\n";
    uint32_t i;
    uint32_t packed_size;
    int32_t restored_size;

    for (i = 0; i < TEXT_SIZE; i++)
        text[i] = (uint8_t)line[i % (sizeof line - 1)];

    packed_size = nibpak_compress_buf(packed, sizeof packed, text, TEXT_SIZE);
    if (packed_size == NIBPAK_COMPRESS_ERROR) {
        fprintf(stderr, "buffer_roundtrip: compression failed (out of memory)\n");
        return 1;
    }

    restored_size = nibpak_dec_buf(restored, sizeof restored, packed, packed_size);
    if (restored_size != TEXT_SIZE || memcmp(restored, text, TEXT_SIZE) != 0) {
        fprintf(stderr, "buffer_roundtrip: the round trip failed\n");
        return 1;
    }

    printf("buffer_roundtrip: %u bytes -> %u bytes -> %d bytes, round trip ok\n",
           (unsigned)TEXT_SIZE, (unsigned)packed_size, (int)restored_size);
    return 0;
}
