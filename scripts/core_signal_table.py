#!/usr/bin/env python3
"""Table generator for the core's signals.

Reads the signal lists document of the core (the Markdown file whose
chapters list the core's signals, one chapter per unit, each entry a name
in backticks with its width or word count) and writes core/core_signal_table.inc,
the one table from which the core model's storage, the registration of its
states and the monitor's signal table are built.

Not part of the build: run it by hand when the lists change and check the
result in.

    scripts/core_signal_table.py LISTS.md [OUT.inc]

It stops with an error unless the totals come out as the lists state them:
the number of registrations, signals and word arrays, the width histogram,
the word count and the three registration routines' boundaries.
"""
import collections
import re
import sys

# ---- what the lists' own counts must give ----

# Registrations per chapter, as each chapter states them.
CHAPTER_COUNTS = {
    1: 117, 2: 149, 3: 223, 4: 145, 5: 109, 6: 124, 7: 277,
    8: 66, 9: 120, 10: 38, 11: 176, 12: 145, 13: 81, 14: 129,
    15: 96, 16: 145, 17: 184, 18: 114, 19: 161, 20: 94,
}
TOTAL, SIGNALS, ARRAYS, ARRAY_WORDS = 2693, 2610, 83, 1154
WIDTHS = {1: 1967, 2: 82, 3: 59, 4: 60, 5: 24, 6: 2, 7: 4, 8: 28, 10: 2, 12: 5,
          13: 1, 16: 5, 20: 4, 24: 1, 26: 2, 28: 2, 32: 362}
ARRAY_SHAPES = {(2, 32): 4, (3, 1): 2, (4, 1): 1, (4, 2): 2, (4, 32): 3, (7, 1): 1,
                (7, 32): 1, (8, 1): 5, (8, 13): 2, (8, 32): 22, (11, 32): 2,
                (12, 32): 18, (16, 32): 7, (20, 32): 5, (24, 32): 3, (30, 32): 2,
                (32, 1): 1, (128, 32): 2}
# Three registration routines: (first, last, registrations, signals, arrays).
ROUTINES = [("A", "i_dec_11_8_0", 952, 931, 21),
            ("i_dec_12bit_lit", "nTRST", 995, 987, 8),
            ("nWAIT", "zero_ext", 746, 692, 54)]

# ---- reading the lists ----

ENTRY = r'`([A-Za-z][A-Za-z0-9_]*)`(?: \((\d+)(?: × (\d+))?\))?'
RUN = re.compile(ENTRY + r'(?:(?:, |, and | and )' + ENTRY + r')*')

# Words in backticks that name units, prefixes, states or parts of names,
# not signals.
NOT_SIGNALS = set('''
biu arb wbox mbox ybox ibox mul ebox sbox is ds sb wb nseq seq idle BW E F I
lsm not_idle dld dma0 dma1 ild tic oeAbm outofAbm ddwm dev dr dw mem mr mw
new w1c w1s w1x rm rn rs abt fiq irq svc und e_not dl B cce clk raw rce rosc
K M ae be d16 d2 d4 d8 da dc dd df eor eor0 eor3 gce hrst hrst0 hrst3 k lck
lck0 lck3 m sce in n nclr out rx tx uart v fifod fifov brst3 crst3 d1 kcnw
kdcg kfcc kgct kglx kgmc kgpp kgud kkcg kpmx krct krst kswr ktmx old slprst0
slprst2 sync_a sync_a_0 sync_a_2 sync_b tclk2 hssp hssp_rx hssp_tx sdlc
sdlc_rx sdlc_tx ssp ssp_rx ssp_tx uart1_rx uart1_tx uart2_rx uart2_tx
uart3_rx uart3_tx udc udc_in udc_out asb aud bsr rx_aud rx_tel tel tx_aud
tx_tel bn d dssm i issm s sbsm w wbsm rd_cfg wr_cfg i_buf_alu_cc_mux_rfi
i_buf_ld_do_mcr
'''.split())

