// The shared library's own part: the wiring that a host program needs and
// the console program does not (the foreign models that hosts and plug-ins
// register are called; the host's console shuts the simulator down).
#include "chip/startup.h"
#include "kernel/dira/dira_services.h"
#include "variants/foreign_models.h"

namespace {

__attribute__((constructor)) void simcore_loaded()
{
    install_foreign_model_calls();
    dira_services.shutdown = sim_shutdown;
}

}  // namespace
