/*
 * Holds the generator's enumeration texts and the lookup that turns a word back into its value. A
 * text's position is its value, so each table serves both ways: entry i prints value i, and
 * keyword_index finds i from the text. Reordering entries, or inserting one in the middle,
 * therefore shifts the numbers that enumerations and case labels elsewhere rely on. The tables are
 * filled from constants, so they are ready before the constructors of global objects run.
 */
#include "testgen/keywords.h"

#include <cstring>

// Scans from index 0 and compares whole strings with case: in alu_op_names "AND" gives 6, while
// "and" and "AN" give -1.
int keyword_index(const char* const* table, int size, const char* word)
{
    // strcmp on a null pointer is undefined, so a missing word counts as not found.
    if (!word)
        return -1;
    // A table given fewer texts than its size ends in null pointers; the first test steps over
    // them before strcmp can read one.
    for (int i = 0; i < size; ++i)
        if (table[i] && std::strcmp(table[i], word) == 0)
            return i;
    // Callers must test for -1 before indexing, because the table's operator[] does no range
    // check.
    return -1;
}

// The invalid entry is not last here: it is 19, and read_io and write_io follow as 20 and 21, so a
// test for "below invalid" would miss those two. The const tables get external linkage from the
// extern declarations in keywords.h; without that include they would be local to this source.
const Keyword_table<22> ref_cmd_type_names = {
    {"read",   "read_lock", "write",   "write_unlock",     "unlock",       "r_fifo_rd", "t_fifo_wr", "push",
     "pop",    "bit_set",   "bit_clr", "test_and_set",     "test_and_clr", "incr",      "hash48",    "hash64",
     "csr_wr", "csr_rd",    "fast_wr", "invalid_cmd_type", "read_io",      "write_io"}};
const Keyword_table<10> pci_cmd_names = {{"io_read", "io_write", "mem_read", "mem_write", "config_read",
                                          "config_write", "mem_read_mult", "mem_read_line", "mem_write_inval",
                                          "invalid_pci_cmd_type"}};
// The last text contains a blank, so a lookup matches it only when the word passed in contains the
// blank too.
const Keyword_table<11> pci_behavior_names = {{"nobeh", "targetabort", "disconnodata", "disconwithdata",
                                               "reportserr", "reportperr", "createperr", "trdyslip",
                                               "searchbarrier", "masterabort", "invalid spe_beh"}};
const Keyword_table<9> pcit_key_names = {{"num_pcit_masters", "lw_xfer_size_range", "num_xfer_packets_range",
                                          "byte_mask_dist", "retry_dly_range", "irdy_dly_range",
                                          "frame_dly_range", "start_dly_range", "pci_cmd"}};
// Some keys are the tail of others, such as XFER_REG_CNT (10) and FIFO_XFER_REG_CNT (11); the
// whole-string compare keeps them apart.
const Keyword_table<28> gen_char_key_names = {{"WEIGHT",
                                               "SRC_OP",
                                               "DEST_OP",
                                               "SRC_DEST_OP",
                                               "ALU_OP",
                                               "SHFT_OP",
                                               "DEFERMENT",
                                               "BR_TAKEN",
                                               "BR_GUESSED",
                                               "REF_CMD_TYPE",
                                               "XFER_REG_CNT",
                                               "FIFO_XFER_REG_CNT",
                                               "REF_QUEUE",
                                               "CONTEXT_SWAP",
                                               "HASH_TYPE",
                                               "CSR_TYPE",
                                               "UNLK_COMPLETION",
                                               "SDRAM_RMW_PROB",
                                               "SDRAM_CHAIN_PROB",
                                               "SDRAM_LITTLE_ENDIAN_PROB",
                                               "FAST_WR_ADDR",
                                               "FLASH_ADDR_GEN",
                                               "MAC_ADDR_GEN",
                                               "SRAM_CSR_ADDR_GEN",
                                               "AMBA_ISSUE_DELAY_MIN",
                                               "AMBA_ISSUE_DELAY_MAX",
                                               "TRDY_DELAY",
                                               "SPEC_BEHAVIOR"}};
