// The monitor's stand-alone clock and bus: the chip's clock rules for the
// core, and the memory as the slave that answers the core's bus.
#include "core/core_model.h"
#include "core/monitor/monitor.h"

namespace {

// The clocks of this half as the core sees them.
void drive_clocks(Monitor_clock& k, Core_signals& c)
{
    const uint32_t iclk = k.rclk && !k.buf_wait;
    const uint32_t phi = !c.nRESET ? iclk : ((k.cce && k.cclk) || (iclk && k.rce));
    c.old_rclkA = k.last_rclk;
    c.old_phiA = k.last_phi;
    c.rclkA = k.rclk;
    c.phiA = phi;
    c.k_rclk2_h = k.rclk;
    c.core_rst_l = c.nRESET;
    c.k_irq_sync_h = !c.nIRQ;
    c.k_fiq_sync_h = !c.nFIQ;
    c.j__test_mode_h = 0;
    c.deskew_clk = !k.cclk;
    k.last_rclk = k.rclk;
    k.last_phi = phi;
}

void step_core(Monitor& m)
{
    drive_clocks(m.clock, m.core->c);
    core_model_edge_step(*m.core);
    drive_clocks(m.clock, m.core->c);
    core_model_level_step(*m.core);
}

uint32_t read_word(const Monitor_memory& memory, uint32_t address)
{
    return memory.load_word(address & ~3u);
}

// The slave after the high half's levels: in the low phase the answer for
// the rising edge to come (wait while a beat outside the memory stands),
// in the high phase the data of the beat taken at the last edge and the
// address of the next.
void answer_bus(Monitor& m)
{
    Core_signals& c = m.core->c;
    Monitor_bus& bus = m.bus;
    if (!m.clock.rclk) {
        c.B_WAIT = bus.pending && bus.address >= monitor_memory_size;
        c.B_ERROR = 0;
        return;
    }
    if (bus.pending && !c.B_WAIT) {
        const uint32_t a = bus.address & ~3u;
        if (bus.write) {
            // Only the lanes of the transfer's size.
            const uint32_t lanes = bus.size == 0 ? 1 : bus.size == 1 ? 2 : 4;
            const uint32_t first = bus.size == 0 ? bus.address & 3 : bus.size == 1 ? bus.address & 2 : 0;
            for (uint32_t i = first; i < first + lanes; ++i)
                m.memory.store(a + i, static_cast<uint8_t>(c.B_D >> (8 * i)));
        } else {
            c.B_D = read_word(m.memory, a);
        }
        bus.pending = false;
    }
    if (!bus.pending && c.B_TRAN >= 2 && c.D_SEL != 0) {
        bus.pending = true;
        bus.address = c.B_A;
        bus.size = c.B_SIZE;
        bus.write = c.B_WRITE;
    }
}

}  // namespace

void monitor_standalone_advance(Monitor& m)
{
    Monitor_clock& k = m.clock;
    Core_signals& c = m.core->c;
    const uint32_t reset = !c.nRESET;
    ++m.half_periods;
    if (m.half_periods & 1) {
        // The first half: the bus clock toggles with the core cycle's rise.
        k.cclk = 1;
        if (!k.rclk)
            k.buf_wait = !c.nWAIT;
        k.rclk ^= 1;
        step_core(m);
        answer_bus(m);
        core_clock_enable_terms(k.swt_en, c.y_switch_to_bus_clock_h, k.rclk && !k.buf_wait, reset, k.cset,
                                k.cclr, k.rset, k.rclr);
        return;
    }
    k.cclk = 0;
    k.swt_en = c.y_cache_en && core_model_clk_switch_enable(*m.core);
    core_clock_enables_take(k.cce, k.rce, k.cset, k.cclr, k.rset, k.rclr);
    step_core(m);
}
