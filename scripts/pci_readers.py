#!/usr/bin/env python3
"""Writes chip/pci/pci_readers.inc: for every PCI signal, input field, wide
vector and RAM the blocks of the evaluation (chip/pci/pci_blocks.inc) that
must run again when it changes.

Change tracking runs a block only when something it reads has changed
since it ran, so the table must name every block that could compute
something else after a change. It is made from the preprocessed sources
(macros expanded): each block's function is taken with the bodies of the
functions it calls inlined where they are called, and of the file's
tables and types it names.

A combinational block is named for a signal it reads. It is left out for
a signal it only writes, or writes before every read of it, when the
signal has no other writer and is never reached through a pointer or a
reference: a change the block itself makes then comes before all it reads
of it, and nothing else moves it. Anything less certain (a write inside a
loop or a lambda, a read before a write, a pointer, a reference, a table,
a second writer) names the block. A clocked block is named for every
signal it mentions, read or written (whether its last run changed nothing
depends on the registers it writes), but the clock levels that make up
the kind of edge, which are the same at every edge of one kind.

Run it again after changing a block or the list:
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
pci = os.path.join(root, "chip/pci")

# The files the blocks and their helpers live in, and the evaluation's
# own file (for the words it writes outside the blocks).
MODULE_FILES = sorted(f for f in os.listdir(pci) if f.endswith(".cpp") and f not in (
    "pci_core.cpp", "pci_eval.cpp", "pci_rest.cpp", "pci_track.cpp", "pci_unit.cpp", "pci_ops.cpp"))
EVAL_FILE = "pci_eval.cpp"

blocks_text = open(os.path.join(pci, "pci_blocks.inc")).read()
COMB = re.findall(r"^PCI_COMB\((\w+), (\w+)\)", blocks_text, re.M)
CLOCK = [(b, f) for b, f, _ in re.findall(r"^PCI_CLOCK\((\w+), (\w+), (\w+)\)", blocks_text, re.M)]
EDGES = {f: e for _, f, e in re.findall(r"^PCI_CLOCK\((\w+), (\w+), (\w+)\)", blocks_text, re.M)}
if len(COMB) > 64 or len(CLOCK) > 64:
    sys.exit("pci_blocks.inc: at most 64 blocks of each kind")

table = open(os.path.join(pci, "pci_state_table.inc")).read()
sigs = re.findall(r"^PCI_SIG\((\w+),", table, re.M)
vecs = re.findall(r"^PCI_VEC\((\w+),", table, re.M)
arrs = re.findall(r"^PCI_ARR\((\w+),", table, re.M)
sig_set, vec_set, arr_set = set(sigs), set(vecs), set(arrs)
model = open(os.path.join(pci, "pci_model.h")).read()
inputs_block = re.search(r"struct Pci_inputs \{(.*?)\n\};", model, re.S).group(1)
inputs = re.findall(r"\b(\w+)(?:\[\d+\])?\s*=\s*(?:0|\{\})", inputs_block)
track_h = open(os.path.join(pci, "pci_track.h")).read()
edge_key = set(re.findall(r"X\((\w+)\)", re.search(r"#define PCI_EDGE_KEY\(X\)(.*?)\n\n", track_h, re.S).group(1)))
# What Pci_ctx's helpers read, for a block that calls them. The clock-edge
# helpers read only the levels of the kind of edge.
HELPERS = {"display": ["_DISABLE_DISPLAY"]}

commands = {os.path.basename(e["file"]): e for e in json.load(open(os.path.join(build, "compile_commands.json")))
            if "/chip/pci/" in e["file"]}

TOKEN = re.compile(r'"(?:\\.|[^"\\])*"|\'(?:\\.|[^\'\\])*\'|[A-Za-z_]\w*|\d[\w.]*|::|->|&&|\|\||<<|>>|\S')


def own_text(name):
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
    return TOKEN.findall("\n".join(own))


def match(toks, i, open_, close):
    """Index of the token closing the bracket at toks[i]."""
    depth = 0
    for j in range(i, len(toks)):
        if toks[j] == open_:
            depth += 1
        elif toks[j] == close:
            depth -= 1
            if depth == 0:
                return j
    raise SystemExit("unbalanced %s in the PCI sources" % open_)


class Definition:
    def __init__(self, kind, name, toks, params=None):
        self.kind, self.name, self.toks, self.params = kind, name, toks, params or []


def top_level(toks):
    """The file's functions, tables and types by name."""
    defs = {}
    i, n = 0, len(toks)
    while i < n:
        t = toks[i]
        if t == "namespace":
            j = i + 1
            while toks[j] != "{":
                j += 1
            i = j + 1  # the namespace's braces are not a definition
            continue
        if t == "}" or t == ";":
            i += 1
            continue
        if t == "template":
            i = match(toks, i + 1, "<", ">") + 1
            continue
        if t == "enum":
            j = i
            while toks[j] not in ("{", ";"):
                j += 1
            i = (match(toks, j, "{", "}") if toks[j] == "{" else j) + 1
            continue
        if t == "using":
            while toks[i] != ";":
                i += 1
            i += 1
            continue
        if t in ("struct", "class") and toks[i + 2] in ("{", ":", "final"):
            name = toks[i + 1]
            j = i
            while toks[j] != "{":
                j += 1
            end = match(toks, j, "{", "}")
            defs[name] = Definition("type", name, toks[j:end + 1])
            i = end + 1
            continue
        # A declaration: up to ';' at depth 0, or a function body.
        j, depth, paren = i, 0, None
        while j < n:
            u = toks[j]
            if u in "([":
                if u == "(" and depth == 0 and paren is None:
                    paren = j
                depth += 1
            elif u in ")]":
                depth -= 1
            elif u == "=" and depth == 0:
                # A table: its name is the identifier before '[' or '='.
                k = j - 1
                while toks[k] in ("]",) or toks[k].isdigit() or toks[k] == "[":
                    k -= 1
                name = toks[k]
                end = j
                d2 = 0
                while not (toks[end] == ";" and d2 == 0):
                    if toks[end] in "({[":
                        d2 += 1
                    elif toks[end] in ")}]":
                        d2 -= 1
                    end += 1
                defs[name] = Definition("table", name, toks[j:end])
                j = end
                break
            elif u == "{" and depth == 0:
                if paren is None:
                    raise SystemExit("cannot read a definition near '%s'" % " ".join(toks[i:j + 1]))
                name = toks[paren - 1]
                end = match(toks, j, "{", "}")
                close = match(toks, paren, "(", ")")
                defs[name] = Definition("function", name, toks[j:end + 1], split_args(toks[paren + 1:close]))
                j = end
                break
            elif u == ";" and depth == 0:
                break
            j += 1
        i = j + 1
    return defs


