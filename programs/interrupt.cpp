// SPDX-License-Identifier: MIT
//
// The interrupt handler and the record of the output it may remove.
//
// The handler calls only async-signal-safe functions (lstat, unlink,
// sigaction, raise). It removes the output only when the name still leads to
// the very file this run created (same device and inode, checked with lstat),
// so a file that replaced it under that name, or anything at all before the
// output was created, is never touched. It then restores the default action
// and raises the signal again: the signal stays blocked while the handler
// runs, and is delivered, with its default action, as the handler returns.
#include "interrupt.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

static const int INTERRUPTS[] = {SIGINT, SIGTERM, SIGHUP};

// What the handler reads. `owned` is set only after the other fields, with the
// signals blocked, and cleared before the output is given up.
static volatile sig_atomic_t owned = 0;
static const char *owned_name = nullptr;
static dev_t owned_dev;
static ino_t owned_ino;

static void on_interrupt(int sig) {
    if (owned) {
        struct stat st;
        if (lstat(owned_name, &st) == 0 && st.st_dev == owned_dev && st.st_ino == owned_ino)
            unlink(owned_name);
    }
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    raise(sig);
}

static void interrupt_set(sigset_t *set) {
    sigemptyset(set);
    for (const int sig : INTERRUPTS)
        sigaddset(set, sig);
}

void catch_interrupts(void) {
    struct sigaction act = {};
    act.sa_handler = on_interrupt;
    interrupt_set(&act.sa_mask); // no second interrupt inside the handler
    for (const int sig : INTERRUPTS) {
        struct sigaction old;
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue;
        sigaction(sig, &act, nullptr);
    }
}

void own_output(const char *name, int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0)
        return;
    owned_name = name;
    owned_dev = st.st_dev;
    owned_ino = st.st_ino;
    owned = 1;
}

void disown_output(void) {
    owned = 0;
}

void block_interrupts(void) {
    sigset_t set;
    interrupt_set(&set);
    sigprocmask(SIG_BLOCK, &set, nullptr);
}

void unblock_interrupts(void) {
    sigset_t set;
    interrupt_set(&set);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}
