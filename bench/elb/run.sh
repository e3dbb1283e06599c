#!/bin/sh
# Makes netlists of about 10k and 100k built-in cells with the yosys flow
# (once; the large one takes some minutes), then runs the reading benchmark
# on them and, for comparison, times elbdump and cat on the command line.
# Run from anywhere after a default build:  bench/elb/run.sh
set -e
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build/default}
data=$build/bench/elb/data
mkdir -p "$data"
export NETXLATE=$build/netxlate/netxlate
for blocks in 24 237; do
  d=$data/mac$blocks
  if [ ! -f "$d/lib/big.elb" ]; then
    echo "making $d with yosys (this takes a while)" >&2
    "$root/bench/elb/make_netlist.sh" "$blocks" "$d" >/dev/null
  fi
done
ELB_BENCH_DIR=$data "$build/bench/elb/elb_bench" "$@"
big=$data/mac237/lib/big.elb
echo "command line, $(du -h "$big" | cut -f1) unit of $(grep -c _instantiation "$big") instances:"
/usr/bin/time -f "  cat     %e s %M KB" cat "$big" > /dev/null
/usr/bin/time -f "  elbdump %e s %M KB (read, then print every record)" "$build/host/elbfetch/elbdump" "$big" > /dev/null