def split_args(toks):
    out, cur, depth = [], [], 0
    for t in toks:
        if t in "([{<" and t != "<":
            depth += 1
        elif t in ")]}":
            depth -= 1
        if t == "," and depth == 0:
            out.append(cur)
            cur = []
        else:
            cur.append(t)
    if cur:
        out.append(cur)
    return out


def by_ref(param):
    """A parameter bound to a word the callee may write."""
    return "&" in param and "const" not in param and "Pci_ctx" not in param


files = {f: top_level(own_text(f)) for f in MODULE_FILES + [EVAL_FILE]}
globals_ = {}
for f, defs in files.items():
    for name, d in defs.items():
        if d.kind == "function" and name.startswith("pci_"):
            globals_[name] = (f, d)


def find(name, file):
    d = files[file].get(name)
    if d is not None:
        return file, d
    return globals_.get(name)


# An expanded block: tokens, each with flags.
IND, LOOP, LAMBDA = 1, 2, 4


def expand(file, d, flags, out, stack):
    """Appends the block's tokens, each with its flags, with the bodies of
    the functions it calls after their calls and the tokens of the tables
    and types it names after the name."""
    toks = d.toks
    n = len(toks)
    fl = [flags] * n
    ident = re.compile(r"[A-Za-z_]\w*$")
    lambdas = {}  # name -> parameters of a lambda bound to it
    calls = {}  # index of a call's ')' -> the callee
    for i, t in enumerate(toks):
        if t in ("for", "while") and i + 1 < n and toks[i + 1] == "(":
            close = match(toks, i + 1, "(", ")")
            body = close + 1
            end = match(toks, body, "{", "}") if toks[body] == "{" else statement_end(toks, body)
            for k in range(i, end + 1):
                fl[k] |= LOOP
        elif t == "do" and i + 1 < n and toks[i + 1] == "{":
            for k in range(i, match(toks, i + 1, "{", "}") + 1):
                fl[k] |= LOOP
        elif t == "[" and i > 0 and toks[i - 1] in ("=", "(", ",", "return", "{", ";"):
            close = match(toks, i, "[", "]")
            k = close + 1
            params = []
            if k < n and toks[k] == "(":
                e = match(toks, k, "(", ")")
                params = split_args(toks[k + 1:e])
                k = e + 1
            while k < n and toks[k] not in ("{", ";"):
                k += 1
            if k < n and toks[k] == "{":
                for j in range(i, match(toks, k, "{", "}") + 1):
                    fl[j] |= LAMBDA
            if i >= 3 and toks[i - 1] == "=" and toks[i - 3] == "auto":
                lambdas[toks[i - 2]] = params
        elif t == "&" and i + 2 < n and ident.match(toks[i + 1]) and toks[i + 2] == "=":
            # A reference bound to a word: "T& name = ...;".
            for k in range(i, statement_end(toks, i) + 1):
                fl[k] |= IND
        elif t == "&" and i > 0 and toks[i - 1] in ("(", ",", "{", "=", "return", ":", "?"):
            # The address of a word: "&S.x", "&c.S.x".
            k = i + 1
            while k + 1 < n and ident.match(toks[k]) and toks[k + 1] == ".":
                k += 2
            for j in range(i, min(k + 1, n)):
                fl[j] |= IND
        elif ident.match(t) and i + 1 < n:
            k = i + 1
            if toks[k] == "<" and t not in sig_set:
                try:
                    k = match(toks, k, "<", ">") + 1
                except SystemExit:
                    k = i + 1
            if k < n and toks[k] == "(":
                close = match(toks, k, "(", ")")
                target = find(t, file)
                params = None
                if target and target[1].kind == "function":
                    params = target[1].params
                    calls[close] = target
                elif t in lambdas:
                    params = lambdas[t]
                if params:
                    # Arguments bound to the callee's non-const references.
                    a, depth = 0, 0
                    for j in range(k + 1, close):
                        u = toks[j]
                        if u in "([{":
                            depth += 1
                        elif u in ")]}":
                            depth -= 1
                        elif u == "," and depth == 0:
                            a += 1
                            continue
                        if a < len(params) and by_ref(" ".join(params[a])):
                            fl[j] |= IND
    for i, t in enumerate(toks):
        if t == "Pci_sigs" and i + 2 < n and toks[i + 1] == "::":
            fl[i + 2] |= IND
        out.append((t, fl[i]))
        if ident.match(t) and t not in stack:
            target = find(t, file)
            if target and target[1].kind in ("table", "type"):
                for u in target[1].toks:
                    out.append((u, fl[i] | IND))
        if i in calls:
            f2, d2 = calls[i]
            if d2.name not in stack:
                expand(f2, d2, fl[i], out, stack + [d2.name])


