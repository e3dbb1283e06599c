#!/bin/sh
# Writes a large flat netlist of built-in cells with the yosys flow of
# examples/yosys: BLOCKS copies of the multiply-accumulate block of
# bench/netxlate, chained, synthesized by flow.sh into OUTDIR/big.edf and
# converted by netxlate into the library OUTDIR/lib/ (ELB units).
#   make_netlist.sh BLOCKS OUTDIR
set -e
blocks=${1:?blocks}
out=${2:?output folder}
root=$(cd "$(dirname "$0")/../.." && pwd)
mkdir -p "$out"
v=$out/big.v
"$root/bench/netxlate/mac_chain.sh" "$blocks" > "$v"
"$root/examples/yosys/flow.sh" -flatten big "$out" "$v"
