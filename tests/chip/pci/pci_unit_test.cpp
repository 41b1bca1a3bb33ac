// The chip's PCI unit: its states and constants, the tick frame, the
// reset controller, register access from the core's bus (AMBA requests)
// and from the PCI side, doorbells, interrupts, timers and the watchdog.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "chip/amba/amba_xactor.h"
#include "chip/base/delay_drive.h"
#include "chip/chip.h"
#include "chip/pci/pci_core.h"
#include "chip/pci/pci_eval.h"
#include "chip/pci/pci_model.h"
#include "kernel/state/lw_array.h"
#include "pci_fixture.h"
#include "tests/chip/amba_request.h"
#include "tests/chip/chip_model_fixture.h"

namespace {

using chip_test::Chip_model_test;
using chip_test::req;
using chip_test::Request;

// The initializer runs before main, which is how the environment gets registered ahead of the
// first test. GoogleTest takes ownership of the object, so nothing here deletes it, and the
// pointer itself is not used again.
testing::Environment* const env = testing::AddGlobalTestEnvironment(new chip_test::Simulator_environment);

using pci_test::CSR;
using pci_test::Pci_test;

// ---- states ----

TEST(Pci_states, TableHoldsTheListedTotalsInOrder)
{
    const auto& t = pci_state_table();
    // An ASSERT, because the indexing further down (t[808] and the entries counted back from the
    // end) relies on the table having this size. The total is the sum of the kinds counted below:
    // 2168 + 7 + 9 + 1 = 2185.
    ASSERT_EQ(t.size(), 2185u);
    int signals = 0, one_bit = 0, vectors = 0, arrays = 0, array_words = 0, texts = 0;
    for (const auto& e : t) {
        switch (e.kind) {
        case SIGNAL:
            ++signals;
            // The comparison yields 0 or 1, so one-bit signals are tallied inside the signal count
            // and are not a kind of their own.
            one_bit += e.width == 1;
            EXPECT_TRUE(e.width >= 1 && e.width <= 32) << e.name;
            break;
        case WIDE_SIGNAL: ++vectors; break;
        case LONGWORD_ARRAY:
            ++arrays;
            array_words += e.words;
            break;
        case STRING_POINTER: ++texts; break;
        default: ADD_FAILURE() << e.name;
        }
    }
    EXPECT_EQ(signals, 2168);
    EXPECT_EQ(one_bit, 1481);
    EXPECT_EQ(vectors, 7);
    EXPECT_EQ(arrays, 9);
    EXPECT_EQ(array_words, 5441);
    EXPECT_EQ(texts, 1);
    EXPECT_STREQ(t.front().name, "C__AD_EN_H");
    EXPECT_EQ(t.front().width, 2);
    EXPECT_STREQ(t[808].name, "sdrif__marb__RSTF_L");  // the last of the first list
    EXPECT_STREQ(t.back().name, "_INHIBIT_SIM");
    EXPECT_STREQ(t[t.size() - 3].name, "_DISPLAY_PREFIX");
    EXPECT_STREQ(t[t.size() - 4].name, "_pcore__afiq__is___IQ_DMA_DF");
    // The strided queue memories and their row strides.
    std::map<std::string, std::array<int, 3>> shapes;
    // Each array is recorded as words, width and stride. A strided memory holds rows times stride
    // words: 64 rows of 34 make 2176, and 32 rows of 32 make 1024. A name missing from the table
    // would come out of the map as three zeros and fail its comparison.
    for (const auto& e : t)
        if (e.kind == LONGWORD_ARRAY)
            shapes[e.name] = {e.words, e.width, e.stride};
    EXPECT_EQ(shapes["pcore__ibq__adq__RAM_DATA"], (std::array<int, 3>{2176, 32, 34}));
    EXPECT_EQ(shapes["pcore__obq__adq__RAM_DATA"], (std::array<int, 3>{2176, 32, 34}));
    EXPECT_EQ(shapes["pcore__pfdq__dq__RAM_DATA"], (std::array<int, 3>{1024, 32, 32}));
    EXPECT_EQ(shapes["sdrif__rdq"], (std::array<int, 3>{9, 5, 0}));
}

TEST_F(Pci_test, StatesAreRegisteredWithKindWidthAndStorage)
{
    // Walks the same table the unit describes itself with and looks each entry up by its full
    // simulator name. What is compared depends on the kind: a width for signals and vectors, a
    // word count for arrays, and just the type for the string pointer.
    for (const auto& e : pci_state_table()) {
        const std::string name = std::string("pci.p.") + e.name;
        State* st = state(name.c_str());
        // Fatal on purpose: the checks after it dereference the state.
        ASSERT_NE(st, nullptr) << name;
        EXPECT_EQ(st->type(), e.kind) << name;
        if (e.kind == SIGNAL || e.kind == WIDE_SIGNAL) {
            EXPECT_EQ(st->width(), e.width) << name;
        }
        if (e.kind == LONGWORD_ARRAY) {
            EXPECT_EQ(st->object_as<Lw_array>()->count(), e.words) << name;
        }
    }
    EXPECT_EQ(state("pci.p.C__AD_OUT")->width(), 32);
    EXPECT_STREQ(chip_->pci.core->_DISPLAY_PREFIX, "pci");
    // A value wider than the registered width stays whole in its word.
    set("pci.p.pci_asb__c_asb__bs_b_h", 0xF);
    // Read back through the unit's own signal block, so this also shows that the registered state
    // and the block's field share one storage.
    EXPECT_EQ(s().pci_asb__c_asb__bs_b_h, 0xFu);
    for (const char* c : {"PCI__AD_client_chip", "PCI__RST_client_chip", "PCI__AD_intoPci", "num_calls",
                          "K__CORE_CLK_H", "CBE"})
        EXPECT_NE(state((std::string("pci.") + c).c_str()), nullptr) << c;
}

TEST_F(Pci_test, SecondChipAttachesItsOwnClients)
{
    // The fixture's own chip has to go first, since this test builds two chips under names of its
    // own. Both need their memories set up before init.
    destroy_chip_model();
    for (const char* c : {"a", "b"}) {
        run((std::string("chip ") + c).c_str());
        run((std::string("mem_init ") + c + ".sram 4k").c_str());
        run((std::string("mem_init ") + c + ".sdram 1M").c_str());
    }
    run("init");
    for (const char* bus : {"PCI__AD", "PCI__RST"}) {
        State* a = state((std::string("a.pci.") + bus + "_client_chip").c_str());
        State* b = state((std::string("b.pci.") + bus + "_client_chip").c_str());
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        // The state names differ by chip prefix, but the client behind each one must name the same
        // bus. That is how two chips come to sit on one PCI bus.
        EXPECT_STREQ(static_cast<Bus_client*>(a->object())->bus_name(), bus);
        EXPECT_STREQ(static_cast<Bus_client*>(b->object())->bus_name(), bus);
    }
}

TEST_F(Pci_test, ResetStoresTheConstantsAndClearsTheEnable)
{
    set("pci.art.enable", 1);
    set("pci.p._dma__ds___D_IDLE", 7);
    // The enable and one constant were spoiled just before. The reset therefore has to put D_IDLE
    // back from 7 to 0x100000 and the enable back to 0; finding values left over from the chip's
    // creation would not be enough to pass.
    run("sim_reset");
    EXPECT_EQ(value("pci.art.enable"), 0u);
    struct Group {
        const char* prefix;
        std::vector<std::pair<const char*, uint32_t>> values;
    };
    // A full state name is "pci.p." plus the group's prefix plus the suffix, so "_dma__ds___" and
    // "D_IDLE" give the very state that was overwritten above. Many groups are one-hot, with one
    // bit per state, but some are plain numbers: obqsm, drsm and c_asm count from 0, and O_IDLE
    // and O_UNKNOWN share the value 0.
    const std::vector<Group> groups = {
        {"_pci_asb__abiu_pb___", {{"PB_IDLE", 8}, {"PB_FILL", 4}, {"PB_OBQ_WAIT", 2}, {"PB_DAT_OBQ", 1}}},
        {"_pci_asb__abiu_csr___",
         {{"CSR_IDLE", 16},
          {"CSR_RDATA_WAIT", 8},
          {"CSR_RDATA_DBE_WAIT", 4},
          {"CSR_WBUFF_WAIT", 2},
          {"CSR_WDATA_WAIT", 1}}},
        {"_pci_asb__abiu_asm___",
         {{"AP_IDLE", 32},
          {"RBUFF_WAIT", 16},
          {"RDD_DBE_WAIT", 8},
          {"RDD_WAIT", 4},
          {"WBUFF_WAIT", 2},
          {"WDATA_BUFF", 1}}},
        {"_dma___", {{"DSC_IDLE", 4}, {"DSC_A", 2}, {"DSC_B", 1}}},
        {"_dma__dmac0___",
         {{"DC_IDLE", 1}, {"DC_RD_DESC", 2}, {"DC_DLY", 4}, {"DC_REQ", 8}, {"DC_UPD", 16}, {"DC_FLSH", 32}}},
        {"_dma__dmac1___",
         {{"DC_IDLE", 1}, {"DC_RD_DESC", 2}, {"DC_DLY", 4}, {"DC_REQ", 8}, {"DC_UPD", 16}, {"DC_FLSH", 32}}},
        {"_dma__ds___",
         {{"D_IDLE", 0x100000},   {"D_DESC_RD", 0x80000}, {"D_DESC_XAC", 0x40000}, {"D_DESC_R1", 0x20000},
          {"D_DESC_R2", 0x10000}, {"D_DESC_R3", 0x8000},  {"D_DESC_R4", 0x4000},   {"D_SP_WAIT", 0x2000},
          {"D_RD_E2", 0x1000},    {"D_RD_E1", 0x800},     {"D_RD_E0", 0x400},      {"D_RD_DWAIT", 0x200},
          {"D_RD_UPD1", 0x100},   {"D_RD_UPD2", 0x80},    {"D_RD_UPD3", 0x40},     {"D_WR", 0x20},
          {"D_WR_ADR", 0x10},     {"D_WR_D1", 8},         {"D_WR_D2", 4},          {"D_WR_DX", 2},
          {"D_RW_IDLE", 1}}},
        {"_dma__dd___",
         {{"DD_IDLE", 64},
          {"DD_SWAIT", 32},
          {"DD_XACK1", 16},
          {"DD_DWAIT", 8},
          {"DD_XACK2", 4},
          {"DD_RD1_DONE", 2},
          {"DD_RDONE", 1}}},
        {"_pcore__p__psm__obqsm___",
         {{"O_IDLE", 0},
          {"O_READ", 1},
          {"O_WRITE", 3},
          {"O_DISCARD", 6},
          {"O_STOPPED", 2},
          {"O_UNKNOWN", 0}}},
        {"_pcore__p__pcs___", {{"DISCD_WARN", 1000}, {"DISCD_HYPERFAST", 0}}},
        {"_pcore__p__pcs__drsm___", {{"R_IDLE", 0}, {"R_RD_PEND", 1}, {"R_RD_DATA", 2}, {"R_INVALIDATE", 3}}},
        {"_pcore__ibq__xq__", {{"addr_width", 4}, {"word_size", 8}}},
        {"_pcore__ibq__adq__", {{"addr_width", 6}, {"word_size", 36}}},
        {"_pcore__obq__adq__", {{"addr_width", 6}, {"word_size", 36}}},
        {"_pcore__obq__xq__", {{"addr_width", 4}, {"word_size", 8}}},
        {"_pcore__pfdq__dq__", {{"addr_width", 5}, {"word_size", 34}}},
        {"_pcore__cfg__c_asm___",
         {{"IDLE", 0},
          {"ARM1", 1},
          {"ARM2", 2},
          {"ARM3", 3},
          {"ARMW", 4},
          {"PCI1", 5},
          {"PCI2", 6},
          {"PCI3", 7}}},
        {"_pcore__afoq__qdma___",
         {{"QDMA_IDLE", 64},
          {"QDMA_SWAIT", 32},
          {"QDMA_LOCK", 16},
          {"QDMA_END1", 8},
          {"QDMA_END2", 4},
          {"QDMA_END3", 2},
          {"QDMA_END4", 1}}},
        {"_pcore__afoq__osm___",
         {{"Q_AVAIL", 512},
          {"Q_FULL", 256},
          {"Q_IMDMA", 128},
          {"Q_DMA", 64},
          {"Q_ADDR", 32},
          {"Q_DATA", 16},
          {"Q_MAVAIL", 8},
          {"Q_MADDR", 4},
          {"Q_MDATA", 2},
          {"Q_FLUSH", 1}}},
        {"_pcore__afiq__is___",
         {{"IQ_IDLE", 256},
          {"IQ_ARM", 128},
          {"IQ_MEM", 64},
          {"IQ_MEM_XWAIT", 32},
          {"IQ_MEMWR_DAT", 16},
          {"IQ_DMA_D1", 8},
          {"IQ_DMA_D2", 4},
          {"IQ_DMA_DX", 2},
          {"IQ_DMA_DF", 1}}},
        {"", {{"_DISABLE_DISPLAY", 4}}},
    };
    int n = 0;
    for (const auto& g : groups)
        for (const auto& [suffix, v] : g.values) {
            const std::string name = std::string("pci.p.") + g.prefix + suffix;
            EXPECT_EQ(value(name.c_str()), v) << name;
            ++n;
        }
    // Guards the list itself: a constant dropped from or added to the groups changes the number of
    // checks and must be matched here.
    EXPECT_EQ(n, 115);
}

// ---- messages ----

TEST(Pci_display, MaskSeverityAndLiteralText)
{
    struct Case {
        char sev;
        uint32_t mask;
        bool prints;
    };
    const Case cases[] = {{'E', 0, true},  {'E', 1, false}, {'W', 0, true},  {'W', 2, false},
                          {'I', 0, true},  {'I', 4, false}, {'D', 0, true},  {'D', 8, false},
                          {'I', 11, true}, {'X', 0, false}, {'E', 15, false}};
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        pci_display("pci", c.sev, 1, c.mask, "text\n");
        // The capture is ended before the comparison, so that a failure report goes to the real
        // output and not into the captured text.
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, c.prints ? std::string("%") + c.sev + "-pci|1; text\n" : "") << c.sev << c.mask;
    }
    // A conversion that gets no value stays as written; no newline is added.
    testing::internal::CaptureStdout();
    pci_display("pci", 'W', 1, 0, "\n ADDRESS PCI:%x is %h");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "%W-pci|1; \n ADDRESS PCI:%x is %h");
}

