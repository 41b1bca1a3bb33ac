// Cycle-exact regression check of the microengine: fixed workloads run for
// a fixed number of cycles, and after every cycle every named state of the
// microengine (registers, signals, model variables, texts, register files,
// the control store, reference packets, statistics), its delay lines and
// the console output are folded into a running hash. Every 20th hash is
// compared with the recorded sequence in data/fbox/golden_*.txt.
//
// To record a new sequence after a deliberate change of behaviour, run with
// FBOX_GOLDEN_WRITE=1 in the environment.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>

#include "chip/fbox/fbox_display.h"
#include "fbox_rig.h"
#include "tests/shortcut_lockstep.h"

using namespace fbox_test;
using shortcut_test::expect_lockstep;

namespace {

class Hasher {
public:
    void word(uint32_t w)
    {
        for (int i = 0; i < 4; ++i) {
            h_ ^= (w >> (8 * i)) & 0xFF;
            h_ *= 0x100000001B3ull;
        }
    }
    void text(const char* s)
    {
        if (!s) {
            word(0xFFFFFFFFu);
            return;
        }
        for (; *s; ++s)
            word(static_cast<unsigned char>(*s));
        word(0);
    }
    void array(Array* a)
    {
        if (!a) {
            word(0xDEADu);
            return;
        }
        text(a->name());
        word(static_cast<uint32_t>(a->valid_count()));
        for (int i = 0; i < a->size(); ++i) {
            const uint32_t* w = a->Array::word_ptr(i);
            for (int k = 0; k < a->words_per_entry(); ++k)
                word(w[k]);
            word(static_cast<uint32_t>(a->Array::valid_bit(i, 0, 0)));
        }
    }
    void lw(const Lw_array& a)
    {
        for (int i = 0; i < a.count(); ++i)
            word(a.words()[i]);
    }
    void data(const Data* d)
    {
        if (!d) {
            word(0xBEEFu);
            return;
        }
        for (int i = 0; i < d->word_count(); ++i)
            word(d->raw_words()[i]);
    }
    void stat(const Statistic* s)
    {
        word(static_cast<uint32_t>(s->samples()));
        word(static_cast<uint32_t>(s->min()));
        word(static_cast<uint32_t>(s->max()));
        word(static_cast<uint32_t>(s->total()));
        word(static_cast<uint32_t>(s->last_bucket()));
        word(static_cast<uint32_t>(s->last_sample()));
        for (int i = 0; i < s->bucket_count(); ++i)
            word(static_cast<uint32_t>(s->bucket(i)));
    }
    void delay(const Delay* d)
    {
        if (!d) {
            word(0xF00Du);
            return;
        }
        for (int i = 0; i < d->stage_count; ++i)
            word(d->stages[i]);
        word(static_cast<uint32_t>(d->read_pos));
        word(static_cast<uint32_t>(d->write_pos));
        word(d->marks);
    }

    // Every state the microengine registers, by name and value.
    void fbox(Fbox& f)
    {
        for (const auto& s : f.word_states) {
            text(s->name());
            s->sync_read();
            if (s->type() == STRING_POINTER)
                text(*static_cast<char**>(static_cast<void*>(s->word_ptr())));
            else
                word(*s->word_ptr());
        }
#define HASH_ARRAY(n, c) array(f.dp.n.get());
#define HASH_WORD(n, k, w)
        FBOX_DP_STATES(HASH_ARRAY, HASH_WORD)
#undef HASH_ARRAY
#define HASH_DATA(n, w) data(f.ctl.n.get());
#define HASH_STORE(n) array(f.ctl.n.get());
        FBOX_CTL_STATES(HASH_WORD, HASH_DATA, HASH_STORE)
#undef HASH_DATA
#undef HASH_STORE
#define HASH_ARRAY(n, c) array(f.art.n.get());
#define HASH_TEXT(n)
#define HASH_LW(n, c) lw(f.art.n);
        FBOX_ART_STATES(HASH_ARRAY, HASH_WORD, HASH_TEXT, HASH_LW)
#undef HASH_ARRAY
#undef HASH_TEXT
#undef HASH_LW
#undef HASH_WORD
#define HASH_STAT(n, t, u, c, first, w) stat(f.stat.n.get());
        FBOX_STATISTICS(HASH_STAT)
#undef HASH_STAT
        delay(f.reset_input.get());
        delay(f.cmd_req.get());
        word(static_cast<uint32_t>(f.time_slice_counter));
        word(static_cast<uint32_t>(f.csr_access_count));
        word(f.ctx_arb_cntl_written ? 1 : 0);
    }

    uint64_t value() const
    {
        return h_;
    }

private:
    uint64_t h_ = 0xCBF29CE484222325ull;
};

std::string golden_path(const std::string& name)
{
    return std::string(KIT_TEST_DATA) + "/fbox/golden_" + name + ".txt";
}

// Compares (or, with FBOX_GOLDEN_WRITE set, records) the sampled hashes.
void check_sequence(const std::string& name, const std::vector<uint64_t>& hashes)
{
    const std::string path = golden_path(name);
    if (std::getenv("FBOX_GOLDEN_WRITE")) {
        std::ofstream out(path);
        for (std::size_t i = 0; i < hashes.size(); ++i)
            out << (i + 1) * 20 << ' ' << std::hex << hashes[i] << std::dec << '\n';
        return;
    }
    std::ifstream in(path);
    ASSERT_TRUE(in.good()) << path;
    std::size_t i = 0;
    std::size_t cycle;
    std::string hex;
    while (in >> cycle >> hex) {
        ASSERT_LT(i, hashes.size());
        ASSERT_EQ(std::stoull(hex, nullptr, 16), hashes[i])
            << name << ": first difference by cycle " << cycle;
        ++i;
    }
    EXPECT_EQ(i, hashes.size());
}

constexpr int CYCLES = 2000;

// ---- the benchmark's workload: six microengines, four contexts each ----

uint32_t inc_word(uint32_t r)
{
    return (r << 21) | (r << 12) | (1u << 7) | (1u << 5) | (1u << 4) | 14;
}

// The hash after every cycle (every: or every n-th) of six microengines
// running the loop.
std::vector<uint64_t> six_engine_hashes(int every)
{
    const std::vector<uint32_t> program = {
        inc_word(1),
        alu_word(rel_a(2), ctx_field(1), ctx_field(2), 14),
        branch_word(0, 2, 1, 0, 0),
        alu_word(rel_a(3), ctx_field(2), ctx_field(1), 5),
        0xE0000104u,
        branch_word(12, 0, 1, 0, 0),
        immed_word(rel_a(4), 0x55),
    };
    Rig rig(1, "g6");
    Chip& chip = rig.chip;
    for (int n = 1; n < 6; ++n)
        create_chip_fbox(chip, chip.fboxes[n], ("f" + std::to_string(n)).c_str(), n);
    for (int n = 0; n < 6; ++n) {
        Fbox& f = chip.fboxes[n];
        reset_fbox_unit(f);
        for (std::size_t a = 0; a < program.size(); ++a)
            f.ctl.ustore->Array::write_lw(static_cast<int>(a), program[a]);
        f.ctl.thread_trigger_mask_1 = f.ctl.thread_trigger_mask_2 = f.ctl.thread_trigger_mask_3 = SIG_SELF;
    }
    std::vector<uint64_t> hashes;
    Hasher h;
    for (int cycle = 1; cycle <= CYCLES; ++cycle) {
        rig.sched().set_time(static_cast<uint64_t>(cycle) * rig.sched().core_clk_period);
        propagate_delay_list(Delay::delay_list_fbox_clk);
        for (Fbox* f = fbox_list(&chip); f; f = f->next)
            fbox_state_update(*f);
        for (Fbox* f = fbox_list(&chip); f; f = f->next) {
            f->reset_input->drive(0, 0);
            if (f->art.enable)
                fbox_cycle(*f);
        }
        for (Fbox* f = fbox_list(&chip); f; f = f->next)
            h.fbox(*f);
        h.text(rig.take().c_str());
        if (cycle % every == 0)
            hashes.push_back(h.value());
    }
    return hashes;
}

TEST(FboxGolden, SixEnginesAluLoop)
{
    check_sequence("six_engines", six_engine_hashes(20));
}

// ---- fixtures and random programs on one microengine ----

// Runs the rig, hashing after every cycle.
std::vector<uint64_t> run_hashed(Rig& rig, int cycles, const std::function<void(int)>& between = nullptr,
                                 int every = 20)
{
    std::vector<uint64_t> hashes;
    Hasher h;
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        rig.begin_cycle();
        if (between)
            between(cycle);
        rig.end_cycle();
        h.fbox(rig.f);
        h.text(rig.take().c_str());
        if (cycle % every == 0)
            hashes.push_back(h.value());
    }
    return hashes;
}

