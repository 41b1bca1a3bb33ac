#include "chip/pci/pci_ops.h"

#include <cstdio>

#include "kernel/sim/schedule.h"

int pci_display(const char* prefix, char severity, int number, uint32_t mask, const char* text)
{
    int bit;
    switch (severity) {
    case 'E': bit = 0; break;
    case 'W': bit = 1; break;
    case 'I': bit = 2; break;
    case 'D': bit = 3; break;
    default: return 0;
    }
    if (mask & (1u << bit))
        return 0;
    std::printf("%%%c-%s|%d; %s", severity, prefix ? prefix : "", number, text);
    // A model error must fail the run, not only print; it is counted as
    // the simulator counts its own errors, but never stops the run.
    if (severity == 'E' && sched && sched->error_handle_mode != 0 && sched->error_handle_mode != -1)
        ++sched->error_count;
    return 1;
}
