// coremon: the core monitor on a core model of its own, clocked by the
// monitor's stand-alone clock.
#include <cstdio>
#include <memory>

#include "core/core_model.h"
#include "core/monitor/dumps.h"
#include "core/monitor/monitor.h"
#include "core/monitor/traces.h"
#include "kernel/state/lw_array.h"
#include "kernel/state/state.h"
#include "platform/help.h"

namespace {

const char usage[] =
    "usage: coremon                                 the monitor's prompt (\"h\" lists its commands)\n"
    "       coremon MODEL PROGRAM [TRACE [CYCLES]]  run PROGRAM from reset, then exit\n"
    "  MODEL    how PROGRAM is loaded: \"full\" (as it is, from address 0), \"B\"... (16-bit\n"
    "           big-endian), \"R\"... (bytes reversed), \"D\"... (DRAM, then the file bs),\n"
    "           \"cprog\" (after the file monitor, at 0x8000, with its symbols);\n"
    "           (\"fullavs\" as \"full\", its banner naming the AVS mode)\n"
    "  PROGRAM  a raw binary file\n"
    "  TRACE    the trace word, hexadecimal (default 0)\n"
    "  CYCLES   the steps to run (default 20000000)\n"
    "The environment variables TCK_BYP and ROM_SEL set those pins (hexadecimal,\n"
    "bit 0; default 1).\n";

}  // namespace

int main(int argc, char** argv)
{
    if (platform::help_asked(argc, argv)) {
        std::fputs(usage, stdout);
        platform::print_manual_pointer(stdout, "coremon");
        return 0;
    }
    auto core = std::make_unique<Core_model>();
    auto boxes = std::make_unique<Monitor_box_storage>();
    monitor_attach(core.get());
    monitor().boxes = boxes.get();
    const int status = monitor_main(argc, argv);
    if (status >= 0)
        return status;
    monitor_command_loop();
    // A pin log or trace still open is put in place; an output that could
    // not be written fails the run.
    monitor().close_tick_file();
    trace_reset();
    const int errors = monitor().output_errors;
    monitor_attach(nullptr);
    return errors ? 1 : 0;
}
