#include "variants/amba_io.h"

#include <atomic>
#include <set>
#include <string>
#include <thread>

#include "chip/chip.h"
#include "kernel/dira.h"
#include "kernel/messages.h"

namespace amba_io {
namespace {

Transport transport = nullptr;

std::set<std::string>& links()
{
    static std::set<std::string> names;
    return names;
}

// The request waits for the transactor on a thread of its own; this
// thread meanwhile clocks the simulation. A request still not served
// after MAX_CYCLES is dropped from the chip's queue, which releases the
// waiting thread, so nothing is left behind.
int serve(const char* chip, int write_request, uint32_t address, uint32_t* value)
{
    if (transport)
        return transport(chip, write_request, address, value);
    std::atomic<bool> done{false};
    int result = 0;
    uint32_t data[8] = {write_request ? *value : 0x00BABABAu};
    std::thread requester([&] {
        result = DIRA_amba_add_req(chip, write_request, address, 4, 1, 0, data, 1);
        done.store(true, std::memory_order_release);
    });
    int cycles = 0;
    while (!done.load(std::memory_order_acquire) && cycles < MAX_CYCLES) {
        DIRA_ExecuteCommandStr("go 1");
        ++cycles;
    }
    if (!done.load(std::memory_order_acquire)) {
        if (Chip* c = find_chip(chip))
            c->ax.queue.clear();
    }
    requester.join();
    if (cycles >= MAX_CYCLES && result == 0) {
        sim_error("AMBA %s at 0x%08X on chip \"%s\" was not served within %d cycles (is the chip "
                  "out of reset?).\n",
                  write_request ? "write" : "read", address, chip, MAX_CYCLES);
        return 0;
    }
    if (!result)
        return 0;
    if (write_request)
        return 1;
    uint32_t word = 0;
    if (DIRA_amba_get_read_data(chip, &word) != 1)
        return 0;
    *value = word;
    return 1;
}

}  // namespace

int setup(const char* chip)
{
    const std::string name = chip ? chip : "";
    if (links().count(name))
        return 1;
    if (!transport && !find_chip(name.c_str())) {
        sim_error("AMBA I/O: there is no chip \"%s\".\n", name.c_str());
        return 0;
    }
    uint32_t ireg_bits = 0xC0000000u;
    if (!serve(name.c_str(), 1, 0xB00401E0u, &ireg_bits))
        return 0;
    links().insert(name);
    return 1;
}

int ready(const char* chip)
{
    return links().count(chip ? chip : "") ? 1 : 0;
}

void release_all()
{
    links().clear();
}

int read(const char* chip, uint32_t address, uint32_t* value)
{
    if (!ready(chip) || !value)
        return 0;
    return serve(chip ? chip : "", 0, address, value);
}

int write(const char* chip, uint32_t address, uint32_t value)
{
    if (!ready(chip))
        return 0;
    return serve(chip ? chip : "", 1, address, &value);
}

int open_read(const char* chip, uint32_t address, uint32_t* value)
{
    return setup(chip) && read(chip, address, value);
}

int open_write(const char* chip, uint32_t address, uint32_t value)
{
    return setup(chip) && write(chip, address, value);
}

void use_transport(Transport fn)
{
    transport = fn;
    links().clear();
}

}  // namespace amba_io
