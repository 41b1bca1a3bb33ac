#!/usr/bin/env python3
"""Writes chip/pci/pci_readers.inc: for every PCI signal (and every field of
the unit's inputs) the tracked module groups whose source files name it.

A group's combinational half is run again only when a signal it names has
changed, so the table must name every signal a group reads: it is made
from the preprocessed sources (macros expanded), and it names a signal for
a group if any line of the group's files mentions it, read or written (a
superset, which costs a little and is always exact). Run it again after
changing a tracked module:
    scripts/pci_readers.py [build folder with compile_commands.json]
With --check it writes nothing and fails when the table in the tree is not
the one the sources give (a test runs it so, since a stale table would
leave a changed signal unseen).
"""
import json
import os
import re
import subprocess
import sys

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
args = [a for a in sys.argv[1:] if a != "--check"]
check = len(args) < len(sys.argv) - 1
build = args[0] if args else os.path.join(root, "build")

# The tracked groups, in bit order, and the files of each.
GROUPS = [
    ("ASB", ["pci_asb.cpp", "pci_abiu.cpp"]),
    ("TBOXIF", ["pci_tboxif.cpp"]),
    ("DMA", ["pci_dma.cpp", "pci_dma_chan.cpp", "pci_dma_mover.cpp", "pci_dma_align.cpp", "pci_sdrif.cpp",
             "pci_tboxif.cpp"]),
    ("RESET", ["pci_reset.cpp"]),
    ("CSR_HOLD", ["pci_csr_hold.cpp"]),
    ("CFG", ["pci_cfg.cpp"]),
    ("REGS", ["pci_regs.cpp"]),
    ("INTC", ["pci_intc.cpp"]),
    ("INPUT", ["pci_connect.cpp", "pci_pins.cpp"]),
    ("OUTPUT", ["pci_connect.cpp"]),
    ("ENGINE", ["pci_engine.cpp", "pci_psm_tgt.cpp", "pci_psm_mas.cpp", "pci_pda.cpp", "pci_pcs.cpp",
                "pci_parb.cpp"]),
    ("IBQ", ["pci_ibq.cpp"]),
    ("OBQ", ["pci_obq.cpp"]),
    ("PFDQ", ["pci_pfdq.cpp"]),
    ("AFOQ", ["pci_afoq.cpp"]),
    ("AFIQ", ["pci_afiq.cpp"]),
    ("DMA_LATCHES", ["pci_sdrif.cpp"]),
    ("DMA_TBOXIF", ["pci_tboxif.cpp"]),
    ("DMA_CHAN", ["pci_dma_chan.cpp"]),
    ("DMA_MOVER", ["pci_dma_mover.cpp"]),
    ("DMA_ALIGN", ["pci_dma_align.cpp"]),
    ("DMA_SDRIF", ["pci_sdrif.cpp"]),
]
# What Pci_ctx's helpers read, for a file that calls them. The edge
# helpers (core_rise and the like) are left out: only clocked halves call
# them, and those always run.
HELPERS = {
    "display": ["_DISABLE_DISPLAY"],
}

table = open(os.path.join(root, "chip/pci/pci_state_table.inc")).read()
sigs = re.findall(r"^PCI_SIG\((\w+),", table, re.M)
sig_set = set(sigs)
model = open(os.path.join(root, "chip/pci/pci_model.h")).read()
inputs_block = re.search(r"struct Pci_inputs \{(.*?)\n\};", model, re.S).group(1)
inputs = re.findall(r"\b(\w+)(?:\[\d+\])?\s*=\s*(?:0|\{\})", inputs_block)

commands = {os.path.basename(e["file"]): e for e in json.load(open(os.path.join(build, "compile_commands.json")))
            if "/chip/pci/" in e["file"]}


def mentions(name):
    e = commands[name]
    cmd = e["command"].split()
    out = cmd.index("-o")
    cmd = cmd[:out] + cmd[out + 2:]
    cmd = [a for a in cmd if a != "-c"] + ["-E"]
    text = subprocess.run(cmd, cwd=e["directory"], capture_output=True, text=True, check=True).stdout
    own, keep = [], False
    for line in text.splitlines():
        m = re.match(r'# \d+ "([^"]*)"', line)
        if m:
            keep = os.path.basename(m.group(1)) == name
            continue
        if keep:
            own.append(line)
    body = "\n".join(own)
    words = set(re.findall(r"\b\w+\b", body))
    s = {w for w in words if w in sig_set}
    for helper, fields in HELPERS.items():
        if re.search(r"\b" + helper + r"\s*\(", body):
            s.update(fields)
    i = set(re.findall(r"\bin\.(\w+)", body))
    return s, i


readers, in_readers = {}, {}
for bit, (_, files) in enumerate(GROUPS):
    for f in files:
        s, i = mentions(f)
        for n in s:
            readers[n] = readers.get(n, 0) | (1 << bit)
        for n in i:
            in_readers[n] = in_readers.get(n, 0) | (1 << bit)

out = ["// Made by scripts/pci_readers.py from the tracked modules' sources: run it",
       "// again after changing one of them. The groups, in bit order:"]
out.append("// " + " ".join(g for g, _ in GROUPS) + ".")
out.append("// PCI_READ(signal, groups whose files name it)")
for n in sigs:
    if n in readers:
        out.append("PCI_READ(%s, 0x%x)" % (n, readers[n]))
out.append("// PCI_READ_IN(input, groups whose files read it)")
for n in inputs:
    if n in in_readers:
        out.append("PCI_READ_IN(%s, 0x%x)" % (n, in_readers[n]))
made = "\n".join(out) + "\n"
path = os.path.join(root, "chip/pci/pci_readers.inc")
if check:
    if open(path).read() != made:
        sys.exit("chip/pci/pci_readers.inc is not the table the PCI sources give: "
                 "run scripts/pci_readers.py and commit it")
    print("chip/pci/pci_readers.inc is current")
    sys.exit(0)
open(path, "w").write(made)
print("%d signals, %d inputs" % (len(readers), len(in_readers)))
