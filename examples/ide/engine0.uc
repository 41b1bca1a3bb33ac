; engine0.uc: each context of microengine 0 adds 1 + 2 + ... + 10 into its
; A-bank register 0 and then, at done#, gives up the pipeline for good.
.areg sum 0
.breg k 0

    immed[sum, 0]
    immed[k, 10]
loop#:
    alu[sum, sum, +, k]
    alu[k, k, -, 1]
    br!=0[loop#]
done#:
    ctx_arb[kill]
