#!/usr/bin/env python3
"""Dictionary reference for the bridge-table test.

Replays the bridge table's operations, one per line:
    fwd <mac> <port> <result>        forwarding entry added
    filt <mac> <which> <value> <result>
    look <mac> <port> <sa> <da>      the three lookups' answers
(MAC as 12 hexadecimal digits) on a dictionary of addresses and prints
every answer that differs; exits 1 when there is one.
"""
import sys


def main(path):
    table = {}  # mac -> {"port": p or None, "filter": bool, "sa": 0/1, "da": 0/1}
    bad = checked = 0
    with open(path) as f:
        for n, line in enumerate(f, 1):
            op = line.split()
            if not op:
                continue
            mac = op[1]
            e = table.get(mac)
            if op[0] == "fwd":
                port, got = int(op[2]), [int(op[3])]
                if e is not None and (not e["filter"] or e["port"] is not None):
                    want = [-4]
                else:
                    want = [3]
                    if e is None:
                        table[mac] = {"port": port, "filter": False, "sa": 0, "da": 0}
                    else:
                        e["port"] = port
            elif op[0] == "filt":
                which, value, got = int(op[2]), int(op[3]), [int(op[4])]
                key = "sa" if which == 1 else "da"
                if e is None:
                    table[mac] = {"port": None, "filter": True, "sa": 0, "da": 0}
                    table[mac][key] = value
                    want = [3]
                else:
                    e["filter"] = True
                    if e[key] == value:
                        want = [-4]
                    else:
                        e[key] = value
                        want = [3]
            elif op[0] == "look":
                got = [int(x) for x in op[2:5]]
                if e is None:
                    want = [-1, -1, -1]
                else:
                    port = -1 if e["port"] is None else e["port"]
                    want = [port, e["sa"], e["da"]] if e["filter"] else [port, -2, -2]
            else:
                print("line %d: unknown operation %r" % (n, op[0]))
                return 1
            checked += 1
            if got != want:
                bad += 1
                if bad <= 20:
                    print("line %d: %s, the reference says %s" % (n, line.strip(), want))
    print("%d answers checked, %d differ" % (checked, bad))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