TEST_F(Pci_test, ModelErrorsCountAsSimulatorErrors)
{
    sched->error_handle_mode = 1;
    const uint32_t before = sched->error_count;
    testing::internal::CaptureStdout();
    pci_display("pci", 'E', 1, 0, "Bad ACSR_STATE decode\n");
    pci_display("pci", 'W', 1, 0, "warning\n");
    testing::internal::GetCapturedStdout();
    // Two messages were printed but the count moves by one: the E message counts as an error and
    // the W message does not.
    EXPECT_EQ(sched->error_count, before + 1);
    // The scheduler's mode is put back by hand. The check above is an EXPECT, which does not leave
    // the test on failure, so this line is still reached.
    sched->error_handle_mode = 0;
}

// ---- the frame ----

int comb_runs = 0;
// Counts the runs of the combinational logic and leaves the changed flag alone, so that watching a
// settle loop does not make it longer.
void count_runs(Pci_core&, bool&)
{
    ++comb_runs;
}
void oscillate(Pci_core& core, bool& changed)
{
    ++comb_runs;
    // Exclusive-or with 1 flips the bit on each run, so no two runs in a row leave the same block.
    // Reporting the change as well keeps the settle loop from ending by itself.
    core.s.pcore__p__PSM_ITRDY ^= 1;  // a loop that never settles
    changed = true;
}

