// Start-up and shut-down of the simulator: what the chipsim program runs
// around its console, and what a host runs through the interface.
#pragma once

#include "kernel/dira/dira.h"

#include <cstdint>

// Entry n is the mask of the n lowest bits (n = 0 .. 32).
extern uint32_t low_bit_masks[33];

// 1 on a little-endian host.
int check_byte_order();

// DIRA_initialize (kernel/dira/dira.h) registers the console commands, creates
// the top object and installs the Ctrl-C handler; prints the banner. 1 when
// the simulator is ready.

// Closes the log files, runs the foreign models' exit hooks, removes the
// Ctrl-C handler and gives the terminal back. Returns 1.
int sim_shutdown();

// The program's exit status for an error count: 255 at most, so that a
// multiple of 256 errors does not read as success.
int exit_status_for(uint32_t error_count);
