; mem.uc: the per-cycle benchmark's workload of memory references waited
; for. Every context of every microengine writes a longword to SRAM and
; reads it back, does the same in the scratchpad, and writes and reads
; back a quadword in SDRAM, sleeping on each reference's signal, and
; counts the references that completed (n). The SRAM and SDRAM
; controllers, the FBI's scratchpad and reference queues, the command bus
; and the push and pull buses carry one reference after another.
.areg a 0
.areg s 1
.areg n 2
.areg d 3
.$reg $x 0
.$reg $y 1
.$$reg $$w 0
.$$reg $$v 1
.xfer_order $$w $$v

    immed[s, __uengine_id]
    alu_shf[d, --, b, s, <<3]       ; 8 quadwords per microengine
    alu_shf[s, --, b, s, <<4]       ; 16 words per microengine,
    alu[s, s, +, 16]                ; above the protected word 0
    immed[a, 0]
    immed[n, 0]
loop#:
    alu[a, a, +, 1]
    alu[$x, --, b, a]
    sram[write, $x, s, 0, 1], ctx_swap
    sram[read, $y, s, 0, 1], ctx_swap
    scratch[write, $x, s, 0, 1], ctx_swap
    scratch[read, $y, s, 0, 1], ctx_swap
    alu[$$w, --, b, a]
    alu[$$v, --, b, $y]
    sdram[write, $$w, d, 0, 1], ctx_swap
    sdram[read, $$w, d, 0, 1], ctx_swap
    alu[n, n, +, 6]
    br[loop#]