TEST_F(Pci_test, FixedPointRunsTwoPassesPerSettleLoop)
{
    boot();
    // Lets the freshly booted unit come to rest, so that the evaluations below start from a
    // settled block and their loops need no extra passes.
    cycles(20);
    const uint32_t calls = chip_->pci.num_calls, evals = chip_->pci.num_logic_evals;
    comb_runs = 0;
    pci_test_comb_hook = count_runs;
    pci_sim(chip_->pci, 0);
    EXPECT_EQ(comb_runs, 4);  // two settle loops, each its first run and the one that finds no change
    EXPECT_EQ(chip_->pci.num_calls, calls);
    EXPECT_EQ(chip_->pci.num_logic_evals, evals + 2);
    // The counter is not cleared between the two calls, so the expected figures are running
    // totals: four runs and two logic evaluations for each call.
    pci_sim(chip_->pci, 2);
    EXPECT_EQ(comb_runs, 8);
    EXPECT_EQ(chip_->pci.num_logic_evals, evals + 4);
}

TEST_F(Pci_test, LoopThatNeverSettlesGivesUpAfterAHundredPasses)
{
    boot();
    sched->error_handle_mode = 1;
    const uint32_t calls = chip_->pci.num_calls;
    const uint32_t errors_before = sched->error_count;
    comb_runs = 0;
    pci_test_comb_hook = oscillate;
    chip_test::output().clear();
    pci_sim(chip_->pci, 0);
    // Each of the two settle loops makes its first run and then a hundred repeats before it gives
    // up, 202 runs in all. The pass counter rises by only 200, because the first run of each loop
    // is not counted. Each loop reports its own failure, hence two errors.
    EXPECT_EQ(comb_runs, 2 * 101);
    EXPECT_EQ(chip_->pci.num_calls, calls + 200);
    EXPECT_TRUE(said("PCI state did not settle after 100 interations; possible async logic problem.\n"));
    EXPECT_EQ(sched->error_count, errors_before + 2);
    sched->error_handle_mode = 0;
}

