#!/bin/sh
# Regenerates the EDIF netlists of the examples from the Verilog sources with
# yosys.  The netlists are committed, so the examples work without yosys.
set -e
cd "$(dirname "$0")"
for top in counter adder alu; do
  yosys -q -p "read_verilog src/$top.v; synth -top $top; write_edif $top.edf"
done
