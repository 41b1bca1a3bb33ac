// A request for the AMBA bus-master transactor, as the tests queue them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "chip/amba/amba_xactor.h"

namespace chip_test {

using Request = std::array<uint32_t, AMBA_REQ_WORDS>;

inline Request req(uint32_t write, uint32_t address, uint32_t size, uint32_t burst, uint32_t npbc = 0,
                   std::vector<uint32_t> data = {})
{
    Request r{};
    r[AMBA_WRITE] = write;
    r[AMBA_ADDRESS] = address;
    r[AMBA_SIZE] = size;
    r[AMBA_BURST] = burst;
    for (size_t i = 0; i < data.size() && i < 8; ++i)
        r[AMBA_DATA + i] = data[i];
    r[AMBA_NPBC] = npbc;
    return r;
}

}  // namespace chip_test
