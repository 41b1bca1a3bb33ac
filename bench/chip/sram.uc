; sram.uc: the per-cycle benchmark's workload with SRAM traffic. Every
; context of every microengine writes a longword to SRAM and reads it back,
; sleeping on each reference's signal, in a loop: the SRAM controller's
; queues, sequencer, pipes and pins and the SRAM pin checker stay busy.
.areg a 0
.areg v 1
.areg k 2
.$reg $x 0
.$reg $y 1

    immed[a, __uengine_id]
    alu_shf[a, --, b, a, <<4]       ; 16 words per microengine,
    alu[a, a, +, 16]                ; above the protected word 0
    immed[v, 0]
    immed[k, 0]
loop#:
    alu[v, v, +, 1]
    alu[$x, --, b, v]
    sram[write, $x, a, 0, 1], ctx_swap
    sram[read, $y, a, 0, 1], ctx_swap
    alu[k, k, -, 1]
    br!=0[loop#]
done#:
    ctx_arb[kill]
