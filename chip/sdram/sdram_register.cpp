// Registration of the SDRAM controller's states from the tables, its
// countdown timers, statistics and reset.
#include "chip/base/sim_params.h"
#include "chip/sdram/sdram_ctl.h"
#include "kernel/messages.h"
#include "kernel/state/memory.h"
#include "kernel/state/state.h"

namespace {

// Builds the named, inspectable view of one SDRAM controller and feeds its statistics. Creation
// walks the state tables with macros, giving each State the address of the live word in the
// controller's record, then makes the queues, the sub-units' states and the statistics, and
// installs the lazy-update hooks last. Reset puts the record back to its starting values and ends
// any skipping. Statistics are sampled on odd cycles; while the controller rests, repeated samples
// are only counted per phase of the round, and those counts must be flushed before a statistic is
// sampled afresh or read.
STATE_TYPE kind_of(char k)
{
    // A letter other than R or S falls through to MODEL_ARTIFACT without an error.
    return k == 'R' ? REGISTER : k == 'S' ? SIGNAL : MODEL_ARTIFACT;
}

// Registers the words of one record under one prefix.
struct Reg {
    // Held by reference, so each Reg appends to the controller's own list.
    Sdram_states& states;
    std::string prefix;  // ends in "."

    void word(const char* name, char kind, int width, uint32_t* w)
    {
        // The State is handed the address w, not a value, so the record holding the word must stay
        // where it is once registered.
        states.emplace_back(new State((prefix + name).c_str(), kind_of(kind), width, w));
    }
    // The amba and arb groups: "_R_" names are registers.
    void by_name(const char* name, int width, uint32_t* w)
    {
        // The tests short-circuit, so a name shorter than three characters is never read past its
        // terminator. "_R_asb_initialized" becomes a register, "B_WAIT" a signal.
        const bool reg = name[0] == '_' && name[1] == 'R' && name[2] == '_';
        word(name, reg ? 'R' : 'S', width, w);
    }
    std::unique_ptr<Data> data(const char* name, int width)
    {
        // The Data object goes back to the caller and is not added to states, which is why
        // sdram_keep_lazily has to visit the named data separately to hook them.
        return std::make_unique<Data>(prefix.c_str(), name, width);
    }
};

// Turns a table's bare letter into a character: K_(R) becomes "R"[0], which is 'R'.
#define K_(k) (#k[0])

}  // namespace

// The prefix comes without its final dot, which is added here. The owner's name keeps packets
// apart: the same field is listed once under "seg.pkt." and again under "sm0.pkt.".
void Sdram_burst_pkt::register_states(Sdram_states& states, const std::string& prefix)
{
    Reg r{states, prefix + "."};
#define PKT_REG(n, k, w) r.word(#n, K_(k), w, &n);
    SDRAM_PKT_FIELDS(PKT_REG)
#undef PKT_REG
}

// One call both starts and steps the timer: a positive count loads it, zero counts it down by one.
// The return value is the count now held, so load(3) gives 3 and the following load(0) calls give
// 2, 1, 0 and then stay at 0. A negative count is reported, returns 0 and leaves cnt as it was.
int Sdram_timer::load(int count)
{
    if (count > 0) {
        cnt = static_cast<uint32_t>(count);
        return count;
    }
    if (count < 0) {
        sim_error("Loaded \"%s\" with negative count:  %d\n", name.c_str(), count);
        return 0;
    }
    // Stops at zero; cnt is unsigned and a further decrement would wrap to a huge count.
    if (cnt == 0)
        return 0;
    return static_cast<int>(--cnt);
}

