// Inside the PCI unit's evaluation: the record one evaluator run works
// on and the modules' two halves. Each module's file holds its clocked
// rules (read entry values from E, write S) and its combinational rules
// (read and write S through set(), which records a change for the settle
// test).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "chip/pci/pci_core.h"
#include "chip/pci/pci_dma.h"
#include "chip/pci/pci_ops.h"

// What the evaluator reads from outside the unit, gathered once per call.
struct Pci_inputs {
    uint32_t asb_data = 0;   // art.B_D
    uint32_t asb_dsel = 0;   // bit 1 of c.D_SEL
    uint32_t asb_write = 0;  // c.B_WRITE
    uint32_t asb_size = 0;   // c.B_SIZE
    uint32_t asb_addr = 0;   // c.B_A
    uint32_t asb_burst = 0;  // c.B_BS
    uint32_t pci_ad = 0, pci_cbe = 0, pci_par = 0, pci_frame = 0, pci_irdy = 0;
    uint32_t pci_trdy = 0, pci_stop = 0, pci_devsel = 0, pci_perr = 0, pci_serr = 0;
    uint32_t pci_idsel = 0, pci_rst = 0, pci_cfn = 0, pci_req = 0, pci_gnt = 0, pci_irq = 0;
    uint32_t dskew_clk = 0;
    uint32_t board_reset_l = 0;
    uint32_t cmd_bus[4] = {};  // the command bus' words, bit 0 in word 0
    uint32_t cmd_type = 0;
    uint32_t cmd_type_valid = 0;
    // The SDRAM controller's lines toward the unit, at their next stage.
    uint32_t sdr_push_data = 0, sdr_data_push = 0, sdr_req_taken = 0, sdr_par_err = 0;
    uint32_t sdr_push_ctx = 0, sdr_pull_ctx = 0;
};

struct Pci_write {
    uint32_t* at;
    uint32_t value;
};
constexpr int PCI_MAX_PENDING = 1024;

// The blocks that read each signal word (pci_track.h).
extern const std::array<Pci_touch, sizeof(Pci_sigs) / sizeof(uint32_t)> pci_sig_touch
    __attribute__((visibility("hidden")));
// A word outside the signal block: a wide signal's or a RAM's.
void pci_note_wide_change(Pci_core& core, const uint32_t* at);

struct Pci_ctx {
    Pci_core& core;
    Pci_sigs& S;        // current values
    const Pci_sigs& E;  // entry values of a clocked pass
    const Pci_inputs& in;
    // Modules whose inputs did not move skip their pass (the unit's switch
    // and the shortcut's, read once a pass).
    const bool skips_passes = core.skips_passes();
    bool changed = false;
    // Writes of a clocked pass, applied when the pass ends, so that every
    // rule reads the values held at entry.
    Pci_write* pending = nullptr;
    int pending_count = 0;

    // A combinational assignment; a new value marks the pass as unsettled.
    // S is the unit's own block (core.s), so a rule's word is found in the
    // readers' table by an offset known when the rule is compiled.
    void set(uint32_t& state, uint32_t v)
    {
        // The block's address is read before the store, so that a row of
        // assignments reads it once.
        const uint32_t* const block = reinterpret_cast<const uint32_t*>(&S);
        if (state != v) {
            state = v;
            changed = true;
            const size_t i = static_cast<size_t>(&state - block);
            if (i < sizeof(Pci_sigs) / sizeof(uint32_t)) [[likely]]
                core.touch(pci_sig_touch[i]);
            else
                pci_note_wide_change(core, &state);
        }
    }
    // A clocked write; notes whether it changes the register (every rule
    // reads the entry values, so the compare is with the value it will
    // replace).
    void put(uint32_t& state, uint32_t v)
    {
        pending[pending_count++] = {&state, v};
        put_changed |= state != v;
    }
    bool put_changed = false;
    // A clocked write that is left out when it would not change the
    // register (one write per register and pass); notes that a register
    // of the DMA side moved.
    bool dma_moved = false;
    void apply()
    {
        for (int i = 0; i < pending_count; ++i) {
            if (*pending[i].at != pending[i].value) {
                *pending[i].at = pending[i].value;
                core.note_change(pending[i].at);
            }
        }
        pending_count = 0;
    }
    // Edges of the clocks as this clocked pass sees them.
    bool any_edge() const { return true; }
    bool core_rise() const { return !S._last_K__CORE_CLK_H_OUT && S.K__CORE_CLK_H_OUT; }
    bool core_fall() const { return S._last_K__CORE_CLK_H_OUT && !S.K__CORE_CLK_H_OUT; }
    bool icore_rise() const { return !S._last_C__ICORE_CLK_H_OUT && S.C__ICORE_CLK_H_OUT; }
    bool bus_rise() const { return !S._last_K__BUSCLK_H_OUT && S.K__BUSCLK_H_OUT; }
    bool bus_fall() const { return S._last_K__BUSCLK_H_OUT && !S.K__BUSCLK_H_OUT; }
    bool pci_rise() const { return !S._last_B__PCI_CLK_H_OUT && S.B__PCI_CLK_H_OUT; }
    bool pci_fall() const { return S._last_B__PCI_CLK_H_OUT && !S.B__PCI_CLK_H_OUT; }
    bool fast_rise() const { return !S._last_B__PCI_CLK_FAST && S.B__PCI_CLK_FAST; }
    // A message of the model.
    void display(char severity, const char* text) const
    {
        core.comb_spoke = true;
        ++core.said;
        pci_display(core._DISPLAY_PREFIX, severity, pci_message_number_value(), S._DISABLE_DISPLAY, text);
    }
    static int pci_message_number_value();
};