def statement_end(toks, i):
    depth = 0
    j = i
    while j < len(toks):
        if toks[j] in "({[":
            depth += 1
        elif toks[j] in ")}]":
            depth -= 1
        elif toks[j] == ";" and depth == 0:
            return j
        j += 1
    return j


WRITERS = ("set", "put", "pci_upd", "pci_track_set")


def analyse(toks):
    """Signal -> (read positions, write positions, loose writes), and
    inputs, vectors and RAMs named."""
    reads, writes, loose, indirect = {}, {}, set(), set()
    ins, vec_arr = set(), set()
    i, n = 0, len(toks)
    targets = {}  # token index -> position of the write
    while i < n:
        t, f = toks[i]
        first = None
        if t in ("set", "put") and i >= 2 and toks[i - 1][0] == "." and toks[i - 2][0] == "c" and \
                i + 1 < n and toks[i + 1][0] == "(":
            first = i + 2
        elif t in ("pci_upd", "pci_track_set") and i + 3 < n and toks[i + 1][0] == "(":
            first = i + 4  # (c, target, ...) or (core, target, ...)
        if first is not None:
            depth, j = 0, first
            while j < n and not (toks[j][0] in (",", ")") and depth == 0):
                if toks[j][0] in "([{":
                    depth += 1
                elif toks[j][0] in ")]}":
                    depth -= 1
                j += 1
            depth, end = 1, i + 2
            while end < n and depth:
                if toks[end][0] == "(":
                    depth += 1
                elif toks[end][0] == ")":
                    depth -= 1
                end += 1
            for k in range(first, j):
                if toks[k][0] in sig_set and k >= 2 and toks[k - 1][0] == "." and toks[k - 2][0] in ("S", "E"):
                    targets[k] = (end, toks[k][1])
        i += 1
    for k, (t, f) in enumerate(toks):
        if t in sig_set:
            if f & IND:
                indirect.add(t)
            if k in targets:
                pos, fl = targets[k]
                writes.setdefault(t, []).append(pos)
                if fl & (LOOP | LAMBDA):
                    loose.add(t)
            else:
                reads.setdefault(t, []).append(k)
        elif t in vec_set or t in arr_set:
            vec_arr.add(t)
        if t == "in" and k + 2 < n and toks[k + 1][0] == "." and toks[k + 2][0] in inputs:
            ins.add(toks[k + 2][0])
    for helper, fields in HELPERS.items():
        if any(t == helper and k + 1 < n and toks[k + 1][0] == "(" for k, (t, f) in enumerate(toks)):
            for s in fields:
                reads.setdefault(s, []).append(-1)
    return reads, writes, loose, indirect, ins, vec_arr


