; cell_receive.uc: a chip's receive side on a bus switch's slave link. The
; switch drives the chip's own receive pins (the chip in 32-bit mode), one
; byte a cycle on each lane, while the chip presents receive addresses, and
; marks on fast_rx1 that its port holds a cell. Each request begins with a
; cell; the words after the cell's last byte carry nothing. Context 0 of
; the microengine:
;   - asks for R-FIFO element 0 (16 words) from fast port 1; the request
;     comes back cancelled (message 3 in bits 31:30 of the receive control
;     word) while the switch has nothing, and is asked again;
;   - copies the element to the next eight SDRAM quadwords from 0x1000 on
;     (the earlier word of each quadword in its low half).
; The other contexts end at once.

.areg req 0         ; the receive request: fast port 1, element 0
.areg sd 1          ; SDRAM quadword address of the next copy
.areg w 2           ; the receive control word
.areg x 3
.breg y 0
.breg four 1
.$reg $w0 0

    br!=ctx[0, others#]
    immed[x, 1]
    alu_shf[req, --, b, x, <<16]    ; fast port 1 (bit 16)
    immed[sd, 0x1000]
    immed[four, 4]
next#:
    alu[$w0, --, b, req]
    csr[write, $w0, rcv_req], ctx_swap
    ctx_arb[start_receive]
    csr[read, $w0, rcv_cntl], ctx_swap
    alu[w, --, b, $w0]
    alu_shf[x, --, b, w, >>30]
    immed[y, 3]
    alu[--, x, -, y]
    br=0[next#]                     ; cancelled: nothing was ready

    ; the element to SDRAM, four quadwords at a time (the ALU result before
    ; the reference selects the FIFO quadword)
    immed[x, 0]
    alu[--, --, b, x]
    sdram[r_fifo_rd, --, sd, 0, 4], ctx_swap
    alu[sd, sd, +, four]
    immed[x, 0x40]
    alu[--, --, b, x]
    sdram[r_fifo_rd, --, sd, 0, 4], ctx_swap
    alu[sd, sd, +, four]
    br[next#]

others#:
    ctx_arb[kill]
