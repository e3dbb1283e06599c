#!/usr/bin/env python3
"""The checksum of a traced signal of an event stream, sampled at 8 + 10k ns
for CYCLES cycles as the testbench does: checksum.py FILE CYCLES [SIGNAL].
Without SIGNAL the stream must trace one signal only."""
import subprocess
import sys

path, cycles = sys.argv[1], int(sys.argv[2])
name = sys.argv[3] if len(sys.argv) > 3 else None
want = None  # the signal's number, when named
changes = []  # (time ps, value)
now = 0
lines = open(path, encoding="latin-1")
if name:
    # A stream of every signal runs to gigabytes: grep keeps the header, the
    # time records and the named signal's values (read from the header).
    for line in lines:
        if line.startswith("$SIGNAL ") and line.split()[2] == f'"{name}"':
            want = line.split()[1]
            break
    lines.close()
    if want is None:
        sys.exit(f"checksum.py: {path} traces no signal {name}")
    lines = subprocess.run(["grep", "-a", "-E", f"^(S |T |{want} )", path], capture_output=True,
                           encoding="latin-1").stdout.splitlines()
for line in lines:
    if line.startswith("$"):
        if name and line.startswith("$SIGNAL ") and line.split()[2] == f'"{name}"':
            want = line.split()[1]
        continue
    f = line.split()
    if not f or line.startswith((";", "I ")):
        continue
    if f[0] == "S":
        now = int(f[2]) if len(f) > 2 else 0
    elif f[0] == "T":
        now += int(f[1])
    elif f[0] == "D":
        continue
    elif len(f) == 2 and f[0].isdigit() and (want is None or f[0] == want):
        changes.append((now, f[1]))
if name and want is None:
    sys.exit(f"checksum.py: {path} traces no signal {name}")
code = {"1": 1, "0": 0}
total, i, value = 0, 0, "U"
for k in range(cycles):
    t = (8 + 10 * k) * 1000
    while i < len(changes) and changes[i][0] <= t:
        value = changes[i][1]
        i += 1
    total = (total * 31 + code.get(value, 2)) & 0xFFFFFFFF
print(total)
