// The foreign-model plug-in's state service (the simulation's states
// served to the model server) as the model server can call it, over the
// simulator session every harness starts from: the first byte picks the
// procedure, the rest is its argument as it travels. The calls come from
// the host the service answers (loopback).
#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "fuzz/harness.h"
#include "fuzz/rpc_driver.h"
#include "remote/protocol/rs_state.h"
#include "remote/proxymodel/state_service.h"

namespace {

fuzz::Session* session = nullptr;
std::unique_ptr<fuzz::Rpc_driver> driver;

remote::Host_address loopback()
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    remote::Host_address h;
    std::memcpy(&h.addr, &a, sizeof a);
    h.len = sizeof a;
    return h;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init_process("proxymodel_rpc");
    fuzz::start_simulator();
    session = new fuzz::Session;
    driver = std::make_unique<fuzz::Rpc_driver>(TL5400PROG, TL5400VERSION,
                                                proxymodel::state_dispatcher(loopback()));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    {
        fuzz::Time_budget budget;
        driver->call(data[0] % 21, data + 1, size - 1);
    }
    session->reset();
    return 0;
}
