#!/bin/sh
# Writes a large flat EDIF netlist with yosys: BLOCKS copies of a small
# multiply-accumulate block (about 450 cells each), chained.
#   make_netlist.sh BLOCKS OUT.edf
set -e
blocks=${1:?blocks}
out=${2:?output}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$(dirname "$0")/mac_chain.sh" "$blocks" > "$work/big.v"
yosys -q -p "read_verilog $work/big.v; synth -flatten -top big; write_edif $out"
