; cell_send.uc: a chip's transmit side towards a bus switch (the chip in
; 32-bit mode: one 32-bit word a cycle on fdat_hi, whose lane 0, bits 7:0,
; feeds the link's first input segment). Context 0 of the microengine:
;   - first, when scratchpad word 0x3F2 is not 0 (one chip of the switch
;     does it), writes the switch's mode register in-band, a packet of two
;     words (register, value): 0x40, enabled (the port select stays 0, so
;     ports 0 and 4 are the ports the links' receive pins show on lane 0);
;   - then sends packets 0, 1, 2, ... as cells of one T-FIFO element each
;     (eight quadwords, sixteen words): a header (0xC0 or the virtual queue,
;     the packet number mod 16), a route (the scratchpad word 0x3F0: the
;     output port in bits 7:5) and fourteen body bytes (the packet number's
;     low and high bytes, then (number + i) mod 256 for byte i = 4..15 of
;     the cell), the byte of each word in bits 7:0;
;   - stops after as many packets as scratchpad word 0x3F1 says.
; Each cell is staged in SDRAM at 0x100 and moved into the next T-FIFO
; element (the transmit machine sends the elements in turn, 0 to 15; the
; register write takes element 0). The receiver takes one cell a request and
; a switch port queues no more than eight cells, so the cells leave with
; room between them: after each, the context waits on a few scratchpad
; reads. The other contexts end at once.

.areg n 0           ; number of the packet being sent
.areg a 1           ; SDRAM staging quadword address
.areg x 2
.areg v 3
.areg elem 4        ; next T-FIFO element
.breg route 0
.breg limit 1
.breg ff 2
.breg t 3
.breg one 4
.breg fifteen 5
.$$reg $$x0 0
.$$reg $$x1 1
.$$reg $$x2 2
.$$reg $$x3 3
.xfer_order $$x0 $$x1 $$x2 $$x3
.$reg $w0 0
.$reg $w1 1
.$reg $in 2

    br!=ctx[0, others#]
    immed[x, 0x3F0]
    scratch[read, $in, x, 0, 1], ctx_swap
    alu[route, --, b, $in]
    immed[x, 0x3F1]
    scratch[read, $in, x, 0, 1], ctx_swap
    alu[limit, --, b, $in]
    immed[ff, 0xFF]
    immed[one, 1]
    immed[fifteen, 15]
    immed[n, 0]
    immed[a, 0x100]
    immed[elem, 0]
    immed[x, 0x3F2]
    scratch[read, $in, x, 0, 1], ctx_swap
    alu[--, --, b, $in]
    br=0[cell#]                     ; another chip writes the registers

    ; the register write: one quadword, both words valid, start and end of
    ; packet
    immed[$w0, 0x18]                ; mode
    immed[$w1, 0x40]
    immed[x, 0]
    t_fifo_wr[$w0, x, 0, 1], ctx_swap
    immed[$w0, 0x1F00]
    immed[$w1, 0]
    immed[x, 128]
    t_fifo_wr[$w0, x, 0, 1], ctx_swap
    fast_wr[0, xmit_validate]
    immed[elem, 1]

cell#:
    alu[--, n, -, limit]
    br=0[done#]
    ; words 0-3: header, route, the number's two bytes
    alu[v, n, and, fifteen]
    immed[t, 0xC0]
    alu[$$x0, v, or, t]
    alu[$$x1, --, b, route]
    alu[$$x2, n, and, ff]
    alu_shf[v, --, b, n, >>8]
    alu[$$x3, v, and, ff]
    sdram[write, $$x0, a, 0, 2], ctx_swap
    ; words 4-15: (n + i) mod 256
    immed[t, 4]
    alu[v, n, +, t]
#define_eval WORD 4
#while WORD < 16
    alu[$$x0, v, and, ff]
    alu[v, v, +, one]
    alu[$$x1, v, and, ff]
    alu[v, v, +, one]
    alu[$$x2, v, and, ff]
    alu[v, v, +, one]
    alu[$$x3, v, and, ff]
    alu[v, v, +, one]
    immed[x, (0x100 + WORD / 2)]
    sdram[write, $$x0, x, 0, 2], ctx_swap
#define_eval WORD (WORD + 4)
#endloop
    ; SDRAM to the T-FIFO element: its quadwords 8 * elem on
    alu_shf[x, --, b, elem, <<7]
    alu[--, --, b, x]
    sdram[t_fifo_wr, --, a, 0, 4], ctx_swap
    immed[t, 0x40]
    alu[x, x, +, t]
    immed[v, 0x104]
    alu[--, --, b, x]
    sdram[t_fifo_wr, --, v, 0, 4], ctx_swap
    ; eight quadwords, the last one whole, start and end of packet
    immed[$w0, 0xFF00]
    immed[$w1, 0]
    alu_shf[x, --, b, elem, <<1]
    immed[t, 128]
    alu[x, x, +, t]
    t_fifo_wr[$w0, x, 0, 1], ctx_swap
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
    alu[elem, elem, +, one]
    alu[elem, elem, and, fifteen]
    alu[n, n, +, one]
    ; room before the next cell
    immed[x, 0x3F0]
#define_eval PAUSE 0
#while PAUSE < 6
    scratch[read, $in, x, 0, 1], ctx_swap
#define_eval PAUSE (PAUSE + 1)
#endloop
    br[cell#]

done#:
others#:
    ctx_arb[kill]
