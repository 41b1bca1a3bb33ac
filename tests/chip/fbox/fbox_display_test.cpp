// The microengine's displays: golden text of each display family on a
// fixed program, and the formatting rules the displays share.
//
// To record the golden files again after a deliberate change of the
// displays, run with FBOX_DISPLAY_WRITE=1 in the environment.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "chip/chip.h"
#include "chip/fbox/fbox_display.h"
#include "chip/refs/meta_tag.h"
#include "chip/refs/ref_packet.h"
#include "fbox_rig.h"

using namespace fbox_test;

namespace {

// A short program: two immediates, an add, a shift, a branch back.
void load_program(Rig& rig)
{
    rig.load({
        immed_word(rel_a(0), 5),         // 0: a0 = 5
        immed_word(rel_b(0), 3),         // 1: b0 = 3
        NOP,                             // 2
        alu_word(0x02, 0x00, 0x00, 14),  // 3: a2 = a0 + b0
        alu_word(0x03, 0x00, 0x00, 8),   // 4: a3 = a0 - b0
        NOP,                             // 5
        branch_word(0, 3, 0, 0, 0),      // 6: back to 0
        NOP,
        NOP,
        NOP,
        NOP,
    });
}

std::string golden_path(const char* name)
{
    return std::string(KIT_TEST_DATA) + "/fbox/" + name;
}

void check_golden(const std::string& text, const char* name)
{
    const std::string path = golden_path(name);
    if (std::getenv("FBOX_DISPLAY_WRITE")) {
        std::ofstream(path, std::ios::binary) << text;
        return;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path;
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_EQ(text, s.str()) << name;
}

// The display of every cycle of a run at one debug level.
std::string run_display(uint32_t level, int cycles)
{
    Rig rig;
    load_program(rig);
    rig.start();
    Fbox_art& a = rig.f.art;
    a.debug = level;
    a.debug_p0 = a.debug_p1 = a.debug_p2 = a.debug_p3 = a.debug_p4 = 1;
    a.ctx_mask = 1;
    rig.cycle(cycles);
    return rig.take();
}

TEST(FboxDisplay, ExecutionSummaryGolden)
{
    const std::string text = run_display(1, 12);
    // The add of word 3 and the subtraction of word 4, as the summary
    // shows them.
    EXPECT_NE(text.find("uword addr = 3  \n"), std::string::npos) << text;
    EXPECT_NE(text.find("ALU output = 00000008 = 00000005 ALU_OP_A_PLUS_B 00000003;   new_ccs:  "
                        "!=0:>=0:no_carry\n"),
              std::string::npos)
        << text;
    check_golden(text, "display_summary.txt");
}

TEST(FboxDisplay, StagesGolden)
{
    check_golden(run_display(3, 8), "display_stages.txt");
}

TEST(FboxDisplay, StatusAndStagesGolden)
{
    check_golden(run_display(4, 6), "display_status.txt");
}

TEST(FboxDisplay, LevelTwoShowsAbortedWordsThatLevelOneHides)
{
    Rig rig;
    load_program(rig);
    rig.start();
    rig.cycle(4);
    Fbox& f = rig.f;
    f.art.ctx_mask = 1;
    f.ctl.p3_abort = 1;
    rig.take();
    f.art.debug = 1;
    print_uword_execution_summary(f);
    EXPECT_EQ(rig.take(), "");
    f.art.debug = 2;
    print_uword_execution_summary(f);
    EXPECT_NE(rig.take().find("***ABORTED_UWORD***"), std::string::npos);
    // A context outside both masks is not shown.
    f.art.ctx_mask = 0;
    print_uword_execution_summary(f);
    EXPECT_EQ(rig.take(), "");
}

TEST(FboxDisplay, StagesPrintFromP4DownToP0)
{
    Rig rig;
    load_program(rig);
    rig.start();
    rig.cycle(5);
    rig.take();
    Fbox& f = rig.f;
    f.art.debug = 3;
    f.art.debug_p4 = 1;
    f.art.debug_p0 = 1;
    fbox_debug_dump(f);
    const std::string t = rig.take();
    const size_t p4 = t.find("==============P4 fbox stage");
    const size_t p0 = t.find("==============P0 fbox stage");
    ASSERT_NE(p4, std::string::npos) << t;
    ASSERT_NE(p0, std::string::npos) << t;
    EXPECT_LT(p4, p0);
    EXPECT_EQ(t.find("P3 fbox stage"), std::string::npos);
    // A disabled engine shows nothing; a bad stage number says so.
    f.art.enable = 0;
    fbox_debug_dump(f);
    EXPECT_EQ(rig.take(), "");
    fbox_debug_pipe(f, 5);
    EXPECT_EQ(rig.take(), "Bad pipe stage specified in fbox_debug_pipe.\n");
}

TEST(FboxDisplay, PruneDropsCommentAndDirectiveLines)
{
    Rig rig;
    const char* text = "; a comment\n   .local x\nalu[a0, b0, +, a1]";
    rig.sched().prune_prefix_comments = 0;
    EXPECT_STREQ(prune_prefix_comments(text), text);
    EXPECT_EQ(prune_prefix_comments(nullptr), nullptr);
    rig.sched().prune_prefix_comments = 1;
    EXPECT_STREQ(prune_prefix_comments(text), "alu[a0, b0, +, a1]");
    // Blank lines go; a last line of the dropped kind without a line end stays.
    EXPECT_STREQ(prune_prefix_comments("\n  \nnop\n; tail"), "nop\n; tail");
    // Through a stage display.
    load_program(rig);
    rig.start();
    rig.cycle(5);
    rig.take();
    std::string mutable_text = text;
    rig.f.art.p1_uword_comment = mutable_text.data();
    fbox_debug_pipe(rig.f, 1);
    const std::string t = rig.take();
    rig.f.art.p1_uword_comment = nullptr;
    EXPECT_NE(t.find("\nalu[a0, b0, +, a1]\n"), std::string::npos) << t;
    EXPECT_EQ(t.find("comment"), std::string::npos) << t;
}

TEST(FboxDisplay, SignalNamesInTheirOrder)
{
    Rig rig;
    EXPECT_STREQ(signal_state(0x30), "AUTO_PUSH INTER_THREAD ");
    EXPECT_STREQ(signal_state(0x3CF), "SELF SRAM SDRAM FBI REC_CTL SEQ_NUM1 SEQ_NUM2 ");
    EXPECT_STREQ(signal_state(0x80), "");  // bit 7 has no name
    rig.take();
    EXPECT_STREQ(signal_state(0x401), "SELF ");
    EXPECT_NE(rig.take().find("Unknown signal detected in signal_state routine:  (400).\n"),
              std::string::npos);
}

TEST(FboxDisplay, ConditionCodeTexts)
{
    Rig rig;
    Fbox& f = rig.f;
    f.ctl.cc_zero = 1;
    f.ctl.cc_neg = 0;
    f.ctl.cc_carry = 1;
    f.dp.p3_alu_zero = 0;
    f.dp.p3_alu_neg = 1;
    f.dp.p3_alu_carry_out = 0;
    EXPECT_STREQ(cc_text(false, f), "old_ccs:  =0:>=0:carry");
    EXPECT_STREQ(cc_text(true, f), "new_ccs:  !=0:<0:no_carry");
}

TEST(FboxDisplay, MiscompareContextShowsTheWordsUpToIt)
{
    Rig rig;
    load_program(rig);
    rig.start();
    rig.f.art.p3_uaddr = 1;
    rig.f.ctl.p3_ctx = 2;
    rig.take();
    print_ucode_miscompare_context(&rig.f);
    // Addresses 0 and 1: no source text in this store, two empty lines.
    EXPECT_EQ(rig.take(), "MISCOMPARE UCODE CONTEXT for fbox 0; context 2; miscompare uaddr 1:\n\n\n");
    print_ucode_miscompare_context(nullptr);
    EXPECT_EQ(rig.take(), "");
}

TEST(FboxDisplay, ReferenceIssuerAndMetaTag)
{
    Rig rig;
    rig.take();
    print_ref_issuer((5u << 7) | (2u << 5), false);
    print_ref_issuer(0, true);
    Data packet(REF_PACKET_BITS);
    ref_set(packet, ref::TAG_INDEX, 0xFFFFFFFFu);
    print_ref_meta_tag(packet, &rig.chip);
    EXPECT_EQ(rig.take(), "  fbox = 5 ctx = 2   amba_ref   **invalid meta tag for reference**");
}

// A reference packet as a microengine forms it.
Data ref_packet(uint32_t cmd, uint32_t addr, uint32_t fbox, uint32_t ctx, uint32_t cnt, bool chain, bool sig,
                int32_t tag)
{
    Data p(REF_PACKET_BITS);
    ref_set(p, ref::ADDR_LOW, addr);
    ref_set(p, ref::CMD, cmd);
    ref_set(p, ref::FBOX_ADDR, fbox);
    ref_set(p, ref::CTX, ctx);
    ref_set(p, ref::XFER_CNT, cnt);
    ref_set(p, ref::CHAIN_REF, chain);
    ref_set(p, ref::SIG_DONE, sig);
    ref_set(p, ref::TAG_INDEX, static_cast<uint32_t>(tag));
    return p;
}

// The latches and the summary hand each packet to the printer of the unit
// that serves it: SDRAM (1), SRAM and scratchpad (2, 7), FBI (6), and the
// fixed texts of the null packet (0) and the SRAM CSR packet (3).
TEST(FboxDisplay, ReferencePacketsByTheirUnitsPrintersGolden)
{
    Rig rig;
    rig.start();
    install_ref_printers();  // start-up's registration, which the rig skips
    // A live tag is shown only while its chip is evaluated.
    rig.sched().v_model_disable = 1;
    const int tag = Meta_tag::create();
    Meta_tag* t = Meta_tag::get_meta_tag(tag, &rig.chip);
    ASSERT_NE(t, nullptr);
    t->issue_cycle = 41;
    t->upc = 7;
    Fbox& f = rig.f;
    f.ctl.ref_latch_ping_valid = f.ctl.ref_latch_pong_valid = 1;
    struct Latches {
        uint32_t ping_type;
        Data ping;
        uint32_t pong_type;
        Data pong;
    };
    const Latches cases[] = {
        {1, ref_packet(0, 0x12345, 2, 1, 3, true, true, tag), 2,
         ref_packet(1, 0x1234, 1, 3, 0, false, true, -1)},
        {6, ref_packet(0, 2, 4, 2, 0, false, true, -1), 6, ref_packet(2, 113, 4, 2, 0, true, true, tag)},
        {7, ref_packet(3, 0x40, 5, 0, 1, false, false, tag), 3, ref_packet(0, 0, 0, 0, 0, false, false, -1)},
        {0, Data(REF_PACKET_BITS), 1, ref_packet(3, 0x7FFFFF, 0, 0, 7, false, false, -1)},
    };
    rig.take();
    for (const Latches& c : cases) {
        *f.ctl.ref_latch_ping = c.ping;
        f.ctl.ref_latch_type_ping = c.ping_type;
        *f.ctl.ref_latch_pong = c.pong;
        f.ctl.ref_latch_type_pong = c.pong_type;
        print_fbox_status(f);
    }
    // The summary of a memory reference in p3.
    f.art.debug = 1;
    f.art.ctx_mask = 0xF;
    f.ctl.p3_abort = 0;
    f.ctl.p3_mem_uword = 1;
    *f.ctl.p3_mem_packet = ref_packet(1, 0x2000, 3, 2, 1, false, true, tag);
    f.ctl.p3_packet_type = 1;
    print_uword_execution_summary(f);
    const std::string text = rig.take();
    Meta_tag::free_all();
    // Each unit's own words, which no generic print gives.
    EXPECT_NE(text.find("  READ; addr = 00012345; chained_ref sig_when_done   fbox = 2 ctx = 1 "
                        "burst_cnt = 4  (issued at fbox cycle = 41; uPC = 7)\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("CSR_RD:  reg = "), std::string::npos) << text;
    EXPECT_NE(text.find("SRAM CSR packet\n"), std::string::npos) << text;
    EXPECT_NE(text.find("null packet\n"), std::string::npos) << text;
    check_golden(text, "display_refs.txt");
}

TEST(FboxDisplay, StatusShowsContextsAndLatches)
{
    Rig rig;
    rig.start();
    Fbox& f = rig.f;
    f.pc_ctx(1) = 17;
    f.enabled_signals(1) = 0x3;
    f.trigger_mask(1) = 0x20;
    f.ctl.ref_latch_drv_select = 1;
    f.ctl.ref_latch_ping_valid = 1;
    f.art.ping_allocated_but_not_valid = 1;
    rig.take();
    print_fbox_status(f);
    EXPECT_EQ(rig.take(), "ctx_0:  saved_pc:  0;  signals--> ;  wake_enable--> \n"
                          "ctx_1:  saved_pc:  17;  signals--> SELF SRAM ;  wake_enable--> AUTO_PUSH \n"
                          "ctx_2:  saved_pc:  0;  signals--> ;  wake_enable--> \n"
                          "ctx_3:  saved_pc:  0;  signals--> ;  wake_enable--> \n\n"
                          "ping ref (input) :  FORMING_REF_IN_PIPE\n"
                          "pong ref (output):  empty\n");
    f.ctl.ref_latch_drv_select = 0;
    f.ctl.ref_latch_ping_valid = 0;
    print_fbox_status(f);
    const std::string t = rig.take();
    EXPECT_NE(t.find("ping ref (output):  empty\npong ref (input ):  empty\n"), std::string::npos) << t;
}

}  // namespace
