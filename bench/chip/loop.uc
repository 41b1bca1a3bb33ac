; loop.uc: the per-cycle benchmark's workload. Every context of every
; microengine runs this seven-word loop: ALU work, a voluntary context swap
; and a conditional branch that is taken for about four billion turns.
.areg a 0
.breg b 0
.areg c 1
.breg d 1
.areg k 2

    immed[k, 0]
loop#:
    alu[a, a, +, 1]
    alu[b, a, +, b]
    alu[c, b, xor, a]
    ctx_arb[voluntary]
    alu[d, --, b, c]
    alu[k, k, -, 1]
    br!=0[loop#]
done#:
    ctx_arb[kill]
