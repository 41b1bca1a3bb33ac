// simserver's ONC RPC procedures (program 1689) as a client on the network
// can call them, over the simulator session every harness starts from: the
// first byte picks the procedure, the rest is its argument as it travels.
// Two procedures are not driven: the one that starts the remote console
// (it calls the client back on a thread of its own) and the one that names
// the client's host (it resolves any name it is given). Console lines that
// run away are stopped as in the console harness.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "fuzz/harness.h"
#include "fuzz/rpc_driver.h"
#include "remote/protocol/rs_sim.h"
#include "remote/simserver/sim_service.h"

namespace {

fuzz::Session* session = nullptr;
std::unique_ptr<fuzz::Rpc_driver> driver;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init_process("simserver_rpc");
    fuzz::start_simulator();
    session = new fuzz::Session;
    driver = std::make_unique<fuzz::Rpc_driver>(TL5400PROG, TL5400VERSION, simserver::dispatcher());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint32_t proc = data[0] % 42;
    if (proc == TL_START_CONSOLE || proc == TL_CLIENT_HOST)
        return 0;
    {
        fuzz::Time_budget budget;
        driver->call(proc, data + 1, size - 1);
    }
    session->reset();
    return 0;
}