inline void Pci_core::note_change(const uint32_t* at)
{
    const size_t i = static_cast<size_t>(at - reinterpret_cast<const uint32_t*>(&s));
    if (i < sizeof(Pci_sigs) / sizeof(uint32_t)) [[likely]]
        touch(pci_sig_touch[i]);
    else
        pci_note_wide_change(*this, at);
}

inline uint32_t b0(uint32_t v)
{
    return v & 1;
}
inline void pci_upd(Pci_ctx& c, uint32_t& state, uint32_t v)
{
    if (state != v) {
        c.put(state, v);
        c.dma_moved = true;
    }
}
inline uint32_t nb0(uint32_t v)
{
    return ~v & 1;
}

// Input section and output assembly (connections to the chip).
void pci_input_section(Pci_ctx& c);
void pci_input_deskew(Pci_ctx& c);
void pci_input_pins(Pci_ctx& c);
void pci_output_assembly(Pci_ctx& c);
// Modules, in evaluation order.
void pci_asb_clock(Pci_ctx& c);
void pci_asb_bridge_clock(Pci_ctx& c);
void pci_asb_phase_clock(Pci_ctx& c);
void pci_asb_comb(Pci_ctx& c);
void pci_asb_bus_comb(Pci_ctx& c);
void pci_asb_decode_comb(Pci_ctx& c);
void pci_asb_load_comb(Pci_ctx& c);
void pci_asb_command_comb(Pci_ctx& c);
void pci_asb_read_port(Pci_ctx& c);
void pci_abiu_clock(Pci_ctx& c);  // core rising edge only
void pci_abiu_comb(Pci_ctx& c);
void pci_tboxif_clock(Pci_ctx& c);
void pci_tboxif_comb(Pci_ctx& c);
void pci_reset_clock(Pci_ctx& c);
void pci_reset_comb(Pci_ctx& c);
// PCI protocol engine: target, master, address/data path, delayed reads,
// bus arbiter. The combinational halves run decode first, outputs last;
// pci_engine_clock and pci_engine_comb run them all, or nothing while
// they would change nothing (may_skip false: always).
void pci_engine_clock(Pci_ctx& c, bool may_skip);
void pci_engine_comb(Pci_ctx& c, bool may_skip);
void pci_psm_tgt_clock(Pci_ctx& c);
void pci_psm_decode_comb(Pci_ctx& c);
void pci_psm_tgt_comb(Pci_ctx& c);
void pci_psm_mas_clock(Pci_ctx& c);
void pci_psm_mas_comb(Pci_ctx& c);
void pci_pda_clock(Pci_ctx& c);
void pci_pda_decode_comb(Pci_ctx& c);
void pci_pda_comb(Pci_ctx& c);
void pci_pcs_clock(Pci_ctx& c);
void pci_pcs_comb(Pci_ctx& c);
void pci_parb_clock(Pci_ctx& c);
void pci_parb_comb(Pci_ctx& c);
void pci_csr_hold_clock(Pci_ctx& c);
void pci_csr_hold_comb(Pci_ctx& c);
void pci_cfg_clock(Pci_ctx& c);
void pci_cfg_comb(Pci_ctx& c);
void pci_regs_clock(Pci_ctx& c);
void pci_regs_comb(Pci_ctx& c);
void pci_intc_clock(Pci_ctx& c);
void pci_intc_comb(Pci_ctx& c);
void pci_intc_regs_clock(Pci_ctx& c);
void pci_intc_prescale_clock(Pci_ctx& c);
void pci_intc_irq_comb(Pci_ctx& c);
void pci_intc_prescale_comb(Pci_ctx& c);
void pci_intc_timers_comb(Pci_ctx& c);
void pci_ibq_clock(Pci_ctx& c);
void pci_ibq_comb(Pci_ctx& c);
void pci_obq_clock(Pci_ctx& c);
void pci_obq_comb(Pci_ctx& c);
void pci_pfdq_clock(Pci_ctx& c);
void pci_pfdq_comb(Pci_ctx& c);
void pci_afoq_clock(Pci_ctx& c);
void pci_afoq_comb(Pci_ctx& c);
void pci_afiq_clock(Pci_ctx& c);
void pci_afiq_comb(Pci_ctx& c);
void pci_dma_chan_clock(Pci_ctx& c);
void pci_dma_chan_comb(Pci_ctx& c);
void pci_dma_write_data_comb(Pci_ctx& c);
void pci_dma_select_comb(Pci_ctx& c);
void pci_dma_chan_a_state(Pci_ctx& c);
void pci_dma_chan_a_writes(Pci_ctx& c);
void pci_dma_chan_a_reads(Pci_ctx& c);
void pci_dma_chan_b_state(Pci_ctx& c);
void pci_dma_chan_b_writes(Pci_ctx& c);
void pci_dma_chan_b_reads(Pci_ctx& c);
void pci_dma_chan_out_comb(Pci_ctx& c);
void pci_dma_reset_clock(Pci_ctx& c);
void pci_dma_chan_a_messages(Pci_ctx& c);
void pci_dma_chan_a_registers(Pci_ctx& c);
void pci_dma_chan_a_controls(Pci_ctx& c);
void pci_dma_chan_b_messages(Pci_ctx& c);
void pci_dma_chan_b_registers(Pci_ctx& c);
void pci_dma_chan_b_controls(Pci_ctx& c);
void pci_dma_pair_clock(Pci_ctx& c);
void pci_dma_select_clock(Pci_ctx& c);
void pci_dma_mover_clock(Pci_ctx& c);
void pci_dma_mover_comb(Pci_ctx& c);
void pci_dma_machines_comb(Pci_ctx& c);
void pci_dma_outbound_comb(Pci_ctx& c);
void pci_dma_align_clock(Pci_ctx& c);
void pci_dma_align_comb(Pci_ctx& c);
void pci_dma_burst_comb(Pci_ctx& c);
void pci_dma_rotate_comb(Pci_ctx& c);
void pci_dma_adder_comb(Pci_ctx& c);
void pci_dma_burst_clock(Pci_ctx& c);
void pci_dma_hold_clock(Pci_ctx& c);
void pci_dma_adder_clock(Pci_ctx& c);
void pci_sdrif_clock(Pci_ctx& c);
void pci_sdrif_port_clock(Pci_ctx& c);
void pci_sdrif_data_clock(Pci_ctx& c);
void pci_sdrif_comb(Pci_ctx& c);
void pci_pins_clock(Pci_ctx& c);
void pci_pins_latch(Pci_ctx& c);
void pci_pins_enable(Pci_ctx& c);
// The queues' halves without their skips (pci_skip.h), and the DMA
// request interface's rising edge with its own edge test: blocks of the
// tracked evaluation (pci_blocks.inc).
void pci_ibq_rules_clock(Pci_ctx& c);
void pci_ibq_rules_comb(Pci_ctx& c);
void pci_obq_rules_clock(Pci_ctx& c);
void pci_obq_rules_comb(Pci_ctx& c);
void pci_pfdq_core_clock(Pci_ctx& c);
void pci_pfdq_write_clock(Pci_ctx& c);
void pci_pfdq_pci_clock(Pci_ctx& c);
void pci_pfdq_out_clock(Pci_ctx& c);
void pci_pfdq_writer_comb(Pci_ctx& c);
void pci_pfdq_reader_comb(Pci_ctx& c);
void pci_afoq_main_clock(Pci_ctx& c);
void pci_afoq_entry_clock(Pci_ctx& c);
void pci_afoq_rules_comb(Pci_ctx& c);
void pci_afiq_rules_clock(Pci_ctx& c);
void pci_afiq_rules_comb(Pci_ctx& c);
void pci_tboxif_rise_clock(Pci_ctx& c);
