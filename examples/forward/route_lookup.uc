; route_lookup.uc: the longest-prefix lookup of the forwarding examples on
; the tables that chipsim's route functions keep (rt_init, rt_add): hi64k
; at SRAM word 0x20000 (by destination bits 31..16), hi256 at 0x30000 (bits
; 31..24), the trie blocks from 0x30100, the routes in SDRAM at
; route_table_base (bound by rt_load_ucfile, in quadwords). A trie entry
; holds a route offset in its upper half and the next block's offset in
; its lower half; the longest match is the deepest route met on the hi64k
; path, else on the hi256 path, else route entry 0, whose port reads
; 0xFFFFFFFF.
;
; route_lookup_setup loads the tables' addresses and masks into registers;
; route_lookup then takes the destination in dest and leaves the route
; entry's first word (the port) in $$r0. A program expands each once.
.import_var route_table_base
; An SDRAM read fills two transfer registers per quadword: word 0 of a
; route entry lands in $$r0, word 1 (unused here) in $$r1.
.$$reg $$r0 0
.$$reg $$r1 1
.$$reg $$r2 2
.$$reg $$r3 3
.xfer_order $$r0 $$r1 $$r2 $$r3

#macro route_lookup_setup
    immed_w1[hi64k, 0x2]
    immed_w1[hi256, 0x3]
    immed[t, 0x100]
    alu[trie, hi256, +, t]
    immed[mask16, 0xFFFF]
    immed[mask4, 0xF]
    immed[tables, route_table_base]
#endm

#macro route_lookup
    ; the hi64k path: prefixes of 17 to 32 bits
    alu_shf[t, --, b, dest, >>16]
    alu[addr, hi64k, +, t]
    sram[read, $in, addr, 0, 1], ctx_swap
    alu[e, --, b, $in]
    alu_shf[a_route, --, b, e, >>16]
    alu[blk, e, and, mask16]
    ; level at shift 12
    br=0[a_end#]
    alu_shf[t, --, b, dest, >>12]
    alu[t, t, and, mask4]
    alu[addr, trie, +, blk]
    alu[addr, addr, +, t]
    sram[read, $in, addr, 0, 1], ctx_swap
    alu[e, --, b, $in]
    alu_shf[r, --, b, e, >>16]
    br=0[a_0_keep#]
    alu[a_route, --, b, r]
a_0_keep#:
    alu[blk, e, and, mask16]
    ; level at shift 8
    br=0[a_end#]
    alu_shf[t, --, b, dest, >>8]
    alu[t, t, and, mask4]
    alu[addr, trie, +, blk]
    alu[addr, addr, +, t]
    sram[read, $in, addr, 0, 1], ctx_swap
    alu[e, --, b, $in]
    alu_shf[r, --, b, e, >>16]
    br=0[a_1_keep#]
    alu[a_route, --, b, r]
a_1_keep#:
    alu[blk, e, and, mask16]
    ; level at shift 4
    br=0[a_end#]
    alu_shf[t, --, b, dest, >>4]
    alu[t, t, and, mask4]
    alu[addr, trie, +, blk]
    alu[addr, addr, +, t]
    sram[read, $in, addr, 0, 1], ctx_swap
    alu[e, --, b, $in]
    alu_shf[r, --, b, e, >>16]
    br=0[a_2_keep#]
    alu[a_route, --, b, r]
a_2_keep#:
    alu[blk, e, and, mask16]
    ; level at shift 0
    br=0[a_end#]
    alu_shf[t, --, b, dest, >>0]
    alu[t, t, and, mask4]
    alu[addr, trie, +, blk]
    alu[addr, addr, +, t]
    sram[read, $in, addr, 0, 1], ctx_swap
    alu[e, --, b, $in]
    alu_shf[r, --, b, e, >>16]
    br=0[a_3_keep#]
    alu[a_route, --, b, r]
a_3_keep#:
    alu[blk, e, and, mask16]
a_end#:
    alu[route, --, b, a_route]
    br!=0[found#]

    ; the hi256 path: prefixes of 1 to 16 bits
    alu_shf[t, --, b, dest, >>24]
    alu[addr, hi256, +, t]
    sram[read, $in, addr, 0, 1], ctx_swap
    alu[e, --, b, $in]
    alu_shf[b_route, --, b, e, >>16]
    alu[blk, e, and, mask16]
    ; level at shift 20
    br=0[b_end#]
    alu_shf[t, --, b, dest, >>20]
    alu[t, t, and, mask4]
    alu[addr, trie, +, blk]
    alu[addr, addr, +, t]
    sram[read, $in, addr, 0, 1], ctx_swap
    alu[e, --, b, $in]
    alu_shf[r, --, b, e, >>16]
    br=0[b_0_keep#]
    alu[b_route, --, b, r]
b_0_keep#:
    alu[blk, e, and, mask16]
    ; level at shift 16
    br=0[b_end#]
    alu_shf[t, --, b, dest, >>16]
    alu[t, t, and, mask4]
    alu[addr, trie, +, blk]
    alu[addr, addr, +, t]
    sram[read, $in, addr, 0, 1], ctx_swap
    alu[e, --, b, $in]
    alu_shf[r, --, b, e, >>16]
    br=0[b_1_keep#]
    alu[b_route, --, b, r]
b_1_keep#:
    alu[blk, e, and, mask16]
b_end#:
    alu[route, --, b, b_route]

found#:
    ; word 0 of the route entry: the low half of its first quadword
    alu_shf[t, --, b, route, >>1]
    alu[addr, tables, +, t]
    sdram[read, $$r0, addr, 0, 1], ctx_swap
#endm