TEST(FboxGolden, Fixtures)
{
    for (const char* file : {"loop.txt", "alu_ops.txt", "shifter.txt"}) {
        Rig rig;
        for (int a = 0; a < 64; ++a)
            rig.load(a, NOP);
        rig.load_fixture(file);
        rig.start();
        for (uint32_t r = 0; r < 64; ++r) {
            rig.set_gpr_a(r, 0x01020304u * r + 7);
            rig.set_gpr_b(r, 0x90807060u ^ (r * 0x11111111u));
        }
        check_sequence(std::string("fixture_") + std::string(file).substr(0, std::strlen(file) - 4),
                       run_hashed(rig, CYCLES));
    }
}

// Random words of every class (weighted towards words that execute
// sensibly), with the units around the microengine raising signals at
// random and the reset pulsed now and then.
struct Random_program {
    std::mt19937 rng;
    explicit Random_program(uint32_t seed) : rng(seed) {}
    uint32_t next() { return static_cast<uint32_t>(rng()); }
    uint32_t below(uint32_t n) { return next() % n; }

    // Draws are sequenced one by one (argument order is unspecified).
    uint32_t word(uint32_t size)
    {
        const uint32_t target = below(size);
        const uint32_t kind = below(12);
        uint32_t v[6];
        for (uint32_t& x : v)
            x = next();
        auto pick = [&](int i, uint32_t n) { return v[i] % n; };
        switch (kind) {
        case 0: return v[0];
        case 1: {
            const uint32_t op = (pick(3, 16) & ~0x8u) | (pick(4, 2) << 3);
            return alu_word(pick(0, 256), 0x80 | pick(1, 32), 0x80 | pick(2, 256), op, pick(5, 2));
        }
        case 2:
            return alu_word(rel_a(pick(0, 16)), ctx_field(pick(1, 16)), ctx_field(pick(2, 16)),
                            pick(3, 2) ? 14 : 8);
        case 3: return inc_word(pick(0, 16));
        case 4: {
            const uint32_t dest = pick(0, 2) ? rel_a(pick(1, 16)) : rel_b(pick(1, 16));
            const uint32_t merge = pick(2, 4) == 0 ? pick(3, 8) << 17 : 0;
            return immed_word(dest, v[4] & 0xFFFF) | merge;
        }
        case 5: return branch_word(pick(0, 8), pick(1, 3), pick(2, 3), pick(3, 2), target, pick(4, 4));
        case 6: return branch_word(8 + pick(0, 2), 0, pick(1, 3), pick(2, 2), target, pick(3, 4));
        case 7: return branch_word(12, 0, pick(0, 2), 0, target);
        case 8: return ext_branch_word(pick(0, 9), pick(1, 2) ? 0 : 2, pick(2, 3), pick(3, 2), target);
        case 9: return ctx_arb_word(pick(0, 4) ? SIG_SELF : (1u << pick(1, 10)), pick(2, 2));
        case 10: return (v[0] & 0x1FFFFFFFu) | (pick(1, 2) ? 0x00000000u : 0x20000000u);
        default: return NOP;
        }
    }
};

// A write through the state's name, as a user's deposit.
void deposit_word(Fbox& f, const char* row, int32_t value)
{
    State_mux m;
    ASSERT_EQ(m.init((f.prefix + "ctl." + row).c_str()), 1) << row;
    ASSERT_EQ(m.write(value), 1) << row;
}

// Loads the first words addresses of the store from a random program (the
// first 64 branch within themselves), starts the engine with random GPRs
// and makes all four contexts ready.
void start_random_program(Rig& rig, Random_program& p, uint32_t words)
{
    for (uint32_t a = 0; a < words; ++a)
        rig.load(static_cast<int>(a), p.word(a < 64 ? 64 : words));
    rig.start();
    for (uint32_t r = 0; r < 64; ++r) {
        rig.set_gpr_a(r, p.next());
        rig.set_gpr_b(r, p.next());
    }
    rig.f.ctl.thread_trigger_mask_1 = rig.f.ctl.thread_trigger_mask_2 = rig.f.ctl.thread_trigger_mask_3 =
        SIG_SELF;
}

// The hash after every cycle (every: or every n-th) of a random program;
// deposits: contexts and the round robin are moved by deposits too.
std::vector<uint64_t> random_hashes(uint32_t stepping, uint32_t seed, int every, bool deposits = false)
{
    Rig rig(stepping);
    const char* fbox_lines[] = {"sc.sram_sdone_fbox",     "dc.sdram_sdone_fbox",     "fbi.fbi_sdone_fbox",
                                "fbi.ithread_sdone_fbox", "fbi.signal_rec_ctl_fbox", "p.pci_sdone_fbox"};
    const char* ctx_lines[] = {"sc.sram_sdone_ctx",     "dc.sdram_sdone_ctx",     "fbi.fbi_sdone_ctx",
                               "fbi.ithread_sdone_ctx", "fbi.signal_rec_ctl_ctx", "p.pci_sdone_ctx"};
    std::vector<Delay*> who, ctx;
    for (int i = 0; i < 6; ++i) {
        who.push_back(rig.line(fbox_lines[i], 3, 7));
        ctx.push_back(rig.line(ctx_lines[i], 2, 0));
    }
    Delay* type = rig.line("fbi.fbi_sdone_type", 1, 0);
    Delay* seq1 = rig.line("fbi.seq_num1_change", 1, 0);
    Delay* seq2 = rig.line("fbi.seq_num2_change", 1, 0);
    Delay* avail = rig.line("fbi.rec_req_avail", 1, 0);
    Delay* protect = rig.line("fbi.fbox_push_protect", 1, 0);
    Delay* tfifo = rig.line("fbi.sdram_tfifo_xfer_done_p2", 1, 0);

    Random_program p(seed);
    start_random_program(rig, p, static_cast<uint32_t>(rig.f.ctl.ustore->size()));
    rig.f.art.thread_start_addr = 3;
    rig.f.art.thread_stop_addr = 9;
    auto hashes = run_hashed(
        rig, CYCLES,
        [&](int cycle) {
            for (int i = 0; i < 6; ++i) {
                if (p.below(12) == 0) {
                    who[i]->drive(p.below(3) ? 0 : p.below(8));
                    ctx[i]->drive(p.below(4));
                }
            }
            type->drive(p.below(2));
            seq1->drive(p.below(40) == 0);
            seq2->drive(p.below(40) == 0);
            avail->drive(p.below(2));
            protect->drive(p.below(2));
            tfifo->drive(p.below(2));
            // A short reset now and then; the CSR path and a store write too.
            rig.reset_level = (cycle % 700) >= 690 ? 1 : 0;
            if (cycle % 700 == 695)
                rig.f.ctl.ctx_enables_csr = 15;
            if (cycle % 333 == 0) {
                const int at = static_cast<int>(p.below(64));
                rig.load(at, p.word(64));
            }
            if (cycle % 450 == 100)
                rig.f.ctl.ustore_addr_csr = 0x400 | p.below(64);
            if (cycle % 450 == 110)
                rig.f.ctl.ustore_addr_csr = 0;
            if (cycle % 250 == 0)
                rig.f.ctl.cc_enables_csr = p.below(4);
            // Contexts switched off and on, and the round robin moved, by
            // deposits: the arbiter must see both.
            if (!deposits)
                return;
            if (cycle % 500 == 250)
                deposit_word(rig.f, "ctx_enables_csr", p.below(16));
            if (cycle % 500 == 300)
                deposit_word(rig.f, "ctx_enables_csr", 15);
            if (cycle % 160 == 80)
                deposit_word(rig.f, "ctx_arb_cntl_csr", p.below(4));
        },
        every);
    return hashes;
}

