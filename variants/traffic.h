// What the two ZE Rav traffic models share: the bus configuration that
// fb_init sets, the chip's bus signals sampled once per fbus cycle, and the
// short history of them that each MAC keeps (the chip's select lines act a
// sample or two after they change).
#pragma once

#include <cstdint>

namespace traffic {

constexpr int MAX_MACS = 7;  // records kept; fb_init allows 1..6 in use
constexpr int NONE = 8;      // no MAC addressed or polled
constexpr uint32_t UNDRIVEN = 0xDEADBEEF;

struct Bus_config {
    int mode = 0;  // ready-bus protocol mode, 0..3
    int mac_count = 0;
    int wide = 0;  // 64-bit bus
    int no_status = 0;
    int big = 1;
    int print = 0;
    // Samples back at which the select lines are read. The chip's pins
    // latch a select two fbus cycles before the data must be there,
    // however many MACs share the bus: a MAC that answered one sample
    // after the select would lose the first quadword of every packet.
    int delay() const { return 2; }
};

// This cycle's values of the sampled bus signals.
struct Samples {
    uint32_t portctl_l = 15, rdybus = 0, rdyctl_l = 15, rdyctl_4_l = 1, fps = 0, gpio = 0;
    uint32_t fdat_hi = 0, fdat_lo = 0, fbe_hi_l = 15, fbe_lo_l = 15;
    uint32_t sop = 0, eop = 0, sop32_xmit = 0, eop32_xmit = 0, xmit_valid_bits = 0;
};

// The select lines as a MAC saw them: [0] this sample, [k] k samples back.
struct History {
    uint32_t portctl_l[3] = {15, 15, 15};
    uint32_t rdyctl_l[3] = {15, 15, 15};
    uint32_t rdyctl_4_l[3] = {1, 1, 1};
    uint32_t gpio[3] = {0, 0, 0};
    uint32_t fps[2] = {0, 0};
    void shift_in(const Samples& s);
};

const Bus_config& config();
const Samples& samples();
// Writes sim.halt: 1 when a model stops the run, 0 when fd_go or fm_go
// clears it. The write's result.
int set_halt(uint32_t value);
inline void halt()
{
    set_halt(1);
}

}  // namespace traffic
