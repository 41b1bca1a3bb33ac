; engine1.uc: each context of microengine 1 doubles 1 eight times (256)
; into its A-bank register 0 and then gives up the pipeline for good.
.areg v 0
.breg n 0

    immed[v, 1]
    immed[n, 8]
again#:
    alu_shf[v, --, b, v, <<1]
    alu[n, n, -, 1]
    br!=0[again#]
    ctx_arb[kill]