void random_run(uint32_t stepping, uint32_t seed, const char* name)
{
    check_sequence(name, random_hashes(stepping, seed, 20));
}

// Four contexts that each write ctx_arb_cntl (moving the round robin) and
// then sleep on four completion signals; now and then the units wake two,
// three or all four of them in one cycle, and a deposit sets an arbiter
// signal the arbiter then recomputes. The hash after every cycle.
std::vector<uint64_t> wake_hashes()
{
    Rig rig;
    const char* fbox_lines[] = {"sc.sram_sdone_fbox", "dc.sdram_sdone_fbox", "fbi.fbi_sdone_fbox",
                                "fbi.ithread_sdone_fbox"};
    const char* ctx_lines[] = {"sc.sram_sdone_ctx", "dc.sdram_sdone_ctx", "fbi.fbi_sdone_ctx",
                               "fbi.ithread_sdone_ctx"};
    std::vector<Delay*> who, ctx;
    for (int i = 0; i < 4; ++i) {
        who.push_back(rig.line(fbox_lines[i], 3, 7));
        ctx.push_back(rig.line(ctx_lines[i], 2, 0));
    }
    const uint32_t write_ctx_arb_cntl = 0xE0000008u | (1u << 20) | (9u << 7);  // from A0
    // The NOPs let the write land while other contexts wait ready.
    rig.load({write_ctx_arb_cntl, NOP, NOP, NOP, NOP, NOP, NOP,
              ctx_arb_word(SIG_SRAM | SIG_SDRAM | SIG_FBI | SIG_INTER_THREAD), branch_word(12, 0, 0, 0, 0),
              NOP});
    rig.start();
    for (uint32_t n = 0; n < 4; ++n)
        rig.set_gpr_a(n * 16, ((n + 2) & 3) << 2);
    rig.f.ctl.thread_trigger_mask_1 = rig.f.ctl.thread_trigger_mask_2 = rig.f.ctl.thread_trigger_mask_3 =
        SIG_SELF;
    return run_hashed(
        rig, CYCLES,
        [&](int cycle) {
            const int turn = cycle / 60;
            if (cycle % 60 == 30) {
                // The context that ran last (it wrote the round robin's start
                // two past itself) with one that goes first, or three or four
                // contexts.
                const uint32_t last = rig.f.ctl.p1_ctx & 3;
                std::vector<uint32_t> wake;
                if (turn % 3 == 0)
                    wake = {last + 2 + turn / 3 % 2, last};
                else if (turn % 3 == 1)
                    wake = {last + 1, last + 2, last + 3};
                else
                    wake = {last, last + 1, last + 2, last + 3};
                for (std::size_t i = 0; i < wake.size(); ++i) {
                    who[i]->drive(0);
                    ctx[i]->drive(wake[i] & 3);
                }
            }
            if (cycle % 60 == 45)
                deposit_word(rig.f, "p1_select_new_ctx", 1);
            if (cycle % 60 == 50)
                deposit_word(rig.f, "cur_ctx_signaled", 1);
        },
        1);
}

// The arbiter's quiet answer, given at once while nothing is in flight,
// gives cycle by cycle every state the arbiter evaluated in full gives.
TEST(FboxGolden, ArbiterRestMatchesEveryCycleEvaluation)
{
    for (uint32_t stepping : {1u, 3u})
        for (uint32_t seed : {12345u, 777u, 4242u})
            expect_lockstep("fbox_arb_rest", fbox_arb_rest_skips, 10,
                            "stepping " + std::to_string(stepping) + ", seed " + std::to_string(seed),
                            [&] { return random_hashes(stepping, seed, 1, true); });
    expect_lockstep("fbox_arb_rest", fbox_arb_rest_skips, 500, "wake-ups", [] { return wake_hashes(); });
    expect_lockstep("fbox_arb_rest", fbox_arb_rest_skips, 2000, "six engines",
                    [] { return six_engine_hashes(1); });
}

// A program of branches of every kind (computed jumps, branches on a bit
// and on a byte, conditional and context branches decided in p1, p2 and
// p3, each guess and defer count) between ALU words that set the condition
// codes, run by four contexts that swap now and then; sparse: only every
// third word may branch, so that a branch in p2 has ALU words around it.
// Computed jumps add a register below 64 to a target below 64 (the
// program's 128 words).
std::vector<uint64_t> branch_mix_hashes(uint32_t seed, bool sparse)
{
    Rig rig;
    Random_program p(seed);
    for (int a = 0; a < 128; ++a) {
        const uint32_t target = p.below(64);
        const uint32_t defer = p.below(3);
        const uint32_t guess = p.below(2);
        uint32_t w;
        // Each draw in its own statement: the order in which a compiler
        // evaluates operands is its own, and the program must not depend on it.
        const uint32_t kind = sparse && a % 3 ? 8 : p.below(sparse ? 12 : 9);
        switch (kind) {
        case 0: {
            const uint32_t reg = p.below(4);
            w = jump_word(rel_a(reg), target, defer);
            break;
        }
        case 1: {  // on a bit (class 111/5): bit 17 the value, bits 26:21 the register
            const uint32_t reg = p.below(64);
            const uint32_t value = p.below(2);
            w = 0xE0000005u | (reg << 21) | (value << 17) | (target << 7) | (defer << 5) | (guess << 4);
            break;
        }
        case 2: {  // on a byte (class 011): bits 20:17 and 3:0 the byte
            const uint32_t reg = p.below(64);
            const uint32_t high = p.below(16);
            const uint32_t low = p.below(16);
            w = 0x60000000u | (reg << 21) | (high << 17) | (target << 7) | (defer << 5) | (guess << 4) | low;
            break;
        }
        case 3: {
            const uint32_t cond = p.below(8);
            const uint32_t stage = p.below(3);
            w = branch_word(cond, stage, defer, guess, target);
            break;
        }
        case 4: {
            const uint32_t cond = 8 + p.below(2);
            const uint32_t ctx = p.below(4);
            w = branch_word(cond, 0, defer, guess, target, ctx);
            break;
        }
        case 5: w = ctx_arb_word(SIG_SELF, p.below(2)); break;
        default: {
            const uint32_t dest = 4 + p.below(12);
            const uint32_t a_reg = p.below(16);
            const uint32_t b_reg = p.below(16);
            const uint32_t op = p.below(2) ? 14 : 5;
            w = alu_word(rel_a(dest), ctx_field(a_reg), ctx_field(b_reg), op);
            break;
        }
        }
        rig.load(a, w);
    }
    rig.start();
    for (uint32_t r = 0; r < 64; ++r) {
        rig.set_gpr_a(r, (r & 15) < 4 ? p.below(64) : p.below(4) == 0 ? 0 : p.next());
        rig.set_gpr_b(r, p.next());
    }
    rig.f.ctl.thread_trigger_mask_1 = rig.f.ctl.thread_trigger_mask_2 = rig.f.ctl.thread_trigger_mask_3 =
        SIG_SELF;
    rig.f.ctl.cc_enables_csr = 3;
    return run_hashed(rig, CYCLES, nullptr, 1);
}

