#include "chip/cycle.h"

#include "chip/chip.h"
#include "chip/chip_meta.h"
#include "chip/chip_model.h"
#include "chip/fbox/fbox_meta.h"
#include "chip/pci/pci_eval.h"
#include "chip/refs/meta_tag.h"
#include "chip/sdram/sdram_rest.h"
#include "chip/sram/sram_rest.h"
#include "kernel/dira/dira_services.h"
#include "kernel/messages.h"
#include "kernel/sim/schedule.h"

void (*chip_cycle_trace)(const char* step) = nullptr;

namespace {

// The hook is looked at once per cycle: the cycle is compiled with and
// without its calls.
template <bool On>
struct Step_trace {
    void operator()(const char* step) const
    {
        if constexpr (On)
            chip_cycle_trace(step);
    }
};

// A Data copy without the call: both sides have one width here, and the
// general assignment costs as much again as the rest of the step.
inline void copy_data_words(Data& to, const Data& from)
{
    const int n = from.word_count();
    if (to.width() != from.width()) {
        to = from;
        return;
    }
    uint32_t* w = to.raw_words();
    const uint32_t* r = from.raw_words();
    for (int i = 0; i < n; ++i)
        w[i] = r[i];
}

// A chain's walk, apart: the steps of a chip whose buses rest pay only for
// the look at its epoch, and keep no registers for the walk.
[[gnu::noinline]] void walk_bus_chain(Bus* first)
{
    evaluate_bus_chain(first);
}

// evaluate_bus_chain with its walk out of line. Most domains of most
// owners have no chain at all: that costs a test, not a call.
inline __attribute__((always_inline)) void step_bus_chain(Bus* first)
{
    if (!first)
        return;
    if (first->chain_quiet_epoch == Bus::chain_epoch) {
        ++first->chain_pending;
        return;
    }
    walk_bus_chain(first);
}

// The host's buses of a domain, mostly none: their walk apart.
[[gnu::noinline]] void walk_bus_list(Bus* first)
{
    evaluate_bus_list(first);
}

inline __attribute__((always_inline)) void step_bus_list(Bus* first)
{
    if (first)
        walk_bus_list(first);
}

// Programs the SDRAM pin checker, which a reset left without its timing.
// A failed set-up is reported once; a memory-control write resets the
// checker and allows another try.
void set_up_sdram_checker(Chip& chip)
{
    Sdram_ctl& dc = chip.dc;
    if (chip.sdram_timing->set_sdram_timing_params(
            dc.T_rp_param, dc.T_rcd_param, dc.T_cl_param, dc.T_rrd_param, dc.T_rmin_param, dc.T_rmax_param,
            dc.T_dqm_param, dc.max_burst_size, dc.row_width, dc.col_width))
        chip.art.sdram_timing_initialized = 1;
    else {
        sim_error("Sdram pin checker failed initialization.\n");
        chip.sdram_timing->mark_setup_failed();
    }
}

// Programs the other pin checkers until each has taken its timing. True
// when it found nothing to do: a try with the same inputs does nothing
// either.
bool set_up_pin_checkers(Chip& chip)
{
    Sram_ctl& sc = chip.sc;
    bool idle = true;
    // Until the first access locks it, the SRAM timing follows the settings;
    // a set-up that would take the values it holds again is left out.
    const uint32_t sram_t_cl = sc.art.flow_thru ? 1 : 2;
    if (!chip.sram_timing->locked() &&
        !chip.sram_timing->holds(sram_t_cl, sc.art.sram_hi_lo_en_addr_bit, sc.use_rdy_pin_for_mac_refs)) {
        idle = false;
        if (!chip.sram_timing->set_sram_timing_params(sram_t_cl, sc.art.sram_hi_lo_en_addr_bit,
                                                      sc.use_rdy_pin_for_mac_refs))
            sim_error("Sram pin checker timing definition failed.\n");
    }
    if (!sc.art.flash_ce_addr_bit) {
        idle = false;
        // The flash's chip enable sits above its address bits.
        const uint32_t words = chip.flash_mem ? static_cast<uint32_t>(chip.flash_mem->size()) : 0;
        if (words && (words & (words - 1)) == 0)
            sc.art.flash_ce_addr_bit = static_cast<uint32_t>(__builtin_ctz(words)) - 2;
        else
            sim_error("sc.art.flash_ce_addr_bit not initialized.\n");
    }
    // A refused set-up is reported once and tried again when the settings
    // change; checkers that hold their timing need nothing.
    if (chip.flash_timing->has_timing() && chip.mac_timing->has_timing())
        return idle;
    idle = false;
    // A refused set-up is tried again when its values change: they are
    // compared in every cycle, not watched.
    const uint32_t flash[7] = {sc.art.flash_latency,
                               sc.art.flash_ce_addr_bit,
                               sc.art.flash_ce_assert_delay,
                               sc.art.flash_ce_deassert_delay,
                               sc.art.flash_rdwr_assert_delay,
                               sc.art.flash_rdwr_deassert_delay,
                               0};
    if (chip.flash_timing->needs_setup(flash)) {
        if (!chip.flash_timing->set_flash_timing_params(flash[0], flash[1], flash[2], flash[3], flash[4],
                                                        flash[5], 3))
            sim_error("Flash pin checker failed initialization.\n");
    }
    const uint32_t mac[7] = {sc.art.mac_latency,
                             0,
                             sc.art.mac_ce_assert_delay,
                             sc.art.mac_ce_deassert_delay,
                             sc.art.mac_rdwr_assert_delay,
                             sc.art.mac_rdwr_deassert_delay,
                             sc.use_rdy_pin_for_mac_refs ? 1u : 0u};
    if (chip.mac_timing->needs_setup(mac)) {
        if (!chip.mac_timing->set_mac_timing_params(mac[0], mac[1], mac[2], mac[3], mac[4], mac[5], 3,
                                                    mac[6]))
            sim_error("MAC pin checker failed initialization.\n");
    }
    return idle;
}

// The reset wiring of a chip without the PCI unit, inline: while the level
// stands and the held lines deliver it (reset_wiring_without_pci), a cycle
// only hands the level to the core. The output of a quiet line is its
// default.
inline __attribute__((always_inline)) void step_reset_wiring(Chip& chip)
{
    const auto settled = [](const Delay* d) { return d->quiet() ? d->default_value() : d->output(); };
    const uint32_t core_reset = chip.k.c_reset;
    if (!chip.pci.holds_reset_lines && !chip.art.resets_connected_to_reset_csr && chip.reset_lines_held &&
        chip.reset_lines_level == core_reset && settled(chip.dc.reset) == core_reset &&
        settled(chip.sc.reset) == core_reset) {
        chip.core.c.c_reset = core_reset;
        return;
    }
    reset_wiring_without_pci(chip);
}

// The bandwidth sample of a cycle in a quiet run only counts the cycle
// (see Bandwidth_stats): inline, the rest apart.
inline __attribute__((always_inline)) void step_bandwidth_sample(Chip& chip)
{
    Bandwidth_stats& b = chip.stat;
    if (b.run && chip.lines.cmd_type == b.run_values[0] &&
        chip.delay_lists[CLK_CORE].wake_count() == b.run_wakes) {
        const uint32_t phase = chip.sc.odd_cycle ? 1 : 0;
        ++b.run_cycles[phase];
        b.run_last_phase = phase;
        return;
    }
    sample_bandwidth(chip);
}

// The transactor rests (Amba_xactor::Rest) while the chip's hooks still
// run the cycle that began the rest, nothing wrote a state, and the words
// its wires bind (bind_amba_wires), read here where they live, all read 0
// with nothing queued: the cycle is counted only. (A transactor not
// resting has a write count no state write ever reaches.)
inline __attribute__((always_inline)) bool amba_rest_holds(Chip& chip, void (*cycle)(Amba_xactor&))
{
    Amba_xactor& ax = chip.ax;
    if (ax.rest.by != cycle || ax.rest.writes != state_write_generation)
        return false;
    if ((chip.z.B_WAIT | chip.p.B_WAIT | chip.dc.amba.B_WAIT | chip.sc.amba.B_WAIT | chip.k.c_reset |
         chip.z._W_fiq_to_core | chip.z._W_irq_to_core | chip.art.B_D_drive | chip.core.c.D_SEL |
         static_cast<uint32_t>(ax.queue.count())) != 0)
        return false;
    ++ax.rest.cycles;
    return true;
}

// Plain: the settings of the rarely run steps are as after init (see
// cycle_is_plain); their tests are compiled out.
template <bool Traced, bool Plain>
inline __attribute__((always_inline)) int core_cycle(Chip& chip)
{
    Chip_controls& art = chip.art;
    Sram_ctl& sc = chip.sc;
    Sdram_ctl& dc = chip.dc;
    Chip_lines& l = chip.lines;
    const Step_trace<Traced> trace;
    // The engines' list is found when a step needs it (again, for a chip
    // without engines): a chip whose engines rest as one needs it in no
    // step.
    Fbox* fboxes = nullptr;
    const auto engines = [&chip, &fboxes]() {
        if (!fboxes)
            fboxes = fbox_list(&chip);
        return fboxes;
    };
    // 2.
    if (!Plain && art.amba_dira_enable && art.kbox_enable)
        sim_error("Amba transactor enabled at the same time the core is enabled.\n");
    // 3. Pin checkers, until their timing has taken effect. The SDRAM
    // checker's flag is looked at every cycle (a write of the controller's
    // memory-control registers resets the checker: every cycle while the
    // controller is held in reset); the others are not tried again after a
    // try that found nothing to do, until what it reads changes.
    if (!art.sdram_timing_initialized && !chip.sdram_timing->setup_failed())
        set_up_sdram_checker(chip);
    if (!(pin_setup_hoist && chip.pin_setup_writes == state_write_generation &&
          chip.pin_setup_seen == pin_setup_epoch) &&
        set_up_pin_checkers(chip)) {
        chip.pin_setup_writes = state_write_generation;
        chip.pin_setup_seen = pin_setup_epoch;
    }
    // 4. Latch the buses driven last cycle, advance the lines.
    step_bus_chain(chip.bus_lists[CLK_CORE]);
    chip.delay_lists[CLK_CORE].propagate();
    // 5. (the chip's default drives are the lines' kernel defaults)
    // 6.
    art.fbox_odd_cycle = art.fbox_odd_cycle == 0 ? 1 : 0;

    // ---- first halves ----
    // 7.
    Fbox_rest_group& fbox_rest = chip.fbox_rest;
    if constexpr (Traced) {
        // Each engine's own half is traced.
        fbox_rest_group_end(fbox_rest);
        for (Fbox* f = engines(); f; f = f->next) {
            trace("fbox_state_update");
            fbox_state_update(*f);
        }
    } else if (!fbox_rest_group_edge(fbox_rest)) {
        fboxes = fbox_list(&chip);
        fbox_state_update_list(fboxes);
    }
    // 8. Nobody drives the core's data bus yet.
    art.B_D_drive = 0;
    // 9.
    if (Plain || chip.fbi.art.enable) {
        trace("fbi_state_update");
        fbi_state_update(chip.fbi);
    }
    // 10. The core's bus words as the first halves below latch them, while
    // a memory controller rests (a resting peripheral unit alone saves
    // less than the look costs). No first half drives them: the
    // controllers drive the data bus in their second halves.
    // A settled SDRAM controller may rest uncalled: it is called in neither
    // half, and its pins stand for the pin checker meanwhile. (Its enable
    // moves only with a reset or a write from outside, which end the
    // uncalled rest.)
    uint32_t dc_stretch = 0;
    if (dc.rest.settled | sc.rest.on) {
        core_bus_watch_update(chip.core_bus_watch, chip.core.c, art.B_D, bus_word_changes);
        if (sdram_rests_uncalled(dc))
            dc_stretch = dc.rest.stretch;
    } else {
        core_bus_watch_pass(chip.core_bus_watch);
    }
    chip.fbi.odd_cycle ^= 1;
    dc.odd_cycle ^= 1;
    if (Plain || dc.art.enable) {
        trace("sdram_state_update");
        if (!dc_stretch)
            sdram_state_update(chip.dc);
    }
    // 11.
    sram_follow_enable(sc);
    sc.odd_cycle ^= 1;
    sc.even_cycle = sc.odd_cycle ^ 1;
    if (sc.art.enable) {
        trace("sram_state_update");
        if (!sram_pass_first_half(sc))
            sram_state_update(chip.sc);
    }
    // 12.
    if (Plain || art.zbox_enable) {
        trace("periph_state_update");
        periph_state_update(chip.z);
    }
    // 13.
    if (!Plain && (art.trickbox_enable || art.pci_enable)) {
        trace("trick_box_cycle");
        trick_box_cycle(chip.trick);
    }
    // 14.
    if (Plain || !chip.pci.art_enable) {
        trace("reset_wiring_without_pci");
        step_reset_wiring(chip);
    } else {
        release_reset_wiring(chip);
    }
    // 15.
    if (!Plain && art.kbox_enable) {
        trace("clock_gen_first_half");
        clock_gen_first_half(chip.k);
    }

    // ---- second halves ----
    // 16. (the pull data lines' defaults are kernel defaults)
    // 17. The microengines' reset lines carry the chip's reset level unless
    // the reset wiring already put the reset register there (their kernel
    // default follows the level).
    if (art.fake_reset != chip.fbox_reset_level) {
        chip.fbox_reset_level = art.fake_reset;
        for (Fbox* f = engines(); f; f = f->next)
            f->reset_input->set_default(art.fake_reset, Delay::DEFAULT_LAST);
    }
    bool fbox_checks = false;
    if constexpr (Traced) {
        for (Fbox* f = engines(); f; f = f->next) {
            if (f->art.enable) {
                trace("fbox_cycle");
                fbox_checks |= fbox_cycle(*f);
            }
        }
    } else if (!fbox_rest_group_cycle(fbox_rest)) {
        fbox_checks = fbox_cycle_list(engines());
        if (fbox_rest.wanted && fbox_all_rest)
            fbox_rest_group_look(fbox_rest, engines());
    }
    // 18.
    dc.idle_defaults.follow(Plain ? 1 : dc.art.enable);
    sc.idle_defaults.follow(sc.art.enable);
    if (Plain || dc.art.enable) {
        trace("sdram_cycle");
        if (!dc_stretch)
            sdram_cycle_inline(chip.dc);
    }
    if (sc.art.enable) {
        trace("sram_cycle");
        if (!sram_pass_second_half(sc))
            sram_cycle(chip.sc);
    }
    // 19.
    if (Plain || art.zbox_enable) {
        trace("periph_cycle");
        periph_cycle(chip.z);
    }
    // 20. Whether or not the FBI is enabled.
    trace("fbi_cycle");
    fbi_cycle(chip.fbi);
    // 21.
    if (!Plain && chip.pci.art_enable) {
        trace("pci_sim");
        pci_sim(chip.pci, 0);
    }
    // 22.
    if (!Plain && art.kbox_enable) {
        trace("clock_gen_second_half");
        clock_gen_second_half(chip.k);
    }
    // 23. (A quiet line's next stage is its default: no call.)
    const Delay& push_data = *l.sbus_push_data;
    l.sbus_push_data_copy = push_data.quiet() ? push_data.default_value() : delay_next_stage(push_data);
    // 24.
    trace("sample_bandwidth");
    step_bandwidth_sample(chip);
    // 25. (A resting transactor's cycle is counted only.)
    if (Plain || art.amba_dira_enable) {
        void (*const amba_cycle)(Amba_xactor&) = chip_env_hooks.amba_master_cycle;
        if ((Traced || !amba_rest_holds(chip, amba_cycle)) && amba_cycle) {
            trace("amba_master_cycle");
            amba_cycle(chip.ax);
        }
    }
    // 26.
    if (!Plain && art.amba_meta_valid) {
        trace("amba_meta_compare");
        amba_meta_compare(chip);
    }
    // 27. Slow-port write: the SRAM data bus onto the flash/MAC data bus.
    if (!sc.slow_en_l && !sc.lo_en_l)
        l.flash_mac_data->magic_deposit(sc.sram_data_bus.to_unsigned());
    // 28.
    trace("sdram_pin_check_cycle");
    sdram_pin_check_cycle(*chip.sdram_timing, dc_stretch);
    // 29.
    if (!sc.odd_cycle) {
        trace("sram_pin_check_cycle");
        if (sram_pin_check_cycle(*chip.sram_timing) == 1)
            sc.sram_data_bus_copy = sc.sram_data_bus;
    }
    // 30.
    trace("flash_pin_check_cycle");
    flash_pin_check_cycle(*chip.flash_timing);
    // 31.
    if (chip.mac_mem) {
        trace("mac_pin_check_cycle");
        const int r = mac_pin_check_cycle(*chip.mac_timing);
        if (sc.art.use_mac_rdy_pin)
            sc.hi_en_l = (r == 1 || r == 2) ? 0 : 1;
    }
    // 32. Slow-port read.
    if (!sc.slow_en_l && sc.lo_en_l && !sc.odd_cycle) {
        sc.sram_data_bus = static_cast<int>(l.flash_mac_data->value);
        sc.sram_data_bus_copy = sc.sram_data_bus;
    }
    // 33. (Only when an engine's cycle left checks due.)
    if (fbox_checks || !fbox_end_check_flags)
        for (Fbox* f = engines(); f; f = f->next)
            if (f->art.enable)
                fbox_end_of_cycle_checks(*f);
    // 34.
    if (!dc.odd_cycle)
        copy_data_words(*dc.sdram_data_bus_copy, *dc.sdram_data_bus);
    return 1;
}

}  // namespace

