// The core's interrupt controller, the four timers and the watchdog that
// timer 4 drives.
#include <type_traits>

#include "chip/pci/pci_model.h"

namespace {

// Turns interrupt sources, software writes and timer expiries into the core's two interrupt lines,
// and lets timer 4 start a watchdog reset. Timer_t and Timers give the four register sets one
// shape, so the clock and combinational code can loop over them. The combinational part chooses
// for each timer whether to load, hold, decrement or reload, and the next rising core edge acts on
// that choice. A timer reaching zero sets its CT_INT_R bit, raw_status places it in the status
// word, and the enable masks decide whether a line is raised.
template <class W>
struct Timer_t {
    W& load;
    W& value;
    W& control;
    W& en_count;
    W& zero;
    W& zero_r;
    W& write;
    W& hold;
    W& minus;
    W& ld_adr;
    W& read;
    W& flag;  // C_TIMER_n_ADR
    W& low;   // C_ADR_Ln_R
};
using Timer_refs = Timer_t<uint32_t>;

// The initializer is positional and the members share one type, so a swapped pair would still
// compile: keep this order equal to Timer_t's. W is the prefix of the control signals, which
// differs for timer 4.
#define PCI_TIMER(S, n, W)                                                                                   \
    Ref                                                                                                      \
    {                                                                                                        \
        S.pcore__cfg__ctim_##n##__CR_TIMER_LOAD_R, S.pcore__cfg__ctim_##n##__CR_TIMER_VALUE_R,               \
            S.pcore__cfg__ctim_##n##__CR_TIMER_CONTROL_R, S.pcore__cfg__ctim_##n##__CT_EN_COUNT,             \
            S.pcore__cfg__ctim_##n##__CT_ZERO, S.pcore__cfg__ctim_##n##__CT_ZERO_R,                          \
            S.pcore__cfg__ctim_##n##__##W##_WRITE, S.pcore__cfg__ctim_##n##__##W##_HOLD,                     \
            S.pcore__cfg__ctim_##n##__##W##_MINUS, S.pcore__cfg__ctim_##n##__##W##_LD_ADR,                   \
            S.pcore__cfg__C_TIM_##n##_READ, S.pcore__cfg__C_TIMER_##n##_ADR, S.pcore__cfg__C_ADR_L##n##_R    \
    }

// Binds references only, so building one copies no state. A const Sigs gives const references,
// which keeps the values from before the edge read-only.
template <class Sigs>
struct Timers {
    using Ref = Timer_t<std::conditional_t<std::is_const_v<Sigs>, const uint32_t, uint32_t>>;
    Ref t[4];
    explicit Timers(Sigs& S)
        : t{PCI_TIMER(S, 1, CTIM), PCI_TIMER(S, 2, CTIM), PCI_TIMER(S, 3, CTIM), PCI_TIMER(S, 4, WDTIM)}
    {
    }
};

// Gathers the live sources into one word without latching. Timer 4's CT_INT_R bit 3, for example,
// becomes bit 7, or 0x80. Bits 0, 2, 3 and 11 to 14 stay 0.
uint32_t raw_status(const Pci_sigs& S)
{
    const uint32_t cr = S.pcore__cfg__CR_ARM_CONTROL_R;
    const uint32_t st = S.pcore__CR_STATUS_R_core;
    const uint32_t req = S.c__pciarb_req_in_l;
    return (b0(S.pcore__cfg__CI_INTSOFT_R) << 1) | ((S.pcore__cfg__CT_INT_R & 0xf) << 4) | ((req & 7) << 8) |
           (b0(S.pcore__cfg__CI_DOORBELL_ARM_INT) << 15) | (b0(S.c_T__channel1_int_r) << 16) |
           (b0(S.c_T__channel2_int_r) << 17) | (b0(S.pcore__cfg__C_PCI_IRQ_CVR) << 18) |
           (b0(S.c_T__dma_err_int_r) << 19) | (b0(S.c_T__tb_notuse_CH1int_r) << 20) |
           (b0(S.c_T__tb_notuse_CH2int_r) << 21) | (((S.pcore__cfg__CR_BIST_R >> 6) & 1) << 22) |
           (((cr >> 3) & 1) << 23) | ((((cr >> 4) | (cr >> 5) | (cr >> 6)) & 1) << 24) |
           (nb0(S.pcore__cfg__C2_I2O_IBP_EMPTY_R) << 25) | (b0(S.pcore__cfg__C_INTPMCSR_R) << 26) |
           (((cr >> 8) & 1) << 27) | ((st & 1) << 28) | (((st >> 3) & 1) << 29) | (((st >> 2) & 1) << 30) |
           (((st >> 5) & 1) << 31);
}

}  // namespace

