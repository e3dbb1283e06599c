#!/usr/bin/env python3
"""Writes bench.v, its testbench tb.v and simrun's stimulators stims.txt:
gen.py BLOCKS CYCLES FOLDER."""
import random
import sys

blocks, cycles, out = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
rng = random.Random(20)
PERIOD = 64  # cycles before the inputs repeat

v = ["// BLOCKS 16x16 multiply-accumulate units, XOR-reduced to one output.",
     "module mac(input clk, input rst, input [1:0] op, input [15:0] a, input [15:0] b, output reg [31:0] acc);",
     "  always @(posedge clk)",
     "    if (rst) acc <= 32'd0;",
     "    else case (op)",
     "      2'd0: acc <= acc + a * b;",
     "      2'd1: acc <= acc - a * b;",
     "      2'd2: acc <= acc ^ {a, b};",
     "      default: acc <= {acc[30:0], acc[31]};",
     "    endcase",
     "endmodule",
     "module bench(input clk, input rst, input [1:0] op, input [15:0] a, input [15:0] b, output y);"]
for i in range(blocks):
    v.append(f"  wire [31:0] w{i};")
    v.append(f"  mac m{i}(.clk(clk), .rst(rst), .op(op ^ 2'd{i % 4}), .a(a ^ 16'h{rng.getrandbits(16):04x}), "
             f".b(b ^ 16'h{rng.getrandbits(16):04x}), .acc(w{i}));")
v.append("  assign y = ^{" + ", ".join(f"w{i}" for i in range(blocks)) + "};")
v.append("endmodule")
open(f"{out}/bench.v", "w").write("\n".join(v) + "\n")

# Inputs change 2 ns after the falling edge (10k ns), the clock rises at
# 5 + 10k ns, the output is sampled at 8 + 10k ns.
seq = {n: [rng.getrandbits(w) for _ in range(PERIOD)] for n, w in (("op", 2), ("a", 16), ("b", 16))}
width = {"op": 2, "a": 16, "b": 16}


def formula(name):
    items = [f"{seq[name][k]:0{width[name]}b} {k * 10 + 2 if k else 0}ns" for k in range(PERIOD)]
    return ", ".join(items) + f" -r {PERIOD * 10}ns"


stims = ['--stim "bench/clk=0 0ns, 1 5ns -r 10ns"', '--stim "bench/rst=1 0ns, 0 32ns"']
stims += [f'--stim "bench/{n}={formula(n)}"' for n in ("op", "a", "b")]
open(f"{out}/stims.txt", "w").write(" ".join(stims) + "\n")

tb = ["`timescale 1ns/1ps", "module tb;", "  reg clk = 0, rst = 1;", "  reg [1:0] op; reg [15:0] a, b;",
      "  wire y;", "  bench dut(.clk(clk), .rst(rst), .op(op), .a(a), .b(b), .y(y));",
      "  always #5 clk = ~clk;", "  initial begin #32 rst = 0; end"]
for n in ("op", "a", "b"):
    tb.append(f"  initial begin {n} = {width[n]}'d{seq[n][0]}; #12; forever begin " +
              " ".join(f"{n} = {width[n]}'d{seq[n][k]}; #10;" for k in range(1, PERIOD)) +
              f" {n} = {width[n]}'d{seq[n][0]}; #10; end end")
tb += ["  reg [31:0] sum = 0; integer k;",
       "  initial begin #8; for (k = 0; k < %d; k = k + 1) begin sum = sum * 31 + (y === 1'b1 ? 1 : y === 1'b0 ? 0 : 2); #10; end" % cycles,
       "    $display(\"checksum %0d\", sum); $finish; end", "endmodule"]
open(f"{out}/tb.v", "w").write("\n".join(tb) + "\n")