// With no branch word in p1..p3 the branch decisions, the computed-jump
// aborts and the turns of the fetch address are passed by: cycle by cycle
// the same as evaluating them every cycle.
TEST(FboxGolden, BranchSummaryMatchesEveryCycleEvaluation)
{
    for (auto [seed, sparse] : {std::pair{5u, false}, std::pair{99u, false}, std::pair{2024u, false},
                                std::pair{7u, true}, std::pair{31u, true}})
        // Dense programs hold a branch word in p1..p3 nearly every cycle: they
        // check exactness around branches; the sparse ones the shortcut's use.
        expect_lockstep("fbox_branch_summary", fbox_branch_summary_skips, sparse ? 10 : 0,
                        "branch mix, seed " + std::to_string(seed),
                        [seed = seed, sparse = sparse] { return branch_mix_hashes(seed, sparse); });
    for (auto [stepping, seed] : {std::pair{1u, 12345u}, std::pair{3u, 777u}})
        expect_lockstep(
            "fbox_branch_summary", fbox_branch_summary_skips, 100,
            "stepping " + std::to_string(stepping) + ", seed " + std::to_string(seed),
            [stepping = stepping, seed = seed] { return random_hashes(stepping, seed, 1, true); });
    expect_lockstep("fbox_branch_summary", fbox_branch_summary_skips, 1000, "six engines",
                    [] { return six_engine_hashes(1); });
}

typedef std::vector<std::pair<const char*, int32_t>> Deposit_rows;

// A stage's branch stage, guess, defer count or turn, the taken flag: the
// branch terms the decisions, the arbiter's deferral or the fetch read.
const Deposit_rows branch_terms = {{"p2_branch_stage", 2},   {"p2_branch_stage", 1}, {"p3_branch_stage", 2},
                                   {"p2_guessed_branch", 1}, {"p3_defer_branch", 1}, {"p2_select_branch", 1},
                                   {"p3_select_branch", 1},  {"p1_branch_taken", 1}, {"p2_branch_mask", 1}};

// Additions with a context swap and an unconditional branch, four contexts,
// and now and then a deposit of one of rows; the reset comes now and then.
// The hash after every cycle.
std::vector<uint64_t> branch_term_deposit_hashes(uint32_t seed, const Deposit_rows& rows = branch_terms)
{
    Rig rig;
    const uint32_t add = alu_word(rel_a(4), ctx_field(4), ctx_field(5), 14);
    rig.load({add, add, add, ctx_arb_word(SIG_SELF), add, add, add, add, branch_word(12, 0, 0, 0, 0), NOP});
    rig.start();
    rig.f.ctl.thread_trigger_mask_1 = rig.f.ctl.thread_trigger_mask_2 = rig.f.ctl.thread_trigger_mask_3 =
        SIG_SELF;
    Random_program p(seed);
    return run_hashed(
        rig, CYCLES,
        [&](int cycle) {
            rig.reset_level = (cycle % 600) >= 595 ? 1 : 0;
            if (cycle % 600 == 599)
                rig.f.ctl.ctx_enables_csr = 15;
            if (p.below(6) != 0)
                return;
            const auto& [row, value] = rows[p.below(static_cast<uint32_t>(rows.size()))];
            deposit_word(rig.f, row, value);
        },
        1);
}

// The branch summary and the arbiter's quiet answer, which work out the
// deferral and the fetch of a cycle with no branch word, see deposited
// branch terms as the every-cycle evaluation does.
TEST(FboxGolden, QuietCyclesSeeDepositedBranchTerms)
{
    for (uint32_t seed : {8u, 61u}) {
        expect_lockstep("fbox_branch_summary", fbox_branch_summary_skips, 300,
                        "branch summary, seed " + std::to_string(seed),
                        [seed] { return branch_term_deposit_hashes(seed); });
        expect_lockstep("fbox_arb_rest", fbox_arb_rest_skips, 300,
                        "arbiter rest, seed " + std::to_string(seed),
                        [seed] { return branch_term_deposit_hashes(seed); });
    }
}

// A class flag of p2 or p3 deposited in a cycle the edge brought no branch
// word into p1..p3: the summary the decode and the edge keep says no
// branch, and the decisions must still see the deposited one (a computed
// jump's abort and address, a bit or byte branch turning, a conditional
// branch in p3).
TEST(FboxGolden, BranchSummarySeesDepositedClassFlags)
{
    const Deposit_rows flags = {{"p3_alu_branch_uword", 1},  {"p3_branch_bit_uword", 1},
                                {"p3_branch_byte_uword", 1}, {"p3_branch_uword", 1},
                                {"p2_alu_branch_uword", 1},  {"p2_branch_bit_uword", 1},
                                {"p3_branch_stage", 2}};
    for (uint32_t seed : {8u, 61u, 404u})
        expect_lockstep("fbox_branch_summary", fbox_branch_summary_skips, 300,
                        "class flags, seed " + std::to_string(seed),
                        [seed, &flags] { return branch_term_deposit_hashes(seed, flags); });
}

// Four contexts swapping between ALU words: each of contexts 1 to 3 wakes
// on the swap's own signal.
void start_swapping_contexts(Rig& rig)
{
    const uint32_t add = alu_word(rel_a(4), ctx_field(4), ctx_field(5), 14);
    rig.load({add, ctx_arb_word(SIG_SELF), add, add, ctx_arb_word(SIG_SELF, 1), add, add,
              branch_word(12, 0, 0, 0, 0), NOP});
    rig.start();
    rig.f.ctl.thread_trigger_mask_1 = rig.f.ctl.thread_trigger_mask_2 = rig.f.ctl.thread_trigger_mask_3 =
        SIG_SELF;
}

// Four contexts swapping between ALU words, with an idle engine and a
// request in p2 set by deposits now and then, so that a live request in p1
// meets each of them. The hash after every cycle.
std::vector<uint64_t> swap_deposit_hashes(uint32_t seed)
{
    Rig rig;
    start_swapping_contexts(rig);
    Random_program p(seed);
    return run_hashed(
        rig, CYCLES,
        [&](int) {
            if (p.below(5) == 0)
                deposit_word(rig.f, "p2_retry_ctx_arb_in_p2", 1);
            if (p.below(5) == 0)
                deposit_word(rig.f, "p2_new_ctx_arb_in_p2", 1);
        },
        1);
}

