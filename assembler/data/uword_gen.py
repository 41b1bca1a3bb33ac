#!/usr/bin/env python3
"""Writes the microword definition files (uword.def, uword3.def, uword5.def,
uwordTolvern.def) from the per-class tables below. The .def files are the data
the assembler reads; run this after changing a table:
    python3 assembler/data/uword_gen.py assembler/data
"""
import sys, os

TAB = "\t"

def value_line(name, v):
    text = TAB + name + " = "
    text = text.ljust(25)
    return text + "%02X" % v

# ---- fields ----------------------------------------------------------------
# (definition line, [(value name, value)], extra lines)
def shift_values():
    # Shifter control (2 bits) over amount (5 bits): 0 rotate right, 1 shift
    # right, 2 shift left by (32 - amount) mod 32; amount 0 with control
    # 1 or 2 takes the amount from the previous word (indirect).
    vals = [("0", 0), ("<<0", 0), (">>0", 0), ("<<rot0", 0), (">>rot0", 0),
            (">>indirect", 0x20), ("<<indirect", 0x40)]
    for n in range(1, 32):
        vals.append((">>%d" % n, 0x20 | n))
        vals.append(("<<%d" % n, 0x40 | (32 - n)))
        vals.append((">>rot%d" % n, n))
        vals.append(("<<rot%d" % n, 32 - n))
    return vals

def dbl_values():
    vals = [(">>indirect", 0x60)]
    for n in range(1, 32):
        vals.append((">>%d" % n, 0x60 | n))
    return vals

ALU_OPS = [("b", 0), ("~b", 1), ("and", 2), ("and~", 3), ("~and", 4), ("xor", 5), ("or", 6),
           ("+ifsign", 7), ("-", 8), ("b-a", 9), ("+4", 0xA), ("+8", 0xC), ("+16", 0xD),
           ("+", 0xE), ("+carry", 0xF)]

FBI_CSRS = [("thread_done_reg0", 2), ("thread_done_reg1", 3), ("cycle_cnt", 4), ("rcv_cntl", 6),
            ("rcv_req", 7), ("sop_seq1", 8), ("sop_seq2", 9), ("enqueue_seq1", 10), ("enqueue_seq2", 11),
            ("rec_fastport_ctl", 12), ("rcv_rdy_cnt", 48), ("rcv_rdy_lo", 49), ("rcv_rdy_hi", 50),
            ("xmit_ptr", 56), ("xmit_rdy_lo", 57), ("xmit_rdy_hi", 58), ("rcv_rdy_ctl", 62),
            ("xmit_rdy_ctl", 63), ("hash_48", 64), ("hash_64", 65), ("hash_multiplier_64_lo", 80),
            ("hash_multiplier_64_hi", 81), ("hash_multiplier_48_lo", 82), ("hash_multiplier_48_hi", 83),
            ("rdybus_template_ctl", 96), ("rdybus_template_prog1", 97), ("rdybus_template_prog2", 98),
            ("rdybus_template_prog3", 99), ("rdybus_synch_count_default", 100), ("flowctl_mask", 101),
            ("send_cmd", 102), ("rfifo_addr", 103), ("fp_ready_wait", 105), ("get_cmd", 108),
            ("inter_thd_sig", 112), ("thread_done", 113), ("thread_done_incr1", 114),
            ("thread_done_incr2", 115), ("xmit_validate", 116), ("self_destruct", 117),
            ("incr_enq_num1", 118), ("incr_enq_num2", 119), ("ireg", 120)]

LOCAL_CSRS = [("active_ctx_sts", 4), ("local_csr_write_self_enable", 5), ("enable_sram_journaling", 6),
              ("ctx_arb_cntl", 9), ("ctx_enables", 10), ("cc_enable", 11), ("ctx_swap_asap", 12),
              ("ctx_0_sts", 13), ("ctx_1_sts", 14), ("ctx_2_sts", 15), ("ctx_3_sts", 16),
              ("ctx_0_sig_events", 17), ("ctx_1_sig_events", 18), ("ctx_2_sig_events", 19),
              ("ctx_3_sig_events", 20), ("ctx_0_wakeup_events", 21), ("ctx_1_wakeup_events", 22),
              ("ctx_2_wakeup_events", 23), ("ctx_3_wakeup_events", 24)]

