#!/usr/bin/env python3
"""Counts what ELB unit texts say, independently of the reader: per unit its
ports, signals and netlist connections, and per instantiation its cell and
the number of port and generic associations.  For an EDIF file, the number
of instances of each leaf cell.
    elbcount.py UNIT.elb...      elbcount.py --edif NETLIST.edf"""
import re
import sys


def tokens(text):
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if c in ' \t\r\n':
            i += 1
        elif c in '()':
            yield c
            i += 1
        elif c == '\\':
            j, out = i + 1, ''
            while True:
                if text[j] == '\\':
                    if j + 1 < n and text[j + 1] == '\\':
                        out += '\\'
                        j += 2
                        continue
                    break
                out += text[j]
                j += 1
            yield '\\' + out.replace('\\', '\\\\') + '\\'
            i = j + 1
        elif c == "'" and i + 2 < n and text[i + 2] == "'":
            yield text[i:i + 3]
            i += 3
        else:
            j = i
            while j < n and text[j] not in ' \t\r\n()':
                j += 1
            yield text[i:j]
            i = j


def parse(text):
    stack = [[]]
    for t in tokens(text):
        if t == '(':
            stack.append([])
        elif t == ')':
            done = stack.pop()
            stack[-1].append(done)
        else:
            stack[-1].append(t)
    return stack[0][0]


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
        counts[m.group(1)] = counts.get(m.group(1), 0) + 1
    for k in sorted(counts):
        print('%s %d' % (k, counts[k]))


if __name__ == '__main__':
    if sys.argv[1] == '--edif':
        edif(sys.argv[2])
    else:
        for f in sys.argv[1:]:
            unit(f)
