#!/bin/sh
# Times `netxlate -v` as a whole command on every .edf of the data folder
# (see run.sh) against reading the same file, with hyperfine, and measures
# its peak memory with /usr/bin/time.  Prints, per netlist: MB/s of EDIF
# (best and median of the runs), the same for reading the file (cat), and
# bytes of peak memory per byte of EDIF.
#   bench/netxlate/command.sh [RUNS]
# Environment: NETXLATE (the program to time, default the default build's),
# BUILD_DIR, NETXLATE_BENCH_DIR (the netlists).
set -e
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build/default}
prog=${NETXLATE:-$build/netxlate/netxlate}
data=${NETXLATE_BENCH_DIR:-$build/bench/netxlate/data}
runs=${1:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
printf '%-14s %9s %11s %11s %11s %11s %9s\n' netlist MB cmd_best cmd_median read_best read_median mem/byte
for f in "$data"/*.edf; do
  [ -f "$f" ] || continue
  name=$(basename "$f")
  # The VHDL file and the log are written beside the EDIF file: a link to
  # it in the scratch folder keeps the data folder clean.
  ln -sf "$f" "$work/$name"
  bytes=$(stat -L -c %s "$f")
  hyperfine -N -w 1 -r "$runs" --export-json "$work/cmd.json" "$prog -v $work/$name" >/dev/null 2>&1
  hyperfine -N -w 1 -r "$runs" --export-json "$work/read.json" "cat $f" --output=null >/dev/null 2>&1
  /usr/bin/time -f %M -o "$work/rss" "$prog" -v "$work/$name" >/dev/null 2>&1
  python3 - "$work/cmd.json" "$work/read.json" "$work/rss" "$bytes" "$name" <<'PY'
import json, statistics, sys
cmd = json.load(open(sys.argv[1]))["results"][0]["times"]
rd = json.load(open(sys.argv[2]))["results"][0]["times"]
rss = int(open(sys.argv[3]).read().split()[-1]) * 1024
mb = int(sys.argv[4]) / 1e6
print("%-14s %9.1f %11.1f %11.1f %11.1f %11.1f %9.2f" % (sys.argv[5], mb, mb / min(cmd), mb / statistics.median(cmd),
      mb / min(rd), mb / statistics.median(rd), rss / int(sys.argv[4])))
PY
  rm -f "$work/$name" "$work"/*.vhd "$work"/*.log
done
