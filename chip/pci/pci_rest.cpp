#include "chip/pci/pci_rest.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "chip/pci/pci_eval.h"
#include "chip/pci/pci_model.h"
#include "chip/pci/pci_unit.h"
#include "kernel/sim/rest_image.h"
#include "kernel/state/state.h"

bool pci_rest_check = false;
uint64_t pci_rest_skips = 0, pci_rest_violations = 0;

static_assert(sizeof(Pci_inputs) <= PCI_REST_INPUT_WORDS * sizeof(uint32_t), "room for the inputs");
static_assert(sizeof(Pci_sigs) / sizeof(uint32_t) < 65536, "word numbers fit the difference list");

namespace {

constexpr int SIG_WORDS = sizeof(Pci_sigs) / sizeof(uint32_t);

uint32_t* words(Pci_sigs& s)
{
    return reinterpret_cast<uint32_t*>(&s);
}
const uint32_t* words(const Pci_sigs& s)
{
    return reinterpret_cast<const uint32_t*>(&s);
}

// The timers' prescaler counts on at every rising core edge; only a timer
// enabled on one of its two taps looks at it. While none does, the images
// leave the count and its taps out, and a left-out tick steps them.
bool prescaler_unread(const Pci_sigs& S)
{
    for (uint32_t ctl :
         {S.pcore__cfg__ctim_1__CR_TIMER_CONTROL_R, S.pcore__cfg__ctim_2__CR_TIMER_CONTROL_R,
          S.pcore__cfg__ctim_3__CR_TIMER_CONTROL_R, S.pcore__cfg__ctim_4__CR_TIMER_CONTROL_R}) {
        const uint32_t c = ctl & 0xf, ps = c & 3;
        if (((c >> 3) & 1) && (ps == 1 || ps == 2))
            return false;
    }
    return true;
}
void step_prescaler(Pci_sigs& S)
{
    const uint32_t pre = b0(S.pcore__cfg__RSTF_L) ? (S.pcore__cfg__CT_PRESCALE_CTR_R + 1) & 0xff : 0;
    S.pcore__cfg__CT_PRESCALE_CTR_R = pre;
    S.pcore__cfg__CT_CORE_CLK_DIV_16 = (pre & 0xf) == 0xf;
    S.pcore__cfg__CT_CORE_CLK_DIV_256 = pre == 0xff;
}

// The words a tick sets itself (the clock pins and their last values) and
// the prescaler's: the images leave them out.
constexpr size_t own_fields[] = {offsetof(Pci_sigs, B__PCI_CLK_FAST),
                                 offsetof(Pci_sigs, B__PCI_CLK_H_OUT),
                                 offsetof(Pci_sigs, p_qcsl__c_q__icore_clk_IN),
                                 offsetof(Pci_sigs, C__ICORE_CLK_H_OUT),
                                 offsetof(Pci_sigs, K__BUSCLK_H_OUT),
                                 offsetof(Pci_sigs, K__CORE_CLK_H_OUT),
                                 offsetof(Pci_sigs, _last_K__CORE_CLK_H_OUT),
                                 offsetof(Pci_sigs, _last_C__ICORE_CLK_H_OUT),
                                 offsetof(Pci_sigs, _last_K__BUSCLK_H_OUT),
                                 offsetof(Pci_sigs, _last_B__PCI_CLK_H_OUT),
                                 offsetof(Pci_sigs, _last_B__PCI_CLK_FAST),
                                 offsetof(Pci_sigs, pcore__cfg__CT_PRESCALE_CTR_R),
                                 offsetof(Pci_sigs, pcore__cfg__CT_CORE_CLK_DIV_16),
                                 offsetof(Pci_sigs, pcore__cfg__CT_CORE_CLK_DIV_256)};
bool own_field(int word)
{
    for (size_t o : own_fields)
        if (o / sizeof(uint32_t) == static_cast<size_t>(word))
            return true;
    return false;
}
void copy_own_fields(Pci_sigs& to, const Pci_sigs& from)
{
    for (size_t o : own_fields)
        words(to)[o / sizeof(uint32_t)] = words(from)[o / sizeof(uint32_t)];
}
// The clock levels a tick leaves in the unit.
struct Clocks {
    uint32_t left, right, core, rclk;
};
Clocks clocks_after(const Pci_unit& u, int clk_type, uint32_t rclk)
{
    if (clk_type == 0)
        return {u.B__PCI_CLK_LEFT, u.B__PCI_CLK_RIGHT, 0, rclk};
    return {0, 0, u.K__CORE_CLK_H, u.K__RCLK_H};
}

// The clock pins as the tick's last clocked run leaves them (the ASB
// bridge's wait output aside: it is part of the image).
void set_clock_fields(Pci_sigs& S, const Clocks& k)
{
    S.B__PCI_CLK_FAST = k.left;
    S.B__PCI_CLK_H_OUT = (k.left || k.right) ? 1 : 0;
    S.p_qcsl__c_q__icore_clk_IN = ~k.core & 1;
    S.C__ICORE_CLK_H_OUT = ~k.core & 1;
    S.K__BUSCLK_H_OUT = k.rclk;
    S.K__CORE_CLK_H_OUT = k.core;
    S._last_K__CORE_CLK_H_OUT = S.K__CORE_CLK_H_OUT;
    S._last_C__ICORE_CLK_H_OUT = S.C__ICORE_CLK_H_OUT;
    S._last_K__BUSCLK_H_OUT = S.K__BUSCLK_H_OUT;
    S._last_B__PCI_CLK_H_OUT = S.B__PCI_CLK_H_OUT;
    S._last_B__PCI_CLK_FAST = S.B__PCI_CLK_FAST;
}

// The kind of tick: the clock levels at entry, the kind and the bus clock
// phase after. Levels other than 0 and 1 (a deposit) are not kept.
bool tick_key(const Pci_unit& u, int clk_type, uint32_t rclk, uint32_t& key)
{
    const Pci_sigs& S = u.core->s;
    const uint32_t v[] = {S.B__PCI_CLK_FAST,
                          S.B__PCI_CLK_H_OUT,
                          S.p_qcsl__c_q__icore_clk_IN,
                          S.C__ICORE_CLK_H_OUT,
                          S.K__BUSCLK_H_OUT,
                          S.K__CORE_CLK_H_OUT,
                          S._last_K__CORE_CLK_H_OUT,
                          S._last_C__ICORE_CLK_H_OUT,
                          S._last_K__BUSCLK_H_OUT,
                          S._last_B__PCI_CLK_H_OUT,
                          S._last_B__PCI_CLK_FAST,
                          u.B__PCI_CLK_LEFT,
                          u.B__PCI_CLK_RIGHT,
                          u.K__CORE_CLK_H,
                          u.K__RCLK_H,
                          rclk,
                          clk_type == 2 ? 1u : 0u};
    uint32_t any = 0;
    key = 0;
    for (uint32_t x : v) {
        any |= x;
        key = key << 1 | (x & 1);
    }
    return any <= 1;
}

// The pins a PCI tick samples, as the unit holds them.
void pin_words(const Pci_unit& u, uint32_t* w)
{
    const uint32_t v[] = {u.PCI__AD_intoPci,    u.PCI__CBE_intoPci,    u.PCI__PAR_intoPci,
                          u.PCI__FRAME_intoPci, u.PCI__TRDY_intoPci,   u.PCI__IRDY_intoPci,
                          u.PCI__STOP_intoPci,  u.PCI__DEVSEL_intoPci, u.PCI__PERR_intoPci,
                          u.PCI__SERR_intoPci,  u.PCI__GNT_intoPci,    u.PCI__REQ_intoPci,
                          u.PCI__IRQ_intoPci,   u.PCI__RST_intoPci,    *u.wires.pci_idsel};
    std::memcpy(w, v, sizeof v);
}
constexpr int PIN_WORDS = 15;
void set_pin_words(Pci_unit& u, const uint32_t* w)
{
    uint32_t* f[] = {&u.PCI__AD_intoPci,   &u.PCI__CBE_intoPci,  &u.PCI__PAR_intoPci,  &u.PCI__FRAME_intoPci,
                     &u.PCI__TRDY_intoPci, &u.PCI__IRDY_intoPci, &u.PCI__STOP_intoPci, &u.PCI__DEVSEL_intoPci,
                     &u.PCI__PERR_intoPci, &u.PCI__SERR_intoPci, &u.PCI__GNT_intoPci,  &u.PCI__REQ_intoPci,
                     &u.PCI__IRQ_intoPci,  &u.PCI__RST_intoPci,  u.wires.pci_idsel};
    for (int i = 0; i < PIN_WORDS; ++i)
        *f[i] = w[i];
}

// The small arrays and the wide vectors, one after another.
int extra_words(const Pci_core& k, uint32_t* w)
{
    int n = 0;
    for (const Lw_array* a :
         {&k.pci_asb__ppreg_pci__n_ppr_ram_data, &k.tboxif__tboxfifo__ppreg2_pci__n_ppr_ram_data,
          &k.tboxif__tboxfifo__ppreg2_pci__data_written, &k.sdrif__rdq}) {
        std::memcpy(w + n, a->words(), a->count() * sizeof(uint32_t));
        n += a->count();
    }
    for (const Data* d :
         {k.c_Tl__dmareq_fifoin_pre.get(), k.c_t__cmd_bus_merge_pre.get(), k.pcore__ibq__IBQ_RDATA.get(),
          k.pcore__ibq__adq__P_OB__PRE_DATA_OUT.get(), k.pcore__obq__adq__P_OB__PRE_DATA_OUT.get(),
          k.pcore__pfdq__dq__P_IB__PRE_DATA_OUT.get(), k.pcore__afoq__ARM_PB_CSR_DATA_SNAP_R.get()}) {
        std::memcpy(w + n, d->raw_words(), d->word_count() * sizeof(uint32_t));
        n += d->word_count();
    }
    return n;
}

// Where the two images differ.
void work_out_diff(Pci_rest& r)
{
    // The own fields may differ too: the look stops once more words than
    // the list and they differ (a busy unit's images differ widely).
    constexpr std::size_t own = sizeof own_fields / sizeof own_fields[0];
    int n = 0;
    bool too_many = false;
    const bool whole = rest_differences(words(r.image[0]), words(r.image[1]), SIG_WORDS,
                                        PCI_REST_DIFF_MAX + own, [&](std::size_t i) {
                                            if (own_field(static_cast<int>(i)))
                                                return;
                                            if (n == PCI_REST_DIFF_MAX)
                                                too_many = true;
                                            else
                                                r.diff[n++] = static_cast<uint16_t>(i);
                                        });
    r.diff_count = too_many || !whole ? -2 : n;
}

const Pci_rest::Seen* seen(const Pci_rest& r, uint32_t key)
{
    for (int i = 0; i < r.seen_count; ++i)
        if (r.seen[i].key == key)
            return &r.seen[i];
    return nullptr;
}

// What a tick looks at before it runs, to learn from it afterwards.
struct Tick {
    bool watch = false;
    bool at_image = false;
    uint32_t key = 0;
    uint32_t said = 0, ram_writes = 0, calls = 0;
    uint64_t writes = 0;
    uint32_t in[PCI_REST_INPUT_WORDS] = {};
    uint32_t pins[PIN_WORDS] = {};
};

void input_words(const Pci_unit& u, uint32_t* w)
{
    Pci_inputs in;
    pci_gather_inputs(u, in);
    in.dskew_clk = 0;  // follows the core clock inside the tick
    std::memset(w, 0, PCI_REST_INPUT_WORDS * sizeof(uint32_t));
    std::memcpy(w, &in, sizeof in);
}

// A tick that did not go from image to image. After several in a row
// looking is put off, longer each time.
void missed(Pci_rest& r)
{
    if (++r.misses < 8)
        return;
    r.misses = 0;
    r.at_image = false;
    r.wait = r.backoff;
    r.backoff = std::min(r.backoff * 2, 1024);
}

// After a tick that ran: whether it went from image to image.
void learn(Pci_unit& u, int clk_type, const Tick& t)
{
    Pci_core& k = *u.core;
    Pci_rest& r = *u.rest;
    const Pci_sigs& S = k.s;
    // The images stand for the queue RAMs as they were and for no write
    // from outside: once either moves, what was seen may no longer hold.
    if (k.ram_writes != r.ram_writes || state_write_generation != r.all_writes) {
        r.have[0] = r.have[1] = false;
        r.seen_count = 0;
        r.diff_count = -1;
        r.ram_writes = k.ram_writes;
        r.all_writes = state_write_generation;
    }
    bool clean = t.watch && k.said == t.said && k.ram_writes == t.ram_writes &&
                 state_write_generation == t.writes && prescaler_unread(S);
    if (clean && clk_type == 2) {
        uint32_t pins[PIN_WORDS];
        pin_words(u, pins);
        clean = std::memcmp(pins, t.pins, sizeof pins) == 0;
    }
    r.at_image = false;
    if (!clean) {
        missed(r);
        return;
    }
    const int px = S.K__BUSCLK_H_OUT & 1;
    uint32_t extra[PCI_REST_EXTRA_WORDS] = {};
    extra_words(k, extra);
    const bool same_in = std::memcmp(t.in, r.in, sizeof r.in) == 0;
    const bool same_extra = std::memcmp(extra, r.extra, sizeof extra) == 0;
    bool same = same_in && same_extra && r.have[px];
    if (same) {
        copy_own_fields(r.image[px], S);
        same = std::memcmp(&r.image[px], &S, sizeof S) == 0;
    }
    r.writes = state_write_generation;
    if (same) {
        r.at_image = true;
        if (t.at_image && !seen(r, t.key) && r.seen_count < 8)
            r.seen[r.seen_count++] = {t.key, u.num_calls - t.calls};
        return;
    }
    if (!same_in || !same_extra) {
        std::memcpy(r.in, t.in, sizeof r.in);
        std::memcpy(r.extra, extra, sizeof extra);
        r.have[0] = r.have[1] = false;
    }
    r.image[px] = S;
    r.have[px] = true;
    r.diff_count = -1;
    r.seen_count = 0;
    r.at_image = true;
    missed(r);
}

}  // namespace

