/* SPDX-License-Identifier: MIT */
/*
 * dec_rate: the rate of nibpak_dec_buf() on whole streams, for
 * bench/python_bench.py to set beside the Python package's decompress().
 * Not a test.
 *
 *   dec_rate REPS STREAM...
 *
 * Reads each stream file, decodes it REPS times into one buffer of 8 bytes
 * per stream byte (allocated and touched once, as a program that decodes
 * again and again would keep it) and prints one line per file: its name, the
 * decoded size and the median time of a call in nanoseconds.
 */
#define _POSIX_C_SOURCE 199309L
#include <nibpak.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static long long now_ns(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

static int by_value(const void *a, const void *b) {
    long long x = *(const long long *)a, y = *(const long long *)b;
    return (x > y) - (x < y);
}

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: dec_rate REPS STREAM...\n");
        return 1;
    }
    const int reps = atoi(argv[1]);
    if (reps < 1)
        return 1;
    long long *times = malloc(sizeof *times * (size_t)reps);
    for (int i = 2; i < argc; i++) {
        FILE *f = fopen(argv[i], "rb");
        if (f == NULL || fseek(f, 0, SEEK_END) != 0)
            return 1;
        const long size = ftell(f);
        rewind(f);
        uint8_t *in = malloc((size_t)size + 1);
        uint8_t *out = malloc((size_t)size * 8 + 1);
        if (in == NULL || out == NULL || fread(in, 1, (size_t)size, f) != (size_t)size)
            return 1;
        fclose(f);
        memset(out, 0, (size_t)size * 8 + 1);
        int32_t n = 0;
        for (int r = 0; r < reps; r++) {
            const long long start = now_ns();
            n = nibpak_dec_buf(out, (uint32_t)size * 8, in, (uint32_t)size);
            times[r] = now_ns() - start;
            if (n < 0) {
                fprintf(stderr, "dec_rate: %s is not a valid stream\n", argv[i]);
                return 1;
            }
        }
        qsort(times, (size_t)reps, sizeof *times, by_value);
        printf("%s %ld %lld\n", argv[i], (long)n, times[reps / 2]);
        free(in);
        free(out);
    }
    free(times);
    return 0;
}
