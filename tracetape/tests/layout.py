#!/usr/bin/env python3
"""Independent reader of the wavestr001 layout: prints one line per record."""
import struct
import sys

data = open(sys.argv[1], 'rb').read()
assert data[:10] == b'wavestr001', 'magic'
footer = struct.unpack_from('<I', data, 10)[0]
print('footer', footer)
p = 14
while True:
    op = data[p]
    p += 1
    if op == 0xF0:
        print('ofs', data[p]); p += 1
    elif op == 0xF1:
        t = struct.unpack_from('<q', data, p)[0]; p += 8
        print('time', t)
        if t == 0:
            break
    elif op == 0xF2:
        print('delta', data[p]); p += 1
    elif op == 0xF3:
        print('xdelta', struct.unpack_from('<H', data, p)[0]); p += 2
    elif op == 0xFF:
        t, prev, n = struct.unpack_from('<qIH', data, p); p += 14
        entries = []
        for _ in range(n):
            h, ln = struct.unpack_from('<HH', data, p); p += 4
            entries.append('%d:%s' % (h, data[p:p + ln].hex())); p += ln
        print('stone', p - 15 - sum(4 + len(e.split(':')[1]) // 2 for e in entries), t, prev, ' '.join(entries))
    elif op in (0x10, 0x11, 0x20, 0x21, 0x40, 0x41, 0x80, 0x81):
        hb = 2 if op & 1 else 1
        n = {0x10: 1, 0x20: 2, 0x40: 4, 0x80: 8}[op & 0xF0]
        h = int.from_bytes(data[p:p + hb], 'little'); p += hb
        v = int.from_bytes(data[p:p + n], 'little'); p += n
        print('mov%d%s' % (n, 'x' if hb == 2 else ''), h, v)
    elif op in (0x90, 0x91):
        hb = 2 if op == 0x91 else 1
        h = int.from_bytes(data[p:p + hb], 'little'); p += hb
        s = data[p]; p += 1
        print('raw', h, data[p:p + s].hex()); p += s
    else:
        print('bad op', op)
        sys.exit(1)
assert p == footer, 'footer right after the end record (%d != %d)' % (p, footer)
stone, maxt = struct.unpack_from('<Iq', data, footer)
print('footer-stone', stone, 'max', maxt)