void pci_rest_forget(Pci_rest& rest)
{
    rest.have[0] = rest.have[1] = false;
    rest.at_image = false;
    rest.seen_count = 0;
    rest.diff_count = -1;
    rest.misses = rest.wait = 0;
    rest.backoff = 1;
}

void pci_sim(Pci_unit& u, int clk_type)
{
    if ((clk_type != 0 && clk_type != 2) || !pci_unit_rest || pci_test_comb_hook || !u.rest) {
        pci_sim_tick(u, clk_type);
        return;
    }
    Pci_core& k = *u.core;
    Pci_rest& r = *u.rest;
    if (r.wait > 0) {
        --r.wait;
        pci_sim_tick(u, clk_type);
        return;
    }
    Tick t;
    const uint32_t rclk = clk_type == 0 ? (*u.wires.fbox_odd_cycle == 0 ? 1 : 0) : u.K__RCLK_H;
    t.watch = tick_key(u, clk_type, rclk, t.key);
    input_words(u, t.in);
    t.at_image = t.watch && r.at_image && r.writes == state_write_generation;
    const Pci_rest::Seen* s = t.at_image ? seen(r, t.key) : nullptr;
    const int pe = k.s.K__BUSCLK_H_OUT & 1, px = static_cast<int>(rclk);
    if (s && pe != px && r.have[px] && r.diff_count == -1)
        work_out_diff(r);
    if (s && std::memcmp(t.in, r.in, sizeof r.in) == 0 && (pe == px || (r.have[px] && r.diff_count >= 0))) {
        // A PCI tick first samples the board's pins: they must read as
        // they did.
        bool pins_held = true;
        if (clk_type == 2) {
            uint32_t before[PIN_WORDS], after[PIN_WORDS];
            pin_words(u, before);
            pci_sample_pins(u);
            pin_words(u, after);
            pins_held = std::memcmp(before, after, sizeof before) == 0;
            if (!pins_held)
                set_pin_words(u, before);
        }
        if (pins_held) {
            ++pci_rest_skips;
            r.backoff = 1;
            r.misses = 0;
            const Clocks after = clocks_after(u, clk_type, rclk);
            if (pci_rest_check) {
                // The tick runs all the same, every module in every pass,
                // and must give what the rest would.
                Pci_sigs want = k.s;
                for (int i = 0; pe != px && i < r.diff_count; ++i)
                    words(want)[r.diff[i]] = words(r.image[px])[r.diff[i]];
                set_clock_fields(want, after);
                if (clk_type == 0)
                    step_prescaler(want);
                const uint32_t calls = u.num_calls, said = k.said, ram = k.ram_writes;
                const bool comb_skip = k.comb_skip, dma_skip = pci_dma_idle_skip;
                k.comb_skip = pci_dma_idle_skip = false;
                pci_sim_tick(u, clk_type);
                k.comb_skip = comb_skip;
                pci_dma_idle_skip = dma_skip;
                uint32_t extra[PCI_REST_EXTRA_WORDS] = {};
                extra_words(k, extra);
                if (std::memcmp(&want, &k.s, sizeof want) != 0 || u.num_calls - calls != s->calls ||
                    k.said != said || k.ram_writes != ram || std::memcmp(extra, r.extra, sizeof extra) != 0 ||
                    u.B__PCI_CLK_LEFT != after.left || u.B__PCI_CLK_RIGHT != after.right ||
                    u.K__CORE_CLK_H != after.core || u.K__RCLK_H != after.rclk) {
                    ++pci_rest_violations;
                    r.at_image = false;
                }
                return;
            }
            for (int i = 0; pe != px && i < r.diff_count; ++i)
                words(k.s)[r.diff[i]] = words(r.image[px])[r.diff[i]];
            // Words set here, outside the rules: every group runs again.
            k.touch_all();
            u.B__PCI_CLK_LEFT = after.left;
            u.B__PCI_CLK_RIGHT = after.right;
            u.K__CORE_CLK_H = after.core;
            u.K__RCLK_H = after.rclk;
            set_clock_fields(k.s, after);
            if (clk_type == 0)
                step_prescaler(k.s);
            u.num_calls += s->calls;
            u.num_logic_evals += 2;
            pci_drive_outputs(u);
            return;
        }
    }
    t.said = k.said;
    t.ram_writes = k.ram_writes;
    t.calls = u.num_calls;
    t.writes = state_write_generation;
    if (clk_type == 2)
        pin_words(u, t.pins);
    pci_sim_tick(u, clk_type);
    learn(u, clk_type, t);
}
