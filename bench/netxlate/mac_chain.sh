#!/bin/sh
# Prints the Verilog of BLOCKS copies of a small multiply-accumulate block
# (about 450 cells each after synthesis), chained; the top module is `big`.
#   mac_chain.sh BLOCKS > big.v
set -e
blocks=${1:?blocks}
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