def fields(rev5):
    F = []
    def f(line, values=(), kind=None):
        F.append(line)
        if kind: F.append(TAB + kind)
        for n, v in values:
            F.append(value_line(n, v))
    F.append("; ---- register operands: the assembler writes one value per register")
    F.append(";      after each of these eight lines")
    f("REL_A_OP/=<16:12>", [("--", 0)])
    f("ABS_A_OP/=<19:12>", [("--", 0)])
    f("REL_B_OP/=<11:7>", [("--", 0)])
    f("AB_REL_SRC/=<26:21>")
    f("ABS_B_OP/=<6:4,11:7>", [("--", 0)])
    f("REL_DEST/=<26:21>", [("--", 0x30)])
    f("ABS_DEST/=<28:21>", [("--", 0xF0)])
    f("XFER_REG/=<22:20>", [("--", 0), ("--crc--", 0)])
    F.append(";")
    F.append("; ---- word class (bits 31:29) and sub-class (bits 3:0)")
    f("cls/=<31:29>", [("alu_shf", 0), ("alu_shf_sw", 1), ("jump", 2), ("bbyte", 3), ("alu", 4),
                       ("mem", 5), ("immed", 6), ("ctl", 7)])
    f("sub/=<3:0>", [("csr", 0), ("fast_wr", 2), ("ctx_arb", 4), ("br_bit", 5), ("br", 7),
                     ("local_csr", 8), ("find_bset", 4), ("t_fifo", 5), ("r_fifo", 6), ("ld_field", 7)])
    f("alu_op/=<3:0>", ALU_OPS)
    f("sd_cmd/=<3:0>", [("read", 0), ("write", 1), ("t_fifo_wr", 2), ("r_fifo_rd", 3)])
    f("sr_cmd/=<3:0>", [("read", 8), ("write", 9), ("pop", 0xA), ("push", 0xB), ("read_lock", 0xC),
                        ("write_unlock", 0xD), ("bit_wr", 0xE), ("unlock", 0xF)])
    f("sc_cmd/=<3:0>", [("read", 8), ("write", 9), ("incr", 0xD), ("bit_wr", 0xE)])
    F.append(";")
    F.append("; ---- operand forms")
    f("swap29/=<29>", kind=".value_uint")
    f("swap20/=<20>", kind=".value_uint")
    f("swap25/=<25>", kind=".value_uint")
    f("imm/=<5>", kind=".value_uint")
    f("imm_b/=<4>", kind=".value_uint")
    f("a_imm/=<16:12>", kind=".value_uint")
    f("b_imm/=<11:7>", kind=".value_uint")
    f("shf/=<17,6,28:27,20:18>", shift_values())
    f("dbl/=<17,6,28:27,20:18>", dbl_values())
    f("ld_mask/=<24:21>", [(format(m, "04b"), m) for m in range(1, 16)])
    f("ld_clr/=<26>", kind=".value_uint")
    f("load_cc/=<5>", kind=".value_uint")
    f("ff_op/=<24>", kind=".value_uint")
    f("ff_clr/=<26>", kind=".value_uint")
    f("ff_res/=<22:21>", [("result1", 2), ("result2", 1)])
    F.append(";")
    F.append("; ---- immediates")
    f("imm16/=<5:0,16:7>", kind=".value_uint_or_inv")
    f("imm_op/=<6>", kind=".value_uint")
    f("imm_kind/=<20:19>", [("plain", 0), ("byte", 1), ("word", 2)])
    f("imm_pos/=<18:17>", [("0", 0), ("<<0", 0), ("<<8", 3), ("<<16", 2), ("w0", 0), ("w1", 2),
                           ("b0", 0), ("b1", 3), ("b2", 2), ("b3", 1)])
    f("lbl16/=<5:0,16:7> .address")
    F.append(";")
    F.append("; ---- branches")
    f("jmp_lbl/=<17:7> .address")
    f("br_mask/=<28:25>", [("eq", 0), ("ne", 1), ("lt", 2), ("ge", 3), ("cs", 4), ("cc", 5), ("gt", 6),
                           ("le", 7), ("ctx_eq", 8), ("ctx_ne", 9), ("always", 0xC), ("ext", 0xF)])
    f("br_ctx/=<24:23>", kind=".value_uint")
    f("br_stage/=<22:21>", [("p1", 0), ("p2", 1), ("p3", 2)])
    f("br_ext/=<20:17>", [("sram", 0), ("sdram", 1), ("fbi", 2), ("inter_thread", 3), ("auto_push", 4),
                          ("start_receive", 5), ("seq_num1", 6), ("seq_num2", 7), ("pci", 8),
                          ("get_q_avail", 0xB), ("put_q_avail", 0xC), ("rec_req_avail", 0xD),
                          ("push_protect", 0xE), ("par_err", 0xF)])
    f("br_target/=<16:7> .address")
    f("br_target11/=<17:7> .address")
    f("defer/=<6:5>", kind=".value_uint")
    f("guess/=<4>", kind=".value_uint")
    f("bit17/=<17>", kind=".value_uint")
    # The shifter rotates the tested bit into bit 31.
    f("bb_bit/=<28:27,20:18>", [(str(n), (n + 1) % 32) for n in range(32)])
    f("bbyte_n/=<28:27>", kind=".value_uint")
    f("bbyte_val/=<20:17,3:0>", kind=".value_uint")
    f("bbyte_eq/=<4>", kind=".value_uint")
    f("ctx_events/=<21,16:8>", [("kill", 0), ("voluntary", 1), ("sram", 2), ("sdram", 4), ("fbi", 8),
                                ("inter_thread", 0x10), ("auto_push", 0x20), ("start_receive", 0x40),
                                ("pci", 0x80), ("seq_num1_change", 0x100), ("seq_num2_change", 0x200)])
    f("ctx_fixed/=<19:18>", kind=".value_uint")
    F.append(";")
    F.append("; ---- CSRs")
    f("lcsr_num/=<11:7>", LOCAL_CSRS)
    f("lcsr_wr/=<20>", kind=".value_uint")
    # A write with bit 5 clear to ctx_enables stores zero whatever the
    # operand; bit 5 set stores the operand register.
    f("lcsr_from_reg/=<5>", kind=".value_uint")
    f("lcsr_zero/=<26:21>", kind=".value_uint")
    f("csr_num/=<16:7>", FBI_CSRS)
    f("csr_wr/=<4>", [("read", 0), ("write", 1)])
    f("fw_val/=<26:17>", kind=".value_uint")
    F.append(";")
    F.append("; ---- references")
    f("mem_cnt/=<28:26>", [("word_cnt_%d" % n, n - 1) for n in range(1, 9)] +
      [("clear_bits", 0), ("set_bits", 1), ("test_and_clear_bits", 2), ("test_and_set_bits", 3)],
      kind=".value_uint")
    f("dma_chan/=<26>", [("order_queue", 0), ("any_queue", 1)])
    f("queue/=<25:24> .default(queue)=ordered", [("ordered", 0), ("optimize_mem", 1), ("pci", 2), ("priority", 3)])
    f("scratch/=<23>", kind=".value_uint")
    f("sig/=<19:18>", [("sig_done", 1), ("voluntary_swap", 2), ("ctx_swap", 3)])
    f("indirect/=<6>", kind=".value_uint")
    if rev5:
        f("crc_left/=<25:24>", [("right", 0), ("left", 3)])
        f("crc_tmask/=<22:21,18>", kind=".value_uint")
    return F

