#!/usr/bin/env python3
"""Replicates the top cell of a yosys EDIF netlist (the chained multiply-
accumulate blocks of bench/elb/make_netlist.sh: ports clk, x[7:0], y[15:0])
COPIES times under a new top cell, without yosys:

    replicate.py IN.edf COPIES TOP OUT.edf

The new cell TOP has ports clk, x[7:0] and y[16*COPIES-1:0]; copy i drives
y[16i+15:16i], copy 0 reads x and copy i+1 reads the low byte of copy i's y.
"""
import re
import sys


def main():
    if len(sys.argv) != 5:
        sys.exit("usage: replicate.py IN.edf COPIES TOP OUT.edf")
    src, copies, top, dst = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
    if copies < 1:
        sys.exit("replicate.py: COPIES must be at least 1")
    with open(src) as f:
        text = f.read()
    m = re.search(r"\n  \(design (\S+)\n    \(cellRef (\S+) \(libraryRef (\S+)\)\)\n  \)\n\)\s*$", text)
    if not m:
        sys.exit("replicate.py: %s: no design form at its end" % src)
    block, lib = m.group(2), m.group(3)
    head = text[: m.start()]
    # The design's library closes just before the design form.
    if not head.endswith("\n  )"):
        sys.exit("replicate.py: %s: the library %s does not end before the design form" % (src, lib))
    if re.search(r"\(cell %s\s" % re.escape(top), head):
        sys.exit("replicate.py: %s: a cell is already named %s" % (src, top))
    out = [head[: -len("  )")]]
    w = out.append
    w("    (cell %s\n      (cellType GENERIC)\n      (view VIEW_NETLIST\n        (viewType NETLIST)\n" % top)
    w("        (interface\n          (port clk (direction INPUT))\n")
    w("          (port (array x 8) (direction INPUT))\n")
    w("          (port (array y %d) (direction OUTPUT))\n        )\n        (contents\n" % (16 * copies))
    for i in range(copies):
        w("          (instance b%d (viewRef VIEW_NETLIST (cellRef %s (libraryRef %s))))\n" % (i, block, lib))
    w("          (net clk (joined (portRef clk)")
    for i in range(copies):
        w(" (portRef clk (instanceRef b%d))" % i)
    w("))\n")
    # EDIF member 0 is the left-most element: member k of x is x[7-k],
    # member k of a copy's y is y[15-k].
    for k in range(8):
        w("          (net x_%d (joined (portRef (member x %d)) (portRef (member x %d) (instanceRef b0))))\n" % (k, k, k))
    for i in range(copies):
        for k in range(16):
            member = 16 * (copies - 1 - i) + k  # y[16i+15-k]
            w("          (net y_%d_%d (joined (portRef (member y %d)) (portRef (member y %d) (instanceRef b%d))" %
              (i, k, member, k, i))
            if k >= 8 and i + 1 < copies:
                w(" (portRef (member x %d) (instanceRef b%d))" % (k - 8, i + 1))
            w("))\n")
    w("        )\n      )\n    )\n  )\n")
    w("  (design %s\n    (cellRef %s (libraryRef %s))\n  )\n)\n" % (top, top, lib))
    with open(dst, "w") as f:
        f.write("".join(out))


main()
