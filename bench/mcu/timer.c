/* SPDX-License-Identifier: MIT */
/*
 * SysTick as an instruction counter (see timer.h).
 *
 * The 24-bit counter wraps every 2^24 ticks (about 671 million instructions);
 * its interrupt counts the wraps, and a reading joins the wrap count and the
 * counter. A reading masks interrupts and, when a wrap is already pending
 * (the counter has reloaded but the handler has not run), counts it and reads
 * the counter again, so wrap count and counter always belong together.
 */
#include "timer.h"

#include <stdio.h>

#define SYST_CSR (*(volatile uint32_t *)0xE000E010u)
#define SYST_RVR (*(volatile uint32_t *)0xE000E014u)
#define SYST_CVR (*(volatile uint32_t *)0xE000E018u)
#define SCB_ICSR (*(volatile uint32_t *)0xE000ED04u)

#define CSR_ENABLE 1u
#define CSR_TICKINT 2u
#define CSR_CLKSOURCE 4u /* the processor clock */
#define ICSR_PENDSTSET (1u << 26)
#define RELOAD 0xFFFFFFu

/* The known loop of count_loop.S: 2n + 1 instructions. */
extern void count_loop(uint32_t n);
#define CHECK_ROUNDS 1000000u
/* Readings, calls and the tick resolution add a few dozen instructions. */
#define CHECK_TOLERANCE 100u

static volatile uint32_t wraps;

void systick_handler(void);
void systick_handler(void) {
    wraps++;
}

void timer_start(void) {
    SYST_CSR = 0;
    SYST_RVR = RELOAD;
    SYST_CVR = 0; /* any write clears the counter; it reloads on the next tick */
    SYST_CSR = CSR_ENABLE | CSR_TICKINT | CSR_CLKSOURCE;
    /* Readings start once the counter has reloaded. */
    while (SYST_CVR == 0)
        ;
}

uint64_t timer_now(void) {
    uint32_t w, value;
    __asm__ volatile("cpsid i" ::: "memory");
    w = wraps;
    value = SYST_CVR;
    if (SCB_ICSR & ICSR_PENDSTSET) {
        value = SYST_CVR;
        w++;
    }
    __asm__ volatile("cpsie i" ::: "memory");
    return (((uint64_t)w << 24) + (RELOAD - value)) * TIMER_RESOLUTION;
}

/* Times count_loop(rounds) and prints the outcome; returns 1 when the count
 * is right within the tolerance. */
static int check_loop(uint32_t rounds, const char *what) {
    const uint64_t expected = 2u * (uint64_t)rounds + 1u;
    const uint64_t start = timer_now();
    count_loop(rounds);
    const uint64_t measured = timer_now() - start;
    const uint64_t off = measured > expected ? measured - expected : expected - measured;
    const int ok = off <= CHECK_TOLERANCE;
    printf("timer check: %s of %lu instructions measured as %lu (%s)\n", what,
           (unsigned long)expected, (unsigned long)measured,
           ok ? "ok" : "FAILED: run under qemu-system-arm -icount shift=0");
    return ok;
}

int timer_check(void) {
    if (!check_loop(CHECK_ROUNDS, "a loop"))
        return 0;
    /* The counter first wraps 2^24 ticks after timer_start(), where
     * timer_now() reads (RELOAD + 1) * TIMER_RESOLUTION; this loop ends
     * CHECK_ROUNDS rounds past that point. */
    const uint64_t to_wrap = (uint64_t)(RELOAD + 1u) * TIMER_RESOLUTION - timer_now();
    return check_loop((uint32_t)(to_wrap / 2u) + CHECK_ROUNDS, "a loop across a wrap");
}
