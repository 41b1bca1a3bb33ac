// The register model: allocation, partners, values and the meta sections.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "../kernel/kinds_capture.h"
#include "file_text.h"
#include "kernel/messages.h"
#include "testgen/cg_out.h"
#include "testgen/distribution.h"
#include "testgen/keywords.h"
#include "testgen/model/registers.h"
#include "testgen/rand.h"

namespace {

// A seed whose first draw from 0..hi is want.
uint32_t seed_drawing(uint32_t hi, uint32_t want)
{
    // Seeds are tried upwards from 1, each on a fresh Rand, so feeding the result to
    // cg_rand().srand() makes the next rand_range(0, hi) give want. There is no upper limit on the
    // search: a want outside 0..hi would loop forever.
    for (uint32_t s = 1;; ++s) {
        Rand r;
        r.srand(s);
        if (r.rand_range(0, hi) == want)
            return s;
    }
}

TEST(Registers, LayoutNamesAndAddresses)
{
    Registers regs;
    EXPECT_EQ(regs.bank(Registers::GPR_A).count_regs(), 16);
    EXPECT_EQ(regs.bank(Registers::SDRAM_WR).count_regs(), 8);
    Reg* a3 = regs.bank(Registers::GPR_A).reg(3);
    EXPECT_EQ(a3->name, "a_3");
    // Addresses run thread by thread: thread 2 of a 16-register bank starts at 2 * 16 = 32, so
    // register 3 is 35. With eight registers per thread, $$_7 in thread 3 is 3 * 8 + 7 = 31.
    EXPECT_EQ(a3->address(2), 35);
    EXPECT_EQ(a3->display_name(2), "a_3/thd=2");
    EXPECT_EQ(regs.bank(Registers::SDRAM_RD).reg(7)->name, "$$_7");
    EXPECT_EQ(regs.bank(Registers::SDRAM_RD).reg(7)->address(3), 31);
    // Transfer registers are paired by number across the read and write banks, while the general
    // registers have no partner.
    EXPECT_EQ(regs.bank(Registers::SRAM_RD).reg(4)->partner, regs.bank(Registers::SRAM_WR).reg(4));
    EXPECT_EQ(regs.bank(Registers::GPR_B).reg(0)->partner, nullptr);
    // These are listed in bank index order, so a change to the order of the banks must be matched
    // here. The same number opens a bank's meta sections, such as the 8 of GPR_A.
    const int types[] = {8, 9, 3, 6, 5, 7};
    for (int b = 0; b < Registers::BANKS; ++b)
        EXPECT_EQ(regs.bank(b).reg_compare_type(), types[b]);
}

TEST(Registers, ScanStopsAtTheHighestStart)
{
    Kinds_capture cap;
    Registers regs;
    Reg_bank& a = regs.bank(Registers::GPR_A);
    // The seed makes alloc() start its scan at register 15, the last of the bank.
    cg_rand().srand(seed_drawing(15, 15));
    Reg* r = a.alloc(2, 0, false, nullptr, 0, 0, -1);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->number, 15);
    EXPECT_EQ(a.free_relative[2], 15);
    // The same seed gives the same start, but register 15 is now taken in thread 2. The failed
    // attempt must leave the free counter as it was.
    cg_rand().srand(seed_drawing(15, 15));
    EXPECT_EQ(a.alloc(2, 0, false, nullptr, 0, 0, -1), nullptr) << "the scan does not wrap to the free 0..14";
    EXPECT_EQ(a.free_relative[2], 15);
    EXPECT_EQ(a.free_relative[1], 16) << "other threads untouched";
}

TEST(Registers, BlocksShrinkByStep)
{
    Registers regs;
    Reg_bank& s = regs.bank(Registers::SRAM_RD);
    // Registers 0..4 are taken in thread 0, which leaves 5..7 as the longest free run. The request
    // for eight must therefore come down in steps of one to three or fewer, and alloc() writes the
    // size it found back through n.
    for (int i = 0; i < 5; ++i)
        s.reg(i)->allocate(1, 0);
    int n = 8;
    cg_rand().srand(3);
    Reg* r = s.alloc(0, 0, false, &n, 1, 0, -1);
    ASSERT_NE(r, nullptr);
    EXPECT_LE(n, 3);
    for (int i = 0; i < n; ++i)
        EXPECT_TRUE(s.reg(r->number + i)->allocated_in(0));
    // Everything above was taken in thread 0, so all of thread 1 is still free and a block of four
    // fits at register 0.
    int m = 4;
    EXPECT_EQ(s.alloc(1, 0, false, &m, 0, 0, 0)->number, 0) << "start limit 0: no draw, block 0..3";
}