# Signals that more than one chapter mentions: the chapter that lists them.
OWNER = {'nWAIT': 1, 'A': 1, 'rclkB_nW': 2, 'i_spsr_wr_cc': 7}
for n in ('c_reset b_lat_nWAIT b_do_arb b_inc_tag_ptr_out b_iabort b_sbabort '
          'b_rd_wb_high b_mux_wb_high b__asb_next_read_in_progress '
          'b__asb_wait_h_oeAbm_early').split():
    OWNER[n] = 3
for n in 'i_dec_alu_mla i_dec_alu_umull i_dec_alu_umlal i_dec_alu_smull'.split():
    OWNER[n] = 6
for n in ('m_tr_castout_sb0 m_tr_castout_sb1 m_tr_allocate m_tr_merge m_tr_flush '
          'm_va_ld_merge_hit m_read_lock').split():
    OWNER[n] = 12

# The latches of the bus interface and the arbiter, which their chapter
# describes one by one rather than in a list.
BUS_LATCHES = set('''
b_tic_gnt b_dma0_gnt b_dma1_gnt b_dld_gnt b_ild_gnt b_sb_gnt b_wb_gnt
b_asb_idle b_dld_gnt_piped b_arb_tc
b_data_in sdar_data_h b_ivalid b_dvalid b_sbvalid b_pass_iabort b_pass_dabort
b_sbabort b_no_buf_store_done b_w_no_buf_st b_lat_WAIT b_lat_nWAIT
'''.split())
for m, sm, x in (('i', 'issm', 'is'), ('d', 'dssm', 'ds'), ('s', 'sbsm', 'sb'),
                 ('w', 'wbsm', 'wb')):
    BUS_LATCHES |= {'b_%s_%s_%s' % (m, sm, st) for st in ('idle', 'nseq', 'seq')}
    BUS_LATCHES |= {'b_%s_tc' % m, 'b_%s_next_a_4_2' % m}
    BUS_LATCHES |= {'b_asb_%s_nseq_latch_B_%s' % (x, f)
                    for f in ('A', 'BS', 'LOCK', 'SIZE', 'TRAN', 'WRITE')}
    BUS_LATCHES |= {'b_asb_%s_seq_latch_B_%s' % (x, f) for f in ('A', 'TRAN')}

# Arrays of the boxes that are no states but that the monitor's table
# lists: name, elements, element width, latch.
BOX_ARRAYS = []
for n, w in (('v', 1), ('rn', 4), ('md', 4), ('data', 32), ('wr_pc', 1),
             ('cc_mux_alu', 1), ('cc_mux_rfi', 1), ('cc_mux_msr', 1),
             ('cpsr_mux_msr', 1), ('spsr_cc_wr', 1), ('spsr_mode_wr', 1),
             ('swi', 1), ('und', 1), ('sync', 1), ('imm_err', 1), ('irq', 1),
             ('fiq', 1), ('ldm_base_fixup', 1)):
    BOX_ARRAYS.append(('i_buf_alu_' + n, 4, w, True))
for n, w in (('v', 1), ('rn', 4), ('md', 4), ('crn', 4), ('cop_opc', 7),
             ('wr_pc', 1), ('do_ld', 1), ('do_st', 1), ('do_mul', 1),
             ('ldm_rfi', 1), ('do_mcr', 1), ('do_mrc', 1), ('x', 1)):
    BOX_ARRAYS.append(('i_buf_ld_' + n, 4, w, True))
