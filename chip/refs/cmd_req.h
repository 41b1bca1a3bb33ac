// The kinds of request a microengine posts on its command-request line
// (Fbox::cmd_req) and the FBI's command-bus arbiter reads.
#pragma once

#include <cstdint>

enum Fbi_req : uint32_t {
    NO_REQ = 0,
    chained_sram_req = 1,
    chained_sdram_req = 2,
    sram_req = 3,
    sdram_req = 4,
    fbi_req = 5,
    pci_req = 6,
};
