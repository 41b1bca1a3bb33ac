// References on a whole chip: microcode assembled by the kit's assembler
// issues SRAM, SDRAM and scratchpad references through the latches, the
// FBI's arbiter and the command bus; every unit serves them (none is
// reported as not modelled); meta tags follow them; a save with references
// in flight restores to the same run; and the FBI's skip of idle cycles
// changes nothing a save file shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "assemble_words.h"
#include "chip/base/delay_drive.h"
#include "chip/base/unit.h"
#include "chip/chip_model.h"
#include "chip/fbi/fbi.h"
#include "chip/refs/meta_tag.h"
#include "chip/refs/ref_packet.h"
#include "chip_model_fixture.h"

namespace {

using chip_test::assemble;
using chip_test::Chip_model_test;
using chip_test::output;

testing::Environment* const env = testing::AddGlobalTestEnvironment(new chip_test::Simulator_environment);

// Context 0 of f0 writes 40 words to each memory, then ends.
const char* const loop_program =
    ".areg a 0\n.areg k 2\n.$reg $x 0\n.$$reg $$y 0\n.$$reg $$z 1\n.xfer_order $$y $$z\n"
    "    immed[$$y, 0x1234]\n"
    "    immed[$$z, 0x5678]\n"
    "    immed[a, 0x10]\n"
    "    immed[k, 40]\n"
    "    immed[$x, 0x5A5]\n"
    "loop#:\n"
    "    alu[a, a, +, 1]\n"
    "    alu[$x, --, b, a]\n"
    "    sram[write, $x, a, 0, 1]\n"
    "    scratch[write, $x, a, 0, 1]\n"
    "    sdram[write, $$y, a, 0, 1]\n"
    "    ctx_arb[voluntary]\n"
    "    alu[k, k, -, 1]\n"
    "    br!=0[loop#]\n"
    "    ctx_arb[kill]\n";

std::string read_file(const std::string& name)
{
    std::ifstream f(name, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

int count_of(const std::string& text, const std::string& part)
{
    int n = 0;
    for (size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + 1))
        ++n;
    return n;
}

class Chip_refs : public Chip_model_test {
protected:
    void TearDown() override
    {
        fbi_idle_skip = true;
        fbi_lazy_rest = true;
        bandwidth_sample_runs = true;
        Chip_model_test::TearDown();
    }

    // A chip named s whose f0 runs the program; the other microengines
    // are off.
    void start(const std::string& source)
    {
        std::string messages;
        words_ = assemble(source, &messages);
        ASSERT_FALSE(words_.empty()) << messages;
        init_one_chip("s");
        chip = find_chip("s");
        ASSERT_NE(chip, nullptr);
        for (auto& [a, w] : words_)
            chip->fboxes[0].ctl.ustore->Array::write_lw(static_cast<int>(a), w);
        for (int n = 1; n < 6; ++n)
            chip->fboxes[n].art.enable = 0;
        // The SDRAM the programs read holds data.
        chip->sdram_mem->write(0x20, Data(64));
        output().clear();
    }

    std::string path(const std::string& name) const { return testing::TempDir() + name; }

    // The values of the unit's states up to 256 bits wide, side by side.
    static std::string state_image(const Fbi_unit& u)
    {
        std::string states;
        for (const auto& s : u.states) {
            uint32_t w[8] = {};
            if (s->width() <= 256 && s->read(w))
                states.append(reinterpret_cast<const char*>(w), sizeof w);
        }
        return states;
    }

    // Run `way` (0 or 1) of two compared runs: the second on a fresh
    // chip, the shortcut on in it and off in the first, both from the
    // same ZE Rav and PCI clock counts (which outlive a chip), with the
    // console's define.
    void start_way(bool& shortcut, int way, const std::string& program)
    {
        if (way) {
            TearDown();
            SetUp();
        }
        shortcut = way != 0;
        sched->fbus_clk_cycle = sched->pci_clk_cycle = 0;
        run("#define __transactor 1");  // as the console starts
        start(program);
    }

    // The save file less its first word (the date).
    std::string saved(const std::string& name)
    {
        run(("save " + path(name)).c_str());
        const std::string bytes = read_file(path(name));
        EXPECT_GT(bytes.size(), 4u) << name;
        return bytes.size() > 4 ? bytes.substr(4) : std::string();
    }

    Chip* chip = nullptr;
    std::map<unsigned, uint32_t> words_;
};

TEST_F(Chip_refs, ReferencesReachTheUnitsThatAreNotBuiltAndAreReportedOnceOrServed)
{
    start(loop_program);
    cycles(1200);
    // Every unit serves its references: SRAM and the scratchpad hold the
    // address the transfer register carried, SDRAM the quadword.
    EXPECT_FALSE(said("is not modelled in this build")) << output();
    for (int a = 0x11; a <= 0x38; ++a) {
        int status = 0;
        EXPECT_EQ(chip->sram_mem->read_lw(a, &status, 1), static_cast<uint32_t>(a)) << a;
        const Data d = chip->sdram_mem->read(a, &status, 1);
        EXPECT_EQ(d.raw_words()[0], 0x1234u) << a;
        EXPECT_EQ(d.raw_words()[1], 0x5678u) << a;
    }
    EXPECT_EQ(errors(), 0) << output();
    for (int a = 0x10; a <= 0x39; ++a) {
        int status = 0;
        const uint32_t w = chip->fbi.scratch_pad->read_lw(a, &status, 1);
        EXPECT_EQ(w, a == 0x10 || a == 0x39 ? 0u : static_cast<uint32_t>(a)) << a;
    }
    // Every reference went over the command bus.
    const Statistic& bw = *chip->stat.cmd_bus_bandwidth;
    EXPECT_EQ(bw.bucket(REF_SRAM), 40);
    EXPECT_EQ(bw.bucket(REF_SDRAM), 40);
    EXPECT_EQ(bw.bucket(REF_SCRATCH), 40);
    // Their tags expected no signal: retired as the units served the
    // references.
    EXPECT_EQ(Meta_tag::live_count(), 0);
    EXPECT_GT(Meta_tag::slot_count(), 0);
}

// A second reference of a context that signals before the first signal
// came: an error for SRAM, a warning for SDRAM; the parameters turn the
// error into a warning and the warning off.
TEST_F(Chip_refs, ReferencesWithAnOutstandingSignal)
{
    const char* source = ".areg a 0\n.$reg $x 0\n.$$reg $$y 0\n.$$reg $$z 1\n.xfer_order $$y $$z\n"
                         "    immed[a, 0x20]\n"
                         "    sram[read, $x, a, 0, 1], sig_done\n"
                         "    sram[read, $x, a, 0, 1], sig_done\n"
                         "    sdram[read, $$y, a, 0, 1], sig_done\n"
                         "    sdram[read, $$y, a, 0, 1], sig_done\n"
                         "    ctx_arb[kill]\n";
    const std::string text =
        "Reference created that signals chip=s/fbox=0/ctx=0 with sig type = %s, when this "
        "thread already has an outstanding signal.\n\n\"param.suppress_outstanding_sig_err\" and "
        "\"param.suppress_outstanding_sig_warn\" control display of this message.\n";
    auto message = [&](const char* unit) {
        char m[512];
        std::snprintf(m, sizeof m, text.c_str(), unit);
        return std::string(m);
    };
    start(source);
    chip->sram_mem->write_lw(0x20, 0);
    // The first tag of each kind was superseded by the second (seen before
    // the SRAM controller completes the first read).
    cycles(8);
    const uint32_t* row = chip->fboxes[0].art.pending_meta_tags_0.words();
    Meta_tag* sram = Meta_tag::get_meta_tag(static_cast<int>(row[1]), chip);
    ASSERT_NE(sram, nullptr);
    EXPECT_NE(sram->older_tag, -1);
    Meta_tag* first = Meta_tag::get_meta_tag(sram->older_tag, chip);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first->superseded_cycle, -1);
    cycles(52);
    // The SRAM reference, and the second SRAM signal that came before the
    // first was used (for SDRAM both are warnings).
    EXPECT_EQ(count_of(output(), "%E-ERROR at fbox cycle"), 2) << output();
    EXPECT_EQ(count_of(output(), message("sram")), 1);
    EXPECT_EQ(count_of(output(), message("sdram")), 1);
    EXPECT_NE(output().find("%W-WARNING:  " + message("sdram")), std::string::npos) << output();

    TearDown();
    SetUp();
    set("param.suppress_outstanding_sig_err", 1);
    start(source);
    cycles(60);
    EXPECT_EQ(count_of(output(), "%W-WARNING:  " + message("sram")), 1) << output();
    TearDown();
    SetUp();
    set("param.suppress_outstanding_sig_err", 1);
    set("param.suppress_outstanding_sig_warn", 1);
    start(source);
    cycles(60);
    EXPECT_EQ(count_of(output(), "outstanding signal"), 0) << output();
    set("param.suppress_outstanding_sig_err", 0);
    set("param.suppress_outstanding_sig_warn", 0);
}

// The context consumes the signal its tag waits for: the slot empties. A
// signal consumed with no tag waiting, or raised twice with none, is
// reported.
TEST_F(Chip_refs, WakeUpsEmptyThePendingSlot)
{
    start(".areg a 0\n.$reg $x 0\n"
          "    immed[a, 0x20]\n"
          "    sram[read, $x, a, 0, 1], ctx_swap\n"
          "    ctx_arb[sram]\n"
          "    ctx_arb[kill]\n");
    chip->sram_mem->write_lw(0x20, 0);
    const uint32_t* row = chip->fboxes[0].art.pending_meta_tags_0.words();
    for (int c = 0; c < 20 && row[1] == 0xFFFFFFFFu; ++c)
        cycles(1);
    const int tag = static_cast<int>(row[1]);
    ASSERT_NE(tag, -1);
    ASSERT_NE(Meta_tag::get_meta_tag(tag, chip), nullptr);
    output().clear();
    // The SRAM controller's completion, and by hand later.
    auto complete = [&](uint32_t ctx) {
        delay_write_next_stage(chip->sc.sram_sdone_fbox, 0);
        delay_write_next_stage(chip->sc.sram_sdone_ctx, ctx);
    };
    cycles(40);
    EXPECT_EQ(row[1], 0xFFFFFFFFu);
    EXPECT_EQ(errors(), 0) << output();
    // The context waits for SRAM again, with no reference out.
    complete(0);
    cycles(10);
    EXPECT_TRUE(said("META TAG ERROR:  No SRAM signal expected to be consumed by Fbox 0, ctx 0, "
                     "chip \"s\"\n"))
        << output();
    // Context 1 never waits: its second signal finds nothing to supersede.
    output().clear();
    complete(1);
    cycles(3);
    complete(1);
    cycles(3);
    EXPECT_TRUE(said("INTERNAL ERROR in record_signal_supersession():  No SRAM signal expected "
                     "to be consumed by Fbox 0, ctx 1, chip \"s\"\n"))
        << output();
}

// An SRAM CSR reference travels as type 3 and reaches the SRAM
// controller, whose intake takes it like an SRAM reference and serves it.
TEST_F(Chip_refs, AnSramCsrReferenceReachesTheSramController)
{
    start("    ctx_arb[kill]\n");
    Fbox& f = chip->fboxes[0];
    f.ctl.ustore->Array::write_lw(0, 0xE0300320u);  // csr[read, $x, rcv_cntl] with bit 5
    f.ctl.ustore->Array::write_lw(1, 0xE00C0004u);  // ctx_arb[kill]
    chip->sram_mem->write_lw(0x6, 0);
    cycles(30);
    EXPECT_FALSE(said("The SRAM controller is not modelled")) << output();
    EXPECT_EQ(chip->sc.bandwidth->bucket(0), 1);
    EXPECT_FALSE(said("Unexpected cmd_type driven")) << output();
    EXPECT_EQ(chip->stat.cmd_bus_bandwidth->bucket(REF_SRAM_CSR), 1);
}

// Save with references in the latches, the arbiter and the queues; run;
// restore; run the same cycles again: the second save is the first.
TEST_F(Chip_refs, SaveRunRestoreRunWithReferencesInFlight)
{
    start(loop_program);
    cycles(23);
    EXPECT_NE(chip->fboxes[0].ctl.ref_latch_ping_valid | chip->fboxes[0].ctl.ref_latch_pong_valid, 0u);
    run(("save " + path("flight.sav")).c_str());
    cycles(300);
    const std::string first = saved("after1.sav");
    run(("restore " + path("flight.sav")).c_str());
    cycles(300);
    const std::string second = saved("after2.sav");
    EXPECT_TRUE(first == second);
    if (getenv("DUMPSAVES")) {
        std::ofstream(std::string(getenv("DUMPSAVES")) + "a1", std::ios::binary) << first;
        std::ofstream(std::string(getenv("DUMPSAVES")) + "a2", std::ios::binary) << second;
    }
    EXPECT_GT(Meta_tag::slot_count(), 0);
}

// The FBI skips the cycles in which it is idle: every save of a run with
// bursts of references and idle stretches, a deposit and a reset in
// between, is byte for byte that of the run evaluated every cycle.
TEST_F(Chip_refs, SkippingIdleFbiCyclesChangesNothingSaved)
{
    std::vector<std::string> runs[2];
    for (int skip = 0; skip < 2; ++skip) {
        if (skip) {
            TearDown();
            SetUp();
        }
        fbi_idle_skip = getenv("SAMESKIP") ? true : skip != 0;
        // As the console starts (sim_reset below defines it too).
        run("#define __transactor 1");
        start(loop_program);
        for (int at : {7, 40, 350, 800})
            runs[skip].push_back((cycles(at), saved("skip.sav")));
        // With the skip on, the idle FBI does skip its cycles by now.
        EXPECT_EQ(chip->fbi.settled, skip != 0);
        // A request deposited into the idle arbiter is served all the same.
        set("s.fbi.last_selected_fbox", 4);
        const uint32_t kind = sram_req, valid = 1;
        ASSERT_EQ(state("s.fbi.fbox_req_ping")->write(&kind, 2), 1);
        ASSERT_EQ(state("s.fbi.fbox_req_ping_valid")->write(&valid, 2), 1);
        cycles(5);
        runs[skip].push_back(saved("skip.sav"));
        run("sim_reset");
        cycles(50);
        runs[skip].push_back(saved("skip.sav"));
    }
    ASSERT_EQ(runs[0].size(), runs[1].size());
    for (std::size_t i = 0; i < runs[0].size(); ++i) {
        EXPECT_TRUE(runs[0][i] == runs[1][i]) << "save " << i;
        if (getenv("DUMPSAVES")) {
            std::ofstream(std::string(getenv("DUMPSAVES")) + "r0_" + std::to_string(i), std::ios::binary)
                << runs[0][i];
            std::ofstream(std::string(getenv("DUMPSAVES")) + "r1_" + std::to_string(i), std::ios::binary)
                << runs[1][i];
        }
    }
}

// The settled FBI's cycle counter and scratchpad port address, brought in
// only when looked at, read as the ones stepped every cycle: after long
// rests nobody looked into (the low word carried into the high one on the
// way), after a single cycle of each kind, when a deposit (into the
// counter, or into the push or pull address the port's address follows),
// a reset or the counter's own CSR read (the push side's address at the
// counter) comes in the middle of a rest, and while a line reads a word
// of the counter every cycle.
TEST_F(Chip_refs, SettledFbiStepsReadAsTheSteppedOnes)
{
    const char* const words[] = {"s.fbi.cycle_count_lsw",       "s.fbi.cycle_count_msw",
                                 "s.fbi.latched_carry_out",     "s.fbi.cycle_count_incr_result",
                                 "s.fbi.cycle_count_carry_out", "s.fbi.scratch_addr",
                                 "s.fbi.next_scratch_addr",     "s.fbi.scratch_read_data"};
    std::vector<std::string> runs[2];
    uint64_t most_waiting = 0;
    for (int lazy = 0; lazy < 2; ++lazy) {
        start_way(fbi_lazy_rest, lazy, loop_program);
        auto look = [&](const char* what) {
            std::string seen = what;
            for (const char* w : words)
                seen += " " + std::to_string(value(w));
            runs[lazy].push_back(seen);
            runs[lazy].push_back(saved("counter.sav"));
        };
        auto rest = [&](int n) {
            cycles(n);
            most_waiting = std::max(most_waiting, chip->fbi.rest_halves);
        };
        rest(800);
        look("rest");
        for (int i = 0; i < 3; ++i) {
            rest(1);
            look("one");
        }
        // Close below the carry: the next rest steps past it unseen.
        set("s.fbi.cycle_count_lsw", static_cast<int32_t>(0xFFFFFFE0u));
        rest(300);
        look("past the carry");
        // Deposits and a reset with steps waiting: each takes the counter
        // as the steps left it.
        rest(51);
        set("s.fbi.cycle_count_lsw", 0x100);
        rest(1);
        look("deposit");
        rest(40);
        set("s.fbi.cycle_count_incr_result", 0x77);
        rest(2);
        look("incrementer");
        // Looked at before any cycle runs on them, as well.
        for (const char* address : {"s.fbi.pull_addr", "s.fbi.push_addr"}) {
            rest(33);
            set(address, 0x2A5);
            look(address);
            rest(1);
            look(address);
        }
        rest(101);
        run("sim_reset");
        look("reset");
        // The CSR read port at the counter.
        rest(400);
        set("s.fbi.push_addr", 4);
        rest(200);
        look("csr");
        // A line bound to the high word reads it every cycle.
        {
            Line_in high;
            ASSERT_EQ(high.connect("s.fbi.cycle_count_msw"), 1);
            rest(61);
            EXPECT_EQ(chip->fbi.rest_halves, 0u);
            runs[lazy].push_back(std::to_string(high.value()));
            look("bound");
        }
        EXPECT_TRUE(chip->fbi.settled);
        EXPECT_EQ(errors(), 0) << output();
    }
    // The lazy run did leave steps waiting, up to a long rest's.
    EXPECT_GT(most_waiting, 500u);
    ASSERT_EQ(runs[0].size(), runs[1].size());
    for (std::size_t i = 0; i < runs[0].size(); ++i)
        EXPECT_TRUE(runs[0][i] == runs[1][i]) << "look " << i;
}

// The SDRAM controller's end of a transfer into the T-FIFO, raised under
// the settled FBI for one cycle (in a cycle of each kind, the word written
// as the controller writes it, with no note of a write) and lowered again:
// the unit takes it as a full cycle does, state for state and save for
// save.
TEST_F(Chip_refs, SettledFbiTakesTheSdramEndOfTransfer)
{
    std::vector<std::string> runs[2];
    for (int skip = 0; skip < 2; ++skip) {
        start_way(fbi_idle_skip, skip, loop_program);
        Fbi_unit& u = chip->fbi;
        auto look = [&] {
            runs[skip].push_back(state_image(u));
        };
        cycles(800);
        for (int kind = 0; kind < 2; ++kind) {
            EXPECT_EQ(u.settled, skip != 0) << kind;
            chip->dc.tbox_tfifo_xferdone = 1;
            cycles(1);
            look();
            chip->dc.tbox_tfifo_xferdone = 0;
            for (int i = 0; i < 6; ++i) {
                cycles(1);
                look();
            }
            runs[skip].push_back(saved("xferdone.sav"));
            cycles(41);
        }
    }
    ASSERT_EQ(runs[0].size(), runs[1].size());
    for (std::size_t i = 0; i < runs[0].size(); ++i)
        EXPECT_TRUE(runs[0][i] == runs[1][i]) << "look " << i;
}

// After a scratchpad read the R-FIFO's one read port gives the push
// machine's quadword in odd cycles and the SDRAM side's in even ones; the
// idle FBI skips its cycles all the same. Saved at every cycle, with the
// ZE Rav side writing R-FIFO entries behind the idle unit (the one the
// push side reads, the one the SDRAM side reads, and that one changed
// and put back across a clock edge), the run is state for state the run
// evaluated every cycle, saved alike, with the same messages.
TEST_F(Chip_refs, IdleFbiAfterAScratchpadReadMatchesEveryCycleSaves)
{
    const std::string program = ".areg a 0\n.$reg $x 0\n"
                                "    immed[a, 0x12]\n"
                                "    scratch[read, $x, a, 0, 1], ctx_swap\n"
                                "    ctx_arb[kill]\n";
    auto quad = [](uint32_t lo, uint32_t hi) {
        Data q(64);
        q.raw_words()[0] = lo;
        q.raw_words()[1] = hi;
        return q;
    };
    std::vector<std::string> runs[2];
    std::string messages[2];
    int settled = 0;
    for (int skip = 0; skip < 2; ++skip) {
        start_way(fbi_idle_skip, skip, program);
        Fbi_unit& u = chip->fbi;
        for (int i = 0; i < 160; ++i)
            u.rfifo->write(i, quad(0xA0000000u + i, 0x0B000000u + i));
        // Each scratchpad word its own, so the port's alternating reads show.
        for (int i = 0; i < 1024; ++i)
            u.scratch_pad->write_lw(i, 0x5C000000u + static_cast<uint32_t>(i));
        u.scratch_pad->write_lw(0x12, 0x5C5C);
        // Every cycle the unit's states; every 7th cycle (both kinds of
        // cycle) the whole save.
        int cycle = 0;
        auto step = [&](int n) {
            for (int i = 0; i < n; ++i, ++cycle) {
                cycles(1);
                runs[skip].push_back(state_image(u));
                if (cycle % 7 == 0)
                    runs[skip].push_back(saved("fbi_every.sav"));
                settled += skip && u.settled;
            }
        };
        step(150);
        // The quadwords the push side's address reads, then the SDRAM
        // side's, written as the ZE Rav side writes them.
        for (int i = 0x10; i < 0x16; ++i)
            u.rfifo->write(i, quad(0xC0000000u + i, 0x0D000000u + i));
        step(40);
        u.rfifo->write(0, quad(0xE0, 0xE1));
        step(40);
        // Changed and put back: an even cycle that read the changed one
        // latches it at the next edge, whatever the R-FIFO then holds.
        for (int at = 0; at < 2; ++at) {
            u.rfifo->write(0, quad(0xF0, 0xF1));
            step(1);
            u.rfifo->write(0, quad(0xE0, 0xE1));
            step(30 + at);
        }
        EXPECT_EQ(chip->fboxes[0].dp.sram_read_xfer->word_ptr(0)[0], 0x5C5Cu) << output();
        messages[skip] = output();
    }
    EXPECT_GT(settled, 150) << "the idle FBI did not skip after the read";
    EXPECT_EQ(messages[0], messages[1]);
    ASSERT_EQ(runs[0].size(), runs[1].size());
    for (std::size_t i = 0; i < runs[0].size(); ++i)
        ASSERT_TRUE(runs[0][i] == runs[1][i]) << "record " << i;
}

// The bandwidth statistics count the quiet cycles between references as
// runs: examined, saved, restored and reset at any point, with references
// coming and going, they read byte for byte as sampled every cycle.
TEST_F(Chip_refs, BandwidthRunsReadAsSamplesTakenEveryCycle)
{
    std::vector<std::string> runs[2];
    std::string shown[2];
    for (int counted = 0; counted < 2; ++counted) {
        if (counted) {
            TearDown();
            SetUp();
        }
        bandwidth_sample_runs = counted != 0;
        run("#define __transactor 1");
        start(loop_program);
        cycles(30);
        run(("save " + path("mid.sav")).c_str());
        for (int at : {3, 40, 350, 800}) {
            cycles(at);
            output().clear();
            run("examine s.stat.cmd_bus_bandwidth");
            run("examine s.stat.sbus_push_bandwidth");
            shown[counted] += output();
            runs[counted].push_back(saved("bw.sav"));
        }
        EXPECT_EQ(chip->stat.run, counted != 0);
        run(("restore " + path("mid.sav")).c_str());
        cycles(101);
        runs[counted].push_back(saved("bw.sav"));
        run("sim_reset");
        cycles(51);
        runs[counted].push_back(saved("bw.sav"));
    }
    EXPECT_EQ(shown[0], shown[1]);
    EXPECT_NE(shown[0].find("samples = "), std::string::npos) << shown[0];
    ASSERT_EQ(runs[0].size(), runs[1].size());
    for (std::size_t i = 0; i < runs[0].size(); ++i)
        EXPECT_TRUE(runs[0][i] == runs[1][i]) << "save " << i;
}

}  // namespace
