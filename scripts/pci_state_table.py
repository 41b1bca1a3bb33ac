#!/usr/bin/env python3
"""Table generator for the PCI unit's generated states.

Reads the document that lists the PCI unit's states (the Markdown file
whose three chapters list the states of the unit's block in registration
order, each entry a name in backticks with its width, vector width, array
shape or "text") and writes chip/pci/pci_state_table.inc, the one table
from which the block's storage and the registration of its states expand.

Not part of the build: run it by hand when the lists change and check the
result in.

    scripts/pci_state_table.py LISTS.md [OUT.inc]

It stops with an error unless the totals come out as the lists state them:
2,185 states; 2,168 one-word signals (1,481 of one bit); 7 vectors; 9
arrays of 5,441 words; 1 text; the per-chapter and per-module counts that
each chapter gives.
"""
import re
import sys

TOTAL, SIGNALS, ONE_BIT, VECTORS, ARRAYS, ARRAY_WORDS, TEXTS = 2185, 2168, 1481, 7, 9, 5441, 1
CHAPTERS = [809, 590, 786]  # states per chapter, in order

ENTRY = re.compile(r'`([A-Za-z_][A-Za-z0-9_]*)`(?: \(([^)]*)\))?')
ARRAY = re.compile(r'array of (\d+) words of (\d+) bits(?:: (\d+) entries of (\d+) bits, stride (\d+) words)?$')
VECTOR = re.compile(r'vector of (\d+) bits$')
# "221 signals (49 of them wider than 1 bit), 2 wide vectors, 1 word array, 1 text state"
SUMMARY = re.compile(r'; (\d+) signals?(?: \((?:(\d+) of them wider|all of 1 bit|wider than 1 bit|(\d+) of them wider)[^)]*\))?'
                     r'(?:, (\d+) wide vectors?)?(?:, (\d+) word arrays?)?(?:, (\d+) text states?)?\.$')


def fail(msg):
    sys.exit('pci_state_table: ' + msg)


def parse(text):
    chapters = []  # list of lists of entries
    cur = None
    expect = None
    in_lists = False
    for line in text.splitlines():
        if line.startswith('# '):
            # The lists' chapters are the ones titled "PCI unit states of ...".
            if re.match(r'# [^:]*: PCI unit states of ', line):
                cur = []
                chapters.append(cur)
                in_lists = True
            else:
                in_lists = False
            continue
        if not in_lists:
            continue
        s = SUMMARY.search(line)
        if s and ('Module `' in line or line.startswith('Signals outside') or line.startswith('Parameter')):
            nsig = int(s.group(1))
            wide = 0
            if s.group(2) or s.group(3):
                wide = int(s.group(2) or s.group(3))
            elif 'wider than 1 bit)' in line and 'of them' not in line:
                wide = nsig
            expect = dict(sig=nsig, wide=wide, vec=int(s.group(4) or 0), arr=int(s.group(5) or 0),
                          text=int(s.group(6) or 0), line=line[:60])
            continue
        if line.startswith('`') and expect is not None:
            group = []
            for m in ENTRY.finditer(line):
                name, attr = m.group(1), m.group(2)
                if attr is None:
                    group.append(('S', name, 1))
                elif attr.isdigit():
                    group.append(('S', name, int(attr)))
                elif attr == 'text':
                    group.append(('T', name))
                elif VECTOR.match(attr):
                    group.append(('V', name, int(VECTOR.match(attr).group(1))))
                elif ARRAY.match(attr):
                    a = ARRAY.match(attr)
                    stride = int(a.group(5)) if a.group(5) else 0
                    group.append(('A', name, int(a.group(1)), int(a.group(2)), stride))
                else:
                    fail('unknown entry form: %s (%s)' % (name, attr))
            sig = [e for e in group if e[0] == 'S']
            got = dict(sig=len(sig), wide=sum(1 for e in sig if e[2] > 1),
                       vec=sum(1 for e in group if e[0] == 'V'),
                       arr=sum(1 for e in group if e[0] == 'A'),
                       text=sum(1 for e in group if e[0] == 'T'))
            for k in got:
                if got[k] != expect[k]:
                    fail('%s: %s is %d, the list says %d' % (expect['line'], k, got[k], expect[k]))
            cur.extend(group)
            expect = None
    return chapters


def main():
    if len(sys.argv) < 2:
        fail('usage: pci_state_table.py LISTS.md [OUT.inc]')
    chapters = parse(open(sys.argv[1], encoding='utf-8').read())
    if [len(c) for c in chapters] != CHAPTERS:
        fail('chapter counts %s, expected %s' % ([len(c) for c in chapters], CHAPTERS))
    entries = [e for c in chapters for e in c]
    names = [e[1] for e in entries]
    if len(set(names)) != len(names):
        fail('duplicate names')
    sig = [e for e in entries if e[0] == 'S']
    arrays = [e for e in entries if e[0] == 'A']
    checks = [(len(entries), TOTAL, 'states'), (len(sig), SIGNALS, 'signals'),
              (sum(1 for e in sig if e[2] == 1), ONE_BIT, 'one-bit signals'),
              (sum(1 for e in entries if e[0] == 'V'), VECTORS, 'vectors'),
              (len(arrays), ARRAYS, 'arrays'), (sum(e[2] for e in arrays), ARRAY_WORDS, 'array words'),
              (sum(1 for e in entries if e[0] == 'T'), TEXTS, 'texts')]
    for got, want, what in checks:
        if got != want:
            fail('%d %s, expected %d' % (got, what, want))
    if any(e[2] > 32 or e[2] < 1 for e in sig):
        fail('signal width out of range')
    out = ['// The PCI unit\'s generated states in registration order. Written by',
           '// scripts/pci_state_table.py from the state lists; do not edit.',
           '//   PCI_SIG(name, width)                 one-word signal',
           '//   PCI_VEC(name, width)                 wide bit vector',
           '//   PCI_ARR(name, words, width, stride)  word array (stride 0: one word per entry)',
           '//   PCI_TXT(name)                        text']
    for e in entries:
        if e[0] == 'S':
            out.append('PCI_SIG(%s, %d)' % (e[1], e[2]))
        elif e[0] == 'V':
            out.append('PCI_VEC(%s, %d)' % (e[1], e[2]))
        elif e[0] == 'A':
            out.append('PCI_ARR(%s, %d, %d, %d)' % (e[1], e[2], e[3], e[4]))
        else:
            out.append('PCI_TXT(%s)' % e[1])
    dest = sys.argv[2] if len(sys.argv) > 2 else 'chip/pci/pci_state_table.inc'
    with open(dest, 'w', encoding='utf-8') as f:
        f.write('\n'.join(out) + '\n')


if __name__ == '__main__':
    main()
