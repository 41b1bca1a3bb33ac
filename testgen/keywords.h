// The generator's enumerations by name: the index of a text is the value.
// The same tables name the Distributions, give the characteristic file its
// keywords and print values in the generated sources.
#pragma once

#include <cstddef>

template <std::size_t N>
struct Keyword_table {
    const char* names[N];
    static constexpr int size = static_cast<int>(N);
    const char* const* data() const { return names; }
    const char* operator[](int i) const { return names[i]; }
};

// The first index whose text equals word exactly; -1 when none does.
int keyword_index(const char* const* table, int size, const char* word);

template <std::size_t N>
int keyword_index(const Keyword_table<N>& t, const char* word)
{
    return keyword_index(t.names, t.size, word);
}

extern const Keyword_table<22> ref_cmd_type_names;
extern const Keyword_table<10> pci_cmd_names;
extern const Keyword_table<11> pci_behavior_names;
extern const Keyword_table<9> pcit_key_names;
extern const Keyword_table<28> gen_char_key_names;
extern const Keyword_table<3> op_gen_key_names;
extern const Keyword_table<2> shift_gen_key_names;
extern const Keyword_table<15> sdram_part_names;
extern const Keyword_table<10> sdram_geometry_names;
extern const Keyword_table<26> uword_kind_names;
extern const Keyword_table<6> op_type_names;
extern const Keyword_table<4> reg_bank_names;
extern const Keyword_table<2> reg_type_names;
extern const Keyword_table<16> alu_op_names;
extern const Keyword_table<6> shift_type_names;
extern const Keyword_table<12> br_cc_names;
extern const Keyword_table<3> br_bit_names;
extern const Keyword_table<3> br_byte_names;
extern const Keyword_table<4> branch_decision_names;
extern const Keyword_table<3> branch_guess_names;
extern const Keyword_table<4> deferment_names;
extern const Keyword_table<18> xfer_count_names;
extern const Keyword_table<7> ctx_swap_names;
extern const Keyword_table<4> ref_queue_names;
extern const Keyword_table<9> csr_names;
extern const Keyword_table<6> fast_wr_addr_names;
extern const Keyword_table<6> small_count_names;
extern const Keyword_table<2> endian_names;
extern const Keyword_table<7> immed_form_names;
extern const Keyword_table<5> signal_names;
extern const Keyword_table<3> hash_type_names;

// The one name of each one-entry Distribution.
extern const Keyword_table<1> unlock_completion_name;
extern const Keyword_table<1> sdram_rmw_name;
extern const Keyword_table<1> flash_addr_gen_name;
extern const Keyword_table<1> mac_addr_gen_name;
extern const Keyword_table<1> sram_csr_addr_gen_name;
extern const Keyword_table<1> max_delay_name;
extern const Keyword_table<1> min_delay_name;
extern const Keyword_table<1> sdram_chain_name;

// Values the code names often.
enum Op_type { REG_OP, ALU_BYPASS_OP, WR_BYPASS_OP, IMMED_OP, NO_DEST_OP, DEST_OP_IS_SRC_OP };
enum Reg_bank_kind { GPR_A, GPR_B, SRAM_XFER, SDRAM_XFER };
enum Reg_type { RELATIVE, ABSOLUTE };
enum Shift_type { LEFT_SHF, IND_LEFT_SHF, RIGHT_SHF, IND_RIGHT_SHF, LEFT_ROT, RIGHT_ROT };
