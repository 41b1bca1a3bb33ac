.areg a 4294967296
    alu[a, --, b, 1]
    ctx_arb[kill]
