#include "variants/amba_io.h"

#include <set>
#include <string>

#include "chip/amba/amba_xactor.h"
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

// The request goes into the chip's queue without waiting, and this thread
// clocks the simulation until the transactor has served it: taken from
// the queue and off the bus, and for a read its data arrived. No second
// thread waits on the queue, so an access also works from inside a
// command that holds the simulator's lock. A request still not served
// after MAX_CYCLES is dropped from the queue.
int serve(const char* chip, int write_request, uint32_t address, uint32_t* value)
{
    if (transport)
        return transport(chip, write_request, address, value);
    Chip* c = find_chip(chip);
    if (!c)
        return 0;
    Amba_xactor& ax = c->ax;
    uint32_t word = 0;
    if (!write_request)
        DIRA_amba_get_read_data(chip, &word);  // a read's data is its own, not an earlier one's
    uint32_t data[8] = {write_request ? *value : 0x00BABABAu};
    if (DIRA_amba_add_req(chip, write_request, address, 4, 1, 0, data, 0) != 1)
        return 0;
    auto served = [&] {
        return ax.queue.count() == 0 && !ax.curr_waiting && !ax.curr_valid &&
               (write_request || ax.last_read_valid);
    };
    int cycles = 0;
    do {
        DIRA_ExecuteCommandStr("go 1");
        ++cycles;
    } while (!served() && cycles < MAX_CYCLES);
    if (!served()) {
        ax.queue.clear();
        sim_error("AMBA %s at 0x%08X on chip \"%s\" was not served within %d cycles (is the chip "
                  "out of reset?).\n",
                  write_request ? "write" : "read", address, chip, MAX_CYCLES);
        return 0;
    }
    if (write_request)
        return 1;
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