const Keyword_table<3> op_gen_key_names = {{"OP_TYPE", "REG_BANK", "REG_TYPE"}};
const Keyword_table<2> shift_gen_key_names = {{"SHFT_TYPE", "SHFT_AMT"}};
// Parts by maker letter, organisation and clock; the makers are not named.
const Keyword_table<15> sdram_part_names = {
    {"randomly-generated", "MAKER_A_64Mb_4M_x_16_at_81_MHz", "MAKER_A_64Mb_4M_x_16_at_100_MHz",
     "MAKER_B_64Mb_4M_x_16_at_81_MHz", "MAKER_B_64Mb_4M_x_16_at_100_MHz", "MAKER_B_64Mb_8M_x_8_at_81_MHz",
     "MAKER_B_64Mb_8M_x_8_at_100_MHz", "MAKER_B_128Mb_16M_x_8_at_81_MHz", "MAKER_B_128Mb_16M_x_8_at_100_MHz",
     "MAKER_C_64Mb_4M_x_16_at_81_MHz", "MAKER_C_64Mb_4M_x_16_at_100_MHz", "MAKER_C_64Mb_8M_x_8_at_81_MHz",
     "MAKER_C_64Mb_8M_x_8_at_100_MHz", "MAKER_C_128Mb_16M_x_8_at_81_MHz",
     "MAKER_C_128Mb_16M_x_8_at_100_MHz"}};
// The fallback entry "default" comes last, at 9, whereas sdram_part_names has its special entry
// "randomly-generated" first, at 0.
const Keyword_table<10> sdram_geometry_names = {
    {"1_11_8", "1_11_9", "1_13_8", "1_13_9", "2_12_8", "2_12_9", "2_12_10", "2_13_9", "2_13_10", "default"}};
// The unsupported entries occupy 22 to 24 and keep "default" at 25. Some texts also occur in
// ref_cmd_type_names with another value: r_fifo_rd is 16 here and 5 there, so an index means
// something only together with its table.
const Keyword_table<26> uword_kind_names = {
    {"alu",     "alu_shf",      "find_bset",    "load_bset_result", "csr",    "ctx_arb",  "dbl_shf",
     "br_xxx",  "br_bit",       "br_byte",      "br_sig",           "immed",  "ld_field", "sram",
     "scratch", "sdram",        "r_fifo_rd",    "t_fifo_wr",        "hash",   "fast_wr",  "nop",
     "pci",     "unsupported3", "unsupported4", "unsupported5",     "default"}};
// Must stay in the order of enum Op_type in keywords.h.
const Keyword_table<6> op_type_names = {
    {"REG_OP", "ALU_BYPASS_OP", "WR_BYPASS_OP", "IMMED_OP", "NO_DEST_OP", "DEST_OP_IS_SRC_OP"}};
// Follows enum Reg_bank_kind, though the texts differ from the enumerators for the transfer banks:
// SRAM_XFER prints as "SRAM" and SDRAM_XFER as "SDRAM".
const Keyword_table<4> reg_bank_names = {{"GPR_A", "GPR_B", "SRAM", "SDRAM"}};
const Keyword_table<2> reg_type_names = {{"RELATIVE", "ABSOLUTE"}};
// The indices are the case labels of alu_shift_compute: "B-A" is case 2 and "+CARRY" case 14.
// INVALID_ALU_OP, 15, lands in its default branch and is reported.
const Keyword_table<16> alu_op_names = {{"+", "-", "B-A", "+4", "+8", "+16", "AND", "OR", "XOR", "+IFSIGN",
                                         "B", "~B", "~AND", "AND~", "+CARRY", "INVALID_ALU_OP"}};
// Must stay in the order of enum Shift_type in keywords.h.
const Keyword_table<6> shift_type_names = {
    {"LEFT_SHF", "IND_LEFT_SHF", "RIGHT_SHF", "IND_RIGHT_SHF", "LEFT_ROT", "RIGHT_ROT"}};