void pci_intc_clock(Pci_ctx& c)
{
    pci_intc_regs_clock(c);
    pci_intc_prescale_clock(c);
}

// The timers' prescaler counts every rising core edge.
void pci_intc_prescale_clock(Pci_ctx& c)
{
    if (!c.core_rise())
        return;
    const Pci_sigs& E = c.E;
    const bool rst = !b0(E.pcore__cfg__RSTF_L);
    c.put(c.S.pcore__cfg__CT_PRESCALE_CTR_R, rst ? 0 : (E.pcore__cfg__CT_PRESCALE_CTR_R + 1) & 0xff);
}

void pci_intc_regs_clock(Pci_ctx& c)
{
    if (!c.core_rise())
        return;
    Pci_sigs& S = c.S;
    const Pci_sigs& E = c.E;
    const bool rst = !b0(E.pcore__cfg__RSTF_L);
    const uint32_t d = E.pcore__C_WRITE_DATA_R;
    const bool strobe = b0(E.pcore__cfg__C_WR_EN_1_R);
    const uint32_t w = E.pcore__cfg__C_ADR_1_R;
    auto wr = [&](uint32_t word) { return strobe && w == word; };
    const uint32_t raw = E.pcore__cfg__CI_RAWSTATUS;

    if (rst) {
        c.put(S.pcore__cfg__CR_IRQENABLE_R, 0);
        c.put(S.pcore__cfg__CR_FIQENABLE_R, 0);
        c.put(S.pcore__cfg__CI_RAWSTATUS_R, 0);
        c.put(S.pcore__cfg__CI_INTSOFT_R, (d >> 1) & 1);
    } else {
        // Status bits stick until word 101 is written with a 0 in their place; a source still
        // active sets its bit again at once. Latched 0x30, written with 0x20 and no source active,
        // leaves 0x20.
        c.put(S.pcore__cfg__CI_RAWSTATUS_R,
              wr(101) ? (E.pcore__cfg__CI_RAWSTATUS_R & d) | raw : E.pcore__cfg__CI_RAWSTATUS_R | raw);
        // Separate set and clear words let software change single enable bits without reading the
        // register first.
        if (wr(98))
            c.put(S.pcore__cfg__CR_IRQENABLE_R, E.pcore__cfg__CR_IRQENABLE_R | d);
        else if (wr(99))
            c.put(S.pcore__cfg__CR_IRQENABLE_R, E.pcore__cfg__CR_IRQENABLE_R & ~d);
        if (wr(162))
            c.put(S.pcore__cfg__CR_FIQENABLE_R, E.pcore__cfg__CR_FIQENABLE_R | d);
        else if (wr(163))
            c.put(S.pcore__cfg__CR_FIQENABLE_R, E.pcore__cfg__CR_FIQENABLE_R & ~d);
        if (wr(100) || wr(164))
            c.put(S.pcore__cfg__CI_INTSOFT_R, (d >> 1) & 1);
    }
    // The lines follow the live status, not the latched copy, so they drop once the source goes
    // away. These registers hold 1 for an active interrupt; pci_intc_irq_comb inverts them.
    c.put(S.pcore__cfg__C_NIRQ_R, (E.pcore__cfg__CR_IRQENABLE_R & raw) ? 1 : 0);
    c.put(S.pcore__cfg__C_NFIQ_R, (E.pcore__cfg__CR_FIQENABLE_R & raw) ? 1 : 0);

    Timers<Pci_sigs> ts(S);
    Timers<const Pci_sigs> te(E);
    uint32_t ints = E.pcore__cfg__CT_INT_R;
    const uint32_t wd_enable = (E.pcore__cfg__CR_ARM_CONTROL_R >> 13) & 1;
    for (int n = 0; n < 4; ++n) {
        Timer_refs& t = ts.t[n];
        const auto& e = te.t[n];
        const bool mine = strobe && b0(e.flag);
        const uint32_t l = e.low & 3;
        // Choice 0 is a write to the load register, which therefore restarts the count as well.
        // Choice 2 wraps from 0 to 0xffffff when the timer is not set to reload.
        switch (e.ld_adr & 3) {
        case 0: c.put(t.value, d & 0xffffff); break;
        case 1: break;
        case 2: c.put(t.value, (e.value - 1) & 0xffffff); break;
        case 3: c.put(t.value, e.load); break;
        }
        // While the watchdog is enabled timer 4's control cannot be written, so software can
        // reload the timer but not stop it. Data 0xC4 is stored as 0xD: enabled, reloading,
        // prescaler 1.
        if (rst || (mine && l == 2 && !(n == 3 && wd_enable)))
            c.put(t.control, (((d >> 6) & 3) << 2) | ((d >> 2) & 3));
        if (rst || (mine && l == 0))
            c.put(t.load, d & 0xffffff);
        c.put(t.zero_r, e.zero);
        uint32_t bit = (ints >> n) & 1;
        // A clear wins over an expiry on the same edge. Only the step into zero counts, since a
        // prescaled timer stays at 0 for many clocks and would otherwise raise the interrupt again
        // right after a clear.
        if (rst || (mine && l == 3))
            bit = 0;
        else if (b0(e.zero) && !b0(e.zero_r) && ((e.control >> 3) & 1))
            bit = 1;
        ints = pci_bits_insert(ints, n, n, bit);
    }
    c.put(S.pcore__cfg__CT_INT_R, ints);

    // Watchdog: no reset term, so a started reset always runs its length.
    const uint32_t cnt = E.pcore__cfg__CT_WD_CNT_R & 0x1f;
    c.put(S.pcore__cfg__CT_WD_RESET_R,
          ((wd_enable && ((E.pcore__cfg__CT_INT_R >> 3) & 1)) || b0(E.pcore__cfg__CT_WD_RESET_R)) &&
              cnt != 15);
    if (b0(E.pcore__cfg__CT_CLR_WD_CNT))
        c.put(S.pcore__cfg__CT_WD_CNT_R, 0);
    else {
        const uint32_t w4 = (cnt >> 4) & 1, w3 = (cnt >> 3) & 1, w2 = (cnt >> 2) & 1, w1 = (cnt >> 1) & 1,
                       w0 = cnt & 1;
        // The count is a shift sequence, not binary: from 0 it runs 30, 19, 9, 12 and on to 15 in
        // 20 steps. The reset output is thus high for 21 core clocks, and 15 is followed by 0.
        c.put(S.pcore__cfg__CT_WD_CNT_R,
              ((w4 == w3) << 4) | ((w2 ^ 1) << 3) | ((w1 ^ 1) << 2) | ((w0 ^ 1) << 1) | w4);
    }
}

