// PCI master streams as load_pcit_data reads them, into the PCI bus
// transactor of a simulator session (pcit_init(2) after the chip is
// built): the input is the stream file. A stream that is refused queues
// nothing, not even the chip's configuration writes; one that is taken
// queues those four and every operation it holds, each on its master.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "chip/pcit/pcit.h"
#include "fuzz/harness.h"
#include "kernel/sim/schedule.h"

namespace {

fuzz::Session* session = nullptr;

void init_transactor()
{
    fuzz::run("pcit_init(2);");
}

// The operations the loader says it queued.
uint64_t ops_loaded(const std::string& said)
{
    uint64_t total = 0;
    const std::string key = "PCIT load:  master #";
    for (size_t at = said.find(key); at != std::string::npos; at = said.find(key, at + 1)) {
        int master = 0, ops = 0;
        if (std::sscanf(said.c_str() + at + key.size(), "%d loaded with %d ops", &master, &ops) == 2)
            total += uint64_t(ops);
    }
    return total;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init_process("pcit_data");
    fuzz::start_simulator();
    session = new fuzz::Session(init_transactor);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::write_file("stream.bin", data, size);
    const int before = Pcit_PendingCount(0);
    const uint32_t outstanding = sched->pcit_outstanding_master_ops;
    fuzz::output().clear();
    const uint32_t errors = fuzz::errors();
    fuzz::run("load_pcit_data stream");
    const std::string said = fuzz::output();
    if (fuzz::errors() != errors) {
        if (said.find("nothing was loaded") == std::string::npos)
            fuzz::fail("a stream was refused without a clear error:\n%s", said.c_str());
        if (Pcit_PendingCount(0) != before || sched->pcit_outstanding_master_ops != outstanding)
            fuzz::fail("a refused stream queued %d commands", Pcit_PendingCount(0) - before);
    } else {
        const uint64_t ops = ops_loaded(said);
        if (uint64_t(Pcit_PendingCount(0)) != uint64_t(before) + 4 + ops)
            fuzz::fail("a stream of %llu operations queued %d commands", static_cast<unsigned long long>(ops),
                       Pcit_PendingCount(0) - before);
    }
    session->reset();
    return 0;
}