namespace {

// A traced cycle is rare: one copy, apart.
[[gnu::noinline]] int traced_core_cycle(Chip& chip)
{
    return core_cycle<true, false>(chip);
}

// The settings the plain cycle takes as known. Only writes from outside the
// models (deposits, restores, commands) and the chip's reset set them, and
// each of those moves the state write count.
bool cycle_is_plain(const Chip& chip)
{
    const Chip_controls& art = chip.art;
    return art.amba_dira_enable && art.zbox_enable && !art.kbox_enable && !art.trickbox_enable &&
           !art.pci_enable && !art.amba_meta_valid && !chip.pci.art_enable && chip.dc.art.enable &&
           chip.fbi.art.enable;
}

// Looks at the settings again after a write from outside; true when the
// cycle may run plain.
[[gnu::noinline]] bool replan_cycle(Chip& chip)
{
    chip.cycle_plan_writes = state_write_generation;
    if (!cycle_is_plain(chip))
        return false;
    chip.plain_cycle_writes = state_write_generation;
    return true;
}

// Inlined into the core domain step too: the step of a board of one chip
// then saves its registers once, not once in the step and again in the
// chip's cycle.
inline __attribute__((always_inline)) int core_cycle_of(Chip& chip)
{
    // 1. A disabled chip keeps every state.
    if (!chip.art.enable)
        return 1;
    if (chip_cycle_trace)
        return traced_core_cycle(chip);
    if (chip_cycle_plain && (chip.plain_cycle_writes == state_write_generation ||
                             (chip.cycle_plan_writes != state_write_generation && replan_cycle(chip))))
        return core_cycle<false, true>(chip);
    return core_cycle<false, false>(chip);
}

}  // namespace