// The arbitration of the common request (a live word asking in p1, nothing
// in p2, the engine not idle) gives what the full arbitration gives.
TEST(FboxGolden, RequestInP1MatchesTheFullArbitration)
{
    for (uint32_t seed : {3u, 58u})
        expect_lockstep("fbox_arb_rest", fbox_arb_rest_skips, 0, "seed " + std::to_string(seed),
                        [seed] { return swap_deposit_hashes(seed); });
}

// Requests that defer to p2: an arbitrating word (a swap or a reference
// that asks for one) behind a branch decided in p2 and two words behind one
// decided in p3 (the condition codes stay clear, so the branches fall
// through; guesses and defer counts from the seed), meeting now and then an
// idle engine, a request in p2, a branch in p2 still to decide or, for the
// reference, both latches full, set by deposits. The hash after every cycle.
std::vector<uint64_t> deferred_request_hashes(uint32_t seed)
{
    Rig rig;
    Random_program p(seed);
    const uint32_t add = alu_word(rel_a(4), ctx_field(4), ctx_field(5), 14);
    std::vector<uint32_t> program;
    for (int n = 0; n < 6; ++n) {
        const uint32_t defer = p.below(3);
        const uint32_t guess = p.below(4) == 0;
        const uint32_t arb_defer = p.below(2);
        // (The addition after the swap fills its deferred slot.)
        if (n == 3)  // an SRAM reference that asks for a swap
            program.insert(program.end(),
                           {add, branch_word(0, 1, defer, guess, 0), 0xA0080008u | (arb_defer << 17), add});
        else if (n % 2)
            program.insert(program.end(),
                           {add, branch_word(0, 1, defer, guess, 0), ctx_arb_word(SIG_SELF, arb_defer), add});
        else
            program.insert(program.end(), {add, branch_word(0, 2, defer, guess, 0), add,
                                           ctx_arb_word(SIG_SELF, arb_defer), add});
    }
    program.insert(program.end(), {branch_word(12, 0, 0, 0, 0), NOP});
    rig.load(program);
    rig.start();
    rig.f.ctl.thread_trigger_mask_1 = rig.f.ctl.thread_trigger_mask_2 = rig.f.ctl.thread_trigger_mask_3 =
        SIG_SELF;
    rig.f.ctl.cc_enables_csr = 0;
    uint32_t deferred = 0;
    return run_hashed(
        rig, CYCLES,
        [&](int cycle) {
            // Between the edge and the half: p1 holds the word the half
            // decodes. Every few deferred requests meet an idle engine or a
            // request in p2.
            // The reference waits in p1 with both latches full.
            const Fbox_ctl& c = rig.f.ctl;
            if (c.ref_latch_ping_valid) {
                deposit_word(rig.f, "ref_latch_ping_valid", 0);
                deposit_word(rig.f, "ref_latch_pong_valid", 0);
            }
            const Uword_class k = uword_class(c.p1_uword);
            if ((k == UC_CTX_ARB || k == UC_MEM) && c.p1_defer_ctx_arb_to_p2 && !c.p1_piped_abort) {
                ++deferred;
                if (deferred % 5 == 1)
                    deposit_word(rig.f, "p2_retry_ctx_arb_in_p2", 1);
                if (deferred % 5 == 3)
                    deposit_word(rig.f, "p2_new_ctx_arb_in_p2", 1);
                // The word behind waits for a branch in p2 too, unless that
                // branch was aborted.
                if (deferred % 5 == 4)
                    deposit_word(rig.f, "p2_branch_stage", 2);
                if (deferred % 10 == 9)
                    deposit_word(rig.f, "p2_piped_abort", 1);
                if (k == UC_MEM && deferred % 2 == 0) {
                    deposit_word(rig.f, "ref_latch_ping_valid", 1);
                    deposit_word(rig.f, "ref_latch_pong_valid", 1);
                }
            }
            // Those switches leave contexts asleep with no wake-up event:
            // they are woken by their masks.
            if (cycle % 40 == 0)
                for (int n = 0; n < 4; ++n)
                    if (rig.f.trigger_mask(n) == 0)
                        deposit_word(rig.f, ("thread_trigger_mask_" + std::to_string(n)).c_str(), SIG_SELF);
        },
        1);
}

// A live word in p1 whose request defers to p2 (a branch ahead of it is
// still undecided) takes a path of its own: cycle by cycle the same as the
// full arbitration.
TEST(FboxGolden, DeferredRequestMatchesTheFullArbitration)
{
    for (uint32_t seed : {5u, 99u, 2024u}) {
        const uint64_t before = fbox_arb_deferred_requests;
        expect_lockstep("fbox_arb_rest", fbox_arb_rest_skips, 0, "seed " + std::to_string(seed),
                        [seed] { return deferred_request_hashes(seed); });
        EXPECT_GT(fbox_arb_deferred_requests - before, 50u)
            << "seed " << seed << ": few requests deferred to p2";
    }
}

// Four contexts that sleep on SRAM and SDRAM completions, whose lines idle
// at their defaults on the engine's clock list while another line of that
// list wakes every few cycles; now and then a completion for this engine (or
// another) wakes a context, or a sequence line pulses. The hash after every
// cycle.
std::vector<uint64_t> quiet_signal_line_hashes(uint32_t seed)
{
    Rig rig;
    const uint32_t add = alu_word(rel_a(4), ctx_field(4), ctx_field(5), 14);
    rig.load({add, add, ctx_arb_word(SIG_SRAM | SIG_SDRAM), add, branch_word(12, 0, 0, 0, 0), NOP});
    struct Quiet_line {
        const char* name;
        int width;
        uint32_t idle;
    };
    const Quiet_line specs[] = {{"sc.sram_sdone_fbox", 3, 7},
                                {"sc.sram_sdone_ctx", 2, 0},
                                {"dc.sdram_sdone_fbox", 3, 7},
                                {"dc.sdram_sdone_ctx", 2, 0},
                                {"fbi.seq_num1_change", 1, 0}};
    std::vector<std::unique_ptr<Delay>> lines;
    for (const Quiet_line& q : specs) {
        lines.emplace_back(new Delay((std::string(rig.chip.prefix()) + q.name).c_str(), q.width, 1,
                                     Delay::CLK_FBOX, Delay::MODE_CHECKED));
        lines.back()->set_default(q.idle, Delay::DEFAULT_LAST);
    }
    // Quiet too, woken every few cycles: its list's wake count moves.
    lines.emplace_back(new Delay((std::string(rig.chip.prefix()) + "sc.other").c_str(), 32, 1,
                                 Delay::CLK_FBOX, Delay::MODE_CHECKED));
    lines.back()->set_default(0, Delay::DEFAULT_LAST);
    Delay* other = lines.back().get();
    rig.start();
    rig.f.ctl.thread_trigger_mask_1 = rig.f.ctl.thread_trigger_mask_2 = rig.f.ctl.thread_trigger_mask_3 =
        SIG_SRAM;
    // The engine's clock lines stepped as the chip steps them, so that idle
    // lines go quiet (after the edge here: the same in both runs).
    Delay_list list;
    list.take(Delay::delay_list_fbox_clk);
    Random_program p(seed);
    auto hashes = run_hashed(
        rig, CYCLES,
        [&](int cycle) {
            list.propagate();
            // The SRAM unit's idle drive moves to this engine's number for a
            // few cycles (its defaults switched, as a unit's enable does).
            if (cycle % 500 == 300)
                lines[0]->set_default(0, Delay::DEFAULT_LAST);
            if (cycle % 500 == 304)
                lines[0]->set_default(7, Delay::DEFAULT_LAST);
            if (p.below(3) == 0)
                other->drive(p.next() | 1);
            const uint32_t pick = p.below(30);
            if (pick < 2) {
                lines[2 * pick]->drive(p.below(3) ? 0 : 5);
                lines[2 * pick + 1]->drive(p.below(4));
            } else if (pick == 2) {
                lines[4]->drive(1);
            }
        },
        1);
    return hashes;
}

