// What the message reporter and the file opener need of the simulator's
// top object. The top object (Schedule) registers itself while it lives;
// the assembler and linker programs run without one and so carry nothing
// of the simulator: their reports are printed, not counted, and stop
// nothing.
#pragma once

#include <cstdint>

#include "kernel/node_list.h"

class Report_host {
public:
    // Hands printed text to the host program's output callback, if any.
    virtual void forward_output(const char* text) = 0;
    // The simulated time (a log file notes when it was opened).
    virtual uint64_t time() const = 0;
    // The core cycle a report's header names.
    virtual uint64_t report_cycle() const = 0;
    // sim.error_handle_mode.
    virtual int error_handle_mode() const = 0;
    // Counts an error reported under mode (not 0 or -1) and stops the run
    // or the command files as the mode says.
    virtual void count_error(int mode) = 0;
    // A stop has been asked for: execution ends as soon as it can.
    virtual bool stop_requested() const = 0;
    // Counts a miscompare; the number of those counted before it.
    virtual uint32_t count_miscompare() = 0;
    // The PCI transactor's informational messages are shown
    // (sim.pcit_master_debug or sim.pcit_slave_debug).
    virtual bool pcit_debug() const = 0;
    // The folders where a file named without one is looked for.
    virtual const Node_list<char>* search_path() const = 0;

protected:
    ~Report_host() = default;
};

// The top object while one lives; null before and after.
extern Report_host* report_host;
