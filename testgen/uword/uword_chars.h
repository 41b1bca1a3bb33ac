// The characteristic record of one uword kind: every Distribution and
// operand generator the kind draws an instruction's fields from. A slot
// left empty means the kind does not use it.
#pragma once

#include <memory>

#include "testgen/distribution.h"
#include "testgen/uword/op_gen.h"

class Cg_out;

class Uword_gen_chars {
public:
    // Distribution slots by their characteristic-file key (gen_char_key_names).
    enum Key {
        WEIGHT,
        SRC_OP,
        DEST_OP,
        SRC_DEST_OP,
        ALU_OP,
        SHFT_OP,
        DEFERMENT,
        BR_TAKEN,
        BR_GUESSED,
        REF_CMD_TYPE,
        XFER_REG_CNT,
        FIFO_XFER_REG_CNT,
        REF_QUEUE,
        CONTEXT_SWAP,
        HASH_TYPE,
        CSR_TYPE,
        UNLK_COMPLETION,
        SDRAM_RMW_PROB,
        SDRAM_CHAIN_PROB,
        SDRAM_LITTLE_ENDIAN_PROB,
        FAST_WR_ADDR,
        FLASH_ADDR_GEN,
        MAC_ADDR_GEN,
        SRAM_CSR_ADDR_GEN,
        AMBA_ISSUE_DELAY_MIN,
        AMBA_ISSUE_DELAY_MAX,
        TRDY_DELAY,
        SPEC_BEHAVIOR,
        KEYS
    };

    std::unique_ptr<Op_gen> src_op, dest_op, src_dest_op;
    std::unique_ptr<Shift_op_gen> shift_op;
    std::unique_ptr<Distribution> dist[KEYS];  // ALU_OP and the keys after SHFT_OP
    std::unique_ptr<Distribution> br_type;     // not set from the file
    std::unique_ptr<Distribution> immed_type;  // not set from the file
    std::unique_ptr<Distribution> spare;       // neither set nor printed

    Distribution* slot(Key k) const { return dist[k].get(); }
    // Deep copies of every slot but UNLK_COMPLETION, which only the sram
    // kind makes for itself.
    std::unique_ptr<Uword_gen_chars> clone() const;
    void print(Cg_out& out, const char* title) const;
};