// The lines that raise thread signals, once found raising nothing, are
// looked at one by one when another line of their list wakes: cycle by
// cycle the same as looking at them in full.
TEST(FboxGolden, SignalLinesRecheckMatchesTheFullLook)
{
    for (uint32_t seed : {4u, 23u})
        expect_lockstep("fbox_signal_lines_recheck", fbox_signal_lines_rechecks, 100,
                        "seed " + std::to_string(seed), [seed] { return quiet_signal_line_hashes(seed); });
}

// Four contexts swapping on their own signal, whose arbiter's inputs are
// deposited now and then between the edge and the half: a pending set
// without the context's own signal and the round robin's slave (which the
// next edge gives back and copies on: what the arbiter worked out after
// the deposit must not be kept), the round robin's register, wake-up
// masks, enables, a consumed signal, a raised and a delayed signal (which
// the edges after take on, though the engine raised none) and the
// arbiter's own answers. The hash after every cycle.
std::vector<uint64_t> ready_input_deposit_hashes(uint32_t seed)
{
    Rig rig;
    start_swapping_contexts(rig);
    const std::pair<const char*, int32_t> rows[] = {
        {"enabled_signals_1", 0},
        {"enabled_signals_2", 0},
        {"enabled_signals_3", SIG_SRAM},
        {"ctx_arb_cntl_slave", 2},
        {"ctx_arb_cntl_slave", 7},
        {"ctx_arb_cntl_csr", 1},
        {"thread_trigger_mask_2", 0},
        {"thread_trigger_mask_0", SIG_SELF},
        {"ctx_enables_csr", 0xB},
        {"ctx_enables_csr", 15},
        {"clr_sig_mask_3", SIG_SELF},
        {"new_ctx", 3},
        {"thread1_ready", 0},
        {"set_sig_mask_2", SIG_SRAM},
        {"set_sig_mask_dly_1", SIG_SRAM | SIG_SELF},
    };
    Random_program p(seed);
    return run_hashed(
        rig, CYCLES,
        [&](int) {
            if (p.below(7) != 0)
                return;
            const auto& [row, value] = rows[p.below(sizeof rows / sizeof rows[0])];
            deposit_word(rig.f, row, value);
        },
        1);
}

// The signal edge with no signal raised or delayed only clears the consumed
// signals and keeps each context's own pending: cycle by cycle the same as
// the full update, with signals raised by the units (random programs,
// sleeping contexts woken together) and consumed by the contexts that wake.
TEST(FboxGolden, QuietSignalEdgeMatchesTheFullUpdate)
{
    for (auto [stepping, seed] : {std::pair{1u, 12345u}, std::pair{3u, 777u}})
        // Signals raised nearly every cycle: both paths taken often.
        expect_lockstep(
            "fbox_signal_edge_quiet", fbox_signal_edge_quiets, 300,
            "stepping " + std::to_string(stepping) + ", seed " + std::to_string(seed),
            [stepping = stepping, seed = seed] { return random_hashes(stepping, seed, 1, true); });
    expect_lockstep("fbox_signal_edge_quiet", fbox_signal_edge_quiets, 1000, "wakes",
                    [] { return wake_hashes(); });
    expect_lockstep("fbox_signal_edge_quiet", fbox_signal_edge_quiets, 1000, "quiet lines",
                    [] { return quiet_signal_line_hashes(4); });
    // Raised and delayed signals deposited between the edge and the half.
    expect_lockstep("fbox_signal_edge_quiet", fbox_signal_edge_quiets, 1000, "deposits",
                    [] { return ready_input_deposit_hashes(5); });
}

// The arbiter's ready sets and the round robin's choice, kept while nothing
// they read moved, give cycle by cycle what working them out every cycle
// gives: with deposits between the edge and the half, with random programs
// and their deposits, and on six engines.
TEST(FboxGolden, KeptReadySetsMatchEveryCycleArbitration)
{
    struct Run {
        std::string what;
        std::function<std::vector<uint64_t>()> hashes;
        int kept_percent;  // at least so many of the cycles keep them
    };
    // (Deposits and random programs move the inputs often.)
    const Run runs[] = {
        {"deposits, seed 5", [] { return ready_input_deposit_hashes(5); }, 20},
        {"deposits, seed 92", [] { return ready_input_deposit_hashes(92); }, 20},
        {"random program", [] { return random_hashes(1, 12345, 1, true); }, 20},
        {"wakes", [] { return wake_hashes(); }, 50},
        {"six engines", [] { return six_engine_hashes(1); }, 50},
    };
    for (const Run& run : runs) {
        const shortcut_test::Lockstep_counts reworks =
            shortcut_test::run_lockstep("fbox_ready_kept", fbox_ready_reworks, run.what, run.hashes);
        EXPECT_LE(100 * reworks.on, (100 - run.kept_percent) * reworks.off) << run.what << ": seldom kept";
    }
}

// The signals left to the engine's hook (the bypass and pre-swap selects,
// the shifter and byte merge outputs, the arbiter's signaled flags), read
// after every cycle, are those written every cycle.
TEST(FboxGolden, LazySignalsMatchEveryCycleSignals)
{
    for (auto [stepping, seed] : {std::pair{1u, 12345u}, std::pair{3u, 777u}})
        expect_lockstep(
            "fbox_lazy_signals", fbox_lazy_signal_cycles, 1000,
            "stepping " + std::to_string(stepping) + ", seed " + std::to_string(seed),
            [stepping = stepping, seed = seed] { return random_hashes(stepping, seed, 1, true); });
    expect_lockstep("fbox_lazy_signals", fbox_lazy_signal_cycles, 1000, "branch mix",
                    [] { return branch_mix_hashes(5, false); });
    expect_lockstep("fbox_lazy_signals", fbox_lazy_signal_cycles, 1000, "six engines",
                    [] { return six_engine_hashes(1); });
}

// The ALU's B input taken as it is, when the shifter and the byte merge
// pass it through, is what the shifter and the merge give: random words of
// every class (shifts, merges, field additions, double shifts by 0), the
// branch mix and the six engines' loop, hashed after every cycle.
TEST(FboxGolden, AluBPassThroughMatchesTheShifterAndMerge)
{
    for (auto [stepping, seed] : {std::pair{1u, 12345u}, std::pair{3u, 777u}, std::pair{1u, 99u}})
        expect_lockstep(
            "fbox_alu_b_quick", fbox_alu_b_quick_takes, 300,
            "stepping " + std::to_string(stepping) + ", seed " + std::to_string(seed),
            [stepping = stepping, seed = seed] { return random_hashes(stepping, seed, 1, true); });
    expect_lockstep("fbox_alu_b_quick", fbox_alu_b_quick_takes, 1000, "branch mix",
                    [] { return branch_mix_hashes(5, false); });
    expect_lockstep("fbox_alu_b_quick", fbox_alu_b_quick_takes, 1000, "six engines",
                    [] { return six_engine_hashes(1); });
}

