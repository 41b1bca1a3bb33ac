// Memory and I/O references: operand and qualifier rules, the CSR table,
// the macro text written for the encoder, the transfer-register groups and
// directions the whole-program checks demand, and what the analyses learn.
#include "uword_test_util.h"

#include "assembler/frontend/uword_ref.h"

namespace {

using uwt::Fixture;
// Holds the tests that set up their own program or look at the CSR table and the uword queries,
// outside the tables of cases.
class Reference_class : public Fixture {};

// A case is run as two parses: setup holds the declarations or the uword that has to come first,
// line the instruction under test. Kept apart, a broken setup fails at once instead of passing for
// the refusal that was expected.
struct Case {
    const char* setup;
    const char* line;
    bool accepted;
    const char* expected;  // written text, or the first error
};

// GoogleTest uses this operator to print the parameter of a failing case, so the report shows the
// source line. Without it the struct would be dumped as raw bytes.
std::ostream& operator<<(std::ostream& o, const Case& c)
{
    return o << c.line;
}

// Holds the check shared by the tables: Crc_lines derives from it and calls the same run() with a
// later chip revision set.
class Reference_lines : public Fixture, public ::testing::WithParamInterface<Case> {
protected:
    void run(const Case& c);
};

TEST_P(Reference_lines, AcceptedWithTheirMacroOrRefusedWithTheirMessage)
{
    run(GetParam());
}

// The fatal assertions in here leave run() only. That is enough as long as run() stays the last
// step of the test bodies that call it.
void Reference_lines::run(const Case& c)
{
    ASSERT_TRUE(parse(c.setup)) << first_message();
    // The conditions are evaluated from left to right, so check_program() is reached only after a
    // successful parse. The error count is needed as well, because parse() can return true with an
    // error recorded, as CrcQualifiersAreUnknownBeforeRevision5 shows.
    bool ok = parse(c.line) && check_program() && count(MCASM_MSG_ERROR) == 0;
    if (!c.accepted) {
        EXPECT_FALSE(ok);
        // The comparison is exact, including the newline at the end, and covers the first error
        // alone; errors that follow from it do not matter. This ties a refusal to its rule: a line
        // rejected for another reason fails here.
        EXPECT_EQ(first_message(), c.expected);
        return;
    }
    ASSERT_TRUE(ok) << first_message();
    // An accepted line must end with the instruction under test, since the last uword is the one
    // compared. The whole text is matched, which pins the opcode suffix, the operand order and the
    // qualifiers.
    EXPECT_EQ(written(last()), c.expected);
}

// Makes $x1 and $x2 one contiguous region: enough for an sram count of 2, at one register per
// longword, or for a FIFO count of 1, which takes two registers.
const char* const pair = ".xfer_order $x1 $x2\n";
// Regions of four of both kinds. An sdram count of 2 fills $$x1 to $$x4, as a quadword takes two
// registers, and a t_fifo_wr count of 2 fills $x1 to $x4.
const char* const four = ".xfer_order $$x1 $$x2 $$x3 $$x4\n.xfer_order $x1 $x2 $x3 $x4\n";

// The suffix of the written opcode tells where the immediate address operand stands: _bi second,
// _ai first, none when both are registers. The bank of the register decides, not the source order:
// "b1, 4" is written as sram_ai with "4, b1", and "2, a1" as scratch_bi with "a1, 2". Counts
// become word_cnt_n, but push and pop keep the bare number and bit_wr its operation name. Plain
// sram counts run from 1 to 8, push and pop from 0 to 7.
INSTANTIATE_TEST_SUITE_P(
    Memory, Reference_lines,
    ::testing::Values(
        Case{"", "sram[read, $x1, r1, r2, 1]", true, "sram[read, $x1, r1, r2, word_cnt_1]"},
        Case{pair, "sram[read, $x1, r1, 0, 2]", true, "sram_bi[read, $x1, r1, 0, word_cnt_2]"},
        Case{".breg b1 1\n", "sram[write, $x1, b1, 4, 1], ctx_swap, defer[1]", true,
             "sram_ai[write, $x1, 4, b1, word_cnt_1], ctx_swap, swap_defer[1]"},
        Case{".areg a1 1\n", "scratch[read, $x1, 2, a1, 1], sig_done", true,
             "scratch_bi[read, $x1, a1, 2, word_cnt_1], sig_done"},
        Case{"", "sram[bit_wr, $x1, r1, 0, set_bits]", true, "sram_bi[bit_wr, $x1, r1, 0, set_bits]"},
        Case{"", "sram[push, --, r1, 0, 3]", true, "sram_bi[push, --, r1, 0, 3]"},
        Case{"", "sram[pop, $x1, r1, 0, 0]", true, "sram_bi[pop, $x1, r1, 0, 0]"},
        Case{"", "scratch[incr, --, r1, 0, 1]", true, "scratch_bi[incr, --, r1, 0, word_cnt_1]"},
        Case{"", "sram[unlock, --, r1, 0, 1]", true, "sram_bi[unlock, --, r1, 0, word_cnt_1]"},
        Case{four, "sdram[read, $$x1, r1, 0, 2], chain_ref, priority", true,
             "sdram_bi[read, $$x1, r1, 0, word_cnt_2], chain_ref, priority"},
        Case{"", "sdram[t_fifo_wr, --, r1, r2, 4]", true, "sdram[t_fifo_wr, --, r1, r2, word_cnt_4]"},
        Case{"alu[r2, r3, +, r4]\n", "sram[read, --, r1, 0, 1], indirect_ref", true,
             "sram_bi[read, --, r1, 0, word_cnt_1], indirect_ref"},
        Case{"", "sram[read, $x1, r1, 0, 9]", false, "5th operand for sram opcode must be >= 1 and <= 8.\n"},
        Case{"", "sdram[read, $$x1, r1, 0, 5]", false,
             "5th operand for sdram opcode must be >= 1 and <= 4.\n"},
        // Indirect FIFO transfers carry up to eight quadwords; the others stay at four.
        Case{"alu[--, --, B, r3]\n", "sdram[t_fifo_wr, --, r1, r2, 6], indirect_ref", true,
             "sdram[t_fifo_wr, --, r1, r2, word_cnt_6], indirect_ref"},
        Case{"alu[--, --, B, r3]\n", "sdram[r_fifo_rd, --, r1, 0, 8], indirect_ref", true,
             "sdram_bi[r_fifo_rd, --, r1, 0, word_cnt_8], indirect_ref"},
        Case{"alu[--, --, B, r3]\n", "sdram[t_fifo_wr, --, r1, r2, 9], indirect_ref", false,
             "5th operand for sdram opcode must be >= 1 and <= 8.\n"},
        Case{"", "sdram[t_fifo_wr, --, r1, r2, 5]", false,
             "5th operand for sdram opcode must be >= 1 and <= 4.\n"},
        Case{"alu[--, --, B, r3]\n", "sdram[read, --, r1, 0, 5], indirect_ref", false,
             "5th operand for sdram opcode must be >= 1 and <= 4.\n"},
        Case{"", "sram[read_lock, $x1, r1, 0, 1]", false,
             "A sram/read_lock ref is illegal without the \"ctx_swap\" switch.\n"},
        Case{"", "sram[read_lock, $x1, r1, 0, 1], ctx_swap, sig_done", false,
             "\"sig_done\" qualifier is incompatible with \"ctx_swap\" qualifier in sram opcode.\n"},
        Case{"", "scratch[incr, --, r1, 0, 2]", false, "Ref count value must be 1 for scratch/incr\n"},
        Case{"", "sram[unlock, --, r1, 0, 2]", false, "5th operand for sram opcode/unlock must be 1.\n"},
        Case{"", "sram[unlock, --, r1, 0, 1], sig_done", false,
             "A sram/unlock ref cannot specify the \"sig_done\" or context swap switch.\n"},
        Case{"", "sram[pop, $x1, r1, 0, 8]", false,
             "5th operand for sram opcode (doing push/pop) must be >= 0 and <= 7.\n"},
        Case{
            "", "sram[read, $x1, r1, 0, 1], defer[1]", false,
            "\"defer\" qualifier cannot be specified without \"ctx_swap\" or \"voluntary_swap\" qualifier in sram "
            "opcode.\n"},
        Case{"", "sram[read, $x1, r1, 0, 1], voluntary_swap, defer[2]", false,
             "\"defer\" qualifier specifies value > 1 in sram opcode.\n"},
        Case{"", "sram[read, $x1, r1, 0, 1], ctx_swap, voluntary_swap", false,
             "\"ctx_swap\" qualifier is incompatible with \"voluntary_swap\" qualifier in sram opcode.\n"},
        Case{"", "sdram[read, $$x1, r1, 0, 1], chain_ref, voluntary_swap", false,
             "\"chain_ref\" qualifier is incompatible with \"voluntary_swap\" qualifier in sdram opcode.\n"},
        Case{"", "scratch[read, $x1, r1, 0, 1], ordered", false,
             "\"ordered\" is an invalid qualifier for a scratch opcode.\n"},
        Case{"", "sram[read, $x1, r1, 0, 1], ordered, priority", false,
             "\"ordered\" and \"priority\" are mutually exclusive qualifiers for sram opcode.\n"},
        Case{"", "sram[write, $x1, r1, 0, 1], optimize_mem", false,
             "\"optimize_mem\" is invalid with sram/write opcode.\n"},
        Case{"", "sram[read, $x1, r1, 0, 1], chain_ref", false,
             "\"chain_ref\" is invalid with sram opcode.\n"},
        Case{
            "", "sdram[read, $$x1, r1, 0, 1], chain_ref, optimize_mem", false,
            "\"optimize_mem\" is incompatible with \"chain_ref\"; use \"priority\" or \"ordered\" qualifiers "
            "instead.\n"},
        Case{"", "sdram[read, $x1, r1, 0, 1]", false,
             "\"$x1\" is not an SDRAM transfer register for sdram opcode.\n"},
        Case{"", "sram[read, $$x1, r1, 0, 1]", false,
             "\"$$x1\" is not an SRAM transfer register for sram opcode.\n"},
        Case{
            "", "sram[read, @$x1, r1, 0, 1]", false,
            "\"@$x1\" is not a context-relative xfer register for sram opcode...use indirect specification.\n"},
        Case{"", "sram[read, --, r1, 0, 1]", false,
             "A valid transfer register must be specified for sram cmd.\n"},
        Case{"", "sram[unlock, $x1, r1, 0, 1]", false, "\"$x1\" field must be \"--\" for sram/unlock cmd.\n"},
        Case{"", "sram[read, $x1, @r1, 0, 1]", false,
             "The absolute register, \"@r1\" cannot be specified in the sram "
             "opcode.\n"},
        Case{"", "sram[read, $x1, r1, 40, 1]", false,
             "Immediate right-hand operand, 40, cannot fit in 5-bit field in sram opcode.\n"},
        Case{"", "sram[incr, --, r1, 0, 1]", false, "Invalid command specified for sram opcode.\n"},
        Case{"", "scratch[pop, $x1, r1, 0, 1]", false, "Invalid command specified for scratch opcode.\n"},
        Case{"", "sdram[pop, $$x1, r1, 0, 1]", false,
             "Invalid SDRAM command, \"pop\", specified for sdram opcode.\n"},
        Case{
            "", "sram[bit_wr, $x1, r1, 0, flip]", false,
            "5th operand for sram/bit_wr opcode must be \"set_bits\", \"clear_bits\", \"test_and_set_bits\" or "
            "\"test_and_clear_bits\".\n"},
        Case{"", "sram[read, $x1, r1, 0, many]", false,
             "5th operand for sram opcode is not a valid reference count.\n"},
        Case{"", "sram[read, $x1, r1, 0]", false, "Fifth operand for sram opcode does not exist.\n"},
        Case{"", "sram[read, $x1, r1, 0, 1, 2]", false, "Too many operands supplied for sram opcode.\n"},
        Case{"", "sram[read, --, r1, 0, 1], indirect_ref", false,
             "The reference, \"sram\", is not preceded by a uword which forms an indirect specifier.\n"},
        Case{"", "sram[read, $x1, r1, 0, 1], ctx_swap, ctx_swap", false,
             "Multiple \"ctx_swap\" qualifiers detected.\n"},
        // The group of transfer registers a count needs.
        Case{
            "", "sram[read, $x1, r1, 0, 2]", false,
            "Ref count starting at xfer reg, \"$x1\" does not completely map into a previously specified contiguous "
            "region of xfer regs.\n"},
        Case{"", "sdram[write, $$x1, r1, 0, 1]", false,
             "Ref count starting at xfer reg, \"$$x1\" does not completely map into a previously specified "
             "contiguous region of xfer regs.\n"},
        Case{".$reg $a 3\n.$reg $b 4\n", "sram[read, $a, r1, 0, 2]", true,
             "sram_bi[read, $a, r1, 0, word_cnt_2]"},
        Case{".xfer_order_rd $x1\n", "sram[write, $x1, r1, 0, 1]", false,
             "$x1 is declared as a read transfer register and is being used as a write.\n"},
        Case{".xfer_order_wr $x1\n", "sram[read, $x1, r1, 0, 1]", false,
             "$x1 is declared as a write transfer register and is being used as a read.\n"},
        Case{".xfer_order_rd $x1\n", "alu[$x1, r1, +, r2]", false,
             "$x1 is declared as a read transfer register and is being used as a write.\n"}));

// enq_seq1 and rdybus_sync_cnt_def are aliases and are written under the full register name.
// get_cmd takes a count, so 3 needs $x1 and two registers after it: four covers that, pair does
// not. cycle_cnt has no count operand, yet needs one following register. fast_wr data has 10 bits,
// hence 1023 passes and 1024 does not. The last two rows test position: a local_csr_rd may not
// come right after a local_csr_wr, nor fill the last slot of a deferred branch.
INSTANTIATE_TEST_SUITE_P(
    Io, Reference_lines,
    ::testing::Values(
        Case{"", "pci_dma[r1, 0, order_queue], ctx_swap", true, "pci_dma_bi[r1, 0, order_queue], ctx_swap"},
        Case{"", "pci_dma[r1, r2]", false, "Missing queue specifier for pci_dma opcode.\n"},
        Case{"", "pci_dma[r1, r2, fast_queue]", false,
             "Invalid queue specifier, \"fast_queue\", specified for pci_dma opcode.\n"},
        Case{"", "pci_dma[r1, r2, any_queue], chain_ref", false,
             "Unexpected token, \"chain_ref\", associated with opcode:  \"pci_dma\".\n"},
        Case{"", "csr[read, $x1, rcv_cntl], ctx_swap", true, "csr[read, $x1, rcv_cntl], ctx_swap"},
        Case{"", "csr[read, $x1, enq_seq1]", true, "csr[read, $x1, enqueue_seq1]"},
        Case{"", "csr[write, $x1, rdybus_sync_cnt_def]", true, "csr[write, $x1, rdybus_synch_count_default]"},
        Case{pair, "csr[read, $x1, cycle_cnt]", true, "csr[read, $x1, cycle_cnt]"},
        Case{
            "", "csr[read, $x1, cycle_cnt]", false,
            "CSR accesses to register \"cycle_cnt\" refers to register \"$x1\", which must be related to a following "
            "transfer register.\n"},
        Case{pair, "csr[write, $x1, cycle_cnt]", false, "CSR \"cycle_cnt\" not valid for write.\n"},
        Case{"", "csr[read, $x1, rcv_req]", false, "CSR \"rcv_req\" not valid for read.\n"},
        Case{four, "csr[read, $x1, get_cmd, 3]", true, "csr[read, $x1, get_cmd, word_cnt_3]"},
        Case{four, "csr[read, $x1, get_cmd, 5]", false, "The transfer count must be between 1 and 4: 5\n"},
        Case{
            pair, "csr[read, $x1, get_cmd, 3]", false,
            "CSR accesses to register \"get_cmd\" refers to register \"$x1\", which must be related to 2 following "
            "transfer registers.\n"},
        Case{"", "csr[read, $x1, rcv_cntl, 2]", false, "Too many operands found for csr opcode.\n"},
        Case{"", "csr[read, $x1, thread_done]", false, "CSR \"thread_done\" invalid for csr opcode.\n"},
        Case{"", "csr[read, $x1, disk]", false, "Invalid CSR register name for csr opcode.\n"},
        Case{"", "csr[read, $x1]", false, "Too few operands found for csr opcode.\n"},
        Case{"", "csr[read, --, rcv_cntl]", false,
             "A valid transfer register must be specified for csr/read cmd.\n"},
        Case{"", "csr[peek, $x1, rcv_cntl]", false,
             "Invalid CSR command, \"peek\", specified for csr opcode.\n"},
        Case{pair, "hash1_48[$x1], ctx_swap", true, "hash1_48[$x1], ctx_swap"},
        Case{
            pair, "hash2_64[$x1]", false,
            "Ref count starting at xfer reg, \"$x1\" does not completely map into a previously specified contiguous "
            "region of xfer regs.\n"},
        Case{"", "hash4_48[$x1]", false, "Invalid CSR register name for hash4_48 opcode.\n"},
        Case{"", "hash1_48[--]", false, "A valid transfer register must be specified for hash1_48 cmd.\n"},
        Case{"", "hash1_48[$x1, $x2]", false, "Too many operands found for hash1_48 opcode.\n"},
        Case{"", "fast_wr[3, inter_thd_sig]", true, "fast_wr[3, inter_thd_sig]"},
        Case{"", "fast_wr[1023, self_destruct]", true, "fast_wr[1023, self_destruct]"},
        Case{"", "fast_wr[1024, thread_done]", false,
             "Immediate operand, 1024, cannot fit in 10-bit field in fast_wr opcode.\n"},
        Case{"", "fast_wr[1, cycle_cnt]", false, "CSR \"cycle_cnt\" invalid for fast_wr opcode.\n"},
        Case{"", "fast_wr[x, thread_done]", false,
             "A recognized numeric specifier was not supplied for immediate data to fast_wr opcode.\n"},
        Case{"", "fast_wr[3]", false, "Fast_wr address operand is missing.\n"},
        Case{four, "t_fifo_wr[$x1, r1, 0, 2]", true, "t_fifo_wr_bi[$x1, r1, 0, word_cnt_2]"},
        Case{pair, "r_fifo_rd[$x1, 3, r2, 1], sig_done", true,
             "r_fifo_rd_ai[$x1, 3, r2, word_cnt_1], sig_done"},
        Case{"", "r_fifo_rd[$x1, r1, 0, 5]", false,
             "4th operand for r_fifo_rd opcode must be >= 1 and <= 4.\n"},
        // The FBI's own FIFO transfers: up to eight quadwords indirect.
        Case{"alu[--, --, B, r3]\n", "r_fifo_rd[--, r1, 0, 8], indirect_ref", true,
             "r_fifo_rd_bi[--, r1, 0, word_cnt_8], indirect_ref"},
        Case{"alu[--, --, B, r3]\n", "t_fifo_wr[--, r1, r2, 5], indirect_ref", true,
             "t_fifo_wr[--, r1, r2, word_cnt_5], indirect_ref"},
        Case{"alu[--, --, B, r3]\n", "t_fifo_wr[--, r1, r2, 9], indirect_ref", false,
             "4th operand for t_fifo_wr opcode must be >= 1 and <= 8.\n"},
        Case{"alu[--, --, B, r3]\n", "r_fifo_rd[--, r1, 0, 0], indirect_ref", false,
             "4th operand for r_fifo_rd opcode must be >= 1 and <= 8.\n"},
        Case{four, "t_fifo_wr[$x1, r1, 0, 5]", false,
             "4th operand for t_fifo_wr opcode must be >= 1 and <= 4.\n"},
        Case{"", "r_fifo_rd[$x1, r1, 0]", false, "4th operand for r_fifo_rd opcode does not exist.\n"},
        Case{
            "", "r_fifo_rd[$x1, r1, 0, 1]", false,
            "Ref count starting at xfer reg, \"$x1\" does not completely map into a previously specified contiguous "
            "region of xfer regs.\n"},
        Case{"", "local_csr_wr[ctx_enables, 0]", true, "local_csr_wr_z[ctx_enables, 0]"},
        Case{"", "local_csr_wr[cc_enable, r1]", true, "local_csr_wr[cc_enable, r1]"},
        Case{"", "local_csr_wr[cc_enable, 0]", false, "The only valid CSR for constants is CTX_ENABLES.\n"},
        Case{"", "local_csr_wr[ctx_enables, 2]", false,
             "The only valid constant for local_csr_wr opcode is zero.\n"},
        Case{"", "local_csr_wr[ctx_enables]", false, "Too few operands found for local_csr_wr opcode.\n"},
        Case{"", "local_csr_rd[ctx_0_sts]", true, "local_csr_rd[ctx_0_sts]"},
        Case{"", "local_csr_rd[pc]", false, "Invalid Fbox CSR register name for local_csr_rd opcode.\n"},
        Case{"local_csr_wr[ctx_enables, r1]\n", "local_csr_rd[cc_enable]", false,
             "This uword cannot be placed immediately after a local_csr_wr uword.\n"},
        Case{"br[l#], defer[1]\n", "local_csr_rd[cc_enable]\nl#: nop", false,
             "This uword cannot be used at the maximum end of a deferment shadow.\n"}));

// The CRC forms exist from chip revision 5.
class Crc_lines : public Reference_lines {
protected:
    // The revision is raised after the base class has prepared the fixture and before a case is
    // parsed, so the parser already knows the CRC tokens when it meets them.
    void SetUp() override
    {
        Reference_lines::SetUp();
        options_.revision_min = 5;
    }
};

// GoogleTest ties a parameterized test to the suite it is declared in, so the TEST_P of
// Reference_lines does not run for this class. Without this body the Revision5 table would have no
// test to feed.
TEST_P(Crc_lines, AcceptedWithTheirMacroOrRefusedWithTheirMessage)
{
    run(GetParam());
}

// Covers both the sdram_crc instruction and sdram with CRC qualifiers. A FIFO transfer that
// computes a CRC is written with --CRC-- in place of the transfer register, while the write with
// tx_initiate keeps --. The first two rows differ in chain_ref, which a byte mask requires. Where
// qualifiers exclude each other, the message lists the whole group and not just the pair that
// clashed: initiate_crc with load_crc names four tokens.
INSTANTIATE_TEST_SUITE_P(
    Revision5, Crc_lines,
    ::testing::Values(
        Case{"", "sdram_crc[t_fifo_wr, --, r1, 0, 1], mask_2_bytes, chain_ref, mask_left", true,
             "sdram_crc_bi[t_fifo_wr, --CRC--, r1, 0, word_cnt_1], mask_2_bytes, chain_ref, mask_left"},
        Case{"", "sdram_crc[t_fifo_wr, --, r1, 0, 1], mask_2_bytes", false, "Missing \"chain_ref\" token\n"},
        Case{"", "sdram_crc[t_fifo_wr, --, r1, 0, 1], mask_2_bytes, mask_3_bytes, chain_ref", false,
             "Multiple crc_mask tokens specified for opcode \"sdram_crc\".\n"},
        Case{"", "sdram_crc[t_fifo_wr, --, r1, 0, 1], chain_ref, sig_done", false,
             "sig_done token is not allowed on \"sdram[t_fifo_wr,...], compute_crc\".\n"},
        Case{"alu[r2, r3, +, r4]\n", "sdram_crc[write, --, r1, 0, 1], tx_initiate, indirect_ref, chain_ref",
             true, "sdram_crc_bi[write, --, r1, 0, word_cnt_1], tx_initiate, indirect_ref, chain_ref"},
        Case{"alu[r2, r3, +, r4]\n", "sdram_crc[write, --, r1, 0, 1], tx_initiate, indirect_ref", false,
             "Missing \"chain_ref\" token\n"},
        Case{"alu[r2, r3, +, r4]\n", "sdram_crc[read, --, r1, 0, 1], rx_initiate, indirect_ref, chain_ref",
             false, "The \"read\" command cannot be used with \"rx_initiate\" in sdram_crc opcode.\n"},
        Case{"", "sdram_crc[read, $$x1, r1, 0, 1], tx_initiate, read_residue", false,
             "Tokens '?x_initiate', and 'read_residue' are mutually exclusive for opcode \"sdram_crc\".\n"},
        Case{"", "sdram_crc[read, $$x1, r1, 0, 1], priority", false,
             "\"priority\" is an invalid qualifier for instruction \"sdram_crc\"..\n"},
        Case{
            "", "sdram[write, $$x1, r1, 0, 1], initiate_crc, load_crc", false,
            "Tokens 'compute_crc', 'initiate_crc', 'load_crc', & 'read_crc' are mutually exclusive for opcode "
            "\"sdram\".\n"},
        Case{
            "", "sdram[write, $$x1, r1, 0, 1], load_crc, load_tx_crc", false,
            "Tokens 'load_crc', 'load_tx_crc', and 'load_rx_crc' are mutually exclusive for opcode \"sdram\".\n"},
        Case{"", "sdram[t_fifo_wr, --, r1, 0, 1], compute_crc, crc_mask_1, crc_mask_2", false,
             "Multiple crc_mask tokens specified for opcode \"sdram\".\n"},
        Case{"", "sdram[t_fifo_wr, --, r1, 0, 1], compute_crc, optimize_mem", false,
             "\"optimize_mem\" is an invalid qualifier for opcode \"sdram\" when using the \"compute_crc\" "
             "qualifier.\n"},
        Case{"", "sdram[t_fifo_wr, --, r1, 0, 1], compute_crc, crc_mask_3", true,
             "sdram_bi[t_fifo_wr, --CRC--, r1, 0, word_cnt_1], compute_crc, crc_mask_3"}));

TEST_F(Reference_class, ReadCrcGainsItsIndirectReferenceAndAWarning)
{
    options_.revision_min = 5;
    // Two quadwords need the four ordered registers. The alu is there although the source has no
    // indirect_ref: the assembler adds one for read_crc, and an indirect reference must follow a
    // uword that forms its specifier. The added qualifier is written ahead of read_crc.
    ASSERT_TRUE(parse(".xfer_order $$x1 $$x2 $$x3 $$x4\nalu[r2, r3, +, r4]\n"
                      "sdram[read, $$x1, r1, 0, 2], read_crc\n"))
        << first_message();
    // The phase-out notice must stay a warning, so it is looked up by its severity and no error
    // may accompany it.
    EXPECT_EQ(count(MCASM_MSG_ERROR), 0) << first_message();
    EXPECT_EQ(first_message(MCASM_MSG_WARNING),
              "\"read_crc\" token will be phased out. Please use \"sdram_crc\" instruction.\n");
    EXPECT_EQ(written(last()), "sdram_bi[read, $$x1, r1, 0, word_cnt_2], indirect_ref, read_crc");
}

TEST_F(Reference_class, CrcQualifiersAreUnknownBeforeRevision5)
{
    // options_ stays as the fixture sets it. parse() still returns true: the unknown token is
    // recorded as an error without making the parse fail, so the message has to be read to see the
    // refusal.
    ASSERT_TRUE(parse("sdram[read, $$x1, r1, 0, 1], read_crc\n"));
    EXPECT_EQ(first_message(), "Unexpected token, \"read_crc\", associated with opcode:  \"sdram\".\n");
}

TEST_F(Reference_class, CsrTableHoldsEveryNameOnceWithItsFlags)
{
    // The size is pinned, so a register added to or dropped from the table has to be matched here
    // by hand.
    EXPECT_EQ(CSR_TABLE_SIZE, 43);
    for (int i = 0; i < CSR_TABLE_SIZE; ++i) {
        // Comparing addresses proves more than that the name is known. Were a name listed twice,
        // the lookup would lead to one of the two entries and the check of the other would fail.
        EXPECT_EQ(find_csr(csr_table[i].name), &csr_table[i]) << csr_table[i].name;
        // An entry with no second name has a null alias and is skipped. Where there is one, it
        // must lead to the same entry, so that the source may use either name.
        if (csr_table[i].alias) {
            EXPECT_EQ(find_csr(csr_table[i].alias), &csr_table[i]);
        }
    }
    // Reads, writes and fast writes as the registers allow them.
    EXPECT_EQ(find_csr("cycle_cnt")->flags, CSR_READ | CSR_CSR | CSR_TWO_XFERS);
    // The whole flag set is compared, so a surplus right fails as well as a missing one.
    // CSR_XFER_COUNT goes with the count operand that get_cmd accepts, as CSR_TWO_XFERS goes with
    // the extra register that cycle_cnt needs.
    EXPECT_EQ(find_csr("get_cmd")->flags, CSR_READ | CSR_CSR | CSR_XFER_COUNT);
    EXPECT_EQ(find_csr("ireg")->flags, CSR_READ | CSR_WRITE | CSR_FAST_WR | CSR_CSR);
    EXPECT_EQ(find_csr("self_destruct")->flags, CSR_READ | CSR_FAST_WR | CSR_CSR);
    // An unknown name gives null and not a default entry, so callers have to test the result
    // before they read its flags.
    EXPECT_EQ(find_csr("rdybus_template_ctl1"), nullptr);
    EXPECT_TRUE(is_local_csr_name("ctx_3_wakeup_events"));
    EXPECT_FALSE(is_local_csr_name("ustore_address"));
}

TEST_F(Reference_class, WhatTheAnalysesLearnOfAReference)
{
    // The .xfer_order lines make no uword, so nth(1) is the sdram reference and nth(8) the scratch
    // one. check_program() is not called: the checks below ask what each uword reports by itself.
    ASSERT_TRUE(parse(".xfer_order $$a $$b $$c $$d\n.xfer_order $x1 $x2 $x3\n"
                      "sdram[write, $$a, r1, 0, 2], ctx_swap\n"
                      "sram[read, $x1, r1, 0, 3], sig_done\n"
                      "sram[bit_wr, $x1, r1, 0, test_and_set_bits]\n"
                      "csr[write, $x2, rcv_rdy_ctl], voluntary_swap\n"
                      "hash3_48[$x1]\n"
                      "t_fifo_wr[$x1, r1, 0, 1]\n"
                      "fast_wr[1, ireg]\n"
                      "scratch[incr, --, r1, 0, 1]\n"))
        << first_message();
    Uword* sd = nth(1);
    EXPECT_EQ(sd->write_xfer_register()->name, "$$a");
    EXPECT_EQ(sd->dest_register(), nullptr);
    // Two quadwords at two registers each make 4, so the write data reaches from $$a to $$d. The
    // later checks take $$d as the last register inside and $x1 as one of the other kind.
    EXPECT_EQ(sd->xfer_register_count(), 4);
    EXPECT_EQ(sd->memory_unit(), UNIT_SDRAM);
    // With ctx_swap the thread sleeps until the unit it called signals. The csr reference below
    // swaps as well, but its voluntary_swap waits for no signal, so swaps_context() and
    // waits_for_signal() must not be taken for the same question.
    EXPECT_TRUE(sd->waits_for_signal(UNIT_SDRAM));
    EXPECT_TRUE(sd->swaps_context());
    EXPECT_EQ(sd->branch_latency(), 1);
    EXPECT_TRUE(sd->uses_as_write_data(find_register("$$d")));
    EXPECT_FALSE(sd->uses_as_write_data(find_register("$x1")));

    Uword* sr = nth(2);
    // A read fills its transfer registers, so $x1 is the destination as well as the read register,
    // and there is no write data. The count is 3, one register per longword.
    EXPECT_EQ(sr->dest_register()->name, "$x1");
    EXPECT_EQ(sr->read_xfer_register()->name, "$x1");
    EXPECT_EQ(sr->write_xfer_register(), nullptr);
    EXPECT_EQ(sr->xfer_register_count(), 3);
    // sig_done asks for the signal but lets the thread run on. Hence there is no swap, no wait in
    // this uword and a branch latency of 0, where the swapping sdram reference has 1.
    EXPECT_TRUE(sr->has_sig_done());
    EXPECT_FALSE(sr->swaps_context());
    EXPECT_FALSE(sr->waits_for_signal(UNIT_SRAM));
    EXPECT_EQ(sr->branch_latency(), 0);

    Uword* bit = nth(3);
    // test_and_set_bits uses $x1 in both directions, handing over the bits and taking back a
    // result, so the register is destination and write data at once. One register is enough, as
    // the last operand is an operation and not a count.
    EXPECT_EQ(bit->dest_register()->name, "$x1");
    EXPECT_EQ(bit->write_xfer_register()->name, "$x1");
    EXPECT_EQ(bit->xfer_register_count(), 1);

    Uword* csr = nth(4);
    EXPECT_EQ(csr->write_xfer_register()->name, "$x2");
    EXPECT_TRUE(csr->uses_as_write_data(find_register("$x2")));
    EXPECT_EQ(csr->memory_unit(), UNIT_FBI);
    EXPECT_TRUE(csr->swaps_context());
    EXPECT_FALSE(csr->waits_for_signal(UNIT_FBI));

    // Three hashes at two registers each give 6, more than the three registers ordered above: the
    // number is what the reference needs, not what the program has declared.
    EXPECT_EQ(nth(5)->xfer_register_count(), 6);
    // A hash reports no destination although it names $x1 as its read register, so an analysis
    // that asks dest_register() alone does not see the registers it fills.
    EXPECT_EQ(nth(5)->dest_register(), nullptr);
    EXPECT_EQ(nth(5)->read_xfer_register()->name, "$x1");

    Uword* fifo = nth(6);
    // One quadword takes $x1 and $x2, which makes $x3 the first register past the write data.
    EXPECT_EQ(fifo->xfer_register_count(), 2);
    EXPECT_TRUE(fifo->uses_as_write_data(find_register("$x2")));
    EXPECT_FALSE(fifo->uses_as_write_data(find_register("$x3")));
    EXPECT_TRUE(fifo->waits_for_signal(UNIT_FBI));
    // The flags are a bit set, so one bit is masked out and others may be set beside it.
    EXPECT_TRUE(fifo->adjacency_flags(true) & ADJ_DEPENDS_ON_PREVIOUS);

    EXPECT_TRUE(nth(7)->is_io_reference());
    EXPECT_TRUE(nth(7)->adjacency_flags(true) & ADJ_DEPENDS_ON_PREVIOUS);
    // With -- in place of a transfer register, scratch incr involves none, and the result is 0 in
    // spite of the reference count of 1. Scratch belongs to the FBI, as the csr reference does.
    EXPECT_EQ(nth(8)->xfer_register_count(), 0);
    EXPECT_EQ(nth(8)->memory_unit(), UNIT_FBI);
}

TEST_F(Reference_class, TransferRegisterOperandsCountAsReads)
{
    ASSERT_TRUE(parse("sram[read, $x1, r1, 0, 1]\nsram[read, $x1, r1, 0, 1]\n"));
    // Two references give two reads of $x1 although both load it: naming a transfer register in a
    // reference counts as a read, and write_count stays 0. Code that looks for what sets such a
    // register must ask the uword for its destination and not go by this count.
    EXPECT_EQ(find_register("$x1")->free_read_count, 2);
    EXPECT_EQ(find_register("$x1")->write_count, 0);
    EXPECT_EQ(find_register("r1")->free_read_count, 2);
}

}  // namespace
