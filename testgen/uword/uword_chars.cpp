#include "testgen/uword/uword_chars.h"

#include <string>

#include "testgen/cg_out.h"

std::unique_ptr<Uword_gen_chars> Uword_gen_chars::clone() const
{
    auto c = std::make_unique<Uword_gen_chars>();
    if (src_op)
        c->src_op = src_op->clone();
    if (dest_op)
        c->dest_op = dest_op->clone();
    if (src_dest_op)
        c->src_dest_op = src_dest_op->clone();
    if (shift_op)
        c->shift_op = shift_op->clone();
    for (int k = 0; k < KEYS; ++k)
        if (dist[k] && k != UNLK_COMPLETION)
            c->dist[k] = dist[k]->clone();
    if (br_type)
        c->br_type = br_type->clone();
    if (immed_type)
        c->immed_type = immed_type->clone();
    if (spare)
        c->spare = spare->clone();
    return c;
}

void Uword_gen_chars::print(Cg_out& out, const char* title) const
{
    out.comment_prefix();
    out.write(std::string(title) + "\n");
    ++out.indent;
    auto d = [&](const std::unique_ptr<Distribution>& p, const char* t) {
        if (p)
            p->print(out, t);
    };
    if (src_op)
        src_op->print(out, "Source operand generation characteristics (SRC_OP):  ");
    if (dest_op)
        dest_op->print(out, "Destination operand generation characteristics (DEST_OP):  ");
    if (src_dest_op)
        src_dest_op->print(out,
                           "Combined Source/Destination operand generation characteristics (DEST_OP):  ");
    d(dist[ALU_OP], "Probability distribution for ALU op generation (ALU_OP):  ");
    if (shift_op)
        shift_op->print(out, "Shift control generation characteristics (SHFT_OP):  ");
    d(br_type, "Branch condition generation characteristics (BR_TYPE):  ");
    d(dist[BR_TAKEN], "Branch taken generation characteristics (BR_TAKEN):  ");
    d(dist[BR_GUESSED], "Branch guessed generation characteristics (BR_GUESSED):  ");
    d(dist[DEFERMENT], "Branch deferment generation characteristics (DEFERMENT):  ");
    d(immed_type, "Immediate opcode type generation characteristics (IMMED_TYPE):  ");
    d(dist[REF_CMD_TYPE], "Mem cmd type generation characteristics (REF_CMD_TYPE):  ");
    d(dist[XFER_REG_CNT], "Transfer reg count generation characteristics (XFER_REG_CNT):  ");
    d(dist[FIFO_XFER_REG_CNT], "Fifo transfer reg count generation characteristics (FIFO_XFER_REG_CNT):  ");
    d(dist[FLASH_ADDR_GEN], "Flash addr generation (1/n probability; 0 disables it):  ");
    d(dist[MAC_ADDR_GEN], "MAC addr generation (1/n probability; 0 disables it):  ");
    d(dist[SRAM_CSR_ADDR_GEN], "SRAM CSR addr generation (1/n probability; 0 disables it):  ");
    d(dist[AMBA_ISSUE_DELAY_MIN], "Min amba xactor issue delay:  ");
    d(dist[AMBA_ISSUE_DELAY_MAX], "Max amba xactor issue delay:  ");
    d(dist[CONTEXT_SWAP], "Context-swap generation characteristics (CONTEXT_SWAP):  ");
    d(dist[REF_QUEUE], "Reference queue generation characteristics (REF_QUEUE):  ");
    d(dist[UNLK_COMPLETION],
      "Unlock completion decision (1/n probability to generation unlock seq) (UNLK_COMPLETION):  ");
    d(dist[HASH_TYPE], "48-bit/64-bit hash decision (HASH_TYPE):  ");
    d(dist[CSR_TYPE], "CSR register type decision (CSR_TYPE):  ");
    d(dist[SDRAM_RMW_PROB],
      "SDRAM read-modify-write decision (1/n probability to generate; 0 disables) (SDRAM_RMW_PROB):  ");
    d(dist[SDRAM_CHAIN_PROB],
      "SDRAM chained ref decision (1/n proability to generate; 0 disable) (SDRAM_CHAIN_PROB):  ");
    d(dist[SDRAM_LITTLE_ENDIAN_PROB],
      "SDRAM->T-FIFO endian alignment decision (SDRAM_LITTLE_ENDIAN_PROB):  ");
    d(dist[FAST_WR_ADDR], "FAST WRITE register generation characteristics (FAST_WR_ADDR):  ");
    d(dist[TRDY_DELAY], "TRDY delay:  ");
    d(dist[SPEC_BEHAVIOR], "PCI Slave Special Behavior:  ");
    out.comment_prefix();
    out.write("\n");
    --out.indent;
}
