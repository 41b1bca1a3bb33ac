// The generator's chip and memory models: construction, placement, base
// registers, expected contents and the meta sections.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "../kernel/kinds_capture.h"
#include "file_text.h"
#include "testgen/cg_chip.h"
#include "testgen/rand.h"
#include "testgen/uword/op.h"

namespace {

// Checks the generator's picture of a chip against values worked out by hand: stream layout,
// memory regions, base registers, expected memory contents, written histories and the journal.
// make() seeds the shared generator, rebuilds the run distributions and then constructs the chip,
// so a test's seed settles its layout. The tests take region bases and initial values from the
// chip itself and derive their expectations from those, since the bases vary with the seed. Writes
// with a count of -1 and journal_remove() take back earlier writes and entries, and the expected
// contents must then return to their former state.
class CgChip : public ::testing::Test {
protected:
    // The order matters: the distributions and the chip draw from the one generator, so seeding
    // comes first. A chip built later from the same arguments then gets the same layout.
    std::unique_ptr<Cg_chip> make(int fboxes, bool amba, int sdram_mb = 0, bool vx = false, uint32_t seed = 1,
                                  bool pci_amba = false)
    {
        cg_rand().srand(seed);
        cg_make_run_dists();
        return std::make_unique<Cg_chip>("t", fboxes, 4, amba, pci_amba, sdram_mb, vx, 3);
    }
    Kinds_capture cap;
};

TEST_F(CgChip, StreamsAndQuotas)
{
    auto c = make(6, true);
    ASSERT_TRUE(c->complete) << cap.take();
    // Six engines and the Amba stream make seven; the Amba stream takes the last slot, index 6,
    // after the engines.
    EXPECT_EQ(c->num_streams, 7);
    EXPECT_EQ(c->fboxes[6], c->amba_fbox);
    EXPECT_EQ(c->fboxes[6]->name, "t_amba");
    EXPECT_EQ(c->fboxes[6]->uword_quota, 150);
    EXPECT_EQ(c->fboxes[2]->name, "t_2");
    EXPECT_EQ(c->fboxes[2]->uword_quota, 800);
    EXPECT_EQ(c->fboxes[0]->segments, 2);
    // Comes to 25, the same as four threads for each of six engines plus one for the Amba stream.
    EXPECT_EQ(c->journal_threads, 4 * 7 - 3);
    for (int s = 0; s < Cg_chip::SLOTS; ++s)
        ASSERT_NE(c->memories[s], nullptr);
    for (auto* m : c->memory_list)
        EXPECT_TRUE(m->placed_all) << m->name;
    EXPECT_EQ(cap.take(), "");
}

TEST_F(CgChip, ConstructionRefusals)
{
    struct Case {
        int fboxes;
        bool amba, pci_amba;
        int mb;
        const char* message;
    };
    // Seven engines with Amba are refused, although six engines with Amba, seven streams in all,
    // are accepted above. Each row breaks one rule, so the message shows which check answered.
    const Case cases[] = {
        {0, false, false, 0, "Illegal number of fboxes specified in Cg_chip::Cg_chip()\n"},
        {7, true, false, 0, "Illegal number of fboxes specified in Cg_chip::Cg_chip()\n"},
        {2, false, true, 0, "Trying to generate PCI Amba transactions without an Amba stream.\n"},
        {1, false, false, 48, "48 is an illegal sdram memory size specification.\n"},
    };
    for (const auto& k : cases) {
        auto c = make(k.fboxes, k.amba, k.mb, false, 1, k.pci_amba);
        // A refused construction still yields an object. The failure shows only in complete, so
        // callers have to test it before using the chip.
        EXPECT_FALSE(c->complete);
        EXPECT_TRUE(cap.take().ends_with(k.message)) << k.message;
    }
    // Zero engines is legal when the Amba stream exists; the first row above fails because it has
    // neither.
    auto only_amba = make(0, true);
    EXPECT_TRUE(only_amba->complete);
    EXPECT_EQ(only_amba->num_streams, 1);
}

TEST_F(CgChip, SdramSizeLimitsTheConfiguration)
{
    // Nineteen seeds, because geometry, latency, burst and refresh count may differ between draws
    // while each must stay inside the limits for 32 MB.
    for (uint32_t seed = 1; seed < 20; ++seed) {
        auto c = make(1, false, 32, false, seed);
        ASSERT_TRUE(c->complete);
        EXPECT_TRUE(c->sdram_geometry == 2 || c->sdram_geometry == 4) << c->sdram_geometry;
        EXPECT_EQ(c->sdram_size, 32 << 20);
        // The size is in bytes but addresses count longwords: 32 MB / 4 - 1 gives 0x7FFFFF as the
        // last address.
        EXPECT_EQ(c->memory(Cg_chip::SDRAM)->max_address, (32u << 20) / 4 - 1);
        EXPECT_TRUE(c->sdram_cas_latency == 2 || c->sdram_cas_latency == 3);
        EXPECT_TRUE(c->sdram_max_burst == 4 || c->sdram_max_burst == 8);
        EXPECT_LE(c->hash48_hi, 0xFFFFu);
        EXPECT_GE(c->sdram_refresh_cnt, 100);
        EXPECT_LE(c->sdram_refresh_cnt, 2000);
    }
}

TEST_F(CgChip, SameSeedSameLayout)
{
    auto a = make(3, true, 0, false, 77);
    // The values are copied out before the second chip is built, and both chips stay alive, so the
    // comparison doesn't depend on a reused object.
    auto ab = a->memory(Cg_chip::SDRAM)->exclusive[5][1]->base;
    auto aj = a->journal_base;
    auto b = make(3, true, 0, false, 77);
    EXPECT_EQ(b->memory(Cg_chip::SDRAM)->exclusive[5][1]->base, ab);
    EXPECT_EQ(b->journal_base, aj);
}

TEST_F(CgChip, EmbeddedOsLayoutKeepsClear)
{
    auto c = make(6, true, 64, true, 9);
    ASSERT_TRUE(c->complete) << cap.take();
    EXPECT_EQ(c->memory(Cg_chip::SRAM)->size_bytes, 2u << 20);
    // The last address is inclusive, so base 0x100 with length 16 ends at 0x10F. A region passes
    // if it ends below 0x600000 or starts above 0x7FFFFF; one that straddles either edge fails
    // both halves of the test.
    for (Mem_region* r : c->memory(Cg_chip::SDRAM)->region_list) {
        EXPECT_GE(r->base, 0x81u);
        uint32_t last = r->base + static_cast<uint32_t>(r->length) - 1;
        EXPECT_TRUE(last < 0x600000 || r->base > 0x7FFFFF) << std::hex << r->base;
    }
    // The same interval test for SRAM, where 0x1000 to 0x1FFF has to stay free and address 0 may
    // not be handed out.
    for (Mem_region* r : c->memory(Cg_chip::SRAM)->region_list) {
        uint32_t last = r->base + static_cast<uint32_t>(r->length) - 1;
        EXPECT_TRUE(last < 0x1000 || r->base >= 0x2000) << std::hex << r->base;
        EXPECT_GE(r->base, 1u);
    }
}

TEST_F(CgChip, BaseRegistersHoldTheRegionBase)
{
    auto c = make(2, false);
    ASSERT_TRUE(c->complete);
    Cg_memory* flash = c->memory(Cg_chip::FLASH);
    for (int t = 0; t < 4; ++t) {
        // Index 4 + t walks the four threads of the second group of regions. Each thread has its
        // own region and base, yet all four read it from one register, which holds a separate
        // value per thread.
        Mem_region* r = flash->exclusive[static_cast<size_t>(4 + t)][2];
        Reg* reg = r->base_regs[1];
        ASSERT_NE(reg, nullptr);
        // The register holds the region base with bit 0x200000 set, while the region itself keeps
        // the plain base.
        EXPECT_EQ(reg->initial_value[t], r->base | 0x200000) << t;
        EXPECT_EQ(reg, flash->exclusive[4][2]->base_regs[1]) << "threads share region j's register";
        EXPECT_EQ(reg->bank->rw_side, 2);
        EXPECT_FALSE(reg->absolute);
    }
    // Reads through the device address reach the same cell.
    Mem_region* r = flash->exclusive[0][0];
    uint32_t v1 = 0, v2 = 0;
    // Both forms of the address have to give the same word, so code can use the register value
    // directly without masking it first.
    ASSERT_TRUE(flash->read(r->base | 0x200000, 15, &v1));
    ASSERT_TRUE(flash->read(r->base, 15, &v2));
    EXPECT_EQ(v1, v2);
    Cg_memory* sdram = c->memory(Cg_chip::SDRAM);
    Mem_region* q = sdram->exclusive[1][0];
    // The base must be even, because the register counts quadwords: a base of 0x200 longwords is
    // held as 0x100, and an odd base would lose its low bit.
    EXPECT_EQ(q->base % 2, 0u);
    EXPECT_EQ(q->base_regs[0]->initial_value[1], q->base / 2) << "quadword units";
    Cg_memory* sram = c->memory(Cg_chip::SRAM);
    Reg* common = sram->common[1]->base_regs[1];
    // A common region has one base for all threads, so its register carries the same value in each
    // thread and counts as allocated in all four.
    for (int t = 0; t < 4; ++t) {
        EXPECT_EQ(common->initial_value[t], sram->common[1]->base);
        EXPECT_TRUE(common->allocated_in(t));
    }
    Cg_memory* pci = c->memory(Cg_chip::PCI_SLAVES);
    EXPECT_EQ(pci->common[1]->base, 2048u);
}

TEST_F(CgChip, ExpectedContentsAndHistory)
{
    auto c = make(1, false);
    ASSERT_TRUE(c->complete);
    Cg_memory* sram = c->memory(Cg_chip::SRAM);
    Mem_region* r = sram->exclusive[0][1];
    // Rounds an odd base up by one, for example 0x2001 to 0x2002. The byte masks below depend on
    // it, since an even word uses the low four mask bits.
    const uint32_t a = r->base + (r->base & 1 ? 1 : 0);  // an even longword
    uint32_t init = 0;
    ASSERT_TRUE(sram->read(a, 15, &init));
    uint32_t part = 0;
    // Mask 6 selects bytes 1 and 2, and the result comes back shifted down to bit 0: 0x12345678
    // reads as 0x3456.
    sram->read(a, 6, &part);
    EXPECT_EQ(part, (init >> 8) & 0xFFFF);
    sram->write(1, a, 0x11223344, 0x01);  // byte 0, even address
    // In 0x48 the low nibble is 8, which selects byte 3 and stores 0xAA. The 4 in the high nibble
    // would apply to an odd word and has no effect here.
    sram->write(1, a, 0xAABBCCDD, 0x48);  // byte 3; the high nibble is for odd words
    uint32_t now = 0;
    sram->read(a, 15, &now);
    // With an initial word of 0x12345678 the two writes leave 0xAA345644: byte 0 from the first,
    // byte 3 from the second, the middle untouched.
    EXPECT_EQ(now, (init & 0x00FFFF00) | 0x44 | 0xAA000000);
    FILE* f = std::tmpfile();
    sram->dump_write_history(f);
    // The history counts writes, not changed bytes, so the two partial writes give the word a
    // count of 2.
    EXPECT_NE(file_text(f).find(sim_format("%08X 2\n", a)), std::string::npos);
    std::fclose(f);
    // A count of -1 takes one write back. The same masks are used again with the initial word as
    // data, so exactly the two changed bytes are restored and the count falls to zero.
    sram->write(-1, a, init, 0x48);
    sram->write(-1, a, init, 0x01);
    sram->read(a, 15, &now);
    EXPECT_EQ(now, init);
    f = std::tmpfile();
    sram->dump_write_history(f);
    EXPECT_EQ(file_text(f), "") << "no written word left";
    sram->meta_data_initialize(f);
    std::string init_text = file_text(f);
    // Searching backwards from position 0 can match only at the start, so this demands that the
    // section header comes first.
    EXPECT_EQ(init_text.rfind("0\t(sram initialization)\n", 0), 0u);
    EXPECT_NE(init_text.find(sim_format("%08X %08X\n", a, init)), std::string::npos);
    std::fclose(f);
    // A read outside every region returns 0 and reports the address instead of delivering data.
    EXPECT_EQ(sram->read(0x1800, 15, &now), 0) << "the reserved range holds no region";
    EXPECT_TRUE(cap.take().ends_with("No memory region associated with sram memory at address:  00001800\n"));
}

TEST_F(CgChip, SdramHistoryCountsHalves)
{
    auto c = make(1, false);
    Cg_memory* sd = c->memory(Cg_chip::SDRAM);
    Mem_region* r = sd->exclusive[2][0];
    // Three longword writes fall into two quadwords: base and base + 1 share base / 2, while base
    // + 5 is the upper half of (base + 4) / 2.
    sd->write(1, r->base, 1, 255);
    sd->write(1, r->base + 1, 2, 255);
    sd->write(1, r->base + 5, 3, 255);
    FILE* f = std::tmpfile();
    sd->dump_write_history(f);
    // The 2 on its own line is the number of entries. The first entry counts both halves, the
    // second only one.
    EXPECT_EQ(file_text(f),
              sim_format("1\t(sdram write_history)\n2\n%08X 2\n%08X 1\n", r->base / 2, (r->base + 4) / 2));
    // Reopening with w+ empties the scratch file, so the search below sees the final results
    // alone.
    f = std::freopen(nullptr, "w+", f);
    sd->meta_data_final_results(f);
    std::string res = file_text(f);
    // The final results are listed by longword, unlike the history, so base + 1 has its own line
    // with the value 2.
    EXPECT_NE(res.find(sim_format("%08X 00000002\n", r->base + 1)), std::string::npos);
    std::fclose(f);
}

TEST_F(CgChip, GenAddressOffsetsAndOperands)
{
    auto c = make(1, false);
    Cg_memory* sram = c->memory(Cg_chip::SRAM);
    // Repeated because the region and the offset are drawn, and one draw could satisfy the bounds
    // by luck.
    for (int i = 0; i < 50; ++i) {
        Op a, b;
        uint32_t addr = 0;
        bool window = false;
        ASSERT_TRUE(sram->gen_address(false, 0, 2, 4, &a, &b, false, &addr, &window));
        // The immediate may end up in either operand, so the two are told apart by type before
        // they are checked.
        const Op& imm = a.type == IMMED_OP ? a : b;
        const Op& reg = a.type == IMMED_OP ? b : a;
        EXPECT_EQ(imm.immed, 0u) << "a common region picked at random is addressed at 0";
        // With an immediate of 0, the register's value for thread 2 must be the whole address.
        EXPECT_EQ(reg.reg->initial_value[2], addr);
        ASSERT_TRUE(sram->gen_address(true, 0, 2, 4, &a, &b, true, &addr, &window));
        const Op& imm2 = a.type == IMMED_OP ? a : b;
        // Four words in a region of 16 could start at 0 to 12; the indexed form stops at 11.
        EXPECT_LT(imm2.immed, 16u - 4u) << "indexed: one offset fewer";
    }
    Op a, b;
    uint32_t addr;
    bool w;
    EXPECT_EQ(sram->gen_address(true, 0, 0, 17, &a, &b, false, &addr, &w), 0) << "region too short";
    // The full 16 words leave only offset 0, and the indexed form gives up that one too, so it is
    // refused where the plain form succeeds.
    EXPECT_EQ(sram->gen_address(true, 0, 0, 16, &a, &b, true, &addr, &w), 0);
    EXPECT_EQ(sram->gen_address(true, 0, 0, 16, &a, &b, false, &addr, &w), 1);
    EXPECT_FALSE(w);
}

TEST_F(CgChip, SdramAlignmentCarriesBytes)
{
    auto c = make(1, false);
    Cg_memory* sd = c->memory(Cg_chip::SDRAM);
    uint32_t a = sd->exclusive[0][0]->base;
    sd->write(1, a, 0x33221100, 255);
    sd->write(1, a + 1, 0x77665544, 255);
    uint32_t data[2], carry[2] = {0xAAAAAAAA, 0xBBBBBBBB};
    // With a shift of 0 nothing is rotated: the high longword goes straight to data and the low
    // one is kept in carry for the next quadword.
    sd->sdram_data_align(false, 0, a, data, carry);
    EXPECT_EQ(carry[0], 0x33221100u);
    EXPECT_EQ(data[1], 0x77665544u);
    // A fresh carry is needed, since the first call has overwritten the other one.
    uint32_t carry2[2] = {0xAAAAAAAA, 0xBBBBBBBB};
    sd->sdram_data_align(false, 1, a, data, carry2);
    // Big endian, k = 1: the quadword rotated left one byte is
    // 0x66554433_22110077; the low longword comes from the carry, the high
    // one takes its three upper bytes from the carry.
    EXPECT_EQ(data[0], 0xAAAAAAAAu);
    EXPECT_EQ(data[1], 0xBBBBBB33u);
    // The carry now holds the whole rotated quadword, which supplies the carried bytes when the
    // next quadword is aligned.
    EXPECT_EQ(carry2[0], 0x22110077u);
    EXPECT_EQ(carry2[1], 0x66554433u);
}

}  // namespace