int chip_core_cycle(Chip& chip)
{
    return core_cycle_of(chip);
}

namespace {

// The ZE Rav and PCI steps of a chip, inlined into the domain steps (a
// step of an idle chip is a few checks: the call cost as much again).
inline __attribute__((always_inline)) void fbus_step_of(Chip& chip)
{
    step_bus_chain(chip.bus_lists[CLK_FBUS]);
    fbi_fbus_step_ends(chip.fbi, chip.delay_lists[CLK_FBUS].steps());
    chip.delay_lists[CLK_FBUS].propagate();
    if (chip.fbi.art.enable) {
        fbus_step(chip.fbi.fbus);
    } else {
        fbus_release_pins(chip.fbi.fbus);
    }
}

inline __attribute__((always_inline)) void pci_step_of(Chip& chip)
{
    step_bus_chain(chip.bus_lists[CLK_PCI]);
    chip.delay_lists[CLK_PCI].propagate();
    if (chip.pci.art_enable)
        pci_sim(chip.pci, 2);
}

}  // namespace

int chip_fbus_cycle(Chip& chip)
{
    fbus_step_of(chip);
    return 1;
}

int chip_pci_cycle(Chip& chip)
{
    pci_step_of(chip);
    return 1;
}

namespace {

// Core steps run so far, and their count at the last ZE Rav step.
uint64_t core_steps = 0;
uint64_t core_steps_at_fbus = 0;
bool fbus_step_deferred = false;

// The ZE Rav step of the board and its chips: inline in the domain step,
// which runs it every time but the rare deferred one.
inline __attribute__((always_inline)) void fbus_domain_work()
{
    core_steps_at_fbus = core_steps;
    // Mostly a board connects no pins: the walk is not called then.
    if (sched->pin_connections.head())
        sched->copy_pin_connections();
    step_bus_list(dira_interface_buses(CLK_FBUS));
    if (Board* b = board())
        step_bus_chain(b->bus_lists[CLK_FBUS]);
    for (Chip* c = chip_list(); c; c = c->next())
        if (c->model_built())
            fbus_step_of(*c);
}

// The deferred step, run at the end of the core step of its time.
[[gnu::noinline]] void run_fbus_domain_step()
{
    fbus_domain_work();
}

}  // namespace

