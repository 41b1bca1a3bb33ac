// The data memory box's control: the next-state terms of its one-hot state
// machine, the busy and done handshakes, and the bus-ownership terms, each
// a function of the state signals and the look-up results as they stand.
#pragma once

#include <cstdint>

struct Core_signals;

// The state machine's next-state terms, one per state latch.
struct Mbox_next_states {
    uint32_t didle = 0, dlevel1 = 0, dlevel2 = 0, dlookup = 0, dmiss = 0;
    uint32_t dfull = 0, d_wb_stall = 0, sb_stall = 0, sign_ext_slip = 0, castout_hit_bubble = 0;
};

// The handshakes the issue and execute boxes wait on.
struct Mbox_handshakes {
    uint32_t busy_dc = 0, busy_dcb = 0, busy = 0;
    uint32_t dvalid = 0, st_done = 0;
    uint32_t op_done_dcb = 0, op_done_dc = 0, op_done = 0;
};

// The next-state terms; the idle term reads m_busy as last computed.
Mbox_next_states mbox_control_next_states(const Core_signals& c);
// The handshakes (formed while phiA is low).
Mbox_handshakes mbox_control_handshakes(const Core_signals& c);
// The store-done handshake alone.
uint32_t mbox_control_store_done(const Core_signals& c);
// The ownership latch's set term and its first kill term.
uint32_t mbox_control_bus_access_set(const Core_signals& c);
uint32_t mbox_control_bus_access_kill1(const Core_signals& c);
