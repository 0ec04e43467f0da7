/* SPDX-License-Identifier: MIT */
/*
 * Start-up code of the firmware: the vector table and the reset handler.
 *
 * The table holds the initial stack pointer, the reset handler and the
 * handlers of the core's exceptions up to SysTick. Every exception but
 * SysTick reports a fault and ends the run with status 2, so that a fault
 * shows as a failure rather than as a hang; SysTick goes to
 * systick_handler(), which a firmware that runs the timer defines (without
 * one, a SysTick interrupt is a fault too). The reset handler copies the
 * initial values of .data from flash to RAM, clears .bss, opens the
 * semihosting console of the C library and runs main(), whose result becomes
 * the exit status of the emulator. In a build for a core's FPU (-mfloat-abi
 * softfp or hard), it first turns the FPU on, which is off at reset: the C
 * library of such a build uses its registers, and the first use of a
 * disabled FPU is a fault.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

/* Set by mps2.ld. */
extern uint32_t __data_load__[], __data_start__[], __data_end__[];
extern uint32_t __bss_start__[], __bss_end__[], __stack_top__[];

extern void initialise_monitor_handles(void);
extern int main(void);

void reset_handler(void);
void fault_handler(void);
void systick_handler(void) __attribute__((weak, alias("fault_handler")));

struct vector_table {
    uint32_t *stack_top;
    /* Exceptions 1 to 15: reset, NMI, HardFault, MemManage, BusFault,
     * UsageFault, four reserved, SVCall, DebugMonitor, one reserved, PendSV,
     * SysTick. */
    void (*handlers[15])(void);
};

__attribute__((section(".vectors"), used)) const struct vector_table vectors = {
    __stack_top__,
    {reset_handler, fault_handler, fault_handler, fault_handler, fault_handler, fault_handler, 0, 0,
     0, 0, fault_handler, fault_handler, 0, fault_handler, systick_handler}};

void reset_handler(void) {
#ifdef __ARM_FP
    /* CPACR: full access to the coprocessors 10 and 11, the FPU; the barriers
     * let the next instructions see it. */
    *(volatile uint32_t *)0xE000ED88u |= 0xFu << 20;
    __asm__ volatile("dsb\n\tisb" ::: "memory");
#endif
    const uint32_t *from = __data_load__;
    for (uint32_t *to = __data_start__; to < __data_end__;)
        *to++ = *from++;
    for (uint32_t *p = __bss_start__; p < __bss_end__;)
        *p++ = 0;
    initialise_monitor_handles();
    exit(main());
}

void fault_handler(void) {
    puts("fw: FAULT (an exception without a handler)");
    exit(2);
}
