// SPDX-License-Identifier: MIT
//
// Removal of a partial output when a run is interrupted. A stream has no end
// marker, so one cut short by Ctrl-C or `kill` would decode without complaint
// to a truncated file: on SIGINT, SIGTERM or SIGHUP the output that this run
// created is removed, and the program then dies of the same signal, so that
// its parent sees the signal (a shell: status 128 + its number).
#ifndef NIBPAK_PROGRAMS_INTERRUPT_H
#define NIBPAK_PROGRAMS_INTERRUPT_H

// Installs the handler for SIGINT, SIGTERM and SIGHUP, leaving alone each of
// them that the program was started with ignored (as under nohup). Call once,
// at the start of main, before any output is created.
void catch_interrupts(void);

// Records `name`, just created by this run as the open file `fd`, as the
// output to remove on an interrupt. The caller blocks the signals (below)
// from before the creation to after this call, so that no interrupt finds
// the file created but not recorded. `name` must outlive the run (argv).
void own_output(const char *name, int fd);

// The output is settled (complete, kept on purpose, or being removed by the
// program itself): an interrupt from now on removes nothing.
void disown_output(void);

// Holds back SIGINT, SIGTERM and SIGHUP, or lets them through again (a signal
// that came meanwhile is then delivered).
void block_interrupts(void);
void unblock_interrupts(void);

#endif
