; svlib.uc: the memory and hash services of the harness's service-library
; clients (MemSv, HashSv), served by each context of the microengine it is
; placed on.
;
; Thread u (4 x microengine + context) waits for its inter-thread signal,
; reads the request from its mailbox A (SRAM words 100 + 4u .. 103 + 4u:
; header, three payload words), serves it and writes the reply into its
; mailbox B (SRAM words 1 + 4u .. 4 + 4u), then raises its IREG bit for the
; host. A header holds the service number (bits 7..0), the destination and
; source endpoint ids (15..8, 23..16), the transaction slot (26..24), the
; refused flag (27), the size class (29..28: 0 header only, 1 and 2 that
; many payload words) and the kind (31..30: 00 one-way, 10 two-way
; request, 11 reply). The reply keeps the service and the slot and swaps
; the ends.
;
; The service number is the entry's place in the one jump table below (the
; two table labels share its first word): the host's library finds it as
; the export's value.
;
; The requests (word addresses are SRAM longwords):
;   memsv_testandset#  bits, word address     -> the word before its bits were set
;   memsv_bzero#       byte count, byte address
;   memsv_bcopy#       byte count, source byte address, destination byte address
;   memsv_gather#      descriptor count, descriptor list (word address),
;                      destination (word address); a descriptor is a byte
;                      count and a byte address, copied one after the other
;   memsv_scatter#     descriptor count, source (word address), descriptor
;                      list (word address); the source is copied into each
;                      descriptor's area in turn
;   hashsv_ldmult48#   multiplier high word, low word (48 bits)
;   hashsv_ldmult64#   multiplier high word, low word
;   hashsv_exec48#     value high word, low word -> hash low word, high word
;                      (bits 47..32)
;   hashsv_exec64#     value high word, low word -> hash low word, high word
.$reg $m0 0
.$reg $m1 1
.$reg $m2 2
.$reg $m3 3
.$reg $d 4
.$reg $h0 6
.$reg $h1 7
.xfer_order $m0 $m1 $m2 $m3
.xfer_order $h0 $h1

