// The -new path graph (returns through load_addr, unreachable code), the
// live sets with their warnings, and live-range splitting.
#include <gtest/gtest.h>

#include "assembler/analysis/flow.h"
#include "regalloc_fake_program.h"

namespace {

// Fixture that parses a small source text, builds its path graph, computes liveness, and then lets
// a test read the results back. Instructions are picked by position through at(), counted from 0
// over the instructions alone: directives such as .xfer_order take no number. The program, the
// registers and the messages come from the base class, so the helpers here translate between
// instruction numbers and readable results.
class Flow : public fake::Program {
protected:
    // The order matters: the graph needs the parsed instructions, and liveness walks the graph. By
    // the time this returns, unrelated ranges have been split as well, so listing() and live() may
    // show names such as t!2.
    void analyse(const std::string& text)
    {
        program(text);
        build_paths();
        compute_liveness();
    }
    // The live set of instruction n as its names, in order.
    static std::string live(int n)
    {
        // The separator goes in front of a name once the string is no longer empty, so an empty
        // set gives "" and no blank leads or trails. The tests compare the whole string, which
        // makes the order of the entries part of what they check.
        std::string s;
        for (const auto& e : flow_info(at(n))->live.entries())
            s += (s.empty() ? "" : " ") + e.reg->name;
        return s;
    }
    // The instructions the graph says may follow instruction n.
    static std::vector<Uword*> successors(int n)
    {
        // An instruction may own several path nodes, and their successors may be nodes of the same
        // instruction. Duplicates are dropped by comparing instructions, so the result holds
        // distinct ones in the order they are first met.
        std::vector<Uword*> out;
        for (const Path_node* p : flow_info(at(n))->nodes)
            for (const Path_node* s : p->succs)
                if (std::find(out.begin(), out.end(), s->uword) == out.end())
                    out.push_back(s->uword);
        return out;
    }
};

TEST_F(Flow, ReturnContinuesAtTheLoadedLabel)
{
    // The code runs in the order 0, 1, 4, 5, 2, 3: the branch enters sub#, and rtn comes back to
    // back#, the label load_addr put in ret.
    analyse("load_addr[ret, back#]\n"
            "br[sub#]\n"
            "back#: alu[x, y, +, 1]\n"
            "ctx_arb[kill]\n"
            "sub#: alu[y, y, +, 1]\n"
            "rtn[ret]\n");
    EXPECT_EQ(successors(5), std::vector<Uword*>{at(2)});
    EXPECT_FALSE(has_message("Unreachable Code.\n"));
    EXPECT_FALSE(has_message("Return register may not contain a valid address.\n"));
    // One root means the walk from the first instruction covered the whole program.
    EXPECT_EQ(path_roots().size(), 1u);
    // y is read in the subroutine before anything sets it.
    EXPECT_TRUE(has_message("Register y may be used before being set.\n", MCASM_MSG_WARNING));
    // ret holds its address through the subroutine.
    EXPECT_EQ(live(4), "ret y");
}

TEST_F(Flow, ReturnThroughAnUnloadedRegisterWarns)
{
    analyse("alu[ret, y, +, 1]\n"
            "rtn[ret]\n");
    // ret comes from arithmetic, not from load_addr, so no label is known for it and the rtn is
    // left without a successor.
    EXPECT_TRUE(has_message("Return register may not contain a valid address.\n", MCASM_MSG_WARNING));
    EXPECT_TRUE(successors(1).empty());
}

TEST_F(Flow, ACopyCarriesTheReturnAddressAndAWriteDropsIt)
{
    analyse("load_addr[ret, back#]\n"
            "alu[keep, --, b, ret]\n"
            "alu[ret, keep, +, 1]\n"
            "rtn[keep]\n"
            "back#: ctx_arb[kill]\n");
    // Instruction 1 copies the address to keep, and instruction 2 then overwrites ret. The return
    // still finds back# because it goes through the copy.
    EXPECT_EQ(successors(3), std::vector<Uword*>{at(4)});
    EXPECT_FALSE(has_message("Return register may not contain a valid address.\n"));
}

TEST_F(Flow, CodeNothingReachesWarnsUnlessItIsANop)
{
    analyse("br[end#]\n"
            "nop\n"
            "br[end#]\n"
            "alu[x, x, +, 1]\n"
            "end#: ctx_arb[kill]\n");
    // The one warning is for the alu. The nop is exempt, and the second br is reached by falling
    // through from the nop. The roots are therefore instructions 0, 1 and 3.
    EXPECT_EQ(count_messages("Unreachable Code.\n"), 1);
    // Both become roots of their own walks.
    EXPECT_EQ(path_roots().size(), 3u);
    clear_roots();
    EXPECT_TRUE(path_roots().empty());
}

TEST_F(Flow, DeferredSlotsRunBeforeTheTarget)
{
    analyse("alu[a, b, +, 1]\n"
            "br[there#], defer[1]\n"
            "alu[c, a, +, 1]\n"
            "alu[d, c, +, 1]\n"
            "there#: alu[e, c, +, a]\n"
            "ctx_arb[kill]\n");
    // With defer[1] the instruction after the branch still executes, so the path is 1, 2, 4.
    // Instruction 3 is skipped, which accounts for the single unreachable warning.
    EXPECT_EQ(successors(1), std::vector<Uword*>{at(2)});
    EXPECT_EQ(successors(2), std::vector<Uword*>{at(4)});
    EXPECT_TRUE(flow_info(at(2))->nodes.front()->deferred);
    EXPECT_EQ(count_messages("Unreachable Code.\n"), 1);
    // These are the registers live before the instruction: c is written by instruction 2, so it is
    // missing here and present at the target.
    EXPECT_EQ(live(2), "a");
    EXPECT_EQ(live(4), "a c");
}

TEST_F(Flow, LiveSetsFollowUsesBackToTheirDefinitions)
{
    analyse("immed[a, 1]\n"
            "immed[b, 2]\n"
            "loop#: alu[a, a, +, b]\n"
            "br!=0[loop#]\n"
            "alu[c, a, +, 1]\n"
            "ctx_arb[kill]\n");
    EXPECT_EQ(live(0), "");
    EXPECT_EQ(live(1), "a");
    EXPECT_EQ(live(2), "a b");
    // The branch reads neither register, but its way back to loop# needs both. Once the loop is
    // left, b has no further reader and drops out of the set at instruction 4.
    EXPECT_EQ(live(3), "a b");
    EXPECT_EQ(live(4), "a");
    EXPECT_EQ(flow_info(at(2))->kill.size(), 1u);
    EXPECT_TRUE(fake::messages().empty());
}

TEST_F(Flow, WrittenTransferRegistersStayLiveUntilTheSignal)
{
    analyse(".xfer_order $x $y\n"
            "immed[a, 1]\n"
            "immed[b, 2]\n"
            "sram[write, $x, a, b, 2]\n"
            "alu[c, a, +, 1]\n"
            "ctx_arb[sram]\n"
            "alu[d, c, +, 1]\n");
    // The write reads $x and $y; they are held until the ctx_arb.
    EXPECT_EQ(live(2), "$x $y a b");
    // b had its last read in the write and is gone, while a is still read by the next alu. The
    // transfer registers stay through instruction 4, the ctx_arb[sram], and are released after it.
    EXPECT_EQ(live(3), "$x $y a");
    EXPECT_EQ(live(4), "$x $y c");
    EXPECT_EQ(live(5), "c");
    EXPECT_TRUE(has_message("Register $x may be used before being set.\n"));
}

TEST_F(Flow, ALocalRegisterLiveOnEntryToItsRegionWarns)
{
    analyse("immed[x, 1]\n"
            ".local t\n"
            "alu[x, t, +, x]\n"
            ".endlocal\n");
    // t is read in its region before anything there writes it. The message carries the name with
    // the prefix of its region, l000!t.
    EXPECT_TRUE(has_message("Local register l000!t is live on entry to local region.\n", MCASM_MSG_WARNING));
}

TEST_F(Flow, UnrelatedLiveRangesBecomeSeparateRegisters)
{
    analyse("immed[t, 1]\n"
            "alu[a, t, +, 1]\n"
            "immed[t, 2]\n"
            "alu[b, t, +, a]\n"
            "ctx_arb[kill]\n");
    // The write at instruction 2 replaces t without reading it, so a new range starts there and
    // gets a register of its own.
    Register* copy = find_register("t!2");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->source, find_register("t"));
    // The counts are shared out with the ranges: two writes and two reads of t become one of each
    // for t and for t!2.
    EXPECT_EQ(copy->write_count, 1);
    EXPECT_EQ(copy->free_read_count, 1);
    EXPECT_EQ(find_register("t")->write_count, 1);
    EXPECT_EQ(find_register("t")->free_read_count, 1);
    // The pairing of the second use moved to the copy.
    EXPECT_NE(copy->pairing_with(find_register("a")), nullptr);
    EXPECT_EQ(find_register("t")->pairing_with(find_register("a")), nullptr);
    EXPECT_EQ(listing(), "immed[t, 1]\nalu[a, t, +, 1]\nimmed[t!2, 2]\nalu[b, t!2, +, a]\nctx_arb[kill]\n");
    EXPECT_EQ(live(3), "a t!2");
}

