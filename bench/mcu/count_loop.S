/* SPDX-License-Identifier: MIT */
/*
 * A loop of exactly known length, against which the firmware checks its
 * instruction counts: count_loop(n), n >= 1, runs its two-instruction body
 * n times and returns, 2n + 1 instructions from its first to its last.
 * Thumb code that every Cortex-M core runs (ARMv6-M and up).
 */
    .syntax unified
    .thumb
    .text
    .global count_loop
    .type count_loop, %function
    .thumb_func
count_loop:
1:  subs r0, r0, #1
    bne 1b
    bx lr
    .size count_loop, . - count_loop