.func_table memsv_# hashsv_#
.export_func twoway 0123 memsv_testandset# 2 1
.export_func twoway 0123 memsv_bzero# 2 0
.export_func twoway 0123 memsv_bcopy# 3 0
.export_func twoway 0123 memsv_gather# 3 0
.export_func twoway 0123 memsv_scatter# 3 0
.export_func twoway 0123 hashsv_ldmult48# 2 0
.export_func twoway 0123 hashsv_ldmult64# 2 0
.export_func twoway 0123 hashsv_exec48# 2 2
.export_func twoway 0123 hashsv_exec64# 2 2

    ; u = 4 x microengine + context; the mailboxes' first words
    immed[u, __uengine_id]
    alu_shf[u, --, b, u, <<2]
    br=ctx[0, have_u#]
    br=ctx[1, ctx1#]
    br=ctx[2, ctx2#]
    alu[u, u, +, 3]
    br[have_u#]
ctx1#:
    alu[u, u, +, 1]
    br[have_u#]
ctx2#:
    alu[u, u, +, 2]
have_u#:
    alu_shf[t, --, b, u, <<2]
    immed[mbox_a, 100]
    alu[mbox_a, mbox_a, +, t]
    alu[mbox_b, t, +, 1]
    immed[mask8, 0xFF]
    immed[keep, 0xFF]
    immed_w1[keep, 0x0700]            ; service and slot
    immed[zero, 0]
    immed[last, 9]                    ; the highest service number

wait#:
    ctx_arb[inter_thread]
    sram[read, $m0, mbox_a, 0, 4], ctx_swap
    alu[hdr, --, b, $m0]
    alu[a1, --, b, $m1]
    alu[a2, --, b, $m2]
    alu[a3, --, b, $m3]
    immed[r1, 0]
    immed[r2, 0]
    ; an acknowledgement or a reply from the host is not served (bit 30)
    br_bset[hdr, 30, wait#]
    ; a one-way request gets an acknowledgement, refused: no service here
    ; is one-way
    br_bclr[hdr, 31, refuse_one_way#]
    alu[svc, hdr, and, mask8]
    br=0[refuse#]
    alu[--, last, -, svc]
    br<0[refuse#]
    load_addr[t, memsv_#]
    alu[t, t, +, svc]
    rtn[t]

; ---- the table: the first word is no service
memsv_#:
hashsv_#:
    br[refuse#]
memsv_testandset#:
    br[testandset#]
memsv_bzero#:
    br[bzero#]
memsv_bcopy#:
    br[bcopy#]
memsv_gather#:
    br[gather#]
memsv_scatter#:
    br[scatter#]
hashsv_ldmult48#:
    br[ldmult48#]
hashsv_ldmult64#:
    br[ldmult64#]
hashsv_exec48#:
    br[exec48#]
hashsv_exec64#:
    br[exec64#]

; ---- the services
testandset#:
    alu[$d, --, b, a1]
    sram[bit_wr, $d, a2, 0, test_and_set_bits], ctx_swap
    alu[r1, --, b, $d]
    br[reply1#]

bzero#:
    alu_shf[n, --, b, a1, >>2]
    alu_shf[d, --, b, a2, >>2]
    alu[$d, --, b, zero]
    alu[--, --, b, n]
    br=0[reply0#]
bzero_loop#:
    sram[write, $d, d, 0, 1], ctx_swap
    alu[d, d, +, 1]
    alu[n, n, -, 1]
    br!=0[bzero_loop#]
    br[reply0#]

bcopy#:
    alu_shf[n, --, b, a1, >>2]
    alu_shf[s, --, b, a2, >>2]
    alu_shf[d, --, b, a3, >>2]
    load_addr[ret, reply0#]
    br[copy#]

gather#:
    alu[k, --, b, a1]
    alu[list, --, b, a2]
    alu[d, --, b, a3]
gather_next#:
    alu[--, --, b, k]
    br=0[reply0#]
    sram[read, $m0, list, 0, 2], ctx_swap
    alu_shf[n, --, b, $m0, >>2]
    alu_shf[s, --, b, $m1, >>2]
    load_addr[ret, gather_back#]
    br[copy#]
gather_back#:
    alu[list, list, +, 2]
    alu[k, k, -, 1]
    br[gather_next#]

scatter#:
    alu[k, --, b, a1]
    alu[s, --, b, a2]
    alu[list, --, b, a3]
scatter_next#:
    alu[--, --, b, k]
    br=0[reply0#]
    sram[read, $m0, list, 0, 2], ctx_swap
    alu_shf[n, --, b, $m0, >>2]
    alu_shf[d, --, b, $m1, >>2]
    load_addr[ret, scatter_back#]
    br[copy#]
scatter_back#:
    alu[list, list, +, 2]
    alu[k, k, -, 1]
    br[scatter_next#]

ldmult48#:
    alu[$h0, --, b, a2]
    csr[write, $h0, hash_multiplier_48_lo], ctx_swap
    alu[$h0, --, b, a1]
    csr[write, $h0, hash_multiplier_48_hi], ctx_swap
    br[reply0#]

ldmult64#:
    alu[$h0, --, b, a2]
    csr[write, $h0, hash_multiplier_64_lo], ctx_swap
    alu[$h0, --, b, a1]
    csr[write, $h0, hash_multiplier_64_hi], ctx_swap
    br[reply0#]

exec48#:
    alu[$h0, --, b, a1]
    alu[$h1, --, b, a2]
    hash1_48[$h0], ctx_swap
    ; the unit leaves bits 63..48 as they were: a 48-bit hash has 48
    immed[t, 0xFFFF]
    alu[r1, --, b, $h1]
    alu[r2, t, and, $h0]
    br[reply2#]

exec64#:
    alu[$h0, --, b, a1]
    alu[$h1, --, b, a2]
    hash1_64[$h0], ctx_swap
hash_result#:
    alu[r1, --, b, $h1]
    alu[r2, --, b, $h0]
    br[reply2#]

; n words from s to d, both advanced; back to ret
copy#:
    alu[--, --, b, n]
    br=0[copy_end#]
copy_loop#:
    sram[read, $d, s, 0, 1], ctx_swap
    alu[$d, --, b, $d]
    sram[write, $d, d, 0, 1], ctx_swap
    alu[s, s, +, 1]
    alu[d, d, +, 1]
    alu[n, n, -, 1]
    br!=0[copy_loop#]
copy_end#:
    rtn[ret]

; ---- the reply: kind and size class in kind, payload r1 and r2
refuse_one_way#:
    immed[kind, 0]
    immed_w1[kind, 0x4800]            ; acknowledgement, refused
    br[answer#]
refuse#:
    immed[kind, 0]
    immed_w1[kind, 0xC800]            ; reply, refused
    br[answer#]
reply0#:
    immed[kind, 0]
    immed_w1[kind, 0xC000]
    br[answer#]
reply1#:
    immed[kind, 0]
    immed_w1[kind, 0xD000]
    br[answer#]
reply2#:
    immed[kind, 0]
    immed_w1[kind, 0xE000]
answer#:
    alu_shf[t, --, b, hdr, >>8]
    alu[dst, t, and, mask8]
    alu_shf[t, --, b, hdr, >>16]
    alu[src, t, and, mask8]
    alu[h, hdr, and, keep]
    alu_shf[t, --, b, src, <<8]
    alu[h, h, or, t]
    alu_shf[t, --, b, dst, <<16]
    alu[h, h, or, t]
    alu[h, h, or, kind]
    alu[$m0, --, b, h]
    alu[$m1, --, b, r1]
    alu[$m2, --, b, r2]
    alu[$m3, --, b, zero]
    sram[write, $m0, mbox_b, 0, 4], ctx_swap
    fast_wr[1, ireg]
    br[wait#]