BOX_ARRAYS += [('i_buf_ld_mul_cc', 6, 1, True), ('i_buf_ld_swp', 2, 1, True),
               ('i_instr_in_pipe', 7, 1, True), ('i_pcQue', 3, 32, True),
               ('i_piped_rm', 2, 32, True), ('i_del_irq', 3, 1, True),
               ('i_del_fiq', 3, 1, True), ('con_reg', 15, 32, True),
               ('sb_sb_gnt', 3, 1, True),
               # the data cache's replacement state and held dirty bits
               ('dcache_fill_ptr', 8, 5, False), ('dcache_mini_lru', 8, 1, False),
               ('dirty_hold0', 4, 1, False), ('dirty_hold1', 4, 1, False),
               # the fetch box's replacement state; the shifter's input pair
               ('icache_fill_ptr', 16, 6, False), ('e_shiftIn', 2, 32, False)]
BOX_ARRAY_COUNT = 51  # what the monitor's table holds when every box is in


def chapters(path):
    """The lists' signal chapters by their order in the document, from 1."""
    parts, cur = {}, None
    for line in open(path, encoding='utf-8').read().split('\n'):
        if line.startswith('# '):
            cur = None
            if re.match(r'# [^:]*: .*\bsignals\b', line):
                cur = len(parts) + 1
                parts[cur] = []
            continue
        if cur:
            parts[cur].append(line)
    return parts


def data_model(lines):
    s = [i for i, l in enumerate(lines) if l.startswith('**Data model')]
    e = [i for i, l in enumerate(lines) if l.startswith('**Edge cases')]
    return lines[s[0]:e[0]] if s and e else lines


def latch_names(body):
    """Names in a chapter's sentences that list latches."""
    out = set()
    for l in body:
        i = l.find('latches of the core model:')
        if i >= 0 and l.startswith('Latches.'):
            # "Latches. `a`, `b` ... are latches of the core model: ..."
            out |= set(re.findall(r'`([A-Za-z][A-Za-z0-9_]*)`', l[:i]))
        if i >= 0:
            rest = l[i:]
            end = re.search(r'`\. ', rest)
            rest = rest[:end.end()] if end else rest
            out |= set(re.findall(r'`([A-Za-z][A-Za-z0-9_]*)`', rest))
    return out


def fail(msg):
    sys.exit('core_signal_table: ' + msg)


