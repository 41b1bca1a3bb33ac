; receive1.uc: the route lookup of the forwarding example (route_lookup.uc)
; over a list: context 0 looks up the SRAM word count at 0xFFF of
; destinations from 0x1000 on and writes each one's forwarding port to
; 0x2000 on, then 1 to word 0xFFE. The image takes the name receive1, one of
; the images rt_load_ucfile binds the route table's address in.
#include "route_lookup.uc"
.$reg $in 0
.$reg $out 1

    br=ctx[0, start#]
    ctx_arb[kill]
start#:
    immed[list, 0x1000]
    immed[results, 0x2000]
    immed[addr, 0xFFF]
    sram[read, $in, addr, 0, 1], ctx_swap
    alu[count, --, b, $in]
    route_lookup_setup
    alu[--, --, b, count]
    br=0[finish#]

next#:
    sram[read, $in, list, 0, 1], ctx_swap
    alu[dest, --, b, $in]
    route_lookup
    alu[$out, --, b, $$r0]
    sram[write, $out, results, 0, 1], ctx_swap
    alu[list, list, +, 1]
    alu[results, results, +, 1]
    alu[count, count, -, 1]
    br!=0[next#]

finish#:
    immed[$out, 1]
    immed[addr, 0xFFE]
    sram[write, $out, addr, 0, 1], ctx_swap
    ctx_arb[kill]
