// coremon: the core monitor on a core model of its own, clocked by the
// monitor's stand-alone clock.
#include <memory>

#include "core/core_model.h"
#include "core/monitor/dumps.h"
#include "core/monitor/monitor.h"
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
    monitor_attach(nullptr);
    return 0;
}
