// Every macro name the instruction classes write (opcodes with their form
// suffixes, qualifiers) is one the microword definition files define: the
// encoder knows no instruction but by those names.
#include "uword_test_util.h"

#include <fstream>
#include <set>
#include <sstream>

#include "assembler/analysis/allocation.h"

namespace {

using uwt::Fixture;
class Macro_names : public Fixture {};

// Collects what stands before ":=" on each definition line, cut at the first bracket or blank, so
// "name[x] := ..." yields "name". Lines that start with a semicolon or hold no ":=" are skipped. A
// file that cannot be opened is reported and leaves the set empty.
std::set<std::string> macro_names(const char* path)
{
    std::ifstream in(path);
    EXPECT_TRUE(in) << path;
    std::set<std::string> names;
    std::string line;
    while (std::getline(in, line)) {
        size_t define = line.find(":=");
        if (define == std::string::npos || line.empty() || line[0] == ';')
            continue;
        std::string head = line.substr(0, define);
        size_t end = head.find_first_of("[ \t");
        names.insert(head.substr(0, end));
    }
    return names;
}

// The macro names of one written line: the opcode and each qualifier.
std::vector<std::string> names_in(const std::string& text)
{
    std::vector<std::string> names;
    // A colon counts as the end of a label only if it comes before the first bracket: "l#:
    // rtn[a1]" is read from after the colon. With no bracket in the line, find returns npos, so
    // "l#: nop" loses its label too.
    std::string line = text.substr(
        text.find(':') != std::string::npos && text.find(':') < text.find('[') ? text.find(':') + 1 : 0);
    int depth = 0;
    std::string word;
    // True while the scan may be inside a name: at the start and after a comma outside brackets.
    // For "sram_bi[read, $x1, r1, 0, word_cnt_1], sig_done" the opening bracket stores sram_bi,
    // the operands are skipped by depth, the comma after the closing bracket stores nothing and
    // turns the flag on again, and sig_done is stored at the end.
    bool at_name = true;
    for (char c : line) {
        if (c == '[') {
            ++depth;
            if (depth == 1 && !word.empty())
                names.push_back(word);
            word.clear();
            at_name = false;
            continue;
        }
        if (c == ']') {
            --depth;
            continue;
        }
        if (depth > 0)
            continue;
        // This comma lies outside brackets, so it ends a qualifier that has no argument. After a
        // bracketed name the flag is off and the name, already stored, is not added twice.
        if (c == ',') {
            if (at_name && !word.empty())
                names.push_back(word);
            word.clear();
            at_name = true;
            continue;
        }
        if (c == ' ' || c == '\t')
            continue;
        if (at_name)
            word += c;
    }
    // The last name has no comma or bracket after it. Without this step a plain nop or a final
    // qualifier such as sig_done would be lost.
    if (at_name && !word.empty())
        names.push_back(word);
    return names;
}

class Definition_macros : public Fixture {
protected:
    void expect_defined(const char* def, const std::string& program)
    {
        // A fatal assertion leaves this helper only, not the calling test, so a caller that adds
        // steps after it must not count on the program having assembled.
        ASSERT_TRUE(assemble(program)) << first_message();
        ASSERT_EQ(count(MCASM_MSG_ERROR), 0) << first_message();
        std::set<std::string> defined = macro_names(def);
        int instructions = 0, checked = 0;
        for (Uword* u = first_instruction(); u; u = next_instruction(u)) {
            std::string text = written(u);
            ++instructions;
            for (const std::string& name : names_in(text)) {
                EXPECT_TRUE(defined.count(name)) << name << " in \"" << text << "\"";
                ++checked;
            }
        }
        // Each instruction brings at least its opcode, and the programs also carry qualifiers, so
        // the total must exceed the number of instructions. This fails if no instruction was
        // visited or if names_in() stops finding qualifiers.
        EXPECT_GT(checked, instructions);
    }
};

TEST_F(Definition_macros, EveryWrittenFormIsDefined)
{
    // The registers are pinned to banks so that operand pairs appear with A and B exchanged and
    // with an immediate on either side, which select different opcode suffixes. The transfer
    // orders are long enough for the largest groups: hash3_48 takes six registers from $x1.
    expect_defined(
        KIT_SOURCE_DIR "/assembler/data/uword.def",
        ".areg a1 1\n.areg a2 2\n.breg b1 1\n.breg b2 2\n"
        ".xfer_order $x1 $x2 $x3 $x4 $x5 $x6\n.xfer_order $$x1 $$x2 $$x3 $$x4\n"
        "alu[a1, a2, +, b1]\nalu[b1, b2, -, a1]\nalu[a1, 3, and, b1]\nalu[a1, 3, and, a2]\n"
        "alu[a1, b1, +, 3]\nalu[a1, a2, +, 3]\nalu_shf[a1, --, b, b1, <<3]\nalu_shf[a1, --, b, a1, >>rot3]\n"
        "dbl_shf[a1, a2, b1, >>4]\ndbl_shf[a1, b1, a2, >>4]\ndbl_shf[a1, 3, b1, >>4]\ndbl_shf[a1, 3, a2, >>4]\n"
        "dbl_shf[a1, a2, 3, >>4]\ndbl_shf[a1, b1, 3, >>4]\n"
        "ld_field[a1, 0011, b1]\nld_field[b1, 0011, a1], load_cc\nld_field_w_clr[a1, 1000, b1, <<8]\n"
        "ld_field_w_clr[b1, 1000, a1]\n"
        "immed[a1, 3]\nimmed[a1, -3]\nimmed[a1, 3, <<8]\nimmed_w0[a1, 3]\nimmed_w1[a1, 3]\nimmed_b0[a1, 3]\n"
        "immed_b1[a1, 3]\nimmed_b2[a1, 3]\nimmed_b3[a1, 3]\n"
        "find_bset[a1], clr_results\nfind_bset[b1, <<8]\nfind_bset_with_mask[a1, b1]\n"
        "find_bset_with_mask[b1, a1]\nfind_bset_with_mask[3, b1]\n"
        "load_bset_result1[a1]\nload_bset_result1[b1]\nload_bset_result2[a1]\nload_bset_result2[b1]\n"
        "nop\n"
        "br_bset[a1, 3, l#]\nbr_bclr[a1, 3, l#], guess_branch\nbr=byte[a1, 1, 2, l#]\n"
        "nop\nbr!=byte[a1, 1, 2, l#], defer[2]\nnop\nnop\n"
        "br=0[l#]\nalu[a1, a2, +, b1]\nbr!=0[l#]\nbr_bset[a1, 3, l#]\nbr<0[l#]\n"
        "br>=0[l#]\nbr>0[l#]\nbr<=0[l#]\nbr=cout[l#]\nbr!=cout[l#]\n"
        "br[l#]\nbr=ctx[1, l#]\nbr!=ctx[1, l#]\nbr_!signal[sram_sig, l#]\nbr_inp_state[par_err, l#]\n"
        "load_addr[a1, l#]\njump[a1, l#], targets[l#], defer[1]\nnop\nl#: rtn[a1], defer[1]\nnop\n"
        "ctx_arb[sram], defer[1]\nnop\nctx_arb[voluntary]\nnop\n"
        "sram[read, $x1, a1, 0, 2], ctx_swap, defer[1]\nnop\nsram[write, $x1, 2, b1, 4], sig_done, priority\n"
        "sram[read_lock, $x1, a1, b1, 1], ctx_swap, optimize_mem\nsram[push, --, a1, 0, 3], ordered\n"
        "sram[bit_wr, $x1, a1, 0, test_and_set_bits], no_option, no_signal\n"
        "sdram[read, $$x1, a1, 0, 2], chain_ref\nsdram[t_fifo_wr, --, a1, b1, 1], voluntary_swap\n"
        "scratch[incr, --, 3, b1, 1]\nscratch[bit_wr, $x1, a1, b1, clear_bits]\n"
        "alu[a1, a2, +, b1]\nsram[read, --, a1, b1, 1], indirect_ref\n"
        "pci_dma[a1, 0, any_queue], ctx_swap\nnop\npci_dma[3, b1, order_queue]\n"
        "csr[read, $x1, get_cmd, 2]\ncsr[read, $x1, enq_seq2], voluntary_swap\nnop\n"
        "hash2_64[$x1]\nhash3_48[$x1], sig_done\n"
        "fast_wr[3, thread_done_incr1]\nr_fifo_rd[$x1, a1, 0, 2]\nt_fifo_wr[$x1, 3, b1, 1]\n"
        "local_csr_wr[ctx_enables, 0]\nnop\nlocal_csr_wr[cc_enable, a1]\nnop\nlocal_csr_rd[ctx_0_sts]\n");
}

TEST_F(Definition_macros, CrcFormsAreDefinedFromRevision5)
{
    // This has to be set before expect_defined() assembles the program, because the CRC qualifiers
    // are unknown tokens before revision 5. The alu ahead of read_crc is needed even though the
    // source shows no indirect_ref: the assembler adds one.
    options_.revision_min = 5;
    expect_defined(
        KIT_SOURCE_DIR "/assembler/data/uword5.def",
        ".xfer_order $$x1 $$x2\n"
        "sdram_crc[t_fifo_wr, --, r1, 0, 1], mask_2_bytes, chain_ref, mask_left\n"
        "sdram[t_fifo_wr, --, r1, 0, 1], compute_crc, crc_mask_3, align_right\n"
        "alu[r2, r3, +, r4]\nsdram[read, $$x1, r1, 0, 1], read_crc\n"
        "alu[r2, r3, +, r4]\nsdram_crc[write, --, 2, r1, 1], rx_initiate, indirect_ref, chain_ref, bit_swap\n"
        "alu[r2, r3, +, r4]\nsdram[write, $$x1, r1, 0, 1], load_tx_crc\n");
}

// Refused by the allocation, before anything is written.
TEST_F(Macro_names, AnImmediateMaskWithItsRegisterInBankAIsRefused)
{
    ASSERT_TRUE(parse(".areg a1 1\nfind_bset_with_mask[3, a1]\n")) << first_message();
    // These two steps must succeed, which shows that the refusal comes from allocation itself. The
    // .areg line pins a1 to bank A, so it cannot be moved to the bank the immediate mask requires.
    ASSERT_TRUE(check_register_usage() && group_registers());
    EXPECT_FALSE(allocate_registers());
    EXPECT_EQ(first_message(),
              "The register, a1, of find_bset_with_mask opcode with an immediate mask must be in "
              "the B bank; it cannot be placed there.\n");
}

}  // namespace
