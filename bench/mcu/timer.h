/* SPDX-License-Identifier: MIT */
/*
 * Instruction counts on the emulated MPS2 boards, read from SysTick.
 *
 * Under `qemu-system-arm -icount shift=0` every instruction advances the
 * virtual clock by exactly one nanosecond, and SysTick, run from the
 * processor clock, counts that clock: so the ticks between two readings give
 * the instructions executed between them, exactly and the same on every run.
 * These are instructions, not cycles: a real core takes more cycles for
 * loads, taken branches and multiplies than for other instructions.
 */
#ifndef BENCH_MCU_TIMER_H
#define BENCH_MCU_TIMER_H

#include <stdint.h>

/* Starts SysTick on the processor clock, counting down from 0xFFFFFF, with
 * an interrupt at each wrap that counts it. Call once before timer_now(). */
void timer_start(void);

/* A reading of the timer, in instructions since an arbitrary origin. Two
 * readings around some code differ by the instructions the code executed,
 * give or take the resolution of one tick (TIMER_RESOLUTION instructions)
 * and the few instructions of the reading itself. */
uint64_t timer_now(void);

/* Instructions per tick: the boards' processor clock is 25 MHz, so a tick is
 * 40 virtual nanoseconds. */
#define TIMER_RESOLUTION 40u

/* Times count_loop() over a known number of instructions, 2,000,001, then
 * again across the first wrap of the counter (about 671 million
 * instructions after timer_start(), some seconds of emulation); prints what
 * it measured and returns 1 when both counts are right within a tiny
 * tolerance (100 instructions), 0 otherwise: when the emulator runs without
 * `-icount shift=0`, when the clock differs, or when wraps are miscounted. */
int timer_check(void);

#endif