const Keyword_table<12> br_cc_names = {{"br", "br<0", "br<=0", "br=0", "br!=0", "br>0", "br>=0", "br=cout",
                                        "br!=cout", "br=ctx", "br!=ctx", "invalid_br_type"}};
// "invalid_br_type" is 2 here and in br_byte_names but 11 in br_cc_names, so the invalid value
// must be taken from the table in use.
const Keyword_table<3> br_bit_names = {{"br_bclr", "br_bset", "invalid_br_type"}};
const Keyword_table<3> br_byte_names = {{"br=byte", "br!=byte", "invalid_br_type"}};
const Keyword_table<4> branch_decision_names = {
    {"BRANCH_NOT_TAKEN", "BRANCH_TAKEN", "BRANCH_BOTH_WAYS", "INVALID_BRANCH_DECISION"}};
const Keyword_table<3> branch_guess_names = {
    {"BRANCH_NOT_GUESSED", "BRANCH_GUESSED", "INVALID_BRANCH_GUESS"}};
// The number in brackets equals the index.
const Keyword_table<4> deferment_names = {{"defer[0]", "defer[1]", "defer[2]", "defer[3]"}};
// For 0 to 16 the text is the index itself, so a count can be used directly; 17 is the invalid
// entry.
const Keyword_table<18> xfer_count_names = {{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11",
                                             "12", "13", "14", "15", "16", "invalid_xfer_cnt"}};
// "sig_done" twice on purpose: a lookup by name finds the first.
const Keyword_table<7> ctx_swap_names = {
    {"no_swap", "ctx_swap", "voluntary_swap", "sig_done", "sig_done", "can't swap", "invalid_swap_type"}};
const Keyword_table<4> ref_queue_names = {
    {"order_queue", "optimize_mem", "priority", "invalid_ref_queue_type"}};
// Cg_mem_ref's csr_type uses these positions: 1 is the auto pointer, whose write is journalled,
// and 4 to 7 select the hash multiplier halves.
const Keyword_table<9> csr_names = {{"SRAM_AUTO_BASE", "SRAM_AUTO_PTR", "SRAM_AUTO_END", "SRAM_TEST_MOD",
                                     "HASH_MULTIPLIER_48_LO", "HASH_MULTIPLIER_48_HI",
                                     "HASH_MULTIPLIER_64_LO", "HASH_MULTIPLIER_64_HI", "invalid_csr_type"}};
const Keyword_table<6> fast_wr_addr_names = {{"THREAD_DONE", "THREAD_DONE_INCR1", "THREAD_DONE_INCR2",
                                              "XMIT_VALIDATE", "SELF_DESTRUCT", "invalid_fast_wr_addr"}};
const Keyword_table<6> small_count_names = {{"0", "1", "2", "3", "4", "5"}};
const Keyword_table<2> endian_names = {{"big_endian", "little_endian"}};
const Keyword_table<7> immed_form_names = {
    {"immed", "immed_w0", "immed_w1", "immed_b0", "immed_b1", "immed_b2", "immed_b3"}};
const Keyword_table<5> signal_names = {{"sram", "sdram", "fbi", "voluntary", "invalid_signal"}};
// The value is a position, not a width: "48" is 0 and "64" is 1, the same coding Cg_mem_ref passes
// as the last argument of hash_unit_multiply.
const Keyword_table<3> hash_type_names = {{"48", "64", "invalid_hash_type"}};

// In this table and the one-entry tables below, 0 is the sole valid index.
const Keyword_table<1> unlock_completion_name = {{"unlock_completion_probability"}};
const Keyword_table<1> sdram_rmw_name = {{"sdram_rmw_probability"}};
const Keyword_table<1> flash_addr_gen_name = {{"flash_addr_gen_probability"}};
const Keyword_table<1> mac_addr_gen_name = {{"mac_addr_gen_probability"}};
const Keyword_table<1> sram_csr_addr_gen_name = {{"sram_csr_addr_gen_probability"}};
const Keyword_table<1> max_delay_name = {{"max_delay"}};
const Keyword_table<1> min_delay_name = {{"min_delay"}};
const Keyword_table<1> sdram_chain_name = {{"sdram_chain_probability"}};
