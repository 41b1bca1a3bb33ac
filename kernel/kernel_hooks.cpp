/*
 * Defines the one shared hook table; every entry starts out null.
 */
#include "kernel/kernel_hooks.h"

Kernel_hooks kernel_hooks;
