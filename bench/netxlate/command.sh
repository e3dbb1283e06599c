#!/bin/sh
# Times `netxlate -v` (or -e) as a whole command on every .edf of the data
# folder (see run.sh) and measures its peak memory with /usr/bin/time,
# against reading the same file (cat, timed with hyperfine).  Prints, per netlist: MB/s of EDIF
# (best and median of the runs, wall clock and CPU time), the same for
# reading the file, and bytes of peak memory per byte of EDIF.  With
# NETXLATE_BEFORE set, that program is timed too, each of its runs next to
# one of the other's (paired, so that a changing load of the machine hits
# both alike), and the ratios are printed.
#   bench/netxlate/command.sh [RUNS]
# Environment: NETXLATE (the program to time, default the default build's),
# NETXLATE_BEFORE (an older build to compare with), MODE (-v, the default,
# or -e), BUILD_DIR, NETXLATE_BENCH_DIR (the netlists).
set -e
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build/default}
prog=${NETXLATE:-$build/netxlate/netxlate}
before=${NETXLATE_BEFORE:-}
mode=${MODE:--v}
data=${NETXLATE_BENCH_DIR:-$build/bench/netxlate/data}
runs=${1:-5}
case "$mode" in -v | -e) ;; *) echo "MODE must be -v or -e" >&2; exit 2 ;; esac
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
# One timed run of program $1, its figures appended to $2.
timed() {
  if [ "$mode" = -e ]; then
    /usr/bin/time -f '%e %U %S %M' -a -o "$2" "$1" -e "$work/$name" "" "$work/" >/dev/null 2>&1
  else
    /usr/bin/time -f '%e %U %S %M' -a -o "$2" "$1" -v "$work/$name" >/dev/null 2>&1
  fi
}
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-14s %-8s %4s %6s %19s %19s %19s %8s\n' netlist program mode MB "wall MB/s best/med" \
  "CPU MB/s best/med" "read MB/s best/med" mem/byte
for f in "$data"/*.edf; do
  [ -f "$f" ] || continue
  name=$(basename "$f")
  # The outputs and the log are written beside the EDIF file (-v) or into
  # the scratch folder (-e): a link to it in the scratch folder keeps the
  # data folder clean.
  ln -sf "$f" "$work/$name"
  bytes=$(stat -L -c %s "$f")
  rm -f "$work/before.t" "$work/after.t"
  # Reading the file is too quick for /usr/bin/time: hyperfine times it.
  hyperfine -N -w 1 -r "$runs" --export-json "$work/read.json" "cat $f" --output=null >/dev/null 2>&1
  # One warm-up run each, not counted.
  [ -z "$before" ] || timed "$before" "$work/warm.t"
  timed "$prog" "$work/warm.t"
  i=0
  while [ "$i" -lt "$runs" ]; do
    [ -z "$before" ] || timed "$before" "$work/before.t"
    timed "$prog" "$work/after.t"
    i=$((i + 1))
  done
  python3 - "$work" "$bytes" "$name" "$mode" "${before:+1}" <<'PY'
import json, statistics, sys
work, nbytes, name, mode, paired = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5]
def load(f):
    rows = [l.split() for l in open(f"{work}/{f}") if l.strip() and l.split()[0][0].isdigit()]
    wall = [float(r[0]) for r in rows]
    cpu = [float(r[1]) + float(r[2]) for r in rows]
    return wall, cpu, max(int(r[3]) for r in rows) * 1024
mb = nbytes / 1e6
rate = lambda t: "%8.1f /%8.1f" % (mb / max(min(t), 1e-3), mb / max(statistics.median(t), 1e-3))
rw = json.load(open(f"{work}/read.json"))["results"][0]["times"]
progs = (["before", "after"] if paired else ["netxlate"])
got = {}
for p in progs:
    w, c, m = load("before.t" if p == "before" else "after.t")
    got[p] = (w, c, m)
    print("%-14s %-8s %4s %6.1f %19s %19s %19s %8.2f" % (name, p, mode, mb, rate(w), rate(c), rate(rw), m / nbytes))
if paired:
    (bw, bc, bm), (aw, ac, am) = got["before"], got["after"]
    ratios = sorted(b / a for b, a in zip(bw, aw))
    print("%-14s after/before: speed (wall, paired runs) min %.2fx median %.2fx; CPU time median %.2fx; "
          "memory %.2f" % (name, ratios[0], statistics.median(ratios),
                           statistics.median(bc) / statistics.median(ac), am / bm))
PY
  rm -rf "$work/$name" "$work"/*.vhd "$work"/*.log "$work"/*.elb "$work"/*.itf "$work"/*.mod
done
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