// Does nothing when it runs. It matters by being installed: with a hook in place the settle loops
// make all of their runs.
void no_op(Pci_core&, bool&) {}

TEST_F(Pci_test, SkippedConfirmingRunsChangeNothing)
{
    // The same session twice: as the simulator runs it, and with every
    // settle loop making all of its runs (a hook disables the skip). The
    // block, the counters and the output must agree.
    struct Result {
        Pci_sigs sigs;
        uint32_t calls, evals;
        std::string out;
    };
    // Sets up enough activity for a wrongly skipped run to show. Timer 1 may interrupt, loads 5
    // and runs with 0xC4, which is enable (0x80), reload (0x40) and the sixteenth-clock tap
    // (0x04). Over 300 cycles it steps about eighteen times and reloads several times. The result
    // holds copies, so it outlives the chip that produced it.
    auto session = [this]() {
        boot();
        amba_write(CSR + 0x188, {1u << 4});
        amba_write(CSR + 0x300, {5});
        amba_write(CSR + 0x308, {0xC4});
        amba_write(CSR + 0x50, {0x12345678});
        set("pci.p.pcore__r__enable_display", 1);
        cycles(300);
        return Result{s(), chip_->pci.num_calls, chip_->pci.num_logic_evals, chip_test::output()};
    };
    const Result fast = session();
    // The chip starts afresh so that both sessions have the same beginning. The hook goes in only
    // now; installed earlier, it would have turned the skip off in the first session too.
    restart_chip();
    pci_test_comb_hook = no_op;
    const Result full = session();
    EXPECT_EQ(fast.calls, full.calls);
    EXPECT_EQ(fast.evals, full.evals);
    EXPECT_EQ(fast.out, full.out);
    // Compares the whole signal block byte for byte, so a difference in any signal fails the test,
    // though without saying which one.
    EXPECT_EQ(std::memcmp(&fast.sigs, &full.sigs, sizeof(Pci_sigs)), 0);
    EXPECT_NE(s().pcore__cfg__ctim_1__CR_TIMER_VALUE_R, 5u + 1);  // the session ran
}

TEST_F(Pci_test, InvalidClockTypeOnlyDrivesTheOutputs)
{
    set("pci.art.enable", 1);
    const uint32_t calls = chip_->pci.num_calls, evals = chip_->pci.num_logic_evals;
    // Types 0 and 2 are the ones the frame evaluates. With 1 the message appears, and neither the
    // passes nor the logic evaluations may move.
    pci_sim(chip_->pci, 1);
    EXPECT_TRUE(said("Invalid clk_type in pci_sim: 1\n"));
    EXPECT_EQ(chip_->pci.num_calls, calls);
    EXPECT_EQ(chip_->pci.num_logic_evals, evals);
}

