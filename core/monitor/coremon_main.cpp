// coremon: the core monitor on a core model of its own, clocked by the
// monitor's stand-alone clock.
#include <memory>

#include "core/core_model.h"
#include "core/monitor/dumps.h"
#include "core/monitor/monitor.h"
#include "core/monitor/traces.h"
#include "kernel/state/lw_array.h"
#include "kernel/state/state.h"

int main(int argc, char** argv)
{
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
