#!/bin/sh
# Makes two large netlists with yosys (once; about 50k and 100k cells, some minutes) and
# runs the conversion benchmark on them.  Run from the repository root after
# a default build:  bench/netxlate/run.sh
set -e
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build/default}
data=$build/bench/netxlate/data
mkdir -p "$data"
for blocks in 110 220; do
  f=$data/mac$blocks.edf
  if [ ! -f "$f" ]; then
    echo "making $f with yosys (this takes a while)" >&2
    "$root/bench/netxlate/make_netlist.sh" "$blocks" "$f"
  fi
done
NETXLATE_BENCH_DIR=$data exec "$build/bench/netxlate/netxlate_bench" "$@"