TEST_F(Pci_test, ClocksSeeEachEdgeOnce)
{
    set("pci.art.enable", 1);
    cycles(3);
    // A falling core edge and the inverted clock's rising edge land in the
    // edge evaluation of the second half of a core tick.
    EXPECT_EQ(s().K__CORE_CLK_H_OUT, 0u);
    EXPECT_EQ(s().C__ICORE_CLK_H_OUT, 1u);
    // The remembered clock levels must equal the present ones. An edge is a difference between the
    // two, so once they agree, a further evaluation with the same pins sees no edge and clocks
    // nothing twice.
    EXPECT_EQ(s()._last_K__CORE_CLK_H_OUT, 0u);
    EXPECT_EQ(s()._last_C__ICORE_CLK_H_OUT, 1u);
    // Each call of the frame adds two logic evaluations, so an odd total would mean that one was
    // left half done.
    EXPECT_EQ(chip_->pci.num_logic_evals % 2, 0u);
}

// ---- reset controller and pins ----

TEST_F(Pci_test, EnablingRunsTheResetSequenceAndReleasesTheEngines)
{
    set("PCI_CFN", 3);
    set("k.B_RESET_L", 1);
    set("pci.art.enable", 1);
    cycles(5);
    // Every domain held, the chip drives PCI RST# low as the central
    // function, the reset timer runs.
    EXPECT_EQ(s().c_R__force_reset_h, 0x3fffu);
    EXPECT_EQ(chip_->k.c_reset, 1u);
    EXPECT_EQ(board()->pci[PCI_RST].value, 0u);
    EXPECT_GT(s().pcore__r__c_R__reset_timer_r, 100u);
    int released = 0;
    // Counting starts at 6 because five cycles have already run, which makes the result the number
    // of cycles since the enable. The bound of 400 ends the loop if reset is never released;
    // released then stays 0 and the range check below fails.
    for (int i = 6; i <= 400 && !released; ++i) {
        cycles(1);
        if (!chip_->k.c_reset)
            released = i;
    }
    // Core, PCI unit, SRAM and FBI leave reset when the timer runs out.
    EXPECT_GT(released, 140);
    EXPECT_LT(released, 160);
    // The timer running out frees only some of the domains. The bits still set here belong to
    // those that wait for software, among them the six engine lines checked next.
    EXPECT_EQ(s().pcore__c_R__reset_state_r, 0x06ffu);
    EXPECT_EQ(s().pcore__cfg__RSTF_L, 1u);
    for (int n = 0; n < 6; ++n)
        EXPECT_EQ(delay_next_stage(*chip_->fbox_reset_line(n)), 1u) << n;
    // Software lets the engines, SDRAM, command arbiter, reset out and the
    // PCI bus go; reading the register shows the controller's state.
    EXPECT_EQ(amba_read(CSR + 0x7C), 0x0006c03fu);
    // Writing zero lets go of all that is still held. The state register and the engine lines
    // follow within three cycles; the board's RST# line is looked at only after ten more.
    amba_write(CSR + 0x7C, {0});
    cycles(3);
    EXPECT_EQ(s().pcore__c_R__reset_state_r, 0u);
    for (int n = 0; n < 6; ++n)
        EXPECT_EQ(delay_next_stage(*chip_->fbox_reset_line(n)), 0u) << n;
    EXPECT_EQ(delay_next_stage(*chip_->dc.reset), 0u);
    cycles(10);
    EXPECT_EQ(board()->pci[PCI_RST].value, 1u);
    EXPECT_EQ(chip_->lines.RESET_OUT, 1u);
}

TEST_F(Pci_test, HeldBoardResetParksTheTimer)
{
    set("PCI_CFN", 3);
    set("pci.art.enable", 1);
    // Far longer than the reset timer needs. It has run out and stands at 2 with its timeout
    // raised, yet the core stays in reset because the board's reset line is still low.
    cycles(300);
    EXPECT_EQ(s().pcore__r__c_R__reset_timer_r, 2u);
    EXPECT_EQ(s().pcore__r__c_R__reset_timeout_h, 1u);
    EXPECT_EQ(chip_->k.c_reset, 1u);
    set("k.B_RESET_L", 1);
    int released = 0;
    for (int i = 1; i <= 40 && !released; ++i) {
        cycles(1);
        if (!chip_->k.c_reset)
            released = i;
    }
    // Two deskew stages, the vector's edge and the core's four-stage delay.
    EXPECT_GT(released, 4);
    // The upper limit is the point of the test: with the timer already run out, letting go of the
    // board reset must take a few cycles. A timer that started over would need well over a
    // hundred.
    EXPECT_LT(released, 12);
}

TEST_F(Pci_test, NotCentralFunctionTakesResetFromTheBus)
{
    set("PCI_CFN", 0);
    set("pci.art.enable", 1);
    set("k.B_RESET_L", 1);
    cycles(300);
    // Nobody drives PCI RST#: it idles low and holds the whole chip.
    EXPECT_EQ(s().pcore__r__c_R__externl_reset_in_h, 1u);
    EXPECT_EQ(chip_->k.c_reset, 1u);
    EXPECT_EQ(s().C__PCI_RST_EN_H, 0u);
    // Two steps are needed to raise a line that nobody drives: this one changes the level it idles
    // at, and the deposit changes the level it has now.
    board()->pci[PCI_RST].undriven_value = 1;
    board()->pci[PCI_RST].deposit(1);
    cycles(300);
    EXPECT_EQ(chip_->k.c_reset, 0u);
}

