#!/usr/bin/env python3
"""Longest-prefix reference for the route-table test.

Reads the operations the table went through and the answers it gave, one
per line:
    add <net> <len> <port> <result>
    del <net> <len> <result>
    look <address> <port>
(numbers in hexadecimal, port and results signed decimal) and replays them
on a plain dictionary of prefixes. Prints every answer that differs and
exits 1 when there is one.
"""
import sys


def main(path):
    routes = {}  # (net, len) -> port
    bad = 0
    checked = 0
    with open(path) as f:
        for n, line in enumerate(f, 1):
            op = line.split()
            if not op:
                continue
            if op[0] == "add":
                net, length, port, result = int(op[1], 16), int(op[2]), int(op[3]), int(op[4])
                want = 1
                routes[(net, length)] = port
            elif op[0] == "del":
                net, length, result = int(op[1], 16), int(op[2]), int(op[3])
                want = 1 if routes.pop((net, length), None) is not None else -1
            elif op[0] == "look":
                address, result = int(op[1], 16), int(op[2])
                want = -1
                for length in range(32, 0, -1):
                    mask = (0xFFFFFFFF << (32 - length)) & 0xFFFFFFFF
                    port = routes.get((address & mask, length))
                    if port is not None:
                        want = port
                        break
            else:
                print("line %d: unknown operation %r" % (n, op[0]))
                return 1
            checked += 1
            if result != want:
                bad += 1
                if bad <= 20:
                    print("line %d: %s -> %d, the reference says %d" % (n, line.strip(), result, want))
    print("%d answers checked, %d differ" % (checked, bad))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
