#!/usr/bin/env python3
"""Counts what ELB unit texts say, independently of the reader: per unit its
ports, signals and netlist connections, and per instantiation its cell and
the number of port and generic associations.  For an EDIF file, the number
of instances of each leaf cell.
    elbcount.py UNIT.elb...      elbcount.py --edif NETLIST.edf"""
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), *[".."] * 4, "testsupport", "python"))
import elbtext  # noqa: E402


def parse(text):
    return elbtext.parse(text)[0]


def head(x):
    return x[0] if isinstance(x, list) and x and isinstance(x[0], str) else None


def unit(path):
    u = parse(open(path, encoding='latin-1').read())
    name = next(x for x in u[1:] if isinstance(x, list))[0]
    ports = signals = connections = 0
    lines = []
    for rec in u[1:]:
        if head(rec) == '_object':
            for o in rec[1:]:
                if head(o) == '_port':
                    ports += 1
                elif head(o) == '_signal':
                    signals += 1
                elif head(o) == '_process':
                    for p in o[1:]:
                        body = p[1][-1]
                        if head(body) == '_assignment':
                            connections += 1
        elif head(rec) == '_instantiation':
            lib, cell = rec[4][1], rec[4][2]
            nports = ngen = 0
            for part in rec[5:]:
                if head(part) == '_port':
                    nports = len(part) - 1
                elif head(part) == '_generic':
                    ngen = len(part) - 1
            lines.append('inst %s %s ports %d generics %d' % (rec[1], cell, nports, ngen))
    print('unit %s ports %d signals %d connections %d instances %d' % (name, ports, signals, connections, len(lines)))
    for l in lines:
        print(l)


def edif(path):
    counts = {}
    for m in re.finditer(r'\(cellRef\s+(\S+)\s+\(libraryRef\s+LIB\)', open(path).read()):
        if m.group(1) in ('GND', 'VCC'):
            continue  # constants: netxlate writes them as values, not cells
        counts[m.group(1)] = counts.get(m.group(1), 0) + 1
    for k in sorted(counts):
        print('%s %d' % (k, counts[k]))


if __name__ == '__main__':
    if sys.argv[1] == '--edif':
        edif(sys.argv[2])
    else:
        for f in sys.argv[1:]:
            unit(f)