TEST_F(Pci_test, PinCopiesMoveOnlyOnTheFastPciClock)
{
    set("pci.art.enable", 1);
    cycles(2);
    // Written straight into the block so that the copies have something to pick up. The
    // destination of the request pins starts at 2, bit 1 set and bit 0 clear, so that taking bit 0
    // and keeping bit 1 can be told apart.
    s().PDA_AD_OUT_E1 = 0x12345678;
    s().PO_PSM_REQ_E1 = 1;
    s().pci_pins__PO_PSM_REQ_D1_PR = 2;
    Pci_inputs in;
    // The first three pins are the fast PCI clock, the PCI clock and the core clock. Each step
    // raises one more and leaves the others high, so each evaluation sees a single new rising
    // edge. The order matters: the fast clock comes last, after the other two have been shown to
    // move nothing.
    pci_set_clock_pins(*chip_->pci.core, 0, 0, 1, 0, 0);
    pci_core_eval(*chip_->pci.core, 1, in);  // core edge only
    EXPECT_EQ(s().pci_pins__PDA_AD_OUT_D1_PR, 0u);
    pci_set_clock_pins(*chip_->pci.core, 0, 1, 1, 0, 0);
    pci_core_eval(*chip_->pci.core, 1, in);  // PCI clock without the fast one
    EXPECT_EQ(s().pci_pins__PDA_AD_OUT_D1_PR, 0u);
    pci_set_clock_pins(*chip_->pci.core, 1, 1, 1, 0, 0);
    pci_core_eval(*chip_->pci.core, 1, in);
    EXPECT_EQ(s().pci_pins__PDA_AD_OUT_D1_PR, 0x12345678u);
    EXPECT_EQ(s().pci_pins__PO_PSM_REQ_D1_PR, 3u);  // bit 1 keeps its value
}

// ---- register access from the core's bus ----

TEST_F(Pci_test, CoreReadsTheHeaderAndConstants)
{
    boot();
    // Pairs of word number and expected value; the byte offset is four times the word, so word 13
    // is offset 0x34. They are read right after boot, before anything is written to these
    // registers. Bit 0 set in word 5 marks that base address as I/O space.
    const std::vector<std::pair<uint32_t, uint32_t>> reads = {
        {2, 0x0B400101}, {13, 0x70}, {83, 0x04BADBAD}, {5, 0x00000001}, {28, 0x00000001},
        {99, 0},         {195, 0},   {300, 0},         {1, 0x02000000}};
    for (const auto& [word, want] : reads)
        EXPECT_EQ(amba_read(CSR + word * 4), want) << "word " << word;
}

TEST_F(Pci_test, MailboxesTakeTheirByteLanes)
{
    boot();
    const uint32_t words[4] = {0x11111111, 0x22222222, 0x33333333, 0x44444444};
    for (uint32_t i = 0; i < 4; ++i)
        amba_write(CSR + 0x50 + 4 * i, {words[i]});
    EXPECT_EQ(s().pcore__cfg__CR_MAILBOX_0_R, 0x11111111u);
    EXPECT_EQ(s().pcore__cfg__CR_MAILBOX_3_R, 0x44444444u);
    EXPECT_EQ(amba_read(CSR + 0x58), 0x33333333u);
    // The unit keeps the word number and not the byte offset: 0x58 divided by 4 is 0x16. All four
    // byte lanes are on for a full word read.
    EXPECT_EQ(s().c_af__csr_addr_r, 0x16u);
    EXPECT_EQ(s().c_af__csr_be_r, 0xFu);
    // A byte write at offset 3 takes lane 3 only; a halfword at offset 2
    // lanes 3 and 2.
    amba_write(CSR + 0x53, {0xAB}, 1);
    EXPECT_EQ(s().pcore__cfg__CR_MAILBOX_0_R, 0xAB111111u);
    // The halfword is handed over right-aligned as 0xCDEF but lands in the upper half, because the
    // address ends in 2. The lower half keeps 0x2222, and the lane register then reads 0xC, lanes
    // 3 and 2.
    amba_write(CSR + 0x56, {0xCDEF}, 2);
    EXPECT_EQ(s().pcore__cfg__CR_MAILBOX_1_R, 0xCDEF2222u);
    EXPECT_EQ(s().c_af__csr_be_r, 0xCu);
}

TEST_F(Pci_test, UnmappedReferenceIsReportedAndStalls)
{
    boot();
    Request r = req(1, 0x41000000, 4, 1, 0, {5});
    // The request is queued directly and given a fixed number of cycles, because it never
    // completes and a wait for its completion would not end.
    ASSERT_EQ(amba_add_req(chip_->ax, 1, r.data(), 0), 1);
    testing::internal::CaptureStdout();
    cycles(40);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(
        out.find("%W-pci|1; \n ADDRESS PCI:41000000 is accessing an unmapped range - transaction stalled"),
        std::string::npos)
        << out;
    EXPECT_EQ(s().pci_asb__p_asb_ctrl__writes_pending, 1u);  // no completion comes
}

// ---- PCI side, doorbells, interrupts, timers, watchdog ----