def block(name):
    target = globals_.get(name)
    if target is None:
        raise SystemExit("pci_blocks.inc names %s, which no PCI source defines" % name)
    out = []
    expand(target[0], target[1], 0, out, [name])
    return analyse(out)


# A clocked block that names an edge returns at once at any other.
for fn, edge in EDGES.items():
    if edge == "any_edge":
        continue
    body = globals_[fn][1].toks
    if body[:12] != ["{", "if", "(", "!", "c", ".", edge, "(", ")", ")", "return", ";"]:
        raise SystemExit("pci_blocks.inc: %s does not start by returning unless c.%s()" % (fn, edge))

comb = [block(fn) for _, fn in COMB]
clock = [block(fn) for _, fn in CLOCK]

# Words the evaluation itself sets between blocks (clock pins, last levels).
eval_out = []
for d in files[EVAL_FILE].values():
    if d.kind == "function":
        eval_out += [(t, 0) for t in d.toks]
outside = {s for s, _ in analyse([t for t in eval_out])[1].items()}

writers = {}
for b, (r, w, l, ind, i, v) in enumerate(comb):
    for s in w:
        writers.setdefault(s, set()).add(("comb", b))
for b, (r, w, l, ind, i, v) in enumerate(clock):
    for s in w:
        writers.setdefault(s, set()).add(("clock", b))
for s in outside:
    writers.setdefault(s, set()).add(("outside", 0))
indirect_any = set()
for r, w, l, ind, i, v in comb + clock:
    indirect_any |= ind

comb_mask, clock_mask = {}, {}
in_comb, in_clock, va_comb, va_clock = {}, {}, {}, {}
for b, (r, w, l, ind, i, v) in enumerate(comb):
    for s in set(r) | set(w):
        rd = r.get(s, [])
        wr = w.get(s, [])
        need = False
        if rd and not wr:
            need = True
        elif rd:
            need = (s in l or s in indirect_any or len(writers.get(s, ())) > 1 or min(rd) < max(wr))
        elif wr:
            need = s in indirect_any or len(writers.get(s, ())) > 1
        if need:
            comb_mask[s] = comb_mask.get(s, 0) | (1 << b)
    for s in i:
        in_comb[s] = in_comb.get(s, 0) | (1 << b)
    for s in v:
        va_comb[s] = va_comb.get(s, 0) | (1 << b)
for b, (r, w, l, ind, i, v) in enumerate(clock):
    for s in set(r) | set(w):
        if s not in edge_key:
            clock_mask[s] = clock_mask.get(s, 0) | (1 << b)
    for s in i:
        in_clock[s] = in_clock.get(s, 0) | (1 << b)
    for s in v:
        va_clock[s] = va_clock.get(s, 0) | (1 << b)

out = ["// Made by scripts/pci_readers.py from the blocks' sources (chip/pci/pci_blocks.inc):",
       "// run it again after changing a block. The combinational blocks, in bit order:",
       "// " + " ".join(b for b, _ in COMB) + ".",
       "// The clocked blocks, in bit order:",
       "// " + " ".join(b for b, _ in CLOCK) + ".",
       "// clang-format off",
       "// PCI_READ(signal, combinational blocks, clocked blocks)"]
for n in sigs:
    a, b = comb_mask.get(n, 0), clock_mask.get(n, 0)
    if a or b:
        out.append("PCI_READ(%s, 0x%x, 0x%x)" % (n, a, b))
out.append("// PCI_READ_IN(input, combinational blocks, clocked blocks)")
for n in inputs:
    a, b = in_comb.get(n, 0), in_clock.get(n, 0)
    if a or b:
        out.append("PCI_READ_IN(%s, 0x%x, 0x%x)" % (n, a, b))
out.append("// PCI_READ_WIDE(vector or RAM, combinational blocks, clocked blocks)")
for n in vecs + arrs:
    a, b = va_comb.get(n, 0), va_clock.get(n, 0)
    if a or b:
        out.append("PCI_READ_WIDE(%s, 0x%x, 0x%x)" % (n, a, b))
out.append("// clang-format on")
made = "\n".join(out) + "\n"
path = os.path.join(pci, "pci_readers.inc")
if check:
    if not os.path.exists(path) or open(path).read() != made:
        sys.exit("chip/pci/pci_readers.inc is not the table the PCI sources give: "
                 "run scripts/pci_readers.py and commit it")
    print("chip/pci/pci_readers.inc is current")
    sys.exit(0)
open(path, "w").write(made)
print("%d signals, %d inputs, %d wide" % (len(set(comb_mask) | set(clock_mask)), len(set(in_comb) | set(in_clock)),
                                          len(set(va_comb) | set(va_clock))))
