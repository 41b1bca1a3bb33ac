#!/usr/bin/env python3
"""Random patterns in the kit's regular-expression dialect, each with the
result Python's re gives for the equivalent pattern on a few subjects.

Usage: regex_differential.py SEED COUNT
Prints one line per case: pattern TAB subject TAB end (-1: no match).
Patterns and subjects use no tabs or newlines. Needs Python 3.11 (atomic
groups): the kit's groups are atomic.
"""
import random
import re
import sys

ALPHABET = "abcAB-"


def gen_atom(rng, depth):
    r = rng.random()
    if r < 0.40:
        c = rng.choice("abcAB")
        return c, re.escape(c), True
    if r < 0.50:
        return ".", ".", False
    if r < 0.70:
        body = rng.choice(["ab", "^a", "a-c", "A-C", "b-", "^-b", "]a"])
        return "[" + body + "]", "[" + body.replace("]", "\\]") + "]", False
    if r < 0.76:
        esc = rng.choice(["d", "w", "D", "W"])
        return "\\" + esc, "\\" + esc, False
    if depth < 2:
        ours, py = gen_alternatives(rng, depth + 1)
        return "(" + ours + ")", "(?>" + py + ")", False
    c = rng.choice("abc")
    return c, c, True


def gen_qualifier(rng, ours, py, is_literal):
    r = rng.random()
    if r < 0.45:
        return ours, py
    if r < 0.55:
        return ours + "*", py + "*"
    if r < 0.65:
        return ours + "+", py + "+"
    if r < 0.73:
        return ours + "?", py + "?"
    if r < 0.80:
        m = rng.randint(0, 3)
        return ours + "{%d}" % m, py + "{%d,}" % m
    if r < 0.88:
        m = rng.randint(0, 2)
        n = rng.randint(max(m, 1), 3)
        return ours + "{%d,%d}" % (m, n), py + "{%d,%d}" % (m, n)
    # ignore case, sometimes with counts
    if rng.random() < 0.5:
        return ours + "{i}", "(?i:" + py + ")"
    m = rng.randint(1, 2)
    return ours + "{%d,i}" % m, "(?i:" + py + "){%d,}" % m


def gen_sequence(rng, depth):
    ours, py = "", ""
    for _ in range(rng.randint(1, 3)):
        o, p, lit = gen_atom(rng, depth)
        o, p = gen_qualifier(rng, o, p, lit)
        ours += o
        py += p
    return ours, py


def gen_alternatives(rng, depth):
    branches = [gen_sequence(rng, depth) for _ in range(rng.choice([1, 1, 1, 2, 3]))]
    return "|".join(b[0] for b in branches), "|".join(b[1] for b in branches)


def main():
    seed, count = int(sys.argv[1]), int(sys.argv[2])
    rng = random.Random(seed)
    for _ in range(count):
        ours, py = gen_alternatives(rng, 0)
        if rng.random() < 0.2:
            ours, py = ours + "$", py + r"\Z"
        compiled = re.compile(py, re.ASCII)
        for _ in range(4):
            subject = "".join(rng.choice(ALPHABET) for _ in range(rng.randint(0, 7)))
            m = compiled.match(subject)
            print("/%s/\t%s\t%d" % (ours, subject, m.end() if m else -1))


if __name__ == "__main__":
    main()
