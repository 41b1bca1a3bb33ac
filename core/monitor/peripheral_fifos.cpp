/*
 * Models the peripherals' FIFOs and the palette RAMs directly on the signal words of the core. The
 * descriptors hold sizes and pointers into the core's record, so stored data, valid bits and
 * previous clock levels live there, and peripheral_fifos_init has to run before the first cycle.
 * Each evaluation compares a clock with the level saved by the evaluation before, acts on the
 * edge, drives the outputs and saves the new level.
 */
#include "core/monitor/peripheral_fifos.h"

#include "core/core_model.h"
#include "kernel/messages.h"

namespace {

Fifo_desc make_fifo(const char* name, int depth, int width, uint32_t* nclr, uint32_t* rdclk,
                    uint32_t* old_rdclk, uint32_t* wrclk, uint32_t* old_wrclk, uint32_t* data,
                    uint32_t* valid, uint32_t* din, uint32_t* prev, uint32_t* dout)
{
    Fifo_desc f{};
    f.name = name;
    f.depth = depth;
    f.width = width;
    f.nclr = nclr;
    f.rdclk = rdclk;
    f.old_rdclk = old_rdclk;
    f.wrclk = wrclk;
    f.old_wrclk = old_wrclk;
    f.data = data;
    f.valid = valid;
    f.din = din;
    f.prev_din = prev;
    f.dout = dout;
    return f;
}

// One FIFO's signals, by its prefix.
#define FIFO_SIGNALS(c, p, d, w)                                                                             \
    make_fifo(#p, d, w, &c.p##_nclr, &c.p##_rdclk, &c.p##_old_rdclk, &c.p##_wrclk, &c.p##_old_wrclk,         \
              c.p##_fifod, c.p##_fifov, &c.p##_din, &c.p##_prev_din, &c.p##_dout)

}  // namespace

void peripheral_fifos_init(Peripheral_fifos& p, Core_model& core)
{
    Core_signals& c = core.c;
    p.core = &core;
    int n = 0;
    // Slots fill by running index, and the list below has exactly peripheral_fifo_count entries; a
    // FIFO added here needs that constant raised with it.
    auto add = [&](Fifo_desc f) { p.fifos[n++] = f; };
    // Word output of the valid bits.
#define FIFO_VOUT(pf, d, w, eif, scan)                                                                       \
    add([&] {                                                                                                \
        Fifo_desc f = FIFO_SIGNALS(c, pf, d, w);                                                             \
        f.vout = &c.pf##_vout;                                                                               \
        f.error = eif;                                                                                       \
        f.error_scan = scan;                                                                                 \
        return f;                                                                                            \
    }())
    // One valid output per entry.
#define FIFO_VBITS(pf, d, w, eif, scan)                                                                      \
    add([&] {                                                                                                \
        Fifo_desc f = FIFO_SIGNALS(c, pf, d, w);                                                             \
        f.vout_bit = c.pf##_vout_bit;                                                                        \
        f.error = eif;                                                                                       \
        f.error_scan = scan;                                                                                 \
        return f;                                                                                            \
    }())
    FIFO_VOUT(uart1_tx, 8, 8, nullptr, 0);
    // In the 11-bit receivers bits 8 to 10 of an entry feed the error flag, looked for in the
    // first 8 of 12 entries here and the first 12 of 20 in hssp_rx.
    FIFO_VOUT(uart1_rx, 12, 11, &c.uart1_rx_eif, 8);
    FIFO_VOUT(uart2_tx, 8, 8, nullptr, 0);
    FIFO_VOUT(uart2_rx, 12, 11, &c.uart2_rx_eif, 8);
    FIFO_VOUT(uart3_tx, 8, 8, nullptr, 0);
    FIFO_VOUT(uart3_rx, 12, 11, &c.uart3_rx_eif, 8);
    FIFO_VBITS(hssp_tx, 16, 8, nullptr, 0);
    FIFO_VBITS(hssp_rx, 20, 11, &c.hssp_rx_eif, 12);
    FIFO_VBITS(tx_aud, 8, 16, nullptr, 0);
    FIFO_VBITS(tx_tel, 8, 16, nullptr, 0);
    FIFO_VBITS(rx_aud, 12, 16, nullptr, 0);
    FIFO_VBITS(rx_tel, 12, 16, nullptr, 0);
    FIFO_VBITS(sdlc_tx, 8, 8, nullptr, 0);
    FIFO_VBITS(sdlc_rx, 12, 11, &c.sdlc_rx_eif, 8);
    FIFO_VBITS(ssp_rx, 12, 16, nullptr, 0);
    FIFO_VBITS(ssp_tx, 8, 16, nullptr, 0);
    FIFO_VOUT(udc_out, 20, 8, nullptr, 0);
    FIFO_VOUT(udc_in, 16, 8, nullptr, 0);
#undef FIFO_VOUT
#undef FIFO_VBITS
    // The two receivers that sample their input bit by bit.
    for (Fifo_desc& f : p.fifos) {
        // The output's address tells which descriptor this is. A null din makes fifo_step put the
        // input together from the 11 separate bit words instead.
        if (f.dout == &c.hssp_rx_dout) {
            f.din = nullptr;
            f.din_bit = c.hssp_rx_din_bit;
            f.din_bits = 11;
        } else if (f.dout == &c.sdlc_rx_dout) {
            f.din = nullptr;
            f.din_bit = c.sdlc_rx_din_bit;
            f.din_bits = 11;
        }
    }
    c.up_vpal_addr_blat = 0;
    c.lp_vpal_addr_blat = 0;
}

// Valid bits stay packed from entry 0 upward: a pop shifts everything down by one, a write adds
// one behind the last held entry. With nclr at 0 all entries empty, and neither clock edge has an
// effect. A read and a write edge in the same evaluation pop first, so a full FIFO then has room
// for the new entry.
void fifo_step(Core_model& core, Fifo_desc& f)
{
    const Core_signals& c = core.c;
    const int d = f.depth;
    const uint32_t mask = (1u << f.width) - 1;
    uint32_t* data = f.data;
    uint32_t* v = f.valid;
    // clear
    if (*f.nclr == 0)
        for (int i = 0; i < d; ++i)
            v[i] = 0;
    // read: pop the head
    if (*f.old_rdclk == 0 && *f.rdclk == 1 && *f.nclr == 1) {
        v[0] = 0;
        for (int i = 0; i < d - 1; ++i) {
            data[i] = data[i + 1];
            v[i] = v[i + 1];
        }
        v[d - 1] = 0;
    }
    // sample the input
    uint32_t in = 0;
    // This input is only saved for the next evaluation; what a write stores is *f.prev_din, the
    // input seen one evaluation before the edge.
    if (f.din) {
        in = *f.din;
    } else {
        for (int b = 0; b < f.din_bits; ++b)
            in |= (f.din_bit[b] & 1) << b;
    }
    if (c.fifo_debug & 0x2)
        sim_print_ok("wrclk=%d,prev_din=%x,current din=%x\n", *f.wrclk, *f.prev_din, in);
    // empty entries show the last input
    if (!v[d - 1])
        data[d - 1] = *f.prev_din & mask;
    // Going down from the tail passes the last input through every empty entry. With entries 0 to
    // 2 of 8 held, entries 3 to 7 all show it; an empty FIFO shows it at dout.
    for (int i = d - 2; i >= 0; --i)
        if (!v[i])
            data[i] = data[i + 1];
    // write: the new entry sinks behind those held; lost when full
    if (*f.old_wrclk == 0 && *f.wrclk == 1 && *f.nclr == 1 && !v[d - 1]) {
        // Only the valid bit has to move, as the free entries already hold the data. With entries
        // 0 to 2 of 8 held, it starts at 7 and stops at 3, next to the held entry 2.
        v[d - 1] = 1;
        for (int i = d - 1; i >= 1; --i) {
            if (v[i] && !v[i - 1]) {
                v[i - 1] = 1;
                v[i] = 0;
            }
        }
    }
    if (f.error) {
        // The last entry takes the top bit of the previous input even while it is held, so a full
        // FIFO still records it; for width 11 this is bit 10, mask 0x400.
        const uint32_t top = 1u << (f.width - 1);
        data[d - 1] = (data[d - 1] & ~top) | (*f.prev_din & top);
        if (c.fifo_debug & 0x2)
            sim_print_ok("should be setting receive fifo overrun bit (%d) now! fifo[%d]=%x \n", f.width - 1,
                         d - 1, data[d - 1]);
    }
    *f.prev_din = in;
    // outputs
    uint32_t vword = 0;
    for (int i = 0; i < d; ++i) {
        vword |= (v[i] & 1) << i;
        if (f.vout_bit)
            f.vout_bit[i] = v[i];
    }
    if (f.vout)
        *f.vout = vword;
    *f.dout = data[0];
    if (f.error) {
        // Worked out anew each time from held entries only, since empty ones show passing input. A
        // flagged entry beyond the scan counts once pops bring it into range.
        uint32_t e = 0;
        for (int i = 0; i < f.error_scan; ++i)
            if (v[i] && (data[i] & 0x700))
                e = 1;
        *f.error = e;
    }
    *f.old_rdclk = *f.rdclk;
    *f.old_wrclk = *f.wrclk;
}

namespace {

// Packs the low bit of each word, bits[0] as bit 0: words 1, 0, 1 give 5. spread does the reverse.
uint32_t gather(const uint32_t* bits, int n)
{
    uint32_t v = 0;
    for (int i = 0; i < n; ++i)
        v |= (bits[i] & 1) << i;
    return v;
}

void spread(uint32_t v, uint32_t* bits, int n)
{
    for (int i = 0; i < n; ++i)
        bits[i] = (v >> i) & 1;
}

}  // namespace

// The address and write-enable latches are updated at the end, so an edge works with what was
// latched by an earlier evaluation while a clock was low. The upper and lower RAM have their own
// clocks and addresses but share the input word and the write enable.
void video_palette_step(Core_model& core)
{
    Core_signals& c = core.c;
    const uint32_t clk_u = c.vp_b_clk_u, clk_l = c.vp_b_clk_l;
    const uint32_t din = gather(c.vpal_din, 24);
    c.vpal_rdin = din;
    // writes on the falling edge
    if (c.old_vp_b_clk_u == 1 && clk_u == 0 && c.vpal_write_lat) {
        const uint32_t a = c.up_vpal_addr_blat & 0x7F;
        c.up_vpal_ram[a] = din;
        if (c.fifo_debug & 0x4)
            sim_print_ok("writing UP video palette RAM, up_addr = %d, din = %x\n", a, din);
    }
    if (c.old_vp_b_clk_l == 1 && clk_l == 0 && c.vpal_write_lat) {
        const uint32_t a = c.lp_vpal_addr_blat & 0x7F;
        c.lp_vpal_ram[a] = din;
        if (c.fifo_debug & 0x4)
            sim_print_ok("writing LP video palette RAM, lp_addr = %d, din = %x\n", a, din);
    }
    // reads on the rising edge
    if (c.old_vp_b_clk_u == 0 && clk_u == 1 && c.up_vpal_read) {
        const uint32_t a = c.up_vpal_addr_blat & 0x7F;
        spread(c.up_vpal_ram[a], c.up_vpal_dout, 24);
        if (c.fifo_debug & 0x8)
            sim_print_ok("Reading UP Palette RAM, addr = %x, data = %x\n", a, c.up_vpal_ram[a]);
        if (c.vpal_write)
            sim_print_ok("Error: Simultaneous Read and Write of Upper Video Palette SRAM\n");
    }
    if (c.old_vp_b_clk_l == 0 && clk_l == 1 && c.lp_vpal_read) {
        const uint32_t a = c.lp_vpal_addr_blat & 0x7F;
        spread(c.lp_vpal_ram[a], c.lp_vpal_dout, 24);
        if (c.fifo_debug & 0x8)
            sim_print_ok("Reading LP Palette RAM, addr = %x, data = %x\n", a, c.lp_vpal_ram[a]);
        if (c.vpal_write)
            sim_print_ok("Error: Simultaneous Read and Write of Lower Video Palette SRAM\n");
    }
    if (c.fifo_debug & 0x40)
        spread(c.up_vpal_ram[93], c.up_vpal_dout, 24);
    // address latches, open while their clock is low
    if (clk_u == 0)
        c.up_vpal_addr_blat = gather(c.up_vpal_addr, 7);
    if (clk_l == 0)
        c.lp_vpal_addr_blat = gather(c.lp_vpal_addr, 7);
    // One latch serves both RAMs: it follows vpal_write while either clock is low and holds only
    // while both are high.
    if (clk_u == 0 || clk_l == 0)
        c.vpal_write_lat = c.vpal_write;
    c.old_vp_b_clk_u = clk_u;
    c.old_vp_b_clk_l = clk_l;
    if (c.fifo_debug & 0x20) {
        sim_print_ok("UP palette ram dump:\n");
        for (int i = 0; i < 128; i += 8) {
            for (int j = i; j < i + 8; ++j)
                sim_print_ok("[%3d] %06x ", j, c.up_vpal_ram[j]);
            sim_print_ok("\n");
        }
    }
}

void peripheral_fifos_cycle(Peripheral_fifos& p)
{
    Core_model& core = *p.core;
    if (core.a_trace & 0x10)
        sim_print_ok("starting fifo loop\n");
    for (int i = peripheral_fifo_count - 1; i >= 0; --i)
        fifo_step(core, p.fifos[i]);
    if (core.a_trace & 0x10)
        sim_print_ok("end fifo loop\n");
    video_palette_step(core);
}
