#!/usr/bin/env python3
"""Writes bench.v, its testbenches tb.v (Verilog) and tb.vhd (VHDL, for the
converted netlist) and simrun's stimulators stims.txt: gen.py BLOCKS CYCLES
FOLDER.  All three apply the same input sequence and sample the output at the
same times."""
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
     "      default: acc <= acc + a * b[7:0];",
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

# The VHDL testbench: the same inputs, the same samples and the same checksum
# for ghdl on netxlate's VHDL output of the mapped netlist.  The checksum is
# printed in decimal: an integer holds only 31 bits.
vh = ["library ieee;", "use ieee.std_logic_1164.all;", "use ieee.numeric_std.all;", "use std.textio.all;",
      "entity tb is end;", "architecture sim of tb is",
      "  component bench port (clk, rst : in std_logic; op : in std_logic_vector(1 downto 0);",
      "    a, b : in std_logic_vector(15 downto 0); y : out std_logic); end component;"]
for n in ("op", "a", "b"):
    vh.append(f"  type {n}_seq_t is array (0 to {PERIOD - 1}) of std_logic_vector({width[n] - 1} downto 0);")
    vh.append(f"  constant {n}_seq : {n}_seq_t := (" +
              ", ".join(f'"{x:0{width[n]}b}"' for x in seq[n]) + ");")
vh += ["  signal clk : std_logic := '0';", "  signal rst : std_logic := '1';",
       "  signal op : std_logic_vector(1 downto 0) := op_seq(0);",
       "  signal a : std_logic_vector(15 downto 0) := a_seq(0);",
       "  signal b : std_logic_vector(15 downto 0) := b_seq(0);", "  signal y : std_logic;",
       "begin", "  dut : bench port map (clk => clk, rst => rst, op => op, a => a, b => b, y => y);",
       "  clk <= not clk after 5 ns;", "  rst <= '0' after 32 ns;",
       "  stim : process", "  begin", "    wait for 12 ns;", "    loop",
       f"      for k in 1 to {PERIOD - 1} loop",
       "        op <= op_seq(k); a <= a_seq(k); b <= b_seq(k); wait for 10 ns;", "      end loop;",
       "      op <= op_seq(0); a <= a_seq(0); b <= b_seq(0); wait for 10 ns;", "    end loop;",
       "  end process;",
       "  check : process", "    variable sum : unsigned(31 downto 0) := (others => '0');",
       "    variable v : natural;", "    variable l : line;", "  begin", "    wait for 8 ns;",
       f"    for k in 0 to {cycles - 1} loop",
       "      if y = '1' then v := 1; elsif y = '0' then v := 0; else v := 2; end if;",
       "      sum := resize(sum * 31, 32) + v;", "      wait for 10 ns;", "    end loop;",
       "    write(l, string'(\"checksum \"));",
       "    if sum >= 10 then write(l, to_integer(sum / 10)); end if;",
       "    write(l, to_integer(sum mod 10));", "    writeline(output, l);", "    wait;", "  end process;",
       "end;"]
open(f"{out}/tb.vhd", "w").write("\n".join(vh) + "\n")