namespace {

TEST(Ctx, SetsAndValues)
{
    Kinds_capture cap;
    Ctx c(1);
    c.add_ctx(2);
    EXPECT_TRUE(c.is_multiple());
    // A set of several threads has no single value, so the call reports the misuse and returns 0,
    // which alone can't be told from thread 0.
    EXPECT_EQ(c.value(), 0);
    EXPECT_TRUE(cap.take().ends_with("Ctx::value() called inappropriately.\n"));
    EXPECT_STREQ(c.text(), "ctx_1 ctx_2 ");
    // The full set is the exception: it has a value of its own, 5, outside the thread numbers 0 to
    // 3.
    EXPECT_EQ(Ctx::all().value(), 5);
    EXPECT_EQ(Ctx(3).value(), 3);
    EXPECT_FALSE(Ctx(3).is_multiple());
    // Thread numbers end at 3, so 4 is the first one refused.
    c.add_ctx(4);
    EXPECT_TRUE(cap.take().ends_with("Invalid value specified in Ctx::add_ctx()\n"));
    EXPECT_FALSE(c.ctx_match(-1));
    EXPECT_TRUE(cap.take().ends_with("Unexpected ctx spec in Ctx::ctx_match()\n"));
}

TEST_F(CgChip, IndentationAndJournal)
{
    auto c = make(4, true);
    ASSERT_TRUE(c->complete);
    Cg_fbox& f = *c->fboxes[3];
    // A negative indentation is reported and replaced by 0, not kept or ignored.
    f.set_indentation(-1);
    EXPECT_TRUE(
        cap.take().ends_with("Negative indentation encountered in Cg_fbox::set_indentation() routine.\n "));
    EXPECT_EQ(f.out.indent, 0);
    f.set_indentation(5);
    EXPECT_EQ(f.out.indent, 5);
    // The top five bits number the thread across the chip: engine 3, thread 2 gives 3 * 4 + 2 =
    // 14. The low 27 bits keep the value and the rest of it is cut off.
    EXPECT_EQ(c->fboxes[3]->journal_tag(0xFFFFFFFF, 2) >> 27, 14u);
    EXPECT_EQ(c->fboxes[3]->journal_tag(0x12345678, 2) & 0x07FFFFFF, 0x02345678u);
    // The chip's journal check takes 24 for the core's entries.
    EXPECT_EQ(c->amba_fbox->journal_tag(0xFFFFF123, 0), 0xC7FFF123u);

    Cg_memory* sram = c->memory(Cg_chip::SRAM);
    // Taken before the entry is added, because journal_add() moves journal_next on to the
    // following word.
    const uint32_t first = static_cast<uint32_t>(c->journal_next);
    uint32_t before = 0;
    sram->read(first, 15, &before);
    f.journal_add(1, 0x10);
    uint32_t v = 0;
    sram->read(first, 15, &v);
    EXPECT_EQ(v, 1u) << "the count of journaled writes";
    EXPECT_EQ(c->journal_next, first + 1);
    f.journal_remove(1);
    sram->read(first, 15, &v);
    EXPECT_EQ(v, before) << "a removed entry takes its SRAM word with it";
    EXPECT_EQ(c->journal_next, first);
    EXPECT_EQ(c->journaled_writes, 1) << "the count stays";
    // The journal wraps at its end.
    c->journal_next = c->journal_end;
    // Starting at journal_end shows that the end address is itself a usable slot: the entry goes
    // there and the next one goes to the base. Removal has to step back across the same edge, from
    // the base to the end.
    f.journal_add(0, 1);
    EXPECT_EQ(c->journal_next, c->journal_base);
    f.journal_remove(0);
    EXPECT_EQ(c->journal_next, c->journal_end);
}

}  // namespace
