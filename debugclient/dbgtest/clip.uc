; One microengine's loop: clear three registers, then give up the context
; and count them up, for ever.
start#:
    immed[r0, 0]
    immed[r1, 0]
    immed[r2, 0]
loop#:
    ctx_arb[voluntary]
    alu[r0, r0, +, 1]
    alu[r1, r1, +, 1]
    alu[r2, r2, +, 1]
    br[loop#]
kill_loop#:
    ctx_arb[kill]