# ---- macros ----------------------------------------------------------------
def macros(rev5):
    M = []
    def m(head, body):
        # "field=value" in the tables reads as "{field}=value" in the file.
        items = [i.strip() for i in body.split(",") if i.strip()]
        settings = []
        for item in items:
            if "=" in item:
                f, v = item.split("=", 1)
                settings.append("{%s}=%s" % (f.strip(), v.strip()))
            else:
                settings.append(item)
        M.append("%s := %s ;" % (head, ", ".join(settings)) if settings else "%s := ;" % head)
    # ALU
    m("alu[dest, a, op, b]", "cls=alu, abs_dest=%1, abs_a_op=%2, alu_op=%3, abs_b_op=%4")
    m("alu_[dest, a, op, b]", "cls=alu, swap20=1, abs_dest=%1, abs_b_op=%2, alu_op=%3, abs_a_op=%4")
    # ALU with shifter and double shift: "_" swaps the ports (bit 29),
    # "_li"/"_ri" put a 5-bit immediate in place of the left/right source.
    # The double shift takes B:A (B high) and shifts it right, while the
    # source's left operand is the high half: every dbl_shf form swaps the
    # ports once more than the alu_shf form with the same suffix.
    for op, body_shift, fixed in (("alu_shf", "alu_op=%3, shf=%5", ""), ("dbl_shf", "dbl=%4", "alu_op=b, ")):
        if op == "alu_shf":
            slots = "[dest, a, op, b, shift]"
            a, b = "%2", "%4"
            plain, swapped = "cls=alu_shf, ", "cls=alu_shf_sw, "
        else:
            slots = "[dest, a, b, shift]"
            a, b = "%2", "%3"
            plain, swapped = "cls=alu_shf_sw, ", "cls=alu_shf, "
        d = "rel_dest=%1, " + fixed
        m(op + slots, plain + d + "rel_a_op=%s, rel_b_op=%s, %s" % (a, b, body_shift))
        m(op + "_" + slots, swapped + d + "rel_b_op=%s, rel_a_op=%s, %s" % (a, b, body_shift))
        m(op + "_li" + slots, plain + "imm=1, " + d + "a_imm=%s, rel_b_op=%s, %s" % (a, b, body_shift))
        m(op + "_li_" + slots, swapped + "imm=1, imm_b=1, " + d + "b_imm=%s, rel_a_op=%s, %s" % (a, b, body_shift))
        m(op + "_ri" + slots, plain + "imm=1, imm_b=1, " + d + "rel_a_op=%s, b_imm=%s, %s" % (a, b, body_shift))
        m(op + "_ri_" + slots, swapped + "imm=1, " + d + "rel_b_op=%s, a_imm=%s, %s" % (a, b, body_shift))
    # Load field: the destination is also the merged-in source.
    for clr in ("", "_w_clr"):
        extra = ", ld_clr=1" if clr else ""
        m("ld_field%s_b[dest, mask, b, shift]" % clr,
          "cls=mem, sub=ld_field, rel_a_op=%1, ld_mask=%2, rel_b_op=%3, shf=%4" + extra)
        m("ld_field%s_a[dest, mask, b, shift]" % clr,
          "cls=mem, sub=ld_field, swap25=1, rel_b_op=%1, ld_mask=%2, rel_a_op=%3, shf=%4" + extra)
    m("load_cc", "load_cc=1")
    # Immediates
    m("immed[dest, value, shift?]", "cls=immed, abs_dest=%1, imm16=%2, imm_pos=%3")
    m("immed_neg[dest, value, shift?]", "cls=immed, imm_op=1, abs_dest=%1, imm16=%2, imm_pos=%3")
    for w in ("w0", "w1"):
        m("immed_%s[dest, value]" % w, "cls=immed, imm_kind=word, imm_pos=%s, abs_dest=%%1, imm16=%%2" % w)
    for b in ("b0", "b1", "b2", "b3"):
        m("immed_%s[dest, value]" % b, "cls=immed, imm_kind=byte, imm_pos=%s, abs_dest=%%1, imm16=%%2" % b)
    m("load_addr[dest, label]", "cls=immed, abs_dest=%1, lbl16=%2")
    m("nop", "cls=immed, abs_dest=--")
    # Bit search
    m("find_bset_a[reg, shift]", "cls=mem, sub=find_bset, rel_b_op=%1, shf=%2")
    m("find_bset_b[reg, shift]", "cls=mem, sub=find_bset, swap25=1, rel_a_op=%1, shf=%2")
    m("find_bset_with_mask_a[a, b, shift]", "cls=mem, sub=find_bset, ff_op=1, rel_a_op=%1, rel_b_op=%2, shf=%3")
    m("find_bset_with_mask_b[a, b, shift]", "cls=mem, sub=find_bset, ff_op=1, swap25=1, rel_b_op=%1, rel_a_op=%2, shf=%3")
    m("find_bset_with_mask_ai[a, b, shift]", "cls=mem, sub=find_bset, ff_op=1, imm=1, a_imm=%1, rel_b_op=%2, shf=%3")
    for r in ("1", "2"):
        m("load_bset_result%s_b[dest]" % r, "cls=mem, sub=find_bset, ff_res=result%s, imm=1, imm_b=1, rel_a_op=%%1" % r)
        m("load_bset_result%s_a[dest]" % r, "cls=mem, sub=find_bset, ff_res=result%s, imm=1, swap25=1, rel_b_op=%%1" % r)
    m("clr_results", "ff_clr=1")
    # Branches on condition codes: "_" and "__" decide in p2 and p3.
    for name, mask in (("br=0", "eq"), ("br!=0", "ne"), ("br<0", "lt"), ("br>=0", "ge"), ("br=cout", "cs"),
                       ("br!=cout", "cc"), ("br>0", "gt"), ("br<=0", "le")):
        for suffix, stage in (("", "p1"), ("_", "p2"), ("__", "p3")):
            m("%s%s[target]" % (name, suffix),
              "cls=ctl, sub=br, br_mask=%s, br_stage=%s, br_target=%%1" % (mask, stage))
    m("br[target]", "cls=ctl, sub=br, br_mask=always, br_target11=%1")
    m("br=ctx[ctx, target]", "cls=ctl, sub=br, br_mask=ctx_eq, br_ctx=%1, br_target=%2")
    m("br!=ctx[ctx, target]", "cls=ctl, sub=br, br_mask=ctx_ne, br_ctx=%1, br_target=%2")
    m("br_!signal[signal, target]", "cls=ctl, sub=br, br_mask=ext, br_stage=p3, br_ext=%1, br_target=%2")
    m("br_inp_state[state, target]", "cls=ctl, sub=br, br_mask=ext, br_stage=p3, br_ext=%1, br_target=%2")
    m("br_bset[reg, bit, target]", "cls=ctl, sub=br_bit, bit17=1, ab_rel_src=%1, bb_bit=%2, br_target=%3")
    m("br_bclr[reg, bit, target]", "cls=ctl, sub=br_bit, ab_rel_src=%1, bb_bit=%2, br_target=%3")
    m("br=byte[reg, byte, value, target]", "cls=bbyte, bbyte_eq=1, ab_rel_src=%1, bbyte_n=%2, bbyte_val=%3, br_target=%4")
    m("br!=byte[reg, byte, value, target]", "cls=bbyte, ab_rel_src=%1, bbyte_n=%2, bbyte_val=%3, br_target=%4")
    m("guess_branch", "guess=1")
    m("defer[count]", "defer=%1")
    m("jump[reg, target]", "cls=jump, abs_dest=%1, jmp_lbl=%2")
    m("targets", "")
    m("rtn[reg]", "cls=jump, abs_dest=%1")
    m("ctx_arb[event]", "cls=ctl, sub=ctx_arb, ctx_fixed=3, ctx_events=%1")
    m("swap_defer[count]", "bit17=%1")
    # Memory references: "_ai"/"_bi" put a 5-bit immediate in place of the
    # left/right address operand.
    units = [("sram", "sr_cmd=%1"), ("sdram", "sd_cmd=%1"), ("scratch", "sc_cmd=%1, scratch=1")]
    if rev5:
        units.append(("sdram_crc", "sd_cmd=%1"))
    for unit, cmd in units:
        base = "cls=mem, %s, xfer_reg=%%2, mem_cnt=%%5, " % cmd
        slots = "[cmd, xfer, a, b, count]"
        m(unit + slots, base + "rel_a_op=%3, rel_b_op=%4")
        m(unit + "_ai" + slots, base + "imm=1, a_imm=%3, rel_b_op=%4")
        m(unit + "_bi" + slots, base + "imm=1, imm_b=1, rel_a_op=%3, b_imm=%4")
    # A PCI DMA request is an SDRAM-unit reference with both queue requests set.
    dma = "cls=mem, sd_cmd=read, queue=pci, dma_chan=%3, "
    m("pci_dma[a, b, queue]", dma + "rel_a_op=%1, rel_b_op=%2")
    m("pci_dma_ai[a, b, queue]", dma + "imm=1, a_imm=%1, rel_b_op=%2")
    m("pci_dma_bi[a, b, queue]", dma + "imm=1, imm_b=1, rel_a_op=%1, b_imm=%2")
    for fifo, sub in (("t_fifo_wr", "t_fifo"), ("r_fifo_rd", "r_fifo")):
        base = "cls=mem, sub=%s, xfer_reg=%%1, mem_cnt=%%4, " % sub
        slots = "[xfer, a, b, count]"
        m(fifo + slots, base + "rel_a_op=%2, rel_b_op=%3")
        m(fifo + "_ai" + slots, base + "imm=1, a_imm=%2, rel_b_op=%3")
        m(fifo + "_bi" + slots, base + "imm=1, imm_b=1, rel_a_op=%2, b_imm=%3")
    m("csr[cmd, xfer, csr, count?]", "cls=ctl, sub=csr, csr_wr=%1, xfer_reg=%2, csr_num=%3, mem_cnt=%4")
    for n, words in (("1", 1), ("2", 3), ("3", 5)):
        for bits in ("48", "64"):
            m("hash%s_%s[xfer]" % (n, bits),
              "cls=ctl, sub=csr, csr_wr=write, csr_num=hash_%s, mem_cnt=%d, xfer_reg=%%1" % (bits, words))
    m("fast_wr[value, csr]", "cls=ctl, sub=fast_wr, fw_val=%1, csr_num=%2")
    m("local_csr_rd[csr]", "cls=ctl, sub=local_csr, lcsr_num=%1")
    # The operand is the A = B register of bits 26:21 (a type-4 field, as
    # AB_REL_SRC encodes it); the _z form keeps bit 5 clear to write zero.
    m("local_csr_wr[csr, value]", "cls=ctl, sub=local_csr, lcsr_wr=1, lcsr_from_reg=1, lcsr_num=%1, ab_rel_src=%2")
    m("local_csr_wr_z[csr, zero]", "cls=ctl, sub=local_csr, lcsr_wr=1, lcsr_num=%1, lcsr_zero=%2")
    # Reference qualifiers
    for q, body in (("ctx_swap", "sig=ctx_swap"), ("sig_done", "sig=sig_done"),
                    ("voluntary_swap", "sig=voluntary_swap"), ("chain_ref", "bit17=1"),
                    ("ordered", "queue=ordered"), ("optimize_mem", "queue=optimize_mem"),
                    ("priority", "queue=priority"), ("indirect_ref", "indirect=1"),
                    ("no_option", ""), ("no_signal", "")):
        m(q, body)
    if rev5:
        # The CRC command travels in the indirect reference word that these
        # forms require; the microword carries only the masks below.
        for q in ("compute_crc", "initiate_crc", "load_crc", "load_tx_crc", "load_rx_crc", "read_crc",
                  "tx_initiate", "rx_initiate", "write_residue", "read_residue", "bit_swap"):
            m(q, "")
        for q, side in (("mask_left", "left"), ("align_left", "left"), ("mask_right", "right"),
                        ("align_right", "right")):
            m(q, "crc_left=%s" % side)
        for n in range(8):
            m("crc_mask_%d" % n, "mem_cnt=%d" % n)
            m("mask_%d_bytes" % n, "crc_tmask=%d" % n)
    return M

