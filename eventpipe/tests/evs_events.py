#!/usr/bin/env python3
"""Independent reader of text event streams: checks the line ends and prints
"time delta id value" per value record and "P time id key=value" per marker."""
import sys

raw = open(sys.argv[1], 'rb').read()
assert raw.endswith(b'$ENDWAVE\r\n'), 'ends with the end marker'
lines = raw.split(b'\r\n')
assert lines[-1] == b'' and all(b'\n' not in l and b'\r' not in l for l in lines), 'CR LF line ends only'
lines = [l.decode('latin-1') for l in lines[:-1]]
assert lines[0] == '$WAVE'
i = lines.index('$EVENTS') + 1
time, delta = 0, 0
for line in lines[i:]:
    if line.startswith(';'):
        continue
    if line == '$ENDWAVE':
        break
    kind, rest = line[0], line[2:]
    if kind == 'T':
        assert int(rest) > 0
        time += int(rest)
        delta = 0
    elif kind == 'D':
        delta = int(rest)
    elif kind in 'IS':
        continue
    elif kind == 'P':
        print('P', time, rest)
    else:
        ident, value = line.split(' ', 1)
        print(time, delta, ident, value)
print('end', time)
