; sram.uc: one thread writes a word to SRAM and reads it back.
;   - an immediate address and value,
;   - an SRAM write from a transfer register, sleeping until its signal,
;   - an SRAM read back into another transfer register, sleeping likewise,
;   - an ALU move of the word read into a GPR (B-bank register 0).
.areg addr 0
.areg value 1
.breg result 0
.$reg $out 0
.$reg $in 1

    immed[addr, 0x40]               ; SRAM longword 0x40
    immed[value, 0x1234]
    alu[$out, --, b, value]
    sram[write, $out, addr, 0, 1], ctx_swap
    sram[read, $in, addr, 0, 1], ctx_swap
    alu[result, --, b, $in]

done#:
    ctx_arb[voluntary]
    br[done#]