HEADER = """; QNV7700 microword definition: %s
;
; Read by the assembler's back end through the phrases of cmc.def. Lines
; after the first are taken in lower case. Forms:
;   .width N / .ucode_size N / .version m/d/yyyy
;   name/=<msb:lsb,...> [.default(name)=value] [.address]  a field; the
;       first range holds the top bits of its value
;   <tab>value = HEX (or DEC. with a point)                a named value
;   <tab>.value_int / .value_uint / .value_uint_or_inv     numbers allowed
;   name[slot, slot?, ...] := {field}=value, {field}=%%n, macro, ... ;
;       a macro; "?" marks a slot that may be omitted, %%n is slot n
; Qualifier macros that land in different bits per class: "defer" sets
; bits 6:5 (branches, jump, rtn); ctx_arb and the references carry their
; deferment as "swap_defer" (bit 17).
; Generated by uword_gen.py from its per-class tables.
"""

def write(path, title, size, rev5):
    lines = [".switches " + title.split()[0]]
    lines += (HEADER % title).rstrip("\n").split("\n")
    lines += [".width 32", ".ucode_size %d" % size, ".version 1/24/2000", ";"]
    lines += fields(rev5)
    lines.append(";")
    lines.append("; ---- macros: one per form the instruction classes write")
    lines += macros(rev5)
    lines.append(";")
    with open(path, "w") as out:
        out.write("\n".join(lines) + "\n")

if __name__ == "__main__":
    d = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    write(os.path.join(d, "uword.def"), "rev_a_b chip revisions 0 to 2, 1024-word microstore", 1024, False)
    write(os.path.join(d, "uword3.def"), "rev_c chip revision 3 and 4, 2048-word microstore", 2048, False)
    write(os.path.join(d, "uword5.def"), "rev_5 chip revision 5 and above, 2048-word microstore, CRC forms", 2048, True)
    write(os.path.join(d, "uwordTolvern.def"), "tolvern processor variant (-CPU=1), 1024-word microstore", 1024, False)
