; ends.uc: every context counts once and ends; woken again, it counts once
; more and ends again. The engines it runs on then idle with nothing in
; flight.
.areg a 0

again#:
    alu[a, a, +, 1]
    ctx_arb[kill]
    br[again#]