TEST(Registers, PartnersMoveTogether)
{
    Registers regs;
    Reg_bank& rd = regs.bank(Registers::SRAM_RD);
    Reg_bank& wr = regs.bank(Registers::SRAM_WR);
    // Only the write side is taken here, without a link to the read side. An allocation for both
    // reading and writing (kind 2) needs the two sides free, so it fails on the partner.
    wr.reg(7)->allocate(1, 1);
    cg_rand().srand(seed_drawing(7, 7));
    EXPECT_EQ(rd.alloc(1, 2, false, nullptr, 0, 0, -1), nullptr) << "partner busy";
    wr.reg(7)->allocate(0, 1);
    // Reseeding repeats the start at register 7, so the freed partner is the only difference from
    // the failed attempt.
    cg_rand().srand(seed_drawing(7, 7));
    Reg* r = rd.alloc(1, 2, false, nullptr, 0, 0, -1);
    ASSERT_EQ(r, rd.reg(7));
    EXPECT_TRUE(wr.reg(7)->allocated_in(1));
    // The read bank's alloc() also took the partner, so the write bank's counter drops from 8 to
    // 7.
    EXPECT_EQ(wr.free_relative[1], 7);
    wr.reg(7)->allocate(0, 1);  // releasing one releases the other
    EXPECT_FALSE(rd.reg(7)->allocated_in(1));
    EXPECT_EQ(rd.free_relative[1], 8);
    EXPECT_FALSE(rd.reg(7)->cross_linked[1]);
}

TEST(Registers, CountsAndFreeCounters)
{
    Registers regs;
    Reg* r = regs.bank(Registers::GPR_B).reg(2);
    // Allocations are counted: two taken and one released leave one, so the register stays in use.
    // The bank's free counter moves only when a register changes between free and used, hence 15
    // and not 14.
    r->allocate(1, 0);
    r->allocate(1, 0);
    r->allocate(0, 0);
    EXPECT_TRUE(r->allocated_in(0));
    EXPECT_EQ(regs.bank(Registers::GPR_B).free_relative[0], 15);
    // A change of -4 against the one allocation still held stops at 0 instead of going to -3, and
    // the free counter returns to 16 without passing it.
    r->allocate(-4, 0);
    r->allocate(0, 0);  // nothing left to release
    EXPECT_EQ(r->alloc_count[0], 0);
    EXPECT_EQ(regs.bank(Registers::GPR_B).free_relative[0], 16);
    r->allocate(1, ALL_THREADS);
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(regs.bank(Registers::GPR_B).free_relative[t], 15);
}

TEST(Registers, ValidityFlagsGuardBothSides)
{
    Registers regs;
    Reg_bank& wr = regs.bank(Registers::SDRAM_WR);
    regs.bank(Registers::SDRAM_RD).reg(0)->set_valid(false, 0);
    int n = 1;
    // A start limit of 0 and a block of one pin the attempt to register 0, so no other register
    // can hide the refusal. The sixth argument picks the sides whose values must be valid: 1 asks
    // for the read side, 2 for the write side.
    EXPECT_EQ(wr.alloc(0, 1, false, &n, 0, 1, 0), nullptr) << "read side invalid";
    EXPECT_NE(wr.alloc(0, 1, false, &n, 0, 2, 0), nullptr) << "only the write side asked";
}