namespace {

void register_sdram_pci_states(Sdram_ctl& u, const std::string& p)
{
    Sdram_pci_if& s = u.pci;
    Reg r{u.states, p + "."};
#define PCI_W(n, k, w) r.word(#n, K_(k), w, &s.n);
// A FIFO is an object with its own name, so it needs the full prefixed name here and gets no entry
// in u.states.
#define PCI_F(n, w, c) s.n = std::make_unique<Fifo>((r.prefix + #n).c_str(), w, c);
    SDRAM_PCI_STATES(PCI_W, PCI_F)
#undef PCI_W
#undef PCI_F
}

void register_sdram_csr_states(Sdram_ctl& u, const std::string& p)
{
    Reg r{u.states, p + "."};
#define CSR_W(n, k, w) r.word(#n, K_(k), w, &u.csr.n);
    SDRAM_CSR_STATES(CSR_W)
#undef CSR_W
}

void register_sdram_asb_states(Sdram_ctl& u, const std::string& p)
{
    Sdram_asb_if& s = u.amba;
    Reg r{u.states, p + "."};
#define ASB_A(n, w) r.by_name(#n, w, &s.n);
// The array object is created on the heap but imports the n_words storage that sits in the
// interface record, so that storage must outlive it.
#define ASB_Y(n, w, c)                                                                                       \
    s.n = std::make_unique<Lw_array>();                                                                      \
    s.n->import((r.prefix + #n).c_str(), w, c, s.n##_words);
#define ASB_D(n, w) s.n = r.data(#n, w);
    SDRAM_ASB_STATES(ASB_A, ASB_Y, ASB_D)
#undef ASB_A
#undef ASB_Y
#undef ASB_D
}

void register_sdram_arbiter_states(Sdram_ctl& u, const std::string& p)
{
    Sdram_arbiter& s = u.arb;
    Reg r{u.states, p + "."};
#define ARB_A(n, w) r.by_name(#n, w, &s.n);
#define ARB_D(n, w) s.n = r.data(#n, w);
    SDRAM_ARB_STATES(ARB_A, ARB_D)
#undef ARB_A
#undef ARB_D
}

void register_sdram_segmenter_states(Sdram_ctl& u, Sdram_segmenter& s, const std::string& p)
{
    Reg r{u.states, p + "."};
#define SEG_W(n, k, w) r.word(#n, K_(k), w, &s.n);
    SDRAM_SEG_STATES(SEG_W)
#undef SEG_W
    s.pkt.register_states(u.states, p + ".pkt");
}

// Runs once for each bank machine; only the prefix tells the two sets of names apart.
void register_sdram_bank_sm_states(Sdram_ctl& u, Sdram_bank_sm& s, const std::string& p)
{
    Reg r{u.states, p + "."};
#define SM_W(n, k, w) r.word(#n, K_(k), w, &s.n);
    SDRAM_BANK_SM_STATES(SM_W)
#undef SM_W
    s.pkt.register_states(u.states, p + ".pkt");
}

void register_sdram_crc_states(Sdram_ctl& u, Sdram_crc& s, const std::string& p)
{
    Reg r{u.states, p + "."};
#define CRC_W(n, k, w) r.word(#n, K_(k), w, &s.n);
    SDRAM_CRC_STATES(CRC_W)
#undef CRC_W
}

void register_sdram_art_states(Sdram_ctl& u, Sdram_art& s, const std::string& p)
{
    Reg r{u.states, p + "."};
#define ART_W(n, k, w) r.word(#n, K_(k), w, &s.n);
    SDRAM_ART_STATES(ART_W)
#undef ART_W
}

// Declared early because the statistics below install it, while its body needs the flushing code
// further down.
void flush_runs_hook(void* owner);

// Unlike the other registration helpers, p already ends in a dot here. The unit's name and
// queue_sizes must be set beforehand, since titles and bucket counts are built from them.
void register_sdram_statistics(Sdram_ctl& u, const std::string& p)
{
    const std::string base = p + "stat.";
    const char* unit = u.name.c_str();
    auto make = [&](const char* name, const std::string& title, const char* units, int buckets) {
        return std::make_unique<Statistic>((base + name).c_str(), title.c_str(), units, buckets, 0, 1);
    };
    Sdram_stats& s = u.stat;
    s.ref_size =
        make("ref_size", sim_format("SDRAM Reference Size Distribution for %s", unit), "sdram word cnt", 16);
    s.bandwidth =
        make("bandwidth", sim_format("SDRAM Data Bandwidth Distribution for %s", unit), "sdram cycles", 5);
    // The bucket numbers are the values sample_statistics adds, so a number changed here must
    // change there too. The order of these calls does not matter, only the index.
    s.bandwidth->define_bucket_name(0, "read data cycles");
    s.bandwidth->define_bucket_name(1, "write data cycles");
    s.bandwidth->define_bucket_name(3, "rd->wr dead cycles");
    s.bandwidth->define_bucket_name(2, "exposed read CAS latency cycles");
    s.bandwidth->define_bucket_name(4, "idle cycles");
    s.cmd_cycles =
        make("cmd_cycles", sim_format("SDRAM Command Bus Distribution for %s", unit), "sdram cycles", 8);
    s.cmd_cycles->define_bucket_name(0, "NOP cmd cycles");
    s.cmd_cycles->define_bucket_name(1, "CAS read data cycles");
    s.cmd_cycles->define_bucket_name(2, "CAS write data cycles");
    s.cmd_cycles->define_bucket_name(3, "exposed RAS cycles");
    s.cmd_cycles->define_bucket_name(5, "RAS under data cycles");
    s.cmd_cycles->define_bucket_name(4, "RAS under RAS cycles");
    s.cmd_cycles->define_bucket_name(6, "exposed precharge cycles");
    s.cmd_cycles->define_bucket_name(7, "sneak precharge cycles");
    auto fullness = [&](const char* name, const char* what, int size) {
        // An occupancy runs from 0 to size inclusive, hence one bucket more than the size: a queue
        // of 8 needs 9.
        return make(
            name, sim_format("SDRAM %s Queue Fullness Statistics for %s; queue size = %d", what, unit, size),
            "queue entries", size + 1);
    };
    s.even_bank_queue_fullness = fullness("even_bank_queue_fullness", "Even Bank", u.queue_sizes[0]);
    s.odd_bank_queue_fullness = fullness("odd_bank_queue_fullness", "Odd Bank", u.queue_sizes[1]);
    s.order_queue_fullness = fullness("order_queue_fullness", "Order", u.queue_sizes[2]);
    s.priority_queue_fullness = fullness("priority_queue_fullness", "Priority", u.queue_sizes[3]);
    s.pci_reference_fullness =
        make("pci_reference_fullness",
             sim_format("SDRAM-PCI Reference Fullness Statistics for %s; queue size = %d", unit, 1),
             "queue entries", 2);
    s.refs_per_bank = make("refs_per_bank", "SDRAM references per bank", "bank address", 4);
    // These seven are the statistics sample_statistics feeds, so they alone can have counted runs
    // still waiting when someone reads them. The other two need no hook.
    for (Statistic* t : {s.bandwidth.get(), s.cmd_cycles.get(), s.even_bank_queue_fullness.get(),
                         s.odd_bank_queue_fullness.get(), s.order_queue_fullness.get(),
                         s.priority_queue_fullness.get(), s.pci_reference_fullness.get()})
        t->set_read_hook(flush_runs_hook, &u);
}

// The idle value of each line (what the controller drives when it has
// nothing to say).
uint32_t line_idle(const char* name)
{
    // Compared as a string, because comparing the char pointers would test addresses and not the
    // text.
    const std::string n = name;
    if (n == "accept_new_refs" || n == "pci_req_taken_h")
        return 1;
    if (n == "sdram_sdone_fbox")
        return 7;
    return 0;
}

}  // namespace

// The order matters: names come first, queue sizes before the queues and statistics, and the hooks
// after all states exist. A null chip_prefix counts as empty, and a given one is joined as it
// stands, so "a_" yields the unit "a_dc" and the prefix "a_dc.".
int create_sdram_ctl_unit(Sdram_ctl& u, const char* chip_prefix)
{
    u.name = std::string(chip_prefix ? chip_prefix : "") + "dc";
    u.prefix = u.name + ".";
    Reg r{u.states, u.prefix};
    auto line = [&](const char* name, int width) {
        const bool is_reset = std::string(name) == "reset";
        // The PCI unit reads its lines at their next stage within the
        // cycle, so their idle value must be there from the cycle's start.
        const bool to_pci = std::string(name).rfind("pci_", 0) == 0;
        Delay* d = add_idle_line(u.lines, u.prefix + name, width, line_idle(name),
                                 is_reset ? Delay::DEFAULT_NONE
                                 : to_pci ? Delay::DEFAULT_FIRST
                                          : Delay::DEFAULT_LAST);
        // sdram_settle waits for the lines in idle_defaults to fall quiet. Reset is an input with
        // no idle default, so it stays out of that list.
        if (!is_reset)
            u.idle_defaults.lines.push_back(d);
        return d;
    };
#define U_W(n, k, w) r.word(#n, K_(k), w, &u.n);
#define U_D(n, w) u.n = r.data(#n, w);
#define U_P(n) u.n.register_states(u.states, u.prefix + #n);
// A timer also keeps its full name, which load() prints when it is given a negative count.
#define U_T(n)                                                                                               \
    u.n.name = u.prefix + #n;                                                                                \
    r.word(#n ".cnt", 'R', 10, &u.n.cnt);
#define U_L(n, w) u.n = line(#n, w);
    SDRAM_UNIT_STATES(U_W, U_D, U_P, U_T, U_L)
#undef U_W
#undef U_D
#undef U_P
#undef U_T
#undef U_L
    Sdram_timer* rp[4] = {&u.T_rp0, &u.T_rp1, &u.T_rp2, &u.T_rp3};
    Sdram_timer* rcd[4] = {&u.T_rcd0, &u.T_rcd1, &u.T_rcd2, &u.T_rcd3};
    Sdram_timer* rmin[4] = {&u.T_rmin0, &u.T_rmin1, &u.T_rmin2, &u.T_rmin3};
    Sdram_timer* rmax[4] = {&u.T_rmax0, &u.T_rmax1, &u.T_rmax2, &u.T_rmax3};
    // The timers are separate members so that each registers under its own name; these arrays let
    // code pick one by bank number. They point into u itself, so a copied or moved controller
    // would still refer to the old one's timers.
    for (int i = 0; i < 4; ++i) {
        u.T_rp[i] = rp[i];
        u.T_rcd[i] = rcd[i];
        u.T_rmin[i] = rmin[i];
        u.T_rmax[i] = rmax[i];
    }
    // The index order is even, odd, order, priority, and both the queues below and the fullness
    // statistics rely on it.
    u.queue_sizes[0] = static_cast<int>(sim_params.sdram_even_bank_queue_size);
    u.queue_sizes[1] = static_cast<int>(sim_params.sdram_odd_bank_queue_size);
    u.queue_sizes[2] = static_cast<int>(sim_params.sdram_order_queue_size);
    u.queue_sizes[3] = static_cast<int>(sim_params.sdram_priority_queue_size);
    auto queue = [&](const char* name, int depth) {
        return std::make_unique<Fifo>((u.prefix + name).c_str(), 100, depth);
    };
    u.order_queue = queue("order_queue", u.queue_sizes[2]);
    u.priority_queue = queue("priority_queue", u.queue_sizes[3]);
    u.odd_bank_queue = queue("odd_bank_queue", u.queue_sizes[1]);
    u.even_bank_queue = queue("even_bank_queue", u.queue_sizes[0]);
    u.pci_reference = queue("pci_reference", 1);
    // A borrowed pointer; order_queue keeps ownership and must not be replaced while current
    // refers to it.
    u.current = u.order_queue.get();
    register_sdram_pci_states(u, u.prefix + "pci");
    register_sdram_csr_states(u, u.prefix + "csr");
    register_sdram_asb_states(u, u.prefix + "amba");
    register_sdram_arbiter_states(u, u.prefix + "arb");
    register_sdram_segmenter_states(u, u.seg, u.prefix + "seg");
    register_sdram_bank_sm_states(u, u.sm0, u.prefix + "sm0");
    register_sdram_bank_sm_states(u, u.sm1, u.prefix + "sm1");
    register_sdram_crc_states(u, u.tx_crc, u.prefix + "tx_crc");
    register_sdram_crc_states(u, u.rx_crc, u.prefix + "rx_crc");
    register_sdram_art_states(u, u.art, u.prefix + "art");
    register_sdram_statistics(u, u.prefix);
    // Comes last because it hooks the states and data that exist at this moment; a state added
    // afterwards would be read without the deferred words being written first.
    sdram_keep_lazily(u);
    return 1;
}

void reset_sdram_ctl_unit(Sdram_ctl& u)
{
    u.sdram_type = 7;
    u.odd_cycle = 1;
    reset_idle_lines(u.lines);
    u.seg.virt_bank_mask = 0;
    u.T_rmax_param = 10000;
    u.ras_bank_enable = 15;
    // These values are set before the write calls below, which take two of them as arguments. The
    // same constants are stored in the csr words, so the two groups must be changed together.
    u.art.sdram_ctl_reset_val = 0;
    u.art.sdram_memctl0_reset_val = 0x82C9;
    u.art.sdram_memctl1_reset_val = 0x202141;
    u.art.sdram_meminit_reset_val = 0;
    u.csr._R_sdram_ctl = 0;
    u.csr._R_sdram_stat = 0;
    u.csr._R_sdram_memctl0 = 0x82C9;
    u.csr._R_sdram_memctl1 = 0x202141;
    u.csr._R_sdram_meminit = 0;
    sdram_write_csr(u, 0, 15);
    sdram_write_memctl0(u, u.art.sdram_memctl0_reset_val, 15);
    sdram_write_memctl1(u, u.art.sdram_memctl1_reset_val, 15);
    u.amba._R_asb_initialized = 0;
    u.arb._R_rr_last_gnt_l = 6;
    u.art.enable = 1;
    u.eval_mem.clear();
    sdram_wake(u);
    // With no pause pending and the shortest backoff, sdram_settle may start looking for a
    // repeating round straight away.
    u.rest.tries = u.rest.pause = 0;
    u.rest.backoff = Sdram_ctl::Rest::FIRST_PAUSE;
}

namespace {

using Stat_run = Sdram_ctl::Rest::Stat_run;

// One cycle's samples; with a log, they are also noted there (and whether
// the sampling wrote the record).
void sample_statistics(Sdram_ctl& u, Stat_run* log)
{
    // Each sample goes to its statistic at once; the log only remembers what was added so that
    // later cycles of the same phase can be counted instead of sampled.
    auto add = [log](const std::unique_ptr<Statistic>& st, int32_t v) {
        st->add_sample(v);
        if (!log)
            return;
        if (log->n < Stat_run::MAX) {
            log->stat[log->n] = st.get();
            log->value[log->n] = v;
        }
        // Counts on even when the log is full, so that sdram_rest_statistics can see n above MAX
        // and refuse to treat the run as repeatable.
        ++log->n;
    };
    Sdram_stats& s = u.stat;
    const Sdram_bank_sm& m = u.sm1_is_master ? u.sm1 : u.sm0;
    // A packet already marked as recorded adds no bandwidth sample here.
    if (!u.p_pins.data_packet_recorded) {
        if (u.p_pins.pin_cmd == 3) {
            Sdram_burst_pkt* stages[3] = {nullptr, nullptr, nullptr};
            // The latency sets how many stages are examined: 4 takes p1 to p3, 3 takes p2 and p3,
            // 2 takes p3 alone. With 3, an empty p2 and a filled p3, one latency sample is added
            // besides the cycle's own.
            switch (u.T_cl_param) {
            case 4:
                stages[0] = &u.p1;
                stages[1] = &u.p2;
                stages[2] = &u.p3;
                break;
            case 3:
                stages[0] = &u.p2;
                stages[1] = &u.p3;
                break;
            case 2: stages[0] = &u.p3; break;
            default: break;
            }
            for (Sdram_burst_pkt* st : stages)
                if (st && !st->valid_data) {
                    // Marking the packet writes the record, so the cycle cannot be replayed as a
                    // mere count and the log is told so.
                    add(s.bandwidth, 2);
                    st->data_packet_recorded = 1;
                    if (log)
                        log->repeats = false;
                }
        }
        if (u.p_pins.valid_data) {
            if (u.p_pins.rd)
                add(s.bandwidth, 0);
            else if (u.p_pins.wr)
                add(s.bandwidth, 1);
        } else {
            // With nothing valid at the pins, a read in p5 together with a write in p3 counts as
            // the turnaround between them; otherwise the cycle is idle.
            const bool dead = u.p5.valid_data && u.p5.rd && u.p3.valid_data && u.p3.wr;
            add(s.bandwidth, dead ? 3 : 4);
        }
    }
    // Each known command adds exactly one sample. Commands 1 and 2 depend on the master machine:
    // bucket 5 unless it is going to SM_RAS, then 4 if the pipe's input packet holds valid data
    // and 3 if not.
    switch (u.next_pin_cmd) {
    case 0: add(s.cmd_cycles, 0); break;
    case 3: add(s.cmd_cycles, 1); break;
    case 4: add(s.cmd_cycles, 2); break;
    case 1:
    case 2:
        if (m.next_state != SM_RAS)
            add(s.cmd_cycles, 5);
        else
            add(s.cmd_cycles, u.pipe_inp_data_pkt.valid_data ? 4 : 3);
        break;
    // The same command is split by bank: a match with the master's packet goes to bucket 6,
    // another bank to bucket 7.
    case 5: add(s.cmd_cycles, u.next_pin_bank == m.pkt.bank ? 6 : 7); break;
    default:
        // No command sample is added in this case, and the run is barred from repeating.
        sim_error("Unexpected pin cmd detected in sdram_statistics()\n");
        if (log)
            log->repeats = false;
        break;
    }
    add(s.even_bank_queue_fullness, u.even_bank_queue->count());
    add(s.odd_bank_queue_fullness, u.odd_bank_queue->count());
    add(s.order_queue_fullness, u.order_queue->count());
    add(s.priority_queue_fullness, u.priority_queue->count());
    add(s.pci_reference_fullness, u.pci_reference->count());
}

// The counted cycles into the statistics, the last counted phase last.
void flush_runs(Sdram_ctl& u)
{
    Sdram_ctl::Rest& r = u.rest;
    if (!r.runs_pending)
        return;
    r.runs_pending = false;
    // Starting one past last_run_phase makes that phase come out last: with four phases and
    // last_run_phase 1, the order is 2, 3, 0, 1.
    for (int k = 1; k <= Sdram_ctl::Rest::PERIOD; ++k) {
        Stat_run& run = r.runs[(r.last_run_phase + k) % Sdram_ctl::Rest::PERIOD];
        if (!run.cycles)
            continue;
        for (int i = 0; i < run.n; ++i)
            run.stat[i]->add_samples(run.value[i], run.cycles);
        // Only the count is cleared, so nothing is added twice, while the logged samples stay
        // usable for further counting.
        run.cycles = 0;
    }
}

// A statistic read from outside: the runs of the cycles the chip did not
// call the controller in too (in its own calls and its wake there are none
// left to take).
void flush_runs_hook(void* owner)
{
    Sdram_ctl& u = *static_cast<Sdram_ctl*>(owner);
    // This must precede the flush: it adds the uncalled cycles to the runs, which would otherwise
    // be absent from the value being read.
    sdram_take_uncalled(u);
    flush_runs(u);
}

}  // namespace

void sdram_statistics(Sdram_ctl& u)
{
    if (!u.odd_cycle)
        return;
    // Older counted cycles go in before this cycle's sample, keeping the samples in time order.
    flush_runs(u);
    sample_statistics(u, nullptr);
}

void sdram_rest_statistics(Sdram_ctl& u)
{
    // Even cycles do nothing. On odd ones a true result means the cycle was counted into a run,
    // and only otherwise is a full sample taken.
    if (!u.odd_cycle || sdram_count_rest_run(u))
        return;
    Sdram_ctl::Rest& r = u.rest;
    Stat_run& run = r.runs[r.tick % Sdram_ctl::Rest::PERIOD];
    // Flushed before the run is cleared below, or the cycles counted in it would be lost.
    flush_runs(u);
    sdram_fold_rest(u);  // the full sample reads the record
    run = Stat_run{};
    // Starts out true because sampling can only clear it.
    run.repeats = true;
    sample_statistics(u, &run);
    run.known = true;
    // A log that overflowed lacks some samples, so replaying it would undercount.
    run.repeats = run.repeats && run.n <= Stat_run::MAX;
}

void sdram_end_stat_runs(Sdram_ctl& u)
{
    // Counts are delivered before the runs are forgotten. With known cleared, arm_uncalled will
    // not arm a rest until each odd phase has been sampled again.
    flush_runs(u);
    for (Stat_run& run : u.rest.runs)
        run.known = false;
}
