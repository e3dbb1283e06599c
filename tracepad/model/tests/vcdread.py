#!/usr/bin/env python3
"""An independent Value Change Dump reader (IEEE 1364 section 18).

Prints, for every variable, the changes of its value as lines
"name time value", times in ps, values normalised: scalars and vector bits
as 0 1 x z (VHDL's U X W - as x, L as 0, H as 1), vectors padded to their
width, integer variables as signed decimal numbers, reals as floats.  Only
times below the limit (second argument, ps) are printed; at each time the
last value counts, and a value equal to the one before is not a change.
"""
import sys

UNITS = {"s": 10**12, "ms": 10**9, "us": 10**6, "ns": 10**3, "ps": 1, "fs": 10**-3}
MAP = {"u": "x", "w": "x", "-": "x", "l": "0", "h": "1"}


def norm_bits(text, width):
    bits = "".join(MAP.get(c, c) for c in text.lower())
    if len(bits) < width:
        pad = bits[0] if bits and bits[0] in "xz" else "0"
        bits = pad * (width - len(bits)) + bits
    return bits


def main():
    path = sys.argv[1]
    limit = int(sys.argv[2]) if len(sys.argv) > 2 else None
    tokens = open(path, encoding="latin-1").read().split()
    i = 0
    scale = 1.0
    vars_ = {}  # code -> list of (name, kind, width)
    while i < len(tokens):
        t = tokens[i]
        if t == "$timescale":
            j = i + 1
            scale_text = ""
            while tokens[j] != "$end":
                scale_text += tokens[j]
                j += 1
            num = "".join(c for c in scale_text if c.isdigit())
            unit = scale_text[len(num):]
            scale = int(num) * UNITS[unit]
            i = j + 1
        elif t == "$var":
            kind, width, code, ref = tokens[i + 1], int(tokens[i + 2]), tokens[i + 3], tokens[i + 4]
            name = ref.split("[")[0]
            vars_.setdefault(code, []).append((name, kind, width))
            j = i + 5
            while tokens[j] != "$end":
                j += 1
            i = j + 1
        elif t == "$enddefinitions":
            i += 2
            break
        elif t.startswith("$"):
            j = i + 1
            while tokens[j] != "$end":
                j += 1
            i = j + 1
        else:
            i += 1
    time = 0
    at = {}  # (name) -> {time: value}
    def put(code, value):
        for name, kind, width in vars_.get(code, []):
            if kind in ("integer",):
                bits = norm_bits(value, width)
                if "x" in bits or "z" in bits:
                    v = "x"
                else:
                    n = int(bits, 2)
                    if bits[0] == "1" and width == len(bits):
                        n -= 1 << width
                    v = str(n)
            elif kind == "real":
                v = repr(float(value))
            else:
                v = norm_bits(value, width)
            at.setdefault(name, {})[time] = v
    while i < len(tokens):
        t = tokens[i]
        if t.startswith("#"):
            time = int(round(int(t[1:]) * scale))
            i += 1
        elif t in ("$dumpvars", "$dumpon", "$dumpoff", "$dumpall", "$end"):
            i += 1
        elif t.startswith("$"):
            j = i + 1
            while tokens[j] != "$end":
                j += 1
            i = j + 1
        elif t[0] in "bBrR":
            put(tokens[i + 1], t[1:])
            i += 2
        else:
            put(t[1:], t[0])
            i += 1
    for name in sorted(at):
        last = None
        for tm in sorted(at[name]):
            if limit is not None and tm >= limit:
                break
            v = at[name][tm]
            if v != last:
                print(name, tm, v)
                last = v


main()