TEST_F(Flow, RangesJoinedByControlFlowStayOneRegister)
{
    // Both writes reach the one read: one register.
    analyse("br=0[other#]\n"
            "immed[t, 1]\n"
            "br[join#]\n"
            "other#: immed[t, 2]\n"
            "join#: alu[a, t, +, 1]\n"
            "alu[t, a, +, 1]\n"
            "alu[b, t, +, 1]\n"
            "ctx_arb[kill]\n");
    // The writes at 1 and 3 meet at join# and must share a register. The write at 5 starts afresh,
    // so it and its read at 6 move to t!2.
    EXPECT_EQ(listing(), "br=0[other#]\nimmed[t, 1]\nbr[join#]\nother#: immed[t, 2]\njoin#: alu[a, t, +, 1]\n"
                         "alu[t!2, a, +, 1]\nalu[b, t!2, +, 1]\nctx_arb[kill]\n");
}

TEST_F(Flow, APartialWriteKeepsTheValueItUpdates)
{
    analyse("immed_w0[t, 1]\n"
            "immed_w1[t, 2]\n"
            "alu[a, t, +, 1]\n"
            "immed[t, 3]\n"
            "ld_field[t, 0001, a]\n"
            "alu[b, t, +, 1]\n"
            "ctx_arb[kill]\n");
    // immed_w1 changes part of t and needs the rest from the write before it, so both stay in one
    // range. The full immed cuts the range, and ld_field then continues the new one.
    EXPECT_EQ(listing(), "immed_w0[t, 1]\nimmed_w1[t, 2]\nalu[a, t, +, 1]\nimmed[t!2, 3]\n"
                         "ld_field[t!2, 0001, a]\nalu[b, t!2, +, 1]\nctx_arb[kill]\n");
    // The first partial write reads bits nothing has set.
    EXPECT_TRUE(has_message("Register t may be used before being set.\n"));
    Register* copy = find_register("t!2");
    ASSERT_NE(copy, nullptr);
    // Both the immed and the ld_field write the copy.
    EXPECT_EQ(copy->write_count, 2);
}

