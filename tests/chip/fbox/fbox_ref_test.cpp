// The microengine's reference issue: every reference class the assembler
// emits, assembled from source by our own assembler and run through the
// pipeline, against the packet, type and request the issue rules give;
// the latch claims and the stall with both latches full; refused indirect
// targets; the local CSRs through the microcode's access routine and
// through the SRAM bus identifiers n + 8.
#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "chip/refs/ref_packet.h"
#include "fbox_rig.h"
#include "tests/chip/assemble_words.h"

using namespace fbox_test;

namespace {

using chip_test::assemble;

// What the issue of one reference word produced.
struct Issued {
    uint32_t p1_type = 0;
    uint32_t request = 0;
    uint32_t p3_type = 0;
    Data packet{REF_PACKET_BITS};
};

// Runs the words from address 0 on the rig's microengine (context 0) and
// records the first claim, request and packet.
Issued issue(Rig& rig, const std::vector<uint32_t>& words)
{
    for (int a = 0; a < 32; ++a)
        rig.load(a, NOP);
    rig.load(words);
    rig.start();
    rig.set_gpr_a(1, 0x100);
    rig.set_gpr_b(2, 0x23);
    Issued r;
    for (int cycle = 0; cycle < static_cast<int>(words.size()) + 8; ++cycle) {
        rig.cycle();
        const Fbox_ctl& c = rig.f.ctl;
        if (!r.p1_type)
            r.p1_type = c.p1_packet_type;
        if (!r.request)
            r.request = delay_next_stage(*rig.f.cmd_req);
        if (!r.p3_type && c.p3_packet_type) {
            r.p3_type = c.p3_packet_type;
            r.packet = *c.p3_mem_packet;
        }
    }
    return r;
}

struct Ref_case {
    const char* line;
    uint32_t w;  // the word the indirect and fifo fields come from
    uint32_t p1_type, request, p3_type;
    uint32_t cmd, count, fbox, ctx, xfer, sig, chain, prio, order;
    uint32_t addr;  // bits 22:0, or 9:0 of an FBI command
    uint32_t misc;  // bits 54:43; bits 44:35 of a fast write
};

// Registers: a = A1 (0x100), b = B2 (0x23), so a + b = 0x123; $x is SRAM
// transfer register 3, $$d SDRAM transfer register 4, of context 0.
const char* const declarations =
    ".areg a 1\n.breg b 2\n.areg w 5\n.$reg $x 3\n.$reg $y 4\n.xfer_order $x $y\n"
    ".$$reg $$d 4\n.$$reg $$e 5\n.xfer_order $$d $$e\n";

// The byte-mask default of a memory reference (bits 54:44 = 0x3FC) with
// bit 43 clear.
constexpr uint32_t MASK = 0x7F8;

const Ref_case ref_cases[] = {
    {"sram[read, $x, a, b, 1]", 0, 2, sram_req, 2, 0, 0, 0, 0, 3, 0, 0, 0, 1, 0x123, MASK},
    {"sram[write, $x, a, b, 2], ctx_swap", 0, 2, sram_req, 2, 1, 1, 0, 0, 3, 1, 0, 0, 1, 0x123, MASK},
    {"sram[pop, $x, a, 0, 0]", 0, 2, sram_req, 2, 2, 0, 0, 0, 3, 0, 0, 0, 1, 0x100, MASK},
    {"sram[push, --, a, 0, 3]", 0, 2, sram_req, 2, 3, 3, 0, 0, 0, 0, 0, 0, 1, 0x100, MASK},
    {"sram[read_lock, $x, a, b, 1], ctx_swap", 0, 2, sram_req, 2, 4, 0, 0, 0, 3, 1, 0, 0, 1, 0x123, MASK},
    {"sram[write_unlock, $x, a, b, 1]", 0, 2, sram_req, 2, 5, 0, 0, 0, 3, 0, 0, 0, 1, 0x123, MASK},
    {"sram[bit_wr, $x, a, 0, set_bits]", 0, 2, sram_req, 2, 6, 1, 0, 0, 3, 0, 0, 0, 1, 0x100, MASK},
    {"sram[unlock, --, a, 0, 1]", 0, 2, sram_req, 2, 7, 0, 0, 0, 0, 0, 0, 0, 1, 0x100, MASK},
    {"sdram[read, $$d, a, b, 1]", 0, 1, sdram_req, 1, 0, 0, 0, 0, 4, 0, 0, 0, 1, 0x123, MASK},
    {"sdram[read, $$d, a, b, 1], chain_ref", 0, 1, chained_sdram_req, 1, 0, 0, 0, 0, 4, 0, 1, 0, 1, 0x123,
     MASK},
    {"sdram[write, $$d, a, b, 1], priority", 0, 1, sdram_req, 1, 1, 0, 0, 0, 4, 0, 0, 1, 0, 0x123, MASK},
    // The fifo commands take their fields from W (bits 15:4 into 54:43);
    // bit 43 is W's bit 4, bit 42 is 0.
    {"sdram[t_fifo_wr, --, a, b, 4]", 0x1234, 1, sdram_req, 1, 2, 3, 0, 0, 0x10, 0, 0, 0, 1, 0x123, 0x123},
    {"sdram[r_fifo_rd, --, a, b, 1]", 0x0FE0, 1, sdram_req, 1, 3, 0, 0, 0, 0, 0, 0, 0, 1, 0x123, 0x0FE},
    // A DMA request: both queue bits, the channel in the count's low bit.
    {"pci_dma[a, b, any_queue]", 0, 1, sdram_req, 1, 0, 1, 0, 0, 0, 0, 0, 1, 1, 0x123, MASK},
    {"scratch[read, $x, a, b, 1]", 0, 7, fbi_req, 7, 0, 0, 0, 0, 3, 0, 0, 0, 1, 0x123, MASK},
    {"scratch[write, $x, a, b, 1], sig_done", 0, 7, fbi_req, 7, 1, 0, 0, 0, 3, 1, 0, 0, 1, 0x123, MASK},
    {"scratch[incr, --, a, 0, 1]", 0, 7, fbi_req, 7, 5, 0, 0, 0, 0, 0, 0, 0, 1, 0x100, MASK},
    {"scratch[bit_wr, $x, a, 0, test_and_set_bits]", 0, 7, fbi_req, 7, 6, 3, 0, 0, 3, 0, 0, 0, 1, 0x100,
     MASK},
    // FBI commands: the CSR number in bits 9:0, nothing cleared.
    {"csr[read, $x, rcv_cntl]", 0, 6, fbi_req, 6, 0, 0, 0, 0, 3, 0, 0, 0, 1, 6, 0},
    {"csr[write, $x, rcv_rdy_ctl]", 0, 6, fbi_req, 6, 4, 0, 0, 0, 3, 0, 0, 0, 1, 62, 0},
    {"hash1_48[$x]", 0, 6, fbi_req, 6, 4, 1, 0, 0, 3, 0, 0, 0, 1, 64, 0},
    // A fast write's datum sits in bits 44:35, over chain_ref and the queue
    // bits: 5 reads as chain_ref and the order request.
    {"fast_wr[5, inter_thd_sig]", 0, 6, fbi_req, 6, 2, 0, 0, 0, 0, 0, 1, 0, 1, 112, 5},
    {"r_fifo_rd[$x, a, b, 1]", 0, 6, fbi_req, 6, 6, 0, 0, 0, 3, 0, 0, 0, 1, 0x123, 0},
    {"t_fifo_wr[$x, a, b, 1]", 0, 6, fbi_req, 6, 7, 0, 0, 0, 3, 0, 0, 0, 1, 0x123, 0},
    // Indirect: target microengine 3 (bit 31), context 2 (bit 2), count 5
    // (bit 20), absolute transfer register 0x15 (bits 27, 26), byte mask
    // from bits 15:5 (bit 15).
    {"sram[read, $x, a, b, 1], indirect_ref", 0xBEB5B4A6, 2, sram_req, 2, 0, 5, 3, 2, 0x15, 0, 0, 0, 1, 0x123,
     0x5A5 << 1 | 1},
};

TEST(FboxRef, EachReferenceClassFromItsSourceLine)
{
    std::string program = declarations;
    for (const Ref_case& c : ref_cases) {
        char w[96];
        std::snprintf(w, sizeof w, "    immed_w0[w, 0x%X]\n    immed_w1[w, 0x%X]\n", c.w & 0xFFFF, c.w >> 16);
        program += w + std::string("    ") + c.line + "\n";
    }
    std::string messages;
    const std::map<unsigned, uint32_t> words = assemble(program, &messages);
    ASSERT_EQ(words.size(), 3 * std::size(ref_cases)) << messages;
    unsigned at = 0;
    for (const Ref_case& c : ref_cases) {
        Rig rig;
        // Microengine 3 only takes the indirect reference's latency tags.
        Fbox& f3 = rig.chip.fboxes[3];
        create_chip_fbox(rig.chip, f3, "f3", 3);
        f3.cmd_req->set_default(0, Delay::DEFAULT_FIRST);
        f3.reset_input->set_default(0, Delay::DEFAULT_LAST);
        const Issued r = issue(rig, {words.at(at), words.at(at + 1), words.at(at + 2)});
        at += 3;
        SCOPED_TRACE(c.line);
        EXPECT_EQ(r.p1_type, c.p1_type);
        EXPECT_EQ(r.request, c.request);
        EXPECT_EQ(r.p3_type, c.p3_type);
        const Data& p = r.packet;
        EXPECT_EQ(ref_get(p, ref::CMD), c.cmd);
        EXPECT_EQ(ref_get(p, ref::XFER_CNT), c.count);
        EXPECT_EQ(ref_get(p, ref::FBOX_ADDR), c.fbox);
        EXPECT_EQ(ref_get(p, ref::CTX), c.ctx);
        EXPECT_EQ(ref_get(p, ref::SIG_DONE), c.sig);
        EXPECT_EQ(ref_get(p, ref::CHAIN_REF), c.chain);
        EXPECT_EQ(ref_get(p, ref::PRIORITY_REQ), c.prio);
        EXPECT_EQ(ref_get(p, ref::ORDER_REQ), c.order);
        if (c.p3_type == REF_FBI) {
            EXPECT_EQ(ref_get(p, ref::FBI_CSR), c.addr);
            if (c.cmd == 2) {
                EXPECT_EQ(ref_get(p, ref::FAST_WR_DATA), c.misc);
            } else {
                EXPECT_EQ(ref_get(p, ref::XFER_ADDR), c.xfer);
            }
        } else {
            EXPECT_EQ(sdram_ref_addr(p), c.addr);
            EXPECT_EQ(ref_get(p, ref::XFER_ADDR), c.xfer);
            EXPECT_EQ(ref_get(p, ref::MISC), c.misc);
        }
        // No unit keeps tags on the rig: the packet says so.
        EXPECT_EQ(ref_tag_index(p), -1);
        EXPECT_FALSE(rig.saw("%E-ERROR")) << rig.take();
    }
}

// An FBI CSR word with bit 5 set goes to the SRAM controller: it asks for
// the SRAM bus and travels as an SRAM CSR reference.
TEST(FboxRef, AnSramCsrAccessPostsAnSramRequest)
{
    Rig rig;
    const uint32_t csr_read = 0xE0300300u;  // csr[read, $x, rcv_cntl]
    const Issued r = issue(rig, {csr_read | 0x20});
    EXPECT_EQ(r.p1_type, static_cast<uint32_t>(REF_SRAM));
    EXPECT_EQ(r.request, static_cast<uint32_t>(sram_req));
    EXPECT_EQ(r.p3_type, static_cast<uint32_t>(REF_SRAM_CSR));
    EXPECT_EQ(ref_get(r.packet, ref::FBI_CSR), 6u);
}

// An indirect word that names a microengine above 5 is refused: nothing
// goes out but an empty latch, and nothing is tagged.
TEST(FboxRef, AnIndirectTargetAboveFiveIsRefused)
{
    // W: bit 31 with target 6 in bits 30:28.
    std::string messages;
    const auto words = assemble(std::string(declarations) + "    immed_w1[w, 0xE000]\n"
                                                            "    sram[read, $x, a, b, 1], indirect_ref\n",
                                &messages);
    ASSERT_EQ(words.size(), 2u) << messages;
    Rig rig;
    const Issued r = issue(rig, {words.at(0), words.at(1)});
    EXPECT_TRUE(rig.saw("Microengine 0, thread 0: invalid microengine 6 specified in the "
                        "indirect reference for instruction at address 1.\n"))
        << rig.take();
    EXPECT_EQ(r.p1_type, static_cast<uint32_t>(REF_SRAM));
    EXPECT_EQ(r.request, static_cast<uint32_t>(sram_req));
    EXPECT_EQ(r.p3_type, 0u);
    // The claimed latch is loaded all the same, empty.
    EXPECT_EQ(rig.f.ctl.ref_latch_ping_valid, 1u);
    EXPECT_EQ(rig.f.ctl.ref_latch_type_ping, 0u);
}

// An aligned transfer into the transmit FIFO reads one quadword more unless
// it continues a chain; the tag that expects its last word must know
// whether the reference before it left a chain open, whatever that
// reference was.
TEST(FboxRef, TheChainFlagFollowsEverySdramReference)
{
    std::string messages;
    const auto words = assemble(std::string(declarations) + "    immed_w0[w, 0x3000]\n"
                                                            "    sdram[t_fifo_wr, --, a, b, 2], chain_ref\n"
                                                            "    immed_w0[w, 0x0010]\n"
                                                            "    sdram[t_fifo_wr, --, a, b, 1]\n",
                                &messages);
    ASSERT_EQ(words.size(), 4u) << messages;
    Rig rig;
    rig.chip.art.enable = 1;
    rig.chip.dc.art.enable = 1;
    for (Fbox& f : rig.chip.fboxes)
        f.art.enable = 1;
    for (int a = 0; a < 32; ++a)
        rig.load(a, NOP);
    rig.load({words.at(0), words.at(1), words.at(2), words.at(3)});
    rig.start();
    std::vector<int32_t> tags;
    std::vector<uint32_t> flags;
    for (int cycle = 0; cycle < 16; ++cycle) {
        rig.cycle();
        const Fbox_ctl& c = rig.f.ctl;
        if (c.p3_packet_type == REF_SDRAM &&
            (tags.empty() || ref_tag_index(*c.p3_mem_packet) != tags.back())) {
            tags.push_back(ref_tag_index(*c.p3_mem_packet));
            flags.push_back(rig.f.art.last_sdram_ref_was_chained);
        }
    }
    ASSERT_EQ(tags.size(), 2u) << rig.take();
    EXPECT_NE(tags[0], -1);
    EXPECT_NE(tags[1], -1);
    EXPECT_EQ(flags[0], 1u) << "the chained transfer leaves the chain open";
    EXPECT_EQ(flags[1], 0u) << "an unaligned transfer ends it too";
}

// Three references in a row with no grant: the first two claim ping and
// pong, the third waits in p1 until the ping latch has been driven.
TEST(FboxRef, AThirdReferenceStallsUntilTheFirstLatchIsDriven)
{
    Rig rig;
    Delay* grant = rig.line("fbi.cmd_drv_en", 6, 0);
    for (int a = 0; a < 32; ++a)
        rig.load(a, NOP);
    const uint32_t read = 0xA0301108u;  // sram[read, $x, a, b, 1]
    rig.load({read, read, read});
    rig.start();
    int first_stall = -1;
    int granted = -1;
    for (int cycle = 1; cycle <= 30; ++cycle) {
        rig.begin_cycle();
        if (first_stall > 0 && cycle == first_stall + 3) {
            grant->drive(1);  // microengine 0, seen in the next cycle
            granted = cycle;
        }
        rig.end_cycle();
        const Fbox_ctl& c = rig.f.ctl;
        if (first_stall < 0 && c.p1_stall) {
            first_stall = cycle;
            EXPECT_EQ(c.ref_latch_ping_valid, 1u);
            EXPECT_EQ(c.ref_latch_pong_valid, 1u);
            EXPECT_EQ(c.p1_uword, read);
        }
        if (granted > 0 && cycle == granted + 1) {
            EXPECT_EQ(c.p1_stall, 1u);
            EXPECT_EQ(c.ref_latch_ping_clr, 1u);
            EXPECT_EQ(c.next_ref_latch_drv_select, 1u);
        }
        if (granted > 0 && cycle == granted + 2) {
            EXPECT_EQ(c.p1_stall, 0u);
            EXPECT_EQ(c.ref_latch_ping_set, 1u);
        }
        if (first_stall > 0 && granted < 0) {
            EXPECT_EQ(c.p1_stall, 1u) << cycle;
        }
    }
    ASSERT_GT(granted, 0);
    EXPECT_FALSE(rig.saw("%E-ERROR")) << rig.take();
}

// ---- local CSRs ----

struct Csr_case {
    uint32_t csr;
    uint32_t write;     // value written
    uint32_t readback;  // value read afterwards
};

TEST(FboxLocalCsr, EachCsrThroughTheAccessRoutine)
{
    const Csr_case cases[] = {
        {0, 0x5A3, 0x5A3},              // ustore_address
        {10, 0x0A00, 0x0A00},           // ctx_enables: bits 11:8
        {11, 0x2000, 0x2000 | 0x1000},  // cc_enable: bit 13 in, the old bit 1 as bit 0
        {13, 0x1F7, 0x1F7},             // saved counter of context 0
        {16, 0x3FF, 0x3FF},
        {17, 0x5, 0x5},  // signal events: value * 2 + 1 stored
        {20, 0x100, 0x100},
        {21, 0x3C, 0x3C},  // wake-up events
        {24, 0x201, 0x201},
    };
    for (const Csr_case& c : cases) {
        Rig rig;
        rig.start();
        rig.f.csr_access_count = 0;
        EXPECT_EQ(fbox_local_csr_access(rig.f, c.csr, c.write, true), c.write) << c.csr;
        rig.f.csr_access_count = 0;
        EXPECT_EQ(fbox_local_csr_access(rig.f, c.csr, 0, false), c.readback) << c.csr;
        EXPECT_FALSE(rig.saw("%E-ERROR")) << c.csr << rig.take();
    }
}

TEST(FboxLocalCsr, StoreAccessStatusAndRefusals)
{
    Rig rig;
    rig.start();
    Fbox& f = rig.f;
    auto access = [&](uint32_t csr, uint32_t v, bool write) {
        f.csr_access_count = 0;
        return fbox_local_csr_access(f, csr, v, write);
    };
    // The control store through CSRs 0 and 1 (bit 10 enables the path).
    access(0, 0x400 | 7, true);
    access(1, 0xCAFE, true);
    EXPECT_EQ(*f.ctl.ustore->Array::word_ptr(7), 0xCAFEu);
    EXPECT_EQ(access(1, 0, false), 0xCAFEu);
    access(0, 7, true);
    access(1, 0xBEEF, true);
    EXPECT_TRUE(rig.saw("Attempting CSR write to t1.f0.ctl.ustore[7] when ustore_addr_csr<10> is "
                        "not set.\n"));
    EXPECT_EQ(*f.ctl.ustore->Array::word_ptr(7), 0xBEEFu);  // carried out all the same
    // The ALU output is read only.
    f.ctl.alu_output_csr = 0x1234;
    EXPECT_EQ(access(2, 0, false), 0x1234u);
    access(2, 5, true);
    EXPECT_TRUE(rig.saw("Attempted a write to a read-only fbox csr:  addr = 0x2.\n"));
    // Status of the pipeline: context, idle flag, p1 address.
    f.ctl.p1_ctx = 2;
    f.art.p1_no_thrd_active = 0;
    f.art.p1_uaddr = 0x55;
    EXPECT_EQ(access(4, 0, false), 2u | 4u | (0x55u << 3));
    access(4, 3, true);
    EXPECT_EQ(f.ctl.p0_ctx, 3u);
    // A context's status: counter, readiness, p1 context.
    f.ctl.pc_ctx_1 = 0x123;
    f.ctl.thread1_ready = 1;
    EXPECT_EQ(access(14, 0, false), 0x123u | 0x400u | (2u << 11));
    // The arbiter's control as the arbiter holds it.
    f.ctl.ctx_arb_cntl_csr = 2;
    EXPECT_EQ(access(9, 0, false), 8u);
    // Pending signals read without SELF.
    f.ctl.enabled_signals_2 = 0x7;
    EXPECT_EQ(access(19, 0, false), 3u);
    // Numbers without a CSR.
    EXPECT_EQ(access(5, 0, false), 5u);
    EXPECT_TRUE(rig.saw("Invalid Fbox CSR address detected during read op:  0x5\n"));
    access(30, 1, true);
    EXPECT_TRUE(rig.saw("Invalid Fbox CSR address detected during write op:  0x1E\n"));
    // Two accesses in one cycle are both carried out, with a report.
    f.csr_access_count = 0;
    fbox_local_csr_access(f, 21, 0x11, true);
    fbox_local_csr_access(f, 22, 0x22, true);
    EXPECT_TRUE(rig.saw("Multiple fbox csr accesses occurred during the same cycle.\n"));
    EXPECT_EQ(f.ctl.thread_trigger_mask_0, 0x11u);
    EXPECT_EQ(f.ctl.thread_trigger_mask_1, 0x22u);
}

// A write to ctx_arb_cntl leaves its slave register to the write in that
// cycle, even when the context arbiter chooses a context.
TEST(FboxLocalCsr, ACtxArbCntlWriteWinsOverTheArbiter)
{
    Rig rig;
    rig.start();
    rig.f.csr_access_count = 0;
    rig.f.ctl.p1_ctx = 1;
    fbox_local_csr_access(rig.f, 9, 0x8, true);
    EXPECT_TRUE(rig.f.ctx_arb_cntl_written);
    EXPECT_EQ(rig.f.ctl.ctx_arb_cntl_slave, 2u + 4u);
}

// The core reaches a microengine's CSRs over the SRAM bus: identifier n + 8
// names the microengine, a cycle ahead of the CSR number and the data.
TEST(FboxLocalCsr, TheCoreWritesAndReadsOverTheSramBus)
{
    Rig rig;
    Delay* push_id = rig.line("sbus_push_id", 4, 15);
    Delay* push_addr = rig.line("sbus_push_addr", 5, 0);
    Delay* push_data = rig.line("sbus_push_data", 32, 0);
    Delay* pull_id = rig.line("sbus_pull_id", 4, 15);
    Delay* pull_addr = rig.line("sbus_pull_addr", 5, 0);
    Delay* pull_data = rig.line("sbus_pull_data", 32, 0);
    rig.start();
    rig.f.ctl.ctx_enables_csr = 0;
    rig.begin_cycle();
    push_id->drive(8);  // microengine 0's CSRs
    rig.end_cycle();
    rig.begin_cycle();
    push_addr->drive(10);
    push_data->drive(0x0600);
    rig.end_cycle();
    rig.cycle();
    EXPECT_EQ(rig.f.ctl.ctx_enables_csr, 6u);
    // A read: identifier and number in one cycle, the word two cycles on.
    rig.f.ctl.thread_trigger_mask_2 = 0x123;
    rig.begin_cycle();
    pull_id->drive(8);
    pull_addr->drive(23);
    rig.end_cycle();
    rig.begin_cycle();
    rig.end_cycle();
    rig.begin_cycle();
    rig.end_cycle();
    EXPECT_EQ(delay_next_stage(*pull_data), 0x123u);
    // A transfer register of another microengine is not this one's.
    rig.begin_cycle();
    push_id->drive(9);
    rig.end_cycle();
    rig.cycle();
    EXPECT_EQ(rig.f.ctl.p4_fbox_csr_wr_en, 0u);
    EXPECT_FALSE(rig.saw("%E-ERROR")) << rig.take();
}

// While the transfer lines sit away from the microengine, the edge passes
// the handshake registers by; a deposit into one of them must still move on
// at the next edge as it would every cycle (p4 takes it, p3 reads the lines
// again). The rig binds no transfer line: they read as their idle values,
// an empty list standing for theirs.
TEST(FboxRef, ADepositedHandshakeMovesOnWhileTheTransferLinesAreQuiet)
{
    struct Case {
        const char* p3;  // deposited into p3 ...
        uint32_t value;
        uint32_t Fbox_ctl::*moved;  // ... and found here after the edge
        uint32_t Fbox_ctl::*again;  // p3 read from the lines again
    };
    const Case cases[] = {
        {"p3_sdram_xfer_pull_addr", 5, &Fbox_ctl::p4_sdram_xfer_pull_addr,
         &Fbox_ctl::p3_sdram_xfer_pull_addr},
        {"p3_sdram_read_xfer_wr_en", 1, &Fbox_ctl::p4_sdram_read_xfer_wr_en,
         &Fbox_ctl::p3_sdram_read_xfer_wr_en},
        {"p3_sdram_write_xfer_rd_en", 1, &Fbox_ctl::p4_sdram_write_xfer_rd_en,
         &Fbox_ctl::p3_sdram_write_xfer_rd_en},
        {"p3_sram_xfer_pull_addr", 3, &Fbox_ctl::p4_sram_xfer_pull_addr, &Fbox_ctl::p3_sram_xfer_pull_addr},
        {"p3_sram_read_xfer_wr_en", 1, &Fbox_ctl::p4_sram_read_xfer_wr_en,
         &Fbox_ctl::p3_sram_read_xfer_wr_en},
        {"p3_fbox_csr_wr_en", 1, &Fbox_ctl::p4_fbox_csr_wr_en, &Fbox_ctl::p3_fbox_csr_wr_en},
        {"p3_sram_write_xfer_rd_en", 1, &Fbox_ctl::p4_sram_write_xfer_rd_en,
         &Fbox_ctl::p3_sram_write_xfer_rd_en},
        {"p3_fbox_csr_rd_en", 1, &Fbox_ctl::p4_fbox_csr_rd_en, &Fbox_ctl::p3_fbox_csr_rd_en},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.p3);
        Rig rig;
        rig.start();
        rig.cycle(4);
        ASSERT_TRUE(rig.f.xfer_quiet) << "the handshakes never went quiet";
        ASSERT_EQ(rig.f.xfer_lines_list, &fbox_no_transfer_lines);
        State* s =
            dynamic_cast<State*>(find_name((std::string(rig.chip.prefix()) + "f0.ctl." + k.p3).c_str()));
        ASSERT_NE(s, nullptr);
        s->write_int(static_cast<int32_t>(k.value));
        rig.cycle();
        EXPECT_EQ(rig.f.ctl.*k.moved, k.value);
        EXPECT_EQ(rig.f.ctl.*k.again, 0u);
        // And the edge after that moves the lines' value on again.
        rig.cycle();
        EXPECT_EQ(rig.f.ctl.*k.moved, 0u);
    }
}

}  // namespace
