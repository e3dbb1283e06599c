#!/usr/bin/env python3
"""Peer figure for bench_tracepad: reads a VCD of 1-bit wires into per-signal
change lists, then answers the value of every signal at each time of a list
by bisection.  Prints "open_seconds query_seconds checksum"."""
import bisect
import sys
import time


def main():
    vcd, times_file = sys.argv[1], sys.argv[2]
    t0 = time.perf_counter()
    codes = {}
    times = []
    values = []
    now = 0
    with open(vcd, "r", encoding="latin-1") as f:
        for line in f:
            if line.startswith("$var"):
                parts = line.split()
                codes[parts[3]] = len(times)
                times.append([])
                values.append([])
            elif line.startswith("$enddefinitions"):
                break
        for line in f:
            c = line[0]
            if c == "#":
                now = int(line[1:])
            elif c in "01xz":
                k = codes.get(line[1:].rstrip())
                if k is not None:
                    times[k].append(now)
                    values[k].append(c)
    t1 = time.perf_counter()
    queries = [int(x) for x in open(times_file).read().split()]
    checksum = 0
    for q in queries:
        for k in range(len(times)):
            i = bisect.bisect_right(times[k], q) - 1
            if i >= 0 and values[k][i] == "1":
                checksum += 1
    t2 = time.perf_counter()
    print(f"{t1 - t0:.3f} {t2 - t1:.3f} {checksum}")


main()
