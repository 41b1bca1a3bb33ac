// The bus's central arbiter and the random-request generator.
#include "chip/pcit/pcit_bus.h"

namespace {

int priority(const Pcit_bus& b, int device)
{
    return b.dev[device].cfg.priority;
}

}  // namespace

// Device 0 starts as both the owner and the parking device, with the entries of gnt at 1 until
// PcitA_Grant runs.
void PcitA_Init(Pcit_bus& b)
{
    Pcit_arbiter& a = b.arb;
    a.exclusion = 0;
    a.owner = 0;
    a.hold = 0;
    a.park = 0;
    for (int32_t& g : a.gnt)
        g = 1;
}

// The GNT pin is device 0's grant, while the gnt array serves the other masters. With d == -1
// nobody holds the bus, and a pending exclusion stays in force until a device is granted.
void PcitA_Grant(Pcit_bus& b, int d)
{
    Pcit_arbiter& a = b.arb;
    if (d == -1) {
        a.owner = -1;
        a.owner_priority = -1;
        b.pins.GNT = 1;
        for (int j = 1; j <= b.masters; ++j)
            a.gnt[j] = 1;
        return;
    }
    a.owner = d;
    a.owner_priority = priority(b, d);
    if (d == 0) {
        b.pins.GNT = 0;
        for (int j = 1; j <= b.masters; ++j)
            a.gnt[j] = 1;
    } else {
        b.pins.GNT = 1;
        for (int j = 0; j <= b.masters; ++j)
            a.gnt[j] = j == d ? 0 : 1;
    }
    // Granting a device ends the exclusion and redraws the hold limit as a power of two from 1 to
    // 256: a draw of 20 gives 1 << 2 = 4 clocks.
    if (a.exclusion) {
        a.exclusion = 0;
        a.excluded = -1;
        a.hold = 0;
        ++b.seed;
        pcit_srand(b, b.seed);
        a.hold_limit = 1 << (pcit_rand(b) % 9);
    }
}

void PcitA_Arbitrate(Pcit_bus& b)
{
    Pcit_arbiter& a = b.arb;
    // The low phase only latches the requests; the high phase decides from them.
    if (b.pins.CLK == 0) {
        a.req[0] = static_cast<int32_t>(b.pins.REQ);
        for (int j = 1; j <= b.masters; ++j)
            a.req[j] = static_cast<int32_t>(b.dev[j].m.REQ);
        return;
    }
    // A reported system error lasts one clock.
    if (b.s.SERR == 0)
        b.pins.SERR = 1;
    // Time spent parked does not count towards the hold limit.
    if (a.owner == a.park && ((a.park == 0 && b.pins.GNT == 0) || a.park == -1))
        a.hold = 0;
    else
        ++a.hold;
    if (a.hold >= a.hold_limit) {
        a.hold = 0;
        a.exclusion = 1;
        a.excluded = a.owner;
    }
    int best = -1;
    int best_priority = -1;
    for (int j = 0; j <= b.masters; ++j) {
        if (a.exclusion && j == a.excluded)
            continue;
        // The strict comparison gives a tie to the lowest device number.
        if (a.req[j] == 0 && priority(b, j) > best_priority) {
            best = j;
            best_priority = priority(b, j);
        }
    }
    // With no owner the winner is granted at once. On an idle bus a change of owner first passes
    // through -1; on a busy bus it is direct.
    if (a.owner == -1) {
        PcitA_Grant(b, best == -1 ? a.park : best);
    } else if (best == -1) {
        if (!b.bus_idle || a.owner == a.park)
            PcitA_Grant(b, a.park);
        else
            PcitA_Grant(b, -1);
    } else if (best_priority == a.owner_priority) {
        // the owner keeps the bus
    } else if (b.bus_idle) {
        PcitA_Grant(b, -1);  // the new device is granted a clock later
    } else {
        PcitA_Grant(b, best);
    }
}

void PcitA_SetRandomRequests(Pcit_bus& b, int percentage, int max_hold)
{
    b.rnd.percentage = percentage;
    b.rnd.max_hold = max_hold;
    for (int32_t& c : b.rnd.countdown)
        c = 0;
}

void PcitA_RandomRequests(Pcit_bus& b)
{
    Pcit_random& r = b.rnd;
    if (r.percentage <= 0)
        return;
    pcit_srand(b, static_cast<uint32_t>(pcit_rand(b) + r.seed_offset));
    uint32_t mask = 0x7FF;
    // A hold of at least one update, whatever the maximum says.
    const int span = r.max_hold > 0 ? 2 * r.max_hold : 1;
    // A positive countdown is the updates a request still has to run, and -1 means idle. With
    // max_hold 4 the span is 8, so holds last 1 to 8 updates, starting at the update after the
    // draw.
    for (int bit = 1; bit <= 6; ++bit) {
        int32_t& c = r.countdown[bit - 1];
        if (c > 0) {
            mask &= ~(1u << bit);
            --c;
        }
        if (c < 0 && pcit_rand(b) % 100 < r.percentage)
            c = pcit_rand(b) % span + 1;
        if (c == 0)
            c = -1;
    }
    r.mask = static_cast<int32_t>(mask);
    // The AND can only pull request lines low; one already low stays low.
    b.pins.REQ &= mask;
}
