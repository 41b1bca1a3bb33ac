// The core's data side run from reset on small programs: the
// coprocessor-15 registers, the test LFSR and clock controls, and the
// coprocessor operation strobes from the execute stage.
#include <gtest/gtest.h>

#include "tests/core/dside_rig.h"

namespace {

using namespace dside_test;

// ---- coprocessor 15 registers ----

const std::string cp15_program = dside_program("cp15.s");

TEST(Dside, EveryCoprocessorRegister)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    // The process identifier relocates fetches (by the whole word) and data
    // accesses (by bits 31:25) below 32 MB: the program is there too.
    Outcome out = run_program(cp15_program, [](core_test::Core_rig& rig) {
        std::vector<std::pair<uint32_t, uint32_t>> copy;
        for (const auto& [a, w] : rig.memory)
            if (a >= load_address && a < 0x20000)
                copy.emplace_back(a, w);
        for (const auto& [a, w] : copy) {
            rig.memory[a | 0xFE000000u] = w;
            rig.memory[a | 0x7E000000u] = w;
        }
    });
    ASSERT_TRUE(out.ok) << out.error;
    const auto& r = out.r.r;
    EXPECT_EQ(r[1], 0xFFFFC070u) << "register 1: table base above, bits 6:4 always ones";
    EXPECT_EQ(r[2], 0xFFFFC070u) << "register 2 reads the same combined word";
    EXPECT_EQ(r[3], 0xE4E4E4E4u) << "domain access";
    EXPECT_EQ(r[4], 0xFFFFC0A5u) << "fault status: bits 9 and 7:0 with base and bits 13:10";
    EXPECT_EQ(out.c->con_reg[5].q, 0xFFFFF5A5u) << "all 32 bits stored";
    EXPECT_EQ(r[5], 0x12345678u) << "fault address";
    EXPECT_EQ(r[6], 0x7E000000u) << "process identifier bits 31:25";
    EXPECT_EQ(r[7], dside_cp15_id);
    EXPECT_EQ(r[8], dside_cp15_id) << "register 4 reads the identification";
    EXPECT_EQ(r[9], dside_cp15_id) << "register 15 reads the identification";
    EXPECT_EQ(r[10], 0xA1u);
    EXPECT_EQ(r[11], 0xA2u);
    EXPECT_EQ(r[12], 0xA3u);
    EXPECT_EQ(r[13], 0xA4u);
    EXPECT_EQ(r[14], 0xFFFFC000u | 0x338Eu | 0x70u) << "only the stored control bits";
    // The identification names no maker: implementer code 0.
    EXPECT_EQ(dside_cp15_id >> 24, 0u);
}

// Register writes one after another, and the access right after them:
// each write is in effect for the next instruction's request (the control
// register from the falling edge of its cycle, the others from the next
// rising edge).
const std::string back_to_back_program = dside_program("back_to_back.s");

TEST(Dside, RegisterWritesAreInEffectForTheNextInstruction)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    Outcome out = run_program(back_to_back_program, [](core_test::Core_rig& rig) {
        // Both tables map the first megabyte onto itself (the program
        // runs there) and the second onto a different megabyte.
        rig.memory[0x4000] = rig.memory[0xC000] = 0xC02;
        rig.memory[0x4004] = 0x100000 | 0xC02;
        rig.memory[0xC004] = 0x200000 | 0xC02;
        rig.memory[0x100000] = 0x11223344;
        rig.memory[0x200000] = 0x55667788;
    });
    ASSERT_TRUE(out.ok) << out.error;
    const auto& r = out.r.r;
    EXPECT_EQ(r[5], 0x11u) << "big-endian lanes and the new table for the next load";
    EXPECT_EQ(r[6], 0x66u) << "the second table base for the walk after the flush";
    EXPECT_EQ(r[7], 0x77u) << "little-endian lanes at once";
    EXPECT_EQ(out.c->con_reg[2].q, 0xC000u);
}

// ---- test LFSR and clock controls ----

// The block runs twice, the second time from the instruction cache. LOAD
// turns on the loading of even or odd words; the LFSR is cleared before
// it and read into abort mode's r14 at last.
const std::string lfsr_program = dside_program("lfsr.s");