TEST_F(Pci_test, ConfigurationHeaderDecodesWithLspci)
{
    // The test needs the real lspci as an independent reader of the header, so its absence fails
    // the test and does not skip it.
    ASSERT_EQ(system("command -v lspci >/dev/null 2>&1"), 0)
        << "lspci is missing (scripts/deps.sh installs it)";
    boot();
    // Configuration writes: command, BARs, latency, interrupt line.
    pci_access(1, false, 0x00000007);
    // The latency timer is the second byte of this word: 0x20 is the 32 that lspci must report. In
    // the same way 0x0B in word 15 becomes IRQ 11, and the pin number 1 written from the core's
    // side becomes pin A.
    pci_access(3, false, 0x00002008);
    pci_access(4, false, 0x40000000);
    pci_access(5, false, 0x0000E000);
    pci_access(6, false, 0x80000000);
    pci_access(15, false, 0x0000000B);
    amba_write(CSR + 0x3C, {0x0000010B});  // the interrupt pin is the core's
    uint8_t bytes[64] = {};
    for (uint32_t w = 0; w < 16; ++w) {
        const uint32_t v = pci_access(w, true);
        // Configuration space is little-endian, so the low byte of each word goes to the lowest
        // address. lspci reads the bytes in that order.
        for (int b = 0; b < 4; ++b)
            bytes[w * 4 + b] = static_cast<uint8_t>(v >> (8 * b));
    }
    EXPECT_EQ(bytes[8] | bytes[9] << 8 | bytes[10] << 16 | static_cast<uint32_t>(bytes[11]) << 24,
              0x0B400101u);
    EXPECT_EQ(bytes[0x34], 0x70);
    // A memory cycle (flag 0) reads no header: word 0 reads 0, word 13 the
    // outbound interrupt mask.
    EXPECT_EQ(pci_access(0, true, 0, 0xf, false), 0u);
    // Set directly in the block. The two mask bits appear two places higher in the word read from
    // the PCI side, so 3 reads as 0xC.
    s().pcore__cfg__CR_OB_INTERRUPT_MASK_R = 3;
    EXPECT_EQ(pci_access(13, true, 0, 0xf, false), 0xCu);

    const std::string dump = testing::TempDir() + "pci_header.txt";
    {
        // The text form that lspci reads with -F: a line naming the slot, then rows of an offset
        // and sixteen hex bytes. Four rows cover the 64-byte standard header. A row takes 3 + 16 *
        // 3 = 51 characters, which fits the buffer.
        std::ofstream f(dump);
        f << "00:01.0 dump\n";
        for (int row = 0; row < 4; ++row) {
            char line[80];
            int n = std::snprintf(line, sizeof line, "%02x:", row * 16);
            for (int i = 0; i < 16; ++i)
                n += std::snprintf(line + n, sizeof line - n, " %02x", bytes[row * 16 + i]);
            f << line << "\n";
        }
    }
    FILE* p = popen(("lspci -F " + dump + " -vv -nn 2>/dev/null").c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[256];
    // A line longer than the buffer arrives in pieces, and joining them restores it before the
    // search.
    while (std::fgets(buf, sizeof buf, p))
        out += buf;
    pclose(p);
    for (const char* want :
         {"[0b40]", "(rev 01)", "(prog-if 01)", "I/O+ Mem+ BusMaster+", "Latency: 32",
          "pin A routed to IRQ 11", "Region 0: Memory at 40000000 (32-bit, non-prefetchable)",
          "Region 1: I/O ports at e000", "Region 2: Memory at 80000000 (32-bit, prefetchable)"})
        EXPECT_NE(out.find(want), std::string::npos) << want << "\n" << out;
}

TEST_F(Pci_test, WindowMasksAndProtectedFields)
{
    boot();
    amba_write(CSR + 0xF8, {0x0FFC0000});  // register window mask: every base bit masked
    pci_access(4, false, 0xFFFFFFFF);
    // All ones were written, so each zero read back is a bit the window does not decode. Software
    // sizes a region this way: with the low flag bits left out, 0xF0000000 means a window of 256
    // MB.
    EXPECT_EQ(pci_access(4, true), 0xF0000008u);  // bits 27-7 read 0, prefetchable
    // Interrupt pin, minimum grant and maximum latency are the core's.
    pci_access(15, false, 0xFFFFFFFF);
    // From the PCI side only the lowest byte, the interrupt line, takes the write. The same word
    // written from the core's side below is taken whole.
    EXPECT_EQ(pci_access(15, true), 0x000000FFu);
    amba_write(CSR + 0x3C, {0x2010030A});
    EXPECT_EQ(amba_read(CSR + 0x3C), 0x2010030Au);
}

TEST_F(Pci_test, DoorbellRaisesTheCoresInterrupt)
{
    boot();
    amba_write(CSR + 0x154, {0x1});        // the core watches doorbell bit 0
    amba_write(CSR + 0x60, {0x0000000F});  // the core sets bits 3-0
    amba_write(CSR + 0x188, {1u << 15});   // IRQ enable: doorbell
    cycles(4);
    // Bit 0 is set and watched, yet the line is quiet: on the core's side a doorbell rings when
    // its bit is cleared, not when it is set.
    EXPECT_EQ(s().C__PIRQ_L, 1u);
    pci_access(24, false, 0x00000005);  // the PCI side clears bits 2 and 0
    // A write from the PCI side clears the bits that are 1 in it: 0xF without 0x5 leaves 0xA. Bit
    // 0, the watched one, is now clear, and the active-low interrupt line goes to 0.
    EXPECT_EQ(amba_read(CSR + 0x60), 0x0000000Au);
    cycles(3);
    EXPECT_EQ(s().C__PIRQ_L, 0u);
    EXPECT_EQ(chip_->pci.PIRQ->output(), 1u);
    EXPECT_EQ(amba_read(CSR + 0x180) & (1u << 15), 1u << 15);
    // The core rings the PCI side through the PCI mask.
    amba_write(CSR + 0x150, {0x100});
    // In this direction the sense is the opposite: the core sets bit 8, which the PCI mask lets
    // through, and the set bit raises the interrupt to the PCI side.
    amba_write(CSR + 0x60, {0x100});
    cycles(2);
    EXPECT_EQ(s().pcore__C_DOORBELL_PCI_INT_R, 1u);
    EXPECT_EQ(amba_read(CSR + 0x30), 0x4u);
}

TEST_F(Pci_test, TimerCountsReloadsAndInterrupts)
{
    boot();
    amba_write(CSR + 0x188, {1u << 4});  // IRQ enable: timer 1
    amba_write(CSR + 0x300, {3});        // load 3
    amba_write(CSR + 0x308, {0xC0});     // enable, reload, every clock
    EXPECT_EQ(amba_read(CSR + 0x308), 0xC0u);
    std::vector<uint32_t> seen;
    for (int i = 0; i < 8; ++i) {
        cycles(1);
        seen.push_back(s().pcore__cfg__ctim_1__CR_TIMER_VALUE_R);
    }
    // With a load of 3 the values run 3, 2, 1, 0 and back to 3, a period of four clocks, so eight
    // samples are sure to take in a reload. Each is checked against the one before, so it does not
    // matter where in the period sampling began.
    for (size_t i = 1; i < seen.size(); ++i)
        EXPECT_EQ(seen[i], seen[i - 1] == 0 ? 3u : seen[i - 1] - 1) << i;
    EXPECT_EQ(s().pcore__cfg__CT_INT_R & 1, 1u);
    cycles(2);
    EXPECT_EQ(s().C__PIRQ_L, 0u);
    // Stopped before the interrupt is cleared: a timer still running with reload would reach zero
    // again within four clocks and raise it anew.
    amba_write(CSR + 0x308, {0});  // stop
    amba_write(CSR + 0x30C, {0});  // clear
    cycles(2);
    EXPECT_EQ(s().pcore__cfg__CT_INT_R & 1, 0u);
    EXPECT_EQ(s().C__PIRQ_L, 1u);
    // Prescale 01 counts every sixteenth clock, 11 never.
    amba_write(CSR + 0x300, {1000});
    amba_write(CSR + 0x308, {0x84});
    const uint32_t v0 = s().pcore__cfg__ctim_1__CR_TIMER_VALUE_R;
    cycles(64);
    // Sixty-four clocks hold exactly four ticks of the sixteenth-clock tap, wherever the prescaler
    // stood at the start.
    EXPECT_EQ(v0 - s().pcore__cfg__ctim_1__CR_TIMER_VALUE_R, 4u);
    amba_write(CSR + 0x308, {0x8C});
    const uint32_t v1 = s().pcore__cfg__ctim_1__CR_TIMER_VALUE_R;
    cycles(600);
    EXPECT_EQ(s().pcore__cfg__ctim_1__CR_TIMER_VALUE_R, v1);
}

TEST_F(Pci_test, WatchdogResetsTheChipForTwentyOneClocks)
{
    boot();
    amba_write(CSR + 0x360, {300});       // timer 4 load
    amba_write(CSR + 0x368, {0x80});      // enabled, no reload
    amba_write(CSR + 0x13C, {1u << 13});  // watchdog on
    amba_write(CSR + 0x368, {0});         // ignored while the watchdog is on
    // The register keeps the enable written as 0x80 in its bit 3. Still reading 8 after the write
    // of 0 shows that the write was ignored.
    EXPECT_EQ(s().pcore__cfg__ctim_4__CR_TIMER_CONTROL_R, 0x8u);
    EXPECT_EQ(s().pcore__cfg__CT_WD_RESET_R, 0u);
    int start = 0, length = 0;
    // Runs until the reset request has come and gone: first while no start has been seen, then for
    // as long as the request stays up. The bound of 400 leaves room for the count of 300 and the
    // pulse after it.
    for (int i = 1; i <= 400 && (!start || s().pcore__cfg__CT_WD_RESET_R); ++i) {
        cycles(1);
        if (s().pcore__cfg__CT_WD_RESET_R) {
            if (!start)
                start = i;
            // The vector takes the request at the next core edge.
            if (++length > 1) {
                EXPECT_EQ(s().c_R__force_reset_h, 0x3fffu) << i;
            }
        }
    }
    EXPECT_GT(start, 0);
    EXPECT_EQ(length, 21);
    // Every domain went into reset; the core follows the reset timer.
    EXPECT_EQ(chip_->k.c_reset, 1u);
    EXPECT_EQ(s().pcore__cfg__RSTF_L, 0u);
    int released = 0;
    // Counts from the end of the watchdog pulse. The core comes out only after the reset timer has
    // run again, which is why more than a hundred cycles are expected.
    for (int i = 1; i <= 300 && !released; ++i) {
        cycles(1);
        if (!chip_->k.c_reset)
            released = i;
    }
    EXPECT_GT(released, 100);
    // The unit's own reset cleared the watchdog enable.
    EXPECT_EQ(s().pcore__cfg__CR_ARM_CONTROL_R & (1u << 13), 0u);
}

}  // namespace