def main():
    if len(sys.argv) < 2:
        fail('usage: core_signal_table.py LISTS.md [OUT.inc]')
    parts = chapters(sys.argv[1])
    strict, loose, widths, latches = {}, collections.defaultdict(set), \
        collections.defaultdict(set), set()
    for p, lines in sorted(parts.items()):
        body = data_model(lines)
        latches |= latch_names(body)
        for l in body:
            for m in RUN.finditer(l):
                pre = l[:m.start()]
                if pre.strip() == '' or pre.endswith(': ') or pre.strip() in ('-', '|'):
                    for e in re.finditer(ENTRY, m.group(0)):
                        strict.setdefault(e.group(1), set()).add(p)
        for e in re.finditer(ENTRY, '\n'.join(body)):
            loose[e.group(1)].add(p)
            if e.group(2):
                widths[e.group(1)].add((int(e.group(2)),
                                        int(e.group(3)) if e.group(3) else None, p))
    owner = {}
    for n, ps in loose.items():
        if n.endswith('_') or n in NOT_SIGNALS:
            continue
        if n in OWNER:
            owner[n] = OWNER[n]
        elif n in strict and len(strict[n]) == 1:
            owner[n] = next(iter(strict[n]))
        elif n not in strict and len(ps) == 1:
            owner[n] = next(iter(ps))
        else:
            fail('%s is listed by chapters %s' % (n, sorted(strict.get(n, ps))))

    table = {}  # name -> (count or -1, width)
    for p, want in CHAPTER_COUNTS.items():
        names = [n for n, o in owner.items() if o == p]
        if len(names) != want:
            fail('chapter %d lists %d registrations, not %d' % (p, len(names), want))
        for n in names:
            ws = {(a, b) for a, b, q in widths.get(n, ()) if q == p} or \
                 {(a, b) for a, b, q in widths.get(n, ())}
            if len(ws) > 1:
                fail('%s has widths %s' % (n, sorted(ws)))
            a, b = next(iter(ws)) if ws else (1, None)
            table[n] = (a, b) if b else (-1, a)

    names = sorted(table, key=lambda s: s.encode())
    sig = [n for n in names if table[n][0] < 0]
    arr = [n for n in names if table[n][0] >= 0]
    if (len(names), len(sig), len(arr)) != (TOTAL, SIGNALS, ARRAYS):
        fail('%d registrations, %d signals, %d arrays' % (len(names), len(sig), len(arr)))
    if dict(collections.Counter(table[n][1] for n in sig)) != WIDTHS:
        fail('width histogram differs')
    if dict(collections.Counter(table[n] for n in arr)) != ARRAY_SHAPES:
        fail('array shapes differ')
    if sum(table[n][0] for n in arr) != ARRAY_WORDS:
        fail('array words differ')
    lo = 0
    for first, last, regs, nsig, narr in ROUTINES:
        hi = names.index(last) + 1
        seg = names[lo:hi]
        if (seg[0], len(seg), sum(table[n][0] < 0 for n in seg)) != (first, regs, nsig) or \
                sum(table[n][0] >= 0 for n in seg) != narr:
            fail('routine %s..%s differs' % (first, last))
        lo = hi

    latches = (latches | BUS_LATCHES) & set(sig)
    rows = []
    for n in names:
        count, width = table[n]
        rows.append((n, count, width, monitor_kind(n, count, width, n in latches),
                     n in latches, False))
    for n, count, width, latch in BOX_ARRAYS:
        if n in table:
            fail('%s is a registered signal' % n)
        rows.append((n, count, width, 6 if latch else (15 if width == 32 else 14),
                     latch, True))
    rows.sort(key=lambda r: r[0].encode())

    kinds = collections.Counter(r[3] for r in rows)
    sys.stderr.write('monitor table: %d entries (%d box arrays of %d); kinds %s\n' % (
        len(rows), len(BOX_ARRAYS), BOX_ARRAY_COUNT, dict(sorted(kinds.items()))))

    out = open(sys.argv[2], 'w') if len(sys.argv) > 2 else sys.stdout
    out.write('// The core\'s signals, in byte order of their names. Written by\n'
              '// scripts/core_signal_table.py from the signal lists; do not edit.\n'
              '//   CORE_SIGNAL(name, width, monitor kind, latch)  a registered signal\n'
              '//   CORE_ARRAY(name, words, width, monitor kind)   a registered word array\n'
              '//   CORE_BOX_ARRAY(name, elements, width, monitor kind, latch)\n'
              '//       storage of a box that only the monitor\'s table lists\n'
              '// A latch holds three words: output, input, spare.\n')
    for n, count, width, kind, latch, box in rows:
        if box:
            out.write('CORE_BOX_ARRAY(%s, %d, %d, %d, %d)\n' % (n, count, width, kind, int(latch)))
        elif count >= 0:
            out.write('CORE_ARRAY(%s, %d, %d, %d)\n' % (n, count, width, kind))
        else:
            out.write('CORE_SIGNAL(%s, %d, %d, %d)\n' % (n, width, kind, int(latch)))


def monitor_kind(name, count, width, latch):
    """Accessor kind of the monitor's table: how the storage is laid out."""
    if latch:
        return 6
    if name == 'big_endian_fix':
        return 11
    if re.match(r'phiA_', name) and not name.endswith('_phase'):
        return 0
    if re.match(r'(phiB|rclkB)(_|$)', name):
        return 1
    if re.match(r'b_req_\d_sync', name) or re.match(r'e_spsr_(cc|mode)_', name):
        return 7
    if name.startswith('enable_') or name.endswith('_enable') or name.endswith('_en'):
        return 10
    return 15 if width == 32 else 14


if __name__ == '__main__':
    main()