// What a read can still take: free registers whose value is valid, in
// the thread asked for.
TEST(Registers, ReadableCountsFreeValidRegisters)
{
    Registers regs;
    Reg_bank& rd = regs.bank(Registers::SRAM_RD);
    const int all = rd.free_of(false, 1);
    // With fewer than three registers the counts checked below would hardly differ from one
    // another.
    ASSERT_GE(all, 3);
    EXPECT_EQ(rd.readable_of(1), all);
    for (int i = 0; i < all - 1; ++i)
        rd.reg(i)->set_valid(false, 1);
    EXPECT_EQ(rd.free_of(false, 1), all) << "an invalid register is still free";
    EXPECT_EQ(rd.readable_of(1), 1);
    EXPECT_EQ(rd.readable_of(0), all) << "other threads keep theirs";
    // The last valid register is now in use and the others are invalid, so nothing readable
    // remains in thread 1.
    rd.reg(all - 1)->allocate(1, 1);
    EXPECT_EQ(rd.readable_of(1), 0);
}

TEST(Registers, SelectAndAllocRespectFreeBanks)
{
    Kinds_capture cap;
    cg_rand().srand(12);
    Registers regs;
    Distribution banks(4, reg_bank_names.data(), 0);
    banks.assign_weight(GPR_A, 1);
    Distribution types(2, reg_type_names.data(), 0);
    types.assign_weight(RELATIVE, 1);
    // An attempt may miss (the scan stops at the highest start); callers
    // retry. Every hit is a new register of the bank.
    int hits = 0;
    // The limit of 2000 keeps a broken allocator from hanging the test. Misses grow more frequent
    // as the bank fills, since a start above the last free register finds nothing.
    for (int i = 0; i < 2000 && hits < 16; ++i)
        if (Reg* r = regs.alloc_reg(0, &banks, 0, &types)) {
            EXPECT_EQ(r->bank, &regs.bank(Registers::GPR_A));
            // A count of 1 proves the register was not handed out before, so sixteen hits are
            // sixteen different registers.
            EXPECT_EQ(r->alloc_count[0], 1);
            ++hits;
        }
    ASSERT_EQ(hits, 16);
    // The banks are numbered 0..3, and 4 means that none could be chosen. It is not the size of
    // the distribution passed in: the two-entry one below gives 4 as well.
    EXPECT_EQ(regs.select_reg_bank(&banks, 0, false, 0), 4);
    EXPECT_EQ(regs.alloc_reg(0, &banks, 0, &types), nullptr);
    EXPECT_NE(regs.alloc_reg(1, &banks, 0, &types), nullptr);
    Distribution none(2, nullptr, 0);
    EXPECT_EQ(regs.alloc_reg(0, &banks, 0, &none), nullptr);
    EXPECT_TRUE(cap.saw("Zero distribution input to Registers::alloc_reg()\n"));
    EXPECT_EQ(regs.select_reg_bank(&none, 0, false, 0), 4);
    EXPECT_TRUE(cap.saw("Zero distribution input to Registers::select_reg_bank()\n"));
    // Written SRAM registers come from the write bank, read-and-written
    // ones from the read bank with their partner.
    Distribution sram(4, reg_bank_names.data(), 0);
    sram.assign_weight(SRAM_XFER, 1);
    // Tries again because a single attempt may miss, and returns null after 100 misses, which the
    // callers assert against.
    auto retry = [&](int kind) {
        Reg* r = nullptr;
        for (int i = 0; i < 100 && !r; ++i)
            r = regs.alloc_reg(2, &sram, kind, &types);
        return r;
    };
    Reg* w = retry(1);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->rw_side, 1);
    Reg* rw = retry(2);
    ASSERT_NE(rw, nullptr);
    EXPECT_EQ(rw->rw_side, 0);
    EXPECT_TRUE(rw->partner->allocated_in(2));
}

