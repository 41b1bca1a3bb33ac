// Branches and the program layout: target labels, the thread dispatch and
// segments, the generated files and a whole run.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "../kernel/kinds_capture.h"
#include "testgen/cg_chip.h"
#include "testgen/code_gen.h"
#include "testgen/keywords.h"
#include "testgen/model/registers.h"
#include "testgen/rand.h"
#include "testgen/uword/cg_uword.h"
#include "testgen/uword/uword_alu.h"
#include "testgen/uword/uword_branch.h"
#include "testgen/uword/uword_chars.h"
#include "testgen/uword/uword_ref.h"
#include "tests/full_disk.h"

namespace {

// Generates microword streams on a chip of one engine and checks the branches, waits, labels and
// files that result. Most tests narrow the random distributions until the draw of interest is
// forced, then call a generator directly or have gen_code() build the whole program. The stream
// and the chip state change together, so uwords made by hand must be deleted newest first. The
// last tests call run_code_gen() and compare the files it leaves behind, which slurp() reads back
// whole, giving an empty string if a file can't be opened.
std::string slurp(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class CgCode : public ::testing::Test {
protected:
    // Clears the characteristic file so that settings from an earlier test can't shape this chip.
    // The revision decides the layout: the tests get one segment with 2 and two with 3. A failed
    // assertion returns only from this helper and leaves fb_ null.
    void make(int revision = 2)
    {
        cg_rand().srand(11);
        cg_make_run_dists();
        cg_characteristic_file().clear();
        chip_ = std::make_unique<Cg_chip>("t", 1, 4, false, false, 0, false, revision);
        ASSERT_TRUE(chip_->complete) << cap_.take();
        fb_ = chip_->fboxes[0];
    }
    // A stream of nops to number 9, in thread 0, so the next uword is 10.
    void nops_to_nine()
    {
        fb_->cur_threads = Ctx(0);
        for (int i = 0; i < 9; ++i)
            Cg_uword_nop::gen_uword(fb_, fb_->last_uword);
    }
    Kinds_capture cap_;
    std::unique_ptr<Cg_chip> chip_;
    Cg_fbox* fb_ = nullptr;
};

TEST_F(CgCode, TakenBranchTargetsThePlaceAfterItsErrorBranch)
{
    make();
    nops_to_nine();
    // Only nops in the deferred slots, and a condition that always holds.
    fb_->kind_dist->limit_to({K_NOP});
    // Gives the one kind left a weight, so that the draw for the deferred slots has something to
    // return.
    fb_->kind_dist->assign_weight(K_NOP, 1);
    Uword_gen_chars& br = *fb_->kind_chars[K_BR_XXX];
    br.br_type->limit_to({0});
    br.br_type->assign_weight(0, 1);
    br.dist[Uword_gen_chars::BR_TAKEN]->limit_to({1});
    Cg_uword* last = Cg_uword_branch::gen_uword(fb_, fb_->last_uword, 11, nullptr, 2);
    ASSERT_NE(last, nullptr) << cap_.take();
    // Two deferred slots follow the branch, so stepping back twice from the last one finds it:
    // branch 10, slots 11 and 12.
    Cg_uword* b = last->prev->prev;
    EXPECT_EQ(b->number, 10);
    // The target skips the error branch at 13, which is reached only if the branch wrongly falls
    // through.
    EXPECT_EQ(b->target_label, "uword_14#");
    EXPECT_EQ(last->number, 12) << "the result is the last deferred slot";
    ASSERT_NE(last->next, nullptr);
    EXPECT_EQ(last->next->number, 13);
    EXPECT_EQ(last->next->kind, K_BR_XXX);
    EXPECT_EQ(last->next->target_label, "error#");
    // The error branch has the same kind as the tested one, so without the correction it would
    // count as a second sample and distort the coverage of branch types.
    EXPECT_EQ(br.br_type->samples(0), 1) << "the error branch takes its samples back";

    // The label resolves when uword 14 is made.
    Cg_uword* target = Cg_uword_nop::gen_uword(fb_, fb_->last_uword);
    // The target doesn't exist when the branch is made. Only the uword that gets number 14 can
    // record the branch as an incoming reference.
    ASSERT_EQ(target->incoming_refs.size(), 1u);
    EXPECT_EQ(target->incoming_refs.front().branch, b);
}

TEST_F(CgCode, NotTakenBranchGoesToTheErrorBlock)
{
    make();
    nops_to_nine();
    Reg* r = fb_->regs.bank(Registers::GPR_A).reg(15);
    // Equal operands make the subtraction give 0, which settles the outcome of the branch before
    // it is generated.
    r->write_value(5, 0);
    Reg* z = fb_->regs.bank(Registers::GPR_B).reg(15);
    z->write_value(5, 0);
    // 5 - 5 = 0: "br!=0" is decided not taken.
    Cg_uword* s = Cg_uword_alu::gen_uword(
        fb_, fb_->last_uword, std::make_unique<Op>(Op::reg_op(fb_->regs.bank(0).reg(14))),
        std::make_unique<Op>(Op::reg_op(r)), std::make_unique<Op>(Op::reg_op(z)), 1);
    ASSERT_NE(s, nullptr);
    Uword_gen_chars& br = *fb_->kind_chars[K_BR_XXX];
    // Type 4 is the "br!=0" of this test; on a zero result it can only fall through.
    br.br_type->limit_to({4});
    br.br_type->assign_weight(4, 1);
    br.dist[Uword_gen_chars::BR_TAKEN]->limit_to({0});
    Cg_uword* b = Cg_uword_branch::gen_uword(fb_, s, 11, nullptr, 0);
    ASSERT_NE(b, nullptr) << cap_.take();
    EXPECT_EQ(b->target_label, "error#");
    // The error label isn't tied to a uword number, so the target is marked as fixed and no later
    // uword has to resolve it.
    EXPECT_EQ(b->target_offset, FIXED_TARGET);
    br.dist[Uword_gen_chars::BR_TAKEN]->limit_to({1});
    // The limit to 0 above shut out the taken outcome, so it gets a weight again here.
    br.dist[Uword_gen_chars::BR_TAKEN]->assign_weight(1, 1);
    // The new branch follows b, and a branch leaves the condition codes alone, so it still sees
    // the zero result and can't be taken.
    EXPECT_EQ(Cg_uword_branch::gen_uword(fb_, b, 11, nullptr, 0), nullptr)
        << "a taken \"br!=0\" on a zero result is impossible";
}

TEST_F(CgCode, BitBranchNeedsTheBitItTests)
{
    make();
    fb_->cur_threads = Ctx(0);
    Uword_gen_chars& c = *fb_->kind_chars[K_BR_BIT];
    c.br_type->limit_to({1});  // br_bset
    c.br_type->assign_weight(1, 1);
    // Demands a taken branch, which for a bit-set test needs a register with at least one set bit.
    c.dist[Uword_gen_chars::BR_TAKEN]->limit_to({1});
    // Every register the draw can give holds 0: no set bit to branch on.
    for (int b : {Registers::GPR_A, Registers::GPR_B, Registers::SRAM_RD, Registers::SDRAM_RD})
        for (int i = 0; i < fb_->regs.bank(b).count_regs(); ++i)
            fb_->regs.bank(b).reg(i)->value[0] = 0;
    // Register and bit are drawn afresh on each try, so one refusal wouldn't show that every
    // choice is refused.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(Cg_uword_brbit::gen_uword(fb_, fb_->last_uword), nullptr);
    // A refused draw must leave nothing behind; a uword left in the stream would shift the numbers
    // of all later ones.
    EXPECT_EQ(fb_->uword_count, 0);
}

TEST_F(CgCode, ContextArbitrationWithoutReferencesIsVoluntary)
{
    make();
    fb_->cur_threads = Ctx(2);
    Cg_uword* n = Cg_uword_nop::gen_uword(fb_, nullptr);
    // No reference is outstanding, so there is nothing to wait for and the thread can only give
    // way of its own accord, which is signal 3.
    auto* a = static_cast<Cg_uword_ctx_arb*>(Cg_uword_ctx_arb::gen_uword(fb_, n));
    ASSERT_NE(a, nullptr) << cap_.take();
    EXPECT_EQ(a->signal, 3);
    EXPECT_LE(a->deferment, 1);
    // Other threads may run during the swap, so condition codes set before it can't be used after
    // it.
    EXPECT_EQ(Cg_uword_nop::gen_uword(fb_, a)->cc_source(false), nullptr);
}

TEST_F(CgCode, WaitOnASignalMakesTheReferenceSignal)
{
    make();
    fb_->cur_threads = Ctx(1);
    fb_->in_prologue = false;
    Uword_gen_chars& c = *fb_->kind_chars[K_SCRATCH];
    // The write starts without any completion signal, so a signal seen later can only come from
    // the wait.
    c.dist[Uword_gen_chars::CONTEXT_SWAP]->limit_to({NO_SWAP});
    c.dist[Uword_gen_chars::REF_CMD_TYPE]->limit_to({CMD_WRITE});
    c.dist[Uword_gen_chars::XFER_REG_CNT]->limit_to({2});
    Cg_uword* n = Cg_uword_nop::gen_uword(fb_, nullptr);
    Cg_uword* w = nullptr;
    // A draw can fail for want of a usable address or register, so the test tries up to 20 times
    // before it gives up.
    for (int i = 0; i < 20 && !w; ++i)
        w = Cg_uword_scratch::gen_uword(fb_, n);
    ASSERT_NE(w, nullptr) << cap_.take();
    auto* ref = static_cast<Cg_uword_io_ref*>(w);
    EXPECT_EQ(ref->count, 2);
    ASSERT_EQ(fb_->pending_refs.size(), 1u);
    // The wait needs a reference that will signal, so it changes the pending write instead of
    // making a new one.
    Cg_uword* arb = Cg_uword_ctx_arb::gen_uword(fb_, w, 2, 0);
    ASSERT_NE(arb, nullptr) << cap_.take();
    EXPECT_EQ(ref->swap, SIG_DONE);
    Cg_uword* after = Cg_uword_nop::gen_uword(fb_, arb);
    // Completion happens when the uword after the wait is made, not at the wait itself.
    EXPECT_EQ(after->completed_refs.size(), 1u) << "the wait completes the write";
    EXPECT_EQ(ref->first_xfer->alloc_count[1], 0);
    // Deleted newest first, as each deletion undoes the effect of its uword: first the completion,
    // then the signal, then the write with its registers.
    delete after;
    delete arb;
    EXPECT_EQ(ref->swap, NO_SWAP) << "destroying the wait takes the signal back";
    EXPECT_EQ(ref->first_xfer->alloc_count[1], 1) << "pending again, it holds its registers";
    delete w;
    EXPECT_TRUE(fb_->pending_refs.empty());
    // Both registers of the bank must be free again; a count left over would keep them from later
    // uwords.
    EXPECT_EQ(fb_->regs.bank(Registers::SRAM_WR).reg(0)->alloc_count[1] +
                  fb_->regs.bank(Registers::SRAM_WR).reg(1)->alloc_count[1],
              0);
}

TEST_F(CgCode, OneSegmentLayout)
{
    make(2);
    ASSERT_EQ(fb_->gen_code(), 1) << cap_.take();
    std::string labels;
    int n = 0;
    for (Cg_uword* u = fb_->first_uword; u; u = u->next, ++n) {
        // Numbers run from 0 without gaps, so in a single segment a number serves as the address.
        EXPECT_EQ(u->number, n);
        if (!u->label.empty())
            labels += u->label + " ";
    }
    for (int t = 0; t < 4; ++t) {
        EXPECT_NE(labels.find(sim_format("ctx_%d_entry#", t)), std::string::npos) << labels;
        EXPECT_NE(labels.find(sim_format("thread_%d_passed_loop#", t)), std::string::npos);
    }
    EXPECT_EQ(labels.find("next_segment"), std::string::npos);
    EXPECT_NE(labels.find("test_failed#"), std::string::npos);
    Cg_uword* d = fb_->first_uword;
    // The program opens with the thread dispatch: word 0 sends thread 1 to its entry and word 2
    // sends thread 3.
    EXPECT_EQ(d->target_label, "ctx_1_entry#");
    EXPECT_EQ(d->next->next->target_label, "ctx_3_entry#");
    // Without a segment break the address is the number itself, even for a number as high as 900.
    EXPECT_EQ(fb_->uword_address(900), 900);
}

TEST_F(CgCode, ThreadsEndWithTheirSdramChainsClosed)
{
    make(2);
    // Mostly transfers into the transmit FIFO, aligned, half of them chained.
    fb_->kind_dist->assign_weight(K_SDRAM, 60);
    Uword_gen_chars& c = *fb_->kind_chars[K_SDRAM];
    c.dist[Uword_gen_chars::REF_CMD_TYPE]->limit_to({CMD_T_FIFO_WR});
    c.dist[Uword_gen_chars::FIFO_XFER_REG_CNT]->limit_to({8, 10, 12});
    c.dist[Uword_gen_chars::SDRAM_CHAIN_PROB]->assign_weight(0, 1);
    // The weights above make chained transfers frequent, so threads are likely to reach their end
    // with a chain still open that gen_code() has to close.
    ASSERT_EQ(fb_->gen_code(), 1) << cap_.take();
    int chained = 0, ends = 0;
    for (Cg_uword* u = fb_->first_uword; u; u = u->next) {
        if (u->kind == K_SDRAM && static_cast<Cg_uword_sdram*>(u)->chain_ref)
            ++chained;
        if (u->label.starts_with("thread_") && u->label.ends_with("_passed_loop#")) {
            ++ends;
            // Looks back from the label that ends a thread; a null result means no chain is left
            // open there.
            EXPECT_EQ(open_sdram_chain(u, true), nullptr) << u->label;
        }
    }
    EXPECT_EQ(ends, 4);
    // Guards against an empty success: without chained transfers the check at the labels would
    // pass and prove nothing.
    EXPECT_GT(chained, 4);
    EXPECT_EQ(cap_.take().find("Insufficient"), std::string::npos);
}

TEST_F(CgCode, ALockWithoutItsUnlockIsReportedButTheCodeStands)
{
    make(2);
    // A lock counted that no unlock answers.
    fb_->kind_chars[K_SRAM]->dist[Uword_gen_chars::REF_CMD_TYPE]->record_sample(CMD_READ_LOCK);
    // The extra sample makes the lock count exceed the unlock count. That is reported but doesn't
    // fail the generation.
    ASSERT_EQ(fb_->gen_code(), 1) << cap_.take();
    EXPECT_NE(cap_.take().find("Insufficient \"unlock\" ops generated for \"read_locks\"\n"),
              std::string::npos);
}

TEST_F(CgCode, TwoSegmentsSplitTheThreads)
{
    make(3);
    ASSERT_EQ(fb_->gen_code(), 1) << cap_.take();
    Cg_uword* d = fb_->first_uword;
    // Thread 1 is entered directly, while threads 2 and 3 go through branch stubs, since their
    // code lies beyond the segment break.
    EXPECT_EQ(d->target_label, "ctx_1_entry#");
    EXPECT_EQ(d->next->target_label, "br_to_ctx_2_entry#");
    EXPECT_EQ(d->next->next->target_label, "br_to_ctx_3_entry#");
    ASSERT_GE(fb_->segment_break_number, 0);
    // The word after the break gets address 1025 whatever its number is, so numbers and addresses
    // part company from there on.
    EXPECT_EQ(fb_->uword_address(fb_->segment_break_number + 1), 1025);
    bool stub = false, brk = false;
    for (Cg_uword* u = fb_->first_uword; u; u = u->next) {
        // The labels carry the line feeds and the directive printed before them, so the comparison
        // has to include these too.
        stub |= u->label == "\n\nbr_to_ctx_3_entry#";
        brk |= u->label == ".next_segment\nnext_segment#";
    }
    EXPECT_TRUE(stub);
    EXPECT_TRUE(brk);
}

TEST(CodeGenRun, FilesNamesReproducibleAndRemovedOnFailure)
{
    Kinds_capture cap;
    const std::string dir = ::testing::TempDir();
    const std::string a = dir + "cga", b = dir + "cgb";
    // A sixth argument of -1 leaves the file names plain; the 2 in the next call adds _2 to them.
    ASSERT_EQ(run_code_gen(1234, "", a.c_str(), 1, 4, -1, 0, 2), 1) << cap.take();
    ASSERT_EQ(run_code_gen(1234, "", b.c_str(), 1, 4, 2, 0, 2), 1) << cap.take();
    const std::string uc = slurp(a + "_0.uc");
    ASSERT_FALSE(uc.empty());
    EXPECT_NE(uc.find("; initial seed:  1234 (user-specified)"), std::string::npos);
    // The two runs differ only in their names, so any difference here would come from state left
    // over by the first run.
    EXPECT_EQ(slurp(b + "_0_2.meta"), slurp(a + "_0.meta")) << "one seed, the same test";
    // The array's word count heads exactly that many words at the end.
    const std::string meta = slurp(a + "_0.meta");
    const size_t at = meta.find("   (number of words in meta data array)\n");
    ASSERT_NE(at, std::string::npos);
    // The count stands between the nearest # before the text and the text itself, so the search
    // runs backwards from there.
    const size_t line = meta.rfind('#', at);
    const int words = std::stoi(meta.substr(line + 1, at - line - 1));
    int lines = 0;
    // Starts on the line after the count and moves from line to line; each must be exactly eight
    // characters, one word in hex.
    for (size_t i = meta.find('\n', at) + 1; i < meta.size(); i = meta.find('\n', i) + 1) {
        EXPECT_EQ(meta.find('\n', i) - i, 8u);
        ++lines;
    }
    EXPECT_EQ(lines, words);

    // A characteristic file that cannot be read: nothing is written.
    const std::string c = dir + "cgc";
    EXPECT_EQ(run_code_gen(7, (dir + "no_such.chr").c_str(), c.c_str(), 1, 4, -1, 0, 2), 0);
    std::FILE* f = std::fopen((c + "_0.uc").c_str(), "r");
    EXPECT_EQ(f, nullptr);
    if (f)
        std::fclose(f);
    // Engine count 0 without the bus-master stream fails in construction.
    EXPECT_EQ(run_code_gen(7, "", c.c_str(), 0, 4, -1, 0, 2), 0);
    EXPECT_TRUE(cap.take().ends_with("Illegal number of fboxes specified in Cg_chip::Cg_chip()\n"));
    for (const std::string& p : {a + "_0.uc", a + "_0.meta", b + "_0_2.uc", b + "_0_2.meta"})
        std::remove(p.c_str());
}

// Files that cannot be written whole (a disk that fills: the file size
// limit stands in for it) fail the run and leave the files of the run
// before as they were.
TEST(CodeGenRun, FilesThatCannotBeWrittenLeaveTheOldOnes)
{
    Kinds_capture cap;
    const std::string d = ::testing::TempDir() + "cgd";
    const std::vector<std::string> names = {d + "_0.uc", d + "_0.meta"};
    // Puts known text under both final names, so that a partial write, a truncation or a removal
    // would show.
    for (const std::string& p : names) {
        std::FILE* f = std::fopen(p.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("the test before\n", f);
        std::fclose(f);
    }
    // Held by pointer so that the limit can be lifted at a chosen moment; 2048 bytes is too little
    // for the output of this run.
    auto limit = std::make_unique<full_disk::File_size_limit>(2048);
    ASSERT_TRUE(limit->set());
    const int result = run_code_gen(1234, "", d.c_str(), 1, 4, -1, 0, 2);
    // Lifted before the assertions, so that the limit covers the run alone. This is why the result
    // is stored first.
    limit.reset();
    EXPECT_EQ(result, 0);
    // The message names both files because they count as one result: if either can't be written,
    // neither old file is replaced.
    EXPECT_NE(cap.take().find("Could not write " + names[0] + " and " + names[1] + " in full."),
              std::string::npos);
    for (const std::string& p : names) {
        EXPECT_EQ(slurp(p), "the test before\n") << p;
        std::remove(p.c_str());
    }
}

// Seeds whose threads end with references that must be closed in an
// order: a slow-port SRAM write waits for an SRAM read, whose only usable
// transfer register a CSR read still holds (engine 0, seed 100752), and a
// register freed but no longer valid is no use to that read.
TEST(CodeGenRun, OutstandingReferencesAreClosedInAnOrderThatWorks)
{
    Kinds_capture cap;
    const std::string name = ::testing::TempDir() + "cg_close";
    EXPECT_EQ(run_code_gen(100752, "", name.c_str(), 1, 4, -1, 16, 2), 1) << cap.take();
    // A return of 1 isn't enough, as some problems are only reported, so the text is searched as
    // well.
    EXPECT_EQ(cap.take().find("Failed to close off"), std::string::npos);
    for (const std::string& p : {name + "_0.uc", name + "_0.meta"})
        std::remove(p.c_str());
}

}  // namespace