// The find-first-bit result is left to the engine's hook too: the
// bit-search edge works it out from the write-back bus while the hook still
// holds it, and takes the word otherwise. Searches of four registers and a
// clear run with nobody looking at the engine between, then with a write
// into the result or one of its inputs (or a read) after every other half
// whose p4 word searches: the result registers and every state end as with
// the result written every cycle.
TEST(FboxGolden, FirstBitResultLeftToTheHookMeetsWritesBeforeTheEdge)
{
    auto write_bus = [](Rig& rig, int32_t value) {
        State_mux m;
        ASSERT_EQ(m.init((rig.f.prefix + "dp.w_bus").c_str()), 1);
        ASSERT_EQ(m.write(value), 1);
    };
    struct Touch {
        const char* what;
        std::function<void(Rig&)> touch;
    };
    const Touch touches[] = {
        {"nothing", nullptr},
        {"the result written", [](Rig& rig) { deposit_word(rig.f, "find_first_bit_result", 0x1AB); }},
        {"the result cleared", [](Rig& rig) { deposit_word(rig.f, "find_first_bit_result", 0); }},
        {"p4's search flag cleared", [](Rig& rig) { deposit_word(rig.f, "p4_find_first_bit_set", 0); }},
        {"the bus without low bits", [write_bus](Rig& rig) { write_bus(rig, 0x00F00000); }},
        {"the bus with another bit", [write_bus](Rig& rig) { write_bus(rig, 0x00000400); }},
        {"the result read",
         [](Rig& rig) {
             State_mux m;
             ASSERT_EQ(m.init((rig.f.prefix + "ctl.find_first_bit_result").c_str()), 1);
             (void)m.read();
         }},
    };
    const uint32_t bset = 0xA0000004u;
    const std::vector<uint32_t> program = {bset,
                                           bset | (1u << 7),
                                           bset | (2u << 7),
                                           bset | (3u << 7),
                                           bset | (3u << 21) | (1u << 26),
                                           branch_word(12, 0, 0, 0, 0),
                                           NOP};
    for (const Touch& t : touches) {
        uint64_t hash[2] = {};
        uint32_t found[2] = {};
        bool written_hit[2] = {};  // a hit made of the written result (low bits B)
        for (int lazy = 0; lazy < 2; ++lazy) {
            fbox_lazy_signals = lazy != 0;
            Rig rig;
            for (int a = 0; a < 32; ++a)
                rig.load(a, NOP);
            rig.load(program);
            rig.start();
            const uint32_t gprs[4] = {0x00000010, 0x00008000, 0x00000000, 0x00030000};
            for (uint32_t r = 0; r < 4; ++r)
                rig.set_gpr_b(r, gprs[r]);
            for (int i = 0; i < 300; ++i) {
                rig.cycle();
                // Every other search, so that the others still find bits.
                if (t.touch && rig.f.ctl.p4_find_first_bit_set && (rig.f.ctl.find_bset_ctr & 1))
                    t.touch(rig);
                found[lazy] |= rig.f.ctl.bset_result1 | rig.f.ctl.bset_result2;
                for (uint32_t hit : {rig.f.ctl.bset_result1, rig.f.ctl.bset_result2})
                    written_hit[lazy] |= hit >= 0x1AB && (hit & 0xF) == 0xB;
            }
            Hasher h;
            h.fbox(rig.f);
            h.text(rig.take().c_str());
            hash[lazy] = h.value();
        }
        fbox_lazy_signals = true;
        EXPECT_NE(found[0], 0u) << t.what << ": no search found a bit";
        EXPECT_EQ(found[1], found[0]) << t.what;
        // The searches find bits 4 and 15 of their registers; only the
        // written result gives a hit whose low bits are B.
        EXPECT_EQ(written_hit[0], std::string(t.what) == "the result written") << t.what;
        EXPECT_EQ(written_hit[1], written_hit[0]) << t.what;
        EXPECT_EQ(hash[1], hash[0]) << t.what;
    }
}

// The lazily produced signals' rows, read through their states.
const char* const lazy_rows[] = {"ctl.p1_a_write_bypass",
                                 "ctl.p1_b_write_bypass",
                                 "ctl.p1_a_alu_bypass",
                                 "ctl.p1_b_alu_bypass",
                                 "ctl.p1_a_rd_mux2_preswap",
                                 "ctl.p1_b_rd_mux2_preswap",
                                 "dp.p3_shift_out",
                                 "dp.p3_data_mix",
                                 "dp.alu_b_in",
                                 "ctl.ctx_signaled",
                                 "ctl.cur_ctx_signaled",
                                 "ctl.find_first_bit_result",
                                 "dp.gpr_a_data",
                                 "dp.gpr_b_data",
                                 "dp.xreg_bus"};

std::string read_lazy_rows(Fbox& f)
{
    std::string seen;
    for (const char* row : lazy_rows) {
        State_mux m;
        if (m.init((f.prefix + row).c_str()) != 1)
            return std::string("no state ") + row;
        seen += std::to_string(m.read()) + " ";
    }
    return seen;
}

// A random program on one engine whose four contexts run; the reads come
// after cycles in which nobody looked at the engine.
void start_random_program(Rig& rig, uint32_t seed)
{
    Random_program p(seed);
    start_random_program(rig, p, 64);
}