void pci_intc_comb(Pci_ctx& c)
{
    // The prescaler runs before the timers so that they see its current taps in the same pass.
    pci_intc_irq_comb(c);
    pci_intc_prescale_comb(c);
    pci_intc_timers_comb(c);
}

// The raw interrupt status, the interrupt lines and the register reads.
void pci_intc_irq_comb(Pci_ctx& c)
{
    Pci_sigs& S = c.S;
    const uint32_t inputs = ((c.in.pci_irq & 1) << 3) | (S.c__pciarb_req_in_l & 7);
    // A result bit is 0 where the input differs from its level bit. With all levels 0 and only
    // pci_irq high, inputs is 8 and the result 7.
    c.set(S.pcore__cfg__presync_int_l, ~(inputs ^ S.pcore__cfg__CR_INT_LEVEL_R) & 0xf);
    const uint32_t raw = raw_status(S);
    c.set(S.pcore__cfg__CI_RAWSTATUS, raw);
    c.set(S.C__PIRQ_L, nb0(S.pcore__cfg__C_NIRQ_R));
    c.set(S.C__PFIQ_L, nb0(S.pcore__cfg__C_NFIQ_R));

    const uint32_t w = S.pcore__cfg__C_ADR_1_R;
    // Words without a readable register here, such as the clear words 99 and 163, keep this
    // default.
    uint32_t isel = 15, ival = 0xBADBAD03;
    switch (w) {
    case 101:
        isel = 6;
        ival = S.pcore__cfg__CI_RAWSTATUS_R;
        break;
    case 96:
        isel = 7;
        ival = S.pcore__cfg__CR_IRQENABLE_R & raw;
        break;
    case 97:
        isel = 8;
        ival = raw;
        break;
    case 98:
        isel = 9;
        ival = S.pcore__cfg__CR_IRQENABLE_R;
        break;
    case 160:
        isel = 10;
        ival = S.pcore__cfg__CR_FIQENABLE_R & raw;
        break;
    case 161:
        isel = 11;
        ival = raw;
        break;
    case 162:
        isel = 12;
        ival = S.pcore__cfg__CR_FIQENABLE_R;
        break;
    }
    c.set(S.pcore__cfg__C_INT_MUX_SEL, isel);
    c.set(S.pcore__cfg__C_INT_READ, ival);
}