// The strobes follow the MCR in write-back: loading starts in the cycle
// after the enabling MCR's write-back cycle, so with the stream unstalled
// the first word folded is the fourth behind the MCR; the LFSR takes a
// word at the edge after decode accepted it, and the transfer to r14, in
// the cycle after its MCR's write-back cycle, sees the words up to the
// second behind that MCR.
TEST(Dside, TestLfsrFoldsTheWordsDecodeAcceptsWhileLoadingIsOn)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    const struct {
        const char* what;
        const char* load;
        uint32_t parity;  // bit 2 of the addresses folded
    } cases[] = {
        {"even words", "mcr p15, 0, r0, c15, c2, 1", 0},
        {"odd words", "mcr p15, 0, r0, c15, c1, 1", 1},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        const std::string src = substitute(lfsr_program, {{"LOAD", k.load}});
        Scratch dir;
        const Built b = build(Program{src, 0}, dir.path);
        ASSERT_TRUE(b.error.empty()) << b.error;
        const uint32_t enable = b.image[3], last = b.image[4];
        // The enabling MCR's write-back cycles and the cycles loading is
        // first on, in the second pass.
        std::vector<uint64_t> in_bw, loading_on;
        Outcome out = run_program(src, [&](core_test::Core_rig& rig) {
            uint32_t was_high = 0, was_in = 0, was_on = 0;
            uint64_t cycle = 0;
            rig.after_half = [&, was_high, was_in, was_on, cycle](core_test::Core_rig& g) mutable {
                const Core_signals& c = g.c;
                const uint32_t new_low = !c.phiA && was_high;
                was_high = c.phiA;
                if (!new_low)
                    return;
                ++cycle;
                const uint32_t in = c.i_buf_ld_do_mcr[2].q && c.i_buf_ld_crn[2].q == 15 &&
                                    (c.i_buf_ld_cop_opc[2].q == 0x11 || c.i_buf_ld_cop_opc[2].q == 0x12);
                if (in && !was_in)
                    in_bw.push_back(cycle);
                was_in = in;
                const uint32_t on = k.parity ? c.i_lfsr_ctl_odd : c.i_lfsr_ctl_even;
                if (on && !was_on)
                    loading_on.push_back(cycle);
                was_on = on;
            };
        });
        ASSERT_TRUE(out.ok) << out.error;
        ASSERT_EQ(in_bw.size(), 2u);
        ASSERT_EQ(loading_on.size(), 2u);
        EXPECT_EQ(loading_on[1], in_bw[1] + 1) << "loading on the cycle after write-back";
        // The words at the chosen addresses from the fourth behind the
        // enabling MCR to the second behind the transfer: shifted left,
        // the word rotated left by 2 and the complement of taps 31, 16, 9
        // and 6 folded in.
        uint32_t l = 0;
        for (uint32_t a = enable + 16; a <= last + 8; a += 4) {
            if (((a >> 2) & 1) != k.parity)
                continue;
            const uint32_t w = b.image[(a - load_address) / 4];
            const uint32_t taps = ((l >> 31) ^ (l >> 16) ^ (l >> 9) ^ (l >> 6)) & 1;
            l = (l << 1) ^ ((w << 2) | (w >> 30)) ^ (taps ^ 1);
        }
        EXPECT_NE(l, 0u);
        EXPECT_EQ(out.r.r[5], l);
        EXPECT_EQ(out.c->i_clk_swt_ena, 1u);
        EXPECT_EQ(out.c->i_lfsr_ctl_even, 1u - k.parity);
        EXPECT_EQ(out.c->i_lfsr_ctl_odd, k.parity);
    }
}

// The LFSR's step, its clear and its load enable, by their equations.
TEST(Dside, TestLfsrStepAndClear)
{
    Core_model m;
    Core_signals& c = m.c;
    // From 0 with a folded word of 0, one step gives 1.
    cp15_ibox_network(c);
    EXPECT_EQ(c.i_new_lfsr, 1u);
    EXPECT_EQ(c.i_hold_ld_lfsr, 1u) << "no word accepted, no clear";
    c.i_lfsr.q = 0x80010240u;  // taps 31, 16, 9, 6: an even count
    c.i_disp_ext.q = 0x0000000Cu;
    c.i_ld_lfsr.q = 1;
    cp15_ibox_network(c);
    EXPECT_EQ(c.i_new_lfsr, (0x80010240u << 1) ^ 0xCu ^ 1u);
    EXPECT_EQ(c.i_lfsr_mux, c.i_new_lfsr);
    EXPECT_EQ(c.i_hold_ld_lfsr, 0u);
    c.i_piped_mcr_clr_lfsr.q = 1;
    cp15_ibox_network(c);
    EXPECT_EQ(c.i_lfsr_mux, 0u) << "a pending clear";
    c.i_ld_lfsr.q = 0;
    cp15_ibox_network(c);
    EXPECT_EQ(c.i_hold_ld_lfsr, 0u);
}

