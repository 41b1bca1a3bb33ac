; loopback.uc: sends every packet that arrives on ZE Rav port 0 of device 0
; back out of the same port, unchanged and in order. One context of one
; microengine does all of it:
;   - asks the receive machine for the next 64-byte part of a packet (one
;     R-FIFO element, port 0) and waits until it has arrived;
;   - copies the element from the R-FIFO through SDRAM into the next T-FIFO
;     element (the transmit machine sends the elements in turn, 0 to 15);
;   - turns the part's receive control word (start and end of packet,
;     bytes - 1 in bits 7:2) into the element's transmit control word
;     (quadwords - 1 in bits 15:13, valid bytes of the last quadword - 1 in
;     bits 12:10, start in bit 8, end in bit 9) and validates the element.
; The sixteen T-FIFO elements are written by sixteen copies of the part's
; code, since the element of xmit_validate is a constant. The other three
; contexts, which a debug session's start-up starts too, end at once.
; Both control words count bytes and quadwords alike in either bus mode, so
; the code runs unchanged on the 64-bit bus and on the 32-bit one.

.areg req 0         ; the receive request: port 0, one element, element 0
.areg sd 1          ; SDRAM quadword address of the part on its way
.areg w 2           ; the part's receive control word
.areg x 3
.areg z 4
.breg t 0
.breg y 1
.breg ctl 2
.$reg $w0 0
.$reg $w1 1

    br!=ctx[0, others#]
    immed[req, 0]
loop#:
#define_eval ELEM 0
#while ELEM < 16
#define_eval TFIFO_Q (ELEM * 128)
#define_eval TFIFO_Q4 (ELEM * 128 + 64)
#define_eval TFIFO_CTL (128 + 2 * ELEM)
    ; receive the next part into R-FIFO element 0
    alu[$w0, --, b, req]
    csr[write, $w0, rcv_req], ctx_swap
    ctx_arb[start_receive]
    csr[read, $w0, rcv_cntl], ctx_swap
    alu[w, --, b, $w0]

    ; R-FIFO element 0 to SDRAM 0x1000 (eight quadwords, four at a time;
    ; the ALU result before the reference selects the FIFO quadword)
    immed[sd, 0x1000]
    immed[x, 0]
    alu[--, --, b, x]
    sdram[r_fifo_rd, --, sd, 0, 4], ctx_swap
    immed[sd, 0x1004]
    immed[x, 0x40]
    alu[--, --, b, x]
    sdram[r_fifo_rd, --, sd, 0, 4], ctx_swap

    ; SDRAM to the T-FIFO element
    immed[sd, 0x1000]
    immed[x, TFIFO_Q]
    alu[--, --, b, x]
    sdram[t_fifo_wr, --, sd, 0, 4], ctx_swap
    immed[sd, 0x1004]
    immed[x, TFIFO_Q4]
    alu[--, --, b, x]
    sdram[t_fifo_wr, --, sd, 0, 4], ctx_swap

    ; the transmit control word from the receive control word
    alu_shf[x, --, b, w, >>2]
    immed[y, 0x3F]
    alu[x, x, and, y]               ; bytes - 1
    immed[y, 7]
    alu[y, x, and, y]
    alu_shf[ctl, --, b, y, <<10]    ; valid bytes of the last quadword - 1
    alu_shf[t, --, b, x, >>3]
    alu_shf[z, --, b, t, <<13]      ; quadwords - 1
    alu[ctl, z, or, ctl]
    immed[y, 3]
    alu[y, w, and, y]
    alu_shf[z, --, b, y, <<8]       ; start and end of packet
    alu[ctl, z, or, ctl]

    alu[$w0, --, b, ctl]
    immed[$w1, 0]
    immed[x, TFIFO_CTL]
    t_fifo_wr[$w0, x, 0, 1], ctx_swap
    fast_wr[ELEM, xmit_validate]
#define_eval ELEM (ELEM + 1)
#endloop
    br[loop#]

others#:
    ctx_arb[kill]