// Each way the signals are reached outside the cycle sees what the
// every-cycle model gives: a read of a signal itself, a deposit into the
// inputs the signals are made of, the engine's reset, the displays, and a
// unit that binds a signal and reads it by pointer every cycle.
TEST(FboxGolden, LazySignalsReadAsWrittenEveryCycleThroughEveryPath)
{
    struct Path {
        std::string name;
        std::function<std::string(Rig&)> read;
    };
    const std::vector<Path> paths = {
        {"read", [](Rig& rig) { return read_lazy_rows(rig.f); }},
        {"deposit into inputs",
         [](Rig& rig) {
             Fbox_ctl& c = rig.f.ctl;
             deposit_word(rig.f, "p3_dest_op_addr", static_cast<int32_t>(c.a_op_addr));
             deposit_word(rig.f, "p2_dest_op_addr", static_cast<int32_t>(c.b_op_addr));
             deposit_word(rig.f, "p3_abort", 0);
             deposit_word(rig.f, "p2_abort", 0);
             deposit_word(rig.f, "p1_immed_op", 0);
             deposit_word(rig.f, "p3_shift_cntl", static_cast<int32_t>((c.p3_shift_cntl + 1) & 3));
             deposit_word(rig.f, "p3_byte_mux_set", static_cast<int32_t>(c.p3_byte_mux_set ^ 5));
             deposit_word(rig.f, "new_ctx", static_cast<int32_t>((c.new_ctx + 1) & 3));
             deposit_word(rig.f, "thread0_ready", 0);
             deposit_word(rig.f, "thread1_ready", 0);
             deposit_word(rig.f, "thread2_ready", 0);
             deposit_word(rig.f, "thread3_ready", 0);
             State_mux a_in;
             a_in.init((rig.f.prefix + "dp.p3_a_in").c_str());
             a_in.write(static_cast<int32_t>(~rig.f.dp.p3_a_in));
             return read_lazy_rows(rig.f);
         }},
        {"reset",
         [](Rig& rig) {
             rig.start();
             return read_lazy_rows(rig.f);
         }},
        {"stage display",
         [](Rig& rig) {
             rig.take();
             fbox_debug_pipe(rig.f, 3);
             return rig.take();
         }},
        {"execution summary",
         [](Rig& rig) {
             rig.take();
             rig.f.art.ctx_mask = 15;
             print_uword_execution_summary(rig.f);
             return rig.take();
         }},
        {"display of each cycle",
         [](Rig& rig) {
             rig.take();
             rig.f.art.ctx_mask = 15;
             rig.f.art.debug = 2;
             rig.cycle(8);
             return rig.take();
         }},
        {"bound by another unit",
         [](Rig& rig) {
             std::vector<const uint32_t*> words;
             for (const char* row : lazy_rows) {
                 State_mux m;
                 m.init((rig.f.prefix + row).c_str());
                 m.state()->sync_bound();
                 words.push_back(m.state()->word_ptr());
             }
             std::string seen;
             for (int i = 0; i < 40; ++i) {
                 rig.cycle();
                 for (const uint32_t* w : words)
                     seen += std::to_string(*w) + " ";
             }
             return seen;
         }},
    };
    // A unit that binds one signal alone makes the engine write them every
    // cycle all the same.
    std::vector<Path> all_paths = paths;
    // Each kind of write into the banks and the read transfer registers,
    // made after the half (or between the edge and the half of one more
    // cycle), every entry a value none held: the reads of the word in p2
    // stay those the half made, and the next half reads what was written.
    struct Writer {
        const char* name;
        std::function<void(Array&)> write;
    };
    const auto each_entry = [](Array& a, const std::function<void(Array&, int, uint32_t)>& put) {
        for (int i = 0; i < a.size(); ++i)
            put(a, i,
                0x5EED0000u ^ (static_cast<uint32_t>(i) * 0x01010101u) ^ static_cast<uint32_t>(a.size()));
    };
    const Writer writers[] = {
        {"write_lw",
         [each_entry](Array& a) { each_entry(a, [](Array& x, int i, uint32_t v) { x.write_lw(i, v); }); }},
        {"write of a value",
         [each_entry](Array& a) {
             each_entry(a, [](Array& x, int i, uint32_t v) { x.write(i, Data(32, static_cast<int>(v))); });
         }},
        {"entry word",
         [each_entry](Array& a) {
             each_entry(a, [](Array& x, int i, uint32_t v) { x.set_entry_word(i, v, 0); });
         }},
        {"word pointer",
         [each_entry](Array& a) { each_entry(a, [](Array& x, int i, uint32_t v) { *x.word_ptr(i) = v; }); }},
        {"inline entry words",
         [each_entry](Array& a) {
             each_entry(a, [](Array& x, int i, uint32_t v) { *x.entry_words(i) = v; });
         }},
        {"zeroed", [](Array& a) { a.zero_entries(0, a.size()); }},
        {"reset", [](Array& a) { a.reset(); }},
        {"restored",
         [](Array& a) {
             // The array's own record with every byte of its words (the
             // record's tail) changed, read back into it.
             FILE* t = std::tmpfile();
             ASSERT_NE(t, nullptr);
             ASSERT_EQ(a.save_state(t), 1);
             const long n = std::ftell(t);
             std::vector<unsigned char> record(static_cast<std::size_t>(n));
             std::rewind(t);
             ASSERT_EQ(std::fread(record.data(), 1, record.size(), t), record.size());
             for (std::size_t k = record.size() - 4 * static_cast<std::size_t>(a.size()); k < record.size();
                  ++k)
                 record[k] ^= 0x5A;
             std::rewind(t);
             ASSERT_EQ(std::fwrite(record.data(), 1, record.size(), t), record.size());
             std::rewind(t);
             EXPECT_EQ(a.rest_state(t), 1);
             std::fclose(t);
         }},
    };
    for (const Writer& w : writers) {
        auto write_all = [w](Rig& rig) {
            Fbox_dp& d = rig.f.dp;
            for (Array* a : {d.gpr_a.get(), d.gpr_b.get(), d.sram_read_xfer.get(), d.sdram_read_xfer.get()})
                w.write(*a);
        };
        all_paths.push_back({w.name, [write_all](Rig& rig) {
                                 write_all(rig);
                                 std::string seen = read_lazy_rows(rig.f);
                                 rig.cycle();
                                 return seen + "/ " + read_lazy_rows(rig.f);
                             }});
        all_paths.push_back({std::string(w.name) + " between the halves", [write_all](Rig& rig) {
                                 rig.begin_cycle();
                                 write_all(rig);
                                 rig.end_cycle();
                                 return read_lazy_rows(rig.f);
                             }});
    }
    for (const char* row : lazy_rows)
        all_paths.push_back({row, [row](Rig& rig) {
                                 State_mux m;
                                 m.init((rig.f.prefix + row).c_str());
                                 m.state()->sync_bound();
                                 const uint32_t* w = m.state()->word_ptr();
                                 std::string seen;
                                 for (int i = 0; i < 40; ++i) {
                                     rig.cycle();
                                     seen += std::to_string(*w) + " ";
                                 }
                                 return seen;
                             }});
    // Random programs, a chain of additions each of which reads what the
    // one before writes (its operands come through the bypasses), and the
    // same chain with shifts (A4 + (B5 >> 3)) between.
    const uint32_t add = alu_word(rel_a(4), ctx_field(4), ctx_field(5), 14);
    const uint32_t shift_add = (4u << 21) | (3u << 18) | (4u << 12) | (5u << 7) | (1u << 6) | 14;
    const std::vector<std::pair<std::string, std::function<void(Rig&)>>> programs = {
        {"seed 11", [](Rig& rig) { start_random_program(rig, 11); }},
        {"seed 4711", [](Rig& rig) { start_random_program(rig, 4711); }},
        {"chain",
         [add](Rig& rig) {
             rig.load({add, add, add, add, add, add, add, branch_word(12, 0, 0, 0, 0), NOP});
             rig.start();
         }},
        {"shifts",
         [add, shift_add](Rig& rig) {
             rig.load(
                 {shift_add, add, shift_add, add, shift_add, add, add, branch_word(12, 0, 0, 0, 0), NOP});
             rig.start();
             rig.set_gpr_b(5, 0xF0F0F0F0u);
         }},
    };
    for (const Path& path : all_paths) {
        for (const auto& [program, start] : programs) {
            for (int cycles : {37, 150, 401}) {
                std::string seen[2];
                for (int lazy = 0; lazy < 2; ++lazy) {
                    fbox_lazy_signals = lazy != 0;
                    Rig rig;
                    start(rig);
                    // Read transfer registers that hold values, so that a
                    // reset or a zeroing of them is seen.
                    for (Array* a : {rig.f.dp.sram_read_xfer.get(), rig.f.dp.sdram_read_xfer.get()})
                        for (int i = 0; i < a->size(); ++i)
                            a->write_lw(i, 0x01000193u * static_cast<uint32_t>(i + 1) +
                                               (a == rig.f.dp.sram_read_xfer.get()));
                    rig.cycle(cycles);
                    if (lazy) {
                        EXPECT_TRUE(rig.f.signals_pending) << path.name << ": nothing left to the hook";
                    }
                    seen[lazy] = path.read(rig);
                }
                fbox_lazy_signals = true;
                EXPECT_EQ(seen[1], seen[0])
                    << path.name << ", " << program << ", after " << cycles << " cycles";
            }
        }
    }
}

TEST(FboxGolden, RandomProgramSmallStore)
{
    random_run(1, 12345, "random_small");
}

TEST(FboxGolden, RandomProgramLargeStore)
{
    random_run(3, 777, "random_large");
}

}  // namespace