// The operations' strobes from the execute stage's CRn, opcode 2 and CRm:
// each names only its own operation.
TEST(Dside, CoprocessorOperationStrobesFromTheExecuteStage)
{
    struct Strobe {
        const char* name;
        uint32_t Core_signals::*field;
    };
    const Strobe all[] = {
        {"ic_flush_all", &Core_signals::i_ic_flush_all},
        {"dc_flush_all", &Core_signals::i_dc_flush_all},
        {"dc_flush_ent", &Core_signals::i_dc_flush_ent},
        {"dc_copyback_ent", &Core_signals::i_dc_copyback_ent},
        {"dc_copyback_ent_flush", &Core_signals::i_dc_copyback_ent_flush},
        {"dc_drain_wb", &Core_signals::i_dc_drain_wb},
        {"itb_flush_all", &Core_signals::i_itb_flush_all},
        {"dtb_flush_all", &Core_signals::i_dtb_flush_all},
        {"dtb_flush_ent", &Core_signals::i_dtb_flush_ent},
        {"sb_inv_all", &Core_signals::i_sb_inv_all},
        {"sb_inv_ent", &Core_signals::i_sb_inv_ent},
        {"sb_load", &Core_signals::i_sb_load},
        {"wr_pid", &Core_signals::i_wr_pid},
        {"db_dsa", &Core_signals::i_db_dsa},
        {"db_dsd", &Core_signals::i_db_dsd},
        {"db_dsdm", &Core_signals::i_db_dsdm},
        {"db_dsc", &Core_signals::i_db_dsc},
        {"db_isac", &Core_signals::i_db_isac},
    };
    const struct {
        uint32_t crn, opc2, crm;
        std::vector<std::string> raised;
        uint32_t dl, bn;
    } cases[] = {
        {7, 0, 7, {"ic_flush_all", "dc_flush_all"}, 1, 3},
        {7, 0, 5, {"ic_flush_all"}, 1, 1},
        {7, 0, 6, {"dc_flush_all"}, 1, 2},
        {7, 1, 6, {"dc_flush_ent"}, 1, 2},
        {7, 1, 10, {"dc_copyback_ent"}, 2, 2},
        {7, 1, 14, {"dc_copyback_ent_flush"}, 3, 2},
        {7, 4, 10, {"dc_drain_wb"}, 2, 2},
        {8, 0, 7, {"itb_flush_all", "dtb_flush_all"}, 1, 3},
        {8, 0, 5, {"itb_flush_all"}, 1, 1},
        {8, 1, 6, {"dtb_flush_ent"}, 1, 2},
        {9, 0, 0, {"sb_inv_all"}, 0, 0},
        {9, 1, 2, {"sb_inv_ent"}, 0, 2},
        {9, 2, 13, {"sb_load"}, 3, 1},
        {9, 5, 2, {}, 0, 2},
        {13, 0, 0, {"wr_pid"}, 0, 0},
        {13, 1, 0, {}, 0, 0},
        {14, 0, 0, {"db_dsa"}, 0, 0},
        {14, 3, 1, {"db_dsd"}, 0, 1},
        {14, 0, 2, {"db_dsdm"}, 0, 2},
        {14, 0, 3, {"db_dsc"}, 0, 3},
        {14, 0, 8, {"db_isac"}, 2, 0},
        {3, 0, 0, {}, 0, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE("CRn " + std::to_string(k.crn) + ", opcode 2 " + std::to_string(k.opc2) + ", CRm " +
                     std::to_string(k.crm));
        Core_model m;
        m.c.i_buf_ld_crn[0].q = k.crn;
        m.c.i_buf_ld_cop_opc[0].q = k.opc2 << 4 | k.crm;
        cp15_ibox_strobes(m.c);
        for (const Strobe& s : all) {
            const bool want = std::find(k.raised.begin(), k.raised.end(), s.name) != k.raised.end();
            EXPECT_EQ(m.c.*s.field, want ? 1u : 0u) << s.name;
        }
        EXPECT_EQ(m.c.i_sb_dl, k.dl);
        EXPECT_EQ(m.c.i_sb_bn, k.bn);
    }
}

}  // namespace