void core_domain_step()
{
    // Buses a host added before the board stood come first, as they would
    // head the board's list.
    step_bus_list(dira_interface_buses(CLK_CORE));
    if (Board* b = board())
        step_bus_chain(b->bus_lists[CLK_CORE]);
    for (Chip* c = chip_list(); c; c = c->next())
        if (c->model_built())
            core_cycle_of(*c);
    Meta_tag::free_retired();
    ++core_steps;
    if (fbus_step_deferred) {
        fbus_step_deferred = false;
        run_fbus_domain_step();
    }
}

void fbus_domain_step()
{
    // Clocks of equal periods tick at the same times, and the event order
    // there alternates: two ZE Rav steps would follow each other with no
    // core step between, and the ZE Rav side would overwrite what it hands
    // the core side before the core side took it (and find the core
    // side's lines undriven). Such a step waits for the core step of its
    // own time.
    if (core_steps == core_steps_at_fbus && sched->new_clock_cycle(CLK_CORE)) {
        fbus_step_deferred = true;
        return;
    }
    fbus_domain_work();
}

namespace {

// The chips' PCI steps between the bus transactor's two clock hooks: apart,
// so that a step without the transactor keeps fewer registers.
[[gnu::noinline]] void pcit_pci_step()
{
    pcit_clock_hook(1);
    if (chip_env_hooks.pcit_outstanding_master_ops)
        sched->pcit_outstanding_master_ops = chip_env_hooks.pcit_outstanding_master_ops();
    for (Chip* c = chip_list(); c; c = c->next())
        if (c->model_built())
            pci_step_of(*c);
    pcit_clock_hook(2);
}

}  // namespace

void pci_domain_step()
{
    Board* b = board();
    step_bus_list(dira_interface_buses(CLK_PCI));
    if (b)
        step_bus_chain(b->bus_lists[CLK_PCI]);
    if (b && b->pcit.enable && chip_list()) {
        pcit_pci_step();
        return;
    }
    for (Chip* c = chip_list(); c; c = c->next())
        if (c->model_built())
            pci_step_of(*c);
}
