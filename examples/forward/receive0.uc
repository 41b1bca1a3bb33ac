; receive0.uc: the forwarding program. Context 0 of the microengine takes
; each packet that MAC 0 port 0 delivers (up to 64 bytes, one receive
; request), puts it in SDRAM, reads its IPv4 destination (bytes 30..33),
; looks it up in the route table (route_lookup.uc) and sends the packet
; out on MAC 0 at the port the route names, through the next of the 16
; transmit FIFO elements. A packet without a route is dropped. It takes as
; many packets as scratchpad word 0x3FE says; after each one the count of
; packets taken stands in scratchpad word 0x3FF.
;
; The image takes its name, receive0, from the file: rt_load_ucfile binds
; the route table's address in it.
#include "route_lookup.uc"
.$reg $in 0
.$reg $out 1
.$reg $w0 2
.$reg $w1 3

    br=ctx[0, start#]
    ctx_arb[kill]
start#:
    route_lookup_setup
    ; receive request: elements 0 and 1, port 0 of MAC 0, this context
    immed[req, 0x8000]
    immed[t, 0x40]
    alu_shf[t, --, b, t, <<16]
    alu[req, req, or, t]
    immed[buf, 0x1000]               ; the packet's SDRAM quadwords
    immed[buf4, 0x1004]
    immed[destq, 0x1003]             ; bytes 24..39
    immed[elem, 0]                   ; next transmit FIFO element
    immed[taken, 0]
    immed[countw, 0x3FF]
    immed[t, 0x3FE]
    scratch[read, $in, t, 0, 1], ctx_swap
    alu[limit, --, b, $in]
    alu[--, --, b, limit]
    br=0[finish#]

packet#:
    alu[$w0, --, b, req]
    csr[write, $w0, rcv_req], ctx_swap
    ctx_arb[start_receive]
    csr[read, $w0, rcv_cntl], ctx_swap
    ; the receive FIFO's quadwords 0..7 into SDRAM, four at a time
    immed[t, 0]
    alu[--, --, b, t]
    sdram[r_fifo_rd, --, buf, 0, 4], ctx_swap
    immed[t, 0x40]
    alu[--, --, b, t]
    sdram[r_fifo_rd, --, buf4, 0, 4], ctx_swap

    ; the destination: bytes 30, 31 end quadword 3, bytes 32, 33 start
    ; quadword 4 (the earlier byte high in each word)
    sdram[read, $$r0, destq, 0, 2], ctx_swap
    alu_shf[hi, --, b, $$r1, <<16]
    alu_shf[lo, --, b, $$r2, >>16]
    alu[dest, hi, or, lo]
    route_lookup
    alu[port, --, b, $$r0]
    br_bset[port, 31, counted#]      ; no route: dropped

    ; into the transmit FIFO element: its quadwords 8 * elem on
    alu_shf[tq, --, b, elem, <<7]
    alu[--, --, b, tq]
    sdram[t_fifo_wr, --, buf, 0, 4], ctx_swap
    immed[t, 0x40]
    alu[tq, tq, +, t]
    alu[--, --, b, tq]
    sdram[t_fifo_wr, --, buf4, 0, 4], ctx_swap
    ; its control word: eight quadwords, the last one whole, start and
    ; end of packet, the port
    immed[ctl, 0xFF00]
    alu[$w0, ctl, or, port]
    immed[$w1, 0]
    alu_shf[ca, --, b, elem, <<1]
    immed[t, 128]
    alu[ca, ca, +, t]
    t_fifo_wr[$w0, ca, 0, 1], ctx_swap
    br=byte[elem, 0, 0, valid0#]
    br=byte[elem, 0, 1, valid1#]
    br=byte[elem, 0, 2, valid2#]
    br=byte[elem, 0, 3, valid3#]
    br=byte[elem, 0, 4, valid4#]
    br=byte[elem, 0, 5, valid5#]
    br=byte[elem, 0, 6, valid6#]
    br=byte[elem, 0, 7, valid7#]
    br=byte[elem, 0, 8, valid8#]
    br=byte[elem, 0, 9, valid9#]
    br=byte[elem, 0, 10, valid10#]
    br=byte[elem, 0, 11, valid11#]
    br=byte[elem, 0, 12, valid12#]
    br=byte[elem, 0, 13, valid13#]
    br=byte[elem, 0, 14, valid14#]
    br=byte[elem, 0, 15, valid15#]
valid0#:
    fast_wr[0, xmit_validate]
    br[sent#]
valid1#:
    fast_wr[1, xmit_validate]
    br[sent#]
valid2#:
    fast_wr[2, xmit_validate]
    br[sent#]
valid3#:
    fast_wr[3, xmit_validate]
    br[sent#]
valid4#:
    fast_wr[4, xmit_validate]
    br[sent#]
valid5#:
    fast_wr[5, xmit_validate]
    br[sent#]
valid6#:
    fast_wr[6, xmit_validate]
    br[sent#]
valid7#:
    fast_wr[7, xmit_validate]
    br[sent#]
valid8#:
    fast_wr[8, xmit_validate]
    br[sent#]
valid9#:
    fast_wr[9, xmit_validate]
    br[sent#]
valid10#:
    fast_wr[10, xmit_validate]
    br[sent#]
valid11#:
    fast_wr[11, xmit_validate]
    br[sent#]
valid12#:
    fast_wr[12, xmit_validate]
    br[sent#]
valid13#:
    fast_wr[13, xmit_validate]
    br[sent#]
valid14#:
    fast_wr[14, xmit_validate]
    br[sent#]
valid15#:
    fast_wr[15, xmit_validate]
    br[sent#]
sent#:
    alu[elem, elem, +, 1]
    alu[elem, elem, and, mask4]

counted#:
    alu[taken, taken, +, 1]
    alu[$out, --, b, taken]
    scratch[write, $out, countw, 0, 1], ctx_swap
    alu[--, taken, -, limit]
    br!=0[packet#]
finish#:
    ctx_arb[kill]