// The prescaler's taps.
void pci_intc_prescale_comb(Pci_ctx& c)
{
    Pci_sigs& S = c.S;
    const uint32_t pre = S.pcore__cfg__CT_PRESCALE_CTR_R & 0xff;
    // Each tap is high for one clock in 16 or 256. The counter runs freely, so the first prescaled
    // count after enabling a timer can come early.
    c.set(S.pcore__cfg__CT_CORE_CLK_DIV_16, (pre & 0xf) == 0xf);
    c.set(S.pcore__cfg__CT_CORE_CLK_DIV_256, pre == 0xff);
}

// The timers and the watchdog.
void pci_intc_timers_comb(Pci_ctx& c)
{
    Pci_sigs& S = c.S;
    const uint32_t rst = b0(S.pcore__cfg__RSTF_L) ^ 1;
    const uint32_t w = S.pcore__cfg__C_ADR_1_R;
    Timers<Pci_sigs> ts(S);
    const bool strobe = b0(S.pcore__cfg__C_WR_EN_1_R);
    for (int n = 0; n < 4; ++n) {
        Timer_refs& t = ts.t[n];
        const uint32_t ctl = t.control & 0xf, ps = ctl & 3;
        // Prescaler setting 3 matches no case, so such a timer stands still even when enabled.
        const uint32_t en =
            ((ctl >> 3) & 1) && (ps == 0 || (ps == 1 && b0(S.pcore__cfg__CT_CORE_CLK_DIV_16)) ||
                                 (ps == 2 && b0(S.pcore__cfg__CT_CORE_CLK_DIV_256)));
        c.set(t.en_count, en);
        c.set(t.zero, (t.value & 0xffffff) == 0);
        c.set(t.write, (rst || (strobe && b0(t.flag) && (t.low & 3) == 0)) ? 1 : 0);
        c.set(t.hold, en ^ 1);
        c.set(t.minus, (b0(t.zero) && ((ctl >> 2) & 1)) ? 0 : 1);
        // Order matters: a write beats a hold, and a hold beats counting. With load 3, reload on
        // and no prescaling the value runs 3, 2, 1, 0, 3, a period of load plus one.
        c.set(t.ld_adr, b0(t.write) ? 0 : b0(t.hold) ? 1 : b0(t.minus) ? 2 : 3);
        uint32_t r = 0;
        switch (t.low & 3) {
        case 0: r = t.load & 0xffffff; break;
        case 1: r = t.value & 0xffffff; break;
        case 2: r = ((ctl & 3) << 2) | (((ctl >> 2) & 3) << 6); break;
        }
        c.set(t.read, r);
    }
    uint32_t tsel = 15, tval = 0xBADBAD04;
    // Each timer spans eight words, of which the first three are readable. Word 209 is offset 17:
    // timer index 2, register 1, select 7.
    if (w >= 192 && w <= 218 && ((w - 192) & 7) <= 2) {
        const uint32_t n = (w - 192) >> 3, k = (w - 192) & 7;
        tsel = n * 3 + k;
        tval = ts.t[n].read;
    }
    c.set(S.pcore__cfg__C_TIM_MUX_SEL, tsel);
    c.set(S.pcore__cfg__C_TIM_READ, tval);

    const uint32_t cnt = S.pcore__cfg__CT_WD_CNT_R & 0x1f;
    // Values 10, 1 and 17 each lie on a loop of the sequence that does not contain 15. Clearing
    // there brings a stray count back to 0, from where it reaches 15 and ends the reset.
    c.set(S.pcore__cfg__CT_CLR_WD_CNT,
          (b0(S.pcore__cfg__CT_WD_RESET_R) && cnt != 10 && (cnt & 0xf) != 1) ? 0 : 1);
    c.set(S.pcore__c_C__wdtimer_rst_r_h, S.pcore__cfg__CT_WD_RESET_R);
}
