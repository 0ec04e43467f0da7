/* SPDX-License-Identifier: MIT */
/*
 * decode_in_place: unpacks a stream in the buffer that holds it, as a boot
 * loader unpacks an image: one buffer for the stream and its output.
 *
 * The stream is loaded at the end of a buffer of the output's size plus
 * NIBPAK_INPLACE_MARGIN of it (here it is made by nibpak_compress_buf(); on a
 * device it would be read from flash or a link), and nibpak_dec_inplace()
 * decodes it to the buffer's start. The output grows towards the stream bytes
 * still to be read and never overtakes them: with that margin every stream
 * that the compressor writes decodes, so RAM for the output and a few bytes
 * suffices instead of output plus stream.
 */
#include <nibpak.h>

#include <stdio.h>
#include <string.h>

#define IMAGE_SIZE 6000

int main(void) {
    static uint8_t image[IMAGE_SIZE];
    static uint8_t packed[NIBPAK_COMPRESS_BOUND(IMAGE_SIZE)];
    /* The one buffer of the device: the image and the margin. */
    static uint8_t ram[IMAGE_SIZE + NIBPAK_INPLACE_MARGIN(IMAGE_SIZE)];
    uint32_t i;
    uint32_t packed_size;
    int32_t size;

    /* An image of a table and a counter, the kind of data firmware holds. */
    for (i = 0; i < IMAGE_SIZE; i++)
        image[i] = i % 64 < 48 ? (uint8_t) "0123456789abcdef"[i % 16] : (uint8_t)(i / 64);

    packed_size = nibpak_compress_buf(packed, sizeof packed, image, IMAGE_SIZE);
    if (packed_size == NIBPAK_COMPRESS_ERROR) {
        fprintf(stderr, "decode_in_place: compression failed (out of memory)\n");
        return 1;
    }

    /* Load the stream at the end of the buffer, then decode it in place. */
    memcpy(ram + sizeof ram - packed_size, packed, packed_size);
    size = nibpak_dec_inplace(ram, sizeof ram, packed_size);
    if (size != IMAGE_SIZE || memcmp(ram, image, IMAGE_SIZE) != 0) {
        fprintf(stderr, "decode_in_place: the image was not restored\n");
        return 1;
    }

    printf("decode_in_place: %u-byte stream -> %d bytes in a buffer of %u bytes, ok\n",
           (unsigned)packed_size, (int)size, (unsigned)sizeof ram);
    return 0;
}
