; sdram.uc: one thread writes SDRAM and reads it back through the SDRAM
; controller: one quadword, a burst of two, a chained write and read, and a
; partial write (byte enables 0x0F) that the controller does as a
; read-modify-write. Each reference but the chained write waits for its
; signal (ctx_swap). Expected: sdram[0x100] = 0x000022220000AAAA,
; sdram[0x108] = 0x0000444400003333, sdram[0x109] = 0x0000666600005555,
; sdram[0x110] = 0x0000888800007777; read registers 0x3333 0x4444 0x7777 0x8888.
.areg a 0
.areg m 1
.areg done 2
.$$reg $$x0 0
.$$reg $$x1 1
.$$reg $$x2 2
.$$reg $$x3 3
.xfer_order $$x0 $$x1 $$x2 $$x3

    br=ctx[0, go#]
    ctx_arb[kill]                   ; only context 0 works
go#:
    immed[a, 0x100]
    immed[$$x0, 0x1111]
    immed[$$x1, 0x2222]
    sdram[write, $$x0, a, 0, 1], ctx_swap           ; sdram[0x100] = 0x0000222200001111

    immed[a, 0x108]
    immed[$$x0, 0x3333]
    immed[$$x1, 0x4444]
    immed[$$x2, 0x5555]
    immed[$$x3, 0x6666]
    sdram[write, $$x0, a, 0, 2], ctx_swap           ; a burst: sdram[0x108], sdram[0x109]
    sdram[read, $$x0, a, 0, 2], ctx_swap            ; back into read registers 0 to 3

    immed[a, 0x110]
    immed[$$x0, 0x7777]
    immed[$$x1, 0x8888]
    sdram[write, $$x0, a, 0, 1], chain_ref          ; a chained pair: the read
    sdram[read, $$x2, a, 0, 1], ctx_swap            ; follows the write

    immed[a, 0x100]
    immed[$$x0, 0xAAAA]
    immed[m, 0x8780]                                ; byte enables 0x0F in bits 14:7
    alu[--, --, b, m]                               ; the indirect word: the ALU result
    sdram[write, $$x0, a, 0, 1], indirect_ref, ctx_swap   ; of the word just before

    immed[done, 1]
    ctx_arb[kill]
