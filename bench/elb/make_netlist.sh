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
{
  echo "module mac(input clk, input [7:0] a, input [7:0] b, output reg [15:0] acc);"
  echo "  always @(posedge clk) acc <= acc + a * b;"
  echo "endmodule"
  echo "module big(input clk, input [7:0] x, output [15:0] y);"
  i=0
  while [ $i -lt "$blocks" ]; do
    echo "  wire [15:0] w$i;"
    if [ $i -eq 0 ]; then
      echo "  mac m$i(.clk(clk), .a(x), .b(x ^ 8'h5a), .acc(w$i));"
    else
      p=$((i - 1))
      echo "  mac m$i(.clk(clk), .a(w$p[7:0]), .b(w$p[15:8]), .acc(w$i));"
    fi
    i=$((i + 1))
  done
  echo "  assign y = w$((blocks - 1));"
  echo "endmodule"
} > "$v"
"$root/examples/yosys/flow.sh" -flatten big "$out" "$v"
