; sparse.uc: each context counts down a while, then writes a longword to
; SRAM and sleeps on its signal, again and again: between the references
; the command bus stands still long enough for the SDRAM controller to
; rest, and each reference moves the bus under it.
.areg a 0
.areg k 1
.$reg $x 0

    immed[a, __uengine_id]
    alu_shf[a, --, b, a, <<4]
loop#:
    immed[k, 40]
wait#:
    alu[k, k, -, 1]
    br!=0[wait#]
    alu[$x, --, b, a]
    sram[write, $x, a, 0, 1], ctx_swap
    br[loop#]