TEST(Registers, ValuesAndTheMetaSections)
{
    Kinds_capture cap;
    Registers regs;
    Reg_bank& a = regs.bank(Registers::GPR_A);
    Reg* r0 = a.reg(0);
    Reg* r1 = a.reg(1);
    r0->set_initial_value(0x11111111, ALL_THREADS);
    // Reading a value before it is written marks the initial value as needed. Only thread 2 reads
    // r0, so only address 2 * 16 + 0 = 0x20 gets an initialization line, although all four threads
    // were given the value.
    uint32_t seen = r0->value_of(2);  // read first in thread 2
    EXPECT_EQ(seen, 0x11111111u);
    r0->write_value(0x22222222, 2);
    r1->write_value(0x33333333, 0);  // written first: no initial value
    r1->value_of(0);
    // Register 1 of thread 1 has address 16 + 1 = 0x11. Being read without a write puts it among
    // the initializations, but as an invalid register it gets no results line.
    r1->set_valid(false, 1);
    r1->value_of(1);
    // The later write in thread 2 does not disturb the recorded initial value.
    EXPECT_EQ(r0->init_value(2), 0x11111111u);
    // The four threads may hold different initial values, so asking for all of them at once gives
    // 0 and a message.
    EXPECT_EQ(r0->init_value(ALL_THREADS), 0u);
    EXPECT_TRUE(cap.saw("Reg::init_value can only return 1 value.\n"));
    FILE* f = std::tmpfile();
    ASSERT_TRUE(a.meta_data_initialize(f));
    ASSERT_TRUE(a.meta_data_final_results(f));
    // Both sections go to the same file one after the other, each closed by a line of all ones.
    // The value at 0x11 was never set by the test, so the expected text takes it from the register
    // itself.
    std::string want = sim_format("8\t(GPR_A initialization)\n"
                                  "00000020 11111111\n"
                                  "00000011 %08X\n"
                                  "FFFFFFFF FFFFFFFF\t(end initialization data for GPR_A)\n"
                                  "8\t(GPR_A results)\n"
                                  "00000020 22222222\n"
                                  "00000001 33333333\n"
                                  "FFFFFFFF FFFFFFFF\t(end results data for GPR_A)\n",
                                  r1->initial_value[1]);
    EXPECT_EQ(file_text(f), want);
    std::fclose(f);
    EXPECT_EQ(a.meta_data_initialize(nullptr), 0);
    EXPECT_TRUE(cap.saw("NULL meta file passed to Reg_bank::meta_data_initialize()\n"));
}

TEST(Registers, CrossLinkNeedsAPartner)
{
    Kinds_capture cap;
    Registers regs;
    EXPECT_EQ(regs.bank(Registers::GPR_A).reg(0)->cross_link(true, 0), 0);
    EXPECT_TRUE(cap.saw("Program error in Reg::cross_link() routine.\n"));
}

TEST(Registers, Declarations)
{
    Registers regs;
    Cg_out out;
    out.file = std::tmpfile();
    regs.print_declarations(out);
    std::string s = file_text(out.file);
    std::fclose(out.file);
    // The first 40 characters are the 12 of the directive and seven names of four characters each,
    // ending just before $_7, which the next check picks up.
    EXPECT_EQ(s.substr(0, 40), ".xfer_order $_0 $_1 $_2 $_3 $_4 $_5 $_6 ");
    EXPECT_NE(s.find("$_7 \n.xfer_order $$_0 "), std::string::npos);
    EXPECT_NE(s.find("\n\n; Register Allocation:\n.areg a_0 0\n"), std::string::npos);
    EXPECT_NE(s.find(".areg a_15 15\n\n.breg b_0 0\n"), std::string::npos);
    EXPECT_NE(s.find(".$reg $_7 7\n\n.$$reg $$_0 0\n"), std::string::npos);
    EXPECT_TRUE(s.ends_with(".$$reg $$_7 7\n"));
}

TEST(Registers, AbsoluteCountsAreChecked)
{
    Kinds_capture cap;
    Registers regs(200, 0, 0);
    EXPECT_TRUE(cap.saw("Invalid number of absolute registers specified in Registers::Registers.\n"));
    Registers abs(2, 0, 0);
    // Asking for 2 yields one absolute register, taken from the top of the bank: index 15 leaves
    // the relative set, which shrinks to 15.
    EXPECT_EQ(abs.bank(Registers::GPR_A).num_absolute, 1);
    EXPECT_EQ(abs.bank(Registers::GPR_A).num_relative, 15);
    Reg* r = abs.bank(Registers::GPR_A).reg(15);
    EXPECT_TRUE(r->absolute);
    // Absolute registers are named from 0 whatever their index, and their display name carries no
    // thread suffix, unlike a_3/thd=2.
    EXPECT_EQ(r->name, "@a_0");
    EXPECT_EQ(r->display_name(2), "@a_0");
}

}  // namespace
