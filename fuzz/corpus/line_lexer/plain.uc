lab#:
; a comment
    alu[a, b, +, c], defer[1] ; add
    br!=0[lab#]
    sram[read, $xfer0, a, 0, 1], ctx_swap
    immed[a, 0x1F]
