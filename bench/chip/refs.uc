; refs.uc: the per-cycle benchmark's workload with memory references.
; Every context of every microengine writes one longword to SRAM, one to
; the scratchpad and one quadword to SDRAM per turn of its loop, without
; waiting for them to complete, and gives up the pipeline: the latches,
; the FBI's arbiter, the command bus and the meta tags stay busy.
.areg a 0
.areg k 2
.$reg $x 0
.$$reg $$y 0
.$$reg $$z 1
.xfer_order $$y $$z

    immed[$x, 0x9ABC]               ; the SRAM controller and the FBI pull it
    immed[$$y, 0x1234]              ; the SDRAM controller pulls what it writes
    immed[$$z, 0x5678]
    immed[k, 0]
loop#:
    alu[a, a, +, 1]
    sram[write, $x, a, 0, 1]
    scratch[write, $x, a, 0, 1]
    sdram[write, $$y, a, 0, 1]
    ctx_arb[voluntary]
    alu[k, k, -, 1]
    br!=0[loop#]
done#:
    ctx_arb[kill]
