#!/bin/bash
# SDF back-annotation of a large netlist against its elaboration, as timed
# commands:
#   bench/simrun/sdf.sh [CELLS]          # default 100000
# Writes a flat netlist of CELLS built-in cells (chains of X_AND2, X_OR2,
# X_XOR2 and X_INV gates between X_FF flip-flops, in rows of 8), converts it
# with yosys (no synthesis: the cells are instantiated as written) and
# netxlate -e, and an SDF file with one IOPATH per cell.  Then simrun runs it
# for 1 ns three times with --timing, without and with --sdf, and prints
# elaboration's time, the SDF annotation's time (reading the file and writing
# the generics) and their ratio; then once more with a negative HOLD limit on
# every flip-flop (the negative-constraint correction of each).  The work
# folder is build/default/bench/simrun/sdfCELLS unless WORK names another;
# BUILD names the build folder.
set -e
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
case $1 in -h | --help) sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;; esac
cells=${1:-100000}
case $cells in '' | *[!0-9]*) echo "sdf.sh: '$cells' is not a number" >&2; exit 2 ;; esac
[ $# -le 1 ] || { echo "usage: sdf.sh [CELLS]" >&2; exit 2; }
build=${BUILD:-$root/build/default}
work=${WORK:-$build/bench/simrun/sdf$cells}
simrun=$build/simrun/simrun
netxlate=$build/netxlate/netxlate
for f in "$simrun" "$netxlate" "$build/kernel/libdelayread.so"; do
  [ -e "$f" ] || { echo "sdf.sh: $f is missing: build the default preset first" >&2; exit 1; }
done
mkdir -p "$work"
cd "$work"
if [ ! -f lib/net.elb ]; then
  python3 - "$cells" <<'PY'
import sys
n = int(sys.argv[1])
gates = ["X_AND2", "X_OR2", "X_XOR2", "X_INV"]
v = ["module net(input clk, input a, input b, output y);"]
sdf = ['(DELAYFILE (SDFVERSION "3.0") (DESIGN "net") (DIVIDER /) (TIMESCALE 1 ps)']
prev = "a"
for i in range(n):
    if i % 8 == 7:
        v.append(f"  wire w{i}; X_FF c{i}(.O(w{i}), .I({prev}), .CLK(clk));")
        sdf.append(f' (CELL (CELLTYPE "X_FF") (INSTANCE c{i}) (DELAY (ABSOLUTE (IOPATH CLK O ({i % 50 + 1}:{i % 50 + 2}:{i % 50 + 3})))))')
    else:
        g = gates[i % 4]
        if g == "X_INV":
            v.append(f"  wire w{i}; X_INV c{i}(.O(w{i}), .I({prev}));")
        else:
            v.append(f"  wire w{i}; {g} c{i}(.O(w{i}), .I0({prev}), .I1(b));")
        sdf.append(f' (CELL (CELLTYPE "{g}") (INSTANCE c{i}) (DELAY (ABSOLUTE (IOPATH I O ({i % 50 + 1}:{i % 50 + 2}:{i % 50 + 3})))))'
                   if g == "X_INV" else
                   f' (CELL (CELLTYPE "{g}") (INSTANCE c{i}) (DELAY (ABSOLUTE (IOPATH I0 O ({i % 50 + 1}:{i % 50 + 2}:{i % 50 + 3})))))')
    prev = f"w{i}"
v.append(f"  assign y = {prev};")
v.append("endmodule")
open("net.v", "w").write("\n".join(v) + "\n")
open("net.sdf", "w").write("\n".join(sdf) + "\n)\n")
PY
  yosys -q -p "read_verilog -lib $root/examples/yosys/simprim_cells.v; read_verilog net.v; hierarchy -top net; write_edif -nogndvcc net.edf"
  mkdir -p lib
  "$netxlate" -e net.edf "$root/examples/yosys/simprim.ini" lib/ > netxlate.log
fi
echo "sdf.sh: $cells cells, $(wc -c < net.sdf) bytes of SDF in $work"
run() {
  "$simrun" -q --timing --lib lib --top net --time 1ns "$@" 2>&1 | grep 'simrun: elaboration'
}
for round in 1 2 3; do
  plain=$(run --keep-wire-delays)
  annotated=$(run --sdf net.sdf)
  echo "round $round: without SDF (wire delays kept): ${plain#simrun: }"
  echo "round $round: with --sdf:                     ${annotated#simrun: }"
  e=$(echo "$annotated" | sed -n 's/.*elaboration \([0-9.]*\) s, SDF annotation \([0-9.]*\) s.*/\1 \2/p')
  set -- $e
  [ -n "$2" ] && awk -v e="$1" -v s="$2" 'BEGIN { printf "round %d: SDF annotation / elaboration = %.2f\n", '"$round"', s / e }'
done
# The same with a negative HOLD on every flip-flop: each such instance goes
# through the negative-constraint correction.
if [ ! -f neg.sdf ]; then
  sed 's/^\( (CELL (CELLTYPE "X_FF") .*\)\()\)$/\1 (TIMINGCHECK (HOLD (posedge I) (posedge CLK) (-1)))\2/' net.sdf > neg.sdf
fi
negative=$(run --sdf neg.sdf)
echo "negative holds on $(grep -c TIMINGCHECK neg.sdf) flip-flops, with --sdf: ${negative#simrun: }"
