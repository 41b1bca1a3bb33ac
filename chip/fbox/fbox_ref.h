// The per-cycle steps of the microengine's reference side, as the two
// halves call them. Each is a test of whether there is anything to do,
// inlined into the half, in front of the work in fbox_ref.cpp: most cycles
// of most microengines have no reference in the pipeline and no transfer
// on the buses.
#pragma once

#include <cstddef>
#include <cstring>

#include "chip/fbox/fbox.h"
#include "kernel/state/state.h"

#pragma GCC visibility push(hidden)

void fbox_drive_ref_latch_work(Fbox& f);
void fbox_ref_claim_p1_work(Fbox& f);
void fbox_ref_packet_p3_work(Fbox& f);
void fbox_ref_transfer_edge_work(Fbox& f);
void fbox_ref_latch_load_work(Fbox& f);
void fbox_ref_latch_valid_work(Fbox& f);
void fbox_record_wakeups_work(Fbox& f);
// The word in p2 claimed a latch in p1: its request goes out now.
void fbox_post_request(Fbox& f);

#pragma GCC visibility pop

// Step 2 of the combinational half: a granted latch goes onto the command
// bus. grants: the grant line's value this half. (The half cleared the
// latches' clears as it started.)
inline void fbox_drive_ref_latch(Fbox& f, uint32_t grants)
{
    Fbox_ctl& c = f.ctl;
    if ((grants >> f.number) & 1) {
        fbox_drive_ref_latch_work(f);
        return;
    }
    c.next_ref_latch_drv_select = c.ref_latch_drv_select;
}

// Step 8: the latch claim of the word in p1, and the request of the word in
// p2 that claimed one.
inline void fbox_ref_claim_p1(Fbox& f)
{
    Fbox_ctl& c = f.ctl;
    // (Neither the request nor the claim moves p1's latch select.)
    const uint32_t p1_select = c.p1_ref_latch_ld_select;
    if (c.p2_ref_latch_ld_select != p1_select)
        fbox_post_request(f);
    // The reference class flags of p1 are those of its word's entry (the
    // decode wrote them this half); most words are no reference.
    if (f.p1_entry->references && !c.p1_abort) {
        fbox_ref_claim_p1_work(f);
        return;
    }
    // (The half cleared the latches' sets as it started.)
    c.p1_packet_type = 0;
    c.new_p1_ref_latch_ld_select = p1_select;
}

// Step 8: the packet of the word in p3.
inline void fbox_ref_packet_p3(Fbox& f)
{
    const Fbox_ctl& c = f.ctl;
    // (The half cleared the packet type as it started.) The reference class flags are adjacent words, read in pairs; most
    // words are no reference.
    static_assert(offsetof(Fbox_ctl, p3_tfifo_uword) ==
                  offsetof(Fbox_ctl, p3_mem_uword) + 4 * sizeof(uint32_t));
    uint64_t classes[2];
    std::memcpy(classes, &c.p3_mem_uword, sizeof classes);
    if ((classes[0] | classes[1] | c.p3_tfifo_uword) && !c.p3_abort)
        fbox_ref_packet_p3_work(f);
}

// The transfer lines still sit quiet at the defaults they had when the
// handshakes went quiet (another line of their list woke meanwhile).
inline bool fbox_transfer_lines_unchanged(const Fbox& f)
{
    for (int i = 0; i < 8; ++i) {
        const Delay* d = f.xfer_lines[i];
        if (d && (!d->quiet() || d->default_value() != f.xfer_defaults[i]))
            return false;
    }
    return true;
}

// Clock edge, step 4: the transfer handshakes. writes is the state-write
// count now (read once for the engines of a list).
inline void fbox_ref_transfer_edge(Fbox& f, uint64_t writes)
{
    // Quiet handshakes keep the write count they went quiet at, and a list
    // (an empty one when no line is bound): one compare for each.
    if (f.xfer_quiet_writes == writes) {
        const uint64_t wakes = f.xfer_lines_list->wake_count();
        if (wakes == f.xfer_quiet_wakes)
            return;
        if (fbox_transfer_lines_unchanged(f)) {
            f.xfer_quiet_wakes = wakes;
            return;
        }
    }
    fbox_ref_transfer_edge_work(f);
}

// Clock edge, step 5: the word leaving p3 loads the latch it claimed.
inline void fbox_ref_latch_load_edge(Fbox& f)
{
    if (f.ctl.p3_ref_latch_ld_select != f.ctl.p2_ref_latch_ld_select)
        fbox_ref_latch_load_work(f);
}

// The words of a pair of adjacent states as one: the tests below look at
// several flags at once.
inline uint64_t fbox_word_pair(const uint32_t* first)
{
    uint64_t v;
    std::memcpy(&v, first, sizeof v);
    return v;
}
static_assert(offsetof(Fbox_ctl, ref_latch_pong_valid) ==
              offsetof(Fbox_ctl, ref_latch_ping_valid) + sizeof(uint32_t));
static_assert(offsetof(Fbox_ctl, ref_latch_pong_set) ==
              offsetof(Fbox_ctl, ref_latch_ping_set) + sizeof(uint32_t));
// (The record's groups hold plain words, one after another; the art group
// is not of standard layout only for its arrays.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(Fbox_art, pong_allocated_but_not_valid) ==
              offsetof(Fbox_art, ping_allocated_but_not_valid) + sizeof(uint32_t));
#pragma GCC diagnostic pop
static_assert(offsetof(Fbox_ctl, clr_sig_mask_3) ==
              offsetof(Fbox_ctl, clr_sig_mask_0) + 3 * sizeof(uint32_t));

// Clock edge, step 9: the latch valid bits.
inline void fbox_ref_latch_valid_edge(Fbox& f)
{
    const Fbox_ctl& c = f.ctl;
    if (fbox_word_pair(&c.ref_latch_ping_valid) | fbox_word_pair(&c.ref_latch_ping_set) |
        fbox_word_pair(&f.art.ping_allocated_but_not_valid))
        fbox_ref_latch_valid_work(f);
}

// Step 9: the wake-ups of the signals that the contexts consumed.
inline void fbox_record_wakeups(Fbox& f)
{
    constexpr uint64_t tracked = SIG_SRAM | SIG_SDRAM | SIG_FBI | SIG_INTER_THREAD | SIG_REC_CTL | SIG_PCI;
    const Fbox_ctl& c = f.ctl;
    if ((fbox_word_pair(&c.clr_sig_mask_0) | fbox_word_pair(&c.clr_sig_mask_2)) & (tracked | tracked << 32))
        fbox_record_wakeups_work(f);
}