TEST_F(Flow, ALoopCarriedRegisterIsNotSplit)
{
    analyse("immed[i, 0]\n"
            "loop#: alu[i, i, +, 1]\n"
            "br!=0[loop#]\n"
            "immed[i, 9]\n"
            "alu[o, i, +, 1]\n"
            "ctx_arb[kill]\n");
    // The alu reads i from the first immed or from its own previous round, so these writes belong
    // together. The immed after the loop depends on neither and is split off.
    EXPECT_EQ(listing(),
              "immed[i, 0]\nloop#: alu[i, i, +, 1]\nbr!=0[loop#]\nimmed[i!2, 9]\nalu[o, i!2, +, 1]\n"
              "ctx_arb[kill]\n");
}

TEST_F(Flow, SplittingTraceAndTheStopSwitch)
{
    options.debug_mask = MCASM_DEBUG_SPLIT_TRACE;
    testing::internal::CaptureStdout();
    analyse("immed[t, 1]\n"
            "alu[a, t, +, 1]\n"
            "immed[t, 2]\n"
            "alu[b, t, +, a]\n");
    std::string trace = testing::internal::GetCapturedStdout();
    // UP lines name the writes of a range and DOWN lines its reads. The first range keeps its
    // name, so no new one is shown.
    EXPECT_NE(trace.find("update uword [UP]: t at immed\nupdate uword [DOWN]: t at alu\n"), std::string::npos)
        << trace;
    EXPECT_NE(trace.find("splitting t into t!2 at immed\nupdate uword [UP]: t to t!2 at immed\n"
                         "update uword [DOWN]: t to t!2 at alu\n"),
              std::string::npos)
        << trace;

    // The first analysis left a t!2 behind; without a fresh file the lookup below would find that
    // one.
    free_file_objects();
    begin_file(&options);
    options.debug_mask = MCASM_DEBUG_STOP_BEFORE_SPLIT;
    analyse("immed[t, 1]\n"
            "alu[a, t, +, 1]\n"
            "immed[t, 2]\n"
            "alu[b, t, +, a]\n");
    EXPECT_EQ(find_register("t!2"), nullptr);
    EXPECT_EQ(live(3), "a t");
}

TEST_F(Flow, LiveSetLineAndTrace)
{
    analyse("immed[t, 1]\n"
            "alu[a, t, +, 1]\n");
    std::FILE* f = std::tmpfile();
    write_live_set(f, at(1));
    // Going back to the start is also what permits reading from a stream that has just been
    // written.
    std::rewind(f);
    char line[128] = {};
    ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
    std::fclose(f);
    EXPECT_STREQ(line, ".%live_set: t\n");

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    print_flow_trace();
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    // The sets go to stderr and the paths to stdout, hence the two captures. The trace numbers
    // instructions from 1, where at() counts from 0.
    EXPECT_EQ(err, "[  1] UWORD 00000001 immed\n  kill set:\n    t\n  live set:\n"
                   "[  2] UWORD 00000002 alu\n  kill set:\n    a\n  live set:\n    t\n");
    EXPECT_EQ(out, "  path: 00000001\n   uword: 00000001 immed\n   Prev:\n   Next:\n    00000002\n"
                   "  path: 00000002\n   uword: 00000002 alu\n   Prev:\n    00000001\n   Next:\n");
}

TEST_F(Flow, AnEmptyFileHasNothingToAnalyse)
{
    analyse("");
    // With no instruction there is nothing to start a walk from, and this is not reported as an
    // error.
    EXPECT_TRUE(path_roots().empty());
    EXPECT_TRUE(fake::messages().empty());
}

}  // namespace
